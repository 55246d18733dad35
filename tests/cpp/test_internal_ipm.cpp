// Self-checking tests of the sparse LDL' factorisation (random quasi-definite systems: residual and
// inertia) and of the interior point method on problems stated here with their own exact
// derivatives, whose optima are known by hand.
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "slp/slp.h"
#include "check.h"
#include "sym_triples.h"

using qlvo::IpmModel;
using qlvo::IpmOptions;
using qlvo::IpmResult;
using qlvo::Ldlt;
using qlvo::SlpOutcome;
using qlvo::SymMatrix;

// ---- factorisation ----------------------------------------------------------------------------

// [H + dI, J'; J, -eI] with H random sparse symmetric (negDiag of its diagonal entries negative and
// large, so that H + dI is indefinite), J random sparse (m x n), a few dense rows of J when asked.
static SymMatrix quasiDefinite(std::mt19937& rng, int n, int m, int negDiag, bool denseRows, int& expectPos) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<std::tuple<int, int, double>> t;
  std::vector<double> diag(n, 0.0);
  for (int k = 0; k < 3 * n; ++k) {
    int i = pick(rng), j = pick(rng);
    if (i == j) continue;
    double v = u(rng);
    t.emplace_back(std::max(i, j), std::min(i, j), v);
    diag[i] += std::fabs(v), diag[j] += std::fabs(v);
  }
  // diagonally dominant: positive definite; the negative entries (on columns without off-diagonal
  // entries) each give one negative eigenvalue
  std::vector<char> neg(n, 0);
  for (int k = 0; k < negDiag; ++k) neg[k] = 1;
  std::vector<std::tuple<int, int, double>> kept;
  for (auto& e : t)
    if (!neg[std::get<0>(e)] && !neg[std::get<1>(e)]) kept.push_back(e);
  std::fill(diag.begin(), diag.end(), 0.0);
  for (auto& [r, c, v] : kept) diag[r] += std::fabs(v), diag[c] += std::fabs(v);
  for (int j = 0; j < n; ++j) kept.emplace_back(j, j, neg[j] ? -5.0 - std::fabs(u(rng)) : diag[j] + 0.1 + std::fabs(u(rng)));
  // rows of J touch only the positive columns, so that each negative column stays one negative
  // eigenvalue of the whole matrix
  for (int i = 0; i < m; ++i) {
    int len = denseRows && i < 2 ? n : 3;
    for (int k = 0; k < len; ++k) {
      int j = len == n ? k : pick(rng);
      if (neg[j]) continue;
      kept.emplace_back(n + i, j, u(rng));
    }
    kept.emplace_back(n + i, n + i, -1e-6 - 0.1 * std::fabs(u(rng)));
  }
  expectPos = n - negDiag;
  return fromTriples(n + m, kept);
}

static void testFactorisation() {
  std::mt19937 rng(11);
  struct Case {
    int n, m, neg;
    bool dense;
  } cases[] = {{5, 3, 0, false}, {200, 80, 0, false}, {200, 80, 7, false}, {1500, 600, 0, true}, {400, 150, 3, true}};
  for (auto& cs : cases)
    for (int rep = 0; rep < 3; ++rep) {
      int expectPos = 0;
      SymMatrix a = quasiDefinite(rng, cs.n, cs.m, cs.neg, cs.dense, expectPos);
      Ldlt f;
      f.analyse(a);
      bool ok = f.factor(a, 1e-300);
      CHECK(ok);
      CHECK_EXACT(f.positive(), expectPos);
      CHECK_EXACT(f.negative(), cs.n + cs.m - expectPos);
      std::vector<double> b(a.n), x, ax;
      std::uniform_real_distribution<double> u(-1, 1);
      for (double& v : b) v = u(rng);
      x = b;
      f.solve(x);
      a.multiply(x, ax);
      double r = 0, bn = 0;
      for (int k = 0; k < a.n; ++k) r = std::max(r, std::fabs(ax[k] - b[k])), bn = std::max(bn, std::fabs(b[k]));
      CHECK_MSG(r <= 1e-9 * bn, std::to_string(r));
    }
  // a 3 x 3 case by hand: [[4, 2, 0], [2, 3, 1], [0, 1, -2]] has two positive eigenvalues, one negative
  SymMatrix a = fromTriples(3, {{0, 0, 4}, {1, 0, 2}, {1, 1, 3}, {2, 1, 1}, {2, 2, -2}});
  Ldlt f;
  f.analyse(a);
  CHECK(f.factor(a, 1e-300));
  CHECK_EXACT(f.positive(), 2);
  CHECK_EXACT(f.negative(), 1);
  std::vector<double> x = {6, 6, -1};  // A (1, 1, 1) = (6, 6, -1)
  f.solve(x);
  CHECK_NEAR(x[0], 1.0);
  CHECK_NEAR(x[1], 1.0);
  CHECK_NEAR(x[2], 1.0);
}

// [D, J'; J, -I] of a PDE-shaped problem: D positive diagonal over the nodes of `copies` disjoint
// grids of the given dimensions, J a Laplace row (2 dim at the node, -1 at each neighbour) per
// interior node, plus denseRows rows over every column. Quasi-definite: as many positive pivots
// as columns.
static SymMatrix gridSystem(std::mt19937& rng, const std::vector<int>& dims, int copies, int denseRows, int& cols) {
  std::uniform_real_distribution<double> u(0.5, 1.5);
  int per = 1;
  for (int d : dims) per *= d;
  cols = per * copies;
  std::vector<std::tuple<int, int, double>> t;
  for (int j = 0; j < cols; ++j) t.emplace_back(j, j, u(rng));
  int row = cols;
  std::vector<int> at(dims.size());
  for (int c = 0; c < copies; ++c)
    for (int v = 0; v < per; ++v) {
      bool inner = true;
      for (size_t k = 0, r = v; k < dims.size(); r /= dims[k], ++k) {
        at[k] = static_cast<int>(r % dims[k]);
        inner = inner && at[k] > 0 && at[k] < dims[k] - 1;
      }
      if (!inner) continue;
      t.emplace_back(row, c * per + v, 2.0 * dims.size());
      for (size_t k = 0, stride = 1; k < dims.size(); stride *= dims[k], ++k) {
        t.emplace_back(row, c * per + v - static_cast<int>(stride), -1.0);
        t.emplace_back(row, c * per + v + static_cast<int>(stride), -1.0);
      }
      t.emplace_back(row, row, -1.0);
      ++row;
    }
  for (int i = 0; i < denseRows; ++i, ++row) {
    for (int j = 0; j < cols; ++j) t.emplace_back(row, j, u(rng));
    t.emplace_back(row, row, -1.0);
  }
  return fromTriples(row, t);
}

// Grids of states with Laplace rows (2-D, 3-D, several apart, with dense rows), a chain and 100,000
// single nodes tied only by two dense rows (a separable objective with two rows over all columns): the
// factor solves them with the inertia of a quasi-definite matrix, and on the 2-D grid of 22,500
// nodes and the 3-D one of 8,000 it holds fewer entries than a minimum-degree order alone gives
// (51.5 and 194 per row of the matrix)
static void testFactorisationOfGrids() {
  std::mt19937 rng(3);
  struct Case {
    std::vector<int> dims;
    int copies, dense;
    double perRow;  // most entries of L per row of the matrix (0: not checked)
  } cases[] = {{{150, 150}, 1, 0, 45.0}, {{20, 20, 20}, 1, 0, 150.0}, {{40, 25}, 3, 0, 0}, {{60, 60}, 1, 2, 0},
               {{5000}, 1, 0, 0}, {{7, 9}, 2, 1, 0}, {{1}, 100000, 2, 0}};
  for (auto& cs : cases) {
    int cols = 0;
    SymMatrix a = gridSystem(rng, cs.dims, cs.copies, cs.dense, cols);
    Ldlt f;
    CHECK(f.analyse(a));
    CHECK(f.factor(a, 1e-300));
    CHECK_EXACT(f.positive(), cols);
    CHECK_EXACT(f.negative(), a.n - cols);
    if (cs.perRow > 0) CHECK_MSG(f.nonzeros() <= cs.perRow * a.n, std::to_string(f.nonzeros()));
    std::vector<double> b(a.n), x, ax;
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& v : b) v = u(rng);
    x = b;
    f.solve(x);
    a.multiply(x, ax);
    double r = 0, bn = 0;
    for (int k = 0; k < a.n; ++k) r = std::max(r, std::fabs(ax[k] - b[k])), bn = std::max(bn, std::fabs(b[k]));
    CHECK_MSG(r <= 1e-9 * bn, std::to_string(r));
  }
}

// ---- interior point method ---------------------------------------------------------------------

// A problem given by functions: objective with gradient, rows with Jacobian values, and the
// Hessian of sigma f + sum lambda_i c_i into hess.val.
struct FnModel : IpmModel {
  std::function<double(const double*, double*)> obj;
  std::function<void(const double*, double*, double*)> rowFn;
  std::function<void(const double*, double, const double*, double*)> hessFn;
  std::vector<double> scratch;
  bool objective(const double* x, double& f, double* grad) override {
    scratch.resize(n);
    f = obj(x, grad ? grad : scratch.data());
    return std::isfinite(f);
  }
  bool rows(const double* x, double* c, double* jac) override {
    rowFn(x, c, jac);
    return true;
  }
  bool hessian(const double* x, double sigma, const double* lambda) override {
    std::fill(hess.val.begin(), hess.val.end(), 0.0);
    hessFn(x, sigma, lambda, hess.val.data());
    return true;
  }
  void diagonalHessian() {  // pattern: the diagonal only
    hess.n = n;
    hess.start.resize(n + 1);
    hess.row.resize(n);
    for (int j = 0; j <= n; ++j) hess.start[j] = j;
    for (int j = 0; j < n; ++j) hess.row[j] = j;
    hess.val.assign(n, 0.0);
  }
};

static SlpOutcome solve(FnModel& md, const std::vector<double>& x0, IpmResult& r) {
  IpmOptions o;
  o.maxIter = 200;
  return qlvo::ipmSolve(md, x0, o, r);
}

// Projection of a onto the simplex: min 1/2 |x - a|^2, sum x = 1, x >= 0. By hand: x = max(a - t, 0)
// with t such that the entries sum to 1.
// A factorisation asks for a stop every 64 rows: a stop at its first question ends it unusable; one
// never given lets it end as without. The analysis asks too.
static void testFactorisationStops() {
  std::mt19937 rng(5);
  int expectPos = 0;
  SymMatrix a = quasiDefinite(rng, 300, 100, 0, true, expectPos);
  Ldlt f;
  f.analyse(a);
  int asked = 0;
  f.stop = [&] { return ++asked > 0; };
  CHECK(!f.factor(a, 1e-300));
  CHECK(f.stopped());
  CHECK_EXACT(asked, 1);
  asked = 0;
  f.stop = [&] { return ++asked < 0; };
  CHECK(f.factor(a, 1e-300));
  CHECK(!f.stopped());
  CHECK_EXACT(asked, 400 / 64);
  CHECK_EXACT(f.positive(), expectPos);
  // a stop while the order is sought ends the analysis: no factor
  Ldlt g;
  g.stop = [] { return true; };
  CHECK(!g.analyse(a));
  CHECK(g.stopped());
  g.stop = nullptr;
  CHECK(g.analyse(a));
  CHECK(!g.stopped());
  CHECK(g.factor(a, 1e-300));
  CHECK_EXACT(g.positive(), expectPos);
}

static void testSimplexProjection() {
  int n = 50;
  std::vector<double> a(n);
  for (int j = 0; j < n; ++j) a[j] = std::sin(1.7 * j) * 0.4;
  double lo = -2, hi = 2;
  for (int it = 0; it < 200; ++it) {
    double t = (lo + hi) / 2, s = 0;
    for (double v : a) s += std::max(v - t, 0.0);
    (s > 1 ? lo : hi) = t;
  }
  double fstar = 0;
  for (double v : a) fstar += 0.5 * std::pow(std::max(v - lo, 0.0) - v, 2);
  FnModel md;
  md.n = n;
  md.m = 1;
  md.colLo.assign(n, 0.0);
  md.colUp.assign(n, INFINITY);
  md.rowLo = md.rowUp = {1.0};
  for (int j = 0; j < n; ++j) md.jacRow.push_back(0), md.jacCol.push_back(j);
  md.diagonalHessian();
  md.obj = [&](const double* x, double* g) {
    double f = 0;
    for (int j = 0; j < n; ++j) f += 0.5 * (x[j] - a[j]) * (x[j] - a[j]), g[j] = x[j] - a[j];
    return f;
  };
  md.rowFn = [&](const double* x, double* c, double* jac) {
    c[0] = 0;
    for (int j = 0; j < n; ++j) c[0] += x[j];
    if (jac)
      for (int j = 0; j < n; ++j) jac[j] = 1;
  };
  md.hessFn = [&](const double*, double sigma, const double*, double* h) {
    for (int j = 0; j < n; ++j) h[j] = sigma;
  };
  IpmResult r;
  CHECK(solve(md, std::vector<double>(n, 0.0), r) == SlpOutcome::kConverged);
  CHECK_NEAR(r.f, fstar);
  CHECK_NEAR(r.y[0], -lo);  // grad f = y * 1 + z: on the free entries x - a = -t = y
  CHECK(r.iters < 40);
  // a stop from the outset reaches the search for the factor's order: stopped, not a failed start
  IpmOptions o;
  o.maxIter = 200;
  o.stop = [] { return true; };
  IpmResult rs;
  CHECK(qlvo::ipmSolve(md, std::vector<double>(n, 0.0), o, rs) == SlpOutcome::kStopped);
  CHECK(!rs.startFailed);
}

// Chained Rosenbrock without rows: least value 0 at (1, ..., 1).
static void testRosenbrock() {
  for (int n : {2, 1000}) {
    FnModel md;
    md.n = n;
    md.m = 0;
    md.colLo.assign(n, -INFINITY);
    md.colUp.assign(n, INFINITY);
    md.hess.n = n;  // tridiagonal
    md.hess.start.assign(n + 1, 0);
    for (int j = 0; j < n; ++j) {
      md.hess.start[j] = static_cast<int>(md.hess.row.size());
      md.hess.row.push_back(j);
      if (j + 1 < n) md.hess.row.push_back(j + 1);
    }
    md.hess.start[n] = static_cast<int>(md.hess.row.size());
    md.hess.val.assign(md.hess.row.size(), 0.0);
    md.obj = [n](const double* x, double* g) {
      double f = 0;
      for (int j = 0; j < n; ++j) g[j] = 0;
      for (int i = 0; i + 1 < n; ++i) {
        double t = x[i + 1] - x[i] * x[i];
        f += 100 * t * t + (1 - x[i]) * (1 - x[i]);
        g[i] += -400 * t * x[i] - 2 * (1 - x[i]);
        g[i + 1] += 200 * t;
      }
      return f;
    };
    md.rowFn = [](const double*, double*, double*) {};
    FnModel* mp = &md;
    md.hessFn = [n, mp](const double* x, double sigma, const double*, double* h) {
      for (int i = 0; i + 1 < n; ++i) {
        int d = mp->hess.start[i];
        h[d] += sigma * (1200 * x[i] * x[i] - 400 * x[i + 1] + 2);
        h[d + 1] += sigma * (-400 * x[i]);
        h[mp->hess.start[i + 1]] += sigma * 200;
      }
    };
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j) x0[j] = j % 2 == 0 ? -1.2 : 1.0;
    IpmResult r;
    IpmOptions o;
    o.maxIter = 3000;
    SlpOutcome out = qlvo::ipmSolve(md, x0, o, r);
    CHECK(out == SlpOutcome::kConverged);
    // n = 2 from this start reaches (1, 1); the long chain may end in its other local minimum
    if (n == 2) CHECK(std::fabs(r.f) <= 1e-10);
    if (n > 2) CHECK(std::fabs(r.f) <= 1e-10 || std::fabs(r.f - 3.98662385) <= 1e-6);
    std::printf("rosenbrock %d: f %.10g, %lld iterations\n", n, r.f, static_cast<long long>(r.iters));
  }
}

// Maximum entropy: min sum x log x, sum x = 1, sum a_i x_i = b, x >= 1e-12 with a_i = i / (n - 1):
// x_i = exp(l a_i) / Z, l the root of the moment condition (bisection here).
static void testEntropy() {
  int n = 2000;
  double b = 0.3;
  std::vector<double> a(n);
  for (int i = 0; i < n; ++i) a[i] = static_cast<double>(i) / (n - 1);
  auto moment = [&](double l) {
    double s = 0, w = 0;
    for (double ai : a) s += ai * std::exp(l * (ai - 1)), w += std::exp(l * (ai - 1));
    return s / w;
  };
  double lo = -100, hi = 100;
  for (int it = 0; it < 200; ++it) {
    double mid = (lo + hi) / 2;
    (moment(mid) < b ? lo : hi) = mid;
  }
  double z = 0, fstar = 0;
  for (double ai : a) z += std::exp(lo * (ai - 1));
  for (double ai : a) {
    double v = std::exp(lo * (ai - 1)) / z;
    fstar += v * std::log(v);
  }
  FnModel md;
  md.n = n;
  md.m = 2;
  md.colLo.assign(n, 1e-12);
  md.colUp.assign(n, INFINITY);
  md.rowLo = md.rowUp = {1.0, b};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < n; ++j) md.jacRow.push_back(i), md.jacCol.push_back(j);
  md.diagonalHessian();
  md.obj = [&](const double* x, double* g) {
    double f = 0;
    for (int j = 0; j < n; ++j) {
      if (!(x[j] > 0)) return static_cast<double>(NAN);
      f += x[j] * std::log(x[j]);
      g[j] = std::log(x[j]) + 1;
    }
    return f;
  };
  md.rowFn = [&](const double* x, double* c, double* jac) {
    c[0] = c[1] = 0;
    for (int j = 0; j < n; ++j) c[0] += x[j], c[1] += a[j] * x[j];
    if (jac)
      for (int j = 0; j < n; ++j) jac[j] = 1, jac[n + j] = a[j];
  };
  md.hessFn = [&](const double* x, double sigma, const double*, double* h) {
    for (int j = 0; j < n; ++j) h[j] = sigma / x[j];
  };
  IpmResult r;
  CHECK(solve(md, std::vector<double>(n, 1.0 / n), r) == SlpOutcome::kConverged);
  CHECK_NEAR(r.f, fstar);
  std::printf("entropy %d: f %.12g (by hand %.12g), %lld iterations\n", n, r.f, fstar,
              static_cast<long long>(r.iters));
}

// An inequality row: min -x - y in the unit disc, at (1, 1) / sqrt 2; and the same disc as a ranged
// row 0.25 <= x^2 + y^2 <= 1 with the objective x + y reaching over the hole: (-1, -1) / sqrt 2.
static void testDisc() {
  for (double sign : {1.0, -1.0}) {
    FnModel md;
    md.n = 2;
    md.m = 1;
    md.colLo.assign(2, -INFINITY);
    md.colUp.assign(2, INFINITY);
    md.rowLo = {sign > 0 ? -INFINITY : 0.25};
    md.rowUp = {1.0};
    md.jacRow = {0, 0};
    md.jacCol = {0, 1};
    md.diagonalHessian();
    md.obj = [sign](const double* x, double* g) {
      g[0] = g[1] = -sign;
      return -sign * (x[0] + x[1]);
    };
    md.rowFn = [](const double* x, double* c, double* jac) {
      c[0] = x[0] * x[0] + x[1] * x[1];
      if (jac) jac[0] = 2 * x[0], jac[1] = 2 * x[1];
    };
    md.hessFn = [](const double*, double, const double* lambda, double* h) { h[0] = h[1] = 2 * lambda[0]; };
    IpmResult r;
    CHECK(solve(md, {0.1, 0.2}, r) == SlpOutcome::kConverged);
    CHECK_NEAR(r.f, -std::sqrt(2.0));
    CHECK_NEAR(r.x[0], sign / std::sqrt(2.0));
    CHECK_NEAR(r.y[0], -1 / std::sqrt(2.0));  // grad f = y grad c: -sign = y 2 x0
  }
}

int main() {
  testFactorisationStops();
  testFactorisation();
  testFactorisationOfGrids();
  testSimplexProjection();
  testRosenbrock();
  testEntropy();
  testDisc();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
