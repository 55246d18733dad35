// A continuous convex QP as the library's interior point method (slp/ipm.cpp) takes it: its rows and
// bounds, its constant Hessian in the method's order, and the relaxed and boxed forms of its later runs
#pragma once

#include "qp/qp.h"
#include "slp/slp.h"

#include <cmath>
#include <vector>

namespace qlvo {

// A run that ends without an answer, its multipliers run off, on a model with a forcing row (below)
// runs once more with the columns' bounds and the rows' sides
// (not those of fixed columns, nor equality rows) relaxed by this share of their magnitude (at least
// 1): where a row's side is the least or greatest value its columns' bounds allow (a forcing row,
// common in degenerate LP-like QPs), the feasible set has no interior; the row's multiplier and its
// columns' bound multipliers then run off together (1e9 at distances of 1e-14) until no step passes
// the filter. Relaxed, the set has an interior 1e-8 wide; the method's answers are finished on the
// model as it is. (Not first: relaxed, Q25FV47's run stalls where it answers in 360 steps as given.)
constexpr double kRelax = 1e-8;
// The sides a column lacks, for a second run of the method, at this many times the model's largest side.
constexpr double kBoxShare = 10;

inline double side(double v, double inf) { return std::fabs(v) >= kInf ? inf : v; }

struct QpIpmModel : IpmModel {
  const QpData& d;
  std::vector<double> qv;  // Q's values in hess's order (the diagonal of each column first)

  explicit QpIpmModel(const QpData& data) : d(data) {
    n = d.n, m = d.m;
    colLo.resize(n), colUp.resize(n), rowLo.resize(m), rowUp.resize(m);
    for (int j = 0; j < n; ++j) {
      colLo[j] = d.clo[j] <= -kInf ? -INFINITY : d.clo[j];
      colUp[j] = d.cup[j] >= kInf ? INFINITY : d.cup[j];
    }
    for (int i = 0; i < m; ++i) rowLo[i] = side(d.rlo[i], -INFINITY), rowUp[i] = side(d.rup[i], INFINITY);
    for (int i = 0; i < m; ++i) {
      if (d.rlo[i] <= -kInf) rowLo[i] = -INFINITY;
      if (d.rup[i] >= kInf) rowUp[i] = INFINITY;
    }
    singletons();
    size_t nnz = static_cast<size_t>(d.astart[n]);
    jacRow.resize(nnz), jacCol.resize(nnz);
    for (int j = 0; j < n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) jacRow[k] = d.aidx[k], jacCol[k] = j;
    // the Hessian: every column's diagonal first, then its entries below it
    hess.n = n;
    hess.start.assign(n + 1, 0);
    for (int j = 0; j < n; ++j) {
      hess.row.push_back(j), qv.push_back(0.0);
      for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
        if (d.qidx[k] == j)
          qv[hess.start[j]] += d.qval[k];
        else
          hess.row.push_back(d.qidx[k]), qv.push_back(d.qval[k]);
      }
      hess.start[j + 1] = static_cast<int>(hess.row.size());
    }
    hess.val = qv;
  }
  // A row of one entry is a bound on its column: the column's bounds tightened by it and the row
  // left free (its value kept equal by the column's bound). A run of the method with such rows kept
  // crawled: their violation is mended only at the step length the other columns' bounds allow
  // (QFFFFF80: 3,000 steps with one such row violated by 48). loFrom, upFrom: the row whose side
  // gave the column's lower, upper bound (-1: the column's own).
  std::vector<int> loFrom, upFrom;
  std::vector<double> single;  // per row of one entry, its coefficient (0: not such a row)
  void singletons() {
    std::vector<int> count(m, 0), col(m, -1);
    std::vector<double> coef(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (d.aval[k] != 0) ++count[d.aidx[k]], col[d.aidx[k]] = j, coef[d.aidx[k]] = d.aval[k];
    loFrom.assign(n, -1), upFrom.assign(n, -1), single.assign(m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (count[i] != 1 || !(std::isfinite(rowLo[i]) || std::isfinite(rowUp[i]))) continue;
      int j = col[i];
      double a = coef[i];
      double lo = (a > 0 ? rowLo[i] : rowUp[i]) / a, up = (a > 0 ? rowUp[i] : rowLo[i]) / a;
      double nlo = std::max(colLo[j], lo), nup = std::min(colUp[j], up);
      if (!(nlo <= nup)) continue;  // in conflict with the column's bounds: left to the method
      if (lo >= colLo[j] && std::isfinite(lo)) colLo[j] = lo, loFrom[j] = i;
      if (up <= colUp[j] && std::isfinite(up)) colUp[j] = up, upFrom[j] = i;
      // (pinned where its sides meet; not a column with no lower side: there inf <= inf passed, and
      // the column went to the method pinned at -inf, its start not to be evaluated)
      if (std::isfinite(colLo[j]) && colUp[j] - colLo[j] <= 1e-12 * (1 + std::fabs(colLo[j]))) colUp[j] = colLo[j];
      rowLo[i] = -INFINITY, rowUp[i] = INFINITY;
      single[i] = a;
    }
  }
  // Whether a row's side is the least or greatest value its columns' bounds allow (to 1e-9 of
  // their size): the feasible set then has no interior.
  bool forcing() const {
    std::vector<double> least(m, 0.0), most(m, 0.0), size(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
        int i = d.aidx[k];
        double a = d.aval[k], lo = a > 0 ? colLo[j] : colUp[j], up = a > 0 ? colUp[j] : colLo[j];
        least[i] += a * lo, most[i] += a * up;  // (an infinite bound makes them infinite)
        size[i] += std::fabs(a) * std::max(std::fabs(colLo[j]), std::fabs(colUp[j]));
      }
    for (int i = 0; i < m; ++i) {
      double tol = 1e-9 * (1 + size[i]);
      if ((std::isfinite(rowLo[i]) && std::isfinite(most[i]) && std::fabs(most[i] - rowLo[i]) <= tol) ||
          (std::isfinite(rowUp[i]) && std::isfinite(least[i]) && std::fabs(least[i] - rowUp[i]) <= tol))
        return true;
    }
    return false;
  }
  void relax() {
    auto out = [](double& lo, double& up) {
      if (lo == up) return;
      if (std::isfinite(lo)) lo -= kRelax * std::max(1.0, std::fabs(lo));
      if (std::isfinite(up)) up += kRelax * std::max(1.0, std::fabs(up));
    };
    for (int j = 0; j < n; ++j) out(colLo[j], colUp[j]);
    for (int i = 0; i < m; ++i) out(rowLo[i], rowUp[i]);
  }
  // The multipliers of the original rows from the method's (whose rows of one entry are free): a
  // column held at a bound such a row gave hands its reduced cost to that row.
  void rowMultipliers(const std::vector<double>& x, std::vector<double>& y) const {
    bool any = false;
    for (size_t i = 0; i < single.size() && !any; ++i) any = single[i] != 0;
    if (!any) return;
    std::vector<double> z;
    qpReducedCosts(d, x.data(), y.data(), z);
    for (int j = 0; j < n; ++j) {
      int i = z[j] > 0 ? loFrom[j] : z[j] < 0 ? upFrom[j] : -1;
      if (i >= 0) y[i] += z[j] / single[i];
    }
  }
  // Every infinite side of a column put at kBoxShare times the largest finite side of a column or a
  // row (a row's over its largest coefficient) beyond the column's other side (or 0), when the point
  // x has run off beyond such a side (else false, the sides as they were). check: only whether it has.
  bool boxOpenSides(const std::vector<double>& x, bool check = false) {
    double big = 1;
    for (int j = 0; j < n; ++j) {
      if (std::isfinite(colLo[j])) big = std::max(big, std::fabs(colLo[j]));
      if (std::isfinite(colUp[j])) big = std::max(big, std::fabs(colUp[j]));
    }
    std::vector<double> amax(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) amax[d.aidx[k]] = std::max(amax[d.aidx[k]], std::fabs(d.aval[k]));
    for (int i = 0; i < m; ++i) {
      if (amax[i] == 0) continue;
      if (std::isfinite(rowLo[i])) big = std::max(big, std::fabs(rowLo[i]) / amax[i]);
      if (std::isfinite(rowUp[i])) big = std::max(big, std::fabs(rowUp[i]) / amax[i]);
    }
    double r = kBoxShare * big;
    bool off = false;
    for (int j = 0; j < n; ++j) {
      double at = std::isfinite(colLo[j]) ? colLo[j] : std::isfinite(colUp[j]) ? colUp[j] : 0.0;
      off |= (!std::isfinite(colLo[j]) && x[j] < at - r) || (!std::isfinite(colUp[j]) && x[j] > at + r);
    }
    if (!off || check) return off;
    for (int j = 0; j < n; ++j) {
      if (std::isfinite(colLo[j]) && std::isfinite(colUp[j])) continue;
      double at = std::isfinite(colLo[j]) ? colLo[j] : std::isfinite(colUp[j]) ? colUp[j] : 0.0;
      if (!std::isfinite(colLo[j])) colLo[j] = at - r;
      if (!std::isfinite(colUp[j])) colUp[j] = at + r;
    }
    return true;
  }
  bool objective(const double* x, double& f, double* grad) override {
    std::vector<double> qx(n);
    d.qTimes(x, qx.data());
    f = 0;
    for (int j = 0; j < n; ++j) {
      f += d.cost[j] * x[j] + 0.5 * x[j] * qx[j];
      if (grad) grad[j] = d.cost[j] + qx[j];
    }
    return std::isfinite(f);
  }
  bool rows(const double* x, double* c, double* jac) override {
    d.aTimes(x, c);
    if (jac) std::copy(d.aval, d.aval + d.astart[n], jac);
    return true;
  }
  bool hessian(const double*, double sigma, const double*) override {
    for (size_t k = 0; k < qv.size(); ++k) hess.val[k] = sigma * qv[k];
    return true;
  }
};

}  // namespace qlvo
