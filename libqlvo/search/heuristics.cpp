// Heuristics of the search: HiGHS's MIP run on the model with narrowed bounds (the root problem, or a
// sub-MIP whose columns are fixed where the node's LP point agrees with the incumbent) under node
// and time limits; its solutions go back to the search, which offers them to preintsol.
#include "search.h"
#include "highs/highs.h"

#include <algorithm>
#include <functional>

namespace qlvo {

namespace {

const char* const kHeuristicSwitches[] = {"mip_heuristic_run_feasibility_jump", "mip_heuristic_run_rens",
                                          "mip_heuristic_run_rins", "mip_heuristic_run_root_reduced_cost",
                                          "mip_heuristic_run_shifting", "mip_heuristic_run_zi_round"};

// The run is watched on a worker thread (its presolve polls for no stop between passes of up to
// seconds): the callback writes what it finds to out and cuts while the watch holds the run (the
// gate's ctx set, under its lock), and nothing of the caller once the run is left alone. Its points
// are offered to the search (found) as they come, on the calling thread while the run waits.
struct RunCtx {
  QLVOprob_s* p;
  std::chrono::steady_clock::time_point deadline;
  SubMip* out;
  std::vector<NodeCut>* cuts;
  int ncol;
  std::shared_ptr<RunGate> gate;
  const std::function<void(const std::vector<double>&, double)>* found;
  const std::vector<double>* units;  // HiGHS's columns' units (empty: 1 each)
  size_t offered = 0;  // of out's points
};

void mipCallback(int type, const char*, const HighsCallbackDataOut* o, HighsCallbackDataIn* in, void* ud) {
  auto* c = static_cast<RunCtx*>(ud);
  RunGate& g = *c->gate;
  if (type == kHighsCallbackMipInterrupt) g.polled();
  std::unique_lock<std::mutex> lk(g.m);
  if (!g.ctx) {  // left alone
    if (in) in->user_interrupt = 1;
    return;
  }
  if (type == kHighsCallbackMipInterrupt && in) {
    if (g.timedOut || solveStopWanted(c->p) || std::chrono::steady_clock::now() >= c->deadline)
      in->user_interrupt = 1;
  } else if (type == kHighsCallbackMipSolution && o && o->mip_solution && o->mip_solution_size >= c->ncol) {
    c->out->sols.emplace_back(o->mip_solution, o->mip_solution + c->ncol);
    if (!c->units->empty())
      for (int j = 0; j < c->ncol; ++j) c->out->sols.back()[j] *= (*c->units)[j];
    c->out->objs.push_back(o->objective_function_value);
    if (*c->found)
      g.onCaller(lk, [c, k = c->out->sols.size() - 1] {
        (*c->found)(c->out->sols[k], c->out->objs[k]);
        c->offered = k + 1;
      });
  } else if (type == kHighsCallbackMipGetCutPool && o && c->cuts && c->cuts->empty()) {
    for (HighsInt k = 0; k < o->cutpool_num_cut; ++k) {
      double lo = o->cutpool_lower[k], up = o->cutpool_upper[k];
      if (std::isfinite(lo) && std::isfinite(up)) continue;  // ranged cuts do not occur; skip any
      NodeCut cut;
      cut.rtype = std::isfinite(up) ? 'L' : 'G';
      cut.rhs = std::isfinite(up) ? up : lo;
      bool own = true;  // HiGHS adds columns of its own for semi-continuous ones: cuts over them are left out
      for (HighsInt q = o->cutpool_start[k]; q < o->cutpool_start[k + 1]; ++q) {
        HighsInt j = o->cutpool_index[q];
        own = own && j < c->ncol;
        cut.coefs.push_back(Coef{static_cast<int>(j), own && !c->units->empty() ? o->cutpool_value[q] / (*c->units)[j]
                                                                                 : o->cutpool_value[q]});
      }
      if (own && !cut.coefs.empty() && std::isfinite(cut.rhs)) c->cuts->push_back(std::move(cut));
    }
  }
}

// A cut a point of the run breaks is left out at once (each point is one of the model); the others
// are kept only when proved (keepProvedCuts, cutproof.cpp).
void dropBrokenCuts(std::vector<NodeCut>& cuts, const SubMip& run) {
  auto tol = [](double v) { return 1e-6 * std::max(1.0, std::fabs(v)); };
  for (const auto& x : run.sols)
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                              [&](const NodeCut& c) {
                                double act = 0, size = std::fabs(c.rhs);
                                for (const auto& q : c.coefs)
                                  act += q.val * x[q.idx], size = std::max(size, std::fabs(q.val * x[q.idx]));
                                return c.rtype == 'L' ? act > c.rhs + tol(size) : act < c.rhs - tol(size);
                              }),
               cuts.end());
}

// costs: the objective's (the model's, or none at all)
SubMip subMip(QLVOprob_s* p, const HModel& m, const double* costs, const std::vector<double>& lo,
              const std::vector<double>& up, int threads, int64_t nodeLimit,
              std::chrono::steady_clock::time_point deadline, double cutoff, bool presolve,
              std::vector<NodeCut>* cuts, const std::function<void(const std::vector<double>&, double)>& found,
              const std::vector<double>& units) {
  SubMip out;
  out.bound = -p->sense * INFINITY;
  if (std::chrono::steady_clock::now() >= deadline) return out;
  void* h = highsSpare();
  struct Release {
    void* h;  // null once a run left alone owns it
    ~Release() {
      if (!h) return;
      highsClearCallback(h);
      Highs_setDoubleOptionValue(h, "objective_bound", INFINITY);
      Highs_setDoubleOptionValue(h, "mip_heuristic_effort", 0.05);
      for (const char* o : kHeuristicSwitches) Highs_setBoolOptionValue(h, o, 1);
      Highs_setBoolOptionValue(h, "mip_detect_symmetry", 1);
      releaseHighs(h);
    }
  } release{h};
  applyOptions(h, p, "", true, threads);
  // the search's objective is the problem's times its unit (the model's costs): so is the absolute gap
  if (p->search && p->search->objUnit != 1)
    Highs_setDoubleOptionValue(h, "mip_abs_gap", ctlDbl(p, QLVO_MIPABSSTOP) * p->search->objUnit);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  // the columns in their units (none: as they are): costs and entries times them, bounds over them
  std::vector<double> c, l, u, val;
  const double *cp = costs, *lp = lo.data(), *upp = up.data(), *vp = m.values();
  if (!units.empty()) {
    c.assign(costs, costs + m.ncol), l = lo, u = up, val.assign(m.values(), m.values() + m.nnz);
    for (int j = 0; j < m.ncol; ++j) {
      c[j] *= units[j], l[j] /= units[j], u[j] /= units[j];
      for (HighsInt q = m.starts()[j], e = j + 1 < m.ncol ? m.starts()[j + 1] : static_cast<HighsInt>(m.nnz); q < e; ++q)
        val[q] *= units[j];
    }
    cp = c.data(), lp = l.data(), upp = u.data(), vp = val.data();
  }
  highsCheck(Highs_passModel(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), 0, kHighsMatrixFormatColwise,
                             kHighsHessianFormatTriangular, p->sense, m.offset, cp, lp, upp, m.rlo.data(), m.rup.data(),
                             m.starts(), m.indices(), vp, nullptr, nullptr, nullptr, m.integ.data()),
             "a sub-MIP");
  Highs_setIntOptionValue(h, "mip_max_nodes", static_cast<HighsInt>(std::min<int64_t>(nodeLimit, 1 << 30)));
  Highs_setStringOptionValue(h, "presolve", presolve ? "choose" : "off");
  if (cuts) {  // no incumbent of its own
    Highs_setDoubleOptionValue(h, "mip_heuristic_effort", 0.0);
    for (const char* o : kHeuristicSwitches) Highs_setBoolOptionValue(h, o, 0);
    // cuts for every point: HiGHS's handling of symmetry keeps one point of each set of copies,
    // and cuts drawn where it fixed columns may cut the others off
    Highs_setBoolOptionValue(h, "mip_detect_symmetry", 0);
  }
  if (std::isfinite(cutoff) && p->sense == 1) Highs_setDoubleOptionValue(h, "objective_bound", cutoff);
  auto gate = std::make_shared<RunGate>();
  SolveCtx watch;
  watch.p = p;
  gate->ctx = &watch;
  auto ctx = std::make_shared<RunCtx>(RunCtx{p, deadline, &out, cuts, m.ncol, gate, &found, &units});
  highsCheck(Highs_setCallback(h, mipCallback, ctx.get()), "a sub-MIP's callback");
  Highs_startCallback(h, kHighsCallbackMipInterrupt);
  Highs_startCallback(h, kHighsCallbackMipSolution);
  if (cuts) Highs_startCallback(h, kHighsCallbackMipGetCutPool);
  // The time left is HiGHS's own limit as well: the callback is not asked inside HiGHS's sub-MIPs
  // and LP runs, which would otherwise go on past the deadline (seconds on a large root). A limit
  // that is not reached leaves the run as it is, but for one guard of HiGHS's presolve: its search
  // for dependent equations gives up when it expects to take more than a hundredth of the limit (at
  // least 1 s), which only a model whose equations take that long to factorise meets.
  double secs = INFINITY;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    secs = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (secs <= 0) return out;
  }
  Highs_setDoubleOptionValue(h, "time_limit", secs);
  Highs_zeroAllClocks(h);
  if (std::isfinite(secs))
    gate->deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  bool left = false;
  runWatched(h, p, gate, left, [ctx](void* hh) { return highsRun(hh); });  // ctx lives as long as the run
  // the points not offered while it ran (left alone while one waited)
  auto offer = [&] {
    if (found)
      for (size_t k = ctx->offered; k < out.sols.size(); ++k) found(out.sols[k], out.objs[k]);
  };
  if (left) {  // the instance is the run's from here
    release.h = nullptr;
    out.status = gate->timedOut ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt;
    out.stopped = true;
    if (cuts) cuts->clear();
    offer();
    return out;
  }
  offer();
  out.status = Highs_getModelStatus(h);
  Highs_getInt64InfoValue(h, "mip_node_count", &out.nodes);
  // A run stopped by its time limit may have stopped inside an LP, whose unfinished values HiGHS
  // goes on with to the end of its root: its bound and its cut pool are not taken (its points are:
  // every point is checked), nor those of a run the callback stopped. HiGHS's clock is another than
  // ours: a run that ends within 10 ms of the deadline counts as stopped.
  out.stopped = out.status == kHighsModelStatusInterrupt || out.status == kHighsModelStatusTimeLimit ||
                (std::isfinite(secs) && std::chrono::steady_clock::now() >= deadline - std::chrono::milliseconds(10));
  double bound = 0;
  if (out.stopped) {
    if (cuts) cuts->clear();
  } else if (out.status == kHighsModelStatusInfeasible) {
    out.bound = p->sense * INFINITY;
  } else if (Highs_getDoubleInfoValue(h, "mip_dual_bound", &bound) == kHighsStatusOk && std::isfinite(bound)) {
    out.bound = bound;
  }
  HighsInt ps = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &ps);
  if (ps == 2) {  // the final solution too (HiGHS reports it through the callback as well, usually)
    std::vector<double> x(m.ncol);
    Highs_getSolution(h, x.data(), nullptr, nullptr, nullptr);
    for (size_t j = 0; j < units.size(); ++j) x[j] *= units[j];
    out.sols.push_back(std::move(x));
    out.objs.push_back(Highs_getObjectiveValue(h));
  }
  if (cuts && !cuts->empty()) {
    dropBrokenCuts(*cuts, out);
    keepProvedCuts(m, lo, up, *cuts, deadline);
  }
  return out;
}

}  // namespace

SubMip runSubMip(QLVOprob_s* p, const HModel& m, const std::vector<double>& lo, const std::vector<double>& up,
                 int threads, int64_t nodeLimit, std::chrono::steady_clock::time_point deadline, double cutoff,
                 bool presolve, std::vector<NodeCut>* cuts,
                 const std::function<void(const std::vector<double>&, double)>& found,
                 const std::vector<double>& units) {
  return subMip(p, m, m.costs(), lo, up, threads, nodeLimit, deadline, cutoff, presolve, cuts, found, units);
}

SubMip runFeasibility(QLVOprob_s* p, const HModel& m, const std::vector<double>& lo, const std::vector<double>& up,
                      int threads, std::chrono::steady_clock::time_point deadline) {
  std::vector<double> none(m.ncol, 0.0);
  return subMip(p, m, none.data(), lo, up, threads, int64_t{1} << 30, deadline, INFINITY, true, nullptr, {}, {});
}

bool roundPoint(const HModel& m, const Propagator& prop, const std::vector<double>& x, const std::vector<double>& lo,
                const std::vector<double>& up, std::vector<double>& out) {
  out = x;
  for (int j = 0; j < m.ncol; ++j) {
    HighsInt t = m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j];
    if (t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger)
      out[j] = std::min(std::max(std::floor(out[j] + 0.5), lo[j]), up[j]);
    if ((t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) && out[j] > 1e-9 && out[j] < m.lows()[j])
      return false;
  }
  return prop.feasible(out);
}

bool pointHolds(const HModel& m, const Propagator& prop, const std::vector<double>& x, double feasTol, double intTol) {
  for (int j = 0; j < m.ncol; ++j) {
    HighsInt t = m.integ.empty() ? kHighsVarTypeContinuous : m.integ[j];
    double v = x[j], lo = m.lows()[j], up = m.ups()[j];
    bool semi = t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
    if (semi && std::fabs(v) <= feasTol) continue;
    if (v < lo - feasTol || v > up + feasTol) return false;
    if ((t == kHighsVarTypeInteger || t == kHighsVarTypeSemiInteger) && std::fabs(v - std::floor(v + 0.5)) > intTol)
      return false;
  }
  return prop.feasible(x);
}

bool rinsFixings(const std::vector<char>& isInt, const std::vector<double>& x, const std::vector<double>& inc,
                 std::vector<double>& lo, std::vector<double>& up) {
  int fixed = 0, ints = 0;
  for (size_t j = 0; j < isInt.size(); ++j)
    if (isInt[j]) {
      ++ints;
      if (std::fabs(x[j] - inc[j]) < 1e-6) {
        double v = std::min(std::max(std::floor(inc[j] + 0.5), lo[j]), up[j]);
        lo[j] = up[j] = v;
        ++fixed;
      }
    }
  return fixed * 10 >= ints * 3;  // fewer fixed: the sub-MIP would be most of the problem
}

}  // namespace qlvo
