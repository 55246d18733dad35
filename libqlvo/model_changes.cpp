// The model store's changes in place: column types, bounds, limits, right-hand sides, ranges, row
// types, coefficients, secured rows and columns, and columns fixed at a solution.
#include "internal.h"

#include <cmath>
#include <vector>

namespace qlvo {
static void secureImpl(QLVOprob_s* p, int nrows, int ncols, const int* rowind, const int* colind) {
  std::vector<char> r = deletionMask(nrows, rowind, p->nrows(), "row");
  std::vector<char> c = deletionMask(ncols, colind, p->ncols(), "column");
  for (int i = 0; i < p->nrows(); ++i) p->secureRow[i] |= r[i];
  for (int j = 0; j < p->ncols(); ++j) p->secureCol[j] |= c[j];
}
}  // namespace qlvo

using namespace qlvo;

// ---- changing ---------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOchgcoltype(QLVOprob prob, int n, const int* colind, const char* coltype) {
  return guard(prob, "QLVOchgcoltype", kEdit, [&] {
    chgColTypeImpl(prob, n, colind, coltype);
    keptColTypes(prob, n, colind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgcoltype_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                      const char* coltype, int64_t coltype_n) {
  return guard(prob, "QLVOchgcoltype_witharraysizes", kEdit, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(coltype_n, n, "coltype");
    chgColTypeImpl(prob, n, colind, coltype);
    keptColTypes(prob, n, colind);
    return 0;
  });
}

// A column may lose a bound (+-1e20 and beyond) but not take an infinite one on the wrong side: a
// lower bound of +infinity or an upper bound of -infinity leaves no value, and no solve could take it.
static void chgBoundsImpl(QLVOprob_s* p, int n, const int* colind, const char* bndtype, const double* bndval) {
  if (!checkBoundChanges(p, n, colind, bndtype, bndval)) return;
  for (int k = 0; k < n; ++k) {
    double v = clampInf(bndval[k]);
    if (bndtype[k] != 'U' && v >= kInf)
      raise(kQlvoErrInvalidArgument, "bound value %d: the lower bound of column %d would be +infinity", k, colind[k]);
    if (bndtype[k] != 'L' && v <= -kInf)
      raise(kQlvoErrInvalidArgument, "bound value %d: the upper bound of column %d would be -infinity", k, colind[k]);
  }
  for (int k = 0; k < n; ++k) {
    double v = clampInf(bndval[k]);
    if (bndtype[k] != 'U') p->lb[colind[k]] = v;
    if (bndtype[k] != 'L') p->ub[colind[k]] = v;
  }
  keptBounds(p, n, colind);
}
// Inside a node callback of the library's own search the change narrows that node (search/nodecallbacks.cpp).
extern "C" QLVO_API int QLVOchgbounds(QLVOprob prob, int n, const int* colind, const char* bndtype,
                                      const double* bndval) {
  if (isLive(prob, kKindProb) && searchTakesBounds(prob))
    return guard(prob, "QLVOchgbounds", kRead, [&] {
      searchNarrow(prob, n, colind, bndtype, bndval);
      return 0;
    });
  return guard(prob, "QLVOchgbounds", kEdit, [&] {
    chgBoundsImpl(prob, n, colind, bndtype, bndval);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgbounds_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                     const char* bndtype, int64_t bndtype_n, const double* bndval,
                                                     int64_t bndval_n) {
  bool node = isLive(prob, kKindProb) && searchTakesBounds(prob);
  return guard(prob, "QLVOchgbounds_witharraysizes", node ? kRead : kEdit, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(bndtype_n, n, "bndtype");
    checkSize(bndval_n, n, "bndval");
    if (node)
      searchNarrow(prob, n, colind, bndtype, bndval);
    else
      chgBoundsImpl(prob, n, colind, bndtype, bndval);
    return 0;
  });
}

// Applies v[k] to entry ind[k] of a row or column vector after checking everything first.
template <class F>
static void chgEach(QLVOprob_s* p, int n, const int* ind, const double* val, bool rows, F set) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return;
  needPtr(ind, "index array");
  needPtr(val, "value array");
  for (int k = 0; k < n; ++k) {
    if (rows)
      checkRow(p, ind[k]);
    else
      checkCol(p, ind[k]);
    if (std::isnan(val[k])) raise(kQlvoErrInvalidArgument, "value %d is NaN", k);
  }
  for (int k = 0; k < n; ++k) set(ind[k], val[k]);
}

// Thresholds of semi-continuous and semi-integer columns and the integer limits of partial integers
// are never negative.
static void chgLimitImpl(QLVOprob_s* p, int n, const int* colind, const double* limit) {
  for (int k = 0; k < n && limit; ++k)
    if (limit[k] < 0) raise(kQlvoErrInvalidArgument, "limit %g (entry %d) is negative", limit[k], k);
  chgEach(p, n, colind, limit, false, [&](int j, double v) { limitForEdit(p, j) = clampInf(v); });
}

extern "C" QLVO_API int QLVOchgglblimit(QLVOprob prob, int n, const int* colind, const double* limit) {
  return guard(prob, "QLVOchgglblimit", kModify, [&] {
    chgLimitImpl(prob, n, colind, limit);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgglblimit_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                       const double* limit, int64_t limit_n) {
  return guard(prob, "QLVOchgglblimit_witharraysizes", kModify, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(limit_n, n, "limit");
    chgLimitImpl(prob, n, colind, limit);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgrhs(QLVOprob prob, int n, const int* rowind, const double* rhs) {
  return guard(prob, "QLVOchgrhs", kEdit, [&] {
    chgEach(prob, n, rowind, rhs, true, [&](int i, double v) { setRowRhs(prob, i, v); });
    keptRowSides(prob, n, rowind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgrhs_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n,
                                                  const double* rhs, int64_t rhs_n) {
  return guard(prob, "QLVOchgrhs_witharraysizes", kEdit, [&] {
    checkSize(rowind_n, n, "rowind");
    checkSize(rhs_n, n, "rhs");
    chgEach(prob, n, rowind, rhs, true, [&](int i, double v) { setRowRhs(prob, i, v); });
    keptRowSides(prob, n, rowind);
    return 0;
  });
}
static void chgRangeImpl(QLVOprob_s* p, int n, const int* rowind, const double* rng) {
  for (int k = 0; k < n && rng; ++k)
    if (rng[k] < 0) raise(kQlvoErrInvalidArgument, "range %g is negative", rng[k]);
  chgEach(p, n, rowind, rng, true, [&](int i, double v) {
    setRowRange(p, i, v);
  });
  keptRowSides(p, n, rowind);
}
extern "C" QLVO_API int QLVOchgrhsrange(QLVOprob prob, int n, const int* rowind, const double* rng) {
  return guard(prob, "QLVOchgrhsrange", kEdit, [&] {
    chgRangeImpl(prob, n, rowind, rng);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgrhsrange_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n,
                                                       const double* rng, int64_t rng_n) {
  return guard(prob, "QLVOchgrhsrange_witharraysizes", kEdit, [&] {
    checkSize(rowind_n, n, "rowind");
    checkSize(rng_n, n, "rng");
    chgRangeImpl(prob, n, rowind, rng);
    return 0;
  });
}
static void chgRowTypeImpl(QLVOprob_s* p, int n, const int* rowind, const char* rowtype) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return;
  needPtr(rowind, "rowind");
  needPtr(rowtype, "rowtype");
  for (int k = 0; k < n; ++k) {
    checkRow(p, rowind[k]);
    if (!validRowType(rowtype[k])) raise(kQlvoErrInvalidArgument, "invalid row type '%c'", rowtype[k]);
  }
  for (int k = 0; k < n; ++k) setRowType(p, rowind[k], rowtype[k]);
  keptRowSides(p, n, rowind);
}
extern "C" QLVO_API int QLVOchgrowtype(QLVOprob prob, int n, const int* rowind, const char* rowtype) {
  return guard(prob, "QLVOchgrowtype", kEdit, [&] {
    chgRowTypeImpl(prob, n, rowind, rowtype);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgrowtype_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n,
                                                      const char* rowtype, int64_t rowtype_n) {
  return guard(prob, "QLVOchgrowtype_witharraysizes", kEdit, [&] {
    checkSize(rowind_n, n, "rowind");
    checkSize(rowtype_n, n, "rowtype");
    chgRowTypeImpl(prob, n, rowind, rowtype);
    return 0;
  });
}

static void chgCoefsImpl(QLVOprob_s* p, int64_t n, const int* rowind, const int* colind, const double* coef) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return;
  needPtr(rowind, "rowind");
  needPtr(colind, "colind");
  needPtr(coef, "coef");
  for (int64_t k = 0; k < n; ++k) {
    checkRow(p, rowind[k]);
    checkCol(p, colind[k]);
    if (!std::isfinite(coef[k])) raise(kQlvoErrInvalidArgument, "coefficient %lld is not finite", (long long)k);
  }
  keptCoefs(p, n, rowind, colind, coef);
  if (setEntriesInPlace(p, n, rowind, colind, coef)) return;
  RowStore& rows = rowsForEntries(p);
  for (int64_t k = 0; k < n; ++k) {
    auto& r = rows[rowind[k]];
    auto it = std::lower_bound(r.begin(), r.end(), colind[k], [](const Coef& c, int j) { return c.idx < j; });
    bool found = it != r.end() && it->idx == colind[k];
    if (coef[k] == 0.0) {
      if (!found) continue;
      r.erase(it);
    } else if (found) {
      it->val = coef[k];
    } else {
      r.insert(it, Coef{colind[k], coef[k]});
    }
    noteEntry(p, rowind[k], colind[k], coef[k]);
  }
}
extern "C" QLVO_API int QLVOchgcoef(QLVOprob prob, int row, int col, double coef) {
  return guard(prob, "QLVOchgcoef", kEdit, [&] {
    chgCoefsImpl(prob, 1, &row, &col, &coef);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmcoef(QLVOprob prob, int n, const int* rowind, const int* colind, const double* coef) {
  return guard(prob, "QLVOchgmcoef", kEdit, [&] {
    chgCoefsImpl(prob, n, rowind, colind, coef);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgmcoef64_witharraysizes(QLVOprob prob, int64_t n, const int* rowind, int64_t rowind_n,
                                                      const int* colind, int64_t colind_n, const double* coef,
                                                      int64_t coef_n) {
  return guard(prob, "QLVOchgmcoef64_witharraysizes", kEdit, [&] {
    checkSize(rowind_n, n, "rowind");
    checkSize(colind_n, n, "colind");
    checkSize(coef_n, n, "coef");
    chgCoefsImpl(prob, n, rowind, colind, coef);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadsecurevecs(QLVOprob prob, int nrows, int ncols, const int* rowind, const int* colind) {
  return guard(prob, "QLVOloadsecurevecs", kMeta, [&] {
    secureImpl(prob, nrows, ncols, rowind, colind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOloadsecurevecs_witharraysizes(QLVOprob prob, int nrows, int ncols, const int* rowind,
                                                          int64_t rowind_n, const int* colind, int64_t colind_n) {
  return guard(prob, "QLVOloadsecurevecs_witharraysizes", kMeta, [&] {
    checkSize(rowind_n, nrows, "rowind");
    checkSize(colind_n, ncols, "colind");
    secureImpl(prob, nrows, ncols, rowind, colind);
    return 0;
  });
}

extern "C" QLVO_API int QLVOfixmipentities(QLVOprob prob, int options) {
  return guard(prob, "QLVOfixmipentities", kMeta, [&] {
    if (options & ~3) raise(kQlvoErrInvalidArgument, "unknown option bits %d", options);
    const Results& r = prob->res;
    const std::vector<double>* x = r.mipAvail || r.avail ? &r.x : nullptr;
    if (!x || static_cast<int>(x->size()) != prob->ncols()) raise(kQlvoErrNotAvailable, "no solution available");
    std::vector<double> vals = *x;
    for (int j = 0; j < prob->ncols(); ++j) {
      char t = prob->ctype[j];
      if (t == 'C') continue;
      double v = vals[j];
      if ((options & 1) && t != 'S') v = std::round(v);
      prob->lb[j] = prob->ub[j] = v;
    }
    invalidate(prob);
    return 0;
  });
}
