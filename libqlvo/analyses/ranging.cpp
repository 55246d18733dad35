// Sensitivity of an optimal LP: cost, right-hand-side and bound ranging (HiGHS's ranging), estimated
// dual ranges of rows (re-solves beyond the ends of each rhs range) and the condition of the basis.
#include "analyses/analyses.h"
#include "highs/highs.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "interfaces/highs_c_api.h"

using namespace qlvo;

namespace {

double ours(double v) { return v >= kInf ? kInf : (v <= -kInf ? -kInf : v); }

struct Ranges {
  std::vector<double> costUp, costDn, bndUp, bndDn, rowUp, rowDn;
};

Ranges ranging(QLVOprob_s* p) {
  void* h = optimalLpHighs(p);
  int n = p->ncols(), m = p->nrows();
  Ranges r;
  r.costUp.resize(n);
  r.costDn.resize(n);
  r.bndUp.resize(n);
  r.bndDn.resize(n);
  r.rowUp.resize(m);
  r.rowDn.resize(m);
  if (Highs_getRanging(h, r.costUp.data(), nullptr, nullptr, nullptr, r.costDn.data(), nullptr, nullptr, nullptr,
                       r.bndUp.data(), nullptr, nullptr, nullptr, r.bndDn.data(), nullptr, nullptr, nullptr,
                       r.rowUp.data(), nullptr, nullptr, nullptr, r.rowDn.data(), nullptr, nullptr,
                       nullptr) == kHighsStatusError)
    raise(kQlvoErrNotAvailable, "ranging is not available for the last solve (an optimal simplex basis is needed)");
  // the costs' ranges in the units HiGHS solved in (the objective scaled by a power of two), back to ours
  double cmax = 0, cmin = INFINITY;
  for (double c : p->obj)
    if (c != 0 && std::isfinite(c)) cmax = std::max(cmax, std::fabs(c)), cmin = std::min(cmin, std::fabs(c));
  if (int e = objectiveScaleFor(cmax, cmin))
    for (auto* v : {&r.costUp, &r.costDn})
      for (double& c : *v)
        if (std::fabs(c) < kInf) c = std::ldexp(c, -e);
  return r;
}

void outputs(int n, int64_t in, std::initializer_list<std::pair<double*, int64_t>> outs) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "count %d is negative", n);
  if (in >= 0) checkSize(in, n, "index list");
  for (auto& [a, k] : outs) {
    if (n) needPtr(a, "output array");
    if (k >= 0) checkSize(k, n, "output array");
  }
}

void objsaImpl(QLVOprob_s* p, int n, const int* ind, int64_t in, double* lo, int64_t ln, double* up, int64_t un) {
  outputs(n, in, {{lo, ln}, {up, un}});
  for (int k = 0; k < n; ++k) checkCol(p, ind[k]);
  if (!n) return;
  Ranges r = ranging(p);
  for (int k = 0; k < n; ++k) {
    lo[k] = ours(r.costDn[ind[k]]);
    up[k] = ours(r.costUp[ind[k]]);
  }
}

// The rhs range of each row over which the basis stays optimal: HiGHS's ranging for a binding row;
// a nonbinding (basic) row's rhs may move up to its activity, and away from it without limit.
struct RhsRanges {
  Ranges r;
  std::vector<HighsInt> cs, rs;
  explicit RhsRanges(QLVOprob_s* p) : r(ranging(p)), cs(p->ncols()), rs(p->nrows()) {
    Highs_getBasis(p->highs, cs.data(), rs.data());
  }
  void of(QLVOprob_s* p, int i, double& lo, double& up) const {
    lo = ours(r.rowDn[i]);
    up = ours(r.rowUp[i]);
    if (rs[i] != kHighsBasisStatusBasic) return;
    double act = p->rhs[i] - p->res.slack[i];
    char t = p->rtype[i];
    lo = t == 'L' || t == 'R' ? act : -kInf;
    up = t == 'G' ? act : kInf;
  }
};

void rhssaImpl(QLVOprob_s* p, int n, const int* ind, int64_t in, double* lo, int64_t ln, double* up, int64_t un) {
  outputs(n, in, {{lo, ln}, {up, un}});
  for (int k = 0; k < n; ++k) checkRow(p, ind[k]);
  if (!n) return;
  RhsRanges rr(p);
  for (int k = 0; k < n; ++k) rr.of(p, ind[k], lo[k], up[k]);
}

void bndsaImpl(QLVOprob_s* p, int n, const int* ind, int64_t in, double* ll, int64_t lln, double* lu, int64_t lun,
               double* ul, int64_t uln, double* uu, int64_t uun) {
  outputs(n, in, {{ll, lln}, {lu, lun}, {ul, uln}, {uu, uun}});
  for (int k = 0; k < n; ++k) checkCol(p, ind[k]);
  if (!n) return;
  Ranges r = ranging(p);
  std::vector<HighsInt> cs(p->ncols()), rs(p->nrows());
  Highs_getBasis(p->highs, cs.data(), rs.data());
  for (int k = 0; k < n; ++k) {
    int j = ind[k];
    double x = p->res.x[j];
    // the inactive bound may move between the column's value and infinity
    ll[k] = -kInf;
    lu[k] = x;
    ul[k] = x;
    uu[k] = kInf;
    if (cs[j] == kHighsBasisStatusLower) {
      ll[k] = ours(r.bndDn[j]);
      lu[k] = ours(r.bndUp[j]);
    } else if (cs[j] == kHighsBasisStatusUpper) {
      ul[k] = ours(r.bndDn[j]);
      uu[k] = ours(r.bndUp[j]);
    }
  }
}

// The dual of row i in the LP re-solved with the rhs moved to v (false when it is not optimal).
bool dualAt(QLVOprob_s* p, Scratch& s, int i, double v, int iterlim, double& y) {
  QLVOprob_s* q = s.q;
  double old = q->rhs[i];
  setRowRhs(q, i, v);
  q->ctl[controlSlot(QLVO_LPITERLIMIT)].i = iterlim < 0 ? INT_MAX : iterlim;
  bool ok = false;
  try {
    Analysis& a = analysisOf(q);
    a.rowstat.assign(p->nrows(), 0);
    a.colstat.assign(p->ncols(), 0);
    if (QLVOgetbasis(p, a.rowstat.data(), a.colstat.data()) == 0) a.basisLoaded = true;
    s.solve(1, "d");
    ok = q->res.lpstatus == kQlvoLpOptimal && q->res.dualsAvail;
    if (ok) y = q->res.dual[i];
  } catch (const Error&) {
    ok = false;
  }
  setRowRhs(q, i, old);
  return ok;
}

void dualRangesImpl(QLVOprob_s* p, int n, const int* ind, int64_t in, int iterlim, double* mn, int64_t mnn, double* mx,
                    int64_t mxn) {
  outputs(n, in, {{mn, mnn}, {mx, mxn}});
  for (int k = 0; k < n; ++k) checkRow(p, ind[k]);
  if (!n) return;
  RhsRanges rr(p);
  Scratch s(p);
  for (int k = 0; k < n; ++k) {
    if (solveStopWanted(p)) raise(kQlvoErrNotAvailable, "interrupted");
    int i = ind[k];
    double y = p->res.dual[i], lo = y, hi = y, dn, up;
    // The duals of the bases next to this one: re-solves just beyond each end of the rhs range.
    rr.of(p, i, dn, up);
    for (auto [end, dir] : {std::pair{dn, -1.0}, std::pair{up, 1.0}}) {
      if (std::fabs(end) >= kInf || !std::isfinite(end)) continue;
      double v = end + dir * 1e-4 * std::max(1.0, std::fabs(end)), yy;
      if (dualAt(p, s, i, v, iterlim, yy)) {
        lo = std::min(lo, yy);
        hi = std::max(hi, yy);
      }
    }
    mn[k] = lo;
    mx[k] = hi;
  }
}

// ---- condition of the basis ---------------------------------------------------------------------

double normOf(const std::vector<std::vector<double>>& cols, int norm) {
  int m = static_cast<int>(cols.size());
  double v = 0;
  if (norm == 1) {
    for (auto& c : cols) {
      double s = 0;
      for (double e : c) s += std::fabs(e);
      v = std::max(v, s);
    }
  } else if (norm == 0) {
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (auto& c : cols) s += std::fabs(c[i]);
      v = std::max(v, s);
    }
  } else {
    for (auto& c : cols)
      for (double e : c) v += e * e;
    v = std::sqrt(v);
  }
  return v;
}

void stabilityImpl(QLVOprob_s* p, int type, int norm, int /*scaled*/, double* value) {
  needPtr(value, "value");
  if (type != 0)
    raise(kQlvoErrNotSupported, "basis stability type %d is not supported (0: condition number of the basis)", type);
  if (norm < 0 || norm > 2)
    raise(kQlvoErrInvalidArgument, "norm %d is unknown (0 infinity, 1 one-norm, 2 Frobenius)", norm);
  int m = p->nrows();
  if (m > 2000)
    raise(kQlvoErrNotSupported, "the condition number is computed for bases of at most 2000 rows (this one has %d)", m);
  void* h = basisHighs(p);
  if (!m) {
    *value = 0;
    return;
  }
  std::vector<HighsInt> basic(m);
  if (Highs_getBasicVariables(h, basic.data()) == kHighsStatusError)
    raise(kQlvoErrNotAvailable, "the basis could not be factorised");
  std::vector<std::vector<double>> B(m, std::vector<double>(m, 0.0)), Binv(m, std::vector<double>(m, 0.0));
  for (int k = 0; k < m; ++k) {
    if (basic[k] < 0) B[k][-basic[k] - 1] = 1.0;
  }
  for (int i = 0; i < m; ++i)
    for (auto& c : rowsOf(p)[i])
      for (int k = 0; k < m; ++k)
        if (basic[k] == c.idx) B[k][i] = c.val;
  std::vector<double> e(m, 0.0), x(m);
  for (int i = 0; i < m; ++i) {
    e[i] = 1.0;
    if (Highs_getBasisSolve(h, e.data(), x.data(), nullptr, nullptr) == kHighsStatusError)
      raise(kQlvoErrNotAvailable, "the basis could not be factorised");
    e[i] = 0.0;
    Binv[i] = x;  // column i of B^-1 (the signs of logical positions do not change any norm)
  }
  *value = normOf(B, norm) * normOf(Binv, norm);
}

}  // namespace

#define QLVO_FN(NAME, ...) extern "C" QLVO_API int NAME(__VA_ARGS__)
#define BODY(NAME, ACCESS, ...)           \
  return guard(prob, #NAME, ACCESS, [&] { \
    __VA_ARGS__;                          \
    return 0;                             \
  })

QLVO_FN(QLVOobjsa, QLVOprob prob, int n, const int* ind, double* lo, double* up) {
  BODY(QLVOobjsa, kRead, objsaImpl(prob, n, ind, -1, lo, -1, up, -1));
}
QLVO_FN(QLVOobjsa_witharraysizes, QLVOprob prob, int n, const int* ind, int64_t in, double* lo, int64_t ln, double* up,
        int64_t un) {
  BODY(QLVOobjsa_witharraysizes, kRead, objsaImpl(prob, n, ind, in, lo, ln, up, un));
}
QLVO_FN(QLVOrhssa, QLVOprob prob, int n, const int* ind, double* lo, double* up) {
  BODY(QLVOrhssa, kRead, rhssaImpl(prob, n, ind, -1, lo, -1, up, -1));
}
QLVO_FN(QLVOrhssa_witharraysizes, QLVOprob prob, int n, const int* ind, int64_t in, double* lo, int64_t ln, double* up,
        int64_t un) {
  BODY(QLVOrhssa_witharraysizes, kRead, rhssaImpl(prob, n, ind, in, lo, ln, up, un));
}
QLVO_FN(QLVObndsa, QLVOprob prob, int n, const int* ind, double* ll, double* lu, double* ul, double* uu) {
  BODY(QLVObndsa, kRead, bndsaImpl(prob, n, ind, -1, ll, -1, lu, -1, ul, -1, uu, -1));
}
QLVO_FN(QLVObndsa_witharraysizes, QLVOprob prob, int n, const int* ind, int64_t in, double* ll, int64_t lln, double* lu,
        int64_t lun, double* ul, int64_t uln, double* uu, int64_t uun) {
  BODY(QLVObndsa_witharraysizes, kRead, bndsaImpl(prob, n, ind, in, ll, lln, lu, lun, ul, uln, uu, uun));
}
QLVO_FN(QLVObasisstability, QLVOprob prob, int type, int norm, int scaled, double* value) {
  BODY(QLVObasisstability, kRead, stabilityImpl(prob, type, norm, scaled, value));
}
QLVO_FN(QLVOestimaterowdualranges, QLVOprob prob, int n, const int* ind, int iterlim, double* mn, double* mx) {
  return longCall(prob, "QLVOestimaterowdualranges", [&] {
    dualRangesImpl(prob, n, ind, -1, iterlim, mn, -1, mx, -1);
    return 0;
  });
}
QLVO_FN(QLVOestimaterowdualranges_witharraysizes, QLVOprob prob, int n, const int* ind, int64_t in, int iterlim,
        double* mn, int64_t mnn, double* mx, int64_t mxn) {
  return longCall(prob, "QLVOestimaterowdualranges_witharraysizes", [&] {
    dualRangesImpl(prob, n, ind, in, iterlim, mn, mnn, mx, mxn);
    return 0;
  });
}
