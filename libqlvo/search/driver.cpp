// The library's own branch-and-bound search over HiGHS LP relaxations. It runs for a MIP when the
// caller wants to see or steer the nodes (node callbacks); otherwise HiGHS's MIP solver runs.
//
// A node is processed as: its bounds (the global ones narrowed by its path), the prenode callbacks,
// bound propagation over the rows, the node LP (cut off at the incumbent) with the optnode and cut
// round callbacks, reduced-cost fixing for its children, heuristics, then branching. At the root
// HiGHS's MIP runs as a heuristic on its root node (presolve, cuts and heuristics; its solutions go
// through preintsol as it finds them) and HiGHS's root cuts join the node LP; later nodes run
// HiGHS's MIP on sub-MIPs (RINS) now and then. Branching is on
// the fractional columns of the best directive priority, by pseudo-costs initialised by strong
// branching; a semi-continuous column strictly between 0 and its lower bound is branched into {0}
// and [lower, upper]. The next node is a child of the last one while its bound is near the best
// (plunging), else the open node of the best estimate while the gap is large, of the best bound
// otherwise. Objective values are compared as minimisation keys (sense times the objective).
#include "search.h"
#include "highs/highs.h"
#include "task_pool.h"

namespace qlvo {

namespace {

constexpr int kDefaultPriority = 500;  // columns without a directive
constexpr int kMaxCutRounds = 50;      // LP re-solves of one node after cuts were added
constexpr auto kChecktimeEvery = std::chrono::seconds(1);
constexpr int64_t kMiplogEvery = 100;  // nodes between two miplog calls (also one per new incumbent)
constexpr int kRootRounds = 100, kNodeRounds = 8;  // propagation passes
constexpr int kReliable = 4, kMaxStrong = 8;
// strong branching's simplex iterations at most this share of the other node LPs' (beyond a start)
constexpr double kStrongShare = 0.25;
constexpr int64_t kStrongStart = 2000;
constexpr double kPlungeShare = 0.5;  // of the gap between the best bound and the incumbent

}  // namespace

Search::Search(QLVOprob_s* p_, void* h, const HModel& m_, NodeState& st_, const std::string& flags, int threads_,
               Clock::time_point began, const std::vector<double>& units)
    : p(p_), m(m_), st(st_), t0(began), lp(h, p_, m_, flags, threads_, units), n(m_.ncol), s(p_->sense), threads(threads_),
      isInt(m_.ncol, 0), gLo(m_.lows(), m_.lows() + m_.ncol), gUp(m_.ups(), m_.ups() + m_.ncol),
      prop(m_, isInt, ctlDbl(p_, QLVO_FEASTOL)), conflicts(m_, isInt), pc(m_.ncol), nrow0(m_.nrow) {
  intTol = ctlDbl(p, QLVO_MIPTOL);
  feasTol = ctlDbl(p, QLVO_FEASTOL);
  absStop = ctlDbl(p, QLVO_MIPABSSTOP);
  relStop = ctlDbl(p, QLVO_MIPRELSTOP);
  timeLimit = ctlDbl(p, QLVO_TIMELIMIT);
  maxNodes = ctlInt(p, QLVO_MAXNODES);
  checkAt = t0;
  deadline = timeLimit < 1e20 ? t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeLimit))
                              : Clock::time_point::max();
  lp.deadline = deadline;
  gapTargetsFromControls(p, gapTargets);
  integralObjective = true;
  for (int j = 0; j < n; ++j) {
    HighsInt t = type(j);
    isInt[j] = t == kHighsVarTypeInteger;
    if ((t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) && gLo[j] > 0) gLo[j] = 0;
    double c = m.costs()[j];
    integralObjective = integralObjective && (c == 0 || (isInt[j] && c == std::floor(c)));
  }
  lp.dropImplied(gLo, gUp);
  prop.leaveImplied(gLo, gUp);
  // the order of interchangeable blocks keeps one point of each set of copies: off when callbacks
  // could refuse the one it keeps (optnode is watched: restartWithoutSymmetry)
  bool refusing = cbAny(p, kQlvoCbprenode) || cbAny(p, kQlvoCbpreintsol) || cbAny(p, kQlvoCbcutround) ||
                  cbAny(p, kQlvoCbchgbranchobject) || n != p->ncols();
  if (!refusing) orbit = findOrbitope(m, isInt);
  symOn = !orbit.empty();
}

// A node callback refused the node, narrowed it, or changed its cuts or branching: with the
// blocks' order in force somewhere below the root, the point it kept of a set of copies may be one
// the callbacks refuse, so the search starts again without the order (after this node).
void Search::symmetryActed() {
  if (!symOn) return;
  symOn = false;
  symRestart = symUsed;
}

void Search::restartWithoutSymmetry() {
  symRestart = false;
  open.clear();
  OpenNode k;
  k.id = ++nextId;
  k.parent = 1;
  k.depth = 1;
  k.bound = k.estimate = k.bkey = rootKey;
  k.cuts = rootCutList;
  fire<QLVOcbnewnode>(kQlvoCbnewnode, 1, k.id, 0);
  open.push(std::move(k));
}

HighsInt Search::type(int j) const { return m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j]; }

bool Search::isSemi(int j) const {
  HighsInt t = type(j);
  return t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
}

int Search::unsettled(bool& semi) const {
  for (int j = 0; j < n; ++j)
    if (isSemi(j) && lo[j] < m.lows()[j] && up[j] > 0) return semi = true, j;
  semi = false;
  for (int j = 0; j < n; ++j)
    if ((isInt[j] || type(j) == kHighsVarTypeSemiInteger) && lo[j] < up[j]) return j;
  return -1;
}

bool Search::boxIsPoint() const {
  int cols = std::min(n, p->ncols());
  for (int j = 0; j < n; ++j)  // the library's own columns count where they carry a cost
    if ((j < cols || m.costs()[j] != 0) && up[j] - lo[j] > feasTol * std::max(1.0, std::fabs(lo[j]))) return false;
  return true;
}

bool Search::boxEmpty() const {
  for (int j = 0; j < n; ++j)
    if (lo[j] > up[j] || lo[j] >= kBoundInf || up[j] <= -kBoundInf) return true;
  return false;
}

// A node whose LP point preintsol rejected, with nothing left to split: when its box holds other
// points than the rejected one that could beat the incumbent, the region is dropped without proof
// (after a look for points preintsol takes in it) and its key bounds what the search may have
// missed (a heuristic point's node only repeats a region searched elsewhere).
void Search::dropRejected(const OpenNode& nd, double key, int why) {
  if (nd.copy || boxIsPoint() || closes(key)) return;
  probeDropped();
  droppedKey = std::min(droppedKey, key);
  droppedWhy |= why;
}

// A node whose LP ended without a verdict (neither optimal, infeasible nor unbounded) even from a
// fresh start: not a proof that the node holds no point, so its bound stays with the dropped ones.
void Search::dropUnsettled(const OpenNode& nd) {
  double key = nd.id == 1 ? -INFINITY : nd.bound;
  if (closes(key)) return;
  droppedKey = std::min(droppedKey, key);
  droppedWhy |= kDropNoVerdict;
}

void Search::stopFor(bool lpStopped) {
  if (solveStopWanted(p))
    stopStatus = kHighsModelStatusInterrupt;
  else if (Clock::now() >= deadline)
    stopStatus = kHighsModelStatusTimeLimit;
  else if (lpStopped)
    stopStatus = kHighsModelStatusInterrupt;
}

void Search::noteSubRun(HighsInt status) {
  if (status == kHighsModelStatusTimeLimit || status == kHighsModelStatusInterrupt) subStopped = status;
}

// (HiGHS's clock may reach the time left a little before the search's own)
void Search::stopForSub() {
  stopFor(false);
  if (stopStatus == kHighsModelStatusNotset) stopStatus = subStopped ? subStopped : kHighsModelStatusInterrupt;
}

bool Search::suspend(OpenNode& nd) {
  stopForSub();
  open.push(nd);
  --nodes;
  return false;
}

// A reason to end the search before the queue is empty (sets stopStatus).
bool Search::mustStop() {
  if (solveStopWanted(p)) {
    stopStatus = kHighsModelStatusInterrupt;
    return true;
  }
  auto now = Clock::now();
  if (now - checkAt >= kChecktimeEvery) {
    checkAt = now;
    if (cbFire<QLVOcbchecktime>(p, kQlvoCbchecktime, [&](QLVOcbchecktime fn, void* d) { return fn(p, d); })) {
      requestStop(p, kQlvoStopUser);
      stopStatus = kHighsModelStatusInterrupt;
      return true;
    }
  }
  if (now >= deadline) {
    stopStatus = kHighsModelStatusTimeLimit;
    return true;
  }
  if (nodes >= maxNodes) {
    stopStatus = kHighsModelStatusSolutionLimit;
    return true;
  }
  return false;
}

// Processes one node: LP rounds, callbacks, then pruning, a solution or children. Returns true
// with the child to plunge into.
bool Search::process(OpenNode& nd, OpenNode& next) {
  atNode = &nd;
  subStopped = kHighsModelStatusNotset;
  curKey = nd.bound;
  lpKey = NAN;
  st.node = nd.id;
  st.parent = nd.parent;
  st.depth = nd.depth;
  st.current = nd.cuts;
  st.stored.clear();
  st.tightened.clear();
  fixings.clear();
  lo = gLo;
  up = gUp;
  applyPath(nd.path.get(), lo, up);
  if (boxEmpty()) {
    fire<QLVOcbinfnode>(kQlvoCbinfnode);
    return false;
  }
  // propagation first: a node it empties is dropped before its callbacks (as infeasible). It
  // starts from the changes below what an ancestor's propagation settled; what it finds is kept
  // in the node's path for its descendants.
  {
    std::vector<int> seed, moved;
    for (const NodePath* q = nd.path.get(); q && !q->settled; q = q->parent.get())
      for (auto& c : q->changes) seed.push_back(c.col);
    // the root's LP is the model's relaxation as given; what propagation finds there holds from
    // its children on
    bool ok = nd.id == 1 ? prop.run(gLo, gUp, nullptr, kRootRounds) : prop.run(lo, up, &seed, kNodeRounds, &moved);
    // the rows learnt from infeasible nodes and at the cutoff, and the model's rows again where they
    // narrowed a column; a node that rows learnt at the cutoff empty holds no better point (cut off)
    bool byCutoff = false;
    if (ok && nd.id != 1 && !conflicts.empty()) {
      std::vector<int> narrowed;
      ok = conflicts.apply(lo, up, narrowed, byCutoff);
      if (ok && !narrowed.empty()) {
        moved.insert(moved.end(), narrowed.begin(), narrowed.end());
        ok = prop.run(lo, up, &narrowed, kNodeRounds, &moved);
      }
    }
    // the blocks' order (not at the root, whose bounds are the search's, nor at a heuristic
    // point's node), and the rows again where it fixed columns. The order is in use once it fixed
    // a column or ruled a node out: either leaves points unsearched that a callback acting later
    // may want (the restart)
    for (int pass = 0; ok && symOn && nd.id != 1 && !nd.copy && pass < kNodeRounds; ++pass) {
      std::vector<int> fixedNow;
      ok = orbit.fix(lo, up, fixedNow);
      if (!ok || !fixedNow.empty()) symUsed = true;
      if (!ok || fixedNow.empty()) break;
      moved.insert(moved.end(), fixedNow.begin(), fixedNow.end());
      ok = prop.run(lo, up, &fixedNow, kNodeRounds, &moved);
    }
    // what rows learnt at the cutoff closed holds no point below the cutoff they were learnt at
    if (byCutoff) gapCut(cutoffKey());
    if (ok && nd.id != 1) {
      std::sort(moved.begin(), moved.end());
      moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
      auto pth = std::make_shared<NodePath>();
      pth->parent = std::move(nd.path);
      pth->settled = true;
      for (int j : moved) pth->changes.push_back(BoundChange{j, lo[j], up[j]});
      nd.path = std::move(pth);
    }
    if (!ok) {
      if (nd.bcol >= 0) pc.outcome(nd.bcol, nd.bup, true);
      if (byCutoff)
        cutOff(nd.id);
      else
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
      return false;
    }
  }
  ++nodes;
  if (nd.id == 1) st.stored = std::move(rootObjects);  // objects stored before the solve
  if (fireNarrowing<QLVOcbprenode>(kQlvoCbprenode)) {
    fire<QLVOcbinfnode>(kQlvoCbinfnode);
    return false;
  }
  double key = 0;
  bool warm = nd.parent && st.plunged;
  bool pcDone = false;  // the branching's pseudo-cost took the node's first LP
  quadHere = quadIntHere = 0;
  quadLastKey = -INFINITY;
  quadNodePt.clear();
  bool rootDone = nd.id != 1;
  bool quiet = false;  // the root's LP once more after its cuts: its callbacks have run
  int rowsAtStart = nrow0;  // the rows after it were found at the node (planes, the root's cuts)
  bool rowsLeft = false;    // they left the LP after a run without a verdict
  for (int round = 0;; ++round) {
    if (takeTightened()) {  // narrowed by a callback of the node: propagated again
      // Narrowed at the root: for the whole search, propagated there as the root's own bounds are
      // (from its children on); the root's LP and HiGHS's runs keep its box as the callback left it,
      // as they do without one. (Propagated, the box held a continuous column within 8e-7, and
      // HiGHS's root run proved a false optimum on it, -11.29 against -20.29.)
      bool ok = !boxEmpty();
      if (ok && nd.id == 1) {
        for (int j = 0; j < n; ++j) gLo[j] = std::max(gLo[j], lo[j]), gUp[j] = std::min(gUp[j], up[j]);
        ok = prop.run(gLo, gUp, nullptr, kRootRounds);
      } else if (ok) {
        ok = prop.run(lo, up, nullptr, kNodeRounds);
      }
      if (!ok) {
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
    }
    loadNode(nd, warm);
    warm = true;
    HighsInt status = solveLp(key);
    lpKey = status == kHighsModelStatusOptimal ? key : NAN;
    if (status == kHighsModelStatusOptimal)
      showPoint(x);
    else
      hidePoint();
    if (quad && status == kHighsModelStatusOptimal) quadPlanesUsed();
    st.inLp = true;
    // planes of the convex parts not yet bounding the LP: one far along its ray, or those its point
    // violates, and the LP again (rounds of their own: the node's LP is solved once they end). At
    // the deadline or a stop they end (their LPs may take no simplex iteration, where the LP's run
    // looks for the stop): the node goes on with the planes it has, its LP's key still a bound.
    if (quad && status == kHighsModelStatusUnbounded && quadHere < 1000 && quadUnbounded()) {
      if (stopDue()) return suspend(nd);
      ++quadHere;
      --round;
      continue;
    }
    if (quad && status == kHighsModelStatusOptimal && !prunable(key)) {
      curKey = key;
      if (quadRound(key) == kQuadResolve && !subStopped && !stopDue()) {
        --round;
        continue;
      }
    }
    if (!quiet) fire<QLVOcbnodelpsolved>(kQlvoCbnodelpsolved);
    if (status == kHighsModelStatusInterrupt || status == kHighsModelStatusTimeLimit ||
        status == kHighsModelStatusIterationLimit) {
      stopFor(true);
      if (stopStatus == kHighsModelStatusNotset) stopStatus = status;
      open.push(nd);
      --nodes;
      return false;
    }
    if ((status == kHighsModelStatusUnbounded || status == kHighsModelStatusUnboundedOrInfeasible) && nd.id == 1) {
      // the relaxation is unbounded: the problem is unbounded when it holds a point (an integer
      // point and a ray of the relaxation give points of any objective value), else infeasible
      std::vector<double> l = lo, u = up;
      runBounds(l, u);
      SubMip f = runFeasibility(p, m, l, u, threads, deadline);
      if (f.status == kHighsModelStatusOptimal)
        stopStatus = kHighsModelStatusUnbounded;
      else if (f.status == kHighsModelStatusInfeasible)
        stopStatus = kHighsModelStatusInfeasible, fire<QLVOcbinfnode>(kQlvoCbinfnode);
      else if (f.stopped)
        stopFor(false);
      if (stopStatus == kHighsModelStatusNotset) stopStatus = kHighsModelStatusUnboundedOrInfeasible;
      return false;
    }
    if (status == kHighsModelStatusObjectiveBound) {  // the LP's key passed the cutoff
      if (!pcDone && nd.bcol >= 0) {
        // the key where the run stopped bounds the child's gain from below (without it the
        // pseudo-costs lose the largest gains: misc07 42,000 -> 57,000 nodes)
        pc.update(nd.bcol, nd.bup, nd.bdist, std::max(s * lp.objective(), cutoffKey()) - nd.bkey);
        pc.outcome(nd.bcol, nd.bup, true);
      }
      // its duals with the key's row: a row that the better points meet and its bounds fail
      if (nd.id != 1 && std::isfinite(cutoffKey())) conflicts.learnCutoff(lp, nrow0, lo, up, gLo, gUp, lp.keyCosts(),
                                                                      cutoffKey() - s * m.offset);
      gapCut(cutoffKey());
      cutOff(nd.id);
      return false;
    }
    if (status != kHighsModelStatusOptimal && status != kHighsModelStatusInfeasible) {
      // no way of solving the LP answered (NodeLp::solve): once more without the rows found at the
      // node (a relaxation of it), then the node split or its integers' point settled
      if (status != kHighsModelStatusUnbounded) {
        if (!rowsLeft && nrow0 > rowsAtStart) {
          rowsLeft = true;
          leaveRowsFrom(rowsAtStart);
          continue;
        }
        bool haveNext = false;
        bool answered = answerUnsolved(nd, next, haveNext);
        if (subStopped && !haveNext) return suspend(nd);  // its point's LP or QP stopped
        if (answered) return haveNext;
      }
      // unbounded below the root (its planes could not bound it), unknown, unbounded or infeasible:
      // the node's region is not searched, and the result not proven
      dropUnsettled(nd);
      return false;
    }
    if (status != kHighsModelStatusOptimal) {
      if (!pcDone && nd.bcol >= 0) pc.outcome(nd.bcol, nd.bup, true);
      if (status == kHighsModelStatusInfeasible) conflicts.learn(lp, nrow0, lo, up, gLo, gUp);
      fire<QLVOcbinfnode>(kQlvoCbinfnode);
      return false;
    }
    curKey = key;
    if (!pcDone && nd.bcol >= 0) {
      pc.update(nd.bcol, nd.bup, nd.bdist, key - nd.bkey);
      pc.outcome(nd.bcol, nd.bup, prunable(key));
    }
    pcDone = true;
    if (closes(key)) {
      cutOff(nd.id);
      return false;
    }
    if (!quiet) {
      if (fireNarrowing<QLVOcboptnode>(kQlvoCboptnode)) {
        symmetryActed();
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
      // narrowed, cuts changed (by optnode or nodelpsolved) or objects to branch on stored
      if (!st.tightened.empty() || st.current != nd.cuts || !st.stored.empty()) symmetryActed();
      if (!st.tightened.empty() && round < kMaxCutRounds) continue;  // narrowed by optnode: solve again
      int action = 0;
      if (cbAny(p, kQlvoCbcutround)) showProgress();
      cbFire<QLVOcbcutround>(p, kQlvoCbcutround, [&](QLVOcbcutround fn, void* data) {
        int a = 0;
        fn(p, data, 0, &a);
        if (a) action = a;
        return 0;
      });
      // cuts added or deleted, or another round asked for: the node LP is solved again
      if ((st.current != nd.cuts || action) && round < kMaxCutRounds) {
        nd.cuts = st.current;
        continue;
      }
    }
    if (!rootDone) {  // the root's heuristic and cuts, then its LP once more
      rootDone = true;
      bool cutsIn = rootWork(key);
      if (solveStopWanted(p) || Clock::now() >= deadline) {
        stopFor(false);
        open.push(nd);
        --nodes;
        return false;
      }
      if (closes(key)) {
        // HiGHS's root run found no point at all, with no cutoff: the root is infeasible
        if (rootBound == INFINITY && !std::isfinite(inc) && !std::isfinite(userCutoff))
          fire<QLVOcbinfnode>(kQlvoCbinfnode);
        else
          cutOff(nd.id);
        return false;
      }
      if (cutsIn) {
        quiet = true;
        continue;
      }
    }
    lp.getBasis(cstat, rstat);
    if (nd.id == 1) rootCutList = st.current, rootKey = key;
    if (!st.stored.empty()) return branchOnObject(nd, key, next);
    bool again = false;
    bool child = branchOrAccept(nd, key, next, round, again);
    // the node's point came from a QP or LP of its integers that was stopped: the node is not
    // settled by it (the point, a point of the model, may still have become the incumbent)
    if (subStopped && !child) return suspend(nd);
    if (!again) return child;
    quiet = false;
  }
}

// The node's LP point: a solution when integral (else children), after the node's heuristics.
// again: a rejected point's cuts ask for the node's LP once more.
bool Search::branchOrAccept(OpenNode& nd, double key, OpenNode& next, int round, bool& again) {
  // candidates: fractional columns of the best priority
  std::vector<BranchCand> cands;
  int bestPri = 0, semiCol = -1;
  double semiScore = -1;
  double estimate = key;
  for (int j = 0; j < n; ++j) {
    HighsInt t = type(j);
    if (t == kHighsVarTypeContinuous) continue;
    double v = x[j];
    bool semiCand = false;
    double sscore = -1;
    if (isSemi(j) && lo[j] < m.lows()[j] && v > intTol && v < m.lows()[j] - intTol) {
      semiCand = true;
      sscore = std::min(v, m.lows()[j] - v) / m.lows()[j] * 0.5;
    } else if (t != kHighsVarTypeSemiContinuous) {
      double f = v - std::floor(v);
      if (std::min(f, 1 - f) <= intTol) continue;
      estimate += std::min(pc.get(j, false) * f, pc.get(j, true) * (1 - f));
    } else {
      continue;
    }
    int pri = directivePriority(p, j, kDefaultPriority);
    bool first = cands.empty() && semiCol < 0;
    if (first || pri < bestPri) {
      cands.clear();
      semiCol = -1;
      semiScore = -1;
      bestPri = pri;
    } else if (pri > bestPri) {
      continue;
    }
    if (semiCand) {
      if (sscore > semiScore) semiScore = sscore, semiCol = j;
    } else {
      cands.push_back(BranchCand{j, v});
    }
  }
  if (cands.empty() && semiCol < 0) {
    bool cutsAdded = false, planesShort = false;
    unheld = false;
    if (!quad) {
      if (offerSolution(x, 0, cutsAdded)) return false;
    } else if (!quadNodePt.empty()) {  // the QP's point at the node's settled integers
      if (offerSolution(quadNodePt, 0, cutsAdded)) return false;
    } else {
      // the point with t at the objective's value: the node's solution when its planes met the
      // parts; else (the rounds ran out) a heuristic's point (at a node whose integers are all
      // settled, the node's own: as a heuristic's it would be a node of the same box), and the node
      // is split as after a rejection
      std::vector<double> pt = x;
      double k = key;
      bool converged = false, semi = false;
      if (quadExact(pt, k, &converged)) {
        if (converged && offerSolution(pt, 0, cutsAdded)) return false;
        if (!converged) {
          planesShort = true;
          double qk = INFINITY;
          if (unsettled(semi) >= 0) {
            offerHeuristic(pt, k);
          } else if (quad->rows.empty() && quadFixedQp(qk, true) && !quadNodePt.empty()) {
            // every integer settled: the QP of those integers is the node's answer, whatever the
            // planes' rounds left (a node so closed is no region dropped)
            if (offerSolution(quadNodePt, 0, cutsAdded)) return false;
          } else {
            offerSolution(pt, 0, cutsAdded);
          }
        }
      }
    }
    if (!st.tightened.empty() && round < kMaxCutRounds) return again = true, false;
    if (cutsAdded) {
      nd.cuts = st.current;
      if (round < kMaxCutRounds) return again = true, false;
    }
    bool semi = false;
    int j = unsettled(semi);
    if (j < 0) {
      // no point of the model meets the rows with the node's integers: the region is empty
      if (unheld && settledEmpty) {
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
      dropRejected(nd, key, planesShort ? kDropPlanes : unheld ? kDropUnheld : kDropRejected);
      return false;
    }
    // a semi-continuous column splits into its part at 0 and the part above its lower bound
    next = semi ? branch(nd, key, key, j, 0, x[j] > intTol, true) : separate(nd, key, j, std::floor(x[j] + 0.5));
    return true;
  }
  if (!steered() && st.current.empty() && (nd.id == 1 || !std::isfinite(inc) || nodes % 10 == 0))
    roundingHeuristic();
  if (closes(key)) {
    cutOff(nd.id);
    return false;
  }
  if (nodes >= nextSubMip && std::isfinite(inc) && !steered()) {
    nextSubMip = nodes * 2;
    rinsHeuristic();
    if (closes(key)) {
      cutOff(nd.id);
      return false;
    }
  }
  if (!st.tightened.empty() && round < kMaxCutRounds) return again = true, false;
  if (nd.id == 1) root = RootLp{key, x, st.colDual, lo, up};
  if (std::isfinite(cutoffKey())) reducedCostFixing(key, nd.id == 1);
  int j;
  double split = 0, childKey[2] = {-INFINITY, -INFINITY};
  bool upFirst, semi = cands.empty();
  if (semi) {
    j = semiCol;
    upFirst = directiveDir(p, j) == 'U';
  } else {
    BranchInput in{cands, &lo, &up, key, cutoffKey(), s,
                   std::max<int64_t>(50, 2 * lp.iters / std::max<int64_t>(1, lp.runs)),
                   sbIters < kStrongShare * (lp.iters - sbIters) + kStrongStart ? kMaxStrong : 0, kReliable,
                   round < kMaxCutRounds};
    int64_t before = lp.iters;
    BranchChoice bc = chooseReliable(in, lp, pc);
    sbIters += lp.iters - before;
    if (!bc.stopped) gapCut(bc.cutKey);
    if (bc.stopped) {
      stopFor(true);
      open.push(nd);
      --nodes;
      return false;
    }
    if (bc.infeasible) {
      if (bc.cutoff)
        cutOff(nd.id);
      else
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
      return false;
    }
    if (!bc.fixes.empty()) {  // a child of some candidates cut off: the node narrowed, solved again
      std::vector<int> seed;
      for (const BoundChange& c : bc.fixes) {
        lo[c.col] = std::max(lo[c.col], c.lo);
        up[c.col] = std::min(up[c.col], c.up);
        fixings.push_back(c);
        seed.push_back(c.col);
      }
      if (!prop.run(lo, up, &seed, kNodeRounds)) {
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
      return again = true, false;
    }
    int k = bc.k;
    childKey[0] = bc.childKey[0];
    childKey[1] = bc.childKey[1];
    j = cands[k].col;
    split = std::floor(x[j]);
    char dir = directiveDir(p, j);
    upFirst = dir == 'U' || (dir != 'D' && x[j] - split >= 0.5);
  }
  if (j < p->ncols() && cbAny(p, kQlvoCbchgbranchobject)) {
    offerCandidate(p, st, j, semi ? 0.0 : split, semi ? m.lows()[j] : split + 1, upFirst);
    if (!st.stored.empty()) return branchOnObject(nd, key, next);
  }
  next = branch(nd, key, estimate, j, split, upFirst, semi, childKey);
  return true;
}

// After a node: miplog (the first node, each new incumbent, every kMiplogEvery nodes; nonzero
// stops the search) and gapnotify on the incumbent and the bound of the open nodes.
void Search::progress(const OpenNode* nx) {
  if (newIncumbent || nodes == 1 || nodes - miplogAt >= kMiplogEvery) {
    showProgress(nx);
    miplogAt = nodes;
    newIncumbent = false;
    if (cbFire<QLVOcbmiplog>(p, kQlvoCbmiplog, [&](QLVOcbmiplog fn, void* data) { return fn(p, data); }))
      requestStop(p, kQlvoStopUser);
  }
  if (!cbAny(p, kQlvoCbgapnotify)) return;
  showProgress(nx);
  double bound = bestBound(nx);
  bool haveX = !incX.empty();
  double gap = haveX ? gapOf(bound) : kInf;
  gapNotify(p, gapTargets, haveX ? userValue(inc) : s * kInf, std::isfinite(bound) ? userValue(bound) : -s * kInf, gap,
            haveX);
}

// Plunge into the child while its bound stays in the better half between the best bound and the
// incumbent (always while no incumbent): a child's LP starts from its parent's basis and
// factorisation, a jump pays for a basis set and factorised anew (a quarter: misc07 43,000 nodes
// and 13.5 simplex iterations per node, a half: 39,750 and 11.8; bell5 8,760 -> 7,992, pp08aCUTS
// 683 -> 533, fiber 161 -> 138).
bool Search::keepPlunging(const OpenNode& c) {
  if (!std::isfinite(inc)) return true;
  double best = open.bestBound();
  if (!std::isfinite(best)) return true;
  return c.bound <= best + kPlungeShare * (inc - best);
}

void Search::run(RunOut& o) {
  OpenNode cur, next;
  cur.id = 1;
  bool have = true;
  while (true) {
    if (!cuts.empty() && leaves.empty()) adoptRootCuts();
    if (!leaves.empty()) {  // heuristic points first
      if (have) open.push(std::move(cur));
      cur = std::move(leaves.front());
      leaves.pop_front();
      have = true;
      st.plunged = false;
    } else if (have && !keepPlunging(cur)) {
      open.push(std::move(cur));
      have = false;
    }
    if (!have) {
      double least = INFINITY;
      for (int id : open.prune(pruneAt(), &least)) cutOff(id);
      gapCut(least);
      if (open.empty()) break;
      double best = open.bestBound();
      bool largeGap = !std::isfinite(inc) || inc - best > 0.1 * std::max(1.0, std::fabs(inc));
      cur = open.pop(largeGap && ++picks % 4 != 0);
      st.plunged = false;
    } else if (closes(cur.bound)) {
      cutOff(cur.id);
      have = false;
      continue;
    }
    if (mustStop()) {
      open.push(std::move(cur));
      break;
    }
    have = process(cur, next);
    // a run of the node's stopped (its heuristics' points included): the search ends after it
    if (subStopped && stopStatus == kHighsModelStatusNotset) stopForSub();
    if (quad) quadDropIdle();
    if (symRestart) {  // the nodes below the root searched again, without the blocks' order
      restartWithoutSymmetry();
      have = false;
      next = OpenNode{};
    }
    // the root narrowed the global bounds, or a lower cutoff did through the root's reduced
    // costs: rows they imply now leave the LP
    if (rootReducedCostFixing(kRootRounds) || cur.id == 1) {
      lp.dropImplied(gLo, gUp);
      prop.leaveImplied(gLo, gUp);
    }
    atNode = nullptr;
    hidePoint();
    progress(have ? &next : nullptr);
    st.inLp = false;
    st.node = 0;
    if (stopStatus != kHighsModelStatusNotset) {
      if (have) open.push(std::move(next));
      break;
    }
    if (have) {
      cur = std::move(next);
      next = OpenNode{};
      st.plunged = true;
    }
  }
  if (stopStatus == kHighsModelStatusNotset) progress(nullptr);  // the gap as the search closed it
  finish(o);
}

void Search::finish(RunOut& o) {
  o = RunOut{};
  bool haveX = !incX.empty();
  // the open nodes, the regions dropped and those the gap closed (an infeasible problem: +inf)
  double bound = bestBound(nullptr);
  // a region dropped without proof that could hold a better point: no proof of the result. Regions
  // left only because the tangent planes fell short of the quadratic objective hold no point better
  // than their key, a lower bound: within the objective's accuracy of the cutoff they hold none
  // better than the incumbent (the planes end 1e-10 short of it at the incumbent's own integers).
  double dropped = droppedKey;
  if (droppedWhy == kDropPlanes && std::isfinite(dropped)) dropped += 1e-9 * std::max(1.0, std::fabs(dropped));
  bool unproven = !(droppedKey == INFINITY) && !prunable(dropped);
  if (unproven) {  // said before the solve returns (the callbacks' thread, no lock held)
    std::string why;
    auto add = [&](int bit, const char* text) {
      if (droppedWhy & bit) why += (why.empty() ? "" : "; ") + std::string(text);
    };
    add(kDropRejected, "after preintsol rejected a solution without adding a cut or narrowing bounds");
    add(kDropNoVerdict, "whose node LP HiGHS solved to no verdict (neither optimal, infeasible nor unbounded)");
    add(kDropPlanes, "at integral points whose quadratic objective the tangent planes did not meet within their "
                     "rounds");
    add(kDropUnheld, "at integral points whose rows could not be met within the feasibility tolerance");
    std::string text = "The search dropped regions " + why +
                       (haveX ? ": the best solution found is not proven optimal"
                              : ": no solution was found, and the problem is not proven infeasible");
    deliverNow(p, 0, kQlvoMsgWarning, text.c_str());
  }
  if (stopStatus == kHighsModelStatusNotset && unproven)
    o.status = kHighsModelStatusUnknown;
  else if (stopStatus == kHighsModelStatusNotset)
    o.status = haveX ? kHighsModelStatusOptimal : kHighsModelStatusInfeasible;
  else
    o.status = stopStatus;
  o.primalStatus = haveX ? 2 : 0;
  o.obj = haveX ? userValue(inc) : 0;
  o.bound = userValue(bound);  // infinite as HiGHS's MIP reports it: +inf for an infeasible minimisation
  o.gap = haveX ? gapOf(bound) : INFINITY;  // no incumbent: no gap, as HiGHS's MIP reads
  o.time = elapsed();
  o.nodes = nodes;
  o.sols = sols;
  o.iters = lp.iters;
  if (haveX) o.colv = std::move(incX);
}

void runSearch(void* h, QLVOprob_s* p, HModel& m, const std::string& flags, int threads,
               std::chrono::steady_clock::time_point began, RunOut& o, const ConvexQuad* quad) {
  m.finish();
  p->searchRootCuts.clear();
  // the attributes read inside the callbacks: the search's own figures (Search::showProgress)
  LiveProgress live{p->progress};
  live.g.mip = true;
  live.g.bound = -p->sense * INFINITY;
  live.g.gap = INFINITY;  // no incumbent yet
  notifyUserSolutions(p, true);  // the caller's starts are offered at the root (Search::userStarts)
  fireEvent(p, kQlvoCbpresolve);
  cbFire<QLVOcbmipthread>(p, kQlvoCbmipthread, [&](QLVOcbmipthread fn, void* data) {
    fn(p, data, p);
    return 0;
  });
  NodeState st;
  st.p = p;
  st.baseRows = m.nrow;
  p->search = &st;
  struct Reset {
    QLVOprob_s* p;
    ~Reset() {
      p->search = nullptr;
      p->cbAvail = 0;
      p->cbX.clear();
    }
  } reset{p};
  // A convex quadratic objective in a unit of its own: its planes, gaps and HiGHS's absolute
  // tolerances measure it alike whether it is multiplied by 1e-8 or 1e14 (planes of 1e15 HiGHS
  // refused; 1e-8 planes met within 1e-9 are no measure). Its blocks' columns keep their cost 1.
  ConvexQuad scaled;
  ObjectiveUnit unit(m, quad, scaled);
  if (unit.exponent && quad) quad = &scaled;
  Search srch(p, h, m, st, flags, threads, began, unit.units);
  st.search = &srch;
  srch.keyUnit = st.objUnit = std::ldexp(1.0, unit.exponent);
  srch.absStop *= srch.keyUnit;
  struct QpBack {
    Search& s;
    ~QpBack() {
      if (s.quadQp) releaseHighs(s.quadQp);
      if (s.settleLp) releaseHighs(s.settleLp);
    }
  } qpBack{srch};
  if (quad) {
    srch.quad = quad;
    srch.symOn = false;
    srch.quadFindOnOff();
    srch.quadStart();
  }
  if (p->rootBranches) {  // stored before the solve: the root branches on them (one solve only)
    for (BranchData& d : p->rootBranches->objects)
      if (boValidate(p, d) == 0) srch.rootObjects.push_back(std::move(d));
    p->rootBranches.reset();
  }
  if (!srch.rootObjects.empty()) srch.symOn = false;  // branches of the caller's own
  srch.run(o);
  // Many nodes still open are freed on a thread of the pool: hundreds of thousands of them (paths,
  // bases, cut lists) took 0.2 s past a 300 s limit (26 ms for 26,000). They alone hold the paths
  // and bases from here on (the bases' count is then touched by that thread only).
  if (srch.open.size() + srch.leaves.size() > 2000) {
    auto rest = std::make_shared<std::pair<NodeStore, std::deque<OpenNode>>>(std::move(srch.open), std::move(srch.leaves));
    runOnPool([rest = std::move(rest)]() mutable { rest.reset(); });  // not started: freed here
  }
  fireEvent(p, kQlvoCbdestroymt);
}

}  // namespace qlvo
