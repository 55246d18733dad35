// Bases and the operations on them: basis getters and loaders, BTran/FTran (dense and sparse), the
// pivot order, one pivot and the ratio test of getpivots, primal and dual rays.
//
// Variables of the combined space: the slack s_i = rhs_i - activity_i of each row i (0..m-1), then the
// columns x_j (m + j). So A x + s = rhs, and the basis matrix B has a_j for a basic column and +e_i for
// a basic row.
#include "analyses/analyses.h"

#include <cmath>
#include <cstring>

#include "interfaces/highs_c_api.h"

using namespace qlvo;

namespace {

// The column of a row's logical variable in HiGHS's basis matrix is this multiple of e_i.
constexpr double kHighsLogical = 1.0;

int fromHighs(HighsInt s) {
  switch (s) {
    case kHighsBasisStatusLower: return 0;
    case kHighsBasisStatusBasic: return 1;
    case kHighsBasisStatusUpper: return 2;
    case kHighsBasisStatusZero: return 3;
    default: return 0;
  }
}

struct BasisView {
  void* h;
  int m, n;
  std::vector<HighsInt> basic;        // HiGHS's basic variables per position
  std::vector<int> rowstat, colstat;  // our codes
};

BasisView view(QLVOprob_s* p) {
  BasisView b;
  b.h = basisHighs(p);
  b.m = p->nrows();
  b.n = p->ncols();
  b.basic.resize(b.m);
  if (b.m && Highs_getBasicVariables(b.h, b.basic.data()) == kHighsStatusError)
    raise(kQlvoErrNotAvailable, "the basis could not be factorised");
  std::vector<HighsInt> cs(b.n), rs(b.m);
  if (Highs_getBasis(b.h, cs.data(), rs.data()) == kHighsStatusError)
    raise(kQlvoErrNotAvailable, "no basis is available");
  b.colstat.resize(b.n);
  b.rowstat.resize(b.m);
  for (int j = 0; j < b.n; ++j) b.colstat[j] = fromHighs(cs[j]);
  for (int i = 0; i < b.m; ++i) b.rowstat[i] = fromHighs(rs[i]);
  return b;
}

// Combined-space index of basis position k.
int combined(const BasisView& b, int k) { return b.basic[k] >= 0 ? b.m + b.basic[k] : -b.basic[k] - 1; }
bool logicalAt(const BasisView& b, int k) { return b.basic[k] < 0; }

// x = B^-1 v (v by row, x by position).
std::vector<double> ftran(const BasisView& b, std::vector<double> v) {
  std::vector<double> x(b.m, 0.0);
  if (!b.m) return x;
  if (Highs_getBasisSolve(b.h, v.data(), x.data(), nullptr, nullptr) == kHighsStatusError)
    raise(kQlvoErrNotAvailable, "the basis could not be factorised");
  for (int k = 0; k < b.m; ++k)
    if (logicalAt(b, k)) x[k] *= kHighsLogical;
  return x;
}

// y with y B = v (v by position, y by row).
std::vector<double> btran(const BasisView& b, std::vector<double> v) {
  std::vector<double> y(b.m, 0.0);
  if (!b.m) return y;
  for (int k = 0; k < b.m; ++k)
    if (logicalAt(b, k)) v[k] *= kHighsLogical;
  if (Highs_getBasisTransposeSolve(b.h, v.data(), y.data(), nullptr, nullptr) == kHighsStatusError)
    raise(kQlvoErrNotAvailable, "the basis could not be factorised");
  return y;
}

// Column of variable k of the combined space, by row.
std::vector<double> columnOf(QLVOprob_s* p, int k) {
  int m = p->nrows();
  std::vector<double> c(m, 0.0);
  if (k < m) {
    c[k] = 1.0;
  } else {
    int j = k - m;
    for (int i = 0; i < m; ++i)
      for (auto& e : rowsOf(p)[i])
        if (e.idx == j) c[i] = e.val;
  }
  return c;
}

// Bounds of variable k: slacks [rhs - up, rhs - lo], columns [lb, ub].
void boundsOf(QLVOprob_s* p, int k, double& lo, double& up) {
  int m = p->nrows();
  if (k < m) {
    double a, b;
    rowBounds(p, k, a, b);
    lo = infUp(b) ? -kInf : p->rhs[k] - b;
    up = infDown(a) ? kInf : p->rhs[k] - a;
  } else {
    lo = p->lb[k - m];
    up = p->ub[k - m];
    char t = p->ctype[k - m];
    if (t == 'S' || t == 'R') lo = std::min(lo, 0.0);
  }
}

int codeOf(const BasisView& b, int k) { return k < b.m ? b.rowstat[k] : b.colstat[k - b.m]; }

// The basic solution of the basis: every variable's value (combined space) and the multipliers y.
struct BasicSolution {
  std::vector<double> z, y, dj;  // z: combined; dj: reduced costs of the columns
  double obj = 0;
};

BasicSolution basicSolution(QLVOprob_s* p, const BasisView& b) {
  int m = b.m, n = b.n;
  BasicSolution s;
  s.z.assign(m + n, 0.0);
  const std::vector<double>* cur = p->res.avail && p->res.x.size() == static_cast<size_t>(n) ? &p->res.x : nullptr;
  std::vector<char> isBasic(m + n, 0);
  for (int k = 0; k < m; ++k) isBasic[combined(b, k)] = 1;
  std::vector<double> rhs(p->rhs.begin(), p->rhs.end());
  for (int k = 0; k < m + n; ++k) {
    if (isBasic[k]) continue;
    double lo, up, v;
    boundsOf(p, k, lo, up);
    int code = codeOf(b, k);
    bool row = k < m;
    // a row's code refers to its activity: at its lower end the slack is at its upper end
    if (code == 0)
      v = row ? up : lo;
    else if (code == 2)
      v = row ? lo : up;
    else
      v = row ? 0.0 : (cur ? (*cur)[k - m] : 0.0);
    if (std::fabs(v) >= kInf) v = 0.0;
    s.z[k] = v;
    if (row)
      rhs[k] -= v;
    else
      for (int i = 0; i < m; ++i)
        for (auto& e : rowsOf(p)[i])
          if (e.idx == k - m) rhs[i] -= e.val * v;
  }
  std::vector<double> zb = ftran(b, rhs);
  std::vector<double> cb(m, 0.0);
  for (int k = 0; k < m; ++k) {
    int v = combined(b, k);
    s.z[v] = zb[k];
    if (v >= m) cb[k] = p->obj[v - m];
  }
  s.y = btran(b, cb);
  s.dj.assign(p->obj.begin(), p->obj.end());
  for (int i = 0; i < m; ++i)
    for (auto& e : rowsOf(p)[i]) s.dj[e.idx] -= e.val * s.y[i];
  s.obj = -p->objConstSlot;
  for (int j = 0; j < n; ++j) s.obj += p->obj[j] * s.z[m + j];
  return s;
}

void checkCombined(QLVOprob_s* p, int k, const char* what) {
  int64_t total = static_cast<int64_t>(p->nrows()) + p->ncols();
  if (k < 0 || k >= total)
    raise(kQlvoErrIndexRange, "%s index %d out of range (0..%lld: rows, then columns)", what, k,
          (long long)(total - 1));
}

// ---- basis getters and loaders ----------------------------------------------------------------

// No rows: the pivot order and the transforms are empty whatever the basis (one may not exist: never
// solved, or an empty problem whose solve leaves HiGHS none); after a MIP solve the refusal stands.
bool emptyRows(const QLVOprob_s* p) { return p->nrows() == 0 && p->res.opttype != kQlvoOptMip; }

void getBasisImpl(QLVOprob_s* p, int* rowstat, int64_t rn, int* colstat, int64_t cn) {
  if (rowstat && rn >= 0) checkSize(rn, p->nrows(), "rowstat");
  if (colstat && cn >= 0) checkSize(cn, p->ncols(), "colstat");
  if (emptyRows(p) && !p->ncols()) return;  // nothing to report
  if (p->analysis && p->analysis->basisLoaded && static_cast<int>(p->analysis->rowstat.size()) == p->nrows() &&
      static_cast<int>(p->analysis->colstat.size()) == p->ncols()) {
    if (rowstat) std::copy(p->analysis->rowstat.begin(), p->analysis->rowstat.end(), rowstat);
    if (colstat) std::copy(p->analysis->colstat.begin(), p->analysis->colstat.end(), colstat);
    return;
  }
  std::vector<int> rs, cs;
  if (qpActiveBasis(p, rs, cs)) {
    if (rowstat) std::copy(rs.begin(), rs.end(), rowstat);
    if (colstat) std::copy(cs.begin(), cs.end(), colstat);
    return;
  }
  BasisView b = view(p);
  if (rowstat) std::copy(b.rowstat.begin(), b.rowstat.end(), rowstat);
  if (colstat) std::copy(b.colstat.begin(), b.colstat.end(), colstat);
}

void loadBasisImpl(QLVOprob_s* p, const int* rowstat, int64_t rn, const int* colstat, int64_t cn) {
  int m = p->nrows(), n = p->ncols();
  needArray(rowstat, m, "rowstat");
  needArray(colstat, n, "colstat");
  if (rn >= 0 && rn != m)
    raise(kQlvoErrInvalidArgument, "rowstat has %lld entries, the problem has %d rows", (long long)rn, m);
  if (cn >= 0 && cn != n)
    raise(kQlvoErrInvalidArgument, "colstat has %lld entries, the problem has %d columns", (long long)cn, n);
  int basics = 0;
  for (int i = 0; i < m; ++i) {
    if (rowstat[i] < 0 || rowstat[i] > 3)
      raise(kQlvoErrInvalidArgument, "rowstat[%d] = %d is no basis code (0..3)", i, rowstat[i]);
    basics += rowstat[i] == 1;
  }
  for (int j = 0; j < n; ++j) {
    if (colstat[j] < 0 || colstat[j] > 3)
      raise(kQlvoErrInvalidArgument, "colstat[%d] = %d is no basis code (0..3)", j, colstat[j]);
    basics += colstat[j] == 1;
  }
  if (basics != m)
    raise(kQlvoErrInvalidArgument, "the basis has %d basic variables, %d (the number of rows) are needed", basics, m);
  Analysis& a = analysisOf(p);
  a.rowstat.assign(rowstat, rowstat + m);
  a.colstat.assign(colstat, colstat + n);
  a.basisLoaded = true;
}

// ---- BTran / FTran -------------------------------------------------------------------------------

void tranDense(QLVOprob_s* p, bool transposed, double* vec, int64_t n) {
  int m = p->nrows();
  if (m) needPtr(vec, "vec");
  if (n >= 0) checkSize(n, m, "vec");
  for (int i = 0; i < m; ++i) checkFinite(vec[i], "vector entry");
  if (emptyRows(p)) return;
  BasisView b = view(p);
  std::vector<double> v(vec, vec + m);
  std::vector<double> r = transposed ? btran(b, v) : ftran(b, v);
  std::copy(r.begin(), r.end(), vec);
}

void tranSparse(QLVOprob_s* p, bool transposed, double* val, int64_t vn, int* ind, int64_t in, int* nnz) {
  int m = p->nrows();
  needArray(val, m, "val");
  needArray(ind, m, "ind");
  needPtr(nnz, "nnz");
  if (vn >= 0) checkSize(vn, m, "val");
  if (in >= 0) checkSize(in, m, "ind");
  int k = *nnz;
  if (k < 0 || k > m) raise(kQlvoErrInvalidArgument, "nnz = %d is outside 0..%d (the number of rows)", k, m);
  if (emptyRows(p)) return;  // nnz is 0 and stays 0
  std::vector<double> v(m, 0.0);
  for (int q = 0; q < k; ++q) {
    int i = ind[q];
    if (i < 0 || i >= m) raise(kQlvoErrIndexRange, "ind[%d] = %d is outside 0..%d", q, i, m - 1);
    checkFinite(val[i], "vector entry");
    v[i] = val[i];
  }
  BasisView b = view(p);
  std::vector<double> r = transposed ? btran(b, v) : ftran(b, v);
  int out = 0;
  for (int i = 0; i < m; ++i) {
    val[i] = r[i];
    if (r[i] != 0) ind[out++] = i;
  }
  *nnz = out;
}

// ---- pivots ---------------------------------------------------------------------------------------

struct Step {
  std::vector<int> leaving;  // combined indices (the entering variable itself for a bound flip)
  double t = INFINITY;       // step length
  double sigma = 1;          // direction of the entering variable
  std::vector<double> rate;  // change of each basic position per unit step
};

Step ratioTest(QLVOprob_s* p, const BasisView& b, const BasicSolution& s, int enter) {
  int m = b.m;
  Step st;
  int code = codeOf(b, enter);
  double dj = enter < m ? -s.y[enter] : s.dj[enter - m];
  if (enter < m)
    st.sigma = code == 0 ? -1 : code == 2 ? 1 : 0;  // activity at lower: slack decreases
  else
    st.sigma = code == 0 ? 1 : code == 2 ? -1 : 0;
  if (st.sigma == 0) st.sigma = dj * p->sense > 0 ? -1 : 1;
  std::vector<double> d = ftran(b, columnOf(p, enter));
  st.rate.resize(m);
  double tol = 1e-9;
  std::vector<double> tk(m, INFINITY);
  for (int k = 0; k < m; ++k) {
    double g = -st.sigma * d[k];
    st.rate[k] = g;
    if (std::fabs(g) <= tol) continue;
    double lo, up, z = s.z[combined(b, k)];
    boundsOf(p, combined(b, k), lo, up);
    if (g < 0 && !infDown(lo)) tk[k] = std::max(0.0, (z - lo) / -g);
    if (g > 0 && !infUp(up)) tk[k] = std::max(0.0, (up - z) / g);
    st.t = std::min(st.t, tk[k]);
  }
  double lo, up;
  boundsOf(p, enter, lo, up);
  double flip = (!infDown(lo) && !infUp(up)) ? up - lo : INFINITY;
  if (flip < st.t) {
    st.t = flip;
    st.leaving = {enter};
    return st;
  }
  if (std::isinf(st.t)) return st;
  double eps = 1e-9 * std::max(1.0, st.t);
  for (int k = 0; k < m; ++k)
    if (tk[k] <= st.t + eps) st.leaving.push_back(combined(b, k));
  return st;
}

// The bound flip of a nonbasic variable (the step that getpivots reports with the entering variable
// as the one leaving): it moves to its other bound in the direction of the ratio test, the basis
// stays. Its code after the flip, in rs/cs.
void boundFlip(QLVOprob_s* p, const BasisView& b, int enter, std::vector<int>& rs, std::vector<int>& cs) {
  int m = b.m;
  double lo, up;
  boundsOf(p, enter, lo, up);
  if (infDown(lo) || infUp(up))
    raise(kQlvoErrInvalidArgument, "the entering variable %d has an infinite bound: it cannot flip to the other",
          enter);
  int code = codeOf(b, enter), to;
  if (code == 0 || code == 2) {
    to = 2 - code;
  } else {  // between its bounds: the way the ratio test moves it (a row's code is its activity's)
    Step st = ratioTest(p, b, basicSolution(p, b), enter);
    to = (enter < m) == (st.sigma > 0) ? 0 : 2;
  }
  (enter < m ? rs[enter] : cs[enter - m]) = to;
}

void pivotImpl(QLVOprob_s* p, int enter, int leave) {
  checkCombined(p, enter, "entering");
  checkCombined(p, leave, "leaving");
  BasisView b = view(p);
  int m = b.m, n = b.n;
  int pos = -1;
  for (int k = 0; k < m; ++k) {
    if (combined(b, k) == enter) raise(kQlvoErrInvalidArgument, "the entering variable %d is basic", enter);
    if (combined(b, k) == leave) pos = k;
  }
  std::vector<int> rs = b.rowstat, cs = b.colstat;
  if (leave == enter) {
    boundFlip(p, b, enter, rs, cs);
  } else {
    if (pos < 0) raise(kQlvoErrInvalidArgument, "the leaving variable %d is not basic", leave);
    std::vector<double> d = ftran(b, columnOf(p, enter));
    if (std::fabs(d[pos]) < 1e-9)
      raise(kQlvoErrInvalidArgument, "the pivot element of %d in the position of %d is zero", enter, leave);
    // leave stops at the bound the step of the ratio test moves it towards (enter moving the way
    // getpivots moves it); a bound that way is infinite: the other one, or free without either
    Step st = ratioTest(p, b, basicSolution(p, b), enter);
    double lo, up;
    boundsOf(p, leave, lo, up);
    bool down = st.rate[pos] < 0;
    int atLower = (infDown(lo) && infUp(up)) ? 3 : down ? (infDown(lo) ? 2 : 0) : (infUp(up) ? 0 : 2);
    if (leave < m)
      rs[leave] = atLower == 3 ? 3 : 2 - atLower;  // slack at its lower end: activity at its upper
    else
      cs[leave - m] = atLower;
    if (enter < m)
      rs[enter] = 1;
    else
      cs[enter - m] = 1;
  }
  loadBasisImpl(p, rs.data(), m, cs.data(), n);
  BasisView nb = view(p);
  BasicSolution ns = basicSolution(p, nb);
  Results r;
  r.opttype = kQlvoOptLp;
  r.lpstatus = kQlvoLpUnfinished;
  r.solvestatus = kQlvoSolveStopped;
  r.solstatus = kQlvoSolFeasible;
  r.avail = kQlvoSolAvailFeasible;
  r.dualsAvail = true;
  r.x.assign(ns.z.begin() + m, ns.z.end());
  r.slack.assign(ns.z.begin(), ns.z.begin() + m);
  r.dual = ns.y;
  r.dj = ns.dj;
  r.objval = r.lpobj = ns.obj;
  p->res = std::move(r);
}

void getPivotsImpl(QLVOprob_s* p, int enter, int* outlist, int64_t on, double* x, int64_t xn, double* objval, int* npiv,
                   int maxpiv) {
  needPtr(npiv, "npiv");
  checkCombined(p, enter, "entering");
  if (maxpiv < 0) raise(kQlvoErrInvalidArgument, "capacity %d is negative", maxpiv);
  BasisView b = view(p);
  int m = b.m, n = b.n;
  for (int k = 0; k < m; ++k)
    if (combined(b, k) == enter) raise(kQlvoErrInvalidArgument, "the entering variable %d is basic", enter);
  BasicSolution s = basicSolution(p, b);
  Step st = ratioTest(p, b, s, enter);
  *npiv = static_cast<int>(st.leaving.size());
  if (maxpiv == 0) return;
  if (maxpiv < *npiv)
    raise(kQlvoErrBufferTooSmall, "capacity %d is less than the %d leaving candidates", maxpiv, *npiv);
  needPtr(outlist, "outlist");
  if (on >= 0) checkSize(on, *npiv, "outlist");
  std::copy(st.leaving.begin(), st.leaving.end(), outlist);
  if (std::isinf(st.t)) return;
  std::vector<double> z = s.z;
  for (int k = 0; k < m; ++k) z[combined(b, k)] += st.rate[k] * st.t;
  z[enter] += st.sigma * st.t;
  if (x) {
    if (xn >= 0) checkSize(xn, static_cast<int64_t>(m) + n, "x");
    std::copy(z.begin(), z.end(), x);
  }
  if (objval) {
    double o = -p->objConstSlot;
    for (int j = 0; j < n; ++j) o += p->obj[j] * z[m + j];
    *objval = o;
  }
}

// ---- rays -------------------------------------------------------------------------------------------

bool lastLp(QLVOprob_s* p) {
  return p->res.opttype == kQlvoOptLp && p->highs && Highs_getNumCol(p->highs) == p->ncols() &&
         Highs_getNumRow(p->highs) == p->nrows();
}

void rayImpl(QLVOprob_s* p, bool primal, double* ray, int64_t n, int* hasray) {
  needPtr(hasray, "hasray");
  *hasray = 0;
  int len = primal ? p->ncols() : p->nrows();
  if (ray && n >= 0) checkSize(n, len, "ray");
  // a QP whose rows' LP proved them infeasible: that LP's dual ray;
  // a QP found unbounded: its ray of descent
  const std::vector<double>& kept = primal ? p->res.primalRay : p->res.dualRay;
  if (p->res.opttype == kQlvoOptQp && kept.size() == static_cast<size_t>(len)) {
    *hasray = 1;
    if (ray) std::copy(kept.begin(), kept.end(), ray);
    return;
  }
  if (!lastLp(p)) return;
  std::vector<double> v(std::max(len, 1), 0.0);
  HighsInt has = 0;
  HighsInt rc = primal ? Highs_getPrimalRay(p->highs, &has, v.data()) : Highs_getDualRay(p->highs, &has, v.data());
  if (rc == kHighsStatusError || !has) return;
  *hasray = 1;
  if (ray) std::copy(v.begin(), v.begin() + len, ray);
}

void unbvecImpl(QLVOprob_s* p, int* seq) {
  needPtr(seq, "seq");
  *seq = -1;
  int n = p->ncols(), m = p->nrows();
  std::vector<double> ray(n);
  int has = 0;
  rayImpl(p, true, ray.data(), n, &has);
  if (!has) return;
  std::vector<HighsInt> cs(n), rs(m);
  bool basis = Highs_getBasis(p->highs, cs.data(), rs.data()) != kHighsStatusError;
  double best = 0;
  for (int j = 0; j < n; ++j) {
    if (basis && cs[j] == kHighsBasisStatusBasic) continue;
    if (std::fabs(ray[j]) > best) best = std::fabs(ray[j]), *seq = m + j;
  }
}

}  // namespace

#define QLVO_FN(NAME, ACCESS, ...) extern "C" QLVO_API int NAME(__VA_ARGS__)
#define BODY(NAME, ACCESS, ...)           \
  return guard(prob, #NAME, ACCESS, [&] { \
    __VA_ARGS__;                          \
    return 0;                             \
  })

QLVO_FN(QLVOgetbasis, kRead, QLVOprob prob, int* rowstat, int* colstat) {
  BODY(QLVOgetbasis, kRead, getBasisImpl(prob, rowstat, -1, colstat, -1));
}
QLVO_FN(QLVOgetbasis_witharraysizes, kRead, QLVOprob prob, int* rowstat, int64_t rn, int* colstat, int64_t cn) {
  BODY(QLVOgetbasis_witharraysizes, kRead, getBasisImpl(prob, rowstat, rn, colstat, cn));
}
QLVO_FN(QLVOgetpresolvebasis, kRead, QLVOprob prob, int* rowstat, int* colstat) {
  BODY(QLVOgetpresolvebasis, kRead, getBasisImpl(prob, rowstat, -1, colstat, -1));
}
QLVO_FN(QLVOgetpresolvebasis_witharraysizes, kRead, QLVOprob prob, int* rowstat, int64_t rn, int* colstat, int64_t cn) {
  BODY(QLVOgetpresolvebasis_witharraysizes, kRead, getBasisImpl(prob, rowstat, rn, colstat, cn));
}
QLVO_FN(QLVOloadbasis, kLabel, QLVOprob prob, const int* rowstat, const int* colstat) {
  BODY(QLVOloadbasis, kLabel, loadBasisImpl(prob, rowstat, -1, colstat, -1));
}
QLVO_FN(QLVOloadbasis_witharraysizes, kLabel, QLVOprob prob, const int* rowstat, int64_t rn, const int* colstat,
        int64_t cn) {
  BODY(QLVOloadbasis_witharraysizes, kLabel, loadBasisImpl(prob, rowstat, rn, colstat, cn));
}
QLVO_FN(QLVOloadpresolvebasis, kMeta, QLVOprob prob, const int* rowstat, const int* colstat) {
  BODY(QLVOloadpresolvebasis, kMeta, loadBasisImpl(prob, rowstat, -1, colstat, -1));
}
QLVO_FN(QLVOloadpresolvebasis_witharraysizes, kMeta, QLVOprob prob, const int* rowstat, int64_t rn, const int* colstat,
        int64_t cn) {
  BODY(QLVOloadpresolvebasis_witharraysizes, kMeta, loadBasisImpl(prob, rowstat, rn, colstat, cn));
}
QLVO_FN(QLVOgetbasisval, kRead, QLVOprob prob, int row, int col, int* rowstat, int* colstat) {
  BODY(QLVOgetbasisval, kRead, {
    if (row >= 0) checkRow(prob, row);
    if (col >= 0) checkCol(prob, col);
    std::vector<int> rs(prob->nrows()), cs(prob->ncols());
    getBasisImpl(prob, rs.data(), -1, cs.data(), -1);
    if (rowstat && row >= 0) *rowstat = rs[row];
    if (colstat && col >= 0) *colstat = cs[col];
  });
}
QLVO_FN(QLVObtran, kRead, QLVOprob prob, double* vec) { BODY(QLVObtran, kRead, tranDense(prob, true, vec, -1)); }
QLVO_FN(QLVObtran_witharraysizes, kRead, QLVOprob prob, double* vec, int64_t n) {
  BODY(QLVObtran_witharraysizes, kRead, tranDense(prob, true, vec, n));
}
QLVO_FN(QLVOftran, kRead, QLVOprob prob, double* vec) { BODY(QLVOftran, kRead, tranDense(prob, false, vec, -1)); }
QLVO_FN(QLVOftran_witharraysizes, kRead, QLVOprob prob, double* vec, int64_t n) {
  BODY(QLVOftran_witharraysizes, kRead, tranDense(prob, false, vec, n));
}
QLVO_FN(QLVOsparsebtran_witharraysizes, kRead, QLVOprob prob, double* val, int64_t vn, int* ind, int64_t in, int* nnz) {
  BODY(QLVOsparsebtran_witharraysizes, kRead, tranSparse(prob, true, val, vn, ind, in, nnz));
}
QLVO_FN(QLVOsparseftran_witharraysizes, kRead, QLVOprob prob, double* val, int64_t vn, int* ind, int64_t in, int* nnz) {
  BODY(QLVOsparseftran_witharraysizes, kRead, tranSparse(prob, false, val, vn, ind, in, nnz));
}
QLVO_FN(QLVOgetpivotorder, kRead, QLVOprob prob, int* order) {
  BODY(QLVOgetpivotorder, kRead, {
    needArray(order, prob->nrows(), "order");
    if (emptyRows(prob)) return 0;
    BasisView b = view(prob);
    for (int k = 0; k < b.m; ++k) order[k] = combined(b, k);
  });
}
QLVO_FN(QLVOgetpivotorder_witharraysizes, kRead, QLVOprob prob, int* order, int64_t n) {
  BODY(QLVOgetpivotorder_witharraysizes, kRead, {
    needArray(order, prob->nrows(), "order");
    checkSize(n, prob->nrows(), "order");
    if (emptyRows(prob)) return 0;
    BasisView b = view(prob);
    for (int k = 0; k < b.m; ++k) order[k] = combined(b, k);
  });
}
QLVO_FN(QLVOpivot, kMeta, QLVOprob prob, int enter, int leave) {
  BODY(QLVOpivot, kMeta, pivotImpl(prob, enter, leave));
}
QLVO_FN(QLVOgetpivots, kRead, QLVOprob prob, int enter, int* outlist, double* x, double* objval, int* npiv,
        int maxpiv) {
  BODY(QLVOgetpivots, kRead, getPivotsImpl(prob, enter, outlist, -1, x, -1, objval, npiv, maxpiv));
}
QLVO_FN(QLVOgetpivots_witharraysizes, kRead, QLVOprob prob, int enter, int* outlist, int64_t on, double* x, int64_t xn,
        double* objval, int* npiv, int maxpiv) {
  BODY(QLVOgetpivots_witharraysizes, kRead, getPivotsImpl(prob, enter, outlist, on, x, xn, objval, npiv, maxpiv));
}
QLVO_FN(QLVOgetprimalray, kRead, QLVOprob prob, double* ray, int* hasray) {
  BODY(QLVOgetprimalray, kRead, rayImpl(prob, true, ray, -1, hasray));
}
QLVO_FN(QLVOgetprimalray_witharraysizes, kRead, QLVOprob prob, double* ray, int64_t n, int* hasray) {
  BODY(QLVOgetprimalray_witharraysizes, kRead, rayImpl(prob, true, ray, n, hasray));
}
QLVO_FN(QLVOgetdualray, kRead, QLVOprob prob, double* ray, int* hasray) {
  BODY(QLVOgetdualray, kRead, rayImpl(prob, false, ray, -1, hasray));
}
QLVO_FN(QLVOgetdualray_witharraysizes, kRead, QLVOprob prob, double* ray, int64_t n, int* hasray) {
  BODY(QLVOgetdualray_witharraysizes, kRead, rayImpl(prob, false, ray, n, hasray));
}
QLVO_FN(QLVOgetunbvec, kRead, QLVOprob prob, int* seq) { BODY(QLVOgetunbvec, kRead, unbvecImpl(prob, seq)); }
