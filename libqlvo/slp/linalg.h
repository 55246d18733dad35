// The nonlinear solver's sparse linear algebra: symmetric matrices and their LDL' factors, the
// refinement of a solve on a nearby factor by GMRES, and the interior point method's refined Newton
// solves. Part of slp.h (which includes it); kept apart for its size.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qlvo {

// ---- sparse symmetric factorisation (ldlt.cpp) ---------------------------------------------------
// A symmetric n x n matrix by its lower triangle, column-wise: column j holds the rows
// row[start[j] .. start[j+1]-1] (each >= j) with their values; an entry may repeat (copies add up).
struct SymMatrix {
  int n = 0;
  std::vector<int> start, row;
  std::vector<double> val;
  void multiply(const std::vector<double>& v, std::vector<double>& out) const;  // out = A v
};
// Nodes of more neighbours than this (the dense rows of a KKT matrix) are ordered last, outside the graph.
size_t denseDegree(int n);
// An approximate minimum degree order (ldlt_amd.cpp) of the graph adj (node -> its neighbours: symmetric,
// no repeats, no self loops): the nodes in their order of elimination, those of more than denseDegree(n)
// neighbours after them, then the nodes flagged in halo (when given: nodes eliminated later, kept in
// the graph for the degrees they add). stop (when set) is asked every 256 pivots; a true answer ends
// it (an empty order, *stopped). It gives up (an empty order, not stopped) once the columns ordered
// (those after a variable merged into it or left touching its element alone not counted) pass
// budget multiply-adds (the sum of their counts' squares) or fillCap entries in L.
std::vector<int> approximateMinimumDegree(int n, std::vector<std::vector<int>> adj,
                                          const std::function<bool()>& stop = nullptr, bool* stopped = nullptr,
                                          const std::vector<char>* halo = nullptr, double budget = INFINITY,
                                          size_t fillCap = SIZE_MAX);
// The same, with the multiply-adds and entries it counted for its columns (spent, entries): the search
// gives up exactly where those pass budget or fillCap (they only grow as it goes).
std::vector<int> minimumDegreeCounted(int n, std::vector<std::vector<int>> adj, const std::function<bool()>& stop,
                                      bool* stopped, const std::vector<char>* halo, double budget, size_t fillCap,
                                      double& spent, size_t& entries);
// A limit on a factor's size: L of more than fill entries is declined unless its factorisation takes
// at most cost multiply-adds (a factor of many entries is still taken where it is quick to make)
struct FactorCap {
  size_t fill = SIZE_MAX;
  double cost = 0;
  FactorCap(size_t fill = SIZE_MAX, double cost = 0) : fill(fill), cost(cost) {}
};
// Minimum degree's orders kept for graphs ordered again (ldlt.cpp) forgotten: each solve starts without
// them, so that it asks its stops as often whatever came before (the orders are the same either way).
void forgetDegreeOrders();
// L D L' of P A P' (L unit lower triangular, D diagonal, P a fill-reducing order),
// without pivoting: sound for quasi-definite matrices [A + dI, B'; B, -eI] (d, e > 0), whose any
// symmetric order factorises. D's signs give the inertia of A (Sylvester).
class Ldlt {
 public:
  // The order and the symbolic analysis of a's pattern (values not read); once per pattern. False,
  // with nothing allocated for the factor, when the factor passes cap or a stop came (stopped()).
  bool analyse(const SymMatrix& a, FactorCap cap = FactorCap());
  // The same in the given order (a permutation of a's nodes, the first eliminated first), without a
  // search: false, nothing allocated, where its factor would take more than maxCost multiply-adds.
  bool analyseIn(const SymMatrix& a, std::vector<int> order, double maxCost, size_t maxFill = SIZE_MAX);
  const std::vector<int>& order() const { return perm_; }  // the analysed order
  double cost() const { return cost_; }                    // its factorisation's multiply-adds
  // The numeric factorisation of a (the pattern analysed). False when a pivot's magnitude is at most
  // tiny or not a number (it is then replaced by +-tiny, so the counts and solves still work).
  bool factor(const SymMatrix& a, double tiny);
  void solve(std::vector<double>& b) const;  // b := A^-1 b
  // Asked every 64 rows of a factorisation (and within long updates of the supernodal form) and
  // now and then while an order is sought; a true answer ends it, false and stopped() (the factor
  // is then unusable).
  std::function<bool()> stop;
  // Whether analyse() weighs nested dissection among its orders (the interior point method's KKT
  // matrices of PDE-shaped problems gain by it; on the systems of an active-set method, analysed
  // once per set, hundreds per descent, minimum degree gave the cheaper factor every time, and the
  // dissection took a third of each analysis)
  bool dissect = true;
  // Where set (> 0), a pivot within this share of the magnitude of the entries its diagonal was
  // summed from (duplicates of a place add up) is the rounding of their cancellation, zero: the
  // factorisation fails on it as on a tiny one (its sign, and so the inertia, is an accident).
  double cancelShare = 0;
  // Where set, a factorisation ends at its first vanished pivot (false; the factor is then of no
  // use): for a caller that factorises again with a larger regularisation where one vanishes
  bool quitOnVanished = false;
  bool stopped() const { return stopped_; }
  int positive() const { return positive_; }
  int negative() const { return negative_; }
  size_t nonzeros() const { return nonzeros_; }  // L's entries below its diagonal (the pattern's)

 private:
  int n_ = 0, positive_ = 0, negative_ = 0;
  bool stopped_ = false;
  size_t nonzeros_ = 0;
  double cost_ = 0;
  std::vector<int> perm_, pinv_, cstart_, crow_, place_, parent_, lstart_, lrow_;
  std::vector<double> cval_, lval_, d_;
  std::vector<double> cabs_, diagAbs_;  // with cancelShare: |entries| by place, and by pivot
  mutable std::vector<double> work_;
  std::vector<double> y_;
  std::vector<int> lnz_;
  std::vector<int> rstart_, rcol_;  // row k of L: its columns rcol_[rstart_[k] .. rstart_[k+1]), in elimination order
  // Takes perm as the order: the permuted pattern, the elimination tree and each column's count of
  // entries in L (lnz); returns the factorisation's multiply-adds (the sum of the counts' squares),
  // infinite (the counts left unfinished) once L would hold more than fillCap entries.
  double structure(const SymMatrix& a, std::vector<int> perm, std::vector<int>& lnz, size_t fillCap = SIZE_MAX);
  // What structure() made of an order (its counts lnz with it), swapped with the factor's own:
  // analyse() keeps the best order's while it counts others, rather than counting it again
  struct Counted {
    std::vector<int> perm, pinv, cstart, crow, place, parent, lnz;
  };
  void swapCounted(Counted& c, std::vector<int>& lnz);
  // The analysis finished on the order structure() took last: false where L holds more than maxFill
  bool settle(const SymMatrix& a, std::vector<int>& lnz, size_t maxFill);

  // The supernodal form (ldlt_super.cpp), for factors of many multiply-adds: supernode s is the
  // columns sfirst_[s] .. sfirst_[s+1]-1, which share the rows srows_[srow_[s] .. srow_[s+1]-1] (the
  // columns themselves first, then those below in increasing order); its values a dense
  // column-major block of those rows by those columns at sx_[sval_[s]]. sdest_: the place in sx_ of
  // each entry of the permuted pattern (cval_'s).
  bool super_ = false;
  std::vector<int> sfirst_, srows_, ssuper_;
  std::vector<int64_t> srow_, sval_, sdest_;
  std::vector<double> sx_;
  // The order made a postorder of the elimination tree (the same fill, the columns of a supernode
  // consecutive); the permuted pattern, tree and counts redone.
  void postorder(const SymMatrix& a, std::vector<int>& lnz);
  void superAnalyse(const std::vector<int>& lnz);  // supernodes (relaxed), their rows, sdest_
  bool superFactor(double tiny);
  bool cancelled(int k, double dk) const { return cancelShare > 0 && std::fabs(dk) <= cancelShare * diagAbs_[k]; }
  void superSolve(std::vector<double>& x) const;  // x := (L D L')^-1 x in the permuted order
};

// ---- refinement of a solve on a nearby factor (krylov.cpp) -----------------------------------------
// The componentwise backward error of sol as a solution of a s = rhs: the largest residual entry over
// its terms' magnitude, (|rhs| + |a| |sol|) there (0 where both vanish; infinite for a residual there).
// at (given): the terms taken at that point instead (residuals of two points compared on one scale).
double backwardError(const SymMatrix& a, const std::vector<double>& rhs, const std::vector<double>& sol,
                     const std::vector<double>* at = nullptr);
// sol refined as a solution of a s = rhs by restarted GMRES preconditioned (on the right) by f, the
// factor of a matrix near a (a regularised copy), each residual entry weighted by the inverse of its
// terms' magnitude at the start. Where the regularisation is large against a's least eigenvalues
// (rows nearly dependent: differences of high order) plain refinement on f crawls along those few
// directions; GMRES takes them in a few steps each. At most maxSteps solves with f; ends once the
// backward error is at most tol, a cycle of steps gains less than a tenth, or stop answers true;
// none where the backward error is not small to begin with (the system has no solution).
// Returns sol's backward error (sol is left as it was when no cycle improved it).
double krylovRefine(const SymMatrix& a, const Ldlt& f, const std::vector<double>& rhs, std::vector<double>& sol,
                    int maxSteps, double tol, const std::function<bool()>& stop);

// ---- the interior point method's refined Newton solves (ipm_refine.cpp) ----------------------------
// The accuracy of a refined solve, each residual's largest entry over 1 + the right-hand side's
// largest: solve, the solution kept against the matrix without its static regularisation; factor,
// the first solve against the matrix factorised.
struct SolveAccuracy {
  double solve = 0, factor = 0;
};
// Solves the system ldlt factorised (kkt, whose diagonal carries the static regularisation reg) for
// rhs, in place, refined against kkt - diag(reg); the refined solution of the least residual is kept
// (a factor that lost its accuracy makes the refinement diverge: residuals 0.3, 50, 5e4 in turn).
SolveAccuracy refinedSolve(const SymMatrix& kkt, const Ldlt& ldlt, const std::vector<double>& reg,
                           std::vector<double>& rhs);
// x refined as a solution of (kkt - diag(reg)) x = b by GMRES preconditioned on the right by the
// factor of kkt (ipm_krylov.cpp), its residual weighted entry by entry by wt: where the rows held at
// the optimum are nearly dependent (their Gram matrix's least eigenvalues far below the dual
// regularisation) the refinement on the factor leaves the rows' part of the residual at the
// regularisation's size, and each step then mends only part of the rows' violation. At most maxSteps
// solves with the factor; ends once every weighted residual entry is at most 1 or a cycle gains less
// than a tenth. Returns the largest weighted entry (x is left as it was when no cycle lowered it).
double krylovNewtonSolve(const SymMatrix& kkt, const Ldlt& ldlt, const std::vector<double>& reg,
                         const std::vector<double>& b, std::vector<double>& x, const std::vector<double>& wt,
                         int maxSteps, const std::function<bool()>& stop);
// The Hessian's shift of one Newton step raised while the factor has lost its accuracy.
struct AccuracyShift {
  int tries = 0;
  double lastError = INFINITY;
  // After a solve of accuracy acc on a factor shifted by dwUsed: true, with the least shift of the
  // next factorisation in dwMin, where the system should be factorised again.
  bool again(const SolveAccuracy& acc, double dwUsed, double& dwMin);
};

}  // namespace qlvo
