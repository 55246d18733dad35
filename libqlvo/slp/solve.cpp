// The nonlinear solver: successive linearisation over HiGHS.
//
// Each iteration linearises the nonlinear rows at the current point x, and solves over HiGHS the
// subproblem
//   min  grad F(x) d + 1/2 d'B d + mu * sum w (p + q)
//   s.t. linear rows as they are, g(x) + grad g(x) d + p - q within the row's bounds,
//        column bounds, |d_j| <= step bound on the columns that enter nonlinear parts, p, q >= 0,
// where the penalty error vectors p, q keep every subproblem feasible and B is a positive definite
// quasi-Newton (damped BFGS) model of the curvature of the Lagrangian over the nonlinear columns.
// The step is accepted when it reduces the exact penalty function F + mu * violation by a
// fair share of what the subproblem predicted; otherwise the step bound shrinks. Problems with
// integer columns get MIP subproblems without B (HiGHS takes no quadratic MIP) until the integer
// values settle, then the continuous columns are polished with the integers fixed: a local method.
#include "slp/engine.h"
#include "analyses/analyses.h"
#include "highs/highs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace qlvo {

namespace {

// The multipliers of a point of a problem whose rows are all free or transfer rows of a nonlinear
// objective, which the point alone determines (the Newton method solves such a problem without
// subproblems, whose duals the other methods report): a transfer row's is its free column's cost over
// the column's coefficient in it, a free row's 0, and the reduced costs are the gradient of the
// objective with the transfer columns substituted (0 on them). In the minimised sense, rows by their
// own index; false for a problem with other rows.
bool multipliersUnderBounds(const Engine& eng, const EvalPoint& e, std::vector<int>& row, std::vector<double>& y,
                            std::vector<double>& dj) {
  if (static_cast<int>(e.grad.size()) < eng.n) return false;
  row.assign(eng.m, -1);
  y.assign(eng.m, 0.0);
  for (int i = 0; i < eng.m; ++i) {
    int k = eng.fn.rowFn[i];
    bool transfer = k >= 0 && eng.transferCol[k] >= 0;
    if (!transfer && eng.p->rtype[i] != 'N') return false;
    row[i] = i;
    if (transfer) y[i] = eng.sense * eng.p->obj[eng.transferCol[k]] / eng.transferA[k];
  }
  dj.assign(e.grad.begin(), e.grad.begin() + eng.n);
  return true;
}

}  // namespace

void slpSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r) {
  forgetDegreeOrders();
  auto t0 = std::chrono::steady_clock::now();
  slpSetHighsOptions(h, p, threads);
  double limit = ctlDbl(p, QLVO_TIMELIMIT);
  auto timeLeft = [&] {
    if (limit >= kInf) return static_cast<double>(INFINITY);
    return std::max(0.0, limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  };
  bool timeUp = false;
  Engine eng(p, h, [&] { return (stop && stop()) || (timeUp = timeLeft() <= 0); });
  eng.timeLeft = timeLeft;
  int n = eng.n;
  EvalPoint e;
  e.x.assign(n, 0.0);
  for (int j = 0; j < n && j < static_cast<int>(p->nlInit.size()); ++j)
    if (!std::isnan(p->nlInit[j])) e.x[j] = p->nlInit[j];
  bool mip = eng.anyInteger();
  bool oaProven = false;  // outer approximation proved the point optimal
  bool nodeLimit = false;  // the branch and bound over the integers ended at the node limit
  r.opttype = kQlvoOptLocal;
  r.lpstatus = kQlvoLpUnstarted;
  r.mipstatus = kQlvoMipNotLoaded;
  auto finishTime = [&] { r.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  // A column whose bounds cross (loaded so, or changed since): no point at all, as the other solvers
  // say; no method runs (each took a start within the bounds as it could, and ended at it outside them)
  double feastol = ctlDbl(p, QLVO_FEASTOL);
  for (int j = 0; j < n; ++j)
    if (p->lb[j] > p->ub[j] + feastol) {
      slpReportInfeasible(mip, r);
      finishTime();
      return;
    }
  auto finish = [&](Engine::Outcome out) {
    if (eng.stopped() && out != Engine::kConverged) out = Engine::kStopped;  // a stop inside an evaluation
    eng.hooks.iterEnd(e.x, eng.fn.nlCols);
    finishTime();
    r.slpIter = eng.iters;
    bool proven = oaProven;
    slpReportStatus(p, out, eng.feasible(e), mip, timeUp, r, proven);
    if (mip && out == Engine::kConverged && !proven)
      emit(p, 1, kQlvoMsgWarning,
           "Mixed-integer nonlinear solve ended at a local solution: the integer columns were searched by a "
           "branch and bound of local solves, so the solution is feasible but not proven optimal");
    slpEmitStop(p, out, eng.iters,
                !eng.stallWhy.empty() ? eng.stallWhy
                                      : fmt("no step improves the merit function at a point where the first-order "
                                            "conditions fail (stationarity %.3g, complementarity %.3g; qslp_opttol %.3g)",
                                            eng.lastCheck.stat, eng.lastCheck.comp, eng.opttol));
    bool haveDuals = !eng.lastMip && !eng.duals.empty() && static_cast<int>(eng.lastSubRow.size()) == eng.m;
    std::vector<int> ownRow;
    std::vector<double> ownY, ownDj;
    // (the engine's objective is the problem's times objUnit)
    auto unscaled = [u = eng.objUnit](std::vector<double> v) {
      for (double& d : v) d /= u;
      return v;
    };
    if (!mip && multipliersUnderBounds(eng, e, ownRow, ownY, ownDj)) {
      slpFillSolution(p, eng.fn, e.x, e.act, e.f / eng.objUnit, mip, &ownRow, unscaled(ownY), unscaled(ownDj), r);
      return;
    }
    slpFillSolution(p, eng.fn, e.x, e.act, e.f / eng.objUnit, mip, haveDuals ? &eng.lastSubRow : nullptr,
                    unscaled(eng.duals), unscaled(eng.cduals), r);
  };
  // Chosen automatically, a method that stalls hands its last point to the next (the Newton method
  // to the interior point method, that to the successive linearisation), and a first-order point
  // is checked for a direction of negative curvature (it can be a saddle, or a maximum along the
  // rows), which the linearisation follows to a better point.
  bool automatic = ctlInt(p, QSLP_HESSIAN) < 0;
  bool constructed = false;
  // The interior point method from x0 (it moves the start inside the bounds). True when it has
  // reported; otherwise it stalled and e holds its last point.
  // stopped while the start was evaluated or the solver set up: no point
  auto stoppedEarly = [&] {
    r.slpIter = eng.iters;
    slpReportStatus(p, Engine::kStopped, false, mip, timeUp, r);
    finishTime();
  };
  if (eng.stopped()) return stoppedEarly();
  auto startError = [&] {
    eng.hooks.evalError(eng.fn.whyRow, eng.fn.whyCol);
    raise(kQlvoErrEvaluation, "evaluation error at the starting point%s: %s", evalErrorPlace(eng.fn).c_str(),
          eng.fn.why.c_str());
  };
  // Whether every row is linear, but for those that carry a nonlinear objective.
  auto linearRowsOnly = [&] {
    for (int k = 0; k < eng.K; ++k)
      if (eng.transferCol[k] < 0) return false;
    return true;
  };
  auto interior = [&](const std::vector<double>& x0) {
    if (!constructed) {
      // the start, moved inside its bounds as the method takes it, can be evaluated
      EvalPoint s0;
      s0.x = x0;
      for (int j = 0; j < n; ++j) s0.x[j] = boundPush(s0.x[j], eng.clo[j], eng.cup[j]);
      if (!eng.evaluate(s0, true)) {
        if (!eng.stopped()) startError();
        stoppedEarly();
        return true;
      }
      eng.setFloors(s0);
      eng.hooks.construct([] {});
    }
    constructed = true;
    InteriorEnd end;
    end.reportStall = !automatic;
    end.before = eng.iters;
    const Results blank = r;
    if (interiorSolve(p, eng.fn, x0, eng.stop, timeUp, r, &end, eng.problemFloors())) {
      if (r.nlpstatus == kQlvoNlpLocallyInfeasible) {  // or no point meets the linear rows and bounds at all
        std::vector<double> x = x0;
        if (!eng.project(x)) {
          slpReportInfeasible(false, r);
        } else if (linearRowsOnly()) {
          // the rows are all linear and a point meets them with the bounds: the verdict is the
          // method's failure, not the problem's; chosen automatically, the linearisation goes on
          // from that point, chosen by the controls the solve ends unfinished
          if (automatic) {
            r = blank;
            e.x = x;
            return false;
          }
          r.slpIter = eng.iters = end.before + end.iters;
          slpReportStatus(p, Engine::kStalled, false, false, timeUp, r);
          slpEmitStop(p, Engine::kStalled, eng.iters,
                      "the interior point method found no point meeting the rows, which are linear and met by others");
        }
        finishTime();
        return true;
      }
      EvalPoint q;
      q.x = end.x;
      eng.iters = end.before + end.iters;
      bool check = (end.converged || end.stalled) && !eng.stopped() && eng.evaluate(q, true);
      for (double& v : end.y) v *= eng.objUnit;  // the engine's units
      for (double& v : end.dj) v *= eng.objUnit;
      // The method goes on itself from either side of a direction of negative curvature (three
      // times at most; also where it stalled on the rows, as at a stationary start): the better
      // first-order point it reaches is reported, or its finding that the objective falls without
      // bound. (Handed to the linearisation, a small problem's way off a saddle ended unfinished
      // where the linearisation's multipliers, those of its subproblems, failed the first-order
      // test at degenerate active rows: -sum x on sum x^2 = 50 from the maximum x = -1 stopped at
      // the minimum after 250 iterations, 1.6 s, with a stationarity of 3.6e-6.)
      // A run cut short by a stop or the iteration limit leaves the point unconfirmed: the solve ends
      // stopped, at the better of it and the run's feasible point.
      auto cutAt = [&](Engine::Outcome cut, Results* r2) {
        if (r2 && r2->solstatus == kQlvoSolFeasible && p->sense * r2->objval * eng.objUnit < q.f - 1e-9 * (1 + std::fabs(q.f)))
          r = std::move(*r2);
        slpReportStatus(p, cut, r.avail != kQlvoSolAvailNone, false, timeUp, r);
        if (r.avail == kQlvoSolAvailOptimal) r.avail = kQlvoSolAvailFeasible;
      };
      for (int round = 0; check && round < 3; ++round) {
        std::vector<double> d = eng.saddleDirection(q, end.y, end.dj);
        bool better = false;
        for (double sign : {1.0, -1.0}) {
          if (d.empty()) break;
          EvalPoint s0;
          s0.x = eng.offSaddle(q, d, sign);
          for (int j = 0; j < n; ++j) s0.x[j] = boundPush(s0.x[j], eng.clo[j], eng.cup[j]);
          if (!eng.evaluate(s0, true)) {
            if (Engine::Outcome cut = eng.cutShort(Engine::kStalled); cut != Engine::kConverged) {
              cutAt(cut, nullptr);
              check = false;
              break;
            }
            continue;
          }
          Results r2 = blank;
          InteriorEnd end2;
          end2.reportStall = true;
          end2.before = eng.iters;
          interiorSolve(p, eng.fn, s0.x, eng.stop, timeUp, r2, &end2, eng.problemFloors());
          eng.iters += end2.iters;
          EvalPoint q2;
          q2.x = end2.x;
          if (r2.solstatus == kQlvoSolUnbounded ||
              (end2.converged && eng.evaluate(q2, true) &&
               (end.stalled || q2.f < q.f - 1e-9 * (1 + std::fabs(q.f))))) {
            r = std::move(r2);
            std::swap(q, q2);
            end = std::move(end2);
            for (double& v : end.y) v *= eng.objUnit;
            for (double& v : end.dj) v *= eng.objUnit;
            better = r.solstatus != kQlvoSolUnbounded;
            check = better;
            break;
          }
          if (Engine::Outcome cut = r2.stop == kQlvoStopIterLimit ? Engine::kIterLimit
                                    : end2.converged              ? Engine::kConverged
                                                                  : eng.cutShort(r2.stop != kQlvoStopNone
                                                                                     ? Engine::kStopped
                                                                                     : Engine::kStalled);
              cut != Engine::kConverged) {
            cutAt(cut, &r2);
            check = false;
            break;
          }
        }
        if (!better) break;
      }
      r.slpIter = eng.iters;
      finishTime();
      return true;
    }
    eng.iters = end.before + end.iters;
    for (int j = 0; j < n; ++j)
      if (std::isfinite(end.x[j])) e.x[j] = end.x[j];
    return false;
  };
  if (eng.method == SlpMethod::kInterior && interior(e.x)) return;
  if (!eng.project(e.x)) {
    slpReportInfeasible(mip, r);
    finishTime();
    return;
  }
  cascade(p, eng.fn, e.x, true);
  bool evaluated = eng.evaluate(e, true);
  if (!evaluated && !eng.stopped()) {
    // a function undefined on a bound the start lies on (log x at x = 0): the continuous columns
    // moved inside their bounds, as the interior point method takes its start
    EvalPoint q;
    q.x = e.x;
    bool moved = false;
    for (int j = 0; j < n; ++j)
      if (!eng.integer[j] && !eng.isTransfer[j]) {
        double v = boundPush(q.x[j], eng.clo[j], eng.cup[j]);
        moved |= v != q.x[j];
        q.x[j] = v;
      }
    if (moved && eng.project(q.x) && eng.evaluate(q, true)) {
      std::swap(e, q);
      evaluated = true;
    } else if (!eng.stopped()) {  // (the error of the moved start where it was moved)
      startError();
    }
  }
  if (!evaluated) return stoppedEarly();
  eng.setFloors(e);
  if (!constructed)
    eng.hooks.construct([&] {
      if (!eng.evaluate(e, true) && !eng.stopped())
        raise(kQlvoErrEvaluation, "evaluation error at the starting point: %s", eng.fn.why.c_str());
    });
  constructed = true;
  if (!mip) eng.moveOff(e);
  eng.fStart = e.f;
  eng.startAt(e);
  std::vector<char> fixedInt(n, 0);
  Engine::Outcome out;
  OaOutcome oa = OaOutcome::kNotSolved;
  if (mip) {
    // Convex rows: outer approximation finds the optimum, where the local search below may not.
    OaInput in{eng.fn, eng.lo, eng.up, eng.clo, eng.cup, eng.integer, eng.stop, timeLeft};
    if (oaApplies(in)) {
      std::vector<double> x = e.x;
      int64_t rounds = 0;
      oa = oaSolve(in, h, x, rounds);
      eng.iters += rounds;
      if (oa == OaOutcome::kInfeasible) {
        slpReportInfeasible(true, r);
        r.slpIter = eng.iters;
        finishTime();
        return;
      }
      if (oa == OaOutcome::kOptimal) {
        e.x = x;
        if (!eng.evaluate(e, true)) oa = OaOutcome::kNotSolved;
      }
    }
  }
  // The best integral feasible point shown to the integer solution callbacks: the search goes on
  // from it, and it is reported whatever ends the search (a stop, a search that finds none).
  std::vector<double> shown;
  double shownF = INFINITY, mipTol = std::max(1e-9, ctlDbl(p, QLVO_MIPTOL));
  auto show = [&](const EvalPoint& q) {
    if (!eng.feasible(q) || (!shown.empty() && !(q.f < shownF - 1e-6 * (1 + std::fabs(shownF))))) return;
    for (int j = 0; j < n; ++j)
      if (eng.integer[j] && !(std::fabs(q.x[j] - std::round(q.x[j])) <= mipTol)) return;
    shown = q.x;
    shownF = q.f;
    eng.hooks.intSol(q.x, p->sense * q.f / eng.objUnit);
  };
  // A point where nothing more is asked of the stop: a stop inside its evaluation would leave its
  // figures half made.
  auto settle = [&](const std::vector<double>& x) {
    e.x = x;
    auto asked = std::move(eng.fn.stop);
    eng.fn.stop = nullptr;
    if (!eng.evaluate(e, true)) eng.evaluate(e, false);
    eng.fn.stop = std::move(asked);
  };
  if (oa == OaOutcome::kOptimal) {
    out = Engine::kConverged;
    oaProven = true;
  } else if (oa == OaOutcome::kStopped) {
    out = Engine::kStopped;
  } else if (mip) {
    // Alternate: the continuous columns polished with the integers fixed, then MIP steps of the
    // integers with the nonlinear continuous columns held, until the integers stay.
    std::vector<char> none(n, 0);
    for (int round = 0; round < 100; ++round) {
      out = eng.iterate(e, false, eng.integer);
      if (out != Engine::kConverged && out != Engine::kStalled) break;
      show(e);
      std::vector<double> before = e.x;
      eng.dint = INFINITY;
      Engine::Outcome o2 = eng.iterate(e, true, none);
      if (o2 != Engine::kConverged && o2 != Engine::kStalled) {
        out = o2;
        break;
      }
      bool moved = false;
      for (int j = 0; j < n; ++j) moved |= eng.integer[j] && e.x[j] != before[j];
      if (!moved) break;
      eng.delta = std::max(eng.delta, 0.1);
    }
    // Then the branch and bound over the integers, the point reached so far its first incumbent.
    if (out != Engine::kStopped && out != Engine::kUnbounded && !eng.stopped()) {
      if (out == Engine::kConverged) show(e);
      MinlpEnd end = minlpSearch(MinlpInput{p, h, threads, eng.integer, eng.clo, eng.cup, eng.feastol, eng.stop,
                                            timeLeft, e.x, shown.empty() ? nullptr : &shown, &eng.hooks});
      eng.iters += end.iters;
      r.nodes = end.nodes;
      nodeLimit = end.nodeLimit;
      if (!shown.empty() && end.outcome != MinlpOutcome::kFound && end.outcome != MinlpOutcome::kUnbounded) {
        end.outcome = MinlpOutcome::kFound;  // (the search found no better point)
        end.x = shown;
        end.stopped |= eng.stopped() || (eng.stop && eng.stop());
      }
      switch (end.outcome) {
        case MinlpOutcome::kFound:
        case MinlpOutcome::kUnbounded:
          settle(end.x);
          if (end.outcome == MinlpOutcome::kFound) shown = e.x, shownF = std::min(shownF, e.f);  // (shown by the search)
          out = end.outcome == MinlpOutcome::kUnbounded     ? Engine::kUnbounded
                : end.stopped || end.nodeLimit              ? Engine::kStopped
                                                            : Engine::kConverged;
          break;
        case MinlpOutcome::kStopped:
          out = Engine::kStopped;
          break;
        case MinlpOutcome::kInfeasible:
          eng.hooks.iterEnd(e.x, eng.fn.nlCols);
          slpReportInfeasible(true, r);
          r.slpIter = eng.iters;
          finishTime();
          return;
        case MinlpOutcome::kNotFound:
          eng.hooks.iterEnd(e.x, eng.fn.nlCols);
          finishTime();
          r.slpIter = eng.iters;
          slpReportStatus(p, Engine::kStalled, false, true, timeUp, r);
          emit(p, 1, kQlvoMsgWarning,
               "Mixed-integer nonlinear solve ended without a solution: the branch and bound over the integer "
               "columns found no solution, and the problem is not proven infeasible");
          return;
      }
    } else if (!shown.empty() && out != Engine::kUnbounded) {
      settle(shown);  // stopped before the search: at the point shown
      out = Engine::kStopped;
    }
  } else if (eng.method == SlpMethod::kNewton) {
    out = eng.newton(e);
    std::vector<double> y(eng.m, 0.0);
    if (automatic && out == Engine::kConverged && eng.nH <= kDenseCurvature) {
      EvalPoint q = e;
      Engine::Outcome o;
      if (eng.leaveSaddle(q, y, q.grad, o)) std::swap(e, q), out = o;
    } else if (out == Engine::kConverged) {
      // chosen by the controls (or automatically on a larger problem), the method itself from either
      // side of a direction of negative curvature, as the interior point method above
      for (int round = 0; round < 3 && out == Engine::kConverged; ++round) {
        std::vector<double> d = eng.saddleDirection(e, y, e.grad);
        bool better = false;
        for (double sign : {1.0, -1.0}) {
          if (d.empty()) break;
          EvalPoint q;
          q.x = eng.offSaddle(e, d, sign);
          if (!eng.project(q.x) || !eng.evaluate(q, true)) {
            if ((out = eng.cutShort(Engine::kStalled)) != Engine::kConverged) break;
            continue;
          }
          Engine::Outcome o = eng.newton(q);
          // cut short, the run leaves e unconfirmed: stopped at the better of the two
          Engine::Outcome cut = eng.cutShort(o);
          if (o == Engine::kUnbounded || ((o == Engine::kConverged || cut != Engine::kConverged) &&
                                          q.f < e.f - 1e-9 * (1 + std::fabs(e.f)))) {
            std::swap(e, q);
            out = o;
            better = true;
          }
          if (cut != Engine::kConverged) out = cut;
          if (better || cut != Engine::kConverged) break;
        }
        if (!better) break;
      }
    } else if (automatic && out == Engine::kStalled && !eng.stopped()) {
      // (a run whose trial point's evaluation a stop ended is stopped: its point is reported, not
      // handed to a method that stops at once without one)
      if (interior(e.x)) return;
      if (!eng.project(e.x) || !eng.evaluate(e, true)) {
        finish(out);
        return;
      }
      eng.startAt(e);
      out = eng.iterate(e, false, fixedInt);
    }
  } else {
    double mu0 = eng.mu, d0 = eng.delta;
    out = eng.iterate(e, false, fixedInt);
    // a verdict of infeasibility where the linearisation is degenerate: moved off, twice at most
    for (int round = 0; round < 2 && out == Engine::kLocallyInfeasible && eng.moveOff(e); ++round) {
      eng.mu = mu0, eng.delta = d0;
      out = eng.iterate(e, false, fixedInt);
    }
    if (out == Engine::kConverged && eng.iters <= 1 && eng.nH > 0) {
      // The start is a stationary point (a zero gradient, as at 0 for x^2): a local method
      // cannot tell a maximum or saddle from a minimum there. Restart once from a point
      // moved a little off it and keep the better end.
      EvalPoint q;
      q.x = e.x;
      for (int a = 0; a < eng.nH; ++a) {
        int j = eng.fn.nlCols[a];
        double r = static_cast<double>((static_cast<uint64_t>(j + 1) * 2654435761u) % 2001u) / 1000.0 - 1.0;
        double span = std::isfinite(eng.clo[j]) && std::isfinite(eng.cup[j]) ? 0.05 * (eng.cup[j] - eng.clo[j])
                                                                             : 0.1 * std::max(1.0, std::fabs(q.x[j]));
        q.x[j] += r * span;
      }
      if (eng.project(q.x) && eng.evaluate(q, true)) {
        double mu0 = eng.mu, d0 = eng.delta;
        Engine::Outcome o2 = eng.iterate(q, false, fixedInt);
        // (cut short, the start is no more confirmed than a saddle: stopped, at the better feasible point)
        Engine::Outcome cut = eng.cutShort(o2);
        if ((o2 == Engine::kConverged || (cut != Engine::kConverged && eng.feasible(q))) &&
            eng.merit(q) < eng.merit(e) - 1e-9 * (1 + std::fabs(e.f))) {
          std::swap(e, q);
        } else {
          eng.mu = mu0, eng.delta = d0;
        }
        out = cut;
      } else {
        out = eng.cutShort(Engine::kStalled);
      }
    }
    for (int round = 0; round < 3 && out == Engine::kConverged && eng.escape(e, fixedInt, out); ++round) {
    }
  }
  if (mip && (out == Engine::kStopped || out == Engine::kConverged) && e.x != shown) {
    // ended elsewhere (outer approximation, a stop) at a point not shown: shown if it is one (a
    // stopped point's figures made whole first)
    if (out == Engine::kStopped) settle(std::vector<double>(e.x));
    show(e);
  }
  finish(out);
  if (nodeLimit && out == Engine::kStopped) r.stop = kQlvoStopNodeLimit;
}

}  // namespace qlvo
