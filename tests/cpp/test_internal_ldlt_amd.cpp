// Self-checking tests of the approximate minimum degree order: on graphs whose least fill is known by
// hand (trees, stars, complete bipartite graphs, cliques, their disjoint unions) the order must be a
// permutation whose elimination adds no more than that; on grids its fill must stay far below the
// band order's; dense rows go last; stops end it. The fill of an order is counted here by eliminating
// on the explicit graph (each node's later neighbours joined into a clique).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "slp/slp.h"

using qlvo::approximateMinimumDegree;

namespace {

using Graph = std::vector<std::vector<int>>;

void edge(Graph& g, int a, int b) {
  g[a].push_back(b);
  g[b].push_back(a);
}

Graph tidy(Graph g) {
  for (auto& v : g) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  return g;
}

bool isPermutation(const std::vector<int>& order, int n) {
  if (static_cast<int>(order.size()) != n) return false;
  std::vector<char> hit(n, 0);
  for (int v : order) {
    if (v < 0 || v >= n || hit[v]) return false;
    hit[v] = 1;
  }
  return true;
}

// The entries of L below its diagonal for the order: eliminating a node joins its neighbours still
// in the graph into a clique; its column holds them.
long long fill(const Graph& g, const std::vector<int>& order) {
  int n = static_cast<int>(g.size());
  std::vector<std::set<int>> adj(n);
  for (int v = 0; v < n; ++v) adj[v].insert(g[v].begin(), g[v].end());
  long long entries = 0;
  for (int v : order) {
    std::vector<int> nb(adj[v].begin(), adj[v].end());
    entries += static_cast<long long>(nb.size());
    for (int a : nb) {
      adj[a].erase(v);
      for (int b : nb)
        if (a != b) adj[a].insert(b);
    }
    adj[v].clear();
  }
  return entries;
}

long long edges(const Graph& g) {
  long long e = 0;
  for (auto& v : g) e += static_cast<long long>(v.size());
  return e / 2;
}

// A random tree of n nodes (node k's parent among the earlier ones) with its nodes shuffled
Graph tree(std::mt19937& rng, int n) {
  std::vector<int> name(n);
  for (int k = 0; k < n; ++k) name[k] = k;
  std::shuffle(name.begin(), name.end(), rng);
  Graph g(n);
  for (int k = 1; k < n; ++k) edge(g, name[k], name[std::uniform_int_distribution<int>(0, k - 1)(rng)]);
  return tidy(g);
}

// Stars: `heads` nodes (spread over the numbering) joined to every other node, and a path among the rest
Graph arrow(int n, int heads) {
  Graph g(n);
  std::vector<char> head(n, 0);
  for (int h = 0; h < heads; ++h) head[(h * 7919) % n] = 1;
  for (int r = 0; r < n; ++r)
    if (head[r])
      for (int j = 0; j < n; ++j)
        if (j != r) edge(g, r, j);
  int last = -1;
  for (int j = 0; j < n; ++j)
    if (!head[j]) {
      if (last >= 0) edge(g, last, j);
      last = j;
    }
  return tidy(g);
}

// Complete bipartite between the first a nodes and the next b, from node `at` of a graph of n nodes
void bipartite(Graph& g, int at, int a, int b) {
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) edge(g, at + i, at + a + j);
}

void clique(Graph& g, int at, int k) {
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j) edge(g, at + i, at + j);
}

// A k x k grid's 5-point graph
Graph grid(int k) {
  Graph g(k * k);
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      if (x + 1 < k) edge(g, y * k + x, y * k + x + 1);
      if (y + 1 < k) edge(g, y * k + x, (y + 1) * k + x);
    }
  return tidy(g);
}

void checkOrder(const std::string& name, const Graph& g, long long most) {
  int n = static_cast<int>(g.size());
  std::vector<int> order = approximateMinimumDegree(n, g);
  CHECK_MSG(isPermutation(order, n), name);
  if (!isPermutation(order, n)) return;
  long long f = fill(g, order);
  CHECK_MSG(f <= most, name + ": " + std::to_string(f) + " entries, at most " + std::to_string(most));
}

// Orders whose fill is known: a tree, a star, a clique add nothing to the graph. K(a, b) with a <= b:
// the first node of the larger side eliminated joins the smaller side into a clique (one
// supervariable of external degree the larger side's nodes left); an order by least external degree
// takes it once at most a nodes of the larger side are left, which then form a clique: at most a * b
// entries and a clique of a on each side.
void testKnownFill() {
  std::mt19937 rng(5);
  checkOrder("empty", Graph(), 0);
  checkOrder("one node", Graph(1), 0);
  checkOrder("two nodes", tidy([] { Graph g(2); edge(g, 0, 1); return g; }()), 1);
  Graph t = tree(rng, 3000);
  checkOrder("tree", t, edges(t));
  Graph path(500);
  for (int k = 0; k + 1 < 500; ++k) edge(path, k, k + 1);
  checkOrder("path", tidy(path), 499);
  for (int n : {90, 400}) {  // the head within the graph, then a dense row
    Graph star = arrow(n, 1);
    checkOrder("star " + std::to_string(n), star, edges(star));
  }
  Graph arrows = arrow(400, 3);
  checkOrder("three heads", arrows, edges(arrows));
  for (auto [a, b] : {std::pair{3, 9}, {12, 40}, {30, 31}}) {
    Graph g(a + b);
    bipartite(g, 0, a, b);
    checkOrder("K(" + std::to_string(a) + ", " + std::to_string(b) + ")", tidy(g),
               static_cast<long long>(a) * b + a * (a - 1));
  }
  Graph k(60);
  clique(k, 0, 60);
  checkOrder("clique", tidy(k), 60 * 59 / 2);
  // disconnected parts: a tree, a clique, K(5, 20), isolated nodes; their fills add
  Graph parts(1000);
  Graph small = tree(rng, 700);
  for (int v = 0; v < 700; ++v)
    for (int u : small[v])
      if (u > v) edge(parts, v, u);
  clique(parts, 700, 40);
  bipartite(parts, 740, 5, 20);
  checkOrder("disconnected parts", tidy(parts), 699 + 40 * 39 / 2 + 5 * 20 + 5 * 4);
}

// Grids: the band order's L holds about k entries per column; a minimum degree order about a third of
// that at k = 30, a fifth at k = 90 (its fill grows as n log n, the band's as n^1.5).
void testGrids() {
  for (int k : {30, 90}) {
    Graph g = grid(k);
    std::vector<int> band(k * k);
    for (int v = 0; v < k * k; ++v) band[v] = v;
    long long banded = fill(g, band);
    checkOrder("grid " + std::to_string(k), g, banded / (k < 60 ? 2 : 4));
  }
}

// Nodes of more neighbours than the dense threshold come last, in any case; a graph of many
// indistinguishable nodes (a dense row over cliques) stays a permutation with the cliques' fill only.
void testDenseRows() {
  int n = 3000;
  Graph g(n);
  for (int c = 0; c + 10 <= n - 2; c += 10) clique(g, c, 10);
  for (int j = 0; j < n - 2; ++j) edge(g, n - 2, j), edge(g, n - 1, j);
  g = tidy(g);
  CHECK(g[n - 1].size() > qlvo::denseDegree(n));
  std::vector<int> order = approximateMinimumDegree(n, g);
  CHECK(isPermutation(order, n));
  if (!isPermutation(order, n)) return;
  CHECK((order[n - 1] == n - 1 && order[n - 2] == n - 2) || (order[n - 1] == n - 2 && order[n - 2] == n - 1));
  // the graph less the two rows' own edge is chordal: that edge is the only fill
  CHECK_MSG(fill(g, order) <= edges(g) + 1, std::to_string(fill(g, order)) + " / " + std::to_string(edges(g)));
}

// A halo (here the middle column of a grid, as a separator would be) comes after every other node;
// the rest is ordered as a graph of its own would be: whole, the halo's nodes taking part.
void testHalo() {
  for (int k : {9, 40}) {
    Graph g = grid(k);
    std::vector<char> halo(k * k, 0);
    for (int y = 0; y < k; ++y) halo[y * k + k / 2] = 1;
    std::vector<int> order = approximateMinimumDegree(k * k, g, nullptr, nullptr, &halo);
    CHECK(isPermutation(order, k * k));
    if (!isPermutation(order, k * k)) continue;
    bool last = true;
    for (int q = 0; q < k * k; ++q) last &= (halo[order[q]] != 0) == (q >= k * k - k);
    CHECK_MSG(last, std::to_string(k));
    // no more than the order of the two sides by rows, then the column
    std::vector<int> plain;
    for (int side = 0; side < 2; ++side)
      for (int v = 0; v < k * k; ++v)
        if (!halo[v] && (v % k < k / 2) == (side == 0)) plain.push_back(v);
    for (int v = 0; v < k * k; ++v)
      if (halo[v]) plain.push_back(v);
    long long most = fill(g, plain);
    CHECK_MSG(fill(g, order) <= most, std::to_string(fill(g, order)) + " > " + std::to_string(most));
  }
}

// A stop asked answers true: an empty order, stopped; asked again while false, the order is whole.
void testStops() {
  Graph g = grid(60);
  int asked = 0;
  bool stopped = false;
  std::vector<int> order = approximateMinimumDegree(3600, g, [&] { return ++asked >= 2; }, &stopped);
  CHECK(stopped);
  CHECK(order.empty());
  CHECK_EXACT(asked, 2);
  asked = 0;
  order = approximateMinimumDegree(3600, g, [&] { return ++asked < 0; }, &stopped);
  CHECK(!stopped);
  CHECK(isPermutation(order, 3600));
  CHECK(asked >= 1);
}

// A budget of multiply-adds below the order's gives up (an empty order, not stopped), one at it
// does not: on a path each column of L holds one entry (the next node), 499 in all; a grid's
// factor costs more than its entries.
void testBudget() {
  Graph path(500);
  for (int k = 0; k + 1 < 500; ++k) edge(path, k, k + 1);
  path = tidy(path);
  bool stopped = true;
  CHECK(approximateMinimumDegree(500, path, nullptr, &stopped, nullptr, 498.5).empty());
  CHECK(!stopped);
  CHECK(isPermutation(approximateMinimumDegree(500, path, nullptr, &stopped, nullptr, 499), 500));
  CHECK(approximateMinimumDegree(500, path, nullptr, nullptr, nullptr, INFINITY, 498).empty());
  CHECK(isPermutation(approximateMinimumDegree(500, path, nullptr, nullptr, nullptr, INFINITY, 499), 500));
  Graph g = grid(30);
  std::vector<int> order = approximateMinimumDegree(900, g);
  long long f = fill(g, order);
  CHECK(approximateMinimumDegree(900, g, nullptr, nullptr, nullptr, static_cast<double>(f)).empty());
}

}  // namespace

int main() {
  testKnownFill();
  testGrids();
  testDenseRows();
  testHalo();
  testStops();
  testBudget();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
