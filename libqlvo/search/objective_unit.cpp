// The objective's unit and the node LP's column units for the time of a search (convex_quad.h).
#include "search/convex_quad.h"
#include "highs/highs.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

constexpr int kMostExp = 30;  // the smallest at least 2^kLeastCostExp, the largest up to 2^30
// A column whose unit would be within 2^-kUnitLeft..2^kUnitLeft keeps 1 (its curvature within
// 2^-16..2^16 of the objective's unit, its planes' entries well above HiGHS's tolerances): the model
// as given is what HiGHS's runs inside the search were tuned on (a unit commitment's root run, its
// outputs in units of 16, proved nothing and left 17,000 nodes where the model's proved the optimum).
constexpr int kUnitLeft = 8;

}  // namespace

ObjectiveUnit::ObjectiveUnit(HModel& m_, const ConvexQuad* quad, ConvexQuad& scaled) : m(m_), units(m_.ncol, 1.0) {
  // continuous columns far from 1 in reach in units of it, as in HiGHS's MIP run (a curved one's
  // own unit below replaces it)
  if (std::vector<double> reach = reachUnits(m); !reach.empty()) units = std::move(reach);
  static const std::vector<ConvexQuad::Block> kLinear;  // a linear objective: no blocks
  const std::vector<ConvexQuad::Block>& blocks = quad ? quad->blocks : kLinear;
  std::vector<char> own(m.ncol, 0), curved(m.ncol, 0);
  for (const ConvexQuad::Block& b : blocks) {
    own[b.tcol] = 1;
    for (const ConvexQuad::Term& e : b.terms)
      if (e.i == e.j && e.v > 0 && std::isfinite(e.v) && (m.integ.empty() || m.integ[e.i] == kHighsVarTypeContinuous))
        curved[e.i] = 1;
  }
  double cmax = 0, cmin = INFINITY;
  auto take = [&](double v) {
    if (v == 0 || !std::isfinite(v)) return;
    cmax = std::max(cmax, std::fabs(v));
    cmin = std::min(cmin, std::fabs(v));
  };
  // the costs as the node LP holds them, in the columns' units
  for (int pass = 0; pass < 2 && cmax == 0; ++pass) {  // pass 1: every coefficient
    for (int j = 0; j < m.ncol; ++j)
      if (!own[j] && (pass || !curved[j])) take(m.costs()[j] * units[j]);
    for (const ConvexQuad::Block& b : blocks)
      for (const ConvexQuad::Term& e : b.terms)
        if (pass || (!curved[e.i] && !curved[e.j])) take(e.v);
    if (pass) std::fill(curved.begin(), curved.end(), 0);  // the exponent of them all, no units
  }
  exponent = objectiveScaleFor(cmax);
  // The node LPs' costs and planes then meet HiGHS's absolute tolerances: a cost or curvature
  // far below the largest would fall under them, and an LP whose reduced costs are measured no
  // finer than the costs themselves ends at a vertex that is not its optimum: its key is then no
  // bound (a MILP whose costs were 5e-7 to 5e-5 had its search's bound 1e-5 above the optimum).
  // The smallest is kept at 2^kLeastCostExp or more, the largest then let grow to 2^kMostExp.
  if (exponent && std::isfinite(cmin)) {
    int least = -std::ilogb(cmin) + kLeastCostExp;
    if (least > exponent) exponent = std::min(least, exponent + kMostExp);
  }
  // A linear objective is only scaled up (costs all below 1/2): its node LPs and HiGHS's runs inside
  // the search were tuned on large costs as they are, and taken down by 2^-29 (costs 5e8 beside 3e4)
  // a node LP's point 1e-7 off a bound at a cost of 3e6 was taken, 0.27 below the optimum.
  if (blocks.empty()) exponent = std::max(exponent, 0);
  for (const ConvexQuad::Block& b : blocks)
    for (const ConvexQuad::Term& e : b.terms)
      if (e.i == e.j && curved[e.i]) {
        int u = std::clamp(-(std::ilogb(e.v) + exponent) / 2, -60, 60);
        units[e.i] = std::abs(u) > kUnitLeft ? std::ldexp(1.0, u) : 1.0;
      }
  if (!exponent) return;
  m.ownCost();
  cost = m.cost, offset = m.offset;
  for (int j = 0; j < m.ncol; ++j)
    if (!own[j]) m.cost[j] = std::ldexp(m.cost[j], exponent);
  m.offset = std::ldexp(m.offset, exponent);
  if (!quad) return;
  scaled = *quad;
  for (ConvexQuad::Block& b : scaled.blocks)
    for (ConvexQuad::Term& e : b.terms) e.v = std::ldexp(e.v, exponent);
}

ObjectiveUnit::~ObjectiveUnit() {
  if (!exponent) return;
  m.cost = std::move(cost);
  m.offset = offset;
}

}  // namespace qlvo
