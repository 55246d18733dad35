// Root cuts: HiGHS's cut pool after its root, taken from a run without presolve (so that the cuts
// are over the model's own columns), kept when the root's LP point meets them with equality or
// violates them. The run has no primal heuristics; HiGHS derives some cuts against its own
// incumbent, so the solutions it finds anyway go to the search (found), which keeps the cuts only
// when it took them.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

std::vector<NodeCut> rootCuts(QLVOprob_s* p, const HModel& m, const std::vector<double>& lo,
                              const std::vector<double>& up, const std::vector<double>& x, int threads,
                              std::chrono::steady_clock::time_point until,
                              const std::function<void(const std::vector<double>&, double)>& found) {
  std::vector<NodeCut> cuts;
  runSubMip(p, m, lo, up, threads, 1, until, INFINITY, false, &cuts, found);
  std::erase_if(cuts, [&](const NodeCut& c) {
    double act = 0;
    for (const Coef& e : c.coefs) act += e.val * x[e.idx];
    double tol = 1e-6 * (1 + std::fabs(c.rhs));
    return c.rtype == 'L' ? act < c.rhs - tol : act > c.rhs + tol;
  });
  return cuts;
}

}  // namespace qlvo
