// The exact test of a convex QP's unboundedness by one LP. The QP min c'x + 1/2 x'Qx is unbounded
// exactly when it is feasible and a direction u of its recession cone has Qu = 0 and c'u < 0 (Q
// positive semidefinite: u'Qu = 0 holds only with Qu = 0). The methods may stop short of such a
// direction (HiGHS's QP solver at a point it calls optimal that fails its check, the interior point
// method stalled on the way out), or HiGHS's QP solver may call a bounded QP unbounded: a point of
// theirs is then no good direction, and the LP decides. Likewise the test of its feasibility by the
// LP of its rows and bounds alone, for a verdict of infeasibility that HiGHS's QP solver gives.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace qlvo {

namespace {

void lpStopCallback(int type, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn* in, void* ud) {
  auto* s = static_cast<QpLpStop*>(ud);
  if ((type != kHighsCallbackSimplexInterrupt && type != kHighsCallbackIpmInterrupt) || !in) return;
  if (*s->stop && (*s->stop)()) in->user_interrupt = 1, s->stopped = true;
}

}  // namespace

void qpWatchLp(void* h, QpLpStop& ls) {
  if (Highs_setCallback(h, lpStopCallback, &ls) != kHighsStatusError) {
    Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
    Highs_startCallback(h, kHighsCallbackIpmInterrupt);
  }
}

double qpThreadSeconds() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }
double side(double v) { return finite(v) ? v : v < 0 ? -INFINITY : INFINITY; }

constexpr HighsInt kSimplexDual = 1, kSimplexPrimal = 4;  // HiGHS's simplex_strategy values
// The LP's direction taken onto the face it shows (qpRayByFace) first, its entries within this of
// its sides (HiGHS's tolerance) at them; where that fails, onto the faces it lies near
// (qpRayDirection: on 230 columns 0.1 s, where the first takes 4 ms).
constexpr double kLpSide = 1e-6;

// The spare instance's options that the LPs here set, put back.
void resetLpOptions(void* h) {
  highsClearCallback(h);
  Highs_setDoubleOptionValue(h, "time_limit", INFINITY);
  Highs_setStringOptionValue(h, "presolve", "choose");
  Highs_setIntOptionValue(h, "simplex_strategy", kSimplexDual);
  Highs_setIntOptionValue(h, "simplex_iteration_limit", INT32_MAX);
}

}  // namespace

// A rows' LP kept between questions: the spare instance holding it (its model, its basis where its
// dual simplex ran out of time), and the LP's size.
struct QpLpResume {
  SpareHighs spare{resetLpOptions};
  int n = 0, m = 0;
};

namespace {

// The violation of a value against its sides, scaled as qpCheck scales it.
double violation(double v, double lo, double up) {
  double viol = 0;
  if (finite(lo)) viol = std::max(viol, (lo - v) / (1 + std::fabs(lo)));
  if (finite(up)) viol = std::max(viol, (v - up) / (1 + std::fabs(up)));
  return std::isfinite(v) ? viol : INFINITY;
}

// The LP column-wise: columns x (withPoint: n, the QP's bounds), then u (n, the cone's sides within
// -1..1, costs c over their largest); rows: x's rows (withPoint: m), u's rows of the cone (m), then
// Qu = 0: a row for each of Q's rows with entries, or, where the Hessian's factor (f, when given)
// has fewer entries, F'u = 0 (its rank's rows: a Hessian B B' of rank 303 on 599 columns, whose 599
// dense rows only 303 span, took HiGHS's dual simplex 1.8 s; F's 1.3 s, unbrank-600's 3.0 s and
// 1.0 s); each scaled to its largest entry.
struct RayLp {
  int nc = 0, nr = 0;
  std::vector<double> cost, lo, up, rl, ru, val;
  std::vector<HighsInt> start, idx;
};

bool rayLp(const QpData& d, bool withPoint, RayLp& lp, const QpHessianFactor* f) {
  int n = d.n, m = d.m;
  double cmax = 0;
  for (int j = 0; j < n; ++j) cmax = std::max(cmax, std::fabs(d.cost[j]));
  if (!(cmax > 0) || !std::isfinite(cmax)) return false;  // no descent anywhere
  // Q's full columns (it is held by its lower triangle) and the scale of each of its rows
  std::vector<std::vector<std::pair<int, double>>> qcol(n);
  std::vector<double> qrow(n, 0.0);
  size_t qentries = 0;
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      int i = d.qidx[k];
      double v = d.qval[k];
      if (v == 0) continue;
      qcol[j].emplace_back(i, v), ++qentries;
      if (i != j) qcol[i].emplace_back(j, v), ++qentries;
      qrow[i] = std::max(qrow[i], std::fabs(v)), qrow[j] = std::max(qrow[j], std::fabs(v));
    }
  int px = withPoint ? n : 0, pm = withPoint ? m : 0;  // the point's columns and rows, first
  size_t kf = f && f->rank >= 0 ? f->cols.size() : 0;
  bool byFactor = f && f->rank >= 0 && static_cast<double>(f->rank) * kf < static_cast<double>(qentries);
  int nq = 0;
  std::vector<int> qat(n, -1);  // the LP row of Q's row i (none for an empty row)
  std::vector<double> frow;     // F's rows' scales
  if (byFactor) {
    nq = f->rank;
    frow.assign(nq, 0.0);
    for (int t = 0; t < nq; ++t)
      for (size_t b = 0; b < kf; ++b) frow[t] = std::max(frow[t], std::fabs(f->rows[t * kf + b]));
    for (int j = 0; j < n; ++j) qcol[j].clear();
    for (int t = 0; t < nq; ++t)
      for (size_t b = 0; b < kf; ++b) {
        double v = f->rows[t * kf + b];
        if (v != 0 && frow[t] > 0) qcol[f->cols[b]].emplace_back(t, v / frow[t]);
      }
    for (int t = 0; t < nq; ++t) qat[t] = pm + m + t;  // (F's row t)
  } else {
    for (int i = 0; i < n; ++i)
      if (qrow[i] > 0) qat[i] = pm + m + nq++;
    for (int j = 0; j < n; ++j)
      for (auto& e : qcol[j]) e.second /= qrow[e.first];
  }
  lp.nc = px + n, lp.nr = pm + m + nq;
  lp.cost.assign(lp.nc, 0.0), lp.lo.resize(lp.nc), lp.up.resize(lp.nc);
  lp.rl.assign(lp.nr, 0.0), lp.ru.assign(lp.nr, 0.0);
  lp.start.assign(lp.nc + 1, 0), lp.idx.clear(), lp.val.clear();
  for (int j = 0; j < n; ++j) {
    if (withPoint) lp.lo[j] = side(d.clo[j]), lp.up[j] = side(d.cup[j]);
    lp.lo[px + j] = finite(d.clo[j]) ? 0.0 : -1.0, lp.up[px + j] = finite(d.cup[j]) ? 0.0 : 1.0;
    lp.cost[px + j] = d.cost[j] / cmax;
  }
  for (int i = 0; i < m; ++i) {
    if (withPoint) lp.rl[i] = side(d.rlo[i]), lp.ru[i] = side(d.rup[i]);
    lp.rl[pm + i] = finite(d.rlo[i]) ? 0.0 : -INFINITY, lp.ru[pm + i] = finite(d.rup[i]) ? 0.0 : INFINITY;
  }
  for (int j = 0; j < px; ++j) {
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) lp.idx.push_back(d.aidx[k]), lp.val.push_back(d.aval[k]);
    lp.start[j + 1] = static_cast<HighsInt>(lp.idx.size());
  }
  for (int j = 0; j < n; ++j) {
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) lp.idx.push_back(pm + d.aidx[k]), lp.val.push_back(d.aval[k]);
    std::sort(qcol[j].begin(), qcol[j].end());
    for (auto& e : qcol[j]) lp.idx.push_back(qat[e.first]), lp.val.push_back(e.second);
    lp.start[px + j + 1] = static_cast<HighsInt>(lp.idx.size());
  }
  return true;
}

// The LP run by HiGHS (its simplex): its solution (nc entries) when optimal with a negative objective;
// none (when given) set where it is optimal without.
bool bySimplex(const RayLp& lp, double seconds, const std::function<bool()>& stop, std::vector<double>& v,
               bool* none = nullptr) {
  SpareHighs spare(resetLpOptions);
  void* h = spare.get();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  // without presolve: its postsolve of the LP's duplicate columns (u's of free columns of no
  // curvature) prints a line to standard output whatever output_flag says
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(seconds) ? seconds : INFINITY);
  if (Highs_passLp(h, lp.nc, lp.nr, static_cast<HighsInt>(lp.idx.size()), kHighsMatrixFormatColwise,
                   kHighsObjSenseMinimize, 0.0, lp.cost.data(), lp.lo.data(), lp.up.data(), lp.rl.data(),
                   lp.ru.data(), lp.start.data(), lp.idx.data(), lp.val.data()) == kHighsStatusError)
    return false;
  QpLpStop ls{&stop};
  qpWatchLp(h, ls);
  highsRun(h);
  if (ls.stopped || Highs_getModelStatus(h) != kHighsModelStatusOptimal) return false;
  double descent = INFINITY;
  Highs_getDoubleInfoValue(h, "objective_function_value", &descent);
  if (!(descent < 0)) {
    if (none) *none = descent >= 0;
    return false;
  }
  v.resize(lp.nc);
  return Highs_getSolution(h, v.data(), nullptr, nullptr, nullptr) != kHighsStatusError;
}

// Whether a bound or side alone proves that no point meets the rows and bounds within feastol
// (moved out as farkasProves moves them): a column's bounds or a row's sides that cross, or a row
// whose values over the columns' bounds all lie beyond one of its sides (an empty row with a side
// beyond 0 among them). HiGHS tells such an LP infeasible without a ray; the row's own multiplier
// is one (1 at its lower side, -1 at its upper; ray, when given, set to it where qpFarkasProves
// passes it: a column's bounds or a row's sides that cross take none).
bool sidesProve(const QpData& d, double feastol, std::vector<double>* ray) {
  int n = d.n, m = d.m;
  auto lower = [&](double v) { return finite(v) ? v - feastol * (1 + std::fabs(v)) : -INFINITY; };
  auto upper = [&](double v) { return finite(v) ? v + feastol * (1 + std::fabs(v)) : INFINITY; };
  for (int j = 0; j < n; ++j)
    if (lower(d.clo[j]) > upper(d.cup[j])) return true;
  for (int i = 0; i < m; ++i)
    if (lower(d.rlo[i]) > upper(d.rup[i])) return true;
  // per row its least and largest value over the bounds (finite parts, and how many infinite ones)
  std::vector<long double> lo(m, 0.0L), up(m, 0.0L);
  std::vector<int> loInf(m, 0), upInf(m, 0);
  for (int j = 0; j < n; ++j) {
    double cl = lower(d.clo[j]), cu = upper(d.cup[j]);
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      double a = d.aval[k];
      int i = d.aidx[k];
      if (a == 0) continue;
      double toLo = a > 0 ? cl : cu, toUp = a > 0 ? cu : cl;
      if (std::isinf(toLo)) ++loInf[i];
      else lo[i] += static_cast<long double>(a) * toLo;
      if (std::isinf(toUp)) ++upInf[i];
      else up[i] += static_cast<long double>(a) * toUp;
    }
  }
  for (int i = 0; i < m; ++i) {
    double sign = upInf[i] == 0 && up[i] < lower(d.rlo[i]) ? 1.0 : loInf[i] == 0 && lo[i] > upper(d.rup[i]) ? -1.0 : 0.0;
    if (sign == 0) continue;
    if (ray) {
      std::vector<double> y(m, 0.0);
      y[i] = sign;
      if (qpFarkasProves(d, y, feastol)) ray->swap(y);
    }
    return true;
  }
  return false;
}

// What the LP of the rows and bounds, run on h, tells: 1 with a point within them, 0 proved
// infeasible (its Farkas multipliers checked, kept in ray when given), -1 neither.
int feasibleVerdict(const QpData& d, void* h, double feastol, std::vector<double>& point, std::vector<double>* ray) {
  int n = d.n, m = d.m;
  HighsInt status = Highs_getModelStatus(h);
  if (status == kHighsModelStatusInfeasible) {
    // its verdict counts with its Farkas multipliers checked here (on rows nearly multiples of one
    // another its simplex called feasible LPs infeasible)
    HighsInt has = 0;
    std::vector<double> y(m + 1, 0.0);
    if (Highs_getDualRay(h, &has, y.data()) == kHighsStatusError || !has) return -1;
    y.resize(m);
    if (!qpFarkasProves(d, y, feastol)) return -1;
    if (ray) ray->swap(y);
    return 0;
  }
  if (status != kHighsModelStatusOptimal) return -1;
  std::vector<double> x(n), ax(m);
  if (Highs_getSolution(h, x.data(), nullptr, nullptr, nullptr) == kHighsStatusError) return -1;
  d.aTimes(x.data(), ax.data());
  for (int j = 0; j < n; ++j)
    if (!(violation(x[j], d.clo[j], d.cup[j]) <= feastol)) return -1;
  for (int i = 0; i < m; ++i)
    if (!(violation(ax[i], d.rlo[i], d.rup[i]) <= feastol)) return -1;
  point = std::move(x);
  return 1;
}

}  // namespace

// Whether the rows' multipliers y (or -y) prove that no point meets the rows and bounds within
// feastol (each side moved out by feastol times 1 + its magnitude, as qpCheck measures) and within
// kFar times the largest side or bound in the columns' units: over the moved rows y'Ax is at least
// the sum of y_i times the side its sign takes, over the moved bounds (an infinite one at that far
// reach) at most the sum of (A'y)_j times the bound its sign takes; the first above the second
// proves it. Rows combined as a ray cancel on free columns only to rounding (a row against a sum of
// others: 1e-16..1e-13 of y left in A'y), so that some point far out meets them all: 1e7..1e14 of
// the sides' magnitude on infeasible QPs of that kind; feasible QPs of nearly parallel rows that the
// dual simplex called infeasible had their points within 40 of it.
constexpr double kFar = 1e6;
bool qpFarkasProves(const QpData& d, const std::vector<double>& y, double feastol) {
  int n = d.n, m = d.m;
  auto unit = [&](int j) { return d.colScale.empty() ? 1.0 : d.colScale[j]; };
  double reach = 1;  // the largest side or bound, in the columns' units
  for (int i = 0; i < m; ++i) {
    if (finite(d.rlo[i])) reach = std::max(reach, std::fabs(d.rlo[i]));
    if (finite(d.rup[i])) reach = std::max(reach, std::fabs(d.rup[i]));
  }
  for (int j = 0; j < n; ++j) {
    if (finite(d.clo[j])) reach = std::max(reach, std::fabs(d.clo[j]) / unit(j));
    if (finite(d.cup[j])) reach = std::max(reach, std::fabs(d.cup[j]) / unit(j));
  }
  reach *= kFar;
  for (double sign : {1.0, -1.0}) {
    // the multipliers of that sign; those on a side the row lacks (the ray's noise, 1e-13 of it)
    // left out, their share of A'y then measured with the rest
    std::vector<double> w(m, 0.0);
    long double rows = 0, cols = 0;
    bool any = false;
    for (int i = 0; i < m; ++i) {
      double v = sign * y[i];
      double s = v > 0 ? d.rlo[i] : d.rup[i];
      if (v == 0 || !std::isfinite(v) || !finite(s)) continue;
      w[i] = v, any = true;
      rows += static_cast<long double>(v) * (s - (v > 0 ? 1 : -1) * feastol * (1 + std::fabs(s)));
    }
    if (!any) continue;
    for (int j = 0; j < n; ++j) {
      long double c = 0;
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) c += static_cast<long double>(d.aval[k]) * w[d.aidx[k]];
      if (c == 0) continue;
      double b = c > 0 ? d.cup[j] : d.clo[j];
      if (!finite(b)) b = (c > 0 ? 1 : -1) * reach * unit(j);
      cols += c * (b + (c > 0 ? 1 : -1) * feastol * (1 + std::fabs(b)));
    }
    if (cols < rows) return true;
  }
  return false;
}

namespace {

// The LP of the rows and bounds by HiGHS, without its presolve (qpFeasibleLp) or with it, its verdict
// of infeasibility then taken as it gives it (qpPresolvedLp).
int rowsLp(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
           std::vector<double>& point, std::vector<double>* ray, bool presolve, int64_t iterations = -1,
           std::shared_ptr<QpLpResume>* resume = nullptr) {
  int n = d.n, m = d.m, nz = d.astart[n];
  if (seconds <= 0 || stop()) return -1;
  QpLpResume* kept = resume && *resume && (*resume)->n == n && (*resume)->m == m ? resume->get() : nullptr;
  if (kept) {  // the dual simplex goes on from where it ran out of time
    void* h = kept->spare.get();
    Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(seconds) ? seconds : INFINITY);
    QpLpStop ls{&stop};
    qpWatchLp(h, ls);
    highsRun(h);
    highsClearCallback(h);
    if (ls.stopped || Highs_getModelStatus(h) == kHighsModelStatusTimeLimit) return -1;
    int verdict = feasibleVerdict(d, h, feastol, point, ray);
    resume->reset();
    if (verdict >= 0) return verdict;
    // (neither: asked afresh, the primal simplex after the dual)
  } else if (resume) {
    resume->reset();
  }
  if (sidesProve(d, feastol, ray)) return 0;
  std::vector<double> cost(n, 0.0), lo(n), up(n), rl(m), ru(m);
  for (int j = 0; j < n; ++j) lo[j] = side(d.clo[j]), up[j] = side(d.cup[j]);
  for (int i = 0; i < m; ++i) rl[i] = side(d.rlo[i]), ru[i] = side(d.rup[i]);
  std::vector<HighsInt> start(d.astart, d.astart + n + 1), idx = qpPadded<HighsInt>(d.aidx, nz);
  std::vector<double> val = qpPadded<double>(d.aval, nz);
  // the instance: kept with resume (for a run that runs out of time to go on), else for this call
  std::shared_ptr<QpLpResume> own = std::make_shared<QpLpResume>();
  own->n = n, own->m = m;
  void* h = own->spare.get();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  // without presolve: HiGHS's presolve calls feasible LPs with nearly parallel rows (copies of rows
  // with an entry moved by 1e-9..1e-5 of the row) infeasible, as its QP solver does
  Highs_setStringOptionValue(h, "presolve", presolve ? "on" : "off");
  Highs_setDoubleOptionValue(h, "time_limit", std::isfinite(seconds) ? seconds : INFINITY);
  if (iterations >= 0)
    Highs_setIntOptionValue(h, "simplex_iteration_limit", static_cast<HighsInt>(std::min<int64_t>(iterations, INT32_MAX)));
  if (Highs_passLp(h, n, m, nz, kHighsMatrixFormatColwise, kHighsObjSenseMinimize, 0.0, cost.data(), lo.data(),
                   up.data(), rl.data(), ru.data(), start.data(), idx.data(), val.data()) == kHighsStatusError)
    return -1;
  QpLpStop ls{&stop};
  qpWatchLp(h, ls);
  // its dual simplex, then where that tells neither its primal simplex (on rows of 1e-2..1e2 times
  // one another the dual simplex ended with status unknown, the primal one proved it infeasible)
  for (HighsInt strategy : {kSimplexDual, kSimplexPrimal}) {
    Highs_setIntOptionValue(h, "simplex_strategy", strategy);
    Highs_clearSolver(h);
    highsRun(h);
    if (!ls.stopped && Highs_getModelStatus(h) == kHighsModelStatusTimeLimit && resume && !presolve &&
        strategy == kSimplexDual && iterations < 0) {
      highsClearCallback(h);  // (ls goes)
      *resume = own;
      return -1;
    }
    if (ls.stopped || Highs_getModelStatus(h) == kHighsModelStatusTimeLimit) return -1;
    if (presolve) {
      HighsInt status = Highs_getModelStatus(h);
      return status == kHighsModelStatusInfeasible ? 0
             : status == kHighsModelStatusOptimal   ? feasibleVerdict(d, h, feastol, point, nullptr)
                                                    : -1;
    }
    int verdict = feasibleVerdict(d, h, feastol, point, ray);
    if (verdict >= 0) return verdict;
  }
  return -1;
}

}  // namespace

double qpLpResumeSeconds(const QpLpResume& r) { return Highs_getRunTime(r.spare.get()); }

int qpFeasibleLp(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                 std::vector<double>& point, std::vector<double>* ray, int64_t iterations,
                 std::shared_ptr<QpLpResume>* resume) {
  return rowsLp(d, seconds, feastol, stop, point, ray, false, iterations, resume);
}

int qpPresolvedLp(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                  std::vector<double>& point) {
  return rowsLp(d, seconds, feastol, stop, point, nullptr, true);
}

bool qpRayLp(const QpData& d, const double* point, double seconds, double feastol, const std::function<bool()>& stop,
             std::vector<double>* ray, bool* none, const QpHessianFactor* f) {
  int n = d.n, m = d.m;
  if (none) *none = false;
  if (n == 0 || seconds <= 0) return false;
  bool withPoint = !point;
  if (!f) f = &qpHessianFactorOf(d);
  RayLp lp;
  if (!rayLp(d, withPoint, lp, f)) {
    if (none) *none = true;  // (no cost: no descent)
    return false;
  }
  std::vector<double> v;
  if (!bySimplex(lp, seconds, stop, v, none)) return false;
  int px = withPoint ? n : 0;
  if (withPoint) {  // the point: within the rows and bounds
    std::vector<double> ax(m);
    d.aTimes(v.data(), ax.data());
    for (int j = 0; j < n; ++j)
      if (!(violation(v[j], d.clo[j], d.cup[j]) <= feastol)) return false;
    for (int i = 0; i < m; ++i)
      if (!(violation(ax[i], d.rlo[i], d.rup[i]) <= feastol)) return false;
  }
  // the direction: a ray of descent, judged exactly
  return qpRayByFace(d, f, v.data() + px, ray, kLpSide) || qpRayDirection(d, v.data() + px, ray);
}

}  // namespace qlvo
