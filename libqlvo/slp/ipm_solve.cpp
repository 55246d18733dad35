// The interior point method's driver (ipm.cpp runs it once): a start moved off its bounds, and after
// a stall or a verdict of infeasibility the method again from a point moved off the bounds, from where
// it stalled, or from the nearest point that satisfies the rows (a restoration run of the method).
#include "slp/slp.h"

#include <utility>
#include <vector>

namespace qlvo {

namespace {

constexpr double kRestorationRho = 1000;   // the restoration's cost of a unit of violation
constexpr double kRestorationZeta = 1e-3;  // and of a scaled unit of distance from where it starts

}  // namespace

SlpOutcome ipmSolve(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt, IpmResult& res) {
  res = IpmResult{};
  double viol;
  std::vector<double> xs = x0;
  xs.resize(model.n, 0.0);
  ipmMoveOff(model, xs, opt.feastol);
  SlpOutcome out = ipmRunOnce(model, xs, opt, res, viol);
  int moves = 0, restorations = 0, restarts = 0;
  while (!res.startFailed && res.iters < opt.maxIter) {
    bool stuck = out == SlpOutcome::kStalled || out == SlpOutcome::kLocallyInfeasible;
    std::vector<double> from, moved = res.x;
    bool move = out == SlpOutcome::kLocallyInfeasible && moves < 2 && ipmMoveOff(model, moved, opt.feastol);
    bool restart = !move && out == SlpOutcome::kStalled && viol <= opt.feastol && restarts < 1;
    bool restore = !move && !restart && stuck && viol > opt.feastol && model.m > 0 && restorations < 2;
    // a stall or a verdict of infeasibility that a stop keeps from being taken further: stopped
    if ((move || restart || restore) && opt.stop && opt.stop()) {
      out = SlpOutcome::kStopped;
      break;
    }
    if (move) {
      ++moves;
      res.x = moved;
      from = res.x;
    } else if (restart) {
      // a stall on the rows (multipliers run off along a degenerate direction, a row tangent to a
      // bound): the method once more from there, its barrier and multipliers afresh; first, where
      // asked (offerStalled), the point as the caller's answer
      if (opt.offerStalled && opt.accept && opt.accept(res.x, res.y)) {
        out = SlpOutcome::kConverged;
        break;
      }
      ++restarts;
      from = res.x;
    } else if (restore && opt.rowsPoint && opt.rowsPoint(from)) {
      // a point within the rows told at once (a QP's by the LP of its rows, where a restoration run
      // took hundreds of steps toward a point that balanced the violation against the distance)
      ++restorations;
      from.resize(model.n, 0.0);
      ipmMoveOff(model, from, opt.feastol);
    } else if (restore) {
      ++restorations;
      // the nearest point that satisfies the rows, from where the steps ended
      Restoration rm(model, res.x, kRestorationRho, kRestorationZeta);
      IpmOptions ro = opt;
      ro.accept = nullptr;
      ro.maxIter = opt.maxIter - res.iters;
      if (opt.onIteration)
        ro.onIteration = [&](const std::vector<double>& x) {
          opt.onIteration(std::vector<double>(x.begin(), x.begin() + model.n));
        };
      IpmResult rr;
      double rviol;
      SlpOutcome rout = ipmRunOnce(rm, rm.start(), ro, rr, rviol);
      res.iters += rr.iters;
      if (rout == SlpOutcome::kStopped) return rout;
      if (rout != SlpOutcome::kConverged) break;
      from.assign(rr.x.begin(), rr.x.begin() + model.n);
      if (rm.elasticSum(rr.x) > opt.feastol * (1 + model.m)) {  // a local minimum of the violation
        res.x = from;
        res.why = "the rows' violation is at a local minimum";
        out = SlpOutcome::kLocallyInfeasible;
        continue;
      }
    } else {
      break;
    }
    // the method again from there
    IpmOptions again = opt;
    again.maxIter = opt.maxIter - res.iters;
    IpmResult r2;
    r2.iters = res.iters;
    out = ipmRunOnce(model, from, again, r2, viol);
    res = std::move(r2);
  }
  return out;
}

}  // namespace qlvo
