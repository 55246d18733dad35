// The matrix in its two forms: the rows (rowStore) and the column form (cols). Columns that come
// column-wise (loads, addcols) are kept in the column form alone, which the solve hands to HiGHS as
// it is; the rows are built from it only when something reads them (also after a solve gave them
// up, rows_dropped.cpp).
#include "internal.h"
#include "array_scan.h"

#include <climits>

namespace qlvo {

namespace {

// The rows of the column form, into rows (nrows entries, each empty on entry): slices of one block
// of the store, row by row in the order of the rows.
void buildRows(const ColMatrix& m, RowStore& rows) {
  const int ncols = static_cast<int>(m.start.size()) - 1;
  if (m.idx.empty()) return;
  // at[i + 1]: where row i begins in the block, and while it is filled where its next entry goes
  std::vector<size_t> at(rows.size() + 1, 0);
  for (int i : m.idx) ++at[static_cast<size_t>(i) + 1];
  for (size_t i = 0; i < rows.size(); ++i) at[i + 1] += at[i];
  Coef* b = rows.block(m.idx.size());
  const int* idx = m.idx.data();
  const double* val = m.val.data();
  for (int j = 0; j < ncols; ++j)
    for (int k = m.start[j], e = m.start[j + 1]; k < e; ++k) b[at[idx[k]]++] = Coef{j, val[k]};
  // at[i] now ends row i
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t r0 = i ? at[i - 1] : 0;
    if (at[i] > r0) rows[i].share(b + r0, at[i] - r0);
  }
}

// Column entries b..e of rowind/rowcoef appended to m: sorted by row, repeats summed, zeros dropped.
void appendOne(ColMatrix& m, const int* rowind, const double* rowcoef, int64_t b, int64_t e,
               std::vector<std::pair<int, double>>& tmp) {
  bool plain = true;
  for (int64_t k = b; k < e && plain; ++k) plain = rowcoef[k] != 0.0 && (k == b || rowind[k - 1] < rowind[k]);
  if (plain) {
    m.idx.insert(m.idx.end(), rowind + b, rowind + e);
    m.val.insert(m.val.end(), rowcoef + b, rowcoef + e);
  } else {
    tmp.clear();
    for (int64_t k = b; k < e; ++k) tmp.emplace_back(rowind[k], rowcoef[k]);
    std::stable_sort(tmp.begin(), tmp.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (size_t k = 0; k < tmp.size();) {
      int i = tmp[k].first;
      double v = 0;
      for (; k < tmp.size() && tmp[k].first == i; ++k) v += tmp[k].second;
      if (v != 0.0) {
        m.idx.push_back(i);
        m.val.push_back(v);
      }
    }
  }
  m.start.push_back(static_cast<int>(m.idx.size()));
}

}  // namespace

const RowStore& rowsOf(const QLVOprob_s* p) {
  if (p->rowsPending.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lk(p->rowsMtx);
    if (p->rowsPending.load(std::memory_order_relaxed)) {
      rowSlots(p);
      buildRows(*p->cols, p->rowStore);
      int given = 1;
      p->rowsDropped.compare_exchange_strong(given, 2);
      p->rowsPending.store(false, std::memory_order_release);
    }
  }
  return p->rowStore;
}

RowStore& rowsForEdit(QLVOprob_s* p) {
  rowsOf(p);
  p->cols.reset();
  p->colLag = ColLag{};
  return p->rowStore;
}

ColMatrix* colsForEdit(QLVOprob_s* p) {
  if (!p->cols) return nullptr;
  if (p->cols.use_count() > 1) p->cols = std::make_shared<ColMatrix>(*p->cols);
  return const_cast<ColMatrix*>(p->cols.get());
}

void resetMatrix(QLVOprob_s* p) {
  p->rowStore.clear();
  auto m = std::make_shared<ColMatrix>();
  m->start.assign(1, 0);
  p->cols = std::move(m);
  p->colLag = ColLag{};
  p->rowsPending.store(true);
  p->rowsDropped.store(0);
}

bool appendColumns(ColMatrix& m, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                   const double* rowcoef) {
  if (ncoefs > INT_MAX - static_cast<int64_t>(m.idx.size())) return false;
  const size_t c0 = m.start.size(), n0 = m.idx.size();
  auto end = [&](int j) { return ncoefs == 0 ? 0 : j + 1 < ncols ? start[j + 1] : ncoefs; };
  // Most input is already in the form kept (rows ascending within each column, no zeros): then
  // the entries are copied as one block. Zeros are looked for in one pass over the entries, then
  // the order within each column.
  auto zeros = [&](int64_t b, int64_t e) { return anyZero(rowcoef + b, e - b); };
  auto unordered = [&](int64_t j) {
    bool odd = false;
    for (int64_t k = start[j] + 1, e = end(static_cast<int>(j)); k < e; ++k) odd |= rowind[k - 1] >= rowind[k];
    return odd;
  };
  const bool plain = ncoefs == 0 || (!anyPiece(ncoefs, zeros) && !anyOf(ncols, unordered));
  try {
    if (ncoefs == 0) {
      m.start.resize(c0 + ncols, static_cast<int>(n0));
      return true;
    }
    if (plain) {
      int64_t b = ncoefs > 0 ? start[0] : 0, e = end(ncols - 1);
      m.start.resize(c0 + ncols);
      int* st = m.start.data() + c0;
      const int shift = static_cast<int>(static_cast<int64_t>(n0) - b);
      forPieces(ncols - 1, [&](int64_t j0, int64_t j1) {
        for (int64_t j = j0; j < j1; ++j) st[j] = static_cast<int>(start[j + 1] + shift);
      });
      st[ncols - 1] = static_cast<int>(e + shift);
      m.idx.insert(m.idx.end(), rowind + b, rowind + e);
      m.val.insert(m.val.end(), rowcoef + b, rowcoef + e);
      return true;
    }
    m.start.reserve(c0 + ncols);
    m.idx.reserve(n0 + ncoefs);
    m.val.reserve(n0 + ncoefs);
    std::vector<std::pair<int, double>> tmp;
    for (int j = 0; j < ncols; ++j) appendOne(m, rowind, rowcoef, ncoefs > 0 ? start[j] : 0, end(j), tmp);
  } catch (...) {
    m.start.resize(c0);
    m.idx.resize(n0);
    m.val.resize(n0);
    throw;
  }
  return true;
}

int64_t countElems(const QLVOprob_s* p) {
  if (p->rowsPending.load()) return static_cast<int64_t>(p->cols->idx.size());
  int64_t n = 0;
  for (auto& r : p->rowStore) n += static_cast<int64_t>(r.size());
  return n;
}

std::vector<double> rowActivities(const QLVOprob_s* p, const double* x) {
  std::vector<double> act(p->nrows(), 0.0);
  if (p->rowsPending.load(std::memory_order_acquire)) {
    const ColMatrix& m = *p->cols;
    const int ncols = static_cast<int>(m.start.size()) - 1;
    for (int j = 0; j < ncols; ++j) {
      double xj = x[j];
      if (xj == 0.0) continue;  // most columns of a vertex sit at a bound of 0: they add nothing
      for (int k = m.start[j], e = m.start[j + 1]; k < e; ++k) act[m.idx[k]] += m.val[k] * xj;
    }
    return act;
  }
  const RowStore& rows = p->rowStore;
  for (size_t i = 0; i < rows.size(); ++i) {
    double a = 0;
    for (auto& c : rows[i]) a += c.val * x[c.idx];
    act[i] = a;
  }
  return act;
}

void colsDelRows(ColMatrix& m, const std::vector<int>& rowmap) {
  const int ncols = static_cast<int>(m.start.size()) - 1;
  int w = 0;
  for (int j = 0; j < ncols; ++j) {
    int b = m.start[j], e = m.start[j + 1];
    m.start[j] = w;
    for (int k = b; k < e; ++k)
      if (rowmap[m.idx[k]] >= 0) {
        m.idx[w] = rowmap[m.idx[k]];
        m.val[w++] = m.val[k];
      }
  }
  m.start[ncols] = w;
  m.idx.resize(w);
  m.val.resize(w);
}

void colsKeep(ColMatrix& m, int ncols) {
  m.start.resize(static_cast<size_t>(ncols) + 1);
  m.idx.resize(m.start.back());
  m.val.resize(m.start.back());
}

void colsDelCols(ColMatrix& m, const std::vector<char>& del) {
  const int ncols = static_cast<int>(m.start.size()) - 1;
  int w = 0, c = 0;
  for (int j = 0; j < ncols; ++j) {
    int b = m.start[j], e = m.start[j + 1];
    if (del[j]) continue;
    m.start[c++] = w;
    for (int k = b; k < e; ++k) {
      m.idx[w] = m.idx[k];
      m.val[w++] = m.val[k];
    }
  }
  m.start[c] = w;
  m.start.resize(c + 1);
  m.idx.resize(w);
  m.val.resize(w);
}

bool setEntriesInPlace(QLVOprob_s* p, int64_t n, const int* rowind, const int* colind, const double* coef) {
  const ColMatrix* c = colsNow(p);  // with notes pending, an entry set here could be set again by one
  if (!c) return false;
  auto at = [](const int* b, const int* e, int i) {
    const int* it = std::lower_bound(b, e, i);
    return it != e && *it == i ? it : nullptr;
  };
  for (int64_t k = 0; k < n; ++k) {
    const int* b = c->idx.data() + c->start[colind[k]];
    if (coef[k] == 0.0 || !at(b, c->idx.data() + c->start[colind[k] + 1], rowind[k])) return false;
  }
  ColMatrix* m = colsForEdit(p);
  bool rows = !p->rowsPending.load();
  for (int64_t k = 0; k < n; ++k) {
    const int* b = m->idx.data() + m->start[colind[k]];
    m->val[at(b, m->idx.data() + m->start[colind[k] + 1], rowind[k]) - m->idx.data()] = coef[k];
    if (rows) {
      auto& r = p->rowStore[rowind[k]];
      std::lower_bound(r.begin(), r.end(), colind[k], [](const Coef& e, int j) { return e.idx < j; })->val = coef[k];
    }
  }
  return true;
}

bool columnsToForm(QLVOprob_s* p, int c0, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                   const double* rowcoef) {
  ColMatrix* m = colsForEdit(p);
  m->start.resize(static_cast<size_t>(c0) + 1);
  if (appendColumns(*m, ncols, start, ncoefs, rowind, rowcoef)) return true;
  m->start.resize(static_cast<size_t>(c0 + ncols) + 1, m->start.back());
  return false;
}

}  // namespace qlvo
