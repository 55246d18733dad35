// The units of a convex QP: per column and for the objective, chosen from the model so that they
// follow any scaling of its columns or its objective. The check of an answer measures in them, and
// the interior point method and the finish run on the QP expressed in them.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

constexpr double kSpread = 100;  // the widest ratio of a column's unit to the columns' median one

}  // namespace

void qpScaling(QpData& d) {
  int n = d.n;
  std::vector<double> col(n, 0.0), qdiag(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qidx[k] == j) qdiag[j] += d.qval[k];
  // a column's unit: what makes its largest row coefficient 1; without rows, the magnitude of its
  // bounds; without those, where its cost and its curvature balance
  for (int j = 0; j < n; ++j) {
    double amax = 0;
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (std::isfinite(d.aval[k])) amax = std::max(amax, std::fabs(d.aval[k]));
    double bmax = 0;
    if (finite(d.clo[j])) bmax = std::max(bmax, std::fabs(d.clo[j]));
    if (finite(d.cup[j])) bmax = std::max(bmax, std::fabs(d.cup[j]));
    if (amax > 0)
      col[j] = 1 / amax;
    else if (bmax > 0)
      col[j] = bmax;
    else if (qdiag[j] > 0 && d.cost[j] != 0)
      col[j] = std::fabs(d.cost[j]) / qdiag[j];
  }
  // each within kSpread of the columns' median unit (a few columns of tiny row coefficients, next to
  // others of ordinary ones, would put the objective's unit far from most columns')
  {
    std::vector<double> known;
    for (int j = 0; j < n; ++j)
      if (col[j] > 0 && std::isfinite(col[j])) known.push_back(col[j]);
    if (!known.empty()) {
      std::nth_element(known.begin(), known.begin() + known.size() / 2, known.end());
      double mid = known[known.size() / 2];
      d.colUnit = mid;
      for (int j = 0; j < n; ++j)
        if (col[j] > 0) col[j] = std::min(std::max(col[j], mid / kSpread), mid * kSpread);
    }
  }
  // the objective's unit: its largest cost or curvature in the columns' units is 1 (columns of no
  // unit yet left out)
  auto objUnit = [&] {
    double big = 0, even = 0;  // with the columns' own units, with the median one
    double u = d.colUnit;
    for (int j = 0; j < n; ++j) {
      if (!(col[j] > 0)) continue;
      big = std::max(big, std::fabs(d.cost[j]) * col[j]);
      even = std::max(even, std::fabs(d.cost[j]) * u);
      for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
        if (col[d.qidx[k]] > 0) {
          big = std::max(big, std::fabs(d.qval[k]) * col[j] * col[d.qidx[k]]);
          even = std::max(even, std::fabs(d.qval[k]) * u * u);
        }
    }
    auto inv = [](double v) { return v > 0 && std::isfinite(v) && std::isfinite(1 / v) ? 1 / v : 1.0; };
    d.evenObjUnit = inv(even);
    return inv(big);
  };
  double obj = objUnit();
  // columns still without a unit: their curvature 1 in the objective's unit, else 1
  bool more = false;
  for (int j = 0; j < n; ++j)
    if (!(col[j] > 0 && std::isfinite(col[j]))) {
      col[j] = qdiag[j] > 0 ? 1 / std::sqrt(obj * qdiag[j]) : 1.0;
      if (!(col[j] > 0 && std::isfinite(col[j]))) col[j] = 1.0;
      more = true;
    }
  if (more) obj = objUnit();
  d.colScale = std::move(col);
  d.objScale = obj;
}

void qpScaled(const QpData& d, QpScaled& s, QpUnits units) {
  int n = d.n;
  if (units == QpUnits::kEven) {
    s.col.assign(n, d.colUnit);
    s.obj = d.evenObjUnit;
  } else if (units == QpUnits::kObjective || units == QpUnits::kModel) {
    s.col.assign(n, 1.0);
    s.obj = units == QpUnits::kObjective ? d.evenObjUnit : 1.0;
  } else {
    s.col = d.colScale;
    s.col.resize(n, 1.0);
    s.obj = d.objScale;
  }
  s.cost.resize(n), s.clo.resize(n), s.cup.resize(n);
  for (int j = 0; j < n; ++j) {
    double t = s.col[j];
    s.cost[j] = s.obj * t * d.cost[j];
    s.clo[j] = finite(d.clo[j]) ? d.clo[j] / t : d.clo[j];
    s.cup[j] = finite(d.cup[j]) ? d.cup[j] / t : d.cup[j];
  }
  int nz = d.astart[n], qnz = d.qstart[n];
  s.aval.resize(std::max(nz, 1), 0.0), s.qval.resize(std::max(qnz, 1), 0.0);
  for (int j = 0; j < n; ++j) {
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) s.aval[k] = d.aval[k] * s.col[j];
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) s.qval[k] = s.obj * d.qval[k] * s.col[j] * s.col[d.qidx[k]];
  }
  s.d = d;
  s.d.cost = s.cost.data(), s.d.clo = s.clo.data(), s.d.cup = s.cup.data();
  s.d.aval = s.aval.data(), s.d.qval = s.qval.data();
  s.d.offset = s.obj * d.offset;
  s.d.colScale.clear();
  s.d.objScale = 1, s.d.colUnit = 1, s.d.evenObjUnit = 1;
}

// x = col x~, y = y~ / obj (the rows keep their units), z = z~ / (obj col)
void QpScaled::in(double* x, double* y, double* z) const {
  for (int j = 0; j < d.n; ++j) {
    if (x) x[j] /= col[j];
    if (z) z[j] *= obj * col[j];
  }
  if (y)
    for (int i = 0; i < d.m; ++i) y[i] *= obj;
}

void QpScaled::out(double* x, double* y, double* z) const {
  for (int j = 0; j < d.n; ++j) {
    if (x) x[j] *= col[j];
    if (z) z[j] /= obj * col[j];
  }
  if (y)
    for (int i = 0; i < d.m; ++i) y[i] /= obj;
}

}  // namespace qlvo
