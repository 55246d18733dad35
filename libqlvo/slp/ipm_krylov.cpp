// The interior point method's Newton solves taken on by GMRES where the refinement on the
// regularised factor stops short (ipm_refine.cpp): the system without its static regularisation,
// preconditioned on the right by that factor.
#include "slp/gmres.h"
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

// The system without its regularisation, for GMRES: the error the weighted residual's largest
// entry, the residual coming with it
struct Unregularised {
  static constexpr bool kErrorSetsResidual = true;
  const SymMatrix& kkt;
  const std::vector<double>& reg;
  const std::vector<double>& wt;
  const std::vector<double>& b;
  void apply(const std::vector<double>& z, std::vector<double>& out) const { unregularised(kkt, reg, z, out); }
  double error(const std::vector<double>& x, std::vector<double>& r) const {
    return residual(kkt, reg, wt, b, x, r);
  }
};

}  // namespace

double krylovNewtonSolve(const SymMatrix& kkt, const Ldlt& ldlt, const std::vector<double>& reg,
                         const std::vector<double>& b, std::vector<double>& x, const std::vector<double>& wt,
                         int maxSteps, const std::function<bool()>& stop) {
  constexpr double target = 1;
  int N = kkt.n;
  std::vector<double> r(N);
  double err = residual(kkt, reg, wt, b, x, r);
  if (N == 0 || !(err > target) || !std::isfinite(err) || maxSteps <= 0) return err;
  GmresRule rule;
  rule.restart = maxSteps, rule.target = target, rule.gain = kCycleGain, rule.secondPassBelow = kReorthogonalise;
  rule.firstSteps = kLookSteps, rule.firstGain = kLookGain;
  return gmresRefine(Unregularised{kkt, reg, wt, b}, ldlt, wt, x, r, err, maxSteps, rule, stop);
}

}  // namespace qlvo
