// The nonlinear solver's private declarations: formula evaluation with derivatives, the
// nonlinear functions of a problem (rows and objective), and the successive linear programming
// loop that solves them over HiGHS.
#pragma once

#include "internal.h"

#include <functional>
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

// Sparse gradient: (column, partial derivative) pairs; a column may appear more than once.
using SparseGrad = std::vector<std::pair<int, double>>;

// Evaluates one formula (postfix tokens, up to an end token or n) at x. With grad, adds
// scale * d(formula)/dx to it: exact rules for operators and internal functions, the function's
// own derivatives for user functions that give them, central differences for the others.
// Returns false, with the reason in *why, when the value or a derivative is not a finite number
// (division by zero, log of a negative number, overflow, a failing user function ...).
bool evalFormula(QLVOprob_s* p, const int* type, const double* value, size_t n, const double* x, double* out,
                 SparseGrad* grad, double scale, std::string* why);

// The point formulas are checked and evaluated at outside a solve: the current solution, else the
// starting values (0 where none) (slp_validate.cpp).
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
// The options of HiGHS for the subproblems (slp_report.cpp).
void slpSetHighsOptions(void* h, QLVOprob_s* p, int threads);
// The statuses and stop reason of a solve that ended with out (slp_report.cpp); feasible: the end
// point satisfies the nonlinear rows; timeUp: the time limit ended it.
void slpReportStatus(QLVOprob_s* p, SlpOutcome out, bool feasible, bool mip, bool timeUp, Results& r);
// The statuses of a problem whose linear rows and bounds (or, with integers, convex rows) admit no point.
void slpReportInfeasible(bool mip, Results& r);

// ---- the nonlinear solver's callbacks (slp_callbacks.cpp) ----------------------------------------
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
  void intSol();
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
inline bool anySlp(QLVOprob_s* p, int kind, int oldKind) { return cbAny(p, kind) || cbAny(p, oldKind); }
int fireMsJob(QLVOprob_s* p, int kind, QLVOprob_s* handle, void* job, const char* desc, int* status);
int fireMsWinner(QLVOprob_s* p, QLVOprob_s* handle, void* job, const char* desc);
// The older slpstart / slpend kinds around a nonlinear solve.
void fireSlpStartEnd(QLVOprob_s* p, bool start);

// ---- cascading (slp_cascade.cpp) ------------------------------------------------------------------
// Columns with a determining row get their value from that row (the row's activity set to its
// right-hand side, solved for the column by Newton steps), in an order where a column comes after
// the determined columns its row uses. A column keeps its value when its row is not an equality,
// when the solve for it fails, or when the new value would leave its bounds or break a linear row
// that held; the slpcascade* and slpdrcol callbacks fire when `callbacks` is set.
struct NlFunctions;
std::vector<int> cascadeOrder(QLVOprob_s* p);
// Cascades x (one value per column) in place; returns the number of columns changed.
int cascade(QLVOprob_s* p, NlFunctions& fn, std::vector<double>& x, bool callbacks);

// ---- multistart (slp_multistart.cpp) --------------------------------------------------------------
// The solve of a problem with multistart jobs: the problem from its own starting point, then each
// job on a copy of the problem; the best local solution found is the result.
void msSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r);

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
