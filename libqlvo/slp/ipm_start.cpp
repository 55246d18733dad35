// The interior point method's set-up (ipm.h): the columns' and rows' kinds, the KKT matrix's pattern
// and values, the evaluations scaled, the scales from the gradients at the start, and the start itself.
#include "slp/ipm.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

// ---- set-up ----
void Ipm::classify() {
  fixed.assign(n, 0), hasL.assign(n, 0), hasU.assign(n, 0);
  for (int j = 0; j < n; ++j) {
    double l = md.colLo[j], u = md.colUp[j];
    fixed[j] = l == u;
    hasL[j] = !fixed[j] && std::isfinite(l);
    hasU[j] = !fixed[j] && std::isfinite(u);
  }
  rkind.assign(m, kFree), sHasL.assign(m, 0), sHasU.assign(m, 0);
  for (int i = 0; i < m; ++i) {
    double l = rLo[i], u = rUp[i];
    if (l == u)
      rkind[i] = kEqual;
    else if (std::isfinite(l) || std::isfinite(u))
      rkind[i] = kRange, sHasL[i] = std::isfinite(l), sHasU[i] = std::isfinite(u);
  }
}

bool Ipm::buildKkt() {
  int N = n + m;
  const SymMatrix& h = md.hess;
  std::vector<std::vector<int>> jacOfCol(n);
  for (size_t e = 0; e < md.jacRow.size(); ++e) jacOfCol[md.jacCol[e]].push_back(static_cast<int>(e));
  kkt.n = N;
  kkt.start.assign(N + 1, 0);
  kkt.row.clear();
  diagPos.assign(N, 0);
  hessPos.assign(h.row.size(), 0);
  jacPos.assign(md.jacRow.size(), 0);
  hessMask.assign(h.row.size(), 1);
  jacMask.assign(md.jacRow.size(), 1);
  for (int j = 0; j < N; ++j) {
    kkt.start[j] = static_cast<int>(kkt.row.size());
    diagPos[j] = static_cast<int>(kkt.row.size());
    kkt.row.push_back(j);
    if (j >= n) continue;
    for (int q = h.start[j]; q < h.start[j + 1]; ++q) {
      hessPos[q] = static_cast<int>(kkt.row.size());
      hessMask[q] = !fixed[j] && !fixed[h.row[q]];
      kkt.row.push_back(h.row[q]);
    }
    for (int e : jacOfCol[j]) {
      jacPos[e] = static_cast<int>(kkt.row.size());
      jacMask[e] = !fixed[j] && rkind[md.jacRow[e]] != kFree;
      kkt.row.push_back(n + md.jacRow[e]);
    }
  }
  kkt.start[N] = static_cast<int>(kkt.row.size());
  kkt.val.assign(kkt.row.size(), 0.0);
  ldlt.cancelShare = kPivotCancel;
  return ldlt.analyse(kkt, opt.maxFill);
}

// The KKT values: the Hessian block (hess.val, W), the primal diagonal px (Sx) and dual diagonal
// py (Ss^-1, 0 for equality rows), with the shift dw on the primal block.
void Ipm::assemble(bool withHess, const std::vector<double>& px, const std::vector<double>& py, double dw) {
  std::fill(kkt.val.begin(), kkt.val.end(), 0.0);
  if (withHess)
    for (size_t q = 0; q < hessPos.size(); ++q)
      if (hessMask[q]) kkt.val[hessPos[q]] += md.hess.val[q];
  for (size_t e = 0; e < jacPos.size(); ++e)
    if (jacMask[e]) kkt.val[jacPos[e]] += jac[e];
  for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] += fixed[j] ? 1.0 : px[j] + dw + regP;
  // the dual block's regularisation at most kRegRel of each row's own pivot (its Jacobian entries'
  // squares over their columns' diagonal): at a larger share, as where columns near their bounds
  // carry barrier terms of 1e10, the factors solve another system, whose steps the refinement
  // does not bring back to the rows' linearisation and the line search then refuses
  regD.assign(m, kRegDual);
  if (withHess) {
    std::vector<double> own(m, 0.0);
    for (size_t e = 0; e < jacPos.size(); ++e)
      if (jacMask[e])
        own[md.jacRow[e]] += jac[e] * jac[e] / std::max(std::fabs(kkt.val[diagPos[md.jacCol[e]]]), regP);
    for (int i = 0; i < m; ++i) regD[i] = std::max(kRegDualMin, std::min(regDualCap, kRegRel * own[i]));
  }
  for (int i = 0; i < m; ++i) kkt.val[diagPos[n + i]] = rkind[i] == kFree ? -1.0 : -(py[i] + regD[i]);
}

// Solves the factorised system for rhs (in place), refined against the matrix without the static
// regularisation (ipm_refine.cpp); solveError, factorError: the accuracy of that solve.
void Ipm::solveRefined(std::vector<double>& rhs) {
  std::vector<double> reg(kkt.n);
  for (int k = 0; k < kkt.n; ++k)
    reg[k] = k < n ? (fixed[k] ? 0.0 : regP) : (rkind[k - n] == kFree ? 0.0 : -regD[k - n]);
  int krylov = mending && rowsNeed < INFINITY ? opt.krylovSteps : 0;
  std::vector<double> b;
  if (krylov > 0) b = rhs;
  SolveAccuracy acc = refinedSolve(kkt, ldlt, reg, rhs);
  if (krylov > 0) krylovRows(b, reg, rhs, acc, krylov);
  solveError = acc.solve, factorError = acc.factor;
}

// A step of (nearly) full length that leaves most of the rows' residual as it was: on linear rows
// an exact Newton step mends it all, so the solves fall short along the rows, where the dual
// regularisation stands in for their least eigenvalues (rows nearly dependent: LISWET's 10,000
// second differences, whose Gram matrix's least eigenvalues lie near 1e-15). Where the caller
// allows (opt.krylovSteps), the run's dual regularisation is then lowered to opt.regDual and its
// solves go on by GMRES (krylovRows). Not from the start: on rows that are not so, the smaller
// regularisation breaks factors (a QP of rows nearly multiples of one another then ended without
// an optimal claim) and slows others (CONT-100: 60 s where 0.6 s did).
void Ipm::mendRows(double before) {
  if (mending || refused || opt.krylovSteps <= 0 || m == 0 || !(alpha >= kMendAlpha) ||
      !(before > kMendFloor * opt.feastol) || !(infeasibility() > kMendShare * before))
    return;
  if (opt.mayMend && !opt.mayMend()) {
    refused = true;
    return;
  }
  mending = true;
  if (opt.regDual > 0) regDualCap = std::min(regDualCap, opt.regDual);
}

// Where the refined solve of a Newton step leaves the rows' part of the residual above rowsNeed
// (which direction() sets: a share of the rows' residual the step is to mend) and above the
// columns' part: GMRES until neither part is above the larger of rowsNeed and the columns' part
// (krylovNewtonSolve)
void Ipm::krylovRows(const std::vector<double>& b, const std::vector<double>& reg, std::vector<double>& sol,
                     SolveAccuracy& acc, int steps) {
  int N = kkt.n;
  std::vector<double> r;
  kkt.multiply(sol, r);
  double bmax = 0, rcol = 0, rrow = 0;
  for (int k = 0; k < N; ++k) {
    r[k] = b[k] - r[k] + reg[k] * sol[k];
    bmax = std::max(bmax, std::fabs(b[k]));
    (k < n ? rcol : rrow) = std::max(k < n ? rcol : rrow, std::fabs(r[k]));
  }
  double target = std::max({rcol, rowsNeed, kKrylovTo * (1 + bmax)});
  if (!(rrow > target) || !std::isfinite(rrow)) return;
  std::vector<double> wt(N, 1 / target);
  double e = krylovNewtonSolve(kkt, ldlt, reg, b, sol, wt, steps, opt.stop);
  acc.solve = std::min(acc.solve, e * target / (1 + bmax));
}

bool Ipm::evalAll() {
  g.assign(n, 0.0);
  c.assign(m, 0.0);
  jac.assign(md.jacRow.size(), 0.0);
  if (!md.objective(x.data(), f, g.data()) || !md.rows(x.data(), c.data(), jac.data()) || !std::isfinite(f))
    return false;
  const std::vector<double>* t = md.gradTerms();
  gterms.resize(n);
  for (int j = 0; j < n; ++j) gterms[j] = sf * std::max(std::fabs(g[j]), t ? (*t)[j] : 0.0);
  f *= sf;
  for (double& v : g) v *= sf;
  for (int i = 0; i < m; ++i) c[i] *= sc[i];
  for (size_t e = 0; e < jac.size(); ++e) jac[e] *= sc[md.jacRow[e]];
  return true;
}

// f and c at xx, scaled (no derivatives)
bool Ipm::values(const std::vector<double>& xx, double& ff, std::vector<double>& cc) {
  if (!md.objective(xx.data(), ff, nullptr) || !std::isfinite(ff) || !md.rows(xx.data(), cc.data(), nullptr))
    return false;
  ff *= sf;
  for (int i = 0; i < m; ++i) cc[i] *= sc[i];
  return true;
}

// The scales from the gradients at the (unscaled) start, applied to what evalAll computed there.
void Ipm::scale() {
  double gmax = 0;
  for (double v : g) gmax = std::max(gmax, std::fabs(v));
  std::vector<double> jmax(m, 0.0);
  for (size_t e = 0; e < jac.size(); ++e)
    if (jacMask[e]) jmax[md.jacRow[e]] = std::max(jmax[md.jacRow[e]], std::fabs(jac[e]));
  auto factor = [](double v) { return std::isfinite(v) && v > kScaleMax ? std::max(kScaleMin, kScaleMax / v) : 1.0; };
  // (no smaller than kScaleMin, where a steep start would leave the objective nothing near the
  // optimum, as exp(100 x) from x = 5 or (x - 1e16)^2 from 0; an objective of larger constant
  // curvature by as much again, so that its scaled curvature stays above kScaleMin: x^2 + y^2 +
  // 1e200 xy, scaled by kScaleMin to 1e192, lost the barrier and the steps' rounding tests, and
  // its runs from either side of the saddle at 0 ended unfinished where they began)
  double least = kScaleMin / std::max(1.0, std::isfinite(opt.curvature) ? opt.curvature : 1.0);
  sf = std::isfinite(gmax) && gmax > kScaleMax ? std::max(least, kScaleMax / gmax) : 1.0;
  // an objective of tiny magnitude scaled up (its largest gradient entry to 1): the barrier, the
  // regularisation and the steps' rounding tests work on an objective of ordinary size
  if (gmax > 0 && gmax < kScaleUp) sf = std::min(1 / kScaleMin, 1 / gmax);
  objShare = opt.convexQp && sf < kObjectiveFar ? std::max(kObjectiveShareLeast, sf) : 1.0;
  regP = kRegPrimal * objShare;
  f *= sf;
  for (double& v : g) v *= sf;
  for (double& v : gterms) v *= sf;
  for (int i = 0; i < m; ++i) {
    sc[i] = factor(jmax[i]);
    c[i] *= sc[i], rLo[i] *= sc[i], rUp[i] *= sc[i];
  }
  for (size_t e = 0; e < jac.size(); ++e) jac[e] *= sc[md.jacRow[e]];
}

// The multipliers of the rows and bounds of the problem as stated.
std::vector<double> Ipm::unscaledY() const {
  std::vector<double> yu(m);
  for (int i = 0; i < m; ++i) yu[i] = y[i] * sc[i] / sf;
  return yu;
}

// ---- start ----
bool Ipm::start(const std::vector<double>& x0) {
  rLo = md.rowLo, rUp = md.rowUp;
  sc.assign(m, 1.0);
  sf = 1;
  classify();
  x = x0;
  x.resize(n, 0.0);
  for (int j = 0; j < n; ++j) {
    double l = md.colLo[j], u = md.colUp[j];
    if (fixed[j]) {
      x[j] = l;
      continue;
    }
    x[j] = boundPush(x[j], l, u);
  }
  if (!evalAll()) {
    why = "the starting point cannot be evaluated";
    return false;
  }
  started = true;
  adaptive = adaptiveTried = false, bestError = INFINITY, adaptiveBad = 0;
  ldlt.stop = opt.stop;
  if (!buildKkt()) {
    why = ldlt.stopped() ? "stopped" : "the factor of the KKT matrix would be too large";
    return started = false;
  }
  scale();
  f0 = f;
  rangeTop = 0;
  for (int j = 0; j < n; ++j)
    if (hasL[j] && hasU[j]) rangeTop = std::max(rangeTop, gterms[j] * (md.colUp[j] - md.colLo[j]));
  if (!std::isfinite(rangeTop)) rangeTop = 0;
  s.assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    if (rkind[i] != kRange) continue;
    s[i] = boundPush(c[i], rLo[i], rUp[i]);
  }
  thetaMax = 1e4 * std::max(1.0, theta(c, s));
  thetaMin = 1e-4 * std::max(1.0, theta(c, s));
  zl.assign(n, 0.0), zu.assign(n, 0.0), vl.assign(m, 0.0), vu.assign(m, 0.0);
  for (int j = 0; j < n; ++j) zl[j] = hasL[j] ? 1.0 : 0.0, zu[j] = hasU[j] ? 1.0 : 0.0;
  for (int i = 0; i < m; ++i) vl[i] = sHasL[i] ? 1.0 : 0.0, vu[i] = sHasU[i] ? 1.0 : 0.0;
  // (a convex QP's probed from its first steps: at most kStartProducts times mu over their distance)
  if (opt.convexQp && opt.adaptiveAfter == 1) {
    auto cap = [&](double& z, double dist) { z = std::min(z, kStartProducts * mu / dist); };
    for (int j = 0; j < n; ++j) {
      if (hasL[j]) cap(zl[j], distL(j));
      if (hasU[j]) cap(zu[j], distU(j));
    }
    for (int i = 0; i < m; ++i) {
      if (sHasL[i]) cap(vl[i], sdistL(i));
      if (sHasU[i]) cap(vu[i], sdistU(i));
    }
  }
  gscale = 1;
  for (double v : g) gscale = std::max(gscale, std::fabs(v));
  // least-squares multipliers: min |grad f - zl + zu - J'y| by [I J'; J 0]
  y.assign(m, 0.0);
  std::vector<double> one(n, 1.0), zero(m, 0.0);
  assemble(false, one, zero, 0.0);
  for (int j = 0; j < n; ++j) kkt.val[diagPos[j]] -= fixed[j] ? 0.0 : regP;
  if (m > 0 && ldlt.factor(kkt, 1e-30)) {
    std::vector<double> rhs(n + m, 0.0);
    for (int j = 0; j < n; ++j) rhs[j] = fixed[j] ? 0.0 : -(g[j] - zl[j] + zu[j]);
    solveRefined(rhs);
    double ymax = 0;
    for (int i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(rhs[n + i]));
    if (ymax <= 1e3 * gscale)
      for (int i = 0; i < m; ++i) y[i] = rkind[i] == kFree ? 0.0 : rhs[n + i];
  }
  for (int i = 0; i < m; ++i)
    if (rkind[i] == kRange) {
      // the slack multipliers agree with y where they can
      if (sHasL[i] && y[i] > 0) vl[i] = std::max(vl[i], y[i]);
      if (sHasU[i] && y[i] < 0) vu[i] = std::max(vu[i], -y[i]);
    }
  return true;
}

}  // namespace qlvo
