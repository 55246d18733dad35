// The interior point method's Newton step (ipm.h): the factorisation with its inertia correction, the
// direction, Mehrotra's probe for the barrier parameter, the fraction to the boundary and the bound
// multipliers' update.
#include "slp/ipm.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

// Factorises with the smallest shift (from dwMin) that gives the right inertia; dwUsed: that shift.
// False when none does.
bool Ipm::factorise(const std::vector<double>& px, const std::vector<double>& py, double dwMin) {
  double dw = dwMin;
  for (int attempt = 0; attempt < 60; ++attempt) {
    assemble(true, px, py, dw);
    bool ok = ldlt.factor(kkt, 1e-30);
    if (ldlt.stopped()) return false;
    if (ok && ldlt.positive() == n && ldlt.negative() == m) {
      if (dw > 0) dwLast = dw;
      dwUsed = dw;
      return true;
    }
    if (opt.wideRows && regDualCap < kRegDualWide) {  // the same shift once more, the cap raised
      regDualCap = kRegDualWide;
      continue;
    }
    if (dw == 0)
      dw = dwLast == 0 ? 1e-4 : std::max(1e-20, dwLast / 3);
    else
      dw *= dwLast == 0 ? 100 : 8;
    if (dw > 1e40) break;
  }
  return false;
}

bool Ipm::newtonStep(Step& d) {
  std::vector<double> lam(m);
  for (int i = 0; i < m; ++i) lam[i] = -y[i] * sc[i];
  if (!md.hessian(x.data(), sf, lam.data())) {
    why = "the Hessian cannot be evaluated";
    return false;
  }
  std::vector<double> px(n, 0.0), py(m, 0.0);
  sigS.assign(m, 0.0);
  rs.assign(m, 0.0);
  for (int j = 0; j < n; ++j) {
    if (hasL[j]) px[j] += zl[j] / distL(j);
    if (hasU[j]) px[j] += zu[j] / distU(j);
  }
  for (int i = 0; i < m; ++i) {
    if (rkind[i] != kRange) continue;
    if (sHasL[i]) sigS[i] += vl[i] / sdistL(i);
    if (sHasU[i]) sigS[i] += vu[i] / sdistU(i);
    py[i] = 1 / sigS[i];
  }
  // (probing: the affine step first, mu = 0, then the step of the mu the probe gives)
  if (adaptive) muSafe = std::max(mu, meanProduct()), mu = 0;
  slackGradient();
  std::vector<double> rc(m);
  for (int i = 0; i < m; ++i) rc[i] = rowResidual(i, c, s);
  // the shift raised where the factor lost its accuracy (ipm_refine.cpp)
  AccuracyShift shift;
  double dwMin = 0;
  while (true) {
    if (!factorise(px, py, dwMin)) {
      if (!ldlt.stopped()) why = "no shift of the Hessian makes the Newton system solvable";
      if (adaptive) mu = muSafe;
      return false;
    }
    direction(rc, d);
    if (!shift.again({solveError, factorError}, dwUsed, dwMin) || halt()) break;
  }
  if (adaptive) {
    mu = probe(d);
    slackGradient();
    direction(rc, d);
  }
  d.dzl.assign(n, 0.0), d.dzu.assign(n, 0.0), d.dvl.assign(m, 0.0), d.dvu.assign(m, 0.0);
  for (int j = 0; j < n; ++j) {
    if (hasL[j]) d.dzl[j] = (mu - zl[j] * d.dx[j]) / distL(j) - zl[j];
    if (hasU[j]) d.dzu[j] = (mu + zu[j] * d.dx[j]) / distU(j) - zu[j];
  }
  for (int i = 0; i < m; ++i) {
    if (sHasL[i]) d.dvl[i] = (mu - vl[i] * d.ds[i]) / sdistL(i) - vl[i];
    if (sHasU[i]) d.dvu[i] = (mu + vu[i] * d.ds[i]) / sdistU(i) - vu[i];
  }
  return true;
}

// rs: the slacks' part of the barrier gradient at the current mu
void Ipm::slackGradient() {
  for (int i = 0; i < m; ++i)
    if (rkind[i] == kRange) rs[i] = y[i] - (sHasL[i] ? mu / sdistL(i) : 0.0) + (sHasU[i] ? mu / sdistU(i) : 0.0);
}

// f(distance, its change along a, multiplier, its change along a) for each bound of a column or a
// slack, a an affine step (mu = 0; null: none)
template <class F>
void Ipm::eachBound(const Step* a, F f) const {
  for (int j = 0; j < n; ++j) {
    double dx = a ? a->dx[j] : 0.0;
    if (hasL[j]) f(distL(j), dx, zl[j], -zl[j] * dx / distL(j) - zl[j]);
    if (hasU[j]) f(distU(j), -dx, zu[j], zu[j] * dx / distU(j) - zu[j]);
  }
  for (int i = 0; i < m; ++i) {
    double ds = a ? a->ds[i] : 0.0;
    if (sHasL[i]) f(sdistL(i), ds, vl[i], -vl[i] * ds / sdistL(i) - vl[i]);
    if (sHasU[i]) f(sdistU(i), -ds, vu[i], vu[i] * ds / sdistU(i) - vu[i]);
  }
}

// The mean of the bounds' products distance times multiplier (0: no bound)
double Ipm::meanProduct() const {
  double sum = 0;
  int count = 0;
  eachBound(nullptr, [&](double dist, double, double z, double) { sum += dist * z, ++count; });
  return count ? sum / count : 0.0;
}

// Mehrotra's probe: from the affine step a, taken as far as the bounds allow in the primal and the
// dual, the mean product there over the mean now, cubed, times the mean now (at least muLeast)
double Ipm::probe(const Step& a) const {
  double ap = primalMax(a, 1.0), ad = 1, now = 0, after = 0;
  int count = 0;
  eachBound(&a, [&](double, double, double z, double dz) {
    if (dz < 0) ad = std::min(ad, -z / dz);
  });
  eachBound(&a, [&](double dist, double dd, double z, double dz) {
    now += dist * z, after += (dist + ap * dd) * (z + ad * dz), ++count;
  });
  if (count == 0 || !(now > 0)) return muLeast;
  double ratio = std::min(1.0, std::max(0.0, after / now));
  if (!std::isfinite(ratio)) ratio = 1;
  double sigma = ratio * ratio * ratio;
  // (after a step the line search cut short, no lower than kAdaptiveHold: a barrier falling faster
  // than the rows' violation left points off the rows whose later steps crawled)
  if (alpha < kAdaptiveShort) sigma = std::max(sigma, kAdaptiveHold);
  return std::max(muLeast, sigma * now / count);
}

// dx, ds, dy of the factorised system with the rows' residual rc (c - s, c - b): the Newton step
// for the current residual, a second-order correction for one taken at a trial point.
void Ipm::direction(const std::vector<double>& rc, Step& d) {
  std::vector<double> rhs(n + m, 0.0);
  for (int j = 0; j < n; ++j) {
    if (fixed[j]) continue;
    double r = g[j];
    if (hasL[j]) r -= mu / distL(j);
    if (hasU[j]) r += mu / distU(j);
    rhs[j] = -r;
  }
  for (size_t e = 0; e < jac.size(); ++e)
    if (jacMask[e]) rhs[md.jacCol[e]] += y[md.jacRow[e]] * jac[e];
  for (int i = 0; i < m; ++i)
    if (rkind[i] != kFree) rhs[n + i] = -(rc[i] + (rkind[i] == kRange ? rs[i] / sigS[i] : 0.0));
  double rcMax = 0;
  for (int i = 0; i < m; ++i) rcMax = std::max(rcMax, std::fabs(rc[i]));
  rowsNeed = std::max(kKrylovRows * rcMax, kKrylovFloor * opt.feastol);
  solveRefined(rhs);
  rowsNeed = INFINITY;
  d.dx.assign(rhs.begin(), rhs.begin() + n);
  d.dy.assign(m, 0.0);
  d.ds.assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    if (rkind[i] == kFree) continue;
    d.dy[i] = -rhs[n + i];
    if (rkind[i] == kRange) d.ds[i] = (-rs[i] - d.dy[i]) / sigS[i];
  }
}

// The largest step in (0, 1] keeping v + a dv >= (1 - tau) v.
double Ipm::toBoundary(const std::vector<double>& v, const std::vector<double>& dv, double tau) {
  double a = 1;
  for (size_t k = 0; k < v.size(); ++k)
    if (dv[k] < 0) a = std::min(a, -tau * v[k] / dv[k]);
  return a;
}

double Ipm::primalMax(const Step& d, double tau) const {
  double a = 1;
  for (int j = 0; j < n; ++j) {
    if (hasL[j] && d.dx[j] < 0) a = std::min(a, -tau * distL(j) / d.dx[j]);
    if (hasU[j] && d.dx[j] > 0) a = std::min(a, tau * distU(j) / d.dx[j]);
  }
  for (int i = 0; i < m; ++i) {
    if (sHasL[i] && d.ds[i] < 0) a = std::min(a, -tau * sdistL(i) / d.ds[i]);
    if (sHasU[i] && d.ds[i] > 0) a = std::min(a, tau * sdistU(i) / d.ds[i]);
  }
  return a;
}

void Ipm::updateBoundDuals(const Step& d, double tau) {
  double az = std::min({toBoundary(zl, d.dzl, tau), toBoundary(zu, d.dzu, tau), toBoundary(vl, d.dvl, tau),
                        toBoundary(vu, d.dvu, tau)});
  auto upd = [&](std::vector<double>& z, const std::vector<double>& dz, const std::vector<char>& has, auto dist) {
    for (size_t k = 0; k < z.size(); ++k) {
      if (!has[k]) continue;
      z[k] += az * dz[k];
      double dk = dist(static_cast<int>(k));
      double hold = adaptive ? std::max(mu, muSafe) : mu;
      z[k] = std::max(std::min(z[k], kKappaSigma * hold / dk), mu / (kKappaSigma * dk));
    }
  };
  upd(zl, d.dzl, hasL, [&](int j) { return distL(j); });
  upd(zu, d.dzu, hasU, [&](int j) { return distU(j); });
  upd(vl, d.dvl, sHasL, [&](int i) { return sdistL(i); });
  upd(vu, d.dvu, sHasU, [&](int i) { return sdistU(i); });
}

}  // namespace qlvo
