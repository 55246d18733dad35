// Convex quadratic parts in the search (an LP/NLP branch and cut): a convex quadratic objective
// held by a column of its own t (its epigraph: t >= q(x) when minimised, t <= q(x) when a concave q
// is maximised) and convex quadratic rows whose sides the model leaves free. A convex function lies
// above each of its tangent planes, so the planes at any points are valid rows for every node:
// the node LP with them is a relaxation and its key a bound. At each node LP point the planes of
// the parts it violates join the LP for good and the node is solved again (a few rounds below the
// root; at an integral point until the point meets every part). At an integral point whose
// objective the planes still underestimate, the QP with the integer columns fixed (HiGHS) gives the
// best point of those integers and the plane there, after which the LP's key meets the QP's value
// (the planes at a QP's optimum leave its first-order conditions as they are). A point that
// becomes the incumbent has t set to q(x) and its key evaluated exactly.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

constexpr int kRootQuadRounds = 200;  // separation rounds at the root
constexpr int kNodeQuadRounds = 8;    // at a node whose LP point is fractional
constexpr int kIntQuadRounds = 60;    // at an integral point (Kelley's rounds where no QP closes it)
// a round lifting the key less than this share of it ends them (at the root, whose bound every
// node shares, a smaller one)
constexpr double kStallShare = 1e-5, kRootStallShare = 1e-9;
// planes idle for this many node LP runs (the root's: kRootPlaneIdle, the bound every node starts
// from) leave the LP, once at least kPlaneRoom of them (and a quarter of the planes) are
constexpr int kPlaneIdle = 10, kRootPlaneIdle = 100;
constexpr size_t kPlaneRoom = 32;

}  // namespace

double ConvexQuad::objective(const double* x) const {
  double v = 0;
  for (const Block& b : blocks) v += value(b, x, nullptr);
  return v;
}

double ConvexQuad::value(const Block& b, const double* x, std::vector<double>* g) const {
  double v = 0;
  for (const Term& e : b.terms) {
    if (e.i == e.j) {
      v += 0.5 * e.v * x[e.i] * x[e.i];
      if (g) (*g)[e.i] += e.v * x[e.i];
    } else {
      v += e.v * x[e.i] * x[e.j];
      if (g) (*g)[e.i] += e.v * x[e.j], (*g)[e.j] += e.v * x[e.i];
    }
  }
  return v;
}

double ConvexQuad::activity(const Row& r, const double* x, std::vector<double>* g) const {
  double v = 0;
  for (const Coef& c : r.lin) {
    v += c.val * x[c.idx];
    if (g) (*g)[c.idx] += c.val;
  }
  for (const Term& e : r.q) {
    if (e.i == e.j) {
      v += e.v * x[e.i] * x[e.i];
      if (g) (*g)[e.i] += 2 * e.v * x[e.i];
    } else {
      v += 2 * e.v * x[e.i] * x[e.j];
      if (g) (*g)[e.i] += 2 * e.v * x[e.j], (*g)[e.j] += 2 * e.v * x[e.i];
    }
  }
  return v;
}

double ConvexQuad::violation(const Row& r, const double* x) const {
  if (r.kind == kQuadRowCone) {
    double nr = 0;
    for (const Term& e : r.q)
      if (e.i != r.t) nr += e.v * x[e.i] * x[e.i];
    return std::sqrt(nr) - r.ct * x[r.t];
  }
  double a = activity(r, x, nullptr);
  return r.kind == kQuadRowConvexBelow ? a - r.side : r.side - a;
}

bool ConvexQuad::rowsHold(const double* x, double feasTol) const {
  for (const Row& r : rows)
    if (violation(r, x) > feasTol * std::max(1.0, std::fabs(r.side))) return false;
  return true;
}

std::shared_ptr<ConvexQuad> convexQuadOf(QLVOprob_s* p) {
  if (!p->nlcoefs.empty()) return nullptr;
  auto out = std::make_shared<ConvexQuad>();
  out->sense = p->sense;
  if (!p->objQ.empty()) {
    if (objectiveConvexity(p).verdict != kQuadConvex) return nullptr;
    // the blocks: columns joined by the form's terms (union-find)
    std::vector<int> root(p->ncols());
    for (int j = 0; j < p->ncols(); ++j) root[j] = j;
    auto find = [&](int j) {
      while (root[j] != j) j = root[j] = root[root[j]];
      return j;
    };
    for (auto& [key, v] : p->objQ)
      if (v != 0) root[find(key.first)] = find(key.second);
    std::vector<int> blockOf(p->ncols(), -1);
    for (auto& [key, v] : p->objQ) {
      if (v == 0) continue;
      int r = find(key.first);
      if (blockOf[r] < 0) blockOf[r] = static_cast<int>(out->blocks.size()), out->blocks.emplace_back();
      out->blocks[blockOf[r]].terms.push_back(ConvexQuad::Term{key.first, key.second, v});
    }
  }
  std::vector<double> colLo(p->lb.begin(), p->lb.end());
  for (int i = 0; i < p->nrows(); ++i) {
    if (!p->rowQ[i] || p->rowQ[i]->empty()) continue;
    ConvexQuad::Row r;
    r.row = i;
    double lo, up;
    rowHeld(p, i, lo, up);
    bool hasLin = false;
    for (auto& c : rowsOf(p)[i])
      if (c.val != 0) r.lin.push_back(c), hasLin = true;
    int cone = -1;
    r.kind = quadRowKind(*p->rowQ[i], hasLin, lo, up, colLo.data(), &cone);
    if (r.kind == kQuadRowNotConvex) return nullptr;
    r.side = r.kind == kQuadRowConcaveAbove ? lo : up;
    for (auto& [key, v] : *p->rowQ[i]) {
      if (v == 0) continue;
      r.q.push_back(ConvexQuad::Term{key.first, key.second, v});
      if (key.first == cone && key.second == cone) r.t = cone, r.ct = std::sqrt(-v);
    }
    out->rows.push_back(std::move(r));
  }
  return out;
}

// The planes at pt of the parts it violates: the rows' by more than a share of the tolerance, the
// objective's when the column t is below q by more than objTol (in the key's direction). Added to
// the LP for good, below the node cuts. The count.
int Search::quadSeparate(const std::vector<double>& pt, double objTol) {
  std::vector<NodeCut> add;
  std::vector<double>& g = quadGrad;
  g.assign(n, 0.0);
  // the plane gsign * g'x (+ the column extra) within rhs + gsign * g'pt, g's entries on the
  // columns of cols (each taken once, g left zero)
  std::vector<int> cols;
  auto plane = [&](char rtype, double rhs, double gsign, int extra) {
    NodeCut k;
    k.rtype = rtype;
    double r = rhs;
    for (int j : cols)
      if (g[j] != 0) {
        k.coefs.push_back(Coef{j, gsign * g[j]});
        r += gsign * g[j] * pt[j];
        g[j] = 0;
      }
    if (extra >= 0) k.coefs.push_back(Coef{extra, 1.0});
    k.rhs = r;
    add.push_back(std::move(k));
  };
  auto termCols = [&](const std::vector<ConvexQuad::Term>& terms) {
    for (const ConvexQuad::Term& e : terms) cols.push_back(e.i), cols.push_back(e.j);
  };
  for (const ConvexQuad::Row& r : quad->rows) {
    double viol = quad->violation(r, pt.data());
    if (viol <= 0.1 * feasTol * std::max(1.0, std::fabs(r.side))) continue;
    if (r.kind == kQuadRowCone) {
      double nr = viol + r.ct * pt[r.t];
      if (nr <= 1e-12) continue;
      NodeCut k;
      k.rtype = 'L';
      k.rhs = 0;
      for (const ConvexQuad::Term& e : r.q)
        if (e.i != r.t && pt[e.i] != 0) k.coefs.push_back(Coef{e.i, e.v * pt[e.i] / nr});
      k.coefs.push_back(Coef{r.t, -r.ct});
      add.push_back(std::move(k));
      continue;
    }
    // a'x + q(x0) + grad q(x0)'(x - x0) within the side: grad'x within side - (act - grad'x0)
    double act = quad->activity(r, pt.data(), &g);
    cols.clear();
    for (const Coef& c : r.lin) cols.push_back(c.idx);
    termCols(r.q);
    plane(r.kind == kQuadRowConvexBelow ? 'L' : 'G', r.side - act, 1.0, -1);
  }
  // each block's share of the tolerance
  double blockTol = objTol / std::max<size_t>(1, quad->blocks.size());
  for (size_t k = 0; k < quad->blocks.size(); ++k) {
    const ConvexQuad::Block& b = quad->blocks[k];
    double t = pt[b.tcol];
    int z = quadOnOff.empty() ? -1 : quadOnOff[k];
    if (z >= 0 && pt[z] > 1e-9 && std::isfinite(t)) {
      // v/2 x^2 on a column that is 0 when the binary z is: the perspective v/2 x^2 / z, and its
      // plane at the point's ratio r = x / z: t against v r x - v/2 r^2 z
      const ConvexQuad::Term& e = b.terms.front();
      double r = pt[e.i] / pt[z];
      if (!(s * (0.5 * e.v * r * pt[e.i] - t) > blockTol)) continue;
      NodeCut c;
      c.rtype = s == 1 ? 'G' : 'L';
      c.rhs = 0;
      c.coefs = {Coef{e.i, -e.v * r}, Coef{z, 0.5 * e.v * r * r}, Coef{b.tcol, 1.0}};
      add.push_back(std::move(c));
      continue;
    }
    double q = quad->value(b, pt.data(), nullptr);
    if (!(s * (q - t) > blockTol)) continue;
    // t >= q(x0) + grad'(x - x0) (t <= ... when maximised): t - grad'x against q(x0) - grad'x0
    quad->value(b, pt.data(), &g);
    cols.clear();
    termCols(b.terms);
    plane(s == 1 ? 'G' : 'L', q, -1.0, b.tcol);
  }
  if (add.empty()) return 0;
  if (!atNode || atNode->id == 1) quadPlanes.insert(quadPlanes.end(), add.begin(), add.end());
  lp.deleteRowsFrom(nrow0);
  lp.addRows(add);
  nrow0 += static_cast<int>(add.size());
  extraIdle.resize(nrow0 - m.nrow, 0);
  extraRoot.resize(nrow0 - m.nrow, atNode && atNode->id == 1);
  st.baseRows = nrow0;
  loadedCuts = -1;
  quadCuts += static_cast<int64_t>(add.size());
  return static_cast<int>(add.size());
}

bool Search::quadExact(std::vector<double>& pt, double& key, bool* converged) const {
  if (converged) *converged = true;
  if (!quad->rowsHold(pt.data(), feasTol)) return false;
  // the gap is measured as quadRound measures it: against the tolerance of the point's key with t as given
  double given = keyOf(pt), gap = 0;
  for (const ConvexQuad::Block& b : quad->blocks) {
    double q = quad->value(b, pt.data(), nullptr);
    gap += s * (q - pt[b.tcol]);
    pt[b.tcol] = q;
  }
  if (converged) *converged = gap <= quadObjTol(given);
  key = keyOf(pt);
  return true;
}

double Search::quadObjTol(double value) const {
  return std::max(1e-9, std::min(1e-6, 0.1 * relStop)) * std::max(1.0, std::fabs(value));
}

bool Search::quadIntegral() const {
  for (int j = 0; j < n; ++j) {
    HighsInt t = type(j);
    if (t == kHighsVarTypeContinuous) continue;
    double v = x[j];
    if (isSemi(j) && v > intTol && v < m.lows()[j] - intTol) return false;
    if (t == kHighsVarTypeSemiContinuous) continue;
    if (std::fabs(v - std::round(v)) > intTol) return false;
  }
  return true;
}

// The QP of the node with its integer columns fixed at the LP point's values (semi-continuous
// columns on the side the point is on) and the node's cuts: its optimum and the objective's plane
// there. At a node whose integer and semi-continuous columns are all settled (own) that optimum is
// the node's best point: kept (quadNodePt) to be offered as the node's solution once its callbacks
// have run; elsewhere it is offered as a heuristic's point. result: its key (INFINITY: none). True
// when it was solved.
bool Search::quadFixedQp(double& result, bool own) {
  result = INFINITY;
  if (!quadQp) quadQp = fixedIntegerModel(p, m, quad, threads, keyUnit, quadQpScale);
  fixedIntegerCuts(quadQp, quadQpScale, quadQpCuts, true);  // a point refused with a cut is not the QP's answer again
  std::vector<double> l = lo, u = up;
  for (int j = 0; j < n; ++j) {
    HighsInt t = type(j);
    if (j >= quad->blocks.front().tcol) {  // the blocks' columns, last in the model
      l[j] = u[j] = 0;
    } else if (isSemi(j)) {
      if (x[j] <= intTol) {
        l[j] = u[j] = 0;
      } else {
        l[j] = std::max(l[j], m.lows()[j]);
        if (t == kHighsVarTypeSemiInteger) l[j] = u[j] = std::round(x[j]);
      }
    } else if (t != kHighsVarTypeContinuous) {
      l[j] = u[j] = std::round(x[j]);
    }
    if (l[j] > u[j]) return false;
  }
  fixedIntegerBounds(quadQp, quadQpScale, l, u);
  // HiGHS measures its time limit on the instance's clocks, which add up over its runs unless zeroed
  double left = secondsLeft();
  if (left <= 0 || solveStopWanted(p)) {
    noteSubRun(kHighsModelStatusTimeLimit);
    return false;
  }
  Highs_setDoubleOptionValue(quadQp, "time_limit", std::isfinite(left) ? left : INFINITY);
  Highs_zeroAllClocks(quadQp);
  highsRun(quadQp);
  ++quadQps;
  HighsInt status = Highs_getModelStatus(quadQp);
  noteSubRun(status);
  if (status != kHighsModelStatusOptimal) return false;
  std::vector<double> pt(n);
  fixedIntegerSolution(quadQp, quadQpScale, pt);
  for (int j = 0; j < n; ++j) pt[j] = std::min(u[j], std::max(l[j], pt[j]));
  double key = 0;
  if (!quadExact(pt, key)) return false;
  if (pt != quadQpAt) {  // the planes at the QP's point, whatever t the LP had (once per point)
    quadQpAt = pt;
    std::vector<double> at = pt;
    for (const ConvexQuad::Block& b : quad->blocks) at[b.tcol] = -s * INFINITY;
    quadSeparate(at, 0.0);
  }
  if (own)
    quadNodePt = std::move(pt);
  else
    offerHeuristic(pt, key);
  result = key;
  return true;
}

// Planes that cut off the LP point x, taken at z = y + a (x - y) between the last QP's point y and
// x, no farther from y than the larger of 1 and y's size (a plane at a point far out has entries
// and a side as large as the point squared, an LP HiGHS may leave without a verdict). For a convex
// quadratic block the plane at z, at x, gains over the one at y (which the LP meets) by
// C a (1 - a/2), C = (x - y)'Q(x - y): the blocks x undercuts keep a share of at least a of it.
// Only the blocks whose t the point undercuts by more than their share of tol.
void Search::quadCutToward(double tol) {
  if (quadQpAt.size() != static_cast<size_t>(n)) return;
  const std::vector<double>& y = quadQpAt;
  double far = 0, size = 1;
  int cols = quad->blocks.front().tcol;  // the blocks' columns, last in the model, left out
  for (int j = 0; j < cols; ++j) far = std::max(far, std::fabs(x[j] - y[j])), size = std::max(size, std::fabs(y[j]));
  double a = far > size ? size / far : 1.0;
  std::vector<double> z(n);
  for (int j = 0; j < n; ++j) z[j] = y[j] + a * (x[j] - y[j]);
  double blockTol = tol / std::max<size_t>(1, quad->blocks.size());
  bool any = false;
  for (const ConvexQuad::Block& b : quad->blocks) {
    bool under = s * (quad->value(b, x.data(), nullptr) - x[b.tcol]) > blockTol;
    z[b.tcol] = under ? -s * INFINITY : s * INFINITY;  // the plane forced, or none
    any = any || under;
  }
  if (any) quadSeparate(z, 0.0);
}

// After the node's LP: planes of the parts its point violates, or at a node whose integers are all
// settled the QP of those integers, whose point is then the node's (quadNodePt). The node's round
// count and last key are the search's (quadHere, quadLastKey).
int Search::quadRound(double key) {
  quadNodePt.clear();
  bool integral = quadIntegral();
  double tol = quadObjTol(key);
  if (integral && quadIntHere < kIntQuadRounds && !quad->blocks.empty() && quad->rows.empty()) {
    double gap = 0;
    for (const ConvexQuad::Block& b : quad->blocks) gap += s * (quad->value(b, x.data(), nullptr) - x[b.tcol]);
    if (gap > tol) {
      bool semi = false;
      bool open = unsettled(semi) >= 0;
      double qpKey = INFINITY;
      std::vector<double> before = quadQpAt;
      if (quadFixedQp(qpKey, !open)) {
        // every integer settled at the node: the QP's point is the node's best (its cuts in the QP)
        if (!open) return kQuadGoOn;
        // the QP's point again, its planes already in: they leave the LP flat along them, and a
        // point far out on that flat (a free or wide column's bound) can still undercut the QP's
        // value by its rounding; planes that cut off the LP's own point instead
        if (quadQpAt == before) quadCutToward(tol);
        ++quadHere;
        ++quadIntHere;
        quadLastKey = key;
        return kQuadResolve;
      }
    }
  }
  if (integral ? quadIntHere >= kIntQuadRounds
               : quadHere >= (atNode && atNode->id == 1 ? kRootQuadRounds : kNodeQuadRounds))
    return kQuadGoOn;
  bool root = atNode && atNode->id == 1;
  if (!integral && quadHere > 0 &&
      key - quadLastKey < (root ? kRootStallShare : kStallShare) * std::max(1.0, std::fabs(key)))
    return kQuadGoOn;  // the planes barely lift this node's bound: branch
  if (quadSeparate(x, tol) == 0) return kQuadGoOn;
  ++(integral ? quadIntHere : quadHere);
  quadLastKey = key;
  return kQuadResolve;
}

// After an optimal node LP: each plane's count of runs since its dual was last nonzero.
void Search::quadPlanesUsed() {
  for (size_t k = 0; k < extraIdle.size(); ++k) {
    if (extraIdle[k] < 0) continue;
    size_t r = static_cast<size_t>(m.nrow) + k;
    extraIdle[k] = r < st.rowDual.size() && std::fabs(st.rowDual[r]) > 1e-9 ? 0 : extraIdle[k] + 1;
  }
}

// Between nodes: the planes idle for kPlaneIdle runs leave the LP once they are many (the planes of
// a block over many columns pile up over the nodes, a few of them in use at any point: every run paid
// for thousands of dense rows). They hold everywhere: one needed again is found again.
void Search::quadDropIdle() {
  auto idleAt = [&](size_t k) { return extraIdle[k] >= (extraRoot[k] ? kRootPlaneIdle : kPlaneIdle); };
  auto enough = [&](size_t idle) { return idle >= kPlaneRoom && 4 * idle >= extraIdle.size(); };
  size_t idle = 0;
  for (size_t k = 0; k < extraIdle.size(); ++k) idle += idleAt(k);
  if (!enough(idle)) return;
  std::vector<HighsInt> cs, rs;
  lp.getBasis(cs, rs);  // the last node's, its cuts' rows after nrow0
  // idle planes that are basic (their rows leave a basis of the others)
  auto drop = [&](size_t k) {
    size_t r = static_cast<size_t>(m.nrow) + k;
    return idleAt(k) && r < rs.size() && rs[r] == kHighsBasisStatusBasic;
  };
  idle = 0;
  for (size_t k = 0; k < extraIdle.size(); ++k) idle += drop(k);
  if (!enough(idle)) return;
  std::vector<NodeCut> keep;
  std::vector<int> keepIdle;
  std::vector<char> keepRoot;
  std::vector<HighsInt> keepStat(rs.begin(), rs.begin() + m.nrow);
  for (size_t k = 0; k < extraIdle.size(); ++k) {
    if (drop(k)) continue;
    NodeCut c;
    double lo = 0, up = 0;
    lp.getRow(m.nrow + static_cast<int>(k), c.coefs, lo, up);
    c.rtype = lo == up ? 'E' : std::isfinite(up) ? 'L' : 'G';
    c.rhs = std::isfinite(up) ? up : lo;
    keep.push_back(std::move(c));
    keepIdle.push_back(extraIdle[k]);
    keepRoot.push_back(extraRoot[k]);
    keepStat.push_back(rs[m.nrow + k]);
  }
  planesDropped += static_cast<int64_t>(extraIdle.size() - keep.size());
  lp.deleteRowsFrom(m.nrow);
  lp.addRows(keep);
  nrow0 = m.nrow + static_cast<int>(keep.size());
  st.baseRows = nrow0;
  loadedCuts = -1;
  extraIdle = std::move(keepIdle);
  extraRoot = std::move(keepRoot);
  lp.setBasis(cs, keepStat);  // refused when the node's cuts held basics of their own: the LP finds one
  conflicts.forgetCuts();
  quadQpAt.clear();  // the last QP's planes may have left
}

// Blocks of one square v/2 x^2 whose column is 0 whenever a binary z is (x >= 0 and a row
// a x - b z <= 0 of those two columns alone, a, b > 0): their planes are the perspective's.
void Search::quadFindOnOff() {
  quadOnOff.assign(quad->blocks.size(), -1);
  for (size_t k = 0; k < quad->blocks.size(); ++k) {
    const ConvexQuad::Block& b = quad->blocks[k];
    if (b.terms.size() != 1 || b.terms[0].i != b.terms[0].j) continue;
    int j = b.terms[0].i;
    if (!(gLo[j] >= 0)) continue;
    for (HighsInt e = m.starts()[j]; e < (j + 1 < n ? m.starts()[j + 1] : static_cast<HighsInt>(m.nnz)); ++e) {
      int i = m.indices()[e];
      if (m.rlen[i] != 2) continue;
      double a = m.values()[e];
      const Coef* row = m.rbeg[i];
      const Coef& other = row[0].idx == j ? row[1] : row[0];
      int z = other.idx;
      if (!isInt[z] || gLo[z] != 0 || gUp[z] != 1) continue;
      // a x + c z <= 0 with a > 0 > c, or >= 0 with a < 0 < c
      bool below = m.rup[i] == 0 && a > 0 && other.val < 0;
      bool above = m.rlo[i] == 0 && a < 0 && other.val > 0;
      if (below || above) {
        quadOnOff[k] = z;
        break;
      }
    }
  }
}

// HiGHS's runs (the root's, RINS) take the model with the planes found so far: a relaxation whose
// objective columns they bound.
void Search::quadHeurModel() {
  auto h = std::make_shared<HModel>(m);
  h->built = false;
  h->store = nullptr;
  h->storeCols = false;
  h->loaded.reset();
  for (const NodeCut& k : quadPlanes) {
    std::vector<Coef> c = k.coefs;
    std::sort(c.begin(), c.end(), [](const Coef& a, const Coef& b) { return a.idx < b.idx; });
    h->addRow(std::move(c), k.rtype == 'L' ? -INFINITY : k.rhs, k.rtype == 'G' ? INFINITY : k.rhs);
  }
  h->finish();
  heur = std::move(h);
}

// Before the root's LP: the objective's plane at the point of the bounds nearest to 0, so that t is
// bounded wherever the columns are.
void Search::quadStart() {
  if (quad->blocks.empty()) return;
  std::vector<double> pt(n);
  for (int j = 0; j < n; ++j) pt[j] = std::min(gUp[j], std::max(gLo[j], 0.0));
  for (const ConvexQuad::Block& b : quad->blocks) pt[b.tcol] = -s * INFINITY;
  quadSeparate(pt, 0.0);
}

// The LP of a node is unbounded while the planes leave t (or a row's columns) free along a ray:
// a plane far along the ray bounds it. False when no plane does (the problem is unbounded).
bool Search::quadUnbounded() {
  std::vector<double> ray;
  if (!lp.getPrimalRay(ray)) return false;
  double big = 0;
  for (double v : ray) big = std::max(big, std::fabs(v));
  if (!(big > 0)) return false;
  // A plane bounds the ray only where a block grows along it (d'Q d > 0) or a row fails far along
  // it; along a ray where none does (a linear part unbounded) planes cannot, however many.
  std::vector<double> dir(n), pt(n, 0.0);
  for (int j = 0; j < n; ++j) dir[j] = ray[j] / big;
  auto along = [&](double scale) {  // the ray's point at that length, within the node's bounds
    for (int j = 0; j < n; ++j) {
      double v = scale * dir[j];
      pt[j] = std::min(std::max(v, std::isfinite(lo[j]) ? lo[j] : v), std::isfinite(up[j]) ? up[j] : v);
    }
  };
  along(1e3);
  bool bounds = false;
  for (const ConvexQuad::Block& b : quad->blocks) {  // its growth against the ray's length in it
    double scale = 0, len = 0;
    for (const ConvexQuad::Term& e : b.terms) {
      scale = std::max(scale, std::fabs(e.v));
      len = std::max({len, std::fabs(dir[e.i]), std::fabs(dir[e.j])});
    }
    bounds |= len > 0 && std::fabs(quad->value(b, dir.data(), nullptr)) > 1e-12 * scale * len * len;
  }
  // a row that fails only further out (x^2 <= 1e8 along x): the first length of 1e3, 1e6 ... 1e15
  // at which one fails
  for (double scale = 1e3; !bounds && scale <= 1e15; scale *= 1e3) {
    along(scale);
    for (const ConvexQuad::Row& r : quad->rows) bounds |= quad->violation(r, pt.data()) > 0;
  }
  if (!bounds) return false;
  for (const ConvexQuad::Block& b : quad->blocks) pt[b.tcol] = -s * INFINITY;
  return quadSeparate(pt, 0.0) > 0;
}

}  // namespace qlvo
