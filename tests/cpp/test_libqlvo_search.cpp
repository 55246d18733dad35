// Self-checking tests of libqlvo's own branch-and-bound search (run when node callbacks are
// registered): optima of small MIPs against brute force and against HiGHS's MIP solver, and the
// node callbacks firing with consistent values in real searches.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "solve_models.h"

#define CHECK_EQ(a, b) CHECK_NEAR((double)(a), (double)(b))

namespace {

unsigned g_seed = 2024;
int rnd(int lo, int hi) {
  g_seed = g_seed * 1103515245u + 12345u;
  return lo + static_cast<int>((g_seed >> 16) % static_cast<unsigned>(hi - lo + 1));
}

// A model with a brute-force optimum over its integer points (binaries, or small integer ranges).
struct Case {
  const char* name;
  Model m;
  std::function<bool(const std::vector<double>&)> feasible;  // the full model (may hold more rows)
};

Model knapsack(int n, int sense) {
  Model m;
  m.sense = sense;
  std::vector<double> w(n);
  double tw = 0;
  for (int j = 0; j < n; ++j) {
    m.obj.push_back(sense * -1 * -rnd(10, 60));
    w[j] = rnd(5, 40);
    tw += w[j];
  }
  m.lb.assign(n, 0);
  m.ub.assign(n, 1);
  m.ctype.assign(n, 'B');
  m.rows.push_back(w);
  m.rtype.push_back('L');
  m.rhs.push_back(std::floor(tw / 2));
  return m;
}

Model setCover(int sets, int elems) {
  Model m;
  for (int k = 0; k < sets; ++k) m.obj.push_back(rnd(3, 12));
  m.lb.assign(sets, 0);
  m.ub.assign(sets, 1);
  m.ctype.assign(sets, 'B');
  for (int e = 0; e < elems; ++e) {
    std::vector<double> r(sets, 0);
    for (int k = 0; k < sets; ++k) r[k] = rnd(0, 2) == 0 ? 1 : 0;
    r[e % sets] = 1;
    m.rows.push_back(r);
    m.rtype.push_back('G');
    m.rhs.push_back(1);
  }
  return m;
}

// Facility location with general integer capacities levels: y_i in {0..2} facilities of size 3 at
// site i (cost f_i each), integer shipments x_ij >= 0 to meet each demand, x_ij <= 3 y_i.
Model facility(int sites, int customers) {
  Model m;
  int n = sites + sites * customers;
  for (int i = 0; i < sites; ++i) m.obj.push_back(rnd(8, 20));
  for (int i = 0; i < sites * customers; ++i) m.obj.push_back(rnd(1, 6));
  m.lb.assign(n, 0);
  m.ub.assign(n, 2);
  for (int i = 0; i < sites * customers; ++i) m.ub[sites + i] = 2;
  m.ctype.assign(n, 'I');
  for (int c = 0; c < customers; ++c) {  // demand of customer c: 2
    std::vector<double> r(n, 0);
    for (int i = 0; i < sites; ++i) r[sites + i * customers + c] = 1;
    m.rows.push_back(r);
    m.rtype.push_back('G');
    m.rhs.push_back(2);
  }
  for (int i = 0; i < sites; ++i) {  // shipments from site i within its capacity
    std::vector<double> r(n, 0);
    for (int c = 0; c < customers; ++c) r[sites + i * customers + c] = 1;
    r[i] = -3;
    m.rows.push_back(r);
    m.rtype.push_back('L');
    m.rhs.push_back(0);
  }
  return m;
}

std::vector<Case> cases() {
  std::vector<Case> v;
  v.push_back({"knapsack max", knapsack(14, -1), nullptr});
  v.push_back({"knapsack min", knapsack(12, 1), nullptr});
  v.push_back({"set cover", setCover(12, 9), nullptr});
  v.push_back({"facility", facility(2, 3), nullptr});
  Model g;  // max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6.5, integers in [0, 10]
  g.sense = -1;
  g.obj = {5, 4};
  g.lb = {0, 0};
  g.ub = {10, 10};
  g.ctype = {'I', 'I'};
  g.rows = {{6, 4}, {1, 2}};
  g.rtype = {'L', 'L'};
  g.rhs = {24, 6.5};
  v.push_back({"general integers", g, nullptr});
  for (auto& c : v) {
    Model mm = c.m;
    c.feasible = [mm](const std::vector<double>& x) { return rowsHold(mm, x); };
  }
  return v;
}

void QLVO_CC noopNode(QLVOprob, void*) {}

struct Outcome {
  double obj = NAN;
  int mipstatus = -1;
  int nodes = 0;
};

Outcome solve(QLVOprob p) {
  Outcome o;
  int solve = 0, sol = 0;
  CHECK_EQ(QLVOoptimize(p, "", &solve, &sol), 0);
  QLVOgetintattrib(p, QLVO_MIPSTATUS, &o.mipstatus);
  QLVOgetintattrib(p, QLVO_NODES, &o.nodes);
  if (sol == kQlvoSolOptimal || sol == kQlvoSolFeasible) QLVOgetdblattrib(p, QLVO_OBJVAL, &o.obj);
  return o;
}

QLVOprob loadExact(const Model& m) {
  QLVOprob p = load(m);
  QLVOsetdblcontrol(p, QLVO_MIPRELSTOP, 0);
  QLVOsetdblcontrol(p, QLVO_MIPABSSTOP, 0);
  return p;
}

// The search and HiGHS reach the brute-force optimum on each model.
void testOptima() {
  for (const Case& c : cases()) {
    double want = bruteForce(c.m, c.feasible);
    QLVOprob p = loadExact(c.m);
    Outcome highs = solve(p);
    CHECK_EQ(QLVOaddcbnodelpsolved(p, noopNode, nullptr, 0), 0);
    Outcome own = solve(p);
    CHECK_MSG(std::fabs(own.obj - want) < 1e-6, std::string(c.name));
    CHECK_MSG(std::fabs(highs.obj - want) < 1e-6, std::string(c.name));
    CHECK_EXACT(own.mipstatus, kQlvoMipOptimal);
    CHECK(own.nodes >= 1);
    QLVOdestroyprob(p);
  }
}

// Infeasible MIP (2x = 1 over integers) and a node limit.
void testStatuses() {
  Model m{1, {1}, {0}, {5}, {'I'}, {{2}}, {'E'}, {1}, {}};
  QLVOprob p = loadExact(m);
  QLVOaddcbnodelpsolved(p, noopNode, nullptr, 0);
  Outcome o = solve(p);
  CHECK_EXACT(o.mipstatus, kQlvoMipInfeas);
  QLVOdestroyprob(p);

  p = hardMip();
  QLVOaddcbnodelpsolved(p, noopNode, nullptr, 0);
  QLVOsetintcontrol(p, QLVO_MAXNODES, 3);
  o = solve(p);
  int stop = 0;
  QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
  CHECK_EXACT(stop, kQlvoStopNodeLimit);
  CHECK(o.nodes <= 3);
  QLVOdestroyprob(p);
}

// ---- node callbacks ------------------------------------------------------------------------------

struct NodeLog {
  std::set<int> ids{1};  // the root is node 1
  bool idsOk = true;
  int prenode = 0, optnode = 0, infnode = 0, cutoff = 0, lpsolved = 0, intsol = 0, preintsol = 0;
  std::vector<double> x;
  int n = 0;
};

void QLVO_CC onNewnode(QLVOprob, void* d, int parent, int node, int branch) {
  auto* L = static_cast<NodeLog*>(d);
  if (!L->ids.count(parent) || L->ids.count(node) || branch < 0) L->idsOk = false;
  L->ids.insert(node);
}
void QLVO_CC onCutoff(QLVOprob, void* d, int node) {
  auto* L = static_cast<NodeLog*>(d);
  ++L->cutoff;
  if (!L->ids.count(node)) L->idsOk = false;
}
void QLVO_CC onPrenode(QLVOprob, void* d, int*) { ++static_cast<NodeLog*>(d)->prenode; }
void QLVO_CC onInfnode(QLVOprob, void* d) { ++static_cast<NodeLog*>(d)->infnode; }
void QLVO_CC onLpSolved(QLVOprob, void* d) { ++static_cast<NodeLog*>(d)->lpsolved; }
void QLVO_CC onIntsol(QLVOprob, void* d) { ++static_cast<NodeLog*>(d)->intsol; }

// optnode declares infeasible every node whose LP has x0 = 1: with x0 the only fractional column
// at the root and branched first, that is exactly the subtree x0 >= 1.
void QLVO_CC onOptnodeCutX0(QLVOprob p, void* d, int* infeasible) {
  auto* L = static_cast<NodeLog*>(d);
  ++L->optnode;
  int status = 0;
  double x0 = 0;
  QLVOgetcallbacksolution(p, &status, &x0, 0, 0);
  if (status && x0 > 1 - 1e-9) *infeasible = 1;
}

void testNodeKinds() {
  // knapsack whose LP relaxation takes items 1 and 2 whole and item 0 in part (3/8); the optimum
  // {0, 1} (35) has x0 = 1, the best with x0 = 0 is {1, 2} (29)
  Model m{-1, {20, 15, 14}, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {{8, 5, 5}}, {'L'}, {13}, {}};
  QLVOprob p = loadExact(m);
  NodeLog L;
  int pri[] = {0};
  int col0[] = {0};
  QLVOloaddirs(p, 1, col0, pri, nullptr, nullptr, nullptr);
  QLVOaddcbnewnode(p, onNewnode, &L, 0);
  QLVOaddcbnodecutoff(p, onCutoff, &L, 0);
  QLVOaddcbprenode(p, onPrenode, &L, 0);
  QLVOaddcbinfnode(p, onInfnode, &L, 0);
  QLVOaddcbnodelpsolved(p, onLpSolved, &L, 0);
  QLVOaddcbintsol(p, onIntsol, &L, 0);
  QLVOaddcboptnode(p, onOptnodeCutX0, &L, 0);
  Outcome o = solve(p);
  Model fixed0 = m;
  fixed0.ub[0] = 0;
  double want = bruteForce(fixed0, [&](const std::vector<double>& x) { return rowsHold(m, x); });
  CHECK_EQ(o.obj, want);
  double full = bruteForce(m, [&](const std::vector<double>& x) { return rowsHold(m, x); });
  CHECK(full > want);  // the pruned subtree held the true optimum
  CHECK(L.idsOk);
  CHECK_EXACT(L.prenode, o.nodes);
  CHECK_EXACT(L.lpsolved, o.nodes);
  CHECK(L.infnode >= 1);
  CHECK(L.intsol >= 1);
  QLVOdestroyprob(p);
}

// preintsol rejecting points that break a row left out of the model: the optimum of the full model.
struct Lazy {
  Model full;
  int rejected = 0, calls = 0;
};
void QLVO_CC onPreintsol(QLVOprob p, void* d, int soltype, int* reject, double* cutoff) {
  auto* z = static_cast<Lazy*>(d);
  ++z->calls;
  int n = static_cast<int>(z->full.obj.size()), status = 0;
  std::vector<double> x(n);
  QLVOgetcallbacksolution(p, &status, x.data(), 0, n - 1);
  if (soltype != 0 || !cutoff || !status) return;
  std::vector<double> r(n);
  for (int j = 0; j < n; ++j) r[j] = std::round(x[j]);
  if (!rowsHold(z->full, r)) {
    *reject = 1;
    ++z->rejected;
  }
}

void testLazyRows() {
  for (int seed : {5, 6, 7}) {
    g_seed = seed;
    Lazy z;
    z.full = knapsack(10, -1);
    std::vector<double> extra(10);
    for (auto& e : extra) e = rnd(1, 9);
    z.full.rows.push_back(extra);
    z.full.rtype.push_back('L');
    z.full.rhs.push_back(18);
    Model partial = z.full;
    partial.rows.pop_back();
    partial.rtype.pop_back();
    partial.rhs.pop_back();
    QLVOprob p = loadExact(partial);
    QLVOaddcbpreintsol(p, onPreintsol, &z, 0);
    Outcome o = solve(p);
    double want = bruteForce(z.full, [&](const std::vector<double>& x) { return rowsHold(z.full, x); });
    CHECK_EQ(o.obj, want);
    CHECK(z.calls >= 1);
    QLVOdestroyprob(p);
  }
}

// Cuts at the root: a pool cut loaded and a cut added in the first optnode; the node LP is solved
// again with both, the pool cut is tight there, and the optimum is unchanged.
struct RootCuts {
  QLVOcut cover = nullptr;
  int calls = 0;
  double slack = -1;
  int listed = -1, row = -2;
};
void QLVO_CC onOptnodeCuts(QLVOprob p, void* d, int*) {
  auto* r = static_cast<RootCuts*>(d);
  if (++r->calls == 1) {
    CHECK_EQ(QLVOloadcuts_witharraysizes(p, 0, -1, 1, &r->cover, 1), 0);
    int ct = 0;
    char rt = 'L';
    double rhs = 13;
    int64_t start[] = {0, 3};
    int cols[] = {0, 1, 2};
    double coef[] = {8, 5, 5};
    CHECK_EQ(QLVOaddcuts64_witharraysizes(p, 1, &ct, 1, &rt, 1, &rhs, 1, start, 2, cols, 3, coef, 3), 0);
  } else if (r->calls == 2) {
    QLVOgetcutslack(p, r->cover, &r->slack);
    QLVOcut list[4];
    QLVOgetcutlist_witharraysizes(p, 0, -1, &r->listed, 4, list, 4);
    QLVOgetcutmap_witharraysizes(p, 1, &r->cover, 1, &r->row, 1);
  }
}

void testRootCuts() {
  Model m{-1, {20, 15, 14}, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {{8, 5, 5}}, {'L'}, {13}, {}};
  QLVOprob p = loadExact(m);
  RootCuts r;
  int ct = 1;
  char rt = 'L';
  double rhs = 2;  // any two of the three items at most (all three weigh 18)
  int64_t start[] = {0, 3};
  int cols[] = {0, 1, 2};
  double coef[] = {1, 1, 1};
  CHECK_EQ(QLVOstorecuts64_witharraysizes(p, 1, 0, &ct, 1, &rt, 1, &rhs, 1, start, 2, &r.cover, 1, cols, 3, coef, 3),
           0);
  int n = -1;
  CHECK_EQ(QLVOaddcuts64_witharraysizes(p, 1, &ct, 1, &rt, 1, &rhs, 1, start, 2, cols, 3, coef, 3),
           kQlvoErrNotAvailable);
  QLVOaddcboptnode(p, onOptnodeCuts, &r, 0);
  Outcome o = solve(p);
  CHECK_EQ(o.obj, bruteForce(m, [&](const std::vector<double>& x) { return rowsHold(m, x); }));
  CHECK(r.calls >= 2);
  CHECK_NEAR(r.slack, 0.0);
  CHECK_EXACT(r.listed, 2);
  CHECK_EXACT(r.row, 1);  // after the model's one row
  QLVOgetcutlist_witharraysizes(p, 0, -1, &n, 0, nullptr, 0);
  CHECK_EXACT(n, 0);  // no node after the search
  QLVOdestroyprob(p);
}

// A branching object stored at the root: three branches (x0 <= 0; x0 >= 1 with row x1 <= 0;
// x0 >= 1 with row x1 >= 1) cover every point, so the optimum is unchanged, and the root gets the
// object's three children instead of the search's two.
struct RootObject {
  int stored = -1, rootKids = 0, calls = 0;
  int badStore = 0;
  QLVObranchobject kept = nullptr;
};
void QLVO_CC onOptnodeObject(QLVOprob p, void* d, int*) {
  auto* r = static_cast<RootObject*>(d);
  if (++r->calls != 1) return;
  QLVObranchobject bo = nullptr;
  CHECK_EQ(QLVO_bo_create(&bo, p, 1), 0);
  CHECK_EQ(QLVO_bo_addbranches(bo, 3), 0);
  char U = 'U', L = 'L', rl = 'L', rg = 'G';
  int c0 = 0, c1 = 1, st0 = 0;
  double zero = 0, one = 1, coef = 1;
  CHECK_EQ(QLVO_bo_addbounds_witharraysizes(bo, 0, 1, &U, 1, &c0, 1, &zero, 1), 0);
  CHECK_EQ(QLVO_bo_addbounds_witharraysizes(bo, 1, 1, &L, 1, &c0, 1, &one, 1), 0);
  CHECK_EQ(QLVO_bo_addbounds_witharraysizes(bo, 2, 1, &L, 1, &c0, 1, &one, 1), 0);
  CHECK_EQ(QLVO_bo_addrows_witharraysizes(bo, 1, 1, 1, &rl, 1, &zero, 1, &st0, 1, &c1, 1, &coef, 1), 0);
  CHECK_EQ(QLVO_bo_addrows_witharraysizes(bo, 2, 1, 1, &rg, 1, &one, 1, &st0, 1, &c1, 1, &coef, 1), 0);
  CHECK_EQ(QLVO_bo_setpreferredbranch(bo, 2), 0);
  int status = -1;
  CHECK_EQ(QLVO_bo_validate(bo, &status), 0);
  CHECK_EXACT(status, 0);
  CHECK_EQ(QLVO_bo_store(bo, &r->stored), 0);
  CHECK_EXACT(QLVO_bo_getbranches(bo, &status), kQlvoErrInvalidHandle);  // the library owns it now
}
void QLVO_CC onNewnodeRoot(QLVOprob, void* d, int parent, int, int) {
  if (parent == 1) ++static_cast<RootObject*>(d)->rootKids;
}

// chgbranchobject: the search's candidate is lent (two branches); at the first call the callback
// returns a three-branch object of the same problem (taken), or one of another problem (refused).
struct Change {
  QLVOprob other = nullptr;
  int calls = 0, lentBranches = 0, rootKids = 0;
};
QLVObranchobject threeWay(QLVOprob p) {
  QLVObranchobject bo = nullptr;
  QLVO_bo_create(&bo, p, 1);
  QLVO_bo_addbranches(bo, 3);
  char U = 'U', L = 'L';
  int c0 = 0, c1 = 1;
  double zero = 0, one = 1;
  QLVO_bo_addbounds_witharraysizes(bo, 0, 1, &U, 1, &c0, 1, &zero, 1);
  char t1[] = {'L', 'U'}, t2[] = {'L', 'L'};
  int cs[] = {c0, c1};
  double v1[] = {one, zero}, v2[] = {one, one};
  QLVO_bo_addbounds_witharraysizes(bo, 1, 2, t1, 2, cs, 2, v1, 2);
  QLVO_bo_addbounds_witharraysizes(bo, 2, 2, t2, 2, cs, 2, v2, 2);
  (void)L;
  return bo;
}
void QLVO_CC onChange(QLVOprob p, void* d, QLVObranchobject lent, QLVObranchobject* out) {
  auto* c = static_cast<Change*>(d);
  if (++c->calls != 1) return;
  QLVO_bo_getbranches(lent, &c->lentBranches);
  *out = threeWay(c->other ? c->other : p);
}
void QLVO_CC onNewnodeChange(QLVOprob, void* d, int parent, int, int) {
  if (parent == 1) ++static_cast<Change*>(d)->rootKids;
}

void testChangeBranchObject() {
  Model m{-1, {20, 15, 14}, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {{8, 5, 5}}, {'L'}, {13}, {}};
  double want = bruteForce(m, [&](const std::vector<double>& x) { return rowsHold(m, x); });
  for (bool foreign : {false, true}) {
    QLVOprob p = loadExact(m);
    Change c;
    if (foreign) c.other = loadExact(m);
    QLVOaddcbchgbranchobject(p, onChange, &c, 0);
    QLVOaddcbnewnode(p, onNewnodeChange, &c, 0);
    Outcome o = solve(p);
    CHECK_EQ(o.obj, want);
    CHECK_EXACT(c.lentBranches, 2);
    CHECK_EXACT(c.rootKids, foreign ? 2 : 3);
    if (c.other) QLVOdestroyprob(c.other);
    QLVOdestroyprob(p);
  }
}

void testBranchObject() {
  Model m{-1, {20, 15, 14}, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {{8, 5, 5}}, {'L'}, {13}, {}};
  QLVOprob p = loadExact(m);
  RootObject r;
  // an object with a fault is not taken and stays with the caller
  QLVObranchobject bo = nullptr;
  CHECK_EQ(QLVO_bo_create(&bo, p, 1), 0);
  int status = 0, n = -1, id = 0;
  CHECK_EQ(QLVO_bo_validate(bo, &status), 0);
  CHECK_EXACT(status, 1);  // no branch
  CHECK_EQ(QLVO_bo_store(bo, &status), 0);
  CHECK_EXACT(status, 1);
  CHECK_EQ(QLVO_bo_addbranches(bo, 1), 0);
  CHECK_EQ(QLVO_bo_getbranches(bo, &n), 0);
  CHECK_EXACT(n, 1);
  CHECK_EQ(QLVO_bo_getid(bo, &id), 0);
  CHECK_EXACT(id, 1);
  char T = 'U';
  int col = 7;
  double v = 1;
  CHECK_EXACT(QLVO_bo_addbounds_witharraysizes(bo, 0, 1, &T, 1, &col, 1, &v, 1), kQlvoErrIndexRange);
  CHECK_EXACT(QLVO_bo_setpreferredbranch(bo, 3), kQlvoErrIndexRange);
  CHECK_EQ(QLVO_bo_destroy(bo), 0);
  CHECK_EXACT(QLVO_bo_getbranches(bo, &n), kQlvoErrInvalidHandle);

  QLVOaddcboptnode(p, onOptnodeObject, &r, 0);
  QLVOaddcbnewnode(p, onNewnodeRoot, &r, 0);
  Outcome o = solve(p);
  CHECK_EQ(o.obj, bruteForce(m, [&](const std::vector<double>& x) { return rowsHold(m, x); }));
  CHECK_EXACT(r.stored, 0);
  CHECK_EXACT(r.rootKids, 3);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testOptima();
  testStatuses();
  testNodeKinds();
  testLazyRows();
  testRootCuts();
  testBranchObject();
  testChangeBranchObject();
  QLVOfree();
  return report();
}
