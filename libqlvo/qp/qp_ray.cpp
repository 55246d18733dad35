// Rays of descent of a convex QP: the test of a direction (near the recession cone, of no curvature
// and of descent, taken onto the cone's faces and Q's null space), and Q's rows stacked below the
// QP's rows, the system on which a direction is taken onto Q's null space.
#include "qp/qp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

constexpr char kOff = kQpOff, kAtLo = kQpAtLo, kAtUp = kQpAtUp, kFixed = kQpFixed;
// qpFaceRay: the tolerances of the nearest direction's QP (its sides at 0, its costs within 1); the
// least nearest direction that counts as one (its size is the slope along it, over the costs' largest:
// equality rows, a Hessian B'B formed in floating point, a slope of 1e-13 of the costs along an
// integer ray that no curvature stops, as stored; the columns rescaled by 10^U(-1,1), one of 6e-16
// of the costs in the QP's units, its slope 300 times beyond its rounding: rayNear judges the
// direction, this floor only ends the search where nothing is left of it)
constexpr double kFaceTol = 1e-9, kFaceLeast = 1e-18;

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

// Each row's weight in a direction's activity: the sum of its entries' sizes
std::vector<double> rowWeights(const QpData& d) {
  std::vector<double> arow(d.m, 0.0);
  for (int j = 0; j < d.n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) arow[d.aidx[k]] += std::fabs(d.aval[k]);
  return arow;
}

// Whether the direction u (au = A u) keeps to the recession cone of the sides: each column within
// cone of its sides' side, each row within cone times its weight
bool inCone(const QpData& d, const double* u, const double* au, const std::vector<double>& arow, double cone) {
  for (int j = 0; j < d.n; ++j)
    if ((finite(d.clo[j]) && u[j] < -cone) || (finite(d.cup[j]) && u[j] > cone)) return false;
  for (int i = 0; i < d.m; ++i) {
    double tol = cone * arow[i];
    if ((finite(d.rlo[i]) && au[i] < -tol) || (finite(d.rup[i]) && au[i] > tol)) return false;
  }
  return true;
}

}  // namespace

namespace {

// The recession cone's system: the model with every finite side moved to 0 and Q's rows stacked below
// its rows, held at 0 (Qu = 0); even: each row of both scaled to its largest entry (the same system,
// better conditioned where the rows' scales lie decades apart and Q's entries far above A's). A solve
// on an active set of it (qpSolveActive, not exact) takes a direction to the nearest one on that
// face of the cone with no curvature.
struct ConeSystem {
  std::vector<double> clo, cup, rlo, rup, val;
  QRows s;
  QpData h;
};

void coneSystem(const QpData& d, ConeSystem& c, bool even) {
  int n = d.n, m = d.m;
  c.clo.resize(n), c.cup.resize(n), c.rlo.assign(m, 0.0), c.rup.assign(m, 0.0);
  for (int j = 0; j < n; ++j) c.clo[j] = finite(d.clo[j]) ? 0.0 : -INFINITY, c.cup[j] = finite(d.cup[j]) ? 0.0 : INFINITY;
  for (int i = 0; i < m; ++i) c.rlo[i] = finite(d.rlo[i]) ? 0.0 : -INFINITY, c.rup[i] = finite(d.rup[i]) ? 0.0 : INFINITY;
  c.s = qpStackQ(d);
  c.rlo.resize(c.s.m, 0.0), c.rup.resize(c.s.m, 0.0);
  c.h = d;
  c.h.m = c.s.m;
  c.h.clo = c.clo.data(), c.h.cup = c.cup.data(), c.h.rlo = c.rlo.data(), c.h.rup = c.rup.data();
  c.val = c.s.val;
  if (even) {
    std::vector<double> rowMax(c.s.m, 0.0);
    int nz = c.s.start[n];
    for (int k = 0; k < nz; ++k) rowMax[c.s.idx[k]] = std::max(rowMax[c.s.idx[k]], std::fabs(c.s.val[k]));
    for (int k = 0; k < nz; ++k)
      if (rowMax[c.s.idx[k]] > 0) c.val[k] /= rowMax[c.s.idx[k]];
  }
  c.h.astart = c.s.start.data(), c.h.aidx = c.s.idx.data(), c.h.aval = c.val.data();
}

// u (n entries) taken to the nearest direction with Qu = 0 on the face of the cone that cs, rs (the
// model's columns and rows) hold: columns not off at 0, rows not off with a'u = 0.
bool toFace(const ConeSystem& c, const std::vector<char>& cs, std::vector<char> rs, std::vector<double>& u,
            const std::function<bool()>& stop) {
  rs.resize(c.s.m, kFixed);
  std::vector<double> y(c.s.m, 0.0);
  return qpSolveActive(c.h, cs, rs, u, y, false, stop);
}

// The costs written as the nearest direction's QP leaves them (qpFaceRay): c / scale = -v + M'w + r,
// M the cone's system's rows (the model's, then Q's, as coneSystem has them), w their multipliers,
// r the columns'. For a direction u in the cone with Mu = 0 exactly and no part off the sides r
// holds, c'u is the slope's own; u as computed lies off that by rounding, and the slope it shows
// is off by scale (w'Mu + r'u) at most (v'u's part of it is of second order).
struct ConeCosts {
  const double* w = nullptr;  // per row of the cone's system
  const double* r = nullptr;  // per column
  double scale = 1;
};

// Whether the direction u (its largest entry 1 in magnitude) lies near the recession cone, of no
// curvature and of descent, and still does once taken exactly onto the cone's faces and Q's null
// space it lies near. colSlack, rowSlack (per column, row; none: 0): how far a column's or a row's
// value may lie beyond 0 on a side that it has and still count as near. even: the cone's system with
// its rows scaled (see coneSystem). Of descent: a slope of kSlope of the costs' largest; with the
// costs written on the cone's system (costs, on that of even), down to kSlopeLeast of c'u's terms where the
// slope lies kSure times beyond what u's rounding off the cone and Q's null space can make of it and
// the costs' own rounding (kCostUlps of each term of c'u). With costs, u is the nearest direction's
// solution, whose sides hold to kFaceTol: a direction of 1e-11 of the costs crossed a column's bound
// by 7 % of its size there; the sides it crosses are held, and the direction taken onto the face
// (again, for a few rounds, while that crosses others: on columns scaled by 10^U(-3,3), the direction
// taken onto the face crossed another column's bound by 2e-3 of its size).
// doubt (with costs): set where all else holds and the slope lies beyond kDoubt but not kSure times
// that rounding; no ray is certified, but the point the search started from is none to call optimal
// either (slopes of 1e-14..1e-12 of the costs, 20..900 times the costs' rounding in c'u's terms, along
// integer rays with a Hessian B'B formed in floating point: steps of 1e6..1e8 along them improved the
// objective by 1e-6 of it and more).
bool rayNear(const QpData& d, std::vector<double>& u, const std::vector<double>& colSlack,
             const std::vector<double>& rowSlack, bool even = false, const ConeCosts* costs = nullptr,
             bool* doubt = nullptr, double kNear = 1e-6) {
  int n = d.n, m = d.m;
  double big = 0;
  // near the cone (kNear of the direction's size; its curvature kNear of Q's largest entry times n):
  // taken onto its faces; in it: strictly, after that
  constexpr double kCone = 1e-9, kFlat = 1e-12, kSlope = 1e-9, kRound = 32;
  // (the costs in the QP's units: two roundings of each, besides the one they came with)
  constexpr double kSlopeLeast = 1e-15, kSure = 1e3, kDoubt = 4, kCostUlps = 2;
  // the rounds of holding the sides that the direction taken onto the face crosses
  constexpr int kHoldRounds = 8;
  // the least share of the direction left once taken onto the face: the nearest direction, found
  // to kFaceTol where its size is the slope's (1e-12 of the costs), may lie off the face by more
  // (45 % of one of 2e-12 of the costs lay off it, and the slope of the rest was 1e4 times its
  // rounding); what is left is judged as strictly either way
  constexpr double kKept = 0.5, kKeptFace = 0.1;
  std::vector<double> au(m), arow = rowWeights(d);
  d.aTimes(u.data(), au.data());
  // cheap first: a direction of no descent or clear curvature is no ray
  double cscale = 0, qscale = 0, slope = 0, curv = 0, cterms = 0;
  std::vector<double> qu(n);
  for (int j = 0; j < n; ++j)
    cscale = std::max(cscale, std::fabs(d.cost[j])), slope += d.cost[j] * u[j], cterms += std::fabs(d.cost[j] * u[j]);
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) qscale = std::max(qscale, std::fabs(d.qval[k]));
  d.qTimes(u.data(), qu.data());
  for (int j = 0; j < n; ++j) curv += u[j] * qu[j];
  // (the least slope searched for: of c'u's own terms where the costs write it, the same in any
  // units of the columns; the largest cost is not: a slope of 2e-13 of c'u's terms lay at 6e-16 of
  // it with the columns in the QP's units, and above or below kSlopeLeast of it as they were
  // rescaled by 2^-1..2^1)
  double least = costs ? kSlopeLeast * cterms : kSlope * cscale;
  if (!(cscale > 0) || !(slope < -least) || !(curv <= kNear * qscale * n)) return false;
  std::vector<char> cs(n, kOff), rs(m, kOff);
  for (int j = 0; j < n; ++j) {
    bool lo = finite(d.clo[j]), up = finite(d.cup[j]);
    double tol = kNear + colSlack[j];
    if (!costs && ((lo && u[j] < -tol) || (up && u[j] > tol))) return false;
    cs[j] = lo && up ? kFixed : lo && u[j] <= tol ? kAtLo : up && u[j] >= -tol ? kAtUp : kOff;
  }
  for (int i = 0; i < m; ++i) {
    bool lo = finite(d.rlo[i]), up = finite(d.rup[i]);
    double tol = kNear * arow[i] + rowSlack[i];
    if (!costs && ((lo && au[i] < -tol) || (up && au[i] > tol))) return false;
    rs[i] = lo && up ? kFixed : lo && au[i] <= tol ? kAtLo : up && au[i] >= -tol ? kAtUp : kOff;
  }
  // and onto Q's null space
  ConeSystem c;
  coneSystem(d, c, even);
  const std::vector<double> near = u;
  for (int round = 0;; ++round) {
    u = near;
    if (!toFace(c, cs, rs, u, [] { return false; })) return false;
    big = 0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(u[j]));
    if (!(big > (costs ? kKeptFace : kKept)) || !std::isfinite(big)) return false;  // mostly off the cone
    for (int j = 0; j < n; ++j) u[j] /= big;
    d.aTimes(u.data(), au.data());
    if (!costs || round == kHoldRounds) break;
    bool held = false;
    for (int j = 0; j < n; ++j) {
      if (cs[j] != kOff) continue;
      if (finite(d.clo[j]) && u[j] < -kCone) cs[j] = kAtLo, held = true;
      else if (finite(d.cup[j]) && u[j] > kCone) cs[j] = kAtUp, held = true;
    }
    for (int i = 0; i < m; ++i) {
      if (rs[i] != kOff) continue;
      double tol = kCone * arow[i];
      if (finite(d.rlo[i]) && au[i] < -tol) rs[i] = kAtLo, held = true;
      else if (finite(d.rup[i]) && au[i] > tol) rs[i] = kAtUp, held = true;
    }
    if (!held) break;
  }
  if (!inCone(d, u.data(), au.data(), arow, kCone)) return false;
  slope = 0;
  for (int j = 0; j < n; ++j) slope += d.cost[j] * u[j];
  if (costs) {
    cterms = 0;
    for (int j = 0; j < n; ++j) cterms += std::fabs(d.cost[j] * u[j]);
    least = kSlopeLeast * cterms;
  }
  if (!(slope < -least)) return false;
  bool unsure = false;
  if (costs) {
    // beyond what rounding makes of it, whatever its share of the costs? (u's residuals on the
    // cone's system, each weighed by its multiplier, and the costs' rounding in c'u's terms; c'u
    // summed without rounding of its own: n eps of its terms, the bound of a plain sum, lay above
    // slopes of 1e-11 of the costs along rays that no curvature stops; a direction across rows
    // nearly copies of one another, their multipliers large and opposed, showed a slope above 1e-9
    // of the costs in the costs' units on a bounded QP, all of it their residuals' weight)
    std::vector<double> mu(c.s.m);
    c.h.aTimes(u.data(), mu.data());
    double off = 0, terms = 0;
    QpTwoSum exact;
    for (int k = 0; k < c.s.m; ++k) off += std::fabs(costs->w[k] * mu[k]);
    for (int j = 0; j < n; ++j)
      off += std::fabs(costs->r[j] * u[j]), terms += std::fabs(d.cost[j] * u[j]), exact.addProduct(d.cost[j], u[j]);
    off = off * costs->scale + kCostUlps * DBL_EPSILON * terms;
    if (!(exact.value() < -kSure * off)) {
      if (!doubt || !(exact.value() < -kDoubt * off)) return false;
      unsure = true;
    }
  }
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
  bool flat = curv <= kFlat * qscale * n && curv <= kRound * DBL_EPSILON * gross;
  if (flat && unsure) *doubt = true;
  return flat && !unsure;
}

// The nearest direction's QP p solved once, exactly, on the face that v and its multipliers w, r
// show (the columns and rows they hold at their sides): its solution and multipliers, when the solve
// meets its system. Where the slope lies near rounding the nearest direction is tiny, and the
// finish's descent, solved to kFaceTol, may refuse it or give it roughly: its test weighs the
// first-order errors against the objective, which such a direction makes tiny (a direction of 6e-16
// of the costs, the objective 7e-26 against errors of 1.2e-25, where the slope lay 300 times beyond
// its rounding), and directions of 2e-13..4e-12 of the costs met Q's rows to the tolerance only,
// mostly off Q's null space, where the slope along the exact one lay 7e4..6e5 times beyond its
// rounding.
bool faceSolve(const QpData& p, std::vector<double>& v, std::vector<double>& w, std::vector<double>& r,
               const std::function<bool()>& stop) {
  int n = p.n, m = p.m;
  std::vector<char> cs(n), rs(m);
  std::vector<double> pv(m);
  p.aTimes(v.data(), pv.data());
  for (int j = 0; j < n; ++j) cs[j] = qpGuessSide(v[j], p.clo[j], p.cup[j], r[j]);
  for (int i = 0; i < m; ++i) rs[i] = qpGuessSide(pv[i], p.rlo[i], p.rup[i], w[i]);
  std::vector<double> x(n, 0.0), y = w, z;
  bool reached = false;
  if (!qpSolveActive(p, cs, rs, x, y, true, stop, false, &reached) || !reached) return false;
  qpReducedCosts(p, x.data(), y.data(), z);
  for (int j = 0; j < n; ++j)
    if (cs[j] == kOff) z[j] = 0;
  v.swap(x), w.swap(y), r.swap(z);
  return true;
}

// The answer's multipliers x, y (in u's units) on the cone's system c of u (its rows scaled): the
// rows' y and -x for Q's rows (so that they write the costs as y'A - x'Q plus the columns' reduced
// costs), each times its row's scale, over cmax (the costs' largest), as the nearest direction's QP
// takes them.
std::vector<double> ownMultipliers(const ConeSystem& c, const QpData& u, const std::vector<double>& xs,
                                   const std::vector<double>& ys, double cmax) {
  int n = u.n, m = u.m, rows = c.s.m;
  std::vector<double> rowScale(rows, 0.0), mult(rows, 0.0);
  int nz = c.s.start[n];
  for (int k = 0; k < nz; ++k)
    if (c.val[k] != 0) rowScale[c.s.idx[k]] = c.s.val[k] / c.val[k];
  for (int i = 0; i < m; ++i) mult[i] = ys[i];
  // Q's rows in qpStackQ's order
  std::vector<int> rowOf(n, -1);
  int k = m;
  for (int j = 0; j < n; ++j)
    for (int e = u.qstart[j]; e < u.qstart[j + 1]; ++e)
      if (u.qval[e] != 0) {
        int i = u.qidx[e];
        if (rowOf[i] < 0) rowOf[i] = k++;
        if (rowOf[j] < 0) rowOf[j] = k++;
      }
  if (k != rows) return {};
  for (int j = 0; j < n; ++j)
    if (rowOf[j] >= 0) mult[rowOf[j]] = -xs[j];
  for (int i = 0; i < rows; ++i) mult[i] *= rowScale[i] / cmax;
  return mult;
}

}  // namespace

bool qpRay(const QpData& d, const double* x, std::vector<double>* ray) {
  // the direction taken onto the face it shows and the Hessian factor's null space first (a few
  // milliseconds where the cone's system below took 0.07 s on 230 columns of a dense Hessian)
  if (qpRayByFaceOfPoint(d, x, ray)) return true;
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
  if (rayNear(d, v, colSlack, rowSlack)) {
    if (ray) ray->swap(v);
    return true;
  }
  // A point far out along a line of the cone (free columns, rows with both sides) may lie on the
  // side of ascent: the opposite direction is then the ray (a singular system's solution far out
  // along a flat line passes the check there)
  for (double& e : u) e = -e;
  if (!rayNear(d, u, colSlack, rowSlack)) return false;
  if (ray) ray->swap(u);
  return true;
}

bool qpRayDirection(const QpData& d, const double* dir, std::vector<double>* ray, double near) {
  int n = d.n;
  double big = 0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(dir[j]));
  if (!(big > 0) || !std::isfinite(big)) return false;
  std::vector<double> u(n);
  for (int j = 0; j < n; ++j) u[j] = dir[j] / big;
  if (!rayNear(d, u, std::vector<double>(n, 0.0), std::vector<double>(d.m, 0.0), false, nullptr, nullptr, near))
    return false;
  if (ray) ray->swap(u);
  return true;
}

namespace {

constexpr double kDominant = 1 + 1e-9;  // a diagonal's margin over the sum of its row's others'

}  // namespace

bool qpPinnedByPattern(const QpData& d, const std::vector<char>& sign, const std::vector<char>& rowSign,
                       std::vector<char>& zero) {
  int n = d.n, m = d.m;
  zero.assign(n, 0);
  for (int j = 0; j < n; ++j) zero[j] = sign[j] == 0;
  std::vector<double> diag(n, 0.0);
  std::vector<std::vector<std::pair<int, double>>> others(n);  // each column's other Hessian entries
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e) {
      if (d.qval[e] == 0) continue;
      int i = d.qidx[e];
      double a = std::fabs(d.qval[e]);
      if (i == j) diag[j] = d.qval[e];
      else others[i].emplace_back(j, a), others[j].emplace_back(i, a);
    }
  // whether a term a u_j can be > 0, < 0
  auto canPos = [&](double a, int j) { return (a > 0 && sign[j] != 2) || (a < 0 && sign[j] != 1); };
  auto canNeg = [&](double a, int j) { return (a < 0 && sign[j] != 2) || (a > 0 && sign[j] != 1); };
  // the rows row-wise, and per row its terms in columns not at 0: how many, how many can be > 0, < 0
  std::vector<int> rstart(m + 1, 0), live(m, 0), pos(m, 0), neg(m, 0);
  for (int k = 0; k < d.astart[n]; ++k)
    if (d.aval[k] != 0) ++rstart[d.aidx[k] + 1];
  for (int i = 0; i < m; ++i) rstart[i + 1] += rstart[i];
  std::vector<int> rcol(rstart[m]), fill(rstart.begin(), rstart.end() - 1);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      if (d.aval[k] == 0) continue;
      int i = d.aidx[k];
      rcol[fill[i]++] = j;
      if (!zero[j]) ++live[i], pos[i] += canPos(d.aval[k], j), neg[i] += canNeg(d.aval[k], j);
    }
  std::vector<int> todo, qleft(n, 0);
  auto atZero = [&](int j) {
    if (!zero[j]) zero[j] = 1, todo.push_back(j);
  };
  auto rowRule = [&](int i) {
    bool lo = rowSign[i] & 1, up = rowSign[i] & 2;
    if (live[i] > 0 && ((lo && pos[i] == 0) || (up && neg[i] == 0) || (lo && up && live[i] == 1)))
      for (int q = rstart[i]; q < rstart[i + 1]; ++q) atZero(rcol[q]);
  };
  for (int j = 0; j < n; ++j) {
    for (auto& o : others[j]) qleft[j] += !zero[o.first];
    if (!zero[j] && diag[j] != 0 && qleft[j] == 0) atZero(j);
  }
  for (int i = 0; i < m; ++i) rowRule(i);
  for (;;) {
    while (!todo.empty()) {
      int j = todo.back();
      todo.pop_back();
      for (auto& o : others[j])
        if (--qleft[o.first] == 0 && diag[o.first] != 0) atZero(o.first);
      for (int e = d.astart[j]; e < d.astart[j + 1]; ++e) {
        if (d.aval[e] == 0) continue;
        int i = d.aidx[e];
        --live[i], pos[i] -= canPos(d.aval[e], j), neg[i] -= canNeg(d.aval[e], j);
        rowRule(i);
      }
    }
    bool dominant = true, some = false;
    for (int j = 0; j < n && dominant; ++j) {
      if (zero[j] || diag[j] == 0) continue;
      double sum = 0;
      for (auto& o : others[j])
        if (!zero[o.first]) sum += o.second;
      some = true, dominant = diag[j] > kDominant * sum;
    }
    if (!some || !dominant) break;
    for (int j = 0; j < n; ++j)
      if (!zero[j] && diag[j] != 0) atZero(j);
  }
  for (int j = 0; j < n; ++j)
    if (!zero[j] && d.cost[j] != 0) return false;
  return true;
}

namespace {

// Whether the direction v (in u's units) lies in the recession cone and holds no curvature, as rayNear
// judges them once taken onto the face: the ray found in the units of the costs judged again in the
// QP's own, where a column of a tiny cost is not one of a large unit
bool flatInCone(const QpData& u, std::vector<double> v) {
  constexpr double kCone = 1e-9, kFlat = 1e-12, kRound = 32;
  int n = u.n, m = u.m;
  double big = 0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(v[j]));
  if (!(big > 0) || !std::isfinite(big)) return false;
  for (double& e : v) e /= big;
  std::vector<double> av(m), qv(n);
  u.aTimes(v.data(), av.data());
  if (!inCone(u, v.data(), av.data(), rowWeights(u), kCone)) return false;
  u.qTimes(v.data(), qv.data());
  double curv = 0, gross = 0, qscale = 0;
  for (int j = 0; j < n; ++j) {
    curv += v[j] * qv[j];
    for (int k = u.qstart[j]; k < u.qstart[j + 1]; ++k) {
      qscale = std::max(qscale, std::fabs(u.qval[k]));
      gross += (u.qidx[k] == j ? 1.0 : 2.0) * std::fabs(u.qval[k] * v[j] * v[u.qidx[k]]);
    }
  }
  return curv <= kFlat * qscale * n && curv <= kRound * DBL_EPSILON * gross;
}

}  // namespace

bool qpFaceRay(const QpData& d, const double* x, const double* y, const double* z, const std::function<bool()>& stop,
               bool* doubt, std::vector<double>* dir) {
  int n = d.n, m = d.m;
  if (doubt) *doubt = false;
  if (n == 0) return false;
  // the columns that no direction of the cone with Qu = 0 moves: where only those of no cost are
  // left, none is of descent (the search took some hundreds of factorisations on LP-like QPs, each
  // releasing one side, to find none); else they are fixed in the search (a few then)
  std::vector<char> sign(n), rowSign(m), zero;
  for (int j = 0; j < n; ++j) {
    bool lo = finite(d.clo[j]), up = finite(d.cup[j]);
    sign[j] = lo && up ? 0 : lo ? 1 : up ? 2 : 3;
  }
  for (int i = 0; i < m; ++i) rowSign[i] = (finite(d.rlo[i]) ? 1 : 0) | (finite(d.rup[i]) ? 2 : 0);
  if (qpPinnedByPattern(d, sign, rowSign, zero)) return false;
  // in units where every column of a cost holds it in [1, 2) (a power of 2: exact, and a rescaling of
  // the model's columns leaves them as they are), those of none in the QP's: the nearest direction's
  // size is then the slope over c'd's own terms, in any units of the model. (In the QP's units a slope
  // of 2e-13 of c'd's terms, 200 times its rounding, made a nearest direction of 6e-16 of the largest
  // cost or more as the columns were rescaled by 2^-1..2^1, below what the descent resolves, and
  // copies of an unbounded QP were answered optimal or not as their units fell.)
  QpScaled s;
  QpData byCost = d;
  byCost.colScale.resize(n, 1.0);
  if (static_cast<int>(d.colScale.size()) != n) byCost.colScale.assign(n, d.colUnit > 0 ? d.colUnit : 1.0);
  byCost.objScale = 1;
  for (int j = 0; j < n; ++j)
    if (d.cost[j] != 0 && std::isfinite(d.cost[j])) byCost.colScale[j] = std::ldexp(1.0, -std::ilogb(d.cost[j]));
  qpScaled(byCost, s);
  QpScaled ownUnits;
  qpScaled(d, ownUnits);
  const QpData& u = s.d;
  std::vector<double> xs(x, x + n), ys(y, y + m), zs(z, z + n), ax(m);
  s.in(xs.data(), ys.data(), zs.data());
  u.aTimes(xs.data(), ax.data());
  double cmax = 0;
  for (int j = 0; j < n; ++j) cmax = std::max(cmax, std::fabs(u.cost[j]));
  if (!(cmax > 0) || !std::isfinite(cmax)) return false;
  // The direction nearest the costs' negative (over their largest) within the cone and Q's null space:
  // the QP min v'v / 2 + c'v / cmax on the cone's system, solved by the finish's active-set descent
  // from v = 0 on the face the point holds (its sides held there, by their multipliers). Its solution
  // is 0 exactly when no ray of descent exists.
  ConeSystem c;
  coneSystem(u, c, true);
  for (int j = 0; j < n; ++j)
    if (zero[j]) c.clo[j] = c.cup[j] = 0;  // (the same directions: the search on fewer columns)
  std::vector<double> cost(n), ones(n, 1.0);
  for (int j = 0; j < n; ++j) cost[j] = u.cost[j] / cmax;
  QpData p = c.h;
  p.cost = cost.data();
  p.qstart.resize(n + 1);
  std::vector<int> diag(n);
  for (int j = 0; j <= n; ++j) p.qstart[j] = j;
  for (int j = 0; j < n; ++j) diag[j] = j;
  p.qidx = diag.data(), p.qval = ones.data();
  p.offset = 0, p.colScale.clear(), p.objScale = 1, p.colUnit = 1, p.evenObjUnit = 1;
  std::vector<double> v(n, 0.0), w(c.s.m, 0.0), r(n, 0.0);
  for (int j = 0; j < n; ++j) {
    char g = qpGuessSide(xs[j], u.clo[j], u.cup[j], zs[j]);
    r[j] = g == kAtLo ? 1.0 : g == kAtUp ? -1.0 : 0.0;
  }
  for (int i = 0; i < m; ++i) {
    char g = qpGuessSide(ax[i], u.rlo[i], u.rup[i], ys[i]);
    w[i] = g == kAtLo ? 1.0 : g == kAtUp ? -1.0 : 0.0;
  }
  // The held rows' multipliers start from the answer's own (the solves start there, and on a singular
  // system stay near them): with more sides held than columns (LP-like QPs with few columns of
  // curvature, degenerate at the answer) a start of 0 or 1 gave multipliers of wrong signs, and the
  // descent released one side a round to its 400 (QSCSD1's shape: 900 factorisations, 0.4 s of a
  // 0.45 s solve, and no direction found); from the answer's, which are of the right signs there, the
  // first set passes. (The sides held are the same: the answer's rows keep their signs.)
  std::vector<double> own = ownMultipliers(c, u, xs, ys, cmax);
  for (size_t i = 0; i < own.size(); ++i) {
    bool held = i >= static_cast<size_t>(m) || w[i] != 0 || (finite(u.rlo[i]) && u.rlo[i] == u.rup[i]);
    if (held && std::isfinite(own[i]) && (i >= static_cast<size_t>(m) || w[i] == 0 || own[i] * w[i] > 0)) w[i] = own[i];
  }
  // its multipliers write the costs on the cone's system: the slope along a direction of 1e-10 of
  // the costs (equality rows, a Hessian B'B with entries of 1e3, the costs of its size) is told
  // from rounding by them
  auto ray = [&](std::vector<double> v, const std::vector<double>& w, const std::vector<double>& r) {
    double big = 0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(v[j]));
    if (!(big > kFaceLeast) || !std::isfinite(big)) return false;  // no descent within the cone
    for (double& e : v) e /= big;
    ConeCosts cc;
    cc.w = w.data(), cc.r = r.data(), cc.scale = cmax;
    if (!rayNear(u, v, std::vector<double>(n, 0.0), std::vector<double>(m, 0.0), true, &cc, doubt)) return false;
    s.out(v.data(), nullptr, nullptr);  // (in the model's units: x = colScale x~)
    std::vector<double> own = v;
    ownUnits.in(own.data(), nullptr, nullptr);
    if (!flatInCone(ownUnits.d, own)) return false;
    if (dir) dir->swap(v);
    return true;
  };
  if (qpFinish(p, v, w, r, kFaceTol, kFaceTol, stop, false, false, false, true) && ray(v, w, r)) return true;
  // else the face the descent ended on (or, where it failed, the one it started from) solved exactly
  return !(stop && stop()) && faceSolve(p, v, w, r, stop) && ray(v, w, r);
}

}  // namespace qlvo
