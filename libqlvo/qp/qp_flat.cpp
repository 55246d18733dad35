// The flat direction of a face of a convex QP by projection: the costs' negative taken onto the
// directions of the face along which nothing changes but the objective's slope (Qu = 0, the held
// rows' A u = 0, the columns held at their sides not moving). The finish's inverse iteration
// (qpFlatDescent) finds such a direction with one factor of the face's KKT matrix; where that factor
// is too inexact (a Hessian whose least curvature off its null space is 1e-5 of its largest, its
// regularised pivots grown by rounding) it settles on a direction of some curvature instead, and the
// projection, solved with refinement on a system whose rows are each scaled to their largest entry,
// takes over.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

bool qpFlatProject(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs,
                   const std::vector<double>& g, const std::function<bool()>& stop, std::vector<double>& u) {
  int n = d.n, m = d.m;
  double big = 0;
  for (int j = 0; j < n; ++j)
    if (cs[j] == kQpOff) big = std::max(big, std::fabs(g[j]));
  if (!(big > 0) || !std::isfinite(big)) return false;
  // the system: the model's rows and Q's rows below them, each over its largest entry; the held rows
  // and Q's rows at 0, the others left out; the held columns at 0, the others free
  QRows s = qpStackQ(d);
  std::vector<double> val = s.val, rowMax(s.m, 0.0);
  int nz = s.start[n];
  for (int k = 0; k < nz; ++k) rowMax[s.idx[k]] = std::max(rowMax[s.idx[k]], std::fabs(s.val[k]));
  for (int k = 0; k < nz; ++k)
    if (rowMax[s.idx[k]] > 0) val[k] /= rowMax[s.idx[k]];
  std::vector<double> zero(std::max(n, s.m), 0.0), free(n), cost(n, 0.0);
  std::vector<char> hcs(n), hrs(s.m, kQpFixed);
  for (int j = 0; j < n; ++j) {
    hcs[j] = cs[j] == kQpOff ? kQpOff : kQpFixed;
    free[j] = cs[j] == kQpOff ? INFINITY : 0.0;
  }
  std::vector<double> lo(n), up(n);
  for (int j = 0; j < n; ++j) lo[j] = -free[j], up[j] = free[j];
  for (int i = 0; i < m; ++i) hrs[i] = rs[i] == kQpOff ? kQpOff : kQpFixed;
  QpData h;
  h.n = n, h.m = s.m;
  h.cost = cost.data(), h.clo = lo.data(), h.cup = up.data(), h.rlo = zero.data(), h.rup = zero.data();
  h.astart = s.start.data(), h.aidx = s.idx.data(), h.aval = val.data();
  h.qstart.assign(n + 1, 0);
  std::vector<int> noIdx(1, 0);
  std::vector<double> noVal(1, 0.0);
  h.qidx = noIdx.data(), h.qval = noVal.data();
  // the least move from -g that meets the rows: -g's part in the face's flat directions
  u.assign(n, 0.0);
  for (int j = 0; j < n; ++j)
    if (cs[j] == kQpOff) u[j] = -g[j] / big;
  // Twice: the second solve, from the first's result, takes off what the first's refinement left
  // (its target, 1e-13 of the rows, magnified where -g's part in the flat directions is small: 7e-5
  // of it, and the direction's curvature 1e-13 where the slope along it was 1e-5)
  // (each solve on one factor of the system where it is the same: the held rows' copies set off
  // depend on the point, and so may the system)
  QpSolveMemo memo;
  std::vector<double> y(s.m, 0.0);
  auto solve = [&] { return qpSolveActive(h, hcs, hrs, u, y, false, stop, false, nullptr, nullptr, QpNearPairs::kNone, &memo); };
  if (!solve()) return false;
  std::fill(y.begin(), y.end(), 0.0);
  if (!solve()) return false;
  // and once more on the result over its largest entry: where the flat part of -g is small against
  // the rest (a block far out along one flat direction beside a block whose own lies near 0: 1e-7 of
  // it), what the two solves leave off the face is still that much larger against the result
  for (int pass = 0; pass < 2; ++pass) {
    big = 0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(u[j]));
    if (!(big > 0) || !std::isfinite(big)) return false;
    for (double& e : u) e /= big;
    if (pass == 1) break;
    std::fill(y.begin(), y.end(), 0.0);
    if (!solve()) return false;
  }
  return true;
}

}  // namespace qlvo
