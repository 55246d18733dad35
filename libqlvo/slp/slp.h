// The nonlinear solver's private declarations: formula evaluation with derivatives, the
// nonlinear functions of a problem (rows and objective), and the successive linear programming
// loop that solves them over HiGHS. The sparse linear algebra it rests on: slp/linalg.h.
#pragma once

#include "internal.h"
#include "slp/linalg.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qlvo {

// Token types of postfix formulas.
enum : int { kTokEnd = 0, kTokConst = 1, kTokUser = 11, kTokFunc = 12, kTokMark = 22, kTokDelim = 24, kTokOp = 31 };
enum : int { kOpNeg = 1, kOpPow = 2, kOpMul = 3, kOpDiv = 4, kOpAdd = 5, kOpSub = 6 };

// QSLP_SOLVERSTATE bits.
enum : int { kSlpStateConstructed = 1, kSlpStatePresolved = 1 << 29 };

// A user function registered with the companion (nonlinear_store.cpp).
struct UserFnRef {
  int type = 0, nin = 0;
  void* fn = nullptr;
  void* context = nullptr;
  const char* name = "";  // valid while the companion lives
};
bool userFunction(QLVOprob_s* p, int id, UserFnRef& out);
int userFunctionErrors(QLVOprob_s* p);  // count of QSLPsetfunctionerror calls so far
int userFunctionErrorsHere();            // the same, of the calls made on this thread (any companion)

// Sparse gradient: (column, partial derivative) pairs; a column may appear more than once.
using SparseGrad = std::vector<std::pair<int, double>>;

// Evaluates one formula (postfix tokens, up to an end token or n) at x. With grad, adds
// scale * d(formula)/dx to it: exact rules for operators and internal functions, the function's
// own derivatives for user functions that give them, central differences for the others.
// Returns false, with the reason in *why, when the value or a derivative is not a finite number
// (division by zero, log of a negative number, overflow, a failing user function ...).
bool evalFormula(QLVOprob_s* p, const int* type, const double* value, size_t n, const double* x, double* out,
                 SparseGrad* grad, double scale, std::string* why);

// One entry (i, j, v) of a Hessian, i >= j; a pair may appear more than once (the entries add up).
struct HessTerm {
  int i, j;
  double v;
};
// evalFormula with second derivatives: the value, scale * the gradient added to grad (may be null), and
// the lower triangle of scale * the Hessian appended to hess (exact for operators and internal
// functions; abs, sign, min, max and pwl have none; user functions by central differences of their first
// derivatives; a second derivative where the slope is capped, as for sqrt at 0, counts as 0).
bool evalFormulaHessian(QLVOprob_s* p, const int* type, const double* value, size_t n, const double* x, double* out,
                        SparseGrad* grad, double scale, std::vector<HessTerm>& hess, std::string* why);
// The pairs (i, j), i >= j, of columns whose second derivative of the formula can be nonzero at some point,
// sorted and unique, and the columns the formula depends on (sorted). False for a malformed formula.
bool formulaHessianPattern(const int* type, const double* value, size_t n, std::vector<std::pair<int, int>>& pairs,
                           std::vector<int>& cols, std::string* why);

// The point formulas are checked and evaluated at outside a solve: the current solution, else the
// starting values (0 where none) (validate.cpp).
std::vector<double> nlPoint(QLVOprob_s* p);

// Whether a problem holds anything only the nonlinear solver can solve: nonlinear coefficients,
// quadratic rows, a quadratic objective that is not convex or that sits with integer entities.
bool needsNonlinearSolver(QLVOprob_s* p);

// Solves the problem with the nonlinear solver on the HiGHS instance h (whose options it sets; the
// thread count must be the process's) and fills r. stop is asked between subproblems. Raises on
// failure (formulas the solver cannot evaluate, an evaluation error at the starting point, HiGHS
// errors). The caller holds the in-use flag.
void slpSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r);

// How the nonlinear solver's iterations ended.
enum class SlpOutcome { kConverged, kLocallyInfeasible, kUnbounded, kStopped, kIterLimit, kStalled };
// The options of HiGHS for the subproblems (report.cpp).
void slpSetHighsOptions(void* h, QLVOprob_s* p, int threads);
// The statuses and stop reason of a solve that ended with out (report.cpp); feasible: the end
// point satisfies the nonlinear rows; timeUp: the time limit ended it. With integer columns (mip) a
// converged end is optimal only when proven (outer approximation), else a feasible point.
void slpReportStatus(QLVOprob_s* p, SlpOutcome out, bool feasible, bool mip, bool timeUp, Results& r,
                     bool proven = false);
// The message of a solve that ended without a local optimum: stalled (why: the reason) or at the
// iteration limit (report.cpp).
void slpEmitStop(QLVOprob_s* p, SlpOutcome out, int64_t iters, const std::string& why);
// The solution of a solve whose statuses r holds, when they report one (optimal or feasible): the point
// x (objective f, minimised: the sense applied; act: the nonlinear rows' activities), slacks, and with
// subRow the multipliers of the last linearisation (duals[subRow[i]] of row i, cduals of the columns),
// at a solution the Lagrange multipliers of the rows and bounds (report.cpp).
struct NlFunctions;
void slpFillSolution(QLVOprob_s* p, const NlFunctions& fn, const std::vector<double>& x,
                     const std::vector<double>& act, double f, bool mip, const std::vector<int>* subRow,
                     const std::vector<double>& duals, const std::vector<double>& cduals, Results& r);
// The bound a finished solve claims: a proven optimum (outer approximation) is its own bound, gap 0;
// a local answer claims none: -infinity when minimising, +infinity when maximising, and an infinite gap
// (as HiGHS reports a MIP without a bound).
void slpClaimBound(QLVOprob_s* p, Results& r);
// The statuses of a problem whose linear rows and bounds (or, with integers, convex rows) admit no point.
void slpReportInfeasible(bool mip, Results& r);

// ---- the nonlinear solver's callbacks (callbacks.cpp) ----------------------------------------
// Each fires the registrations of its kind on p (the problem being solved: a multistart job's
// copy passes its own handle) and returns the first nonzero result, 0 when none is registered.
// A stop asked for by a result (iterstart, iterend, coefficient evaluation error) is recorded on p
// with reason kQlvoStopUser, so that the solver's stop test ends the solve.
struct SlpHooks {
  QLVOprob_s* p = nullptr;
  std::vector<double> prevX;  // the point at the start of the open iteration
  bool open = false;
  // Closes the open iteration (itervar for each of cols, with the solver's own verdict as the
  // default, then iterend) and opens the next one at x (iterstart).
  void iterStart(const std::vector<double>& x, const std::vector<int>& cols);
  void iterEnd(const std::vector<double>& x, const std::vector<int>& cols);
  // An evaluation failure in row/column (-1: the objective, no column).
  void evalError(int row, int col);
  // A better integer point x of objective objval (in the problem's sense): while the registrations
  // run, getcallbacksolution reads x, objval and mipobjval read objval, and bestbound reads no bound
  // (minus infinity when minimising, plus infinity when maximising: the search proves none).
  void intSol(const std::vector<double>& x, double objval);
  int64_t sols = 0;  // points shown so far
  // Before the linearisation is updated: calls 1, 2, ... while the callback asks for another,
  // then the closing call (-1).
  void preUpdate();
  // The construction of the linearisation: 0 from every registration lets it go on; -1 or -2
  // asks for it to be rebuilt (rebuild() is called, then the callbacks again); anything else
  // fails the solve.
  void construct(const std::function<void()>& rebuild);
  void requestStop();
};
// Fires a current kind with p's handle, then its older twin of the nonlinear companion (if any) with
// the companion's handle; returns the first nonzero result.
template <class New, class Old, class... T>
int fireSlp(QLVOprob_s* p, int kind, int oldKind, T... args) {
  int r = cbFire<New>(p, kind, [&](New fn, void* d) { return fn(p, d, args...); });
  if (p->slp && cbAny(p, oldKind)) {
    int r2 = cbFire<Old>(p, oldKind, [&](Old fn, void* d) { return fn(p->slp, d, args...); });
    if (!r) r = r2;
  }
  return r;
}
// A column's value moved off a point where a violated row's gradient vanishes: by a tenth of its
// magnitude (at least 0.1), at least a share of its range inside each finite bound.
inline double movedOff(double v, double l, double u) {
  double step = 0.1 * std::max(1.0, std::fabs(v));
  double w = std::isfinite(l) && std::isfinite(u) ? 0.05 * (u - l) : INFINITY;
  v = v + step <= u ? v + step : v - step;
  if (std::isfinite(l)) v = std::max(v, l + std::min(0.1 * std::max(1.0, std::fabs(l)), w));
  if (std::isfinite(u)) v = std::min(v, u - std::min(0.1 * std::max(1.0, std::fabs(u)), w));
  return v;
}
// A starting value moved inside its bounds, as interior point methods take their start: at least
// kappa1 max(1, |bound|) from each finite bound, and at most kappa2 of the range (kappa1 = kappa2 = 1e-2).
// Functions undefined on a bound (log x at x = 0) are evaluated off it.
inline double boundPush(double v, double l, double u) {
  constexpr double kKappa1 = 1e-2, kKappa2 = 1e-2;
  bool hl = std::isfinite(l), hu = std::isfinite(u);
  if (hl && hu && l == u) return l;
  double pl = hl ? kKappa1 * std::max(1.0, std::fabs(l)) : 0, pu = hu ? kKappa1 * std::max(1.0, std::fabs(u)) : 0;
  if (hl && hu) pl = std::min(pl, kKappa2 * (u - l)), pu = std::min(pu, kKappa2 * (u - l));
  if (hl) v = std::max(v, l + pl);
  if (hu) v = std::min(v, u - pu);
  return v;
}
// The inner product of two vectors of the same length.
inline double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}
inline bool anySlp(QLVOprob_s* p, int kind, int oldKind) { return cbAny(p, kind) || cbAny(p, oldKind); }
int fireMsJob(QLVOprob_s* p, int kind, QLVOprob_s* handle, void* job, const char* desc, int* status);
int fireMsWinner(QLVOprob_s* p, QLVOprob_s* handle, void* job, const char* desc);
// The older slpstart / slpend kinds around a nonlinear solve.
void fireSlpStartEnd(QLVOprob_s* p, bool start);

// ---- cascading (cascade.cpp) ------------------------------------------------------------------
// Columns with a determining row get their value from that row (the row's activity set to its
// right-hand side, solved for the column by Newton steps), in an order where a column comes after
// the determined columns its row uses. A column keeps its value when its row is not an equality,
// when the solve for it fails, or when the new value would leave its bounds or break a linear row
// that held; the slpcascade* and slpdrcol callbacks fire when `callbacks` is set.
struct NlFunctions;
std::vector<int> cascadeOrder(QLVOprob_s* p);
// Cascades x (one value per column) in place; returns the number of columns changed.
int cascade(QLVOprob_s* p, NlFunctions& fn, std::vector<double>& x, bool callbacks);

// ---- multistart (multistart.cpp) --------------------------------------------------------------
// The solve of a problem with multistart jobs: the problem from its own starting point, then each
// job on a copy of the problem; the best local solution found is the result.
void msSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r);

// ---- copies of a problem solved on its behalf (copies.cpp) -------------------------------------
// A copy of src's model and controls for a solve of p's (multistart jobs, nodes of the integer search):
// registered as a live handle (callbacks get it), sharing p's nonlinear companion for the user functions
// and carrying p's callbacks of the nonlinear solver's iterations; never destroyed through
// QLVOdestroyprob. From take() until it is destroyed the copy is in use: a running solve, as callbacks
// see it. Its messages are its own (never delivered).
struct ProblemCopy {
  QLVOprob_s* c = nullptr;
  ProblemCopy(QLVOprob_s* src, QLVOprob_s* p);
  ~ProblemCopy();
  ProblemCopy(const ProblemCopy&) = delete;
  ProblemCopy& operator=(const ProblemCopy&) = delete;
  void take() { c->inuse.store(1); }
};
// While it lives, this thread runs the solve of q: calls from q's callbacks on it are allowed.
struct SolvingHere {
  QLVOprob_s* prev;
  explicit SolvingHere(QLVOprob_s* q) : prev(tlSolving) { tlSolving = q; }
  ~SolvingHere() { tlSolving = prev; }
  SolvingHere(const SolvingHere&) = delete;
  SolvingHere& operator=(const SolvingHere&) = delete;
};

// ---- branch and bound over the integer columns (minlp.cpp) -------------------------------------
// The problem with integer columns whose nonlinear part outer approximation does not take, searched by
// a branch and bound whose nodes are local solves of the continuous relaxation (on a copy) with the
// integer columns' bounds narrowed, with rounding and fixing of the integers: a local method, whose
// best point is not proven optimal. Infeasibility is claimed only where proven: by the linear rows and
// bounds of every node (a node's relaxation that no point of them meets), by a relaxation that finds no
// point where every nonlinear row is convex, or, where fixing the integers leaves no column free, by
// every integer point of the node's box refused.
struct MinlpInput {
  QLVOprob_s* p;
  void* h;
  int threads;
  const std::vector<char>& integer;
  const std::vector<double>& colLo;  // infinite as +-INFINITY, binaries within [0, 1]
  const std::vector<double>& colUp;
  double feastol;
  std::function<bool()> stop;  // the solve's (its time limit included)
  std::function<double()> timeLeft;
  const std::vector<double>& x0;       // where the root's relaxation starts
  const std::vector<double>* incumbent;  // a feasible point found before (null: none)
  SlpHooks* hooks = nullptr;             // the solve's integer solution callbacks (null: the search's own)
};
enum class MinlpOutcome { kFound, kNotFound, kInfeasible, kUnbounded, kStopped };
struct MinlpEnd {
  MinlpOutcome outcome = MinlpOutcome::kNotFound;
  std::vector<double> x;  // kFound, kUnbounded: the point
  int64_t nodes = 0, iters = 0;
  bool nodeLimit = false;  // the node limit (maxnodes) ended it
  bool stopped = false;    // a stop (time limit, interrupt, callback) ended it
};
MinlpEnd minlpSearch(const MinlpInput& in);

// Runs body(main problem) in the guard of the companion's main problem; an invalid companion
// handle is recorded globally.
template <class F>
int guardSlp(QSLPprob nlp, const char* fn, Access access, F&& body) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return guard(p, fn, access, [&] { return body(p); });
}

}  // namespace qlvo

// ---- The rows with quadratic or nonlinear parts and the objective of a problem, evaluated with their
// gradients at a point (functions.cpp).
namespace qlvo {

struct RowFn {
  int row;
  std::vector<int> coefs;  // positions in QLVOprob_s::nlcoefs
  const QRow* q;           // quadratic part (row convention), or null
};

struct NlFunctions {
  QLVOprob_s* p;
  int n, m;
  std::vector<RowFn> rows;  // the nonlinear rows, by row index
  std::vector<int> rowFn;   // row -> position in rows, -1 for a linear row
  std::vector<int> nlCols;  // columns that enter a nonlinear part, ascending
  std::vector<int> hpos;    // column -> position in nlCols, -1 for the others
  // The last evaluation failure.
  std::string why;
  int whyRow = -1, whyCol = -1;
  // Asked every 256 formulas of rowActivity (a row may hold tens of thousands): a true answer fails
  // the evaluation ("stopped") and sets stopped, so that callers tell a stop from an error.
  std::function<bool()> stop;
  bool stopped = false;

  explicit NlFunctions(QLVOprob_s* prob, std::function<bool()> stopAsked = {});
  // Activity of nonlinear row k (linear part included); with g, its gradient terms are added.
  bool rowActivity(int k, const double* x, double& act, SparseGrad* g);
  // Objective 0 in the problem's sense (linear, constant and quadratic parts), dense gradient; with
  // terms, per column the sum of the magnitudes of the terms of its gradient entry.
  double objective(const double* x, std::vector<double>* grad, std::vector<double>* terms = nullptr) const;

 private:
  unsigned polls_ = 0;
};

// ---- second derivatives of the Lagrangian (hessian.cpp) -------------------------------------------
// The Hessian of L(x) = sigma * f(x) + sum_i lambda[i] * g_i(x) as a sparse symmetric n x n matrix over all
// columns: f is NlFunctions::objective (the objective as stated, no sense applied), g_i the activity of row i
// as NlFunctions::rowActivity computes it (linear rows add nothing). The pattern is made once, in the
// constructor: every entry that can be nonzero at some point.
struct LagrangianHessian {
  int n = 0;
  // Lower triangle, column-wise (HiGHS's triangular Hessian format): column j holds index[start[j] ..
  // start[j + 1] - 1], row indices >= j, ascending; the first entry of every column is its diagonal,
  // there for every column even where it is always 0.
  std::vector<int> start, index;
  std::vector<double> value;  // of the last evaluate

  // fn must outlive this object. stop is asked every 256 formulas of the pattern and of an evaluate;
  // a true answer while the pattern is made leaves it unusable (stopped).
  explicit LagrangianHessian(NlFunctions& fn, const std::function<bool()>& stop = {});
  bool stopped = false;
  size_t nnz() const { return index.size(); }
  // Fills value at x (one entry per column) for the objective factor sigma and the multipliers lambda
  // (lambda[i] for row i; null: the objective only). False, with the reason in *why (may be null), when a
  // formula cannot be evaluated at x or a derivative is not finite.
  bool evaluate(const double* x, double sigma, const double* lambda, std::string* why);
  // out = H v with the values of the last evaluate (v, out: n entries each).
  void multiply(const double* v, double* out) const;
  std::function<bool()> stop;  // a true answer ends an evaluate (false, "stopped")

 private:
  NlFunctions* fn_;
  std::vector<HessTerm> terms_;
  SparseGrad grad_;
  void add(int i, int j, double v);
};

// ---- the curvature model of the subproblems (model.cpp) ---------------------------------------------
// kNone: linear steps; kDense: damped BFGS over the nonlinear columns (nH x nH); kExact: the sparse Hessian
// of the Lagrangian, shifted on its diagonal to positive definite.
struct SlpModel {
  enum Kind { kNone, kDense, kExact };
  Kind kind;
  NlFunctions& fn;
  int nH;
  std::vector<double> B;  // kDense: row-major over fn.nlCols
  bool bScaled = false;
  std::unique_ptr<LagrangianHessian> hess;  // kExact
  double shift = 0, lastShift = 0;          // kExact: the diagonal shift of the last at(), the last one forced
  bool valid = false;                       // kExact: at() succeeded

  SlpModel(NlFunctions& f, Kind k);
  void reset();                                               // kDense: the identity
  void update(std::vector<double> s, std::vector<double> y);  // kDense: BFGS with the step and gradient change
  // kExact: the Hessian of the Lagrangian at x (sigma, lambda as LagrangianHessian::evaluate) and its shift; false
  // where it cannot be evaluated or no shift makes it positive definite (the subproblem is then linear).
  bool at(const double* x, double sigma, const double* lambda, std::string* why);
  // The model as the Hessian of a subproblem of nc columns (the first n the problem's), HiGHS's triangular
  // form; empty for a linear step. moving[j]: column j can move (kDense regularises those off the model).
  void fill(int nc, const std::vector<char>& moving, std::vector<int>& qstart, std::vector<int>& qidx,
            std::vector<double>& qval) const;
  double quad(const std::vector<double>& d) const;  // d' M d, d over the problem's columns

 private:
  // kExact: the Hessian plus a shift as a factorisation's input; testable: its factor not too large
  SymMatrix shifted_;
  Ldlt ldlt_;
  bool testable_ = false;
  bool factors(double tau);
};

// The transfer rows of nonlinear objectives: rows a*t + h(x) = rhs whose column t (continuous, free)
// appears nowhere else but in the objective, so that t = (rhs - h(x)) / a can be substituted into it.
// Per nonlinear row k: col[k] = t (-1 for the other rows) and coef[k] = a (functions.cpp).
void transferRows(QLVOprob_s* p, const NlFunctions& fn, std::vector<int>& col, std::vector<double>& coef);
// Where the last evaluation failure of fn happened, for an error's text: " in row i" (the problem's
// own index), or " in the objective" (its terms, or the row that carries a nonlinear objective).
std::string evalErrorPlace(const NlFunctions& fn);

// ---- objective-only problems under bounds (newton.cpp) ---------------------------------------------
// A problem min f(x), colLo <= x <= colUp (held columns kept where they are), given by evaluate: the
// value and exact gradient at a point, false where they cannot be evaluated.
struct NewtonInput {
  const std::vector<double>& colLo;
  const std::vector<double>& colUp;
  const std::vector<char>& held;
  // (with terms, per column the sum of the magnitudes of the terms of its gradient entry)
  std::function<bool(const std::vector<double>& x, double& f, std::vector<double>& g, std::vector<double>* terms)>
      evaluate;
  std::function<bool()> stop;
  std::function<void(const std::vector<double>& x)> onIteration;  // at the start of each iteration
  int64_t maxIter;
  double opttol;  // the largest gradient entry off the active bounds, each over its own scale
  // per column, the least scale its gradient entry is judged on (columnFloors; null: 1)
  const std::vector<double>* floor = nullptr;
  // The exact Hessian, where set: curvature(x) evaluates it at x (false where it cannot), product(v, out)
  // multiplies the last one evaluated with v. Unset: products by differences of the gradient.
  std::function<bool(const std::vector<double>& x)> curvature = {};
  std::function<void(const std::vector<double>& v, std::vector<double>& out)> product = {};
  // Where set: the objective's pieces (they sum to f) at the point of the last evaluate call that
  // asked for terms; the decrease of a trial step is then taken piece by piece, so that a huge piece
  // the step leaves as it is hides no change of the others.
  std::function<void(std::vector<double>& parts)> parts = {};
};
// Trust-region Newton with conjugate gradients, Hessian products exact or by differences of the gradient.
// kConverged at a first-order point, kIterLimit, kStopped, kStalled when the trust region vanishes
// (or the start cannot be evaluated). x, f, g: the last point taken, its value and gradient.
SlpOutcome newtonSolve(const NewtonInput& in, std::vector<double>& x, double& f, std::vector<double>& g,
                       int64_t& iters);

// ---- primal-dual interior point method (ipm.cpp) --------------------------------------------------
// A continuous problem  min f(x)  s.t.  rowLo <= c(x) <= rowUp,  colLo <= x <= colUp  (infinite
// bounds as +-INFINITY; a column with equal bounds stays where it is), with exact first and second
// derivatives on fixed sparsity patterns.
struct IpmModel {
  int n = 0, m = 0;
  std::vector<double> colLo, colUp, rowLo, rowUp;
  std::vector<int> jacRow, jacCol;  // the pattern of the Jacobian of c (an entry may repeat)
  SymMatrix hess;                   // the Hessian of the Lagrangian: pattern, values written by hessian()
  virtual ~IpmModel() = default;
  // f and, with grad not null, its dense gradient (n entries) at x; false where x cannot be evaluated.
  virtual bool objective(const double* x, double& f, double* grad) = 0;
  // c(x) (m entries) and, with jac not null, the Jacobian's values in the pattern's order.
  virtual bool rows(const double* x, double* c, double* jac) = 0;
  // hess.val := the Hessian of sigma f + sum_i lambda_i c_i at x.
  virtual bool hessian(const double* x, double sigma, const double* lambda) = 0;
  // Per column, the sum of the magnitudes of the terms of its gradient entry at the last objective
  // call with a gradient; null: the entries themselves.
  virtual const std::vector<double>* gradTerms() const { return nullptr; }
};
struct IpmOptions {
  double feastol = 1e-6;  // largest row violation
  double opttol = 1e-6;   // stationarity and complementarity, each column on its own scale
  std::vector<double> floor;  // per column, the least of that scale (columnFloors; empty: 1)
  int64_t maxIter = 3000;
  // The largest entry of the objective's constant Hessian (its quadratic part): above 1, the
  // objective's scale may go below kScaleMin by as much (ipm_start.cpp, scale()).
  double curvature = 0;
  FactorCap maxFill;  // a factor of the KKT matrix beyond it: no run (startFailed, why)
  // A convex problem (linear rows, a constant positive semidefinite Hessian) whose rows' entries
  // spread over many decades: once a factor of its Newton systems breaks down, they take a larger
  // dual regularisation, which steadies the factors (ipm.h, kRegDualWide).
  bool wideRows = false;
  // Whether a bounded column's residual is also judged across its range (ipm_measures.cpp, acrossRange),
  // a test the same at any scale of the objective or the column
  bool rangeTest = false;
  // A convex QP: where its objective is scaled down far, the primal regularisation and the least
  // barrier parameter with it (ipm.cpp, kObjectiveFar); probed from its first steps, its first bound
  // multipliers held to far bounds' distances (kStartProducts)
  bool convexQp = false;
  // A run that stalls on the rows offers its point to accept before the method starts again from
  // there (ipmSolve): a convex QP's stall on a plateau near its optimum, whose finish answers there,
  // had cost a second run as long as the first.
  bool offerStalled = false;
  // After this many steps (0: never) a run still going chooses each step's barrier parameter by
  // Mehrotra's probe until its progress stalls (ipm.cpp)
  int64_t adaptiveAfter = 0;
  // Or once this many steps in a row (0: never) were shorter than a tenth of the Newton step
  int64_t adaptiveOnShort = 0;
  // Whether the functions can fall without bound at a finite point (formulas, as -1 / x at 0): an
  // objective below -1e30 then reads as unbounded wherever it is. Without formulas only a point far
  // out does (x^2 + y^2 + 1e30 xy over a box reaches -2e31 at a corner).
  bool poles = true;
  std::function<bool()> stop;
  std::function<void(const std::vector<double>& x)> onIteration;  // at the start of each iteration
  // The caller's own first-order verdict at a point the method finds optimal (multipliers y of the
  // rows, z of the bounds, in the convention grad f = J'y + z); none: the method's test alone.
  std::function<bool(const std::vector<double>& x, const std::vector<double>& y)> accept;
  // Asked at each iteration after onIteration: true offers the point to accept although the method's
  // own test has not passed it (a point the caller finds no longer moving); taken, the run converged.
  std::function<bool()> offer;
  // Above 0: a run whose steps of full length leave most of the rows' residual (the dual
  // regularisation standing in for rows nearly dependent) mends the rows from then on: its dual
  // regularisation at most regDual (0: as it was), and its Newton solves carried on by at most
  // krylovSteps GMRES steps where the refinement leaves the rows' part of the residual far above what
  // the step is to mend (ipm.cpp, mendRows and krylovRows)
  double regDual = 0;
  int krylovSteps = 0;
  // Where given, asked once when the run would start mending its rows: false, it does not
  std::function<bool()> mayMend;
  // Where given, set at each iteration to the largest entry of the (scaled) objective's gradient
  double* gradient = nullptr;
  // Where given, a point that meets the rows and bounds (linear rows: their LP's), asked in place of
  // a restoration run when the steps end off the rows; false: none told, the restoration runs.
  std::function<bool(std::vector<double>& point)> rowsPoint;
};
struct IpmResult {
  std::vector<double> x, y, z;  // the point, row multipliers, bound multipliers (zl - zu)
  double f = 0;
  int64_t iters = 0;
  double viol = INFINITY;  // the rows' largest violation at x
  std::string why;  // why it stopped without a local optimum
  bool startFailed = false;  // the start (moved inside the bounds) could not be evaluated
};
// Newton steps on the perturbed first-order conditions (barrier on the bounds, slacks for the
// inequality rows), with a filter line search on the rows' violation and the barrier function,
// inertia correction of the Hessian and a monotone decrease of the barrier parameter. x0: the start (moved inside the bounds).
// Where the steps end at a point that violates the rows, a feasibility restoration (Restoration)
// finds a point that satisfies them to start again from (twice at most), or shows the violation a
// local minimum (kLocallyInfeasible); where they end stalled on the rows, the method starts once more
// from there.
SlpOutcome ipmSolve(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt, IpmResult& res);
// Columns of very different scale (ipm_columns.cpp): per column its scale d (x = d x~) for the method,
// from the derivatives at x0, for those whose derivatives are all decades below the largest and that
// have a linear part (linear[j]) or, in a problem without rows, no range or one as much larger; empty
// where no column needs one.
std::vector<double> ipmColumnScales(IpmModel& model, const std::vector<double>& x0, const std::vector<char>& linear);
// ipmSolve on the columns scaled by d (none: empty), its options and result in the model's own units.
SlpOutcome ipmSolveScaled(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt,
                          const std::vector<double>& d, IpmResult& res);
// One run of the method from x0 into res (its iterations added to those already there); viol: the
// rows' largest violation at its end (ipmSolve's step).
SlpOutcome ipmRunOnce(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt, IpmResult& res,
                      double& viol);

// The feasibility restoration problem of model from xr (restoration.cpp): columns x, then p, q per
// row with a finite bound (elastic[i]: the place of row i's p, -1 for a free row), objective
// rho sum (p + q) + zeta / 2 sum w_j^2 (x_j - xr_j)^2 with w_j = min(1, 1 / |xr_j|), rows
// rowLo <= c(x) - p + q <= rowUp.
struct Restoration : IpmModel {
  IpmModel& md;
  int n0;
  std::vector<int> elastic;
  Restoration(IpmModel& model, const std::vector<double>& xr, double rho, double zeta);
  bool objective(const double* x, double& f, double* grad) override;
  bool rows(const double* x, double* c, double* jac) override;
  bool hessian(const double* x, double sigma, const double* lambda) override;
  std::vector<double> start() const;                     // xr with p, q making up each row's violation
  double elasticSum(const std::vector<double>& x) const;  // sum (p + q) at x

 private:
  std::vector<double> xr_, w_, jac_;
  double rho_, zeta_;
  std::vector<int> from_;  // per Hessian entry: md's entry, or -1 - j for column j's diagonal term
};
// Columns of rows that x violates and whose gradient vanishes there (x y = 1 at 0) moved off x, for
// the interior point method (restoration.cpp): no Newton step can mend such a row, and no verdict of
// infeasibility may come from there. True when any moved.
bool ipmMoveOff(IpmModel& md, std::vector<double>& x, double feastol);

// ---- the interior point path of the nonlinear solver (interior.cpp) --------------------------------
// The method a solve runs (choice.cpp): for a continuous problem the interior point method with
// qslp_hessian 3, the Newton method with 2 when the nonlinear part is all in the objective under
// bounds; automatic (-1): the Newton method for such a problem whose nonlinear columns have no finite
// bounds, the interior point method for any other with a nonlinear part and no determining rows of its
// own; the successive linearisation otherwise.
enum class SlpMethod { kLinearisation, kNewton, kInterior };
SlpMethod slpMethod(QLVOprob_s* p, const NlFunctions& fn);
// Solves from x0 (on the bounds and linear rows) and fills r: statuses, iterations, the solution and
// the multipliers of rows and bounds. stop is asked between iterations; timeUp tells, once it has
// asked for the stop, whether the time limit did. With end, a run that stalls reports nothing (r gets
// its iterations only), leaves its last point in end and returns false (unless end asks for its
// report: reportStall); a run that converges reports and leaves there its point, the rows'
// multipliers and the reduced costs, as does a run that stalls at a feasible point and reports.
struct InteriorEnd {
  bool reportStall = false;
  int64_t before = 0;  // iterations the solve made before this run (they count against qslp_iterlimit)
  bool converged = false, stalled = false;
  std::vector<double> x, y, dj;
  int64_t iters = 0;
};
// floor: the columns' floors for the first-order test (columnFloors; null: 1 each).
bool interiorSolve(QLVOprob_s* p, NlFunctions& fn, const std::vector<double>& x0, const std::function<bool()>& stop,
                   const bool& timeUp, Results& r, InteriorEnd* end = nullptr,
                   const std::vector<double>* floor = nullptr);

// ---- first-order conditions (optimality.cpp) -------------------------------------------------------
// A point x of the problem (objective minimised: sense applied), with the objective's gradient, the
// activities and gradients of the nonlinear rows, and multipliers for the rows (duals[subRow[i]] for
// row i, none where subRow[i] < 0) in the convention grad f = sum y_i grad row_i + (bound multipliers),
// y_i >= 0 at a lower bound, <= 0 at an upper one.
struct FirstOrderInput {
  NlFunctions& fn;
  const std::vector<double>& x;
  const std::vector<double>& grad;
  const std::vector<double>& act;
  const std::vector<SparseGrad>& rowGrad;
  const std::vector<int>& subRow;
  const std::vector<double>& duals;
  const std::vector<double>& rowLo;  // row bounds, infinite as +-INFINITY
  const std::vector<double>& rowUp;
  const std::vector<double>& colLo;
  const std::vector<double>& colUp;
  const std::vector<char>& fixed;  // columns held (integers, substituted columns)
  // per column, the sum of the magnitudes of the terms of its entry of grad (null: |grad|)
  const std::vector<double>* gradTerms = nullptr;
  // per column, the least scale its residual is judged on (columnFloors; null: 1)
  const std::vector<double>* floor = nullptr;
  // the largest first-order change of the objective across a bounded column's range at the start
  // (rangeTop; 0: no such test)
  double rangeTop = 0;
};
// Scaled first-order errors, each to be compared with the optimality tolerance (control
// qslp_opttol), each column on its own scale: max(floor_j, |grad f_j|, sum_i |y_i a_ij|), its own
// gradient terms. stat: the largest entry of the gradient of the Lagrangian that no active column bound holds,
// over its column's scale (a column with an entry of the sign that a bound would hold counts with the
// smaller of that and its distance to the bound, relative to 1 + |bound|); comp: per row away from the
// bound its multiplier's sign names, the smaller of that distance (relative to 1 + |bound|) and the
// multiplier's largest term |y_i a_ij| over the other terms of its column (max(floor_j, |grad f_j|, the
// other rows' terms)): a multiplier on a row away from its bound. scale: max(1, largest entry of grad f).
struct FirstOrder {
  double stat = 0, comp = 0, scale = 1;
  double worst() const { return std::max(stat, comp); }
};
FirstOrder firstOrder(const FirstOrderInput& in);
// The largest change of the objective to first order across the range of a column bounded on both
// sides, its gradient's terms (max(|grad_j|, terms_j)) times u - l: the scale a bounded column's
// residual is judged on besides its own (0: no such column, or none with terms).
double rangeTop(const std::vector<double>& grad, const std::vector<double>& terms, const std::vector<double>& colLo,
                const std::vector<double>& colUp);
// The floors of the columns' scales from the objective's gradient at the start of a solve (grad and
// terms as in FirstOrderInput): the largest gradient term there, at most 1. An objective of tiny
// magnitude is judged on its own scale, not against 1; one huge cost raises no column's floor above
// 1 (each column's own terms are its scale). (No gradient at the start: 1.)
std::vector<double> columnFloors(const std::vector<double>& grad, const std::vector<double>& terms);

}  // namespace qlvo

// ---- Outer approximation of mixed-integer problems whose nonlinear part is convex (oa.cpp).

#include <functional>
#include <vector>

namespace qlvo {

// The problem as the nonlinear solver holds it: row and column bounds (infinite as +-INFINITY),
// integer marks.
struct OaInput {
  NlFunctions& fn;
  const std::vector<double>& rowLo;
  const std::vector<double>& rowUp;
  const std::vector<double>& colLo;
  const std::vector<double>& colUp;
  const std::vector<char>& integer;
  std::function<bool()> stop;
  std::function<double()> timeLeft;  // seconds, INFINITY without a limit
};

// Moves x onto the linear rows and the bounds (integers rounded), with the least total change of the
// nonlinear columns when that takes more than clipping to the bounds (a problem over HiGHS, h).
// False when the linear rows and bounds admit no point (start.cpp).
bool projectStart(const OaInput& in, void* h, double feastol, std::vector<double>& x);

enum class OaOutcome { kOptimal, kInfeasible, kStopped, kNotSolved };

// Whether outer approximation solves the problem to optimality: a linear objective, and every
// nonlinear row a convex quadratic one (a positive semidefinite form bounded above, a negative
// semidefinite one bounded below, or a cone sum c_i x_i^2 <= c_t t^2 with every c > 0 and t >= 0).
bool oaApplies(const OaInput& in);

// Solves the problem by MIP subproblems over HiGHS (h) in which the nonlinear rows are replaced by
// their linearisations (supporting hyperplanes, valid everywhere for convex rows), adding those
// the last subproblem's solution violates, until it satisfies every row within a small tolerance.
// The subproblem's objective is a lower bound throughout, so the end point is optimal. On kOptimal
// x holds it; rounds counts the subproblems.
OaOutcome oaSolve(const OaInput& in, void* h, std::vector<double>& x, int64_t& rounds);

}  // namespace qlvo

// ---- Directions of negative curvature for the nonlinear solver's second-order check (curvature.cpp).

#include <vector>

namespace qlvo {

// A unit direction d with d'Hd < 0 (a combination of the eigenvectors of negative curvature) in the null space of the
// rows of A (each a dense n-vector), for the symmetric n x n matrix H (row-major); empty when H is positive
// semidefinite on that space up to tol times the largest entry of H.
// Damped BFGS update of the dense nH x nH model B (row-major, positive definite) with the step s and
// the change y of the Lagrangian's gradient; the first update with positive curvature first scales B
// to y'y / s'y times the identity (scaled records that).
void bfgsUpdate(std::vector<double>& B, int nH, bool& scaled, std::vector<double> s, std::vector<double> y);
std::vector<double> negativeCurvature(const std::vector<double>& H, int n, const std::vector<std::vector<double>>& A,
                                      double tol);
// Eigenvalues (the diagonal of M on return) and eigenvectors (the columns of V) of the symmetric
// r x r matrix M (row-major), by cyclic Jacobi rotations.
void symmetricEigen(std::vector<double>& M, int r, std::vector<double>& V);

// The same at any size (lanczos.cpp), without dense matrices: H by its entries (a, b, v), each pair
// once (both (a, b) and (b, a) when a != b), the rows A sparse over the n columns, and the columns
// held (at a bound, integer): d has no part along them and is orthogonal to A's rows there. Lanczos
// steps on Z'HZ (Z the null space of the rows and the held columns, through a factorised projection);
// the Ritz vectors of negative Ritz values below -tol times the largest entry of H, summed as above
// and checked against H itself. Empty where none is found, or stop() asks to end.
struct SymEntry {
  int a, b;
  double v;
};
std::vector<double> negativeCurvatureSparse(int n, const std::vector<SymEntry>& H,
                                            const std::vector<std::vector<std::pair<int, double>>>& A,
                                            const std::vector<char>& held, double tol,
                                            const std::function<bool()>& stop);

}  // namespace qlvo

// ---- Formulas as text and as token lists: the tree both forms describe, the text parser and printer, and
// the conversions between postfix (parsed) and infix (unparsed) token lists (text.cpp).
//
// Text syntax (the infix form the module prints nonlinear expressions in):
//   expr    := term (("+" | "-") term)*                 left-associative
//   term    := unary (("*" | "/") unary)*               left-associative
//   unary   := "-" unary | "+" unary | power             "-2" is the constant -2, "-(2)" its negation
//   power   := primary (("**" | "^") unary)?            right-associative: x ** y ** z = x ** (y ** z)
//   primary := number | column | function "(" expr ("," expr)* ")" | "(" expr ")"
// Numbers as in C ("1", "2.5", "1e-3"). A column is written by its name; a name holding a blank or
// one of + - * / ^ ( ) , ' # or starting with a digit or "." is written between single quotes ('' for
// a quote inside); "#k" is column k by its index (the printer's form for a column whose name does not
// find it back). Functions: abs acos asin atan cos erf erfc exp log log10 max min prod pwl sign sin
// sqrt sum tan (any case; arcsin arccos arctan too), user functions by their registered name, or "#k"
// for user function k. pwl(x, x1, y1, x2, y2, ...) is the piecewise linear function through the
// points (xk, yk).
//
// Infix token lists (parsed = 0) are the same items as tokens: 1 number, 10 column, 31 operator (5 +,
// 6 -, 3 *, 4 /, 2 **, 1 unary minus; 6 is also a unary minus where an operand is expected), 12
// internal function or 11 user function followed by 22 (the opening bracket of its arguments), 24
// between arguments, 21 an opening and 23 a closing bracket, 0 the end. Postfix lists (parsed = 1)
// write a function as 22, its arguments last to first, then the function token; 24 is skipped.
#include <string>
#include <string_view>
#include <vector>

namespace qlvo {

// How a text names columns and user functions.
class FormulaNames {
 public:
  virtual ~FormulaNames() = default;
  virtual std::string columnText(int j) = 0;          // the text of column j (quoted or "#j" as needed)
  virtual int findColumn(std::string_view name) = 0;  // -1 when unknown
  virtual int columnByIndex(int j) = 0;               // j when "#j" names a column, else -1
  virtual std::string userText(int id) = 0;           // "#id" for a function the names do not know
  virtual int findUser(std::string_view name) = 0;    // -1 when unknown
  virtual bool hasUser(int id) = 0;
};

// The names of a problem: its column names (default names for unnamed columns) and the user
// functions of its companion.
class ProblemNames : public FormulaNames {
 public:
  explicit ProblemNames(QLVOprob_s* p) : p_(p) {}
  std::string columnText(int j) override;
  int findColumn(std::string_view name) override;
  int columnByIndex(int j) override;
  std::string userText(int id) override;
  int findUser(std::string_view name) override;
  bool hasUser(int id) override;

 private:
  QLVOprob_s* p_;
};

// A name as the text writes it: bare, or between quotes when the syntax needs them.
std::string nameText(std::string_view name);

struct Formula {
  std::vector<int> type;
  std::vector<double> value;
};

// Text -> postfix tokens (ended by the end token). Raises kQlvoErrInvalidArgument naming the place.
Formula parseFormulaText(std::string_view text, FormulaNames& names);
// Postfix tokens (up to an end token or n) -> text. Raises on a list that is no formula.
std::string printFormula(const int* type, const double* value, size_t n, FormulaNames& names);

// Tokens as given to the library (parsed 1 postfix, 0 infix; n tokens, an end token may close them
// earlier) -> checked postfix tokens ended by one end token. Column tokens must name columns of a
// problem with ncols columns, operators and internal functions must be known; raises otherwise.
Formula normalizeFormula(int parsed, const int* type, const double* value, size_t n, int ncols);
// Stored postfix tokens -> the form asked for (1 postfix as stored, 0 infix).
Formula formulaInForm(const Formula& postfix, int parsed);

// ---- formulas in the store (formulas.cpp) ---------------------------------------------------

// Tokens given with their array lengths, or (lengths < 0) up to their end token within a sane bound.
Formula readTokens(QLVOprob_s* p, int parsed, const int* type, int64_t type_n, const double* value, int64_t value_n);
// n formulas: formula k is tokens [formulastart[k], formulastart[k+1]).
std::vector<Formula> readFormulas(QLVOprob_s* p, int n, const int* formulastart, int64_t starts_n, int parsed,
                                  const int* type, int64_t type_n, const double* value, int64_t value_n);
// Two-call token output: *count the tokens of f in the form asked for; type/value (each may be null)
// receive them when max covers the count (arrays of type_n / value_n elements; < 0: unknown).
void putTokens(const Formula& f, int parsed, int max, int* count, int* type, int64_t type_n, double* value,
               int64_t value_n);
// Two-call text output: *length without the NUL; buf (may be null) receives the text when size covers it.
void putText(const std::string& text, char* buf, int64_t size, int* length);
// The value of a formula at x (the problem's user functions); raises kQlvoErrEvaluation.
double evaluate(QLVOprob_s* p, const Formula& f, const double* x);
Formula storedFormula(const NlCoef& c);

}  // namespace qlvo
