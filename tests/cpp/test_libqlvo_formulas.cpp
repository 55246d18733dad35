// Self-checking tests of libqlvo's formula texts with the names of a problem: user functions by name
// (and by id where names repeat, hide an internal function or are not known), quoted column names, texts cut within
// a buffer, and row formulas kept in step when rows and columns go or the problem is copied.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"

static bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

static double QLVO_CC square(const double* v, void*) { return v[0] * v[0]; }
static double QLVO_CC twice(const double* v, void*) { return 2 * v[0]; }

static std::string formulaText(QLVOprob p, int row) {
  int len = -1;
  if (QLVOnlpgetformulastr(p, row, nullptr, 0, &len) != 0) return "<error>";
  std::vector<char> buf(static_cast<size_t>(len) + 1, 'X');
  if (QLVOnlpgetformulastr(p, row, buf.data(), len + 1, &len) != 0) return "<error>";
  return buf.data();
}

static double evalRow(QLVOprob p, int row) {
  int n = 0;
  QLVOnlpgetformula(p, row, 1, 0, &n, nullptr, nullptr);
  std::vector<int> t(n);
  std::vector<double> v(n);
  QLVOnlpgetformula(p, row, 1, n, &n, t.data(), v.data());
  double r = 0;
  CHECK_EXACT(QLVOnlpevaluateformula(p, 1, t.data(), v.data(), &r), 0);
  return r;
}

int main() {
  QLVOinit(nullptr);
  QSLPinit();
  QLVOprob p = quietProblem();
  QSLPprob s = nullptr;
  CHECK_EXACT(QSLPcreateprob(&s, &p), 0);
  double ub[3] = {10, 10, 10};
  CHECK_EXACT(QLVOaddcols(p, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, ub), 0);
  char types[2] = {'L', 'L'};
  double rhs[2] = {4, 5};
  int64_t start[3] = {0, 1, 2};
  int cols[2] = {0, 1};
  double vals[2] = {1, 1};
  CHECK_EXACT(QLVOaddrows64(p, 2, 2, types, rhs, nullptr, start, cols, vals), 0);
  const char names[] = "a b\0it's\0C0";  // column 2 is named like column 0's default name
  CHECK_EXACT(QLVOaddnames(p, kQlvoNamesCols, names, 0, 2), 0);

  int idSq = 0, idF1 = 0, idF2 = 0, idSin = 0;
  CHECK_EXACT(QSLPadduserfunction(s, "sq", 2, 1, 1, 0, reinterpret_cast<void*>(square), nullptr, &idSq), 0);
  CHECK_EXACT(QSLPadduserfunction(s, "f", 2, 1, 1, 0, reinterpret_cast<void*>(twice), nullptr, &idF1), 0);
  CHECK_EXACT(QSLPadduserfunction(s, "f", 2, 1, 1, 0, reinterpret_cast<void*>(square), nullptr, &idF2), 0);
  CHECK_EXACT(QSLPadduserfunction(s, "sin", 2, 1, 1, 0, reinterpret_cast<void*>(twice), nullptr, &idSin), 0);
  CHECK_EXACT(idSq, 1);
  CHECK_EXACT(idF2, 3);

  // Quoted names, a user function by name; the repeated name "f" finds its first registration.
  CHECK_EXACT(QLVOnlpchgformulastr(p, 0, "sq('a b') + f('it''s') * C0"), 0);
  CHECK_MSG(formulaText(p, 0) == "sq('a b') + f('it''s') * C0", formulaText(p, 0));
  double init[3] = {3, 4, 5};
  int all[3] = {0, 1, 2};
  CHECK_EXACT(QLVOnlpsetinitval(p, 3, all, init), 0);
  CHECK_NEAR(evalRow(p, 0), 9 + 2 * 4 * 5);
  // The second "f" and the user "sin" are written by id, and read back by id.
  CHECK_EXACT(QLVOnlpchgformulastr(p, 1, "#3('a b') - #4(C0) + sin(C0)"), 0);
  CHECK_MSG(formulaText(p, 1) == "#3('a b') - #4(C0) + sin(C0)", formulaText(p, 1));
  CHECK_NEAR(evalRow(p, 1), 9 - 2 * 5 + std::sin(5.0));
  CHECK_EXACT(QLVOnlpchgformulastr(p, 1, "#9(C0)"), kQlvoErrInvalidArgument);
  CHECK_MSG(lastError(p) == "QLVOnlpchgformulastr: formula \"#9(C0)\": an unknown function '#9' at character 1",
            lastError(p));

  // The text cut within a companion's buffer stays terminated and whole characters.
  CHECK_EXACT(QLVOnlpchgformulastr(p, 1, "'it''s' + 1"), 0);
  double factor = 2;
  CHECK_EXACT(QSLPchgccoef(s, 1, 0, &factor, "'a b' + 10"), 0);
  char small[6];
  std::memset(small, 'X', sizeof small);
  double got = 0;
  CHECK_EXACT(QSLPgetccoef(s, 1, 0, &got, small, sizeof small), 0);
  CHECK(std::string(small) == "'a b'" && got == 2);
  int nt = 0, tt[2];
  double tv[2];
  CHECK_EXACT(QLVOslpgetcoefformula(p, 1, 0, nullptr, 1, 2, &nt, tt, tv), kQlvoErrBufferTooSmall);
  CHECK_EXACT(QSLPevaluatecoef(s, 1, 0, &got), 0);
  CHECK_NEAR(got, 2 * (3 + 10.0));

  // Copies keep formulas; a used column cannot go; deleting a row drops its formula.
  QLVOprob c = quietProblem();
  CHECK_EXACT(QLVOcopyprob(c, p, "copy"), 0);
  // The copy has no companion, so no user functions: they are written by id.
  CHECK_MSG(formulaText(c, 0) == "#1('a b') + #2('it''s') * C0", formulaText(c, 0));
  int col1 = 1;
  CHECK_EXACT(QLVOdelcols(p, 1, &col1), kQlvoErrInvalidArgument);
  CHECK_MSG(contains(lastError(p), "used by a nonlinear formula of row 0"), lastError(p));
  int row0 = 0, n = -1, rows[2] = {-1, -1};
  CHECK_EXACT(QLVOdelrows(p, 1, &row0), 0);
  CHECK_EXACT(QLVOnlpgetformularows(p, &n, rows), 0);
  CHECK(n == 1 && rows[0] == 0);
  CHECK_MSG(formulaText(p, 0) == "'it''s' + 1", formulaText(p, 0));
  int ncoef = -1;
  CHECK_EXACT(QLVOslpgetcoefs(p, &ncoef, nullptr, nullptr), 0);
  CHECK_EXACT(ncoef, 1);  // the formulas are not listed as coefficients

  // Infix tokens given to the companion are kept in postfix form: "(C0 + 2) * 'a b'".
  int rowI = 0, colI = -1000, fs[2] = {0, 8};
  int it[8] = {21, 10, 31, 1, 23, 31, 10, 0};
  double iv[8] = {0, 2, 5, 2, 0, 3, 0, 0};
  CHECK_EXACT(QSLPaddcoefs(s, 1, &rowI, &colI, nullptr, fs, 0, it, iv), 0);
  int last = -1;
  CHECK_EXACT(QLVOgetintattrib(p, QSLP_COEFFICIENTS, &last), 0);
  int parsedOut = -1, pt[8];
  double pv[8];
  // numbered without the row formulas: the new one is the last
  CHECK_EXACT(QSLPgetnlcoef(s, last - 1, nullptr, nullptr, nullptr, &parsedOut, 8, &nt, pt, pv), 0);
  CHECK(parsedOut == 1 && nt == 6 && pt[0] == 10 && pv[0] == 2 && pt[1] == 1 && pt[2] == 31 && pv[2] == 5 &&
        pt[3] == 10 && pt[4] == 31 && pv[4] == 3 && pt[5] == 0);
  QLVOdestroyprob(c);
  QSLPdestroyprob(s);
  QLVOdestroyprob(p);
  QSLPfree();
  QLVOfree();
  return report();
}
