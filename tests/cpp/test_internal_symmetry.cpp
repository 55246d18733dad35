// Self-checking test of the search's interchangeable blocks (libqlvo/search/symmetry.cpp).
// Fixing: on small orbitopes with random columns fixed, against every 0/1 point of the box: a point
// whose blocks are in decreasing lexicographic order (and whose packed rows hold at most one 1) is
// never cut off, and a box called empty holds none. Finding: a model of identical machines is found
// with its blocks, whichever way its columns are laid out, and the same model with one coefficient,
// cost or side changed is not.
#include <cmath>
#include <random>
#include <vector>

#include "search/search.h"
#include "highs/highs.h"
#include "check.h"

namespace {

// The point's blocks in decreasing lexicographic order, its packed rows with at most one 1.
bool ordered(const qlvo::Orbitope& o, const std::vector<double>& x) {
  auto at = [&](int i, int v) { return x[o.col[static_cast<size_t>(i) * o.blocks + v]] > 0.5; };
  for (int i = 0; i < o.packedRows; ++i) {
    int ones = 0;
    for (int v = 0; v < o.blocks; ++v) ones += at(i, v);
    if (ones > 1) return false;
  }
  for (int v = 0; v + 1 < o.blocks; ++v)
    for (int i = 0; i < o.rows; ++i) {
      if (at(i, v) == at(i, v + 1)) continue;
      if (at(i, v + 1)) return false;
      break;
    }
  return true;
}

void testFix() {
  std::mt19937 rng(11);
  int runs = 0, emptied = 0, narrowed = 0;
  for (int t = 0; t < 3000; ++t) {
    qlvo::Orbitope o;
    o.blocks = 2 + static_cast<int>(rng() % 3);
    o.rows = 2 + static_cast<int>(rng() % (o.blocks == 4 ? 2 : 3));
    o.packedRows = rng() % 2 ? o.rows : static_cast<int>(rng() % (o.rows + 1));
    int n = o.rows * o.blocks;
    // columns numbered out of order, as a model lays them out
    std::vector<int> perm(n);
    for (int j = 0; j < n; ++j) perm[j] = j;
    std::shuffle(perm.begin(), perm.end(), rng);
    o.col = perm;
    std::vector<double> lo(n, 0), up(n, 1);
    for (int j = 0; j < n; ++j) {
      unsigned r = rng() % 6;
      if (r == 0) up[j] = 0;
      if (r == 1) lo[j] = 1;
    }
    std::vector<double> l = lo, u = up;
    std::vector<int> moved;
    bool ok = o.fix(l, u, moved);
    ++runs;
    emptied += !ok;
    narrowed += ok && !moved.empty();
    for (int j = 0; j < n; ++j) CHECK(l[j] >= lo[j] && u[j] <= up[j]);
    for (int mask = 0; mask < (1 << n); ++mask) {
      std::vector<double> x(n);
      bool inBox = true;
      for (int j = 0; j < n; ++j) {
        x[j] = (mask >> j) & 1;
        inBox = inBox && x[j] >= lo[j] && x[j] <= up[j];
      }
      if (!inBox || !ordered(o, x)) continue;
      CHECK(ok);
      if (!ok) break;
      bool kept = true;
      for (int j = 0; j < n; ++j) kept = kept && x[j] >= l[j] && x[j] <= u[j];
      CHECK(kept);
    }
  }
  // the table exercises fixing and emptying
  CHECK(emptied > 100 && narrowed > 300);
  (void)runs;
}

// k identical machines, jobs with weights: x[job][machine] binary, each job on at most one machine
// (a packing row), a capacity row per machine, a cost per job alike on every machine, and a
// continuous load column per machine. layout 0: columns by machine; 1: by job (interleaved).
struct Machines {
  int jobs = 4, k = 3;
  int layout = 0;
  int change = 0;  // 1: one coefficient, 2: one cost, 3: one capacity differs (no longer symmetric)
};

qlvo::HModel machinesModel(const Machines& d, std::vector<char>& isInt) {
  int J = d.jobs, K = d.k, n = J * K + K;
  auto x = [&](int j, int v) { return d.layout ? j * K + v : v * J + j; };
  auto load = [&](int v) { return J * K + v; };
  qlvo::HModel m;
  m.integ.resize(n);
  for (int c = 0; c < n; ++c) {
    bool bin = c < J * K;
    m.addCol(0, bin ? 1 : 100, bin ? kHighsVarTypeInteger : kHighsVarTypeContinuous);
    m.integ[c] = bin ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
  }
  m.cost.assign(n, 0);
  for (int j = 0; j < J; ++j)
    for (int v = 0; v < K; ++v) m.cost[x(j, v)] = -(3 + j);
  if (d.change == 2) m.cost[x(1, 2)] -= 1;
  for (int j = 0; j < J; ++j) {
    std::vector<qlvo::Coef> row;
    for (int v = 0; v < K; ++v) row.push_back(qlvo::Coef{x(j, v), 1.0});
    m.addRow(row, -INFINITY, 1);
  }
  for (int v = 0; v < K; ++v) {
    std::vector<qlvo::Coef> row;
    for (int j = 0; j < J; ++j) row.push_back(qlvo::Coef{x(j, v), 2.0 + j + (d.change == 1 && v == 1 && j == 2)});
    row.push_back(qlvo::Coef{load(v), -1.0});
    m.addRow(row, 0, 0);
  }
  for (int v = 0; v < K; ++v) m.addRow({qlvo::Coef{load(v), 1.0}}, -INFINITY, d.change == 3 && v == 0 ? 6 : 7);
  m.finish();
  isInt.assign(n, 0);
  for (int c = 0; c < J * K; ++c) isInt[c] = 1;
  return m;
}

void testFind() {
  for (int layout = 0; layout < 2; ++layout) {
    Machines d;
    d.layout = layout;
    std::vector<char> isInt;
    qlvo::HModel m = machinesModel(d, isInt);
    qlvo::Orbitope o = qlvo::findOrbitope(m, isInt);
    CHECK(o.blocks == d.k && o.rows == d.jobs && o.packedRows == d.jobs);
    // each row holds one job's columns, one per machine, in the machines' order
    auto job = [&](int c) { return layout ? c / d.k : c % d.jobs; };
    auto machine = [&](int c) { return layout ? c % d.k : c / d.jobs; };
    for (int i = 0; i < o.rows && o.blocks == d.k; ++i)
      for (int v = 0; v < o.blocks; ++v) {
        int c = o.col[static_cast<size_t>(i) * o.blocks + v];
        CHECK(job(c) == job(o.col[static_cast<size_t>(i) * o.blocks]));
        CHECK(machine(c) == v);
      }
    for (int change = 1; change <= 3; ++change) {
      Machines e = d;
      e.change = change;
      qlvo::HModel me = machinesModel(e, isInt);
      qlvo::Orbitope oe = qlvo::findOrbitope(me, isInt);
      // what is left symmetric is at most two machines: never the three
      CHECK(oe.blocks != d.k);
    }
  }
}

}  // namespace

int main() {
  testFix();
  testFind();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
