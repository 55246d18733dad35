// What the search reports of itself: the figures the attributes read while it runs (nodes,
// solutions, the incumbent's value, the node LP's value, the bound and the gap), and the bound of
// the regions it closed without searching them because no point there could improve on the
// incumbent by more than the gap controls ask for (miprelstop, mipabsstop).
#include "search.h"

#include <cstdio>
#include <cstring>

namespace qlvo {

void recordRootCuts(QLVOprob_s* p, const std::vector<NodeCut>& cuts) {
  char buf[64];
  for (const NodeCut& c : cuts) {
    std::snprintf(buf, sizeof buf, "%c %.17g", c.rtype, c.rhs);
    p->searchRootCuts += buf;
    for (const Coef& q : c.coefs) {
      std::snprintf(buf, sizeof buf, " %d:%.17g", q.idx, q.val);
      p->searchRootCuts += buf;
    }
    p->searchRootCuts += '\n';
  }
}

double Search::exactCutoffKey() const {
  double c = userCutoff;
  if (std::isfinite(inc)) {
    c = std::min(c, inc);
    if (integralObjective) c = std::min(c, inc - 1 + 1e-6 * std::max(1.0, std::fabs(inc)));
  }
  return c;
}

void Search::gapCut(double key) {
  if (key < exactCutoffKey()) gapKey = std::min(gapKey, key);
}

double Search::bestBound(const OpenNode* nx, double here) {
  double bound = std::min({open.bestBound(), droppedKey, gapKey, here});
  if (nx) bound = std::min(bound, nx->bound);
  return std::min(inc, std::max(bound, rootBound));
}

double Search::gapOf(double bound) const {
  if (!std::isfinite(inc)) return kInf;
  if (bound >= inc) return 0;
  return std::fabs(inc - bound) / std::max(std::fabs(inc), 1e-10);
}

void Search::showProgress(const OpenNode* nx) {
  Progress& g = p->progress;
  if (!g.on) return;
  g.nodes = nodes;
  g.sols = sols;
  g.iters = lp.iters;
  g.mipobj = std::isfinite(inc) ? userValue(inc) : kNoObjective;
  g.lpobj = atNode && st.inLp && std::isfinite(lpKey) ? userValue(lpKey) : kNoObjective;
  double b = bestBound(nx, std::min(atNode ? curKey : INFINITY, waitingKey));
  g.bound = userValue(b);
  g.gap = std::isfinite(inc) ? gapOf(b) : INFINITY;  // no incumbent: no gap, as after the solve
}

}  // namespace qlvo

// The root cuts the last search took (QLVOprob_s::searchRootCuts). Two-call: *bytes is the text's
// length; up to maxbytes - 1 of it are copied to text and terminated.
extern "C" QLVO_API int QLVOsearchrootcuts_internal(QLVOprob prob, char* text, int64_t maxbytes, int64_t* bytes) {
  return qlvo::guard(prob, "QLVOsearchrootcuts_internal", qlvo::kRead, [&] {
    const std::string& t = prob->searchRootCuts;
    if (bytes) *bytes = static_cast<int64_t>(t.size());
    if (text && maxbytes > 0) {
      size_t n = std::min<size_t>(t.size(), static_cast<size_t>(maxbytes - 1));
      std::memcpy(text, t.data(), n);
      text[n] = 0;
    }
    return 0;
  });
}
