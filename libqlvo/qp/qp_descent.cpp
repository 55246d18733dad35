// A point of lower objective near an answer: the test of an answer whose first-order errors the
// check cannot tell from rounding. Far out along a flat direction of Q the rounding of the terms of
// Qx, summed over the columns far out, can outweigh the objective's tolerance, and a point short
// along that direction (its slope there 1e-7 of the costs) then passes the check. From the answer x,
// with its gradient g = c + Qx summed without rounding, an LP asks for a step u within the rows and
// bounds that g falls along: in the Hessian's null space (Qu = 0: the objective falls by -g'u
// exactly), then anywhere within each column's own reach (the objective's fall along u then taken at
// its best point, g'u and u'Qu known), then the QP of g and Q itself in those units (HiGHS's QP
// solver). A point counts only as its objective, summed exactly, and its rows and bounds, no more
// violated than at x and that violation priced at x's multipliers, show it: an exact optimum has none
// such.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

// Shrinks tried of a step whose point misses the rows or bounds (the LP meets its rows to its own
// tolerance, scaled by the columns' reach: far columns leave the rows' values rounded off by more
// than the sides' tolerance)
constexpr int kShrinks = 12;
constexpr double kShrink = 0.25;
// The LP's rows met to this (HiGHS's default 1e-7: in the columns' reach, far columns' rows' values
// were left off by more than the sides' tolerance)
constexpr double kLpFeasible = 1e-9;
constexpr double kWithin = 1e-3;
// Each column's step along the Hessian's null space within 1 times its reach, then kNullGrow times
// that while the step stops at the box (the objective falls linearly there: an optimum 1e5 times the
// point's size out along it was met in one step; but the LP's tolerance on Qu = 0 at that size hid the
// descent on another, one 6.5e4 reaches out, that a step within the reach showed, too short to tell),
// up to kNullBox; within the reach itself for the step of the QP of the point's own gradient and
// curvature (within 1e3 times it, HiGHS's QP solver looped on its basis's errors on a copy with
// columns 2^-24..2^24 apart, and stopped there by its time limit freed memory it does not own: the
// process aborted; within the reach it ends, with its answer or a solve error)
constexpr double kNullBox = 1e6, kNullGrow = 100;
constexpr double kOffShare = 0.5;
// The seconds are the thread's processor time (a loaded machine stretches the wall clock's: under
// load, LPs cut short left an answer 1e-4 above the optimum called optimal); each LP's own clock,
// HiGHS's wall clock (its QP solver's sole watch), kWallSlack times the processor time left
constexpr double kWallSlack = 10;

void resetOptions(void* h) {
  highsClearCallback(h);
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
  Highs_setStringOptionValue(h, "presolve", "choose");
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-7);
}

// the violation of a value against its sides, as qpCheck measures it
double violation(double v, double lo, double up) {
  double viol = 0;
  if (finite(lo)) viol = std::max(viol, (lo - v) / (1 + std::fabs(lo)));
  if (finite(up)) viol = std::max(viol, (v - up) / (1 + std::fabs(up)));
  return std::isfinite(v) ? viol : INFINITY;
}

// Whether each row and bound is violated at y by no more than at x (its rows' values ax), or within.
// qpLowerPoint's steps count at kWithin of feastol: within feastol alone (unpriced), points on rows
// nearly parallel to one another lay 35 % of the objective below the optimum (the rows' tolerance, not
// a lower point)
bool withinAsX(const QpData& d, const double* x, const double* ax, const double* y, double within) {
  std::vector<double> ay(d.m);
  d.aTimes(y, ay.data());
  for (int j = 0; j < d.n; ++j)
    if (!(violation(y[j], d.clo[j], d.cup[j]) <= std::max(within, violation(x[j], d.clo[j], d.cup[j])))) return false;
  for (int i = 0; i < d.m; ++i)
    if (!(violation(ay[i], d.rlo[i], d.rup[i]) <= std::max(within, violation(ax[i], d.rlo[i], d.rup[i])))) return false;
  return true;
}

// What the rows' and bounds' violations at y can buy of the objective, priced at x's multipliers yx, zx
// (null: none): the drop asked comes on top (on rows nearly parallel to one another, multipliers of 1e6
// and more, violations of 1e-12 of the sides bought 1e-4 of the objective)
double violationsPrice(const QpData& d, const double* yx, const double* zx, const double* y) {
  std::vector<double> ay(d.m);
  d.aTimes(y, ay.data());
  auto beyond = [](double v, double lo, double up) {
    return std::max({0.0, finite(lo) ? lo - v : 0.0, finite(up) ? v - up : 0.0});
  };
  double p = 0;
  for (int j = 0; j < d.n && zx; ++j) p += std::fabs(zx[j]) * beyond(y[j], d.clo[j], d.cup[j]);
  for (int i = 0; i < d.m && yx; ++i) p += std::fabs(yx[i]) * beyond(ay[i], d.rlo[i], d.rup[i]);
  return p;
}

// the rows' values summed without rounding
std::vector<double> exactRows(const QpData& d, const double* x) {
  std::vector<QpTwoSum> s(d.m);
  for (int j = 0; j < d.n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) s[d.aidx[k]].addProduct(d.aval[k], x[j]);
  std::vector<double> ax(d.m);
  for (int i = 0; i < d.m; ++i) ax[i] = s[i].value();
  return ax;
}

}  // namespace

bool qpLowerWithin(const QpData& d, const double* x, const double* yx, const double* zx, double feastol, double drop,
                   const double* y) {
  std::vector<double> ax = exactRows(d, x);
  return withinAsX(d, x, ax.data(), y, feastol) && d.objective(x) - d.objective(y) > drop + violationsPrice(d, yx, zx, y);
}

int qpLowerPoint(const QpData& d, const double* x, const double* yx, const double* zx, double feastol, double drop,
                 double seconds, const std::function<bool()>& stop, std::vector<double>& lower,
                 std::vector<double>* off) {
  int n = d.n, m = d.m;
  if (n == 0) return 0;
  // (no time left for the search, or for its later steps: not every step asked, as where an LP ends
  // short of its answer; the route's later rounds, their answer moved by the first, leave it uncalled
  // optimal then. Said to be none, a moved answer stood: on a loaded machine the first round's search
  // and finish took most of the budget, the curved step's QP ran out of the rest, and rescaled
  // near-copy rows' answer 1e-4 of the objective above the optimum was called optimal)
  if (!(seconds > 0) || stop()) return -2;
  static const bool trace = std::getenv("QLVO_DESCENT_TRACE") != nullptr;
  // Q's full columns, the gradient and the rows' values summed without rounding
  std::vector<std::vector<std::pair<int, double>>> qcol(n);
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      int i = d.qidx[k];
      if (d.qval[k] == 0) continue;
      qcol[j].emplace_back(i, d.qval[k]);
      if (i != j) qcol[i].emplace_back(j, d.qval[k]);
    }
  std::vector<double> g(n), ax(m);
  for (int j = 0; j < n; ++j) {
    QpTwoSum s;
    s.add(d.cost[j]);
    for (auto& e : qcol[j]) s.addProduct(e.second, x[e.first]);
    g[j] = s.value();
  }
  ax = exactRows(d, x);
  // each column's reach: its value, unit, bounds and what its rows' sides ask of it alone
  std::vector<double> reach(n);
  for (int j = 0; j < n; ++j) {
    double r = std::max(std::fabs(x[j]), static_cast<int>(d.colScale.size()) == n ? d.colScale[j] : d.colUnit);
    for (double b : {d.clo[j], d.cup[j]})
      if (finite(b)) r = std::max(r, std::fabs(b));
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      for (double b : {d.rlo[d.aidx[k]], d.rup[d.aidx[k]]})
        if (finite(b) && d.aval[k] != 0) r = std::max(r, std::fabs(b) / std::fabs(d.aval[k]));
    reach[j] = r > 0 && std::isfinite(r) ? r : 1.0;
  }
  double gmax = 0;
  for (int j = 0; j < n; ++j) gmax = std::max(gmax, std::fabs(g[j]) * reach[j]);
  if (!(gmax > 0) || !std::isfinite(gmax)) return 0;
  double f0 = d.objective(x);
  auto feasible = [&](const std::vector<double>& y) { return withinAsX(d, x, ax.data(), y.data(), kWithin * feastol); };
  auto price = [&](const std::vector<double>& y) { return violationsPrice(d, yx, zx, y.data()); };
  double cpu0 = qpThreadSeconds();
  double offDrop = 0;
  bool failed = false;  // an LP or the QP that ended without its answer
  // the null space within 1, kNullGrow, ... kNullBox (each while the last step stopped at the box;
  // the lowest point of these kept), each column's reach, the curved step within the reach
  bool grow = true;
  double nullBox = 1.0, lowest = INFINITY;
  for (int mode = 0; mode < 4; ++mode) {
    bool null = mode <= 1, curved = mode == 3;
    if (mode == 2 && !lower.empty()) return 1;  // (a lower point along the null space)
    if ((null || curved) && d.qstart[n] == 0) continue;  // (no Hessian: the LP of the reach is all)
    if (mode == 1) {  // (the null space's box grown while its step stops at it)
      if (!grow || nullBox >= kNullBox) continue;
      nullBox = std::min(kNullBox, nullBox * kNullGrow), mode = 0;
    }
    double box = null ? nullBox : 1.0;
    if (null) grow = false;
    double left = cpu0 >= 0 ? seconds - (qpThreadSeconds() - cpu0) : 0;
    // (out of time: a lower point in hand is taken, and a point off the sides that lies lower is still
    // handed back to be finished)
    if (!(left > 0) || stop()) return !lower.empty() ? 1 : offDrop > 0 ? -1 : -2;
    // the LP in u = step / reach (each column's reach 1): rows with a finite side, then Q's rows
    std::vector<double> cost(n), lo(n), up(n), rl, ru, val;
    std::vector<HighsInt> start(n + 1, 0), idx;
    std::vector<int> rowAt(m, -1), qAt(n, -1);
    std::vector<double> rowScale(m, 0.0), qScale(n, 0.0);
    for (int j = 0; j < n; ++j) {
      cost[j] = g[j] * reach[j] / gmax;
      lo[j] = std::max(-box, finite(d.clo[j]) ? (d.clo[j] - x[j]) / reach[j] : -box);
      up[j] = std::min(box, finite(d.cup[j]) ? (d.cup[j] - x[j]) / reach[j] : box);
      if (lo[j] > 0) lo[j] = 0;  // (a column off its side by rounding: no move further off)
      if (up[j] < 0) up[j] = 0;
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        rowScale[d.aidx[k]] = std::max(rowScale[d.aidx[k]], std::fabs(d.aval[k]) * reach[j]);
      if (null)
        for (auto& e : qcol[j]) qScale[e.first] = std::max(qScale[e.first], std::fabs(e.second) * reach[j]);
    }
    int nr = 0;
    for (int i = 0; i < m; ++i) {
      if (!(rowScale[i] > 0) || (!finite(d.rlo[i]) && !finite(d.rup[i]))) continue;
      rowAt[i] = nr++;
      double l = finite(d.rlo[i]) ? std::min(0.0, (d.rlo[i] - ax[i]) / rowScale[i]) : -INFINITY;
      double u = finite(d.rup[i]) ? std::max(0.0, (d.rup[i] - ax[i]) / rowScale[i]) : INFINITY;
      rl.push_back(l), ru.push_back(u);
    }
    for (int i = 0; i < n && null; ++i) {
      if (!(qScale[i] > 0)) continue;
      qAt[i] = nr++;
      rl.push_back(0.0), ru.push_back(0.0);
    }
    for (int j = 0; j < n; ++j) {
      std::vector<std::pair<int, double>> col;
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (rowAt[d.aidx[k]] >= 0 && d.aval[k] != 0)
          col.emplace_back(rowAt[d.aidx[k]], d.aval[k] * reach[j] / rowScale[d.aidx[k]]);
      if (null)
        for (auto& e : qcol[j]) col.emplace_back(qAt[e.first], e.second * reach[j] / qScale[e.first]);
      std::sort(col.begin(), col.end());
      for (size_t t = 0; t < col.size(); ++t) {
        if (t + 1 < col.size() && col[t + 1].first == col[t].first) {  // (a row twice: summed)
          col[t + 1].second += col[t].second;
          continue;
        }
        idx.push_back(col[t].first), val.push_back(col[t].second);
      }
      start[j + 1] = static_cast<HighsInt>(idx.size());
    }
    SpareHighs spare(resetOptions);
    void* h = spare.get();
    Highs_setBoolOptionValue(h, "output_flag", 0);
    Highs_setStringOptionValue(h, "presolve", "off");
    // (HiGHS's QP solver within kOffShare of the time left where a point off the sides lies lower: the
    // rest for finishing that point. On rows nearly parallel to one another, columns 2^-16..2^16 apart,
    // the null space's step dropped the objective to the optimum off the sides, then the QP ran out the
    // time and the answer, 2.9e-4 of the objective above the optimum, stood)
    const double share = curved && offDrop > 0 ? kOffShare * left : left, until = seconds - left + share;
    Highs_setDoubleOptionValue(h, "time_limit", kWallSlack * share);
    Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", kLpFeasible);
    if (Highs_passLp(h, n, nr, static_cast<HighsInt>(idx.size()), kHighsMatrixFormatColwise, kHighsObjSenseMinimize,
                     0.0, cost.data(), lo.data(), up.data(), rl.empty() ? nullptr : rl.data(),
                     ru.empty() ? nullptr : ru.data(), start.data(), idx.empty() ? nullptr : idx.data(),
                     val.empty() ? nullptr : val.data()) == kHighsStatusError)
      continue;
    if (curved) {  // Q in the columns' reach, over the gradient's scale (its lower triangle)
      std::vector<HighsInt> qs(n + 1, 0), qi;
      std::vector<double> qv;
      for (int j = 0; j < n; ++j) {
        for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
          if (d.qval[k] != 0 && d.qidx[k] >= j)
            qi.push_back(d.qidx[k]), qv.push_back(d.qval[k] * reach[j] * reach[d.qidx[k]] / gmax);
        qs[j + 1] = static_cast<HighsInt>(qi.size());
      }
      if (Highs_passHessian(h, n, static_cast<HighsInt>(qi.size()), kHighsHessianFormatTriangular, qs.data(),
                            qi.empty() ? nullptr : qi.data(), qv.empty() ? nullptr : qv.data()) == kHighsStatusError)
        continue;
    }
    std::function<bool()> lpStop = [&] { return stop() || qpThreadSeconds() - cpu0 >= until; };
    QpLpStop ls{&lpStop};
    qpWatchLp(h, ls);
    highsRun(h);
    if (ls.stopped) return !lower.empty() ? 1 : offDrop > 0 ? -1 : -2;
    if (trace)
      std::fprintf(stderr, "qpLowerPoint mode %d box %g status %d\n", mode, box, static_cast<int>(Highs_getModelStatus(h)));
    if (Highs_getModelStatus(h) != kHighsModelStatusOptimal) {
      failed = true;
      continue;
    }
    std::vector<double> u(n);
    if (Highs_getSolution(h, u.data(), nullptr, nullptr, nullptr) == kHighsStatusError) continue;
    // the step, its slope and curvature (summed without rounding), and its best share
    std::vector<double> step(n);
    for (int j = 0; j < n; ++j) step[j] = u[j] * reach[j];
    QpTwoSum slope, curv;
    for (int j = 0; j < n; ++j) {
      slope.addProduct(g[j], step[j]);
      for (auto& e : qcol[j]) curv.addProduct(e.second * step[e.first], step[j]);
    }
    double gu = slope.value(), uqu = curv.value();
    if (!(gu < 0)) continue;
    if (null)
      for (int j = 0; j < n && !grow; ++j) grow = std::fabs(u[j]) >= box * (1 - 1e-9);
    double t = uqu > 0 && -gu < uqu ? -gu / uqu : 1.0;
    std::vector<double> y(n);
    for (int s = 0; s <= kShrinks; ++s, t *= kShrink) {
      // (on the bounds where the step's rounding takes it past them)
      for (int j = 0; j < n; ++j) y[j] = std::min(std::max(x[j] + t * step[j], d.clo[j]), d.cup[j]);
      double f = d.objective(y.data());
      if (trace)
        std::fprintf(stderr, "qpLowerPoint %s t %.3g slope %.3g curv %.3g f %.17g from %.17g drop %.3g (asked %.3g) %s\n",
                     null ? "null" : curved ? "curved" : "reach", t, gu, uqu, f, f0, f0 - f, drop, feasible(y) ? "within" : "off");
      if (!(f0 - f > drop)) break;  // (less yet at a shorter step)
      if (feasible(y) && f0 - f > drop + price(y)) {
        if (!null) {
          lower = std::move(y);
          return 1;
        }
        if (f < lowest) lower = y, lowest = f;
        break;
      }
      if (off && f0 - f > offDrop) *off = y, offDrop = f0 - f;
    }
  }
  return offDrop > 0 ? -1 : failed ? -2 : 0;
}

}  // namespace qlvo
