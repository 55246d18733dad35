// Process-wide HiGHS state: instances kept for reuse, instances waiting to be destroyed, the count
// of running solves and the thread count of the process, with each thread's HiGHS scheduler.
#include "highs/highs.h"

#include <climits>

#include <pthread.h>

namespace qlvo {

namespace {

// 1.15.1's Highs_destroy resets the task scheduler, which must not happen while any instance runs:
// instances released during a solve wait in a graveyard until no solve runs.
std::mutex gHighsMtx;
std::condition_variable gRunEnded;
int gRunning = 0;
int gAlone = 0;  // of them, runs left alone: they end at their next poll for a stop
std::vector<void*> gGrave;
// Released instances are kept for reuse: destroying one resets the scheduler, whose worker pool
// would then be rebuilt by the next solve.
std::vector<void*> gSpare;
constexpr size_t kMaxSpare = 8;
// HiGHS threads value of the solves running (that of the last solve started; INT_MIN before the first).
// It changes only when no solve and no run left alone is active.
int gThreads = INT_MIN;

// The threads value this thread's HiGHS scheduler was made with (INT_MIN: none made by our runs), and
// whether fork() may have left it without its workers (the thread that called fork(), in the child:
// any HiGHS call on it may have made one).
thread_local int tlSched = INT_MIN;
thread_local bool tlSchedStale = false;

void forkedChild() { tlSchedStale = true; }
[[maybe_unused]] const bool gAtFork = (pthread_atfork(nullptr, nullptr, forkedChild), true);

}  // namespace

void highsSchedulerHere(int threads) {
  if (tlSched == threads) return;
  // Its workers are idle (no run is on this thread); a scheduler whose workers fork() took away is
  // left as it is (its stopping would touch threads that are gone).
  if (tlSched != INT_MIN && !tlSchedStale) Highs_resetGlobalScheduler(1);
  tlSched = threads;
}

void highsSchedulerFor(void* h) {
  HighsInt t = 0;
  if (Highs_getIntOptionValue(h, "threads", &t) == kHighsStatusOk) highsSchedulerHere(static_cast<int>(t));
}

bool highsSchedulerStale() { return tlSchedStale; }

int highsAcquire(QLVOprob_s* p, int64_t t) {
  std::unique_lock<std::mutex> hl(gHighsMtx);
  int want = t < 0 ? (gThreads == INT_MIN ? 0 : gThreads) : static_cast<int>(t);
  // Runs left alone by stopped solves are all that runs: waited for a while (a presolve pass
  // stopped by a time limit or a stop request ends within a second or so).
  if (gThreads != INT_MIN && want != gThreads && gRunning != 0 && gRunning == gAlone)
    gRunEnded.wait_for(hl, std::chrono::seconds(10), [] { return gRunning == 0 || gRunning != gAlone; });
  if (gThreads != INT_MIN && want != gThreads && gRunning != 0)
    raise(kQlvoErrNotSupported,
          "control threads = %d differs from the %d threads of a solve running at the same time "
          "(the thread count changes between solves)",
          want, gThreads);
  gThreads = want;
  highsSchedulerHere(want);
  if (!p->highs && !gSpare.empty()) {
    p->highs = gSpare.back();
    gSpare.pop_back();
    Highs_clear(p->highs);
  }
  if (!p->highs) p->highs = Highs_create();
  if (!p->highs) raise(kQlvoErrOutOfMemory, "HiGHS instance could not be created");
  return want;
}

void* highsSpare() {
  {
    std::lock_guard<std::mutex> hl(gHighsMtx);
    if (!gSpare.empty()) {
      void* h = gSpare.back();
      gSpare.pop_back();
      Highs_clear(h);
      return h;
    }
  }
  void* h = Highs_create();
  if (!h) raise(kQlvoErrOutOfMemory, "HiGHS instance could not be created");
  return h;
}

void highsRunBegin() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  ++gRunning;
}

void highsAloneBegin() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  ++gAlone;
}

void highsAloneEnd() {
  {
    std::lock_guard<std::mutex> lk(gHighsMtx);
    --gAlone;
  }
  highsRunEnd();
}

void highsRunEnd() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  gRunEnded.notify_all();
  if (--gRunning == 0) {
    for (void* h : gGrave) Highs_destroy(h);
    gGrave.clear();
  }
}

void discardHighs(void* h) {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gRunning == 0)
    Highs_destroy(h);
  else
    gGrave.push_back(h);
}

void releaseHighs(void* h) {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gSpare.size() < kMaxSpare)
    gSpare.push_back(h);
  else if (gRunning == 0)
    Highs_destroy(h);
  else
    gGrave.push_back(h);
}

void envReleaseGraveyard() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gRunning != 0) return;
  for (void* h : gGrave) Highs_destroy(h);
  gGrave.clear();
  for (void* h : gSpare) Highs_destroy(h);
  gSpare.clear();
}

}  // namespace qlvo
