// Self-checking tests of how the nonlinear solver ends when a stop comes at any of the places it asks
// for one: a stop test that answers yes from its k-th question on (k over the questions of a run
// without a stop) always ends the run stopped, with the stop's reason, at a feasible point or none;
// never optimal, never as a stall and never as an error. The interior point path on a convex QP whose
// answer fails the exact first-order check by its duality gap (the last questions are those of the
// exact finish on its active set) and on a stationary start where the method stalls and is started
// once more (some questions come between the two runs); and the whole solve, under each method, from
// stationary starts that are no minima (the later questions are those of the way off them).
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "check.h"
#include "interfaces/highs_c_api.h"
#include "internal.h"
#include "slp/slp.h"

namespace {

// The nearest convex sequence to n samples t of sin(4 s) with a little wobble:
//   min 1/2 |x|^2 - t'x  s.t.  x[i] - 2 x[i+1] + x[i+2] >= 0  (i < n - 2), x free.
QLVOprob nearestConvex(int n, std::vector<double>& t) {
  int m = n - 2;
  t.resize(n);
  for (int j = 0; j < n; ++j) t[j] = std::sin(4.0 * j / (n - 1)) + 0.1 * std::sin(37.0 * j);
  std::vector<int64_t> start(n);
  std::vector<int> len(n, 0), ind;
  std::vector<double> val, obj(n), lb(n, -1e20), ub(n, 1e20);
  for (int j = 0; j < n; ++j) {
    start[j] = static_cast<int64_t>(ind.size());
    obj[j] = -t[j];
    // column j sits at offset j - i of row i, for the rows i = j-2 .. j
    for (int i = j - 2; i <= j; ++i)
      if (i >= 0 && i < m) ind.push_back(i), val.push_back(j - i == 1 ? -2.0 : 1.0), ++len[j];
  }
  std::vector<char> type(m, 'G');
  std::vector<double> rhs(m, 0.0), rng(m, 0.0);
  std::vector<int> qc(n);
  std::vector<double> qv(n, 1.0);
  for (int j = 0; j < n; ++j) qc[j] = j;
  QLVOprob p = quietProblem();
  CHECK(QLVOloadqp64(p, "nearest", n, m, type.data(), rhs.data(), rng.data(), obj.data(), start.data(), len.data(),
                     ind.data(), val.data(), lb.data(), ub.data(), n, qc.data(), qc.data(), qv.data()) == 0);
  return p;
}

struct Run {
  qlvo::Results r;
  int64_t questions = 0;
};

// The interior point path on p from x0, its stop test answering yes (as interrupt() would: reason
// USER) from question trip on (never when trip is 0).
Run solve(QLVOprob p, const std::vector<double>& x0, int64_t trip) {
  Run run;
  p->stopReq.store(0);
  p->stopReason.store(0);
  auto stop = [&] {
    if (trip > 0 && ++run.questions >= trip) {
      p->stopReason.store(kQlvoStopUser);
      p->stopReq.store(1);
      return true;
    }
    if (trip == 0) ++run.questions;
    return false;
  };
  bool timeUp = false;
  try {
    qlvo::NlFunctions fn(p, stop);
    qlvo::interiorSolve(p, fn, x0, stop, timeUp, run.r);
  } catch (const qlvo::Error& e) {
    std::printf("error at stop from question %lld: %s\n", static_cast<long long>(trip), e.text.c_str());
    run.r.solvestatus = -1;
  }
  p->stopReq.store(0);
  p->stopReason.store(0);
  return run;
}

// Whether r is the end of a run that a stop ended: stopped by the user, at a feasible point or none.
bool stoppedByUser(const qlvo::Results& r) {
  return r.solvestatus == kQlvoSolveStopped && r.stop == kQlvoStopUser && r.nlpstatus == kQlvoNlpUnfinished &&
         (r.solstatus == kQlvoSolFeasible || r.solstatus == kQlvoSolNotFound);
}

// The largest violation of the rows at x.
double violation(int n, const std::vector<double>& x) {
  double v = 0;
  for (int i = 0; i + 2 < n; ++i) v = std::max(v, -(x[i] - 2 * x[i + 1] + x[i + 2]));
  return v;
}

void testStopsAnywhere() {
  const int n = 2000;
  std::vector<double> t;
  QLVOprob p = nearestConvex(n, t);
  QLVOsetintcontrol(p, QSLP_HESSIAN, 3);
  std::vector<double> x0(n, 0.0);
  Run free = solve(p, x0, 0);
  CHECK(free.r.solvestatus == kQlvoSolveCompleted && free.r.solstatus == kQlvoSolOptimal);
  CHECK(free.questions > 1000);
  // every one of the last 40 questions (those of the exact finish), and a sample of the others
  std::vector<int64_t> trips;
  for (int64_t k = free.questions - 40; k <= free.questions; ++k) trips.push_back(k);
  for (int64_t k = 1; k < free.questions - 40; k += free.questions / 12) trips.push_back(k);
  int stoppedWithPoint = 0;
  for (int64_t k : trips) {
    Run run = solve(p, x0, k);
    const qlvo::Results& r = run.r;
    bool ok = stoppedByUser(r);
    if (!ok)
      std::printf("stop from question %lld of %lld: solvestatus %d solstatus %d stop %d\n", static_cast<long long>(k),
                  static_cast<long long>(free.questions), r.solvestatus, r.solstatus, r.stop);
    CHECK(ok);
    if (r.solstatus == kQlvoSolFeasible) {
      // the point kept meets the rows; its objective is its own
      CHECK(static_cast<int>(r.x.size()) == n && violation(n, r.x) <= 1e-6);
      double f = 0;
      for (int j = 0; j < n; ++j) f += 0.5 * r.x[j] * r.x[j] - t[j] * r.x[j];
      CHECK_NEAR(r.objval, f);
      ++stoppedWithPoint;
    }
  }
  // the stops after the iterations keep their point
  CHECK(stoppedWithPoint >= 41);
  QLVOdestroyprob(p);
}

// -x^2 - y^2 on x + y = 1 in [-2, 2]^2 from its stationary point (1/2, 1/2): the method stalls there
// and is started once more from where it stalled. A stop at any question before the end, the one
// between the two runs too, ends the run stopped, not stalled.
void testStopsBetweenRuns() {
  QLVOprob p = quietProblem();
  char type = 'E';
  double rhs = 1, rng = 0, obj[2] = {0, 0}, val[2] = {1, 1}, lb[2] = {-2, -2}, ub[2] = {2, 2}, qv[2] = {-2, -2};
  int64_t start[2] = {0, 1};
  int len[2] = {1, 1}, ind[2] = {0, 0}, qc[2] = {0, 1};
  CHECK(QLVOloadqp64(p, "saddle", 2, 1, &type, &rhs, &rng, obj, start, len, ind, val, lb, ub, 2, qc, qc, qv) == 0);
  QLVOsetintcontrol(p, QSLP_HESSIAN, 3);
  std::vector<double> x0 = {0.5, 0.5};
  Run free = solve(p, x0, 0);
  // the stall at the stationary point (unfinished, no stop)
  CHECK(free.r.solvestatus == kQlvoSolveStopped && free.r.stop == kQlvoStopNone && free.questions > 5);
  for (int64_t k = 1; k <= free.questions; ++k) {
    Run run = solve(p, x0, k);
    if (!stoppedByUser(run.r))
      std::printf("stop from question %lld of %lld: solvestatus %d solstatus %d stop %d\n", static_cast<long long>(k),
                  static_cast<long long>(free.questions), run.r.solvestatus, run.r.solstatus, run.r.stop);
    CHECK(stoppedByUser(run.r));
  }
  QLVOdestroyprob(p);
}

// The whole nonlinear solve of p (slpSolve) from x0 with method (qslp_hessian), its stop test
// answering yes from question trip on (never when 0).
Run solveAll(QLVOprob p, const std::vector<double>& x0, int method, int64_t trip) {
  Run run;
  p->stopReq.store(0);
  p->stopReason.store(0);
  QLVOsetintcontrol(p, QSLP_HESSIAN, method);
  std::vector<int> cols(x0.size());
  for (size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
  QLVOnlpsetinitval(p, static_cast<int>(x0.size()), cols.data(), x0.data());
  auto stop = [&] {
    if (trip > 0 && ++run.questions >= trip) {
      p->stopReason.store(kQlvoStopUser);
      p->stopReq.store(1);
      return true;
    }
    if (trip == 0) ++run.questions;
    return false;
  };
  void* h = Highs_create();
  try {
    qlvo::slpSolve(p, h, 1, stop, run.r);
  } catch (const qlvo::Error& e) {
    std::printf("error at stop from question %lld: %s\n", static_cast<long long>(trip), e.text.c_str());
    run.r.solvestatus = -1;
  }
  Highs_destroy(h);
  p->stopReq.store(0);
  p->stopReason.store(0);
  return run;
}

// Stationary starts that are no minima, under every method: the solve leaves them along a direction
// of negative curvature; a stop at any of its questions ends it stopped.
void testStopsOffSaddles() {
  struct Case {
    const char* name;
    std::vector<double> q;  // the objective's Hessian, row-wise 2 x 2
    bool row;               // with x + y = 1
    std::vector<double> lb, ub, x0;
  } cases[] = {
      {"box", {-2, 0.1, 0.1, -4}, false, {-1, -1}, {1, 1}, {0, 0}},
      {"row", {-2, 0, 0, -2}, true, {-2, -2}, {2, 2}, {0.5, 0.5}},
  };
  for (auto& cs : cases) {
    QLVOprob p = quietProblem();
    char type = 'E';
    double rhs = 1, rng = 0, obj[2] = {0, 0}, val[2] = {1, 1};
    int64_t start[2] = {0, cs.row ? 1 : 0};
    int len[2] = {cs.row ? 1 : 0, cs.row ? 1 : 0}, ind[2] = {0, 0}, q1[3] = {0, 0, 1}, q2[3] = {0, 1, 1};
    double qv[3] = {cs.q[0], cs.q[1], cs.q[3]};
    CHECK(QLVOloadqp64(p, cs.name, 2, cs.row ? 1 : 0, &type, &rhs, &rng, obj, start, len, ind, val, cs.lb.data(),
                       cs.ub.data(), 3, q1, q2, qv) == 0);
    for (int method : {-1, 0, 1, 2, 3}) {
      Run free = solveAll(p, cs.x0, method, 0);
      CHECK(free.r.solvestatus == kQlvoSolveCompleted && free.r.solstatus == kQlvoSolOptimal);
      for (int64_t k = 1; k <= free.questions; ++k) {
        Run run = solveAll(p, cs.x0, method, k);
        if (!stoppedByUser(run.r))
          std::printf("%s, method %d: stop from question %lld of %lld: solvestatus %d solstatus %d stop %d\n", cs.name,
                      method, static_cast<long long>(k), static_cast<long long>(free.questions), run.r.solvestatus,
                      run.r.solstatus, run.r.stop);
        CHECK(stoppedByUser(run.r));
      }
    }
    QLVOdestroyprob(p);
  }
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testStopsAnywhere();
  testStopsBetweenRuns();
  testStopsOffSaddles();
  QLVOfree();
  return report();
}
