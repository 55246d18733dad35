// A primal-dual interior point method for convex QPs (qp_pdipm.cpp): Mehrotra's predictor-corrector
// on min 0.5 x'Qx + c'x over rows rowLo <= Ax <= rowUp and bounds colLo <= x <= colUp.
#pragma once

#include "qp/qp.h"

#include <functional>
#include <string>
#include <vector>

namespace qlvo {

// Rows within this distance of one another (each over its norm, up to sign) keep the method off a QP
// (qpInterior): its factor, without pivoting, does not part them (but not rows near only through one
// shared column of their largest entries, qpNearRows's restApart)
constexpr double kPdipmNearRows = 2e-3;

// Whether rows within kPdipmNearRows of one another keep the method off the QP as qpInterior runs it
// in these units (its presolved model in them)
bool qpPdipmKeptOff(const QpData& d, QpUnits units);

struct QpPdipmOut {
  // the point and the rows' multipliers (y > 0 holds a row at its lower side); where the run gives
  // up, its last answer refused (empty where none)
  std::vector<double> x, y;
  int iters = 0;
  int answeredAt = -1;  // the step of its last answer (refused where the run gives up)
  std::string why;  // why it gave up (empty when it converged)
  // set as each point is offered to accept: whether a refusal ends the run (its last answer, one
  // held back or the point it gives up at), else it goes on to a smaller tolerance
  bool lastOffer = false;
  // where it gave up with its gap and first-order conditions met and its rows within a few times the
  // tolerance (offerNear), and accept refused that point: the point and its multipliers (else empty)
  std::vector<double> nearX, nearY;
};

// Runs the method on d's objective and matrices with the sides given (+-INFINITY where none; a row of
// no side is left out, a column whose sides meet is held there). True once the rows' and the
// first-order conditions' residuals and the complementarity gap are within tol of their data's
// magnitude and accept (when given) takes the point (x, y); a point it refuses, the run goes on to
// a smaller tolerance (a few times); with offerNear, a run that gives up nearly there offers its
// last point too (see nearX); rowsStart: a QP of rows alone (no column with a side, every row an
// inequality) started and regularised as such (qp_pdipm.cpp, kRegDualRows), else as any; onStep (when given) is told each step's point; false (out.why) where it does not converge within maxIter steps, its factor breaks
// down (or would pass maxFill), its iterates blow up or its residuals stall (infeasible or unbounded QPs end so: their
// verdicts are left to the callers' own paths).
bool qpPdipm(const QpData& d, const std::vector<double>& colLo, const std::vector<double>& colUp,
             const std::vector<double>& rowLo, const std::vector<double>& rowUp, int maxIter, double tol,
             FactorCap maxFill, const std::function<bool()>& stop,
             const std::function<bool(const std::vector<double>&, const std::vector<double>&)>& accept,
             const std::function<void(const std::vector<double>&)>& onStep, QpPdipmOut& out, bool offerNear = false,
             bool rowsStart = true);

// The inequality sides such a run holds slacks for: the finite sides of the columns and of the rows
// whose sides differ (a column or row whose sides meet has none)
int qpPdipmSides(const std::vector<double>& colLo, const std::vector<double>& colUp, const std::vector<double>& rowLo,
                 const std::vector<double>& rowUp);

}  // namespace qlvo
