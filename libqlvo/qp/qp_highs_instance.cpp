// The QP on the HiGHS instance that keeps it: its model read back from there, a run of HiGHS's QP
// solver at a scaled objective that leaves the instance's objective as it was, what of a model lies
// beyond the magnitudes HiGHS accepts, and the objective scale HiGHS's QP solver takes better.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

bool readBack(void* h, HighsCopy& c, QpData& d) {
  HighsInt n = Highs_getNumCol(h), m = Highs_getNumRow(h), nz = Highs_getNumNz(h), qnz = Highs_getHessianNumNz(h);
  if (n < 0 || m < 0 || nz < 0 || qnz < 0) return false;
  c.cost.resize(n), c.clo.resize(n), c.cup.resize(n), c.rlo.resize(m), c.rup.resize(m);
  c.astart.assign(n + 1, 0), c.aidx.resize(std::max<HighsInt>(nz, 1)), c.aval.resize(std::max<HighsInt>(nz, 1));
  c.qstart.assign(n + 1, 0), c.qidx.resize(std::max<HighsInt>(qnz, 1)), c.qval.resize(std::max<HighsInt>(qnz, 1));
  c.integ.resize(std::max<HighsInt>(n, 1));
  HighsInt gn, gm, gnz, gqnz, sense;
  if (Highs_getModel(h, 1, 1, &gn, &gm, &gnz, &gqnz, &sense, &c.offset, c.cost.data(), c.clo.data(), c.cup.data(),
                     c.rlo.data(), c.rup.data(), c.astart.data(), c.aidx.data(), c.aval.data(), c.qstart.data(),
                     c.qidx.data(), c.qval.data(), c.integ.data()) == kHighsStatusError ||
      gn != n || gm != m || sense != 1)
    return false;
  c.astart[n] = nz;
  d.n = n, d.m = m;
  d.cost = c.cost.data(), d.clo = c.clo.data(), d.cup = c.cup.data(), d.rlo = c.rlo.data(), d.rup = c.rup.data();
  d.astart = c.astart.data(), d.aidx = c.aidx.data(), d.aval = c.aval.data();
  d.qstart.assign(c.qstart.begin(), c.qstart.begin() + n);
  d.qstart.push_back(qnz);
  d.qidx = c.qidx.data(), d.qval = c.qval.data();
  d.offset = c.offset;
  qpScaling(d);
  return true;
}


ScaledObjectiveRun::ScaledObjectiveRun(void* const& slot, int exponent) : slot_(slot), h_(slot) {
  if (!h_ || !exponent || !readBack(h_, kept_, keptData_)) return;
  set_ = Highs_setIntOptionValue(h_, "user_objective_scale", exponent) != kHighsStatusError;
}

ScaledObjectiveRun::~ScaledObjectiveRun() {
  try {
    restore();
  } catch (...) {  // (out of memory while another error unwinds: that one is reported)
  }
}

void ScaledObjectiveRun::restore() {
  if (!set_) return;
  set_ = false;
  if (slot_ != h_) return;
  Highs_setIntOptionValue(h_, "user_objective_scale", 0);
  HighsCopy now;
  QpData d;
  int n = keptData_.n, qnz = keptData_.qstart[n];
  bool same = readBack(h_, now, d) && d.n == n && d.qstart == keptData_.qstart && now.offset == kept_.offset &&
              std::equal(now.cost.begin(), now.cost.begin() + n, kept_.cost.begin()) &&
              std::equal(now.qval.begin(), now.qval.begin() + qnz, kept_.qval.begin()) &&
              std::equal(now.qidx.begin(), now.qidx.begin() + qnz, kept_.qidx.begin());
  if (same) return;
  if (n > 0) Highs_changeColsCostByRange(h_, 0, n - 1, kept_.cost.data());
  Highs_changeObjectiveOffset(h_, kept_.offset);
  Highs_passHessian(h_, n, qnz, kHighsHessianFormatTriangular, keptData_.qstart.data(), kept_.qidx.data(),
                    kept_.qval.data());
}

std::string beyondHighs(void* h, const QpData& d) {
  double large = 0, costs = 0;
  if (!h || Highs_getDoubleOptionValue(h, "large_matrix_value", &large) == kHighsStatusError ||
      Highs_getDoubleOptionValue(h, "infinite_cost", &costs) == kHighsStatusError)
    return "";
  double q = 0, a = 0, c = 0;
  for (int k = 0; k < d.qstart[d.n]; ++k) q = std::max(q, std::fabs(d.qval[k]));
  for (int k = 0; k < d.astart[d.n]; ++k) a = std::max(a, std::fabs(d.aval[k]));
  for (int j = 0; j < d.n; ++j) c = std::max(c, std::fabs(d.cost[j]));
  if (q >= large) return fmt(" (a Hessian entry of %.3g, beyond the %.3g it accepts)", q, large);
  if (a >= large) return fmt(" (a row coefficient of %.3g, beyond the %.3g it accepts)", a, large);
  if (c >= costs) return fmt(" (a cost of %.3g, beyond the %.3g it accepts)", c, costs);
  return "";
}

// HiGHS's QP solver takes its tolerances as they come: with the objective's largest cost or Hessian
// entry far from the set's it ends at wrong points or errs (LISWET10 scaled by 1e-8: 23 iterations
// to a point 40 times above the optimum, called optimal; QSCFXM2 by 1e3: an error). When it errs or
// its answer fails the check, it runs once more with the objective scaled by a power of 2 (exact;
// HiGHS's user_objective_scale, its answers given back in the model's units) into
// [kHighsObjLow, kHighsObjHigh], when it lies outside. Not on the first run: there the scale as
// given is the one the model's author chose (QFFFFF80 scaled from 10 to 160: HiGHS's answer failed
// the check, 58 s where it answered in 0.9 s); scaled into this range, its answers on the set's
// problems stayed right where they were right at their own scales (at 1 it ended 2e-5 to 1.5e-2
// off on four, at 1e6 it erred or crawled on four).
constexpr double kHighsObjLow = 100, kHighsObjHigh = 1e4;
// the rerun only for an objective outside [kHighsOffLow, kHighsOffHigh] (the set's problems lie
// within 1e-4 and 1e5: HiGHS's QP solver misled on one of them, QFFFFF80 at 10, the interior
// point method from its point answers sooner than a rerun)
constexpr double kHighsOffLow = 1e-2, kHighsOffHigh = 1e5;
int highsObjectiveExponent(const QpData& d) {
  double big = 0;
  for (int j = 0; j < d.n; ++j) big = std::max(big, std::fabs(d.cost[j]));
  for (int k = 0; k < d.qstart[d.n]; ++k) big = std::max(big, std::fabs(d.qval[k]));
  if (!(big > 0) || !std::isfinite(big) || (big >= kHighsOffLow && big <= kHighsOffHigh)) return 0;
  double e = big < kHighsObjLow ? std::ceil(std::log2(kHighsObjLow / big))
             : big > kHighsObjHigh ? -std::ceil(std::log2(big / kHighsObjHigh)) : 0.0;
  return static_cast<int>(std::min(100.0, std::max(-100.0, e)));
}

}  // namespace qlvo
