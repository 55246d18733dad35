// Self-checking tests of the sparse LDL' factorisation on matrices of several patterns (random
// quasi-definite and indefinite, dense rows, banded, grids), small ones (the scalar factor) and
// large ones (the supernodal form): the solution against a dense solve, the inertia against a dense
// count (Householder tridiagonalisation, then Sturm's count) or against the one the construction
// fixes, static pivots at zero pivots, stops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "check.h"
#include "slp/slp.h"
#include "sym_triples.h"

using qlvo::Ldlt;
using qlvo::SymMatrix;

namespace {

std::vector<double> dense(const SymMatrix& a) {
  std::vector<double> d(static_cast<size_t>(a.n) * a.n, 0.0);
  for (int j = 0; j < a.n; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q) {
      int i = a.row[q];
      d[static_cast<size_t>(i) * a.n + j] += a.val[q];
      if (i != j) d[static_cast<size_t>(j) * a.n + i] += a.val[q];
    }
  return d;
}

// Gaussian elimination with partial pivoting on the dense matrix
std::vector<double> denseSolve(std::vector<double> m, std::vector<double> b) {
  int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(m[static_cast<size_t>(i) * n + k]) > std::fabs(m[static_cast<size_t>(p) * n + k])) p = i;
    for (int j = 0; j < n; ++j) std::swap(m[static_cast<size_t>(k) * n + j], m[static_cast<size_t>(p) * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      double l = m[static_cast<size_t>(i) * n + k] / m[static_cast<size_t>(k) * n + k];
      if (l == 0) continue;
      for (int j = k; j < n; ++j) m[static_cast<size_t>(i) * n + j] -= l * m[static_cast<size_t>(k) * n + j];
      b[i] -= l * b[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int j = k + 1; j < n; ++j) s -= m[static_cast<size_t>(k) * n + j] * b[j];
    b[k] = s / m[static_cast<size_t>(k) * n + k];
  }
  return b;
}

// The dense matrix's eigenvalues below zero and above it: reduced to a tridiagonal T by Householder
// reflections (an orthogonal similarity), whose Sturm count at zero is the count of T's negative
// pivots.
std::pair<int, int> denseInertia(std::vector<double> m, int n) {
  auto at = [&](int i, int j) -> double& { return m[static_cast<size_t>(i) * n + j]; };
  std::vector<double> v(n), p(n), q(n);
  for (int k = 0; k + 2 < n; ++k) {
    double s = 0;
    for (int i = k + 1; i < n; ++i) s += at(i, k) * at(i, k);
    double alpha = std::sqrt(s);
    if (alpha == 0) continue;
    if (at(k + 1, k) > 0) alpha = -alpha;
    std::fill(v.begin(), v.end(), 0.0);
    for (int i = k + 1; i < n; ++i) v[i] = at(i, k);
    v[k + 1] -= alpha;
    double vv = 0;
    for (int i = k + 1; i < n; ++i) vv += v[i] * v[i];
    if (vv == 0) continue;
    // A := H A H with H = I - 2 v v' / v'v: p = A v 2 / v'v, q = p - (v'p / v'v) v, A -= v q' + q v'
    for (int i = k; i < n; ++i) {
      double t = 0;
      for (int j = k + 1; j < n; ++j) t += at(i, j) * v[j];
      p[i] = 2 * t / vv;
    }
    double vp = 0;
    for (int i = k + 1; i < n; ++i) vp += v[i] * p[i];
    for (int i = k; i < n; ++i) q[i] = p[i] - vp / vv * v[i];
    for (int i = k; i < n; ++i)
      for (int j = k; j < n; ++j) at(i, j) -= v[i] * q[j] + q[i] * v[j];
  }
  int neg = 0, zero = 0;
  double piv = 1;
  for (int k = 0; k < n; ++k) {
    double d = at(k, k) - (k > 0 ? at(k, k - 1) * at(k, k - 1) / piv : 0.0);
    if (d == 0) d = 1e-300, ++zero;
    neg += d < 0;
    piv = d;
  }
  return {n - neg - zero, neg};
}

// Random sparse symmetric entries: about perCol off-diagonal ones per column among cols, values in (-1, 1)
void randomEntries(std::mt19937& rng, int from, int to, double perCol, Triples& t) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pick(from, to - 1);
  for (int k = 0; k < perCol * (to - from); ++k) {
    int i = pick(rng), j = pick(rng);
    if (i != j) t.emplace_back(std::max(i, j), std::min(i, j), u(rng));
  }
}

// Diagonal entries that make the matrix strictly diagonally dominant, each of the sign sign(j)
// gives: its inertia is the count of each sign (no eigenvalue crosses zero as the off-diagonal part
// shrinks to nothing), and every symmetric order factorises stably.
template <class Sign>
void dominantDiagonal(std::mt19937& rng, int n, Triples& t, Sign sign, int& pos) {
  std::uniform_real_distribution<double> u(0.1, 1);
  std::vector<double> row(n, 0.0);
  for (auto& [r, c, v] : t) row[r] += std::fabs(v), row[c] += std::fabs(v);
  pos = 0;
  for (int j = 0; j < n; ++j) {
    bool plus = sign(j);
    pos += plus;
    t.emplace_back(j, j, (plus ? 1 : -1) * (row[j] + u(rng)));
  }
}

struct Made {
  SymMatrix a;
  int pos, neg;
};

// [H + dI, J'; J, -eI]: H random sparse (perCol entries per column) made positive definite by its
// diagonal, J random sparse (rowLen entries per row, or every column on the first denseRows rows)
Made quasiDefinite(std::mt19937& rng, int n, int m, double perCol, int rowLen, int denseRows) {
  Triples t;
  randomEntries(rng, 0, n, perCol, t);
  int pos = 0;
  dominantDiagonal(rng, n, t, [](int) { return true; }, pos);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pick(0, n - 1);
  for (int i = 0; i < m; ++i) {
    if (i < denseRows)
      for (int j = 0; j < n; ++j) t.emplace_back(n + i, j, u(rng));
    else
      for (int k = 0; k < rowLen; ++k) t.emplace_back(n + i, pick(rng), u(rng));
    t.emplace_back(n + i, n + i, -1e-4 - 0.1 * std::fabs(u(rng)));
  }
  return {fromTriples(n + m, t), n, m};
}

// Random sparse of mixed signs, diagonally dominant
Made indefinite(std::mt19937& rng, int n, double perCol) {
  Triples t;
  randomEntries(rng, 0, n, perCol, t);
  std::vector<char> plus(n);
  for (auto& p : plus) p = rng() % 3 != 0;
  int pos = 0;
  dominantDiagonal(rng, n, t, [&](int j) { return plus[j] != 0; }, pos);
  return {fromTriples(n, t), pos, n - pos};
}

// Banded of the given half bandwidth (every entry in the band), mixed signs, diagonally dominant
Made banded(std::mt19937& rng, int n, int band) {
  std::uniform_real_distribution<double> u(-1, 1);
  Triples t;
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i <= std::min(n - 1, j + band); ++i) t.emplace_back(i, j, u(rng));
  int pos = 0;
  dominantDiagonal(rng, n, t, [](int j) { return j % 4 != 1; }, pos);
  return {fromTriples(n, t), pos, n - pos};
}

// Arrowhead: a sparse random part and `heads` rows over every column, at the start, the middle and
// the end of the numbering; mixed signs, diagonally dominant
Made arrowhead(std::mt19937& rng, int n, int heads) {
  std::uniform_real_distribution<double> u(-1, 1);
  Triples t;
  randomEntries(rng, 0, n, 1.0, t);
  for (int h = 0; h < heads; ++h) {
    int r = h == 0 ? 0 : h == 1 ? n - 1 : n / 2 + h;
    for (int j = 0; j < n; ++j)
      if (j != r) t.emplace_back(std::max(r, j), std::min(r, j), 0.1 * u(rng));
  }
  int pos = 0;
  dominantDiagonal(rng, n, t, [](int j) { return j % 3 != 0; }, pos);
  return {fromTriples(n, t), pos, n - pos};
}

// A 2-d (nz == 1) or 3-d grid's Laplacian rows as the constraints of nodes with a positive
// diagonal: [D, J'; J, -eI] with a row per node; quasi-definite
Made grid(std::mt19937& rng, int nx, int ny, int nz) {
  std::uniform_real_distribution<double> u(0.5, 1.5);
  int n = nx * ny * nz;
  Triples t;
  for (int j = 0; j < n; ++j) t.emplace_back(j, j, u(rng));
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        int v = (z * ny + y) * nx + x, r = n + v;
        t.emplace_back(r, v, 6.0);
        if (x > 0) t.emplace_back(r, v - 1, -1.0);
        if (x + 1 < nx) t.emplace_back(r, v + 1, -1.0);
        if (y > 0) t.emplace_back(r, v - nx, -1.0);
        if (y + 1 < ny) t.emplace_back(r, v + nx, -1.0);
        if (z > 0) t.emplace_back(r, v - nx * ny, -1.0);
        if (z + 1 < nz) t.emplace_back(r, v + nx * ny, -1.0);
        t.emplace_back(r, r, -1e-3);
      }
  return {fromTriples(2 * n, t), n, n};
}

// [H, J'; J, -eI] with H banded (half bandwidth half, positive definite) and J m rows of perRow
// scattered columns each
Made bandedWithRows(std::mt19937& rng, int n, int half, int m, int perRow) {
  Made h = banded(rng, n, half);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pick(0, n - 1);
  Triples t;
  for (int j = 0; j < n; ++j)
    for (int q = h.a.start[j]; q < h.a.start[j + 1]; ++q)
      t.emplace_back(h.a.row[q], j, h.a.row[q] == j ? std::fabs(h.a.val[q]) : h.a.val[q]);
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < perRow; ++k) t.emplace_back(n + i, pick(rng), u(rng));
    t.emplace_back(n + i, n + i, -1e-3);
  }
  return {fromTriples(n + m, t), n, m};
}

// The parts side by side (a block diagonal matrix: a graph of disconnected parts), isolated nodes
// of diagonal -1 before each and after the last
Made apart(const std::vector<Made>& parts, int isolated) {
  Triples t;
  int at = isolated, pos = 0, neg = isolated;
  for (int k = 0; k < isolated; ++k) t.emplace_back(k, k, -1.0);
  for (const Made& mk : parts) {
    for (int j = 0; j < mk.a.n; ++j)
      for (int q = mk.a.start[j]; q < mk.a.start[j + 1]; ++q) t.emplace_back(at + mk.a.row[q], at + j, mk.a.val[q]);
    at += mk.a.n, pos += mk.pos, neg += mk.neg;
    for (int k = 0; k < isolated; ++k) t.emplace_back(at + k, at + k, -1.0);
    at += isolated, neg += isolated;
  }
  return {fromTriples(at, t), pos, neg};
}

double maxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

void checkFactor(const std::string& name, const Made& mk, bool denseReference) {
  const SymMatrix& a = mk.a;
  Ldlt f;
  CHECK_MSG(f.analyse(a), name);
  CHECK_MSG(f.factor(a, 1e-300), name);
  CHECK_MSG(f.positive() == mk.pos && f.negative() == mk.neg,
            name + ": " + std::to_string(f.positive()) + " / " + std::to_string(f.negative()));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> b(a.n), x, ax;
  for (double& v : b) v = u(rng);
  x = b;
  f.solve(x);
  a.multiply(x, ax);
  for (int k = 0; k < a.n; ++k) ax[k] -= b[k];
  CHECK_MSG(maxAbs(ax) <= 1e-9 * maxAbs(b), name + ": residual " + std::to_string(maxAbs(ax)));
  if (!denseReference) return;
  std::vector<double> m = dense(a), ref = denseSolve(m, b);
  for (int k = 0; k < a.n; ++k) ref[k] -= x[k];
  CHECK_MSG(maxAbs(ref) <= 1e-8 * (1 + maxAbs(x)), name + ": off the dense solve by " + std::to_string(maxAbs(ref)));
  auto [pos, neg] = denseInertia(m, a.n);
  CHECK_MSG(pos == f.positive() && neg == f.negative(),
            name + ": dense count " + std::to_string(pos) + " / " + std::to_string(neg));
}

void testPatterns() {
  std::mt19937 rng(17);
  struct Case {
    const char* name;
    Made made;
    bool denseReference;
  } cases[] = {
      {"quasi-definite small", quasiDefinite(rng, 60, 25, 2, 3, 0), true},
      {"quasi-definite", quasiDefinite(rng, 300, 120, 2, 3, 0), true},
      {"quasi-definite dense rows", quasiDefinite(rng, 320, 90, 1.5, 4, 3), true},
      {"quasi-definite large", quasiDefinite(rng, 3000, 1200, 1.5, 3, 2), false},
      {"indefinite small", indefinite(rng, 80, 2), true},
      {"indefinite", indefinite(rng, 450, 2.5), true},
      {"indefinite large", indefinite(rng, 2500, 1.5), false},
      {"banded narrow", banded(rng, 400, 3), true},
      {"banded", banded(rng, 480, 60), true},
      {"banded large", banded(rng, 6000, 120), false},
      {"arrowhead", arrowhead(rng, 400, 3), true},
      {"arrowhead large", arrowhead(rng, 20000, 3), false},
      {"grid 2-d", grid(rng, 18, 14, 1), true},
      {"grid 2-d large", grid(rng, 90, 80, 1), false},
      {"grid 3-d", grid(rng, 7, 6, 5), true},
      {"grid 3-d large", grid(rng, 22, 20, 18), false},
      {"disconnected parts",
       apart({grid(rng, 12, 9, 1), arrowhead(rng, 150, 2), quasiDefinite(rng, 90, 30, 2, 3, 1)}, 7), true},
      {"disconnected parts large", apart({grid(rng, 60, 50, 1), indefinite(rng, 3000, 1.5), banded(rng, 2000, 8)}, 50),
       false},
      {"one node", apart({}, 1), true},
      {"empty", apart({}, 0), true},
      // (columns of few entries each below many dense rows: narrow supernodes updating the rows' block side by side)
      {"many dense rows", quasiDefinite(rng, 500, 160, 0.3, 1, 100), true},
      {"many dense rows large", quasiDefinite(rng, 2500, 1500, 0.2, 2, 300), false},
  };
  for (auto& cs : cases) checkFactor(cs.name, cs.made, cs.denseReference);
}

// A banded Hessian's KKT matrix with rows over scattered columns: the factor keeps to the band and
// the rows (in the given order each column holds at most its half band and the m rows), where
// minimum degree, taking the short rows first, joins far parts of the band.
void testBandedWithRows() {
  std::mt19937 rng(31);
  int n = 20000, half = 20, m = 300;
  Made mk = bandedWithRows(rng, n, half, m, 20);
  Ldlt f;
  CHECK(f.analyse(mk.a));
  size_t bound = static_cast<size_t>(n) * (half + m) + static_cast<size_t>(m) * m / 2;
  CHECK_MSG(f.nonzeros() <= bound, std::to_string(f.nonzeros()) + " > " + std::to_string(bound));
  checkFactor("banded with rows", mk, false);
}

// A zero pivot (an empty column; a pair [[2, 2], [2, 2]] whose second pivot cancels exactly) is
// replaced by +tiny: factor() fails, the counts hold it as positive, the rest is solved as before.
void testZeroPivots() {
  std::mt19937 rng(23);
  for (int n : {60, 500}) {
    Made mk = indefinite(rng, n, 2.5);
    Triples t;
    for (int j = 0; j < n; ++j)
      for (int q = mk.a.start[j]; q < mk.a.start[j + 1]; ++q) t.emplace_back(mk.a.row[q], j, mk.a.val[q]);
    t.emplace_back(n + 1, n + 1, 2.0);
    t.emplace_back(n + 2, n + 1, 2.0);
    t.emplace_back(n + 2, n + 2, 2.0);  // column n stays empty
    SymMatrix a = fromTriples(n + 3, t);
    Ldlt f;
    CHECK(f.analyse(a));
    CHECK(!f.factor(a, 1e-12));
    CHECK_MSG(f.positive() == mk.pos + 3 && f.negative() == mk.neg,
              std::to_string(n) + ": " + std::to_string(f.positive()) + " / " + std::to_string(f.negative()));
    std::vector<double> b(n + 3, 0.0), x, ax;
    for (int k = 0; k < n; ++k) b[k] = std::sin(k + 1.0);
    x = b;
    f.solve(x);
    a.multiply(x, ax);
    for (int k = 0; k < n; ++k) ax[k] -= b[k];
    ax.resize(n);
    CHECK_MSG(maxAbs(ax) <= 1e-9 * maxAbs(b), std::to_string(maxAbs(ax)));
  }
}

// Stops of a large factorisation: asked within it, a true answer ends it (stopped(), false); the
// same analysis factorises afterwards.
void testStops() {
  std::mt19937 rng(29);
  Made mk = grid(rng, 40, 40, 12);
  Ldlt f;
  CHECK(f.analyse(mk.a));
  int asked = 0;
  f.stop = [&] { return ++asked >= 3; };
  CHECK(!f.factor(mk.a, 1e-300));
  CHECK(f.stopped());
  CHECK_EXACT(asked, 3);
  asked = 0;
  f.stop = [&] { return ++asked < 0; };
  CHECK(f.factor(mk.a, 1e-300));
  CHECK(!f.stopped());
  CHECK(asked >= mk.a.n / 64);
  CHECK_EXACT(f.positive(), mk.pos);
  CHECK_EXACT(f.negative(), mk.neg);
}

}  // namespace

// An order handed in (analyseIn): the one analyse() found, reversed, or random; taken where its
// factor's multiply-adds stay within the bound, the solve and the inertia right in any order; refused
// (false, nothing to factorise) where they would exceed it.
void testGivenOrders() {
  std::mt19937 rng(41);
  Made mk = quasiDefinite(rng, 300, 120, 2.0, 6, 0);
  const SymMatrix& a = mk.a;
  Ldlt found;
  CHECK(found.analyse(a));
  std::vector<int> best = found.order(), reversed(best.rbegin(), best.rend()), shuffled = best;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  CHECK(found.cost() > 0);
  for (const std::vector<int>& order : {best, reversed, shuffled}) {
    Ldlt f;
    CHECK(f.analyseIn(a, order, INFINITY));
    CHECK(f.cost() >= found.cost() * (1 - 1e-12));  // no order beats the one searched for by much here
    CHECK(f.factor(a, 1e-300));
    CHECK(f.positive() == mk.pos && f.negative() == mk.neg);
    std::vector<double> b(a.n), x, ax;
    for (int k = 0; k < a.n; ++k) b[k] = std::cos(0.3 * k);
    x = b;
    f.solve(x);
    a.multiply(x, ax);
    for (int k = 0; k < a.n; ++k) ax[k] -= b[k];
    CHECK(maxAbs(ax) <= 1e-9 * maxAbs(b));
    Ldlt g;
    CHECK(!g.analyseIn(a, order, 0.5 * f.cost()));
  }
}

// A cap on the factor (FactorCap): declined (nothing to factorise) where L holds more entries than its
// fill and its factorisation more multiply-adds than its cost; taken where either stays within, in the
// order analyse() finds without a cap, and factorised as that one.
void testFactorCap() {
  std::mt19937 rng(61);
  Made mk = quasiDefinite(rng, 400, 200, 3.0, 3, 0);
  const SymMatrix& a = mk.a;
  Ldlt free;
  CHECK(free.analyse(a));
  size_t fill = free.nonzeros();
  double cost = free.cost();
  CHECK(fill > 0 && cost > 0);
  for (auto [capFill, capCost, taken] :
       {std::tuple<size_t, double, bool>{fill - 1, 0.0, false}, {fill - 1, 0.5 * cost, false}, {fill, 0.0, true},
        {fill - 1, cost, true}, {0, 2 * cost, true}}) {
    Ldlt f;
    bool ok = f.analyse(a, qlvo::FactorCap(capFill, capCost));
    CHECK_MSG(ok == taken, "cap " + std::to_string(capFill) + " " + std::to_string(capCost));
    if (!ok) continue;
    CHECK(f.order() == free.order() && f.nonzeros() == fill && f.cost() == cost);
    CHECK(f.factor(a, 1e-300) && f.positive() == mk.pos && f.negative() == mk.neg);
  }
}

// Nested dissection is sought only for dense factors: on a small 2-d grid's KKT matrix (minimum
// degree's factor 170 multiply-adds per entry) the order is the same whether it is weighed or not; on
// a 3-d grid's (43,000 per entry) weighing it gives a factor no costlier (here 2.6 times cheaper). A
// pattern analysed again (minimum degree's order then kept) gets the same order.
void testDissectionChoice() {
  std::mt19937 rng(53);
  for (bool dense : {false, true}) {
    Made mk = dense ? grid(rng, 22, 20, 18) : grid(rng, 30, 25, 1);
    Ldlt with, without, again;
    without.dissect = false;
    CHECK(with.analyse(mk.a) && without.analyse(mk.a) && again.analyse(mk.a));
    if (dense)
      CHECK(with.cost() <= without.cost());
    else
      CHECK(with.order() == without.order());
    CHECK(again.order() == with.order() && again.cost() == with.cost());
    CHECK(again.factor(mk.a, 1e-300) && again.positive() == mk.pos && again.negative() == mk.neg);
  }
}

int main() {
  testPatterns();
  testDissectionChoice();
  testBandedWithRows();
  testGivenOrders();
  testFactorCap();
  testZeroPivots();
  testStops();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
