// The node LP: the model passed once as an LP to the problem's HiGHS instance, then only bound
// changes, node cuts and bases between runs. A HiGHS callback stops a run at the deadline or at a
// stop request.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

void lpCallback(int type, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn* in, void* ud) {
  auto* lp = static_cast<NodeLp*>(ud);
  if (type != kHighsCallbackSimplexInterrupt || !in) return;
  if (solveStopWanted(lp->p) || std::chrono::steady_clock::now() >= lp->deadline) {
    in->user_interrupt = 1;
    lp->stopped = true;
  }
}

}  // namespace

NodeLp::NodeLp(void* h_, QLVOprob_s* p_, const HModel& m, const std::string& flags, int threads) : h(h_), p(p_) {
  applyOptions(h, p, flags, false, threads);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  highsCheck(Highs_passLp(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), kHighsMatrixFormatColwise, p->sense,
                          m.offset, m.costs(), m.lows(), m.ups(), m.rlo.data(), m.rup.data(), m.starts(),
                          m.indices(), m.values()),
             "the node LP");
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setStringOptionValue(h, "solver", "simplex");
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);  // the search keeps its own clock
  lo_.assign(m.lows(), m.lows() + m.ncol);
  up_.assign(m.ups(), m.ups() + m.ncol);
  highsCheck(Highs_setCallback(h, lpCallback, this), "the node LP's callback");
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
}

NodeLp::~NodeLp() {
  Highs_setCallback(h, nullptr, nullptr);
  Highs_setIntOptionValue(h, "simplex_iteration_limit", std::numeric_limits<HighsInt>::max());
}

void NodeLp::setBounds(const std::vector<double>& lo, const std::vector<double>& up) {
  idx_.clear();
  vlo_.clear();
  vup_.clear();
  for (size_t j = 0; j < lo.size(); ++j)
    if (lo[j] != lo_[j] || up[j] != up_[j]) {
      idx_.push_back(static_cast<HighsInt>(j));
      vlo_.push_back(lo_[j] = lo[j]);
      vup_.push_back(up_[j] = up[j]);
    }
  if (!idx_.empty())
    highsCheck(Highs_changeColsBoundsBySet(h, static_cast<HighsInt>(idx_.size()), idx_.data(), vlo_.data(),
                                           vup_.data()),
               "node bounds");
}

void NodeLp::setBound(int j, double lo, double up) {
  if (lo == lo_[j] && up == up_[j]) return;
  lo_[j] = lo;
  up_[j] = up;
  highsCheck(Highs_changeColBounds(h, j, lo, up), "a node bound");
}

HighsInt NodeLp::solve(int64_t iterLimit) {
  if (iterLimit != iterLimit_) {
    Highs_setIntOptionValue(h, "simplex_iteration_limit",
                            iterLimit < 0 ? std::numeric_limits<HighsInt>::max() : static_cast<HighsInt>(iterLimit));
    iterLimit_ = iterLimit;
  }
  stopped = false;
  HighsInt rc = Highs_run(h);
  HighsInt status = Highs_getModelStatus(h);
  HighsInt it = 0;
  Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
  iters += it;
  ++runs;
  if (rc == kHighsStatusError && status != kHighsModelStatusInterrupt && status != kHighsModelStatusInfeasible &&
      status != kHighsModelStatusIterationLimit)
    raise(kQlvoErrInternal, "HiGHS failed to solve a node LP (model status %d)", static_cast<int>(status));
  return status;
}

void NodeLp::getBasis(std::vector<HighsInt>& cstat, std::vector<HighsInt>& rstat) const {
  cstat.assign(lo_.size(), 0);
  rstat.assign(Highs_getNumRow(h), 0);
  Highs_getBasis(h, cstat.data(), rstat.data());
}

void NodeLp::setBasis(const std::vector<HighsInt>& cstat, const std::vector<HighsInt>& rstat) {
  if (cstat.size() == lo_.size() && static_cast<HighsInt>(rstat.size()) == Highs_getNumRow(h))
    Highs_setBasis(h, cstat.data(), rstat.data());
}

void NodeLp::addRows(const std::vector<NodeCut>& rows) {
  std::vector<HighsInt> start, idx;
  std::vector<double> val, lo, up;
  for (const NodeCut& k : rows) {
    start.push_back(static_cast<HighsInt>(idx.size()));
    for (auto& e : k.coefs) idx.push_back(e.idx), val.push_back(e.val);
    lo.push_back(k.rtype == 'L' ? -INFINITY : k.rhs);
    up.push_back(k.rtype == 'G' ? INFINITY : k.rhs);
  }
  if (rows.empty()) return;
  highsCheck(Highs_addRows(h, static_cast<HighsInt>(rows.size()), lo.data(), up.data(),
                           static_cast<HighsInt>(idx.size()), start.data(), idx.data(), val.data()),
             "cut rows");
}

void NodeLp::deleteRowsFrom(int first) {
  HighsInt nr = Highs_getNumRow(h);
  if (nr > first) highsCheck(Highs_deleteRowsByRange(h, first, nr - 1), "node cuts");
}

}  // namespace qlvo
