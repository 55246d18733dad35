// The two sides of a row: a ranged row keeps its lower side exactly as it was given (rlo) beside its
// right-hand side (the upper side) and its range, so that a lower side given as such is not lost to
// the rounding of rhs - range; QLVOchgrowlower gives ranged rows their exact lower sides.
#include "internal.h"

#include <cmath>

namespace qlvo {

double lowerOf(double rhs, double rng) { return rng >= kInf ? -kInf : clampInf(rhs - rng); }

void setRowRhs(QLVOprob_s* p, int i, double rhs) {
  p->rhs[i] = clampInf(rhs);
  if (p->rtype[i] == 'R') p->rlo[i] = lowerOf(p->rhs[i], p->rng[i]);  // the range is kept
}

void setRowType(QLVOprob_s* p, int i, char type) {
  // A row that becomes ranged starts with range 0; a ranged row keeps its sides.
  if (type != 'R' || p->rtype[i] != 'R') {
    p->rng[i] = 0;
    p->rlo[i] = type == 'R' ? p->rhs[i] : 0.0;
  }
  p->rtype[i] = type;
}

void setRowRange(QLVOprob_s* p, int i, double rng) {
  p->rng[i] = clampInf(rng);
  p->rlo[i] = lowerOf(p->rhs[i], p->rng[i]);
  p->rtype[i] = 'R';
}

}  // namespace qlvo

using namespace qlvo;

extern "C" QLVO_API int QLVOgetrowlower(QLVOprob prob, double* lower, int first, int last) {
  return guard(prob, "QLVOgetrowlower", kRead, [&] {
    checkRange(first, last, prob->nrows(), "rows");
    if (last < first) return 0;
    needPtr(lower, "lower");
    for (int i = first; i <= last; ++i) {
      char t = prob->rtype[i];
      lower[i - first] = t == 'R' ? prob->rlo[i] : t == 'G' || t == 'E' ? prob->rhs[i] : -kInf;
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOchgrowlower(QLVOprob prob, int n, const int* rowind, const double* lower) {
  return guard(prob, "QLVOchgrowlower", kEdit, [&] {
    if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
    if (n == 0) return 0;
    needPtr(rowind, "rowind");
    needPtr(lower, "lower");
    for (int k = 0; k < n; ++k) {
      checkRow(prob, rowind[k]);
      int i = rowind[k];
      if (prob->rtype[i] != 'R') raise(kQlvoErrInvalidArgument, "row %d is not a ranged row", i);
      if (std::isnan(lower[k]) || clampInf(lower[k]) > prob->rhs[i])
        raise(kQlvoErrInvalidArgument, "lower side %g of row %d is NaN or above its right-hand side %g", lower[k], i,
              prob->rhs[i]);
    }
    for (int k = 0; k < n; ++k) {
      int i = rowind[k];
      prob->rlo[i] = clampInf(lower[k]);
      prob->rng[i] = prob->rlo[i] <= -kInf ? kInf : clampInf(prob->rhs[i] - prob->rlo[i]);
    }
    keptRowSides(prob, n, rowind);
    return 0;
  });
}
