// The rows a solve gives up. A model built by rows gets its column form at its first hand-off to
// HiGHS; from then on, while nothing reads the rows, that form holds the matrix alone, as for a model
// loaded column-wise: HiGHS takes its copy without the rows (about 112 bytes a row of six entries)
// beside the two column forms. Rows built again later (rowsOf) are kept for good.
#include "internal.h"

#include <condition_variable>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qlvo {

namespace {
// Fewer rows holding fewer entries are freed on the calling thread, and their memory left to the
// heap: a thread would cost more than it saves.
constexpr size_t kRowsAside = size_t{1} << 14, kEntriesAside = size_t{1} << 18;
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

void rowSlots(const QLVOprob_s* p) {
  if (p->rowsPending.load() && p->rowStore.size() != static_cast<size_t>(p->nrows()))
    RowStore(static_cast<size_t>(p->nrows())).swap(p->rowStore);
}

struct RowsFreed::Job {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

void RowsFreed::start(RowStore rows, size_t entries) {
  if (rows.size() >= kRowsAside || entries >= kEntriesAside) {
    auto job = std::make_shared<Job>();
    auto box = std::make_shared<RowStore>(std::move(rows));
    bool started = runOnPool([job, box] {
      RowStore().swap(*box);
#if defined(__GLIBC__)
      malloc_trim(0);  // the rows' small blocks were freed inside the heap: their pages go back
#endif
      std::lock_guard<std::mutex> lk(job->m);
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
}

void RowsFreed::wait() {
  if (!job_) return;
  std::unique_lock<std::mutex> lk(job_->m);
  job_->cv.wait(lk, [this] { return job_->done; });
  lk.unlock();
  job_.reset();
}

}  // namespace qlvo
