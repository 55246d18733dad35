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
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlvo {

namespace {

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

enum RowKind : char { kFree = 0, kEqual = 1, kRange = 2 };

struct Ipm {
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
  std::string why;
  bool started = false;

  Ipm(IpmModel& model, const IpmOptions& o) : md(model), opt(o), n(model.n), m(model.m) {}

  // ---- set-up ----
  void classify() {
    fixed.assign(n, 0), hasL.assign(n, 0), hasU.assign(n, 0);
    for (int j = 0; j < n; ++j) {
      double l = md.colLo[j], u = md.colUp[j];
      fixed[j] = l == u;
      hasL[j] = !fixed[j] && std::isfinite(l);
      hasU[j] = !fixed[j] && std::isfinite(u);
    }
    rkind.assign(m, kFree), sHasL.assign(m, 0), sHasU.assign(m, 0);
    for (int i = 0; i < m; ++i) {
      double l = rLo[i], u = rUp[i];
      if (l == u)
        rkind[i] = kEqual;
      else if (std::isfinite(l) || std::isfinite(u))
        rkind[i] = kRange, sHasL[i] = std::isfinite(l), sHasU[i] = std::isfinite(u);
    }
  }

  bool buildKkt() {
    int N = n + m;
    const SymMatrix& h = md.hess;
    std::vector<std::vector<int>> jacOfCol(n);
    for (size_t e = 0; e < md.jacRow.size(); ++e) jacOfCol[md.jacCol[e]].push_back(static_cast<int>(e));
    kkt.n = N;
    kkt.start.assign(N + 1, 0);
    kkt.row.clear();
    diagPos.assign(N, 0);
    hessPos.assign(h.row.size(), 0);
    jacPos.assign(md.jacRow.size(), 0);
    hessMask.assign(h.row.size(), 1);
    jacMask.assign(md.jacRow.size(), 1);
    for (int j = 0; j < N; ++j) {
      kkt.start[j] = static_cast<int>(kkt.row.size());
      diagPos[j] = static_cast<int>(kkt.row.size());
      kkt.row.push_back(j);
      if (j >= n) continue;
      for (int q = h.start[j]; q < h.start[j + 1]; ++q) {
        hessPos[q] = static_cast<int>(kkt.row.size());
        hessMask[q] = !fixed[j] && !fixed[h.row[q]];
        kkt.row.push_back(h.row[q]);
      }
      for (int e : jacOfCol[j]) {
        jacPos[e] = static_cast<int>(kkt.row.size());
        jacMask[e] = !fixed[j] && rkind[md.jacRow[e]] != kFree;
        kkt.row.push_back(n + md.jacRow[e]);
      }
    }
    kkt.start[N] = static_cast<int>(kkt.row.size());
    kkt.val.assign(kkt.row.size(), 0.0);
    return ldlt.analyse(kkt, opt.maxFill);
  }

  // The KKT values: the Hessian block (hess.val, W), the primal diagonal px (Sx) and dual diagonal
  // py (Ss^-1, 0 for equality rows), with the shift dw on the primal block.
  void assemble(bool withHess, const std::vector<double>& px, const std::vector<double>& py, double dw) {
    std::fill(kkt.val.begin(), kkt.val.end(), 0.0);
    if (withHess)
      for (size_t q = 0; q < hessPos.size(); ++q)
        if (hessMask[q]) kkt.val[hessPos[q]] += md.hess.val[q];
    for (size_t e = 0; e < jacPos.size(); ++e)
      if (jacMask[e]) kkt.val[jacPos[e]] += jac[e];
    for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] += fixed[j] ? 1.0 : px[j] + dw + regP;
    // the dual block's regularisation at most kRegRel of each row's own pivot (its Jacobian entries'
    // squares over their columns' diagonal): at a larger share, as where columns near their bounds
    // carry barrier terms of 1e10, the factors solve another system, whose steps the refinement
    // does not bring back to the rows' linearisation and the line search then refuses
    regD.assign(m, kRegDual);
    if (withHess) {
      std::vector<double> own(m, 0.0);
      for (size_t e = 0; e < jacPos.size(); ++e)
        if (jacMask[e])
          own[md.jacRow[e]] += jac[e] * jac[e] / std::max(std::fabs(kkt.val[diagPos[md.jacCol[e]]]), regP);
      for (int i = 0; i < m; ++i) regD[i] = std::max(kRegDualMin, std::min(regDualCap, kRegRel * own[i]));
    }
    for (int i = 0; i < m; ++i) kkt.val[diagPos[n + i]] = rkind[i] == kFree ? -1.0 : -(py[i] + regD[i]);
  }
  std::vector<double> regD;  // the dual block's static regularisation, per row
  double regDualCap = kRegDual;  // the dual block's, at most (kRegDualWide once a factor broke down)

  // Solves the factorised system for rhs (in place), refined against the matrix without the static
  // regularisation (ipm_refine.cpp); solveError, factorError: the accuracy of that solve.
  double solveError = 0, factorError = 0;
  void solveRefined(std::vector<double>& rhs) {
    std::vector<double> reg(kkt.n);
    for (int k = 0; k < kkt.n; ++k)
      reg[k] = k < n ? (fixed[k] ? 0.0 : regP) : (rkind[k - n] == kFree ? 0.0 : -regD[k - n]);
    SolveAccuracy acc = refinedSolve(kkt, ldlt, reg, rhs);
    solveError = acc.solve, factorError = acc.factor;
  }

  bool evalAll() {
    g.assign(n, 0.0);
    c.assign(m, 0.0);
    jac.assign(md.jacRow.size(), 0.0);
    if (!md.objective(x.data(), f, g.data()) || !md.rows(x.data(), c.data(), jac.data()) || !std::isfinite(f))
      return false;
    const std::vector<double>* t = md.gradTerms();
    gterms.resize(n);
    for (int j = 0; j < n; ++j) gterms[j] = sf * std::max(std::fabs(g[j]), t ? (*t)[j] : 0.0);
    f *= sf;
    for (double& v : g) v *= sf;
    for (int i = 0; i < m; ++i) c[i] *= sc[i];
    for (size_t e = 0; e < jac.size(); ++e) jac[e] *= sc[md.jacRow[e]];
    return true;
  }
  // f and c at xx, scaled (no derivatives)
  bool values(const std::vector<double>& xx, double& ff, std::vector<double>& cc) {
    if (!md.objective(xx.data(), ff, nullptr) || !std::isfinite(ff) || !md.rows(xx.data(), cc.data(), nullptr))
      return false;
    ff *= sf;
    for (int i = 0; i < m; ++i) cc[i] *= sc[i];
    return true;
  }
  // The scales from the gradients at the (unscaled) start, applied to what evalAll computed there.
  void scale() {
    double gmax = 0;
    for (double v : g) gmax = std::max(gmax, std::fabs(v));
    std::vector<double> jmax(m, 0.0);
    for (size_t e = 0; e < jac.size(); ++e)
      if (jacMask[e]) jmax[md.jacRow[e]] = std::max(jmax[md.jacRow[e]], std::fabs(jac[e]));
    auto factor = [](double v) { return std::isfinite(v) && v > kScaleMax ? std::max(kScaleMin, kScaleMax / v) : 1.0; };
    // (no smaller than kScaleMin, where a steep start would leave the objective nothing near the
    // optimum, as exp(100 x) from x = 5 or (x - 1e16)^2 from 0; an objective of larger constant
    // curvature by as much again, so that its scaled curvature stays above kScaleMin: x^2 + y^2 +
    // 1e200 xy, scaled by kScaleMin to 1e192, lost the barrier and the steps' rounding tests, and
    // its runs from either side of the saddle at 0 ended unfinished where they began)
    double least = kScaleMin / std::max(1.0, std::isfinite(opt.curvature) ? opt.curvature : 1.0);
    sf = std::isfinite(gmax) && gmax > kScaleMax ? std::max(least, kScaleMax / gmax) : 1.0;
    // an objective of tiny magnitude scaled up (its largest gradient entry to 1): the barrier, the
    // regularisation and the steps' rounding tests work on an objective of ordinary size
    if (gmax > 0 && gmax < kScaleUp) sf = std::min(1 / kScaleMin, 1 / gmax);
    objShare = opt.convexQp && sf < kObjectiveFar ? std::max(kObjectiveShareLeast, sf) : 1.0;
    regP = kRegPrimal * objShare;
    f *= sf;
    for (double& v : g) v *= sf;
    for (double& v : gterms) v *= sf;
    for (int i = 0; i < m; ++i) {
      sc[i] = factor(jmax[i]);
      c[i] *= sc[i], rLo[i] *= sc[i], rUp[i] *= sc[i];
    }
    for (size_t e = 0; e < jac.size(); ++e) jac[e] *= sc[md.jacRow[e]];
  }
  // The multipliers of the rows and bounds of the problem as stated.
  std::vector<double> unscaledY() const {
    std::vector<double> yu(m);
    for (int i = 0; i < m; ++i) yu[i] = y[i] * sc[i] / sf;
    return yu;
  }

  double distL(int j) const { return x[j] - md.colLo[j]; }
  double distU(int j) const { return md.colUp[j] - x[j]; }
  double sdistL(int i) const { return s[i] - rLo[i]; }
  double sdistU(int i) const { return rUp[i] - s[i]; }

  // r = c(x) - s (inequality rows), c(x) - b (equalities), 0 (free rows)
  double rowResidual(int i, const std::vector<double>& cc, const std::vector<double>& ss) const {
    return rkind[i] == kEqual ? cc[i] - rLo[i] : rkind[i] == kRange ? cc[i] - ss[i] : 0.0;
  }

  // The largest violation of the rows' bounds by c(x) (scaled), in the rows' own units.
  double rowViolation(const std::vector<double>& cc) const {
    double v = 0;
    for (int i = 0; i < m; ++i) {
      if (rkind[i] == kFree) continue;
      v = std::max({v, (rLo[i] - cc[i]) / sc[i], (cc[i] - rUp[i]) / sc[i]});
    }
    return v;
  }
  // The same beyond the rounding of each row's terms |J_ij x_j| at x (kRoundTerms units of rounding
  // of their sum): far out a row's value is known to no better (terms of 1e30 cancelling to 1 leave
  // an error of 1e14 or more).
  double rowViolationBeyondRounding() const {
    constexpr double kRoundTerms = 100 * std::numeric_limits<double>::epsilon();
    std::vector<double> terms(m, 0.0);
    for (size_t e = 0; e < jac.size(); ++e) terms[md.jacRow[e]] += std::fabs(jac[e] * x[md.jacCol[e]]);
    double v = 0;
    for (int i = 0; i < m; ++i) {
      if (rkind[i] == kFree) continue;
      v = std::max(v, (std::max(rLo[i] - c[i], c[i] - rUp[i]) - kRoundTerms * terms[i]) / sc[i]);
    }
    return v;
  }

  // ---- errors ----
  // Stationarity (x and s), and complementarity: with target >= 0 the barrier problem's error
  // |d z - target| of each distance d to a bound and its multiplier z, each column (slack) on its own
  // scale, max(1, its gradient terms |g_j|, sum_i |y_i a_ij|, its bound multipliers). Below 0 the
  // first-order test's: a slack's min(v, d / (1 + |bound|)); a column's residual grad f - J'y as the
  // solver's own test takes it, with no bound multipliers (one that a bound needs may lie beyond the
  // barrier's reach, exp(100 x) at x = 1, and those of a column inside its range are the barrier's):
  // over the column's scale (its terms, at least its floor opt.floor, scaled: a tiny objective is
  // judged on its own scale), or the distance to the bound that would hold it where that is smaller.
  void errors(double target, double& stat, double& comp) const {
    std::vector<double> r(g), t(n, 0.0);
    for (size_t e = 0; e < jac.size(); ++e)
      if (jacMask[e]) {
        double v = y[md.jacRow[e]] * jac[e];
        r[md.jacCol[e]] -= v;
        t[md.jacCol[e]] += std::fabs(v);
      }
    stat = 0;
    comp = 0;
    auto pair = [&](double d, double z, double bound, double own) {
      comp = std::max(comp, target >= 0 ? std::fabs(d * z - target) / own
                                        : std::min(z / own, d / (1 + std::fabs(bound))));
    };
    for (int j = 0; j < n; ++j) {
      if (fixed[j]) continue;
      if (target < 0) {
        double own = std::max({(static_cast<int>(opt.floor.size()) == n ? opt.floor[j] : 1.0) * sf, gterms[j], t[j]});
        double e = r[j] == 0 ? 0.0 : own > 0 ? std::fabs(r[j]) / own : INFINITY;
        if (r[j] > 0 && hasL[j]) e = std::min(e, distL(j) / (1 + std::fabs(md.colLo[j])));
        if (r[j] < 0 && hasU[j]) e = std::min(e, distU(j) / (1 + std::fabs(md.colUp[j])));
        stat = std::max(stat, e);
        continue;
      }
      double own = std::max({1.0, gterms[j], t[j], zl[j], zu[j]});
      stat = std::max(stat, std::fabs(r[j] - zl[j] + zu[j]) / own);
      if (hasL[j]) pair(distL(j), zl[j], md.colLo[j], own);
      if (hasU[j]) pair(distU(j), zu[j], md.colUp[j], own);
    }
    for (int i = 0; i < m; ++i) {
      if (rkind[i] != kRange) continue;
      double own = std::max({1.0, std::fabs(y[i]), vl[i], vu[i]});
      stat = std::max(stat, std::fabs(y[i] - vl[i] + vu[i]) / own);
      if (sHasL[i]) pair(sdistL(i), vl[i], rLo[i], own);
      if (sHasU[i]) pair(sdistU(i), vu[i], rUp[i], own);
    }
  }
  double infeasibility() const {
    double v = 0;
    for (int i = 0; i < m; ++i) v = std::max(v, std::fabs(rowResidual(i, c, s)));
    return v;
  }

  // phi_mu at (xx, ss) with objective ff
  double barrier(double ff, const std::vector<double>& xx, const std::vector<double>& ss) const {
    double b = ff;
    for (int j = 0; j < n; ++j) {
      if (hasL[j]) b -= mu * std::log(xx[j] - md.colLo[j]);
      if (hasU[j]) b -= mu * std::log(md.colUp[j] - xx[j]);
    }
    for (int i = 0; i < m; ++i) {
      if (sHasL[i]) b -= mu * std::log(ss[i] - rLo[i]);
      if (sHasU[i]) b -= mu * std::log(rUp[i] - ss[i]);
    }
    return b;
  }
  double theta(const std::vector<double>& cc, const std::vector<double>& ss) const {
    double t = 0;
    for (int i = 0; i < m; ++i) t += std::fabs(rowResidual(i, cc, ss));
    return t;
  }

  // ---- start ----
  bool start(const std::vector<double>& x0) {
    rLo = md.rowLo, rUp = md.rowUp;
    sc.assign(m, 1.0);
    sf = 1;
    classify();
    x = x0;
    x.resize(n, 0.0);
    for (int j = 0; j < n; ++j) {
      double l = md.colLo[j], u = md.colUp[j];
      if (fixed[j]) {
        x[j] = l;
        continue;
      }
      x[j] = boundPush(x[j], l, u);
    }
    if (!evalAll()) {
      why = "the starting point cannot be evaluated";
      return false;
    }
    started = true;
    adaptive = adaptiveTried = false, bestError = INFINITY, adaptiveBad = 0;
    ldlt.stop = opt.stop;
    if (!buildKkt()) {
      why = ldlt.stopped() ? "stopped" : "the factor of the KKT matrix would be too large";
      return started = false;
    }
    scale();
    f0 = f;
    s.assign(m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (rkind[i] != kRange) continue;
      s[i] = boundPush(c[i], rLo[i], rUp[i]);
    }
    thetaMax = 1e4 * std::max(1.0, theta(c, s));
    thetaMin = 1e-4 * std::max(1.0, theta(c, s));
    zl.assign(n, 0.0), zu.assign(n, 0.0), vl.assign(m, 0.0), vu.assign(m, 0.0);
    for (int j = 0; j < n; ++j) zl[j] = hasL[j] ? 1.0 : 0.0, zu[j] = hasU[j] ? 1.0 : 0.0;
    for (int i = 0; i < m; ++i) vl[i] = sHasL[i] ? 1.0 : 0.0, vu[i] = sHasU[i] ? 1.0 : 0.0;
    // (a convex QP's probed from its first steps: at most kStartProducts times mu over their distance)
    if (opt.convexQp && opt.adaptiveAfter == 1) {
      auto cap = [&](double& z, double dist) { z = std::min(z, kStartProducts * mu / dist); };
      for (int j = 0; j < n; ++j) {
        if (hasL[j]) cap(zl[j], distL(j));
        if (hasU[j]) cap(zu[j], distU(j));
      }
      for (int i = 0; i < m; ++i) {
        if (sHasL[i]) cap(vl[i], sdistL(i));
        if (sHasU[i]) cap(vu[i], sdistU(i));
      }
    }
    gscale = 1;
    for (double v : g) gscale = std::max(gscale, std::fabs(v));
    // least-squares multipliers: min |grad f - zl + zu - J'y| by [I J'; J 0]
    y.assign(m, 0.0);
    std::vector<double> one(n, 1.0), zero(m, 0.0);
    assemble(false, one, zero, 0.0);
    for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] -= fixed[j] ? 0.0 : regP;
    if (m > 0 && ldlt.factor(kkt, 1e-30)) {
      std::vector<double> rhs(n + m, 0.0);
      for (int j = 0; j < n; ++j) rhs[j] = fixed[j] ? 0.0 : -(g[j] - zl[j] + zu[j]);
      solveRefined(rhs);
      double ymax = 0;
      for (int i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(rhs[n + i]));
      if (ymax <= 1e3 * gscale)
        for (int i = 0; i < m; ++i) y[i] = rkind[i] == kFree ? 0.0 : rhs[n + i];
    }
    for (int i = 0; i < m; ++i)
      if (rkind[i] == kRange) {
        // the slack multipliers agree with y where they can
        if (sHasL[i] && y[i] > 0) vl[i] = std::max(vl[i], y[i]);
        if (sHasU[i] && y[i] < 0) vu[i] = std::max(vu[i], -y[i]);
      }
    return true;
  }

  // The bounds' multipliers taken from the gradient of the Lagrangian, each column's on the side
  // it points to (the barrier's keep products d z of about mu on bounds far away: from the minimum 0
  // of 0.5 sum x^2 - 0.5e-6 x1^2 with x1 in [-1000, 1000], the steps stayed at 0 and the run stalled).
  bool optimalWithBoundMultipliers() {
    std::vector<double> r(g);
    for (size_t e = 0; e < jac.size(); ++e)
      if (jacMask[e]) r[md.jacCol[e]] -= y[md.jacRow[e]] * jac[e];
    std::vector<double> zl0 = zl, zu0 = zu;
    for (int j = 0; j < n; ++j) {
      if (fixed[j]) continue;
      zl[j] = hasL[j] ? std::max(r[j], 0.0) : 0.0;
      zu[j] = hasU[j] ? std::max(-r[j], 0.0) : 0.0;
    }
    if (optimal()) return true;
    zl.swap(zl0), zu.swap(zu0);
    return false;
  }

  // At a feasible point where the steps stop, the method's own multipliers may have been spoilt on
  // the way (a step from a degenerate point, dependent rows): the point is judged again with the
  // least-squares multipliers of its active rows (those of inequality rows away from their bounds
  // held at 0), then also with the bounds' multipliers from the gradient. True when it then passes;
  // the multipliers stay as they were otherwise.
  bool optimalWithLeastSquares() {
    if (rowViolation(c) > opt.feastol || halt()) return false;
    if (m == 0) return optimalWithBoundMultipliers();
    std::vector<double> one(n, 1.0), py(m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (rkind[i] != kRange) continue;
      auto near = [&](double b) { return std::isfinite(b) && std::fabs(c[i] - b) <= 1e-6 * (1 + std::fabs(b)); };
      if (!near(rLo[i]) && !near(rUp[i])) py[i] = 1e20;
    }
    assemble(false, one, py, 0.0);
    for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] -= fixed[j] ? 0.0 : regP;
    if (!ldlt.factor(kkt, 1e-30)) return false;
    std::vector<double> rhs(n + m, 0.0);
    for (int j = 0; j < n; ++j) rhs[j] = fixed[j] ? 0.0 : -(g[j] - zl[j] + zu[j]);
    solveRefined(rhs);
    std::vector<double> y0 = y, vl0 = vl, vu0 = vu;
    for (int i = 0; i < m; ++i) {
      y[i] = rkind[i] == kFree ? 0.0 : rhs[n + i];
      if (rkind[i] != kRange) continue;
      if (sHasL[i]) vl[i] = std::max(y[i], 0.0);
      if (sHasU[i]) vu[i] = std::max(-y[i], 0.0);
    }
    if (optimal() || optimalWithBoundMultipliers()) return true;
    y.swap(y0), vl.swap(vl0), vu.swap(vu0);
    return false;
  }

  // ---- one Newton step ----
  struct Step {
    std::vector<double> dx, ds, dy, dzl, dzu, dvl, dvu;
  };

  // Factorises with the smallest shift (from dwMin) that gives the right inertia; dwUsed: that shift.
  // False when none does.
  double dwUsed = 0;
  bool factorise(const std::vector<double>& px, const std::vector<double>& py, double dwMin = 0) {
    double dw = dwMin;
    for (int attempt = 0; attempt < 60; ++attempt) {
      assemble(true, px, py, dw);
      bool ok = ldlt.factor(kkt, 1e-30);
      if (ldlt.stopped()) return false;
      if (ok && ldlt.positive() == n && ldlt.negative() == m) {
        if (dw > 0) dwLast = dw;
        dwUsed = dw;
        return true;
      }
      if (opt.wideRows && regDualCap < kRegDualWide) {  // the same shift once more, the cap raised
        regDualCap = kRegDualWide;
        continue;
      }
      if (dw == 0)
        dw = dwLast == 0 ? 1e-4 : std::max(1e-20, dwLast / 3);
      else
        dw *= dwLast == 0 ? 100 : 8;
      if (dw > 1e40) break;
    }
    return false;
  }

  // The diagonal of the slacks' barrier (the slack bound multipliers over their distances) and the
  // slacks' part of the barrier gradient, y - mu / (s - l) + mu / (u - s), of the current iterate.
  std::vector<double> sigS, rs;

  bool newtonStep(Step& d) {
    std::vector<double> lam(m);
    for (int i = 0; i < m; ++i) lam[i] = -y[i] * sc[i];
    if (!md.hessian(x.data(), sf, lam.data())) {
      why = "the Hessian cannot be evaluated";
      return false;
    }
    std::vector<double> px(n, 0.0), py(m, 0.0);
    sigS.assign(m, 0.0);
    rs.assign(m, 0.0);
    for (int j = 0; j < n; ++j) {
      if (hasL[j]) px[j] += zl[j] / distL(j);
      if (hasU[j]) px[j] += zu[j] / distU(j);
    }
    for (int i = 0; i < m; ++i) {
      if (rkind[i] != kRange) continue;
      if (sHasL[i]) sigS[i] += vl[i] / sdistL(i);
      if (sHasU[i]) sigS[i] += vu[i] / sdistU(i);
      py[i] = 1 / sigS[i];
    }
    // (probing: the affine step first, mu = 0, then the step of the mu the probe gives)
    if (adaptive) muSafe = std::max(mu, meanProduct()), mu = 0;
    slackGradient();
    std::vector<double> rc(m);
    for (int i = 0; i < m; ++i) rc[i] = rowResidual(i, c, s);
    // the shift raised where the factor lost its accuracy (ipm_refine.cpp)
    AccuracyShift shift;
    double dwMin = 0;
    while (true) {
      if (!factorise(px, py, dwMin)) {
        if (!ldlt.stopped()) why = "no shift of the Hessian makes the Newton system solvable";
        if (adaptive) mu = muSafe;
        return false;
      }
      direction(rc, d);
      if (!shift.again({solveError, factorError}, dwUsed, dwMin) || halt()) break;
    }
    if (adaptive) {
      mu = probe(d);
      slackGradient();
      direction(rc, d);
    }
    d.dzl.assign(n, 0.0), d.dzu.assign(n, 0.0), d.dvl.assign(m, 0.0), d.dvu.assign(m, 0.0);
    for (int j = 0; j < n; ++j) {
      if (hasL[j]) d.dzl[j] = (mu - zl[j] * d.dx[j]) / distL(j) - zl[j];
      if (hasU[j]) d.dzu[j] = (mu + zu[j] * d.dx[j]) / distU(j) - zu[j];
    }
    for (int i = 0; i < m; ++i) {
      if (sHasL[i]) d.dvl[i] = (mu - vl[i] * d.ds[i]) / sdistL(i) - vl[i];
      if (sHasU[i]) d.dvu[i] = (mu + vu[i] * d.ds[i]) / sdistU(i) - vu[i];
    }
    return true;
  }

  // rs: the slacks' part of the barrier gradient at the current mu
  void slackGradient() {
    for (int i = 0; i < m; ++i)
      if (rkind[i] == kRange) rs[i] = y[i] - (sHasL[i] ? mu / sdistL(i) : 0.0) + (sHasU[i] ? mu / sdistU(i) : 0.0);
  }
  // f(distance, its change along a, multiplier, its change along a) for each bound of a column or a
  // slack, a an affine step (mu = 0; null: none)
  template <class F>
  void eachBound(const Step* a, F f) const {
    for (int j = 0; j < n; ++j) {
      double dx = a ? a->dx[j] : 0.0;
      if (hasL[j]) f(distL(j), dx, zl[j], -zl[j] * dx / distL(j) - zl[j]);
      if (hasU[j]) f(distU(j), -dx, zu[j], zu[j] * dx / distU(j) - zu[j]);
    }
    for (int i = 0; i < m; ++i) {
      double ds = a ? a->ds[i] : 0.0;
      if (sHasL[i]) f(sdistL(i), ds, vl[i], -vl[i] * ds / sdistL(i) - vl[i]);
      if (sHasU[i]) f(sdistU(i), -ds, vu[i], vu[i] * ds / sdistU(i) - vu[i]);
    }
  }
  // The mean of the bounds' products distance times multiplier (0: no bound)
  double meanProduct() const {
    double sum = 0;
    int count = 0;
    eachBound(nullptr, [&](double dist, double, double z, double) { sum += dist * z, ++count; });
    return count ? sum / count : 0.0;
  }
  // Mehrotra's probe: from the affine step a, taken as far as the bounds allow in the primal and the
  // dual, the mean product there over the mean now, cubed, times the mean now (at least muLeast)
  double probe(const Step& a) const {
    double ap = primalMax(a, 1.0), ad = 1, now = 0, after = 0;
    int count = 0;
    eachBound(&a, [&](double, double, double z, double dz) {
      if (dz < 0) ad = std::min(ad, -z / dz);
    });
    eachBound(&a, [&](double dist, double dd, double z, double dz) {
      now += dist * z, after += (dist + ap * dd) * (z + ad * dz), ++count;
    });
    if (count == 0 || !(now > 0)) return muLeast;
    double ratio = std::min(1.0, std::max(0.0, after / now));
    if (!std::isfinite(ratio)) ratio = 1;
    double sigma = ratio * ratio * ratio;
    // (after a step the line search cut short, no lower than kAdaptiveHold: a barrier falling faster
    // than the rows' violation left points off the rows whose later steps crawled)
    if (alpha < kAdaptiveShort) sigma = std::max(sigma, kAdaptiveHold);
    return std::max(muLeast, sigma * now / count);
  }

  // dx, ds, dy of the factorised system with the rows' residual rc (c - s, c - b): the Newton step
  // for the current residual, a second-order correction for one taken at a trial point.
  void direction(const std::vector<double>& rc, Step& d) {
    std::vector<double> rhs(n + m, 0.0);
    for (int j = 0; j < n; ++j) {
      if (fixed[j]) continue;
      double r = g[j];
      if (hasL[j]) r -= mu / distL(j);
      if (hasU[j]) r += mu / distU(j);
      rhs[j] = -r;
    }
    for (size_t e = 0; e < jac.size(); ++e)
      if (jacMask[e]) rhs[md.jacCol[e]] += y[md.jacRow[e]] * jac[e];
    for (int i = 0; i < m; ++i)
      if (rkind[i] != kFree) rhs[n + i] = -(rc[i] + (rkind[i] == kRange ? rs[i] / sigS[i] : 0.0));
    solveRefined(rhs);
    d.dx.assign(rhs.begin(), rhs.begin() + n);
    d.dy.assign(m, 0.0);
    d.ds.assign(m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (rkind[i] == kFree) continue;
      d.dy[i] = -rhs[n + i];
      if (rkind[i] == kRange) d.ds[i] = (-rs[i] - d.dy[i]) / sigS[i];
    }
  }

  // The largest step in (0, 1] keeping v + a dv >= (1 - tau) v.
  static double toBoundary(const std::vector<double>& v, const std::vector<double>& dv, double tau) {
    double a = 1;
    for (size_t k = 0; k < v.size(); ++k)
      if (dv[k] < 0) a = std::min(a, -tau * v[k] / dv[k]);
    return a;
  }
  double primalMax(const Step& d, double tau) const {
    double a = 1;
    for (int j = 0; j < n; ++j) {
      if (hasL[j] && d.dx[j] < 0) a = std::min(a, -tau * distL(j) / d.dx[j]);
      if (hasU[j] && d.dx[j] > 0) a = std::min(a, tau * distU(j) / d.dx[j]);
    }
    for (int i = 0; i < m; ++i) {
      if (sHasL[i] && d.ds[i] < 0) a = std::min(a, -tau * sdistL(i) / d.ds[i]);
      if (sHasU[i] && d.ds[i] > 0) a = std::min(a, tau * sdistU(i) / d.ds[i]);
    }
    return a;
  }

  // Backtracking from the largest step under a filter (pairs of the rows' violation theta and the
  // barrier function phi that a trial point must improve on in one of them); false when no step
  // down to the smallest worth taking is accepted. Where the violation is small and the step a
  // good enough descent direction for phi, the trial point must decrease phi by Armijo's rule
  // (an objective step); otherwise it must decrease theta or phi by a little against the current
  // point (a violation step), and the current pair joins the filter. A penalty merit phi + nu theta
  // would instead hold the steps to where the rows' curvature moves theta by little, a small share
  // of the Newton step on curved rows far from the optimum.
  bool lineSearch(const Step& d, double amax) {
    double th = theta(c, s);
    double phi = barrier(f, x, s);
    double dphi = 0;
    for (int j = 0; j < n; ++j) {
      if (fixed[j]) continue;
      double gj = g[j] - (hasL[j] ? mu / distL(j) : 0.0) + (hasU[j] ? mu / distU(j) : 0.0);
      dphi += gj * d.dx[j];
    }
    for (int i = 0; i < m; ++i)
      if (rkind[i] == kRange)
        dphi += (-(sHasL[i] ? mu / sdistL(i) : 0.0) + (sHasU[i] ? mu / sdistU(i) : 0.0)) * d.ds[i];
    double round = 1e-14 * std::max(1.0, std::fabs(phi));  // rounding allowed for in phi's tests
    // an objective step: theta small, and phi's decrease along the step large against theta
    auto objectiveStep = [&](double a) {
      return th <= thetaMin && dphi < 0 && a * std::pow(-dphi, kSPhi) > std::pow(th, kSTheta);
    };
    double amin = kGammaTheta;
    if (dphi < 0) {
      amin = std::min(kGammaTheta, kGammaPhi * th / -dphi);
      if (th <= thetaMin) amin = std::min(amin, std::pow(th, kSTheta) / std::pow(-dphi, kSPhi));
    }
    amin = std::max(kAlphaMinFrac * amin, 1e-14);
    std::vector<double> xt(n), st(m), ct(m);
    double ft = 0, phit = 0, tht = 0;
    // the trial point x + a dx, s + a ds (into xt, st, ct, phit, tht); false where it cannot be evaluated
    auto trial = [&](const std::vector<double>& dx, const std::vector<double>& ds, double a) {
      // A column or slack within a few roundings of a bound, whose step the fraction to the boundary
      // keeps short of it, can land on the bound as the sum is rounded (the barrier then infinite, the
      // step refused, and every later one halved): it stays where it was. A QP's columns held one
      // rounding below bounds of 50 by multipliers of 2e9 had every step cut to half for 3,000 steps;
      // a chain of 5,000 differences so ended without an answer at 42 s, answered in 20 s now.
      auto stay = [](double v, double was, bool hasLo, double lo, bool hasUp, double up) {
        return (hasLo && !(v > lo)) || (hasUp && !(v < up)) ? was : v;
      };
      for (int j = 0; j < n; ++j)
        xt[j] = fixed[j] ? x[j] : stay(x[j] + a * dx[j], x[j], hasL[j], md.colLo[j], hasU[j], md.colUp[j]);
      for (int i = 0; i < m; ++i) st[i] = stay(s[i] + a * ds[i], s[i], sHasL[i], rLo[i], sHasU[i], rUp[i]);
      if (!values(xt, ft, ct)) return false;
      phit = barrier(ft, xt, st), tht = theta(ct, st);
      return std::isfinite(phit) && std::isfinite(tht);
    };
    // the tests of a trial point for the step a, and no point far more infeasible than any before (an
    // objective unbounded off the rows could pay for any violation)
    bool armijo = false;
    auto accept = [&](double a) {
      if (tht > thetaMax) return false;
      armijo = objectiveStep(a);
      bool ok = armijo ? phit <= phi + kEtaPhi * a * dphi + round
                       : tht <= (1 - kGammaTheta) * th || phit <= phi - kGammaPhi * th + round;
      if (!ok) return false;
      for (auto& [tf, pf] : filter)
        if (tht >= tf && phit >= pf + round) return false;
      return true;
    };
    auto take = [&](double a, double ay) {
      if (!armijo) filter.emplace_back((1 - kGammaTheta) * th, phi - kGammaPhi * th);
      x.swap(xt);
      s.swap(st);
      for (int i = 0; i < m; ++i) y[i] += ay * d.dy[i];
      alpha = a;
    };
    for (double a = amax; a >= amin; a *= 0.5) {
      if (halt()) return false;
      bool ok = trial(d.dx, d.ds, a);
      if (ok && accept(a)) {
        take(a, a);
        return true;
      }
      if (a != amax || !ok || !(tht >= th) || m == 0) continue;
      // the full step rejected as the rows' curvature moved them: second-order corrections, the
      // rows' residual at the trial point added to the step's
      std::vector<double> csoc(m);
      for (int i = 0; i < m; ++i) csoc[i] = a * rowResidual(i, c, s) + rowResidual(i, ct, st);
      Step sc;
      double thPrev = tht;
      for (int k = 0; k < 4 && !halt(); ++k) {
        direction(csoc, sc);
        double as = primalMax(sc, std::max(kTau, 1 - mu));
        if (!trial(sc.dx, sc.ds, as)) break;
        if (accept(a)) {
          take(a, a);
          ++socs;
          return true;
        }
        if (tht > kKappaSoc * thPrev) break;
        thPrev = tht;
        for (int i = 0; i < m; ++i) csoc[i] = as * csoc[i] + rowResidual(i, ct, st);
      }
    }
    return false;
  }
  // the filter: pairs (theta, phi) at the current barrier parameter
  std::vector<std::pair<double, double>> filter;
  double thetaMin = 0;
  int64_t socs = 0;
  double alpha = 0;
  // A stop asked for inside an iteration (its trial points of many formulas take a while): asked
  // before each, and remembered.
  bool halted = false;
  bool halt() { return halted = halted || ldlt.stopped() || (opt.stop && opt.stop()); }

  void updateBoundDuals(const Step& d, double tau) {
    double az = std::min({toBoundary(zl, d.dzl, tau), toBoundary(zu, d.dzu, tau), toBoundary(vl, d.dvl, tau),
                          toBoundary(vu, d.dvu, tau)});
    auto upd = [&](std::vector<double>& z, const std::vector<double>& dz, const std::vector<char>& has, auto dist) {
      for (size_t k = 0; k < z.size(); ++k) {
        if (!has[k]) continue;
        z[k] += az * dz[k];
        double dk = dist(static_cast<int>(k));
        double hold = adaptive ? std::max(mu, muSafe) : mu;
        z[k] = std::max(std::min(z[k], kKappaSigma * hold / dk), mu / (kKappaSigma * dk));
      }
    };
    upd(zl, d.dzl, hasL, [&](int j) { return distL(j); });
    upd(zu, d.dzu, hasU, [&](int j) { return distU(j); });
    upd(vl, d.dvl, sHasL, [&](int i) { return sdistL(i); });
    upd(vu, d.dvu, sHasU, [&](int i) { return sdistU(i); });
  }

  // A point the method's own test passes but the caller's refuses, its rows met within feastol but
  // not well within it (the steps' symmetric directions, as a rotation of points on a circle, can
  // keep them there): moved onto its active rows by least-norm steps dx = -J'(JJ')^-1 r (rows away
  // from their bounds left to float), three at most, and offered to the caller again. True when the
  // caller takes the moved point; the point is as it was otherwise.
  bool polished() {
    if (m == 0 || !opt.accept || halt()) return false;
    std::vector<double> x0 = x, c0 = c, g0 = g, jac0 = jac, gt0 = gterms;
    double f0v = f, before = rowViolation(c);
    auto restore = [&] { x = x0, c = c0, g = g0, jac = jac0, gterms = gt0, f = f0v; };
    std::vector<double> one(n, 1.0), py(m, 0.0), rhs;
    for (int pass = 0; pass < 3; ++pass) {
      for (int i = 0; i < m; ++i) {
        py[i] = 0;
        if (rkind[i] != kRange) continue;
        auto near = [&](double b) { return std::isfinite(b) && std::fabs(c[i] - b) <= 1e-6 * (1 + std::fabs(b)); };
        if (c[i] >= rLo[i] && c[i] <= rUp[i] && !near(rLo[i]) && !near(rUp[i])) py[i] = 1e20;
      }
      assemble(false, one, py, 0.0);
      for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] -= fixed[j] ? 0.0 : regP;
      if (!ldlt.factor(kkt, 1e-30) || halt()) break;
      rhs.assign(n + m, 0.0);
      for (int i = 0; i < m; ++i) {
        if (rkind[i] == kEqual) rhs[n + i] = -(c[i] - rLo[i]);
        if (rkind[i] == kRange) rhs[n + i] = -(c[i] - std::min(rUp[i], std::max(rLo[i], c[i])));
      }
      solveRefined(rhs);
      for (int j = 0; j < n; ++j)
        if (!fixed[j]) x[j] = std::min(md.colUp[j], std::max(md.colLo[j], x[j] + rhs[j]));
      if (!evalAll() || !(rowViolation(c) < before)) break;
      before = rowViolation(c);
      if (before <= 1e-3 * opt.feastol) {
        if (opt.accept(x, unscaledY())) return true;
        break;
      }
    }
    restore();
    return false;
  }

  bool optimal() {
    double stat, comp;
    // the first-order test's complementarity, and products d z small enough that the objective is
    // within about their sum of the barrier-free optimum
    double compProducts;
    errors(0, stat, compProducts);
    errors(-1, stat, comp);
    if (stat > opt.opttol || comp > opt.opttol || compProducts > 1e-2 * opt.opttol || rowViolation(c) > opt.feastol)
      return false;
    return !opt.accept || opt.accept(x, unscaledY()) || (rowViolation(c) > 1e-3 * opt.feastol && polished());
  }

  SlpOutcome run() {
    const double muFloor = std::min(opt.opttol, opt.feastol) * opt.opttol * 0.1;
    while (true) {
      if (optimal()) return SlpOutcome::kConverged;
      // the least barrier parameter, in the measure of the objective's gradient where that has fallen
      // below 1 (the scaled objective's): the bound multipliers mu / d of the columns inside their
      // bounds then weigh no more against the optimum's multipliers than they do at a gradient of 1
      double gmax = 0;
      for (double v : g) gmax = std::max(gmax, std::fabs(v));
      double muMin = muFloor * objShare * std::min(1.0, std::max(kMuGradLeast, gmax));
      if (opt.gradient) *opt.gradient = gmax;
      muLeast = muMin;
      bool due = (opt.adaptiveAfter > 0 && iters >= opt.adaptiveAfter) ||
                 (opt.adaptiveOnShort > 0 && smallSteps >= opt.adaptiveOnShort);
      if (due && !adaptiveTried)
        adaptive = adaptiveTried = true, bestError = INFINITY, adaptiveBad = 0;
      if (adaptive) {
        double stat, comp;
        errors(0, stat, comp);
        double e = std::max({stat, comp, infeasibility()});
        // (recentred only where probed from the start)
        double recentre = opt.adaptiveAfter == 1 ? kAdaptiveRecentre : 0.0;
        if (e < kAdaptiveGain * bestError) bestError = e, adaptiveBad = 0;
        else ++adaptiveBad;
        if (adaptiveBad >= kAdaptiveBad)
          adaptive = false, mu = std::max({muMin, meanProduct(), recentre * stat});
        else filter.clear();  // its pairs were of another barrier function
      }
      // the barrier problem solved: the next mu
      for (int k = 0; k < 10 && !adaptive; ++k) {
        double stat, comp;
        errors(mu, stat, comp);
        double e = std::max({stat, comp, infeasibility()});
        if (e > kKappaEps * mu || mu <= muMin) break;
        mu = std::max(muMin, std::min(0.2 * mu, std::pow(mu, 1.5)));
        filter.clear();  // its pairs were of another barrier function
      }
      if (opt.stop && opt.stop()) return SlpOutcome::kStopped;
      if (iters >= opt.maxIter) return SlpOutcome::kIterLimit;
      if (opt.onIteration) opt.onIteration(x);
      if (opt.offer && opt.accept && opt.offer() && opt.accept(x, unscaledY())) return SlpOutcome::kConverged;
      if (opt.stop && opt.stop()) return SlpOutcome::kStopped;
      ++iters;
      Step d;
      if (!newtonStep(d)) {
        if (halt()) return SlpOutcome::kStopped;
        return optimalWithLeastSquares() ? SlpOutcome::kConverged : SlpOutcome::kStalled;
      }
      double tau = std::max(kTau, 1 - mu);
      double amax = primalMax(d, tau);
      if (!lineSearch(d, amax)) {
        if (halt()) return SlpOutcome::kStopped;
        if (optimalWithLeastSquares()) return SlpOutcome::kConverged;
        why = "no step along the Newton direction is acceptable to the filter";
        return SlpOutcome::kStalled;
      }
      // Steps lost in rounding, again and again: a stall; where the rows stay violated while their
      // multipliers grow without bound, the rows are locally infeasible.
      double rel = 0;
      for (int j = 0; j < n; ++j) rel = std::max(rel, alpha * std::fabs(d.dx[j]) / (1 + std::fabs(x[j])));
      tinySteps = rel <= 1e-12 ? tinySteps + 1 : 0;
      // Steps cut short again and again away from the rows, which stay violated: a crawl along
      // them, which the feasibility restoration ends
      shortSteps = alpha <= 1e-2 * amax ? shortSteps + 1 : 0;
      smallSteps = alpha < kSmallStep ? smallSteps + 1 : 0;
      if (iters % kCrawl == 0) {
        double th = theta(c, s);
        bool crawl = rowViolation(c) > opt.feastol && th > 0.5 * thetaMark && crawlMark >= kCrawl / 2;
        thetaMark = th, crawlMark = 0;
        if (crawl) {
          why = "the steps stay short away from the rows";
          return SlpOutcome::kStalled;
        }
      }
      crawlMark += shortSteps > 0;
      if (tinySteps >= 5) {
        double ymax = 0;
        for (int i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(y[i]));
        bool infeasible = rowViolation(c) > opt.feastol && ymax >= 1e8 * gscale;
        if (!infeasible && optimalWithLeastSquares()) return SlpOutcome::kConverged;
        why = infeasible ? "the rows stay violated while their multipliers grow without bound"
                         : "the steps along the Newton direction have become negligible";
        return infeasible ? SlpOutcome::kLocallyInfeasible : SlpOutcome::kStalled;
      }
      updateBoundDuals(d, tau);
      if (!evalAll()) {
        why = "an accepted point cannot be evaluated";
        return SlpOutcome::kStalled;
      }
      // Unbounded: far out, feasible, and the objective fallen far below where it started (a problem
      // bounded below may have its optimum far out)
      double xmax = 0;
      for (double v : x) xmax = std::max(xmax, std::fabs(v));
      bool far = xmax > 1e15 && f < f0 - 1e10 * (1 + std::fabs(f0));
      if ((far || (opt.poles && f / sf < -1e30)) && rowViolationBeyondRounding() <= opt.feastol) {
        why = "the objective falls without bound";
        return SlpOutcome::kUnbounded;
      }
    }
  }
};

}  // namespace

SlpOutcome ipmRunOnce(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt, IpmResult& res,
                      double& viol) {
  Ipm ipm(model, opt);
  // a stop while the factor's order was sought: stopped, not a start that failed
  SlpOutcome out = ipm.start(x0) ? ipm.run() : ipm.ldlt.stopped() ? SlpOutcome::kStopped : SlpOutcome::kStalled;
  // (a stall or verdict of infeasibility reached after a stop was answered, which cut its last
  // judgement short: stopped)
  if (ipm.halted && (out == SlpOutcome::kStalled || out == SlpOutcome::kLocallyInfeasible)) out = SlpOutcome::kStopped;
  res.x = ipm.x;
  res.y = ipm.y.empty() ? ipm.y : ipm.unscaledY();
  res.z.assign(ipm.n, 0.0);
  for (int j = 0; j < ipm.n && !ipm.zl.empty(); ++j) res.z[j] = (ipm.zl[j] - ipm.zu[j]) / ipm.sf;
  res.f = ipm.f / ipm.sf;
  res.iters += ipm.iters;
  res.why = ipm.why;
  res.startFailed = !ipm.started && out != SlpOutcome::kStopped;
  res.viol = viol = ipm.started ? ipm.rowViolation(ipm.c) : INFINITY;
  return out;
}

}  // namespace qlvo
