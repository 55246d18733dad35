// The column form kept beside the rows. A model built row-wise gets it at its first hand-off to
// HiGHS (highs_model.cpp) and keeps it: new values of entries it holds are set in it at once and
// deletions made in it, while rows added and entries added or removed are noted (ColLag) and merged
// at the next hand-off in one pass over the columns, instead of a fresh transposition of the rows.
#include "internal.h"

#include <climits>

namespace qlvo {

namespace {

// Notes of single entries beyond this many, and beyond a quarter of the entries held, drop the
// column form: the next hand-off builds it afresh for less than the notes cost.
constexpr size_t kEditsKept = size_t{1} << 16;

bool bothForms(const QLVOprob_s* p) { return p->cols && !p->rowsPending.load(); }

// The rows hold the matrix alone from now on.
void dropCols(QLVOprob_s* p) {
  p->cols.reset();
  p->colLag = ColLag{};
}

// The entries of the column form set to 0 (sorted by column and row, each held) taken out: the
// columns from the first one holding such an entry move down, the rest in one block.
void removeEntries(ColMatrix& m, const std::vector<EntryEdit>& dels) {
  if (dels.empty()) return;
  const int ncols = static_cast<int>(m.start.size()) - 1;
  int* st = m.start.data();
  int* idx = m.idx.data();
  double* val = m.val.data();
  size_t d = 0;
  int w = st[dels[0].col], j = dels[0].col;
  for (; j < ncols && d < dels.size(); ++j) {
    int b = st[j], e = st[j + 1];
    st[j] = w;
    for (int k = b; k < e; ++k) {
      if (d < dels.size() && dels[d].col == j && dels[d].row == idx[k]) {
        ++d;
        continue;
      }
      idx[w] = idx[k];
      val[w++] = val[k];
    }
  }
  // the columns after the last removal keep their entries: one shift down
  const int from = st[j], shift = from - w;
  const int end = static_cast<int>(m.idx.size());
  std::copy(idx + from, idx + end, idx + w);
  std::copy(val + from, val + end, val + w);
  for (; j <= ncols; ++j) st[j] -= shift;
  m.idx.resize(end - shift);
  m.val.resize(end - shift);
}

// Additions (rows and values by column: column j's are arow/aval[ac[j] .. ac[j + 1]), each
// column's sorted by row) merged into the columns from the back: every entry moves up at most
// once, columns without additions in runs of one block each.
void addEntries(ColMatrix& m, const std::vector<int>& ac, const std::vector<int>& arow, const std::vector<double>& aval) {
  const int ncols = static_cast<int>(m.start.size()) - 1;
  const size_t n1 = m.idx.size() + arow.size();
  if (m.idx.capacity() < n1) {  // room for more of the same to come (untouched until then)
    m.idx.reserve(n1 + n1 / 8);
    m.val.reserve(n1 + n1 / 8);
  }
  m.idx.resize(n1);
  m.val.resize(n1);
  int* st = m.start.data();
  int* idx = m.idx.data();
  double* val = m.val.data();
  const int* ar = arow.data();
  const double* av = aval.data();
  int j0 = 0;  // the columns before the first one with an addition stay where they are
  while (ac[j0 + 1] == 0) ++j0;
  for (int j = ncols - 1; j >= j0;) {
    const int a0 = ac[j];
    if (ac[j + 1] == a0) {  // columns j1 .. j without additions: one block, moved up by a0
      int j1 = j;
      while (j1 > j0 && ac[j1 - 1] == a0) --j1;  // ac[j1] == a0 too: column j1 - 1 adds nothing
      int b = st[j1], e = st[j + 1];
      std::copy_backward(idx + b, idx + e, idx + e + a0);
      std::copy_backward(val + b, val + e, val + e + a0);
      for (int c = j1 + 1; c <= j + 1; ++c) st[c] += a0;
      j = j1 - 1;
      continue;
    }
    int b = st[j], e = st[j + 1], a = ac[j + 1];
    int w = e + a, k = e;
    st[j + 1] = w;
    while (a > a0) {
      if (k > b && idx[k - 1] > ar[a - 1]) {
        --k;
        --w;
        idx[w] = idx[k];
        val[w] = val[k];
      } else {
        --a;
        --w;
        idx[w] = ar[a];
        val[w] = av[a];
      }
    }
    if (a0 > 0) {  // w == k + a0: the rest of the column moves up by a0
      std::copy_backward(idx + b, idx + k, idx + w);
      std::copy_backward(val + b, val + k, val + w);
    }
    --j;
  }
}

}  // namespace

void mergeLag(ColMatrix& m, const RowStore& rows, ColLag& lag) {
  const int ncols = static_cast<int>(m.start.size()) - 1;
  const int nrows = static_cast<int>(rows.size());
  const int r0 = lag.newRows < 0 ? nrows : std::min(lag.newRows, nrows);
  std::vector<EntryEdit>& ed = lag.edits;
  // The last edit of each entry, by column and row.
  std::stable_sort(ed.begin(), ed.end(),
                   [](const EntryEdit& a, const EntryEdit& b) { return a.col != b.col ? a.col < b.col : a.row < b.row; });
  size_t w = 0;
  for (size_t k = 0; k < ed.size(); ++k)
    if (k + 1 == ed.size() || ed[k + 1].col != ed[k].col || ed[k + 1].row != ed[k].row) ed[w++] = ed[k];
  ed.resize(w);
  // Entries held get their new values in place; held ones set to 0 are removed, others added.
  std::vector<EntryEdit> dels;
  size_t na = 0;
  for (const EntryEdit& e : ed) {
    if (e.row >= r0) continue;  // a new row: taken whole below
    const int* b = m.idx.data() + m.start[e.col];
    const int* end = m.idx.data() + m.start[e.col + 1];
    const int* it = std::lower_bound(b, end, e.row);
    bool held = it != end && *it == e.row;
    if (held && e.val != 0.0)
      m.val[it - m.idx.data()] = e.val;
    else if (held)
      dels.push_back(e);
    else if (e.val != 0.0)
      ed[na++] = e;
  }
  ed.resize(na);
  removeEntries(m, dels);
  // The additions by column: the edits' (rows below r0, sorted), then the new rows' in row order.
  std::vector<int> ac(static_cast<size_t>(ncols) + 1, 0);
  int64_t total = static_cast<int64_t>(ed.size());
  for (auto& e : ed) ++ac[e.col + 1];
  for (int i = r0; i < nrows; ++i) {
    total += static_cast<int64_t>(rows[i].size());
    for (auto& c : rows[i]) ++ac[c.idx + 1];
  }
  if (total > INT_MAX - static_cast<int64_t>(m.idx.size()))
    raise(kQlvoErrNotSupported, "too many matrix coefficients for HiGHS");
  if (total > 0) {
    for (int j = 0; j < ncols; ++j) ac[j + 1] += ac[j];
    std::vector<int> arow(static_cast<size_t>(total));
    std::vector<double> aval(static_cast<size_t>(total));
    // ac[j] walks through column j while it is filled, ending at the start of column j + 1
    auto put = [&](int i, int j, double v) {
      int q = ac[j]++;
      arow[q] = i;
      aval[q] = v;
    };
    for (auto& e : ed) put(e.row, e.col, e.val);
    for (int i = r0; i < nrows; ++i)
      for (auto& c : rows[i]) put(i, c.idx, c.val);
    for (int j = ncols; j > 0; --j) ac[j] = ac[j - 1];
    ac[0] = 0;
    addEntries(m, ac, arow, aval);
  }
  lag = ColLag{};
}

RowStore& rowsForNewRows(QLVOprob_s* p, int r0) {
  rowsOf(p);
  if (p->cols && p->cols->idx.empty() && p->colLag.empty())  // nothing to keep: rows are built, then transposed
    dropCols(p);
  if (p->cols && p->colLag.newRows < 0) p->colLag.newRows = r0;
  return p->rowStore;
}

RowStore& rowsForEntries(QLVOprob_s* p) {
  rowsOf(p);
  return p->rowStore;
}

bool rowLags(const QLVOprob_s* p, int row) {
  return bothForms(p) && p->colLag.newRows >= 0 && row >= p->colLag.newRows;
}

void noteEntry(QLVOprob_s* p, int row, int col, double v) {
  if (!bothForms(p) || rowLags(p, row)) return;
  std::vector<EntryEdit>& e = p->colLag.edits;
  if (e.size() >= kEditsKept && e.size() > p->cols->idx.size() / 4) return dropCols(p);
  try {
    e.push_back(EntryEdit{row, col, v});
  } catch (...) {
    dropCols(p);
  }
}

void colsCatchUp(QLVOprob_s* p) {
  if (!bothForms(p) || p->colLag.empty()) return;
  // New rows holding more entries than the column form: transposing all the rows afresh costs less
  // than the merge (one pass over all entries instead of two over the new ones, and no buffer).
  size_t added = 0;
  for (size_t i = std::max(p->colLag.newRows, 0); i < p->rowStore.size() && p->colLag.newRows >= 0; ++i)
    added += p->rowStore[i].size();
  if (added > p->cols->idx.size()) return dropCols(p);
  try {
    mergeLag(*colsForEdit(p), p->rowStore, p->colLag);
  } catch (...) {  // a half-merged column form goes
    dropCols(p);
  }
}

const ColMatrix* colsNow(const QLVOprob_s* p) { return p->colLag.empty() ? p->cols.get() : nullptr; }

void colsTakeNewColumns(QLVOprob_s* p, int c0, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                        const double* rowcoef) {
  if (!bothForms(p)) return;
  try {
    if (!columnsToForm(p, c0, ncols, start, ncoefs, rowind, rowcoef)) return dropCols(p);
    if (p->colLag.newRows < 0) return;
    // the entries in the rows the column form lags in arrive with those rows
    ColMatrix& m = *colsForEdit(p);
    const int r0 = p->colLag.newRows;
    int w = m.start[c0];
    for (int j = c0; j < c0 + ncols; ++j) {
      int b = m.start[j], e = m.start[j + 1];
      m.start[j] = w;
      for (int k = b; k < e; ++k)
        if (m.idx[k] < r0) {
          m.idx[w] = m.idx[k];
          m.val[w++] = m.val[k];
        }
    }
    m.start[c0 + ncols] = w;
    m.idx.resize(w);
    m.val.resize(w);
  } catch (...) {
    dropCols(p);
  }
}

}  // namespace qlvo
