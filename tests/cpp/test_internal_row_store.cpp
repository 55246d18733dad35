// Self-checking test of the rows of the matrix (libqlvo/row.h, row.cpp): rows sharing blocks of their
// store and rows with buffers of their own, under random edits of single rows (appends, inserts,
// erasures, resizes, assignments, copies and moves between rows, swaps) and of the store (rows
// erased, added and moved as the store grows, shared rows moved into one block, copies, moves and
// swaps of the store), compared after each step with the same edits on vectors; then through the
// library, rows added many at a time (sharing a block) edited by single entries, by new columns,
// deleted, copied with the problem, given up by a solve and built again, compared with a dense
// matrix after each step.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "check.h"
#include "internal.h"

namespace {

using Plain = std::vector<std::vector<qlvo::Coef>>;


struct Rng {
  std::mt19937 g;
  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
  qlvo::Coef coef() { return qlvo::Coef{in(0, 999), static_cast<double>(in(-50, 50))}; }
  std::vector<qlvo::Coef> coefs(int n) {
    std::vector<qlvo::Coef> c(n);
    for (auto& e : c) e = coef();
    return c;
  }
};

// Rows appended to s and m, k of them sharing one new block of s (as one add of rows makes them).
void addShared(Rng& r, qlvo::RowStore& s, Plain& m, int k) {
  std::vector<std::vector<qlvo::Coef>> rows;
  size_t total = 0;
  for (int i = 0; i < k; ++i) rows.push_back(r.coefs(r.in(0, 9))), total += rows.back().size();
  qlvo::Coef* b = s.block(total);
  for (auto& c : rows) {
    qlvo::Row& row = s.emplace_back();
    std::copy(c.begin(), c.end(), b);
    if (!c.empty()) row.share(b, c.size());
    b += c.size();
    m.push_back(c);
  }
}

void testRandomEdits() {
  Rng r{std::mt19937(17)};
  qlvo::RowStore s;
  Plain m;
  addShared(r, s, m, 40);
  for (int i = 0; i < 20; ++i) {
    auto c = r.coefs(r.in(0, 6));
    s.emplace_back(c.begin(), c.end());
    m.push_back(c);
  }
  addShared(r, s, m, 40);
  CHECK(sameRows(s, m));
  int steps = 0, good = 0;
  for (; steps < 30000; ++steps) {
    const int n = static_cast<int>(m.size());
    const int i = r.in(0, n - 1), j = r.in(0, n - 1);
    qlvo::Row& row = s[i];
    std::vector<qlvo::Coef>& v = m[i];
    const int at = r.in(0, static_cast<int>(v.size()));
    switch (r.in(0, 21)) {
      case 0:
      case 1: {
        qlvo::Coef c = r.coef();
        row.push_back(c), v.push_back(c);
        break;
      }
      case 2:
        if (!v.empty()) row.push_back(row[at % v.size()]), v.push_back(v[at % v.size()]);  // an entry of its own
        break;
      case 3: {
        qlvo::Coef c = r.coef();
        row.insert(row.begin() + at, c), v.insert(v.begin() + at, c);
        break;
      }
      case 4:
        if (at < static_cast<int>(v.size())) row.erase(row.begin() + at), v.erase(v.begin() + at);
        break;
      case 5: {
        int e = r.in(at, static_cast<int>(v.size()));
        row.erase(row.begin() + at, row.begin() + e), v.erase(v.begin() + at, v.begin() + e);
        break;
      }
      case 6: {
        size_t k = static_cast<size_t>(r.in(0, 14));
        qlvo::Coef c = r.coef();
        row.resize(k, c), v.resize(k, c);
        break;
      }
      case 7:
        row.clear(), v.clear();
        break;
      case 8: {
        auto c = r.coefs(r.in(0, 12));
        row.assign(c.begin(), c.end()), v = c;
        break;
      }
      case 9:
        row.reserve(static_cast<size_t>(r.in(0, 30)));
        break;
      case 10:
        s[i] = s[j], m[i] = m[j];
        break;
      case 11:
        if (i != j) s[i] = std::move(s[j]), m[i] = std::move(m[j]), m[j].clear();
        break;
      case 12:
        s[i].swap(s[j]), m[i].swap(m[j]);
        break;
      case 13:
        if (n > 10) s.erase(s.begin() + i), m.erase(m.begin() + i);
        break;
      case 14: {
        auto c = r.coefs(r.in(0, 5));
        s.insert(s.begin() + i, qlvo::Row(c.begin(), c.end())), m.insert(m.begin() + i, c);
        break;
      }
      case 15:
        if (n < 400) addShared(r, s, m, r.in(1, 30));
        break;
      case 16:
        s.settle();
        break;
      case 17: {  // a copy answers the same, and edits of it leave the store as it was
        qlvo::RowStore c = s;
        CHECK(sameRows(c, m));
        for (auto& e : c) e.push_back(qlvo::Coef{1, 1}), e.insert(e.begin(), qlvo::Coef{2, 2});
        c.settle();
        break;
      }
      case 18: {
        qlvo::RowStore t = std::move(s);
        s = std::move(t);
        break;
      }
      case 19: {
        qlvo::RowStore t;
        t.swap(s);
        qlvo::RowStore u(t);
        s.swap(t);
        CHECK(sameRows(u, m));
        break;
      }
      case 20:
        if (n > 20) {  // most rows go (as a deletion of rows does), then the store settles
          size_t w = 0;
          for (size_t k = 0; k < m.size(); ++k)
            if (r.in(0, 3) == 0) {
              if (w != k) s[w] = std::move(s[k]), m[w] = std::move(m[k]);
              ++w;
            }
          s.resize(std::max<size_t>(w, 1)), m.resize(std::max<size_t>(w, 1));
          s.settle();
        }
        break;
      default:
        if (!v.empty()) {
          row[at % v.size()].val += 1, v[at % v.size()].val += 1;
        }
        break;
    }
    good += sameRows(s, m);
  }
  CHECK(good == steps);
  // rows built from lists and compared as vectors are
  qlvo::Row a{{1, 2.0}, {3, 4.0}}, b(a), c;
  CHECK(a == b && a != c && a.size() == 2 && a[1].idx == 3 && !a.shared());
  c = {{1, 2.0}, {3, 4.5}};
  CHECK(a != c);
  qlvo::RowStore t = {{{0, 1}}, {{0, 7}, {1, 4}}, {}};
  CHECK(t.size() == 3 && t[1].size() == 2 && t[2].empty());
}

// ---- through the library ----

using Dense = std::vector<std::vector<double>>;

// The problem's rows read back as a dense matrix (nrows x ncols).
Dense readRows(QLVOprob p, int nrows, int ncols) {
  Dense a(nrows, std::vector<double>(ncols, 0.0));
  int64_t n = 0;
  QLVOgetrows64(p, nullptr, nullptr, nullptr, 0, &n, 0, nrows - 1);
  std::vector<int64_t> start(nrows + 1);
  std::vector<int> col(std::max<int64_t>(n, 1));
  std::vector<double> val(std::max<int64_t>(n, 1));
  int64_t got = 0;
  if (nrows > 0) QLVOgetrows64(p, start.data(), col.data(), val.data(), n, &got, 0, nrows - 1);
  for (int i = 0; i < nrows; ++i)
    for (int64_t k = start[i]; k < (i + 1 < nrows ? start[i + 1] : got); ++k) {
      if ((k > start[i] && col[k] <= col[k - 1]) || val[k] == 0) a[i][0] = NAN;  // not sorted, a zero: never equal
      a[i][col[k]] = val[k];
    }
  return a;
}

struct Mirror {
  QLVOprob p;
  Dense a;
  int ncols;
  bool same() { return readRows(p, static_cast<int>(a.size()), ncols) == a; }
};

// nrows rows in one call: most sorted, some out of order, with a repeat, a zero, or empty.
void addRows(Rng& r, Mirror& t, int nrows) {
  std::vector<int64_t> start;
  std::vector<int> col;
  std::vector<double> val;
  std::vector<char> type(nrows, 'L');
  std::vector<double> rhs(nrows, 1.0);
  for (int i = 0; i < nrows; ++i) {
    start.push_back(static_cast<int64_t>(col.size()));
    std::vector<double> row(t.ncols, 0.0);
    int kind = r.in(0, 9), len = r.in(0, 8);
    std::vector<int> cs;
    for (int k = 0; k < len; ++k) cs.push_back(r.in(0, t.ncols - 1));
    std::sort(cs.begin(), cs.end());
    cs.erase(std::unique(cs.begin(), cs.end()), cs.end());
    if (kind == 0) std::reverse(cs.begin(), cs.end());
    if (kind == 1 && !cs.empty()) cs.push_back(cs.front());
    for (size_t k = 0; k < cs.size(); ++k) {
      double v = kind == 2 && k == 0 ? 0.0 : r.in(1, 9);
      col.push_back(cs[k]), val.push_back(v), row[cs[k]] += v;
    }
    t.a.push_back(row);
  }
  start.push_back(static_cast<int64_t>(col.size()));
  CHECK(QLVOaddrows64(t.p, nrows, static_cast<int64_t>(col.size()), type.data(), rhs.data(), nullptr, start.data(),
                      col.data(), val.data()) == 0);
}

void testThroughLibrary() {
  QLVOinit(nullptr);
  Rng r{std::mt19937(3)};
  Mirror t{quietProblem(), {}, 60};
  std::vector<double> lb(t.ncols, 0.0), ub(t.ncols, 1.0), obj(t.ncols, 1.0);
  QLVOaddcols(t.p, t.ncols, 0, obj.data(), nullptr, nullptr, nullptr, lb.data(), ub.data());
  addRows(r, t, 600);  // thousands of entries: the rows share a block
  CHECK(t.same());
  int good = 0, steps = 0;
  for (; steps < 120; ++steps) {
    const int nrows = static_cast<int>(t.a.size());
    switch (r.in(0, 6)) {
      case 0: {  // single entries set, changed and removed
        std::vector<int> ri, ci;
        std::vector<double> v;
        for (int k = 0; k < 40; ++k) {
          int i = r.in(0, nrows - 1), j = r.in(0, t.ncols - 1);
          double x = r.in(0, 2) == 0 ? 0.0 : r.in(1, 9);
          ri.push_back(i), ci.push_back(j), v.push_back(x), t.a[i][j] = x;
        }
        CHECK(QLVOchgmcoef(t.p, 40, ri.data(), ci.data(), v.data()) == 0);
        break;
      }
      case 1: {  // new columns with entries in existing rows (appended to them)
        std::vector<int64_t> start{0, 0, 0};
        std::vector<int> ri;
        std::vector<double> v;
        for (int j = 0; j < 2; ++j) {
          for (int k = 0; k < 30; ++k) ri.push_back(r.in(0, nrows - 1)), v.push_back(r.in(1, 9));
          start[j + 1] = static_cast<int64_t>(ri.size());
        }
        double o[2] = {0, 0}, l[2] = {0, 0}, u[2] = {1, 1};
        CHECK(QLVOaddcols64(t.p, 2, static_cast<int64_t>(ri.size()), o, start.data(), ri.data(), v.data(), l, u) == 0);
        for (auto& row : t.a) row.resize(t.ncols + 2, 0.0);
        for (int j = 0; j < 2; ++j)
          for (int64_t k = start[j]; k < start[j + 1]; ++k) t.a[ri[k]][t.ncols + j] += v[k];
        t.ncols += 2;
        break;
      }
      case 2: {  // most rows deleted, or a few
        std::vector<int> del;
        bool most = r.in(0, 3) == 0;
        for (int i = 0; i < nrows; ++i)
          if (most ? r.in(0, 4) != 0 : r.in(0, 20) == 0) del.push_back(i);
        if (static_cast<int>(del.size()) == nrows) del.pop_back();
        CHECK(QLVOdelrows(t.p, static_cast<int>(del.size()), del.data()) == 0);
        for (auto it = del.rbegin(); it != del.rend(); ++it) t.a.erase(t.a.begin() + *it);
        break;
      }
      case 3:
        addRows(r, t, r.in(0, 1) ? 400 : 3);  // many rows (a block) or a few (buffers of their own)
        break;
      case 4: {  // a copy of the problem holds the same rows, and edits of it leave the original
        QLVOprob c = quietProblem();
        CHECK(QLVOcopyprob(c, t.p, "copy") == 0);
        Mirror m{c, t.a, t.ncols};
        CHECK(m.same());
        int row = 0, col = 0;
        double one = 1.0;
        CHECK(QLVOchgmcoef(c, 1, &row, &col, &one) == 0);
        QLVOdestroyprob(c);
        break;
      }
      case 5: {  // a solve gives the rows up; they are built again when read
        int s1 = 0, s2 = 0;
        QLVOoptimize(t.p, "", &s1, &s2);
        break;
      }
      default: {  // a column deleted: every row renumbered
        int j = r.in(0, t.ncols - 1);
        CHECK(QLVOdelcols(t.p, 1, &j) == 0);
        for (auto& row : t.a) row.erase(row.begin() + j);
        --t.ncols;
        break;
      }
    }
    good += t.same();
  }
  CHECK(good == steps);
  QLVOdestroyprob(t.p);
  QLVOfree();
}

}  // namespace

int main() {
  testRandomEdits();
  testThroughLibrary();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
