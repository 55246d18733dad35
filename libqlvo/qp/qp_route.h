// The route of one continuous convex QP solve (qp_route.cpp runs its attempts, qp_route_settle.cpp
// settles what to report): the class its two files share, and the figures its steps are judged by.
#pragma once

#include "qp/qp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace qlvo {


using Clock = std::chrono::steady_clock;

// The interior point method goes first unless its factor would hold more than kFillShare times the
// model's entries and kFillFloor and take long to make (below): the others' at most 11, CVXQP2_L's 54 (3.2 million entries, the
// supernodal factor 0.1-0.3 s: 12 s in all where HiGHS's QP solver takes 53 s), CVXQP3_L's 62 and
// CVXQP1_L's 72 (5 million entries: 27-37 s, HiGHS's QP solver 14-34 s). Below the floor it answers
// in seconds where HiGHS's QP solver may crawl (2,000 columns with a random sparse Hessian: 700,000
// entries, 5 s; HiGHS no answer in 800 s).
constexpr size_t kFillShare = 60;
constexpr size_t kFillFloor = 2000000;
// A larger factor still goes first where it is quick to make: its run's time is about kIpmFactors
// factorisations (the primal-dual method's 13-20 steps on these shapes, the finish's and a stalled
// run's handing over) of kFactorSeconds per multiply-add (the supernodal factor: 4.2e9 of them in
// 0.22-0.26 s, 5.2e9 in 0.29-0.33 s), and it goes first where that is at most kIpmAffordable
// seconds. Random sparse Hessians over all of 5,000 columns with rows of three entries fill 66-80
// fold (1.6-2.8 million entries, 1.9e9-4.2e9 multiply-adds): the method answers in 2.5-5.5 s, where
// HiGHS's QP solver took 3.5 s on one, 33 s on another and ran to the 60 s limit on the third.
constexpr double kIpmFactors = 40, kFactorSeconds = 6e-11, kIpmAffordable = 60;
inline FactorCap ipmFirstCap(size_t entries) {
  return FactorCap(std::max(kFillShare * entries, kFillFloor), kIpmAffordable / (kIpmFactors * kFactorSeconds));
}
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
// to come and a factor of it within the cap above (ipmFirstCap), it hands over after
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
// below kRowsFirstFloor, k below 144 (DUAL1, 85 columns: a first LP, HiGHS's set-up with it, took its
// 7 ms to 16). At 5 ms (k from 247) the method ran 20 to 40 ms on dense Hessians of 160 to 230 columns
// before its watch told what the LP and the costs' ray tell in 4 to 12 ms. The LP has kRowsFirstLeast
// seconds at least (HiGHS's first run in a process starts its threads: on a loaded machine the LP of
// 42 rows ran out of a step's 4 ms, and the method then took 73 ms to tell the ray); kRowsFirstSteps
// steps' time where the ray LP below follows (B B' of rank 500 on 2,000 columns, B sparse: the LP took
// 12 to 45 ms against a step's 12 guessed from Q's entries; out of time, the method ran 4 s before its
// watch told the ray that the two LPs tell in 0.1 s). (Not on every QP: the first LP in a process,
// given three steps, made dense Hessians' verdicts 1.3 to 1.5 times as long.)
constexpr double kHeavyHessian = 4, kFlopSeconds = 1e-9, kRowsFirstFloor = 0.001, kRowsFirstCap = 1.0,
                 kRowsFirstLeast = 0.01, kRowsFirstSteps = 3;
// Its time is the thread's processor time: an LP out of it with less taken goes on (at most
// kRowsFirstResumes times, kRowsFirstSlack times its time on the wall clock in all).
constexpr int kRowsFirstResumes = 4;
constexpr double kRowsFirstSlack = 4;
// With a point within the rows found there, the costs' steepest descent within the Hessian's null space
// is tried as a ray (qpRayOfCosts) within kCostsRaySteps steps' work (k^3 / 3 flops each) for its
// projections (a rank of 303 on 599 columns: a projection of 1.1e8 flops, 0.01 s, where a step took
// 0.016 s; with a rank of 450 on 900 bounded QPs took 10 % longer where it was 4 steps).
constexpr double kCostsRaySteps = 2;
// The Hessian's factor there (k^3 / 3 flops at full rank on the columns Q touches, up to
// qp_null_ray.cpp's cap) beyond kCostsRayAlways only within the projections' work and where the
// objective's convexity check took a pivot for zero: a feasible QP of a dense Hessian of full rank on
// 2,000 columns would pay 2.7e9 flops for a null space it has not.
constexpr double kCostsRayAlways = 3e8;
// The ray LP with Q's rows after that (a singular Hessian): where Q's entries (both triangles) are at
// most kRayLpEntries times the rows' (columns, rows and A's), within kRayLpShare of the rows' LP's time
// (kRowsFirstLeast at least)
constexpr double kRayLpEntries = 40, kRayLpShare = 4;
// An optimal answer whose check is doubtful (QpVerdict::doubtful) is searched for a lower point near
// it (qpLowerPoint) for at most kLowerShare of the time the solve took so far, kLowerFloor seconds at
// least, in the thread's processor time (on least-squares fits of 2,002 points whose multipliers of 3e8
// left their rounding above the objective's tolerance, two LPs finding no lower point took 1 s on top
// of a 0.9 s solve). Where the first round's LPs end short of their answer, the answer stands as it did
// without the search (unless the solve's own time ran out); a later round's answer, moved by the first,
// is then not called optimal. A lower point found is finished, and that point searched again, at most
// kLowerRounds times.
constexpr int kLowerRounds = 3;
constexpr double kLowerShare = 0.25, kLowerFloor = 0.1;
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
inline bool unitsSpread(const QpData& d) {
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

inline bool stoppedStatus(HighsInt st) {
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
  void lowerPoints();             // an optimal answer the check cannot judge: a lower point near it?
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


}  // namespace qlvo
