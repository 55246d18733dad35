// Rays of descent of a convex QP: the test of a direction (near the recession cone, of no curvature
// and of descent, taken onto the cone's faces and Q's null space), and Q's rows stacked below the
// QP's rows, the system on which a direction is taken onto Q's null space.
#include "highs/qp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

constexpr char kOff = kQpOff, kAtLo = kQpAtLo, kAtUp = kQpAtUp, kFixed = kQpFixed;

}  // namespace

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
  if (!qpSolveActive(hx, cs, rs, u, y, false, [] { return false; })) return false;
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

}  // namespace qlvo
