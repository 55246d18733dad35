// Negative curvature of a symmetric matrix on the null space of a set of rows, at any size: Lanczos
// steps with full reorthogonalisation on the projected matrix P H P, P the orthogonal projection
// onto the null space of the rows (the columns held left out). P v comes from the quasi-definite
// system [I A'; A -delta] [p; l] = [v; 0], factorised once (sparse LDL'), so that no dense basis of the
// null space is formed: p = v - A'(AA' + delta)^-1 A v.
#include "slp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlvo {

namespace {

constexpr int kSteps = 120;         // Lanczos steps at most (the Ritz values at the ends settle first),
constexpr double kKeep = 2.5e7;     // and no more than keep this many entries of the steps' vectors;
constexpr int kCheck = 10;          // every this many the least Ritz value is looked at: settled within
constexpr double kSettled = 1e-6;   // this share of H's largest entry, the steps end
constexpr double kDelta = 1e-12;    // the projection's regularisation, relative to each row's squared norm

// The projection onto the null space of the rows and of the held columns.
class Projection {
 public:
  Projection(int n, const std::vector<std::vector<std::pair<int, double>>>& A, const std::vector<char>& held,
             const std::function<bool()>& stop)
      : n_(n), held_(held) {
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    for (auto& row : A) {
      double norm = 0;
      for (auto& [j, v] : row)
        if (!held_[j] && v != 0) norm += v * v;
      if (!(norm > 0) || !std::isfinite(norm)) continue;
      int i = k_++;
      for (auto& [j, v] : row)
        if (!held_[j] && v != 0) cols[j].push_back({i, v});
      delta_.push_back(kDelta * norm);
    }
    if (k_ == 0) return;
    kkt_.n = n + k_;
    kkt_.start.assign(kkt_.n + 1, 0);
    for (int j = 0; j < kkt_.n; ++j) {
      kkt_.start[j] = static_cast<int>(kkt_.row.size());
      kkt_.row.push_back(j);
      kkt_.val.push_back(j < n ? 1.0 : -delta_[j - n]);
      if (j >= n) continue;
      for (auto& [i, v] : cols[j]) kkt_.row.push_back(n + i), kkt_.val.push_back(v);  // (repeats add up)
    }
    kkt_.start[kkt_.n] = static_cast<int>(kkt_.row.size());
    ldlt_.stop = stop;
    ok_ = ldlt_.analyse(kkt_) && ldlt_.factor(kkt_, 1e-300) && !ldlt_.stopped();
  }
  bool ok() const { return k_ == 0 || ok_; }
  // v := P v (twice over where there are rows: the second pass takes the first's rounding)
  void apply(std::vector<double>& v) const {
    for (int j = 0; j < n_; ++j)
      if (held_[j]) v[j] = 0;
    if (k_ == 0) return;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<double> b(n_ + k_, 0.0);
      std::copy(v.begin(), v.end(), b.begin());
      ldlt_.solve(b);
      for (int j = 0; j < n_; ++j) v[j] = held_[j] ? 0.0 : b[j];
    }
  }

 private:
  int n_, k_ = 0;
  const std::vector<char>& held_;
  std::vector<double> delta_;
  SymMatrix kkt_;
  Ldlt ldlt_;
  bool ok_ = false;
};

// A fixed pseudo-random start, so that a solve repeats itself.
std::vector<double> startVector(int n, uint64_t seed) {
  std::vector<double> v(n);
  uint64_t s = 0x9e3779b97f4a7c15ull * (seed + 1);
  for (int j = 0; j < n; ++j) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v[j] = static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
  }
  return v;
}

double norm(const std::vector<double>& v) { return std::sqrt(dot(v, v)); }

}  // namespace

std::vector<double> negativeCurvatureSparse(int n, const std::vector<SymEntry>& H,
                                            const std::vector<std::vector<std::pair<int, double>>>& A,
                                            const std::vector<char>& held, double tol,
                                            const std::function<bool()>& stop) {
  double scale = 0;
  for (auto& e : H) scale = std::max(scale, std::fabs(e.v));
  if (!(scale > 0) || !std::isfinite(scale) || n == 0) return {};
  auto multiply = [&](const std::vector<double>& v, std::vector<double>& out) {
    out.assign(n, 0.0);
    for (auto& e : H) {
      out[e.a] += e.v * v[e.b];
      if (e.a != e.b) out[e.b] += e.v * v[e.a];
    }
  };
  // A quick verdict first: H over the free columns diagonally dominant is positive semidefinite, and
  // so on every subspace
  std::vector<double> margin(n, 0.0);
  for (auto& e : H) {
    if (held[e.a] || held[e.b]) continue;
    if (e.a == e.b) {
      margin[e.a] += e.v;
    } else {
      margin[e.a] -= std::fabs(e.v);
      margin[e.b] -= std::fabs(e.v);
    }
  }
  if (std::all_of(margin.begin(), margin.end(), [&](double m) { return m >= -tol * scale; })) return {};
  Projection P(n, A, held, stop);
  if (!P.ok()) return {};
  int free = 0;
  for (int j = 0; j < n; ++j) free += !held[j];
  int steps = std::min({kSteps, free, std::max(kCheck, static_cast<int>(kKeep / n))});
  std::vector<std::vector<double>> V;
  std::vector<double> alpha, beta;  // beta[i] joins steps i and i + 1 (0: a fresh start)
  // A start (the first, or a fresh one where the steps closed an invariant space): P of a random
  // vector, orthogonal to the steps so far; false when nothing is left of it.
  auto fresh = [&](uint64_t seed, std::vector<double>& v) {
    v = startVector(n, seed);
    P.apply(v);
    for (int pass = 0; pass < 2; ++pass)
      for (auto& q : V) {
        double c = dot(v, q);
        for (int j = 0; j < n; ++j) v[j] -= c * q[j];
      }
    double nv = norm(v);
    if (!(nv > 1e-8)) return false;
    for (double& x : v) x /= nv;
    return true;
  };
  // T, the tridiagonal matrix of the first r steps, its eigenvalues on its diagonal and their
  // vectors in S
  std::vector<double> T, S;
  auto ritz = [&](int r) {
    T.assign(static_cast<size_t>(r) * r, 0.0);
    for (int i = 0; i < r; ++i) {
      T[i * r + i] = alpha[i];
      if (i + 1 < r) T[i * r + i + 1] = T[(i + 1) * r + i] = beta[i];
    }
    symmetricEigen(T, r, S);
  };
  std::vector<double> v, w;
  if (!fresh(0, v)) return {};
  for (int it = 0; it < steps; ++it) {
    if (stop && stop()) return {};
    V.push_back(v);
    multiply(v, w);
    P.apply(w);
    double a = dot(w, v);
    for (int pass = 0; pass < 2; ++pass)
      for (auto& q : V) {
        double c = dot(w, q);
        for (int j = 0; j < n; ++j) w[j] -= c * q[j];
      }
    alpha.push_back(a);
    if (it + 1 == steps) break;
    double b = norm(w);
    if ((it + 1) % kCheck == 0) {  // the least Ritz value's residual is b times its vector's last entry
      int r = it + 1, least = 0;
      ritz(r);
      for (int e = 1; e < r; ++e)
        if (T[e * r + e] < T[least * r + least]) least = e;
      double theta = T[least * r + least], rho = b * std::fabs(S[(r - 1) * r + least]);
      // settled, or positive beyond its residual (an eigenvalue lies within the residual of it): where
      // the least eigenvalues cluster near 0 (a hanging chain at 1,002 columns), the Ritz value falls
      // by a hundredth every ten steps and the residual never settles, and 120 steps took 5 times the
      // solve's own time
      if (rho <= kSettled * scale || theta - rho > tol * scale) break;
    }
    if (b > 1e-10 * scale) {
      beta.push_back(b);
      for (int j = 0; j < n; ++j) v[j] = w[j] / b;
    } else {
      beta.push_back(0);
      if (!fresh(static_cast<uint64_t>(it) + 1, v)) break;
    }
  }
  int r = static_cast<int>(alpha.size());
  ritz(r);
  std::vector<double> d(n, 0.0);
  bool negative = false;
  for (int e = 0; e < r; ++e) {
    double theta = T[e * r + e];
    if (!(theta < -tol * scale)) continue;
    negative = true;
    for (int i = 0; i < r; ++i) {
      double c = -theta * S[i * r + e];
      for (int j = 0; j < n; ++j) d[j] += c * V[i][j];
    }
  }
  if (!negative) return {};
  P.apply(d);
  double nd = norm(d);
  if (!(nd > 0)) return {};
  for (double& x : d) x /= nd;
  multiply(d, w);
  if (!(dot(d, w) < -tol * scale)) return {};  // (the Ritz vectors' sum as H itself sees it)
  return d;
}

}  // namespace qlvo
