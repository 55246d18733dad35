// Per-objective controls (priority, weight, tolerances, right-hand side and overrides of ordinary
// controls) and the attributes kept per objective solve.
#include "internal.h"

#include <cmath>
#include <limits>

namespace qlvo {

// Per-objective controls: 20001..20005 live in ObjCtl; other ids are overrides.
bool isObjCtl(int id) { return id >= QLVO_OBJECTIVE_PRIORITY && id <= QLVO_OBJECTIVE_RHS; }

ObjCtl& objCtlOf(QLVOprob_s* p, int objidx) {
  int k = 1 + static_cast<int>(p->objN.size());
  if (objidx < 0 || objidx >= k) raise(kQlvoErrIndexRange, "objective index %d out of range (0..%d)", objidx, k - 1);
  return p->objCtl[objidx];
}

void getObjInt(QLVOprob_s* p, int objidx, int id, int64_t* v) {
  needPtr(v, "value");
  ObjCtl& o = objCtlOf(p, objidx);
  if (id == QLVO_OBJECTIVE_PRIORITY) {
    *v = o.priority;
    return;
  }
  if (isObjCtl(id)) raise(kQlvoErrInvalidArgument, "objective control %d is of type double", id);
  const CaEntry& e = controlEntry(id, 'i');
  auto it = o.overrides.find(e.id);
  *v = it != o.overrides.end() ? it->second.i : slotOf(p, e).i;
}

void getObjDbl(QLVOprob_s* p, int objidx, int id, double* v) {
  needPtr(v, "value");
  ObjCtl& o = objCtlOf(p, objidx);
  switch (id) {
    case QLVO_OBJECTIVE_WEIGHT: *v = o.weight; return;
    case QLVO_OBJECTIVE_ABSTOL: *v = o.abstol; return;
    case QLVO_OBJECTIVE_RELTOL: *v = o.reltol; return;
    case QLVO_OBJECTIVE_RHS: *v = objidx == 0 ? -p->objConstSlot : o.rhs; return;
    case QLVO_OBJECTIVE_PRIORITY: raise(kQlvoErrInvalidArgument, "objective control 20001 is of type integer");
  }
  const CaEntry& e = controlEntry(id, kCaDbl);
  auto it = o.overrides.find(e.id);
  *v = it != o.overrides.end() ? it->second.d : slotOf(p, e).d;
}

void setObjInt(QLVOprob_s* p, int objidx, int id, int64_t v) {
  ObjCtl& o = objCtlOf(p, objidx);
  if (id == QLVO_OBJECTIVE_PRIORITY) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      raise(kQlvoErrInvalidArgument, "priority out of range");
    o.priority = v;
    return;
  }
  if (isObjCtl(id)) raise(kQlvoErrInvalidArgument, "objective control %d is of type double", id);
  const CaEntry& e = controlEntry(id, 'i');
  if (v < e.ilo || v > e.ihi)
    raise(kQlvoErrInvalidArgument, "value %lld out of range for control %s", (long long)v, e.name);
  o.overrides[e.id].i = v;
}

void setObjDbl(QLVOprob_s* p, int objidx, int id, double v) {
  ObjCtl& o = objCtlOf(p, objidx);
  if (std::isnan(v)) raise(kQlvoErrInvalidArgument, "value is NaN");
  switch (id) {
    case QLVO_OBJECTIVE_WEIGHT:
      checkFinite(v, "weight");
      o.weight = v;
      return;
    case QLVO_OBJECTIVE_ABSTOL:
      if (v < 0) raise(kQlvoErrInvalidArgument, "abstol must be >= 0");
      o.abstol = v;
      return;
    case QLVO_OBJECTIVE_RELTOL:
      if (v < 0) raise(kQlvoErrInvalidArgument, "reltol must be >= 0");
      o.reltol = v;
      return;
    case QLVO_OBJECTIVE_RHS:
      checkFinite(v, "objective constant");
      if (objidx == 0)
        p->objConstSlot = -v;
      else
        o.rhs = v;
      return;
    case QLVO_OBJECTIVE_PRIORITY: raise(kQlvoErrInvalidArgument, "objective control 20001 is of type integer");
  }
  const CaEntry& e = controlEntry(id, kCaDbl);
  if (v < e.dlo || v > e.dhi) raise(kQlvoErrInvalidArgument, "value %g out of range for control %s", v, e.name);
  o.overrides[e.id].d = v;
}

}  // namespace qlvo

using namespace qlvo;

// ---- per-objective controls and attributes ----------------------------------------------------

extern "C" QLVO_API int QLVOgetobjintcontrol64(QLVOprob prob, int objidx, int id, int64_t* value) {
  return guard(prob, "QLVOgetobjintcontrol64", kRead, [&] {
    getObjInt(prob, objidx, id, value);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetobjintcontrol(QLVOprob prob, int objidx, int id, int* value) {
  return guard(prob, "QLVOgetobjintcontrol", kRead, [&] {
    needPtr(value, "value");
    int64_t v;
    getObjInt(prob, objidx, id, &v);
    *value = narrow(v, id);
    return 0;
  });
}
extern "C" QLVO_API int QLVOgetobjdblcontrol(QLVOprob prob, int objidx, int id, double* value) {
  return guard(prob, "QLVOgetobjdblcontrol", kRead, [&] {
    getObjDbl(prob, objidx, id, value);
    return 0;
  });
}
extern "C" QLVO_API int QLVOsetobjintcontrol64(QLVOprob prob, int objidx, int id, int64_t value) {
  return guard(prob, "QLVOsetobjintcontrol64", kRead, [&] {
    setObjInt(prob, objidx, id, value);
    return 0;
  });
}
extern "C" QLVO_API int QLVOsetobjintcontrol(QLVOprob prob, int objidx, int id, int value) {
  return guard(prob, "QLVOsetobjintcontrol", kRead, [&] {
    setObjInt(prob, objidx, id, value);
    return 0;
  });
}
extern "C" QLVO_API int QLVOsetobjdblcontrol(QLVOprob prob, int objidx, int id, double value) {
  return guard(prob, "QLVOsetobjdblcontrol", kRead, [&] {
    setObjDbl(prob, objidx, id, value);
    return 0;
  });
}

static const ObjSolve& objSolve(QLVOprob_s* p, int solveidx) {
  int n = static_cast<int>(p->res.perobj.size());
  if (solveidx < 0 || solveidx >= n) raise(kQlvoErrIndexRange, "solve index %d out of range (%d solves)", solveidx, n);
  return p->res.perobj[solveidx];
}

extern "C" QLVO_API int QLVOgetobjintattrib64(QLVOprob prob, int solveidx, int id, int64_t* value) {
  return guard(prob, "QLVOgetobjintattrib64", kRead, [&] {
    needPtr(value, "value");
    const ObjSolve& s = objSolve(prob, solveidx);
    switch (id) {
      case QLVO_SOLVESTATUS: *value = s.solvestatus; break;
      case QLVO_SOLSTATUS: *value = s.solstatus; break;
      case QLVO_LPSTATUS: *value = s.lpstatus; break;
      case QLVO_MIPSTATUS: *value = s.mipstatus; break;
      case QLVO_SIMPLEXITER: *value = s.iter; break;
      case QLVO_NODES: *value = s.nodes; break;
      default: raise(kQlvoErrInvalidArgument, "attribute %d is not kept per objective solve", id);
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetobjdblattrib(QLVOprob prob, int solveidx, int id, double* value) {
  return guard(prob, "QLVOgetobjdblattrib", kRead, [&] {
    needPtr(value, "value");
    const ObjSolve& s = objSolve(prob, solveidx);
    if (id != QLVO_OBJVAL) raise(kQlvoErrInvalidArgument, "attribute %d is not kept per objective solve", id);
    *value = s.objval;
    return 0;
  });
}
