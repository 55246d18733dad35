// Primal-dual interior point method for continuous nonlinear problems with exact second derivatives.
//
// The inequality rows get slacks s (c(x) - s = 0, rowLo <= s <= rowUp), the bounds of x and s a
// logarithmic barrier with parameter mu. Each iteration takes a Newton step on the perturbed
// first-order conditions, reduced to the symmetric system
//   [ W + Sx + dw I    J'          ] [ dx  ]     [ grad phi - J'y                   ]
//   [ J                -Ss^-1 - dc ] [ -dy ]  = -[ c - s + Ss^-1 (y - mu barrier s) ]
// (W the Hessian of the Lagrangian f - y'c, Sx and Ss the bound multipliers over the distances to
// the bounds), factorised by a sparse LDL'. When its inertia shows W + Sx not positive definite on the
// null space of J, dw grows until it is (inertia correction). The step is cut short by the fraction-
// to-boundary rule, then by a backtracking filter line search on the pair (|c - s|_1, phi), phi the
// barrier function, with second-order corrections; mu falls (Fiacco-McCormick, monotone) once the
// barrier problem's error is small. The objective and rows are scaled from their gradients at the
// start. Where the steps stop, a feasible point is judged again with least-squares multipliers, an
// infeasible one goes to a feasibility restoration (restoration.cpp), and a point where a violated
// row's gradient vanishes is moved off.
//
// The method's state over one run and its parts, each in its own file: the set-up, the start and
// the scaling (ipm_start.cpp), the measures of an iterate (ipm_measures.cpp), the Newton step
// (ipm_step.cpp), the line search (ipm_search.cpp), the judgement of a point where the steps end
// (ipm_finish.cpp); the iterations and one run of the method (ipm.cpp).
#pragma once

#include "slp/slp.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qlvo {


constexpr double kTau = 0.99;       // fraction to the boundary, at least
constexpr double kRegPrimal = 1e-9; // static regularisation making the KKT matrix quasi-definite
constexpr double kRegDual = 1e-9;   // (in the Newton systems at most kRegRel of a row's own pivot, and
constexpr double kRegRel = 1e-3, kRegDualMin = 1e-20;  // at least kRegDualMin)
// Unpivoted, a quasi-definite factor holds only while the regularisations' product stays well above
// the rounding of the entries' squares: convex QPs with rows over six decades gave pivots of exactly 0,
// and the Hessian's shift that mended them held columns along flat directions to steps of their slope
// over the shift (3,000 steps, no answer). On such a problem (opt.wideRows) a factor that breaks down
// raises the dual block's cap to kRegDualWide for the rest of the run, before any shift. Not from the
// start: on rows over eight decades whose factors held at 1e-9, the larger one broke them in turn
// (a wrong inertia at 3 steps of 4, a shift of 1e-4 kept, the steps twice as many and each twice as
// dear: 26 s became 60 s, no answer).
constexpr double kRegDualWide = 1e-7;
// A pivot within kPivotCancel of the magnitude of the terms its diagonal entry sums (the Hessian's,
// the barrier's, the shift) is their cancellation to rounding: its sign is no inertia, and the
// Hessian is shifted as for a wrong one. (At a start where the barrier's curvature of a column
// met its negative curvature exactly, -2e4 + 2e4 left the static regularisation as the pivot: a
// step of 7e8 times the column's range, which no line search took.)
constexpr double kPivotCancel = 1e-12;
// The least barrier parameter scales with the gradient's largest entry below 1, down to kMuGradLeast
// of it: a chain of 1,500 columns of the GOULDQP2 shape (bounds 2 to 150, its gradient 1.7e-5 at the
// optimum) stopped at mu = 1e-13, where the columns inside their bounds kept multipliers mu / d of
// 2e-10, 1e-5 of the gradient; the check refused every point (the last one 17 % above the optimum).
constexpr double kMuGradLeast = 1e-6;
// A convex QP's objective scaled down far (sf below kObjectiveFar: its largest gradient entry at the
// start beyond 100 kScaleMax, opt.convexQp): the primal regularisation and the least barrier
// parameter are taken down with it (to kObjectiveShareLeast of them at most), so that they weigh
// against its costs as they do on an objective of ordinary size. Held at their own values, they
// weighed against costs made small by the scale: QFORPLAN (costs 1e-4 to 1 beside a gradient of 4e5
// at the start, sf 2.7e-4) had columns of no curvature and costs of 1e-4 (2.7e-8 scaled) move by 3
// times their cost over the regularisation a step (40 of the 2,000 to their bound), and the least
// barrier parameter left such a column 4e-6 from its bound, where its multiplier of 1e-4 failed the
// first-order test: 237 steps with Mehrotra's probe, 46 with both taken down. (Not where the scale
// is milder: Q25FV47, sf 0.16, so stalled after 68 steps on a filter that refused every step near
// its optimum, where it answers in 59 as it is.)
constexpr double kObjectiveShareLeast = 1e-4, kObjectiveFar = 1e-2;
// A convex QP probed from its first steps (opt.adaptiveAfter 1): its first bound multipliers (1, as
// for any problem) at most kStartProducts mu over their bound's distance: with bounds of 1e7 standing for none, multipliers of 1 made products distance
// times multiplier of 1e7 beside mu = 0.1, Mehrotra's probe took its first mu from them (3e6) and
// far-bounded LP-like QPs of 300 columns (optimal values of 0.1 to 100, reduced costs over three
// decades) took 700 to 2,800 steps, some ending without an answer; 35 to 60 now. Only far bounds
// (beyond 1e3 mu) are so held: multipliers of mu over every distance held near bounds ones the
// method then had to raise (QGROW7 43 steps -> 120, LASER 37 -> 80). (Not on QPs run by the monotone
// rule first: one of rows nearly multiples of one another, rescaled, so ended without an answer.)
constexpr double kStartProducts = 1e3;
// A Newton step's solve (once the run mends its rows) that leaves the rows' part of its residual above
// kKrylovRows of the rows' residual the step is to mend, kKrylovFloor of the rows' tolerance at least,
// (and above the columns' part and kKrylovTo of the right-hand side, plus 1) goes on by GMRES
constexpr double kKrylovRows = 1e-2, kKrylovFloor = 1e-4, kKrylovTo = 1e-14;
// A step of at least kMendAlpha that leaves more than kMendShare of the rows' residual, above
// kMendFloor of the rows' tolerance: the solves fall short along the rows (mendRows)
constexpr double kMendAlpha = 0.9, kMendShare = 0.5, kMendFloor = 1e-3;
constexpr double kKappaEps = 10;    // the barrier problem is solved when its error is below kKappaEps mu
// A run still going after opt.adaptiveAfter steps takes each step's mu from Mehrotra's probe (probe()),
// back to the monotone rule once the first-order error has not fallen below kAdaptiveGain of its least
// for kAdaptiveBad steps in a row. The monotone rule crawls on some QPs (POWELL20's shape: 2,299 steps,
// 6.3 s; probed from step 1,000 on, 1,013 steps, 2.8 s; from the start 54, but then end points moved
// along flat optimal sets, and QPs of nearly parallel rows ended unfinished).
constexpr double kAdaptiveGain = 0.999;
// Steps shorter than this count towards opt.adaptiveOnShort (a monotone run held near the bounds)
constexpr double kSmallStep = 0.1;
constexpr int kAdaptiveBad = 8;
// A run probed from its first step that leaves the probe for the monotone rule starts it at a
// barrier parameter of at least kAdaptiveRecentre times its stationarity error (relative to the
// columns' terms), not at the mean product alone: the probe can take the products down far faster
// than that error (degenerate LP-like QPs of 300 columns, a Hessian on 30 % of them: products of
// 1e-9 beside an error of 0.7), and the monotone rule at their mean then had the filter cut its
// steps to 1e-3 for 1,200 steps (a staircase QP of mixed sides 3,200), where the monotone rule alone
// took 83 (324). Recentred so, 88 (298); at 0.1 times the error one took 509, at 1 times one 3,000
// (rows forcing columns onto their bounds). (Not by the rows' violation, in the rows' own units: on
// rows of coefficients over eight decades it set mu to 2e5 and the run ended 4e-6 above the optimum.)
constexpr double kAdaptiveRecentre = 0.3;
constexpr double kAdaptiveShort = 0.5, kAdaptiveHold = 0.1;
constexpr double kKappaSigma = 1e10;
constexpr int kCrawl = 50;          // steps mostly cut short over this many, the rows' violation not halved: a stall
constexpr double kScaleMax = 100;   // the largest gradient entry of the scaled objective and rows at the start,
constexpr double kScaleMin = 1e-8;  // by factors no smaller than this
constexpr double kScaleUp = 1e-4;   // an objective whose largest gradient entry at the start is below this is scaled up
// the filter line search: the margins a trial point must improve on (theta, phi) by, Armijo's share,
// the exponents that tell an objective step, the share of the smallest step worth taking, and the
// least reduction of theta from one second-order correction to the next
constexpr double kGammaTheta = 1e-5, kGammaPhi = 1e-8, kEtaPhi = 1e-4;
constexpr double kSTheta = 1.1, kSPhi = 2.3;
constexpr double kAlphaMinFrac = 0.05;
constexpr double kKappaSoc = 0.99;

struct Ipm {
  enum RowKind : char { kFree = 0, kEqual = 1, kRange = 2 };

  IpmModel& md;
  const IpmOptions& opt;
  int n, m;
  std::vector<char> fixed, rkind;
  std::vector<char> hasL, hasU, sHasL, sHasU;
  // the KKT matrix (n + m columns) and where each piece goes in it
  SymMatrix kkt;
  std::vector<int> diagPos, hessPos, jacPos;
  std::vector<char> hessMask, jacMask;
  Ldlt ldlt;
  // the iterate
  std::vector<double> x, s, y, zl, zu, vl, vu;
  double f = 0, f0 = 0;  // the objective, and at the start
  std::vector<double> g, c, jac;
  double mu = 0.1;
  bool adaptive = false, adaptiveTried = false;  // mu by the probe (now; so far in the run)
  double muLeast = 0;      // this step's least mu
  double muSafe = 0.1;     // the mu the bound multipliers are held near while probing (updateBoundDuals)
  double bestError = INFINITY;
  int adaptiveBad = 0;     // steps in a row that did not lower the first-order error below bestError
  double thetaMax = INFINITY;  // the largest row violation (1-norm) a step may reach
  double dwLast = 0;
  int64_t iters = 0;
  int tinySteps = 0;  // consecutive steps lost in rounding
  int shortSteps = 0;  // consecutive steps cut short by the line search
  int smallSteps = 0;  // consecutive steps shorter than kSmallStep
  // the rows' violation at the last of every kCrawl iterations, and how many since were cut short
  double thetaMark = INFINITY;
  int crawlMark = 0;
  double gscale = 1;
  // Scaling (from the gradients at the start): the objective by sf, row i by sc[i], so that no
  // gradient entry exceeds kScaleMax; rLo, rUp: the rows' bounds scaled. The method works on the
  // scaled problem; its multipliers are given back unscaled.
  double sf = 1;
  std::vector<double> sc, rLo, rUp;
  std::vector<double> gterms;  // per column, the magnitude of its objective gradient's terms (scaled)
  // The share of the primal regularisation and least barrier parameter kept (convexQp: sf,
  // where below kObjectiveFar), and that regularisation
  double objShare = 1, regP = kRegPrimal;
  // the largest first-order change of the objective across a bounded column's range at the start
  // (its gradient terms times its range, scaled; 0: none)
  double rangeTop = 0;
  std::string why;
  bool started = false;
  // the dual block's static regularisation, per row, and its cap (kRegDualWide once a factor broke down)
  std::vector<double> regD;
  double regDualCap = kRegDual;
  // the accuracy of the last refined solve (solveRefined)
  double solveError = 0, factorError = 0;
  // Rows mended (mendRows): the run's dual regularisation lowered and its solves carried on by GMRES;
  // refused: opt.mayMend said no. rowsNeed: the rows' part of a solve's residual the step may leave
  // (direction() sets it for its solve; INFINITY elsewhere)
  bool mending = false, refused = false;
  double rowsNeed = INFINITY;
  // the Hessian's shift the last factorisation took (factorise)
  double dwUsed = 0;
  // The diagonal of the slacks' barrier (the slack bound multipliers over their distances) and the
  // slacks' part of the barrier gradient, y - mu / (s - l) + mu / (u - s), of the current iterate.
  std::vector<double> sigS, rs;
  // the filter: pairs (theta, phi) at the current barrier parameter
  std::vector<std::pair<double, double>> filter;
  double thetaMin = 0;
  int64_t socs = 0;
  double alpha = 0;
  // A stop asked for inside an iteration (its trial points of many formulas take a while): asked
  // before each, and remembered.
  bool halted = false;

  struct Step {
    std::vector<double> dx, ds, dy, dzl, dzu, dvl, dvu;
  };

  Ipm(IpmModel& model, const IpmOptions& o) : md(model), opt(o), n(model.n), m(model.m) {}

  // ---- set-up and start (ipm_start.cpp) ----
  void classify();
  bool buildKkt();
  void assemble(bool withHess, const std::vector<double>& px, const std::vector<double>& py, double dw);
  void solveRefined(std::vector<double>& rhs);
  void mendRows(double before);
  void krylovRows(const std::vector<double>& b, const std::vector<double>& reg, std::vector<double>& sol,
                  SolveAccuracy& acc, int steps);
  bool evalAll();
  bool values(const std::vector<double>& xx, double& ff, std::vector<double>& cc);
  void scale();
  std::vector<double> unscaledY() const;
  bool start(const std::vector<double>& x0);

  // ---- measures of an iterate (ipm_measures.cpp) ----
  double distL(int j) const { return x[j] - md.colLo[j]; }
  double distU(int j) const { return md.colUp[j] - x[j]; }
  double sdistL(int i) const { return s[i] - rLo[i]; }
  double sdistU(int i) const { return rUp[i] - s[i]; }
  // r = c(x) - s (inequality rows), c(x) - b (equalities), 0 (free rows)
  double rowResidual(int i, const std::vector<double>& cc, const std::vector<double>& ss) const {
    return rkind[i] == kEqual ? cc[i] - rLo[i] : rkind[i] == kRange ? cc[i] - ss[i] : 0.0;
  }
  double rowViolation(const std::vector<double>& cc) const;
  double rowViolationBeyondRounding() const;
  void errors(double target, double& stat, double& comp) const;
  double acrossRange(int j, double r) const;
  double infeasibility() const;
  double barrier(double ff, const std::vector<double>& xx, const std::vector<double>& ss) const;
  double theta(const std::vector<double>& cc, const std::vector<double>& ss) const;

  // ---- the Newton step (ipm_step.cpp) ----
  bool factorise(const std::vector<double>& px, const std::vector<double>& py, double dwMin = 0);
  bool newtonStep(Step& d);
  void slackGradient();
  template <class F>
  void eachBound(const Step* a, F f) const;
  double meanProduct() const;
  double probe(const Step& a) const;
  void direction(const std::vector<double>& rc, Step& d);
  static double toBoundary(const std::vector<double>& v, const std::vector<double>& dv, double tau);
  double primalMax(const Step& d, double tau) const;
  void updateBoundDuals(const Step& d, double tau);

  // ---- the line search (ipm_search.cpp) ----
  bool lineSearch(const Step& d, double amax);
  bool halt() { return halted = halted || ldlt.stopped() || (opt.stop && opt.stop()); }

  // ---- where the steps end (ipm_finish.cpp) ----
  bool optimalWithBoundMultipliers();
  bool optimalWithLeastSquares();
  bool polished();
  bool optimal();

  // ---- the iterations (ipm.cpp) ----
  SlpOutcome run();
};

}  // namespace qlvo
