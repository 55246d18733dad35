// The check of a convex QP's answer (its first-order conditions with the multipliers the method
// gave), and the model's products and objective that it and the others measure with.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }
double mag(double v) { return 1 + (finite(v) ? std::fabs(v) : 0.0); }

// The strict test: the share of the terms of (Qx)_j and (A'y)_j that cancel each other at which
// they count in the scale of column j's residual (at a finish's tolerance 1e-6 a residual of 1e-12
// of them, above the refinement's target and their rounding; a larger share lets a multiplier of
// the wrong sign pass on a bound of 1e10)
constexpr double kCancel = 1e-6;
// The least gradient a residual is measured against, in the QP's units (where its largest cost or
// curvature is 1): a point whose gradient vanishes is judged by its residuals' size alone
constexpr double kGradFloor = 1e-6;
// A column on its side: within rounding of it (a column merely near its side, within the
// feasibility tolerance, may be one the method left off it, its reduced cost then not free)
constexpr double kOnSide = 1e-14;

// How far the objective at x lies above the optimum at most, by the dual bound of row multipliers y:
// where Q is diagonal with every column not fixed curved (Q_jj > 0), for multipliers (y, z) of the
// sides' signs the Lagrangian's least value over all x lies below the optimum and 0.5 sum_j r_j^2 /
// Q_jj below its value at x (r its gradient there, the stationarity residual c + Qx - A'y - z), so
//   f(x) - f* <= sum_i y_i (A_i x - side_i) + sum_j [z_j (x_j - side_j) + 0.5 r_j^2 / Q_jj]
// (each multiplier against the side its sign holds; an identity, f(x) less the dual's value, so a
// bound for a point off its sides too, its terms with their signs). A row multiplier of a sign whose
// side the row has not is taken as 0 (such multipliers of rounding's size are left on rows far from
// their sides), and each column's z_j is the best of 0, the one given and the one that minimises its
// term, of a sign whose side it has (a fixed column's, its residual, any). Each residual, row value
// and the bound itself summed in two doubles, every product split without rounding, so that
// multipliers of 1e8 whose terms cancel to a residual of 1e-7 leave it exact where in one double
// their rounding is the residual's size, and the rows held at rounding distances of either sign
// leave what those distances sum to. INFINITY where the Hessian is not diagonal or a column not fixed
// has no curvature. *err: the rounding left (of the two-double sums, of the bound's terms).
double dualBound(const QpData& d, const double* x, const double* y, const double* z, double* err) {
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  constexpr double kLowParts = 8 * kEps * kEps;  // (the low parts' own rounding, per unit of the terms)
  int n = d.n, m = d.m;
  std::vector<double> curv(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      if (d.qidx[k] != j && d.qval[k] != 0) return INFINITY;
      if (d.qidx[k] == j) curv[j] += d.qval[k];
    }
  for (int j = 0; j < n; ++j)
    if (!(finite(d.clo[j]) && d.clo[j] == d.cup[j]) && !(curv[j] > 0)) return INFINITY;
  // the distance of v (two doubles) from a side, exact to its last place
  auto from = [](const QpTwoSum& v, double side) {
    QpTwoSum t;
    t.add(v.hi), t.add(v.lo), t.add(-side);
    return t.value();
  };
  std::vector<QpTwoSum> row(m);
  std::vector<double> rowGross(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      row[d.aidx[k]].addProduct(d.aval[k], x[j]);
      rowGross[d.aidx[k]] += std::fabs(d.aval[k] * x[j]);
    }
  QpTwoSum bound;
  double size = 0, lost = 0;  // the bound's terms at their magnitudes; the rounding left in them
  std::vector<double> w(m, 0.0);  // the row multipliers taken
  for (int i = 0; i < m; ++i) {
    double side = y[i] > 0 ? d.rlo[i] : d.rup[i];
    if (y[i] == 0 || !finite(side)) continue;
    w[i] = y[i];
    double dist = from(row[i], side);
    bound.addProduct(w[i], dist);
    size += std::fabs(w[i] * dist), lost += kLowParts * rowGross[i] * std::fabs(w[i]);
  }
  for (int j = 0; j < n; ++j) {
    QpTwoSum r0;  // c + Qx - A'w
    r0.add(d.cost[j]);
    r0.addProduct(curv[j], x[j]);
    double gross = std::fabs(d.cost[j]) + std::fabs(curv[j] * x[j]);
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      r0.addProduct(-d.aval[k], w[d.aidx[k]]);
      gross += std::fabs(d.aval[k] * w[d.aidx[k]]);
    }
    QpTwoSum xj;
    xj.add(x[j]);
    if (finite(d.clo[j]) && d.clo[j] == d.cup[j]) {  // fixed: z_j = r0, its term r0 (x_j - side)
      double dist = from(xj, d.clo[j]), rv = r0.value();
      bound.addProduct(rv, dist);
      size += std::fabs(rv * dist), lost += kLowParts * gross * std::fabs(dist);
      continue;
    }
    // the term of a multiplier v on the side at distance dist (0: none), and the least of the candidates
    double best = INFINITY, bestDist = 0, bestV = 0, bestR = 0;
    auto term = [&](double v, double side) {
      if (v != 0 && !finite(side)) return;
      double dist = v == 0 ? 0.0 : from(xj, side);
      QpTwoSum r = r0;
      r.add(-v);
      double rv = r.value(), t = v * dist + 0.5 * rv * rv / curv[j];
      if (t < best) best = t, bestDist = dist, bestV = v, bestR = rv;
    };
    term(0, 0);
    term(z[j] > 0 ? z[j] : 0, d.clo[j]);
    term(z[j] < 0 ? z[j] : 0, d.cup[j]);
    for (double side : {d.clo[j], d.cup[j]}) {
      if (!finite(side)) continue;
      double v = r0.value() - curv[j] * from(xj, side);  // (where the term's slope in v is 0)
      if (side == d.clo[j] ? v > 0 : v < 0) term(v, side);
    }
    bound.addProduct(bestV, bestDist);
    bound.add(0.5 * bestR * bestR / curv[j]);
    size += std::fabs(bestV * bestDist) + 0.5 * bestR * bestR / curv[j];
    lost += kLowParts * (gross + std::fabs(bestV)) * (std::fabs(bestR) + kLowParts * gross) / curv[j];
  }
  *err = 8 * kEps * size + lost;
  return bound.value();
}

}  // namespace

void QpData::qTimes(const double* x, double* out) const {
  std::fill(out, out + n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = qstart[j]; k < qstart[j + 1]; ++k) {
      int i = qidx[k];
      out[i] += qval[k] * x[j];
      if (i != j) out[j] += qval[k] * x[i];
    }
}

void QpData::aTimes(const double* x, double* out) const {
  std::fill(out, out + m, 0.0);
  for (int j = 0; j < n; ++j)
    if (x[j] != 0)
      for (int k = astart[j]; k < astart[j + 1]; ++k) out[aidx[k]] += aval[k] * x[j];
}

// Summed in two doubles: far out along a flat direction of Q (x = t 1 + w, t of 1e10 on a graph
// Laplacian) x'Qx is w'Qw of order 1 while its terms are of t^2 times Q's entries: in one double the
// objective at 5e9 was off by 1e4.
double QpData::objective(const double* x) const {
  QpTwoSum f;
  f.add(offset);
  for (int j = 0; j < n; ++j) f.addProduct(cost[j], x[j]);
  for (int j = 0; j < n; ++j)
    for (int k = qstart[j]; k < qstart[j + 1]; ++k) {
      int i = qidx[k];
      // q x_i x_j: the product q x_i split exactly in two, each times x_j without rounding
      double h = (i == j ? 0.5 : 1.0) * qval[k];
      double p = h * x[i], e = std::fma(h, x[i], -p);
      f.addProduct(p, x[j]);
      f.addProduct(e, x[j]);
    }
  return f.value();
}

QpData qpData(const HModel& m) {
  QpData d;
  d.n = m.ncol, d.m = m.nrow;
  d.cost = m.costs(), d.clo = m.lows(), d.cup = m.ups();
  d.rlo = m.rlo.data(), d.rup = m.rup.data();
  static const int kNoEntries[1] = {0};
  d.astart = m.loaded ? m.starts() : nullptr;
  d.aidx = m.loaded ? m.indices() : nullptr;
  d.aval = m.loaded ? m.values() : nullptr;
  if (!d.astart) {  // no rows: an empty column-wise matrix
    static thread_local std::vector<int> zeros;
    zeros.assign(d.n + 1, 0);
    d.astart = zeros.data(), d.aidx = kNoEntries;
  }
  d.qstart.assign(m.qstart.begin(), m.qstart.end());
  d.qstart.resize(d.n, static_cast<int>(m.qidx.size()));
  d.qstart.push_back(static_cast<int>(m.qidx.size()));
  d.qidx = m.qidx.data(), d.qval = m.qval.data();
  d.offset = m.offset;
  qpScaling(d);
  return d;
}

void qpReducedCosts(const QpData& d, const double* x, const double* y, std::vector<double>& z) {
  z.assign(d.n, 0.0);
  d.qTimes(x, z.data());
  for (int j = 0; j < d.n; ++j) {
    double v = z[j] + d.cost[j];
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) v -= d.aval[k] * y[d.aidx[k]];
    z[j] = v;
  }
}

void qpSideReducedCosts(const QpData& d, const double* x, const double* y, double* z) {
  std::vector<double> g;
  qpReducedCosts(d, x, y, g);
  for (int j = 0; j < d.n; ++j) {
    double lo = d.clo[j], up = d.cup[j];
    bool atLo = finite(lo) && std::fabs(x[j] - lo) <= kOnSide * mag(lo);
    bool atUp = finite(up) && std::fabs(x[j] - up) <= kOnSide * mag(up);
    if ((atLo && atUp) || (finite(lo) && lo == up) || (atLo && g[j] >= 0) || (atUp && g[j] <= 0)) z[j] = g[j];
  }
}

QpVerdict qpCheck(const QpData& d, const double* x, const double* y, const double* z, double feastol, double opttol,
                  bool strict) {
  QpVerdict v;
  int n = d.n, m = d.m;
  std::vector<double> ax(m), qx(n), terms(n, 0.0);
  d.aTimes(x, ax.data());
  d.qTimes(x, qx.data());
  // Measured in the QP's even units (qpScaling), so that scaling its objective or its columns leaves
  // the verdict as it was: the columns' values over unit[j], the objective's terms of a column (cost,
  // gradient, multipliers) times wt[j], the rows' multipliers times the objective's unit os. (Units
  // of each column's own would let a column of a large unit set the objective's, and so a floor
  // far below most columns' terms.)
  double os = d.evenObjUnit;
  std::vector<double> unit(n, d.colUnit), wt(n, os * d.colUnit);
  // A reduced cost on a side the column does not have is a slope along which the objective falls
  // without a side to stop it: measured in the column's own unit where that is the larger (a column
  // scaled by 0.013 against the others' median held a reduced cost of 77 times less weight there,
  // and an answer 43 % above the optimum passed)
  auto ownWt = [&](int j) {
    return os * std::max(d.colUnit, static_cast<int>(d.colScale.size()) == n ? d.colScale[j] : d.colUnit);
  };
  double f = d.offset, gap = 0, gapScale = 0;
  // the first failure's reason is kept, formatted only then (a point far off fails at most of its
  // columns and rows, and the finish judges hundreds of such points)
  auto fail = [&](const char* why, auto... args) {
    if (v.why.empty()) v.why = fmt(why, args...);
  };
  // a side held with multiplier w (val, lo, up and w in the QP's units): its sign, and the product
  // with the distance to that side
  // (own: w as the side's own unit measures it, for a multiplier on a side there is not; wnone: the
  // scale of such a multiplier)
  auto side = [&](double val, double lo, double up, double w, double wscale, double wnone, const char* what, int k,
                  double own) {
    double viol = 0;
    if (finite(lo)) viol = std::max(viol, (lo - val) / mag(lo));
    if (finite(up)) viol = std::max(viol, (val - up) / mag(up));
    if (!(viol <= feastol)) fail("%s %d violated by %.3g (scaled)", what, k, viol);
    v.primal = std::max(v.primal, viol);
    if (!std::isfinite(val) || !std::isfinite(w)) {
      fail("%s %d has no finite value", what, k);
      v.primal = INFINITY;
      return;
    }
    if (w == 0) return;
    double bound = w > 0 ? lo : up;
    double rel = std::fabs(w) / (strict ? wscale : std::max(1.0, wscale));
    if (!finite(bound)) {  // a multiplier on a side there is not
      rel = std::max(std::fabs(w) / (strict ? wnone : std::max(1.0, wnone)),
                     std::fabs(own) / (strict ? wscale : std::max(1.0, wscale)));
      v.comp = std::max(v.comp, rel);
      if (!(rel <= opttol)) fail("%s %d has a multiplier %.3g on a side it does not have", what, k, w);
      return;
    }
    double dist = std::fabs(val - bound);
    gap += w * (val - bound);
    gapScale += std::fabs(w * bound);
    double c = std::min(rel, dist / mag(bound));
    v.comp = std::max(v.comp, c);
    if (!(c <= std::max(opttol, feastol)))
      fail("%s %d: multiplier %.3g at distance %.3g from its side (in the QP's units)", what, k, w, dist);
  };
  // stationarity: c + Qx - A'y - z, and per column the magnitude of its terms: of the cost, the
  // reduced cost, (Qx)_j and (A'y)_j as they sum, the entries of Qx and A'y that cancel each other
  // counted at kCancel of their size only (x far out along a flat direction of Q makes them large:
  // against them a residual of the order of the gradient would pass)
  std::vector<double> r(n), aty(n, 0.0), gross(n, 0.0), grossQ(n, 0.0);
  for (int j = 0; j < n; ++j) {
    r[j] = d.cost[j] + qx[j] - z[j];
    f += d.cost[j] * x[j] + 0.5 * x[j] * qx[j];
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      double t = d.aval[k] * y[d.aidx[k]];
      aty[j] += t;
      gross[j] += std::fabs(t);
    }
    r[j] -= aty[j];
  }
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      int i = d.qidx[k];
      gross[i] += std::fabs(d.qval[k] * x[j]), grossQ[i] += std::fabs(d.qval[k] * x[j]);
      if (i != j) gross[j] += std::fabs(d.qval[k] * x[i]), grossQ[j] += std::fabs(d.qval[k] * x[i]);
    }
  // A residual counts against its column's terms and (strict) the gradient's largest entry, all
  // in the QP's units; else against the objective's unit and all terms at their size. With x far
  // out (bounds of 1e7 standing for none) that unit is set by the curvature over the bounds' width
  // and the cancelling terms are large: a residual of the order of the gradient passes against them.
  double grad = 0;
  std::vector<double> scale(n);
  for (int j = 0; j < n; ++j) {
    double net = std::fabs(d.cost[j]) + std::fabs(z[j]) + std::fabs(qx[j]) + std::fabs(aty[j]);
    grad = std::max(grad, wt[j] * net);
    terms[j] = strict ? net + kCancel * gross[j] : std::fabs(d.cost[j]) + std::fabs(z[j]) + gross[j];
  }
  grad = std::max(grad, kGradFloor);
  for (int j = 0; j < n; ++j) scale[j] = strict ? std::max(grad, terms[j] * wt[j]) : 1 + terms[j] * wt[j];
  for (int j = 0; j < n; ++j) {
    if (finite(d.clo[j]) && d.clo[j] == d.cup[j]) continue;  // any reduced cost makes a fixed column stationary
    double s = std::fabs(r[j] * wt[j]) / scale[j];
    if (!(s <= opttol)) fail("column %d: stationarity residual %.3g (scaled %.3g)", j, r[j], s);
    v.stat = std::max(v.stat, std::isfinite(s) ? s : INFINITY);
  }
  // a row's multiplier is scaled by the largest entry of its gradient term over the coefficient
  // (one on a side the row does not have, by the smallest: the stationarity of every column it
  // enters takes it up, so that of the column it weighs most on tells; by the largest, a coefficient
  // of 0.004 let a multiplier of 2e-3 on the wrong side pass, at a point 1e-5 above the optimum)
  std::vector<double> yscale(m, 0.0), ynone(m, INFINITY);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      double s = scale[j] / std::max(1e-300, std::fabs(d.aval[k]) * unit[j]);
      yscale[d.aidx[k]] = std::max(yscale[d.aidx[k]], s);
      if (d.aval[k] != 0) ynone[d.aidx[k]] = std::min(ynone[d.aidx[k]], s);
    }
  for (int i = 0; i < m; ++i)
    side(ax[i], d.rlo[i], d.rup[i], os * y[i], yscale[i] > 0 ? yscale[i] : 1.0,
         std::isfinite(ynone[i]) ? ynone[i] : 1.0, "row", i, os * y[i]);
  for (int j = 0; j < n; ++j) {
    double u = unit[j];
    side(x[j] / u, finite(d.clo[j]) ? d.clo[j] / u : d.clo[j], finite(d.cup[j]) ? d.cup[j] / u : d.cup[j],
         wt[j] * z[j], scale[j], scale[j], "column", j, ownWt(j) * z[j]);
  }
  // A column in no row has nothing but its bounds to set its unit: their violation measured in the
  // model's own as well, relative to the side (in the QP's units, which bounds of 1e9 on the other
  // columns set, a column with bounds 19..32 of its own passed at 2)
  for (int j = 0; j < n; ++j) {
    if (d.astart[j] != d.astart[j + 1]) continue;
    double viol = 0;
    if (finite(d.clo[j])) viol = std::max(viol, (d.clo[j] - x[j]) / mag(d.clo[j]));
    if (finite(d.cup[j])) viol = std::max(viol, (x[j] - d.cup[j]) / mag(d.cup[j]));
    if (!(viol <= feastol)) fail("column %d violated by %.3g (relative to its side)", j, viol);
  }
  // What the answer's first-order errors can change of the objective, in the model's own terms
  // (the same for any scaling of its rows, columns or objective): each column's stationarity
  // residual times its value, each multiplier times its distance from the side its sign holds (from
  // 0 where it has no such side), summed: a bound on how far the objective lies above the optimum.
  // Judged against the objective as the model states it, its constant in (below), and a share of its
  // terms summed at their size (least squares cancel most of them: a fit of value 3.9 whose terms
  // summed to 2e5 passed 0.06 above its optimum against them alone; the optimum 1.8e-4 of GOULDQP2,
  // whose terms sum to 20, is met to 1.7e-8), at kImpactTol at least. The measures above weigh every column in one unit
  // and the objective in its largest term: with rows and columns scaled by up to 1e3 each way,
  // columns of small terms kept residuals of their terms' size there (a Huber fit passed 46 % above
  // its optimum). The terms are the objective's own (costs and curvature), not the multipliers':
  // an active set nearly dependent gives multipliers of any size (1e11 to 1e12 where 10 would do, on
  // rows over six decades), whose terms let residuals 0.2 in the objective pass, 7.6e-6 of it.
  // The strict test counts the terms of Qx and A'y that cancel each other not at their size but at
  // what their rounding can leave in the residuals (kRoundUlps units in the last place; both tests
  // allow for that rounding, the multipliers' terms no longer counted in the share): far out
  // along a flat direction of Q they dwarf the objective, and a residual of 2e-3 on every column of
  // a Laplacian (costs of 1 to 5, bounds of 5e9) passed against them, 1.2e8 short of the bound the
  // objective falls to along 1 (2.5 % above the optimum). The rounding of the multipliers' terms
  // counts only as far as that of the curvature's terms or kImpactTol of the objective's own: copies
  // of rows carry multipliers of any size along their null space (1e17 where 10 would do), whose
  // rounding let residuals of 142 pass at a point 19 times the optimum.
  // (Not against the objective without its constant: a fit 0.5 |x - t|^2 stated as 0.5 x'x - t'x plus
  // 0.5 t't has its variable part as large as that constant, of the opposite sign, and measured
  // against it an answer of LISWET10's shape whose rows were met to 1e-8 passed 2e-6 of its
  // objective below the optimum, the tolerance then 17 times as wide as the objective's own. Nor
  // against a constant that dwarfs the rest, which tells nothing of how well the rest is met: the
  // objective's variable part then, where that is the smaller.)
  // An objective of no size (its value and terms below kNilShare of the gradient's largest entry
  // times the point's: an exact fit, its optimum 0, every term 0) is judged against kZeroShare of
  // that product: against nothing, an exact Huber fit's optimum was refused for first-order errors of
  // 7.7e-27. (Not as a floor for every objective, nor in the objective's unit, which the QP's units
  // set: with bounds of 1e9 standing for none it lay at 1e25, and objectives of 1e9 and of 2e-5
  // passed 1e-3 to 3e-4 of themselves above their optima.)
  {
    constexpr double kTermsShare = 1e-2, kImpactTol = 1e-6, kRoundUlps = 8, kReach = 10;
    constexpr double kZeroShare = 1e-3, kNilShare = 1e-12, kRoomShare = 1e3;
    constexpr double kEps = std::numeric_limits<double>::epsilon();
    double impact = 0, whole = 0, net = 0, rounding = 0, roundingY = 0;
    auto product = [&](double w, double val, double lo, double up) {
      if (w == 0) return 0.0;
      double bound = w > 0 ? lo : up;
      return std::fabs(w) * std::fabs(finite(bound) ? val - bound : val);
    };
    // The strict test counts the terms with each column at most kReach times as far out as the
    // model's sides and bounds reach: far beyond them along a direction of next to no curvature (|x|
    // of 1e5 where the sides lie within 100) the terms grow with |x| while the objective does not,
    // and their share let a stationarity residual of 3e-6, times that |x|, pass 5e-5 above the
    // optimum. (Not the default test: the finish's rounds judge by it, and far out along rays of
    // descent, refused there, they ran 5 times as long before the ray was found.)
    double reach = 1;
    bool beyond = false;  // a column beyond that reach
    {
      std::vector<double> rowBig(m, 0.0);
      for (int j = 0; j < n; ++j)
        for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
          rowBig[d.aidx[k]] = std::max(rowBig[d.aidx[k]], std::fabs(d.aval[k]));
      for (int j = 0; j < n; ++j)
        for (double b : {d.clo[j], d.cup[j]})
          if (finite(b)) reach = std::max(reach, std::fabs(b));
      for (int i = 0; i < m; ++i)
        for (double b : {d.rlo[i], d.rup[i]})
          if (finite(b) && rowBig[i] > 0) reach = std::max(reach, std::fabs(b) / rowBig[i]);
      reach *= kReach;
      for (int j = 0; j < n; ++j) beyond |= std::fabs(x[j]) > reach;
    }
    for (int j = 0; j < n; ++j) {
      double xr = std::min(std::fabs(x[j]), reach);
      whole += std::fabs(x[j]) * (std::fabs(d.cost[j]) + grossQ[j]);
      net += xr * (std::fabs(d.cost[j]) + std::fabs(qx[j]));
      rounding += kRoundUlps * kEps * std::fabs(x[j]) * grossQ[j];
      roundingY += kRoundUlps * kEps * std::fabs(x[j]) * (gross[j] - grossQ[j]);
      if (finite(d.clo[j]) && d.clo[j] == d.cup[j]) continue;
      impact += std::fabs(r[j] * x[j]) + product(z[j], x[j], d.clo[j], d.cup[j]);
    }
    // (an equality row's too, its multiplier times its violation: with rows nearly parallel to it
    // held as well, multipliers of 1e6 to 1e10 times violations of 1e-10, well within the tolerance,
    // moved the objective by 2e-6 to 5e-6 of itself)
    for (int i = 0; i < m; ++i) impact += product(y[i], ax[i], d.rlo[i], d.rup[i]);
    double stated = std::min(std::fabs(f), std::fabs(f - d.offset));
    double own = stated + kTermsShare * (strict ? net : whole);
    // (the gradient's largest entry times the point's, no more than the largest of each column's
    // entry times its own value or what its rows' sides ask of it alone: the first alone mixes the
    // columns' units, and with columns 2^-24..2^24 apart a column's gradient of 1e3 at a value of
    // 1e-6 times another's value of 1e6 made objectives of 3 to 1e17 count as of no size, passing
    // answers 1e-5 to 1.3 times them above the optimum; the second alone counts the reach of loose
    // rows where the point lies well within it)
    double cross = 0, far = 0, own1 = 0;
    for (int j = 0; j < n; ++j) {
      double g = std::fabs(d.cost[j] + qx[j]), sides = std::fabs(x[j]);
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        for (double b : {d.rlo[d.aidx[k]], d.rup[d.aidx[k]]})
          if (finite(b) && d.aval[k] != 0) sides = std::max(sides, std::fabs(b) / std::fabs(d.aval[k]));
      cross = std::max(cross, g), far = std::max(far, std::fabs(x[j]));
      own1 = std::max(own1, g * sides);
    }
    cross = std::min(cross * far, own1);
    bool nil = own <= kNilShare * cross;
    double allowed = std::max(opttol, kImpactTol) * (nil ? kZeroShare * cross : own) + rounding +
                     std::min(roundingY, std::max(rounding, kImpactTol * own));
    if (std::isfinite(allowed) && allowed > 0 && !(impact <= allowed))
      fail("the first-order errors weigh %.3g against an objective of %.3g", impact, f);
    double bare = stated;
    v.withinObjective = impact <= std::max(opttol, kImpactTol) * bare + rounding +
                                      std::min(roundingY, std::max(rounding, kImpactTol * bare));
    // (strict: beyond that reach, an objective whose curvature terms, each at one unit in its last
    // place, sum to more than the tolerance is not known to it there, and no claim stands on it: a
    // face followed 3.4e6 out along a direction of next to no curvature, to where a near copy of an
    // equality row stopped it, met every measure above 6.6e-6 of the objective above the optimum,
    // those units summing to 0.02 against an objective of 46; 5.7e4 out on such a face, 6e-6 against
    // 28, the answer lay 8e-9 of it above the optimum)
    if (strict && beyond && !(rounding / kRoundUlps <= std::max(opttol, kImpactTol) * own))
      fail("the objective's rounding %.3g there exceeds its tolerance (objective %.3g)", rounding, f);
    // (strict: beyond that reach, too, the first-order errors weighed against the objective's own
    // value, not a share of its terms: those grow with |x| there while the objective does not, and
    // under a Hessian of rank 4 a point 8e4 out along a valley of next to no curvature, where the sides
    // reach 1.5e3, held terms of 4.6e8 against an objective of 1.5e4: its errors, 1.4, passed against
    // their share, 1.7e-5 of the objective above the optimum)
    if (strict && beyond) {
      double value = nil ? kZeroShare * cross : stated, tol = std::max(opttol, kImpactTol) * value;
      double within = tol + rounding + std::min(roundingY, std::max(rounding, kImpactTol * value));
      if (!(impact <= within))
        fail("beyond the sides' reach the first-order errors weigh %.3g against an objective of %.3g", impact, f);
    }
    // (strict: a column beyond its own reach, kReach times its unit, its bounds and what its rows'
    // sides ask of it alone, is judged by its stationarity residual beyond that residual's own
    // rounding (its terms' kRoundUlps units in the last place), times its value, against the
    // objective's own value. The one reach above is the widest column's, and the rounding allowed
    // there the sum over all columns: under a Hessian of rank 4, columns rescaled by 2^-8..2^8,
    // points 1e4 of a column's own units out where its sides reach 10 held residuals of 7e-5 on
    // such a column, 1e5 times that column's rounding, and passed 2.9e-6 to 2.9e-4 of the
    // objective above the optimum: against the terms within the widest reach, or the rounding of
    // columns 2e6 out. The optima far out along flat directions, their residuals within each
    // column's rounding, stand. Scaling a column scales its reach, value, residual and rounding alike.)
    double farImpact = 0, room = 0;
    int farCols = 0;
    if (strict) {
      for (int j = 0; j < n; ++j) {
        if (finite(d.clo[j]) && d.clo[j] == d.cup[j]) continue;
        double ownReach = static_cast<int>(d.colScale.size()) == n ? d.colScale[j] : d.colUnit;
        for (double b : {d.clo[j], d.cup[j]})
          if (finite(b)) ownReach = std::max(ownReach, std::fabs(b));
        for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
          for (double b : {d.rlo[d.aidx[k]], d.rup[d.aidx[k]]})
            if (finite(b) && d.aval[k] != 0) ownReach = std::max(ownReach, std::fabs(b) / std::fabs(d.aval[k]));
        // its residual's rounding: of the cost, the multiplier, the curvature's terms, and the rows'
        // terms as far as those of the curvature and cost (see roundingY above)
        double rowsTerms = gross[j] - grossQ[j], costs = std::fabs(d.cost[j]) + std::fabs(z[j]);
        double noise = kRoundUlps * kEps * (costs + grossQ[j] + std::min(rowsTerms, grossQ[j] + std::fabs(d.cost[j])));
        double beyondNoise = std::max(0.0, std::fabs(r[j]) - noise);
        // (the room the residual has: the distance to the side it falls toward, at most the column's
        // own reach beyond its value)
        double toward = r[j] > 0 ? d.clo[j] : d.cup[j], cap = std::fabs(x[j]) + ownReach;
        room += beyondNoise * std::min(cap, finite(toward) ? std::fabs(x[j] - toward) : cap);
        if (!(std::fabs(x[j]) > kReach * ownReach)) continue;
        ++farCols;
        farImpact += beyondNoise * std::fabs(x[j]);
      }
      double value = nil ? kZeroShare * cross : stated;
      if (farCols > 0 && !(farImpact <= std::max(opttol, kImpactTol) * value))
        fail("the residuals of %d columns beyond their own reach weigh %.3g against an objective of %.3g", farCols,
             farImpact, f);
    }
    if (strict) {
      // (the drop asked of a lower point: the tolerance of the objective's own value, and where that is
      // of no size, of kNilShare of the gradient's largest entry times the point's, the size below
      // which it counts as none: an exact fit's answer at 1e-56, its optimum 0, stands; kZeroShare of
      // it asked 2e3 times the objective of answers 25 times it above the optimum)
      double value = nil ? kZeroShare * cross : stated;
      v.value = nil ? std::max(stated, kNilShare * cross) : stated;
      v.doubtful = nil || !(rounding + std::min(roundingY, std::max(rounding, kImpactTol * value)) <=
                     std::max(opttol, kImpactTol) * value);
      // (and where the residuals, beyond their rounding, times the room each column has toward the side
      // it falls to, outweigh that tolerance: far along a flat direction that is the objective the
      // point may still lose, where the residual times the column's value tells nothing of it. With
      // columns 2^-16..2^16 apart and shifted, a block left near 0 where its optimum lay 1e12 out,
      // bounds at 3e13, held a residual of 1e-4 of that column's terms: 32 against the 47 allowed, at
      // a point 24 % of the objective above the optimum. The room is what the residuals could lose with
      // no curvature at all, which holds most columns far short of their sides: counted beyond kRoomShare
      // times the tolerance, as the optima of QPs with rows over eight decades held rooms of 0.1 to 600
      // times it, and copies of rows nearly parallel to one another, 2^-16..2^16 apart, stopped 1e4
      // times it short of theirs)
      v.doubtful = v.doubtful || !(room <= kRoomShare * std::max(opttol, kImpactTol) * value);
      // (and not where the multipliers' dual bound, its sums exact, puts the objective within that
      // tolerance of the optimum, the objective's rounding counted: on least-squares fits of 2,002
      // points whose 4th differences are held >= 0, multipliers of 3e8 left the rounding of their
      // terms at 3e-3 against a tolerance of 2.6e-4, and the search for a lower point took 0.25 s
      // to find none, where the bound, exact, stood at 1e-4)
      if (v.doubtful && !nil && v.why.empty()) {
        double err = 0, dual = dualBound(d, x, y, z, &err);
        if (dual + err + rounding <= std::max(opttol, kImpactTol) * value) v.doubtful = false;
        if (std::getenv("QLVO_CHECK_TRACE"))
          std::fprintf(stderr, "qpCheck[strict] dual bound %.3g (rounding %.3g) against %.3g: doubtful %d\n",
                       dual, err + rounding, std::max(opttol, kImpactTol) * value, static_cast<int>(v.doubtful));
      }
    }
    // (QLVO_CHECK_TRACE: each verdict with the measures the objective was judged by)
    static const bool trace = std::getenv("QLVO_CHECK_TRACE") != nullptr;
    if (trace)
      std::fprintf(stderr,
                   "qpCheck%s f %.12g impact %.3g allowed %.3g own %.3g stated %.3g net %.3g whole %.3g rounding %.3g "
                   "roundingY %.3g nil %d reach %.3g beyond %d far %d weigh %.3g room %.3g doubtful %d | stat %.3g comp %.3g primal %.3g | %s\n",
                   strict ? "[strict]" : "", f, impact, allowed, own, stated, net, whole, rounding, roundingY, nil, reach,
                   static_cast<int>(beyond), farCols, farImpact, room, static_cast<int>(v.doubtful),
                   v.stat, v.comp, v.primal, v.why.empty() ? "ok" : v.why.c_str());
  }
  // the duality gap of a convex QP: the sum of the complementarity products
  v.gap = std::fabs(gap) / (1 + os * std::fabs(f) + 1e-3 * gapScale);
  if (!(v.gap <= opttol)) fail("the duality gap %.3g exceeds the tolerance (objective %.10g)", gap / os, f);
  v.ok = v.why.empty();
  return v;
}

}  // namespace qlvo
