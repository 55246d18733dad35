// What the nonlinear solver asks of HiGHS for its subproblems, and the statuses a solve reports
// from how its iterations ended.
#include "slp.h"

#include <cmath>

#include "interfaces/highs_c_api.h"

namespace qlvo {

void slpSetHighsOptions(void* h, QLVOprob_s* p, int threads) {
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setIntOptionValue(h, "threads", threads);
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setStringOptionValue(h, "solver", "choose");
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-8);
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", 1e-8);
  Highs_setDoubleOptionValue(h, "mip_rel_gap", 1e-9);
  Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", ctlDbl(p, QLVO_MIPTOL));
  Highs_setIntOptionValue(h, "simplex_iteration_limit", static_cast<HighsInt>(ctlInt(p, QLVO_LPITERLIMIT)));
  // A QP subproblem that does not finish soon is given up for the linear step.
  Highs_setIntOptionValue(h, "qp_iteration_limit", 20000);
}

void slpReportStatus(QLVOprob_s* p, SlpOutcome out, bool feasible, bool mip, bool timeUp, Results& r, bool proven) {
  r.stop = kQlvoStopNone;
  switch (out) {
    case SlpOutcome::kConverged:
      // over integer columns only a proof (outer approximation) makes the point optimal; the local
      // search's end is a solution found, not proven
      r.nlpstatus = kQlvoNlpSolution;
      r.solvestatus = kQlvoSolveCompleted;
      r.solstatus = !mip || proven ? kQlvoSolOptimal : kQlvoSolFeasible;
      break;
    case SlpOutcome::kLocallyInfeasible:
      r.nlpstatus = kQlvoNlpLocallyInfeasible;
      r.solvestatus = kQlvoSolveCompleted;
      r.solstatus = kQlvoSolInfeasible;
      break;
    case SlpOutcome::kUnbounded:
      r.nlpstatus = kQlvoNlpUnbounded;
      r.solvestatus = kQlvoSolveCompleted;
      r.solstatus = kQlvoSolUnbounded;
      break;
    case SlpOutcome::kStalled:  // no progress, and no local optimum: unfinished, no reason beyond the message
    case SlpOutcome::kStopped:
    case SlpOutcome::kIterLimit:
      r.nlpstatus = kQlvoNlpUnfinished;
      r.solvestatus = kQlvoSolveStopped;
      r.solstatus = feasible ? kQlvoSolFeasible : kQlvoSolNotFound;
      r.stop = out == SlpOutcome::kIterLimit ? kQlvoStopIterLimit
               : out == SlpOutcome::kStalled ? kQlvoStopNone
               : p->stopReq.load()           ? p->stopReason.load()
               : timeUp                      ? kQlvoStopTimeLimit
                                             : kQlvoStopCtrlC;
      break;
  }
  if (mip)
    r.mipstatus = r.solstatus == kQlvoSolOptimal    ? kQlvoMipOptimal
                  : r.solstatus == kQlvoSolFeasible ? kQlvoMipSolution
                                                    : kQlvoMipNoSolFound;
}

void slpEmitStop(QLVOprob_s* p, SlpOutcome out, int64_t iters, const std::string& why) {
  if (out == SlpOutcome::kStalled)
    emit(p, 1, kQlvoMsgInfo, "Nonlinear solve stopped without a local optimum: " + why);
  else if (out == SlpOutcome::kIterLimit)
    emit(p, 1, kQlvoMsgInfo,
         fmt("Nonlinear solve stopped at the iteration limit (qslp_iterlimit): %lld iterations",
             static_cast<long long>(iters)));
}

void slpFillSolution(QLVOprob_s* p, const NlFunctions& fn, const std::vector<double>& x,
                     const std::vector<double>& act, double f, bool mip, const std::vector<int>* subRow,
                     const std::vector<double>& duals, const std::vector<double>& cduals, Results& r) {
  if (r.solstatus != kQlvoSolOptimal && r.solstatus != kQlvoSolFeasible) return;
  r.avail = r.solstatus == kQlvoSolOptimal ? kQlvoSolAvailOptimal : kQlvoSolAvailFeasible;
  r.x = x;
  r.objval = p->sense * f;
  r.nlpobj = r.objval;
  if (mip)
    r.mipobj = r.objval, r.mipAvail = true, r.mipsols = 1;
  else
    r.lpobj = r.objval;
  int m = fn.m, n = fn.n;
  r.slack.assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    double a = 0;
    if (int k = fn.rowFn[i]; k >= 0)
      a = act[k];
    else
      for (auto& c : rowsOf(p)[i]) a += c.val * x[c.idx];
    r.slack[i] = p->rhs[i] - a;
  }
  if (!subRow) return;
  r.dualsAvail = true;
  r.dual.assign(m, 0.0);
  r.dj.assign(n, 0.0);
  for (int i = 0; i < m; ++i)
    if ((*subRow)[i] >= 0) r.dual[i] = p->sense * duals[(*subRow)[i]];
  for (int j = 0; j < n; ++j) r.dj[j] = p->sense * cduals[j];
}

void slpClaimBound(QLVOprob_s* p, Results& r) {
  bool proven = r.mipstatus == kQlvoMipOptimal || r.nlpstatus == kQlvoNlpGloballyOptimal;
  if (proven && r.avail != kQlvoSolAvailNone && std::isfinite(r.objval)) {
    r.bestbound = r.objval;
    r.gap = 0;
    return;
  }
  r.bestbound = -p->sense * INFINITY;
  r.gap = INFINITY;
}

void slpReportInfeasible(bool mip, Results& r) {
  r.nlpstatus = kQlvoNlpInfeasible;
  r.solvestatus = kQlvoSolveCompleted;
  r.solstatus = kQlvoSolInfeasible;
  if (mip) r.mipstatus = kQlvoMipInfeas;
}

}  // namespace qlvo
