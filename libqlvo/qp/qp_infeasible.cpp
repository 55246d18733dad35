// Whether any point meets a QP's rows and bounds, decided by their LP once a method shows signs that
// none does: the interior point method's steps end at a point off the rows (its verdict that their
// violation is at a local minimum, a stall there), or every method ends without an answer. The
// methods take long to tell (MPC-shaped QPs over 90 to 400 steps: 3 to 60 s, each failed run
// finished from its last point before the next) or cannot tell at all (rows nearly parallel to one
// another, HiGHS's QP solver left out: no verdict), where the LP decides in milliseconds and its
// Farkas multipliers, checked, prove it.
#include "qp/qp.h"
#include "task_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qlvo {

namespace {

// The LP is asked at most this many times in a solve (a second time only where the first ran out of
// time or was stopped before it told)
constexpr int kTries = 2;
// Where HiGHS's presolve has called the rows infeasible, the LP without it seeks a certificate within
// kCertificatePerEntity simplex iterations per column and row left, kCertificateFloor at least: a
// count, not a time, so that the certificate does not depend on the machine's load (MPC-shaped QPs:
// 1,466 iterations on 1,204 columns and 800 rows left, 0.06 s, where a limit of 0.5 s dropped it on a
// loaded machine; on 6,400 columns and 4,264 rows some 5,000, 0.5-0.9 s, where that limit dropped it
// always)
constexpr double kCertificatePerEntity = 2;
constexpr int64_t kCertificateFloor = 1000;

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }
double lower(double v, double feastol) { return finite(v) ? v - feastol * (1 + std::fabs(v)) : -INFINITY; }
double upper(double v, double feastol) { return finite(v) ? v + feastol * (1 + std::fabs(v)) : INFINITY; }

// The model with its rows of one entry made bounds of their columns (the tightest side each gives),
// the rows left as a model of their own. MPC-shaped QPs hold their states' limits and first state
// in such rows: without them the LP of 6,400 columns had 4,800 rows instead of 11,200, and HiGHS's
// dual simplex (its presolve left out, see qpFeasibleLp) took 4,111 iterations, 1.9 s, on it where
// two such rows of one column crossed.
struct Folded {
  QpData d;
  std::vector<double> clo, cup, rlo, rup, aval;
  std::vector<int> astart, aidx;
  std::vector<int> loFrom, upFrom;  // per column the row whose side gave its lower, upper bound (-1: its own)
  std::vector<double> coef;         // per row of one entry its coefficient (0: another row)
  std::vector<int> rowOf;           // per row left its row in the model
};

// False when the model has no row of one entry.
bool fold(const QpData& d, Folded& f) {
  int n = d.n, m = d.m;
  std::vector<int> count(m, 0), col(m, -1);
  f.coef.assign(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (d.aval[k] != 0) ++count[d.aidx[k]], col[d.aidx[k]] = j, f.coef[d.aidx[k]] = d.aval[k];
  f.clo.assign(d.clo, d.clo + n), f.cup.assign(d.cup, d.cup + n);
  f.loFrom.assign(n, -1), f.upFrom.assign(n, -1);
  std::vector<int> at(m, -1);  // per row its place among those left
  for (int i = 0; i < m; ++i) {
    if (count[i] != 1) {
      at[i] = static_cast<int>(f.rowOf.size());
      f.rowOf.push_back(i);
      f.coef[i] = 0;
      continue;
    }
    int j = col[i];
    double a = f.coef[i];
    double lo = a > 0 ? d.rlo[i] : d.rup[i], up = a > 0 ? d.rup[i] : d.rlo[i];
    if (finite(lo) && (!finite(f.clo[j]) || lo / a > f.clo[j])) f.clo[j] = lo / a, f.loFrom[j] = i;
    if (finite(up) && (!finite(f.cup[j]) || up / a < f.cup[j])) f.cup[j] = up / a, f.upFrom[j] = i;
  }
  if (f.rowOf.size() == static_cast<size_t>(m)) return false;
  f.astart.assign(n + 1, 0);
  for (int j = 0; j < n; ++j) {
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (at[d.aidx[k]] >= 0) f.aidx.push_back(at[d.aidx[k]]), f.aval.push_back(d.aval[k]);
    f.astart[j + 1] = static_cast<int>(f.aidx.size());
  }
  f.aidx.push_back(0), f.aval.push_back(0.0);  // (never empty)
  for (int i : f.rowOf) f.rlo.push_back(d.rlo[i]), f.rup.push_back(d.rup[i]);
  f.rlo.push_back(0.0), f.rup.push_back(0.0);
  f.d = d;
  f.d.m = static_cast<int>(f.rowOf.size());
  f.d.clo = f.clo.data(), f.d.cup = f.cup.data(), f.d.rlo = f.rlo.data(), f.d.rup = f.rup.data();
  f.d.astart = f.astart.data(), f.d.aidx = f.aidx.data(), f.d.aval = f.aval.data();
  return true;
}

// The model's row multipliers from those of the rows left (yf): each column's share of their
// combination, c = A_f' yf, handed to the row of one entry that gave the bound its sign takes (c > 0
// the upper, c < 0 the lower), whose multiplier -c / a cancels it there and brings that bound in
// through the row's side.
std::vector<double> unfold(const QpData& d, const Folded& f, const std::vector<double>& yf) {
  std::vector<double> y(d.m, 0.0);
  for (size_t r = 0; r < f.rowOf.size(); ++r) y[f.rowOf[r]] = yf[r];
  for (int j = 0; j < d.n; ++j) {
    long double c = 0;
    for (int k = f.astart[j]; k < f.astart[j + 1]; ++k) c += static_cast<long double>(f.aval[k]) * yf[f.aidx[k]];
    int from = c > 0 ? f.upFrom[j] : c < 0 ? f.loFrom[j] : -1;
    if (from >= 0) y[from] -= static_cast<double>(c) / f.coef[from];
  }
  return y;
}

// Sides that prove at once that no point meets the folded rows and bounds: a column's bounds that
// cross, or a row left whose values over the bounds all lie beyond one of its sides. 0 with ray (the
// model's multipliers, checked) set; 0 with ray empty where the model's own bounds or a row's own
// sides cross; -1 when none does so.
int sidesCross(const QpData& d, const Folded& f, double feastol, std::vector<double>& ray) {
  int n = d.n, mf = f.d.m;
  for (int j = 0; j < n; ++j) {
    if (!(lower(f.clo[j], feastol) > upper(f.cup[j], feastol))) continue;
    int r1 = f.loFrom[j], r2 = f.upFrom[j];
    if (r1 == r2) return ray.clear(), 0;  // (its own bounds, or one row's own sides)
    // x_j at least its lower bound (+1 on the row that gave it) and at most its upper one (-1 on
    // the row that gave it): a bound of its own is taken where the sum leaves x_j's share
    std::vector<double> y(d.m, 0.0);
    if (r1 >= 0) y[r1] += 1 / f.coef[r1];
    if (r2 >= 0) y[r2] -= 1 / f.coef[r2];
    if (qpFarkasProves(d, y, feastol)) return ray = std::move(y), 0;
  }
  std::vector<long double> lo(mf, 0.0L), up(mf, 0.0L);
  std::vector<int> loInf(mf, 0), upInf(mf, 0);
  for (int j = 0; j < n; ++j)
    for (int k = f.astart[j]; k < f.astart[j + 1]; ++k) {
      double a = f.aval[k], toLo = a > 0 ? f.clo[j] : f.cup[j], toUp = a > 0 ? f.cup[j] : f.clo[j];
      int r = f.aidx[k];
      if (a == 0) continue;
      if (!finite(toLo)) ++loInf[r];
      else lo[r] += static_cast<long double>(a) * toLo;
      if (!finite(toUp)) ++upInf[r];
      else up[r] += static_cast<long double>(a) * toUp;
    }
  for (int r = 0; r < mf; ++r) {
    double sign = upInf[r] == 0 && up[r] < lower(f.rlo[r], feastol)   ? 1.0
                  : loInf[r] == 0 && lo[r] > upper(f.rup[r], feastol) ? -1.0
                                                                       : 0.0;
    if (sign == 0) continue;
    std::vector<double> yf(mf, 0.0);
    yf[r] = sign;
    std::vector<double> y = unfold(d, f, yf);
    if (qpFarkasProves(d, y, feastol)) return ray = std::move(y), 0;
  }
  return -1;
}

// Rows that are multiples of one another (each entry within kParallel of the multiple, relative to
// it) whose sides, taken to one row's scale, leave no value between them: no point meets the pair
// (copies of rows scaled by 1e3 or 1e-3 whose sides miss the row's by 1e-4: the interior point
// method ran 300 steps, 50 ms on 56 columns, before the rows' LP was asked; it takes 0.5 ms). The
// rows are grouped by their columns (a hash of them, from one pass down the columns); only rows
// whose columns another row shares are compared, each with at most kParallelKinds rows of other
// directions among them. lp: the rows as the LP would have them (f's where folded, else the
// model's). 0 with ray (the model's multipliers, checked) set; -1 where no pair shows it.
constexpr double kParallel = 1e-12;
constexpr size_t kParallelKinds = 8;

int parallelSidesCross(const QpData& d, const Folded* f, const QpData& lp, double feastol, std::vector<double>& ray) {
  int n = lp.n, m = lp.m;
  if (m < 2) return -1;
  std::vector<uint64_t> hash(m, 1469598103934665603ull);
  std::vector<int> count(m, 0);
  for (int j = 0; j < n; ++j)
    for (int k = lp.astart[j]; k < lp.astart[j + 1]; ++k)
      if (lp.aval[k] != 0) {
        int i = lp.aidx[k];
        hash[i] = (hash[i] ^ static_cast<uint64_t>(j + 1)) * 1099511628211ull, ++count[i];
      }
  std::vector<int> order;
  for (int i = 0; i < m; ++i)
    if (count[i] > 0) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return hash[a] != hash[b] ? hash[a] < hash[b] : count[a] != count[b] ? count[a] < count[b] : a < b;
  });
  // the rows that share their hash with another: their entries row by row
  std::vector<int> at(m, -1), shared;
  for (size_t s = 0; s < order.size(); ++s) {
    bool same = (s > 0 && hash[order[s - 1]] == hash[order[s]] && count[order[s - 1]] == count[order[s]]) ||
                (s + 1 < order.size() && hash[order[s + 1]] == hash[order[s]] && count[order[s + 1]] == count[order[s]]);
    if (same) at[order[s]] = static_cast<int>(shared.size()), shared.push_back(order[s]);
  }
  if (shared.empty()) return -1;
  std::vector<size_t> start(shared.size() + 1, 0);
  for (size_t s = 0; s < shared.size(); ++s) start[s + 1] = start[s] + count[shared[s]];
  std::vector<int> col(start.back());
  std::vector<double> val(start.back());
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (int j = 0; j < n; ++j)
      for (int k = lp.astart[j]; k < lp.astart[j + 1]; ++k)
        if (lp.aval[k] != 0 && at[lp.aidx[k]] >= 0) {
          size_t& e = fill[at[lp.aidx[k]]];
          col[e] = j, val[e] = lp.aval[k], ++e;
        }
  }
  // a direction among the rows of one hash: its row, and the tightest sides the rows along it give
  // in its scale (the row that gave each, and the factor that row is of it)
  struct Kind {
    int row;
    double lo = -INFINITY, up = INFINITY;
    int loRow = -1, upRow = -1;
    double loBy = 1, upBy = 1;
  };
  auto lowerOf = [&](double v) { return finite(v) ? v - feastol * (1 + std::fabs(v)) : -INFINITY; };
  auto upperOf = [&](double v) { return finite(v) ? v + feastol * (1 + std::fabs(v)) : INFINITY; };
  std::vector<Kind> kinds;
  for (size_t s = 0; s < order.size();) {
    size_t e = s;
    while (e < order.size() && hash[order[e]] == hash[order[s]] && count[order[e]] == count[order[s]]) ++e;
    kinds.clear();
    for (size_t t = s; t < e && e - s > 1; ++t) {
      int i = order[t];
      const int* ci = &col[start[at[i]]];
      const double* vi = &val[start[at[i]]];
      int len = count[i];
      Kind* kind = nullptr;
      double by = 1;
      for (Kind& k : kinds) {
        const int* ck = &col[start[at[k.row]]];
        const double* vk = &val[start[at[k.row]]];
        if (!std::equal(ci, ci + len, ck)) continue;
        double r = vi[0] / vk[0];
        bool along = std::isfinite(r) && r != 0;
        for (int q = 0; q < len && along; ++q) along = std::fabs(vi[q] - r * vk[q]) <= kParallel * std::fabs(vi[q]);
        if (along) {
          kind = &k, by = r;
          break;
        }
      }
      if (!kind) {
        if (kinds.size() >= kParallelKinds) continue;
        kinds.push_back(Kind{i});
        kind = &kinds.back();
      }
      // row i = by times the kind's row: its sides over by, in the kind's scale
      double lo = by > 0 ? lp.rlo[i] : lp.rup[i], up = by > 0 ? lp.rup[i] : lp.rlo[i];
      if (finite(lo) && lo / by > kind->lo) kind->lo = lo / by, kind->loRow = i, kind->loBy = by;
      if (finite(up) && up / by < kind->up) kind->up = up / by, kind->upRow = i, kind->upBy = by;
    }
    for (const Kind& k : kinds) {
      if (k.loRow < 0 || k.upRow < 0 || k.loRow == k.upRow || !(lowerOf(k.lo) > upperOf(k.up))) continue;
      // the kind's row at least lo (through row loRow) and at most up (through upRow): their sum
      std::vector<double> yf(m, 0.0);
      yf[k.loRow] += 1 / k.loBy, yf[k.upRow] -= 1 / k.upBy;
      std::vector<double> y = f ? unfold(d, *f, yf) : yf;
      if (qpFarkasProves(d, y, feastol)) return ray = std::move(y), 0;
    }
    s = e;
  }
  return -1;
}

// The largest violation of x against the model's rows and bounds, each over 1 + its side's magnitude.
double violation(const QpData& d, const std::vector<double>& x) {
  std::vector<double> ax(d.m);
  d.aTimes(x.data(), ax.data());
  double w = 0;
  auto off = [&](double v, double lo, double up) {
    if (finite(lo)) w = std::max(w, (lo - v) / (1 + std::fabs(lo)));
    if (finite(up)) w = std::max(w, (v - up) / (1 + std::fabs(up)));
    if (!std::isfinite(v)) w = INFINITY;
  };
  for (int j = 0; j < d.n; ++j) off(x[j], d.clo[j], d.cup[j]);
  for (int i = 0; i < d.m; ++i) off(ax[i], d.rlo[i], d.rup[i]);
  return w;
}

}  // namespace

int qpRowsFeasible(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                   std::vector<double>& point, std::vector<double>& ray, bool backed,
                   std::shared_ptr<QpLpResume>* resume) {
  Folded f;
  bool folded = fold(d, f);
  if (folded && sidesCross(d, f, feastol, ray) == 0) return 0;
  const QpData& lp = folded ? f.d : d;
  if (parallelSidesCross(d, folded ? &f : nullptr, lp, feastol, ray) == 0) return 0;
  std::vector<double> at, yf;
  bool said = false;  // HiGHS's presolve calls the rows infeasible, on rows that are not near copies
  if (backed) {
    int verdict = qpPresolvedLp(lp, seconds, feastol, stop, at);
    if (verdict == 1 && at.size() >= static_cast<size_t>(d.n) && violation(d, at) <= feastol) {
      point = std::move(at);
      return 1;
    }
    said = verdict == 0 && !qpNearCopies(d);
  }
  int64_t certificate = std::max(kCertificateFloor, static_cast<int64_t>(kCertificatePerEntity * (lp.n + lp.m)));
  int verdict = qpFeasibleLp(lp, seconds, feastol, stop, at, &yf, said ? certificate : -1, said ? nullptr : resume);
  if (verdict == 1 && at.size() >= static_cast<size_t>(d.n) && violation(d, at) <= feastol) {
    point = std::move(at);
    return 1;
  }
  // (on the model itself the LP's verdict is proved, by its multipliers or by its sides alone)
  if (verdict == 0 && !folded) return ray = std::move(yf), 0;
  if (verdict == 0 && yf.size() == static_cast<size_t>(lp.m)) {
    std::vector<double> y = unfold(d, f, yf);
    if (qpFarkasProves(d, y, feastol)) return ray = std::move(y), 0;
  }
  if (said) return 0;  // (no certificate within the time)
  // (the folded model told nothing sure of the model: the LP on the model as it is)
  return !folded || verdict < 0 || stop() ? -1 : qpFeasibleLp(d, seconds, feastol, stop, point, &ray);
}

// The rows' LP run beside the method: a copy of the rows and bounds it owns (the solve may end
// first: it is then told to stop and ends alone), its verdict handed over under m. It counts as a
// running solve of HiGHS from its start to its end (no instance is destroyed and the thread count
// does not change meanwhile), as one left alone once the solve has ended without it (alone).
struct QpRowsBeside {
  std::vector<double> clo, cup, rlo, rup, aval, cost;
  std::vector<int> astart, aidx;
  QpData d;
  std::atomic<bool> cancel{false}, done{false};
  std::mutex m;
  std::condition_variable cv;
  bool alone = false;
  int verdict = -1;
  std::vector<double> point, ray;
};

// A solve that ends while its LP runs beside waits up to this for the LP to see its stop (HiGHS's
// simplex looks at each iteration; its set-up takes a few milliseconds on large LPs), so that no run
// of HiGHS goes on past it (one at the process's end would race HiGHS's teardown); an LP that does
// not stop by then is left to end alone.
constexpr auto kBesideStop = std::chrono::milliseconds(200);

QpRowsVerdict::~QpRowsVerdict() {
  if (!beside) return;
  beside->cancel.store(true);
  std::unique_lock<std::mutex> lk(beside->m);
  if (beside->cv.wait_for(lk, kBesideStop, [&] { return beside->done.load(); })) return;
  beside->alone = true;
  highsAloneBegin();
}

bool QpRowsVerdict::besideLp(const QpData& d, double feastol) {
  if (!parallel || besideStarted || verdict >= 0) return false;
  besideStarted = true;
  auto b = std::make_shared<QpRowsBeside>();
  int n = d.n, m = d.m, nz = d.astart[n];
  b->clo.assign(d.clo, d.clo + n), b->cup.assign(d.cup, d.cup + n);
  b->rlo.assign(d.rlo, d.rlo + m), b->rup.assign(d.rup, d.rup + m);
  b->astart.assign(d.astart, d.astart + n + 1);
  b->aidx = qpPadded<int>(d.aidx, nz), b->aval = qpPadded<double>(d.aval, nz);
  b->cost.assign(std::max(n, 1), 0.0);
  QpData& c = b->d;
  c.n = n, c.m = m;
  c.cost = b->cost.data(), c.clo = b->clo.data(), c.cup = b->cup.data(), c.rlo = b->rlo.data(), c.rup = b->rup.data();
  c.astart = b->astart.data(), c.aidx = b->aidx.data(), c.aval = b->aval.data();
  c.qstart.assign(n + 1, 0);
  c.colScale = d.colScale, c.objScale = d.objScale, c.colUnit = d.colUnit, c.evenObjUnit = d.evenObjUnit;
  highsRunBegin();
  bool started = runOnPool([b, feastol] {
    int v = -1;
    std::vector<double> at, farkas;
    try {  // (nothing may leave the pool's thread)
      highsSchedulerHere(0);  // (the spare instances' thread count: HiGHS's own choice)
      v = qpRowsFeasible(b->d, INFINITY, feastol, [b] { return b->cancel.load(std::memory_order_relaxed); }, at, farkas);
    } catch (...) {
      v = -1;
    }
    {
      std::lock_guard<std::mutex> lk(b->m);
      b->verdict = v, b->point = std::move(at), b->ray = std::move(farkas);
      // (its end counted before the solve can see it done: a solve after it finds no run going on)
      if (b->alone)
        highsAloneEnd();
      else
        highsRunEnd();
      b->done.store(true);
    }
    b->cv.notify_all();
  });
  if (started)
    beside = std::move(b);
  else
    highsRunEnd();
  return started;
}

int QpRowsVerdict::poll() {
  if (!beside || !beside->done.load()) return verdict;
  std::lock_guard<std::mutex> lk(beside->m);
  if (verdict < 0 && beside->verdict >= 0) {
    verdict = beside->verdict;
    if (verdict == 1) point = std::move(beside->point);
    if (verdict == 0) ray = std::move(beside->ray);
  }
  beside.reset();
  return verdict;
}

int QpRowsVerdict::await(double seconds, const std::function<bool()>& stop) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, std::min(seconds, 1e6)));
  while (beside && !beside->done.load()) {
    if (stop() || std::chrono::steady_clock::now() >= until) {
      if (stop()) beside->cancel.store(true);
      return poll();
    }
    std::unique_lock<std::mutex> lk(beside->m);
    beside->cv.wait_for(lk, std::chrono::milliseconds(1), [&] { return beside->done.load(); });
  }
  return poll();
}

int QpRowsVerdict::sides(const QpData& d, double feastol) {
  if (verdict >= 0) return verdict;
  Folded f;
  bool folded = fold(d, f);
  if ((folded && sidesCross(d, f, feastol, ray) == 0) ||
      parallelSidesCross(d, folded ? &f : nullptr, folded ? f.d : d, feastol, ray) == 0)
    verdict = 0;
  return verdict;
}

int QpRowsVerdict::decide(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop,
                          bool backed) {
  // (the LP beside, where one runs, is the same question: its answer waited for)
  if (await(seconds, stop) >= 0 || beside || tries >= kTries || !(seconds > 0) || stop()) return verdict;
  ++tries;
  std::vector<double> at, farkas;
  verdict = qpRowsFeasible(d, seconds, feastol, stop, at, farkas, backed);
  if (verdict == 1) point = std::move(at);
  if (verdict == 0) ray = std::move(farkas);
  return verdict;
}

int QpRowsVerdict::ask(const QpData& d, double seconds, double feastol, const std::function<bool()>& stop) {
  if (poll() >= 0 || beside || !(seconds > 0) || stop()) return verdict;  // (not beside one that runs)
  std::vector<double> at, farkas;
  verdict = qpRowsFeasible(d, seconds, feastol, stop, at, farkas, false, &resume);
  if (verdict >= 0) resume.reset();
  if (verdict == 1) point = std::move(at);
  if (verdict == 0) ray = std::move(farkas);
  return verdict;
}

void qpInfeasibleAnswer(const QpRowsVerdict& v, RunOut& o) {
  RunOut r;
  r.status = kHighsModelStatusInfeasible;
  r.time = o.time, r.iters = o.iters, r.ipm = o.ipm;
  r.rowRay = v.ray;
  o = std::move(r);
}

}  // namespace qlvo
