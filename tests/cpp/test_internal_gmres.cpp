// Self-checking tests of the solves refined by restarted GMRES on the factor of a regularised
// matrix (krylovRefine, krylovNewtonSolve), on a seeded family of saddle-point systems whose rows
// are differences of orders 1 to 4 (nearly dependent, where the plain solve on the factor stops
// short): the targets met by residuals recomputed here in long double from the dense matrix, the
// solution against a dense solve.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "slp/slp.h"
#include "sym_triples.h"

using qlvo::Ldlt;
using qlvo::SymMatrix;

namespace {

struct Saddle {
  int n = 0, m = 0;
  SymMatrix a, kkt;           // [H A'; A 0], and with the regularisation on its diagonal
  std::vector<double> reg;    // +d on the columns, -e on the rows
  std::vector<double> dense;  // a, dense (row-major)
};

// H diagonal over three decades (with zeros in some), rows of order-th differences over
// consecutive columns (a few of them random where mixed)
Saddle saddle(int seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  Saddle s;
  int order = 1 + seed % 4;
  s.n = 8 + seed % 40;
  s.m = s.n - order - seed % 3;
  bool mixed = seed % 5 == 4;
  double d = std::pow(10.0, -6 - seed % 3), e = std::pow(10.0, -6 - (seed / 3) % 3);
  int N = s.n + s.m;
  Triples t;
  s.reg.assign(N, d);
  for (int j = 0; j < s.n; ++j) t.emplace_back(j, j, (seed % 3 == 0 && j % 4 == 0) ? 0.0 : std::pow(10.0, 1.5 * U(rng)));
  std::vector<double> coef{1};
  for (int o = 0; o < order; ++o) {
    std::vector<double> next(coef.size() + 1, 0.0);
    for (size_t k = 0; k < coef.size(); ++k) next[k] += coef[k], next[k + 1] -= coef[k];
    coef = next;
  }
  for (int i = 0; i < s.m; ++i) {
    s.reg[s.n + i] = -e;
    if (mixed && i % 4 == 0)
      for (int j = 0; j < s.n; ++j) {
        if (j == i || rng() % 3 == 0) t.emplace_back(s.n + i, j, 0.5 + std::fabs(U(rng)));
      }
    else
      for (size_t k = 0; k < coef.size(); ++k) t.emplace_back(s.n + i, i + static_cast<int>(k), coef[k]);
  }
  s.a = fromTriples(N, t);
  for (int k = 0; k < N; ++k) t.emplace_back(k, k, s.reg[k]);
  s.kkt = fromTriples(N, t);
  s.dense.assign(static_cast<size_t>(N) * N, 0.0);
  for (int j = 0; j < N; ++j)
    for (int q = s.a.start[j]; q < s.a.start[j + 1]; ++q) {
      int i = s.a.row[q];
      s.dense[static_cast<size_t>(i) * N + j] += s.a.val[q];
      if (i != j) s.dense[static_cast<size_t>(j) * N + i] += s.a.val[q];
    }
  return s;
}

// b - a x in long double, and |b| + |a| |x|
void residual(const Saddle& s, const std::vector<double>& b, const std::vector<double>& x, std::vector<double>& r,
              std::vector<double>& terms) {
  int N = s.n + s.m;
  r.assign(N, 0.0), terms.assign(N, 0.0);
  for (int i = 0; i < N; ++i) {
    long double ri = b[i], ti = std::fabs(b[i]);
    for (int j = 0; j < N; ++j) {
      long double aij = s.dense[static_cast<size_t>(i) * N + j];
      ri -= aij * x[j], ti += std::fabs(aij * x[j]);
    }
    r[i] = static_cast<double>(ri), terms[i] = static_cast<double>(ti);
  }
}

double backward(const Saddle& s, const std::vector<double>& b, const std::vector<double>& x) {
  std::vector<double> r, terms;
  residual(s, b, x, r, terms);
  double w = 0;
  for (size_t k = 0; k < r.size(); ++k) w = std::max(w, std::fabs(r[k]) / terms[k]);
  return w;
}

// Gaussian elimination with partial pivoting in long double
std::vector<double> denseSolve(const Saddle& s, const std::vector<double>& b) {
  int N = s.n + s.m;
  std::vector<long double> m(s.dense.begin(), s.dense.end()), y(b.begin(), b.end());
  for (int k = 0; k < N; ++k) {
    int p = k;
    for (int i = k + 1; i < N; ++i)
      if (std::fabs(m[static_cast<size_t>(i) * N + k]) > std::fabs(m[static_cast<size_t>(p) * N + k])) p = i;
    for (int j = 0; j < N; ++j) std::swap(m[static_cast<size_t>(k) * N + j], m[static_cast<size_t>(p) * N + j]);
    std::swap(y[k], y[p]);
    for (int i = k + 1; i < N; ++i) {
      long double f = m[static_cast<size_t>(i) * N + k] / m[static_cast<size_t>(k) * N + k];
      for (int j = k; j < N; ++j) m[static_cast<size_t>(i) * N + j] -= f * m[static_cast<size_t>(k) * N + j];
      y[i] -= f * y[k];
    }
  }
  std::vector<double> x(N);
  for (int i = N - 1; i >= 0; --i) {
    long double v = y[i];
    for (int j = i + 1; j < N; ++j) v -= m[static_cast<size_t>(i) * N + j] * x[j];
    x[i] = static_cast<double>(v / m[static_cast<size_t>(i) * N + i]);
  }
  return x;
}

void testFamily() {
  constexpr double tol = 1e-13;
  int cases = 0;
  for (int seed = 0; seed < 120; ++seed) {
    Saddle s = saddle(seed);
    int N = s.n + s.m;
    Ldlt f;
    if (!f.analyse(s.kkt) || !f.factor(s.kkt, 1e-300)) continue;
    std::mt19937 rng(1000 + seed);
    std::uniform_real_distribution<double> U(-1, 1);
    std::vector<double> b(N);
    for (double& v : b) v = U(rng);
    std::vector<double> x0 = b;
    f.solve(x0);
    ++cases;
    std::string at = "seed " + std::to_string(seed);

    // the refinement on the nearby factor: to the target, the solution the dense solve's (to the
    // system's conditioning)
    std::vector<double> x = x0;
    double err = qlvo::krylovRefine(s.a, f, b, x, 150, tol, nullptr);
    double here = backward(s, b, x);
    CHECK_MSG(backward(s, b, x0) > 100 * tol, at);  // (the plain solve stops short)
    CHECK_MSG(err <= tol && here <= 2 * tol, at + ": " + std::to_string(here));
    std::vector<double> xs = denseSolve(s, b);
    double top = 0, diff = 0;
    for (int k = 0; k < N; ++k) top = std::max(top, std::fabs(xs[k])), diff = std::max(diff, std::fabs(x[k] - xs[k]));
    CHECK_MSG(diff <= 1e-6 * top, at);

    // the Newton solve's: every residual entry of the unregularised system within target, the
    // target a share of the largest terms at the start
    std::vector<double> r, terms;
    residual(s, b, x0, r, terms);
    double scale = *std::max_element(terms.begin(), terms.end());
    for (double share : {1e-8, 1e-11}) {
      double target = share * scale;
      std::vector<double> wt(N, 1 / target), y = x0;
      double got = qlvo::krylovNewtonSolve(s.kkt, f, s.reg, b, y, wt, 50, nullptr);
      residual(s, b, y, r, terms);
      double after = 0;
      for (double v : r) after = std::max(after, std::fabs(v) / target);
      CHECK_MSG(got <= 1 && after <= 1.1, at + ": " + std::to_string(after));
    }
  }
  CHECK(cases >= 100);
}

}  // namespace

int main() {
  testFamily();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
