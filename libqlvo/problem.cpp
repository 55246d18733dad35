// Problem lifecycle: creation, destruction, the nonlinear companion, names, whole-problem loads, copies.
#include "internal.h"
#include "array_scan.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace qlvo;

namespace qlvo {

// Copies (or moves) the model part of a problem: everything but controls, callbacks and results.
void copyModel(QLVOprob_s* d, QLVOprob_s* s, bool move) {
  d->solveCache.reset();
  auto take = [&](auto& a, auto& b) {
    if (move)
      a = std::move(b);
    else
      a = b;
  };
  take(d->obj, s->obj);
  take(d->lb, s->lb);
  take(d->ub, s->ub);
  take(d->limitStore, s->limitStore);
  take(d->ctype, s->ctype);
  take(d->rtype, s->rtype);
  take(d->rhs, s->rhs);
  take(d->rng, s->rng);
  take(d->rlo, s->rlo);
  {
    std::lock_guard<std::mutex> lk(s->rowsMtx);  // not while a reader builds the rows
    take(d->rowStore, s->rowStore);
    take(d->cols, s->cols);  // a copy shares the column form (changed in place only while not shared)
    take(d->colLag, s->colLag);
    d->rowsPending.store(s->rowsPending.load());
    d->rowsDropped.store(s->rowsDropped.load());
  }
  take(d->indCol, s->indCol);
  take(d->indComp, s->indComp);
  take(d->rflags, s->rflags);
  take(d->sets, s->sets);
  take(d->objQ, s->objQ);
  take(d->objN, s->objN);
  take(d->objCtl, s->objCtl);
  take(d->secureRow, s->secureRow);
  take(d->secureCol, s->secureCol);
  take(d->nlcoefs, s->nlcoefs);
  {  // the log file belongs to the destination
    std::string log = std::move(d->input.logFile);
    take(d->input, s->input);
    d->input.logFile = std::move(log);
  }
  take(d->nlInit, s->nlInit);
  take(d->nlRowStatus, s->nlRowStatus);
  take(d->nlDetRow, s->nlDetRow);
  take(d->slpd, s->slpd);
  d->objConstSlot = s->objConstSlot;
  d->sense = s->sense;
  for (int k = 0; k < 8; ++k) take(d->names[k], s->names[k]);
  if (move) {
    d->rowQ = std::move(s->rowQ);
  } else {
    d->rowQ.clear();
    for (auto& q : s->rowQ) d->rowQ.push_back(q ? std::make_unique<QRow>(*q) : nullptr);
  }
  d->mipStarts.clear();
}

void checkColumnStarts(const int* s32, const int64_t* s64, const int* collen, int ncols) {
  if (ncols <= 0 || (!s32 && !s64)) return;
  auto at = [&](int k) { return s32 ? static_cast<int64_t>(s32[k]) : s64[k]; };
  // The common case in one pass by pieces; the first fault is looked for only when there is one.
  if (s64 && !collen &&
      !anyPiece(ncols, [&](int64_t b, int64_t e) { return anyNegativeOrDescent(s64 + b, e - b + 1); }))
    return;
  for (int j = 0; j < ncols; ++j) {
    if (at(j) < 0) raise(kQlvoErrInvalidArgument, "start of column %d is negative (%lld)", j, (long long)at(j));
    if (collen && collen[j] < 0) raise(kQlvoErrInvalidArgument, "length of column %d is negative (%d)", j, collen[j]);
    if (!collen && at(j + 1) < at(j))
      raise(kQlvoErrInvalidArgument, "start of column %d (%lld) is below that of column %d (%lld)", j + 1,
            (long long)at(j + 1), j, (long long)at(j));
  }
}

}  // namespace qlvo

namespace {

// Column starts from 0 (ncols + 1 offsets) and the entries they index: the given arrays from their
// first used entry on, or, with column lengths, the entries repacked into ri/rv.
std::vector<int64_t> toStarts(const int* s32, const int64_t* s64, const int* collen, int ncols, int64_t& nnz,
                              std::vector<int>& ri, std::vector<double>& rv, const int*& rowind,
                              const double*& rowcoef) {
  std::vector<int64_t> st(ncols + 1, 0);
  nnz = 0;
  if (ncols == 0 || (!s32 && !s64)) return st;
  auto at = [&](int k) { return s32 ? static_cast<int64_t>(s32[k]) : s64[k]; };
  checkColumnStarts(s32, s64, collen, ncols);
  if (collen) {
    int64_t pos = 0;
    for (int j = 0; j < ncols; ++j) {
      st[j] = pos;
      if (collen[j] > 0) {
        needPtr(rowind, "rowind");
        needPtr(rowcoef, "rowcoef");
        ri.insert(ri.end(), rowind + at(j), rowind + at(j) + collen[j]);
        rv.insert(rv.end(), rowcoef + at(j), rowcoef + at(j) + collen[j]);
      }
      pos += collen[j];
    }
    st[ncols] = pos;
    rowind = ri.data();
    rowcoef = rv.data();
  } else {
    int64_t b = at(0), e = at(ncols);
    for (int j = 0; j <= ncols; ++j) st[j] = at(j) - b;
    if (e > b) {
      needPtr(rowind, "rowind");
      needPtr(rowcoef, "rowcoef");
      rowind += b;
      rowcoef += b;
    }
  }
  nnz = st[ncols];
  return st;
}

struct LoadArgs {
  const char* name;
  int ncols, nrows;
  const char* rowtype;
  const double *rhs, *rng, *obj;
  const int* start32;
  const int64_t* start64;
  const int* collen;
  const int* rowind;
  const double *rowcoef, *lb, *ub;
  int64_t nobjq = 0;
  const int *q1 = nullptr, *q2 = nullptr;
  const double* qv = nullptr;
  int nqrows = 0;
  const int* qrowind = nullptr;
  const int64_t* nrowq = nullptr;
  const int *rq1 = nullptr, *rq2 = nullptr;
  const double* rqv = nullptr;
  int nent = 0, nsets = 0;
  const char* coltype = nullptr;
  const int* entind = nullptr;
  const double* limit = nullptr;
  const char* settype = nullptr;
  const int64_t* setstart = nullptr;
  const int* setind = nullptr;
  const double* refval = nullptr;
};

void loadImpl(QLVOprob_s* p, const LoadArgs& a) {
  if (a.ncols < 0 || a.nrows < 0) raise(kQlvoErrInvalidArgument, "negative row or column count");
  if (a.name && std::strlen(a.name) > QLVO_MAXPROBNAMELEN)
    raise(kQlvoErrInvalidArgument, "problem name longer than %d bytes", QLVO_MAXPROBNAMELEN);
  std::unique_ptr<QLVOprob_s> t(new QLVOprob_s);
  initControls(t.get());
  clearModel(t.get());
  addRowsImpl(t.get(), a.nrows, 0, a.rowtype, a.rhs, a.rng, nullptr, 0, nullptr, nullptr);
  int64_t nnz = 0;
  std::vector<int> ri;
  std::vector<double> rv;
  const int* rowind = a.rowind;
  const double* rowcoef = a.rowcoef;
  std::vector<int64_t> st;
  const int64_t* starts = a.start64;  // 64-bit starts from 0 without lengths serve as they are
  if (a.ncols > 0 && a.start64 && !a.collen && a.start64[0] == 0) {
    checkColumnStarts(nullptr, a.start64, nullptr, a.ncols);
    nnz = a.start64[a.ncols];
  } else {
    st = toStarts(a.start32, a.start64, a.collen, a.ncols, nnz, ri, rv, rowind, rowcoef);
    starts = st.data();
  }
  if (nnz > 0) {
    needPtr(rowind, "rowind");
    needPtr(rowcoef, "rowcoef");
  }
  // The columns go to the column form alone: the rows are built only when something reads them.
  addColsImpl(t.get(), a.ncols, nnz, a.obj, starts, a.ncols + 1, rowind, rowcoef, a.lb, a.ub, true);
  if (a.nobjq < 0) raise(kQlvoErrInvalidArgument, "negative quadratic count");
  if (a.nobjq > 0) {
    needPtr(a.q1, "objqcol1");
    needPtr(a.q2, "objqcol2");
    needPtr(a.qv, "objqcoef");
    for (int64_t k = 0; k < a.nobjq; ++k) {
      checkCol(t.get(), a.q1[k]);
      checkCol(t.get(), a.q2[k]);
      checkFinite(a.qv[k], "quadratic objective coefficient");
    }
    sumIntoMap(t->objQ, a.nobjq, a.q1, a.q2, a.qv);
  }
  if (a.nqrows < 0) raise(kQlvoErrInvalidArgument, "negative quadratic row count");
  if (a.nqrows > 0) {
    needPtr(a.qrowind, "qrowind");
    needPtr(a.nrowq, "nrowqcoefs");
    for (int k = 0; k < a.nqrows; ++k)
      if (a.nrowq[k] < 0)
        raise(kQlvoErrInvalidArgument, "nrowqcoefs[%d] is negative (%lld)", k, static_cast<long long>(a.nrowq[k]));
  }
  int64_t pos = 0;
  for (int k = 0; k < a.nqrows; ++k) {
    checkRow(t.get(), a.qrowind[k]);
    auto& q = t->rowQ[a.qrowind[k]];
    int64_t first = pos;
    for (int64_t e = pos + a.nrowq[k]; pos < e; ++pos) {
      needPtr(a.rq1, "rowqcol1");
      needPtr(a.rq2, "rowqcol2");
      needPtr(a.rqv, "rowqcoef");
      checkCol(t.get(), a.rq1[pos]);
      checkCol(t.get(), a.rq2[pos]);
      checkFinite(a.rqv[pos], "quadratic row coefficient");
    }
    // entries in any order: summed into the row's array in one pass
    if (!q) q = std::make_unique<QRow>();
    if (pos > first) sumIntoRow(*q, pos - first, a.rq1 + first, a.rq2 + first, a.rqv + first);
  }
  if (a.nent < 0 || a.nsets < 0) raise(kQlvoErrInvalidArgument, "negative entity or set count");
  if (a.nent > 0) {
    chgColTypeImpl(t.get(), a.nent, a.entind, a.coltype);
    // limits only for the semi-continuous and partial-integer entities
    if (anySemiColType(a.coltype, a.nent))
      for (int k = 0; k < a.nent; ++k) {
        char c = a.coltype[k];
        if (c == 'S' || c == 'R' || c == 'P') {
          needPtr(a.limit, "limit");
          if (!(a.limit[k] >= 0))
            raise(kQlvoErrInvalidArgument, "limit %g (entry %d) is negative or NaN", a.limit[k], k);
          if (a.limit[k] != 0) limitForEdit(t.get(), a.entind[k]) = clampInf(a.limit[k]);
        }
      }
  }
  if (a.nsets > 0) {
    // Whole-problem loads pass no member count: setstart carries its closing entry.
    needPtr(a.setstart, "setstart");
    addSetsImpl(t.get(), a.nsets, a.setstart[a.nsets], a.settype, a.setstart, a.nsets + 1, a.setind, a.refval);
  }
  p->name = a.name ? a.name : "";  // a whole new problem: its name too, an empty one included
  copyModel(p, t.get(), true);
}

}  // namespace

extern "C" QLVO_API int QLVOcreateprob(QLVOprob* prob) {
  return guardGlobal("QLVOcreateprob", [&] {
    needPtr(prob, "prob");
    *prob = nullptr;
    if (envInitLevel() <= 0) raise(kQlvoErrNotInitialized, "the environment is not initialised (call QLVOinit first)");
    auto* p = new QLVOprob_s;
    p->magic = kMagic;
    p->kind = kKindProb;
    p->owner = p;
    initControls(p);
    clearModel(p);
    registerHandle(p);
    *prob = p;
    return 0;
  });
}

extern "C" QLVO_API int QLVOdestroyprob(QLVOprob prob) {
  if (!isLive(prob, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVOdestroyprob: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  void* highs = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(prob->mtx);
    if (prob->inuse.load()) {
      int code = tlSolving == prob ? kQlvoErrDuringSolve : kQlvoInUse;
      setError(prob, code, "QLVOdestroyprob: problem in use by a running optimisation");
      return code;
    }
    if (prob->slp) unregisterHandle(prob->slp);
    unregisterHandle(prob);
    highs = prob->highs;
    prob->highs = nullptr;
  }
  if (prob->slp) dropUserFunctions(prob->slp);
  delete prob->slp;
  delete prob;
  if (highs) releaseHighs(highs);
  return kQlvoOk;
}

extern "C" QLVO_API int QSLPcreateprob(QSLPprob* nlp, QLVOprob* prob) {
  if (!nlp || !prob) {
    setGlobalError(kQlvoErrInvalidArgument, "QSLPcreateprob: null argument");
    return kQlvoErrInvalidArgument;
  }
  *nlp = nullptr;
  QLVOprob p = *prob;
  return guard(p, "QSLPcreateprob", kMeta, [&] {
    if (p->slp) raise(kQlvoErrInvalidArgument, "the problem already has a nonlinear companion");
    auto* s = new QSLPprob_s;
    s->magic = kMagic;
    s->kind = kKindSlp;
    s->owner = p;
    p->slp = s;
    registerHandle(s);
    *nlp = s;
    return 0;
  });
}

extern "C" QLVO_API int QSLPdestroyprob(QSLPprob nlp) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPdestroyprob: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return guard(p, "QSLPdestroyprob", kMeta, [&] {
    unregisterHandle(nlp);
    p->slp = nullptr;
    dropUserFunctions(nlp);
    delete nlp;
    return 0;
  });
}

extern "C" QLVO_API int QLVOisprobinuse(QLVOprob prob, int* inuse) {
  if (!isLive(prob, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVOisprobinuse: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  if (!inuse) return failOut(prob, "QLVOisprobinuse", kQlvoErrInvalidArgument, "null output pointer");
  *inuse = prob->inuse.load() ? 1 : 0;
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOsetprobname(QLVOprob prob, const char* name) {
  return guard(prob, "QLVOsetprobname", kMeta, [&] {
    needPtr(name, "name");
    if (std::strlen(name) > QLVO_MAXPROBNAMELEN)
      raise(kQlvoErrInvalidArgument, "problem name longer than %d bytes", QLVO_MAXPROBNAMELEN);
    prob->name = name;
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetprobname(QLVOprob prob, char* buf) {
  return guard(prob, "QLVOgetprobname", kRead, [&] {
    needPtr(buf, "buffer");
    std::memcpy(buf, prob->name.c_str(), prob->name.size() + 1);
    return 0;
  });
}

extern "C" QLVO_API int QLVOcopyprob(QLVOprob dest, QLVOprob src, const char* name) {
  if (!isLive(src, kKindProb)) {
    if (isLive(dest, kKindProb))
      return failOut(dest, "QLVOcopyprob", kQlvoErrInvalidHandle, "invalid source problem handle");
    setGlobalError(kQlvoErrInvalidHandle, "QLVOcopyprob: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  if (dest == src)
    return failOut(dest, "QLVOcopyprob", kQlvoErrInvalidArgument, "source and destination are the same problem");
  std::unique_ptr<QLVOprob_s> tmp;
  std::string srcName;
  int rc = guard(src, "QLVOcopyprob", kRead, [&] {
    tmp.reset(new QLVOprob_s);
    copyModel(tmp.get(), src, false);
    srcName = src->name;
    return 0;
  });
  if (rc) {  // the failure (out of memory, mostly) is the copy's: told on dest, where the caller looks
    std::string text;
    {
      std::lock_guard<std::mutex> lk(src->errMtx);
      text = src->errText;
    }
    setError(dest, rc, text);
    return rc;
  }
  return guard(dest, "QLVOcopyprob", kModify, [&] {
    if (name && std::strlen(name) > QLVO_MAXPROBNAMELEN) raise(kQlvoErrInvalidArgument, "problem name too long");
    copyModel(dest, tmp.get(), true);
    dest->name = name && *name ? name : srcName;
    return 0;
  });
}

extern "C" QLVO_API int QSLPcopyprob(QSLPprob dest, QSLPprob src, const char* name) {
  (void)name;
  QLVOprob_s* d = slpOwner(dest);
  if (!d || !slpOwner(src)) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPcopyprob: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  // The nonlinear companion holds no data of its own yet: nothing to copy.
  return guard(d, "QSLPcopyprob", kMeta, [&] { return 0; });
}

// ---- whole-problem loads ----------------------------------------------------------------------

#define LOAD_COMMON \
  LoadArgs a{name, ncols, nrows, rowtype, rhs, rng, obj, nullptr, start, collen, rowind, rowcoef, lb, ub};

// The optional parts of a load, named alike in every entry point that takes them.
#define LOAD_OBJQ a.nobjq = nobjq, a.q1 = objqcol1, a.q2 = objqcol2, a.qv = objqcoef;
#define LOAD_QROWS \
  a.nqrows = nqrows, a.qrowind = qrowind, a.nrowq = nrowqcoefs, a.rq1 = rowqcol1, a.rq2 = rowqcol2, a.rqv = rowqcoef;
#define LOAD_ENTITIES                                                                                                \
  a.nent = nentities, a.nsets = nsets, a.coltype = coltype, a.entind = entind, a.limit = limit, a.settype = settype, \
  a.setstart = setstart, a.setind = setind, a.refval = refval;

extern "C" QLVO_API int QLVOloadlp(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                   const double* rhs, const double* rng, const double* obj, const int* start,
                                   const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                   const double* ub) {
  return guard(prob, "QLVOloadlp", kModify, [&] {
    LoadArgs a{name, ncols, nrows, rowtype, rhs, rng, obj, start, nullptr, collen, rowind, rowcoef, lb, ub};
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadlp64(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                     const double* rhs, const double* rng, const double* obj, const int64_t* start,
                                     const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                     const double* ub) {
  return guard(prob, "QLVOloadlp64", kModify, [&] {
    LOAD_COMMON
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadlp64_witharraysizes(QLVOprob prob, const char* name, int ncols, int nrows,
                                                    const char* rowtype, int64_t rowtype_n, const double* rhs,
                                                    int64_t rhs_n, const double* rng, int64_t rng_n, const double* obj,
                                                    int64_t obj_n, const int64_t* start, int64_t start_n,
                                                    const int* collen, int64_t collen_n, const int* rowind,
                                                    int64_t rowind_n, const double* rowcoef, int64_t rowcoef_n,
                                                    const double* lb, int64_t lb_n, const double* ub, int64_t ub_n) {
  return guard(prob, "QLVOloadlp64_witharraysizes", kModify, [&] {
    if (nrows > 0) {
      checkSize(rowtype_n, nrows, "rowtype");
      checkSize(rhs_n, nrows, "rhs");
      if (rng) checkSize(rng_n, nrows, "rng");
    }
    if (ncols > 0) {
      if (obj) checkSize(obj_n, ncols, "obj");
      if (lb) checkSize(lb_n, ncols, "lb");
      if (ub) checkSize(ub_n, ncols, "ub");
      if (collen) checkSize(collen_n, ncols, "collen");
      if (start) checkSize(start_n, collen ? ncols : ncols + 1, "start");
    }
    if (start && ncols > 0) {
      int64_t need = 0;
      for (int j = 0; j < ncols; ++j) need = std::max(need, collen ? start[j] + collen[j] : start[j + 1]);
      checkSize(rowind_n, need, "rowind");
      checkSize(rowcoef_n, need, "rowcoef");
    }
    LOAD_COMMON
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadqp64(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                     const double* rhs, const double* rng, const double* obj, const int64_t* start,
                                     const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                     const double* ub, int64_t nobjq, const int* objqcol1, const int* objqcol2,
                                     const double* objqcoef) {
  return guard(prob, "QLVOloadqp64", kModify, [&] {
    LOAD_COMMON
    LOAD_OBJQ
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadmip64(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                      const double* rhs, const double* rng, const double* obj, const int64_t* start,
                                      const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                      const double* ub, int nentities, int nsets, const char* coltype,
                                      const int* entind, const double* limit, const char* settype,
                                      const int64_t* setstart, const int* setind, const double* refval) {
  return guard(prob, "QLVOloadmip64", kModify, [&] {
    LOAD_COMMON
    LOAD_ENTITIES
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadmiqp64(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                       const double* rhs, const double* rng, const double* obj, const int64_t* start,
                                       const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                       const double* ub, int64_t nobjq, const int* objqcol1, const int* objqcol2,
                                       const double* objqcoef, int nentities, int nsets, const char* coltype,
                                       const int* entind, const double* limit, const char* settype,
                                       const int64_t* setstart, const int* setind, const double* refval) {
  return guard(prob, "QLVOloadmiqp64", kModify, [&] {
    LOAD_COMMON
    LOAD_OBJQ
    LOAD_ENTITIES
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadqcqp64(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                       const double* rhs, const double* rng, const double* obj, const int64_t* start,
                                       const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                       const double* ub, int64_t nobjq, const int* objqcol1, const int* objqcol2,
                                       const double* objqcoef, int nqrows, const int* qrowind,
                                       const int64_t* nrowqcoefs, const int* rowqcol1, const int* rowqcol2,
                                       const double* rowqcoef) {
  return guard(prob, "QLVOloadqcqp64", kModify, [&] {
    LOAD_COMMON
    LOAD_OBJQ
    LOAD_QROWS
    loadImpl(prob, a);
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadmiqcqp64(QLVOprob prob, const char* name, int ncols, int nrows, const char* rowtype,
                                         const double* rhs, const double* rng, const double* obj, const int64_t* start,
                                         const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                                         const double* ub, int64_t nobjq, const int* objqcol1, const int* objqcol2,
                                         const double* objqcoef, int nqrows, const int* qrowind,
                                         const int64_t* nrowqcoefs, const int* rowqcol1, const int* rowqcol2,
                                         const double* rowqcoef, int nentities, int nsets, const char* coltype,
                                         const int* entind, const double* limit, const char* settype,
                                         const int64_t* setstart, const int* setind, const double* refval) {
  return guard(prob, "QLVOloadmiqcqp64", kModify, [&] {
    LOAD_COMMON
    LOAD_OBJQ
    LOAD_QROWS
    LOAD_ENTITIES
    loadImpl(prob, a);
    return 0;
  });
}
