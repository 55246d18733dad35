// The search's incumbent: points offered through preintsol, the root's and the nodes' heuristics
// (HiGHS's MIP on the root and on RINS sub-MIPs, rounding), HiGHS's root cuts, and the bounds an
// incumbent fixes (reduced costs) or node callbacks narrow.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

constexpr int64_t kRootHeurNodes = 1, kSubMipNodes = 300;  // HiGHS's root; sub-MIPs
// HiGHS's runs end with their work (the root, a sub-MIP's nodes), not at a time, so that a search
// repeats itself under any load; under a time limit the root's runs take at most this share of
// the time left.
constexpr double kRootShare = 0.5;

}  // namespace

double Search::keyOf(const std::vector<double>& pt) const {
  double k = m.offset;
  for (int j = 0; j < n; ++j) k += m.costs()[j] * pt[j];
  return s * k;
}

// A point as the search reports it: LP values within their tolerances of what the model asks for
// are put on it (integer columns rounded, every column within its bounds, a semi-continuous one at
// 0 or within its bounds), as HiGHS does with its own points.
void Search::polish(std::vector<double>& pt) const {
  for (int j = 0; j < n && j < static_cast<int>(pt.size()); ++j) {
    HighsInt t = type(j);
    double v = pt[j];
    if (t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger) v = std::floor(v + 0.5);
    double lo = m.lows()[j], up = m.ups()[j];
    if (isSemi(j) && v < lo) v = v < 0.5 * lo ? 0.0 : lo;
    else if (v < lo) v = lo;
    if (v > up) v = up;
    pt[j] = v == 0 ? 0.0 : v;  // no -0
  }
}

// preintsol, then (if accepted and better) the new incumbent and intsol. True when accepted. The
// point is polished first: the callbacks see it, and its key is computed, as it is reported.
bool Search::offerSolution(const std::vector<double>& lpPoint, int soltype, bool& cutsAdded) {
  std::vector<double> pt = lpPoint;
  polish(pt);
  double key = keyOf(pt);
  unheld = settledEmpty = false;
  // with convex quadratic parts: the objective's columns at their blocks' values at the point
  if (quad && !quadExact(pt, key)) return false;
  // the continuous columns where the rows hold (a QP's best for the integers), and no point that
  // the solve's final check would refuse once announced
  settleContinuous(pt, key);
  if (!holdsAsReported(pt)) return unheld = true, false;
  struct Shown {  // the point shown to the callbacks before, back after
    Search& s;
    std::vector<double> x;
    int avail;
    ~Shown() { s.p->cbX = std::move(x), s.p->cbAvail = avail; }
  } shown{*this, p->cbX, p->cbAvail};
  showPoint(pt);
  size_t before = st.current.size();
  int reject = 0;
  // the cutoff shown is the search's own, the gap controls' share taken off the incumbent: only a
  // value the callback sets becomes its cutoff (the bound of what the gap closed is counted
  // against the incumbent, and not against the cutoff handed back as it was shown)
  const double shownCutoff = userValue(cutoffKey());
  double cutoff = shownCutoff;
  if (cbAny(p, kQlvoCbpreintsol)) showProgress();
  Open open_{st};
  cbFire<QLVOcbpreintsol>(p, kQlvoCbpreintsol, [&](QLVOcbpreintsol fn, void* data) {
    int r = 0;
    fn(p, data, soltype, &r, &cutoff);
    if (r) reject = 1;
    return 0;
  });
  cutsAdded = st.current.size() != before;
  if (cutoff != shownCutoff && std::isfinite(cutoff) && std::fabs(cutoff) < kInf) userCutoff = std::min(userCutoff, keyOfValue(cutoff));
  if (reject) return false;
  if (key < inc) {
    inc = key;
    incX = pt;
    ++sols;
    newIncumbent = true;
    fire<QLVOcbintsol>(kQlvoCbintsol);
    double least = INFINITY;
    for (int id : open.prune(pruneAt(), &least)) cutOff(id);
    gapCut(least);
  }
  return true;
}

namespace {
constexpr int kProbeSteps = 8;  // bisection steps between the ends of a dropped region
constexpr int64_t kProbeIters = 1000, kProbeRuns = 20;  // its LP's iterations: at least, and in node LPs
}  // namespace

// Before a region is dropped after its LP point x was rejected (its integer and semi-continuous
// columns settled, so the region is the node LP's polyhedron): its point at the other end (the
// objective reversed) and the points of the segment from there towards x are offered through
// preintsol, the best one it takes found by bisection. What a row enforced by rejection leaves of
// the segment is an interval; once the far end is taken, a probe that is taken moves towards x, one
// that is refused away from it. Probes that cannot beat the incumbent are not offered (and count as
// taken). A heuristic: the region stays unsearched.
void Search::probeDropped() {
  // only preintsol takes the probes: without it no LP of the region is run
  if (quad || !cbAny(p, kQlvoCbpreintsol) || solveStopWanted(p) || Clock::now() >= deadline) return;
  std::vector<double> far(n), colDual, rowDual;
  lp.setSense(-s);
  // a heuristic: a run of a few node LPs' iterations at most (the far end of a large region can
  // take the simplex minutes)
  HighsInt status = lp.solve(std::max<int64_t>(kProbeIters, kProbeRuns * lp.iters / std::max<int64_t>(1, lp.runs)));
  if (status == kHighsModelStatusOptimal) lp.getSolution(far, colDual, rowDual);
  lp.setSense(s);
  if (status != kHighsModelStatusOptimal) return;
  const std::vector<double> near = x;
  std::vector<double> saved = p->cbX;
  bool shown = p->cbAvail != 0;
  std::vector<double> pt(n);
  double taken = 1, refused = 0;  // along the segment from x (0) to the far end (1)
  for (int step = 0; step <= kProbeSteps; ++step) {
    double t = step == 0 ? 1.0 : 0.5 * (taken + refused);
    for (int j = 0; j < n; ++j) pt[j] = near[j] + t * (far[j] - near[j]);
    double k = keyOf(pt);
    bool ok = true;
    if (k < cutoffKey() && pointHolds(m, prop, pt, feasTol, intTol)) {
      showPoint(pt);
      bool cuts = false;
      ok = offerSolution(pt, 1, cuts);
    }
    if (ok)
      taken = t;
    else if (step == 0)
      break;  // the far end refused: nothing of the segment is taken
    else
      refused = t;
  }
  if (shown)
    p->cbX = std::move(saved), p->cbAvail = kQlvoSolAvailFeasible;
  else
    hidePoint();
}

bool Search::cutsHold(const std::vector<double>& pt) const {
  for (int c : st.current) {
    const NodeCut& k = st.cutRows[c];
    double act = 0, lo = 0, up = 0;
    for (const Coef& e : k.coefs) act += e.val * pt[e.idx];
    k.sides(lo, up);
    double tol = feasTol * std::max(1.0, std::fabs(k.rhs));
    if (act < lo - tol || act > up + tol) return false;
  }
  return true;
}

// A heuristic's point: offered (through preintsol) when it improves on the incumbent. The node's
// cuts a rejection adds stay with the node.
bool Search::offerHeuristic(const std::vector<double>& given, double key) {
  // with convex quadratic parts: t at the objective's value, the key exact, the quadratic rows held
  std::vector<double> exact;
  if (quad) {
    exact = given;
    if (!quadExact(exact, key)) return false;
  }
  const std::vector<double>& pt = quad ? exact : given;
  if (key >= cutoffKey() || !pointHolds(m, prop, pt, feasTol, intTol)) return false;
  // the root's cuts hold for the whole search: a point they cut off (one HiGHS's root run finds
  // again after preintsol refused it with a cut) is not offered
  if (atNode && atNode->id == 1 && !cutsHold(pt)) return false;
  if (cbAny(p, kQlvoCbprenode) || cbAny(p, kQlvoCboptnode)) {
    // node callbacks may refuse nodes: the point becomes a node of its own (its integer columns
    // fixed), a child of the node at hand, processed next like any other; while the root's run
    // goes on without an incumbent, at once
    if (inRootRun && !std::isfinite(inc))
      leafNow(leafFor(pt, key));
    else
      leaves.push_back(leafFor(pt, key));
    return false;
  }
  bool lpShown = p->cbAvail != 0;
  std::vector<double> saved = p->cbX;
  showPoint(pt);  // the node LP's duals stay readable while the node's LP is solved
  bool cuts = false;
  bool ok = offerSolution(pt, 1, cuts);
  if (lpShown)
    p->cbX = std::move(saved), p->cbAvail = kQlvoSolAvailFeasible;
  else
    hidePoint();
  return ok;
}

// A heuristic's point searched as a node while the root waits for HiGHS's run: the root's node
// state and LP are put back after it.
void Search::leafNow(OpenNode leaf) {
  struct Saved {
    std::vector<double> lo, up, x, cbX, colDual, rowDual, quadNodePt;
    int cbAvail, node, parent, depth;
    bool plunged, inLp, rootRun;
    std::vector<BoundChange> fixings;
    const OpenNode* atNode;
    double curKey, lpKey;
    std::vector<int> current;
    std::vector<BranchData> stored;
    std::vector<std::pair<int, std::pair<double, double>>> tightened;
    std::vector<HighsInt> cstat, rstat;
  } r{lo, up, x, p->cbX, st.colDual, st.rowDual, quadNodePt, p->cbAvail, st.node, st.parent, st.depth,
      st.plunged, st.inLp, inRootRun, fixings, atNode, curKey, lpKey, st.current, std::move(st.stored),
      std::move(st.tightened), {}, {}};
  lp.getBasis(r.cstat, r.rstat);
  double waited = std::exchange(waitingKey, std::min(waitingKey, curKey));
  HighsInt stoppedHere = subStopped;  // the waiting node's own
  inRootRun = false;
  st.plunged = false;
  st.stored.clear();
  st.tightened.clear();
  OpenNode next;
  if (process(leaf, next)) open.push(std::move(next));
  waitingKey = waited;
  subStopped = stoppedHere;
  lo = std::move(r.lo), up = std::move(r.up), x = std::move(r.x), fixings = std::move(r.fixings);
  quadNodePt = std::move(r.quadNodePt);
  p->cbX = std::move(r.cbX), p->cbAvail = r.cbAvail;
  st.colDual = std::move(r.colDual), st.rowDual = std::move(r.rowDual);
  st.node = r.node, st.parent = r.parent, st.depth = r.depth, st.plunged = r.plunged, st.inLp = r.inLp;
  inRootRun = r.rootRun, atNode = r.atNode, curKey = r.curKey, lpKey = r.lpKey;
  st.current = std::move(r.current), st.stored = std::move(r.stored), st.tightened = std::move(r.tightened);
  // the root's LP: its bounds, cut rows and basis (solved again from it, without iterations)
  OpenNode root;
  root.cuts = st.current;
  loadNode(root, true);
  lp.setBasis(r.cstat, r.rstat);
  lp.solve();
}

// The continuous columns' bounds as HiGHS's MIP runs take them: the model's, narrowed only where a
// callback or a branch narrowed them on the way to the node being processed, not where propagation
// did (the runs find those themselves). A propagated bound holds a little room against rounding,
// and a column left in [0, 1e-7] made HiGHS's presolve prove an optimum above the problem's (a unit
// commitment case: 14,605.7 against 13,579.6 with the same integers fixed and presolve off). A wider
// box only relaxes a run: its bound stays a bound, and each point it finds is checked as a node.
void Search::runBounds(std::vector<double>& l, std::vector<double>& u) const {
  auto narrow = [&](const BoundChange& c) {
    if (type(c.col) != kHighsVarTypeContinuous) return;
    l[c.col] = std::max(l[c.col], c.lo);
    u[c.col] = std::min(u[c.col], c.up);
  };
  for (int j = 0; j < n; ++j)
    if (type(j) == kHighsVarTypeContinuous) l[j] = m.lows()[j], u[j] = m.ups()[j];
  for (const BoundChange& c : rootNarrowed) narrow(c);
  for (const NodePath* q = atNode ? atNode->path.get() : nullptr; q; q = q->parent.get())
    if (!q->settled)
      for (const BoundChange& c : q->changes) narrow(c);
  for (const BoundChange& c : fixings) narrow(c);
}

// HiGHS's MIP on the columns narrowed to [l, u]: its solutions offered as they are found.
SubMip Search::subMip(const std::vector<double>& l, const std::vector<double>& u, int64_t nodeLimit,
                     Clock::time_point until, bool presolve) {
  std::vector<double> sl = l, su = u;
  runBounds(sl, su);
  for (int j = 0; j < n; ++j)
    if (isSemi(j)) {  // the semi domain back: {0} or [lower, upper]
      if (su[j] < m.lows()[j])
        sl[j] = su[j] = 0;
      else
        sl[j] = std::max(sl[j], m.lows()[j]);
    }
  auto found = [&](const std::vector<double>& pt, double obj) { offerHeuristic(pt, s * obj); };
  SubMip r = runSubMip(p, heurModel(), sl, su, threads, nodeLimit, std::min(until, deadline), s * cutoffKey(), presolve, nullptr,
                       found, lp.units());
  // the final solution (reported by the callback as a rule; offered again only when better)
  if (!r.sols.empty()) offerHeuristic(r.sols.back(), s * r.objs.back());
  return r;
}

// Rounding of the node LP's point: offered when every row holds.
void Search::roundingHeuristic() {
  std::vector<double> r;
  if (roundPoint(m, prop, x, lo, up, r)) {
    double key = m.offset;
    for (int j = 0; j < n; ++j) key += m.costs()[j] * r[j];
    offerHeuristic(r, s * key);
  }
}

namespace {

// Reduced-cost fixing against the cutoff: integer columns at a bound of an LP point whose reduced
// cost would lift the LP's key past the cutoff (room above the key) before they moved a whole
// unit. narrow(j, lo, up, far): the column's new bounds, the side that stays infinite, and the
// least key of the part cut away (the key plus the reduced cost times the way to it).
template <class Narrow>
void fixByReducedCosts(const std::vector<char>& isInt, int s, double key, double room, const std::vector<double>& dual,
                       const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& up,
                       Narrow narrow) {
  if (!(room >= 0) || dual.size() < isInt.size()) return;
  for (size_t j = 0; j < isInt.size(); ++j) {
    if (!isInt[j] || lo[j] >= up[j]) continue;
    double d = s * dual[j];
    if (d > 1e-7 && x[j] <= lo[j] + 1e-9) {
      double steps = std::floor(room / d + 1e-9);
      if (lo[j] + steps < up[j]) narrow(static_cast<int>(j), -INFINITY, lo[j] + steps, key + d * (steps + 1));
    } else if (d < -1e-7 && x[j] >= up[j] - 1e-9) {
      double steps = std::floor(room / -d + 1e-9);
      if (up[j] - steps > lo[j]) narrow(static_cast<int>(j), up[j] - steps, INFINITY, key - d * (steps + 1));
    }
  }
}

}  // namespace

// At the node, from its LP: for the node's children, or for the whole search at the root.
void Search::reducedCostFixing(double key, bool global) {
  double cut = cutoffKey();
  if (!std::isfinite(cut)) return;
  fixByReducedCosts(isInt, s, key, cut - key, st.colDual, x, lo, up, [&](int j, double l, double u, double far) {
    gapCut(far);
    lo[j] = std::max(lo[j], l);
    up[j] = std::min(up[j], u);
    if (global)
      gLo[j] = std::max(gLo[j], l), gUp[j] = std::min(gUp[j], u);
    else
      fixings.push_back(BoundChange{j, l, u});
  });
}

// From the root LP kept, against a cutoff lower than at the last call: the global bounds, for
// the rest of the search (a point beyond them cannot beat the incumbent). Called between nodes;
// true when a bound moved, propagated over the rows before the nodes see it.
bool Search::rootReducedCostFixing(int rounds) {
  double cut = cutoffKey();
  if (!(cut < rootFixedAt) || root.key >= kBoundInf) return false;
  rootFixedAt = cut;
  std::vector<int> seed;
  std::vector<double> l = gLo, u = gUp;
  double least = INFINITY;
  fixByReducedCosts(isInt, s, root.key, cut - root.key, root.dual, root.x, root.lo, root.up,
                    [&](int j, double nl, double nu, double far) {
    if (nl > l[j] || nu < u[j]) seed.push_back(j), least = std::min(least, far);
    l[j] = std::max(l[j], nl);
    u[j] = std::min(u[j], nu);
  });
  // an empty box: no better point is left, which the search then finds by itself
  for (int j : seed)
    if (l[j] > u[j]) return false;
  if (seed.empty() || !prop.run(l, u, &seed, rounds)) return false;
  gapCut(least);
  gLo = std::move(l);
  gUp = std::move(u);
  return true;
}

// The node's callbacks narrowed bounds (chgbounds with indices): into the node and its children.
// A bound at or beyond the infinite value narrows nothing when it is infinite the open way (a lower
// -inf) and empties the node otherwise (a lower +inf): Search::boxEmpty sees it.
bool Search::takeTightened() {
  if (st.tightened.empty()) return false;
  auto inf = [](double v) { return v >= kBoundInf ? INFINITY : v <= -kBoundInf ? -INFINITY : v; };
  for (auto& [j, b] : st.tightened) {
    double l = inf(b.first), u = inf(b.second);
    lo[j] = std::max(lo[j], l);
    up[j] = std::min(up[j], u);
    fixings.push_back(BoundChange{j, l, u});
    if (atNode && atNode->id == 1) rootNarrowed.push_back(BoundChange{j, l, u});
  }
  st.tightened.clear();
  return true;
}

// The root's heuristic and cuts: HiGHS's MIP on the root problem, ended after its root node and
// within a part of the time left; then a run of HiGHS's root without presolve (its cuts are over the
// model's own columns) and without primal heuristics (no incumbent: its cuts hold for every
// integer point). True when the cuts joined the LP.
//
// The root run's problem is the model at the root's bounds, which hold for the whole search: its
// dual bound bounds every node, and an optimum it proves ends the search once a point as good is
// the incumbent (its own point, unless the callbacks refuse it). Its cuts are not needed then.
bool Search::rootWork(double key) {
  // HiGHS's runs take the model with the planes of the convex parts found at the root
  if (quad) quadHeurModel();
  userStarts();
  if (steered()) return false;
  auto until = [&] { return deadline == Clock::time_point::max() ? deadline : Clock::now() + secs(secondsLeft() * kRootShare); };
  inRootRun = true;
  double cut = cutoffKey();  // the run closes what cannot beat it: its bound is no more than that
  SubMip r = subMip(lo, up, kRootHeurNodes, until());
  // An infeasible verdict ends the search: it is taken only when a run without HiGHS's presolve
  // does not contradict it. (The presolve found a convex MIQP's root model, the tangent planes in
  // it, infeasible although a point of the model meets them and every row by a unit: 74.105.)
  if (!r.stopped && r.status == kHighsModelStatusInfeasible && !solveStopWanted(p) && Clock::now() < deadline) {
    SubMip again = subMip(lo, up, kRootHeurNodes, until(), false);
    if (again.stopped || again.status != kHighsModelStatusInfeasible) r = std::move(again);
  }
  inRootRun = false;
  rootRunStopped = r.stopped;
  if (!r.stopped) {  // a stopped run's conclusions are not taken
    rootBound = std::max(rootBound, std::min(s * r.bound, cut));
    if (r.status == kHighsModelStatusOptimal && !r.objs.empty()) rootOptimum = s * r.objs.back();
  }
  // its points waiting as nodes: the best first (once taken, the others are cut off); the point
  // it proved optimal searched at once (taken, it ends the search at the root)
  std::stable_sort(leaves.begin(), leaves.end(), [](const OpenNode& a, const OpenNode& b) { return a.estimate < b.estimate; });
  if (std::isfinite(rootOptimum) && !leaves.empty() && !solveStopWanted(p) && Clock::now() < deadline) {
    OpenNode best = std::move(leaves.front());
    leaves.pop_front();
    leafNow(std::move(best));
  }
  // (with convex parts the run's optimum is its relaxation's, which closes nothing: the cuts still help)
  if (prunable(key) || (std::isfinite(rootOptimum) && !quad) || solveStopWanted(p) || Clock::now() >= deadline)
    return false;
  if (std::isfinite(cutoffKey())) reducedCostFixing(key, true);
  cutsBest = INFINITY;
  auto found = [&](const std::vector<double>& pt, double obj) {
    cutsBest = std::min(cutsBest, s * obj);
    offerHeuristic(pt, s * obj);
  };
  std::vector<double> l = lo, u = up;
  runBounds(l, u);
  cuts = rootCuts(p, heurModel(), l, u, threads, until(), found, lp.units());
  return adoptRootCuts();
}

// The caller's MIP starts (loadmipsol, addmipsol), before the root's own run so that their key
// cuts it off: a full one the model accepts is offered as it is (its continuous columns then
// settled as any point's); a partial one has the integer columns it gives fixed and HiGHS's MIP
// completes the rest within a sub-MIP's nodes (not while the caller steers the branching: then the
// search runs no sub-MIP).
void Search::userStarts() {
  const int nu = std::min(n, p->ncols());
  for (const MipStart& start : p->mipStarts) {
    if (solveStopWanted(p) || Clock::now() >= deadline) return;
    if (start.cols.empty()) {
      if (static_cast<int>(start.vals.size()) < nu || !acceptable(p, start.vals.data())) continue;
      std::vector<double> pt(n);
      for (int j = 0; j < n; ++j)  // columns of the search's own (the objective's) from its settling
        pt[j] = j < nu ? start.vals[j] : std::clamp(0.0, m.lows()[j], m.ups()[j]);
      offerHeuristic(pt, keyOf(pt));
      continue;
    }
    if (steered()) continue;
    std::vector<double> l = lo, u = up;
    bool inside = true;
    for (size_t k = 0; k < start.vals.size() && inside; ++k) {
      int j = start.cols[k];
      if (j >= nu || type(j) == kHighsVarTypeContinuous || type(j) == kHighsVarTypeSemiContinuous) continue;
      double v = std::floor(start.vals[k] + 0.5);
      inside = v >= l[j] && v <= u[j];
      l[j] = u[j] = v;
    }
    if (inside) subMip(l, u, kSubMipNodes, deadline);
  }
}

// HiGHS's root cuts join the LP for good (unless node cuts are in force: those follow the rows).
// Only cuts proved valid come here (keepProvedCuts, cutproof.cpp). When the run found points the
// cuts wait until the points are searched and join only if the search took the best of them (a
// point refused by preintsol may have cut off what the search still wants) and the root run went
// to its end (stopped by the time limit, it had left vpm2's search at 14 when its cuts then ended
// it "optimal").
bool Search::adoptRootCuts() {
  if (cuts.empty()) return false;
  if (std::isfinite(cutsBest) && !leaves.empty()) return false;  // asked again once they are searched
  // (with convex parts the run's values are those of its relaxation, at most the points' own: a point
  // the run found and its value at least the incumbent's make its cuts cut off no better point)
  bool ok = (!std::isfinite(cutsBest) || (!rootRunStopped && cutsBest >= inc - 1e-9 * std::max(1.0, std::fabs(inc)))) &&
            st.cutRows.empty();
  if (ok) {
    lp.deleteRowsFrom(nrow0);
    lp.addRows(cuts);
    recordRootCuts(p, cuts);
    nrow0 += static_cast<int>(cuts.size());
    extraIdle.resize(nrow0 - m.nrow, -1);
    extraRoot.resize(nrow0 - m.nrow, 1);
    st.baseRows = nrow0;
    loadedCuts = -1;
    rootLpWithCuts();
  }
  cuts.clear();
  return ok;
}

// RINS: HiGHS's MIP with the integer columns fixed where the node's LP point agrees with the incumbent.
void Search::rinsHeuristic() {
  std::vector<double> l = lo, u = up;
  if (!rinsFixings(isInt, x, incX, l, u)) return;
  subMip(l, u, kSubMipNodes, deadline);
}

}  // namespace qlvo
