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
