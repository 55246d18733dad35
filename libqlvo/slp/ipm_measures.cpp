// The interior point method's measures of an iterate (ipm.h): the rows' violation, the first-order
// and barrier problems' errors, the barrier function and the rows' residual norm.
#include "slp/ipm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlvo {

// The largest violation of the rows' bounds by c(x) (scaled), in the rows' own units.
double Ipm::rowViolation(const std::vector<double>& cc) const {
  double v = 0;
  for (int i = 0; i < m; ++i) {
    if (rkind[i] == kFree) continue;
    v = std::max({v, (rLo[i] - cc[i]) / sc[i], (cc[i] - rUp[i]) / sc[i]});
  }
  return v;
}

// The same beyond the rounding of each row's terms |J_ij x_j| at x (kRoundTerms units of rounding
// of their sum): far out a row's value is known to no better (terms of 1e30 cancelling to 1 leave
// an error of 1e14 or more).
double Ipm::rowViolationBeyondRounding() const {
  constexpr double kRoundTerms = 100 * std::numeric_limits<double>::epsilon();
  std::vector<double> terms(m, 0.0);
  for (size_t e = 0; e < jac.size(); ++e) terms[md.jacRow[e]] += std::fabs(jac[e] * x[md.jacCol[e]]);
  double v = 0;
  for (int i = 0; i < m; ++i) {
    if (rkind[i] == kFree) continue;
    v = std::max(v, (std::max(rLo[i] - c[i], c[i] - rUp[i]) - kRoundTerms * terms[i]) / sc[i]);
  }
  return v;
}

// ---- errors ----
// Stationarity (x and s), and complementarity: with target >= 0 the barrier problem's error
// |d z - target| of each distance d to a bound and its multiplier z, each column (slack) on its own
// scale, max(1, its gradient terms |g_j|, sum_i |y_i a_ij|, its bound multipliers). Below 0 the
// first-order test's: a slack's min(v, d / (1 + |bound|)); a column's residual grad f - J'y as the
// solver's own test takes it, with no bound multipliers (one that a bound needs may lie beyond the
// barrier's reach, exp(100 x) at x = 1, and those of a column inside its range are the barrier's):
// over the column's scale (its terms, at least its floor opt.floor, scaled: a tiny objective is
// judged on its own scale), or the distance to the bound that would hold it where that is smaller.
// A bounded column's residual on the scale of its range: the objective's first-order change across
// the range, |r_j| (u - l), over rangeTop (the largest such change of the start's gradient terms), or
// the share of the range left to the bound that would hold it where that is smaller. Unlike the
// floor, this is the same whatever the scale of the objective or of the column (a column whose terms
// are a millionth of the others' is judged on its own).
double Ipm::acrossRange(int j, double r) const {
  double range = md.colUp[j] - md.colLo[j];
  double e = std::fabs(r) * range / rangeTop;
  if (r > 0) e = std::min(e, distL(j) / std::min(range, 1 + std::fabs(md.colLo[j])));
  if (r < 0) e = std::min(e, distU(j) / std::min(range, 1 + std::fabs(md.colUp[j])));
  return e;
}

void Ipm::errors(double target, double& stat, double& comp) const {
  std::vector<double> r(g), t(n, 0.0);
  for (size_t e = 0; e < jac.size(); ++e)
    if (jacMask[e]) {
      double v = y[md.jacRow[e]] * jac[e];
      r[md.jacCol[e]] -= v;
      t[md.jacCol[e]] += std::fabs(v);
    }
  stat = 0;
  comp = 0;
  auto pair = [&](double d, double z, double bound, double own) {
    comp = std::max(comp, target >= 0 ? std::fabs(d * z - target) / own
                                      : std::min(z / own, d / (1 + std::fabs(bound))));
  };
  for (int j = 0; j < n; ++j) {
    if (fixed[j]) continue;
    if (target < 0) {
      double own = std::max({(static_cast<int>(opt.floor.size()) == n ? opt.floor[j] : 1.0) * sf, gterms[j], t[j]});
      double e = r[j] == 0 ? 0.0 : own > 0 ? std::fabs(r[j]) / own : INFINITY;
      if (r[j] > 0 && hasL[j]) e = std::min(e, distL(j) / (1 + std::fabs(md.colLo[j])));
      if (r[j] < 0 && hasU[j]) e = std::min(e, distU(j) / (1 + std::fabs(md.colUp[j])));
      if (opt.rangeTest && hasL[j] && hasU[j] && rangeTop > 0) e = std::max(e, acrossRange(j, r[j]));
      stat = std::max(stat, e);
      continue;
    }
    double own = std::max({1.0, gterms[j], t[j], zl[j], zu[j]});
    stat = std::max(stat, std::fabs(r[j] - zl[j] + zu[j]) / own);
    if (hasL[j]) pair(distL(j), zl[j], md.colLo[j], own);
    if (hasU[j]) pair(distU(j), zu[j], md.colUp[j], own);
  }
  for (int i = 0; i < m; ++i) {
    if (rkind[i] != kRange) continue;
    double own = std::max({1.0, std::fabs(y[i]), vl[i], vu[i]});
    stat = std::max(stat, std::fabs(y[i] - vl[i] + vu[i]) / own);
    if (sHasL[i]) pair(sdistL(i), vl[i], rLo[i], own);
    if (sHasU[i]) pair(sdistU(i), vu[i], rUp[i], own);
  }
}

double Ipm::infeasibility() const {
  double v = 0;
  for (int i = 0; i < m; ++i) v = std::max(v, std::fabs(rowResidual(i, c, s)));
  return v;
}

// phi_mu at (xx, ss) with objective ff
double Ipm::barrier(double ff, const std::vector<double>& xx, const std::vector<double>& ss) const {
  double b = ff;
  for (int j = 0; j < n; ++j) {
    if (hasL[j]) b -= mu * std::log(xx[j] - md.colLo[j]);
    if (hasU[j]) b -= mu * std::log(md.colUp[j] - xx[j]);
  }
  for (int i = 0; i < m; ++i) {
    if (sHasL[i]) b -= mu * std::log(ss[i] - rLo[i]);
    if (sHasU[i]) b -= mu * std::log(rUp[i] - ss[i]);
  }
  return b;
}

double Ipm::theta(const std::vector<double>& cc, const std::vector<double>& ss) const {
  double t = 0;
  for (int i = 0; i < m; ++i) t += std::fabs(rowResidual(i, cc, ss));
  return t;
}

}  // namespace qlvo
