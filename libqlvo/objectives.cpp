// Linear objectives (objective 0 and the further objectives of multi-objective problems), the
// objective sense, and indicator rows.
#include "internal.h"

#include <cmath>

namespace qlvo {

void ensureObjectives(QLVOprob_s* p, int count) {
  while (1 + static_cast<int>(p->objN.size()) < count) p->objN.emplace_back(p->ncols(), 0.0);
  if (static_cast<int>(p->objCtl.size()) < count) p->objCtl.resize(count);
}

void setObjCoef(QLVOprob_s* p, int objidx, int col, double v) {
  if (col == -1) {
    if (objidx == 0)
      p->objConstSlot = v;
    else
      p->objCtl[objidx].rhs = -v;
  } else if (objidx == 0) {
    p->obj[col] = v;
  } else {
    p->objN[objidx - 1][col] = v;
  }
}

}  // namespace qlvo

using namespace qlvo;

namespace {

int objCount(const QLVOprob_s* p) { return 1 + static_cast<int>(p->objN.size()); }

void chgObjImpl(QLVOprob_s* p, int objidx, int n, const int* colind, const double* coef, bool grow) {
  if (objidx < 0) raise(kQlvoErrIndexRange, "objective index %d is negative", objidx);
  if (!grow && objidx >= objCount(p)) raise(kQlvoErrIndexRange, "objective index %d out of range", objidx);
  if (objidx >= 10000) raise(kQlvoErrIndexRange, "objective index %d beyond the limit of 10000 objectives", objidx);
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n > 0) {
    needPtr(colind, "colind");
    needPtr(coef, "objcoef");
  }
  const int nc = p->ncols();
  for (int k = 0; k < n; ++k) {
    if (colind[k] != -1 && (colind[k] < 0 || colind[k] >= nc)) checkCol(p, colind[k]);
    if (!std::isfinite(coef[k])) raise(kQlvoErrInvalidArgument, "objective coefficient %d is not finite", k);
  }
  ensureObjectives(p, objidx + 1);
  if (objidx > 0) {
    for (int k = 0; k < n; ++k) setObjCoef(p, objidx, colind[k], coef[k]);
    return;
  }
  // objective 0 (the common call, a whole objective at once): its vector written directly
  double* obj = p->obj.data();
  for (int k = 0; k < n; ++k) {
    if (colind[k] == -1)
      p->objConstSlot = coef[k];
    else
      obj[colind[k]] = coef[k];
  }
}

void getObjImpl(QLVOprob_s* p, int objidx, double* out, int64_t n, int first, int last) {
  if (objidx < 0 || objidx >= objCount(p)) raise(kQlvoErrIndexRange, "objective index %d out of range", objidx);
  checkRange(first, last, p->ncols(), "columns");
  if (last < first) return;
  needPtr(out, "values");
  if (n >= 0) checkSize(n, last - first + 1, "values");
  const std::vector<double>& v = objidx == 0 ? p->obj : p->objN[objidx - 1];
  for (int j = first; j <= last; ++j) out[j - first] = v[j];
}

void addObjImpl(QLVOprob_s* p, int n, const int* colind, const double* coef, int priority, double weight) {
  if (!std::isfinite(weight)) raise(kQlvoErrInvalidArgument, "weight is not finite");
  int k = objCount(p);
  chgObjImpl(p, k, n, colind, coef, true);
  p->objCtl[k].priority = priority;
  p->objCtl[k].weight = weight;
}

void setIndImpl(QLVOprob_s* p, int n, const int* rowind, const int* colind, const int* comp) {
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative count");
  if (n == 0) return;
  needPtr(rowind, "rowind");
  needPtr(comp, "complement");
  for (int k = 0; k < n; ++k) {
    checkRow(p, rowind[k]);
    if (comp[k] != 0 && comp[k] != 1 && comp[k] != -1)
      raise(kQlvoErrInvalidArgument, "complement %d must be 1, -1 or 0", comp[k]);
    if (comp[k] != 0) {
      needPtr(colind, "colind");
      checkCol(p, colind[k], "indicator column");
    }
  }
  for (int k = 0; k < n; ++k) {
    p->indComp[rowind[k]] = comp[k];
    p->indCol[rowind[k]] = comp[k] != 0 ? colind[k] : -1;
  }
}

void getIndImpl(QLVOprob_s* p, int* colind, int64_t ncol, int* comp, int64_t ncomp, int first, int last) {
  checkRange(first, last, p->nrows(), "rows");
  if (last < first) return;
  int64_t w = last - first + 1;
  if (colind && ncol >= 0) checkSize(ncol, w, "colind");
  if (comp && ncomp >= 0) checkSize(ncomp, w, "complement");
  for (int i = first; i <= last; ++i) {
    if (colind) colind[i - first] = p->indComp[i] != 0 ? p->indCol[i] : -1;
    if (comp) comp[i - first] = p->indComp[i];
  }
}

}  // namespace

extern "C" QLVO_API int QLVOchgobj(QLVOprob prob, int n, const int* colind, const double* objcoef) {
  return guard(prob, "QLVOchgobj", kEdit, [&] {
    chgObjImpl(prob, 0, n, colind, objcoef, false);
    keptCosts(prob, n, colind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgobj_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                  const double* objcoef, int64_t objcoef_n) {
  return guard(prob, "QLVOchgobj_witharraysizes", kEdit, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(objcoef_n, n, "objcoef");
    chgObjImpl(prob, 0, n, colind, objcoef, false);
    keptCosts(prob, n, colind);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetobj(QLVOprob prob, double* obj, int first, int last) {
  return guard(prob, "QLVOgetobj", kRead, [&] {
    getObjImpl(prob, 0, obj, -1, first, last);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetobj_witharraysizes(QLVOprob prob, double* obj, int64_t obj_n, int first, int last) {
  return guard(prob, "QLVOgetobj_witharraysizes", kRead, [&] {
    getObjImpl(prob, 0, obj, obj_n, first, last);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgobjn(QLVOprob prob, int objidx, int n, const int* colind, const double* objcoef) {
  return guard(prob, "QLVOchgobjn", kModify, [&] {
    chgObjImpl(prob, objidx, n, colind, objcoef, true);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgobjn_witharraysizes(QLVOprob prob, int objidx, int n, const int* colind,
                                                   int64_t colind_n, const double* objcoef, int64_t objcoef_n) {
  return guard(prob, "QLVOchgobjn_witharraysizes", kModify, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(objcoef_n, n, "objcoef");
    chgObjImpl(prob, objidx, n, colind, objcoef, true);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetobjn(QLVOprob prob, int objidx, double* obj, int first, int last) {
  return guard(prob, "QLVOgetobjn", kRead, [&] {
    getObjImpl(prob, objidx, obj, -1, first, last);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetobjn_witharraysizes(QLVOprob prob, int objidx, double* obj, int64_t obj_n, int first,
                                                   int last) {
  return guard(prob, "QLVOgetobjn_witharraysizes", kRead, [&] {
    getObjImpl(prob, objidx, obj, obj_n, first, last);
    return 0;
  });
}
extern "C" QLVO_API int QLVOaddobj(QLVOprob prob, int n, const int* colind, const double* objcoef, int priority,
                                   double weight) {
  return guard(prob, "QLVOaddobj", kModify, [&] {
    addObjImpl(prob, n, colind, objcoef, priority, weight);
    return 0;
  });
}
extern "C" QLVO_API int QLVOaddobj_witharraysizes(QLVOprob prob, int n, const int* colind, int64_t colind_n,
                                                  const double* objcoef, int64_t objcoef_n, int priority,
                                                  double weight) {
  return guard(prob, "QLVOaddobj_witharraysizes", kModify, [&] {
    checkSize(colind_n, n, "colind");
    checkSize(objcoef_n, n, "objcoef");
    addObjImpl(prob, n, colind, objcoef, priority, weight);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelobj(QLVOprob prob, int objidx) {
  return guard(prob, "QLVOdelobj", kModify, [&] {
    int k = objCount(prob);
    if (objidx < 0 || objidx >= k) raise(kQlvoErrIndexRange, "objective index %d out of range (0..%d)", objidx, k - 1);
    if (objidx == 0) {
      // Objective 1 becomes objective 0; with a single objective, objective 0 is emptied.
      prob->objQ.clear();
      if (k == 1) {
        std::fill(prob->obj.begin(), prob->obj.end(), 0.0);
        prob->objConstSlot = 0;
        prob->objCtl[0] = ObjCtl{};
      } else {
        prob->obj = std::move(prob->objN[0]);
        prob->objConstSlot = -prob->objCtl[1].rhs;
        prob->objCtl[1].rhs = 0;
        prob->objN.erase(prob->objN.begin());
        prob->objCtl.erase(prob->objCtl.begin());
      }
    } else {
      prob->objN.erase(prob->objN.begin() + (objidx - 1));
      prob->objCtl.erase(prob->objCtl.begin() + objidx);
    }
    NameSpace& ns = prob->names[kQlvoNamesObjectives];
    ns.resize(k);
    std::vector<char> del(k, 0);
    del[objidx] = 1;
    ns.eraseMask(del);
    return 0;
  });
}
extern "C" QLVO_API int QLVOchgobjsense(QLVOprob prob, int sense) {
  return guard(prob, "QLVOchgobjsense", kEdit, [&] {
    if (sense != 1 && sense != -1)
      raise(kQlvoErrInvalidArgument, "invalid objective sense %d (expected 1 or -1)", sense);
    prob->sense = sense;
    keptSense(prob);
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetindicators(QLVOprob prob, int n, const int* rowind, const int* colind,
                                          const int* complement) {
  return guard(prob, "QLVOsetindicators", kModify, [&] {
    setIndImpl(prob, n, rowind, colind, complement);
    return 0;
  });
}
extern "C" QLVO_API int QLVOsetindicators_witharraysizes(QLVOprob prob, int n, const int* rowind, int64_t rowind_n,
                                                         const int* colind, int64_t colind_n, const int* complement,
                                                         int64_t complement_n) {
  return guard(prob, "QLVOsetindicators_witharraysizes", kModify, [&] {
    checkSize(rowind_n, n, "rowind");
    if (colind) checkSize(colind_n, n, "colind");
    checkSize(complement_n, n, "complement");
    setIndImpl(prob, n, rowind, colind, complement);
    return 0;
  });
}
extern "C" QLVO_API int QLVOdelindicators(QLVOprob prob, int first, int last) {
  return guard(prob, "QLVOdelindicators", kModify, [&] {
    checkRange(first, last, prob->nrows(), "rows");
    for (int i = first; i <= last; ++i) {
      prob->indComp[i] = 0;
      prob->indCol[i] = -1;
    }
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetindicators(QLVOprob prob, int* colind, int* complement, int first, int last) {
  return guard(prob, "QLVOgetindicators", kRead, [&] {
    getIndImpl(prob, colind, -1, complement, -1, first, last);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetindicators_witharraysizes(QLVOprob prob, int* colind, int64_t colind_n, int* complement,
                                                         int64_t complement_n, int first, int last) {
  return guard(prob, "QLVOgetindicators_witharraysizes", kRead, [&] {
    getIndImpl(prob, colind, colind_n, complement, complement_n, first, last);
    return 0;
  });
}
