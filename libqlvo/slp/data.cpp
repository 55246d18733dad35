// SLP data of rows and columns: row status bits, determining rows and starting values of
// columns, and the listing and deletion of nonlinear coefficients by position.
#include "slp.h"

#include <cmath>

using namespace qlvo;

namespace {

bool noColumn(int col) { return col == -1 || col == -1000; }

int getRowStatus(QLVOprob_s* p, int row, int* status) {
  checkRow(p, row);
  needPtr(status, "status");
  auto it = p->nlRowStatus.find(row);
  *status = it == p->nlRowStatus.end() ? 0 : it->second;
  return 0;
}

int chgRowStatus(QLVOprob_s* p, int row, const int* status) {
  checkRow(p, row);
  if (!status) return 0;
  if (*status)
    p->nlRowStatus[row] = *status;
  else
    p->nlRowStatus.erase(row);
  return 0;
}

}  // namespace

extern "C" QLVO_API int QSLPgetrowstatus(QSLPprob nlp, int row, int* status) {
  return guardSlp(nlp, "QSLPgetrowstatus", kRead, [&](QLVOprob_s* p) { return getRowStatus(p, row, status); });
}
extern "C" QLVO_API int QSLPchgrowstatus(QSLPprob nlp, int row, const int* status) {
  return guardSlp(nlp, "QSLPchgrowstatus", kMeta, [&](QLVOprob_s* p) { return chgRowStatus(p, row, status); });
}
extern "C" QLVO_API int QLVOslpgetrowstatus(QLVOprob prob, int row, int* status) {
  return guard(prob, "QLVOslpgetrowstatus", kRead, [&] { return getRowStatus(prob, row, status); });
}
extern "C" QLVO_API int QLVOslpchgrowstatus(QLVOprob prob, int row, const int* status) {
  return guard(prob, "QLVOslpchgrowstatus", kMeta, [&] { return chgRowStatus(prob, row, status); });
}

extern "C" QLVO_API int QSLPchgvar(QSLPprob nlp, int col, const int* detrow, const double* initstepbound,
                                   const double* stepbound, const double* penalty, const double* damp,
                                   const double* initial, const double* value, const int* tolset, const int* history,
                                   const int* converged, const int* vartype) {
  (void)stepbound, (void)penalty, (void)damp, (void)history, (void)converged;
  return guardSlp(nlp, "QSLPchgvar", kMeta, [&](QLVOprob_s* p) {
    checkCol(p, col);
    if (detrow && *detrow != -1) checkRow(p, *detrow, "determining row");
    for (const double* v : {initial, value})
      if (v) checkFinite(*v, "starting value");
    if (initstepbound && (!std::isfinite(*initstepbound) || *initstepbound < 0))
      raise(kQlvoErrInvalidArgument, "initial step bound %g", *initstepbound);
    if (tolset && *tolset != 0 &&
        (*tolset < 1 || *tolset > static_cast<int>(p->slpd.tolsets.size()) || p->slpd.tolsets[*tolset - 1].empty()))
      raise(kQlvoErrIndexRange, "no tolerance set %d", *tolset);
    if (initstepbound) p->slpd.cols[col].initStep = *initstepbound;
    if (vartype) p->slpd.cols[col].varType = *vartype;
    if (tolset) {
      if (*tolset == 0)
        p->slpd.colTolset.erase(col);
      else
        p->slpd.colTolset[col] = *tolset;
    }
    if (detrow) {
      if (*detrow == -1)
        p->nlDetRow.erase(col);
      else
        p->nlDetRow[col] = *detrow;
    }
    const double* start = initial ? initial : value;
    if (start) {
      if (static_cast<int>(p->nlInit.size()) < p->ncols()) p->nlInit.resize(p->ncols(), NAN);
      p->nlInit[col] = *start;
    }
    return 0;
  });
}

extern "C" QLVO_API int QSLPdelvars(QSLPprob nlp, int n, const int* cols) {
  return guardSlp(nlp, "QSLPdelvars", kMeta, [&](QLVOprob_s* p) {
    if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
    if (n > 0) needPtr(cols, "cols");
    for (int k = 0; k < n; ++k) checkCol(p, cols[k]);
    for (int k = 0; k < n; ++k) {
      p->nlDetRow.erase(cols[k]);
      if (cols[k] < static_cast<int>(p->nlInit.size())) p->nlInit[cols[k]] = NAN;
      p->slpd.colTolset.erase(cols[k]);
      if (auto it = p->slpd.cols.find(cols[k]); it != p->slpd.cols.end())
        it->second.initStep = 0, it->second.varType = 0, it->second.seqNum = 0;
    }
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetcoefs(QSLPprob nlp, int* n, int* rows, int* cols) {
  return guardSlp(nlp, "QSLPgetcoefs", kRead, [&](QLVOprob_s* p) {
    needPtr(n, "n");
    int w = 0;
    for (const NlCoef& c : p->nlcoefs) {
      if (c.col == kFormulaCol) continue;  // row formulas are listed apart
      if (rows) rows[w] = c.row;
      if (cols) cols[w] = c.col;
      ++w;
    }
    *n = w;
    return 0;
  });
}

extern "C" QLVO_API int QSLPdelcoefs(QSLPprob nlp, int n, const int* rows, const int* cols) {
  return guardSlp(nlp, "QSLPdelcoefs", kModify, [&](QLVOprob_s* p) {
    if (n < 0) raise(kQlvoErrInvalidArgument, "negative count %d", n);
    if (n > 0) needPtr(rows, "rows"), needPtr(cols, "cols");
    for (int k = 0; k < n; ++k) {
      auto same = [&](const NlCoef& c) {
        return c.row == rows[k] && (c.col == cols[k] || (noColumn(c.col) && noColumn(cols[k])));
      };
      size_t before = p->nlcoefs.size();
      std::erase_if(p->nlcoefs, same);
      if (p->nlcoefs.size() == before)
        raise(kQlvoErrNotFound, "no nonlinear coefficient in row %d, column %d", rows[k], cols[k]);
    }
    return 0;
  });
}
