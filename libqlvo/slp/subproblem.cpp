// The successive linearisation's subproblems: built at a point, solved over HiGHS (on a watched
// worker thread), and the merit function's predicted decrease for their step.
#include "slp/engine.h"
#include "highs/highs.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qlvo {

namespace {
constexpr double kHugeCost = 1e15;  // HiGHS takes costs from 1e20 on for infinite
constexpr double kMaxStep = 1e16;   // and bounds
}  // namespace

void Engine::build(const EvalPoint& e, Subproblem& s, bool mip, const std::vector<char>& fixedInt) {
  int nc = n + 2 * K;
  s.ncol = nc;
  s.cost.assign(nc, 0.0);
  s.clo.assign(nc, 0.0);
  s.cup.assign(nc, INFINITY);
  for (int j = 0; j < n; ++j) {
    s.cost[j] = e.grad[j];
    double a = clo[j], b = cup[j];
    double xj = e.x[j];
    if (integer[j] && (fixedInt[j] || !mip)) {
      a = b = std::round(xj);
    } else if (integer[j]) {
      a = std::max(a, xj - dint);
      b = std::min(b, xj + dint);
    } else if (fn.hpos[j] >= 0 && mip) {
      a = b = xj;  // the integer steps move the integers only
    } else if (fn.hpos[j] >= 0) {
      // (a step bound HiGHS would take for infinite leaves the step unbounded: at most kMaxStep)
      double r = std::min(kMaxStep, delta * std::max(1.0, std::fabs(xj)));
      if (stepCap[j] > 0) r = std::min(r, stepCap[j] * delta / delta0);
      a = std::max(a, xj - r);
      b = std::min(b, xj + r);
    }
    if (isTransfer[j]) a = b = xj;
    if (!p->slpd.drFixed.empty())
      if (auto held = p->slpd.drFixed.find(j); held != p->slpd.drFixed.end()) a = b = held->second;
    // the variables are the steps d = x - xk (x within its bounds up to the tolerances)
    s.clo[j] = std::min(a - xj, 0.0);
    s.cup[j] = std::max(b - xj, 0.0);
  }
  for (int k = 0; k < K; ++k) {
    s.cost[n + 2 * k] = s.cost[n + 2 * k + 1] = mu * rw[k];
    if (transferCol[k] >= 0 || noPen[k]) s.cup[n + 2 * k] = s.cup[n + 2 * k + 1] = 0;
  }
  // rows
  s.astart.clear();
  s.aidx.clear();
  s.aval.clear();
  s.rlo.clear();
  s.rup.clear();
  s.subRow.assign(m, -1);
  for (int i = 0; i < m; ++i) {
    if (p->rtype[i] == 'N' || (fn.rowFn[i] >= 0 && transferCol[fn.rowFn[i]] >= 0)) continue;
    s.subRow[i] = static_cast<int>(s.rlo.size());
    s.astart.push_back(static_cast<HighsInt>(s.aidx.size()));
    int k = fn.rowFn[i];
    if (k < 0) {
      double act = 0;
      for (auto& c : rowsOf(p)[i]) s.aidx.push_back(c.idx), s.aval.push_back(c.val), act += c.val * e.x[c.idx];
      s.rlo.push_back(lo[i] - act);
      s.rup.push_back(up[i] - act);
      continue;
    }
    double shift = -(soc.empty() ? e.act[k] : soc[k]);
    for (auto& [j, v] : e.rowGrad[k]) {
      if (v == 0) continue;
      s.aidx.push_back(j);
      s.aval.push_back(v);
    }
    s.aidx.push_back(n + 2 * k);
    s.aval.push_back(1.0);
    s.aidx.push_back(n + 2 * k + 1);
    s.aval.push_back(-1.0);
    s.rlo.push_back(std::isfinite(lo[i]) ? lo[i] + shift : -INFINITY);
    s.rup.push_back(std::isfinite(up[i]) ? up[i] + shift : INFINITY);
  }
  if (s.rlo.empty() && n > 0) {
    // HiGHS's QP solver takes the zero step for optimal on a model without rows: a free row
    s.astart.push_back(0);
    s.aidx.push_back(0);
    s.aval.push_back(1.0);
    s.rlo.push_back(-INFINITY);
    s.rup.push_back(INFINITY);
  }
  s.astart.push_back(static_cast<HighsInt>(s.aidx.size()));
  // curvature: 1/2 d'M d with the model M
  std::vector<char> moving(nc);
  for (int j = 0; j < nc; ++j) moving[j] = s.cup[j] > s.clo[j];
  s.qstart.clear(), s.qidx.clear(), s.qval.clear();
  if (!mip) model.fill(nc, moving, s.qstart, s.qidx, s.qval);
  s.integ.clear();
  if (mip) {
    s.integ.assign(nc, kHighsVarTypeContinuous);
    for (int j = 0; j < n; ++j)
      if (integer[j]) s.integ[j] = kHighsVarTypeInteger;
  }
}

bool Engine::run() {
  if (abandoned) return false;
  double rest = timeLeft ? timeLeft() : INFINITY;
  Highs_zeroAllClocks(h);  // HiGHS's limit counts the time of every run of the instance
  Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(rest) ? std::max(rest, 1e-3) : INFINITY);
  if (h != p->highs) {  // a multistart job's instance: run here
    highsRun(h);
    return true;
  }
  SolveCtx ctx;
  ctx.p = p;
  auto gate = std::make_shared<RunGate>();
  gate->ctx = &ctx;
  bool left = false;
  runWatched(h, p, gate, left);
  if (!left) return true;
  p->highs = h = nullptr;
  abandoned = true;
  return false;
}

HighsInt Engine::solve(Subproblem& s, bool mip, const std::vector<double>& base) {
  if (abandoned) return kHighsModelStatusInterrupt;
  HighsInt nrow = static_cast<HighsInt>(s.rlo.size());
  bool qp = !s.qidx.empty();
  // Near a solution the gradient falls below HiGHS's absolute tolerances, which then take the
  // zero step for optimal: the objective is scaled up (gradient entries to about 1), and the
  // duals back down. Costs HiGHS would take for infinite (exp(100 x) at x = 5 has a gradient of
  // 1e219) are scaled down.
  // A column whose cost HiGHS would take for infinite, pushed into a bound the column sits at, stays
  // there (exp(100 x) at x = 1: 2.7e45): no step may move it against that cost, and beside it the
  // other costs would be lost.
  for (int j = 0; j < n; ++j) {
    if (std::fabs(s.cost[j]) < kHugeCost) continue;
    if (s.cost[j] > 0 && s.clo[j] == 0) s.cup[j] = 0;
    if (s.cost[j] < 0 && s.cup[j] == 0) s.clo[j] = 0;
  }
  double gmax = 0, pmax = 0;
  for (int j = 0; j < s.ncol; ++j)
    if (s.cup[j] > s.clo[j]) (j < n ? gmax : pmax) = std::max(j < n ? gmax : pmax, std::fabs(s.cost[j]));
  double sigma = gmax > 0 && gmax < 1 ? std::min({1e6, 1 / gmax, std::max(1.0, 1e10 / std::max(pmax, 1.0))}) : 1;
  // Costs of free columns that HiGHS would take for infinite, all scaled down together (x^2 + y^2 +
  // 1e20 xy at (-4, 5): a gradient of 5e20, which ended the subproblem without an answer).
  if (double big = std::max(gmax, pmax); big > kHugeCost) sigma = kHugeCost / big;
  // A column the subproblem holds gets no cost (a gradient of 1e219, of exp(100 x) at x = 5, is
  // one HiGHS refuses as infinite), given back to its reduced cost; a curvature model that
  // overflowed on such gradients gives way to the linear step.
  std::vector<std::pair<int, double>> heldCost;
  for (int j = 0; j < s.ncol; ++j)
    if (s.cup[j] <= s.clo[j] && s.cost[j] != 0) heldCost.emplace_back(j, s.cost[j]), s.cost[j] = 0;
  if (!std::all_of(s.qval.begin(), s.qval.end(), [](double q) { return std::isfinite(q); }))
    s.qstart.clear(), s.qidx.clear(), s.qval.clear(), qp = false;
  if (sigma != 1) {
    for (double& c : s.cost) c *= sigma;
    for (double& q : s.qval) q *= sigma;
  }
  HighsInt rc =
      Highs_passModel(h, s.ncol, nrow, static_cast<HighsInt>(s.aidx.size()), static_cast<HighsInt>(s.qidx.size()),
                      kHighsMatrixFormatRowwise, kHighsHessianFormatTriangular, kHighsObjSenseMinimize, 0.0,
                      s.cost.data(), s.clo.data(), s.cup.data(), s.rlo.data(), s.rup.data(), s.astart.data(),
                      s.aidx.data(), s.aval.data(), qp ? s.qstart.data() : nullptr, qp ? s.qidx.data() : nullptr,
                      qp ? s.qval.data() : nullptr, mip ? s.integ.data() : nullptr);
  if (rc == kHighsStatusError) return kHighsModelStatusModelError;  // (the run ends unfinished at its last point)
  // Large linear subproblems go to HiGHS's interior point method (the simplex method takes a pivot
  // per row of a square system)
  bool ipm = !qp && !mip && nrow >= kIpmRows;
  Highs_setStringOptionValue(h, "solver", ipm ? "ipm" : "choose");
  if (!run()) return kHighsModelStatusInterrupt;
  HighsInt st = Highs_getModelStatus(h);
  HighsInt ps = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &ps);
  lastSub.assign(s.ncol, 0.0);
  duals.assign(nrow, 0.0);
  cduals.assign(s.ncol, 0.0);
  if (ps == 2)
    Highs_getSolution(h, lastSub.data(), mip ? nullptr : cduals.data(), nullptr, mip ? nullptr : duals.data());
  lastMip = mip;
  for (size_t j = 0; j < base.size(); ++j) lastSub[j] += base[j];
  if (sigma != 1) {
    for (double& c : s.cost) c /= sigma;
    for (double& q : s.qval) q /= sigma;
    for (double& d : duals) d /= sigma;
    for (double& d : cduals) d /= sigma;
  }
  for (auto& [j, c] : heldCost) s.cost[j] = c, cduals[j] += c;
  if (st == kHighsModelStatusOptimal && ps != 2) st = kHighsModelStatusUnknown;
  return st;
}

double Engine::predicted(const EvalPoint& e, bool withB) const {
  double lin = 0, pen = 0;
  std::vector<double> d(n);
  for (int j = 0; j < n; ++j) d[j] = lastSub[j] - e.x[j], lin += e.grad[j] * d[j];
  if (withB) lin += 0.5 * model.quad(d);
  for (int k = 0; k < K; ++k) pen += rw[k] * (lastSub[n + 2 * k] + lastSub[n + 2 * k + 1]);
  return mu * e.viol - (lin + mu * pen);
}

double Engine::elastic() const {
  double pen = 0;
  for (int k = 0; k < K; ++k) pen += lastSub[n + 2 * k] + lastSub[n + 2 * k + 1];
  return pen;
}

}  // namespace qlvo
