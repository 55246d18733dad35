// Self-checking test of the column form of rows: the merge that brings a kept column form up to the
// rows (libqlvo/colform.cpp) on random matrices, random edits of single entries (new values, new
// entries, removals, one entry edited several times) and rows appended, compared with the dense
// matrix the edits describe (every column sorted by row, no zero kept, the start array consistent);
// and the transposition of rows (libqlvo/transpose.cpp), small and large enough for threads (which
// share ranges of columns, or the rows when each row holds a few columns; a single row alone), against a
// plain one, with rows not in order, repeated, zero or out of range refused, and a stop obeyed; the
// sums of an array of variables over either axis among them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "internal.h"
#include "check.h"

namespace {

using Dense = std::vector<std::vector<double>>;

qlvo::ColMatrix columnsOf(const Dense& a, int nrows, int ncols) {
  qlvo::ColMatrix m;
  m.start.push_back(0);
  for (int j = 0; j < ncols; ++j) {
    for (int i = 0; i < nrows; ++i)
      if (a[i][j] != 0) {
        m.idx.push_back(i);
        m.val.push_back(a[i][j]);
      }
    m.start.push_back(static_cast<int>(m.idx.size()));
  }
  return m;
}

qlvo::RowStore rowsOf(const Dense& a) {
  qlvo::RowStore rows(a.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j] != 0) rows[i].push_back(qlvo::Coef{static_cast<int>(j), a[i][j]});
  return rows;
}

// m is the column form of a: same entries, each column sorted by row, no zeros.
bool same(const qlvo::ColMatrix& m, const Dense& a, int ncols) {
  if (m.start.size() != static_cast<size_t>(ncols) + 1) return false;
  if (m.start[0] != 0 || m.idx.size() != m.val.size() || m.start[ncols] != static_cast<int>(m.idx.size()))
    return false;
  Dense got(a.size(), std::vector<double>(ncols, 0.0));
  for (int j = 0; j < ncols; ++j)
    for (int k = m.start[j]; k < m.start[j + 1]; ++k) {
      if (m.val[k] == 0 || (k > m.start[j] && m.idx[k] <= m.idx[k - 1])) return false;
      got[m.idx[k]][j] = m.val[k];
    }
  return got == a;
}

// One round: a random matrix whose column form is kept, the lag of random edits and new rows merged.
// Dense rows make columns with entries in every row; sparse ones leave long runs of columns untouched.
void round(std::mt19937& g, int nrows, int ncols, double density, int nedits, int nnew) {
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> v(-3, 3);
  Dense a(nrows, std::vector<double>(ncols, 0.0));
  for (auto& r : a)
    for (auto& x : r)
      if (u(g) < density) x = v(g) == 0 ? 1 : v(g);
  qlvo::ColMatrix m = columnsOf(a, nrows, ncols);
  qlvo::ColLag lag;
  for (int k = 0; k < nedits && nrows > 0; ++k) {
    int i = std::uniform_int_distribution<int>(0, nrows - 1)(g), j = std::uniform_int_distribution<int>(0, ncols - 1)(g);
    for (int again = u(g) < 0.2 ? 2 : 1; again > 0; --again) {  // some entries edited twice, the last one holds
      double x = u(g) < 0.4 ? 0.0 : v(g);
      a[i][j] = x;
      lag.edits.push_back(qlvo::EntryEdit{i, j, x});
    }
  }
  if (nnew > 0) {
    lag.newRows = nrows;
    for (int k = 0; k < nnew; ++k) {
      std::vector<double> r(ncols, 0.0);
      for (auto& x : r)
        if (u(g) < density) x = v(g) == 0 ? 2 : v(g);
      a.push_back(r);
    }
  }
  qlvo::RowStore rows = rowsOf(a);
  qlvo::mergeLag(m, rows, lag);
  CHECK(same(m, a, ncols));
  CHECK(lag.empty());
}

void testRandom() {
  std::mt19937 g(7);
  for (int t = 0; t < 300; ++t) {
    int nrows = std::uniform_int_distribution<int>(0, 12)(g), ncols = std::uniform_int_distribution<int>(1, 40)(g);
    double density = t % 3 == 0 ? 0.5 : 0.05;
    round(g, nrows, ncols, density, std::uniform_int_distribution<int>(0, 30)(g),
          std::uniform_int_distribution<int>(0, 3)(g));
  }
  // many columns and few additions: the untouched columns move in blocks
  for (int t = 0; t < 20; ++t) round(g, 30, 5000, 0.01, 5, t % 2);
}

// By hand: a 2 x 3 matrix [[1 0 2] [0 3 0]]; entry (1, 0) added, (0, 2) removed, (1, 1) set to 4
// and a row [0 5 6] appended: [[1 0 0] [7 4 0] [0 5 6]].
void testByHand() {
  qlvo::ColMatrix m;
  m.start = {0, 1, 2, 3};
  m.idx = {0, 1, 0};
  m.val = {1, 3, 2};
  qlvo::RowStore rows = {{{0, 1}}, {{0, 7}, {1, 4}}, {{1, 5}, {2, 6}}};
  qlvo::ColLag lag;
  lag.newRows = 2;
  lag.edits = {{1, 0, 7}, {0, 2, 0}, {1, 1, 9}, {1, 1, 4}, {2, 1, 8}};  // the last one is in a new row: taken whole
  qlvo::mergeLag(m, rows, lag);
  CHECK((m.start == std::vector<int>{0, 2, 4, 5}));
  CHECK((std::vector<int>(m.idx.begin(), m.idx.end()) == std::vector<int>{0, 1, 1, 2, 2}));
  CHECK((std::vector<double>(m.val.begin(), m.val.end()) == std::vector<double>{1, 7, 4, 5, 6}));
}

// The plain transposition: each row's entries dealt to their columns in row order.
qlvo::ColMatrix plainColumns(const qlvo::RowStore& rows, int ncols) {
  std::vector<std::vector<std::pair<int, double>>> cols(ncols);
  for (size_t i = 0; i < rows.size(); ++i)
    for (auto& c : rows[i]) cols[c.idx].emplace_back(static_cast<int>(i), c.val);
  qlvo::ColMatrix m;
  m.start.push_back(0);
  for (auto& c : cols) {
    for (auto& [i, v] : c) {
      m.idx.push_back(i);
      m.val.push_back(v);
    }
    m.start.push_back(static_cast<int>(m.idx.size()));
  }
  return m;
}

qlvo::Transposed transpose(const qlvo::RowStore& rows, int ncols, qlvo::ColMatrix& m,
                           const std::function<bool()>& stop = nullptr) {
  std::vector<const qlvo::Coef*> b;
  std::vector<int> len;
  size_t nnz = 0;
  for (auto& r : rows) {
    b.push_back(r.data());
    len.push_back(static_cast<int>(r.size()));
    nnz += r.size();
  }
  return qlvo::transposeRows(b.data(), len.data(), static_cast<int>(rows.size()), ncols, nnz, nnz / 8, m, stop);
}

// A stop asked for at its first question ends the transposition there; one never asked for lets it
// end, with the columns of the plain transposition when want is given.
void checkStops(const qlvo::RowStore& rows, int ncols, qlvo::ColMatrix& m, const qlvo::ColMatrix* want = nullptr) {
  int asked = 0;
  CHECK(transpose(rows, ncols, m, [&] { return ++asked > 0; }) == qlvo::Transposed::kStopped);
  CHECK(asked == 1);
  asked = 0;
  CHECK(transpose(rows, ncols, m, [&] { return ++asked < 0; }) == qlvo::Transposed::kDone);
  CHECK(asked >= 1);
  if (want) CHECK(m.start == want->start && m.idx == want->idx && m.val == want->val);
}

// Rows over ncols columns, each holding a column with probability density, some spread over all the
// columns and some over a band (sums over either axis of an array of variables).
qlvo::RowStore randomRows(std::mt19937& g, int nrows, int ncols, double density) {
  std::uniform_real_distribution<double> u(0, 1);
  qlvo::RowStore rows(nrows);
  for (int i = 0; i < nrows; ++i) {
    int b = 0, e = ncols;
    if (i % 2) {
      b = std::uniform_int_distribution<int>(0, ncols - 1)(g);
      e = std::min(ncols, b + 2000);
    }
    for (int j = b; j < e; ++j)
      if (u(g) < density) rows[i].push_back(qlvo::Coef{j, 1 + std::floor(u(g) * 9)});
  }
  return rows;
}

void testTranspose() {
  std::mt19937 g(11);
  struct Size {
    int nrows, ncols;
    double density;
  };
  // small; many columns in one range; several ranges; threads (a million entries and more); one row
  for (Size s : {Size{5, 7, 0.5}, Size{40, 30000, 0.01}, Size{300, 200000, 0.02}, Size{64, 300000, 0.12},
                 Size{1, 7, 0.5}, Size{1, 200000, 0.3}}) {
    qlvo::RowStore rows = randomRows(g, s.nrows, s.ncols, s.density);
    qlvo::ColMatrix m;
    CHECK(transpose(rows, s.ncols, m) == qlvo::Transposed::kDone);
    qlvo::ColMatrix want = plainColumns(rows, s.ncols);
    CHECK(m.start == want.start && m.idx == want.idx && m.val == want.val);
    CHECK(m.idx.capacity() >= m.idx.size() + m.idx.size() / 8);
    // a row out of order, with a repeat or a zero is refused, wherever it is
    for (int kind = 0; kind < 3; ++kind) {
      qlvo::RowStore bad = rows;
      auto& r = bad[std::uniform_int_distribution<int>(0, s.nrows - 1)(g)];
      if (r.size() < 2) r = {qlvo::Coef{0, 1}, qlvo::Coef{s.ncols - 1, 2}};
      size_t k = std::uniform_int_distribution<size_t>(0, r.size() - 2)(g);
      if (kind == 0) std::swap(r[k], r[r.size() - 1 - k == k ? k + 1 : r.size() - 1 - k]);
      if (kind == 1) r[k + 1].idx = r[k].idx;
      if (kind == 2) r[k].val = 0;
      qlvo::ColMatrix n;
      CHECK(transpose(bad, s.ncols, n) == qlvo::Transposed::kNotCanonical);
    }
  }
  // a row whose columns are reversed: every range meets it out of order
  qlvo::RowStore rows = randomRows(g, 200, 200000, 0.06);  // over a million entries: threads
  std::reverse(rows[3].begin(), rows[3].end());
  qlvo::ColMatrix m;
  CHECK(transpose(rows, 200000, m) == qlvo::Transposed::kNotCanonical);
  // a row of two entries out of order, in ranges that different threads take: neither meets them
  std::reverse(rows[3].begin(), rows[3].end());
  rows[5] = {qlvo::Coef{40000, 1}, qlvo::Coef{10, 1}};
  CHECK(transpose(rows, 200000, m) == qlvo::Transposed::kNotCanonical);
  // a stop asked for ends it
  rows = randomRows(g, 64, 300000, 0.12);
  checkStops(rows, 300000, m);  // 4.6 million entries met in the two passes
}

// Rows of a few columns each, many of them (the rows of a grid's differences), with some long ones
// among them: the threads share the rows, not ranges of columns. A row's columns are distinct and
// ascending, from a window of the columns around a point that moves with the row.
qlvo::RowStore narrowRows(std::mt19937& g, int nrows, int ncols) {
  std::uniform_int_distribution<int> len(1, 7), gap(1, 3), val(-4, 5);
  qlvo::RowStore rows(nrows);
  for (int i = 0; i < nrows; ++i) {
    int at = static_cast<int>(static_cast<int64_t>(i) * ncols / nrows), n = i % 5000 == 7 ? 20000 : len(g);
    for (int k = 0, j = std::max(0, at - 8); k < n && j < ncols; ++k, j += gap(g)) {
      int v = val(g);
      rows[i].push_back(qlvo::Coef{j, v == 0 ? 0.5 : v});
    }
  }
  return rows;
}

void testTransposeByRows() {
  std::mt19937 g(5);
  for (int ncols : {30000, 400000}) {  // one range of columns; many ranges but more rows than entries per range
    qlvo::RowStore rows = narrowRows(g, 300000, ncols);
    size_t nnz = 0;
    for (auto& r : rows) nnz += r.size();
    CHECK(nnz > (size_t{1} << 20));  // enough for threads
    qlvo::ColMatrix m;
    CHECK(transpose(rows, ncols, m) == qlvo::Transposed::kDone);
    qlvo::ColMatrix want = plainColumns(rows, ncols);
    CHECK(m.start == want.start && m.idx == want.idx && m.val == want.val);
    CHECK(m.idx.capacity() >= m.idx.size() + m.idx.size() / 8);
    // a row out of order, with a repeat, a zero or a column out of range is refused, wherever it is,
    // the first and last rows too (the ends of the threads' shares)
    for (int kind = 0; kind < 5; ++kind)
      for (int at : {0, std::uniform_int_distribution<int>(1, 299998)(g), 299999}) {
        qlvo::RowStore bad = rows;
        auto& r = bad[at];
        r = {qlvo::Coef{1, 1}, qlvo::Coef{2, 2}, qlvo::Coef{5, 3}};
        if (kind == 0) std::swap(r[0], r[2]);
        if (kind == 1) r[2].idx = 2;
        if (kind == 2) r[1].val = 0;
        if (kind == 3) r[2].idx = ncols;
        if (kind == 4) r[0].idx = -1;
        qlvo::ColMatrix n;
        CHECK(transpose(bad, ncols, n) == qlvo::Transposed::kNotCanonical);
      }
    // a stop asked for ends it; one never asked for lets it end
    checkStops(rows, ncols, m, &want);
  }
}

// The sums of an n x m array of variables over either axis (column i * m + j): n rows over a band of
// m columns each, m rows over every m-th column; values random, a few entries left out. With a
// million columns and more, the columns go in many ranges, shared by the threads in blocks; rows
// with an entry on each side of every range's first column are added. Against the plain
// transposition, with rows below column 0, out of order across blocks, a zero or past the last column
// refused, and a stop obeyed.
void testTransposeSums() {
  std::mt19937 g(3);
  std::uniform_int_distribution<int> val(-9, 9);
  auto coef = [&] {
    int v = val(g);
    return v == 0 ? 0.25 : v;
  };
  for (auto [n, m] : {std::pair{1030, 1030}, std::pair{700, 1600}, std::pair{1600, 700}}) {
    const int ncols = n * m;
    qlvo::RowStore rows(n + m);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j)
        if (g() % 17) rows[i].push_back(qlvo::Coef{i * m + j, coef()});
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i)
        if (g() % 17) rows[n + j].push_back(qlvo::Coef{i * m + j, coef()});
    for (int shift : {-1, 0}) {  // the last column of each range and the first of the next
      qlvo::Row r;
      for (int c = 1 << 15; c + shift < ncols; c += 1 << 15) r.push_back(qlvo::Coef{c + shift, coef()});
      rows.push_back(r);
    }
    size_t nnz = 0;
    for (auto& r : rows) nnz += r.size();
    CHECK(nnz > (size_t{1} << 20));  // enough for threads
    qlvo::ColMatrix c;
    CHECK(transpose(rows, ncols, c) == qlvo::Transposed::kDone);
    qlvo::ColMatrix want = plainColumns(rows, ncols);
    CHECK(c.start == want.start && c.idx == want.idx && c.val == want.val);
    CHECK(c.idx.capacity() >= c.idx.size() + c.idx.size() / 8);
    const int last = static_cast<int>(rows.size()) - 1;
    for (int kind = 0; kind < 4; ++kind)
      for (int at : {0, n, last}) {
        qlvo::RowStore bad = rows;
        auto& r = bad[at];
        if (kind == 0) r.front().idx = -7;                           // below column 0
        if (kind == 1) r.push_back(qlvo::Coef{r.front().idx, 1});  // back to a column of another block
        if (kind == 2) r.back().val = 0;
        if (kind == 3) r.back().idx = ncols;
        qlvo::ColMatrix d;
        CHECK(transpose(bad, ncols, d) == qlvo::Transposed::kNotCanonical);
      }
    checkStops(rows, ncols, c, &want);
  }
}

}  // namespace

int main() {
  testByHand();
  testRandom();
  testTranspose();
  testTransposeByRows();
  testTransposeSums();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
