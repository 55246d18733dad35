// The exact finish of a convex QP's answer on the active set it shows: the first-order conditions
// solved there (qp_active.cpp), the set mended and moved along flat directions of descent until the
// model's check passes the solution.
#include "qp/qp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }
double mag(double v) { return 1 + (finite(v) ? std::fabs(v) : 0.0); }
// How far val lies beyond its sides (relative to the side; 0 within them)
double overSide(double val, double lo, double up) {
  return std::max({0.0, finite(lo) ? (lo - val) / mag(lo) : 0.0, finite(up) ? (val - up) / mag(up) : 0.0});
}
// Whether val lies beyond its sides by more than tol (relative to the side)
bool beyondSide(double val, double lo, double up, double tol) {
  return (finite(lo) && val < lo - tol * mag(lo)) || (finite(up) && val > up + tol * mag(up));
}

constexpr char kOff = kQpOff, kAtLo = kQpAtLo, kAtUp = kQpAtUp, kFixed = kQpFixed;
constexpr int kFinishRounds = 12;     // rounds of mending the active set
constexpr int kTightRounds = 60;      // the same once mended tightly (one multiplier out a round)
constexpr double kFinishTol = 1e-6;     // the least tolerance a finished point is judged at
constexpr double kMovedSideTol = 1e-12;  // a side's violation mended tightly, relative to the side
constexpr double kMovedSignTol = 1e-13;  // a multiplier's wrong sign mended tightly, relative to its terms
// The mended rounds end after this many sets in a row whose systems had no exact solution and whose
// solutions failed the check (see rounds in finishOn)
constexpr int kSwingRounds = 1;
constexpr int kFlatMoves = 8;  // flat directions followed from one solution before its face is solved again
// The projection (qpFlatProject) factorises the model's rows with Q's stacked below them: on a
// solution about to pass, which no other sign shows short along a flat direction, only on models of
// at most this many entries (columns, rows, A's and Q's; at 20,000 columns of a banded Hessian one
// projection took 200 s), else the inverse iteration alone
constexpr double kProjectSmall = 20000;

// A point's verdict at a tolerance (strict: by the strict test, else by the finish's own)
using Judge = std::function<QpVerdict(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& z, double tol, bool strict)>;

// Whether x lies short of a side along a flat direction of descent of the face that cs, rs show:
// the first side met along it farther than the feasibility tolerance. ref as for qpFlatDescent.
// Whether the move mv (its first side found by qpFirstSide) goes farther than the feasibility
// tolerance, or meets no side at all
bool moveFar(const QpData& d, const QpFlatMove& mv, double feastol) {
  if (mv.side == kOff) return true;  // no side at all: the objective falls without end there
  double at = mv.col >= 0 ? (mv.side == kAtUp ? d.cup[mv.col] : d.clo[mv.col])
                          : (mv.side == kAtUp ? d.rup[mv.row] : d.rlo[mv.row]);
  double size = 1;  // the move's size in the side's terms: a row's value moves by its coefficients
  if (mv.row >= 0) {
    std::vector<double> au(d.m);
    d.aTimes(mv.u.data(), au.data());
    size = std::fabs(au[mv.row]);
  } else {
    size = std::fabs(mv.u[mv.col]);
  }
  return mv.step * size > feastol * mag(at);
}

bool flatShort(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, const std::vector<double>& x,
               const std::vector<double>& ref, double feastol, const std::function<bool()>& stop, bool project = true) {
  QpFlatMove mv;
  if (!qpFlatDescent(d, cs, rs, x, ref, stop, mv, project)) return false;
  qpFirstSide(d, cs, rs, x, mv);
  return moveFar(d, mv, feastol);
}

// At most this many active sets tried by descend (a side added or dropped each); for a last point
// (fromPoint) once the rest failed, as many as kDescentLastWork entries of the model allow (the
// columns', the rows', A's and Q's: a set's factor grows with them), at least kDescentLastFloor and at
// most kDescentLastShare per column and row. Degenerate QPs of 300 columns and 200 rows ended FAILED
// after 5: staircase ones with a flat optimal face (free columns, a Hessian of half rank) took 13 to
// 20 sets, LP-like ones with a Hessian on 30 % of the columns up to 625 (0.2 s; 2,700 entries).
constexpr int kDescentRounds = 5;
constexpr int kDescentLastFloor = 20, kDescentLastShare = 4;
constexpr double kDescentLastWork = 5e6;
// thorough (a point where every method failed): at least kThoroughRounds; on least-squares fits whose
// 3rd differences are held >= 0 the interior point method's active set was off by a few rows and the
// descent took 28 sets (2,000 points) to 300 (10,000 points), where the mended sets swung by hundreds
// of rows a round without end.
constexpr int kThoroughRounds = 400;
// A last point's descent (not a thorough one) that comes back to sets it took before more than
// kCycleReturns times is cycling and ends: each set's solve fell short there (its solution off by
// the system's conditioning), the descent swapping between pairs of sets with objective changes of
// 1e-11 of it, where one that answers came back to a set 15 times in 379 sets (LP-like QPs of 1,138
// columns: two descents of 755 sets from a stalled run's last point, 322 and 612 returns, none answering)
constexpr int kCycleReturns = 50;
// Its solutions are exact or not taken (an inexact one, passing the check narrowly, would stand in
// for a later answer of the method finished exactly): judged at this share of the tolerance.
constexpr double kDescentShare = 1e-2;
// A side counts as crossed beyond this share of the feasibility tolerance where a solution is taken
// near the point (descend, the finish's rounds from the point).
constexpr double kCrossed = 1e-3;
// and a side the point crosses, beyond this many times its crossing there
constexpr double kCrossGrow = 2;

// The active set a point shows (ax: A x)
void guessSet(const QpData& d, const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
              const std::vector<double>& ax, std::vector<char>& cs, std::vector<char>& rs) {
  cs.resize(d.n), rs.resize(d.m);
  for (int j = 0; j < d.n; ++j) cs[j] = qpGuessSide(x[j], d.clo[j], d.cup[j], z[j]);
  for (int i = 0; i < d.m; ++i) rs[i] = qpGuessSide(ax[i], d.rlo[i], d.rup[i], y[i]);
}


// A key of an active set (its columns' and rows' sides)
uint64_t setKey(const std::vector<char>& cs, const std::vector<char>& rs) {
  uint64_t h = 1469598103934665603ull;
  for (char c : cs) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  for (char c : rs) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// The lengths of the model's rows
std::vector<double> rowLengths(const QpData& d) {
  std::vector<double> len(d.m, 0.0);
  for (int j = 0; j < d.n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) len[d.aidx[k]] += d.aval[k] * d.aval[k];
  for (double& v : len) v = std::sqrt(v);
  return len;
}

// A measure of [0, inf) taken into [0, 1)
double band(double v) { return v / (1 + v); }

// A primal active-set descent from x (within feastol of its rows and bounds) on the active set cs,
// rs: the solution of each set's system approached as far as the sides outside the set allow (those
// it stops at join the set); reached, it is judged, and the side of the multiplier of the most wrong
// sign leaves the set. True, with x, y, z that solution, when one passes judge. last: for a last point
// (more sets tried, see kDescentLastFloor); thorough: at least kThoroughRounds. pairs: how each set's
// solve takes held rows nearly multiples of another held row (QpNearPairs). fellShort (when given):
// set where a set's solve failed or fell short of its target.
bool descend(const QpData& d, std::vector<char>& cs, std::vector<char>& rs, std::vector<double>& x,
             std::vector<double>& y, std::vector<double>& z, double feastol, double tol,
             const std::function<bool()>& stop, const Judge& judge, bool last, bool thorough = false,
             QpNearPairs pairs = QpNearPairs::kNone, bool* fellShort = nullptr) {
  int n = d.n, m = d.m;
  double entries = static_cast<double>(n) + m + d.astart[n] + d.qstart[n];
  double budget = std::min<double>(static_cast<double>(kDescentLastShare) * (n + m), kDescentLastWork / entries);
  int maxRounds = last ? static_cast<int>(std::max<double>(kDescentLastFloor, budget)) : kDescentRounds;
  if (thorough) maxRounds = std::max(maxRounds, kThoroughRounds);
  std::vector<double> xc = x, yc = y, xs, ys, zs, ac(m), as(m);
  for (int j = 0; j < n; ++j)
    if (cs[j] != kOff) xc[j] = cs[j] == kAtUp ? d.cup[j] : d.clo[j];
  std::vector<double> rowLen;
  if (thorough) rowLen = rowLengths(d);
  std::unordered_set<uint64_t> taken;
  int returns = 0;
  for (int round = 0; round < maxRounds; ++round) {
    if (stop && stop()) return false;
    if (last && !thorough && !taken.insert(setKey(cs, rs)).second && ++returns > kCycleReturns) return false;
    xs = xc, ys = yc;
    bool reached = true;
    bool solved = qpSolveActive(d, cs, rs, xs, ys, true, stop, true, &reached, nullptr, pairs);
    if (fellShort && (!solved || !reached)) *fellShort = true;
    if (!solved) return false;
    // thorough (every method failed): a system too ill-conditioned to solve has the held rows
    // (nearly) dependent on others held set off, by the priority the finish gives them (multiplier
    // times length), and is solved again (rows nearly multiples of one another, more held than free
    // columns: its least-squares steps rose from 0.51 to 1.6 in the QP's units while columns joined
    // the set). Not before: the descents that answer from a method's point took other sets then,
    // and failed.
    if (!reached && thorough) {
      std::vector<double> priority(m, 0.0);
      for (int i = 0; i < m; ++i)
        if (rs[i] != kOff) priority[i] = 1 + band(std::fabs(yc[i]) * rowLen[i]);
      if (qpIndependentRows(d, cs, rs, priority) > 0) continue;
    }
    // the step's length: as far as the sides outside the set allow (one beyond its side already
    // stops it at once)
    d.aTimes(xc.data(), ac.data());
    d.aTimes(xs.data(), as.data());
    double alpha = 1;
    // (a side crossed by more than kCrossed of the tolerance: a solution that crosses sides within
    // the tolerance passes the check, where one on them lay as near: random QPs with a flat optimal
    // face were answered with rows crossed by 1.4e-6)
    auto limit = [&](double from, double to, double lo, double up) {
      double a = 1, tol = kCrossed * feastol;
      if (finite(lo) && to < lo - tol * mag(lo)) a = from <= lo ? 0.0 : (lo - from) / (to - from);
      if (finite(up) && to > up + tol * mag(up)) a = std::min(a, from >= up ? 0.0 : (up - from) / (to - from));
      return a;
    };
    std::vector<double> ca(n, 1.0), ra(m, 1.0);
    for (int j = 0; j < n; ++j)
      if (cs[j] == kOff) alpha = std::min(alpha, ca[j] = limit(xc[j], xs[j], d.clo[j], d.cup[j]));
    for (int i = 0; i < m; ++i)
      if (rs[i] == kOff) alpha = std::min(alpha, ra[i] = limit(ac[i], as[i], d.rlo[i], d.rup[i]));
    if (alpha < 1) {
      // the sides that stop it join the set
      constexpr double kTie = 1e-12;
      for (int j = 0; j < n; ++j)
        xc[j] += alpha * (xs[j] - xc[j]);
      for (int j = 0; j < n; ++j)
        if (cs[j] == kOff && ca[j] <= alpha + kTie) {
          bool up = finite(d.cup[j]) && xs[j] > d.cup[j];
          cs[j] = finite(d.clo[j]) && d.clo[j] == d.cup[j] ? kFixed : up ? kAtUp : kAtLo;
          xc[j] = up ? d.cup[j] : d.clo[j];
        }
      for (int i = 0; i < m; ++i)
        if (rs[i] == kOff && ra[i] <= alpha + kTie)
          rs[i] = finite(d.rlo[i]) && d.rlo[i] == d.rup[i] ? kFixed : finite(d.rup[i]) && as[i] > d.rup[i] ? kAtUp : kAtLo;
      yc = ys;
      continue;
    }
    xc = xs, yc = ys;
    qpReducedCosts(d, xs.data(), ys.data(), zs);
    for (int j = 0; j < n; ++j)
      if (cs[j] == kOff) zs[j] = 0;
    // (and not short of a side along a flat direction of descent, which the default test may pass,
    // and the strict one too at a least-squares solution far out along it)
    if (judge(xs, ys, zs, kDescentShare * tol, false).ok && !flatShort(d, cs, rs, xs, x, feastol, stop, !last)) {
      x.swap(xs), y.swap(ys), z.swap(zs);
      return true;
    }
    // the side of the multiplier of the most wrong sign leaves the set
    double worst = 0;
    int wj = -1, wi = -1;
    for (int j = 0; j < n; ++j) {
      double w = cs[j] == kAtLo ? -zs[j] : cs[j] == kAtUp ? zs[j] : 0.0;
      if (w > worst) worst = w, wj = j, wi = -1;
    }
    for (int i = 0; i < m; ++i) {
      double w = rs[i] == kAtLo ? -ys[i] : rs[i] == kAtUp ? ys[i] : 0.0;
      if (w > worst) worst = w, wi = i, wj = -1;
    }
    if (wj >= 0) {
      cs[wj] = kOff;
    } else if (wi >= 0) {
      rs[wi] = kOff;
    } else {
      // every multiplier of its sign: the solve's rounding fails the test. A last point's descent
      // takes the solution at the finish's tolerance (nothing better follows: on such a staircase QP
      // the flat face's singular system left a stationarity residual of 2.5e-8, scaled, where the
      // test at kDescentShare of the tolerance asks for 1e-8), and by the strict test too unless
      // thorough (no rounding: with rows near multiples of each other, multipliers of 1e4, a
      // solution passed the default test with a gap of 8e-7 of the objective, 3.1e-6 above the
      // optimum; its first-order errors weigh 1e-5 of the objective). A solution the set's system
      // did not reach (its residual above the refinement's target) is no exact one: its errors are
      // the solve's, not the rounding that a share of the objective's terms allows for, and it is
      // taken only where what they can change of the objective lies within the tolerance of the
      // objective itself (rows nearly parallel to one another, both of a pair held: on a face whose
      // exact solution is the optimum the solve fell short, its multipliers of 1e5 along the held
      // rows' near null space, and its point 3e-3 off the optimum passed 1.1e-6 of the objective
      // above it; the thorough finish of the method's point where it stalled then reached the optimum)
      QpVerdict v = last ? judge(xs, ys, zs, tol, false) : QpVerdict{};
      if (last && v.ok && (reached || v.withinObjective) && (thorough || judge(xs, ys, zs, tol, true).ok) &&
          !flatShort(d, cs, rs, xs, x, feastol, stop, !thorough)) {
        x.swap(xs), y.swap(ys), z.swap(zs);
        return true;
      }
      return false;
    }
  }
  return false;
}

// qpFinish on d, a solution taken when judge passes it
bool finishOn(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              double feastol, double opttol, const std::function<bool()>& stop, const Judge& judge, bool fromPoint,
              bool tight, bool thorough, bool* flatMoved = nullptr) {
  int n = d.n, m = d.m;
  std::vector<double> ax(m);
  d.aTimes(x.data(), ax.data());
  std::vector<char> cs, rs;
  guessSet(d, x, y, z, ax, cs, rs);
  // Where a set's system is too ill-conditioned to solve, the rows it holds that are (nearly)
  // dependent on others held on the free columns are set off (with few free columns) and it is solved
  // again: a row stays the sooner, the larger its multiplier times its length (an interior point
  // method's point on a condition sampled densely shows clusters of neighbouring rows active, each
  // with a share of the multiplier the optimum puts on one or two of them); rows the mending puts in
  // come after those held, the most violated first. Each measure taken into [0, 1), held rows' into [1, 2).
  const std::vector<double> rowLen = rowLengths(d);
  std::vector<double> priority(m, 0.0);
  for (int i = 0; i < m; ++i) priority[i] = rs[i] != kOff ? 1 + band(std::fabs(y[i]) * rowLen[i]) : 0.0;
  std::vector<char> cs0 = cs, rs0 = rs;
  const std::vector<double> priority0 = priority;
  // The sides the point meets to kCrossed of the tolerance: a solution that crosses one of them by
  // more is not taken even within the tolerance (on a face of optimal points, an equality row and a
  // near multiple of it, one entry moved by 1e-6, make a slab that the solve, landing elsewhere on
  // the face, crossed by 9e-7 of the tolerance 1e-6 where the point lay within it: the row's
  // violation 1.07e-6 of its side); nor one the point crosses by a little more, beyond kCrossGrow
  // times that (the point 1.19e-9 beyond such a row, not met by this measure: the solution crossed
  // it by 9.6e-7)
  std::vector<double> colOver(n), rowOver(m);
  for (int j = 0; j < n; ++j) colOver[j] = overSide(x[j], d.clo[j], d.cup[j]);
  for (int i = 0; i < m; ++i) rowOver[i] = overSide(ax[i], d.rlo[i], d.rup[i]);
  // A solution on the active set meets its sides and complementarity exactly: what is left of the
  // conditions is the solve's rounding, judged at kFinishTol at least
  double ftol = std::max(opttol, kFinishTol);
  // a model small enough for the flat directions' projection on every solution about to pass
  bool small = static_cast<double>(n) + m + d.astart[n] + d.qstart[n] <= kProjectSmall;
  std::vector<double> xs = x, ys = y, zs;
  // Moves along the flat directions of descent of the face cs, rs from the solution xs (y: its row
  // multipliers): the face solved rid of the direction's part, the first side met along it taken
  // in, and from the point on that side the next face's direction (with several flat directions, a
  // block of columns each, the faces between them have no exact solution, and their least-residual
  // one, where the costs weigh next to nothing against the rounding of the terms far out, misled the
  // mending); at most kFlatMoves. The number of sides taken in (xs the point on the last, y its
  // solve's multipliers); -1: no side along a direction (the objective falls without end); 0 also
  // when a solve fails.
  auto flatMoves = [&](std::vector<char>& cs, std::vector<char>& rs, std::vector<double>& xs,
                       std::vector<double>& ys, bool far, bool project = true) {
    int moves = 0;
    std::vector<double> at = xs, xr, yr;
    QpFlatMove mv;
    while (moves < kFlatMoves && qpFlatDescent(d, cs, rs, at, x, stop, mv, project || moves > 0)) {
      xr = at, yr = ys;
      if (moves == 0 && !qpSolveActive(d, cs, rs, xr, yr, true, stop, false, nullptr, &mv.u)) break;
      qpFirstSide(d, cs, rs, xr, mv);
      if (moves == 0 && far && !moveFar(d, mv, feastol)) return 0;
      if (mv.side == kOff) return -1;
      for (int j = 0; j < n; ++j) at[j] = xr[j] + mv.step * mv.u[j];
      if (mv.col >= 0) {
        cs[mv.col] = mv.side;
        at[mv.col] = mv.side == kAtUp ? d.cup[mv.col] : d.clo[mv.col];
      } else {
        rs[mv.row] = mv.side;
      }
      if (moves == 0) ys = yr;
      ++moves;
    }
    if (moves > 0) xs.swap(at);
    if (moves > 0 && flatMoved) *flatMoved = true;
    return moves;
  };
  // a solution that passed the default test only after a flat move, kept while the faces after it
  // are solved (taken when none passes)
  std::vector<double> keptX, keptY, keptZ;
  bool kept = false;
  // and one that both tests pass, mended on only to sides and signs met to rounding (tight), kept
  // likewise, before the first: the tight rounds may swing between two sets to their end without a
  // cleaner one (a column held and freed in turn, 3.9e-6 beyond its bound on the set that frees it),
  // where that solution is the optimum (rescaled copies of a QP under a Hessian of rank 4: the
  // rounds' strict solution at the optimum dropped, the answer then a point 2.9e-4 above it)
  std::vector<double> passX, passY, passZ;
  bool passed = false;
  auto keptOne = [&] {
    if (passed) {
      x.swap(passX), y.swap(passY), z.swap(passZ);
      return 1;
    }
    if (!kept) return 0;
    x.swap(keptX), y.swap(keptY), z.swap(keptZ);
    return 1;
  };
  // Rounds of solves on the active set, mended between them. 1: a solution taken; 0: none found;
  // -1: the objective falls without end along a flat direction of the face (no finish).
  // fromHere: each solve from the point as it stands (qpSolveActive), the sides it crosses by more
  // than kCrossed of the tolerance taken in (a solution that stays near the point keeps a side it
  // crosses within the tolerance crossed, where one on that side lies as near).
  // Once a flat move has set the active set, or on a solution that only the default test passes,
  // the sides are mended to rounding rather than to the feasibility tolerance: that tolerance grows
  // with the bounds (5,000 at bounds of 5e9), and the face solved after the move put the columns it
  // freed up to 6 beyond their bounds of -5e9.
  auto rounds = [&](bool here) {
    kept = passed = false;
    priority = priority0;
    bool moved = false;
    bool tightened = tight;  // a solution passed the default test only: from then on mended tightly
    // the set's held rows made independent by the round before, the set unchanged since: the same
    // projections would keep every one of them (they are asked again only once the set has changed;
    // LP-like QPs spent a tenth of their solve in such repeats, QFORPLAN 10 of 20 projections)
    bool independent = false;
    // Solved from nothing (not here), a set's solution is its own whatever the round, and so is the
    // mending that follows it from the set before: a pair of sets in a row met again is a cycle, and
    // the rounds end there as when they run out (QFORPLAN's tight rounds went 107, 108, 107, ... free
    // columns for all 60). The pairs taken where no rows were just set off (those rounds' sets
    // depend on the priorities as well).
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    uint64_t last = 0;
    int swings = 0;  // rounds in a row whose system had no exact solution and whose solution failed
    for (int round = 0; round < (tightened || moved ? kTightRounds : kFinishRounds); ++round) {
      if (stop && stop()) return keptOne();
      if (!here) {
        uint64_t key = setKey(cs, rs);
        if (!independent) {
          if (std::find(pairs.begin(), pairs.end(), std::make_pair(last, key)) != pairs.end()) break;
          pairs.emplace_back(last, key);
        }
        last = key;
      }
      bool reached = true;
      std::vector<double> xs0 = xs, ys0 = ys;
      if (!qpSolveActive(d, cs, rs, xs, ys, true, stop, here, &reached)) break;
      bool setOff = !reached && !independent && qpIndependentRows(d, cs, rs, priority) > 0;
      independent = setOff;
      if (setOff) {
        xs.swap(xs0), ys.swap(ys0);
        continue;
      }
      qpReducedCosts(d, xs.data(), ys.data(), zs);
      for (int j = 0; j < n; ++j)
        if (cs[j] == kOff) zs[j] = 0;  // solved to rounding: the free columns have none
      QpVerdict v = judge(xs, ys, zs, ftol, false);
      // A solution about to pass that is no exact one (the face's system has no solution) or that
      // only the default test passes may lie on a face with a flat direction of descent: the first
      // side met along it is taken in and the face solved again (a least-residual solution lies
      // anywhere along that direction, and far out along it, where the QP's units count a residual
      // of the costs' size as nothing, the default test passed one short of its bounds of 1e9 by 1e9).
      // Only then, or once moved while the strict test refuses the face's solution: the search
      // factorises the face once more. (Not after a move where the face's system was solved exactly
      // and its solution fails the default test: along any flat direction u the slope g'u is then the
      // solve's residual times u, nothing to move along, and the mending goes on. LP-like QPs of a
      // low-rank Hessian on 3 % of the columns mended one multiplier a round for 56 rounds after a
      // move, each search a projection of three more factorisations, finding none: two thirds of the
      // finish.)
      bool strictOk = v.ok && judge(xs, ys, zs, ftol, true).ok;
      // (QLVO_FINISH_TRACE: each round's set, whether its solve met its target, and the tests' verdicts)
      static const bool roundTrace = std::getenv("QLVO_FINISH_TRACE") != nullptr;
      if (roundTrace) {
        int fc = 0, hr = 0;
        for (int j = 0; j < n; ++j) fc += cs[j] == kOff;
        for (int i = 0; i < m; ++i) hr += rs[i] != kOff;
        std::fprintf(stderr, "finish round %d here %d: free %d held rows %d reached %d ok %d strict %d | %s\n", round,
                     (int)here, fc, hr, (int)reached, (int)v.ok, (int)strictOk, v.why.c_str());
      }
      bool loose = v.ok && !strictOk;
      // (or on the first face, the point's own, whose system has no exact solution: where that face's
      // flat direction leads far, its least-residual solution lies anywhere along it and the mending
      // from there went astray; row-free QPs with bounds of 1e10 standing for none ended 3 above the
      // optimum at 2e10); on a small model (each search a factorisation of the face: on larger ones
      // the set's CONT-101 with its columns times 1e-3 took 13 s more) also where the solve met its
      // target: the regularised factor of such a face meets it with a solution far out along the flat
      // direction (optima 1e8 to 1e10 out along one, the method's point near 0: the solution failed
      // by residuals of the gradient's terms there, the mended sets never took in the side that stops
      // the walk, and the QP ended STOPPED)
      bool first = round == 0 && (!reached || small) && !v.ok && !moved;
      // And any other solution about to pass: a block of columns may still lie short of its side
      // along its own flat direction, its slope too small against its costs for either test (a
      // Hessian times 1e3, the slope 1e-7 of the costs: the strict test passed points with a block
      // near 0, 17 % and 47 % above the optimum, one block moved out to its bound or none); a move
      // there only where it goes farther than the tolerance.
      bool again = v.ok && !loose && reached;
      bool asked = (v.ok && (!reached || loose)) || (moved && !strictOk && (v.ok || !reached)) || first;
      // A solution that both tests pass, no exact one, moves along a flat direction only where the
      // move goes farther than the tolerance, as one that is exact does (and as the descent takes its
      // solutions): the first side met along it within the tolerance, what the move gains lies within
      // the tests' rounding. (Moved on regardless, LP-like QPs of a low-rank Hessian on 3 % of the
      // columns took in eight sides a step 0 away along slopes of 3e-10, and the faces after them
      // failed for the 60 rounds, a solution passing both tests left behind.)
      bool far = first || !asked || strictOk;
      if (asked || again) {
        int got = flatMoves(cs, rs, xs, ys, far, asked || small);
        if (got < 0) return -1;  // the objective falls without end along a flat direction
        if (got > 0) {
          moved = true;
          continue;
        }
        if (stop && stop()) return keptOne();
      }
      tightened |= loose;
      bool tight = moved || tightened;
      double sideTol = tight ? kMovedSideTol : here ? kCrossed * feastol : feastol;
      // (a side the point met: kCrossed of the tolerance at most; one it crosses: kCrossGrow times that)
      auto tolOf = [&](double over) { return std::min(sideTol, std::max(kCrossed * feastol, kCrossGrow * over)); };
      d.aTimes(xs.data(), ax.data());
      bool off = false;
      for (int j = 0; j < n && !off; ++j) off = cs[j] == kOff && beyondSide(xs[j], d.clo[j], d.cup[j], tolOf(colOver[j]));
      for (int i = 0; i < m && !off; ++i) off = rs[i] == kOff && beyondSide(ax[i], d.rlo[i], d.rup[i], tolOf(rowOver[i]));
      // and a column's multiplier of the wrong sign beyond the rounding of its gradient's terms (in the
      // QP's units a multiplier of the costs' size counts as nothing there: columns held at bounds of
      // 1e9 where the optimum has them 10 inside)
      std::vector<double> signTol(n, opttol);
      // and, of a solution the strict test refuses, a row's on a side it does not have, measured in
      // its own terms: its length times it (a near copy times 1e3 of an equality row, held at its
      // upper side with a multiplier of 5e-8 of the wrong sign, 1e-4 in the columns' terms: the
      // strict check refused the optimum so found, not reported optimal)
      auto rowSignTol = [&](int i) {
        return !loose || (finite(d.rlo[i]) && finite(d.rup[i])) ? opttol : opttol / std::max(1.0, rowLen[i]);
      };
      if (tight) {
        std::vector<double> gross(n, 0.0);
        for (int j = 0; j < n; ++j)
          for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
            int i = d.qidx[k];
            gross[i] += std::fabs(d.qval[k] * xs[j]);
            if (i != j) gross[j] += std::fabs(d.qval[k] * xs[i]);
          }
        for (int j = 0; j < n; ++j) signTol[j] = kMovedSignTol * (gross[j] + std::fabs(d.cost[j]));
        for (int j = 0; j < n && !off; ++j)
          off = (cs[j] == kAtLo && zs[j] < -signTol[j]) || (cs[j] == kAtUp && zs[j] > signTol[j]);
        for (int i = 0; i < m && !off && loose; ++i)
          off = (rs[i] == kAtLo && ys[i] < -rowSignTol(i)) || (rs[i] == kAtUp && ys[i] > rowSignTol(i));
      }
      // After a flat move the strict test decides as well: in the QP's units a row's multiplier of the
      // costs' size counts as nothing, and the face solved after the move held a row at its lower side
      // with a multiplier of its upper's (1e-3, the row 1.1 from that side); that side is mended out
      // and the faces after it solved, the solution kept in case none passes
      if (v.ok && !off && moved && loose) {
        keptX = xs, keptY = ys, keptZ = zs;
        kept = true;
      } else if (v.ok && off && strictOk && tight && !passed) {
        passX = xs, passY = ys, passZ = zs;
        passed = true;
      } else if (v.ok && !off) {
        x.swap(xs), y.swap(ys), z.swap(zs);
        return 1;
      }
      if (v.ok && !tight && !here) {
        // it passes but crosses a side the point met: the same set solved from the point (a solution
        // near it), and each set after
        here = true;
        xs = x, ys = y;
        continue;
      }
      // mend the active set: violated sides in, multipliers of the wrong sign out
      bool changed = false;
      std::vector<char> held = rs;
      auto mend = [&](char& s, double val, double lo, double up, double w, double wtol) {
        char t = s;
        if (s == kOff) {
          if (finite(lo) && val < lo - sideTol * mag(lo)) t = lo == up ? kFixed : kAtLo;
          if (finite(up) && val > up + sideTol * mag(up)) t = lo == up ? kFixed : kAtUp;
        } else if ((s == kAtLo && w < -wtol) || (s == kAtUp && w > wtol)) {
          t = kOff;
        }
        changed |= t != s;
        s = t;
      };
      if (tight) {
        // violated sides in first; else the one multiplier of the most wrong sign out (all at once, a
        // column freed where its gradient was of the costs' size went 17 beyond its own bounds)
        int worst = -1;
        double most = 1;
        for (int j = 0; j < n; ++j)
          if (cs[j] == kOff) mend(cs[j], xs[j], d.clo[j], d.cup[j], 0, 0);
        for (int i = 0; i < m; ++i)
          if (rs[i] == kOff) mend(rs[i], ax[i], d.rlo[i], d.rup[i], 0, 0);
        for (int j = 0; j < n && !changed; ++j) {
          double wrong = cs[j] == kAtLo ? -zs[j] / signTol[j] : cs[j] == kAtUp ? zs[j] / signTol[j] : 0;
          if (wrong > most) most = wrong, worst = j;
        }
        if (!changed && worst >= 0) cs[worst] = kOff, changed = true;
        for (int i = 0; i < m && !changed; ++i)
          if (rs[i] != kFixed) mend(rs[i], ax[i], d.rlo[i], d.rup[i], ys[i], rowSignTol(i));
      } else {
        for (int j = 0; j < n; ++j) mend(cs[j], xs[j], d.clo[j], d.cup[j], zs[j], signTol[j]);
        for (int i = 0; i < m; ++i) {
          if (rs[i] == kFixed) continue;
          mend(rs[i], ax[i], d.rlo[i], d.rup[i], ys[i], opttol);
        }
      }
      for (int i = 0; i < m; ++i) {
        if (rs[i] == kOff) continue;
        if (held[i] != kOff) {
          priority[i] = 1 + band(std::fabs(ys[i]) * rowLen[i]);
        } else {
          double over = std::max(finite(d.rlo[i]) ? (d.rlo[i] - ax[i]) / mag(d.rlo[i]) : 0.0,
                                 finite(d.rup[i]) ? (ax[i] - d.rup[i]) / mag(d.rup[i]) : 0.0);
          priority[i] = band(std::max(0.0, over));
        }
      }
      if (!changed && !reached) {
        // nothing to mend on a face whose system has no exact solution: a flat direction of descent
        // may be open there (a point at the optimum whose multipliers left the column that stops
        // the walk along it free)
        int got = flatMoves(cs, rs, xs, ys, false);
        if (got < 0) return -1;
        if (got > 0) {
          moved = true;
          continue;
        }
      }
      if (!changed) break;
      // A mending that follows kSwingRounds sets in a row whose systems had no exact solution and
      // whose solutions failed the check swings without end (LP-like QPs: tens to hundreds of sides
      // in and out a round, free columns 1641, 1055, 1708, 1338, ... for twelve rounds, each try of
      // the run alike; LISWET6: 9,998 rows held, then 10, 5,002, 8,184, ... none passing in twelve
      // rounds, at two of its three tries); the descent from the point follows. (No rounds that
      // answered had mended such a set before their answer: where the first face had no exact
      // solution, a flat move, not a mending, led on.)
      swings = !reached && !v.ok ? swings + 1 : 0;
      if (!here && swings >= kSwingRounds) break;
    }
    return keptOne();
  };
  if (thorough) {
    std::vector<char> dcs = cs0, drs = rs0;
    return descend(d, dcs, drs, x, y, z, feastol, ftol, stop, judge, true, true, QpNearPairs::kFirst);
  }
  // On an LP-like QP (a Hessian on at most a third of its columns) the descent from the point
  // (below) comes before the mended rounds: its first set is the point's own, solved from the point
  // (its multipliers the solve's start). The point's face is degenerate there (held rows and bounds
  // dependent on the free columns): solved from nothing, its multipliers came out of wrong signs and
  // the mended sets swung by tens to hundreds of sides a round without end (QGROW7, QSCSD1, QSCFXM2,
  // QSHIP04S: the twelve rounds failed, then the descent's first set passed; QFORPLAN: the rounds
  // cycled, then its third), a third to a half of the finish's time. So too on a face of more held
  // rows than free columns (its system singular: STADAT3, 4,762 rows held on 4,001 columns). (Not on
  // the others, whose rounds answer at once: from the point, LISWET7's solve took GMRES's 150 steps
  // and fell short, then the rounds' solve answered.)
  int freeCols = static_cast<int>(std::count(cs0.begin(), cs0.end(), kOff));
  int heldRows = m - static_cast<int>(std::count(rs0.begin(), rs0.end(), kOff));
  bool descentFirst = !tight && (heldRows > freeCols || qpLpLike(d));
  std::vector<char> dcs = cs0, drs = rs0;
  if (descentFirst && descend(d, dcs, drs, x, y, z, feastol, ftol, stop, judge, false)) return true;
  if (stop && stop()) return false;
  int got = rounds(false);
  if (got != 0) return got > 0;
  // The mended sets led nowhere (on a degenerate QP, a Hessian of low rank and free columns, the
  // point's active set may leave a flat direction of descent open; its system has no solution then
  // and the least-squares one lies far out along that direction, violating many sides at once):
  // from the point, steps to each active set's solution as far as the sides allow (where not done
  // first: the same steps again)
  dcs = cs0, drs = rs0;
  if (!descentFirst && descend(d, dcs, drs, x, y, z, feastol, ftol, stop, judge, false)) return true;
  // fromPoint (a last point, no better one to follow): the mended rounds once more from the point (a
  // QP of 200-400 columns whose optimal face runs off along a flat direction: the descent's steps
  // ran out, the mended sets from the point found its optimum)
  if (fromPoint) {
    cs = cs0, rs = rs0;
    xs = x, ys = y;
    got = rounds(true);
    if (got != 0) return got > 0;
  }
  // No exact solution on an active set near it: the point itself moved onto the sides it shows active
  // (the least move), judged again there with its own row multipliers, at the tolerance asked for and
  // by the strict test too (no exact solution: its residuals are the point's, not rounding; judged
  // at kFinishTol alone, points whose duality gap was 1.9e-7 of the objective, 1.1e-6 and 2.1e-6
  // above the optimum, passed)
  cs = cs0, rs = rs0;
  xs = x, ys = y;
  if (qpSolveActive(d, cs, rs, xs, ys, false, stop)) {
    qpReducedCosts(d, xs.data(), ys.data(), zs);
    if (judge(xs, ys, zs, opttol, false).ok && judge(xs, ys, zs, ftol, true).ok &&
        !flatShort(d, cs, rs, xs, x, feastol, stop)) {
      x.swap(xs), y.swap(ys), z.swap(zs);
      return true;
    }
  }
  // Last of all, for a last point: the descent from the point again, with more steps (last, at the
  // end: the sets tried before answer most QPs sooner; LISWET10's last point, which the mended rounds
  // from it answer, took 22 s more with the longer descent first)
  if (!fromPoint || (stop && stop())) return false;
  dcs = cs0, drs = rs0;
  bool fellShort = false;
  if (descend(d, dcs, drs, x, y, z, feastol, ftol, stop, judge, true, false, QpNearPairs::kNone, &fellShort))
    return true;
  if (stop && stop()) return false;
  // and once more with held rows nearly multiples of another held row solved as their difference
  // from it where the solve on the model falls short (not before: the descent with them took other
  // sets and failed where this one answers)
  // (only on a model with such rows, among those the point holds or among all rows over all columns:
  // elsewhere it fails as the one above did, and takes as long: 2.5 s more on a fit of 10,000 rows)
  // (and only where a solve of the descent above fell short: else each of its sets is solved on the
  // model as there, and it takes the same sets to the same end; dense LP-like QPs of a thousand
  // columns ran the same 755 sets twice, seconds each time)
  if (!fellShort) return false;
  QpHeldPairs near;
  std::vector<char> allFree(n, kOff), allHeld(m, kFixed);
  if (qpHeldPairs(d, cs0, rs0, near) == 0 && qpHeldPairs(d, allFree, allHeld, near) == 0) return false;
  dcs = cs0, drs = rs0;
  return descend(d, dcs, drs, x, y, z, feastol, ftol, stop, judge, true, false, QpNearPairs::kFallback);
}

// Whether x meets the rows within feastol times max(1, |side|), each row's value summed without
// rounding's loss (each product's error kept by a fused multiply-add, the sums' by Knuth's two-sum).
// Far out along a flat direction a row's terms reach 1e10 and more where its sides are of order 1:
// summed in floating point its value is off by 1e-5, and a solution the check passed broke a row by
// 5.7e-6 (its side -0.75, its columns 6.7e9).
bool rowsHold(const QpData& d, const std::vector<double>& x, double feastol) {
  std::vector<double> hi(d.m, 0.0), lo(d.m, 0.0);
  for (int j = 0; j < d.n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      int i = d.aidx[k];
      double p = d.aval[k] * x[j], pe = std::fma(d.aval[k], x[j], -p);
      double s = hi[i] + p, bp = s - hi[i], se = (hi[i] - (s - bp)) + (p - bp);
      hi[i] = s, lo[i] += se + pe;
    }
  for (int i = 0; i < d.m; ++i) {
    double v = hi[i] + lo[i];
    if (finite(d.rlo[i]) && v < d.rlo[i] - feastol * std::max(1.0, std::fabs(d.rlo[i]))) return false;
    if (finite(d.rup[i]) && v > d.rup[i] + feastol * std::max(1.0, std::fabs(d.rup[i]))) return false;
  }
  return true;
}

}  // namespace

// The active set's system is solved in the QP's units (its regularisation and refinement are
// relative to its largest entry, which the units bring to 1), the solution judged by the check of
// the model. (Solved in the model's own as well after a failure, each failing finish cost twice:
// LISWET10 0.9 s more.)
namespace {

// qpFinish, or (modelUnits) qpFinishInModelUnits
bool finishIn(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              double feastol, double opttol, const std::function<bool()>& stop, bool strict, bool fromPoint,
              bool tight, bool thorough, bool modelUnits) {
  Judge model = [&](const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs,
                    double tol, bool strictTest) {
    return qpCheck(d, xs.data(), ys.data(), zs.data(), feastol, tol, strict || strictTest);
  };
  // (a solution reached along flat directions lies far out: its rows measured without rounding)
  if ((d.colScale.empty() && d.objScale == 1) || modelUnits) {
    std::vector<double> mx = x, my = y, mz = z;
    bool flat = false;
    if (!finishOn(d, mx, my, mz, feastol, opttol, stop, model, fromPoint, tight, thorough, &flat) ||
        (flat && !rowsHold(d, mx, feastol)))
      return false;
    x.swap(mx), y.swap(my), z.swap(mz);
    return true;
  }
  QpScaled s;
  qpScaled(d, s, QpUnits::kOwn);
  std::vector<double> xs = x, ys = y, zs = z, xm, ym, zm;
  xs.resize(d.n), ys.resize(d.m), zs.resize(d.n);
  s.in(xs.data(), ys.data(), zs.data());
  Judge back = [&](const std::vector<double>& xu, const std::vector<double>& yu, const std::vector<double>& zu,
                   double tol, bool strictTest) {
    xm = xu, ym = yu, zm = zu;
    s.out(xm.data(), ym.data(), zm.data());
    return model(xm, ym, zm, tol, strictTest);
  };
  bool flat = false;
  bool got = finishOn(s.d, xs, ys, zs, feastol, opttol, stop, back, fromPoint, tight, thorough, &flat);
  if (got) s.out(xs.data(), ys.data(), zs.data());
  got = got && (!flat || rowsHold(d, xs, feastol));
  // Where it followed flat directions and gave no solution that the strict test passes: once more
  // in the model's units, the solution taken when the strict test passes it. The QP's units that
  // bounds of 1e8 to 1e10 standing for none set can leave the face's KKT system ill-conditioned
  // (the costs 1e-11 of the curvature, rows of 6e6 beside a Hessian of 1) where the model's are
  // balanced; its solutions there stopped 0.1 short of an optimum at 1e8, in the model's units exact.
  if (flat && !(stop && stop()) &&
      !(got && qpCheck(d, xs.data(), ys.data(), zs.data(), feastol, std::max(opttol, kFinishTol), true).ok)) {
    std::vector<double> mx = x, my = y, mz = z;
    mx.resize(d.n), my.resize(d.m), mz.resize(d.n);
    if (finishOn(d, mx, my, mz, feastol, opttol, stop, model, fromPoint, tight, thorough) &&
        qpCheck(d, mx.data(), my.data(), mz.data(), feastol, std::max(opttol, kFinishTol), true).ok &&
        rowsHold(d, mx, feastol)) {
      x.swap(mx), y.swap(my), z.swap(mz);
      return true;
    }
  }
  if (!got) return false;
  // A solution in the QP's units that the strict test refuses: its active set solved once more in
  // the model's (the units' rounding of the costs and the Hessian moves a solution far out along a
  // flat direction: 1e-5 at columns of 1e6, its first-order errors 20 times what the strict test
  // allows), taken when the strict test passes it
  if (!strict && !qpCheck(d, xs.data(), ys.data(), zs.data(), feastol, std::max(opttol, kFinishTol), true).ok) {
    if (stop && stop()) return false;  // (a stop that comes here ends the finish without an answer)
    std::vector<double> px = xs, py = ys, pz, ax(d.m);
    d.aTimes(px.data(), ax.data());
    std::vector<char> cs(d.n), rs(d.m);
    for (int j = 0; j < d.n; ++j) cs[j] = qpGuessSide(px[j], d.clo[j], d.cup[j], zs[j]);
    for (int i = 0; i < d.m; ++i) rs[i] = qpGuessSide(ax[i], d.rlo[i], d.rup[i], ys[i]);
    if (qpSolveActive(d, cs, rs, px, py, true, stop, true)) {
      qpReducedCosts(d, px.data(), py.data(), pz);
      for (int j = 0; j < d.n; ++j)
        if (cs[j] == kOff) pz[j] = 0;
      if (qpCheck(d, px.data(), py.data(), pz.data(), feastol, opttol).ok &&
          qpCheck(d, px.data(), py.data(), pz.data(), feastol, std::max(opttol, kFinishTol), true).ok &&
          rowsHold(d, px, feastol)) {
        xs.swap(px), ys.swap(py), zs.swap(pz);
      }
    }
    if (stop && stop()) return false;
  }
  x.swap(xs), y.swap(ys), z.swap(zs);
  return true;
}

}  // namespace

bool qpFinish(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              double feastol, double opttol, const std::function<bool()>& stop, bool strict, bool fromPoint,
              bool tight, bool thorough) {
  return finishIn(d, x, y, z, feastol, opttol, stop, strict, fromPoint, tight, thorough, false);
}

bool qpFinishInModelUnits(const QpData& d, std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                          double feastol, double opttol, const std::function<bool()>& stop, bool fromPoint) {
  return finishIn(d, x, y, z, feastol, opttol, stop, false, fromPoint, false, false, true);
}

uint64_t qpFinishSet(const QpData& d, const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& z) {
  std::vector<double> xs(x.begin(), x.begin() + d.n), ys(y.begin(), y.begin() + d.m), zs(z.begin(), z.begin() + d.n);
  QpScaled s;
  bool units = !(d.colScale.empty() && d.objScale == 1);
  if (units) qpScaled(d, s, QpUnits::kOwn), s.in(xs.data(), ys.data(), zs.data());
  const QpData& u = units ? s.d : d;
  std::vector<double> ax(d.m);
  u.aTimes(xs.data(), ax.data());
  std::vector<char> cs, rs;
  guessSet(u, xs, ys, zs, ax, cs, rs);
  return setKey(cs, rs) | 1;  // (never 0)
}

bool qpFlatShort(const QpData& d, const double* x, const double* y, const double* z, double feastol,
                 const std::function<bool()>& stop) {
  // in the QP's units, as the finish solves
  QpScaled s;
  qpScaled(d, s, QpUnits::kOwn);
  const QpData& u = s.d;
  std::vector<double> xs(x, x + d.n), ys(y, y + d.m), zs(z, z + d.n), ax(d.m);
  s.in(xs.data(), ys.data(), zs.data());
  u.aTimes(xs.data(), ax.data());
  std::vector<char> cs(d.n), rs(d.m);
  for (int j = 0; j < d.n; ++j) cs[j] = qpGuessSide(xs[j], u.clo[j], u.cup[j], zs[j]);
  for (int i = 0; i < d.m; ++i) rs[i] = qpGuessSide(ax[i], u.rlo[i], u.rup[i], ys[i]);
  return flatShort(u, cs, rs, xs, xs, feastol, stop);
}

bool qpLpLike(const QpData& d) {
  std::vector<char> curved(d.n, 0);
  for (int j = 0; j < d.n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
      if (d.qval[k] != 0) curved[j] = curved[d.qidx[k]] = 1;
  int count = 0;
  for (char c : curved) count += c;
  return 3 * count <= d.n;
}

}  // namespace qlvo
