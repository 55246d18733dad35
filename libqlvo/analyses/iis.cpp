// Irreducible infeasible sets. The system's members are the rows, the finite column bounds, the
// integrality of integer columns and the piecewise-linear and general constraints. A search seeds
// from an infeasible subsystem of the LP relaxation (HiGHS's IIS, or the rows and bounds of a Farkas
// ray) and runs a deletion filter with feasibility solves over the seed, so the set found is
// irreducible for the problem as it is (integrality included). Further sets leave out one member of
// every set found before. A piecewise-linear or general constraint in a set brings the bounds (and
// integrality) of the columns its encoding needs: those are members only while no such constraint is.
#include "analyses/analyses.h"
#include "highs/highs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "interfaces/highs_c_api.h"

using namespace qlvo;

namespace {

enum What : char { kRow = 'r', kLower = 'l', kUpper = 'u', kInteger = 'i', kPwl = 'w', kGen = 'x' };
struct Mem {
  What what;
  int idx;
  bool operator==(const Mem& o) const { return what == o.what && idx == o.idx; }
};

constexpr int kMaxSets = 100;
constexpr int kMaxTries = 200;             // feasibility solves of one search for a further set
constexpr int64_t kMaxWalkSteps = 1000000;  // steps of its walk over the choices of members to leave out

// The working copy: objective removed, members dropped and restored on it.
struct Work {
  QLVOprob_s* p;
  Scratch s;
  explicit Work(QLVOprob_s* src) : p(src), s(src) {
    QLVOprob_s* q = s.q;
    for (int j = 0; j < q->ncols(); ++j) {
      char t = q->ctype[j];
      if (t == 'S' || t == 'R' || t == 'P')
        raise(kQlvoErrNotSupported, "IIS search: column %d is semi-continuous or partial integer (not supported)", j);
      if (t == 'B') {
        q->ctype[j] = 'I';
        q->lb[j] = std::max(q->lb[j], 0.0);
        q->ub[j] = std::min(q->ub[j], 1.0);
      }
    }
    if (!q->sets.empty()) raise(kQlvoErrNotSupported, "IIS search: problems with sets are not supported");
    if (!q->nlcoefs.empty()) raise(kQlvoErrNotSupported, "IIS search: problems with nonlinear terms are not supported");
    for (int i = 0; i < q->nrows(); ++i) {
      if (q->indComp[i]) raise(kQlvoErrNotSupported, "IIS search: indicator rows are not supported");
      if (q->rowQ[i] && !q->rowQ[i]->empty())
        raise(kQlvoErrNotSupported, "IIS search: quadratic rows are not supported");
    }
    std::fill(q->obj.begin(), q->obj.end(), 0.0);
    q->objConstSlot = 0;
    q->objQ.clear();
    q->objN.clear();
    q->objCtl.resize(1);
    lb0 = q->lb;
    ub0 = q->ub;
    rt0 = q->rtype;
    ct0 = q->ctype;
    pwl0 = q->input.pwl;
    gen0 = q->input.gen;
    int n = q->ncols(), m = q->nrows();
    pos[kRow].assign(m, -1);
    for (What w : {kLower, kUpper, kInteger}) pos[w].assign(n, -1);
    pos[kPwl].assign(pwl0.size(), -1);
    pos[kGen].assign(gen0.size(), -1);
    auto add = [&](What w, int i) {
      pos[w][i] = static_cast<int>(all.size());
      all.push_back(Mem{w, i});
    };
    for (int i = 0; i < m; ++i)
      if (rt0[i] != 'N') add(kRow, i);
    for (int j = 0; j < n; ++j) {
      if (!infDown(lb0[j])) add(kLower, j);
      if (!infUp(ub0[j])) add(kUpper, j);
      if (ct0[j] == 'I') add(kInteger, j);
    }
    for (int k = 0; k < static_cast<int>(pwl0.size()); ++k) add(kPwl, k);
    for (int k = 0; k < static_cast<int>(gen0.size()); ++k) add(kGen, k);
    on.assign(all.size(), 1);
  }
  std::vector<double> lb0, ub0;
  std::vector<char> rt0, ct0;
  std::vector<PwlCon> pwl0;
  std::vector<GenCon> gen0;
  std::vector<Mem> all;
  std::vector<char> on;               // by position in all
  std::vector<int> pos[128];          // position in all by kind and index (-1: no member)

  bool isOn(What w, int i) const { return pos[w][i] >= 0 && on[pos[w][i]]; }

  // The columns whose bounds (and, for logical constraints, integrality) a special constraint's
  // encoding needs.
  template <class F>
  void needs(const Mem& m, F&& f) const {
    if (m.what == kPwl) {
      f(pwl0[m.idx].col, false);
    } else if (m.what == kGen) {
      const GenCon& g = gen0[m.idx];
      bool logical = g.type == 2 || g.type == 3;
      for (int j : g.cols) f(j, logical);
      if (logical) f(g.res, true);
    }
  }
  // The columns a member touches (for the components of isolationsImpl).
  template <class F>
  void colsOf(const Mem& m, F&& f) const {
    if (m.what == kRow) {
      for (auto& c : rowsOf(s.q)[m.idx]) f(c.idx);
    } else if (m.what == kPwl) {
      f(pwl0[m.idx].col), f(pwl0[m.idx].res);
    } else if (m.what == kGen) {
      f(gen0[m.idx].res);
      for (int j : gen0[m.idx].cols) f(j);
    } else {
      f(m.idx);
    }
  }

  // The working copy as the members that are on say.
  void apply() {
    QLVOprob_s* q = s.q;
    int n = q->ncols();
    std::vector<char> held(n, 0);  // 1 bounds, 2 bounds and integrality
    q->input.pwl.clear();
    q->input.gen.clear();
    for (int k = 0; k < static_cast<int>(pwl0.size()); ++k)
      if (isOn(kPwl, k)) q->input.pwl.push_back(pwl0[k]), needs(Mem{kPwl, k}, [&](int j, bool i) {
          held[j] = std::max<char>(held[j], i ? 2 : 1);
        });
    for (int k = 0; k < static_cast<int>(gen0.size()); ++k)
      if (isOn(kGen, k)) q->input.gen.push_back(gen0[k]), needs(Mem{kGen, k}, [&](int j, bool i) {
          held[j] = std::max<char>(held[j], i ? 2 : 1);
        });
    for (int i = 0; i < q->nrows(); ++i) q->rtype[i] = pos[kRow][i] < 0 || on[pos[kRow][i]] ? rt0[i] : 'N';
    for (int j = 0; j < n; ++j) {
      q->lb[j] = pos[kLower][j] < 0 || on[pos[kLower][j]] || held[j] ? lb0[j] : -kInf;
      q->ub[j] = pos[kUpper][j] < 0 || on[pos[kUpper][j]] || held[j] ? ub0[j] : kInf;
      q->ctype[j] = pos[kInteger][j] < 0 || on[pos[kInteger][j]] || held[j] == 2 ? ct0[j] : 'C';
    }
  }
  void only(const std::vector<Mem>& keep) {
    std::fill(on.begin(), on.end(), 0);
    for (auto& m : keep) on[pos[m.what][m.idx]] = 1;
    apply();
  }
  // Infeasible with the members as set now. An undecided outcome is solved once more on a new HiGHS
  // instance with presolve on (without it HiGHS's simplex may end an LP whose dropped rows stay as free
  // rows with an unknown status), then raises.
  bool infeasible(bool lp = false) {
    for (int again = 0;; ++again) {
      if (solveStopWanted(p)) raise(kQlvoErrNotAvailable, "interrupted");
      CtlValue& presolve = s.q->ctl[controlSlot(QLVO_PRESOLVE)];
      int64_t asSet = presolve.i;
      if (again) presolve.i = kQlvoPresolveOn;
      try {
        s.solve(lp ? 1 : 0);
      } catch (...) {
        presolve.i = asSet;
        throw;
      }
      presolve.i = asSet;
      const Results& r = s.q->res;
      if (r.solstatus == kQlvoSolInfeasible) return true;
      if (r.solstatus == kQlvoSolOptimal || r.solstatus == kQlvoSolFeasible) return false;
      if (solveStopWanted(p)) raise(kQlvoErrNotAvailable, "interrupted");
      if (again)
        raise(kQlvoErrInternal, "IIS search: a feasibility solve ended undecided (solve status %d)", r.solvestatus);
      dropHighs();
    }
  }
  // The next solve starts on a new HiGHS instance.
  void dropHighs() {
    if (void* h = s.q->highs) {
      s.q->highs = nullptr;
      releaseHighs(h);
    }
  }

  // The store's members among the HiGHS model's columns and rows (hidden rows and columns of the
  // encodings are left out).
  void fromHighs(const HighsInt* cols, HighsInt nc, const HighsInt* lower, const HighsInt* upper, const HighsInt* rows,
                 HighsInt nr, std::vector<Mem>& out) {
    for (HighsInt k = 0; k < nr; ++k)
      if (rows[k] >= 0 && rows[k] < s.q->nrows() && pos[kRow][rows[k]] >= 0)
        out.push_back(Mem{kRow, static_cast<int>(rows[k])});
    for (HighsInt k = 0; k < nc; ++k) {
      int j = static_cast<int>(cols[k]);
      if (j < 0 || j >= s.q->ncols()) continue;
      if (lower[k] && pos[kLower][j] >= 0) out.push_back(Mem{kLower, j});
      if (upper[k] && pos[kUpper][j] >= 0) out.push_back(Mem{kUpper, j});
    }
  }

  // HiGHS's irreducible IIS of the LP held by the last (infeasible) LP solve. HiGHS's search runs LPs
  // for many seconds without polling: it runs on the worker thread, and a stop leaves it alone with the
  // instance and the arrays it fills. A first call without arrays gives the counts of the set found
  // (HiGHS keeps it); only counts within the HiGHS model's are asked to be copied, and only the
  // members with their bound kinds: the status vectors HiGHS keeps may be empty whatever counts it
  // gives. Anything unusable gives no set, and the search goes on from the ray or the whole system.
  std::vector<Mem> highsIis() {
    void* h = s.q->highs;
    std::vector<Mem> out;
    if (!h) return out;
    HighsRun run;
    HighsInt ncol = Highs_getNumCol(h), nrow = Highs_getNumRow(h);
    if (ncol < 0 || nrow < 0) return out;
    Highs_setIntOptionValue(h, "iis_strategy", kHighsIisStrategyFromLpRowPriority);
    struct Found {
      HighsInt rc = kHighsStatusError, nc = -1, nr = -1;
      std::vector<HighsInt> ci, ri, cb, rb;
    };
    auto f = std::make_shared<Found>();
    SolveCtx ctx;
    ctx.p = s.q;
    auto gate = std::make_shared<RunGate>();
    gate->ctx = &ctx;
    bool left = false;
    runWatched(h, s.q, gate, left, [f, ncol, nrow](void* hh) {
      HighsInt nc = -1, nr = -1;
      if (Highs_getIis(hh, &nc, &nr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == kHighsStatusError ||
          nc < 0 || nc > ncol || nr < 0 || nr > nrow)
        return f->rc = kHighsStatusError;
      for (auto* v : {&f->ci, &f->cb}) v->resize(static_cast<size_t>(nc) + 1);
      for (auto* v : {&f->ri, &f->rb}) v->resize(static_cast<size_t>(nr) + 1);
      f->nc = nc, f->nr = nr;
      HighsInt nc2 = -1, nr2 = -1;
      f->rc = Highs_getIis(hh, &nc2, &nr2, f->ci.data(), f->ri.data(), f->cb.data(), f->rb.data(), nullptr, nullptr);
      if (nc2 != nc || nr2 != nr) f->rc = kHighsStatusError;
      return f->rc;
    });
    if (left) {
      s.q->highs = nullptr;
      raise(kQlvoErrNotAvailable, "interrupted");
    }
    dropHighs();  // the IIS search's options and state stay out of the solves that follow
    if (f->rc == kHighsStatusError) return out;
    HighsInt nc = f->nc, nr = f->nr;
    std::vector<HighsInt> lo(nc), up(nc);
    for (HighsInt k = 0; k < nc; ++k) {
      HighsInt b = f->cb[k];
      lo[k] = b == kHighsIisBoundLower || b == kHighsIisBoundBoxed;
      up[k] = b == kHighsIisBoundUpper || b == kHighsIisBoundBoxed;
    }
    fromHighs(f->ci.data(), nc, lo.data(), up.data(), f->ri.data(), nr, out);
    return out;
  }

  // The rows and bounds that a Farkas ray of the last (infeasible) LP solve combines.
  std::vector<Mem> rayIis() {
    void* h = s.q->highs;
    std::vector<Mem> out;
    if (!h) return out;
    HighsRun run;
    HighsInt ncol = Highs_getNumCol(h), nrow = Highs_getNumRow(h), has = 0;
    if (ncol < 0 || nrow < 0) return out;
    std::vector<double> y(nrow + 1);
    if (Highs_getDualRay(h, &has, y.data()) == kHighsStatusError || !has) return out;
    double big = 0;
    for (HighsInt i = 0; i < nrow; ++i) big = std::max(big, std::fabs(y[i]));
    std::vector<HighsInt> rows, cols, flag;
    for (int i = 0; i < std::min<int>(nrow, s.q->nrows()); ++i)
      if (std::fabs(y[i]) > 1e-9 * big) {
        rows.push_back(i);
        for (auto& c : rowsOf(s.q)[i]) cols.push_back(c.idx);
      }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    flag.assign(cols.size(), 1);  // both bounds of every column the ray's rows touch
    fromHighs(cols.data(), static_cast<HighsInt>(cols.size()), flag.data(), flag.data(), rows.data(),
              static_cast<HighsInt>(rows.size()), out);
    return out;
  }

  // An infeasible subsystem of `pool` to start filtering from, or empty when pool is feasible.
  std::vector<Mem> seed(const std::vector<Mem>& pool) {
    only(pool);
    if (!infeasible()) return {};
    std::vector<Mem> rel, special;
    for (auto& m : pool) {
      if (m.what != kInteger) rel.push_back(m);
      if (m.what == kPwl || m.what == kGen) special.push_back(m);
    }
    only(rel);
    if (!infeasible(true)) return pool;  // infeasible only with integrality
    // HiGHS's IIS, else the ray's rows and bounds, each solved again on its own; the special
    // constraints stay (HiGHS sees their encodings, not them)
    for (int way = 0; way < 2; ++way) {
      if (way == 1) {  // the relaxation again: finding HiGHS's IIS leaves other solves in the instance
        only(rel);
        infeasible(true);
      }
      std::vector<Mem> hs = special;
      for (auto& m : way == 0 ? highsIis() : rayIis())
        if (std::find(pool.begin(), pool.end(), m) != pool.end() && std::find(hs.begin(), hs.end(), m) == hs.end())
          hs.push_back(m);
      if (hs.size() > special.size() && hs.size() < rel.size()) {
        only(hs);
        if (infeasible(true)) return hs;
      }
    }
    return rel;
  }

  // Deletion filter: every member whose removal keeps the set infeasible is removed. After a removal
  // the next try takes twice as many members at once, after a failed group try one member alone: an
  // irreducible seed costs one solve per member, a long removable stretch few solves.
  std::vector<Mem> filter(std::vector<Mem> set) {
    size_t k = 0, group = 1;
    while (k < set.size()) {
      size_t end = std::min(set.size(), k + group);
      std::vector<Mem> t(set.begin(), set.begin() + static_cast<long>(k));
      t.insert(t.end(), set.begin() + static_cast<long>(end), set.end());
      only(t);
      if (infeasible()) {
        set = std::move(t);
        group *= 2;
      } else if (group > 1) {
        group = 1;
      } else {
        ++k;
      }
    }
    return set;
  }
};

// Turns a filtered member list into a set with kinds, Farkas multipliers and its least violation.
IisSet describe(QLVOprob_s* p, Work& w, const std::vector<Mem>& mems) {
  IisSet s;
  std::vector<double> y(p->nrows(), 0.0), d(p->ncols(), 0.0);
  std::vector<Mem> rel;
  for (auto& m : mems)
    if (m.what != kInteger) rel.push_back(m);
  w.only(rel);
  double suminf = 0;
  int numinf = 0;
  if (w.infeasible(true) && w.s.q->highs) {
    HighsRun run;
    void* h = w.s.q->highs;
    HighsInt has = 0, ncol = Highs_getNumCol(h), nrow = Highs_getNumRow(h);
    int nr = std::min<int>(p->nrows(), std::max<HighsInt>(nrow, 0));
    int nc = std::min<int>(p->ncols(), std::max<HighsInt>(ncol, 0));
    std::vector<double> ray(std::max<HighsInt>(nrow, 0) + 1);
    if (Highs_getDualRay(h, &has, ray.data()) != kHighsStatusError && has) {
      std::copy(ray.begin(), ray.begin() + nr, y.begin());
      for (int i = 0; i < nr; ++i)
        for (auto& c : rowsOf(p)[i]) d[c.idx] -= c.val * y[i];
    }
    // the least total violation of the members (unit weights)
    highsSchedulerRoom(h);
    if (Highs_feasibilityRelaxation(h, 1, 1, 1, nullptr, nullptr, nullptr) != kHighsStatusError &&
        Highs_getNumCol(h) == ncol && Highs_getNumRow(h) == nrow) {
      std::vector<double> xv(std::max<HighsInt>(ncol, 0) + 1), rv(std::max<HighsInt>(nrow, 0) + 1);
      Highs_getSolution(h, xv.data(), nullptr, rv.data(), nullptr);
      for (auto& m : rel) {
        double v = 0;
        if (m.what == kRow && m.idx < nr) {
          double lo, up;
          rowBounds(p, m.idx, lo, up);
          v = std::max(lo - rv[m.idx], rv[m.idx] - up);
        } else if (m.what == kLower && m.idx < nc) {
          v = w.lb0[m.idx] - xv[m.idx];
        } else if (m.what == kUpper && m.idx < nc) {
          v = xv[m.idx] - w.ub0[m.idx];
        }
        if (v > 1e-9) suminf += v, ++numinf;
      }
    }
  }
  s.suminf = suminf;
  s.numinf = numinf;
  for (auto& m : mems) {
    if (m.what == kPwl || m.what == kGen) {
      s.rows.push_back(IisMember{m.idx, m.what == kPwl ? 'W' : 'X', 0.0});
      continue;
    }
    if (m.what == kRow) {
      s.rows.push_back(
          IisMember{m.idx, p->rtype[m.idx] == 'R' ? (y[m.idx] > 0 ? 'G' : 'L') : p->rtype[m.idx], y[m.idx]});
      continue;
    }
    int j = m.idx;
    char kind = m.what == kLower ? 'L' : m.what == kUpper ? 'U' : (p->ctype[j] == 'B' ? 'B' : 'I');
    bool other = std::find(mems.begin(), mems.end(), Mem{m.what == kLower ? kUpper : kLower, j}) != mems.end();
    if (m.what == kUpper && other) continue;  // both bounds: one 'F' member
    if (m.what == kLower && other) kind = 'F';
    s.bnds.push_back(IisMember{j, kind, m.what == kInteger ? 0.0 : d[j]});
  }
  return s;
}

std::vector<Mem> membersOf(const IisSet& s, Work& w) {
  std::vector<Mem> v;
  for (auto& r : s.rows) v.push_back(Mem{r.kind == 'W' ? kPwl : r.kind == 'X' ? kGen : kRow, r.idx});
  for (auto& b : s.bnds) {
    switch (b.kind) {
      case 'L': v.push_back(Mem{kLower, b.idx}); break;
      case 'U': v.push_back(Mem{kUpper, b.idx}); break;
      case 'F':
        v.push_back(Mem{kLower, b.idx});
        v.push_back(Mem{kUpper, b.idx});
        break;
      default: v.push_back(Mem{kInteger, b.idx}); break;
    }
  }
  (void)w;
  return v;
}

int firstImpl(QLVOprob_s* p, int mode) {
  if (mode < 0 || mode > 2) raise(kQlvoErrInvalidArgument, "IIS mode %d is unknown (0, 1 or 2)", mode);
  Analysis& a = analysisOf(p);
  a.iis.clear();
  a.iisStarted = false;
  Work w(p);
  std::vector<Mem> sd = w.seed(w.all);
  if (sd.empty()) return 1;
  a.iisStarted = true;
  a.iis.push_back(describe(p, w, sd));
  if (mode == 0) return 0;
  a.iis.push_back(describe(p, w, w.filter(sd)));
  return 0;
}

// The part of the system each member of w.all lies in: members joined through the columns they touch
// (a member without columns is a part of its own). An irreducible set lies in one part: the pieces of a
// set over disjoint columns are feasible or not each on its own, so one of them would be infeasible alone.
std::vector<int> partsOf(const Work& w) {
  int n = w.s.q->ncols();
  std::vector<int> up(n);
  for (int j = 0; j < n; ++j) up[j] = j;
  auto root = [&](int j) {
    while (up[j] != j) j = up[j] = up[up[j]];
    return j;
  };
  std::vector<int> first(w.all.size(), -1);
  for (size_t q = 0; q < w.all.size(); ++q)
    w.colsOf(w.all[q], [&](int j) {
      if (first[q] < 0)
        first[q] = j;
      else
        up[root(j)] = root(first[q]);
    });
  std::vector<int> label(n, -1), part(w.all.size());
  int parts = 0;
  for (size_t q = 0; q < w.all.size(); ++q) {
    if (first[q] < 0) {
      part[q] = parts++;
      continue;
    }
    int& l = label[root(first[q])];
    if (l < 0) l = parts++;
    part[q] = l;
  }
  return part;
}

// Searches pool for a set that leaves out one member of each of `sets`: 0 one was found (and kept), 1 there
// is none, 2 the solves or the walk ran out first. The choice of each set's first member (its rows before
// its bounds) is tried first, as the search always has: the least choice the walk would reach first can
// hand HiGHS's IIS search a system it spends many minutes over (on an LP of 500 rows over 13 minutes,
// where the first members' took seconds). Then only the least choices of members to leave out are
// solved: a choice that leaves out all that a feasible one does is feasible too.
int searchLeavingOut(QLVOprob_s* p, Work& w, const std::vector<Mem>& pool, const std::vector<std::vector<Mem>>& sets,
                     int& tries) {
  std::vector<std::vector<int>> setPos;  // positions in w.all
  std::vector<int> firsts;
  for (auto& s : sets) {
    setPos.emplace_back();
    for (auto& m : s) setPos.back().push_back(w.pos[m.what][m.idx]);
    firsts.push_back(setPos.back()[0]);
  }
  std::sort(firsts.begin(), firsts.end());
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  std::vector<char> banned(w.all.size(), 0);
  auto solve = [&](const std::vector<int>& ban) {  // 1 a set found, 0 feasible, 2 no solve left
    if (tries >= kMaxTries) return 2;
    ++tries;
    for (int q : ban) banned[q] = 1;
    std::vector<Mem> allowed;
    for (auto& m : pool)
      if (!banned[w.pos[m.what][m.idx]]) allowed.push_back(m);
    for (int q : ban) banned[q] = 0;
    std::vector<Mem> sd = w.seed(allowed);
    if (sd.empty()) return 0;
    analysisOf(p).iis.push_back(describe(p, w, w.filter(sd)));
    return 1;
  };
  int st = solve(firsts);
  if (st == 0)
    st = walkMinimalHittingSets(setPos, kMaxWalkSteps, [&](const std::vector<int>& ban) {
      std::vector<int> sorted = ban;
      std::sort(sorted.begin(), sorted.end());
      return std::includes(sorted.begin(), sorted.end(), firsts.begin(), firsts.end()) ? 0 : solve(ban);
    });
  return st == 1 ? 0 : st == 0 ? 1 : 2;
}

// 0 a new set, 1 none left, 2 the effort bound was reached (with a warning message that says so).
// A further set differs from each set found, and contains none (they are irreducible): it leaves out
// one member of each. The search runs part by part (a set lies in one part of the system): the parts
// without a set found at once, then each part with sets found over the choices of its own sets only.
int nextImpl(QLVOprob_s* p) {
  Analysis& a = analysisOf(p);
  if (!a.iisStarted) return firstImpl(p, 1);
  if (a.iis.size() == 1) {  // only the initial subproblem so far
    Work w(p);
    a.iis.push_back(describe(p, w, w.filter(membersOf(a.iis[0], w))));
    return 0;
  }
  if (static_cast<int>(a.iis.size()) - 1 >= kMaxSets) return 1;
  Work w(p);
  std::vector<std::vector<Mem>> found;
  for (size_t k = 1; k < a.iis.size(); ++k) found.push_back(membersOf(a.iis[k], w));
  for (auto& f : found)
    if (f.empty()) return 1;  // a set without members: nothing can be left out of it
  std::vector<int> part = partsOf(w);
  auto partOf = [&](const Mem& m) { return part[w.pos[m.what][m.idx]]; };
  std::vector<int> setPart(found.size());
  bool onePartEach = true;  // else (a set found over several parts) the whole system is one part
  for (size_t k = 0; k < found.size(); ++k) {
    setPart[k] = partOf(found[k][0]);
    for (auto& m : found[k]) onePartEach &= partOf(m) == setPart[k];
  }
  int tries = 0, st = 1;
  if (!onePartEach) {
    st = searchLeavingOut(p, w, w.all, found, tries);
  } else {
    std::vector<char> withSets(w.all.size() + 1, 0);
    for (int c : setPart) withSets[c] = 1;
    std::vector<Mem> rest;
    for (size_t q = 0; q < w.all.size(); ++q)
      if (!withSets[part[q]]) rest.push_back(w.all[q]);
    st = rest.empty() ? 1 : searchLeavingOut(p, w, rest, {}, tries);
    std::vector<char> done(w.all.size() + 1, 0);
    for (size_t k = 0; k < found.size() && st == 1; ++k) {
      int c = setPart[k];
      if (done[c]) continue;
      done[c] = 1;
      std::vector<Mem> pool;
      for (size_t q = 0; q < w.all.size(); ++q)
        if (part[q] == c) pool.push_back(w.all[q]);
      std::vector<std::vector<Mem>> sets;
      for (size_t s = k; s < found.size(); ++s)
        if (setPart[s] == c) sets.push_back(found[s]);
      st = searchLeavingOut(p, w, pool, sets, tries);
    }
  }
  if (st == 2)
    emit(p, 0, kQlvoMsgWarning,
         fmt("IIS search: stopped after %d feasibility solves without a further set; whether another exists is "
             "not known (a further set leaves out one member of each of the %d sets found in its part of the "
             "problem, and these leave more choices than the search tries)",
             tries, static_cast<int>(found.size())));
  return st;
}

// Isolation of each member of set k. An irreducible set is connected (its rows share columns), so every
// set containing a member lies in the component C of k's members (rows joined through common columns,
// with the bounds and integrality of those columns). A member m is in no other set (1) when C without
// any other member q of k is feasible; it is in another one (0) when it belongs to another set found, or
// when C without some q is infeasible but becomes feasible once m goes too; otherwise unknown (-1).
void isolationsImpl(QLVOprob_s* p, int k) {
  Analysis& a = analysisOf(p);
  if (!a.iisStarted || k < 1 || k >= static_cast<int>(a.iis.size()))
    raise(kQlvoErrIndexRange, "IIS %d does not exist (%d found)", k,
          a.iisStarted ? static_cast<int>(a.iis.size()) - 1 : 0);
  Work w(p);
  std::vector<Mem> mems = membersOf(a.iis[k], w);
  // the component: the members joined through the columns they share
  auto links = [](const Mem& m) { return m.what == kRow || m.what == kPwl || m.what == kGen; };
  std::vector<std::vector<int>> byCol(p->ncols());
  for (size_t q = 0; q < w.all.size(); ++q)
    if (links(w.all[q])) w.colsOf(w.all[q], [&](int j) { byCol[j].push_back(static_cast<int>(q)); });
  std::vector<char> joined(w.all.size(), 0), colIn(p->ncols(), 0);
  std::vector<int> todo;
  auto addCol = [&](int j) {
    if (!colIn[j]) colIn[j] = 1, todo.push_back(j);
  };
  for (auto& m : mems) {
    if (links(m)) joined[w.pos[m.what][m.idx]] = 1;
    w.colsOf(m, addCol);
  }
  while (!todo.empty()) {
    int j = todo.back();
    todo.pop_back();
    for (int q : byCol[j])
      if (!joined[q]) joined[q] = 1, w.colsOf(w.all[q], addCol);
  }
  std::vector<Mem> comp;
  for (size_t q = 0; q < w.all.size(); ++q)
    if (links(w.all[q]) ? joined[q] : colIn[w.all[q].idx]) comp.push_back(w.all[q]);
  auto without = [&](std::initializer_list<Mem> drop) {
    std::vector<Mem> v;
    for (auto& m : comp)
      if (std::find(drop.begin(), drop.end(), m) == drop.end()) v.push_back(m);
    w.only(v);
    return w.infeasible();
  };
  size_t n = mems.size();
  std::vector<signed char> isol(n, 1);
  for (size_t q = 0; q < n; ++q) {
    if (!without({mems[q]})) continue;
    for (size_t m = 0; m < n; ++m)
      if (m != q && isol[m] != 0) isol[m] = without({mems[q], mems[m]}) ? -1 : 0;
  }
  for (size_t m = 0; m < n; ++m)
    for (size_t s = 1; s < a.iis.size(); ++s)
      if (static_cast<int>(s) != k) {
        std::vector<Mem> o = membersOf(a.iis[s], w);
        if (std::find(o.begin(), o.end(), mems[m]) != o.end()) isol[m] = 0;
      }
  auto of = [&](const Mem& m) {
    for (size_t q = 0; q < n; ++q)
      if (mems[q] == m) return isol[q];
    return static_cast<signed char>(-1);
  };
  for (auto& r : a.iis[k].rows) r.isol = of(Mem{kRow, r.idx});
  for (auto& b : a.iis[k].bnds) {
    std::vector<Mem> g = membersOf(IisSet{{}, {b}, 0, 0}, w);
    signed char v = 1;
    for (auto& m : g) v = std::min(v, of(m));
    b.isol = v;
  }
}

const IisSet& setOf(QLVOprob_s* p, int k) {
  Analysis& a = analysisOf(p);
  if (!a.iisStarted || k < 0 || k >= static_cast<int>(a.iis.size()))
    raise(kQlvoErrIndexRange, "IIS %d does not exist (sets 0..%d)", k,
          a.iisStarted ? static_cast<int>(a.iis.size()) - 1 : -1);
  return a.iis[k];
}

void statusImpl(QLVOprob_s* p, int* count, int* rs, int64_t rn, int* cs, int64_t cn, double* si, int64_t sn, int* ni,
                int64_t nn) {
  needPtr(count, "count");
  Analysis& a = analysisOf(p);
  int c = a.iisStarted ? static_cast<int>(a.iis.size()) - 1 : -1;
  *count = c;
  int64_t len = c + 1;
  struct {
    void* arr;
    int64_t n;
    const char* what;
  } outs[] = {{rs, rn, "rowsizes"}, {cs, cn, "colsizes"}, {si, sn, "suminfeas"}, {ni, nn, "numinfeas"}};
  for (auto& o : outs)
    if (o.arr && o.n >= 0) checkSize(o.n, len, o.what);
  for (int k = 0; k <= c; ++k) {
    if (rs) rs[k] = static_cast<int>(a.iis[k].rows.size());
    if (cs) cs[k] = static_cast<int>(a.iis[k].bnds.size());
    if (si) si[k] = a.iis[k].suminf;
    if (ni) ni[k] = a.iis[k].numinf;
  }
}

void dataImpl(QLVOprob_s* p, int k, int* nr, int* nb, int* ri, int64_t rin, int* bi, int64_t bin, char* rt, int64_t rtn,
              char* bt, int64_t btn, double* du, int64_t dun, double* dj, int64_t djn, signed char* ir, int64_t irn,
              signed char* ib, int64_t ibn) {
  needPtr(nr, "nrows");
  needPtr(nb, "nbounds");
  const IisSet& s = setOf(p, k);
  int r = static_cast<int>(s.rows.size()), b = static_cast<int>(s.bnds.size());
  *nr = r;
  *nb = b;
  auto need = [](const void* a, int64_t n, int len, const char* what) {
    if (a && n >= 0) checkSize(n, len, what);
  };
  need(ri, rin, r, "rowind");
  need(rt, rtn, r, "rowtype");
  need(du, dun, r, "duals");
  need(ir, irn, r, "isolrows");
  need(bi, bin, b, "bndind");
  need(bt, btn, b, "bndtype");
  need(dj, djn, b, "djs");
  need(ib, ibn, b, "isolbnds");
  for (int q = 0; q < r; ++q) {
    if (ri) ri[q] = s.rows[q].idx;
    if (rt) rt[q] = s.rows[q].kind;
    if (du) du[q] = s.rows[q].mult;
    if (ir) ir[q] = s.rows[q].isol;
  }
  for (int q = 0; q < b; ++q) {
    if (bi) bi[q] = s.bnds[q].idx;
    if (bt) bt[q] = s.bnds[q].kind;
    if (dj) dj[q] = s.bnds[q].mult;
    if (ib) ib[q] = s.bnds[q].isol;
  }
}

// The name space of a set's row member: rows, piecewise-linear or general constraints.
int rowSpace(char kind) { return kind == 'W' ? kQlvoNamesPwl : kind == 'X' ? kQlvoNamesGencons : kQlvoNamesRows; }

std::string itemName(QLVOprob_s* p, int space, int i) {
  const NameSpace& ns = p->names[space];
  if (static_cast<size_t>(i) < ns.size() && !ns.raw(i).empty()) return ns.raw(i);
  return defaultName(space, i);
}

void printImpl(QLVOprob_s* p, int k) {
  const IisSet& s = setOf(p, k);
  emit(p, 0, kQlvoMsgInfo, fmt("IIS %d: %zu rows, %zu bounds", k, s.rows.size(), s.bnds.size()));
  for (auto& r : s.rows)
    emit(p, 0, kQlvoMsgInfo,
         fmt("  row %s (%d) %c  dual %.10g  isolation %d", itemName(p, rowSpace(r.kind), r.idx).c_str(), r.idx, r.kind,
             r.mult, r.isol));
  for (auto& b : s.bnds)
    emit(p, 0, kQlvoMsgInfo,
         fmt("  bound %s (%d) %c  reduced cost %.10g  isolation %d", itemName(p, kQlvoNamesCols, b.idx).c_str(), b.idx,
             b.kind, b.mult, b.isol));
}

void writeImpl(QLVOprob_s* p, int k, const char* filename, int filetype, const char* flags) {
  const IisSet& s = setOf(p, k);
  if (filetype != 0 && filetype != 1)
    raise(kQlvoErrInvalidArgument, "IIS file type %d is unknown (0 problem, 1 list)", filetype);
  std::string name = filename && *filename ? filename : fmt("%s_iis%d", p->name.c_str(), k);
  if (filetype == 1) {
    if (name.find('.') == std::string::npos) name += ".csv";
    FILE* f = std::fopen(name.c_str(), "w");
    if (!f) raise(kQlvoErrFile, "%s: cannot be written", name.c_str());
    std::fprintf(f, "item,index,name,kind,multiplier,isolation\n");
    for (auto& r : s.rows)
      std::fprintf(f, "row,%d,%s,%c,%.17g,%d\n", r.idx, itemName(p, rowSpace(r.kind), r.idx).c_str(), r.kind, r.mult,
                   r.isol);
    for (auto& b : s.bnds)
      std::fprintf(f, "bound,%d,%s,%c,%.17g,%d\n", b.idx, itemName(p, kQlvoNamesCols, b.idx).c_str(), b.kind, b.mult,
                   b.isol);
    if (std::fclose(f) != 0) raise(kQlvoErrFile, "%s: cannot be written", name.c_str());
    return;
  }
  // the problem files hold no piecewise-linear or general constraints: such a set would be written
  // without them, feasible
  for (auto& r : s.rows)
    if (r.kind == 'W' || r.kind == 'X')
      raise(kQlvoErrNotSupported,
            "IIS %d holds piecewise-linear or general constraints, which a problem file cannot hold "
            "(file type 1 writes the list)",
            k);
  Work w(p);
  std::vector<Mem> mems = membersOf(s, w);
  w.only(mems);
  QLVOprob_s* q = w.s.q;
  // integrality of a column that is no member goes, and the rows that are no member
  std::vector<int> del;
  for (int i = 0; i < q->nrows(); ++i)
    if (std::find(mems.begin(), mems.end(), Mem{kRow, i}) == mems.end()) del.push_back(i);
  for (int j = 0; j < q->ncols(); ++j)
    if (p->ctype[j] == 'B' && std::find(mems.begin(), mems.end(), Mem{kInteger, j}) != mems.end()) q->ctype[j] = 'B';
  q->name = p->name;
  // the special constraints that are no member go through the library (their names with them)
  q->input.pwl = w.pwl0;
  q->input.gen = w.gen0;
  std::vector<int> delPwl, delGen;
  for (int c = 0; c < static_cast<int>(w.pwl0.size()); ++c)
    if (!w.isOn(kPwl, c)) delPwl.push_back(c);
  for (int c = 0; c < static_cast<int>(w.gen0.size()); ++c)
    if (!w.isOn(kGen, c)) delGen.push_back(c);
  if ((!del.empty() && QLVOdelrows(q, static_cast<int>(del.size()), del.data()) != 0) ||
      (!delPwl.empty() && QLVOdelpwlcons(q, static_cast<int>(delPwl.size()), delPwl.data()) != 0) ||
      (!delGen.empty() && QLVOdelgencons(q, static_cast<int>(delGen.size()), delGen.data()) != 0))
    raise(kQlvoErrInternal, "the IIS problem could not be built");
  if (QLVOwriteprob(q, name.c_str(), flags ? flags : "") != 0) {
    std::lock_guard<std::mutex> lk(q->errMtx);
    raise(kQlvoErrFile, "%s", q->errText.c_str());
  }
}

}  // namespace

int qlvo::iisSearch(QLVOprob_s* p, bool all) {
  int st = firstImpl(p, 1);
  if (st != 0 || !all) return st;
  while (static_cast<int>(analysisOf(p).iis.size()) - 1 < kMaxSets && nextImpl(p) == 0) {
  }
  return 0;
}

#define BODY(NAME, ACCESS, ...)           \
  return guard(prob, #NAME, ACCESS, [&] { \
    __VA_ARGS__;                          \
    return 0;                             \
  })
#define LONG(NAME, ...)              \
  return longCall(prob, #NAME, [&] { \
    __VA_ARGS__;                     \
    return 0;                        \
  })

extern "C" QLVO_API int QLVOiisclear(QLVOprob prob) { BODY(QLVOiisclear, kMeta, dropAnalyses(prob)); }
extern "C" QLVO_API int QLVOiisfirst(QLVOprob prob, int mode, int* status) {
  LONG(QLVOiisfirst, {
    needPtr(status, "status");
    *status = 2;
    try {
      *status = firstImpl(prob, mode);
    } catch (const Error& e) {
      if (e.text != "interrupted") throw;
      *status = 3;
    }
  });
}
extern "C" QLVO_API int QLVOiisnext(QLVOprob prob, int* status) {
  LONG(QLVOiisnext, {
    needPtr(status, "status");
    *status = 2;
    *status = nextImpl(prob);
  });
}
extern "C" QLVO_API int QLVOiisall(QLVOprob prob) {
  LONG(QLVOiisall, {
    if (!analysisOf(prob).iisStarted)
      iisSearch(prob, true);
    else
      while (static_cast<int>(analysisOf(prob).iis.size()) - 1 < kMaxSets && nextImpl(prob) == 0) {
      }
  });
}
extern "C" QLVO_API int QLVOiisstatus(QLVOprob prob, int* count, int* rs, int* cs, double* si, int* ni) {
  BODY(QLVOiisstatus, kRead, statusImpl(prob, count, rs, -1, cs, -1, si, -1, ni, -1));
}
extern "C" QLVO_API int QLVOiisstatus_witharraysizes(QLVOprob prob, int* count, int* rs, int64_t rn, int* cs,
                                                     int64_t cn, double* si, int64_t sn, int* ni, int64_t nn) {
  BODY(QLVOiisstatus_witharraysizes, kRead, statusImpl(prob, count, rs, rn, cs, cn, si, sn, ni, nn));
}
extern "C" QLVO_API int QLVOgetiisdata(QLVOprob prob, int iis, int* nr, int* nb, int* ri, int* bi, char* rt, char* bt,
                                       double* du, double* dj, signed char* ir, signed char* ib) {
  BODY(QLVOgetiisdata, kRead,
       dataImpl(prob, iis, nr, nb, ri, -1, bi, -1, rt, -1, bt, -1, du, -1, dj, -1, ir, -1, ib, -1));
}
extern "C" QLVO_API int QLVOgetiisdata_witharraysizes(QLVOprob prob, int iis, int* nr, int* nb, int* ri, int64_t rin,
                                                      int* bi, int64_t bin, char* rt, int64_t rtn, char* bt,
                                                      int64_t btn, double* du, int64_t dun, double* dj, int64_t djn,
                                                      signed char* ir, int64_t irn, signed char* ib, int64_t ibn) {
  BODY(QLVOgetiisdata_witharraysizes, kRead,
       dataImpl(prob, iis, nr, nb, ri, rin, bi, bin, rt, rtn, bt, btn, du, dun, dj, djn, ir, irn, ib, ibn));
}
extern "C" QLVO_API int QLVOiisisolations(QLVOprob prob, int iis) {
  LONG(QLVOiisisolations, isolationsImpl(prob, iis));
}
extern "C" QLVO_API int QLVOiisprint(QLVOprob prob, int iis) { BODY(QLVOiisprint, kRead, printImpl(prob, iis)); }
extern "C" QLVO_API int QLVOiiswrite(QLVOprob prob, int iis, const char* filename, int filetype, const char* flags) {
  LONG(QLVOiiswrite, writeImpl(prob, iis, filename, filetype, flags));
}
