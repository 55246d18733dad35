// Self-checking tests of libqlvo's multistart and cascading: job data pointers handed back
// unchanged with the job copy's handle, the job-start status, the best local solution kept, and a
// determined column computed from its row. Optima by calculus (roots found by bisection here).
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "check.h"

static_assert(sizeof(QLVOalltype) == 16 && offsetof(QLVOalltype, tag) == 8, "QLVOalltype layout");

namespace {

// f(a) = a^4 - 4a^2 + a: local minima at the roots of f'(a) = 4a^3 - 8a + 1 in [-3, -1] and [1, 3].
double fquart(double a) { return a * a * a * a - 4 * a * a + a; }
double rootIn(double lo, double hi) {
  auto d = [](double a) { return 4 * a * a * a - 8 * a + 1; };
  for (int k = 0; k < 200; ++k) {
    double m = 0.5 * (lo + hi);
    (d(lo) < 0) == (d(m) < 0) ? lo = m : hi = m;
  }
  return 0.5 * (lo + hi);
}

// min t with t = a^4 - 4a^2 + a (transfer row), -3 <= a <= 3, from a = 1.
QLVOprob quartic() {
  QLVOprob p = nullptr;
  QSLPprob s = nullptr;
  QLVOcreateprob(&p);
  QSLPcreateprob(&s, &p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  double obj[2] = {0, 1}, lb[2] = {-3, -1e20}, ub[2] = {3, 1e20};
  QLVOaddcols(p, 2, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  char type = 'E';
  double rhs = 0, coef = -1;
  int64_t start[2] = {0, 1};
  int col1 = 1;
  QLVOaddrows64(p, 1, 1, &type, &rhs, nullptr, start, &col1, &coef);
  // a 4 ^ 4 a 2 ^ * - a +
  std::vector<int> t = {10, 1, 31, 1, 10, 1, 31, 31, 31, 10, 31, 0};
  std::vector<double> v = {0, 4, 2, 4, 0, 2, 2, 3, 6, 0, 5, 0};
  int row = 0, col = -1000, fs[2] = {0, static_cast<int>(t.size())};
  QSLPaddcoefs(s, 1, &row, &col, nullptr, fs, 1, t.data(), v.data());
  int c0 = 0;
  double a0 = 1.0;
  QLVOnlpsetinitval(p, 1, &c0, &a0);
  return p;
}

struct Seen {
  QLVOprob original = nullptr;
  std::vector<void*> starts, ends, winners;
  bool otherHandle = true;
  int startStatus = 0;
};

int QLVO_CC onStart(QLVOprob h, void* d, void* job, const char*, int* status) {
  Seen* s = static_cast<Seen*>(d);
  s->starts.push_back(job);
  s->otherHandle &= h != s->original;
  *status = s->startStatus;
  return 0;
}
int QLVO_CC onEnd(QLVOprob h, void* d, void* job, const char*, int*) {
  Seen* s = static_cast<Seen*>(d);
  s->ends.push_back(job);
  s->otherHandle &= h != s->original;
  return 0;
}
int QLVO_CC onWinner(QLVOprob, void* d, void* job, const char*) {
  static_cast<Seen*>(d)->winners.push_back(job);
  return 0;
}

void testJobs() {
  double global = rootIn(-3, -1), local = rootIn(1, 3);
  for (int status : {0, 1}) {
    QLVOprob p = quartic();
    Seen seen;
    seen.original = p;
    seen.startStatus = status;
    int marker = 0;
    int c0 = 0;
    double left = -1.0;
    CHECK_EXACT(QLVOmsaddjob(p, "left", 1, &c0, &left, 0, nullptr, nullptr, 0, nullptr, nullptr, &marker), 0);
    CHECK_EXACT(QLVOmsaddpreset(p, nullptr, 99, 3, &marker), (int)kQlvoErrInvalidArgument);
    QLVOaddcbmsjobstart(p, onStart, &seen, 0);
    QLVOaddcbmsjobend(p, onEnd, &seen, 0);
    QLVOaddcbmswinner(p, onWinner, &seen, 0);
    CHECK_EXACT(QLVOnlpoptimize(p, ""), 0);
    double x[2] = {0, 0};
    QLVOgetsolution(p, nullptr, x, 0, 1);
    CHECK(seen.starts.size() == 1 && seen.starts[0] == &marker);
    CHECK(seen.otherHandle);
    if (status == 0) {
      CHECK(seen.ends.size() == 1 && seen.ends[0] == &marker);
      CHECK(seen.winners.size() == 1 && seen.winners[0] == &marker);
      CHECK_NEAR(x[0], global);
    } else {
      CHECK(seen.ends.empty() && seen.winners.empty());
      CHECK_NEAR(x[0], local);
    }
    double objval = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &objval);
    CHECK_NEAR(objval, fquart(status == 0 ? global : local));
    CHECK_EXACT(QLVOmsclear(p), 0);
    QLVOdestroyprob(p);
  }
}

// 24 jobs on 4 threads: jobs 0-5 start near the local minimum, 6-23 in the basin of the global one. Judged in job order, job 6 is the one winner (later ones only tie with it); with msjobend
// answering 2 at job 5 the multistart ends there and the problem's own local minimum stands,
// however far the later jobs got meanwhile.
struct Parallel {
  std::mutex m;
  QLVOprob original = nullptr;
  std::vector<int> starts, ends, winners;
  std::vector<double> objs = std::vector<double>(24, NAN);
  std::set<std::thread::id> threads;
  bool otherHandle = true;
  int endAt = -1;
};

int QLVO_CC parStart(QLVOprob h, void* d, void* job, const char*, int*) {
  Parallel* s = static_cast<Parallel*>(d);
  {
    std::lock_guard<std::mutex> lk(s->m);
    s->starts.push_back(*static_cast<int*>(job));
    s->threads.insert(std::this_thread::get_id());
    s->otherHandle &= h != s->original;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the other threads take jobs meanwhile
  return 0;
}
int QLVO_CC parEnd(QLVOprob h, void* d, void* job, const char*, int* status) {
  Parallel* s = static_cast<Parallel*>(d);
  std::lock_guard<std::mutex> lk(s->m);
  int k = *static_cast<int*>(job);
  s->ends.push_back(k);
  s->otherHandle &= h != s->original;
  double obj = 0;
  QLVOgetdblattrib(h, QLVO_OBJVAL, &obj);  // the copy's own result, read from its callback
  s->objs[k] = obj;
  if (k == s->endAt) *status = 2;
  return 0;
}
int QLVO_CC parWinner(QLVOprob, void* d, void* job, const char*) {
  Parallel* s = static_cast<Parallel*>(d);
  std::lock_guard<std::mutex> lk(s->m);
  s->winners.push_back(*static_cast<int*>(job));
  return 0;
}

void testParallelJobs() {
  double global = rootIn(-3, -1), local = rootIn(1, 3);
  std::vector<int> ids(24);
  for (int endAt : {-1, 5}) {
    QLVOprob p = quartic();
    CHECK_EXACT(QLVOsetintcontrol(p, QLVO_THREADS, 4), 0);
    Parallel seen;
    seen.original = p;
    seen.endAt = endAt;
    int c0 = 0;
    for (int k = 0; k < 24; ++k) {
      ids[k] = k;
      double a = k < 6 ? 1.2 + 0.05 * k : -2.0 + 0.05 * (k - 6);
      CHECK_EXACT(QLVOmsaddjob(p, nullptr, 1, &c0, &a, 0, nullptr, nullptr, 0, nullptr, nullptr, &ids[k]), 0);
    }
    QLVOaddcbmsjobstart(p, parStart, &seen, 0);
    QLVOaddcbmsjobend(p, parEnd, &seen, 0);
    QLVOaddcbmswinner(p, parWinner, &seen, 0);
    CHECK_EXACT(QLVOnlpoptimize(p, ""), 0);
    double x[2] = {0, 0};
    QLVOgetsolution(p, nullptr, x, 0, 1);
    CHECK(seen.otherHandle);
    std::multiset<int> started(seen.starts.begin(), seen.starts.end()), ended(seen.ends.begin(), seen.ends.end());
    // once per job; a job the end of the multistart stopped before its solve gets no end event
    for (int k = 0; k < 24; ++k)
      CHECK(started.count(k) <= 1 && ended.count(k) <= started.count(k) &&
            (k > endAt && endAt >= 0 ? true : started.count(k) == 1 && ended.count(k) == 1));
    if (endAt < 0) {
      CHECK_EXACT(static_cast<int>(started.size()), 24);
      CHECK(seen.threads.size() >= 2);
      CHECK(seen.winners == std::vector<int>{6});
      CHECK_NEAR(x[0], global);
      for (int k = 0; k < 24; ++k) CHECK_NEAR(seen.objs[k], fquart(k < 6 ? local : global));
    } else {
      CHECK(seen.winners.empty());
      CHECK_NEAR(x[0], local);
    }
    QLVOdestroyprob(p);
  }
}

// y = exp(x) as the determining row of y: cascading computes y at the starting point.
void testCascade() {
  QLVOprob p = nullptr;
  QSLPprob s = nullptr;
  QLVOcreateprob(&p);
  QSLPcreateprob(&s, &p);
  double obj[2] = {0, 1}, lb[2] = {1, -10}, ub[2] = {2, 10};
  QLVOaddcols(p, 2, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  char type = 'E';
  double rhs = 0, coef = 1;
  int64_t start[2] = {0, 1};
  int y = 1;
  QLVOaddrows64(p, 1, 1, &type, &rhs, nullptr, start, &y, &coef);
  std::vector<int> t = {10, 12, 31, 0};  // - exp(x)
  std::vector<double> v = {0, 16, 1, 0};
  int row = 0, col = -1000, fs[2] = {0, 4};
  QSLPaddcoefs(s, 1, &row, &col, nullptr, fs, 1, t.data(), v.data());
  int cols[2] = {0, 1};
  double init[2] = {1.5, 0.0};
  QLVOnlpsetinitval(p, 2, cols, init);
  CHECK_EXACT(QLVOslpsetdetrow(p, 1, &y, &row), 0);
  CHECK_EXACT(QLVOslpcascade(p), 0);
  QLVOalltype got{};
  CHECK_EXACT(QLVOslpgetcolinfo(p, QLVO_SLPCOLINFO_INITVALUE, y, &got), 0);
  CHECK_EXACT(got.tag, 2);
  CHECK_NEAR(got.value.d, std::exp(1.5));
  CHECK_EXACT(QLVOslpgetcolinfo(p, QLVO_SLPCOLINFO_DETROW, y, &got), 0);
  CHECK(got.tag == 1 && got.value.i == 0);
  CHECK_EXACT(QLVOslpgetcolinfo(p, 12345, y, &got), 0);
  CHECK_EXACT(got.tag, 0);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  QSLPinit();
  testParallelJobs();  // first: the process's thread count is fixed at its first solve
  testJobs();
  testCascade();
  QSLPfree();
  QLVOfree();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
