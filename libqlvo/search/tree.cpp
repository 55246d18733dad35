// The search tree's nodes: a node's LP loaded from its path and cuts, its stored basis, and its
// children (on a column, on a branching object, around a rejected point, for a heuristic's point).
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

// Basis entries (bytes) the open nodes keep at most. A node whose parent's basis was not kept
// starts from the last node's: rout took 98 simplex iterations per such node against 32 from its
// parent's basis, and a budget of 4 M entries left 17,000 of its 69,000 nodes without one.
constexpr size_t kBasisBudget = size_t(64) << 20;

}  // namespace

// The node's cut rows in the LP and, unless the LP holds it, the parent's basis.
void Search::loadNode(const OpenNode& nd, bool warm) {
  lp.setBounds(lo, up);
  int want = st.listFor(nd.cuts);
  if (want != loadedCuts) {
    lp.deleteRowsFrom(nrow0);
    std::vector<NodeCut> rows;
    for (int c : nd.cuts) rows.push_back(st.cutRows[c]);
    lp.addRows(rows);
    loadedCuts = want;
    warm = false;
  }
  if (!warm && nd.basis && nd.basis->size() > static_cast<size_t>(n)) {
    basisIn.assign(nd.basis->begin(), nd.basis->end());
    lp.setBasis(basisIn.data(), basisIn.data() + n, basisIn.size() - n);
  }
}

// Solves the LP as loaded: its status, with x and the key filled when optimal. A run whose key
// passes the cutoff stops there (kHighsModelStatusObjectiveBound).
HighsInt Search::solveLp(double& key) {
  HighsInt status = lp.solve(-1, cutoffKey());
  if (status == kHighsModelStatusOptimal) {
    lp.getSolution(x, st.colDual, st.rowDual);
    key = s * lp.objective();
  }
  return status;
}

BasisPtr Search::nodeBasis() {
  size_t size = cstat.size() + rstat.size();
  if (*basisEntries + size > kBasisBudget) return nullptr;
  *basisEntries += size;
  auto* b = new std::vector<uint8_t>(cstat.begin(), cstat.end());
  b->insert(b->end(), rstat.begin(), rstat.end());
  std::shared_ptr<size_t> counter = basisEntries;
  return BasisPtr(b, [counter, size](const std::vector<uint8_t>* v) {
    *counter -= size;
    delete v;
  });
}

// The path the children of nd share: nd's own, with the changes found at nd.
PathPtr Search::childBase(const OpenNode& nd) {
  if (fixings.empty()) return nd.path;
  auto pth = std::make_shared<NodePath>();
  pth->parent = nd.path;
  pth->changes = std::move(fixings);
  fixings.clear();
  return pth;
}

// A child of nd with the given changes, announced through newnode as branch b.
OpenNode Search::child(const OpenNode& nd, double bound, double estimate, const BasisPtr& basis, const PathPtr& base,
               std::vector<BoundChange> changes, int b) {
  OpenNode k;
  k.id = ++nextId;
  k.parent = nd.id;
  k.depth = nd.depth + 1;
  k.bound = bound;
  k.estimate = estimate;
  auto pth = std::make_shared<NodePath>();
  pth->parent = base;
  pth->changes = std::move(changes);
  k.path = std::move(pth);
  k.basis = basis;
  k.cuts = st.current;
  k.copy = nd.copy;
  fire<QLVOcbnewnode>(kQlvoCbnewnode, nd.id, k.id, b);
  return k;
}

// Branching on a stored object (of the lowest priority, the first stored among equals): one child
// per branch with its bounds and rows (a branch with an empty box is left out), the preferred
// branch next, the others queued.
bool Search::branchOnObject(const OpenNode& nd, double key, OpenNode& next) {
  size_t pick = 0;
  for (size_t k = 1; k < st.stored.size(); ++k)
    if (st.stored[k].priority < st.stored[pick].priority) pick = k;
  BranchData d = std::move(st.stored[pick]);
  st.stored.clear();
  objectsSeen = true;
  BasisPtr basis = nodeBasis();
  PathPtr base = childBase(nd);
  bool haveNext = false;
  for (int b = 0; b < static_cast<int>(d.branches.size()); ++b) {
    const BoBranch& br = d.branches[b];
    std::vector<BoundChange> ch;
    bool empty = false;
    for (size_t q = 0; q < br.bcol.size(); ++q) {
      int j = br.bcol[q];
      double l = br.btype[q] == 'L' ? br.bval[q] : -INFINITY, u = br.btype[q] == 'L' ? INFINITY : br.bval[q];
      ch.push_back(BoundChange{j, l, u});
    }
    {
      std::vector<double> l2 = lo, u2 = up;
      for (auto& c : ch) {
        l2[c.col] = std::max(l2[c.col], c.lo);
        u2[c.col] = std::min(u2[c.col], c.up);
        empty |= l2[c.col] > u2[c.col];
      }
    }
    if (empty) continue;
    OpenNode k = child(nd, key, key, basis, base, std::move(ch), b);
    for (const NodeCut& r : br.rows) {
      st.cutRows.push_back(r);
      st.cutRows.back().pool = newCutId();
      k.cuts.push_back(static_cast<int>(st.cutRows.size()) - 1);
    }
    for (uint64_t id : br.cuts) {  // pool cuts still in the pool
      auto it = p->input.pool.find(id);
      if (it == p->input.pool.end()) continue;
      const PoolCut& c = it->second;
      st.cutRows.push_back(NodeCut{c.type, c.rtype, c.rhs, c.coefs, id});
      k.cuts.push_back(static_cast<int>(st.cutRows.size()) - 1);
    }
    if (b == d.preferred)
      next = std::move(k), haveNext = true;
    else
      open.push(std::move(k));
  }
  return haveNext;
}

// Children of nd on column j: down (up <= split) and up (lo >= split + 1), or for a semi
// column {0} and [lower, upper]. The preferred child is returned for plunging, the other queued.
OpenNode Search::branch(const OpenNode& nd, double key, double estimate, int j, double split, bool upFirst, bool semi,
                        const double* childKey) {
  BasisPtr basis = nodeBasis();
  PathPtr base = childBase(nd);
  double f = x[j] - std::floor(x[j]);
  double eDown = estimate, eUp = estimate;
  if (!semi) {
    double mine = std::min(pc.get(j, false) * f, pc.get(j, true) * (1 - f));
    eDown += pc.get(j, false) * f - mine;
    eUp += pc.get(j, true) * (1 - f) - mine;
  }
  double kDown = childKey ? std::max(key, childKey[0]) : key, kUp = childKey ? std::max(key, childKey[1]) : key;
  OpenNode down = child(nd, kDown, std::max(eDown, kDown), basis, base,
                        {semi ? BoundChange{j, -INFINITY, 0.0} : BoundChange{j, -INFINITY, split}}, 0);
  OpenNode upn = child(nd, kUp, std::max(eUp, kUp), basis, base,
                       {semi ? BoundChange{j, m.lows()[j], INFINITY} : BoundChange{j, split + 1, INFINITY}}, 1);
  if (!semi) {
    down.bkey = upn.bkey = key;
    down.bcol = upn.bcol = j;
    down.bdist = f;
    upn.bup = true;
    upn.bdist = 1 - f;
  }
  open.push(upFirst ? std::move(down) : std::move(upn));
  return upFirst ? upn : down;
}

// An integral point rejected without a cut: integer column j (value v) splits the node into
// x_j <= v - 1, x_j = v and x_j >= v + 1; the point's own part, where j is fixed, comes next.
// Repeated (with the semi-continuous columns split at their gap), this settles every column of
// the point's part that is not continuous; that part is then dropped (Search::dropRejected).
OpenNode Search::separate(const OpenNode& nd, double key, int j, double v) {
  BasisPtr basis = nodeBasis();
  PathPtr base = childBase(nd);
  if (lo[j] <= v - 1) open.push(child(nd, key, key, basis, base, {BoundChange{j, -INFINITY, v - 1}}, 0));
  if (v + 1 <= up[j]) open.push(child(nd, key, key, basis, base, {BoundChange{j, v + 1, INFINITY}}, 2));
  return child(nd, key, key, basis, base, {BoundChange{j, v, v}}, 1);
}

OpenNode Search::leafFor(const std::vector<double>& pt, double key) {
  auto pth = std::make_shared<NodePath>();
  pth->parent = atNode ? atNode->path : nullptr;
  // within the node as narrowed so far (its callbacks' bounds hold in its subtree, continuous
  // columns' included): the node's heuristics look for points there
  if (atNode) pth->changes = fixings;
  for (int j = 0; j < n; ++j) {
    HighsInt t = type(j);
    if (t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger) {
      double v = std::floor(pt[j] + 0.5);
      pth->changes.push_back(BoundChange{j, v, v});
    } else if (t == kHighsVarTypeSemiContinuous) {
      pth->changes.push_back(pt[j] > intTol ? BoundChange{j, m.lows()[j], INFINITY} : BoundChange{j, 0.0, 0.0});
    }
  }
  OpenNode k;
  k.id = ++nextId;
  k.parent = atNode ? atNode->id : 0;
  k.depth = atNode ? atNode->depth + 1 : 0;
  k.bound = curKey;
  k.estimate = key;
  k.path = std::move(pth);
  k.cuts = st.current;
  k.copy = true;
  fire<QLVOcbnewnode>(kQlvoCbnewnode, k.parent, k.id, 0);
  return k;
}

// The LP's rows from 'from' on (found at the node: planes, the root's cuts) leave it: every row
// they leave is valid for the whole search, so the LP without them is a relaxation.
void Search::leaveRowsFrom(int from) {
  lp.deleteRowsFrom(from);
  nrow0 = from;
  st.baseRows = nrow0;
  extraIdle.resize(nrow0 - m.nrow);
  extraRoot.resize(nrow0 - m.nrow);
  loadedCuts = -1;
  conflicts.forgetCuts();
  quadQpAt.clear();
}

// A node whose LP no way of solving answered: split on a column whose kind still leaves it more
// than one value (an integer one of finite bounds in the middle of them), both children bounded as
// the node, the first next (haveNext); with none left, the node's best point is that of its
// integers with the continuous columns settled on the model (its LP, or QP), offered as the node's
// solution (refused, its region is dropped as a rejected point's). False: neither answered (the
// caller drops the region).
bool Search::answerUnsolved(const OpenNode& nd, OpenNode& next, bool& haveNext) {
  haveNext = false;
  bool semi = false;
  int j = unsettled(semi);
  bool settled = j < 0;
  // (an integer column with an infinite bound could be split for ever: one with finite bounds)
  for (int k = j; !semi && k >= 0 && k < n; ++k) {
    bool free = (isInt[k] || type(k) == kHighsVarTypeSemiInteger) && lo[k] < up[k];
    j = free && lo[k] > -kBoundInf && up[k] < kBoundInf ? k : -1;
    if (j >= 0) break;
  }
  if (j >= 0) {
    PathPtr base = childBase(nd);
    double split = std::floor(0.5 * (lo[j] + up[j]));
    BoundChange down = semi ? BoundChange{j, -INFINITY, 0.0} : BoundChange{j, -INFINITY, split};
    BoundChange upc = semi ? BoundChange{j, m.lows()[j], INFINITY} : BoundChange{j, split + 1, INFINITY};
    open.push(child(nd, nd.bound, nd.estimate, nullptr, base, {upc}, 1));
    next = child(nd, nd.bound, nd.estimate, nullptr, base, {down}, 0);
    return haveNext = true;
  }
  if (!settled) return false;
  std::vector<double> pt(n), out;
  for (int k = 0; k < n; ++k) pt[k] = std::min(up[k], std::max(lo[k], 0.0));
  HighsInt status = fixedIntegerPoint(pt, out);
  if (status == kHighsModelStatusInfeasible) {
    fire<QLVOcbinfnode>(kQlvoCbinfnode);
    return true;
  }
  if (status == kHighsModelStatusNotset && !boxIsPoint()) return false;
  if (status != kHighsModelStatusOptimal && status != kHighsModelStatusNotset) return false;
  if (status == kHighsModelStatusNotset) out = pt;
  double key = keyOf(out);
  if (quad && !quadExact(out, key)) return false;
  if (closes(key)) {
    cutOff(nd.id);
    return true;
  }
  bool cutsAdded = false;
  showPoint(out);
  if (offerSolution(out, 0, cutsAdded)) return true;
  // refused: as a node whose integral point was (empty when no point of the model has its integers)
  if (unheld && settledEmpty)
    fire<QLVOcbinfnode>(kQlvoCbinfnode);
  else
    dropRejected(nd, key, unheld ? kDropUnheld : kDropRejected);
  return true;
}

}  // namespace qlvo
