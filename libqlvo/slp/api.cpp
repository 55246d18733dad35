// Entry points of the nonlinear solve: the solve itself, starting values, and the solver state
// bits the module reads and resets.
#include "slp.h"

#include <cmath>

using namespace qlvo;

namespace {

void setInitValues(QLVOprob_s* p, int n, const int* colind, const double* initial) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
  if (n == 0) return;
  needPtr(colind, "colind");
  needPtr(initial, "initial");
  for (int k = 0; k < n; ++k) {
    checkCol(p, colind[k]);
    checkFinite(initial[k], "initial value");
  }
  if (static_cast<int>(p->nlInit.size()) < p->ncols()) p->nlInit.resize(p->ncols(), NAN);
  for (int k = 0; k < n; ++k) p->nlInit[colind[k]] = initial[k];
}

}  // namespace

extern "C" QLVO_API int QLVOnlpoptimize(QLVOprob prob, const char* flags) {
  return solveImpl(prob, "QLVOnlpoptimize", flags, kSolveNonlinear, nullptr, nullptr);
}

extern "C" QLVO_API int QLVOnlpsetinitval(QLVOprob prob, int n, const int* colind, const double* initial) {
  return guard(prob, "QLVOnlpsetinitval", kMeta, [&] {
    setInitValues(prob, n, colind, initial);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpsetinitval_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                         const double* initial, int64_t initial_n) {
  return guard(prob, "QLVOnlpsetinitval", kMeta, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(initial_n, n, "initial");
    setInitValues(prob, n, colind, initial);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpsetcurrentiv(QLVOprob prob) {
  return guard(prob, "QLVOnlpsetcurrentiv", kMeta, [&] {
    if (prob->res.avail == kQlvoSolAvailNone || static_cast<int>(prob->res.x.size()) != prob->ncols())
      raise(kQlvoErrNotAvailable, "no solution to take the starting values from");
    prob->nlInit = prob->res.x;
    return 0;
  });
}

extern "C" QLVO_API int QSLPsetcurrentiv(QSLPprob nlp) {
  QLVOprob_s* p = slpOwner(nlp);
  return p ? QLVOnlpsetcurrentiv(p) : guardSlp(nlp, "QSLPsetcurrentiv", kMeta, [](QLVOprob_s*) { return 0; });
}

// No nonlinear presolve is kept (the problem is always solved as given): presolve only records
// the state bit, postsolve clears it.
extern "C" QLVO_API int QSLPpresolve(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPpresolve", kMeta, [](QLVOprob_s* p) {
    p->nlState |= kSlpStatePresolved;
    return 0;
  });
}
extern "C" QLVO_API int QSLPpostsolve(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPpostsolve", kMeta, [](QLVOprob_s* p) {
    p->nlState &= ~kSlpStatePresolved;
    return 0;
  });
}
extern "C" QLVO_API int QLVOnlppostsolve(QLVOprob prob) {
  return guard(prob, "QLVOnlppostsolve", kMeta, [&] {
    prob->nlState &= ~kSlpStatePresolved;
    return 0;
  });
}
// The linearisation is built afresh by each solve; construct/unconstruct only keep the state bit.
extern "C" QLVO_API int QLVOslpconstruct(QLVOprob prob) {
  return guard(prob, "QLVOslpconstruct", kMeta, [&] {
    prob->nlState |= kSlpStateConstructed;
    return 0;
  });
}
extern "C" QLVO_API int QLVOslpunconstruct(QLVOprob prob) {
  return guard(prob, "QLVOslpunconstruct", kMeta, [&] {
    prob->nlState &= ~kSlpStateConstructed;
    return 0;
  });
}
extern "C" QLVO_API int QSLPconstruct(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPconstruct", kMeta, [](QLVOprob_s* p) {
    p->nlState |= kSlpStateConstructed;
    return 0;
  });
}
extern "C" QLVO_API int QSLPunconstruct(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPunconstruct", kMeta, [](QLVOprob_s* p) {
    p->nlState &= ~kSlpStateConstructed;
    return 0;
  });
}
