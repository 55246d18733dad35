// Least-squares multipliers at a point where the successive linearisation stops: the subproblem's
// multipliers at a degenerate point (rows whose gradients depend on each other, steps held by the
// trust region) need not satisfy the first-order conditions although other multipliers do. The
// multipliers of the active rows that best balance the gradient over the columns away from their
// bounds, min |grad f - J'y| (by the quasi-definite system [I J'; J -dI]), are offered to the
// first-order test; they replace the subproblem's when it passes.
#include "slp/engine.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

constexpr double kActive = 1e-6;   // a row this close to a bound (relative to 1 + |bound|) is active
constexpr double kRegDual = 1e-12;  // d: the system's dual regularisation

}  // namespace

bool Engine::optimalWithLeastSquares(const EvalPoint& e, const Subproblem& s) {
  if (lastMip || !feasible(e) || s.subRow.size() != static_cast<size_t>(m) || duals.empty()) return false;
  // the columns that carry a residual: not held, not on a bound
  std::vector<int> place(n, -1);
  int nf = 0;
  for (int j = 0; j < n; ++j) {
    bool onBound = (std::isfinite(clo[j]) && e.x[j] <= clo[j]) || (std::isfinite(cup[j]) && e.x[j] >= cup[j]);
    if (!held[j] && clo[j] < cup[j] && !onBound) place[j] = nf++;
  }
  // the active rows and their gradients
  std::vector<int> rows;
  std::vector<std::vector<std::pair<int, double>>> grads;
  for (int i = 0; i < m; ++i) {
    if (s.subRow[i] < 0) continue;
    int k = fn.rowFn[i];
    double a = 0;
    if (k >= 0) {
      a = e.act[k];
    } else {
      for (auto& c : rowsOf(p)[i]) a += c.val * e.x[c.idx];
    }
    auto near = [&](double b) { return std::isfinite(b) && std::fabs(a - b) <= kActive * (1 + std::fabs(b)); };
    if (!near(lo[i]) && !near(up[i])) continue;
    std::vector<std::pair<int, double>> gi;
    if (k >= 0) {
      for (auto& [j, v] : e.rowGrad[k])
        if (place[j] >= 0 && v != 0) gi.emplace_back(place[j], v);
    } else {
      for (auto& c : rowsOf(p)[i])
        if (place[c.idx] >= 0 && c.val != 0) gi.emplace_back(place[c.idx], c.val);
    }
    std::sort(gi.begin(), gi.end());
    size_t w = 0;  // a column listed twice: its entries summed
    for (size_t q = 0; q < gi.size(); ++q) {
      if (w > 0 && gi[w - 1].first == gi[q].first)
        gi[w - 1].second += gi[q].second;
      else
        gi[w++] = gi[q];
    }
    gi.resize(w);
    rows.push_back(i);
    grads.push_back(std::move(gi));
  }
  int na = static_cast<int>(rows.size());
  if (na == 0 || nf == 0) return false;
  // [I J'; J -dI] by columns, lower triangle: column j's diagonal, then the rows it is in
  int N = nf + na;
  std::vector<std::vector<std::pair<int, double>>> byCol(nf);
  for (int r = 0; r < na; ++r)
    for (auto& [j, v] : grads[r]) byCol[j].emplace_back(nf + r, v);
  SymMatrix a;
  a.n = N;
  a.start.assign(N + 1, 0);
  for (int c = 0; c < N; ++c) {
    a.start[c] = static_cast<int>(a.row.size());
    a.row.push_back(c);
    a.val.push_back(c < nf ? 1.0 : -kRegDual);
    if (c >= nf) continue;
    for (auto& [r, v] : byCol[c]) a.row.push_back(r), a.val.push_back(v);
  }
  a.start[N] = static_cast<int>(a.row.size());
  Ldlt f;
  f.stop = stop;
  if (!f.analyse(a) || !f.factor(a, 1e-30) || f.stopped()) return false;
  std::vector<double> rhs(N, 0.0);
  for (int j = 0; j < n; ++j)
    if (place[j] >= 0) rhs[place[j]] = e.grad[j];
  f.solve(rhs);
  // the multipliers tried: the active rows' from the system, 0 on the others
  std::vector<double> trial(duals.size(), 0.0);
  for (int r = 0; r < na; ++r) {
    double y = rhs[nf + r];
    if (!std::isfinite(y)) return false;
    trial[s.subRow[rows[r]]] = y;
  }
  duals.swap(trial);
  FirstOrder check = firstOrderAt(e, s);
  if (check.worst() > opttol) {
    duals.swap(trial);
    return false;
  }
  lastCheck = check;
  // reduced costs with them: grad f - J'y
  cduals.assign(std::max<size_t>(cduals.size(), n), 0.0);
  for (int j = 0; j < n; ++j) cduals[j] = e.grad[j];
  for (int r = 0; r < na; ++r) {
    int i = rows[r];
    double y = duals[s.subRow[i]];
    if (int k = fn.rowFn[i]; k >= 0)
      for (auto& [j, v] : e.rowGrad[k]) cduals[j] -= y * v;
    else
      for (auto& c : rowsOf(p)[i]) cduals[c.idx] -= y * c.val;
  }
  return true;
}

}  // namespace qlvo
