// Held rows nearly multiples of another held row (a copy with an entry moved by 1e-9..1e-3 of the
// row): an active set's KKT system holds both, and its rows span directions as close as that move
// (singular values of 1e-10 of the rows' scale beside ones of 1), which the regularised factor and its
// refinement do not resolve. Such a row is replaced by its difference from the other (the row less
// the other times their ratio, scaled to the row's size): the same point meets the same sides, and
// the system's rows lie apart as far as the rows' entries differ.
//
// Each row's part on the free columns, over its norm and signed, is projected on a fixed direction
// of norm 1: two rows within a distance t of each other lie within t on it, so that a sort by the
// projection brings every such pair within a window of t, and only those are measured.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

// Rows over their norm on the free columns this close (Euclidean, up to sign) are nearly multiples
// of one another: an entry moved by up to about 1e-3 of the row
constexpr double kNearDist = 2e-3;
// An entry of a difference within this share of the terms it comes from is rounding (the rows'
// entries that agree by the ratio, each rounded when the rows were scaled): 0. A difference with no
// entry beyond that on the free columns is a copy there, left to the solve's own handling of copies.
constexpr double kRound = 1e-14;
// the pairs measured, at most this many per row
constexpr int kPairsPerRow = 32;

// the seed of the fixed direction the rows are sorted by (qpFixedDirection)
constexpr uint64_t kSeed = 0x5851f42d4c957f2dull;

}  // namespace

void QpHeldPairs::toPairs(double* y) const {
  for (int i = 0; i < static_cast<int>(of.size()); ++i)
    if (of[i] >= 0) y[of[i]] += factor[i] * y[i], y[i] /= scale[i];
}

void QpHeldPairs::fromPairs(double* y) const {
  for (int i = 0; i < static_cast<int>(of.size()); ++i)
    if (of[i] >= 0) {
      double t = y[i];
      y[i] = scale[i] * t;
      y[of[i]] -= scale[i] * factor[i] * t;
    }
}

int qpHeldPairs(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, QpHeldPairs& p) {
  int n = d.n, m = d.m;
  p.count = 0;
  int held = 0;
  for (int i = 0; i < m; ++i) held += rs[i] != kQpOff;
  if (held < 2) return 0;
  // the held rows row-wise (every column; columns ascending)
  const QRows rows = qpHeldRows(d, rs);
  const std::vector<int>& start = rows.start;
  const std::vector<int>& idx = rows.idx;
  const std::vector<double>& val = rows.val;
  // the direction over its norm on the free columns; each held row's projection, signed by its
  // first free entry, over its norm there
  std::vector<double> w(n, 0.0);
  double wn = 0;
  for (int j = 0; j < n; ++j)
    if (cs[j] == kQpOff) w[j] = qpFixedDirection(static_cast<uint64_t>(j), kSeed), wn += w[j] * w[j];
  if (!(wn > 0)) return 0;
  wn = std::sqrt(wn);
  std::vector<double> norm(m, 0.0), sign(m, 0.0), big(m, 0.0);
  std::vector<std::pair<double, int>> proj;
  for (int i = 0; i < m; ++i) {
    if (rs[i] == kQpOff) continue;
    double s = 0, pr = 0;
    for (int k = start[i]; k < start[i + 1]; ++k)
      if (cs[idx[k]] == kQpOff) {
        if (sign[i] == 0) sign[i] = val[k] > 0 ? 1 : -1;
        s += val[k] * val[k], pr += val[k] * w[idx[k]], big[i] = std::max(big[i], std::fabs(val[k]));
      }
    if (!(s > 0) || !std::isfinite(s)) continue;
    norm[i] = std::sqrt(s);
    proj.push_back({sign[i] * pr / (norm[i] * wn), i});
  }
  std::sort(proj.begin(), proj.end());
  // the distance of two rows' free parts over their norms, each signed
  std::vector<double> dense(n, 0.0);
  auto distance = [&](int a, int b) {
    for (int k = start[a]; k < start[a + 1]; ++k)
      if (cs[idx[k]] == kQpOff) dense[idx[k]] = sign[a] * val[k] / norm[a];
    double s = 0;
    for (int k = start[b]; k < start[b + 1]; ++k)
      if (cs[idx[k]] == kQpOff) {
        double e = dense[idx[k]] - sign[b] * val[k] / norm[b];
        s += e * e;
        dense[idx[k]] = 0;
      }
    for (int k = start[a]; k < start[a + 1]; ++k)
      if (cs[idx[k]] == kQpOff) s += dense[idx[k]] * dense[idx[k]], dense[idx[k]] = 0;
    return std::sqrt(s);
  };
  // the ratio of row a to row b that most of their common free entries agree on (to rounding)
  auto ratio = [&](int a, int b) {
    std::vector<double> r;
    int kb = start[b];
    for (int k = start[a]; k < start[a + 1]; ++k) {
      if (cs[idx[k]] != kQpOff) continue;
      while (kb < start[b + 1] && idx[kb] < idx[k]) ++kb;
      if (kb < start[b + 1] && idx[kb] == idx[k]) r.push_back(val[k] / val[kb]);
    }
    if (r.empty()) return 0.0;
    std::sort(r.begin(), r.end());
    size_t best = 0, run = 0, from = 0;
    double f = r[0];
    for (size_t t = 0; t < r.size(); ++t) {
      if (std::fabs(r[t] - r[from]) > 1e2 * kRound * std::fabs(r[from])) from = t;
      run = t - from + 1;
      if (run > best) best = run, f = r[from + run / 2];
    }
    return f;
  };
  p.of.assign(m, -1), p.factor.assign(m, 0.0), p.scale.assign(m, 1.0);
  std::vector<char> partner(m, 0);
  std::vector<std::pair<int, double>> diff;  // a pair's difference (column, value)
  std::vector<std::vector<std::pair<int, double>>> rowsOf(m);
  for (size_t t = 0; t < proj.size(); ++t) {
    int i = proj[t].second;
    if (partner[i]) continue;
    int tried = 0;
    for (size_t u = t; u-- > 0 && tried < kPairsPerRow && proj[t].first - proj[u].first <= kNearDist;) {
      int l = proj[u].second;
      if (p.of[l] >= 0) continue;
      ++tried;
      if (!(distance(i, l) <= kNearDist)) continue;
      double f = ratio(i, l);
      if (!(f != 0) || !std::isfinite(f)) continue;
      // the difference a_i - f a_l over both rows' columns, its rounding set to 0
      diff.clear();
      int ka = start[i], kb = start[l];
      double freeBig = 0;
      while (ka < start[i + 1] || kb < start[l + 1]) {
        int ja = ka < start[i + 1] ? idx[ka] : n, jb = kb < start[l + 1] ? idx[kb] : n;
        int j = std::min(ja, jb);
        double va = ja == j ? val[ka++] : 0.0, vb = jb == j ? val[kb++] : 0.0;
        double e = va - f * vb;
        if (std::fabs(e) <= kRound * (std::fabs(va) + std::fabs(f * vb))) continue;
        diff.push_back({j, e});
        if (cs[j] == kQpOff) freeBig = std::max(freeBig, std::fabs(e));
      }
      if (!(freeBig > kRound * big[i])) continue;  // a copy on the free columns
      double s = big[i] / freeBig;
      double bi = rs[i] == kQpAtUp ? d.rup[i] : d.rlo[i], bl = rs[l] == kQpAtUp ? d.rup[l] : d.rlo[l];
      if (!finite(bi) || !finite(bl)) continue;
      for (auto& e : diff) e.second *= s;
      rowsOf[i] = diff;
      p.of[i] = l, p.factor[i] = f, p.scale[i] = s;
      partner[l] = 1;
      ++p.count;
      break;
    }
  }
  if (p.count == 0) return 0;
  // the model with those rows replaced: A column-wise again, their sides the difference's
  p.rlo.assign(d.rlo, d.rlo + m), p.rup.assign(d.rup, d.rup + m);
  for (int i = 0; i < m; ++i)
    if (p.of[i] >= 0) {
      int l = p.of[i];
      double bi = rs[i] == kQpAtUp ? d.rup[i] : d.rlo[i], bl = rs[l] == kQpAtUp ? d.rup[l] : d.rlo[l];
      p.rlo[i] = p.rup[i] = p.scale[i] * (bi - p.factor[i] * bl);
    }
  std::vector<int> count(n + 1, 0);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (p.of[d.aidx[k]] < 0) ++count[j + 1];
  for (int i = 0; i < m; ++i)
    for (auto& e : rowsOf[i]) ++count[e.first + 1];
  for (int j = 0; j < n; ++j) count[j + 1] += count[j];
  p.astart = count;
  p.aidx.assign(std::max(count[n], 1), 0), p.aval.assign(std::max(count[n], 1), 0.0);
  std::vector<int> put(count.begin(), count.end() - 1);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (p.of[d.aidx[k]] < 0) p.aidx[put[j]] = d.aidx[k], p.aval[put[j]++] = d.aval[k];
  for (int i = 0; i < m; ++i)
    for (auto& e : rowsOf[i]) p.aidx[put[e.first]] = i, p.aval[put[e.first]++] = e.second;
  // (rows within a column ascending, as the model keeps them)
  for (int j = 0; j < n; ++j) {
    std::vector<std::pair<int, double>> col;
    for (int k = p.astart[j]; k < p.astart[j + 1]; ++k) col.push_back({p.aidx[k], p.aval[k]});
    std::sort(col.begin(), col.end());
    for (int k = p.astart[j]; k < p.astart[j + 1]; ++k)
      p.aidx[k] = col[k - p.astart[j]].first, p.aval[k] = col[k - p.astart[j]].second;
  }
  p.d = d;
  p.d.astart = p.astart.data(), p.d.aidx = p.aidx.data(), p.d.aval = p.aval.data();
  p.d.rlo = p.rlo.data(), p.d.rup = p.rup.data();
  return p.count;
}

}  // namespace qlvo
