// The rows a solve gives up. A model built by rows gets its column form at its first hand-off to
// HiGHS; from then on, while nothing reads the rows, that form holds the matrix alone, as for a model
// loaded column-wise: HiGHS takes its copy without the rows (about 136 bytes a row of six entries)
// beside the two column forms. Rows built again later (rowsOf) are kept for good.
#include "internal.h"

#include <condition_variable>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qlvo {

namespace {
// Fewer rows are freed on the calling thread: a thread would cost more than it saves.
constexpr size_t kAsideFrom = size_t{1} << 14;
}  // namespace

RowStore dropRows(QLVOprob_s* p) {
  RowStore gone;
  const ColMatrix* c = colsNow(p);
  if (p->rowsDropped.load() == 2 || p->rowsPending.load() || !c ||
      c->start.size() != static_cast<size_t>(p->ncols()) + 1)
    return gone;
  std::lock_guard<std::mutex> lk(p->rowsMtx);
  gone.swap(p->rowStore);
  p->rowsPending.store(true, std::memory_order_release);
  p->rowsDropped.store(1);
  return gone;
}

struct RowsFreed::Job {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  RowStore fresh;  // nrows empty rows, made on the thread
};

void RowsFreed::start(QLVOprob_s* p, RowStore rows) {
  if (rows.empty()) return;
  const size_t n = rows.size();
  if (n >= kAsideFrom) {
    auto job = std::make_shared<Job>();
    auto box = std::make_shared<RowStore>(std::move(rows));
    bool started = runOnPool([job, box, n] {
      RowStore fresh;
      try {
        fresh.resize(n);
      } catch (...) {  // restore() tries again
      }
      RowStore().swap(*box);
#if defined(__GLIBC__)
      malloc_trim(0);  // the rows' small blocks were freed inside the heap: their pages go back
#endif
      std::lock_guard<std::mutex> lk(job->m);
      job->fresh.swap(fresh);
      job->done = true;
      job->cv.notify_all();
    });
    if (started) {
      job_ = std::move(job);
      return;
    }
    rows.swap(*box);
  }
  RowStore().swap(rows);
  restore(p);
}

void RowsFreed::restore(QLVOprob_s* p) {
  RowStore fresh;
  if (job_) {
    std::unique_lock<std::mutex> lk(job_->m);
    job_->cv.wait(lk, [this] { return job_->done; });
    fresh.swap(job_->fresh);
    lk.unlock();
    job_.reset();
  }
  std::lock_guard<std::mutex> lk(p->rowsMtx);
  const size_t n = static_cast<size_t>(p->nrows());
  if (!p->rowsPending.load() || p->rowStore.size() == n) return;  // built meanwhile
  try {
    if (fresh.size() == n)
      p->rowStore.swap(fresh);
    else
      p->rowStore.resize(n);
  } catch (...) {  // no room for them now: the first reader builds the rows in full (rowsOf)
  }
}

}  // namespace qlvo
