// The nonlinear solver: successive linearisation over HiGHS.
//
// Each iteration linearises the nonlinear rows at the current point x, and solves over HiGHS the
// subproblem
//   min  grad F(x) d + 1/2 d'B d + mu * sum w (p + q)
//   s.t. linear rows as they are, g(x) + grad g(x) d + p - q within the row's bounds,
//        column bounds, |d_j| <= step bound on the columns that enter nonlinear parts, p, q >= 0,
// where the penalty error vectors p, q keep every subproblem feasible and B is a positive definite
// quasi-Newton (damped BFGS) model of the curvature of the Lagrangian over the nonlinear columns.
// The step is accepted when it reduces the exact penalty function F + mu * violation by a
// fair share of what the subproblem predicted; otherwise the step bound shrinks. Problems with
// integer columns get MIP subproblems without B (HiGHS takes no quadratic MIP) until the integer
// values settle, then the continuous columns are polished with the integers fixed: a local method.
#include "analyses/analyses.h"
#include "highs/highs.h"
#include "slp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "interfaces/highs_c_api.h"

namespace qlvo {

namespace {

constexpr double kMaxPenalty = 1e9;
constexpr int kMaxDenseHessian = 600;    // automatic model: dense up to this many nonlinear columns, exact beyond
constexpr int kMaxExactQp = 1000;        // automatic model: subproblems with the exact one up to this many columns
                                         // (HiGHS's QP solver takes about 5 s at 800 columns, 55 s at 1,500)
constexpr int kMaxCurvatureCheck = 100;  // second-order check of the end point up to this many columns
constexpr int kIpmRows = 5000;           // linear subproblems with this many rows: interior point

struct Subproblem {
  // x columns first, then (p, q) for each nonlinear row
  std::vector<double> cost, clo, cup, rlo, rup;
  std::vector<HighsInt> astart, aidx, qstart, qidx, integ;
  std::vector<double> aval, qval;
  std::vector<int> subRow;  // problem row -> subproblem row, -1 (free rows are left out)
  int ncol = 0;
};

struct EvalPoint {
  std::vector<double> x;
  double f = 0;                     // objective times sense (minimised)
  std::vector<double> grad;         // gradient of f
  std::vector<double> terms;        // per column, the sum of the magnitudes of its terms in grad
  std::vector<double> act;          // activity of each nonlinear row
  std::vector<SparseGrad> rowGrad;  // gradient of each nonlinear row (merged)
  double viol = 0;                  // weighted sum of violations of the nonlinear rows
};

struct Engine {
  QLVOprob_s* p;
  void* h;
  NlFunctions fn;
  SlpMethod method;  // the method the controls choose
  std::function<bool()> stop;
  int n, m, K;
  int sense;
  std::vector<double> lo, up;  // row bounds
  std::vector<double> clo, cup;
  std::vector<char> integer;
  // Rows a*t + h(x) = rhs whose column t appears nowhere else but in the objective (the
  // transfer rows of nonlinear objectives): t = (rhs - h(x)) / a is substituted into the
  // objective, and the row and t leave the subproblems.
  std::vector<int> transferCol;  // per nonlinear row: t, or -1
  std::vector<double> transferA;
  std::vector<char> isTransfer;  // per column
  // Second-order correction: the constant of each nonlinear row's linearisation taken from the
  // trial point (g(xt) - grad g(xk) (xt - xk)) instead of g(xk); empty when not correcting.
  std::vector<double> soc;
  int nH;
  SlpModel model;  // the curvature of the subproblems
  double mu = 10;
  double delta = 1;
  double dint = INFINITY;  // step bound of the integer columns in MIP subproblems
  double feastol, opttol;
  std::vector<char> held;  // columns the subproblems do not move (integers, substituted, fixed by callbacks)
  int64_t iters = 0;
  int64_t maxIter;
  // column values, row and column duals of the last subproblem
  std::vector<double> lastSub, duals, cduals;
  std::vector<int> lastSubRow;
  bool lastMip = false;
  SlpHooks hooks;
  // Per nonlinear row: its penalty weight and whether it gets penalty error vectors; per column:
  // its initial step bound (0: none), which widens with the trust region from delta0.
  std::vector<double> rw;
  std::vector<char> noPen;
  std::vector<double> stepCap;
  double delta0 = 1;

  // The model qslp_hessian names: automatic, the dense one up to its size, the exact one beyond.
  // (The Newton method's problems take the exact one.)
  static SlpModel::Kind modelKind(QLVOprob_s* p, const NlFunctions& fn, SlpMethod method) {
    int64_t c = ctlInt(p, QSLP_HESSIAN);
    if (c < 0) c = method == SlpMethod::kNewton || fn.nlCols.size() > static_cast<size_t>(kMaxDenseHessian) ? 2 : 1;
    return c == 1 ? SlpModel::kDense : c >= 2 ? SlpModel::kExact : SlpModel::kNone;  // 3 with integers: as 2
  }
  Engine(QLVOprob_s* prob, void* hh)
      : p(prob), h(hh), fn(prob), method(slpMethod(prob, fn)), model(fn, modelKind(prob, fn, method)) {
    n = fn.n;
    m = fn.m;
    K = static_cast<int>(fn.rows.size());
    sense = p->sense;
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

  bool feasible(const EvalPoint& e) const { return e.viol <= feastol * (1 + K); }

  // The first-order conditions at e with the multipliers of the subproblem just solved at e.
  FirstOrder firstOrderAt(const EvalPoint& e, const Subproblem& s) {
    return firstOrder(
        FirstOrderInput{fn, e.x, e.grad, e.act, e.rowGrad, s.subRow, duals, lo, up, clo, cup, held, &e.terms});
  }
  FirstOrder lastCheck;  // of the last point checked
  std::string stallWhy;  // why the iterations stalled, when not for want of progress
  bool optimalAt(const EvalPoint& e, const Subproblem& s) {
    if (!feasible(e)) return false;
    if (lastMip) return true;
    lastCheck = firstOrderAt(e, s);
    return lastCheck.worst() <= opttol;
  }
  SlpOutcome newton(EvalPoint& e) {
    EvalPoint q;
    NewtonInput in{clo, cup, held,
                   [&](const std::vector<double>& x, double& f, std::vector<double>& g, std::vector<double>* terms) {
                     q.x = x;
                     if (!evaluate(q, true)) return false;
                     f = q.f;
                     g.swap(q.grad);
                     if (terms) terms->swap(q.terms);
                     return true;
                   },
                   stop, [&](const std::vector<double>& x) { hooks.iterStart(x, fn.nlCols); }, maxIter, opttol};
    in.curvature = [&](const std::vector<double>& x) { return exactModel(x, false); };
    in.product = [&](const std::vector<double>& v, std::vector<double>& out) { model.hess->multiply(v.data(), out.data()); };
    std::vector<double> x = e.x, g;
    double f;
    SlpOutcome out = newtonSolve(in, x, f, g, iters);
    e.x = x;
    if (!evaluate(e, true)) return SlpOutcome::kStalled;
    std::vector<int> none(m, -1);
    lastCheck =
        firstOrder(FirstOrderInput{fn, e.x, e.grad, e.act, e.rowGrad, none, duals, lo, up, clo, cup, held, &e.terms});
    if (out == SlpOutcome::kConverged && lastCheck.worst() > opttol) out = SlpOutcome::kStalled;
    return out;
  }
  // The row factors of the Lagrangian F - y'g as LagrangianHessian takes them (the objective's: sense): -y, y the
  // last subproblem's multipliers; a transfer row's substituted t = (rhs - h(x)) / a puts -c_t / a on h.
  std::vector<double> rowFactors() const {
    std::vector<double> lam(m, 0.0);
    bool haveY = !lastMip && lastSubRow.size() == static_cast<size_t>(m);
    for (int k = 0; k < K; ++k) {
      int i = fn.rows[k].row, t = transferCol[k];
      if (t >= 0) lam[i] = -sense * p->obj[t] / transferA[k];
      else if (haveY && lastSubRow[i] >= 0) lam[i] = -duals[lastSubRow[i]];
    }
    return lam;
  }
  // The exact model at x (with shift: made positive definite for the subproblems).
  bool exactModel(const std::vector<double>& x, bool shift) {
    if (model.kind != SlpModel::kExact) return false;
    std::vector<double> lam = rowFactors();
    return shift ? model.at(x.data(), sense, lam.data(), nullptr) : model.hess->evaluate(x.data(), sense, lam.data(), nullptr);
  }

  void findTransferRows() {
    transferRows(p, fn, transferCol, transferA);
    isTransfer.assign(n, 0);
    for (int t : transferCol)
      if (t >= 0) isTransfer[t] = 1;
  }

  void rowData() {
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

  bool anyInteger() const {
    for (char c : integer)
      if (c) return true;
    return false;
  }

  double rowViol(int k, double a) const {
    int i = fn.rows[k].row;
    return rw[k] * (std::max(0.0, lo[i] - a) + std::max(0.0, a - up[i]));
  }

  // Values (and, with grads, gradients) of everything at x. False on an evaluation failure.
  bool evaluate(EvalPoint& e, bool grads) {
    const double* x = e.x.data();
    e.act.resize(K);
    e.rowGrad.resize(grads ? K : 0);
    e.viol = 0;
    SparseGrad g;
    std::vector<double> nlTerms;
    if (grads) nlTerms.assign(n, 0.0);
    for (int k = 0; k < K; ++k) {
      g.clear();
      if (!fn.rowActivity(k, x, e.act[k], grads ? &g : nullptr)) return false;
      if (grads && transferCol[k] >= 0) {  // the objective's nonlinear terms, one by one
        double w = std::fabs(p->obj[transferCol[k]] / transferA[k]);
        for (auto& [j, v] : g)
          if (j != transferCol[k]) nlTerms[j] += w * std::fabs(v);
      }
      if (int t = transferCol[k]; t >= 0) {
        double a = transferA[k];
        e.x[t] = (p->rhs[fn.rows[k].row] - (e.act[k] - a * e.x[t])) / a;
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
    e.f = sense * fn.objective(x, grads ? &e.grad : nullptr, grads ? &e.terms : nullptr);
    if (!std::isfinite(e.f)) {
      fn.why = "the objective is not a finite number";
      fn.whyRow = -1;
      return false;
    }
    if (grads) {
      for (int j = 0; j < n; ++j) e.terms[j] = isTransfer[j] ? 0.0 : e.terms[j] + nlTerms[j];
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

  double merit(const EvalPoint& e) const { return e.f + mu * e.viol; }

  // Builds the subproblem at e with step bound delta (0: the integers are free, the others bounded).
  void build(const EvalPoint& e, Subproblem& s, bool mip, const std::vector<char>& fixedInt) {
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
        double r = delta * std::max(1.0, std::fabs(xj));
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

  // One HiGHS run of a subproblem within the time left. HiGHS's QP solver polls for no interrupt,
  // and one run can take a minute: the problem's own instance runs on a worker thread while this one
  // watches for a stop, and a stop it leaves unanswered leaves the run alone with its instance (the
  // solve then ends stopped). False then.
  std::function<double()> timeLeft;
  bool abandoned = false;
  bool run() {
    if (abandoned) return false;
    double rest = timeLeft ? timeLeft() : INFINITY;
    Highs_zeroAllClocks(h);  // HiGHS's limit counts the time of every run of the instance
    Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(rest) ? std::max(rest, 1e-3) : INFINITY);
    if (h != p->highs) {  // a multistart job's instance: run here
      Highs_run(h);
      return true;
    }
    SolveCtx ctx;
    ctx.p = p;
    auto gate = std::make_shared<RunGate>();
    gate->ctx = &ctx;
    bool left = false;
    runWatched(h, p, gate, false, left);
    if (!left) return true;
    p->highs = h = nullptr;
    abandoned = true;
    return false;
  }

  // Solves the subproblem; returns the HiGHS model status and fills the column values and duals.
  HighsInt solve(Subproblem& s, bool mip, const std::vector<double>& base) {
    if (abandoned) return kHighsModelStatusInterrupt;
    HighsInt nrow = static_cast<HighsInt>(s.rlo.size());
    bool qp = !s.qidx.empty();
    // Near a solution the gradient falls below HiGHS's absolute tolerances, which then take the
    // zero step for optimal: the objective is scaled up (gradient entries to about 1), and the
    // duals back down. Costs HiGHS would take for infinite (exp(100 x) at x = 5 has a gradient of
    // 1e219) are scaled down.
    double gmax = 0, pmax = 0;
    for (int j = 0; j < s.ncol; ++j)
      if (s.cup[j] > s.clo[j]) (j < n ? gmax : pmax) = std::max(j < n ? gmax : pmax, std::fabs(s.cost[j]));
    double sigma = gmax > 0 && gmax < 1 ? std::min({1e6, 1 / gmax, std::max(1.0, 1e10 / std::max(pmax, 1.0))}) : 1;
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
    if (rc == kHighsStatusError) raise(kQlvoErrInternal, "HiGHS refused a linearised subproblem");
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

  // Predicted decrease of the merit function for the step of the last subproblem.
  double predicted(const EvalPoint& e, bool withB) const {
    double lin = 0, pen = 0;
    std::vector<double> d(n);
    for (int j = 0; j < n; ++j) d[j] = lastSub[j] - e.x[j], lin += e.grad[j] * d[j];
    if (withB) lin += 0.5 * model.quad(d);
    for (int k = 0; k < K; ++k) pen += rw[k] * (lastSub[n + 2 * k] + lastSub[n + 2 * k + 1]);
    return mu * e.viol - (lin + mu * pen);
  }

  double elastic() const {
    double pen = 0;
    for (int k = 0; k < K; ++k) pen += lastSub[n + 2 * k] + lastSub[n + 2 * k + 1];
    return pen;
  }

  // Gradient of the Lagrangian F - sum y g over the nonlinear columns, with the row multipliers y.
  void lagrangian(const EvalPoint& e, const std::vector<double>& y, std::vector<double>& out) const {
    out.assign(nH, 0.0);
    for (int a = 0; a < nH; ++a) out[a] = e.grad[fn.nlCols[a]];
    for (int k = 0; k < K; ++k) {
      double yk = y[k];
      if (yk == 0) continue;
      for (auto& [j, v] : e.rowGrad[k])
        if (fn.hpos[j] >= 0) out[fn.hpos[j]] -= yk * v;
    }
  }

  // A point where a violated nonlinear row's gradient vanishes (x*y = 1 at 0) linearises that row
  // to a constant: no step can mend it, and no verdict of infeasibility may come from there. The
  // columns of such rows are moved off the point (movedOff); true when any moved, e then evaluated
  // at the new point.
  bool moveOff(EvalPoint& e) {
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

  // Unbounded, for a subproblem's point far out: there the objective has fallen far below where it
  // started, the rows held (a problem bounded below may have its optimum far out).
  double fStart = 0;
  bool farBelow() {
    EvalPoint t;
    t.x.assign(lastSub.begin(), lastSub.begin() + n);
    for (int j = 0; j < n; ++j) t.x[j] = std::min(cup[j], std::max(clo[j], t.x[j]));
    return evaluate(t, false) && feasible(t) && t.f < fStart - 1e10 * (1 + std::fabs(fStart));
  }

  bool project(std::vector<double>& x) {
    return !abandoned && projectStart(OaInput{fn, lo, up, clo, cup, integer, stop, {}}, h, feastol, x);
  }

  using Outcome = SlpOutcome;
  static constexpr Outcome kConverged = Outcome::kConverged, kLocallyInfeasible = Outcome::kLocallyInfeasible,
                           kUnbounded = Outcome::kUnbounded, kStopped = Outcome::kStopped,
                           kIterLimit = Outcome::kIterLimit, kStalled = Outcome::kStalled;

  // A first-order point can be a saddle or a maximum along the rows (the curvature model B is
  // positive definite, so the subproblems cannot tell). With the last subproblem's multipliers,
  // the exact Hessian of the Lagrangian over the nonlinear columns, and
  // a direction of negative curvature along the constraints active with a nonzero multiplier;
  // empty when there is none (then the point is a local minimum as far as second order goes).
  std::vector<double> escapeDirection(const EvalPoint& e) {
    if (nH == 0 || nH > kMaxCurvatureCheck || lastMip || lastSubRow.size() != static_cast<size_t>(m)) return {};
    std::vector<double> y(K, 0.0);
    double ymax = 0;
    for (int k = 0; k < K; ++k) {
      int r = lastSubRow[fn.rows[k].row];
      y[k] = r >= 0 ? duals[r] : 0.0;
      ymax = std::max(ymax, std::fabs(y[k]));
    }
    for (int j = 0; j < n; ++j) ymax = std::max(ymax, std::fabs(cduals[j]));
    double dtol = 1e-7 * (1 + ymax);
    std::vector<double> H(static_cast<size_t>(nH) * nH);
    LagrangianHessian lh(fn);
    if (!lh.evaluate(e.x.data(), sense, rowFactors().data(), nullptr)) return {};
    for (int j = 0; j < n; ++j)
      for (int q = lh.start[j]; q < lh.start[j + 1]; ++q)
        if (int a = fn.hpos[lh.index[q]], b = fn.hpos[j]; a >= 0 && b >= 0) H[a * nH + b] = H[b * nH + a] = lh.value[q];
    std::vector<std::vector<double>> A;
    for (int i = 0; i < m; ++i) {
      int r = lastSubRow[i];
      if (r < 0) continue;
      bool equality = lo[i] == up[i];
      if (!equality && std::fabs(duals[r]) <= dtol) continue;
      std::vector<double> a(nH, 0.0);
      if (int k = fn.rowFn[i]; k >= 0) {
        for (auto& [j, v] : e.rowGrad[k])
          if (fn.hpos[j] >= 0) a[fn.hpos[j]] += v;
      } else {
        for (auto& c : rowsOf(p)[i])
          if (fn.hpos[c.idx] >= 0) a[fn.hpos[c.idx]] += c.val;
      }
      A.push_back(std::move(a));
    }
    for (int b = 0; b < nH; ++b) {
      int j = fn.nlCols[b];
      double tolx = 1e-9 * std::max(1.0, std::fabs(e.x[j]));
      bool atBound = e.x[j] <= clo[j] + tolx || e.x[j] >= cup[j] - tolx;
      if (integer[j] || isTransfer[j] || (atBound && (std::fabs(cduals[j]) > dtol || clo[j] == cup[j]))) {
        A.emplace_back(nH, 0.0);
        A.back()[b] = 1;
      }
    }
    return negativeCurvature(H, nH, A, 1e-6);
  }

  // Moves off a first-order point along a direction of negative curvature (both ways) and
  // iterates again; e becomes the better end when one improves the merit function. True then.
  bool escape(EvalPoint& e, std::vector<char>& fixedInt, Outcome& out) {
    std::vector<double> d = escapeDirection(e);
    if (d.empty()) return false;
    double xs = 0;
    for (int a = 0; a < nH; ++a) xs = std::max(xs, std::fabs(e.x[fn.nlCols[a]]));
    double mu0 = mu, d0 = delta, best = merit(e) - 1e-9 * (1 + std::fabs(e.f));
    EvalPoint bestPt;
    bool found = false;
    // the multipliers reported are those of the end point's last subproblem
    struct Last {
      std::vector<double> sub, duals, cduals;
      std::vector<int> subRow;
    };
    auto save = [&] { return Last{lastSub, duals, cduals, lastSubRow}; };
    auto restore = [&](Last& l) {
      lastSub.swap(l.sub), duals.swap(l.duals), cduals.swap(l.cduals), lastSubRow.swap(l.subRow);
    };
    Last kept = save();
    for (double sign : {1.0, -1.0}) {
      EvalPoint q;
      q.x = e.x;
      for (int a = 0; a < nH; ++a) q.x[fn.nlCols[a]] += sign * 0.1 * std::max(1.0, xs) * d[a];
      if (!project(q.x) || !evaluate(q, true)) continue;
      mu = mu0, delta = d0;
      Outcome o = iterate(q, false, fixedInt);
      if (o == kConverged && merit(q) < best) {
        best = merit(q);
        bestPt = std::move(q);
        kept = save();
        found = true;
      }
    }
    mu = mu0, delta = d0;
    restore(kept);
    if (!found) return false;
    e = std::move(bestPt);
    out = kConverged;
    return true;
  }

  // The trust region and penalty for iterations from e (evaluated with gradients).
  void startAt(const EvalPoint& e) {
    double mx = 0, gmax = 0;
    for (double v : e.x) mx = std::max(mx, std::fabs(v));
    for (double g : e.grad) gmax = std::max(gmax, std::fabs(g));
    delta = delta0 = std::max(1.0, 0.1 * mx);
    mu = std::max(10.0, 10 * gmax);
  }

  // From a first-order point another method ended at (e, evaluated), with its multipliers of the
  // rows y and reduced costs dj: iterations from either side of a direction of negative curvature
  // there. True when they reach a better first-order point, which e then holds.
  bool leaveSaddle(EvalPoint& e, const std::vector<double>& y, const std::vector<double>& dj) {
    startAt(e);
    fStart = e.f;
    duals = y;
    cduals = dj;
    lastMip = false;
    lastSubRow.assign(m, 0);
    double ymax = 0;
    for (int i = 0; i < m; ++i) {
      int k = fn.rowFn[i];
      lastSubRow[i] = p->rtype[i] == 'N' || (k >= 0 && transferCol[k] >= 0) ? -1 : i;
      if (lastSubRow[i] >= 0) ymax = std::max(ymax, std::fabs(duals[i]));
    }
    mu = std::min(kMaxPenalty, std::max(mu, 2 * ymax));
    std::vector<char> fixedInt(n, 0);
    Outcome out = kConverged;
    return escape(e, fixedInt, out);
  }

  // The iterations from e (already evaluated with gradients). mip: MIP subproblems, integers free.
  Outcome iterate(EvalPoint& e, bool mip, std::vector<char>& fixedInt) {
    Subproblem s;
    EvalPoint t;
    std::vector<double> gl0, gl1, sstep;
    int smallSteps = 0, resets = 0, tinySteps = 0;
    bool linearStep = false, verify = false;
    while (true) {
      if (stop && stop()) return kStopped;
      if (iters >= maxIter) return kIterLimit;
      hooks.iterStart(e.x, fn.nlCols);
      hooks.preUpdate();
      if (stop && stop()) return kStopped;
      ++iters;
      HighsInt st;
      if (!mip && (n <= kMaxExactQp || ctlInt(p, QSLP_HESSIAN) == 2)) exactModel(e.x, true);
      // Raise the penalty while the linearisation could be satisfied but the subproblem prefers
      // paying for the violation.
      for (int tries = 0;; ++tries) {
        build(e, s, mip, fixedInt);
        st = solve(s, mip, e.x);
        if (st != kHighsModelStatusOptimal && !s.qidx.empty() && !(stop && stop())) {
          // HiGHS's QP solver can end without a usable point on badly scaled models: this
          // iteration then takes the linear step.
          s.qidx.clear();
          s.qval.clear();
          for (int j = 0; j < n; ++j) s.cost[j] = e.grad[j];
          st = solve(s, mip, e.x);
          linearStep = true;
        } else {
          linearStep = false;
        }
        lastSubRow = s.subRow;
        if (st == kHighsModelStatusUnbounded || st == kHighsModelStatusUnboundedOrInfeasible) return kUnbounded;
        if (st != kHighsModelStatusOptimal) {
          if (stop && stop()) return kStopped;
          // the solve ends at the last point taken, unfinished, with the reason
          stallWhy = fmt("a linearised subproblem could not be solved (HiGHS status %d)", static_cast<int>(st));
          lastSubRow.clear();
          return kStalled;
        }
        if (elastic() <= feastol || mu >= kMaxPenalty || tries >= 3) break;
        mu = std::min(kMaxPenalty, mu * 10);
      }
      // multipliers of the nonlinear rows (for the curvature model and the penalty)
      std::vector<double> y(K, 0.0);
      double ymax = 0;
      for (int k = 0; k < K; ++k) {
        int r = s.subRow[fn.rows[k].row];
        y[k] = r >= 0 && !mip ? duals[r] : 0.0;
        ymax = std::max(ymax, std::fabs(y[k]));
      }
      double pred = predicted(e, !mip && !linearStep);
      double dmax = 0, dnl = 0, xmax = 0;  // largest relative step: of all columns, of the bounded ones
      for (int j = 0; j < n; ++j) {
        double dj = std::fabs(lastSub[j] - e.x[j]) / std::max(1.0, std::fabs(e.x[j]));
        dmax = std::max(dmax, dj);
        if (fn.hpos[j] >= 0 && !integer[j]) dnl = std::max(dnl, dj);
        xmax = std::max(xmax, std::fabs(lastSub[j]));
      }
      if (xmax > 1e15 && farBelow()) return kUnbounded;
      double fscale = 1 + std::fabs(e.f);
      if (verify && optimalAt(e, s)) return kConverged;
      verify = false;
      bool tiny = false;
      if (dmax <= 1e-11 || pred <= 1e-12 * fscale) {
        if (feasible(e)) {
          if (optimalAt(e, s)) return kConverged;
          // No step, or one whose predicted gain is lost in rounding, where the gradient says
          // there is progress to make: without a step the curvature model is stale (started
          // afresh, twice at most); a small step is tried all the same, the merit test below
          // accepting it unless it makes things worse beyond rounding.
          if (dmax == 0) {
            if (model.kind == SlpModel::kNone || mip || resets++ >= 2) return kStalled;
            model.reset();
            continue;
          }
          if (++tinySteps > 20) return kStalled;
          tiny = true;
        } else {
          if (mu >= kMaxPenalty) return kLocallyInfeasible;
          mu = std::min(kMaxPenalty, mu * 10);
          continue;
        }
      } else {
        tinySteps = 0;
      }
      t.x.assign(lastSub.begin(), lastSub.begin() + n);
      for (int j = 0; j < n; ++j) t.x[j] = std::min(cup[j], std::max(clo[j], t.x[j]));
      cascade(p, fn, t.x, true);
      bool ok = evaluate(t, true);
      if (!ok) hooks.evalError(fn.whyRow, fn.whyCol);
      double ared = ok ? merit(e) - merit(t) : -INFINITY;
      double rho = ared / pred;
      if (ok && rho < 0.75 && t.viol > 0 && !mip) {
        // The linearisation misses the rows' curvature (the step is cut short along curved rows):
        // solve again with the rows' constants taken at the trial point.
        soc.assign(K, 0.0);
        for (int k = 0; k < K; ++k) {
          double c = t.act[k];
          for (auto& [j, v] : e.rowGrad[k]) c -= v * (t.x[j] - e.x[j]);
          soc[k] = c;
        }
        build(e, s, mip, fixedInt);
        soc.clear();
        if (linearStep) s.qidx.clear(), s.qval.clear();
        if (solve(s, mip, e.x) == kHighsModelStatusOptimal) {
          EvalPoint c;
          c.x.assign(lastSub.begin(), lastSub.begin() + n);
          for (int j = 0; j < n; ++j) c.x[j] = std::min(cup[j], std::max(clo[j], c.x[j]));
          cascade(p, fn, c.x, false);
          if (evaluate(c, true)) {
            double ac = merit(e) - merit(c);
            if (ac > ared) {
              std::swap(t, c);
              ared = ac;
              rho = ared / pred;
            }
          }
        }
      }
      bool boundary = dnl >= 0.99 * delta;
      if (ok && (rho >= 1e-4 || (tiny && ared >= -1e-14 * fscale))) {
        bool intChanged = false;
        for (int j = 0; j < n && mip; ++j) intChanged |= integer[j] && t.x[j] != e.x[j];
        if (model.kind == SlpModel::kDense && !mip && nH > 0) {  // (also after a linear step: the curvature is the problem's)
          lagrangian(e, y, gl0);
          lagrangian(t, y, gl1);
          sstep.assign(nH, 0.0);
          for (int a = 0; a < nH; ++a) sstep[a] = t.x[fn.nlCols[a]] - e.x[fn.nlCols[a]], gl1[a] -= gl0[a];
          model.update(sstep, gl1);
        }
        if (rho > 0.75 && boundary)
          delta = std::min(1e10, delta * 2);
        else if (rho < 0.25)
          delta = std::max(1e-14, delta * 0.5);
        std::swap(e, t);
        double small = 1e-9;
        smallSteps = (dmax <= small && e.viol <= feastol * (1 + K)) ? smallSteps + 1 : 0;
        if (smallSteps >= 2) verify = true, smallSteps = 0;  // checked at the next subproblem
        if (mip && !intChanged && dmax <= 1e-7) return kConverged;
      } else {
        // a rejected step that moves integers halves their step bound; below 1 the integer
        // search ends
        if (mip) {
          double imove = 0;
          for (int j = 0; j < n; ++j)
            if (integer[j]) imove = std::max(imove, std::fabs(std::round(lastSub[j]) - e.x[j]));
          if (imove > 0) {
            dint = std::floor(imove / 2);
            if (dint < 1) return kConverged;
            continue;
          }
        }
        delta = std::max(1e-14, std::min(delta, dnl > 0 ? dnl : dmax) * 0.25);
        if (delta <= 1e-13) return !feasible(e) ? kLocallyInfeasible : optimalAt(e, s) ? kConverged : kStalled;
      }
      if (ymax * 1.5 > mu && mu < kMaxPenalty) mu = std::min(kMaxPenalty, std::max(mu, ymax * 2));
    }
  }
};

}  // namespace

void slpSolve(QLVOprob_s* p, void* h, int threads, const std::function<bool()>& stop, Results& r) {
  auto t0 = std::chrono::steady_clock::now();
  slpSetHighsOptions(h, p, threads);
  Engine eng(p, h);
  double limit = ctlDbl(p, QLVO_TIMELIMIT);
  auto timeLeft = [&] {
    if (limit >= kInf) return static_cast<double>(INFINITY);
    return std::max(0.0, limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  };
  bool timeUp = false;
  eng.stop = [&] { return (stop && stop()) || (timeUp = timeLeft() <= 0); };
  eng.timeLeft = timeLeft;
  int n = eng.n;
  EvalPoint e;
  e.x.assign(n, 0.0);
  for (int j = 0; j < n && j < static_cast<int>(p->nlInit.size()); ++j)
    if (!std::isnan(p->nlInit[j])) e.x[j] = p->nlInit[j];
  bool mip = eng.anyInteger();
  r.opttype = kQlvoOptLocal;
  r.lpstatus = kQlvoLpUnstarted;
  r.mipstatus = kQlvoMipNotLoaded;
  auto finishTime = [&] { r.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  auto finish = [&](Engine::Outcome out) {
    eng.hooks.iterEnd(e.x, eng.fn.nlCols);
    finishTime();
    r.slpIter = eng.iters;
    slpReportStatus(p, out, eng.feasible(e), mip, timeUp, r);
    slpEmitStop(p, out, eng.iters,
                !eng.stallWhy.empty() ? eng.stallWhy
                                      : fmt("no step improves the merit function at a point where the first-order "
                                            "conditions fail (stationarity %.3g, complementarity %.3g; qslp_opttol %.3g)",
                                            eng.lastCheck.stat, eng.lastCheck.comp, eng.opttol));
    bool haveDuals = !eng.lastMip && !eng.duals.empty() && static_cast<int>(eng.lastSubRow.size()) == eng.m;
    slpFillSolution(p, eng.fn, e.x, e.act, e.f, mip, haveDuals ? &eng.lastSubRow : nullptr, eng.duals, eng.cduals, r);
  };
  // Chosen automatically, a method that stalls hands its last point to the next (the Newton method
  // to the interior point method, that to the successive linearisation), and a first-order point
  // is checked for a direction of negative curvature (it can be a saddle, or a maximum along the
  // rows), which the linearisation follows to a better point.
  bool automatic = ctlInt(p, QSLP_HESSIAN) < 0;
  bool constructed = false;
  // The interior point method from x0 (it moves the start inside the bounds). True when it has
  // reported; otherwise it stalled and e holds its last point.
  auto startError = [&] {
    eng.hooks.evalError(eng.fn.whyRow, eng.fn.whyCol);
    int row = eng.fn.whyRow;
    raise(kQlvoErrEvaluation, "evaluation error at the starting point%s: %s",
          row >= 0 ? fmt(" in row %d", row).c_str() : " in the objective", eng.fn.why.c_str());
  };
  auto interior = [&](const std::vector<double>& x0) {
    if (!constructed) {
      // the start on its bounds can be evaluated (the method itself starts inside them)
      EvalPoint s0;
      s0.x = x0;
      for (int j = 0; j < n; ++j) s0.x[j] = std::min(eng.cup[j], std::max(eng.clo[j], s0.x[j]));
      if (!eng.evaluate(s0, false)) startError();
      eng.hooks.construct([] {});
    }
    constructed = true;
    InteriorEnd end;
    if (interiorSolve(p, eng.fn, x0, eng.stop, timeUp, r, automatic ? &end : nullptr)) {
      if (r.nlpstatus == kQlvoNlpLocallyInfeasible) {  // or no point meets the linear rows and bounds at all
        std::vector<double> x = x0;
        if (!eng.project(x)) slpReportInfeasible(false, r);
        finishTime();
        return true;
      }
      EvalPoint q;
      q.x = end.x;
      eng.iters = end.iters;
      if (end.converged && eng.nH <= kMaxCurvatureCheck && eng.evaluate(q, true) && eng.leaveSaddle(q, end.y, end.dj)) {
        std::swap(e, q);
        finish(Engine::kConverged);
        return true;
      }
      finishTime();
      return true;
    }
    eng.iters = end.iters;
    for (int j = 0; j < n; ++j)
      if (std::isfinite(end.x[j])) e.x[j] = end.x[j];
    return false;
  };
  if (eng.method == SlpMethod::kInterior && interior(e.x)) return;
  if (!eng.project(e.x)) {
    slpReportInfeasible(mip, r);
    finishTime();
    return;
  }
  cascade(p, eng.fn, e.x, true);
  if (!eng.evaluate(e, true)) startError();
  if (!constructed)
    eng.hooks.construct([&] {
      if (!eng.evaluate(e, true))
        raise(kQlvoErrEvaluation, "evaluation error at the starting point: %s", eng.fn.why.c_str());
    });
  constructed = true;
  if (!mip) eng.moveOff(e);
  eng.fStart = e.f;
  eng.startAt(e);
  std::vector<char> fixedInt(n, 0);
  Engine::Outcome out;
  OaOutcome oa = OaOutcome::kNotSolved;
  if (mip) {
    // Convex rows: outer approximation finds the optimum, where the local search below may not.
    OaInput in{eng.fn, eng.lo, eng.up, eng.clo, eng.cup, eng.integer, eng.stop, timeLeft};
    if (oaApplies(in)) {
      std::vector<double> x = e.x;
      int64_t rounds = 0;
      oa = oaSolve(in, h, x, rounds);
      eng.iters += rounds;
      if (oa == OaOutcome::kInfeasible) {
        slpReportInfeasible(true, r);
        r.slpIter = eng.iters;
        finishTime();
        return;
      }
      if (oa == OaOutcome::kOptimal) {
        e.x = x;
        if (!eng.evaluate(e, true)) oa = OaOutcome::kNotSolved;
      }
    }
  }
  if (oa == OaOutcome::kOptimal) {
    out = Engine::kConverged;
  } else if (oa == OaOutcome::kStopped) {
    out = Engine::kStopped;
  } else if (mip) {
    // Alternate: the continuous columns polished with the integers fixed, then MIP steps of the
    // integers with the nonlinear continuous columns held, until the integers stay.
    std::vector<char> none(n, 0);
    for (int round = 0; round < 100; ++round) {
      out = eng.iterate(e, false, eng.integer);
      if (out != Engine::kConverged && out != Engine::kStalled) break;
      eng.hooks.intSol();
      std::vector<double> before = e.x;
      eng.dint = INFINITY;
      Engine::Outcome o2 = eng.iterate(e, true, none);
      if (o2 != Engine::kConverged && o2 != Engine::kStalled) {
        out = o2;
        break;
      }
      bool moved = false;
      for (int j = 0; j < n; ++j) moved |= eng.integer[j] && e.x[j] != before[j];
      if (!moved) break;
      eng.delta = std::max(eng.delta, 0.1);
    }
  } else if (eng.method == SlpMethod::kNewton) {
    out = eng.newton(e);
    if (automatic && out == Engine::kConverged && eng.nH <= kMaxCurvatureCheck) {
      std::vector<double> y(eng.m, 0.0);
      EvalPoint q = e;
      if (eng.leaveSaddle(q, y, q.grad)) std::swap(e, q);
    } else if (automatic && out == Engine::kStalled) {
      if (interior(e.x)) return;
      if (!eng.project(e.x) || !eng.evaluate(e, true)) {
        finish(out);
        return;
      }
      eng.startAt(e);
      out = eng.iterate(e, false, fixedInt);
    }
  } else {
    double mu0 = eng.mu, d0 = eng.delta;
    out = eng.iterate(e, false, fixedInt);
    // a verdict of infeasibility where the linearisation is degenerate: moved off, twice at most
    for (int round = 0; round < 2 && out == Engine::kLocallyInfeasible && eng.moveOff(e); ++round) {
      eng.mu = mu0, eng.delta = d0;
      out = eng.iterate(e, false, fixedInt);
    }
    if (out == Engine::kConverged && eng.iters <= 1 && eng.nH > 0) {
      // The start is a stationary point (a zero gradient, as at 0 for x^2): a local method
      // cannot tell a maximum or saddle from a minimum there. Restart once from a point
      // moved a little off it and keep the better end.
      EvalPoint q;
      q.x = e.x;
      for (int a = 0; a < eng.nH; ++a) {
        int j = eng.fn.nlCols[a];
        double r = static_cast<double>((static_cast<uint64_t>(j + 1) * 2654435761u) % 2001u) / 1000.0 - 1.0;
        double span = std::isfinite(eng.clo[j]) && std::isfinite(eng.cup[j]) ? 0.05 * (eng.cup[j] - eng.clo[j])
                                                                             : 0.1 * std::max(1.0, std::fabs(q.x[j]));
        q.x[j] += r * span;
      }
      if (eng.project(q.x) && eng.evaluate(q, true)) {
        double mu0 = eng.mu, d0 = eng.delta;
        Engine::Outcome o2 = eng.iterate(q, false, fixedInt);
        if (o2 == Engine::kConverged && eng.merit(q) < eng.merit(e) - 1e-9 * (1 + std::fabs(e.f))) {
          std::swap(e, q);
        } else {
          eng.mu = mu0, eng.delta = d0;
        }
      }
    }
    for (int round = 0; round < 3 && out == Engine::kConverged && eng.escape(e, fixedInt, out); ++round) {
    }
  }
  finish(out);
}

}  // namespace qlvo
