// The library's interior point method (slp/ipm.cpp) on a continuous convex QP: the model handed to
// it as it is (linear rows, constant Hessian), and every answer it would take finished on its active
// set and checked before it counts.
#include "qp/qp.h"
#include "qp/qp_ipm_model.h"
#include "qp/qp_pdipm.h"
#include "slp/slp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace qlvo {

namespace {

// The primal-dual method (qp_pdipm.cpp) tried first, within kPdipmSteps steps to kPdipmTol; its answer
// goes through the same finish and check as the method's own, and where it gives up or its answer
// fails them the method runs as before.
constexpr int kPdipmSteps = 100;
constexpr double kPdipmTol = 1e-8;
// A run that gives up within this many steps of its last answer (refused) ended at that answer
constexpr int kPdipmNearAnswer = 2;
// A run that gives up within this many steps, its steps short or mu rising, without an answer or a
// point near one (QpPdipmPart's handOver)
constexpr int kPdipmEarlySteps = 15;
constexpr int kFinishTries = 6;           // answers finished before the method's own ones are no longer tried
constexpr int64_t kMaxIterations = 3000;  // the method's own cap: a run that reaches it hands over
// Steps after which a run still going takes its barrier parameter from Mehrotra's probe (slp/ipm.cpp)
constexpr int64_t kAdaptiveAfter = 1000;
// An LP-like QP (qpLpLike: a Hessian on at most a third of its columns) takes it from the probe after its
// first step. Its columns of no curvature have the barrier alone to hold them, and where their bounds
// lie far apart the first products distance times multiplier (1e5 on average, 1e7 at most on
// QFORPLAN: bounds of 1e7, multipliers of 1) stand far above the monotone rule's first barrier
// parameter, 0.1: its steps, held near the bounds at that parameter, were cut to 1e-3 for 30 steps
// and the run took 350 (QGROW7 89, QSCFXM2 108, Q25FV47 169, QSHARE1B 74). Probed, 46, 43, 80, 59, 41.
// Not on QPs of curvature on most columns, whose monotone runs take fewer steps (CVXQP1_L 17 against
// 23, each 0.5 s; LISWET1 17 against 26).
// Any other QP takes it from the probe once its monotone steps have been cut to a tenth of the Newton
// step for kAdaptiveOnShort steps in a row (held near bounds the first barrier parameter does not
// suit): QPCSTAIR 96 steps -> 59, LASER 49 -> 37, QFFFFF80 79 -> 70 (AUG2DCQP 27 -> 30); not sooner
// (after 5 such steps CVXQP1_L took 22 steps of 0.5 s, 17 before)
constexpr int64_t kAdaptiveOnShort = 10;
// Steps allowed after an answer failed its finish without another answer to finish: a run that
// ends near the optimum offers its next answers within a few steps (GOULDQP2, QSC205: 1 or 2); one
// whose answer lay off the optimum crawled on (LISWET10: 1,870 steps, 6.5 s, before its answers ran out).
constexpr int64_t kStepsAfterFailure = 50;
// In a run whose objective's gradient has fallen below kSmallGradient, after an answer failed its
// finish the next ones are finished only kTrySpacing steps later, then twice as many, and meanwhile
// one is taken as it is where it passes the check with its rows and bounds met to kAsIsSides of the
// tolerance: on a chain of 3,000 columns of the GOULDQP2 shape (its gradient 1e-5 at the optimum)
// the six tries were spent at six steps in a row while its rows were met to 5e-7 only, where a few
// steps more meet them to 1e-14 and the point passes the check as it is; at 6,000 columns the scaled
// gradient there stood at 1.4e-2 and the six tries went within 13 steps (the QP ended without a
// claim after 45 s; spaced, the point passed as it is 5 steps later); at 1,000 links its gradient
// stood at 0.065 and the six tries, 17 sets each, all failed within 5 steps (0.23 s, then HiGHS's QP
// solver answered; spaced, 0.035 s). (Not at larger gradients: on fits of 10,000 points whose 3rd
// differences are held >= 0, gradients of 0.1 to 1, each failed finish took 2 s, and the run's last
// point, 60 steps later, took the finish from it 4 s longer.)
constexpr double kSmallGradient = 0.1;
constexpr int64_t kTrySpacing = 2;
constexpr double kAsIsSides = 1e-3;
// A primal-dual answer on rows alone met to this share of the tolerance is judged as it is first, on
// QPs of at least kAsIsFirstColumns columns (see pdAccept)
constexpr double kRoundSides = 1e-6;
constexpr int kAsIsFirstColumns = 1000;
// A run whose point no longer moves: over each of kStillWindows windows of kStillSteps steps in a row,
// no column moved by more than kStillMove of 1 + its value. Its last point is finished then (as at the
// end of a stalled run) rather than after the method's cap: nondegenerate QPs of 1,000 columns with a
// Hessian of half rank on 30 % of them stood still near their optimum from step 150 on (moves of 1e-9
// to 1.2e-8 per window, the method's stationarity stuck at 1.4e-5), up to the cap of 3,000 steps (4.5 s
// of the solve's 5). The slowest of the set's runs that end answered moved by 6e-7 per window at least
// (QSCFXM2, 1,551 steps).
constexpr int64_t kStillSteps = 50;
constexpr int kStillWindows = 4;
constexpr double kStillMove = 1e-7;
// A run whose objective no longer moves (by at most kFlatObjective of 1 + its value over each of
// kFlatWindows windows of kStillSteps steps) while its point drifts offers that point to the finish
// (as the last point of a run is finished), at most kFlatOffers times a run; a point that fails goes
// on as before. Mostly-LP QPs of 3,000 columns (free columns among them, multipliers run off to 5e8)
// stood at their optimal objective from step 75 on, their free columns drifting, without passing the
// method's test to the 60 s limit; QSCFXM2 stands so for 250 steps before it answers. At 1e-9, not
// 1e-12: LP-like QPs of 750-2,200 columns on a degenerate face of optima (rows over 10^+-3) stood
// within 1e-10 of their objective for thousands of steps, moving by more than 1e-12 a window, and
// their boxed run offered its first answer after 2,249 steps (12 s; offered at step 199, 1.9 s); one
// of 2,212 columns 34 s -> 13 s. (At 1e-7 the offered points lay 1.2e-7 of the objective above the
// optimum, and one's finish passed there.)
constexpr double kFlatObjective = 1e-9;
constexpr int kFlatWindows = 2, kFlatOffers = 2;
// Rows' entries over more than this factor (least to largest magnitude) make the method's factors
// break down without a larger dual regularisation, which it then takes (slp/ipm.cpp, kRegDualWide);
// on narrower ones that costs steps (CVXQP1_L, entries within a factor of 4: 14 s became 40 s).
constexpr double kWideSpread = 1e3;
// A run whose full steps leave most of the rows' residual (their dual regularisation standing in for
// the least eigenvalues of nearly dependent rows) goes on with the dual regularisation at most
// kRegDualMending and up to kKrylovSteps GMRES steps per solve (slp/ipm.cpp, mendRows). On the
// LISWET shapes (10,000 second differences held >= 0, their Gram matrix's least eigenvalues near
// 1e-15) each full step had mended a tenth of the rows' residual, and the answers, off by as much,
// failed their finish until HiGHS's QP solver answered (LISWET6: 4.5-5 s; now 0.5 s). (At 1e-12 from
// the start, CONT-100 took 60 s for 0.6 s.) Not on rows within kNearRows of one another (each over
// its norm, up to sign): there the smaller regularisation broke the factors of rows nearly multiples
// of one another (entries moved by 1e-9..1e-3 of the row), and a QP of them ended without an
// optimal claim. At most 1e-18, not 1e-12: under k-th differences a held stretch of L rows has
// Gram eigenvalues (2 sin(pi j / 2L))^(2k), and the steps leave the rows' residual along each
// direction whose eigenvalue lies below the regularisation (third differences: j < 0.003 L at 1e-12,
// a few dozen directions per stretch of 5,000 to 10,000 rows). A point off the rows by 1e-11 along
// them is off the optimum by that over the root of the eigenvalue (of order 0.1 in the columns), and
// its finish took hundreds of sets: fits of 5,002 and 10,002 points whose 3rd differences are held
// >= 0 ended without an answer after 23 to 60 s (smooth data), others took 2 to 6 s; now 0.2 to 4 s,
// all answered by the method. (LISWET10 4.3 s -> 0.6 s, LISWET6 0.59 -> 0.35 s.) Only where the
// Hessian is diagonal with every column's curvature positive, so that the factor's first pivots are
// exactly the columns' own and the rows' pivots those of A H^-1 A' alone; elsewhere
// kRegDualMendingOther: on an LP-like QP (columns with nothing but the barrier and the primal
// regularisation on their pivots) at 1e-18 QFORPLAN took 249 steps, under 100 at 1e-12, and a
// degenerate LP-like QP of 200 rows 1,229, under 500; under CVXQP3_L's banded Hessian the run ended
// at the 60 s limit where it answers in 14 s.
constexpr double kRegDualMending = 1e-18, kRegDualMendingOther = 1e-12;
constexpr int kKrylovSteps = 50;
constexpr double kNearRows = kPdipmNearRows;
// multipliers beyond this many times the largest cost (at least 1) have run off
constexpr double kRanOff = 1e6;
// A run whose point stays beyond those sides at kRunOffChecks checks in a row (one every kRayEvery
// steps) ends there, for the run on the boxed model: such runs took every step to the method's cap
// (random QPs of 1,000 columns over six decades: a column at 7e4 from step 200 on, 3,000 steps, then
// 3,000 more relaxed, before the boxed run answered in 83). Its last point is not finished: far out
// along a flat direction, the finish's residuals of 1e-10 of the costs times columns of 2e4 summed
// to 0.9 in the objective, and its point passed the check 2.6e-6 above the optimum.
constexpr int kRunOffChecks = 8;
// A run that goes out along a ray of descent of an unbounded QP takes every step up to its cap (a
// QP of 200 columns: 3,000 steps, 4 s). Every kRayEvery steps, a point beyond kFarOut times the
// model's largest finite side (plus 1) whose direction qpRay takes for a ray ends it; the caller's
// LP then decides.
constexpr int64_t kRayEvery = 25;
constexpr double kFarOut = 1e6;
// The LP of the rows and bounds for a point within them (a run that ended off the rows, below) within
// kFeasibleLpShare of the time the method has taken so far, kFeasibleLpFloor seconds at least: on
// QFFFFF80 it takes 0.02 s, on CONT-101 with its columns times 1e-3 (10,000 rows) 17 s, where the run
// in the QP's own units that follows answers in a few.
constexpr double kFeasibleLpShare = 0.25, kFeasibleLpFloor = 1.0;
// A run's last point off the rows by more than this (their largest violation as the method has the
// rows): the method's verdict that no point meets them, for qpRowsFeasible
constexpr double kClearlyOff = 1e-3;
// That LP then runs for kBackedLpFloor seconds at least (MPC-shaped QPs of 6,400 columns: 2.4 s, each
// later run of the method and its finish taking longer)
constexpr double kBackedLpFloor = 5.0;


}  // namespace

bool qpFactorFits(const QpData& d, FactorCap maxFill, const std::function<bool()>& stop) {
  // the pattern slp/ipm.cpp factorises: per column its diagonal, Q's entries below it and its rows'
  // entries (rows after the columns); per row its diagonal
  int n = d.n, N = d.n + d.m;
  SymMatrix k;
  k.n = N;
  k.start.assign(N + 1, 0);
  for (int j = 0; j < N; ++j) {
    k.start[j] = static_cast<int>(k.row.size());
    k.row.push_back(j);
    if (j >= n) continue;
    for (int q = d.qstart[j]; q < d.qstart[j + 1]; ++q)
      if (d.qidx[q] != j) k.row.push_back(d.qidx[q]);
    for (int e = d.astart[j]; e < d.astart[j + 1]; ++e) k.row.push_back(n + d.aidx[e]);
  }
  k.start[N] = static_cast<int>(k.row.size());
  k.val.assign(k.row.size(), 0.0);
  Ldlt f;
  f.stop = stop;
  return f.analyse(k, maxFill) && !f.stopped();
}

namespace {

// The method scales a row down when its gradient's largest entry exceeds 100, never up, and measures
// its violation in the row's own units: rows over many decades keep them (rows scaled by 10^U(-4,4),
// 400 columns: the method's answers failed their finish in every unit and the QP ended FAILED after
// 50 s; with half the rows copied as well, the copies made one keeping the row of the largest entries,
// 1e7, it answered after 13 s). Each row goes to the method times the power of 2 that brings its
// largest entry into [1, 2) (both QPs then answer in 0.1-0.5 s) when the rows' largest entries lie
// more than kRowSpread apart (all of a QP's rows scaled alike, its columns times 1e-3, stay as they
// are: QSHARE1B so answers in its units, scaled it stopped at 30 s).
constexpr double kRowSpread = 1e4;
struct RowsScaled {
  QpData d;
  std::vector<double> scale, aval, rlo, rup;
};
bool rowsScaled(const QpData& from, RowsScaled& r) {
  int n = from.n, m = from.m;
  std::vector<double> big(m, 0.0);
  for (int k = 0; k < from.astart[n]; ++k) big[from.aidx[k]] = std::max(big[from.aidx[k]], std::fabs(from.aval[k]));
  double lo = INFINITY, hi = 0;
  for (double v : big)
    if (v > 0 && std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (!(hi > kRowSpread * lo)) return false;
  r.scale.assign(m, 1.0);
  for (int i = 0; i < m; ++i)
    if (big[i] > 0 && std::isfinite(big[i])) r.scale[i] = std::ldexp(1.0, -std::ilogb(big[i]));
  r.aval = qpPadded<double>(from.aval, from.astart[n]);
  for (int k = 0; k < from.astart[n]; ++k) r.aval[k] *= r.scale[from.aidx[k]];
  r.rlo.assign(from.rlo, from.rlo + m), r.rup.assign(from.rup, from.rup + m);
  for (int i = 0; i < m; ++i) {
    if (std::fabs(r.rlo[i]) < kInf) r.rlo[i] *= r.scale[i];
    if (std::fabs(r.rup[i]) < kInf) r.rup[i] *= r.scale[i];
  }
  r.d = from;
  r.d.aval = r.aval.data(), r.d.rlo = r.rlo.data(), r.d.rup = r.rup.data();
  return true;
}

}  // namespace

namespace {
// The QP the method runs on in these units: sc filled and its copy returned, or base as it is
const QpData& inUnits(const QpData& base, QpUnits units, QpScaled& sc) {
  if (units == QpUnits::kBalanced) {
    qpBalanced(base, sc);
    return sc.d;
  }
  if (units == QpUnits::kEven || units == QpUnits::kOwn || (units == QpUnits::kObjective && base.evenObjUnit != 1)) {
    qpScaled(base, sc, units);
    return sc.d;
  }
  return base;
}
}  // namespace

bool qpPdipmKeptOff(const QpData& orig, QpUnits units) {
  QpReduced red;
  bool reduced = qpPresolve(orig, red);
  const QpData& base = reduced ? red.d : orig;
  QpScaled sc;
  return qpNearRows(inUnits(base, units, sc), kNearRows, true);
}

void qpInterior(QLVOprob_s* p, const QpData& orig, FactorCap maxFill, const std::function<bool()>& stop,
                const std::function<bool()>& timeUp, RunOut& o, std::string& why, const std::vector<double>* start,
                QpUnits units, std::vector<QpPoint>* unfinished, QpRowsVerdict* rows, QpPdipmPart* pdipm) {
  o = RunOut{};
  auto began = std::chrono::steady_clock::now();
  static const bool routeTrace = std::getenv("QLVO_ROUTE_TRACE") != nullptr;
  auto stage = [&](const char* what) {
    if (routeTrace)
      std::fprintf(stderr, "interior: %s at %.3f s\n", what,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  };
  // the method runs on the model with what its bounds and single rows settle taken out (qpPresolve):
  // as it is, with its objective in the QP's even unit, with every column in the columns' median unit
  // as well (kEven), in its own units (kOwn) or in balanced ones (kBalanced: qpBalanced, each
  // column's unit from A's rows and columns equilibrated together); its answers are taken back to the
  // model (qpExpand), finished and checked there
  QpReduced red;
  bool reduced = qpPresolve(orig, red);
  const QpData& base = reduced ? red.d : orig;
  QpScaled sc;
  const QpData& unrowed = inUnits(base, units, sc);
  bool scaled = &unrowed == &sc.d;
  // each row with its largest entry in [1, 2) (rowsScaled); the multipliers the method gives them scaled back
  RowsScaled up;
  bool rowsUp = rowsScaled(unrowed, up);
  const QpData& d = rowsUp ? up.d : unrowed;
  auto toModel = [&](std::vector<double>& x, std::vector<double>* y) {
    if (rowsUp && y)
      for (int i = 0; i < d.m; ++i) (*y)[i] *= up.scale[i];
    if (scaled) sc.out(x.data(), y ? y->data() : nullptr, nullptr);
    if (!reduced) return;
    std::vector<double> ox, oy;
    qpExpand(orig, red, x, y, ox, oy);
    x.swap(ox);
    if (y) y->swap(oy);
  };
  QpIpmModel md(d);
  IpmOptions opt;
  double feastol = ctlDbl(p, QLVO_FEASTOL), opttol = std::max(ctlDbl(p, QLVO_OPTIMALITYTOL), 1e-9);
  // the method's own test (its answers are finished and checked at the caller's tolerances)
  opt.feastol = std::max(1e-9, feastol);
  opt.opttol = std::max(1e-6, opttol);
  // the user's iteration limits (the barrier's, and the QP solver's) stop it; its own cap hands over
  int64_t limit = std::min(ctlInt(p, QLVO_BARITERLIMIT), ctlInt(p, QLVO_LPITERLIMIT));
  opt.maxIter = std::min<int64_t>(limit, kMaxIterations);
  opt.maxFill = maxFill;
  // rows whose entries spread over more than kWideSpread: the larger dual regularisation
  double aLeast = INFINITY, aMost = 0;
  for (int k = 0; k < d.astart[d.n]; ++k)
    if (d.aval[k] != 0) aLeast = std::min(aLeast, std::fabs(d.aval[k])), aMost = std::max(aMost, std::fabs(d.aval[k]));
  opt.wideRows = aMost > kWideSpread * aLeast;
  opt.offerStalled = true;
  // a run whose full steps leave the rows' residual (rows nearly dependent) mends it: a smaller dual
  // regularisation from then on, and GMRES on its solves (slp/ipm.cpp, mendRows); not where rows lie
  // nearly parallel to one another (kNearRows; asked only then)
  bool lpLike = qpLpLike(d), ownCurvature = d.n > 0;
  for (int j = 0; j < d.n && ownCurvature; ++j) {
    double own = 0;
    for (int k = d.qstart[j]; k < d.qstart[j + 1] && ownCurvature; ++k)
      if (d.qidx[k] != j) ownCurvature = d.qval[k] == 0;
      else own += d.qval[k];
    ownCurvature = ownCurvature && own > 0;
  }
  opt.regDual = ownCurvature ? kRegDualMending : kRegDualMendingOther, opt.krylovSteps = kKrylovSteps;
  opt.mayMend = [&d] { return !qpNearRows(d, kNearRows); };
  opt.convexQp = true;
  opt.adaptiveAfter = lpLike ? 1 : kAdaptiveAfter;
  opt.adaptiveOnShort = kAdaptiveOnShort;
  // answers that fail their finish again and again: the method hands over
  bool givenUp = false;
  int64_t steps = 0, failedAt = -1;
  // the point kStillSteps ago, the steps since, the windows in a row without a move; still: ended so
  bool still = false;
  std::vector<double> mark;
  int64_t sinceMark = 0;
  int stillWindows = 0;
  // the objective at the last window's end, the windows in a row it stood, the offers made, one due
  double markObj = NAN;
  int flatWindows = 0, offers = 0;
  bool offerDue = false, offering = false;
  // The solve's callbacks fire at each iteration as at an iteration of HiGHS's barrier (barlog,
  // bariteration), checktime each second where the method asks for a stop (also inside its
  // factorisations, which take seconds on a large dense factor), the progress they may read
  // (barrier iterations, the objective) kept meanwhile.
  auto checkAt = std::chrono::steady_clock::now();
  // signs of rows that no point meets, or of a ray of descent, asked of their LPs as the steps go
  QpRunWatch watch(orig, d, [&](std::vector<double>& x) { toModel(x, nullptr); }, rows, feastol, stop);
  opt.stop = [&] {
    checktimeCallbacks(p, checkAt);
    return givenUp || watch.proved != QpRunWatch::kNone || (stop && stop());
  };
  LiveProgress live{p->progress};
  live.g.sign = p->sense == -1 ? -1 : 1;
  bool objectiveRead = cbAny(p, kQlvoCbbarlog) || cbAny(p, kQlvoCbbariteration) || cbAny(p, kQlvoCbchecktime);
  double far = 0;  // the model's largest finite side
  for (int j = 0; j < orig.n; ++j)
    for (double v : {orig.clo[j], orig.cup[j]})
      if (std::fabs(v) < kInf) far = std::max(far, std::fabs(v));
  for (int i = 0; i < orig.m; ++i)
    for (double v : {orig.rlo[i], orig.rup[i]})
      if (std::fabs(v) < kInf) far = std::max(far, std::fabs(v));
  far = kFarOut * (1 + far);
  bool outward = false;
  int64_t seen = 0;
  // the checks in a row whose point lay beyond the sides a box would put; runOff: the run ended so
  int offChecks = 0;
  bool runOff = false;
  opt.onIteration = [&](const std::vector<double>& x) {
    if (watch.step(x)) return;
    if (failedAt >= 0 && ++steps - failedAt > kStepsAfterFailure) givenUp = true;
    else if (failedAt < 0) ++steps;
    if (mark.size() != x.size()) mark = x, sinceMark = 0, stillWindows = 0;
    if (++sinceMark == kStillSteps) {
      double move = 0;
      for (size_t j = 0; j < x.size(); ++j) move = std::max(move, std::fabs(x[j] - mark[j]) / (1 + std::fabs(x[j])));
      stillWindows = move <= kStillMove ? stillWindows + 1 : 0;
      mark = x, sinceMark = 0;
      double fv = d.objective(x.data());
      flatWindows = std::fabs(fv - markObj) <= kFlatObjective * (1 + std::fabs(fv)) ? flatWindows + 1 : 0;
      markObj = fv;
      if (flatWindows >= kFlatWindows && offers < kFlatOffers) offerDue = true, flatWindows = 0;
      if (stillWindows >= kStillWindows && !givenUp) givenUp = still = true;
    }
    ++live.g.ipm;
    if (++seen % kRayEvery == 0 && !givenUp) {
      std::vector<double> xm(x.begin(), x.begin() + d.n);
      toModel(xm, nullptr);
      double big = 0;
      for (double v : xm) big = std::max(big, std::fabs(v));
      if (big > far && std::isfinite(big) && qpRay(orig, xm.data())) givenUp = outward = true;
      offChecks = md.boxOpenSides(x, true) ? offChecks + 1 : 0;
      if (offChecks >= kRunOffChecks && !givenUp) givenUp = runOff = true;
    }
    if (!objectiveRead) return;
    std::vector<double> xm(x.begin(), x.begin() + d.n);  // the objective of the model, in its units
    toModel(xm, nullptr);
    live.g.lpobj = live.g.sign * orig.objective(xm.data());
    barrierIterationCallbacks(p);
  };
  // the check's tolerances: feastol for the rows and bounds, optimalitytol for the rest
  double ctol = opttol;
  std::vector<double> bx, by, bz;
  bool finished = false;
  int tries = 0;
  // A point whose finish failed, taken as it is when it passes the check by both tests: rows nearly
  // multiples of one another (an entry moved by 1e-9..1e-3 of the row), both held at the optimum,
  // leave the active set's system too ill-conditioned to solve to the sides' tolerance (the near
  // copy set off for it, the solution crossed it by 1.3e-6), where the method's last point met the
  // rows to 1e-10 with its first-order errors within the tolerance (1e-7 of the objective off the
  // optimum). The method's own x, y; z the reduced costs, as the check measures them.
  auto passesAsIs = [&](const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    if (stop && stop()) return false;
    return qpCheck(orig, x.data(), y.data(), z.data(), feastol, ctol).ok &&
           qpCheck(orig, x.data(), y.data(), z.data(), feastol, ctol, true).ok;
  };
  // A point of the method finished on the QP as the method has it (reduced, in its units, its rows
  // scaled), taken back to the model and checked there: with copies of rows scaled apart by up to
  // 1e8, a finish on the model failed at points the method's QP finishes (400 columns: 55 s, the
  // method's answers failing until HiGHS's QP solver and its units had run; now 0.3 s).
  // Refused there, it is finished once more on the model, each set solved in the model's own units,
  // taken where the check passes that by both tests: on a degenerate LP-like QP of rows and columns rescaled over 10^+-8
  // (its optimal face flat) the model's check found a column 2e-4 (its units) off its bound with
  // the reduced cost the method's QP, in its units, counted as nothing, and the finishes in the QP's
  // own units, on faces with no exact solution, left stationarity residuals of 3e-6; in the model's
  // units the same point passes, where the method's later runs took 0.2 s more.
  auto finishAsRun = [&](const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& fx,
                         std::vector<double>& fy, std::vector<double>& fz, bool last) {
    if (&d == &orig || (stop && stop())) return false;
    std::vector<double> ux = x, uy = y, uz;
    md.rowMultipliers(ux, uy);
    qpReducedCosts(d, ux.data(), uy.data(), uz);
    if (!qpFinish(d, ux, uy, uz, feastol, ctol, stop, false, last)) return false;
    toModel(ux, &uy);
    qpReducedCosts(orig, ux.data(), uy.data(), uz);
    if (!qpCheck(orig, ux.data(), uy.data(), uz.data(), feastol, ctol).ok &&
        ((stop && stop()) || !qpFinishInModelUnits(orig, ux, uy, uz, feastol, ctol, stop, last) ||
         !qpCheck(orig, ux.data(), uy.data(), uz.data(), feastol, std::max(ctol, 1e-6), true).ok))
      return false;
    fx.swap(ux), fy.swap(uy), fz.swap(uz);
    return true;
  };
  // A run whose objective's gradient has fallen below kSmallGradient (its scaled one's largest entry)
  // after a failed finish: its next answers are finished kTrySpacing steps later, then twice as many,
  // and so on; meanwhile an answer is taken as it is where it passes the check by both tests (as the
  // last point of a stalled run is) with its rows and bounds met to kAsIsSides of the tolerance
  int64_t nextTry = 0, spacing = kTrySpacing;
  // The active set the last failed finish started from (qpFinishSet's key; 0: none). An answer whose
  // finish would start from the same set is a try failed as that one: the finish solves that set and
  // mends it as before, and failed so (QPs of the Q-netlib shape, 1,178 columns: six answers
  // in seven steps, each showing the one set, each finish failing in 0.07 s, before the run's last
  // point, finished thoroughly, passed; 3,401 columns: three answers of one set failing in 0.2 s
  // each, the next set passing). Its step is spent as a failed try's.
  uint64_t failedSet = 0;
  double gradient = INFINITY;
  opt.gradient = &gradient;
  auto tightAsIs = [&](const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    return qpCheck(orig, x.data(), y.data(), z.data(), kAsIsSides * feastol, ctol).ok && passesAsIs(x, y, z);
  };
  opt.accept = [&](const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> fx = x, fy = y, fz;
    md.rowMultipliers(fx, fy);
    toModel(fx, &fy);
    qpReducedCosts(orig, fx.data(), fy.data(), fz);
    bool spaced = !offering && failedAt >= 0 && gradient < kSmallGradient;
    if (spaced && tightAsIs(fx, fy, fz)) {
      bx.swap(fx), by.swap(fy), bz.swap(fz);
      finished = true;
      givenUp = false;
      return true;
    }
    if (spaced && steps < nextTry) return false;
    stage("an answer offered");
    if (!offering) {
      if (tries >= kFinishTries) return false;
      givenUp = ++tries >= kFinishTries;
    }
    uint64_t shown = offering ? 0 : qpFinishSet(orig, fx, fy, fz);
    if (!offering && shown == failedSet) {
      failedAt = steps, nextTry = steps + spacing, spacing *= 2;
      return false;
    }
    // (an offered point as a last point: the method does not move it)
    if (!qpFinish(orig, fx, fy, fz, feastol, ctol, stop, false, offering) &&
        !finishAsRun(x, y, fx, fy, fz, offering)) {
      if (!offering) failedAt = steps, nextTry = steps + spacing, spacing *= 2, failedSet = shown;
      return false;
    }
    bx.swap(fx), by.swap(fy), bz.swap(fz);
    finished = true;
    givenUp = false;
    return true;
  };
  opt.offer = [&] {
    offering = offerDue && !givenUp && !(stop && stop());
    if (offering) offerDue = false, ++offers;
    return offering;
  };
  // Steps that end off the rows start again from a point of the LP of the rows as the method has
  // them (its units, its columns)
  opt.rowsPoint = [&](std::vector<double>& point) {
    if (stop && stop()) return false;
    return qpFeasibleLp(d, kFeasibleLpFloor, feastol, stop ? stop : [] { return false; }, point) == 1;
  };
  std::vector<double> x0(d.n, 0.0);
  if (start && start->size() >= static_cast<size_t>(orig.n)) {
    for (int j = 0; j < d.n; ++j) x0[j] = (*start)[reduced ? red.col[j] : j];
    if (scaled) sc.in(x0.data(), nullptr, nullptr);
  }
  if (d.n == 0) {  // all of it settled: the point checked as the method's answer would be
    std::vector<double> y0;
    if (opt.accept(x0, y0)) {
      o.status = kHighsModelStatusOptimal;
      o.primalStatus = o.dualStatus = 2;
      o.obj = orig.objective(bx.data());
      o.colv = std::move(bx), o.rowd = std::move(by), o.cold = std::move(bz);
    } else {
      o.status = kHighsModelStatusSolveError;
      why = "the point its bounds and rows settle fails the check";
    }
    return;
  }
  IpmResult res;
  SlpOutcome out = SlpOutcome::kStalled;
  // A run that ends off the rows without an answer (a verdict that their violation is at a local
  // minimum, a stall there) asks their LP whether any point meets them before anything else: proved
  // infeasible, the QP is answered so (finishing the last point took 3 s on an MPC-shaped QP of
  // 2,400 columns, and each later run as long again). Ended beyond kClearlyOff, the method's verdict
  // backs HiGHS's presolve's (qpRowsFeasible), and the LP is given longer.
  auto noPoint = [&] {
    if (!rows || (stop && stop()) || out == SlpOutcome::kConverged || out == SlpOutcome::kStopped ||
        !(res.viol > opt.feastol))
      return false;
    double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    bool backed = res.viol > kClearlyOff;
    return rows->decide(orig, std::max(backed ? kBackedLpFloor : kFeasibleLpFloor, kFeasibleLpShare * taken), feastol,
                        stop ? stop : [] { return false; }, backed) == 0;
  };
  bool infeasible = false;
  auto run = [&] {
    if (watch.proved != QpRunWatch::kNone) return;
    stage("method's run");
    out = ipmSolve(md, x0, opt, res);
    if (routeTrace)
      std::fprintf(stderr, "interior: outcome %d after %lld steps, viol %.2e, finished %d givenUp %d still %d runOff %d: %s\n",
                   static_cast<int>(out), static_cast<long long>(res.iters), res.viol, finished, givenUp, still, runOff,
                   res.why.c_str());
    stage("method's run ended");
    o.ipm += res.iters;
    if (watch.proved != QpRunWatch::kNone) return;
    if ((infeasible = noPoint())) return;
    // A run that stalled (or whose answers failed) may have ended near the optimum: its last point
    // finished once more
    bool stalled = out == SlpOutcome::kStalled || out == SlpOutcome::kLocallyInfeasible ||
                   (givenUp && !outward && !runOff) || (out == SlpOutcome::kIterLimit && limit > kMaxIterations);
    if (!finished && stalled && !(stop && stop()) && res.x.size() == static_cast<size_t>(d.n) &&
        res.y.size() == static_cast<size_t>(d.m)) {
      std::vector<double> fx = res.x, fy = res.y, fz;
      md.rowMultipliers(fx, fy);
      toModel(fx, &fy);
      qpReducedCosts(orig, fx.data(), fy.data(), fz);
      if (qpFinish(orig, fx, fy, fz, feastol, ctol, stop, false, true) || passesAsIs(fx, fy, fz)) {
        bx.swap(fx), by.swap(fy), bz.swap(fz);
        finished = true;
        out = SlpOutcome::kConverged;
        givenUp = false;
      } else if (unfinished) {
        unfinished->push_back(QpPoint{std::move(fx), std::move(fy), std::move(fz)});
      }
    }
  };
  // (not on QPs of no inequality side: the method's first step solves them, and the finish answers)
  bool pdipmAnswered = false;
  // (nor under the user's iteration limits, which the method's run keeps; nor on QPs of bounds alone,
  // whose runs of the method start at 0 inside the bounds and take a few steps more: torsion QPs of
  // 3,600 columns 16 steps against 9, 0.09 s against 0.07)
  // (nor on rows nearly multiples of one another, kNearRows: its factor, without pivoting and with a
  // dual regularisation of 1e-8, does not part them; on QPs of rows copied with an entry moved by
  // 1e-9..1e-3 of the row every run stalled or broke down after 12-41 steps, each unit of the route
  // taking them again, 130 steps in all before the method's runs; but rows near only through one
  // huge entry in a shared column, their other entries tiny and apart, do not keep it off: an LP
  // beside a block of curvatures, entries over eight decades, 415 rows, three such pairs, answered in
  // 45 steps, 0.33 s, where the route without the run took 2-3 s)
  // (nor on QPs of no column bound, rows alone holding the point: the method's first steps, which the
  // run is there to spare where the columns' bounds cut them short, go unhindered there; on least-
  // squares fits whose differences are held >= 0 (LISWET's shape) the run's start, every row's slack
  // shifted by the largest violation, crawled or its answers, nearly every row held, were refused
  // after 14-32 steps, and the method's whole run came on top: fits of 2,002-10,002 points 32.8 s ->
  // 44.8 s in all, LISWET6 37 -> 66 steps)
  bool boundedColumn = false;
  for (int j = 0; j < d.n && !boundedColumn; ++j)
    boundedColumn = md.colLo[j] != md.colUp[j] && (std::isfinite(md.colLo[j]) || std::isfinite(md.colUp[j]));
  // Rows alone hold the point and each is an inequality: the run goes first there too, started as
  // qp_pdipm.cpp starts such QPs (their rows' multipliers from every row held, no dual
  // regularisation): on least-squares fits of 10,002 points whose differences are held >= 0 it
  // answers in 10-24 steps, where the method took 70-1,000 (0.3-10 s)
  bool rowsAlone = !boundedColumn && d.m > 0;
  for (int j = 0; j < d.n && rowsAlone; ++j) rowsAlone = md.colLo[j] != md.colUp[j];
  for (int i = 0; i < d.m && rowsAlone; ++i) rowsAlone = md.rowLo[i] != md.rowUp[i];
  // (asked only where the run would be tried: the near rows' search is not free)
  auto pdipmFits = [&] {
    return !start && limit > kMaxIterations && d.m > 0 && qpPdipmSides(md.colLo, md.colUp, md.rowLo, md.rowUp) > 0 &&
           !qpNearRows(d, kNearRows, true);
  };
  // Each run offers its last point where it gives up nearly converged, taken as it is when it passes
  // the check by both tests (as a stalled run's last point is, below)
  bool gaveUpEarly = false;
  auto tryPdipm = [&](bool rowsStart) {
    QpPdipmOut po;
    // each step as an iteration of the method: the verdicts' watch, the progress and the callbacks
    auto pdStep = [&](const std::vector<double>& x) {
      if (watch.step(x)) return;
      ++live.g.ipm;
      if (!objectiveRead) return;
      std::vector<double> xm(x.begin(), x.begin() + d.n);
      toModel(xm, nullptr);
      live.g.lpobj = live.g.sign * orig.objective(xm.data());
      barrierIterationCallbacks(p);
    };
    // An answer refused whose finish would start from the active set a refused one showed is refused
    // unfinished (failedSet), and the run's tighter answers keep showing it (the degenerate LP-like
    // QPs: three more answers in 4-7 steps, each so): the run ends at the first such, for the method's,
    // unless the answer as it is passes the default test with its rows and bounds met to kAsIsSides of
    // the tolerance: a tighter answer may pass the strict one as well.
    // An answer whose finish fails is taken as it is where it passes the check by both tests with its
    // rows and bounds met so, as the method's run takes one after a failed finish (chains of GOULDQP2's
    // shape, 4,000-16,000 columns: the gradient at the optimum is about 1e-5, every answer's finish
    // failed, the first answers' columns near their bounds held multipliers the strict test refused;
    // the run stopped at the second showing its set again, or spent its tries, and the method's run
    // took 0.5-1.4 s more to an answer whose rows were met to 1e-7, where the run's next answer, its
    // gap at 1e-14 and its rows met to 3e-14, passes as it is)
    // Not on LP-like QPs: there an answer as it is lies inside a face of optimal points, and what
    // follows an answer (its sides and multipliers' signs settled, the strict check once more, the
    // face searched for a ray where that refuses it) took longer than the finished answers of the
    // method's run (Q-netlib-shaped QPs of 3,366 columns: 8 s -> 16 s)
    bool sameSetRefused = false;
    // (rows alone: an answer taken as it is, unfinished, where its rows are met to sidesTol of the
    // tolerance, it passes the check by both tests and its first-order errors weigh within the
    // tolerance of the objective's own value, not of its terms. First at kRoundSides, on QPs of
    // kAsIsFirstColumns columns or more: on least-squares fits of 10,002 points whose third
    // differences are held >= 0 the run's answers meet their rows to 1e-14, and the finish, which
    // passed, took 0.7 s against the run's 0.3 (on smaller QPs the finish is quick and gives the exact
    // face: HS268, its optimum 0 under a constant of 14463 given apart, passed 3e-6 above it as it
    // was). Then, where the finish fails, at kAsIsSides: answers met to 3e-11 failed their finish
    // after 0.5 s, and the run's later answers, tighter, showed the same set.) Each row's multiplier
    // is held to its side's sign: the run's y are its slacks' multipliers plus its first-order
    // residual, and a row far from its side carried -5e-5 where the costs were 1e4.
    auto asIs = [&](const std::vector<double>& x, const std::vector<double>& y, double sidesTol) {
      std::vector<double> fx = x, fy = y, fz;
      md.rowMultipliers(fx, fy);
      toModel(fx, &fy);
      for (int i = 0; i < orig.m; ++i) {
        bool lo = std::fabs(orig.rlo[i]) < kInf, up = std::fabs(orig.rup[i]) < kInf;
        if (lo && !up) fy[i] = std::max(fy[i], 0.0);
        if (up && !lo) fy[i] = std::min(fy[i], 0.0);
      }
      qpReducedCosts(orig, fx.data(), fy.data(), fz);
      QpVerdict v = qpCheck(orig, fx.data(), fy.data(), fz.data(), sidesTol * feastol, ctol, true);
      if (!v.ok || !v.withinObjective || !passesAsIs(fx, fy, fz)) return false;
      bx.swap(fx), by.swap(fy), bz.swap(fz);
      finished = true;
      givenUp = false;
      return true;
    };
    const bool asIsWanted = !qpLpLike(d);
    // (rows alone, at kAsIsFirstColumns columns or more: the run's answers are judged as they are
    // alone, the finish kept for its last offer. Its tighter answers pass as they are a step or two
    // later where the finish would take longer or fail: fits of 10,002 points whose 2nd differences
    // are held >= 0 refused 2 to 4 answers at gaps of 1e-8 to 1e-13, most finishes failing in 0.1-0.2
    // s, about ten of the run's steps, before a tighter one passed; those that passed took 0.02-0.05 s,
    // where the next steps' answers pass as they are after one or two steps of 0.015 s)
    auto pdAccept = [&](const std::vector<double>& x, const std::vector<double>& y) {
      uint64_t before = failedSet;
      bool large = rowsAlone && d.n >= kAsIsFirstColumns;
      if (large && !(stop && stop()) && asIs(x, y, kRoundSides)) return true;
      // (the run's last offer, where its rows are met to the tolerance alone, taken as it is before
      // its finish: a point the run gives up at, refused, is taken so anyway (nearX below); on fits of
      // 10,002 points whose 3rd differences are held >= 0 the rows stood at the solves' rounding,
      // 1.2e-8, and the finish failed after 0.9 s)
      if (large && po.lastOffer && !(stop && stop()) && asIs(x, y, 1)) return true;
      if (!(large && !po.lastOffer) && opt.accept(x, y)) return true;
      if (rowsAlone) {
        bool taken = !(stop && stop()) && asIs(x, y, kAsIsSides);
        sameSetRefused = !taken && before != 0 && failedSet == before;
        return taken;
      }
      if (!asIsWanted) return sameSetRefused = before != 0 && failedSet == before, false;
      if (stop && stop()) return false;
      std::vector<double> fx = x, fy = y, fz;
      md.rowMultipliers(fx, fy);
      toModel(fx, &fy);
      qpReducedCosts(orig, fx.data(), fy.data(), fz);
      bool near = qpCheck(orig, fx.data(), fy.data(), fz.data(), kAsIsSides * feastol, ctol).ok;
      if (near && passesAsIs(fx, fy, fz)) {
        bx.swap(fx), by.swap(fy), bz.swap(fz);
        finished = true;
        givenUp = false;
        return true;
      }
      sameSetRefused = before != 0 && failedSet == before && !near;
      return false;
    };
    // (not on rows alone, where the run's tighter answers, taken as they are, pass: least-squares fits
    // of 10,002 points whose second differences are held >= 0, their finish failing on one set at
    // gaps of 6e-9 and 3e-11, the answer at 1e-11 passing as it is; stopped there, both runs failed
    // and the method's run came on top, 1.8 s against 0.5)
    auto pdStop = [&] { return (sameSetRefused && !rowsAlone) || (opt.stop && opt.stop()); };
    stage("primal-dual run");
    pdipmAnswered = qpPdipm(d, md.colLo, md.colUp, md.rowLo, md.rowUp, kPdipmSteps, kPdipmTol, maxFill, pdStop,
                            pdAccept, pdStep, po, true, rowsStart);
    stage(pdipmAnswered ? "primal-dual run answered" : "primal-dual run ended");
    o.ipm += po.iters;
    // Its last answer refused, on an LP-like QP, finished once more as a last point (solved from the
    // point): there the run's points near the centre of a face of optimal points (the central path's
    // end), where the face's system is singular (more free columns than held rows on them, the Hessian
    // on a few), and the finish's quicker sets, solved from nothing or toward each set's solution,
    // leave the point along the face and cross sides it met (degenerate LP-like QPs of 300 columns:
    // each answer refused, and the method took 85-200 steps more, where the point's own face solved
    // from it passes at once). Only where the run ended at that answer (within kPdipmNearAnswer steps:
    // refused showing a set refused before, or its solves at their end): where it went on for many
    // steps and stalled, the answer lay behind it, and on LP-like QPs of 2,000 columns the rounds from
    // the point took 60 solves, 4-8 s, and failed (the method then answered in 1-3 s).
    if (!pdipmAnswered && !po.x.empty() && po.iters - po.answeredAt <= kPdipmNearAnswer && qpLpLike(d) &&
        watch.proved == QpRunWatch::kNone && !(stop && stop())) {
      offering = true;
      pdipmAnswered = opt.accept(po.x, po.y);
      offering = false;
    }
    if (!pdipmAnswered && !po.nearX.empty() && watch.proved == QpRunWatch::kNone && !(stop && stop())) {
      std::vector<double> fx = po.nearX, fy = po.nearY, fz;
      md.rowMultipliers(fx, fy);
      toModel(fx, &fy);
      qpReducedCosts(orig, fx.data(), fy.data(), fz);
      if (passesAsIs(fx, fy, fz)) {
        bx.swap(fx), by.swap(fy), bz.swap(fz);
        finished = pdipmAnswered = true;
      }
    }
    if (pdipmAnswered) out = SlpOutcome::kConverged;
    gaveUpEarly = !pdipmAnswered && po.x.empty() && po.nearX.empty() && po.iters <= kPdipmEarlySteps &&
                  (po.why == "mu rising" || po.why == "short steps");
    tries = 0, givenUp = false, failedAt = -1;
  };
  // (its point where it gives up nearly converged offered here too: on the set's QFFFFF80 with its
  // costs, sides and bounds moved, in its own units, the run's gap and first-order conditions fell to
  // 1e-17 while an equality row of a small side stayed off by 1.4e-8 of it, the solves' rounding
  // under the rest of their right-hand side, for ten steps until it stalled; offered, the point
  // passed its finish: 0.13 s in all, where the method's run after it took 0.4 s)
  bool pdipmFirst = (boundedColumn || rowsAlone) && pdipmFits();
  if (pdipmFirst && !(pdipm && pdipm->skip)) tryPdipm(true);
  // (see QpPdipmPart: the caller tries the run in other units before the method's run in these)
  if (pdipm && !pdipmAnswered && (pdipm->alone || (pdipm->handOver && pdipmFirst && boundedColumn && gaveUpEarly))) {
    if (watch.proved != QpRunWatch::kNone) return watch.answer(o);
    if (infeasible) return qpInfeasibleAnswer(*rows, o);
    pdipm->handedOver = !pdipm->alone;
    o.status = kHighsModelStatusUnknown;
    why = "the primal-dual run gave no answer";
    return;
  }
  // (where that run fails, once more from the unit start before the method's run: on a fit of 10,002
  // points whose third differences are held >= 0 it stalled, its first-order residual held at 3e-6
  // by the rounding of multipliers started at 4e8; from the unit start the run's last point passes,
  // where the method's run took 6 s and offered nothing)
  if (pdipmFirst && rowsAlone && !pdipmAnswered && watch.proved == QpRunWatch::kNone && !(stop && stop())) {
    tries = 0, givenUp = false, failedAt = -1, failedSet = 0;
    tryPdipm(false);
  }
  if (!pdipmAnswered) run();
  // On QPs of no column bound, the run tried where the method's run ended without an answer: least-
  // squares fits of 10,002 points whose third differences are held >= 0, where the method's answers
  // were refused at steps 201-608 of four runs (35 s, no answer), the run's last point (its rows'
  // residual held at 1.2e-8 by the solves' rounding, its gap at 1e-10) passes in 48 steps
  if (!pdipmFirst && !pdipmAnswered && !boundedColumn && !(out == SlpOutcome::kConverged && finished) && !infeasible &&
      watch.proved == QpRunWatch::kNone && !(stop && stop()) && pdipmFits()) {
    // (the method's state kept for its own later runs where this one fails too)
    auto kept = std::make_tuple(tries, givenUp, failedAt, failedSet);
    tries = 0, givenUp = false, failedAt = -1, failedSet = 0;
    tryPdipm(false);
    if (!pdipmAnswered) std::tie(tries, givenUp, failedAt, failedSet) = kept;
  }
  if (watch.proved != QpRunWatch::kNone) return watch.answer(o);
  if (infeasible) return qpInfeasibleAnswer(*rows, o);
  // (only where its multipliers ran off: a run that failed otherwise fails relaxed too, and takes as
  // long again - QSCFXM2's 1,225 steps, 3 s)
  auto ranOff = [&] {
    double w = 0, c = 1;
    for (double v : res.y) w = std::max(w, std::fabs(v));
    for (double v : res.z) w = std::max(w, std::fabs(v));
    for (int j = 0; j < d.n; ++j) c = std::max(c, std::fabs(d.cost[j]));
    return w > kRanOff * c;
  };
  if (!(out == SlpOutcome::kConverged && finished) && !res.startFailed && !(stop && stop()) && !outward &&
      !(out == SlpOutcome::kIterLimit && limit <= kMaxIterations) && ranOff() && md.forcing()) {
    md.relax();
    stage("relaxed");
    tries = 0, givenUp = false, steps = 0, failedAt = -1, failedSet = 0;
    still = false, mark.clear(), markObj = NAN, flatWindows = offers = 0, offerDue = false;
    offChecks = 0, runOff = false;
    res = IpmResult{};
    run();
  }
  // A QP whose optimal points run off without end (a column of no curvature and no cost along the
  // optimal face, with no side in that direction): the method's points follow them out (to 1e4 in
  // a few hundred steps on random QPs of 30 columns) and its steps stall there. Once more with every
  // side a column lacks put far beyond the model's magnitudes (kBoxShare times the largest side of a
  // column or a row, in the column's measure), when its last point met the rows and ran off beyond
  // them: the optimal face is then bounded, and the sides put so far hold no multiplier at the
  // method's answers (the check on the model tells).
  if (!(out == SlpOutcome::kConverged && finished) && !res.startFailed && !(stop && stop()) &&
      !(out == SlpOutcome::kIterLimit && limit <= kMaxIterations) && res.x.size() == static_cast<size_t>(d.n) &&
      (res.viol <= opt.feastol || runOff) && !outward && md.boxOpenSides(res.x)) {
    stage("boxed");
    tries = 0, givenUp = false, steps = 0, failedAt = -1, failedSet = 0;
    still = false, mark.clear(), markObj = NAN, flatWindows = offers = 0, offerDue = false;
    offChecks = 0, runOff = false;
    res = IpmResult{};
    run();
  }
  // A run that ends off the rows (a verdict that their violation is at a local minimum, a point run
  // off beyond the model's sides, the cap reached there): the rows are linear, so no such verdict
  // holds, yet the method's restoration, held near where its steps ended, does not leave them (the
  // set's QFFFFF80 with its columns scaled by 10^U(-2,2): every unit ended so, 1e3 off the rows, and
  // with HiGHS's QP solver left out the QP ended FAILED; as given it answered only from HiGHS's
  // point, after 9 s). Once more from a point within the rows and bounds that their LP gives (from
  // there it answers in 90 steps; as given 1.7 s in all), when no start was given and the LP answers
  // soon (kFeasibleLpShare).
  if (!(out == SlpOutcome::kConverged && finished) && !res.startFailed && !(stop && stop()) && !outward &&
      !infeasible && !(out == SlpOutcome::kIterLimit && limit <= kMaxIterations) && !start && d.m > 0 &&
      res.x.size() == static_cast<size_t>(d.n) && res.viol > opt.feastol) {
    std::vector<double> point;
    double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    double within = std::max(kFeasibleLpFloor, kFeasibleLpShare * taken);
    auto never = [] { return false; };
    // (the solve's verdict where it keeps one: its point, asked once)
    if (rows && rows->decide(orig, within, feastol, stop ? stop : never) == 1) point = rows->point;
    else if (!rows) qpFeasibleLp(orig, within, feastol, stop ? stop : never, point);
    if (point.size() >= static_cast<size_t>(orig.n) && !(stop && stop())) {
      stage("from the rows' point");
      for (int j = 0; j < d.n; ++j) x0[j] = point[reduced ? red.col[j] : j];
      if (scaled) sc.in(x0.data(), nullptr, nullptr);
      tries = 0, givenUp = false, steps = 0, failedAt = -1, failedSet = 0;
      still = false, mark.clear(), markObj = NAN, flatWindows = offers = 0, offerDue = false;
      offChecks = 0, runOff = false;
      res = IpmResult{};
      run();
    }
  }
  if (watch.proved != QpRunWatch::kNone) return watch.answer(o);
  if (infeasible || (rows && rows->verdict == 0 && !(out == SlpOutcome::kConverged && finished)))
    return qpInfeasibleAnswer(*rows, o);
  if (out == SlpOutcome::kConverged && finished) {
    o.status = kHighsModelStatusOptimal;
    o.primalStatus = o.dualStatus = 2;
    o.obj = orig.objective(bx.data());
    o.colv = std::move(bx), o.rowd = std::move(by), o.cold = std::move(bz);
    return;
  }
  if (res.startFailed) {  // no iteration: a stop in its analysis (the order search asks) or no start
    bool stopped = stop && stop();
    o.status = !stopped ? kHighsModelStatusSolveError
               : timeUp && timeUp() ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt;
    why = stopped ? "stopped" : res.why;
    return;
  }
  if (givenUp) {
    o.status = kHighsModelStatusSolveError;
    why = outward ? "it went out along a ray of descent"
          : still ? "the method stalled"
          : runOff ? "its point ran off beyond the model's sides"
                   : "its answers fail the check";
  } else if (out == SlpOutcome::kStopped || (stop && stop())) {
    o.status = timeUp && timeUp() ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt;
    why = "stopped";
  } else if (out == SlpOutcome::kIterLimit && limit <= kMaxIterations) {
    o.status = kHighsModelStatusIterationLimit;
    why = "the iteration limit";
  } else {
    o.status = kHighsModelStatusSolveError;
    why = out == SlpOutcome::kConverged ? "no answer of the method passed the check"
                                        : res.why.empty() ? "the method stalled" : res.why;
  }
  // the last point, when it meets the rows and bounds, for a run that stopped
  if (res.x.size() == static_cast<size_t>(d.n)) {
    o.colv = res.x;
    toModel(o.colv, nullptr);
    o.primalStatus = 2;
    o.obj = orig.objective(o.colv.data());
  }
}

}  // namespace qlvo
