// Evaluation of given vectors (slacks, reduced costs, objectives, solution properties), the
// infeasibility lists of the current solution, the last barrier solution, and the identity presolve
// (map, rows and solutions) with its scale exponents.
#include "analyses/analyses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace qlvo;

namespace {

const double* solutionOr(QLVOprob_s* p, const double* x, int64_t n) {
  if (x) {
    if (n >= 0) checkSize(n, p->ncols(), "solution");
    for (int j = 0; j < p->ncols(); ++j) checkFinite(x[j], "solution entry");
    return x;
  }
  static const double kNothing = 0;  // the solution of a problem without columns
  if (p->ncols() == 0) return &kNothing;
  if (!p->res.avail) raise(kQlvoErrNotAvailable, "no solution is available");
  return p->res.x.data();
}

const double* dualsOr(QLVOprob_s* p, const double* y, int64_t n) {
  if (y) {
    if (n >= 0) checkSize(n, p->nrows(), "duals");
    for (int i = 0; i < p->nrows(); ++i) checkFinite(y[i], "dual");
    return y;
  }
  static const double kNothing = 0;  // the duals of a problem without rows
  if (p->nrows() == 0) return &kNothing;
  if (!p->res.avail || !p->res.dualsAvail) raise(kQlvoErrNotAvailable, "no dual values are available");
  return p->res.dual.data();
}

// Gradient of c'x + 1/2 x'Qx (Q of objective 0).
std::vector<double> gradient(QLVOprob_s* p, const double* x) {
  std::vector<double> g(p->obj.begin(), p->obj.end());
  if (x)
    for (auto& [key, v] : p->objQ) {
      g[key.first] += v * x[key.second];
      if (key.first != key.second) g[key.second] += v * x[key.first];
    }
  return g;
}

double objectiveN(QLVOprob_s* p, int k, const double* x) {
  int n = p->ncols();
  if (k < 0 || k > static_cast<int>(p->objN.size()))
    raise(kQlvoErrIndexRange, "objective %d out of range (0..%zu)", k, p->objN.size());
  if (k > 0) {
    double v = p->objCtl[k].rhs;
    for (int j = 0; j < n; ++j) v += p->objN[k - 1][j] * x[j];
    return v;
  }
  double v = -p->objConstSlot;
  for (int j = 0; j < n; ++j) v += p->obj[j] * x[j];
  for (auto& [key, q] : p->objQ) v += (key.first == key.second ? 0.5 : 1.0) * q * x[key.first] * x[key.second];
  return v;
}

// Violations: per column and row of x, and the sign violations of duals y and reduced costs d.
struct Infeas {
  std::vector<int> pcol, prow, drow, dcol;
  double pmax = 0, psum = 0, dmax = 0, dsum = 0, comp = 0;
};

Infeas infeasibilities(QLVOprob_s* p, const double* x, const double* y, const double* d) {
  Infeas f;
  double ftol = ctlDbl(p, QLVO_FEASTOL), otol = ctlDbl(p, QLVO_OPTIMALITYTOL);
  int n = p->ncols(), m = p->nrows();
  auto primal = [&](std::vector<int>& out, int k, double v, double lo, double up) {
    double viol = std::max(lo - v, v - up);
    if (viol > 0) {
      f.pmax = std::max(f.pmax, viol);
      f.psum += viol;
    }
    if (viol > ftol) out.push_back(k);
  };
  // A multiplier g of a variable at value v in [lo, up]: for a minimisation g may be negative only at
  // the upper end and positive only at the lower end (signs reversed when maximising).
  auto dual = [&](std::vector<int>& out, int k, double g, double v, double lo, double up) {
    g *= p->sense;
    double viol = 0;
    if (v < up - ftol) viol = std::max(viol, -g);
    if (v > lo + ftol) viol = std::max(viol, g);
    if (viol > 0) {
      f.dmax = std::max(f.dmax, viol);
      f.dsum += viol;
    }
    if (viol > otol) out.push_back(k);
    double gap = std::min(infDown(lo) ? INFINITY : v - lo, infUp(up) ? INFINITY : up - v);
    if (std::isfinite(gap)) f.comp = std::max(f.comp, std::fabs(g) * gap);
  };
  std::vector<double> act = activities(p, x);
  for (int j = 0; j < n; ++j) primal(f.pcol, j, x[j], p->lb[j], p->ub[j]);
  for (int i = 0; i < m; ++i) {
    double lo, up;
    rowBounds(p, i, lo, up);
    primal(f.prow, i, act[i], lo, up);
  }
  if (y && d) {
    for (int i = 0; i < m; ++i) {
      double lo, up;
      rowBounds(p, i, lo, up);
      dual(f.drow, i, y[i], act[i], lo, up);
    }
    for (int j = 0; j < n; ++j) dual(f.dcol, j, d[j], x[j], p->lb[j], p->ub[j]);
  }
  return f;
}

void getInfeasImpl(QLVOprob_s* p, int* npv, int* nps, int* nds, int* ndv, int* mx, int64_t mxn, int* ms, int64_t msn,
                   int* md, int64_t mdn, int* mj, int64_t mjn) {
  needPtr(npv, "npv");
  needPtr(nps, "nps");
  needPtr(nds, "nds");
  needPtr(ndv, "ndv");
  if (!p->res.avail) raise(kQlvoErrNotAvailable, "no solution is available");
  const Results& r = p->res;
  Infeas f =
      infeasibilities(p, r.x.data(), r.dualsAvail ? r.dual.data() : nullptr, r.dualsAvail ? r.dj.data() : nullptr);
  *npv = static_cast<int>(f.pcol.size());
  *nps = static_cast<int>(f.prow.size());
  *nds = static_cast<int>(f.drow.size());
  *ndv = static_cast<int>(f.dcol.size());
  auto put = [](int* out, int64_t n, const std::vector<int>& v, const char* what) {
    if (!out) return;
    if (n >= 0) checkSize(n, static_cast<int64_t>(v.size()), what);
    std::copy(v.begin(), v.end(), out);
  };
  put(mx, mxn, f.pcol, "mx");
  put(ms, msn, f.prow, "mslack");
  put(md, mdn, f.drow, "mdual");
  put(mj, mjn, f.dcol, "mdj");
}

void lastBarSolImpl(QLVOprob_s* p, double* x, int64_t xn, double* s, int64_t sn, double* d, int64_t dn, double* dj,
                    int64_t djn, int* status) {
  needPtr(status, "status");
  int n = p->ncols(), m = p->nrows();
  struct Out {
    double* a;
    int64_t n;
    int len;
    const std::vector<double>* src;
    const char* what;
  } outs[] = {{x, xn, n, &p->res.x, "x"},
              {s, sn, m, &p->res.slack, "slack"},
              {d, dn, m, &p->res.dual, "duals"},
              {dj, djn, n, &p->res.dj, "djs"}};
  const Results& r = p->res;
  bool bar = r.barIter > 0 && r.avail && r.opttype == kQlvoOptLp;
  *status = bar ? (r.lpstatus == kQlvoLpOptimal ? 1 : 2) : 0;
  for (auto& o : outs) {
    if (!o.a) continue;
    if (o.n >= 0) checkSize(o.n, o.len, o.what);
    if (bar && o.src->size() == static_cast<size_t>(o.len))
      std::copy(o.src->begin(), o.src->end(), o.a);
    else
      std::fill(o.a, o.a + o.len, 0.0);
  }
}

void presolveRowImpl(QLVOprob_s* p, char rowtype, int norig, const int* cols, int64_t cn, const double* coefs,
                     int64_t vn, double rhs, int maxcoefs, int* ncoefs, int* outc, int64_t ocn, double* outv,
                     int64_t ovn, double* outrhs, int* status) {
  needPtr(ncoefs, "ncoefs");
  if (!std::strchr("LGERN", rowtype) || !rowtype)
    raise(kQlvoErrInvalidArgument, "row type '%c' is not one of L G E R N", rowtype);
  if (norig < 0) raise(kQlvoErrInvalidArgument, "coefficient count %d is negative", norig);
  if (norig) {
    needPtr(cols, "origcolind");
    needPtr(coefs, "origrowcoef");
  }
  if (cn >= 0) checkSize(cn, norig, "origcolind");
  if (vn >= 0) checkSize(vn, norig, "origrowcoef");
  checkFinite(rhs, "right-hand side");
  std::vector<Coef> row;
  for (int k = 0; k < norig; ++k) {
    checkCol(p, cols[k]);
    checkFinite(coefs[k], "coefficient");
    row.push_back(Coef{cols[k], coefs[k]});
  }
  std::sort(row.begin(), row.end(), [](const Coef& a, const Coef& b) { return a.idx < b.idx; });
  std::vector<Coef> merged;
  for (auto& c : row) {
    if (!merged.empty() && merged.back().idx == c.idx)
      merged.back().val += c.val;
    else
      merged.push_back(c);
  }
  merged.erase(std::remove_if(merged.begin(), merged.end(), [](const Coef& c) { return c.val == 0; }), merged.end());
  *ncoefs = static_cast<int>(merged.size());
  if (maxcoefs == 0) return;
  if (maxcoefs < *ncoefs)
    raise(kQlvoErrBufferTooSmall, "capacity %d is less than the %d coefficients", maxcoefs, *ncoefs);
  needArray(outc, *ncoefs, "colind");
  needArray(outv, *ncoefs, "rowcoef");
  if (ocn >= 0) checkSize(ocn, *ncoefs, "colind");
  if (ovn >= 0) checkSize(ovn, *ncoefs, "rowcoef");
  for (int k = 0; k < *ncoefs; ++k) {
    outc[k] = merged[k].idx;
    outv[k] = merged[k].val;
  }
  if (outrhs) *outrhs = rhs;
  if (status) *status = 0;
}

void copyVector(const double* in, int64_t inn, double* out, int64_t outn, int len) {
  needArray(in, len, "input vector");
  needArray(out, len, "output vector");
  checkSize(inn, len, "input vector");
  checkSize(outn, len, "output vector");
  std::copy(in, in + len, out);
}

}  // namespace

#define QLVO_FN(NAME, ...) extern "C" QLVO_API int NAME(__VA_ARGS__)
#define BODY(NAME, ACCESS, ...)           \
  return guard(prob, #NAME, ACCESS, [&] { \
    __VA_ARGS__;                          \
    return 0;                             \
  })

static void calcSlacks(QLVOprob_s* p, const double* x, int64_t xn, double* s, int64_t sn) {
  needArray(x, p->ncols(), "solution");
  needArray(s, p->nrows(), "slacks");
  x = solutionOr(p, x, xn);
  if (sn >= 0) checkSize(sn, p->nrows(), "slacks");
  std::vector<double> a = activities(p, x);
  for (int i = 0; i < p->nrows(); ++i) s[i] = p->rhs[i] - a[i];
}
static void calcRedCosts(QLVOprob_s* p, const double* y, int64_t yn, const double* x, int64_t xn, double* d,
                         int64_t dn) {
  needArray(y, p->nrows(), "duals");
  needArray(d, p->ncols(), "djs");
  y = dualsOr(p, y, yn);
  if (x || !p->objQ.empty()) x = solutionOr(p, x, xn);
  if (dn >= 0) checkSize(dn, p->ncols(), "djs");
  std::vector<double> g = gradient(p, x);
  for (int i = 0; i < p->nrows(); ++i)
    for (auto& c : rowsOf(p)[i]) g[c.idx] -= c.val * y[i];
  std::copy(g.begin(), g.end(), d);
}
static void calcSolInfo(QLVOprob_s* p, const double* x, int64_t xn, const double* y, int64_t yn, int prop, double* v) {
  needPtr(v, "value");
  if (prop < kQlvoSolInfoMaxPrimalInfeas || prop > kQlvoSolInfoMaxCompSlack)
    raise(kQlvoErrInvalidArgument, "solution property %d is unknown (0..%d)", prop, kQlvoSolInfoMaxCompSlack);
  x = solutionOr(p, x, xn);
  const double* yy = nullptr;
  std::vector<double> d;
  if (prop >= kQlvoSolInfoMaxDualInfeas) {
    yy = dualsOr(p, y, yn);
    d = gradient(p, x);
    for (int i = 0; i < p->nrows(); ++i)
      for (auto& c : rowsOf(p)[i]) d[c.idx] -= c.val * yy[i];
  }
  Infeas f = infeasibilities(p, x, yy, yy ? d.data() : nullptr);
  const double vals[] = {f.pmax, f.psum, f.dmax, f.dsum, f.comp};
  *v = vals[prop];
}

QLVO_FN(QLVOcalcslacks, QLVOprob prob, const double* x, double* s) {
  BODY(QLVOcalcslacks, kRead, calcSlacks(prob, x, -1, s, -1));
}
QLVO_FN(QLVOcalcslacks_witharraysizes, QLVOprob prob, const double* x, int64_t xn, double* s, int64_t sn) {
  BODY(QLVOcalcslacks_witharraysizes, kRead, calcSlacks(prob, x, xn, s, sn));
}
QLVO_FN(QLVOcalcreducedcosts, QLVOprob prob, const double* y, const double* x, double* d) {
  BODY(QLVOcalcreducedcosts, kRead, calcRedCosts(prob, y, -1, x, -1, d, -1));
}
QLVO_FN(QLVOcalcreducedcosts_witharraysizes, QLVOprob prob, const double* y, int64_t yn, const double* x, int64_t xn,
        double* d, int64_t dn) {
  BODY(QLVOcalcreducedcosts_witharraysizes, kRead, calcRedCosts(prob, y, yn, x, xn, d, dn));
}
QLVO_FN(QLVOcalcobjective, QLVOprob prob, const double* x, double* v) {
  BODY(QLVOcalcobjective, kRead, needArray(x, prob->ncols(), "solution"); needPtr(v, "value");
       *v = objectiveN(prob, 0, solutionOr(prob, x, -1)));
}
QLVO_FN(QLVOcalcobjective_witharraysizes, QLVOprob prob, const double* x, int64_t xn, double* v) {
  BODY(QLVOcalcobjective_witharraysizes, kRead, needArray(x, prob->ncols(), "solution"); needPtr(v, "value");
       *v = objectiveN(prob, 0, solutionOr(prob, x, xn)));
}
QLVO_FN(QLVOcalcobjn, QLVOprob prob, int k, const double* x, double* v) {
  BODY(QLVOcalcobjn, kRead, needPtr(v, "value"); *v = objectiveN(prob, k, solutionOr(prob, x, -1)));
}
QLVO_FN(QLVOcalcobjn_witharraysizes, QLVOprob prob, int k, const double* x, int64_t xn, double* v) {
  BODY(QLVOcalcobjn_witharraysizes, kRead, needPtr(v, "value"); *v = objectiveN(prob, k, solutionOr(prob, x, xn)));
}
QLVO_FN(QLVOcalcsolinfo, QLVOprob prob, const double* x, const double* y, int prop, double* v) {
  BODY(QLVOcalcsolinfo, kRead, calcSolInfo(prob, x, -1, y, -1, prop, v));
}
QLVO_FN(QLVOcalcsolinfo_witharraysizes, QLVOprob prob, const double* x, int64_t xn, const double* y, int64_t yn,
        int prop, double* v) {
  BODY(QLVOcalcsolinfo_witharraysizes, kRead, calcSolInfo(prob, x, xn, y, yn, prop, v));
}
QLVO_FN(QLVOgetinfeas, QLVOprob prob, int* npv, int* nps, int* nds, int* ndv, int* mx, int* ms, int* md, int* mj) {
  BODY(QLVOgetinfeas, kRead, getInfeasImpl(prob, npv, nps, nds, ndv, mx, -1, ms, -1, md, -1, mj, -1));
}
QLVO_FN(QLVOgetinfeas_witharraysizes, QLVOprob prob, int* npv, int* nps, int* nds, int* ndv, int* mx, int64_t mxn,
        int* ms, int64_t msn, int* md, int64_t mdn, int* mj, int64_t mjn) {
  BODY(QLVOgetinfeas_witharraysizes, kRead,
       getInfeasImpl(prob, npv, nps, nds, ndv, mx, mxn, ms, msn, md, mdn, mj, mjn));
}
QLVO_FN(QLVOgetscaledinfeas, QLVOprob prob, int* npv, int* nps, int* nds, int* ndv, int* mx, int* ms, int* md,
        int* mj) {
  BODY(QLVOgetscaledinfeas, kRead, getInfeasImpl(prob, npv, nps, nds, ndv, mx, -1, ms, -1, md, -1, mj, -1));
}
QLVO_FN(QLVOgetscaledinfeas_witharraysizes, QLVOprob prob, int* npv, int* nps, int* nds, int* ndv, int* mx, int64_t mxn,
        int* ms, int64_t msn, int* md, int64_t mdn, int* mj, int64_t mjn) {
  BODY(QLVOgetscaledinfeas_witharraysizes, kRead,
       getInfeasImpl(prob, npv, nps, nds, ndv, mx, mxn, ms, msn, md, mdn, mj, mjn));
}
QLVO_FN(QLVOgetlastbarsol, QLVOprob prob, double* x, double* s, double* d, double* dj, int* status) {
  BODY(QLVOgetlastbarsol, kRead, lastBarSolImpl(prob, x, -1, s, -1, d, -1, dj, -1, status));
}
QLVO_FN(QLVOgetlastbarsol_witharraysizes, QLVOprob prob, double* x, int64_t xn, double* s, int64_t sn, double* d,
        int64_t dn, double* dj, int64_t djn, int* status) {
  BODY(QLVOgetlastbarsol_witharraysizes, kRead, lastBarSolImpl(prob, x, xn, s, sn, d, dn, dj, djn, status));
}
QLVO_FN(QLVOgetpresolvemap, QLVOprob prob, int* rowmap, int* colmap) {
  BODY(QLVOgetpresolvemap, kRead, {
    for (int i = 0; rowmap && i < prob->nrows(); ++i) rowmap[i] = i;
    for (int j = 0; colmap && j < prob->ncols(); ++j) colmap[j] = j;
  });
}
QLVO_FN(QLVOgetpresolvemap_witharraysizes, QLVOprob prob, int* rowmap, int64_t rn, int* colmap, int64_t cn) {
  BODY(QLVOgetpresolvemap_witharraysizes, kRead, {
    if (rowmap) checkSize(rn, prob->nrows(), "rowmap");
    if (colmap) checkSize(cn, prob->ncols(), "colmap");
    for (int i = 0; rowmap && i < prob->nrows(); ++i) rowmap[i] = i;
    for (int j = 0; colmap && j < prob->ncols(); ++j) colmap[j] = j;
  });
}
QLVO_FN(QLVOgetscale_witharraysizes, QLVOprob prob, int* rowscale, int64_t rn, int* colscale, int64_t cn) {
  BODY(QLVOgetscale_witharraysizes, kRead, {
    if (rowscale) checkSize(rn, prob->nrows(), "rowscale");
    if (colscale) checkSize(cn, prob->ncols(), "colscale");
    // the exponents given to QLVOscale, 0 where none were given
    const std::vector<int>& rs = prob->input.rowScale;
    const std::vector<int>& cs = prob->input.colScale;
    for (int i = 0; rowscale && i < prob->nrows(); ++i) rowscale[i] = i < static_cast<int>(rs.size()) ? rs[i] : 0;
    for (int j = 0; colscale && j < prob->ncols(); ++j) colscale[j] = j < static_cast<int>(cs.size()) ? cs[j] : 0;
  });
}
QLVO_FN(QLVOpresolverow, QLVOprob prob, char rowtype, int norig, const int* cols, const double* coefs, double rhs,
        int maxcoefs, int* ncoefs, int* outc, double* outv, double* outrhs, int* status) {
  BODY(QLVOpresolverow, kRead,
       presolveRowImpl(prob, rowtype, norig, cols, -1, coefs, -1, rhs, maxcoefs, ncoefs, outc, -1, outv, -1, outrhs,
                       status));
}
QLVO_FN(QLVOpresolverow_witharraysizes, QLVOprob prob, char rowtype, int norig, const int* cols, int64_t cn,
        const double* coefs, int64_t vn, double rhs, int maxcoefs, int* ncoefs, int* outc, int64_t ocn, double* outv,
        int64_t ovn, double* outrhs, int* status) {
  BODY(QLVOpresolverow_witharraysizes, kRead,
       presolveRowImpl(prob, rowtype, norig, cols, cn, coefs, vn, rhs, maxcoefs, ncoefs, outc, ocn, outv, ovn, outrhs,
                       status));
}
QLVO_FN(QLVOpresolvesol_witharraysizes, QLVOprob prob, const double* in, int64_t inn, double* out, int64_t outn) {
  BODY(QLVOpresolvesol_witharraysizes, kRead, copyVector(in, inn, out, outn, prob->ncols()));
}
QLVO_FN(QLVOpostsolvesol_witharraysizes, QLVOprob prob, const double* in, int64_t inn, double* out, int64_t outn) {
  BODY(QLVOpostsolvesol_witharraysizes, kRead, copyVector(in, inn, out, outn, prob->ncols()));
}
