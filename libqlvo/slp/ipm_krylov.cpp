// The interior point method's Newton solves taken on by GMRES where the refinement on the
// regularised factor stops short (ipm_refine.cpp): the system without its static regularisation,
// preconditioned on the right by that factor.
#include "slp/slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// A cycle whose residual falls by less than this share ends the refinement (the rest is rounding)
constexpr double kCycleGain = 0.1;
// Gram-Schmidt once more where the first pass left less than this share of the vector's norm
constexpr double kReorthogonalise = 0.7;
// The first cycle is of kLookSteps steps at most, the rest of the steps given only where it cut the
// residual to kLookGain of what it was: on rows whose Gram matrix's least eigenvalues lie far below
// the regularisation (third differences of 10,000 points, 1e-21 against 1e-12) the steps leave the
// residual as it was, and 50 of them on each of up to five solves a Newton step took 0.4 s of 0.5.
constexpr int kLookSteps = 10;
constexpr double kLookGain = 0.5;

double inner(const std::vector<double>& u, const std::vector<double>& v) {
  double s = 0;
  for (size_t k = 0; k < u.size(); ++k) s += u[k] * v[k];
  return s;
}

// out = (kkt - diag(reg)) v
void unregularised(const SymMatrix& kkt, const std::vector<double>& reg, const std::vector<double>& v,
                   std::vector<double>& out) {
  kkt.multiply(v, out);
  for (int k = 0; k < kkt.n; ++k) out[k] -= reg[k] * v[k];
}

// The residual b - (kkt - diag(reg)) x, weighted, into r; its largest entry
double residual(const SymMatrix& kkt, const std::vector<double>& reg, const std::vector<double>& wt,
                const std::vector<double>& b, const std::vector<double>& x, std::vector<double>& r) {
  unregularised(kkt, reg, x, r);
  double top = 0;
  for (int k = 0; k < kkt.n; ++k) r[k] = wt[k] * (b[k] - r[k]), top = std::max(top, std::fabs(r[k]));
  return top;
}

}  // namespace

double krylovNewtonSolve(const SymMatrix& kkt, const Ldlt& ldlt, const std::vector<double>& reg,
                         const std::vector<double>& b, std::vector<double>& x, const std::vector<double>& wt,
                         int maxSteps, const std::function<bool()>& stop) {
  constexpr double target = 1;
  int N = kkt.n;
  std::vector<double> r(N);
  double err = residual(kkt, reg, wt, b, x, r);
  if (N == 0 || !(err > target) || !std::isfinite(err) || maxSteps <= 0) return err;
  int restart = maxSteps;
  bool first = true;  // the first cycle, of kLookSteps
  // the basis v and its vectors through the factor z = f^-1 v: the correction formed from z as the
  // steps took them (a second solve with the combination of v is linear only to its rounding times
  // the factor's conditioning, which the regularisation bounds at 1e14 or so)
  // (allocated as the steps need them: most solves end within a few)
  std::vector<std::vector<double>> v(1, std::vector<double>(N)), z;
  std::vector<double> h(static_cast<size_t>(restart + 1) * restart), cs(restart), sn(restart), g(restart + 1), w(N),
      u(N), trial(N), rt(N);
  auto H = [&](int i, int j) -> double& { return h[static_cast<size_t>(j) * (restart + 1) + i]; };
  int steps = 0;
  while (steps < maxSteps && !(stop && stop())) {
    double beta = std::sqrt(inner(r, r));
    if (!(beta > 0) || !std::isfinite(beta)) break;
    for (int k = 0; k < N; ++k) v[0][k] = r[k] / beta;
    std::fill(g.begin(), g.end(), 0.0);
    g[0] = beta;
    int j = 0, cycle = first ? std::min(restart, kLookSteps) : restart;
    for (; j < cycle && steps < maxSteps; ++j, ++steps) {
      if (stop && stop()) break;
      if (static_cast<int>(z.size()) <= j) z.emplace_back(N), v.emplace_back(N);
      for (int k = 0; k < N; ++k) z[j][k] = v[j][k] / wt[k];
      ldlt.solve(z[j]);
      unregularised(kkt, reg, z[j], w);
      for (int k = 0; k < N; ++k) w[k] *= wt[k];
      // modified Gram-Schmidt, a second pass where the first cancelled most of w (the basis stays
      // orthogonal on ill-conditioned systems)
      for (int i = 0; i <= j; ++i) H(i, j) = 0;
      double before = std::sqrt(inner(w, w)), hn = 0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i <= j; ++i) {
          double c = inner(w, v[i]);
          H(i, j) += c;
          for (int k = 0; k < N; ++k) w[k] -= c * v[i][k];
        }
        hn = std::sqrt(inner(w, w));
        if (hn > kReorthogonalise * before) break;
        before = hn;
      }
      H(j + 1, j) = hn;
      if (hn > 0)
        for (int k = 0; k < N; ++k) v[j + 1][k] = w[k] / hn;
      for (int i = 0; i < j; ++i) {  // the rotations so far on the new column
        double t = cs[i] * H(i, j) + sn[i] * H(i + 1, j);
        H(i + 1, j) = -sn[i] * H(i, j) + cs[i] * H(i + 1, j);
        H(i, j) = t;
      }
      double rr = std::hypot(H(j, j), H(j + 1, j));
      if (!(rr > 0) || !std::isfinite(rr)) break;
      cs[j] = H(j, j) / rr, sn[j] = H(j + 1, j) / rr;
      H(j, j) = rr, H(j + 1, j) = 0;
      g[j + 1] = -sn[j] * g[j];
      g[j] *= cs[j];
      // (the 2-norm's estimate under the largest entry's target: the largest entry is then below it)
      if (std::fabs(g[j + 1]) <= 0.5 * target || hn == 0) {
        ++j, ++steps;
        break;
      }
    }
    if (j == 0) break;
    std::vector<double> c(j);
    for (int i = j - 1; i >= 0; --i) {
      double s = g[i];
      for (int l = i + 1; l < j; ++l) s -= H(i, l) * c[l];
      c[i] = s / H(i, i);
    }
    std::fill(u.begin(), u.end(), 0.0);
    for (int i = 0; i < j; ++i)
      for (int k = 0; k < N; ++k) u[k] += c[i] * z[i][k];
    for (int k = 0; k < N; ++k) trial[k] = x[k] + u[k];
    double e = residual(kkt, reg, wt, b, trial, rt);
    if (!(e < err)) break;
    bool gained = e < (first && j == kLookSteps ? kLookGain : kCycleGain) * err;
    first = false;
    x.swap(trial), r.swap(rt);
    err = e;
    if (err <= target || !gained) break;
  }
  return err;
}

}  // namespace qlvo
