// The model store read back: coefficients, rows and columns, per-entry vectors, row marks and
// MIP entities over index ranges.
#include "internal.h"

#include <algorithm>

namespace qlvo {

// ---- range getters ----------------------------------------------------------------------------

template <class T, class F>
static void getRange(QLVOprob_s*, T* out, int64_t n, int first, int last, int count, const char* what, F get) {
  checkRange(first, last, count, what);
  if (last < first) return;
  needPtr(out, "output array");
  if (n >= 0) checkSize(n, last - first + 1, "values");
  for (int k = first; k <= last; ++k) out[k - first] = get(k);
}

static int getRowsImpl(QLVOprob_s* p, int64_t* start, int64_t nstart, int* colind, int64_t ncol, double* coef,
                       int64_t ncoef, int64_t maxcoefs, int64_t* ncoefs, int first, int last) {
  checkRange(first, last, p->nrows(), "rows");
  int64_t total = 0;
  for (int i = first; i <= last; ++i) total += static_cast<int64_t>(rowsOf(p)[i].size());
  if (ncoefs) *ncoefs = total;
  if (!start && !colind && !coef) return 0;
  if (start && nstart >= 0) checkSize(nstart, last - first + 2, "start");
  if ((colind || coef) && maxcoefs < total)
    raise(kQlvoErrBufferTooSmall, "capacity %lld is less than the %lld coefficients of the range", (long long)maxcoefs,
          (long long)total);
  if (colind && ncol >= 0) checkSize(ncol, total, "colind");
  if (coef && ncoef >= 0) checkSize(ncoef, total, "coef");
  int64_t pos = 0;
  for (int i = first; i <= last; ++i) {
    if (start) start[i - first] = pos;
    for (auto& c : rowsOf(p)[i]) {
      if (colind) colind[pos] = c.idx;
      if (coef) coef[pos] = c.val;
      ++pos;
    }
  }
  if (start) start[last - first + 1] = pos;
  return 0;
}

static int getColsImpl(QLVOprob_s* p, int64_t* start, int64_t nstart, int* rowind, int64_t nrow, double* coef,
                       int64_t ncoef, int64_t maxcoefs, int64_t* ncoefs, int first, int last) {
  checkRange(first, last, p->ncols(), "columns");
  int w = last - first + 1;
  auto capacity = [&](int64_t total) {
    if (start && nstart >= 0) checkSize(nstart, w + 1, "start");
    if ((rowind || coef) && maxcoefs < total)
      raise(kQlvoErrBufferTooSmall, "capacity %lld is less than the %lld coefficients of the range",
            (long long)maxcoefs, (long long)total);
    if (rowind && nrow >= 0) checkSize(nrow, total, "rowind");
    if (coef && ncoef >= 0) checkSize(ncoef, total, "coef");
  };
  if (const ColMatrix* m = colsNow(p)) {  // read off the column form as it is
    int64_t b = w > 0 ? m->start[first] : 0, total = w > 0 ? m->start[last + 1] - b : 0;
    if (ncoefs) *ncoefs = total;
    if (!start && !rowind && !coef) return 0;
    capacity(total);
    if (start)
      for (int k = 0; k <= w; ++k) start[k] = w > 0 ? m->start[first + k] - b : 0;
    if (rowind) std::copy(m->idx.begin() + b, m->idx.begin() + b + total, rowind);
    if (coef) std::copy(m->val.begin() + b, m->val.begin() + b + total, coef);
    return 0;
  }
  std::vector<int64_t> cnt(w + 1, 0);
  for (auto& r : rowsOf(p))
    for (auto& c : r)
      if (c.idx >= first && c.idx <= last) ++cnt[c.idx - first + 1];
  for (int k = 0; k < w; ++k) cnt[k + 1] += cnt[k];
  int64_t total = w > 0 ? cnt[w] : 0;
  if (ncoefs) *ncoefs = total;
  if (!start && !rowind && !coef) return 0;
  capacity(total);
  if (start)
    for (int k = 0; k <= w; ++k) start[k] = cnt[k];
  std::vector<int64_t> pos(cnt.begin(), cnt.end() - 1);
  for (int i = 0; i < p->nrows(); ++i)
    for (auto& c : rowsOf(p)[i])
      if (c.idx >= first && c.idx <= last) {
        int64_t at = pos[c.idx - first]++;
        if (rowind) rowind[at] = i;
        if (coef) coef[at] = c.val;
      }
  return 0;
}

static int getMipEntsImpl(QLVOprob_s* p, int* nent, int* nsets, char* coltype, int64_t nct, int* colind, int64_t nci,
                          double* limit, int64_t nlim, char* settype, int64_t nst, int64_t* start, int64_t nstart,
                          int* setcols, int64_t nsc, double* refval, int64_t nrv) {
  int ne = countMipEnts(p);
  int ns = static_cast<int>(p->sets.size());
  int64_t nm = 0;
  for (auto& s : p->sets) nm += static_cast<int64_t>(s.cols.size());
  if (nent) *nent = ne;
  if (nsets) *nsets = ns;
  if (coltype && nct >= 0) checkSize(nct, ne, "coltype");
  if (colind && nci >= 0) checkSize(nci, ne, "colind");
  if (limit && nlim >= 0) checkSize(nlim, ne, "limit");
  if (settype && nst >= 0) checkSize(nst, ns, "settype");
  if (start && nstart >= 0) checkSize(nstart, ns + 1, "start");
  if (setcols && nsc >= 0) checkSize(nsc, nm, "setcols");
  if (refval && nrv >= 0) checkSize(nrv, nm, "refval");
  int e = 0;
  for (int j = 0; j < p->ncols(); ++j) {
    if (p->ctype[j] == 'C') continue;
    if (coltype) coltype[e] = p->ctype[j];
    if (colind) colind[e] = j;
    if (limit) limit[e] = limitOf(p, j);
    ++e;
  }
  int64_t pos = 0;
  for (int s = 0; s < ns; ++s) {
    if (settype) settype[s] = p->sets[s].type;
    if (start) start[s] = pos;
    for (size_t k = 0; k < p->sets[s].cols.size(); ++k, ++pos) {
      if (setcols) setcols[pos] = p->sets[s].cols[k];
      if (refval) refval[pos] = p->sets[s].refs[k];
    }
  }
  if (start) start[ns] = pos;
  return 0;
}

}  // namespace qlvo

using namespace qlvo;

// ---- getters ----------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOgetcoef(QLVOprob prob, int row, int col, double* coef) {
  return guard(prob, "QLVOgetcoef", kRead, [&] {
    needPtr(coef, "coef");
    checkRow(prob, row);
    checkCol(prob, col);
    auto& r = rowsOf(prob)[row];
    auto it = std::lower_bound(r.begin(), r.end(), col, [](const Coef& c, int j) { return c.idx < j; });
    *coef = it != r.end() && it->idx == col ? it->val : 0.0;
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetrows(QLVOprob prob, int* start, int* colind, double* coef, int maxcoefs, int* ncoefs,
                                    int first, int last) {
  return guard(prob, "QLVOgetrows", kRead, [&] {
    std::vector<int64_t> s(start ? std::max(0, last - first + 2) : 0);
    int64_t n = 0;
    getRowsImpl(prob, start ? s.data() : nullptr, -1, colind, -1, coef, -1, maxcoefs, &n, first, last);
    if (n > 2147483647) raise(kQlvoErrInvalidArgument, "too many coefficients for the 32-bit getter");
    if (ncoefs) *ncoefs = static_cast<int>(n);
    if (start)
      for (size_t k = 0; k < s.size(); ++k) start[k] = static_cast<int>(s[k]);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetrows64(QLVOprob prob, int64_t* start, int* colind, double* coef, int64_t maxcoefs,
                                      int64_t* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetrows64", kRead,
               [&] { return getRowsImpl(prob, start, -1, colind, -1, coef, -1, maxcoefs, ncoefs, first, last); });
}
extern "C" QLVO_API int QLVOgetrows64_witharraysizes(QLVOprob prob, int64_t* start, int64_t start_n, int* colind,
                                                     int64_t colind_n, double* coef, int64_t coef_n, int64_t maxcoefs,
                                                     int64_t* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetrows64_witharraysizes", kRead, [&] {
    return getRowsImpl(prob, start, start_n, colind, colind_n, coef, coef_n, maxcoefs, ncoefs, first, last);
  });
}
extern "C" QLVO_API int QLVOgetcols64(QLVOprob prob, int64_t* start, int* rowind, double* coef, int64_t maxcoefs,
                                      int64_t* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetcols64", kRead,
               [&] { return getColsImpl(prob, start, -1, rowind, -1, coef, -1, maxcoefs, ncoefs, first, last); });
}
extern "C" QLVO_API int QLVOgetcols64_witharraysizes(QLVOprob prob, int64_t* start, int64_t start_n, int* rowind,
                                                     int64_t rowind_n, double* coef, int64_t coef_n, int64_t maxcoefs,
                                                     int64_t* ncoefs, int first, int last) {
  return guard(prob, "QLVOgetcols64_witharraysizes", kRead, [&] {
    return getColsImpl(prob, start, start_n, rowind, rowind_n, coef, coef_n, maxcoefs, ncoefs, first, last);
  });
}

// One plain and one sized getter per vector, all through getRange.
#define RANGE_GETTER(NAME, T, COUNT, WHAT, EXPR)                                                         \
  extern "C" QLVO_API int NAME(QLVOprob prob, T* out, int first, int last) {                             \
    return guard(prob, #NAME, kRead, [&] {                                                               \
      getRange(prob, out, -1, first, last, prob->COUNT(), WHAT, [&](int k) { return EXPR; });            \
      return 0;                                                                                          \
    });                                                                                                  \
  }                                                                                                      \
  extern "C" QLVO_API int NAME##_witharraysizes(QLVOprob prob, T* out, int64_t n, int first, int last) { \
    return guard(prob, #NAME "_witharraysizes", kRead, [&] {                                             \
      getRange(prob, out, n, first, last, prob->COUNT(), WHAT, [&](int k) { return EXPR; });             \
      return 0;                                                                                          \
    });                                                                                                  \
  }

RANGE_GETTER(QLVOgetrowtype, char, nrows, "rows", prob->rtype[k])
RANGE_GETTER(QLVOgetcoltype, char, ncols, "columns", prob->ctype[k])
// Inside the own search's node callbacks the bounds are those of the node.
RANGE_GETTER(QLVOgetlb, double, ncols, "columns", searchShowsNode(prob) ? searchBound(prob, k, false) : prob->lb[k])
RANGE_GETTER(QLVOgetub, double, ncols, "columns", searchShowsNode(prob) ? searchBound(prob, k, true) : prob->ub[k])
RANGE_GETTER(QLVOgetrhs, double, nrows, "rows", prob->rhs[k])
RANGE_GETTER(QLVOgetrhsrange, double, nrows, "rows", prob->rtype[k] == 'N' ? kInf : prob->rng[k])

extern "C" QLVO_API int QLVOgetrowflags_witharraysizes(QLVOprob prob, int* flags, int64_t flags_n, int first,
                                                       int last) {
  return guard(prob, "QLVOgetrowflags_witharraysizes", kRead, [&] {
    std::vector<int> nonlinear;  // rows with a formula or nonlinear coefficients, sorted
    for (const NlCoef& c : prob->nlcoefs) nonlinear.push_back(c.row);
    std::sort(nonlinear.begin(), nonlinear.end());
    getRange(prob, flags, flags_n, first, last, prob->nrows(), "rows", [&](int i) {
      int f = prob->rflags[i];
      if (prob->rowQ[i] && !prob->rowQ[i]->empty()) f |= kQlvoRowQuadratic;
      if (prob->indComp[i] != 0) f |= kQlvoRowIndicator;
      if (std::binary_search(nonlinear.begin(), nonlinear.end(), i)) f |= kQlvoRowNonlinear;
      return f;
    });
    return 0;
  });
}

extern "C" QLVO_API int QLVOclearrowflags_witharraysizes(QLVOprob prob, const int* flags, int64_t flags_n, int first,
                                                         int last) {
  return guard(prob, "QLVOclearrowflags_witharraysizes", kMeta, [&] {
    checkRange(first, last, prob->nrows(), "rows");
    if (last < first) return 0;
    needPtr(flags, "flags");
    checkSize(flags_n, last - first + 1, "flags");
    // A content bit removes that content of the row: its quadratic matrix, its indicator
    // condition, its formula and nonlinear coefficients; the marks are cleared as bits.
    const int content = kQlvoRowQuadratic | kQlvoRowIndicator | kQlvoRowNonlinear;
    std::vector<char> nonlinear(prob->nrows(), 0);
    bool changed = false;
    for (int i = first; i <= last; ++i) {
      int f = flags[i - first];
      prob->rflags[i] &= ~f;
      if (!(f & content)) continue;
      changed = true;
      if (f & kQlvoRowQuadratic) prob->rowQ[i].reset();
      if (f & kQlvoRowIndicator) prob->indComp[i] = 0, prob->indCol[i] = -1;
      if (f & kQlvoRowNonlinear) nonlinear[i] = 1;
    }
    if (changed) {
      std::erase_if(prob->nlcoefs, [&](const NlCoef& c) { return c.row >= 0 && c.row < (int)nonlinear.size() && nonlinear[c.row]; });
      invalidate(prob);
      dropAnalyses(prob);
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetmipentities64(QLVOprob prob, int* nentities, int* nsets, char* coltype, int* colind,
                                             double* limit, char* settype, int64_t* start, int* setcols,
                                             double* refval) {
  return guard(prob, "QLVOgetmipentities64", kRead, [&] {
    return getMipEntsImpl(prob, nentities, nsets, coltype, -1, colind, -1, limit, -1, settype, -1, start, -1, setcols,
                          -1, refval, -1);
  });
}
extern "C" QLVO_API int QLVOgetmipentities64_witharraysizes(QLVOprob prob, int* nentities, int* nsets, char* coltype,
                                                            int64_t coltype_n, int* colind, int64_t colind_n,
                                                            double* limit, int64_t limit_n, char* settype,
                                                            int64_t settype_n, int64_t* start, int64_t start_n,
                                                            int* setcols, int64_t setcols_n, double* refval,
                                                            int64_t refval_n) {
  return guard(prob, "QLVOgetmipentities64_witharraysizes", kRead, [&] {
    return getMipEntsImpl(prob, nentities, nsets, coltype, coltype_n, colind, colind_n, limit, limit_n, settype,
                          settype_n, start, start_n, setcols, setcols_n, refval, refval_n);
  });
}
