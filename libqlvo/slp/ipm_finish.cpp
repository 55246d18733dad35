// The interior point method's judgement of a point (ipm.h): the first-order test, and where the steps
// end, the point judged again with least-squares multipliers, or moved onto its active rows.
#include "slp/ipm.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

// The bounds' multipliers taken from the gradient of the Lagrangian, each column's on the side
// it points to (the barrier's keep products d z of about mu on bounds far away: from the minimum 0
// of 0.5 sum x^2 - 0.5e-6 x1^2 with x1 in [-1000, 1000], the steps stayed at 0 and the run stalled).
bool Ipm::optimalWithBoundMultipliers() {
  std::vector<double> r(g);
  for (size_t e = 0; e < jac.size(); ++e)
    if (jacMask[e]) r[md.jacCol[e]] -= y[md.jacRow[e]] * jac[e];
  std::vector<double> zl0 = zl, zu0 = zu;
  for (int j = 0; j < n; ++j) {
    if (fixed[j]) continue;
    zl[j] = hasL[j] ? std::max(r[j], 0.0) : 0.0;
    zu[j] = hasU[j] ? std::max(-r[j], 0.0) : 0.0;
  }
  if (optimal()) return true;
  zl.swap(zl0), zu.swap(zu0);
  return false;
}

// At a feasible point where the steps stop, the method's own multipliers may have been spoilt on
// the way (a step from a degenerate point, dependent rows): the point is judged again with the
// least-squares multipliers of its active rows (those of inequality rows away from their bounds
// held at 0), then also with the bounds' multipliers from the gradient. True when it then passes;
// the multipliers stay as they were otherwise.
bool Ipm::optimalWithLeastSquares() {
  if (rowViolation(c) > opt.feastol || halt()) return false;
  if (m == 0) return optimalWithBoundMultipliers();
  std::vector<double> one(n, 1.0), py(m, 0.0);
  for (int i = 0; i < m; ++i) {
    if (rkind[i] != kRange) continue;
    auto near = [&](double b) { return std::isfinite(b) && std::fabs(c[i] - b) <= 1e-6 * (1 + std::fabs(b)); };
    if (!near(rLo[i]) && !near(rUp[i])) py[i] = 1e20;
  }
  assemble(false, one, py, 0.0);
  for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] -= fixed[j] ? 0.0 : regP;
  if (!ldlt.factor(kkt, 1e-30)) return false;
  std::vector<double> rhs(n + m, 0.0);
  for (int j = 0; j < n; ++j) rhs[j] = fixed[j] ? 0.0 : -(g[j] - zl[j] + zu[j]);
  solveRefined(rhs);
  std::vector<double> y0 = y, vl0 = vl, vu0 = vu;
  for (int i = 0; i < m; ++i) {
    y[i] = rkind[i] == kFree ? 0.0 : rhs[n + i];
    if (rkind[i] != kRange) continue;
    if (sHasL[i]) vl[i] = std::max(y[i], 0.0);
    if (sHasU[i]) vu[i] = std::max(-y[i], 0.0);
  }
  if (optimal() || optimalWithBoundMultipliers()) return true;
  y.swap(y0), vl.swap(vl0), vu.swap(vu0);
  return false;
}

// A point the method's own test passes but the caller's refuses, its rows met within feastol but
// not well within it (the steps' symmetric directions, as a rotation of points on a circle, can
// keep them there): moved onto its active rows by least-norm steps dx = -J'(JJ')^-1 r (rows away
// from their bounds left to float), three at most, and offered to the caller again. True when the
// caller takes the moved point; the point is as it was otherwise.
bool Ipm::polished() {
  if (m == 0 || !opt.accept || halt()) return false;
  std::vector<double> x0 = x, c0 = c, g0 = g, jac0 = jac, gt0 = gterms;
  double f0v = f, before = rowViolation(c);
  auto restore = [&] { x = x0, c = c0, g = g0, jac = jac0, gterms = gt0, f = f0v; };
  std::vector<double> one(n, 1.0), py(m, 0.0), rhs;
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < m; ++i) {
      py[i] = 0;
      if (rkind[i] != kRange) continue;
      auto near = [&](double b) { return std::isfinite(b) && std::fabs(c[i] - b) <= 1e-6 * (1 + std::fabs(b)); };
      if (c[i] >= rLo[i] && c[i] <= rUp[i] && !near(rLo[i]) && !near(rUp[i])) py[i] = 1e20;
    }
    assemble(false, one, py, 0.0);
    for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] -= fixed[j] ? 0.0 : regP;
    if (!ldlt.factor(kkt, 1e-30) || halt()) break;
    rhs.assign(n + m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (rkind[i] == kEqual) rhs[n + i] = -(c[i] - rLo[i]);
      if (rkind[i] == kRange) rhs[n + i] = -(c[i] - std::min(rUp[i], std::max(rLo[i], c[i])));
    }
    solveRefined(rhs);
    for (int j = 0; j < n; ++j)
      if (!fixed[j]) x[j] = std::min(md.colUp[j], std::max(md.colLo[j], x[j] + rhs[j]));
    if (!evalAll() || !(rowViolation(c) < before)) break;
    before = rowViolation(c);
    if (before <= 1e-3 * opt.feastol) {
      if (opt.accept(x, unscaledY())) return true;
      break;
    }
  }
  restore();
  return false;
}

bool Ipm::optimal() {
  double stat, comp;
  // the first-order test's complementarity, and products d z small enough that the objective is
  // within about their sum of the barrier-free optimum
  double compProducts;
  errors(0, stat, compProducts);
  errors(-1, stat, comp);
  if (stat > opt.opttol || comp > opt.opttol || compProducts > 1e-2 * opt.opttol || rowViolation(c) > opt.feastol)
    return false;
  return !opt.accept || opt.accept(x, unscaledY()) || (rowViolation(c) > 1e-3 * opt.feastol && polished());
}

}  // namespace qlvo
