// Cascading: the values of columns with a determining row computed from that row, in dependency
// order, with the cascading callbacks.
#include "analyses/analyses.h"
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

constexpr int kDefaultNewtonSteps = 20;

// The columns row i uses (linear, quadratic and nonlinear parts).
std::vector<int> rowColumns(const QLVOprob_s* p, int i) {
  std::vector<int> out;
  for (auto& c : rowsOf(p)[i]) out.push_back(c.idx);
  if (p->rowQ[i])
    for (auto& [key, v] : *p->rowQ[i]) out.push_back(key.first), out.push_back(key.second);
  for (auto& c : p->nlcoefs) {
    if (c.row != i) continue;
    if (c.col >= 0) out.push_back(c.col);
    for (size_t t = 0; t < c.type.size(); ++t)
      if (c.type[t] == kTokCol) out.push_back(static_cast<int>(c.value[t]));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Activity of row i at x and its gradient with respect to every column (sparse, merged).
bool activity(NlFunctions& fn, int i, const double* x, double& act, SparseGrad& g) {
  g.clear();
  int k = fn.rowFn[i];
  if (k >= 0) {
    if (!fn.rowActivity(k, x, act, &g)) return false;
  } else {
    act = 0;
    for (auto& c : rowsOf(fn.p)[i]) act += c.val * x[c.idx], g.emplace_back(c.idx, c.val);
  }
  return std::isfinite(act);
}

double partial(const SparseGrad& g, int j) {
  double d = 0;
  for (auto& [c, v] : g)
    if (c == j) d += v;
  return d;
}

double linViolation(const QLVOprob_s* p, int i, const std::vector<double>& x) {
  double a = 0, lo, up;
  for (auto& c : rowsOf(p)[i]) a += c.val * x[c.idx];
  rowBounds(p, i, lo, up);
  return std::max(0.0, lo > -kInf ? lo - a : 0.0) + std::max(0.0, up < kInf ? a - up : 0.0);
}

// Solves row i's activity = rhs for column j by Newton steps from x[j]. False when it does not
// converge or an evaluation fails.
bool solveFor(NlFunctions& fn, int i, int j, std::vector<double>& x, int steps) {
  QLVOprob_s* p = fn.p;
  double rhs = p->rhs[i], act;
  SparseGrad g;
  double tol = 1e-10 * (1 + std::fabs(rhs));
  for (int s = 0; s <= steps; ++s) {
    if (!activity(fn, i, x.data(), act, g)) return false;
    double f = act - rhs;
    if (std::fabs(f) <= tol) return true;
    if (s == steps) return false;
    double d = partial(g, j);
    if (!std::isfinite(d) || std::fabs(d) < 1e-14) return false;
    x[j] -= f / d;
    if (!std::isfinite(x[j])) return false;
  }
  return false;
}

}  // namespace

std::vector<int> cascadeOrder(QLVOprob_s* p) {
  std::vector<int> order;
  std::map<int, int> state;  // 1 on the path, 2 placed
  // Depth first: the determined columns a column's row uses come first; a cycle is broken where
  // it closes.
  std::function<void(int)> visit = [&](int j) {
    if (state[j]) return;
    state[j] = 1;
    auto it = p->nlDetRow.find(j);
    if (it != p->nlDetRow.end() && it->second >= 0 && it->second < p->nrows())
      for (int c : rowColumns(p, it->second))
        if (c != j && p->nlDetRow.count(c)) visit(c);
    state[j] = 2;
    order.push_back(j);
  };
  for (auto& [j, row] : p->nlDetRow)
    if (j >= 0 && j < p->ncols() && row >= 0 && row < p->nrows()) visit(j);
  return order;
}

int cascade(QLVOprob_s* p, NlFunctions& fn, std::vector<double>& x, bool callbacks) {
  if (p->nlDetRow.empty()) return 0;
  std::vector<int>& order = p->slpd.cascadeOrder;
  order = cascadeOrder(p);
  if (order.empty()) return 0;
  if (callbacks &&
      fireSlp<QLVOcbslpcascadestart, QSLPcbcascadestart>(p, kQlvoCbslpcascadestart, kQslpCbcascadestart) != 0)
    return 0;  // cascading skipped in this iteration
  // linear rows by column, to keep the rows that hold holding
  std::vector<std::vector<int>> linRows(p->ncols());
  for (int i = 0; i < p->nrows(); ++i)
    if (fn.rowFn[i] < 0 && p->rtype[i] != 'N')
      for (auto& c : rowsOf(p)[i]) linRows[c.idx].push_back(i);
  int changed = 0;
  SparseGrad g;
  for (int j : order) {
    int i = p->nlDetRow[j];
    double old = x[j];
    if (callbacks && anySlp(p, kQlvoCbslpdrcol, kQslpCbdrcol)) {
      // the determining column: the other column of the row with the largest partial derivative
      int drcol = -1;
      double act, best = 0;
      if (activity(fn, i, x.data(), act, g))
        for (auto& [c, v] : g)
          if (c != j && std::fabs(v) > best) best = std::fabs(v), drcol = c;
      double newvalue = old;
      double vlb = p->lb[j] <= -kInf ? -kInf : p->lb[j], vub = p->ub[j] >= kInf ? kInf : p->ub[j];
      int r = fireSlp<QLVOcbslpdrcol, QSLPcbdrcol>(p, kQlvoCbslpdrcol, kQslpCbdrcol, j, drcol,
                                                   drcol >= 0 ? x[drcol] : 0.0, &newvalue, vlb, vub);
      if (r > 0 && std::isfinite(newvalue))
        p->slpd.drFixed[j] = newvalue;
      else if (r < 0)
        p->slpd.drFixed.erase(j);
    }
    if (auto fx = p->slpd.drFixed.find(j); fx != p->slpd.drFixed.end()) {
      x[j] = fx->second;
      changed += x[j] != old;
      continue;
    }
    std::vector<double> before;
    for (int r : linRows[j]) before.push_back(linViolation(p, r, x));
    int steps = kDefaultNewtonSteps;
    if (auto c = p->slpd.cols.find(j); c != p->slpd.cols.end() && c->second.cascadeLimit > 0)
      steps = c->second.cascadeLimit;
    bool ok = p->rtype[i] == 'E' && solveFor(fn, i, j, x, steps);
    double tol = 1e-9 * std::max(1.0, std::fabs(x[j]));
    ok = ok && x[j] >= p->lb[j] - tol && x[j] <= p->ub[j] + tol;
    for (size_t k = 0; ok && k < linRows[j].size(); ++k)
      ok = linViolation(p, linRows[j][k], x) <= std::max(before[k], 1e-9);
    int r;
    if (ok) {
      x[j] = std::min(p->ub[j], std::max(p->lb[j], x[j]));
      changed += x[j] != old;
      r = callbacks ? fireSlp<QLVOcbslpcascadevar, QSLPcbcascadevar>(p, kQlvoCbslpcascadevar, kQslpCbcascadevar, j) : 0;
    } else {
      x[j] = old;
      r = callbacks ? fireSlp<QLVOcbslpcascadevarfail, QSLPcbcascadevarfail>(p, kQlvoCbslpcascadevarfail,
                                                                             kQslpCbcascadevarfail, j)
                    : 0;
    }
    if (r != 0 || p->stopReq.load()) break;  // the remaining columns are not cascaded in this pass
  }
  if (callbacks) fireSlp<QLVOcbslpcascadeend, QSLPcbcascadeend>(p, kQlvoCbslpcascadeend, kQslpCbcascadeend);
  return changed;
}

}  // namespace qlvo
