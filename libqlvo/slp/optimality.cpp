// First-order (KKT) conditions of a point of the nonlinear solver with row multipliers: what the
// solver checks before it reports a local optimum.
//
// Each column is judged on its own scale: the magnitude of its own gradient terms (its entry of
// grad f and the terms y_i a_ij of the rows it is in), so that one large cost or multiplier
// elsewhere in the problem hides no column's residual, and no fixed floor of 1 hides the residuals
// of an objective of tiny magnitude: the floor is the column's own from the start of the solve. A
// multiplier on a row away from its bound is judged against the other terms of the columns it moves.
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// Calls body(column, entry) for each entry of row i's gradient at the point.
template <class F>
void forRow(const FirstOrderInput& in, int i, F&& body) {
  if (int k = in.fn.rowFn[i]; k >= 0) {
    for (auto& [j, v] : in.rowGrad[k]) body(j, v);
  } else {
    for (auto& c : rowsOf(in.fn.p)[i]) body(c.idx, c.val);
  }
}

}  // namespace

FirstOrder firstOrder(const FirstOrderInput& in) {
  int n = in.fn.n, m = in.fn.m;
  FirstOrder out;
  // r = grad f - sum_i y_i grad row_i over the rows the multipliers belong to; terms: sum |y_i a_ij|
  std::vector<double> r(in.grad.begin(), in.grad.begin() + n), terms(n, 0.0);
  double gmax = 0;
  for (int j = 0; j < n; ++j) gmax = std::max(gmax, std::fabs(in.grad[j]));
  out.scale = std::max(1.0, gmax);
  std::vector<double> act(m, 0.0);
  for (int i = 0; i < m; ++i) {
    int s = in.subRow[i];
    if (int k = in.fn.rowFn[i]; k >= 0) {
      act[i] = in.act[k];
    } else {
      for (auto& c : rowsOf(in.fn.p)[i]) act[i] += c.val * in.x[c.idx];
    }
    if (s < 0 || in.duals[s] == 0) continue;
    double y = in.duals[s];
    forRow(in, i, [&](int j, double v) {
      r[j] -= y * v;
      terms[j] += std::fabs(y * v);
    });
  }
  // the magnitude of column j's objective terms
  const std::vector<double>* gt = in.gradTerms && static_cast<int>(in.gradTerms->size()) == n ? in.gradTerms : nullptr;
  auto objTerms = [&](int j) { return gt ? std::max((*gt)[j], std::fabs(in.grad[j])) : std::fabs(in.grad[j]); };
  auto least = [&](int j) { return in.floor && static_cast<int>(in.floor->size()) == n ? (*in.floor)[j] : 1.0; };
  auto own = [&](int j) { return std::max({least(j), objTerms(j), terms[j]}); };
  for (int i = 0; i < m; ++i) {
    int s = in.subRow[i];
    if (s < 0 || in.duals[s] == 0) continue;
    double y = in.duals[s];
    // y > 0 holds the row at its lower bound, y < 0 at its upper one: either the multiplier is
    // (nearly) zero against the other terms of every column it moves, or the row sits at that bound
    double lo = in.rowLo[i], up = in.rowUp[i], a = act[i];
    double dist = y > 0 ? (std::isfinite(lo) ? (a - lo) / (1 + std::fabs(lo)) : INFINITY)
                        : (std::isfinite(up) ? (up - a) / (1 + std::fabs(up)) : INFINITY);
    if (dist <= 0) continue;
    double weight = 0;
    forRow(in, i, [&](int j, double v) {
      double t = std::fabs(y * v);
      double rest = std::max({least(j), objTerms(j), terms[j] - t});
      weight = std::max(weight, rest > 0 ? t / rest : t > 0 ? INFINITY : 0.0);
    });
    out.comp = std::max(out.comp, std::min(weight, dist));
  }
  // what is left of r must be held by a bound at which the column sits
  for (int j = 0; j < n; ++j) {
    if (in.fixed[j] || r[j] == 0) continue;
    double lo = in.colLo[j], up = in.colUp[j], xj = in.x[j];
    if (lo == up) continue;
    double dist = r[j] > 0 ? (std::isfinite(lo) ? (xj - lo) / (1 + std::fabs(lo)) : INFINITY)
                           : (std::isfinite(up) ? (up - xj) / (1 + std::fabs(up)) : INFINITY);
    double o = own(j);
    out.stat = std::max(out.stat, std::min(o > 0 ? std::fabs(r[j]) / o : INFINITY, std::max(0.0, dist)));
    // A bounded column's residual also on the scale of its range: the objective's first-order change
    // across the range, |r_j| (u - l), over the largest such change at the start, or the share of
    // the range left to the bound that would hold it where that is smaller. Unlike the floor, this
    // is the same whatever the scale of the objective or of the column: a column whose terms are a
    // millionth of the others' (a cost of 1e-7 beside ones of 0.25, its range 2,000 where theirs
    // is 2e-4) is not passed at a point 0.5 away from its optimum for being small beside them.
    if (in.rangeTop > 0 && std::isfinite(lo) && std::isfinite(up)) {
      double range = up - lo;
      double e = std::fabs(r[j]) * range / in.rangeTop;
      if (r[j] > 0) e = std::min(e, std::max(0.0, xj - lo) / std::min(range, 1 + std::fabs(lo)));
      if (r[j] < 0) e = std::min(e, std::max(0.0, up - xj) / std::min(range, 1 + std::fabs(up)));
      out.stat = std::max(out.stat, e);
    }
  }
  return out;
}

double rangeTop(const std::vector<double>& grad, const std::vector<double>& terms, const std::vector<double>& colLo,
                const std::vector<double>& colUp) {
  double top = 0;
  for (size_t j = 0; j < grad.size() && j < colLo.size() && j < colUp.size(); ++j) {
    if (!std::isfinite(colLo[j]) || !std::isfinite(colUp[j])) continue;
    double own = std::max(std::fabs(grad[j]), j < terms.size() ? terms[j] : 0.0);
    double change = own * (colUp[j] - colLo[j]);
    if (std::isfinite(change)) top = std::max(top, change);
  }
  return top;
}

std::vector<double> columnFloors(const std::vector<double>& grad, const std::vector<double>& terms) {
  size_t n = grad.size();
  double top = 0;
  for (size_t j = 0; j < n; ++j) {
    double own = std::max(std::fabs(grad[j]), j < terms.size() ? terms[j] : 0.0);
    if (std::isfinite(own)) top = std::max(top, own);
  }
  return std::vector<double>(n, top > 0 ? std::min(1.0, top) : 1.0);
}

}  // namespace qlvo
