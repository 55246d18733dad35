// Mehrotra's predictor-corrector for convex QPs. Every row with sides apart gets a variable w = its
// value (A_I x - w = 0), rows whose sides meet stay equalities (A_E x = b); each finite side of a
// column or of such a w has a slack s >= 0 and a multiplier z >= 0 (v - l - s_l = 0, u - v - s_u = 0,
// s z = mu). Eliminating the slacks, multipliers and w leaves the quasi-definite augmented system
//   [Q + D_x + dp I      A'          ] [ dx]   [ r_x ]
//   [ A            -(G + dd I)       ] [-dy] = [ r_y ]
// with D = z_l / s_l + z_u / s_u per variable and G = 1 / D_w on the rows with a w (0 on the
// equalities), factored without pivoting (slp/linalg.h) once per step and solved twice (the
// predictor and the corrector), each solve refined against the matrix without its regularisation
// (but for a free column's primal one).
#include "qp/qp_pdipm.h"
#include "qp/qp_pdipm_tuning.h"

#include "slp/slp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qlvo {

namespace {

using namespace pdipm;  // (its tuning: qp_pdipm_tuning.h)

enum RowKind : char { kFreeRow, kEqualRow, kSidedRow };

struct Method {
  const QpData& d;
  int n, m, N;
  std::vector<double> lo, up;  // sides of the bounded variables: the columns, then the rows' w
  std::vector<char> hasL, hasU, fixedCol;
  std::vector<RowKind> kind;
  int sides = 0;  // slack pairs
  SymMatrix kkt;
  std::vector<int> diagPos, qPos, aPos;
  std::vector<double> reg;
  double regP = kRegPrimal, regD = kRegDual;
  double rowsMiss = 0;  // the last solve's rows' residual (see kRowsMissShare), as residuals() measures it
  double freeShare = 1;  // a free column's primal regularisation, as a share of regP
  double farShare = 1;   // that of a column far from its sides (see kFarShare)
  double boost = 1;  // both regularisations' factor for this step's factor (after a breakdown)
  int raises = 0;
  Ldlt ldlt;
  // iterate
  std::vector<double> x, w, y, sl, zl, su, zu;
  // residuals
  std::vector<double> rx, rw, rp, rl, ru, dvec;

  Method(const QpData& data, const std::vector<double>& cLo, const std::vector<double>& cUp,
         const std::vector<double>& rLo, const std::vector<double>& rUp, bool rowsStart)
      : d(data), n(data.n), m(data.m), N(data.n + data.m) {
    lo.assign(N, -INFINITY), up.assign(N, INFINITY);
    hasL.assign(N, 0), hasU.assign(N, 0), fixedCol.assign(n, 0), kind.assign(m, kFreeRow);
    for (int j = 0; j < n; ++j) {
      lo[j] = cLo[j], up[j] = cUp[j];
      if (std::isfinite(lo[j]) && lo[j] == up[j]) fixedCol[j] = 1;
      else hasL[j] = std::isfinite(lo[j]), hasU[j] = std::isfinite(up[j]);
    }
    for (int i = 0; i < m; ++i) {
      bool l = std::isfinite(rLo[i]), u = std::isfinite(rUp[i]);
      if (l && u && rLo[i] == rUp[i]) kind[i] = kEqualRow;
      else if (l || u) kind[i] = kSidedRow;
      lo[n + i] = rLo[i], up[n + i] = rUp[i];
      if (kind[i] == kSidedRow) hasL[n + i] = l, hasU[n + i] = u;
    }
    for (int k = 0; k < N; ++k) sides += hasL[k] + hasU[k];
    rowsAlone = rowsStart && m > 0;
    for (int j = 0; j < n && rowsAlone; ++j) rowsAlone = !fixedCol[j] && !hasL[j] && !hasU[j];
    for (int i = 0; i < m && rowsAlone; ++i) rowsAlone = kind[i] == kSidedRow;
    if (rowsAlone) regD = 0;
    double least = INFINITY, most = 0;
    for (int k = 0; k < d.astart[n]; ++k)
      if (d.aval[k] != 0) least = std::min(least, std::fabs(d.aval[k])), most = std::max(most, std::fabs(d.aval[k]));
    if (most > kFarSpread * least) farShare = kFarShare;
    proxRows = m > 0;
    for (int i = 0; i < m && proxRows; ++i) proxRows = kind[i] != kEqualRow;
    pattern();
  }
  bool rowsAlone = false;  // no column with a side, every row an inequality (see Method's start)
  bool proxRows = false;   // no row whose sides meet: the rows' regularisation kept in the solves (see above)
  bool apartTaken = false;  // started apart (see kApartSteps)
  bool rowsOwn = false;     // rows' dual regularisation within their reach (see kRegRowOwnShare)
  bool rowsOwnLeft = false;  // ... and left for good

  // The augmented matrix's pattern (lower triangle by columns) and each source entry's place in it
  void pattern() {
    std::vector<std::vector<std::pair<int, int>>> cols(N);  // (row, place id)
    int nq = d.qstart[n], na = d.astart[n];
    qPos.assign(nq, -1), aPos.assign(na, -1), diagPos.assign(N, -1);
    for (int j = 0; j < N; ++j) cols[j].push_back({j, -1 - j});
    for (int j = 0; j < n; ++j) {
      for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
        int i = d.qidx[k];
        if (i >= j) cols[j].push_back({i, k});
        else cols[i].push_back({j, k});
      }
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) cols[j].push_back({n + d.aidx[k], nq + k});
    }
    kkt.n = N;
    kkt.start.assign(N + 1, 0);
    for (int j = 0; j < N; ++j) {
      kkt.start[j] = static_cast<int>(kkt.row.size());
      for (auto [r, id] : cols[j]) {
        int at = static_cast<int>(kkt.row.size());
        kkt.row.push_back(r);
        if (id < 0) diagPos[-1 - id] = at;
        else if (id < nq) qPos[id] = at;
        else aPos[id - nq] = at;
      }
    }
    kkt.start[N] = static_cast<int>(kkt.row.size());
    kkt.val.assign(kkt.row.size(), 0.0);
    reg.assign(N, 0.0);
  }

  // A bounded column's primal regularisation (regP the run's, raised by a breakdown's boost): kFarShare
  // of it far from its sides on rows that spread widely, and that over the square of the distance to
  // the side its last step (kRegFarMove or more) went toward (1 at least), down to kRegTowardLeast of
  // regP (see there)
  double ownRegularisation(int j, double dv, double regP) const {
    double own = dv < regP ? farShare * regP : regP;
    if (static_cast<int>(dx.size()) != n || !(std::fabs(dx[j]) >= kRegFarMove)) return own;
    bool down = dx[j] < 0;
    if (down ? hasL[j] : hasU[j]) {
      double reach = std::max(1.0, down ? sl[j] : su[j]);
      return std::max(own / (reach * reach), kRegTowardLeast * regP);
    }
    return own;
  }

  // A row's dual regularisation (regD the run's): not above kRegRowOwnShare of its reach where that is
  // smaller, down to kRegRowOwnLeast of regD (a raise after a breakdown kept whole)
  double regDOwn(int i, double regD, const std::vector<double>& reach) const {
    if (!rowsOwn || proxRows || boost > 1 || kind[i] != kEqualRow || !(reach[i] < regD)) return regD;
    return std::max(kRegRowOwnShare * reach[i], kRegRowOwnLeast * regD);
  }

  // The matrix's values for the scaling dvec (per bounded variable; the columns' part used as it is)
  void values(const std::vector<double>& dv, const std::vector<double>& rowG) {
    std::fill(kkt.val.begin(), kkt.val.end(), 0.0);
    // (on rows alone, whose dual regularisation is 0, a boost starts from kRegDual / kRegRaise)
    double regP = this->regP * boost;
    double regD = boost > 1 ? (this->regD > 0 ? this->regD : kRegDual / kRegRaise) * boost : this->regD;
    for (int j = 0; j < n; ++j) {
      for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
        if (!fixedCol[j] && !fixedCol[d.qidx[k]]) kkt.val[qPos[k]] += d.qval[k];
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (!fixedCol[j] && kind[d.aidx[k]] != kFreeRow) kkt.val[aPos[k]] = d.aval[k];
      bool free = !(hasL[j] || hasU[j]);
      double own = free || fixedCol[j] ? regP : ownRegularisation(j, dv[j], regP);
      kkt.val[diagPos[j]] = fixedCol[j] ? 1.0 : dv[j] + (free ? freeShare * regP : own);
      // (a free column's primal regularisation stays in the matrix the solves are refined against: a
      // proximal term. Refined against the matrix without it, the steps' parts along the Hessian's and
      // the rows' common null directions grew as the residuals' rounding over 0, and on flat QPs with
      // copied rows the point ran 1e5-1e7 out along them: answers exact only in exact arithmetic, and
      // 9-190 steps where it now takes 3-16)
      reg[j] = fixedCol[j] || free ? 0.0 : own;
    }
    // (each row's reach: its slack term and its columns' a^2 over their pivots' regularised part, the
    // Hessian left out; a row's dual regularisation kept within it, see kRegRowOwnLeast)
    std::vector<double> rowReach(m, 0.0);
    if (rowsOwn && !proxRows) {
      for (int i = 0; i < m; ++i) rowReach[i] = rowG[i];
      for (int j = 0; j < n; ++j) {
        if (fixedCol[j]) continue;
        double piv = kkt.val[diagPos[j]];
        for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
          if (kind[d.aidx[k]] != kFreeRow) rowReach[d.aidx[k]] += d.aval[k] * d.aval[k] / piv;
      }
    }
    for (int i = 0; i < m; ++i) {
      double rd = regDOwn(i, regD, rowReach);
      kkt.val[diagPos[n + i]] = kind[i] == kFreeRow ? -1.0 : -(rowG[i] + rd);
      // (on rows alone of inequalities, the unraised part left in the matrix refined against)
      double kept = proxRows ? std::min({regD, this->regD, kRegDual}) : 0.0;
      reg[n + i] = kind[i] == kFreeRow ? 0.0 : -(rd - kept);
    }
  }

  double v(int k) const { return k < n ? x[k] : w[k - n]; }

  // Residuals at the iterate; the measures returned: rows', first-order conditions', gap's (relative)
  void residuals(double& pres, double& dres, double& mu) {
    std::vector<double> ax(m), qx(n);
    d.aTimes(x.data(), ax.data());
    d.qTimes(x.data(), qx.data());
    rx.assign(n, 0.0), rw.assign(m, 0.0), rp.assign(m, 0.0), rl.assign(N, 0.0), ru.assign(N, 0.0);
    // (each row's and side's residual over 1 + its side's magnitude: under bounds of 1e7 a residual
    // over the largest side left rows off by 0.1, which the check refused)
    double cscale = 1;
    pres = dres = 0;
    for (int i = 0; i < m; ++i) {
      double size = 1;
      if (kind[i] == kEqualRow) rp[i] = ax[i] - lo[n + i], size += std::fabs(lo[n + i]);
      else if (kind[i] == kSidedRow) rp[i] = ax[i] - w[i], rw[i] = y[i] - zl[n + i] + zu[n + i], size += std::fabs(w[i]);
      pres = std::max(pres, std::fabs(rp[i]) / size);
      dres = std::max(dres, std::fabs(rw[i]));
    }
    for (int j = 0; j < n; ++j) {
      cscale = std::max(cscale, std::fabs(d.cost[j]));
      if (fixedCol[j]) continue;
      double g = qx[j] + d.cost[j] - zl[j] + zu[j];
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) g -= d.aval[k] * y[d.aidx[k]];
      rx[j] = g;
      dres = std::max(dres, std::fabs(g));
    }
    double sz = 0;
    for (int k = 0; k < N; ++k) {
      if (hasL[k]) rl[k] = v(k) - lo[k] - sl[k], sz += sl[k] * zl[k];
      if (hasU[k]) ru[k] = up[k] - v(k) - su[k], sz += su[k] * zu[k];
      if (hasL[k]) pres = std::max(pres, std::fabs(rl[k]) / (1 + std::fabs(lo[k])));
      if (hasU[k]) pres = std::max(pres, std::fabs(ru[k]) / (1 + std::fabs(up[k])));
    }
    mu = sides ? sz / sides : 0;
    double f = 0;
    for (int j = 0; j < n; ++j) f += d.cost[j] * x[j] + 0.5 * x[j] * qx[j];
    dres /= cscale;
    gap = sz / (1 + std::fabs(f));
  }
  double gap = 0;

  // The Newton direction for the complementarity targets rcl, rcu (s z + ... = these): dx, dy, dw,
  // dsl, dzl, dsu, dzu. False where the solve lost its accuracy.
  std::vector<double> dx, dw, dy, dsl, dzl, dsu, dzu;
  bool direction(const std::vector<double>& rcl, const std::vector<double>& rcu) {
    std::vector<double> e(N, 0.0), rhs(N, 0.0);
    for (int k = 0; k < N; ++k) {
      if (hasL[k]) e[k] += (zl[k] * rl[k] - rcl[k]) / sl[k];
      if (hasU[k]) e[k] += (rcu[k] - zu[k] * ru[k]) / su[k];
    }
    for (int j = 0; j < n; ++j) rhs[j] = fixedCol[j] ? 0.0 : -rx[j] - e[j];
    for (int i = 0; i < m; ++i)
      rhs[n + i] = kind[i] == kEqualRow   ? -rp[i]
                   : kind[i] == kSidedRow ? -rp[i] - (rw[i] + e[n + i]) / dvec[n + i]
                                          : 0.0;
    std::vector<double> b = rhs;
    SolveAccuracy acc = refinedSolve(kkt, ldlt, reg, rhs);
    if (!(acc.solve <= kSolveAccuracy)) {
      // GMRES on the factor against the matrix without its regularisation
      SymMatrix plain = kkt;
      for (int k = 0; k < N; ++k) plain.val[diagPos[k]] -= reg[k];
      if (!(krylovRefine(plain, ldlt, b, rhs, kKrylovSteps, 1e-12, ldlt.stop) <= kBackward) &&
          !(acc.factor <= kFactorAccuracy))
        return false;
    }
    dx.assign(rhs.begin(), rhs.begin() + n);
    dy.assign(m, 0.0), dw.assign(m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (kind[i] == kFreeRow) continue;
      dy[i] = -rhs[n + i];
      if (kind[i] == kSidedRow) dw[i] = (-rw[i] - e[n + i] - dy[i]) / dvec[n + i];
    }
    // (the rows' residual the direction leaves against the matrix without its regularisation, where
    // the run may cut that: see kRowsMissShare)
    rowsMiss = 0;
    if (farShare < 1 && !proxRows) {
      std::vector<double> adx(m);
      d.aTimes(dx.data(), adx.data());
      for (int i = 0; i < m; ++i) {
        if (kind[i] == kFreeRow) continue;
        double size = 1 + std::fabs(kind[i] == kEqualRow ? lo[n + i] : w[i]);
        rowsMiss = std::max(rowsMiss, std::fabs(adx[i] - (kind[i] == kSidedRow ? dw[i] : 0.0) + rp[i]) / size);
      }
    }
    dsl.assign(N, 0.0), dzl.assign(N, 0.0), dsu.assign(N, 0.0), dzu.assign(N, 0.0);
    for (int k = 0; k < N; ++k) {
      double dv = k < n ? dx[k] : dw[k - n];
      if (hasL[k]) dsl[k] = dv + rl[k], dzl[k] = (rcl[k] - zl[k] * dsl[k]) / sl[k];
      if (hasU[k]) dsu[k] = -dv + ru[k], dzu[k] = (rcu[k] - zu[k] * dsu[k]) / su[k];
    }
    return true;
  }
  // A direction kept aside, and a direction added to the current one
  struct Dir {
    std::vector<double> dx, dw, dy, dsl, dzl, dsu, dzu;
  };
  Dir kept() const { return Dir{dx, dw, dy, dsl, dzl, dsu, dzu}; }
  void restore(const Dir& t) { dx = t.dx, dw = t.dw, dy = t.dy, dsl = t.dsl, dzl = t.dzl, dsu = t.dsu, dzu = t.dzu; }
  void add(const Dir& t) {
    auto plus = [](std::vector<double>& a, const std::vector<double>& b) {
      for (size_t k = 0; k < a.size(); ++k) a[k] += b[k];
    };
    plus(dx, t.dx), plus(dw, t.dw), plus(dy, t.dy), plus(dsl, t.dsl), plus(dzl, t.dzl), plus(dsu, t.dsu);
    plus(dzu, t.dzu);
  }
  // The Newton direction that changes the products by rcl, rcu and leaves every residual as it is
  bool centring(const std::vector<double>& rcl, const std::vector<double>& rcu) {
    std::vector<double> keep[5] = {rx, rw, rp, rl, ru};
    for (auto* r : {&rx, &rw, &rp, &rl, &ru}) std::fill(r->begin(), r->end(), 0.0);
    bool solved = direction(rcl, rcu);
    rx.swap(keep[0]), rw.swap(keep[1]), rp.swap(keep[2]), rl.swap(keep[3]), ru.swap(keep[4]);
    return solved;
  }
  // The longest steps (at most 1) that keep the slacks and the multipliers nonnegative
  void longest(double& ap, double& ad) const {
    ap = ad = 1;
    for (int k = 0; k < N; ++k) {
      if (hasL[k]) {
        if (dsl[k] < 0) ap = std::min(ap, -sl[k] / dsl[k]);
        if (dzl[k] < 0) ad = std::min(ad, -zl[k] / dzl[k]);
      }
      if (hasU[k]) {
        if (dsu[k] < 0) ap = std::min(ap, -su[k] / dsu[k]);
        if (dzu[k] < 0) ad = std::min(ad, -zu[k] / dzu[k]);
      }
    }
  }
  // (trace) what holds the step: the variable whose slack or multiplier reaches 0 first
  void blockers(FILE* f) const {
    double ap = 1, ad = 1;
    int kp = -1, kd = -1;
    char wp = ' ', wd = ' ';
    for (int k = 0; k < N; ++k) {
      if (hasL[k] && dsl[k] < 0 && -sl[k] / dsl[k] < ap) ap = -sl[k] / dsl[k], kp = k, wp = 'l';
      if (hasL[k] && dzl[k] < 0 && -zl[k] / dzl[k] < ad) ad = -zl[k] / dzl[k], kd = k, wd = 'l';
      if (hasU[k] && dsu[k] < 0 && -su[k] / dsu[k] < ap) ap = -su[k] / dsu[k], kp = k, wp = 'u';
      if (hasU[k] && dzu[k] < 0 && -zu[k] / dzu[k] < ad) ad = -zu[k] / dzu[k], kd = k, wd = 'u';
    }
    auto say = [&](const char* what, int k, char w, double a) {
      if (k < 0) return;
      double sv = w == 'l' ? sl[k] : su[k], zv = w == 'l' ? zl[k] : zu[k];
      std::fprintf(f, "   %s %.3f at %s %d side %c box [%.3g, %.3g] v %.4g s %.2e z %.2e ds %.2e dz %.2e\n", what, a,
                   k < n ? "col" : "row", k < n ? k : k - n, w, lo[k], up[k], v(k), sv, zv,
                   w == 'l' ? dsl[k] : dsu[k], w == 'l' ? dzl[k] : dzu[k]);
    };
    say("primal", kp, wp, ap), say("dual", kd, wd, ad);
  }
  // The row of the largest residual (over 1 + its side, as residuals() measures it; -1 where every row
  // is met exactly)
  int worstRow() const {
    int ip = -1;
    double bp = 0;
    for (int i = 0; i < m; ++i) {
      double size = 1 + std::fabs(kind[i] == kEqualRow ? lo[n + i] : w[i]);
      if (std::fabs(rp[i]) / size > bp) bp = std::fabs(rp[i]) / size, ip = i;
    }
    return ip;
  }
  // (trace) the row of the largest residual and the column of the largest first-order residual, with
  // their sides, values (a row's A x) and multipliers
  void worst(FILE* f) const {
    int ip = worstRow(), jd = -1;
    double bd = 0;
    for (int j = 0; j < n; ++j)
      if (std::fabs(rx[j]) > bd) bd = std::fabs(rx[j]), jd = j;
    if (ip >= 0)
      std::fprintf(f, "   rows: row %d (%s) residual %.2e sides [%.3g, %.3g] value %.4g multiplier %.3g\n", ip,
                   kind[ip] == kEqualRow ? "equal" : "sided", rp[ip], lo[n + ip], up[n + ip],
                   rp[ip] + (kind[ip] == kEqualRow ? lo[n + ip] : w[ip]), y[ip]);
    if (jd >= 0)
      std::fprintf(f, "   first order: col %d residual %.2e box [%.3g, %.3g] x %.4g zl %.3g zu %.3g\n", jd, rx[jd],
                   lo[jd], up[jd], x[jd], zl[jd], zu[jd]);
  }
  bool factor() {
    dvec.assign(N, 0.0);
    std::vector<double> g(m, 0.0);
    for (int k = 0; k < N; ++k) {
      if (hasL[k]) dvec[k] += zl[k] / sl[k];
      if (hasU[k]) dvec[k] += zu[k] / su[k];
    }
    for (int i = 0; i < m; ++i)
      if (kind[i] == kSidedRow) g[i] = 1 / dvec[n + i];
    values(dvec, g);
    return ldlt.factor(kkt, 1e-30) && !ldlt.stopped();
  }

  // A free column (no side, so no multiplier) in one row, an equality, whose multiplier is set where
  // the column's own first-order condition holds: y = (Qx + c)_j / a at the start's x. The start's y
  // is of the costs alone; such a column of curvature carries the objective's growth through that row
  // (an objective column z = a'x of the MIP relaxations with a Hessian: z is 1,415 at the optimum,
  // its row's multiplier 1 + 0.11 z = 155 there and about 1 in the start's y), and its residual left
  // the run's steps short from the fourth on, 0.36 to 0.06, until it gave up after 8 (17 steps from
  // the multiplier so set). Not carried along chains of such columns (a state's row's multiplier
  // from the next state's), whose multipliers' growth along the chain this start would take as well.
  void freeColumnRows(const std::vector<double>& qx) {
    for (int j = 0; j < n; ++j) {
      if (fixedCol[j] || hasL[j] || hasU[j]) continue;
      int row = -1, count = 0;
      double a = 0;
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (d.aval[k] != 0 && kind[d.aidx[k]] != kFreeRow) ++count, row = d.aidx[k], a = d.aval[k];
      if (count == 1 && kind[row] == kEqualRow) y[row] = (qx[j] + d.cost[j]) / a;
    }
  }

  // Mehrotra's start: x the least-squares point of the unit-scaled system, the slacks and
  // multipliers from it shifted inside by the usual rules; apart (see kApartSteps), x and y from the
  // system's two parts (the targets and the rows; the costs) solved apart
  bool start(bool apart) {
    x.assign(n, 0.0), w.assign(m, 0.0), y.assign(m, 0.0);
    sl.assign(N, 0.0), zl.assign(N, 0.0), su.assign(N, 0.0), zu.assign(N, 0.0);
    std::vector<double> unit(N, 1.0), g(m, 0.0);
    for (int i = 0; i < m; ++i)
      if (kind[i] == kSidedRow) g[i] = 1;
    values(unit, g);
    if (!ldlt.factor(kkt, 1e-30) || ldlt.stopped()) return false;
    auto target = [&](int k) {  // the point of the variable's sides nearest 0
      return std::clamp(0.0, std::isfinite(lo[k]) ? lo[k] : -INFINITY, std::isfinite(up[k]) ? up[k] : INFINITY);
    };
    std::vector<double> rhs(N, 0.0), fixedAx(m, 0.0), xf(n, 0.0);
    for (int j = 0; j < n; ++j)
      if (fixedCol[j]) xf[j] = lo[j];
    d.aTimes(xf.data(), fixedAx.data());
    std::vector<double> qf(n, 0.0);
    d.qTimes(xf.data(), qf.data());
    for (int j = 0; j < n; ++j) rhs[j] = fixedCol[j] ? lo[j] : -d.cost[j] - qf[j] + target(j);
    for (int i = 0; i < m; ++i)
      rhs[n + i] = kind[i] == kEqualRow   ? lo[n + i] - fixedAx[i]
                   : kind[i] == kSidedRow ? target(n + i) - fixedAx[i]
                                          : 0.0;
    std::vector<double> held = rhs;
    refinedSolve(kkt, ldlt, reg, rhs);
    for (int j = 0; j < n; ++j) x[j] = rhs[j];
    for (int i = 0; i < m; ++i) y[i] = kind[i] == kFreeRow ? 0.0 : -rhs[n + i];
    apartTaken = false;
    if (apart && !rowsAlone) {  // x from the rows and the targets alone, y from the costs alone
      std::vector<double> prim = held;
      for (int j = 0; j < n; ++j) prim[j] = fixedCol[j] ? lo[j] : target(j);
      refinedSolve(kkt, ldlt, reg, prim);
      // taken where the joint x lies kApartOut times farther beyond its sides (the shift every slack takes)
      auto beyond = [&](const std::vector<double>& p) {
        std::vector<double> ap(m);
        d.aTimes(p.data(), ap.data());
        double b = 0;
        for (int k = 0; k < N; ++k) {
          if (k >= n && kind[k - n] != kSidedRow) continue;
          double v = k < n ? p[k] : ap[k - n];
          if (hasL[k]) b = std::max(b, lo[k] - v);
          if (hasU[k]) b = std::max(b, v - up[k]);
        }
        return b;
      };
      if (beyond(prim) * kApartOut < beyond(x)) {
        apartTaken = true;
        for (int j = 0; j < n; ++j) x[j] = prim[j];
        for (int i = 0; i < m; ++i) y[i] = kind[i] == kFreeRow ? 0.0 : -(rhs[n + i] - prim[n + i]);
      }
    }
    if (rowsAlone) {  // the rows' multipliers with every row held (see the QPs of rows alone above)
      values(unit, std::vector<double>(m, 0.0));
      // (rows found dependent by the factor: the unit system's multipliers kept)
      bool factored = ldlt.factor(kkt, 1e-30);
      if (ldlt.stopped()) return false;
      if (factored) {
        refinedSolve(kkt, ldlt, reg, held);
        bool finite = true;
        for (int i = 0; i < m && finite; ++i) finite = std::isfinite(held[n + i]);
        if (finite)
          for (int i = 0; i < m; ++i) y[i] = -held[n + i];
      }
    }
    std::vector<double> ax(m), qx(n);
    d.aTimes(x.data(), ax.data());
    d.qTimes(x.data(), qx.data());
    for (int i = 0; i < m; ++i) w[i] = kind[i] == kSidedRow ? ax[i] : 0.0;
    std::vector<double> red(N, 0.0);
    // Under a Hessian on most columns, the columns' multipliers from the reduced costs at the point
    // with each column that lies beyond its box by more than kFarOut of the box's width moved to
    // the box: the least-squares point solves Q x + c - A'y = target - x, whose reduced costs at x
    // itself are of x's distance from the target, not of the costs' and curvature's; where Q
    // dominates the unit scaling (random sparse Hessians of entries 1e4 under costs of 5e3, box
    // [0.1, 10], the point out by 2 to 1,000) the multipliers started at 1e-3 of their size at the
    // optimum, mu grew for 30 steps of 0.03-0.2 while the rows were met, and the run took 37-43
    // steps at 5,000 columns (13-17 taken so; CVXQP's shape at 1,000 columns 21-23 steps, 9-12 so).
    // (Not columns just beyond their box, dense Hessians over boxes [0, 1] the point left by 3 %:
    // 10 steps took 12-13 with them moved; nor on LP-like QPs, whose reduced costs are the costs' on
    // most columns either way: on one of the degenerate ones so started the run stalled, and the
    // method took 225 steps.)
    if (!qpLpLike(d)) {
      std::vector<double> inside = x;
      for (int j = 0; j < n; ++j) {
        double in = std::clamp(x[j], lo[j], up[j]);
        if (std::fabs(x[j] - in) > kFarOut * (up[j] - lo[j])) inside[j] = in;
      }
      d.qTimes(inside.data(), qx.data());
    }
    freeColumnRows(qx);
    for (int j = 0; j < n; ++j) {
      double gj = qx[j] + d.cost[j];
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) gj -= d.aval[k] * y[d.aidx[k]];
      red[j] = gj;
    }
    for (int i = 0; i < m; ++i) red[n + i] = y[i];
    double smin = INFINITY, zmin = INFINITY;
    for (int k = 0; k < N; ++k) {
      // (z_l - z_u = the reduced cost: each side takes its sign's part, a lone side all of it)
      if (hasL[k]) sl[k] = v(k) - lo[k], zl[k] = hasU[k] ? std::max(red[k], 0.0) : red[k];
      if (hasU[k]) su[k] = up[k] - v(k), zu[k] = hasL[k] ? std::max(-red[k], 0.0) : -red[k];
      if (hasL[k]) smin = std::min(smin, sl[k]), zmin = std::min(zmin, zl[k]);
      if (hasU[k]) smin = std::min(smin, su[k]), zmin = std::min(zmin, zu[k]);
    }
    if (!sides) return true;
    double ds = std::max(-1.5 * smin, 0.0), dz = std::max(-1.5 * zmin, 0.0);
    double sz = 0, ssum = 0, zsum = 0;
    for (int k = 0; k < N; ++k) {
      if (hasL[k]) sl[k] += ds, zl[k] += dz, sz += sl[k] * zl[k], ssum += sl[k], zsum += zl[k];
      if (hasU[k]) su[k] += ds, zu[k] += dz, sz += su[k] * zu[k], ssum += su[k], zsum += zu[k];
    }
    double ds2 = sz > 0 && zsum > 0 ? 0.5 * sz / zsum : 1, dz2 = sz > 0 && ssum > 0 ? 0.5 * sz / ssum : 1;
    // (a floor for a start where every slack or multiplier was 0)
    ds2 = std::max(ds2, 1e-2), dz2 = std::max(dz2, 1e-2);
    for (int k = 0; k < N; ++k) {
      if (hasL[k]) sl[k] += ds2, zl[k] += dz2;
      if (hasU[k]) su[k] += ds2, zu[k] += dz2;
    }
    return true;
  }
};

double largest(const std::vector<double>& v) {
  double b = 0;
  for (double e : v) b = std::max(b, std::fabs(e));
  return b;
}

}  // namespace

int qpPdipmSides(const std::vector<double>& colLo, const std::vector<double>& colUp, const std::vector<double>& rowLo,
                 const std::vector<double>& rowUp) {
  int count = 0;
  auto add = [&](double lo, double up) {
    if (!(lo == up)) count += std::isfinite(lo) + std::isfinite(up);
  };
  for (size_t j = 0; j < colLo.size(); ++j) add(colLo[j], colUp[j]);
  for (size_t i = 0; i < rowLo.size(); ++i) add(rowLo[i], rowUp[i]);
  return count;
}

namespace {

bool runFrom(const QpData& d, const std::vector<double>& colLo, const std::vector<double>& colUp,
             const std::vector<double>& rowLo, const std::vector<double>& rowUp, int maxIter, double tol,
             FactorCap maxFill, const std::function<bool()>& stop,
             const std::function<bool(const std::vector<double>&, const std::vector<double>&)>& accept,
             const std::function<void(const std::vector<double>&)>& onStep, QpPdipmOut& out, bool offerNear,
             bool rowsStart, bool apart, bool& apartTaken) {
  out = QpPdipmOut{};
  // QLVO_PDIPM_TRACE set: the factor's size, each step's measures and step lengths, and the run's end
  // on stderr; at 2, also what held each step (the variable whose slack or multiplier met 0 first); at
  // 3, also where each step's largest residuals lie (Method::worst)
  static const bool trace = std::getenv("QLVO_PDIPM_TRACE") != nullptr;
  static const bool trace2 = trace && std::atoi(std::getenv("QLVO_PDIPM_TRACE")) >= 2;
  static const bool trace3 = trace && std::atoi(std::getenv("QLVO_PDIPM_TRACE")) >= 3;
  struct Said {
    QpPdipmOut& o;
    ~Said() {
      if (trace)
        std::fprintf(stderr, "pdipm: %s after %d steps\n", o.why.empty() ? "answered" : o.why.c_str(), o.iters);
    }
  } said{out};
  auto began = std::chrono::steady_clock::now();
  auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
  Method s(d, colLo, colUp, rowLo, rowUp, rowsStart);
  s.ldlt.stop = stop;
  if (!s.ldlt.analyse(s.kkt, maxFill) || s.ldlt.stopped()) return out.why = "no factor", false;
  if (!s.start(apart)) return out.why = "no start", false;
  apartTaken = s.apartTaken;
  double scale = 1;  // the data's magnitude
  for (int k = 0; k < s.N; ++k)
    for (double v : {s.lo[k], s.up[k]})
      if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
  for (int j = 0; j < d.n; ++j) scale = std::max(scale, std::fabs(d.cost[j]));
  bool common = d.qstart[d.n] > 0;  // a Hessian couples the two steps
  double best[3] = {INFINITY, INFINITY, INFINITY};
  int sinceBest[3] = {0, 0, 0};
  std::vector<double> rcl(s.N), rcu(s.N);
  int refused = 0, shortRun = 0, shrinkRun = 0, lagRun = 0, risingRun = 0, rises = 0, rowsStill = 0;
  double lastMu = INFINITY, lastDres = INFINITY, lastPres = INFINITY;
  double lastStep = INFINITY;
  double gapTol = tol;
  const double firstTol = tol;
  if (trace)
    std::fprintf(stderr, "pdipm: n %d m %d sides %d, factor of %zu entries (%.2f s)%s%s\n", d.n, d.m, s.sides,
                 s.ldlt.nonzeros(), since(), s.rowsAlone ? ", rows alone" : "", apartTaken ? ", started apart" : "");
  double lastAp = 0, lastAd = 0, lastSigma = 0;
  std::vector<double> heldX, heldY;  // an answer held back a step
  int heldAt = -1;
  auto ended = [&](const char* why) {
    if (!heldX.empty() && !(stop && stop())) {
      out.x = heldX, out.y = heldY, out.answeredAt = heldAt;
      heldX.clear();
      out.lastOffer = true;
      if (!accept || accept(out.x, out.y)) return true;
    }
    out.why = why;
    return false;
  };
  double lastGap = INFINITY;
  // ended, or else the last point offered where the run gives up, see kNearRows
  auto giveUp = [&](const char* why, int it) {
    if (ended(why)) return true;
    // (on rows alone its first-order residual too may stand at the solves' rounding, that of
    // multipliers far beyond the costs: fits of 2,002 points whose 3rd differences are held >= 0,
    // multipliers of 2e7, the residual at 2e-8 from step 13 on while the gap fell to 1e-15; offered,
    // the point passes as it is, where the runs after it took 0.19 s. And there its gap within the
    // first tolerance is enough: the caller may refuse answers unfinished, see qp_interior.cpp)
    double dresNear = s.rowsAlone ? kNearRows * tol : tol, gapNear = s.rowsAlone ? std::max(gapTol, firstTol) : gapTol;
    if (!offerNear || !(lastPres <= kNearRows * tol && lastDres <= dresNear && lastGap <= gapNear) || (stop && stop()))
      return false;
    // (refused, the run's last answer stays the one it reports, and the point is kept apart)
    out.lastOffer = true;
    if (trace) std::fprintf(stderr, "pdipm: near point offered, largest multiplier %.2e\n", largest(s.y));
    if (accept && !accept(s.x, s.y)) return out.nearX = s.x, out.nearY = s.y, false;
    out.x = s.x, out.y = s.y, out.answeredAt = it;
    out.why.clear();
    return true;
  };
  for (int it = 0;; ++it) {
    double pres, dres, mu;
    s.residuals(pres, dres, mu);
    if (trace)
      std::fprintf(stderr, "pdipm %3d pres %.2e dres %.2e gap %.2e mu %.2e | ap %.3f ad %.3f sigma %.2e f %.0e | %.2f s\n", it,
                   pres, dres, s.gap, mu, lastAp, lastAd, lastSigma, s.freeShare, since());
    if (trace3) s.worst(stderr);
    if (!std::isfinite(pres + dres + mu)) return ended("not a number");
    if (it >= 2 && dres > tol && dres > (1 - kDualKept * std::min(lastStep, 1.0)) * lastDres &&
        s.freeShare > kFreeLeast * (1 + 1e-9)) {
      int jb = 0;
      for (int j = 1; j < s.n; ++j)
        if (std::fabs(s.rx[j]) > std::fabs(s.rx[jb])) jb = j;
      if (!s.fixedCol[jb] && !s.hasL[jb] && !s.hasU[jb]) s.freeShare *= kFreeCut;
    }
    if (trace2) {  // where the first-order residual lies, and how far the multipliers have gone
      int jb = 0;
      for (int j = 1; j < s.n; ++j)
        if (std::fabs(s.rx[j]) > std::fabs(s.rx[jb])) jb = j;
      std::fprintf(stderr, "   first-order residual %.2e at col %d (x %.3e), largest multiplier %.2e\n",
                   s.n ? s.rx[jb] : 0.0, jb, s.n ? s.x[jb] : 0.0, largest(s.y));
    }
    lastDres = dres, lastGap = s.gap;
    bool hold = it > 0 && heldAt < 0 && !refused && lastStep >= kFastStep && s.gap > kFirstGap * gapTol;
    if (pres <= tol && dres <= tol && s.gap <= gapTol && hold) {
      heldX = s.x, heldY = s.y, heldAt = it;
    } else if (pres <= tol && dres <= tol && s.gap <= gapTol) {
      heldX.clear();
      out.x = s.x, out.y = s.y, out.iters = out.answeredAt = it;
      out.lastOffer = refused >= kMoreTries;
      if (!accept || accept(out.x, out.y)) return true;
      if (++refused > kMoreTries) return out.why = "its answers were refused", false;
      // (on rows alone the gap alone: there the answers refused show rows nearly held at the optimum
      // whose multipliers still stand at 1e-4 with slacks of 1e-5, which a smaller gap settles, while
      // the residuals stand at the solves' rounding, 1e-10, and a tighter tolerance for them stalled
      // the run: LISWET10)
      if (!s.rowsAlone) tol *= kTighter;
      gapTol *= kTighterGap;
    }
    out.iters = it;
    lagRun = lastAp >= kLagStep && pres > kLagAbove * tol && pres > 0.5 * lastPres ? lagRun + 1 : 0;
    // (the rows alone left, their residual still for kRowsStillSteps, the largest on an equality row:
    // each such row's dual regularisation kept within its reach, see kRegRowOwnShare)
    // (and left again for good where the rows' residual then doubles in a step: rows whose
    // columns all sit at their sides nearly dependent, their solves' rounding then of the rows' size)
    if (s.rowsOwn && pres > 2 * lastPres) {
      s.rowsOwn = false, s.rowsOwnLeft = true;
      if (trace) std::fprintf(stderr, "pdipm: rows' residual grew, rows' dual regularisation the run's\n");
    }
    rowsStill = pres > tol && dres <= tol && s.gap <= gapTol && pres > 0.5 * lastPres ? rowsStill + 1 : 0;
    if (!s.rowsOwn && !s.rowsOwnLeft && rowsStill >= kRowsStillSteps && s.worstRow() >= 0 &&
        s.kind[s.worstRow()] == kEqualRow) {
      s.rowsOwn = true;
      if (trace) std::fprintf(stderr, "pdipm: rows alone left, rows' dual regularisation within their reach\n");
    }
    lastPres = pres;
    if (lagRun >= kLagRun) return ended("rows not met by its steps");
    if (it >= 2 && mu > lastMu) ++rises;
    risingRun = it >= 2 && lastStep < kRisingBelow && mu > lastMu ? risingRun + 1 : 0;
    lastMu = mu;
    if (risingRun >= kRisingRun) return ended("mu rising");
    if (it >= maxIter) return giveUp("the step limit", it);
    if (stop && stop()) return ended("stopped");
    // (the residuals above tol each apart as well: a dual residual stuck while the gap closes is a
    // stall too; not the gap, which may grow for a while as the rows are met)
    double measures[3] = {std::max({pres, dres, s.gap}), pres, dres};
    for (int k = 0; k < 3; ++k) {
      if (measures[k] < 0.5 * best[k] || measures[k] <= tol) best[k] = measures[k], sinceBest[k] = 0;
      else if (++sinceBest[k] >= (k ? kStallSteps : kStallAll)) return giveUp("stalled", it);
    }
    if (std::max({largest(s.x), largest(s.y), largest(s.zl), largest(s.zu)}) > kBlowUp * scale)
      return ended("blew up");
    // (a breakdown: the factor made again, raised for this step, see kRegRaises)
    s.boost = 1;
    bool factored = s.factor();
    for (int k = 0; !factored && !s.ldlt.stopped() && k < kRegRaises; ++k) {
      s.boost *= kRegRaise;
      factored = s.factor();
    }
    if (!factored) return ended("the factor broke down");
    // predictor
    for (int k = 0; k < s.N; ++k) rcl[k] = -s.sl[k] * s.zl[k], rcu[k] = -s.su[k] * s.zu[k];
    bool solved = s.direction(rcl, rcu);
    while (!solved && s.raises < kRegRaises) {
      ++s.raises, s.regP *= kRegRaise, s.regD = std::max(s.regD * kRegRaise, kRegDual);
      if (!s.factor()) return ended("the factor broke down");
      solved = s.direction(rcl, rcu);
    }
    if (!solved) return ended("an inaccurate solve");
    // (rows the solve stops short of: the dual regularisation cut for the next steps, see kRowsMissShare)
    if (s.farShare < 1 && !s.proxRows && pres > kLagAbove * firstTol && s.rowsMiss > kRowsMissShare * pres &&
        s.regD > kRegLeast * (1 + 1e-9)) {
      s.regD = std::max(s.regD * kRegCut, kRegLeast);
      if (trace) std::fprintf(stderr, "pdipm: rows' residual %.2e left by the solve, dual regularisation %.0e\n",
                              s.rowsMiss, s.regD);
    }
    double ap, ad;
    s.longest(ap, ad);
    if (common) ap = ad = std::min(ap, ad);
    double muAff = 0;
    for (int k = 0; k < s.N; ++k) {
      if (s.hasL[k]) muAff += (s.sl[k] + ap * s.dsl[k]) * (s.zl[k] + ad * s.dzl[k]);
      if (s.hasU[k]) muAff += (s.su[k] + ap * s.dsu[k]) * (s.zu[k] + ad * s.dzu[k]);
    }
    muAff = s.sides ? muAff / s.sides : 0;
    double sigma = mu > 0 ? std::pow(std::clamp(muAff / mu, 0.0, 1.0), 3) : 0;
    // corrector
    for (int k = 0; k < s.N; ++k) {
      if (s.hasL[k]) rcl[k] = sigma * mu - s.sl[k] * s.zl[k] - s.dsl[k] * s.dzl[k];
      if (s.hasU[k]) rcu[k] = sigma * mu - s.su[k] * s.zu[k] - s.dsu[k] * s.dzu[k];
    }
    // (a corrector's solve that lost its accuracy: the regularisation raised as for the predictor's; on
    // LP-like QPs whose rows' entries spread over 10^+-4 it was lost at step 33 of 34, and the method's
    // run took 107 steps)
    solved = s.direction(rcl, rcu);
    while (!solved && s.raises < kRegRaises) {
      ++s.raises, s.regP *= kRegRaise, s.regD = std::max(s.regD * kRegRaise, kRegDual);
      if (!s.factor()) return ended("the factor broke down");
      solved = s.direction(rcl, rcu);
    }
    if (!solved) return ended("an inaccurate solve");
    s.longest(ap, ad);
    if (common) ap = ad = std::min(ap, ad);
    // centrality correctors: each aims at a longer step, the products of the point it would reach
    // brought into [kCentreLow, kCentreHigh] times sigma mu; kept where the step grows enough
    int centred = 0;
    for (; rises >= kRisesToCentre && centred < kCentrings && std::min(ap, ad) < 1 && mu > 0; ++centred) {
      double tp = std::min(1.0, kAimFactor * ap + kAimShift), td = std::min(1.0, kAimFactor * ad + kAimShift);
      double lowT = kCentreLow * sigma * mu, highT = kCentreHigh * sigma * mu;
      auto target = [&](double sv, double ds, double zv, double dz) {
        double v = (sv + tp * ds) * (zv + td * dz);
        return v < lowT ? lowT - v : v > highT ? std::max(highT - v, -highT) : 0.0;
      };
      for (int k = 0; k < s.N; ++k) {
        rcl[k] = s.hasL[k] ? target(s.sl[k], s.dsl[k], s.zl[k], s.dzl[k]) : 0.0;
        rcu[k] = s.hasU[k] ? target(s.su[k], s.dsu[k], s.zu[k], s.dzu[k]) : 0.0;
      }
      Method::Dir base = s.kept();
      if (!s.centring(rcl, rcu)) {
        s.restore(base);
        break;
      }
      s.add(base);
      double cp, cd;
      s.longest(cp, cd);
      if (common) cp = cd = std::min(cp, cd);
      if (!(std::min(cp, cd) >= std::min(ap, ad) + kCentreGain * (std::min(tp, td) - std::min(ap, ad)))) {
        s.restore(base);
        break;
      }
      ap = cp, ad = cd;
    }
    if (trace2) s.blockers(stderr);
    ap = std::min(1.0, kToBoundary * ap), ad = std::min(1.0, kToBoundary * ad);
    if (ap < kTinyStep && ad < kTinyStep) return giveUp("no step", it);
    double step = std::max(ap, ad);
    shortRun = step < kShortStep ? shortRun + 1 : 0;
    shrinkRun = step < kShrinkBelow && step < lastStep ? shrinkRun + 1 : 0;
    lastStep = step;
    if (shortRun >= kShortRun || shrinkRun >= kShrinkRun) return giveUp("short steps", it);
    lastAp = ap, lastAd = ad, lastSigma = sigma;
    for (int j = 0; j < s.n; ++j) s.x[j] += ap * s.dx[j];
    for (int i = 0; i < s.m; ++i) s.w[i] += ap * s.dw[i], s.y[i] += ad * s.dy[i];
    for (int k = 0; k < s.N; ++k) {
      if (s.hasL[k]) s.sl[k] += ap * s.dsl[k], s.zl[k] += ad * s.dzl[k];
      if (s.hasU[k]) s.su[k] += ap * s.dsu[k], s.zu[k] += ad * s.dzu[k];
    }
    if (onStep) onStep(s.x);
  }
}

}  // namespace

bool qpPdipm(const QpData& d, const std::vector<double>& colLo, const std::vector<double>& colUp,
             const std::vector<double>& rowLo, const std::vector<double>& rowUp, int maxIter, double tol,
             FactorCap maxFill, const std::function<bool()>& stop,
             const std::function<bool(const std::vector<double>&, const std::vector<double>&)>& accept,
             const std::function<void(const std::vector<double>&)>& onStep, QpPdipmOut& out, bool offerNear,
             bool rowsStart) {
  bool apartTaken = false;
  if (runFrom(d, colLo, colUp, rowLo, rowUp, maxIter, tol, maxFill, stop, accept, onStep, out, offerNear, rowsStart,
              true, apartTaken))
    return true;
  // (once more from the joint start where the first run gave up early without an answer of any kind)
  // (not after a factor that broke down or a solve that lost its accuracy: there the rows fail the
  // factor from either start, and on a control problem of 20,000 columns the second run broke down
  // as the first, 3 s more)
  bool early = apartTaken && out.x.empty() && out.nearX.empty() && out.iters <= kApartSteps && !(stop && stop()) &&
               (out.why == "mu rising" || out.why == "short steps" || out.why == "stalled");
  if (!early) return false;
  int spent = out.iters;
  bool ok = runFrom(d, colLo, colUp, rowLo, rowUp, maxIter, tol, maxFill, stop, accept, onStep, out, offerNear,
                    rowsStart, false, apartTaken);
  out.iters += spent;
  return ok;
}

}  // namespace qlvo
