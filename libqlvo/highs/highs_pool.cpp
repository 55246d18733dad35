// Process-wide HiGHS state: instances kept for reuse, instances waiting to be destroyed, the count
// of running solves and the thread count of the process, with each thread's HiGHS scheduler.
#include "highs/highs.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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
// Whether a run on this thread has returned since its scheduler was last made or reset: its worker
// threads are up, and the next run starts none.
thread_local bool tlSchedUp = false;

void forkedChild() { tlSchedStale = true; }

// 1.15.1's Highs_destroy resets the scheduler of the thread it is called on.
void destroyHere(void* h) {
  Highs_destroy(h);
  tlSchedUp = false;
}
[[maybe_unused]] const bool gAtFork = (pthread_atfork(nullptr, nullptr, forkedChild), true);

}  // namespace

void highsSchedulerHere(int threads) {
  if (tlSched == threads) return;
  // Its workers are idle (no run is on this thread); a scheduler whose workers fork() took away is
  // left as it is (its stopping would touch threads that are gone).
  if (tlSched != INT_MIN && !tlSchedStale) Highs_resetGlobalScheduler(1);
  tlSched = threads;
  tlSchedUp = false;
}

// HiGHS starts a thread's scheduler at the first run there, its workers one after the other; when
// one of them cannot be started after another was, the scheduler's half-made thread list is
// destroyed with a thread in it and HiGHS ends the process (std::terminate). Under a limit on the
// process's address space (RLIMIT_AS) that is where memory runs out first: each worker maps a stack
// as it is started, and may make a heap arena of its own at its first allocation (64 MiB of
// addresses, 128 MiB while it is aligned) while the next workers are still to be started.
//
// So the scheduler is started here, before the run, by a run of an empty model (nothing of the
// run's own, such as its copies of a large model, comes between), and only with room for every
// worker: their stacks (as the C runtime makes them for a std::thread) and a margin for what they
// allocate as they start. An arena a worker makes is not needed (the C heap then shares one that
// exists): while the stacks and the margin take less than an arena, the room beyond them is held by
// a mapping without pages for the time of the start, so that no arena can be made in it; else room
// for an arena per worker as well is asked for. Without that room, the run's out-of-memory error,
// the model untouched. Only another thread of the process that takes the room meanwhile leaves the
// scheduler short.
namespace {

constexpr size_t kArena = size_t{64} << 20;  // a heap arena's addresses (twice that while it is aligned)
constexpr size_t kStartMargin = size_t{4} << 20;

// Bytes of addresses the process may still map (SIZE_MAX without a limit).
size_t roomLeft() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const size_t used = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return used < lim.rlim_cur ? static_cast<size_t>(lim.rlim_cur) - used : 0;
}

}  // namespace

void highsSchedulerRoom(void* h) {
  if (tlSchedUp || tlSchedStale) return;
  HighsInt t = 0;
  if (Highs_getIntOptionValue(h, "threads", &t) != kHighsStatusOk) t = 0;
  const int workers = (t > 0 ? static_cast<int>(t) : automaticThreads()) - 1;
  if (workers <= 0) return;
  const int saved = errno;
  const size_t room = roomLeft();
  errno = saved;
  if (room == SIZE_MAX) return;  // no limit: the run starts the scheduler itself
  size_t stack = size_t{8} << 20, guard = 4096;
  pthread_attr_t a;
  if (pthread_getattr_default_np(&a) == 0) {
    pthread_attr_getstacksize(&a, &stack);
    pthread_attr_getguardsize(&a, &guard);
    pthread_attr_destroy(&a);
  }
  const size_t w = static_cast<size_t>(workers);
  const size_t stacks = w * (stack + guard) + kStartMargin;
  const size_t all = stacks + (w + 1) * kArena;  // an arena per worker, and one being aligned
  if (room < (stacks < kArena ? stacks : all))
    raise(kQlvoErrOutOfMemory, "out of memory: no room for the %d worker threads of HiGHS's scheduler", workers);
  void* hold = nullptr;
  size_t held = 0;
  if (room < all && room > stacks) {  // the stacks fit and an arena does not: none is made
    held = room - stacks;
    hold = mmap(nullptr, held, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    errno = saved;
    if (hold == MAP_FAILED)
      raise(kQlvoErrOutOfMemory, "out of memory: no room for the %d worker threads of HiGHS's scheduler", workers);
  }
  struct Give {
    void* m;
    size_t n;
    ~Give() {
      if (m) munmap(m, n);
    }
  } give{hold, held};
  void* x = highsSpare();
  struct Back {
    void* x;
    ~Back() { releaseHighs(x); }
  } back{x};
  Highs_setBoolOptionValue(x, "output_flag", 0);
  Highs_setIntOptionValue(x, "threads", t);
  Highs_run(x);
  tlSchedUp = true;  // unless the instance is destroyed on its way back (the spares are full)
}

// A run makes this thread's scheduler, when none is up, with its own threads option; HiGHS then
// refuses any run of another non-zero count on the thread. So a run that leaves the count to HiGHS
// (0, as the spare instances have it) takes the count this thread's solves asked for, and the first
// run on a thread none asked for sets it: a spare's LP under a solve of one thread (a QP's rows) had
// made a scheduler of HiGHS's own count while the thread kept the count 1 as its own, and every later
// run of one thread there was refused (model status 0) until a solve asked for another count.
void runThreadsHere(void* h) {
  HighsInt t = 0;
  if (Highs_getIntOptionValue(h, "threads", &t) != kHighsStatusOk) return;
  if (tlSched == INT_MIN)
    tlSched = static_cast<int>(t);
  else if (t == 0 && tlSched != 0)
    Highs_setIntOptionValue(h, "threads", tlSched);
}

HighsInt highsRun(void* h) {
  runThreadsHere(h);
  highsSchedulerRoom(h);
  HighsInt rc = Highs_run(h);
  tlSchedUp = true;
  return rc;
}

void highsClearCallback(void* h) noexcept {
  try {
    Highs_setCallback(h, nullptr, nullptr);
    return;
  } catch (...) {
  }
  for (HighsInt k = kHighsCallbackLogging; k <= kHighsCallbackCallbackMipUserSolution; ++k) try {
      Highs_stopCallback(h, k);
    } catch (...) {
    }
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
      // its clock counts every earlier run: a time limit set for the next one counted them too (an LP
      // given 1 s on a spare that had run 25 s ended at once, at its time limit)
      Highs_zeroAllClocks(h);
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
    for (void* h : gGrave) destroyHere(h);
    gGrave.clear();
  }
}

void discardHighs(void* h) {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gRunning == 0)
    destroyHere(h);
  else
    gGrave.push_back(h);
}

void releaseHighs(void* h) {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gSpare.size() < kMaxSpare)
    gSpare.push_back(h);
  else if (gRunning == 0)
    destroyHere(h);
  else
    gGrave.push_back(h);
}

void envReleaseGraveyard() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gRunning != 0) return;
  for (void* h : gGrave) destroyHere(h);
  gGrave.clear();
  for (void* h : gSpare) destroyHere(h);
  gSpare.clear();
}

}  // namespace qlvo
