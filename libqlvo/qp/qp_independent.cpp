// The rows an active set holds, kept independent on its free columns where those are few: of rows
// (nearly) dependent on others held, only the first by priority stays held (equality rows always
// stay: their sides are no choice). The finish solves the first-order conditions on an active set
// exactly; with more held rows than free columns, or rows close to each other (a condition sampled
// at points 1e-4 apart: the third of three neighbours lies within 4e-8 of the span of the other
// two), its system is singular or as good as that, and the multipliers it gives are rounding (1e5
// of both signs, where the optimum's are below 1.1).
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qlvo {

namespace {

// A row whose part on the free columns, taken off the span of the rows kept before it, leaves less
// than this share of its length is dependent on them. Three neighbours of a condition sampled 1e-4 to
// 5e-4 apart on monomials of degree 19 to 39 leave 4e-8 to 2e-5, two 1.4e-4 to 3.6e-3; four, 1.1e-7
// at most.
constexpr double kDependent = 1e-6;
// Only with at most this many free columns, and the work of the projections (held rows times free
// columns times the rank) within kDenseWork: dense, done on each round whose system is not solved (a
// few milliseconds at that work; at 7e7, with 500 free columns and 400 held rows, 74 rounds cost 3.5 s
// on a QP whose rows are dependent for its equality rows, which stay held).
constexpr int kDenseFree = 200;
constexpr double kDenseWork = 2e7;

}  // namespace

int qpIndependentRows(const QpData& d, const std::vector<char>& cs, std::vector<char>& rs,
                      const std::vector<double>& priority) {
  int n = d.n, m = d.m;
  std::vector<int> pos(n, -1);
  int nf = 0;
  for (int j = 0; j < n; ++j)
    if (cs[j] == kQpOff) pos[j] = nf++;
  std::vector<int> held;
  bool choice = false;  // a held row that could be set off (equality rows stay)
  for (int i = 0; i < m; ++i)
    if (rs[i] != kQpOff) held.push_back(i), choice |= rs[i] != kQpFixed;
  int nw = static_cast<int>(held.size());
  if (!choice || nf > kDenseFree ||
      static_cast<double>(nw) * nf * std::min(nf, nw) > kDenseWork)
    return 0;
  // the held rows' parts on the free columns, dense
  std::vector<int> at(m, -1);
  for (int k = 0; k < nw; ++k) at[held[k]] = k;
  std::vector<double> rows(static_cast<size_t>(nw) * nf, 0.0);
  for (int j = 0; j < n; ++j) {
    if (pos[j] < 0) continue;
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (at[d.aidx[k]] >= 0) rows[static_cast<size_t>(at[d.aidx[k]]) * nf + pos[j]] += d.aval[k];
  }
  // equality rows first (their sides are no choice), then by priority
  std::vector<int> order(nw);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    bool fa = rs[held[a]] == kQpFixed, fb = rs[held[b]] == kQpFixed;
    if (fa != fb) return fa;
    return priority[held[a]] > priority[held[b]];
  });
  // modified Gram-Schmidt, twice (the second pass restores the orthogonality the first loses on
  // rows this close), against the rows kept. Each kept vector's nonzero entries listed: the products
  // and updates go over those alone (the same sums, in the same order, as over every free column),
  // and the rows of an LP-like QP's active set, of a few entries each, mostly meet few of them
  // (QBORE3D: 18 % of its solve's time went to these projections, dense).
  std::vector<double> basis;  // orthonormal, nf entries each
  std::vector<int> support, supportStart{0};  // per kept vector its nonzero entries' columns, ascending
  int rank = 0, dropped = 0;
  for (int k : order) {
    int i = held[k];
    double* a = rows.data() + static_cast<size_t>(k) * nf;  // rows is empty when no column is free
    double len = 0;
    for (int c = 0; c < nf; ++c) len += a[c] * a[c];
    len = std::sqrt(len);
    bool keep = false;
    if (len > 0 && rank < nf) {
      for (int pass = 0; pass < 2; ++pass)
        for (int r = 0; r < rank; ++r) {
          const double* q = &basis[static_cast<size_t>(r) * nf];
          const int* sb = support.data() + supportStart[r];
          const int* se = support.data() + supportStart[r + 1];
          double dot = 0;
          for (const int* c = sb; c != se; ++c) dot += q[*c] * a[*c];
          if (dot == 0) continue;
          for (const int* c = sb; c != se; ++c) a[*c] -= dot * q[*c];
        }
      double left = 0;
      for (int c = 0; c < nf; ++c) left += a[c] * a[c];
      left = std::sqrt(left);
      if (left > kDependent * len) {
        keep = true;
        for (int c = 0; c < nf; ++c) {
          basis.push_back(a[c] / left);
          if (basis.back() != 0) support.push_back(c);
        }
        supportStart.push_back(static_cast<int>(support.size()));
        ++rank;
      }
    }
    // (a row of no entry on the free columns is held by the bounds alone: left to them)
    if (!keep && rs[i] != kQpFixed) rs[i] = kQpOff, ++dropped;
  }
  return dropped;
}

}  // namespace qlvo
