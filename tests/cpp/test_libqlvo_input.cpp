// Self-checking tests of libqlvo's input side: piecewise-linear and general constraints solved against
// brute force over small integer grids, the cut pool's handles, directives and their files, row
// marks, the loads with array sizes, and the renumbering that deletions do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "check.h"

namespace {

QLVOprob fresh() { return quietProblem(); }

// Columns: integer ones with the given bounds, then the free continuous resultant y (last column).
QLVOprob gridProblem(const std::vector<double>& lo, const std::vector<double>& up, bool binaryY = false) {
  QLVOprob p = fresh();
  int n = static_cast<int>(lo.size());
  std::vector<double> l = lo, u = up;
  l.push_back(binaryY ? 0 : -1e20);
  u.push_back(binaryY ? 1 : 1e20);
  QLVOaddcols(p, n + 1, 0, nullptr, nullptr, nullptr, nullptr, l.data(), u.data());
  std::vector<int> cols(n + 1);
  std::vector<char> t(n + 1, 'I');
  for (int j = 0; j <= n; ++j) cols[j] = j;
  if (!binaryY)
    t[n] = 'C';
  else
    t[n] = 'B';
  QLVOchgcoltype(p, n + 1, cols.data(), t.data());
  return p;
}

// Best objective over every integer point of the box: f returns the objective's possible values at a
// point (none when the point is infeasible).
double bruteForce(const std::vector<double>& lo, const std::vector<double>& up, int sense,
                  const std::function<std::vector<double>(const std::vector<double>&)>& f) {
  double best = sense * std::numeric_limits<double>::infinity();
  std::vector<double> x(lo);
  for (;;) {
    for (double v : f(x)) best = sense > 0 ? std::min(best, v) : std::max(best, v);
    size_t k = 0;
    while (k < x.size() && x[k] >= up[k]) x[k] = lo[k], ++k;
    if (k == x.size()) break;
    x[k] += 1;
  }
  return best;
}

std::string g_solveError;  // last error text of the last solveObj

double solveObj(QLVOprob p, int* rc = nullptr) {
  int s1 = 0, s2 = 0;
  int r = QLVOoptimize(p, "", &s1, &s2);
  g_solveError = lastError(p);
  if (rc) *rc = r;
  double v = std::nan("");
  QLVOgetdblattrib(p, QLVO_OBJVAL, &v);
  return v;
}

// The values of a piecewise-linear function at x, written out independently of the library: every
// piece containing x gives one value (two at a jump); beyond the ends the end pieces go on.
std::vector<double> pwlValues(const std::vector<double>& px, const std::vector<double>& py, double x) {
  std::vector<double> out;
  size_t K = px.size();
  auto slopeAt = [&](bool first) {
    for (size_t q = 0; q + 1 < K; ++q) {
      size_t a = first ? q : K - 2 - q;
      if (px[a + 1] > px[a]) return (py[a + 1] - py[a]) / (px[a + 1] - px[a]);
    }
    return 0.0;
  };
  if (x < px[0]) return {py[0] + slopeAt(true) * (x - px[0])};
  if (x > px[K - 1]) return {py[K - 1] + slopeAt(false) * (x - px[K - 1])};
  for (size_t q = 0; q < K; ++q)
    if (px[q] == x) out.push_back(py[q]);
  for (size_t q = 0; q + 1 < K; ++q)
    if (px[q] < x && x < px[q + 1]) out.push_back(py[q] + (py[q + 1] - py[q]) * (x - px[q]) / (px[q + 1] - px[q]));
  return out;
}

void testPwl() {
  struct Case {
    const char* what;
    std::vector<double> px, py;
    double xlo, xup;
    int sense;
    double cx, cy;
  };
  const Case cases[] = {
      {"nonconvex, min", {0, 2, 4, 6}, {0, 4, 0, 6}, 0, 6, 1, 0.3, 1},
      {"nonconvex, max", {0, 2, 4, 6}, {0, 4, 0, 6}, 0, 6, -1, -1.1, 1},
      {"jump up, max y - x", {0, 2, 2, 4}, {0, 2, 5, 5}, 0, 4, -1, -1, 1},
      {"jump down, min", {0, 3, 3, 5}, {6, 3, 0, 2}, 0, 5, 1, 0.2, 1},
      {"beyond both ends", {0, 2, 4}, {1, 3, 2}, -3, 7, -1, 0, 1},
      {"beyond both ends, min", {0, 2, 4}, {1, 3, 2}, -3, 7, 1, 0, 1},
      {"single point", {1}, {5}, -2, 3, 1, 1, 1},
      {"jump at the first point", {1, 1, 3}, {-4, 2, 0}, 0, 3, 1, 0, 1},
  };
  for (const Case& c : cases) {
    QLVOprob p = gridProblem({c.xlo}, {c.xup});
    int col = 0, res = 1;
    int64_t start = 0;
    CHECK(QLVOaddpwlcons64(p, 1, static_cast<int64_t>(c.px.size()), &col, &res, &start, c.px.data(), c.py.data()) == 0);
    int cols[2] = {0, 1};
    double obj[2] = {c.cx, c.cy};
    QLVOchgobj(p, 2, cols, obj);
    QLVOchgobjsense(p, c.sense);
    int rc = 0;
    double got = solveObj(p, &rc);
    double want = bruteForce({c.xlo}, {c.xup}, c.sense, [&](const std::vector<double>& x) {
      std::vector<double> v;
      for (double y : pwlValues(c.px, c.py, x[0])) v.push_back(c.cx * x[0] + c.cy * y);
      return v;
    });
    CHECK_MSG(rc == 0, std::string(c.what) + ": " + g_solveError);
    CHECK_MSG(std::fabs(got - want) < 1e-6,
              std::string(c.what) + ": " + std::to_string(got) + " vs " + std::to_string(want));
    QLVOdestroyprob(p);
  }
  // An infinite bound the encoding needs: the error names the constraint.
  QLVOprob p = gridProblem({0}, {1e20});
  int col = 0, res = 1;
  int64_t start = 0;
  double px[2] = {0, 1}, py[2] = {0, 1};
  QLVOaddpwlcons64(p, 1, 2, &col, &res, &start, px, py);
  int rc = 0;
  solveObj(p, &rc);
  CHECK(rc == kQlvoErrNotSupported);
  CHECK_MSG(g_solveError.find("piecewise-linear constraint 0") != std::string::npos, g_solveError);
  // Bad input leaves the store as it was.
  double bx[2] = {1, 0};
  CHECK(QLVOaddpwlcons64(p, 1, 2, &col, &res, &start, bx, py) == kQlvoErrInvalidArgument);
  int bad = 7;
  CHECK(QLVOaddpwlcons64(p, 1, 2, &bad, &res, &start, px, py) == kQlvoErrIndexRange);
  int64_t np = -1;
  CHECK(QLVOgetpwlcons64_witharraysizes(p, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, &np, 0, 0) ==
        0);
  CHECK(np == 2);
  QLVOdestroyprob(p);
}

void testGencons() {
  struct Case {
    const char* what;
    int type;
    std::vector<double> lo, up;
    std::vector<double> vals;
    int sense;
    std::vector<double> cx;
    double cy;
    bool binaryY;
    std::function<double(const std::vector<double>&, const std::vector<double>&)> f;
  };
  auto fmax = [](const std::vector<double>& x, const std::vector<double>& v) {
    double m = -1e300;
    for (double a : x) m = std::max(m, a);
    for (double a : v) m = std::max(m, a);
    return m;
  };
  auto fmin = [](const std::vector<double>& x, const std::vector<double>& v) {
    double m = 1e300;
    for (double a : x) m = std::min(m, a);
    for (double a : v) m = std::min(m, a);
    return m;
  };
  auto fand = [](const std::vector<double>& x, const std::vector<double>& v) {
    double r = 1;
    for (double a : x) r = std::min(r, a);
    for (double a : v) r = std::min(r, a != 0 ? 1.0 : 0.0);
    return r;
  };
  auto fOr = [](const std::vector<double>& x, const std::vector<double>& v) {
    double r = 0;
    for (double a : x) r = std::max(r, a);
    for (double a : v) r = std::max(r, a != 0 ? 1.0 : 0.0);
    return r;
  };
  auto fabs1 = [](const std::vector<double>& x, const std::vector<double>&) { return std::fabs(x[0]); };
  const Case cases[] = {
      {"max, min y", 0, {-2, -3}, {3, 1}, {}, 1, {-1, 0.5}, 1, false, fmax},
      {"max with a value, max y", 0, {-2, -3}, {3, 1}, {1.5}, -1, {-1, -1}, 1, false, fmax},
      {"min, max y", 1, {-2, 0, -1}, {2, 3, 4}, {}, -1, {0.2, -0.3, 0.1}, 1, false, fmin},
      {"min with a value, min y", 1, {-2, 0}, {2, 3}, {0.5}, 1, {-0.4, 0.3}, 1, false, fmin},
      {"abs, max", 4, {-3}, {2}, {}, -1, {0.5}, 1, false, fabs1},
      {"abs, min", 4, {-3}, {2}, {}, 1, {-0.5}, 1, false, fabs1},
      {"and, max", 2, {0, 0, 0}, {1, 1, 1}, {}, -1, {-0.5, -0.4, -0.3}, 1, true, fand},
      {"and, min", 2, {0, 0}, {1, 1}, {}, 1, {-0.6, -0.7}, 1, true, fand},
      {"or, min", 3, {0, 0}, {1, 1}, {}, 1, {-0.5, -0.7}, 1, true, fOr},
      {"or with a value 1", 3, {0, 0}, {1, 1}, {1}, 1, {0.1, 0.1}, 1, true, fOr},
  };
  for (const Case& c : cases) {
    int n = static_cast<int>(c.lo.size());
    QLVOprob p = gridProblem(c.lo, c.up, c.binaryY);
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    int64_t cs = 0, vs = 0;
    int res = n;
    CHECK_MSG(QLVOaddgencons64(p, 1, n, static_cast<int64_t>(c.vals.size()), &c.type, &res, &cs, cols.data(),
                               c.vals.empty() ? nullptr : &vs, c.vals.empty() ? nullptr : c.vals.data()) == 0,
              std::string(c.what) + ": " + lastError(p));
    std::vector<int> oc(n + 1);
    std::vector<double> ov = c.cx;
    ov.push_back(c.cy);
    for (int j = 0; j <= n; ++j) oc[j] = j;
    QLVOchgobj(p, n + 1, oc.data(), ov.data());
    QLVOchgobjsense(p, c.sense);
    int rc = 0;
    double got = solveObj(p, &rc);
    double want = bruteForce(c.lo, c.up, c.sense, [&](const std::vector<double>& x) {
      double v = c.cy * c.f(x, c.vals);
      for (int j = 0; j < n; ++j) v += c.cx[j] * x[j];
      return std::vector<double>{v};
    });
    CHECK_MSG(rc == 0, std::string(c.what) + ": " + g_solveError);
    CHECK_MSG(std::fabs(got - want) < 1e-6,
              std::string(c.what) + ": " + std::to_string(got) + " vs " + std::to_string(want));
    QLVOdestroyprob(p);
  }
  // max over a column without an upper bound: named error; a column in use cannot be deleted.
  QLVOprob p = gridProblem({0, 0}, {1e20, 3});
  int type = 0, res = 2, cols[2] = {0, 1};
  int64_t cs = 0;
  CHECK(QLVOaddgencons64(p, 1, 2, 0, &type, &res, &cs, cols, nullptr, nullptr) == 0);
  int rc = 0;
  solveObj(p, &rc);
  CHECK(rc == kQlvoErrNotSupported);
  CHECK_MSG(g_solveError.find("general constraint 0") != std::string::npos, g_solveError);
  CHECK(QLVOdelcols(p, 1, cols) == kQlvoErrInvalidArgument);
  int ncols = 0;
  QLVOgetintattrib(p, QLVO_COLS, &ncols);
  CHECK(ncols == 3);
  CHECK(QLVOdelgencons(p, 1, &cols[0]) == 0);
  CHECK(QLVOdelcols(p, 1, cols) == 0);
  QLVOdestroyprob(p);
}

// min x + y, x + y >= 1.5 over [0, 10]^2: the managed cut x + y >= 2 (valid for integers) keeps the
// integer optimum 2; the pool's handles go stale on deletion.
void testCutPool() {
  QLVOprob p = gridProblem({0, 0}, {10, 10});
  int cols[3] = {0, 1, 2};
  double obj[2] = {1, 1};
  QLVOchgobj(p, 2, cols, obj);
  char rt = 'G';
  double rhs = 1.5, one[2] = {1, 1};
  int64_t st[2] = {0, 2};
  QLVOaddrows64(p, 1, 2, &rt, &rhs, nullptr, st, cols, one);
  double cr = 2;
  CHECK(QLVOaddmanagedcuts64_witharraysizes(p, 1, 1, &rt, 1, &cr, 1, st, 2, cols, 2, one, 2) == 0);
  CHECK_NEAR(solveObj(p), 2.0);
  int ctype[2] = {1, 2};
  char rts[2] = {'L', 'L'};
  double rhss[2] = {20, 20};
  int64_t st2[3] = {0, 2, 4};
  int ci[4] = {0, 1, 0, 1};
  double cv[4] = {1, 1, 1, 1};
  QLVOcut h[2] = {nullptr, nullptr};
  CHECK(QLVOstorecuts64_witharraysizes(p, 2, 2, ctype, 2, rts, 2, rhss, 2, st2, 3, h, 2, ci, 4, cv, 4) == 0);
  CHECK(h[0] != nullptr && h[1] == nullptr);  // the second is a duplicate of any type
  int n = -1;
  CHECK(QLVOgetcpcutlist_witharraysizes(p, 1, 1, -1e20, &n, 0, nullptr, 0, nullptr, 0) == 0);
  CHECK(n == 1);
  double slack = 0;
  CHECK(QLVOgetcutslack(p, h[0], &slack) == 0);
  CHECK_NEAR(slack, 18.0);
  CHECK(QLVOdelcpcuts_witharraysizes(p, 1, 1, 1, h, 1) == 0);
  CHECK(QLVOgetcutslack(p, h[0], &slack) == kQlvoErrInvalidHandle);
  CHECK(QLVOdelcpcuts_witharraysizes(p, 0, -1, 1, h, 1) == kQlvoErrInvalidHandle);
  CHECK(QLVOloadcuts_witharraysizes(p, 0, -1, -1, nullptr, 0) == kQlvoErrNotAvailable);
  CHECK(QLVOdelcuts_witharraysizes(p, 0, 0, -1, 0, -1, nullptr, 0) == 0);
  QLVOdestroyprob(p);
}

void testDirectivesAndMarks() {
  QLVOprob p = gridProblem({0, 0, 0}, {1, 1, 1});
  int set0[2] = {0, 1};
  char st = '1';
  int64_t ss[1] = {0};
  double refs[2] = {1, 2};
  QLVOaddsets64(p, 1, 2, &st, ss, set0, refs);
  QLVOaddsets64(p, 1, 2, &st, ss, set0, refs);
  int idx[3] = {2, -1, -2};  // column 2, set 0, set 1
  int pri[3] = {5, 7, 9};
  char dir[3] = {'U', 'D', 'N'};
  CHECK(QLVOloaddirs(p, 3, idx, pri, dir, nullptr, nullptr) == 0);
  char bad = 'X';
  CHECK(QLVOloaddirs(p, 1, idx, pri, &bad, nullptr, nullptr) == kQlvoErrInvalidArgument);
  int n = 0;
  QLVOgetdirs_witharraysizes(p, &n, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  CHECK(n == 3);
  // Deleting set 0 drops its directive and renumbers set 1 to set 0.
  int zero = 0;
  CHECK(QLVOdelsets(p, 1, &zero) == 0);
  std::vector<int> ind(3), pr(3);
  QLVOgetdirs_witharraysizes(p, &n, ind.data(), 3, pr.data(), 3, nullptr, 0, nullptr, 0, nullptr, 0);
  CHECK(n == 2);
  CHECK(ind[0] == -1 && pr[0] == 9);
  CHECK(ind[1] == 2 && pr[1] == 5);
  // The file round trip gives the same directives back.
  CHECK(QLVOwritedirs(p, "/tmp/qlvo_input_test.dir") == 0);
  CHECK(QLVOloaddirs(p, 1, &ind[1], &zero, nullptr, nullptr, nullptr) == 0);
  CHECK(QLVOreaddirs(p, "/tmp/qlvo_input_test.dir") == 0);
  QLVOgetdirs_witharraysizes(p, &n, ind.data(), 3, pr.data(), 3, nullptr, 0, nullptr, 0, nullptr, 0);
  CHECK(n == 2 && pr[1] == 5);
  CHECK(QLVOreaddirs(p, "/tmp/qlvo_no_such_file.dir") == kQlvoErrFile);
  // Row marks.
  char rt = 'L';
  double rhs = 1, one = 1;
  int64_t rs[2] = {0, 1};
  QLVOaddrows64(p, 1, 1, &rt, &rhs, nullptr, rs, &zero, &one);
  CHECK(QLVOloadmodelcuts(p, 1, &zero) == 0);
  CHECK(QLVOloaddelayedrows(p, 1, &zero) == 0);
  int flags = 0;
  QLVOgetrowflags_witharraysizes(p, &flags, 1, 0, 0);
  CHECK((flags & kQlvoRowModelCut) && (flags & kQlvoRowDelayed));
  int two = 2;
  CHECK(QLVOloadmodelcuts(p, 1, &two) == kQlvoErrIndexRange);
  QLVOdestroyprob(p);
}

// The sized loads check every array against the count they read.
void testSizedLoads() {
  QLVOprob p = fresh();
  char rt[2] = {'L', 'G'};
  double rhs[2] = {4, 1}, obj[2] = {-1, -1}, lb[2] = {0, 0}, ub[2] = {3, 3}, rc[4] = {1, 1, 1, -1};
  int64_t start[3] = {0, 2, 4};
  int ri[4] = {0, 1, 0, 1};
  char ct[2] = {'I', 'I'};
  int ent[2] = {0, 1};
  double lim[2] = {0, 0};
  CHECK(QLVOloadmip64_witharraysizes(p, "m", 2, 2, rt, 2, rhs, 2, nullptr, 0, obj, 2, start, 3, nullptr, 0, ri, 4, rc,
                                     4, lb, 2, ub, 2, 2, 0, ct, 2, ent, 2, lim, 2, nullptr, 0, nullptr, 0, nullptr, 0,
                                     nullptr, 0) == 0);
  CHECK_NEAR(solveObj(p), -4.0);
  // A coefficient array one short is refused, and the problem keeps its model.
  CHECK(QLVOloadmip64_witharraysizes(p, "m", 2, 2, rt, 2, rhs, 2, nullptr, 0, obj, 2, start, 3, nullptr, 0, ri, 4, rc,
                                     3, lb, 2, ub, 2, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                     nullptr, 0, nullptr, 0) == kQlvoErrBufferTooSmall);
  int ncols = 0;
  QLVOgetintattrib(p, QLVO_COLS, &ncols);
  CHECK(ncols == 2);
  QLVOdestroyprob(p);
}

// A name that ends in .lp or .mps is the file written, in that format, whatever the flags.
void testWriteNames() {
  QLVOprob p = gridProblem({0}, {3});
  struct Case {
    const char* name;
    const char* flags;
    const char* file;
    bool lp;
  };
  const Case cases[] = {{"/tmp/qlvo_wn_a.lp", "", "/tmp/qlvo_wn_a.lp", true},
                        {"/tmp/qlvo_wn_b.mps", "l", "/tmp/qlvo_wn_b.mps", false},
                        {"/tmp/qlvo_wn_c", "l", "/tmp/qlvo_wn_c.lp", true},
                        {"/tmp/qlvo_wn_d", "", "/tmp/qlvo_wn_d.mps", false}};
  for (const Case& c : cases) {
    std::remove(c.file);
    CHECK(QLVOwriteprob(p, c.name, c.flags) == 0);
    FILE* f = std::fopen(c.file, "r");
    CHECK_MSG(f != nullptr, std::string(c.file));
    if (!f) continue;
    std::string text(4096, '\0');
    text.resize(std::fread(&text[0], 1, text.size(), f));
    std::fclose(f);
    CHECK_MSG((text.find("Minimize") != std::string::npos) == c.lp, std::string(c.file));
    CHECK_MSG((text.find("ENDATA") != std::string::npos) == !c.lp, std::string(c.file));
  }
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testPwl();
  testGencons();
  testCutPool();
  testDirectivesAndMarks();
  testSizedLoads();
  testWriteNames();
  QLVOfree();
  return report();
}
