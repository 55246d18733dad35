// Infeasibility repair on an elastic copy of the problem: a violation column per relaxed row side and
// bound, weighted by the reciprocal of its preference; phase 1 minimises the weighted violation, phase 2
// optimises the objective with the violation kept within (1 + delta) times its minimum.
#include "analyses/analyses.h"

#include <cmath>
#include <cstring>

using namespace qlvo;

namespace {

enum RepairStatus {
  kOptimal = 0,
  kInfeasible = 1,
  kUnbounded = 2,
  kPhase2NotOptimal = 3,
  kError = 4,
  kNumerical = 5,
  kAnalysisFeasible = 6
};

struct Prefs {
  const double *le, *ge, *lb, *ub;      // preferences (0: not relaxed)
  const double *ler, *ger, *lbr, *ubr;  // caps (null, < 0 or >= 1e20: none)
};

double capOf(const double* caps, int k) {
  if (!caps) return kInf;
  double c = caps[k];
  return c < 0 || c >= kInf ? kInf : c;
}

struct Elastic {
  int col;
  double weight;  // per unit (linear) or per unit squared (quadratic)
  bool quadratic;
};

void checkArray(const double* a, int64_t n, int len, const char* what) {
  if (len == 0) return;
  needPtr(a, what);
  if (n >= 0) checkSize(n, len, what);
  for (int k = 0; k < len; ++k)
    if (std::isnan(a[k])) raise(kQlvoErrInvalidArgument, "%s[%d] is NaN", what, k);
}

int repairImpl(QLVOprob_s* p, const Prefs& pr, char phase2, double delta, const char* flags) {
  int n = p->ncols(), m = p->nrows();
  if (!std::strchr("oxnfia", phase2) || !phase2)
    raise(kQlvoErrInvalidArgument, "phase2 '%c' is not one of o x n f i a", phase2);
  if (!std::isfinite(delta) || delta < 0) raise(kQlvoErrInvalidArgument, "delta must be a finite number >= 0");
  std::string fl = flags ? flags : "";
  bool entities = !p->sets.empty();
  for (int j = 0; j < n; ++j) entities |= p->ctype[j] != 'C';
  for (int i = 0; i < m; ++i) entities |= p->indComp[i] != 0;

  Scratch s(p);
  QLVOprob_s* q = s.q;
  q->objN.clear();
  q->objCtl.resize(1);
  std::vector<double> c0 = q->obj;
  QMap q0 = q->objQ;
  double const0 = q->objConstSlot;
  std::vector<Elastic> el;
  auto addColumn = [&](double pref, double cap) {
    double ub = cap;
    appendCols(q, 1, nullptr, nullptr, &ub);
    el.push_back(Elastic{q->ncols() - 1, 1.0 / std::fabs(pref), pref < 0});
    if (pref < 0 && entities)
      raise(kQlvoErrNotSupported, "quadratic penalties (negative preferences) need a problem without integer entities");
    return q->ncols() - 1;
  };
  // rows: activity - s_le + s_ge within the row's bounds
  for (int i = 0; i < m; ++i) {
    char t = p->rtype[i];
    if (pr.le[i] != 0 && (t == 'L' || t == 'E' || t == 'R')) {
      int c = addColumn(pr.le[i], capOf(pr.ler, i));
      rowsForEdit(q)[i].push_back(Coef{c, -1.0});
    }
    if (pr.ge[i] != 0 && (t == 'G' || t == 'E' || t == 'R')) {
      int c = addColumn(pr.ge[i], capOf(pr.ger, i));
      rowsForEdit(q)[i].push_back(Coef{c, 1.0});
    }
  }
  // bounds: x_j + t >= lb_j, x_j - u <= ub_j, the bound itself lifted
  std::vector<char> rt;
  std::vector<double> rhs;
  std::vector<int64_t> start;
  std::vector<int> ci;
  std::vector<double> cv;
  auto boundRow = [&](int j, char type, double b, int c, double coef) {
    start.push_back(static_cast<int64_t>(ci.size()));
    rt.push_back(type);
    rhs.push_back(b);
    ci.push_back(j);
    cv.push_back(1.0);
    ci.push_back(c);
    cv.push_back(coef);
  };
  for (int j = 0; j < n; ++j) {
    if (q->ctype[j] == 'B') {
      q->ctype[j] = 'I';
      q->lb[j] = std::max(q->lb[j], 0.0);
      q->ub[j] = std::min(q->ub[j], 1.0);
    }
    double lo = q->lb[j], up = q->ub[j];
    if (pr.lb[j] != 0 && !infDown(lo)) {
      int c = addColumn(pr.lb[j], capOf(pr.lbr, j));
      boundRow(j, 'G', lo, c, 1.0);
      q->lb[j] = -kInf;
    }
    if (pr.ub[j] != 0 && !infUp(up)) {
      int c = addColumn(pr.ub[j], capOf(pr.ubr, j));
      boundRow(j, 'L', up, c, -1.0);
      q->ub[j] = kInf;
    }
  }
  if (!rt.empty()) {
    start.push_back(static_cast<int64_t>(ci.size()));
    addRowsImpl(q, static_cast<int>(rt.size()), static_cast<int64_t>(ci.size()), rt.data(), rhs.data(), nullptr,
                start.data(), static_cast<int64_t>(start.size()), ci.data(), cv.data());
  }
  int nq = q->ncols();
  // phase 1: the weighted violation
  q->obj.assign(nq, 0.0);
  q->objQ.clear();
  q->objConstSlot = 0;
  q->sense = 1;
  bool quad = false;
  for (auto& e : el) {
    if (e.quadratic)
      q->objQ[{e.col, e.col}] = 2 * e.weight, quad = true;
    else
      q->obj[e.col] = e.weight;
  }
  if (quad && phase2 != 'f') raise(kQlvoErrNotSupported, "quadratic penalties (negative preferences) need phase2 'f'");
  s.solve(0, fl.c_str());
  int status;
  auto outcome = [&]() {
    const Results& r = q->res;
    if (r.solstatus == kQlvoSolInfeasible) return kInfeasible;
    if (r.solstatus == kQlvoSolUnbounded) return kUnbounded;
    if (r.solstatus == kQlvoSolOptimal) return kOptimal;
    return r.solvestatus == kQlvoSolveFailed ? kNumerical : kError;
  };
  status = outcome();
  if (phase2 == 'i' || phase2 == 'a') {
    if (status == kOptimal) {
      status = kAnalysisFeasible;
    } else if (status == kInfeasible) {
      iisSearch(p, phase2 == 'a');
      return kInfeasible;
    }
  }
  if (status != kOptimal && status != kAnalysisFeasible) return status;
  std::vector<double> best(q->res.x.begin(), q->res.x.end());
  double pstar = q->res.objval;
  if (phase2 != 'f' && status == kOptimal) {
    if (solveStopWanted(p)) raise(kQlvoErrNotAvailable, "interrupted");
    // the violation budget as a row; the problem's objective back
    std::vector<int> bi;
    std::vector<double> bv;
    for (auto& e : el) bi.push_back(e.col), bv.push_back(e.weight);
    double budget = (1 + delta) * pstar + 1e-9 * std::max(1.0, std::fabs(pstar));
    char L = 'L';
    int64_t st2[] = {0, static_cast<int64_t>(bi.size())};
    addRowsImpl(q, 1, static_cast<int64_t>(bi.size()), &L, &budget, nullptr, st2, 2, bi.data(), bv.data());
    q->obj.assign(nq, 0.0);
    std::copy(c0.begin(), c0.end(), q->obj.begin());
    q->objQ = q0;
    q->objConstSlot = const0;
    q->sense = phase2 == 'x' ? -1 : phase2 == 'n' ? 1 : p->sense;
    s.solve(0, fl.c_str());
    if (outcome() == kOptimal)
      best.assign(q->res.x.begin(), q->res.x.end());
    else
      status = kPhase2NotOptimal;
  }
  // the relaxed solution becomes the problem's current solution
  Results r;
  r.x.assign(best.begin(), best.begin() + n);
  std::vector<double> act = activities(p, r.x.data());
  r.slack.resize(m);
  for (int i = 0; i < m; ++i) r.slack[i] = p->rhs[i] - act[i];
  double obj = -p->objConstSlot;
  for (int j = 0; j < n; ++j) obj += p->obj[j] * r.x[j];
  for (auto& [key, v] : p->objQ) obj += (key.first == key.second ? 0.5 : 1.0) * v * r.x[key.first] * r.x[key.second];
  r.objval = obj;
  r.avail = kQlvoSolAvailFeasible;
  r.solstatus = kQlvoSolFeasible;
  r.solvestatus = kQlvoSolveCompleted;
  std::lock_guard<std::recursive_mutex> lk(p->mtx);  // readers that never wait look at the results
  p->res = std::move(r);
  return status;
}

int weighted(QLVOprob_s* p, int* status, const double* le, int64_t len, const double* ge, int64_t gen, const double* lb,
             int64_t lbn, const double* ub, int64_t ubn, const double* ler, int64_t lern, const double* ger,
             int64_t gern, const double* lbr, int64_t lbrn, const double* ubr, int64_t ubrn, char phase2, double delta,
             const char* flags) {
  needPtr(status, "status");
  *status = kError;
  int n = p->ncols(), m = p->nrows();
  checkArray(le, len, m, "lepref");
  checkArray(ge, gen, m, "gepref");
  checkArray(lb, lbn, n, "lbpref");
  checkArray(ub, ubn, n, "ubpref");
  if (ler) checkArray(ler, lern, m, "lerelax");
  if (ger) checkArray(ger, gern, m, "gerelax");
  if (lbr) checkArray(lbr, lbrn, n, "lbrelax");
  if (ubr) checkArray(ubr, ubrn, n, "ubrelax");
  *status = repairImpl(p, Prefs{le, ge, lb, ub, ler, ger, lbr, ubr}, phase2, delta, flags);
  return 0;
}

}  // namespace

#define LONG(NAME, ...) return longCall(prob, #NAME, [&] { return __VA_ARGS__; })

extern "C" QLVO_API int QLVOrepairweightedinfeas(QLVOprob prob, int* status, const double* le, const double* ge,
                                                 const double* lb, const double* ub, char phase2, double delta,
                                                 const char* flags) {
  LONG(QLVOrepairweightedinfeas, weighted(prob, status, le, -1, ge, -1, lb, -1, ub, -1, nullptr, 0, nullptr, 0, nullptr,
                                          0, nullptr, 0, phase2, delta, flags));
}
extern "C" QLVO_API int QLVOrepairweightedinfeas_witharraysizes(QLVOprob prob, int* status, const double* le,
                                                                int64_t len, const double* ge, int64_t gen,
                                                                const double* lb, int64_t lbn, const double* ub,
                                                                int64_t ubn, char phase2, double delta,
                                                                const char* flags) {
  LONG(QLVOrepairweightedinfeas_witharraysizes, weighted(prob, status, le, len, ge, gen, lb, lbn, ub, ubn, nullptr, 0,
                                                         nullptr, 0, nullptr, 0, nullptr, 0, phase2, delta, flags));
}
extern "C" QLVO_API int QLVOrepairweightedinfeasbounds(QLVOprob prob, int* status, const double* le, const double* ge,
                                                       const double* lb, const double* ub, const double* ler,
                                                       const double* ger, const double* lbr, const double* ubr,
                                                       char phase2, double delta, const char* flags) {
  LONG(QLVOrepairweightedinfeasbounds, weighted(prob, status, le, -1, ge, -1, lb, -1, ub, -1, ler, -1, ger, -1, lbr, -1,
                                                ubr, -1, phase2, delta, flags));
}
extern "C" QLVO_API int QLVOrepairweightedinfeasbounds_witharraysizes(
    QLVOprob prob, int* status, const double* le, int64_t len, const double* ge, int64_t gen, const double* lb,
    int64_t lbn, const double* ub, int64_t ubn, const double* ler, int64_t lern, const double* ger, int64_t gern,
    const double* lbr, int64_t lbrn, const double* ubr, int64_t ubrn, char phase2, double delta, const char* flags) {
  LONG(QLVOrepairweightedinfeasbounds_witharraysizes,
       weighted(prob, status, le, len, ge, gen, lb, lbn, ub, ubn, ler, lern, ger, gern, lbr, lbrn, ubr, ubrn, phase2,
                delta, flags));
}
extern "C" QLVO_API int QLVOrepairinfeas(QLVOprob prob, int* status, char penalty, char phase2, char flags,
                                         double lepref, double gepref, double lbpref, double ubpref, double delta) {
  LONG(QLVOrepairinfeas, [&] {
    needPtr(status, "status");
    *status = kError;
    if (penalty != 'c' && penalty != 's') raise(kQlvoErrInvalidArgument, "penalty '%c' is not 'c' or 's'", penalty);
    int n = prob->ncols(), m = prob->nrows();
    std::vector<double> le(m, lepref), ge(m, gepref), lb(n, lbpref), ub(n, ubpref);
    char fl[2] = {flags, 0};
    return weighted(prob, status, le.data(), m, ge.data(), m, lb.data(), n, ub.data(), n, nullptr, 0, nullptr, 0,
                    nullptr, 0, nullptr, 0, phase2, delta, fl);
  }());
}
