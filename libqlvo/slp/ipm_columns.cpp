// Columns of very different scale for the interior point method. A column whose every derivative at
// the start (its objective gradient, its Jacobian entries, its Hessian entries) is decades below the
// largest of its kind weighs nothing in the method's tests and steps: its stationarity is judged
// against the problem's floor, far above its own terms, and its Newton steps are held by the static
// regularisation, far above its own curvature (a linear cost of 1e-11 on a sphere beside ones of 1e-4
// ended at a point whose small columns were not optimal at all; exp(x) on a column of scale 1e-3 beside
// one of cost 1e-4 ran to the iteration limit). Such a column is given to the method as x = d x~, d its
// scale, so that its derivatives are of the size of the others'; only a column with a linear part (a
// constant cost or row entry, so that its size is not an accident of the start) or, without rows, a
// free one, or a bounded one whose range is as much larger as its derivatives are smaller, is scaled
// (with rows the rocket's columns, so scaled, took 42 steps where they took 26); a problem with
// no such column runs as it is (of the set in bench/nonlinear.py, HS114 alone has one: 12 iterations
// where it took 22).
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// A column is scaled when its size (the largest of its derivatives, each over the largest of its
// kind) is below kColumnSmall, to size 1, by at most kColumnScaleMax.
constexpr double kColumnSmall = 1e-2;
constexpr double kColumnScaleMax = 1e12;
constexpr double kRangeShare = 1e-2;

// The model of the scaled columns x~ = x / d: the same pattern, each derivative by the scales of its columns.
struct ScaledColumns : IpmModel {
  IpmModel& md;
  const std::vector<double>& d;
  std::vector<double> x_;

  ScaledColumns(IpmModel& model, const std::vector<double>& scales) : md(model), d(scales) {
    n = md.n, m = md.m;
    colLo = md.colLo, colUp = md.colUp;
    for (int j = 0; j < n; ++j) colLo[j] /= d[j], colUp[j] /= d[j];
    rowLo = md.rowLo, rowUp = md.rowUp;
    jacRow = md.jacRow, jacCol = md.jacCol;
    hess = md.hess;
  }
  const double* unscaled(const double* xs) {
    x_.resize(n);
    for (int j = 0; j < n; ++j) x_[j] = d[j] * xs[j];
    return x_.data();
  }
  bool objective(const double* xs, double& f, double* grad) override {
    if (!md.objective(unscaled(xs), f, grad)) return false;
    if (grad)
      for (int j = 0; j < n; ++j) grad[j] *= d[j];
    if (grad && md.gradTerms()) {
      terms_ = *md.gradTerms();
      for (int j = 0; j < n && j < static_cast<int>(terms_.size()); ++j) terms_[j] *= d[j];
    }
    return true;
  }
  const std::vector<double>* gradTerms() const override { return md.gradTerms() ? &terms_ : nullptr; }
  bool rows(const double* xs, double* c, double* jac) override {
    if (!md.rows(unscaled(xs), c, jac)) return false;
    if (jac)
      for (size_t e = 0; e < jacCol.size(); ++e) jac[e] *= d[jacCol[e]];
    return true;
  }
  bool hessian(const double* xs, double sigma, const double* lambda) override {
    if (!md.hessian(unscaled(xs), sigma, lambda)) return false;
    for (int j = 0; j < n; ++j)
      for (int q = hess.start[j]; q < hess.start[j + 1]; ++q) hess.val[q] = md.hess.val[q] * d[j] * d[hess.row[q]];
    return true;
  }

 private:
  std::vector<double> terms_;
};

}  // namespace

std::vector<double> ipmColumnScales(IpmModel& md, const std::vector<double>& x0, const std::vector<char>& linear) {
  int n = md.n, m = md.m;
  // (at the start as the method takes it: moved inside its bounds)
  std::vector<double> x = x0, g(n, 0.0), c(m, 0.0), jac(md.jacRow.size(), 0.0);
  x.resize(n, 0.0);
  for (int j = 0; j < n; ++j) x[j] = md.colLo[j] == md.colUp[j] ? md.colLo[j] : boundPush(x[j], md.colLo[j], md.colUp[j]);
  double f;
  if (!md.objective(x.data(), f, g.data()) || !md.rows(x.data(), c.data(), jac.data())) return {};
  // the largest derivative of each kind: the objective's gradient entry (or its terms), each row's
  // Jacobian entry, the Hessian's entry (of the objective and the rows, each over its largest entry,
  // with weights in [1, 2] so that no two rows' curvatures cancel exactly)
  std::vector<double> size(n, 0.0), rowMax(m, 0.0);
  const std::vector<double>* t = md.gradTerms();
  double gmax = 0;
  for (int j = 0; j < n; ++j) {
    size[j] = std::max(std::fabs(g[j]), t && j < static_cast<int>(t->size()) ? (*t)[j] : 0.0);
    gmax = std::max(gmax, size[j]);
  }
  if (!std::isfinite(gmax)) return {};
  for (int j = 0; j < n; ++j) size[j] = gmax > 0 ? size[j] / gmax : 0.0;
  for (size_t e = 0; e < jac.size(); ++e) rowMax[md.jacRow[e]] = std::max(rowMax[md.jacRow[e]], std::fabs(jac[e]));
  for (size_t e = 0; e < jac.size(); ++e) {
    double r = rowMax[md.jacRow[e]];
    if (r > 0 && std::isfinite(r)) size[md.jacCol[e]] = std::max(size[md.jacCol[e]], std::fabs(jac[e]) / r);
  }
  std::vector<double> lam(m, 0.0);
  for (int i = 0; i < m; ++i) {
    double w = 1 + std::fmod(0.6180339887 * (i + 1), 1.0);
    lam[i] = rowMax[i] > 0 && std::isfinite(rowMax[i]) ? w / rowMax[i] : 0.0;
  }
  if (!md.hessian(x.data(), gmax > 0 ? 1 / gmax : 1.0, lam.data())) return {};
  const SymMatrix& h = md.hess;
  double hmax = 0;
  for (double v : h.val) hmax = std::max(hmax, std::fabs(v));
  if (!std::isfinite(hmax)) return {};
  // (an entry off the diagonal bounds each of its columns' sizes from below as if the other's were 1)
  if (hmax > 0)
    for (int j = 0; j < n; ++j)
      for (int q = h.start[j]; q < h.start[j + 1]; ++q) {
        double v = std::fabs(h.val[q]) / hmax;
        int k = h.row[q];
        if (k == j) {
          size[j] = std::max(size[j], std::sqrt(v));
        } else {
          size[j] = std::max(size[j], v);
          size[k] = std::max(size[k], v);
        }
      }
  // Without rows (free ones aside), a bounded column's size times its range is the same at any scale
  // of the column: one within kRangeShare of the largest such product is small by its units, not by
  // accident, as one with a linear part is; a free column is taken as it is.
  auto range = [&](int j) { return md.colUp[j] - md.colLo[j]; };
  bool rows = false;
  for (int i = 0; i < m; ++i) rows |= std::isfinite(md.rowLo[i]) || std::isfinite(md.rowUp[i]);
  double spread = 0;
  for (int j = 0; j < n && !rows; ++j)
    if (std::isfinite(range(j))) spread = std::max(spread, size[j] * range(j));
  std::vector<double> d(n, 1.0);
  bool any = false;
  for (int j = 0; j < n; ++j) {
    bool units = linear[j] || (!rows && (std::isfinite(range(j)) ? spread > 0 && size[j] * range(j) >= kRangeShare * spread : true));
    if (!units || md.colLo[j] == md.colUp[j] || !(size[j] > 0) || size[j] >= kColumnSmall) continue;
    d[j] = std::min(kColumnScaleMax, 1 / size[j]);
    any = true;
  }
  return any ? d : std::vector<double>{};
}

SlpOutcome ipmSolveScaled(IpmModel& model, const std::vector<double>& x0, const IpmOptions& opt,
                          const std::vector<double>& d, IpmResult& res) {
  if (d.empty()) return ipmSolve(model, x0, opt, res);
  int n = model.n;
  ScaledColumns sm(model, d);
  auto toModel = [&](const std::vector<double>& xs) {
    std::vector<double> x(xs);
    for (int j = 0; j < n && j < static_cast<int>(x.size()); ++j) x[j] *= d[j];
    return x;
  };
  auto toScaled = [&](std::vector<double>& x) {
    for (int j = 0; j < n && j < static_cast<int>(x.size()); ++j) x[j] /= d[j];
  };
  IpmOptions so = opt;
  // (the floors stay as they are: a scaled column is judged on the others' scale, as its own now is)
  if (opt.onIteration) so.onIteration = [&](const std::vector<double>& xs) { opt.onIteration(toModel(xs)); };
  if (opt.accept)
    so.accept = [&](const std::vector<double>& xs, const std::vector<double>& y) { return opt.accept(toModel(xs), y); };
  if (opt.rowsPoint)
    so.rowsPoint = [&](std::vector<double>& point) {
      std::vector<double> x = toModel(point);
      if (!opt.rowsPoint(x)) return false;
      toScaled(x);
      point.swap(x);
      return true;
    };
  std::vector<double> xs = x0;
  toScaled(xs);
  SlpOutcome out = ipmSolve(sm, xs, so, res);
  res.x = toModel(res.x);
  for (int j = 0; j < n && j < static_cast<int>(res.z.size()); ++j) res.z[j] /= d[j];
  return out;
}

}  // namespace qlvo
