// Multistart: the job pool of a problem (jobs, presets) and its run at the nonlinear solve, each
// job on a copy of the problem, the best local solution kept.
#include "../analysis.h"
#include "slp.h"

#include <cmath>
#include <random>

using namespace qlvo;

namespace {

constexpr int kFilterPoints = 10;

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
  for (int k = 0; k < maxjobs; ++k) {
    MsJob job = base;
    job.seed = nextSeed(p);
    p->msJobs.push_back(std::move(job));
  }
  return 0;
}

// ---- running jobs ----

// A copy of the problem for one job: registered as a live handle (callbacks get it), sharing the
// problem's nonlinear companion for the user functions; never destroyed through QLVOdestroyprob.
struct JobCopy {
  QLVOprob_s* c = nullptr;
  QLVOprob_s* prevSolving = nullptr;

  explicit JobCopy(QLVOprob_s* p) {
    c = new QLVOprob_s;
    c->magic = kMagic;
    c->kind = kKindProb;
    c->owner = c;
    c->ctl = p->ctl;
    copyModel(c, p, false);
    c->name = p->name;
    c->slp = p->slp;
    c->msParent = p;
    {
      std::lock_guard<std::mutex> lk(p->cbMtx);
      for (auto& [kind, list] : p->cbs)
        if ((kind >= kQlvoCbslpcascadeend && kind <= kQlvoCbslpdrcol) || kind == kQlvoCbnlpcoefevalerror ||
            kind == kQlvoCbslppreupdatelinearization ||
            (kind >= kQslpCbcascadeend && kind <= kQslpCbitervar && kind != kQslpCbdestroy) ||
            kind == kQslpCbpreupdatelinearization || kind == kQslpCbintsol)
          c->cbs[kind] = list;
      c->cbSeq = p->cbSeq;
    }
    registerHandle(c);
  }
  // The copy is being solved on this thread: reads from its callbacks are allowed.
  void take() {
    c->inuse.store(1);
    prevSolving = tlSolving;
    tlSolving = c;
  }
  void give() {
    c->inuse.store(0);
    tlSolving = prevSolving;
  }
  ~JobCopy() {
    unregisterHandle(c);
    c->slp = nullptr;
    delete c;
  }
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
      for (auto& c : p->rows[i]) a += c.val * x[c.idx];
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

}  // namespace

namespace qlvo {

void msSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r) {
  // the problem itself first; an evaluation error at its own start leaves the jobs to try
  Error baseError{0, ""};
  try {
    slpSolve(p, h, threads, stop, r);
  } catch (const Error& e) {
    if (e.code != kQlvoErrEvaluation) throw;
    baseError = e;
    r = Results{};
  }
  std::vector<MsJob> jobs = p->msJobs;  // callbacks cannot change the pool of a running solve
  for (const MsJob& job : jobs) {
    if (stop()) break;
    const char* desc = job.hasDesc ? job.desc.c_str() : nullptr;
    JobCopy copy(p);
    QLVOprob_s* c = copy.c;
    for (auto& [id, v] : job.ints) QLVOsetintcontrol64(c, id, v);
    for (auto& [id, v] : job.dbls) QLVOsetdblcontrol(c, id, v);
    c->nlInit = startOf(c, job);
    copy.take();
    int status = 0;
    fireMsJob(p, kQlvoCbmsjobstart, c, job.data, desc, &status);
    bool end = status == 2;
    bool interrupted = false;
    if (status == 0 && !c->stopReq.load() && !stop()) {
      Results jr;
      try {
        slpSolve(
            c, h, threads, [&] { return c->stopReq.load() || stop(); }, jr);
      } catch (const Error& e) {
        emit(p, 0, kQlvoMsgWarning, fmt("multistart job failed: %s", e.text.c_str()));
        jr = Results{};
        jr.solvestatus = kQlvoSolveFailed;
      }
      c->res = jr;
      interrupted = c->stopReq.load() != 0;
      status = 0;
      fireMsJob(p, kQlvoCbmsjobend, c, job.data, desc, &status);
      if (status == 2) end = true;
      if (status == 0 && better(c->res, r, p->sense)) {
        r = c->res;
        fireMsWinner(p, c, job.data, desc);
      }
    }
    interrupted |= c->stopReq.load() != 0;
    copy.give();
    if (interrupted) {  // a callback of the job failed or asked to stop: the whole solve stops
      p->stopReason.store(c->stopReason.load());
      p->stopReq.store(1);
    }
    if (end || interrupted) break;
  }
  if (!isSolution(r) && baseError.code) throw baseError;
  if (p->stopReq.load() && r.stop == kQlvoStopNone && isSolution(r)) {
    r.solvestatus = kQlvoSolveStopped;
    r.stop = p->stopReason.load() ? p->stopReason.load() : kQlvoStopCtrlC;
  }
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
