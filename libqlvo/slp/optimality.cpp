// First-order (KKT) conditions of a point of the nonlinear solver with row multipliers: what the
// solver checks before it reports a local optimum.
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

FirstOrder firstOrder(const FirstOrderInput& in) {
  QLVOprob_s* p = in.fn.p;
  int n = in.fn.n, m = in.fn.m;
  FirstOrder out;
  // r = grad f - sum_i y_i grad row_i over the rows the multipliers belong to
  std::vector<double> r(in.grad.begin(), in.grad.begin() + n);
  double gmax = 0;
  for (int j = 0; j < n; ++j) gmax = std::max(gmax, std::fabs(in.grad[j]));
  out.scale = std::max(1.0, gmax);
  for (int i = 0; i < m; ++i) {
    int s = in.subRow[i];
    if (s < 0) continue;
    double y = in.duals[s];
    double act = 0;
    if (int k = in.fn.rowFn[i]; k >= 0) {
      act = in.act[k];
      if (y != 0)
        for (auto& [j, v] : in.rowGrad[k]) r[j] -= y * v;
    } else {
      for (auto& c : rowsOf(p)[i]) {
        act += c.val * in.x[c.idx];
        if (y != 0) r[c.idx] -= y * c.val;
      }
    }
    // y > 0 holds the row at its lower bound, y < 0 at its upper one: either the multiplier is
    // (nearly) zero or the row sits at that bound
    double lo = in.rowLo[i], up = in.rowUp[i];
    double dist = y > 0 ? (std::isfinite(lo) ? (act - lo) / (1 + std::fabs(lo)) : INFINITY)
                        : (std::isfinite(up) ? (up - act) / (1 + std::fabs(up)) : INFINITY);
    out.comp = std::max(out.comp, std::min(std::fabs(y) / out.scale, std::max(0.0, dist)));
  }
  // what is left of r must be held by a bound at which the column sits
  for (int j = 0; j < n; ++j) {
    if (in.fixed[j] || r[j] == 0) continue;
    double lo = in.colLo[j], up = in.colUp[j], xj = in.x[j];
    if (lo == up) continue;
    double dist = r[j] > 0 ? (std::isfinite(lo) ? (xj - lo) / (1 + std::fabs(lo)) : INFINITY)
                           : (std::isfinite(up) ? (up - xj) / (1 + std::fabs(up)) : INFINITY);
    out.stat = std::max(out.stat, std::min(std::fabs(r[j]) / out.scale, std::max(0.0, dist)));
  }
  return out;
}

}  // namespace qlvo
