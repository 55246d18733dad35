// Solving through HiGHS: translation of the store (with the reformulations HiGHS needs), options,
// log routing, interrupts, status mapping and the results kept for the solution getters.
#include "internal.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>

#include "interfaces/highs_c_api.h"

namespace qlvo {

namespace {

// ---- process-wide HiGHS state ------------------------------------------------------------------
// 1.15.1's Highs_destroy resets the task scheduler, which must not happen while any instance runs:
// instances released during a solve wait in a graveyard until no solve runs.
std::mutex gHighsMtx;
int gRunning = 0;
std::vector<void*> gGrave;
// Released instances are kept for reuse: destroying one resets the scheduler, whose worker pool
// would then be rebuilt by the next solve.
std::vector<void*> gSpare;
constexpr size_t kMaxSpare = 8;
int gThreads = INT_MIN;  // HiGHS threads value fixed at the first solve
std::atomic<int> gSigint{0};
struct sigaction gOldSigint;

extern "C" void onSigint(int) { gSigint.store(1); }

void beginSolve() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gRunning++ == 0) {
    gSigint.store(0);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &gOldSigint);
  }
}

void endSolve() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (--gRunning == 0) {
    sigaction(SIGINT, &gOldSigint, nullptr);
    gSigint.store(0);
    for (void* h : gGrave) Highs_destroy(h);
    gGrave.clear();
  }
}

// ---- the HiGHS model built from the store -------------------------------------------------------

// Rows are kept as views: a row of the store is used in place (it is sorted by column, without
// zeros), and only rows the reformulations build or change are owned here. The column-wise matrix
// HiGHS takes is made from the views in one counting pass (finish()), which also checks that every
// row is in that form and puts an owned canonical copy in place of one that is not.
struct HModel {
  int ncol = 0, nrow = 0;
  // Costs and column bounds may be read straight from the store (ext*) while nothing changes them;
  // ownCost()/ownBounds() copy them here before the first change.
  std::vector<double> cost, clo, cup, rlo, rup;
  const double* extCost = nullptr;
  const double* extLo = nullptr;
  const double* extUp = nullptr;
  std::vector<HighsInt> integ;
  std::vector<const Coef*> rbeg;  // row k: rbeg[k][0 .. rlen[k])
  std::vector<int> rlen;
  std::deque<std::vector<Coef>> owned;
  bool built = false;             // astart/aidx/aval match the rows
  std::vector<HighsInt> astart;
  std::unique_ptr<HighsInt[]> aidx;
  std::unique_ptr<double[]> aval;
  size_t nnz = 0;
  std::vector<HighsInt> qstart, qidx;
  std::vector<double> qval;
  bool mip = false, qp = false;
  double offset = 0;

  const double* costs() const { return extCost ? extCost : cost.data(); }
  const double* lows() const { return extLo ? extLo : clo.data(); }
  const double* ups() const { return extUp ? extUp : cup.data(); }
  void ownCost() {
    if (!extCost) return;
    cost.assign(extCost, extCost + ncol);
    extCost = nullptr;
  }
  void ownBounds() {
    if (!extLo) return;
    clo.assign(extLo, extLo + ncol);
    cup.assign(extUp, extUp + ncol);
    extLo = extUp = nullptr;
  }
  int addCol(double lo, double up, int type) {
    ownCost();
    ownBounds();
    cost.push_back(0);
    clo.push_back(lo);
    cup.push_back(up);
    integ.push_back(type);
    if (type) mip = true;
    return ncol++;
  }
  // Sorted by column, duplicates summed, zeros dropped.
  static std::vector<Coef> canonical(std::vector<Coef> c) {
    std::sort(c.begin(), c.end(), [](const Coef& a, const Coef& b) { return a.idx < b.idx; });
    std::vector<Coef> out;
    out.reserve(c.size());
    for (size_t k = 0; k < c.size(); ++k) {
      if (k + 1 < c.size() && c[k + 1].idx == c[k].idx) {
        c[k + 1].val += c[k].val;
        continue;
      }
      if (c[k].val != 0) out.push_back(c[k]);
    }
    return out;
  }
  // The first r rows are set by index (setRow, setOwnedRow), later ones appended (addRow).
  void sizeRows(int r) {
    nrow = r;
    rbeg.resize(r);
    rlen.resize(r);
    rlo.resize(r);
    rup.resize(r);
    built = false;
  }
  void setRow(int i, const Coef* b, size_t n, double lo, double up) {
    rbeg[i] = b;
    rlen[i] = static_cast<int>(n);
    rlo[i] = lo;
    rup[i] = up;
  }
  void setOwnedRow(int i, std::vector<Coef> c, double lo, double up) {
    owned.push_back(canonical(std::move(c)));
    setRow(i, owned.back().data(), owned.back().size(), lo, up);
  }
  void addRow(std::vector<Coef> c, double lo, double up) {
    sizeRows(nrow + 1);
    setOwnedRow(nrow - 1, std::move(c), lo, up);
  }
  // The column-wise matrix of the rows (row indices ascending within each column).
  void finish() {
    if (built) return;
    HighsInt* as;
    for (bool again = true; again;) {
      again = false;
      astart.assign(static_cast<size_t>(ncol) + 1, 0);
      as = astart.data();
      nnz = 0;
      for (int i = 0; i < nrow; ++i) {
        const Coef* c = rbeg[i];
        int prev = -1;
        bool bad = false;
        for (int k = 0, e = rlen[i]; k < e; ++k) {
          int j = c[k].idx;
          ++as[j + 1];
          bad |= (c[k].val == 0) | (j <= prev);
          prev = j;
        }
        if (bad) {  // count again with the canonical copy in place
          setOwnedRow(i, std::vector<Coef>(c, c + rlen[i]), rlo[i], rup[i]);
          again = true;
        }
        nnz += rlen[i];
      }
    }
    if (nnz > static_cast<size_t>(INT_MAX)) raise(kQlvoErrNotSupported, "too many matrix coefficients for HiGHS");
    for (int j = 0; j < ncol; ++j) as[j + 1] += as[j];
    aidx.reset(new HighsInt[nnz ? nnz : 1]);
    aval.reset(new double[nnz ? nnz : 1]);
    HighsInt* ai = aidx.get();
    double* av = aval.get();
    // as[j] walks through column j while it is filled, ending at the start of column j + 1
    for (int i = 0; i < nrow; ++i) {
      const Coef* c = rbeg[i];
      for (int k = 0, e = rlen[i]; k < e; ++k) {
        HighsInt q = as[c[k].idx]++;
        ai[q] = i;
        av[q] = c[k].val;
      }
    }
    for (int j = ncol; j > 0; --j) as[j] = as[j - 1];
    as[0] = 0;
    built = true;
  }
};

double hinf(double v) { return v >= kInf ? INFINITY : (v <= -kInf ? -INFINITY : v); }

std::string rowLabel(QLVOprob_s* p, int i) {
  const std::string& n = p->names[kQlvoNamesRows].size() > static_cast<size_t>(i) ? p->names[kQlvoNamesRows].raw(i) : "";
  return fmt("row %d ('%s')", i, (n.empty() ? defaultName(kQlvoNamesRows, i) : n).c_str());
}
std::string colLabel(QLVOprob_s* p, int j) {
  const std::string& n = p->names[kQlvoNamesCols].size() > static_cast<size_t>(j) ? p->names[kQlvoNamesCols].raw(j) : "";
  return fmt("column %d ('%s')", j, (n.empty() ? defaultName(kQlvoNamesCols, j) : n).c_str());
}
std::string setLabel(QLVOprob_s* p, int s) {
  const std::string& n = p->names[kQlvoNamesSets].size() > static_cast<size_t>(s) ? p->names[kQlvoNamesSets].raw(s) : "";
  return fmt("set %d ('%s')", s, (n.empty() ? defaultName(kQlvoNamesSets, s) : n).c_str());
}

// Effective threshold of a semi-continuous / semi-integer column: x = 0 or max(lb, limit) <= x <= ub.
double semiThreshold(QLVOprob_s* p, int j) { return std::max(p->lb[j], p->limit[j]); }

// Range of values a column can take in the solve (used for big-M and activity bounds).
void colRange(QLVOprob_s* p, int j, bool relax, double& lo, double& up) {
  lo = p->lb[j];
  up = p->ub[j];
  char t = p->ctype[j];
  if (t == 'B') {
    lo = std::max(lo, 0.0);
    up = std::min(up, 1.0);
  } else if ((t == 'S' || t == 'R') && !relax) {
    lo = std::min(0.0, semiThreshold(p, j));
  } else if (t == 'S' || t == 'R') {
    lo = std::min(0.0, lo);
  }
}

struct Build {
  HModel m;
  bool hasEntities = false;  // of the store (before relaxation)
  bool relax = false;
  int sense = 1;
  bool negated = false;  // a maximised QP is passed as the minimisation of its negation
};

void buildModel(QLVOprob_s* p, Build& b, bool relax) {
  HModel& m = b.m;
  int n = p->ncols(), r = p->nrows();
  b.relax = relax;
  b.sense = p->sense;
  if (!p->nlcoefs.empty()) {
    int row = p->nlcoefs.front().row;
    for (auto& k : p->nlcoefs) row = std::min(row, k.row);
    raise(kQlvoErrNotSupported, "%s has nonlinear terms: nonlinear problems cannot be solved by this library yet",
          rowLabel(p, row).c_str());
  }
  for (int i = 0; i < r; ++i)
    if (p->rowQ[i] && !p->rowQ[i]->empty())
      raise(kQlvoErrNotSupported, "%s has quadratic terms: quadratic constraints cannot be solved by this library yet",
            rowLabel(p, i).c_str());
  const char* ctype = p->ctype.data();
  for (int j = 0; j < n && !b.hasEntities; ++j) b.hasEntities = ctype[j] != 'C';
  b.hasEntities |= !p->sets.empty();
  b.hasEntities |= hasSpecial(p);
  for (int i = 0; i < r && !b.hasEntities; ++i) b.hasEntities = p->indComp[i] != 0;
  if (!p->objN.empty()) {
    bool any = false;
    for (auto& o : p->objN)
      for (double v : o) any |= v != 0;
    if (!p->objQ.empty() && any) raise(kQlvoErrNotSupported, "several objectives with a quadratic objective cannot be solved");
  }
  // columns
  m.sizeRows(r);
  m.extCost = p->obj.data();
  m.integ.assign(n, kHighsVarTypeContinuous);
  m.ncol = n;
  // The store's bounds serve as they are when every column is continuous or integer with finite
  // bounds, or binary within [0, 1].
  bool sameBounds = true;
  {
    const double* lb = p->lb.data();
    const double* ub = p->ub.data();
    bool bad = false;
    for (int j = 0; j < n; ++j) {
      double lo = lb[j], up = ub[j];
      char t = ctype[j];
      bad |= (lo <= -kInf) | (up >= kInf) | ((t != 'C') & (t != 'I') & (t != 'B')) | ((t == 'B') & ((lo < 0) | (up > 1)));
    }
    sameBounds = !bad;
  }
  bool plainCols = sameBounds;  // no semi-continuous, semi-integer or partial-integer column
  if (sameBounds) {
    m.extLo = p->lb.data();
    m.extUp = p->ub.data();
    if (!relax) {
      HighsInt* integ = m.integ.data();
      bool any = false;
      for (int j = 0; j < n; ++j) {
        bool e = ctype[j] != 'C';
        integ[j] = e ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
        any |= e;
      }
      m.mip |= any;
    }
  } else {
    m.clo.resize(n);
    m.cup.resize(n);
    const double* lb = p->lb.data();
    const double* ub = p->ub.data();
    double* clo = m.clo.data();
    double* cup = m.cup.data();
    HighsInt* integ = m.integ.data();
    for (int j = 0; j < n; ++j) {
      double lo = lb[j], up = ub[j];
      char t = ctype[j];
      if (t != 'C') {
        if (relax) {
          if (t == 'S' || t == 'R') lo = std::min(lo, 0.0);
          if (t == 'B') lo = std::max(lo, 0.0), up = std::min(up, 1.0);
        } else if (t == 'B') {
          lo = std::max(lo, 0.0);
          up = std::min(up, 1.0);
          integ[j] = kHighsVarTypeInteger;
          m.mip = true;
        } else if (t == 'I') {
          integ[j] = kHighsVarTypeInteger;
          m.mip = true;
        }
      }
      clo[j] = hinf(lo);
      cup[j] = hinf(up);
    }
  }
  m.offset = 0.0 - p->objConstSlot;
  // rows (before the reformulation rows, so that row i of the store is row i of HiGHS)
  std::vector<std::vector<Coef>> extraRows;
  std::vector<std::pair<double, double>> extraBounds;
  auto hidden = [&](std::vector<Coef> c, double lo, double up) {
    extraRows.push_back(std::move(c));
    extraBounds.emplace_back(lo, up);
  };
  for (int i = 0; i < r; ++i) {
    char t = p->rtype[i];
    double lo = -INFINITY, up = INFINITY, rhs = p->rhs[i];
    if (t == 'L' || t == 'E' || t == 'R') up = hinf(rhs);
    if (t == 'G' || t == 'E') lo = hinf(rhs);
    if (t == 'R') lo = hinf(rhs - p->rng[i]);
    const std::vector<Coef>& c = p->rows[i];
    if (!relax && p->indComp[i] != 0 && t != 'N') {
      int z = p->indCol[i];
      bool binary = p->ctype[z] == 'B' || (p->ctype[z] == 'I' && p->lb[z] >= 0 && p->ub[z] <= 1);
      if (!binary)
        raise(kQlvoErrNotSupported, "indicator of %s: its %s is not binary", rowLabel(p, i).c_str(), colLabel(p, z).c_str());
      double amin = 0, amax = 0;  // activity bounds of the linear part
      for (auto& e : c) {
        double clo, cup;
        colRange(p, e.idx, false, clo, cup);
        amin += e.val * (e.val > 0 ? clo : cup);
        amax += e.val * (e.val > 0 ? cup : clo);
      }
      auto needFinite = [&](bool upper) {
        for (auto& e : c) {
          double clo, cup;
          colRange(p, e.idx, false, clo, cup);
          bool useUp = (e.val > 0) == upper;
          if (useUp ? infUp(cup) : infDown(clo))
            raise(kQlvoErrNotSupported,
                  "indicator %s: the big-M reformulation needs a finite %s bound on %s",
                  rowLabel(p, i).c_str(), useUp ? "upper" : "lower", colLabel(p, e.idx).c_str());
        }
      };
      bool hasUp = std::isfinite(up), hasLo = std::isfinite(lo);
      if (hasUp) needFinite(true);
      if (hasLo) needFinite(false);
      std::vector<Coef> upRow = c, loRow = c;
      double upB = up, loB = lo;
      if (hasUp) {
        double M = std::max(amax - up, 0.0);
        if (p->indComp[i] == 1) { upRow.push_back(Coef{z, M}); upB = up + M; }
        else upRow.push_back(Coef{z, -M});
      }
      if (hasLo) {
        double M = std::max(lo - amin, 0.0);
        if (p->indComp[i] == 1) { loRow.push_back(Coef{z, -M}); loB = lo - M; }
        else loRow.push_back(Coef{z, M});
      }
      if (hasUp && hasLo) {
        m.setOwnedRow(i, std::move(upRow), -INFINITY, upB);
        hidden(std::move(loRow), loB, INFINITY);
      } else if (hasUp) {
        m.setOwnedRow(i, std::move(upRow), -INFINITY, upB);
      } else {
        m.setOwnedRow(i, std::move(loRow), loB, INFINITY);
      }
      continue;
    }
    m.setRow(i, c.data(), c.size(), lo, up);
  }
  if (!relax) {
    // semi-continuous, semi-integer and partial-integer columns (not there when the bounds are the store's)
    for (int j = plainCols ? n : 0; j < n; ++j) {
      char t = p->ctype[j];
      if (t == 'S' || t == 'R') {
        double thr = semiThreshold(p, j), up = p->ub[j];
        if (p->lb[j] < 0) raise(kQlvoErrNotSupported, "semi-continuous %s has a negative lower bound", colLabel(p, j).c_str());
        if (infUp(up)) raise(kQlvoErrNotSupported, "semi-continuous %s needs a finite upper bound", colLabel(p, j).c_str());
        if (thr <= 0) {  // no gap: an ordinary column
          m.integ[j] = t == 'R' ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
          m.mip |= t == 'R';
          continue;
        }
        m.ownBounds();
        if (up <= 1e5 && thr <= up) {
          m.clo[j] = thr;
          m.cup[j] = up;
          m.integ[j] = t == 'R' ? kHighsVarTypeSemiInteger : kHighsVarTypeSemiContinuous;
          m.mip = true;
        } else {  // thr * z <= x <= ub * z with a binary z
          int z = m.addCol(0, 1, kHighsVarTypeInteger);
          m.clo[j] = 0;
          m.cup[j] = up;
          m.integ[j] = t == 'R' ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
          hidden({Coef{j, 1.0}, Coef{z, -thr}}, 0, INFINITY);
          hidden({Coef{j, 1.0}, Coef{z, -up}}, -INFINITY, 0);
        }
      } else if (t == 'P') {
        double L = p->limit[j], lo = p->lb[j], up = p->ub[j];
        if (up <= L) { m.integ[j] = kHighsVarTypeInteger; m.mip = true; continue; }
        if (lo >= L) continue;
        if (infUp(up)) raise(kQlvoErrNotSupported, "partial-integer %s needs a finite upper bound", colLabel(p, j).c_str());
        // x = xi + xc, xi integer in [lb, L], 0 <= xc <= (ub - L) z, xi >= L z
        int xi = m.addCol(hinf(lo), L, kHighsVarTypeInteger);
        int xc = m.addCol(0, up - L, kHighsVarTypeContinuous);
        int z = m.addCol(0, 1, kHighsVarTypeInteger);
        hidden({Coef{j, 1.0}, Coef{xi, -1.0}, Coef{xc, -1.0}}, 0, 0);
        hidden({Coef{xc, 1.0}, Coef{z, -(up - L)}}, -INFINITY, 0);
        hidden({Coef{xi, 1.0}, Coef{z, -L}}, 0, INFINITY);
      }
    }
    // special ordered sets
    for (size_t s = 0; s < p->sets.size(); ++s) {
      const SosSet& st = p->sets[s];
      int k = static_cast<int>(st.cols.size());
      if (st.type == '2' && k <= 2) continue;
      int nb = st.type == '1' ? k : k - 1;
      std::vector<int> z(nb);
      std::vector<Coef> sum;
      for (int q = 0; q < nb; ++q) {
        z[q] = m.addCol(0, 1, kHighsVarTypeInteger);
        sum.push_back(Coef{z[q], 1.0});
      }
      hidden(sum, -INFINITY, 1);
      for (int q = 0; q < k; ++q) {
        int j = st.cols[q];
        double lo, up;
        colRange(p, j, false, lo, up);
        std::vector<int> on;  // binaries allowing member q to be nonzero
        if (st.type == '1') on = {z[q]};
        else {
          if (q > 0) on.push_back(z[q - 1]);
          if (q < k - 1) on.push_back(z[q]);
        }
        if (up > 0) {
          if (infUp(up))
            raise(kQlvoErrNotSupported, "%s: the reformulation needs a finite upper bound on %s", setLabel(p, (int)s).c_str(),
                  colLabel(p, j).c_str());
          std::vector<Coef> c{Coef{j, 1.0}};
          for (int zz : on) c.push_back(Coef{zz, -up});
          hidden(c, -INFINITY, 0);
        }
        if (lo < 0) {
          if (infDown(lo))
            raise(kQlvoErrNotSupported, "%s: the reformulation needs a finite lower bound on %s", setLabel(p, (int)s).c_str(),
                  colLabel(p, j).c_str());
          std::vector<Coef> c{Coef{j, 1.0}};
          for (int zz : on) c.push_back(Coef{zz, -lo});
          hidden(c, 0, INFINITY);
        }
      }
    }
  }
  if (hasSpecial(p) || !p->input.pool.empty()) {  // piecewise-linear and general constraints, managed cuts
    ExtraModel x;
    x.base = m.ncol;
    buildSpecial(p, x, relax);
    for (size_t k = 0; k < x.lo.size(); ++k)
      m.addCol(x.lo[k], x.up[k], x.integer[k] ? kHighsVarTypeInteger : kHighsVarTypeContinuous);
    for (size_t k = 0; k < x.rows.size(); ++k) hidden(std::move(x.rows[k]), x.rlo[k], x.rup[k]);
  }
  if (!extraRows.empty()) {
    int r0 = m.nrow;
    m.sizeRows(r0 + static_cast<int>(extraRows.size()));
    for (size_t k = 0; k < extraRows.size(); ++k)
      m.setOwnedRow(r0 + static_cast<int>(k), std::move(extraRows[k]), extraBounds[k].first, extraBounds[k].second);
  }
  if (!m.extCost) m.cost.resize(m.ncol, 0.0);
  // quadratic objective
  if (!p->objQ.empty()) {
    if (m.mip)
      raise(kQlvoErrNotSupported, "a quadratic objective with integer, semi-continuous, set or indicator entities (MIQP) "
                                  "cannot be solved by this library yet");
    int block = 0;
    if (!objectiveIsConvex(p->objQ, p->sense, &block)) {
      if (block) raise(kQlvoErrNotSupported, "convexity check of a quadratic objective over %d columns is too large", block);
      raise(kQlvoErrNotSupported, "the quadratic objective is not %s: non-convex QP cannot be solved by this library",
            p->sense == 1 ? "convex (positive semidefinite)" : "concave (negative semidefinite) for maximisation");
    }
    // lower triangle, column-wise, 1/2 x'Qx convention: entry (i, j) with i >= j
    std::vector<std::vector<std::pair<int, double>>> byCol(m.ncol);
    for (auto& [key, v] : p->objQ) byCol[key.first].emplace_back(key.second, v);
    m.qstart.assign(m.ncol, 0);
    for (int j = 0; j < m.ncol; ++j) {
      m.qstart[j] = static_cast<HighsInt>(m.qidx.size());
      std::sort(byCol[j].begin(), byCol[j].end());
      for (auto& [i, v] : byCol[j]) {
        m.qidx.push_back(i);
        m.qval.push_back(v);
      }
    }
    m.qp = true;
    if (p->sense == -1) {
      b.negated = true;
      m.ownCost();
      for (auto& v : m.cost) v = -v;
      for (auto& v : m.qval) v = -v;
      m.offset = -m.offset;
    }
  }
}

// ---- one solve ---------------------------------------------------------------------------------

struct SolveCtx {
  QLVOprob_s* p;
  std::thread::id thread;
  std::mutex qmtx;
  std::vector<std::pair<int, std::string>> queued;  // log lines from other threads

  void drain() {
    std::vector<std::pair<int, std::string>> q;
    {
      std::lock_guard<std::mutex> lk(qmtx);
      q.swap(queued);
    }
    for (auto& [t, s] : q) deliverNow(p, 1, t, s.c_str());
  }
};

void highsCallback(int type, const char* message, const HighsCallbackDataOut* out, HighsCallbackDataIn* in, void* ud) {
  auto* c = static_cast<SolveCtx*>(ud);
  bool own = std::this_thread::get_id() == c->thread;
  if (type == kHighsCallbackLogging) {
    int lt = out ? out->log_type : 1;
    int mt = lt == 5 ? kQlvoMsgError : lt == 4 ? kQlvoMsgWarning : kQlvoMsgInfo;
    std::string s = message ? message : "";
    size_t a = 0;
    while (a <= s.size()) {
      size_t e = s.find('\n', a);
      if (e == std::string::npos) e = s.size();
      std::string line = s.substr(a, e - a);
      if (!line.empty() || e < s.size()) {
        if (!(line.empty() && e + 1 >= s.size())) {
          if (own) {
            c->drain();
            deliverNow(c->p, 1, mt, line.c_str());
          } else {
            std::lock_guard<std::mutex> lk(c->qmtx);
            c->queued.emplace_back(mt, line);
          }
        }
      }
      a = e + 1;
    }
    return;
  }
  if (type == kHighsCallbackSimplexInterrupt || type == kHighsCallbackIpmInterrupt || type == kHighsCallbackMipInterrupt) {
    if (own) c->drain();
    if (in && (c->p->stopReq.load() || gSigint.load())) in->user_interrupt = 1;
  }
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

void check(HighsInt rc, const char* what) {
  if (rc == kHighsStatusError) raise(kQlvoErrInternal, "HiGHS refused %s", what);
}

void applyOptions(void* h, QLVOprob_s* p, const std::string& flags, bool mip, int threads) {
  int64_t out = ctlInt(p, QLVO_OUTPUTLOG);
  check(Highs_setBoolOptionValue(h, "output_flag", out != 0), "output_flag");
  check(Highs_setBoolOptionValue(h, "log_to_console", 0), "log_to_console");
  check(Highs_setIntOptionValue(h, "threads", threads), "threads");
  check(Highs_setStringOptionValue(h, "presolve", ctlInt(p, QLVO_PRESOLVE) ? "choose" : "off"), "presolve");
  double tl = ctlDbl(p, QLVO_TIMELIMIT);
  check(Highs_setDoubleOptionValue(h, "time_limit", tl >= kInf ? INFINITY : tl), "time_limit");
  check(Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", ctlDbl(p, QLVO_FEASTOL)), "feasibility tolerance");
  check(Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", ctlDbl(p, QLVO_OPTIMALITYTOL)), "optimality tolerance");
  check(Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", ctlDbl(p, QLVO_MIPTOL)), "integer tolerance");
  check(Highs_setDoubleOptionValue(h, "mip_rel_gap", ctlDbl(p, QLVO_MIPRELSTOP)), "relative gap");
  check(Highs_setDoubleOptionValue(h, "mip_abs_gap", ctlDbl(p, QLVO_MIPABSSTOP)), "absolute gap");
  check(Highs_setIntOptionValue(h, "mip_max_nodes", static_cast<HighsInt>(ctlInt(p, QLVO_MAXNODES))), "node limit");
  check(Highs_setIntOptionValue(h, "simplex_iteration_limit", static_cast<HighsInt>(ctlInt(p, QLVO_LPITERLIMIT))), "iteration limit");
  check(Highs_setIntOptionValue(h, "random_seed", static_cast<HighsInt>(ctlInt(p, QLVO_RANDOMSEED))), "random seed");
  const char* solver = "choose";
  int strategy = 0;
  if (!mip) {
    switch (lpAlgorithm(p, flags)) {
      case kQlvoAlgDual: case kQlvoAlgNetwork: solver = "simplex"; strategy = 1; break;
      case kQlvoAlgPrimal: solver = "simplex"; strategy = 4; break;
      case kQlvoAlgBarrier: solver = "ipm"; break;
      default: break;
    }
  }
  check(Highs_setStringOptionValue(h, "solver", solver), "solver");
  check(Highs_setIntOptionValue(h, "simplex_strategy", strategy), "simplex strategy");
}

struct RunOut {
  HighsInt status = kHighsModelStatusNotset;
  HighsInt primalStatus = 0, dualStatus = 0;
  double obj = 0, bound = 0, gap = 0, time = 0;
  int64_t nodes = 0, iters = 0, ipm = 0;
  std::vector<double> colv, cold, rowd;
};

void runHighs(void* h, QLVOprob_s* p, HModel& m, SolveCtx& ctx, RunOut& o) {
  int sense = p->sense;
  m.finish();
  check(Highs_passModel(h, m.ncol, m.nrow, static_cast<HighsInt>(m.nnz), static_cast<HighsInt>(m.qidx.size()),
                        kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, m.qp && sense == -1 ? 1 : sense, m.offset,
                        m.costs(), m.lows(), m.ups(), m.rlo.data(), m.rup.data(),
                        m.astart.data(), m.aidx.get(), m.aval.get(),
                        m.qp ? m.qstart.data() : nullptr, m.qp ? m.qidx.data() : nullptr, m.qp ? m.qval.data() : nullptr,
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
  check(Highs_setCallback(h, highsCallback, &ctx), "the callback");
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

int stopOf(HighsInt st, QLVOprob_s* p) {
  switch (st) {
    case kHighsModelStatusTimeLimit: return kQlvoStopTimeLimit;
    case kHighsModelStatusIterationLimit: return kQlvoStopIterLimit;
    case kHighsModelStatusSolutionLimit: return kQlvoStopNodeLimit;
    case kHighsModelStatusInterrupt: return p->stopReq.load() ? p->stopReason.load() : kQlvoStopCtrlC;
    default: return kQlvoStopNone;
  }
}

// Store the outcome of a run in the problem's results (original columns and rows only).
// With take, the column values move out of o (it is not read again).
void storeResults(QLVOprob_s* p, const Build& b, RunOut& o, Results& r, bool take) {
  int n = p->ncols(), nr = p->nrows();
  const HighsInt st = o.status;
  bool mip = b.m.mip;
  bool optimal = st == kHighsModelStatusOptimal || st == kHighsModelStatusModelEmpty;
  // An infeasible or unbounded model has no solution to report, whatever point HiGHS stopped at.
  bool noSolution = st == kHighsModelStatusInfeasible || st == kHighsModelStatusUnbounded ||
                    st == kHighsModelStatusUnboundedOrInfeasible;
  bool haveX = !noSolution && (o.primalStatus == 2 || st == kHighsModelStatusModelEmpty);
  double sign = b.negated ? -1.0 : 1.0;
  r.stop = stopOf(st, p);
  r.time = o.time;
  r.simplexIter = o.iters;
  r.barIter = o.ipm;
  r.nodes = o.nodes;
  r.opttype = mip ? kQlvoOptMip : b.m.qp ? kQlvoOptQp : kQlvoOptLp;
  switch (st) {
    case kHighsModelStatusOptimal: case kHighsModelStatusModelEmpty:
      r.solvestatus = kQlvoSolveCompleted; r.solstatus = kQlvoSolOptimal; break;
    case kHighsModelStatusInfeasible:
      r.solvestatus = kQlvoSolveCompleted; r.solstatus = kQlvoSolInfeasible; break;
    case kHighsModelStatusUnbounded:
      r.solvestatus = kQlvoSolveCompleted; r.solstatus = kQlvoSolUnbounded; break;
    case kHighsModelStatusUnboundedOrInfeasible:
      r.solvestatus = kQlvoSolveCompleted; r.solstatus = kQlvoSolNotFound; break;
    case kHighsModelStatusObjectiveBound: case kHighsModelStatusObjectiveTarget: case kHighsModelStatusTimeLimit:
    case kHighsModelStatusIterationLimit: case kHighsModelStatusSolutionLimit: case kHighsModelStatusInterrupt:
    case kHighsModelStatusUnknown:
      r.solvestatus = kQlvoSolveStopped; r.solstatus = haveX ? kQlvoSolFeasible : kQlvoSolNotFound; break;
    default:
      r.solvestatus = kQlvoSolveFailed; r.solstatus = kQlvoSolNotFound; break;
  }
  if (!mip) {
    switch (st) {
      case kHighsModelStatusOptimal: case kHighsModelStatusModelEmpty: r.lpstatus = kQlvoLpOptimal; break;
      case kHighsModelStatusInfeasible: r.lpstatus = kQlvoLpInfeas; break;
      case kHighsModelStatusUnbounded: r.lpstatus = kQlvoLpUnbounded; break;
      case kHighsModelStatusObjectiveBound: case kHighsModelStatusObjectiveTarget: r.lpstatus = kQlvoLpCutoff; break;
      case kHighsModelStatusTimeLimit: case kHighsModelStatusIterationLimit: case kHighsModelStatusInterrupt:
      case kHighsModelStatusSolutionLimit: r.lpstatus = kQlvoLpUnfinished; break;
      default: r.lpstatus = kQlvoLpUnsolved; break;
    }
    r.mipstatus = b.hasEntities ? (optimal ? kQlvoMipLpOptimal : kQlvoMipLpNotOptimal) : kQlvoMipNotLoaded;
  } else {
    r.lpstatus = kQlvoLpUnstarted;
    switch (st) {
      case kHighsModelStatusOptimal: r.mipstatus = kQlvoMipOptimal; break;
      case kHighsModelStatusInfeasible: r.mipstatus = kQlvoMipInfeas; break;
      case kHighsModelStatusUnbounded: r.mipstatus = kQlvoMipUnbounded; break;
      default: r.mipstatus = haveX ? kQlvoMipSolution : kQlvoMipNoSolFound; break;
    }
  }
  r.avail = haveX ? (optimal ? kQlvoSolAvailOptimal : kQlvoSolAvailFeasible) : kQlvoSolAvailNone;
  r.objval = haveX ? sign * o.obj : 0.0;
  if (st == kHighsModelStatusModelEmpty) r.objval = 0.0 - p->objConstSlot;
  if (mip) {
    r.mipobj = r.objval;
    r.bestbound = o.bound;
    r.gap = o.gap;
    r.mipsols = haveX ? 1 : 0;
  } else {
    r.lpobj = r.objval;
    r.bestbound = optimal ? r.objval : 0.0;
  }
  if (!haveX) return;
  if (take) {
    r.x = std::move(o.colv);
    r.x.resize(n);
  } else {
    r.x.assign(o.colv.begin(), o.colv.begin() + n);
  }
  r.slack.assign(nr, 0.0);
  for (int i = 0; i < nr; ++i) {
    double act = 0;
    for (auto& c : p->rows[i]) act += c.val * r.x[c.idx];
    r.slack[i] = p->rhs[i] - act;
  }
  r.dualsAvail = !mip && o.dualStatus == 2;
  if (r.dualsAvail) {
    r.dual.resize(nr);
    r.dj.resize(n);
    for (int i = 0; i < nr; ++i) r.dual[i] = sign * o.rowd[i];
    for (int j = 0; j < n; ++j) r.dj[j] = sign * o.cold[j];
  }
  r.mipAvail = mip;
}

std::string checkFlags(const char* flags, const char* allowed) {
  std::string f = flags ? flags : "";
  for (char ch : f)
    if (!std::strchr(allowed, ch) || ch == 0) raise(kQlvoErrInvalidArgument, "unknown flag letter '%c' (accepted: \"%s\")", ch, allowed);
  return f;
}

// Several objectives: priorities from high to low, objectives of equal priority blended by weight;
// each level's optimum is kept within its tolerances while the next levels are solved.
// Controls set for one objective apply while its priority level is solved.
void applyOverrides(QLVOprob_s* p, const ObjCtl& oc) {
  for (auto& [id, v] : oc.overrides) {
    int k = caIndex(id);
    CtlValue& dst = p->ctl[controlSlot(id)];
    if (caTable()[k].type == kCaDbl) dst.d = v.d;
    else dst.i = v.i;
  }
}

void runMultiObjective(void* h, QLVOprob_s* p, Build& b, SolveCtx& ctx, RunOut& o, Results& r, const std::string& flags,
                       int threads) {
  int k = 1 + static_cast<int>(p->objN.size());
  int n = p->ncols();
  std::vector<int> order(k);
  for (int q = 0; q < k; ++q) order[q] = q;
  std::stable_sort(order.begin(), order.end(), [&](int a, int c) { return p->objCtl[a].priority > p->objCtl[c].priority; });
  auto coefOf = [&](int q, int j) { return q == 0 ? p->obj[j] : p->objN[q - 1][j]; };
  auto constOf = [&](int q) { return q == 0 ? -p->objConstSlot : p->objCtl[q].rhs; };
  size_t a = 0;
  while (a < order.size()) {
    size_t e = a;
    while (e < order.size() && p->objCtl[order[e]].priority == p->objCtl[order[a]].priority) ++e;
    std::vector<double> c(b.m.ncol, 0.0);
    double off = 0, abstol = 0, reltol = 0;
    for (size_t q = a; q < e; ++q) {
      int ob = order[q];
      double w = p->objCtl[ob].weight;
      for (int j = 0; j < n; ++j) c[j] += w * coefOf(ob, j);
      off += w * constOf(ob);
      abstol = std::max(abstol, p->objCtl[ob].abstol);
      reltol = std::max(reltol, p->objCtl[ob].reltol);
    }
    b.m.cost = c;
    b.m.extCost = nullptr;
    b.m.offset = off;
    std::vector<CtlValue> saved = p->ctl;
    for (size_t q = a; q < e; ++q) applyOverrides(p, p->objCtl[order[q]]);
    try {
      applyOptions(h, p, flags, b.m.mip, threads);
      runHighs(h, p, b.m, ctx, o);
    } catch (...) {
      p->ctl = std::move(saved);
      throw;
    }
    p->ctl = std::move(saved);
    ObjSolve os;
    Results tmp;
    storeResults(p, b, o, tmp, false);
    os.solvestatus = tmp.solvestatus;
    os.solstatus = tmp.solstatus;
    os.lpstatus = tmp.lpstatus;
    os.mipstatus = tmp.mipstatus;
    os.iter = o.iters;
    os.nodes = o.nodes;
    os.objval = tmp.objval;
    r.perobj.push_back(os);
    if (o.status != kHighsModelStatusOptimal) break;
    double opt = o.obj;
    double tol = std::max(abstol, reltol * std::fabs(opt));
    std::vector<Coef> row;
    for (int j = 0; j < b.m.ncol; ++j)
      if (c[j] != 0) row.push_back(Coef{j, c[j]});
    if (p->sense == 1) b.m.addRow(row, -INFINITY, opt - off + tol + 1e-9 * std::max(1.0, std::fabs(opt)));
    else b.m.addRow(row, opt - off - tol - 1e-9 * std::max(1.0, std::fabs(opt)), INFINITY);
    a = e;
  }
}

}  // namespace

void releaseHighs(void* h) {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gSpare.size() < kMaxSpare) gSpare.push_back(h);
  else if (gRunning == 0) Highs_destroy(h);
  else gGrave.push_back(h);
}

void envReleaseGraveyard() {
  std::lock_guard<std::mutex> lk(gHighsMtx);
  if (gRunning != 0) return;
  for (void* h : gGrave) Highs_destroy(h);
  gGrave.clear();
  for (void* h : gSpare) Highs_destroy(h);
  gSpare.clear();
}

// mode: 0 optimize, 1 LP (relaxation of entities), 2 MIP.
int solveImpl(QLVOprob p, const char* fn, const char* flags, int mode, int* solvestatus, int* solstatus) {
  if (!isLive(p, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  if (solvestatus) *solvestatus = kQlvoSolveFailed;
  if (solstatus) *solstatus = kQlvoSolNotFound;
  std::shared_ptr<Build> bp;
  std::string f;
  int threads = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(p->mtx);
    if (p->inuse.load()) {
      if (tlSolving == p) return failOut(p, fn, kQlvoErrDuringSolve, "a solve cannot be started from inside the running solve");
      setError(p, kQlvoInUse, std::string(fn) + ": problem in use by a running optimisation");
      return kQlvoInUse;
    }
    clearError(p);
    try {
      f = checkFlags(flags, mode == 0 ? "dpbnl" : "dpbn");
      bool relax = mode == 1 || f.find('l') != std::string::npos;
      // Several objectives change the model between their runs: it is built afresh each time.
      bool reuse = p->objN.empty();
      auto cached = std::static_pointer_cast<Build>(p->solveCache);
      if (reuse && cached && cached->relax == relax) {
        bp = std::move(cached);
      } else {
        p->solveCache.reset();
        bp = std::make_shared<Build>();
        buildModel(p, *bp, relax);
        bp->m.finish();
        if (reuse) p->solveCache = bp;
      }
      int64_t t = ctlInt(p, QLVO_THREADS);
      std::lock_guard<std::mutex> hl(gHighsMtx);
      int want = t < 0 ? (gThreads == INT_MIN ? 0 : gThreads) : static_cast<int>(t);
      if (gThreads != INT_MIN && want != gThreads)
        raise(kQlvoErrNotSupported, "control threads = %d differs from the %d threads this process already solves with "
                                    "(the thread count is fixed at the first solve)", want, gThreads);
      gThreads = want;
      threads = want;
      if (!p->highs && !gSpare.empty()) {
        p->highs = gSpare.back();
        gSpare.pop_back();
        Highs_clear(p->highs);
      }
      if (!p->highs) p->highs = Highs_create();
      if (!p->highs) raise(kQlvoErrOutOfMemory, "HiGHS instance could not be created");
    } catch (const Error& e) {
      invalidate(p);
      p->res.solvestatus = kQlvoSolveFailed;
      return failOut(p, fn, e.code, e.text);
    } catch (const std::bad_alloc&) {
      return failOut(p, fn, kQlvoErrOutOfMemory, "out of memory");
    } catch (const std::exception& e) {
      return failOut(p, fn, kQlvoErrInternal, e.what());
    }
    invalidate(p);
    p->stopReq.store(0);
    p->stopReason.store(0);
    p->solver = std::this_thread::get_id();
    beginSolve();  // the SIGINT handler is in place before anyone can see the problem in use
    p->inuse.store(1);
  }
  Build& b = *bp;
  QLVOprob_s* prevSolving = tlSolving;
  tlSolving = p;
  deliverPending(p);
  SolveCtx ctx;
  ctx.p = p;
  ctx.thread = std::this_thread::get_id();
  Results r;
  int rc = 0;
  std::string err;
  try {
    RunOut o;
    applyOptions(p->highs, p, f, b.m.mip, threads);
    if (p->objN.empty()) {
      runHighs(p->highs, p, b.m, ctx, o);
      storeResults(p, b, o, r, true);
    } else {
      runMultiObjective(p->highs, p, b, ctx, o, r, f, threads);
      std::vector<ObjSolve> per = std::move(r.perobj);
      storeResults(p, b, o, r, true);
      r.perobj = std::move(per);
      if (r.avail) {  // report objective 0 at the final point
        double v = -p->objConstSlot;
        for (int j = 0; j < p->ncols(); ++j) v += p->obj[j] * r.x[j];
        r.objval = v;
        if (b.m.mip) r.mipobj = v; else r.lpobj = v;
      }
    }
  } catch (const Error& e) {
    rc = e.code;
    err = e.text;
  } catch (const std::exception& e) {
    rc = kQlvoErrInternal;
    err = e.what();
  } catch (...) {
    rc = kQlvoErrInternal;
    err = "unknown error";
  }
  endSolve();
  ctx.drain();
  deliverNow(p, 1, kQlvoMsgFlush, "");
  {
    std::lock_guard<std::recursive_mutex> lk(p->mtx);
    if (rc) {
      r = Results{};
      r.solvestatus = kQlvoSolveFailed;
    }
    p->res = std::move(r);
    p->inuse.store(0);
    tlSolving = prevSolving;
    if (rc) failOut(p, fn, rc, err);
    if (solvestatus) *solvestatus = p->res.solvestatus;
    if (solstatus) *solstatus = p->res.solstatus;
  }
  return rc;
}

}  // namespace qlvo

using namespace qlvo;

extern "C" QLVO_API int QLVOoptimize(QLVOprob prob, const char* flags, int* solvestatus, int* solstatus) {
  return solveImpl(prob, "QLVOoptimize", flags, 0, solvestatus, solstatus);
}
extern "C" QLVO_API int QLVOlpoptimize(QLVOprob prob, const char* flags) {
  return solveImpl(prob, "QLVOlpoptimize", flags, 1, nullptr, nullptr);
}
extern "C" QLVO_API int QLVOmipoptimize(QLVOprob prob, const char* flags) {
  return solveImpl(prob, "QLVOmipoptimize", flags, 2, nullptr, nullptr);
}

extern "C" QLVO_API int QLVOinterrupt(QLVOprob prob, int reason) {
  if (!isLive(prob, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVOinterrupt: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  // Only a running solve is stopped; without one there is nothing to interrupt.
  if (prob->inuse.load()) {
    prob->stopReason.store(reason);
    prob->stopReq.store(1);
  }
  return kQlvoOk;
}

extern "C" QLVO_API int QSLPinterrupt(QSLPprob nlp, int reason) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPinterrupt: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return QLVOinterrupt(p, reason);
}
