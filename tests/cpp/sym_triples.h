// A sparse symmetric matrix for the factorisation's tests, given by (row, col, value) triples of its
// lower triangle (row >= col; copies add).
#pragma once

#include <algorithm>
#include <tuple>
#include <vector>

#include "slp/slp.h"

using Triples = std::vector<std::tuple<int, int, double>>;

inline qlvo::SymMatrix fromTriples(int n, Triples t) {
  std::stable_sort(t.begin(), t.end(), [](auto& a, auto& b) { return std::get<1>(a) < std::get<1>(b); });
  qlvo::SymMatrix a;
  a.n = n;
  a.start.assign(n + 1, 0);
  for (auto& [r, c, v] : t) ++a.start[c + 1];
  for (int j = 0; j < n; ++j) a.start[j + 1] += a.start[j];
  for (auto& [r, c, v] : t) a.row.push_back(r), a.val.push_back(v);
  return a;
}
