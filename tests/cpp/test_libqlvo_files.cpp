// Self-checking tests of libqlvo's problem files: a table of models written and read back in MPS and LP
// and compared field by field; small MPS and LP files written here by hand (fixed and free MPS, the
// customary conventions) read and solved to optima worked out by hand; file names, flags and errors.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "check.h"

static std::string g_dir;

static std::string path(const std::string& name) { return g_dir + "/" + name; }

static void writeText(const std::string& file, const std::string& text) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

static std::string readText(const std::string& file) {
  std::string s;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

static QLVOprob create() {
  QLVOprob p = nullptr;
  QLVOcreateprob(&p);
  QLVOsetintcontrol(p, QLVO_OUTPUTLOG, 0);
  return p;
}

// ---- a snapshot of everything a model holds, read through the public getters ---------------------

using Trip = std::tuple<int, int, double>;

struct Snap {
  std::string name;
  double sense = 0;
  int rows = 0, cols = 0, sets = 0, nobj = 0;
  std::vector<double> lb, ub, rhs, rng;
  std::vector<char> ctype, rtype;
  std::vector<int64_t> rstart;
  std::vector<int> rcol;
  std::vector<double> rval;
  std::vector<std::vector<double>> obj;
  std::vector<double> objconst, weight, abstol, reltol;
  std::vector<int> prio;
  std::vector<Trip> qobj;
  std::vector<std::vector<Trip>> qrows;
  std::vector<char> etype, settype;
  std::vector<int> ecol, setcols, indcol, indcomp;
  std::vector<double> elimit, setref;
  std::vector<int64_t> setstart;
  std::vector<std::string> rownames, colnames, setnames, objnames;
};

static std::vector<std::string> names(QLVOprob p, int type, int count) {
  std::vector<std::string> out;
  if (count == 0) return out;
  std::vector<char> buf(static_cast<size_t>(count) * 1026);
  QLVOgetnames(p, type, buf.data(), 0, count - 1);
  const char* s = buf.data();
  for (int k = 0; k < count; ++k) {
    out.emplace_back(s);
    s += out.back().size() + 1;
  }
  return out;
}

static std::vector<Trip> qtrips(QLVOprob p, int row) {
  int n = 0;
  QLVOgetqrowqmatrixtriplets(p, row, &n, nullptr, nullptr, nullptr);
  std::vector<int> a(n), b(n);
  std::vector<double> v(n);
  QLVOgetqrowqmatrixtriplets(p, row, &n, a.data(), b.data(), v.data());
  std::vector<Trip> t;
  for (int k = 0; k < n; ++k) t.emplace_back(a[k], b[k], v[k]);
  return t;
}

static Snap snap(QLVOprob p) {
  Snap s;
  char nb[1100];
  QLVOgetprobname(p, nb);
  s.name = nb;
  QLVOgetdblattrib(p, QLVO_OBJSENSE, &s.sense);
  QLVOgetintattrib(p, QLVO_ROWS, &s.rows);
  QLVOgetintattrib(p, QLVO_COLS, &s.cols);
  QLVOgetintattrib(p, QLVO_SETS, &s.sets);
  QLVOgetintattrib(p, QLVO_OBJECTIVES, &s.nobj);
  int n = s.cols, m = s.rows;
  s.lb.resize(n), s.ub.resize(n), s.ctype.resize(n);
  if (n)
    QLVOgetlb(p, s.lb.data(), 0, n - 1), QLVOgetub(p, s.ub.data(), 0, n - 1),
        QLVOgetcoltype(p, s.ctype.data(), 0, n - 1);
  s.rhs.resize(m), s.rng.resize(m), s.rtype.resize(m), s.indcol.resize(m), s.indcomp.resize(m);
  if (m) {
    QLVOgetrhs(p, s.rhs.data(), 0, m - 1);
    QLVOgetrhsrange(p, s.rng.data(), 0, m - 1);
    QLVOgetrowtype(p, s.rtype.data(), 0, m - 1);
    QLVOgetindicators(p, s.indcol.data(), s.indcomp.data(), 0, m - 1);
    int64_t nz = 0;
    QLVOgetrows64(p, nullptr, nullptr, nullptr, 0, &nz, 0, m - 1);
    s.rstart.resize(m + 1), s.rcol.resize(nz), s.rval.resize(nz);
    QLVOgetrows64(p, s.rstart.data(), s.rcol.data(), s.rval.data(), nz, &nz, 0, m - 1);
  }
  for (int k = 0; k < s.nobj; ++k) {
    std::vector<double> o(n);
    if (n) QLVOgetobjn(p, k, o.data(), 0, n - 1);
    s.obj.push_back(o);
    double c, w, a, r;
    int pr;
    QLVOgetobjdblcontrol(p, k, QLVO_OBJECTIVE_RHS, &c);
    QLVOgetobjdblcontrol(p, k, QLVO_OBJECTIVE_WEIGHT, &w);
    QLVOgetobjdblcontrol(p, k, QLVO_OBJECTIVE_ABSTOL, &a);
    QLVOgetobjdblcontrol(p, k, QLVO_OBJECTIVE_RELTOL, &r);
    QLVOgetobjintcontrol(p, k, QLVO_OBJECTIVE_PRIORITY, &pr);
    s.objconst.push_back(c), s.weight.push_back(w), s.abstol.push_back(a), s.reltol.push_back(r), s.prio.push_back(pr);
  }
  s.qobj = qtrips(p, -1);
  for (int i = 0; i < m; ++i) s.qrows.push_back(qtrips(p, i));
  int ne = 0, ns = 0;
  QLVOgetmipentities64(p, &ne, &ns, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int64_t nm = 0;
  QLVOgetintattrib64(p, QLVO_SETMEMBERS, &nm);
  s.etype.resize(ne), s.ecol.resize(ne), s.elimit.resize(ne), s.settype.resize(ns), s.setstart.resize(ns + 1);
  s.setcols.resize(nm), s.setref.resize(nm);
  QLVOgetmipentities64(p, &ne, &ns, s.etype.data(), s.ecol.data(), s.elimit.data(), s.settype.data(), s.setstart.data(),
                       s.setcols.data(), s.setref.data());
  s.rownames = names(p, kQlvoNamesRows, m);
  s.colnames = names(p, kQlvoNamesCols, n);
  s.setnames = names(p, kQlvoNamesSets, s.sets);
  s.objnames = names(p, kQlvoNamesObjectives, s.nobj);
  return s;
}

// Name of the first field that differs, "" when the snapshots agree exactly.
static std::string diff(const Snap& a, const Snap& b, bool withNames = true) {
#define D(f) \
  if (!(a.f == b.f)) return #f;
  D(name)
  D(sense) D(rows) D(cols) D(sets) D(nobj) D(lb) D(ub) D(ctype) D(rhs) D(rng) D(rtype) D(rstart) D(rcol) D(rval) D(obj)
      D(objconst) D(weight) D(abstol) D(reltol) D(prio) D(qobj) D(qrows) D(etype) D(ecol) D(elimit) D(settype)
          D(setstart) D(setcols) D(setref) D(indcol) D(indcomp) if (withNames) {
    D(rownames) D(colnames) D(setnames) D(objnames)
  }
#undef D
  return "";
}

// ---- the table of models ------------------------------------------------------------------------

static void addNames(QLVOprob p, int type, const std::vector<std::string>& ns) {
  std::string buf;
  for (auto& s : ns) buf += s, buf += '\0';
  QLVOaddnames(p, type, buf.data(), 0, static_cast<int>(ns.size()) - 1);
}

static void addRows(QLVOprob p, const std::vector<char>& type, const std::vector<double>& rhs,
                    const std::vector<double>& rng, const std::vector<std::vector<std::pair<int, double>>>& rows) {
  std::vector<int64_t> start;
  std::vector<int> ci;
  std::vector<double> cv;
  for (auto& r : rows) {
    start.push_back(static_cast<int64_t>(ci.size()));
    for (auto& [j, v] : r) ci.push_back(j), cv.push_back(v);
  }
  start.push_back(static_cast<int64_t>(ci.size()));
  QLVOaddrows64(p, static_cast<int>(rows.size()), static_cast<int64_t>(ci.size()), type.data(), rhs.data(), rng.data(),
                start.data(), ci.data(), cv.data());
}

// Continuous LP: every row type, an inexact range, infinite and negative bounds, odd numbers, an
// empty column, a column only in the objective, minimisation with a constant.
static void modelLp(QLVOprob p) {
  double obj[] = {1.0 / 3, -2, 0, 1e25, 0};
  double lb[] = {-1e20, -1e20, 3, 0, 0};
  double ub[] = {1e20, 5, 3, -1, 1e20};
  QLVOaddcols(p, 5, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  addRows(
      p, {'L', 'G', 'E', 'R', 'N', 'R', 'R'}, {4, -1e-7, 2, 0.3, 0, 7, 1e20}, {0, 0, 0, 0.1, 0, 0, 5},
      {{{0, 1}, {1, 1}}, {{0, 1.0 / 7}, {3, -2.5}}, {{1, 1}}, {{0, 1}, {1, -1}, {3, 1e-9}}, {{0, 2}}, {}, {{1, 1e20}}});
  int c = -1;
  double k = -2.5e22;
  QLVOchgobj(p, 1, &c, &k);  // constant 2.5e22
  addNames(p, kQlvoNamesRows, {"cap", "dem", "bal", "rng", "free1", "zero", "huge"});
  addNames(p, kQlvoNamesCols, {"x", "y", "fix", "neg", "unused"});
  QLVOsetprobname(p, "lpmodel");
}

// MIP: every column type with non-default bounds and limits, maximisation, sets and indicators.
static void modelMip(QLVOprob p) {
  int n = 11;
  std::vector<double> obj = {1, 2, 3, -1, 0.5, 4, 2, 1, 1, 0, 3};
  QLVOaddcols(p, n, 0, obj.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  std::vector<int> cols(n);
  for (int j = 0; j < n; ++j) cols[j] = j;
  std::vector<char> types = {'B', 'B', 'I', 'I', 'S', 'S', 'S', 'R', 'P', 'B', 'C'};
  QLVOchgcoltype(p, n, cols.data(), types.data());
  int bc[] = {1, 1, 3, 3, 4, 5, 5, 6, 6, 7, 8, 9, 10};
  char bt[] = {'L', 'U', 'L', 'U', 'U', 'L', 'U', 'L', 'U', 'U', 'U', 'U', 'L'};
  double bv[] = {1, 1, -5, 7, 10, 1, 1e20, -2, 8, 9, 20, 1e20, -1e20};
  QLVOchgbounds(p, 13, bc, bt, bv);
  int lc[] = {4, 5, 6, 7, 8};
  double lim[] = {2, 3, 0, 4, 5};
  QLVOchgglblimit(p, 5, lc, lim);
  addRows(p, {'L', 'G', 'L', 'E'}, {10, 1, 3, 0}, {0, 0, 0, 0},
          {{{0, 1}, {2, 1}, {4, 1}}, {{3, 1}, {5, 1}}, {{6, 1}, {7, 1}, {8, 1}}, {{9, 1}, {10, -1}}});
  char st[] = {'1', '2', '1'};
  int64_t ss[] = {0, 3, 6, 8};
  int sc[] = {2, 3, 4, 5, 6, 7, 8, 10};
  double sr[] = {1, 2, 3, 1.5, 2.5, 3.5, -1, 1};
  QLVOaddsets64(p, 3, 8, st, ss, sc, sr);
  addNames(p, kQlvoNamesSets, {"first", "second", ""});
  int ir[] = {0, 2}, ic[] = {0, 1}, comp[] = {1, -1};
  QLVOsetindicators(p, 2, ir, ic, comp);
  QLVOchgobjsense(p, -1);
  QLVOsetprobname(p, "mipmodel");
}

// Quadratic objective and rows (off-diagonal entries, thirds), a negative constant, ranges.
static void modelQuad(QLVOprob p) {
  double obj[] = {-1, 0, 2};
  QLVOaddcols(p, 3, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr);
  addRows(p, {'L', 'R', 'G'}, {5, 2, -1}, {0, 3, 0}, {{{0, 1}}, {{1, 1}, {2, 1}}, {}});
  int a[] = {0, 0, 1, 2}, b[] = {0, 1, 2, 2};
  double v[] = {3, 1.0 / 3, -0.5, 8};
  QLVOchgmqobj(p, 4, a, b, v);
  int qa[] = {0, 0, 2}, qb[] = {0, 2, 1};
  double qv[] = {1, 0.25, 1.0 / 3};
  QLVOaddqmatrix64(p, 0, 3, qa, qb, qv);
  QLVOaddqmatrix64(p, 2, 1, qa, qa, qv);
  int c = -1;
  double k = 4.75;
  QLVOchgobj(p, 1, &c, &k);  // constant -4.75
  QLVOsetprobname(p, "quad");
}

// Several objectives with priorities, weights, tolerances, constants and names.
static void modelMulti(QLVOprob p) {
  double obj[] = {1, 1, 0};
  QLVOaddcols(p, 3, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr);
  addRows(p, {'L'}, {10}, {0}, {{{0, 1}, {1, 1}, {2, 1}}});
  int c1[] = {0, 2, -1};
  double v1[] = {-1, 3, -7};
  QLVOaddobj(p, 3, c1, v1, 2, 0.5);
  int c2[] = {1};
  double v2[] = {1e-3};
  QLVOaddobj(p, 1, c2, v2, -1, 2);
  QLVOsetobjintcontrol(p, 0, QLVO_OBJECTIVE_PRIORITY, 1);
  QLVOsetobjdblcontrol(p, 1, QLVO_OBJECTIVE_ABSTOL, 0.01);
  QLVOsetobjdblcontrol(p, 2, QLVO_OBJECTIVE_RELTOL, 0.125);
  QLVOsetobjdblcontrol(p, 2, QLVO_OBJECTIVE_ABSTOL, 1e30);
  QLVOsetobjdblcontrol(p, 0, QLVO_OBJECTIVE_ABSTOL, HUGE_VAL);
  addNames(p, kQlvoNamesObjectives, {"cost", "", "time"});
  QLVOchgobjsense(p, -1);
  QLVOsetprobname(p, "multi");
}

// Columns first mentioned out of order (the LP writer must keep the column order), rows without
// columns, a problem without objective coefficients.
static void modelOrder(QLVOprob p) {
  QLVOaddcols(p, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  addRows(p, {'E', 'L', 'G'}, {1, 0, -3}, {0, 0, 0}, {{{3, 2}, {2, 1}}, {}, {{1, 1}, {0, -1}}});
  int sc[] = {3, 1};
  double sr[] = {1, 2};
  int64_t ss[] = {0, 2};
  char st[] = {'2'};
  QLVOaddsets64(p, 1, 2, st, ss, sc, sr);
  QLVOsetprobname(p, "order");
}

static void modelEmpty(QLVOprob p) { QLVOsetprobname(p, "empty"); }

struct Case {
  const char* name;
  void (*build)(QLVOprob);
};
static const Case kModels[] = {{"lp", modelLp},       {"mip", modelMip},     {"quad", modelQuad},
                               {"multi", modelMulti}, {"order", modelOrder}, {"empty", modelEmpty}};

static void testRoundTrips() {
  const char* flagSets[] = {"", "o", "l", "lo", "t", "lt"};
  for (const Case& c : kModels) {
    QLVOprob p = create();
    c.build(p);
    Snap want = snap(p);
    for (const char* fl : flagSets) {
      bool lp = std::strchr(fl, 'l');
      std::string file = path(std::string("rt_") + c.name + (lp ? ".lp" : ".mps"));
      int rc = QLVOwriteprob(p, file.c_str(), fl);
      CHECK_MSG(rc == 0, std::string(c.name) + " write " + fl + ": " + lastError(p));
      QLVOprob q = create();
      rc = QLVOreadprob(q, file.c_str(), lp ? "l" : "");
      CHECK_MSG(rc == 0, std::string(c.name) + " read " + fl + ": " + lastError(q));
      std::string d = diff(want, snap(q));
      CHECK_MSG(d.empty(), std::string(c.name) + " flags '" + fl + "' differs in " + d);
      QLVOdestroyprob(q);
    }
    QLVOdestroyprob(p);
  }
}

// Names a format cannot carry are replaced by unique default names; the rest survive.
static void testNames() {
  QLVOprob p = create();
  QLVOaddcols(p, 6, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  addNames(p, kQlvoNamesCols, {"a b", "C0", "dup", "dup", "free", "2x"});
  addRows(p, {'L', 'L'}, {1, 2}, {0, 0}, {{{0, 1}, {1, 1}}, {{2, 1}, {3, 1}, {4, 1}, {5, 1}}});
  addNames(p, kQlvoNamesRows, {"st", "'MARKER'"});
  QLVOwriteprob(p, path("names.mps").c_str(), "");
  QLVOwriteprob(p, path("names.lp").c_str(), "l");
  QLVOwriteprob(p, path("scrambled.mps").c_str(), "s");
  QLVOprob q = create();
  CHECK(QLVOreadprob(q, path("names.mps").c_str(), "") == 0);
  std::vector<std::string> mps = {"C0_1", "C0", "dup", "C3", "free", "2x"};
  CHECK(names(q, kQlvoNamesCols, 6) == mps);
  CHECK(names(q, kQlvoNamesRows, 2) == (std::vector<std::string>{"st", "'MARKER'"}));
  CHECK(diff(snap(p), snap(q), false).empty());
  CHECK(QLVOreadprob(q, path("names.lp").c_str(), "") == 0);
  std::vector<std::string> lp = {"C0_1", "C0", "dup", "C3", "C4", "C5"};
  CHECK(names(q, kQlvoNamesCols, 6) == lp);
  CHECK(names(q, kQlvoNamesRows, 2) == (std::vector<std::string>{"R0", "'MARKER'"}));
  CHECK(diff(snap(p), snap(q), false).empty());
  CHECK(QLVOreadprob(q, path("scrambled.mps").c_str(), "") == 0);
  CHECK(names(q, kQlvoNamesCols, 6) == (std::vector<std::string>{"C0", "C1", "C2", "C3", "C4", "C5"}));
  QLVOdestroyprob(q);
  QLVOdestroyprob(p);
}

// ---- hand-written files, read and solved ---------------------------------------------------------

static double solve(QLVOprob p) {
  int ss = 0, st = 0;
  if (QLVOoptimize(p, "", &ss, &st) != 0) return NAN;
  double v = NAN;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &v);
  return v;
}

struct FileCase {
  const char* name;
  const char* text;
  double optimum;
};

// Optima by hand:
// fixed: min -3x - 2y + 5 (objective RHS -5) s.t. x + y <= 4, x + 3y <= 6 (ranged to [2, 6]), x <= 3:
//   vertex x = 3, y = 1 gives -11 + 5 = -6.
// knapsack: max 5a + 4b + 3c s.t. 2a+3b+c <= 5, 4a+b+2c <= 11, 3a+4b+2c <= 8, integers >= 0 (no upper
//   bound stated: [0, inf) by the marker rule): a = 2, c = 1 gives 13 (a = 1 gives at most 11, a = 0 at most 12).
// qp (QUADOBJ, one triangle) and qpfull (QMATRIX, both): min x^2 + xy + y^2 - 3x - 3y over free x, y:
//   2x + y = 3, x + 2y = 3, x = y = 1, value -3 (reading xy as 2xy would give -2.25, as xy/2 -3.6).
// semicont: min x + 0.1y s.t. x + y >= 0.5, x in {0} u [2, 10], y <= 0.3: x = 0 needs y >= 0.5 > 0.3,
//   so x = 2, y = 0: 2 (a lost threshold would give x = 0.2, y = 0.3: 0.23).
// indicator: max 2x + 3y - 2b, x + y <= 4, x, y <= 10, "IF lim b 0" with lim: y <= 1 (holds when b = 0):
//   b = 1: y = 4, 12 - 2 = 10; b = 0: x = 3, y = 1, 9. So 10 (a reversed indicator would give 12).
// sos: max 2x + 3y s.t. x + y <= 4, x <= 3, y <= 1.5, SOS1 {x, y}: x = 3 gives 6 (without the set 9.5).
// negup: min -x, x with "UP -1" and no LO: lower bound -inf, so x = -1 and the value 1.
static const FileCase kFiles[] = {
    {"fixed.mps", nullptr, -6},
    {"knapsack.mps",
     "NAME knap\n"
     "OBJSENSE\n"
     "    MAX\n"
     "ROWS\n"
     " N obj\n"
     " L c1\n"
     " L c2\n"
     " L c3\n"
     "COLUMNS\n"
     " MARKER 'MARKER' 'INTORG'\n"
     " a obj 5 c1 2\n"
     " a c2 4 c3 3\n"
     " b obj 4 c1 3\n"
     " b c2 1 c3 4\n"
     " c obj 3 c1 1\n"
     " c c2 2 c3 2\n"
     " MARKER 'MARKER' 'INTEND'\n"
     "RHS\n"
     " rhs c1 5 c2 11\n"
     " c3 8\n"
     "ENDATA\n",
     13},
    {"qp.mps",
     "NAME qp\nROWS\n N obj\nCOLUMNS\n x obj -3\n y obj -3\nRHS\nBOUNDS\n FR bnd x\n FR bnd y\n"
     "QUADOBJ\n x x 2\n x y 1\n y y 2\nENDATA\n",
     -3},
    {"qpfull.mps",
     "NAME qpfull\nROWS\n N obj\nCOLUMNS\n x obj -3\n y obj -3\nBOUNDS\n FR bnd x\n MI bnd y\n"
     "QMATRIX\n x x 2\n x y 1\n y x 1\n y y 2\nENDATA\n",
     -3},
    {"semicont.mps",
     "NAME sc\nROWS\n N obj\n G need\nCOLUMNS\n x obj 1 need 1\n y obj 0.1 need 1\nRHS\n rhs need 0.5\n"
     "BOUNDS\n LO bnd x 2\n SC bnd x 10\n UP bnd y 0.3\nENDATA\n",
     2},
    {"indicator.mps",
     "NAME ind\nOBJSENSE MAX\nROWS\n N obj\n L cap\n L lim\nCOLUMNS\n x obj 2 cap 1\n y obj 3 cap 1\n y lim 1\n"
     " b obj -2\nRHS\n rhs cap 4 lim 1\nBOUNDS\n UP bnd x 10\n UP bnd y 10\n BV bnd b\nINDICATORS\n IF lim b "
     "0\nENDATA\n",
     10},
    {"sos.mps",
     "NAME sos\nOBJSENSE\n MAX\nROWS\n N obj\n L cap\nCOLUMNS\n x obj 2 cap 1\n y obj 3 cap 1\nRHS\n rhs cap 4\n"
     "BOUNDS\n UP bnd x 3\n UP bnd y 1.5\nSOS\n S1 SOS s1 1\n s1 x 1\n s1 y 2\nENDATA\n",
     6},
    {"negup.mps", "NAME negup\nROWS\n N obj\nCOLUMNS\n x obj -1\nBOUNDS\n UP bnd x -1\nENDATA\n", 1},
    {"knapsack.lp",
     "\\ the knapsack again, in LP\n"
     "Maximize\n obj: 5 a + 4b + 3 c\nSubject To\n c1: 2 a + 3 b + c <= 5\n c2: 4 a + b + 2 c <= 11\n"
     " c3: 3 a + 4 b\n   + 2 c <= 8\nGenerals\n a b c\nEnd\n",
     13},
    {"qp.lp",
     "Minimize\n obj: - 3 x - 3 y + [ 2 x ^ 2 + 2 x * y + 2 y ^ 2 ] / 2\nBounds\n x free\n -inf <= y <= inf\nEnd\n",
     -3},
    {"semicont.lp",
     "Minimize\n x + 0.1 y\nSubject To\n x + y >= 0.5\nBounds\n 2 <= x <= 10\n y <= 0.3\nSemi-continuous\n x\nEnd\n",
     2},
    {"indicator.lp",
     "Maximize\n obj: 2 x + 3 y - 2 b\nSubject To\n cap: x + y <= 4\n lim: b = 0 -> y <= 1\nBounds\n x <= 10\n y <= "
     "10\n"
     "Binaries\n b\nEnd\n",
     10},
    {"sos.lp",
     "Maximize\n 2 x + 3 y\nSubject To\n x + y <= 4\nBounds\n x <= 3\n y <= 1.5\nSOS\n s1: S1:: x:1 y:2\nEnd\n", 6},
};

// One line of a fixed-format MPS file: fields at columns 2-3, 5-12, 15-22, 25-36, 40-47, 50-61.
static std::string fx(const char* f1, const char* f2, const char* f3 = "", const char* f4 = "", const char* f5 = "",
                      const char* f6 = "") {
  static const int at[] = {1, 4, 14, 24, 39, 49};
  const char* f[] = {f1, f2, f3, f4, f5, f6};
  std::string s;
  for (int k = 0; k < 6; ++k) {
    if (!*f[k]) continue;
    s.resize(at[k], ' ');
    s += f[k];
  }
  return s + "\n";
}

// A Netlib-style file in fixed format: names with blanks, a blank RHS set name, an objective RHS.
static std::string fixedFile() {
  return "* fixed format\nNAME          FIXED EX\nROWS\n" + fx("N", "COST") + fx("L", "LIM 1") + fx("L", "LIM 2") +
         "COLUMNS\n" + fx("", "X ONE", "COST", "-3.", "LIM 1", "1.") + fx("", "X ONE", "LIM 2", "1.") +
         fx("", "Y TWO", "COST", "-2.", "LIM 1", "1.") + fx("", "Y TWO", "LIM 2", "3.") + "RHS\n" +
         fx("", "", "COST", "-5.", "LIM 1", "4.") + fx("", "", "LIM 2", "6.") + "RANGES\n" +
         fx("", "RNG", "LIM 2", "4.") + "BOUNDS\n" + fx("UP", "BND", "X ONE", "3.") + "ENDATA\n";
}

static void testHandWritten() {
  for (const FileCase& c : kFiles) {
    std::string file = path(c.name);
    writeText(file, c.text ? c.text : fixedFile());
    QLVOprob p = create();
    int rc = QLVOreadprob(p, file.c_str(), "");
    CHECK_MSG(rc == 0, std::string(c.name) + ": " + lastError(p));
    double v = solve(p);
    CHECK_MSG(std::fabs(v - c.optimum) <= 1e-6 * (1 + std::fabs(c.optimum)),
              std::string(c.name) + " optimum " + std::to_string(v) + " expected " + std::to_string(c.optimum));
    // and the same problem written and read back solves to the same value
    for (const char* fl : {"", "l"}) {
      std::string again = path(std::string("again_") + c.name + (*fl ? ".lp" : ".mps"));
      CHECK(QLVOwriteprob(p, again.c_str(), fl) == 0);
      QLVOprob q = create();
      CHECK_MSG(QLVOreadprob(q, again.c_str(), fl) == 0, std::string(c.name) + ": " + lastError(q));
      CHECK_MSG(diff(snap(p), snap(q), false).empty(),
                std::string(c.name) + " rewritten differs in " + diff(snap(p), snap(q), false));
      QLVOdestroyprob(q);
    }
    QLVOdestroyprob(p);
  }
  // details of the conventions
  QLVOprob p = create();
  QLVOreadprob(p, path("fixed.mps").c_str(), "");
  Snap s = snap(p);
  CHECK(s.name == "FIXED EX");
  CHECK(s.colnames == (std::vector<std::string>{"X ONE", "Y TWO"}));
  CHECK(s.rownames == (std::vector<std::string>{"LIM 1", "LIM 2"}));
  CHECK(s.objnames == (std::vector<std::string>{"COST"}));
  CHECK(s.objconst.size() == 1 && s.objconst[0] == 5);
  CHECK(s.rows == 2 && s.rtype[1] == 'R' && s.rhs[1] == 6 && s.rng[1] == 4);
  QLVOreadprob(p, path("knapsack.mps").c_str(), "");
  s = snap(p);
  CHECK(s.ctype == (std::vector<char>{'I', 'I', 'I'}) && s.ub[0] == 1e20 && s.lb[0] == 0 && s.sense == -1);
  CHECK(s.rhs == (std::vector<double>{5, 11, 8}));
  QLVOreadprob(p, path("semicont.mps").c_str(), "");
  s = snap(p);
  CHECK(s.cols == 2 && s.ctype[0] == 'S' && s.lb[0] == 0 && s.ub[0] == 10 && s.elimit.size() == 1 && s.elimit[0] == 2);
  QLVOreadprob(p, path("negup.mps").c_str(), "");
  s = snap(p);
  CHECK(s.cols == 1 && s.lb[0] == -1e20 && s.ub[0] == -1);
  QLVOreadprob(p, path("indicator.lp").c_str(), "");
  s = snap(p);
  CHECK(s.rows == 2 && s.indcol[1] == 2 && s.indcomp[1] == -1 && s.ctype[2] == 'B' && s.ub[2] == 1);
  QLVOdestroyprob(p);
}

// QCMATRIX lists the whole matrix of x'Qx: x*y given as (x,y,1) and (y,x,1) is the product 2xy,
// stored as the pair value 1 (half of the product coefficient); QUADOBJ halves nothing.
static void testQuadraticConventions() {
  std::string file = path("qc.mps");
  writeText(file,
            "NAME qc\nROWS\n N obj\n L ball\nCOLUMNS\n x obj 1 ball 1\n y obj 1\nRHS\n rhs ball 4\n"
            "QUADOBJ\n x x 3\nQCMATRIX ball\n x x 1\n x y 1\n y x 1\n y y 1\nENDATA\n");
  QLVOprob p = create();
  CHECK(QLVOreadprob(p, file.c_str(), "") == 0);
  double q = 0;
  QLVOgetqobj(p, 0, 0, &q);
  CHECK(q == 3);
  CHECK(qtrips(p, 0) == (std::vector<Trip>{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}));
  QLVOdestroyprob(p);
}

// ---- file names, flags, compression -------------------------------------------------------------

static void testFileNames() {
  QLVOprob p = create();
  modelLp(p);
  std::string cwd = g_dir;
  char old[4096];
  CHECK(getcwd(old, sizeof old) != nullptr);
  CHECK(chdir(g_dir.c_str()) == 0);
  CHECK(QLVOwriteprob(p, "", "") == 0);  // named after the problem
  struct stat st;
  CHECK(stat("lpmodel.mps", &st) == 0);
  CHECK(QLVOwriteprob(p, "other", "l") == 0);
  CHECK(stat("other.lp", &st) == 0);
  CHECK(QLVOwriteprob(p, "plain.txt", "v") == 0);
  CHECK(stat("plain.txt", &st) == 0);
  QLVOprob q = create();
  CHECK(QLVOreadprob(q, "lpmodel", "") == 0);  // finds lpmodel.mps
  CHECK(diff(snap(p), snap(q)).empty());
  CHECK(QLVOreadprob(q, "other", "") == 0);  // no other.mps: other.lp
  CHECK(diff(snap(p), snap(q)).empty());
  CHECK(QLVOreadprob(q, "other", "l") == 0);
  CHECK(QLVOreadprob(q, "plain.txt", "v") == 0);
  CHECK(diff(snap(p), snap(q)).empty());
  CHECK(QLVOreadprob(q, "plain.txt", "") != 0);  // looks for plain.txt.mps / .lp
  CHECK(lastError(q).find("plain.txt.") != std::string::npos);
  // a name without NAME line comes from the file name
  writeText("noname.mps", "ROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n");
  CHECK(QLVOreadprob(q, "noname.mps", "") == 0);
  char nb[1100];
  QLVOgetprobname(q, nb);
  CHECK(std::string(nb) == "noname");
  // compression
  int rc = QLVOwriteprob(p, "packed", "z");
  if (rc == 0) {
    CHECK(stat("packed.mps.gz", &st) == 0);
    std::string raw = readText("packed.mps.gz");
    CHECK(raw.size() > 2 && (unsigned char)raw[0] == 0x1f && (unsigned char)raw[1] == 0x8b);
    CHECK(QLVOreadprob(q, "packed.mps.gz", "") == 0);
    CHECK(diff(snap(p), snap(q)).empty());
    CHECK(QLVOwriteprob(p, "packed", "lz") == 0);
    CHECK(QLVOreadprob(q, "packed", "lz") == 0);
    CHECK(diff(snap(p), snap(q)).empty());
  } else {
    CHECK(rc == kQlvoErrNotSupported);
  }
  // flags
  CHECK(QLVOwriteprob(p, "x", "q") == kQlvoErrInvalidArgument);
  CHECK(QLVOreadprob(q, "x", "o") == kQlvoErrInvalidArgument);
  CHECK(QLVOwriteprob(p, "x", "onpt") == 0);
  QLVOsetstrcontrol(p, QLVO_MPSRHSNAME, "RHS1");
  CHECK(QLVOwriteprob(p, "rhs1", "") == 0);
  CHECK(readText("rhs1.mps").find("RHS1") != std::string::npos);
  CHECK(chdir(old) == 0);
  QLVOdestroyprob(q);
  QLVOdestroyprob(p);
}

// Only the chosen RHS set is read: the one named by the control, else the first.
static void testRhsSets() {
  std::string file = path("rhssets.mps");
  writeText(file, "NAME r\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\nRHS\n A c 1\n B c 2\nENDATA\n");
  QLVOprob p = create();
  double r = 0;
  CHECK(QLVOreadprob(p, file.c_str(), "") == 0);
  QLVOgetrhs(p, &r, 0, 0);
  CHECK(r == 1);
  QLVOsetstrcontrol(p, QLVO_MPSRHSNAME, "B");
  CHECK(QLVOreadprob(p, file.c_str(), "") == 0);
  QLVOgetrhs(p, &r, 0, 0);
  CHECK(r == 2);
  QLVOdestroyprob(p);
}

// ---- bad input ----------------------------------------------------------------------------------

struct BadCase {
  const char* name;
  const char* text;
  const char* reason;  // part of the error text
  int line;
};

static const BadCase kBad[] = {
    {"bad1.mps", "NAME b\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1x\nENDATA\n", "bad number", 6},
    {"bad2.mps", "NAME b\nROWS\n N obj\n L c\n L c\nENDATA\n", "duplicate row name", 5},
    {"bad3.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n UP bnd z 4\nENDATA\n", "unknown column", 7},
    {"bad4.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x obj 1\n", "without ENDATA", 5},
    {"bad5.mps", "NAME b\nROWS\n N obj\nCOLUMS\nENDATA\n", "unknown section", 4},
    {"bad6.mps", "NAME b\nROWS\n N obj\n X c\nENDATA\n", "unknown row type", 4},
    {"bad7.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\n x obj 2\nENDATA\n", "not together", 7},
    {"bad8.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x nope 1\nENDATA\n", "unknown row", 5},
    {"bad9.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x obj 1\nINDICATORS\n IF obj x 1\nENDATA\n", "objective", 7},
    {"bad10.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x obj nan\nENDATA\n", "bad number", 5},
    {"bad1.lp", "Minimize\n x + y\nSubject To\n c: x + 2 >= \nEnd\n", "expected a number", 5},
    {"bad2.lp", "Minimize\n x + y\nSubject To\n c: x + y <= 2\n c: x >= 1\nEnd\n", "duplicate row name", 5},
    {"bad3.lp", "Minimize\n x + y\nSubject To\n c: x + y <= 2\n", "without End", 4},
    {"bad4.lp", "Minimize\n x y\nEnd\n", "expected + or -", 2},
    {"bad5.lp", "Minimize\n x\nSubject To\n c: -3 <= x >= 4\nEnd\n", "ranged row", 4},
    {"bad6.lp", "Minimize\n x\nSOS\n s: S3:: x:1\nEnd\n", "S1::", 4},
    {"bad7.lp", "Minimize\n o1: x\n o2: [ x ^ 2 ] / 2\nEnd\n", "quadratic", 3},
};

static void testBadInput() {
  QLVOprob p = create();
  modelMip(p);
  Snap before = snap(p);
  for (const BadCase& c : kBad) {
    std::string file = path(c.name);
    writeText(file, c.text);
    int rc = QLVOreadprob(p, file.c_str(), "");
    std::string e = lastError(p);
    CHECK_MSG(rc == kQlvoErrFile, std::string(c.name) + " rc " + std::to_string(rc) + ": " + e);
    CHECK_MSG(e.find(file) != std::string::npos, e);
    CHECK_MSG(e.find("line " + std::to_string(c.line) + ":") != std::string::npos, e);
    CHECK_MSG(e.find(c.reason) != std::string::npos, e);
    CHECK_MSG(diff(before, snap(p)).empty(), std::string(c.name) + " changed the problem");
  }
  // missing, unreadable, binary
  CHECK(QLVOreadprob(p, path("missing.mps").c_str(), "") == kQlvoErrFile);
  CHECK(lastError(p).find("missing.mps") != std::string::npos);
  CHECK(QLVOreadprob(p, g_dir.c_str(), "v") == kQlvoErrFile);  // a directory
  static const char bin[] = "NAME a\nROWS\n N o\0bj\nENDATA\n";
  writeText(path("binary.mps"), std::string(bin, sizeof bin - 1));
  CHECK(QLVOreadprob(p, path("binary.mps").c_str(), "") == kQlvoErrFile);
  CHECK(QLVOreadprob(p, nullptr, "") == kQlvoErrInvalidArgument);
  CHECK(QLVOreadprob(p, "", "") == kQlvoErrInvalidArgument);
  CHECK(QLVOwriteprob(p, path("nodir/x.mps").c_str(), "v") == kQlvoErrFile);
  CHECK(diff(before, snap(p)).empty());
  QLVOdestroyprob(p);
}

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QLVOinit(nullptr);
  char tmpl[] = "/tmp/qlvo_files_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::printf("cannot create a temporary directory\n0 passed, 1 failed\n");
    return 1;
  }
  g_dir = tmpl;
  testRoundTrips();
  testNames();
  testHandWritten();
  testQuadraticConventions();
  testFileNames();
  testRhsSets();
  testBadInput();
  std::string rm = "rm -rf '" + g_dir + "'";
  if (std::system(rm.c_str()) != 0) std::printf("note: could not remove %s\n", g_dir.c_str());
  QLVOfree();
  return report();
}
