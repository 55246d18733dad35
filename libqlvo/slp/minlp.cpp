// Branch and bound over the integer columns of a nonlinear problem whose nonlinear part is not
// convex in a form outer approximation takes. Each node is a local solve of the continuous
// relaxation (the integer columns continuous, their bounds narrowed to the node's) on a copy of the
// problem, from the point of its parent. A relaxation whose point is integral gives a candidate,
// mended by a solve with the integers fixed at their values; a fractional one is rounded now and
// then (the same fixing solve) and split at its most fractional integer column, the nearer side
// searched first. A node whose relaxation is no better than the best point is left (a local value
// is no bound: the search is local, as the heuristic branch and bound of mixed-integer nonlinear
// solvers). A node whose relaxation finds no point is not given up on a local verdict while its box
// is small (unless the rows are convex, which makes the verdict a proof): where fixing the integers
// leaves no column free, every integer point of the box is evaluated, else the box is split at its
// middle. Infeasibility is claimed only when every node was refused with proof.
#include "analyses/analyses.h"
#include "highs/highs.h"
#include "slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// Integer points of a node's box evaluated one by one where its relaxation finds no point and
// fixing the integers leaves no column free; a box split at its middle where a relaxation found no
// point and its columns need solves (each child a solve).
constexpr double kEnumerate = 4096, kSplitFailed = 64;
// A fractional relaxation is rounded at every node until a point is found, then at every eighth.
constexpr int64_t kRoundEvery = 8;

struct Node {
  std::vector<double> lo, up;  // of the integer columns, in ints order
  std::vector<double> start;   // where the relaxation starts
  double est = -INFINITY;      // the parent's relaxation value (minimised)
};

class Search {
 public:
  explicit Search(const MinlpInput& in)
      : in_(in), p_(in.p), fn_(in.p), copy_(in.p, in.p), c_(copy_.c), n_(fn_.n) {
    for (int j = 0; j < n_; ++j)
      if (in.integer[j]) ints_.push_back(j);
    transferRows(p_, fn_, tcol_, ta_);
    std::vector<char> transfer(n_, 0);
    for (int t : tcol_)
      if (t >= 0) transfer[t] = 1;
    evaluable_ = true;
    for (int j = 0; j < n_; ++j)
      if (!in.integer[j] && !transfer[j] && !(in.colLo[j] == in.colUp[j])) evaluable_ = false;
    // Convex rows (the transfer rows aside: their free column meets them anywhere) make each node's
    // relaxation a convex set: a local verdict that it holds no point is a proof.
    convexRows_ = true;
    for (size_t k = 0; k < fn_.rows.size() && convexRows_; ++k) {
      const RowFn& f = fn_.rows[k];
      if (tcol_[k] >= 0) continue;
      if (!f.coefs.empty() || !f.q) {
        convexRows_ = false;
        break;
      }
      bool hasLin = false;
      for (auto& e : rowsOf(p_)[f.row]) hasLin |= e.val != 0;
      double lo, up;
      rowBounds(p_, f.row, lo, up);
      int cone = -1;
      convexRows_ = quadRowKind(*f.q, hasLin, lo <= -kInf ? -INFINITY : lo, up >= kInf ? INFINITY : up,
                                in.colLo.data(), &cone) != kQuadRowNotConvex;
    }
    // the relaxation: every column continuous, within the bounds the solve takes
    for (int j = 0; j < n_; ++j) {
      c_->lb[j] = std::isfinite(in.colLo[j]) ? in.colLo[j] : -kInf;
      c_->ub[j] = std::isfinite(in.colUp[j]) ? in.colUp[j] : kInf;
      if (in.integer[j]) c_->ctype[j] = 'C';
    }
    copy_.take();
    mipTol_ = std::max(1e-9, ctlDbl(p_, QLVO_MIPTOL));
  }

  MinlpEnd run() {
    Node root;
    for (int j : ints_) {
      double l = std::ceil(in_.colLo[j] - mipTol_), u = std::floor(in_.colUp[j] + mipTol_);
      if (l > u) {  // no integer value within the bounds
        end_.outcome = MinlpOutcome::kInfeasible;
        return end_;
      }
      root.lo.push_back(l);
      root.up.push_back(u);
    }
    root.start = in_.x0;
    if (in_.incumbent) {
      std::vector<double> x = *in_.incumbent;
      double f = 0;
      if (check(x, f)) offer(x, f, false);
    }
    int64_t maxNodes = ctlInt(p_, QLVO_MAXNODES);
    std::vector<Node> open;
    open.push_back(std::move(root));
    while (!open.empty() && end_.outcome != MinlpOutcome::kUnbounded) {
      if (stopped()) break;
      if (end_.nodes >= maxNodes) {
        end_.nodeLimit = true;
        break;
      }
      Node nd = std::move(open.back());
      open.pop_back();
      ++end_.nodes;
      process(nd, open);
    }
    if (end_.outcome == MinlpOutcome::kUnbounded) return end_;
    end_.stopped = !end_.nodeLimit && (!open.empty() || stopped());
    if (have_) {
      end_.outcome = MinlpOutcome::kFound;
      end_.x = best_;
    } else if (end_.stopped || end_.nodeLimit) {
      end_.outcome = MinlpOutcome::kStopped;
    } else {
      end_.outcome = unproven_ ? MinlpOutcome::kNotFound : MinlpOutcome::kInfeasible;
    }
    return end_;
  }

 private:
  const MinlpInput& in_;
  QLVOprob_s* p_;
  NlFunctions fn_;  // of the problem itself: points checked directly
  ProblemCopy copy_;
  QLVOprob_s* c_;
  int n_;
  std::vector<int> ints_;
  std::vector<int> tcol_;  // transfer rows of a nonlinear objective: their columns follow from the rest
  std::vector<double> ta_;
  bool evaluable_ = false;  // fixing the integers leaves no column free but the transfer columns
  bool convexRows_ = false;  // every nonlinear row convex (a relaxation's verdict of no point is a proof)
  double mipTol_ = 1e-6;
  bool have_ = false, unproven_ = false;
  std::vector<double> best_;
  double bestF_ = INFINITY;
  MinlpEnd end_;
  SlpHooks hooks_;  // the integer solution callbacks, where the solve gives none

  bool stopped() {
    if (c_->stopReq.load() && !p_->stopReq.load()) requestStop(p_, c_->stopReason.load());
    return p_->stopReq.load() || (in_.stop && in_.stop());
  }

  double tolF() const { return 1e-6 * (1 + std::fabs(bestF_)); }

  // x's row violations within the feasibility tolerance (the transfer columns set from their rows);
  // f its objective, minimised. False where a formula cannot be evaluated at x.
  bool check(std::vector<double>& x, double& f) {
    for (size_t k = 0; k < tcol_.size(); ++k) {
      int t = tcol_[k];
      if (t < 0) continue;
      x[t] = 0;
      double a = 0;
      if (!fn_.rowActivity(static_cast<int>(k), x.data(), a, nullptr)) return false;
      x[t] = (p_->rhs[fn_.rows[k].row] - a) / ta_[k];
    }
    for (int j = 0; j < n_; ++j) {
      double tol = in_.feastol * std::max(1.0, std::fabs(x[j]));
      if (!(x[j] >= in_.colLo[j] - tol && x[j] <= in_.colUp[j] + tol)) return false;
    }
    const RowStore& rows = rowsOf(p_);
    for (int i = 0; i < fn_.m; ++i) {
      double lo, up, a = 0;
      rowBounds(p_, i, lo, up);
      if (lo <= -kInf && up >= kInf) continue;
      if (int k = fn_.rowFn[i]; k >= 0) {
        if (!fn_.rowActivity(k, x.data(), a, nullptr)) return false;
      } else {
        for (auto& e : rows[i]) a += e.val * x[e.idx];
      }
      double tol = in_.feastol * std::max(1.0, std::fabs(a));
      if (!(a >= lo - tol && a <= up + tol)) return false;
    }
    f = p_->sense * fn_.objective(x.data(), nullptr);
    return std::isfinite(f);
  }

  // A feasible point: kept when better than the best one; the integer solution callbacks see it.
  void offer(const std::vector<double>& x, double f, bool notify = true) {
    if (have_ && f >= bestF_ - tolF()) return;
    have_ = true;
    best_ = x;
    bestF_ = f;
    if (!notify) return;
    SlpHooks& hooks = in_.hooks ? *in_.hooks : hooks_;
    hooks.p = p_;
    hooks.intSol(x, p_->sense * f);
  }

  // The relaxation of the copy over the box lo..up of the integer columns, from start.
  void relax(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<double>& start,
             Results& r) {
    for (size_t a = 0; a < ints_.size(); ++a) c_->lb[ints_[a]] = lo[a], c_->ub[ints_[a]] = up[a];
    c_->nlInit = start;
    for (size_t a = 0; a < ints_.size(); ++a) {
      double& v = c_->nlInit[ints_[a]];
      v = std::min(up[a], std::max(lo[a], v));
    }
    double left = in_.timeLeft ? in_.timeLeft() : INFINITY;
    slotOf(c_, controlEntry(QLVO_TIMELIMIT, kCaDbl)).d = std::isfinite(left) ? std::max(left, 0.0) : kInf;
    SolvingHere here(c_);
    try {
      slpSolve(c_, in_.h, in_.threads, [&] { return c_->stopReq.load() || (in_.stop && in_.stop()); }, r);
    } catch (const Error& e) {
      if (e.code != kQlvoErrEvaluation) throw;
      r = Results{};  // a start where a formula cannot be evaluated: no point found there
      r.nlpstatus = kQlvoNlpLocallyInfeasible;
    }
    end_.iters += r.slpIter;
  }

  static bool hasPoint(const Results& r) {
    return r.avail != kQlvoSolAvailNone && (r.solstatus == kQlvoSolOptimal || r.solstatus == kQlvoSolFeasible) &&
           !r.x.empty();
  }

  // The integers of x fixed at their rounded values: a feasible point (kept when better), found by a
  // solve of the other columns unless none is free. True when one is found.
  bool fixAt(const std::vector<double>& x) {
    std::vector<double> v(ints_.size());
    for (size_t a = 0; a < ints_.size(); ++a) v[a] = std::round(x[ints_[a]]);
    std::vector<double> y = x;
    for (size_t a = 0; a < ints_.size(); ++a) y[ints_[a]] = v[a];
    double f = 0;
    if (evaluable_) {
      for (int j = 0; j < n_; ++j)
        if (!in_.integer[j] && in_.colLo[j] == in_.colUp[j]) y[j] = in_.colLo[j];
      if (!check(y, f)) return false;
      offer(y, f);
      return true;
    }
    if (check(y, f)) {  // the relaxation's point itself, its integers rounded
      offer(y, f);
      return true;
    }
    Results r;
    relax(v, v, y, r);
    if (!hasPoint(r)) return false;
    y = r.x;
    for (size_t a = 0; a < ints_.size(); ++a) y[ints_[a]] = v[a];
    if (!check(y, f)) return false;
    offer(y, f);
    return true;
  }

  static double points(const Node& nd) {
    double c = 1;
    for (size_t a = 0; a < nd.lo.size(); ++a) c *= nd.up[a] - nd.lo[a] + 1;
    return c;  // infinite for an unbounded box
  }

  // Every integer point of the node's box (fixing the integers leaves no column free): the best
  // feasible one kept; none refutes the box.
  void enumerate(const Node& nd) {
    std::vector<double> y(n_, 0.0);
    for (int j = 0; j < n_; ++j)
      if (!in_.integer[j] && in_.colLo[j] == in_.colUp[j]) y[j] = in_.colLo[j];
    std::vector<double> v = nd.lo;
    for (int64_t count = 0;; ++count) {
      if ((count & 255) == 255 && stopped()) {
        unproven_ = true;
        return;
      }
      for (size_t a = 0; a < ints_.size(); ++a) y[ints_[a]] = v[a];
      double f = 0;
      if (check(y, f)) offer(y, f);
      size_t a = 0;
      for (; a < v.size(); ++a) {
        if (v[a] < nd.up[a]) {
          v[a] += 1;
          break;
        }
        v[a] = nd.lo[a];
      }
      if (a == v.size()) return;
    }
  }

  // Children of nd split at column a (position in ints): lo..at and at + 1..up; the one holding
  // `toward` searched first (pushed last).
  void split(const Node& nd, size_t a, double at, double toward, const std::vector<double>& start, double est,
             std::vector<Node>& open) {
    Node left = nd, right = nd;
    left.up[a] = at;
    right.lo[a] = at + 1;
    left.start = right.start = start;
    left.est = right.est = est;
    bool rightFirst = toward > at + 0.5;
    open.push_back(rightFirst ? std::move(left) : std::move(right));
    open.push_back(rightFirst ? std::move(right) : std::move(left));
  }

  // Split at the middle of its widest integer column (an infinite range at its start's value);
  // false when every integer column is fixed.
  bool splitWidest(const Node& nd, std::vector<Node>& open) {
    size_t w = ints_.size();
    double width = 0;
    for (size_t a = 0; a < ints_.size(); ++a)
      if (nd.up[a] - nd.lo[a] > width) width = nd.up[a] - nd.lo[a], w = a;
    if (w == ints_.size()) return false;
    double s = std::round(nd.start[ints_[w]]);
    double at = std::isfinite(width) ? std::floor((nd.lo[w] + nd.up[w]) / 2)
                                     : std::min(nd.up[w] - 1, std::max(nd.lo[w], s));
    split(nd, w, at, s, nd.start, nd.est, open);
    return true;
  }

  // The root's relaxation from its start and, a local solve ending at one of several local optima,
  // from the lower and the upper corner of the integer columns' box (infinite bounds: the start's
  // values): the best point found, else the first verdict.
  void relaxRoot(const Node& nd, Results& r) {
    relax(nd.lo, nd.up, nd.start, r);
    for (int side = 0; side < 2 && !stopped(); ++side) {
      std::vector<double> s = nd.start;
      bool moved = false;
      for (size_t a = 0; a < ints_.size(); ++a) {
        double b = side == 0 ? nd.lo[a] : nd.up[a];
        if (std::isfinite(b) && b != s[ints_[a]]) s[ints_[a]] = b, moved = true;
      }
      if (!moved) continue;
      Results r2;
      relax(nd.lo, nd.up, s, r2);
      if (hasPoint(r2) && (!hasPoint(r) || p_->sense * r2.objval < p_->sense * r.objval - 1e-9 * (1 + std::fabs(r.objval))))
        r = std::move(r2);
    }
  }

  void process(const Node& nd, std::vector<Node>& open) {
    if (have_ && nd.est >= bestF_ - tolF()) return;
    Results r;
    if (end_.nodes == 1)
      relaxRoot(nd, r);
    else
      relax(nd.lo, nd.up, nd.start, r);
    if (stopped()) {
      open.push_back(nd);  // not searched
      return;
    }
    if (r.nlpstatus == kQlvoNlpInfeasible) return;  // the linear rows and bounds refute the box
    bool allFixed = true;
    for (size_t a = 0; a < ints_.size(); ++a) allFixed &= nd.lo[a] == nd.up[a];
    if (r.solstatus == kQlvoSolUnbounded) {
      if (allFixed) {  // the objective falls without bound with the integers fixed
        end_.outcome = MinlpOutcome::kUnbounded;
        end_.x = r.x.size() == static_cast<size_t>(n_) ? r.x : nd.start;
        return;
      }
      splitWidest(nd, open);
      return;
    }
    if (!hasPoint(r)) {
      if (convexRows_ && r.nlpstatus == kQlvoNlpLocallyInfeasible) return;  // a convex relaxation refutes the box
      double count = points(nd);
      if (evaluable_ && count <= kEnumerate) return enumerate(nd);
      if (!(count <= kSplitFailed) || !splitWidest(nd, open)) unproven_ = true;
      return;
    }
    double f = p_->sense * r.objval;
    if (have_ && f >= bestF_ - tolF()) return;
    size_t frac = ints_.size();
    double most = 0;
    for (size_t a = 0; a < ints_.size(); ++a) {
      double v = r.x[ints_[a]], d = std::fabs(v - std::round(v));
      if (d > mipTol_ && d > most) most = d, frac = a;
    }
    if (frac == ints_.size()) {
      if (fixAt(r.x)) return;
      // the relaxation's integral point does not stand with its integers fixed: searched apart
      Node child = nd;
      child.start = r.x;
      child.est = f;
      if (allFixed) {
        if (evaluable_) return;  // (fixAt decided the point)
        unproven_ = true;
        return;
      }
      if (!splitWidest(child, open)) unproven_ = true;
      return;
    }
    if (!have_ || end_.nodes % kRoundEvery == 1) fixAt(r.x);
    double v = r.x[ints_[frac]];
    split(nd, frac, std::floor(v), v, r.x, f, open);
  }
};

}  // namespace

MinlpEnd minlpSearch(const MinlpInput& in) { return Search(in).run(); }

}  // namespace qlvo
