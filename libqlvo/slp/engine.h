// The successive linearisation's engine: its state over one solve (bounds, penalty, trust region,
// curvature model, the last subproblem's values and multipliers) and its parts, kept in their own
// files: evaluation and starting points (engine.cpp), the subproblems over HiGHS (subproblem.cpp),
// the iterations (iterate.cpp), the way off saddle points (saddle.cpp), least-squares multipliers at a
// stop (multipliers.cpp). slpSolve (solve.cpp) drives it.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/highs_c_api.h"
#include "slp.h"

namespace qlvo {

constexpr double kMaxPenalty = 1e9;
constexpr int kMaxDenseHessian = 600;    // automatic model: dense up to this many nonlinear columns, exact beyond
constexpr int kMaxExactQp = 1000;        // automatic model: subproblems with the exact one up to this many columns
                                         // (HiGHS's QP solver takes about 5 s at 800 columns, 55 s at 1,500)
// The second-order check of an end point: with dense matrices up to this many nonlinear columns,
// by Lanczos steps beyond; negative curvature below kCurvatureTol times the Hessian's largest entry
// (at 1e-6, x^2 + y^2 - 2 (1 + 1e-6) xy passed for convex at its saddle 0).
constexpr int kDenseCurvature = 100;
constexpr double kCurvatureTol = 1e-9;
constexpr int kIpmRows = 5000;           // linear subproblems with this many rows: interior point

struct Subproblem {
  // x columns first, then (p, q) for each nonlinear row
  std::vector<double> cost, clo, cup, rlo, rup;
  std::vector<HighsInt> astart, aidx, qstart, qidx, integ;
  std::vector<double> aval, qval;
  std::vector<int> subRow;  // problem row -> subproblem row, -1 (free rows are left out)
  int ncol = 0;
};

struct EvalPoint {
  std::vector<double> x;
  double f = 0;                     // objective times sense (minimised)
  std::vector<double> grad;         // gradient of f
  std::vector<double> terms;        // per column, the sum of the magnitudes of its terms in grad
  std::vector<double> act;          // activity of each nonlinear row
  std::vector<SparseGrad> rowGrad;  // gradient of each nonlinear row (merged)
  double viol = 0;                  // weighted sum of violations of the nonlinear rows
  // f in pieces (they sum to f): the objective without the substituted columns, then each transfer
  // row's term. Differences of f between two points taken piece by piece lose no piece that
  // changed to a huge one that did not (exp(100 x) = 2.7e43 at a bound, beside (y - 3)^2).
  std::vector<double> parts;
};
// f(a) - f(b) piece by piece, and the scale of its rounding: 1 + the magnitudes of the pieces that
// differ (f's own magnitude where a or b has no pieces).
double objectiveDrop(const EvalPoint& a, const EvalPoint& b);
double dropScale(const EvalPoint& a, const EvalPoint& b);

struct Engine {
  QLVOprob_s* p;
  void* h;
  NlFunctions fn;
  SlpMethod method;  // the method the controls choose
  std::function<bool()> stop;
  int n, m, K;
  // The objective the engine minimises: the problem's times sense = p->sense * objUnit, objUnit a power of
  // two that brings the objective's largest coefficient (costs, quadratic entries) up to about 1 where all
  // are small, down to about 1e6 where one is larger. Its tests of progress have floors of 1: an objective
  // of 1e-8 sum x was all rounding to them (OPTIMAL at the maximum on a sphere); HiGHS's subproblems of
  // costs 1e10 gave multipliers that left stationarity 4e-6. Values and multipliers are reported divided
  // by objUnit.
  double sense;
  double objUnit = 1;
  std::vector<double> lo, up;  // row bounds
  std::vector<double> clo, cup;
  std::vector<char> integer;
  // Rows a*t + h(x) = rhs whose column t appears nowhere else but in the objective (the
  // transfer rows of nonlinear objectives): t = (rhs - h(x)) / a is substituted into the
  // objective, and the row and t leave the subproblems.
  std::vector<int> transferCol;  // per nonlinear row: t, or -1
  std::vector<double> transferA;
  std::vector<char> isTransfer;  // per column
  // Second-order correction: the constant of each nonlinear row's linearisation taken from the
  // trial point (g(xt) - grad g(xk) (xt - xk)) instead of g(xk); empty when not correcting.
  std::vector<double> soc;
  int nH;
  SlpModel model;  // the curvature of the subproblems
  double mu = 10;
  // The largest penalty: kMaxPenalty over an objective whose gradient is about 1, as much larger as
  // the gradient where the iterations start (the multipliers of 1e10 x grow with it)
  double maxPenalty = kMaxPenalty;
  double delta = 1;
  double dint = INFINITY;  // step bound of the integer columns in MIP subproblems
  double feastol, opttol;
  std::vector<char> held;  // columns the subproblems do not move (integers, substituted, fixed by callbacks)
  int64_t iters = 0;
  int64_t maxIter;
  // column values, row and column duals of the last subproblem
  std::vector<double> lastSub, duals, cduals;
  std::vector<int> lastSubRow;
  bool lastMip = false;
  SlpHooks hooks;
  // Per nonlinear row: its penalty weight and whether it gets penalty error vectors; per column:
  // its initial step bound (0: none), which widens with the trust region from delta0.
  std::vector<double> rw;
  std::vector<char> noPen;
  std::vector<double> stepCap;
  double delta0 = 1;

  // The model qslp_hessian names: automatic, the dense one up to its size, the exact one beyond.
  // (The Newton method's problems take the exact one.)
  static SlpModel::Kind modelKind(QLVOprob_s* p, const NlFunctions& fn, SlpMethod method) {
    int64_t c = ctlInt(p, QSLP_HESSIAN);
    if (c < 0) c = method == SlpMethod::kNewton || fn.nlCols.size() > static_cast<size_t>(kMaxDenseHessian) ? 2 : 1;
    return c == 1 ? SlpModel::kDense : c >= 2 ? SlpModel::kExact : SlpModel::kNone;  // 3 with integers: as 2
  }
  // stop: asked while the formulas are evaluated and the Hessian's pattern is made (fn.stop)
  Engine(QLVOprob_s* prob, void* hh, const std::function<bool()>& stopAsked = {});
  // A stop answered inside an evaluation or the set-up: the solve ends stopped.
  bool stopped() const { return fn.stopped || (model.hess && model.hess->stopped); }

  bool feasible(const EvalPoint& e) const { return e.viol <= feastol * (1 + K); }

  // The first-order conditions at e with the multipliers of the subproblem just solved at e.
  FirstOrder firstOrderAt(const EvalPoint& e, const Subproblem& s);
  // Per column, the floor of its scale in the first-order test, from the start of the solve: every
  // method (and the next one a stalled method hands its point to) judges on the same scales.
  std::vector<double> colFloor;
  std::vector<double> problemFloor;  // the same in the problem's units (the interior point method's)
  double colRangeTop = 0;            // the scale of the bounded columns' residuals (rangeTop), from there too
  void setFloors(const EvalPoint& e) {
    if (!colFloor.empty()) return;
    colFloor = columnFloors(e.grad, e.terms);
    colRangeTop = rangeTop(e.grad, e.terms, clo, cup);
    std::vector<double> g = e.grad, t = e.terms;
    for (double& v : g) v /= objUnit;
    for (double& v : t) v /= objUnit;
    problemFloor = columnFloors(g, t);
  }
  const std::vector<double>* floors() const { return colFloor.empty() ? nullptr : &colFloor; }
  const std::vector<double>* problemFloors() const { return problemFloor.empty() ? nullptr : &problemFloor; }
  FirstOrder lastCheck;  // of the last point checked
  std::string stallWhy;  // why the iterations stalled, when not for want of progress
  bool optimalAt(const EvalPoint& e, const Subproblem& s);
  // The first-order test at e again with the least-squares multipliers of its active rows, which
  // replace the subproblem's (duals, cduals) when it passes (multipliers.cpp).
  bool optimalWithLeastSquares(const EvalPoint& e, const Subproblem& s);
  SlpOutcome newton(EvalPoint& e);
  // The row factors of the Lagrangian F - y'g as LagrangianHessian takes them (the objective's: sense): -y, y the
  // last subproblem's multipliers; a transfer row's substituted t = (rhs - h(x)) / a puts -c_t / a on h.
  std::vector<double> rowFactors() const;
  // The exact model at x (with shift: made positive definite for the subproblems).
  bool exactModel(const std::vector<double>& x, bool shift);

  void findTransferRows();

  void rowData();

  bool anyInteger() const {
    for (char c : integer)
      if (c) return true;
    return false;
  }

  double rowViol(int k, double a) const {
    int i = fn.rows[k].row;
    return rw[k] * (std::max(0.0, lo[i] - a) + std::max(0.0, a - up[i]));
  }

  // Values (and, with grads, gradients) of everything at x. False on an evaluation failure.
  bool evaluate(EvalPoint& e, bool grads);

  double merit(const EvalPoint& e) const { return e.f + mu * e.viol; }
  // merit(a) - merit(b), the objective's part piece by piece
  double meritDrop(const EvalPoint& a, const EvalPoint& b) const {
    return objectiveDrop(a, b) + mu * (a.viol - b.viol);
  }

  // Builds the subproblem at e with step bound delta (0: the integers are free, the others bounded).
  void build(const EvalPoint& e, Subproblem& s, bool mip, const std::vector<char>& fixedInt);

  // One HiGHS run of a subproblem within the time left. HiGHS's QP solver polls for no interrupt,
  // and one run can take a minute: the problem's own instance runs on a worker thread while this one
  // watches for a stop, and a stop it leaves unanswered leaves the run alone with its instance (the
  // solve then ends stopped). False then.
  std::function<double()> timeLeft;
  bool abandoned = false;
  bool run();

  // Solves the subproblem; returns the HiGHS model status and fills the column values and duals.
  HighsInt solve(Subproblem& s, bool mip, const std::vector<double>& base);

  // Predicted decrease of the merit function for the step of the last subproblem.
  double predicted(const EvalPoint& e, bool withB) const;

  double elastic() const;

  // Gradient of the Lagrangian F - sum y g over the nonlinear columns, with the row multipliers y.
  void lagrangian(const EvalPoint& e, const std::vector<double>& y, std::vector<double>& out) const;

  // A point where a violated nonlinear row's gradient vanishes (x*y = 1 at 0) linearises that row
  // to a constant: no step can mend it, and no verdict of infeasibility may come from there. The
  // columns of such rows are moved off the point (movedOff); true when any moved, e then evaluated
  // at the new point.
  bool moveOff(EvalPoint& e);

  // Unbounded, for a subproblem's point far out: there the objective has fallen far below where it
  // started, the rows held (a problem bounded below may have its optimum far out).
  double fStart = 0;
  bool farBelow();

  bool project(std::vector<double>& x);

  using Outcome = SlpOutcome;
  static constexpr Outcome kConverged = Outcome::kConverged, kLocallyInfeasible = Outcome::kLocallyInfeasible,
                           kUnbounded = Outcome::kUnbounded, kStopped = Outcome::kStopped,
                           kIterLimit = Outcome::kIterLimit, kStalled = Outcome::kStalled;

  // A first-order point can be a saddle or a maximum along the rows (the curvature model B is
  // positive definite, so the subproblems cannot tell). With the last subproblem's multipliers,
  // the exact Hessian of the Lagrangian over the nonlinear columns, and
  // a direction of negative curvature along the constraints active with a nonzero multiplier;
  // empty when there is none (then the point is a local minimum as far as second order goes).
  std::vector<double> escapeDirection(const EvalPoint& e);
  // escapeDirection's direction where it is a way off e within the columns' bounds (see saddle.cpp),
  // else another one, or none.
  std::vector<double> wayOff(const EvalPoint& e);
  struct Curvature {  // what escapeDirection last looked at: the Hessian, the rows, the multipliers' tolerance
    std::vector<SymEntry> H;
    std::vector<std::vector<std::pair<int, double>>> A;
    double dtol = 0;
  } curv;
  std::vector<char> alsoHeld;  // columns escapeDirection holds besides its own (empty: none)

  // Moves off a first-order point along a direction of negative curvature (both ways) and
  // iterates again; e becomes the better end when one improves the merit function (out kStalled
  // where those iterations stalled at it), or the end of iterations that find the objective
  // unbounded (out kUnbounded). Iterations that a stop or the iteration limit cuts short leave e no
  // minimum: out kStopped or kIterLimit, e the better of itself and the feasible point they reached.
  // True in these cases; false where nothing changed (the direction's rows can be degenerate, their
  // multipliers near 0, so that a direction found is no proof that e is no minimum).
  bool escape(EvalPoint& e, std::vector<char>& fixedInt, Outcome& out);
  // For iterations that went on from a first-order point and ended with o (kStalled where the point
  // could not even be evaluated): kStopped when a stop ended them or is asked for (then no verdict
  // on their end counts), kIterLimit at the iteration limit, else kConverged (not cut short).
  Outcome cutShort(Outcome o);

  // The trust region and penalty for iterations from e (evaluated with gradients).
  void startAt(const EvalPoint& e);

  // From a first-order point another method ended at (e, evaluated), with its multipliers of the
  // rows y and reduced costs dj: iterations from either side of a direction of negative curvature
  // there (true, out and e as escape says).
  bool leaveSaddle(EvalPoint& e, const std::vector<double>& y, const std::vector<double>& dj, Outcome& out);
  // The direction of negative curvature alone at such a point (empty where there is none), for a
  // method that goes on from there itself.
  std::vector<double> saddleDirection(const EvalPoint& e, const std::vector<double>& y, const std::vector<double>& dj);
  // Where a method goes on from a saddle e along d: a tenth of e's size, at least 0.1, either way.
  // Farther (doubling the step, up to the columns' bounds) while the merit function keeps falling.
  std::vector<double> offSaddle(const EvalPoint& e, const std::vector<double>& d, double sign);

  // The iterations from e (already evaluated with gradients). mip: MIP subproblems, integers free.
  Outcome iterate(EvalPoint& e, bool mip, std::vector<char>& fixedInt);
};

}  // namespace qlvo
