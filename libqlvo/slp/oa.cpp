// Outer approximation (Kelley's cutting planes with MIP subproblems) for mixed-integer problems
// whose objective is linear and whose nonlinear rows are convex quadratic rows.
//
// A convex row lies above each of its tangent planes, so the tangent planes at any points are
// valid linear rows: the MIP of the linear rows plus such planes is a relaxation, and its optimum
// a lower bound. Each round solves it, adds the planes at its solution for the rows that solution
// violates, and stops when no row is violated beyond a small tolerance: that point is then
// optimal for the problem up to the tolerance. For a cone row sqrt(sum c_i x_i^2) <= sqrt(c_t) t
// the plane is taken on the cone (the supporting plane along the point's direction), which is the
// tightest cut there; the quadratic form r'r - t^2 itself is not convex, its tangent planes are not
// valid cuts.
#include "slp.h"

#include <algorithm>
#include <cmath>

#include "highs/highs.h"
#include "interfaces/highs_c_api.h"

namespace qlvo {

namespace {

enum class RowKind { kConvexBelow, kConcaveAbove, kCone };

struct ConvexRow {
  RowKind kind;
  std::vector<int> cols;  // cone: the summed columns, with their coefficients
  std::vector<double> coef;
  int t = -1;  // cone: the bounding column and sqrt(c_t)
  double ct = 0;
};

// The kind of nonlinear row k, or false when the row is not convex in a form handled here.
bool classify(const OaInput& in, int k, ConvexRow& out) {
  const RowFn& f = in.fn.rows[k];
  if (!f.coefs.empty() || !f.q) return false;
  QLVOprob_s* p = in.fn.p;
  int i = f.row;
  bool hasLin = false;
  for (auto& c : rowsOf(p)[i]) hasLin |= c.val != 0;
  int neg = -1;
  switch (quadRowKind(*f.q, hasLin, in.rowLo[i], in.rowUp[i], in.colLo.data(), &neg)) {
    case kQuadRowCone:
      out.kind = RowKind::kCone;
      out.cols.clear();
      out.coef.clear();
      for (auto& [key, v] : *f.q) {
        if (v == 0) continue;
        if (key.first == neg) {
          out.t = neg;
          out.ct = std::sqrt(-v);
        } else {
          out.cols.push_back(key.first);
          out.coef.push_back(v);
        }
      }
      return true;
    case kQuadRowConvexBelow:
      out.kind = RowKind::kConvexBelow;
      return true;
    case kQuadRowConcaveAbove:
      out.kind = RowKind::kConcaveAbove;
      return true;
    default:
      return false;
  }
}

struct Cuts {
  std::vector<double> lo, up, val;
  std::vector<HighsInt> start, idx;
  void clear() { lo.clear(), up.clear(), val.clear(), start.clear(), idx.clear(); }
  void begin() { start.push_back(static_cast<HighsInt>(idx.size())); }
  void term(int j, double v) {
    if (v != 0) idx.push_back(j), val.push_back(v);
  }
};

}  // namespace

bool oaApplies(const OaInput& in) {
  QLVOprob_s* p = in.fn.p;
  if (!p->objQ.empty() || !p->nlcoefs.empty()) return false;
  ConvexRow r;
  for (int k = 0; k < static_cast<int>(in.fn.rows.size()); ++k)
    if (!classify(in, k, r)) return false;
  return true;
}

OaOutcome oaSolve(const OaInput& in, void* h, std::vector<double>& x, int64_t& rounds) {
  QLVOprob_s* p = in.fn.p;
  int n = in.fn.n, m = in.fn.m, K = static_cast<int>(in.fn.rows.size());
  std::vector<ConvexRow> kinds(K);
  for (int k = 0; k < K; ++k)
    if (!classify(in, k, kinds[k])) return OaOutcome::kNotSolved;

  // the linear rows, the objective (minimised), the integers
  std::vector<double> cost(n), rl, ru, val;
  std::vector<HighsInt> st, idx, integ(n, kHighsVarTypeContinuous);
  for (int j = 0; j < n; ++j) {
    cost[j] = p->sense * p->obj[j];
    if (in.integer[j]) integ[j] = kHighsVarTypeInteger;
  }
  for (int i = 0; i < m; ++i) {
    if (in.fn.rowFn[i] >= 0 || p->rtype[i] == 'N') continue;
    st.push_back(static_cast<HighsInt>(idx.size()));
    for (auto& c : rowsOf(p)[i]) idx.push_back(c.idx), val.push_back(c.val);
    rl.push_back(in.rowLo[i]);
    ru.push_back(in.rowUp[i]);
  }
  st.push_back(static_cast<HighsInt>(idx.size()));
  if (Highs_passModel(h, n, static_cast<HighsInt>(rl.size()), static_cast<HighsInt>(idx.size()), 0,
                      kHighsMatrixFormatRowwise, kHighsHessianFormatTriangular, kHighsObjSenseMinimize, 0.0,
                      cost.data(), in.colLo.data(), in.colUp.data(), rl.data(), ru.data(), st.data(), idx.data(),
                      val.data(), nullptr, nullptr, nullptr, integ.data()) == kHighsStatusError)
    return OaOutcome::kNotSolved;  // (the local search takes the problem)
  double gap = 0;
  Highs_getDoubleOptionValue(h, "mip_rel_gap", &gap);
  // While the planes are far from the rows, the subproblems need not be solved to the last digit.
  constexpr double kGap = 1e-7, kLooseGap = 1e-3;
  bool loose = true;
  Highs_setDoubleOptionValue(h, "mip_rel_gap", kLooseGap);
  Highs_setStringOptionValue(h, "presolve", "on");

  // tangent planes at the given point x0 (if any), so that the first round is bounded
  Cuts cuts;
  SparseGrad g;
  auto addCuts = [&](const std::vector<double>& pt, bool onlyViolated, double tol) {
    int added = 0;
    for (int k = 0; k < K; ++k) {
      const ConvexRow& r = kinds[k];
      int i = in.fn.rows[k].row;
      if (r.kind == RowKind::kCone) {
        double nr = 0;
        for (size_t a = 0; a < r.cols.size(); ++a) nr += r.coef[a] * pt[r.cols[a]] * pt[r.cols[a]];
        nr = std::sqrt(nr);
        double viol = nr - r.ct * pt[r.t];
        if (nr <= 1e-12 || (onlyViolated && viol <= tol * (1 + r.ct * std::fabs(pt[r.t])))) continue;
        cuts.begin();
        for (size_t a = 0; a < r.cols.size(); ++a) cuts.term(r.cols[a], r.coef[a] * pt[r.cols[a]] / nr);
        cuts.term(r.t, -r.ct);
        cuts.lo.push_back(-INFINITY);
        cuts.up.push_back(0.0);
        ++added;
        continue;
      }
      g.clear();
      double act = 0;
      if (!in.fn.rowActivity(k, pt.data(), act, &g)) continue;
      double bound = r.kind == RowKind::kConvexBelow ? in.rowUp[i] : in.rowLo[i];
      double viol = r.kind == RowKind::kConvexBelow ? act - bound : bound - act;
      if (onlyViolated && viol <= tol * (1 + std::fabs(bound))) continue;
      std::sort(g.begin(), g.end(), [](auto& a, auto& b) { return a.first < b.first; });
      double rhs = bound - act;
      cuts.begin();
      for (size_t a = 0; a < g.size();) {
        int j = g[a].first;
        double v = 0;
        for (; a < g.size() && g[a].first == j; ++a) v += g[a].second;
        cuts.term(j, v);
        rhs += v * pt[j];
      }
      cuts.lo.push_back(r.kind == RowKind::kConvexBelow ? -INFINITY : rhs);
      cuts.up.push_back(r.kind == RowKind::kConvexBelow ? rhs : INFINITY);
      ++added;
    }
    if (added == 0) return 0;
    cuts.begin();
    HighsInt nnz = static_cast<HighsInt>(cuts.idx.size());
    Highs_addRows(h, added, cuts.lo.data(), cuts.up.data(), nnz, cuts.start.data(), cuts.idx.data(), cuts.val.data());
    cuts.clear();
    return added;
  };
  constexpr double kTol = 1e-6;
  addCuts(x, false, kTol);
  OaOutcome out = OaOutcome::kNotSolved;
  std::vector<double> sol(n);
  for (rounds = 0; rounds < 1000; ++rounds) {
    if (in.stop && in.stop()) {
      out = OaOutcome::kStopped;
      break;
    }
    Highs_setDoubleOptionValue(h, "time_limit", in.timeLeft());
    highsRun(h);
    HighsInt status = Highs_getModelStatus(h);
    if (status == kHighsModelStatusTimeLimit || status == kHighsModelStatusInterrupt) {
      in.stop();  // notes the reason
      out = OaOutcome::kStopped;
      break;
    }
    if (status == kHighsModelStatusInfeasible) {
      out = OaOutcome::kInfeasible;
      break;
    }
    HighsInt ps = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &ps);
    if (status != kHighsModelStatusOptimal || ps != 2) break;  // unbounded, limits: not for this method
    Highs_getSolution(h, sol.data(), nullptr, nullptr, nullptr);
    for (int j = 0; j < n; ++j)
      if (in.integer[j]) sol[j] = std::round(sol[j]);
    if (addCuts(sol, true, kTol) == 0) {
      if (loose) {  // solve again to the tight gap before taking the point
        loose = false;
        Highs_setDoubleOptionValue(h, "mip_rel_gap", kGap);
        continue;
      }
      x = sol;
      out = OaOutcome::kOptimal;
      ++rounds;
      break;
    }
  }
  Highs_setDoubleOptionValue(h, "mip_rel_gap", gap);
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
  Highs_setStringOptionValue(h, "presolve", "off");
  return out;
}

}  // namespace qlvo
