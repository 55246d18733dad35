// The active set of a convex QP's point: the exact solve of the first-order conditions on it (the
// KKT system of its free columns and held rows) and the flat directions of descent its face holds.
// The finish (qp_finish.cpp) and the rays (qp_ray.cpp) solve on it.
#include "qp/qp.h"
#include "slp/slp.h"

#include <algorithm>
#include <cmath>

namespace qlvo {

namespace {

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }

constexpr char kOff = kQpOff, kAtLo = kQpAtLo, kAtUp = kQpAtUp, kFixed = kQpFixed;
constexpr int kRefinements = 20;      // iterative refinement steps per solve
constexpr double kRegs[] = {1e-14, 1e-10, 1e-7};  // regularisations of the KKT matrix, relative to its scale
constexpr double kRefineTol = 1e-13;   // the refinement's target residual, relative
// Krylov steps (solves with the factor) after a refinement that stalls above its target on the
// least regularised factor (see krylovRefine)
constexpr int kKrylovSteps = 150;
constexpr double kKrylovMove = 0.1;  // the largest correction of the columns, relative to their values
constexpr double kKrylovGain = 1e-3;  // or any, when it cuts the residual by this factor
// what a solution's residual may change of the objective, relative to its terms, before GMRES runs
constexpr double kKrylovImpact = 1e-7;
// a refinement ends after this many steps in a row that leave its residual where it was; one that
// ends so within kStillNear times the target is not tried again on a larger regularisation
constexpr int kStill = 2;
constexpr double kStillNear = 100;

}  // namespace

QRows qpHeldRows(const QpData& d, const std::vector<char>& rs) {
  int n = d.n, m = d.m;
  QRows h;
  h.m = m;
  h.start.assign(m + 1, 0);
  for (int k = 0; k < d.astart[n]; ++k)
    if (rs[d.aidx[k]] != kOff && d.aval[k] != 0) ++h.start[d.aidx[k] + 1];
  for (int i = 0; i < m; ++i) h.start[i + 1] += h.start[i];
  h.idx.resize(h.start[m]), h.val.resize(h.start[m]);
  std::vector<int> at(h.start.begin(), h.start.end() - 1);
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) {
      int i = d.aidx[k];
      if (rs[i] != kOff && d.aval[k] != 0) h.idx[at[i]] = j, h.val[at[i]++] = d.aval[k];
    }
  return h;
}

char qpGuessSide(double val, double lo, double up, double w) {
  bool hl = finite(lo), hu = finite(up);
  if (hl && hu && lo == up) return kFixed;
  if (hl && w > 0 && val - lo < w) return kAtLo;
  if (hu && w < 0 && up - val < -w) return kAtUp;
  return kOff;
}

namespace {

// The KKT matrix of an active set (bounds of cs at their side, rows of rs at theirs): the free
// columns F (pos: their place, -1 for the others) and the held rows W (rpos) in [Q_FF A_WF'; A_WF 0]
// (exact; else the identity in Q_FF's place), lower triangle column-wise, each column's diagonal
// first. scale: its largest entry.
struct ActiveKkt {
  std::vector<int> pos, rpos;
  int nf = 0, nw = 0;
  SymMatrix K;
  double scale = 0;
  const QpData* d = nullptr;
};

void buildActive(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs, bool exact, ActiveKkt& a) {
  int n = d.n, m = d.m;
  a.pos.assign(n, -1), a.rpos.assign(m, -1);
  a.nf = a.nw = 0;
  a.d = &d;
  for (int j = 0; j < n; ++j)
    if (cs[j] == kOff) a.pos[j] = a.nf++;
  for (int i = 0; i < m; ++i)
    if (rs[i] != kOff) a.rpos[i] = a.nf + a.nw++;
  int N = a.nf + a.nw;
  SymMatrix& K = a.K;
  K = SymMatrix{};
  K.n = N;
  K.start.assign(N + 1, 0);
  a.scale = 0;
  for (int j = 0; j < n; ++j) {
    if (a.pos[j] < 0) continue;
    K.row.push_back(a.pos[j]), K.val.push_back(exact ? 0.0 : 1.0);  // the diagonal, first
    if (exact)
      for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k)
        if (a.pos[d.qidx[k]] >= 0) {
          if (d.qidx[k] == j) K.val[K.start[a.pos[j]]] += d.qval[k];
          else K.row.push_back(a.pos[d.qidx[k]]), K.val.push_back(d.qval[k]);
          a.scale = std::max(a.scale, std::fabs(d.qval[k]));
        }
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
      if (a.rpos[d.aidx[k]] >= 0) {
        K.row.push_back(a.rpos[d.aidx[k]]), K.val.push_back(d.aval[k]);
        a.scale = std::max(a.scale, std::fabs(d.aval[k]));
      }
    K.start[a.pos[j] + 1] = static_cast<int>(K.row.size());
  }
  for (int w = a.nf; w < N; ++w) {
    K.row.push_back(w), K.val.push_back(0.0);
    K.start[w + 1] = static_cast<int>(K.row.size());
  }
}

// Orders for the active sets' systems, per thread and model (its arrays), forgotten when a route
// starts (qpForgetOrders): the order of the last set whose order was sought, by its nodes' ranks
// (the model's columns, then its rows; the nodes it lacked after its own, by their place), and,
// once a set strays too far from that one, the order of the model's whole system (every column free,
// every row held), whose restriction to a set's nodes is an order of that set's system (its filled
// graph a part of the whole's). A set's system is taken in the first of these whose factor costs at
// most kOrderSlack times the last one sought, or kOrderFloor multiply-adds per entry of the system
// (below that the search costs more than the factorisations it could save); else its order is
// sought. The search (minimum degree and the given order counted) had taken two fifths of the
// finishes of QPs of a thousand columns, a set after a set, most of them a few sides apart and
// the others hundreds.
struct OrderMemo {
  uint64_t pattern = 0;  // the model's pattern (patternKey)
  int n = -1, m = -1;
  std::vector<int> rank, wholeRank;
  double cost = 0;
  bool wholeSought = false;
};
// Kept for the last kOrderModels patterns of models (A's and Q's; an order is one of the pattern,
// whatever the arrays that hold it): the finish's sets alternate between the model and the model
// with Q's rows stacked below its own (the flat directions' projections, qpStackQ, built anew for
// each), and one memo alone, kept by the model's arrays, was forgotten at each change (QSCSD1's
// finish: 16 orders sought, of 25 sets)
constexpr int kOrderModels = 4;
// The key is hashed from the arrays' contents at each analysis (four lanes over each array, kept in
// registers: a pass costs a fraction of the set's analysis), never taken from where the arrays lie: a
// model built where another's arrays were freed took that one's key, and which one it took hung on the
// heap's state, so the same QP was finished on other orders from run to run (rows nearly multiples of
// one another: the finish of the same point answered in one run and failed in another).
uint64_t patternKey(const QpData& d) {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t h[4] = {0x9e3779b97f4a7c15ull, 0xbf58476d1ce4e5b9ull, 0x94d049bb133111ebull, 0x2545f4914f6cdd1dull};
  auto lanes = [&h](const int* v, size_t k) {
    size_t i = 0;
    for (; i + 4 <= k; i += 4)
      for (int l = 0; l < 4; ++l) h[l] = (h[l] ^ static_cast<uint32_t>(v[i + l])) * kPrime;
    for (; i < k; ++i) h[i & 3] = (h[i & 3] ^ static_cast<uint32_t>(v[i])) * kPrime;
    for (int l = 0; l < 4; ++l) h[l] = (h[l] ^ k) * kPrime;  // (each array's length closes it)
  };
  h[0] = (h[0] ^ static_cast<uint64_t>(d.n)) * kPrime, h[1] = (h[1] ^ static_cast<uint64_t>(d.m)) * kPrime;
  size_t cols = static_cast<size_t>(d.n) + 1;
  lanes(d.astart, cols), lanes(d.qstart.data(), cols);
  lanes(d.aidx, static_cast<size_t>(d.astart[d.n])), lanes(d.qidx, static_cast<size_t>(d.qstart[d.n]));
  uint64_t key = h[0];
  for (int l = 1; l < 4; ++l) key = (key ^ (h[l] + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2))) * kPrime;
  return key;
}
thread_local OrderMemo orderMemos[kOrderModels];
thread_local int orderNext = 0;
constexpr double kOrderSlack = 1.5, kOrderFloor = 16;

// The rank of each of the model's nodes in the order of its whole system (empty where it could not be
// had within kWholeFill times that system's entries)
constexpr size_t kWholeFill = 64;
std::vector<int> wholeOrder(const QpData& d, const std::function<bool()>& stop) {
  std::vector<char> cs(d.n, kOff), rs(d.m, kFixed);
  ActiveKkt whole;
  buildActive(d, cs, rs, true, whole);
  Ldlt g;
  g.stop = stop;
  g.dissect = false;
  std::vector<int> rank;
  if (!g.analyse(whole.K, kWholeFill * std::max<size_t>(whole.K.row.size(), 1)) || g.stopped()) return rank;
  rank.assign(d.n + d.m, 0);
  for (int k = 0; k < d.n + d.m; ++k) rank[g.order()[k]] = k;  // its node k: column k, then row k - n
  return rank;
}

bool analyseActive(const ActiveKkt& a, const SymMatrix& R, Ldlt& f) {
  const QpData& d = *a.d;
  int n = d.n, m = d.m, N = R.n;
  std::vector<int> node(N);  // the model's node of each of the system's
  for (int j = 0; j < n; ++j)
    if (a.pos[j] >= 0) node[a.pos[j]] = j;
  for (int i = 0; i < m; ++i)
    if (a.rpos[i] >= 0) node[a.rpos[i]] = n + i;
  uint64_t pattern = patternKey(d);
  auto same = [&](const OrderMemo& o) { return o.pattern == pattern && o.n == n && o.m == m; };
  int at = 0;
  while (at < kOrderModels && !same(orderMemos[at])) ++at;
  OrderMemo& mo = orderMemos[at < kOrderModels ? at : orderNext];
  if (at < kOrderModels) {
    double bound = std::max(kOrderSlack * mo.cost, kOrderFloor * static_cast<double>(R.row.size()));
    // (ranks are distinct and below 2 (n + m): the system's nodes put in their places, read in order)
    std::vector<int> slot;
    auto taken = [&](const std::vector<int>& rank) {
      slot.assign(2 * static_cast<size_t>(n + m), -1);
      for (int k = 0; k < N; ++k) slot[rank[node[k]]] = k;
      std::vector<int> order;
      order.reserve(N);
      for (int v : slot)
        if (v >= 0) order.push_back(v);
      return f.analyseIn(R, std::move(order), bound);
    };
    if (taken(mo.rank)) return true;
    if (!mo.wholeSought) mo.wholeRank = wholeOrder(d, f.stop), mo.wholeSought = true;
    if (f.stop && f.stop()) return false;
    if (!mo.wholeRank.empty() && taken(mo.wholeRank)) return true;
  } else {
    orderNext = (orderNext + 1) % kOrderModels;
    mo = OrderMemo{};
    mo.pattern = pattern, mo.n = n, mo.m = m;
  }
  if (!f.analyse(R) || f.stopped()) return false;
  mo.rank.resize(n + m);
  for (int v = 0; v < n + m; ++v) mo.rank[v] = N + v;
  const std::vector<int>& order = f.order();
  for (int k = 0; k < N; ++k) mo.rank[node[order[k]]] = k;
  mo.cost = f.cost();
  return true;
}

// The last factors of active sets' systems, per thread, each with its matrix (regularised), and the
// last matrices whose factorisation lost a pivot: a system of the same entries is solved on its
// factor, or passed over, not factorised again. The finish solves one face several times in a row (a
// set's solve, the inverse iteration on its flat directions, the solve rid of the direction found;
// the projection's three solves on the rows with Q's stacked below them), and on LP-like QPs with
// held rows dependent on the free columns the two least regularisations lose a pivot (their
// rounding cancels it exactly) before the third holds, each time the face is solved: a sixth of such
// finishes' factorisations were repeats. A factor is kept (KeepFactor) as its solve ends and taken
// (not copied) by the next solve that matches it.
constexpr int kFactorsKept = 4;
// (a factor of more entries than this is not kept: the memory it holds, against a factorisation
// that is long beside the solve's other work anyway)
constexpr size_t kKeptEntries = size_t{1} << 21;
struct FactorMemo {
  SymMatrix R;
  Ldlt f;
  bool held = false, clean = false;  // clean: f is R's factor; else R lost a pivot
};
thread_local FactorMemo factorMemos[kFactorsKept];
thread_local int factorNext = 0;

}  // namespace

void qpForgetOrders() {
  for (FactorMemo& fm : factorMemos) fm = FactorMemo{};
  factorNext = 0;
  for (OrderMemo& mo : orderMemos) mo = OrderMemo{};
  orderNext = 0;
}

namespace {

bool sameMatrix(const SymMatrix& a, const SymMatrix& b) {
  return a.n == b.n && a.start == b.start && a.row == b.row && a.val == b.val;
}

FactorMemo& nextMemo() {
  FactorMemo& fm = factorMemos[factorNext];
  factorNext = (factorNext + 1) % kFactorsKept;
  return fm;
}

// Hands a solve's last factor (its matrix R, factorised clean by the last factorRegularised) to
// factorMemos as the solve ends
struct KeepFactor {
  SymMatrix& R;
  Ldlt& f;
  bool clean = false;  // the last factorRegularised gave R's factor, its pivots held
  ~KeepFactor() {
    if (!clean || f.stopped() || R.n == 0 || f.nonzeros() > kKeptEntries) return;
    FactorMemo& fm = nextMemo();
    fm.R.n = R.n;
    fm.R.start.swap(R.start), fm.R.row.swap(R.row), fm.R.val.swap(R.val);
    std::swap(fm.f, f);
    fm.f.stop = nullptr;
    fm.held = fm.clean = true;
  }
};

// R = K regularised by rel times its scale (+ on the columns, - on the rows)
void regularised(const ActiveKkt& a, double rel, SymMatrix& R) {
  double reg = rel * std::max(1.0, a.scale);
  if (R.n != a.K.n || R.val.size() != a.K.val.size()) R = a.K;
  for (int c = 0; c < a.K.n; ++c) R.val[R.start[c]] = a.K.val[a.K.start[c]] + (c < a.nf ? reg : -reg);
}

// R = regularised(a, rel) factorised into f (analysed on the first call; taken from factorMemos where
// they hold R). 1: R's factor in f; 0: a pivot vanished (the factorisation ended there, or R is known
// to lose one: nothing to solve on); -1: the analysis failed or the factorisation stopped (f.stopped()).
int factorRegularised(const ActiveKkt& a, double rel, SymMatrix& R, Ldlt& f, bool& analysed) {
  regularised(a, rel, R);
  f.dissect = false;
  f.quitOnVanished = true;  // (a factor that lost a pivot is not solved on: the next regularisation is)
  for (FactorMemo& fm : factorMemos) {
    if (!fm.held || !sameMatrix(fm.R, R)) continue;
    if (!fm.clean) return 0;
    std::function<bool()> stop = std::move(f.stop);
    std::swap(f, fm.f);
    f.stop = std::move(stop);
    fm = FactorMemo{};
    analysed = true;
    return 1;
  }
  if (!analysed && !analyseActive(a, R, f)) return -1;
  analysed = true;
  bool clean = f.factor(R, 1e-300);
  if (f.stopped()) return -1;
  if (!clean) {
    FactorMemo& fm = nextMemo();
    fm = FactorMemo{};
    fm.R = R;
    fm.held = true;
  }
  return clean ? 1 : 0;
}

// factorRegularised, or the memo's factor where it holds this very matrix (then analysed too)
// (of any size: the caller holds it, for a run of solves it knows repeat their system)
int factorOrRecall(const ActiveKkt& a, double rel, SymMatrix& R, Ldlt& f, bool& analysed, QpSolveMemo* memo) {
  if (!memo) return factorRegularised(a, rel, R, f, analysed);
  if (memo->held) {
    regularised(a, rel, R);
    if (sameMatrix(R, memo->k)) {
      analysed = true;
      return memo->clean ? 1 : 0;
    }
  }
  memo->held = false;
  int got = factorRegularised(a, rel, R, f, analysed);
  if (got >= 0) memo->k = R, memo->clean = got > 0, memo->held = true;
  return got;
}

// Held rows whose sides agree within this share of their terms (each side less the part of its row on
// the columns the solve does not move) lie on one hyperplane: copies of one row
constexpr double kCopyTie = 1e-12;
// An equality row is kept for its copies where its entries are at least this share of the largest
// copy's: a residual of 1e-12 on it then leaves each copy within 1e-9
constexpr double kKeptShare = 1e-3;

// The held rows (rs) that are multiples of another held row on the free columns of cs and lie on one
// hyperplane with it (their sides through x on the columns the solve leaves as they are: those
// at a side, or every column for the least move): each set off in rs but one per group, an equality
// row where the group holds one of entries not far below the others' (kKeptShare). Per row set off,
// the row kept for it (keep) and the factor (the row = factor times that one). Copies make the
// system singular along their multipliers (y on a row, -y on its copy), and its solves, refined and
// by GMRES, ran out along that null space (multipliers of 1e17 on copies of equality rows, whose
// rounding in A'y hid residuals of 142).
int heldCopies(const QpData& d, const std::vector<char>& cs, std::vector<char>& rs, const std::vector<double>& x,
               bool exact, std::vector<int>& keep, std::vector<double>& factor) {
  int n = d.n, m = d.m;
  keep.assign(m, -1), factor.assign(m, 0.0);
  int held = 0;
  for (int i = 0; i < m; ++i) held += rs[i] != kOff;
  if (held < 2) return 0;
  // the held rows row-wise, and each one's side less its part on the columns left as they are
  const QRows rows = qpHeldRows(d, rs);
  const std::vector<int>& start = rows.start;
  const std::vector<int>& idx = rows.idx;
  const std::vector<double>& val = rows.val;
  std::vector<double> rhs(m, 0.0), size(m, 0.0);
  for (int i = 0; i < m; ++i) {
    if (rs[i] == kOff) continue;
    rhs[i] = rs[i] == kAtUp ? d.rup[i] : d.rlo[i], size[i] = std::fabs(rhs[i]);
    for (int k = start[i]; k < start[i + 1]; ++k)
      if (cs[idx[k]] != kOff || !exact) rhs[i] -= val[k] * x[idx[k]], size[i] += std::fabs(val[k] * x[idx[k]]);
  }
  std::vector<char> colGone(n), rowGone(m);
  for (int j = 0; j < n; ++j) colGone[j] = cs[j] != kOff;
  for (int i = 0; i < m; ++i) rowGone[i] = rs[i] == kOff;
  std::vector<int> joins;
  std::vector<double> fac;
  qpParallelRows(m, start, idx, val, colGone, rowGone, joins, fac);
  // per group the row kept: its head, or its first equality row where the head is not one and that
  // row's entries are at least kKeptShare of the head's (the solve's residual on the row kept grows
  // on each copy by its factor: an equality row 6e-7 times an inequality held with it, kept for
  // both, was met to 5e-12 on its side of 5e-6, within the tolerance, and the other row crossed by
  // 1.08e-6 of its side of 7.6: reported optimal)
  std::vector<int> kept(m, -1);
  for (int i = 0; i < m; ++i)
    if (joins[i] == i) kept[i] = i;
  for (int i = 0; i < m; ++i)
    if (joins[i] >= 0 && rs[i] == kFixed && rs[kept[joins[i]]] != kFixed && std::fabs(fac[i]) >= kKeptShare)
      kept[joins[i]] = i;
  int off = 0;
  for (int i = 0; i < m; ++i) {
    if (joins[i] < 0) continue;
    int l = kept[joins[i]];
    if (l == i || !std::isfinite(fac[i]) || !(fac[l] != 0)) continue;
    double f = fac[i] / fac[l];
    if (!(std::fabs(rhs[i] - f * rhs[l]) <= kCopyTie * (size[i] + std::fabs(f) * size[l]))) continue;
    rs[i] = kOff, keep[i] = l, factor[i] = f, ++off;
  }
  return off;
}

}  // namespace

namespace {

// qpSolveActive on the model, or (pairs given) with its held rows nearly multiples of another held row
// as their difference from it (d below: its rows and sides; the multipliers solved for are in its
// terms, taken back at the end)
bool solveActive(const QpData& model, const QpHeldPairs* pairs, const std::vector<char>& cs,
                 const std::vector<char>& rs, std::vector<double>& x, std::vector<double>& y, bool exact,
                 const std::function<bool()>& stop, bool fromPoint, bool* reached, const std::vector<double>* flat,
                 QpSolveMemo* memo) {
  int n = model.n, m = model.m;
  if (reached) *reached = true;
  for (int j = 0; j < n; ++j)
    if (cs[j] != kOff) x[j] = cs[j] == kAtUp ? model.cup[j] : model.clo[j];
  bool paired = pairs != nullptr;
  const QpData& d = paired ? pairs->d : model;
  std::vector<double> yt;  // the start's multipliers in d's terms
  if (exact && fromPoint) {
    yt = y;
    if (paired) pairs->toPairs(yt.data());
  }
  // copies of held rows solved as one row
  std::vector<char> rw = rs;
  std::vector<int> copyOf;
  std::vector<double> copyFactor;
  int copies = heldCopies(d, cs, rw, x, exact, copyOf, copyFactor);
  ActiveKkt a;
  buildActive(d, cs, rw, exact, a);
  const std::vector<int>&pos = a.pos, &rpos = a.rpos;
  int N = a.K.n;
  if (N == 0) {  // every column at a side and no row held: nothing to solve
    if (exact) std::fill(y.begin(), y.end(), 0.0);
    return true;
  }
  // the right-hand side: exact [-c_F - Q_FB x_B; b_W - A_WB x_B], else [0; b_W - A_W x]
  std::vector<double> xb(n, 0.0), qx(n);
  for (int j = 0; j < n; ++j)
    if (pos[j] < 0 || !exact) xb[j] = x[j];
  std::vector<double> rhs(N, 0.0);
  if (exact) {
    d.qTimes(xb.data(), qx.data());
    for (int j = 0; j < n; ++j)
      if (pos[j] >= 0) rhs[pos[j]] = -d.cost[j] - qx[j];
  }
  for (int i = 0; i < m; ++i)
    if (rpos[i] >= 0) rhs[rpos[i]] = rw[i] == kAtUp ? d.rup[i] : d.rlo[i];
  for (int j = 0; j < n; ++j)
    if (xb[j] != 0)
      for (int k = d.astart[j]; k < d.astart[j + 1]; ++k)
        if (rpos[d.aidx[k]] >= 0) rhs[rpos[d.aidx[k]]] -= d.aval[k] * xb[j];
  if (flat) {
    double ru = 0, uu = 0;
    for (int j = 0; j < n; ++j)
      if (pos[j] >= 0) ru += rhs[pos[j]] * (*flat)[j], uu += (*flat)[j] * (*flat)[j];
    if (uu > 0)
      for (int j = 0; j < n; ++j)
        if (pos[j] >= 0) rhs[pos[j]] -= ru / uu * (*flat)[j];
  }
  const SymMatrix& K = a.K;
  // The refinement starts from 0, or (fromPoint) from the point (x, y) itself: the regularised
  // factor then moves it by about the least step that solves the system. On a singular system (a
  // Hessian of low rank, free columns of no cost) the solutions form a face; its point nearest the
  // start keeps the start's columns within their bounds, where a start of 0 goes to the face's
  // point nearest the origin, often outside them.
  std::vector<double> start(N, 0.0);
  if (exact && fromPoint) {
    for (int j = 0; j < n; ++j)
      if (pos[j] >= 0 && std::isfinite(x[j])) start[pos[j]] = x[j];
    for (int i = 0; i < m; ++i)
      if (rpos[i] >= 0 && std::isfinite(yt[i])) start[rpos[i]] -= yt[i];
    // a row solved for its copies starts from their multipliers together, in its terms
    for (int i = 0; i < m && copies; ++i)
      if (copyOf[i] >= 0 && std::isfinite(yt[i])) start[rpos[copyOf[i]]] -= copyFactor[i] * yt[i];
  }
  // Factorised with a regularisation as small as its pivots allow (a larger one leaves the
  // refinement crawling on ill-conditioned systems), then refined on the unregularised system until
  // its residual stops falling; the solution of the least residual is taken.
  double rnorm0 = 0;
  for (double v : rhs) rnorm0 = std::max(rnorm0, std::fabs(v));
  double target = kRefineTol * std::max(1.0, rnorm0) * std::max(1.0, a.scale);
  std::vector<double> best, sol(N), res(N), kx(N), dlt;
  double bestNorm = INFINITY;
  // Or the solution's backward error (componentwise, against the terms of each entry) at most
  // kRefineTol: with multipliers far above the costs (rows of differences of order 3 and 4 over
  // 2,000 columns: 1e6 and more) the rounding of A'y alone exceeds that target
  bool accurate = false;
  bool krylov = false;
  // Whether the residual of a solution can change the objective by more than kKrylovImpact of its
  // terms: each row's residual times its multiplier, each free column's times its value (the first-order
  // change of the objective to a point that meets them), against |x_j| (|c_j| + |(Qx)_j|) summed.
  // Such a solution is made exact by GMRES (below); one whose residual weighs less is taken as the
  // refinement leaves it (an exact solution of a face's system, its multipliers signed to rounding,
  // can ask for many more sets to be tried than one that meets the check)
  std::vector<double> xfull;
  auto weighs = [&](const std::vector<double>& s) {
    K.multiply(s, kx);
    double change = 0;
    for (int k = 0; k < N; ++k) change += std::fabs(s[k]) * std::fabs(rhs[k] - kx[k]);
    xfull = x;
    for (int j = 0; j < n; ++j)
      if (pos[j] >= 0) xfull[j] = s[pos[j]];
    d.qTimes(xfull.data(), qx.data());
    double terms = 0;
    for (int j = 0; j < n; ++j) terms += std::fabs(xfull[j]) * (std::fabs(d.cost[j]) + std::fabs(qx[j]));
    return !(change <= kKrylovImpact * terms);
  };
  Ldlt own;
  Ldlt& f = memo ? memo->f : own;
  f.stop = stop;
  SymMatrix R;
  bool analysed = false;
  KeepFactor keep{R, f};
  for (double rel : kRegs) {
    int got = factorOrRecall(a, rel, R, f, analysed, memo);
    bool clean = got > 0;
    keep.clean = clean && !memo;  // (a caller's memo keeps its factor itself)
    if (got < 0) return false;
    if (!clean) continue;  // a pivot vanished: a larger regularisation
    sol = start;
    K.multiply(sol, kx);
    for (int k = 0; k < N; ++k) res[k] = rhs[k] - kx[k];
    double prev = INFINITY;
    int still = 0;  // steps in a row that did not lower the residual
    for (int it = 0; it < kRefinements; ++it) {
      dlt = res;
      f.solve(dlt);
      for (int k = 0; k < N; ++k) sol[k] += dlt[k];
      K.multiply(sol, kx);
      double rn = 0;
      for (int k = 0; k < N; ++k) res[k] = rhs[k] - kx[k], rn = std::max(rn, std::fabs(res[k]));
      if (!std::isfinite(rn)) break;
      if (rn < bestNorm) bestNorm = rn, best = sol;
      // at the target, on while it still halves (a few more steps leave a solution that sits on
      // the sides of others exactly, whose rounding the gradient would show times Q's scale)
      if (rn == 0 || rn > 2 * prev || (rn <= target && !(rn < 0.5 * prev))) break;
      // (and where it no longer falls: the rounding of K times the solution, just above the target,
      // took every one of the steps on each factor, three factorisations and sixty solves where one
      // and two did)
      still = rn < prev ? 0 : still + 1;
      if (still >= kStill) break;
      prev = rn;
    }
    if (bestNorm <= target) break;
    if (best.empty()) continue;
    // Stalled above the target: the regularisation, tiny against the matrix's scale, may still be
    // large against its least eigenvalues (those of A_W A_W' fall to 1e-17 on the differences above),
    // along which each refinement step gains next to nothing and the rows' residual, amplified by
    // their conditioning, puts the solution far off (1e-10 in the rows: the objective 0.6 % low).
    // On the least regularised factor: GMRES on it; on the others as before.
    // Kept only as a correction that solves the system (else the refinement's solution stands): on a
    // singular face whose right-hand side lies off its range GMRES runs out along the null space (a
    // low-rank Hessian with bounds of 1e9: the solution moved by 2e9, to the bounds opposite the optimum).
    if (!krylov && (!exact || weighs(best))) {
      krylov = true;
      std::vector<double> before = best;
      double beforeNorm = bestNorm;
      accurate = krylovRefine(K, f, rhs, best, kKrylovSteps, kRefineTol, stop) <= kRefineTol;
      if (f.stopped() || (stop && stop())) return false;
      K.multiply(best, kx);
      bestNorm = 0;
      for (int k = 0; k < N; ++k) bestNorm = std::max(bestNorm, std::fabs(rhs[k] - kx[k]));
      double moved = 0, size = 0;  // of the columns' part (multipliers may move much more)
      for (int j = 0; j < n; ++j)
        if (pos[j] >= 0) {
          int k = pos[j];
          moved = std::max(moved, std::fabs(best[k] - before[k])), size = std::max(size, std::fabs(before[k]));
        }
      // (a correction larger than that is kept where it solves the system: its residual, on the scale
      // of the refinement's terms, far below the refinement's; GMRES along a null space leaves the part
      // of the residual off the range as it was. Rows of 4th differences over 2,000 columns: the
      // refinement stalled at a row residual of 1e-9, 2.3 off in the columns; GMRES 1e-14.)
      if (!accurate || (!(moved <= kKrylovMove * size) &&
                        !(backwardError(K, rhs, best, &before) <= kKrylovGain * backwardError(K, rhs, before))))
        best.swap(before), bestNorm = beforeNorm, accurate = false;
      if (accurate) break;
    }
    // a residual that stopped falling near the target: the larger regularisations' refinements stop
    // at the same rounding
    if (still >= kStill && bestNorm <= kStillNear * target) break;
  }
  if (best.empty()) return false;
  // reached by the residual's norm only: a backward error small against the terms of each entry
  // is no exact solution far out along a flat direction of a singular face (terms of 1e9 there),
  // and the finish looks for that direction where the solve fell short (a QP with a low-rank
  // Hessian and bounds of 1e9 went OPTIMAL at the bounds opposite its optimum)
  if (reached) *reached = bestNorm <= target;
  sol.swap(best);
  for (int j = 0; j < n; ++j)
    if (pos[j] >= 0) x[j] = exact ? sol[pos[j]] : x[j] + sol[pos[j]];
  if (exact)
    for (int i = 0; i < m; ++i) y[i] = rpos[i] >= 0 ? -sol[rpos[i]] : 0.0;
  auto suits = [&](char side, double w) { return side == kFixed || (side == kAtLo ? w >= 0 : w <= 0); };
  // From a start, each copy keeps the start's multiplier and its kept row takes the rest of the
  // group's, where both signs suit their sides: the solve fixes only the group's sum, and a share
  // moved between rows that differ on the held columns moves those columns' reduced costs (an exact
  // solution's own multipliers, started from, came back with reduced costs of wrong signs, and the
  // search of an LP-like answer's face for a ray released one side a set, 1,300 sets)
  for (int i = 0; i < m && exact && fromPoint && copies; ++i) {
    int l = copyOf[i];
    if (l < 0 || !std::isfinite(yt[i]) || yt[i] == 0) continue;
    double rest = y[l] - copyFactor[i] * yt[i];
    if (suits(rs[i], yt[i]) && suits(rw[l], rest)) y[i] = yt[i], y[l] = rest;
  }
  // a kept row's multiplier goes to a copy of the group whose side its sign suits, where its own
  // side's does not (a row held at its lower side, its negated copy at its upper)
  for (int i = 0; i < m && exact && copies; ++i) {
    int l = copyOf[i];
    if (l < 0 || y[i] != 0) continue;
    if (!suits(rw[l], y[l]) && suits(rs[i], y[l] / copyFactor[i])) y[i] = y[l] / copyFactor[i], y[l] = 0;
  }
  if (paired && exact) pairs->fromPairs(y.data());
  return true;
}

}  // namespace

bool qpSolveActive(const QpData& model, const std::vector<char>& cs, const std::vector<char>& rs, std::vector<double>& x,
                   std::vector<double>& y, bool exact, const std::function<bool()>& stop, bool fromPoint,
                   bool* reached, const std::vector<double>* flat, QpNearPairs nearPairs, QpSolveMemo* memo) {
  QpHeldPairs pairs;
  auto paired = [&] {
    std::vector<double> xp = x, yp = y;
    bool near = true;
    if (!solveActive(model, &pairs, cs, rs, xp, yp, exact, stop, fromPoint, &near, flat, memo) || !near) return false;
    x.swap(xp), y.swap(yp);
    if (reached) *reached = true;
    return true;
  };
  if (nearPairs == QpNearPairs::kFirst && qpHeldPairs(model, cs, rs, pairs) > 0 && paired()) return true;
  if (stop && stop()) return false;
  std::vector<double> x0, y0;
  if (nearPairs == QpNearPairs::kFallback) x0 = x, y0 = y;
  bool near = true;
  bool got = solveActive(model, nullptr, cs, rs, x, y, exact, stop, fromPoint, &near, flat, memo);
  if (reached) *reached = near;
  if (nearPairs != QpNearPairs::kFallback || (got && near) || (stop && stop()) || qpHeldPairs(model, cs, rs, pairs) == 0)
    return got;
  std::vector<double> xm = x, ym = y;
  x.swap(x0), y.swap(y0);
  if (paired()) return true;
  x.swap(xm), y.swap(ym);
  if (reached) *reached = near;
  return got;
}

namespace {

constexpr int kInverseSteps = 3;
constexpr double kFlatRes = 1e-12;   // |Qu|, |A_W u| at most this share of Q's, A's scale (u's largest entry 1)
// the slope at least this share of its terms' magnitude (far above the rounding of c'u, some n eps
// of them: with a Hessian times 1e3 the slope along a block's flat direction was 1e-7 of its costs,
// where the move out to the block's bound lowered the objective by 1e-4 of itself)
constexpr double kFlatSlope = 1e-10;

// Inverse iteration on the face's regularised KKT matrix from the gradient g of its free columns:
// u (n entries, its largest 1, 0 off the free columns) along the matrix's least eigenvector's part
// on the columns. False when the factorisation fails or is stopped.
bool inverseIteration(const ActiveKkt& a, const std::vector<double>& g, int n, const std::function<bool()>& stop,
                      std::vector<double>& u) {
  Ldlt f;
  f.stop = stop;
  SymMatrix R;
  bool analysed = false, clean = false;
  KeepFactor keep{R, f};
  for (double rel : kRegs) {
    int got = factorRegularised(a, rel, R, f, analysed);
    clean = keep.clean = got > 0;
    if (got < 0) return false;
    if (clean) break;
  }
  if (!clean) return false;
  std::vector<double> v(a.K.n, 0.0);
  double big = 0;
  for (int j = 0; j < n; ++j)
    if (a.pos[j] >= 0) v[a.pos[j]] = g[j], big = std::max(big, std::fabs(g[j]));
  if (!(big > 0) || !std::isfinite(big)) return false;
  for (int it = 0; it < kInverseSteps; ++it) {
    for (double& e : v) e /= big;
    f.solve(v);
    std::fill(v.begin() + a.nf, v.end(), 0.0);  // a null vector's part on the columns is one alone
    big = 0;
    for (int k = 0; k < a.nf; ++k) big = std::max(big, std::fabs(v[k]));
    if (!(big > 0) || !std::isfinite(big)) return false;
  }
  u.assign(n, 0.0);
  for (int j = 0; j < n; ++j)
    if (a.pos[j] >= 0) u[j] = v[a.pos[j]] / big;
  return true;
}

}  // namespace

bool qpFlatDescent(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs,
                   const std::vector<double>& x, const std::vector<double>& ref, const std::function<bool()>& stop,
                   QpFlatMove& mv, bool project) {
  int n = d.n, m = d.m;
  ActiveKkt a;
  buildActive(d, cs, rs, true, a);
  if (a.nf == 0) return false;
  // none where the entries alone leave no column of cost free to move along the face (its free columns
  // either way, its held rows at 0: a Hessian diagonal on the columns of curvature, the others of no
  // cost, as AUG2D's; the inverse iteration took a fifth of its solve)
  {
    std::vector<char> sign(n), rowSign(m), zero;
    for (int j = 0; j < n; ++j) sign[j] = cs[j] == kOff ? 3 : 0;
    for (int i = 0; i < m; ++i) rowSign[i] = rs[i] == kOff ? 0 : 3;
    if (qpPinnedByPattern(d, sign, rowSign, zero)) return false;
  }
  // the gradient of the free columns with them at 0: c_F + Q_FB x_B (the free columns' own part lies
  // in the range of Q_FF, and at a least-residual x far out along the flat directions its rounding
  // alone would outweigh the costs)
  std::vector<double> xb(n, 0.0), g(n);
  for (int j = 0; j < n; ++j)
    if (a.pos[j] < 0) xb[j] = x[j];
  d.qTimes(xb.data(), g.data());
  for (int j = 0; j < n; ++j) g[j] += d.cost[j];
  std::vector<double> qu(n), au(m), arow(m, 0.0);
  double qscale = 0;
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) qscale = std::max(qscale, std::fabs(d.qval[k]));
  // none where Q_FF's diagonal dominates its rows by more than the flatness allows: its least
  // eigenvalue is at least that margin (Gershgorin), |Qu| at least the margin over sqrt(nf) for u of
  // largest entry 1 (a diagonal Hessian's faces: no factorisation spent on them)
  std::vector<double> margin(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = d.qstart[j]; k < d.qstart[j + 1]; ++k) {
      int i = d.qidx[k];
      if (a.pos[i] < 0 || a.pos[j] < 0) continue;
      if (i == j) {
        margin[j] += d.qval[k];
      } else {
        margin[i] -= std::fabs(d.qval[k]);
        margin[j] -= std::fabs(d.qval[k]);
      }
    }
  double least = INFINITY;
  for (int j = 0; j < n; ++j)
    if (a.pos[j] >= 0) least = std::min(least, margin[j]);
  if (least > kFlatRes * qscale * std::sqrt(static_cast<double>(a.nf))) return false;
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) arow[d.aidx[k]] = std::max(arow[d.aidx[k]], std::fabs(d.aval[k]));
  // whether u (its largest entry 1) is flat (Qu and the held rows' A u vanish to the solves' rounding)
  // and of descent: then mv set to it, turned downhill
  auto flatDescent = [&](std::vector<double>& u) {
    // entries at the solves' rounding are none (on a face with two flat directions, one taken off by
    // a side, u's entries on that one's columns were 1e-17 and their sides met at once)
    for (double& e : u)
      if (std::fabs(e) <= kFlatRes) e = 0;
    d.qTimes(u.data(), qu.data());
    d.aTimes(u.data(), au.data());
    for (int j = 0; j < n; ++j)
      if (!(std::fabs(qu[j]) <= kFlatRes * qscale)) return false;
    for (int i = 0; i < m; ++i)
      if (rs[i] != kOff && !(std::fabs(au[i]) <= kFlatRes * arow[i])) return false;
    double slope = 0, terms = 0, noise = 0;
    for (int j = 0; j < n; ++j) {
      slope += d.cost[j] * u[j];
      terms += std::fabs(d.cost[j] * u[j]);
      noise += std::fabs(ref[j] * qu[j]);
    }
    if (!(std::fabs(slope) > kFlatSlope * terms + 10 * noise)) return false;
    if (slope > 0)
      for (double& e : u) e = -e;
    mv.u.swap(u);
    mv.slope = -std::fabs(slope);
    return true;
  };
  std::vector<double> u;
  if (inverseIteration(a, g, n, stop, u) && flatDescent(u)) return true;
  if (stop && stop()) return false;
  // the factor too inexact for it: g's negative taken onto the face's flat directions
  if (!project) return false;
  return qpFlatProject(d, cs, rs, g, stop, u) && flatDescent(u);
}

void qpFirstSide(const QpData& d, const std::vector<char>& cs, const std::vector<char>& rs,
                 const std::vector<double>& x, QpFlatMove& mv) {
  int n = d.n, m = d.m;
  std::vector<double> ax(m), au(m), arow(m, 0.0);
  d.aTimes(x.data(), ax.data());
  d.aTimes(mv.u.data(), au.data());
  for (int j = 0; j < n; ++j)
    for (int k = d.astart[j]; k < d.astart[j + 1]; ++k) arow[d.aidx[k]] = std::max(arow[d.aidx[k]], std::fabs(d.aval[k]));
  mv.col = mv.row = -1, mv.side = kOff, mv.step = INFINITY;
  auto meet = [&](double val, double lo, double up, double du, int col, int row) {
    double t = INFINITY;
    char sd = kOff;
    if (du > 0 && finite(up)) t = (up - val) / du, sd = kAtUp;
    if (du < 0 && finite(lo)) t = (lo - val) / du, sd = kAtLo;
    if (sd != kOff && t < mv.step) mv.step = std::max(0.0, t), mv.side = sd, mv.col = col, mv.row = row;
  };
  for (int j = 0; j < n; ++j)
    if (cs[j] == kOff && mv.u[j] != 0) meet(x[j], d.clo[j], d.cup[j], mv.u[j], j, -1);
  for (int i = 0; i < m; ++i)
    if (rs[i] == kOff && std::fabs(au[i]) > kFlatRes * arow[i]) meet(ax[i], d.rlo[i], d.rup[i], au[i], -1, i);
}

}  // namespace qlvo
