// The successive linearisation's engine: set-up from the problem, evaluation of a point, the
// first-order test, starting points moved off degenerate spots, and the Newton method's hand-off.
#include "slp/engine.h"
#include "analyses/analyses.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

Engine::Engine(QLVOprob_s* prob, void* hh, const std::function<bool()>& stopAsked)
    : p(prob),
      h(hh),
      fn(prob, stopAsked),
      method(slpMethod(prob, fn)),
      stop(stopAsked),
      model(fn, modelKind(prob, fn, method)) {
  n = fn.n;
  m = fn.m;
  K = static_cast<int>(fn.rows.size());
  double cmax = 0;
  for (double c : p->obj) cmax = std::max(cmax, std::fabs(c));
  for (const auto& [key, v] : p->objQ) cmax = std::max(cmax, std::fabs(v));
  if (cmax > 0 && cmax < 0.1) objUnit = std::ldexp(1.0, -std::ilogb(cmax));
  if (std::isfinite(cmax) && cmax > 1e6) objUnit = std::ldexp(1.0, 20 - std::ilogb(cmax));
  sense = p->sense * objUnit;
  lo.resize(m);
  up.resize(m);
  for (int i = 0; i < m; ++i) {
    rowBounds(p, i, lo[i], up[i]);
    if (lo[i] <= -kInf) lo[i] = -INFINITY;
    if (up[i] >= kInf) up[i] = INFINITY;
  }
  clo.resize(n);
  cup.resize(n);
  integer.assign(n, 0);
  for (int j = 0; j < n; ++j) {
    char t = p->ctype[j];
    if (t != 'C' && t != 'I' && t != 'B')
      raise(kQlvoErrNotSupported,
            "column %d is semi-continuous, semi-integer or partial integer: the nonlinear "
            "solver takes continuous, integer and binary columns only",
            j);
    clo[j] = p->lb[j] <= -kInf ? -INFINITY : p->lb[j];
    cup[j] = p->ub[j] >= kInf ? INFINITY : p->ub[j];
    if (t == 'B') clo[j] = std::max(clo[j], 0.0), cup[j] = std::min(cup[j], 1.0);
    integer[j] = t != 'C';
  }
  for (auto& o : p->objN)
    for (double v : o)
      if (v != 0) raise(kQlvoErrNotSupported, "the nonlinear solver takes one objective only");
  if (!p->sets.empty()) raise(kQlvoErrNotSupported, "the nonlinear solver does not take sets (SOS)");
  for (int i = 0; i < m; ++i)
    if (p->indComp[i] != 0) raise(kQlvoErrNotSupported, "the nonlinear solver does not take indicator rows");
  findTransferRows();
  hooks.p = p;
  rowData();
  nH = static_cast<int>(fn.nlCols.size());
  feastol = std::max(1e-9, ctlDbl(p, QLVO_FEASTOL));
  opttol = ctlDbl(p, QSLP_OPTTOL);
  int64_t limit = ctlInt(p, QSLP_ITERLIMIT);
  maxIter = limit >= 0 ? limit : 2000 + 10 * static_cast<int64_t>(nH);
  held.assign(n, 0);
  for (int j = 0; j < n; ++j) held[j] = integer[j] || isTransfer[j] || p->slpd.drFixed.count(j);
}

FirstOrder Engine::firstOrderAt(const EvalPoint& e, const Subproblem& s) {
  FirstOrderInput in{fn, e.x, e.grad, e.act, e.rowGrad, s.subRow, duals, lo, up, clo, cup, held, &e.terms, floors()};
  in.rangeTop = colRangeTop;
  return firstOrder(in);
}

bool Engine::optimalAt(const EvalPoint& e, const Subproblem& s) {
  if (!feasible(e)) return false;
  if (lastMip) return true;
  lastCheck = firstOrderAt(e, s);
  return lastCheck.worst() <= opttol;
}

SlpOutcome Engine::newton(EvalPoint& e) {
  // full: the last point evaluated for a step's test (the start, the trial points); cur: the
  // method's current point, kept as an iteration starts there; probe: the points of the Hessian's
  // products by differences. The point the method ends at is one of the first two: not evaluated
  // again (45,000 formulas take a tenth of a second, after a stop too).
  EvalPoint full, cur, probe;
  auto same = [&](const EvalPoint& a, const std::vector<double>& x) {
    if (a.x.size() != x.size() || a.grad.empty()) return false;
    for (int j = 0; j < n; ++j)
      if (!isTransfer[j] && a.x[j] != x[j]) return false;
    return true;
  };
  NewtonInput in{clo, cup, held,
                 [&](const std::vector<double>& x, double& f, std::vector<double>& g, std::vector<double>* terms) {
                   EvalPoint& w = terms ? full : probe;
                   w.x = x;
                   if (!evaluate(w, true)) {
                     if (terms) full.grad.clear();
                     return false;
                   }
                   f = w.f;
                   g = w.grad;
                   if (terms) *terms = w.terms;
                   return true;
                 },
                 stop,
                 [&](const std::vector<double>& x) {
                   if (same(full, x)) std::swap(cur, full);
                   hooks.iterStart(x, fn.nlCols);
                 },
                 maxIter, opttol, floors()};
  in.curvature = [&](const std::vector<double>& x) { return exactModel(x, false); };
  in.parts = [&](std::vector<double>& out) { out = full.parts; };
  in.product = [&](const std::vector<double>& v, std::vector<double>& out) { model.hess->multiply(v.data(), out.data()); };
  std::vector<double> x = e.x, g;
  double f;
  SlpOutcome out = newtonSolve(in, x, f, g, iters);
  if (same(full, x)) {
    std::swap(e, full);
  } else if (same(cur, x)) {
    std::swap(e, cur);
  } else {
    // (evaluated without asking for a stop again: a stopped run reports its point)
    e.x = x;
    std::function<bool()> asked = std::move(fn.stop);
    fn.stop = nullptr;
    bool ok = evaluate(e, true);
    fn.stop = std::move(asked);
    if (!ok) return SlpOutcome::kStalled;
  }
  std::vector<int> none(m, -1);
  FirstOrderInput check{fn, e.x, e.grad, e.act, e.rowGrad, none, duals, lo, up, clo, cup, held, &e.terms, floors()};
  check.rangeTop = colRangeTop;
  lastCheck = firstOrder(check);
  if (out == SlpOutcome::kConverged && lastCheck.worst() > opttol) out = SlpOutcome::kStalled;
  return out;
}

std::vector<double> Engine::rowFactors() const {
  std::vector<double> lam(m, 0.0);
  bool haveY = !lastMip && lastSubRow.size() == static_cast<size_t>(m);
  for (int k = 0; k < K; ++k) {
    int i = fn.rows[k].row, t = transferCol[k];
    if (t >= 0) lam[i] = -sense * p->obj[t] / transferA[k];
    else if (haveY && lastSubRow[i] >= 0) lam[i] = -duals[lastSubRow[i]];
  }
  return lam;
}

bool Engine::exactModel(const std::vector<double>& x, bool shift) {
  if (model.kind != SlpModel::kExact) return false;
  std::vector<double> lam = rowFactors();
  return shift ? model.at(x.data(), sense, lam.data(), nullptr) : model.hess->evaluate(x.data(), sense, lam.data(), nullptr);
}

void Engine::findTransferRows() {
  transferRows(p, fn, transferCol, transferA);
  isTransfer.assign(n, 0);
  for (int t : transferCol)
    if (t >= 0) isTransfer[t] = 1;
}

void Engine::rowData() {
  rw.assign(K, 1.0);
  noPen.assign(K, 0);
  for (int k = 0; k < K; ++k) {
    int i = fn.rows[k].row;
    if (auto w = p->slpd.rowWeight.find(i); w != p->slpd.rowWeight.end()) rw[k] = std::fabs(w->second);
    if (auto st = p->nlRowStatus.find(i); st != p->nlRowStatus.end() && (st->second & kQlvoSlpRowNoPenalty))
      noPen[k] = transferCol[k] < 0;
  }
  stepCap.assign(n, 0.0);
  for (auto& [j, c] : p->slpd.cols)
    if (j < n) stepCap[j] = c.initStep;
}

bool Engine::evaluate(EvalPoint& e, bool grads) {
  const double* x = e.x.data();
  e.act.resize(K);
  e.rowGrad.resize(grads ? K : 0);
  e.viol = 0;
  SparseGrad g;
  std::vector<double> nlTerms;
  if (grads) nlTerms.assign(n, 0.0);
  for (int k = 0; k < K; ++k) {
    g.clear();
    // a substituted column enters its row's activity as 0: its last value, which can be far larger
    // than the row's other terms (exp(100 x) at the start), would swallow them in rounding
    if (int t = transferCol[k]; t >= 0) e.x[t] = 0;
    if (!fn.rowActivity(k, x, e.act[k], grads ? &g : nullptr)) return false;
    if (grads && transferCol[k] >= 0) {  // the objective's nonlinear terms, one by one
      double w = std::fabs(p->obj[transferCol[k]] / transferA[k]);
      for (auto& [j, v] : g)
        if (j != transferCol[k]) nlTerms[j] += w * std::fabs(v);
    }
    if (int t = transferCol[k]; t >= 0) {
      double a = transferA[k];
      e.x[t] = (p->rhs[fn.rows[k].row] - e.act[k]) / a;
      e.act[k] = p->rhs[fn.rows[k].row];
    }
    e.viol += rowViol(k, e.act[k]);
    if (grads) {
      std::sort(g.begin(), g.end(), [](auto& a, auto& b) { return a.first < b.first; });
      SparseGrad& out = e.rowGrad[k];
      out.clear();
      for (auto& t : g) {
        if (!out.empty() && out.back().first == t.first)
          out.back().second += t.second;
        else
          out.push_back(t);
      }
    }
  }
  // the objective without the substituted columns, then their terms (see EvalPoint::parts)
  e.parts.assign(1, 0.0);
  for (int k = 0; k < K; ++k)
    if (int t = transferCol[k]; t >= 0 && p->obj[t] != 0) e.parts.push_back(e.x[t]), e.x[t] = 0;
  e.parts[0] = sense * fn.objective(x, grads ? &e.grad : nullptr, grads ? &e.terms : nullptr);
  for (int k = 0, q = 1; k < K; ++k)
    if (int t = transferCol[k]; t >= 0 && p->obj[t] != 0) {
      e.x[t] = e.parts[q];
      e.parts[q++] = sense * p->obj[t] * e.x[t];
    }
  double c = 0;  // (summed with compensation, as the objective's own terms are)
  e.f = 0;
  for (double v : e.parts) {
    double s = e.f + v;
    c += std::fabs(e.f) >= std::fabs(v) ? (e.f - s) + v : (v - s) + e.f;
    e.f = s;
  }
  e.f += c;
  if (!std::isfinite(e.f)) {
    fn.why = "the objective is not a finite number";
    fn.whyRow = -1;
    return false;
  }
  if (grads) {
    for (int j = 0; j < n; ++j) e.terms[j] = isTransfer[j] ? 0.0 : (e.terms[j] + nlTerms[j]) * objUnit;
    for (double& g : e.grad) g *= sense;
    // chain rule through the substituted columns: dt/dx = -grad h / a
    for (int k = 0; k < K; ++k)
      if (int t = transferCol[k]; t >= 0) {
        double w = e.grad[t] / transferA[k];
        e.grad[t] = 0;
        if (w != 0)
          for (auto& [j, v] : e.rowGrad[k])
            if (j != t) e.grad[j] -= w * v;
      }
  }
  return true;
}

bool Engine::moveOff(EvalPoint& e) {
  std::vector<char> move(n, 0);
  bool any = false;
  auto movable = [&](int j) { return j >= 0 && j < n && !held[j] && clo[j] < cup[j]; };
  for (int k = 0; k < K; ++k) {
    if (transferCol[k] >= 0) continue;
    int i = fn.rows[k].row;
    double v = std::max(lo[i] - e.act[k], e.act[k] - up[i]);
    if (!(v > feastol)) continue;
    double gmax = 0;
    for (auto& [j, d] : e.rowGrad[k])
      if (movable(j)) gmax = std::max(gmax, std::fabs(d));
    if (gmax > 1e-8 * (1 + v)) continue;
    for (int idx : fn.rows[k].coefs) {
      const NlCoef& c = p->nlcoefs[idx];
      if (movable(c.col)) move[c.col] = any = true;
      for (size_t t = 0; t < c.type.size(); ++t)
        if (c.type[t] == kTokCol && movable(static_cast<int>(c.value[t])))
          move[static_cast<int>(c.value[t])] = any = true;
    }
    if (const QRow* q = fn.rows[k].q)
      for (auto& [key, w] : *q)
        for (int j : {key.first, key.second})
          if (movable(j)) move[j] = any = true;
  }
  if (!any) return false;
  for (int j = 0; j < n; ++j)
    if (move[j]) e.x[j] = movedOff(e.x[j], clo[j], cup[j]);
  return project(e.x) && evaluate(e, true);
}

bool Engine::farBelow() {
  EvalPoint t;
  t.x.assign(lastSub.begin(), lastSub.begin() + n);
  for (int j = 0; j < n; ++j) t.x[j] = std::min(cup[j], std::max(clo[j], t.x[j]));
  return evaluate(t, false) && feasible(t) && t.f < fStart - 1e10 * (1 + std::fabs(fStart));
}

bool Engine::project(std::vector<double>& x) {
  return !abandoned && projectStart(OaInput{fn, lo, up, clo, cup, integer, stop, {}}, h, feastol, x);
}

double dropScale(const EvalPoint& a, const EvalPoint& b) {
  if (a.parts.size() != b.parts.size() || a.parts.empty()) return 1 + std::max(std::fabs(a.f), std::fabs(b.f));
  double s = 1;
  for (size_t i = 0; i < a.parts.size(); ++i)
    if (a.parts[i] != b.parts[i]) s += std::max(std::fabs(a.parts[i]), std::fabs(b.parts[i]));
  return s;
}

double objectiveDrop(const EvalPoint& a, const EvalPoint& b) {
  if (a.parts.size() != b.parts.size() || a.parts.empty()) return a.f - b.f;
  double d = 0;
  for (size_t i = 0; i < a.parts.size(); ++i) d += a.parts[i] - b.parts[i];
  return d;
}

}  // namespace qlvo
