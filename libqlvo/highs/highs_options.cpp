// Our controls and flag letters as HiGHS options, set before each run.
#include "highs/highs.h"

namespace qlvo {

void highsCheck(HighsInt rc, const char* what) {
  if (rc == kHighsStatusError) raise(kQlvoErrInternal, "HiGHS refused %s", what);
}

int objectiveScaleFor(double cmax, double cmin) {
  if (!(cmax > 0) || !std::isfinite(cmax) || (cmax >= 0.5 && cmax <= 1e6)) return 0;
  int e = -static_cast<int>(std::lround(std::log2(cmax)));
  // Scaled down, the smallest cost stays at 2^kLeastCostExp or more: costs spread over more decades
  // than HiGHS's tolerances span would otherwise fall below its dual tolerance, and the run end at a
  // vertex that is not the optimum (HiGHS scales the costs it is given itself).
  if (e < 0 && cmin > 0 && std::isfinite(cmin)) e = std::max(e, std::min(0, kLeastCostExp - std::ilogb(cmin)));
  return e;
}

int lpAlgorithm(QLVOprob_s* p, const std::string& flags) {
  for (char ch : flags) {
    if (ch == 'd' || ch == 'n') return kQlvoAlgDual;
    if (ch == 'p') return kQlvoAlgPrimal;
    if (ch == 'b') return kQlvoAlgBarrier;
  }
  int64_t lf = ctlInt(p, QLVO_LPFLAGS);
  if (lf & (kQlvoLpFlagDual | kQlvoLpFlagNetwork)) return kQlvoAlgDual;
  if (lf & kQlvoLpFlagPrimal) return kQlvoAlgPrimal;
  if (lf & kQlvoLpFlagBarrier) return kQlvoAlgBarrier;
  return static_cast<int>(ctlInt(p, QLVO_DEFAULTALG));
}

namespace {

// A control passed as it is: HiGHS option, control id, what a refusal names.
struct ControlOption {
  const char* option;
  int control;
  const char* what;
};
constexpr ControlOption kDblOptions[] = {
    {"primal_feasibility_tolerance", QLVO_FEASTOL, "feasibility tolerance"},
    {"dual_feasibility_tolerance", QLVO_OPTIMALITYTOL, "optimality tolerance"},
    {"mip_feasibility_tolerance", QLVO_MIPTOL, "integer tolerance"},
    {"mip_rel_gap", QLVO_MIPRELSTOP, "relative gap"},
    {"mip_abs_gap", QLVO_MIPABSSTOP, "absolute gap"},
};
constexpr ControlOption kIntOptions[] = {
    {"mip_max_nodes", QLVO_MAXNODES, "node limit"},
    {"simplex_iteration_limit", QLVO_LPITERLIMIT, "iteration limit"},
    {"qp_iteration_limit", QLVO_LPITERLIMIT, "iteration limit"},  // HiGHS's QP solver counts its own
    {"ipm_iteration_limit", QLVO_BARITERLIMIT, "barrier iteration limit"},
    {"random_seed", QLVO_RANDOMSEED, "random seed"},
};

}  // namespace

void applyOptions(void* h, QLVOprob_s* p, const std::string& flags, bool mip, int threads) {
  // A log nobody reads is not made: HiGHS's output is on only for a reader (or the MIP-log callback, which
  // HiGHS calls only with its output on; the lines are then dropped on our side: SolveCtx::logLines).
  bool log = ctlInt(p, QLVO_OUTPUTLOG) != 0 && logWanted(p);
  highsCheck(Highs_setBoolOptionValue(h, "output_flag", log || cbAny(p, kQlvoCbmiplog)), "output_flag");
  highsCheck(Highs_setBoolOptionValue(h, "log_to_console", 0), "log_to_console");
  highsCheck(Highs_setIntOptionValue(h, "threads", threads), "threads");
  highsCheck(Highs_setStringOptionValue(h, "presolve", ctlInt(p, QLVO_PRESOLVE) ? "choose" : "off"), "presolve");
  double tl = ctlDbl(p, QLVO_TIMELIMIT);
  highsCheck(Highs_setDoubleOptionValue(h, "time_limit", tl >= kInf ? INFINITY : tl), "time_limit");
  for (const ControlOption& o : kDblOptions)
    highsCheck(Highs_setDoubleOptionValue(h, o.option, ctlDbl(p, o.control)), o.what);
  for (const ControlOption& o : kIntOptions)
    highsCheck(Highs_setIntOptionValue(h, o.option, static_cast<HighsInt>(ctlInt(p, o.control))), o.what);
  const char* solver = "choose";
  // No algorithm asked for: HiGHS's own default, the dual simplex (its "choose" takes the primal
  // simplex from a primal feasible basis, the slack basis of many models, often at many times the
  // iterations).
  int strategy = 1;
  if (!mip) {
    switch (lpAlgorithm(p, flags)) {
      case kQlvoAlgDual:
      case kQlvoAlgNetwork:
        solver = "simplex";
        strategy = 1;
        break;
      case kQlvoAlgPrimal:
        solver = "simplex";
        strategy = 4;
        break;
      case kQlvoAlgBarrier: solver = "ipm"; break;
      default: break;
    }
  }
  highsCheck(Highs_setStringOptionValue(h, "solver", solver), "solver");
  highsCheck(Highs_setIntOptionValue(h, "simplex_strategy", strategy), "simplex strategy");
}

}  // namespace qlvo
