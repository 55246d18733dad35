// Private declarations shared by the libqlvo sources: handle records, the problem store, the guard
// every exported function runs in, and the control/attribute table.
#pragma once

#include "qlvo.h"
#include "row.h"        // the rows of the matrix (Coef, Row, RowStore)
#include "names.h"      // the name store (NameBytes, NameSpace)
#include "task_pool.h"  // threads of the library, passes shared out in pieces

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qlvo {

constexpr uint32_t kMagic = 0x4f564c51u;  // "QLVO"
enum Kind : uint32_t { kKindProb = 1, kKindSlp = 2, kKindBranch = 3 };
constexpr double kInf = 1e20;
// The objective values of a problem without a solution (never solved, model changed
// since, or the last solve found none): no number that could pass for an objective.
constexpr double kNoObjective = std::numeric_limits<double>::quiet_NaN();

inline bool infUp(double v) { return v >= kInf; }
inline bool infDown(double v) { return v <= -kInf; }
inline double clampInf(double v) { return v >= kInf ? kInf : (v <= -kInf ? -kInf : v); }

// Thrown by helpers inside guarded bodies; the guard turns it into a status and a last-error text.
struct Error {
  int code;
  std::string text;
};
[[noreturn]] void raise(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

// ---- control / attribute table ----------------------------------------------------------------
enum CaType : char { kCaI32 = 'i', kCaI64 = 'l', kCaDbl = 'd', kCaStr = 's' };
struct CaEntry {
  int id;
  const char* name;
  bool control;
  char type;       // CaType
  bool nonlinear;  // also listed by QSLPgetcalist
  int64_t idef, ilo, ihi;
  double ddef, dlo, dhi;
  const char* sdef;
};
const std::vector<CaEntry>& caTable();
int caIndex(int id);                                 // position in caTable(), -1 if unknown
int caIndexByName(const char* name);                 // case-insensitive, -1 if unknown
const CaEntry& controlEntry(int id, char wantType);  // a control of that type, or raises
int32_t narrow(int64_t v, int id);                   // a 32-bit result, or raises
int controlSlot(int id);                             // slot in a problem's control values, -1 if not a control
int controlCount();

struct CtlValue {
  int64_t i = 0;
  double d = 0;
  std::string s;
};

// ---- model pieces -----------------------------------------------------------------------------
using QMap = std::map<std::pair<int, int>, double>;  // key (i, j) with i <= j
// Quadratic part of a row: rows hold a few entries, kept as one array sorted by key
// (i, j), i <= j, with the std::map operations its readers use.
class QRow {
 public:
  using key_type = std::pair<int, int>;
  using value_type = std::pair<key_type, double>;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  QRow() = default;
  explicit QRow(const QMap& m) : v_(m.begin(), m.end()) {}
  iterator begin() { return v_.data(); }
  iterator end() { return v_.data() + v_.size(); }
  const_iterator begin() const { return v_.data(); }
  const_iterator end() const { return v_.data() + v_.size(); }
  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  void clear() { v_.clear(); }
  void swap(QRow& o) { v_.swap(o.v_); }
  iterator find(const key_type& k) {
    iterator it = lower(k);
    return it != end() && it->first == k ? it : end();
  }
  const_iterator find(const key_type& k) const { return const_cast<QRow*>(this)->find(k); }
  double& operator[](const key_type& k) {
    iterator it = lower(k);
    if (it == end() || it->first != k) it = &*v_.insert(v_.begin() + (it - begin()), value_type(k, 0.0));
    return it->second;
  }
  size_t erase(const key_type& k) {
    iterator it = find(k);
    if (it == end()) return 0;
    v_.erase(v_.begin() + (it - begin()));
    return 1;
  }
  std::pair<iterator, bool> emplace(const key_type& k, double v) {
    iterator it = lower(k);
    if (it != end() && it->first == k) return {it, false};
    return {&*v_.insert(v_.begin() + (it - begin()), value_type(k, v)), true};
  }
  // The entries, sorted by key with no repeats (the row's array is replaced).
  std::vector<value_type>& entries() { return v_; }

 private:
  std::vector<value_type> v_;
  iterator lower(const key_type& k) {
    return std::lower_bound(begin(), end(), k, [](const value_type& e, const key_type& x) { return e.first < x; });
  }
};
// An allocator whose construction without a value leaves the element as it is: resize(n) of a
// vector that a pass then writes whole costs no pass of its own (the writers touch the pages first).
template <class T>
struct UninitAlloc : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAlloc<U>;
  };
  UninitAlloc() = default;
  template <class U>
  UninitAlloc(const UninitAlloc<U>&) noexcept {}
  template <class U>
  void construct(U* q) noexcept {
    ::new (static_cast<void*>(q)) U;
  }
  template <class U, class... A>
  void construct(U* q, A&&... a) {
    ::new (static_cast<void*>(q)) U(std::forward<A>(a)...);
  }
};
// A column-wise matrix: column j holds idx/val[start[j] .. start[j + 1]). The entries grow without
// being set first (resize leaves them as they are): whoever grows them writes every new one.
struct ColMatrix {
  std::vector<int> start;
  std::vector<int, UninitAlloc<int>> idx;
  std::vector<double, UninitAlloc<double>> val;
};
// An entry set by an edit of the rows: 0.0 removes it.
struct EntryEdit {
  int row, col;
  double val;
};
// What the rows hold and the column form kept beside them does not yet: the rows from newRows on
// (-1: none) and, in earlier rows, the entries the edits set, in order. The next hand-off merges it
// into the column form (colform.cpp).
struct ColLag {
  int newRows = -1;
  std::vector<EntryEdit> edits;
  bool empty() const { return newRows < 0 && edits.empty(); }
};
struct SosSet {
  char type;
  std::vector<int> cols;
  std::vector<double> refs;
};
struct ObjCtl {
  int64_t priority = 0;
  double weight = 1.0, abstol = 0.0, reltol = 0.0, rhs = 0.0;
  std::map<int, CtlValue> overrides;  // other control ids set for this objective
};

struct ObjSolve {  // one solve of a multi-objective run
  int solvestatus = 0, solstatus = 0, lpstatus = 0, mipstatus = 0;
  int64_t iter = 0, nodes = 0;
  double objval = kNoObjective;
};

struct Results {
  int lpstatus = kQlvoLpUnstarted, mipstatus = kQlvoMipNotLoaded, solstatus = kQlvoSolNotFound;
  int solvestatus = kQlvoSolveUnstarted, opttype = kQlvoOptNone, stop = kQlvoStopNone;
  double lpobj = kNoObjective, mipobj = kNoObjective, objval = kNoObjective, bestbound = 0, gap = 0, time = 0;
  int64_t nodes = 0, simplexIter = 0, barIter = 0, mipsols = 0;
  int nlpstatus = kQlvoNlpUnstarted;  // of the last solve by the nonlinear solver
  double nlpobj = kNoObjective;
  int64_t slpIter = 0;
  int avail = kQlvoSolAvailNone;  // availability of x and slacks
  bool dualsAvail = false;
  bool mipAvail = false;  // x is the solution of a MIP solve
  std::vector<double> x, slack, dual, dj;
  // a solve other than an LP's that proved its rows infeasible by an LP: that LP's dual ray (the
  // rows' Farkas multipliers), else empty
  std::vector<double> dualRay;
  // likewise a QP found unbounded: its ray of descent (one entry per column), else empty
  std::vector<double> primalRay;
  std::vector<ObjSolve> perobj;
};

// Progress of the running HiGHS run, kept up to date from its callbacks: the attributes answer
// from it on the solving thread (in callbacks) while the run lasts.
struct Progress {
  bool on = false, mip = false;
  double sign = 1;  // HiGHS's objective to the problem's (a maximised QP runs negated)
  int64_t iters = 0, ipm = 0, nodes = 0, sols = 0;
  double lpobj = kNoObjective, mipobj = kNoObjective, bound = 0, gap = 0;
};

// A run's progress for the time the run lasts: cleared and switched on, switched off at its end.
struct LiveProgress {
  Progress& g;
  explicit LiveProgress(Progress& progress) : g(progress) {
    g = Progress{};
    g.on = true;
  }
  ~LiveProgress() { g.on = false; }
  LiveProgress(const LiveProgress&) = delete;
  LiveProgress& operator=(const LiveProgress&) = delete;
};

struct MipStart {
  std::vector<int> cols;  // empty = full vector (a column added later makes it name its columns)
  std::vector<double> vals;
  std::string name;     // of QLVOaddmipsol
  bool notify = false;  // QLVOaddmipsol's: usersolnotify reports its fate once (not saved)
};

// One registration of a solve callback: the function (of the kind's type), its user data, its
// priority and the order of registration.
struct CbEntry {
  void (*fn)();
  void* data;
  int priority;
  uint64_t seq;
  bool muted = false;  // message callbacks: not called, no reader of the log (QLVOsetcbmessagemuted)
};

struct Message {
  int code, type;
  std::string text;
};

// A nonlinear coefficient: factor times the formula, in row `row` and column `col` (-1 or -1000:
// no column; kFormulaCol: the row's own formula, one per row, factor 1). Column tokens (type 10)
// hold column indices, kept in step when columns go.
constexpr int kTokCol = 10;
// The token types a formula may hold: end, constant, column, user and internal function, left
// bracket, start of arguments, right bracket, delimiter, operator.
constexpr bool knownTokenType(int t) {
  return t == 0 || t == 1 || t == kTokCol || t == 11 || t == 12 || t == 21 || t == 22 || t == 23 || t == 24 || t == 31;
}
constexpr int kFormulaCol = -2;
struct NlCoef {
  int row, col;
  double factor;
  int parsed;
  std::vector<int> type;
  std::vector<double> value;
};

// SLP data of rows and columns beyond status bits and determining rows (slp/rowcol.cpp), and what
// the last nonlinear solve left per column and row for the info getters.
struct SlpColData {
  double initStep = 0;  // initial step bound (0: the solver's own)
  int deltaType = 0;    // 0 continuous, 1 semi-continuous, 2 integer, 3 explore
  double deltaValue = 0;
  int cascadeLimit = 0;  // Newton steps of its cascading (0: the default)
  int varType = 0;       // variable type bits and sequence number given by QSLPaddvars / QSLPchgvar (kept)
  int seqNum = 0;
};
struct SlpData {
  std::map<int, double> rowWeight;  // row -> weight as given (> 0 multiplier, < 0 absolute)
  std::map<int, SlpColData> cols;
  std::vector<std::vector<double>> tolsets;  // 9 values each; empty: deleted
  std::map<int, int> colTolset;              // column -> tolerance set (1-based)
  std::vector<int> cascadeOrder;             // determined columns in cascading order
  std::map<int, double> drFixed;             // columns held at a value by the slpdrcol callback
  std::map<int, int> converged;              // column -> last convergence verdict
  std::map<int, double> fixedPenalty;        // row -> violation fixed by QLVOslpfixpenalties
  std::map<std::pair<int, int>, double> dfs;  // (column, row) -> distribution factor (kept)
};
void slpDataDelRows(QLVOprob_s* p, const std::vector<int>& m);  // renumbers (old -> new, -1 gone)
void slpDataDelCols(QLVOprob_s* p, const std::vector<int>& m);

// Multistart (slp/multistart.cpp): a job, run on a copy of the problem at the next nonlinear solve.
struct MsJob {
  bool hasDesc = false;
  std::string desc;
  std::vector<int> cols;  // with vals: starting values; random values where vals is empty
  std::vector<double> vals;
  bool randomAll = false;  // random starting values for every column first
  int filter = 0;          // keep the least infeasible of this many random points
  std::vector<std::pair<int, int64_t>> ints;
  std::vector<std::pair<int, double>> dbls;
  void* data = nullptr;
  uint64_t seed = 0;
};

// ---- special constraints, directives, cut pool, scaling, log file (special.cpp, directives.cpp,
// cutpool.cpp) ------------------------------------------------------------------------------------
struct PwlCon {  // resultant = f(col), f piecewise linear through (x[k], y[k]); equal x: a jump
  int col, res;
  std::vector<double> x, y;
};
struct GenCon {  // resultant = max / min / and / or / abs of the columns and the values
  int type, res;
  std::vector<int> cols;
  std::vector<double> vals;
};
struct Directive {
  int priority = 0;
  char dir = 'N';
  double up = 0, down = 0;
};
struct PoolCut {
  int type;
  char rtype;
  double rhs;
  std::vector<Coef> coefs;
  bool managed;  // joins the model as a row at the next solve
};
struct InputData {
  std::vector<PwlCon> pwl;
  std::vector<GenCon> gen;
  std::map<int, Directive> dirs, presolveDirs;  // key: column, or -(k+1) for set k
  std::map<int, int> branchDirs;
  std::map<uint64_t, PoolCut> pool;     // key: the cut's handle
  std::vector<int> rowScale, colScale;  // exponents given to QLVOscale (empty: none)
  std::string logFile;
};
// Upkeep of the data above when rows, columns or sets go (model.cpp calls these).
void inputDelRows(QLVOprob_s* p, const std::vector<char>& del);
void inputCheckDelCols(QLVOprob_s* p, const std::vector<char>& del);  // raises when one is used
void inputDelCols(QLVOprob_s* p, const std::vector<char>& del, const std::vector<int>& m);
void inputDelSets(QLVOprob_s* p, const std::vector<char>& del);
void inputAppendLog(QLVOprob_s* p, const char* text);  // message text to the log file, if one is set
uint64_t newCutId();                                   // a pool cut handle not used before in the process (cutpool.cpp)

struct Analysis;     // analyses kept per problem (analyses/analyses.h)
struct NodeState;    // the node of the library's own search being processed (search/search.h)
struct BranchStore;  // branching objects stored for the root of the next search (search/search.h)
// A node callback of the own search runs that may narrow its node: chgbounds goes to searchNarrow.
bool searchTakesBounds(const QLVOprob_s* p);
void searchNarrow(QLVOprob_s* p, int n, const int* colind, const char* bndtype, const double* bndval);
// A node of the own search is processed and the call comes from its callbacks: the bound readers
// answer with the node's bounds (searchBound), the changes its callbacks made included.
bool searchShowsNode(const QLVOprob_s* p);
double searchBound(const QLVOprob_s* p, int j, bool upper);

}  // namespace qlvo

struct QLVOobject_s {
  uint32_t magic;
  uint32_t kind;
  QLVOprob_s* owner;
};

struct QSLPprob_s : QLVOobject_s {};

struct QLVOprob_s : QLVOobject_s {
  std::recursive_mutex mtx;      // held by every call for its whole body, never during a solve
  std::atomic<int> inuse{0};     // set while a long call runs
  std::atomic<int> stopReq{0};   // interrupt request for the running solve
  std::atomic<int> entering{0};  // solve calls between their entry and the problem taken
  std::atomic<int> stopReason{0};
  const QLVOprob_s* stopsWith = nullptr;  // a working copy of an analysis stops with the problem it serves
  std::thread::id solver;  // thread running the long call

  std::mutex errMtx;  // last-error record (read during solves from other threads)
  int errCode = 0;
  std::string errText;

  std::string name = "noname";
  QSLPprob_s* slp = nullptr;

  // columns
  std::vector<double> obj, lb, ub;
  // Limits of semi-continuous and partial-integer columns: empty until a column has one (then one
  // per column); read through limitOf, changed through limitForEdit.
  std::vector<double> limitStore;
  std::vector<char> ctype;
  // rows
  std::vector<char> rtype;
  // rhs is the right-hand side (the upper side of a ranged row) and rng the range as given; rlo is the
  // lower side of a ranged row, kept exactly (a side given as such is not lost to the rounding of
  // rhs - range); both are 0 for other rows.
  std::vector<double> rhs, rng, rlo;
  // The matrix, row-wise (each row sorted by column, no zeros) and/or column-wise (cols: rows
  // ascending within each column, no zeros). Columns loaded or added column-wise go to cols alone;
  // the rows are built from them when something first reads them (rowsOf) and then both stay.
  // Rows added row-wise get their column form at the first hand-off to HiGHS, kept from then on:
  // rows and entries added or removed later reach it through colLag (colform.cpp); only an edit
  // that says nothing of what it changes (rowsForEdit) drops it. rowStore holds nrows empty rows,
  // or none at all, while rowsPending; read it only through rowsOf/rowsForEdit (matrix.cpp).
  // A solve that hands the column form to HiGHS as it is gives the rows up (dropRows): the problem is
  // then held column-wise alone, as if loaded so. rowsDropped: 0 never given up, 1 given up, 2 built
  // again since, and kept from then on (no round of giving up and rebuilding per solve).
  mutable qlvo::RowStore rowStore;
  mutable std::atomic<bool> rowsPending{false};
  mutable std::atomic<int> rowsDropped{0};
  std::vector<int> indCol, indComp;           // indicator column and complement (0 = none)
  std::vector<int> rflags;                    // kQlvoRowDelayed | kQlvoRowModelCut
  std::vector<std::unique_ptr<qlvo::QRow>> rowQ;
  std::vector<qlvo::NlCoef> nlcoefs;  // nonlinear coefficients (nonlinear_store.cpp)
  qlvo::InputData input;              // special constraints, directives, cut pool ...
  std::vector<double> nlInit;         // starting values of the nonlinear solve (NaN: none)
  int nlState = 0;                    // QSLP_SOLVERSTATE bits
  std::map<int, int> nlRowStatus;     // row -> SLP row status bits (absent: 0)
  std::map<int, int> nlDetRow;        // column -> its determining row
  qlvo::SlpData slpd;                 // weights, deltas, step bounds, tolerance sets ...
  std::vector<qlvo::MsJob> msJobs;    // multistart jobs (not copied with the problem)
  QLVOprob_s* msParent = nullptr;     // on a multistart job's copy: the problem it copies
  // sets
  std::vector<qlvo::SosSet> sets;
  // objectives: objective 0 is obj + objConstSlot (column -1, the negated constant) + objQ
  double objConstSlot = 0;
  qlvo::QMap objQ;
  std::vector<std::vector<double>> objN;  // objectives 1.. (dense)
  std::vector<qlvo::ObjCtl> objCtl;       // one per objective (size >= 1)
  int sense = 1;
  // names: spaces 1..7
  qlvo::NameSpace names[8];
  // marks
  std::vector<char> secureRow, secureCol;
  // controls
  std::vector<qlvo::CtlValue> ctl;
  std::map<int, int> msgStatus;
  // solve callbacks (callbacks.cpp): registrations by kind, in calling order
  std::mutex cbMtx;
  std::unordered_map<int, std::vector<qlvo::CbEntry>> cbs;
  uint64_t cbSeq = 0;
  int boSeq = 0;  // ids of the branching objects created on the problem (search/branchobj.cpp)
  // The point a solution callback reads through the callback getters (columns of the store);
  // cbAvail is a kQlvoSolAvail* value, 0 outside such a callback.
  std::vector<double> cbX;
  int cbAvail = 0;
  std::mutex pendMtx;
  std::vector<qlvo::Message> pending;  // messages waiting for delivery outside the lock
  // results and starts
  qlvo::Results res;
  qlvo::Progress progress;
  std::vector<qlvo::MipStart> mipStarts;
  // HiGHS instance (created at the first solve)
  void* highs = nullptr;
  // What the instance's callback, its kinds stopped, still points at after a run (highs_run.cpp).
  std::shared_ptr<void> highsCallbackData;
  // The model as the last solve built it for HiGHS (solve.cpp), reused by the next solve while the
  // problem is unchanged: every call that may change it (kModify, kMeta) drops it.
  std::shared_ptr<void> solveCache;
  // The column-wise matrix (see rowStore), null when only the rows hold it. Shared with the solve
  // that hands it to HiGHS and with copies of the problem: changed in place only while not shared.
  std::shared_ptr<const qlvo::ColMatrix> cols;
  qlvo::ColLag colLag;  // empty unless both forms are held (see rowStore)
  mutable std::mutex rowsMtx;  // taken while the rows are built from cols
  // IIS sets, the loaded basis, the tuner method (analysis.cpp); created on first use.
  std::shared_ptr<qlvo::Analysis> analysis;
  // While the library's own search runs: its node state (null otherwise).
  qlvo::NodeState* search = nullptr;
  // Branching objects stored outside a solve, for the root of the next search (null: none).
  std::shared_ptr<qlvo::BranchStore> rootBranches;
  // The root cuts the last search took into its LP, a line each: its sense (L or G), side and
  // entries "column:value" (QLVOsearchrootcuts_internal, for the library's tests).
  std::string searchRootCuts;

  int ncols() const { return (int)lb.size(); }
  int nrows() const { return (int)rtype.size(); }
};

namespace qlvo {
// interrupt() asked p's running call to stop, or a SIGINT arrived while solves ran (sigint.cpp).
bool solveStopWanted(const QLVOprob_s* p);

// ---- handles and guard ------------------------------------------------------------------------
void registerHandle(const void* h);
void unregisterHandle(const void* h);
bool isLive(const void* h, uint32_t kind);

extern thread_local QLVOprob_s* tlSolving;  // problem whose long call runs on this thread

void setError(QLVOprob_s* p, int code, const std::string& text);
void clearError(QLVOprob_s* p);
void setGlobalError(int code, const std::string& text);
int failOut(QLVOprob_s* p, const char* fn, int code, const std::string& text);

// kRead: allowed inside callbacks of the running solve; kMeta: refused there, results kept;
// kModify: refused there, results dropped on success; kAnytime: a quick read that answers even while
// another thread solves the problem (it sees the results of the previous solve, i.e. none).
// kModify and kMeta drop the model the last solve left with HiGHS; kEdit is kModify for a change the
// body passes on to that model itself (the kept* calls below), kLabel is kMeta for what that model
// does not hold (names). A kEdit body that fails drops the model (its change may be half passed on).
enum Access { kRead, kMeta, kModify, kAnytime, kEdit, kLabel };

void deliverPending(QLVOprob_s* p);
void emit(QLVOprob_s* p, int code, int type, const std::string& text);  // queued; delivered after the call
void deliverNow(QLVOprob_s* p, int code, int type, const char* text);   // no lock may be held

void invalidate(QLVOprob_s* p);    // model changed: drop results

// The model the last solve left with HiGHS, told of a change of the store just made (kept.cpp): the
// change goes to HiGHS as a change, so that the next solve starts from where the last one ended; a
// change the kept model cannot take drops it (the next solve builds the model afresh). Each does
// nothing when no model is kept.
void keptCosts(QLVOprob_s* p, int n, const int* cols);  // an entry -1: the objective's constant
void keptBounds(QLVOprob_s* p, int n, const int* cols);
void keptRowSides(QLVOprob_s* p, int n, const int* rows);  // right-hand sides, ranges and row types
void keptCoefs(QLVOprob_s* p, int64_t n, const int* rows, const int* cols, const double* vals);
void keptColTypes(QLVOprob_s* p, int n, const int* cols);
void keptSense(QLVOprob_s* p);
void keptQuadObjective(QLVOprob_s* p);  // its Hessian goes at the solve, after the convexity check
// Rows r0.. and columns c0.. just appended, with the entries of the call that added them (in the
// store's meaning: a repeated entry summed, zeros dropped).
void keptAddRows(QLVOprob_s* p, int r0, int nrows, const int64_t* start, int64_t ncoefs, const int* colind,
                 const double* coef);
void keptAddCols(QLVOprob_s* p, int c0, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                 const double* coef);
// Rows or columns deleted (del: the mask of the indices before the deletion).
void keptDelRows(QLVOprob_s* p, const std::vector<char>& del);
void keptDelCols(QLVOprob_s* p, const std::vector<char>& del);
void dropAnalyses(QLVOprob_s* p);  // model changed: drop the IIS found, a loaded basis that no longer fits

template <class F>
int guard(QLVOprob p, const char* fn, Access access, F&& body) noexcept {
  if (!isLive(p, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  int rc;
  {
    std::unique_lock<std::recursive_mutex> lk(p->mtx);
    if (access != kAnytime && p->inuse.load() && tlSolving != p) {
      setError(p, kQlvoInUse, std::string(fn) + ": problem in use by a running optimisation");
      return kQlvoInUse;
    }
    if (access != kRead && access != kAnytime && p->inuse.load()) {
      return failOut(p, fn, kQlvoErrDuringSolve, "the model cannot be changed during a solve");
    }
    clearError(p);
    if (access == kModify || access == kMeta) {
      p->solveCache.reset();
    }
    try {
      rc = body();
      if ((access == kModify || access == kEdit) && rc == 0) {
        invalidate(p);
        dropAnalyses(p);
      }
      if (access == kEdit && rc != 0) p->solveCache.reset();
    } catch (const Error& e) {
      if (access == kEdit) p->solveCache.reset();
      rc = failOut(p, fn, e.code, e.text);
    } catch (const std::bad_alloc&) {
      if (access == kEdit) p->solveCache.reset();
      rc = failOut(p, fn, kQlvoErrOutOfMemory, "out of memory");
    } catch (const std::exception& e) {
      if (access == kEdit) p->solveCache.reset();
      rc = failOut(p, fn, kQlvoErrInternal, e.what());
    } catch (...) {
      if (access == kEdit) p->solveCache.reset();
      rc = failOut(p, fn, kQlvoErrInternal, "unknown error");
    }
  }
  if (!p->inuse.load()) deliverPending(p);
  return rc;
}

// Guard for functions without a problem handle: failures go to the global last error.
template <class F>
int guardGlobal(const char* fn, F&& body) noexcept {
  try {
    return body();
  } catch (const Error& e) {
    setGlobalError(e.code, std::string(fn) + ": " + e.text);
    return e.code;
  } catch (const std::bad_alloc&) {
    setGlobalError(kQlvoErrOutOfMemory, std::string(fn) + ": out of memory");
    return kQlvoErrOutOfMemory;
  } catch (const std::exception& e) {
    setGlobalError(kQlvoErrInternal, std::string(fn) + ": " + e.what());
    return kQlvoErrInternal;
  } catch (...) {
    setGlobalError(kQlvoErrInternal, std::string(fn) + ": unknown error");
    return kQlvoErrInternal;
  }
}

QLVOprob_s* slpOwner(QSLPprob nlp);  // main problem of a live companion, else nullptr

// ---- argument checks --------------------------------------------------------------------------
void needPtr(const void* ptr, const char* what);
// An array of count elements: null only when there is none (an empty array may come as null).
void needArray(const void* ptr, int64_t count, const char* what);
void checkCol(const QLVOprob_s* p, int j, const char* what = "column");
void checkRow(const QLVOprob_s* p, int i, const char* what = "row");
void checkRange(int first, int last, int count, const char* what);
void checkSize(int64_t have, int64_t need, const char* what);
void checkFinite(double v, const char* what);
// Bound changes (n entries of colind, bndtype L/U/B and bndval): every pointer, column, type and
// value checked before anything changes. False when n is 0.
bool checkBoundChanges(const QLVOprob_s* p, int n, const int* colind, const char* bndtype, const double* bndval);
// Row sides (row_sides.cpp): the lower side of a ranged row given by its rhs and range; a new
// right-hand side (a ranged row keeps its range); a new type or range of a row.
double lowerOf(double rhs, double rng);
void setRowRhs(QLVOprob_s* p, int i, double rhs);
void setRowType(QLVOprob_s* p, int i, char type);
void setRowRange(QLVOprob_s* p, int i, double rng);
// Column starts of a whole-problem load (32- or 64-bit, ncols entries with lengths, else ncols + 1):
// every start and length non-negative, starts without lengths non-decreasing.
void checkColumnStarts(const int* s32, const int64_t* s64, const int* collen, int ncols);
// Per-objective controls (objcontrols.cpp): ids 20001..20005 and overrides of ordinary controls.
bool isObjCtl(int id);
void setObjInt(QLVOprob_s* p, int objidx, int id, int64_t v);
void setObjDbl(QLVOprob_s* p, int objidx, int id, double v);
void getObjInt(QLVOprob_s* p, int objidx, int id, int64_t* v);
void getObjDbl(QLVOprob_s* p, int objidx, int id, double* v);
CtlValue& slotOf(QLVOprob_s* p, const CaEntry& e);  // the problem's value of a control
double normBound(double v);
bool validRowType(char t);  // L, G, E, R or N
bool validColType(char t);  // C, B, I, S, R or P

// ---- model helpers (model.cpp) ----------------------------------------------------------------
// Appends n columns of type ctype and limit limitAll (null obj: 0, lb: lbAll, ub: ubAll); all or nothing.
void appendCols(QLVOprob_s* p, int n, const double* obj, const double* lb, const double* ub, char ctype = 'C',
                double lbAll = 0.0, double ubAll = kInf, double limitAll = 0.0);
void setRowCoefs(QLVOprob_s* p, int row, std::vector<Coef> coefs);  // sorts, sums duplicates, drops zeros
void addRowsImpl(QLVOprob_s* p, int nrows, int64_t ncoefs, const char* rowtype, const double* rhs, const double* rng,
                 const int64_t* start, int64_t nstart, const int* colind, const double* rowcoef);
// startsChecked: the caller has checked start (non-decreasing from 0, within the entries).
void addColsImpl(QLVOprob_s* p, int ncols, int64_t ncoefs, const double* obj, const int64_t* start, int64_t nstart,
                 const int* rowind, const double* rowcoef, const double* lb, const double* ub,
                 bool startsChecked = false);
void addSetsImpl(QLVOprob_s* p, int nsets, int64_t nmembers, const char* settype, const int64_t* start, int64_t nstart,
                 const int* colind, const double* refval);
void chgColTypeImpl(QLVOprob_s* p, int n, const int* colind, const char* coltype);
// Deletion mask of count items from n indices: each checked to be in range, repeats ignored.
std::vector<char> deletionMask(int n, const int* ind, int count, const char* what);
// Keeps the items of v whose mark in del is 0, in order; items past the end of del are dropped.
template <class T>
void eraseMask(std::vector<T>& v, const std::vector<char>& del) {
  size_t w = 0;
  for (size_t k = 0; k < v.size() && k < del.size(); ++k)
    if (!del[k]) {
      // A self move would empty every item before the first deleted one.
      if (w != k) v[w] = std::move(v[k]);
      ++w;
    }
  v.resize(w);
}
void clearModel(QLVOprob_s* p);
inline double limitOf(const QLVOprob_s* p, int j) {
  return static_cast<size_t>(j) < p->limitStore.size() ? p->limitStore[j] : 0.0;
}
double& limitForEdit(QLVOprob_s* p, int j);
}  // namespace qlvo
#include "matrix.h"  // the matrix in its two forms: rows and the column form
namespace qlvo {
int64_t countElems(const QLVOprob_s* p);
int countMipEnts(const QLVOprob_s* p);
void setObjCoef(QLVOprob_s* p, int objidx, int col, double v);
void ensureObjectives(QLVOprob_s* p, int count);
// Adds (sum) or sets entry (i, j) of a quadratic map (QMap or QRow); 0.0 removes it.
template <class M>
void addQTerm(M& m, int i, int j, double v, bool sum) {
  std::pair<int, int> key{std::min(i, j), std::max(i, j)};
  if (sum) {
    auto it = m.find(key);
    if (it != m.end()) v += it->second;
  }
  if (v == 0.0)
    m.erase(key);
  else
    m[key] = v;
}
// Sum n entries (checked) into a quadratic map or a row as addQTerm(.., true) one after the other would,
// in one pass ordered by key.
void sumIntoMap(QMap& m, int64_t n, const int* c1, const int* c2, const double* v);
void sumIntoRow(QRow& m, int64_t n, const int* c1, const int* c2, const double* v);
// True when the quadratic objective (times sense) is positive semidefinite (a sparse
// elimination of Q; *largestBlock is always set to 0).
bool objectiveIsConvex(const QMap& q, int sense, int* largestBlock);
// The same for the objective of p within p's time limit and until an interrupt: the verdict
// (convex, not convex, or undecided: the time limit, an interrupt, or a factor that fills in
// beyond 16384 dense columns) and the seconds spent. Within a QuadCheckScope (one solve) the
// check runs once however often it is asked.
enum QuadVerdict { kQuadConvex = 0, kQuadNotConvex = 1, kQuadTimeLimit = 2, kQuadInterrupted = 3, kQuadTooLarge = 4 };
struct QuadCheck {
  int verdict = kQuadConvex;
  double seconds = 0;
  // of a convex verdict reached here: 1 where the elimination took a pivot for zero (or a column's
  // diagonal is 0, or a block is diagonally dominant only weakly), 0 where Q is nonsingular on the
  // columns its entries touch; -1 not known (a verdict remembered from an earlier solve)
  int singular = -1;
};
QuadCheck objectiveConvexity(QLVOprob_s* p);
// Q = F F' on the columns Q's entries touch: a pivoted Cholesky factor of that dense block, of Q's
// rank, so that Qu = 0 exactly where F'u = 0 (the QP layer's rays of descent work through it).
struct HessianFactor {
  int rank = -1;             // -1: none (the block too large to factor densely)
  std::vector<int> cols;     // the block's columns
  std::vector<double> rows;  // F' by rows: rank rows of cols.size() entries
  std::vector<int> pivots;   // per row of F' the place (in cols) of its pivot: F' is upper triangular in their order
};
// The convexity check of p's objective as this solve ran or remembered it (within a QuadCheckScope,
// nothing run here): false where it has not been asked in this solve. factor: the factor it left of
// the objective (times the sense) where it factored the whole of it as one dense block with pivots by
// size down to rounding, else null.
bool objectiveCheckOfSolve(const QLVOprob_s* p, QuadCheck& check, std::shared_ptr<const HessianFactor>& factor);
// One entry (i, j), i <= j, of a quadratic map.
struct QTerm {
  int i, j;
  double v;
};
// p's objective entries in the map's order as the solve's convexity check read them: null outside a
// QuadCheckScope or where its check did not read p's map. The solve's other readers take them in
// place of another pass over the map (its nodes lie all over the heap).
const std::vector<QTerm>* objectiveTermsOfSolve(const QLVOprob_s* p);
class QuadCheckScope {
 public:
  QuadCheckScope();
  ~QuadCheckScope();
  QuadCheckScope(const QuadCheckScope&) = delete;
  QuadCheckScope& operator=(const QuadCheckScope&) = delete;

 private:
  void* saved_;
};
inline bool objectiveIsConvex(const QRow& q, int sense, int* largestBlock) {
  return objectiveIsConvex(QMap(q.begin(), q.end()), sense, largestBlock);
}
// The convex form of a quadratic row (its form q, whether it has linear entries, its sides lo/up
// and the columns' lower bounds): a positive semidefinite form bounded above (convex below), a
// negative semidefinite one bounded below (concave above), a cone sum c_k x_k^2 - c_t t^2 <= 0
// without linear entries on a column t bounded below by 0 (*coneCol = t), or none of them.
enum QuadRowKind { kQuadRowNotConvex = 0, kQuadRowConvexBelow = 1, kQuadRowConcaveAbove = 2, kQuadRowCone = 3 };
QuadRowKind quadRowKind(const QRow& q, bool hasLinear, double lo, double up, const double* colLo, int* coneCol);
std::string defaultName(int type, int index);
void copyModel(QLVOprob_s* d, QLVOprob_s* s, bool move);  // model part only (problem.cpp)

// ---- nonlinear coefficients (nonlinear_store.cpp) ----------------------------------------------
void nlDelRows(QLVOprob_s* p, const std::vector<char>& del);             // drops their coefficients, renumbers
void nlCheckDelCols(const QLVOprob_s* p, const std::vector<char>& del);  // raises when one is used
void nlDelCols(QLVOprob_s* p, const std::vector<int>& m);                // renumbers columns (after the check)
int userFunctionCount(QLVOprob_s* p);
void dropUserFunctions(const void* nlp);  // a nonlinear problem destroyed: its user functions go

// ---- special constraints in the HiGHS model (special.cpp) -------------------------------------
// Columns and rows the solve adds for piecewise-linear and general constraints and managed cuts.
// Column indices >= base are the new columns (numbered from base in order).
struct ExtraModel {
  int base = 0;
  std::vector<double> lo, up;
  std::vector<char> integer;
  std::vector<std::vector<Coef>> rows;
  std::vector<double> rlo, rup;
  int addCol(double l, double u, bool isInt) {
    lo.push_back(l);
    up.push_back(u);
    integer.push_back(isInt);
    return base + static_cast<int>(lo.size()) - 1;
  }
  void addRow(std::vector<Coef> c, double l, double u) {
    rows.push_back(std::move(c));
    rlo.push_back(l);
    rup.push_back(u);
  }
};
bool hasSpecial(const QLVOprob_s* p);  // piecewise-linear or general constraints present
void buildSpecial(QLVOprob_s* p, ExtraModel& x, bool relax);

// ---- solve callbacks (callbacks.cpp) ----------------------------------------------------------
// Registrations by kind id (any id: the kinds of qlvo.h and whatever a search of the library fires).
void cbAdd(QLVOprob_s* p, int kind, void (*fn)(), void* data, int priority);
void cbRemove(QLVOprob_s* p, int kind, void (*fn)(), void* data);  // the newest match; raises when none
bool cbAny(QLVOprob_s* p, int kind);  // a registration of the kind that is not muted
// Whether anything reads the problem's messages: a log file, an unmuted message callback (of the problem or
// its nonlinear companion), a global handler that takes problems' messages. Without one, no solver log.
bool logWanted(QLVOprob_s* p);
// A copy of a kind's registrations: a few in place, more on the heap.
struct CbBatch {
  CbEntry few[4];
  std::vector<CbEntry> more;
  size_t n = 0;
  const CbEntry* begin() const { return more.empty() ? few : more.data(); }
  const CbEntry* end() const { return begin() + n; }
};
void cbSnapshot(QLVOprob_s* p, int kind, CbBatch& out);
bool cbRegistered(QLVOprob_s* p, int kind, uint64_t seq);  // not removed since the snapshot

// Calls call(fn, userdata) for every registration of the kind, in calling order, on this thread;
// a registration removed meanwhile (by an earlier callback of the list) is skipped. Returns the
// first nonzero result of call.
template <class Fn, class Call>
int cbFire(QLVOprob_s* p, int kind, Call&& call) {
  CbBatch batch;
  cbSnapshot(p, kind, batch);
  int rc = 0;
  for (const CbEntry& e : batch) {
    if (e.muted || (&e != batch.begin() && !cbRegistered(p, kind, e.seq))) continue;
    int r = call(reinterpret_cast<Fn>(e.fn), e.data);
    if (r && !rc) rc = r;
  }
  return rc;
}

// ---- controls (controls.cpp) ------------------------------------------------------------------
void initControls(QLVOprob_s* p);
int64_t ctlInt(const QLVOprob_s* p, int id);
double ctlDbl(const QLVOprob_s* p, int id);

// ---- solving (solve.cpp) ----------------------------------------------------------------------
// LP: relaxation of the entities; nonlinear: the nonlinear solver whatever the problem holds.
enum SolveMode { kSolveOptimize = 0, kSolveLp = 1, kSolveMip = 2, kSolveNonlinear = 3 };
int solveImpl(QLVOprob p, const char* fn, const char* flags, int mode, int* solvestatus, int* solstatus);
// ---- HiGHS instances (highs_pool.cpp) -----------------------------------------------------------
void releaseHighs(void* highs);  // destroys now or once no solve runs
void envReleaseGraveyard();
int envInitLevel();

}  // namespace qlvo
