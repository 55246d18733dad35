// The nonlinear functions of a problem as the solver sees them: the activity of each row that has
// a quadratic or nonlinear part, and the objective, with their gradients.
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

bool needsNonlinearSolver(QLVOprob_s* p) {
  if (!p->nlcoefs.empty()) return true;
  for (auto& q : p->rowQ)
    if (q && !q->empty()) return true;
  if (p->objQ.empty()) return false;
  for (char t : p->ctype)
    if (t != 'C') return true;
  if (!p->sets.empty()) return true;
  return objectiveConvexity(p).verdict == kQuadNotConvex;
}

NlFunctions::NlFunctions(QLVOprob_s* prob, std::function<bool()> stopAsked)
    : p(prob), n(prob->ncols()), m(prob->nrows()), stop(std::move(stopAsked)) {
  rowFn.assign(m, -1);
  hpos.assign(n, -1);
  auto mark = [&](int j) {
    if (j >= 0 && j < n && hpos[j] < 0) {
      hpos[j] = 0;
      nlCols.push_back(j);
    }
  };
  auto fnOf = [&](int i) -> RowFn& {
    if (rowFn[i] < 0) {
      rowFn[i] = static_cast<int>(rows.size());
      rows.push_back(RowFn{i, {}, nullptr});
    }
    return rows[rowFn[i]];
  };
  for (int i = 0; i < m; ++i)
    if (p->rowQ[i] && !p->rowQ[i]->empty()) {
      fnOf(i).q = p->rowQ[i].get();
      for (auto& [key, v] : *p->rowQ[i]) mark(key.first), mark(key.second);
    }
  for (size_t k = 0; k < p->nlcoefs.size(); ++k) {
    const NlCoef& c = p->nlcoefs[k];
    if (c.parsed != 1)
      raise(kQlvoErrNotSupported, "row %d holds a nonlinear formula in unparsed form, which the solver cannot evaluate",
            c.row);
    fnOf(c.row).coefs.push_back(static_cast<int>(k));
    if (c.col >= 0) mark(c.col);
    for (size_t t = 0; t < c.type.size(); ++t)
      if (c.type[t] == kTokCol) mark(static_cast<int>(c.value[t]));
  }
  for (auto& [key, v] : p->objQ) mark(key.first), mark(key.second);
  std::sort(rows.begin(), rows.end(), [](const RowFn& a, const RowFn& b) { return a.row < b.row; });
  for (size_t k = 0; k < rows.size(); ++k) rowFn[rows[k].row] = static_cast<int>(k);
  std::sort(nlCols.begin(), nlCols.end());
  for (size_t a = 0; a < nlCols.size(); ++a) hpos[nlCols[a]] = static_cast<int>(a);
}

bool NlFunctions::rowActivity(int k, const double* x, double& act, SparseGrad* g) {
  const RowFn& f = rows[k];
  act = 0;
  for (auto& c : rowsOf(p)[f.row]) {
    act += c.val * x[c.idx];
    if (g) g->emplace_back(c.idx, c.val);
  }
  if (f.q)
    for (auto& [key, v] : *f.q) {
      int i = key.first, j = key.second;
      if (i == j) {
        act += v * x[i] * x[i];
        if (g) g->emplace_back(i, 2 * v * x[i]);
      } else {
        act += 2 * v * x[i] * x[j];
        if (g) g->emplace_back(i, 2 * v * x[j]), g->emplace_back(j, 2 * v * x[i]);
      }
    }
  for (int idx : f.coefs) {
    if ((++polls_ & 255) == 0 && stop && stop()) {
      stopped = true;
      why = "stopped";
      whyRow = f.row;
      whyCol = -1;
      return false;
    }
    const NlCoef& c = p->nlcoefs[idx];
    double xc = c.col >= 0 ? x[c.col] : 1.0;
    double v;
    if (!evalFormula(p, c.type.data(), c.value.data(), c.type.size(), x, &v, g, c.factor * xc, &why)) {
      whyRow = f.row;
      whyCol = c.col == kFormulaCol ? -1 : c.col;  // a row formula has no column
      return false;
    }
    act += c.factor * v * xc;
    if (g && c.col >= 0) g->emplace_back(c.col, c.factor * v);
  }
  if (!std::isfinite(act)) {
    why = "a value that is not a finite number";
    whyRow = f.row;
    whyCol = -1;
    return false;
  }
  return true;
}

double NlFunctions::objective(const double* x, std::vector<double>* grad, std::vector<double>* terms) const {
  // Summed with compensation (Neumaier): near the optimum of a sum of squares the value is the
  // small difference of large linear and quadratic terms.
  double v = -p->objConstSlot, c = 0;
  auto add = [&](double t) {
    double s = v + t;
    c += std::fabs(v) >= std::fabs(t) ? (v - s) + t : (t - s) + v;
    v = s;
  };
  for (int j = 0; j < n; ++j)
    if (p->obj[j] != 0) add(p->obj[j] * x[j]);
  if (grad) grad->assign(p->obj.begin(), p->obj.end());
  if (terms) {
    terms->resize(n);
    for (int j = 0; j < n; ++j) (*terms)[j] = std::fabs(p->obj[j]);
  }
  for (auto& [key, q] : p->objQ) {
    int i = key.first, j = key.second;
    if (i == j) {
      add(0.5 * q * x[i] * x[i]);
      if (grad) (*grad)[i] += q * x[i];
      if (terms) (*terms)[i] += std::fabs(q * x[i]);
    } else {
      add(q * x[i] * x[j]);
      if (grad) (*grad)[i] += q * x[j], (*grad)[j] += q * x[i];
      if (terms) (*terms)[i] += std::fabs(q * x[j]), (*terms)[j] += std::fabs(q * x[i]);
    }
  }
  return v + c;
}

void transferRows(QLVOprob_s* p, const NlFunctions& fn, std::vector<int>& col, std::vector<double>& coef) {
  int n = fn.n, m = fn.m, K = static_cast<int>(fn.rows.size());
  col.assign(K, -1);
  coef.assign(K, 0.0);
  std::vector<char> taken(n, 0);
  std::vector<int> uses(n, 0);
  for (int i = 0; i < m; ++i)
    for (auto& c : rowsOf(p)[i]) ++uses[c.idx];
  for (int k = 0; k < K; ++k) {
    int i = fn.rows[k].row;
    if (p->rtype[i] != 'E' || rowsOf(p)[i].size() != 1) continue;
    int t = rowsOf(p)[i][0].idx;
    if (uses[t] != 1 || fn.hpos[t] >= 0 || p->ctype[t] != 'C' || p->lb[t] > -kInf || p->ub[t] < kInf || taken[t])
      continue;
    col[k] = t;
    coef[k] = rowsOf(p)[i][0].val;
    taken[t] = 1;
  }
}

std::string evalErrorPlace(const NlFunctions& fn) {
  int i = fn.whyRow;
  if (i < 0 || i >= fn.m) return " in the objective";
  if (int k = fn.rowFn[i]; k >= 0) {
    std::vector<int> col;
    std::vector<double> coef;
    transferRows(fn.p, fn, col, coef);
    if (col[k] >= 0 && fn.p->obj[col[k]] != 0) return " in the objective";
  }
  return fmt(" in row %d", i);
}

}  // namespace qlvo
