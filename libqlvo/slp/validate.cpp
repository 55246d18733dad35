// Checks of points against a problem with nonlinear parts: row activities and slacks, sums of
// infeasibilities, evaluation of every formula, first-order optimality of the current solution,
// and the report of evaluation errors.
#include "analyses/analyses.h"
#include "slp.h"

#include <cmath>

using namespace qlvo;

namespace {

// Activities of every row at x (nonlinear parts evaluated). False, with the reason in fn, when a
// formula cannot be evaluated.
bool allActivities(NlFunctions& fn, const double* x, std::vector<double>& act) {
  QLVOprob_s* p = fn.p;
  act.assign(p->nrows(), 0.0);
  for (int i = 0; i < p->nrows(); ++i) {
    int k = fn.rowFn[i];
    if (k >= 0) {
      if (!fn.rowActivity(k, x, act[i], nullptr)) return false;
    } else {
      for (auto& c : rowsOf(p)[i]) act[i] += c.val * x[c.idx];
    }
  }
  return true;
}

[[noreturn]] void evalFailed(const NlFunctions& fn) {
  raise(kQlvoErrEvaluation, "evaluation error%s: %s", fn.whyRow >= 0 ? evalErrorPlace(fn).c_str() : "", fn.why.c_str());
}

double rowViolation(const QLVOprob_s* p, int i, double a) {
  double lo, up;
  rowBounds(p, i, lo, up);
  return std::max(0.0, lo > -kInf ? lo - a : 0.0) + std::max(0.0, up < kInf ? a - up : 0.0);
}

}  // namespace

std::vector<double> qlvo::nlPoint(QLVOprob_s* p) {
  if (p->res.avail != kQlvoSolAvailNone && static_cast<int>(p->res.x.size()) == p->ncols()) return p->res.x;
  std::vector<double> x(p->ncols(), 0.0);
  for (int j = 0; j < p->ncols() && j < static_cast<int>(p->nlInit.size()); ++j)
    if (!std::isnan(p->nlInit[j])) x[j] = p->nlInit[j];
  return x;
}

extern "C" QLVO_API int QLVOnlpcalcslacks_witharraysizes(QLVOprob prob, const double* sol, int64_t sol_n, double* slack,
                                                         int64_t slack_n) {
  return guard(prob, "QLVOnlpcalcslacks", kRead, [&] {
    checkSize(sol_n, prob->ncols(), "solution");
    checkSize(slack_n, prob->nrows(), "slack");
    needPtr(sol, "solution");
    needPtr(slack, "slack");
    NlFunctions fn(prob);
    std::vector<double> act;
    if (!allActivities(fn, sol, act)) evalFailed(fn);
    for (int i = 0; i < prob->nrows(); ++i) slack[i] = prob->rhs[i] - act[i];
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpvalidatevector_witharraysizes(QLVOprob prob, const double* sol, int64_t sol_n,
                                                             double* suminf, double* sumscaledinf, double* objval) {
  return guard(prob, "QLVOnlpvalidatevector", kRead, [&] {
    checkSize(sol_n, prob->ncols(), "solution");
    needPtr(sol, "solution");
    NlFunctions fn(prob);
    std::vector<double> act;
    if (!allActivities(fn, sol, act)) evalFailed(fn);
    double s = 0, ss = 0;
    for (int i = 0; i < prob->nrows(); ++i) {
      double v = rowViolation(prob, i, act[i]);
      s += v;
      ss += v / std::max(1.0, std::fabs(prob->rhs[i]));
    }
    for (int j = 0; j < prob->ncols(); ++j) {
      double v = std::max(0.0, prob->lb[j] - sol[j]) + std::max(0.0, sol[j] - prob->ub[j]);
      s += v;
      ss += v / std::max(1.0, std::max(std::fabs(prob->lb[j] > -kInf ? prob->lb[j] : 0.0),
                                       std::fabs(prob->ub[j] < kInf ? prob->ub[j] : 0.0)));
    }
    if (suminf) *suminf = s;
    if (sumscaledinf) *sumscaledinf = ss;
    if (objval) *objval = fn.objective(sol, nullptr);
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpvalidate(QLVOprob prob) {
  return guard(prob, "QLVOnlpvalidate", kRead, [&] {
    NlFunctions fn(prob);
    std::vector<double> x = nlPoint(prob), act;
    if (!allActivities(fn, x.data(), act)) evalFailed(fn);
    emit(prob, 1, kQlvoMsgInfo,
         fmt("Nonlinear validation: %d rows with nonlinear parts evaluated without error",
             static_cast<int>(fn.rows.size())));
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpvalidaterow(QLVOprob prob, int row) {
  return guard(prob, "QLVOnlpvalidaterow", kRead, [&] {
    checkRow(prob, row);
    NlFunctions fn(prob);
    std::vector<double> x = nlPoint(prob), act;
    if (!allActivities(fn, x.data(), act)) evalFailed(fn);
    emit(prob, 1, kQlvoMsgInfo,
         fmt("Row %d: activity %.10g, right-hand side %.10g, violation %.3g", row, act[row], prob->rhs[row],
             rowViolation(prob, row, act[row])));
    return 0;
  });
}

// First-order optimality of the current solution with its multipliers: the largest entry of the
// gradient of the Lagrangian over the columns strictly between their bounds, and the largest
// complementarity violation of the rows. Reported as a message; the solution is not changed.
extern "C" QLVO_API int QLVOnlpvalidatekkt(QLVOprob prob, int mode, int respectbasis, int updatemult,
                                           double violtarget) {
  (void)mode, (void)respectbasis, (void)updatemult, (void)violtarget;
  return guard(prob, "QLVOnlpvalidatekkt", kRead, [&] {
    const Results& r = prob->res;
    if (r.avail == kQlvoSolAvailNone || !r.dualsAvail)
      raise(kQlvoErrNotAvailable, "no solution with multipliers to validate");
    NlFunctions fn(prob);
    int n = prob->ncols(), m = prob->nrows();
    std::vector<double> grad;
    fn.objective(r.x.data(), &grad);
    SparseGrad g;
    for (int i = 0; i < m; ++i) {
      g.clear();
      int k = fn.rowFn[i];
      double act;
      if (k >= 0) {
        if (!fn.rowActivity(k, r.x.data(), act, &g)) evalFailed(fn);
      } else {
        for (auto& c : rowsOf(prob)[i]) g.emplace_back(c.idx, c.val);
      }
      for (auto& [j, v] : g) grad[j] -= r.dual[i] * v;
    }
    double stat = 0;
    for (int j = 0; j < n; ++j) {
      bool atBound = std::fabs(r.x[j] - prob->lb[j]) <= 1e-7 * (1 + std::fabs(prob->lb[j])) ||
                     std::fabs(r.x[j] - prob->ub[j]) <= 1e-7 * (1 + std::fabs(prob->ub[j]));
      if (!atBound) stat = std::max(stat, std::fabs(grad[j]));
    }
    double comp = 0;
    for (int i = 0; i < m; ++i) comp = std::max(comp, std::fabs(r.dual[i] * r.slack[i]));
    emit(prob, 1, kQlvoMsgInfo, fmt("KKT check: stationarity %.3g, complementarity %.3g", stat, comp));
    return 0;
  });
}

extern "C" QLVO_API int QLVOnlpprintevalinfo(QLVOprob prob) {
  return guard(prob, "QLVOnlpprintevalinfo", kRead, [&] {
    emit(prob, 1, kQlvoMsgInfo,
         fmt("Nonlinear evaluation: %d user function errors signalled, last solve %lld iterations",
             userFunctionErrors(prob), static_cast<long long>(prob->res.slpIter)));
    return 0;
  });
}

// The same checks and reports through the nonlinear companion: run on its main problem.
namespace {
template <class... A, class... B>
int onMain(QSLPprob nlp, const char* fn, int (*f)(QLVOprob, A...), B... args) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return f(p, args...);
}
}  // namespace

extern "C" QLVO_API int QSLPvalidate(QSLPprob nlp) { return onMain(nlp, "QSLPvalidate", QLVOnlpvalidate); }
extern "C" QLVO_API int QSLPvalidaterow(QSLPprob nlp, int row) {
  return onMain(nlp, "QSLPvalidaterow", QLVOnlpvalidaterow, row);
}
extern "C" QLVO_API int QSLPvalidatekkt(QSLPprob nlp, int mode, int respectbasis, int updatemult,
                                        double violtarget) {
  return onMain(nlp, "QSLPvalidatekkt", QLVOnlpvalidatekkt, mode, respectbasis, updatemult, violtarget);
}
extern "C" QLVO_API int QSLPprintevalinfo(QSLPprob nlp) {
  return onMain(nlp, "QSLPprintevalinfo", QLVOnlpprintevalinfo);
}
// values holds one value per column of the main problem.
extern "C" QLVO_API int QSLPvalidatevector(QSLPprob nlp, const double* values, double* suminf, double* sumscaledinf,
                                           double* objval) {
  QLVOprob_s* p = slpOwner(nlp);
  int64_t n = p ? p->ncols() : 0;
  return onMain(nlp, "QSLPvalidatevector", QLVOnlpvalidatevector_witharraysizes, values, n, suminf, sumscaledinf,
                objval);
}

// No nonlinear scaling is applied: results are always unscaled.
extern "C" QLVO_API int QSLPscaling(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPscaling", kRead, [](QLVOprob_s*) { return 0; });
}

// The size of the nonlinear data as messages.
extern "C" QLVO_API int QSLPprintmemory(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPprintmemory", kRead, [](QLVOprob_s* p) {
    size_t tokens = 0;
    for (const NlCoef& c : p->nlcoefs) tokens += c.type.size();
    size_t bytes = tokens * (sizeof(int) + sizeof(double)) + p->nlcoefs.size() * sizeof(NlCoef) +
                   p->nlInit.size() * sizeof(double) + (p->nlDetRow.size() + p->nlRowStatus.size()) * 2 * sizeof(int);
    emit(p, 1, kQlvoMsgInfo,
         fmt("Nonlinear data: %zu coefficients and formulas, %zu tokens, about %zu bytes", p->nlcoefs.size(), tokens,
             bytes));
    return 0;
  });
}
