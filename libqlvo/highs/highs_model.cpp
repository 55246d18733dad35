// The model handed to HiGHS: columns, row bounds and the column-wise matrix built from the store's
// rows, the quadratic objective as a Hessian; the entities HiGHS lacks go to reformulate.cpp.
#include "highs/highs.h"

#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qlvo {

// ---- HModel -------------------------------------------------------------------------------------

void HModel::ownCost() {
  if (!extCost) return;
  cost.assign(extCost, extCost + ncol);
  extCost = nullptr;
}

void HModel::ownBounds() {
  if (!extLo) return;
  clo.assign(extLo, extLo + ncol);
  cup.assign(extUp, extUp + ncol);
  extLo = extUp = nullptr;
}

int HModel::addCol(double lo, double up, int type) {
  ownCost();
  ownBounds();
  cost.push_back(0);
  clo.push_back(lo);
  cup.push_back(up);
  if (integ.size() < static_cast<size_t>(ncol)) integ.resize(ncol, kHighsVarTypeContinuous);
  integ.push_back(type);
  if (type) mip = true;
  return ncol++;
}

namespace {
// Sorted by column, duplicates summed, zeros dropped.
std::vector<Coef> canonical(std::vector<Coef> c) {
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
}  // namespace

void HModel::sizeRows(int r) {
  // The pages of many new rows' entries made present on threads first (they are written whole).
  constexpr size_t kFaultInFrom = size_t{1} << 17;
  const size_t r0 = rbeg.size(), r1 = static_cast<size_t>(r);
  if (r1 >= r0 + kFaultInFrom) {
    std::vector<std::pair<char*, char*>> ranges;
    roomToWrite(rbeg, r0, r1, ranges);
    roomToWrite(rlen, r0, r1, ranges);
    roomToWrite(rlo, r0, r1, ranges);
    roomToWrite(rup, r0, r1, ranges);
    faultInOnThreads(ranges);
  }
  nrow = r;
  rbeg.resize(r);
  rlen.resize(r);
  rlo.resize(r);
  rup.resize(r);
  built = false;
}

void HModel::setOwnedRow(int i, std::vector<Coef> c, double lo, double up) {
  owned.push_back(canonical(std::move(c)));
  setRow(i, owned.back().data(), owned.back().size(), lo, up);
}

void HModel::addRow(std::vector<Coef> c, double lo, double up) {
  sizeRows(nrow + 1);
  setOwnedRow(nrow - 1, std::move(c), lo, up);
}

void HModel::useStore(QLVOprob_s* p) {
  static_assert(sizeof(HighsInt) == sizeof(int), "the column form is int-indexed");
  if (nrow != p->nrows() || ncol != p->ncols()) return;
  // While only the column form holds the matrix, no reformulation replaced a row: each is empty.
  const RowStore& rows = p->rowStore;
  if (!p->rowsPending.load() && anyOf(nrow, [&](int64_t i) {
        return rbeg[i] != rows[i].data() || static_cast<size_t>(rlen[i]) != rows[i].size();
      }))
    return;
  store = p;
}

void HModel::finish(const std::function<bool()>& stop) {
  if (built) return;
  loaded.reset();
  storeCols = false;
  // The store's rows: the problem's column form, brought up to them, goes as it is.
  QLVOprob_s* p = std::exchange(store, nullptr);
  if (p) {
    colsCatchUp(p);
    const ColMatrix* c = colsNow(p);
    if (c && c->start.size() == static_cast<size_t>(ncol) + 1) {
      loaded = p->cols;
      nnz = c->idx.size();
      built = storeCols = true;
      return;
    }
  }
  auto cm = std::make_shared<ColMatrix>();
  bool replaced = false;
  for (int round = 0;; ++round) {
    nnz = 0;
    for (int i = 0; i < nrow; ++i) nnz += static_cast<size_t>(rlen[i]);
    if (nnz > static_cast<size_t>(INT_MAX)) raise(kQlvoErrNotSupported, "too many matrix coefficients for HiGHS");
    // room for entries added later when the problem keeps it
    Transposed end = transposeRows(rbeg.data(), rlen.data(), nrow, ncol, nnz, p ? nnz / 8 : 0, *cm, stop);
    if (end == Transposed::kStopped) throw BuildStopped{};
    if (end == Transposed::kDone) break;
    if (round > 0) raise(kQlvoErrInternal, "the rows' column form could not be made");
    // Rows out of order, with a repeated column or a zero: replaced by their canonical copies.
    for (int i = 0; i < nrow; ++i) {
      const Coef* c = rbeg[i];
      bool odd = false;
      for (int k = 0, e = rlen[i]; k < e; ++k) odd |= (c[k].val == 0) | (k > 0 && c[k].idx <= c[k - 1].idx);
      if (odd) setOwnedRow(i, std::vector<Coef>(c, c + rlen[i]), rlo[i], rup[i]);
      replaced |= odd;
    }
  }
  // the store's rows as they are: the problem keeps their column form for the solves to come
  if (p && !replaced && !p->cols) p->cols = cm;
  storeCols = p && p->cols == cm;
  loaded = std::move(cm);
  built = true;
}

void HModel::releaseArrays() {
  auto release = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
  release(cost), release(clo), release(cup), release(rlo), release(rup), release(integ);
  release(rbeg), release(rlen), release(qstart), release(qidx), release(qval);
  owned.clear();
  loaded.reset();  // the column form is the problem's alone again: its changes copy nothing
  extCost = extLo = extUp = nullptr;
  store = nullptr;
  storeCols = built = false;
}

RowStore HModel::dropStoreRows(QLVOprob_s* p) {
  if (!storeCols || !built || loaded != p->cols || nrow != p->nrows()) return RowStore{};
  RowStore gone = dropRows(p);
  rowsGone |= !gone.empty();
  return gone;
}

// ---- labels -------------------------------------------------------------------------------------

namespace {
std::string label(QLVOprob_s* p, int space, const char* what, int k) {
  const std::string& n = p->names[space].size() > static_cast<size_t>(k) ? p->names[space].raw(k) : "";
  return fmt("%s %d ('%s')", what, k, (n.empty() ? defaultName(space, k) : n).c_str());
}
}  // namespace

std::string rowLabel(QLVOprob_s* p, int i) { return label(p, kQlvoNamesRows, "row", i); }
std::string colLabel(QLVOprob_s* p, int j) { return label(p, kQlvoNamesCols, "column", j); }
std::string setLabel(QLVOprob_s* p, int s) { return label(p, kQlvoNamesSets, "set", s); }

// ---- the translation ----------------------------------------------------------------------------

namespace {

// What HiGHS cannot take at all: refused with a text naming the item.
void refuseUnsupported(QLVOprob_s* p, bool epigraph) {
  int r = p->nrows();
  if (!p->nlcoefs.empty()) {
    int row = p->nlcoefs.front().row;
    for (auto& k : p->nlcoefs) row = std::min(row, k.row);
    raise(kQlvoErrNotSupported,
          "%s has nonlinear terms: only the nonlinear solver takes them (the full "
          "optimisation, not an LP or MIP solve or a relaxation)",
          rowLabel(p, row).c_str());
  }
  for (int i = 0; i < r && !epigraph; ++i)
    if (p->rowQ[i] && !p->rowQ[i]->empty())
      raise(kQlvoErrNotSupported,
            "%s has quadratic terms: only the nonlinear solver takes quadratic rows (the full "
            "optimisation, not an LP or MIP solve or a relaxation)",
            rowLabel(p, i).c_str());
  if (!p->objN.empty()) {
    bool any = false;
    for (auto& o : p->objN)
      for (double v : o) any |= v != 0;
    if (!p->objQ.empty() && any)
      raise(kQlvoErrNotSupported, "several objectives with a quadratic objective cannot be solved");
  }
}

// Column bounds and integrality. Returns true when the store's bounds serve as they are: every
// column continuous in a plain LP (HiGHS takes the store's infinite bounds, kInf, as infinite), or
// continuous, integer or binary within [0, 1] with finite bounds (then there is no semi-continuous,
// semi-integer or partial-integer column either). Integrality is filled only with entities.
// What the column types and bounds hold, read once per hand-off in pieces by several threads when
// they are many (a pass over a million columns is bound by the memory one thread reads).
struct ColumnScan {
  bool ent = false;       // some column is not continuous
  bool semi = false;      // semi-continuous or semi-integer columns
  bool other = false;     // types other than continuous, integer and binary
  bool binary = false;
  bool infinite = false;  // some bound infinite
  bool outside = false;   // some bound outside [0, 1]
};

// The column types of [j0, j1): bits e (not continuous), s (semi-continuous or semi-integer), b (binary),
// o (neither continuous, integer nor binary).
struct TypeBits {
  unsigned e = 0, s = 0, b = 0, o = 0;
  void add(char t) {
    e |= t != 'C';
    s |= (t == 'S') | (t == 'R');
    b |= t == 'B';
    o |= (t != 'C') & (t != 'I') & (t != 'B');
  }
};

// The bounds of [j0, j1): i (some bound infinite), u (some bound outside [0, 1]).
struct BoundBits {
  unsigned i = 0, u = 0;
  void add(double lo, double up) {
    i |= (lo <= -kInf) | (up >= kInf);
    u |= (lo < 0) | (up > 1);
  }
};

// Both passes sixteen types or two pairs of bounds at a time where SSE2 is there (the compiler makes
// no vector loop of the byte compares): a pass over 10^5 columns in a sixth of the time.
static void scanPiece(const char* ctype, const double* lb, const double* ub, int64_t j0, int64_t j1, TypeBits& tb,
                      BoundBits& bb) {
  int64_t j = j0;
#if defined(__SSE2__)
  {
    const __m128i C = _mm_set1_epi8('C'), S = _mm_set1_epi8('S'), R = _mm_set1_epi8('R'), B = _mm_set1_epi8('B'),
                  I = _mm_set1_epi8('I');
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i notC = _mm_setzero_si128(), semi = notC, bin = notC, cib = ones;  // cib: every type C, I or B
    for (; j + 16 <= j1; j += 16) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctype + j));
      const __m128i c = _mm_cmpeq_epi8(t, C), b = _mm_cmpeq_epi8(t, B);
      notC = _mm_or_si128(notC, _mm_xor_si128(c, ones));
      semi = _mm_or_si128(semi, _mm_or_si128(_mm_cmpeq_epi8(t, S), _mm_cmpeq_epi8(t, R)));
      bin = _mm_or_si128(bin, b);
      cib = _mm_and_si128(cib, _mm_or_si128(_mm_or_si128(c, b), _mm_cmpeq_epi8(t, I)));
    }
    tb.e |= _mm_movemask_epi8(notC) != 0;
    tb.s |= _mm_movemask_epi8(semi) != 0;
    tb.b |= _mm_movemask_epi8(bin) != 0;
    tb.o |= _mm_movemask_epi8(cib) != 0xFFFF;
  }
#endif
  for (; j < j1; ++j) tb.add(ctype[j]);
  j = j0;
#if defined(__SSE2__)
  {
    const __m128d ninf = _mm_set1_pd(-kInf), pinf = _mm_set1_pd(kInf), zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
    __m128d inf = _mm_setzero_pd(), out = inf;
    for (; j + 2 <= j1; j += 2) {
      const __m128d lo = _mm_loadu_pd(lb + j), up = _mm_loadu_pd(ub + j);
      inf = _mm_or_pd(inf, _mm_or_pd(_mm_cmple_pd(lo, ninf), _mm_cmpge_pd(up, pinf)));
      out = _mm_or_pd(out, _mm_or_pd(_mm_cmplt_pd(lo, zero), _mm_cmpgt_pd(up, one)));
    }
    bb.i |= _mm_movemask_pd(inf) != 0;
    bb.u |= _mm_movemask_pd(out) != 0;
  }
#endif
  for (; j < j1; ++j) bb.add(lb[j], ub[j]);
}

static ColumnScan scanColumns(const QLVOprob_s* p) {
  const char* ctype = p->ctype.data();
  const double* lb = p->lb.data();
  const double* ub = p->ub.data();
  std::atomic<unsigned> ent{0}, semi{0}, other{0}, binary{0}, infinite{0}, outside{0};
  forPieces(p->ncols(), [&](int64_t j0, int64_t j1) {
    TypeBits t;
    BoundBits b;
    scanPiece(ctype, lb, ub, j0, j1, t, b);
    ent |= t.e, semi |= t.s, binary |= t.b, other |= t.o, infinite |= b.i, outside |= b.u;
  });
  ColumnScan c;
  c.ent = ent, c.semi = semi, c.other = other, c.binary = binary, c.infinite = infinite, c.outside = outside;
  return c;
}

static bool translateColumns(QLVOprob_s* p, HModel& m, bool relax, const ColumnScan& scan) {
  int n = p->ncols();
  const char* ctype = p->ctype.data();
  const double* lb = p->lb.data();
  const double* ub = p->ub.data();
  m.extCost = p->obj.data();
  m.ncol = n;
  // The bounds of the binaries one by one only when some bound is outside [0, 1].
  const bool ent = scan.ent, binary = scan.binary, outside = scan.outside;
  bool bad = scan.infinite || scan.other;
  for (int j = 0; !bad && binary && outside && j < n; ++j) bad = ctype[j] == 'B' && (lb[j] < 0 || ub[j] > 1);
  // A plain LP (nothing that makes it a MIP whose search reads the bounds) takes infinite bounds as kInf.
  bool plainLp = !ent && p->sets.empty() && !hasSpecial(p) && p->input.pool.empty();
  if (!bad || plainLp) {
    m.extLo = lb;
    m.extUp = ub;
    if (!relax && ent) {  // ent: some column is not continuous; every entry written by the pieces
      m.integ.resize(n);
      HighsInt* integ = m.integ.data();
      std::atomic<bool> frac{false};
      forPieces(n, [&](int64_t j0, int64_t j1) {
        bool f = false;
        for (int64_t j = j0; j < j1; ++j) {
          bool i = ctype[j] != 'C';
          integ[j] = i ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
          f |= i & (fractional(lb[j]) | fractional(ub[j]));
        }
        if (f) frac = true;
      });
      m.mip = true;
      if (!frac) return true;
      // an integer column with a fractional bound: the bounds are rounded one by one below
      m.extLo = m.extUp = nullptr;
      m.mip = false;
    } else {
      if (ent) m.integ.assign(n, kHighsVarTypeContinuous);
      return true;
    }
  }
  if (ent) m.integ.assign(n, kHighsVarTypeContinuous);
  HighsInt* integ = m.integ.data();
  m.clo.resize(n);
  m.cup.resize(n);
  double* clo = m.clo.data();
  double* cup = m.cup.data();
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
        integerBounds(lo, up);
        integ[j] = kHighsVarTypeInteger;
        m.mip = true;
      } else if (t == 'I') {
        integerBounds(lo, up);
        integ[j] = kHighsVarTypeInteger;
        m.mip = true;
      }
    }
    clo[j] = hinf(lo);
    cup[j] = hinf(up);
  }
  return false;
}

// The quadratic objective as a lower-triangle Hessian (1/2 x'Qx convention); a maximised one is
// passed negated.
void translateQuadObjective(QLVOprob_s* p, Build& b) {
  HModel& m = b.m;
  if (m.mip)
    raise(kQlvoErrNotSupported,
          "a quadratic objective with integer, semi-continuous, set or indicator entities (MIQP) "
          "is taken by the nonlinear solver only (the full optimisation)");
  QuadCheck check = objectiveConvexity(p);
  if (check.verdict == kQuadNotConvex)
    raise(kQlvoErrNotSupported, "the quadratic objective is not %s: non-convex QP cannot be solved by this library",
          p->sense == 1 ? "convex (positive semidefinite)" : "concave (negative semidefinite) for maximisation");
  if (check.verdict == kQuadTooLarge)
    raise(kQlvoErrNotSupported,
          "convexity check of a quadratic objective over %d columns is too large (its factor fills in)",
          static_cast<int>(m.ncol));
  b.checkSeconds = check.seconds;
  if (check.verdict == kQuadTimeLimit) b.endsAtOnce = kHighsModelStatusTimeLimit;
  if (check.verdict == kQuadInterrupted) b.endsAtOnce = kHighsModelStatusInterrupt;
  m.qp = true;
  b.negated = p->sense == -1;
  hessianOf(p, m.ncol, b.negated, m.qstart, m.qidx, m.qval);
  if (b.negated) {
    m.ownCost();
    for (auto& v : m.cost) v = -v;
    m.offset = -m.offset;
  }
}

}  // namespace

void hessianOf(const QLVOprob_s* p, int ncol, bool negate, std::vector<HighsInt>& start, std::vector<HighsInt>& idx,
               std::vector<double>& val) {
  // entry (i, j) with i >= j, column-wise: the map's order (column j = key.first, then i = key.second)
  start.assign(static_cast<size_t>(ncol), 0);
  idx.clear();
  val.clear();
  idx.reserve(p->objQ.size());
  val.reserve(p->objQ.size());
  largePagesHere(reinterpret_cast<char*>(idx.data()), reinterpret_cast<char*>(idx.data() + p->objQ.size()));
  largePagesHere(reinterpret_cast<char*>(val.data()), reinterpret_cast<char*>(val.data() + p->objQ.size()));
  int j = 0;
  auto add = [&](int first, int second, double v) {
    for (; j <= first; ++j) start[j] = static_cast<HighsInt>(idx.size());
    idx.push_back(second);
    val.push_back(negate ? -v : v);
  };
  if (const std::vector<QTerm>* terms = objectiveTermsOfSolve(p)) {  // (as the solve's check read them)
    for (const QTerm& t : *terms) add(t.i, t.j, t.v);
  } else {
    for (auto& [key, v] : p->objQ) add(key.first, key.second, v);
  }
  for (; j < ncol; ++j) start[j] = static_cast<HighsInt>(idx.size());
}

void buildModel(QLVOprob_s* p, Build& b, bool relax) {
  HModel& m = b.m;
  int n = p->ncols(), r = p->nrows();
  b.relax = relax;
  b.sense = p->sense;
  refuseUnsupported(p, b.epigraph);
  const ColumnScan scan = scanColumns(p);
  bool ent = scan.ent, semi = scan.semi, ind = false;
  b.hasEntities |= ent;
  b.hasEntities |= !p->sets.empty();
  b.hasEntities |= hasSpecial(p);
  for (int i = 0; i < r && !ind; ++i) ind = p->indComp[i] != 0;
  b.hasEntities |= ind;
  // The column form goes to HiGHS as it is unless a reformulation adds to or replaces the rows;
  // rows held by the column form alone are left empty here (null).
  const RowStore* rows = hasSpecial(p) || !p->input.pool.empty() || (!relax && (semi || ind || !p->sets.empty())) ||
                                 !p->rowsPending.load()
                             ? &rowsOf(p)
                             : nullptr;
  m.sizeRows(r);
  bool plainCols = translateColumns(p, m, relax, scan);
  m.offset = 0.0 - p->objConstSlot;
  HiddenRows hidden;
  // Row i's bounds, and the row as it goes unless it is an indicator's.
  auto row = [&](int i, double& lo, double& up) {
    rowHeld(p, i, lo, up);
    bool reform = !relax && p->indComp[i] != 0 && p->rtype[i] != 'N';
    if (!reform) m.setRow(i, rows ? (*rows)[i].data() : nullptr, rows ? (*rows)[i].size() : 0, lo, up);
    return reform;
  };
  if (relax || !ind) {  // no indicator to reformulate: each row set on its own, in pieces on threads
    forPieces(r, [&](int64_t i0, int64_t i1) {
      double lo, up;
      for (int64_t i = i0; i < i1; ++i) row(static_cast<int>(i), lo, up);
    });
  } else {
    for (int i = 0; i < r; ++i) {
      double lo, up;
      if (row(i, lo, up)) reformIndicator(p, m, hidden, i, lo, up);
    }
  }
  if (!relax) {
    if (!plainCols) reformSemiColumns(p, m, hidden);
    reformSets(p, m, hidden);
  }
  if (hasSpecial(p) || !p->input.pool.empty()) {  // piecewise-linear and general constraints, managed cuts
    ExtraModel x;
    x.base = m.ncol;
    buildSpecial(p, x, relax);
    for (size_t k = 0; k < x.lo.size(); ++k)
      m.addCol(x.lo[k], x.up[k], x.integer[k] ? kHighsVarTypeInteger : kHighsVarTypeContinuous);
    for (size_t k = 0; k < x.rows.size(); ++k) hidden.add(std::move(x.rows[k]), x.rlo[k], x.rup[k]);
  }
  if (!hidden.rows.empty()) {
    int r0 = m.nrow;
    m.sizeRows(r0 + static_cast<int>(hidden.rows.size()));
    for (size_t k = 0; k < hidden.rows.size(); ++k)
      m.setOwnedRow(r0 + static_cast<int>(k), std::move(hidden.rows[k]), hidden.bounds[k].first,
                    hidden.bounds[k].second);
  }
  if (!m.extCost) m.cost.resize(m.ncol, 0.0);
  if (b.epigraph) {
    // the quadratic parts go to the search's tangent planes: each block of the objective's form
    // through a column of its own (its cost 1: the block's value at a point), the quadratic rows'
    // sides left free
    m.ownCost();
    for (int k = 0; k < b.epiCount; ++k) {
      int c = m.addCol(-INFINITY, INFINITY, kHighsVarTypeContinuous);
      m.cost[c] = 1.0;
      if (k == 0) b.epiCol = c;
    }
    for (int i = 0; i < r; ++i)
      if (p->rowQ[i] && !p->rowQ[i]->empty()) m.rlo[i] = -INFINITY, m.rup[i] = INFINITY;
  } else if (!p->objQ.empty()) {
    translateQuadObjective(p, b);
  }
  // Nothing reformulated, no rows or columns of the library's own: the store as it is.
  b.plain = !b.epigraph && m.ncol == n && m.nrow == r && !hasSpecial(p) && p->input.pool.empty() &&
            (relax || (!ind && !scan.other && p->sets.empty()));
  m.useStore(p);
  if (!m.store && p->rowsPending.load()) {  // no row was replaced: each is pointed at the built rows
    const RowStore& built = rowsOf(p);
    for (int i = 0; i < r; ++i) m.setRow(i, built[i].data(), built[i].size(), m.rlo[i], m.rup[i]);
  }
}

}  // namespace qlvo
