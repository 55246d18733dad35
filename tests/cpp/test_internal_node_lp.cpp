// Self-checking test of the search's node LP (libqlvo/search/nodelp.cpp): with the rows its bounds
// imply left out of the instance it hands out the values, duals, activities, bases and rows of the
// whole LP as a plain HiGHS solve of it has them, in either sense; its runs stop once their key
// passes a cutoff; an infeasible run's dual ray comes in the search's numbering. With the columns
// its bounds fix left out as well (before and after cut rows), values, reduced costs, activities,
// duals and the objective are again those of a plain solve of the whole LP.
#include <cmath>
#include <vector>

#include "search/search.h"
#include "highs/highs.h"
#include "check.h"

namespace {

struct Lp {
  std::vector<std::vector<qlvo::Coef>> rows;
  std::vector<double> rlo, rup, cost, lo, up;
};

// Two dense rows the box [0, 1]^6 implies, then four that bind (in either sense).
Lp smallLp() {
  Lp l;
  auto row = [&](std::vector<qlvo::Coef> c, double lo, double up) {
    l.rows.push_back(std::move(c));
    l.rlo.push_back(lo);
    l.rup.push_back(up);
  };
  row({{0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, -INFINITY, 100);
  row({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, -5, INFINITY);
  row({{0, 3}, {1, 2}, {2, 4}, {3, 1}}, -INFINITY, 4.5);
  row({{1, 1}, {3, 1}, {5, 1}}, -INFINITY, 1.5);
  row({{0, 1}, {4, -1}}, -0.5, INFINITY);
  row({{0, 1}, {1, 1}, {2, 1}}, 1.2, INFINITY);
  l.cost = {5, 4, 6, 3, 2, -1};
  l.lo.assign(6, 0);
  l.up.assign(6, 1);
  return l;
}

qlvo::HModel modelOf(const Lp& l) {
  qlvo::HModel m;
  for (size_t j = 0; j < l.cost.size(); ++j) m.addCol(l.lo[j], l.up[j], kHighsVarTypeContinuous);
  m.cost = l.cost;
  m.offset = 100;  // the objective's constant: in the key the cutoff is compared with
  for (size_t i = 0; i < l.rows.size(); ++i) m.addRow(l.rows[i], l.rlo[i], l.rup[i]);
  m.finish();
  return m;
}

struct Plain {
  double obj;
  std::vector<double> x, dj, act, dual;
};

// The whole LP solved by HiGHS as it is (with other column bounds, and rows added, when given).
Plain plainSolve(const qlvo::HModel& m, int sense, const std::vector<double>* lo = nullptr,
                 const std::vector<double>* up = nullptr, const std::vector<qlvo::NodeCut>& cuts = {}) {
  void* h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_passLp(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), kHighsMatrixFormatColwise, sense, m.offset, m.costs(),
               lo ? lo->data() : m.lows(), up ? up->data() : m.ups(), m.rlo.data(), m.rup.data(), m.starts(),
               m.indices(), m.values());
  for (const qlvo::NodeCut& k : cuts) {
    std::vector<HighsInt> idx;
    std::vector<double> val;
    for (auto& e : k.coefs) idx.push_back(e.idx), val.push_back(e.val);
    Highs_addRow(h, k.rtype == 'L' ? -INFINITY : k.rhs, k.rtype == 'G' ? INFINITY : k.rhs,
                 static_cast<HighsInt>(idx.size()), idx.data(), val.data());
  }
  Highs_run(h);
  Plain r;
  r.obj = Highs_getObjectiveValue(h);
  r.x.resize(m.ncol), r.dj.resize(m.ncol), r.act.resize(m.nrow + cuts.size()), r.dual.resize(m.nrow + cuts.size());
  Highs_getSolution(h, r.x.data(), r.dj.data(), r.act.data(), r.dual.data());
  Highs_destroy(h);
  return r;
}

bool near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::fabs(a[k] - b[k]) > 1e-9) return false;
  return true;
}

// Runs the node LP and checks that its objective, values, reduced costs, activities and duals are
// those of the plain solve want; gives back what it handed out.
Plain solvedAs(qlvo::NodeLp& lp, const Plain& want) {
  Plain got;
  CHECK(lp.solve() == kHighsModelStatusOptimal);
  got.obj = lp.objective();
  CHECK(std::fabs(got.obj - want.obj) < 1e-9);
  lp.getSolution(got.x, got.dj, got.act, got.dual);
  CHECK(near(got.x, want.x));
  CHECK(near(got.dj, want.dj));
  CHECK(near(got.act, want.act));
  CHECK(near(got.dual, want.dual));
  return got;
}

// A basis in the search's numbering given back: taken, and the run after it makes no iteration; the
// same with one status a part left out cannot have (bad): refused.
void basisGivenBack(qlvo::NodeLp& lp, const std::vector<HighsInt>& cs, const std::vector<HighsInt>& rs,
                    const std::vector<HighsInt>& badCs, const std::vector<HighsInt>& badRs) {
  CHECK(lp.setBasis(cs, rs));
  int64_t before = lp.iters;
  CHECK(lp.solve() == kHighsModelStatusOptimal);
  CHECK(lp.iters == before);
  CHECK(!lp.setBasis(badCs, badRs));
}

// Columns fixed by the bounds the node LP is told to keep: they leave the instance at their values
// (1 and 0 here, in a row that binds and in a cut), and every value handed out is the whole LP's.
void testFixedColumns(int sense) {
  Lp l = smallLp();
  qlvo::HModel m = modelOf(l);
  std::vector<double> lo = l.lo, up = l.up;
  lo[1] = up[1] = 1;  // x1 = 1 moves 2, 2, 1 and 1 into the sides of rows 0, 2, 3 and 5
  lo[4] = up[4] = 0;
  QLVOprob p = nullptr;
  CHECK(QLVOcreateprob(&p) == 0);
  QLVOchgobjsense(p, sense);
  void* h = Highs_create();
  {
    qlvo::NodeLp lp(h, p, m, "", 1);
    lp.setBounds(lo, up);
    CHECK(lp.dropImplied(lo, up));  // before any run: no basis to keep, both leave
    CHECK(lp.colsLeftOut() == 2 && Highs_getNumCol(h) == 4);
    Plain want = plainSolve(m, sense, &lo, &up);
    solvedAs(lp, want);

    // a basis in the search's numbering: the columns left out nonbasic; one of them basic is refused
    std::vector<HighsInt> cs, rs;
    lp.getBasis(cs, rs);
    CHECK(cs.size() == 6 && cs[1] != kHighsBasisStatusBasic && cs[4] != kHighsBasisStatusBasic);
    std::vector<HighsInt> bad = cs;
    bad[1] = kHighsBasisStatusBasic;
    basisGivenBack(lp, cs, rs, bad, rs);

    // a cut over a column left out: added, read back as given, and solved as the whole LP with it
    qlvo::NodeCut cut;
    cut.rtype = 'L';
    cut.rhs = 1.6;
    cut.coefs = {{0, 1}, {1, 1}, {2, 1}};
    lp.addRows({cut});
    std::vector<qlvo::Coef> c;
    double rlo = 0, rup = 0;
    lp.getRow(6, c, rlo, rup);
    CHECK(c.size() == 3 && c[1].idx == 1 && rup == 1.6 && std::isinf(rlo));
    want = plainSolve(m, sense, &lo, &up, {cut});
    solvedAs(lp, want);

    // a column fixed while the cut is in: it leaves too, the cut's side takes its value
    lo[2] = up[2] = 0.5;
    lp.setBounds(lo, up);
    CHECK(lp.solve() == kHighsModelStatusOptimal);
    CHECK(lp.dropImplied(lo, up) && lp.colsLeftOut() == 3);
    want = plainSolve(m, sense, &lo, &up, {cut});
    solvedAs(lp, want);
    lp.deleteRowsFrom(6);
    CHECK(lp.numRows() == 6);

    // bounds that exclude a left-out column's value: no point, and no ray to learn from
    lp.setBound(1, 0, 0);
    CHECK(lp.solve() == kHighsModelStatusInfeasible);
    std::vector<double> y;
    CHECK(!lp.getDualRay(y));
    lp.setBound(1, 1, 1);
    CHECK(lp.solve() == kHighsModelStatusOptimal);
  }
  Highs_destroy(h);
  QLVOdestroyprob(p);
}

void testSense(int sense) {
  Lp l = smallLp();
  qlvo::HModel m = modelOf(l);
  Plain want = plainSolve(m, sense);
  QLVOprob p = nullptr;
  CHECK(QLVOcreateprob(&p) == 0);
  QLVOchgobjsense(p, sense);
  void* h = Highs_create();
  {
    qlvo::NodeLp lp(h, p, m, "", 1);
    CHECK(lp.dropImplied(l.lo, l.up));
    CHECK(lp.rowsLeftOut() == 2);
    CHECK(lp.numRows() == 6);
    Plain got = solvedAs(lp, want);
    CHECK(got.dual[0] == 0 && got.dual[1] == 0);

    // the basis in the search's numbering: the rows left out basic; given back, no iteration
    std::vector<HighsInt> cs, rs;
    lp.getBasis(cs, rs);
    CHECK(rs.size() == 6 && rs[0] == kHighsBasisStatusBasic && rs[1] == kHighsBasisStatusBasic);
    std::vector<HighsInt> bad = rs;
    bad[0] = kHighsBasisStatusUpper;
    basisGivenBack(lp, cs, rs, cs, bad);

    // rows by the search's numbering: left out, kept, and a cut after them
    std::vector<qlvo::Coef> c;
    double lo = 0, up = 0;
    lp.getRow(0, c, lo, up);
    CHECK(c.size() == 6 && c[1].val == 2 && up == 100 && std::isinf(lo));
    lp.getRow(3, c, lo, up);
    CHECK(c.size() == 3 && c[2].idx == 5 && up == 1.5);
    qlvo::NodeCut cut;
    cut.rtype = 'L';
    cut.rhs = 1;
    cut.coefs = {{0, 1}, {2, 1}};
    lp.addRows({cut});
    CHECK(lp.numRows() == 7);
    lp.getRow(6, c, lo, up);
    CHECK(c.size() == 2 && c[1].idx == 2 && up == 1);
    lp.deleteRowsFrom(6);
    CHECK(lp.numRows() == 6);

    // a cutoff below the optimum's key (sense times the objective): the run stops there (a basic
    // column between its bounds pushed to one makes the simplex iterate)
    int j = 0;
    while (j < 6 && !(got.x[j] > 1e-6 && got.x[j] < 1 - 1e-6)) ++j;
    CHECK(j < 6);
    double key = sense * want.obj;
    lp.setBound(j, 0, 0);
    CHECK(lp.solve(-1, key - 10) == kHighsModelStatusObjectiveBound);
    lp.setBound(j, 0, 1);
    CHECK(lp.solve(-1, key + 10) == kHighsModelStatusOptimal);
    CHECK(std::fabs(lp.objective() - want.obj) < 1e-9);

    // no point: the ray weighs the rows of the search's numbering, none on the rows left out
    lp.setBound(0, 1, 1);
    lp.setBound(2, 1, 1);
    CHECK(lp.solve() == kHighsModelStatusInfeasible);
    std::vector<double> y;
    CHECK(lp.getDualRay(y));
    CHECK(y.size() == 6 && y[0] == 0 && y[1] == 0 && y[2] != 0);
  }
  Highs_destroy(h);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testSense(1);
  testSense(-1);
  testFixedColumns(1);
  testFixedColumns(-1);
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
