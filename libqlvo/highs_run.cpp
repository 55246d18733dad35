// One HiGHS run: the model passed, starts, the callback that routes the log and polls for
// interrupts, the run itself and what is read back from it.
#include "solve_internal.h"
#include "analysis.h"

namespace qlvo {

void SolveCtx::drain() {
  std::vector<std::pair<int, std::string>> q;
  {
    std::lock_guard<std::mutex> lk(qmtx);
    q.swap(queued);
  }
  for (auto& [t, s] : q) deliverNow(p, 1, t, s.c_str());
}

namespace {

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

// A stop request of the problem, or a SIGINT, stops the run.
bool stopWanted(QLVOprob_s* p) { return p->stopReq.load() || sigintStopsSolves(); }

void highsCallback(int type, const char* message, const HighsCallbackDataOut* out, HighsCallbackDataIn* in, void* ud) {
  auto* c = static_cast<SolveCtx*>(ud);
  bool own = std::this_thread::get_id() == c->thread;
  if (type == kHighsCallbackLogging) {
    routeLog(c, own, message, out);
    return;
  }
  if (type == kHighsCallbackSimplexInterrupt || type == kHighsCallbackIpmInterrupt || type == kHighsCallbackMipInterrupt) {
    if (own) c->drain();
    if (in && stopWanted(c->p)) in->user_interrupt = 1;
  }
}

void passModel(void* h, QLVOprob_s* p, HModel& m) {
  int sense = p->sense;
  m.finish();
  highsCheck(Highs_passModel(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), static_cast<HighsInt>(m.qidx.size()),
                             kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, m.qp && sense == -1 ? 1 : sense,
                             m.offset, m.costs(), m.lows(), m.ups(), m.rlo.data(), m.rup.data(), m.astart.data(),
                             m.aidx.get(), m.aval.get(), m.qp ? m.qstart.data() : nullptr,
                             m.qp ? m.qidx.data() : nullptr, m.qp ? m.qval.data() : nullptr,
                             m.mip ? m.integ.data() : nullptr),
             "the model");
  if (m.mip)
    for (auto& st : p->mipStarts) {
      std::vector<HighsInt> idx;
      std::vector<double> val;
      for (size_t k = 0; k < st.vals.size(); ++k) {
        int j = st.cols.empty() ? static_cast<int>(k) : st.cols[k];
        if (j < p->ncols()) idx.push_back(j), val.push_back(st.vals[k]);
      }
      Highs_setSparseSolution(h, static_cast<HighsInt>(idx.size()), idx.data(), val.data());
    }
}

void readOutcome(void* h, const HModel& m, RunOut& o) {
  Highs_getIntInfoValue(h, "primal_solution_status", &o.primalStatus);
  Highs_getIntInfoValue(h, "dual_solution_status", &o.dualStatus);
  o.obj = Highs_getObjectiveValue(h);
  o.time = Highs_getRunTime(h);
  HighsInt it = 0;
  Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
  o.iters = it;
  Highs_getIntInfoValue(h, "ipm_iteration_count", &it);
  o.ipm = it;
  if (m.mip) {
    Highs_getInt64InfoValue(h, "mip_node_count", &o.nodes);
    Highs_getDoubleInfoValue(h, "mip_dual_bound", &o.bound);
    Highs_getDoubleInfoValue(h, "mip_gap", &o.gap);
  }
  // Only what storeResults reads: the column values, and the duals of a continuous model.
  o.colv.assign(m.ncol, 0);
  o.cold.clear();
  o.rowd.clear();
  if (!m.mip) {
    o.cold.assign(m.ncol, 0);
    o.rowd.assign(m.nrow, 0);
  }
  if (o.primalStatus == 2)
    Highs_getSolution(h, o.colv.data(), m.mip ? nullptr : o.cold.data(), nullptr, m.mip ? nullptr : o.rowd.data());
}

}  // namespace

void runHighs(void* h, QLVOprob_s* p, HModel& m, SolveCtx& ctx, RunOut& o) {
  passModel(h, p, m);
  // A stop asked for before the run (a SIGINT while the model was built) ends it unstarted:
  // HiGHS may finish a model in presolve without ever polling for interrupts.
  if (stopWanted(p)) {
    o = RunOut{};
    o.status = kHighsModelStatusInterrupt;
    return;
  }
  applyLoadedBasis(p, h, m.ncol, m.nrow, m.mip);
  highsCheck(Highs_setCallback(h, highsCallback, &ctx), "the callback");
  Highs_startCallback(h, kHighsCallbackLogging);
  Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
  Highs_startCallback(h, kHighsCallbackIpmInterrupt);
  Highs_startCallback(h, kHighsCallbackMipInterrupt);
  // HiGHS's run clock adds up over the runs of one instance (instances are
  // reused); the solve time is this solve's alone.
  Highs_zeroAllClocks(h);
  HighsInt rc = Highs_run(h);
  o.status = Highs_getModelStatus(h);
  if (o.status == kHighsModelStatusUnboundedOrInfeasible && ctlInt(p, QLVO_PRESOLVE) && !p->stopReq.load()) {
    // Presolve cannot tell the two apart: solve once more without it.
    Highs_setStringOptionValue(h, "presolve", "off");
    rc = Highs_run(h);
    o.status = Highs_getModelStatus(h);
  }
  Highs_setCallback(h, nullptr, nullptr);
  if (rc == kHighsStatusError && o.status != kHighsModelStatusInterrupt)
    raise(kQlvoErrInternal, "HiGHS failed to solve the problem (model status %d)", static_cast<int>(o.status));
  readOutcome(h, m, o);
}

}  // namespace qlvo
