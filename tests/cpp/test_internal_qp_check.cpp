// The first-order check of a convex QP's answer on points whose verdict is known by hand.
#include <cmath>
#include <string>
#include <vector>

#include "check.h"
#include "qp/qp.h"

using qlvo::QpData;

namespace {

// min -x0 + 1/2 ((x0 - x1)^2 + (x1 - x2)^2), no rows; x0, x1 within +-1e9 (standing for none), x2 within
// [19, 32]. The objective falls along (1, 1, 1) until x2 meets 32; then x1 = 33, x0 = 34 solve the
// free columns' stationarity, and x2's reduced cost -x1 + x2 = -1 holds its upper side: the optimum
// (34, 33, 32), objective -33.
struct PathQp {
  std::vector<double> cost{-1, 0, 0}, clo{-1e9, -1e9, 19}, cup{1e9, 1e9, 32};
  std::vector<int> astart{0, 0, 0, 0};
  // Q's lower triangle column-wise: (0,0) 1, (1,0) -1; (1,1) 2, (2,1) -1; (2,2) 1
  std::vector<int> qidx{0, 1, 1, 2, 2};
  std::vector<double> qval{1, -1, 2, -1, 1};
  QpData d;
  PathQp() {
    d.n = 3, d.m = 0;
    d.cost = cost.data(), d.clo = clo.data(), d.cup = cup.data();
    d.rlo = d.rup = nullptr;
    d.astart = astart.data(), d.aidx = nullptr, d.aval = nullptr;
    d.qstart = {0, 2, 4, 5};
    d.qidx = qidx.data(), d.qval = qval.data();
    qlvo::qpScaling(d);
  }
  qlvo::QpVerdict check(std::vector<double> x, std::vector<double> z) const {
    return qlvo::qpCheck(d, x.data(), nullptr, z.data(), 1e-6, 1e-7);
  }
};

void testColumnWithSmallBoundsAmongFarOnes() {
  PathQp qp;
  CHECK_NEAR(qp.d.objective(std::vector<double>{34, 33, 32}.data()), -33.0);
  auto at = qp.check({34, 33, 32}, {0, 0, -1});
  CHECK_MSG(at.ok, at.why);
  // the optimum moved by -30 along the flat direction: every gradient as it was, but x2 = 2 lies 17
  // below its own lower bound
  auto below = qp.check({4, 3, 2}, {0, 0, -1});
  CHECK(!below.ok);
  // within the tolerance of its side, relative to the side
  auto near = qp.check({34 + 30e-6, 33 + 30e-6, 32 + 30e-6}, {0, 0, -1});
  CHECK_MSG(near.ok, near.why);
}

// w/2 |x - t|^2 over x0 - x1 >= 0, t = (100, 100 + 2e), e = 2^-17, w = 2^33 (all exact in binary), stated
// as the model has it: w/2 x'x - w t'x plus the constant w/2 t't (8.6e13). The optimum x0 = x1 = 100 + e,
// its row's multiplier w e, objective 1/2. The point e further along the row, the multiplier as it was,
// lies on the row with residuals of 4e-8 of its columns' terms, and its objective is 1: twice the
// optimum. Its first-order errors weigh 1.3e7: 1.5e-7 of the objective's variable part, 2.6e7 times
// the objective as stated.
struct OffsetFit {
  double w = std::ldexp(1.0, 33), e = std::ldexp(1.0, -17);
  std::vector<double> t{100, 100 + 2 * e}, cost{-w * t[0], -w * t[1]};
  std::vector<double> clo{-INFINITY, -INFINITY}, cup{INFINITY, INFINITY};
  std::vector<double> rlo{0}, rup{INFINITY};
  std::vector<int> astart{0, 1, 2}, aidx{0, 0};
  std::vector<double> aval{1, -1};
  std::vector<int> qidx{0, 1};
  std::vector<double> qval{w, w};
  QpData d;
  OffsetFit() {
    d.n = 2, d.m = 1;
    d.cost = cost.data(), d.clo = clo.data(), d.cup = cup.data();
    d.rlo = rlo.data(), d.rup = rup.data();
    d.astart = astart.data(), d.aidx = aidx.data(), d.aval = aval.data();
    d.qstart = {0, 1, 2};
    d.qidx = qidx.data(), d.qval = qval.data();
    d.offset = 0.5 * w * (t[0] * t[0] + t[1] * t[1]);
    qlvo::qpScaling(d);
  }
  qlvo::QpVerdict check(std::vector<double> x, double y, bool strict) const {
    std::vector<double> z{0, 0};
    return qlvo::qpCheck(d, x.data(), &y, z.data(), 1e-6, 1e-7, strict);
  }
};

void testObjectiveWithItsConstant() {
  OffsetFit qp;
  double opt = 100 + qp.e, y = qp.w * qp.e;
  CHECK_NEAR(qp.d.objective(std::vector<double>{opt, opt}.data()), 0.5);
  CHECK_NEAR(qp.d.objective(std::vector<double>{opt + qp.e, opt + qp.e}.data()), 1.0);
  for (bool strict : {false, true}) {
    auto at = qp.check({opt, opt}, y, strict);
    CHECK_MSG(at.ok, at.why);
    auto along = qp.check({opt + qp.e, opt + qp.e}, y, strict);
    CHECK(!along.ok);
  }
}


// 1/2 |x - t|^2 over 4th differences D x >= 0 on 40 points: x* = ((j - 20)^3) / 2^13, a cubic (its 4th
// differences 0: every row held), multipliers l_i = 2^27 (1 + (i mod 7) / 8) near 1e8 and t = x* - D'l, all
// exact in binary: x* with l meets the first-order conditions exactly, the optimum -|x*|^2 / 2. The
// rounding of the multipliers' terms (1e9 a column) outweighs the objective's tolerance, which the
// dual bound, summed exactly, does not: there the answer is not doubtful. The optimum moved by c along
// (1, ..., 1) (no 4th difference changes) lies 20 c^2 above it: at 10 times the tolerance it is either
// refused or doubtful.
struct DifferenceFit {
  static constexpr int n = 40, k = 4, m = n - k;
  std::vector<double> xs, t, cost, clo, cup, rlo, rup, aval, lam, qval;
  std::vector<int> astart, aidx, qidx;
  QpData d;
  DifferenceFit() {
    const double coef[k + 1] = {1, -4, 6, -4, 1};
    for (int j = 0; j < n; ++j) xs.push_back(std::ldexp(std::pow(j - 20.0, 3), -13));
    for (int i = 0; i < m; ++i) lam.push_back(std::ldexp(1.0 + (i % 7) / 8.0, 27));
    t = xs;
    for (int i = 0; i < m; ++i)
      for (int e = 0; e <= k; ++e) t[i + e] -= coef[e] * lam[i];
    for (int j = 0; j < n; ++j) {
      cost.push_back(-t[j]), clo.push_back(-INFINITY), cup.push_back(INFINITY);
      astart.push_back(static_cast<int>(aidx.size()));
      for (int e = 0; e <= k; ++e)
        if (j - e >= 0 && j - e < m) aidx.push_back(j - e), aval.push_back(coef[e]);
      qidx.push_back(j), qval.push_back(1.0);
    }
    astart.push_back(static_cast<int>(aidx.size()));
    rlo.assign(m, 0.0), rup.assign(m, INFINITY);
    d.n = n, d.m = m;
    d.cost = cost.data(), d.clo = clo.data(), d.cup = cup.data();
    d.rlo = rlo.data(), d.rup = rup.data();
    d.astart = astart.data(), d.aidx = aidx.data(), d.aval = aval.data();
    for (int j = 0; j <= n; ++j) d.qstart.push_back(j);
    d.qidx = qidx.data(), d.qval = qval.data();
    qlvo::qpScaling(d);
  }
  qlvo::QpVerdict check(const std::vector<double>& x) const {
    std::vector<double> z(n, 0.0);
    return qlvo::qpCheck(d, x.data(), lam.data(), z.data(), 1e-6, 1e-7, true);
  }
};

void testLargeMultipliersCertifiedByTheirDualBound() {
  DifferenceFit qp;
  double opt = 0;
  for (double v : qp.xs) opt -= 0.5 * v * v;
  CHECK_NEAR(qp.d.objective(qp.xs.data()), opt);
  auto at = qp.check(qp.xs);
  CHECK_MSG(at.ok, at.why);
  CHECK(!at.doubtful);
  double c = std::sqrt(10 * 1e-6 * std::fabs(opt) / (0.5 * qp.n));
  std::vector<double> moved = qp.xs;
  for (double& v : moved) v += c;
  CHECK(qp.d.objective(moved.data()) - opt >= 9 * 1e-6 * std::fabs(opt));
  auto off = qp.check(moved);
  CHECK(!off.ok || off.doubtful);
}

}  // namespace

// A point off a row pulled towards a point inside it: the one returned meets the test, and not at
// its edge (a side's excess left at the tolerance itself read as beyond it when the row's terms were
// summed otherwise): x0 + x1 <= 1 within 1e-6, from (1.5, 1.5) towards (0, 0).
void testPullInsideLeavesAMargin() {
  const double tol = 1e-6;
  auto meets = [&](const double* v) { return v[0] + v[1] <= 1 + tol; };
  std::vector<double> out;
  CHECK(qlvo::qpPullInside({1.5, 1.5}, {0.0, 0.0}, meets, out));
  CHECK(out.size() == 2 && meets(out.data()));
  CHECK(out[0] + out[1] <= 1 + tol - 1e-4);  // a thousandth of the way further: 2e-3 inside
  CHECK(out[0] + out[1] >= 0.99);            // and no farther than that
  // a start that meets the test already stays about where it is; an inside point that does not is refused
  CHECK(qlvo::qpPullInside({0.2, 0.3}, {0.0, 0.0}, meets, out) && std::fabs(out[0] - 0.2) <= 1e-8 &&
        std::fabs(out[1] - 0.3) <= 1e-8);
  CHECK(!qlvo::qpPullInside({1.5, 1.5}, {2.0, 2.0}, meets, out));
}

int main() {
  testColumnWithSmallBoundsAmongFarOnes();
  testObjectiveWithItsConstant();
  testLargeMultipliersCertifiedByTheirDualBound();
  testPullInsideLeavesAMargin();
  std::printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
