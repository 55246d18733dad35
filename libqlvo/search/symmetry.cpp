// Interchangeable blocks of columns: models with k identical machines, vehicles or bins hold every
// point k! times over, and a search that branches on one copy branches on them all. The blocks are
// found by colour refinement (columns and rows coloured by what they hold, then by the colours they
// meet, until the classes stop splitting): the classes of k columns give k candidate blocks, each
// class's columns by index. Swapping two neighbouring blocks must map every row onto a row of the
// model with the same sides, and every column onto one with the same type, bounds and cost: only
// then are the blocks taken as interchangeable. The search then keeps only the points whose blocks'
// binary columns are in decreasing lexicographic order, by fixing at its nodes.
#include "search.h"
#include "highs/highs.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace qlvo {

namespace {

constexpr int kMaxRounds = 16;
constexpr size_t kMaxEntries = size_t(1) << 20;  // larger models are not searched for blocks
// a candidate of k blocks is checked by k - 1 passes over the matrix: not beyond this many entries
constexpr double kMaxCheck = 4e7;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}
uint64_t bits(double v) {
  if (v == 0) v = 0;  // -0 and 0 alike
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Colours as small integers: equal keys, equal colours. The number of colours.
int compact(const std::vector<uint64_t>& key, std::vector<int>& colour) {
  std::unordered_map<uint64_t, int> id;
  colour.resize(key.size());
  for (size_t k = 0; k < key.size(); ++k) colour[k] = id.emplace(key[k], static_cast<int>(id.size())).first->second;
  return static_cast<int>(id.size());
}

struct Rows {
  std::vector<std::vector<std::pair<int, double>>> entries;  // by column, zeros left out
  std::unordered_multimap<uint64_t, int> byHash;
};

uint64_t rowHash(const std::vector<std::pair<int, double>>& e, double lo, double up) {
  uint64_t h = mix(bits(lo), bits(up));
  for (auto& [j, a] : e) h = mix(mix(h, static_cast<uint64_t>(j)), bits(a));
  return h;
}

}  // namespace

Orbitope findOrbitope(const HModel& m, const std::vector<char>& isInt) {
  Orbitope none;
  int n = m.ncol, nr = m.nrow;
  if (n < 4 || m.nnz > kMaxEntries || !m.qval.empty() || m.qp) return none;
  auto type = [&](int j) { return m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j]; };
  auto colEnd = [&](int j) { return j + 1 < n ? m.starts()[j + 1] : static_cast<HighsInt>(m.nnz); };
  for (int j = 0; j < n; ++j)
    if (type(j) == kHighsVarTypeSemiContinuous || type(j) == kHighsVarTypeSemiInteger) return none;
  // refinement
  std::vector<uint64_t> ckey(n), rkey(nr);
  for (int j = 0; j < n; ++j)
    ckey[j] = mix(mix(mix(static_cast<uint64_t>(type(j)), bits(m.lows()[j])), bits(m.ups()[j])), bits(m.costs()[j]));
  for (int i = 0; i < nr; ++i) rkey[i] = mix(bits(m.rlo[i]), bits(m.rup[i]));
  std::vector<int> cc, rc;
  int nc = compact(ckey, cc), nrc = compact(rkey, rc);
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  for (int round = 0; round < kMaxRounds; ++round) {
    for (int i = 0; i < nr; ++i) {
      seen.clear();
      for (int q = 0; q < m.rlen[i]; ++q) seen.push_back({static_cast<uint64_t>(cc[m.rbeg[i][q].idx]), bits(m.rbeg[i][q].val)});
      std::sort(seen.begin(), seen.end());
      uint64_t h = mix(0, static_cast<uint64_t>(rc[i]));
      for (auto& [c, a] : seen) h = mix(mix(h, c), a);
      rkey[i] = h;
    }
    int nrc2 = compact(rkey, rc);
    for (int j = 0; j < n; ++j) {
      seen.clear();
      for (HighsInt q = m.starts()[j]; q < colEnd(j); ++q)
        seen.push_back({static_cast<uint64_t>(rc[m.indices()[q]]), bits(m.values()[q])});
      std::sort(seen.begin(), seen.end());
      uint64_t h = mix(1, static_cast<uint64_t>(cc[j]));
      for (auto& [c, a] : seen) h = mix(mix(h, c), a);
      ckey[j] = h;
    }
    int nc2 = compact(ckey, cc);
    if (nc2 == nc && nrc2 == nrc) break;
    nc = nc2, nrc = nrc2;
  }
  // the classes, each by index; k: a size that classes of binary columns have, the size covering
  // most of them first. A class of m k columns (m interchangeable rows of blocks, like identical
  // jobs on identical machines) is split into m groups, its columns taken in turn (every m-th) or
  // in runs of k: whichever the check below takes
  std::vector<std::vector<int>> cls(nc);
  for (int j = 0; j < n; ++j) cls[cc[j]].push_back(j);
  auto binary = [&](int j) { return isInt[j] && m.lows()[j] == 0 && m.ups()[j] == 1; };
  std::unordered_map<int, int> bySize;
  for (auto& c : cls)
    if (c.size() >= 2 && binary(c[0])) bySize[static_cast<int>(c.size())] += static_cast<int>(c.size());
  std::vector<std::pair<int, int>> sizes;  // (columns covered, k)
  for (auto& [size, cols] : bySize) sizes.push_back({cols, size});
  std::sort(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  // the rows, to look their images up
  Rows rows;
  rows.entries.resize(nr);
  for (int i = 0; i < nr; ++i) {
    auto& e = rows.entries[i];
    for (int q = 0; q < m.rlen[i]; ++q)
      if (m.rbeg[i][q].val != 0) e.push_back({m.rbeg[i][q].idx, m.rbeg[i][q].val});
    std::sort(e.begin(), e.end());
    rows.byHash.emplace(rowHash(e, m.rlo[i], m.rup[i]), i);
  }
  std::vector<int> to(n);
  std::vector<std::pair<int, double>> img;
  // every swap of neighbouring blocks maps the model onto itself
  auto holds = [&](const std::vector<std::vector<int>>& blocks, int k) {
    for (int v = 0; v + 1 < k; ++v) {
      for (int j = 0; j < n; ++j) to[j] = j;
      for (auto& c : blocks) to[c[v]] = c[v + 1], to[c[v + 1]] = c[v];
      for (int j = 0; j < n; ++j) {
        int t = to[j];
        if (type(t) != type(j) || m.lows()[t] != m.lows()[j] || m.ups()[t] != m.ups()[j] ||
            m.costs()[t] != m.costs()[j])
          return false;
      }
      for (int i = 0; i < nr; ++i) {
        img.clear();
        bool moved = false;
        for (auto& [j, a] : rows.entries[i]) img.push_back({to[j], a}), moved = moved || to[j] != j;
        if (!moved) continue;
        std::sort(img.begin(), img.end());
        uint64_t h = rowHash(img, m.rlo[i], m.rup[i]);
        bool found = false;
        auto range = rows.byHash.equal_range(h);
        for (auto it = range.first; it != range.second && !found; ++it) {
          int r = it->second;
          found = rows.entries[r] == img && m.rlo[r] == m.rlo[i] && m.rup[r] == m.rup[i];
        }
        if (!found) return false;
      }
    }
    return true;
  };
  int k = 0;
  std::vector<std::vector<int>> blocks;  // groups of k columns, one per block
  for (size_t t = 0; t < sizes.size() && t < 3 && !k; ++t) {
    int kk = sizes[t].second;
    if (static_cast<double>(kk) * static_cast<double>(m.nnz + n) > kMaxCheck) continue;
    for (int strided = 0; strided < 2 && !k; ++strided) {
      blocks.clear();
      for (auto& c : cls) {
        int size = static_cast<int>(c.size());
        if (size < kk || size % kk) continue;
        int groups = size / kk;
        for (int g = 0; g < groups; ++g) {
          std::vector<int> grp;
          for (int v = 0; v < kk; ++v) grp.push_back(strided ? c[v * groups + g] : c[g * kk + v]);
          blocks.push_back(grp);
        }
      }
      if (holds(blocks, kk)) k = kk;
    }
  }
  if (k < 2) return none;
  // the orbitope: a row per class of k binary columns; rows whose columns a row of the model packs
  // (at most one of them 1) first
  Orbitope o;
  o.blocks = k;
  std::vector<std::vector<int>> packed, other;
  for (const auto& c : blocks) {
    if (!binary(c[0])) continue;
    // a row with the same coefficient a > 0 on each of them, all its entries on columns bounded
    // below by 0 nonnegative, and an upper side below 2a: two of them cannot be 1 at once
    bool packs = false;
    for (HighsInt q = m.starts()[c[0]]; q < colEnd(c[0]) && !packs; ++q) {
      int r = m.indices()[q];
      double a = m.values()[q];
      if (!(a > 0) || !(m.rup[r] < 2 * a) || m.rup[r] >= kBoundInf) continue;
      bool ok = true;
      int hits = 0;
      for (auto& [j, b] : rows.entries[r]) {
        if (b < 0 || m.lows()[j] < 0) ok = false;
        if (std::find(c.begin(), c.end(), j) != c.end()) hits += b == a;
      }
      packs = ok && hits == k;
    }
    (packs ? packed : other).push_back(c);
  }
  o.packedRows = static_cast<int>(packed.size());
  for (auto* part : {&packed, &other})
    for (auto& c : *part) o.col.insert(o.col.end(), c.begin(), c.end());
  o.rows = static_cast<int>(o.col.size()) / k;
  if (o.rows == 0) return none;
  return o;
}

bool Orbitope::fix(std::vector<double>& lo, std::vector<double>& up, std::vector<int>& moved) const {
  auto at = [&](int i, int v) { return col[static_cast<size_t>(i) * blocks + v]; };
  auto one = [&](int j) { return lo[j] > 0.5; };
  auto zero = [&](int j) { return up[j] < 0.5; };
  auto setZero = [&](int j) {
    if (one(j)) return false;
    if (!zero(j)) up[j] = 0, moved.push_back(j);
    return true;
  };
  auto setOne = [&](int j) {
    if (zero(j)) return false;
    if (!one(j)) lo[j] = 1, moved.push_back(j);
    return true;
  };
  int R = packedRows, K = blocks;
  if (R > 0) {
    // on the packed rows, each block's first 1 lies strictly below the previous block's, and a
    // block without one there is followed by blocks without one. first[v]: the earliest row the
    // first 1 of block v can take (R: none)
    std::vector<int> first(K);
    int prev = -1;
    for (int v = 0; v < K; ++v) {
      int f = R;
      if (prev < R)
        for (int i = prev + 1; i < R; ++i)
          if (!zero(at(i, v))) {
            f = i;
            break;
          }
      first[v] = f;
      prev = f;
      for (int i = 0; i < f && i < R; ++i)
        if (!setZero(at(i, v))) return false;
    }
    // a 1 at row r of block v puts the first 1 of every earlier block above r
    int last = R;  // the latest row the first 1 of the block after may take (R: free)
    for (int v = K - 1; v >= 0; --v) {
      int r = R;
      for (int i = 0; i < R; ++i)
        if (one(at(i, v))) {
          r = i;
          break;
        }
      if (last != R && last == 0) return false;
      int b = std::min(r, last == R ? R : last - 1);
      if (b < R) {
        int cand = -1, count = 0;
        for (int i = first[v]; i <= b; ++i)
          if (!zero(at(i, v))) ++count, cand = i;
        if (count == 0) return false;
        if (count == 1 && !setOne(at(cand, v))) return false;
      }
      last = b;
    }
    return true;
  }
  // no packed rows: each block at least the next lexicographically, read row by row
  for (int v = 0; v + 1 < K; ++v)
    for (int i = 0; i < rows; ++i) {
      int a = at(i, v), b = at(i, v + 1);
      bool fa = one(a) || zero(a), fb = one(b) || zero(b);
      if (fa && fb && one(a) == one(b)) continue;
      if (fa && fb) {
        if (one(b)) return false;  // a 0 against a 1
        break;                     // a 1 against a 0: the rest is free
      }
      if (zero(a)) {
        if (!setZero(b)) return false;
        continue;
      }
      if (one(b)) {
        if (!setOne(a)) return false;
        continue;
      }
      break;
    }
  return true;
}

}  // namespace qlvo
