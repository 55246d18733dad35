// Solution getters, loaded solutions and MIP starts.
#include "internal.h"
#include "search/search.h"
#include "highs/highs.h"

#include <cmath>

using namespace qlvo;

namespace {

enum Vec { kX, kSlack, kDual, kDj };

const std::vector<double>& vecOf(const Results& r, Vec v) {
  switch (v) {
    case kX: return r.x;
    case kSlack: return r.slack;
    case kDual: return r.dual;
    default: return r.dj;
  }
}

int availOf(const Results& r, Vec v) {
  if (v == kDual || v == kDj) return r.dualsAvail ? r.avail : kQlvoSolAvailNone;
  return r.avail;
}

// Status-reporting range read: status 0 and nothing written when the vector is not available.
void statusRead(QLVOprob_s* p, Vec v, int* status, double* out, int64_t n, int first, int last) {
  bool rows = v == kSlack || v == kDual;
  checkRange(first, last, rows ? p->nrows() : p->ncols(), rows ? "rows" : "columns");
  int a = availOf(p->res, v);
  if (status) *status = a;
  if (!a || !out || last < first) return;
  if (n >= 0) checkSize(n, last - first + 1, "values");
  const std::vector<double>& src = vecOf(p->res, v);
  for (int k = first; k <= last; ++k) out[k - first] = src[k];
}

// Whole-vector read: fails when a requested vector is not available.
void wholeRead(QLVOprob_s* p, double* x, int64_t nx, double* s, int64_t ns, double* d, int64_t nd, double* dj,
               int64_t ndj) {
  const Results& r = p->res;
  if ((x || s) && !r.avail) raise(kQlvoErrNotAvailable, "no solution is available");
  if ((d || dj) && !(r.avail && r.dualsAvail))
    raise(kQlvoErrNotAvailable, "dual values and reduced costs are not available%s",
          r.mipAvail ? " after a MIP solve" : "");
  auto put = [](double* out, int64_t n, const std::vector<double>& src, const char* what) {
    if (!out) return;
    if (n >= 0) checkSize(n, static_cast<int64_t>(src.size()), what);
    std::copy(src.begin(), src.end(), out);
  };
  put(x, nx, r.x, "x");
  put(s, ns, r.slack, "slack");
  put(d, nd, r.dual, "duals");
  put(dj, ndj, r.dj, "djs");
}

// The point of a running solution callback (intsol) or of a node of the library's own search: its
// column values and the row slacks; at a node whose LP is solved to optimality also that LP's duals
// and reduced costs (never for a MIP solution of HiGHS).
void callbackRead(QLVOprob_s* p, int vec, int* status, double* out, int first, int last) {
  const NodeState* node = p->search && p->search->inLp ? p->search : nullptr;
  bool duals = vec == kDual || vec == kDj;
  int avail = !duals || node ? p->cbAvail : 0;
  if (status) *status = avail;
  if (!avail || !out) return;
  const std::vector<double>& x = p->cbX;
  for (int k = first; k <= last; ++k) {
    if (vec == kX) {
      out[k - first] = x[k];
    } else if (vec == kDual) {
      out[k - first] = node->rowDual[k] / node->objUnit;
    } else if (vec == kDj) {
      out[k - first] = node->colDual[k] / node->objUnit;
    } else {
      double act = 0;
      for (auto& c : rowsOf(p)[k]) act += c.val * x[c.idx];
      out[k - first] = p->rhs[k] - act;
    }
  }
}

void loadLpSolImpl(QLVOprob_s* p, const double* x, int64_t nx, const double* s, int64_t ns, const double* d, int64_t nd,
                   const double* dj, int64_t ndj, int* status) {
  int n = p->ncols(), m = p->nrows();
  if (x && nx >= 0) checkSize(nx, n, "x");
  if (s && ns >= 0) checkSize(ns, m, "slack");
  if (d && nd >= 0) checkSize(nd, m, "duals");
  if (dj && ndj >= 0) checkSize(ndj, n, "djs");
  if (!x) raise(kQlvoErrInvalidArgument, "a solution needs the column values x");
  Results r;
  r.x.assign(x, x + n);
  if (s)
    r.slack.assign(s, s + m);
  else {
    r.slack = rowActivities(p, r.x.data());
    for (int i = 0; i < m; ++i) r.slack[i] = p->rhs[i] - r.slack[i];
  }
  if (d && dj) {
    r.dual.assign(d, d + m);
    r.dj.assign(dj, dj + n);
    r.dualsAvail = true;
  }
  r.avail = kQlvoSolAvailFeasible;
  double obj = -p->objConstSlot;
  for (int j = 0; j < n; ++j) obj += p->obj[j] * r.x[j];
  r.objval = r.lpobj = obj;
  p->res = std::move(r);
  if (status) *status = 0;
}

}  // namespace

namespace qlvo {

// A full candidate for a MIP start is accepted when it respects bounds, integrality and rows. Without
// entities (a relaxation) the integrality is not asked for and a semi-continuous column may lie
// anywhere between 0 and its upper bound. An indicator row binds only when its condition holds; rows
// with quadratic or nonlinear parts are left to the solvers that take them.
bool acceptable(QLVOprob_s* p, const double* x, bool entities, std::vector<double>* actsOut) {
  double tol = ctlDbl(p, QLVO_FEASTOL), itol = ctlDbl(p, QLVO_MIPTOL);
  // columns, then rows, each checked in pieces (anyOf): whether one is outside what it allows
  if (anyOf(p->ncols(), [&](int64_t j) {
        double v = x[j];
        if (!std::isfinite(v)) return true;
        char t = p->ctype[j];
        bool semi = t == 'S' || t == 'R';
        if (semi && std::fabs(v) <= tol) return false;
        double lo = !semi ? p->lb[j] : entities ? std::max(p->lb[j], limitOf(p, j)) : std::min(p->lb[j], 0.0);
        if (v < lo - tol || v > p->ub[j] + tol) return true;
        bool integral = t == 'B' || t == 'I' || t == 'R' || (t == 'P' && v <= limitOf(p, j));
        return entities && integral && std::fabs(v - std::round(v)) > itol;
      }))
    return false;
  std::vector<char> nonlinear;
  if (!p->nlcoefs.empty()) {
    nonlinear.assign(p->nrows(), 0);
    for (auto& c : p->nlcoefs) nonlinear[c.row] = 1;
  }
  std::vector<double> own;
  std::vector<double>& acts = actsOut ? *actsOut : own;
  acts = rowActivities(p, x);
  return !anyOf(p->nrows(), [&](int64_t i) {
    if (p->rowQ[i] || (!nonlinear.empty() && nonlinear[i])) return false;
    if (p->indComp[i] != 0 && (x[p->indCol[i]] > 0.5) != (p->indComp[i] > 0)) return false;
    double act = acts[i];
    double rhs = p->rhs[i];
    switch (p->rtype[i]) {
      case 'L': return act > rhs + tol;
      case 'G': return act < rhs - tol;
      case 'E': return std::fabs(act - rhs) > tol;
      case 'R': return act > rhs + tol || act < p->rlo[i] - tol;
      default: return false;
    }
  });
}

}  // namespace qlvo

#define STATUS_GETTER(NAME, VEC)                                                               \
  extern "C" QLVO_API int NAME(QLVOprob prob, int* status, double* out, int first, int last) { \
    return guard(prob, #NAME, kAnytime, [&] {                                                  \
      statusRead(prob, VEC, status, out, -1, first, last);                                     \
      return 0;                                                                                \
    });                                                                                        \
  }

STATUS_GETTER(QLVOgetsolution, kX)
STATUS_GETTER(QLVOgetslacks, kSlack)
STATUS_GETTER(QLVOgetduals, kDual)
STATUS_GETTER(QLVOgetredcosts, kDj)

#define CALLBACK_GETTER(NAME, VEC, ROWS)                                                        \
  extern "C" QLVO_API int NAME(QLVOprob prob, int* status, double* out, int first, int last) {  \
    return guard(prob, #NAME, kRead, [&] {                                                      \
      checkRange(first, last, ROWS ? prob->nrows() : prob->ncols(), ROWS ? "rows" : "columns"); \
      callbackRead(prob, VEC, status, out, first, last);                                        \
      return 0;                                                                                 \
    });                                                                                         \
  }

CALLBACK_GETTER(QLVOgetcallbacksolution, kX, false)
CALLBACK_GETTER(QLVOgetcallbackslacks, kSlack, true)
CALLBACK_GETTER(QLVOgetcallbackduals, kDual, true)
CALLBACK_GETTER(QLVOgetcallbackredcosts, kDj, false)

#define CALLBACK_PRESOLVE_GETTER(NAME, VEC, ROWS)                                                            \
  extern "C" QLVO_API int NAME(QLVOprob prob, int* available, double* out, int64_t n, int first, int last) { \
    return guard(prob, #NAME, kRead, [&] {                                                                   \
      checkRange(first, last, ROWS ? prob->nrows() : prob->ncols(), ROWS ? "rows" : "columns");              \
      if (out && n >= 0) checkSize(n, last - first + 1, "the output");                                       \
      callbackRead(prob, VEC, available, out, first, last);                                                  \
      return 0;                                                                                              \
    });                                                                                                      \
  }

CALLBACK_PRESOLVE_GETTER(QLVOgetcallbackpresolvesolution_witharraysizes, kX, false)
CALLBACK_PRESOLVE_GETTER(QLVOgetcallbackpresolveslacks_witharraysizes, kSlack, true)
CALLBACK_PRESOLVE_GETTER(QLVOgetcallbackpresolveduals_witharraysizes, kDual, true)
CALLBACK_PRESOLVE_GETTER(QLVOgetcallbackpresolveredcosts_witharraysizes, kDj, false)

extern "C" QLVO_API int QLVOgetlpsol(QLVOprob prob, double* x, double* slack, double* duals, double* djs) {
  return guard(prob, "QLVOgetlpsol", kRead, [&] {
    wholeRead(prob, x, -1, slack, -1, duals, -1, djs, -1);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetlpsol_witharraysizes(QLVOprob prob, double* x, int64_t x_n, double* slack,
                                                    int64_t slack_n, double* duals, int64_t duals_n, double* djs,
                                                    int64_t djs_n) {
  return guard(prob, "QLVOgetlpsol_witharraysizes", kRead, [&] {
    wholeRead(prob, x, x_n, slack, slack_n, duals, duals_n, djs, djs_n);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetpresolvesol(QLVOprob prob, double* x, double* slack, double* duals, double* djs) {
  return guard(prob, "QLVOgetpresolvesol", kRead, [&] {
    wholeRead(prob, x, -1, slack, -1, duals, -1, djs, -1);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetpresolvesol_witharraysizes(QLVOprob prob, double* x, int64_t x_n, double* slack,
                                                          int64_t slack_n, double* duals, int64_t duals_n, double* djs,
                                                          int64_t djs_n) {
  return guard(prob, "QLVOgetpresolvesol_witharraysizes", kRead, [&] {
    wholeRead(prob, x, x_n, slack, slack_n, duals, duals_n, djs, djs_n);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetlpsolval(QLVOprob prob, int col, int row, double* x, double* slack, double* dual,
                                        double* dj) {
  return guard(prob, "QLVOgetlpsolval", kRead, [&] {
    const Results& r = prob->res;
    if (x || dj) checkCol(prob, col);
    if (slack || dual) checkRow(prob, row);
    if ((x || slack) && !r.avail) raise(kQlvoErrNotAvailable, "no solution is available");
    if ((dual || dj) && !(r.avail && r.dualsAvail)) raise(kQlvoErrNotAvailable, "dual values are not available");
    if (x) *x = r.x[col];
    if (slack) *slack = r.slack[row];
    if (dual) *dual = r.dual[row];
    if (dj) *dj = r.dj[col];
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetmipsol(QLVOprob prob, double* x, double* slack) {
  return guard(prob, "QLVOgetmipsol", kRead, [&] {
    const Results& r = prob->res;
    if (!r.mipAvail) raise(kQlvoErrNotAvailable, "no MIP solution is available");
    if (x) std::copy(r.x.begin(), r.x.end(), x);
    if (slack) std::copy(r.slack.begin(), r.slack.end(), slack);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetmipsolval(QLVOprob prob, int col, int row, double* x, double* slack) {
  return guard(prob, "QLVOgetmipsolval", kRead, [&] {
    const Results& r = prob->res;
    if (x) checkCol(prob, col);
    if (slack) checkRow(prob, row);
    if (!r.mipAvail) raise(kQlvoErrNotAvailable, "no MIP solution is available");
    if (x) *x = r.x[col];
    if (slack) *slack = r.slack[row];
    return 0;
  });
}

extern "C" QLVO_API int QLVOloadlpsol(QLVOprob prob, const double* x, const double* slack, const double* duals,
                                      const double* djs, int* status) {
  return guard(prob, "QLVOloadlpsol", kMeta, [&] {
    loadLpSolImpl(prob, x, -1, slack, -1, duals, -1, djs, -1, status);
    return 0;
  });
}
extern "C" QLVO_API int QLVOloadlpsol_witharraysizes(QLVOprob prob, const double* x, int64_t x_n, const double* slack,
                                                     int64_t slack_n, const double* duals, int64_t duals_n,
                                                     const double* djs, int64_t djs_n, int* status) {
  return guard(prob, "QLVOloadlpsol_witharraysizes", kMeta, [&] {
    loadLpSolImpl(prob, x_n ? x : nullptr, x_n, slack_n ? slack : nullptr, slack_n, duals_n ? duals : nullptr, duals_n,
                  djs_n ? djs : nullptr, djs_n, status);
    return 0;
  });
}

static void loadMipSolImpl(QLVOprob_s* p, const double* x, int64_t n, int* status) {
  needArray(x, p->ncols(), "x");
  if (n >= 0) checkSize(n, p->ncols(), "x");
  bool ok = acceptable(p, x);
  if (ok) {
    MipStart s;
    s.vals.assign(x, x + p->ncols());
    p->mipStarts.push_back(std::move(s));
  }
  if (status) *status = ok ? 0 : -1;
}

extern "C" QLVO_API int QLVOloadmipsol(QLVOprob prob, const double* x, int* status) {
  return guard(prob, "QLVOloadmipsol", kLabel, [&] {
    loadMipSolImpl(prob, x, -1, status);
    return 0;
  });
}
extern "C" QLVO_API int QLVOloadmipsol_witharraysizes(QLVOprob prob, const double* x, int64_t x_n, int* status) {
  return guard(prob, "QLVOloadmipsol_witharraysizes", kLabel, [&] {
    loadMipSolImpl(prob, x, x_n, status);
    return 0;
  });
}

static void addMipSolImpl(QLVOprob_s* p, int nvals, const double* val, int64_t nv, const int* colind, int64_t nc,
                          const char* name) {
  if (nvals < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (nvals > 0) needPtr(val, "solval");
  if (nv >= 0) checkSize(nv, nvals, "solval");
  if (colind && nc >= 0) checkSize(nc, nvals, "colind");
  MipStart s;
  if (colind) {
    for (int k = 0; k < nvals; ++k) checkCol(p, colind[k]);
    s.cols.assign(colind, colind + nvals);
  } else if (nvals != p->ncols()) {
    raise(kQlvoErrInvalidArgument, "a full MIP start needs %d values, %d given", p->ncols(), nvals);
  }
  for (int k = 0; k < nvals; ++k)
    if (!std::isfinite(val[k])) raise(kQlvoErrInvalidArgument, "start value %d is not finite", k);
  s.vals.assign(val, val + nvals);
  s.name = name ? name : "";
  s.notify = true;
  p->mipStarts.push_back(std::move(s));
}

extern "C" QLVO_API int QLVOaddmipsol(QLVOprob prob, int nvals, const double* solval, const int* colind,
                                      const char* name) {
  return guard(prob, "QLVOaddmipsol", kRead, [&] {
    addMipSolImpl(prob, nvals, solval, -1, colind, -1, name);
    return 0;
  });
}
extern "C" QLVO_API int QLVOaddmipsol_witharraysizes(QLVOprob prob, int nvals, const double* solval, int64_t solval_n,
                                                     const int* colind, int64_t colind_n, const char* name) {
  return guard(prob, "QLVOaddmipsol_witharraysizes", kRead, [&] {
    addMipSolImpl(prob, nvals, solval, solval_n, colind, colind_n, name);
    return 0;
  });
}

extern "C" QLVO_API int QLVOcrossoverlpsol(QLVOprob prob, int* status) {
  return guard(prob, "QLVOcrossoverlpsol", kRead, [&] {
    needPtr(status, "status");
    // HiGHS always ends an interior-point solve with crossover: a basic solution is already at hand.
    *status = prob->res.avail && prob->res.dualsAvail ? 0 : 1;
    return 0;
  });
}

extern "C" QLVO_API int QLVOpostsolve(QLVOprob prob) {
  return guard(prob, "QLVOpostsolve", kRead, [&] { return 0; });
}

extern "C" QLVO_API int QLVOtriggerrestart(QLVOprob prob, int* answer) {
  return guard(prob, "QLVOtriggerrestart", kRead, [&] {
    needPtr(answer, "answer");
    *answer = 1;
    return 0;
  });
}
