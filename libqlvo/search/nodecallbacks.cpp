// What the node callbacks reach: when the search runs for them (searchWanted), the cut lists of
// their nodes, the node's bounds (what the bound readers answer while a node is processed), and
// bound changes inside prenode, optnode and preintsol: with column indices they narrow the node
// being processed and its subtree; anything else is refused as a change of the model during a
// solve.
#include "search.h"

namespace qlvo {

int NodeState::listFor(const std::vector<int>& cuts) {
  for (size_t k = 0; k < lists.size(); ++k)
    if (lists[k] == cuts) return static_cast<int>(k);
  lists.push_back(cuts);
  return static_cast<int>(lists.size()) - 1;
}

bool searchWanted(QLVOprob_s* p) {
  static const int kinds[] = {kQlvoCboptnode,         kQlvoCbprenode,      kQlvoCbinfnode,
                              kQlvoCbnodecutoff,      kQlvoCbpreintsol,    kQlvoCbnewnode,
                              kQlvoCbchgbranchobject, kQlvoCbnodelpsolved, kQlvoCbcutround};
  for (int k : kinds)
    if (cbAny(p, k)) return true;
  return (p->rootBranches && !p->rootBranches->objects.empty()) || ctlInt(p, QLVO_MIPSEARCH) == 1;
}


bool searchShowsNode(const QLVOprob_s* p) {
  return p->inuse.load() && tlSolving == p && p->search && p->search->node && p->search->search &&
         p->search->search->atNode;
}

// The node's bound of column j with the narrowings its callbacks asked for so far (they reach the
// node's box when the node's LP is solved again), infinite ones as the model stores them.
double searchBound(const QLVOprob_s* p, int j, bool upper) {
  const NodeState& st = *p->search;
  const Search& s = *st.search;
  if (static_cast<size_t>(j) >= s.lo.size()) return upper ? p->ub[j] : p->lb[j];
  double lo = s.lo[j], up = s.up[j];
  for (auto& [c, b] : st.tightened)
    if (c == j) lo = std::max(lo, b.first), up = std::min(up, b.second);
  double v = upper ? up : lo;
  return v >= kInf ? kInf : v <= -kInf ? -kInf : v;
}

bool searchTakesBounds(const QLVOprob_s* p) {
  return p->inuse.load() && tlSolving == p && p->search && p->search->node && p->search->boundsOpen;
}

void searchNarrow(QLVOprob_s* p, int n, const int* colind, const char* bndtype, const double* bndval) {
  if (!checkBoundChanges(p, n, colind, bndtype, bndval)) return;
  NodeState& st = *p->search;
  for (int k = 0; k < n; ++k) {
    double v = bndval[k];
    double lo = bndtype[k] != 'U' ? v : -INFINITY, up = bndtype[k] != 'L' ? v : INFINITY;
    st.tightened.push_back({colind[k], {lo, up}});
  }
}

}  // namespace qlvo
