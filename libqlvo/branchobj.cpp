// Branching objects: branches of bounds and rows with a priority and a preferred branch, built and
// checked as plain data and handed to the library's own search by QLVO_bo_store inside a node
// callback. Every call checks the object's handle and its problem first.
#include "search.h"

#include <cmath>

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

int validate(const QLVOprob_s* p, const BranchData& d) {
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
  }
  return 0;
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

QLVObranchobject_s* qlvo::boLend(QLVOprob_s* p, BranchData d) {
  QLVObranchobject_s* o = newObject(p, 1);
  int id = o->d.id;
  o->d = std::move(d);
  o->d.id = id;
  return o;
}

bool qlvo::boTake(QLVOprob_s* p, QLVObranchobject_s* ret, QLVObranchobject_s* lent, BranchData& out) {
  if (!isLive(ret, kKindBranch)) return false;
  bool ok = ret->owner == p && validate(p, ret->d) == 0;
  if (ok) out = ret->d;
  if (ret != lent) QLVO_bo_destroy(ret);
  return ok;
}

void qlvo::boRelease(QLVObranchobject_s* bo) {
  if (isLive(bo, kKindBranch)) QLVO_bo_destroy(bo);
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

extern "C" QLVO_API int QLVO_bo_store(QLVObranchobject bo, int* status) {
  bool taken = false;
  int rc = boGuard(bo, "QLVO_bo_store", [&](BranchData& d) {
    needPtr(status, "status");
    QLVOprob_s* p = bo->owner;
    int v = validate(p, d);
    *status = v ? v : (p->search && p->search->node ? 0 : 5);
    if (*status) return 0;  // not accepted: the caller keeps the object
    p->search->stored.push_back(std::move(d));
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

extern "C" QLVO_API int QLVO_bo_addbounds_witharraysizes(QLVObranchobject bo, int branch, int n, const char* bndtype,
                                                         int64_t bndtype_n, const int* colind, int64_t colind_n,
                                                         const double* bndval, int64_t bndval_n) {
  return boGuard(bo, "QLVO_bo_addbounds_witharraysizes", [&](BranchData& d) {
    BoBranch& b = branchOf(d, branch);
    if (n < 0) raise(kQlvoErrInvalidArgument, "negative bound count");
    if (n == 0) return 0;
    needPtr(bndtype, "bndtype");
    needPtr(colind, "colind");
    needPtr(bndval, "bndval");
    checkSize(bndtype_n, n, "bndtype");
    checkSize(colind_n, n, "colind");
    checkSize(bndval_n, n, "bndval");
    for (int k = 0; k < n; ++k) {
      checkCol(bo->owner, colind[k]);
      if (bndtype[k] != 'L' && bndtype[k] != 'U')
        raise(kQlvoErrInvalidArgument, "bound type '%c' is not L or U", bndtype[k]);
      checkFinite(bndval[k], "bound");
    }
    b.btype.insert(b.btype.end(), bndtype, bndtype + n);
    b.bcol.insert(b.bcol.end(), colind, colind + n);
    b.bval.insert(b.bval.end(), bndval, bndval + n);
    return 0;
  });
}

extern "C" QLVO_API int QLVO_bo_addrows_witharraysizes(QLVObranchobject bo, int branch, int m, int k,
                                                       const char* rowtype, int64_t rowtype_n, const double* rhs,
                                                       int64_t rhs_n, const int* start, int64_t start_n,
                                                       const int* colind, int64_t colind_n, const double* rowcoef,
                                                       int64_t rowcoef_n) {
  return boGuard(bo, "QLVO_bo_addrows_witharraysizes", [&](BranchData& d) {
    BoBranch& b = branchOf(d, branch);
    if (m < 0 || k < 0) raise(kQlvoErrInvalidArgument, "negative row or coefficient count");
    if (m == 0) return 0;
    needPtr(rowtype, "rowtype");
    needPtr(rhs, "rhs");
    needPtr(start, "start");
    checkSize(rowtype_n, m, "rowtype");
    checkSize(rhs_n, m, "rhs");
    checkSize(start_n, m, "start");
    if (k > 0) {
      needPtr(colind, "colind");
      needPtr(rowcoef, "rowcoef");
      checkSize(colind_n, k, "colind");
      checkSize(rowcoef_n, k, "rowcoef");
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
        c.coefs.push_back(Coef{colind[q], rowcoef[q]});
      }
      rows.push_back(std::move(c));
    }
    b.rows.insert(b.rows.end(), rows.begin(), rows.end());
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
    *status = validate(bo->owner, d);
    return 0;
  });
}
