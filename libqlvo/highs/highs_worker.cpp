// Large HiGHS runs go to worker threads while the thread that called the solve waits, runs the
// callbacks the run hands it (registrations always fire on the calling thread), delivers the log and
// watches for a stop or the time limit. HiGHS polls for interrupts in its simplex, interior-point and
// MIP solvers, but not in presolve or postsolve, which take seconds on large models: a stop that the
// run leaves unanswered for kQuiet ends the solve at once (interrupted; no solution but a MIP's
// incumbent as its callbacks told it) and the run is left to finish alone. From then on it owns its HiGHS instance (released when it ends) and touches nothing
// of the problem. Small runs, whose unpolled phases are short, run on the calling thread itself
// (runHere): no hand-off, no wake-ups.
#include "highs/highs.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

namespace qlvo {

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(50);  // no poll for this long after a stop: left alone
constexpr auto kWatch = std::chrono::milliseconds(2);   // how often the calling thread looks around

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs on this thread's own stack (runHere) in progress: a solve started from one of their callbacks
// goes to a worker thread.
thread_local int tlRunsHere = 0;

struct Job {
  std::shared_ptr<RunGate> gate;
  void* h = nullptr;
  std::function<HighsInt(void*)> step;  // Highs_run when empty
};

// Runs left alone: the threads that run them. When the process ends, a run still going would race
// the teardown of HiGHS and of the library under it; it is not waited for (a large presolve runs on
// for minutes) but parked: its thread takes a signal whose handler never returns, and the process
// ends around it.
std::mutex gLeftMtx;
int gLeft = 0;
std::vector<pthread_t> gLeftThreads;  // of the runs left alone that have started
std::atomic<int> gParked{0};

extern "C" void parkThread(int) {
  gParked.fetch_add(1);
  for (;;) pause();
}

struct LeftRuns {
  ~LeftRuns() {
    std::vector<pthread_t> threads;
    {
      std::lock_guard<std::mutex> lk(gLeftMtx);
      if (gLeft == 0) return;
      threads = gLeftThreads;
    }
    const int sig = SIGRTMIN + 7;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = parkThread;
    sigfillset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) != 0) return;
    int sent = 0;
    for (pthread_t t : threads) sent += pthread_kill(t, sig) == 0;
    // Each parked or its run ended meanwhile (one not started yet ends at once), a second at most. A
    // thread may have been parked holding the lock: it is only tried.
    for (int k = 0; k < 1000; ++k) {
      std::unique_lock<std::mutex> lk(gLeftMtx, std::try_to_lock);
      if (lk && (gLeft == 0 || (gParked.load() >= sent && gLeft == static_cast<int>(gLeftThreads.size())))) return;
      if (lk) lk.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
} gLeftRuns;

void runJob(Job& job) {
  RunGate& g = *job.gate;
  bool left;
  {
    std::lock_guard<std::mutex> lk(g.m);
    g.thread = std::this_thread::get_id();
    g.pth = pthread_self();
    g.started = true;
    left = !g.ctx;  // left before it began
  }
  HighsInt rc = kHighsStatusError;
  std::exception_ptr error;
  if (!left) {
    HighsPrintScope printed(job.gate.get());
    try {  // nothing may leave the thread: HiGHS throws std::bad_alloc when memory runs out
      highsSchedulerFor(job.h);
      if (job.step) {
        highsSchedulerRoom(job.h);
        rc = job.step(job.h);
      } else {
        rc = highsRun(job.h);
      }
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
  highsClearCallback(job.h);
  releaseHighs(job.h);
  highsAloneEnd();
  std::lock_guard<std::mutex> lk(gLeftMtx);
  --gLeft;
  auto at = std::find_if(gLeftThreads.begin(), gLeftThreads.end(),
                         [](pthread_t t) { return pthread_equal(t, pthread_self()); });
  if (at != gLeftThreads.end()) gLeftThreads.erase(at);
}

// A child made by fork() has none of the parent's threads: the count of runs left alone starts
// again (the parent's lock possibly held by a thread that is gone).
void forkedChild() {
  new (&gLeftMtx) std::mutex;
  gLeft = 0;
  new (&gLeftThreads) std::vector<pthread_t>;
}

}  // namespace

void RunGate::polled() { lastPoll.store(nowNs(), std::memory_order_relaxed); }

void RunGate::onCaller(std::unique_lock<std::mutex>& lk, const std::function<void()>& fn) {
  if (here) {  // the run is on the calling thread: the registrations fire in place
    lk.unlock();
    fn();
    lk.lock();
    return;
  }
  task = &fn;
  taskDone = false;
  cv.notify_all();
  cv.wait(lk, [&] { return taskDone || !ctx; });
  task = nullptr;
}

bool canRunHere() { return tlRunsHere == 0 && !highsSchedulerStale(); }

HighsInt runHere(void* h, const std::shared_ptr<RunGate>& gate) {
  RunGate& g = *gate;
  {
    std::lock_guard<std::mutex> lk(g.m);
    g.done = false;
    g.task = nullptr;
    g.taskDone = false;
    g.lastPoll.store(0);
    g.thread = std::this_thread::get_id();
    g.here = true;
  }
  highsSchedulerFor(h);
  struct Depth {
    Depth() { ++tlRunsHere; }
    ~Depth() { --tlRunsHere; }
  } depth;
  HighsPrintScope printed(gate.get());
  try {
    return highsRun(h);
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    raise(kQlvoErrOutOfMemory, "out of memory");
  } catch (const std::system_error& e) {  // a thread of HiGHS's scheduler that could not be started
    raise(kQlvoErrOutOfMemory, "out of memory: HiGHS could not start its threads (%s)", e.what());
  } catch (const std::exception& e) {
    raise(kQlvoErrInternal, "HiGHS's run failed: %s", e.what());
  }
}

HighsInt runWatched(void* h, QLVOprob_s* p, std::shared_ptr<RunGate> gate, bool& left,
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
    g.best.clear();
    g.here = false;
    g.timedOut = false;
  }
  static bool atfork = (pthread_atfork(nullptr, nullptr, forkedChild), true);
  (void)atfork;
  if (!runOnPool([job = Job{gate, h, std::move(step)}]() mutable { runJob(job); }))
    raise(kQlvoErrOutOfMemory, "out of memory: no thread could be started for the HiGHS run");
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
    // Fired with the lock held: the run, should it call back meanwhile, waits for the registrations
    // (they may read the progress its callbacks write).
    if (g.checktime && !stopAt) checktimeCallbacks(p, ctx->checkAt);
    if (!stopAt) {
      if (solveStopWanted(p)) {
        stopAt = nowNs();
      } else if (g.deadline && nowNs() >= g.deadline) {  // a time limit the run does not keep
        stopAt = nowNs();
        g.timedOut = true;
      }
      continue;
    }
    // A MIP's incumbent is kept in the gate: a MIP is left alone as any run (a long presolve polls
    // between its passes only, a heuristic's sub-MIP not at all).
    int64_t last = g.lastPoll.load(std::memory_order_relaxed);
    int64_t now = nowNs();
    if (now - stopAt < quiet || now - last < quiet) continue;
    g.ctx = nullptr;  // left alone: its callbacks only stop it from now on
    g.cv.notify_all();
    {
      std::lock_guard<std::mutex> l(gLeftMtx);
      ++gLeft;
      if (g.started) gLeftThreads.push_back(g.pth);
    }
    highsRunBegin();  // it counts as running until it ends
    highsAloneBegin();
    left = true;
    return kHighsStatusError;
  }
}

}  // namespace qlvo
