// The older companion's SLP variable data: distribution factors, variable batches, the variable
// record and the last solution, over the same store as the main-handle functions.
#include "slp.h"

#include <cmath>

using namespace qlvo;

namespace {

void checkCount(int n) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
}

// Distribution factors of (column, row) pairs.
int addDfs(QLVOprob_s* p, int n, const int* cols, const int* rows, const double* values, bool replace) {
  checkCount(n);
  if (n > 0) needPtr(cols, "cols"), needPtr(rows, "rows"), needPtr(values, "values");
  for (int k = 0; k < n; ++k) {
    checkCol(p, cols[k]);
    checkRow(p, rows[k]);
    checkFinite(values[k], "distribution factor");
  }
  if (replace) p->slpd.dfs.clear();
  for (int k = 0; k < n; ++k) p->slpd.dfs[{cols[k], rows[k]}] = values[k];
  return 0;
}

// Columns marked as SLP variables with their data; any array may be NULL (that item left as it is).
int addVars(QLVOprob_s* p, int n, const int* cols, const int* vartype, const int* detrow, const int* seqnum,
            const int* tolindex, const double* initvalue, const double* stepbound, bool replace) {
  checkCount(n);
  if (n > 0) needPtr(cols, "cols");
  SlpData& d = p->slpd;
  for (int k = 0; k < n; ++k) {
    checkCol(p, cols[k]);
    if (detrow && detrow[k] != -1) checkRow(p, detrow[k], "determining row");
    if (tolindex && tolindex[k] != 0 &&
        (tolindex[k] < 1 || tolindex[k] > static_cast<int>(d.tolsets.size()) || d.tolsets[tolindex[k] - 1].empty()))
      raise(kQlvoErrIndexRange, "no tolerance set %d", tolindex[k]);
    if (initvalue) checkFinite(initvalue[k], "initial value");
    if (stepbound && (!std::isfinite(stepbound[k]) || stepbound[k] < 0))
      raise(kQlvoErrInvalidArgument, "step bound %g of column %d", stepbound[k], cols[k]);
  }
  if (replace) {
    p->nlDetRow.clear();
    d.colTolset.clear();
    std::fill(p->nlInit.begin(), p->nlInit.end(), NAN);
    for (auto& [c, data] : d.cols) data.initStep = 0, data.varType = 0, data.seqNum = 0;
  }
  if (initvalue && static_cast<int>(p->nlInit.size()) < p->ncols()) p->nlInit.resize(p->ncols(), NAN);
  for (int k = 0; k < n; ++k) {
    int c = cols[k];
    SlpColData& cd = d.cols[c];
    if (vartype) cd.varType = vartype[k];
    if (seqnum) cd.seqNum = seqnum[k];
    if (stepbound) cd.initStep = stepbound[k];
    if (detrow) {
      if (detrow[k] == -1)
        p->nlDetRow.erase(c);
      else
        p->nlDetRow[c] = detrow[k];
    }
    if (tolindex) {
      if (tolindex[k] == 0)
        d.colTolset.erase(c);
      else
        d.colTolset[c] = tolindex[k];
    }
    if (initvalue) p->nlInit[c] = initvalue[k];
  }
  return 0;
}

template <class T>
void put(T* out, T v) {
  if (out) *out = v;
}

}  // namespace

extern "C" QLVO_API int QSLPadddfs(QSLPprob nlp, int n, const int* cols, const int* rows, const double* values) {
  return guardSlp(nlp, "QSLPadddfs", kMeta, [&](QLVOprob_s* p) { return addDfs(p, n, cols, rows, values, false); });
}
extern "C" QLVO_API int QSLPloaddfs(QSLPprob nlp, int n, const int* cols, const int* rows, const double* values) {
  return guardSlp(nlp, "QSLPloaddfs", kMeta, [&](QLVOprob_s* p) { return addDfs(p, n, cols, rows, values, true); });
}
extern "C" QLVO_API int QSLPchgdf(QSLPprob nlp, int col, int row, double* value) {
  return guardSlp(nlp, "QSLPchgdf", kMeta, [&](QLVOprob_s* p) {
    checkCol(p, col);
    checkRow(p, row);
    if (value) {
      checkFinite(*value, "distribution factor");
      p->slpd.dfs[{col, row}] = *value;
    }
    return 0;
  });
}
extern "C" QLVO_API int QSLPgetdf(QSLPprob nlp, int col, int row, double* value) {
  return guardSlp(nlp, "QSLPgetdf", kRead, [&](QLVOprob_s* p) {
    checkCol(p, col);
    checkRow(p, row);
    needPtr(value, "value");
    auto it = p->slpd.dfs.find({col, row});
    *value = it == p->slpd.dfs.end() ? 0.0 : it->second;
    return 0;
  });
}

extern "C" QLVO_API int QSLPaddvars(QSLPprob nlp, int n, const int* cols, const int* vartype, const int* detrow,
                                    const int* seqnum, const int* tolindex, const double* initvalue,
                                    const double* stepbound) {
  return guardSlp(nlp, "QSLPaddvars", kMeta, [&](QLVOprob_s* p) {
    return addVars(p, n, cols, vartype, detrow, seqnum, tolindex, initvalue, stepbound, false);
  });
}
extern "C" QLVO_API int QSLPloadvars(QSLPprob nlp, int n, const int* cols, const int* vartype, const int* detrow,
                                     const int* seqnum, const int* tolindex, const double* initvalue,
                                     const double* stepbound) {
  return guardSlp(nlp, "QSLPloadvars", kMeta, [&](QLVOprob_s* p) {
    return addVars(p, n, cols, vartype, detrow, seqnum, tolindex, initvalue, stepbound, true);
  });
}

extern "C" QLVO_API int QSLPgetvar(QSLPprob nlp, int col, int* detrow, double* initstepbound, double* stepbound,
                                   double* penalty, double* damp, double* initial, double* value, int* tolset,
                                   int* history, int* converged, int* vartype, int* delta, int* penaltydelta,
                                   int* updaterow, double* oldvalue) {
  return guardSlp(nlp, "QSLPgetvar", kRead, [&](QLVOprob_s* p) {
    checkCol(p, col);
    const SlpData& d = p->slpd;
    auto c = d.cols.find(col);
    SlpColData cd = c == d.cols.end() ? SlpColData{} : c->second;
    auto dr = p->nlDetRow.find(col);
    auto ts = d.colTolset.find(col);
    auto cv = d.converged.find(col);
    double init = col < static_cast<int>(p->nlInit.size()) && !std::isnan(p->nlInit[col]) ? p->nlInit[col] : 0.0;
    bool haveX = p->res.avail != kQlvoSolAvailNone && static_cast<int>(p->res.x.size()) == p->ncols();
    double x = haveX ? p->res.x[col] : init;
    put(detrow, dr == p->nlDetRow.end() ? -1 : dr->second);
    put(initstepbound, cd.initStep);
    put(stepbound, cd.initStep);
    put(penalty, 0.0);
    put(damp, 0.0);
    put(initial, init);
    put(value, x);
    put(tolset, ts == d.colTolset.end() ? 0 : ts->second);
    put(history, 0);
    put(converged, cv == d.converged.end() ? 0 : cv->second);
    put(vartype, cd.varType);
    put(delta, -1);
    put(penaltydelta, -1);
    put(updaterow, -1);
    put(oldvalue, x);
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetslpsol(QSLPprob nlp, double* x, double* slack, double* duals, double* djs) {
  return guardSlp(nlp, "QSLPgetslpsol", kRead, [&](QLVOprob_s* p) {
    const Results& r = p->res;
    if ((x || slack) && r.avail == kQlvoSolAvailNone) raise(kQlvoErrNotAvailable, "no solution available");
    if ((duals || djs) && !r.dualsAvail) raise(kQlvoErrNotAvailable, "no duals available");
    auto copy = [](const std::vector<double>& from, double* to, int n) {
      if (to) std::copy(from.begin(), from.begin() + std::min<size_t>(from.size(), n), to);
    };
    copy(r.x, x, p->ncols());
    copy(r.slack, slack, p->nrows());
    copy(r.dual, duals, p->nrows());
    copy(r.dj, djs, p->ncols());
    return 0;
  });
}
