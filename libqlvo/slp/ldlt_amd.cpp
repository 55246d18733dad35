// Approximate minimum degree order of a symmetric pattern's graph, on the quotient graph: an eliminated
// node becomes an element standing for the clique of its neighbours, so storage never grows past the
// graph's. Each variable keeps the elements and the variables it touches; each element its variables.
// The pivot's elements are absorbed into it, those of its neighbours wholly inside it too (aggressive
// absorption); a neighbour left touching only the pivot is eliminated with it (mass elimination);
// neighbours of the same elements and variables merge into one supervariable, ordered together. A
// neighbour's external degree is bounded (not counted) by the least of: the variables left, its last
// bound plus the pivot's element, and its variables plus, for each of its elements, the part outside
// the pivot's element (found for all of them with one pass over the pivot's neighbours). Nodes of a
// halo (a part's neighbours ordered after it) stay variables of the graph but are never pivots.
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

namespace {

// A min-heap of 64-bit keys, four children to a node: shallower than a binary heap, its pops touch
// fewer lines of memory (a binary heap of pairs took 40 % of the order's time on grids' KKT matrices)
class KeyHeap {
 public:
  bool empty() const { return k_.empty(); }
  uint64_t top() const { return k_[0]; }
  void push(uint64_t key) {
    size_t i = k_.size();
    k_.push_back(key);
    while (i > 0) {
      size_t up = (i - 1) / 4;
      if (k_[up] <= key) break;
      k_[i] = k_[up];
      i = up;
    }
    k_[i] = key;
  }
  void pop() {
    uint64_t key = k_.back();
    k_.pop_back();
    if (!k_.empty()) down(0, key);
  }
  // keys pushed unordered (add), then ordered at once
  void add(uint64_t key) { k_.push_back(key); }
  void order() {
    for (size_t i = k_.size() / 4 + 1; i-- > 0;)
      if (i < k_.size()) down(i, k_[i]);
  }

 private:
  std::vector<uint64_t> k_;
  void down(size_t i, uint64_t key) {
    const size_t n = k_.size();
    for (;;) {
      size_t c = 4 * i + 1;
      if (c >= n) break;
      size_t least = c, e = std::min(c + 4, n);
      for (size_t d = c + 1; d < e; ++d)
        if (k_[d] < k_[least]) least = d;
      if (k_[least] >= key) break;
      k_[i] = k_[least];
      i = least;
    }
    k_[i] = key;
  }
};

}  // namespace

size_t denseDegree(int n) { return std::max<size_t>(16, static_cast<size_t>(10 * std::sqrt(static_cast<double>(n)))); }

std::vector<int> approximateMinimumDegree(int n, std::vector<std::vector<int>> adj, const std::function<bool()>& stop,
                                          bool* stopped, const std::vector<char>* halo, double budget, size_t fillCap) {
  double spent;
  size_t entries;
  return minimumDegreeCounted(n, std::move(adj), stop, stopped, halo, budget, fillCap, spent, entries);
}

std::vector<int> minimumDegreeCounted(int n, std::vector<std::vector<int>> adj, const std::function<bool()>& stop,
                                      bool* stopped, const std::vector<char>* halo, double budget, size_t fillCap,
                                      double& spent, size_t& entries) {
  if (stopped) *stopped = false;
  std::vector<int> order;
  order.reserve(n);
  // the state of a node: a principal variable, one merged into another, an element, an element absorbed
  enum : char { kVar, kMerged, kElement, kAbsorbed, kDense };
  std::vector<char> state(n, kVar);
  for (int v = 0; v < n; ++v)
    if (adj[v].size() > denseDegree(n)) state[v] = kDense;
  std::vector<std::vector<int>>& vars = adj;  // a variable's variables (then an element's variables)
  std::vector<std::vector<int>> elems(n);      // a variable's elements
  std::vector<int> weight(n, 1);               // a principal variable's count of variables
  std::vector<int> degree(n, 0);               // a variable's bound on its external degree; an element's weight
  std::vector<int> member(n, -1);              // the next variable merged into the same principal one
  std::vector<int> lastMember(n);
  auto isHalo = [&](int v) { return halo && (*halo)[v]; };  // in the graph, never a pivot
  int left = 0, pivots = 0;
  for (int v = 0; v < n; ++v) {
    lastMember[v] = v;
    if (state[v] == kDense) continue;
    ++left;
    pivots += !isHalo(v);
    auto& a = vars[v];
    a.erase(std::remove_if(a.begin(), a.end(), [&](int u) { return state[u] == kDense; }), a.end());
    degree[v] = static_cast<int>(a.size());
  }
  // variables by their degree bound, then their number: a heap whose entries go stale when a
  // variable's bound changes or it leaves (skipped when they come up). Ties go to the lower number:
  // a KKT matrix's columns (numbered first) are then pivots before its rows, whose regularised
  // diagonals are tiny. Taken the other way (the last variable updated first), the interior point
  // method of degenerate LP-like QPs went astray in some of their hundreds of iterations (twice as
  // many on QSHARE1B, none converging on QSCFXM2).
  // (each entry a key: the degree bound in its high half, the number in its low one)
  KeyHeap heap;
  auto key = [&](int v) { return static_cast<uint64_t>(degree[v]) << 32 | static_cast<uint32_t>(v); };
  auto insert = [&](int v) { heap.push(key(v)); };
  for (int v = 0; v < n; ++v)
    if (state[v] == kVar && !isHalo(v)) heap.add(key(v));
  heap.order();
  // stamps: w[e] - wTag is |Le \ Lp| (weighted) for the elements met this step; inLp / seen by step
  std::vector<int64_t> w(n, 0);
  int64_t wTag = 1;
  std::vector<int> inLp(n, -1), seen(n, -1);
  int seenTag = 0;
  std::vector<int> extra(n, 0);
  std::vector<std::pair<uint64_t, int>> hashes;
  auto emit = [&](int v) {
    for (int u = v; u >= 0; u = member[u]) order.push_back(u);
  };
  std::vector<int> lp;  // the pivot's element being built (its storage passed on from element to element)
  int eliminated = 0, steps = 0, pivoted = 0;
  spent = 0;  // the multiply-adds of the columns ordered (their counts' squares)
  entries = 0;
  while (pivoted < pivots) {
    if ((++steps & 255) == 0 && stop && stop()) {
      if (stopped) *stopped = true;
      return {};
    }
    int p = -1;
    for (bool stale = true; stale;) {
      uint64_t top = heap.top();
      heap.pop();
      p = static_cast<int>(top & 0xffffffffu);
      stale = state[p] != kVar || top != key(p);
    }
    // the pivot's element: its variables and those of its elements (absorbed into it), principal ones
    lp.clear();
    inLp[p] = p;
    int degme = 0;
    auto take = [&](int u) {
      if (state[u] == kVar && inLp[u] != p) inLp[u] = p, lp.push_back(u), degme += weight[u];
    };
    for (int e : elems[p])
      if (state[e] == kElement) {
        for (int u : vars[e]) take(u);
        state[e] = kAbsorbed;
        std::vector<int>().swap(vars[e]);
      }
    for (int u : vars[p]) take(u);
    std::vector<int>().swap(elems[p]);
    state[p] = kElement;
    eliminated += weight[p], pivoted += weight[p];
    emit(p);
    // the pivot's column holds its element and the variables merged into it that follow
    for (int k = 0; k < weight[p]; ++k) spent += static_cast<double>(degme + k) * (degme + k);
    entries += static_cast<size_t>(weight[p]) * degme + static_cast<size_t>(weight[p]) * (weight[p] - 1) / 2;
    if (spent > budget || entries > fillCap) return {};
    // |Le \ Lp| of the elements the pivot's variables touch
    for (int i : lp)
      for (int e : elems[i])
        if (state[e] == kElement) {
          if (w[e] < wTag) w[e] = wTag + degree[e];
          w[e] -= weight[i];
        }
    // each variable's lists pruned (the pivot's element added), its degree's third bound (less the
    // pivot's element) and a hash of its lists; one left touching the pivot's element alone goes with it
    hashes.clear();
    size_t kept = 0;
    for (int i : lp) {
      auto& el = elems[i];
      uint64_t hash = static_cast<uint64_t>(p);
      int64_t d = 0;
      size_t k = 0;
      for (int e : el) {
        if (state[e] != kElement) continue;
        int64_t outside = w[e] - wTag;
        if (outside <= 0) {  // e lies inside the pivot's element: absorbed
          state[e] = kAbsorbed;
          std::vector<int>().swap(vars[e]);
          continue;
        }
        d += outside, hash += static_cast<uint64_t>(e), el[k++] = e;
      }
      el.resize(k);
      el.push_back(p);
      auto& vl = vars[i];
      k = 0;
      for (int u : vl)
        if (state[u] == kVar && inLp[u] != p) d += weight[u], hash += static_cast<uint64_t>(u), vl[k++] = u;
      vl.resize(k);
      if (d == 0 && !isHalo(i)) {  // its neighbours are the pivot's element's: eliminated with the pivot
        eliminated += weight[i], pivoted += weight[i];
        degme -= weight[i];
        state[i] = kElement;  // never a pivot itself; an element no variable touches
        std::vector<int>().swap(el), std::vector<int>().swap(vl);
        emit(i);
        continue;
      }
      extra[i] = static_cast<int>(std::min<int64_t>(d, degree[i]));
      hashes.push_back({hash, i});
      lp[kept++] = i;
    }
    lp.resize(kept);
    // variables of the same lists are indistinguishable: merged into one
    std::sort(hashes.begin(), hashes.end());
    for (size_t a = 0; a < hashes.size();) {
      size_t b = a + 1;
      while (b < hashes.size() && hashes[b].first == hashes[a].first) ++b;
      for (size_t x = a; x + 1 < b; ++x) {
        int i = hashes[x].second;
        if (state[i] != kVar) continue;
        ++seenTag;
        bool marked = false;
        for (size_t y = x + 1; y < b; ++y) {
          int j = hashes[y].second;
          if (state[j] != kVar || isHalo(i) != isHalo(j) || elems[j].size() != elems[i].size() ||
              vars[j].size() != vars[i].size())
            continue;
          if (!marked) {
            for (int e : elems[i]) seen[e] = seenTag;
            for (int u : vars[i]) seen[u] = seenTag;
            marked = true;
          }
          bool same = true;
          for (int e : elems[j])
            if (seen[e] != seenTag) {
              same = false;
              break;
            }
          for (size_t q = 0; same && q < vars[j].size(); ++q) same = seen[vars[j][q]] == seenTag;
          if (!same) continue;
          weight[i] += weight[j];
          weight[j] = 0;
          state[j] = kMerged;
          member[lastMember[i]] = j;
          lastMember[i] = lastMember[j];
          std::vector<int>().swap(elems[j]), std::vector<int>().swap(vars[j]);
        }
      }
      a = b;
    }
    // the final bounds; the pivot's element keeps its principal variables
    kept = 0;
    for (int i : lp) {
      if (state[i] != kVar) continue;
      int64_t d = std::min<int64_t>(extra[i], degree[i]) + degme - weight[i];
      d = std::min<int64_t>(d, left - eliminated - weight[i]);
      int before = degree[i];
      degree[i] = static_cast<int>(std::max<int64_t>(d, 0));
      if (!isHalo(i) && degree[i] != before) insert(i);  // else its entry still holds
      lp[kept++] = i;
    }
    lp.resize(kept);
    degree[p] = degme;
    vars[p].swap(lp);
    wTag += n + 1;
  }
  for (int v = 0; v < n; ++v)
    if (state[v] == kDense) order.push_back(v);
  for (int v = 0; v < n; ++v)
    if (state[v] == kVar) emit(v);
  return order;
}

}  // namespace qlvo
