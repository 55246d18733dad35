// HiGHS runs on worker threads while the thread that called the solve waits, runs the callbacks the
// run hands it (registrations always fire on the calling thread), delivers the log and watches for
// a stop. HiGHS polls for interrupts in its simplex, interior-point and MIP solvers, but not in
// presolve or postsolve, which take seconds on large models: a stop that the run leaves unanswered
// for kQuiet ends the solve at once (interrupted, no solution) and the run is left to finish alone.
// From then on it owns its HiGHS instance (released when it ends) and touches nothing of the problem.
#include "highs/highs.h"

#include <memory>
#include <new>
#include <stdexcept>

#include <pthread.h>

namespace qlvo {

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(50);  // no poll for this long after a stop: left alone
constexpr auto kWatch = std::chrono::milliseconds(2);   // how often the calling thread looks around

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Job {
  std::shared_ptr<RunGate> gate;
  void* h = nullptr;
  std::function<HighsInt(void*)> step;  // Highs_run when empty
};

// Runs left alone, waited for when the library is unloaded (HiGHS must outlive them).
std::mutex gLeftMtx;
std::condition_variable gLeftCv;
int gLeft = 0;

struct LeftRuns {
  ~LeftRuns() {
    std::unique_lock<std::mutex> lk(gLeftMtx);
    gLeftCv.wait_for(lk, std::chrono::minutes(2), [] { return gLeft == 0; });
  }
} gLeftRuns;

void runJob(Job& job) {
  RunGate& g = *job.gate;
  bool left;
  {
    std::lock_guard<std::mutex> lk(g.m);
    g.thread = std::this_thread::get_id();
    left = !g.ctx;  // left before it began
  }
  HighsInt rc = kHighsStatusError;
  std::exception_ptr error;
  if (!left) {
    try {  // nothing may leave the thread: HiGHS throws std::bad_alloc when memory runs out
      rc = job.step ? job.step(job.h) : Highs_run(job.h);
    } catch (...) {
      error = std::current_exception();
    }
  }
  {
    std::lock_guard<std::mutex> lk(g.m);
    g.rc = rc;
    g.error = error;
    g.done = true;
    left = !g.ctx;
  }
  g.cv.notify_all();
  if (!left) return;
  Highs_setCallback(job.h, nullptr, nullptr);
  releaseHighs(job.h);
  highsRunEnd();
  std::lock_guard<std::mutex> lk(gLeftMtx);
  --gLeft;
  gLeftCv.notify_all();
}

// A child made by fork() has none of the parent's threads: the count of runs left alone starts
// again (the parent's lock possibly held by a thread that is gone).
void forkedChild() {
  new (&gLeftMtx) std::mutex;
  new (&gLeftCv) std::condition_variable;
  gLeft = 0;
}

}  // namespace

void RunGate::polled() { lastPoll.store(nowNs(), std::memory_order_relaxed); }

void RunGate::onCaller(std::unique_lock<std::mutex>& lk, const std::function<void()>& fn) {
  task = &fn;
  taskDone = false;
  cv.notify_all();
  cv.wait(lk, [&] { return taskDone || !ctx; });
  task = nullptr;
}

HighsInt runWatched(void* h, QLVOprob_s* p, std::shared_ptr<RunGate> gate, bool mip, bool& left,
                    std::function<HighsInt(void*)> step) {
  RunGate& g = *gate;
  SolveCtx* ctx = g.ctx;
  left = false;
  {
    std::lock_guard<std::mutex> lk(g.m);  // a gate serves one run after another
    g.done = false;
    g.error = nullptr;
    g.task = nullptr;
    g.taskDone = false;
    g.lastPoll.store(0);
  }
  static bool atfork = (pthread_atfork(nullptr, nullptr, forkedChild), true);
  (void)atfork;
  if (!runOnPool([job = Job{gate, h, std::move(step)}]() mutable { runJob(job); }))
    throw std::runtime_error("no thread could be started for the HiGHS run");
  const int64_t quiet = std::chrono::duration_cast<std::chrono::nanoseconds>(kQuiet).count();
  int64_t stopAt = 0;
  std::unique_lock<std::mutex> lk(g.m);
  for (;;) {
    g.cv.wait_for(lk, kWatch, [&] { return g.done || (g.task && !g.taskDone); });
    if (g.task && !g.taskDone) {  // what the run hands over runs here, the lock released
      const std::function<void()>* t = g.task;
      lk.unlock();
      (*t)();
      lk.lock();
      g.taskDone = true;
      g.cv.notify_all();
      continue;
    }
    if (g.done) {
      if (g.error) std::rethrow_exception(std::exchange(g.error, nullptr));
      return g.rc;
    }
    lk.unlock();
    ctx->drain();  // log lines of the run
    lk.lock();
    if (!stopAt) {
      if (solveStopWanted(p)) stopAt = nowNs();
      continue;
    }
    // A MIP that has polled answers at its next limit check and keeps its incumbent: waited for.
    int64_t last = g.lastPoll.load(std::memory_order_relaxed);
    if (mip && last) continue;
    int64_t now = nowNs();
    if (now - stopAt < quiet || now - last < quiet) continue;
    g.ctx = nullptr;  // left alone: its callbacks only stop it from now on
    g.cv.notify_all();
    {
      std::lock_guard<std::mutex> l(gLeftMtx);
      ++gLeft;
    }
    highsRunBegin();  // it counts as running until it ends
    left = true;
    return kHighsStatusError;
  }
}

}  // namespace qlvo
