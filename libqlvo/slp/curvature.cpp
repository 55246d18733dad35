// The dense curvature model of the nonlinear solver: its damped BFGS update, and the negative
// curvature of a symmetric matrix on the null space of a set of rows: an orthonormal basis
// Z of the null space by Gram-Schmidt, then the least eigenpair of Z'HZ by Jacobi rotations (the
// matrices are small: the nonlinear columns of a small problem).
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// Removes from v its parts along the orthonormal vectors of basis; true when something is left.
bool orthogonalise(std::vector<double>& v, const std::vector<std::vector<double>>& basis) {
  double before = std::sqrt(dot(v, v));
  if (before == 0) return false;
  for (int pass = 0; pass < 2; ++pass)
    for (auto& q : basis) {
      double c = dot(v, q);
      for (size_t i = 0; i < v.size(); ++i) v[i] -= c * q[i];
    }
  double after = std::sqrt(dot(v, v));
  if (after <= 1e-8 * before) return false;
  for (double& x : v) x /= after;
  return true;
}

}  // namespace

void symmetricEigen(std::vector<double>& M, int r, std::vector<double>& V) {
  V.assign(static_cast<size_t>(r) * r, 0.0);
  for (int i = 0; i < r; ++i) V[i * r + i] = 1;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0, all = 0;
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < r; ++j) (i == j ? all : off) += M[i * r + j] * M[i * r + j];
    if (off <= 1e-30 * (all + off) || off == 0) break;
    for (int p = 0; p < r; ++p)
      for (int q = p + 1; q < r; ++q) {
        double apq = M[p * r + q];
        if (apq == 0) continue;
        double theta = (M[q * r + q] - M[p * r + p]) / (2 * apq);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < r; ++k) {  // M = J'MJ: columns, then rows
          double mkp = M[k * r + p], mkq = M[k * r + q];
          M[k * r + p] = c * mkp - s * mkq;
          M[k * r + q] = s * mkp + c * mkq;
        }
        for (int k = 0; k < r; ++k) {
          double mpk = M[p * r + k], mqk = M[q * r + k];
          M[p * r + k] = c * mpk - s * mqk;
          M[q * r + k] = s * mpk + c * mqk;
        }
        for (int k = 0; k < r; ++k) {
          double vkp = V[k * r + p], vkq = V[k * r + q];
          V[k * r + p] = c * vkp - s * vkq;
          V[k * r + q] = s * vkp + c * vkq;
        }
      }
  }
}

std::vector<double> negativeCurvature(const std::vector<double>& H, int n, const std::vector<std::vector<double>>& A,
                                      double tol) {
  double scale = 0;
  for (double v : H) scale = std::max(scale, std::fabs(v));
  if (scale == 0 || n == 0) return {};
  std::vector<std::vector<double>> rows, Z;
  for (auto a : A)
    if (orthogonalise(a, rows)) rows.push_back(std::move(a));
  for (int i = 0; i < n; ++i) {
    std::vector<double> v(n, 0.0);
    v[i] = 1;
    if (!orthogonalise(v, rows) || !orthogonalise(v, Z)) continue;
    Z.push_back(std::move(v));
  }
  int r = static_cast<int>(Z.size());
  if (r == 0) return {};
  std::vector<double> HZ(static_cast<size_t>(n) * r, 0.0), M(static_cast<size_t>(r) * r, 0.0);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < r; ++c) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += H[i * n + j] * Z[c][j];
      HZ[i * r + c] = s;
    }
  for (int a = 0; a < r; ++a)
    for (int b = 0; b < r; ++b) {
      double s = 0;
      for (int i = 0; i < n; ++i) s += Z[a][i] * HZ[i * r + b];
      M[a * r + b] = s;
    }
  for (int a = 0; a < r; ++a)
    for (int b = a + 1; b < r; ++b) M[a * r + b] = M[b * r + a] = 0.5 * (M[a * r + b] + M[b * r + a]);
  // the eigenvectors of negative eigenvalues, each weighted by its eigenvalue, summed: a direction
  // in the whole negative space (one eigenvector of a repeated eigenvalue would be an arbitrary one)
  std::vector<double> V, v(r, 0.0);
  symmetricEigen(M, r, V);
  bool negative = false;
  for (int e = 0; e < r; ++e) {
    double lambda = M[e * r + e];
    if (lambda >= -tol * scale) continue;
    negative = true;
    for (int c = 0; c < r; ++c) v[c] -= lambda * V[c * r + e];
  }
  if (!negative) return {};
  std::vector<double> d(n, 0.0);
  for (int c = 0; c < r; ++c)
    for (int i = 0; i < n; ++i) d[i] += v[c] * Z[c][i];
  double nd = std::sqrt(dot(d, d));
  if (nd == 0) return {};
  for (double& x : d) x /= nd;
  return d;
}

void bfgsUpdate(std::vector<double>& B, int nH, bool& bScaled, std::vector<double> s, std::vector<double> y) {
  double sy = 0, ss = 0, yy = 0;
  for (int a = 0; a < nH; ++a) sy += s[a] * y[a], ss += s[a] * s[a], yy += y[a] * y[a];
  if (ss < 1e-30) return;
  if (!bScaled && sy > 1e-12 * std::sqrt(ss * yy)) {
    double g = yy / sy;
    g = std::min(1e8, std::max(1e-8, g));
    for (int a = 0; a < nH; ++a)
      for (int b = 0; b < nH; ++b) B[a * nH + b] = a == b ? g : 0.0;
    bScaled = true;
  }
  std::vector<double> bs(nH, 0.0);
  double sbs = 0;
  for (int a = 0; a < nH; ++a) {
    for (int b = 0; b < nH; ++b) bs[a] += B[a * nH + b] * s[b];
    sbs += s[a] * bs[a];
  }
  if (sbs <= 1e-30) return;
  if (sy < 0.2 * sbs) {
    double th = 0.8 * sbs / (sbs - sy);
    for (int a = 0; a < nH; ++a) y[a] = th * y[a] + (1 - th) * bs[a];
    sy = 0;
    for (int a = 0; a < nH; ++a) sy += s[a] * y[a];
  }
  if (sy <= 1e-30) return;
  for (int a = 0; a < nH; ++a)
    for (int b = 0; b < nH; ++b) B[a * nH + b] += y[a] * y[b] / sy - bs[a] * bs[b] / sbs;
}

}  // namespace qlvo
