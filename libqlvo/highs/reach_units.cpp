// Continuous columns of a MIP held in units of their own reach for HiGHS's MIP runs (highs.h).
#include "highs/highs.h"

namespace qlvo {

namespace {

// A column whose reach is within 2^-kReachUnitLeft..2^kReachUnitLeft keeps 1: the models HiGHS's
// runs were tuned on (the public MIPs: reaches up to 2^11) reach it as they are. One of a reach
// beyond 2^kReachUnitLeft keeps 1 as well unless its cost, at the objective scale of the run
// (objectiveScaleFor), is below 2^kReachCostExp and not 0: the costs of big-M models' flows and
// outputs (unit commitments, fixed-charge networks, capacities of 1e5) stand far above HiGHS's
// dual tolerance as they are, and their runs are left as tuned (in these units fixed-charge networks
// whose flows cost 2^-12 of their fixed charges took 1.1x and 2.5x the time, a unit commitment's
// outputs at such costs 1.0x to 1.2x). With 2^-12 in place of 2^-8, one of 163 MILPs of reaches
// 2^-24..2^24 apart was still answered above its optimum.
constexpr int kReachUnitLeft = 12;
constexpr int kReachCostExp = -8;
// A unit that would take an entry or a cost beyond 2^kReachMostExp is not taken (HiGHS refuses
// entries from 1e15).
constexpr int kReachMostExp = 40;

}  // namespace

std::vector<double> reachUnits(const HModel& m) {
  std::vector<double> units;
  if (!m.mip || m.qp || m.integ.size() < static_cast<size_t>(m.ncol) || !m.loaded) return units;
  const double *lo = m.lows(), *up = m.ups(), *c = m.costs();
  double cmax = 0, cmin = INFINITY;
  for (int j = 0; c && j < m.ncol; ++j)
    if (c[j] != 0 && std::isfinite(c[j])) cmax = std::max(cmax, std::fabs(c[j])), cmin = std::min(cmin, std::fabs(c[j]));
  const int e = objectiveScaleFor(cmax, cmin);
  for (int j = 0; j < m.ncol; ++j) {
    if (m.integ[j] != kHighsVarTypeContinuous) continue;
    double reach = up[j] - lo[j];
    if (!(reach > 0) || !std::isfinite(reach) || lo[j] <= -kInf || up[j] >= kInf) continue;
    int k = std::ilogb(reach);
    if (std::abs(k) <= kReachUnitLeft) continue;
    if (k > 0 && !(c && c[j] != 0 && std::fabs(std::ldexp(c[j], e)) < std::ldexp(1.0, kReachCostExp))) continue;
    double most = c ? std::fabs(c[j]) : 0;
    for (HighsInt q = m.starts()[j]; q < m.starts()[j + 1]; ++q) most = std::max(most, std::fabs(m.values()[q]));
    if (!std::isfinite(most) || (most > 0 && std::ilogb(most) + k > kReachMostExp)) continue;
    if (units.empty()) units.assign(m.ncol, 1.0);
    units[j] = std::ldexp(1.0, k);
  }
  return units;
}

std::shared_ptr<HModel> inReachUnits(const HModel& m, const std::vector<double>& units) {
  auto s = std::make_shared<HModel>();
  s->ncol = m.ncol, s->nrow = m.nrow;
  s->mip = true, s->offset = m.offset, s->nnz = m.nnz;
  s->rlo = m.rlo, s->rup = m.rup;
  s->integ = m.integ;
  s->cost.assign(m.costs(), m.costs() + m.ncol);
  s->clo.assign(m.lows(), m.lows() + m.ncol);
  s->cup.assign(m.ups(), m.ups() + m.ncol);
  auto cm = std::make_shared<ColMatrix>(*m.loaded);
  for (int j = 0; j < m.ncol; ++j) {
    double u = units[j];
    if (u == 1) continue;
    s->cost[j] *= u, s->clo[j] /= u, s->cup[j] /= u;
    for (int q = cm->start[j]; q < cm->start[j + 1]; ++q) cm->val[q] *= u;
  }
  s->loaded = std::move(cm);
  s->built = true;
  if (m.keptStart.size() == static_cast<size_t>(m.ncol)) {
    s->keptStart = m.keptStart;
    for (int j = 0; j < m.ncol; ++j) s->keptStart[j] /= units[j];
  }
  s->unit = units;
  return s;
}

}  // namespace qlvo
