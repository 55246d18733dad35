// Multistart: the job pool of a problem (jobs, presets) and its run at the nonlinear solve, each
// job on a copy of the problem, the best local solution kept.
#include "analyses/analyses.h"
#include "highs/highs.h"
#include "slp.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <random>

using namespace qlvo;

namespace {

constexpr int kFilterPoints = 10;
// The most jobs a pool holds: each is a solve of its own, and a preset makes its jobs at the call.
constexpr int kMaxJobs = 100000;

// `more` jobs are refused at the call when the pool would hold more than kMaxJobs.
void checkRoomForJobs(const QLVOprob_s* p, int64_t more) {
  int64_t have = static_cast<int64_t>(p->msJobs.size());
  if (more > kMaxJobs - have)
    raise(kQlvoErrInvalidArgument, "%lld more jobs: a multistart pool holds at most %d (%lld are scheduled)",
          (long long)more, kMaxJobs, (long long)have);
}

// ---- adding jobs ----

struct JobArgs {
  const char* desc;
  int ninit;
  const int* colind;
  const double* initial;
  int nint;
  const int* intids;
  const int* intvals;
  int ndbl;
  const int* dblids;
  const double* dblvals;
  void* data;
};

// The job of the arguments (checked: columns, finite values, control ids and types).
MsJob makeJob(QLVOprob_s* p, const JobArgs& a) {
  if (a.ninit < 0 || a.nint < 0 || a.ndbl < 0) raise(kQlvoErrInvalidArgument, "negative count");
  MsJob job;
  if (a.desc) job.hasDesc = true, job.desc = a.desc;
  if (a.ninit > 0 && !a.colind && !a.initial)
    raise(kQlvoErrInvalidArgument, "starting values without columns or values");
  for (int k = 0; k < a.ninit; ++k) {
    int c = a.colind ? a.colind[k] : k;
    checkCol(p, c);
    job.cols.push_back(c);
    if (a.initial) {
      checkFinite(a.initial[k], "starting value");
      job.vals.push_back(a.initial[k]);
    }
  }
  if (a.nint > 0) needPtr(a.intids, "intids"), needPtr(a.intvals, "intvals");
  for (int k = 0; k < a.nint; ++k) {
    controlEntry(a.intids[k], 'i');
    job.ints.emplace_back(a.intids[k], a.intvals[k]);
  }
  if (a.ndbl > 0) needPtr(a.dblids, "dblids"), needPtr(a.dblvals, "dblvals");
  for (int k = 0; k < a.ndbl; ++k) {
    controlEntry(a.dblids[k], kCaDbl);
    job.dbls.emplace_back(a.dblids[k], a.dblvals[k]);
  }
  job.data = a.data;
  return job;
}

// Reproducible: from the seed control and the job's place in the pool.
uint64_t nextSeed(QLVOprob_s* p) {
  return static_cast<uint64_t>(ctlInt(p, QLVO_RANDOMSEED)) * 1000003u + p->msJobs.size() + 1;
}

int addJob(QLVOprob_s* p, const JobArgs& a) {
  MsJob job = makeJob(p, a);
  checkRoomForJobs(p, 1);
  job.seed = nextSeed(p);
  p->msJobs.push_back(std::move(job));
  return 0;
}

int addPreset(QLVOprob_s* p, int preset, int maxjobs, const JobArgs& a) {
  if (preset != kQlvoMsPresetRandom && preset != kQlvoMsPresetRandomFeasible)
    raise(kQlvoErrInvalidArgument,
          "unknown multistart preset %d (%d: random starting points, %d: random starting points of least initial "
          "infeasibility)",
          preset, kQlvoMsPresetRandom, kQlvoMsPresetRandomFeasible);
  if (maxjobs < 1) raise(kQlvoErrInvalidArgument, "maxjobs %d: a preset needs at least one job", maxjobs);
  MsJob base = makeJob(p, a);
  base.randomAll = true;
  base.filter = preset == kQlvoMsPresetRandomFeasible ? kFilterPoints : 0;
  checkRoomForJobs(p, maxjobs);
  size_t had = p->msJobs.size();
  try {  // all or none of the preset's jobs
    p->msJobs.reserve(had + static_cast<size_t>(maxjobs));
    for (int k = 0; k < maxjobs; ++k) {
      MsJob job = base;
      job.seed = nextSeed(p);
      p->msJobs.push_back(std::move(job));
    }
  } catch (...) {
    p->msJobs.erase(p->msJobs.begin() + static_cast<std::ptrdiff_t>(had), p->msJobs.end());
    throw;
  }
  return 0;
}

// ---- running jobs ----

// The problem as it was when the solve began: every job's copy is made from it, so that copies
// made while the problem itself is being solved read nothing the solve changes.
struct Template {
  QLVOprob_s t;
  explicit Template(QLVOprob_s* p) {
    t.ctl = p->ctl;
    copyModel(&t, p, false);
    t.name = p->name;
  }
};

// A HiGHS instance of the pool for one job.
struct JobHighs {
  void* h = highsSpare();
  ~JobHighs() { releaseHighs(h); }
};

double randomIn(std::mt19937_64& rng, double lo, double up, double start, bool integer) {
  double s = 10 * std::max(1.0, std::fabs(start));
  double a = lo > -kInf ? lo : std::min(start - s, up > kInf / 2 ? start - s : up - 2 * s);
  double b = up < kInf ? up : std::max(start + s, a + 2 * s);
  if (lo > -kInf && up >= kInf) b = std::max(start, lo) + s;
  double v = std::uniform_real_distribution<double>(a, b)(rng);
  return integer ? std::min(up, std::max(lo, std::round(v))) : v;
}

// Sum of the violations of every row at x (nonlinear parts evaluated); infinite when one fails.
double violation(NlFunctions& fn, const std::vector<double>& x) {
  QLVOprob_s* p = fn.p;
  double v = 0;
  for (int i = 0; i < p->nrows(); ++i) {
    double a = 0, lo, up;
    int k = fn.rowFn[i];
    if (k >= 0) {
      if (!fn.rowActivity(k, x.data(), a, nullptr)) return INFINITY;
    } else {
      for (auto& c : rowsOf(p)[i]) a += c.val * x[c.idx];
    }
    rowBounds(p, i, lo, up);
    v += std::max(0.0, lo > -kInf ? lo - a : 0.0) + std::max(0.0, up < kInf ? a - up : 0.0);
  }
  return v;
}

// The job's starting point on its copy.
std::vector<double> startOf(QLVOprob_s* c, const MsJob& job) {
  int n = c->ncols();
  std::vector<double> base(n, 0.0);
  for (int j = 0; j < n && j < static_cast<int>(c->nlInit.size()); ++j)
    if (!std::isnan(c->nlInit[j])) base[j] = c->nlInit[j];
  std::mt19937_64 rng(job.seed);
  auto draw = [&](std::vector<double>& x, int j) {
    x[j] = randomIn(rng, c->lb[j], c->ub[j], base[j], c->ctype[j] != 'C');
  };
  auto one = [&] {
    std::vector<double> x = base;
    if (job.randomAll)
      for (int j = 0; j < n; ++j) draw(x, j);
    for (size_t k = 0; k < job.cols.size(); ++k) {
      if (job.cols[k] >= n) continue;
      if (job.vals.empty())
        draw(x, job.cols[k]);
      else
        x[job.cols[k]] = job.vals[k];
    }
    return x;
  };
  std::vector<double> best = one();
  if (job.filter > 1) {
    NlFunctions fn(c);
    double bv = violation(fn, best);
    for (int t = 1; t < job.filter; ++t) {
      std::vector<double> x = one();
      double v = violation(fn, x);
      if (v < bv) bv = v, best = std::move(x);
    }
  }
  return best;
}

bool isSolution(const Results& r) { return r.nlpstatus == kQlvoNlpSolution && r.avail != kQlvoSolAvailNone; }

// Whether a is better than b (b possibly without a solution), in the problem's sense.
bool better(const Results& a, const Results& b, int sense) {
  if (!isSolution(a)) return false;
  if (!isSolution(b)) return true;
  return sense * a.objval < sense * b.objval - 1e-9 * (1 + std::fabs(b.objval));
}

// One multistart solve, shared by the threads working on it. Items in the pool's order: item 0 is
// the problem itself (solved on the calling thread), item k + 1 job k. Threads take the jobs in
// order; a finished item is settled once every item before it is (one thread settles at a time, in
// order: the best result is kept and mswinner fires there), so the result and the winner events do
// not depend on which thread finishes first.
class MsRun {
 public:
  MsRun(QLVOprob_s* p, int team, int highsThreads, const std::function<bool()>& stop, Results& r)
      : p_(p),
        tmpl_(p),
        jobs_(p->msJobs),  // callbacks cannot change the pool of a running solve
        stop_(stop),
        r_(r),
        highsThreads_(highsThreads),
        window_(2 * team + 2),
        limit_(ctlDbl(p, QLVO_TIMELIMIT)),
        t0_(std::chrono::steady_clock::now()),
        items_(p->msJobs.size() + 1) {}

  // The work of thread t (0: the calling thread, which first solves the problem itself).
  void work(int t, void* h) {
    highsSchedulerHere(highsThreads_);  // a pool thread's scheduler may be of an earlier count
    if (t == 0) solveBase(h);
    for (;;) {
      int k = next_.fetch_add(1);
      if (k >= static_cast<int>(jobs_.size())) return;
      waitWindow(k + 1);
      Item it;
      try {
        it = runJob(k);
      } catch (...) {  // a copy that could not be made or set up: the job is dropped
        it = Item{};
        fail(std::current_exception());
      }
      settle(k + 1, std::move(it));
    }
  }

  // After every thread has returned: the result in r, or the failure of the solve raised.
  void finish() {
    if (fatal_) std::rethrow_exception(fatal_);
    if (!isSolution(r_) && baseError_.code) throw baseError_;
    r_.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();  // of every job
    if (!isSolution(r_) || r_.stop != kQlvoStopNone) return;
    if (p_->stopReq.load()) {
      r_.solvestatus = kQlvoSolveStopped;
      r_.stop = p_->stopReason.load() ? p_->stopReason.load() : kQlvoStopCtrlC;
    } else if (timeCut_.load()) {
      r_.solvestatus = kQlvoSolveStopped;
      r_.stop = kQlvoStopTimeLimit;
    }
  }

 private:
  struct Item {
    std::unique_ptr<ProblemCopy> copy;  // kept until settled: mswinner gets its handle
    bool counts = false;            // solved, and msjobend left the result to the library's judgement
    bool ready = false;
  };

  // Job k is not to be solved: the solve stops, or a callback ended the multistart at an earlier job.
  bool halted(int k) const { return abort_.load() || k > endAt_.load() || p_->stopReq.load() || stop_(); }

  double timeLeft() const {
    if (limit_ >= kInf) return INFINITY;
    return limit_ - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
  }

  void endAt(int k) {
    int cur = endAt_.load();
    while (k < cur && !endAt_.compare_exchange_weak(cur, k)) {
    }
  }

  // The first failure of the library's own code ends the solve; later ones add nothing.
  void fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lk(m_);
    if (!fatal_) fatal_ = e;
    abort_.store(true);
  }

  // The problem itself, from its own starting point; an evaluation error there leaves the jobs to try.
  void solveBase(void* h) {
    Results br;
    try {
      slpSolve(p_, h, highsThreads_, stop_, br);
    } catch (const Error& e) {
      if (e.code != kQlvoErrEvaluation) fail(std::current_exception());
      baseError_ = e;
      br = Results{};
    } catch (...) {
      fail(std::current_exception());
      br = Results{};
    }
    base_ = std::move(br);
    settle(0, Item{});
  }

  void waitWindow(int i) {  // a job starts at most window_ items ahead of the last settled one
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return i < settled_ + window_; });
  }

  Item runJob(int k) {
    Item it;
    const MsJob& job = jobs_[k];
    if (halted(k)) return it;
    double left = timeLeft();
    if (left <= 0) {
      timeCut_.store(true);
      return it;
    }
    it.copy = std::make_unique<ProblemCopy>(const_cast<QLVOprob_s*>(&tmpl_.t), p_);
    QLVOprob_s* c = it.copy->c;
    for (auto& [id, v] : job.ints) QLVOsetintcontrol64(c, id, v);
    for (auto& [id, v] : job.dbls) QLVOsetdblcontrol(c, id, v);
    if (left < ctlDbl(c, QLVO_TIMELIMIT)) QLVOsetdblcontrol(c, QLVO_TIMELIMIT, left);  // the solve's own limit
    c->nlInit = startOf(c, job);
    it.copy->take();
    SolvingHere here(c);
    const char* desc = job.hasDesc ? job.desc.c_str() : nullptr;
    int status = 0;
    fireMsJob(p_, kQlvoCbmsjobstart, c, job.data, desc, &status);
    if (status == 2) endAt(k);
    if (status == 0 && !c->stopReq.load() && !halted(k)) {
      Results jr;
      try {
        JobHighs jh;
        slpSolve(
            c, jh.h, highsThreads_, [&] { return c->stopReq.load() || halted(k); }, jr);
      } catch (const Error& e) {
        emit(p_, 0, kQlvoMsgWarning, fmt("multistart job failed: %s", e.text.c_str()));
        jr = Results{};
        jr.solvestatus = kQlvoSolveFailed;
      }
      if (jr.stop == kQlvoStopTimeLimit) timeCut_.store(true);
      c->res = std::move(jr);
      status = 0;
      fireMsJob(p_, kQlvoCbmsjobend, c, job.data, desc, &status);
      if (status == 2) endAt(k);
      it.counts = status == 0;
    }
    stopFrom(c);
    return it;
  }

  // A callback of the job failed or asked to stop: the whole solve stops.
  void stopFrom(QLVOprob_s* c) {
    if (c->stopReq.load()) requestStop(p_, c->stopReason.load());
  }

  // Item i is finished: settled now if every item before it is, else by the thread that settles its
  // predecessor.
  void settle(int i, Item it) {
    std::unique_lock<std::mutex> lk(m_);
    items_[i] = std::move(it);
    items_[i].ready = true;
    if (settling_) return;
    settling_ = true;
    while (settled_ < static_cast<int>(items_.size()) && items_[settled_].ready) {
      int at = settled_;
      Item cur = std::move(items_[at]);
      lk.unlock();
      try {
        apply(at, cur);
      } catch (...) {
        fail(std::current_exception());
      }
      cur.copy.reset();
      lk.lock();
      ++settled_;
      cv_.notify_all();
    }
    settling_ = false;
  }

  // In item order: the problem's own result first, then each job's that is better.
  void apply(int i, Item& it) {
    if (i == 0) {
      r_ = std::move(base_);
      return;
    }
    int k = i - 1;
    if (!it.copy || !it.counts || k > endAt_.load()) return;
    QLVOprob_s* c = it.copy->c;
    if (!better(c->res, r_, p_->sense)) return;
    r_ = c->res;
    const MsJob& job = jobs_[k];
    SolvingHere here(c);
    fireMsWinner(p_, c, job.data, job.hasDesc ? job.desc.c_str() : nullptr);
    stopFrom(c);
  }

  QLVOprob_s* p_;
  const Template tmpl_;
  const std::vector<MsJob> jobs_;
  const std::function<bool()>& stop_;
  Results& r_;
  const int highsThreads_;
  const int window_;
  const double limit_;
  const std::chrono::steady_clock::time_point t0_;

  std::atomic<int> next_{0};                      // the next job to take
  std::atomic<int> endAt_{INT_MAX};               // a callback ended the multistart at this job
  std::atomic<bool> abort_{false};                // the library failed: nothing more is solved
  std::atomic<bool> timeCut_{false};              // the time limit cut jobs short
  Results base_;                                  // the problem's own result, until settled
  Error baseError_{0, ""};                        // its evaluation error at the starting point

  std::mutex m_;  // items_, settled_, settling_, fatal_
  std::condition_variable cv_;
  std::vector<Item> items_;
  int settled_ = 0;
  bool settling_ = false;
  std::exception_ptr fatal_;
};

}  // namespace

namespace qlvo {

void msSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r) {
  int team = std::min<int>(threads > 0 ? threads : automaticThreads(), static_cast<int>(p->msJobs.size()) + 1);
  MsRun run(p, team, threads, stop, r);
  runOnThreads(team, [&](int t) { run.work(t, h); });
  run.finish();
}

}  // namespace qlvo

// ---- entry points ----

#define QLVO_JOB_ARGS(desc, data) \
  JobArgs { desc, ninit, colind, initial, nint, intids, intvals, ndbl, dblids, dblvals, data }

extern "C" QLVO_API int QLVOmsaddjob(QLVOprob prob, const char* description, int ninit, const int* colind,
                                     const double* initial, int nint, const int* intids, const int* intvals, int ndbl,
                                     const int* dblids, const double* dblvals, void* data) {
  return guard(prob, "QLVOmsaddjob", kMeta, [&] { return addJob(prob, QLVO_JOB_ARGS(description, data)); });
}

// The checks of the sized forms: every array given holds its count.
static void checkJobSizes(int ninit, const int* colind, int64_t colind_n, const double* initial, int64_t initial_n,
                          int nint, int64_t intids_n, int64_t intvals_n, int ndbl, int64_t dblids_n,
                          int64_t dblvals_n) {
  if (colind) checkSize(colind_n, ninit, "colind");
  if (initial) checkSize(initial_n, ninit, "initial");
  checkSize(intids_n, nint, "intids");
  checkSize(intvals_n, nint, "intvals");
  checkSize(dblids_n, ndbl, "dblids");
  checkSize(dblvals_n, ndbl, "dblvals");
}

extern "C" QLVO_API int QLVOmsaddjob_witharraysizes(QLVOprob prob, const char* description, int ninit,
                                                    const int* colind, int64_t colind_n, const double* initial,
                                                    int64_t initial_n, int nint, const int* intids, int64_t intids_n,
                                                    const int* intvals, int64_t intvals_n, int ndbl, const int* dblids,
                                                    int64_t dblids_n, const double* dblvals, int64_t dblvals_n,
                                                    void* data) {
  return guard(prob, "QLVOmsaddjob", kMeta, [&] {
    checkJobSizes(ninit, colind, colind_n, initial, initial_n, nint, intids_n, intvals_n, ndbl, dblids_n, dblvals_n);
    return addJob(prob, QLVO_JOB_ARGS(description, data));
  });
}

extern "C" QLVO_API int QLVOmsaddpreset(QLVOprob prob, const char* description, int preset, int maxjobs, void* data) {
  return guard(prob, "QLVOmsaddpreset", kMeta, [&] {
    return addPreset(prob, preset, maxjobs,
                     JobArgs{description, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, data});
  });
}

extern "C" QLVO_API int QLVOmsaddcustompreset(QLVOprob prob, const char* description, int preset, int maxjobs,
                                              int ninit, const int* colind, const double* initial, int nint,
                                              const int* intids, const int* intvals, int ndbl, const int* dblids,
                                              const double* dblvals, void* data) {
  return guard(prob, "QLVOmsaddcustompreset", kMeta,
               [&] { return addPreset(prob, preset, maxjobs, QLVO_JOB_ARGS(description, data)); });
}

extern "C" QLVO_API int QLVOmsaddcustompreset_witharraysizes(QLVOprob prob, const char* description, int preset,
                                                             int maxjobs, int ninit, const int* colind,
                                                             int64_t colind_n, const double* initial, int64_t initial_n,
                                                             int nint, const int* intids, int64_t intids_n,
                                                             const int* intvals, int64_t intvals_n, int ndbl,
                                                             const int* dblids, int64_t dblids_n, const double* dblvals,
                                                             int64_t dblvals_n, void* data) {
  return guard(prob, "QLVOmsaddcustompreset", kMeta, [&] {
    checkJobSizes(ninit, colind, colind_n, initial, initial_n, nint, intids_n, intvals_n, ndbl, dblids_n, dblvals_n);
    return addPreset(prob, preset, maxjobs, QLVO_JOB_ARGS(description, data));
  });
}

extern "C" QLVO_API int QLVOmsclear(QLVOprob prob) {
  return guard(prob, "QLVOmsclear", kMeta, [&] {
    prob->msJobs.clear();
    return 0;
  });
}

extern "C" QLVO_API int QSLPmsaddjob(QSLPprob nlp, const char* description, int ninit, const int* colind,
                                     const double* initial, int nint, const int* intids, const int* intvals, int ndbl,
                                     const int* dblids, const double* dblvals, void* data) {
  return guardSlp(nlp, "QSLPmsaddjob", kMeta,
                  [&](QLVOprob_s* p) { return addJob(p, QLVO_JOB_ARGS(description, data)); });
}
extern "C" QLVO_API int QSLPmsaddpreset(QSLPprob nlp, const char* description, int preset, int maxjobs, void* data) {
  return guardSlp(nlp, "QSLPmsaddpreset", kMeta, [&](QLVOprob_s* p) {
    return addPreset(p, preset, maxjobs,
                     JobArgs{description, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, data});
  });
}
extern "C" QLVO_API int QSLPmsaddcustompreset(QSLPprob nlp, const char* description, int preset, int maxjobs, int ninit,
                                              const int* colind, const double* initial, int nint, const int* intids,
                                              const int* intvals, int ndbl, const int* dblids, const double* dblvals,
                                              void* data) {
  return guardSlp(nlp, "QSLPmsaddcustompreset", kMeta,
                  [&](QLVOprob_s* p) { return addPreset(p, preset, maxjobs, QLVO_JOB_ARGS(description, data)); });
}
extern "C" QLVO_API int QSLPmsclear(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPmsclear", kMeta, [&](QLVOprob_s* p) {
    p->msJobs.clear();
    return 0;
  });
}
