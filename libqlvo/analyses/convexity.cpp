// Convexity of a quadratic objective: Q (times the sense) is positive semidefinite when a symmetric
// elimination finds no negative pivot, and no zero pivot with a nonzero left in its row. The matrix
// splits into the connected components of its off-diagonal pattern; each is eliminated sparsely in
// minimum-degree order, so that a banded or otherwise sparse Q costs little more than its entries.
// Each component is first scaled symmetrically by its diagonal (to a unit diagonal), so that the
// verdict does not change with the matrix's magnitude nor with a rescaling of the columns: a concave
// part a billionth of the largest entry is no rounding. A negative diagonal entry is never convex; a
// pivot or entry the arithmetic cannot tell (not a number, infinite) fails the tests, and the matrix
// is then not taken for convex.
#include "internal.h"
#include "slp/dense_lower.h"
#include "task_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

namespace qlvo {

namespace {

using Clock = std::chrono::steady_clock;

// Asked between eliminations: 0 go on, else the reason to stop (the check is then undecided).
using StopTest = std::function<int()>;

// The symmetric matrix of one component: diagonal, and the off-diagonal entries of each row.
struct Block {
  std::vector<double> diag;
  std::vector<std::vector<std::pair<int, double>>> rows;
};

// An entry off the diagonal of a block (its columns' places in the block), scaled.
struct Off {
  int a, c;
  double w;
};

// Each block's path, verdict and time on standard error (QLVO_CONVEX_TRACE=1).
bool traced() {
  static const bool on = std::getenv("QLVO_CONVEX_TRACE") != nullptr;
  return on;
}
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The largest dense rest (2 GiB); the largest whose pages are made present at once, as large ones
// (128 MiB).
constexpr size_t kMaxDense = 16384, kLargePagesOrder = 4096;

// A dense matrix of order r whose lower triangle alone is set (to 0) and used: the eliminations below
// read and write no entry above the diagonal, whose pages are then never touched (a rest of 1,749
// columns, 24 MB: its setting took as long as its factor).
std::unique_ptr<double[]> lowerTriangle(size_t r) {
  std::unique_ptr<double[]> a(new double[r * r]);
  // (up to kLargePagesOrder: each page then present whole, the upper triangle's too)
  if (r <= kLargePagesOrder) largePagesHere(reinterpret_cast<char*>(a.get()), reinterpret_cast<char*>(a.get() + r * r));
  for (size_t i = 0; i < r; ++i) std::fill(a.get() + i * r, a.get() + i * r + i + 1, 0.0);
  return a;
}

// Set by the eliminations below where a pivot was taken for zero (a singular block), read by the
// check that ran them.
thread_local bool tlZeroPivot = false;
// Set by the eliminations below where they found the block not convex: by how much (a pivot's
// value below 0, or the entry left beside a zero pivot), read by the check that ran them.
thread_local double tlMiss = 0;
// Set by checkTerms where it factored the whole matrix as one dense block with pivots by size, short
// of full rank (a null space for the QP's rays of descent), what it left beyond the rank within
// kFactorLeft of the unit diagonal, the block of at most kFactorOrder columns (the QP layer's own
// factor's cap, qp_null_ray.cpp): that factor in the map's columns (HessianFactor), taken by
// objectiveConvexity for the solve's other readers.
thread_local std::shared_ptr<HessianFactor> tlFactor;
constexpr double kFactorLeft = 1e-12;
constexpr size_t kFactorOrder = 2080;

// A dense lower triangle of order r factored with the largest diagonal left as each pivot
// (densePivotedCholesky) until that is within tol: convex when what is left beyond that rank has no
// diagonal below -tol and no entry beyond offTol (the test of a zero pivot's row in an elimination
// in order). On a semidefinite matrix of low rank it stops at the rank, with only rounding left,
// whatever the columns' order; one in order meets pivots near 0 that are rounding's and after them
// rounding grown beyond its tolerance. A diagonal entry left below -tol on the way ends it.
// perm, rank (when given): the factor's pivots and rank, as densePivotedCholesky leaves them.
int pivotedVerdict(double* a, size_t r, double tol, double offTol, const StopTest& stop, std::vector<int>* pivots = nullptr,
                   int* ranked = nullptr) {
  int why = 0;
  std::vector<int> own;
  std::vector<int>& perm = pivots ? *pivots : own;
  int rank = densePivotedCholesky(a, static_cast<int>(r), tol, perm, [&] { return (why = stop()) != 0; }, -tol);
  if (ranked) *ranked = rank;
  if (rank == -1) return why;
  if (rank < 0) {  // (a diagonal entry left below -tol; L's diagonal is positive)
    double least = 0;
    for (size_t i = 0; i < r; ++i) least = std::min(least, a[i * r + i]);
    return (tlMiss = -least), kQuadNotConvex;
  }
  for (size_t i = rank; i < r; ++i) {
    if (!(a[i * r + i] >= -tol)) return (tlMiss = -a[i * r + i]), kQuadNotConvex;
    for (size_t j = rank; j < i; ++j)
      if (!(std::fabs(a[i * r + j]) <= offTol)) return (tlMiss = std::fabs(a[i * r + j])), kQuadNotConvex;
  }
  tlZeroPivot |= static_cast<size_t>(rank) < r;
  return kQuadConvex;
}

// What is left of a block once its rows have filled in, as a dense lower triangle, factored with
// pivots by size (pivotedVerdict: the rest of a Hessian B B' of rank 500 on 2,000 columns, B sparse,
// 1,749 columns of rank 249, where an elimination in order took all 1,749 and then failed by 1e-7);
// kQuadTooLarge beyond kMaxDense columns.
int denseRest(const Block& b, const std::vector<char>& gone, double tol, double offTol, const StopTest& stop) {
  std::vector<int> at(b.diag.size(), -1), rest;
  for (size_t v = 0; v < b.diag.size(); ++v)
    if (!gone[v]) at[v] = static_cast<int>(rest.size()), rest.push_back(static_cast<int>(v));
  size_t r = rest.size();
  if (r > kMaxDense) return kQuadTooLarge;
  auto t0 = Clock::now();
  std::unique_ptr<double[]> a = lowerTriangle(r);
  for (size_t k = 0; k < r; ++k) {
    a[k * r + k] = b.diag[rest[k]];
    for (auto& [u, c] : b.rows[rest[k]])
      if (static_cast<size_t>(at[u]) < k) a[k * r + at[u]] = c;
  }
  auto t1 = Clock::now();
  int v = pivotedVerdict(a.get(), r, tol, offTol, stop);
  if (traced())
    std::fprintf(stderr, "convex: dense rest %zu of %zu: filled %.4f s, factored %.4f s, verdict %d\n", r, b.diag.size(),
                 std::chrono::duration<double>(t1 - t0).count(), since(t1), v);
  return v;
}

// Symmetric elimination in minimum-degree order, dense once the rows left have filled in.
// kQuadConvex, kQuadNotConvex, or the stop reason.
int eliminate(Block& b, double tol, double offTol, const StopTest& stop) {
  int d = static_cast<int>(b.diag.size());
  std::vector<char> gone(d, 0);
  std::vector<double> val(d, 0.0);
  std::vector<char> seen(d, 0);
  using Entry = std::pair<size_t, int>;  // (degree, node), the least on top
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> order;
  for (int v = 0; v < d; ++v) order.push({b.rows[v].size(), v});
  size_t work = 0;
  for (int step = 0; step < d;) {
    Entry e = order.top();
    order.pop();
    int v = e.second;
    if (gone[v] || e.first != b.rows[v].size()) continue;  // a stale entry
    if (work > (1u << 16)) {
      work = 0;
      if (int why = stop()) return why;
    }
    size_t left = static_cast<size_t>(d - step);
    if (left >= 64 && 8 * (e.first + 1) >= left) return denseRest(b, gone, tol, offTol, stop);
    ++step;
    gone[v] = 1;
    double dv = b.diag[v];
    auto& nv = b.rows[v];
    if (!(dv >= -tol)) return (tlMiss = -dv), kQuadNotConvex;  // negative (or not a number)
    bool zero = dv <= tol;
    tlZeroPivot |= zero;
    if (zero)  // a zero pivot of a semidefinite matrix has a zero row
      for (auto& [u, a] : nv)
        if (!(std::fabs(a) <= offTol)) return (tlMiss = std::fabs(a)), kQuadNotConvex;
    for (auto& [u, a] : nv) {
      auto& ru = b.rows[u];
      work += ru.size() + nv.size();
      if (zero) {  // v leaves u's row, nothing else changes
        ru.erase(std::find_if(ru.begin(), ru.end(), [v = v](const auto& c) { return c.first == v; }));
        order.push({ru.size(), u});
        continue;
      }
      // row u -= (a / dv) row v, over the neighbours of v (v itself leaves the row)
      double f = a / dv;
      b.diag[u] -= f * a;
      for (auto& [w, c] : ru) {
        seen[w] = 1;
        val[w] = c;
      }
      for (auto& [w, c] : nv) {
        if (w == u) continue;
        if (!seen[w]) {
          seen[w] = 1;
          val[w] = 0.0;
          ru.push_back({w, 0.0});
        }
        val[w] -= f * c;
      }
      size_t keep = 0;
      for (size_t k = 0; k < ru.size(); ++k) {
        int w = ru[k].first;
        if (w == v) continue;
        ru[keep++] = {w, val[w]};
      }
      ru.resize(keep);
      for (auto& c : ru) seen[c.first] = 0;
      seen[v] = 0;
      order.push({ru.size(), u});
    }
    nv.clear();
    nv.shrink_to_fit();
  }
  return kQuadConvex;
}

// An elimination in a fixed order of a semidefinite block of low rank meets pivots near 0 that are
// rounding's, and after them rounding grown beyond its tolerance: B B' of rank 75 on 300 columns (B
// sparse) met a pivot of -3.5e-8 at a tolerance of 1.7e-8, one of rank 600 on 1,200 columns -2.9e-5;
// so called not convex, such QPs went to the nonlinear solver, which answered one that is unbounded
// optimal. A dense block and the dense rest of the sparse elimination are therefore factored with
// pivots by size (pivotedVerdict), and a block found not convex by at most kRecheckMiss (on its unit
// diagonal) by pivots of the sparse elimination is factored so once more whole
// (pivotedVerdict): convex when what is left beyond its rank has no diagonal below -tol and no entry
// beyond offTol (the test of a zero pivot's row). Blocks up to kRecheckFlops of that factor (its work
// at full rank).
constexpr double kRecheckMiss = 1e-2, kRecheckFlops = 3e9;

int recheckPivoted(int d, const std::vector<double>& diag, const Off* e0, const Off* e1, double tol, double offTol,
                   const StopTest& stop) {
  size_t r = d;
  std::unique_ptr<double[]> a = lowerTriangle(r);
  for (size_t v = 0; v < r; ++v) a[v * r + v] = diag[v];
  for (const Off* e = e0; e != e1; ++e) a[static_cast<size_t>(std::max(e->a, e->c)) * r + std::min(e->a, e->c)] = e->w;
  return pivotedVerdict(a.get(), r, tol, offTol, stop);
}

int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

using Term = QTerm;

// The map's entries in its order: the one pass over the map's nodes (spread over the heap, a cache
// miss each: 40 to 50 ns an entry on a dense Hessian of 1,200 columns, where each pass below over
// the array takes 1 or 2), the check's other passes over the array.
std::vector<Term> flatten(const QMap& q) {
  std::vector<Term> t;
  t.reserve(q.size());
  largePagesHere(reinterpret_cast<char*>(t.data()), reinterpret_cast<char*>(t.data() + q.size()));
  // (a map filled in its order holds its nodes one after the other: the memory kPrefetch bytes on
  // from each node asked for ahead of the walk, which waits on each node's load otherwise: 40 ns an
  // entry on 720,600, then 20)
  constexpr size_t kPrefetch = 4096;
  for (const auto& e : q) {
    __builtin_prefetch(reinterpret_cast<const char*>(&e) + kPrefetch);
    t.push_back({e.first.first, e.first.second, e.second});
  }
  return t;
}

int checkTerms(const std::vector<Term>& q, int sense, const StopTest& stop) {
  tlZeroPivot = false;
  tlFactor.reset();
  double largest = 0;
  int lo = 0, hi = -1;
  for (const Term& t : q) {
    largest = std::max(largest, std::fabs(t.v));
    lo = std::min(lo, std::min(t.i, t.j)), hi = std::max(hi, std::max(t.i, t.j));
  }
  if (largest == 0) return (tlZeroPivot = true), kQuadConvex;
  if (!std::isfinite(largest)) return kQuadNotConvex;

  // Dense ids of the columns that appear (in the order they first appear), and the components of
  // the pattern.
  std::vector<int> id(static_cast<size_t>(hi) - lo + 1, -1), parent;
  auto idOf = [&](int c) {
    int& k = id[c - lo];
    if (k < 0) k = static_cast<int>(parent.size()), parent.push_back(k);
    return k;
  };
  std::vector<int> touches;  // each column's count of nonzero entries off the diagonal
  for (const Term& t : q) {
    int a = idOf(t.i), b = idOf(t.j);
    if (a != b && t.v != 0) {
      parent[findRoot(parent, a)] = findRoot(parent, b);
      if (touches.size() < parent.size()) touches.resize(2 * parent.size(), 0);
      ++touches[a], ++touches[b];
    }
  }
  int n = static_cast<int>(parent.size());
  touches.resize(n, 0);
  std::vector<int> root(n), size(n, 0), local(n);
  for (int i = 0; i < n; ++i) local[i] = size[root[i] = findRoot(parent, i)]++;

  // The diagonal (times the sense: a maximised objective must be concave). A negative entry is never
  // convex, however small beside the others (1e9 x^2 - y^2); a block of one column is decided by it.
  std::vector<double> diag(n, 0.0);
  for (const Term& t : q)
    if (t.i == t.j) diag[id[t.i - lo]] = t.v * sense;
  for (int i = 0; i < n; ++i) {
    if (!(diag[i] >= 0)) return kQuadNotConvex;
    tlZeroPivot |= diag[i] == 0;
  }

  // Each block scaled symmetrically by its diagonal, D^-1/2 Q D^-1/2 (unit diagonal), so that the
  // verdict is the same for the matrix times any constant and for any rescaling of the columns. A
  // column without a diagonal entry can have no entry off it; the largest entry of its block is the
  // unit its entries are measured in.
  double tol = 1e-9;
  std::vector<double> root2(n);
  for (int i = 0; i < n; ++i) root2[i] = std::sqrt(diag[i]);
  std::vector<double> blockLargest(n, 0.0);
  for (const Term& t : q) {
    double& b = blockLargest[root[id[t.i - lo]]];
    b = std::max(b, std::fabs(t.v));
  }
  // The dense block and its factor (both as the checks below take them): a scaled, of order r, its
  // places' column ids at member; tlFactor set where it is the whole matrix (whole) and the factor
  // stops short of full rank with nothing left beyond rounding.
  auto denseBlock = [&](double* a, size_t r, const int* member, double t, double offTol, bool whole) {
    // with pivots by size (a Hessian of low rank stops at its rank, with nothing but rounding
    // left, where one in order takes all its columns), the factor then kept for the QP's rays
    auto t0 = Clock::now();
    std::vector<int> perm;
    int rank = 0;
    int v = pivotedVerdict(a, r, t, offTol, stop, &perm, &rank);
    if (traced()) std::fprintf(stderr, "convex: dense block %zu: rank %d, verdict %d (miss %g, tol %g) %.4f s\n", r, rank, v, tlMiss, t, since(t0));
    if (v) return v;
    double left = 0;
    for (size_t i = rank; i < r; ++i) left = std::max(left, std::fabs(a[i * r + i]));
    if (whole && static_cast<size_t>(rank) < r && r <= kFactorOrder && left <= kFactorLeft) {
      std::vector<int> colOf(n);
      for (int c = lo; c <= hi; ++c)
        if (id[c - lo] >= 0) colOf[id[c - lo]] = c;
      auto f = std::make_shared<HessianFactor>();
      f->rank = rank;
      f->cols.resize(r);
      for (size_t b = 0; b < r; ++b) f->cols[b] = colOf[member[b]];
      f->pivots.assign(perm.begin(), perm.begin() + rank);
      f->rows.reserve(static_cast<size_t>(rank) * r);
      largePagesHere(reinterpret_cast<char*>(f->rows.data()), reinterpret_cast<char*>(f->rows.data() + static_cast<size_t>(rank) * r));
      f->rows.assign(static_cast<size_t>(rank) * r, 0.0);
      // (L's columns taken from its rows a band of kBand columns at a time: column by column, each
      // entry lay on a page of its own, 8 ms for 1,200 x 600)
      constexpr int kBand = 64;
      for (int q0 = 0; q0 < rank; q0 += kBand) {
        int q1 = std::min(rank, q0 + kBand);
        for (size_t i = q0; i < r; ++i) {
          int b = perm[i];
          double s = root2[member[b]];
          const double* li = a + i * r;
          for (int q = q0; q < q1 && static_cast<size_t>(q) <= i; ++q) f->rows[static_cast<size_t>(q) * r + b] = s * li[q];
        }
      }
      tlFactor = std::move(f);
    }
    return 0;
  };

  // One block of more than one column, of positive diagonal, that the elimination would take dense
  // at once (its least degree an eighth of its order: a dense Hessian): its scaled entries go from
  // the terms into the dense matrix at once, with the quick verdicts below on the way (a Hessian of
  // 1,200 columns: 720,600 entries, where the entries' list by block took 40 ms before the factor's
  // 29 ms).
  {
    int only = -1, blocks = 0;
    for (int i = 0; i < n; ++i)
      if (root[i] == i && size[i] > 1) only = i, ++blocks;
    int d = blocks == 1 ? size[only] : 0, least = d;
    bool positive = blocks == 1;
    for (int i = 0; i < n && positive; ++i)
      if (root[i] == only) positive = diag[i] > 0, least = std::min(least, touches[i]);
    if (positive && d >= 64 && 8 * (static_cast<size_t>(least) + 1) >= static_cast<size_t>(d) &&
        static_cast<size_t>(d) <= kMaxDense) {
      size_t r = d;
      double t = tol * std::max(1.0, std::sqrt(static_cast<double>(d))), offTol = std::sqrt(t);
      // (its places in the reverse of the columns' first appearance: the terms, in the map's order,
      // then fill the dense rows in turn, where in that order each took a column of it, each entry on
      // a page of its own: 20 ms of the 720,600 entries' fill)
      std::vector<int> member(r), place(n, -1);
      for (int i = 0; i < n; ++i)
        if (root[i] == only) place[i] = static_cast<int>(r) - 1 - local[i], member[place[i]] = i;
      std::unique_ptr<double[]> a = lowerTriangle(r);
      std::vector<double> sum(r, 0.0);
      for (size_t v = 0; v < r; ++v) a[v * r + v] = 1.0;
      for (const Term& e : q) {
        int x = id[e.i - lo], y = id[e.j - lo];
        if (x == y || e.v == 0) continue;
        double w = e.v * sense / (root2[x] * root2[y]);
        // (entries of 1e200 beside a unit diagonal: infinite here, and then not convex; a 2 x 2
        // principal minor below zero)
        if (!std::isfinite(w) || !(w * w <= 1.0 + t)) return kQuadNotConvex;
        size_t lx = place[x], ly = place[y];
        sum[lx] += std::fabs(w), sum[ly] += std::fabs(w);
        a[std::max(lx, ly) * r + std::min(lx, ly)] = w;
      }
      bool dominant = true, strict = true;
      for (size_t v = 0; v < r && dominant; ++v) dominant = 1.0 >= sum[v], strict = strict && 1.0 > sum[v];
      if (dominant) {
        tlZeroPivot |= !strict;  // (dominant only weakly: singular perhaps)
        return kQuadConvex;
      }
      return denseBlock(a.get(), r, member.data(), t, offTol, static_cast<int>(r) == n);
    }
  }

  // the scaled entries off the diagonal, by block (in the blocks' order of first entry), and each
  // column's count of them
  std::vector<int> blockOf(n, -1), blockRoot;
  std::vector<Off> off;
  std::vector<int> offBlock, degree(n, 0);
  off.reserve(q.size()), offBlock.reserve(q.size());
  for (const Term& t : q) {
    int a = id[t.i - lo], c = id[t.j - lo], r = root[a];
    if (size[r] == 1 || a == c || t.v == 0) continue;
    double w;
    if (diag[a] > 0 && diag[c] > 0) {
      // (entries of 1e200 beside a unit diagonal: infinite here, and then not convex)
      w = t.v * sense / (root2[a] * root2[c]);
    } else {
      if (std::fabs(t.v) <= 1e-15 * blockLargest[r]) continue;  // rounding beside the block's entries
      return kQuadNotConvex;
    }
    if (!std::isfinite(w)) return kQuadNotConvex;
    if (blockOf[r] < 0) blockOf[r] = static_cast<int>(blockRoot.size()), blockRoot.push_back(r);
    off.push_back({local[a], local[c], w}), offBlock.push_back(blockOf[r]);
    ++degree[a], ++degree[c];
  }
  int nb = static_cast<int>(blockRoot.size());
  std::vector<size_t> from(nb + 1, 0);  // the block's entries, from[k] .. from[k + 1] in byBlock
  for (int k : offBlock) ++from[k + 1];
  for (int k = 0; k < nb; ++k) from[k + 1] += from[k];
  std::vector<Off> byBlock;
  if (nb > 1) {  // (one block: in order already)
    byBlock.resize(off.size());
    std::vector<size_t> at(from.begin(), from.end() - 1);
    for (size_t e = 0; e < off.size(); ++e) byBlock[at[offBlock[e]]++] = off[e];
    off = std::vector<Off>();
  } else {
    byBlock.swap(off);
  }
  offBlock = std::vector<int>();
  std::vector<std::vector<int>> members(nb);  // each block's columns by their local index
  for (int i = 0; i < n; ++i)
    if (blockOf[root[i]] >= 0) {
      auto& mb = members[blockOf[root[i]]];
      if (mb.empty()) mb.assign(size[root[i]], -1);
      mb[local[i]] = i;
    }
  // (a block found not convex by little, within the work of its pivoted factor: recheckPivoted)
  auto recheckable = [](int d) {
    return tlMiss <= kRecheckMiss && static_cast<double>(d) * d * d / 3 <= kRecheckFlops;
  };
  for (int k = 0; k < nb; ++k) {
    int d = size[blockRoot[k]];
    tlMiss = INFINITY;
    const Off* e0 = byBlock.data() + from[k];
    const Off* e1 = byBlock.data() + from[k + 1];
    std::vector<double> bdiag(d);
    for (int v = 0; v < d; ++v) bdiag[v] = diag[members[k][v]] > 0 ? 1.0 : 0.0;
    // rounding grows slowly with the size of the block
    double t = tol * std::max(1.0, std::sqrt(static_cast<double>(d)));
    double offTol = std::sqrt(t);
    // An elimination's verdict; a block it finds not convex by little is factored again with pivots by size
    auto judged = [&](int v, const char* how, Clock::time_point t0, bool zeroBefore) {
      if (traced()) std::fprintf(stderr, "convex: %s block %d: verdict %d (miss %g, tol %g) %.4f s\n", how, d, v, tlMiss, t, since(t0));
      if (v == kQuadNotConvex && recheckable(d)) {
        tlZeroPivot = zeroBefore;
        v = recheckPivoted(d, bdiag, e0, e1, t, offTol, stop);
        if (traced()) std::fprintf(stderr, "convex: rechecked by pivots: verdict %d\n", v);
      }
      return v;
    };
    // Quick verdicts first: a 2 x 2 principal minor below zero, or a diagonally dominant block.
    std::vector<double> sum(d, 0.0);
    for (const Off* e = e0; e != e1; ++e) {
      if (!(e->w * e->w <= bdiag[e->a] * bdiag[e->c] + t)) return kQuadNotConvex;
      sum[e->a] += std::fabs(e->w), sum[e->c] += std::fabs(e->w);
    }
    bool dominant = true, strict = true;
    for (int v = 0; v < d && dominant; ++v) dominant = bdiag[v] >= sum[v], strict = strict && bdiag[v] > sum[v];
    if (dominant) {
      tlZeroPivot |= !strict;  // (dominant only weakly: singular perhaps)
      continue;
    }
    // a block that the elimination would take dense at once (its least degree an eighth of its
    // order: a dense Hessian) goes dense from its entries
    int least = d;
    for (int v = 0; v < d; ++v) least = std::min(least, degree[members[k][v]]);
    if (d >= 64 && 8 * (static_cast<size_t>(least) + 1) >= static_cast<size_t>(d)) {
      if (static_cast<size_t>(d) > kMaxDense) return kQuadTooLarge;
      size_t r = d;
      std::unique_ptr<double[]> a = lowerTriangle(r);
      for (size_t v = 0; v < r; ++v) a[v * r + v] = bdiag[v];
      for (const Off* e = e0; e != e1; ++e) {
        size_t i = std::max(e->a, e->c), j = std::min(e->a, e->c);
        a[i * r + j] = e->w;
      }
      if (int v = denseBlock(a.get(), r, members[k].data(), t, offTol, nb == 1 && d == n)) return v;
      continue;
    }
    Block b;
    b.diag = bdiag;
    b.rows.resize(d);
    for (int v = 0; v < d; ++v) b.rows[v].reserve(degree[members[k][v]]);
    for (const Off* e = e0; e != e1; ++e) b.rows[e->a].push_back({e->c, e->w}), b.rows[e->c].push_back({e->a, e->w});
    bool zeroBefore = tlZeroPivot;
    auto t0 = Clock::now();
    if (int v = judged(eliminate(b, t, offTol, stop), "sparse", t0, zeroBefore)) return v;
  }
  return kQuadConvex;
}

int checkMap(const QMap& q, int sense, const StopTest& stop) { return checkTerms(flatten(q), sense, stop); }

// The verdicts already reached, by the contents of the matrix: a problem solved again with the same
// objective is not checked again. Within one solve (a QuadCheckScope) the check of that solve,
// decided or not, with its time.
struct Memo {
  uint64_t key = 0;
  int verdict = -1, singular = -1;
};
thread_local Memo tlMemo;
struct SolveMemo {
  bool active = false, has = false;
  uint64_t key = 0;
  QuadCheck check;
  // the map checked (the path and the model ask for the same map within a solve, which nothing
  // changes meanwhile: asked again, it is not passed over again)
  const QMap* map = nullptr;
  size_t entries = 0;
  int sense = 0;
  std::shared_ptr<const std::vector<Term>> terms;  // its entries (objectiveTermsOfSolve)
  std::shared_ptr<const HessianFactor> factor;     // its factor (objectiveFactorOfSolve)
};
thread_local SolveMemo tlSolve;

// (in four lanes, each term's place in turn: one chain of multiplies took 4 ms of 720,600 terms)
uint64_t fingerprint(const std::vector<Term>& q, int sense) {
  uint64_t h[4];
  for (int l = 0; l < 4; ++l) h[l] = (1469598103934665603ull + l) ^ static_cast<uint64_t>(q.size()) ^ (sense > 0 ? 0x9e37u : 0x51edu);
  auto mix = [](uint64_t& h, uint64_t x) {
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 1099511628211ull;
  };
  for (size_t k = 0; k < q.size(); ++k) {
    const Term& t = q[k];
    uint64_t bits;
    std::memcpy(&bits, &t.v, sizeof bits);
    uint64_t& lane = h[k & 3];
    mix(lane, static_cast<uint64_t>(static_cast<uint32_t>(t.i)) << 32 | static_cast<uint32_t>(t.j));
    mix(lane, bits);
  }
  uint64_t out = h[0];
  for (int l = 1; l < 4; ++l) mix(out, h[l]);
  return out;
}

}  // namespace

bool objectiveIsConvex(const QMap& q, int sense, int* largestBlock) {
  *largestBlock = 0;
  bool convex = checkMap(q, sense, [] { return 0; }) == kQuadConvex;
  tlFactor.reset();  // (a row's: no reader)
  return convex;
}

QuadRowKind quadRowKind(const QRow& q, bool hasLinear, double lo, double up, const double* colLo, int* coneCol) {
  // the cone: a diagonal form with one negative entry, on a column bounded below by 0
  if (!hasLinear && !std::isfinite(lo) && up == 0) {
    int neg = -1;
    bool diagonal = true;
    for (auto& [key, v] : q) {
      if (v == 0) continue;
      if (key.first != key.second) {
        diagonal = false;
        break;
      }
      if (v < 0) neg = neg == -1 ? key.first : -2;
    }
    if (diagonal && neg >= 0 && colLo[neg] >= 0) {
      *coneCol = neg;
      return kQuadRowCone;
    }
  }
  int block = 0;
  if (std::isfinite(up) && !std::isfinite(lo) && objectiveIsConvex(q, 1, &block)) return kQuadRowConvexBelow;
  if (std::isfinite(lo) && !std::isfinite(up) && objectiveIsConvex(q, -1, &block)) return kQuadRowConcaveAbove;
  return kQuadRowNotConvex;
}

QuadCheckScope::QuadCheckScope() : saved_(new SolveMemo(tlSolve)) {
  tlSolve = SolveMemo();
  tlSolve.active = true;
}
QuadCheckScope::~QuadCheckScope() {
  tlSolve = *static_cast<SolveMemo*>(saved_);
  delete static_cast<SolveMemo*>(saved_);
}

const std::vector<QTerm>* objectiveTermsOfSolve(const QLVOprob_s* p) {
  if (!tlSolve.active || !tlSolve.has || tlSolve.map != &p->objQ || tlSolve.entries != p->objQ.size()) return nullptr;
  return tlSolve.terms.get();
}

bool objectiveCheckOfSolve(const QLVOprob_s* p, QuadCheck& check, std::shared_ptr<const HessianFactor>& factor) {
  if (!tlSolve.active || !tlSolve.has || tlSolve.map != &p->objQ || tlSolve.entries != p->objQ.size() ||
      tlSolve.sense != p->sense)
    return false;
  check = tlSolve.check;
  factor = tlSolve.factor;
  return true;
}

QuadCheck objectiveConvexity(QLVOprob_s* p) {
  QuadCheck out;
  if (p->objQ.empty()) return out;
  if (tlSolve.active && tlSolve.has && tlSolve.map == &p->objQ && tlSolve.entries == p->objQ.size() &&
      tlSolve.sense == p->sense)
    return tlSolve.check;
  auto kept = std::make_shared<const std::vector<Term>>(flatten(p->objQ));
  const std::vector<Term>& terms = *kept;
  uint64_t key = fingerprint(terms, p->sense);
  if (tlSolve.active && tlSolve.has && tlSolve.key == key) return tlSolve.check;
  auto remember = [&] {
    if (!tlSolve.active) return;
    tlSolve.has = true;
    tlSolve.key = key;
    tlSolve.check = out;
    tlSolve.map = &p->objQ, tlSolve.entries = p->objQ.size(), tlSolve.sense = p->sense;
    tlSolve.terms = kept;
    tlSolve.factor = nullptr;
  };
  if (tlMemo.verdict >= 0 && tlMemo.key == key) {
    out.verdict = tlMemo.verdict, out.singular = tlMemo.singular;
    remember();
    return out;
  }
  double limit = ctlDbl(p, QLVO_TIMELIMIT);
  Clock::time_point start = Clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  bool timed = limit > 0 && limit < kInf;
  out.verdict = checkTerms(terms, p->sense, [&] {
    if (solveStopWanted(p)) return static_cast<int>(kQuadInterrupted);
    return timed && seconds() > limit ? static_cast<int>(kQuadTimeLimit) : 0;
  });
  out.seconds = seconds();
  std::shared_ptr<HessianFactor> factor = std::move(tlFactor);
  if (out.verdict == kQuadConvex) out.singular = tlZeroPivot ? 1 : 0;
  if (out.verdict != kQuadTimeLimit && out.verdict != kQuadInterrupted) tlMemo = Memo{key, out.verdict, out.singular};
  remember();
  if (out.verdict == kQuadConvex && tlSolve.active) tlSolve.factor = std::move(factor);
  return out;
}

}  // namespace qlvo
