// Self-checking tests of libqlvo's nonlinear coefficients: stored as given, checked before anything
// is stored, kept in step when rows and columns are deleted or the problem is copied, and solved
// only by the full optimisation.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "check.h"

static int intAttr(QLVOprob p, int id) {
  int v = -1;
  QLVOgetintattrib(p, id, &v);
  return v;
}

static bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Three columns x0 x1 x2, three rows "x0 + x1 <= 4", "x1 + x2 <= 5", "x0 + x2 >= 1".
static void buildLp(QLVOprob p) {
  double obj[3] = {1, 1, 1}, ub[3] = {10, 10, 10};
  CHECK_EXACT(QLVOaddcols(p, 3, 0, obj, nullptr, nullptr, nullptr, nullptr, ub), 0);
  char types[3] = {'L', 'L', 'G'};
  double rhs[3] = {4, 5, 1};
  int64_t start[4] = {0, 2, 4, 6};
  int cols[6] = {0, 1, 1, 2, 0, 2};
  double vals[6] = {1, 1, 1, 1, 1, 1};
  CHECK_EXACT(QLVOaddrows64(p, 3, 6, types, rhs, nullptr, start, cols, vals), 0);
}

static void testStoreAndChecks() {
  QLVOprob p = nullptr;
  QSLPprob s = nullptr;
  CHECK_EXACT(QLVOcreateprob(&p), 0);
  CHECK_EXACT(QSLPcreateprob(&s, &p), 0);
  buildLp(p);
  CHECK_EXACT(intAttr(p, QSLP_COEFFICIENTS), 0);
  // Row 0: 2 * sin(x1) (no column); row 1: 3 * x2 * exp(x0) (column 2); row 2: the constant 7.
  int rows[3] = {0, 1, 2}, cols[3] = {-1000, 2, -1};
  double factors[3] = {2, 3, 1};
  int starts[4] = {0, 4, 8, 10};
  int types[10] = {22, 10, 12, 0, 22, 10, 12, 0, 1, 0};
  double values[10] = {0, 1, 27, 0, 0, 0, 16, 0, 7, 0};
  CHECK_EXACT(QSLPaddcoefs(s, 3, rows, cols, factors, starts, 1, types, values), 0);
  CHECK_EXACT(intAttr(p, QSLP_COEFFICIENTS), 3);
  CHECK_EXACT(intAttr(p, QSLP_NONCONSTANTCOEFFS), 2);
  int sv = -1;
  CHECK_EXACT(QSLPgetintattrib(s, QSLP_COEFFICIENTS, &sv), 0);
  CHECK_EXACT(sv, 3);
  int r = -1, c = -1, parsed = -1, nt = -1, tt[8];
  double f = 0, tv[8];
  CHECK_EXACT(QSLPgetnlcoef(s, 1, &r, &c, &f, &parsed, 8, &nt, tt, tv), 0);
  CHECK_EXACT(r, 1);
  CHECK_EXACT(c, 2);
  CHECK_EXACT(f, 3.0);
  CHECK_EXACT(parsed, 1);
  CHECK_EXACT(nt, 4);
  CHECK_EXACT(tt[1], 10);
  CHECK_EXACT(tv[1], 0.0);
  CHECK_EXACT(tt[2], 12);
  CHECK_EXACT(tv[2], 16.0);
  CHECK_EXACT(QSLPgetnlcoef(s, 0, nullptr, &c, nullptr, nullptr, 0, &nt, nullptr, nullptr), 0);
  CHECK_EXACT(c, -1000);
  CHECK_EXACT(QSLPgetnlcoef(s, 2, nullptr, &c, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(c, -1);
  CHECK_EXACT(QSLPgetnlcoef(s, 0, nullptr, nullptr, nullptr, nullptr, 2, nullptr, tt, nullptr),
              kQlvoErrInvalidArgument);
  CHECK_EXACT(QSLPgetnlcoef(s, 3, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              kQlvoErrIndexRange);

  // Refused calls store nothing, with a last-error text naming the problem.
  int badRow[2] = {0, 3}, badCol[2] = {0, 3}, okCol[2] = {-1, -1}, okRow[2] = {0, 1};
  int st2[3] = {0, 2, 4};
  int ty2[4] = {10, 0, 10, 0};
  double va2[4] = {0, 0, 1, 0};
  CHECK_EXACT(QSLPaddcoefs(s, 2, badRow, okCol, nullptr, st2, 1, ty2, va2), kQlvoErrIndexRange);
  CHECK_MSG(contains(lastError(p), "QSLPaddcoefs") && contains(lastError(p), "row index 3"), lastError(p));
  CHECK_EXACT(QSLPaddcoefs(s, 2, okRow, badCol, nullptr, st2, 1, ty2, va2), kQlvoErrIndexRange);
  CHECK_MSG(contains(lastError(p), "column index 3"), lastError(p));
  int code = 0;
  char buf[256] = {0};
  CHECK_EXACT(QSLPgetlasterror(s, &code, buf, sizeof buf), 0);
  CHECK_EXACT(code, (int)kQlvoErrIndexRange);
  double vaBad[4] = {0, 0, 5, 0};
  CHECK_EXACT(QSLPaddcoefs(s, 2, okRow, okCol, nullptr, st2, 1, ty2, vaBad), kQlvoErrIndexRange);
  CHECK_MSG(contains(lastError(p), "column token 5"), lastError(p));
  double vaFrac[4] = {0, 0, 0.5, 0};
  CHECK_EXACT(QSLPaddcoefs(s, 2, okRow, okCol, nullptr, st2, 1, ty2, vaFrac), kQlvoErrIndexRange);
  int stDown[3] = {0, 2, 1};
  CHECK_EXACT(QSLPaddcoefs(s, 2, okRow, okCol, nullptr, stDown, 1, ty2, va2), kQlvoErrInvalidArgument);
  CHECK_EXACT(QSLPaddcoefs(s, 2, okRow, okCol, nullptr, st2, 2, ty2, va2), kQlvoErrInvalidArgument);
  CHECK_EXACT(QSLPaddcoefs(s, -1, okRow, okCol, nullptr, st2, 1, ty2, va2), kQlvoErrInvalidArgument);
  CHECK_EXACT(QSLPaddcoefs(s, 2, nullptr, okCol, nullptr, st2, 1, ty2, va2), kQlvoErrInvalidArgument);
  CHECK_EXACT(QSLPaddcoefs(nullptr, 2, okRow, okCol, nullptr, st2, 1, ty2, va2), kQlvoErrInvalidHandle);
  CHECK_EXACT(QSLPaddcoefs(s, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr), 0);
  CHECK_EXACT(intAttr(p, QSLP_COEFFICIENTS), 3);

  // The full optimisation solves it (min x0 + x1 + x2 >= 0 over the box, every row holds at 0);
  // the linear solves refuse it.
  int solvestatus = 0, solstatus = 0;
  CHECK_EXACT(QLVOoptimize(p, "", &solvestatus, &solstatus), 0);
  CHECK_EXACT(solstatus, (int)kQlvoSolOptimal);
  double objval = -1;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &objval);
  CHECK_NEAR(objval, 0.0);
  CHECK_EXACT(QLVOlpoptimize(p, ""), kQlvoErrNotSupported);
  CHECK_MSG(contains(lastError(p), "nonlinear"), lastError(p));
  CHECK_EXACT(QLVOmipoptimize(p, ""), kQlvoErrNotSupported);

  // A copy holds the same coefficients.
  QLVOprob q = nullptr;
  CHECK_EXACT(QLVOcreateprob(&q), 0);
  CHECK_EXACT(QLVOcopyprob(q, p, "copy"), 0);
  CHECK_EXACT(intAttr(q, QSLP_COEFFICIENTS), 3);
  CHECK_EXACT(QLVOdestroyprob(q), 0);

  // Deleting a column a formula or a coefficient uses is refused and changes nothing.
  int del0[1] = {0}, del2[1] = {2};
  CHECK_EXACT(QLVOdelcols(p, 1, del0), kQlvoErrInvalidArgument);
  CHECK_MSG(contains(lastError(p), "column 0") && contains(lastError(p), "nonlinear"), lastError(p));
  CHECK_EXACT(QLVOdelcols(p, 1, del2), kQlvoErrInvalidArgument);
  CHECK_EXACT(intAttr(p, QLVO_COLS), 3);

  // Deleting row 0 drops its coefficient and renumbers the others.
  CHECK_EXACT(QLVOdelrows(p, 1, del0), 0);
  CHECK_EXACT(intAttr(p, QSLP_COEFFICIENTS), 2);
  CHECK_EXACT(QSLPgetnlcoef(s, 0, &r, &c, &f, nullptr, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(r, 0);
  CHECK_EXACT(c, 2);
  CHECK_EXACT(QSLPgetnlcoef(s, 1, &r, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EXACT(r, 1);
  // Column 1 is no longer used: deleting it renumbers the column 2 coefficient to 1.
  int del1[1] = {1};
  CHECK_EXACT(QLVOdelcols(p, 1, del1), 0);
  CHECK_EXACT(QSLPgetnlcoef(s, 0, &r, &c, nullptr, nullptr, 8, &nt, tt, tv), 0);
  CHECK_EXACT(c, 1);
  CHECK_EXACT(tv[1], 0.0);
  // Dropping every nonlinear row makes the problem solvable again.
  int both[2] = {0, 1};
  CHECK_EXACT(QLVOdelrows(p, 2, both), 0);
  CHECK_EXACT(intAttr(p, QSLP_COEFFICIENTS), 0);
  CHECK_EXACT(QLVOoptimize(p, "", &solvestatus, &solstatus), 0);
  CHECK_EXACT(QLVOdestroyprob(p), 0);
}

// A formula whose column tokens sit after deleted columns is renumbered token by token.
static void testTokenRenumbering() {
  QLVOprob p = nullptr;
  QSLPprob s = nullptr;
  CHECK_EXACT(QLVOcreateprob(&p), 0);
  CHECK_EXACT(QSLPcreateprob(&s, &p), 0);
  buildLp(p);
  int rows[1] = {2}, cols[1] = {-1}, starts[2] = {0, 4};
  int types[4] = {10, 10, 31, 0};
  double values[4] = {2, 1, 3, 0};  // x2 * x1
  CHECK_EXACT(QSLPaddcoefs(s, 1, rows, cols, nullptr, starts, 1, types, values), 0);
  int del0[1] = {0};
  CHECK_EXACT(QLVOdelcols(p, 1, del0), 0);
  int nt = 0, tt[4];
  double tv[4], f = 0;
  CHECK_EXACT(QSLPgetnlcoef(s, 0, nullptr, nullptr, &f, nullptr, 4, &nt, tt, tv), 0);
  CHECK_EXACT(f, 1.0);
  CHECK_EXACT(nt, 4);
  CHECK_EXACT(tv[0], 1.0);
  CHECK_EXACT(tv[1], 0.0);
  CHECK_EXACT(tv[2], 3.0);
  CHECK_EXACT(QLVOdestroyprob(p), 0);
}

// Every attribute the library lists, read on an unsolved problem "probe" of three rows and three
// columns (six matrix entries) holding two nonlinear coefficients whose formulas both hold a column. Each value follows
// from the problem built and the documented defaults; the table must name every listed attribute.
static void testEveryAttribute() {
  QLVOprob p = nullptr;
  QSLPprob s = nullptr;
  CHECK_EXACT(QLVOcreateprob(&p), 0);
  CHECK_EXACT(QSLPcreateprob(&s, &p), 0);
  buildLp(p);
  // Row 0: 2 * sin(x1); row 1: 3 * x2 * exp(x0) (column 2).
  int rows[2] = {0, 1}, cols[2] = {-1000, 2}, starts[3] = {0, 4, 8};
  double factors[2] = {2, 3};
  int types[8] = {22, 10, 12, 0, 22, 10, 12, 0};
  double values[8] = {0, 1, 27, 0, 0, 0, 16, 0};
  CHECK_EXACT(QSLPaddcoefs(s, 2, rows, cols, factors, starts, 1, types, values), 0);
  CHECK_EXACT(QLVOsetprobname(p, "probe"), 0);
  struct Row {
    int id;
    double value;
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();  // objective values before a solve
  const Row table[] = {
      {QLVO_ROWS, 3},
      {QLVO_SETS, 0},
      {QLVO_SETMEMBERS, 0},
      {QLVO_LPSTATUS, kQlvoLpUnstarted},
      {QLVO_MIPSTATUS, kQlvoMipNotLoaded},
      {QLVO_COLS, 3},
      {QLVO_SPAREROWS, 0},
      {QLVO_PRESOLVESTATE, 0},
      {QLVO_NAMELENGTH, 128},
      {QLVO_QELEMS, 0},
      {QLVO_MIPENTS, 0},
      {QLVO_SOLSTATUS, kQlvoSolNotFound},
      {QLVO_ORIGINALROWS, 3},
      {QLVO_NLPSLACKROWS, 3},
      {QLVO_MAXPROBNAMELENGTH, 1024},
      {QLVO_ORIGINALSETS, 0},
      {QLVO_ORIGINALCOLS, 3},
      {QLVO_QCONSTRAINTS, 0},
      {QLVO_OPTIMIZETYPEUSED, kQlvoOptNone},
      {QLVO_PWLCONS, 0},
      {QLVO_GENCONS, 0},
      {QLVO_SOLVESTATUS, kQlvoSolveUnstarted},
      {QLVO_OBJECTIVES, 1},
      {QLVO_SOLVEDOBJS, 0},
      {QLVO_IISSOLSTATUS, kQlvoIisUnstarted},
      {QLVO_INPUTROWS, 3},
      {QLVO_INPUTCOLS, 3},
      {QLVO_MIPTHREADID, 0},
      {QLVO_SIMPLEXITER, 0},
      {QLVO_BARITER, 0},
      {QLVO_NODES, 0},
      {QLVO_MIPSOLS, 0},
      {QLVO_STOPSTATUS, kQlvoStopNone},
      {QLVO_ELEMS, 6},
      {QLVO_INDICATORS, 0},
      {QSLP_ORIGINALROWS, 3},
      {QSLP_ORIGINALCOLS, 3},
      {QSLP_UFS, 0},
      {QSLP_COEFFICIENTS, 2},
      {QSLP_NONCONSTANTCOEFFS, 2},
      {QSLP_NLPSTATUS, 0},
      {QSLP_SOLVERSTATE, 0},
      {QLVO_LPOBJVAL, kNaN},
      {QLVO_MIPOBJVAL, kNaN},
      {QLVO_OBJSENSE, 1},
      {QLVO_OBJVAL, kNaN},
      {QLVO_BESTBOUND, 0},
      {QLVO_MIPRELGAP, 0},
      {QLVO_SOLVETIME, 0},
      {QSLP_OBJVAL, kNaN},
  };
  const int* ids = nullptr;
  const char* const* names = nullptr;
  const int* flags = nullptr;
  CHECK_EXACT(QLVOgetcalist(p, &ids, &names, &flags), 0);
  int listed = 0;
  for (int k = 0; ids[k] != 0; ++k) {
    if (flags[k] & kQlvoCalistControl) continue;
    ++listed;
    std::string what = std::string(names[k]) + " (" + std::to_string(ids[k]) + ")";
    if (!(flags[k] & (kQlvoCalistInt | kQlvoCalistDouble))) {  // the one string attribute: the name
      char buf[64] = "";
      int len = -1;
      CHECK_MSG(QLVOgetstringattrib(p, ids[k], buf, sizeof buf, &len) == 0 && len == 5, what);
      CHECK_MSG(std::string(buf) == "probe", what);
      continue;
    }
    const Row* row = nullptr;
    for (const Row& r : table)
      if (r.id == ids[k]) row = &r;
    CHECK_MSG(row != nullptr, "no expected value for " + what);
    if (!row) continue;
    double got = -12345;
    if (flags[k] & kQlvoCalistInt) {
      int64_t v = -12345;
      CHECK_MSG(QLVOgetintattrib64(p, ids[k], &v) == 0, what);
      got = static_cast<double>(v);
    } else {
      CHECK_MSG(QLVOgetdblattrib(p, ids[k], &got) == 0, what);
    }
    CHECK_MSG(got == row->value || (std::isnan(got) && std::isnan(row->value)),
              what + ": " + std::to_string(got) + " instead of " + std::to_string(row->value));
  }
  CHECK_EXACT(listed, static_cast<int>(sizeof table / sizeof table[0]) + 1);
  QSLPdestroyprob(s);
  QLVOdestroyprob(p);
}

int main() {
  QLVOinit(nullptr);
  QSLPinit();
  testStoreAndChecks();
  testTokenRenumbering();
  testEveryAttribute();
  QSLPfree();
  QLVOfree();
  return report();
}
