// The method the nonlinear solver runs on a problem: the one qslp_hessian names, or, automatic, the
// one the problem's form calls for.
#include "slp.h"

namespace qlvo {

namespace {

// Whether every row is free or the transfer row of a nonlinear objective: the objective under bounds.
bool boundsOnly(QLVOprob_s* p, const NlFunctions& fn, const std::vector<int>& tCol) {
  for (int i = 0; i < fn.m; ++i) {
    if (p->rtype[i] == 'N') continue;
    int k = fn.rowFn[i];
    if (k < 0 || tCol[k] < 0) return false;
  }
  return true;
}

}  // namespace

SlpMethod slpMethod(QLVOprob_s* p, const NlFunctions& fn) {
  for (char t : p->ctype)
    if (t != 'C') return SlpMethod::kLinearisation;
  int64_t model = ctlInt(p, QSLP_HESSIAN);
  if (model == 3) return SlpMethod::kInterior;
  std::vector<int> tCol;
  std::vector<double> tA;
  transferRows(p, fn, tCol, tA);
  if (model == 2) return boundsOnly(p, fn, tCol) ? SlpMethod::kNewton : SlpMethod::kLinearisation;
  // Automatic. A linear problem is one subproblem of the linearisation, solved exactly; determining
  // rows (other than those that define a nonlinear objective's column, which every method
  // substitutes) ask for the linearisation's cascading between its iterations.
  if (model >= 0 || fn.nlCols.empty()) return SlpMethod::kLinearisation;
  for (auto& [j, row] : p->nlDetRow) {
    int k = row >= 0 && row < fn.m ? fn.rowFn[row] : -1;
    if (k < 0 || tCol[k] != j) return SlpMethod::kLinearisation;
  }
  // The Newton method holds a column at a bound by fixing it and clips its steps there, which finds
  // the active bounds slowly: it takes the objective with free nonlinear columns only.
  if (!boundsOnly(p, fn, tCol)) return SlpMethod::kInterior;
  for (int j : fn.nlCols)
    if (p->lb[j] > -kInf || p->ub[j] < kInf) return SlpMethod::kInterior;
  return SlpMethod::kNewton;
}

}  // namespace qlvo
