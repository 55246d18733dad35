// The statuses of a solve, from HiGHS's model status through one table, and the results kept for
// the solution getters (original columns and rows only; hidden ones are dropped).
#include "highs/highs.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

constexpr int kIfX = -1;  // this value when a point is there, the next column's otherwise

// One row per HiGHS model status. solve/sol: SolveStatus and SolStatus; lp: LPStatus of a continuous
// solve; mip: MIPStatus of a MIP solve (kIfX: solution found or not); stop: StopType (an interrupt
// reports its own reason).
struct StatusRow {
  HighsInt highs;
  int solve, sol, lp, mip, stop;
};
constexpr int kStopOwn = -2;

constexpr StatusRow kStatusTable[] = {
    {kHighsModelStatusNotset, kQlvoSolveFailed, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusLoadError, kQlvoSolveFailed, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusModelError, kQlvoSolveFailed, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusPresolveError, kQlvoSolveFailed, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusSolveError, kQlvoSolveFailed, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusPostsolveError, kQlvoSolveFailed, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusModelEmpty, kQlvoSolveCompleted, kQlvoSolOptimal, kQlvoLpOptimal, kIfX, kQlvoStopNone},
    {kHighsModelStatusOptimal, kQlvoSolveCompleted, kQlvoSolOptimal, kQlvoLpOptimal, kQlvoMipOptimal, kQlvoStopNone},
    {kHighsModelStatusInfeasible, kQlvoSolveCompleted, kQlvoSolInfeasible, kQlvoLpInfeas, kQlvoMipInfeas,
     kQlvoStopNone},
    {kHighsModelStatusUnboundedOrInfeasible, kQlvoSolveCompleted, kQlvoSolNotFound, kQlvoLpUnsolved, kIfX,
     kQlvoStopNone},
    {kHighsModelStatusUnbounded, kQlvoSolveCompleted, kQlvoSolUnbounded, kQlvoLpUnbounded, kQlvoMipUnbounded,
     kQlvoStopNone},
    {kHighsModelStatusObjectiveBound, kQlvoSolveStopped, kIfX, kQlvoLpCutoff, kIfX, kQlvoStopNone},
    {kHighsModelStatusObjectiveTarget, kQlvoSolveStopped, kIfX, kQlvoLpCutoff, kIfX, kQlvoStopNone},
    {kHighsModelStatusTimeLimit, kQlvoSolveStopped, kIfX, kQlvoLpUnfinished, kIfX, kQlvoStopTimeLimit},
    {kHighsModelStatusIterationLimit, kQlvoSolveStopped, kIfX, kQlvoLpUnfinished, kIfX, kQlvoStopIterLimit},
    {kHighsModelStatusUnknown, kQlvoSolveStopped, kIfX, kQlvoLpUnsolved, kIfX, kQlvoStopNone},
    {kHighsModelStatusSolutionLimit, kQlvoSolveStopped, kIfX, kQlvoLpUnfinished, kIfX, kQlvoStopNodeLimit},
    {kHighsModelStatusInterrupt, kQlvoSolveStopped, kIfX, kQlvoLpUnfinished, kIfX, kStopOwn},
};
constexpr int kStatusCount = sizeof kStatusTable / sizeof kStatusTable[0];
static_assert(
    [] {
      for (int k = 0; k < kStatusCount; ++k)
        if (kStatusTable[k].highs != k) return false;
      return true;
    }(),
    "the status table is indexed by HiGHS's model status");

const StatusRow& statusRow(HighsInt st) {
  return st >= 0 && st < kStatusCount ? kStatusTable[st] : kStatusTable[kHighsModelStatusSolveError];
}

}  // namespace

void storeResults(QLVOprob_s* p, const Build& b, RunOut& o, Results& r, bool take) {
  int n = p->ncols(), nr = p->nrows();
  const HighsInt st = o.status;
  const StatusRow& row = statusRow(st);
  bool mip = b.m.mip;
  bool optimal = st == kHighsModelStatusOptimal || st == kHighsModelStatusModelEmpty;
  // An infeasible or unbounded model has no solution to report, whatever point HiGHS stopped at.
  bool noSolution = st == kHighsModelStatusInfeasible || st == kHighsModelStatusUnbounded ||
                    st == kHighsModelStatusUnboundedOrInfeasible;
  bool haveX = !noSolution && (o.primalStatus == 2 || st == kHighsModelStatusModelEmpty);
  // A point that comes without optimality (after a limit or an interrupt) is HiGHS's word alone: it
  // may have been taken as feasible in a presolved or scaled space. It counts as a solution only
  // when it respects the bounds, integrality and rows of the problem at the feasibility tolerance.
  std::vector<double> acts;  // A x, when the check computed it
  if (haveX && row.sol == kIfX && (o.colv.size() < static_cast<size_t>(n) || !acceptable(p, o.colv.data(), mip, &acts)))
    haveX = false;
  double sign = b.negated ? -1.0 : 1.0;
  r.stop = row.stop != kStopOwn ? row.stop : p->stopReq.load() ? p->stopReason.load() : kQlvoStopCtrlC;
  r.time = o.time;
  r.simplexIter = o.iters;
  r.barIter = o.ipm;
  r.nodes = o.nodes;
  r.opttype = mip ? kQlvoOptMip : b.m.qp ? kQlvoOptQp : kQlvoOptLp;
  r.solvestatus = row.solve;
  r.solstatus = row.sol != kIfX ? row.sol : haveX ? kQlvoSolFeasible : kQlvoSolNotFound;
  if (!mip) {
    r.lpstatus = row.lp;
    r.mipstatus = b.hasEntities ? (optimal ? kQlvoMipLpOptimal : kQlvoMipLpNotOptimal) : kQlvoMipNotLoaded;
  } else {
    r.lpstatus = kQlvoLpUnstarted;
    r.mipstatus = row.mip != kIfX ? row.mip : haveX ? kQlvoMipSolution : kQlvoMipNoSolFound;
  }
  r.avail = haveX ? (optimal ? kQlvoSolAvailOptimal : kQlvoSolAvailFeasible) : kQlvoSolAvailNone;
  r.objval = haveX ? sign * o.obj : kNoObjective;
  if (st == kHighsModelStatusModelEmpty) r.objval = 0.0 - p->objConstSlot;
  if (mip) {
    r.mipobj = r.objval;
    // one convention on every path: an infeasible problem's bound is +inf minimised (-inf maximised),
    // an unbounded one's -inf (+inf)
    r.bestbound = st == kHighsModelStatusInfeasible  ? p->sense * INFINITY
                  : st == kHighsModelStatusUnbounded ? -p->sense * INFINITY
                                                     : o.bound;
    // no point: no gap (HiGHS's gap without a bound: infinite when minimising, not a number when
    // maximising)
    r.gap = !haveX || std::isnan(o.gap) ? INFINITY : o.gap;
    r.mipsols = haveX ? std::max<int64_t>(1, o.sols) : 0;
  } else {
    r.lpobj = r.objval;
    r.bestbound = optimal ? r.objval : 0.0;
  }
  // (the problem's own rows alone carry it)
  if (st == kHighsModelStatusInfeasible && o.rowRay.size() >= static_cast<size_t>(nr) &&
      std::all_of(o.rowRay.begin() + nr, o.rowRay.end(), [](double v) { return v == 0; }))
    r.dualRay.assign(o.rowRay.begin(), o.rowRay.begin() + nr);
  if (st == kHighsModelStatusUnbounded && o.colRay.size() >= static_cast<size_t>(n) &&
      std::all_of(o.colRay.begin() + n, o.colRay.end(), [](double v) { return v == 0; }))
    r.primalRay.assign(o.colRay.begin(), o.colRay.begin() + n);
  if (!haveX) return;
  if (take) {
    r.x = std::move(o.colv);
    r.x.resize(n);
  } else {
    r.x.assign(o.colv.begin(), o.colv.begin() + n);
  }
  // Run at an objective scale, HiGHS's objective value came back off the point's by far more than
  // rounding (costs 2^-57 of the model's: 3.3e10 reported at a point of 7.6e10): the objective of a
  // linear model is the point's, computed here in the model's units.
  if (o.objScale != 0 && !b.m.qp && p->objN.empty() && st != kHighsModelStatusModelEmpty) {
    double obj = 0.0 - p->objConstSlot;
    for (int j = 0; j < n && j < static_cast<int>(p->obj.size()); ++j) obj += p->obj[j] * r.x[j];
    r.objval = obj;
    if (mip)
      r.mipobj = obj;
    else
      r.lpobj = obj, r.bestbound = optimal ? obj : r.bestbound;
  }
  r.slack = acts.size() == static_cast<size_t>(nr) ? std::move(acts) : rowActivities(p, r.x.data());
  for (int i = 0; i < nr; ++i) r.slack[i] = p->rhs[i] - r.slack[i];
  r.dualsAvail = !mip && o.dualStatus == 2;
  if (r.dualsAvail) {
    // HiGHS's duals of the problem's own rows and columns, in the problem's sense: taken over in
    // place when the run's results are given up, else copied
    auto signed_ = [&](std::vector<double>& to, std::vector<double>& from, int count) {
      if (take) {
        to = std::move(from);
        to.resize(count);
        if (sign != 1.0)
          for (double& v : to) v = sign * v;
      } else {
        to.resize(count);
        for (int k = 0; k < count; ++k) to[k] = sign * from[k];
      }
    };
    signed_(r.dual, o.rowd, nr);
    signed_(r.dj, o.cold, n);
  }
  r.mipAvail = mip;
}

void keepFiniteResults(Results& r) {
  // Whether every entry of a and b is finite: both in one pass in pieces (a's entries, then b's).
  auto finite = [](const std::vector<double>& a, const std::vector<double>& b) {
    const int64_t na = static_cast<int64_t>(a.size());
    return !anyOf(na + static_cast<int64_t>(b.size()),
                  [&](int64_t k) { return !std::isfinite(k < na ? a[k] : b[k - na]); });
  };
  if (r.dualsAvail && !finite(r.dual, r.dj)) {
    r.dualsAvail = false;
    r.dual.clear();
    r.dj.clear();
  }
  bool nlpSolution = r.nlpstatus == kQlvoNlpSolution || r.nlpstatus == kQlvoNlpGloballyOptimal;
  bool claimed = r.avail != kQlvoSolAvailNone || r.solstatus == kQlvoSolOptimal || r.solstatus == kQlvoSolFeasible;
  if (!claimed && !nlpSolution) return;
  bool objective = (r.avail == kQlvoSolAvailNone || std::isfinite(r.objval)) && (!nlpSolution || std::isfinite(r.nlpobj));
  if (objective && finite(r.x, r.slack)) return;
  r.solvestatus = kQlvoSolveFailed;
  r.solstatus = kQlvoSolNotFound;
  if (r.lpstatus == kQlvoLpOptimal || r.lpstatus == kQlvoLpUnfinished) r.lpstatus = kQlvoLpUnsolved;
  if (r.mipstatus == kQlvoMipOptimal || r.mipstatus == kQlvoMipSolution) r.mipstatus = kQlvoMipNoSolFound;
  if (r.mipstatus == kQlvoMipLpOptimal) r.mipstatus = kQlvoMipLpNotOptimal;
  if (nlpSolution) r.nlpstatus = kQlvoNlpUnfinished;
  r.avail = kQlvoSolAvailNone;
  r.mipAvail = r.dualsAvail = false;
  r.mipsols = 0;
  r.x.clear();
  r.slack.clear();
  r.dual.clear();
  r.dj.clear();
  r.objval = r.lpobj = r.mipobj = r.nlpobj = kNoObjective;
}

}  // namespace qlvo
