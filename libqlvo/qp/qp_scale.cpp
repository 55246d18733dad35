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
// qpBalanced's solve: at most kBalanceSteps conjugate gradient steps, to a residual of kBalanceTol of
// the right-hand side (units within a few tenths of a power of 2 suffice); exponents within kBalanceExp
constexpr int kBalanceSteps = 200;
constexpr double kBalanceTol = 1e-3, kBalanceExp = 200;
// qpBalanced keeps the own units where its own spread the curvatures by this factor more
constexpr double kCurvatureSpread = 100;
// The Hessian's diagonal stands for its curvature where each column's off-diagonal entries, over the
// root of the two curvatures they join, sum to at most kOffShare (a measure the columns' scaling
// leaves as it is: 0 on a diagonal Hessian, 2-2.5 on QGROW7's and QSCFXM2's, 26 on a Hessian of low
// rank)
constexpr double kOffShare = 3;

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

// Balanced units: the row and column factors r_i, c_j that bring A's entries nearest 1 in the least
// squares of their logarithms, sum (log2 |a_ij| + rho_i + gamma_j)^2 (a column's unit 2^gamma_j rounded
// to a power of 2, so that the copy's entries are the model's exactly). A scaling of the model's rows
// or columns shifts rho and gamma alone: the units follow it whatever the rows' pattern. (The largest
// coefficient in each column, or in each row and column taken in turns, does not: with rows and
// columns scaled by 10^U(-3,3), a grid's columns, each in 2-4 rows, kept curvatures of 1e-5..1e6
// where the model's are 1, and the interior point method ran 10-50 times as long as on the model as
// given.) The normal equations, by conjugate gradients from 0 (a diagonal preconditioner: the count
// of each row's and column's entries, a curvature's term added); the rows keep their units here (the
// method scales them, rowsScaled).
// The spread of the Hessian's diagonal in columns of the units col: its 90th percentile over its 10th
// (1 with fewer than two curvatures)
static double curvatureSpread(const QpData& d, const std::vector<double>& col) {
  std::vector<double> c;
  for (int j = 0; j < d.n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qidx[k] == j && d.qval[k] > 0 && std::isfinite(d.qval[k])) c.push_back(d.qval[k] * col[j] * col[j]);
  if (c.size() < 2) return 1;
  size_t lo = c.size() / 10, hi = c.size() - 1 - c.size() / 10;
  std::nth_element(c.begin(), c.begin() + lo, c.end());
  double least = c[lo];
  std::nth_element(c.begin(), c.begin() + hi, c.end());
  return c[hi] / least;
}

// The columns' balanced units: with curved, the Hessian's diagonal in the least squares too, w_j (log2
// q_jj + 2 gamma_j)^2 with w_j the column's count of entries (at least 1), a column's unit weighing its
// curvature as much as its rows. Its terms shift with the columns' scaling as A's do.
static std::vector<double> balancedColumns(const QpData& d, bool curved) {
  int n = d.n, m = d.m, N = m + n;
  std::vector<double> b(N, 0.0), cnt(N, 0.0), v(N, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (std::isfinite(d.aval[k]) && d.aval[k] != 0) {
        double l = std::log2(std::fabs(d.aval[k]));
        b[d.aidx[k]] -= l, b[m + j] -= l;
        cnt[d.aidx[k]] += 1, cnt[m + j] += 1;
      }
  for (int j = 0; j < n && curved; ++j) {
    double q = 0;
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qidx[k] == j) q += d.qval[k];
    if (!(q > 0 && std::isfinite(q))) continue;
    double w = std::max(1.0, cnt[m + j]);
    b[m + j] -= 2 * w * std::log2(q), cnt[m + j] += 4 * w;
  }
  // out = N v: (row i) cnt_i v_i + sum_j v_j; (column j) sum_i v_i + cnt_j v_j (cnt_j with 4 w_j)
  auto times = [&](const std::vector<double>& x, std::vector<double>& out) {
    for (int t = 0; t < N; ++t) out[t] = cnt[t] * x[t];
    for (int j = 0; j < n; ++j)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (std::isfinite(d.aval[k]) && d.aval[k] != 0) out[d.aidx[k]] += x[m + j], out[m + j] += x[d.aidx[k]];
  };
  std::vector<double> r = b, z(N), p(N), q(N);
  auto precond = [&] {
    for (int t = 0; t < N; ++t) z[t] = cnt[t] > 0 ? r[t] / cnt[t] : 0.0;
  };
  auto dot = [&](const std::vector<double>& x, const std::vector<double>& y) {
    double a = 0;
    for (int t = 0; t < N; ++t) a += x[t] * y[t];
    return a;
  };
  precond();
  p = z;
  double rz = dot(r, z), target = kBalanceTol * kBalanceTol * dot(b, b);
  for (int it = 0; it < kBalanceSteps && dot(r, r) > target && rz > 0; ++it) {
    times(p, q);
    double pq = dot(p, q);
    if (!(pq > 0)) break;
    double alpha = rz / pq;
    for (int t = 0; t < N; ++t) v[t] += alpha * p[t], r[t] -= alpha * q[t];
    precond();
    double rz2 = dot(r, z);
    for (int t = 0; t < N; ++t) p[t] = z[t] + rz2 / rz * p[t];
    rz = rz2;
  }
  std::vector<double> col(n, 1.0);
  for (int j = 0; j < n; ++j) {
    if (cnt[m + j] > 0) {
      double g = std::min(std::max(v[m + j], -kBalanceExp), kBalanceExp);
      col[j] = std::ldexp(1.0, static_cast<int>(std::lround(g)));
    } else {
      // columns in no row (and of no curvature): their own unit (qpScaling's) where it has one, else 1
      col[j] = static_cast<int>(d.colScale.size()) == n && d.colScale[j] > 0 ? d.colScale[j] : 1.0;
    }
  }
  return col;
}

static bool diagonalStands(const QpData& d) {
  std::vector<double> diag(d.n, 0.0), off(d.n, 0.0);
  for (int j = 0; j < d.n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qidx[k] == j) diag[j] += d.qval[k];
  for (int j = 0; j < d.n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      int i = d.qidx[k];
      if (i == j || d.qval[k] == 0) continue;
      if (!(diag[i] > 0 && diag[j] > 0)) return false;
      double share = std::fabs(d.qval[k]) / std::sqrt(diag[i] * diag[j]);
      if (!std::isfinite(share)) return false;
      off[i] += share, off[j] += share;
    }
  for (double v : off)
    if (v > kOffShare) return false;
  return true;
}

// The columns' balanced units as qpBalanced takes them, from col, those of A's entries alone
static std::vector<double> balancedUnits(const QpData& d, std::vector<double> col) {
  int n = d.n;
  // A's entries alone spread the curvatures far apart (DTOC3's 1.6e6, QGROW7's 1.6e6, HUESTIS's 2.6e5,
  // KSIP's 7e11, where the model's are within 6; scaled copies of them ran 10-40 times as long as the
  // models): the units with the curvatures weighed too where those keep them kCurvatureSpread times
  // the closer (within 20 on those; not elsewhere: QFORPLAN's with its rows and columns scaled, its
  // curvatures 32 apart, took 0.3 s in A's units and stalled for 60 s in the others), and only where
  // the diagonal stands for the curvature (diagonalStands: under a Hessian of low rank with rows nearly
  // parallel, in those units a point 2e-5 above the optimum passed the check)
  if (diagonalStands(d)) {
    std::vector<double> curvedCol = balancedColumns(d, true);
    if (curvatureSpread(d, col) > kCurvatureSpread * curvatureSpread(d, curvedCol)) col.swap(curvedCol);
  }
  // the curvatures' spread (their 10th to 90th percentile) in these units against the QP's own ones
  // (qpScaling's): the least squares put a column whose entries spread over many decades (powers of a
  // point in [0, 1], KSIP's rows) far from its largest entry, and its curvature with it (1e16 apart
  // where the model's are all 1; the method's answers failed the check after 76 steps, where in the
  // own units it answers at once): the own units where they keep the curvatures the closer
  if (static_cast<int>(d.colScale.size()) == n &&
      curvatureSpread(d, col) > kCurvatureSpread * curvatureSpread(d, d.colScale))
    col = d.colScale;
  return col;
}

void qpBalanced(const QpData& d, QpScaled& s) {
  int n = d.n;
  std::vector<double> col = balancedUnits(d, balancedColumns(d, false));
  // the objective: its largest cost or curvature in these units 1
  double obj = 0;
  for (int j = 0; j < n; ++j) {
    obj = std::max(obj, std::fabs(d.cost[j]) * col[j]);
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      obj = std::max(obj, std::fabs(d.qval[k]) * col[j] * col[d.qidx[k]]);
  }
  obj = obj > 0 && std::isfinite(obj) && std::isfinite(1 / obj) ? std::ldexp(1.0, -std::ilogb(obj)) : 1.0;
  QpData u = d;
  u.colScale = std::move(col);
  u.objScale = obj;
  qpScaled(u, s, QpUnits::kOwn);
}

// The curvatures' spread in the balanced units against the model's as they are (every column's unit
// 1); whether those units spread them, in A's entries' units alone. A QP whose curvatures lie close together as given while its rows' entries spread over many
// decades (an LP's columns next to a block of curvatures, A's entries over eight decades) has its
// balanced units, drawn from those entries, spread its curvatures by 1e5 and more: the method's run
// there took 1,300-3,200 steps and its answers failed the check, where on the model as it is it
// answered in 30-180 steps. Where its rows and columns were scaled instead, its curvatures spread as
// given and the balanced units bring them back together (KSIP's rows, its columns scaled by 10^+-1.5:
// 8e5 apart on the model, within 220 in those units).
QpCurvedUnits qpCurvedUnits(const QpData& d) {
  double model = curvatureSpread(d, std::vector<double>(d.n, 1.0));
  std::vector<double> entries = balancedColumns(d, false);
  if (model > kCurvatureSpread * curvatureSpread(d, balancedUnits(d, entries))) return QpCurvedUnits::kModelApart;
  if (curvatureSpread(d, entries) > kCurvatureSpread * model) return QpCurvedUnits::kBalancedApart;
  return QpCurvedUnits::kAlike;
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
