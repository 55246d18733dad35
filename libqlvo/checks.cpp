// The argument checks every entry point shares: pointers, indices, ranges, array sizes, bound changes.
#include "internal.h"

#include <cmath>

namespace qlvo {

void needPtr(const void* ptr, const char* what) {
  if (!ptr) raise(kQlvoErrInvalidArgument, "%s must not be null", what);
}
void needArray(const void* ptr, int64_t count, const char* what) {
  if (count > 0) needPtr(ptr, what);
}
void checkCol(const QLVOprob_s* p, int j, const char* what) {
  if (j < 0 || j >= p->ncols()) raise(kQlvoErrIndexRange, "%s index %d out of range (%d columns)", what, j, p->ncols());
}
void checkRow(const QLVOprob_s* p, int i, const char* what) {
  if (i < 0 || i >= p->nrows()) raise(kQlvoErrIndexRange, "%s index %d out of range (%d rows)", what, i, p->nrows());
}
void checkRange(int first, int last, int count, const char* what) {
  if (first < 0 || last < first - 1 || last >= count)
    raise(kQlvoErrIndexRange, "%s range %d..%d out of range (%d %s)", what, first, last, count, what);
}
void checkSize(int64_t have, int64_t need, const char* what) {
  if (have < need)
    raise(kQlvoErrBufferTooSmall, "array %s has %lld elements, %lld needed", what, (long long)have, (long long)need);
}
void checkFinite(double v, const char* what) {
  if (!std::isfinite(v)) raise(kQlvoErrInvalidArgument, "%s is not a finite number", what);
}
bool checkBoundChanges(const QLVOprob_s* p, int n, const int* colind, const char* bndtype, const double* bndval) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return false;
  needPtr(colind, "colind");
  needPtr(bndtype, "bndtype");
  needPtr(bndval, "bndval");
  for (int k = 0; k < n; ++k) {
    checkCol(p, colind[k]);
    char t = bndtype[k];
    if (t != 'L' && t != 'U' && t != 'B')
      raise(kQlvoErrInvalidArgument, "invalid bound type '%c' (expected L, U or B)", t);
    if (std::isnan(bndval[k])) raise(kQlvoErrInvalidArgument, "bound value %d is NaN", k);
  }
  return true;
}

}  // namespace qlvo
