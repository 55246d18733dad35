// Self-checking tests of libqlvo's nonlinear solver on small problems whose optima are known from
// their published statements (Hock-Schittkowski numbers given with each case) or by hand.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"

// Postfix formula from a text of blank-separated items: numbers, x<k> (column k), the operators
// + - * / ^, "neg", "(" (start of a function's arguments), function names, u<id> (user function).
struct Formula {
  std::vector<int> type;
  std::vector<double> value;
};
static Formula rpn(const std::string& text) {
  static const std::pair<const char*, int> funcs[] = {
      {"log10", 14}, {"log", 15},  {"exp", 16}, {"abs", 17}, {"sqrt", 18}, {"sin", 27},  {"cos", 28},
      {"tan", 29},   {"atan", 32}, {"min", 33}, {"max", 34}, {"sum", 36},  {"prod", 37}, {"erf", 49}};
  Formula f;
  std::istringstream in(text);
  std::string w;
  auto put = [&](int t, double v) { f.type.push_back(t), f.value.push_back(v); };
  while (in >> w) {
    if (w == "+")
      put(31, 5);
    else if (w == "-")
      put(31, 6);
    else if (w == "*")
      put(31, 3);
    else if (w == "/")
      put(31, 4);
    else if (w == "^")
      put(31, 2);
    else if (w == "neg")
      put(31, 1);
    else if (w == "(")
      put(22, 0);
    else if (w[0] == 'x')
      put(10, std::stoi(w.substr(1)));
    else if (w[0] == 'u')
      put(11, std::stoi(w.substr(1)));
    else {
      bool found = false;
      for (auto& [name, code] : funcs)
        if (w == name) put(12, code), found = true;
      if (!found) put(1, std::stod(w));
    }
  }
  put(0, 0);
  return f;
}

// A problem: columns with bounds and starting values, objective (linear part and optionally a
// formula, carried by a transfer column), rows (type, rhs, linear coefficients, formula).
struct Row {
  char type;
  double rhs;
  std::vector<std::pair<int, double>> lin;
  std::string formula;  // added to the row's activity; empty: none
};
struct Case {
  const char* what;
  int sense;
  std::vector<double> lb, ub, start;
  std::vector<double> c;
  std::string objFormula;
  std::vector<Row> rows;
  double obj;             // expected objective
  std::vector<double> x;  // expected point (empty: not checked)
  std::vector<double> mirror = {};  // the other optimum where there are two (empty: none)
};

static QLVOprob build(const Case& k, QSLPprob* nlpOut) {
  QLVOprob p = nullptr;
  QSLPprob s = nullptr;
  QLVOcreateprob(&p);
  QSLPcreateprob(&s, &p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  int n = static_cast<int>(k.lb.size());
  std::vector<double> c = k.c;
  c.resize(n, 0.0);
  CHECK_EXACT(QLVOaddcols(p, n, 0, c.data(), nullptr, nullptr, nullptr, k.lb.data(), k.ub.data()), 0);
  std::vector<Row> rows = k.rows;
  int t = -1;
  if (!k.objFormula.empty()) {  // min/max t with t = formula
    double one = 1, lo = -1e20, up = 1e20;
    CHECK_EXACT(QLVOaddcols(p, 1, 0, &one, nullptr, nullptr, nullptr, &lo, &up), 0);
    t = n;
    rows.push_back(Row{'E', 0, {{t, -1}}, k.objFormula});
  }
  for (auto& r : rows) {
    int64_t start[2] = {0, static_cast<int64_t>(r.lin.size())};
    std::vector<int> cols;
    std::vector<double> vals;
    for (auto& [j, v] : r.lin) cols.push_back(j), vals.push_back(v);
    CHECK_EXACT(QLVOaddrows64(p, 1, start[1], &r.type, &r.rhs, nullptr, start, cols.data(), vals.data()), 0);
    if (!r.formula.empty()) {
      int row = 0;
      QLVOgetintattrib(p, QLVO_ROWS, &row);
      --row;
      Formula f = rpn(r.formula);
      int col = -1000, fs[2] = {0, static_cast<int>(f.type.size())};
      CHECK_EXACT(QSLPaddcoefs(s, 1, &row, &col, nullptr, fs, 1, f.type.data(), f.value.data()), 0);
    }
  }
  QLVOchgobjsense(p, k.sense);
  if (!k.start.empty()) {
    std::vector<int> cols(k.start.size());
    for (size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
    CHECK_EXACT(QLVOnlpsetinitval(p, static_cast<int>(cols.size()), cols.data(), k.start.data()), 0);
  }
  if (nlpOut) *nlpOut = s;
  return p;
}

static void testPublishedOptima() {
  const double r5 = std::sqrt(5.0);
  std::vector<Case> cases = {
      // nearest point of the unit disc to (2, 1): (2, 1)/sqrt(5); (x-2)^2 + (y-1)^2 = 6 - 2 sqrt(5)
      {"disc",
       1,
       {-5, -5},
       {5, 5},
       {},
       {},
       "x0 2 - 2 ^ x1 1 - 2 ^ +",
       {{'L', 1, {}, "x0 2 ^ x1 2 ^ +"}},
       6 - 2 * r5,
       {2 / r5, 1 / r5}},
      // Rosenbrock from (-1.2, 1): optimum 0 at (1, 1)
      {"rosenbrock", 1, {-2, -2}, {2, 2}, {-1.2, 1}, {}, "100 x1 x0 2 ^ - 2 ^ * 1 x0 - 2 ^ +", {}, 0, {1, 1}},
      // HS6: min (1 - x1)^2 s.t. 10 (x2 - x1^2) = 0, start (-1.2, 1): 0 at (1, 1)
      {"hs6",
       1,
       {-1e20, -1e20},
       {1e20, 1e20},
       {-1.2, 1},
       {},
       "1 x0 - 2 ^",
       {{'E', 0, {}, "10 x1 x0 2 ^ - *"}},
       0,
       {1, 1}},
      // HS71: f* = 17.0140173 at (1, 4.7429994, 3.8211503, 1.3794082)
      {"hs71",
       1,
       {1, 1, 1, 1},
       {5, 5, 5, 5},
       {1, 5, 5, 1},
       {},
       "x0 x3 * x0 x1 + x2 + * x2 +",
       {{'G', 25, {}, "x0 x1 * x2 * x3 *"}, {'E', 40, {}, "x0 2 ^ x1 2 ^ + x2 2 ^ + x3 2 ^ +"}},
       17.0140173,
       {1, 4.7429994, 3.8211503, 1.3794082}},
      // HS40: f* = -0.25 at (2^-1/3, 2^-1/2, 2^-11/12, 2^-1/4), start 0.8, and at its mirror
      // (x2, x3) -> (-x2, -x3), which leaves the rows and the objective as they are
      {"hs40",
       1,
       {-1e20, -1e20, -1e20, -1e20},
       {1e20, 1e20, 1e20, 1e20},
       {0.8, 0.8, 0.8, 0.8},
       {},
       "x0 x1 * x2 * x3 * neg",
       {{'E', 1, {}, "x0 3 ^ x1 2 ^ +"}, {'E', 0, {{2, -1}}, "x0 2 ^ x3 *"}, {'E', 0, {{1, -1}}, "x3 2 ^"}},
       -0.25,
       {std::pow(2, -1.0 / 3), std::pow(2, -0.5), std::pow(2, -11.0 / 12), std::pow(2, -0.25)},
       {std::pow(2, -1.0 / 3), std::pow(2, -0.5), -std::pow(2, -11.0 / 12), -std::pow(2, -0.25)}},
      // exp(x) - 2x is least at x = ln 2: 2 - 2 ln 2
      {"exp", 1, {-5}, {5}, {}, {}, "( x0 exp 2 x0 * -", {}, 2 - 2 * std::log(2.0), {std::log(2.0)}},
      // x - log(x) is least at x = 1, from x = 3
      {"log", 1, {0.01}, {10}, {3}, {}, "x0 ( x0 log -", {}, 1, {1}},
      // sin on [0, 6] from x = 3: 3 pi / 2, value -1
      {"sin", 1, {0}, {6}, {3}, {}, "( x0 sin", {}, -1, {1.5 * M_PI}},
      // max x + y on the circle x^2 + y^2 = 2: (1, 1), value 2 (start (1, 0))
      {"circle max", -1, {-3, -3}, {3, 3}, {1, 0}, {1, 1}, "", {{'E', 2, {}, "x0 2 ^ x1 2 ^ +"}}, 2, {1, 1}},
      // sqrt(x) >= 2 - y, min x + y^2: y = 2 - sqrt(x), x + (2 - sqrt x)^2 least at sqrt x = 1: 2
      {"sqrt", 1, {0, -5}, {10, 5}, {4, 0}, {1}, "x1 2 ^", {{'G', 2, {{1, 1}}, "( x0 sqrt"}}, 2, {1, 1}},
  };
  for (auto& k : cases) {
    QLVOprob p = build(k, nullptr);
    int solve = -1, sol = -1;
    int rc = QLVOoptimize(p, "", &solve, &sol);
    CHECK_MSG(rc == 0, std::string(k.what) + ": " + lastError(p));
    CHECK_MSG(sol == kQlvoSolOptimal, std::string(k.what));
    int nlp = -1;
    QLVOgetintattrib(p, QSLP_NLPSTATUS, &nlp);
    CHECK_EXACT(nlp, (int)kQlvoNlpSolution);
    double obj = NAN;
    QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
    CHECK_MSG(std::fabs(obj - k.obj) <= 1e-6 * (1 + std::fabs(k.obj)),
              std::string(k.what) + ": objective " + std::to_string(obj));
    int ncol = 0;
    QLVOgetintattrib(p, QLVO_COLS, &ncol);
    std::vector<double> x(ncol);
    int st = 0;
    QLVOgetsolution(p, &st, x.data(), 0, ncol - 1);
    auto near = [&](const std::vector<double>& at) {
      for (size_t j = 0; j < at.size(); ++j)
        if (!(std::fabs(x[j] - at[j]) <= 1e-5 * (1 + std::fabs(at[j])))) return false;
      return true;
    };
    const std::vector<double>& want = !k.mirror.empty() && near(k.mirror) ? k.mirror : k.x;
    for (size_t j = 0; j < want.size(); ++j)
      CHECK_MSG(std::fabs(x[j] - want[j]) <= 1e-5 * (1 + std::fabs(want[j])),
                std::string(k.what) + ": x" + std::to_string(j) + " = " + std::to_string(x[j]));
    QLVOdestroyprob(p);
  }
}

// A quadratic row in the library's row convention: min -x - y s.t. x^2 + xy + y^2 <= 3 (stored
// off-diagonal value 1/2): the optimum is (1, 1), value -2.
static void testQuadraticRow() {
  QLVOprob p = nullptr;
  QLVOcreateprob(&p);
  double c[2] = {-1, -1}, lb[2] = {-5, -5}, ub[2] = {5, 5};
  QLVOaddcols(p, 2, 0, c, nullptr, nullptr, nullptr, lb, ub);
  char t = 'L';
  double rhs = 3;
  int64_t start[2] = {0, 0};
  QLVOaddrows64(p, 1, 0, &t, &rhs, nullptr, start, nullptr, nullptr);
  int c1[3] = {0, 0, 1}, c2[3] = {0, 1, 1};
  double q[3] = {1, 0.5, 1};
  CHECK_EXACT(QLVOaddqmatrix64(p, 0, 3, c1, c2, q), 0);
  int a = 0, b = 0;
  CHECK_EXACT(QLVOoptimize(p, "", &a, &b), 0);
  double obj = 0, x[2];
  int st = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  CHECK_NEAR(obj, -2.0);
  QLVOgetsolution(p, &st, x, 0, 1);
  CHECK_NEAR(x[0], 1.0);
  CHECK_NEAR(x[1], 1.0);
  // the multiplier of the row: grad f = -lambda grad g at (1, 1): (-1, -1) = -lambda (3, 3), 1/3
  double dual = 0;
  CHECK_EXACT(QLVOgetduals(p, &st, &dual, 0, 0), 0);
  CHECK_NEAR(std::fabs(dual), 1.0 / 3);
  QLVOdestroyprob(p);
}

// Integer columns: min (x - 2.6)^2 + (y - 1)^2 with x integer in [0, 5] and x + y <= 4: x = 3, y = 1,
// value 0.16.
static void testMixedInteger() {
  Case k{"minlp", 1,     {0, -5}, {5, 5}, {}, {}, "x0 2.6 - 2 ^ x1 1 - 2 ^ +", {{'L', 4, {{0, 1}, {1, 1}}, ""}},
         0.16,    {3, 1}};
  QLVOprob p = build(k, nullptr);
  char it = 'I';
  int col = 0;
  QLVOchgcoltype(p, 1, &col, &it);
  int a = 0, b = 0;
  CHECK_EXACT(QLVOoptimize(p, "", &a, &b), 0);
  double obj = 0, x[2];
  int st = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj);
  CHECK_NEAR(obj, 0.16);
  QLVOgetsolution(p, &st, x, 0, 1);
  CHECK_NEAR(x[0], 3.0);
  CHECK_NEAR(x[1], 1.0);
  QLVOdestroyprob(p);
}

// User functions: a value-only one (central differences) and one with derivatives.
static double QLVO_CC sq3(const double* v, void*) { return (v[0] - 3) * (v[0] - 3) + (v[1] + 1) * (v[1] + 1); }
static int QLVO_CC sq3d(const double* v, const double* deltas, double* value, double* d, void* calls) {
  ++*static_cast<int*>(calls);
  *value = (v[0] - 3) * (v[0] - 3) + (v[1] + 1) * (v[1] + 1);
  if (deltas) d[0] = 2 * (v[0] - 3), d[1] = 2 * (v[1] + 1);
  return 0;
}
static double QLVO_CC failing(const double* v, void* nlp) {
  if (v[0] > 1) QSLPsetfunctionerror(static_cast<QSLPprob>(nlp));
  return v[0];
}

static void testUserFunctions() {
  int calls = 0;
  for (int type : {kQslpUserFuncValue, kQslpUserFuncDeriv}) {
    void* fn = type == kQslpUserFuncValue ? reinterpret_cast<void*>(&sq3) : reinterpret_cast<void*>(&sq3d);
    int id = 0;
    // min f(x0, x1) through a transfer column: (3, -1), value 0
    QLVOprob q = nullptr;
    QSLPprob s2 = nullptr;
    QLVOcreateprob(&q);
    QSLPcreateprob(&s2, &q);
    CHECK_EXACT(QSLPadduserfunction(s2, "sq3", type, 2, 1, 0, fn, &calls, &id), 0);
    double c[3] = {0, 0, 1}, lb[3] = {-10, -10, -1e20}, ub[3] = {10, 10, 1e20};
    QLVOaddcols(q, 3, 0, c, nullptr, nullptr, nullptr, lb, ub);
    char t = 'E';
    double rhs = 0, m1 = -1;
    int tc = 2;
    int64_t st[2] = {0, 1};
    QLVOaddrows64(q, 1, 1, &t, &rhs, nullptr, st, &tc, &m1);
    CHECK_EXACT(id, 1);
    Formula f = rpn("( x1 x0 u1");
    int row = 0, col = -1000, fs[2] = {0, static_cast<int>(f.type.size())};
    CHECK_EXACT(QSLPaddcoefs(s2, 1, &row, &col, nullptr, fs, 1, f.type.data(), f.value.data()), 0);
    int a = 0, b = 0;
    CHECK_MSG(QLVOoptimize(q, "", &a, &b) == 0, lastError(q));
    double obj = 1, x[2];
    int sst = 0;
    QLVOgetdblattrib(q, QLVO_OBJVAL, &obj);
    CHECK(std::fabs(obj) <= 1e-8);
    QLVOgetsolution(q, &sst, x, 0, 1);
    CHECK_NEAR(x[0], 3.0);
    CHECK_NEAR(x[1], -1.0);
    QLVOdestroyprob(q);
  }
  CHECK(calls > 0);
  // A nonlinear problem made where a destroyed one was starts without its user functions.
  for (int k = 0; k < 20; ++k) {
    QLVOprob q = nullptr;
    QSLPprob s = nullptr;
    QLVOcreateprob(&q);
    QSLPcreateprob(&s, &q);
    int id = 0;
    CHECK_EXACT(QSLPadduserfunction(s, "f", kQslpUserFuncValue, 1, 1, 0, reinterpret_cast<void*>(&failing), s, &id), 0);
    CHECK_EXACT(id, 1);
    if (k % 2) QSLPdestroyprob(s);
    QLVOdestroyprob(q);
  }
}

// Bad input: evaluation errors at the start fail the solve with a text; infeasible problems are
// reported as such; an evaluation error at a trial point only shortens the step.
static void testFailures() {
  {  // log of a negative number at the start
    QLVOprob p = build(Case{"log-", 1, {-2}, {2}, {-1}, {}, "( x0 log", {}, 0, {}}, nullptr);
    int a = 0, b = 0;
    CHECK_EXACT(QLVOoptimize(p, "", &a, &b), (int)kQlvoErrEvaluation);
    CHECK_MSG(lastError(p).find("log of -1") != std::string::npos, lastError(p));
    QLVOdestroyprob(p);
  }
  {  // division by zero at the start (inside the bounds: a start on a bound is moved off it first)
    QLVOprob p = build(Case{"div0", 1, {-1}, {2}, {}, {}, "1 x0 /", {}, 0, {}}, nullptr);
    int a = 0, b = 0;
    CHECK_EXACT(QLVOoptimize(p, "", &a, &b), (int)kQlvoErrEvaluation);
    CHECK_MSG(lastError(p).find("division by zero") != std::string::npos, lastError(p));
    QLVOdestroyprob(p);
  }
  {  // overflow of exp at the start
    QLVOprob p = build(Case{"exp", 1, {0}, {1000}, {900}, {}, "( x0 exp", {}, 0, {}}, nullptr);
    int a = 0, b = 0;
    CHECK_EXACT(QLVOoptimize(p, "", &a, &b), (int)kQlvoErrEvaluation);
    QLVOdestroyprob(p);
  }
  {  // a user function that fails beyond 1: the solve of min -f(x) on [0, 3] stops at its edge
    QSLPprob s = nullptr;
    QLVOprob p = build(Case{"fail", 1, {0, -1e20}, {3, 1e20}, {0.5}, {0, 1}, "", {}, 0, {}}, &s);
    int id = 0;
    CHECK_EXACT(QSLPadduserfunction(s, "f", kQslpUserFuncValue, 1, 1, 0, reinterpret_cast<void*>(&failing), s, &id), 0);
    Formula f = rpn("( x0 u1 neg");
    char t = 'E';
    double rhs = 0, m1 = -1;
    int tc = 1, row = 0, col = -1000, fs[2] = {0, static_cast<int>(f.type.size())};
    int64_t st[2] = {0, 1};
    QLVOaddrows64(p, 1, 1, &t, &rhs, nullptr, st, &tc, &m1);
    CHECK_EXACT(QSLPaddcoefs(s, 1, &row, &col, nullptr, fs, 1, f.type.data(), f.value.data()), 0);
    int a = 0, b = 0;
    CHECK_MSG(QLVOoptimize(p, "", &a, &b) == 0, lastError(p));
    double x = 0;
    int sst = 0;
    QLVOgetsolution(p, &sst, &x, 0, 0);
    CHECK(x <= 1.0 && x > 0.99);
    QLVOdestroyprob(p);
  }
  {  // x^2 <= -1: locally infeasible
    QLVOprob p = build(Case{"infeasible", 1, {-2}, {2}, {1}, {1}, "", {{'L', -1, {}, "x0 2 ^"}}, 0, {}}, nullptr);
    int a = 0, b = 0;
    CHECK_EXACT(QLVOoptimize(p, "", &a, &b), 0);
    CHECK_EXACT(b, (int)kQlvoSolInfeasible);
    int nlp = 0;
    QLVOgetintattrib(p, QSLP_NLPSTATUS, &nlp);
    CHECK_EXACT(nlp, (int)kQlvoNlpLocallyInfeasible);
    QLVOdestroyprob(p);
  }
  {  // linear rows x >= 2, x <= 1 with a nonlinear one: infeasible
    QLVOprob p = build(Case{"linear infeasible",
                            1,
                            {-5},
                            {5},
                            {},
                            {1},
                            "",
                            {{'G', 2, {{0, 1}}, ""}, {'L', 1, {{0, 1}}, ""}, {'L', 4, {}, "x0 2 ^"}},
                            0,
                            {}},
                       nullptr);
    int a = 0, b = 0;
    CHECK_EXACT(QLVOoptimize(p, "", &a, &b), 0);
    CHECK_EXACT(b, (int)kQlvoSolInfeasible);
    int nlp = 0;
    QLVOgetintattrib(p, QSLP_NLPSTATUS, &nlp);
    CHECK_EXACT(nlp, (int)kQlvoNlpInfeasible);
    QLVOdestroyprob(p);
  }
}

// SLP row and column data: row status bits follow their rows through deletions; coefficients are
// listed and deleted by position; the determining row of a column goes with its row.
static void testSlpData() {
  QSLPprob s = nullptr;
  QLVOprob p = build(Case{"data",
                          1,
                          {0, 0, 0},
                          {1, 1, 1},
                          {},
                          {},
                          "",
                          {{'L', 1, {}, "x0 2 ^"}, {'L', 1, {}, "x1 2 ^"}, {'L', 1, {}, "x2 2 ^"}},
                          0,
                          {}},
                     &s);
  int st = 0x800, got = -1;
  CHECK_EXACT(QSLPchgrowstatus(s, 2, &st), 0);
  CHECK_EXACT(QSLPgetrowstatus(s, 1, &got), 0);
  CHECK_EXACT(got, 0);
  int row = 2, col = 2;
  CHECK_EXACT(
      QSLPchgvar(s, 2, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  int del = 0;
  CHECK_EXACT(QLVOdelrows(p, 1, &del), 0);
  CHECK_EXACT(QSLPgetrowstatus(s, 1, &got), 0);
  CHECK_EXACT(got, 0x800);
  int n = -1, rows[4], cols[4];
  CHECK_EXACT(QSLPgetcoefs(s, &n, nullptr, nullptr), 0);
  CHECK_EXACT(n, 2);
  CHECK_EXACT(QSLPgetcoefs(s, &n, rows, cols), 0);
  CHECK_EXACT(rows[0], 0);
  CHECK_EXACT(rows[1], 1);
  row = 1, col = -1;
  CHECK_EXACT(QSLPdelcoefs(s, 1, &row, &col), 0);
  CHECK_EXACT(QSLPgetcoefs(s, &n, nullptr, nullptr), 0);
  CHECK_EXACT(n, 1);
  CHECK_EXACT(QSLPdelcoefs(s, 1, &row, &col), (int)kQlvoErrNotFound);
  CHECK_EXACT(QSLPchgrowstatus(s, 5, &st), (int)kQlvoErrIndexRange);
  QLVOdestroyprob(p);
}

int main() {
  QLVOinit(nullptr);
  QSLPinit();
  testPublishedOptima();
  testQuadraticRow();
  testMixedInteger();
  testUserFunctions();
  testFailures();
  testSlpData();
  QSLPfree();
  QLVOfree();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
