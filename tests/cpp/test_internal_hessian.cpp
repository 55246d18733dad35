// Self-checking tests of the nonlinear solver's sparse Hessian of the Lagrangian: against Hessians
// derived by hand, and against central differences of the exact gradient on a table of random
// formulas (every operator and internal function, user functions with and without derivatives,
// coefficients with a column, quadratic rows and objective).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "slp/slp.h"

using qlvo::LagrangianHessian;
using qlvo::NlFunctions;

namespace {

// f(a, b) = a^2 b with its own derivatives; g(a, b) = exp(a) b by value only.
int QLVO_CC withDeriv(const double* v, const double* deltas, double* value, double* d, void*) {
  *value = v[0] * v[0] * v[1];
  if (deltas) d[0] = 2 * v[0] * v[1], d[1] = v[0] * v[0];
  return 0;
}
double QLVO_CC valueOnly(const double* v, void*) { return std::exp(v[0]) * v[1]; }

// The dense n x n matrix of h's values.
std::vector<double> dense(const LagrangianHessian& h) {
  std::vector<double> out(static_cast<size_t>(h.n) * h.n, 0.0), e(h.n), col(h.n);
  for (int j = 0; j < h.n; ++j) {
    std::fill(e.begin(), e.end(), 0.0);
    e[j] = 1;
    h.multiply(e.data(), col.data());
    for (int i = 0; i < h.n; ++i) out[i * h.n + j] = col[i];
  }
  return out;
}

// Gradient of sigma f + sum lambda_i g_i at x, dense.
std::vector<double> lagGrad(NlFunctions& fn, const std::vector<double>& x, double sigma,
                            const std::vector<double>& lambda) {
  std::vector<double> g;
  fn.objective(x.data(), &g);
  for (double& v : g) v *= sigma;
  for (size_t k = 0; k < fn.rows.size(); ++k) {
    qlvo::SparseGrad sg;
    double act;
    if (!fn.rowActivity(static_cast<int>(k), x.data(), act, &sg)) return {};
    for (auto& [j, v] : sg) g[j] += lambda[fn.rows[k].row] * v;
  }
  return g;
}

// The Hessian by central differences of the exact gradient.
std::vector<double> differenced(NlFunctions& fn, std::vector<double> x, double sigma,
                                const std::vector<double>& lambda) {
  int n = fn.n;
  std::vector<double> out(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    double h = 1e-5 * std::max(1.0, std::fabs(x[j])), xj = x[j];
    x[j] = xj + h;
    std::vector<double> gp = lagGrad(fn, x, sigma, lambda);
    x[j] = xj - h;
    std::vector<double> gm = lagGrad(fn, x, sigma, lambda);
    x[j] = xj;
    for (int i = 0; i < n; ++i) out[i * n + j] = (gp[i] - gm[i]) / (2 * h);
  }
  return out;
}

// A random formula over columns C0..C3 with up to depth levels of operators and functions, on
// domains where every value and derivative exists.
std::string randomFormula(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  if (depth == 0 || pick(5) == 0) return pick(6) ? "C" + std::to_string(pick(4)) : "0.7";
  std::string a = randomFormula(rng, depth - 1), b = randomFormula(rng, depth - 1);
  static const char* forms[] = {"(A + B)",
                                "(A - B)",
                                "(A * B)",
                                "-(A)",
                                "(A / (2 + (B) ^ 2))",
                                "((1.5 + (A) ^ 2) ** (0.3 * sin(B)))",
                                "(A) ^ 3",
                                "exp(0.3 * atan(A))",
                                "log(2 + (A) ^ 2)",
                                "log10(3 + (A) ^ 2)",
                                "sqrt(1 + (A) ^ 2)",
                                "sin(A)",
                                "cos(A * B)",
                                "tan(0.3 * atan(A))",
                                "atan(A)",
                                "asin(0.5 * sin(A))",
                                "acos(0.5 * cos(A))",
                                "erf(0.5 * A)",
                                "erfc(0.5 * B)",
                                "prod(A, B, A - B)",
                                "sum(A, B, 1)",
                                "max(A, B) * B",
                                "min(A, B) ^ 2",
                                "abs(A) * B",
                                "sign(A) * B ^ 2",
                                "pwl(A, -10, 3, 0, 1, 10, 7) * B"};
  std::string f = forms[pick(sizeof forms / sizeof *forms)], out;
  for (char c : f) out += c == 'A' ? "(" + a + ")" : c == 'B' ? "(" + b + ")" : std::string(1, c);
  return out;
}

// Largest entry-wise difference of a and b relative to 1 + |b|.
double worst(const std::vector<double>& a, const std::vector<double>& b) {
  double w = 0;
  for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::fabs(a[k] - b[k]) / (1 + std::fabs(b[k])));
  return w;
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  QSLPinit();
  constexpr int n = 4, m = 24;
  QLVOprob p = quietProblem();
  QSLPprob s = nullptr;
  CHECK_EXACT(QSLPcreateprob(&s, &p), 0);
  double lb[n] = {-1e20, -1e20, -1e20, -1e20};
  CHECK_EXACT(QLVOaddcols(p, n, 0, nullptr, nullptr, nullptr, nullptr, lb, nullptr), 0);
  std::vector<char> types(m, 'L');
  std::vector<double> rhs(m, 100);
  std::vector<int64_t> start(m + 1, 0);
  CHECK_EXACT(QLVOaddrows64(p, m, 0, types.data(), rhs.data(), nullptr, start.data(), nullptr, nullptr), 0);
  int idF = 0, idG = 0;
  CHECK_EXACT(QSLPadduserfunction(s, "f", 5, 2, 1, 0, reinterpret_cast<void*>(withDeriv), nullptr, &idF), 0);
  CHECK_EXACT(QSLPadduserfunction(s, "g", 2, 2, 1, 0, reinterpret_cast<void*>(valueOnly), nullptr, &idG), 0);

  // By hand: x0 log x1 + x2^3 / x0 at (2, 3, 1.5, 0)
  CHECK_EXACT(QLVOnlpchgformulastr(p, 0, "C0 * log(C1) + C2 ^ 3 / C0"), 0);
  {
    NlFunctions fn(p);
    LagrangianHessian h(fn);
    // pattern: every diagonal first, then (1,0) and (2,0) below column 0's diagonal, nothing else
    CHECK(h.start == (std::vector<int>{0, 3, 4, 5, 6}));
    CHECK(h.index == (std::vector<int>{0, 1, 2, 1, 2, 3}));
    std::vector<double> x{2, 3, 1.5, 0}, lam(m, 0.0);
    lam[0] = 2;
    CHECK(h.evaluate(x.data(), 0, lam.data(), nullptr));
    std::vector<double> want{2 * 0.84375, 2.0 / 3, -2 * 1.6875, -4.0 / 9, 2 * 4.5, 0};
    for (int k = 0; k < 6; ++k) CHECK_NEAR(h.value[k], want[k]);
  }
  // By hand: user functions f(x0, x1) = x0^2 x1 (own derivatives), g(x1, x2) = exp(x1) x2 (value only),
  // a coefficient 2 * x0^2 in column 3, a quadratic row 3 x1^2 + 2 x1 x3 and an objective 3 x0^2 + 2 x0 x2
  CHECK_EXACT(QLVOnlpchgformulastr(p, 0, "f(C0, C1) + g(C1, C2)"), 0);
  double two = 2;
  CHECK_EXACT(QSLPchgccoef(s, 1, 3, &two, "C0 ^ 2"), 0);
  {
    int c1[2] = {1, 1}, c2[2] = {1, 3};
    double q[2] = {3, 1};
    CHECK_EXACT(QLVOaddqmatrix64(p, 2, 2, c1, c2, q), 0);
    int o1[2] = {0, 0}, o2[2] = {0, 2};
    double oq[2] = {6, 2};
    CHECK_EXACT(QLVOchgmqobj(p, 2, o1, o2, oq), 0);
    NlFunctions fn(p);
    LagrangianHessian h(fn);
    std::vector<double> x{1.5, -0.5, 2, 0.7}, lam(m, 0.0);
    lam[0] = 1, lam[1] = -1, lam[2] = 0.5;
    CHECK(h.evaluate(x.data(), 2, lam.data(), nullptr));
    std::vector<double> H = dense(h);
    double e = std::exp(x[1]);
    std::vector<double> want(n * n, 0.0);
    auto put = [&](int i, int j, double v) { want[i * n + j] += v, want[j * n + i] += i == j ? 0 : v; };
    put(0, 0, 2 * x[1]), put(1, 0, 2 * x[0]);   // f
    put(1, 1, e * x[2]), put(2, 1, e);          // g
    put(0, 0, -4 * x[3]), put(3, 0, -4 * x[0]); // -1 * 2 x0^2 x3
    put(1, 1, 0.5 * 6), put(3, 1, 0.5 * 2);     // 0.5 * (3 x1^2 + 2 x1 x3)
    put(0, 0, 2 * 6), put(2, 0, 2 * 2);         // 2 * objective
    CHECK_MSG(worst(H, want) < 1e-6, std::to_string(worst(H, want)));
    CHECK_MSG(worst(H, differenced(fn, x, 2, lam)) < 1e-5, std::to_string(worst(H, differenced(fn, x, 2, lam))));
    // the objective alone
    CHECK(h.evaluate(x.data(), 1, nullptr, nullptr));
    H = dense(h);
    CHECK_NEAR(H[0], 6);
    CHECK_NEAR(H[2 * n], 2);
    CHECK_NEAR(H[n + 1], 0);
  }
  // A table of random formulas, one per row, all rows at once with random multipliers, at random
  // points: against central differences of the exact gradient.
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<double> uni(-1.5, 1.5);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<std::string> texts(m);
    for (int i = 0; i < m; ++i) {
      texts[i] = randomFormula(rng, 3) + (i % 5 == 0 ? " + f(C0, C3) * g(C2, C1)" : "");
      CHECK_EXACT(QLVOnlpchgformulastr(p, i, texts[i].c_str()), 0);
    }
    NlFunctions fn(p);
    LagrangianHessian h(fn);
    std::vector<double> x(n), lam(m);
    for (double& v : x) v = uni(rng);
    for (double& v : lam) v = uni(rng);
    std::string why;
    bool ok = h.evaluate(x.data(), 0.5, lam.data(), &why);
    CHECK_MSG(ok, why);
    if (!ok) continue;
    std::vector<double> fd = differenced(fn, x, 0.5, lam), H = dense(h);
    double w = worst(H, fd);
    CHECK_MSG(w < 1e-4, std::to_string(trial) + ": " + std::to_string(w) + " " + texts[0]);
    // each row alone finds its own curvature too (no other row's pattern hides a missing entry)
    for (int i = 0; i < m && w < 1e-4; i += 7) {
      std::vector<double> one(m, 0.0);
      one[i] = 1;
      CHECK(h.evaluate(x.data(), 0, one.data(), nullptr));
      double wi = worst(dense(h), differenced(fn, x, 0, one));
      CHECK_MSG(wi < 1e-4, texts[i] + ": " + std::to_string(wi));
    }
  }
  // A failure at x gives its reason
  CHECK_EXACT(QLVOnlpchgformulastr(p, 3, "log(C0 - 5)"), 0);
  {
    NlFunctions fn(p);
    LagrangianHessian h(fn);
    std::vector<double> x(n, 0.0), lam(m, 1.0);
    std::string why;
    CHECK(!h.evaluate(x.data(), 1, lam.data(), &why));
    CHECK_MSG(why == "log of -5", why);
  }
  QSLPdestroyprob(s);
  QLVOdestroyprob(p);
  QSLPfree();
  QLVOfree();
  return report();
}
