// Refinement of a solve on the factor of a nearby matrix by restarted GMRES (right-preconditioned,
// residuals weighted entry by entry by their terms' magnitude).
#include "slp/gmres.h"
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

namespace {

// a s = rhs for GMRES: the error the backward error, the residual weighted by wt taken apart
struct Weighted {
  static constexpr bool kErrorSetsResidual = false;
  const SymMatrix& a;
  const std::vector<double>& rhs;
  const std::vector<double>& wt;
  std::vector<double>& ax;  // scratch: a x
  void apply(const std::vector<double>& z, std::vector<double>& out) const { a.multiply(z, out); }
  double error(const std::vector<double>& x, std::vector<double>&) const { return backwardError(a, rhs, x); }
  void residual(const std::vector<double>& x, std::vector<double>& r) const {
    a.multiply(x, ax);
    for (int k = 0; k < a.n; ++k) r[k] = wt[k] * (rhs[k] - ax[k]);
  }
};

}  // namespace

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
  GmresRule rule;  // (the second pass of Gram-Schmidt every time: rule's default)
  rule.restart = std::min(kRestart, std::max(1, maxSteps)), rule.target = tol;
  std::vector<double> r(N);
  return gmresRefine(Weighted{a, rhs, wt, ax}, f, wt, sol, r, err, maxSteps, rule, stop);
}

}  // namespace qlvo
