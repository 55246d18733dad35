// A QP whose rows come in groups nearly multiples of one another (copies with an entry moved by
// 1e-9..1e-3 of the row), lifted through one column per group: s = a x for the group's first row a,
// held by a row a x - s = 0. That row becomes s, each other row f s + (its difference from f a): the
// same points meet the same sides, and the rows, which lay within 1e-9 of one another, lie apart as
// far as their entries differ. On the model as given the interior point method's steps stalled
// there (no step passed its filter, its points 1e-6 to 2e-2 above the optimum); lifted, it answers.
//
// Each row, over its norm and signed by its first entry, is projected on a fixed direction of norm 1:
// two rows within a distance t of each other lie within t on it, so that a sort by the projection
// brings every such pair within a window of t, and only those are measured.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

namespace {

// Rows over their norm this close (Euclidean, up to sign) join a group: an entry moved by up to
// about 1e-3 of the row
constexpr double kNearDist = 2e-3;
// An entry of a difference within this share of the terms it comes from is rounding: 0
constexpr double kRound = 1e-14;
// the rows measured against, at most this many per row
constexpr int kTriedPerRow = 32;

// the seed of the fixed direction the rows are sorted by (qpFixedDirection)
constexpr uint64_t kSeed = 0x2545f4914f6cdd1dull;

}  // namespace

int qpLift(const QpData& d, QpLifted& l) {
  int n = d.n, m = d.m;
  l.groups = 0;
  if (m < 2) return 0;
  // the rows row-wise (nonzero entries, columns ascending)
  std::vector<int> rstart(m + 1, 0);
  for (int k = 0; k < d.astart[n]; ++k)
    if (d.aval[k] != 0) ++rstart[d.aidx[k] + 1];
  for (int i = 0; i < m; ++i) rstart[i + 1] += rstart[i];
  std::vector<int> ridx(std::max(rstart[m], 1)), at(rstart.begin(), rstart.end() - 1);
  std::vector<double> rval(std::max(rstart[m], 1));
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (d.aval[k] != 0) ridx[at[d.aidx[k]]] = j, rval[at[d.aidx[k]]++] = d.aval[k];
  std::vector<double> g(n);
  double gs = 0;
  for (int j = 0; j < n; ++j) g[j] = qpFixedDirection(static_cast<uint64_t>(j), kSeed), gs += g[j] * g[j];
  if (!(gs > 0)) return 0;
  gs = 1 / std::sqrt(gs);
  std::vector<double> norm(m, 0.0), sign(m, 1.0), big(m, 0.0);
  std::vector<std::pair<double, int>> keys;
  for (int i = 0; i < m; ++i) {
    if (rstart[i] == rstart[i + 1]) continue;
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) big[i] = std::max(big[i], std::fabs(rval[k]));
    if (!(big[i] > 0) || !std::isfinite(big[i])) continue;
    double ss = 0, pr = 0;
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) ss += (rval[k] / big[i]) * (rval[k] / big[i]);
    norm[i] = big[i] * std::sqrt(ss);
    sign[i] = rval[rstart[i]] > 0 ? 1 : -1;
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) pr += rval[k] / norm[i] * g[ridx[k]] * gs;
    keys.push_back({sign[i] * pr, i});
  }
  std::sort(keys.begin(), keys.end());
  // the distance of row a over its norm from row b over its norm, each signed
  auto distance = [&](int a, int b) {
    double ss = 0;
    int ka = rstart[a], kb = rstart[b];
    while (ka < rstart[a + 1] || kb < rstart[b + 1]) {
      int ja = ka < rstart[a + 1] ? ridx[ka] : n, jb = kb < rstart[b + 1] ? ridx[kb] : n;
      double va = ja <= jb ? sign[a] * rval[ka] / norm[a] : 0, vb = jb <= ja ? sign[b] * rval[kb] / norm[b] : 0;
      ss += (va - vb) * (va - vb);
      if (ja <= jb) ++ka;
      if (jb <= ja) ++kb;
    }
    return std::sqrt(ss);
  };
  // the ratio of row a to row b that most of their common entries agree on (to rounding)
  auto ratio = [&](int a, int b) {
    std::vector<double> r;
    int kb = rstart[b];
    for (int k = rstart[a]; k < rstart[a + 1]; ++k) {
      while (kb < rstart[b + 1] && ridx[kb] < ridx[k]) ++kb;
      if (kb < rstart[b + 1] && ridx[kb] == ridx[k]) r.push_back(rval[k] / rval[kb]);
    }
    if (r.empty()) return 0.0;
    std::sort(r.begin(), r.end());
    size_t best = 0, from = 0;
    double f = r[0];
    for (size_t t = 0; t < r.size(); ++t) {
      if (std::fabs(r[t] - r[from]) > 1e2 * kRound * std::fabs(r[from])) from = t;
      size_t run = t - from + 1;
      if (run > best) best = run, f = r[from + run / 2];
    }
    return f;
  };
  // per row its group's first row (itself for that row; -1: in no group) and its ratio to it
  std::vector<int> first(m, -1), group(m, -1);
  std::vector<double> factor(m, 0.0);
  std::vector<int> firsts;
  for (size_t t = 0; t < keys.size(); ++t) {
    int i = keys[t].second;
    int tried = 0;
    for (size_t u = t; u-- > 0 && tried < kTriedPerRow && keys[t].first - keys[u].first <= kNearDist;) {
      int b = first[keys[u].second] >= 0 ? first[keys[u].second] : keys[u].second;
      ++tried;
      if (!(distance(i, b) <= kNearDist)) continue;
      double f = ratio(i, b);
      if (!(f != 0) || !std::isfinite(f)) continue;
      if (first[b] < 0) first[b] = b, group[b] = static_cast<int>(firsts.size()), firsts.push_back(b), factor[b] = 1;
      first[i] = b, group[i] = group[b], factor[i] = f;
      break;
    }
  }
  int G = static_cast<int>(firsts.size());
  if (G == 0) return 0;
  // each group taken against its first row in the model's order (against the first by the sort,
  // the lifted runs stalled on four of six such QPs that they answer so)
  {
    std::vector<int> low(G, m);
    for (int i = 0; i < m; ++i)
      if (group[i] >= 0) low[group[i]] = std::min(low[group[i]], i);
    for (int i = 0; i < m; ++i)
      if (group[i] >= 0) first[i] = low[group[i]];
    for (int i = 0; i < m; ++i)
      if (group[i] >= 0) {
        double f = i == first[i] ? 1.0 : ratio(i, first[i]);
        factor[i] = std::isfinite(f) ? f : 0.0;  // (0: the row kept whole, as its difference from 0)
      }
  }
  int N = n + G, M = m + G;
  // the lifted rows as (column, row, value)
  struct Entry {
    int col, row;
    double val;
  };
  std::vector<Entry> e;
  e.reserve(static_cast<size_t>(d.astart[n]) + 3 * static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    if (first[i] < 0) {
      for (int k = rstart[i]; k < rstart[i + 1]; ++k) e.push_back({ridx[k], i, rval[k]});
      continue;
    }
    int b = first[i], gi = group[i];
    double f = factor[i];
    if (f != 0) e.push_back({n + gi, i, f});
    if (i == b) {
      // the group's column defined: a x - s = 0
      for (int k = rstart[b]; k < rstart[b + 1]; ++k) e.push_back({ridx[k], m + gi, rval[k]});
      e.push_back({n + gi, m + gi, -1.0});
      continue;
    }
    // the difference a_i - f a_b, its rounding set to 0
    int ka = rstart[i], kb = rstart[b];
    while (ka < rstart[i + 1] || kb < rstart[b + 1]) {
      int ja = ka < rstart[i + 1] ? ridx[ka] : n, jb = kb < rstart[b + 1] ? ridx[kb] : n;
      int j = std::min(ja, jb);
      double va = ja == j ? rval[ka++] : 0.0, vb = jb == j ? rval[kb++] : 0.0;
      double v = va - f * vb;
      if (std::fabs(v) <= kRound * (std::fabs(va) + std::fabs(f * vb))) continue;
      e.push_back({j, i, v});
    }
  }
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.col != b.col ? a.col < b.col : a.row < b.row; });
  l.astart.assign(N + 1, 0);
  l.aidx.resize(std::max<size_t>(e.size(), 1)), l.aval.resize(std::max<size_t>(e.size(), 1));
  for (size_t k = 0; k < e.size(); ++k) {
    ++l.astart[e[k].col + 1];
    l.aidx[k] = e[k].row, l.aval[k] = e[k].val;
  }
  for (int j = 0; j < N; ++j) l.astart[j + 1] += l.astart[j];
  l.cost.assign(d.cost, d.cost + n), l.cost.resize(N, 0.0);
  l.clo.assign(d.clo, d.clo + n), l.clo.resize(N, -INFINITY);
  l.cup.assign(d.cup, d.cup + n), l.cup.resize(N, INFINITY);
  l.rlo.assign(d.rlo, d.rlo + m), l.rlo.resize(M, 0.0);
  l.rup.assign(d.rup, d.rup + m), l.rup.resize(M, 0.0);
  l.d = QpData{};
  l.d.n = N, l.d.m = M;
  l.d.cost = l.cost.data(), l.d.clo = l.clo.data(), l.d.cup = l.cup.data();
  l.d.rlo = l.rlo.data(), l.d.rup = l.rup.data();
  l.d.astart = l.astart.data(), l.d.aidx = l.aidx.data(), l.d.aval = l.aval.data();
  // Q as it is (the lifted columns have none)
  l.d.qstart.assign(d.qstart.begin(), d.qstart.begin() + n + 1);
  l.d.qstart.resize(N + 1, d.qstart[n]);
  l.d.qidx = d.qidx, l.d.qval = d.qval;
  l.d.offset = d.offset;
  qpScaling(l.d);
  l.groups = G;
  return G;
}

}  // namespace qlvo
