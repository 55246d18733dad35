// The library's own branch-and-bound search over HiGHS LP relaxations. It runs for a MIP when the
// caller wants to see or steer the nodes (node callbacks); otherwise HiGHS's MIP solver runs.
//
// Nodes are kept with their full column bounds, the parent's LP bound and the parent's basis. The
// next node is the preferred child of the last one while that one branched (depth-first plunging),
// else the open node of the best bound. Branching is on the fractional column of the best directive
// priority, the most fractional among those; a semi-continuous column strictly between 0 and its
// lower bound is branched into {0} and [lower, upper]. Objective values are compared as minimisation
// keys (sense times the objective).
#include "search.h"
#include "../solve_internal.h"

#include <queue>

namespace qlvo {

namespace {

constexpr int kDefaultPriority = 500;  // columns without a directive
constexpr int kMaxCutRounds = 50;      // LP re-solves of one node after cuts were added
constexpr auto kChecktimeEvery = std::chrono::seconds(1);
constexpr int64_t kMiplogEvery = 100;  // nodes between two miplog calls (also one per new incumbent)

struct Node {
  int id = 0, parent = 0, depth = 0;
  double bound = -INFINITY;  // key of the parent's LP
  std::vector<double> lo, up;
  std::shared_ptr<const std::vector<HighsInt>> basis;  // the parent's (columns then rows)
  std::vector<int> cuts;                               // node cuts in force (indices into cutRows)
};

struct ByBound {
  bool operator()(const Node& a, const Node& b) const {
    return a.bound > b.bound || (a.bound == b.bound && a.id > b.id);
  }
};

bool stopWanted(QLVOprob_s* p) { return p->stopReq.load() || sigintStopsSolves(); }

struct Search {
  QLVOprob_s* p;
  void* h;
  const HModel& m;
  NodeState& st;
  int n, nrow0, s;
  double intTol, absStop, relStop, timeLimit;
  int64_t maxNodes;
  std::chrono::steady_clock::time_point t0, checkAt;
  std::priority_queue<Node, std::vector<Node>, ByBound> open;
  double inc = INFINITY;  // key of the incumbent
  std::vector<double> incX;
  double userCutoff = INFINITY;
  bool integralObjective = false;  // integer costs on integer columns only: values a whole number apart
  int nextId = 1;
  int64_t nodes = 0, iters = 0;
  int loadedCuts = -1;  // cut list loaded in the LP (index in st.lists), -1 none
  HighsInt stopStatus = kHighsModelStatusNotset;
  std::vector<HighsInt> cstat, rstat;
  std::vector<BranchData> rootObjects;  // branching objects stored for the root
  double gapTargets[4];                 // of gapnotify: relative gap, absolute gap, objective, bound
  int64_t miplogAt = 0;                 // nodes at the last miplog
  bool newIncumbent = false;            // since the last miplog

  Search(QLVOprob_s* p_, void* h_, const HModel& m_, NodeState& st_) : p(p_), h(h_), m(m_), st(st_) {
    n = m.ncol;
    nrow0 = m.nrow;
    s = p->sense;
    intTol = ctlDbl(p, QLVO_MIPTOL);
    absStop = ctlDbl(p, QLVO_MIPABSSTOP);
    relStop = ctlDbl(p, QLVO_MIPRELSTOP);
    timeLimit = ctlDbl(p, QLVO_TIMELIMIT);
    maxNodes = ctlInt(p, QLVO_MAXNODES);
    t0 = checkAt = std::chrono::steady_clock::now();
    gapTargetsFromControls(p, gapTargets);
    integralObjective = true;
    for (int j = 0; j < n && integralObjective; ++j) {
      double c = m.costs()[j];
      bool isInt = !m.integ.empty() && m.integ[j] == kHighsVarTypeInteger;
      integralObjective = c == 0 || (isInt && c == std::floor(c));
    }
  }

  double cutoffKey() const {
    double c = userCutoff;
    if (std::isfinite(inc)) c = std::min(c, inc - std::max(absStop, relStop * std::fabs(inc)));
    // a node must improve on the incumbent by a whole unit
    if (integralObjective && std::isfinite(inc)) c = std::min(c, inc - 1 + 1e-6 * std::max(1.0, std::fabs(inc)));
    return c;
  }
  double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }

  // The node callbacks see the node LP's point through the callback getters.
  void showPoint(const std::vector<double>& x) {
    p->cbX.assign(x.begin(), x.begin() + std::min<int>(p->ncols(), static_cast<int>(x.size())));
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

  // A reason to end the search before the queue is empty (sets stopStatus).
  bool mustStop() {
    if (stopWanted(p)) {
      stopStatus = kHighsModelStatusInterrupt;
      return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now - checkAt >= kChecktimeEvery) {
      checkAt = now;
      if (cbFire<QLVOcbchecktime>(p, kQlvoCbchecktime, [&](QLVOcbchecktime fn, void* d) { return fn(p, d); })) {
        requestStop(p, kQlvoStopUser);
        stopStatus = kHighsModelStatusInterrupt;
        return true;
      }
    }
    if (timeLimit < 1e20 && elapsed() >= timeLimit) {
      stopStatus = kHighsModelStatusTimeLimit;
      return true;
    }
    if (nodes >= maxNodes) {
      stopStatus = kHighsModelStatusSolutionLimit;
      return true;
    }
    return false;
  }

  // The node's bounds and cut rows in the LP, and the parent's basis unless the LP holds it.
  void loadNode(const Node& nd, bool warm) {
    highsCheck(Highs_changeColsBoundsByRange(h, 0, n - 1, nd.lo.data(), nd.up.data()), "node bounds");
    int want = st.listFor(nd.cuts);
    if (want != loadedCuts) {
      HighsInt nr = Highs_getNumRow(h);
      if (nr > nrow0) highsCheck(Highs_deleteRowsByRange(h, nrow0, nr - 1), "node cuts");
      for (int c : nd.cuts) addCutRow(c);
      loadedCuts = want;
      warm = false;
    }
    if (!warm && nd.basis && static_cast<HighsInt>(nd.basis->size()) == n + Highs_getNumRow(h))
      Highs_setBasis(h, nd.basis->data(), nd.basis->data() + n);
  }
  void addCutRow(int c) {
    const NodeCut& k = st.cutRows[c];
    std::vector<HighsInt> idx;
    std::vector<double> val;
    for (auto& e : k.coefs) idx.push_back(e.idx), val.push_back(e.val);
    HighsInt start = 0;
    double lo = k.rtype == 'L' ? -INFINITY : k.rhs, up = k.rtype == 'G' ? INFINITY : k.rhs;
    highsCheck(Highs_addRows(h, 1, &lo, &up, static_cast<HighsInt>(idx.size()), &start, idx.data(), val.data()),
               "a node cut");
  }

  // Solves the LP as loaded: its status, with x and the key filled when optimal.
  HighsInt solveLp(std::vector<double>& x, double& key) {
    HighsInt rc = Highs_run(h);
    HighsInt status = Highs_getModelStatus(h);
    HighsInt it = 0;
    Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
    iters += it;
    if (rc == kHighsStatusError && status != kHighsModelStatusInterrupt && status != kHighsModelStatusInfeasible)
      raise(kQlvoErrInternal, "HiGHS failed to solve a node LP (model status %d)", static_cast<int>(status));
    if (status == kHighsModelStatusOptimal) {
      HighsInt nr = Highs_getNumRow(h);
      x.assign(n, 0);
      st.rowAct.assign(nr, 0);
      st.colDual.assign(n, 0);
      st.rowDual.assign(nr, 0);
      Highs_getSolution(h, x.data(), st.colDual.data(), st.rowAct.data(), st.rowDual.data());
      key = s * Highs_getObjectiveValue(h);
    }
    return status;
  }

  // Integer feasibility of x within the node: the branching candidate (-1 when none), its
  // preferred branch (1 up) and the split. Among the columns of the best priority, the most
  // fractional.
  int chooseBranch(const Node& nd, const std::vector<double>& x, bool& upFirst, double& split, bool& semi) {
    int best = -1, bestPri = 0;
    double bestScore = -1;
    for (int j = 0; j < n; ++j) {
      HighsInt t = m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j];
      if (t == kHighsVarTypeContinuous) continue;
      double v = x[j], score = -1;
      bool isSemi = false;
      if ((t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) && nd.lo[j] < m.lows()[j] && v > intTol &&
          v < m.lows()[j] - intTol) {
        score = std::min(v, m.lows()[j] - v) / m.lows()[j] * 0.5;
        isSemi = true;
      } else if (t != kHighsVarTypeSemiContinuous) {
        double f = v - std::floor(v);
        if (std::min(f, 1 - f) > intTol) score = std::min(f, 1 - f);
      }
      if (score < 0) continue;
      int pri = kDefaultPriority;
      char dir = 'N';
      if (j < p->ncols()) {
        auto it = p->input.dirs.find(j);
        if (it != p->input.dirs.end()) pri = it->second.priority, dir = it->second.dir;
      }
      if (best < 0 || pri < bestPri || (pri == bestPri && score > bestScore)) {
        best = j;
        bestPri = pri;
        bestScore = score;
        semi = isSemi;
        split = isSemi ? 0 : std::floor(v);
        upFirst = dir == 'U' || (dir == 'N' && !isSemi && v - std::floor(v) >= 0.5);
      }
    }
    return best;
  }

  // A column of the node that is integer and not fixed (to separate a rejected integral point).
  int unfixedInteger(const Node& nd) const {
    for (int j = 0; j < n; ++j)
      if (!m.integ.empty() && m.integ[j] == kHighsVarTypeInteger && nd.lo[j] < nd.up[j]) return j;
    return -1;
  }

  // A child of nd with the given column bounds, announced through newnode as branch b.
  Node child(const Node& nd, double bound, const std::shared_ptr<const std::vector<HighsInt>>& basis,
             std::vector<double> lo, std::vector<double> up, int b) {
    Node k;
    k.id = ++nextId;
    k.parent = nd.id;
    k.depth = nd.depth + 1;
    k.bound = bound;
    k.lo = std::move(lo);
    k.up = std::move(up);
    k.basis = basis;
    k.cuts = st.current;
    fire<QLVOcbnewnode>(kQlvoCbnewnode, nd.id, k.id, b);
    return k;
  }
  // The same with column j in [lo, up].
  Node child(const Node& nd, double bound, const std::shared_ptr<const std::vector<HighsInt>>& basis, int j, double lo,
             double up, int b) {
    std::vector<double> l = nd.lo, u = nd.up;
    l[j] = lo;
    u[j] = up;
    return child(nd, bound, basis, std::move(l), std::move(u), b);
  }

  // Branching on a stored object (of the lowest priority, the first stored among equals): one child
  // per branch with its bounds and rows (a branch with an empty box is left out), the preferred
  // branch next, the others queued.
  bool branchOnObject(const Node& nd, double bound, Node& next) {
    size_t pick = 0;
    for (size_t k = 1; k < st.stored.size(); ++k)
      if (st.stored[k].priority < st.stored[pick].priority) pick = k;
    BranchData d = std::move(st.stored[pick]);
    st.stored.clear();
    auto basis = nodeBasis();
    bool haveNext = false;
    for (int b = 0; b < static_cast<int>(d.branches.size()); ++b) {
      const BoBranch& br = d.branches[b];
      std::vector<double> lo = nd.lo, up = nd.up;
      for (size_t q = 0; q < br.bcol.size(); ++q) {
        int j = br.bcol[q];
        if (br.btype[q] == 'L')
          lo[j] = std::max(lo[j], br.bval[q]);
        else
          up[j] = std::min(up[j], br.bval[q]);
      }
      bool empty = false;
      for (int j = 0; j < n; ++j) empty |= lo[j] > up[j];
      if (empty) continue;
      Node k = child(nd, bound, basis, std::move(lo), std::move(up), b);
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

  std::shared_ptr<const std::vector<HighsInt>> nodeBasis() const {
    auto basis = std::make_shared<std::vector<HighsInt>>(cstat);
    basis->insert(basis->end(), rstat.begin(), rstat.end());
    return basis;
  }

  // Children of nd on column j: down (up <= split) and up (lo >= split + 1), or for a semi
  // column {0} and [lower, upper]. The preferred child is returned for plunging, the other queued.
  Node branch(const Node& nd, double bound, int j, double split, bool upFirst, bool semi) {
    auto basis = nodeBasis();
    Node down = semi ? child(nd, bound, basis, j, 0, 0, 0) : child(nd, bound, basis, j, nd.lo[j], split, 0);
    Node up = semi ? child(nd, bound, basis, j, m.lows()[j], nd.up[j], 1)
                   : child(nd, bound, basis, j, split + 1, nd.up[j], 1);
    open.push(upFirst ? std::move(down) : std::move(up));
    return upFirst ? up : down;
  }

  // chgbranchobject: the search's candidate lent as an object (branch 0 down, 1 up); an object
  // returned in its place, valid and of this problem, is the one branched on. Returned objects
  // belong to the library (refused ones are destroyed).
  void offerCandidate(const Node& nd, int j, double split, bool upFirst, bool semi) {
    BranchData d;
    d.branches.resize(2);
    d.branches[0] = BoBranch{{'U'}, {j}, {semi ? 0.0 : split}, {}};
    d.branches[1] = BoBranch{{'L'}, {j}, {semi ? m.lows()[j] : split + 1}, {}};
    d.preferred = upFirst ? 1 : 0;
    (void)nd;
    QLVObranchobject lent = boLend(p, std::move(d));
    cbFire<QLVOcbchgbranchobject>(p, kQlvoCbchgbranchobject, [&](QLVOcbchgbranchobject fn, void* data) {
      QLVObranchobject ret = nullptr;
      fn(p, data, lent, &ret);
      if (ret) {
        BranchData taken;
        if (boTake(p, ret, lent, taken)) {
          st.stored.clear();
          st.stored.push_back(std::move(taken));
        }
      }
      return 0;
    });
    boRelease(lent);
  }

  // An integral point rejected without a cut: integer column j (value v) splits the node into
  // x_j <= v - 1, x_j = v and x_j >= v + 1; the point's own part, where j is fixed, comes next.
  // Repeated, this fixes every integer column of the point's part, which is then dropped.
  Node separate(const Node& nd, double bound, int j, double v) {
    auto basis = nodeBasis();
    if (nd.lo[j] <= v - 1) open.push(child(nd, bound, basis, j, nd.lo[j], v - 1, 0));
    if (v + 1 <= nd.up[j]) open.push(child(nd, bound, basis, j, v + 1, nd.up[j], 2));
    return child(nd, bound, basis, j, v, v, 1);
  }

  void cutOff(int id) { fire<QLVOcbnodecutoff>(kQlvoCbnodecutoff, id); }

  // preintsol, then (if accepted and better) the new incumbent and intsol. True when accepted.
  bool offerSolution(const std::vector<double>& x, double key, bool& cutsAdded) {
    size_t before = st.current.size();
    int reject = 0;
    double cutoff = s * cutoffKey();
    cbFire<QLVOcbpreintsol>(p, kQlvoCbpreintsol, [&](QLVOcbpreintsol fn, void* data) {
      int r = 0;
      fn(p, data, 0, &r, &cutoff);
      if (r) reject = 1;
      return 0;
    });
    cutsAdded = st.current.size() != before;
    if (std::isfinite(cutoff) && std::fabs(cutoff) < kInf) userCutoff = std::min(userCutoff, s * cutoff);
    if (reject) return false;
    if (key < inc) {
      inc = key;
      incX = x;
      newIncumbent = true;
      fire<QLVOcbintsol>(kQlvoCbintsol);
    }
    return true;
  }

  // Processes one node: LP rounds, callbacks, then pruning, a solution or children. Returns true
  // with the child to plunge into.
  bool process(Node& nd, Node& next) {
    ++nodes;
    st.node = nd.id;
    st.parent = nd.parent;
    st.depth = nd.depth;
    st.current = nd.cuts;
    st.stored.clear();
    if (nd.id == 1) st.stored = std::move(rootObjects);  // objects stored before the solve
    if (fireFlag<QLVOcbprenode>(kQlvoCbprenode)) {
      fire<QLVOcbinfnode>(kQlvoCbinfnode);
      return false;
    }
    std::vector<double> x;
    double key = 0;
    bool warm = nd.parent && st.plunged;
    for (int round = 0;; ++round) {
      loadNode(nd, warm);
      warm = true;
      HighsInt status = solveLp(x, key);
      if (status == kHighsModelStatusOptimal)
        showPoint(x);
      else
        hidePoint();
      st.inLp = true;
      fire<QLVOcbnodelpsolved>(kQlvoCbnodelpsolved);
      if (status == kHighsModelStatusInterrupt || status == kHighsModelStatusTimeLimit ||
          status == kHighsModelStatusIterationLimit) {
        stopStatus = status == kHighsModelStatusInterrupt ? kHighsModelStatusInterrupt : status;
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
      if (key >= cutoffKey()) {
        cutOff(nd.id);
        return false;
      }
      if (fireFlag<QLVOcboptnode>(kQlvoCboptnode)) {
        fire<QLVOcbinfnode>(kQlvoCbinfnode);
        return false;
      }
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
      cstat.assign(n, 0);
      rstat.assign(Highs_getNumRow(h), 0);
      Highs_getBasis(h, cstat.data(), rstat.data());
      if (!st.stored.empty()) return branchOnObject(nd, key, next);
      bool up = false, semi = false;
      double split = 0;
      int j = chooseBranch(nd, x, up, split, semi);
      if (j < 0) {
        bool cutsAdded = false;
        if (offerSolution(x, key, cutsAdded)) return false;
        if (cutsAdded) {
          nd.cuts = st.current;
          if (round < kMaxCutRounds) continue;
        }
        j = unfixedInteger(nd);
        if (j < 0) return false;
        next = separate(nd, key, j, std::floor(x[j] + 0.5));
        return true;
      }
      if (j < p->ncols() && cbAny(p, kQlvoCbchgbranchobject)) {
        offerCandidate(nd, j, split, up, semi);
        if (!st.stored.empty()) return branchOnObject(nd, key, next);
      }
      next = branch(nd, key, j, split, up, semi);
      return true;
    }
  }

  // After a node: miplog (the first node, each new incumbent, every kMiplogEvery nodes; nonzero
  // stops the search) and gapnotify on the incumbent and the bound of the open nodes.
  void progress(const Node* next) {
    if (newIncumbent || nodes == 1 || nodes - miplogAt >= kMiplogEvery) {
      miplogAt = nodes;
      newIncumbent = false;
      if (cbFire<QLVOcbmiplog>(p, kQlvoCbmiplog, [&](QLVOcbmiplog fn, void* data) { return fn(p, data); }))
        requestStop(p, kQlvoStopUser);
    }
    if (!cbAny(p, kQlvoCbgapnotify)) return;
    double bound = inc;
    if (!open.empty()) bound = std::min(bound, open.top().bound);
    if (next) bound = std::min(bound, next->bound);
    bool haveX = !incX.empty();
    double gap = haveX ? std::fabs(inc - bound) / std::max(std::fabs(inc), 1e-10) : kInf;
    if (haveX && bound >= inc) gap = 0;
    gapNotify(p, gapTargets, haveX ? s * inc : s * kInf, std::isfinite(bound) ? s * bound : -s * kInf, gap, haveX);
  }

  void run(RunOut& o) {
    Node root;
    root.id = 1;
    root.lo.assign(m.lows(), m.lows() + n);
    root.up.assign(m.ups(), m.ups() + n);
    for (int j = 0; j < n; ++j) {  // relaxation of a semi-continuous column: [min(0, lower), upper]
      HighsInt t = m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j];
      if ((t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) && root.lo[j] > 0) root.lo[j] = 0;
    }
    Node cur = std::move(root), next;
    bool have = true;
    while (true) {
      if (!have) {
        while (!open.empty() && open.top().bound >= cutoffKey()) {
          cutOff(open.top().id);
          open.pop();
        }
        if (open.empty()) break;
        cur = open.top();
        open.pop();
        st.plunged = false;
      } else if (cur.bound >= cutoffKey()) {
        cutOff(cur.id);
        have = false;
        continue;
      }
      if (mustStop()) {
        open.push(std::move(cur));
        break;
      }
      have = process(cur, next);
      hidePoint();
      progress(have ? &next : nullptr);
      st.inLp = false;
      st.node = 0;
      if (stopStatus != kHighsModelStatusNotset) break;
      if (have) {
        cur = std::move(next);
        next = Node{};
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
      for (auto c = open; !c.empty(); c.pop()) bound = std::min(bound, c.top().bound);
    }
    o.primalStatus = haveX ? 2 : 0;
    o.obj = haveX ? s * inc : 0;
    o.bound = std::isfinite(bound) ? s * bound : s * -kInf;
    o.gap = haveX ? std::fabs(inc - bound) / std::max(std::fabs(inc), 1e-10) : kInf;
    if (haveX && bound >= inc) o.gap = 0;
    o.time = elapsed();
    o.nodes = nodes;
    o.iters = iters;
    if (haveX) o.colv = std::move(incX);
  }
};

}  // namespace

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

void runSearch(void* h, QLVOprob_s* p, HModel& m, const std::string& flags, int threads, RunOut& o) {
  applyOptions(h, p, flags, false, threads);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  m.finish();
  highsCheck(Highs_passLp(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), kHighsMatrixFormatColwise, p->sense,
                          m.offset, m.costs(), m.lows(), m.ups(), m.rlo.data(), m.rup.data(), m.astart.data(),
                          m.aidx.get(), m.aval.get()),
             "the node LP");
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setStringOptionValue(h, "solver", "simplex");
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);  // the search keeps its own clock
  notifyUserSolutions(p, false);                          // the search starts from no given solution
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
  Search srch(p, h, m, st);
  if (p->rootBranches) {  // stored before the solve: the root branches on them (one solve only)
    for (BranchData& d : p->rootBranches->objects)
      if (boValidate(p, d) == 0) srch.rootObjects.push_back(std::move(d));
    p->rootBranches.reset();
  }
  srch.run(o);
  fireEvent(p, kQlvoCbdestroymt);
}

}  // namespace qlvo
