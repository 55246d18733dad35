// A continuous convex QP run by the method that fits it, every answer checked: the library's interior
// point method (qp_interior.cpp) or HiGHS's QP solver first by the model's shape, the other when the
// first errs, ends without an answer or gives one that fails its check (qp_check.cpp). A point that
// fails the check is never reported optimal; the multipliers reported are those of the method that
// answered.
#include "qp/qp.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qlvo {

namespace {

using Clock = std::chrono::steady_clock;

// The interior point method goes first unless its factor would hold more than kFillShare times the
// model's entries and kFillFloor: the others' at most 11, CVXQP2_L's 54 (3.2 million entries, the
// supernodal factor 0.1-0.3 s: 12 s in all where HiGHS's QP solver takes 53 s), CVXQP3_L's 62 and
// CVXQP1_L's 72 (5 million entries: 27-37 s, HiGHS's QP solver 14-34 s). Below the floor it answers
// in seconds where HiGHS's QP solver may crawl (2,000 columns with a random sparse Hessian: 700,000
// entries, 5 s; HiGHS no answer in 800 s).
constexpr size_t kFillShare = 60;
constexpr size_t kFillFloor = 2000000;
// HiGHS's QP solver can cycle (small portfolio QPs: millions of iterations at 22 columns; degenerate
// LP-like QPs: 690,000 at the optimal objective, to the time limit): it stops after this many
// iterations plus kCycleShare per column and row (the set's problems take at most a few per column
// and row) and hands over to the interior point method, or, that method tried, its point is finished
// on the active set its multipliers show.
constexpr int64_t kCycleFloor = 20000;
constexpr int64_t kCycleShare = 100;
// HiGHS's QP solver either answers soon or crawls: on some models each of its iterations takes long
// (AUG3D, 3,873 columns: no answer within 60 s where the interior point method takes 0.03 s; 1,000
// columns with a Hessian on 30 % of them: 70 s against 0.04 s). With the interior point method still
// to come and a factor of it within kFillShare times the model's entries, it hands over after
// kBudgetFloor seconds plus kBudgetShare per entry of the model, at most kBudgetCap seconds and
// kBudgetLeft of the time left, kBudgetFloor at least (2,000 free columns in equality rows with a
// dense Hessian: 2.2 million entries, 221 s, and HiGHS's QP solver ran to the 60 s limit where the
// interior point method answers in 4-20 s; within a time limit below kBudgetFloor it runs to the
// limit); should that method end without an answer, HiGHS's QP solver runs again without the budget.
constexpr double kBudgetFloor = 1.0;
constexpr double kBudgetShare = 1e-4;
constexpr double kBudgetCap = 30.0;
constexpr double kBudgetLeft = 0.25;
// An optimal answer the strict check refuses is searched for a ray of descent (on its face, then by
// the LP's certificate of unboundedness) for at most as long as the solve took so far, kRayCheckFloor
// seconds at least (on 2,000 free columns with a dense Hessian of rank 1,303, whose optimal points
// form a flat face without a ray, the LP's simplex, and then the search on the face, ran 54 s to the
// time limit past an answer found in 6 s); the answer stands when the search ends.
constexpr double kRayCheckFloor = 1.0;
// Points of the interior point method finished thoroughly once every method failed (each some hundreds
// of factorisations; the fits it answers took the first or the second)
constexpr size_t kThoroughPoints = 2;
// The LP of the rows and bounds for a point to pull the methods' last points towards: kPullLpShare of
// the time taken so far, kPullLpFloor seconds at least (within the time left)
constexpr double kPullLpShare = 0.25, kPullLpFloor = 1.0;
// An optimal answer of a model with at most this many entries (columns, rows, A's and Q's) is searched
// for a ray on its face whatever the strict test says (a few factorisations of the cone's system)
constexpr double kFaceRaySmall = 20000;
// A Hessian of more than kHeavyHessian times the rows' entries (columns, rows and A's): each step of the
// interior point method factorises its dense blocks (600 columns: 10 ms a step), and rows that no
// point meets took it 20 to 50 steps to show (a dense Hessian of half rank on 600 boxed columns, rows
// whose sum misses by 1.5e-4: 0.3 to 0.75 s, where their LP tells it in 2 to 25 ms). The rows' LP goes
// first there, within about one step's time: the block's factorisation (its order k from the
// Hessian's entries, k^3 / 3 flops) at kFlopSeconds a flop, kRowsFirstCap at most; not where that is
// below kRowsFirstFloor (DUAL1, 85 columns: a first LP, HiGHS's set-up with it, took its 7 ms to 16).
constexpr double kHeavyHessian = 4, kFlopSeconds = 1e-9, kRowsFirstFloor = 0.005, kRowsFirstCap = 1.0;
// Two finished answers on rows nearly multiples of one another (checkAnswer) agree when their
// objectives lie within kPairsAgree of the objective; asked where the answer's row multipliers lie
// beyond kPairsFar times the largest cost (and 1)
constexpr double kPairsAgree = 1e-9, kPairsFar = 1e6;

// The interior point method's own scaling and tests take the objective as it comes (a floor of 1
// under each column's terms, the barrier's start): with the objective's largest cost or curvature,
// with every column in the columns' median unit, far from 1, copies of QSHARE1B scaled by 1e-3 to
// 1e-8 stalled where they answer in that unit. Outside [kObjUnitLow, kObjUnitHigh] a run that fails
// on the model as it is runs once more with the objective in that unit (first in the unit, the
// set's QFFFFF80, on which the method fails either way, took 6 s more to fail).
constexpr double kObjUnitLow = 0.1, kObjUnitHigh = 10;
// A run that fails on the model as it is runs on the QP in its own units (qpScaling) unless they all
// lie within this factor of the model's. The method's regularisation, start and restoration measure
// the columns in absolute terms: QSHARE1B with its columns scaled by 1e-3, QSCFXM2 and QFFFFF80 with
// their objective scaled by 1e-8..1e6 failed as given and answer in 1-4 s in those units.
constexpr double kOwnSame = 2;
// The method's steps follow the columns' units as the model gives them: with the columns of the set's
// problems scaled by 10^U(-2,2) each, its runs on the model took up to 9 times as long as in the QP's
// own units (CVXQP1_L 37 s against 13 s, STADAT3 7 s against 0.8 s, UBH1 3.6 s against 0.2 s; all
// the copies 152 s against 80 s), where on the set as given the own units were slower on three of
// them (QFFFFF80 8 s against 1.7 s). Where the middle of the columns' own units (their 10th to 90th
// percentile) spreads over more than kOwnSpread, the first run is in those units, the model's after
// (on the set as given they spread by 336 at most, QSHARE1B; on those copies by 950 to 6,300).
constexpr double kOwnSpread = 1e3;
bool unitsSpread(const QpData& d) {
  std::vector<double> u;
  for (double v : d.colScale)
    if (v > 0 && std::isfinite(v)) u.push_back(v);
  if (u.size() < 2) return false;
  size_t lo = u.size() / 10, hi = u.size() - 1 - u.size() / 10;
  std::nth_element(u.begin(), u.begin() + lo, u.end());
  double least = u[lo];
  std::nth_element(u.begin(), u.begin() + hi, u.end());
  return u[hi] > kOwnSpread * least;
}

// HiGHS's answers whose stationarity passes by less than this share of the tolerance are finished.
constexpr double kPolishShare = 0.01;

bool stoppedStatus(HighsInt st) {
  return st == kHighsModelStatusInterrupt || st == kHighsModelStatusTimeLimit ||
         st == kHighsModelStatusIterationLimit;
}

// One solve's route: what its attempts share (the model as the methods read it, the points kept from
// attempts that failed, what each method has shown so far) and its steps. run() takes them in order:
// the method that fits first, the other, the fallbacks, then what to report.
class QpRoute {
 public:
  QpRoute(QLVOprob_s* p, Build& b, bool warm, double seconds, const std::string& flags,
          const std::function<void(RunOut&)>& highs, RunOut& o);
  void run();

 private:
  // the steps: each true when it settles the QP (o set)
  bool fromIpm();                 // the interior point method, in the units that suit it
  bool highsRuns();               // HiGHS's QP solver, once more at a scale it takes better when misled
  bool fromHighs(int exponent, bool own);
  bool takeHighs(RunOut& oh, bool capped, bool budgeted, double budget);  // its answer judged
  bool fallBack();                // the methods once more where neither answered, in the order below
  bool takeLoose();
  bool ipmFromBest();
  bool ipmInEvenUnits();
  bool ipmLifted();
  bool finishStalled();
  bool provedInfeasible(bool byLp);  // the rows' verdict that no point meets them (sides alone, or their LP)
  bool rowsFirst();               // their LP first, under a Hessian far denser than the rows
  void emitUnboundedRun() { emit(p, 1, kQlvoMsgInfo, "QP found unbounded along a ray of descent from the last point"); }
  void settle();                  // what to report: an answer checked once more, or the best left
  void checkAnswer();
  void settleUnanswered();

  // helpers
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - t0).count(); }
  double timeLeft() const { return std::isfinite(seconds) ? seconds - elapsed() : INFINITY; }
  void note(const std::string& w) { why += (why.empty() ? "" : "; ") + w; }
  bool unboundedLp(double within = INFINITY);
  bool ownUnits() const;
  bool offUnit() const { return !(d.evenObjUnit >= 1 / kObjUnitHigh && d.evenObjUnit <= 1 / kObjUnitLow); }
  void answeredByIpm(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z);

  QLVOprob_s* p;
  Build& b;
  double seconds;
  const std::function<void(RunOut&)>& highs;
  RunOut& o;
  Clock::time_point t0 = Clock::now();
  std::function<bool()> timeUp, stop;
  double feastol, ctol;
  HighsCopy copy;
  QpData d;
  bool haveData;
  bool ipmFirst;
  bool done = false;
  bool byIpm = false;  // the answer is the interior point method's
  std::string why;  // each method's failure, in the order they ran
  RunOut best;  // a point that meets the rows but whose answer failed its check (not optimal then)
  bool haveBest = false;
  RunOut loose;  // HiGHS's answer that passed the default test only, its finish failed
  bool haveLoose = false;
  RunOut ipmLast;  // the interior point method's last point of a failed run, where it meets the rows
  bool haveIpmLast = false;
  bool triedHighs = false, triedIpm = false;
  std::vector<QpPoint> stalled;  // the interior point method's points where its runs stalled unfinished
  QpRowsVerdict rows;  // whether any point meets the rows and bounds, once a method shows signs that none does
  bool budgetSpent = false;  // HiGHS's QP solver handed over at its time budget
  bool ipmDeclined = false;  // the interior point method handed over at once, its factor too large
  bool highsMisled = false;  // HiGHS's QP solver erred or gave an answer that fails the check
  bool ownTried = false;  // HiGHS's QP solver ran on the QP in its own units
  int parallel = -1;  // whether rows are multiples of one another by factors other than +-1 (-1: not known yet)
  int nearCopies = -1;  // whether rows are nearly, not exactly, multiples of one another (-1: not known yet)
  std::vector<double> liftedPoint;  // the last lifted run's point (the model's columns)
};

}  // namespace

QpRoute::QpRoute(QLVOprob_s* p, Build& b, bool warm, double seconds, const std::string& flags,
                 const std::function<void(RunOut&)>& highs, RunOut& o)
    : p(p), b(b), seconds(seconds), highs(highs), o(o) {
  timeUp = [this] { return std::isfinite(this->seconds) && elapsed() >= this->seconds; };
  stop = [this] { return solveStopWanted(this->p) || timeUp(); };
  feastol = ctlDbl(p, QLVO_FEASTOL), ctol = std::max(1e-9, ctlDbl(p, QLVO_OPTIMALITYTOL));
  haveData = !b.released;
  if (haveData) d = qpData(b.m);
  qpForgetOrders();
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
  done = provedInfeasible(false) || rowsFirst();
  if (!done) done = ipmFirst ? fromIpm() : highsRuns();
  if (!done && !stop()) done = ipmFirst ? highsRuns() : fromIpm();
  if (!done) done = fallBack();
  if (!done) done = provedInfeasible(true);
  settle();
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
  double within = std::min(kRowsFirstCap, step);
  if (rows.ask(d, std::min(within, timeLeft()), feastol, stop) != 0) return false;
  qpInfeasibleAnswer(rows, o);
  emit(p, 1, kQlvoMsgInfo, "QP found infeasible: no point meets its rows and bounds");
  return true;
}

// The interior point method: on the model as it is, in the QP's own units, with the objective in its
// unit (each where the one before failed and the units differ).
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
  size_t maxFill = ipmFirst && !triedHighs ? std::max(kFillShare * entries, kFillFloor) : SIZE_MAX;
  // on the model as it is; when that fails, on the QP in its own units (each column in its own,
  // the objective in its own: the same run for the QP with its objective or its columns scaled);
  // when that fails too and the objective lies far from its unit (its largest cost or curvature,
  // with every column in the columns' median unit, outside [kObjUnitLow, kObjUnitHigh]), once
  // more with the objective alone in that unit. Columns whose own units spread widely
  // (unitsSpread): in those units first, then on the model as it is.
  bool ownRunFirst = unitsSpread(d) && ownUnits();
  const QpUnits order[] = {ownRunFirst ? QpUnits::kOwn : QpUnits::kModel,
                           ownRunFirst ? QpUnits::kModel : QpUnits::kOwn, QpUnits::kObjective};
  for (QpUnits units : order) {
    bool first = units == order[0];  // (always run)
    if (!first && (ipmDeclined || stop())) break;
    if (units == QpUnits::kOwn && !ownUnits()) continue;
    if (units == QpUnits::kObjective && !offUnit()) continue;
    qpInterior(p, d, maxFill, stop, timeUp, oi, w, nullptr, units, &stalled, &rows);
    if (first)
      ipmDeclined = maxFill != SIZE_MAX && oi.ipm == 0 && oi.status == kHighsModelStatusSolveError;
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
                     : units == QpUnits::kOwn ? "the interior point method in the QP's own units: "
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
        bool fits = qpFactorFits(d, std::max(kFillShare * entries(), kFillFloor), stop);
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

// What to report: an answer mended on its sides and checked once more (a ray may still show), or,
// without one, a ray from the points left, else the best of them.
void QpRoute::settle() {
  if (haveData && (o.status == kHighsModelStatusOptimal || o.status == kHighsModelStatusUnknown))
  {
    descendAlone(d, o, feastol, ctol, stop);
    settleOnSides(d, o, feastol, ctol, stop);
    settleSigns(d, o, feastol, ctol, stop);
  }
  if (done)
    checkAnswer();
  else
    settleUnanswered();
  b.qpByIpm = byIpm && o.status == kHighsModelStatusOptimal;
  o.time = elapsed();
}

// An answer of either method checked once more before it is reported optimal.
void QpRoute::checkAnswer() {
  // An optimal answer the strict test refuses (passed by the default one): the QP may be unbounded
  // along a direction of no curvature whose slope lies within the tolerance of the objective's terms
  // at the answer (equality rows, a Hessian of half rank: the answer's stationarity residuals 5e-7 of
  // its terms, the slope along the direction 0.42 with costs of 1e4). The face of the answer is
  // searched for a ray, then the LP's certificate decides. On a small model with a column not boxed
  // the face is searched whatever the test says (a slope along the ray of 1e-6 of the costs passes
  // the strict test as well: 22 of 60 such QPs with equality rows were answered OPTIMAL).
  bool answered = o.status == kHighsModelStatusOptimal && haveData &&
                  o.colv.size() >= static_cast<size_t>(d.n) && o.rowd.size() >= static_cast<size_t>(d.m) &&
                  o.cold.size() >= static_cast<size_t>(d.n) && !stop();
  bool refused = answered && !qpCheck(d, o.colv.data(), o.rowd.data(), o.cold.data(), feastol, std::max(ctol, 1e-6), true).ok;
  // A refused answer finished once more under the strict test, from the answer itself (the solves
  // start there, the sides it crosses held): a point that passes that test is an optimum, so the
  // search for a ray below is not needed. The default test had passed answers far out along a flat
  // direction of tiny slope (rows with near copies, a Hessian of rank one, the objective scaled by
  // 1e-6: 2.9e6 short of the optimum, 3e-4 of the objective above it); finished from there under the
  // strict test, the mended faces reach it.
  if (refused) {
    std::vector<double> fx(o.colv.begin(), o.colv.begin() + d.n), fy(o.rowd.begin(), o.rowd.begin() + d.m),
        fz(o.cold.begin(), o.cold.begin() + d.n);
    if (qpFinish(d, fx, fy, fz, feastol, ctol, stop, true, true) &&
        qpCheck(d, fx.data(), fy.data(), fz.data(), feastol, std::max(ctol, 1e-6), true).ok) {
      o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz);
      o.obj = d.objective(o.colv.data());
      refused = false;
    }
  }
  // Rows nearly multiples of one another, held together: their multipliers may run far beyond the
  // costs (2.4e13 of opposite signs on a pair 1e-9 apart, the costs within 2.6), and the check, measured against terms of
  // that size, passes points whose objective is off by far more than the tolerance (1.3e-6 above the
  // optimum). The answer is finished once more thoroughly (such held pairs solved as their
  // differences); where the two points' objectives differ by more than kPairsAgree of the
  // objective, neither is sure: the lower is kept, not called optimal.
  auto farMultipliers = [&] {  // (beyond kPairsFar times the largest cost, and 1)
    double y = 0, c = 1;
    for (int i = 0; i < d.m; ++i) y = std::max(y, std::fabs(o.rowd[i]));
    for (int j = 0; j < d.n; ++j) c = std::max(c, std::fabs(d.cost[j]));
    return y > kPairsFar * c;
  };
  if (answered && !refused && farMultipliers() &&
      (nearCopies >= 0 ? nearCopies == 1 : (nearCopies = qpNearCopies(d) ? 1 : 0) == 1)) {
    std::vector<double> fx(o.colv.begin(), o.colv.begin() + d.n), fy(o.rowd.begin(), o.rowd.begin() + d.m),
        fz(o.cold.begin(), o.cold.begin() + d.n);
    if (qpFinish(d, fx, fy, fz, feastol, ctol, stop, false, true, false, true)) {
      double was = d.objective(o.colv.data()), now = d.objective(fx.data());
      if (now < was) o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz), o.obj = now;
      if (std::fabs(now - was) > kPairsAgree * (1 + std::fabs(was))) {
        o.status = kHighsModelStatusUnknown;
        o.dualStatus = 0;
        byIpm = false;
        answered = false;
        emit(p, 1, kQlvoMsgInfo, "QP solve ended with answers on nearly parallel rows that disagree: not reported optimal");
      }
    }
  }
  bool small = false;
  if (answered && !refused && static_cast<double>(d.n) + d.m + d.astart[d.n] + d.qstart[d.n] <= kFaceRaySmall)
    for (int j = 0; j < d.n && !small; ++j)
      small = !(std::isfinite(d.clo[j]) && std::fabs(d.clo[j]) < kInf && std::isfinite(d.cup[j]) && std::fabs(d.cup[j]) < kInf);
  if (refused || small) {
    // the face the answer holds first (the LP's direction, within its tolerances, can lie off Q's
    // null space: rows and columns rescaled by 10^U(-2,2) and 10^U(-3,3))
    double until = elapsed() + std::max(kRayCheckFloor, elapsed());
    auto searchStop = [&] { return stop() || elapsed() >= until; };
    bool doubt = false;
    std::vector<double> ray;
    if (qpFaceRay(d, o.colv.data(), o.rowd.data(), o.cold.data(), searchStop, &doubt, &ray)) {
      double t = o.time;
      o = RunOut{};
      o.status = kHighsModelStatusUnbounded;
      o.colRay = std::move(ray);
      o.time = t;
      emit(p, 1, kQlvoMsgInfo, "QP found unbounded along a ray of descent on the face of its answer");
    } else if ((refused || doubt) && !unboundedLp(until - elapsed())) {  // (o unbounded when it holds)
      // Neither: no optimum that the answer shows. Far out along a flat direction the default test
      // passes points short of the optimum (the slope along it small against the gradient's terms
      // there: answers stopped 1e7 short of bounds of 1e9 along such a direction, 1 % to 97 % above
      // the optimum); the point is kept, not called optimal. Likewise where the face shows a
      // direction of descent too slight to certify as a ray but beyond rounding.
      o.status = kHighsModelStatusUnknown;
      byIpm = false;
      emit(p, 1, kQlvoMsgInfo,
           refused ? "QP solve ended with an answer that fails the strict check: not reported optimal"
                   : "QP solve ended with an answer along a direction of slight descent: not reported optimal");
    }
  }
  // an optimal answer that lies far out along a ray of descent: the QP is unbounded (its residuals
  // were lost in rounding there)
  std::vector<double> ray;
  if (o.status == kHighsModelStatusOptimal && haveData && o.colv.size() >= static_cast<size_t>(d.n) &&
      qpRay(d, o.colv.data(), &ray)) {
    double t = o.time;
    o = RunOut{};
    o.status = kHighsModelStatusUnbounded;
    o.colRay = std::move(ray);
    o.time = t;
  }
}

// No answer: a ray of descent from a point left, else the best point left (never optimal).
void QpRoute::settleUnanswered() {
  // a feasible point and a ray of descent from it (its direction, or one its face leads to: an
  // answer refused far out along a ray, where the first-order errors weigh more than the objective
  // allows; the methods' points failed their check far out along such a ray, a Hessian of 1e-6
  // times a low-rank one): unbounded. The last point, else the interior point method's where it
  // stalled.
  std::vector<double> dir;
  auto rayFrom = [&](const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    return x.size() >= static_cast<size_t>(d.n) && y.size() >= static_cast<size_t>(d.m) &&
           z.size() >= static_cast<size_t>(d.n) && !stop() &&
           qpCheck(d, x.data(), y.data(), z.data(), feastol, ctol).primal <= feastol &&
           (qpRay(d, x.data(), &dir) || qpFaceRay(d, x.data(), y.data(), z.data(), stop, nullptr, &dir));
  };
  bool ray = haveData && haveBest && rayFrom(best.colv, best.rowd, best.cold);
  for (size_t k = 0; k < std::min(stalled.size(), kThoroughPoints) && haveData && !ray; ++k)
    ray = rayFrom(stalled[k].x, stalled[k].y, stalled[k].z);
  if (ray) {
    o = RunOut{};
    o.status = kHighsModelStatusUnbounded;
    o.colRay = std::move(dir);
    emitUnboundedRun();
  } else if (!unboundedLp()) {  // (o unbounded when it holds)
    // (else the lowest of the points the interior point method left that meet the rows: its last
    // point of a failed run, those where its runs stalled, the lifted run's; a point the finish could
    // not make exact, on rows nearly parallel to one another, is kept rather than lost, and the run
    // in the QP's even units may end within the rows' tolerance where the others ended beyond it)
    std::vector<const std::vector<double>*> points;
    if (!haveBest && haveData && !stop()) {
      if (haveIpmLast) points.push_back(&ipmLast.colv);
      for (const QpPoint& s : stalled) points.push_back(&s.x);
      points.push_back(&liftedPoint);
    }
    const std::vector<double>* kept = nullptr;
    double keptObj = INFINITY;
    for (const std::vector<double>* x : points) {
      if (x->size() < static_cast<size_t>(d.n) || x->size() < static_cast<size_t>(p->ncols())) continue;
      double f = d.objective(x->data());
      if (std::isfinite(f) && f < keptObj && acceptable(p, x->data(), false)) kept = x, keptObj = f;
    }
    // None meets them: each pulled towards a point within the rows and bounds (their LP's), as
    // short a way as the check allows, the lowest kept (rows nearly parallel to one another: the
    // methods' points ended 1.1e-6 to 2e-6 off them, beyond the tolerance, and the QP ended with
    // no point)
    std::vector<double> pulled;
    double within = std::min(timeLeft(), std::max(kPullLpFloor, kPullLpShare * elapsed()));
    std::vector<double> inside;
    if (!kept && !points.empty() && d.n == p->ncols() && within > 0 && !stop() &&
        qpFeasibleLp(d, within, feastol, stop, inside) == 1 && inside.size() >= static_cast<size_t>(d.n)) {
      inside.resize(d.n);
      auto meets = [&](const double* x) { return acceptable(p, x, false); };
      std::vector<double> at;
      for (const std::vector<double>* x : points) {
        if (x->size() < static_cast<size_t>(d.n) || stop()) continue;
        std::vector<double> from(x->begin(), x->begin() + d.n);
        if (!qpPullInside(from, inside, meets, at)) break;  // (the LP's point refused: so is every pull)
        double f = d.objective(at.data());
        if (std::isfinite(f) && f < keptObj) pulled.swap(at), keptObj = f, kept = &pulled;
      }
    }
    if (haveBest) {
      o = std::move(best);
    } else if (kept) {
      RunOut k;
      k.status = kHighsModelStatusUnknown;
      k.primalStatus = 2;
      k.colv.assign(kept->begin(), kept->begin() + d.n);
      k.obj = keptObj;
      k.ipm = o.ipm;
      o = std::move(k);
    } else if (haveIpmLast) {
      o = std::move(ipmLast);
    } else {
      o = RunOut{};
      o.status = stop() ? (timeUp() ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt)
                        : kHighsModelStatusSolveError;
    }
    if (!stop()) emit(p, 1, kQlvoMsgInfo, "QP solve ended without an answer that passes its check: " + why);
  }
}

// the LP's certificate of unboundedness (qpRayLp, finding a point too): o unbounded when it holds
bool QpRoute::unboundedLp(double within) {
  std::vector<double> ray;
  if (!haveData || stop() || !qpRayLp(d, nullptr, std::min(within, timeLeft()), feastol, stop, &ray))
    return false;
  o = RunOut{};
  o.status = kHighsModelStatusUnbounded;
  o.colRay = std::move(ray);
  emit(p, 1, kQlvoMsgInfo, "QP found unbounded: a feasible point and a ray of descent exist");
  return true;
}

// whether the QP's own units differ from the model's (by more than kOwnSame)
bool QpRoute::ownUnits() const {
  auto apart = [](double u) { return !(u >= 1 / kOwnSame && u <= kOwnSame); };
  if (apart(d.objScale)) return true;
  for (double u : d.colScale)
    if (apart(u)) return true;
  return false;
}

// the interior point method's point, finished and checked by the caller, taken as the answer
void QpRoute::answeredByIpm(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z) {
  int64_t ipm = o.ipm;
  o = RunOut{};
  o.ipm = ipm;
  o.status = kHighsModelStatusOptimal;
  o.primalStatus = o.dualStatus = 2;
  o.colv = std::move(x), o.rowd = std::move(y), o.cold = std::move(z);
  o.obj = d.objective(o.colv.data());
  byIpm = true;
}

void runConvexQp(QLVOprob_s* p, Build& b, bool warm, double seconds, const std::string& flags,
                 const std::function<void(RunOut&)>& highs, RunOut& o) {
  QpRoute(p, b, warm, seconds, flags, highs, o).run();
}

}  // namespace qlvo
