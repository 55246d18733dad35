// The model store: rows, columns, sets, bounds, types and coefficients added, changed and deleted.
#include "internal.h"
#include "array_scan.h"

#include <algorithm>
#include <type_traits>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>

namespace qlvo {

double normBound(double v) {
  if (std::isnan(v)) raise(kQlvoErrInvalidArgument, "bound is NaN");
  return clampInf(v);
}

bool validRowType(char t) { return t == 'L' || t == 'G' || t == 'E' || t == 'R' || t == 'N'; }
bool validColType(char t) { return (t == 'C') | (t == 'B') | (t == 'I') | (t == 'S') | (t == 'R') | (t == 'P'); }

// End of entry k of a start array whose closing entry may be absent (it is then the total).
static int64_t startEnd(const int64_t* start, int n, int k, int64_t total) { return k + 1 < n ? start[k + 1] : total; }

// Offsets from 0 on, never decreasing, none past the total (the end of the last entry).
static void checkStarts(const int64_t* start, int n, int64_t total, const char* what) {
  if (total == 0 || n <= 0) return;
  needPtr(start, what);
  if (start[0] < 0 || start[n - 1] > total ||
      anyPiece(n - 1, [&](int64_t b, int64_t e) { return anyNegativeOrDescent(start + b, e - b + 1); }))
    raise(kQlvoErrInvalidArgument, "%s is not a non-decreasing offset array within 0..%lld", what, (long long)total);
}

// ---- helpers ----------------------------------------------------------------------------------

// Entries of one add of rows from which its rows share one block of the store (fewer rows keep a
// buffer each: a block stays until most of the store's blocks are unused, see RowStore::settle).
constexpr int64_t kSharedBlockFrom = 1024;

// The entries of parallel index and value arrays read as Coef: a row is built from them in one
// pass at its final size (a vector's assign from these).
struct CoefReader {
  using iterator_category = std::forward_iterator_tag;
  using value_type = Coef;
  using difference_type = std::ptrdiff_t;
  using pointer = const Coef*;
  using reference = Coef;
  const int* idx;
  const double* val;
  Coef operator*() const { return Coef{*idx, *val}; }
  CoefReader& operator++() {
    ++idx, ++val;
    return *this;
  }
  CoefReader operator++(int) {
    CoefReader t = *this;
    ++*this;
    return t;
  }
  bool operator==(const CoefReader& o) const { return idx == o.idx; }
  bool operator!=(const CoefReader& o) const { return idx != o.idx; }
};

void setRowCoefs(QLVOprob_s* p, int row, std::vector<Coef> c) {
  // Most rows come sorted, without repeats or zeros: they are kept as given.
  bool plain = true;
  for (size_t k = 0; k < c.size() && plain; ++k) plain = c[k].val != 0.0 && (k == 0 || c[k - 1].idx < c[k].idx);
  // a row the column form lags in whole (a new one) leaves it as it is
  RowStore& rows = rowLags(p, row) ? p->rowStore : rowsForEdit(p);
  if (plain) {
    rows[row].assign(c.begin(), c.end());
    return;
  }
  std::sort(c.begin(), c.end(), [](const Coef& a, const Coef& b) { return a.idx < b.idx; });
  std::vector<Coef> out;
  out.reserve(c.size());
  for (auto& e : c) {
    if (!out.empty() && out.back().idx == e.idx)
      out.back().val += e.val;
    else
      out.push_back(e);
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const Coef& e) { return e.val == 0.0; }), out.end());
  rows[row].assign(out.begin(), out.end());
}

// Applies f to each store holding one entry per column (names apart).
template <class F>
static void forColumnStores(QLVOprob_s* p, F f) {
  f(p->obj);
  f(p->lb);
  f(p->ub);
  f(p->ctype);
  f(p->secureCol);
  for (auto& o : p->objN) f(o);
}

// Applies f to each store holding one entry per row (names apart).
template <class F>
static void forRowStores(QLVOprob_s* p, F f) {
  f(p->rtype);
  f(p->rhs);
  f(p->rng);
  f(p->rlo);
  f(p->rowStore);
  f(p->indCol);
  f(p->indComp);
  f(p->rflags);
  f(p->rowQ);
  f(p->secureRow);
}

// Room for at least n entries, growing geometrically so that columns added one at a time cost
// amortised constant time.
template <class V>
static void makeRoom(V& v, size_t n) {
  if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
}

// A column form holding no entry, without rows, is given up rather than grown when columns come: the
// first rows would give it up all the same (rowsForNewRows), and a hand-off makes it afresh from the rows.
static bool emptyColumnFormGoes(const QLVOprob_s* p) {
  return p->cols && p->cols->idx.empty() && p->colLag.empty() && p->nrows() == 0;
}

// A store about to receive many columns (a load, a bulk addcols) has its room made first, and the new
// pages that the appends will write are faulted in by several threads at once: the first touch of
// new memory is most of the time a large append takes on one thread. Only the pages written anyway are
// touched (the resident memory is what the appends make it).
static void prepareColumnRoom(QLVOprob_s* p, int n, int64_t ncoefs, bool toForm) {
  constexpr int kFrom = 1 << 17;  // columns (or entries) from which it pays
  if (n < kFrom && ncoefs < kFrom) return;
  const size_t n0 = p->lb.size(), n1 = n0 + n;
  std::vector<std::pair<char*, char*>> ranges;  // [begin, end) to be written
  auto room = [&](auto& v, size_t from, size_t to) { roomToWrite(v, from, to, ranges); };
  forColumnStores(p, [&](auto& v) { room(v, n0, n1); });
  if (ColMatrix* m = emptyColumnFormGoes(p) ? nullptr : colsForEdit(p)) {
    room(m->start, n0 + 1, n1 + 1);
    if (toForm) {
      const size_t e0 = m->idx.size();
      room(m->idx, e0, e0 + static_cast<size_t>(ncoefs));
      room(m->val, e0, e0 + static_cast<size_t>(ncoefs));
    }
  }
  faultInOnThreads(ranges);
}

// A MIP start given in full covers the columns it was given: once columns come, it names them (a partial
// start over the first n0 columns) and the new ones are free in it.
static void startsCoverTheirColumns(QLVOprob_s* p, size_t n0) {
  for (auto& st : p->mipStarts)
    if (st.cols.empty() && st.vals.size() == n0) {
      st.cols.resize(n0);
      std::iota(st.cols.begin(), st.cols.end(), 0);
    }
}

// appendCols without its check of the bounds given. With check, the values given are looked at as they
// are copied: true when some cost is not finite or some bound NaN (the columns are appended all the
// same; the caller takes them back and names the fault).
static bool appendColsAs(QLVOprob_s* p, int n, const double* obj, const double* lb, const double* ub, char ctype,
                         double lbAll, double ubAll, double limitAll, bool check) {
  size_t n0 = p->lb.size(), n1 = n0 + n;
  if (n > 0) startsCoverTheirColumns(p, n0);
  std::atomic<bool> bad{false};
  // Every store gets its room first: the appends below cannot fail, so the columns are added
  // to all of them or to none.
  forColumnStores(p, [&](auto& v) { makeRoom(v, n1); });
  if (emptyColumnFormGoes(p)) rowsForEdit(p);
  ColMatrix* m = colsForEdit(p);
  if (m) makeRoom(m->start, n1 + 1);
  p->names[kQlvoNamesCols].reserve(n1);
  auto bounds = [&](std::vector<double>& v, const double* given, double all) {
    if (given) {
      v.resize(n1);
      double* out = v.data() + n0;
      forPieces(n, [&](int64_t b, int64_t e) {
        if (copyBounds(given + b, out + b, e - b)) bad.store(true, std::memory_order_relaxed);
      });
    } else
      v.resize(n1, clampInf(all));
  };
  if (obj && check) {
    p->obj.resize(n1);
    double* out = p->obj.data() + n0;
    forPieces(n, [&](int64_t b, int64_t e) {
      if (copyCosts(obj + b, out + b, e - b)) bad.store(true, std::memory_order_relaxed);
    });
  } else if (obj) {
    p->obj.insert(p->obj.end(), obj, obj + n);
  } else {
    p->obj.resize(n1, 0.0);
  }
  bounds(p->lb, lb, lbAll);
  bounds(p->ub, ub, ubAll);
  p->ctype.resize(n1, ctype);
  if (!p->limitStore.empty() || limitAll != 0.0) {  // kept empty while every limit is 0
    p->limitStore.resize(n0, 0.0);
    p->limitStore.resize(n1, clampInf(limitAll));
  }
  p->secureCol.resize(n1, 0);
  for (auto& o : p->objN) o.resize(n1, 0.0);
  p->names[kQlvoNamesCols].resize(n1);
  if (m) m->start.resize(n1 + 1, m->start.back());
  return bad.load();
}

void appendCols(QLVOprob_s* p, int n, const double* obj, const double* lb, const double* ub, char ctype, double lbAll,
                double ubAll, double limitAll) {
  if ((lb || ub) && anyOf(n, [&](int64_t k) { return (lb && std::isnan(lb[k])) || (ub && std::isnan(ub[k])); }))
    raise(kQlvoErrInvalidArgument, "bound is NaN");
  appendColsAs(p, n, obj, lb, ub, ctype, lbAll, ubAll, limitAll, false);
}

// Drops the columns from n0 on again after appendCols, before anything else refers to them.
static void truncateCols(QLVOprob_s* p, size_t n0) {
  forColumnStores(p, [&](auto& v) { v.resize(n0); });
  if (p->limitStore.size() > n0) p->limitStore.resize(n0);
  p->names[kQlvoNamesCols].resize(n0);
  if (ColMatrix* m = colsForEdit(p)) colsKeep(*m, static_cast<int>(n0));  // the new columns' entries go too
}

void addRowsImpl(QLVOprob_s* p, int nrows, int64_t ncoefs, const char* rowtype, const double* rhs, const double* rng,
                 const int64_t* start, int64_t nstart, const int* colind, const double* rowcoef) {
  if (nrows < 0 || ncoefs < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (nrows == 0) {
    if (ncoefs != 0) raise(kQlvoErrInvalidArgument, "coefficients given for zero rows");
    return;
  }
  needPtr(rowtype, "rowtype");
  needPtr(rhs, "rhs");
  if (ncoefs > 0 && nstart >= 0 && nstart < nrows) checkSize(nstart, nrows, "start");
  checkStarts(start, nrows, ncoefs, "start");
  if (ncoefs > 0) {
    needPtr(colind, "colind");
    needPtr(rowcoef, "rowcoef");
  }
  for (int i = 0; i < nrows; ++i) {
    if (!validRowType(rowtype[i]))
      raise(kQlvoErrInvalidArgument, "invalid row type '%c' for new row %d", rowtype[i], i);
    if (std::isnan(rhs[i])) raise(kQlvoErrInvalidArgument, "right-hand side of new row %d is NaN", i);
    if (rowtype[i] == 'R') {
      if (!rng) raise(kQlvoErrInvalidArgument, "new row %d has type 'R' but no range array was given", i);
      if (std::isnan(rng[i]) || rng[i] < 0) raise(kQlvoErrInvalidArgument, "range of new row %d must be >= 0", i);
    }
  }
  int nc = p->ncols();
  for (int64_t k = 0; k < ncoefs; ++k) {
    if (colind[k] < 0 || colind[k] >= nc)
      raise(kQlvoErrIndexRange, "column index %d out of range (%d columns)", colind[k], nc);
    if (!std::isfinite(rowcoef[k])) raise(kQlvoErrInvalidArgument, "coefficient %lld is not finite", (long long)k);
  }
  size_t r0 = p->rtype.size(), r1 = r0 + nrows;
  // Rows without coefficients leave the columns as they are; those with coefficients reach the
  // column form kept beside the rows at the next hand-off.
  if (ncoefs == 0) rowSlots(p);
  RowStore& rows = ncoefs > 0 ? rowsForNewRows(p, static_cast<int>(r0)) : p->rowStore;
  // Every row store gets its room first (geometric growth: rows added a few at a time cost
  // amortised constant time); the appends below then move nothing.
  forRowStores(p, [&](auto& v) { makeRoom(v, r1); });
  // The rows' coefficients first, each row built in place: when memory runs out on the way,
  // the rows added so far are dropped again and the problem is as it was (the other stores
  // have their room and cannot fail). The rows of a call that brings many entries share one
  // block of the store (entry k of the call at block[k]) instead of a buffer each.
  Coef* block = ncoefs >= kSharedBlockFrom ? rows.block(static_cast<size_t>(ncoefs)) : nullptr;
  try {
    for (int i = 0; i < nrows; ++i) {
      Row& row = rows.emplace_back();
      int64_t b = ncoefs > 0 ? start[i] : 0, e = ncoefs > 0 ? startEnd(start, nrows, i, ncoefs) : 0;
      if (e == b) continue;
      // A row sorted by column without repeats or zeros (most rows) is stored as given; any
      // other goes through setRowCoefs.
      bool plain = rowcoef[b] != 0.0;
      if (block) {
        Coef* c = block + b;
        c[0] = Coef{colind[b], rowcoef[b]};
        for (int64_t k = b + 1; k < e; ++k) {
          plain &= (rowcoef[k] != 0.0) & (colind[k - 1] < colind[k]);
          c[k - b] = Coef{colind[k], rowcoef[k]};
        }
        if (plain) {
          row.share(c, static_cast<size_t>(e - b));
          continue;
        }
      } else {
        for (int64_t k = b + 1; k < e && plain; ++k) plain = rowcoef[k] != 0.0 && colind[k - 1] < colind[k];
        if (plain) {
          row.assign(CoefReader{colind + b, rowcoef + b}, CoefReader{colind + e, rowcoef + e});
          continue;
        }
      }
      std::vector<Coef> c(static_cast<size_t>(e - b));
      for (int64_t k = b; k < e; ++k) c[k - b] = Coef{colind[k], rowcoef[k]};
      setRowCoefs(p, static_cast<int>(r0 + i), std::move(c));
    }
  } catch (...) {
    rows.resize(r0);
    throw;
  }
  p->rtype.insert(p->rtype.end(), rowtype, rowtype + nrows);
  for (int i = 0; i < nrows; ++i) {
    p->rhs.push_back(clampInf(rhs[i]));
    p->rng.push_back(rowtype[i] == 'R' ? clampInf(rng[i]) : 0.0);
    p->rlo.push_back(rowtype[i] == 'R' ? lowerOf(p->rhs.back(), p->rng.back()) : 0.0);
  }
  p->indCol.resize(r1, -1);
  p->indComp.resize(r1, 0);
  p->rflags.resize(r1, 0);
  p->rowQ.resize(r1);
  p->secureRow.resize(r1, 0);
  p->names[kQlvoNamesRows].resize(r1);
}

void addColsImpl(QLVOprob_s* p, int ncols, int64_t ncoefs, const double* obj, const int64_t* start, int64_t nstart,
                 const int* rowind, const double* rowcoef, const double* lb, const double* ub, bool startsChecked) {
  if (ncols < 0 || ncoefs < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (ncols == 0) {
    if (ncoefs != 0) raise(kQlvoErrInvalidArgument, "coefficients given for zero columns");
    return;
  }
  if (ncoefs > 0 && nstart >= 0 && nstart < ncols) checkSize(nstart, ncols, "start");
  if (!startsChecked) checkStarts(start, ncols, ncoefs, "start");
  if (ncoefs > 0) {
    needPtr(rowind, "rowind");
    needPtr(rowcoef, "rowcoef");
  }
  int nr = p->nrows();
  // Each array checked in one pass by pieces; the first fault is looked for only when there is one.
  bool bad = anyPiece(ncoefs, [&](int64_t b, int64_t e) {
    return anyIndexOutside(rowind + b, e - b, nr) || anyNotFinite(rowcoef + b, e - b);
  });
  for (int64_t k = 0; bad && k < ncoefs; ++k) {
    if (rowind[k] < 0 || rowind[k] >= nr)
      raise(kQlvoErrIndexRange, "row index %d out of range (%d rows)", rowind[k], nr);
    if (!std::isfinite(rowcoef[k])) raise(kQlvoErrInvalidArgument, "coefficient %lld is not finite", (long long)k);
  }
  // The costs and bounds are looked at while they are copied; a fault takes the new columns back.
  int c0 = p->ncols();
  prepareColumnRoom(p, ncols, ncoefs, ncoefs > 0 && p->rowsPending.load());
  if (appendColsAs(p, ncols, obj, lb, ub, 'C', 0.0, kInf, 0.0, true)) {
    truncateCols(p, static_cast<size_t>(c0));
    for (int j = 0; j < ncols; ++j) {
      if (obj && !std::isfinite(obj[j]))
        raise(kQlvoErrInvalidArgument, "objective coefficient of new column %d is not finite", j);
      if ((lb && std::isnan(lb[j])) || (ub && std::isnan(ub[j])))
        raise(kQlvoErrInvalidArgument, "bound of new column %d is NaN", j);
    }
    raise(kQlvoErrInternal, "a cost or bound of the new columns was refused, but none is at fault");
  }
  if (ncoefs > 0 && p->rowsPending.load()) {  // only the column form holds the matrix: the columns go there
    try {
      if (columnsToForm(p, c0, ncols, start, ncoefs, rowind, rowcoef)) return;
    } catch (...) {
      truncateCols(p, c0);
      throw;
    }
  }
  if (ncoefs > 0) {
    // The column form kept beside the rows takes the new columns as they are given.
    bool both = p->cols && !p->rowsPending.load();
    RowStore& rows = both ? p->rowStore : rowsForEdit(p);
    // The new columns come after every column a row holds, so appending them column by column keeps
    // each row sorted; a row given twice in one column meets its own last entry and is summed.
    std::vector<int64_t> count(nr, 0);
    for (int64_t k = 0; k < ncoefs; ++k) ++count[rowind[k]];
    for (int r = 0; r < nr; ++r)
      if (count[r]) rows[r].reserve(rows[r].size() + static_cast<size_t>(count[r]));
    bool zeros = false;
    for (int j = 0; j < ncols; ++j)
      for (int64_t k = start[j], e = startEnd(start, ncols, j, ncoefs); k < e; ++k) {
        Row& row = rows[rowind[k]];
        if (!row.empty() && row.back().idx == c0 + j)
          row.back().val += rowcoef[k];
        else
          row.push_back(Coef{c0 + j, rowcoef[k]});
        zeros |= rowcoef[k] == 0 || row.back().val == 0;
      }
    if (zeros)
      for (int r = 0; r < nr; ++r)
        if (count[r]) {
          Row& row = rows[r];
          row.erase(std::remove_if(row.begin(), row.end(), [](const Coef& c) { return c.val == 0; }), row.end());
        }
    if (both) colsTakeNewColumns(p, c0, ncols, start, ncoefs, rowind, rowcoef);
  }
}

void addSetsImpl(QLVOprob_s* p, int nsets, int64_t nmembers, const char* settype, const int64_t* start, int64_t nstart,
                 const int* colind, const double* refval) {
  if (nsets < 0 || nmembers < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (nsets == 0) return;
  needPtr(settype, "settype");
  if (nmembers > 0) {
    needPtr(colind, "colind");
    needPtr(refval, "refval");
    if (nstart >= 0 && nstart < nsets) checkSize(nstart, nsets, "start");
  }
  checkStarts(start, nsets, nmembers, "start");
  std::vector<SosSet> add(nsets);
  for (int s = 0; s < nsets; ++s) {
    if (settype[s] != '1' && settype[s] != '2')
      raise(kQlvoErrInvalidArgument, "invalid set type '%c' (expected '1' or '2')", settype[s]);
    add[s].type = settype[s];
    if (nmembers == 0) continue;
    std::vector<std::pair<double, int>> m;
    for (int64_t k = start[s], e = startEnd(start, nsets, s, nmembers); k < e; ++k) {
      checkCol(p, colind[k]);
      if (!std::isfinite(refval[k])) raise(kQlvoErrInvalidArgument, "reference value %lld is not finite", (long long)k);
      m.emplace_back(refval[k], colind[k]);
    }
    std::stable_sort(m.begin(), m.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t k = 1; k < m.size(); ++k)
      if (m[k].first == m[k - 1].first)
        raise(kQlvoErrInvalidArgument, "set %d has two members with the reference value %g", s, m[k].first);
    for (auto& [r, c] : m) {
      add[s].refs.push_back(r);
      add[s].cols.push_back(c);
    }
  }
  for (auto& s : add) p->sets.push_back(std::move(s));
  p->names[kQlvoNamesSets].resize(p->sets.size());
}

void chgColTypeImpl(QLVOprob_s* p, int n, const int* colind, const char* coltype) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return;
  needPtr(colind, "colind");
  needPtr(coltype, "coltype");
  // Every entry checked before anything changes, with the order of the columns, in one pass by pieces;
  // the first fault is looked for only when there is one. The changes then in order (a column given
  // twice takes its last type).
  const int nc = p->ncols();
  std::atomic<bool> anyBad{false}, unordered{false}, gaps{false};
  forPieces(n, [&](int64_t k0, int64_t k1) {
    const bool b = anyIndexOutside(colind + k0, k1 - k0, nc) || anyInvalidColType(coltype + k0, k1 - k0);
    // (ints: a vector loop). The step between neighbours is taken in unsigned arithmetic: an index
    // may still be anything here (2^31 - 1 included), and its range is judged above.
    int u = 0, g = 0;
    for (int64_t k = k0, e = std::min<int64_t>(k1, n - 1); k < e; ++k) {
      u |= colind[k + 1] <= colind[k];
      g |= static_cast<unsigned>(colind[k + 1]) - static_cast<unsigned>(colind[k]) != 1u;
    }
    if (b) anyBad.store(true, std::memory_order_relaxed);
    if (u) unordered.store(true, std::memory_order_relaxed);
    if (g) gaps.store(true, std::memory_order_relaxed);
  });
  const bool bad = anyBad.load();
  for (int k = 0; bad && k < n; ++k) {
    checkCol(p, colind[k]);
    if (!validColType(coltype[k])) raise(kQlvoErrInvalidArgument, "invalid column type '%c'", coltype[k]);
  }
  char* ct = p->ctype.data();
  double* lb = p->lb.data();
  double* ub = p->ub.data();
  auto change = [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) {
      const int j = colind[k];
      const char t = coltype[k];
      ct[j] = t;
      if (t == 'B') {  // a binary's bounds clamped into [0, 1], written only when they move
        const double lo = std::min(std::max(lb[j], 0.0), 1.0), up = std::min(std::max(ub[j], 0.0), 1.0);
        if (lo != lb[j]) lb[j] = lo;
        if (up != ub[j]) ub[j] = up;
      }
    }
  };
  // Columns one after another (a run from colind[0]): the types copied whole, and the bounds of a piece
  // read, then written in place without a branch only when some binary's bound there lies outside
  // [0, 1] (a bound that does not move is written as it was).
  if (!gaps.load()) {
    const int j0 = colind[0];
    std::memcpy(ct + j0, coltype, static_cast<size_t>(n));
    forPieces(n, [&](int64_t k0, int64_t k1) {
      double* l = lb + j0;
      double* u = ub + j0;
      int outside = 0;
      for (int64_t k = k0; k < k1; ++k)
        outside |= (coltype[k] == 'B') & ((l[k] < 0.0) | (l[k] > 1.0) | (u[k] < 0.0) | (u[k] > 1.0));
      if (!outside) return;
      for (int64_t k = k0; k < k1; ++k) {
        const bool b = coltype[k] == 'B';
        const double lo = l[k], up = u[k];
        l[k] = b ? std::min(std::max(lo, 0.0), 1.0) : lo;
        u[k] = b ? std::min(std::max(up, 0.0), 1.0) : up;
      }
    });
    return;
  }
  // Columns in increasing order (each once): the pieces touch columns of their own, so many of them
  // change in pieces on several threads; otherwise in order on this one.
  if (n >= 2 && !unordered.load())
    forPieces(n, change);
  else
    change(0, n);
}

void clearModel(QLVOprob_s* p) {
  p->solveCache.reset();
  resetMatrix(p);
  p->obj.clear();
  p->lb.clear();
  p->ub.clear();
  p->limitStore.clear();
  p->ctype.clear();
  p->rtype.clear();
  p->rhs.clear();
  p->rng.clear();
  p->rlo.clear();
  p->indCol.clear();
  p->indComp.clear();
  p->rflags.clear();
  p->rowQ.clear();
  p->sets.clear();
  p->nlcoefs.clear();
  {  // the log file is no part of the model
    std::string log = std::move(p->input.logFile);
    p->input = InputData{};
    p->input.logFile = std::move(log);
  }
  p->nlInit.clear();
  p->nlRowStatus.clear();
  p->nlDetRow.clear();
  p->slpd = SlpData{};
  p->objConstSlot = 0;
  p->objQ.clear();
  p->objN.clear();
  p->objCtl.assign(1, ObjCtl{});
  for (auto& ns : p->names) ns.clear();
  p->secureRow.clear();
  p->secureCol.clear();
  p->mipStarts.clear();
}

double& limitForEdit(QLVOprob_s* p, int j) {
  if (p->limitStore.size() < p->lb.size()) p->limitStore.resize(p->lb.size(), 0.0);
  return p->limitStore[j];
}

int countMipEnts(const QLVOprob_s* p) {
  int n = 0;
  for (char t : p->ctype) n += t != 'C';
  return n;
}

void invalidate(QLVOprob_s* p) { p->res = Results{}; }

// ---- deletion ---------------------------------------------------------------------------------

std::vector<char> deletionMask(int n, const int* ind, int count, const char* what) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n > 0) needPtr(ind, "index array");
  std::vector<char> del(count, 0);
  for (int k = 0; k < n; ++k) {
    if (ind[k] < 0 || ind[k] >= count) raise(kQlvoErrIndexRange, "%s index %d out of range (%d)", what, ind[k], count);
    del[ind[k]] = 1;
  }
  return del;
}

// Old index -> new index (or -1) for a deletion mask.
static std::vector<int> renumber(const std::vector<char>& del) {
  std::vector<int> m(del.size());
  int w = 0;
  for (size_t k = 0; k < del.size(); ++k) m[k] = del[k] ? -1 : w++;
  return m;
}

template <class M>
static void remapQ(M& q, const std::vector<int>& m) {
  QMap out;
  for (auto& [k, v] : q) {
    int a = m[k.first], b = m[k.second];
    if (a >= 0 && b >= 0) out[{std::min(a, b), std::max(a, b)}] = v;
  }
  if constexpr (std::is_same_v<M, QMap>)
    q.swap(out);
  else
    q = M(out);
}

static void delRowsImpl(QLVOprob_s* p, int n, const int* ind) {
  std::vector<char> del = deletionMask(n, ind, p->nrows(), "row");
  colsCatchUp(p);
  if (ColMatrix* m = colsForEdit(p)) colsDelRows(*m, renumber(del));
  forRowStores(p, [&](auto& v) { eraseMask(v, del); });
  p->rowStore.settle();  // the blocks of the rows removed go when most of them is unused
  p->names[kQlvoNamesRows].eraseMask(del);
  nlDelRows(p, del);
  inputDelRows(p, del);
  keptDelRows(p, del);
}

static void delColsImpl(QLVOprob_s* p, int n, const int* ind) {
  std::vector<char> del = deletionMask(n, ind, p->ncols(), "column");
  for (int i = 0; i < p->nrows(); ++i)
    if (p->indComp[i] != 0 && del[p->indCol[i]])
      raise(kQlvoErrInvalidArgument, "column %d is the indicator column of row %d; remove the indicator first",
            p->indCol[i], i);
  nlCheckDelCols(p, del);
  inputCheckDelCols(p, del);
  std::vector<int> m = renumber(del);
  nlDelCols(p, m);
  inputDelCols(p, del, m);
  colsCatchUp(p);
  if (ColMatrix* cm = colsForEdit(p)) colsDelCols(*cm, del);
  for (auto& r : p->rowStore) {  // empty while only the column form holds the matrix
    size_t w = 0;
    for (auto& c : r)
      if (m[c.idx] >= 0) r[w++] = Coef{m[c.idx], c.val};
    r.resize(w);
  }
  for (int i = 0; i < p->nrows(); ++i)
    if (p->indComp[i] != 0) p->indCol[i] = m[p->indCol[i]];
  forColumnStores(p, [&](auto& v) { eraseMask(v, del); });
  eraseMask(p->limitStore, del);
  remapQ(p->objQ, m);
  for (auto& q : p->rowQ)
    if (q) remapQ(*q, m);
  for (auto& s : p->sets) {
    size_t w = 0;
    for (size_t k = 0; k < s.cols.size(); ++k)
      if (m[s.cols[k]] >= 0) {
        s.cols[w] = m[s.cols[k]];
        s.refs[w++] = s.refs[k];
      }
    s.cols.resize(w);
    s.refs.resize(w);
  }
  p->names[kQlvoNamesCols].eraseMask(del);
  int64_t& host = p->ctl[controlSlot(QSLP_HOSTCOL)].i;
  if (host >= 0 && host < static_cast<int64_t>(m.size())) host = m[host];
  p->mipStarts.clear();
  keptDelCols(p, del);
}

static void delSetsImpl(QLVOprob_s* p, int n, const int* ind) {
  std::vector<char> del = deletionMask(n, ind, static_cast<int>(p->sets.size()), "set");
  inputDelSets(p, del);
  eraseMask(p->sets, del);
  p->names[kQlvoNamesSets].eraseMask(del);
}

static std::vector<int64_t> widen(const int* start, int n) {
  std::vector<int64_t> s;
  if (start) s.assign(start, start + n);
  return s;
}

}  // namespace qlvo

using namespace qlvo;

// ---- adding -----------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOaddrows64(QLVOprob prob, int nrows, int64_t ncoefs, const char* rowtype, const double* rhs,
                                      const double* rng, const int64_t* start, const int* colind,
                                      const double* rowcoef) {
  return guard(prob, "QLVOaddrows64", kEdit, [&] {
    const int r0 = prob->nrows();
    addRowsImpl(prob, nrows, ncoefs, rowtype, rhs, rng, start, -1, colind, rowcoef);
    keptAddRows(prob, r0, nrows, start, ncoefs, colind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddrows64_witharraysizes(QLVOprob prob, int nrows, int64_t ncoefs, const char* rowtype,
                                                     int64_t rowtype_n, const double* rhs, int64_t rhs_n,
                                                     const double* rng, int64_t rng_n, const int64_t* start,
                                                     int64_t start_n, const int* colind, int64_t colind_n,
                                                     const double* rowcoef, int64_t rowcoef_n) {
  return guard(prob, "QLVOaddrows64_witharraysizes", kEdit, [&] {
    if (nrows > 0) {
      checkSize(rowtype_n, nrows, "rowtype");
      checkSize(rhs_n, nrows, "rhs");
      if (rng) checkSize(rng_n, nrows, "rng");
    }
    if (ncoefs > 0) {
      checkSize(colind_n, ncoefs, "colind");
      checkSize(rowcoef_n, ncoefs, "rowcoef");
    }
    const int r0 = prob->nrows();
    addRowsImpl(prob, nrows, ncoefs, rowtype, rhs, rng, start, start ? start_n : 0, colind, rowcoef);
    keptAddRows(prob, r0, nrows, start, ncoefs, colind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddcols(QLVOprob prob, int ncols, int ncoefs, const double* objcoef, const int* start,
                                    const int* rowind, const double* rowcoef, const double* lb, const double* ub) {
  return guard(prob, "QLVOaddcols", kEdit, [&] {
    std::vector<int64_t> s = widen(ncoefs > 0 ? start : nullptr, ncols);
    const int c0 = prob->ncols();
    addColsImpl(prob, ncols, ncoefs, objcoef, s.empty() ? nullptr : s.data(), -1, rowind, rowcoef, lb, ub);
    keptAddCols(prob, c0, ncols, s.empty() ? nullptr : s.data(), ncoefs, rowind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddcols64(QLVOprob prob, int ncols, int64_t ncoefs, const double* objcoef,
                                      const int64_t* start, const int* rowind, const double* rowcoef, const double* lb,
                                      const double* ub) {
  return guard(prob, "QLVOaddcols64", kEdit, [&] {
    const int c0 = prob->ncols();
    addColsImpl(prob, ncols, ncoefs, objcoef, start, -1, rowind, rowcoef, lb, ub);
    keptAddCols(prob, c0, ncols, start, ncoefs, rowind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddcols64_witharraysizes(QLVOprob prob, int ncols, int64_t ncoefs, const double* objcoef,
                                                     int64_t objcoef_n, const int64_t* start, int64_t start_n,
                                                     const int* rowind, int64_t rowind_n, const double* rowcoef,
                                                     int64_t rowcoef_n, const double* lb, int64_t lb_n,
                                                     const double* ub, int64_t ub_n) {
  return guard(prob, "QLVOaddcols64_witharraysizes", kEdit, [&] {
    if (ncols > 0) {
      if (objcoef) checkSize(objcoef_n, ncols, "objcoef");
      if (lb) checkSize(lb_n, ncols, "lb");
      if (ub) checkSize(ub_n, ncols, "ub");
    }
    if (ncoefs > 0) {
      checkSize(rowind_n, ncoefs, "rowind");
      checkSize(rowcoef_n, ncoefs, "rowcoef");
    }
    const int c0 = prob->ncols();
    addColsImpl(prob, ncols, ncoefs, objcoef, start, start ? start_n : 0, rowind, rowcoef, lb, ub);
    keptAddCols(prob, c0, ncols, start, ncoefs, rowind, rowcoef);
    return 0;
  });
}

// Appends ncols columns of one type and bounds, named by name(first new column) (which may throw:
// the new columns go again then). All or nothing.
template <class Name>
static void appendTypedCols(QLVOprob_s* prob, int ncols, char coltype, double lb, double ub, double limit, int* first,
                            Name name) {
  if (ncols < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (!validColType(coltype)) raise(kQlvoErrInvalidArgument, "invalid column type '%c'", coltype);
  if (std::isnan(lb) || std::isnan(ub)) raise(kQlvoErrInvalidArgument, "bound is NaN");
  bool limited = coltype == 'S' || coltype == 'R' || coltype == 'P';
  if (limited && std::isnan(limit)) raise(kQlvoErrInvalidArgument, "limit is NaN");
  int c0 = prob->ncols();
  if (ncols > INT32_MAX - c0) raise(kQlvoErrInvalidArgument, "too many columns");
  if (coltype == 'B') lb = std::clamp(lb, 0.0, 1.0), ub = std::clamp(ub, 0.0, 1.0);
  prepareColumnRoom(prob, ncols, 0, false);
  appendCols(prob, ncols, nullptr, nullptr, nullptr, coltype, lb, ub, limited ? limit : 0.0);
  if (ncols > 0) {
    try {
      name(c0);
    } catch (...) {  // the new columns go again
      truncateCols(prob, c0);
      throw;
    }
  }
  keptAddCols(prob, c0, ncols, nullptr, 0, nullptr, nullptr);
  if (first) *first = c0;
}

extern "C" QLVO_API int QLVOaddtypedcols(QLVOprob prob, int ncols, char coltype, double lb, double ub, double limit,
                                         const char* names, int* first) {
  return guard(prob, "QLVOaddtypedcols", kEdit, [&] {
    appendTypedCols(prob, ncols, coltype, lb, ub, limit, first, [&](int c0) {
      if (names) prob->names[kQlvoNamesCols].setBlock(c0, names, -1, ncols);
    });
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddgridcols(QLVOprob prob, char coltype, double lb, double ub, double limit,
                                        const char* prefix, int ndims, const int64_t* extents, int* first) {
  return guard(prob, "QLVOaddgridcols", kEdit, [&] {
    const int ncols = NameSpace::gridItems(prefix, ndims, extents);
    appendTypedCols(prob, ncols, coltype, lb, ub, limit, first, [&](int c0) {
      prob->names[kQlvoNamesCols].setGrid(c0, prefix, std::vector<int64_t>(extents, extents + ndims));
    });
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddsets(QLVOprob prob, int nsets, int nmembers, const char* settype, const int* start,
                                    const int* colind, const double* refval) {
  return guard(prob, "QLVOaddsets", kModify, [&] {
    std::vector<int64_t> s = widen(nmembers > 0 ? start : nullptr, nsets);
    addSetsImpl(prob, nsets, nmembers, settype, s.empty() ? nullptr : s.data(), -1, colind, refval);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddsets64(QLVOprob prob, int nsets, int64_t nmembers, const char* settype,
                                      const int64_t* start, const int* colind, const double* refval) {
  return guard(prob, "QLVOaddsets64", kModify, [&] {
    addSetsImpl(prob, nsets, nmembers, settype, start, -1, colind, refval);
    return 0;
  });
}

extern "C" QLVO_API int QLVOaddsets64_witharraysizes(QLVOprob prob, int nsets, int64_t nmembers, const char* settype,
                                                     int64_t settype_n, const int64_t* start, int64_t start_n,
                                                     const int* colind, int64_t colind_n, const double* refval,
                                                     int64_t refval_n) {
  return guard(prob, "QLVOaddsets64_witharraysizes", kModify, [&] {
    if (nsets > 0) checkSize(settype_n, nsets, "settype");
    if (nmembers > 0) {
      checkSize(colind_n, nmembers, "colind");
      checkSize(refval_n, nmembers, "refval");
    }
    addSetsImpl(prob, nsets, nmembers, settype, start, start ? start_n : 0, colind, refval);
    return 0;
  });
}

// ---- deleting ---------------------------------------------------------------------------------

// An empty list deletes nothing: the call is a check (the busy problem refuses it) and the results stay.
static Access delAccess(int n) { return n == 0 ? kRead : kEdit; }

extern "C" QLVO_API int QLVOdelrows(QLVOprob prob, int n, const int* rowind) {
  return guard(prob, "QLVOdelrows", delAccess(n), [&] {
    delRowsImpl(prob, n, rowind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelrows_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n) {
  return guard(prob, "QLVOdelrows_witharraysizes", delAccess(n), [&] {
    checkSize(rowind_n, n, "rowind");
    delRowsImpl(prob, n, rowind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelcols(QLVOprob prob, int n, const int* colind) {
  return guard(prob, "QLVOdelcols", delAccess(n), [&] {
    delColsImpl(prob, n, colind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelcols_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n) {
  return guard(prob, "QLVOdelcols_witharraysizes", delAccess(n), [&] {
    checkSize(colind_n, n, "colind");
    delColsImpl(prob, n, colind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelsets(QLVOprob prob, int n, const int* setind) {
  return guard(prob, "QLVOdelsets", n == 0 ? kRead : kModify, [&] {
    delSetsImpl(prob, n, setind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelsets_witharraysizes(QLVOprob prob, int n, const int* setind, int64_t setind_n) {
  return guard(prob, "QLVOdelsets_witharraysizes", n == 0 ? kRead : kModify, [&] {
    checkSize(setind_n, n, "setind");
    delSetsImpl(prob, n, setind);
    return 0;
  });
}
