// Strong branching: each candidate bound change re-solved by the dual simplex from the current optimal
// basis, with an iteration limit, on a working copy of the problem (the problem itself is unchanged).
#include "analyses/analyses.h"

#include <climits>
#include <cmath>

#include "interfaces/highs_c_api.h"

using namespace qlvo;

namespace {

int strongBranchImpl(QLVOprob_s* p, int n, const int* colind, int64_t cn, const char* bndtype, int64_t tn,
                     const double* bndval, int64_t vn, int iterlim, double* objval, int64_t on, int* status, int64_t sn,
                     QLVOstrongbranchsolve cb, void* userdata) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "candidate count %d is negative", n);
  struct {
    const void* a;
    int64_t k;
    const char* what;
  } arrays[] = {{colind, cn, "colind"},
                {bndtype, tn, "bndtype"},
                {bndval, vn, "bndval"},
                {objval, on, "objval"},
                {status, sn, "status"}};
  for (auto& a : arrays) {
    if (!n) break;
    needPtr(a.a, a.what);
    if (a.k >= 0) checkSize(a.k, n, a.what);
  }
  for (int k = 0; k < n; ++k) {
    checkCol(p, colind[k]);
    char t = bndtype[k];
    if (t != 'L' && t != 'U' && t != 'B') raise(kQlvoErrInvalidArgument, "bndtype[%d] = '%c' is not L, U or B", k, t);
    if (std::isnan(bndval[k])) raise(kQlvoErrInvalidArgument, "bndval[%d] is NaN", k);
  }
  for (int k = 0; k < n; ++k) {
    objval[k] = 0;
    status[k] = kQlvoLpUnstarted;
  }
  if (!n) return 0;
  std::vector<int> rs(p->nrows()), cs(p->ncols());
  if (p->res.opttype != kQlvoOptLp || p->res.lpstatus != kQlvoLpOptimal || QLVOgetbasis(p, rs.data(), cs.data()) != 0)
    raise(kQlvoErrNotAvailable,
          "strong branching needs an optimal LP solution with its basis (solve the LP relaxation first)");
  Scratch s(p);
  QLVOprob_s* q = s.q;
  q->ctl[controlSlot(QLVO_PRESOLVE)].i = 0;
  q->ctl[controlSlot(QLVO_LPITERLIMIT)].i = iterlim < 0 ? INT_MAX : iterlim;
  for (int k = 0; k < n; ++k) {
    if (solveStopWanted(p)) break;
    int j = colind[k];
    double lo = q->lb[j], up = q->ub[j], v = normBound(bndval[k]);
    if (bndtype[k] != 'U') q->lb[j] = v;
    if (bndtype[k] != 'L') q->ub[j] = v;
    Analysis& a = analysisOf(q);
    a.rowstat = rs;
    a.colstat = cs;
    a.basisLoaded = true;
    s.solve(1, "d");
    const Results& r = q->res;
    status[k] = r.lpstatus;
    if (r.avail)
      objval[k] = r.objval;
    else if (r.lpstatus == kQlvoLpInfeas)
      objval[k] = p->sense * kInf;
    else if (q->highs)
      objval[k] = Highs_getObjectiveValue(q->highs);
    int stop = cb ? cb(q, userdata, k) : 0;
    q->lb[j] = lo;
    q->ub[j] = up;
    if (stop) break;
  }
  return 0;
}

}  // namespace

#define LONG(NAME, ...) return longCall(prob, #NAME, [&] { return __VA_ARGS__; })

extern "C" QLVO_API int QLVOstrongbranch(QLVOprob prob, int n, const int* colind, const char* bndtype,
                                         const double* bndval, int iterlim, double* objval, int* status) {
  LONG(QLVOstrongbranch, strongBranchImpl(prob, n, colind, -1, bndtype, -1, bndval, -1, iterlim, objval, -1, status, -1,
                                          nullptr, nullptr));
}
extern "C" QLVO_API int QLVOstrongbranch_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t cn,
                                                        const char* bndtype, int64_t tn, const double* bndval,
                                                        int64_t vn, int iterlim, double* objval, int64_t on,
                                                        int* status, int64_t sn) {
  LONG(QLVOstrongbranch_witharraysizes, strongBranchImpl(prob, n, colind, cn, bndtype, tn, bndval, vn, iterlim, objval,
                                                         on, status, sn, nullptr, nullptr));
}
extern "C" QLVO_API int QLVOstrongbranchcb(QLVOprob prob, int n, const int* colind, const char* bndtype,
                                           const double* bndval, int iterlim, double* objval, int* status,
                                           QLVOstrongbranchsolve cb, void* userdata) {
  LONG(QLVOstrongbranchcb,
       strongBranchImpl(prob, n, colind, -1, bndtype, -1, bndval, -1, iterlim, objval, -1, status, -1, cb, userdata));
}
extern "C" QLVO_API int QLVOstrongbranchcb_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t cn,
                                                          const char* bndtype, int64_t tn, const double* bndval,
                                                          int64_t vn, int iterlim, double* objval, int64_t on,
                                                          int* status, int64_t sn, QLVOstrongbranchsolve cb,
                                                          void* userdata) {
  LONG(QLVOstrongbranchcb_witharraysizes,
       strongBranchImpl(prob, n, colind, cn, bndtype, tn, bndval, vn, iterlim, objval, on, status, sn, cb, userdata));
}
