// The whole-problem loads with array sizes: every array is checked against the count the load will
// read before the load (and its own checks of offsets and indices) runs.
#include "internal.h"

#include <algorithm>

using namespace qlvo;

namespace {

struct Arr {
  const void* ptr;
  int64_t n;
};

// Highest offset a start/length pair of arrays reaches (the elements the load reads).
int64_t reach(const int64_t* start, int64_t start_n, const int* len, int64_t len_n, int count, bool closing) {
  if (!start || count <= 0) return 0;
  checkSize(start_n, closing && !len ? count + 1 : count, "start");
  if (len) checkSize(len_n, count, "collen");
  checkColumnStarts(nullptr, start, len, count);
  if (!len) return start[count];
  int64_t need = 0;
  for (int k = 0; k < count; ++k)
    need = std::max(need, start[k] > INT64_MAX - len[k] ? INT64_MAX : start[k] + len[k]);
  return need;
}

void sized(Arr a, int64_t need, const char* what) {
  if (a.ptr && need > 0) checkSize(a.n, need, what);
}

struct Sized {
  int ncols, nrows;
  Arr rowtype, rhs, rng, obj;
  const int64_t* start;
  int64_t start_n;
  const int* collen;
  int64_t collen_n;
  Arr rowind, rowcoef, lb, ub;
  int64_t nobjq = 0;
  Arr q1{}, q2{}, qv{};
  int nqrows = 0;
  Arr qrowind{};
  const int64_t* nrowq = nullptr;
  int64_t nrowq_n = 0;
  Arr rq1{}, rq2{}, rqv{};
  int nent = 0, nsets = 0;
  Arr coltype{}, entind{}, limit{}, settype{};
  const int64_t* setstart = nullptr;
  int64_t setstart_n = 0;
  Arr setind{}, refval{};

  void check() const {
    sized(rowtype, nrows, "rowtype");
    sized(rhs, nrows, "rhs");
    sized(rng, nrows, "rng");
    sized(obj, ncols, "objcoef");
    sized(lb, ncols, "lb");
    sized(ub, ncols, "ub");
    int64_t nnz = reach(start, start_n, collen, collen_n, ncols, true);
    sized(rowind, nnz, "rowind");
    sized(rowcoef, nnz, "rowcoef");
    sized(q1, nobjq, "objqcol1");
    sized(q2, nobjq, "objqcol2");
    sized(qv, nobjq, "objqcoef");
    sized(qrowind, nqrows, "qrowind");
    if (nrowq && nqrows > 0) {
      checkSize(nrowq_n, nqrows, "nrowqcoefs");
      int64_t t = 0;
      for (int k = 0; k < nqrows; ++k) {
        if (nrowq[k] < 0)
          raise(kQlvoErrInvalidArgument, "nrowqcoefs[%d] is negative (%lld)", k, static_cast<long long>(nrowq[k]));
        if (nrowq[k] > INT64_MAX - t) raise(kQlvoErrInvalidArgument, "nrowqcoefs adds up beyond 64 bits");
        t += nrowq[k];
      }
      sized(rq1, t, "rowqcol1");
      sized(rq2, t, "rowqcol2");
      sized(rqv, t, "rowqcoef");
    }
    sized(coltype, nent, "coltype");
    sized(entind, nent, "entind");
    sized(limit, nent, "limit");
    sized(settype, nsets, "settype");
    if (setstart && nsets > 0) {
      checkSize(setstart_n, nsets + 1, "setstart");
      int64_t t = std::max<int64_t>(setstart[nsets], 0);
      sized(setind, t, "setind");
      sized(refval, t, "refval");
    }
  }
};

}  // namespace

#define LP_PARAMS QLVO_LOADLP_SIZED_PARAMS
#define QP_PARAMS QLVO_LOADQP_SIZED_PARAMS
#define QC_PARAMS QLVO_LOADQC_SIZED_PARAMS
#define MIP_PARAMS QLVO_LOADMIP_SIZED_PARAMS
#define LP_SIZED                                                                                                    \
  Sized s{ncols,  nrows,    {rowtype, rowtype_n}, {rhs, rhs_n},         {rng, rng_n}, {obj, obj_n}, start, start_n, \
          collen, collen_n, {rowind, rowind_n},   {rowcoef, rowcoef_n}, {lb, lb_n},   {ub, ub_n}};
#define QP_SIZED                 \
  s.nobjq = nobjq;               \
  s.q1 = {objqcol1, objqcol1_n}; \
  s.q2 = {objqcol2, objqcol2_n}; \
  s.qv = {objqcoef, objqcoef_n};
#define QC_SIZED                    \
  s.nqrows = nqrows;                \
  s.qrowind = {qrowind, qrowind_n}; \
  s.nrowq = nrowqcoefs;             \
  s.nrowq_n = nrowqcoefs_n;         \
  s.rq1 = {rowqcol1, rowqcol1_n};   \
  s.rq2 = {rowqcol2, rowqcol2_n};   \
  s.rqv = {rowqcoef, rowqcoef_n};
#define MIP_SIZED                   \
  s.nent = nentities;               \
  s.nsets = nsets;                  \
  s.coltype = {coltype, coltype_n}; \
  s.entind = {entind, entind_n};    \
  s.limit = {limit, limit_n};       \
  s.settype = {settype, settype_n}; \
  s.setstart = setstart;            \
  s.setstart_n = setstart_n;        \
  s.setind = {setind, setind_n};    \
  s.refval = {refval, refval_n};
#define LP_ARGS prob, name, ncols, nrows, rowtype, rhs, rng, obj, start, collen, rowind, rowcoef, lb, ub
#define QP_ARGS nobjq, objqcol1, objqcol2, objqcoef
#define QC_ARGS nqrows, qrowind, nrowqcoefs, rowqcol1, rowqcol2, rowqcoef
#define MIP_ARGS nentities, nsets, coltype, entind, limit, settype, setstart, setind, refval

// The unsized load does the work under the same lock; its failure text names it.
#define SIZED_LOAD(fn, params, fill, call)                   \
  extern "C" QLVO_API int fn##_witharraysizes params {       \
    return guard(prob, #fn "_witharraysizes", kModify, [&] { \
      LP_SIZED fill s.check();                               \
      return fn call;                                        \
    });                                                      \
  }

#define P(...) (__VA_ARGS__)
SIZED_LOAD(QLVOloadqp64, P(LP_PARAMS, QP_PARAMS), QP_SIZED, P(LP_ARGS, QP_ARGS))
SIZED_LOAD(QLVOloadmip64, P(LP_PARAMS, MIP_PARAMS), MIP_SIZED, P(LP_ARGS, MIP_ARGS))
SIZED_LOAD(QLVOloadmiqp64, P(LP_PARAMS, QP_PARAMS, MIP_PARAMS), QP_SIZED MIP_SIZED, P(LP_ARGS, QP_ARGS, MIP_ARGS))
SIZED_LOAD(QLVOloadqcqp64, P(LP_PARAMS, QP_PARAMS, QC_PARAMS), QP_SIZED QC_SIZED, P(LP_ARGS, QP_ARGS, QC_ARGS))
SIZED_LOAD(QLVOloadmiqcqp64, P(LP_PARAMS, QP_PARAMS, QC_PARAMS, MIP_PARAMS), QP_SIZED QC_SIZED MIP_SIZED,
           P(LP_ARGS, QP_ARGS, QC_ARGS, MIP_ARGS))
