// Outer approximation of mixed-integer problems whose nonlinear part is convex (slp_oa.cpp).
#pragma once

#include "slp_functions.h"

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
