// An optimal answer's multipliers of the signs of the sides they hold. Where rows are copies of
// one another (scaled, negated) or positive combinations of others, the multipliers that make the
// answer stationary are many, and a method's answer may take some of them the wrong way (a "<=" row
// held at its side, a multiplier of +1.9e-3 beside a gradient of 7.6: within the check's tolerance,
// yet a set of the right signs exists). Such an answer's multipliers are found again by an LP over
// the sides the answer holds: every row held at one side takes a multiplier of that side's sign, a
// row held at none none, and the gradient's part that the rows leave falls to the bounds the answer
// holds, with their signs; the LP's multipliers are taken when the check passes them.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

// The sides a value holds (within feastol times 1 + the side's magnitude): kQpAtLo, kQpAtUp, both
// (kQpFixed) or none (kQpOff).
char heldSides(double v, double lo, double up, double feastol) {
  bool l = finite(lo) && std::fabs(v - lo) <= feastol * (1 + std::fabs(lo));
  bool u = finite(up) && std::fabs(v - up) <= feastol * (1 + std::fabs(up));
  return l && u ? kQpFixed : l ? kQpAtLo : u ? kQpAtUp : kQpOff;
}

// How far a multiplier w lies on the wrong side of 0 for the sides h holds (0: none)
double wrongBy(double w, char h) {
  return h == kQpAtLo ? std::max(0.0, -w) : h == kQpAtUp ? std::max(0.0, w) : h == kQpOff ? std::fabs(w) : 0.0;
}

// A multiplier of a wrong sign counts beyond this share of the gradient's largest entry (1 at least),
// over the row's largest coefficient (rounding leaves wrong signs of 1e-16 of the terms), and of the
// terms it is measured among where those are larger: a column's reduced cost among its terms a_ij y_i,
// a row's multiplier among those of the columns it enters (third differences of 10,000 points, their
// multipliers 3e7 where the gradient is 1: reduced costs of 1e-8 on columns without bounds and a row's
// multiplier of -1.6e-6 beside ones of 2e4, each rounding, set off the LP, which ran its 5 s out)
constexpr double kWrongShare = 1e-10;
// The LP's time: at most this long (it runs only where a wrong sign shows), and at most kSignLpShare
// of the time the solve has taken so far, kSignLpLeast at least: the answer stands whatever the LP
// gives, and on fits of 5,000 to 10,000 points whose 3rd differences are held >= 0 (multipliers of
// 1e6 along chains of held rows, a few of them -1e-3 at a chain's end, within the check) the LP
// took 2 to 6 s after answers of 0.2 to 1 s
constexpr double kSignLpSeconds = 5.0, kSignLpShare = 0.5, kSignLpLeast = 0.05;

void resetSignLp(void* h) {
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-7);
  Highs_setStringOptionValue(h, "presolve", "choose");
}

// The sides a point holds (rows rs, columns cs; heldSides), its gradient g = c + Qx, the rows
// row-wise, and whether multipliers hold those sides the wrong way beyond rounding.
struct Sides {
  const QpData& d;
  std::vector<char> rs, cs;
  std::vector<std::vector<std::pair<int, double>>> row;
  std::vector<double> rowBig;
  double big = 1;  // the gradient's largest entry (1 at least)
  Sides(const QpData& data, const std::vector<double>& x, double feastol, std::vector<double>& g)
      : d(data), rs(data.m), cs(data.n), row(data.m), rowBig(data.m, 0.0) {
    std::vector<double> ax(d.m);
    d.aTimes(x.data(), ax.data());
    g.assign(d.n, 0.0);
    d.qTimes(x.data(), g.data());
    for (int j = 0; j < d.n; ++j) g[j] += d.cost[j], big = std::max(big, std::fabs(g[j]));
    for (int i = 0; i < d.m; ++i) rs[i] = heldSides(ax[i], d.rlo[i], d.rup[i], feastol);
    for (int j = 0; j < d.n; ++j) cs[j] = heldSides(x[j], d.clo[j], d.cup[j], feastol);
    for (int j = 0; j < d.n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
        if (d.aval[k] == 0) continue;
        row[d.aidx[k]].emplace_back(j, d.aval[k]);
        rowBig[d.aidx[k]] = std::max(rowBig[d.aidx[k]], std::fabs(d.aval[k]));
      }
  }
  bool wrong(const double* y, const double* z) const {
    // each column's terms a_ij y_i, and the largest of them among each row's columns
    std::vector<double> terms(d.n, 0.0), among(d.m, 0.0);
    for (int i = 0; i < d.m; ++i)
      for (auto& e : row[i]) terms[e.first] += std::fabs(e.second * y[i]);
    for (int i = 0; i < d.m; ++i)
      for (auto& e : row[i]) among[i] = std::max(among[i], terms[e.first]);
    for (int i = 0; i < d.m; ++i)
      if (wrongBy(y[i], rs[i]) * rowBig[i] > kWrongShare * std::max(big, among[i])) return true;
    for (int j = 0; j < d.n; ++j)
      if (wrongBy(z[j], cs[j]) > kWrongShare * std::max(big, terms[j])) return true;
    return false;
  }
};

}  // namespace

void settleSigns(const QpData& d, RunOut& o, double feastol, double opttol, const std::function<bool()>& stop,
                 double taken) {
  int n = d.n, m = d.m;
  if (o.status != kHighsModelStatusOptimal || o.colv.size() < static_cast<size_t>(n) ||
      o.rowd.size() < static_cast<size_t>(m) || o.cold.size() < static_cast<size_t>(n) || stop())
    return;
  std::vector<double> x(o.colv.begin(), o.colv.begin() + n), g;
  Sides at(d, x, feastol, g);
  if (!at.wrong(o.rowd.data(), o.cold.data())) return;
  bool strict = qpCheck(d, x.data(), o.rowd.data(), o.cold.data(), feastol, opttol, true).ok;
  auto passes = [&](const std::vector<double>& y, const std::vector<double>& z) {
    return qpCheck(d, x.data(), y.data(), z.data(), feastol, opttol).ok &&
           (!strict || qpCheck(d, x.data(), y.data(), z.data(), feastol, opttol, true).ok);
  };
  auto take = [&](const std::vector<double>& y, const std::vector<double>& z) {
    std::copy(x.begin(), x.end(), o.colv.begin());
    std::copy(y.begin(), y.end(), o.rowd.begin());
    std::copy(z.begin(), z.end(), o.cold.begin());
    o.obj = d.objective(o.colv.data());
  };
  // the bounds' multipliers: the gradient's part the rows leave, 0 on a column that holds none or
  // where that part takes its side's wrong sign
  auto boundsPart = [&](const std::vector<double>& y, std::vector<double>& z) {
    qpReducedCosts(d, x.data(), y.data(), z);
    for (int j = 0; j < n; ++j)
      if (at.cs[j] == kQpOff || (at.cs[j] == kQpAtLo && z[j] < 0) || (at.cs[j] == kQpAtUp && z[j] > 0)) z[j] = 0;
  };
  // First the answer's own row multipliers held to their sides' signs, 0 on a row that holds no side
  // (within feastol): an interior point's answer taken as it is carries multipliers of its central
  // path's size on rows just off their sides (fits of 10,002 points whose 2nd differences are held
  // >= 0: 1e-10 beside gradients of 1, each a wrong sign, where the LP below took 0.12-0.3 s of
  // solves of 0.3-0.6 s to give the same answer); taken where the check passes them and no sign is
  // wrong, else the LP
  {
    std::vector<double> y(o.rowd.begin(), o.rowd.begin() + m), z;
    for (int i = 0; i < m; ++i)
      y[i] = at.rs[i] == kQpAtLo ? std::max(0.0, y[i]) : at.rs[i] == kQpAtUp ? std::min(0.0, y[i])
             : at.rs[i] == kQpOff ? 0.0 : y[i];
    boundsPart(y, z);
    if (passes(y, z) && !at.wrong(y.data(), z.data())) return take(y, z);
  }

  // The LP: a column per row held (its multiplier, of the sides' sign), a row per column: A'y within
  // the gradient's entry, equal to it where the column holds no bound, on the side its bound's
  // multiplier z = g - A'y takes (at its lower bound z >= 0: A'y <= g), free where it holds both;
  // each row's miss, both ways, at a cost of its column's scale (the answer's own residuals, 1e-7 of
  // the gradient, can leave no exact solution of the right signs where copies allow one of the wrong)
  std::vector<int> cols;
  std::vector<HighsInt> start{0}, idx;
  std::vector<double> val, cost, lo, up, rl(n), ru(n);
  for (int i = 0; i < m; ++i) {
    if (at.rs[i] == kQpOff || at.row[i].empty()) continue;
    cols.push_back(i);
    for (auto& e : at.row[i]) idx.push_back(e.first), val.push_back(e.second);
    start.push_back(static_cast<HighsInt>(idx.size()));
    cost.push_back(0.0);
    lo.push_back(at.rs[i] == kQpAtLo ? 0.0 : -INFINITY);
    up.push_back(at.rs[i] == kQpAtUp ? 0.0 : INFINITY);
  }
  int nc = static_cast<int>(cols.size());
  if (nc == 0) return;
  for (int j = 0; j < n; ++j) {
    rl[j] = at.cs[j] == kQpAtLo || at.cs[j] == kQpFixed ? -INFINITY : g[j];
    ru[j] = at.cs[j] == kQpAtUp || at.cs[j] == kQpFixed ? INFINITY : g[j];
    if (std::isinf(rl[j]) && std::isinf(ru[j])) continue;
    for (double sign : {1.0, -1.0}) {
      idx.push_back(j), val.push_back(sign);
      start.push_back(static_cast<HighsInt>(idx.size()));
      cost.push_back(1 / (1 + std::fabs(g[j])));
      lo.push_back(0.0), up.push_back(INFINITY);
    }
  }
  int all = static_cast<int>(cost.size());
  SpareHighs spare(resetSignLp);
  void* h = spare.get();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setDoubleOptionValue(h, "time_limit", std::min(kSignLpSeconds, std::max(kSignLpLeast, kSignLpShare * taken)));
  // without presolve: at a tolerance below its default of 1e-7 HiGHS's presolve called the LP of
  // the degenerate copies' answer infeasible where its simplex meets the rows to 3e-14
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-9);
  std::vector<double> solution(all);
  if (Highs_passLp(h, all, n, static_cast<HighsInt>(idx.size()), kHighsMatrixFormatColwise, kHighsObjSenseMinimize,
                   0.0, cost.data(), lo.data(), up.data(), rl.data(), ru.data(), start.data(), idx.data(),
                   val.data()) == kHighsStatusError ||
      highsRun(h) == kHighsStatusError || Highs_getModelStatus(h) != kHighsModelStatusOptimal ||
      Highs_getSolution(h, solution.data(), nullptr, nullptr, nullptr) == kHighsStatusError || stop())
    return;
  // its multipliers exactly of their signs; the bounds' the gradient's part the rows leave, 0 on a
  // column that holds none
  std::vector<double> y(m, 0.0), z;
  for (int c = 0; c < nc; ++c) {
    int i = cols[c];
    y[i] = at.rs[i] == kQpAtLo ? std::max(0.0, solution[c]) : at.rs[i] == kQpAtUp ? std::min(0.0, solution[c]) : solution[c];
  }
  boundsPart(y, z);
  // Where they leave the point's residuals beyond the check (the point 1e-7 off the optimum that a
  // multiplier of the wrong sign made stationary), the point finished again on the active set they
  // show, its sides and signs mended to rounding, taken when its own multipliers hold their sides
  if (!passes(y, z)) {
    if (!qpFinish(d, x, y, z, feastol, opttol, stop, strict, true, true) || !passes(y, z)) return;
    std::vector<double> gx;
    if (Sides(d, x, feastol, gx).wrong(y.data(), z.data())) return;
  }
  take(y, z);
}

}  // namespace qlvo
