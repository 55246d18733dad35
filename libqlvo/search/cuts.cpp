// Root cuts: HiGHS's cut pool after its root, taken from a run without presolve (so that the cuts
// are over the model's own columns). The pool holds the cuts of HiGHS's last root LP, every one of
// them: HiGHS's root bound comes from that LP, and a cut the search's root LP (solved before the
// cuts) leaves slack may still be one that bound needs (fiber: 17 of 86, 396,221 with all of
// them against 395,230 without). The run has no primal heuristics; HiGHS derives some cuts against
// its own incumbent, so the solutions it finds anyway go to the search (found), which keeps the
// cuts only when it took them.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

std::vector<NodeCut> rootCuts(QLVOprob_s* p, const HModel& m, const std::vector<double>& lo,
                              const std::vector<double>& up, int threads,
                              std::chrono::steady_clock::time_point until,
                              const std::function<void(const std::vector<double>&, double)>& found,
                              const std::vector<double>& units) {
  std::vector<NodeCut> cuts;
  runSubMip(p, m, lo, up, threads, 1, until, INFINITY, false, &cuts, found, units);
  return cuts;
}

// The root's LP once more, with the cuts that joined after the root had branched (they wait for
// the points of their run): the root kept for reduced-cost fixing is the stronger one from then on
// (bell5: its key 8,608,418 -> 8,660,781 against the optimum 8,966,406; 7,649 -> 4,061 nodes).
void Search::rootLpWithCuts() {
  if (root.key >= kBoundInf) return;  // the root has not branched: its own LP has the cuts
  lp.setBounds(root.lo, root.up);
  if (lp.solve() != kHighsModelStatusOptimal) return;  // stopped (deadline, request): the old one stays
  double key = s * lp.objective();
  if (!(key > root.key)) return;
  std::vector<double> rowAct, rowDual;
  lp.getSolution(root.x, root.dual, rowAct, rowDual);
  root.key = key;
  rootFixedAt = INFINITY;  // fixed again against the cutoff in force
}

}  // namespace qlvo
