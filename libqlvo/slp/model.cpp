// The curvature model of the nonlinear solver's subproblems: none (linear steps), a dense damped
// BFGS model over the nonlinear columns (small problems), or the exact sparse Hessian of the
// Lagrangian made positive definite by the least diagonal shift whose sparse L D L' factorisation
// has positive pivots only (inertia correction), handed to HiGHS's QP solver in its triangular form.
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// Fill of the factor beyond which the factorisation test is not tried (a diagonal dominance shift instead).
constexpr size_t kMaxFactor = 20'000'000;

}  // namespace

SlpModel::SlpModel(NlFunctions& f, Kind k) : kind(k), fn(f), nH(static_cast<int>(f.nlCols.size())) {
  if (kind == kDense) {
    B.assign(static_cast<size_t>(nH) * nH, 0.0);
    reset();
  } else if (kind == kExact) {
    hess = std::make_unique<LagrangianHessian>(fn, fn.stop);
    shifted_.n = hess->n;
    shifted_.start = hess->start;
    shifted_.row = hess->index;
    testable_ = !hess->stopped && ldlt_.analyse(shifted_, kMaxFactor);
  }
}

void SlpModel::reset() {
  if (kind != kDense) return;
  std::fill(B.begin(), B.end(), 0.0);
  for (int a = 0; a < nH; ++a) B[static_cast<size_t>(a) * nH + a] = 1.0;
  bScaled = false;
}

void SlpModel::update(std::vector<double> s, std::vector<double> y) {
  if (kind == kDense) bfgsUpdate(B, nH, bScaled, std::move(s), std::move(y));
}

// Whether the Hessian plus tau on its diagonal is positive definite: its L D L' (in a fill-reducing
// order) exists with every pivot positive.
bool SlpModel::factors(double tau) {
  const LagrangianHessian& h = *hess;
  shifted_.val = h.value;
  for (int j = 0; j < h.n; ++j) shifted_.val[h.start[j]] += tau;
  return ldlt_.factor(shifted_, 0.0) && ldlt_.positive() == h.n;
}

bool SlpModel::at(const double* xk, double sigma, const double* lambda, std::string* why) {
  valid = false;
  if (kind != kExact || !hess->evaluate(xk, sigma, lambda, why)) return false;
  const LagrangianHessian& h = *hess;
  int n = h.n;
  double dmax = 0;
  for (int j = 0; j < n; ++j) dmax = std::max(dmax, std::fabs(h.value[h.start[j]]));
  double floor = 1e-8 * std::max(1.0, dmax);  // keeps the subproblem strictly convex
  if (!testable_) {
    // too much fill for the test: a shift that makes every column diagonally dominant
    shift = floor;
    std::vector<double> off(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int p = h.start[j] + 1; p < h.start[j + 1]; ++p)
        off[j] += std::fabs(h.value[p]), off[h.index[p]] += std::fabs(h.value[p]);
    for (int j = 0; j < n; ++j) shift = std::max(shift, off[j] - h.value[h.start[j]] + floor);
  } else if (factors(floor)) {
    shift = floor;
  } else {
    // Ipopt's schedule: from a third of the last shift (or 1e-4 of the scale), growing until it factors
    double tau = lastShift > 0 ? std::max(floor, lastShift / 3) : 1e-4 * std::max(1.0, dmax);
    while (!factors(tau)) {
      tau *= lastShift > 0 ? 8 : 100;
      if (tau > 1e20) return false;
    }
    shift = tau;
    lastShift = tau;
  }
  valid = true;
  return true;
}

void SlpModel::fill(int nc, const std::vector<char>& moving, std::vector<int>& qstart, std::vector<int>& qidx,
                    std::vector<double>& qval) const {
  qstart.clear(), qidx.clear(), qval.clear();
  if (kind == kNone || (kind == kDense && nH == 0) || (kind == kExact && !valid)) return;
  int n = fn.n;
  qstart.assign(nc, 0);
  if (kind == kExact) {
    const LagrangianHessian& h = *hess;
    for (int j = 0; j < nc; ++j) {
      qstart[j] = static_cast<int>(qidx.size());
      if (j >= n) continue;
      for (int p = h.start[j]; p < h.start[j + 1]; ++p) {
        double v = h.value[p] + (p == h.start[j] ? shift : 0.0);
        if (v == 0) continue;
        qidx.push_back(h.index[p]);
        qval.push_back(v);
      }
    }
    return;
  }
  // A little curvature on the other columns too keeps the subproblem strictly convex: HiGHS's
  // active-set QP solver can cycle along directions of zero curvature and zero cost.
  double reg = 1e-8;
  for (int a = 0; a < nH; ++a) reg = std::max(reg, 1e-8 * B[static_cast<size_t>(a) * nH + a]);
  for (int j = 0; j < nc; ++j) {
    qstart[j] = static_cast<int>(qidx.size());
    if (j < n && fn.hpos[j] < 0 && moving[j]) {
      qidx.push_back(j);
      qval.push_back(reg);
    }
    if (j >= n || fn.hpos[j] < 0) continue;
    int a = fn.hpos[j];
    for (int b = a; b < nH; ++b) {
      double v = B[static_cast<size_t>(a) * nH + b];
      if (v == 0) continue;
      qidx.push_back(fn.nlCols[b]);
      qval.push_back(v);
    }
  }
}

double SlpModel::quad(const std::vector<double>& d) const {
  double q = 0;
  if (kind == kDense) {
    for (int a = 0; a < nH; ++a) {
      double da = d[fn.nlCols[a]];
      if (da == 0) continue;
      for (int b = 0; b < nH; ++b) q += da * B[static_cast<size_t>(a) * nH + b] * d[fn.nlCols[b]];
    }
  } else if (kind == kExact && valid) {
    const LagrangianHessian& h = *hess;
    for (int j = 0; j < h.n; ++j) {
      if (d[j] == 0) continue;
      q += shift * d[j] * d[j];
      for (int p = h.start[j]; p < h.start[j + 1]; ++p) {
        int i = h.index[p];
        q += (i == j ? 1.0 : 2.0) * h.value[p] * d[i] * d[j];
      }
    }
  }
  return q;
}

}  // namespace qlvo
