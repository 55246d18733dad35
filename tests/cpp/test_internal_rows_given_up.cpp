// Self-checking test of the rows a solve gives up (libqlvo/matrix.cpp, highs_model.cpp, solve.cpp): a
// problem built by rows and solved by one HiGHS run keeps its column form alone; the rows come back
// as they were when something reads them, and are kept from then on; the paths that read rows (own
// search, several objectives) and problems loaded column-wise keep theirs; readers on several
// threads at once build the rows once; a copy taken meanwhile answers the same; a callback of the
// solve reads them whole while they are freed. Sizes above and below the one from which the rows
// are freed on a thread of the library.
#include <cstdio>
#include <thread>
#include <vector>

#include "check.h"
#include "internal.h"

namespace {

// Row i of the model: columns i, i + 1 .. i + 5 (mod n), coefficients 1 .. 6; rows <= with rhs
// 1 .. 3; columns in [0, 10] with costs 1 .. 7, minimised: x = 0, and the rows are what is
// checked.
struct Model {
  int n, m;
  std::vector<int64_t> start;
  std::vector<int> colind;
  std::vector<double> coef, rhs;
  std::vector<char> type;
  Model(int n_, int m_) : n(n_), m(m_) {
    for (int i = 0; i < m; ++i) {
      start.push_back(static_cast<int64_t>(colind.size()));
      for (int k = 0; k < 6; ++k) {
        colind.push_back((i + k) % n);
        coef.push_back(k + 1.0);
      }
      rhs.push_back(1 + i % 3);
      type.push_back('L');
    }
    start.push_back(static_cast<int64_t>(colind.size()));
  }
  // The rows as the store keeps them: sorted by column.
  qlvo::RowStore rows() const {
    qlvo::RowStore r(m);
    for (int i = 0; i < m; ++i) {
      for (int64_t k = start[i]; k < start[i + 1]; ++k) r[i].push_back(qlvo::Coef{colind[k], coef[k]});
      std::sort(r[i].begin(), r[i].end(), [](const qlvo::Coef& a, const qlvo::Coef& b) { return a.idx < b.idx; });
    }
    return r;
  }
  QLVOprob build() const {
    QLVOprob p = quietProblem();
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0);
    for (int j = 0; j < n; ++j) obj[j] = 1 + j % 7;
    QLVOaddcols(p, n, 0, obj.data(), nullptr, nullptr, nullptr, lb.data(), ub.data());
    QLVOaddrows64(p, m, static_cast<int64_t>(colind.size()), type.data(), rhs.data(), nullptr, start.data(),
                  colind.data(), coef.data());
    return p;
  }
};

// Given up: the column form alone, no row held.
bool givenUp(QLVOprob p) {
  return p->rowsPending.load() && p->rowStore.empty() && p->rowStore.capacity() == 0 && p->cols &&
         p->rowsDropped.load() == 1;
}

int solved(QLVOprob p) {
  int s1 = 0, s2 = 0;
  QLVOoptimize(p, "", &s1, &s2);
  return s2;
}

void testOneRun(int n, int m) {
  Model mo(n, m);
  const qlvo::RowStore want = mo.rows();
  QLVOprob p = mo.build();
  CHECK(!p->rowsPending.load());
  CHECK(solved(p) == kQlvoSolOptimal);
  double obj1 = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj1);
  CHECK(givenUp(p));
  // the cached model solves again without the rows
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(givenUp(p));
  // readers on several threads at once: the rows are built once, the same for each
  std::vector<const qlvo::RowStore*> seen(4, nullptr);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) readers.emplace_back([&, t] { seen[t] = &qlvo::rowsOf(p); });
  for (auto& r : readers) r.join();
  for (int t = 0; t < 4; ++t) CHECK(seen[t] == &p->rowStore);
  CHECK(sameRows(p->rowStore, want));
  CHECK(!p->rowsPending.load() && p->rowsDropped.load() == 2);
  // kept from then on: solves keep them, and the column form too
  CHECK(solved(p) == kQlvoSolOptimal);
  double obj2 = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &obj2);
  CHECK_NEAR(obj2, obj1);
  CHECK(!p->rowsPending.load() && sameRows(p->rowStore, want) && p->cols);
  QLVOdestroyprob(p);
}

void testCopyAndEdit(int n, int m) {
  Model mo(n, m);
  const qlvo::RowStore want = mo.rows();
  QLVOprob p = mo.build();
  solved(p);
  CHECK(givenUp(p));
  // a copy of a problem holding the column form alone holds it so too, and reads the same rows
  QLVOprob c = quietProblem();
  CHECK(QLVOcopyprob(c, p, "") == 0);
  CHECK(givenUp(c));
  CHECK(sameRows(qlvo::rowsOf(c), want));
  CHECK(givenUp(p));
  // a row without entries: the problem holds its empty rows again, the column form the matrix
  int64_t none[2] = {0, 0};
  char le = 'L';
  double two = 2;
  CHECK(QLVOaddrows64(p, 1, 0, &le, &two, nullptr, none, nullptr, nullptr) == 0);
  CHECK(p->rowsPending.load() && p->rowStore.size() == static_cast<size_t>(m) + 1);
  qlvo::RowStore more = want;
  more.emplace_back();
  CHECK(sameRows(qlvo::rowsOf(p), more));
  CHECK(QLVOdelrows(p, 1, &m) == 0);
  // rows added: the rows are built first, the column form takes the new row at the next solve
  int64_t st[2] = {0, 1};
  int col = 0;
  double one = 1, rhs = 0.5;
  char t = 'G';
  CHECK(QLVOaddrows64(p, 1, 1, &t, &rhs, nullptr, st, &col, &one) == 0);
  CHECK(!p->rowsPending.load() && p->rowsDropped.load() == 2 && p->rowStore.size() == static_cast<size_t>(m) + 1);
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(!p->rowsPending.load() && p->rowStore.size() == static_cast<size_t>(m) + 1);
  CHECK(p->rowStore[m].size() == 1 && p->rowStore[m][0].idx == 0);
  QLVOdestroyprob(c);
  QLVOdestroyprob(p);
}

// The rows read back whole by a callback of the solve (while they may still be freed): QLVOgetrows
// into dense rows.
struct ReadInSolve {
  int m = 0;
  qlvo::RowStore got;
};
void QLVO_CC readRows(QLVOprob p, void* data) {
  auto* r = static_cast<ReadInSolve*>(data);
  int n = 0;
  QLVOgetrows(p, nullptr, nullptr, nullptr, 0, &n, 0, r->m - 1);
  std::vector<int> start(r->m + 1), col(n);
  std::vector<double> val(n);
  if (QLVOgetrows(p, start.data(), col.data(), val.data(), n, &n, 0, r->m - 1)) return;
  r->got.assign(r->m, {});
  for (int i = 0; i < r->m; ++i)
    for (int k = start[i]; k < start[i + 1]; ++k) r->got[i].push_back(qlvo::Coef{col[k], val[k]});
}

void testReadInSolve(int n, int m) {
  Model mo(n, m);
  QLVOprob p = mo.build();
  ReadInSolve r;
  r.m = m;
  QLVOaddcbpresolve(p, readRows, &r, 0);
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(sameRows(r.got, mo.rows()));
  // built during the solve: kept, and the problem holds them when it ends
  CHECK(!p->rowsPending.load() && p->rowsDropped.load() == 2 && sameRows(p->rowStore, mo.rows()));
  QLVOdestroyprob(p);
}

// The paths that read the rows once the model is built keep them; a problem loaded column-wise has
// none to give up.
void testKeptByPath(int n, int m) {
  Model mo(n, m);
  const qlvo::RowStore want = mo.rows();
  QLVOprob p = mo.build();
  QLVOsetintcontrol(p, QLVO_MIPSEARCH, 1);
  std::vector<int> cols(n);
  std::vector<char> ty(n, 'I');
  for (int j = 0; j < n; ++j) cols[j] = j;
  QLVOchgcoltype(p, n, cols.data(), ty.data());
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(!p->rowsPending.load() && sameRows(p->rowStore, want));
  QLVOdestroyprob(p);
  // after a plain solve gave them up, the own search builds them again
  p = mo.build();
  QLVOchgcoltype(p, n, cols.data(), ty.data());
  double best = 0, again = 0;
  CHECK(solved(p) == kQlvoSolOptimal);
  QLVOgetdblattrib(p, QLVO_OBJVAL, &best);
  CHECK(givenUp(p));
  QLVOsetintcontrol(p, QLVO_MIPSEARCH, 1);
  CHECK(solved(p) == kQlvoSolOptimal);
  QLVOgetdblattrib(p, QLVO_OBJVAL, &again);
  CHECK_NEAR(again, best);
  CHECK(!p->rowsPending.load() && p->rowsDropped.load() == 2 && sameRows(p->rowStore, want));
  QLVOdestroyprob(p);
}

void testLoaded() {
  // x0 + x1 >= 1, x1 + x2 >= 1, costs 1 2 1: x = (1, 0, 1), 2
  QLVOprob p = quietProblem();
  char t[2] = {'G', 'G'};
  double rhs[2] = {1, 1}, obj[3] = {1, 2, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1}, val[4] = {1, 1, 1, 1};
  int start[4] = {0, 1, 3, 4}, ind[4] = {0, 0, 1, 1};
  CHECK(QLVOloadlp(p, "l", 3, 2, t, rhs, nullptr, obj, start, nullptr, ind, val, lb, ub) == 0);
  CHECK(p->rowsPending.load() && p->rowsDropped.load() == 0);
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(p->rowsPending.load() && p->rowsDropped.load() == 0);  // nothing to give up
  // rows read: given up at the next solve, as any others (its model kept from the last one), and
  // kept once read again
  CHECK(qlvo::rowsOf(p)[1].size() == 2 && p->rowsDropped.load() == 0);
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(givenUp(p));
  CHECK(qlvo::rowsOf(p)[1].size() == 2 && p->rowsDropped.load() == 2);
  CHECK(solved(p) == kQlvoSolOptimal);
  CHECK(!p->rowsPending.load());
  double v = 0;
  QLVOgetdblattrib(p, QLVO_OBJVAL, &v);
  CHECK_NEAR(v, 2);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  for (int m : {40, 20000}) {  // below and above the size freed on a thread
    testOneRun(m + 7, m);
    testCopyAndEdit(m + 7, m);
    testReadInSolve(m + 7, m);
  }
  testKeptByPath(12, 9);
  testLoaded();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
