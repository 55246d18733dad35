// Self-checking test of the search's bound propagation (libqlvo/search/propagate.cpp) on random
// integer rows, some long, of every sense: against brute force over every integer point of the box,
// no point that meets the rows is cut off, a box called empty holds none, and at the end no row
// narrows an integer column further when its activities are computed afresh. Runs start from the
// whole box and from a few bounds moved (the seed of a node), so that rows met once in a run are
// carried along by the bounds that move after, and then from columns fixed for good (the rows then
// read with those columns as constants).
#include <cmath>
#include <random>
#include <vector>

#include "search/search.h"
#include "highs/highs.h"
#include "check.h"

namespace {

struct Rows {
  int n = 0;
  std::vector<std::vector<qlvo::Coef>> rows;
  std::vector<double> rlo, rup;
};

qlvo::HModel modelOf(const Rows& r) {
  qlvo::HModel m;
  m.ncol = r.n;
  m.nrow = static_cast<int>(r.rows.size());
  for (auto& row : r.rows) {
    m.rbeg.push_back(row.data());
    m.rlen.push_back(static_cast<int>(row.size()));
  }
  m.rlo = r.rlo;
  m.rup = r.rup;
  return m;
}

double act(const std::vector<qlvo::Coef>& row, const std::vector<double>& x) {
  double s = 0;
  for (auto& c : row) s += c.val * x[c.idx];
  return s;
}

// Every integer point of [lo, up] (few columns) that meets the rows.
void points(const Rows& r, const std::vector<double>& lo, const std::vector<double>& up,
            std::vector<std::vector<double>>& out) {
  std::vector<double> x(lo);
  while (true) {
    bool ok = true;
    for (size_t i = 0; i < r.rows.size() && ok; ++i) {
      double a = act(r.rows[i], x);
      ok = a >= r.rlo[i] - 1e-9 && a <= r.rup[i] + 1e-9;
    }
    if (ok) out.push_back(x);
    int j = 0;
    while (j < r.n && x[j] >= up[j]) x[j] = lo[j], ++j;
    if (j == r.n) return;
    x[j] += 1;
  }
}

// A row of the afresh computation that still narrows an integer column.
bool narrowsFurther(const Rows& r, const std::vector<double>& lo, const std::vector<double>& up) {
  for (size_t i = 0; i < r.rows.size(); ++i) {
    double minA = 0, maxA = 0;
    for (auto& c : r.rows[i]) {
      minA += c.val * (c.val > 0 ? lo[c.idx] : up[c.idx]);
      maxA += c.val * (c.val > 0 ? up[c.idx] : lo[c.idx]);
    }
    for (auto& c : r.rows[i]) {
      double a = c.val, l = lo[c.idx], u = up[c.idx];
      double nu = INFINITY, nl = -INFINITY;
      if (std::isfinite(r.rup[i])) (a > 0 ? nu : nl) = (r.rup[i] - (minA - a * (a > 0 ? l : u))) / a;
      if (std::isfinite(r.rlo[i])) {
        double v = (r.rlo[i] - (maxA - a * (a > 0 ? u : l))) / a;
        if (a > 0) nl = std::max(nl, v); else nu = std::min(nu, v);
      }
      if (std::floor(nu + 1e-6) < u - 0.5 || std::ceil(nl - 1e-6) > l + 0.5) return true;
    }
  }
  return false;
}

void testRandom() {
  std::mt19937 rng(11), fixRng(5);
  int empties = 0, narrowed = 0, fixedRuns = 0;
  for (int round = 0; round < 400; ++round) {
    Rows r;
    r.n = 4 + static_cast<int>(rng() % 3);
    std::vector<double> lo(r.n), up(r.n);
    for (int j = 0; j < r.n; ++j) lo[j] = -static_cast<double>(rng() % 3), up[j] = lo[j] + 1 + rng() % 3;
    // a point inside, that most rows meet
    std::vector<double> pt(r.n);
    for (int j = 0; j < r.n; ++j) pt[j] = lo[j] + rng() % static_cast<unsigned>(up[j] - lo[j] + 1);
    int m = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < m; ++i) {
      std::vector<qlvo::Coef> row;
      for (int j = 0; j < r.n; ++j)
        if (i == 0 || rng() % 3) {  // the first row holds every column
          int a = static_cast<int>(rng() % 13) - 6;
          if (a) row.push_back(qlvo::Coef{j, static_cast<double>(a)});
        }
      if (row.empty()) row.push_back(qlvo::Coef{0, 1.0});
      double v = act(row, pt) + static_cast<double>(rng() % 5) - (rng() % 4 == 0 ? 6 : 0);
      int kind = static_cast<int>(rng() % 3);
      r.rlo.push_back(kind == 0 ? -INFINITY : kind == 1 ? v - 3 : v);
      r.rup.push_back(kind == 1 ? INFINITY : v);
      r.rows.push_back(std::move(row));
    }
    qlvo::HModel hm = modelOf(r);
    std::vector<char> isInt(r.n, 1);
    qlvo::Propagator prop(hm, isInt, 1e-6);
    std::vector<std::vector<double>> before;
    points(r, lo, up, before);
    // the whole box, then (the run's activities carried along) one bound moved as a node's seed
    for (int step = 0; step < 3; ++step) {
      std::vector<int> seed;
      if (step == 2) {  // one or two columns fixed for good at a value of their box, left to the rows
        for (int k = 0; k < 2; ++k) {
          int j = static_cast<int>(fixRng() % r.n);
          if (k && fixRng() % 2) break;
          lo[j] = up[j] = lo[j] + fixRng() % static_cast<unsigned>(up[j] - lo[j] + 1);
          seed.push_back(j);
        }
        prop.leaveImplied(lo, up);
        before.clear();
        points(r, lo, up, before);
        ++fixedRuns;
      } else if (step) {
        int j = static_cast<int>(rng() % r.n);
        if (lo[j] < up[j]) (rng() % 2 ? lo[j] : up[j]) += rng() % 2 ? 1 : 0;
        if (lo[j] > up[j]) lo[j] = up[j];
        seed.push_back(j);
        before.clear();
        points(r, lo, up, before);
      }
      std::vector<double> l = lo, u = up;
      bool ok = prop.run(l, u, step ? &seed : nullptr, 1000);
      if (!ok) {
        ++empties;
        CHECK(before.empty());
        break;
      }
      bool kept = true;
      for (auto& x : before)
        for (int j = 0; j < r.n; ++j) kept &= x[j] >= l[j] && x[j] <= u[j];
      CHECK(kept);
      CHECK(!narrowsFurther(r, l, u));
      for (int j = 0; j < r.n; ++j) narrowed += l[j] > lo[j] || u[j] < up[j];
      lo = l, up = u;
    }
  }
  CHECK(empties > 10);
  CHECK(narrowed > 100);
  CHECK(fixedRuns > 100);
}

// A long knapsack row beside short rows: fixing a few columns of the short rows narrows through the
// long row exactly as a fresh pass does, and a row that nothing can move leaves the bounds alone.
void testLongRow() {
  const int n = 3000;
  Rows r;
  r.n = n;
  std::vector<qlvo::Coef> knap;
  for (int j = 0; j < n; ++j) knap.push_back(qlvo::Coef{j, 1.0 + j % 7});
  double total = 0;
  for (auto& c : knap) total += c.val;
  r.rows.push_back(knap);
  r.rlo.push_back(-INFINITY);
  r.rup.push_back(total - 10);  // all but columns of weight 10 at most
  for (int j = 0; j + 1 < n; j += 2) {  // x_j + x_{j+1} >= 1
    r.rows.push_back({qlvo::Coef{j, 1.0}, qlvo::Coef{j + 1, 1.0}});
    r.rlo.push_back(1);
    r.rup.push_back(INFINITY);
  }
  qlvo::HModel hm = modelOf(r);
  std::vector<char> isInt(n, 1);
  qlvo::Propagator prop(hm, isInt, 1e-6);
  std::vector<double> lo(n, 0), up(n, 1);
  CHECK(prop.run(lo, up, nullptr, 100));
  bool none = true;
  for (int j = 0; j < n; ++j) none &= lo[j] == 0 && up[j] == 1;
  CHECK(none);
  // fix all but pairs 0..5 to 1: the long row's room (weights of the open columns) shrinks
  for (int j = 12; j < n; ++j) lo[j] = 1;
  std::vector<int> seed;
  for (int j = 12; j < n; ++j) seed.push_back(j);
  std::vector<double> l = lo, u = up;
  CHECK(prop.run(l, u, &seed, 100));
  CHECK(!narrowsFurther(r, l, u));
  // room left: total - 10 - (weights of columns 12..) = weights of 0..11 - 10 = 48 - 10 = 38; no
  // column of weight at most 7 is fixed by it; then column 0 up to 0 forces column 1 to 1
  u[0] = 0;
  std::vector<int> s0{0};
  CHECK(prop.run(l, u, &s0, 100));
  CHECK(l[1] == 1);
  CHECK(!narrowsFurther(r, l, u));
}

}  // namespace

int main() {
  testRandom();
  testLongRow();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
