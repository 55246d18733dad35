// A continuous convex QP run by the method that fits it, every answer checked: the library's interior
// point method (qp_interior.cpp) or HiGHS's QP solver first by the model's shape, the other when the
// first errs, ends without an answer or gives one that fails its check (qp_check.cpp). A point that
// fails the check is never reported optimal; the multipliers reported are those of the method that
// answered.
#include "qp/qp_route.h"
#include "qp/qp_pdipm.h"
#include "slp/linalg.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace qlvo {

QpRoute::QpRoute(QLVOprob_s* p, Build& b, bool warm, double seconds, const std::string& flags,
                 const std::function<void(RunOut&)>& highs, RunOut& o)
    : p(p), b(b), seconds(seconds), highs(highs), o(o) {
  timeUp = [this] { return std::isfinite(this->seconds) && elapsed() >= this->seconds; };
  stop = [this] { return solveStopWanted(this->p) || timeUp(); };
  feastol = ctlDbl(p, QLVO_FEASTOL), ctol = std::max(1e-9, ctlDbl(p, QLVO_OPTIMALITYTOL));
  haveData = !b.released;
  // the rows' LP may run beside the interior point method where the solve may use a second thread
  rows.parallel = ctlInt(p, QLVO_THREADS) != 1 && std::thread::hardware_concurrency() > 1;
  if (haveData) d = qpData(b.m);
  qpForgetOrders();
  forgetDegreeOrders();
  // The interior point method first (on bench/qp.py's problems it answers all but QFFFFF80, in at most
  // 3 s where its factor stays small; HiGHS's QP solver stops at wrong points on models without rows,
  // errs on some and crawls on others, also on small ones: QGROW7, QPCSTAIR), unless a simplex is
  // asked for or the instance holds the model from HiGHS's last run (a warm re-solve). Re-solved
  // after cost changes, small QPs take less time cold in the interior point method than warm in
  // HiGHS's QP solver (0.23 against 0.43 ms at 50 columns, 4 against 30 ms at 1,000).
  // A kept model whose last answer was the interior point method's gives HiGHS's QP solver nothing
  // to start from: that method goes first again, on the model read back (at 20,000 columns, after
  // HiGHS's QP solver had handed over, the next re-solve spent its 11.5 s budget there again before
  // the method answered: 12.4 s; now 0.15 s).
  int alg = lpAlgorithm(p, flags);
  bool simplex = alg == kQlvoAlgDual || alg == kQlvoAlgPrimal || alg == kQlvoAlgNetwork;
  bool idle = b.qpByIpm && p->highs && (warm || !haveData);
  ipmFirst = (haveData || idle) && (alg == kQlvoAlgBarrier || (!simplex && (!warm || idle)));
}

// The attempts in order: the method that fits first, the other, the fallbacks (fallBack), then what
// to report (settle).
void QpRoute::run() {
  // (QLVO_ROUTE_TRACE: each step, whether it settled the QP and when it ended; qpInterior adds its
  // runs' stages, the primal-dual run's, the method's and its reruns', with their outcomes and times)
  static const bool traced = std::getenv("QLVO_ROUTE_TRACE") != nullptr;
  auto step = [&](const char* what, bool settled) {
    if (traced) std::fprintf(stderr, "route: %s %s at %.3f s\n", what, settled ? "settles" : "leaves it open", elapsed());
    return settled;
  };
  done = step("rows' sides and LP first", provedInfeasible(false) || rowsFirst());
  if (!done) done = step(ipmFirst ? "interior point method" : "HiGHS's QP solver", ipmFirst ? fromIpm() : highsRuns());
  if (!done && !stop()) done = step(ipmFirst ? "HiGHS's QP solver" : "interior point method", ipmFirst ? highsRuns() : fromIpm());
  if (!done) done = step("fallbacks", fallBack());
  if (!done) done = step("rows' LP", provedInfeasible(true));
  settle();
  step("settled", true);
}

// Sides that prove at once that no point meets the rows and bounds (a first state held by rows of one
// column beyond the limits of other such rows: the methods took 1 to 60 s), or, byLp, where no method
// answered, the rows' LP (a QP whose rows are nearly parallel to one another, HiGHS's QP solver left
// out, ended with no verdict): o infeasible, the LP's certificate with it.
bool QpRoute::provedInfeasible(bool byLp) {
  if (!haveData || (byLp ? rows.decide(d, timeLeft(), feastol, stop) : rows.sides(d, feastol)) != 0) return false;
  qpInfeasibleAnswer(rows, o);
  if (byLp) emit(p, 1, kQlvoMsgInfo, "QP found infeasible: no point meets its rows and bounds");
  return true;
}

bool QpRoute::rowsFirst() {
  if (!haveData || d.m == 0 || stop()) return false;
  double hessian = d.qstart[d.n], rowsEntries = static_cast<double>(d.astart[d.n]) + d.n + d.m;
  if (!(hessian > kHeavyHessian * rowsEntries)) return false;
  double k = std::sqrt(2 * hessian), step = kFlopSeconds * k * k * k / 3;
  if (step < kRowsFirstFloor) return false;  // (the steps are cheap: the method's watch asks)
  // (a singular Hessian whose rows the ray LP takes as they are: that LP follows a point found)
  // (the check's verdict as the solve's model kept it: asked again, the check reads the objective's
  // map once more, 20 ms on a dense Hessian of 1,200 columns)
  auto singular = [&] { return b.checkSingular >= 0 ? b.checkSingular : objectiveConvexity(p).singular; };
  bool rayLp = 2 * hessian <= kRayLpEntries * rowsEntries && singular() != 0;
  double within = std::min(kRowsFirstCap, std::max(kRowsFirstLeast, (rayLp ? kRowsFirstSteps : 1) * step));
  static const bool traced = std::getenv("QLVO_ROWSFIRST_TRACE") != nullptr;
  Clock::time_point asked = Clock::now();
  double cpu0 = qpThreadSeconds();
  int verdict = rows.ask(d, std::min(within, timeLeft()), feastol, stop);
  // An LP that ran out of its time having had a core for less of it (a loaded machine: the same LP
  // took 6 to 15 ms against its 10, and where it ran out the method took 0.8 s to tell the ray) goes on
  // from where it stopped for the processor time left of its own, kRowsFirstSlack times its time in
  // all at most.
  for (int again = 0; verdict < 0 && rows.resume && cpu0 >= 0 && again < kRowsFirstResumes && !stop(); ++again) {
    double wall = std::chrono::duration<double>(Clock::now() - asked).count();
    double left = std::min(within - (qpThreadSeconds() - cpu0), kRowsFirstSlack * within - wall);
    if (traced)
      std::fprintf(stderr, "rows first: LP out of time, %.4f s of the thread's of %.4f s\n", qpThreadSeconds() - cpu0, wall);
    if (!(left >= kRowsFirstLeast / 10)) break;
    verdict = rows.ask(d, qpLpResumeSeconds(*rows.resume) + std::min(left, timeLeft()), feastol, stop);
  }
  double lpSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
  if (traced)
    std::fprintf(stderr, "rows first: Q %g, rows %g, step %.4f s, ray LP %d, LP within %.4f s: verdict %d in %.4f s (at %.4f s)\n",
                 hessian, rowsEntries, step, rayLp, within, verdict, lpSeconds, elapsed());
  // a point within them: the costs' steepest descent within the Hessian's null space, a ray of
  // descent from there? (the Hessian's factor, about one step's work, and projections of at most
  // kCostsRaySteps steps' work in all; a Hessian of rank 303 on 599 columns: 0.06 s, where 20 steps
  // took 0.34 s before their drift told it)
  // (a block, the columns Q's entries touch, beyond kCostsRayAlways's factor work only within the
  // projections' work and where the convexity check met a zero pivot: a nonsingular one has no null
  // space to descend along)
  std::vector<double> ray;
  std::vector<char> touched(d.n, 0);
  for (int j = 0; j < d.n; ++j)
    for (int e = d.qstart[j]; e < d.qstart[j + 1]; ++e)
      if (d.qval[e] != 0) touched[j] = touched[d.qidx[e]] = 1;
  double kb = static_cast<double>(std::count(touched.begin(), touched.end(), 1)), factor = kb * kb * kb / 3;
  bool nullSpace = factor <= kCostsRayAlways ||
                   (factor <= kCostsRaySteps * k * k * k / 3 && singular() != 0);
  // (the convexity check's factor of a dense Hessian, where it left one: no second factor)
  if (verdict == 1 && nullSpace) qpHessianFactorGiven(d, b.hessianFactor);
  bool costsRay = verdict == 1 && nullSpace && !stop() && qpRayOfCosts(d, &ray, kCostsRaySteps * k * k * k / 3);
  if (traced)
    std::fprintf(stderr, "rows first: block %g, null space %d, the check's factor %d, costs' ray %d (at %.4f s)\n", kb,
                 nullSpace, b.hessianFactor != nullptr, costsRay, elapsed());
  if (costsRay) {
    o = RunOut{};
    o.status = kHighsModelStatusUnbounded;
    o.colRay = std::move(ray);
    emit(p, 1, kQlvoMsgInfo, "QP found unbounded: a feasible point and a ray of descent exist");
    return true;
  }
  // No such ray, or the factor beyond reach, on a singular Hessian (the convexity check met a zero
  // pivot: a nonsingular one has no direction of no curvature) whose rows the ray LP takes as they are
  // (Q's entries at most kRayLpEntries times the rows'): the ray LP, within kRayLpShare of the rows'
  // LP's time (B B' of rank 500 on 2,000 columns, B sparse: 0.03 s, as the rows' LP; without it the
  // method ran 4 s before its watch told the ray). Its direction judged on the Hessian's factor where
  // that is at hand, else by qpRayDirection.
  if (verdict == 1 && !stop() && rayLp) {
    QpHessianFactor none;  // (rank -1: none)
    double seconds = std::min(timeLeft(), std::max(kRowsFirstLeast, kRayLpShare * lpSeconds));
    bool got = qpRayLp(d, rows.point.data(), seconds, feastol, stop, &ray, nullptr, nullSpace ? nullptr : &none);
    if (traced) std::fprintf(stderr, "rows first: ray LP within %.4f s: %d (at %.4f s)\n", seconds, got, elapsed());
    if (got) {
      o = RunOut{};
      o.status = kHighsModelStatusUnbounded;
      o.colRay = std::move(ray);
      emit(p, 1, kQlvoMsgInfo, "QP found unbounded: a feasible point and a ray of descent exist");
      return true;
    }
  }
  if (verdict != 0) return false;
  qpInfeasibleAnswer(rows, o);
  emit(p, 1, kQlvoMsgInfo, "QP found infeasible: no point meets its rows and bounds");
  return true;
}

// The interior point method: on the model as it is, in the QP's balanced units, with the objective in
// its unit (each where the one before failed and the units differ).
bool QpRoute::fromIpm() {
  // a kept model's arrays went once HiGHS held it: read back from there
  if (!haveData) haveData = p->highs && readBack(p->highs, copy, d);
  if (!haveData) return false;
  triedIpm = true;
  RunOut oi;
  std::string w;
  // first, with HiGHS's QP solver still to come: a factor of many times the model's entries (the
  // method's time per iteration with it) hands over at once
  size_t entries = static_cast<size_t>(d.n) + d.m + d.astart[d.n] + d.qstart[d.n];
  FactorCap maxFill = ipmFirst && !triedHighs ? ipmFirstCap(entries) : FactorCap();
  // on the model as it is; when that fails, on the QP in its balanced units (qpBalanced: each
  // column's unit from A's rows and columns equilibrated together, the objective in its own: the
  // same run for the QP with its objective, its rows or its columns scaled);
  // when that fails too and the objective lies far from its unit (its largest cost or curvature,
  // with every column in the columns' median unit, outside [kObjUnitLow, kObjUnitHigh]), once
  // more with the objective alone in that unit. Columns whose own units spread widely
  // (unitsSpread): in those units first, then on the model as it is. So too where rows nearly
  // parallel to one another keep the primal-dual run off the model as it is but not off the QP in
  // its own units (the columns' units part them): there that run answers at once, where on the model
  // the filter method's answers failed their finish (the set's QFFFFF80 with its costs, sides and
  // bounds moved and its Hessian rescaled: 3.5-4.5 s on the model, then 0.1-0.3 s in its own units;
  // three linked copies 9 s, then 1.2 s). So too where the model's curvatures spread far wider than
  // in the balanced units (kModelApart: columns scaled by 10^+-1.5 under KSIP's rows, whose own units
  // do not spread, the model's curvatures 8e5 apart: its run stalled after 43 steps, its last point
  // finished in 1.5 s of 1.6). Not where the balanced units spread the curvatures far more than the
  // model does (kBalancedApart): an LP beside a block of curvatures, its rows' entries over eight
  // decades, 500-1,150 columns, took 1.7-14 s there and answered on the model, in 0.1-0.8 s; so too
  // where rows nearly parallel keep the primal-dual run off the model (there 6 s and 3,300 steps in
  // balanced units, 1 s on the model).
  QpCurvedUnits curved = ownUnits() ? qpCurvedUnits(d) : QpCurvedUnits::kAlike;
  bool spread = ownUnits() && (unitsSpread(d) || curved == QpCurvedUnits::kModelApart);
  bool keptOff = !spread && ownUnits() && qpPdipmKeptOff(d, QpUnits::kModel);
  bool balancedSpreads = (spread || keptOff) && curved == QpCurvedUnits::kBalancedApart;
  bool ownRunFirst = !balancedSpreads && (spread || (keptOff && !qpPdipmKeptOff(d, QpUnits::kBalanced)));
  const QpUnits order[] = {ownRunFirst ? QpUnits::kBalanced : QpUnits::kModel,
                           ownRunFirst ? QpUnits::kModel : QpUnits::kBalanced, QpUnits::kObjective};
  for (QpUnits units : order) {
    bool first = units == order[0];  // (always run)
    if (!first && (ipmDeclined || stop())) break;
    if (units == QpUnits::kBalanced && !ownUnits()) continue;
    if (units == QpUnits::kObjective && !offUnit()) continue;
    // On the model first, where its balanced units differ: a primal-dual run that gives up there
    // within a few steps, its steps short or mu rising, is tried in those units before the method's
    // run on the model (where that fails too, the method's run on the model follows as before). On
    // LP relaxations of MIPs with a Hessian added, unit costs and sides, their optimal columns out to
    // 1e4 behind chains of rows and their multipliers to 1e6: on the model the run's steps fell to
    // 0.08 within 6 steps, the multipliers rising from 3 to 400, from either start, and the method's
    // run took 0.5 s; in the balanced units the run answers in 21 steps, 0.05 s.
    QpPdipmPart part;
    part.handOver = first && units == QpUnits::kModel && ownUnits() && !balancedSpreads;
    qpInterior(p, d, maxFill, stop, timeUp, oi, w, nullptr, units, &stalled, &rows, &part);
    if (part.handedOver && !stop()) {
      QpPdipmPart alone;
      alone.alone = true;
      qpInterior(p, d, maxFill, stop, timeUp, oi, w, nullptr, QpUnits::kBalanced, nullptr, &rows, &alone);
      if (oi.status != kHighsModelStatusOptimal && !stop()) {
        QpPdipmPart rest;
        rest.skip = true;
        qpInterior(p, d, maxFill, stop, timeUp, oi, w, nullptr, units, &stalled, &rows, &rest);
      }
    }
    if (first)
      ipmDeclined = maxFill.fill != SIZE_MAX && oi.ipm == 0 && oi.status == kHighsModelStatusSolveError;
    if (oi.status == kHighsModelStatusOptimal || oi.status == kHighsModelStatusInfeasible ||
        oi.status == kHighsModelStatusUnbounded || stoppedStatus(oi.status) || stop()) {
      byIpm = oi.status == kHighsModelStatusOptimal;
      o = std::move(oi);
      if (o.status != kHighsModelStatusOptimal && timeUp()) o.status = kHighsModelStatusTimeLimit;
      if (o.status == kHighsModelStatusUnbounded) emitUnboundedRun();
      return true;
    }
    // a run that went out along a ray of descent: unbounded when an LP finds a feasible point and a ray
    if (oi.colv.size() >= static_cast<size_t>(d.n) && qpRay(d, oi.colv.data()) && unboundedLp()) return true;
    if (!haveIpmLast && oi.primalStatus == 2 && oi.colv.size() >= static_cast<size_t>(p->ncols())) {
      if (acceptable(p, oi.colv.data(), false)) {
        ipmLast = oi;
        ipmLast.status = kHighsModelStatusUnknown;
        ipmLast.rowd.clear(), ipmLast.cold.clear();
        ipmLast.dualStatus = 0;
        haveIpmLast = true;
      }
    }
    note(std::string(units == QpUnits::kModel ? "the interior point method: "
                     : units == QpUnits::kBalanced ? "the interior point method in the QP's balanced units: "
                                              : "the interior point method with the objective in its unit: ") + w);
  }
  return false;
}

// HiGHS's QP solver, and once more at an objective scale it takes better when it was misled
bool QpRoute::highsRuns() {
  if (fromHighs(0, false)) return true;
  int e = haveData ? highsObjectiveExponent(d) : 0;
  if (!highsMisled || e == 0 || stop() || !p->highs) return false;
  note(fmt("HiGHS's QP solver with the objective scaled by 2^%d", e));
  return fromHighs(e, false);
}

// exponent: the objective's scale for the run (a power of 2), set back for the instance's other runs
// own: on the QP in its own units, on an instance of its own (qpHighsSpare)
bool QpRoute::fromHighs(int exponent, bool own) {
  triedHighs = true;
  highsMisled = false;
  // rows nearly multiples of one another: left to the interior point method (HiGHS's QP solver
  // corrupted the heap on them, see qp_near.cpp)
  if (!haveData && p->highs) haveData = readBack(p->highs, copy, d);
  if (nearCopies < 0) {
    nearCopies = haveData && qpNearCopies(d) ? 1 : 0;
    if (nearCopies == 1) note("HiGHS's QP solver: left out, rows nearly multiples of one another");
  }
  if (nearCopies == 1) return false;
  RunOut oh;
  int64_t userLimit = ctlInt(p, QLVO_LPITERLIMIT);
  // also on a warm re-solve of a kept model (it cycles there as well), whose arrays are read back
  // from HiGHS for the interior point method
  int64_t size = haveData ? static_cast<int64_t>(d.n) + d.m
                          : static_cast<int64_t>(Highs_getNumCol(p->highs)) + Highs_getNumRow(p->highs);
  int64_t cap = kCycleFloor + kCycleShare * size;
  double left = std::isfinite(seconds) ? std::max(0.0, seconds - elapsed()) : INFINITY;
  double budget = INFINITY;
  auto entries = [&] { return static_cast<size_t>(d.n) + d.m + d.astart[d.n] + d.qstart[d.n]; };
  auto within = [&] {
    double byEntries = std::min(kBudgetFloor + kBudgetShare * static_cast<double>(entries()), kBudgetCap);
    return std::min(byEntries, std::max(kBudgetFloor, kBudgetLeft * left));
  };
  if (!ipmFirst && !triedIpm) {
    // only for a method with a small factor (on the CVXQP problems it would take longer than
    // HiGHS's QP solver); the arrays first (a run HiGHS does not end at its budget is left alone,
    // the instance with it)
    if (!haveData) haveData = readBack(p->highs, copy, d);
    // (the factor's verdict kept with the model until its pattern changes: its symbolic analysis
    // took 1.3 s at 20,000 columns with random rows, on every warm re-solve)
    double want = haveData ? within() : INFINITY;
    if (want < left) {
      if (b.qpFactorFits < 0) {
        bool fits = qpFactorFits(d, ipmFirstCap(entries()), stop);
        if (!stop()) b.qpFactorFits = fits ? 1 : 0;
      }
      if (b.qpFactorFits == 1) budget = want;
    }
  }
  // after the interior point method (not one that handed over at once for its factor's size: the
  // CVXQP problems), with the run in the QP's own units still to come: the same
  // budget (LISWET10 with its columns scaled by 10^U(-2,2) crawled here to the time limit; in its
  // units it answers in 1.5 s); should that run end without an answer too, this one runs again
  // without the budget
  if (!own && triedIpm && !ipmDeclined && !ownTried && haveData && ownUnits()) budget = std::min(budget, within());
  bool capped = cap < userLimit;
  // rows that are multiples of one another by factors other than +-1: on a copy with each set made
  // one (on the model as given HiGHS's QP solver may corrupt the heap, see qp_highs_units.cpp); as
  // with the run in the QP's own units, a stop reaches it only at its end (time limit, budget, cap)
  if (!haveData && p->highs) haveData = readBack(p->highs, copy, d);
  if (parallel < 0) parallel = haveData && qpScaledCopies(d) ? 1 : 0;
  if (own || parallel == 1) {
    ownTried |= own;
    QpSpareRun how;
    bool budgeted = !own && budget < left;
    how.seconds = budgeted ? budget : left;
    how.iterations = capped ? cap : userLimit;
    how.own = own, how.reduce = parallel == 1, how.exponent = exponent;
    std::string w;
    qpHighsSpare(d, how, oh, w);
    if (oh.status == kHighsModelStatusSolveError) {
      note(std::string(own ? "HiGHS's QP solver in the QP's own units: " : "HiGHS's QP solver: ") + w);
      highsMisled |= !own;
      return false;
    }
    return takeHighs(oh, capped, budgeted, budget);
  }
  bool budgeted = budget < left;
  if (budgeted || std::isfinite(left)) Highs_setDoubleOptionValue(p->highs, "time_limit", std::min(budget, left));
  auto unbudget = [&] {
    if (budgeted && p->highs)
      Highs_setDoubleOptionValue(p->highs, "time_limit",
                                 std::isfinite(seconds) ? std::max(0.0, seconds - elapsed()) : INFINITY);
  };
  if (capped) Highs_setIntOptionValue(p->highs, "qp_iteration_limit", static_cast<HighsInt>(std::min<int64_t>(cap, INT32_MAX)));
  ScaledObjectiveRun scaled(p->highs, exponent);
  try {
    highs(oh);
  } catch (const Error& e) {
    scaled.restore();
    unbudget();
    if (capped && p->highs)
      Highs_setIntOptionValue(p->highs, "qp_iteration_limit", static_cast<HighsInt>(std::min<int64_t>(userLimit, INT32_MAX)));
    if (e.code == kQlvoErrOutOfMemory || !p->highs) throw;
    note(std::string("HiGHS's QP solver: ") + e.text + (haveData ? beyondHighs(p->highs, d) : std::string()));
    highsMisled = true;
    return false;
  }
  scaled.restore();
  unbudget();
  if (capped && p->highs)
    Highs_setIntOptionValue(p->highs, "qp_iteration_limit", static_cast<HighsInt>(std::min<int64_t>(userLimit, INT32_MAX)));
  return takeHighs(oh, capped, budgeted, budget);
}

// what a run of HiGHS's QP solver gave (oh), judged: true when it settles the QP (o set)
bool QpRoute::takeHighs(RunOut& oh, bool capped, bool budgeted, double budget) {
  int64_t cap = kCycleFloor + kCycleShare * (haveData ? static_cast<int64_t>(d.n) + d.m
                                                      : static_cast<int64_t>(Highs_getNumCol(p->highs)) + Highs_getNumRow(p->highs));
  if (budgeted && oh.status == kHighsModelStatusTimeLimit && !stop()) {
    budgetSpent = true;
    note(fmt("HiGHS's QP solver: no answer within its %.3g s", budget));
    return false;
  }
  if (capped && oh.status == kHighsModelStatusIterationLimit) {
    if (stop()) {  // a stop that came meanwhile (the run did not see it): its status, not the cap's
      o = std::move(oh);
      o.status = timeUp() ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt;
      return true;
    }
    // after the interior point method: its point where it stopped cycling (often at the optimum)
    // with the multipliers it holds (before, the method answers)
    if (triedIpm && !haveData && p->highs) haveData = readBack(p->highs, copy, d);
    if (triedIpm && haveData && oh.primalStatus == 2 && oh.colv.size() >= static_cast<size_t>(d.n) &&
        oh.rowd.size() >= static_cast<size_t>(d.m) && oh.cold.size() >= static_cast<size_t>(d.n)) {
      qpSideReducedCosts(d, oh.colv.data(), oh.rowd.data(), oh.cold.data());
      std::vector<double> fx(oh.colv.begin(), oh.colv.begin() + d.n), fy(oh.rowd.begin(), oh.rowd.begin() + d.m),
          fz(oh.cold.begin(), oh.cold.begin() + d.n);
      if (qpFinish(d, fx, fy, fz, feastol, ctol, stop, false, true)) {
        o = std::move(oh);
        o.status = kHighsModelStatusOptimal;
        o.primalStatus = o.dualStatus = 2;
        o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz);
        o.obj = d.objective(o.colv.data());
        return true;
      }
      if (qpCheck(d, oh.colv.data(), oh.rowd.data(), oh.cold.data(), feastol, ctol).primal <= feastol && !haveBest) {
        best = std::move(oh);
        best.obj = d.objective(best.colv.data());
        best.status = kHighsModelStatusUnknown;
        haveBest = true;
      }
    }
    note("HiGHS's QP solver: no answer within " + std::to_string(cap) + " iterations");
    return false;
  }
  if (oh.status == kHighsModelStatusOptimal && !haveData && p->highs) haveData = readBack(p->highs, copy, d);
  // the objective of the point it gives (its own value can be that of another point: 2.9e-6 below
  // the point's at an objective scale of 1e-6)
  if (haveData && oh.colv.size() >= static_cast<size_t>(d.n)) oh.obj = d.objective(oh.colv.data());
  if (oh.status == kHighsModelStatusOptimal && haveData && oh.colv.size() >= static_cast<size_t>(d.n) &&
      oh.dualStatus == 2 && oh.rowd.size() >= static_cast<size_t>(d.m) && oh.cold.size() >= static_cast<size_t>(d.n)) {
    // the reduced costs its sides leave free are the gradient's (HiGHS gives those of its
    // regularised Hessian, off by its regularisation times x)
    qpSideReducedCosts(d, oh.colv.data(), oh.rowd.data(), oh.cold.data());
    QpVerdict v = qpCheck(d, oh.colv.data(), oh.rowd.data(), oh.cold.data(), feastol, ctol);
    // HiGHS regularises Q: far out along a flat direction its answer is the regularised QP's,
    // which the default test can pass (see qpCheck); there the strict test asks for an exact finish
    bool strict = v.ok && !qpCheck(d, oh.colv.data(), oh.rowd.data(), oh.cold.data(), feastol, ctol, true).ok;
    if (v.ok && !strict) {
      o = std::move(oh);
      // an answer that passes narrowly (HiGHS's tolerances are absolute: at a small objective
      // scale its answers are rough) is made exact on the active set it shows, when that is closer
      if (v.stat > kPolishShare * ctol) {
        std::vector<double> fx(o.colv.begin(), o.colv.begin() + d.n), fy(o.rowd.begin(), o.rowd.begin() + d.m),
            fz(o.cold.begin(), o.cold.begin() + d.n);
        if (qpFinish(d, fx, fy, fz, feastol, ctol, stop) &&
            qpCheck(d, fx.data(), fy.data(), fz.data(), feastol, ctol).stat < v.stat)
          o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz);
      }
      o.obj = d.objective(o.colv.data());
      return true;
    }
    // its point with its multipliers finished on the active set they show (exact there)
    std::vector<double> fx(oh.colv.begin(), oh.colv.begin() + d.n), fy(oh.rowd.begin(), oh.rowd.begin() + d.m),
        fz(oh.cold.begin(), oh.cold.begin() + d.n);
    if (qpFinish(d, fx, fy, fz, feastol, ctol, stop, strict)) {
      bool strictOk = strict || qpCheck(d, fx.data(), fy.data(), fz.data(), feastol, std::max(ctol, 1e-6), true).ok;
      o = std::move(oh);
      o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz);
      o.obj = d.objective(o.colv.data());
      if (strictOk) return true;
      // finished under the default test only: the other method's answer first, if it gives one
      note("HiGHS's QP solver: its finished answer fails the strict check");
      loose = std::move(o);
      o = RunOut{};
      haveLoose = true;
      return false;
    }
    if (strict) {  // no exact finish: its answer, passing the default test, if the other method gives none
      note("HiGHS's QP solver: its answer fails the strict check");
      loose = std::move(oh);
      haveLoose = true;
      return false;
    }
    note("HiGHS's QP solver: its answer fails the check (" + v.why + ")");
    highsMisled = true;
    best = std::move(oh);
    best.status = kHighsModelStatusUnknown;
    haveBest = true;
    return false;
  }
  if (oh.status == kHighsModelStatusOptimal) {  // no multipliers to check it with
    note("HiGHS's QP solver: its answer comes without multipliers");
    return false;
  }
  if (oh.status == kHighsModelStatusUnbounded && !stop()) {
    // HiGHS's QP solver calls some bounded QPs unbounded (a free column of no cost in a row, two
    // columns with a Hessian of rank one): its verdict counts only with a feasible point and a ray
    // of descent (its own point and a ray the LP finds, else both found by the LP), else the other
    // method answers
    if (!haveData && p->highs) haveData = readBack(p->highs, copy, d);
    if (haveData) {
      bool feasible = oh.primalStatus == 2 && oh.colv.size() >= static_cast<size_t>(d.n) &&
                      oh.rowd.size() >= static_cast<size_t>(d.m) && oh.cold.size() >= static_cast<size_t>(d.n) &&
                      qpCheck(d, oh.colv.data(), oh.rowd.data(), oh.cold.data(), feastol, ctol).primal <= feastol;
      if (!feasible && unboundedLp()) return true;
      if (!feasible || stop() || !qpRayLp(d, oh.colv.data(), timeLeft(), feastol, stop, &oh.colRay)) {
        if (stop()) return false;
        note("HiGHS's QP solver: unbounded, but no ray of descent backs it");
        return false;
      }
    }
  }
  if (oh.status == kHighsModelStatusInfeasible && !stop()) {
    // HiGHS's QP solver calls some feasible QPs infeasible (copies of rows with an entry moved by
    // 1e-9..1e-5 of the row): its verdict counts only when the LP of the rows and bounds proves it
    // (its Farkas multipliers checked); when that LP finds a point within them, the other method
    // starts from there; when it tells neither, the other method answers, or nothing is claimed
    if (!haveData && p->highs) haveData = readBack(p->highs, copy, d);
    int feasible = haveData ? rows.decide(d, timeLeft(), feastol, stop) : -1;
    std::vector<double> point = rows.point;
    if (feasible < 0) {
      if (!stop()) note("HiGHS's QP solver: infeasible, but the LP of the rows and bounds does not prove it");
      return false;
    }
    if (feasible == 1) {
      note("HiGHS's QP solver: infeasible, but the LP of the rows and bounds finds a point within them");
      if (!haveBest) {
        best = RunOut{};
        best.status = kHighsModelStatusUnknown;
        best.primalStatus = 2;
        best.colv = std::move(point);
        best.rowd.assign(d.m, 0.0);
        qpReducedCosts(d, best.colv.data(), best.rowd.data(), best.cold);
        best.obj = d.objective(best.colv.data());
        haveBest = true;
      }
      return false;
    }
    if (feasible == 0) qpInfeasibleAnswer(rows, oh);  // (the LP's certificate with it)
  }
  o = std::move(oh);  // infeasible, unbounded, stopped: HiGHS's verdict
  return true;
}

// Neither method answered: HiGHS's QP solver in the QP's own units, again without its time budget,
// the interior point method where it declined; an answer that passed the default test only; the
// interior point method from the point kept, in the QP's even units, on rows lifted apart; the
// points where it stalled finished thoroughly.
bool QpRoute::fallBack() {
  // Neither answered a QP whose own units lie apart from the model's: HiGHS's QP solver on the QP in
  // them (QSCFXM2, QFFFFF80 with their objective scaled by 1e-3..1e6 or their columns by 10^U(-2,2):
  // it errs or crawls as given; in those units its point, finished by the interior point method
  // below, is the optimum)
  bool ownFirst = triedIpm && !ipmDeclined && haveData && ownUnits();  // before HiGHS's QP solver without its budget
  if (!stop() && ownFirst && fromHighs(0, true)) return true;
  if (!stop() && budgetSpent && p->highs && fromHighs(0, false)) return true;
  // HiGHS's QP solver ended without an answer where the interior point method handed over for its
  // factor's size: that method after all (the CVXQP problems with their objective scaled by 1e-3:
  // HiGHS's QP solver errs, and the QP ended FAILED without the other method run)
  if (!stop() && ipmDeclined && fromIpm()) return true;
  if (!stop() && haveData && ownUnits() && !ownTried && fromHighs(0, true)) return true;
  return takeLoose() || ipmFromBest() || ipmInEvenUnits() || ipmLifted() || finishStalled();
}

// an answer that passed the default test only: not one short of a side along a flat direction of
// descent (the default test measures in units that bounds standing for none may set far out)
bool QpRoute::takeLoose() {
  if (!haveLoose) return false;
  if (!stop() && qpFlatShort(d, loose.colv.data(), loose.rowd.data(), loose.cold.data(), feastol, stop)) {
    note("HiGHS's QP solver: its answer lies short of a side along a flat direction of descent");
    if (!haveBest) best = std::move(loose), best.status = kHighsModelStatusUnknown, haveBest = true;
    haveLoose = false;
    return false;
  }
  o = std::move(loose);
  o.obj = d.objective(o.colv.data());
  return true;
}

// The point kept from an answer that failed its check: the interior point method from there.
bool QpRoute::ipmFromBest() {
  if (stop() || !haveBest || !haveData || best.colv.size() < static_cast<size_t>(d.n)) return false;
  RunOut oi;
  std::string w;
  // from there, in the QP's own units first where they lie apart from the model's
  for (QpUnits units : {QpUnits::kOwn, QpUnits::kModel}) {
    if (stop() || (units == QpUnits::kOwn && !ownUnits())) continue;
    qpInterior(p, d, SIZE_MAX, stop, timeUp, oi, w, &best.colv, units, nullptr, &rows);
    if (oi.status == kHighsModelStatusOptimal) {
      o = std::move(oi), byIpm = true;
      return true;
    }
  }
  return false;
}

// Neither answered a QP off unit scale: the interior point method once more, on the QP in its
// units (least squares scaled by 1e8 stalled it as given, and HiGHS's QP solver may refuse such a
// model or call it non-convex; not again when that is the run with the objective in its unit).
// Not first: with bounds of 1e10 standing for none, the units put a cost of 1 at 5e-11 of the
// curvature, and the method's answer lay 1e10 off along a flat direction.
bool QpRoute::ipmInEvenUnits() {
  if (stop() || !haveData || !(d.colUnit != 1 || (d.evenObjUnit != 1 && !offUnit()))) return false;
  RunOut oi;
  std::string w;
  qpInterior(p, d, SIZE_MAX, stop, timeUp, oi, w, nullptr, QpUnits::kEven, &stalled, &rows);
  if (oi.status == kHighsModelStatusOptimal || oi.status == kHighsModelStatusInfeasible ||
      oi.status == kHighsModelStatusUnbounded) {
    byIpm = oi.status == kHighsModelStatusOptimal;
    o = std::move(oi);
    if (o.status == kHighsModelStatusUnbounded) emitUnboundedRun();
    return true;
  }
  note("the interior point method in the QP's units: " + w);
  return false;
}

// Every method failed on rows nearly multiples of one another: the interior point method on the QP
// lifted through a column of each group's common part (qpLift), where those rows lie apart (random
// QPs whose rows come with copies moved by 1e-9..1e-3 of the row, columns rescaled by 10^U(-3,3):
// on the model every run stalled 1e-6 to 2e-2 above the optimum; lifted, the runs answer), as it
// is, then in its own units and its even ones. An answer counts when the model's check passes it
// by both tests (its first n columns, m rows); its point is kept otherwise.
bool QpRoute::ipmLifted() {
  if (stop() || !haveData) return false;
  if (nearCopies < 0) nearCopies = qpNearCopies(d) ? 1 : 0;
  QpLifted lifted;
  if (nearCopies == 1 && qpLift(d, lifted) > 0) {
    size_t n = static_cast<size_t>(d.n), mr = static_cast<size_t>(d.m);
    for (QpUnits units : {QpUnits::kModel, QpUnits::kOwn, QpUnits::kEven}) {
      if (stop()) break;
      RunOut oi;
      std::string w;
      qpInterior(p, lifted.d, SIZE_MAX, stop, timeUp, oi, w, nullptr, units);
      o.ipm += oi.ipm;
      if (oi.colv.size() >= n && oi.primalStatus == 2) liftedPoint.assign(oi.colv.begin(), oi.colv.begin() + n);
      if (oi.status != kHighsModelStatusOptimal || oi.rowd.size() < mr || oi.cold.size() < n) {
        note("the interior point method on the lifted rows: " + (w.empty() ? std::string("no answer") : w));
        continue;
      }
      std::vector<double> x(oi.colv.begin(), oi.colv.begin() + n), y(oi.rowd.begin(), oi.rowd.begin() + mr),
          z(oi.cold.begin(), oi.cold.begin() + n);
      // (by the strict test too: an answer the default one alone passes would stand in for the
      // thorough finish below, which answered a QP whose lifted answer the strict test refused)
      if (!qpCheck(d, x.data(), y.data(), z.data(), feastol, ctol).ok ||
          !qpCheck(d, x.data(), y.data(), z.data(), feastol, std::max(ctol, 1e-6), true).ok) {
        note("the interior point method on the lifted rows: its answer fails the model's check");
        continue;
      }
      answeredByIpm(x, y, z);
      return true;
    }
  }
  return false;
}

// Every method failed: the interior point method's points where it stalled finished thoroughly, by
// a primal active-set descent from the set each shows for as many sets as it takes (least-squares
// fits whose 3rd differences are held >= 0: its active set a few rows off, where HiGHS's QP solver
// calls the identity Hessian non-convex on its first iteration)
bool QpRoute::finishStalled() {
  for (size_t k = 0; k < std::min(stalled.size(), kThoroughPoints) && !stop() && haveData; ++k) {
    QpPoint& s = stalled[k];
    if (s.x.size() != static_cast<size_t>(d.n) || s.y.size() != static_cast<size_t>(d.m) ||
        s.z.size() != static_cast<size_t>(d.n) || !qpFinish(d, s.x, s.y, s.z, feastol, ctol, stop, false, true, false, true))
      continue;
    answeredByIpm(s.x, s.y, s.z);
    return true;
  }
  return false;
}

void runConvexQp(QLVOprob_s* p, Build& b, bool warm, double seconds, const std::string& flags,
                 const std::function<void(RunOut&)>& highs, RunOut& o) {
  QpRoute(p, b, warm, seconds, flags, highs, o).run();
}

}  // namespace qlvo
