// Convexity of a quadratic objective: the matrix splits into the connected
// components of its off-diagonal pattern, each checked on its own, so that a
// diagonal or block-separable Q costs time linear in its entries.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace qlvo {

namespace {

// Dense pivoted Cholesky: true when the symmetric n x n matrix is positive
// semidefinite within a tolerance relative to its largest entry.
bool denseIsPsd(std::vector<double>& a, int n, double scale) {
  double tol = 1e-9 * scale * n;
  std::vector<char> done(n, 0);
  for (int step = 0; step < n; ++step) {
    int piv = -1;
    double best = -INFINITY;
    for (int i = 0; i < n; ++i)
      if (!done[i] && a[static_cast<size_t>(i) * n + i] > best) best = a[static_cast<size_t>(i) * n + i], piv = i;
    if (best < -tol) return false;
    if (best <= tol) {  // what is left must vanish
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (!done[i] && !done[j] && std::fabs(a[static_cast<size_t>(i) * n + j]) > std::sqrt(tol * scale))
            return false;
      return true;
    }
    done[piv] = 1;
    for (int i = 0; i < n; ++i) {
      if (done[i]) continue;
      double f = a[static_cast<size_t>(i) * n + piv] / best;
      for (int j = 0; j < n; ++j)
        if (!done[j]) a[static_cast<size_t>(i) * n + j] -= f * a[static_cast<size_t>(piv) * n + j];
    }
  }
  return true;
}

int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

bool objectiveIsConvex(const QMap& q, int sense, int* largestBlock) {
  *largestBlock = 0;
  double scale = 0;
  for (const auto& [key, v] : q) scale = std::max(scale, std::fabs(v));
  if (scale == 0) return true;

  // Dense ids of the columns that appear, and the components of the pattern.
  std::unordered_map<int, int> id;
  id.reserve(q.size() * 2);
  std::vector<int> parent;
  auto idOf = [&](int c) {
    auto [it, fresh] = id.try_emplace(c, static_cast<int>(parent.size()));
    if (fresh) parent.push_back(it->second);
    return it->second;
  };
  for (const auto& [key, v] : q) {
    int a = idOf(key.first), b = idOf(key.second);
    if (a != b && v != 0) parent[findRoot(parent, a)] = findRoot(parent, b);
  }
  int n = static_cast<int>(parent.size());
  std::vector<int> root(n), size(n, 0), local(n);
  for (int i = 0; i < n; ++i) local[i] = size[root[i] = findRoot(parent, i)]++;

  // Diagonal blocks of one column: the sign of the entry decides.
  double tol = 1e-9 * scale;
  std::vector<std::vector<double>> blocks(n);
  for (const auto& [key, v] : q) {
    int a = id[key.first], b = id[key.second], r = root[a], d = size[r];
    double w = v * sense;  // a maximised objective must be concave
    if (d == 1) {
      if (w < -tol) return false;
      continue;
    }
    if (d > 4000) {
      *largestBlock = d;
      return false;
    }
    auto& m = blocks[r];
    if (m.empty()) m.assign(static_cast<size_t>(d) * d, 0.0);
    m[static_cast<size_t>(local[a]) * d + local[b]] = w;
    m[static_cast<size_t>(local[b]) * d + local[a]] = w;
  }
  for (int r = 0; r < n; ++r)
    if (!blocks[r].empty() && !denseIsPsd(blocks[r], size[r], scale)) return false;
  return true;
}

}  // namespace qlvo
