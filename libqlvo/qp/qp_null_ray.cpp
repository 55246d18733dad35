// Rays of descent through a factor of the Hessian: Q = F F' on the columns its entries touch (a
// pivoted Cholesky factor of that dense block, of Q's rank r), so that Qu = 0 exactly when F'u = 0: r
// rows where Q has a row for each column it touches (a Hessian B B' of rank 303 on 599 columns: 303
// dense rows in place of 599 that only 303 span). A direction near a ray (the drift of an interior
// point method's points out along it) is taken onto the face of the recession cone it shows and onto
// F's null space by a dense least-squares projection, the sides it then crosses held, and judged.
#include "qp/qp.h"
#include "slp/dense_lower.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

// A pivot left below this share of the block's largest diagonal ends the factor: those of B B' formed
// in floating point lie 1e-15 of it beyond the rank, the rank's own above 1e-2 on the bench's
// shapes. (A Hessian nearly singular in between gives a factor whose null space holds directions
// of slight curvature: the judgement below refuses them.)
constexpr double kPivotDrop = 1e-12, kIndefinite = 1e-9;
// The dense block: at most kFactorFlops for the factor (k^3 / 3 at full rank, about one step of the
// interior point method on such a block: k up to 2,080; a Hessian B B' of rank 500 on 1,000 columns,
// 0.03 s, where without it the method ran 36 s before its verdict).
constexpr double kFactorFlops = 3e9;
// A projection's dense system: at most kProjectFlops (twice its rows squared times its columns for
// each pass of its orthogonalisation; less where the caller asks) and kProjectEntries entries.
constexpr double kProjectFlops = 5e9, kProjectEntries = 2e7;
// A row of a projection's system left within this share of its size once taken against the rows
// before it depends on them (rounding leaves 1e-16..1e-15 of it; near copies of rows 1e-9).
constexpr double kDependent = 1e-13;
// The rounds of holding the sides the projected direction crosses (each a projection).
constexpr int kHoldRounds = 8;
// The judgement, as qpRayDirection judges its directions: of descent (kSlope of the costs' largest),
// of no curvature (kFlat of Q's largest times n, and kRound roundings of its terms), Q's rows of it
// within kNull of their terms, rows held at 0 within kHeld of theirs.
constexpr double kSlope = 1e-9, kFlat = 1e-12, kRound = 32, kNull = 1e-10, kHeld = 1e-12;
// qpRayByFaceOfPoint: a point beyond this many times the largest side (plus 1) (the interior point
// method's own test of a point going out asks 100)
constexpr double kPointFar = 100;
// qpRayOfCosts: the costs' part left by the projection, beyond this share of their largest, to follow
constexpr double kCostsLeft = 1e-9, kInRange = 1e-12;
// qpRayByFace's first test: a direction of a curvature beyond this share of Q's largest entry times n
// is none to take onto a face (qpRay's own share; the drift of the bench's unbounded shapes 10
// steps out: 1e-10 and below)
constexpr double kQuickCurvature = 1e-6;

// A pivoted Cholesky factor of the dense symmetric matrix a (order k, row-major, overwritten):
// columns of L (k entries each, in a's order) until the largest pivot left is within drop of the
// largest diagonal (densePivotedCholesky); order: the pivots in turn. indefinite: set (nothing
// returned) where a pivot left lies below -kIndefinite of that diagonal.
std::vector<std::vector<double>> pivotedCholesky(double* a, int k, double drop, std::vector<int>& order,
                                                 bool& indefinite) {
  indefinite = false;
  order.clear();
  std::vector<std::vector<double>> l;
  double top = 0;
  for (int i = 0; i < k; ++i) top = std::max(top, a[static_cast<size_t>(i) * k + i]);
  if (!(top > 0) || !std::isfinite(top)) return l;
  std::vector<int> perm;
  int t = densePivotedCholesky(a, k, drop * top, perm, nullptr, -INFINITY);
  // a pivot left clearly below 0: a matrix not positive semidefinite, which this does not factor
  for (int i = t; i < k; ++i)
    if (a[static_cast<size_t>(i) * k + i] < -kIndefinite * top) indefinite = true;
  if (indefinite) return l;
  l.assign(t, std::vector<double>(k, 0.0));
  for (int c = 0; c < t; ++c) {
    order.push_back(perm[c]);
    for (int i = c; i < k; ++i) l[c][perm[i]] = a[static_cast<size_t>(i) * k + c];
  }
  return l;
}

}  // namespace

bool qpHessianFactor(const QpData& d, QpHessianFactor& f) {
  int n = d.n;
  f = QpHessianFactor{};
  std::vector<int> at(n, -1);
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e)
      if (d.qval[e] != 0) {
        for (int c : {j, d.qidx[e]})
          if (at[c] < 0) at[c] = static_cast<int>(f.cols.size()), f.cols.push_back(c);
      }
  int k = static_cast<int>(f.cols.size());
  if (static_cast<double>(k) * k * k / 3 > kFactorFlops) return false;
  // (its lower triangle alone: the factor reads no entry above the diagonal, whose pages are then
  // never touched)
  std::unique_ptr<double[]> a(new double[static_cast<size_t>(k) * k]);
  for (int i = 0; i < k; ++i) std::fill(a.get() + static_cast<size_t>(i) * k, a.get() + static_cast<size_t>(i) * k + i + 1, 0.0);
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e) {
      double v = d.qval[e];
      if (v == 0) continue;
      int r = at[d.qidx[e]], c = at[j];
      a[static_cast<size_t>(std::max(r, c)) * k + std::min(r, c)] = v;
    }
  std::vector<int> order;
  bool indefinite = false;
  auto l = pivotedCholesky(a.get(), k, kPivotDrop, order, indefinite);
  if (indefinite) return false;
  f.rank = static_cast<int>(l.size());
  f.pivots = std::move(order);
  f.rows.reserve(static_cast<size_t>(f.rank) * k);
  for (const auto& c : l) f.rows.insert(f.rows.end(), c.begin(), c.end());
  return true;
}

namespace {

// The factor kept for d's Hessian: its arrays and a hash of its entries (a model changed in place
// keeps its arrays)
struct KeptFactor {
  const int* idx = nullptr;
  const double* val = nullptr;
  int n = -1;
  uint64_t hash = 0;
  // (the one before kept alive too: a caller's reference to it outlives the next question)
  std::shared_ptr<const QpHessianFactor> f, before;
};
thread_local KeptFactor tlKept;

// (the entries in four lanes, each entry's place in turn: one chain of multiplies took 1 ms of 180,300)
uint64_t hessianHash(const QpData& d) {
  int nz = d.n > 0 ? d.qstart[d.n] : 0;
  uint64_t h[4] = {1469598103934665603ull, 1469598103934665604ull, 1469598103934665605ull, 1469598103934665606ull};
  auto mix = [](uint64_t& h, uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (int j = 0; j <= d.n; ++j) mix(h[0], static_cast<uint64_t>(d.qstart[j]));
  for (int e = 0; e < nz; ++e) {
    uint64_t bits;
    std::memcpy(&bits, &d.qval[e], sizeof bits);
    uint64_t& lane = h[e & 3];
    mix(lane, bits), mix(lane, static_cast<uint64_t>(d.qidx[e]));
  }
  for (int l = 1; l < 4; ++l) mix(h[0], h[l]);
  return h[0];
}

}  // namespace

const QpHessianFactor& qpHessianFactorOf(const QpData& d) {
  KeptFactor& kept = tlKept;
  uint64_t h = hessianHash(d);
  if (kept.idx != d.qidx || kept.val != d.qval || kept.n != d.n || kept.hash != h || !kept.f) {
    kept.idx = d.qidx, kept.val = d.qval, kept.n = d.n, kept.hash = h;
    auto f = std::make_shared<QpHessianFactor>();
    qpHessianFactor(d, *f);
    kept.before = std::move(kept.f);
    kept.f = std::move(f);
  }
  return *kept.f;
}

void qpHessianFactorGiven(const QpData& d, std::shared_ptr<const QpHessianFactor> f) {
  if (!f || f->rank < 0) return;
  // its columns: those Q's entries touch
  std::vector<char> touched(d.n, 0), in(d.n, 0);
  for (int j = 0; j < d.n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e)
      if (d.qval[e] != 0) touched[j] = touched[d.qidx[e]] = 1;
  for (int c : f->cols) {
    if (c < 0 || c >= d.n || !touched[c] || in[c]) return;
    in[c] = 1;
  }
  if (static_cast<size_t>(std::count(touched.begin(), touched.end(), 1)) != f->cols.size()) return;
  KeptFactor& kept = tlKept;
  kept.idx = d.qidx, kept.val = d.qval, kept.n = d.n, kept.hash = hessianHash(d);
  kept.before = std::move(kept.f);
  kept.f = std::move(f);
}

namespace {

// a'b in four sums (a loop the compiler can keep in vector registers: the projections' time is theirs)
double dot(const double* a, const double* b, int n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int q = 0;
  for (; q + 4 <= n; q += 4) s0 += a[q] * b[q], s1 += a[q + 1] * b[q + 1], s2 += a[q + 2] * b[q + 2], s3 += a[q + 3] * b[q + 3];
  for (; q < n; ++q) s0 += a[q] * b[q];
  return (s0 + s1) + (s2 + s3);
}

// An orthonormal basis of the p rows of c (each nf entries, overwritten) by Gram-Schmidt, each row
// taken against the basis passes times (rows nearly parallel to one another, copies moved by 1e-9 of
// the row, keep their difference's direction to rounding with two); a row left within kDependent of
// its size depends on the others and is dropped. Returns the basis's rows (kept of them).
std::vector<double> orthonormalRows(std::vector<double>& c, int p, int nf, int passes, int& kept) {
  std::vector<double> basis;
  basis.reserve(static_cast<size_t>(p) * nf);
  kept = 0;
  for (int t = 0; t < p; ++t) {
    double* row = &c[static_cast<size_t>(t) * nf];
    double size = std::sqrt(dot(row, row, nf));
    if (!(size > 0)) continue;
    for (int pass = 0; pass < passes; ++pass)
      for (int b = 0; b < kept; ++b) {
        const double* e = &basis[static_cast<size_t>(b) * nf];
        double s = dot(e, row, nf);
        for (int q = 0; q < nf; ++q) row[q] -= s * e[q];
      }
    double left = std::sqrt(dot(row, row, nf));
    if (!(left > kDependent * size)) continue;
    for (int q = 0; q < nf; ++q) basis.push_back(row[q] / left);
    ++kept;
  }
  return basis;
}

// v less its parts along the kept rows of basis (each nf entries), twice.
void removeAlong(const std::vector<double>& basis, int kept, int nf, double* v) {
  for (int pass = 0; pass < 2; ++pass)
    for (int b = 0; b < kept; ++b) {
      const double* e = &basis[static_cast<size_t>(b) * nf];
      double s = dot(e, v, nf);
      for (int q = 0; q < nf; ++q) v[q] -= s * e[q];
    }
}

// The projection below through a basis of F's null space where that is cheaper: F' upper triangular
// in its pivots' order, each column b off the pivots gives the null direction e_b - (the pivots'
// entries solved back), k - r of them, made orthonormal (Z); u's block part is then Z w, and the held
// block columns and rows constrain (w, u's free columns off the block). A Hessian of rank k - 1 on
// 300 columns: 0.1 Mflops where the rows of F' took 54 (so that the costs' ray, given the work of 2
// interior point steps, was not tried, and the method ran 60 steps before its drift told the ray).
// work: its flops, estimated first (false: the held set leaves it no cheaper, or nothing to do).
bool projectByNull(const QpData& d, const QpHessianFactor& f, const std::vector<char>& heldCol,
                   const std::vector<int>& rowsHeld, std::vector<double>& u, double limit, double& work) {
  int n = d.n, k = static_cast<int>(f.cols.size()), r = f.rank, z = k - r;
  if (r <= 0 || z <= 0 || static_cast<int>(f.pivots.size()) != r) return false;
  std::vector<int> blockAt(n, -1);
  for (int b = 0; b < k; ++b) blockAt[f.cols[b]] = b;
  std::vector<int> heldBlock, offCols;  // the block's held places; the free columns off the block
  for (int b = 0; b < k; ++b)
    if (heldCol[f.cols[b]]) heldBlock.push_back(b);
  for (int j = 0; j < n; ++j)
    if (blockAt[j] < 0 && !heldCol[j]) offCols.push_back(j);
  int h = static_cast<int>(heldBlock.size() + rowsHeld.size()), no = static_cast<int>(offCols.size()), nw = z + no;
  work = 0.5 * r * r * z + 4.0 * k * z * z + 2.0 * h * k * z + 4.0 * h * h * nw;
  if (work > limit || static_cast<double>(z) * k > kProjectEntries || static_cast<double>(h) * nw > kProjectEntries)
    return false;
  // Z: per column off the pivots its null direction over the block, back-solved along the pivots
  std::vector<char> pivot(k, 0);
  for (int t = 0; t < r; ++t) pivot[f.pivots[t]] = 1;
  std::vector<double> nul(static_cast<size_t>(z) * k, 0.0);
  int at = 0;
  for (int b = 0; b < k; ++b) {
    if (pivot[b]) continue;
    double* v = &nul[static_cast<size_t>(at++) * k];
    v[b] = 1;
    for (int t = r - 1; t >= 0; --t) {
      const double* row = &f.rows[static_cast<size_t>(t) * k];
      double s = row[b];
      for (int q = t + 1; q < r; ++q) s += row[f.pivots[q]] * v[f.pivots[q]];
      v[f.pivots[t]] = -s / row[f.pivots[t]];
    }
  }
  int kz = 0;
  std::vector<double> zb = orthonormalRows(nul, z, k, 2, kz);
  // the constraints on (w, u off the block): a held block column's row of Z; a held row's entries
  // over the block taken through Z, and its entries off it
  std::vector<int> offAt(n, -1);
  for (int q = 0; q < no; ++q) offAt[offCols[q]] = kz + q;
  int nv = kz + no;
  std::vector<double> c(static_cast<size_t>(h) * nv, 0.0), full(static_cast<size_t>(rowsHeld.size()) * k, 0.0);
  int p = 0;
  for (int b : heldBlock) {
    for (int w = 0; w < kz; ++w) c[static_cast<size_t>(p) * nv + w] = zb[static_cast<size_t>(w) * k + b];
    ++p;
  }
  std::vector<int> rowAt(d.m, -1);
  for (size_t s = 0; s < rowsHeld.size(); ++s) rowAt[rowsHeld[s]] = static_cast<int>(s);
  for (int j = 0; j < n; ++j)
    for (int e = d.astart[j]; e < d.astart[j + 1]; ++e) {
      int s = rowAt[d.aidx[e]];
      if (s < 0) continue;
      if (blockAt[j] >= 0) full[static_cast<size_t>(s) * k + blockAt[j]] += d.aval[e];
      else if (offAt[j] >= 0) c[static_cast<size_t>(p + s) * nv + offAt[j]] += d.aval[e];
    }
  for (size_t s = 0; s < rowsHeld.size(); ++s)
    for (int w = 0; w < kz; ++w) c[static_cast<size_t>(p + s) * nv + w] = dot(&full[s * k], &zb[static_cast<size_t>(w) * k], k);
  // (w, u off the block) of u, projected, and taken back
  std::vector<double> v(nv), ub(k);
  for (int b = 0; b < k; ++b) ub[b] = u[f.cols[b]];
  for (int w = 0; w < kz; ++w) v[w] = dot(&zb[static_cast<size_t>(w) * k], ub.data(), k);
  for (int q = 0; q < no; ++q) v[kz + q] = u[offCols[q]];
  int kept = 0;
  std::vector<double> basis = orthonormalRows(c, h, nv, 2, kept);
  removeAlong(basis, kept, nv, v.data());
  std::fill(ub.begin(), ub.end(), 0.0);
  for (int w = 0; w < kz; ++w)
    for (int b = 0; b < k; ++b) ub[b] += v[w] * zb[static_cast<size_t>(w) * k + b];
  for (int j = 0; j < n; ++j)
    if (heldCol[j]) u[j] = 0;
  for (int b = 0; b < k; ++b) u[f.cols[b]] = heldCol[f.cols[b]] ? 0.0 : ub[b];
  for (int q = 0; q < no; ++q) u[offCols[q]] = v[kz + q];
  return true;
}

// The projection below where no row of A is held, by the normal equations of F's rows over the free
// columns of the block (C, r x nb): u_f less C' y, C C' y = C u_f, with C C' formed by panel products
// (denseLowerUpdate) and factored (pivotedCholesky), then once more on what is left (rounding of the
// squared system). A Hessian B B' of rank 500 on 1,000 columns: 1.3e8 multiply-adds at the speed of
// the product, where the orthogonalisation of C's rows took 2.5e8 at the speed of memory. False (u as
// it was) where C C' is singular to its pivots' drop (C's rows nearly dependent: the orthogonalisation
// then, which keeps what the squares lose) or where C u_f is left beyond kNormalLeft of its terms.
constexpr double kNormalLeft = 1e-12;
constexpr int kNormalDepth = 64, kLeadDepth = 32;  // C's columns a product takes at once

// The pivoted Cholesky factor of shift I + P P' (k x k; P k x depth by rows, pt its transpose by
// rows), its lower triangle summed by panels of kNormalDepth; false where it is not positive
// definite to kPivotDrop
// reach (lead entries, when given): P's first lead columns upper triangular in a wide sense, column s
// without entries in P's rows from reach[s] on (reach not decreasing), so that a panel of them adds to
// the leading rows of P P' alone (F' in its pivots' order: a third of the product's work of F' F).
bool gramFactor(int k, int depth, const std::vector<double>& p, const std::vector<double>& pt, double shift,
                std::vector<std::vector<double>>& l, std::vector<int>& order, const int* reach = nullptr, int lead = 0) {
  std::vector<double> g(static_cast<size_t>(k) * k, 0.0);  // -P P', its lower triangle
  for (int s0 = 0, s1; s0 < depth; s0 = s1) {
    // (over the triangle, panels of kLeadDepth columns: the rows each reaches grow by as much)
    s1 = reach && s0 < lead ? std::min(lead, s0 + kLeadDepth) : std::min(depth, s0 + kNormalDepth);
    int rows = reach && s1 <= lead ? reach[s1 - 1] : k;
    denseLowerUpdate(g.data(), k, 0, rows, s1 - s0, p.data() + s0, depth, pt.data() + static_cast<size_t>(s0) * k, k);
  }
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j <= i; ++j) g[static_cast<size_t>(i) * k + j] = -g[static_cast<size_t>(i) * k + j];
    g[static_cast<size_t>(i) * k + i] += shift;
  }
  bool indefinite = false;
  l = pivotedCholesky(g.data(), k, kPivotDrop, order, indefinite);
  return !indefinite && static_cast<int>(l.size()) >= k;
}

// y := G^-1 y for G = L L' in pivot order (l, order: pivotedCholesky's of G, of full rank)
void solvePivoted(const std::vector<std::vector<double>>& l, const std::vector<int>& order, std::vector<double>& y) {
  int r = static_cast<int>(order.size());
  std::vector<double> z(r);
  for (int a = 0; a < r; ++a) {
    double v = y[order[a]];
    for (int b = 0; b < a; ++b) v -= l[b][order[a]] * z[b];
    z[a] = v / l[a][order[a]];
  }
  for (int a = r - 1; a >= 0; --a) {
    double v = z[a];
    for (int b = a + 1; b < r; ++b) v -= l[a][order[b]] * z[b];
    z[a] = v / l[a][order[a]];
  }
  for (int a = 0; a < r; ++a) y[order[a]] = z[a];
}

// Whether C u (C r x nb, row-major) is within kNormalLeft of its terms on every row
bool rowsMet(const std::vector<double>& c, int r, int nb, const std::vector<double>& u) {
  for (int t = 0; t < r; ++t) {
    const double* ct0 = &c[static_cast<size_t>(t) * nb];
    double v = 0, terms = 0;
    for (int q = 0; q < nb; ++q) v += ct0[q] * u[q], terms += std::fabs(ct0[q] * u[q]);
    if (!(std::fabs(v) <= kNormalLeft * terms)) return false;
  }
  return true;
}
bool projectNormal(const QpHessianFactor& f, const std::vector<char>& heldCol, std::vector<double>& u, double limit,
                   double& work) {
  int k = static_cast<int>(f.cols.size()), r = f.rank;
  // the free columns, those of F's pivots first in their order (F' is upper triangular there: gramFactor
  // takes a third less work)
  std::vector<int> freeB, reach;
  std::vector<char> pivot(k, 0);
  if (static_cast<int>(f.pivots.size()) == r) {
    for (int t = 0; t < r; ++t) {
      int b = f.pivots[t];
      pivot[b] = 1;
      if (!heldCol[f.cols[b]]) freeB.push_back(b), reach.push_back(t + 1);
    }
  }
  int lead = static_cast<int>(freeB.size());
  for (int b = 0; b < k; ++b)
    if (!pivot[b] && !heldCol[f.cols[b]]) freeB.push_back(b);
  int nb = static_cast<int>(freeB.size());
  work = static_cast<double>(r) * r * nb + static_cast<double>(r) * r * r / 3 + 8.0 * r * nb;
  if (r <= 0 || nb == 0 || work > limit || static_cast<double>(r) * nb > kProjectEntries) return false;
  std::vector<double> c(static_cast<size_t>(r) * nb), ct(static_cast<size_t>(nb) * r);
  // (C' a band of rows of F' at a time, each of its rows' part written at once)
  constexpr int kBand = 32;
  for (int t0 = 0; t0 < r; t0 += kBand) {
    int t1 = std::min(r, t0 + kBand);
    for (int t = t0; t < t1; ++t) {
      const double* ft = &f.rows[static_cast<size_t>(t) * k];
      double* crow = &c[static_cast<size_t>(t) * nb];
      for (int q = 0; q < nb; ++q) crow[q] = ft[freeB[q]];
    }
    for (int q = 0; q < nb; ++q)
      for (int t = t0; t < t1; ++t) ct[static_cast<size_t>(q) * r + t] = c[static_cast<size_t>(t) * nb + q];
  }
  std::vector<int> order;
  std::vector<std::vector<double>> l;
  if (!gramFactor(r, nb, c, ct, 0.0, l, order, reach.data(), lead)) return false;  // C C'
  std::vector<double> uf(nb), y(r);
  for (int q = 0; q < nb; ++q) uf[q] = u[f.cols[freeB[q]]];
  for (int pass = 0; pass < 2; ++pass) {
    for (int t = 0; t < r; ++t) y[t] = dot(&c[static_cast<size_t>(t) * nb], uf.data(), nb);
    solvePivoted(l, order, y);
    for (int t = 0; t < r; ++t) {
      const double* ct0 = &c[static_cast<size_t>(t) * nb];
      for (int q = 0; q < nb; ++q) uf[q] -= ct0[q] * y[t];
    }
  }
  if (!rowsMet(c, r, nb, uf)) return false;
  for (int q = 0; q < nb; ++q) u[f.cols[freeB[q]]] = uf[q];
  return true;
}

// The same projection over F's null space where no column of the block is held and that space is
// the smaller (a rank of 450 on 600 columns: 2e7 multiply-adds where F's rows take 6e7): F' is
// triangular on its pivots, so that the null space is that of N = [X; I] (X = -L11'^-1 L21', r x z,
// on the pivots and the other columns), and u's block part becomes N w, (I + X'X) w = N' u. Its
// product X'X by denseLowerUpdate; N w meets F'u = 0 by construction, checked as projectNormal's.
bool projectNormalNull(const QpHessianFactor& f, std::vector<double>& u, double limit, double& work) {
  int k = static_cast<int>(f.cols.size()), r = f.rank, z = k - r;
  work = static_cast<double>(r) * r * z + static_cast<double>(z) * z * r + static_cast<double>(z) * z * z / 3 + 8.0 * r * z;
  if (r <= 0 || z <= 0 || static_cast<int>(f.pivots.size()) != r || work > limit ||
      static_cast<double>(r) * z > kProjectEntries)
    return false;
  std::vector<char> pivot(k, 0);
  for (int t = 0; t < r; ++t) pivot[f.pivots[t]] = 1;
  std::vector<int> other;
  for (int b = 0; b < k; ++b)
    if (!pivot[b]) other.push_back(b);
  // X by rows, back-substituted along the pivots: X[t] = -(F'(t, others) + sum over a > t of
  // F'(t, pivot a) X[a]) / F'(t, pivot t)
  std::vector<double> x(static_cast<size_t>(r) * z);
  for (int t = r - 1; t >= 0; --t) {
    const double* row = &f.rows[static_cast<size_t>(t) * k];
    double* xt = &x[static_cast<size_t>(t) * z];
    for (int q = 0; q < z; ++q) xt[q] = row[other[q]];
    for (int a = t + 1; a < r; ++a) {
      double e = row[f.pivots[a]];
      if (e == 0) continue;
      const double* __restrict xa = &x[static_cast<size_t>(a) * z];
      for (int q = 0; q < z; ++q) xt[q] += e * xa[q];
    }
    double d = -1 / row[f.pivots[t]];
    for (int q = 0; q < z; ++q) xt[q] *= d;
  }
  std::vector<double> xt(static_cast<size_t>(z) * r);  // X' by rows
  for (int t = 0; t < r; ++t)
    for (int q = 0; q < z; ++q) xt[static_cast<size_t>(q) * r + t] = x[static_cast<size_t>(t) * z + q];
  std::vector<int> order;
  std::vector<std::vector<double>> l;
  if (!gramFactor(z, r, xt, x, 1.0, l, order)) return false;  // I + X'X
  // w = (I + X'X)^-1 (u_others + X' u_pivots), then u = (X w on the pivots, w on the others)
  std::vector<double> w(z), up(r);
  for (int q = 0; q < z; ++q) w[q] = u[f.cols[other[q]]];
  for (int t = 0; t < r; ++t) up[t] = u[f.cols[f.pivots[t]]];
  for (int q = 0; q < z; ++q) w[q] += dot(&xt[static_cast<size_t>(q) * r], up.data(), r);
  solvePivoted(l, order, w);
  for (int t = 0; t < r; ++t) up[t] = dot(&x[static_cast<size_t>(t) * z], w.data(), z);
  std::vector<double> c(static_cast<size_t>(r) * k), ub(k);  // F' and u over the block, for the check
  std::copy(f.rows.begin(), f.rows.begin() + static_cast<size_t>(r) * k, c.begin());
  for (int q = 0; q < z; ++q) ub[other[q]] = w[q];
  for (int t = 0; t < r; ++t) ub[f.pivots[t]] = up[t];
  if (!rowsMet(c, r, k, ub)) return false;
  for (int b = 0; b < k; ++b) u[f.cols[b]] = ub[b];
  return true;
}

// u taken to the nearest direction (least squares) with F'u = 0, held columns at 0 and held rows'
// values at 0: over the free columns u_f less its projection on the span of C's rows, C the rows of
// F' and of A that are held (or, where cheaper, through a basis of F's null space: projectByNull).
// False when the system is too large to form densely.
bool project(const QpData& d, const QpHessianFactor& f, std::vector<char> heldCol, const std::vector<char>& heldRow,
             std::vector<double>& u, double& budget, int passes = 2) {
  int n = d.n, m = d.m;
  int k = static_cast<int>(f.cols.size());
  // F of full rank on its block: F'u = 0 holds its columns at 0, no rows needed
  bool full = f.rank == k;
  if (full)
    for (int c : f.cols) heldCol[c] = 1;
  int rank = full ? 0 : f.rank;
  std::vector<int> freeAt(n, -1), freeCols;
  for (int j = 0; j < n; ++j)
    if (!heldCol[j]) freeAt[j] = static_cast<int>(freeCols.size()), freeCols.push_back(j);
  int nf = static_cast<int>(freeCols.size());
  std::vector<int> rowsHeld;
  for (int i = 0; i < m; ++i)
    if (heldRow[i]) rowsHeld.push_back(i);
  int p = rank + static_cast<int>(rowsHeld.size());
  double work = 2.0 * passes * p * p * nf, limit = std::min(budget, kProjectFlops), nullWork = 0;
  bool blockFree = rank > 0 && rowsHeld.empty();
  for (size_t b = 0; b < f.cols.size() && blockFree; ++b) blockFree = !heldCol[f.cols[b]];
  // (the normal equations' work: F' F over the triangle of its pivots and its other columns, and its
  // factor; through the null space: X (back-substituted, at the speed of memory: counted twice), X'X
  // and its factor. A rank of 303 on 599 columns: 22 ms through the null space, 11 by the normal
  // equations)
  double r3 = static_cast<double>(rank), z3 = static_cast<double>(f.cols.size()) - rank;
  double byRows = r3 * r3 * r3 / 2 + r3 * r3 * z3 / 2, byNull = r3 * r3 * z3 + z3 * z3 * r3 / 2 + z3 * z3 * z3 / 3;
  if (blockFree && byNull < byRows && projectNormalNull(f, u, std::min(limit, work), nullWork)) {
    budget -= nullWork;
    for (int j = 0; j < n; ++j)
      if (heldCol[j]) u[j] = 0;
    return true;
  }
  if (rank > 0 && rowsHeld.empty() && projectNormal(f, heldCol, u, std::min(limit, work), nullWork)) {
    budget -= nullWork;
    for (int j = 0; j < n; ++j)
      if (heldCol[j]) u[j] = 0;
    return true;
  }
  if (rank > 0 && projectByNull(d, f, heldCol, rowsHeld, u, std::min(limit, work), nullWork)) {
    budget -= nullWork;
    return true;
  }
  if (static_cast<double>(p) * nf > kProjectEntries || work > limit) return false;
  budget -= work;
  for (int j = 0; j < n; ++j)
    if (heldCol[j]) u[j] = 0;
  if (p == 0 || nf == 0) return true;
  // C densely over the free columns (a row with nothing left dropped)
  std::vector<double> c(static_cast<size_t>(p) * nf, 0.0);
  for (int t = 0; t < rank; ++t)
    for (int b = 0; b < k; ++b) {
      int at = freeAt[f.cols[b]];
      if (at >= 0) c[static_cast<size_t>(t) * nf + at] = f.rows[static_cast<size_t>(t) * k + b];
    }
  std::vector<int> rowAt(m, -1);
  for (size_t s = 0; s < rowsHeld.size(); ++s) rowAt[rowsHeld[s]] = rank + static_cast<int>(s);
  for (int j = 0; j < n; ++j) {
    if (freeAt[j] < 0) continue;
    for (int e = d.astart[j]; e < d.astart[j + 1]; ++e)
      if (rowAt[d.aidx[e]] >= 0) c[static_cast<size_t>(rowAt[d.aidx[e]]) * nf + freeAt[j]] += d.aval[e];
  }
  int kept = 0;
  std::vector<double> basis = orthonormalRows(c, p, nf, passes, kept);
  std::vector<double> uf(nf);
  for (int q = 0; q < nf; ++q) uf[q] = u[freeCols[q]];
  removeAlong(basis, kept, nf, uf.data());
  for (int q = 0; q < nf; ++q) u[freeCols[q]] = uf[q];
  return true;
}

}  // namespace

bool qpRayByFace(const QpData& d, const QpHessianFactor* factor, const double* dir, std::vector<double>* ray,
                 double nearSide, bool* likely, bool projected, double maxFlops) {
  double& budget = maxFlops;  // (what is left of it, each projection's work taken off)
  int n = d.n, m = d.m;
  if (likely) *likely = false;
  if (n == 0) return false;
  double big = 0, cscale = 0, qscale = 0;
  for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(dir[j])), cscale = std::max(cscale, std::fabs(d.cost[j]));
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e) qscale = std::max(qscale, std::fabs(d.qval[e]));
  if (!(big > 0) || !std::isfinite(big) || !(cscale > 0)) return false;
  std::vector<double> near(n), au(m), terms(m, 0.0), qu(n);
  for (int j = 0; j < n; ++j) near[j] = dir[j] / big;
  // cheap first: a direction of no descent or clear curvature is none to take onto a face
  double slope0 = 0, curv0 = 0;
  d.qTimes(near.data(), qu.data());
  for (int j = 0; j < n; ++j) slope0 += d.cost[j] * near[j], curv0 += near[j] * qu[j];
  if (!(slope0 < -kSlope * cscale) || !(curv0 <= kQuickCurvature * qscale * n)) return false;
  if (likely) *likely = true;
  const QpHessianFactor& f = factor ? *factor : qpHessianFactorOf(d);
  if (f.rank < 0) return false;
  // the face it shows: a side's column or row at or beyond it, or within kNearSide of it
  std::vector<char> heldCol(n, 0), heldRow(m, 0);
  for (int j = 0; j < n; ++j) {
    bool lo = finite(d.clo[j]), up = finite(d.cup[j]);
    heldCol[j] = (lo && up) || (lo && near[j] < nearSide) || (up && near[j] > -nearSide);
  }
  auto rowTerms = [&](const std::vector<double>& u) {
    std::fill(terms.begin(), terms.end(), 0.0);
    for (int j = 0; j < n; ++j)
      for (int e = d.astart[j]; e < d.astart[j + 1]; ++e) terms[d.aidx[e]] += std::fabs(d.aval[e] * u[j]);
    d.aTimes(u.data(), au.data());
  };
  rowTerms(near);
  for (int i = 0; i < m; ++i) {
    bool lo = finite(d.rlo[i]), up = finite(d.rup[i]);
    double t = nearSide * terms[i];
    heldRow[i] = (lo && up) || (lo && au[i] < t) || (up && au[i] > -t);
  }
  std::vector<double> u;
  // (dir in F's null space already, its sides of both ends met, and nothing else held: the projection
  // keeps it)
  bool none = projected;
  for (int j = 0; j < n && none; ++j) none = !heldCol[j] || (finite(d.clo[j]) && finite(d.cup[j]));
  for (int i = 0; i < m && none; ++i) none = !heldRow[i] || (finite(d.rlo[i]) && finite(d.rup[i]));
  for (int round = 0;; ++round) {
    u = near;
    if (!(round == 0 && none) && !project(d, f, heldCol, heldRow, u, budget)) return false;
    big = 0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(u[j]));
    if (!(big > 0) || !std::isfinite(big)) return false;
    for (double& e : u) e /= big;
    rowTerms(u);
    bool held = false;
    for (int j = 0; j < n; ++j)
      if (!heldCol[j] && ((finite(d.clo[j]) && u[j] < 0) || (finite(d.cup[j]) && u[j] > 0))) heldCol[j] = 1, held = true;
    for (int i = 0; i < m; ++i)
      if (!heldRow[i] && ((finite(d.rlo[i]) && au[i] < 0) || (finite(d.rup[i]) && au[i] > 0))) heldRow[i] = 1, held = true;
    if (!held) break;
    if (round == kHoldRounds) return false;
  }
  // judged: in the cone (held rows at 0 to rounding), of descent, Q's rows at 0, of no curvature
  for (int i = 0; i < m; ++i)
    if (heldRow[i] && std::fabs(au[i]) > kHeld * terms[i]) {
      double v = au[i];
      if ((finite(d.rlo[i]) && v < 0) || (finite(d.rup[i]) && v > 0)) return false;
    }
  QpTwoSum slope;
  for (int j = 0; j < n; ++j) slope.addProduct(d.cost[j], u[j]);
  if (!(slope.value() < -kSlope * cscale)) return false;
  std::vector<double> qterms(n, 0.0);
  d.qTimes(u.data(), qu.data());
  double curv = 0, gross = 0;
  for (int j = 0; j < n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e) {
      int i = d.qidx[e];
      double v = std::fabs(d.qval[e]);
      qterms[i] += v * std::fabs(u[j]);
      if (i != j) qterms[j] += v * std::fabs(u[i]);
      gross += (i == j ? 1.0 : 2.0) * v * std::fabs(u[i] * u[j]);
    }
  for (int j = 0; j < n; ++j) {
    if (!(std::fabs(qu[j]) <= kNull * qterms[j])) return false;
    curv += u[j] * qu[j];
  }
  if (!(curv <= kFlat * qscale * n && curv <= kRound * DBL_EPSILON * gross)) return false;
  if (ray) ray->swap(u);
  return true;
}

namespace {

// Whether the costs lie within F's range (Q's), so that no direction of F's null space descends:
// no cost off the block, and c = F z solved on F's pivots (F' triangular there: rank times the
// block's order multiply-adds, where the projection below takes twice the rank squared times it)
// leaves nothing beyond kInRange of the costs' largest on the block's other columns. (A part of the
// costs along the null space leaves at least its own size there: c - F z is (I + M M') u2 on them
// for that part u, M = L21 L11^-1, u2 its entries there.)
bool inRange(const QpData& d, const QpHessianFactor& f) {
  int k = static_cast<int>(f.cols.size()), r = f.rank;
  if (r <= 0 || static_cast<int>(f.pivots.size()) != r) return false;
  std::vector<char> inBlock(d.n, 0);
  for (int c : f.cols) inBlock[c] = 1;
  double size = 0;
  for (int j = 0; j < d.n; ++j) {
    if (!inBlock[j] && d.cost[j] != 0) return false;
    size = std::max(size, std::fabs(d.cost[j]));
  }
  if (!(size > 0) || !std::isfinite(size)) return size == 0;
  std::vector<double> c(k), z(r);
  for (int b = 0; b < k; ++b) c[b] = d.cost[f.cols[b]];
  for (int t = 0; t < r; ++t) {  // c's part along F's row t taken off
    const double* row = &f.rows[static_cast<size_t>(t) * k];
    z[t] = c[f.pivots[t]] / row[f.pivots[t]];
    for (int b = 0; b < k; ++b) c[b] -= z[t] * row[b];
  }
  double left = 0;
  for (int b = 0; b < k; ++b) left = std::max(left, std::fabs(c[b]));
  return left <= kInRange * size;
}

}  // namespace

bool qpRayOfCosts(const QpData& d, std::vector<double>* ray, double maxFlops) {
  int n = d.n;
  const QpHessianFactor& f = qpHessianFactorOf(d);
  if (f.rank < 0 || n == 0) return false;
  std::vector<double> u(n);
  for (int j = 0; j < n; ++j) u[j] = -d.cost[j];
  if (inRange(d, f)) return false;
  // with the columns and rows of sides at both ends held at 0
  std::vector<char> heldCol(n), heldRow(d.m);
  for (int j = 0; j < n; ++j) heldCol[j] = finite(d.clo[j]) && finite(d.cup[j]);
  for (int i = 0; i < d.m; ++i) heldRow[i] = finite(d.rlo[i]) && finite(d.rup[i]);
  double budget = maxFlops, size = 0, left = 0;
  for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(d.cost[j]));
  // (once against each row: no rows of A but those of two sides, whose near copies the second pass
  // is for; the direction is judged strictly either way)
  if (!project(d, f, heldCol, heldRow, u, budget, 1)) return false;
  // (costs within Q's range but for rounding leave no descent to follow)
  for (int j = 0; j < n; ++j) left = std::max(left, std::fabs(u[j]));
  if (!(left > kCostsLeft * size)) return false;
  // taken onto its face (none where it lies within the cone, at no side: then judged as it is)
  return qpRayByFace(d, &f, u.data(), ray, 0.0, nullptr, true, budget);
}

bool qpRayByFaceOfPoint(const QpData& d, const double* x, std::vector<double>* ray) {
  // only a point far beyond the sides (its direction shows no ray otherwise, and an optimal answer
  // of a dense Hessian would pay the factor: PRIMALC8's 519 columns, 5 ms on a solve of 5 ms)
  double big = 0, sides = 0;
  for (int j = 0; j < d.n; ++j) {
    big = std::max(big, std::fabs(x[j]));
    for (double v : {d.clo[j], d.cup[j]})
      if (finite(v)) sides = std::max(sides, std::fabs(v));
  }
  for (int i = 0; i < d.m; ++i)
    for (double v : {d.rlo[i], d.rup[i]})
      if (finite(v)) sides = std::max(sides, std::fabs(v));
  if (!(big > kPointFar * (1 + sides)) || !std::isfinite(big)) return false;
  // the direction, or its opposite (a point far out along a line of the cone may lie on its side of
  // ascent)
  std::vector<double> u(x, x + d.n);
  if (qpRayByFace(d, nullptr, u.data(), ray, kQpDriftSide, nullptr, false, kQpPointFlops)) return true;
  for (double& e : u) e = -e;
  return qpRayByFace(d, nullptr, u.data(), ray, kQpDriftSide, nullptr, false, kQpPointFlops);
}

}  // namespace qlvo
