// Self-checking test of the library's thread pool (libqlvo/task_pool.cpp): every part
// of a team runs once, the helpers' parts on the pool's threads, all at the same time, and has
// finished when the call returns; teams started from several threads at once; threads are kept for
// reuse. Meant to run under the thread sanitizer too (QUELVO_SANITIZE_THREAD), which checks that what
// the helpers wrote is seen by the caller.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "internal.h"
#include "check.h"

namespace {

void testTeam() {
  for (int round = 0; round < 200; ++round) {
    int n = 1 + round % 6;
    std::vector<int> ran(n, 0);  // plain ints: the caller reads them after the call, nothing else orders it
    std::vector<std::thread::id> who(n);
    qlvo::runOnThreads(n, [&](int t) {
      ran[t] += 1;
      who[t] = std::this_thread::get_id();
    });
    bool once = true;
    for (int v : ran) once &= v == 1;
    CHECK(once);
    bool helpers = who[0] == std::this_thread::get_id();
    for (int t = 1; t < n; ++t) helpers &= who[t] != who[0];
    CHECK(helpers);
  }
}

// Helpers that wait for each other: all parts of a team run at the same time.
void testAtOnce() {
  std::atomic<int> arrived{0};
  qlvo::runOnThreads(4, [&](int) {
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  });
  CHECK(arrived.load() == 4);
}

void testTeamsFromSeveralThreads() {
  std::mutex m;
  std::set<std::thread::id> helpers;
  std::atomic<int> parts{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        qlvo::runOnThreads(3, [&](int t) {
          parts.fetch_add(1);
          if (t == 0) return;
          std::lock_guard<std::mutex> lk(m);
          helpers.insert(std::this_thread::get_id());
        });
    });
  for (auto& t : callers) t.join();
  CHECK(parts.load() == 3 * 50 * 3);
  // kept and reused: not one per team (300 helper parts). More than the 6 running at once on a busy
  // machine: a helper that has run its part but not yet come back to wait counts as busy, and the
  // next part starts a thread (above 20 when a full test run shared the machine with others).
  CHECK(helpers.size() >= 2 && helpers.size() <= 100);
}

// Threads of their own (runOnOwnThreads, under forPieces): every part once, the helpers at the same
// time as the caller and none of them the pool's (whose threads, once more are kept, would take
// the HiGHS runs in turns, each with a heap of its own).
void testOwnThreads() {
  std::mutex m;
  std::set<std::thread::id> pooled;  // threads of the pool (kept for good: no other thread has their ids)
  qlvo::runOnThreads(4, [&](int t) {
    std::lock_guard<std::mutex> lk(m);
    if (t > 0) pooled.insert(std::this_thread::get_id());
  });
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> arrived{0};
    std::vector<int> ran(4, 0);
    std::set<std::thread::id> who;
    qlvo::runOnOwnThreads(4, [&](int t) {
      ran[t] += 1;
      arrived.fetch_add(1);
      while (arrived.load() < 4) std::this_thread::yield();
      std::lock_guard<std::mutex> lk(m);
      who.insert(std::this_thread::get_id());
    });
    CHECK((ran == std::vector<int>{1, 1, 1, 1}));
    CHECK(who.size() == 4 && who.count(std::this_thread::get_id()) == 1);
    bool own = true;
    for (auto id : who) own &= pooled.count(id) == 0;
    CHECK(own);
  }
  // every item of forPieces once, over enough items for its threads
  const int64_t n = (int64_t{1} << 20) + 7;
  std::vector<char> seen(n, 0);
  qlvo::forPieces(n, [&](int64_t b, int64_t e) {
    for (int64_t k = b; k < e; ++k) seen[k] += 1;
  });
  bool once = true;
  for (char c : seen) once &= c == 1;
  CHECK(once);
}

}  // namespace

int main() {
  testTeam();
  testAtOnce();
  testTeamsFromSeveralThreads();
  testOwnThreads();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
