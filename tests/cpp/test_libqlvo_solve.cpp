// Self-checking tests of libqlvo's solves: LP duals and signs, MIP, QP, sets, indicators,
// semi-continuous columns, several objectives, messages, in-use and interrupts. Expected values are
// worked out by hand or by brute force in the test itself.
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "check.h"
#include "solve_models.h"

#define CHECK_EQ(a, b) CHECK_NEAR((double)(a), (double)(b))

// ---- LP: objective, primal values, slacks, duals and reduced costs worked out by hand -----------
static void testLpSigns() {
  struct Case {
    const char* what;
    Model m;
    int solstatus;
    double obj;
    std::vector<double> x, slack, dual, dj;
  };
  std::vector<Case> cases = {
      // max 3x + 2y, x + y <= 4, x + 3y <= 7, 0 <= x <= 3: x = 3, y = 1; row 0 binding (dual 2), x at its
      // upper bound (reduced cost 3 - 2 = 1).
      {"max with an upper bound",
       {-1, {3, 2}, {0, 0}, {3, 1e20}, {}, {{1, 1}, {1, 3}}, {'L', 'L'}, {4, 7}, {}},
       kQlvoSolOptimal,
       11,
       {3, 1},
       {0, 1},
       {2, 0},
       {1, 0}},
      // the same as a minimisation of the negated objective: every dual and reduced cost changes sign
      {"min of the negation",
       {1, {-3, -2}, {0, 0}, {3, 1e20}, {}, {{1, 1}, {1, 3}}, {'L', 'L'}, {4, 7}, {}},
       kQlvoSolOptimal,
       -11,
       {3, 1},
       {0, 1},
       {-2, 0},
       {-1, 0}},
      // min x + y, x + 2y >= 4, 3x + y >= 6: vertex (1.6, 1.2); duals solve y'B = c: (0.4, 0.2)
      {"min with >= rows",
       {1, {1, 1}, {0, 0}, {1e20, 1e20}, {}, {{1, 2}, {3, 1}}, {'G', 'G'}, {4, 6}, {}},
       kQlvoSolOptimal,
       2.8,
       {1.6, 1.2},
       {0, 0},
       {0.4, 0.2},
       {0, 0}},
      // min x, x + y = 3, y in [1, 2] as a range row (rhs 2, range 1): x = 1, y = 2; dual 1 and -1
      {"equality and range rows",
       {1, {1, 0}, {0, -1e20}, {1e20, 1e20}, {}, {{1, 1}, {0, 1}}, {'E', 'R'}, {3, 2}, {0, 1}},
       kQlvoSolOptimal,
       1,
       {1, 2},
       {0, 0},
       {1, -1},
       {0, 0}},
      // max x - y with x - y <= 1 only: y's upper bound 2 does not stop x - y... x free above: bounded by row
      {"max bounded by a row",
       {-1, {1, -1}, {0, 0}, {1e20, 2}, {}, {{1, -1}}, {'L'}, {1}, {}},
       kQlvoSolOptimal,
       1,
       {},
       {0},
       {1},
       {0, 0}},
      {"infeasible",
       {1, {1}, {0}, {1e20}, {}, {{1}, {1}}, {'G', 'L'}, {2, 1}, {}},
       kQlvoSolInfeasible,
       0,
       {},
       {},
       {},
       {}},
      {"unbounded",
       {-1, {1, 0}, {0, 0}, {1e20, 1e20}, {}, {{1, -1}}, {'G'}, {1}, {}},
       kQlvoSolUnbounded,
       0,
       {},
       {},
       {},
       {}},
  };
  for (auto& c : cases) {
    QLVOprob p = load(c.m);
    int solve = -1, sol = -1;
    int rc = QLVOoptimize(p, "", &solve, &sol);
    CHECK(rc == 0);
    if (rc) std::printf("  %s: %s\n", c.what, lastError(p).c_str());
    CHECK_EQ(solve, kQlvoSolveCompleted);
    CHECK_EQ(sol, c.solstatus);
    int lps = -1;
    QLVOgetintattrib(p, QLVO_LPSTATUS, &lps);
    int wantLp = c.solstatus == kQlvoSolOptimal      ? kQlvoLpOptimal
                 : c.solstatus == kQlvoSolInfeasible ? kQlvoLpInfeas
                                                     : kQlvoLpUnbounded;
    CHECK_EQ(lps, wantLp);
    int n = static_cast<int>(c.m.obj.size()), m = static_cast<int>(c.m.rows.size());
    std::vector<double> x(n), s(m), d(m), dj(n);
    int st = -1;
    if (c.solstatus != kQlvoSolOptimal) {
      QLVOgetsolution(p, &st, x.data(), 0, n - 1);
      CHECK_EQ(st, 0);
      QLVOdestroyprob(p);
      continue;
    }
    double obj = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_NEAR(obj, c.obj);
    QLVOgetdblattrib(p, QLVO_LPOBJVAL, &obj);
    CHECK_NEAR(obj, c.obj);
    QLVOgetsolution(p, &st, x.data(), 0, n - 1);
    CHECK_EQ(st, kQlvoSolAvailOptimal);
    for (size_t k = 0; k < c.x.size(); ++k) CHECK_NEAR(x[k], c.x[k]);
    QLVOgetslacks(p, &st, s.data(), 0, m - 1);
    for (int k = 0; k < m; ++k) CHECK_NEAR(s[k], c.slack[k]);
    QLVOgetduals(p, &st, d.data(), 0, m - 1);
    CHECK_EQ(st, kQlvoSolAvailOptimal);
    for (int k = 0; k < m; ++k) CHECK_NEAR(d[k], c.dual[k]);
    QLVOgetredcosts(p, &st, dj.data(), 0, n - 1);
    for (int k = 0; k < n; ++k) CHECK_NEAR(dj[k], c.dj[k]);
    // The whole-vector reader agrees.
    std::vector<double> x2(n), d2(m);
    CHECK(QLVOgetlpsol(p, x2.data(), nullptr, d2.data(), nullptr) == 0);
    CHECK(x2 == x && d2 == d);
    QLVOdestroyprob(p);
  }
}

// ---- MIP: knapsack against brute force ------------------------------------------------------------
static void testKnapsack() {
  const double value[] = {10, 13, 7, 8, 11, 4, 9};
  const double weight[] = {5, 7, 4, 4, 6, 2, 5};
  const double cap = 17;
  const int n = 7;
  double best = 0;
  for (int mask = 0; mask < (1 << n); ++mask) {
    double v = 0, w = 0;
    for (int j = 0; j < n; ++j)
      if (mask >> j & 1) v += value[j], w += weight[j];
    if (w <= cap) best = std::max(best, v);
  }
  Model m{-1,
          std::vector<double>(value, value + n),
          std::vector<double>(n, 0),
          std::vector<double>(n, 1),
          std::vector<char>(n, 'B'),
          {std::vector<double>(weight, weight + n)},
          {'L'},
          {cap},
          {}};
  QLVOprob p = load(m);
  int solve = -1, sol = -1;
  CHECK(QLVOoptimize(p, "", &solve, &sol) == 0);
  CHECK_EQ(sol, kQlvoSolOptimal);
  int ms = -1;
  QLVOgetintattrib(p, QLVO_MIPSTATUS, &ms);
  CHECK_EQ(ms, kQlvoMipOptimal);
  double obj = 0;
  QLVOgetdblattrib(p, QLVO_MIPOBJVAL, &obj);
  CHECK_NEAR(obj, best);
  std::vector<double> x(n);
  int st = 0;
  QLVOgetsolution(p, &st, x.data(), 0, n - 1);
  double w = 0, v = 0;
  for (int j = 0; j < n; ++j) {
    CHECK(std::fabs(x[j] - std::round(x[j])) < 1e-6);
    w += weight[j] * x[j];
    v += value[j] * x[j];
  }
  CHECK(w <= cap + 1e-6);
  CHECK_NEAR(v, best);
  double d[1];
  QLVOgetduals(p, &st, d, 0, 0);
  CHECK_EQ(st, 0);  // no duals after a MIP
  CHECK(QLVOgetlpsol(p, nullptr, nullptr, d, nullptr) == kQlvoErrNotAvailable);
  double mx[7];
  CHECK(QLVOgetmipsol(p, mx, nullptr) == 0);
  CHECK_NEAR(mx[0], x[0]);
  // The LP relaxation through lpoptimize: fractional optimum >= the integer one.
  CHECK(QLVOlpoptimize(p, "") == 0);
  QLVOgetintattrib(p, QLVO_MIPSTATUS, &ms);
  CHECK_EQ(ms, kQlvoMipLpOptimal);
  QLVOgetdblattrib(p, QLVO_LPOBJVAL, &obj);
  CHECK(obj >= best - 1e-6);
  CHECK(QLVOmipoptimize(p, "q") == kQlvoErrInvalidArgument);
  QLVOdestroyprob(p);
}

// ---- QP: convex minimisation and concave maximisation by HiGHS; non-convex QP and MIQP by the
// nonlinear solver (local solutions, here from starting points that lead to the global ones) ------
static void testQp() {
  struct Case {
    const char* what;
    int sense;
    std::vector<double> c;
    std::vector<double> lb;
    std::vector<std::tuple<int, int, double>> q;  // objective convention (1/2 x'Qx)
    std::vector<double> start;                    // empty: none
    int opttype;
    double obj;
    std::vector<double> x;
  };
  std::vector<Case> cases = {
      // min x^2 + y^2 - x: x = 1/2, y = 0
      {"separable", 1, {-1, 0}, {-1e20, -1e20}, {{0, 0, 2}, {1, 1, 2}}, {}, kQlvoOptQp, -0.25, {0.5, 0}},
      // min x^2 + xy + y^2 - 3x: 2x + y = 3, x + 2y = 0 -> (2, -1), value -3
      {"coupled", 1, {-3, 0}, {-1e20, -1e20}, {{0, 0, 2}, {0, 1, 1}, {1, 1, 2}}, {}, kQlvoOptQp, -3, {2, -1}},
      // max -x^2 + x: x = 1/2, value 1/4
      {"concave max", -1, {1, 0}, {-1e20, 0}, {{0, 0, -2}}, {}, kQlvoOptQp, 0.25, {0.5, 0}},
      // x^2 - y^2 on [-10, 10]^2: (0, +-10), value -100
      {"indefinite diagonal", 1, {0, 0}, {-10, -10}, {{0, 0, 2}, {1, 1, -2}}, {0.5, 0.5}, kQlvoOptLocal, -100, {0, 10}},
      // [[1,2],[2,1]] on [-10, 10]^2: x^2/2 + 2xy + y^2/2 is least at (10, -10) and (-10, 10): -100
      {"indefinite off-diagonal",
       1,
       {0, 0},
       {-10, -10},
       {{0, 0, 1}, {0, 1, 2}, {1, 1, 1}},
       {1, -0.5},
       kQlvoOptLocal,
       -100,
       {10, -10}},
      // max x^2 - y on [-10, 10]^2: x = 10 from a positive start, y = -10, value 110
      {"convex max", -1, {0, -1}, {-10, -10}, {{0, 0, 2}}, {1, 0}, kQlvoOptLocal, 110, {10, -10}},
  };
  for (auto& c : cases) {
    Model m{c.sense, c.c, c.lb, {10, 10}, {}, {{1, 1}}, {'L'}, {100}, {}};
    QLVOprob p = load(m);
    for (auto& [i, j, v] : c.q) QLVOchgqobj(p, i, j, v);
    if (!c.start.empty()) {
      int cols[2] = {0, 1};
      CHECK_EQ(QLVOnlpsetinitval(p, 2, cols, c.start.data()), 0);
    }
    int solve = -1, sol = -1;
    int rc = QLVOoptimize(p, "", &solve, &sol);
    CHECK_EQ(rc, 0);
    double obj = 0, x[2] = {0, 0};
    int st = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_NEAR(obj, c.obj);
    QLVOgetsolution(p, &st, x, 0, 1);
    CHECK_NEAR(x[0], c.x[0]);
    CHECK_NEAR(x[1], c.x[1]);
    int ot = -1;
    QLVOgetintattrib(p, QLVO_OPTIMIZETYPEUSED, &ot);
    CHECK_EQ(ot, c.opttype);
    CHECK_EQ(sol, kQlvoSolOptimal);
    if (c.opttype == kQlvoOptLocal) {
      // the linear solves refuse what only the nonlinear solver can do
      CHECK_EQ(QLVOlpoptimize(p, ""), kQlvoErrNotSupported);
      CHECK(lastError(p).find("QLVOlpoptimize:") == 0);
    }
    QLVOdestroyprob(p);
  }
  // MIQP: min x0^2 - 3 x0 over integer x0 in [0, 5], x0 + x1 <= 4: x0 = 1 or 2, value -2.
  Model m{1, {-3, 0}, {0, 0}, {5, 5}, {'I', 'C'}, {{1, 1}}, {'L'}, {4}, {}};
  QLVOprob p = load(m);
  QLVOchgqobj(p, 0, 0, 2);
  int a, b;
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
  double obj = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  CHECK_NEAR(obj, -2.0);
  // a convex MIQP is a MIP to the own search: proven optimal, by the MIP solve as well
  CHECK_EQ(a, kQlvoSolveCompleted);
  CHECK_EQ(b, kQlvoSolOptimal);
  CHECK_EQ(QLVOmipoptimize(p, ""), 0);
  obj = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  CHECK_NEAR(obj, -2.0);
  QLVOdestroyprob(p);
}

// ---- brute force over a small box of integers / fine grid for the reformulation tests -----------
// Enumerates x in the integer box and returns the best objective of points satisfying pred.
static double bruteForce(const std::vector<int>& lo, const std::vector<int>& hi, const std::vector<double>& c,
                         int sense, const std::function<bool(const std::vector<int>&)>& pred) {
  std::vector<int> x = lo;
  double best = sense == 1 ? INFINITY : -INFINITY;
  while (true) {
    if (pred(x)) {
      double v = 0;
      for (size_t j = 0; j < x.size(); ++j) v += c[j] * x[j];
      best = sense == 1 ? std::min(best, v) : std::max(best, v);
    }
    size_t k = 0;
    while (k < x.size() && x[k] == hi[k]) x[k] = lo[k], ++k;
    if (k == x.size()) break;
    ++x[k];
  }
  return best;
}

static int nonzeros(const std::vector<int>& x, int a, int b) {
  int n = 0;
  for (int j = a; j < b; ++j) n += x[j] != 0;
  return n;
}

static void testSetsAndIndicators() {
  // SOS1 over integer columns in [-1, 2] with a row: brute force agrees.
  {
    std::vector<double> c = {1, 2, 3, -1};
    Model m{-1,     c, {-1, -1, -1, 0}, {2, 2, 2, 3}, {'I', 'I', 'I', 'I'}, {{1, 1, 1, 1}, {1, -1, 2, 0}}, {'L', 'L'},
            {4, 3}, {}};
    QLVOprob p = load(m);
    char t = '1';
    int st = 0, cols[] = {0, 1, 2};
    double ref[] = {1, 2, 3};
    QLVOaddsets(p, 1, 3, &t, &st, cols, ref);
    int a, b;
    CHECK(QLVOoptimize(p, "", &a, &b) == 0);
    double want = bruteForce({-1, -1, -1, 0}, {2, 2, 2, 3}, c, -1, [](const std::vector<int>& x) {
      return x[0] + x[1] + x[2] + x[3] <= 4 && x[0] - x[1] + 2 * x[2] <= 3 && nonzeros(x, 0, 3) <= 1;
    });
    double obj = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_NEAR(obj, want);
    double x[4];
    QLVOgetsolution(p, &a, x, 0, 3);
    CHECK((x[0] != 0) + (x[1] != 0) + (x[2] != 0) <= 1);
    QLVOdestroyprob(p);
  }
  // SOS2 over five columns in [0, 3]: at most two nonzero, and consecutive.
  {
    std::vector<double> c = {3, 1, 2, 1, 3};
    Model m{-1,
            c,
            std::vector<double>(5, 0),
            std::vector<double>(5, 3),
            std::vector<char>(5, 'I'),
            {{1, 1, 1, 1, 1}},
            {'L'},
            {5},
            {}};
    QLVOprob p = load(m);
    char t = '2';
    int st = 0, cols[] = {4, 3, 2, 1, 0};
    double ref[] = {5, 4, 3, 2, 1};  // given out of order: the set is ordered by reference value
    QLVOaddsets(p, 1, 5, &t, &st, cols, ref);
    int a, b;
    CHECK(QLVOoptimize(p, "", &a, &b) == 0);
    double want = bruteForce({0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}, c, -1, [](const std::vector<int>& x) {
      int s = 0, first = -1, last = -1;
      for (int j = 0; j < 5; ++j) {
        s += x[j];
        if (x[j]) last = j, first = first < 0 ? j : first;
      }
      return s <= 5 && (first < 0 || last - first <= 1);
    });
    double obj = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_NEAR(obj, want);
    CHECK_NEAR(want, 11);  // 3*3 + 1*... : (x0, x1) = (3, 2) -> 11 by hand as well
    QLVOdestroyprob(p);
  }
  // A set member without a finite bound: the solve fails and the text names the set and the column.
  {
    Model m{-1, {1, 1}, {0, 0}, {1e20, 1}, {}, {{1, 1}}, {'L'}, {10}, {}};
    QLVOprob p = load(m);
    char t = '1';
    int st = 0, cols[] = {0, 1};
    double ref[] = {1, 2};
    QLVOaddsets(p, 1, 2, &t, &st, cols, ref);
    QLVOaddnames(p, 3, "pick", 0, 0);
    QLVOaddnames(p, 2, "big\0small", 0, 1);
    int a, b;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), kQlvoErrNotSupported);
    std::string e = lastError(p);
    CHECK(e.find("'pick'") != std::string::npos && e.find("'big'") != std::string::npos);
    QLVOdestroyprob(p);
  }
  // Indicators, both complements, on each row type: brute force over x in [-3, 6] and binary z.
  struct IndCase {
    char rtype;
    double rhs, rng;
    int comp;
    int sense;
  };
  const IndCase ind[] = {
      {'G', 4, 0, 1, 1},  {'G', 4, 0, -1, 1}, {'L', -2, 0, 1, -1}, {'L', 1, 0, -1, -1},
      {'E', 2, 0, 1, -1}, {'R', 5, 3, -1, 1}, {'E', -1, 0, -1, 1},
  };
  for (auto& ic : ind) {
    // columns x in [-3, 6] integer, z binary; objective sense*(x) + 2 z (min) or x - 2z (max); row x + y >= ...:
    std::vector<double> c = {1, ic.sense == 1 ? 3.0 : -3.0, 0.5};
    Model m{ic.sense,        c,           {-3, 0, -2}, {6, 1, 2}, {'I', 'B', 'I'}, {{1, 0, 1}, {0, 0, 0}},
            {ic.rtype, 'N'}, {ic.rhs, 0}, {ic.rng, 0}};
    QLVOprob p = load(m);
    int row = 0, col = 1, comp = ic.comp;
    CHECK(QLVOsetindicators(p, 1, &row, &col, &comp) == 0);
    int a, b;
    CHECK(QLVOoptimize(p, "", &a, &b) == 0);
    double want = bruteForce({-3, 0, -2}, {6, 1, 2}, c, ic.sense, [&](const std::vector<int>& x) {
      bool active = ic.comp == 1 ? x[1] == 1 : x[1] == 0;
      if (!active) return true;
      double act = x[0] + x[2];
      switch (ic.rtype) {
        case 'G': return act >= ic.rhs;
        case 'L': return act <= ic.rhs;
        case 'E': return act == ic.rhs;
        default: return act <= ic.rhs && act >= ic.rhs - ic.rng;
      }
    });
    double obj = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_NEAR(obj, want);
    double sl[2];
    int st;
    QLVOgetslacks(p, &st, sl, 0, 1);
    double x[3];
    QLVOgetsolution(p, &st, x, 0, 2);
    CHECK_NEAR(sl[0], ic.rhs - (x[0] + x[2]));  // slacks describe the row as stored
    QLVOdestroyprob(p);
  }
  // An indicator whose big-M needs an infinite bound, and a non-binary indicator column.
  {
    Model m{1, {1, 0}, {-1e20, 0}, {10, 1}, {'C', 'B'}, {{1, 0}}, {'G'}, {4}, {}};
    QLVOprob p = load(m);
    QLVOaddnames(p, 1, "demand", 0, 0);
    int row = 0, col = 1, comp = 1;
    QLVOsetindicators(p, 1, &row, &col, &comp);
    int a, b;
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), kQlvoErrNotSupported);
    CHECK(lastError(p).find("'demand'") != std::string::npos);
    char ct = 'C';
    QLVOchgcoltype(p, 1, &col, &ct);
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), kQlvoErrNotSupported);
    CHECK(lastError(p).find("not binary") != std::string::npos);
    QLVOdestroyprob(p);
  }
}

// ---- semi-continuous, semi-integer and partial-integer columns -----------------------------------
static void testSemi() {
  struct Case {
    char type;
    double lb, limit, ub;
    int sense;
    double target;
    double want;
  };
  // minimise |x - target| through x - target = p - n, min p + n (or max -p-n): brute force by hand
  const Case cases[] = {
      {'S', 0, 2, 10, 1, 1.0, 0.0},      // 0 is as close as 2: distance 1 either way -> 1
      {'S', 0, 2, 10, 1, 0.5, 0.0},      // x = 0, distance 0.5
      {'S', 0, 2, 2e5, 1, 150000.5, 0},  // large upper bound: reformulated with a binary, x = target
      {'R', 0, 3, 10, 1, 4.4, 0},        // x in {0} u {3..10} integer: 4 -> 0.4
      {'P', 0, 3, 10, 1, 1.6, 0},        // integer below 3: x = 2 -> 0.4
      {'P', 0, 3, 10, 1, 5.3, 0},        // continuous above 3: x = 5.3 -> 0
  };
  const double expect[] = {1.0, 0.5, 0.0, 0.4, 0.4, 0.0};
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case& c = cases[k];
    Model m{1, {0, 1, 1}, {c.lb, 0, 0}, {c.ub, 1e20, 1e20}, {c.type, 'C', 'C'}, {{1, -1, 1}}, {'E'}, {c.target}, {}};
    QLVOprob p = load(m);
    int col = 0;
    double lim = c.limit;
    QLVOchgglblimit(p, 1, &col, &lim);
    int a, b;
    int rc = QLVOoptimize(p, "", &a, &b);
    CHECK(rc == 0);
    if (rc) std::printf("  semi case %zu: %s\n", k, lastError(p).c_str());
    double obj = -1;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_NEAR(obj, expect[k]);
    QLVOdestroyprob(p);
  }
  // Semi-continuous without a finite upper bound is refused.
  Model m{1, {1}, {0}, {1e20}, {'S'}, {{1}}, {'G'}, {1}, {}};
  QLVOprob p = load(m);
  int a, b;
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), kQlvoErrNotSupported);
  QLVOdestroyprob(p);
}

// ---- several objectives: priorities and blending ------------------------------------------------
static void testMultiObjective() {
  // max x + y subject to x + y <= 4, x <= 3, y <= 3; then (lower priority) max x: x = 3, y = 1.
  Model m{-1, {1, 1}, {0, 0}, {3, 3}, {}, {{1, 1}}, {'L'}, {4}, {}};
  QLVOprob p = load(m);
  int c0 = 0;
  double one = 1;
  CHECK(QLVOaddobj(p, 1, &c0, &one, -1, 1.0) == 0);
  int a, b;
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  double x[2];
  int st;
  QLVOgetsolution(p, &st, x, 0, 1);
  CHECK_NEAR(x[0], 3);
  CHECK_NEAR(x[1], 1);
  int solved = 0;
  QLVOgetintattrib(p, QLVO_SOLVEDOBJS, &solved);
  CHECK_EQ(solved, 2);
  double v = 0;
  CHECK(QLVOgetobjdblattrib(p, 1, QLVO_OBJVAL, &v) == 0);
  CHECK_NEAR(v, 3);  // the second solve maximises x alone
  // Give objective 1 the higher priority: max x first (x = 3), then max x + y (y = 1): same point, but
  // now with y's coefficient negative in objective 0 the order matters: max x - y after max x -> y = 0.
  double negy[] = {1, -1};
  int cols[] = {0, 1};
  QLVOchgobj(p, 2, cols, negy);
  QLVOsetobjintcontrol(p, 1, QLVO_OBJECTIVE_PRIORITY, 5);
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  QLVOgetsolution(p, &st, x, 0, 1);
  CHECK_NEAR(x[0], 3);
  CHECK_NEAR(x[1], 0);
  // A control set for one objective applies to its level only: an iteration limit of 0 without presolve
  // stops the second level, while the first one ran to optimality and the problem's value is unchanged.
  QLVOsetobjintcontrol(p, 0, QLVO_PRESOLVE, 0);
  QLVOsetobjintcontrol(p, 0, QLVO_LPITERLIMIT, 0);
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  int64_t s0 = -1, s1 = -1, lim = -1;
  QLVOgetobjintattrib64(p, 0, QLVO_SOLVESTATUS, &s0);
  QLVOgetobjintattrib64(p, 1, QLVO_SOLVESTATUS, &s1);
  QLVOgetintcontrol64(p, QLVO_LPITERLIMIT, &lim);
  CHECK_EQ(s0, kQlvoSolveCompleted);
  CHECK_EQ(s1, kQlvoSolveStopped);
  CHECK_EQ(a, kQlvoSolveStopped);
  CHECK(lim > 0);
  QLVOdestroyprob(p);
}

// ---- messages, in-use and interrupts --------------------------------------------------------------
struct Log {
  std::vector<std::pair<int, std::string>> msgs;
  std::thread::id thread;
  bool otherThread = false;
};
static void logCb(QLVOprob, void* data, const char* msg, int len, int type) {
  auto* l = static_cast<Log*>(data);
  if (std::this_thread::get_id() != l->thread) l->otherThread = true;
  l->msgs.emplace_back(type, std::string(msg, len));
}
static int globalCb(QLVOobject, void* data, void*, const char*, int, int) {
  ++*static_cast<int*>(data);
  return 0;
}

static void testMessages() {
  Model m{1, {1, 1}, {0, 0}, {10, 10}, {}, {{1, 2}}, {'G'}, {3}, {}};
  QLVOprob p = load(m);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 1);
  Log log;
  log.thread = std::this_thread::get_id();
  int global = 0;
  QLVO_ge_addcbmsghandler(globalCb, &global, 0);
  QLVOaddcbmessage(p, logCb, &log, 1);
  int a, b;
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  CHECK(log.msgs.size() >= 2);
  CHECK(!log.otherThread);
  CHECK(!log.msgs.empty() && log.msgs.back().first == kQlvoMsgFlush && log.msgs.back().second.empty());
  bool anyHighs = false;
  for (auto& [t, s] : log.msgs) anyHighs |= t == kQlvoMsgInfo && s.find('\n') == std::string::npos && !s.empty();
  CHECK(anyHighs);
  CHECK_EQ(global, (double)log.msgs.size());  // the global handler sees the problem's messages as well
  // Output off: nothing but the flush.
  log.msgs.clear();
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  CHECK(log.msgs.size() == 1 && log.msgs[0].first == kQlvoMsgFlush);
  // A muted registration is not called; the global handler still reads the log.
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 1);
  CHECK_EQ(QLVOsetcbmessagemuted(p, logCb, &log, 1), 0);
  CHECK_EQ(QLVOsetcbmessagemuted(p, logCb, nullptr, 1), kQlvoErrNotFound);
  log.msgs.clear();
  global = 0;
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  CHECK(log.msgs.empty() && global >= 2);
  // A global handler that takes no problem messages is not given them.
  CHECK_EQ(QLVO_ge_setcbmsghandlerproblems(globalCb, &global, 0), 0);
  CHECK_EQ(QLVO_ge_setcbmsghandlerproblems(globalCb, nullptr, 0), kQlvoErrNotFound);
  global = 0;
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  CHECK(log.msgs.empty() && global == 0);
  // Unmuted, the registration reads the log again.
  CHECK_EQ(QLVOsetcbmessagemuted(p, logCb, &log, 0), 0);
  CHECK(QLVOoptimize(p, "", &a, &b) == 0);
  CHECK(log.msgs.size() >= 2 && global == 0);
  QLVO_ge_removecbmsghandler(globalCb, &global);
  QLVOdestroyprob(p);
}

// A market-split instance: a handful of dense equality rows over binaries, notoriously slow for
// branch and bound, so a solve is still running when it is interrupted.

static void testInterrupts() {
  // From another thread: calls during the solve answer 1056 at once, interrupt stops the solve.
  {
    QLVOprob p = hardMip();
    std::atomic<int> done{0};
    int solve = -1, sol = -1, rc = -1;
    std::thread t([&] {
      rc = QLVOoptimize(p, "", &solve, &sol);
      done = 1;
    });
    int inuse = 0;
    while (!inuse && !done) QLVOisprobinuse(p, &inuse), std::this_thread::yield();
    if (inuse) {
      int v = 0;
      CHECK_EQ(QLVOgetintattrib(p, QLVO_ROWS, &v), kQlvoInUse);
      // Quick direct reads answer at once: no solution yet, presolve state 0.
      double x[1];
      v = 9;
      CHECK_EQ(QLVOgetsolution(p, &v, x, 0, 0), 0);
      CHECK_EQ(v, 0);
      v = 9;
      CHECK_EQ(QLVOgetintattrib(p, QLVO_PRESOLVESTATE, &v), 0);
      CHECK_EQ(v, 0);
      CHECK_EQ(QLVOdestroyprob(p), kQlvoInUse);
      CHECK_EQ(QLVOoptimize(p, "", &v, &v), kQlvoInUse);
      char buf[512];
      CHECK_EQ(QLVOgetlasterror(p, buf, sizeof buf), 0);
      CHECK(std::string(buf).find("in use") != std::string::npos);
      CHECK_EQ(QLVOinterrupt(p, kQlvoStopUser), 0);
    }
    t.join();
    CHECK(inuse == 1);
    CHECK_EQ(rc, 0);
    CHECK_EQ(solve, kQlvoSolveStopped);
    int stop = -1;
    QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
    CHECK_EQ(stop, kQlvoStopUser);
    int inuse2 = 1;
    QLVOisprobinuse(p, &inuse2);
    CHECK_EQ(inuse2, 0);
    CHECK_EQ(QLVOdestroyprob(p), 0);
  }
  // SIGINT while solving: the library's handler stops the solve; the process carries on.
  {
    QLVOprob p = hardMip();
    std::atomic<int> done{0};
    int solve = -1, sol = -1, rc = -1;
    std::thread t([&] {
      rc = QLVOoptimize(p, "", &solve, &sol);
      done = 1;
    });
    int inuse = 0;
    while (!inuse && !done) QLVOisprobinuse(p, &inuse), std::this_thread::yield();
    if (inuse) kill(getpid(), SIGINT);
    t.join();
    CHECK(inuse == 1);
    CHECK_EQ(rc, 0);
    CHECK_EQ(solve, kQlvoSolveStopped);
    int stop = -1;
    QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
    CHECK_EQ(stop, kQlvoStopCtrlC);
    QLVOdestroyprob(p);
  }
}

// The SIGINT bracket: inside it a signal reaches neither the program's handler nor the default
// action; one that no solve took is reported by the outermost end, which puts the program's handler
// back. A solve inside the bracket takes the signal: it stops with the Ctrl-C status.
static std::atomic<int> programSigints{0};
static void programHandler(int) { programSigints.fetch_add(1); }

static void testSigintBracket() {
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = programHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old);
  int pending = -1;
  CHECK_EQ(QLVO_ge_sigintbegin(), 0);
  CHECK_EQ(QLVO_ge_sigintbegin(), 0);
  raise(SIGINT);  // handled on this thread before raise returns
  CHECK_EQ(QLVO_ge_sigintend(&pending), 0);
  CHECK_EQ(pending, 0);  // nested: nothing yet
  CHECK_EQ(QLVO_ge_sigintend(&pending), 0);
  CHECK_EQ(pending, 1);
  CHECK_EQ(programSigints.load(), 0);
  raise(SIGINT);  // the program's handler is back
  CHECK_EQ(programSigints.load(), 1);
  CHECK_EQ(QLVO_ge_sigintbegin(), 0);
  CHECK_EQ(QLVO_ge_sigintend(&pending), 0);
  CHECK_EQ(pending, 0);  // a quiet bracket owes nothing
  // A solve running inside the bracket takes the signal.
  QLVOprob p = hardMip();
  CHECK_EQ(QLVO_ge_sigintbegin(), 0);
  std::atomic<int> done{0};
  int solve = -1, sol = -1, rc = -1;
  std::thread t([&] {
    rc = QLVOoptimize(p, "", &solve, &sol);
    done = 1;
  });
  int inuse = 0;
  while (!inuse && !done) QLVOisprobinuse(p, &inuse), std::this_thread::yield();
  if (inuse) kill(getpid(), SIGINT);
  t.join();
  CHECK_EQ(QLVO_ge_sigintend(&pending), 0);
  CHECK(inuse == 1);
  CHECK_EQ(rc, 0);
  CHECK_EQ(solve, kQlvoSolveStopped);
  CHECK_EQ(pending, 0);
  CHECK_EQ(programSigints.load(), 1);
  QLVOdestroyprob(p);
  sigaction(SIGINT, &old, nullptr);
}

// Inside the problem's own message callback (on the solving thread): reads work, model changes are
// refused, and an interrupt with reason 7 (callback failure) stops the solve.
struct Inside {
  int reads = -1, change = -1, calls = 0;
};
static void insideCb(QLVOprob p, void* data, const char*, int, int type) {
  auto* in = static_cast<Inside*>(data);
  if (type <= 0 || in->calls++) return;
  int v = 0;
  in->reads = QLVOgetintattrib(p, QLVO_COLS, &v);
  in->change = QLVOchgobjsense(p, -1);
  QLVOinterrupt(p, kQlvoStopGenericError);
}

static void testInsideCallback() {
  QLVOprob p = hardMip();
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 1);
  Inside in;
  QLVOaddcbmessage(p, insideCb, &in, 1);
  int a = -1, b = -1;
  CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
  CHECK_EQ(in.reads, 0);
  CHECK_EQ(in.change, kQlvoErrDuringSolve);
  CHECK_EQ(a, kQlvoSolveStopped);
  int stop = -1;
  QLVOgetintattrib(p, QLVO_STOPSTATUS, &stop);
  CHECK_EQ(stop, kQlvoStopGenericError);
  double sense = 0;
  QLVOgetdblattrib(p, QLVO_OBJSENSE, &sense);
  CHECK_EQ(sense, 1);
  QLVOdestroyprob(p);
}

// Each solve runs with its problem's HiGHS thread count, another than the last solve's too; fixing MIP
// entities at a solution.
static void testThreadsAndFixing() {
  Model m{-1, {2, 3}, {0, 0}, {4, 4}, {'I', 'C'}, {{1, 1}}, {'L'}, {5.5}, {}};
  QLVOprob p = load(m);
  int a, b;
  for (int threads : {3, 1, -1}) {
    CHECK_EQ(QLVOsetintcontrol(p, QLVO_THREADS, threads), 0);
    CHECK_EQ(QLVOoptimize(p, "", &a, &b), 0);
    CHECK_EQ(a, kQlvoSolveCompleted);
  }
  double obj = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  CHECK_NEAR(obj, 14.5);  // x0 = 1, x1 = 4 gives 14; x0 = 2, x1 = 3.5 gives 14.5; x0 = 3 gives 13.5
  CHECK_EQ(QLVOfixmipentities(p, 0), 0);
  double lb[2], ub[2];
  QLVOgetlb(p, lb, 0, 1);
  QLVOgetub(p, ub, 0, 1);
  CHECK(lb[0] == ub[0] && lb[1] == 0 && ub[1] == 4);
  CHECK_EQ(QLVOfixmipentities(p, 0), kQlvoErrNotAvailable);  // the change dropped the solution
  QLVOdestroyprob(p);
}

// ---- a large model: every row type, each row's bounds set on its own (threads share the rows) ------
// Row i holds x_i alone; by i mod 5: x <= 3, x >= 2, x = 4, 3 <= x <= 5 (a range), a free row. Columns
// in [0, 10]. x maximised: 3, 10, 4, 5, 10 (each group of five adds 32); minimised: 0, 2, 4, 3, 0 (9).
// As an LP, with the columns integer (a MIP), and as the MIP's relaxation. Solutions given to the MIP
// are checked against every column and row: the optimum passes, and one that breaks a row, a bound
// or integrality far into the model is rejected.
static void recordFate(QLVOprob, void* fates, const char* name, int status) {
  (*static_cast<std::vector<std::pair<std::string, int>>*>(fates)).emplace_back(name, status);
}

static void testManyRowTypes() {
  const int n = 300000;
  QLVOprob p = quietProblem();
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(n), rng(n, 0.0);
  std::vector<char> type(n);
  std::vector<int64_t> start(n + 1);
  std::vector<int> col(n);
  std::vector<double> coef(n, 1.0);
  const char kType[5] = {'L', 'G', 'E', 'R', 'N'};
  const double kRhs[5] = {3, 2, 4, 5, 0}, kMax[5] = {3, 10, 4, 5, 10}, kMin[5] = {0, 2, 4, 3, 0};
  for (int i = 0; i < n; ++i) {
    type[i] = kType[i % 5], rhs[i] = kRhs[i % 5], start[i] = i, col[i] = i;
    if (type[i] == 'R') rng[i] = 2;
  }
  start[n] = n;
  CHECK_EQ(QLVOaddcols(p, n, 0, obj.data(), nullptr, nullptr, nullptr, lb.data(), ub.data()), 0);
  CHECK_EQ(QLVOaddrows64(p, n, n, type.data(), rhs.data(), rng.data(), start.data(), col.data(), coef.data()), 0);
  for (int round = 0; round < 4; ++round) {
    const int sense = round % 2 ? 1 : -1;
    QLVOchgobjsense(p, sense);
    if (round == 2) {
      std::vector<int> all(n);
      std::vector<char> integer(n, 'I');
      for (int j = 0; j < n; ++j) all[j] = j;
      CHECK_EQ(QLVOchgcoltype(p, n, all.data(), integer.data()), 0);
      std::vector<double> best(n);
      for (int j = 0; j < n; ++j) best[j] = kMax[j % 5];
      std::vector<double> row = best, bound = best, frac = best;
      row[250002] = 5;      // an 'E' row of 4
      bound[270001] = 11;   // above the bound 10 ('G' row: no row broken)
      frac[290004] = 9.5;   // the free row's column, not integral
      CHECK_EQ(QLVOaddmipsol(p, n, best.data(), nullptr, "best"), 0);
      CHECK_EQ(QLVOaddmipsol(p, n, row.data(), nullptr, "row"), 0);
      CHECK_EQ(QLVOaddmipsol(p, n, bound.data(), nullptr, "bound"), 0);
      CHECK_EQ(QLVOaddmipsol(p, n, frac.data(), nullptr, "frac"), 0);
    }
    std::vector<std::pair<std::string, int>> fates;
    CHECK_EQ(QLVOaddcbusersolnotify(p, recordFate, &fates, 0), 0);
    int s1 = 0, s2 = 0;
    CHECK_EQ(round == 3 ? QLVOlpoptimize(p, "") : QLVOoptimize(p, "", &s1, &s2), 0);
    const double* want = sense == -1 ? kMax : kMin;
    double v = 0;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &v);
    CHECK_EQ(v, (sense == -1 ? 32.0 : 9.0) * (n / 5));
    std::vector<double> x(n), slack(n);
    int st = 0;
    QLVOgetsolution(p, &st, x.data(), 0, n - 1);
    QLVOgetslacks(p, &st, slack.data(), 0, n - 1);
    int good = 0;
    for (int i = 0; i < n; ++i)
      good += std::fabs(x[i] - want[i % 5]) < 1e-6 && std::fabs(slack[i] - (kRhs[i % 5] - x[i])) < 1e-6;
    CHECK_EQ(good, n);
    QLVOremovecbusersolnotify(p, recordFate, &fates);
    if (round == 2)
      CHECK((fates == std::vector<std::pair<std::string, int>>{{"best", 0}, {"row", 1}, {"bound", 1}, {"frac", 1}}));
  }
  QLVOdestroyprob(p);
}

int main() {
  QLVOinit(nullptr);
  testManyRowTypes();
  testLpSigns();
  testKnapsack();
  testQp();
  testSetsAndIndicators();
  testSemi();
  testMultiObjective();
  testMessages();
  testInterrupts();
  testSigintBracket();
  testInsideCallback();
  testThreadsAndFixing();
  QLVOfree();
  return report();
}
