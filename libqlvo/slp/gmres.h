// Restarted GMRES written once for the solves refined by it (krylov.cpp: a solve on a nearby
// factor; ipm_krylov.cpp: the interior point method's Newton solves): preconditioned on the right
// by the factor of a nearby matrix, each residual entry weighted.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "slp/linalg.h"

namespace qlvo {

// What one refinement by GMRES sets for itself
struct GmresRule {
  int restart = 1;    // Krylov vectors kept per cycle
  double target = 0;  // the error that ends the refinement (a cycle's steps end at half of it in their estimate)
  double gain = 0.1;  // a cycle that lowers the error by less than this share ends it (the rest is rounding)
  // Modified Gram-Schmidt once more where the first pass left at most this share of the new vector's
  // norm (INFINITY: always); the basis stays orthogonal on ill-conditioned systems
  double secondPassBelow = INFINITY;
  // The first cycle of at most firstSteps steps (0: restart), the rest of the steps given only where
  // it cut the error below firstGain of what it was
  int firstSteps = 0;
  double firstGain = 0;
};

inline double gmresInner(const std::vector<double>& u, const std::vector<double>& v) {
  double s = 0;
  for (size_t k = 0; k < u.size(); ++k) s += u[k] * v[k];
  return s;
}

// x refined as a solution of A x = b by restarted GMRES preconditioned on the right by f (the factor
// of a matrix near A), on residuals weighted entry by entry by wt: the steps take wt A f^-1 (v / wt).
// The system sys gives
//   void apply(const std::vector<double>& z, std::vector<double>& out) const: out = A z;
//   double error(const std::vector<double>& x, std::vector<double>& r) const: x's error, by which a
//     cycle's outcome is judged and rule.target is met; where Sys::kErrorSetsResidual, r set to x's
//     weighted residual wt (b - A x) too;
//   void residual(const std::vector<double>& x, std::vector<double>& r) const (unless
//     kErrorSetsResidual): r = wt (b - A x), at each cycle's start.
// On entry err is x's error and, where kErrorSetsResidual, r its weighted residual. At most maxSteps
// solves with f; ends once the error is at most rule.target, a cycle gains less than rule.gain, or
// stop answers true. Returns x's error (x is left as it was when no cycle lowered it).
template <class Sys>
double gmresRefine(const Sys& sys, const Ldlt& f, const std::vector<double>& wt, std::vector<double>& x,
                   std::vector<double>& r, double err, int maxSteps, const GmresRule& rule,
                   const std::function<bool()>& stop) {
  const int N = static_cast<int>(x.size()), restart = rule.restart;
  const bool twice = std::isinf(rule.secondPassBelow);
  // the basis v and its vectors through the factor z = f^-1 (v / wt): the correction is formed from z
  // as the steps took them, not by solving once more with the combination of v (a solve with a factor
  // of a matrix whose conditioning the regularisation bounds at 1e14 or so is linear only to its
  // rounding times that: on rows of 4th differences the correction so formed undid what the steps had
  // gained, the residual 30 times up where their estimate fell by 1e5)
  // (allocated as the steps need them: most solves end within a few)
  std::vector<std::vector<double>> v(1, std::vector<double>(N)), z;
  std::vector<double> h(static_cast<size_t>(restart + 1) * restart), cs(restart), sn(restart), g(restart + 1), w(N),
      u(N), trial(N), rt(N);
  auto H = [&](int i, int j) -> double& { return h[static_cast<size_t>(j) * (restart + 1) + i]; };
  int steps = 0;
  bool first = true;
  while (steps < maxSteps && !(stop && stop())) {
    if constexpr (!Sys::kErrorSetsResidual) sys.residual(x, r);
    double beta = std::sqrt(gmresInner(r, r));
    if (!(beta > 0) || !std::isfinite(beta)) break;
    for (int k = 0; k < N; ++k) v[0][k] = r[k] / beta;
    std::fill(g.begin(), g.end(), 0.0);
    g[0] = beta;
    int j = 0, cycle = first && rule.firstSteps > 0 ? std::min(restart, rule.firstSteps) : restart;
    for (; j < cycle && steps < maxSteps; ++j, ++steps) {
      if (stop && stop()) break;
      if (static_cast<int>(z.size()) <= j) z.emplace_back(N), v.emplace_back(N);
      for (int k = 0; k < N; ++k) z[j][k] = v[j][k] / wt[k];
      f.solve(z[j]);
      sys.apply(z[j], w);
      for (int k = 0; k < N; ++k) w[k] *= wt[k];
      for (int i = 0; i <= j; ++i) H(i, j) = 0;
      double before = twice ? 0 : std::sqrt(gmresInner(w, w)), hn = 0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i <= j; ++i) {
          double c = gmresInner(w, v[i]);
          H(i, j) += c;
          for (int k = 0; k < N; ++k) w[k] -= c * v[i][k];
        }
        if (pass == 0 && twice) continue;
        hn = std::sqrt(gmresInner(w, w));
        if (pass == 0 && hn > rule.secondPassBelow * before) break;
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
      // (the estimate is of the weighted residual's 2-norm, which bounds its largest entry)
      if (std::fabs(g[j + 1]) <= 0.5 * rule.target || hn == 0) {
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
    for (int k = 0; k < N; ++k) trial[k] = x[k] + u[k];
    double e = sys.error(trial, rt);
    if (!(e < err)) break;
    bool gained = e < (first && rule.firstSteps > 0 && j == rule.firstSteps ? rule.firstGain : rule.gain) * err;
    first = false;
    x.swap(trial), r.swap(rt);
    err = e;
    if (err <= rule.target || !gained) break;
  }
  return err;
}

}  // namespace qlvo
