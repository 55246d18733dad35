// One HiGHS run: the model passed, starts, the callback that routes the log and polls for
// interrupts, the run itself (on a worker thread, highs_worker.cpp) and what is read back from it.
#include "highs/highs.h"
#include "analyses/analyses.h"

#include <cstring>

namespace qlvo {

namespace {
int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void SolveCtx::drain() {
  std::vector<std::pair<int, std::string>> q;
  {
    std::lock_guard<std::mutex> lk(qmtx);
    q.swap(queued);
  }
  for (auto& [t, s] : q) deliverNow(p, 1, t, s.c_str());
}

namespace {

// A point of a run in the model's units (unit: the run's column units; null or empty: 1 each).
void inModelUnits(const std::vector<double>* unit, std::vector<double>& x) {
  if (!unit) return;
  for (size_t j = 0; j < std::min(x.size(), unit->size()); ++j) x[j] *= (*unit)[j];
}

// The log split into lines; lines of HiGHS's worker threads wait for the solving thread.
void routeLog(SolveCtx* c, bool own, const char* message, const HighsCallbackDataOut* out) {
  int lt = out ? out->log_type : 1;
  int mt = lt == 5 ? kQlvoMsgError : lt == 4 ? kQlvoMsgWarning : kQlvoMsgInfo;
  std::string s = message ? message : "";
  size_t a = 0;
  while (a <= s.size()) {
    size_t e = s.find('\n', a);
    if (e == std::string::npos) e = s.size();
    std::string line = s.substr(a, e - a);
    if ((!line.empty() || e < s.size()) && !(line.empty() && e + 1 >= s.size())) {
      if (own) {
        c->drain();
        deliverNow(c->p, 1, mt, line.c_str());
      } else {
        std::lock_guard<std::mutex> lk(c->qmtx);
        c->queued.emplace_back(mt, line);
      }
    }
    a = e + 1;
  }
}

constexpr int64_t kLplogEvery = 100;  // simplex iterations between two lplog calls
constexpr auto kChecktimeEvery = std::chrono::seconds(1);

// A callback of a kind that returns an int: nonzero from any registration stops the solve.
template <class Fn>
void fireStopping(QLVOprob_s* p, int kind) {
  if (cbFire<Fn>(p, kind, [&](Fn fn, void* data) { return fn(p, data); })) requestStop(p, kQlvoStopUser);
}

void checktime(SolveCtx* c) { checktimeCallbacks(c->p, c->checkAt); }

void onSimplex(SolveCtx* c, const HighsCallbackDataOut* out) {
  int64_t it = out ? out->simplex_iteration_count : 0;
  if (it - c->lplogAt >= kLplogEvery) {
    c->lplogAt = it;
    fireStopping<QLVOcblplog>(c->p, kQlvoCblplog);
  }
}

void onIpm(SolveCtx* c, const HighsCallbackDataOut* out) {
  int64_t it = out ? out->ipm_iteration_count : 0;
  if (it == c->ipmAt) return;
  c->ipmAt = it;
  barrierIterationCallbacks(c->p);
}

void onGapTargets(SolveCtx* c, const HighsCallbackDataOut* out) {
  if (!out) return;
  double primal = out->mip_primal_bound;
  gapNotify(c->p, c->gapTargets, primal, out->mip_dual_bound, out->mip_gap,
            std::isfinite(primal) && std::fabs(primal) < kInf);
}

// An improving MIP solution: readable through the callback getters while intsol runs.
void onImprovingSolution(SolveCtx* c, const HighsCallbackDataOut* out) {
  QLVOprob_s* p = c->p;
  if (!out || !out->mip_solution || !cbAny(p, kQlvoCbintsol)) return;
  int n = std::min<int>(p->ncols(), out->mip_solution_size);
  p->cbX.assign(out->mip_solution, out->mip_solution + n);
  p->cbAvail = kQlvoSolAvailFeasible;
  cbFire<QLVOcbintsol>(p, kQlvoCbintsol, [&](QLVOcbintsol fn, void* data) {
    fn(p, data);
    return 0;
  });
  p->cbAvail = 0;
  p->cbX.clear();
}

// The progress the attributes report during the run.
void track(QLVOprob_s* p, int type, const HighsCallbackDataOut* out) {
  Progress& g = p->progress;
  if (!out) return;
  auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < kInf; };
  switch (type) {
    case kHighsCallbackSimplexInterrupt:
      if (g.mip) break;  // the LPs inside a MIP count through the MIP's figures
      g.iters = out->simplex_iteration_count;
      g.lpobj = g.sign * out->objective_function_value;
      break;
    case kHighsCallbackIpmInterrupt:
      if (!g.mip) g.ipm = out->ipm_iteration_count;
      break;
    case kHighsCallbackMipImprovingSolution: ++g.sols; [[fallthrough]];
    case kHighsCallbackMipInterrupt:
    case kHighsCallbackMipLogging:
    case kHighsCallbackMipGetCutPool:
      g.nodes = out->mip_node_count;
      g.iters = out->mip_total_lp_iterations;
      // no incumbent: no objective value; no bound yet: an infinite one
      g.mipobj = finite(out->mip_primal_bound) ? g.sign * out->mip_primal_bound : kNoObjective;
      if (!std::isnan(out->mip_dual_bound)) g.bound = g.sign * out->mip_dual_bound;
      g.gap = finite(out->mip_primal_bound) ? out->mip_gap : INFINITY;  // no incumbent: no gap
      break;
    default: break;
  }
}

bool isPoll(int type) {
  return type == kHighsCallbackSimplexInterrupt || type == kHighsCallbackIpmInterrupt ||
         type == kHighsCallbackMipInterrupt;
}

// Whether a callback of this type fires a registration now (the firing below, said in short).
bool firesSomething(SolveCtx* c, int type, const HighsCallbackDataOut* out) {
  QLVOprob_s* p = c->p;
  auto checktimeDue = [&] {
    return std::chrono::steady_clock::now() - c->checkAt >= kChecktimeEvery && cbAny(p, kQlvoCbchecktime);
  };
  switch (type) {
    case kHighsCallbackSimplexInterrupt:
      return (out && out->simplex_iteration_count - c->lplogAt >= kLplogEvery && cbAny(p, kQlvoCblplog)) ||
             checktimeDue();
    case kHighsCallbackIpmInterrupt:
      return (out && out->ipm_iteration_count != c->ipmAt &&
              (cbAny(p, kQlvoCbbarlog) || cbAny(p, kQlvoCbbariteration))) ||
             checktimeDue();
    case kHighsCallbackMipInterrupt: return cbAny(p, kQlvoCbgapnotify) || checktimeDue();
    case kHighsCallbackMipLogging: return cbAny(p, kQlvoCbmiplog);
    case kHighsCallbackMipImprovingSolution: return cbAny(p, kQlvoCbintsol);
    case kHighsCallbackMipGetCutPool: return !c->cutlogDone;
    default: return false;
  }
}

// The registrations a callback of HiGHS fires, on the thread that called the solve.
void fire(SolveCtx* c, int type, const HighsCallbackDataOut* out) {
  c->drain();
  switch (type) {
    case kHighsCallbackSimplexInterrupt:
      onSimplex(c, out);
      checktime(c);
      break;
    case kHighsCallbackIpmInterrupt:
      onIpm(c, out);
      checktime(c);
      break;
    case kHighsCallbackMipInterrupt:
      onGapTargets(c, out);
      checktime(c);
      break;
    case kHighsCallbackMipLogging: fireStopping<QLVOcbmiplog>(c->p, kQlvoCbmiplog); break;
    case kHighsCallbackMipImprovingSolution: onImprovingSolution(c, out); break;
    case kHighsCallbackMipGetCutPool:
      if (!c->cutlogDone) {
        c->cutlogDone = true;
        fireStopping<QLVOcbcutlog>(c->p, kQlvoCbcutlog);
      }
      break;
    default: break;
  }
}

// HiGHS calls back on the thread of the run (log lines also on its own worker threads). Log lines
// wait for the thread that called the solve (a run on that thread delivers them at once); progress
// and stop requests are handled in place; what fires a registration runs on the calling thread while
// the run waits. A run left alone only stops.
void highsCallback(int type, const char* message, const HighsCallbackDataOut* out, HighsCallbackDataIn* in, void* ud) {
  auto* g = static_cast<RunGate*>(ud);
  HighsCallbackDataOut unscaled;
  if (out && g->objScale != 0) {
    unscaled = *out;
    for (double* v : {&unscaled.objective_function_value, &unscaled.mip_primal_bound, &unscaled.mip_dual_bound})
      *v = unscaledObjective(*v, g->objScale, g->highsOffset, g->offset);
    out = &unscaled;
  }
  // a point in the model's units
  std::vector<double> point;
  if (out && !g->unit.empty() && out->mip_solution && out->mip_solution_size > 0) {
    if (out != &unscaled) unscaled = *out;
    point.assign(out->mip_solution, out->mip_solution + out->mip_solution_size);
    inModelUnits(&g->unit, point);
    unscaled.mip_solution = point.data();
    out = &unscaled;
  }
  bool poll = isPoll(type);
  if (poll) g->polled();
  std::unique_lock<std::mutex> lk(g->m);
  SolveCtx* c = g->ctx;
  if (c && type == kHighsCallbackLogging) {
    if (!c->logLines) return;
    bool own = g->here && std::this_thread::get_id() == g->thread;  // the calling thread: delivered now
    if (own) lk.unlock();
    routeLog(c, own, message, out);
    return;
  }
  if (c && out && (type == kHighsCallbackMipInterrupt || type == kHighsCallbackMipImprovingSolution)) {
    if (type == kHighsCallbackMipImprovingSolution && out->mip_solution) {
      g->best.assign(out->mip_solution, out->mip_solution + out->mip_solution_size);
      g->bestObj = out->objective_function_value;
    }
    g->mipBound = out->mip_dual_bound;
    g->mipGap = out->mip_gap;
    g->mipNodes = out->mip_node_count;
  }
  if (c && std::this_thread::get_id() == g->thread) {
    track(c->p, type, out);
    if (firesSomething(c, type, out)) {
      g->onCaller(lk, [&] { fire(c, type, out); });
      c = g->ctx;
    }
  }
  if (poll && in && (!c || g->timedOut || solveStopWanted(c->p))) in->user_interrupt = 1;
}

}  // namespace

void highsPrintedLine(RunGate* gate, const char* line) { highsCallback(kHighsCallbackLogging, line, nullptr, nullptr, gate); }

namespace {

// The HiGHS callbacks a run needs (the callback itself set before the model was passed): the log
// and the interrupt polls always, the others when a registration wants them.
void startCallbacks(void* h, QLVOprob_s* p) {
  Highs_startCallback(h, kHighsCallbackLogging);
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
  Highs_startCallback(h, kHighsCallbackIpmInterrupt);
  Highs_startCallback(h, kHighsCallbackMipInterrupt);
  if (cbAny(p, kQlvoCbmiplog)) Highs_startCallback(h, kHighsCallbackMipLogging);
  Highs_startCallback(h, kHighsCallbackMipImprovingSolution);  // counts the solutions (MIPSOLS) too
  if (cbAny(p, kQlvoCbcutlog)) Highs_startCallback(h, kHighsCallbackMipGetCutPool);
}

// After a run: every kind stopped, so HiGHS calls the callback no more, and the callback itself left
// set. Clearing it would make HiGHS fill its input buffer over all the model's columns again (a
// fresh 8 MB for a million columns); the next run sets its own before anything starts one. The gate
// it points at stays with the problem meanwhile.
void stopCallbacks(void* h, QLVOprob_s* p, const std::shared_ptr<RunGate>& gate) {
  for (HighsInt k = kHighsCallbackLogging; k <= kHighsCallbackCallbackMipUserSolution; ++k) Highs_stopCallback(h, k);
  {
    std::lock_guard<std::mutex> lk(gate->m);
    gate->ctx = nullptr;
  }
  p->highsCallbackData = gate;
}

}  // namespace

// Gap targets (relative gap, absolute gap, incumbent objective, bound): when one is met, gapnotify
// gets the four targets and what it writes back becomes the new targets; a met target it leaves
// as it was is switched off, so that it is not reported again.
void gapNotify(QLVOprob_s* p, double* t, double primal, double dual, double gap, bool haveX) {
  if (!cbAny(p, kQlvoCbgapnotify)) return;
  int s = p->sense;  // the MIP runs in the problem's sense
  bool met[4] = {t[0] >= 0 && haveX && gap <= t[0], t[1] >= 0 && haveX && std::fabs(primal - dual) <= t[1],
                 std::fabs(t[2]) < kInf && haveX && s * primal <= s * t[2],
                 std::fabs(t[3]) < kInf && std::isfinite(dual) && s * dual >= s * t[3]};
  if (!(met[0] || met[1] || met[2] || met[3])) return;
  double v[4] = {t[0], t[1], t[2], t[3]};
  cbFire<QLVOcbgapnotify>(p, kQlvoCbgapnotify, [&](QLVOcbgapnotify fn, void* data) {
    fn(p, data, &v[0], &v[1], &v[2], &v[3]);
    return 0;
  });
  const double off[4] = {-1, -1, kInf, -kInf};
  for (int k = 0; k < 4; ++k) t[k] = met[k] && v[k] == t[k] ? off[k] : v[k];
}

void gapTargetsFromControls(QLVOprob_s* p, double* t) {
  static const int ids[4] = {QLVO_RELGAPNOTIFYTARGET, QLVO_ABSGAPNOTIFYTARGET, QLVO_ABSGAPNOTIFYOBJTARGET,
                             QLVO_ABSGAPNOTIFYBOUNDTARGET};
  for (int k = 0; k < 4; ++k) t[k] = ctlDbl(p, ids[k]);
}

void barrierIterationCallbacks(QLVOprob_s* p) {
  fireStopping<QLVOcbbarlog>(p, kQlvoCbbarlog);
  int action = 0;
  cbFire<QLVOcbbariteration>(p, kQlvoCbbariteration, [&](QLVOcbbariteration fn, void* data) {
    fn(p, data, &action);
    return 0;
  });
  if (action) requestStop(p, kQlvoStopUser);
}

void checktimeCallbacks(QLVOprob_s* p, std::chrono::steady_clock::time_point& at) {
  auto now = std::chrono::steady_clock::now();
  if (now - at < kChecktimeEvery || !cbAny(p, kQlvoCbchecktime)) return;
  at = now;
  fireStopping<QLVOcbchecktime>(p, kQlvoCbchecktime);
}

void requestStop(QLVOprob_s* p, int reason) {
  if (p->stopReq.load()) return;
  p->stopReason.store(reason);
  p->stopReq.store(1);
}

void notifyUserSolutions(QLVOprob_s* p, bool mip) {
  // Statuses first: a callback may add solutions meanwhile (they wait for the next solve).
  std::vector<std::pair<std::string, int>> fates;
  for (auto& st : p->mipStarts) {
    if (!st.notify) continue;
    st.notify = false;
    int status = !mip ? 2 : st.cols.empty() && !acceptable(p, st.vals.data()) ? 1 : 0;
    fates.emplace_back(st.name, status);
  }
  for (auto& [name, status] : fates)
    cbFire<QLVOcbusersolnotify>(p, kQlvoCbusersolnotify, [&](QLVOcbusersolnotify fn, void* data) {
      fn(p, data, name.c_str(), status);
      return 0;
    });
}

void fireEvent(QLVOprob_s* p, int kind) {
  cbFire<QLVOcbpresolve>(p, kind, [&](QLVOcbpresolve fn, void* data) {
    fn(p, data);
    return 0;
  });
}

namespace {

// The model's arrays to HiGHS (which copies them); reads nothing of the problem.
HighsInt passArrays(void* h, const HModel& m, int sense) {
  return Highs_passModel(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), static_cast<HighsInt>(m.qidx.size()),
                         kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, m.qp && sense == -1 ? 1 : sense,
                         m.offset, m.costs(), m.lows(), m.ups(), m.rlo.data(), m.rup.data(), m.starts(), m.indices(),
                         m.values(), m.qp ? m.qstart.data() : nullptr, m.qp ? m.qidx.data() : nullptr,
                         m.qp ? m.qval.data() : nullptr, m.mip ? m.integ.data() : nullptr);
}

// Models of at least this many entries (matrix, Hessian, columns and rows) are handed over on the
// worker thread: HiGHS takes tenths of a second over millions of entries, and never polls meanwhile.
constexpr size_t kHandOverAloneFrom = size_t{1} << 18;

// The store's arrays that a hand-over left alone may still be reading (costs and column bounds read
// in place) go with it; the store keeps copies, so the problem can be changed at once. The cached
// model read them too: it is dropped.
void lendStoreArrays(QLVOprob_s* p, const HModel& m, std::vector<std::vector<double>>& lent) {
  std::lock_guard<std::recursive_mutex> lk(p->mtx);
  for (std::vector<double>* v : {&p->obj, &p->lb, &p->ub}) {
    const double* d = v->data();
    if (!d || (d != m.extCost && d != m.extLo && d != m.extUp)) continue;
    lent.push_back(std::move(*v));  // the buffer itself moves: the reader's pointers stay valid
    *v = lent.back();
  }
  p->solveCache.reset();
}

// Models below these sizes (matrix, Hessian, columns and rows) run on the calling thread: presolve
// and postsolve, which HiGHS does not interrupt, take milliseconds at most on them.
constexpr size_t kRunHereBelow = size_t{1} << 14, kMipRunHereBelow = size_t{1} << 12;
// HiGHS's QP solver polls for no interrupt at all (it can cycle for millions of iterations on a QP of
// 20 columns): a QP runs here only when its iteration limit bounds the run to a short one, this many
// iterations times the model's size at most (a cycling run takes 4 to 9 ns per unit: 0.15 s at most);
// any other goes to a worker, where a stop or the time limit can leave it.
constexpr double kQpRunHereWork = 3e7;

// The sizes are those of the model HiGHS holds (a kept model changed since it was built included).
bool runsHere(void* h, const HModel& m) {
  const size_t size = static_cast<size_t>(Highs_getNumNz(h)) + static_cast<size_t>(Highs_getHessianNumNz(h)) +
                      static_cast<size_t>(Highs_getNumCol(h)) + static_cast<size_t>(Highs_getNumRow(h));
  if (m.qp) {
    HighsInt limit = 0;
    if (Highs_getIntOptionValue(h, "qp_iteration_limit", &limit) == kHighsStatusError ||
        static_cast<double>(limit) * static_cast<double>(size) > kQpRunHereWork)
      return false;
  }
  return size < (m.mip ? kMipRunHereBelow : kRunHereBelow) && canRunHere();
}

// HiGHS takes the model (and the MIP starts). A large one is handed over on the worker thread,
// watched like a run: false when a stop left it alone (h then belongs to it).
bool handOver(void* h, QLVOprob_s* p, const std::shared_ptr<HModel>& mp, const std::shared_ptr<RunGate>& gate) {
  HModel& m = *mp;
  int sense = p->sense;
  // A kept model is in the instance already, changed since the last run (kept.cpp).
  if (!m.kept) {
    m.finish();
    if (m.nnz + m.qidx.size() + static_cast<size_t>(m.ncol) + static_cast<size_t>(m.nrow) < kHandOverAloneFrom) {
      highsCheck(passArrays(h, m, sense), "the model");
    } else {
      auto lent = std::make_shared<std::vector<std::vector<double>>>();
      bool left = false;
      HighsInt rc =
          runWatched(h, p, gate, left, [mp, lent, sense](void* hh) { return passArrays(hh, *mp, sense); });
      if (left) {
        lendStoreArrays(p, m, *lent);
        return false;
      }
      highsCheck(rc, "the model");
    }
  }
  m.handed = true;
  // A MIP kept from the last run starts from its last solution unless a start is given.
  if (m.mip && p->mipStarts.empty() && m.keptStart.size() == static_cast<size_t>(m.ncol))
    Highs_setSolution(h, m.keptStart.data(), nullptr, nullptr, nullptr);
  if (m.mip)
    for (auto& st : p->mipStarts) {
      if (st.cols.empty() && !acceptable(p, st.vals.data())) continue;  // HiGHS would drop it too
      std::vector<HighsInt> idx;
      std::vector<double> val;
      for (size_t k = 0; k < st.vals.size(); ++k) {
        int j = st.cols.empty() ? static_cast<int>(k) : st.cols[k];
        if (j < p->ncols()) idx.push_back(j), val.push_back(m.unit.empty() ? st.vals[k] : st.vals[k] / m.unit[j]);
      }
      Highs_setSparseSolution(h, static_cast<HighsInt>(idx.size()), idx.data(), val.data());
    }
  return true;
}

void readOutcome(void* h, const HModel& m, RunOut& o) {
  Highs_getIntInfoValue(h, "primal_solution_status", &o.primalStatus);
  Highs_getIntInfoValue(h, "dual_solution_status", &o.dualStatus);
  o.obj = Highs_getObjectiveValue(h);
  o.time = Highs_getRunTime(h);
  HighsInt it = 0;
  Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
  o.iters = it;
  if (m.qp && !m.mip && Highs_getIntInfoValue(h, "qp_iteration_count", &it) != kHighsStatusError)
    o.iters += it;  // HiGHS's QP solver counts its own (lpiterlimit is their limit)
  Highs_getIntInfoValue(h, "ipm_iteration_count", &it);
  o.ipm = it;
  HighsInt scale = 0;
  if (Highs_getIntOptionValue(h, "user_objective_scale", &scale) != kHighsStatusError) o.objScale = scale;
  if (m.mip) {
    Highs_getInt64InfoValue(h, "mip_node_count", &o.nodes);
    Highs_getDoubleInfoValue(h, "mip_dual_bound", &o.bound);
    double held = m.offset;
    Highs_getObjectiveOffset(h, &held);
    o.bound = unscaledObjective(o.bound, o.objScale, held, m.offset);
    Highs_getDoubleInfoValue(h, "mip_gap", &o.gap);
  }
  // Only what storeResults reads: the column values, and the duals of a continuous model; nothing
  // when there is no point (storeResults reads them only with one, or with an empty model).
  o.colv.clear();
  o.cold.clear();
  o.rowd.clear();
  if (o.primalStatus != 2 && o.status != kHighsModelStatusModelEmpty) return;
  // the pages of a large model's arrays made present on threads first
  constexpr int kFaultInFrom = 1 << 17;
  if (std::max(m.ncol, m.nrow) >= kFaultInFrom) {
    std::vector<std::pair<char*, char*>> pages;
    roomToWrite(o.colv, 0, m.ncol, pages);
    if (!m.mip) {
      roomToWrite(o.cold, 0, m.ncol, pages);
      roomToWrite(o.rowd, 0, m.nrow, pages);
    }
    faultInOnThreads(pages);
  }
  o.colv.assign(m.ncol, 0);
  if (!m.mip) {
    o.cold.assign(m.ncol, 0);
    o.rowd.assign(m.nrow, 0);
  }
  if (o.primalStatus == 2)
    Highs_getSolution(h, o.colv.data(), m.mip ? nullptr : o.cold.data(), nullptr, m.mip ? nullptr : o.rowd.data());
  inModelUnits(&m.unit, o.colv);
}

// Whether HiGHS's last run ended in presolve (no iteration of any method).
bool decidedInPresolve(void* h) {
  for (const char* what : {"simplex_iteration_count", "ipm_iteration_count", "qp_iteration_count",
                           "pdlp_iteration_count"}) {
    HighsInt it = 0;
    if (Highs_getIntInfoValue(h, what, &it) == kHighsStatusError || it != 0) return false;
  }
  return true;
}

}  // namespace

void runHighs(void* h, QLVOprob_s* p, const std::shared_ptr<HModel>& mp, SolveCtx& ctx, RunOut& o) {
  HModel& m = *mp;
  // A stop asked for before the run (a SIGINT while the model was built) ends it unstarted:
  // HiGHS may finish a model in presolve without ever polling for interrupts.
  auto stopped = [&] {
    o = RunOut{};
    o.status = kHighsModelStatusInterrupt;
  };
  if (solveStopWanted(p)) return stopped();
  auto gate = std::make_shared<RunGate>();
  gate->ctx = &ctx;
  gate->checktime = true;
  ctx.checkAt = std::chrono::steady_clock::now();
  HighsInt objScale = 0;
  if (Highs_getIntOptionValue(h, "user_objective_scale", &objScale) != kHighsStatusError) gate->objScale = objScale;
  gate->highsOffset = gate->offset = m.offset;
  gate->unit = m.unit;
  // HiGHS's time limit is kept by the watch as well, from the hand-over on (a second run without
  // presolve gets what is left).
  double tl = INFINITY;
  Highs_getDoubleOptionValue(h, "time_limit", &tl);
  if (std::isfinite(tl) && tl < kInf) gate->deadline = steadyNs() + static_cast<int64_t>(tl * 1e9);
  // The callback is set before the model is passed, with every kind off until startCallbacks:
  // set afterwards, HiGHS would first fill an input buffer (unused here) over all the new
  // model's columns. Cleared again however the solve ends, unless the instance was left alone
  // (its run clears it then).
  highsCheck(Highs_setCallback(h, highsCallback, gate.get()), "the callback");
  struct ClearCallback {
    void* h;
    ~ClearCallback() {
      if (h) highsClearCallback(h);
    }
  } clearCallback{h};
  if (!handOver(h, p, mp, gate)) {
    clearCallback.h = nullptr;
    p->highs = nullptr;
    stopped();
    if (gate->timedOut) o.status = kHighsModelStatusTimeLimit;
    return;
  }
  if (ctx.handedOver) std::exchange(ctx.handedOver, nullptr)();
  // A MIP's run at an objective scale holds its constant at that scale too, for the time of the run:
  // HiGHS scales the costs alone, and its relative gap, measured against its own objective, was off
  // (a constant 9,216 held as it was against costs scaled by 2^-12: the run stopped "within 0.3" at
  // 8,192 with a bound of -92). Put back after the run (the instance serves the next solves).
  struct OffsetBack {
    void* h = nullptr;
    double offset = 0;
    ~OffsetBack() {
      if (h) Highs_changeObjectiveOffset(h, offset);
    }
  } offsetBack;
  if (gate->objScale != 0 && m.mip && !m.qp && m.offset != 0 && std::isfinite(m.offset) &&
      Highs_changeObjectiveOffset(h, std::ldexp(m.offset, gate->objScale)) != kHighsStatusError) {
    offsetBack = OffsetBack{h, m.offset};
    gate->highsOffset = std::ldexp(m.offset, gate->objScale);
  }
  // the attributes read inside the callbacks from here on: the run's own figures (none yet)
  LiveProgress live{p->progress};
  live.g.mip = m.mip;
  live.g.sign = m.qp && p->sense == -1 ? -1 : 1;
  live.g.bound = -p->sense * std::numeric_limits<double>::infinity();
  if (m.mip) live.g.gap = std::numeric_limits<double>::infinity();  // no incumbent yet
  notifyUserSolutions(p, m.mip);
  fireEvent(p, kQlvoCbpresolve);
  if (solveStopWanted(p)) return stopped();
  applyLoadedBasis(p, h, m.ncol, m.nrow, m.mip);
  ctx.logLines = ctlInt(p, QLVO_OUTPUTLOG) != 0 && logWanted(p);
  ctx.lplogAt = 0;
  ctx.ipmAt = -1;
  ctx.checkAt = std::chrono::steady_clock::now();
  ctx.cutlogDone = false;
  gapTargetsFromControls(p, ctx.gapTargets);
  startCallbacks(h, p);
  // HiGHS's run clock adds up over the runs of one instance (instances are
  // reused); the solve time is this solve's alone.
  Highs_zeroAllClocks(h);
  // The MIP search's worker is the problem itself (HiGHS's parallel workers are not exposed).
  if (m.mip)
    cbFire<QLVOcbmipthread>(p, kQlvoCbmipthread, [&](QLVOcbmipthread fn, void* data) {
      fn(p, data, p);
      return 0;
    });
  // A run left alone (a stop that its phase did not answer) keeps the instance: the solve ends here.
  bool left = false;
  auto leftAlone = [&] {
    clearCallback.h = nullptr;
    offsetBack.h = nullptr;  // the run's instance from here
    p->highs = nullptr;
    stopped();
    if (gate->timedOut) o.status = kHighsModelStatusTimeLimit;
    // no callback writes the gate any more: a MIP's incumbent is the point (checked as any)
    if (m.mip && gate->best.size() == static_cast<size_t>(m.ncol)) {
      o.colv = std::move(gate->best);
      o.primalStatus = 2;
      o.obj = gate->bestObj;
      o.bound = gate->mipBound;
      o.gap = gate->mipGap;
      o.nodes = gate->mipNodes;
    }
    if (m.mip) fireEvent(p, kQlvoCbdestroymt);
  };
  const bool here = runsHere(h, m);
  auto run = [&] {
    if (here) return runHere(h, gate);
    return runWatched(h, p, gate, left);
  };
  HighsInt rc = run();
  o.sols = p->progress.sols;  // improving solutions counted by the callback
  if (left) return leftAlone();
  o.status = Highs_getModelStatus(h);
  if (m.ncol == 0 && (o.status == kHighsModelStatusOptimal || o.status == kHighsModelStatusModelEmpty)) {
    // Without columns every row's activity is 0, which HiGHS does not hold against the rows'
    // bounds: a row that excludes 0 makes the problem infeasible.
    double tol = ctlDbl(p, QLVO_FEASTOL);
    for (int i = 0; i < m.nrow; ++i)
      if (m.rlo[i] > tol || m.rup[i] < -tol) o.status = kHighsModelStatusInfeasible;
  }
  if (o.status == kHighsModelStatusUnboundedOrInfeasible && ctlInt(p, QLVO_PRESOLVE) && !p->stopReq.load()) {
    // Presolve cannot tell the two apart: solve once more without it.
    Highs_setStringOptionValue(h, "presolve", "off");
    rc = run();
    if (left) return leftAlone();
    o.status = Highs_getModelStatus(h);
  }
  // An LP's run once more, without presolve or by the simplex method instead of HiGHS's interior
  // point method; its outcome replaces the first one's unless it errs.
  auto again = [&](bool noPresolve, bool bySimplex) {
    char solver[512] = {0};
    bySimplex = bySimplex && !m.qp && Highs_getStringOptionValue(h, "solver", solver) != kHighsStatusError &&
                std::strcmp(solver, "ipm") == 0;
    if (!noPresolve && !bySimplex) return;  // nothing else to run
    if (noPresolve) Highs_setStringOptionValue(h, "presolve", "off");
    if (bySimplex) Highs_setStringOptionValue(h, "solver", "simplex");
    HighsInt rc2 = run();
    if (left) return;
    if (bySimplex) Highs_setStringOptionValue(h, "solver", solver);
    if (noPresolve) Highs_setStringOptionValue(h, "presolve", "choose");
    HighsInt st = Highs_getModelStatus(h);
    if (rc2 != kHighsStatusError || st == kHighsModelStatusInterrupt) rc = rc2, o.status = st;
  };
  // HiGHS's presolve calls some feasible LPs whose objective falls without end infeasible (10 of
  // 237 random ones of 2 to 11 columns): its verdict alone is checked by a run without it, by the
  // simplex method (HiGHS's interior point method errs on some of them without presolve)
  if (!m.mip && o.status == kHighsModelStatusInfeasible && Highs_getModelStatus(h) == kHighsModelStatusInfeasible &&
      ctlInt(p, QLVO_PRESOLVE) && !p->stopReq.load() && decidedInPresolve(h)) {
    again(true, true);
    if (left) return leftAlone();
  }
  // and its interior point method ends in an error on some of them (its iterates diverge): the
  // simplex method decides
  if (!m.mip && !m.qp && rc == kHighsStatusError && o.status == kHighsModelStatusSolveError &&
      !p->stopReq.load()) {
    again(false, true);
    if (left) return leftAlone();
  }
  // A MIP whose relaxation is unbounded is unbounded or infeasible, which HiGHS leaves open: a run
  // without the objective decides. A point makes it unbounded (an integer point and a ray of the
  // relaxation give points of any objective value), none infeasible; a stopped run leaves it open.
  // The run's point is not a solution of the problem: it is not reported, nor announced to intsol.
  HighsInt decided = kHighsModelStatusNotset;
  if (m.mip && o.status == kHighsModelStatusUnboundedOrInfeasible && !p->stopReq.load()) {
    const HighsInt ncol = Highs_getNumCol(h);
    const HighsInt nnz = Highs_getNumNz(h);
    std::vector<double> cost(ncol), lo(ncol), up(ncol), val(std::max<HighsInt>(nnz, 1));
    std::vector<HighsInt> start(ncol + 1), index(std::max<HighsInt>(nnz, 1));
    HighsInt got = 0, gotNz = 0;
    highsCheck(Highs_getColsByRange(h, 0, ncol - 1, &got, cost.data(), lo.data(), up.data(), &gotNz, start.data(),
                                    index.data(), val.data()),
               "the costs");
    std::vector<double> zero(ncol, 0.0);
    highsCheck(Highs_changeColsCostByRange(h, 0, ncol - 1, zero.data()), "the costs");
    Highs_stopCallback(h, kHighsCallbackMipImprovingSolution);
    Highs_setStringOptionValue(h, "presolve", ctlInt(p, QLVO_PRESOLVE) ? "choose" : "off");
    rc = run();
    if (left) return leftAlone();
    HighsInt fs = Highs_getModelStatus(h);
    highsCheck(Highs_changeColsCostByRange(h, 0, ncol - 1, cost.data()), "the costs");
    if (fs == kHighsModelStatusOptimal)
      decided = o.status = kHighsModelStatusUnbounded;
    else if (fs == kHighsModelStatusInfeasible)
      decided = o.status = kHighsModelStatusInfeasible;
    else if (fs == kHighsModelStatusInterrupt || fs == kHighsModelStatusTimeLimit)
      decided = o.status = fs;
  }
  // stopped by the deadline: the time limit's status
  if (gate->timedOut && o.status == kHighsModelStatusInterrupt) o.status = kHighsModelStatusTimeLimit;
  stopCallbacks(h, p, gate);
  clearCallback.h = nullptr;
  if (m.mip) fireEvent(p, kQlvoCbdestroymt);
  constexpr HighsInt kMemoryLimit = 18;  // HiGHS's model status when it ran out of memory (not in its C header)
  if (o.status == kMemoryLimit) raise(kQlvoErrOutOfMemory, "out of memory (in HiGHS's run)");
  if (rc == kHighsStatusError && o.status != kHighsModelStatusInterrupt)
    raise(kQlvoErrInternal, "HiGHS failed to solve the problem (model status %d)", static_cast<int>(o.status));
  readOutcome(h, m, o);
  // An LP's basis from HiGHS's interior point method and crossover comes without the factor its
  // simplex keeps, and its basic variables asked for then crash it (free columns in equality rows
  // 5 % dense, 300 columns): the basis passed back to it, it factorises afresh when asked.
  if (!m.mip && !m.qp && o.ipm > 0) {
    HighsInt valid = 0;
    HighsInt nc = Highs_getNumCol(h), nr = Highs_getNumRow(h);
    if (Highs_getIntInfoValue(h, "basis_validity", &valid) != kHighsStatusError && valid && nc >= 0 && nr >= 0) {
      std::vector<HighsInt> cs(std::max<HighsInt>(nc, 1)), rs(std::max<HighsInt>(nr, 1));
      if (Highs_getBasis(h, cs.data(), rs.data()) != kHighsStatusError) Highs_setBasis(h, cs.data(), rs.data());
    }
  }
  if (decided != kHighsModelStatusNotset) {  // the run without the objective: no point, no bound
    o.primalStatus = o.dualStatus = 0;
    o.colv.clear();
    o.obj = 0;
    o.bound = -p->sense * kInf;
    o.gap = kInf;
  }
}

}  // namespace qlvo
