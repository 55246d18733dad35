// The search for a ray of descent of a convex QP: the LP min c'u over the recession cone of its
// rows and bounds, Qu = 0 and -1 <= u <= 1, solved by the library's interior point method. A QP with
// a feasible point is unbounded exactly when this LP's optimum is negative; its solution is a
// candidate that qpRay judges.
#include "highs/qp.h"

#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

}  // namespace

bool qpFindRay(QLVOprob_s* p, const QpData& d, const std::function<bool()>& stop, const std::function<bool()>& timeUp,
               std::vector<double>& ray) {
  int n = d.n, m = d.m;
  // the recession cone: every finite side moved to 0; the box keeps the LP bounded
  std::vector<double> clo(n), cup(n), rlo, rup, cost(d.cost, d.cost + n);
  for (int j = 0; j < n; ++j) clo[j] = finite(d.clo[j]) ? 0.0 : -1.0, cup[j] = finite(d.cup[j]) ? 0.0 : 1.0;
  for (int i = 0; i < m; ++i)
    rlo.push_back(finite(d.rlo[i]) ? 0.0 : -INFINITY), rup.push_back(finite(d.rup[i]) ? 0.0 : INFINITY);
  QRows s = qpStackQ(d);
  rlo.resize(s.m, 0.0), rup.resize(s.m, 0.0);
  QpData lp;
  lp.n = n, lp.m = s.m;
  lp.cost = cost.data(), lp.clo = clo.data(), lp.cup = cup.data(), lp.rlo = rlo.data(), lp.rup = rup.data();
  lp.astart = s.start.data(), lp.aidx = s.idx.data(), lp.aval = s.val.data();
  lp.qstart.assign(n + 1, 0);
  static const int kNoIdx[1] = {0};
  static const double kNoVal[1] = {0.0};
  lp.qidx = kNoIdx, lp.qval = kNoVal;
  RunOut o;
  std::string why;
  qpInterior(p, lp, SIZE_MAX, stop, timeUp, o, why);
  if (o.status != kHighsModelStatusOptimal || o.colv.size() < static_cast<size_t>(n)) return false;
  if (!qpRay(d, o.colv.data())) return false;
  ray.assign(o.colv.begin(), o.colv.begin() + n);
  return true;
}

QRows qpStackQ(const QpData& d) {
  int n = d.n, m = d.m;
  // Q's row i (entries of both triangles) becomes row m + k, k counting Q's rows with entries
  std::vector<int> rowOf(n, -1);
  int k = m;
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e)
      if (d.qval[e] != 0) {
        int i = d.qidx[e];
        if (rowOf[i] < 0) rowOf[i] = k++;
        if (rowOf[j] < 0) rowOf[j] = k++;
      }
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int j = 0; j < n; ++j)
    for (int e = d.astart[j]; e < d.astart[j + 1]; ++e) cols[j].emplace_back(d.aidx[e], d.aval[e]);
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e) {
      if (d.qval[e] == 0) continue;
      int i = d.qidx[e];
      cols[j].emplace_back(rowOf[i], d.qval[e]);
      if (i != j) cols[i].emplace_back(rowOf[j], d.qval[e]);
    }
  QRows s;
  s.m = k;
  s.start.assign(n + 1, 0);
  for (int j = 0; j < n; ++j) {
    for (auto& e : cols[j]) s.idx.push_back(e.first), s.val.push_back(e.second);
    s.start[j + 1] = static_cast<int>(s.idx.size());
  }
  s.idx.push_back(0), s.val.push_back(0.0);  // never empty
  return s;
}

}  // namespace qlvo
