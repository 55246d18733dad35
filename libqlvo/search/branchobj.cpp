// Branching objects: branches of bounds, rows and pool cuts with a priority and a preferred branch,
// built, read and checked as plain data and handed to the library's own search by QLVO_bo_store
// (inside a node callback for that node, outside a solve for the next root). Every call checks the
// object's handle and its problem first.
#include "search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace qlvo;

namespace {

// The object's problem guard: a stale object or one whose problem is gone is an error.
template <class F>
int boGuard(QLVObranchobject bo, const char* fn, F&& body) {
  if (!isLive(bo, kKindBranch) || !isLive(bo->owner, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid branching object handle");
    return kQlvoErrInvalidHandle;
  }
  return guard(bo->owner, fn, kRead, [&] { return body(bo->d); });
}

BoBranch& branchOf(BranchData& d, int b) {
  if (b < 0 || b >= static_cast<int>(d.branches.size()))
    raise(kQlvoErrIndexRange, "branch %d out of range (%zu)", b, d.branches.size());
  return d.branches[b];
}

QLVObranchobject_s* newObject(QLVOprob_s* p, int isoriginal) {
  auto* o = new QLVObranchobject_s;
  o->magic = kMagic;
  o->kind = kKindBranch;
  o->owner = p;
  o->isoriginal = isoriginal ? 1 : 0;
  o->d.id = ++p->boSeq;
  registerHandle(o);
  return o;
}

}  // namespace

int qlvo::boValidate(const QLVOprob_s* p, const BranchData& d) {
  if (d.branches.empty()) return 1;
  for (const BoBranch& b : d.branches) {
    for (size_t k = 0; k < b.bcol.size(); ++k) {
      if (b.bcol[k] < 0 || b.bcol[k] >= p->ncols()) return 2;
      if (b.btype[k] != 'L' && b.btype[k] != 'U') return 3;
      if (!std::isfinite(b.bval[k])) return 4;
    }
    for (const NodeCut& r : b.rows) {
      if (r.rtype != 'L' && r.rtype != 'G' && r.rtype != 'E') return 3;
      if (!std::isfinite(r.rhs)) return 4;
      for (const Coef& c : r.coefs) {
        if (c.idx < 0 || c.idx >= p->ncols()) return 2;
        if (!std::isfinite(c.val)) return 4;
      }
    }
    for (uint64_t id : b.cuts)
      if (!p->input.pool.count(id)) return 6;
  }
  return 0;
}

QLVObranchobject_s* qlvo::boLend(QLVOprob_s* p, BranchData d) {
  QLVObranchobject_s* o = newObject(p, 1);
  int id = o->d.id;
  o->d = std::move(d);
  o->d.id = id;
  return o;
}

bool qlvo::boTake(QLVOprob_s* p, QLVObranchobject_s* ret, QLVObranchobject_s* lent, BranchData& out) {
  if (!isLive(ret, kKindBranch)) return false;
  bool ok = ret->owner == p && boValidate(p, ret->d) == 0;
  if (ok) out = ret->d;
  if (ret != lent) QLVO_bo_destroy(ret);
  return ok;
}

void qlvo::boRelease(QLVObranchobject_s* bo) {
  if (isLive(bo, kKindBranch)) QLVO_bo_destroy(bo);
}

// chgbranchobject: the search's candidate lent as an object (branch 0 down to x_j <= down, 1 up to
// x_j >= up); an object returned in its place, valid and of this problem, is the one branched on.
// Returned objects belong to the library (refused ones are destroyed).
void qlvo::offerCandidate(QLVOprob_s* p, NodeState& st, int j, double down, double up, bool upFirst) {
  BranchData d;
  d.branches.resize(2);
  d.branches[0] = BoBranch{{'U'}, {j}, {down}, {}, {}};
  d.branches[1] = BoBranch{{'L'}, {j}, {up}, {}, {}};
  d.preferred = upFirst ? 1 : 0;
  QLVObranchobject lent = boLend(p, std::move(d));
  cbFire<QLVOcbchgbranchobject>(p, kQlvoCbchgbranchobject, [&](QLVOcbchgbranchobject fn, void* data) {
    QLVObranchobject ret = nullptr;
    fn(p, data, lent, &ret);
    if (ret) {
      BranchData taken;
      if (boTake(p, ret, lent, taken)) {
        st.stored.clear();
        st.stored.push_back(std::move(taken));
      }
    }
    return 0;
  });
  boRelease(lent);
}

extern "C" QLVO_API int QLVO_bo_create(QLVObranchobject* bo, QLVOprob prob, int isoriginal) {
  if (bo) *bo = nullptr;
  return guard(prob, "QLVO_bo_create", kRead, [&] {
    needPtr(bo, "bo");
    *bo = newObject(prob, isoriginal);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_destroy(QLVObranchobject bo) {
  if (!isLive(bo, kKindBranch)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVO_bo_destroy: invalid branching object handle");
    return kQlvoErrInvalidHandle;
  }
  unregisterHandle(bo);
  delete bo;
  return 0;
}

// Inside a node callback of the search the object is for that node; outside a solve it waits for the
// root of the next search. Taken objects belong to the library (the handle is gone).
extern "C" QLVO_API int QLVO_bo_store(QLVObranchobject bo, int* status) {
  bool taken = false;
  int rc = boGuard(bo, "QLVO_bo_store", [&](BranchData& d) {
    needPtr(status, "status");
    QLVOprob_s* p = bo->owner;
    *status = boValidate(p, d);
    if (!*status && p->inuse.load() && !(p->search && p->search->node)) *status = 5;
    if (*status) return 0;  // not accepted: the caller keeps the object
    if (p->inuse.load()) {
      p->search->stored.push_back(std::move(d));
    } else {
      if (!p->rootBranches) p->rootBranches = std::make_shared<BranchStore>();
      p->rootBranches->objects.push_back(std::move(d));
    }
    taken = true;
    return 0;
  });
  if (taken) QLVO_bo_destroy(bo);
  return rc;
}

extern "C" QLVO_API int QLVO_bo_addbranches(QLVObranchobject bo, int nbranches) {
  return boGuard(bo, "QLVO_bo_addbranches", [&](BranchData& d) {
    if (nbranches < 0) raise(kQlvoErrInvalidArgument, "negative branch count");
    d.branches.resize(d.branches.size() + nbranches);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_getbranches(QLVObranchobject bo, int* nbranches) {
  return boGuard(bo, "QLVO_bo_getbranches", [&](BranchData& d) {
    needPtr(nbranches, "nbranches");
    *nbranches = static_cast<int>(d.branches.size());
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_setpriority(QLVObranchobject bo, int priority) {
  return boGuard(bo, "QLVO_bo_setpriority", [&](BranchData& d) {
    d.priority = priority;
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_setpreferredbranch(QLVObranchobject bo, int branch) {
  return boGuard(bo, "QLVO_bo_setpreferredbranch", [&](BranchData& d) {
    branchOf(d, branch);
    d.preferred = branch;
    return 0;
  });
}

namespace {

void addBounds(QLVObranchobject_s* bo, BranchData& d, int branch, int n, const char* bndtype, const int* colind,
               const double* bndval) {
  BoBranch& b = branchOf(d, branch);
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative bound count");
  if (n == 0) return;
  needPtr(bndtype, "bndtype");
  needPtr(colind, "colind");
  needPtr(bndval, "bndval");
  for (int k = 0; k < n; ++k) {
    checkCol(bo->owner, colind[k]);
    if (bndtype[k] != 'L' && bndtype[k] != 'U')
      raise(kQlvoErrInvalidArgument, "bound type '%c' is not L or U", bndtype[k]);
    checkFinite(bndval[k], "bound");
  }
  b.btype.insert(b.btype.end(), bndtype, bndtype + n);
  b.bcol.insert(b.bcol.end(), colind, colind + n);
  b.bval.insert(b.bval.end(), bndval, bndval + n);
}

// Rows r = 0..m-1 span start[r] up to start[r+1] (the last one up to k): start needs m entries.
// Columns repeated in a row are summed.
void addRows(QLVObranchobject_s* bo, BranchData& d, int branch, int m, int k, const char* rowtype, const double* rhs,
             const int* start, const int* colind, const double* rowcoef) {
  BoBranch& b = branchOf(d, branch);
  if (m < 0 || k < 0) raise(kQlvoErrInvalidArgument, "negative row or coefficient count");
  if (m == 0) return;
  needPtr(rowtype, "rowtype");
  needPtr(rhs, "rhs");
  needPtr(start, "start");
  if (k > 0) {
    needPtr(colind, "colind");
    needPtr(rowcoef, "rowcoef");
  }
  std::vector<NodeCut> rows;
  for (int r = 0; r < m; ++r) {
    int s = start[r], e = r + 1 < m ? start[r + 1] : k;
    if (s < 0 || e < s || e > k)
      raise(kQlvoErrInvalidArgument, "start of row %d is out of order or past the coefficients", r);
    if (rowtype[r] != 'L' && rowtype[r] != 'G' && rowtype[r] != 'E')
      raise(kQlvoErrInvalidArgument, "row type '%c' is not L, G or E", rowtype[r]);
    checkFinite(rhs[r], "right-hand side");
    NodeCut c;
    c.rtype = rowtype[r];
    c.rhs = rhs[r];
    for (int q = s; q < e; ++q) {
      checkCol(bo->owner, colind[q]);
      checkFinite(rowcoef[q], "coefficient");
      auto same = std::find_if(c.coefs.begin(), c.coefs.end(), [&](const Coef& x) { return x.idx == colind[q]; });
      if (same != c.coefs.end())
        same->val += rowcoef[q];
      else
        c.coefs.push_back(Coef{colind[q], rowcoef[q]});
    }
    rows.push_back(std::move(c));
  }
  b.rows.insert(b.rows.end(), rows.begin(), rows.end());
}

// Two-call reads: the counts always, then at most the capacities' worth of entries into the arrays
// given (any may be null).
void getBounds(BranchData& d, int branch, int* n, int cap, char* bndtype, int* colind, double* bndval) {
  const BoBranch& b = branchOf(d, branch);
  needPtr(n, "n");
  if (cap < 0) raise(kQlvoErrInvalidArgument, "negative capacity");
  int have = static_cast<int>(b.bcol.size()), w = std::min(have, cap);
  *n = have;
  for (int k = 0; k < w; ++k) {
    if (bndtype) bndtype[k] = b.btype[k];
    if (colind) colind[k] = b.bcol[k];
    if (bndval) bndval[k] = b.bval[k];
  }
}

void getRows(BranchData& d, int branch, int* m, int mcap, int* k, int kcap, char* rowtype, double* rhs, int* start,
             int* colind, double* rowcoef) {
  const BoBranch& b = branchOf(d, branch);
  needPtr(m, "nrows");
  needPtr(k, "ncoefs");
  if (mcap < 0 || kcap < 0) raise(kQlvoErrInvalidArgument, "negative capacity");
  int rows = static_cast<int>(b.rows.size()), coefs = 0;
  for (int r = 0; r < rows; ++r) {
    const NodeCut& row = b.rows[r];
    if (r < mcap) {
      if (rowtype) rowtype[r] = row.rtype;
      if (rhs) rhs[r] = row.rhs;
      if (start) start[r] = coefs;
    }
    for (const Coef& c : row.coefs) {
      if (coefs < kcap) {
        if (colind) colind[coefs] = c.idx;
        if (rowcoef) rowcoef[coefs] = c.val;
      }
      ++coefs;
    }
  }
  *m = rows;
  *k = coefs;
}

void addCuts(QLVObranchobject_s* bo, BranchData& d, int branch, int n, const QLVOcut* cuts) {
  BoBranch& b = branchOf(d, branch);
  if (n < 0) raise(kQlvoErrInvalidArgument, "negative cut count");
  if (n > 0) needPtr(cuts, "cutind");
  std::vector<uint64_t> ids;
  for (int q = 0; q < n; ++q) ids.push_back(poolCutId(bo->owner, cuts[q]));
  b.cuts.insert(b.cuts.end(), ids.begin(), ids.end());
}

}  // namespace

extern "C" QLVO_API int QLVO_bo_addbounds(QLVObranchobject bo, int branch, int n, const char* bndtype,
                                          const int* colind, const double* bndval) {
  return boGuard(bo, "QLVO_bo_addbounds", [&](BranchData& d) {
    addBounds(bo, d, branch, n, bndtype, colind, bndval);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_addbounds_witharraysizes(QLVObranchobject bo, int branch, int n, const char* bndtype,
                                                         int64_t bndtype_n, const int* colind, int64_t colind_n,
                                                         const double* bndval, int64_t bndval_n) {
  return boGuard(bo, "QLVO_bo_addbounds_witharraysizes", [&](BranchData& d) {
    if (n > 0) {
      checkSize(bndtype_n, n, "bndtype");
      checkSize(colind_n, n, "colind");
      checkSize(bndval_n, n, "bndval");
    }
    addBounds(bo, d, branch, n, bndtype, colind, bndval);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_getbounds(QLVObranchobject bo, int branch, int* n, int maxbounds, char* bndtype,
                                          int* colind, double* bndval) {
  return boGuard(bo, "QLVO_bo_getbounds", [&](BranchData& d) {
    getBounds(d, branch, n, maxbounds, bndtype, colind, bndval);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_getbounds_witharraysizes(QLVObranchobject bo, int branch, int* n, int capacity,
                                                         char* bndtype, int64_t bndtype_n, int* colind,
                                                         int64_t colind_n, double* bndval, int64_t bndval_n) {
  return boGuard(bo, "QLVO_bo_getbounds_witharraysizes", [&](BranchData& d) {
    if (bndtype) checkSize(bndtype_n, capacity, "bndtype");
    if (colind) checkSize(colind_n, capacity, "colind");
    if (bndval) checkSize(bndval_n, capacity, "bndval");
    getBounds(d, branch, n, capacity, bndtype, colind, bndval);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_addrows(QLVObranchobject bo, int branch, int nrows, int ncoefs, const char* rowtype,
                                        const double* rhs, const int* start, const int* colind, const double* rowcoef) {
  return boGuard(bo, "QLVO_bo_addrows", [&](BranchData& d) {
    addRows(bo, d, branch, nrows, ncoefs, rowtype, rhs, start, colind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_addrows_witharraysizes(QLVObranchobject bo, int branch, int m, int k,
                                                       const char* rowtype, int64_t rowtype_n, const double* rhs,
                                                       int64_t rhs_n, const int* start, int64_t start_n,
                                                       const int* colind, int64_t colind_n, const double* rowcoef,
                                                       int64_t rowcoef_n) {
  return boGuard(bo, "QLVO_bo_addrows_witharraysizes", [&](BranchData& d) {
    if (m > 0) {
      checkSize(rowtype_n, m, "rowtype");
      checkSize(rhs_n, m, "rhs");
      checkSize(start_n, m, "start");
    }
    if (m > 0 && k > 0) {
      checkSize(colind_n, k, "colind");
      checkSize(rowcoef_n, k, "rowcoef");
    }
    addRows(bo, d, branch, m, k, rowtype, rhs, start, colind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_getrows(QLVObranchobject bo, int branch, int* nrows, int maxrows, int* ncoefs,
                                        int maxcoefs, char* rowtype, double* rhs, int* start, int* colind,
                                        double* rowcoef) {
  return boGuard(bo, "QLVO_bo_getrows", [&](BranchData& d) {
    getRows(d, branch, nrows, maxrows, ncoefs, maxcoefs, rowtype, rhs, start, colind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_getrows_witharraysizes(QLVObranchobject bo, int branch, int* nrows, int maxrows,
                                                       int* ncoefs, int maxcoefs, char* rowtype, int64_t rowtype_n,
                                                       double* rhs, int64_t rhs_n, int* start, int64_t start_n,
                                                       int* colind, int64_t colind_n, double* rowcoef,
                                                       int64_t rowcoef_n) {
  return boGuard(bo, "QLVO_bo_getrows_witharraysizes", [&](BranchData& d) {
    if (rowtype) checkSize(rowtype_n, maxrows, "rowtype");
    if (rhs) checkSize(rhs_n, maxrows, "rhs");
    if (start) checkSize(start_n, maxrows, "start");
    if (colind) checkSize(colind_n, maxcoefs, "colind");
    if (rowcoef) checkSize(rowcoef_n, maxcoefs, "rowcoef");
    getRows(d, branch, nrows, maxrows, ncoefs, maxcoefs, rowtype, rhs, start, colind, rowcoef);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_addcuts(QLVObranchobject bo, int branch, int ncuts, const QLVOcut* cutind) {
  return boGuard(bo, "QLVO_bo_addcuts", [&](BranchData& d) {
    addCuts(bo, d, branch, ncuts, cutind);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_addcuts_witharraysizes(QLVObranchobject bo, int branch, int ncuts,
                                                       const QLVOcut* cutind, int64_t cutind_n) {
  return boGuard(bo, "QLVO_bo_addcuts_witharraysizes", [&](BranchData& d) {
    if (ncuts > 0) checkSize(cutind_n, ncuts, "cutind");
    addCuts(bo, d, branch, ncuts, cutind);
    return 0;
  });
}

// The last error of the object's problem (where the calls on the object record theirs).
extern "C" QLVO_API int QLVO_bo_getlasterror(QLVObranchobject bo, int* code, char* buf, int size, int* len) {
  if (!isLive(bo, kKindBranch) || !isLive(bo->owner, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVO_bo_getlasterror: invalid branching object handle");
    return kQlvoErrInvalidHandle;
  }
  QLVOprob_s* p = bo->owner;
  std::lock_guard<std::mutex> lk(p->errMtx);
  if (code) *code = p->errCode;
  if (len) *len = static_cast<int>(p->errText.size());
  if (buf && size > 0) {
    size_t w = std::min(p->errText.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, p->errText.data(), w);
    buf[w] = '\0';
  }
  return kQlvoOk;
}

extern "C" QLVO_API int QLVO_bo_getisoriginal(QLVObranchobject bo, int* isoriginal) {
  return boGuard(bo, "QLVO_bo_getisoriginal", [&](BranchData&) {
    needPtr(isoriginal, "isoriginal");
    *isoriginal = bo->isoriginal;
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_getid(QLVObranchobject bo, int* id) {
  return boGuard(bo, "QLVO_bo_getid", [&](BranchData& d) {
    needPtr(id, "id");
    *id = d.id;
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_validate(QLVObranchobject bo, int* status) {
  return boGuard(bo, "QLVO_bo_validate", [&](BranchData& d) {
    needPtr(status, "status");
    *status = boValidate(bo->owner, d);
    return 0;
  });
}
