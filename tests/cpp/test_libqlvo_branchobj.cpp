// Self-checking tests of libqlvo's branching objects as data (bounds, rows and cuts per branch, the
// two-call getters, the plain and sized forms, errors) and of what the own search does with them
// and around them: objects stored before a solve, node LP duals through the callback getters, the
// control that selects the search, miplog and gapnotify.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "solve_models.h"

#define CHECK_EQ(a, b) CHECK_NEAR((double)(a), (double)(b))

namespace {

// Best objective over the points of m's bounds that satisfy its rows and `extra`.
double bestFeasible(const Model& m, const std::function<bool(const std::vector<double>&)>& extra) {
  return bruteForce(m, [&](const std::vector<double>& x) { return rowsHold(m, x) && extra(x); });
}

const Model kKnap{-1, {20, 15, 14, 9}, {0, 0, 0, 0}, {1, 1, 1, 1}, {'B', 'B', 'B', 'B'}, {{8, 5, 5, 4}}, {'L'}, {13},
                  {}};

QLVOprob loadExact(const Model& m) {
  QLVOprob p = load(m);
  QLVOsetdblcontrol(p, QLVO_MIPRELSTOP, 0);
  QLVOsetdblcontrol(p, QLVO_MIPABSSTOP, 0);
  return p;
}

double solveObj(QLVOprob p) {
  int solve = 0, sol = 0;
  double obj = NAN;
  CHECK_EQ(QLVOoptimize(p, "", &solve, &sol), 0);
  if (sol == kQlvoSolOptimal || sol == kQlvoSolFeasible) QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  return obj;
}

std::string boError(QLVObranchobject bo, int* code) {
  char buf[512] = {};
  CHECK_EQ(QLVO_bo_getlasterror(bo, code, buf, sizeof buf, nullptr), 0);
  return buf;
}

// ---- the object as data ----------------------------------------------------------------------------

void testBoundsAndRows() {
  QLVOprob p = loadExact(kKnap);
  QLVObranchobject bo = nullptr;
  CHECK_EQ(QLVO_bo_create(&bo, p, 1), 0);
  CHECK_EQ(QLVO_bo_addbranches(bo, 2), 0);
  // bounds: two through the plain form, one through the sized form, none on branch 1
  char t2[] = {'L', 'U'}, t1 = 'U';
  int c2[] = {0, 2}, c1 = 3;
  double v2[] = {1, 0}, v1 = 0.5;
  CHECK_EQ(QLVO_bo_addbounds(bo, 0, 2, t2, c2, v2), 0);
  CHECK_EQ(QLVO_bo_addbounds_witharraysizes(bo, 0, 1, &t1, 1, &c1, 1, &v1, 1), 0);
  int n = -1;
  CHECK_EQ(QLVO_bo_getbounds(bo, 0, &n, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(n, 3);
  char gt[3] = {'x', 'x', 'x'};
  int gc[3] = {-1, -1, -1};
  double gv[3] = {-1, -1, -1};
  CHECK_EQ(QLVO_bo_getbounds(bo, 0, &n, 1, gt, gc, gv), 0);  // capacity 1: one entry, the full count
  CHECK_EXACT(n, 3);
  CHECK(gt[0] == 'L' && gc[0] == 0 && gv[0] == 1 && gt[1] == 'x' && gc[1] == -1);
  CHECK_EQ(QLVO_bo_getbounds_witharraysizes(bo, 0, &n, 3, gt, 3, gc, 3, gv, 3), 0);
  CHECK(gt[1] == 'U' && gc[1] == 2 && gv[1] == 0 && gt[2] == 'U' && gc[2] == 3 && gv[2] == 0.5);
  CHECK_EXACT(QLVO_bo_getbounds_witharraysizes(bo, 0, &n, 3, gt, 2, gc, 3, gv, 3), kQlvoErrBufferTooSmall);
  CHECK_EQ(QLVO_bo_getbounds(bo, 1, &n, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(n, 0);

  // rows: x0 + x1 >= 1 and 2 x2 (given as x2 + x2) <= 1 through the plain form with a closing start
  // entry, then x3 = 0 through the sized form (one start entry per row)
  char rt[] = {'G', 'L'}, re = 'E';
  double rhs[] = {1, 1}, rhs1 = 0;
  int start[] = {0, 2, 4}, cols[] = {0, 1, 2, 2}, s0 = 0, c3 = 3;
  double coef[] = {1, 1, 1, 1}, one = 1;
  CHECK_EQ(QLVO_bo_addrows(bo, 1, 2, 4, rt, rhs, start, cols, coef), 0);
  CHECK_EQ(QLVO_bo_addrows_witharraysizes(bo, 1, 1, 1, &re, 1, &rhs1, 1, &s0, 1, &c3, 1, &one, 1), 0);
  int m = -1, k = -1;
  CHECK_EQ(QLVO_bo_getrows(bo, 1, &m, 0, &k, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(m, 3);
  CHECK_EXACT(k, 4);  // the repeated column summed
  char grt[3];
  double grhs[3], gcoef[4];
  int gstart[3], gcol[4];
  CHECK_EQ(QLVO_bo_getrows_witharraysizes(bo, 1, &m, 3, &k, 4, grt, 3, grhs, 3, gstart, 3, gcol, 4, gcoef, 4), 0);
  CHECK(std::string(grt, 3) == "GLE");
  CHECK(grhs[0] == 1 && grhs[1] == 1 && grhs[2] == 0);
  CHECK(gstart[0] == 0 && gstart[1] == 2 && gstart[2] == 3);
  CHECK(gcol[0] == 0 && gcol[1] == 1 && gcol[2] == 2 && gcol[3] == 3);
  CHECK(gcoef[0] == 1 && gcoef[1] == 1 && gcoef[2] == 2 && gcoef[3] == 1);

  // errors: a negative count (the legacy form's -1 for a missing array), a bad type, a column out
  // of range, a branch out of range; the text is read through the object
  int code = 0;
  CHECK_EXACT(QLVO_bo_addbounds(bo, 0, -1, nullptr, nullptr, nullptr), kQlvoErrInvalidArgument);
  CHECK(boError(bo, &code).find("negative bound count") != std::string::npos);
  CHECK_EXACT(code, kQlvoErrInvalidArgument);
  char bad = 'X';
  CHECK_EXACT(QLVO_bo_addbounds(bo, 0, 1, &bad, &c1, &v1), kQlvoErrInvalidArgument);
  int far = 9;
  CHECK_EXACT(QLVO_bo_addrows(bo, 0, 1, 1, &re, &rhs1, &s0, &far, &one), kQlvoErrIndexRange);
  CHECK_EXACT(QLVO_bo_getrows(bo, 2, &m, 0, &k, 0, nullptr, nullptr, nullptr, nullptr, nullptr), kQlvoErrIndexRange);
  CHECK(boError(bo, &code).find("branch 2 out of range") != std::string::npos);
  CHECK_EQ(QLVO_bo_getbounds(bo, 0, &n, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(n, 3);  // the failed calls added nothing

  int orig = -1;
  CHECK_EQ(QLVO_bo_getisoriginal(bo, &orig), 0);
  CHECK_EXACT(orig, 1);
  QLVObranchobject pre = nullptr;
  CHECK_EQ(QLVO_bo_create(&pre, p, 0), 0);
  CHECK_EQ(QLVO_bo_getisoriginal(pre, &orig), 0);
  CHECK_EXACT(orig, 0);
  CHECK_EQ(QLVO_bo_destroy(pre), 0);
  CHECK_EQ(QLVO_bo_destroy(bo), 0);
  CHECK_EXACT(QLVO_bo_getlasterror(bo, &code, nullptr, 0, nullptr), kQlvoErrInvalidHandle);
  QLVOdestroyprob(p);
}

// Pool cuts in a branch: live handles are taken, a deleted or foreign one is refused; a branch whose
// cut left the pool makes the object invalid (status 6).
void testCuts() {
  QLVOprob p = loadExact(kKnap), other = loadExact(kKnap);
  int ct = 1;
  char rt = 'L';
  double rhs = 2;
  int64_t start[] = {0, 3};
  int cols[] = {0, 1, 2};
  double coef[] = {1, 1, 1};
  QLVOcut cut = nullptr, foreign = nullptr;
  CHECK_EQ(QLVOstorecuts64_witharraysizes(p, 1, 0, &ct, 1, &rt, 1, &rhs, 1, start, 2, &cut, 1, cols, 3, coef, 3), 0);
  CHECK_EQ(
      QLVOstorecuts64_witharraysizes(other, 1, 0, &ct, 1, &rt, 1, &rhs, 1, start, 2, &foreign, 1, cols, 3, coef, 3), 0);
  QLVObranchobject bo = nullptr;
  CHECK_EQ(QLVO_bo_create(&bo, p, 1), 0);
  CHECK_EQ(QLVO_bo_addbranches(bo, 1), 0);
  CHECK_EQ(QLVO_bo_addcuts(bo, 0, 1, &cut), 0);
  CHECK_EXACT(QLVO_bo_addcuts_witharraysizes(bo, 0, 1, &foreign, 1), kQlvoErrInvalidHandle);
  CHECK_EXACT(QLVO_bo_addcuts_witharraysizes(bo, 0, 2, &cut, 1), kQlvoErrBufferTooSmall);
  int status = -1;
  CHECK_EQ(QLVO_bo_validate(bo, &status), 0);
  CHECK_EXACT(status, 0);
  CHECK_EQ(QLVOdelcpcuts_witharraysizes(p, 0, -1, 1, &cut, 1), 0);
  CHECK_EQ(QLVO_bo_validate(bo, &status), 0);
  CHECK_EXACT(status, 6);
  CHECK_EQ(QLVO_bo_destroy(bo), 0);
  QLVOdestroyprob(other);
  QLVOdestroyprob(p);
}

// ---- objects stored before the solve ---------------------------------------------------------------

QLVObranchobject oneBound(QLVOprob p, int col, char type, double v) {
  QLVObranchobject bo = nullptr;
  QLVO_bo_create(&bo, p, 1);
  QLVO_bo_addbranches(bo, 1);
  QLVO_bo_addbounds(bo, 0, 1, &type, &col, &v);
  return bo;
}

// An object stored outside a solve is the root's branching of the next MIP solve (which runs the
// own search without any callback): a single branch x0 <= 0 gives the optimum with x0 = 0; the
// object is used once. Branching on a constraint (x0 + x1 <= 1 | x0 + x1 >= 2) leaves the optimum.
void testStoredForRoot() {
  double full = bestFeasible(kKnap, [](const std::vector<double>&) { return true; });
  double noX0 = bestFeasible(kKnap, [](const std::vector<double>& x) { return x[0] == 0; });
  CHECK(noX0 < full);
  QLVOprob p = loadExact(kKnap);
  QLVObranchobject bo = oneBound(p, 0, 'U', 0);
  int status = -1, n = 0;
  CHECK_EQ(QLVO_bo_store(bo, &status), 0);
  CHECK_EXACT(status, 0);
  CHECK_EXACT(QLVO_bo_getbranches(bo, &n), kQlvoErrInvalidHandle);  // the library owns it
  CHECK_EQ(solveObj(p), noX0);
  CHECK_EQ(solveObj(p), full);

  bo = nullptr;
  CHECK_EQ(QLVO_bo_create(&bo, p, 1), 0);
  CHECK_EQ(QLVO_bo_addbranches(bo, 2), 0);
  char rl = 'L', rg = 'G';
  double one = 1, two = 2, coef[] = {1, 1};
  int s0 = 0, cols[] = {0, 1};
  CHECK_EQ(QLVO_bo_addrows(bo, 0, 1, 2, &rl, &one, &s0, cols, coef), 0);
  CHECK_EQ(QLVO_bo_addrows(bo, 1, 1, 2, &rg, &two, &s0, cols, coef), 0);
  CHECK_EQ(QLVO_bo_setpreferredbranch(bo, 1), 0);
  CHECK_EQ(QLVO_bo_store(bo, &status), 0);
  CHECK_EXACT(status, 0);
  CHECK_EQ(solveObj(p), full);
  QLVOdestroyprob(p);
}

// During a solve but not at a node of the search (the presolve event), store refuses with status 5
// and the caller keeps the object.
struct DuringSolve {
  int status = -1, branches = -1;
};
void QLVO_CC onPresolveStore(QLVOprob p, void* d) {
  auto* r = static_cast<DuringSolve*>(d);
  QLVObranchobject bo = oneBound(p, 0, 'U', 0);
  QLVO_bo_store(bo, &r->status);
  QLVO_bo_getbranches(bo, &r->branches);
  QLVO_bo_destroy(bo);
}
void QLVO_CC noopLp(QLVOprob, void*) {}

void testStoreDuringSolve() {
  QLVOprob p = loadExact(kKnap);
  DuringSolve r;
  QLVOaddcbpresolve(p, onPresolveStore, &r, 0);
  QLVOaddcbnodelpsolved(p, noopLp, nullptr, 0);
  CHECK_EQ(solveObj(p), bestFeasible(kKnap, [](const std::vector<double>&) { return true; }));
  CHECK_EXACT(r.status, 5);
  CHECK_EXACT(r.branches, 1);
  QLVOdestroyprob(p);
}

// ---- node LP values, the control, miplog and gapnotify -------------------------------------------

// min -3x - 2y, x + y <= 4, x + y + y <= 7, x in [0, 3], y in [0, 10], both integer: the root LP is
// x = 3, y = 1 (integral). By hand: the first row is binding with dual -2 (the objective falls by 2
// per unit of its right-hand side), the second has slack 1 (dual 0); reduced costs c - A'y: x at its
// upper bound -3 + 2 = -1, y basic 0.
struct NodeDuals {
  int status[2] = {-1, -1};
  double dual[2] = {NAN, NAN}, dj[2] = {NAN, NAN};
};
void QLVO_CC onOptnodeDuals(QLVOprob p, void* d, int*) {
  auto* r = static_cast<NodeDuals*>(d);
  QLVOgetcallbackduals(p, &r->status[0], r->dual, 0, 1);
  QLVOgetcallbackpresolveredcosts_witharraysizes(p, &r->status[1], r->dj, 2, 0, 1);
}

void testNodeDuals() {
  Model m{1, {-3, -2}, {0, 0}, {3, 10}, {'I', 'I'}, {{1, 1}, {1, 2}}, {'L', 'L'}, {4, 7}, {}};
  QLVOprob p = loadExact(m);
  NodeDuals r;
  QLVOaddcboptnode(p, onOptnodeDuals, &r, 0);
  CHECK_EQ(solveObj(p), -11);
  CHECK(r.status[0] != 0 && r.status[1] != 0);
  CHECK_EQ(r.dual[0], -2);
  CHECK_EQ(r.dual[1], 0);
  CHECK_EQ(r.dj[0], -1);
  CHECK_EQ(r.dj[1], 0);
  QLVOdestroyprob(p);
}

// QLVO_MIPSEARCH 1 runs the own search without node callbacks: intsol then sees the node LP's duals,
// which HiGHS's MIP solver never offers. The optimum is the same either way.
void QLVO_CC onIntsolDuals(QLVOprob p, void* d) {
  int status = 0;
  double v = 0;
  QLVOgetcallbackduals(p, &status, &v, 0, 0);
  if (status) *static_cast<int*>(d) = 1;
}

void testSearchControl() {
  double full = bestFeasible(kKnap, [](const std::vector<double>&) { return true; });
  for (int own : {0, 1}) {
    QLVOprob p = loadExact(kKnap);
    int sawDuals = 0;
    CHECK_EQ(QLVOsetintcontrol(p, QLVO_MIPSEARCH, own), 0);
    QLVOaddcbintsol(p, onIntsolDuals, &sawDuals, 0);
    CHECK_EQ(solveObj(p), full);
    CHECK_EXACT(sawDuals, own);
    QLVOdestroyprob(p);
  }
  QLVOprob p = loadExact(kKnap);
  CHECK_EXACT(QLVOsetintcontrol(p, QLVO_MIPSEARCH, 2), kQlvoErrInvalidArgument);
  QLVOdestroyprob(p);
}

struct Progress {
  int miplog = 0, gap = 0, stopAt = 0;
  double target = -1;
};
int QLVO_CC onMiplog(QLVOprob, void* d) {
  auto* r = static_cast<Progress*>(d);
  return ++r->miplog == r->stopAt ? 1 : 0;
}
void QLVO_CC onGap(QLVOprob, void* d, double* relgap, double*, double*, double*) {
  auto* r = static_cast<Progress*>(d);
  ++r->gap;
  r->target = *relgap;
}

void testMiplogGapnotify() {
  QLVOprob p = loadExact(kKnap);
  Progress r;
  QLVOsetintcontrol(p, QLVO_MIPSEARCH, 1);
  QLVOsetdblcontrol(p, QLVO_RELGAPNOTIFYTARGET, 0);  // met when the search closes the gap
  QLVOaddcbmiplog(p, onMiplog, &r, 0);
  QLVOaddcbgapnotify(p, onGap, &r, 0);
  CHECK_EQ(solveObj(p), bestFeasible(kKnap, [](const std::vector<double>&) { return true; }));
  CHECK(r.miplog >= 1);
  CHECK_EXACT(r.gap, 1);  // the met target left as it was is switched off
  CHECK_EQ(r.target, 0);
  QLVOdestroyprob(p);

  // miplog answering nonzero stops the search
  p = hardMip();
  Progress s;
  s.stopAt = 1;
  QLVOsetintcontrol(p, QLVO_MIPSEARCH, 1);
  QLVOaddcbmiplog(p, onMiplog, &s, 0);
  int solve = 0, sol = 0, stop = 0;
  CHECK_EQ(QLVOoptimize(p, "", &solve, &sol), 0);
  QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
  CHECK_EXACT(stop, kQlvoStopUser);
  CHECK_EXACT(s.miplog, 1);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testBoundsAndRows();
  testCuts();
  testStoredForRoot();
  testStoreDuringSolve();
  testNodeDuals();
  testSearchControl();
  testMiplogGapnotify();
  QLVOfree();
  return report();
}
