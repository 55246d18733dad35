// The feasibility restoration problem of the interior point method: from a point xr where the rows
// are violated and no Newton step reduces the merit function, the nearest point (in scaled
// distance) that satisfies the rows, each row made elastic by two nonnegative columns p, q:
//   min  rho sum (p_i + q_i) + zeta / 2 sum_j w_j^2 (x_j - xr_j)^2
//   s.t. rowLo <= c(x) - p + q <= rowUp,  colLo <= x <= colUp,  p, q >= 0.
// Its optimum with p = q = 0 is a feasible point near xr to start the method again from; with
// p + q > 0 a local minimum of the rows' violation.
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

Restoration::Restoration(IpmModel& model, const std::vector<double>& xr, double rho, double zeta)
    : md(model), n0(model.n), xr_(xr), rho_(rho), zeta_(zeta) {
  m = md.m;
  elastic.assign(m, -1);
  int extra = 0;
  for (int i = 0; i < m; ++i)
    if (std::isfinite(md.rowLo[i]) || std::isfinite(md.rowUp[i])) elastic[i] = n0 + 2 * extra++;
  n = n0 + 2 * extra;
  colLo = md.colLo, colUp = md.colUp;
  colLo.resize(n, 0.0), colUp.resize(n, INFINITY);
  rowLo = md.rowLo, rowUp = md.rowUp;
  jacRow = md.jacRow, jacCol = md.jacCol;
  for (int i = 0; i < m; ++i)
    if (int k = elastic[i]; k >= 0) jacRow.insert(jacRow.end(), {i, i}), jacCol.insert(jacCol.end(), {k, k + 1});
  w_.resize(n0);
  for (int j = 0; j < n0; ++j) w_[j] = std::min(1.0, 1 / std::max(1e-300, std::fabs(xr[j])));
  // the Hessian: the rows' part in md's pattern, then one diagonal entry per column (the distance
  // term on x; zero on p, q)
  const SymMatrix& h = md.hess;
  hess.n = n;
  hess.start.assign(n + 1, 0);
  from_.clear();
  for (int j = 0; j < n; ++j) {
    hess.start[j] = static_cast<int>(hess.row.size());
    if (j < n0)
      for (int q = h.start[j]; q < h.start[j + 1]; ++q) hess.row.push_back(h.row[q]), from_.push_back(q);
    hess.row.push_back(j), from_.push_back(-1 - j);
  }
  hess.start[n] = static_cast<int>(hess.row.size());
  hess.val.assign(hess.row.size(), 0.0);
  jac_.resize(md.jacRow.size());
}

bool Restoration::objective(const double* x, double& f, double* grad) {
  f = 0;
  for (int j = 0; j < n0; ++j) {
    double d = w_[j] * (x[j] - xr_[j]);
    f += 0.5 * zeta_ * d * d;
    if (grad) grad[j] = zeta_ * w_[j] * d;
  }
  for (int j = n0; j < n; ++j) {
    f += rho_ * x[j];
    if (grad) grad[j] = rho_;
  }
  return std::isfinite(f);
}

bool Restoration::rows(const double* x, double* c, double* jac) {
  if (!md.rows(x, c, jac ? jac_.data() : nullptr)) return false;
  size_t e = jac_.size();
  if (jac) std::copy(jac_.begin(), jac_.end(), jac);
  for (int i = 0; i < m; ++i) {
    int k = elastic[i];
    if (k < 0) continue;
    c[i] += -x[k] + x[k + 1];
    if (jac) jac[e++] = -1, jac[e++] = 1;
  }
  return true;
}

bool Restoration::hessian(const double* x, double sigma, const double* lambda) {
  if (!md.hessian(x, 0.0, lambda)) return false;  // the rows' curvature alone
  for (size_t q = 0; q < from_.size(); ++q) {
    int s = from_[q];
    hess.val[q] = s >= 0 ? md.hess.val[s] : -1 - s < n0 ? sigma * zeta_ * w_[-1 - s] * w_[-1 - s] : 0.0;
  }
  return true;
}

std::vector<double> Restoration::start() const {
  std::vector<double> x = xr_, c(m);
  x.resize(n, 0.0);
  if (!md.rows(xr_.data(), c.data(), nullptr)) return x;
  for (int i = 0; i < m; ++i) {
    int k = elastic[i];
    if (k < 0) continue;
    double v = std::max(md.rowLo[i] - c[i], 0.0) - std::max(c[i] - md.rowUp[i], 0.0);  // what q - p must make up
    x[k] = std::max(0.0, -v), x[k + 1] = std::max(0.0, v);
  }
  return x;
}

double Restoration::elasticSum(const std::vector<double>& x) const {
  double s = 0;
  for (int j = n0; j < n; ++j) s += x[j];
  return s;
}

// Columns of rows that x violates and whose gradient vanishes there (x y = 1 at 0) moved off x: no
// Newton step can mend such a row, and no verdict of infeasibility may come from there. True when
// any moved.
bool ipmMoveOff(IpmModel& md, std::vector<double>& x, double feastol) {
  std::vector<double> c(md.m), jac(md.jacRow.size());
  if (!md.rows(x.data(), c.data(), jac.data())) return false;
  auto movable = [&](int j) { return md.colLo[j] < md.colUp[j]; };
  std::vector<double> gmax(md.m, 0.0);
  for (size_t e = 0; e < jac.size(); ++e)
    if (movable(md.jacCol[e])) gmax[md.jacRow[e]] = std::max(gmax[md.jacRow[e]], std::fabs(jac[e]));
  std::vector<char> flat(md.m, 0);
  for (int i = 0; i < md.m; ++i) {
    double v = std::max(md.rowLo[i] - c[i], c[i] - md.rowUp[i]);
    flat[i] = v > feastol && gmax[i] <= 1e-8 * (1 + v);
  }
  std::vector<char> move(md.n, 0);
  bool any = false;
  for (size_t e = 0; e < jac.size(); ++e)
    if (flat[md.jacRow[e]] && movable(md.jacCol[e])) move[md.jacCol[e]] = any = true;
  for (int j = 0; j < md.n; ++j)
    if (move[j]) x[j] = movedOff(x[j], md.colLo[j], md.colUp[j]);
  return any;
}

}  // namespace qlvo
