// Sparse symmetric LDL' factorisation without pivoting, for the regularised (quasi-definite) KKT
// matrices of the interior point method: a fill-reducing order (approximate minimum degree, the given
// one or, for dense factors, nested dissection, whichever factor is cheapest) and the symbolic
// analysis once per pattern, then one numeric factorisation per iteration, whose pivots tell the
// matrix's inertia.
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace qlvo {

namespace {

// Nested dissection by level structures (George's automatic dissection): a part's nodes split by a
// level of a breadth-first search from a pseudo-peripheral node, the level of fewest nodes among
// those near its middle, pruned to the nodes that touch the level after it; both sides ordered
// first, the separator after them, parts of at most kLeaf nodes by approximate minimum degree. On
// the KKT matrices of PDE-shaped problems (grids of states and controls, 40,000 to 90,000 columns)
// its factor costs half to two thirds of the multiply-adds of minimum degree's and its blocks nest
// (several times faster per factorisation). On others (random-looking rows) it is far worse;
// analyse() takes the cheaper one.
constexpr size_t kLeaf = 128;

std::vector<int> nestedDissection(int n, const std::vector<std::vector<int>>& adj, const std::vector<char>& skip,
                                  const std::function<bool()>& stop, bool& stopped) {
  std::vector<int> part(n, -1), level(n, -1), local(n, -1);
  std::vector<int> reversed;  // the order from its end: each part's separator, then its later side
  reversed.reserve(n);
  std::vector<std::vector<int>> todo;
  int tags = 0;
  {
    std::vector<int> all;
    for (int v = 0; v < n; ++v)
      if (!skip[v]) all.push_back(v), part[v] = tags;
    ++tags;
    if (!all.empty()) todo.push_back(std::move(all));
  }
  std::vector<int> seen;
  // breadth-first from s over the part tagged t: the nodes by level into seen; the last level
  auto search = [&](int s, int t) {
    seen.clear();
    seen.push_back(s);
    level[s] = 0;
    for (size_t h = 0; h < seen.size(); ++h)
      for (int u : adj[seen[h]])
        if (part[u] == t && level[u] < 0) level[u] = level[seen[h]] + 1, seen.push_back(u);
    return level[seen.back()];
  };
  auto clearLevels = [&] {
    for (int v : seen) level[v] = -1;
  };
  // a part ordered by approximate minimum degree on the graph it induces, with the separators' nodes
  // it touches (eliminated after it) in the graph too, as a halo: the degrees of the part's nodes
  // then count the fill they bring to the separators (L holds 2-9 % fewer entries on grids' KKT
  // matrices than with the part alone)
  std::vector<int> halo;
  auto byDegree = [&](const std::vector<int>& nodes, int t) {
    const int m = static_cast<int>(nodes.size());
    for (int k = 0; k < m; ++k) local[nodes[k]] = k;
    halo.clear();
    for (int v : nodes)
      for (int u : adj[v])
        if (part[u] != t && !skip[u] && local[u] < 0)
          local[u] = m + static_cast<int>(halo.size()), halo.push_back(u);
    std::vector<std::vector<int>> sub(m + halo.size());
    for (int k = 0; k < m; ++k)
      for (int u : adj[nodes[k]])
        if (local[u] >= 0) {
          sub[k].push_back(local[u]);
          if (part[u] != t) sub[local[u]].push_back(k);
        }
    const int all = static_cast<int>(sub.size());
    std::vector<char> outside(all, 0);
    std::fill(outside.begin() + m, outside.end(), 1);
    std::vector<int> o = approximateMinimumDegree(all, std::move(sub), nullptr, nullptr, &outside);
    for (size_t k = o.size(); k-- > 0;)
      if (o[k] < m) reversed.push_back(nodes[o[k]]);
    for (int v : nodes) part[v] = -1, local[v] = -1;
    for (int u : halo) local[u] = -1;
  };
  auto push = [&](std::vector<int>&& nodes) {
    for (int v : nodes) part[v] = tags;
    ++tags;
    todo.push_back(std::move(nodes));
  };
  while (!todo.empty()) {
    if (stop && stop()) {
      stopped = true;
      return {};
    }
    std::vector<int> nodes = std::move(todo.back());
    todo.pop_back();
    int t = part[nodes[0]];
    if (nodes.size() <= kLeaf) {
      byDegree(nodes, t);
      continue;
    }
    // a pseudo-peripheral node: searches from a node of least degree on the last level while the
    // depth grows
    int s = nodes[0];
    int depth = search(s, t);
    for (int round = 0; round < 8; ++round) {
      int next = seen.back();
      for (size_t k = seen.size(); k-- > 0 && level[seen[k]] == depth;)
        if (adj[seen[k]].size() < adj[next].size()) next = seen[k];
      clearLevels();
      int d = search(next, t);
      if (d <= depth) {
        clearLevels();
        depth = search(s, t);
        break;
      }
      s = next, depth = d;
    }
    if (seen.size() < nodes.size()) {
      // more than one component: each a part of its own, the small ones together up to kLeaf nodes
      // (found all at once: a part of many isolated nodes split one by one took quadratic time)
      std::vector<std::vector<int>> comps{seen};
      std::vector<int> visited = seen;
      for (int v : nodes)
        if (level[v] < 0) {
          search(v, t);
          comps.push_back(seen);
          visited.insert(visited.end(), seen.begin(), seen.end());
        }
      for (int v : visited) level[v] = -1;
      seen.clear();
      std::vector<int> group;
      for (auto& c : comps) {
        if (c.size() > kLeaf) {
          push(std::move(c));
          continue;
        }
        if (group.size() + c.size() > kLeaf) push(std::move(group)), group.clear();
        group.insert(group.end(), c.begin(), c.end());
      }
      if (!group.empty()) push(std::move(group));
      continue;
    }
    if (depth < 2) {  // (nearly) a clique: approximate minimum degree on it
      clearLevels();
      byDegree(nodes, t);
      continue;
    }
    // the separating level: fewest nodes among those with 30-70 % of the part before them
    std::vector<size_t> width(depth + 1, 0);
    for (int v : seen) ++width[level[v]];
    int mid = level[seen[seen.size() / 2]];
    mid = std::clamp(mid, 1, depth - 1);
    size_t before = 0, total = seen.size();
    for (int l = 1; l < depth; ++l) {
      before += width[l - 1];
      if (10 * before >= 3 * total && 10 * (before + width[l]) <= 7 * total && width[l] < width[mid]) mid = l;
    }
    std::vector<int> first, second, sep;
    for (int v : seen) {
      if (level[v] < mid) {
        first.push_back(v);
      } else if (level[v] > mid) {
        second.push_back(v);
      } else {
        bool touches = false;
        for (int u : adj[v])
          if (part[u] == t && level[u] == mid + 1) {
            touches = true;
            break;
          }
        (touches ? sep : first).push_back(v);
      }
    }
    clearLevels();
    for (size_t k = sep.size(); k-- > 0;) reversed.push_back(sep[k]), part[sep[k]] = -1;
    push(std::move(first));
    push(std::move(second));
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

}  // namespace

// Factors of more multiply-adds than this (the sum of the columns' counts' squares) are made in the
// supernodal form (ldlt_super.cpp); the scalar up-looking one is faster on smaller ones.
constexpr double kSuperCost = 1e6;

double Ldlt::structure(const SymMatrix& a, std::vector<int> perm, std::vector<int>& lnz, size_t fillCap) {
  perm_ = std::move(perm);
  pinv_.assign(n_, 0);
  for (int k = 0; k < n_; ++k) pinv_[perm_[k]] = k;
  // the permuted matrix's upper triangle by column (entries (i, k) with i <= k), with the place of
  // each input entry in it (duplicates share a place)
  std::vector<int> count(n_ + 1, 0);
  size_t nz = a.row.size();
  for (int j = 0; j < n_; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q) ++count[std::max(pinv_[a.row[q]], pinv_[j]) + 1];
  for (int k = 0; k < n_; ++k) count[k + 1] += count[k];
  cstart_ = count;
  crow_.assign(nz, 0);
  place_.assign(nz, 0);
  for (int j = 0; j < n_; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q) {
      int r = pinv_[a.row[q]], c = pinv_[j];
      int k = std::max(r, c);
      place_[q] = count[k];
      crow_[count[k]++] = std::min(r, c);
    }
  cval_.assign(nz, 0.0);
  // elimination tree and column counts of L
  parent_.assign(n_, -1);
  std::vector<int> flag(n_);
  lnz.assign(n_, 0);
  size_t fill = 0;
  for (int k = 0; k < n_; ++k) {
    flag[k] = k;
    for (int q = cstart_[k]; q < cstart_[k + 1]; ++q)
      for (int i = crow_[q]; i < k && flag[i] != k; i = parent_[i]) {
        if (parent_[i] == -1) parent_[i] = k;
        ++lnz[i];
        flag[i] = k;
        ++fill;
      }
    if (fill > fillCap) return INFINITY;
  }
  double cost = 0;
  for (int k = 0; k < n_; ++k) cost += static_cast<double>(lnz[k]) * lnz[k];
  return cost;
}

// Nested dissection is sought only where the cheaper of the other orders' factors takes more than
// this many multiply-adds per entry of the matrix. Its order costs about as much time as minimum
// degree's, more than the factorisations it saves on smaller factors: on grid-shaped KKT matrices of
// 90,000 entries (AUG2DC) minimum degree's factor takes 120 per entry, the dissection's a fifth less,
// and the dissection took half the analysis of a solve of one step (25 of 50 ms); where it pays
// (CONT-100: 1,070 per entry, its factor a quarter cheaper over some 40 factorisations; 3-d grids)
// the factor is far denser. Below it, on the banded and random-looking KKT matrices of most QPs, its
// order was mostly the worse one anyway.
constexpr double kDissectCost = 300;

namespace {

// the graph of a's pattern: each node's neighbours, sorted, without repeats or self loops
std::vector<std::vector<int>> symmetricGraph(const SymMatrix& a) {
  std::vector<int> count(a.n, 0);  // (each list's room taken at once)
  for (int j = 0; j < a.n; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q)
      if (a.row[q] != j) ++count[a.row[q]], ++count[j];
  std::vector<std::vector<int>> adj(a.n);
  for (int j = 0; j < a.n; ++j) adj[j].reserve(count[j]);
  for (int j = 0; j < a.n; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q) {
      int i = a.row[q];
      if (i != j) adj[i].push_back(j), adj[j].push_back(i);
    }
  for (auto& v : adj) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  return adj;
}

// Minimum degree's last orders, per thread: each graph (its lists end to end) with its order and what
// the search counted for its columns, kept where it ran to its end. A graph ordered again takes its
// order back, as the search would give it (given up where its counts pass the budget or cap): the
// finish's first active set, on QPs whose every column is free and row held, has the interior point
// method's graph (AUG2DC: 12 ms of a 90 ms solve searched again), and a method run again on the same
// model has it too. Graphs of more than kDegreeMemoMost list entries are not kept; each solve starts
// without them (forgetDegreeOrders).
struct DegreeMemo {
  int n = -1;
  std::vector<int> start, list, order;
  double spent = 0;
  size_t entries = 0;
};
constexpr int kDegreeMemos = 2;
constexpr size_t kDegreeMemoMost = size_t{1} << 22;
thread_local DegreeMemo degreeMemos[kDegreeMemos];
thread_local int degreeNext = 0;

bool sameGraph(const DegreeMemo& m, const std::vector<std::vector<int>>& adj, size_t total) {
  int n = static_cast<int>(adj.size());
  if (m.n != n || m.list.size() != total) return false;
  for (int v = 0; v < n; ++v)
    if (static_cast<size_t>(m.start[v + 1] - m.start[v]) != adj[v].size() ||
        !std::equal(adj[v].begin(), adj[v].end(), m.list.begin() + m.start[v]))
      return false;
  return true;
}

// approximateMinimumDegree on adj (no halo) through the memo
std::vector<int> degreeOrder(std::vector<std::vector<int>> adj, const std::function<bool()>& stop, bool& stopped,
                             double budget, size_t fillCap) {
  int n = static_cast<int>(adj.size());
  size_t total = 0;
  for (const auto& l : adj) total += l.size();
  bool keep = n > 0 && total <= kDegreeMemoMost;
  if (keep)
    for (const DegreeMemo& m : degreeMemos)
      if (sameGraph(m, adj, total)) {
        stopped = stop && stop();
        if (stopped || m.spent > budget || m.entries > fillCap) return {};
        return m.order;
      }
  DegreeMemo fresh;
  if (keep) {
    fresh.n = n;
    fresh.start.assign(n + 1, 0);
    fresh.list.reserve(total);
    for (int v = 0; v < n; ++v) {
      fresh.list.insert(fresh.list.end(), adj[v].begin(), adj[v].end());
      fresh.start[v + 1] = static_cast<int>(fresh.list.size());
    }
  }
  std::vector<int> order =
      minimumDegreeCounted(n, std::move(adj), stop, &stopped, nullptr, budget, fillCap, fresh.spent, fresh.entries);
  if (keep && !stopped && !order.empty()) {
    fresh.order = order;
    degreeMemos[degreeNext] = std::move(fresh);
    degreeNext = (degreeNext + 1) % kDegreeMemos;
  }
  return order;
}

}  // namespace

void forgetDegreeOrders() {
  for (DegreeMemo& m : degreeMemos) m = DegreeMemo{};
  degreeNext = 0;
}

bool Ldlt::analyse(const SymMatrix& a, FactorCap cap) {
  n_ = a.n;
  // the orders' counts go as far as a factor within cap.cost may reach (its multiply-adds, the sum
  // of its columns' counts squared, at least its entries squared over its columns)
  size_t maxFill = cap.fill;
  if (cap.cost > 0) maxFill = std::max(maxFill, static_cast<size_t>(std::sqrt(cap.cost * n_)) + n_);
  std::vector<std::vector<int>> adj = symmetricGraph(a);
  // up to three orders, the one whose factor takes fewer multiply-adds kept (minimum degree's on a
  // tie): the given order (the KKT matrices' columns first, their rows after: far the best on banded
  // Hessians with rows over scattered columns, where minimum degree takes the short rows first and
  // joins far parts of the band), approximate minimum degree, which gives up once the columns it
  // ordered cost more than the given order, and nested dissection (where dissect asks for it) only
  // when the better of those takes more than kDissectCost multiply-adds per entry
  std::vector<char> dense(n_, 0);
  for (int v = 0; v < n_; ++v) dense[v] = adj[v].size() > denseDegree(n_);
  stopped_ = false;
  std::vector<int> lnz;
  // (the counts given up past maxFill entries, or 64 times the matrix's: on graphs without small
  // separators the dissection's factor grows without bound, and counting it would take long)
  size_t entries = std::max<size_t>(a.row.size(), 1);
  size_t countCap = std::min(maxFill, 64 * entries);
  // The given order is counted first within a few times the matrix's entries (where it is good it
  // bounds minimum degree's work); past that it is counted again, up to countCap, only when minimum
  // degree's factor holds more than that bound (the count of a poor given order, as on the active
  // sets' systems of rows over columns coupled by Q, had taken ten times minimum degree's whole time)
  size_t firstCap = std::min(countCap, 8 * entries + n_);
  // each order counted once: the best one's counts kept aside (best, kept) as the others are counted
  double best = INFINITY;
  Counted kept;
  size_t fill = 0;  // the entries of L in the order counted last
  auto consider = [&](std::vector<int> order, size_t cap, bool winsTie) {
    double cost = structure(a, std::move(order), lnz, cap);
    fill = 0;
    for (int k = 0; k < n_ && cost < INFINITY; ++k) fill += lnz[k];
    if (cost < best || (winsTie && cost == best && cost < INFINITY)) best = cost, swapCounted(kept, lnz);
    return cost;
  };
  std::vector<int> given(n_);
  for (int k = 0; k < n_; ++k) given[k] = k;
  bool givenCut = consider(given, firstCap, true) == INFINITY && firstCap < countCap;
  std::vector<int> md = degreeOrder(std::move(adj), stop, stopped_, best, maxFill);
  if (stopped_) {
    lstart_.clear();
    return false;
  }
  double degreeCost = md.empty() ? INFINITY : consider(std::move(md), maxFill, true);
  if (givenCut && (degreeCost == INFINITY || fill > firstCap)) consider(std::move(given), countCap, false);
  if (dissect && !(best <= kDissectCost * static_cast<double>(entries))) {
    std::vector<int> order = nestedDissection(n_, symmetricGraph(a), dense, stop, stopped_);
    if (stopped_) {
      lstart_.clear();
      return false;
    }
    for (int v = 0; v < n_; ++v)
      if (dense[v]) order.push_back(v);
    consider(std::move(order), countCap, false);
  }
  if (best == INFINITY) {  // each factor would hold more than maxFill entries
    lstart_.clear();
    return false;
  }
  swapCounted(kept, lnz);
  size_t held = 0;
  for (int k = 0; k < n_; ++k) held += lnz[k];
  if (held > cap.fill && best > cap.cost) {
    lstart_.clear();
    return false;
  }
  return settle(a, lnz, maxFill);
}

void Ldlt::swapCounted(Counted& c, std::vector<int>& lnz) {
  perm_.swap(c.perm), pinv_.swap(c.pinv), cstart_.swap(c.cstart), crow_.swap(c.crow);
  place_.swap(c.place), parent_.swap(c.parent), lnz.swap(c.lnz);
}

bool Ldlt::analyseIn(const SymMatrix& a, std::vector<int> order, double maxCost, size_t maxFill) {
  n_ = a.n;
  stopped_ = false;
  std::vector<int> lnz;
  size_t cap = maxFill;
  if (std::isfinite(maxCost)) cap = std::min<double>(cap, std::sqrt(std::max(maxCost, 0.0) * n_) + n_);
  if (!(structure(a, std::move(order), lnz, cap) <= maxCost)) {
    lstart_.clear();
    return false;
  }
  return settle(a, lnz, maxFill);
}

bool Ldlt::settle(const SymMatrix& a, std::vector<int>& lnz, size_t maxFill) {
  size_t fill = 0;
  double cost = 0;
  for (int k = 0; k < n_; ++k) fill += lnz[k], cost += static_cast<double>(lnz[k]) * lnz[k];
  if (fill > maxFill) {
    lstart_.clear();
    return false;
  }
  nonzeros_ = fill;
  cost_ = cost;
  super_ = cost > kSuperCost;
  if (super_) {
    postorder(a, lnz);
    superAnalyse(lnz);
    d_.assign(n_, 0.0);
    lstart_.clear(), lrow_.clear(), lval_.clear(), rstart_.clear(), rcol_.clear();
    return true;
  }
  sx_.clear(), sdest_.clear(), srows_.clear();
  lstart_.assign(n_ + 1, 0);
  for (int k = 0; k < n_; ++k) lstart_[k + 1] = lstart_[k] + lnz[k];
  // each row's pattern in L, in the order the factorisation takes it (the reach of its entries along
  // the elimination tree, each path pushed in turn): found once here, not at every factorisation
  rstart_.assign(n_ + 1, 0);
  rcol_.assign(fill, 0);
  {
    std::vector<int> flag(n_), stack(n_);
    size_t at = 0;
    for (int k = 0; k < n_; ++k) {
      flag[k] = k;
      int top = n_;
      for (int q = cstart_[k]; q < cstart_[k + 1]; ++q) {
        int len = 0;
        for (int i = crow_[q]; flag[i] != k; i = parent_[i]) stack[len++] = i, flag[i] = k;
        while (len > 0) stack[--top] = stack[--len];
      }
      for (; top < n_; ++top) rcol_[at++] = stack[top];
      rstart_[k + 1] = static_cast<int>(at);
    }
  }
  lrow_.assign(lstart_[n_], 0);
  lval_.assign(lstart_[n_], 0.0);
  d_.assign(n_, 0.0);
  y_.assign(n_, 0.0);
  lnz_.assign(n_, 0);
  return true;
}

bool Ldlt::factor(const SymMatrix& a, double tiny) {
  std::fill(cval_.begin(), cval_.end(), 0.0);
  for (size_t q = 0; q < a.val.size(); ++q) cval_[place_[q]] += a.val[q];
  if (cancelShare > 0) {
    cabs_.assign(cval_.size(), 0.0);
    for (size_t q = 0; q < a.val.size(); ++q) cabs_[place_[q]] += std::fabs(a.val[q]);
    diagAbs_.assign(n_, 0.0);
    for (int k = 0; k < n_; ++k)
      for (int q = cstart_[k]; q < cstart_[k + 1]; ++q)
        if (crow_[q] == k) diagAbs_[k] += cabs_[q];
  }
  positive_ = negative_ = 0;
  stopped_ = false;
  if (super_) return superFactor(tiny);
  bool ok = true;
  // up-looking: row k of L from a sparse triangular solve along the elimination tree
  for (int k = 0; k < n_; ++k) {
    if ((k & 63) == 63 && stop && stop()) {  // a large dense factor takes seconds: stops are asked within
      stopped_ = true;
      return false;
    }
    y_[k] = 0;
    lnz_[k] = 0;
    for (int q = cstart_[k]; q < cstart_[k + 1]; ++q) y_[crow_[q]] += cval_[q];
    double dk = y_[k];
    y_[k] = 0;
    for (int r = rstart_[k]; r < rstart_[k + 1]; ++r) {
      int i = rcol_[r];
      double yi = y_[i];
      y_[i] = 0;
      int p2 = lstart_[i] + lnz_[i];
      for (int p = lstart_[i]; p < p2; ++p) y_[lrow_[p]] -= lval_[p] * yi;
      double lki = yi / d_[i];
      dk -= lki * yi;
      lrow_[p2] = k;
      lval_[p2] = lki;
      ++lnz_[i];
    }
    if (!(std::fabs(dk) > tiny)) {  // zero, tiny or not a number: go on with a stand-in, but fail
      if (quitOnVanished) return false;
      ok = false;
      dk = dk < 0 ? -tiny : tiny;
      if (!(dk == dk)) dk = tiny;
    } else if (cancelled(k, dk)) {
      ok = false;
    }
    d_[k] = dk;
    (dk > 0 ? positive_ : negative_)++;
  }
  return ok;
}

void Ldlt::solve(std::vector<double>& b) const {
  std::vector<double>& x = work_;
  x.resize(n_);
  for (int k = 0; k < n_; ++k) x[k] = b[perm_[k]];
  if (super_) {
    superSolve(x);
    for (int k = 0; k < n_; ++k) b[perm_[k]] = x[k];
    return;
  }
  for (int j = 0; j < n_; ++j) {
    double xj = x[j];
    if (xj != 0)
      for (int p = lstart_[j]; p < lstart_[j + 1]; ++p) x[lrow_[p]] -= lval_[p] * xj;
  }
  for (int j = 0; j < n_; ++j) x[j] /= d_[j];
  for (int j = n_ - 1; j >= 0; --j) {
    double s = x[j];
    for (int p = lstart_[j]; p < lstart_[j + 1]; ++p) s -= lval_[p] * x[lrow_[p]];
    x[j] = s;
  }
  for (int k = 0; k < n_; ++k) b[perm_[k]] = x[k];
}

void SymMatrix::multiply(const std::vector<double>& v, std::vector<double>& out) const {
  out.assign(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = start[j]; q < start[j + 1]; ++q) {
      int i = row[q];
      out[i] += val[q] * v[j];
      if (i != j) out[j] += val[q] * v[i];
    }
}

}  // namespace qlvo
