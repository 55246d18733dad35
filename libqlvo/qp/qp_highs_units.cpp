// HiGHS's QP solver on a copy of a convex QP on an instance of its own: in the QP's own units
// (qpScaling), and with rows that are multiples of one another made one (qpPresolve).
// Its tolerances are absolute, so that a QP with its objective or its columns scaled far from the
// units its author chose may crawl, err or stop off the optimum where the same QP in its units is
// answered (QSCFXM2 with its objective scaled by 1e-3 or 1e3: "failed to solve"; in its units a point
// next to the optimum in 0.2 s).
// Rows that are multiples of one another by factors other than 1 and -1 (each row scaled apart by up
// to 1e8) bring it to a basis it cannot factor: it prints "error" at each iteration from then on and,
// as the run ends, corrupts the heap (400 columns with half their 480 rows copied by 1, -1, 2.5, -1e3
// or 1e-3, then scaled: glibc aborted the process 3-5 s in, highspy's own build of HiGHS as well; the
// same QP with the copies made one runs to its limits and ends cleanly). Exact and negated copies
// stay with the problem's instance, whose runs a stop can leave.
#include "qp/qp.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qlvo {

bool qpScaledCopies(const QpData& d) {
  QpReduced r;
  if (!qpPresolve(d, r)) return false;
  for (int i = 0; i < r.m0; ++i)
    if (r.joins[i] >= 0 && r.joins[i] != i && std::fabs(r.rowFactor[i]) != 1) return true;
  return false;
}

void qpHighsSpare(const QpData& d, const QpSpareRun& how, RunOut& o, std::string& why) {
  o = RunOut{};
  QpReduced red;
  bool reduced = how.reduce && qpPresolve(d, red);
  const QpData& base = reduced ? red.d : d;
  QpScaled sc;
  qpScaled(base, sc, how.own ? QpUnits::kOwn : QpUnits::kModel);
  const QpData& s = sc.d;
  int n = s.n, m = s.m;
  const char* what = how.own ? "the QP in its units" : "the QP with its multiple rows made one";
  std::vector<HighsInt> astart(s.astart, s.astart + n + 1), aidx = qpPadded<HighsInt>(s.aidx, s.astart[n]),
      qstart(s.qstart.begin(), s.qstart.end()), qidx = qpPadded<HighsInt>(s.qidx, s.qstart[n]);
  // the rows made one, each by a power of 2 to a largest entry near 1 (the row a group keeps is its
  // of the largest entries: a copy times 1e7 kept, HiGHS's QP solver failed to solve)
  std::vector<double> aval = qpPadded<double>(s.aval, s.astart[n]), rlo(s.rlo, s.rlo + m), rup(s.rup, s.rup + m),
      rowScale(m, 1.0);
  if (reduced) {
    std::vector<double> big(m, 0.0);
    for (int k = 0; k < s.astart[n]; ++k) big[s.aidx[k]] = std::max(big[s.aidx[k]], std::fabs(s.aval[k]));
    for (int i = 0; i < m; ++i)
      if (big[i] > 0 && std::isfinite(big[i])) rowScale[i] = std::ldexp(1.0, -std::ilogb(big[i]));
    for (int k = 0; k < s.astart[n]; ++k) aval[k] *= rowScale[s.aidx[k]];
    for (int i = 0; i < m; ++i) {
      if (std::fabs(rlo[i]) < kInf) rlo[i] *= rowScale[i];
      if (std::fabs(rup[i]) < kInf) rup[i] *= rowScale[i];
    }
  }
  SpareHighs spare([](void* h) {
    Highs_clearModel(h);
    Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
    Highs_setIntOptionValue(h, "qp_iteration_limit", INT32_MAX);
    Highs_setIntOptionValue(h, "user_objective_scale", 0);
  });
  void* h = spare.get();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(how.seconds) ? std::max(0.0, how.seconds) : INFINITY);
  Highs_setIntOptionValue(h, "qp_iteration_limit", static_cast<HighsInt>(std::min<int64_t>(how.iterations, INT32_MAX)));
  Highs_setIntOptionValue(h, "user_objective_scale", how.exponent);
  if (Highs_passModel(h, n, m, s.astart[n], s.qstart[n], kHighsMatrixFormatColwise, kHighsHessianFormatTriangular,
                      kHighsObjSenseMinimize, s.offset, s.cost, s.clo, s.cup, rlo.data(), rup.data(), astart.data(), aidx.data(),
                      aval.data(), qstart.data(), qidx.data(), s.qval, nullptr) == kHighsStatusError) {
    o.status = kHighsModelStatusSolveError;
    why = fmt("%s refused", what);
    return;
  }
  if (highsRun(h) == kHighsStatusError) {
    o.status = kHighsModelStatusSolveError;
    why = fmt("failed to solve %s (model status %d)", what, static_cast<int>(Highs_getModelStatus(h)));
    return;
  }
  o.status = Highs_getModelStatus(h);
  HighsInt ps = 0, ds = 0, it = 0;
  Highs_getIntInfoValue(h, "primal_solution_status", &ps);
  Highs_getIntInfoValue(h, "dual_solution_status", &ds);
  Highs_getIntInfoValue(h, "qp_iteration_count", &it);
  o.primalStatus = ps, o.dualStatus = ds, o.iters = it;
  if (ps != 2) return;
  std::vector<double> x(n), z(n), y(m);
  Highs_getSolution(h, x.data(), z.data(), nullptr, y.data());
  for (int i = 0; i < m; ++i) y[i] *= rowScale[i];
  sc.out(x.data(), y.data(), z.data());
  if (reduced) {
    // back to the model: its reduced costs those of its point and row multipliers
    std::vector<double> ox, oy;
    qpExpand(d, red, x, &y, ox, oy);
    x.swap(ox), y.swap(oy);
    qpReducedCosts(d, x.data(), y.data(), z);
  }
  o.colv = std::move(x), o.rowd = std::move(y), o.cold = std::move(z);
  o.obj = d.objective(o.colv.data());
}

}  // namespace qlvo
