// The node LP: the model passed once as an LP to the problem's HiGHS instance, then only bound
// changes, node cuts and bases between runs. A HiGHS callback stops a run at the deadline or at a
// stop request. Rows the global bounds imply leave the instance (every run pays for each entry
// HiGHS holds: scaling, pricing, its checks of the point), their values filled in on the way out.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

constexpr size_t kDropShare = 16;  // implied rows leave once they hold this part of the entries

void lpCallback(int type, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn* in, void* ud) {
  auto* lp = static_cast<NodeLp*>(ud);
  if (type != kHighsCallbackSimplexInterrupt || !in) return;
  if (solveStopWanted(lp->p) || std::chrono::steady_clock::now() >= lp->deadline) {
    in->user_interrupt = 1;
    lp->stopped = true;
  }
}

}  // namespace

NodeLp::NodeLp(void* h_, QLVOprob_s* p_, const HModel& m, const std::string& flags, int threads)
    : p(p_), h(h_), m_(m), sense_(p_->sense), rowAt_(m.nrow) {
  applyOptions(h, p, flags, false, threads);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  std::vector<double> key(m.costs(), m.costs() + m.ncol);
  if (sense_ < 0)
    for (double& c : key) c = -c;
  highsCheck(Highs_passLp(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), kHighsMatrixFormatColwise,
                          kHighsObjSenseMinimize, sense_ * m.offset, key.data(), m.lows(), m.ups(), m.rlo.data(),
                          m.rup.data(), m.starts(), m.indices(), m.values()),
             "the node LP");
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setStringOptionValue(h, "solver", "simplex");
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);  // the search keeps its own clock
  Highs_setDoubleOptionValue(h, "objective_bound", INFINITY);
  lo_.assign(m.lows(), m.lows() + m.ncol);
  up_.assign(m.ups(), m.ups() + m.ncol);
  highsCheck(Highs_setCallback(h, lpCallback, this), "the node LP's callback");
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
  for (int i = 0; i < m.nrow; ++i) rowAt_[i] = i;
}

bool NodeLp::dropImplied(const std::vector<double>& lo, const std::vector<double>& up) {
  std::vector<HighsInt> gone;
  size_t goneNz = 0, keptNz = 0;
  for (int i = 0; i < m_.nrow; ++i) {
    if (rowAt_[i] < 0) continue;
    double least = 0, most = 0;
    bool finite = true;
    for (int k = 0; k < m_.rlen[i] && finite; ++k) {
      const Coef& c = m_.rbeg[i][k];
      double l = lo[c.idx], u = up[c.idx];
      finite = l > -kBoundInf && u < kBoundInf;
      least += c.val * (c.val > 0 ? l : u);
      most += c.val * (c.val > 0 ? u : l);
    }
    bool lowOk = m_.rlo[i] <= -kBoundInf || (finite && least >= m_.rlo[i]);
    bool upOk = m_.rup[i] >= kBoundInf || (finite && most <= m_.rup[i]);
    if (lowOk && upOk) gone.push_back(rowAt_[i]), goneNz += m_.rlen[i];
    if (rowAt_[i] >= 0) keptNz += m_.rlen[i];
  }
  // worth a new factorisation and another path of the simplex only when they hold a good share
  if (gone.empty() || goneNz < keptNz / kDropShare) return false;
  // HiGHS keeps its basis when the rows it loses are basic
  highsCheck(Highs_deleteRowsBySet(h, static_cast<HighsInt>(gone.size()), gone.data()), "rows implied by bounds");
  out_.clear();
  int at = 0;
  for (int i = 0; i < m_.nrow; ++i) {
    if (rowAt_[i] >= 0 && std::binary_search(gone.begin(), gone.end(), static_cast<HighsInt>(rowAt_[i])))
      rowAt_[i] = -1;
    if (rowAt_[i] < 0)
      out_.push_back(i);
    else
      rowAt_[i] = at++;
  }
  return true;
}

NodeLp::~NodeLp() {
  Highs_setCallback(h, nullptr, nullptr);
  Highs_setIntOptionValue(h, "simplex_iteration_limit", std::numeric_limits<HighsInt>::max());
  Highs_setDoubleOptionValue(h, "objective_bound", INFINITY);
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

HighsInt NodeLp::solve(int64_t iterLimit, double cutoff) {
  if (!(cutoff < kBoundInf)) cutoff = INFINITY;
  if (cutoff != cutoff_) {
    Highs_setDoubleOptionValue(h, "objective_bound", cutoff);
    cutoff_ = cutoff;
  }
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
      status != kHighsModelStatusIterationLimit && status != kHighsModelStatusObjectiveBound)
    raise(kQlvoErrInternal, "HiGHS failed to solve a node LP (model status %d)", static_cast<int>(status));
  return status;
}

void NodeLp::getSolution(std::vector<double>& x, std::vector<double>& colDual, std::vector<double>& rowAct,
                         std::vector<double>& rowDual) const {
  int nr = numRows();
  x.assign(lo_.size(), 0);
  colDual.assign(lo_.size(), 0);
  rowAct.assign(nr, 0);
  rowDual.assign(nr, 0);
  if (out_.empty()) {
    Highs_getSolution(h, x.data(), colDual.data(), rowAct.data(), rowDual.data());
  } else {
    ra_.assign(Highs_getNumRow(h), 0);
    rd_.assign(ra_.size(), 0);
    Highs_getSolution(h, x.data(), colDual.data(), ra_.data(), rd_.data());
    for (int r = 0; r < nr; ++r) {
      int k = lpRow(r);
      if (k >= 0) {
        rowAct[r] = ra_[k];
        rowDual[r] = rd_[k];
      } else {
        double a = 0;
        for (int q = 0; q < m_.rlen[r]; ++q) a += m_.rbeg[r][q].val * x[m_.rbeg[r][q].idx];
        rowAct[r] = a;
      }
    }
  }
  if (sense_ < 0) {  // the key's duals are the objective's negated
    for (double& d : colDual) d = -d;
    for (double& d : rowDual) d = -d;
  }
}

void NodeLp::getBasis(std::vector<HighsInt>& cstat, std::vector<HighsInt>& rstat) const {
  cstat.assign(lo_.size(), 0);
  rstat.assign(numRows(), 0);
  if (out_.empty()) {
    Highs_getBasis(h, cstat.data(), rstat.data());
    return;
  }
  rs_.assign(Highs_getNumRow(h), 0);
  Highs_getBasis(h, cstat.data(), rs_.data());
  for (size_t r = 0; r < rstat.size(); ++r) {
    int k = lpRow(static_cast<int>(r));
    rstat[r] = k >= 0 ? rs_[k] : static_cast<HighsInt>(kHighsBasisStatusBasic);
  }
}

bool NodeLp::setBasis(const HighsInt* cstat, const HighsInt* rstat, size_t nrow) {
  if (nrow != static_cast<size_t>(numRows())) return false;
  if (out_.empty()) return Highs_setBasis(h, cstat, rstat) != kHighsStatusError;
  rs_.assign(Highs_getNumRow(h), 0);
  for (size_t r = 0; r < nrow; ++r) {
    int k = lpRow(static_cast<int>(r));
    if (k >= 0)
      rs_[k] = rstat[r];
    else if (rstat[r] != kHighsBasisStatusBasic)
      return false;  // one basic too few for the instance's rows
  }
  return Highs_setBasis(h, cstat, rs_.data()) != kHighsStatusError;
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
  HighsInt nr = Highs_getNumRow(h), at = lpRow(first);
  if (nr > at) highsCheck(Highs_deleteRowsByRange(h, at, nr - 1), "node cuts");
}

void NodeLp::getRow(int r, std::vector<Coef>& coefs, double& lo, double& up) const {
  coefs.clear();
  int k = lpRow(r);
  if (k < 0) {  // left out: the model's row
    coefs.assign(m_.rbeg[r], m_.rbeg[r] + m_.rlen[r]);
    lo = m_.rlo[r];
    up = m_.rup[r];
    return;
  }
  HighsInt num = 0, nnz = 0, start = 0;
  Highs_getRowsByRange(h, k, k, &num, &lo, &up, &nnz, nullptr, nullptr, nullptr);
  std::vector<HighsInt> idx(nnz);
  std::vector<double> val(nnz);
  Highs_getRowsByRange(h, k, k, &num, &lo, &up, &nnz, &start, idx.data(), val.data());
  for (HighsInt q = 0; q < nnz; ++q) coefs.push_back(Coef{static_cast<int>(idx[q]), val[q]});
}

bool NodeLp::getDualRay(std::vector<double>& y) const {
  HighsInt has = 0;
  rd_.assign(Highs_getNumRow(h), 0);
  if (Highs_getDualRay(h, &has, rd_.data()) == kHighsStatusError || !has) return false;
  y.assign(numRows(), 0);
  for (size_t r = 0; r < y.size(); ++r) {
    int k = lpRow(static_cast<int>(r));
    if (k >= 0) y[r] = rd_[k];
  }
  return true;
}

}  // namespace qlvo
