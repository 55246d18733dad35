// The library's own branch-and-bound search and the node state its callbacks reach: the node's ids,
// the cuts in force at the node and the node LP's values. The search's parts: the node store
// (nodes.cpp), the node LP (nodelp.cpp), bound propagation (propagate.cpp), branching
// (branching.cpp), heuristics (heuristics.cpp), root cuts (cuts.cpp), what node callbacks reach
// (nodecallbacks.cpp), branching objects (branchobj.cpp), the tree's nodes (tree.cpp), the incumbent
// (incumbent.cpp) and the driver (driver.cpp).
#pragma once

#include "internal.h"
#include "search/convex_quad.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <queue>

#include "interfaces/highs_c_api.h"

namespace qlvo {

// A cut of a node: a row over the columns of the solved model.
struct NodeCut {
  int type = 0;
  char rtype = 'L';
  double rhs = 0;
  std::vector<Coef> coefs;
  uint64_t pool = 0;  // the pool cut it was loaded from (0: added at the node)
  // its row's sides (one of them infinite unless it is an equality)
  void sides(double& lo, double& up) const {
    lo = rtype == 'L' ? -INFINITY : rhs;
    up = rtype == 'G' ? INFINITY : rhs;
  }
};

// A branching object's data (branchobj.cpp).
struct BoBranch {
  std::vector<char> btype;
  std::vector<int> bcol;
  std::vector<double> bval;
  std::vector<NodeCut> rows;
  std::vector<uint64_t> cuts;  // pool cut handles
};
struct BranchData {
  std::vector<BoBranch> branches;
  int priority = 0, preferred = 0, id = 0;
};

struct Search;

struct NodeState {
  QLVOprob_s* p = nullptr;
  const Search* search = nullptr;       // the search whose node this is (its bounds: searchBound)
  int baseRows = 0;                     // rows of the model; node cuts follow them in the node LP
  int node = 0, parent = 0, depth = 0;  // the node being processed (0: none)
  bool plunged = false;                 // the LP holds the parent's basis
  bool inLp = false;                    // the node LP's values below are those of this node
  std::deque<NodeCut> cutRows;          // every node cut of the search
  std::vector<int> current;             // the cuts in force at the node (indices into cutRows)
  std::vector<std::vector<int>> lists;  // cut lists met so far (to tell whether the LP holds one)
  std::vector<double> colDual, rowDual;  // the slacks the callbacks read come from the point
  // The search's objective is the problem's times objUnit (a power of two): the duals the callbacks
  // read are divided by it.
  double objUnit = 1;
  std::vector<BranchData> stored;  // branching objects handed to the search at this node
  // Column bounds tightened by the node's callbacks (chgbounds with indices): local to its subtree.
  std::vector<std::pair<int, std::pair<double, double>>> tightened;
  bool boundsOpen = false;  // a callback that may narrow the node runs (prenode, optnode, preintsol)
  int listFor(const std::vector<int>& cuts);
};

// Branching objects stored outside a solve: the root of the next search branches on them.
struct BranchStore {
  std::vector<BranchData> objects;
};
// 0 when d is a sound object of p, else the first fault (the codes of QLVO_bo_validate).
int boValidate(const QLVOprob_s* p, const BranchData& d);

// The pool key of a cut handle of p's pool (an error when it names none: cutpool.cpp).
uint64_t poolCutId(QLVOprob_s* p, QLVOcut h);

// Objects the search lends to chgbranchobject and takes back (branchobj.cpp): boTake copies a
// returned object's data when it is valid and of p (true) and destroys it unless it is the lent one.
struct QLVObranchobject_s* boLend(QLVOprob_s* p, BranchData d);
bool boTake(QLVOprob_s* p, struct QLVObranchobject_s* ret, struct QLVObranchobject_s* lent, BranchData& out);
void boRelease(struct QLVObranchobject_s* bo);
// chgbranchobject on the candidate x_j <= down | x_j >= up: a valid object returned replaces it in
// st.stored.
void offerCandidate(QLVOprob_s* p, NodeState& st, int j, double down, double up, bool upFirst);
// The directive of column j: its priority (none when it has no directive) and its direction (U, D or N).
int directivePriority(const QLVOprob_s* p, int j, int none);
char directiveDir(const QLVOprob_s* p, int j);

struct HModel;
struct RunOut;
struct ConvexQuad;
// A node-level callback is registered, branching objects are stored for the root, or the control
// QLVO_MIPSEARCH asks for it: the MIP is solved by the search.
bool searchWanted(QLVOprob_s* p);
// The search on the HiGHS instance h (the model is passed to it as an LP).
// The time limit counts from began (the solve's start). quad: the convex quadratic parts the model
// leaves to the search (null: none).
void runSearch(void* h, QLVOprob_s* p, HModel& m, const std::string& flags, int threads,
               std::chrono::steady_clock::time_point began, RunOut& o, const ConvexQuad* quad = nullptr);

// ---- the parts of the search ------------------------------------------------------------------

constexpr double kBoundInf = 1e20;  // a bound at or beyond it is infinite

// Why the search dropped a region without proof (Search::droppedWhy).
enum : int { kDropRejected = 1, kDropNoVerdict = 2, kDropPlanes = 4, kDropUnheld = 8 };

// A column's bounds narrowed to [lo, up] at a node (intersected with what the node has).
struct BoundChange {
  int col;
  double lo, up;
};

// A node's changes from its parent, linked up to the root: an open node holds its own changes and
// shares its ancestors'.
struct NodePath {
  std::shared_ptr<const NodePath> parent;
  std::vector<BoundChange> changes;
  // what propagation found at a node: the bounds up to here were propagated, so its descendants
  // propagate only from the changes below
  bool settled = false;
};
using PathPtr = std::shared_ptr<const NodePath>;
// A basis as the open nodes keep it: a byte per column then per row (HiGHS's statuses are 0-4).
using BasisPtr = std::shared_ptr<const std::vector<uint8_t>>;

// The bounds of a node: the global bounds narrowed by the node's path.
void applyPath(const NodePath* path, std::vector<double>& lo, std::vector<double>& up);

struct OpenNode {
  int id = 0, parent = 0, depth = 0;
  double bound = -INFINITY;     // a lower bound of the keys in the node (its parent's LP)
  double estimate = -INFINITY;  // of the best solution in the node
  PathPtr path;
  BasisPtr basis;  // the parent's (columns then rows), when the store kept one
  std::vector<int> cuts;  // node cuts in force (indices into NodeState::cutRows)
  int bcol = -1;          // the branching that made the node: column, direction and distance
  bool bup = false;
  double bdist = 0;
  double bkey = -INFINITY;  // the key of its parent's LP (bound may be higher: strong branching)
  bool copy = false;  // within a heuristic point's node: its region is searched elsewhere as well
};

// The open nodes, taken by the lowest bound or the lowest estimate. The best bound is read from
// the bound heap's top; entries left behind by the other heap are dropped as they surface.
class NodeStore {
 public:
  void push(OpenNode nd);
  bool empty() const { return live_ == 0; }
  size_t size() const { return live_; }
  double bestBound();  // INFINITY when empty
  OpenNode pop(bool byEstimate);
  // Drops the nodes whose bound reaches cutoff; their ids, for nodecutoff. least, when given, takes
  // the least bound among them.
  std::vector<int> prune(double cutoff, double* least = nullptr);
  void clear() { *this = NodeStore{}; }

 private:
  struct Entry {
    double key;
    int id, slot;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.key > b.key || (a.key == b.key && a.id > b.id); }
  };
  using Heap = std::priority_queue<Entry, std::vector<Entry>, Later>;
  std::vector<OpenNode> slots_;
  std::vector<int> free_;
  Heap byBound_, byEstimate_;
  size_t live_ = 0;
  void settle(Heap& h);
  void rebuild();
};

// The node LP: one HiGHS instance for every node of a search. Only columns whose bounds moved are
// changed; HiGHS keeps its basis between nodes. Its runs stop at the search's deadline or at a
// stop request (checked at every simplex iteration). Rows of the model that the search's global
// bounds imply (no point of the box violates them) are left out of the instance, and so are the
// columns those bounds fix (their values moved into the rows' sides and the objective's constant:
// every run pays for each column HiGHS holds); rows and columns are numbered as the search sees
// them (the model's rows, then the cuts), bases and values of what is left out filled in (rows
// basic, their activity, dual 0; columns nonbasic, their value, their reduced cost). The instance
// minimises the key (the objective times the sense), so that a run can stop once its dual
// objective passes a cutoff; values, duals and the objective come out in the problem's sense.
// units: a power of two per column (empty: 1 each), the instance's column j being the model's over
// units[j]; everything handed in or out is in the model's units (values, bounds, rays, rows' and
// reduced costs' entries).
class NodeLp {
 public:
  NodeLp(void* h, QLVOprob_s* p, const struct HModel& m, const std::string& flags, int threads,
         const std::vector<double>& units = {});
  ~NodeLp();
  // The model's rows that every point within lo/up meets leave the instance for good, when they hold
  // a good share of its entries, and so do the columns lo/up fix that are nonbasic, when they are a
  // good share of its columns: lo/up must bound every later run. True when rows or columns left.
  bool dropImplied(const std::vector<double>& lo, const std::vector<double>& up);
  void setBounds(const std::vector<double>& lo, const std::vector<double>& up);
  void setBound(int j, double lo, double up);
  // A run: its model status. iterLimit < 0: none. cutoff (a key): the run ends as
  // kHighsModelStatusObjectiveBound once the LP's key is known to exceed it. A run without a
  // verdict is solved again other ways; when none answers, the status has none (Unknown,
  // UnboundedOrInfeasible or SolveError), never an error raised.
  HighsInt solve(int64_t iterLimit = -1, double cutoff = INFINITY);
  double objective() const { return sense_ * Highs_getObjectiveValue(h); }
  // The direction of the runs (the problem's sense, or its opposite).
  void setSense(int sense) { Highs_changeObjectiveSense(h, sense * sense_); }
  // The last run's point, reduced costs, row activities and row duals.
  void getSolution(std::vector<double>& x, std::vector<double>& colDual, std::vector<double>& rowAct,
                   std::vector<double>& rowDual) const {
    solution(x, colDual, &rowAct, rowDual);
  }
  // The same without the row activities (those of the rows left out are sums over their entries).
  void getSolution(std::vector<double>& x, std::vector<double>& colDual, std::vector<double>& rowDual) const {
    solution(x, colDual, nullptr, rowDual);
  }
  void getBasis(std::vector<HighsInt>& cstat, std::vector<HighsInt>& rstat) const;
  // False (the instance's basis unchanged) when the sizes differ or a row left out is nonbasic.
  bool setBasis(const HighsInt* cstat, const HighsInt* rstat, size_t nrow);
  bool setBasis(const std::vector<HighsInt>& cstat, const std::vector<HighsInt>& rstat) {
    return cstat.size() == lo_.size() && setBasis(cstat.data(), rstat.data(), rstat.size());
  }
  int numRows() const { return static_cast<int>(Highs_getNumRow(h)) + static_cast<int>(out_.size()); }
  int rowsLeftOut() const { return static_cast<int>(out_.size()); }
  int colsLeftOut() const { return static_cast<int>(colOut_.size()); }
  // The key's costs: the objective's times the problem's sense.
  const std::vector<double>& keyCosts() const { return key_; }
  // The columns' units (empty: 1 each).
  const std::vector<double>& units() const { return unit_; }
  void addRows(const std::vector<NodeCut>& rows);
  void deleteRowsFrom(int first);
  // Row r (the search's numbering): its entries and sides.
  void getRow(int r, std::vector<Coef>& coefs, double& lo, double& up) const;
  // The last run's primal ray (an unbounded LP), a value per column (those left out 0). False: none.
  bool getPrimalRay(std::vector<double>& ray) const;
  // The last run's dual ray (an infeasible LP), a value per row in the search's numbering (the rows
  // left out 0). False: none.
  bool getDualRay(std::vector<double>& y) const;

  QLVOprob_s* p;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool stopped = false;  // the last run was stopped at the deadline or by a request
  int64_t iters = 0, runs = 0, retries = 0;

 private:
  // the instance: its rows are numbered its own way (never handed out)
  void* h;
  const struct HModel& m_;
  std::vector<double> lo_, up_;
  std::vector<HighsInt> idx_;
  std::vector<double> vlo_, vup_;
  int64_t iterLimit_ = -1;
  double cutoff_ = INFINITY;
  int sense_;  // the problem's: the instance's objective is the key
  std::vector<int> rowAt_;  // the model's row i is the instance's row rowAt_[i] (-1: left out)
  std::vector<int> out_;    // the model's rows left out, ascending
  std::vector<int> colAt_;  // the model's column j is the instance's column colAt_[j] (-1: left out)
  std::vector<int> colOut_;  // the columns left out, ascending, each fixed at its value fixed_[j]
  std::vector<double> fixed_;
  std::vector<double> key_;  // the key's costs and constant (with the columns left out)
  double offset_ = 0;
  std::vector<NodeCut> cuts_;  // the cut rows in the instance, as given
  std::vector<double> unit_;   // the columns' units (empty: 1 each)
  double unit(int j) const { return unit_.empty() ? 1.0 : unit_[j]; }
  std::vector<double> shift_;  // row r (the search's numbering): its entries times the values left out
  // columns left out whose bounds exclude their value: every run is infeasible at once
  std::vector<char> outside_;
  int nOutside_ = 0;
  bool emptyRun_ = false;  // the last run was such a one (no dual ray)
  mutable std::vector<HighsInt> rs_, cs_;
  mutable std::vector<double> ra_, rd_, xs_, ds_;
  bool colsOut() const { return !colOut_.empty(); }
  void solution(std::vector<double>& x, std::vector<double>& colDual, std::vector<double>* rowAct,
                std::vector<double>& rowDual) const;
  void markOutside(int j, double lo, double up);
  static bool verdict(HighsInt rc, HighsInt status);  // a run's status the search can act on
  void dropFixed(const std::vector<double>& lo, const std::vector<double>& up);
  double rowSide(double side, int r) const { return std::fabs(side) >= kBoundInf ? side : side - shift_[r]; }
  // the instance's row of the search's row r (the model's rows, then the cuts)
  int lpRow(int r) const {
    int mr = static_cast<int>(rowAt_.size());
    return r < mr ? rowAt_[r] : r - static_cast<int>(out_.size());
  }
};

// The model's rows, row-wise without zero entries (start: nrow + 1 offsets into col/val), and their sides.
void copyRows(const struct HModel& m, std::vector<int>& start, std::vector<int>& col, std::vector<double>& val,
              std::vector<double>& lo, std::vector<double>& up);

// Bound propagation over the rows of the model (activity bounds), local to the bounds it is given.
// Within a run a row's activity bounds are computed once, when the row is first met, and then
// follow each bound that moves (through the column's entries); a row whose slack exceeds what any
// of its columns could lose is passed over, so a long row costs little where few bounds moved.
class Propagator {
 public:
  Propagator(const struct HModel& m, const std::vector<char>& isInt, double feasTol);
  // Narrows lo/up until no row narrows them further (at most maxRounds passes over the rows met);
  // the rows met are those of 'seed' columns (all rows when seed is null). False: a row cannot hold.
  // moved, when given, receives the columns narrowed (each once).
  bool run(std::vector<double>& lo, std::vector<double>& up, const std::vector<int>* seed, int maxRounds,
           std::vector<int>* moved = nullptr);
  // Rows that every point within lo/up meets narrow nothing there nor in any box within: left
  // alone from now on; the columns lo/up fix count in the others as constants (lo/up must bound
  // every later run).
  void leaveImplied(const std::vector<double>& lo, const std::vector<double>& up);
  // The rows that x (integer columns rounded) violates by more than the tolerance: none means feasible.
  bool feasible(const std::vector<double>& x) const;
  int64_t tightenings = 0;

 private:
  int n_, m_;
  std::vector<int> rstart_, rcol_, cstart_, crow_;
  std::vector<double> rval_, cval_, rlo_, rup_;
  // the rows as propagation reads them: their entries on columns not fixed for good, and the sum of
  // the others at their values
  std::vector<int> pstart_, pcol_;
  std::vector<double> pval_, pconst_;
  const std::vector<char>& isInt_;
  double tol_;
  std::vector<char> queued_;  // 2: a row left alone for good
  std::vector<char> seen_;
  // a row's activities within the run 'epoch_' (stamp_): least and greatest over the finite bounds,
  // the number of infinite ones, and the largest |a| times a column's width when computed (widths
  // only shrink within a run)
  struct Act {
    double min = 0, max = 0, span = 0;
    int minInf = 0, maxInf = 0;
  };
  std::vector<Act> act_;
  std::vector<unsigned> stamp_;
  unsigned epoch_ = 0;
  void activity(int i, const std::vector<double>& lo, const std::vector<double>& up);
  // the column's bounds moved from [l, u]: the activities of the rows met in this run follow
  void moved(int j, double l, double u, double nl, double nu);
  bool row(int i, std::vector<double>& lo, std::vector<double>& up, std::vector<int>& moved);
};

// Rows learnt from infeasible node LPs and from node LPs stopped at the cutoff (conflicts.cpp): each
// holds for every point of the problem (the latter for every point better than the cutoff) and failed
// the bounds of the node it was learnt at.
class ConflictPool {
 public:
  ConflictPool(const struct HModel& m, const std::vector<char>& isInt);
  // From the dual ray of the node LP, just found infeasible at the bounds lo/up: its rows below
  // globalRows hold everywhere (the model's and the root's cuts), later ones only in a subtree. True
  // when a row was learnt. gLo/gUp: the search's global bounds.
  bool learn(const NodeLp& lp, int globalRows, const std::vector<double>& lo, const std::vector<double>& up,
             const std::vector<double>& gLo, const std::vector<double>& gUp);
  // From the duals of the node LP, stopped once its key passed the cutoff at the bounds lo/up: the
  // rows weighed by the duals with the key's row (-key >= -keyCutoff, keyCost: the key's costs, its
  // constant taken out of keyCutoff) give a row that every point better than the cutoff meets and the
  // node's bounds fail. Columns at their global bounds leave it (their greatest term taken). True when
  // a row was learnt.
  bool learnCutoff(const NodeLp& lp, int globalRows, const std::vector<double>& lo, const std::vector<double>& up,
                   const std::vector<double>& gLo, const std::vector<double>& gUp, const std::vector<double>& keyCost,
                   double keyCutoff);
  // Narrows the integer columns of lo/up by the learnt rows (moved: the columns narrowed); false when
  // a row cannot hold within them. byCutoff: a row learnt at the cutoff failed or narrowed a column
  // (the box may hold points, none better than the cutoff).
  bool apply(std::vector<double>& lo, std::vector<double>& up, std::vector<int>& moved, bool& byCutoff) const;
  bool empty() const { return rows_.empty(); }
  // The LP's rows after the model's changed places (rows left it): read again when next needed.
  void forgetCuts() {
    rlo_.resize(m_);
    rup_.resize(m_);
    rstart_.resize(m_ + 1);
    rcol_.resize(rstart_.back());
    rval_.resize(rstart_.back());
  }
  int64_t learned = 0;

 private:
  struct Row {
    std::vector<int> idx;
    std::vector<double> val;
    double rhs = 0, tol = 0;  // sum val x >= rhs (within tol)
    bool cutoff = false;      // learnt at the cutoff: holds for the points better than it
  };
  int n_, m_;
  const std::vector<char>& isInt_;
  std::vector<int> rstart_, rcol_;  // the model's rows, then the root's cuts once read
  std::vector<double> rval_, rlo_, rup_;
  std::vector<double> dense_, key_;
  std::vector<char> mark_;
  std::vector<int> touched_;
  std::vector<Row> rows_;
  size_t next_ = 0;
  std::vector<double> x_, d_, y_;  // the node LP's solution, read for its duals
  void readCuts(const NodeLp& lp, int globalRows);
  bool fromWeights(const NodeLp& lp, const std::vector<double>& y, int globalRows, const std::vector<double>* keyCost,
                   double keyCutoff, const std::vector<double>& lo, const std::vector<double>& up,
                   const std::vector<double>& gLo, const std::vector<double>& gUp);
};

// Blocks of columns the model cannot tell apart (symmetry.cpp): col[i * blocks + v] is the binary
// column of row i in block v; swapping any two blocks maps the model onto itself. The first
// packedRows rows are each packed by a row of the model (at most one of their columns 1).
struct Orbitope {
  int rows = 0, blocks = 0, packedRows = 0;
  std::vector<int> col;
  bool empty() const { return rows == 0; }
  // Narrows lo/up to the points whose blocks are in decreasing lexicographic order (the packed rows
  // first), appending the columns narrowed to moved; false when no such point is left.
  bool fix(std::vector<double>& lo, std::vector<double>& up, std::vector<int>& moved) const;
};
// The orbitope of the model's interchangeable blocks (empty when it has none).
Orbitope findOrbitope(const struct HModel& m, const std::vector<char>& isInt);

// Pseudo-costs: the objective gain per unit of distance of each column's down and up branches, and
// how often a branch of the column was cut off (its child infeasible or beyond the cutoff).
class PseudoCosts {
 public:
  explicit PseudoCosts(int n)
      : sum_{std::vector<double>(n), std::vector<double>(n)}, cnt_{std::vector<int>(n), std::vector<int>(n)},
        tried_{std::vector<int>(n), std::vector<int>(n)}, cutoff_{std::vector<int>(n), std::vector<int>(n)} {}
  void update(int j, bool up, double dist, double gain);
  // A child of a branching on j: cut off or not.
  void outcome(int j, bool up, bool cutoff);
  double get(int j, bool up) const;  // the column's mean, else the mean over all columns
  int count(int j, bool up) const { return cnt_[up][j]; }
  // The product score of a candidate at fractionality f.
  double score(int j, double f) const;
  // The product of the column's cut-off rates of both branches (each against the mean rate).
  double cutoffScore(int j) const;

 private:
  std::vector<double> sum_[2];
  std::vector<int> cnt_[2], tried_[2], cutoff_[2];
  double all_[2] = {0, 0};
  int64_t allCnt_[2] = {0, 0}, allTried_[2] = {0, 0}, allCutoff_[2] = {0, 0};
};

struct BranchCand {
  int col;
  double x;  // its fractional value at the node
};
struct BranchInput {
  std::vector<BranchCand> cands;
  const std::vector<double>* lo;  // the node's bounds
  const std::vector<double>* up;
  double key;  // the node LP's key
  double cutoff;  // a child whose key reaches it is cut off (INFINITY: none)
  int sense;
  int64_t iterLimit;   // per strong-branching LP
  int maxStrong;       // candidates tried by strong branching at most
  int reliable;        // observations that make a pseudo-cost reliable
  bool mayFix;         // a candidate with one child cut off may narrow the node instead
};
struct BranchChoice {
  int k = -1;            // index into cands of the column to branch on (-1: none)
  bool infeasible = false;  // both children of a candidate are cut off: so is the node
  bool cutoff = false;      // with infeasible: one of them by the cutoff (the node is cut off, not infeasible)
  bool stopped = false;     // the node LP was stopped (deadline or request)
  // the keys strong branching found for the chosen column's down and up children (-INFINITY: none)
  double childKey[2] = {-INFINITY, -INFINITY};
  // candidates with one child cut off: the node narrowed to the other (when mayFix)
  std::vector<BoundChange> fixes;
  double cutKey = INFINITY;  // the least key of the children cut off by the cutoff (not infeasible)
};
// The column to branch on among the candidates: reliability branching, scored by the product of
// the children's gains, with the columns' cut-off rates as a tie-breaker.
BranchChoice chooseReliable(const BranchInput& in, NodeLp& lp, PseudoCosts& pc);

// HiGHS's MIP run as a heuristic on the model with the columns narrowed to lo/up: its solutions in
// the order found, their objective values, and its dual bound (in the problem's sense). found, when
// given, sees each solution as HiGHS finds it (on the solving thread).
struct SubMip {
  std::vector<std::vector<double>> sols;
  std::vector<double> objs;
  double bound = -INFINITY;  // -INFINITY times the sense when HiGHS gave none
  HighsInt status = 0;
  int64_t nodes = 0;
  // The run was stopped (deadline, time limit or stop request): its points stand, as every point is
  // checked, but not its conclusions (bound, optimum, cuts)
  bool stopped = false;
};
// cutoff: only solutions better than it are wanted (problem's sense; infinite: none). The run stops at
// the deadline, at a stop request, or after nodeLimit nodes; a stopped run gives no bound and no cuts.
// Without presolve the run is in the model's own space: cuts, when given, receives HiGHS's cut pool
// after the root. units: HiGHS's columns in those units (NodeLp; empty: the model's), every point,
// bound and cut handed in or out in the model's.
SubMip runSubMip(QLVOprob_s* p, const struct HModel& m, const std::vector<double>& lo, const std::vector<double>& up,
                 int threads, int64_t nodeLimit, std::chrono::steady_clock::time_point deadline, double cutoff,
                 bool presolve = true, std::vector<NodeCut>* cuts = nullptr,
                 const std::function<void(const std::vector<double>&, double)>& found = {},
                 const std::vector<double>& units = {});

// HiGHS's MIP run on the model without its objective, the columns narrowed to lo/up: whether any
// point meets the model (status optimal, the point in sols), none does (infeasible), or the run was
// stopped (deadline or stop request).
SubMip runFeasibility(QLVOprob_s* p, const struct HModel& m, const std::vector<double>& lo,
                      const std::vector<double>& up, int threads, std::chrono::steady_clock::time_point deadline);

// Rounding: the LP point x with its integer columns rounded within [lo, up]; true when every row
// holds (and every semi-continuous column is 0 or above its lower bound).
bool roundPoint(const struct HModel& m, const Propagator& prop, const std::vector<double>& x,
                const std::vector<double>& lo, const std::vector<double>& up, std::vector<double>& out);
// x meets the model: bounds (a semi-continuous column 0 or within them), integrality and rows.
bool pointHolds(const struct HModel& m, const Propagator& prop, const std::vector<double>& x, double feasTol,
                double intTol);
// RINS: integer columns fixed in [lo, up] where x agrees with the incumbent inc; false when too few are.
bool rinsFixings(const std::vector<char>& isInt, const std::vector<double>& x, const std::vector<double>& inc,
                 std::vector<double>& lo, std::vector<double>& up);

// HiGHS's root cuts at the root's bounds (the run ends with HiGHS's root or at until; found sees the
// run's solutions as they come).
std::vector<NodeCut> rootCuts(QLVOprob_s* p, const struct HModel& m, const std::vector<double>& lo,
                              const std::vector<double>& up, int threads,
                              std::chrono::steady_clock::time_point until,
                              const std::function<void(const std::vector<double>&, double)>& found,
                              const std::vector<double>& units = {});
// The cuts proved valid over the model's rows next to their columns, at the bounds lo/up, are kept
// (cutproof.cpp); the others, and those whose proof is not done by until, are left out.
// The root cuts taken into the search's LP, added to p's record of them (report.cpp).
void recordRootCuts(QLVOprob_s* p, const std::vector<NodeCut>& cuts);
void keepProvedCuts(const struct HModel& m, const std::vector<double>& lo, const std::vector<double>& up,
                    std::vector<NodeCut>& cuts, std::chrono::steady_clock::time_point until);


// The search's state and its steps: the driver (driver.cpp), the tree's nodes (tree.cpp) and the
// incumbent with its heuristics and cuts (incumbent.cpp).
struct Search {
  using Clock = std::chrono::steady_clock;

  QLVOprob_s* p;
  const HModel& m;
  NodeState& st;
  Clock::time_point t0;  // the solve's start: the model's build and the LP's set-up count against the time limit
  NodeLp lp;
  int n, s, threads;
  std::vector<char> isInt;  // integer columns (semi-integer ones are not)
  std::vector<double> gLo, gUp;
  Propagator prop;
  ConflictPool conflicts;
  PseudoCosts pc;
  NodeStore open;
  double intTol, absStop, relStop, timeLimit;
  // Keys are the objective times the sense and keyUnit, a power of two bringing a convex quadratic
  // objective's largest coefficient to about 1 (the planes, the gaps and HiGHS's absolute tolerances
  // then measure it alike at any scale); what the search reports is in the problem's units.
  double keyUnit = 1;
  double userValue(double key) const { return s * key / keyUnit; }
  double keyOfValue(double v) const { return s * v * keyUnit; }
  int64_t maxNodes;
  Clock::time_point checkAt, deadline;
  double inc = INFINITY;  // key of the incumbent
  std::vector<double> incX;
  double userCutoff = INFINITY;
  double rootBound = -INFINITY;    // the dual bound of HiGHS's root run (a key)
  double rootOptimum = INFINITY;   // the key of the point that run proved optimal (infinite: none)
  bool inRootRun = false;          // HiGHS's root run is on (its points are searched at once)
  bool rootRunStopped = false;     // it was stopped before the end of its root (deadline, stop, limit)
  bool integralObjective = false;  // integer costs on integer columns only: values a whole number apart
  int nextId = 1;
  int64_t nodes = 0, sbIters = 0, nextSubMip = 200, picks = 0;
  int loadedCuts = -1;  // cut list loaded in the LP (index in st.lists), -1 none
  int nrow0;            // rows of the LP below the node cuts (the model's and the root cuts)
  HighsInt stopStatus = kHighsModelStatusNotset;
  std::vector<HighsInt> cstat, rstat;
  std::vector<BranchData> rootObjects;  // branching objects stored for the root
  double gapTargets[4];                 // of gapnotify: relative gap, absolute gap, objective, bound
  int64_t miplogAt = 0;                 // nodes at the last miplog
  bool newIncumbent = false;            // since the last miplog
  std::deque<OpenNode> leaves;          // heuristic points as nodes, processed before any other
  const OpenNode* atNode = nullptr;     // the node being processed and its LP's key
  double curKey = -INFINITY;
  double lpKey = NAN;  // the key of the node's last LP run when it was optimal (lpobjval), else NaN
  std::vector<NodeCut> cuts;  // HiGHS's root cuts while they wait for the points of their run
  double cutsBest = INFINITY;
  double feasTol;
  bool objectsSeen = false;             // a branching object was branched on
  std::shared_ptr<size_t> basisEntries = std::make_shared<size_t>(0);
  std::vector<HighsInt> basisIn;  // a kept basis read back for the LP
  // the node being processed
  std::vector<double> lo, up, x;
  std::vector<BoundChange> fixings;  // found at the node for its children (reduced costs, callbacks)
  // The root's last optimal LP (its key, point, reduced costs and bounds): each lower cutoff fixes
  // columns by its reduced costs for the whole search (rootFixedAt: the cutoff of the last time).
  struct RootLp {
    double key = INFINITY;
    std::vector<double> x, dual, lo, up;
  } root;
  double rootFixedAt = INFINITY;
  // Interchangeable blocks: below the root only the points whose blocks are ordered are searched.
  // Off when callbacks could refuse points or narrow nodes; an optnode callback that does either
  // once the order has fixed columns or ruled a node out (symUsed) starts the search again without
  // it (restart).
  Orbitope orbit;
  bool symOn = false, symUsed = false, symRestart = false;
  std::vector<int> rootCutList;  // the cuts in force when the root branched (the restart's)
  double rootKey = -INFINITY;
  void symmetryActed();
  void restartWithoutSymmetry();
  // The lowest key of the regions dropped without proof (INFINITY: none), and why (kDrop* bits):
  // parts of nodes whose integral LP point preintsol rejected with no cut and no narrowing, once
  // nothing was left to split; nodes whose LP HiGHS left without a verdict; integral points whose
  // objective the tangent planes still underestimated when their rounds ran out.
  double droppedKey = INFINITY;
  int droppedWhy = 0;

  // Convex quadratic parts relaxed by tangent planes (null: none; convex.cpp).
  const ConvexQuad* quad = nullptr;
  int quadHere = 0, quadIntHere = 0;  // separation rounds at the node being processed (at integral points)
  double quadLastKey = -INFINITY;  // the node's key at its last round
  void* quadQp = nullptr;          // the QP of fixed integers (an instance of the pool)
  std::vector<double> quadQpScale;  // its columns' units (fixedIntegerModel)
  int64_t quadCuts = 0, quadQps = 0;
  std::vector<double> quadGrad;
  std::vector<int> quadOnOff;  // per block of one square: the binary that switches its column off (-1: none)
  std::vector<NodeCut> quadPlanes;  // the planes found at the root (HiGHS's root run takes them)
  // The LP's rows after the model's (root cuts and planes, nrow0 - m.nrow of them): a plane's count
  // of LP runs since its dual was last nonzero (-1: a root cut, kept for good)
  std::vector<int> extraIdle;
  std::vector<char> extraRoot;  // found at the root (they leave after a longer idle spell)
  int64_t planesDropped = 0;
  std::vector<double> quadQpAt;     // the point of the last QP of fixed integers (its planes are in)
  int quadQpCuts = -1;              // the cut list in that QP (index in st.lists)
  // the QP's point at the node's settled integers, its solution once its callbacks ran (empty: none)
  std::vector<double> quadNodePt;
  std::shared_ptr<const HModel> heur;  // the model with the planes, for HiGHS's runs (null: the model)
  const HModel& heurModel() const { return heur ? *heur : m; }

  // units: the node LP's column units (NodeLp)
  Search(QLVOprob_s* p_, void* h, const HModel& m_, NodeState& st_, const std::string& flags, int threads_,
         Clock::time_point began, const std::vector<double>& units = {});

  double cutoffKey() const {
    double c = userCutoff;
    if (std::isfinite(inc)) c = std::min(c, inc - std::max(absStop, relStop * std::fabs(inc)));
    // a node must improve on the incumbent by a whole unit
    if (integralObjective && std::isfinite(inc)) c = std::min(c, inc - 1 + 1e-6 * std::max(1.0, std::fabs(inc)));
    return c;
  }
  // HiGHS's root run bounds every node (its problem is a relaxation of the one the callbacks see,
  // whatever they reject); a run that proved an optimum closes the search once the search holds a
  // point as good as that run's.
  bool rootClosed() const {
    if (rootBound >= cutoffKey()) return true;
    return std::isfinite(rootOptimum) && inc <= rootOptimum + 1e-9 * std::max(1.0, std::fabs(rootOptimum));
  }
  bool prunable(double bound) const { return std::max(bound, rootBound) >= cutoffKey() || rootClosed(); }
  // prunable, and the region's key then counts towards the bound of what the gap closed
  bool closes(double bound) {
    if (!prunable(bound)) return false;
    gapCut(bound);
    return true;
  }
  // Open nodes whose bound reaches it are dropped.
  double pruneAt() const { return rootClosed() ? -INFINITY : cutoffKey(); }
  // Every point of the node's box the same point of the problem's columns, with the same key
  // (within the tolerance).
  bool boxIsPoint() const;
  // The node's box holds no point (a bound beyond the other, or infinite the wrong way).
  bool boxEmpty() const;
  // Heuristics look beyond the node's branch rows: they stay off once branching objects steer the
  // search (their points could lie outside every branch).
  bool steered() const { return !rootObjects.empty() || !st.stored.empty() || objectsSeen || cbAny(p, kQlvoCbchgbranchobject); }
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - t0).count(); }

  // The node callbacks see the node LP's point through the callback getters.
  void showPoint(const std::vector<double>& v) {
    p->cbX.assign(v.begin(), v.begin() + std::min<int>(p->ncols(), static_cast<int>(v.size())));
    p->cbAvail = kQlvoSolAvailFeasible;
  }
  void hidePoint() {
    p->cbAvail = 0;
    p->cbX.clear();
  }

  // A callback that may not narrow the node (intsol, nodecutoff, newnode, infnode, nodelpsolved):
  // chgbounds is refused inside it as a change of the model during a solve, also where it fires
  // within a narrowing callback's reach (intsol and nodecutoff after a point preintsol took).
  template <class Fn, class... A>
  void fire(int kind, A... args) {
    if (cbAny(p, kind)) showProgress();
    Closed c{st};
    cbFire<Fn>(p, kind, [&](Fn fn, void* data) {
      fn(p, data, args...);
      return 0;
    });
  }
  // A flag-setting kind (prenode, optnode): true when any registration set it.
  template <class Fn>
  bool fireFlag(int kind) {
    if (cbAny(p, kind)) showProgress();
    int flag = 0;
    cbFire<Fn>(p, kind, [&](Fn fn, void* data) {
      int f = 0;
      fn(p, data, &f);
      if (f) flag = 1;
      return 0;
    });
    return flag != 0;
  }

  // While a narrowing callback runs, chgbounds with indices narrows the node.
  struct Open {
    NodeState& st;
    explicit Open(NodeState& s_) : st(s_) { st.boundsOpen = true; }
    ~Open() { st.boundsOpen = false; }
  };
  struct Closed {
    NodeState& st;
    bool was;
    explicit Closed(NodeState& s_) : st(s_), was(s_.boundsOpen) { st.boundsOpen = false; }
    ~Closed() { st.boundsOpen = was; }
  };
  template <class Fn>
  bool fireNarrowing(int kind) {
    Open o{st};
    return fireFlag<Fn>(kind);
  }

  // driver.cpp
  HighsInt type(int j) const;
  bool isSemi(int j) const;
  void stopFor(bool lpStopped);
  bool mustStop();
  // The deadline passed or a stop was asked for.
  bool stopDue() const { return solveStopWanted(p) || Clock::now() >= deadline; }
  // A run of HiGHS at the node (its QP or LP of fixed integers) ended by the time limit or a stop
  // request, or was not started for want of time: its point is no answer for the node, and the
  // search ends there (how it ended; kHighsModelStatusNotset: no such run).
  HighsInt subStopped = kHighsModelStatusNotset;
  void noteSubRun(HighsInt status);
  // The search ends for the stop (stopStatus); the node left unfinished goes back among the open
  // nodes, uncounted. False (no child).
  void stopForSub();
  bool suspend(OpenNode& nd);
  bool process(OpenNode& nd, OpenNode& next);
  bool branchOrAccept(OpenNode& nd, double key, OpenNode& next, int round, bool& again);
  void progress(const OpenNode* nx);
  bool keepPlunging(const OpenNode& c);
  void run(RunOut& o);
  void finish(RunOut& o);

  // tree.cpp
  void loadNode(const OpenNode& nd, bool warm);
  HighsInt solveLp(double& key);
  BasisPtr nodeBasis();
  PathPtr childBase(const OpenNode& nd);
  OpenNode child(const OpenNode& nd, double bound, double estimate, const BasisPtr& basis, const PathPtr& base,
                 std::vector<BoundChange> changes, int b);
  bool branchOnObject(const OpenNode& nd, double key, OpenNode& next);
  // childKey: the children's keys when strong branching found them (-INFINITY: none)
  OpenNode branch(const OpenNode& nd, double key, double estimate, int j, double split, bool upFirst, bool semi,
                  const double* childKey = nullptr);
  OpenNode separate(const OpenNode& nd, double key, int j, double v);
  void dropRejected(const OpenNode& nd, double key, int why);
  void dropUnsettled(const OpenNode& nd);
  void leaveRowsFrom(int from);
  bool answerUnsolved(const OpenNode& nd, OpenNode& next, bool& haveNext);
  OpenNode leafFor(const std::vector<double>& pt, double key);

  // incumbent.cpp
  double keyOf(const std::vector<double>& pt) const;  // the key of a point of the model's columns
  void polish(std::vector<double>& pt) const;
  bool offerSolution(const std::vector<double>& pt, int soltype, bool& cutsAdded);
  bool offerHeuristic(const std::vector<double>& pt, double key);
  bool cutsHold(const std::vector<double>& pt) const;  // the cuts in force at the node hold at pt
  void probeDropped();
  void leafNow(OpenNode leaf);
  SubMip subMip(const std::vector<double>& l, const std::vector<double>& u, int64_t nodeLimit, Clock::time_point until,
                bool presolve = true);
  // l/u (the node's box) with the continuous columns' bounds those of the model and of the narrowings
  // by branches and callbacks on the way to the node (rootNarrowed: the root's callbacks'), as
  // HiGHS's MIP runs take them
  std::vector<BoundChange> rootNarrowed;
  void runBounds(std::vector<double>& l, std::vector<double>& u) const;
  void roundingHeuristic();
  void rinsHeuristic();
  void reducedCostFixing(double key, bool global);
  bool rootReducedCostFixing(int rounds);
  bool takeTightened();
  void userStarts();  // the caller's MIP starts offered
  bool rootWork(double key);
  bool adoptRootCuts();
  // settle.cpp: a point's continuous columns settled with its integers fixed (the LP, or the QP of
  // a convex quadratic objective, of the model), its key with it; and the point as the solve's
  // final check reads it
  void* settleLp = nullptr;  // the model of fixed integers (an instance of the pool)
  std::vector<double> settleScale;  // its columns' units (fixedIntegerModel)
  int settleCuts = -1;       // the cut list in it (index in st.lists)
  int64_t settleRuns = 0;
  // h, an instance of fixedIntegerModel, with the node's cuts (inNode: the point is the node's) or
  // none as the rows after the model's; loaded: the cut list it holds; scale: its columns' units
  void fixedIntegerCuts(void* h, const std::vector<double>& scale, int& loaded, bool inNode);
  bool unheld = false;  // the last point offered broke the problem's rows beyond the tolerance
  double rowExcess(const std::vector<double>& pt) const;  // the most a row of the model is broken by
  void ownBounds(std::vector<double>& l, std::vector<double>& u) const;
  // the LP's status (kHighsModelStatusNotset: no run, nothing left to move; kHighsModelStatusTimeLimit
  // also when no time was left to run it: subStopped); own: the continuous
  // columns within ownBounds
  HighsInt fixedIntegerPoint(const std::vector<double>& pt, std::vector<double>& out, bool own = false);
  // the last point settled had no point at all with its integers within the model's own bounds
  bool settledEmpty = false;
  void settleContinuous(std::vector<double>& pt, double& key);
  bool holdsAsReported(const std::vector<double>& pt) const;
  // report.cpp: the figures the attributes read during the search (nodes, solutions found, the
  // incumbent's and the node LP's values, the bound and the gap), and the bound of what the gap
  // controls closed. gapKey: the least key of the regions closed only because they could not
  // improve on the incumbent by the gap the controls allow (INFINITY: none).
  int64_t sols = 0;
  double gapKey = INFINITY;
  double waitingKey = INFINITY;  // the key of a node out of the store while another runs (leafNow)
  // The cutoff without the gap controls: a region whose key is below it was closed by the gap.
  double exactCutoffKey() const;
  // A region of this key (a lower bound of its points' keys) closed by the cutoff.
  void gapCut(double key);
  // The least key any point better than the incumbent may have: over the open nodes (and nx, and
  // here: the node being processed), the regions dropped or closed by the gap, at least the root
  // run's bound, at most the incumbent.
  double bestBound(const OpenNode* nx, double here = INFINITY);
  double gapOf(double bound) const;  // the incumbent's relative gap to it
  // nx: the node the search goes on with, out of the store
  void showProgress(const OpenNode* nx = nullptr);
  // cuts.cpp
  void rootLpWithCuts();
  // convex.cpp
  enum { kQuadGoOn, kQuadResolve };
  void quadStart();
  void quadFindOnOff();
  void quadHeurModel();
  int quadRound(double key);
  int quadSeparate(const std::vector<double>& pt, double objTol);
  // pt with t at q(pt) and its key; false when a quadratic row fails at pt. converged: t was
  // within the tolerance of q(pt) before
  bool quadExact(std::vector<double>& pt, double& key, bool* converged = nullptr) const;
  double quadObjTol(double value) const;
  bool quadIntegral() const;
  bool quadFixedQp(double& result, bool own);
  void quadCutToward(double tol);
  void quadPlanesUsed();
  void quadDropIdle();
  bool quadUnbounded();

  // A column of the node whose own kind still leaves it more than one value: one that may still be
  // 0 or above its semi-continuous lower bound (semi true), else an integer column, a semi-integer
  // one above its lower bound included, not yet fixed. -1: none.
  int unsettled(bool& semi) const;
  void cutOff(int id) { fire<QLVOcbnodecutoff>(kQlvoCbnodecutoff, id); }
  double secondsLeft() const { return std::chrono::duration<double>(deadline - Clock::now()).count(); }
  static Clock::duration secs(double v) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(v));
  }
};

}  // namespace qlvo

struct QLVObranchobject_s : QLVOobject_s {
  qlvo::BranchData d;
  int isoriginal = 1;
};
