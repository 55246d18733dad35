// Self-checking tests of libqlvo's solve callbacks: the registry (priority order, removal of the
// newest exact match), and the kinds HiGHS fires in real solves with the values they carry checked
// against answers worked out independently (a knapsack optimum by dynamic programming).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "solve_models.h"

#define CHECK_EQ(a, b) CHECK_NEAR((double)(a), (double)(b))

// ---- registry -----------------------------------------------------------------------------------

static std::vector<int> order;
static void QLVO_CC recordEvent(QLVOprob, void* data) {
  order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}
static void* tag(intptr_t k) { return reinterpret_cast<void*>(k); }

static void testRegistry() {
  Model m{1, {1, 1}, {0, 0}, {10, 10}, {}, {{1, 1}}, {'G'}, {2}, {}};
  QLVOprob p = load(m);
  // priority 5 first; equal priorities in registration order; the same pair twice runs twice
  CHECK_EQ(QLVOaddcbpresolve(p, recordEvent, tag(1), 0), 0);
  CHECK_EQ(QLVOaddcbpresolve(p, recordEvent, tag(2), 5), 0);
  CHECK_EQ(QLVOaddcbpresolve(p, recordEvent, tag(3), 0), 0);
  CHECK_EQ(QLVOaddcbpresolve(p, recordEvent, tag(1), 0), 0);
  int a, b;
  order.clear();
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
  CHECK(order == std::vector<int>({2, 1, 3, 1}));
  // removal takes the newest registration of the exact pair
  CHECK_EQ(QLVOremovecbpresolve(p, recordEvent, tag(1)), 0);
  order.clear();
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
  CHECK(order == std::vector<int>({2, 1, 3}));
  CHECK_EQ(QLVOremovecbpresolve(p, recordEvent, tag(4)), kQlvoErrNotFound);
  CHECK_EQ(QLVOremovecbintsol(p, nullptr, nullptr), kQlvoErrNotFound);  // nothing of that kind
  CHECK_EQ(QLVOaddcbpresolve(p, nullptr, tag(1), 0), kQlvoErrInvalidArgument);
  // the node kinds of the library's own search are accepted
  CHECK_EQ(QLVOaddcboptnode(
               p, [](QLVOprob, void*, int*) {}, nullptr, 0),
           0);
  QLVOdestroyprob(p);
}

// A callback removing a later registration of its own kind: that one is not called any more.
static QLVOprob gRemoveFrom;
static void QLVO_CC removeOther(QLVOprob p, void* data) {
  order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  QLVOremovecbpresolve(p, recordEvent, tag(9));
}

static void testRemovalDuringFiring() {
  Model m{1, {1}, {0}, {1}, {}, {}, {}, {}, {}};
  QLVOprob p = load(m);
  QLVOaddcbpresolve(p, removeOther, tag(8), 1);
  QLVOaddcbpresolve(p, recordEvent, tag(9), 0);
  order.clear();
  int a, b;
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
  CHECK(order == std::vector<int>({8}));
  QLVOdestroyprob(p);
}

// ---- a knapsack: intsol, miplog, cutlog, mipthread/destroymt, presolve ---------------------------

struct Knap {
  std::vector<int> w, v;
  int cap;
};

static Knap knapsack(int n, unsigned seed) {
  Knap k;
  for (int j = 0; j < n; ++j) {
    seed = seed * 1103515245u + 12345u;
    k.w.push_back(20 + (seed >> 16) % 80);
    seed = seed * 1103515245u + 12345u;
    k.v.push_back(k.w.back() + (seed >> 16) % 30);  // values close to weights: many near-optimal sets
  }
  int sum = 0;
  for (int x : k.w) sum += x;
  k.cap = sum / 2;
  return k;
}

static int dpOptimum(const Knap& k) {
  std::vector<int> best(k.cap + 1, 0);
  for (size_t j = 0; j < k.w.size(); ++j)
    for (int c = k.cap; c >= k.w[j]; --c) best[c] = std::max(best[c], best[c - k.w[j]] + k.v[j]);
  return best[k.cap];
}

static QLVOprob loadKnap(const Knap& k) {
  int n = static_cast<int>(k.w.size());
  Model m;
  m.sense = -1;
  for (int j = 0; j < n; ++j) m.obj.push_back(k.v[j]);
  m.lb.assign(n, 0);
  m.ub.assign(n, 1);
  m.ctype.assign(n, 'B');
  m.rows.push_back(std::vector<double>(k.w.begin(), k.w.end()));
  m.rtype.push_back('L');
  m.rhs.push_back(k.cap);
  return load(m);
}

struct Seen {
  const Knap* k;
  std::vector<double> objs;  // objective of every intsol point
  bool feasible = true, slacksRight = true;
  int miplog = 0, cutlog = 0, mipthread = 0, destroymt = 0, presolve = 0;
  QLVOprob worker = nullptr;
};

static void QLVO_CC onIntsol(QLVOprob p, void* data) {
  auto* s = static_cast<Seen*>(data);
  int n = static_cast<int>(s->k->w.size()), status = 0;
  std::vector<double> x(n);
  double slack = 0;
  QLVOgetcallbacksolution(p, &status, x.data(), 0, n - 1);
  QLVOgetcallbackslacks(p, nullptr, &slack, 0, 0);
  double w = 0, v = 0;
  for (int j = 0; j < n; ++j) {
    double r = std::round(x[j]);
    s->feasible &= std::fabs(x[j] - r) < 1e-6 && (r == 0 || r == 1);
    w += s->k->w[j] * r;
    v += s->k->v[j] * r;
  }
  s->feasible &= status != 0 && w <= s->k->cap;
  s->slacksRight &= std::fabs(slack - (s->k->cap - w)) < 1e-6;
  s->objs.push_back(v);
}
static int QLVO_CC onMiplog(QLVOprob, void* data) { return ++static_cast<Seen*>(data)->miplog, 0; }
static int QLVO_CC onCutlog(QLVOprob, void* data) { return ++static_cast<Seen*>(data)->cutlog, 0; }
static void QLVO_CC onMipthread(QLVOprob, void* data, QLVOprob worker) {
  auto* s = static_cast<Seen*>(data);
  ++s->mipthread;
  s->worker = worker;
  int id = -1;
  QLVOgetintattrib(worker, QLVO_MIPTHREADID, &id);
  CHECK_EQ(id, 0);
}
static void QLVO_CC onDestroymt(QLVOprob, void* data) { ++static_cast<Seen*>(data)->destroymt; }
static void QLVO_CC onPresolve(QLVOprob, void* data) { ++static_cast<Seen*>(data)->presolve; }

static void testKnapsackCallbacks() {
  Knap k = knapsack(60, 7);
  QLVOprob p = loadKnap(k);
  Seen s;
  s.k = &k;
  QLVOaddcbintsol(p, onIntsol, &s, 0);
  QLVOaddcbmiplog(p, onMiplog, &s, 0);
  QLVOaddcbcutlog(p, onCutlog, &s, 0);
  QLVOaddcbmipthread(p, onMipthread, &s, 0);
  QLVOaddcbdestroymt(p, onDestroymt, &s, 0);
  QLVOaddcbpresolve(p, onPresolve, &s, 0);
  int a, b;
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
  CHECK_EQ(a, kQlvoSolveCompleted);
  double obj = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  int opt = dpOptimum(k);
  CHECK_EQ(obj, opt);
  CHECK(!s.objs.empty());
  CHECK(s.feasible);
  CHECK(s.slacksRight);
  for (size_t q = 1; q < s.objs.size(); ++q) CHECK(s.objs[q] > s.objs[q - 1] - 1e-9);  // improving (max)
  if (!s.objs.empty()) CHECK_EQ(s.objs.back(), opt);
  CHECK(s.miplog >= 1);
  CHECK(s.cutlog <= 1);
  CHECK_EQ(s.mipthread, 1);
  CHECK_EQ(s.destroymt, 1);
  CHECK(s.worker == p);
  CHECK_EQ(s.presolve, 1);
  // outside a callback there is no callback solution
  int status = -1;
  double x0;
  CHECK_EQ(QLVOgetcallbacksolution(p, &status, &x0, 0, 0), 0);
  CHECK_EQ(status, 0);
  QLVOdestroyprob(p);
}

// ---- stopping: nonzero results, checktime, interrupt with reason 7, gap targets -------------------

static int QLVO_CC stopAtOnce(QLVOprob, void*) { return 1; }
static std::atomic<int> checks{0};
static int QLVO_CC stopAfterTwoChecks(QLVOprob, void*) { return ++checks >= 2; }
static void QLVO_CC failOnIntsol(QLVOprob p, void*) { QLVOinterrupt(p, kQlvoStopGenericError); }
struct Gap {
  int calls = 0;
  double seen[4];
};
static void QLVO_CC onGap(QLVOprob p, void* data, double* rel, double* abs, double* obj, double* bound) {
  auto* g = static_cast<Gap*>(data);
  double v[4] = {*rel, *abs, *obj, *bound};
  std::copy(v, v + 4, g->seen);
  if (++g->calls == 1)
    *rel = 0.0;  // the next target: a proven optimum
  else
    QLVOinterrupt(p, kQlvoStopMipGap);
}

static void testStops() {
  struct Case {
    const char* name;
    int expectStop;
  };
  // miplog returning nonzero
  {
    QLVOprob p = hardMip();
    QLVOaddcbmiplog(p, stopAtOnce, nullptr, 0);
    int a, b, stop = -1;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
    CHECK_EQ(a, kQlvoSolveStopped);
    QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
    CHECK_EQ(stop, kQlvoStopUser);
    QLVOdestroyprob(p);
  }
  // checktime, about once a second: the second call stops a long search
  {
    QLVOprob p = hardMip();
    QLVOaddcbchecktime(p, stopAfterTwoChecks, nullptr, 0);
    auto t0 = std::chrono::steady_clock::now();
    int a, b, stop = -1;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    CHECK_EQ(a, kQlvoSolveStopped);
    QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
    CHECK_EQ(stop, kQlvoStopUser);
    CHECK_EQ(checks.load(), 2);
    CHECK(secs >= 1.5 && secs < 30);
    QLVOdestroyprob(p);
  }
  // an interrupt with reason 7 from inside intsol: stopped, reason kept, incumbent kept
  {
    Knap k = knapsack(60, 11);
    QLVOprob p = loadKnap(k);
    QLVOaddcbintsol(p, failOnIntsol, nullptr, 0);
    int a, b, stop = -1;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
    QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
    if (a == kQlvoSolveStopped) {
      CHECK_EQ(stop, kQlvoStopGenericError);
      CHECK_EQ(b, kQlvoSolFeasible);
    } else {
      CHECK_EQ(a, kQlvoSolveCompleted);  // HiGHS found the optimum and proved it at once
    }
    QLVOdestroyprob(p);
  }
  // gap targets: a relative gap of 100 % is met at the first incumbent; the new target (0) is met
  // at the proven optimum, where the callback stops the solve
  {
    Knap k = knapsack(60, 5);
    QLVOprob p = loadKnap(k);
    QLVOsetdblcontrol(p, QLVO_RELGAPNOTIFYTARGET, 1.0);
    Gap g;
    QLVOaddcbgapnotify(p, onGap, &g, 0);
    int a, b;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
    CHECK(g.calls >= 1);
    CHECK_EQ(g.seen[0], g.calls == 1 ? 1.0 : 0.0);
    double obj = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_EQ(obj, dpOptimum(k));
    QLVOdestroyprob(p);
  }
}

// ---- LP kinds: lplog every 100 simplex iterations; objectives loop ---------------------------------

static int lplogs = 0;
static int QLVO_CC countLplog(QLVOprob, void*) { return ++lplogs, 0; }

static void testLpAndObjectives() {
  // a dense random LP with presolve off takes some hundreds of simplex iterations
  const int n = 150, r = 150;
  Model m;
  m.sense = -1;
  unsigned s = 99;
  auto rnd = [&] { return s = s * 1103515245u + 12345u, static_cast<double>((s >> 16) % 100 + 1); };
  for (int j = 0; j < n; ++j) m.obj.push_back(rnd()), m.lb.push_back(0), m.ub.push_back(1e20);
  for (int i = 0; i < r; ++i) {
    std::vector<double> row(n);
    for (auto& v : row) v = rnd();
    m.rows.push_back(row);
    m.rtype.push_back('L');
    m.rhs.push_back(1000);
  }
  QLVOprob p = load(m);
  QLVOsetintcontrol(p, QLVO_PRESOLVE, 0);
  QLVOaddcblplog(p, countLplog, nullptr, 0);
  int it = 0;
  CHECK_EQ(QLVOlpoptimize(p, "p"), 0);
  QLVOgetintattrib(p, QLVO_SIMPLEXITER, &it);
  CHECK(it >= 100);
  CHECK_EQ(lplogs, it / 100);
  QLVOdestroyprob(p);
  // two objectives of different priority: before/after around each level
  Model m2{1, {1, 0}, {0, 0}, {4, 4}, {}, {{1, 1}}, {'G'}, {3}, {}};
  QLVOprob q = load(m2);
  int col1 = 1;
  double one = 1;
  QLVOaddobj(q, 1, &col1, &one, 1, 1.0);
  order.clear();
  QLVOaddcbbeforeobjective(q, recordEvent, tag(1), 0);
  QLVOaddcbafterobjective(q, recordEvent, tag(2), 0);
  int a, b;
  CHECK_EQ(QLVOoptimize(q, "", &a, &b), 0);
  CHECK(order == std::vector<int>({1, 2, 1, 2}));
  QLVOdestroyprob(q);
}

// ---- interrupts: before HiGHS starts, and the latency of one during a run -----------------------

static void QLVO_CC interruptNow(QLVOprob p, void*) { QLVOinterrupt(p, kQlvoStopUser); }

static void testInterruptLatency() {
  // asked for before the HiGHS run starts (from presolve): the run ends as soon as it starts
  {
    QLVOprob p = hardMip();
    QLVOaddcbpresolve(p, interruptNow, nullptr, 0);
    int a, b, stop = -1;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
    CHECK_EQ(a, kQlvoSolveStopped);
    QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
    CHECK_EQ(stop, kQlvoStopUser);
    QLVOdestroyprob(p);
  }
  // from another thread during a long MIP search: the solve returns well within a second
  for (double delay : {0.0, 0.3}) {
    QLVOprob p = hardMip();
    std::atomic<int> done{0};
    std::chrono::steady_clock::time_point end;
    int a = -1, b = -1;
    std::thread t([&] {
      QLVOoptimize(p, "", &a, &b);
      end = std::chrono::steady_clock::now();
      done = 1;
    });
    int inuse = 0;
    while (!inuse && !done) QLVOisprobinuse(p, &inuse), std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    auto asked = std::chrono::steady_clock::now();
    QLVOinterrupt(p, kQlvoStopUser);
    t.join();
    double latency = std::chrono::duration<double>(end - asked).count();
    CHECK_EQ(a, kQlvoSolveStopped);
    CHECK_MSG(latency < 1.0, std::to_string(latency));
    QLVOdestroyprob(p);
  }
}

int main() {
  QLVOinit(nullptr);
  testRegistry();
  testRemovalDuringFiring();
  testKnapsackCallbacks();
  testStops();
  testLpAndObjectives();
  testInterruptLatency();
  QLVOfree();
  return report();
}
