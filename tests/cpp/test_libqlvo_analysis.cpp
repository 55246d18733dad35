// Self-checking tests of libqlvo's analyses on a textbook LP solved by hand:
//   max 3x + 5y  s.t.  x <= 4,  2y <= 12,  3x + 2y <= 18,  x, y >= 0
// optimum x = 2, y = 6, objective 36; duals 0, 1.5, 1; basic: x, y and the slack of row 0 (= 2).
// Cost ranges: x in [0, 7.5], y in [2, inf); rhs ranges: row 0 [2, inf), row 1 [6, 18], row 2 [12, 24].
#include <cmath>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"

static QLVOprob textbook() {
  QLVOprob p;
  QLVOcreateprob(&p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  double obj[] = {3, 5}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
  QLVOaddcols(p, 2, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  char rt[] = {'L', 'L', 'L'};
  double rhs[] = {4, 12, 18}, rng[] = {0, 0, 0};
  int64_t start[] = {0, 1, 2, 4};
  int ci[] = {0, 1, 0, 1};
  double cv[] = {1, 2, 3, 2};
  QLVOaddrows64(p, 3, 4, rt, rhs, rng, start, ci, cv);
  QLVOchgobjsense(p, -1);
  return p;
}

// Dense column k of the combined space (slack of row i: e_i; column j: a_j).
static std::vector<double> column(int k) {
  const double A[3][2] = {{1, 0}, {0, 2}, {3, 2}};
  std::vector<double> c(3, 0.0);
  if (k < 3)
    c[k] = 1;
  else
    for (int i = 0; i < 3; ++i) c[i] = A[i][k - 3];
  return c;
}

static void testBasisAndTran() {
  QLVOprob p = textbook();
  CHECK_EXACT(QLVOlpoptimize(p, ""), 0);
  double x[2], y[3];
  int st;
  QLVOgetsolution(p, &st, x, 0, 1);
  QLVOgetduals(p, &st, y, 0, 2);
  CHECK_NEAR(x[0], 2);
  CHECK_NEAR(x[1], 6);
  CHECK_NEAR(y[0], 0);
  CHECK_NEAR(y[1], 1.5);
  CHECK_NEAR(y[2], 1);
  int rs[3], cs[2];
  CHECK_EXACT(QLVOgetbasis(p, rs, cs), 0);
  CHECK_EXACT(rs[0], 1);
  CHECK_EXACT(rs[1], 2);
  CHECK_EXACT(rs[2], 2);
  CHECK_EXACT(cs[0], 1);
  CHECK_EXACT(cs[1], 1);
  int order[3];
  CHECK_EXACT(QLVOgetpivotorder(p, order), 0);
  // B from the pivot order; FTran gives B^-1 v, BTran v B^-1
  double B[3][3];
  for (int k = 0; k < 3; ++k) {
    std::vector<double> c = column(order[k]);
    for (int i = 0; i < 3; ++i) B[i][k] = c[i];
  }
  double v[3] = {1, -2, 5}, f[3] = {1, -2, 5}, b[3] = {1, -2, 5};
  CHECK_EXACT(QLVOftran(p, f), 0);
  CHECK_EXACT(QLVObtran(p, b), 0);
  for (int i = 0; i < 3; ++i) {
    double bf = 0, yb = 0;
    for (int k = 0; k < 3; ++k) bf += B[i][k] * f[k];
    for (int r = 0; r < 3; ++r) yb += b[r] * B[r][i];
    CHECK_NEAR(bf, v[i]);
    CHECK_NEAR(yb, v[i]);
  }
  // the duals are c_B B^-1
  double cb[3];
  for (int k = 0; k < 3; ++k) cb[k] = order[k] >= 3 ? (order[k] == 3 ? 3 : 5) : 0;
  QLVObtran(p, cb);
  for (int i = 0; i < 3; ++i) CHECK_NEAR(cb[i], y[i]);
  // sparse forms: the same values, and bad input refused without writes
  double val[3] = {0, -2, 0};
  int ind[3] = {1, 0, 0}, nnz = 1;
  CHECK_EXACT(QLVOsparseftran_witharraysizes(p, val, 3, ind, 3, &nnz), 0);
  double dense[3] = {0, -2, 0};
  QLVOftran(p, dense);
  for (int i = 0; i < 3; ++i) CHECK_NEAR(val[i], dense[i]);
  int expect = 0;
  for (double d : dense) expect += d != 0;
  CHECK_EXACT(nnz, expect);
  int bad[3] = {5, 0, 0};
  nnz = 1;
  CHECK(QLVOsparsebtran_witharraysizes(p, val, 3, bad, 3, &nnz) != 0);
  nnz = 4;
  CHECK(QLVOsparsebtran_witharraysizes(p, val, 3, ind, 3, &nnz) != 0);
  nnz = -1;
  CHECK(QLVOsparsebtran_witharraysizes(p, val, 3, ind, 3, &nnz) != 0);
  nnz = 1;
  CHECK(QLVOsparsebtran_witharraysizes(p, val, 2, ind, 3, &nnz) != 0);
  QLVOdestroyprob(p);
}

static void testRanging() {
  QLVOprob p = textbook();
  QLVOlpoptimize(p, "");
  int cols[] = {0, 1}, rows[] = {0, 1, 2};
  double lo[3], up[3];
  CHECK_EXACT(QLVOobjsa(p, 2, cols, lo, up), 0);
  CHECK_NEAR(lo[0], 0);
  CHECK_NEAR(up[0], 7.5);
  CHECK_NEAR(lo[1], 2);
  CHECK(up[1] >= 1e20);
  CHECK_EXACT(QLVOrhssa(p, 3, rows, lo, up), 0);
  CHECK_NEAR(lo[0], 2);
  CHECK(up[0] >= 1e20);
  CHECK_NEAR(lo[1], 6);
  CHECK_NEAR(up[1], 18);
  CHECK_NEAR(lo[2], 12);
  CHECK_NEAR(up[2], 24);
  double mn[3], mx[3];
  CHECK_EXACT(QLVOestimaterowdualranges(p, 3, rows, 100, mn, mx), 0);
  // beyond [6, 18] row 1's dual becomes 0 (above: not binding) or 2.5 (below 6: x = 4 fixes row 2 ...)
  CHECK(mn[1] <= 1.5 + 1e-9 && mx[1] >= 1.5 - 1e-9);
  double cond;
  CHECK_EXACT(QLVObasisstability(p, 0, 1, 0, &cond), 0);
  CHECK(cond >= 1);
  CHECK(QLVObasisstability(p, 3, 1, 0, &cond) != 0);
  // a MIP is refused with a text
  char t[] = {'I'};
  int c0[] = {0};
  QLVOchgcoltype(p, 1, c0, t);
  QLVOmipoptimize(p, "");
  CHECK(QLVOobjsa(p, 2, cols, lo, up) == kQlvoErrNotSupported);
  CHECK(!lastError(p).empty());
  QLVOdestroyprob(p);
}

static void testEvaluate() {
  QLVOprob p = textbook();
  double x[] = {1, 1}, s[3], v;
  CHECK_EXACT(QLVOcalcslacks(p, x, s), 0);
  CHECK_NEAR(s[0], 3);
  CHECK_NEAR(s[1], 10);
  CHECK_NEAR(s[2], 13);
  CHECK_EXACT(QLVOcalcobjective(p, x, &v), 0);
  CHECK_NEAR(v, 8);
  double y[] = {0, 1.5, 1}, d[2];
  CHECK_EXACT(QLVOcalcreducedcosts(p, y, nullptr, d), 0);
  CHECK_NEAR(d[0], 0);
  CHECK_NEAR(d[1], 0);
  // before a solve there is no current solution
  CHECK(QLVOcalcobjn(p, 0, nullptr, &v) == kQlvoErrNotAvailable);
  QLVOlpoptimize(p, "");
  int a, b, c, e;
  CHECK_EXACT(QLVOgetinfeas(p, &a, &b, &c, &e, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(a + b + c + e, 0);
  double bad[] = {5, 7};
  CHECK_EXACT(QLVOcalcsolinfo(p, bad, nullptr, kQlvoSolInfoMaxPrimalInfeas, &v), 0);
  CHECK_NEAR(v, 11);  // 3*5 + 2*7 = 29 > 18
  CHECK_EXACT(QLVOcalcsolinfo(p, bad, nullptr, kQlvoSolInfoSumPrimalInfeas, &v), 0);
  CHECK_NEAR(v, 1 + 2 + 11);
  // presolving a row gives it back sorted, duplicates summed
  int oc[] = {1, 0, 1}, nc, rc[2], status = -9;
  double ov[] = {2, 1, 3}, rv[2], rhs;
  CHECK_EXACT(QLVOpresolverow(p, 'L', 3, oc, ov, 4, 0, &nc, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(nc, 2);
  CHECK_EXACT(QLVOpresolverow(p, 'L', 3, oc, ov, 4, 2, &nc, rc, rv, &rhs, &status), 0);
  CHECK_EXACT(rc[0], 0);
  CHECK_EXACT(rc[1], 1);
  CHECK_NEAR(rv[1], 5);
  CHECK_EXACT(status, 0);
  QLVOdestroyprob(p);
}

static void testPivots() {
  QLVOprob p = textbook();
  QLVOlpoptimize(p, "");
  // entering the slack of row 2 (at its bound 0): x and the slack of row 0 move; the ratio test stops
  // when x reaches 0 (slack of row 2 = 6), the objective drops to 30
  int out[4], npiv = -1;
  double z[5], obj = 0;
  CHECK_EXACT(QLVOgetpivots(p, 2, nullptr, nullptr, nullptr, &npiv, 0), 0);
  CHECK_EXACT(npiv, 1);
  CHECK_EXACT(QLVOgetpivots(p, 2, out, z, &obj, &npiv, 4), 0);
  CHECK_EXACT(out[0], 3);
  CHECK_NEAR(z[3], 0);
  CHECK_NEAR(z[4], 6);
  CHECK_NEAR(z[2], 6);
  CHECK_NEAR(obj, 30);
  CHECK_EXACT(QLVOpivot(p, 2, 3), 0);
  double x[2];
  int st;
  QLVOgetsolution(p, &st, x, 0, 1);
  CHECK_NEAR(x[0], 0);
  CHECK_NEAR(x[1], 6);
  CHECK(QLVOpivot(p, 4, 1) != 0);  // column y is basic: it cannot enter
  QLVOdestroyprob(p);
}

// Two independent conflicts: x + y >= 10 with x <= 3, y <= 4; and z >= 5 with row z <= 2. Row 1
// (x - y <= 100) is in neither.
static QLVOprob twoConflicts() {
  QLVOprob p;
  QLVOcreateprob(&p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  double obj[] = {1, 1, 1}, lb[] = {0, 0, 5}, ub[] = {3, 4, 1e20};
  QLVOaddcols(p, 3, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  char rt[] = {'G', 'L', 'L'};
  double rhs[] = {10, 100, 2}, rng[] = {0, 0, 0};
  int64_t start[] = {0, 2, 4, 5};
  int ci[] = {0, 1, 0, 1, 2};
  double cv[] = {1, 1, 1, -1, 1};
  QLVOaddrows64(p, 3, 5, rt, rhs, rng, start, ci, cv);
  return p;
}

// Members of set k as text, e.g. "r0 U0 U1".
static std::string members(QLVOprob p, int k) {
  int nr = 0, nb = 0;
  QLVOgetiisdata(p, k, &nr, &nb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::vector<int> ri(nr + 1), bi(nb + 1);
  std::vector<char> rt(nr + 1), bt(nb + 1);
  QLVOgetiisdata(p, k, &nr, &nb, ri.data(), bi.data(), rt.data(), bt.data(), nullptr, nullptr, nullptr, nullptr);
  std::string s;
  for (int q = 0; q < nr; ++q) s += "r" + std::to_string(ri[q]) + " ";
  for (int q = 0; q < nb; ++q) s += std::string(1, bt[q]) + std::to_string(bi[q]) + " ";
  return s;
}

static void testIis() {
  QLVOprob p = twoConflicts();
  int c = 0, status = -1;
  QLVOiisstatus(p, &c, nullptr, nullptr, nullptr, nullptr);
  CHECK_EXACT(c, -1);
  CHECK_EXACT(QLVOiisfirst(p, 1, &status), 0);
  CHECK_EXACT(status, 0);
  std::string a = members(p, 1);
  CHECK_MSG(a == "r0 U0 U1 " || a == "r2 L2 ", a);
  CHECK_EXACT(QLVOiisnext(p, &status), 0);
  CHECK_EXACT(status, 0);
  std::string b = members(p, 2);
  CHECK_MSG((b == "r0 U0 U1 " || b == "r2 L2 ") && b != a, b);
  CHECK_EXACT(QLVOiisnext(p, &status), 0);
  CHECK_EXACT(status, 1);
  int rs[3], cs[3], ni[3];
  double si[3];
  CHECK_EXACT(QLVOiisstatus(p, &c, rs, cs, si, ni), 0);
  CHECK_EXACT(c, 2);
  // least violations: 10 - 7 = 3 for the first conflict, 5 - 2 = 3 for the second
  CHECK_NEAR(si[1], 3);
  CHECK_NEAR(si[2], 3);
  CHECK_EXACT(QLVOiisisolations(p, 1), 0);
  signed char ir[3], ib[3];
  int nr, nb;
  QLVOgetiisdata(p, 1, &nr, &nb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ir, ib);
  for (int q = 0; q < nr; ++q) CHECK_EXACT((int)ir[q], 1);
  for (int q = 0; q < nb; ++q) CHECK_EXACT((int)ib[q], 1);
  CHECK(QLVOgetiisdata(p, 7, &nr, &nb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0);
  CHECK_EXACT(QLVOiisclear(p), 0);
  QLVOiisstatus(p, &c, nullptr, nullptr, nullptr, nullptr);
  CHECK_EXACT(c, -1);
  // a feasible problem: status 1
  double big[] = {1e20, 1e20, 1e20};
  int cols[] = {0, 1, 2};
  char bt[] = {'U', 'U', 'U'};
  QLVOchgbounds(p, 3, cols, bt, big);
  double two[] = {0};
  int c2[] = {2};
  char lt[] = {'L'};
  QLVOchgbounds(p, 1, c2, lt, two);
  CHECK_EXACT(QLVOiisfirst(p, 1, &status), 0);
  CHECK_EXACT(status, 1);
  QLVOdestroyprob(p);
}

// Integrality makes it infeasible: 2x = 1 with x integer in [0, 5]; the LP relaxation is feasible.
static void testIisInteger() {
  QLVOprob p;
  QLVOcreateprob(&p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  double obj[] = {0}, lb[] = {0}, ub[] = {5};
  QLVOaddcols(p, 1, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  char rt[] = {'E'}, ct[] = {'I'};
  double rhs[] = {1}, rng[] = {0}, cv[] = {2};
  int64_t start[] = {0, 1};
  int ci[] = {0};
  QLVOaddrows64(p, 1, 1, rt, rhs, rng, start, ci, cv);
  QLVOchgcoltype(p, 1, ci, ct);
  int status = -1;
  CHECK_EXACT(QLVOiisfirst(p, 1, &status), 0);
  CHECK_EXACT(status, 0);
  CHECK_MSG(members(p, 1) == "r0 I0 ", members(p, 1));
  QLVOdestroyprob(p);
}

// Repair of the first conflict: x + y >= 10 with x <= 3, y <= 4 (z's conflict removed). Relaxing only
// the row (preference 1) gives activity 7; relaxing only the bounds, with x's bound twice as
// preferred, moves x to 6 (cost 3 * 0.5) rather than y; phase 2 then minimises x + y + z.
static void testRepair() {
  QLVOprob p = twoConflicts();
  int c2[] = {2};
  char lt[] = {'L'};
  double zero[] = {0};
  QLVOchgbounds(p, 1, c2, lt, zero);
  int status = -1;
  double le[3] = {0, 0, 0}, ge[3] = {1, 0, 0}, lb[3] = {0, 0, 0}, ub[3] = {0, 0, 0};
  CHECK_EXACT(QLVOrepairweightedinfeas(p, &status, le, ge, lb, ub, 'n', 0.0, ""), 0);
  CHECK_EXACT(status, 0);
  double x[3];
  int st;
  QLVOgetsolution(p, &st, x, 0, 2);
  CHECK_NEAR(x[0] + x[1], 7);
  CHECK_NEAR(x[2], 0);
  double ge0[3] = {0, 0, 0}, ub2[3] = {2, 1, 0};
  CHECK_EXACT(QLVOrepairweightedinfeas(p, &status, le, ge0, lb, ub2, 'n', 0.0, ""), 0);
  CHECK_EXACT(status, 0);
  QLVOgetsolution(p, &st, x, 0, 2);
  CHECK_NEAR(x[0], 6);
  CHECK_NEAR(x[1], 4);
  // nothing relaxed: the relaxation is infeasible
  CHECK_EXACT(QLVOrepairweightedinfeas(p, &status, le, ge0, lb, ub, 'o', 0.0, ""), 0);
  CHECK_EXACT(status, 1);
  // caps: x may move by at most 1, so y has to take the rest (x = 4, y = 6)
  double ler[3] = {-1, -1, -1}, ger[3] = {-1, -1, -1}, lbr[3] = {-1, -1, -1}, ubr[3] = {1, -1, -1};
  CHECK_EXACT(QLVOrepairweightedinfeasbounds(p, &status, le, ge0, lb, ub2, ler, ger, lbr, ubr, 'n', 0.0, ""), 0);
  CHECK_EXACT(status, 0);
  QLVOgetsolution(p, &st, x, 0, 2);
  CHECK_NEAR(x[0], 4);
  CHECK_NEAR(x[1], 6);
  CHECK(QLVOrepairinfeas(p, &status, 'q', 'o', 0, 1, 1, 1, 1, 0) != 0);
  CHECK_EXACT(QLVOrepairinfeas(p, &status, 'c', 'o', 0, 1, 1, 0, 0, 0), 0);
  CHECK_EXACT(status, 0);
  QLVOdestroyprob(p);
}

// Strong branching on the textbook LP at x = 2, y = 6 (objective 36). x <= 1: y stays 6, x = 1, 33;
// x >= 3: row 2 gives y = 4.5, objective 31.5; y <= 5: x = 8/3, 33; x fixed at 5: infeasible (x <= 4).
static int g_calls = 0;
static double g_seen = 0;
static int QLVO_CC onBranch(QLVOprob branch, void* data, int k) {
  ++g_calls;
  double x[2];
  int st;
  QLVOgetsolution(branch, &st, x, 0, 1);
  if (k == 0) g_seen = x[0];
  return data ? 1 : 0;  // with data: stop after the first candidate
}

static void testStrongBranch() {
  QLVOprob p = textbook();
  int cols[] = {0, 0, 1, 0};
  char bt[] = {'U', 'L', 'U', 'B'};
  double bv[] = {1, 3, 5, 5}, obj[4];
  int st[4];
  CHECK(QLVOstrongbranch(p, 4, cols, bt, bv, 100, obj, st) == kQlvoErrNotAvailable);  // no LP solved yet
  QLVOlpoptimize(p, "");
  CHECK_EXACT(QLVOstrongbranch(p, 4, cols, bt, bv, 100, obj, st), 0);
  CHECK_NEAR(obj[0], 33);
  CHECK_NEAR(obj[1], 31.5);
  CHECK_NEAR(obj[2], 5 * 5 + 3 * 8.0 / 3);
  CHECK_EXACT(st[0], kQlvoLpOptimal);
  CHECK_EXACT(st[3], kQlvoLpInfeas);
  double x[2];
  int s;
  QLVOgetsolution(p, &s, x, 0, 1);  // the problem's own solution is untouched
  CHECK_NEAR(x[0], 2);
  CHECK_EXACT(QLVOstrongbranchcb(p, 4, cols, bt, bv, 100, obj, st, onBranch, nullptr), 0);
  CHECK_EXACT(g_calls, 4);
  CHECK_NEAR(g_seen, 1);
  int one = 1;
  g_calls = 0;
  CHECK_EXACT(QLVOstrongbranchcb(p, 4, cols, bt, bv, 100, obj, st, onBranch, &one), 0);
  CHECK_EXACT(g_calls, 1);
  CHECK_EXACT(st[1], kQlvoLpUnstarted);
  char bad[] = {'X'};
  CHECK(QLVOstrongbranch(p, 1, cols, bad, bv, 100, obj, st) != 0);
  int badcol[] = {9};
  CHECK(QLVOstrongbranch(p, 1, badcol, bt, bv, 100, obj, st) != 0);
  QLVOdestroyprob(p);
}

static void testTuner() {
  QLVOprob p = textbook();
  const char* file = "tuner_method_test.txt";
  FILE* f = std::fopen(file, "w");
  std::fprintf(f, "# two candidates\ndefault\npresolve=0 defaultalg=3\n");
  std::fclose(f);
  CHECK_EXACT(QLVOtunerreadmethod(p, file), 0);
  CHECK_EXACT(QLVOtune(p, ""), 0);
  double x[2];
  int st;
  QLVOgetsolution(p, &st, x, 0, 1);
  CHECK_NEAR(x[1], 6);
  f = std::fopen(file, "w");
  std::fprintf(f, "nosuchcontrol=1\n");
  std::fclose(f);
  CHECK(QLVOtunerreadmethod(p, file) == kQlvoErrFile);
  CHECK_EXACT(QLVOtunerwritemethod(p, file), 0);
  CHECK_EXACT(QLVOtunerreadmethod(p, file), 0);
  std::remove(file);
  QLVOdestroyprob(p);
}

// Arrays shorter than needed are refused without a write past their end (a sentinel follows each).
static void testShortArrays() {
  QLVOprob p = twoConflicts();
  int status;
  QLVOiisfirst(p, 1, &status);
  QLVOlpoptimize(p, "");
  const int kSentinel = -777;
  struct Case {
    const char* what;
    std::function<int(int*, int64_t)> call;  // writes into an int array of the given count
  } cases[] = {
      {"iisstatus",
       [&](int* a, int64_t n) {
         int c;
         return QLVOiisstatus_witharraysizes(p, &c, a, n, nullptr, 0, nullptr, 0, nullptr, 0);
       }},
      {"getiisdata",
       [&](int* a, int64_t n) {
         int r, b;
         return QLVOgetiisdata_witharraysizes(p, 1, &r, &b, nullptr, 0, a, n, nullptr, 0, nullptr, 0, nullptr, 0,
                                              nullptr, 0, nullptr, 0, nullptr, 0);
       }},
      {"getbasis", [&](int* a, int64_t n) { return QLVOgetbasis_witharraysizes(p, a, n, nullptr, 0); }},
      {"getpivotorder", [&](int* a, int64_t n) { return QLVOgetpivotorder_witharraysizes(p, a, n); }},
  };
  for (auto& c : cases) {
    std::vector<int> buf(2, kSentinel);
    int rc = c.call(buf.data(), 1);
    CHECK_MSG(rc != 0, std::string(c.what));
    CHECK_MSG(buf[1] == kSentinel, std::string(c.what));
  }
  QLVOdestroyprob(p);
}

int main() {
  QLVOinit(nullptr);
  testBasisAndTran();
  testRanging();
  testEvaluate();
  testPivots();
  testIis();
  testIisInteger();
  testRepair();
  testStrongBranch();
  testTuner();
  testShortArrays();
  QLVOfree();
  return report();
}
