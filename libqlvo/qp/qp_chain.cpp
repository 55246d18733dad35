// An active set's exact solve on chains of differences: held rows that each take the K-th difference
// of consecutive columns (each column in a unit of its own), at a side of 0. A run of such rows held
// on consecutive columns leaves those columns a polynomial of degree below K (over the columns' units)
// and nothing else, so the face is solved over a basis of those polynomials (Legendre's, on each run's
// columns) and the free columns no held row takes: a small dense system, the runs' shared and fixed
// columns as its constraints, refined on the face's own terms. The rows' multipliers follow from the
// free columns' stationarity by a banded triangular system, solved from both ends of each chain of
// runs (chainMultipliers). The KKT system of such a face is far too ill-conditioned for the general
// solve where the runs are long: a run of L held rows of K-th differences has Gram eigenvalues near
// (pi / L)^(2K), 1e-20 for third differences over 5,000 columns, and its solves fell short of their
// target there (qpSolveActive takes this solve where the general one did not reach its target).
#include "qp/qp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

constexpr char kOff = kQpOff, kAtUp = kQpAtUp;
// At most this many parameters (the runs' polynomials' and the free columns' outside runs): the
// reduced system is dense
constexpr int kMostParams = 64;
// Runs of differences of at most this order: the multipliers of a run grow as its length to the
// order's power, and under 4th differences over 2,000 columns the few equations left at a chain's
// junction kept residuals of 1e-8 of their terms, where the strict check asks for 1e-12 (the general
// solve answers those)
constexpr int kMostOrder = 3;
// The rows' entries of one run agree with one stencil in columns' units within this share
constexpr double kStencilTol = 1e-10;
// A reduced pivot (its constraints' or its Hessian's) below this share of the largest: singular
constexpr double kSingular = 1e-12;
// The multipliers are taken where each free column's stationarity holds within kSolvedShare of its
// gradient and of kCancelled of the multipliers' terms (a thousandth of the strict check's tolerance)
constexpr double kSolvedShare = 1e-9, kCancelled = 1e-6;

double binom(int k, int t) {
  double b = 1;
  for (int i = 1; i <= t; ++i) b = b * (k - t + i) / i;
  return b;
}

struct Run {
  int first = 0, last = 0, order = 0;  // its columns first..last; the polynomials' degree below order
  int param = 0;                       // its first parameter
  std::vector<double> unit;            // per column of the run, the column's unit in the run's rows
};

// A dense LU factorisation with partial pivoting of the n x n matrix a (row-major), in place; false
// at a pivot below kSingular of the matrix's largest entry
struct DenseLu {
  int n = 0;
  std::vector<double> a;
  std::vector<int> piv;
  bool factor(const std::vector<double>& m, int size) {
    n = size, a = m, piv.resize(n);
    double big = 0;
    for (double v : a) big = std::max(big, std::fabs(v));
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int i = c + 1; i < n; ++i)
        if (std::fabs(a[static_cast<size_t>(i) * n + c]) > std::fabs(a[static_cast<size_t>(p) * n + c])) p = i;
      piv[c] = p;
      if (!(std::fabs(a[static_cast<size_t>(p) * n + c]) > kSingular * big)) return false;
      if (p != c)
        for (int j = 0; j < n; ++j) std::swap(a[static_cast<size_t>(p) * n + j], a[static_cast<size_t>(c) * n + j]);
      double d = a[static_cast<size_t>(c) * n + c];
      for (int i = c + 1; i < n; ++i) {
        double f = a[static_cast<size_t>(i) * n + c] /= d;
        if (f == 0) continue;
        for (int j = c + 1; j < n; ++j) a[static_cast<size_t>(i) * n + j] -= f * a[static_cast<size_t>(c) * n + j];
      }
    }
    return true;
  }
  void solve(std::vector<double>& b) const {
    for (int c = 0; c < n; ++c) {
      std::swap(b[c], b[piv[c]]);
      for (int i = c + 1; i < n; ++i) b[i] -= a[static_cast<size_t>(i) * n + c] * b[c];
    }
    for (int c = n - 1; c >= 0; --c) {
      double v = b[c];
      for (int j = c + 1; j < n; ++j) v -= a[static_cast<size_t>(c) * n + j] * b[j];
      b[c] = v / a[static_cast<size_t>(c) * n + c];
    }
  }
};

// The held rows' multipliers from the free columns' stationarity A_WF' y = g_F. Along a run y is the
// K-th running sum of g (over the columns' units), which grows as the run's length to the K-th power
// from either end: solved from one end alone, the rounding of the sums far from it left residuals of
// the ends' size on the columns there. So each chain of runs (runs that share columns) is solved
// from both ends to a junction where its multipliers are largest (their terms dwarf what rounding
// leaves there; at the chain's middle, where a wave's multipliers were small, the residual failed
// the check): the rows before it each at its first free column, in order, the others at their last
// free column, from the last back; the few columns at the junction whose equations neither side
// takes are met as the face's optimum meets them. A row solved where a row not yet solved also
// enters its column (two rows of one first or last free column, a row of no free column) leaves the
// system to the general solve. In long double, refined twice on the equations taken.
bool chainMultipliers(const QRows& rows, const std::vector<int>& held, const std::vector<Run>& runs,
                      const std::vector<char>& cs, const std::vector<double>& g, std::vector<double>& y) {
  int n = static_cast<int>(cs.size()), m = rows.m;
  // per held row its column of solution (left of its chain's junction: its first free column; else
  // its last)
  std::vector<int> at(m, -1), leftOrder, rightOrder;
  auto split = [&](const std::vector<int>& junction) {
    leftOrder.clear(), rightOrder.clear();
    for (int i : held) {
      int b = rows.start[i], e = rows.start[i + 1];
      bool left = rows.idx[b] < junction[rows.idx[b]];
      at[i] = -1;
      if (left) {
        for (int t = b; t < e && at[i] < 0; ++t)
          if (cs[rows.idx[t]] == kOff) at[i] = t;
      } else {
        for (int t = e - 1; t >= b && at[i] < 0; --t)
          if (cs[rows.idx[t]] == kOff) at[i] = t;
      }
      if (at[i] < 0) return false;
      (left ? leftOrder : rightOrder).push_back(i);
    }
    std::sort(leftOrder.begin(), leftOrder.end(), [&](int a, int b) { return rows.idx[at[a]] < rows.idx[at[b]]; });
    std::sort(rightOrder.begin(), rightOrder.end(), [&](int a, int b) { return rows.idx[at[a]] > rows.idx[at[b]]; });
    return true;
  };
  // the held rows of each column
  std::vector<int> cstart(n + 1, 0), crow;
  for (int i : held)
    for (int t = rows.start[i]; t < rows.start[i + 1]; ++t) ++cstart[rows.idx[t] + 1];
  for (int j = 0; j < n; ++j) cstart[j + 1] += cstart[j];
  crow.resize(cstart[n]);
  {
    std::vector<int> fill(cstart.begin(), cstart.end() - 1);
    for (int i : held)
      for (int t = rows.start[i]; t < rows.start[i + 1]; ++t) crow[fill[rows.idx[t]]++] = t;
  }
  std::vector<int> rowOf(rows.start.back());
  for (int i : held)
    for (int t = rows.start[i]; t < rows.start[i + 1]; ++t) rowOf[t] = i;
  // one solve of the equations taken, right-hand side rhs (per column), into dy
  std::vector<char> done(m, 0);
  using LD = long double;
  auto sweep = [&](const std::vector<LD>& rhs, std::vector<LD>& dy) {
    std::fill(done.begin(), done.end(), 0);
    for (const std::vector<int>* order : {&leftOrder, &rightOrder})
      for (int i : *order) {
        int j = rows.idx[at[i]];
        LD v = rhs[j];
        for (int c = cstart[j]; c < cstart[j + 1]; ++c) {
          int t = crow[c], other = rowOf[t];
          if (other == i) continue;
          if (!done[other]) return false;
          v -= (LD)rows.val[t] * dy[other];
        }
        dy[i] = v / rows.val[at[i]];
        if (!std::isfinite((double)dy[i])) return false;
        done[i] = 1;
      }
    return true;
  };
  // first from either end alone, for where the multipliers are largest (the lesser of the two
  // sweeps' values: each sweep's rounding grows far from its end): each chain's junction there
  std::vector<int> junction(n, n + 1);
  std::vector<LD> yl(m, 0.0L), yr(m, 0.0L), gl(g.begin(), g.end());
  if (!split(junction) || !sweep(gl, yl)) return false;
  std::fill(junction.begin(), junction.end(), -1);
  if (!split(junction) || !sweep(gl, yr)) return false;
  for (int i : held) yl[i] = std::min(std::fabs(yl[i]), std::fabs(yr[i]));
  for (size_t r = 0; r < runs.size();) {
    int first = runs[r].first, last = runs[r].last;
    size_t s = r + 1;
    while (s < runs.size() && runs[s].first <= last) last = std::max(last, runs[s].last), ++s;
    int top = (first + last) / 2;
    LD most = -1;
    for (int i : held) {
      int f = rows.idx[rows.start[i]];
      if (f >= first && f <= last && std::fabs(yl[i]) > most) most = std::fabs(yl[i]), top = f;
    }
    for (int j = first; j <= last; ++j) junction[j] = top;
    r = s;
  }
  if (!split(junction)) return false;
  std::fill(yl.begin(), yl.end(), 0.0L);
  if (!sweep(gl, yl)) return false;
  std::vector<LD> res(n), dy(m, 0.0L);
  for (int round = 0; round < 2; ++round) {
    for (int j = 0; j < n; ++j) {
      LD s = g[j];
      for (int c = cstart[j]; c < cstart[j + 1]; ++c) s -= (LD)rows.val[crow[c]] * yl[rowOf[crow[c]]];
      res[j] = s;
    }
    if (!sweep(res, dy)) return false;
    for (int i : held) yl[i] += dy[i];
  }
  y.assign(m, 0.0);
  for (int i : held) y[i] = static_cast<double>(yl[i]);
  // taken where every free column's equation holds within kSolvedShare of its own terms and of
  // the multipliers' terms there at the share the strict check counts them (kCancelled): a chain's
  // junction or a gap between runs where the sums fell short leaves the face to the general solve
  for (int j = 0; j < n; ++j) {
    if (cs[j] != kOff) continue;
    LD s = g[j];
    double gross = 0;
    for (int c = cstart[j]; c < cstart[j + 1]; ++c) {
      double t = rows.val[crow[c]] * y[rowOf[crow[c]]];
      s -= t, gross += std::fabs(t);
    }
    double r = std::fabs(static_cast<double>(s));
    if (!(r <= kSolvedShare * (std::fabs(g[j]) + kCancelled * gross) || r == 0)) return false;
  }
  return true;
}

}  // namespace

bool qpChainSolve(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, std::vector<double>& x,
                  std::vector<double>& y) {
  int n = d.n, m = d.m;
  // the held rows, row-wise: each on consecutive columns, at a side of 0
  const QRows rows = qpHeldRows(d, rs);
  std::vector<int> held;
  for (int i = 0; i < m; ++i) {
    if (rs[i] == kOff) continue;
    int b = rows.start[i], e = rows.start[i + 1];
    if (e - b < 2) return false;
    if (rows.idx[e - 1] - rows.idx[b] != e - b - 1) return false;
    double side = rs[i] == kAtUp ? d.rup[i] : d.rlo[i];
    if (side != 0) return false;
    held.push_back(i);
  }
  if (held.empty()) return false;
  // runs: held rows of one order whose first columns follow one another
  std::sort(held.begin(), held.end(), [&](int a, int b) {
    int fa = rows.idx[rows.start[a]], fb = rows.idx[rows.start[b]];
    int ka = rows.start[a + 1] - rows.start[a], kb = rows.start[b + 1] - rows.start[b];
    return fa != fb ? fa < fb : ka < kb;
  });
  std::vector<Run> runs;
  std::vector<double> stencil;
  int params = 0;
  for (size_t h = 0; h < held.size();) {
    int i0 = held[h];
    int order = rows.start[i0 + 1] - rows.start[i0] - 1;
    if (order > kMostOrder) return false;
    Run run;
    run.order = order, run.first = rows.idx[rows.start[i0]];
    stencil.resize(order + 1);
    for (int t = 0; t <= order; ++t) stencil[t] = ((order - t) % 2 ? -1.0 : 1.0) * binom(order, t);
    // the first row sets the units of its columns (its entries over the stencil), each later row's
    // factor comes from its first column and its last column's unit from that factor
    for (int t = 0; t <= order; ++t) run.unit.push_back(rows.val[rows.start[i0] + t] / stencil[t]);
    size_t g = h + 1;
    while (g < held.size()) {
      int i = held[g];
      int f = rows.idx[rows.start[i]];
      if (rows.start[i + 1] - rows.start[i] - 1 != order || f != run.first + static_cast<int>(g - h)) break;
      const double* v = &rows.val[rows.start[i]];
      double rho = v[0] / stencil[0] / run.unit[f - run.first];
      if (!(std::isfinite(rho) && rho != 0)) return false;
      run.unit.push_back(v[order] / stencil[order] / rho);
      for (int t = 0; t <= order; ++t) {
        double want = rho * stencil[t] * run.unit[f - run.first + t];
        if (!(std::fabs(v[t] - want) <= kStencilTol * std::fabs(v[t]))) return false;
      }
      ++g;
    }
    run.last = run.first + static_cast<int>(run.unit.size()) - 1;
    run.param = params;
    params += order;
    runs.push_back(std::move(run));
    h = g;
  }
  // the columns: per column the first run that takes it, -1 for none
  std::vector<int> owner(n, -1), cover(n, 0);
  for (int r = 0; r < static_cast<int>(runs.size()); ++r)
    for (int j = runs[r].first; j <= runs[r].last; ++j) {
      if (owner[j] < 0) owner[j] = r;
      ++cover[j];
    }
  std::vector<int> freeParam(n, -1);
  for (int j = 0; j < n; ++j)
    if (owner[j] < 0 && cs[j] == kOff) freeParam[j] = params++;
  if (params > kMostParams) return false;
  int k = params;
  // Z: per column its entries (parameter, value); a run's columns: its Legendre polynomials over the
  // run's columns taken into [-1, 1], each over the column's unit
  auto basis = [&](const Run& run, int j, double* p) {
    int len = run.last - run.first;
    double t = len > 0 ? 2.0 * (j - run.first) / len - 1 : 0.0;
    double u = run.unit[j - run.first];
    double before = 0, prev = 0;  // P_{q-2}, P_{q-1}
    for (int q = 0; q < run.order; ++q) {
      double v = q == 0 ? 1.0 : q == 1 ? t : ((2 * q - 1) * t * prev - (q - 1) * before) / q;
      before = prev, prev = v;
      p[q] = v / u;
    }
  };
  std::vector<int> zstart(n + 1, 0), zidx;
  std::vector<double> zval, poly(kMostOrder + 1);
  for (int j = 0; j < n; ++j) {
    if (owner[j] >= 0) {
      const Run& run = runs[owner[j]];
      basis(run, j, poly.data());
      for (int q = 0; q < run.order; ++q) zidx.push_back(run.param + q), zval.push_back(poly[q]);
    } else if (freeParam[j] >= 0) {
      zidx.push_back(freeParam[j]), zval.push_back(1.0);
    }
    zstart[j + 1] = static_cast<int>(zidx.size());
  }
  // the constraints: a column taken by several runs has one value; a fixed column taken by a run its side
  std::vector<double> cmat, crhs;  // column-major k x r (each constraint a column of C')
  for (int j = 0; j < n; ++j) {
    if (owner[j] < 0) continue;
    bool fixed = cs[j] != kOff;
    if (cover[j] == 1 && !fixed) continue;
    std::vector<double> own(k, 0.0);
    for (int e = zstart[j]; e < zstart[j + 1]; ++e) own[zidx[e]] = zval[e];
    if (fixed) {
      cmat.insert(cmat.end(), own.begin(), own.end());
      crhs.push_back(cs[j] == kAtUp ? d.cup[j] : d.clo[j]);
    }
    for (int r = owner[j] + 1; r < static_cast<int>(runs.size()); ++r) {
      const Run& run = runs[r];
      if (j < run.first || j > run.last) continue;
      std::vector<double> c = own;
      basis(run, j, poly.data());
      for (int q = 0; q < run.order; ++q) c[run.param + q] -= poly[q];
      cmat.insert(cmat.end(), c.begin(), c.end());
      crhs.push_back(0.0);
    }
  }
  int r = static_cast<int>(crhs.size());
  if (r > k) return false;
  // the fixed columns no run takes, at their sides
  std::vector<double> xc(n, 0.0);
  for (int j = 0; j < n; ++j)
    if (cs[j] != kOff) xc[j] = cs[j] == kAtUp ? d.cup[j] : d.clo[j];
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(xc[j]) || std::fabs(xc[j]) >= kInf) return false;
  // the reduced objective: H = Z'QZ, h = Z'(c + Q xc) (xc on the columns no run takes; the runs'
  // fixed columns come in through the constraints)
  std::vector<double> xu(n, 0.0), g0(n);
  for (int j = 0; j < n; ++j)
    if (owner[j] < 0) xu[j] = xc[j];
  d.qTimes(xu.data(), g0.data());
  for (int j = 0; j < n; ++j) g0[j] += d.cost[j];
  std::vector<double> hvec(k, 0.0), H(static_cast<size_t>(k) * k, 0.0);
  for (int j = 0; j < n; ++j)
    for (int e = zstart[j]; e < zstart[j + 1]; ++e) hvec[zidx[e]] += zval[e] * g0[j];
  // columns of Z by parameter
  std::vector<std::vector<std::pair<int, double>>> zcol(k);
  for (int j = 0; j < n; ++j)
    for (int e = zstart[j]; e < zstart[j + 1]; ++e) zcol[zidx[e]].emplace_back(j, zval[e]);
  std::vector<double> zj(n, 0.0), qz(n);
  for (int a = 0; a < k; ++a) {
    for (auto& [j, v] : zcol[a]) zj[j] = v;
    std::fill(qz.begin(), qz.end(), 0.0);
    // Q z over z's support (Q by its lower triangle column-wise)
    for (auto& [j, v] : zcol[a])
      for (int t = d.qstart[j]; t < d.qstart[j + 1]; ++t) {
        int i = d.qidx[t];
        qz[i] += d.qval[t] * v;
      }
    for (int j = 0; j < n; ++j)
      for (int t = d.qstart[j]; t < d.qstart[j + 1]; ++t)
        if (d.qidx[t] != j && zj[d.qidx[t]] != 0) qz[j] += d.qval[t] * zj[d.qidx[t]];
    for (auto& [j, v] : zcol[a]) zj[j] = 0;
    for (int j = 0; j < n; ++j) {
      if (qz[j] == 0) continue;
      for (int e = zstart[j]; e < zstart[j + 1]; ++e) H[static_cast<size_t>(a) * k + zidx[e]] += zval[e] * qz[j];
    }
  }
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < a; ++b) {
      double v = 0.5 * (H[static_cast<size_t>(a) * k + b] + H[static_cast<size_t>(b) * k + a]);
      H[static_cast<size_t>(a) * k + b] = H[static_cast<size_t>(b) * k + a] = v;
    }
  // [H C'; C 0] [p; -mu] = [-h; e]: a dense LU with partial pivoting, refined twice
  int N = k + r;
  std::vector<double> kkt(static_cast<size_t>(N) * N, 0.0), rhs(N, 0.0);
  for (int a = 0; a < k; ++a) {
    for (int b = 0; b < k; ++b) kkt[static_cast<size_t>(a) * N + b] = H[static_cast<size_t>(a) * k + b];
    rhs[a] = -hvec[a];
  }
  for (int c = 0; c < r; ++c) {
    for (int a = 0; a < k; ++a)
      kkt[static_cast<size_t>(k + c) * N + a] = kkt[static_cast<size_t>(a) * N + k + c] = cmat[static_cast<size_t>(c) * k + a];
    rhs[k + c] = crhs[c];
  }
  DenseLu lu;
  if (!lu.factor(kkt, N)) return false;
  std::vector<double> sol = rhs, res(N);
  lu.solve(sol);
  // Refined on the face's own terms: the reduced gradient Z'(c + Q x) at the point Z p itself, each
  // sum without rounding's loss (H and h, summed over thousands of columns, are off by their
  // rounding, and the multipliers of long runs, sums of the gradient to the K-th order, turned
  // residuals of 1e-10 there into ones far beyond the check's at the middle of a run)
  std::vector<double> xp(n), gp(n);
  for (int round = 0; round < 3; ++round) {
    for (int j = 0; j < n; ++j) {
      if (owner[j] < 0 && cs[j] != kOff) {
        xp[j] = xc[j];
        continue;
      }
      QpTwoSum t;
      for (int e = zstart[j]; e < zstart[j + 1]; ++e) t.addProduct(zval[e], sol[zidx[e]]);
      xp[j] = t.value();
    }
    d.qTimes(xp.data(), gp.data());
    for (int j = 0; j < n; ++j) gp[j] += d.cost[j];
    for (int a = 0; a < k; ++a) {
      QpTwoSum t;
      for (auto& [j, v] : zcol[a]) t.addProduct(-v, gp[j]);
      for (int c = 0; c < r; ++c) t.addProduct(-cmat[static_cast<size_t>(c) * k + a], sol[k + c]);
      res[a] = t.value();
    }
    for (int c = 0; c < r; ++c) {
      QpTwoSum t;
      t.add(crhs[c]);
      for (int a = 0; a < k; ++a) t.addProduct(-cmat[static_cast<size_t>(c) * k + a], sol[a]);
      res[k + c] = t.value();
    }
    lu.solve(res);
    for (int a = 0; a < N; ++a) sol[a] += res[a];
  }
  std::vector<double> p(sol.begin(), sol.begin() + k);
  for (double v : p)
    if (!std::isfinite(v)) return false;
  // the constraints the rank left out must hold too
  for (int c = 0; c < r; ++c) {
    double v = -crhs[c], size = std::fabs(crhs[c]);
    for (int a = 0; a < k; ++a) v += cmat[static_cast<size_t>(c) * k + a] * p[a], size += std::fabs(cmat[static_cast<size_t>(c) * k + a] * p[a]);
    if (!(std::fabs(v) <= 1e-9 * (1 + size))) return false;
  }
  // the point
  std::vector<double> xs(n);
  for (int j = 0; j < n; ++j) {
    if (owner[j] < 0 && cs[j] != kOff) {
      xs[j] = xc[j];
      continue;
    }
    double v = 0;
    for (int e = zstart[j]; e < zstart[j + 1]; ++e) v += zval[e] * p[zidx[e]];
    xs[j] = cs[j] != kOff ? xc[j] : v;
    if (!std::isfinite(v)) return false;
  }
  // the multipliers: A_WF' y = (c + Q x)_F
  std::vector<double> g(n);
  d.qTimes(xs.data(), g.data());
  for (int j = 0; j < n; ++j) g[j] += d.cost[j];
  std::vector<double> ys;
  if (!chainMultipliers(rows, held, runs, cs, g, ys)) return false;
  x.swap(xs), y.swap(ys);
  return true;
}

}  // namespace qlvo
