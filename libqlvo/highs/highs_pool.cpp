// Process-wide HiGHS state: instances kept for reuse, instances waiting to be destroyed, the count
// of running solves and the thread count fixed at the first solve.
#include "highs/highs.h"

#include <climits>

namespace qlvo {

namespace {

// 1.15.1's Highs_destroy resets the task scheduler, which must not happen while any instance runs:
// instances released during a solve wait in a graveyard until no solve runs.
std::mutex gHighsMtx;
int gRunning = 0;
std::vector<void*> gGrave;
// Released instances are kept for reuse: destroying one resets the scheduler, whose worker pool
// would then be rebuilt by the next solve.
std::vector<void*> gSpare;
constexpr size_t kMaxSpare = 8;
int gThreads = INT_MIN;  // HiGHS threads value fixed at the first solve

}  // namespace

int highsAcquire(QLVOprob_s* p, int64_t t) {
  std::lock_guard<std::mutex> hl(gHighsMtx);
  int want = t < 0 ? (gThreads == INT_MIN ? 0 : gThreads) : static_cast<int>(t);
  if (gThreads != INT_MIN && want != gThreads)
    raise(kQlvoErrNotSupported,
          "control threads = %d differs from the %d threads this process already solves with "
          "(the thread count is fixed at the first solve)",
          want, gThreads);
  gThreads = want;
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

void highsRunEnd() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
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
