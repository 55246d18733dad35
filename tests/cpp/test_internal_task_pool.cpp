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
  // kept and reused: not one per team (300 helper parts), a few beyond the 6 running at once
  CHECK(helpers.size() >= 2 && helpers.size() <= 20);
}

}  // namespace

int main() {
  testTeam();
  testAtOnce();
  testTeamsFromSeveralThreads();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
