// What a continuous convex QP solve reports once its attempts are done: its answer checked once more,
// a ray of descent from the points left, or the best of them.
#include "qp/qp_route.h"

#include <cstdio>
#include <cstdlib>

namespace qlvo {

// What to report: an answer mended on its sides and checked once more (a ray may still show), or,
// without one, a ray from the points left, else the best of them.
void QpRoute::settle() {
  if (haveData && (o.status == kHighsModelStatusOptimal || o.status == kHighsModelStatusUnknown))
  {
    descendAlone(d, o, feastol, ctol, stop);
    settleOnSides(d, o, feastol, ctol, stop);
    settleSigns(d, o, feastol, ctol, stop, elapsed());
  }
  if (done)
    checkAnswer();
  else
    settleUnanswered();
  b.qpByIpm = byIpm && o.status == kHighsModelStatusOptimal;
  o.time = elapsed();
}

// An answer of either method checked once more before it is reported optimal.
void QpRoute::checkAnswer() {
  // An optimal answer the strict test refuses (passed by the default one): the QP may be unbounded
  // along a direction of no curvature whose slope lies within the tolerance of the objective's terms
  // at the answer (equality rows, a Hessian of half rank: the answer's stationarity residuals 5e-7 of
  // its terms, the slope along the direction 0.42 with costs of 1e4). The face of the answer is
  // searched for a ray, then the LP's certificate decides. On a small model with a column not boxed
  // the face is searched whatever the test says (a slope along the ray of 1e-6 of the costs passes
  // the strict test as well: 22 of 60 such QPs with equality rows were answered OPTIMAL).
  const bool sized = haveData && o.colv.size() >= static_cast<size_t>(d.n) && o.rowd.size() >= static_cast<size_t>(d.m) &&
                     o.cold.size() >= static_cast<size_t>(d.n);
  bool answered = o.status == kHighsModelStatusOptimal && sized && !stop();
  // (the solve's time out before the checks below: an answer called optimal only where the strict
  // test passes it plainly, neither refused nor doubtful; under a time limit an answer 90 times the
  // objective above the optimum had been called optimal unchecked)
  if (o.status == kHighsModelStatusOptimal && sized && !answered) {
    QpVerdict v = qpCheck(d, o.colv.data(), o.rowd.data(), o.cold.data(), feastol, std::max(ctol, 1e-6), true);
    if (!v.ok || v.doubtful) {
      o.status = kHighsModelStatusUnknown;
      o.dualStatus = 0;
      byIpm = false;
      emit(p, 1, kQlvoMsgInfo, "QP solve ran out of time before its answer's check: not reported optimal");
    }
  }
  bool refused = answered && !qpCheck(d, o.colv.data(), o.rowd.data(), o.cold.data(), feastol, std::max(ctol, 1e-6), true).ok;
  // A refused answer finished once more under the strict test, from the answer itself (the solves
  // start there, the sides it crosses held): a point that passes that test is an optimum, so the
  // search for a ray below is not needed. The default test had passed answers far out along a flat
  // direction of tiny slope (rows with near copies, a Hessian of rank one, the objective scaled by
  // 1e-6: 2.9e6 short of the optimum, 3e-4 of the objective above it); finished from there under the
  // strict test, the mended faces reach it.
  if (refused) {
    std::vector<double> fx(o.colv.begin(), o.colv.begin() + d.n), fy(o.rowd.begin(), o.rowd.begin() + d.m),
        fz(o.cold.begin(), o.cold.begin() + d.n);
    if (qpFinish(d, fx, fy, fz, feastol, ctol, stop, true, true) &&
        qpCheck(d, fx.data(), fy.data(), fz.data(), feastol, std::max(ctol, 1e-6), true).ok) {
      o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz);
      o.obj = d.objective(o.colv.data());
      refused = false;
    }
  }
  // Rows nearly multiples of one another, held together: their multipliers may run far beyond the
  // costs (2.4e13 of opposite signs on a pair 1e-9 apart, the costs within 2.6), and the check, measured against terms of
  // that size, passes points whose objective is off by far more than the tolerance (1.3e-6 above the
  // optimum). The answer is finished once more thoroughly (such held pairs solved as their
  // differences); where the two points' objectives differ by more than kPairsAgree of the
  // objective, neither is sure: the lower is kept, not called optimal.
  auto farMultipliers = [&] {  // (beyond kPairsFar times the largest cost, and 1)
    double y = 0, c = 1;
    for (int i = 0; i < d.m; ++i) y = std::max(y, std::fabs(o.rowd[i]));
    for (int j = 0; j < d.n; ++j) c = std::max(c, std::fabs(d.cost[j]));
    return y > kPairsFar * c;
  };
  if (answered && !refused && farMultipliers() &&
      (nearCopies >= 0 ? nearCopies == 1 : (nearCopies = qpNearCopies(d) ? 1 : 0) == 1)) {
    std::vector<double> fx(o.colv.begin(), o.colv.begin() + d.n), fy(o.rowd.begin(), o.rowd.begin() + d.m),
        fz(o.cold.begin(), o.cold.begin() + d.n);
    if (qpFinish(d, fx, fy, fz, feastol, ctol, stop, false, true, false, true)) {
      double was = d.objective(o.colv.data()), now = d.objective(fx.data());
      if (now < was) o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz), o.obj = now;
      if (std::fabs(now - was) > kPairsAgree * (1 + std::fabs(was))) {
        o.status = kHighsModelStatusUnknown;
        o.dualStatus = 0;
        byIpm = false;
        answered = false;
        emit(p, 1, kQlvoMsgInfo, "QP solve ended with answers on nearly parallel rows that disagree: not reported optimal");
      }
    }
  }
  bool small = false;
  if (answered && !refused && static_cast<double>(d.n) + d.m + d.astart[d.n] + d.qstart[d.n] <= kFaceRaySmall)
    for (int j = 0; j < d.n && !small; ++j)
      small = !(std::isfinite(d.clo[j]) && std::fabs(d.clo[j]) < kInf && std::isfinite(d.cup[j]) && std::fabs(d.cup[j]) < kInf);
  if (refused || small) {
    // the face the answer holds first (the LP's direction, within its tolerances, can lie off Q's
    // null space: rows and columns rescaled by 10^U(-2,2) and 10^U(-3,3))
    double until = elapsed() + std::max(kRayCheckFloor, elapsed());
    auto searchStop = [&] { return stop() || elapsed() >= until; };
    bool doubt = false;
    std::vector<double> ray;
    if (qpFaceRay(d, o.colv.data(), o.rowd.data(), o.cold.data(), searchStop, &doubt, &ray)) {
      double t = o.time;
      o = RunOut{};
      o.status = kHighsModelStatusUnbounded;
      o.colRay = std::move(ray);
      o.time = t;
      emit(p, 1, kQlvoMsgInfo, "QP found unbounded along a ray of descent on the face of its answer");
    } else if ((refused || doubt) && !unboundedLp(until - elapsed())) {  // (o unbounded when it holds)
      // Neither: no optimum that the answer shows. Far out along a flat direction the default test
      // passes points short of the optimum (the slope along it small against the gradient's terms
      // there: answers stopped 1e7 short of bounds of 1e9 along such a direction, 1 % to 97 % above
      // the optimum); the point is kept, not called optimal. Likewise where the face shows a
      // direction of descent too slight to certify as a ray but beyond rounding.
      o.status = kHighsModelStatusUnknown;
      byIpm = false;
      emit(p, 1, kQlvoMsgInfo,
           refused ? "QP solve ended with an answer that fails the strict check: not reported optimal"
                   : "QP solve ended with an answer along a direction of slight descent: not reported optimal");
    }
  }
  if (o.status == kHighsModelStatusOptimal && answered) lowerPoints();
  // an optimal answer that lies far out along a ray of descent: the QP is unbounded (its residuals
  // were lost in rounding there)
  std::vector<double> ray;
  if (o.status == kHighsModelStatusOptimal && haveData && o.colv.size() >= static_cast<size_t>(d.n) &&
      qpRay(d, o.colv.data(), &ray)) {
    double t = o.time;
    o = RunOut{};
    o.status = kHighsModelStatusUnbounded;
    o.colRay = std::move(ray);
    o.time = t;
  }
}

// An optimal answer whose first-order errors the strict test cannot tell from rounding (the rounding
// allowed, summed over every column, outweighs the objective's tolerance: columns far out along a
// flat direction of Q beside others near 0, where the slope along it was 1e-7 of the costs; copies of
// QPs with their columns 2^-24..2^24 apart passed 2.9e-4 to 25 times the objective above the
// optimum). A point near it within the rows and bounds whose objective lies lower by more than the
// tolerance (qpLowerPoint) refutes it: that point is finished, and the finished one, where it passes
// the strict test and lies lower, taken and searched in turn; where no round ends without a lower
// point, the lowest point is kept, not called optimal.
void QpRoute::lowerPoints() {
  static const bool trace = std::getenv("QLVO_DESCENT_TRACE") != nullptr;
  double tol = std::max(ctol, 1e-6);
  // (the budget in the thread's processor time, not the wall clock's that load stretches; the share
  // of the solve's wall time so far: more, not less, under load)
  double budget = std::max(kLowerFloor, kLowerShare * elapsed()), cpu0 = qpThreadSeconds();
  auto spent = [&] { return cpu0 >= 0 ? qpThreadSeconds() - cpu0 : INFINITY; };
  auto searchStop = [&] { return stop() || spent() >= budget; };
  for (int round = 0; round < kLowerRounds; ++round) {
    QpVerdict v = qpCheck(d, o.colv.data(), o.rowd.data(), o.cold.data(), feastol, tol, true);
    if (!v.doubtful) return;
    double f = d.objective(o.colv.data());
    // (the drop asked: the tolerance of the value the check judges by; of the objective's own value
    // once a round has moved the answer, no exact fit's)
    double drop = tol * (round == 0 ? v.value : std::min(v.value, std::min(std::fabs(f), std::fabs(f - d.offset))));
    std::vector<double> lower, off;
    int found = qpLowerPoint(d, o.colv.data(), o.rowd.data(), o.cold.data(), feastol, drop, budget - spent(), searchStop, lower, &off);
    if (trace) std::fprintf(stderr, "lowerPoints round %d f %.17g drop %.3g found %d\n", round, f, drop, found);
    // (none found: the answer stands; but one that a round has moved stands only where every step
    // was asked: its first-order errors tell as little as the first one's; nor the first where the
    // solve's own time ran out in its search)
    if (found == 0 || (found == -2 && round == 0 && !stop())) return;
    if (found == -2) break;
    // the lower point (or one off the sides) finished from there (the answer's multipliers the guess
    // of its sides): where that passes the strict test below the answer, the answer refuted
    std::vector<double>& from = found > 0 ? lower : off;  // (found -1: off)
    std::vector<double> fx = from, fy(o.rowd.begin(), o.rowd.begin() + d.m), fz(o.cold.begin(), o.cold.begin() + d.n);
    bool finished = !searchStop() && qpFinish(d, fx, fy, fz, feastol, ctol, searchStop, true, true) &&
                    qpCheck(d, fx.data(), fy.data(), fz.data(), feastol, tol, true).ok &&
                    d.objective(fx.data()) < f - drop;
    // (a finished point that fails the strict test, its multipliers off, but lies within the rows and
    // bounds as far as the answer does and lower by more than the drop: the answer refuted all the
    // same, that point kept. On rows nearly parallel to one another, columns 2^-16..2^16 apart, the
    // point off the sides finished at the optimum, 2.9e-4 of the objective below the answer, with
    // multipliers that the strict test refused)
    bool lowerAll = !finished && found < 0 && qpLowerWithin(d, o.colv.data(), o.rowd.data(), o.cold.data(), feastol, drop, fx.data());
    if (trace)
      std::fprintf(stderr, "lowerPoints finished %d lower %d at %.17g\n", static_cast<int>(finished),
                   static_cast<int>(lowerAll), d.objective(fx.data()));
    if (lowerAll) lower = fx, found = 1;
    if (finished) {
      o.colv = std::move(fx), o.rowd = std::move(fy), o.cold = std::move(fz);
      o.obj = d.objective(o.colv.data());
      continue;
    }
    if (found < 0 && round == 0) return;  // (nothing lower within the sides: the answer stands)
    if (found < 0) break;
    // (kept where it meets the rows and bounds as the solution's report measures them, absolutely)
    if (d.n == p->ncols() && acceptable(p, lower.data(), false)) o.colv = std::move(lower);
    break;
  }
  // (no round ended without a lower point: the last one kept, not called optimal)
  o.status = kHighsModelStatusUnknown;
  o.obj = d.objective(o.colv.data());
  o.dualStatus = 0;
  byIpm = false;
  emit(p, 1, kQlvoMsgInfo, "QP solve ended with an answer that a point near it undercuts: not reported optimal");
}

// No answer: a ray of descent from a point left, else the best point left (never optimal).
void QpRoute::settleUnanswered() {
  // a feasible point and a ray of descent from it (its direction, or one its face leads to: an
  // answer refused far out along a ray, where the first-order errors weigh more than the objective
  // allows; the methods' points failed their check far out along such a ray, a Hessian of 1e-6
  // times a low-rank one): unbounded. The last point, else the interior point method's where it
  // stalled.
  std::vector<double> dir;
  auto rayFrom = [&](const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    return x.size() >= static_cast<size_t>(d.n) && y.size() >= static_cast<size_t>(d.m) &&
           z.size() >= static_cast<size_t>(d.n) && !stop() &&
           qpCheck(d, x.data(), y.data(), z.data(), feastol, ctol).primal <= feastol &&
           (qpRay(d, x.data(), &dir) || qpFaceRay(d, x.data(), y.data(), z.data(), stop, nullptr, &dir));
  };
  bool ray = haveData && haveBest && rayFrom(best.colv, best.rowd, best.cold);
  for (size_t k = 0; k < std::min(stalled.size(), kThoroughPoints) && haveData && !ray; ++k)
    ray = rayFrom(stalled[k].x, stalled[k].y, stalled[k].z);
  if (ray) {
    o = RunOut{};
    o.status = kHighsModelStatusUnbounded;
    o.colRay = std::move(dir);
    emitUnboundedRun();
  } else if (!unboundedLp()) {  // (o unbounded when it holds)
    // (else the lowest of the points the interior point method left that meet the rows: its last
    // point of a failed run, those where its runs stalled, the lifted run's; a point the finish could
    // not make exact, on rows nearly parallel to one another, is kept rather than lost, and the run
    // in the QP's even units may end within the rows' tolerance where the others ended beyond it)
    std::vector<const std::vector<double>*> points;
    if (!haveBest && haveData && !stop()) {
      if (haveIpmLast) points.push_back(&ipmLast.colv);
      for (const QpPoint& s : stalled) points.push_back(&s.x);
      points.push_back(&liftedPoint);
    }
    const std::vector<double>* kept = nullptr;
    double keptObj = INFINITY;
    for (const std::vector<double>* x : points) {
      if (x->size() < static_cast<size_t>(d.n) || x->size() < static_cast<size_t>(p->ncols())) continue;
      double f = d.objective(x->data());
      if (std::isfinite(f) && f < keptObj && acceptable(p, x->data(), false)) kept = x, keptObj = f;
    }
    // None meets them: each pulled towards a point within the rows and bounds (their LP's), as
    // short a way as the check allows, the lowest kept (rows nearly parallel to one another: the
    // methods' points ended 1.1e-6 to 2e-6 off them, beyond the tolerance, and the QP ended with
    // no point)
    std::vector<double> pulled;
    double within = std::min(timeLeft(), std::max(kPullLpFloor, kPullLpShare * elapsed()));
    std::vector<double> inside;
    if (!kept && !points.empty() && d.n == p->ncols() && within > 0 && !stop() &&
        qpFeasibleLp(d, within, feastol, stop, inside) == 1 && inside.size() >= static_cast<size_t>(d.n)) {
      inside.resize(d.n);
      auto meets = [&](const double* x) { return acceptable(p, x, false); };
      std::vector<double> at;
      for (const std::vector<double>* x : points) {
        if (x->size() < static_cast<size_t>(d.n) || stop()) continue;
        std::vector<double> from(x->begin(), x->begin() + d.n);
        if (!qpPullInside(from, inside, meets, at)) break;  // (the LP's point refused: so is every pull)
        double f = d.objective(at.data());
        if (std::isfinite(f) && f < keptObj) pulled.swap(at), keptObj = f, kept = &pulled;
      }
    }
    if (haveBest) {
      o = std::move(best);
    } else if (kept) {
      RunOut k;
      k.status = kHighsModelStatusUnknown;
      k.primalStatus = 2;
      k.colv.assign(kept->begin(), kept->begin() + d.n);
      k.obj = keptObj;
      k.ipm = o.ipm;
      o = std::move(k);
    } else if (haveIpmLast) {
      o = std::move(ipmLast);
    } else {
      o = RunOut{};
      o.status = stop() ? (timeUp() ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt)
                        : kHighsModelStatusSolveError;
    }
    if (!stop()) emit(p, 1, kQlvoMsgInfo, "QP solve ended without an answer that passes its check: " + why);
  }
}

// the LP's certificate of unboundedness (qpRayLp, finding a point too): o unbounded when it holds
bool QpRoute::unboundedLp(double within) {
  std::vector<double> ray;
  if (!haveData || stop() || !qpRayLp(d, nullptr, std::min(within, timeLeft()), feastol, stop, &ray))
    return false;
  o = RunOut{};
  o.status = kHighsModelStatusUnbounded;
  o.colRay = std::move(ray);
  emit(p, 1, kQlvoMsgInfo, "QP found unbounded: a feasible point and a ray of descent exist");
  return true;
}

// whether the QP's own units differ from the model's (by more than kOwnSame)
bool QpRoute::ownUnits() const {
  auto apart = [](double u) { return !(u >= 1 / kOwnSame && u <= kOwnSame); };
  if (apart(d.objScale)) return true;
  for (double u : d.colScale)
    if (apart(u)) return true;
  return false;
}

// the interior point method's point, finished and checked by the caller, taken as the answer
void QpRoute::answeredByIpm(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z) {
  int64_t ipm = o.ipm;
  o = RunOut{};
  o.ipm = ipm;
  o.status = kHighsModelStatusOptimal;
  o.primalStatus = o.dualStatus = 2;
  o.colv = std::move(x), o.rowd = std::move(y), o.cold = std::move(z);
  o.obj = d.objective(o.colv.data());
  byIpm = true;
}

}  // namespace qlvo
