// A point's continuous columns settled for its integers: the point is rounded onto its integer
// columns and into its bounds before it is reported, which moves the rows' activities (a row of
// unit coefficients off by 2e-6 where the LP point met it within 1e-7). The continuous columns then
// go where the LP of the model with those integers fixed puts them (with a convex quadratic
// objective, its QP: the best point of those integers), and a point becomes the incumbent only
// when it meets the problem's bounds, integrality and rows as the solve's final check reads them.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

// A point whose rows are off by less than this share of the feasibility tolerance is left as it
// is (a linear objective: its continuous columns are the node LP's optimum already).
constexpr double kSettleShare = 0.1;

}  // namespace

void* fixedIntegerModel(QLVOprob_s* p, const HModel& m, const ConvexQuad* quad, int threads, double unit,
                        std::vector<double>& scale) {
  void* h = highsSpare();
  applyOptions(h, p, "", false, threads);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setStringOptionValue(h, "presolve", "off");
  int n = m.ncol;
  std::vector<double> cost(m.costs(), m.costs() + n), clo(n, 0.0), cup(n, 0.0);
  bool hessian = quad && !quad->blocks.empty();
  if (hessian)
    for (const ConvexQuad::Block& b : quad->blocks) cost[b.tcol] = 0;
  bool negate = p->sense == -1;
  if (negate)
    for (double& c : cost) c = -c;
  std::vector<HighsInt> qs, qi;
  std::vector<double> qv;
  scale.clear();
  if (hessian) hessianOf(p, n, negate, qs, qi, qv);
  for (double& v : qv) v *= unit;
  std::vector<double> av(m.values(), m.values() + m.nnz);
  if (!qv.empty()) {
    // HiGHS's QP stops once its reduced gradients are below an absolute tolerance: a column whose
    // curvature is 2^-30 of the largest (the objective's unit brings that to 1) keeps a gradient
    // below it far from its best value, and the QP's point is then not the optimum of those
    // integers. In units 2^e that bring each diagonal entry to about 1 every column's gradient is
    // measured alike (powers of two: the instance is the model exactly).
    scale.assign(n, 1.0);
    for (int j = 0; j < n; ++j)
      for (HighsInt k = qs[j]; k < (j + 1 < n ? qs[j + 1] : static_cast<HighsInt>(qi.size())); ++k)
        if (qi[k] == j && qv[k] > 0) scale[j] = std::ldexp(1.0, std::clamp(-std::ilogb(qv[k]) / 2, -60, 60));
    for (int j = 0; j < n; ++j) {
      cost[j] *= scale[j];
      for (HighsInt k = qs[j]; k < (j + 1 < n ? qs[j + 1] : static_cast<HighsInt>(qi.size())); ++k)
        qv[k] *= scale[j] * scale[qi[k]];
      for (HighsInt k = m.starts()[j]; k < (j + 1 < n ? m.starts()[j + 1] : static_cast<HighsInt>(m.nnz)); ++k)
        av[k] *= scale[j];
    }
  }
  highsCheck(Highs_passModel(h, n, m.nrow, static_cast<HighsInt>(m.nnz), static_cast<HighsInt>(qv.size()),
                             kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, kHighsObjSenseMinimize,
                             negate ? -m.offset : m.offset, cost.data(), clo.data(), cup.data(), m.rlo.data(),
                             m.rup.data(), m.starts(), m.indices(), av.data(), qv.empty() ? nullptr : qs.data(),
                             qv.empty() ? nullptr : qi.data(), qv.empty() ? nullptr : qv.data(), nullptr),
             "the model of fixed integers");
  return h;
}

void fixedIntegerBounds(void* h, const std::vector<double>& scale, std::vector<double> l, std::vector<double> u) {
  for (size_t j = 0; j < scale.size(); ++j) l[j] /= scale[j], u[j] /= scale[j];
  highsCheck(Highs_changeColsBoundsByRange(h, 0, static_cast<HighsInt>(l.size()) - 1, l.data(), u.data()),
             "the bounds of fixed integers");
}

void fixedIntegerSolution(void* h, const std::vector<double>& scale, std::vector<double>& out) {
  Highs_getSolution(h, out.data(), nullptr, nullptr, nullptr);
  for (size_t j = 0; j < scale.size(); ++j) out[j] *= scale[j];
}

void Search::fixedIntegerCuts(void* h, const std::vector<double>& scale, int& loaded, bool inNode) {
  static const std::vector<int> none;
  int want = st.listFor(inNode ? st.current : none);
  if (want == loaded) return;
  HighsInt nr = Highs_getNumRow(h);
  if (nr > m.nrow) highsCheck(Highs_deleteRowsByRange(h, m.nrow, nr - 1), "the node's cuts");
  std::vector<HighsInt> start, idx;
  std::vector<double> val, rlo, rup;
  for (int c : st.lists[want]) {
    const NodeCut& k = st.cutRows[c];
    start.push_back(static_cast<HighsInt>(idx.size()));
    for (const Coef& e : k.coefs) idx.push_back(e.idx), val.push_back(scale.empty() ? e.val : e.val * scale[e.idx]);
    double l = 0, u = 0;
    k.sides(l, u);
    rlo.push_back(l);
    rup.push_back(u);
  }
  if (!start.empty())
    highsCheck(Highs_addRows(h, static_cast<HighsInt>(start.size()), rlo.data(), rup.data(),
                             static_cast<HighsInt>(idx.size()), start.data(), idx.data(), val.data()),
               "the node's cuts");
  loaded = want;
}

double Search::rowExcess(const std::vector<double>& pt) const {
  double worst = 0;
  for (int i = 0; i < m.nrow; ++i) {
    double act = 0;
    for (int k = 0; k < m.rlen[i]; ++k) act += m.rbeg[i][k].val * pt[m.rbeg[i][k].idx];
    worst = std::max(worst, std::max(m.rlo[i] - act, act - m.rup[i]));
  }
  return worst;
}

// The model's bounds narrowed by what the node's callbacks and branchings set on its path (the
// changes propagation found are left out: they are what the rows imply, with a little room).
void Search::ownBounds(std::vector<double>& l, std::vector<double>& u) const {
  l.assign(m.lows(), m.lows() + n);
  u.assign(m.ups(), m.ups() + n);
  for (int j = 0; j < n; ++j)
    if (isSemi(j)) l[j] = std::min(l[j], 0.0);
  auto take = [&](const std::vector<BoundChange>& changes) {
    for (const BoundChange& c : changes) l[c.col] = std::max(l[c.col], c.lo), u[c.col] = std::min(u[c.col], c.up);
  };
  for (const NodePath* q = atNode ? atNode->path.get() : nullptr; q; q = q->parent.get())
    if (!q->settled) take(q->changes);
  take(fixings);
}

HighsInt Search::fixedIntegerPoint(const std::vector<double>& pt, std::vector<double>& out, bool own) {
  // the continuous columns within the node's bounds when the point is (a point of the node), else
  // within the search's; own: within the model's own bounds and the node's narrowings (ownBounds)
  bool atNode = lo.size() == static_cast<size_t>(n) && up.size() == static_cast<size_t>(n);
  for (int j = 0; j < n && atNode; ++j)
    atNode = pt[j] >= lo[j] - feasTol && pt[j] <= up[j] + feasTol;
  if (own && !atNode) return kHighsModelStatusNotset;  // a heuristic's point: refused, nothing dropped
  std::vector<double> ol, ou;
  if (own) ownBounds(ol, ou);
  const std::vector<double>& bl = own ? ol : atNode ? lo : gLo;
  const std::vector<double>& bu = own ? ou : atNode ? up : gUp;
  std::vector<double> l(n), u(n);
  for (int j = 0; j < n; ++j) {
    HighsInt t = type(j);
    double a = bl[j], b = bu[j];
    if (isSemi(j)) {  // on the side of its gap the point is on
      if (pt[j] <= intTol)
        a = b = 0;
      else if (t == kHighsVarTypeSemiInteger)
        a = b = pt[j];
      else
        a = std::max(a, m.lows()[j]);
    } else if (t != kHighsVarTypeContinuous) {
      a = b = pt[j];
    }
    if (a > b) return kHighsModelStatusInfeasible;
    l[j] = a, u[j] = b;
  }
  if (quad)  // the objective's own columns: set from the point found
    for (const ConvexQuad::Block& blk : quad->blocks) l[blk.tcol] = u[blk.tcol] = 0;
  bool free = false;  // a continuous column left to move
  for (int j = 0; j < n && !free; ++j) free = l[j] < u[j];
  if (!free) return kHighsModelStatusNotset;
  if (secondsLeft() <= 0 || solveStopWanted(p)) {
    noteSubRun(kHighsModelStatusTimeLimit);
    return kHighsModelStatusTimeLimit;
  }
  if (!settleLp) settleLp = fixedIntegerModel(p, m, quad, threads, keyUnit, settleScale);
  fixedIntegerCuts(settleLp, settleScale, settleCuts, atNode);
  fixedIntegerBounds(settleLp, settleScale, l, u);
  double left = secondsLeft();
  Highs_setDoubleOptionValue(settleLp, "time_limit", std::isfinite(left) ? left : INFINITY);
  Highs_zeroAllClocks(settleLp);
  highsRun(settleLp);
  ++settleRuns;
  HighsInt status = Highs_getModelStatus(settleLp);
  noteSubRun(status);
  if (status != kHighsModelStatusOptimal) return status;
  out.assign(n, 0.0);
  fixedIntegerSolution(settleLp, settleScale, out);
  for (int j = 0; j < n; ++j) out[j] = std::min(u[j], std::max(l[j], out[j]));
  return status;
}

void Search::settleContinuous(std::vector<double>& pt, double& key) {
  settledEmpty = false;
  // quadratic rows are out of reach of HiGHS's QP: such points stay as they are
  bool qp = quad && !quad->blocks.empty();
  if (quad && !quad->rows.empty()) return;
  double excess = rowExcess(pt);
  if (!qp && excess <= kSettleShare * feasTol) return;
  // within the node's bounds first; a point that still fails the rows then within the model's own
  // bounds on the continuous columns: propagation leaves a little room beyond the bounds the rows
  // imply, which a point of a node can take and the rows then miss once its integers are rounded
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && holdsAsReported(pt)) return;
    std::vector<double> alt;
    HighsInt status = fixedIntegerPoint(pt, alt, pass == 1);
    if (status != kHighsModelStatusOptimal) {
      // no point at all with those integers and the model's bounds: the integers' region is empty
      settledEmpty = pass == 1 && status == kHighsModelStatusInfeasible;
      continue;
    }
    double altKey = keyOf(alt);
    if (quad && !quadExact(alt, altKey)) continue;
    double altExcess = rowExcess(alt);
    // the settled point where it meets the rows no worse, and is no worse for the objective unless
    // the point broke a row beyond the tolerance
    bool rows = altExcess <= std::max(excess, kSettleShare * feasTol);
    bool better = altKey <= key + 1e-9 * std::max(1.0, std::fabs(key)) || excess > feasTol;
    if (rows && better) pt = std::move(alt), key = altKey, excess = altExcess;
  }
}

bool Search::holdsAsReported(const std::vector<double>& pt) const {
  return pt.size() >= static_cast<size_t>(p->ncols()) && acceptable(p, pt.data(), true);
}

}  // namespace qlvo
