// The interior point method's Newton solves (ipm.cpp): each refined against the KKT matrix without
// its static regularisation, the solve of the least residual kept, and the Hessian's shift raised
// where the factor lost its accuracy.
#include "slp/slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// A Newton system's factor has lost its accuracy where its first solve leaves a residual (against the
// matrix factorised) above kFactorAccuracy of the right-hand side and the refined solve one (against
// the matrix without the static regularisation) above kSolveAccuracy: the Hessian's shift is raised
// then (from kAccuracyShift, by kAccuracyGrowth), at most kAccuracyTries times a step, and from the
// second raise on only while each cuts the refined residual by kAccuracyGain.
constexpr double kFactorAccuracy = 1e-7, kSolveAccuracy = 1e-8;
constexpr double kAccuracyShift = 1e-8, kAccuracyGrowth = 100, kAccuracyGain = 0.1;
constexpr int kAccuracyTries = 8;

}  // namespace

SolveAccuracy refinedSolve(const SymMatrix& kkt, const Ldlt& ldlt, const std::vector<double>& reg,
                           std::vector<double>& rhs) {
  SolveAccuracy acc;
  std::vector<double> b = rhs, r, kv, best;
  ldlt.solve(rhs);
  double bmax = 0, bestNorm = INFINITY;
  for (double v : b) bmax = std::max(bmax, std::fabs(v));
  for (int pass = 0; pass <= 2; ++pass) {
    kkt.multiply(rhs, kv);
    r.assign(kkt.n, 0.0);
    double rmax = 0, own = 0;
    for (int k = 0; k < kkt.n; ++k) {
      r[k] = b[k] - kv[k] + reg[k] * rhs[k];
      rmax = std::max(rmax, std::fabs(r[k]));
      own = std::max(own, std::fabs(b[k] - kv[k]));
    }
    if (pass == 0) acc.factor = own / (1 + bmax);
    if (!(rmax >= bestNorm)) bestNorm = rmax, best = rhs;
    if (rmax <= 1e-14 * (1 + bmax) || pass == 2) break;
    ldlt.solve(r);
    for (int k = 0; k < kkt.n; ++k) rhs[k] += r[k];
  }
  if (!best.empty()) rhs.swap(best);
  acc.solve = bestNorm / (1 + bmax);
  return acc;
}

// A factor of the right inertia can still have lost its accuracy: without pivoting, columns of no
// curvature inside their bounds (pivots of the regularisation, 1e-9) under row coefficients of 1e-4
// to 1e4 leave residuals of 1e-6 to 1e-3 of the right-hand side, which the refinement raises, and
// the steps along such directions break the rows the last step met (by 0.1 to 0.5), for the filter
// to refuse every step later. The shift that keeps the inertia right is then raised until the solve
// is accurate (a raise to 1e-6 sufficed there), from the second raise on only while each helps:
// where the refinement merely stops short on a sound factor (nearly dependent rows, the start of
// CONT-101) no shift mends it, and a shift grown to 1e6 there was kept for the later steps (0.7 s
// became 6 s).
bool AccuracyShift::again(const SolveAccuracy& acc, double dwUsed, double& dwMin) {
  int t = tries++;
  if (acc.factor <= kFactorAccuracy || acc.solve <= kSolveAccuracy || t >= kAccuracyTries ||
      (t > 1 && !(acc.solve < kAccuracyGain * lastError)))
    return false;
  lastError = acc.solve;
  dwMin = dwUsed > 0 ? kAccuracyGrowth * dwUsed : kAccuracyShift;
  return true;
}

}  // namespace qlvo
