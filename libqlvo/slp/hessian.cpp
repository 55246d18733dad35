// The Hessian of the Lagrangian of a problem as a sparse matrix: its pattern made once from the
// formulas and quadratic parts, its values at a point gathered from the formulas' own Hessians.
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

LagrangianHessian::LagrangianHessian(NlFunctions& fn, const std::function<bool()>& stopAsked)
    : n(fn.n), stop(stopAsked), fn_(&fn) {
  // (column, row) pairs of the lower triangle, as one key each: column-major order
  std::vector<uint64_t> keys;
  auto key = [&](int i, int j) {
    if (i < j) std::swap(i, j);
    keys.push_back(static_cast<uint64_t>(j) << 32 | static_cast<uint32_t>(i));
  };
  for (int j = 0; j < n; ++j) key(j, j);
  QLVOprob_s* p = fn.p;
  for (auto& [ij, q] : p->objQ) key(ij.first, ij.second);
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> cols;
  unsigned count = 0;
  for (const RowFn& r : fn.rows) {
    if (r.q)
      for (auto& [ij, v] : *r.q) key(ij.first, ij.second);
    for (int idx : r.coefs) {
      if ((++count & 255) == 0 && stop && stop()) {  // the pattern of many formulas takes seconds
        stopped = true;
        keys.resize(n);  // the diagonal alone
        break;
      }
      const NlCoef& c = p->nlcoefs[idx];
      std::string why;
      if (!formulaHessianPattern(c.type.data(), c.value.data(), c.type.size(), pairs, cols, &why))
        raise(kQlvoErrEvaluation, "row %d holds a formula the solver cannot read: %s", r.row, why.c_str());
      for (auto& [i, j] : pairs) key(i, j);
      // factor * formula * x[col]: the column pairs with every column of the formula
      if (c.col >= 0)
        for (int j : cols) key(c.col, j);
    }
    if (stopped) break;
  }
  if (!stopped && stop && stop()) {  // (sorting the keys of many formulas takes a while too)
    stopped = true;
    keys.resize(n);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  start.assign(n + 1, 0);
  index.resize(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    ++start[(keys[k] >> 32) + 1];
    index[k] = static_cast<int>(keys[k] & 0xffffffffu);
  }
  for (int j = 0; j < n; ++j) start[j + 1] += start[j];
  value.assign(index.size(), 0.0);
}

void LagrangianHessian::add(int i, int j, double v) {
  if (i < j) std::swap(i, j);
  auto b = index.begin() + start[j], e = index.begin() + start[j + 1];
  auto it = std::lower_bound(b, e, i);
  if (it != e && *it == i) value[it - index.begin()] += v;
}

bool LagrangianHessian::evaluate(const double* x, double sigma, const double* lambda, std::string* why) {
  std::fill(value.begin(), value.end(), 0.0);
  QLVOprob_s* p = fn_->p;
  if (sigma != 0)
    for (auto& [ij, q] : p->objQ) add(ij.first, ij.second, sigma * q);  // f holds q x_i x_j, q x_i^2 / 2
  if (!lambda) return true;
  unsigned count = 0;
  for (const RowFn& r : fn_->rows) {
    double lam = lambda[r.row];
    if (lam == 0) continue;
    if (r.q)
      for (auto& [ij, v] : *r.q) add(ij.first, ij.second, 2 * lam * v);  // the row holds v x_i x_j twice, v x_i^2
    for (int idx : r.coefs) {
      if ((++count & 255) == 0 && stop && stop()) {  // a Hessian of many formulas takes seconds
        if (why) *why = "stopped";
        return false;
      }
      const NlCoef& c = p->nlcoefs[idx];
      double s = lam * c.factor, xc = c.col >= 0 ? x[c.col] : 1.0, fv;
      terms_.clear();
      grad_.clear();
      if (!evalFormulaHessian(p, c.type.data(), c.value.data(), c.type.size(), x, &fv, c.col >= 0 ? &grad_ : nullptr,
                              s, terms_, why))
        return false;
      for (auto& t : terms_) add(t.i, t.j, xc * t.v);
      for (auto& [j, g] : grad_) add(c.col, j, j == c.col ? 2 * g : g);
    }
  }
  for (double v : value)
    if (!std::isfinite(v)) {
      if (why) *why = "a second derivative that is not a finite number";
      return false;
    }
  return true;
}

void LagrangianHessian::multiply(const double* v, double* out) const {
  std::fill(out, out + n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = start[j]; k < start[j + 1]; ++k) {
      int i = index[k];
      double h = value[k];
      out[i] += h * v[j];
      if (i != j) out[j] += h * v[i];
    }
}

}  // namespace qlvo
