// The model the last solve left with HiGHS, kept across solves: each change of the store is passed
// on to it as a change (costs, bounds, row sides and types, coefficients, column types, rows and
// columns added or deleted, the sense and the objective's constant), so that the next solve starts
// from the last basis (a MIP from its last solution). Only a model that is the store translated as it
// is (no reformulated entity, no rows or columns of the library's own) is kept; a change it cannot
// take (one of a quadratic objective's columns, a type that needs a reformulation) drops it, and the
// next solve builds the model afresh.
#include "highs/highs.h"

namespace qlvo {

namespace {

// The kept model, or null (having dropped a cached model that no instance holds any more).
Build* keptOf(QLVOprob_s* p) {
  if (!p->solveCache) return nullptr;
  auto* b = static_cast<Build*>(p->solveCache.get());
  if (b->keptIn && b->keptIn == p->highs && b->plain) return b;
  p->solveCache.reset();
  return nullptr;
}

void drop(QLVOprob_s* p) { p->solveCache.reset(); }

// HiGHS refused a change: the model is dropped (the next solve passes it whole).
bool refused(QLVOprob_s* p, HighsInt rc) {
  if (rc != kHighsStatusError) return false;
  drop(p);
  return true;
}

// Indices in increasing order without repeats (HiGHS's sets), the constant's -1 left out.
std::vector<HighsInt> indexSet(int n, const int* ind) {
  std::vector<HighsInt> s;
  s.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k)
    if (ind[k] >= 0) s.push_back(ind[k]);
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

// Column j's bounds and integrality as the model holds them (as buildModel translates them); false
// for a type the model takes only reformulated.
bool colHeld(const QLVOprob_s* p, int j, bool relax, double& lo, double& up, HighsInt& integ) {
  lo = p->lb[j];
  up = p->ub[j];
  integ = kHighsVarTypeContinuous;
  switch (p->ctype[j]) {
    case 'C': break;
    case 'I': integ = relax ? kHighsVarTypeContinuous : kHighsVarTypeInteger; break;
    case 'B':
      lo = std::max(lo, 0.0);
      up = std::min(up, 1.0);
      integ = relax ? kHighsVarTypeContinuous : kHighsVarTypeInteger;
      break;
    case 'S':
    case 'R':
      if (!relax) return false;
      lo = std::min(lo, 0.0);
      break;
    case 'P':
      if (!relax) return false;
      break;
    default: return false;
  }
  if (integ != kHighsVarTypeContinuous) integerBounds(lo, up);
  lo = hinf(lo);
  up = hinf(up);
  return true;
}

// Whether the model is a MIP, and whether the store has entities, after a change of the columns.
// False when the model can no longer be kept (an integer column in a quadratic objective's model).
bool refreshKinds(QLVOprob_s* p, Build& b) {
  bool ent = false, integer = false;
  for (char t : p->ctype) {
    ent |= t != 'C';
    integer |= t == 'I' || t == 'B';
  }
  bool ind = false;
  for (int c : p->indComp) ind |= c != 0;
  b.hasEntities = ent || !p->sets.empty() || ind;
  b.m.mip = integer && !b.relax;
  return !(b.m.mip && b.m.qp);
}

// Entries of n items given by starts into a range of k indices: sorted within each item, a repeated
// index summed, zeros dropped (as the store keeps them).
void canonicalEntries(int n, const int64_t* start, int64_t ncoefs, const int* ind, const double* val,
                      std::vector<HighsInt>& starts, std::vector<HighsInt>& idx, std::vector<double>& vals) {
  starts.assign(static_cast<size_t>(n), 0);
  idx.clear();
  vals.clear();
  std::vector<std::pair<int, double>> item;
  for (int k = 0; k < n; ++k) {
    starts[k] = static_cast<HighsInt>(idx.size());
    if (ncoefs <= 0) continue;
    int64_t b = start[k], e = k + 1 < n ? start[k + 1] : ncoefs;
    item.clear();
    for (int64_t q = b; q < e; ++q) item.emplace_back(ind[q], val[q]);
    std::stable_sort(item.begin(), item.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (size_t q = 0; q < item.size(); ++q) {
      if (q + 1 < item.size() && item[q + 1].first == item[q].first) {
        item[q + 1].second += item[q].second;
        continue;
      }
      if (item[q].second == 0) continue;
      idx.push_back(item[q].first);
      vals.push_back(item[q].second);
    }
  }
}

// A deletion mask in HiGHS's form; the number deleted.
int highsMask(const std::vector<char>& del, std::vector<HighsInt>& mask) {
  mask.assign(del.begin(), del.end());
  int n = 0;
  for (char d : del) n += d != 0;
  return n;
}

}  // namespace

void keptCosts(QLVOprob_s* p, int n, const int* cols) {
  Build* b = n > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  double sign = b->negated ? -1.0 : 1.0;
  std::vector<HighsInt> set = indexSet(n, cols);
  b->changes += n;
  std::vector<double> cost(set.size());
  for (size_t k = 0; k < set.size(); ++k) cost[k] = sign * p->obj[set[k]];
  if (!set.empty() &&
      refused(p, Highs_changeColsCostBySet(p->highs, static_cast<HighsInt>(set.size()), set.data(), cost.data())))
    return;
  if (std::find(cols, cols + n, -1) != cols + n) {
    b->m.offset = sign * (0.0 - p->objConstSlot);
    refused(p, Highs_changeObjectiveOffset(p->highs, b->m.offset));
  }
}

void keptBounds(QLVOprob_s* p, int n, const int* cols) {
  Build* b = n > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  std::vector<HighsInt> set = indexSet(n, cols), integ(set.size());
  std::vector<double> lo(set.size()), up(set.size());
  b->changes += n;
  for (size_t k = 0; k < set.size(); ++k)
    if (!colHeld(p, set[k], b->relax, lo[k], up[k], integ[k])) return drop(p);
  refused(p, Highs_changeColsBoundsBySet(p->highs, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data()));
}

void keptRowSides(QLVOprob_s* p, int n, const int* rows) {
  Build* b = n > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  std::vector<HighsInt> set = indexSet(n, rows);
  std::vector<double> lo(set.size()), up(set.size());
  b->changes += n;
  for (size_t k = 0; k < set.size(); ++k) rowHeld(p, set[k], lo[k], up[k]);
  refused(p, Highs_changeRowsBoundsBySet(p->highs, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data()));
}

void keptCoefs(QLVOprob_s* p, int64_t n, const int* rows, const int* cols, const double* vals) {
  Build* b = n > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  b->qpFactorFits = -1;  // an entry may come or go
  b->changes += n;
  if (highsDropsSome(p->highs, vals, static_cast<size_t>(n))) {
    if (b->m.qp) return drop(p);
    b->droppedEntries = true;
  }
  // in the call's order: a pair given twice ends with its last value, as in the store
  for (int64_t k = 0; k < n; ++k)
    if (refused(p, Highs_changeCoeff(p->highs, rows[k], cols[k], vals[k]))) return;
}

void keptColTypes(QLVOprob_s* p, int n, const int* cols) {
  Build* b = n > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  std::vector<HighsInt> set = indexSet(n, cols), integ(set.size());
  std::vector<double> lo(set.size()), up(set.size());
  for (size_t k = 0; k < set.size(); ++k)
    if (!colHeld(p, set[k], b->relax, lo[k], up[k], integ[k])) return drop(p);
  if (!refreshKinds(p, *b)) return drop(p);
  b->changes += n;
  const HighsInt count = static_cast<HighsInt>(set.size());
  if (refused(p, Highs_changeColsIntegralityBySet(p->highs, count, set.data(), integ.data()))) return;
  refused(p, Highs_changeColsBoundsBySet(p->highs, count, set.data(), lo.data(), up.data()));
}

void keptSense(QLVOprob_s* p) {
  Build* b = keptOf(p);
  if (!b) return;
  // a quadratic objective goes to HiGHS as a minimisation, negated for a maximisation
  if (b->m.qp || b->negated) return drop(p);
  if (b->sense != p->sense) b->changes += static_cast<int64_t>(b->m.ncol) + b->m.nrow;
  b->sense = p->sense;
  refused(p, Highs_changeObjectiveSense(p->highs, p->sense));
}

void keptQuadObjective(QLVOprob_s* p) {
  Build* b = keptOf(p);
  if (!b) return;
  // A maximised objective goes to HiGHS negated while it is quadratic: a maximised LP that becomes
  // quadratic, or a quadratic objective that becomes linear, is passed again; a MIP with a quadratic
  // objective is the nonlinear solver's.
  if (b->m.mip || p->objQ.empty() || (p->sense == -1) != b->negated) return drop(p);
  b->hessianStale = true;
  b->qpFactorFits = -1;
  b->changes += 1;
}

bool highsDropsSome(void* h, const double* val, size_t n) {
  double small = 0;
  if (!h || Highs_getDoubleOptionValue(h, "small_matrix_value", &small) == kHighsStatusError) return false;
  for (size_t k = 0; k < n; ++k)
    if (val[k] != 0 && std::fabs(val[k]) <= small) return true;
  return false;
}

bool keptHessian(QLVOprob_s* p, Build& b, double& seconds) {
  if (!b.hessianStale) return true;
  // a QP's route reads the model back from HiGHS: every entry must be there
  if (b.droppedEntries) return false;
  QuadCheck check = objectiveConvexity(p);
  if (check.verdict != kQuadConvex) return false;
  std::vector<HighsInt> start, idx;
  std::vector<double> val;
  hessianOf(p, b.m.ncol, b.negated, start, idx, val);
  if (highsDropsSome(p->highs, val.data(), val.size())) return false;
  if (Highs_passHessian(p->highs, b.m.ncol, static_cast<HighsInt>(idx.size()), kHighsHessianFormatTriangular,
                        start.data(), idx.data(), val.data()) == kHighsStatusError)
    return false;
  b.m.qp = true;
  b.hessianStale = false;
  seconds = check.seconds;
  return true;
}

void keptAddRows(QLVOprob_s* p, int r0, int nrows, const int64_t* start, int64_t ncoefs, const int* colind,
                 const double* coef) {
  Build* b = nrows > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  if (b->m.nrow != r0) return drop(p);
  std::vector<HighsInt> starts, idx;
  std::vector<double> vals, lo(static_cast<size_t>(nrows)), up(static_cast<size_t>(nrows));
  canonicalEntries(nrows, start, ncoefs, colind, coef, starts, idx, vals);
  if (highsDropsSome(p->highs, vals.data(), vals.size())) {
    if (b->m.qp) return drop(p);
    b->droppedEntries = true;
  }
  for (int i = 0; i < nrows; ++i) rowHeld(p, r0 + i, lo[i], up[i]);
  if (refused(p, Highs_addRows(p->highs, nrows, lo.data(), up.data(), static_cast<HighsInt>(idx.size()), starts.data(),
                               idx.data(), vals.data())))
    return;
  b->m.nrow += nrows;
  b->changes += nrows;
  b->qpFactorFits = -1;
}

void keptAddCols(QLVOprob_s* p, int c0, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                 const double* coef) {
  Build* b = ncols > 0 ? keptOf(p) : nullptr;
  if (!b) return;
  // a quadratic objective's Hessian is sized by the columns it had: the model is passed again
  if (b->m.ncol != c0 || b->m.qp) return drop(p);
  const size_t n = static_cast<size_t>(ncols);
  std::vector<HighsInt> starts, idx, integ(n);
  std::vector<double> vals, cost(n), lo(n), up(n);
  canonicalEntries(ncols, start, ncoefs, rowind, coef, starts, idx, vals);
  b->droppedEntries |= highsDropsSome(p->highs, vals.data(), vals.size());
  bool anyInteger = false;
  for (int k = 0; k < ncols; ++k) {
    if (!colHeld(p, c0 + k, b->relax, lo[k], up[k], integ[k])) return drop(p);
    cost[k] = (b->negated ? -1.0 : 1.0) * p->obj[c0 + k];
    anyInteger |= integ[k] != kHighsVarTypeContinuous;
  }
  if (refused(p, Highs_addCols(p->highs, ncols, cost.data(), lo.data(), up.data(), static_cast<HighsInt>(idx.size()),
                               starts.data(), idx.data(), vals.data())))
    return;
  b->m.ncol += ncols;
  b->changes += ncols;
  b->qpFactorFits = -1;
  if (anyInteger) {
    if (!refreshKinds(p, *b)) return drop(p);
    if (refused(p, Highs_changeColsIntegralityByRange(p->highs, c0, c0 + ncols - 1, integ.data()))) return;
  }
  // the last solution, if any, goes on as a start with the new columns at the value nearest 0
  std::vector<double>& x = b->m.keptStart;
  if (!x.empty())
    for (int k = 0; k < ncols; ++k) x.push_back(std::isfinite(lo[k]) && lo[k] > 0 ? lo[k] : std::isfinite(up[k]) && up[k] < 0 ? up[k] : 0.0);
}

void keptDelRows(QLVOprob_s* p, const std::vector<char>& del) {
  Build* b = keptOf(p);
  if (!b) return;
  std::vector<HighsInt> mask;
  int gone = highsMask(del, mask);
  if (gone == 0) return;
  if (b->m.nrow != static_cast<int>(del.size())) return drop(p);
  if (refused(p, Highs_deleteRowsByMask(p->highs, mask.data()))) return;
  b->m.nrow -= gone;
  b->changes += gone;
  b->qpFactorFits = -1;
}

void keptDelCols(QLVOprob_s* p, const std::vector<char>& del) {
  Build* b = keptOf(p);
  if (!b) return;
  std::vector<HighsInt> mask;
  int gone = highsMask(del, mask);
  if (gone == 0) return;
  if (b->m.ncol != static_cast<int>(del.size()) || b->m.qp || gone == b->m.ncol) return drop(p);
  if (refused(p, Highs_deleteColsByMask(p->highs, mask.data()))) return;
  b->m.ncol -= gone;
  b->changes += gone;
  b->qpFactorFits = -1;
  if (!refreshKinds(p, *b)) return drop(p);
  std::vector<double>& x = b->m.keptStart;
  if (x.size() == del.size()) eraseMask(x, del);
  else x.clear();
}

}  // namespace qlvo
