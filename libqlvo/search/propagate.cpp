// Bound propagation over the rows: from the least and greatest activity of a row over the column
// bounds, each column's bounds that the row implies. Integer columns are rounded inward; a
// continuous column is narrowed only by a clear step (a tenth of a unit or of its width), so that
// chains of tiny steps end.
#include "search.h"
#include "highs/highs.h"

#include <cmath>

namespace qlvo {

namespace {
bool infinite(double b) { return std::fabs(b) >= kBoundInf; }
}  // namespace

void copyRows(const HModel& m, std::vector<int>& start, std::vector<int>& col, std::vector<double>& val,
              std::vector<double>& lo, std::vector<double>& up) {
  start.assign(1, 0);
  col.clear();
  val.clear();
  for (int i = 0; i < m.nrow; ++i) {
    for (int k = 0; k < m.rlen[i]; ++k) {
      const Coef& c = m.rbeg[i][k];
      if (c.val == 0) continue;
      col.push_back(c.idx);
      val.push_back(c.val);
    }
    start.push_back(static_cast<int>(col.size()));
  }
  lo.assign(m.rlo.begin(), m.rlo.begin() + m.nrow);
  up.assign(m.rup.begin(), m.rup.begin() + m.nrow);
}

Propagator::Propagator(const HModel& m, const std::vector<char>& isInt, double feasTol)
    : n_(m.ncol), m_(m.nrow), isInt_(isInt), tol_(feasTol) {
  copyRows(m, rstart_, rcol_, rval_, rlo_, rup_);
  std::vector<int> cnt(n_ + 1, 0);
  for (int c : rcol_) ++cnt[c + 1];
  for (int j = 0; j < n_; ++j) cnt[j + 1] += cnt[j];
  cstart_ = cnt;
  crow_.resize(rcol_.size());
  cval_.resize(rcol_.size());
  for (int i = 0; i < m_; ++i)
    for (int k = rstart_[i]; k < rstart_[i + 1]; ++k) {
      int q = cnt[rcol_[k]]++;
      crow_[q] = i;
      cval_[q] = rval_[k];
    }
  pstart_ = rstart_;
  pcol_ = rcol_;
  pval_ = rval_;
  pconst_.assign(m_, 0);
  queued_.assign(m_, 0);
  act_.resize(m_);
  stamp_.assign(m_, 0);
}

void Propagator::activity(int i, const std::vector<double>& lo, const std::vector<double>& up) {
  Act r;
  r.min = r.max = pconst_[i];
  for (int k = pstart_[i]; k < pstart_[i + 1]; ++k) {
    double a = pval_[k], l = lo[pcol_[k]], u = up[pcol_[k]];
    double lowC = a > 0 ? l : u, highC = a > 0 ? u : l;
    if (infinite(lowC)) ++r.minInf; else r.min += a * lowC;
    if (infinite(highC)) ++r.maxInf; else r.max += a * highC;
    r.span = std::max(r.span, infinite(l) || infinite(u) ? INFINITY : std::fabs(a) * (u - l));
  }
  act_[i] = r;
  stamp_[i] = epoch_;
}

void Propagator::moved(int j, double l, double u, double nl, double nu) {
  for (int q = cstart_[j]; q < cstart_[j + 1]; ++q) {
    int i = crow_[q];
    if (stamp_[i] != epoch_) continue;  // computed afresh when met
    Act& r = act_[i];
    double a = cval_[q];
    auto take = [](double& sum, int& inf, double a, double was, double now) {
      if (infinite(was)) --inf; else sum -= a * was;
      if (infinite(now)) ++inf; else sum += a * now;
    };
    take(r.min, r.minInf, a, a > 0 ? l : u, a > 0 ? nl : nu);
    take(r.max, r.maxInf, a, a > 0 ? u : l, a > 0 ? nu : nl);
  }
}

// One row: false when it cannot hold; columns whose bounds moved are added to movedCols.
bool Propagator::row(int i, std::vector<double>& lo, std::vector<double>& up, std::vector<int>& movedCols) {
  if (stamp_[i] != epoch_) activity(i, lo, up);
  // the tolerance grows with the finite sides only (an infinite one made every row with one side
  // pass: a row whose columns are all fixed could then fail unseen)
  double side = std::max(infinite(rlo_[i]) ? 0.0 : std::fabs(rlo_[i]), infinite(rup_[i]) ? 0.0 : std::fabs(rup_[i]));
  double slack = tol_ * (1 + side * 1e-3);
  auto fails = [&](const Act& r) {
    return (!r.minInf && !infinite(rup_[i]) && r.min > rup_[i] + slack) ||
           (!r.maxInf && !infinite(rlo_[i]) && r.max < rlo_[i] - slack);
  };
  if (fails(act_[i])) {
    activity(i, lo, up);  // not on activities carried along alone: afresh
    if (fails(act_[i])) return false;
  }
  // a snapshot: the bounds this row moves below leave it valid (looser); the row is met again
  const Act r = act_[i];
  double minA = r.min, maxA = r.max;
  int minInf = r.minInf, maxInf = r.maxInf;
  bool useUp = !infinite(rup_[i]) && minInf <= 1, useLo = !infinite(rlo_[i]) && maxInf <= 1;
  // no column can lose more than the span: with the slack above it on a side, that side moves none
  if (useUp && !minInf && rup_[i] - minA >= r.span) useUp = false;
  if (useLo && !maxInf && maxA - rlo_[i] >= r.span) useLo = false;
  if (!useUp && !useLo) return true;
  int b = pstart_[i], e = pstart_[i + 1];
  for (int k = b; k < e; ++k) {
    int j = pcol_[k];
    double a = pval_[k], l = lo[j], u = up[j];
    double lowC = a > 0 ? l : u, highC = a > 0 ? u : l;
    double newLo = -INFINITY, newUp = INFINITY;
    // a * x_j <= rup - (least activity of the others)
    if (useUp) {
      double rest;
      bool ok = true;
      if (infinite(lowC))
        rest = minInf == 1 ? minA : (ok = false, 0.0);
      else
        rest = minInf == 0 ? minA - a * lowC : (ok = false, 0.0);
      if (ok) {
        double lim = (rup_[i] - rest) / a;
        if (a > 0) newUp = lim; else newLo = lim;
      }
    }
    // a * x_j >= rlo - (greatest activity of the others)
    if (useLo) {
      double rest;
      bool ok = true;
      if (infinite(highC))
        rest = maxInf == 1 ? maxA : (ok = false, 0.0);
      else
        rest = maxInf == 0 ? maxA - a * highC : (ok = false, 0.0);
      if (ok) {
        double lim = (rlo_[i] - rest) / a;
        if (a > 0) newLo = std::max(newLo, lim); else newUp = std::min(newUp, lim);
      }
    }
    bool changed = false;
    if (isInt_[j]) {
      if (newUp < INFINITY && !infinite(newUp)) newUp = std::floor(newUp + 1e-6);
      if (newLo > -INFINITY && !infinite(newLo)) newLo = std::ceil(newLo - 1e-6);
      if (newUp < u && !infinite(newUp)) up[j] = newUp, changed = true;
      if (newLo > l && !infinite(newLo)) lo[j] = newLo, changed = true;
    } else {
      double width = infinite(l) || infinite(u) ? 1.0 : std::max(u - l, 0.0);
      double step = std::max(0.1 * std::min(1.0, width), 1e-6);
      // a little room left against rounding in the activities
      if (newUp < u - step && !infinite(newUp)) up[j] = std::max(newUp + 1e-7 * (1 + std::fabs(newUp)), lo[j]), changed = true;
      if (newLo > l + step && !infinite(newLo)) lo[j] = std::min(newLo - 1e-7 * (1 + std::fabs(newLo)), up[j]), changed = true;
    }
    if (changed) {
      ++tightenings;
      if (lo[j] > up[j] + tol_) return false;
      if (lo[j] > up[j]) lo[j] = up[j];
      moved(j, l, u, lo[j], up[j]);
      movedCols.push_back(j);
    }
  }
  return true;
}

void Propagator::leaveImplied(const std::vector<double>& lo, const std::vector<double>& up) {
  for (int i = 0; i < m_; ++i) {
    if (queued_[i]) continue;
    double least = 0, most = 0;
    bool finite = true;
    for (int k = rstart_[i]; k < rstart_[i + 1] && finite; ++k) {
      double a = rval_[k], l = lo[rcol_[k]], u = up[rcol_[k]];
      finite = !infinite(l) && !infinite(u);
      least += a * (a > 0 ? l : u);
      most += a * (a > 0 ? u : l);
    }
    if ((infinite(rlo_[i]) || (finite && least >= rlo_[i])) && (infinite(rup_[i]) || (finite && most <= rup_[i])))
      queued_[i] = 2;
  }
  // the other rows without the entries on fixed columns (none for the rows left alone)
  pstart_.assign(1, 0);
  pcol_.clear();
  pval_.clear();
  for (int i = 0; i < m_; ++i) {
    double c = 0;
    if (queued_[i] != 2)
      for (int k = rstart_[i]; k < rstart_[i + 1]; ++k) {
        int j = rcol_[k];
        if (lo[j] == up[j] && !infinite(lo[j]))
          c += rval_[k] * lo[j];
        else
          pcol_.push_back(j), pval_.push_back(rval_[k]);
      }
    pconst_[i] = c;
    pstart_.push_back(static_cast<int>(pcol_.size()));
  }
}

bool Propagator::run(std::vector<double>& lo, std::vector<double>& up, const std::vector<int>* seed, int maxRounds,
                     std::vector<int>* moved) {
  if (++epoch_ == 0) {  // the stamps wrapped: none may look current
    std::fill(stamp_.begin(), stamp_.end(), 0u);
    epoch_ = 1;
  }
  std::vector<int> rows, movedCols;
  auto queueCol = [&](int j) {
    for (int k = cstart_[j]; k < cstart_[j + 1]; ++k)
      if (!queued_[crow_[k]]) queued_[crow_[k]] = 1, rows.push_back(crow_[k]);
  };
  if (seed) {
    for (int j : *seed)
      if (j < n_) queueCol(j);
  } else {
    for (int i = 0; i < m_; ++i)
      if (!queued_[i]) queued_[i] = 1, rows.push_back(i);
  }
  if (moved) seen_.resize(n_, 0);
  bool ok = true;
  for (int round = 0; ok && round < maxRounds && !rows.empty(); ++round) {
    std::vector<int> now;
    now.swap(rows);
    for (int i : now) queued_[i] = 0;
    movedCols.clear();
    for (int i : now)
      if (!(ok = row(i, lo, up, movedCols))) break;
    for (int j : movedCols) {
      queueCol(j);
      if (moved && !seen_[j]) seen_[j] = 1, moved->push_back(j);
    }
  }
  for (int i : rows) queued_[i] = 0;
  if (moved)
    for (int j : *moved) seen_[j] = 0;
  return ok;
}

bool Propagator::feasible(const std::vector<double>& x) const {
  for (int i = 0; i < m_; ++i) {
    double act = 0;
    for (int k = rstart_[i]; k < rstart_[i + 1]; ++k) act += rval_[k] * x[rcol_[k]];
    double slack = tol_ * (1 + std::fabs(act) * 1e-3);
    if (act > rup_[i] + slack || act < rlo_[i] - slack) return false;
  }
  return true;
}

}  // namespace qlvo
