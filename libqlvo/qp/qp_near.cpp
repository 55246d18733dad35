// Rows nearly, but not exactly, multiples of one another (a copy with an entry moved by 1e-9..1e-6
// of the row). HiGHS's QP solver, given such rows, reaches bases it cannot factor and, as its run
// ends, corrupts the heap (glibc aborted the process; also on the copy with exact multiples made
// one, and through highspy on the same arrays), so that those QPs are left to the interior point
// method. Exact multiples are the presolve's (qpPresolve) and stay out of this test.
//
// Each row, over its norm, is projected on two fixed directions of norm 1: two rows within a distance
// t of each other (or of the other's negation) lie within t on both, so that a sort by the first
// projection brings every such pair within a window of t; pairs that also meet on the second are
// measured exactly.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

namespace {

// Rows, each over its norm, this close (Euclidean, up to sign) and not closer than kExact are
// nearly multiples of one another
constexpr double kNear = 1e-6;
constexpr double kExact = 1e-11;
// the pairs measured, at most this many per row (beyond, the test gives up: no such rows found)
constexpr size_t kPairsPerRow = 32;
// and the pairs looked at by their projections (a wide tolerance on many rows, whose projections lie
// within 1e-2 of 0, would look at most of them)
constexpr size_t kScansPerRow = 256;
// Rows near only through one shared column of each one's largest entry: the rest of each, over its
// own norm, this far from the other's rest (up to sign)
constexpr double kRestApart = 0.5;

}  // namespace

double qpFixedDirection(uint64_t j, uint64_t seed) {
  uint64_t z = j * 0x9e3779b97f4a7c15ull + seed;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
}

bool qpNearCopies(const QpData& d) { return qpNearRows(d, kNear); }

bool qpNearRows(const QpData& d, double near, bool restApart) {
  int n = d.n, m = d.m;
  if (m < 2) return false;
  // the rows row-wise, and each row's norm
  std::vector<int> rstart(m + 1, 0);
  for (int k = 0; k < d.astart[n]; ++k)
    if (d.aval[k] != 0) ++rstart[d.aidx[k] + 1];
  for (int i = 0; i < m; ++i) rstart[i + 1] += rstart[i];
  std::vector<int> ridx(rstart[m]), at(rstart.begin(), rstart.end() - 1);
  std::vector<double> rval(rstart[m]);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (d.aval[k] != 0) ridx[at[d.aidx[k]]] = j, rval[at[d.aidx[k]]++] = d.aval[k];
  std::vector<double> g1(n), g2(n);
  double s1 = 0, s2 = 0;
  for (int j = 0; j < n; ++j) {
    g1[j] = qpFixedDirection(static_cast<uint64_t>(j), 1), g2[j] = qpFixedDirection(static_cast<uint64_t>(j), 2);
    s1 += g1[j] * g1[j], s2 += g2[j] * g2[j];
  }
  if (!(s1 > 0) || !(s2 > 0)) return false;
  s1 = 1 / std::sqrt(s1), s2 = 1 / std::sqrt(s2);
  std::vector<double> norm(m, 0.0), p1(m, 0.0), p2(m, 0.0);
  for (int i = 0; i < m; ++i) {
    double big = 0;
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) big = std::max(big, std::fabs(rval[k]));
    if (!(big > 0) || !std::isfinite(big)) continue;
    double ss = 0;
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) ss += (rval[k] / big) * (rval[k] / big);
    norm[i] = big * std::sqrt(ss);
    for (int k = rstart[i]; k < rstart[i + 1]; ++k) {
      p1[i] += rval[k] / norm[i] * g1[ridx[k]] * s1;
      p2[i] += rval[k] / norm[i] * g2[ridx[k]] * s2;
    }
  }
  // the distance of row a over its norm from row b over its norm times sign
  auto distance = [&](int a, int b, double sign) {
    double ss = 0;
    int ka = rstart[a], kb = rstart[b];
    while (ka < rstart[a + 1] || kb < rstart[b + 1]) {
      int ja = ka < rstart[a + 1] ? ridx[ka] : n, jb = kb < rstart[b + 1] ? ridx[kb] : n;
      double va = ja <= jb ? rval[ka] / norm[a] : 0, vb = jb <= ja ? sign * rval[kb] / norm[b] : 0;
      ss += (va - vb) * (va - vb);
      if (ja <= jb) ++ka;
      if (jb <= ja) ++kb;
    }
    return std::sqrt(ss);
  };
  // Whether rows a and b lie near only through the column of a's largest entry: a huge entry in one
  // column and tiny ones elsewhere leaves rows that differ in all their other columns within near of
  // each other; their rests (that column taken out), each over its own norm, lie kRestApart apart.
  // A row of that column alone has no rest and stays near.
  auto restsApart = [&](int a, int b) {
    int kb = rstart[a];
    for (int k = rstart[a] + 1; k < rstart[a + 1]; ++k)
      if (std::fabs(rval[k]) > std::fabs(rval[kb])) kb = k;
    int c = ridx[kb];
    double big[2] = {0, 0}, ss[2] = {0, 0};
    const int rows[2] = {a, b};
    for (int r = 0; r < 2; ++r)
      for (int k = rstart[rows[r]]; k < rstart[rows[r] + 1]; ++k)
        if (ridx[k] != c) big[r] = std::max(big[r], std::fabs(rval[k]));
    if (!(big[0] > 0) || !(big[1] > 0)) return false;
    for (int r = 0; r < 2; ++r)
      for (int k = rstart[rows[r]]; k < rstart[rows[r] + 1]; ++k)
        if (ridx[k] != c) ss[r] += (rval[k] / big[r]) * (rval[k] / big[r]);
    double na = big[0] * std::sqrt(ss[0]), nb = big[1] * std::sqrt(ss[1]);
    double same = 0, opposite = 0;
    int ka = rstart[a], kb2 = rstart[b];
    while (ka < rstart[a + 1] || kb2 < rstart[b + 1]) {
      int ja = ka < rstart[a + 1] ? ridx[ka] : n, jb = kb2 < rstart[b + 1] ? ridx[kb2] : n;
      double va = ja <= jb && ja != c ? rval[ka] / na : 0, vb = jb <= ja && jb != c ? rval[kb2] / nb : 0;
      same += (va - vb) * (va - vb), opposite += (va + vb) * (va + vb);
      if (ja <= jb) ++ka;
      if (jb <= ja) ++kb2;
    }
    return std::sqrt(std::min(same, opposite)) > kRestApart;
  };
  // a pair near as the caller asks
  auto nearPair = [&](int a, int b, double sign) {
    double dist = distance(a, b, sign);
    return dist > kExact && dist <= near && !(restApart && restsApart(a, b));
  };
  // A pair within near, below the least that a row's largest entry over its norm can be (one over
  // the root of its length), shares the column of each one's largest entry, their signs there telling
  // the sign between them. Where the rows that share those columns are few, every such pair is
  // measured so, and none found is the answer at once; one found, the search below decides as it
  // did. (Short rows of differences over 10,000 columns: the projections of their 20,000 signed
  // copies lay within 0.04, and the window's scans ran to their budget, 25-40 ms a call, a few calls
  // a solve; each row's largest column lies in two to four rows.)
  {
    size_t work = 0, longest = 0;
    std::vector<int> top(m, -1);
    std::vector<double> topVal(m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (!(norm[i] > 0)) continue;
      longest = std::max(longest, static_cast<size_t>(rstart[i + 1] - rstart[i]));
      int kb = rstart[i];
      for (int k = rstart[i] + 1; k < rstart[i + 1]; ++k)
        if (std::fabs(rval[k]) > std::fabs(rval[kb])) kb = k;
      top[i] = ridx[kb], topVal[i] = rval[kb];
      work += static_cast<size_t>(d.astart[top[i] + 1] - d.astart[top[i]]);
    }
    if (work <= kScansPerRow * static_cast<size_t>(m) && near * near * static_cast<double>(longest) < 1) {
      bool found = false;
      for (int a = 0; a < m && !found; ++a) {
        if (top[a] < 0) continue;
        for (int k = d.astart[top[a]]; k < d.astart[top[a] + 1] && !found; ++k) {
          int b = d.aidx[k];
          if (b == a || d.aval[k] == 0 || !(norm[b] > 0)) continue;
          double sign = topVal[a] * d.aval[k] > 0 ? 1.0 : -1.0;
          if (!(std::fabs(p1[a] - sign * p1[b]) <= near) || !(std::fabs(p2[a] - sign * p2[b]) <= near)) continue;
          found = nearPair(a, b, sign);
        }
      }
      if (!found) return false;
    }
  }
  // both signs of each row, by the first projection
  std::vector<std::pair<double, int>> keys;  // (projection, row * 2 + (negated ? 1 : 0))
  keys.reserve(2 * static_cast<size_t>(m));
  for (int i = 0; i < m; ++i)
    if (norm[i] > 0) keys.push_back({p1[i], 2 * i}), keys.push_back({-p1[i], 2 * i + 1});
  std::sort(keys.begin(), keys.end());
  size_t budget = kPairsPerRow * static_cast<size_t>(m), scans = kScansPerRow * static_cast<size_t>(m);
  for (size_t s = 0; s < keys.size(); ++s) {
    int a = keys[s].second / 2;
    double sa = keys[s].second % 2 ? -1.0 : 1.0;
    for (size_t t = s + 1; t < keys.size() && keys[t].first - keys[s].first <= near; ++t) {
      if (scans-- == 0) return false;
      int b = keys[t].second / 2;
      double sb = keys[t].second % 2 ? -1.0 : 1.0;
      if (b == a || !(std::fabs(sa * p2[a] - sb * p2[b]) <= near)) continue;
      if (budget-- == 0) return false;
      if (nearPair(a, b, sa * sb)) return true;
    }
  }
  return false;
}

}  // namespace qlvo
