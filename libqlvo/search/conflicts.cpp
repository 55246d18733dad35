// Conflict learning: the dual ray of an infeasible node LP (a Farkas proof) weighs the rows into one
// row that no point within the node's bounds meets. The rows it weighs hold for every point of the
// problem (the model's rows and the root's cuts; a ray that weighs a node's own cut is passed over),
// so the weighed row does too: later nodes whose bounds cannot meet it are dropped before their LP,
// and it narrows their integer columns. Each side of the ray is tried, so that the proof does not
// rest on the ray's sign convention: a row is kept only when the node's bounds fail it.
// A node LP stopped once its key passed the cutoff gives a proof too: its duals weigh the rows, and
// the key's row (no point at or past the cutoff is wanted) joins them at weight 1, into a row that
// every point better than the cutoff meets (the cutoff only falls, so it holds for the rest of the
// search). Its columns at their global bounds at the node are taken out at their greatest term,
// which keeps it short.
#include "search.h"
#include "highs/highs.h"

#include <cmath>

namespace qlvo {

namespace {

constexpr size_t kMaxRows = 400;     // rows kept (the oldest replaced)
constexpr double kMaxLenShare = 0.2;  // a row longer than this share of the columns (plus 10) is not kept
constexpr double kRelTol = 1e-9;      // against the rows' magnitudes

bool infinite(double b) { return std::fabs(b) >= kBoundInf; }

}  // namespace

ConflictPool::ConflictPool(const HModel& m, const std::vector<char>& isInt)
    : n_(m.ncol), m_(m.nrow), isInt_(isInt), dense_(m.ncol, 0), key_(m.ncol, 0), mark_(m.ncol, 0) {
  copyRows(m, rstart_, rcol_, rval_, rlo_, rup_);
}

// The rows of the LP from the model's end to globalRows (the root's cuts), read once.
void ConflictPool::readCuts(const NodeLp& lp, int globalRows) {
  std::vector<Coef> coefs;
  for (int r = static_cast<int>(rlo_.size()); r < globalRows; ++r) {
    double lo = 0, up = 0;
    lp.getRow(r, coefs, lo, up);
    for (const Coef& c : coefs)
      if (c.val != 0) rcol_.push_back(c.idx), rval_.push_back(c.val);
    rstart_.push_back(static_cast<int>(rcol_.size()));
    rlo_.push_back(lo);
    rup_.push_back(up);
  }
}

bool ConflictPool::learn(const NodeLp& lp, int globalRows, const std::vector<double>& lo,
                         const std::vector<double>& up, const std::vector<double>& gLo,
                         const std::vector<double>& gUp) {
  std::vector<double> y;
  if (!lp.getDualRay(y)) return false;
  return fromWeights(lp, y, globalRows, nullptr, 0, lo, up, gLo, gUp);
}

bool ConflictPool::learnCutoff(const NodeLp& lp, int globalRows, const std::vector<double>& lo,
                               const std::vector<double>& up, const std::vector<double>& gLo,
                               const std::vector<double>& gUp, const std::vector<double>& keyCost,
                               double keyCutoff) {
  lp.getSolution(x_, d_, y_);
  return fromWeights(lp, y_, globalRows, &keyCost, keyCutoff, lo, up, gLo, gUp);
}

// The rows weighed by y (and, with keyCost, the key's row -key >= -keyCutoff at weight 1) into one
// row, kept when the node's bounds fail it.
bool ConflictPool::fromWeights(const NodeLp& lp, const std::vector<double>& y, int globalRows,
                               const std::vector<double>* keyCost, double keyCutoff, const std::vector<double>& lo,
                               const std::vector<double>& up, const std::vector<double>& gLo,
                               const std::vector<double>& gUp) {
  int nr = static_cast<int>(y.size());
  if (nr < globalRows) return false;
  double big = 0;
  for (int i = 0; i < nr; ++i) big = std::max(big, std::fabs(y[i]));
  if (!std::isfinite(big) || !(big > 0 || keyCost)) return false;
  for (int i = globalRows; i < nr; ++i)
    if (std::fabs(y[i]) > 1e-9 * big) return false;  // a node's own cut: holds in its subtree only
  readCuts(lp, globalRows);
  if (static_cast<int>(rlo_.size()) < globalRows) return false;
  // a ray is scaled to its largest weight; duals stay as they are beside the key's row
  double norm = keyCost ? 1.0 : big;
  // the weighed row, both ways: sum y_i a_i x >= sum (y_i > 0 ? y_i lo_i : y_i up_i), and with -y
  touched_.clear();
  double rhs[2] = {0, 0};
  bool ok[2] = {true, true};
  double scale = 0;
  for (int i = 0; i < globalRows; ++i) {
    double w = y[i] / norm;
    if (std::fabs(y[i]) <= 1e-9 * big) continue;
    for (int way = 0; way < 2; ++way) {
      double v = way ? -w : w;
      double side = v > 0 ? rlo_[i] : rup_[i];
      if (infinite(side)) ok[way] = false; else rhs[way] += v * side;
    }
    for (int k = rstart_[i]; k < rstart_[i + 1]; ++k) {
      int j = rcol_[k];
      if (!mark_[j]) mark_[j] = 1, touched_.push_back(j);
      dense_[j] += w * rval_[k];
      scale = std::max(scale, std::fabs(w * rval_[k]));
    }
  }
  if (keyCost)
    for (int j = 0; j < n_; ++j) {
      double c = (*keyCost)[j];
      if (c == 0) continue;
      if (!mark_[j]) mark_[j] = 1, touched_.push_back(j);
      key_[j] = -c;
      scale = std::max(scale, std::fabs(c));
    }
  bool kept = false;
  for (int way = 0; way < 2 && !kept; ++way) {
    if (!ok[way]) continue;
    double sign = way ? -1.0 : 1.0;
    Row r;
    r.rhs = rhs[way] - (keyCost ? keyCutoff : 0.0);
    r.cutoff = keyCost != nullptr;
    double maxAct = 0, mag = std::fabs(r.rhs);
    bool bounded = true;
    for (int j : touched_) {
      double a = sign * dense_[j] + key_[j];
      if (a == 0) continue;
      // a coefficient too small to keep, or in a row with the key a column at its global bounds at
      // the node (which the proof does not rest on): the row is relaxed by its greatest term over the
      // global bounds, the same as at the node for such a column
      bool tiny = std::fabs(a) <= kRelTol * scale;
      bool global = keyCost && lo[j] == gLo[j] && up[j] == gUp[j];
      double gb = a > 0 ? gUp[j] : gLo[j];
      if (tiny || (global && !infinite(gb))) {
        if (infinite(gb)) {
          bounded = false;
          break;
        }
        r.rhs -= a * gb;
        mag = std::max(mag, std::fabs(a * gb));
        continue;
      }
      double b = a > 0 ? up[j] : lo[j];
      if (infinite(b)) {
        bounded = false;
        break;
      }
      r.idx.push_back(j);
      r.val.push_back(a);
      maxAct += a * b;
      mag = std::max(mag, std::fabs(a * b));
    }
    if (!bounded || r.idx.empty()) continue;
    if (r.idx.size() > kMaxLenShare * n_ + 10) continue;
    r.tol = 1e-6 * (1 + mag);
    if (maxAct < r.rhs - r.tol) {  // the node's bounds fail it: a proof
      if (rows_.size() < kMaxRows)
        rows_.push_back(std::move(r));
      else
        rows_[next_++ % kMaxRows] = std::move(r);
      kept = true;
      ++learned;
    }
  }
  for (int j : touched_) dense_[j] = 0, key_[j] = 0, mark_[j] = 0;
  return kept;
}

bool ConflictPool::apply(std::vector<double>& lo, std::vector<double>& up, std::vector<int>& moved,
                         bool& byCutoff) const {
  byCutoff = false;
  for (const Row& r : rows_) {
    double maxAct = 0, span = 0;  // span: the widest range a_j (up_j - lo_j) of its integer columns
    int inf = 0, infCol = -1;
    for (size_t k = 0; k < r.idx.size(); ++k) {
      int j = r.idx[k];
      double a = r.val[k], b = a > 0 ? up[j] : lo[j];
      if (infinite(b))
        ++inf, infCol = static_cast<int>(k);
      else
        maxAct += a * b;
      if (isInt_[j]) span = std::max(span, std::fabs(a) * (up[j] - lo[j]));
    }
    if (inf > 1) continue;
    double need = r.rhs - r.tol;  // the row relaxed by its tolerance
    if (inf == 0 && maxAct < need) return byCutoff = byCutoff || r.cutoff, false;
    // a row whose slack no integer column's range exceeds narrows none of them
    if (inf == 0 && maxAct - need >= span) continue;
    // each integer column: a_j x_j >= need - (the others' greatest activity)
    for (size_t k = 0; k < r.idx.size(); ++k) {
      if (inf == 1 && static_cast<int>(k) != infCol) continue;
      int j = r.idx[k];
      if (!isInt_[j]) continue;
      double a = r.val[k], b = a > 0 ? up[j] : lo[j];
      double rest = inf ? maxAct : maxAct - a * b;
      double lim = (need - rest) / a;
      if (!std::isfinite(lim)) continue;
      if (a > 0) {
        double nl = std::ceil(lim - 1e-6);
        if (nl > lo[j]) {
          if (nl > up[j]) return byCutoff = byCutoff || r.cutoff, false;
          byCutoff |= r.cutoff;
          lo[j] = nl;
          moved.push_back(j);
        }
      } else {
        double nu = std::floor(lim + 1e-6);
        if (nu < up[j]) {
          if (nu < lo[j]) return byCutoff = byCutoff || r.cutoff, false;
          byCutoff |= r.cutoff;
          up[j] = nu;
          moved.push_back(j);
        }
      }
    }
  }
  return true;
}

}  // namespace qlvo
