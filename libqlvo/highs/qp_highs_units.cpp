// HiGHS's QP solver on a convex QP expressed in its own units (qpScaling), on an instance of its own:
// its tolerances are absolute, so that a QP with its objective or its columns scaled far from the
// units its author chose may crawl, err or stop off the optimum where the same QP in its units is
// answered (QSCFXM2 with its objective scaled by 1e-3 or 1e3: "failed to solve"; in its units a point
// next to the optimum in 0.2 s).
#include "highs/qp.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qlvo {

void qpHighsOwn(const QpData& d, double seconds, int64_t iterations, RunOut& o, std::string& why) {
  o = RunOut{};
  QpScaled sc;
  qpScaled(d, sc, QpUnits::kOwn);
  const QpData& s = sc.d;
  int n = s.n, m = s.m;
  std::vector<HighsInt> astart(s.astart, s.astart + n + 1), aidx(s.aidx, s.aidx + std::max(s.astart[n], 1)),
      qstart(s.qstart.begin(), s.qstart.end()), qidx(s.qidx, s.qidx + std::max(s.qstart[n], 1));
  SpareHighs spare([](void* h) {
    Highs_clearModel(h);
    Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
    Highs_setIntOptionValue(h, "qp_iteration_limit", INT32_MAX);
  });
  void* h = spare.get();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(seconds) ? std::max(0.0, seconds) : INFINITY);
  Highs_setIntOptionValue(h, "qp_iteration_limit", static_cast<HighsInt>(std::min<int64_t>(iterations, INT32_MAX)));
  if (Highs_passModel(h, n, m, s.astart[n], s.qstart[n], kHighsMatrixFormatColwise, kHighsHessianFormatTriangular,
                      kHighsObjSenseMinimize, s.offset, s.cost, s.clo, s.cup, s.rlo, s.rup, astart.data(), aidx.data(),
                      s.aval, qstart.data(), qidx.data(), s.qval, nullptr) == kHighsStatusError) {
    o.status = kHighsModelStatusSolveError;
    why = "the QP in its units refused";
    return;
  }
  if (highsRun(h) == kHighsStatusError) {
    o.status = kHighsModelStatusSolveError;
    why = fmt("failed to solve the QP in its units (model status %d)", static_cast<int>(Highs_getModelStatus(h)));
    return;
  }
  o.status = Highs_getModelStatus(h);
  HighsInt ps = 0, ds = 0, it = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &ps);
  Highs_getIntInfoValue(h, "dual_solution_status", &ds);
  Highs_getIntInfoValue(h, "qp_iteration_count", &it);
  o.primalStatus = ps, o.dualStatus = ds, o.iters = it;
  if (ps != 2) return;
  o.colv.assign(n, 0.0), o.cold.assign(n, 0.0), o.rowd.assign(m, 0.0);
  Highs_getSolution(h, o.colv.data(), o.cold.data(), nullptr, o.rowd.data());
  sc.out(o.colv.data(), o.rowd.data(), o.cold.data());
  o.obj = d.objective(o.colv.data());
}

}  // namespace qlvo
