// Branching: pseudo-costs, and the choice of the column to branch on among the fractional ones
// (reliability branching: a candidate whose pseudo-costs rest on too few observations is tried
// by strong branching, both children re-solved from the node's basis under an iteration limit).
#include "search.h"

#include <cmath>

namespace qlvo {

namespace {
constexpr double kEps = 1e-6;
}

void PseudoCosts::update(int j, bool up, double dist, double gain) {
  if (!(dist > 1e-9) || !std::isfinite(gain)) return;
  double v = std::max(gain, 0.0) / dist;
  sum_[up][j] += v;
  ++cnt_[up][j];
  all_[up] += v;
  ++allCnt_[up];
}

double PseudoCosts::get(int j, bool up) const {
  if (cnt_[up][j]) return sum_[up][j] / cnt_[up][j];
  return allCnt_[up] ? all_[up] / allCnt_[up] : 1.0;
}

int directivePriority(const QLVOprob_s* p, int j, int none) {
  auto it = j < p->ncols() ? p->input.dirs.find(j) : p->input.dirs.end();
  return it != p->input.dirs.end() ? it->second.priority : none;
}

char directiveDir(const QLVOprob_s* p, int j) {
  auto it = j < p->ncols() ? p->input.dirs.find(j) : p->input.dirs.end();
  return it != p->input.dirs.end() ? it->second.dir : 'N';
}

double PseudoCosts::score(int j, double f) const {
  return std::max(get(j, false) * f, kEps) * std::max(get(j, true) * (1 - f), kEps);
}

int chooseReliable(const BranchInput& in, NodeLp& lp, PseudoCosts& pc, bool& nodeInfeasible) {
  nodeInfeasible = false;
  const auto& cands = in.cands;
  if (cands.empty()) return -1;
  std::vector<double> score(cands.size());
  std::vector<size_t> order(cands.size());
  for (size_t k = 0; k < cands.size(); ++k) {
    double f = cands[k].x - std::floor(cands[k].x);
    score[k] = pc.score(cands[k].col, f);
    order[k] = k;
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return score[a] > score[b]; });
  int tried = 0;
  for (size_t k : order) {
    if (tried >= in.maxStrong) break;
    int j = cands[k].col;
    if (std::min(pc.count(j, false), pc.count(j, true)) >= in.reliable) continue;
    ++tried;
    double x = cands[k].x, f = x - std::floor(x), gains[2];
    for (int up = 0; up < 2; ++up) {
      if (up)
        lp.setBound(j, std::ceil(x), (*in.up)[j]);
      else
        lp.setBound(j, (*in.lo)[j], std::floor(x));
      HighsInt st = lp.solve(in.iterLimit);
      if (lp.stopped) {
        lp.setBound(j, (*in.lo)[j], (*in.up)[j]);
        return -2;
      }
      if (st == kHighsModelStatusInfeasible || st == kHighsModelStatusObjectiveBound)
        gains[up] = INFINITY;
      else if (st == kHighsModelStatusOptimal || st == kHighsModelStatusIterationLimit)
        gains[up] = std::max(0.0, in.sense * lp.objective() - in.key);
      else
        gains[up] = 0;
      if (st == kHighsModelStatusOptimal) pc.update(j, up, up ? 1 - f : f, gains[up]);
      // the probe's basis stays: dual feasible for the node as well (only bounds differ)
      lp.setBound(j, (*in.lo)[j], (*in.up)[j]);
    }
    if (std::isinf(gains[0]) && std::isinf(gains[1])) {
      nodeInfeasible = true;
      return -1;
    }
    // a child that cannot hold makes this the column to branch on (the child is dropped at once)
    score[k] = std::isinf(gains[0]) || std::isinf(gains[1]) ? INFINITY
                                                             : std::max(gains[0], kEps) * std::max(gains[1], kEps);
  }
  size_t best = order[0];
  for (size_t k = 0; k < cands.size(); ++k)
    if (score[k] > score[best]) best = k;
  return static_cast<int>(best);
}

}  // namespace qlvo
