// Proofs of HiGHS's root cuts. Its pool holds cuts that cut off points of the model (a continuous
// column of one row whose coefficient the cut doubles; others over columns of two rows), so a cut
// joins the search only once it is proved: max a'x <= b over a relaxation of the model, the rows
// that touch a column of the cut (one hop; further hops, up to the whole model, while a point of
// those rows breaks it) with their columns at the run's bounds and integrality. Leaving rows out
// makes the set larger, so a cut valid over it is valid over the model; the cuts proved join those
// rows for the proofs after them (rounds while one is proved). The bound comes from a small branch
// and bound of our own over HiGHS's LP, the LP's bound rounded down to the cut's step when every
// column of the cut is integer and its coefficients are multiples of one step; where its LPs do
// not close the tree, from the dual bound of HiGHS's MIP on those rows (without presolve, node-
// and time-limited). A cut whose proof fails or is not done is left out.
#include "search.h"
#include "highs/highs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlvo {

namespace {

constexpr int kFirstNodes = 16;  // LPs per proof while cheap proofs give rows to the others
constexpr int kProofNodes = 64;  // LPs per proof once they give none
constexpr int kMipNodes = 50;    // nodes of HiGHS's MIP on a proof's rows when the LPs do not do
constexpr int kMipRuns = 32;     // such runs for a pool
// The work of the proofs, in entries of the LPs solved (rows and columns counted as entries): at
// most this many per entry of the model, and this many in all (about 1.5 s). A budget of work, not
// of time, so that the cuts kept, and the search, are the same under any load and thread count.
constexpr int64_t kWorkPerEntry = 4000;
constexpr int64_t kWorkMax = 5000000;
constexpr double kProofIntTol = 1e-6;  // a value this close to a whole number counts as one

enum class Verdict { Proved, Broken, Undecided };

// A bound v on fixed + step * (a whole number), rounded down to such a value. The LP's value may lie
// below the true one by its tolerances (relative to its size): a value within a millionth of its
// size short of a step counts as that step.
double stepDown(double v, double fixed, double step) {
  double q = (v - fixed) / step;
  return fixed + step * std::floor(q + 1e-6 * std::max(1.0, std::fabs(q)));
}

class CutProver {
 public:
  CutProver(void* h, const HModel& m, const std::vector<double>& lo, const std::vector<double>& up,
            std::chrono::steady_clock::time_point until)
      : h_(h), until_(until), rowMark_(m.nrow, -1), colMark_(m.ncol, -1) {
    budget_ = std::min(kWorkMax, kWorkPerEntry * static_cast<int64_t>(m.starts()[m.ncol]));
    // the relaxed domain: a semi-continuous column down to 0, integer bounds rounded inward
    lo_.resize(m.ncol), up_.resize(m.ncol), int_.resize(m.ncol);
    for (int j = 0; j < m.ncol; ++j) {
      HighsInt t = m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j];
      bool semi = t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
      int_[j] = t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger;
      lo_[j] = semi ? std::min(0.0, lo[j]) : lo[j];
      up_[j] = up[j];
      if (int_[j]) {
        if (std::isfinite(lo_[j])) lo_[j] = std::ceil(lo_[j] - kProofIntTol);
        if (std::isfinite(up_[j])) up_[j] = std::floor(up_[j] + kProofIntTol);
      }
    }
    // the rows, each with its entries (the model is held column-wise), and each column's rows
    rows_.resize(m.nrow), colRows_.resize(m.ncol);
    rlo_.assign(m.rlo.begin(), m.rlo.begin() + m.nrow), rup_.assign(m.rup.begin(), m.rup.begin() + m.nrow);
    const HighsInt *cs = m.starts(), *ci = m.indices();
    const double* cv = m.values();
    for (int j = 0; j < m.ncol; ++j)
      for (HighsInt e = cs[j]; e < cs[j + 1]; ++e) {
        rows_[ci[e]].push_back(Coef{j, cv[e]});
        colRows_[j].push_back(ci[e]);
      }
  }

  // A proved cut is valid over the model: it joins the rows the later proofs draw on.
  void addRow(const NodeCut& c) {
    int i = static_cast<int>(rows_.size());
    rows_.push_back(c.coefs);
    double l, u;
    c.sides(l, u);
    rlo_.push_back(l), rup_.push_back(u);
    rowMark_.push_back(-1);
    for (const auto& q : c.coefs) colRows_[q.idx].push_back(i);
  }

  bool spent() const { return work_ >= budget_ || std::chrono::steady_clock::now() >= until_; }
  int nodeLimit = kFirstNodes;  // LPs per proof stage

  bool proves(const NodeCut& c) {
    std::vector<int> rows;
    for (const auto& q : c.coefs) addRowsOf(q.idx, rows);
    Verdict v = prove(c, rows);
    // a point of these rows breaks the cut: the rows one hop further, up to the whole model
    for (size_t done = 0; v == Verdict::Broken && rows.size() > done;) {
      size_t hop = rows.size();
      for (size_t k = done; k < hop; ++k)
        for (const auto& q : rows_[rows[k]]) addRowsOf(q.idx, rows);
      done = hop;
      if (rows.size() > hop) v = prove(c, rows);
    }
    for (int i : rows) rowMark_[i] = -1;
    return v == Verdict::Proved;
  }

 private:
  void addRowsOf(int j, std::vector<int>& rows) {
    for (int i : colRows_[j])
      if (rowMark_[i] < 0) {
        rowMark_[i] = static_cast<int>(rows.size());
        rows.push_back(i);
      }
  }

  // Branch and bound on max a'x (min for a >= cut) over the rows given (rowMark_ their positions).
  Verdict prove(const NodeCut& c, const std::vector<int>& rows) {
    // the columns: the cut's and those of the rows
    std::vector<int> cols;
    auto take = [&](int j) {
      if (colMark_[j] < 0) colMark_[j] = static_cast<int>(cols.size()), cols.push_back(j);
    };
    for (const auto& q : c.coefs) take(q.idx);
    for (int i : rows)
      for (const auto& q : rows_[i]) take(q.idx);
    Verdict v = solve(c, rows, cols);
    for (int j : cols) colMark_[j] = -1;
    return v;
  }

  Verdict solve(const NodeCut& c, const std::vector<int>& rows, const std::vector<int>& cols) {
    const int n = static_cast<int>(cols.size()), r = static_cast<int>(rows.size());
    double dir = c.rtype == 'L' ? 1.0 : -1.0;  // maximise dir * a'x: at most dir * rhs
    double limit = dir * c.rhs;
    double tol = 1e-6 * std::max(1.0, std::fabs(c.rhs));
    std::vector<double> cost(n, 0.0), lo(n), up(n), rlo(r), rup(r);
    for (const auto& q : c.coefs) cost[colMark_[q.idx]] += dir * q.val;
    for (int k = 0; k < n; ++k) lo[k] = lo_[cols[k]], up[k] = up_[cols[k]];
    for (int k = 0; k < r; ++k) rlo[k] = rlo_[rows[k]], rup[k] = rup_[rows[k]];
    // the rows' entries column by column
    std::vector<HighsInt> start(n + 1, 0), index;
    std::vector<double> value;
    for (int i : rows)
      for (const auto& q : rows_[i]) ++start[colMark_[q.idx] + 1];
    for (int k = 0; k < n; ++k) start[k + 1] += start[k];
    index.resize(start[n]), value.resize(start[n]);
    std::vector<HighsInt> at(start.begin(), start.end() - 1);
    for (int k = 0; k < r; ++k)
      for (const auto& q : rows_[rows[k]]) {
        HighsInt e = at[colMark_[q.idx]]++;
        index[e] = k, value[e] = q.val;
      }
    // One step of the cut over integer columns: dir * a'x = fixed + step * (a whole number).
    double step = 0, fixed = 0;
    for (int k = 0; k < n; ++k) {
      if (cost[k] == 0) continue;
      if (!int_[cols[k]] && lo[k] == up[k]) {
        fixed += cost[k] * lo[k];
      } else if (!int_[cols[k]]) {
        step = -1;
        break;
      } else if (step >= 0) {
        step = step == 0 ? std::fabs(cost[k]) : std::min(step, std::fabs(cost[k]));
      }
    }
    if (step > 0)
      for (int k = 0; k < n && step > 0; ++k)
        if (cost[k] != 0 && (int_[cols[k]] || lo[k] != up[k])) {
          double q = std::fabs(cost[k]) / step;
          if (std::fabs(q - std::round(q)) > 1e-9 * q) step = 0;
        }
    // an LP larger than the work left is not started (a model of many rows, reached by the hops)
    if (work_ + static_cast<int64_t>(index.size()) + n + r > budget_) return Verdict::Undecided;
    if (Highs_passLp(h_, n, r, static_cast<HighsInt>(index.size()), kHighsMatrixFormatColwise, kHighsObjSenseMaximize,
                     0.0, cost.data(), lo.data(), up.data(), rlo.data(), rup.data(), start.data(), index.data(),
                     value.data()) == kHighsStatusError)
      return Verdict::Undecided;
    // depth first: a node is the bounds it narrows, on top of its parent's
    struct Node {
      std::vector<BoundChange> changes;
    };
    std::vector<Node> stack(1);
    std::vector<double> x(n), l(n), u(n);
    for (int lps = 0; !stack.empty(); ++lps) {
      if (spent() || std::chrono::steady_clock::now() >= until_) return Verdict::Undecided;
      if (lps >= nodeLimit) return nodeLimit < kProofNodes ? Verdict::Undecided : byMip(lo, up, cols, limit + tol, step, fixed);
      Node node = std::move(stack.back());
      stack.pop_back();
      l = lo, u = up;
      for (const auto& b : node.changes) l[b.col] = b.lo, u[b.col] = b.up;
      if (Highs_changeColsBoundsByRange(h_, 0, n - 1, l.data(), u.data()) == kHighsStatusError)
        return Verdict::Undecided;
      highsRun(h_);
      work_ += static_cast<int64_t>(index.size()) + n + r;
      HighsInt st = Highs_getModelStatus(h_);
      if (st == kHighsModelStatusInfeasible) continue;
      if (st != kHighsModelStatusOptimal) return Verdict::Undecided;
      double val = Highs_getObjectiveValue(h_);
      if (step > 0) val = stepDown(val, fixed, step);
      if (val <= limit + tol) continue;
      Highs_getSolution(h_, x.data(), nullptr, nullptr, nullptr);
      // the branching column: the most fractional of the cut's own, else of the others
      int pick = -1;
      double best = kProofIntTol;
      bool inCut = false;
      for (int k = 0; k < n; ++k) {
        if (!int_[cols[k]]) continue;
        double f = std::fabs(x[k] - std::round(x[k]));
        bool own = cost[k] != 0;
        if (f > kProofIntTol && ((own && !inCut) || (own == inCut && f > best))) pick = k, best = f, inCut = own;
      }
      if (pick < 0) return Verdict::Broken;  // a point of these rows breaks the cut
      Node down = node, upper = std::move(node);
      down.changes.push_back(BoundChange{pick, l[pick], std::floor(x[pick])});
      upper.changes.push_back(BoundChange{pick, std::ceil(x[pick]), u[pick]});
      stack.push_back(std::move(down));
      stack.push_back(std::move(upper));
    }
    return Verdict::Proved;
  }

  private:
  // HiGHS's MIP on the LP loaded (its columns' integrality set, without presolve): its dual bound
  // under the node and time limits, rounded as the LP's.
  Verdict byMip(std::vector<double>& lo, std::vector<double>& up, const std::vector<int>& cols, double at,
                double step, double fixed) {
    const HighsInt n = static_cast<HighsInt>(cols.size());
    std::vector<HighsInt> integ(n);
    for (HighsInt k = 0; k < n; ++k) integ[k] = int_[cols[k]] ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
    if (mipRuns_ >= kMipRuns) return Verdict::Undecided;
    ++mipRuns_;
    double secs = std::chrono::duration<double>(until_ - std::chrono::steady_clock::now()).count();
    if (!(secs > 0) || Highs_changeColsBoundsByRange(h_, 0, n - 1, lo.data(), up.data()) == kHighsStatusError ||
        Highs_changeColsIntegralityByRange(h_, 0, n - 1, integ.data()) == kHighsStatusError)
      return Verdict::Undecided;
    Highs_setDoubleOptionValue(h_, "time_limit", secs);
    Highs_setIntOptionValue(h_, "mip_max_nodes", kMipNodes);
    HighsInt rc = highsRun(h_);
    HighsInt st = Highs_getModelStatus(h_);
    Highs_setDoubleOptionValue(h_, "time_limit", INFINITY);
    if (rc == kHighsStatusError) return Verdict::Undecided;
    if (st == kHighsModelStatusInfeasible) return Verdict::Proved;
    double bound = INFINITY;
    if (Highs_getDoubleInfoValue(h_, "mip_dual_bound", &bound) != kHighsStatusOk || !std::isfinite(bound))
      return Verdict::Undecided;
    if (step > 0) bound = stepDown(bound, fixed, step);
    return bound <= at ? Verdict::Proved : Verdict::Undecided;
  }

  void* h_;
  std::chrono::steady_clock::time_point until_;
  int64_t work_ = 0, budget_ = 0;
  int mipRuns_ = 0;
  std::vector<double> lo_, up_;
  std::vector<char> int_;
  std::vector<std::vector<Coef>> rows_;  // the model's rows, then the cuts proved
  std::vector<double> rlo_, rup_;
  std::vector<std::vector<int>> colRows_;
  std::vector<int> rowMark_, colMark_;  // position in the proof's rows / columns, -1 when out
};

void resetProofOptions(void* h) {
  Highs_setStringOptionValue(h, "presolve", "choose");
  Highs_setIntOptionValue(h, "mip_max_nodes", std::numeric_limits<HighsInt>::max());
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
  Highs_clearModel(h);
}

}  // namespace

void keepProvedCuts(const HModel& m, const std::vector<double>& lo, const std::vector<double>& up,
                    std::vector<NodeCut>& cuts, std::chrono::steady_clock::time_point until) {
  if (cuts.empty()) return;
  SpareHighs spare(resetProofOptions);
  void* h = spare.get();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setStringOptionValue(h, "presolve", "off");
  CutProver prover(h, m, lo, up, until);
  // rounds over the cuts not proved yet, while a round proves one (the few LPs first, then more)
  std::vector<char> proved(cuts.size(), 0);
  for (bool more = true; more && !prover.spent();) {
    more = false;
    for (size_t k = 0; k < cuts.size(); ++k)
      if (!proved[k] && prover.proves(cuts[k])) {
        proved[k] = 1, more = true;
        prover.addRow(cuts[k]);
      }
    if (!more && prover.nodeLimit < kProofNodes) prover.nodeLimit = kProofNodes, more = true;
  }
  size_t kept = 0;
  for (size_t k = 0; k < cuts.size(); ++k)
    if (proved[k]) {
      if (kept != k) cuts[kept] = std::move(cuts[k]);
      ++kept;
    }
  cuts.resize(kept);
}

}  // namespace qlvo
