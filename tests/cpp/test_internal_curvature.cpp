// Self-checking tests of the search for negative curvature of a symmetric matrix on the null space of
// a set of rows, at sizes beyond the dense check (Lanczos steps on the projected matrix): matrices
// whose eigenvalues the construction fixes (the identity less a multiple of u u', a tridiagonal
// matrix 2, -c, whose eigenvalues are 2 - 2c cos(k pi / (n + 1))), rows that leave the negative
// direction in their null space or take it out, held columns, and the dense check on the same
// inputs at a size it takes.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "check.h"
#include "slp/slp.h"

using qlvo::SymEntry;
using Rows = std::vector<std::vector<std::pair<int, double>>>;

namespace {

constexpr double kTol = 1e-9;

double quad(const std::vector<SymEntry>& H, const std::vector<double>& d) {
  double s = 0;
  for (auto& e : H) s += (e.a == e.b ? 1.0 : 2.0) * e.v * d[e.a] * d[e.b];
  return s;
}

double rowDot(const std::vector<std::pair<int, double>>& row, const std::vector<double>& d) {
  double s = 0;
  for (auto& [j, v] : row) s += v * d[j];
  return s;
}

std::vector<double> unitVector(int n, std::mt19937& rng) {
  std::normal_distribution<double> g;
  std::vector<double> u(n);
  double s = 0;
  for (double& v : u) v = g(rng), s += v * v;
  for (double& v : u) v /= std::sqrt(s);
  return u;
}

// I - c u u' (dense entries, each pair once)
std::vector<SymEntry> rankOne(int n, const std::vector<double>& u, double c) {
  std::vector<SymEntry> H;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b <= a; ++b) H.push_back({a, b, (a == b ? 1.0 : 0.0) - c * u[a] * u[b]});
  return H;
}

// rows with random entries, made orthogonal to u (so that u stays in their null space)
Rows rowsBeside(int n, int k, const std::vector<double>& u, std::mt19937& rng) {
  Rows A;
  for (int i = 0; i < k; ++i) {
    std::vector<double> r = unitVector(n, rng);
    double c = 0;
    for (int j = 0; j < n; ++j) c += r[j] * u[j];
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < n; ++j) row.push_back({j, r[j] - c * u[j]});
    A.push_back(row);
  }
  return A;
}

void testRankOne() {
  std::mt19937 rng(7);
  for (int n : {150, 400}) {
    std::vector<double> u = unitVector(n, rng);
    std::vector<SymEntry> H = rankOne(n, u, 3);  // eigenvalue -2 along u, 1 elsewhere
    std::vector<char> none(n, 0);
    // no rows, rows beside u: u is found
    for (int k : {0, 5}) {
      Rows A = rowsBeside(n, k, u, rng);
      std::vector<double> d = qlvo::negativeCurvatureSparse(n, H, A, none, kTol, {});
      CHECK(static_cast<int>(d.size()) == n);
      if (static_cast<int>(d.size()) != n) continue;
      CHECK(quad(H, d) < -1.9);  // d = +-u: d'Hd = -2
      for (auto& row : A) CHECK(std::fabs(rowDot(row, d)) < 1e-8);
    }
    // a row along u: on its null space H is the identity
    Rows A = rowsBeside(n, 3, u, rng);
    std::vector<std::pair<int, double>> along;
    for (int j = 0; j < n; ++j) along.push_back({j, u[j]});
    A.push_back(along);
    CHECK(qlvo::negativeCurvatureSparse(n, H, A, none, kTol, {}).empty());
    // positive semidefinite: I - u u' (eigenvalue 0 along u)
    CHECK(qlvo::negativeCurvatureSparse(n, rankOne(n, u, 1), {}, none, kTol, {}).empty());
  }
}

void testHeldColumns() {
  // diag(-1, 1, 1, ...) over 200 columns: the first column's curvature, unless it is held
  int n = 200;
  std::vector<SymEntry> H;
  for (int j = 0; j < n; ++j) H.push_back({j, j, j == 0 ? -1.0 : 1.0});
  H.push_back({1, 0, 0.5});
  std::vector<char> held(n, 0);
  std::vector<double> d = qlvo::negativeCurvatureSparse(n, H, {}, held, kTol, {});
  CHECK(static_cast<int>(d.size()) == n && quad(H, d) < 0);
  held[0] = 1;
  CHECK(qlvo::negativeCurvatureSparse(n, H, {}, held, kTol, {}).empty());
}

void testTridiagonal() {
  // 2 on the diagonal, -c beside it: the least eigenvalue 2 - 2c cos(pi / (n + 1)), negative for
  // c = 1.2, positive for c = 0.9 (2 - 1.8 > 0 whatever the cosine)
  int n = 300;
  for (double c : {1.2, 0.9}) {
    std::vector<SymEntry> H;
    for (int j = 0; j < n; ++j) {
      H.push_back({j, j, 2.0});
      if (j > 0) H.push_back({j, j - 1, -c});
    }
    std::vector<double> d = qlvo::negativeCurvatureSparse(n, H, {}, std::vector<char>(n, 0), kTol, {});
    if (c > 1) {
      CHECK(static_cast<int>(d.size()) == n && quad(H, d) < 0);
    } else {
      CHECK(d.empty());
    }
  }
}

void testAgainstDense() {
  // at 60 columns the dense check and the Lanczos steps give the same verdict, random symmetric
  // matrices shifted by multiples of the identity on either side of their least eigenvalue
  std::mt19937 rng(11);
  std::normal_distribution<double> g;
  int n = 60;
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<double> dense(n * n);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b <= a; ++b) dense[a * n + b] = dense[b * n + a] = g(rng);
    Rows A;
    std::vector<std::vector<double>> denseRows;
    for (int i = 0; i < 4; ++i) {
      std::vector<double> r = unitVector(n, rng);
      std::vector<std::pair<int, double>> row;
      for (int j = 0; j < n; ++j) row.push_back({j, r[j]});
      A.push_back(row);
      denseRows.push_back(r);
    }
    for (double shift : {20.0, 0.0}) {  // 20 exceeds the spread of a 60 x 60 normal matrix's eigenvalues
      std::vector<double> h = dense;
      std::vector<SymEntry> H;
      for (int a = 0; a < n; ++a) {
        h[a * n + a] += shift;
        for (int b = 0; b <= a; ++b) H.push_back({a, b, h[a * n + b]});
      }
      bool byDense = !qlvo::negativeCurvature(h, n, denseRows, kTol).empty();
      bool byLanczos = !qlvo::negativeCurvatureSparse(n, H, A, std::vector<char>(n, 0), kTol, {}).empty();
      CHECK(byDense == byLanczos);
      CHECK(byDense == (shift == 0.0));
    }
  }
}

void testStop() {
  int n = 300;
  std::mt19937 rng(3);
  std::vector<double> u = unitVector(n, rng);
  CHECK(qlvo::negativeCurvatureSparse(n, rankOne(n, u, 3), {}, std::vector<char>(n, 0), kTol, [] { return true; })
            .empty());
}

}  // namespace

int main() {
  testRankOne();
  testHeldColumns();
  testTridiagonal();
  testAgainstDense();
  testStop();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
