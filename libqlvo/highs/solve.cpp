// The solve entry: QLVOoptimize, QLVOlpoptimize and QLVOmipoptimize over one core that takes the
// problem (in-use flag, SIGINT owner), chooses how the problem is solved, runs that path without the
// problem's lock and keeps its results; QLVOinterrupt stops a running solve.
#include "analyses/analyses.h"
#include "search/search.h"
#include "slp/slp.h"
#include "highs/highs.h"
#include "qp/qp.h"

#include <cstring>
#include <system_error>
#include <thread>

namespace qlvo {

namespace {

// One call of the core, shared by its steps.
struct SolveJob {
  QLVOprob_s* p = nullptr;
  const char* fn = nullptr;
  int mode = kSolveOptimize;
  int* solvestatus = nullptr;  // outputs of the call (may be null)
  int* solstatus = nullptr;
  std::string flags;
  bool relax = false;
  int threads = 0;
  double checkSeconds = 0;  // the convexity check of this solve's model
  // The time limit counts from here: the model's build (encodings, checks) is part of the solve.
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::shared_ptr<Build> build;
  Results r;
  bool dropRows = false;  // the solve reads no row of the problem once its model is built
  bool warm = false;      // the run starts from where the kept model's last run ended
  RowStore given;         // the rows given up, until HiGHS holds its copy of the model
  RowsFreed rowsFreed;    // then freed while HiGHS runs
  std::shared_ptr<ConvexQuad> quad;  // convex quadratic parts left to the search's planes
};

// A way of solving: prepare runs under the problem's lock (checks, model, instance), run without it
// (the problem is in use; callbacks may read it). Both raise Error on failure.
struct SolvePath {
  const char* name;
  void (*prepare)(SolveJob&);
  void (*run)(SolveJob&, SolveCtx&);
};

std::string checkFlags(const char* flags, const char* allowed) {
  std::string f = flags ? flags : "";
  for (char ch : f)
    if (!std::strchr(allowed, ch) || ch == 0)
      raise(kQlvoErrInvalidArgument, "unknown flag letter '%c' (accepted: \"%s\")", ch, allowed);
  return f;
}

// ---- HiGHS: LP, MIP and convex QP, one objective or several --------------------------------------

// keep: the path runs the model as HiGHS holds it from the last run when it can (a single run of
// HiGHS); the other paths change the instance's model or read the model's arrays, and take a kept
// model built afresh.
void prepareHighs(SolveJob& j, bool keep) {
  QLVOprob_s* p = j.p;
  // Several objectives change the model between their runs: it is built afresh each time.
  bool reuse = p->objN.empty();
  auto cached = std::static_pointer_cast<Build>(p->solveCache);
  bool kept = keep && cached && cached->keptIn && cached->keptIn == p->highs &&
              keptHessian(p, *cached, j.checkSeconds);
  bool epigraph = j.quad != nullptr;
  if (reuse && cached && cached->relax == j.relax && cached->epigraph == epigraph && (kept || !cached->released)) {
    j.build = std::move(cached);
  } else {
    kept = false;
    p->solveCache.reset();
    j.build = std::make_shared<Build>();
    j.build->epigraph = epigraph;
    if (epigraph) j.build->epiCount = static_cast<int>(j.quad->blocks.size());
    buildModel(p, *j.build, j.relax);
    try {
      j.build->m.finish([p] { return solveStopWanted(p); });
    } catch (const BuildStopped&) {  // the solve ends as interrupted; the model is not kept
      j.build->endsAtOnce = kHighsModelStatusInterrupt;
    }
    j.checkSeconds = j.build->checkSeconds;
    if (reuse && !j.build->endsAtOnce) p->solveCache = j.build;
  }
  j.threads = highsAcquire(p, ctlInt(p, QLVO_THREADS));
  // A kept model most of whose rows and columns changed starts afresh (with its presolve).
  j.warm = kept;
  if (kept && 2 * j.build->changes >= static_cast<int64_t>(j.build->m.ncol) + j.build->m.nrow) {
    highsCheck(Highs_clearSolver(p->highs), "a fresh start");
    j.warm = false;
  }
  j.build->changes = 0;
  j.build->m.kept = kept;
  j.build->m.handed = false;
  j.build->keptIn = nullptr;  // until this run ends with the instance holding the model
  // HiGHS takes its copy of the matrix without the problem's rows beside it; a kept model holds
  // its own, and the rows go while the column form is up to date with them.
  if (j.dropRows && !j.build->endsAtOnce) j.given = kept ? dropRows(p) : j.build->m.dropStoreRows(p);
}

// One HiGHS run: it reads nothing of the rows once the model is built.
void prepareSingle(SolveJob& j) {
  j.dropRows = true;
  prepareHighs(j, true);
}

// The paths that read the model's rows after it is built (the own search: propagation, heuristics,
// cuts; several objectives: a row per level added, the model's matrix made again from its rows):
// the rows of a problem held column-wise alone are built first and the model's empty views of them
// pointed at them (the model may come from the cache, made while the rows were not there), all of
// them when the rows it viewed were given up since.
void prepareWithRows(SolveJob& j) {
  prepareHighs(j, false);
  HModel& m = j.build->m;
  const RowStore& rows = rowsOf(j.p);
  for (int i = 0, r = std::min(j.p->nrows(), m.nrow); i < r; ++i)
    if (m.rowsGone || (m.rlen[i] == 0 && !rows[i].empty()))
      m.setRow(i, rows[i].data(), rows[i].size(), m.rlo[i], m.rup[i]);
  m.rowsGone = false;
}

// After a single run that left the model with the instance (not left alone, not failed): the model
// stays there for the next solve, the changes passed on to it (kept.cpp), and its arrays go. A MIP's
// solution is kept as the next run's start.
void keepModel(SolveJob& j) {
  Build& b = *j.build;
  HModel& m = b.m;
  if (!j.p->highs || !m.handed || !b.plain || m.ncol == 0 || j.p->solveCache != j.build) return;
  // (arrays still held: released only once kept)
  if (!b.released) {
    b.droppedEntries = highsDropsSome(j.p->highs, m.values(), m.nnz);
    // a QP whose matrix or Hessian HiGHS holds without some entries is passed whole each time (its
    // route reads the model back: a Hessian of entries 1e-10 was read back as none, and warm
    // re-solves answered the LP left, OPTIMAL at a vertex far from the optimum)
    if (m.qp && (b.droppedEntries || highsDropsSome(j.p->highs, m.qval.data(), m.qval.size()))) return;
  }
  b.keptIn = j.p->highs;
  if (!b.released) m.releaseArrays();
  b.released = true;
  m.keptStart.clear();
  if (m.mip && j.r.x.size() == static_cast<size_t>(m.ncol)) m.keptStart = j.r.x;
}

// An LP whose columns are all free and whose rows are all equalities, of kFreeSystemEntries entries
// or more: its optimum is wherever its rows hold, or it has none. HiGHS's dual simplex makes some
// two iterations per row there on a basis whose factor fills (rows 5 % dense: 1,200 columns 10.8 s
// against 1.1 s by its interior point method, 2,000 columns 114 s against 4 s).
constexpr size_t kFreeSystemEntries = 10000;
bool freeSystem(const HModel& m) {
  if (m.mip || m.qp || m.nnz < kFreeSystemEntries || m.nrow == 0) return false;
  const double *lo = m.lows(), *up = m.ups();
  if (!lo || !up || m.rlo.size() < static_cast<size_t>(m.nrow) || m.rup.size() < static_cast<size_t>(m.nrow)) return false;
  for (int j = 0; j < m.ncol; ++j)
    if (lo[j] > -kInf || up[j] < kInf) return false;
  for (int i = 0; i < m.nrow; ++i)
    if (m.rlo[i] != m.rup[i]) return false;
  return true;
}

// HiGHS's tolerances are absolute: an LP or MIP whose costs are all near 1e-7 ended at a vertex
// whose reduced costs were within the optimality tolerance however wrong their signs. HiGHS runs
// it with its objective scaled by a power of two to a largest cost about 1 (the same problem), and
// gives its answer back unscaled; the absolute gap is scaled with it. A quadratic objective, and
// several objectives, keep their own ways (a scale of 0).
// run: the model HiGHS runs when it is not the build's (a copy in other units).
void scaleObjective(SolveJob& j, const HModel* run) {
  const HModel& m = run ? *run : j.build->m;
  double cmax = 0, cmin = INFINITY;
  auto take = [&](double v) {
    if (v != 0 && std::isfinite(v)) cmax = std::max(cmax, std::fabs(v)), cmin = std::min(cmin, std::fabs(v));
  };
  const double* c = m.costs();
  for (int k = 0; c && k < m.ncol; ++k) take(c[k]);
  if (!run)
    for (double v : j.p->obj) take(v);  // (a kept model's costs changed since)
  int e = !m.qp && j.p->objN.empty() ? objectiveScaleFor(cmax, cmin) : 0;
  highsCheck(Highs_setIntOptionValue(j.p->highs, "user_objective_scale", e), "the objective's scale");
  if (e != 0 && m.mip)
    highsCheck(Highs_setDoubleOptionValue(j.p->highs, "mip_abs_gap", std::ldexp(ctlDbl(j.p, QLVO_MIPABSSTOP), e)),
               "absolute gap");
}

// HiGHS's options for this run; the time since the solve began (the model's build, the convexity
// check) counts against the time limit.
// True when the check already ended the solve (its status is then in the results). run: as for
// scaleObjective.
bool beginRun(SolveJob& j, const HModel* run = nullptr) {
  Build& b = *j.build;
  if (b.endsAtOnce) {
    RunOut o;
    o.status = b.endsAtOnce;
    o.time = j.checkSeconds;
    storeResults(j.p, b, o, j.r, true);
    return true;
  }
  applyOptions(j.p->highs, j.p, j.flags, b.m.mip, j.threads);
  // A warm LP run with no algorithm asked for lets HiGHS choose by the basis it starts from: the
  // primal simplex while that stays primal feasible (new costs, new columns), else the dual.
  char solver[512] = {0};
  HighsInt strategy = 0;
  if (j.warm && !b.m.mip && Highs_getStringOptionValue(j.p->highs, "solver", solver) != kHighsStatusError &&
      Highs_getIntOptionValue(j.p->highs, "simplex_strategy", &strategy) != kHighsStatusError &&
      std::strcmp(solver, "choose") == 0 && strategy == 1)
    highsCheck(Highs_setIntOptionValue(j.p->highs, "simplex_strategy", 0), "simplex strategy");
  // A cold LP with no algorithm asked for and no basis loaded, all free columns in equality rows:
  // HiGHS's interior point method, its crossover giving the basis (freeSystem)
  if (!j.warm && !b.released && !(j.p->analysis && j.p->analysis->basisLoaded) &&
      Highs_getStringOptionValue(j.p->highs, "solver", solver) != kHighsStatusError &&
      std::strcmp(solver, "choose") == 0 && freeSystem(b.m))
    highsCheck(Highs_setStringOptionValue(j.p->highs, "solver", "ipm"), "solver");
  scaleObjective(j, run);
  double tl = ctlDbl(j.p, QLVO_TIMELIMIT);
  if (tl < kInf) {
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - j.began).count();
    highsCheck(Highs_setDoubleOptionValue(j.p->highs, "time_limit", std::max(0.0, tl - spent)), "time_limit");
  }
  return false;
}

void runSingle(SolveJob& j, SolveCtx& ctx) {
  Build& b = *j.build;
  RunOut o;
  // A MIP whose continuous columns reach far from 1 runs as a copy in units of their reach
  // (reachUnits), passed whole: the instance then holds no model to keep.
  std::shared_ptr<HModel> run;
  if (!b.endsAtOnce && b.m.mip && !b.m.qp && !b.m.kept && b.m.built) {
    std::vector<double> units = reachUnits(b.m);
    if (!units.empty()) run = inReachUnits(b.m, units);
  }
  if (beginRun(j, run.get())) return;
  if (!run) run = std::shared_ptr<HModel>(j.build, &b.m);
  // Freed once HiGHS has its copy: the pages a free hands back and the heap's trim would hold up
  // the hand-over's own first touches of the memory it copies into.
  if (!j.given.empty()) ctx.handedOver = [&j] { j.rowsFreed.start(std::move(j.given), j.build->m.nnz); };
  runHighs(j.p->highs, j.p, run, ctx, o);
  // (the instance serves other runs and the nonlinear solver's subproblems as it is)
  if (j.p->highs) Highs_setIntOptionValue(j.p->highs, "user_objective_scale", 0);
  storeResults(j.p, b, o, j.r, true);
  keepModel(j);
}

// A continuous convex QP: HiGHS's QP solver or the library's interior point method, the answer
// checked (qp/qp_route.cpp). The rows stay with the problem (the interior point method reads them).
void prepareQp(SolveJob& j) {
  prepareHighs(j, true);
  QuadCheck check;
  j.build->hessianFactor = nullptr;
  j.build->checkSingular = objectiveCheckOfSolve(j.p, check, j.build->hessianFactor) ? check.singular : -1;
}

void runQp(SolveJob& j, SolveCtx& ctx) {
  Build& b = *j.build;
  if (b.m.mip || !b.m.qp) return runSingle(j, ctx);
  if (beginRun(j)) return;
  double tl = ctlDbl(j.p, QLVO_TIMELIMIT);
  double seconds = tl < kInf ? std::max(0.0, tl - j.checkSeconds) : INFINITY;
  RunOut o;
  runConvexQp(j.p, b, j.warm, seconds, j.flags,
              [&](RunOut& out) { runHighs(j.p->highs, j.p, std::shared_ptr<HModel>(j.build, &b.m), ctx, out); }, o);
  storeResults(j.p, b, o, j.r, true);
  keepModel(j);
}

void runSeveral(SolveJob& j, SolveCtx& ctx) {
  QLVOprob_s* p = j.p;
  Build& b = *j.build;
  RunOut o;
  if (beginRun(j)) return;
  runMultiObjective(p->highs, p, j.build, ctx, o, j.r, j.flags, j.threads);
  std::vector<ObjSolve> per = std::move(j.r.perobj);
  storeResults(p, b, o, j.r, true);
  j.r.perobj = std::move(per);
  if (j.r.avail) {  // report objective 0 at the final point
    double v = -p->objConstSlot;
    for (int c = 0; c < p->ncols(); ++c) v += p->obj[c] * j.r.x[c];
    j.r.objval = v;
    if (b.m.mip)
      j.r.mipobj = v;
    else
      j.r.lpobj = v;
  }
}

// ---- the library's own branch-and-bound search (search/driver.cpp) --------------------------------------

void runOwnSearch(SolveJob& j, SolveCtx& ctx) {
  Build& b = *j.build;
  if (!b.m.mip || b.m.qp) return runSingle(j, ctx);
  RunOut o;
  runSearch(j.p->highs, j.p, b.m, j.flags, j.threads, j.began, o);
  storeResults(j.p, b, o, j.r, true);
}

// ---- convex quadratic objectives and rows over integer columns: the own search with tangent planes ----

// Quadratic parts, integer entities (columns, sets, indicators, encodings of special constraints),
// every quadratic part convex, no formula: the search solves the problem exactly (search/convex.cpp).
bool convexSearchApplies(SolveJob& j) {
  QLVOprob_s* p = j.p;
  if (!p->objN.empty() || !p->msJobs.empty() || !p->nlcoefs.empty()) return false;
  bool quadratic = !p->objQ.empty();
  for (auto& q : p->rowQ) quadratic |= q && !q->empty();
  if (!quadratic) return false;
  bool entities = !p->sets.empty() || hasSpecial(p);
  for (char t : p->ctype) entities |= t != 'C';
  for (int i = 0; i < p->nrows() && !entities; ++i) entities = p->indComp[i] != 0;
  if (!entities) return false;
  j.quad = convexQuadOf(p);
  return j.quad != nullptr;
}

void prepareConvex(SolveJob& j) {
  prepareWithRows(j);
  for (size_t k = 0; k < j.quad->blocks.size(); ++k) j.quad->blocks[k].tcol = j.build->epiCol + static_cast<int>(k);
}

void runConvexSearch(SolveJob& j, SolveCtx&) {
  Build& b = *j.build;
  QLVOprob_s* p = j.p;
  RunOut o;
  if (b.endsAtOnce) {
    o.status = b.endsAtOnce;
  } else {
    runSearch(p->highs, p, b.m, j.flags, j.threads, j.began, o, j.quad.get());
  }
  storeResults(p, b, o, j.r, true);
  // the quadratic rows' slacks with their forms
  if (j.r.slack.size() == static_cast<size_t>(p->nrows()) && j.r.x.size() == static_cast<size_t>(p->ncols()))
    for (const ConvexQuad::Row& r : j.quad->rows)
      j.r.slack[r.row] = p->rhs[r.row] - j.quad->activity(r, j.r.x.data(), nullptr);
}

// ---- the nonlinear solver (slp/solve.cpp) ---------------------------------------------------------

void prepareNonlinear(SolveJob& j) {
  j.p->solveCache.reset();
  j.threads = highsAcquire(j.p, ctlInt(j.p, QLVO_THREADS));
}

void runNonlinear(SolveJob& j, SolveCtx& c) {
  QLVOprob_s* p = j.p;
  // Asked often by the solver's loops (also inside the solves of copies it runs on this thread):
  // the checktime callbacks fire from here once a second, on this thread, with p the problem solving.
  c.checkAt = std::chrono::steady_clock::now();
  auto stop = [p, &c, self = std::this_thread::get_id()] {
    if (std::this_thread::get_id() == self) {
      SolvingHere here(p);
      checktimeCallbacks(p, c.checkAt);
    }
    return solveStopWanted(p);
  };
  fireSlpStartEnd(p, true);
  if (p->msJobs.empty())
    slpSolve(p, p->highs, j.threads, stop, j.r);
  else
    msSolve(p, p->highs, j.threads, stop, j.r);
  slpClaimBound(p, j.r);
  fireSlpStartEnd(p, false);
}

constexpr SolvePath kPathHighs{"highs", prepareSingle, runSingle};
constexpr SolvePath kPathQp{"convex QP", prepareQp, runQp};
constexpr SolvePath kPathMultiObjective{"multi-objective", prepareWithRows, runSeveral};
constexpr SolvePath kPathNonlinear{"nonlinear", prepareNonlinear, runNonlinear};
constexpr SolvePath kPathSearch{"search", prepareWithRows, runOwnSearch};
constexpr SolvePath kPathConvex{"convex search", prepareConvex, runConvexSearch};

// A quadratic objective over continuous columns alone (or relaxed): HiGHS's QP solver or the
// interior point method.
bool continuousQp(QLVOprob_s* p, bool relax) {
  if (p->objQ.empty()) return false;
  if (relax) return true;
  for (char t : p->ctype)
    if (t != 'C') return false;
  return p->sets.empty() && !hasSpecial(p);
}

// The path for this problem and mode. The entities HiGHS cannot take are refused while the HiGHS
// model is built (buildModel names the item).
const SolvePath& choosePath(SolveJob& j) {
  if (j.mode == kSolveNonlinear) return kPathNonlinear;
  if (!j.relax && convexSearchApplies(j)) return kPathConvex;
  if (!j.relax && needsNonlinearSolver(j.p)) {
    if (j.mode != kSolveOptimize)
      raise(kQlvoErrNotSupported,
            "the problem has nonlinear or quadratic rows, or a quadratic objective that is not "
            "convex or has integer columns: only the full optimisation solves it");
    return kPathNonlinear;
  }
  if (!j.p->objN.empty()) return kPathMultiObjective;
  if (!j.relax && searchWanted(j.p)) return kPathSearch;
  if (continuousQp(j.p, j.relax)) return kPathQp;
  return kPathHighs;
}

// Under the problem's lock: checks and preparation, then the problem taken (in use). 0, or a
// status with the error recorded.
int takeProblem(SolveJob& j, const char* flags, const SolvePath*& path) {
  QLVOprob_s* p = j.p;
  std::lock_guard<std::recursive_mutex> lk(p->mtx);
  if (p->inuse.load()) {
    if (tlSolving == p)
      return failOut(p, j.fn, kQlvoErrDuringSolve, "a solve cannot be started from inside the running solve");
    setError(p, kQlvoInUse, std::string(j.fn) + ": problem in use by a running optimisation");
    return kQlvoInUse;
  }
  clearError(p);
  // A SIGINT from here on stops this solve, also while its model is built.
  sigintSolveBegin();
  struct Begun {
    bool kept = false;
    ~Begun() {
      if (!kept) sigintSolveEnd(false);
    }
  } begun;
  try {
    j.flags = checkFlags(flags, j.mode == kSolveOptimize ? "dpbnl" : j.mode == kSolveNonlinear ? "dpbnlgc" : "dpbn");
    j.relax = j.mode == kSolveLp || j.flags.find('l') != std::string::npos;
    QuadCheckScope quadCheck;  // the path and the model ask for the objective's convexity: one check
    path = &choosePath(j);
    path->prepare(j);
  } catch (const Error& e) {
    invalidate(p);
    p->res.solvestatus = kQlvoSolveFailed;
    return failOut(p, j.fn, e.code, e.text);
  } catch (const std::bad_alloc&) {
    return failOut(p, j.fn, kQlvoErrOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    return failOut(p, j.fn, kQlvoErrInternal, e.what());
  }
  invalidate(p);
  p->solver = std::this_thread::get_id();
  highsRunBegin();
  begun.kept = true;
  p->inuse.store(1);
  return 0;
}

// Without the lock: the path runs. 0 or a status, with its text in err.
int runPath(SolveJob& j, const SolvePath& path, SolveCtx& ctx, std::string& err) {
  // A HiGHS instance whose run ran out of memory answers no later run: the next solve takes another.
  auto dropHighs = [&] {
    if (j.p->highs) discardHighs(std::exchange(j.p->highs, nullptr));
  };
  try {
    path.run(j, ctx);
    return 0;
  } catch (const Error& e) {
    err = e.text;
    if (e.code == kQlvoErrOutOfMemory) dropHighs();
    return e.code;
  } catch (const std::bad_alloc&) {
    err = "out of memory";
    dropHighs();
    return kQlvoErrOutOfMemory;
  } catch (const std::system_error& e) {  // a thread that could not be started (its stack not mapped)
    err = e.what();
    if (e.code() != std::errc::resource_unavailable_try_again && e.code() != std::errc::not_enough_memory)
      return kQlvoErrInternal;
    err = "out of memory: a thread could not be started (" + err + ")";
    return kQlvoErrOutOfMemory;
  } catch (const std::exception& e) {
    err = e.what();
  } catch (...) {
    err = "unknown error";
  }
  return kQlvoErrInternal;
}

// Under the lock again: the results kept, the problem given back.
void releaseProblem(SolveJob& j, int rc, const std::string& err, QLVOprob_s* prevSolving) {
  QLVOprob_s* p = j.p;
  std::lock_guard<std::recursive_mutex> lk(p->mtx);
  j.rowsFreed.wait();
  if (rc) {
    j.r = Results{};
    j.r.solvestatus = kQlvoSolveFailed;
  }
  keepFiniteResults(j.r);
  p->res = std::move(j.r);
  p->inuse.store(0);
  tlSolving = prevSolving;
  if (rc) failOut(p, j.fn, rc, err);
  if (j.solvestatus) *j.solvestatus = p->res.solvestatus;
  if (j.solstatus) *j.solstatus = p->res.solstatus;
}

int solveCore(SolveJob& j, const char* flags) {
  QLVOprob_s* p = j.p;
  const SolvePath* path = nullptr;
  int rc = takeProblem(j, flags, path);
  p->entering.fetch_sub(1);
  if (rc) return rc;
  QLVOprob_s* prevSolving = tlSolving;
  tlSolving = p;
  deliverPending(p);
  SolveCtx ctx;
  ctx.p = p;
  std::string err;
  rc = runPath(j, *path, ctx, err);
  sigintSolveEnd(rc == 0 && j.r.solvestatus == kQlvoSolveStopped && j.r.stop == kQlvoStopCtrlC);
  highsRunEnd();
  ctx.drain();
  deliverPending(p);  // the solve's own messages (its verdicts) with its end, not with the next call
  deliverNow(p, 1, kQlvoMsgFlush, "");
  releaseProblem(j, rc, err, prevSolving);
  return rc;
}

}  // namespace

int solveImpl(QLVOprob p, const char* fn, const char* flags, int mode, int* solvestatus, int* solstatus) {
  if (!isLive(p, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  claimThreadLocals();
  if (solvestatus) *solvestatus = kQlvoSolveFailed;
  if (solstatus) *solstatus = kQlvoSolNotFound;
  // An interrupt from here on stops this solve (QLVOinterrupt sees `entering`), also one that
  // arrives before the problem is taken.
  {
    std::lock_guard<std::recursive_mutex> lk(p->mtx);
    if (!p->inuse.load()) {
      p->stopReq.store(0);
      p->stopReason.store(0);
    }
    p->entering.fetch_add(1);
  }
  SolveJob j;
  j.p = p;
  j.fn = fn;
  j.mode = mode;
  j.solvestatus = solvestatus;
  j.solstatus = solstatus;
  sigintBegin();  // the library owns SIGINT for the whole call
  int rc = solveCore(j, flags);
  sigintEnd();
  return rc;
}

}  // namespace qlvo

using namespace qlvo;

extern "C" QLVO_API int QLVOoptimize(QLVOprob prob, const char* flags, int* solvestatus, int* solstatus) {
  return solveImpl(prob, "QLVOoptimize", flags, kSolveOptimize, solvestatus, solstatus);
}
extern "C" QLVO_API int QLVOlpoptimize(QLVOprob prob, const char* flags) {
  return solveImpl(prob, "QLVOlpoptimize", flags, kSolveLp, nullptr, nullptr);
}
extern "C" QLVO_API int QLVOmipoptimize(QLVOprob prob, const char* flags) {
  return solveImpl(prob, "QLVOmipoptimize", flags, kSolveMip, nullptr, nullptr);
}

extern "C" QLVO_API int QLVOinterrupt(QLVOprob prob, int reason) {
  if (!isLive(prob, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVOinterrupt: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  // Only a running (or starting) solve is stopped; without one there is nothing to interrupt.
  if (prob->inuse.load() || prob->entering.load()) {
    prob->stopReason.store(reason);
    prob->stopReq.store(1);
  }
  return kQlvoOk;
}

extern "C" QLVO_API int QSLPinterrupt(QSLPprob nlp, int reason) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPinterrupt: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return QLVOinterrupt(p, reason);
}
