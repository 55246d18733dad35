// The library's own threads: HiGHS runs that the calling thread watches, and the jobs of a multistart
// solve run at once. A thread, once started, is kept for reuse and never ends: HiGHS keeps a task
// scheduler per thread that runs it, and a thread that ends takes its scheduler down, which must not
// happen while other instances run. One more thread starts whenever every kept thread is busy.
#include "internal.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <new>

#include <pthread.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qlvo {

void claimThreadLocals() {
  // Read into volatiles: the first is declared pure, and an unused call would be dropped.
  volatile int runtime = std::uncaught_exceptions();  // the C++ runtime's exception data: a throw needs it
  QLVOprob_s* volatile mine = tlSolving;               // this library's
  (void)runtime;
  (void)mine;
}

namespace {

class Pool {
 public:
  // False when no thread could be started for the task (it is not run).
  bool submit(std::function<void()> task) {
    std::lock_guard<std::mutex> lk(m_);
    queue_.push_back(std::move(task));
    if (idle_ >= static_cast<int>(queue_.size())) {
      cv_.notify_one();
      return true;
    }
    try {
      std::thread([this] { loop(); }).detach();
    } catch (const std::exception&) {
      queue_.pop_back();
      return false;
    }
    return true;
  }

 private:
  void loop() {
    claimThreadLocals();
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lk, [&] { return !queue_.empty(); });
      --idle_;
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      task();
      task = nullptr;
      lk.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
};

// Never destroyed (its threads wait in it until the process ends). A child made by fork() has none
// of the parent's threads: it starts a pool of its own.
Pool* gPool = nullptr;

void forkedChild() { gPool = new Pool; }

Pool& pool() {
  static bool once = [] {
    gPool = new Pool;
    pthread_atfork(nullptr, nullptr, forkedChild);
    return true;
  }();
  (void)once;
  return *gPool;
}

// Counts the helpers still running; shared with them, so that the last one may notify after the
// caller has gone on.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  int left = 0;
};

}  // namespace

bool runOnPool(std::function<void()> task) { return pool().submit(std::move(task)); }

int automaticThreads() {
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>((hw + 1) / 2);
}

void runOnOwnThreads(int threads, const std::function<void(int)>& work) {
  // What a helper throws (std::bad_alloc when memory runs out) may not leave its thread: the first
  // failure is raised here once every thread has returned.
  std::mutex m;
  std::exception_ptr failed;
  auto guarded = [&](int t) {
    try {
      if (t > 0) claimThreadLocals();
      work(t);
    } catch (...) {
      std::lock_guard<std::mutex> lk(m);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads > 1 ? threads - 1 : 0);
  } catch (...) {
    threads = 1;
  }
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(guarded, t);
    } catch (...) {
      break;
    }
  }
  guarded(0);
  for (auto& h : helpers) h.join();
  if (failed) std::rethrow_exception(failed);
}

void forPieces(int64_t n, const std::function<void(int64_t, int64_t)>& fn) {
  constexpr int64_t kPiece = kPieceItems, kThreadsFrom = int64_t{1} << 18;
  if (n <= 0) return;
  if (n < kThreadsFrom) return fn(0, n);
  const int64_t pieces = (n + kPiece - 1) / kPiece;
  std::atomic<int64_t> next{0};
  runOnOwnThreads(std::min(4, automaticThreads()), [&](int) {  // a thread that does not start leaves its share
    for (int64_t k; (k = next.fetch_add(1)) < pieces;) fn(k * kPiece, std::min(n, (k + 1) * kPiece));
  });
}

namespace {
// The pages of [a, a + bytes), whole pages of a buffer about to be overwritten, made present.
void faultIn(void* a, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (madvise(a, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
  for (size_t k = 0; k < bytes; k += 4096) static_cast<volatile char*>(a)[k] = 0;
}

// The whole pages inside [b, e): their first and end addresses.
std::pair<uintptr_t, uintptr_t> wholePages(const char* b, const char* e) {
  constexpr uintptr_t kPage = 4096;
  return {(reinterpret_cast<uintptr_t>(b) + kPage - 1) & ~(kPage - 1), reinterpret_cast<uintptr_t>(e) & ~(kPage - 1)};
}
}  // namespace

void faultInHere(char* b, char* e) {
  auto [a, z] = wholePages(b, e);
  if (a < z) faultIn(reinterpret_cast<void*>(a), z - a);
}

void largePagesHere(char* b, char* e) {
  constexpr uintptr_t kLarge = uintptr_t{1} << 21;
  if (e - b < static_cast<ptrdiff_t>(kLarge)) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  uintptr_t a = (reinterpret_cast<uintptr_t>(b) + kLarge - 1) & ~(kLarge - 1), z = reinterpret_cast<uintptr_t>(e) & ~(kLarge - 1);
  if (a < z) {
    const int saved = errno;  // (a refused advice leaves things as they were)
    if (madvise(reinterpret_cast<void*>(a), z - a, MADV_HUGEPAGE) != 0) errno = saved;
  }
#endif
  faultInHere(b, e);
}

void faultInOnThreads(const std::vector<std::pair<char*, char*>>& ranges) {
  // Pieces of 1 MiB (whole pages inside the ranges) taken in turn by the threads.
  constexpr uintptr_t kPiece = uintptr_t{1} << 20;
  std::vector<std::pair<uintptr_t, uintptr_t>> pieces;
  for (auto& [b, e] : ranges) {
    auto [a, z] = wholePages(b, e);
    for (; a < z; a += kPiece) pieces.emplace_back(a, std::min(z, a + kPiece));
  }
  std::atomic<size_t> next{0};
  runOnOwnThreads(std::min(4, automaticThreads()), [&](int) {
    for (size_t k; (k = next.fetch_add(1)) < pieces.size();)
      faultIn(reinterpret_cast<void*>(pieces[k].first), pieces[k].second - pieces[k].first);
  });
}

void runOnThreads(int threads, const std::function<void(int)>& work) {
  auto latch = std::make_shared<Latch>();
  std::exception_ptr failed;  // the first failure of a part (held under latch->m), raised at the end
  auto guarded = [&](int t) {
    try {
      work(t);
    } catch (...) {
      std::lock_guard<std::mutex> lk(latch->m);
      if (!failed) failed = std::current_exception();
    }
  };
  for (int t = 1; t < threads; ++t) {
    {
      std::lock_guard<std::mutex> lk(latch->m);
      ++latch->left;
    }
    bool started = false;
    try {
      started = pool().submit([latch, &guarded, t] {
        guarded(t);
        std::lock_guard<std::mutex> lk(latch->m);
        if (--latch->left == 0) latch->cv.notify_all();
      });
    } catch (...) {  // no room for the task: the parts go to the threads started so far
    }
    if (!started) {
      std::lock_guard<std::mutex> lk(latch->m);
      --latch->left;
      break;
    }
  }
  guarded(0);
  std::unique_lock<std::mutex> lk(latch->m);
  latch->cv.wait(lk, [&] { return latch->left == 0; });
  if (failed) std::rethrow_exception(failed);
}

}  // namespace qlvo
