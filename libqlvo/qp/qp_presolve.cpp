// A light reduction of a continuous convex QP before the interior point method: what a column's
// bounds or a single row settle leaves the model, so that the method does not face a column pinned
// to one point (a row and a bound that meet only there, to rounding: no interior to move in) or a
// column no row and no curvature ties to the rest (of no cost: a flat direction the method wanders
// along); a free column of no curvature left in one row goes out with that row (its cost onto the
// row's other columns); rows that are multiples of one another (copies, scaled or negated copies, an
// equality written as two inequalities) become one, so that the method does not face a set of rows of
// deficient rank. The answers are taken back to the model, with its multipliers, and checked there.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

namespace {

// Two sides of a column closer than this (relative) pin it; sides that cross by at most this much
// (a row and a bound that meet at one point, apart by rounding) pin it where the column's own side is.
constexpr double kPin = 1e-9;

bool finiteSide(double v) { return std::fabs(v) < kInf; }

// Rows whose entries, each over the row's first, agree within this share of their largest are
// multiples of one another; the entries are hashed at kParallelGrain of that largest (rows a
// rounding apart that fall on two sides of a grain's edge stay apart: a reduction missed).
constexpr double kParallel = 1e-12;
constexpr double kParallelGrain = 1e-9;
// Sides of such rows within this share of their magnitude are one side (to the rounding of scaling)
constexpr double kSideTie = 1e-14;
// A free column taken out through its row only where its entry is at least this share of the row's largest
constexpr double kSubPivot = 1e-3;

}  // namespace

void qpParallelRows(int m, const std::vector<int>& start, const std::vector<int>& idx, const std::vector<double>& val,
                    const std::vector<char>& colGone, const std::vector<char>& rowGone, std::vector<int>& joins,
                    std::vector<double>& factor) {
  joins.assign(m, -1), factor.assign(m, 0.0);
  // per row its entries on the columns left over its first, their largest magnitude, and a hash
  std::vector<std::pair<uint64_t, int>> keys;
  std::vector<double> first(m, 0.0), big(m, 0.0);
  for (int i = 0; i < m; ++i) {
    if (rowGone[i]) continue;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int k = start[i]; k < start[i + 1]; ++k) {
      if (colGone[idx[k]]) continue;
      if (first[i] == 0) first[i] = val[k];
      big[i] = std::max(big[i], std::fabs(val[k] / first[i]));
    }
    if (first[i] == 0 || !std::isfinite(big[i])) continue;
    for (int k = start[i]; k < start[i + 1]; ++k) {
      if (colGone[idx[k]]) continue;
      mix(static_cast<uint64_t>(idx[k]));
      mix(static_cast<uint64_t>(std::llround(val[k] / first[i] / big[i] / kParallelGrain)));
    }
    keys.push_back({h, i});
  }
  std::sort(keys.begin(), keys.end());
  auto same = [&](int a, int b) {
    int ka = start[a], kb = start[b];
    double tol = kParallel * std::max(big[a], big[b]);
    for (;;) {
      while (ka < start[a + 1] && colGone[idx[ka]]) ++ka;
      while (kb < start[b + 1] && colGone[idx[kb]]) ++kb;
      bool ea = ka == start[a + 1], eb = kb == start[b + 1];
      if (ea || eb) return ea && eb;
      if (idx[ka] != idx[kb] || !(std::fabs(val[ka] / first[a] - val[kb] / first[b]) <= tol)) return false;
      ++ka, ++kb;
    }
  };
  for (size_t s = 0; s < keys.size();) {
    size_t e = s;
    while (e < keys.size() && keys[e].first == keys[s].first) ++e;
    // each row of the run joins the first group it matches (the runs are short: one group, bar a
    // collision of hashes)
    std::vector<std::vector<int>> groups;
    for (size_t t = s; t < e; ++t) {
      int i = keys[t].second;
      bool joined = false;
      for (auto& g : groups)
        if (same(g[0], i)) {
          g.push_back(i), joined = true;
          break;
        }
      if (!joined) groups.push_back({i});
    }
    // each group joins its row of the largest entries (the first of those): the reduced model holds
    // that row's entries, and the sides it gives hold its multiplier. A row's violation is measured
    // against 1 + its side's magnitude, which grows less than the row's scale: met to that measure,
    // the row of the largest entries meets every other row of the group to theirs (of a group of
    // rows scaled over 1e-8..1e7, the one of entries nearest 1 met its sides where another broke
    // them by 2.5e-5)
    for (auto& g : groups) {
      if (g.size() < 2) continue;
      int head = g[0];
      auto size = [&](int i) { return big[i] * std::fabs(first[i]); };
      for (int i : g)
        if (size(i) > size(head)) head = i;
      for (int i : g) joins[i] = head, factor[i] = first[i] / first[head];
    }
    s = e;
  }
}

bool qpPresolve(const QpData& d, QpReduced& r) {
  int n = d.n, m = d.m;
  r = QpReduced{};
  r.n0 = n, r.m0 = m;
  std::vector<double> lo(d.clo, d.clo + n), up(d.cup, d.cup + n), cost(d.cost, d.cost + n);
  std::vector<double> rlo(d.rlo, d.rlo + m), rup(d.rup, d.rup + m);
  for (int j = 0; j < n; ++j) {
    if (!finiteSide(lo[j])) lo[j] = -INFINITY;
    if (!finiteSide(up[j])) up[j] = INFINITY;
  }
  for (int i = 0; i < m; ++i) {
    if (!finiteSide(rlo[i])) rlo[i] = -INFINITY;
    if (!finiteSide(rup[i])) rup[i] = INFINITY;
  }
  double offset = d.offset;
  // the rows row-wise, and Q whole (both triangles, its diagonal apart)
  std::vector<int> rstart(m + 1, 0), ridx(d.astart[n]);
  std::vector<double> rval(d.astart[n]);
  for (int k = 0; k < d.astart[n]; ++k)
    if (d.aval[k] != 0) ++rstart[d.aidx[k] + 1];
  for (int i = 0; i < m; ++i) rstart[i + 1] += rstart[i];
  {
    std::vector<int> at(rstart.begin(), rstart.end() - 1);
    for (int j = 0; j < n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (d.aval[k] != 0) ridx[at[d.aidx[k]]] = j, rval[at[d.aidx[k]]++] = d.aval[k];
  }
  std::vector<double> qdiag(n, 0.0);
  std::vector<std::vector<std::pair<int, double>>> qoff(n);
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      int i = d.qidx[k];
      if (d.qval[k] == 0) continue;
      if (i == j)
        qdiag[j] += d.qval[k];
      else
        qoff[j].push_back({i, d.qval[k]}), qoff[i].push_back({j, d.qval[k]});
    }
  std::vector<char> colGone(n, 0), rowGone(m, 0);
  std::vector<int> rowCount(m, 0), colRows(n, 0), colQ(n, 0);
  for (int i = 0; i < m; ++i) rowCount[i] = rstart[i + 1] - rstart[i];
  for (int j = 0; j < n; ++j) {
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) colRows[j] += d.aval[k] != 0;
    colQ[j] = static_cast<int>(qoff[j].size());
  }
  r.x.assign(n, 0.0);
  r.loFrom.assign(n, -1), r.upFrom.assign(n, -1);
  r.rowCoef.assign(m, 0.0);
  r.joins.assign(m, -1), r.rowFactor.assign(m, 0.0), r.sideLo.assign(m, -1), r.sideUp.assign(m, -1);
  auto dropRow = [&](int i) {
    rowGone[i] = 1;
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) --colRows[ridx[k]];
  };
  // a column taken out at value v: its rows' sides and its neighbours' costs take it in
  auto dropCol = [&](int j, double v) {
    colGone[j] = 1;
    r.x[j] = v;
    r.order.push_back(j);
    offset += cost[j] * v + 0.5 * qdiag[j] * v * v;
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      int i = d.aidx[k];
      if (d.aval[k] == 0 || rowGone[i]) continue;
      rlo[i] -= d.aval[k] * v, rup[i] -= d.aval[k] * v;
      --rowCount[i];
    }
    for (auto [i, q] : qoff[j])
      if (!colGone[i]) cost[i] += q * v, --colQ[i];
  };
  bool changed = true, any = false;
  while (changed) {
    changed = false;
    // rows without columns left (their sides must hold 0) and free rows go; a row of one column is a
    // bound on it (the row's multiplier is then that bound's, see qpExpand)
    for (int i = 0; i < m; ++i) {
      if (rowGone[i]) continue;
      if (rowCount[i] == 0) {
        double tol = kPin * (1 + std::max(std::isfinite(rlo[i]) ? std::fabs(rlo[i]) : 0.0,
                                          std::isfinite(rup[i]) ? std::fabs(rup[i]) : 0.0));
        if (rlo[i] > tol || rup[i] < -tol) return false;  // infeasible: left to the methods to say
        dropRow(i), changed = any = true;
        continue;
      }
      if (!std::isfinite(rlo[i]) && !std::isfinite(rup[i])) {
        dropRow(i), changed = any = true;
        continue;
      }
      if (rowCount[i] != 1) continue;
      int j = -1;
      double a = 0;
      for (int k = rstart[i]; k < rstart[i + 1]; ++k)
        if (!colGone[ridx[k]]) j = ridx[k], a = rval[k];
      double blo = (a > 0 ? rlo[i] : rup[i]) / a, bup = (a > 0 ? rup[i] : rlo[i]) / a;
      if (std::isnan(blo)) blo = -INFINITY;
      if (std::isnan(bup)) bup = INFINITY;
      double nlo = lo[j], nup = up[j];
      int lfrom = r.loFrom[j], ufrom = r.upFrom[j];
      if (blo > nlo) nlo = blo, lfrom = i;
      if (bup < nup) nup = bup, ufrom = i;
      if (nlo > nup) {
        double scale = 1 + std::max(std::fabs(nlo), std::fabs(nup));
        if (nlo - nup > kPin * scale) return false;  // the row and the bounds conflict: left to the methods
        // apart by rounding: pinned where a side of the column's own is
        double v = lfrom != i ? nlo : ufrom != i ? nup : 0.5 * (nlo + nup);
        nlo = nup = v;
      }
      lo[j] = nlo, up[j] = nup, r.loFrom[j] = lfrom, r.upFrom[j] = ufrom;
      r.rowCoef[i] = a;
      dropRow(i), changed = any = true;
    }
    for (int j = 0; j < n; ++j) {
      if (colGone[j]) continue;
      // pinned by its sides
      if (std::isfinite(lo[j]) && up[j] - lo[j] <= kPin * (1 + std::fabs(lo[j]))) {
        double v = r.loFrom[j] < 0 ? lo[j] : r.upFrom[j] < 0 ? up[j] : lo[j];
        dropCol(j, v), changed = any = true;
        continue;
      }
      if (colRows[j] > 0 || colQ[j] > 0 || qdiag[j] != 0) continue;
      // in no row and of no curvature: at its bound by its cost's sign, unless it falls without end
      // (left to the methods, which tell unbounded); of no cost, anywhere within its bounds (0 if it can)
      double v;
      if (cost[j] > 0)
        v = lo[j];
      else if (cost[j] < 0)
        v = up[j];
      else
        v = 0;
      v = std::min(up[j], std::max(lo[j], v));
      if (!std::isfinite(v)) continue;
      dropCol(j, v), changed = any = true;
    }
    // A free column of no curvature left in one row (a row that defines it: an objective written as
    // a column z = a'x, or a chain of such columns) goes out with its row: its value is what the row
    // leaves it, its cost c moves onto the row's other columns as -c/a times their entries, and the
    // row's multiplier is c/a (its own first-order condition, c - a y = 0). The interior point
    // methods took such columns badly: every cost of an LP relaxation carried through equality rows
    // by free columns (MIP relaxations with a Hessian: one cost of 1 on the objective column, the
    // rest 0), the first directions ran 1e3 times beyond the boxes and the primal-dual run gave up
    // after 4-7 steps of 0.002-0.07. Not where the column's entry is below kSubPivot of its row's
    // largest (the costs moved would be as much larger), nor a column of a cost in a row of sides
    // apart whose side that cost pushes it to is infinite (unbounded: left to the methods).
    for (int j = 0; j < n; ++j) {
      if (colGone[j] || colRows[j] != 1 || colQ[j] > 0 || qdiag[j] != 0 || std::isfinite(lo[j]) ||
          std::isfinite(up[j]))
        continue;
      int i = -1;
      double a = 0;
      for (int k = d.astart[j]; k < d.astart[j + 1] && i < 0; ++k)
        if (d.aval[k] != 0 && !rowGone[d.aidx[k]]) i = d.aidx[k], a = d.aval[k];
      if (i < 0) continue;
      double big = 0;
      for (int k = rstart[i]; k < rstart[i + 1]; ++k)
        if (!colGone[ridx[k]]) big = std::max(big, std::fabs(rval[k]));
      if (!(std::fabs(a) >= kSubPivot * big)) continue;
      double yv = cost[j] / a;
      signed char side;
      if (rlo[i] == rup[i])
        side = -1;
      else if (yv == 0)
        side = 0;
      else if (yv > 0 && std::isfinite(rlo[i]))
        side = -1;
      else if (yv < 0 && std::isfinite(rup[i]))
        side = 1;
      else
        continue;
      double b = side < 0 ? rlo[i] : side > 0 ? rup[i] : 0.0;
      offset += yv * b;
      for (int k = rstart[i]; k < rstart[i + 1]; ++k)
        if (!colGone[ridx[k]] && ridx[k] != j) cost[ridx[k]] -= yv * rval[k];
      colGone[j] = 1;
      dropRow(i);
      r.subCol.push_back(j), r.subRow.push_back(i), r.subY.push_back(yv), r.subSide.push_back(side);
      changed = any = true;
    }
  }
  // Rows that are multiples of one another: one row of them, with the sides they all allow in its
  // terms (each side the row that gives it: that row takes the multiplier, qpExpand)
  {
    std::vector<int> joins;
    std::vector<double> factor;
    qpParallelRows(m, rstart, ridx, rval, colGone, rowGone, joins, factor);
    // each group's sides in the terms of the row it joins, that row's own first: another row gives
    // a side only when tighter beyond rounding (the same side of a copy scaled by 1e-3 put back by
    // its factor is an ulp apart, and the finish would hold the copy, on its side to rounding in
    // its own terms only)
    std::vector<double> glo(m, -INFINITY), gup(m, INFINITY);
    auto give = [&](int k) {
      int i = joins[k];
      double s = factor[k];
      double klo = (s > 0 ? rlo[k] : rup[k]) / s, kup = (s > 0 ? rup[k] : rlo[k]) / s;
      if (klo > glo[i] + kSideTie * std::max(std::fabs(klo), std::isfinite(glo[i]) ? std::fabs(glo[i]) : 0.0))
        glo[i] = klo, r.sideLo[i] = k;
      if (kup < gup[i] - kSideTie * std::max(std::fabs(kup), std::isfinite(gup[i]) ? std::fabs(gup[i]) : 0.0))
        gup[i] = kup, r.sideUp[i] = k;
    };
    for (int k = 0; k < m; ++k)
      if (joins[k] == k) give(k);
    for (int k = 0; k < m; ++k)
      if (joins[k] >= 0 && joins[k] != k) give(k);
    for (int i = 0; i < m; ++i) {
      if (joins[i] != i) continue;
      double lo = glo[i], up = gup[i];
      double scale = 1 + std::max(std::isfinite(lo) ? std::fabs(lo) : 0.0, std::isfinite(up) ? std::fabs(up) : 0.0);
      if (lo - up > kPin * scale) return false;  // sides that do not meet: left to the methods
      if (up - lo <= kPin * scale) {
        // sides that meet to rounding (an equality as two inequalities, one of them scaled): one
        // point, the joined row's own side where it gives one
        lo = up = r.sideLo[i] == i ? lo : r.sideUp[i] == i ? up : 0.5 * (lo + up);
      }
      rlo[i] = lo, rup[i] = up;
    }
    for (int k = 0; k < m; ++k) {
      if (joins[k] < 0) continue;
      r.joins[k] = joins[k], r.rowFactor[k] = factor[k];
      if (joins[k] != k) dropRow(k), any = true;
    }
  }
  // A range whose sides meet to rounding (an equation written with its side moved by rounding, up to
  // 1e-13 of it, on each side) is the equation at their middle: as a range it left the method a set
  // without interior, its steps refused by the filter in every unit, and HiGHS's QP solver erred on it
  // (LP-like QPs of 1,500 columns and 350 such rows: STOPPED after 3 to 60 s without an answer, where
  // the same QPs with equations answer in 0.02-1 s). The middle meets both sides, and its multiplier
  // either side's.
  for (int i = 0; i < m; ++i) {
    if (rowGone[i] || !std::isfinite(rlo[i]) || !std::isfinite(rup[i]) || !(rup[i] > rlo[i])) continue;
    double scale = 1 + std::max(std::fabs(rlo[i]), std::fabs(rup[i]));
    if (rup[i] - rlo[i] <= kPin * scale) rlo[i] = rup[i] = 0.5 * (rlo[i] + rup[i]), any = true;
  }
  if (!any) return false;
  // the reduced QP
  for (int j = 0; j < n; ++j)
    if (!colGone[j]) r.col.push_back(j);
  std::vector<int> rowAt(m, -1), colAt(n, -1);
  for (int i = 0; i < m; ++i)
    if (!rowGone[i]) rowAt[i] = static_cast<int>(r.row.size()), r.row.push_back(i);
  for (size_t c = 0; c < r.col.size(); ++c) colAt[r.col[c]] = static_cast<int>(c);
  int rn = static_cast<int>(r.col.size()), rm = static_cast<int>(r.row.size());
  r.cost.resize(rn), r.clo.resize(rn), r.cup.resize(rn), r.rlo.resize(rm), r.rup.resize(rm);
  r.astart.assign(rn + 1, 0);
  std::vector<int> qs(rn + 1, 0);
  for (int c = 0; c < rn; ++c) {
    int j = r.col[c];
    r.cost[c] = cost[j], r.clo[c] = lo[j], r.cup[c] = up[j];
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (d.aval[k] != 0 && rowAt[d.aidx[k]] >= 0) r.aidx.push_back(rowAt[d.aidx[k]]), r.aval.push_back(d.aval[k]);
    r.astart[c + 1] = static_cast<int>(r.aidx.size());
    // Q's entries between the columns that stay (the columns keep their order: a lower triangle stays one)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qval[k] != 0 && colAt[d.qidx[k]] >= 0) r.qidx.push_back(colAt[d.qidx[k]]), r.qval.push_back(d.qval[k]);
    qs[c + 1] = static_cast<int>(r.qidx.size());
  }
  for (int c = 0; c < rm; ++c) r.rlo[c] = rlo[r.row[c]], r.rup[c] = rup[r.row[c]];
  if (r.aidx.empty()) r.aidx.push_back(0), r.aval.push_back(0);
  if (r.qidx.empty()) r.qidx.push_back(0), r.qval.push_back(0);
  QpData& q = r.d;
  q.n = rn, q.m = rm;
  q.cost = r.cost.data(), q.clo = r.clo.data(), q.cup = r.cup.data(), q.rlo = r.rlo.data(), q.rup = r.rup.data();
  q.astart = r.astart.data(), q.aidx = r.aidx.data(), q.aval = r.aval.data();
  q.qstart = qs;
  q.qidx = r.qidx.data(), q.qval = r.qval.data();
  q.offset = offset;
  qpScaling(q);
  return true;
}

void qpExpand(const QpData& d, const QpReduced& r, const std::vector<double>& xr, const std::vector<double>* yr,
              std::vector<double>& x, std::vector<double>& y) {
  x = r.x;
  for (size_t c = 0; c < r.col.size(); ++c) x[r.col[c]] = xr[c];
  y.assign(r.m0, 0.0);
  if (yr)
    for (size_t c = 0; c < r.row.size(); ++c) y[r.row[c]] = (*yr)[c];
  // the free columns taken out through their rows, from the last: each row's other columns are known
  // then (those taken out after it among them), and the row's multiplier is the one it was given
  if (!r.subCol.empty()) {
    std::vector<char> isSub(r.m0, 0);
    for (int i : r.subRow) isSub[i] = 1;
    std::vector<double> rest(r.m0, 0.0);  // per such row its other columns' sum (the column's own at 0)
    for (int j : r.subCol) x[j] = 0;
    for (int j = 0; j < d.n; ++j)
      if (x[j] != 0)
        for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
          if (isSub[d.aidx[k]]) rest[d.aidx[k]] += d.aval[k] * x[j];
    for (size_t s = r.subCol.size(); s-- > 0;) {
      int j = r.subCol[s], i = r.subRow[s];
      double a = 0;
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (d.aidx[k] == i) a += d.aval[k];
      double lo = std::fabs(d.rlo[i]) < kInf ? d.rlo[i] : -INFINITY, up = std::fabs(d.rup[i]) < kInf ? d.rup[i] : INFINITY;
      double at = r.subSide[s] < 0 ? lo : r.subSide[s] > 0 ? up : std::clamp(rest[i], lo, up);
      x[j] = (at - rest[i]) / a;
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (isSub[d.aidx[k]]) rest[d.aidx[k]] += d.aval[k] * x[j];
      y[i] = r.subY[s];
    }
  }
  // a row that stands for its multiples: its multiplier to the row that gives the side it holds (in
  // that row's terms: over its factor, whose sign turns a lower side into an upper one)
  for (int i : r.row) {
    if (r.joins[i] != i || y[i] == 0) continue;
    int k = y[i] > 0 ? r.sideLo[i] : r.sideUp[i];
    if (k < 0 || k == i) continue;
    y[k] = y[i] / r.rowFactor[k];
    y[i] = 0;
  }
  // A row taken for a bound holds the multiplier of that bound where it holds the column: the
  // columns the method kept first, then the others from the last taken out (a row was a bound on
  // its column once every other column in it was out; its multiplier moves those columns' reduced
  // costs, which are taken after)
  std::vector<double> g(d.n);
  d.qTimes(x.data(), g.data());
  for (int j = 0; j < d.n; ++j) g[j] += d.cost[j];
  auto settle = [&](int j) {
    if (r.loFrom[j] < 0 && r.upFrom[j] < 0) return;
    double z = g[j];  // c + Qx - A'y
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) z -= d.aval[k] * y[d.aidx[k]];
    int i = z > 0 ? r.loFrom[j] : z < 0 ? r.upFrom[j] : -1;
    if (i >= 0) y[i] += z / r.rowCoef[i];
  };
  for (int j : r.col) settle(j);
  for (auto it = r.order.rbegin(); it != r.order.rend(); ++it) settle(*it);
}

}  // namespace qlvo
