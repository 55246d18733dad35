// What the steps of the interior point method show of a QP without an optimum, told by LPs while
// the run goes on. On rows that no point meets, the method's steps reduce their violation ever more
// slowly until a restoration run finds it at a local minimum (599 boxed columns with a dense
// Hessian, rows whose sum misses by 1.5e-4: 2.4 s, 230 steps, where the rows' LP tells it in 2 ms);
// on an unbounded QP its points drift out along the ray, its objective falling a little at each step
// (599 columns, a Hessian of rank 303: no verdict after 32 s, the ray LP tells it in ms). Each sign
// asks its LP for the proof, within a share of the time the run has taken, so that a run that only
// looked so (the rows' violation stands for a while on LP-like QPs that then answer) pays little;
// where the solve may use a second thread, the rows' LP runs beside the method instead, and the
// run stops at the step after it proves them infeasible.
#include "qp/qp.h"

#include <cmath>

namespace qlvo {

namespace {

// The rows' violation (each over 1 + its side's magnitude, as the method has the rows) still above
// kKept of what it was kWindow steps before, and above the tolerance: a sign that no point meets them.
// (On the Maros-Meszaros QPs that all answer, 8 of 42 show it, their LPs taking 1 to 60 ms.)
constexpr int kWindow = 20;
constexpr double kKept = 0.25;
// Every kOutEvery steps: the rows met, the objective lower than kOutEvery steps before and the
// columns' largest value grown since then, beyond kOutFar times the model's largest side (plus 1): a
// sign of a ray of descent (QSC205's optimum lies beyond 10 times its sides), from step kOutFirst on.
// The drift of those steps is then taken onto the face it shows and the Hessian factor's null space
// (qpRayByFace: a few milliseconds; 10 steps out the drift of the bench's unbounded shapes lay within
// 1e-2 of that face and 1e-10 of no curvature), then onto the faces it lies near (qpRayDirection, a
// factorisation of the cone's system with Q's rows: 0.2 s on 600 columns); the next such test waits
// until the run has taken kDriftSpacing times as long as at the last one.
constexpr int kOutEvery = 5, kOutFirst = 10;
constexpr double kOutFar = 100, kDriftSpacing = 2;
// how far the drift may lie from the recession cone and Q's null space to be taken onto them (the
// ray it then gives judged strictly, as any)
constexpr double kDriftNear = 1e-4;
// Each LP runs within kAskShare of the time the run has taken, and only once that is kAskLeast
// seconds (an LP's setup alone takes a millisecond or two); the next question of the same kind waits
// until the run has taken kAskSpacing times as long (the LPs that run out of time cost an eighth of
// the run's time at most; at a fifth of it and 10 ms at least, LASER, QPCSTAIR and QFORPLAN, whose
// rows' violation stands for a while before they answer, took 30 to 90 % longer).
constexpr double kAskShare = 0.1, kAskLeast = 0.005, kAskSpacing = 4, kLikelyShare = 1;
// The rows' LP that ran out of its time is kept where it stopped (QpRowsVerdict::resume): the next
// question goes on from there once the run has taken kResumeSpacing times as long (infbox's rows under
// a diagonal Hessian, 1,200 columns: the LP, 40 ms, ran out of its 20 ms at 200 ms and was asked
// afresh at 800 ms).
constexpr double kResumeSpacing = 2;
// Where the solve may use a second thread, the rows' LP is started beside the method (on a thread of
// the library's pool) once kBesideStep steps have left the rows' violation above the tolerance and
// the run has taken kBesideAfter times the LP's time guessed from its size (below), and its verdict
// is taken in at each step after: an infeasible QP is answered within about the LP's time from
// there, a feasible one pays one LP on another thread. (Asked within a share of the run's time
// instead, infeasible QPs whose steps are cheap took 10 to 17 times the LP: infbox's rows under a
// diagonal Hessian, 1,200 columns, the LP 40 ms, the verdict at 0.46 s. Started at the 5th step
// alone, feasible QPs of 5 to 80 columns, 0.3 to 1 ms, took 0.25 to 0.7 ms longer on a loaded
// machine: most of them answer before the LP's guessed time.)
constexpr int kBesideStep = 2;
constexpr double kBesideAfter = 2;
// On one thread the LP asked within kAskShare of the run's time waits until that share is at least
// the LP's time guessed from its size: kLpSetup seconds and kLpPerEntry seconds for each of its
// columns', rows' and entries' count times the square root of its rows' (the rows' LPs of the public
// QPs and the held-out ones: 40 ns to 1 us over that measure, most near 60 ns; a floor of kAskLeast
// seconds gave the LP of 14 rows, 0.3 ms, its first question only at 50 ms), kRowsAskLeast at least.
constexpr double kLpSetup = 2e-4, kLpPerEntry = 6e-8, kRowsAskLeast = 1e-3;

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

}  // namespace

QpRunWatch::QpRunWatch(const QpData& model, const QpData& run, const std::function<void(std::vector<double>&)>& toModel,
                       QpRowsVerdict* rows, double feastol, const std::function<bool()>& stop)
    : model_(model), run_(run), toModel_(toModel), rows_(rows), feastol_(feastol), stop_(stop), began_(Clock::now()) {
  for (int i = 0; i < run.m; ++i)
    for (double v : {run.rlo[i], run.rup[i]})
      if (finite(v)) far_ = std::max(far_, std::fabs(v));
  for (int j = 0; j < run.n; ++j)
    for (double v : {run.clo[j], run.cup[j]})
      if (finite(v)) far_ = std::max(far_, std::fabs(v));
  far_ = kOutFar * (1 + far_);
  double entries = static_cast<double>(model.m) + model.n + model.astart[model.n];
  lpGuess_ = kLpSetup + kLpPerEntry * entries * std::sqrt(static_cast<double>(model.m));
}

double QpRunWatch::violation(const QpData& d, const double* x, bool bounds) {
  ax_.resize(d.m);
  d.aTimes(x, ax_.data());
  double w = 0;
  auto off = [&](double v, double lo, double up) {
    if (finite(lo)) w = std::max(w, (lo - v) / (1 + std::fabs(lo)));
    if (finite(up)) w = std::max(w, (v - up) / (1 + std::fabs(up)));
    if (!std::isfinite(v)) w = INFINITY;
  };
  for (int i = 0; i < d.m; ++i) off(ax_[i], d.rlo[i], d.rup[i]);
  for (int j = 0; j < d.n && bounds; ++j) off(x[j], d.clo[j], d.cup[j]);
  return w;
}

bool QpRunWatch::step(const std::vector<double>& x) {
  if (proved != kNone || x.size() < static_cast<size_t>(run_.n) || (stop_ && stop_())) return proved != kNone;
  int k = steps_++;
  double taken = std::chrono::duration<double>(Clock::now() - began_).count();
  double budget = kAskShare * taken;
  auto never = [] { return false; };
  const std::function<bool()>& halt = stop_ ? stop_ : std::function<bool()>(never);
  double v = run_.m > 0 ? violation(run_, x.data(), false) : 0;
  viol_.push_back(v);
  // the rows' LP: a point within them ends these questions, a proof ends the run
  if (rows_ && rows_->poll() == 0) return (proved = kInfeasible), true;
  if (rows_ && rows_->verdict < 0 && k >= kBesideStep && taken >= kBesideAfter * lpGuess_ && v > feastol_)
    rows_->besideLp(model_, feastol_);
  if (rows_ && rows_->verdict < 0 && !rows_->besideStarted && k >= kWindow && v > feastol_ &&
      v > kKept * viol_[k - kWindow] && taken >= rowsNext_ && budget >= std::max(kRowsAskLeast, lpGuess_)) {
    rowsNext_ = kAskSpacing * taken;
    if (rows_->ask(model_, budget, feastol_, halt) == 0) return (proved = kInfeasible), true;
    // an LP that ran out of its time goes on from where it stopped: sooner
    if (rows_->resume) rowsNext_ = kResumeSpacing * taken;
  }
  if (k % kOutEvery != 0) return false;
  double big = 0;
  for (int j = 0; j < run_.n; ++j) big = std::max(big, std::fabs(x[j]));
  double f = run_.objective(x.data());
  bool out = k >= kOutFirst && v <= feastol_ && f < lastObj_ && big > lastBig_ && big > far_ && std::isfinite(big);
  lastObj_ = f, lastBig_ = big;
  std::vector<double> at(x.begin(), x.begin() + run_.n);
  toModel_(at);
  at.swap(last_);
  if (!out || at.size() != last_.size() || taken < driftNext_) return false;
  // the drift of the last steps first (a few factorisations): with the point where it ends within
  // the rows and bounds, a ray of descent proves the QP unbounded
  driftNext_ = kDriftSpacing * taken;
  std::vector<double> dir(last_.size());
  for (size_t j = 0; j < dir.size(); ++j) dir[j] = last_[j] - at[j];
  bool within = violation(model_, last_.data()) <= feastol_, likely = false;
  if (within && qpRayByFace(model_, nullptr, dir.data(), &ray, kQpDriftSide, &likely)) return (proved = kUnbounded), true;
  // the costs' steepest descent within Q's null space, once (the drift of rows with near copies, moved
  // by 1e-9, lies near no face the projection can hold)
  if (within && likely && !costsTried_ && (costsTried_ = true) && qpRayOfCosts(model_, &ray))
    return (proved = kUnbounded), true;
  if (within && qpRayDirection(model_, dir.data(), &ray, kDriftNear)) return (proved = kUnbounded), true;
  // the LP: within a share of the run's time, the whole of it where the drift is of descent and no
  // curvature (near rows' copies, moved by 1e-9, hold no face near the drift: 230 columns, 10
  // steps in 0.04 s, the LP 0.035 s)
  if (likely) budget = std::max(budget, kLikelyShare * taken);
  if (taken < rayNext_ || rayNone_ || budget < kAskLeast) return false;
  rayNext_ = kAskSpacing * taken;
  ray.clear();
  if (qpRayLp(model_, within ? last_.data() : nullptr, budget, feastol_, halt, &dir, &rayNone_)) {
    ray = std::move(dir);
    return (proved = kUnbounded), true;
  }
  return false;
}

void QpRunWatch::answer(RunOut& o) const {
  if (proved == kInfeasible && rows_) return qpInfeasibleAnswer(*rows_, o);
  RunOut r;
  r.status = kHighsModelStatusUnbounded;
  r.time = o.time, r.iters = o.iters, r.ipm = o.ipm;
  r.colRay = ray;
  o = std::move(r);
}

}  // namespace qlvo
