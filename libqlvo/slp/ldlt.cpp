// Sparse symmetric LDL' factorisation without pivoting, for the regularised (quasi-definite) KKT
// matrices of the interior point method: a fill-reducing minimum-degree order and the symbolic
// analysis once per pattern, then one numeric factorisation per iteration, whose pivots tell the
// matrix's inertia.
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <queue>

namespace qlvo {

namespace {

// Minimum-degree order of the graph adj (node -> neighbours, no self loops) on the explicit
// elimination graph: eliminating a node joins its neighbours into a clique. Nodes of very high
// degree (dense rows of a KKT matrix) wait until the end, outside the graph, so that they do not
// make every elimination touch them; once what is left is nearly dense it follows in any order.
std::vector<int> minimumDegree(int n, std::vector<std::vector<int>> adj) {
  std::vector<int> order;
  order.reserve(n);
  std::vector<char> dense(n, 0), gone(n, 0);
  size_t denseDeg = std::max<size_t>(16, static_cast<size_t>(10 * std::sqrt(static_cast<double>(n))));
  for (int v = 0; v < n; ++v) dense[v] = adj[v].size() > denseDeg;
  int live = 0;
  for (int v = 0; v < n; ++v) {
    if (dense[v]) continue;
    ++live;
    auto& a = adj[v];
    a.erase(std::remove_if(a.begin(), a.end(), [&](int u) { return dense[u] != 0; }), a.end());
  }
  using Entry = std::pair<size_t, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  for (int v = 0; v < n; ++v)
    if (!dense[v]) heap.push({adj[v].size(), v});
  std::vector<int64_t> mark(n, -1);
  int64_t stamp = 0;
  int left = live;
  while (!heap.empty()) {
    auto [deg, v] = heap.top();
    heap.pop();
    if (gone[v] || deg != adj[v].size()) continue;  // stale
    if (left > 64 && 2 * (deg + 1) >= static_cast<size_t>(left)) break;  // the rest is (nearly) dense
    gone[v] = 1;
    --left;
    order.push_back(v);
    const std::vector<int> nv = std::move(adj[v]);
    adj[v].clear();
    for (int u : nv) {
      auto& au = adj[u];
      ++stamp;
      for (int w : au) mark[w] = stamp;
      mark[u] = stamp;
      size_t k = 0;
      for (int w : au)
        if (w != v) au[k++] = w;
      au.resize(k);
      for (int w : nv)
        if (mark[w] != stamp) au.push_back(w), mark[w] = stamp;
      heap.push({au.size(), u});
    }
  }
  for (int v = 0; v < n; ++v)
    if (!dense[v] && !gone[v]) order.push_back(v);
  for (int v = 0; v < n; ++v)
    if (dense[v]) order.push_back(v);
  return order;
}

}  // namespace

bool Ldlt::analyse(const SymMatrix& a, size_t maxFill) {
  n_ = a.n;
  // the graph of the pattern
  std::vector<std::vector<int>> adj(n_);
  for (int j = 0; j < n_; ++j)
    for (int q = a.start[j]; q < a.start[j + 1]; ++q) {
      int i = a.row[q];
      if (i != j) adj[i].push_back(j), adj[j].push_back(i);
    }
  for (auto& v : adj) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  perm_ = minimumDegree(n_, std::move(adj));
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
  std::vector<int> flag(n_), lnz(n_, 0);
  for (int k = 0; k < n_; ++k) {
    flag[k] = k;
    for (int q = cstart_[k]; q < cstart_[k + 1]; ++q)
      for (int i = crow_[q]; i < k && flag[i] != k; i = parent_[i]) {
        if (parent_[i] == -1) parent_[i] = k;
        ++lnz[i];
        flag[i] = k;
      }
  }
  lstart_.assign(n_ + 1, 0);
  size_t fill = 0;
  for (int k = 0; k < n_; ++k) fill += lnz[k];
  if (fill > maxFill) {
    lstart_.clear();
    return false;
  }
  for (int k = 0; k < n_; ++k) lstart_[k + 1] = lstart_[k] + lnz[k];
  lrow_.assign(lstart_[n_], 0);
  lval_.assign(lstart_[n_], 0.0);
  d_.assign(n_, 0.0);
  y_.assign(n_, 0.0);
  pattern_.assign(n_, 0);
  flag_.assign(n_, 0);
  lnz_.assign(n_, 0);
  return true;
}

bool Ldlt::factor(const SymMatrix& a, double tiny) {
  std::fill(cval_.begin(), cval_.end(), 0.0);
  for (size_t q = 0; q < a.val.size(); ++q) cval_[place_[q]] += a.val[q];
  positive_ = negative_ = 0;
  stopped_ = false;
  bool ok = true;
  // up-looking: row k of L from a sparse triangular solve along the elimination tree
  for (int k = 0; k < n_; ++k) {
    if ((k & 63) == 63 && stop && stop()) {  // a large dense factor takes seconds: stops are asked within
      stopped_ = true;
      return false;
    }
    y_[k] = 0;
    int top = n_;
    flag_[k] = k;
    lnz_[k] = 0;
    for (int q = cstart_[k]; q < cstart_[k + 1]; ++q) {
      int i = crow_[q];
      y_[i] += cval_[q];
      int len = 0;
      for (; flag_[i] != k; i = parent_[i]) pattern_[len++] = i, flag_[i] = k;
      while (len > 0) pattern_[--top] = pattern_[--len];
    }
    double dk = y_[k];
    y_[k] = 0;
    for (; top < n_; ++top) {
      int i = pattern_[top];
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
      ok = false;
      dk = dk < 0 ? -tiny : tiny;
      if (!(dk == dk)) dk = tiny;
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
