// An optimal answer's last mending before it is reported: columns outside every row moved alone to
// their best values, and columns and rows put on the sides the answer holds (each move judged by the
// check, the answer left as it was when a move fails it).
#include "qp/qp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// An answer's columns put on the sides it holds: each one beyond a side (within the check's
// feasibility tolerance, which allows feastol times 1 + the side's magnitude) onto it, and each one
// within that tolerance of a side its reduced cost holds it at onto it exactly (an answer 2.4e-6
// above an upper bound of 2.04 passed the check). Moved alone, the rows' values move with them (that
// answer's then broke a row by 1.1e-6): an optimal answer is finished again from there (exact on the
// active set it shows) and taken when that passes the check, else the moved point when it meets the
// rows no worse than the answer did. The objective recomputed.
constexpr double kSettleTol = 1e-6;  // the least tolerance a moved point is judged at (the finish's)
constexpr double kRowRound = 1e-12;  // a row's violation (over max(1, |side|)) taken for rounding
bool putOnSides(const QpData& d, const std::vector<double>& z, std::vector<double>& x, double feastol) {
  auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < kInf; };
  bool moved = false;
  for (int j = 0; j < d.n; ++j) {
    double lo = d.clo[j], up = d.cup[j], v = x[j], w = z.empty() ? 0.0 : z[j];
    double t = v;
    if (finite(lo) && (v < lo || (w > 0 && v - lo <= feastol * (1 + std::fabs(lo))))) t = lo;
    if (finite(up) && (v > up || (w < 0 && up - v <= feastol * (1 + std::fabs(up))))) t = up;
    moved |= t != v;
    x[j] = t;
  }
  return moved;
}
double rowViolation(const QpData& d, const std::vector<double>& x) {
  auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < kInf; };
  std::vector<double> ax(d.m);
  d.aTimes(x.data(), ax.data());
  double worst = 0;
  for (int i = 0; i < d.m; ++i) {
    if (finite(d.rlo[i])) worst = std::max(worst, (d.rlo[i] - ax[i]) / std::max(1.0, std::fabs(d.rlo[i])));
    if (finite(d.rup[i])) worst = std::max(worst, (ax[i] - d.rup[i]) / std::max(1.0, std::fabs(d.rup[i])));
  }
  return worst;
}

}  // namespace

void settleOnSides(const QpData& d, RunOut& o, double feastol, double opttol, const std::function<bool()>& stop) {
  int n = d.n, m = d.m;
  if (o.colv.size() < static_cast<size_t>(n)) return;
  bool duals = o.cold.size() >= static_cast<size_t>(n) && o.rowd.size() >= static_cast<size_t>(m);
  std::vector<double> x0(o.colv.begin(), o.colv.begin() + n), x = x0,
      z = duals ? std::vector<double>(o.cold.begin(), o.cold.begin() + n) : std::vector<double>();
  bool moved = putOnSides(d, z, x, feastol);
  // rows broken beyond feastol max(1, |side|), which the check's feastol (1 + |side|) lets pass (a
  // row of side 0.079 broken by 1.08e-6, the answer reported optimal)
  double rowsBefore = rowViolation(d, x0);
  bool rowsOff = rowsBefore > feastol;
  if (!moved && !rowsOff) return;
  bool optimal = o.status == kHighsModelStatusOptimal && duals;
  double tol = std::max(opttol, kSettleTol);
  // the moved point, when it meets the rows as well (within rounding) and passes the strict check (by
  // the default one, in the units that bounds of 1e9 standing for none set, columns moved by up to the
  // tolerance there, 1e3, with the free ones left where they were, passed 14 above the optimum)
  double rowsMoved = moved ? rowViolation(d, x) : rowsBefore;
  if (moved && rowsMoved <= std::max(rowsBefore, kRowRound) && (!rowsOff || rowsMoved <= feastol) &&
      (!optimal || qpCheck(d, x.data(), o.rowd.data(), o.cold.data(), feastol, tol, true).ok)) {
    std::copy(x.begin(), x.end(), o.colv.begin());
    o.obj = d.objective(o.colv.data());
    return;
  }
  // an optimal answer whose rows stay broken that far is no answer: its point is kept without the claim
  auto unclaimed = [&] {
    if (optimal && rowsOff) o.status = kHighsModelStatusUnknown;
  };
  if (!optimal) return;
  // An answer within its bounds and rows that passes the strict check as it is stands as it is where
  // the move broke its rows: an interior point method's answer taken as it is (its finish failed)
  // holds columns near their sides by multipliers of the order of its gap, and the finish from the
  // moved point failed as the method's had, at a cost (chains of GOULDQP2's shape, 4,000-12,000
  // columns: 60 tight rounds, 0.1-0.6 s, half of the solve)
  bool within = !rowsOff;
  for (int j = 0; j < n && within; ++j) within = !(x0[j] < d.clo[j]) && !(x0[j] > d.cup[j]);
  if (within && qpCheck(d, x0.data(), o.rowd.data(), o.cold.data(), feastol, tol, true).ok) return;
  // finished from there at half the tolerance: feastol (1 + |side|) / 2 is within feastol max(1, |side|);
  // sides and multipliers' signs mended to rounding (tight), as the units may hide a wrong sign
  std::vector<double> fx = x, fy(o.rowd.begin(), o.rowd.begin() + m), fz = z;
  if (!qpFinish(d, fx, fy, fz, 0.5 * feastol, opttol, stop, false, false, true) ||
      (rowsOff && rowViolation(d, fx) > feastol))
    return unclaimed();
  // rounding left by the solve, put on the sides when the rows stay met as well (a column moved by up
  // to the tolerance of a side far from 0, 1e-4, broke a row by 1.5e-5: GOULDQP2 with its columns
  // scaled by 10^U(-2,2), reported optimal there)
  std::vector<double> px = fx;
  putOnSides(d, fz, px, feastol);
  if (rowViolation(d, px) <= std::max(rowViolation(d, fx), kRowRound)) fx.swap(px);
  std::copy(fx.begin(), fx.end(), o.colv.begin());
  std::copy(fy.begin(), fy.end(), o.rowd.begin());
  std::copy(fz.begin(), fz.end(), o.cold.begin());
  o.obj = d.objective(o.colv.data());
}

// An optimal answer's columns outside every row, each moved alone to its best value within its bounds
// when that lowers the objective by more than kGainTol of the point's terms (|c_j x_j| and
// |x_j (Qx)_j| summed): the check measures in the objective's unit (its largest cost or curvature),
// where a cost of 1e-15 of the largest curvature vanishes (min 1e15 x0^2 / 2 + x0 + x1 over a box
// passed at x1 = -0.1, not at its bound -1). Each move is an exact descent; the moved point is taken
// when it passes the check, as it is or finished on its active set, else the answer is left as it was.
constexpr double kGainTol = 1e-6;
void descendAlone(const QpData& d, RunOut& o, double feastol, double opttol, const std::function<bool()>& stop) {
  int n = d.n, m = d.m;
  if (o.status != kHighsModelStatusOptimal || o.colv.size() < static_cast<size_t>(n) ||
      o.rowd.size() < static_cast<size_t>(m) || o.cold.size() < static_cast<size_t>(n))
    return;
  auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < kInf; };
  std::vector<double> x(o.colv.begin(), o.colv.begin() + n), qx(n);
  d.qTimes(x.data(), qx.data());
  double terms = 0;
  for (int j = 0; j < n; ++j) terms += std::fabs(x[j]) * (std::fabs(d.cost[j]) + std::fabs(qx[j]));
  if (!std::isfinite(terms)) return;
  std::vector<double> z0(o.cold.begin(), o.cold.begin() + n);
  bool moved = false;
  for (int j = 0; j < n; ++j) {
    double lo = d.clo[j], up = d.cup[j];
    if (d.astart[j] != d.astart[j + 1] || (finite(lo) && lo == up)) continue;
    double qjj = 0;
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qidx[k] == j) qjj += d.qval[k];
    double g = d.cost[j] + qx[j];
    double tlo = finite(lo) ? lo - x[j] : -INFINITY, tup = finite(up) ? up - x[j] : INFINITY;
    double t = qjj > 0 ? -g / qjj : g > 0 ? tlo : g < 0 ? tup : 0.0;
    t = std::min(tup, std::max(tlo, t));
    if (!std::isfinite(t) || t == 0) continue;  // no side along a slope: not this test's to judge
    double gain = -(g * t + 0.5 * qjj * t * t);
    if (!(gain > kGainTol * terms)) continue;
    double to = t == tlo ? lo : t == tup ? up : x[j] + t;
    x[j] = to, moved = true, z0[j] = 0.0;  // each against the answer's Qx (the check judges them together)
  }
  if (!moved) return;
  std::vector<double> y(o.rowd.begin(), o.rowd.begin() + m), z(n, 0.0);
  qpReducedCosts(d, x.data(), y.data(), z);
  // on a side the gradient's, else the method's (none for a column moved inside its bounds)
  for (int j = 0; j < n; ++j) {
    bool side = (finite(d.clo[j]) && x[j] == d.clo[j]) || (finite(d.cup[j]) && x[j] == d.cup[j]);
    if (!side) z[j] = z0[j];
  }
  double tol = std::max(opttol, kSettleTol);
  if (!qpCheck(d, x.data(), y.data(), z.data(), feastol, tol).ok && !qpFinish(d, x, y, z, feastol, opttol, stop)) return;
  std::copy(x.begin(), x.end(), o.colv.begin());
  std::copy(y.begin(), y.end(), o.rowd.begin());
  std::copy(z.begin(), z.end(), o.cold.begin());
  o.obj = d.objective(o.colv.data());
}

}  // namespace qlvo
