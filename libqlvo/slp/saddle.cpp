// The way off a first-order point that is a saddle or a maximum along the rows: a direction of
// negative curvature of the Lagrangian's Hessian, followed both ways by the iterations.
#include "slp/engine.h"
#include "analyses/analyses.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

// The Hessian brought to a common scale, S H S with S = diag(s): each column by the square root of
// the largest entry of its row (entries within rounding of the largest dropped first), so that the
// curvature is judged the same for the objective times any constant, and a block of small entries
// beside large ones (1e9 x^2 - y^2, y's -1 a billionth of the largest) on its own. The rows' entries
// scaled alike (A S); a direction z of S H S gives S z. Returns s.
std::vector<double> commonScale(int nH, std::vector<SymEntry>& H, std::vector<std::vector<std::pair<int, double>>>& A) {
  double largest = 0;
  for (auto& h : H) largest = std::max(largest, std::fabs(h.v));
  std::vector<double> top(nH, 0.0), s(nH, 1.0);
  if (!(largest > 0) || !std::isfinite(largest)) return s;
  for (auto& h : H) {
    if (std::fabs(h.v) <= 1e-14 * largest) h.v = 0;
    top[h.a] = std::max(top[h.a], std::fabs(h.v));
    top[h.b] = std::max(top[h.b], std::fabs(h.v));
  }
  for (int b = 0; b < nH; ++b)
    if (top[b] > 0) s[b] = 1 / std::sqrt(top[b]);
  for (auto& h : H) h.v *= s[h.a] * s[h.b];
  for (auto& a : A)
    for (auto& [b, v] : a) v *= s[b];
  return s;
}

std::vector<double> unscaled(std::vector<double> d, const std::vector<double>& s) {
  if (d.empty()) return d;
  double norm = 0;
  for (size_t b = 0; b < d.size(); ++b) d[b] *= s[b], norm += d[b] * d[b];
  norm = std::sqrt(norm);
  if (!(norm > 0) || !std::isfinite(norm)) return {};
  for (double& v : d) v /= norm;
  return d;
}

}  // namespace

std::vector<double> Engine::escapeDirection(const EvalPoint& e) {
  if (nH == 0 || lastMip || lastSubRow.size() != static_cast<size_t>(m)) return {};
  std::vector<double> y(K, 0.0);
  double ymax = 0;
  for (int k = 0; k < K; ++k) {
    int r = lastSubRow[fn.rows[k].row];
    y[k] = r >= 0 ? duals[r] : 0.0;
    ymax = std::max(ymax, std::fabs(y[k]));
  }
  for (int j = 0; j < n; ++j) ymax = std::max(ymax, std::fabs(cduals[j]));
  double dtol = 1e-7 * (1 + ymax);
  std::vector<SymEntry> H;
  LagrangianHessian lh(fn);
  if (!lh.evaluate(e.x.data(), sense, rowFactors().data(), nullptr)) return {};
  for (int j = 0; j < n; ++j)
    for (int q = lh.start[j]; q < lh.start[j + 1]; ++q)
      if (int a = fn.hpos[lh.index[q]], b = fn.hpos[j]; a >= 0 && b >= 0) H.push_back({a, b, lh.value[q]});
  // the rows active with a nonzero multiplier (equalities always), over the nonlinear columns
  std::vector<std::vector<std::pair<int, double>>> A;
  for (int i = 0; i < m; ++i) {
    int r = lastSubRow[i];
    if (r < 0) continue;
    bool equality = lo[i] == up[i];
    if (!equality && std::fabs(duals[r]) <= dtol) continue;
    std::vector<std::pair<int, double>> a;
    if (int k = fn.rowFn[i]; k >= 0) {
      for (auto& [j, v] : e.rowGrad[k])
        if (fn.hpos[j] >= 0) a.push_back({fn.hpos[j], v});
    } else {
      for (auto& c : rowsOf(p)[i])
        if (fn.hpos[c.idx] >= 0) a.push_back({fn.hpos[c.idx], c.val});
    }
    A.push_back(std::move(a));
  }
  curv = {H, A, dtol};  // (for wayOff, as they are here)
  // the columns held: integers, transfer columns, and those at a bound whose multiplier holds them
  // (and those wayOff asks to hold)
  std::vector<char> held(nH, 0);
  for (int b = 0; b < nH; ++b) {
    int j = fn.nlCols[b];
    double tolx = 1e-9 * std::max(1.0, std::fabs(e.x[j]));
    bool atBound = e.x[j] <= clo[j] + tolx || e.x[j] >= cup[j] - tolx;
    held[b] = integer[j] || isTransfer[j] || (atBound && (std::fabs(cduals[j]) > dtol || clo[j] == cup[j])) ||
              (alsoHeld.size() == static_cast<size_t>(nH) && alsoHeld[b]);
  }
  std::vector<double> unit = commonScale(nH, H, A);
  if (nH > kDenseCurvature) return unscaled(negativeCurvatureSparse(nH, H, A, held, kCurvatureTol, stop), unit);
  std::vector<double> dense(static_cast<size_t>(nH) * nH, 0.0);
  for (auto& [a, b, v] : H) dense[a * nH + b] = dense[b * nH + a] = v;
  std::vector<std::vector<double>> rows;
  for (auto& a : A) {
    rows.emplace_back(nH, 0.0);
    for (auto& [b, v] : a) rows.back()[b] += v;
  }
  for (int b = 0; b < nH; ++b)
    if (held[b]) {
      rows.emplace_back(nH, 0.0);
      rows.back()[b] = 1;
    }
  return unscaled(negativeCurvature(dense, nH, rows, kCurvatureTol), unit);
}

// A column within this share of its size from a bound is near it (the interior point method ends
// there on a bound whose multiplier is 0).
static constexpr double kNearBound = 1e-7;

std::vector<double> Engine::wayOff(const EvalPoint& e) {
  alsoHeld.clear();
  std::vector<double> d = escapeDirection(e);
  if (d.empty()) return d;
  // side[b]: -1 (+1) for a column near its lower (upper) bound that no multiplier holds there
  std::vector<int> side(nH, 0);
  for (int b = 0; b < nH; ++b) {
    int j = fn.nlCols[b];
    double tolx = 1e-9 * std::max(1.0, std::fabs(e.x[j]));
    bool atBound = e.x[j] <= clo[j] + tolx || e.x[j] >= cup[j] - tolx;
    if (integer[j] || isTransfer[j] || (atBound && (std::fabs(cduals[j]) > curv.dtol || clo[j] == cup[j]))) continue;
    double near = kNearBound * std::max(1.0, std::fabs(e.x[j]));
    side[b] = e.x[j] <= clo[j] + near ? -1 : e.x[j] >= cup[j] - near ? 1 : 0;
  }
  // A direction that, either way, takes columns near a bound no multiplier holds out across it
  // leads nowhere (at the Goddard rocket's optimum, with its thrust at its bounds over whole arcs,
  // one of curvature -6e-8 of the Hessian's largest entry cost 58 iterations from its two sides,
  // which ended where they began).
  bool out[2] = {false, false};  // along +d, along -d
  for (int b = 0; b < nH; ++b)
    if (side[b] != 0 && std::fabs(d[b]) > kNearBound) out[(side[b] * d[b] > 0) ? 0 : 1] = true;
  if (!out[0] || !out[1]) return d;
  // Its part within the bounds on either side, where that is still one of negative curvature along
  // the rows (at 0, -(x - y)^2 over [0, 1]^2 has (1, -1) and its part (1, 0)); else the search made
  // again with those columns held.
  double scale = 0;
  for (auto& h : curv.H) scale = std::max(scale, std::fabs(h.v));
  for (double sign : {1.0, -1.0}) {
    std::vector<double> part(nH);
    double norm = 0;
    for (int b = 0; b < nH; ++b) {
      part[b] = side[b] * sign * d[b] > 0 ? 0.0 : sign * d[b];
      norm += part[b] * part[b];
    }
    if (!(norm > 0)) continue;
    for (double& v : part) v /= std::sqrt(norm);
    double bend = 0;
    for (auto& h : curv.H) bend += (h.a == h.b ? 1 : 2) * h.v * part[h.a] * part[h.b];
    bool along = bend < -kCurvatureTol * scale;
    for (size_t r = 0; r < curv.A.size() && along; ++r) {
      double dot = 0, size = 0;
      for (auto& [b, v] : curv.A[r]) dot += v * part[b], size += std::fabs(v);
      along = std::fabs(dot) <= 1e-9 * size;
    }
    if (along) return part;
  }
  alsoHeld.assign(side.begin(), side.end());
  for (char& h : alsoHeld) h = h != 0;
  d = escapeDirection(e);
  alsoHeld.clear();
  return d;
}

bool Engine::escape(EvalPoint& e, std::vector<char>& fixedInt, Outcome& out) {
  std::vector<double> d = wayOff(e);
  if (d.empty()) return false;
  double mu0 = mu, d0 = delta, best = merit(e) - 1e-9 * (1 + std::fabs(e.f));
  EvalPoint bestPt;
  bool found = false;
  // A stop or the iteration limit that cuts the iterations short leaves e unconfirmed (the direction
  // shows it is no minimum): the solve ends with that outcome, at e or at a better feasible point
  // reached before.
  Outcome cut = kConverged;
  // the multipliers reported are those of the end point's last subproblem
  struct Last {
    std::vector<double> sub, duals, cduals;
    std::vector<int> subRow;
  };
  auto save = [&] { return Last{lastSub, duals, cduals, lastSubRow}; };
  auto restore = [&](Last& l) {
    lastSub.swap(l.sub), duals.swap(l.duals), cduals.swap(l.cduals), lastSubRow.swap(l.subRow);
  };
  Last kept = save();
  // a better point where the iterations stalled is kept too (the point e is no minimum), but the
  // solve then ends unfinished there
  Outcome bestOut = kConverged;
  for (double sign : {1.0, -1.0}) {
    EvalPoint q;
    q.x = offSaddle(e, d, sign);
    if (!project(q.x) || !evaluate(q, true)) {
      if ((cut = cutShort(kStalled)) != kConverged) break;  // (a stop inside the evaluation)
      continue;
    }
    // (a trust region of at least 1: the converged run's own can have shrunk to nothing, and from a
    // maximum on the sphere sum x^2 = 101 the iterations then ended at once, locally infeasible)
    mu = mu0, delta = std::max(d0, 1.0);
    Outcome o = iterate(q, false, fixedInt);
    if (o == kUnbounded) {  // the curvature goes on without end along d
      e = std::move(q);
      out = kUnbounded;
      return true;
    }
    cut = cutShort(o);
    if ((o == kConverged || feasible(q)) && merit(q) < best) {
      bestOut = o == kConverged || cut != kConverged ? kConverged : kStalled;
      best = merit(q);
      bestPt = std::move(q);
      kept = save();
      found = true;
    }
    if (cut != kConverged) break;
  }
  mu = mu0, delta = d0;
  restore(kept);
  if (found) e = std::move(bestPt);
  out = cut != kConverged ? cut : bestOut;
  return found || cut != kConverged;
}

Engine::Outcome Engine::cutShort(Outcome o) {
  if (o == kConverged || o == kUnbounded || o == kLocallyInfeasible) return kConverged;
  if (o == kIterLimit) return kIterLimit;
  return o == kStopped || stopped() || (stop && stop()) ? kStopped : kConverged;
}

std::vector<double> Engine::offSaddle(const EvalPoint& e, const std::vector<double>& d, double sign) {
  double xs = 0;
  for (int a = 0; a < nH; ++a) xs = std::max(xs, std::fabs(e.x[fn.nlCols[a]]));
  double t0 = 0.1 * std::max(1.0, xs);
  auto at = [&](double t) {
    std::vector<double> x = e.x;
    for (int a = 0; a < nH; ++a) x[fn.nlCols[a]] += sign * t * d[a];
    return x;
  };
  // the longest step within the columns' bounds
  double tmax = INFINITY;
  for (int a = 0; a < nH; ++a) {
    int j = fn.nlCols[a];
    double s = sign * d[a];
    if (s > 0) tmax = std::min(tmax, (cup[j] - e.x[j]) / s);
    if (s < 0) tmax = std::min(tmax, (clo[j] - e.x[j]) / s);
  }
  if (!(tmax > t0)) return at(t0);
  // Longer steps while the merit function keeps falling along d, up to the bounds (or a million
  // times the first step, where d leads out without bound: the iterations then find the objective
  // unbounded themselves): where the curvature is slight beside the objective's size (x^2 + y^2 -
  // 2 (1 + 1e-6) xy), the iterations from a tenth of the point's size end at once, their first-order
  // test met all along the way.
  tmax = std::min(tmax, 1e6 * t0);
  EvalPoint q;
  q.x = at(t0);
  if (!evaluate(q, false)) return q.x;
  double t = t0, best = merit(q);
  std::vector<double> x = std::move(q.x);
  while (t < tmax && !stopped()) {
    t = std::min(2 * t, tmax);
    q.x = at(t);
    if (!evaluate(q, false) || !(merit(q) < best)) break;
    best = merit(q);
    x = std::move(q.x);
  }
  return x;
}

// The state escapeDirection reads (the multipliers, the trust region and penalty) set from another
// method's end.
static void takeEnd(Engine& eng, const EvalPoint& e, const std::vector<double>& y, const std::vector<double>& dj) {
  eng.startAt(e);
  eng.fStart = e.f;
  eng.duals = y;
  eng.cduals = dj;
  eng.lastMip = false;
  eng.lastSubRow.assign(eng.m, 0);
  double ymax = 0;
  for (int i = 0; i < eng.m; ++i) {
    int k = eng.fn.rowFn[i];
    eng.lastSubRow[i] = eng.p->rtype[i] == 'N' || (k >= 0 && eng.transferCol[k] >= 0) ? -1 : i;
    if (eng.lastSubRow[i] >= 0) ymax = std::max(ymax, std::fabs(eng.duals[i]));
  }
  eng.mu = std::min(eng.maxPenalty, std::max(eng.mu, 2 * ymax));
}

bool Engine::leaveSaddle(EvalPoint& e, const std::vector<double>& y, const std::vector<double>& dj, Outcome& out) {
  takeEnd(*this, e, y, dj);
  std::vector<char> fixedInt(n, 0);
  out = kConverged;
  return escape(e, fixedInt, out);
}

std::vector<double> Engine::saddleDirection(const EvalPoint& e, const std::vector<double>& y,
                                            const std::vector<double>& dj) {
  takeEnd(*this, e, y, dj);
  return wayOff(e);
}

}  // namespace qlvo
