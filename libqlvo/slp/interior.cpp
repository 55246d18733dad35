// The nonlinear solver's interior point path: the problem's rows, bounds and objective handed to
// the interior point method with their exact sparse Jacobian and Hessian of the Lagrangian, and
// its end reported like the successive linearisation's.
#include "analyses/analyses.h"
#include "qp/qp.h"
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

constexpr double kSnap = 1e-5;         // columns this close to a bound that holds them are tried on it
constexpr double kAcceptViol = 1e-2;   // a converged point meets the rows within this share of feastol

// The problem as IpmModel: every row (linear ones too) and every column, the objective minimised
// (sense applied). The transfer rows of a nonlinear objective are substituted into it, as the
// successive linearisation does: their rows are left free and their columns fixed (at 0), so that
// the method sees the objective's curvature itself and no nonlinear row for it.
struct ProblemModel : IpmModel {
  QLVOprob_s* p;
  NlFunctions& fn;
  LagrangianHessian lh;
  int sense;
  std::vector<int> tCol;     // per nonlinear row: its transfer column, or -1
  std::vector<double> tA;    // and that column's coefficient
  std::vector<double> xs, gs, lam;  // scratch
  std::vector<double> rowLo0, rowUp0, colLo0, colUp0;  // the bounds without the substitution
  std::vector<int> rowStart;  // row i's Jacobian entries: rowStart[i] .. rowStart[i+1]-1 (columns ascending)
  std::vector<double> linJac;  // the constant entries of the linear rows (0 in the nonlinear ones)
  std::vector<int> at;         // column -> its place in the row being scattered, -1
  SparseGrad grad;

  ProblemModel(QLVOprob_s* prob, NlFunctions& f, const std::function<bool()>& stop)
      : p(prob), fn(f), lh(f, stop), sense(prob->sense) {
    n = fn.n;
    m = fn.m;
    colLo.resize(n), colUp.resize(n);
    for (int j = 0; j < n; ++j) {
      colLo[j] = p->lb[j] <= -kInf ? -INFINITY : p->lb[j];
      colUp[j] = p->ub[j] >= kInf ? INFINITY : p->ub[j];
      if (auto held = p->slpd.drFixed.find(j); held != p->slpd.drFixed.end()) colLo[j] = colUp[j] = held->second;
    }
    rowLo.resize(m), rowUp.resize(m);
    for (int i = 0; i < m; ++i) {
      rowBounds(p, i, rowLo[i], rowUp[i]);
      if (rowLo[i] <= -kInf || p->rtype[i] == 'N') rowLo[i] = -INFINITY;
      if (rowUp[i] >= kInf || p->rtype[i] == 'N') rowUp[i] = INFINITY;
    }
    rowLo0 = rowLo, rowUp0 = rowUp, colLo0 = colLo, colUp0 = colUp;
    transferRows(p, fn, tCol, tA);
    for (size_t k = 0; k < tCol.size(); ++k)
      if (int t = tCol[k]; t >= 0) {
        colLo[t] = colUp[t] = 0;
        rowLo[fn.rows[k].row] = -INFINITY;
        rowUp[fn.rows[k].row] = INFINITY;
      }
    if (lh.stopped) return;  // stopped while the Hessian's pattern was made: the solve ends here
    // the Jacobian's pattern: the linear entries, and every column a nonlinear part can touch
    rowStart.assign(m + 1, 0);
    std::vector<int> cols;
    for (int i = 0; i < m; ++i) {
      rowStart[i] = static_cast<int>(jacCol.size());
      cols.clear();
      for (auto& c : rowsOf(p)[i]) cols.push_back(c.idx);
      if (int k = fn.rowFn[i]; k >= 0) {
        const RowFn& r = fn.rows[k];
        if (r.q)
          for (auto& [key, v] : *r.q) cols.push_back(key.first), cols.push_back(key.second);
        for (int idx : r.coefs) {
          const NlCoef& c = p->nlcoefs[idx];
          if (c.col >= 0) cols.push_back(c.col);
          for (size_t t = 0; t < c.type.size(); ++t)
            if (c.type[t] == kTokCol) cols.push_back(static_cast<int>(c.value[t]));
        }
      }
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      for (int j : cols) jacRow.push_back(i), jacCol.push_back(j);
    }
    rowStart[m] = static_cast<int>(jacCol.size());
    at.assign(n, -1);
    linJac.assign(jacCol.size(), 0.0);
    for (int i = 0; i < m; ++i) {
      if (fn.rowFn[i] >= 0) continue;
      for (int q = rowStart[i]; q < rowStart[i + 1]; ++q) at[jacCol[q]] = q;
      for (auto& c : rowsOf(p)[i]) linJac[at[c.idx]] += c.val;
      for (int q = rowStart[i]; q < rowStart[i + 1]; ++q) at[jacCol[q]] = -1;
    }
    hess.n = n;
    hess.start = lh.start;
    hess.row = lh.index;
    hess.val.assign(lh.index.size(), 0.0);
  }

  // x with the transfer columns' values: t = (rhs - h(x)) / a; with g, the gradients of their rows.
  bool substitute(const double* x, std::vector<double>& out, std::vector<SparseGrad>* g) {
    out.assign(x, x + n);
    if (g) g->resize(tCol.size());
    for (size_t k = 0; k < tCol.size(); ++k) {
      int t = tCol[k];
      if (t < 0) continue;
      out[t] = 0;
      double act;
      if (g) (*g)[k].clear();
      if (!fn.rowActivity(static_cast<int>(k), out.data(), act, g ? &(*g)[k] : nullptr)) return false;
      out[t] = (p->rhs[fn.rows[k].row] - act) / tA[k];
    }
    return true;
  }
  // The multipliers of the transfer rows (those of the others as given), minimised convention:
  // grad F = sum y grad row, so a y = sense * c_t.
  void transferDuals(std::vector<double>& y) const {
    for (size_t k = 0; k < tCol.size(); ++k)
      if (int t = tCol[k]; t >= 0) y[fn.rows[k].row] = sense * p->obj[t] / tA[k];
  }

  std::vector<SparseGrad> tGrad;
  std::vector<double> terms;  // of the last objective with a gradient
  bool objective(const double* x, double& f, double* g) override {
    if (!substitute(x, xs, g ? &tGrad : nullptr)) return false;
    f = sense * fn.objective(xs.data(), g ? &gs : nullptr, g ? &terms : nullptr);
    if (!g) return std::isfinite(f);
    for (int j = 0; j < n; ++j) g[j] = sense * gs[j];
    for (size_t k = 0; k < tCol.size(); ++k)  // chain rule through t: dt/dx = -grad h / a
      if (int t = tCol[k]; t >= 0) {
        double w = g[t] / tA[k];
        g[t] = 0;
        terms[t] = 0;
        if (w != 0)
          for (auto& [j, v] : tGrad[k])
            if (j != t) g[j] -= w * v, terms[j] += std::fabs(w * v);
      }
    return std::isfinite(f);
  }
  const std::vector<double>* gradTerms() const override { return &terms; }

  bool rows(const double* x, double* c, double* jac) override {
    if (jac) std::copy(linJac.begin(), linJac.end(), jac);
    for (int i = 0; i < m; ++i) {
      int k = fn.rowFn[i];
      if (k < 0) {
        double a = 0;
        for (auto& e : rowsOf(p)[i]) a += e.val * x[e.idx];
        c[i] = a;
        continue;
      }
      if (tCol[k] >= 0) {  // left free: its value is the objective's business
        c[i] = 0;
        continue;
      }
      grad.clear();
      if (!fn.rowActivity(k, x, c[i], jac ? &grad : nullptr)) return false;
      if (!jac) continue;
      for (int q = rowStart[i]; q < rowStart[i + 1]; ++q) at[jacCol[q]] = q;
      for (auto& [j, v] : grad)
        if (at[j] >= 0) jac[at[j]] += v;
      for (int q = rowStart[i]; q < rowStart[i + 1]; ++q) at[jacCol[q]] = -1;
    }
    return true;
  }

  bool hessian(const double* x, double sigma, const double* lambda) override {
    lam.assign(lambda, lambda + m);
    for (size_t k = 0; k < tCol.size(); ++k)
      if (int t = tCol[k]; t >= 0) lam[fn.rows[k].row] = -sense * sigma * p->obj[t] / tA[k];
    if (!lh.evaluate(x, sense * sigma, lam.data(), &fn.why)) return false;
    std::copy(lh.value.begin(), lh.value.end(), hess.val.begin());
    return true;
  }
};

// A problem whose rows are all linear and whose objective is a convex quadratic is a convex QP: the
// method's converged point (x, its row multipliers y and reduced costs dj, minimised) must pass the
// QP path's first-order check, or be finished exactly on the active set it shows, before it counts
// as optimal. kConverged when the point passes or was finished (x, y, dj replaced then); kStalled
// when it cannot be confirmed; kStopped when a stop came first. Other problems pass as they are.
SlpOutcome confirmConvexQp(QLVOprob_s* p, const NlFunctions& fn, const ProblemModel& md, std::vector<double>& x,
                           std::vector<double>& y, std::vector<double>& dj, double feastol, double opttol,
                           const std::function<bool()>& stop, std::string& why) {
  if (!fn.rows.empty() || !p->slpd.drFixed.empty()) return SlpOutcome::kConverged;
  // A stop that ended the test of convexity leaves it unknown: the point is judged by the check alone
  // then (no finish), and one that fails it ends the run stopped.
  int verdict = objectiveConvexity(p).verdict;
  bool stopped = (verdict == kQuadInterrupted || verdict == kQuadTimeLimit) && stop && stop();
  if (verdict != kQuadConvex && !stopped) return SlpOutcome::kConverged;
  int n = fn.n, m = fn.m;
  // the model in the QP path's form: minimised, A column-wise, Q's lower triangle column-wise
  std::vector<double> cost(n);
  for (int j = 0; j < n; ++j) cost[j] = p->sense * p->obj[j];
  std::vector<int> astart(n + 1, 0), aidx, qstart, qidx;
  std::vector<double> aval, qval;
  const RowStore& rows = rowsOf(p);
  for (int i = 0; i < m; ++i)
    for (auto& e : rows[i]) ++astart[e.idx + 1];
  for (int j = 0; j < n; ++j) astart[j + 1] += astart[j];
  aidx.resize(std::max(astart[n], 1)), aval.resize(std::max(astart[n], 1));
  std::vector<int> fill(astart.begin(), astart.end() - 1);
  for (int i = 0; i < m; ++i)
    for (auto& e : rows[i]) aidx[fill[e.idx]] = i, aval[fill[e.idx]++] = e.val;
  hessianOf(p, n, p->sense == -1, qstart, qidx, qval);
  QpData d;
  d.n = n, d.m = m;
  d.cost = cost.data(), d.clo = md.colLo.data(), d.cup = md.colUp.data(), d.rlo = md.rowLo.data(),
  d.rup = md.rowUp.data();
  d.astart = astart.data(), d.aidx = aidx.data(), d.aval = aval.data();
  d.qstart = qstart;
  d.qstart.resize(n, static_cast<int>(qidx.size()));
  d.qstart.push_back(static_cast<int>(qidx.size()));
  d.qidx = qidx.data(), d.qval = qval.data();
  d.offset = -p->sense * p->objConstSlot;
  qpScaling(d);
  QpVerdict v = qpCheck(d, x.data(), y.data(), dj.data(), feastol, opttol);
  if (v.ok) return SlpOutcome::kConverged;
  if (stopped) return SlpOutcome::kStopped;
  // (the finish's kept orders are of this solve alone: a solve repeats itself whatever came before)
  qpForgetOrders();
  if (qpFinish(d, x, y, dj, feastol, opttol, stop)) return SlpOutcome::kConverged;
  if (stop && stop()) return SlpOutcome::kStopped;
  why = "its answer fails the first-order check of a convex QP (" + v.why +
        ") and no point that passes was found on the active set it shows";
  return SlpOutcome::kStalled;
}

}  // namespace

bool interiorSolve(QLVOprob_s* p, NlFunctions& fn, const std::vector<double>& x0, const std::function<bool()>& stop,
                   const bool& timeUp, Results& r, InteriorEnd* end, const std::vector<double>* floor) {
  forgetDegreeOrders();
  ProblemModel md(p, fn, stop);
  if (md.lh.stopped) {  // stopped while the Hessian's pattern was made: no point
    slpReportStatus(p, SlpOutcome::kStopped, false, false, timeUp, r);
    return true;
  }
  int n = fn.n, m = fn.m;
  SlpHooks hooks;
  hooks.p = p;
  IpmOptions opt;
  opt.feastol = std::max(1e-9, ctlDbl(p, QLVO_FEASTOL));
  opt.opttol = ctlDbl(p, QSLP_OPTTOL);
  opt.rangeTest = true;
  if (floor) opt.floor = *floor;
  for (const auto& [key, v] : p->objQ) opt.curvature = std::max(opt.curvature, std::fabs(v));
  int64_t limit = ctlInt(p, QSLP_ITERLIMIT);
  int64_t before = end ? end->before : 0;
  opt.maxIter = limit >= 0 ? std::max<int64_t>(0, limit - before)
                           : 2000 + 10 * static_cast<int64_t>(fn.nlCols.size());  // as documented
  opt.stop = stop;
  opt.poles = !p->nlcoefs.empty();
  opt.onIteration = [&](const std::vector<double>& x) {
    hooks.iterStart(x, fn.nlCols);
    hooks.preUpdate();
  };
  // The solver's own first-order test on the problem as stated (transfer columns and rows back).
  std::vector<int> subRow(m);
  for (int i = 0; i < m; ++i) subRow[i] = i;
  std::vector<char> held(n, 0);
  for (int j = 0; j < n; ++j) held[j] = md.colLo0[j] == md.colUp0[j];
  int K = static_cast<int>(fn.rows.size());
  std::vector<double> xf, yf, act(K), grad, gradTerms, rowAct(m);
  std::vector<SparseGrad> rowGrad(K);
  double f = 0, viol = 0;
  // xf, yf, f, grad, act, rowGrad, rowAct, viol at the method's point x and multipliers y; without
  // grads (after a stop, to be quick) no gradients, and the transfer rows held as substituted
  bool grads = true;
  auto evaluate = [&](const std::vector<double>& x, const std::vector<double>& y) {
    if (!md.substitute(x.data(), xf, nullptr)) return false;
    yf = y;
    md.transferDuals(yf);
    f = p->sense * fn.objective(xf.data(), &grad, &gradTerms);
    for (double& g : grad) g *= p->sense;
    viol = 0;
    for (int i = 0; i < m; ++i) {
      int k = fn.rowFn[i];
      if (k >= 0 && !grads && md.tCol[k] >= 0) {
        act[k] = rowAct[i] = p->rhs[i];
      } else if (k >= 0) {
        rowGrad[k].clear();
        if (!fn.rowActivity(k, xf.data(), act[k], grads ? &rowGrad[k] : nullptr)) return false;
        rowAct[i] = act[k];
      } else {
        rowAct[i] = 0;
        for (auto& e : rowsOf(p)[i]) rowAct[i] += e.val * xf[e.idx];
      }
      viol = std::max({viol, md.rowLo0[i] - rowAct[i], rowAct[i] - md.rowUp0[i]});
    }
    return std::isfinite(f);
  };
  FirstOrder check;
  opt.accept = [&](const std::vector<double>& x, const std::vector<double>& y) {
    // (rows met well within the tolerance: the objective at a point that uses all of it can be off by
    // the multipliers times the violation)
    if (!evaluate(x, y) || viol > kAcceptViol * opt.feastol) return false;
    check = firstOrder(FirstOrderInput{fn, xf, grad, act, rowGrad, subRow, yf, md.rowLo0, md.rowUp0, md.colLo0,
                                       md.colUp0, held, &gradTerms, floor});
    return check.worst() <= opt.opttol;
  };
  // columns with a linear part (a cost, a row entry): their size is no accident of the start
  std::vector<char> linear(n, 0);
  for (int j = 0; j < n; ++j) linear[j] = p->obj[j] != 0;
  for (int i = 0; i < m; ++i)
    if (p->rtype[i] != 'N')
      for (auto& e : rowsOf(p)[i]) linear[e.idx] |= e.val != 0;
  IpmResult res;
  SlpOutcome out = ipmSolveScaled(md, x0, opt, ipmColumnScales(md, x0, linear), res);
  // A stop inside an evaluation fails it: the run ends stopped (no point where that was the start),
  // and what follows evaluates without asking again (a stopped run reports its point when it can).
  if (fn.stopped && out != SlpOutcome::kConverged) out = SlpOutcome::kStopped;
  std::function<bool()> asked = std::move(fn.stop);
  fn.stop = nullptr;
  struct Restore {
    NlFunctions& fn;
    std::function<bool()>& asked;
    ~Restore() { fn.stop = std::move(asked); }
  } restore{fn, asked};
  if (res.startFailed && fn.stopped) {
    r.slpIter = res.iters;
    slpReportStatus(p, SlpOutcome::kStopped, false, false, timeUp, r);
    return true;
  }
  if (res.startFailed) {
    hooks.evalError(fn.whyRow, fn.whyCol);
    raise(kQlvoErrEvaluation, "evaluation error at the starting point%s: %s", evalErrorPlace(fn).c_str(),
          fn.why.c_str());
  }
  grads = out != SlpOutcome::kStopped;
  // reduced costs at the last evaluation: grad f - J'y
  std::vector<double> dj;
  auto reducedCosts = [&] {
    dj = grad;
    for (int i = 0; i < m; ++i) {
      double yi = yf[i];
      if (yi == 0) continue;
      if (int k = fn.rowFn[i]; k >= 0)
        for (auto& [j, v] : rowGrad[k]) dj[j] -= yi * v;
      else
        for (auto& e : rowsOf(p)[i]) dj[e.idx] -= yi * e.val;
    }
  };
  // (a run stopped away from the rows has no point to report: none evaluated, to be quick)
  bool ok = !(out == SlpOutcome::kStopped && !(res.viol <= opt.feastol)) && evaluate(res.x, res.y);
  if (ok && out == SlpOutcome::kConverged) {
    // The barrier leaves columns whose bound holds them a little inside it (by about mu over the
    // multiplier, more where the multiplier vanishes): they are put on the bound when the point
    // stays first-order optimal there.
    reducedCosts();
    std::vector<double> snapped = res.x;
    bool moved = false;
    for (int j = 0; j < n; ++j) {
      double l = md.colLo[j], u = md.colUp[j], v = snapped[j];
      if (l == u) continue;
      if (std::isfinite(l) && dj[j] > 0 && v - l <= kSnap * (1 + std::fabs(l))) snapped[j] = l;
      if (std::isfinite(u) && dj[j] < 0 && u - v <= kSnap * (1 + std::fabs(u))) snapped[j] = u;
      moved |= snapped[j] != v;
    }
    if (moved && opt.accept(snapped, res.y)) res.x.swap(snapped);
    ok = evaluate(res.x, res.y);
  }
  bool feasible = ok && viol <= opt.feastol;
  if (out == SlpOutcome::kConverged && !feasible) out = SlpOutcome::kStalled;
  if (out == SlpOutcome::kConverged) {
    reducedCosts();
    std::vector<double> cx = xf, cy = yf;
    // (a stop during the finish ends the run stopped at the method's point, feasible)
    if (SlpOutcome c = confirmConvexQp(p, fn, md, cx, cy, dj, opt.feastol, opt.opttol, stop, res.why);
        c != SlpOutcome::kConverged) {
      out = c;
    } else if (cx != xf || cy != yf) {  // finished on the active set: that point and its multipliers
      ok = evaluate(cx, cy);
      feasible = ok && viol <= opt.feastol;
      if (!feasible) out = SlpOutcome::kStalled;
    }
  }
  if (end) end->iters = res.iters;
  if (end && !end->reportStall && out == SlpOutcome::kStalled) {  // the caller goes on from here with another method
    end->x = ok ? xf : res.x;
    r.slpIter = res.iters;
    return false;
  }
  hooks.iterEnd(ok ? xf : res.x, fn.nlCols);
  r.slpIter = res.iters;
  slpReportStatus(p, out, feasible, false, timeUp, r);
  slpEmitStop(p, out, before + res.iters,
              !res.why.empty() ? res.why
                               : fmt("the interior point iterations stalled (stationarity %.3g, complementarity %.3g; "
                                     "qslp_opttol %.3g)",
                                     check.stat, check.comp, opt.opttol));
  if (!ok) return true;
  if (grads) reducedCosts();
  slpFillSolution(p, fn, xf, act, f, false, grads ? &subRow : nullptr, yf, dj, r);
  if (end && (out == SlpOutcome::kConverged || (out == SlpOutcome::kStalled && feasible && grads)))
    end->converged = out == SlpOutcome::kConverged, end->stalled = !end->converged, end->x = xf, end->y = yf,
    end->dj = dj;
  return true;
}

}  // namespace qlvo
