// The interior point method's filter line search along a Newton step (ipm.h), with second-order
// corrections.
#include "slp/ipm.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

// Backtracking from the largest step under a filter (pairs of the rows' violation theta and the
// barrier function phi that a trial point must improve on in one of them); false when no step
// down to the smallest worth taking is accepted. Where the violation is small and the step a
// good enough descent direction for phi, the trial point must decrease phi by Armijo's rule
// (an objective step); otherwise it must decrease theta or phi by a little against the current
// point (a violation step), and the current pair joins the filter. A penalty merit phi + nu theta
// would instead hold the steps to where the rows' curvature moves theta by little, a small share
// of the Newton step on curved rows far from the optimum.
bool Ipm::lineSearch(const Step& d, double amax) {
  double th = theta(c, s);
  double phi = barrier(f, x, s);
  double dphi = 0;
  for (int j = 0; j < n; ++j) {
    if (fixed[j]) continue;
    double gj = g[j] - (hasL[j] ? mu / distL(j) : 0.0) + (hasU[j] ? mu / distU(j) : 0.0);
    dphi += gj * d.dx[j];
  }
  for (int i = 0; i < m; ++i)
    if (rkind[i] == kRange)
      dphi += (-(sHasL[i] ? mu / sdistL(i) : 0.0) + (sHasU[i] ? mu / sdistU(i) : 0.0)) * d.ds[i];
  double round = 1e-14 * std::max(1.0, std::fabs(phi));  // rounding allowed for in phi's tests
  // an objective step: theta small, and phi's decrease along the step large against theta
  auto objectiveStep = [&](double a) {
    return th <= thetaMin && dphi < 0 && a * std::pow(-dphi, kSPhi) > std::pow(th, kSTheta);
  };
  double amin = kGammaTheta;
  if (dphi < 0) {
    amin = std::min(kGammaTheta, kGammaPhi * th / -dphi);
    if (th <= thetaMin) amin = std::min(amin, std::pow(th, kSTheta) / std::pow(-dphi, kSPhi));
  }
  amin = std::max(kAlphaMinFrac * amin, 1e-14);
  std::vector<double> xt(n), st(m), ct(m);
  double ft = 0, phit = 0, tht = 0;
  // the trial point x + a dx, s + a ds (into xt, st, ct, phit, tht); false where it cannot be evaluated
  auto trial = [&](const std::vector<double>& dx, const std::vector<double>& ds, double a) {
    // A column or slack within a few roundings of a bound, whose step the fraction to the boundary
    // keeps short of it, can land on the bound as the sum is rounded (the barrier then infinite, the
    // step refused, and every later one halved): it stays where it was. A QP's columns held one
    // rounding below bounds of 50 by multipliers of 2e9 had every step cut to half for 3,000 steps;
    // a chain of 5,000 differences so ended without an answer at 42 s, answered in 20 s now.
    auto stay = [](double v, double was, bool hasLo, double lo, bool hasUp, double up) {
      return (hasLo && !(v > lo)) || (hasUp && !(v < up)) ? was : v;
    };
    for (int j = 0; j < n; ++j)
      xt[j] = fixed[j] ? x[j] : stay(x[j] + a * dx[j], x[j], hasL[j], md.colLo[j], hasU[j], md.colUp[j]);
    for (int i = 0; i < m; ++i) st[i] = stay(s[i] + a * ds[i], s[i], sHasL[i], rLo[i], sHasU[i], rUp[i]);
    if (!values(xt, ft, ct)) return false;
    phit = barrier(ft, xt, st), tht = theta(ct, st);
    return std::isfinite(phit) && std::isfinite(tht);
  };
  // the tests of a trial point for the step a, and no point far more infeasible than any before (an
  // objective unbounded off the rows could pay for any violation)
  bool armijo = false;
  auto accept = [&](double a) {
    if (tht > thetaMax) return false;
    armijo = objectiveStep(a);
    bool ok = armijo ? phit <= phi + kEtaPhi * a * dphi + round
                     : tht <= (1 - kGammaTheta) * th || phit <= phi - kGammaPhi * th + round;
    if (!ok) return false;
    for (auto& [tf, pf] : filter)
      if (tht >= tf && phit >= pf + round) return false;
    return true;
  };
  auto take = [&](double a, double ay) {
    if (!armijo) filter.emplace_back((1 - kGammaTheta) * th, phi - kGammaPhi * th);
    x.swap(xt);
    s.swap(st);
    for (int i = 0; i < m; ++i) y[i] += ay * d.dy[i];
    alpha = a;
  };
  for (double a = amax; a >= amin; a *= 0.5) {
    if (halt()) return false;
    bool ok = trial(d.dx, d.ds, a);
    if (ok && accept(a)) {
      take(a, a);
      return true;
    }
    if (a != amax || !ok || !(tht >= th) || m == 0) continue;
    // the full step rejected as the rows' curvature moved them: second-order corrections, the
    // rows' residual at the trial point added to the step's
    std::vector<double> csoc(m);
    for (int i = 0; i < m; ++i) csoc[i] = a * rowResidual(i, c, s) + rowResidual(i, ct, st);
    Step sc;
    double thPrev = tht;
    for (int k = 0; k < 4 && !halt(); ++k) {
      direction(csoc, sc);
      double as = primalMax(sc, std::max(kTau, 1 - mu));
      if (!trial(sc.dx, sc.ds, as)) break;
      if (accept(a)) {
        take(a, a);
        ++socs;
        return true;
      }
      if (tht > kKappaSoc * thPrev) break;
      thPrev = tht;
      for (int i = 0; i < m; ++i) csoc[i] = as * csoc[i] + rowResidual(i, ct, st);
    }
  }
  return false;
}

}  // namespace qlvo
