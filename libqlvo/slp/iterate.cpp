// The successive linearisation's iterations: trust region, penalty, second-order correction and
// the curvature model's updates.
#include "slp/engine.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

void Engine::lagrangian(const EvalPoint& e, const std::vector<double>& y, std::vector<double>& out) const {
  out.assign(nH, 0.0);
  for (int a = 0; a < nH; ++a) out[a] = e.grad[fn.nlCols[a]];
  for (int k = 0; k < K; ++k) {
    double yk = y[k];
    if (yk == 0) continue;
    for (auto& [j, v] : e.rowGrad[k])
      if (fn.hpos[j] >= 0) out[fn.hpos[j]] -= yk * v;
  }
}

void Engine::startAt(const EvalPoint& e) {
  double mx = 0, gmax = 0;
  for (double v : e.x) mx = std::max(mx, std::fabs(v));
  for (double g : e.grad) gmax = std::max(gmax, std::fabs(g));
  delta = delta0 = std::max(1.0, 0.1 * mx);
  mu = std::max(10.0, 10 * gmax);
  maxPenalty = kMaxPenalty * std::max(1.0, gmax);
}

Engine::Outcome Engine::iterate(EvalPoint& e, bool mip, std::vector<char>& fixedInt) {
  Subproblem s;
  EvalPoint t;
  std::vector<double> gl0, gl1, sstep;
  int smallSteps = 0, resets = 0, tinySteps = 0;
  bool linearStep = false, verify = false;
  while (true) {
    if (stop && stop()) return kStopped;
    if (iters >= maxIter) return kIterLimit;
    hooks.iterStart(e.x, fn.nlCols);
    hooks.preUpdate();
    if (stop && stop()) return kStopped;
    ++iters;
    HighsInt st;
    if (!mip && (n <= kMaxExactQp || ctlInt(p, QSLP_HESSIAN) == 2)) exactModel(e.x, true);
    // Raise the penalty while the linearisation could be satisfied but the subproblem prefers
    // paying for the violation.
    for (int tries = 0;; ++tries) {
      build(e, s, mip, fixedInt);
      st = solve(s, mip, e.x);
      if (st != kHighsModelStatusOptimal && !s.qidx.empty() && !(stop && stop())) {
        // HiGHS's QP solver can end without a usable point on badly scaled models: this
        // iteration then takes the linear step.
        s.qidx.clear();
        s.qval.clear();
        for (int j = 0; j < n; ++j) s.cost[j] = e.grad[j];
        st = solve(s, mip, e.x);
        linearStep = true;
      } else {
        linearStep = false;
      }
      lastSubRow = s.subRow;
      if (st == kHighsModelStatusUnbounded || st == kHighsModelStatusUnboundedOrInfeasible) return kUnbounded;
      if (st != kHighsModelStatusOptimal) {
        if (stop && stop()) return kStopped;
        // the solve ends at the last point taken, unfinished, with the reason
        stallWhy = fmt("a linearised subproblem could not be solved (HiGHS status %d)", static_cast<int>(st));
        lastSubRow.clear();
        return kStalled;
      }
      if (elastic() <= feastol || mu >= maxPenalty || tries >= 3) break;
      mu = std::min(maxPenalty, mu * 10);
    }
    // multipliers of the nonlinear rows (for the curvature model and the penalty)
    std::vector<double> y(K, 0.0);
    double ymax = 0;
    for (int k = 0; k < K; ++k) {
      int r = s.subRow[fn.rows[k].row];
      y[k] = r >= 0 && !mip ? duals[r] : 0.0;
      ymax = std::max(ymax, std::fabs(y[k]));
    }
    double pred = predicted(e, !mip && !linearStep);
    double dmax = 0, dnl = 0, xmax = 0;  // largest relative step: of all columns, of the bounded ones
    for (int j = 0; j < n; ++j) {
      double dj = std::fabs(lastSub[j] - e.x[j]) / std::max(1.0, std::fabs(e.x[j]));
      dmax = std::max(dmax, dj);
      if (fn.hpos[j] >= 0 && !integer[j]) dnl = std::max(dnl, dj);
      // (a transfer column holds a row's value: an objective of 1e15 is no column gone far out)
      if (!isTransfer[j]) xmax = std::max(xmax, std::fabs(lastSub[j]));
    }
    if (xmax > 1e15 && farBelow()) return kUnbounded;
    double fscale = 1 + std::fabs(e.f);
    if (verify && optimalAt(e, s)) return kConverged;
    verify = false;
    bool tiny = false;
    if (dmax <= 1e-11 || pred <= 1e-12 * fscale) {
      if (feasible(e)) {
        if (optimalAt(e, s)) return kConverged;
        // No step, or one whose predicted gain is lost in rounding, where the gradient says
        // there is progress to make: without a step the curvature model is stale (started
        // afresh, twice at most); a small step is tried all the same, the merit test below
        // accepting it unless it makes things worse beyond rounding.
        if (dmax == 0) {
          if (model.kind == SlpModel::kNone || mip || resets++ >= 2)
            return optimalWithLeastSquares(e, s) ? kConverged : kStalled;
          model.reset();
          continue;
        }
        if (++tinySteps > 20) return optimalWithLeastSquares(e, s) ? kConverged : kStalled;
        tiny = true;
      } else {
        if (mu >= maxPenalty) return kLocallyInfeasible;
        mu = std::min(maxPenalty, mu * 10);
        continue;
      }
    } else {
      tinySteps = 0;
    }
    t.x.assign(lastSub.begin(), lastSub.begin() + n);
    for (int j = 0; j < n; ++j) t.x[j] = std::min(cup[j], std::max(clo[j], t.x[j]));
    cascade(p, fn, t.x, true);
    bool ok = evaluate(t, true);
    if (!ok) hooks.evalError(fn.whyRow, fn.whyCol);
    double ared = ok ? meritDrop(e, t) : -INFINITY;
    double rho = ared / pred;
    if (ok && rho < 0.75 && t.viol > 0 && !mip) {
      // The linearisation misses the rows' curvature (the step is cut short along curved rows):
      // solve again with the rows' constants taken at the trial point.
      soc.assign(K, 0.0);
      for (int k = 0; k < K; ++k) {
        double c = t.act[k];
        for (auto& [j, v] : e.rowGrad[k]) c -= v * (t.x[j] - e.x[j]);
        soc[k] = c;
      }
      build(e, s, mip, fixedInt);
      soc.clear();
      if (linearStep) s.qidx.clear(), s.qval.clear();
      if (solve(s, mip, e.x) == kHighsModelStatusOptimal) {
        EvalPoint c;
        c.x.assign(lastSub.begin(), lastSub.begin() + n);
        for (int j = 0; j < n; ++j) c.x[j] = std::min(cup[j], std::max(clo[j], c.x[j]));
        cascade(p, fn, c.x, false);
        if (evaluate(c, true)) {
          double ac = meritDrop(e, c);
          if (ac > ared) {
            std::swap(t, c);
            ared = ac;
            rho = ared / pred;
          }
        }
      }
    }
    bool boundary = dnl >= 0.99 * delta;
    if (ok && (rho >= 1e-4 || (tiny && ared >= -1e-14 * (dropScale(e, t) + mu * (e.viol + t.viol))))) {
      bool intChanged = false;
      for (int j = 0; j < n && mip; ++j) intChanged |= integer[j] && t.x[j] != e.x[j];
      if (model.kind == SlpModel::kDense && !mip && nH > 0) {  // (also after a linear step: the curvature is the problem's)
        lagrangian(e, y, gl0);
        lagrangian(t, y, gl1);
        sstep.assign(nH, 0.0);
        for (int a = 0; a < nH; ++a) sstep[a] = t.x[fn.nlCols[a]] - e.x[fn.nlCols[a]], gl1[a] -= gl0[a];
        model.update(sstep, gl1);
      }
      if (rho > 0.75 && boundary)
        delta = std::min(1e10, delta * 2);
      else if (rho < 0.25)
        delta = std::max(1e-14, delta * 0.5);
      std::swap(e, t);
      double small = 1e-9;
      smallSteps = (dmax <= small && e.viol <= feastol * (1 + K)) ? smallSteps + 1 : 0;
      if (smallSteps >= 2) verify = true, smallSteps = 0;  // checked at the next subproblem
      if (mip && !intChanged && dmax <= 1e-7) return kConverged;
    } else {
      // a rejected step that moves integers halves their step bound; below 1 the integer
      // search ends
      if (mip) {
        double imove = 0;
        for (int j = 0; j < n; ++j)
          if (integer[j]) imove = std::max(imove, std::fabs(std::round(lastSub[j]) - e.x[j]));
        if (imove > 0) {
          dint = std::floor(imove / 2);
          if (dint < 1) return kConverged;
          continue;
        }
      }
      delta = std::max(1e-14, std::min(delta, dnl > 0 ? dnl : dmax) * 0.25);
      if (delta <= 1e-13)
        return !feasible(e)                                           ? kLocallyInfeasible
               : optimalAt(e, s) || optimalWithLeastSquares(e, s) ? kConverged
                                                                    : kStalled;
    }
    if (ymax * 1.5 > mu && mu < maxPenalty) mu = std::min(maxPenalty, std::max(mu, ymax * 2));
  }
}

}  // namespace qlvo
