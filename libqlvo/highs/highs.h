// Private declarations of the solve: the HiGHS model built from the store, one HiGHS run and its
// outcome, the process-wide HiGHS instances and the SIGINT owner. Only the solve sources include it.
#pragma once

#include "internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>

#include <pthread.h>

#include "interfaces/highs_c_api.h"

namespace qlvo {

// ---- the HiGHS model (highs_model.cpp, reformulate.cpp) -----------------------------------------

// Rows are kept as views: a row of the store is used in place (it is sorted by column, without
// zeros), and only rows the reformulations build or change are owned here. The column-wise matrix
// HiGHS takes is the problem's column form when the rows are the store's own (brought up to date,
// or built once and kept by the problem); else it is made from the views in one counting pass
// (finish()), which also checks that every row is in that form and puts an owned canonical copy in
// place of one that is not.
struct HModel {
  int ncol = 0, nrow = 0;
  // Costs and column bounds may be read straight from the store (ext*) while nothing changes them;
  // ownCost()/ownBounds() copy them here before the first change.
  std::vector<double> cost, clo, cup, rlo, rup;
  const double* extCost = nullptr;
  const double* extLo = nullptr;
  const double* extUp = nullptr;
  std::vector<HighsInt, UninitAlloc<HighsInt>> integ;  // sized (resize) only where every entry is then written
  std::vector<const Coef*> rbeg;  // row k: rbeg[k][0 .. rlen[k])
  std::vector<int> rlen;
  std::deque<std::vector<Coef>> owned;
  bool built = false;  // loaded holds the matrix of the rows
  size_t nnz = 0;
  // The column-wise matrix (built): the problem's column form or one of the model's own.
  std::shared_ptr<const ColMatrix> loaded;
  // Set while the rows are the store's own rows of this problem (useStore()) until finish().
  QLVOprob_s* store = nullptr;
  // Set by finish() when loaded is that problem's column form and the rows are its own.
  bool storeCols = false;
  // Set when the problem gave those rows up (dropStoreRows): the views of its rows point at rows
  // freed, until pointed at the rows built again (solve.cpp, for the paths that read them).
  bool rowsGone = false;
  std::vector<HighsInt> qstart, qidx;
  std::vector<double> qval;
  bool mip = false, qp = false;
  double offset = 0;
  // The instance holds this model from the last run, every change since passed on (kept.cpp): the
  // hand-over passes only the starts, and a MIP's last solution (keptStart) when no start was given.
  bool kept = false;
  bool handed = false;  // the instance took the model (kept or passed) at the last hand-over
  std::vector<double> keptStart;
  // A copy in other column units (inReachUnits): column j is the model's over unit[j]; what goes to
  // HiGHS (starts) and comes back from it (points) is converted. Empty: the model's own units.
  std::vector<double> unit;

  const double* costs() const { return extCost ? extCost : cost.data(); }
  const double* lows() const { return extLo ? extLo : clo.data(); }
  const double* ups() const { return extUp ? extUp : cup.data(); }
  void ownCost();
  void ownBounds();
  int addCol(double lo, double up, int type);
  // The first r rows are set by index (setRow, setOwnedRow), later ones appended (addRow).
  void sizeRows(int r);
  void setRow(int i, const Coef* b, size_t n, double lo, double up) {
    rbeg[i] = b;
    rlen[i] = static_cast<int>(n);
    rlo[i] = lo;
    rup[i] = up;
  }
  void setOwnedRow(int i, std::vector<Coef> c, double lo, double up);
  void addRow(std::vector<Coef> c, double lo, double up);
  // The column-wise matrix of the rows (row indices ascending within each column). With stop, asks
  // it every million entries or so and throws BuildStopped when it says yes.
  void finish(const std::function<bool()>& stop = nullptr);
  // Notes that the rows are p's store rows as they are (no reformulation added or replaced one):
  // finish() then hands over p's column form, building it for p when it has none. Called under
  // p's lock, like the finish() that follows.
  void useStore(QLVOprob_s* p);
  // After finish(): when the model hands over p's column form as it is, p gives its rows up
  // (dropRows; rowsGone). Returns the rows given up, for the caller to free.
  RowStore dropStoreRows(QLVOprob_s* p);
  // Once HiGHS holds its copy and the model is kept there: the arrays go (the counts and kinds stay).
  void releaseArrays();
  const HighsInt* starts() const { return loaded->start.data(); }
  const HighsInt* indices() const { return loaded->idx.data(); }
  const double* values() const { return loaded->val.data(); }
};

// Thrown by a model build that a stop ended.
struct BuildStopped {};

// A model built from the store, with what the results need to map it back.
struct Build {
  HModel m;
  bool hasEntities = false;  // of the store (before relaxation)
  bool relax = false;
  int sense = 1;
  bool negated = false;  // a maximised QP is passed as the minimisation of its negation
  // The quadratic objective and rows are left to the search's tangent planes (search/convex.cpp):
  // set before the build.
  bool epigraph = false;
  int epiCount = 0;  // the objective's blocks, a column each (the first: epiCol; -1: none)
  int epiCol = -1;
  // The convexity check of a QP: its seconds, and the HiGHS model status that ends the solve at once
  // when the check met the time limit or an interrupt (0: the solve runs).
  double checkSeconds = 0;
  HighsInt endsAtOnce = 0;
  // A continuous QP's convexity check as its last solve ran it: whether it took a pivot for zero (-1:
  // not known), and the Hessian's factor it left (objectiveCheckOfSolve; null: none), so that the
  // route reads neither the objective's map nor the Hessian's factor once more.
  int checkSingular = -1;
  std::shared_ptr<const HessianFactor> hessianFactor;
  // The store translated as it is: every row and column of the model is the store's own, none
  // reformulated (a model that may be kept and changed in place, kept.cpp).
  bool plain = false;
  // The instance that holds this model after the last run, every change since passed on to it
  // (null: none does, the next solve passes the model whole).
  void* keptIn = nullptr;
  // The model's arrays were let go (releaseArrays): only keptIn holds the model.
  bool released = false;
  // Rows and columns whose data changed since the last run (counted again for each change; the
  // whole model for a new sense): past half the model, the next run starts afresh on the kept
  // model (its presolve then runs, where the last basis would be far from the new optimum).
  int64_t changes = 0;
  bool hessianStale = false;  // the quadratic objective changed since the last run (keptHessian)
  // A continuous QP's route (qp/qp_route.cpp): whether the interior point method's factor of the model
  // fits (qpFactorFits at the fill the route allows; -1: not known, as after a change of the
  // columns, rows, matrix or Hessian), and whether the last answer was that method's (HiGHS then
  // holds the model but nothing of a run to start from).
  int qpFactorFits = -1;
  bool qpByIpm = false;
  // HiGHS left out some of the kept model's matrix entries (highsDropsSome): its copy can serve a
  // linear model, not a QP, whose route reads the model back from it.
  bool droppedEntries = false;
};

inline double hinf(double v) { return v >= kInf ? INFINITY : (v <= -kInf ? -INFINITY : v); }
// Row i's sides as HiGHS takes them (infinite where the row has no such side).
inline void rowHeld(const QLVOprob_s* p, int i, double& lo, double& up) {
  char t = p->rtype[i];
  double rhs = p->rhs[i];
  lo = -INFINITY, up = INFINITY;
  if (t == 'L' || t == 'E' || t == 'R') up = hinf(rhs);
  if (t == 'G' || t == 'E') lo = hinf(rhs);
  if (t == 'R') lo = hinf(p->rlo[i]);
}

// The bounds of an integer column as HiGHS takes them: rounded inwards to integers (a bound within
// 1e-9 of an integer is that integer). HiGHS's MIP solver can miss the optimum when an integer
// column has a fractional bound; a rounded pair that crosses makes the model infeasible, as it is.
inline bool fractional(double v) { return std::isfinite(v) && v != std::floor(v); }
inline void integerBounds(double& lo, double& up) {
  if (fractional(lo)) lo = std::ceil(lo - 1e-9 * std::max(1.0, std::fabs(lo)));
  if (fractional(up)) up = std::floor(up + 1e-9 * std::max(1.0, std::fabs(up)));
}

// "row 3 ('name')", "column 0 ('x')", "set 1 ('s')" for messages.
std::string rowLabel(QLVOprob_s* p, int i);
std::string colLabel(QLVOprob_s* p, int j);
std::string setLabel(QLVOprob_s* p, int s);

// The store translated for HiGHS, with the reformulations of the entities HiGHS lacks.
void buildModel(QLVOprob_s* p, Build& b, bool relax);
// The quadratic objective as HiGHS's lower-triangle Hessian over ncol columns (negated: of a
// maximisation passed as the minimisation of its negation).
void hessianOf(const QLVOprob_s* p, int ncol, bool negate, std::vector<HighsInt>& start, std::vector<HighsInt>& idx,
               std::vector<double>& val);
// A kept model whose quadratic objective changed (keptQuadObjective) takes the new Hessian once its
// convexity is checked, at the solve; false when it cannot (not convex, the check stopped): the model
// is built afresh then. seconds: the check's.
bool keptHessian(QLVOprob_s* p, Build& b, double& seconds);
// Whether HiGHS would leave out some of these matrix or Hessian entries: it drops those of magnitude
// at most its option small_matrix_value (1e-9) as it takes them, so that the model it holds is not
// the store's.
bool highsDropsSome(void* h, const double* val, size_t n);

// ---- a MIP's continuous columns in units of their own reach (reach_units.cpp) -----------------------
// HiGHS's tolerances are absolute, its MIP presolve's too: a continuous column whose cost is 1e-8
// over a reach of 2e6 had that cost taken for none and was fixed at a bound (the optimum lost by
// 0.02, the run OPTIMAL with its bound above it), and columns 2^48 apart in reach made its bounds and
// its solutions miss the optimum by up to 1 in 8. A continuous column of finite bounds whose reach
// (upper - lower) lies below 2^-12, or beyond 2^12 with a cost that HiGHS would hold below 2^-8, is
// held in the unit 2^k of its reach (reach in [1, 2)): powers of two, so that the copy is the model
// exactly. Empty: every unit 1 (none such, or not a MILP).
std::vector<double> reachUnits(const HModel& m);
// The MILP m (built) with column j in units[j]: costs and entries times them, bounds and the kept
// start over them.
std::shared_ptr<HModel> inReachUnits(const HModel& m, const std::vector<double>& units);

// ---- reformulations (reformulate.cpp) -------------------------------------------------------------
// Rows the reformulations add after the store's rows (so that row i of the store is row i of HiGHS).
struct HiddenRows {
  std::vector<std::vector<Coef>> rows;
  std::vector<std::pair<double, double>> bounds;
  void add(std::vector<Coef> c, double lo, double up) {
    rows.push_back(std::move(c));
    bounds.emplace_back(lo, up);
  }
};
// Indicator row i (bounds lo/up) as big-M rows over its binary column: row i itself and, for a
// ranged or equality row, one hidden row.
void reformIndicator(QLVOprob_s* p, HModel& m, HiddenRows& hidden, int i, double lo, double up);
// Semi-continuous, semi-integer and partial-integer columns HiGHS cannot take as they are.
void reformSemiColumns(QLVOprob_s* p, HModel& m, HiddenRows& hidden);
// Special ordered sets as binaries.
void reformSets(QLVOprob_s* p, HModel& m, HiddenRows& hidden);

// ---- one HiGHS run (highs_run.cpp) ----------------------------------------------------------------

// Context of the HiGHS callback during one call: log lines of the run's threads wait here for the
// solving thread.
struct SolveCtx {
  QLVOprob_s* p;
  std::mutex qmtx;
  std::vector<std::pair<int, std::string>> queued;
  void drain();
  bool logLines = true;  // HiGHS's log lines become messages (control OUTPUTLOG not 0)
  // progress of the callbacks fired during one HiGHS run (reset by runHighs)
  int64_t lplogAt = 0;                            // simplex iterations at the last lplog
  int64_t ipmAt = -1;                             // interior-point iteration of the last barlog
  std::chrono::steady_clock::time_point checkAt;  // last checktime
  bool cutlogDone = false;
  double gapTargets[4] = {-1, -1, kInf, -kInf};  // relgap, absgap, objective, bound
  std::function<void()> handedOver;              // called once HiGHS holds its copy of the model
};

// Stops the running solve with this reason unless a stop is already asked for.
void requestStop(QLVOprob_s* p, int reason);

// The callbacks of one interior point iteration, on the calling thread: barlog (a nonzero result
// stops the solve), then bariteration (a nonzero action stops it). HiGHS's barrier and the library's
// interior point method on a QP fire them alike.
void barrierIterationCallbacks(QLVOprob_s* p);
// checktime when a second has passed since at (then set to now); a nonzero result stops the solve.
// Without a registration nothing is fired (and at stays).
void checktimeCallbacks(QLVOprob_s* p, std::chrono::steady_clock::time_point& at);

// gapnotify when one of the targets t (relative gap, absolute gap, objective, bound) is met by the
// MIP's state (objective values in the problem's sense); the callback's answer replaces them.
void gapNotify(QLVOprob_s* p, double* t, double primal, double dual, double gap, bool haveX);
void gapTargetsFromControls(QLVOprob_s* p, double* t);

// The events of the solve the library fires itself (callbacks of kinds presolve, mipthread,
// destroymt, beforeobjective, afterobjective; highs_run.cpp).
void fireEvent(QLVOprob_s* p, int kind);

// usersolnotify for each QLVOaddmipsol solution not reported yet: 0 passed to the MIP search, 1
// rejected (not feasible), 2 not used (no MIP search takes it). Fired before the run starts.
void notifyUserSolutions(QLVOprob_s* p, bool mip);

// A full point that respects bounds, rows and (with entities) integrality: the test of MIP starts and
// of points HiGHS reports without optimality (solution.cpp).
// With acts, the row activities A x are left there once computed (the point being accepted).
bool acceptable(QLVOprob_s* p, const double* x, bool entities = true, std::vector<double>* acts = nullptr);

struct RunOut {
  HighsInt status = kHighsModelStatusNotset;
  HighsInt primalStatus = 0, dualStatus = 0;
  double obj = 0, bound = 0, gap = 0, time = 0;
  int64_t nodes = 0, iters = 0, ipm = 0;
  int64_t sols = 0;  // a MIP run's solutions found (each better than the last)
  int objScale = 0;  // the run's user_objective_scale (a power of 2; 0: the objective as it is)
  std::vector<double> colv, cold, rowd;
  // of an infeasible run whose own LP proved it: the Farkas multipliers of the rows (signed as the
  // rows' multipliers), else empty
  std::vector<double> rowRay;
  // of an unbounded run: a direction of its columns along which the objective falls without end
  // within the rows and bounds, else empty
  std::vector<double> colRay;
};

// A figure of a run at HiGHS's user_objective_scale e (its dual bound, what its callbacks give) in the
// model's units: HiGHS scales the costs but not the constant it holds (h), so v is h + 2^e times the
// rest of the objective, whose own constant is c.
inline double unscaledObjective(double v, int e, double h, double c) {
  return e == 0 || !std::isfinite(v) ? v : c + std::ldexp(v - h, -e);
}

// One HiGHS run of the model (shared with a hand-over that a stop may leave running alone).
void runHighs(void* h, QLVOprob_s* p, const std::shared_ptr<HModel>& m, SolveCtx& ctx, RunOut& o);

// Between one HiGHS run on its worker thread and the thread that called the solve (highs_worker.cpp).
// Under m: ctx (the solve's context; null once the run is left alone), the one task the run hands
// to the calling thread, and the run's end.
struct RunGate {
  std::mutex m;
  std::condition_variable cv;
  SolveCtx* ctx = nullptr;
  std::thread::id thread;                   // the run's thread
  pthread_t pth{};                          // the same, once started
  bool started = false;
  std::atomic<int64_t> lastPoll{0};         // when the run last polled for a stop (ns; 0: never)
  // A MIP run's last incumbent (HiGHS's objective value) and figures, as its callbacks told them
  // while the run was watched: what a run left alone still reports.
  std::vector<double> best;
  double bestObj = 0, mipBound = 0, mipGap = 0;
  // HiGHS's user_objective_scale of the run: the objective figures its callbacks give are the
  // constant HiGHS holds (highsOffset) plus 2^objScale times the rest (its final objective value and
  // solution come back unscaled; its dual bound does not): unscaledObjective
  int objScale = 0;
  double highsOffset = 0, offset = 0;  // the constant HiGHS holds, the model's
  std::vector<double> unit;  // the model's column units (HModel::unit): the points its callbacks give times them
  int64_t mipNodes = 0;
  const std::function<void()>* task = nullptr;
  bool taskDone = false;
  bool done = false;
  bool here = false;  // the run is on the calling thread (runHere)
  // With deadline (steady clock, ns), a run still going then is stopped as for a stop request
  // (timedOut set): HiGHS checks its time limit only where it polls, and its QP solver between
  // iterations that may take seconds each, its presolve between passes that may take minutes.
  int64_t deadline = 0;
  bool timedOut = false;
  // The watch fires checktime (ctx->checkAt) when a second has passed without the run's callbacks
  // firing it: HiGHS's QP solver never calls back, its presolve only between passes.
  bool checktime = false;
  HighsInt rc = kHighsStatusError;
  std::exception_ptr error;  // what the run threw (out of memory inside HiGHS): raised on the calling thread
  void polled();
  // On the run's thread, lk holding m: fn runs on the calling thread; returns when it has run (or
  // the run has been left alone).
  void onCaller(std::unique_lock<std::mutex>& lk, const std::function<void()>& fn);
};

// Highs_run(h) (or another step on h) on a worker thread while the calling thread runs what the run
// hands it and watches for a stop of p or the gate's deadline. A stop the run does not answer (no
// poll for a while) leaves it alone: left is set, h belongs to the run from then on (released when
// it ends), and the status is meaningless (a MIP's incumbent is in the gate). What the step reads must live as long as
// the step (its closure keeps it).
HighsInt runWatched(void* h, QLVOprob_s* p, std::shared_ptr<RunGate> gate, bool& left,
                    std::function<HighsInt(void*)> step = nullptr);

// A line HiGHS printed to the standard output during the run of gate: to its log as a logged line.
void highsPrintedLine(RunGate* gate, const char* line);
// While it lives, what HiGHS prints on this thread belongs to the run of gate (printed_lines.cpp).
class HighsPrintScope {
 public:
  explicit HighsPrintScope(RunGate* gate);
  ~HighsPrintScope();
  HighsPrintScope(const HighsPrintScope&) = delete;
  HighsPrintScope& operator=(const HighsPrintScope&) = delete;

 private:
  RunGate* prev_;
};

// Whether a run may go on the calling thread: not while another run is on its stack (a solve started
// from a callback), nor on a thread whose HiGHS scheduler a fork() left without its workers.
bool canRunHere();
// Highs_run(h) on the calling thread, the callbacks firing in place; an allocation failure or another
// exception of HiGHS becomes the library's error. The run cannot be left alone: only runs whose
// phases without polls are short (small models) take it.
HighsInt runHere(void* h, const std::shared_ptr<RunGate>& gate);

// ---- options (highs_options.cpp) ------------------------------------------------------------------
void applyOptions(void* h, QLVOprob_s* p, const std::string& flags, bool mip, int threads);
// The power of two HiGHS's user_objective_scale takes for an LP or MIP whose largest cost is cmax and smallest
// nonzero cmin (0: not known): 0 near 1, else the exponent that brings cmax to about 1 (HiGHS's tolerances are
// absolute), short of taking cmin below 2^-16. Its ranging of the costs comes back in the scaled units.
int objectiveScaleFor(double cmax, double cmin = 0);
// The least power of two a cost is scaled to (HiGHS's tolerances are absolute): here, and in the search's
// objective unit
constexpr int kLeastCostExp = -16;
// The LP algorithm asked for (kQlvoAlg*): a flag letter first, then LPFLAGS, then DEFAULTALG.
int lpAlgorithm(QLVOprob_s* p, const std::string& flags);
void highsCheck(HighsInt rc, const char* what);  // kHighsStatusError -> internal error naming `what`

// ---- statuses and results (solve_status.cpp) ------------------------------------------------------
// The outcome of a run in the problem's results (original columns and rows only). With take, the
// column values move out of o (it is not read again).
void storeResults(QLVOprob_s* p, const Build& b, RunOut& o, Results& r, bool take);
// The guard every solve's results pass before they are kept: a solution, objective or row activity
// that is NaN or infinite makes the result a failed solve without a solution (whatever the status
// claimed); duals that are not all finite are dropped alone.
void keepFiniteResults(Results& r);

// ---- several objectives (multiobjective.cpp) ------------------------------------------------------
void runMultiObjective(void* h, QLVOprob_s* p, const std::shared_ptr<Build>& b, SolveCtx& ctx, RunOut& o, Results& r,
                       const std::string& flags, int threads);

// ---- process-wide HiGHS instances (highs_pool.cpp) -----------------------------------------------
// The thread count of the solve (the control, or for automatic the count in use) made the process's
// count when no other solve or run left alone is active (else it must equal it), and an instance for
// p (reused from the spares or new) in p->highs; the calling thread's scheduler is made to match.
// Returns the thread count.
int highsAcquire(QLVOprob_s* p, int64_t threadsControl);
void* highsSpare();     // a HiGHS instance of the pool (or a new one), given back with releaseHighs
// A spare instance borrowed for one run: when it goes, reset (which puts back the options the run set:
// the pool's next user starts without them) and given back.
class SpareHighs {
 public:
  explicit SpareHighs(std::function<void(void*)> reset) : h_(highsSpare()), reset_(std::move(reset)) {}
  ~SpareHighs() {
    if (reset_) reset_(h_);
    releaseHighs(h_);
  }
  SpareHighs(const SpareHighs&) = delete;
  SpareHighs& operator=(const SpareHighs&) = delete;
  void* get() const { return h_; }

 private:
  void* h_;
  std::function<void(void*)> reset_;
};
// HiGHS keeps one task scheduler per thread that runs it, made with the threads option of its first run
// there. Before a run, the scheduler of the calling thread is made again when it was made with a count
// other than h's threads option (or than threads).
void highsSchedulerFor(void* h);
void highsSchedulerHere(int threads);
// Before a run that may start this thread's scheduler (none of its runs has returned since it was
// made): the room its worker threads need, tried; out of memory (raised) without it. HiGHS ends the
// process when a worker cannot be started after another was.
void highsSchedulerRoom(void* h);
// Highs_run(h) after highsSchedulerRoom(h): every run of HiGHS goes through it. A run whose threads
// option is 0 takes the count of this thread's scheduler (that of the solves on it).
HighsInt highsRun(void* h);
// h's callback taken away (its data is going). Highs_setCallback sizes HiGHS's callback input to the
// model's columns, and throws std::bad_alloc when memory has run out: every kind of callback is then
// turned off instead, so that HiGHS never calls it. For destructors and the ends of threads.
void highsClearCallback(void* h) noexcept;
// This thread's scheduler lost its workers in fork(): it is neither used for runHere nor reset.
bool highsSchedulerStale();
void highsRunBegin();  // a solve runs: released instances wait in the graveyard
void highsRunEnd();    // the last solve ended: the graveyard is emptied
// A run left alone counts as running (highsRunBegin first), and as one that ends at its next poll
// (a change of the thread count waits for those a while); its end is a run's end as well.
void highsAloneBegin();
void highsAloneEnd();
void discardHighs(void* h);  // an instance a run left broken (out of memory): destroyed, never reused

// ---- SIGINT (sigint.cpp) ----------------------------------------------------------------------------
// The library owns SIGINT from the start of a long call (or of a caller's bracket) to its end; a
// signal then only raises a flag. Nesting is counted process-wide. A signal that arrives while no
// solve runs is handed back at the outermost end.
void sigintBegin();
void sigintEnd();
// The end of an analysis's call (many solves, one answer): when it is the outermost owner, a signal
// that stopped its solves is handed back too, so that the program's handler learns of it.
void sigintAnalysisEnd();
void sigintSolveBegin();  // a solve runs: SIGINT stops it
// The solve has ended; shown: its results report a stop by SIGINT. A SIGINT that came while it ran
// and that its results do not show (the run had ended, or failed) is owed to the program: it is
// handed back at the end of the call.
void sigintSolveEnd(bool shown);

}  // namespace qlvo
