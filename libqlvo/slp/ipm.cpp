// The interior point method's iterations (ipm.h: the method, and the files of its parts), and one run
// of it from a given start (ipmSolve, ipm_solve.cpp, drives the runs).
#include "slp/ipm.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

SlpOutcome Ipm::run() {
  const double muFloor = std::min(opt.opttol, opt.feastol) * opt.opttol * 0.1;
  while (true) {
    if (optimal()) return SlpOutcome::kConverged;
    // the least barrier parameter, in the measure of the objective's gradient where that has fallen
    // below 1 (the scaled objective's): the bound multipliers mu / d of the columns inside their
    // bounds then weigh no more against the optimum's multipliers than they do at a gradient of 1
    double gmax = 0;
    for (double v : g) gmax = std::max(gmax, std::fabs(v));
    double muMin = muFloor * objShare * std::min(1.0, std::max(kMuGradLeast, gmax));
    if (opt.gradient) *opt.gradient = gmax;
    muLeast = muMin;
    bool due = (opt.adaptiveAfter > 0 && iters >= opt.adaptiveAfter) ||
               (opt.adaptiveOnShort > 0 && smallSteps >= opt.adaptiveOnShort);
    if (due && !adaptiveTried)
      adaptive = adaptiveTried = true, bestError = INFINITY, adaptiveBad = 0;
    if (adaptive) {
      double stat, comp;
      errors(0, stat, comp);
      double e = std::max({stat, comp, infeasibility()});
      // (recentred only where probed from the start)
      double recentre = opt.adaptiveAfter == 1 ? kAdaptiveRecentre : 0.0;
      if (e < kAdaptiveGain * bestError) bestError = e, adaptiveBad = 0;
      else ++adaptiveBad;
      if (adaptiveBad >= kAdaptiveBad)
        adaptive = false, mu = std::max({muMin, meanProduct(), recentre * stat});
      else filter.clear();  // its pairs were of another barrier function
    }
    // the barrier problem solved: the next mu
    for (int k = 0; k < 10 && !adaptive; ++k) {
      double stat, comp;
      errors(mu, stat, comp);
      double e = std::max({stat, comp, infeasibility()});
      if (e > kKappaEps * mu || mu <= muMin) break;
      mu = std::max(muMin, std::min(0.2 * mu, std::pow(mu, 1.5)));
      filter.clear();  // its pairs were of another barrier function
    }
    if (opt.stop && opt.stop()) return SlpOutcome::kStopped;
    if (iters >= opt.maxIter) return SlpOutcome::kIterLimit;
    if (opt.onIteration) opt.onIteration(x);
    if (opt.offer && opt.accept && opt.offer() && opt.accept(x, unscaledY())) return SlpOutcome::kConverged;
    if (opt.stop && opt.stop()) return SlpOutcome::kStopped;
    ++iters;
    Step d;
    if (!newtonStep(d)) {
      if (halt()) return SlpOutcome::kStopped;
      return optimalWithLeastSquares() ? SlpOutcome::kConverged : SlpOutcome::kStalled;
    }
    double tau = std::max(kTau, 1 - mu);
    double amax = primalMax(d, tau);
    double rowsBefore = infeasibility();
    if (!lineSearch(d, amax)) {
      if (halt()) return SlpOutcome::kStopped;
      if (optimalWithLeastSquares()) return SlpOutcome::kConverged;
      why = "no step along the Newton direction is acceptable to the filter";
      return SlpOutcome::kStalled;
    }
    // Steps lost in rounding, again and again: a stall; where the rows stay violated while their
    // multipliers grow without bound, the rows are locally infeasible.
    double rel = 0;
    for (int j = 0; j < n; ++j) rel = std::max(rel, alpha * std::fabs(d.dx[j]) / (1 + std::fabs(x[j])));
    tinySteps = rel <= 1e-12 ? tinySteps + 1 : 0;
    // Steps cut short again and again away from the rows, which stay violated: a crawl along
    // them, which the feasibility restoration ends
    shortSteps = alpha <= 1e-2 * amax ? shortSteps + 1 : 0;
    smallSteps = alpha < kSmallStep ? smallSteps + 1 : 0;
    if (iters % kCrawl == 0) {
      double th = theta(c, s);
      bool crawl = rowViolation(c) > opt.feastol && th > 0.5 * thetaMark && crawlMark >= kCrawl / 2;
      thetaMark = th, crawlMark = 0;
      if (crawl) {
        why = "the steps stay short away from the rows";
        return SlpOutcome::kStalled;
      }
    }
    crawlMark += shortSteps > 0;
    if (tinySteps >= 5) {
      double ymax = 0;
      for (int i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(y[i]));
      bool infeasible = rowViolation(c) > opt.feastol && ymax >= 1e8 * gscale;
      if (!infeasible && optimalWithLeastSquares()) return SlpOutcome::kConverged;
      why = infeasible ? "the rows stay violated while their multipliers grow without bound"
                       : "the steps along the Newton direction have become negligible";
      return infeasible ? SlpOutcome::kLocallyInfeasible : SlpOutcome::kStalled;
    }
    updateBoundDuals(d, tau);
    if (!evalAll()) {
      why = "an accepted point cannot be evaluated";
      return SlpOutcome::kStalled;
    }
    mendRows(rowsBefore);
    // Unbounded: far out, feasible, and the objective fallen far below where it started (a problem
    // bounded below may have its optimum far out)
    double xmax = 0;
    for (double v : x) xmax = std::max(xmax, std::fabs(v));
    bool far = xmax > 1e15 && f < f0 - 1e10 * (1 + std::fabs(f0));
    if ((far || (opt.poles && f / sf < -1e30)) && rowViolationBeyondRounding() <= opt.feastol) {
      why = "the objective falls without bound";
      return SlpOutcome::kUnbounded;
    }
  }
}

SlpOutcome ipmRunOnce(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt, IpmResult& res,
                      double& viol) {
  Ipm ipm(model, opt);
  // a stop while the factor's order was sought: stopped, not a start that failed
  SlpOutcome out = ipm.start(x0) ? ipm.run() : ipm.ldlt.stopped() ? SlpOutcome::kStopped : SlpOutcome::kStalled;
  // (a stall or verdict of infeasibility reached after a stop was answered, which cut its last
  // judgement short: stopped)
  if (ipm.halted && (out == SlpOutcome::kStalled || out == SlpOutcome::kLocallyInfeasible)) out = SlpOutcome::kStopped;
  res.x = ipm.x;
  res.y = ipm.y.empty() ? ipm.y : ipm.unscaledY();
  res.z.assign(ipm.n, 0.0);
  for (int j = 0; j < ipm.n && !ipm.zl.empty(); ++j) res.z[j] = (ipm.zl[j] - ipm.zu[j]) / ipm.sf;
  res.f = ipm.f / ipm.sf;
  res.iters += ipm.iters;
  res.why = ipm.why;
  res.startFailed = !ipm.started && out != SlpOutcome::kStopped;
  res.viol = viol = ipm.started ? ipm.rowViolation(ipm.c) : INFINITY;
  return out;
}

}  // namespace qlvo
