// Branching: pseudo-costs, and the choice of the column to branch on among the fractional ones
// (reliability branching: a candidate whose pseudo-costs rest on too few observations is tried
// by strong branching, both children re-solved from the node's basis under an iteration limit).
#include "search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

void PseudoCosts::outcome(int j, bool up, bool cutoff) {
  ++tried_[up][j];
  ++allTried_[up];
  if (cutoff) ++cutoff_[up][j], ++allCutoff_[up];
}

double PseudoCosts::cutoffScore(int j) const {
  double r = 1;
  for (int up = 0; up < 2; ++up) {
    double mean = allTried_[up] ? double(allCutoff_[up]) / allTried_[up] : 0;
    double own = tried_[up][j] ? double(cutoff_[up][j]) / tried_[up][j] : mean;
    r *= std::max(own / std::max(mean, 0.01), kEps);  // against the mean: 1 for a column like the others
  }
  return r;
}

namespace {

// Weight of the cut-off rates beside the gains (each against its mean over the candidates).
constexpr double kCutoffWeight = 1e-4;
// Strong branching stops after this many tried candidates in a row that did not beat the best one.
constexpr int kLookahead = 4;
constexpr double kInfScore = std::numeric_limits<double>::infinity();

}  // namespace

BranchChoice chooseReliable(const BranchInput& in, NodeLp& lp, PseudoCosts& pc) {
  BranchChoice out;
  const auto& cands = in.cands;
  if (cands.empty()) return out;
  size_t nc = cands.size();
  std::vector<double> gain(nc), cutoff(nc);
  std::vector<size_t> order(nc);
  double meanCut = 0;
  for (size_t k = 0; k < nc; ++k) {
    double f = cands[k].x - std::floor(cands[k].x);
    gain[k] = pc.score(cands[k].col, f);
    cutoff[k] = pc.cutoffScore(cands[k].col);
    meanCut += cutoff[k] / nc;
    order[k] = k;
  }
  // gains against their mean over the candidates; strong branching changes a candidate's own
  double meanGain = 0;
  for (double g : gain) meanGain += g / nc;
  auto scoreOf = [&](size_t k) -> double {
    if (std::isinf(gain[k])) return kInfScore;
    return gain[k] / std::max(meanGain, kEps) + kCutoffWeight * cutoff[k] / std::max(meanCut, kEps);
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scoreOf(a) > scoreOf(b); });
  std::vector<char> fixed(nc, 0);
  std::vector<std::array<double, 2>> childKey(nc, {-INFINITY, -INFINITY});
  double best = -kInfScore;  // the best score of a reliable or tried candidate
  int tried = 0, idle = 0;
  for (size_t k : order) {
    int j = cands[k].col;
    if (std::min(pc.count(j, false), pc.count(j, true)) >= in.reliable) {
      best = std::max(best, scoreOf(k));
      continue;
    }
    if (tried >= in.maxStrong || idle >= kLookahead) continue;
    ++tried;
    double x = cands[k].x, f = x - std::floor(x), gains[2];
    double lo = (*in.lo)[j], up = (*in.up)[j];
    bool cut[2], byCutoff[2];
    for (int side = 0; side < 2; ++side) {
      if (side)
        lp.setBound(j, std::ceil(x), up);
      else
        lp.setBound(j, lo, std::floor(x));
      // a probe stops once its dual bound passes the cutoff: the child is cut off then
      HighsInt st = lp.solve(in.iterLimit, in.cutoff);
      if (lp.stopped) {
        lp.setBound(j, lo, up);
        out.stopped = true;
        return out;
      }
      double v = in.sense * lp.objective();
      bool beyond = st == kHighsModelStatusObjectiveBound || (st == kHighsModelStatusOptimal && v >= in.cutoff);
      cut[side] = st == kHighsModelStatusInfeasible || beyond;
      byCutoff[side] = beyond;
      if (cut[side])
        gains[side] = INFINITY;
      else if (st == kHighsModelStatusOptimal || st == kHighsModelStatusIterationLimit)
        gains[side] = std::max(0.0, v - in.key);
      else
        gains[side] = 0;
      if (st == kHighsModelStatusOptimal) {
        pc.update(j, side, side ? 1 - f : f, std::isinf(gains[side]) ? v - in.key : gains[side]);
        childKey[k][side] = std::max(in.key, v);
      } else if (st == kHighsModelStatusObjectiveBound) {  // the gain is at least the way to the cutoff
        pc.update(j, side, side ? 1 - f : f, std::max(v, in.cutoff) - in.key);
      }
      if (beyond) {  // a key at least the cutoff: the gap's bound of what it closes
        double at = st == kHighsModelStatusOptimal ? std::max(v, in.cutoff) : in.cutoff;
        out.cutKey = std::min(out.cutKey, at);
        childKey[k][side] = at;
      } else if (cut[side]) {
        childKey[k][side] = INFINITY;
      }
      pc.outcome(j, side, cut[side]);
      // the probe's basis stays: dual feasible for the node as well (only bounds differ)
      lp.setBound(j, lo, up);
    }
    if (cut[0] && cut[1]) {
      out.infeasible = true;
      out.cutoff = byCutoff[0] || byCutoff[1];
      return out;
    }
    if ((cut[0] || cut[1]) && in.mayFix) {
      // the node keeps only the other child: narrowed, in the LP as well for the probes after it
      fixed[k] = 1;
      BoundChange c{j, cut[0] ? std::ceil(x) : lo, cut[0] ? up : std::floor(x)};
      out.fixes.push_back(c);
      lp.setBound(j, c.lo, c.up);
      continue;
    }
    // a child that cannot hold makes this the column to branch on (the child is dropped at once)
    gain[k] = cut[0] || cut[1] ? INFINITY : std::max(gains[0], kEps) * std::max(gains[1], kEps);
    double sc = scoreOf(k);
    if (sc > best)
      best = sc, idle = 0;
    else
      ++idle;
  }
  // a narrowed node is solved again before it branches
  if (!out.fixes.empty()) return out;
  size_t pick = order[0];
  for (size_t k = 0; k < nc; ++k)
    if (scoreOf(k) > scoreOf(pick)) pick = k;
  out.k = static_cast<int>(pick);
  out.childKey[0] = childKey[pick][0];
  out.childKey[1] = childKey[pick][1];
  return out;
}

}  // namespace qlvo
