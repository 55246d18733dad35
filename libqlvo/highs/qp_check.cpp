// The check of a convex QP's answer (its first-order conditions with the multipliers the method
// gave) and the exact finish of an interior point answer on its active set.
#include "highs/qp.h"
#include "slp/slp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }
double mag(double v) { return 1 + (finite(v) ? std::fabs(v) : 0.0); }

constexpr int kFinishRounds = 12;     // rounds of mending the active set
constexpr int kRefinements = 20;      // iterative refinement steps per solve
constexpr double kRegs[] = {1e-14, 1e-10, 1e-7};  // regularisations of the KKT matrix, relative to its scale
constexpr double kFinishTol = 1e-6;     // the least tolerance a finished point is judged at
constexpr double kRefineTol = 1e-13;   // the refinement's target residual, relative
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

double QpData::objective(const double* x) const {
  std::vector<double> qx(n);
  qTimes(x, qx.data());
  double f = offset;
  for (int j = 0; j < n; ++j) f += cost[j] * x[j] + 0.5 * x[j] * qx[j];
  return f;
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
  auto fail = [&](const std::string& why) {
    if (v.why.empty()) v.why = why;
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
    if (!(viol <= feastol)) fail(fmt("%s %d violated by %.3g (scaled)", what, k, viol));
    v.primal = std::max(v.primal, viol);
    if (!std::isfinite(val) || !std::isfinite(w)) {
      fail(fmt("%s %d has no finite value", what, k));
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
      if (!(rel <= opttol)) fail(fmt("%s %d has a multiplier %.3g on a side it does not have", what, k, w));
      return;
    }
    double dist = std::fabs(val - bound);
    gap += w * (val - bound);
    gapScale += std::fabs(w * bound);
    double c = std::min(rel, dist / mag(bound));
    v.comp = std::max(v.comp, c);
    if (!(c <= std::max(opttol, feastol)))
      fail(fmt("%s %d: multiplier %.3g at distance %.3g from its side (in the QP's units)", what, k, w, dist));
  };
  // stationarity: c + Qx - A'y - z, and per column the magnitude of its terms: of the cost, the
  // reduced cost, (Qx)_j and (A'y)_j as they sum, the entries of Qx and A'y that cancel each other
  // counted at kCancel of their size only (x far out along a flat direction of Q makes them large:
  // against them a residual of the order of the gradient would pass)
  std::vector<double> r(n), aty(n, 0.0), gross(n, 0.0);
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
      gross[i] += std::fabs(d.qval[k] * x[j]);
      if (i != j) gross[j] += std::fabs(d.qval[k] * x[i]);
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
    if (!(s <= opttol)) fail(fmt("column %d: stationarity residual %.3g (scaled %.3g)", j, r[j], s));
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
  // the duality gap of a convex QP: the sum of the complementarity products
  v.gap = std::fabs(gap) / (1 + os * std::fabs(f) + 1e-3 * gapScale);
  if (!(v.gap <= opttol)) fail(fmt("the duality gap %.3g exceeds the tolerance (objective %.10g)", gap / os, f));
  v.ok = v.why.empty();
  return v;
}

namespace {

// Where a column or row stands in the active set.
enum : char { kOff = 0, kAtLo = 1, kAtUp = 2, kFixed = 3 };

char guess(double val, double lo, double up, double w) {
  bool hl = finite(lo), hu = finite(up);
  if (hl && hu && lo == up) return kFixed;
  if (hl && w > 0 && val - lo < w) return kAtLo;
  if (hu && w < 0 && up - val < -w) return kAtUp;
  return kOff;
}

// One solve on the active set (bounds of cs at their side, rows of rs at theirs). exact: the KKT
// system [Q_FF A_WF'; A_WF 0] of the free columns F and active rows W, x and y set from it (z left to
// the caller); else the least move of the free columns that puts the active rows on their sides
// ([I A_WF'; A_WF 0]), y left as it is. False when the factorisation fails or is stopped. fromPoint
// (exact): the solution nearest (x, y) where the system has many (see below).
bool solveActive(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, std::vector<double>& x,
                 std::vector<double>& y, bool exact, const std::function<bool()>& stop, bool fromPoint = false) {
  int n = d.n, m = d.m;
  std::vector<int> pos(n, -1), rpos(m, -1);
  int nf = 0, nw = 0;
  for (int j = 0; j < n; ++j) {
    if (cs[j] == kOff) pos[j] = nf++;
    else x[j] = cs[j] == kAtUp ? d.cup[j] : d.clo[j];
  }
  for (int i = 0; i < m; ++i)
    if (rs[i] != kOff) rpos[i] = nf + nw++;
  int N = nf + nw;
  if (N == 0) {  // every column at a side and no row held: nothing to solve
    if (exact) std::fill(y.begin(), y.end(), 0.0);
    return true;
  }
  // the right-hand side: exact [-c_F - Q_FB x_B; b_W - A_WB x_B], else [0; b_W - A_W x]
  std::vector<double> xb(n, 0.0), qx(n);
  for (int j = 0; j < n; ++j)
    if (pos[j] < 0 || !exact) xb[j] = x[j];
  std::vector<double> rhs(N, 0.0);
  if (exact) {
    d.qTimes(xb.data(), qx.data());
    for (int j = 0; j < n; ++j)
      if (pos[j] >= 0) rhs[pos[j]] = -d.cost[j] - qx[j];
  }
  for (int i = 0; i < m; ++i)
    if (rpos[i] >= 0) rhs[rpos[i]] = rs[i] == kAtUp ? d.rup[i] : d.rlo[i];
  for (int j = 0; j < n; ++j)
    if (xb[j] != 0)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (rpos[d.aidx[k]] >= 0) rhs[rpos[d.aidx[k]]] -= d.aval[k] * xb[j];
  // the matrix, lower triangle column-wise, and its regularised copy
  SymMatrix K;
  K.n = N;
  K.start.assign(N + 1, 0);
  double scale = 0;
  for (int j = 0; j < n; ++j) {
    if (pos[j] < 0) continue;
    K.row.push_back(pos[j]), K.val.push_back(exact ? 0.0 : 1.0);  // the diagonal, first
    if (exact)
      for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
        if (pos[d.qidx[k]] >= 0) {
          K.row.push_back(pos[d.qidx[k]]), K.val.push_back(d.qval[k]);
          scale = std::max(scale, std::fabs(d.qval[k]));
        }
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (rpos[d.aidx[k]] >= 0) {
        K.row.push_back(rpos[d.aidx[k]]), K.val.push_back(d.aval[k]);
        scale = std::max(scale, std::fabs(d.aval[k]));
      }
    K.start[pos[j] + 1] = static_cast<int>(K.row.size());
  }
  for (int w = nf; w < N; ++w) {
    K.row.push_back(w), K.val.push_back(0.0);
    K.start[w + 1] = static_cast<int>(K.row.size());
  }
  // The refinement starts from 0, or (fromPoint) from the point (x, y) itself: the regularised
  // factor then moves it by about the least step that solves the system. On a singular system (a
  // Hessian of low rank, free columns of no cost) the solutions form a face; its point nearest the
  // start keeps the start's columns within their bounds, where a start of 0 goes to the face's
  // point nearest the origin, often outside them.
  std::vector<double> start(N, 0.0);
  if (exact && fromPoint) {
    for (int j = 0; j < n; ++j)
      if (pos[j] >= 0 && std::isfinite(x[j])) start[pos[j]] = x[j];
    for (int i = 0; i < m; ++i)
      if (rpos[i] >= 0 && std::isfinite(y[i])) start[rpos[i]] = -y[i];
  }
  // Factorised with a regularisation as small as its pivots allow (a larger one leaves the
  // refinement crawling on ill-conditioned systems), then refined on the unregularised system until
  // its residual stops falling; the solution of the least residual is taken.
  double rnorm0 = 0;
  for (double v : rhs) rnorm0 = std::max(rnorm0, std::fabs(v));
  double target = kRefineTol * std::max(1.0, rnorm0) * std::max(1.0, scale);
  std::vector<double> best, sol(N), res(N), kx(N), dlt;
  double bestNorm = INFINITY;
  Ldlt f;
  f.stop = stop;
  SymMatrix R = K;
  bool analysed = false;
  for (double rel : kRegs) {
    double reg = rel * std::max(1.0, scale);
    for (int c = 0; c < N; ++c) R.val[R.start[c]] = K.val[K.start[c]] + (c < nf ? reg : -reg);
    if (!analysed && (!f.analyse(R) || f.stopped())) return false;
    analysed = true;
    bool clean = f.factor(R, 1e-300);
    if (f.stopped()) return false;
    if (!clean) continue;  // a pivot vanished: a larger regularisation
    sol = start;
    K.multiply(sol, kx);
    for (int k = 0; k < N; ++k) res[k] = rhs[k] - kx[k];
    double prev = INFINITY;
    for (int it = 0; it < kRefinements; ++it) {
      dlt = res;
      f.solve(dlt);
      for (int k = 0; k < N; ++k) sol[k] += dlt[k];
      K.multiply(sol, kx);
      double rn = 0;
      for (int k = 0; k < N; ++k) res[k] = rhs[k] - kx[k], rn = std::max(rn, std::fabs(res[k]));
      if (!std::isfinite(rn)) break;
      if (rn < bestNorm) bestNorm = rn, best = sol;
      // at the target, on while it still halves (a few more steps leave a solution that sits on
      // the sides of others exactly, whose rounding the gradient would show times Q's scale)
      if (rn == 0 || rn > 2 * prev || (rn <= target && !(rn < 0.5 * prev))) break;
      prev = rn;
    }
    if (bestNorm <= target) break;
  }
  if (best.empty()) return false;
  sol.swap(best);
  for (int j = 0; j < n; ++j)
    if (pos[j] >= 0) x[j] = exact ? sol[pos[j]] : x[j] + sol[pos[j]];
  if (exact)
    for (int i = 0; i < m; ++i) y[i] = rpos[i] >= 0 ? -sol[rpos[i]] : 0.0;
  return true;
}

}  // namespace

namespace {

// Whether the direction u (its largest entry 1 in magnitude) lies near the recession cone, of no
// curvature and of descent, and still does once taken exactly onto the cone's faces and Q's null
// space it lies near. colSlack, rowSlack (per column, row; none: 0): how far a column's or a row's
// value may lie beyond 0 on a side that it has and still count as near.
bool rayNear(const QpData& d, std::vector<double>& u, const std::vector<double>& colSlack,
             const std::vector<double>& rowSlack) {
  int n = d.n, m = d.m;
  double big = 0;
  // near the cone: taken onto its faces; in it: strictly, after that
  constexpr double kNear = 1e-6, kCone = 1e-9, kFlat = 1e-12, kSlope = 1e-9, kRound = 32;
  // the recession cone is the feasible set of the model with every finite side moved to 0
  std::vector<double> hclo(n), hcup(n), hrlo(m), hrup(m);
  for (int j = 0; j < n; ++j) hclo[j] = finite(d.clo[j]) ? 0.0 : -INFINITY, hcup[j] = finite(d.cup[j]) ? 0.0 : INFINITY;
  for (int i = 0; i < m; ++i) hrlo[i] = finite(d.rlo[i]) ? 0.0 : -INFINITY, hrup[i] = finite(d.rup[i]) ? 0.0 : INFINITY;
  QpData h = d;
  h.clo = hclo.data(), h.cup = hcup.data(), h.rlo = hrlo.data(), h.rup = hrup.data();
  std::vector<double> au(m), arow(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) arow[d.aidx[k]] += std::fabs(d.aval[k]);
  d.aTimes(u.data(), au.data());
  // cheap first: a direction of no descent or clear curvature is no ray
  double cscale = 0, qscale = 0, slope = 0, curv = 0;
  std::vector<double> qu(n);
  for (int j = 0; j < n; ++j) cscale = std::max(cscale, std::fabs(d.cost[j])), slope += d.cost[j] * u[j];
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) qscale = std::max(qscale, std::fabs(d.qval[k]));
  d.qTimes(u.data(), qu.data());
  for (int j = 0; j < n; ++j) curv += u[j] * qu[j];
  if (!(cscale > 0) || !(slope < -kSlope * cscale) || !(curv <= kNear * qscale * n)) return false;
  std::vector<char> cs(n, kOff), rs(m, kOff);
  for (int j = 0; j < n; ++j) {
    bool lo = finite(d.clo[j]), up = finite(d.cup[j]);
    double tol = kNear + colSlack[j];
    if ((lo && u[j] < -tol) || (up && u[j] > tol)) return false;
    cs[j] = lo && up ? kFixed : lo && u[j] <= tol ? kAtLo : up && u[j] >= -tol ? kAtUp : kOff;
  }
  for (int i = 0; i < m; ++i) {
    bool lo = finite(d.rlo[i]), up = finite(d.rup[i]);
    double tol = kNear * arow[i] + rowSlack[i];
    if ((lo && au[i] < -tol) || (up && au[i] > tol)) return false;
    rs[i] = lo && up ? kFixed : lo && au[i] <= tol ? kAtLo : up && au[i] >= -tol ? kAtUp : kOff;
  }
  // and onto Q's null space: Q's rows as rows held at 0 below the model's
  QRows s = qpStackQ(d);
  hrlo.resize(s.m, 0.0), hrup.resize(s.m, 0.0);
  rs.resize(s.m, kFixed);
  QpData hx = h;
  hx.m = s.m;
  hx.astart = s.start.data(), hx.aidx = s.idx.data(), hx.aval = s.val.data();
  hx.rlo = hrlo.data(), hx.rup = hrup.data();
  std::vector<double> y(s.m, 0.0);
  if (!solveActive(hx, cs, rs, u, y, false, [] { return false; })) return false;
  big = 0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(u[j]));
  if (!(big > 0.5) || !std::isfinite(big)) return false;  // the ray was mostly off the cone
  for (int j = 0; j < n; ++j) u[j] /= big;
  d.aTimes(u.data(), au.data());
  slope = 0;
  for (int j = 0; j < n; ++j) {
    if ((finite(d.clo[j]) && u[j] < -kCone) || (finite(d.cup[j]) && u[j] > kCone)) return false;
    slope += d.cost[j] * u[j];
  }
  for (int i = 0; i < m; ++i) {
    double tol = kCone * arow[i];
    if ((finite(d.rlo[i]) && au[i] < -tol) || (finite(d.rup[i]) && au[i] > tol)) return false;
  }
  if (!(slope < -kSlope * cscale)) return false;
  d.qTimes(u.data(), qu.data());
  curv = 0;
  for (int j = 0; j < n; ++j) curv += u[j] * qu[j];
  // no curvature: u'Qu within rounding of its terms at their size (a definite Q whose least
  // eigenvalue is 1e-12 of its largest has a curvature of thousands of times that rounding along its
  // eigenvector, and a minimiser far out along it; the rays of a singular Q show a fraction of it)
  double gross = 0;
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      gross += (d.qidx[k] == j ? 1.0 : 2.0) * std::fabs(d.qval[k] * u[j] * u[d.qidx[k]]);
  return curv <= kFlat * qscale * n && curv <= kRound * DBL_EPSILON * gross;
}

}  // namespace

bool qpRay(const QpData& d, const double* x) {
  int n = d.n, m = d.m;
  double big = 0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(x[j]));
  if (!(big > 0) || !std::isfinite(big)) return false;
  // The point is the ray's direction plus a part that stays within the sides: a column's or row's
  // value over big may lie as far as its side over big beyond 0 (rows at their sides ±1 at a point
  // of size 1e4 lie 1e-4 off the cone), up to kFar (a point not far beyond its sides shows no ray).
  constexpr double kFar = 1e-2;
  std::vector<double> u(n), colSlack(n, 0.0), rowSlack(m, 0.0);
  auto slack = [&](double lo, double up) {
    return std::min(kFar, std::max(finite(lo) ? std::fabs(lo) : 0.0, finite(up) ? std::fabs(up) : 0.0) / big);
  };
  for (int j = 0; j < n; ++j) u[j] = x[j] / big, colSlack[j] = slack(d.clo[j], d.cup[j]);
  for (int i = 0; i < m; ++i) rowSlack[i] = slack(d.rlo[i], d.rup[i]);
  std::vector<double> v = u;
  if (rayNear(d, v, colSlack, rowSlack)) return true;
  // A point far out along a line of the cone (free columns, rows with both sides) may lie on the
  // side of ascent: the opposite direction is then the ray (a singular system's solution far out
  // along a flat line passes the check there)
  for (double& e : u) e = -e;
  return rayNear(d, u, colSlack, rowSlack);
}

bool qpRayDirection(const QpData& d, const double* dir) {
  int n = d.n;
  double big = 0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(dir[j]));
  if (!(big > 0) || !std::isfinite(big)) return false;
  std::vector<double> u(n);
  for (int j = 0; j < n; ++j) u[j] = dir[j] / big;
  return rayNear(d, u, std::vector<double>(n, 0.0), std::vector<double>(d.m, 0.0));
}

namespace {

// A point's verdict at a tolerance
using Judge = std::function<QpVerdict(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& z, double tol)>;

// At most this many active sets tried by descend (a side added or dropped each).
constexpr int kDescentRounds = 5;
// Its solutions are exact or not taken (an inexact one, passing the check narrowly, would stand in
// for a later answer of the method finished exactly): judged at this share of the tolerance.
constexpr double kDescentShare = 1e-2;
constexpr double kCrossed = 1e-3;

// A primal active-set descent from x (within feastol of its rows and bounds) on the active set cs,
// rs: the solution of each set's system approached as far as the sides outside the set allow (those
// it stops at join the set); reached, it is judged, and the side of the multiplier of the most wrong
// sign leaves the set. True, with x, y, z that solution, when one passes judge.
bool descend(const QpData& d, std::vector<char>& cs, std::vector<char>& rs, std::vector<double>& x,
             std::vector<double>& y, std::vector<double>& z, double feastol, double tol,
             const std::function<bool()>& stop, const Judge& judge) {
  int n = d.n, m = d.m;
  std::vector<double> xc = x, yc = y, xs, ys, zs, ac(m), as(m);
  for (int j = 0; j < n; ++j)
    if (cs[j] != kOff) xc[j] = cs[j] == kAtUp ? d.cup[j] : d.clo[j];
  for (int round = 0; round < kDescentRounds; ++round) {
    if (stop && stop()) return false;
    xs = xc, ys = yc;
    if (!solveActive(d, cs, rs, xs, ys, true, stop, true)) return false;
    // the step's length: as far as the sides outside the set allow (one beyond its side already
    // stops it at once)
    d.aTimes(xc.data(), ac.data());
    d.aTimes(xs.data(), as.data());
    double alpha = 1;
    // (a side crossed by more than kCrossed of the tolerance: a solution that crosses sides within
    // the tolerance passes the check, where one on them lay as near: random QPs with a flat optimal
    // face were answered with rows crossed by 1.4e-6)
    auto limit = [&](double from, double to, double lo, double up) {
      double a = 1, tol = kCrossed * feastol;
      if (finite(lo) && to < lo - tol * mag(lo)) a = from <= lo ? 0.0 : (lo - from) / (to - from);
      if (finite(up) && to > up + tol * mag(up)) a = std::min(a, from >= up ? 0.0 : (up - from) / (to - from));
      return a;
    };
    std::vector<double> ca(n, 1.0), ra(m, 1.0);
    for (int j = 0; j < n; ++j)
      if (cs[j] == kOff) alpha = std::min(alpha, ca[j] = limit(xc[j], xs[j], d.clo[j], d.cup[j]));
    for (int i = 0; i < m; ++i)
      if (rs[i] == kOff) alpha = std::min(alpha, ra[i] = limit(ac[i], as[i], d.rlo[i], d.rup[i]));
    if (alpha < 1) {
      // the sides that stop it join the set
      constexpr double kTie = 1e-12;
      for (int j = 0; j < n; ++j)
        xc[j] += alpha * (xs[j] - xc[j]);
      for (int j = 0; j < n; ++j)
        if (cs[j] == kOff && ca[j] <= alpha + kTie) {
          bool up = finite(d.cup[j]) && xs[j] > d.cup[j];
          cs[j] = finite(d.clo[j]) && d.clo[j] == d.cup[j] ? kFixed : up ? kAtUp : kAtLo;
          xc[j] = up ? d.cup[j] : d.clo[j];
        }
      for (int i = 0; i < m; ++i)
        if (rs[i] == kOff && ra[i] <= alpha + kTie)
          rs[i] = finite(d.rlo[i]) && d.rlo[i] == d.rup[i] ? kFixed : finite(d.rup[i]) && as[i] > d.rup[i] ? kAtUp : kAtLo;
      yc = ys;
      continue;
    }
    xc = xs, yc = ys;
    qpReducedCosts(d, xs.data(), ys.data(), zs);
    for (int j = 0; j < n; ++j)
      if (cs[j] == kOff) zs[j] = 0;
    if (judge(xs, ys, zs, kDescentShare * tol).ok) {
      x.swap(xs), y.swap(ys), z.swap(zs);
      return true;
    }
    // the side of the multiplier of the most wrong sign leaves the set
    double worst = 0;
    int wj = -1, wi = -1;
    for (int j = 0; j < n; ++j) {
      double w = cs[j] == kAtLo ? -zs[j] : cs[j] == kAtUp ? zs[j] : 0.0;
      if (w > worst) worst = w, wj = j, wi = -1;
    }
    for (int i = 0; i < m; ++i) {
      double w = rs[i] == kAtLo ? -ys[i] : rs[i] == kAtUp ? ys[i] : 0.0;
      if (w > worst) worst = w, wi = i, wj = -1;
    }
    if (wj >= 0) cs[wj] = kOff;
    else if (wi >= 0) rs[wi] = kOff;
    else return false;  // every multiplier of its sign: the solve's rounding fails the test
  }
  return false;
}

// qpFinish on d, a solution taken when judge passes it
bool finishOn(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              double feastol, double opttol, const std::function<bool()>& stop, const Judge& judge, bool fromPoint) {
  int n = d.n, m = d.m;
  std::vector<double> ax(m);
  d.aTimes(x.data(), ax.data());
  std::vector<char> cs(n), rs(m);
  for (int j = 0; j < n; ++j) cs[j] = guess(x[j], d.clo[j], d.cup[j], z[j]);
  for (int i = 0; i < m; ++i) rs[i] = guess(ax[i], d.rlo[i], d.rup[i], y[i]);
  std::vector<char> cs0 = cs, rs0 = rs;
  // A solution on the active set meets its sides and complementarity exactly: what is left of the
  // conditions is the solve's rounding, judged at kFinishTol at least
  double ftol = std::max(opttol, kFinishTol);
  std::vector<double> xs = x, ys = y, zs;
  // fromHere: each solve from the point as it stands (solveActive), the sides it crosses by more
  // than kCrossed of the tolerance taken in (a solution that stays near the point keeps a side it
  // crosses within the tolerance crossed, where one on that side lies as near)
  auto rounds = [&](bool fromHere) {
    double mtol = fromHere ? kCrossed * feastol : feastol;
    for (int round = 0; round < kFinishRounds; ++round) {
      if (stop && stop()) return false;
      if (!solveActive(d, cs, rs, xs, ys, true, stop, fromHere)) break;
      qpReducedCosts(d, xs.data(), ys.data(), zs);
      for (int j = 0; j < n; ++j)
        if (cs[j] == kOff) zs[j] = 0;  // solved to rounding: the free columns have none
      QpVerdict v = judge(xs, ys, zs, ftol);
      d.aTimes(xs.data(), ax.data());
      bool crossed = false;
      for (int j = 0; j < n && fromHere && v.ok && !crossed; ++j)
        crossed = cs[j] == kOff && (xs[j] < d.clo[j] - mtol * mag(d.clo[j]) || xs[j] > d.cup[j] + mtol * mag(d.cup[j]));
      for (int i = 0; i < m && fromHere && v.ok && !crossed; ++i)
        crossed = rs[i] == kOff && (ax[i] < d.rlo[i] - mtol * mag(d.rlo[i]) || ax[i] > d.rup[i] + mtol * mag(d.rup[i]));
      if (v.ok && !crossed) {
        x.swap(xs), y.swap(ys), z.swap(zs);
        return true;
      }
      // mend the active set: violated sides in, multipliers of the wrong sign out
      bool changed = false;
      auto mend = [&](char& s, double val, double lo, double up, double w) {
        char t = s;
        if (s == kOff) {
          if (finite(lo) && val < lo - mtol * mag(lo)) t = lo == up ? kFixed : kAtLo;
          if (finite(up) && val > up + mtol * mag(up)) t = lo == up ? kFixed : kAtUp;
        } else if ((s == kAtLo && w < -opttol) || (s == kAtUp && w > opttol)) {
          t = kOff;
        }
        changed |= t != s;
        s = t;
      };
      for (int j = 0; j < n; ++j) mend(cs[j], xs[j], d.clo[j], d.cup[j], zs[j]);
      for (int i = 0; i < m; ++i) {
        if (rs[i] == kFixed) continue;
        mend(rs[i], ax[i], d.rlo[i], d.rup[i], ys[i]);
      }
      if (!changed) break;
    }
    return false;
  };
  if (rounds(false)) return true;
  // The mended sets led nowhere (on a degenerate QP, a Hessian of low rank and free columns, the
  // point's active set may leave a flat direction of descent open; its system has no solution then
  // and the least-squares one lies far out along that direction, violating many sides at once):
  // from the point, steps to each active set's solution as far as the sides allow
  std::vector<char> dcs = cs0, drs = rs0;
  if (descend(d, dcs, drs, x, y, z, feastol, ftol, stop, judge)) return true;
  // fromPoint (a last point, no better one to follow): the mended rounds once more from the point (a
  // QP of 200-400 columns whose optimal face runs off along a flat direction: the descent's steps
  // ran out, the mended sets from the point found its optimum)
  cs = cs0, rs = rs0;
  xs = x, ys = y;
  if (fromPoint && rounds(true)) return true;
  // No exact solution on an active set near it: the point itself moved onto the sides it shows active
  // (the least move), judged again there with its own row multipliers
  cs0.swap(cs), rs0.swap(rs);
  xs = x, ys = y;
  if (!solveActive(d, cs, rs, xs, ys, false, stop)) return false;
  qpReducedCosts(d, xs.data(), ys.data(), zs);
  QpVerdict v = judge(xs, ys, zs, ftol);
  if (!v.ok) return false;
  x.swap(xs), y.swap(ys), z.swap(zs);
  return true;
}

}  // namespace

// The active set's system is solved in the QP's units (its regularisation and refinement are
// relative to its largest entry, which the units bring to 1), the solution judged by the check of
// the model. (Solved in the model's own as well after a failure, each failing finish cost twice:
// LISWET10 0.9 s more.)
bool qpFinish(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              double feastol, double opttol, const std::function<bool()>& stop, bool strict, bool fromPoint) {
  Judge model = [&](const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs,
                    double tol) { return qpCheck(d, xs.data(), ys.data(), zs.data(), feastol, tol, strict); };
  if (d.colScale.empty() && d.objScale == 1) return finishOn(d, x, y, z, feastol, opttol, stop, model, fromPoint);
  QpScaled s;
  qpScaled(d, s);
  std::vector<double> xs = x, ys = y, zs = z, xm, ym, zm;
  xs.resize(d.n), ys.resize(d.m), zs.resize(d.n);
  s.in(xs.data(), ys.data(), zs.data());
  Judge back = [&](const std::vector<double>& xu, const std::vector<double>& yu, const std::vector<double>& zu,
                   double tol) {
    xm = xu, ym = yu, zm = zu;
    s.out(xm.data(), ym.data(), zm.data());
    return model(xm, ym, zm, tol);
  };
  if (!finishOn(s.d, xs, ys, zs, feastol, opttol, stop, back, fromPoint)) return false;
  s.out(xs.data(), ys.data(), zs.data());
  x.swap(xs), y.swap(ys), z.swap(zs);
  return true;
}

}  // namespace qlvo
