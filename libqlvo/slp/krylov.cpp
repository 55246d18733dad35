// Refinement of a solve on the factor of a nearby matrix by restarted GMRES (right-preconditioned,
// residuals weighted entry by entry by their terms' magnitude).
#include "slp/slp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qlvo {

namespace {

constexpr int kRestart = 50;          // Krylov vectors kept per cycle
// A backward error this large is no rounding: the system has no solution (a singular matrix with
// the right-hand side off its range), which no Krylov steps mend
constexpr double kInconsistent = 0.1;
constexpr double kWeightFloor = 1e-12;  // an entry's magnitude at least this share of the largest one

// out = |a| |v|
void absMultiply(const SymMatrix& a, const std::vector<double>& v, std::vector<double>& out) {
  out.assign(a.n, 0.0);
  for (int j = 0; j < a.n; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q) {
      int i = a.row[q];
      double e = std::fabs(a.val[q]);
      out[i] += e * std::fabs(v[j]);
      if (i != j) out[j] += e * std::fabs(v[i]);
    }
}

double inner(const std::vector<double>& u, const std::vector<double>& v) {
  double s = 0;
  for (size_t k = 0; k < u.size(); ++k) s += u[k] * v[k];
  return s;
}

}  // namespace

double backwardError(const SymMatrix& a, const std::vector<double>& rhs, const std::vector<double>& sol,
                     const std::vector<double>* at) {
  std::vector<double> ax, mag;
  a.multiply(sol, ax);
  absMultiply(a, at ? *at : sol, mag);
  double w = 0;
  for (int k = 0; k < a.n; ++k) {
    double r = std::fabs(rhs[k] - ax[k]), s = std::fabs(rhs[k]) + mag[k];
    if (r > 0) w = std::max(w, s > 0 ? r / s : INFINITY);
    if (!std::isfinite(r)) return INFINITY;
  }
  return w;
}

double krylovRefine(const SymMatrix& a, const Ldlt& f, const std::vector<double>& rhs, std::vector<double>& sol,
                    int maxSteps, double tol, const std::function<bool()>& stop) {
  int N = a.n;
  double err = backwardError(a, rhs, sol);
  if (N == 0 || !(err > tol) || !(err < kInconsistent)) return err;
  // the weights: each entry's terms at the start (not below kWeightFloor of the largest)
  std::vector<double> wt, ax;
  absMultiply(a, sol, wt);
  double top = 0;
  for (int k = 0; k < N; ++k) wt[k] += std::fabs(rhs[k]), top = std::max(top, wt[k]);
  if (!(top > 0)) return err;
  for (double& w : wt) w = 1 / std::max(w, kWeightFloor * top);
  int restart = std::min(kRestart, std::max(1, maxSteps));
  // the basis v (weighted) and its vectors through the factor, z = f^-1 (v / wt): the correction is
  // formed from z as the steps took them, not by solving once more with the combination of v (a solve
  // with a factor of a matrix whose conditioning the regularisation bounds at 1e14 or so is linear only
  // to its rounding times that: on rows of 4th differences the correction so formed undid what the
  // steps had gained, the residual 30 times up where their estimate fell by 1e5)
  std::vector<std::vector<double>> v(restart + 1, std::vector<double>(N)), z(restart, std::vector<double>(N));
  std::vector<double> h((restart + 1) * restart), cs(restart), sn(restart), g(restart + 1), w(N), u(N), trial;
  auto H = [&](int i, int j) -> double& { return h[static_cast<size_t>(j) * (restart + 1) + i]; };
  int steps = 0;
  while (steps < maxSteps && !(stop && stop())) {
    a.multiply(sol, ax);
    for (int k = 0; k < N; ++k) v[0][k] = wt[k] * (rhs[k] - ax[k]);
    double beta = std::sqrt(inner(v[0], v[0]));
    if (!(beta > 0) || !std::isfinite(beta)) break;
    for (double& e : v[0]) e /= beta;
    std::fill(g.begin(), g.end(), 0.0);
    g[0] = beta;
    int j = 0;
    for (; j < restart && steps < maxSteps; ++j, ++steps) {
      if (stop && stop()) break;
      for (int k = 0; k < N; ++k) z[j][k] = v[j][k] / wt[k];
      f.solve(z[j]);
      a.multiply(z[j], w);
      for (int k = 0; k < N; ++k) w[k] *= wt[k];
      // modified Gram-Schmidt, twice (the basis stays orthogonal on ill-conditioned systems)
      for (int i = 0; i <= j; ++i) H(i, j) = 0;
      for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i <= j; ++i) {
          double c = inner(w, v[i]);
          H(i, j) += c;
          for (int k = 0; k < N; ++k) w[k] -= c * v[i][k];
        }
      double hn = std::sqrt(inner(w, w));
      H(j + 1, j) = hn;
      if (hn > 0)
        for (int k = 0; k < N; ++k) v[j + 1][k] = w[k] / hn;
      for (int i = 0; i < j; ++i) {  // the rotations so far on the new column
        double t = cs[i] * H(i, j) + sn[i] * H(i + 1, j);
        H(i + 1, j) = -sn[i] * H(i, j) + cs[i] * H(i + 1, j);
        H(i, j) = t;
      }
      double r = std::hypot(H(j, j), H(j + 1, j));
      if (!(r > 0) || !std::isfinite(r)) break;
      cs[j] = H(j, j) / r, sn[j] = H(j + 1, j) / r;
      H(j, j) = r, H(j + 1, j) = 0;
      g[j + 1] = -sn[j] * g[j];
      g[j] *= cs[j];
      if (std::fabs(g[j + 1]) <= 0.5 * tol || hn == 0) {
        ++j, ++steps;
        break;
      }
    }
    if (j == 0) break;
    // the combination of the basis that least leaves of the weighted residual, of the vectors through f
    std::vector<double> c(j);
    for (int i = j - 1; i >= 0; --i) {
      double s = g[i];
      for (int l = i + 1; l < j; ++l) s -= H(i, l) * c[l];
      c[i] = s / H(i, i);
    }
    std::fill(u.begin(), u.end(), 0.0);
    for (int i = 0; i < j; ++i)
      for (int k = 0; k < N; ++k) u[k] += c[i] * z[i][k];
    trial = sol;
    for (int k = 0; k < N; ++k) trial[k] += u[k];
    double e = backwardError(a, rhs, trial);
    if (!(e < err)) break;
    bool gained = e < 0.1 * err;
    sol.swap(trial);
    err = e;
    if (err <= tol || !gained) break;
  }
  return err;
}

}  // namespace qlvo
