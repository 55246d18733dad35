// SLP data of rows and columns: row weights, determining rows, initial step bounds, delta types,
// cascading limits and tolerance sets; the info getters; cascading of the current point; the
// reinitialisation and linearisation upkeep calls. The main-handle functions and their twins on
// the nonlinear companion share one body each.
#include "analyses/analyses.h"
#include "slp.h"

#include <cmath>

using namespace qlvo;

namespace qlvo {

namespace {

template <class V>
void renumber(std::map<int, V>& data, const std::vector<int>& m) {
  std::map<int, V> out;
  for (auto& [k, v] : data)
    if (k >= 0 && k < static_cast<int>(m.size()) && m[k] >= 0) out[m[k]] = v;
  data.swap(out);
}

// Distribution factors of deleted rows (side 1) or columns (side 0) go, the others are renumbered.
void renumberDfs(QLVOprob_s* p, const std::vector<int>& m, bool rows) {
  std::map<std::pair<int, int>, double> out;
  for (auto& [key, v] : p->slpd.dfs) {
    int k = rows ? key.second : key.first;
    if (k < 0 || k >= static_cast<int>(m.size()) || m[k] < 0) continue;
    out[rows ? std::make_pair(key.first, m[k]) : std::make_pair(m[k], key.second)] = v;
  }
  p->slpd.dfs.swap(out);
}

}  // namespace

void slpDataDelRows(QLVOprob_s* p, const std::vector<int>& m) {
  renumberDfs(p, m, true);
  renumber(p->slpd.rowWeight, m);
  renumber(p->slpd.fixedPenalty, m);
}

void slpDataDelCols(QLVOprob_s* p, const std::vector<int>& m) {
  SlpData& d = p->slpd;
  renumberDfs(p, m, false);
  renumber(d.cols, m);
  renumber(d.colTolset, m);
  renumber(d.drFixed, m);
  renumber(d.converged, m);
  d.cascadeOrder.clear();
  for (MsJob& job : p->msJobs) {  // starting values of columns that go are dropped
    size_t w = 0;
    for (size_t k = 0; k < job.cols.size(); ++k) {
      int c = job.cols[k];
      if (c < 0 || c >= static_cast<int>(m.size()) || m[c] < 0) continue;
      job.cols[w] = m[c];
      if (!job.vals.empty()) job.vals[w] = job.vals[k];
      ++w;
    }
    job.cols.resize(w);
    if (!job.vals.empty()) job.vals.resize(w);
  }
}

}  // namespace qlvo

namespace {

void checkCount(int n) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
}

int setDetRows(QLVOprob_s* p, int n, const int* colind, const int* rowind) {
  checkCount(n);
  if (n > 0) needPtr(colind, "colind"), needPtr(rowind, "rowind");
  for (int k = 0; k < n; ++k) {
    checkCol(p, colind[k]);
    if (rowind[k] != -1) checkRow(p, rowind[k], "determining row");
  }
  for (int k = 0; k < n; ++k) {
    if (rowind[k] == -1) {
      p->nlDetRow.erase(colind[k]);
      p->slpd.drFixed.erase(colind[k]);
    } else {
      p->nlDetRow[colind[k]] = rowind[k];
    }
  }
  p->slpd.cascadeOrder.clear();
  return 0;
}

int setInitStepBounds(QLVOprob_s* p, int n, const int* colind, const double* initial) {
  checkCount(n);
  if (n > 0) needPtr(colind, "colind"), needPtr(initial, "initial");
  for (int k = 0; k < n; ++k) {
    checkCol(p, colind[k]);
    checkFinite(initial[k], "initial step bound");
    if (initial[k] < 0) raise(kQlvoErrInvalidArgument, "negative initial step bound %g", initial[k]);
  }
  for (int k = 0; k < n; ++k) p->slpd.cols[colind[k]].initStep = initial[k];
  return 0;
}

int chgDeltaTypes(QLVOprob_s* p, int n, const int* varind, const int* deltatypes, const double* values) {
  checkCount(n);
  if (n > 0) needPtr(varind, "varind"), needPtr(deltatypes, "deltatypes");
  for (int k = 0; k < n; ++k) {
    checkCol(p, varind[k]);
    if (deltatypes[k] < 0 || deltatypes[k] > 3)
      raise(kQlvoErrInvalidArgument, "delta type %d (0 continuous, 1 semi-continuous, 2 integer, 3 explore)",
            deltatypes[k]);
    if (values) checkFinite(values[k], "delta value");
  }
  for (int k = 0; k < n; ++k) {
    SlpColData& c = p->slpd.cols[varind[k]];
    c.deltaType = deltatypes[k];
    c.deltaValue = values ? values[k] : 0.0;
  }
  return 0;
}

int chgCascadeLimit(QLVOprob_s* p, int col, int limit) {
  checkCol(p, col);
  if (limit < 0) raise(kQlvoErrInvalidArgument, "negative cascading limit %d", limit);
  p->slpd.cols[col].cascadeLimit = limit;
  return 0;
}

int chgRowWeight(QLVOprob_s* p, int row, const double* weight) {
  checkRow(p, row);
  if (!weight) return 0;
  checkFinite(*weight, "row weight");
  if (*weight == 0) raise(kQlvoErrInvalidArgument, "a row weight of 0 (positive: multiplier, negative: the weight)");
  if (*weight == 1)
    p->slpd.rowWeight.erase(row);
  else
    p->slpd.rowWeight[row] = *weight;
  return 0;
}

int getRowWeight(QLVOprob_s* p, int row, double* weight) {
  checkRow(p, row);
  needPtr(weight, "weight");
  auto it = p->slpd.rowWeight.find(row);
  *weight = it == p->slpd.rowWeight.end() ? 1.0 : it->second;
  return 0;
}

// The point the calls work on: the current solution, else the starting values (0 where none).
std::vector<double>& currentPoint(QLVOprob_s* p, std::vector<double>& scratch) {
  if (p->res.avail != kQlvoSolAvailNone && static_cast<int>(p->res.x.size()) == p->ncols()) return p->res.x;
  scratch.assign(p->ncols(), 0.0);
  for (int j = 0; j < p->ncols() && j < static_cast<int>(p->nlInit.size()); ++j)
    if (!std::isnan(p->nlInit[j])) scratch[j] = p->nlInit[j];
  return scratch;
}

// Cascades the current solution, else the starting values (which then hold the cascaded values).
int cascadeCurrent(QLVOprob_s* p) {
  std::vector<double> scratch;
  std::vector<double>& x = currentPoint(p, scratch);
  NlFunctions fn(p);
  cascade(p, fn, x, false);
  if (&x == &scratch) {
    if (static_cast<int>(p->nlInit.size()) < p->ncols()) p->nlInit.resize(p->ncols(), NAN);
    for (int j : p->slpd.cascadeOrder) p->nlInit[j] = x[j];
  }
  return 0;
}

int evaluateCurrent(QLVOprob_s* p) {
  std::vector<double> scratch;
  std::vector<double>& x = currentPoint(p, scratch);
  NlFunctions fn(p);
  double act;
  SparseGrad g;
  for (size_t k = 0; k < fn.rows.size(); ++k)
    if (!fn.rowActivity(static_cast<int>(k), x.data(), act, &g))
      raise(kQlvoErrEvaluation, "evaluation error%s: %s", evalErrorPlace(fn).c_str(), fn.why.c_str());
  p->nlState |= kSlpStateConstructed;
  return 0;
}

// Fixing the penalty error vectors: the violation of every nonlinear row at the current point is
// recorded as its fixed penalty. Status 1 when no linearisation is built (nothing to fix).
int fixPenalties(QLVOprob_s* p, int* status) {
  needPtr(status, "status");
  if (!(p->nlState & kSlpStateConstructed)) {
    *status = 1;
    return 0;
  }
  std::vector<double> scratch;
  std::vector<double>& x = currentPoint(p, scratch);
  NlFunctions fn(p);
  p->slpd.fixedPenalty.clear();
  for (size_t k = 0; k < fn.rows.size(); ++k) {
    double act, lo, up;
    if (!fn.rowActivity(static_cast<int>(k), x.data(), act, nullptr))
      raise(kQlvoErrEvaluation, "evaluation error%s: %s", evalErrorPlace(fn).c_str(), fn.why.c_str());
    int i = fn.rows[k].row;
    rowBounds(p, i, lo, up);
    p->slpd.fixedPenalty[i] = std::max(0.0, lo > -kInf ? lo - act : 0.0) + std::max(0.0, up < kInf ? act - up : 0.0);
  }
  *status = 0;
  return 0;
}

int reinitialize(QLVOprob_s* p) {
  SlpData& d = p->slpd;
  d.cascadeOrder.clear();
  d.drFixed.clear();
  d.converged.clear();
  d.fixedPenalty.clear();
  return 0;
}

void setInt(QLVOalltype* out, int v) {
  out->value.raw = 0;
  out->value.i = v;
  out->tag = 1;
}
void setDbl(QLVOalltype* out, double v) {
  out->value.d = v;
  out->tag = 2;
}

int colInfo(QLVOprob_s* p, int type, int col, QLVOalltype* out) {
  checkCol(p, col);
  needPtr(out, "value");
  out->value.raw = 0;
  out->tag = 0;
  const SlpData& d = p->slpd;
  auto c = d.cols.find(col);
  SlpColData cd = c == d.cols.end() ? SlpColData{} : c->second;
  bool haveX = p->res.avail != kQlvoSolAvailNone && static_cast<int>(p->res.x.size()) == p->ncols();
  switch (type) {
    case QLVO_SLPCOLINFO_VALUE:
      if (haveX) setDbl(out, p->res.x[col]);
      break;
    case QLVO_SLPCOLINFO_REDUCEDCOST:
      if (p->res.dualsAvail && static_cast<int>(p->res.dj.size()) == p->ncols()) setDbl(out, p->res.dj[col]);
      break;
    case QLVO_SLPCOLINFO_DETROW:
      if (auto it = p->nlDetRow.find(col); it != p->nlDetRow.end()) setInt(out, it->second);
      break;
    case QLVO_SLPCOLINFO_INITSTEPBOUND:
      if (cd.initStep > 0) setDbl(out, cd.initStep);
      break;
    case QLVO_SLPCOLINFO_DELTATYPE: setInt(out, cd.deltaType); break;
    case QLVO_SLPCOLINFO_DELTAVALUE: setDbl(out, cd.deltaValue); break;
    case QLVO_SLPCOLINFO_CASCADELIMIT: setInt(out, cd.cascadeLimit); break;
    case QLVO_SLPCOLINFO_CONVERGED:
      if (auto it = d.converged.find(col); it != d.converged.end()) setInt(out, it->second);
      break;
    case QLVO_SLPCOLINFO_CASCADEPOS:
      for (size_t k = 0; k < d.cascadeOrder.size(); ++k)
        if (d.cascadeOrder[k] == col) setInt(out, static_cast<int>(k));
      break;
    case QLVO_SLPCOLINFO_INITVALUE:
      if (col < static_cast<int>(p->nlInit.size()) && !std::isnan(p->nlInit[col])) setDbl(out, p->nlInit[col]);
      break;
    case QLVO_SLPCOLINFO_TOLSET:
      if (auto it = d.colTolset.find(col); it != d.colTolset.end()) setInt(out, it->second);
      break;
    default: break;  // unknown codes: no value
  }
  return 0;
}

int rowInfo(QLVOprob_s* p, int type, int row, QLVOalltype* out) {
  checkRow(p, row);
  needPtr(out, "value");
  out->value.raw = 0;
  out->tag = 0;
  bool nonlinear = (p->rowQ[row] && !p->rowQ[row]->empty());
  for (auto& c : p->nlcoefs) nonlinear |= c.row == row;
  auto st = p->nlRowStatus.find(row);
  int status = st == p->nlRowStatus.end() ? 0 : st->second;
  switch (type) {
    case QLVO_SLPROWINFO_SLACK:
      if (p->res.avail != kQlvoSolAvailNone && static_cast<int>(p->res.slack.size()) == p->nrows())
        setDbl(out, p->res.slack[row]);
      break;
    case QLVO_SLPROWINFO_DUAL:
      if (p->res.dualsAvail && static_cast<int>(p->res.dual.size()) == p->nrows()) setDbl(out, p->res.dual[row]);
      break;
    case QLVO_SLPROWINFO_STATUS: setInt(out, status); break;
    case QLVO_SLPROWINFO_WEIGHT: {
      double w;
      getRowWeight(p, row, &w);
      setDbl(out, w);
      break;
    }
    case QLVO_SLPROWINFO_PENALTYCOLS: setInt(out, nonlinear && !(status & kQlvoSlpRowNoPenalty) ? 2 : 0); break;
    case QLVO_SLPROWINFO_PENALTYVALUE:
      if (auto it = p->slpd.fixedPenalty.find(row); it != p->slpd.fixedPenalty.end()) setDbl(out, it->second);
      break;
    case QLVO_SLPROWINFO_NONLINEAR: setInt(out, nonlinear ? 1 : 0); break;
    default: break;
  }
  return 0;
}

// ---- tolerance sets ----

int addTolsets(QLVOprob_s* p, int nsets, const double* values, bool replace) {
  checkCount(nsets);
  if (nsets > 0) needPtr(values, "values");
  for (int k = 0; k < 9 * nsets; ++k) checkFinite(values[k], "tolerance");
  if (replace) p->slpd.tolsets.clear(), p->slpd.colTolset.clear();
  for (int k = 0; k < nsets; ++k) p->slpd.tolsets.emplace_back(values + 9 * k, values + 9 * k + 9);
  return 0;
}

std::vector<double>& tolset(QLVOprob_s* p, int set) {
  auto& t = p->slpd.tolsets;
  if (set < 1 || set > static_cast<int>(t.size()) || t[set - 1].empty())
    raise(kQlvoErrIndexRange, "no tolerance set %d", set);
  return t[set - 1];
}

}  // namespace

// The argument-less calls.
#define QLVO_SLP_PLAIN(fn, body, access)                                              \
  extern "C" QLVO_API int QLVOslp##fn(QLVOprob prob) {                                \
    return guard(prob, "QLVOslp" #fn, access, [&] { return body(prob); });            \
  }                                                                                   \
  extern "C" QLVO_API int QSLP##fn(QSLPprob nlp) {                                    \
    return guardSlp(nlp, "QSLP" #fn, access, [&](QLVOprob_s* p) { return body(p); }); \
  }
QLVO_SLP_PLAIN(reinitialize, reinitialize, kMeta)
QLVO_SLP_PLAIN(updatelinearization, evaluateCurrent, kMeta)
QLVO_SLP_PLAIN(cascade, cascadeCurrent, kMeta)
#undef QLVO_SLP_PLAIN

extern "C" QLVO_API int QLVOslpcascadeorder(QLVOprob prob) {
  return guard(prob, "QLVOslpcascadeorder", kMeta, [&] {
    prob->slpd.cascadeOrder = cascadeOrder(prob);
    return 0;
  });
}
extern "C" QLVO_API int QSLPcascadeorder(QSLPprob nlp) {
  return guardSlp(nlp, "QSLPcascadeorder", kMeta, [&](QLVOprob_s* p) {
    p->slpd.cascadeOrder = cascadeOrder(p);
    return 0;
  });
}

extern "C" QLVO_API int QLVOslpfixpenalties(QLVOprob prob, int* status) {
  return guard(prob, "QLVOslpfixpenalties", kMeta, [&] { return fixPenalties(prob, status); });
}
extern "C" QLVO_API int QSLPfixpenalties(QSLPprob nlp, int* status) {
  return guardSlp(nlp, "QSLPfixpenalties", kMeta, [&](QLVOprob_s* p) { return fixPenalties(p, status); });
}

extern "C" QLVO_API int QLVOslpsetdetrow(QLVOprob prob, int n, const int* colind, const int* rowind) {
  return guard(prob, "QLVOslpsetdetrow", kMeta, [&] { return setDetRows(prob, n, colind, rowind); });
}
extern "C" QLVO_API int QLVOslpsetdetrow_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                        const int* rowind, int64_t rowind_n) {
  return guard(prob, "QLVOslpsetdetrow", kMeta, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(rowind_n, n, "rowind");
    return setDetRows(prob, n, colind, rowind);
  });
}

extern "C" QLVO_API int QLVOslpsetinitstepbounds(QLVOprob prob, int n, const int* colind, const double* initial) {
  return guard(prob, "QLVOslpsetinitstepbounds", kMeta, [&] { return setInitStepBounds(prob, n, colind, initial); });
}
extern "C" QLVO_API int QLVOslpsetinitstepbounds_witharraysizes(QLVOprob prob, int n, const int* colind,
                                                                int64_t colind_n, const double* initial,
                                                                int64_t initial_n) {
  return guard(prob, "QLVOslpsetinitstepbounds", kMeta, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(initial_n, n, "initial");
    return setInitStepBounds(prob, n, colind, initial);
  });
}

extern "C" QLVO_API int QLVOslpchgdeltatype(QLVOprob prob, int n, const int* varind, const int* deltatypes,
                                            const double* values) {
  return guard(prob, "QLVOslpchgdeltatype", kMeta, [&] { return chgDeltaTypes(prob, n, varind, deltatypes, values); });
}
extern "C" QLVO_API int QLVOslpchgdeltatype_witharraysizes(QLVOprob prob, int n, const int* varind, int64_t varind_n,
                                                           const int* deltatypes, int64_t deltatypes_n,
                                                           const double* values, int64_t values_n) {
  return guard(prob, "QLVOslpchgdeltatype", kMeta, [&] {
    checkSize(varind_n, n, "varind");
    checkSize(deltatypes_n, n, "deltatypes");
    if (values) checkSize(values_n, n, "values");
    return chgDeltaTypes(prob, n, varind, deltatypes, values);
  });
}
extern "C" QLVO_API int QSLPchgdeltatype(QSLPprob nlp, int n, const int* cols, const int* deltatypes,
                                         const double* values) {
  return guardSlp(nlp, "QSLPchgdeltatype", kMeta,
                  [&](QLVOprob_s* p) { return chgDeltaTypes(p, n, cols, deltatypes, values); });
}

extern "C" QLVO_API int QLVOslpchgcascadenlimit(QLVOprob prob, int col, int limit) {
  return guard(prob, "QLVOslpchgcascadenlimit", kMeta, [&] { return chgCascadeLimit(prob, col, limit); });
}
extern "C" QLVO_API int QSLPchgcascadenlimit(QSLPprob nlp, int col, int limit) {
  return guardSlp(nlp, "QSLPchgcascadenlimit", kMeta, [&](QLVOprob_s* p) { return chgCascadeLimit(p, col, limit); });
}

extern "C" QLVO_API int QLVOslpchgrowwt(QLVOprob prob, int row, const double* weight) {
  return guard(prob, "QLVOslpchgrowwt", kMeta, [&] { return chgRowWeight(prob, row, weight); });
}
extern "C" QLVO_API int QLVOslpgetrowwt(QLVOprob prob, int row, double* weight) {
  return guard(prob, "QLVOslpgetrowwt", kRead, [&] { return getRowWeight(prob, row, weight); });
}
extern "C" QLVO_API int QSLPchgrowwt(QSLPprob nlp, int row, const double* weight) {
  return guardSlp(nlp, "QSLPchgrowwt", kMeta, [&](QLVOprob_s* p) { return chgRowWeight(p, row, weight); });
}
extern "C" QLVO_API int QSLPgetrowwt(QSLPprob nlp, int row, double* weight) {
  return guardSlp(nlp, "QSLPgetrowwt", kRead, [&](QLVOprob_s* p) { return getRowWeight(p, row, weight); });
}

extern "C" QLVO_API int QLVOslpgetcolinfo(QLVOprob prob, int type, int col, QLVOalltype* value) {
  return guard(prob, "QLVOslpgetcolinfo", kRead, [&] { return colInfo(prob, type, col, value); });
}
extern "C" QLVO_API int QLVOslpgetrowinfo(QLVOprob prob, int type, int row, QLVOalltype* value) {
  return guard(prob, "QLVOslpgetrowinfo", kRead, [&] { return rowInfo(prob, type, row, value); });
}
extern "C" QLVO_API int QSLPgetcolinfo(QSLPprob nlp, int type, int col, QLVOalltype* value) {
  return guardSlp(nlp, "QSLPgetcolinfo", kRead, [&](QLVOprob_s* p) { return colInfo(p, type, col, value); });
}
extern "C" QLVO_API int QSLPgetrowinfo(QSLPprob nlp, int type, int row, QLVOalltype* value) {
  return guardSlp(nlp, "QSLPgetrowinfo", kRead, [&](QLVOprob_s* p) { return rowInfo(p, type, row, value); });
}

extern "C" QLVO_API int QSLPaddtolsets(QSLPprob nlp, int nsets, const double* values) {
  return guardSlp(nlp, "QSLPaddtolsets", kMeta, [&](QLVOprob_s* p) { return addTolsets(p, nsets, values, false); });
}
extern "C" QLVO_API int QSLPloadtolsets(QSLPprob nlp, int nsets, const double* values) {
  return guardSlp(nlp, "QSLPloadtolsets", kMeta, [&](QLVOprob_s* p) { return addTolsets(p, nsets, values, true); });
}
extern "C" QLVO_API int QSLPchgtolset(QSLPprob nlp, int set, const int* status, const double* tols) {
  return guardSlp(nlp, "QSLPchgtolset", kMeta, [&](QLVOprob_s* p) {
    std::vector<double>& t = tolset(p, set);
    needPtr(tols, "tols");
    for (int k = 0; k < 9; ++k)
      if (!status || (*status >> k & 1)) checkFinite(tols[k], "tolerance");
    for (int k = 0; k < 9; ++k)
      if (!status || (*status >> k & 1)) t[k] = tols[k];
    return 0;
  });
}
extern "C" QLVO_API int QSLPgettolset(QSLPprob nlp, int set, int* status, double* tols) {
  return guardSlp(nlp, "QSLPgettolset", kRead, [&](QLVOprob_s* p) {
    std::vector<double>& t = tolset(p, set);
    if (status) *status = 0x1ff;
    if (tols)
      for (int k = 0; k < 9; ++k) tols[k] = t[k];
    return 0;
  });
}
extern "C" QLVO_API int QSLPdeltolsets(QSLPprob nlp, int n, const int* sets) {
  return guardSlp(nlp, "QSLPdeltolsets", kMeta, [&](QLVOprob_s* p) {
    checkCount(n);
    if (n > 0) needPtr(sets, "sets");
    for (int k = 0; k < n; ++k) tolset(p, sets[k]);
    for (int k = 0; k < n; ++k) {
      p->slpd.tolsets[sets[k] - 1].clear();
      std::erase_if(p->slpd.colTolset, [&](const auto& e) { return e.second == sets[k]; });
    }
    return 0;
  });
}
