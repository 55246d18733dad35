// Threads of the library (task_pool.cpp): the pool that runs HiGHS, passes over large arrays shared
// out in pieces, and pages made present before large writes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qlvo {

// The thread-local data of the C++ runtime and of this library live in blocks that glibc allocates
// at a thread's first use of them (the libraries are loaded at run time), and ends the process when
// it cannot: a thread claims them while memory is at hand, so that running out later can be thrown
// as std::bad_alloc (whose throw needs the runtime's block) and reported.
void claimThreadLocals();
// Runs work(0) on the calling thread and work(1) .. work(threads - 1) on threads of the library's
// pool, all at once; returns when every call has returned (fewer helpers when no thread can be
// started). What a part throws is raised here once every part has returned.
void runOnThreads(int threads, const std::function<void(int)>& work);
// work(0) on the calling thread and work(1) .. work(threads - 1) on threads of their own, started
// here and joined before it returns; a thread that cannot be started leaves its part undone (work
// shares the parts out itself). What a part throws is raised here once every part has returned (the
// first failure, when several fail). For passes over large arrays: the pool's threads, once more of them
// are kept, take the HiGHS runs in turns, each with a heap of its own (tens of MiB more kept).
void runOnOwnThreads(int threads, const std::function<void(int)>& work);
// Runs task on a thread of the pool (HiGHS runs the calling thread watches); false when no thread
// could be started for it (it is not run).
bool runOnPool(std::function<void()> task);
int automaticThreads();  // what a thread count of 0 stands for: half the hardware threads, rounded up
// The pages of the ranges [begin, end) (buffers about to be written whole) made present by up to
// four threads at once: the first touch of new memory is most of the time a large write takes on
// one thread. Only whole pages inside the ranges are touched.
void faultInOnThreads(const std::vector<std::pair<char*, char*>>& ranges);
// The whole pages inside [b, e) made present on this thread, in one call where the system allows.
void faultInHere(char* b, char* e);
// The same for a large buffer written part by part (the objective's terms, a dense matrix), its
// aligned 2 MiB stretches asked for as large pages where the system allows (one fault where 512
// took 1.6 ms of 11.5 MB: 7 ms for a Hessian of 720,600 terms). Nothing below 2 MiB.
void largePagesHere(char* b, char* e);
// Room for entries [from, to) of v about to be written (growing geometrically), their bytes noted in
// ranges for faultInOnThreads.
template <class V>
void roomToWrite(V& v, size_t from, size_t to, std::vector<std::pair<char*, char*>>& ranges) {
  using T = typename V::value_type;
  if (v.capacity() < to) v.reserve(std::max(to, 2 * v.capacity()));
  char* d = reinterpret_cast<char*>(v.data());
  ranges.emplace_back(d + from * sizeof(T), d + to * sizeof(T));
}
// Calls fn(b, e) for the pieces [b, e) of [0, n), 2^16 items each: on the calling thread alone below
// 2^18 items, else shared with up to three threads of their own (a pass over a million columns is
// bound by what one thread reads and writes). Pieces run in any order and at once; fn must not throw
// (a check notes a fault in a flag, and the caller looks for the first one afterwards).
void forPieces(int64_t n, const std::function<void(int64_t, int64_t)>& fn);
constexpr int64_t kPieceItems = int64_t{1} << 16;  // the items of a piece of forPieces (the last may have fewer)
// Whether f(b, e) holds for some piece [b, e) of [0, n), the pieces as above.
template <class F>
bool anyPiece(int64_t n, F f) {
  std::atomic<bool> hit{false};
  forPieces(n, [&](int64_t b, int64_t e) {
    if (f(b, e)) hit.store(true, std::memory_order_relaxed);
  });
  return hit.load();
}
// Whether pred(k) holds for some k in [0, n), asked piece by piece as above.
template <class F>
bool anyOf(int64_t n, F pred) {
  return anyPiece(n, [&](int64_t b, int64_t e) {
    bool h = false;
    for (int64_t k = b; k < e; ++k) h |= pred(k);
    return h;
  });
}

}  // namespace qlvo
