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
#include "../solve_internal.h"

namespace qlvo {

namespace {

constexpr int kDefaultPriority = 500;  // columns without a directive
constexpr int kMaxCutRounds = 50;      // LP re-solves of one node after cuts were added
constexpr auto kChecktimeEvery = std::chrono::seconds(1);
constexpr int64_t kMiplogEvery = 100;  // nodes between two miplog calls (also one per new incumbent)
constexpr int kRootRounds = 100, kNodeRounds = 8;  // propagation passes
constexpr int kReliable = 4, kMaxStrong = 8;
constexpr int64_t kRootHeurNodes = 1, kSubMipNodes = 300;  // HiGHS's root; sub-MIPs
constexpr double kRootHeurSeconds = 2.5;                    // the root heuristic's run at most
constexpr size_t kBasisBudget = size_t(4) << 20;  // basis entries kept by the open nodes at most

bool stopWanted(QLVOprob_s* p) { return p->stopReq.load() || sigintStopsSolves(); }
using Clock = std::chrono::steady_clock;

struct Search {
  QLVOprob_s* p;
  const HModel& m;
  NodeState& st;
  NodeLp lp;
  int n, s, threads;
  std::vector<char> isInt;  // integer columns (semi-integer ones are not)
  std::vector<double> gLo, gUp;
  Propagator prop;
  PseudoCosts pc;
  NodeStore open;
  double intTol, absStop, relStop, timeLimit;
  int64_t maxNodes;
  Clock::time_point t0, checkAt, deadline;
  double inc = INFINITY;  // key of the incumbent
  std::vector<double> incX;
  double userCutoff = INFINITY;
  bool integralObjective = false;  // integer costs on integer columns only: values a whole number apart
  int nextId = 1;
  int64_t nodes = 0, sbIters = 0, nextSubMip = 200, picks = 0;
  int loadedCuts = -1;  // cut list loaded in the LP (index in st.lists), -1 none
  int nrow0;            // rows of the LP below the node cuts (the model's and the root cuts)
  HighsInt stopStatus = kHighsModelStatusNotset;
  std::vector<HighsInt> cstat, rstat;
  std::vector<BranchData> rootObjects;  // branching objects stored for the root
  double gapTargets[4];                 // of gapnotify: relative gap, absolute gap, objective, bound
  int64_t miplogAt = 0;                 // nodes at the last miplog
  bool newIncumbent = false;            // since the last miplog
  std::deque<OpenNode> leaves;          // heuristic points as nodes, processed before any other
  const OpenNode* atNode = nullptr;     // the node being processed and its LP's key
  double curKey = -INFINITY;
  std::vector<NodeCut> cuts;  // HiGHS's root cuts while they wait for the points of their run
  double cutsBest = INFINITY;
  double feasTol;
  bool objectsSeen = false;             // a branching object was branched on
  std::shared_ptr<size_t> basisEntries = std::make_shared<size_t>(0);
  // the node being processed
  std::vector<double> lo, up, x;
  std::vector<BoundChange> fixings;  // found at the node for its children (reduced costs, callbacks)

  Search(QLVOprob_s* p_, void* h, const HModel& m_, NodeState& st_, const std::string& flags, int threads_)
      : p(p_), m(m_), st(st_), lp(h, p_, m_, flags, threads_), n(m_.ncol), s(p_->sense), threads(threads_),
        isInt(m_.ncol, 0), gLo(m_.lows(), m_.lows() + m_.ncol), gUp(m_.ups(), m_.ups() + m_.ncol),
        prop(m_, isInt, ctlDbl(p_, QLVO_FEASTOL)), pc(m_.ncol), nrow0(m_.nrow) {
    intTol = ctlDbl(p, QLVO_MIPTOL);
    feasTol = ctlDbl(p, QLVO_FEASTOL);
    absStop = ctlDbl(p, QLVO_MIPABSSTOP);
    relStop = ctlDbl(p, QLVO_MIPRELSTOP);
    timeLimit = ctlDbl(p, QLVO_TIMELIMIT);
    maxNodes = ctlInt(p, QLVO_MAXNODES);
    t0 = checkAt = Clock::now();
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
  }

  HighsInt type(int j) const { return m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j]; }
  bool isSemi(int j) const {
    HighsInt t = type(j);
    return t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
  }

  double cutoffKey() const {
    double c = userCutoff;
    if (std::isfinite(inc)) c = std::min(c, inc - std::max(absStop, relStop * std::fabs(inc)));
    // a node must improve on the incumbent by a whole unit
    if (integralObjective && std::isfinite(inc)) c = std::min(c, inc - 1 + 1e-6 * std::max(1.0, std::fabs(inc)));
    return c;
  }
  bool prunable(double bound) const { return bound >= cutoffKey(); }
  // Heuristics look beyond the node's branch rows: they stay off once branching objects steer the
  // search (their points could lie outside every branch).
  bool steered() const { return !rootObjects.empty() || !st.stored.empty() || objectsSeen || cbAny(p, kQlvoCbchgbranchobject); }
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - t0).count(); }

  // The node callbacks see the node LP's point through the callback getters.
  void showPoint(const std::vector<double>& v) {
    p->cbX.assign(v.begin(), v.begin() + std::min<int>(p->ncols(), static_cast<int>(v.size())));
    p->cbAvail = kQlvoSolAvailFeasible;
  }
  void hidePoint() {
    p->cbAvail = 0;
    p->cbX.clear();
  }

  template <class Fn, class... A>
  void fire(int kind, A... args) {
    cbFire<Fn>(p, kind, [&](Fn fn, void* data) {
      fn(p, data, args...);
      return 0;
    });
  }
  // A flag-setting kind (prenode, optnode): true when any registration set it.
  template <class Fn>
  bool fireFlag(int kind) {
    int flag = 0;
    cbFire<Fn>(p, kind, [&](Fn fn, void* data) {
      int f = 0;
      fn(p, data, &f);
      if (f) flag = 1;
      return 0;
    });
    return flag != 0;
  }

  // While a narrowing callback runs, chgbounds with indices narrows the node.
  struct Open {
    NodeState& st;
    explicit Open(NodeState& s_) : st(s_) { st.boundsOpen = true; }
    ~Open() { st.boundsOpen = false; }
  };
  template <class Fn>
  bool fireNarrowing(int kind) {
    Open o{st};
    return fireFlag<Fn>(kind);
  }

  void stopFor(bool lpStopped) {
    if (stopWanted(p))
      stopStatus = kHighsModelStatusInterrupt;
    else if (Clock::now() >= deadline)
      stopStatus = kHighsModelStatusTimeLimit;
    else if (lpStopped)
      stopStatus = kHighsModelStatusInterrupt;
  }

  // A reason to end the search before the queue is empty (sets stopStatus).
  bool mustStop() {
    if (stopWanted(p)) {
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

  // The node's cut rows in the LP and, unless the LP holds it, the parent's basis.
  void loadNode(const OpenNode& nd, bool warm) {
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
    if (!warm && nd.basis && static_cast<int>(nd.basis->size()) == n + lp.numRows())
      Highs_setBasis(lp.h, nd.basis->data(), nd.basis->data() + n);
  }

  // Solves the LP as loaded: its status, with x and the key filled when optimal.
  HighsInt solveLp(double& key) {
    HighsInt status = lp.solve();
    if (status == kHighsModelStatusOptimal) {
      HighsInt nr = lp.numRows();
      x.assign(n, 0);
      st.rowAct.assign(nr, 0);
      st.colDual.assign(n, 0);
      st.rowDual.assign(nr, 0);
      Highs_getSolution(lp.h, x.data(), st.colDual.data(), st.rowAct.data(), st.rowDual.data());
      key = s * lp.objective();
    }
    return status;
  }

  BasisPtr nodeBasis() {
    size_t size = cstat.size() + rstat.size();
    if (*basisEntries + size > kBasisBudget) return nullptr;
    *basisEntries += size;
    auto* b = new std::vector<HighsInt>(cstat);
    b->insert(b->end(), rstat.begin(), rstat.end());
    std::shared_ptr<size_t> counter = basisEntries;
    return BasisPtr(b, [counter, size](const std::vector<HighsInt>* v) {
      *counter -= size;
      delete v;
    });
  }

  // The path the children of nd share: nd's own, with the changes found at nd.
  PathPtr childBase(const OpenNode& nd) {
    if (fixings.empty()) return nd.path;
    auto pth = std::make_shared<NodePath>();
    pth->parent = nd.path;
    pth->changes = std::move(fixings);
    fixings.clear();
    return pth;
  }

  // A child of nd with the given changes, announced through newnode as branch b.
  OpenNode child(const OpenNode& nd, double bound, double estimate, const BasisPtr& basis, const PathPtr& base,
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
    fire<QLVOcbnewnode>(kQlvoCbnewnode, nd.id, k.id, b);
    return k;
  }

  // Branching on a stored object (of the lowest priority, the first stored among equals): one child
  // per branch with its bounds and rows (a branch with an empty box is left out), the preferred
  // branch next, the others queued.
  bool branchOnObject(const OpenNode& nd, double key, OpenNode& next) {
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
  OpenNode branch(const OpenNode& nd, double key, double estimate, int j, double split, bool upFirst, bool semi) {
    BasisPtr basis = nodeBasis();
    PathPtr base = childBase(nd);
    double f = x[j] - std::floor(x[j]);
    double eDown = estimate, eUp = estimate;
    if (!semi) {
      double mine = std::min(pc.get(j, false) * f, pc.get(j, true) * (1 - f));
      eDown += pc.get(j, false) * f - mine;
      eUp += pc.get(j, true) * (1 - f) - mine;
    }
    OpenNode down = child(nd, key, eDown, basis, base,
                          {semi ? BoundChange{j, -INFINITY, 0.0} : BoundChange{j, -INFINITY, split}}, 0);
    OpenNode upn = child(nd, key, eUp, basis, base,
                         {semi ? BoundChange{j, m.lows()[j], INFINITY} : BoundChange{j, split + 1, INFINITY}}, 1);
    if (!semi) {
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
  // Repeated, this fixes every integer column of the point's part, which is then dropped.
  OpenNode separate(const OpenNode& nd, double key, int j, double v) {
    BasisPtr basis = nodeBasis();
    PathPtr base = childBase(nd);
    if (lo[j] <= v - 1) open.push(child(nd, key, key, basis, base, {BoundChange{j, -INFINITY, v - 1}}, 0));
    if (v + 1 <= up[j]) open.push(child(nd, key, key, basis, base, {BoundChange{j, v + 1, INFINITY}}, 2));
    return child(nd, key, key, basis, base, {BoundChange{j, v, v}}, 1);
  }

  int unfixedInteger() const {
    for (int j = 0; j < n; ++j)
      if (isInt[j] && lo[j] < up[j]) return j;
    return -1;
  }

  void cutOff(int id) { fire<QLVOcbnodecutoff>(kQlvoCbnodecutoff, id); }

  // preintsol, then (if accepted and better) the new incumbent and intsol. True when accepted.
  bool offerSolution(const std::vector<double>& pt, double key, int soltype, bool& cutsAdded) {
    size_t before = st.current.size();
    int reject = 0;
    double cutoff = s * cutoffKey();
    Open open_{st};
    cbFire<QLVOcbpreintsol>(p, kQlvoCbpreintsol, [&](QLVOcbpreintsol fn, void* data) {
      int r = 0;
      fn(p, data, soltype, &r, &cutoff);
      if (r) reject = 1;
      return 0;
    });
    cutsAdded = st.current.size() != before;
    if (std::isfinite(cutoff) && std::fabs(cutoff) < kInf) userCutoff = std::min(userCutoff, s * cutoff);
    if (reject) return false;
    if (key < inc) {
      inc = key;
      incX = pt;
      newIncumbent = true;
      fire<QLVOcbintsol>(kQlvoCbintsol);
      for (int id : open.prune(cutoffKey())) cutOff(id);
    }
    return true;
  }

  // A heuristic's point: offered (through preintsol) when it improves on the incumbent. The node's
  // cuts a rejection adds stay with the node.
  bool offerHeuristic(const std::vector<double>& pt, double key) {
    if (key >= cutoffKey() || !pointHolds(m, prop, pt, feasTol, intTol)) return false;
    if (cbAny(p, kQlvoCbprenode) || cbAny(p, kQlvoCboptnode)) {
      // node callbacks may refuse nodes: the point becomes a node of its own (its integer columns
      // fixed), a child of the node at hand, processed next like any other
      leaves.push_back(leafFor(pt, key));
      return false;
    }
    bool lpShown = p->cbAvail != 0;
    std::vector<double> saved = p->cbX;
    showPoint(pt);  // the node LP's duals stay readable while the node's LP is solved
    bool cuts = false;
    bool ok = offerSolution(pt, key, 1, cuts);
    if (lpShown)
      p->cbX = std::move(saved), p->cbAvail = kQlvoSolAvailFeasible;
    else
      hidePoint();
    return ok;
  }

  OpenNode leafFor(const std::vector<double>& pt, double key) {
    auto pth = std::make_shared<NodePath>();
    pth->parent = atNode ? atNode->path : nullptr;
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
    fire<QLVOcbnewnode>(kQlvoCbnewnode, k.parent, k.id, 0);
    return k;
  }

  // HiGHS's MIP on the columns narrowed to [l, u]: its solutions offered as they are found.
  void subMip(const std::vector<double>& l, const std::vector<double>& u, int64_t nodeLimit,
              Clock::time_point until) {
    std::vector<double> sl = l, su = u;
    for (int j = 0; j < n; ++j)
      if (isSemi(j)) {  // the semi domain back: {0} or [lower, upper]
        if (su[j] < m.lows()[j])
          sl[j] = su[j] = 0;
        else
          sl[j] = std::max(sl[j], m.lows()[j]);
      }
    auto found = [&](const std::vector<double>& pt, double obj) { offerHeuristic(pt, s * obj); };
    SubMip r = runSubMip(p, m, sl, su, threads, nodeLimit, std::min(until, deadline), s * cutoffKey(), true, nullptr,
                         found);
    // the final solution (reported by the callback as a rule; offered again only when better)
    if (!r.sols.empty()) offerHeuristic(r.sols.back(), s * r.objs.back());
  }

  // Rounding of the node LP's point: offered when every row holds.
  void roundingHeuristic() {
    std::vector<double> r;
    if (roundPoint(m, prop, x, lo, up, r)) {
      double key = m.offset;
      for (int j = 0; j < n; ++j) key += m.costs()[j] * r[j];
      offerHeuristic(r, s * key);
    }
  }

  // Reduced-cost fixing against the cutoff: integer columns at a bound whose reduced cost
  // would lift the key past the cutoff before they moved a whole unit (for the node's children).
  void reducedCostFixing(double key, bool global) {
    double cut = cutoffKey();
    if (!std::isfinite(cut)) return;
    double room = cut - key;
    if (room < 0) return;
    for (int j = 0; j < n; ++j) {
      if (!isInt[j] || lo[j] >= up[j]) continue;
      double d = s * st.colDual[j];
      if (d > 1e-7 && x[j] <= lo[j] + 1e-9) {
        double nu = lo[j] + std::floor(room / d + 1e-9);
        if (nu < up[j]) {
          up[j] = nu;
          if (global) gUp[j] = std::min(gUp[j], nu); else fixings.push_back(BoundChange{j, -INFINITY, nu});
        }
      } else if (d < -1e-7 && x[j] >= up[j] - 1e-9) {
        double nl = up[j] - std::floor(room / -d + 1e-9);
        if (nl > lo[j]) {
          lo[j] = nl;
          if (global) gLo[j] = std::max(gLo[j], nl); else fixings.push_back(BoundChange{j, nl, INFINITY});
        }
      }
    }
  }

  // The node's callbacks narrowed bounds (chgbounds with indices): into the node and its children.
  bool takeTightened() {
    if (st.tightened.empty()) return false;
    for (auto& [j, b] : st.tightened) {
      lo[j] = std::max(lo[j], b.first);
      up[j] = std::min(up[j], b.second);
      fixings.push_back(BoundChange{j, b.first, b.second});
    }
    st.tightened.clear();
    return true;
  }

  double secondsLeft() const { return std::chrono::duration<double>(deadline - Clock::now()).count(); }
  static Clock::duration secs(double v) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(v));
  }

  // The root's heuristic and cuts: HiGHS's MIP on the root problem, ended after its root node and
  // within a part of the time left; then a run of HiGHS's root without presolve (its cuts are over the
  // model's own columns) and without primal heuristics (no incumbent: its cuts hold for every
  // integer point). True when the cuts joined the LP.
  bool rootWork(double key) {
    if (steered()) return false;
    subMip(lo, up, kRootHeurNodes, Clock::now() + secs(std::min(secondsLeft() * 0.5, kRootHeurSeconds)));
    if (prunable(key) || stopWanted(p) || Clock::now() >= deadline) return false;
    if (std::isfinite(cutoffKey())) reducedCostFixing(key, true);
    cutsBest = INFINITY;
    auto found = [&](const std::vector<double>& pt, double obj) {
      cutsBest = std::min(cutsBest, s * obj);
      offerHeuristic(pt, s * obj);
    };
    cuts = rootCuts(p, m, lo, up, x, threads, std::min(secondsLeft() * 0.1, std::max(1.0, 0.5 * elapsed())), deadline,
                    found);
    return adoptRootCuts();
  }

  // HiGHS's root cuts join the LP for good (unless node cuts are in force: those follow the rows).
  // When its run found points anyway, some cuts may hold only for points better than those: the
  // cuts wait until the points are searched and join only if the search took the best of them (a
  // point refused by preintsol may have cut off what the search still wants).
  bool adoptRootCuts() {
    if (cuts.empty()) return false;
    if (std::isfinite(cutsBest) && !leaves.empty()) return false;  // asked again once they are searched
    bool ok = cutsBest >= inc - 1e-9 * std::max(1.0, std::fabs(inc)) && st.cutRows.empty();
    if (ok) {
      lp.deleteRowsFrom(m.nrow);
      lp.addRows(cuts);
      nrow0 = m.nrow + static_cast<int>(cuts.size());
      st.baseRows = nrow0;
      loadedCuts = -1;
    }
    cuts.clear();
    return ok;
  }

  // Processes one node: LP rounds, callbacks, then pruning, a solution or children. Returns true
  // with the child to plunge into.
  bool process(OpenNode& nd, OpenNode& next) {
    atNode = &nd;
    curKey = nd.bound;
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
    // propagation first: a node it empties is dropped before its callbacks (as infeasible)
    {
      std::vector<int> seed;
      for (const NodePath* q = nd.path.get(); q; q = q->parent.get())
        for (auto& c : q->changes) seed.push_back(c.col);
      // the root's LP is the model's relaxation as given; what propagation finds there holds from
      // its children on
      bool ok = nd.id == 1 ? prop.run(gLo, gUp, nullptr, kRootRounds) : prop.run(lo, up, &seed, kNodeRounds);
      if (!ok) {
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
    bool rootDone = nd.id != 1;
    bool quiet = false;  // the root's LP once more after its cuts: its callbacks have run
    for (int round = 0;; ++round) {
      if (takeTightened()) {  // narrowed by a callback of the node: propagated again
        if (!prop.run(lo, up, nullptr, kNodeRounds)) {
          fire<QLVOcbinfnode>(kQlvoCbinfnode);
          return false;
        }
        if (nd.id == 1)  // narrowed at the root: for the whole search
          for (int j = 0; j < n; ++j) gLo[j] = std::max(gLo[j], lo[j]), gUp[j] = std::min(gUp[j], up[j]);
      }
      loadNode(nd, warm);
      warm = true;
      HighsInt status = solveLp(key);
      if (status == kHighsModelStatusOptimal)
        showPoint(x);
      else
        hidePoint();
      st.inLp = true;
      if (!quiet) fire<QLVOcbnodelpsolved>(kQlvoCbnodelpsolved);
      if (status == kHighsModelStatusInterrupt || status == kHighsModelStatusTimeLimit ||
          status == kHighsModelStatusIterationLimit) {
        stopFor(true);
        if (stopStatus == kHighsModelStatusNotset) stopStatus = status;
        open.push(nd);
        --nodes;
        return false;
      }
      if (status == kHighsModelStatusUnbounded && nd.id == 1) {
        stopStatus = kHighsModelStatusUnbounded;
        return false;
      }
      if (status != kHighsModelStatusOptimal) {
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
      curKey = key;
      if (round == 0 && nd.bcol >= 0) pc.update(nd.bcol, nd.bup, nd.bdist, key - nd.bound);
      if (prunable(key)) {
        cutOff(nd.id);
        return false;
      }
      if (!quiet) {
        if (fireNarrowing<QLVOcboptnode>(kQlvoCboptnode)) {
          fire<QLVOcbinfnode>(kQlvoCbinfnode);
          return false;
        }
        if (!st.tightened.empty() && round < kMaxCutRounds) continue;  // narrowed by optnode: solve again
        int action = 0;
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
        if (stopWanted(p) || Clock::now() >= deadline) {
          stopFor(false);
          open.push(nd);
          --nodes;
          return false;
        }
        if (prunable(key)) {
          cutOff(nd.id);
          return false;
        }
        if (cutsIn) {
          quiet = true;
          continue;
        }
      }
      lp.getBasis(cstat, rstat);
      if (!st.stored.empty()) return branchOnObject(nd, key, next);
      bool again = false;
      bool child = branchOrAccept(nd, key, next, round, again);
      if (!again) return child;
      quiet = false;
    }
  }

  // The node's LP point: a solution when integral (else children), after the node's heuristics.
  // again: a rejected point's cuts ask for the node's LP once more.
  bool branchOrAccept(OpenNode& nd, double key, OpenNode& next, int round, bool& again) {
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
      bool cutsAdded = false;
      if (offerSolution(x, key, 0, cutsAdded)) return false;
      if (!st.tightened.empty() && round < kMaxCutRounds) return again = true, false;
      if (cutsAdded) {
        nd.cuts = st.current;
        if (round < kMaxCutRounds) return again = true, false;
      }
      int j = unfixedInteger();
      if (j < 0) return false;
      next = separate(nd, key, j, std::floor(x[j] + 0.5));
      return true;
    }
    if (!steered() && st.current.empty() && (nd.id == 1 || !std::isfinite(inc) || nodes % 10 == 0))
      roundingHeuristic();
    if (prunable(key)) {
      cutOff(nd.id);
      return false;
    }
    if (nodes >= nextSubMip && std::isfinite(inc) && !steered()) {
      nextSubMip = nodes * 2;
      rinsHeuristic();
      if (prunable(key)) {
        cutOff(nd.id);
        return false;
      }
    }
    if (!st.tightened.empty() && round < kMaxCutRounds) return again = true, false;
    if (std::isfinite(cutoffKey())) reducedCostFixing(key, nd.id == 1);
    int j;
    double split = 0;
    bool upFirst, semi = cands.empty();
    if (semi) {
      j = semiCol;
      upFirst = directiveDir(p, j) == 'U';
    } else {
      BranchInput in{cands, &lo, &up, &cstat, &rstat, key, s, std::max<int64_t>(50, 2 * lp.iters / std::max<int64_t>(1, lp.runs)),
                     sbIters < lp.iters / 2 + 2000 ? kMaxStrong : 0, kReliable};
      bool infeasible = false;
      int64_t before = lp.iters;
      int k = chooseReliable(in, lp, pc, infeasible);
      sbIters += lp.iters - before;
      if (k == -2) {
        stopFor(true);
        open.push(nd);
        --nodes;
        return false;
      }
      if (infeasible) {
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
      j = cands[k].col;
      split = std::floor(x[j]);
      char dir = directiveDir(p, j);
      upFirst = dir == 'U' || (dir != 'D' && x[j] - split >= 0.5);
    }
    if (j < p->ncols() && cbAny(p, kQlvoCbchgbranchobject)) {
      offerCandidate(p, st, j, semi ? 0.0 : split, semi ? m.lows()[j] : split + 1, upFirst);
      if (!st.stored.empty()) return branchOnObject(nd, key, next);
    }
    next = branch(nd, key, estimate, j, split, upFirst, semi);
    return true;
  }
  // RINS: HiGHS's MIP with the integer columns fixed where the node's LP point agrees with the incumbent.
  void rinsHeuristic() {
    std::vector<double> l = lo, u = up;
    if (!rinsFixings(isInt, x, incX, l, u)) return;
    subMip(l, u, kSubMipNodes, Clock::now() + secs(0.1 * elapsed() + 0.5));
  }

  // After a node: miplog (the first node, each new incumbent, every kMiplogEvery nodes; nonzero
  // stops the search) and gapnotify on the incumbent and the bound of the open nodes.
  void progress(const OpenNode* nx) {
    if (newIncumbent || nodes == 1 || nodes - miplogAt >= kMiplogEvery) {
      miplogAt = nodes;
      newIncumbent = false;
      if (cbFire<QLVOcbmiplog>(p, kQlvoCbmiplog, [&](QLVOcbmiplog fn, void* data) { return fn(p, data); }))
        requestStop(p, kQlvoStopUser);
    }
    if (!cbAny(p, kQlvoCbgapnotify)) return;
    double bound = bestBound(nx);
    bool haveX = !incX.empty();
    double gap = haveX ? std::fabs(inc - bound) / std::max(std::fabs(inc), 1e-10) : kInf;
    if (haveX && bound >= inc) gap = 0;
    gapNotify(p, gapTargets, haveX ? s * inc : s * kInf, std::isfinite(bound) ? s * bound : -s * kInf, gap, haveX);
  }
  double bestBound(const OpenNode* nx) {
    double bound = std::min(inc, open.bestBound());
    if (nx) bound = std::min(bound, nx->bound);
    return bound;
  }

  // Plunge into the child while its bound stays near the best one (always while no incumbent).
  bool keepPlunging(const OpenNode& c) {
    if (!std::isfinite(inc)) return true;
    double best = open.bestBound();
    if (!std::isfinite(best)) return true;
    return c.bound <= best + 0.25 * (inc - best);
  }

  void run(RunOut& o) {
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
        for (int id : open.prune(cutoffKey())) cutOff(id);
        if (open.empty()) break;
        double best = open.bestBound();
        bool largeGap = !std::isfinite(inc) || inc - best > 0.1 * std::max(1.0, std::fabs(inc));
        cur = open.pop(largeGap && ++picks % 4 != 0);
        st.plunged = false;
      } else if (prunable(cur.bound)) {
        cutOff(cur.id);
        have = false;
        continue;
      }
      if (mustStop()) {
        open.push(std::move(cur));
        break;
      }
      have = process(cur, next);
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

  void finish(RunOut& o) {
    o = RunOut{};
    bool haveX = !incX.empty();
    double bound = inc;
    if (stopStatus == kHighsModelStatusNotset) {
      o.status = haveX ? kHighsModelStatusOptimal : kHighsModelStatusInfeasible;
    } else {
      o.status = stopStatus;
      bound = bestBound(nullptr);
    }
    o.primalStatus = haveX ? 2 : 0;
    o.obj = haveX ? s * inc : 0;
    o.bound = std::isfinite(bound) ? s * bound : s * -kInf;
    o.gap = haveX ? std::fabs(inc - bound) / std::max(std::fabs(inc), 1e-10) : kInf;
    if (haveX && bound >= inc) o.gap = 0;
    o.time = elapsed();
    o.nodes = nodes;
    o.iters = lp.iters;
    if (haveX) o.colv = std::move(incX);
  }
};

}  // namespace

void runSearch(void* h, QLVOprob_s* p, HModel& m, const std::string& flags, int threads, RunOut& o) {
  m.finish();
  notifyUserSolutions(p, false);  // the search starts from no given solution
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
  Search srch(p, h, m, st, flags, threads);
  if (p->rootBranches) {  // stored before the solve: the root branches on them (one solve only)
    for (BranchData& d : p->rootBranches->objects)
      if (boValidate(p, d) == 0) srch.rootObjects.push_back(std::move(d));
    p->rootBranches.reset();
  }
  srch.run(o);
  fireEvent(p, kQlvoCbdestroymt);
}

}  // namespace qlvo
