// The node LP: the model passed once as an LP to the problem's HiGHS instance, then only bound
// changes, node cuts and bases between runs. A HiGHS callback stops a run at the deadline or at a
// stop request. Rows the global bounds imply and columns they fix leave the instance (every run
// pays for each row, column and entry HiGHS holds: its set-up, scaling, pricing, its checks of the
// point), their values filled in on the way out.
#include "search.h"
#include "highs/highs.h"

namespace qlvo {

namespace {

constexpr size_t kDropShare = 16;  // implied rows leave once they hold this part of the entries
constexpr int kRetries = 3;  // runs without a verdict are solved again: primal, dual, interior point

void lpCallback(int type, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn* in, void* ud) {
  auto* lp = static_cast<NodeLp*>(ud);
  if (type != kHighsCallbackSimplexInterrupt || !in) return;
  if (solveStopWanted(lp->p) || std::chrono::steady_clock::now() >= lp->deadline) {
    in->user_interrupt = 1;
    lp->stopped = true;
  }
}

}  // namespace

NodeLp::NodeLp(void* h_, QLVOprob_s* p_, const HModel& m, const std::string& flags, int threads,
               const std::vector<double>& units)
    : p(p_), h(h_), m_(m), sense_(p_->sense), rowAt_(m.nrow), colAt_(m.ncol), fixed_(m.ncol, 0),
      key_(m.costs(), m.costs() + m.ncol), offset_(p_->sense * m.offset), shift_(m.nrow, 0), outside_(m.ncol, 0) {
  applyOptions(h, p, flags, false, threads);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  if (sense_ < 0)
    for (double& c : key_) c = -c;
  bool scaled = false;
  for (double u : units) scaled = scaled || u != 1;
  if (scaled) {
    // the instance's columns in their units: costs and entries times them, bounds over them
    unit_ = units;
    std::vector<double> cost(key_), clo(m.lows(), m.lows() + m.ncol), cup(m.ups(), m.ups() + m.ncol),
        val(m.values(), m.values() + m.nnz);
    for (int j = 0; j < m.ncol; ++j) {
      cost[j] *= unit_[j], clo[j] /= unit_[j], cup[j] /= unit_[j];
      for (HighsInt q = m.starts()[j], e = j + 1 < m.ncol ? m.starts()[j + 1] : static_cast<HighsInt>(m.nnz); q < e; ++q)
        val[q] *= unit_[j];
    }
    highsCheck(Highs_passLp(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), kHighsMatrixFormatColwise,
                            kHighsObjSenseMinimize, offset_, cost.data(), clo.data(), cup.data(), m.rlo.data(),
                            m.rup.data(), m.starts(), m.indices(), val.data()),
               "the node LP");
  } else {
    highsCheck(Highs_passLp(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), kHighsMatrixFormatColwise,
                            kHighsObjSenseMinimize, offset_, key_.data(), m.lows(), m.ups(), m.rlo.data(),
                            m.rup.data(), m.starts(), m.indices(), m.values()),
               "the node LP");
  }
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setStringOptionValue(h, "solver", "simplex");
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);  // the search keeps its own clock
  Highs_setDoubleOptionValue(h, "objective_bound", INFINITY);
  lo_.assign(m.lows(), m.lows() + m.ncol);
  up_.assign(m.ups(), m.ups() + m.ncol);
  highsCheck(Highs_setCallback(h, lpCallback, this), "the node LP's callback");
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
  for (int i = 0; i < m.nrow; ++i) rowAt_[i] = i;
  for (int j = 0; j < m.ncol; ++j) colAt_[j] = j;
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
  size_t before = colOut_.size();
  // worth a new factorisation and another path of the simplex only when they hold a good share
  bool rowsLeft = !gone.empty() && goneNz >= keptNz / kDropShare;
  if (rowsLeft) {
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
  }
  dropFixed(lo, up);
  return rowsLeft || colOut_.size() > before;
}

// The columns lo/up fix leave at their values, those the instance's basis holds nonbasic (HiGHS
// keeps its basis then), when they are a good share of its columns: their entries times their
// values move into the rows' sides, their costs times them into the objective's constant.
void NodeLp::dropFixed(const std::vector<double>& lo, const std::vector<double>& up) {
  HighsInt nIn = Highs_getNumCol(h), valid = 0;
  Highs_getIntInfoValue(h, "basis_validity", &valid);
  if (valid == kHighsBasisValidityValid) {
    cs_.assign(nIn, 0);
    rs_.assign(Highs_getNumRow(h), 0);
    if (Highs_getBasis(h, cs_.data(), rs_.data()) == kHighsStatusError) return;
  }
  std::vector<int> leave;
  for (int j = 0; j < m_.ncol; ++j) {
    int k = colAt_[j];
    if (k < 0 || lo[j] != up[j] || std::fabs(lo[j]) >= kBoundInf) continue;
    if (valid == kHighsBasisValidityValid && cs_[k] == kHighsBasisStatusBasic) continue;
    leave.push_back(j);
  }
  // one column stays: HiGHS takes an LP without columns as a model it does not solve
  if (!leave.empty() && leave.size() == static_cast<size_t>(nIn)) leave.pop_back();
  if (leave.empty() || leave.size() < static_cast<size_t>(nIn) / kDropShare) return;
  std::vector<HighsInt> set;
  std::vector<double> moved(shift_.size(), 0);
  int nr = static_cast<int>(shift_.size());
  for (int j : leave) {
    double v = lo[j];
    fixed_[j] = lo_[j] = up_[j] = v;
    set.push_back(colAt_[j]);
    colAt_[j] = -1;
    offset_ += key_[j] * v;
    if (v == 0) continue;
    for (HighsInt q = m_.starts()[j], e = j + 1 < m_.ncol ? m_.starts()[j + 1] : static_cast<HighsInt>(m_.nnz); q < e; ++q)
      moved[m_.indices()[q]] += m_.values()[q] * v;
  }
  for (size_t c = 0; c < cuts_.size(); ++c)
    for (const Coef& e : cuts_[c].coefs)
      if (colAt_[e.idx] < 0 && std::binary_search(leave.begin(), leave.end(), e.idx)) moved[m_.nrow + c] += e.val * fixed_[e.idx];
  // the rows' sides in the instance, from their own sides less all that moved
  std::vector<HighsInt> rows;
  std::vector<double> rlo, rup;
  for (int r = 0; r < nr; ++r) {
    if (moved[r] == 0) continue;
    shift_[r] += moved[r];
    int k = lpRow(r);
    if (k < 0) continue;
    double l = 0, u = 0;
    if (r < m_.nrow)
      l = m_.rlo[r], u = m_.rup[r];
    else
      cuts_[r - m_.nrow].sides(l, u);
    rows.push_back(k);
    rlo.push_back(rowSide(l, r));
    rup.push_back(rowSide(u, r));
  }
  if (!rows.empty())
    highsCheck(Highs_changeRowsBoundsBySet(h, static_cast<HighsInt>(rows.size()), rows.data(), rlo.data(), rup.data()),
               "rows without the columns fixed");
  highsCheck(Highs_changeObjectiveOffset(h, offset_), "the objective's constant");
  std::sort(set.begin(), set.end());
  highsCheck(Highs_deleteColsBySet(h, static_cast<HighsInt>(set.size()), set.data()), "columns fixed");
  colOut_.insert(colOut_.end(), leave.begin(), leave.end());
  std::sort(colOut_.begin(), colOut_.end());
  int at = 0;
  for (int j = 0; j < m_.ncol; ++j)
    if (colAt_[j] >= 0) colAt_[j] = at++;
}

NodeLp::~NodeLp() {
  highsClearCallback(h);
  Highs_setIntOptionValue(h, "simplex_iteration_limit", std::numeric_limits<HighsInt>::max());
  Highs_setDoubleOptionValue(h, "objective_bound", INFINITY);
}

// A column left out: whether its bounds exclude its value.
void NodeLp::markOutside(int j, double lo, double up) {
  char out = !(lo <= fixed_[j] && fixed_[j] <= up);
  nOutside_ += out - outside_[j];
  outside_[j] = out;
}

void NodeLp::setBounds(const std::vector<double>& lo, const std::vector<double>& up) {
  idx_.clear();
  vlo_.clear();
  vup_.clear();
  for (size_t j = 0; j < lo.size(); ++j)
    if (lo[j] != lo_[j] || up[j] != up_[j]) {
      lo_[j] = lo[j];
      up_[j] = up[j];
      if (colAt_[j] < 0) {
        markOutside(static_cast<int>(j), lo[j], up[j]);
        continue;
      }
      idx_.push_back(colAt_[j]);
      vlo_.push_back(lo[j] / unit(static_cast<int>(j)));
      vup_.push_back(up[j] / unit(static_cast<int>(j)));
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
  if (colAt_[j] < 0)
    markOutside(j, lo, up);
  else
    highsCheck(Highs_changeColBounds(h, colAt_[j], lo / unit(j), up / unit(j)), "a node bound");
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
  emptyRun_ = nOutside_ > 0;
  if (emptyRun_) {  // a column left out at a value its bounds exclude
    ++runs;
    return kHighsModelStatusInfeasible;
  }
  HighsInt rc = highsRun(h);
  HighsInt status = Highs_getModelStatus(h);
  HighsInt it = 0;
  Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
  iters += it;
  ++runs;
  // a run that ended without a verdict (a warm run on an unbounded LP after a far tangent plane; a
  // solve error on an LP of nearly parallel planes): once more from a fresh start by the primal
  // simplex, which meets an unbounded ray itself, then by the dual one, then by the interior point
  // method with crossover
  for (int retry = 0; retry < kRetries && !stopped && !verdict(rc, status); ++retry) {
    Highs_clearSolver(h);
    HighsInt strategy = 1;
    Highs_getIntOptionValue(h, "simplex_strategy", &strategy);
    if (retry < 2)
      Highs_setIntOptionValue(h, "simplex_strategy", retry == 0 ? 4 : 1);  // primal, dual
    else
      Highs_setStringOptionValue(h, "solver", "ipm");
    rc = highsRun(h);
    Highs_setIntOptionValue(h, "simplex_strategy", strategy);
    Highs_setStringOptionValue(h, "solver", "simplex");
    status = Highs_getModelStatus(h);
    Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
    iters += it;
    ++runs;
    ++retries;
  }
  // none answered: the caller has no verdict on the node (kHighsModelStatusSolveError at worst)
  if (rc == kHighsStatusError && !verdict(rc, status) && status != kHighsModelStatusInterrupt &&
      status != kHighsModelStatusUnknown && status != kHighsModelStatusUnboundedOrInfeasible)
    status = kHighsModelStatusSolveError;
  return status;
}

bool NodeLp::verdict(HighsInt rc, HighsInt status) {
  switch (status) {
    case kHighsModelStatusOptimal:
    case kHighsModelStatusInfeasible:
    case kHighsModelStatusUnbounded:
    case kHighsModelStatusObjectiveBound:
    case kHighsModelStatusIterationLimit:
    case kHighsModelStatusInterrupt:
    case kHighsModelStatusTimeLimit:
      return rc != kHighsStatusError || status != kHighsModelStatusOptimal;
    default:
      return false;
  }
}

void NodeLp::solution(std::vector<double>& x, std::vector<double>& colDual, std::vector<double>* rowAct,
                      std::vector<double>& rowDual) const {
  int nr = numRows();
  x.assign(lo_.size(), 0);
  colDual.assign(lo_.size(), 0);
  if (rowAct) rowAct->assign(nr, 0);
  rowDual.assign(nr, 0);
  if (out_.empty() && !colsOut()) {
    ra_.resize(nr);
    Highs_getSolution(h, x.data(), colDual.data(), rowAct ? rowAct->data() : ra_.data(), rowDual.data());
  } else {
    ra_.assign(Highs_getNumRow(h), 0);
    rd_.assign(ra_.size(), 0);
    if (colsOut()) {
      xs_.assign(Highs_getNumCol(h), 0);
      ds_.assign(xs_.size(), 0);
      Highs_getSolution(h, xs_.data(), ds_.data(), ra_.data(), rd_.data());
      for (size_t j = 0; j < x.size(); ++j) {
        int k = colAt_[j];
        x[j] = k >= 0 ? xs_[k] : fixed_[j];
        colDual[j] = k >= 0 ? ds_[k] : key_[j];
      }
      // the reduced costs of the columns left out: cost less the rows' duals times the entries
      // (along the rows with a dual: the instance's rows are few once most columns are fixed)
      for (int i = 0; i < m_.nrow; ++i) {
        int k = rowAt_[i];
        if (k < 0 || rd_[k] == 0) continue;
        for (int q = 0; q < m_.rlen[i]; ++q) {
          const Coef& e = m_.rbeg[i][q];
          if (colAt_[e.idx] < 0) colDual[e.idx] -= e.val * rd_[k];
        }
      }
      for (size_t c = 0; c < cuts_.size(); ++c) {
        double y = rd_[lpRow(m_.nrow + static_cast<int>(c))];
        if (y != 0)
          for (const Coef& e : cuts_[c].coefs)
            if (colAt_[e.idx] < 0) colDual[e.idx] -= e.val * y;
      }
    } else {
      Highs_getSolution(h, x.data(), colDual.data(), ra_.data(), rd_.data());
    }
    for (int r = 0; r < nr; ++r) {
      int k = lpRow(r);
      if (k >= 0) {
        if (rowAct) (*rowAct)[r] = ra_[k] + shift_[r];
        rowDual[r] = rd_[k];
      } else if (rowAct) {
        double a = 0;
        for (int q = 0; q < m_.rlen[r]; ++q) a += m_.rbeg[r][q].val * x[m_.rbeg[r][q].idx];
        (*rowAct)[r] = a;
      }
    }
  }
  if (!unit_.empty())
    for (size_t j = 0; j < x.size(); ++j)
      if (colAt_[j] >= 0) x[j] *= unit_[j], colDual[j] /= unit_[j];
  if (sense_ < 0) {  // the key's duals are the objective's negated
    for (double& d : colDual) d = -d;
    for (double& d : rowDual) d = -d;
  }
}

void NodeLp::getBasis(std::vector<HighsInt>& cstat, std::vector<HighsInt>& rstat) const {
  cstat.assign(lo_.size(), 0);
  rstat.assign(numRows(), 0);
  if (out_.empty() && !colsOut()) {
    Highs_getBasis(h, cstat.data(), rstat.data());
    return;
  }
  rs_.assign(Highs_getNumRow(h), 0);
  if (colsOut()) {
    cs_.assign(Highs_getNumCol(h), 0);
    Highs_getBasis(h, cs_.data(), rs_.data());
    for (size_t j = 0; j < cstat.size(); ++j)
      cstat[j] = colAt_[j] >= 0 ? cs_[colAt_[j]] : static_cast<HighsInt>(kHighsBasisStatusLower);
  } else {
    Highs_getBasis(h, cstat.data(), rs_.data());
  }
  for (size_t r = 0; r < rstat.size(); ++r) {
    int k = lpRow(static_cast<int>(r));
    rstat[r] = k >= 0 ? rs_[k] : static_cast<HighsInt>(kHighsBasisStatusBasic);
  }
}

bool NodeLp::setBasis(const HighsInt* cstat, const HighsInt* rstat, size_t nrow) {
  if (nrow != static_cast<size_t>(numRows())) return false;
  if (out_.empty() && !colsOut()) return Highs_setBasis(h, cstat, rstat) != kHighsStatusError;
  rs_.assign(Highs_getNumRow(h), 0);
  for (size_t r = 0; r < nrow; ++r) {
    int k = lpRow(static_cast<int>(r));
    if (k >= 0)
      rs_[k] = rstat[r];
    else if (rstat[r] != kHighsBasisStatusBasic)
      return false;  // one basic too few for the instance's rows
  }
  if (!colsOut()) return Highs_setBasis(h, cstat, rs_.data()) != kHighsStatusError;
  cs_.assign(Highs_getNumCol(h), 0);
  for (size_t j = 0; j < lo_.size(); ++j) {
    if (colAt_[j] >= 0)
      cs_[colAt_[j]] = cstat[j];
    else if (cstat[j] == kHighsBasisStatusBasic)
      return false;  // one basic too many
  }
  return Highs_setBasis(h, cs_.data(), rs_.data()) != kHighsStatusError;
}

void NodeLp::addRows(const std::vector<NodeCut>& rows) {
  std::vector<HighsInt> start, idx;
  std::vector<double> val, lo, up;
  for (const NodeCut& k : rows) {
    start.push_back(static_cast<HighsInt>(idx.size()));
    double moved = 0;
    for (auto& e : k.coefs)
      if (colAt_[e.idx] >= 0)
        idx.push_back(colAt_[e.idx]), val.push_back(e.val * unit(e.idx));
      else
        moved += e.val * fixed_[e.idx];
    int r = static_cast<int>(shift_.size());
    shift_.push_back(moved);
    cuts_.push_back(k);
    double l = 0, u = 0;
    k.sides(l, u);
    lo.push_back(rowSide(l, r));
    up.push_back(rowSide(u, r));
  }
  if (rows.empty()) return;
  highsCheck(Highs_addRows(h, static_cast<HighsInt>(rows.size()), lo.data(), up.data(),
                           static_cast<HighsInt>(idx.size()), start.data(), idx.data(), val.data()),
             "cut rows");
}

bool NodeLp::getPrimalRay(std::vector<double>& ray) const {
  HighsInt has = 0;
  std::vector<double> v(static_cast<size_t>(Highs_getNumCol(h)));
  if (Highs_getPrimalRay(h, &has, v.data()) == kHighsStatusError || !has) return false;
  ray.assign(colAt_.size(), 0.0);
  for (size_t j = 0; j < colAt_.size(); ++j)
    if (colAt_[j] >= 0) ray[j] = v[colAt_[j]] * unit(static_cast<int>(j));
  return true;
}

void NodeLp::deleteRowsFrom(int first) {
  HighsInt nr = Highs_getNumRow(h), at = lpRow(first);
  if (nr > at) highsCheck(Highs_deleteRowsByRange(h, at, nr - 1), "node cuts");
  if (first >= m_.nrow && static_cast<size_t>(first - m_.nrow) < cuts_.size()) {
    cuts_.resize(first - m_.nrow);
    shift_.resize(first);
  }
}

void NodeLp::getRow(int r, std::vector<Coef>& coefs, double& lo, double& up) const {
  coefs.clear();
  if (r < m_.nrow) {  // the model's row
    coefs.assign(m_.rbeg[r], m_.rbeg[r] + m_.rlen[r]);
    lo = m_.rlo[r];
    up = m_.rup[r];
    return;
  }
  const NodeCut& k = cuts_[r - m_.nrow];
  for (const Coef& e : k.coefs)
    if (e.val != 0) coefs.push_back(e);
  k.sides(lo, up);
}

bool NodeLp::getDualRay(std::vector<double>& y) const {
  HighsInt has = 0;
  if (emptyRun_) return false;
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
