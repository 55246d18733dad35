// The control and attribute table, the lists built from it, and every control/attribute accessor.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qlvo {

namespace {

constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr double kDInf = std::numeric_limits<double>::infinity();

// Attribute rows: id, name, type, nonlinear.
#define ATTR(id, name, type, nl) \
  { id, name, false, type, nl, 0, 0, 0, 0, 0, 0, "" }
// Control rows: integer (default, min, max), double (default, min, max), string (default).
#define CTLI(id, name, def, lo, hi, nl) \
  { id, name, true, kCaI32, nl, def, lo, hi, 0, 0, 0, "" }
#define CTLD(id, name, def, lo, hi, nl) \
  { id, name, true, kCaDbl, nl, 0, 0, 0, def, lo, hi, "" }
#define CTLS(id, name, def) \
  { id, name, true, kCaStr, false, 0, 0, 0, 0, 0, 0, def }

const std::vector<CaEntry> kTable = {
    ATTR(QLVO_ROWS, "rows", kCaI32, false),
    ATTR(QLVO_SETS, "sets", kCaI32, false),
    ATTR(QLVO_SETMEMBERS, "setmembers", kCaI64, false),
    ATTR(QLVO_LPSTATUS, "lpstatus", kCaI32, false),
    ATTR(QLVO_MIPSTATUS, "mipstatus", kCaI32, false),
    ATTR(QLVO_COLS, "cols", kCaI32, false),
    ATTR(QLVO_SPAREROWS, "sparerows", kCaI32, false),
    ATTR(QLVO_PRESOLVESTATE, "presolvestate", kCaI32, false),
    ATTR(QLVO_NAMELENGTH, "namelength", kCaI32, false),
    ATTR(QLVO_QELEMS, "qelems", kCaI32, false),
    ATTR(QLVO_MIPENTS, "mipents", kCaI32, false),
    ATTR(QLVO_SOLSTATUS, "solstatus", kCaI32, false),
    ATTR(QLVO_ORIGINALROWS, "originalrows", kCaI32, false),
    ATTR(QLVO_NLPSLACKROWS, "nlpslackrows", kCaI64, false),
    ATTR(QLVO_MAXPROBNAMELENGTH, "maxprobnamelength", kCaI32, false),
    ATTR(QLVO_ORIGINALSETS, "originalsets", kCaI32, false),
    ATTR(QLVO_ORIGINALCOLS, "originalcols", kCaI32, false),
    ATTR(QLVO_QCONSTRAINTS, "qconstraints", kCaI64, false),
    ATTR(QLVO_OPTIMIZETYPEUSED, "optimizetypeused", kCaI32, false),
    ATTR(QLVO_PWLCONS, "pwlcons", kCaI32, false),
    ATTR(QLVO_GENCONS, "gencons", kCaI32, false),
    ATTR(QLVO_SOLVESTATUS, "solvestatus", kCaI32, false),
    ATTR(QLVO_OBJECTIVES, "objectives", kCaI32, false),
    ATTR(QLVO_SOLVEDOBJS, "solvedobjs", kCaI32, false),
    ATTR(QLVO_IISSOLSTATUS, "iissolstatus", kCaI32, false),
    ATTR(QLVO_INPUTROWS, "inputrows", kCaI32, false),
    ATTR(QLVO_INPUTCOLS, "inputcols", kCaI32, false),
    ATTR(QLVO_MIPTHREADID, "mipthreadid", kCaI32, false),
    ATTR(QLVO_SIMPLEXITER, "simplexiter", kCaI32, false),
    ATTR(QLVO_BARITER, "bariter", kCaI32, false),
    ATTR(QLVO_NODES, "nodes", kCaI64, false),
    ATTR(QLVO_MIPSOLS, "mipsols", kCaI32, false),
    ATTR(QLVO_STOPSTATUS, "stopstatus", kCaI32, false),
    ATTR(QLVO_ELEMS, "elems", kCaI64, false),
    ATTR(QLVO_INDICATORS, "indicators", kCaI32, false),
    ATTR(QLVO_LPOBJVAL, "lpobjval", kCaDbl, false),
    ATTR(QLVO_MIPOBJVAL, "mipobjval", kCaDbl, false),
    ATTR(QLVO_OBJSENSE, "objsense", kCaDbl, false),
    ATTR(QLVO_OBJVAL, "objval", kCaDbl, false),
    ATTR(QLVO_BESTBOUND, "bestbound", kCaDbl, false),
    ATTR(QLVO_MIPRELGAP, "miprelgap", kCaDbl, false),
    ATTR(QLVO_SOLVETIME, "solvetime", kCaDbl, false),
    ATTR(QLVO_PROBNAME_ATTR, "probname", kCaStr, false),
    ATTR(QSLP_ORIGINALROWS, "qslp_originalrows", kCaI64, true),
    ATTR(QSLP_ORIGINALCOLS, "qslp_originalcols", kCaI64, true),
    ATTR(QSLP_UFS, "qslp_ufs", kCaI32, true),
    ATTR(QSLP_COEFFICIENTS, "qslp_coefficients", kCaI32, true),
    ATTR(QSLP_NONCONSTANTCOEFFS, "qslp_nonconstantcoeffs", kCaI32, true),
    ATTR(QSLP_NLPSTATUS, "qslp_nlpstatus", kCaI32, true),
    ATTR(QSLP_SOLVERSTATE, "qslp_solverstate", kCaI32, true),
    ATTR(QSLP_OBJVAL, "qslp_objval", kCaDbl, true),

    CTLI(QLVO_PRESOLVE, "presolve", 1, 0, 1, false),
    CTLI(QLVO_PRICINGALG, "pricingalg", 0, -1, 2, false),
    CTLI(QLVO_DEFAULTALG, "defaultalg", 1, 1, 5, false),
    CTLI(QLVO_VARSELECTION, "varselection", -1, -1, 4, false),
    CTLI(QLVO_NODESELECTION, "nodeselection", 4, 1, 5, false),
    CTLI(QLVO_BACKTRACK, "backtrack", 3, -1, 11, false),
    CTLI(QLVO_OUTPUTLOG, "outputlog", 1, 0, 4, false),
    CTLI(QLVO_CROSSOVER, "crossover", -1, -1, 1, false),
    CTLI(QLVO_CHOLESKYALG, "choleskyalg", -1, -1, 255, false),
    CTLI(QLVO_BARORDER, "barorder", 0, 0, 3, false),
    CTLI(QLVO_SYMMETRY, "symmetry", 1, 0, 1, false),
    CTLI(QLVO_CUTSTRATEGY, "cutstrategy", -1, -1, 3, false),
    CTLI(QLVO_PREANALYTICCENTER, "preanalyticcenter", -1, -1, 1, false),
    CTLI(QLVO_DUALGRADIENT, "dualgradient", -1, -1, 2, false),
    CTLI(QLVO_BRANCHCHOICE, "branchchoice", 3, 0, 3, false),
    CTLI(QLVO_DUALSTRATEGY, "dualstrategy", 1, 0, 1023, false),
    CTLI(QLVO_FEASIBILITYPUMP, "feasibilitypump", 0, 0, 3, false),
    CTLI(QLVO_PRECOEFELIM, "precoefelim", 2, 0, 2, false),
    CTLI(QLVO_PREDOMCOL, "predomcol", -1, -1, 3, false),
    CTLI(QLVO_HEURSEARCHROOTSELECT, "heursearchrootselect", 117, 0, kI32Max, false),
    CTLI(QLVO_HEURSEARCHTREESELECT, "heursearchtreeselect", 17, 0, kI32Max, false),
    CTLI(QLVO_PREBNDREDQUAD, "prebndredquad", -1, -1, 1, false),
    CTLI(QLVO_PREPROBING, "preprobing", -1, -1, 3, false),
    CTLI(QLVO_PREFOLDING, "prefolding", 1, 0, 1, false),
    CTLI(QLVO_PRIMALUNSHIFT, "primalunshift", 0, 0, 1, false),
    CTLI(QLVO_REPAIRINDEFINITEQ, "repairindefiniteq", 1, 0, 1, false),
    CTLI(QLVO_BACKTRACKTIE, "backtracktie", -1, -1, 11, false),
    CTLI(QLVO_PREDOMROW, "predomrow", -1, -1, 3, false),
    CTLI(QLVO_PREIMPLICATIONS, "preimplications", -1, -1, 1, false),
    CTLI(QLVO_PRECOMPONENTS, "precomponents", -1, -1, 1, false),
    CTLI(QLVO_BARPRESOLVEOPS, "barpresolveops", 0, 0, 2, false),
    CTLI(QLVO_MIPRESTART, "miprestart", -1, -1, 2, false),
    CTLI(QLVO_TUNERMODE, "tunermode", -1, -1, 1, false),
    CTLI(QLVO_TUNERMETHOD, "tunermethod", -1, -1, 5, false),
    CTLI(QLVO_TUNERTARGET, "tunertarget", -1, -1, 6, false),
    CTLI(QLVO_TUNERHISTORY, "tunerhistory", 2, 0, 2, false),
    CTLI(QLVO_LPFLAGS, "lpflags", 0, 0, 15, false),
    CTLI(QLVO_COMPUTELOG, "computelog", 1, 0, 3, false),
    CTLI(QLVO_MULTIOBJOPS, "multiobjops", 0, 0, 7, false),
    CTLI(QLVO_IISOPS, "iisops", 0, 0, 31, false),
    CTLI(QLVO_BARHGOPS, "barhgops", 0, 0, kI32Max, false),
    CTLI(QLVO_SDPCUTSTRATEGY, "sdpcutstrategy", 1, 0, 1, false),
    CTLI(QLVO_BARHGPRECISION, "barhgprecision", 0, 0, 2, false),
    CTLI(QLVO_MIPSTOPSTAGE, "mipstopstage", 0, 0, 3, false),
    CTLI(QLVO_THREADS, "threads", -1, -1, 1024, false),
    CTLI(QLVO_MAXNODES, "maxnodes", kI32Max, 0, kI32Max, false),
    CTLI(QLVO_LPITERLIMIT, "lpiterlimit", kI32Max, 0, kI32Max, false),
    CTLI(QLVO_RANDOMSEED, "randomseed", 0, 0, kI32Max, false),
    CTLI(QLVO_MIPSEARCH, "mipsearch", 0, 0, 1, false),
    CTLI(QLVO_BARITERLIMIT, "bariterlimit", kI32Max, 0, kI32Max, false),
    CTLD(QLVO_FEASTOL, "feastol", 1e-6, 1e-10, 1e-1, false),
    CTLD(QLVO_OPTIMALITYTOL, "optimalitytol", 1e-7, 1e-10, 1e-1, false),
    CTLD(QLVO_MIPTOL, "miptol", 1e-6, 1e-10, 0.5, false),
    CTLD(QLVO_MIPRELSTOP, "miprelstop", 1e-4, 0.0, kDInf, false),
    CTLD(QLVO_MIPABSSTOP, "mipabsstop", 1e-6, 0.0, kDInf, false),
    CTLD(QLVO_TIMELIMIT, "timelimit", 1e20, 0.0, kDInf, false),
    CTLD(QLVO_RELGAPNOTIFYTARGET, "relgapnotifytarget", -1.0, -kDInf, kDInf, false),
    CTLD(QLVO_ABSGAPNOTIFYTARGET, "absgapnotifytarget", -1.0, -kDInf, kDInf, false),
    CTLD(QLVO_ABSGAPNOTIFYOBJTARGET, "absgapnotifyobjtarget", 1e20, -kDInf, kDInf, false),
    CTLD(QLVO_ABSGAPNOTIFYBOUNDTARGET, "absgapnotifyboundtarget", -1e20, -kDInf, kDInf, false),
    CTLS(QLVO_MPSRHSNAME, "mpsrhsname", ""),
    CTLI(QSLP_HOSTCOL, "qslp_hostcol", -1, -1, kI32Max, true),
    CTLI(QSLP_HOSTCOL_ALIAS, "qslp_hostcolalias", -1, -1, kI32Max, true),
    CTLI(QSLP_AUTOREFORMULATE, "qslp_autoreformulate", 1, 0, 1, true),
    CTLI(QSLP_POSTSOLVE, "qslp_postsolve", 0, 0, 1, true),
    CTLD(QSLP_OBJSENSE, "qslp_objsense", 1.0, -1.0, 1.0, true),
    CTLI(QSLP_ITERLIMIT, "qslp_iterlimit", -1, -1, kI32Max, true),
    CTLD(QSLP_OPTTOL, "qslp_opttol", 1e-6, 1e-12, 1e-1, true),
    CTLI(QSLP_HESSIAN, "qslp_hessian", -1, -1, 3, true),
};

struct Lists {
  std::vector<int> ids, flags, slpIds, slpFlags, ktrIds, ktrFlags, dIds, dTypes;
  std::vector<const char*> names, slpNames, ktrNames, dNames;
  std::vector<int> slot;  // per table entry: control slot or -1
  std::unordered_map<int, int> byId;
  std::unordered_map<std::string, int> byName;
  int nctl = 0;
};

std::string lower(const char* s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

int calistFlags(const CaEntry& e) {
  int f = e.control ? kQlvoCalistControl : 0;
  if (e.type == kCaI32 || e.type == kCaI64)
    f |= kQlvoCalistInt;
  else if (e.type == kCaDbl)
    f |= kQlvoCalistDouble;
  return f;
}

const Lists& lists() {
  static const Lists* L = [] {
    auto* l = new Lists;
    l->slpIds.push_back(0);
    l->slpNames.push_back("");
    l->slpFlags.push_back(0);  // skipped placeholder
    l->ktrIds.push_back(0);
    l->ktrNames.push_back("");
    l->ktrFlags.push_back(0);
    for (size_t k = 0; k < kTable.size(); ++k) {
      const CaEntry& e = kTable[k];
      l->ids.push_back(e.id);
      l->names.push_back(e.name);
      l->flags.push_back(calistFlags(e));
      if (e.nonlinear) {
        l->slpIds.push_back(e.id);
        l->slpNames.push_back(e.name);
        l->slpFlags.push_back(calistFlags(e));
      }
      l->dIds.push_back(e.id);
      l->dNames.push_back(e.name);
      l->dTypes.push_back(e.type == kCaDbl ? kQlvoCaDouble : e.type == kCaStr ? kQlvoCaString : kQlvoCaInt);
      l->slot.push_back(e.control ? l->nctl++ : -1);
      l->byId[e.id] = static_cast<int>(k);
      l->byName[e.name] = static_cast<int>(k);
    }
    l->ids.push_back(0);
    l->names.push_back("");
    l->flags.push_back(0);
    l->slpIds.push_back(0);
    l->slpNames.push_back("");
    l->slpFlags.push_back(0);
    l->ktrIds.push_back(0);
    l->ktrNames.push_back("");
    l->ktrFlags.push_back(0);
    l->dIds.push_back(0);
    l->dNames.push_back(nullptr);
    l->dTypes.push_back(0);
    return l;
  }();
  return *L;
}

// 22013 is an alias of 12013: both read and write the same value.
int resolveAlias(int id) { return id == QSLP_HOSTCOL_ALIAS ? QSLP_HOSTCOL : id; }

}  // namespace

const CaEntry& controlEntry(int id, char wantType) {
  int k = caIndex(resolveAlias(id));
  if (k < 0) raise(kQlvoErrInvalidArgument, "unknown control id %d", id);
  const CaEntry& e = kTable[k];
  if (!e.control) raise(kQlvoErrInvalidArgument, "id %d (%s) is an attribute, not a control", id, e.name);
  bool ok = wantType == 'i' ? (e.type == kCaI32 || e.type == kCaI64) : e.type == wantType;
  if (!ok) {
    const char* t = e.type == kCaDbl ? "double" : e.type == kCaStr ? "string" : "integer";
    raise(kQlvoErrInvalidArgument, "control %d (%s) is of type %s", id, e.name, t);
  }
  return e;
}

namespace {}  // namespace

CtlValue& slotOf(QLVOprob_s* p, const CaEntry& e) { return p->ctl[controlSlot(e.id)]; }

namespace {

void setIntCtl(QLVOprob_s* p, int id, int64_t v) {
  const CaEntry& e = controlEntry(id, 'i');
  if (v < e.ilo || v > e.ihi)
    raise(kQlvoErrInvalidArgument, "value %lld out of range for control %s (%lld..%lld)", (long long)v, e.name,
          (long long)e.ilo, (long long)e.ihi);
  if (e.id == QSLP_HOSTCOL && v >= p->ncols() && v != -1)
    raise(kQlvoErrIndexRange, "control qslp_hostcol: column %lld out of range", (long long)v);
  slotOf(p, e).i = v;
}

void setDblCtl(QLVOprob_s* p, int id, double v) {
  const CaEntry& e = controlEntry(id, kCaDbl);
  if (std::isnan(v) || v < e.dlo || v > e.dhi)
    raise(kQlvoErrInvalidArgument, "value %g out of range for control %s (%g..%g)", v, e.name, e.dlo, e.dhi);
  if (e.id == QSLP_OBJSENSE && v != 1.0 && v != -1.0)
    raise(kQlvoErrInvalidArgument, "control qslp_objsense must be 1 or -1");
  slotOf(p, e).d = v;
}

// Integer attribute values; false when the id is not an integer attribute.
// The running solve's progress, asked from its own thread (a callback).
const Progress* running(const QLVOprob_s* p) { return p->progress.on && tlSolving == p ? &p->progress : nullptr; }

bool intAttrib(QLVOprob_s* p, int id, int64_t& v) {
  if (const Progress* g = running(p)) switch (id) {
      case QLVO_SIMPLEXITER: v = g->iters; return true;
      case QLVO_BARITER: v = g->ipm; return true;
      case QLVO_NODES: v = g->nodes; return true;
      case QLVO_MIPSOLS: v = g->sols; return true;
      default: break;
    }
  const Results& r = p->res;
  switch (id) {
    case QLVO_ROWS:
    case QLVO_ORIGINALROWS:
    case QLVO_INPUTROWS:
    case QLVO_NLPSLACKROWS:
    case QSLP_ORIGINALROWS: v = p->nrows(); return true;
    case QLVO_COLS:
    case QLVO_ORIGINALCOLS:
    case QLVO_INPUTCOLS:
    case QSLP_ORIGINALCOLS: v = p->ncols(); return true;
    case QLVO_SETS:
    case QLVO_ORIGINALSETS: v = static_cast<int64_t>(p->sets.size()); return true;
    case QLVO_SETMEMBERS: {
      int64_t s = 0;
      for (auto& st : p->sets) s += static_cast<int64_t>(st.cols.size());
      v = s;
      return true;
    }
    case QLVO_LPSTATUS: v = r.lpstatus; return true;
    case QLVO_MIPSTATUS: v = r.mipstatus; return true;
    case QLVO_SOLSTATUS: v = r.solstatus; return true;
    case QLVO_SOLVESTATUS: v = r.solvestatus; return true;
    case QLVO_OPTIMIZETYPEUSED: v = r.opttype; return true;
    case QLVO_STOPSTATUS: v = r.stop; return true;
    case QLVO_SPAREROWS:
    case QLVO_PRESOLVESTATE:
    case QLVO_MIPTHREADID: v = 0; return true;
    case QLVO_PWLCONS: v = static_cast<int64_t>(p->input.pwl.size()); return true;
    case QLVO_GENCONS: v = static_cast<int64_t>(p->input.gen.size()); return true;
    case QSLP_COEFFICIENTS:
      v = std::count_if(p->nlcoefs.begin(), p->nlcoefs.end(), [](const NlCoef& k) { return k.col != kFormulaCol; });
      return true;
    case QSLP_NONCONSTANTCOEFFS: {
      int64_t c = 0;
      for (auto& k : p->nlcoefs)
        for (int t : k.type)
          if (k.col != kFormulaCol && t == kTokCol) {
            ++c;
            break;
          }
      v = c;
      return true;
    }
    case QSLP_UFS: v = userFunctionCount(p); return true;
    case QSLP_NLPSTATUS: v = r.nlpstatus; return true;
    case QSLP_SOLVERSTATE: v = p->nlState; return true;
    case QLVO_IISSOLSTATUS: v = kQlvoIisUnstarted; return true;
    case QLVO_NAMELENGTH: v = QLVO_MAXNAMELEN / 8; return true;
    case QLVO_MAXPROBNAMELENGTH: v = QLVO_MAXPROBNAMELEN + 1; return true;
    case QLVO_QELEMS: v = static_cast<int64_t>(p->objQ.size()); return true;
    case QLVO_MIPENTS: v = countMipEnts(p); return true;
    case QLVO_QCONSTRAINTS: {
      int64_t c = 0;
      for (auto& q : p->rowQ) c += q && !q->empty();
      v = c;
      return true;
    }
    case QLVO_OBJECTIVES: v = 1 + static_cast<int64_t>(p->objN.size()); return true;
    case QLVO_SOLVEDOBJS: v = static_cast<int64_t>(r.perobj.size()); return true;
    case QLVO_SIMPLEXITER: v = r.simplexIter; return true;
    case QLVO_BARITER: v = r.barIter; return true;
    case QLVO_NODES: v = r.nodes; return true;
    case QLVO_MIPSOLS: v = r.mipsols; return true;
    case QLVO_ELEMS: v = countElems(p); return true;
    case QLVO_INDICATORS: {
      int64_t c = 0;
      for (int x : p->indComp) c += x != 0;
      v = c;
      return true;
    }
    default: return false;
  }
}

bool dblAttrib(QLVOprob_s* p, int id, double& v) {
  if (const Progress* g = running(p)) switch (id) {
      case QLVO_LPOBJVAL: v = g->lpobj; return true;
      case QLVO_MIPOBJVAL: v = g->mipobj; return true;
      case QLVO_OBJVAL: v = g->mip ? g->mipobj : g->lpobj; return true;
      case QLVO_BESTBOUND: v = g->bound; return true;
      case QLVO_MIPRELGAP: v = g->gap; return true;
      default: break;
    }
  const Results& r = p->res;
  switch (id) {
    case QLVO_LPOBJVAL: v = r.lpobj; return true;
    case QLVO_MIPOBJVAL: v = r.mipobj; return true;
    case QLVO_OBJSENSE: v = p->sense; return true;
    case QLVO_OBJVAL: v = r.objval; return true;
    case QLVO_BESTBOUND: v = r.bestbound; return true;
    case QLVO_MIPRELGAP: v = r.gap; return true;
    case QLVO_SOLVETIME: v = r.time; return true;
    case QSLP_OBJVAL: v = r.nlpobj; return true;
    default: return false;
  }
}

void getIntAttr(QLVOprob_s* p, int id, int64_t* out) {
  needPtr(out, "value");
  int k = caIndex(id);
  if (k < 0 || kTable[k].control) raise(kQlvoErrInvalidArgument, "unknown attribute id %d", id);
  if (!intAttrib(p, id, *out))
    raise(kQlvoErrInvalidArgument, "attribute %d (%s) is not an integer attribute", id, kTable[k].name);
}

}  // namespace

int32_t narrow(int64_t v, int id) {
  if (v < std::numeric_limits<int32_t>::min() || v > kI32Max)
    raise(kQlvoErrInvalidArgument, "value of id %d does not fit in 32 bits; use the 64-bit getter", id);
  return static_cast<int32_t>(v);
}

namespace {

void copyStr(const std::string& s, char* buf, int size, int* len) {
  if (len) *len = static_cast<int>(s.size());
  if (!buf || size <= 0) return;
  size_t n = std::min(s.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
}

}  // namespace

const std::vector<CaEntry>& caTable() { return kTable; }
int caIndex(int id) {
  auto& m = lists().byId;
  auto it = m.find(id);
  return it == m.end() ? -1 : it->second;
}
int caIndexByName(const char* name) {
  if (!name) return -1;
  auto& m = lists().byName;
  auto it = m.find(lower(name));
  return it == m.end() ? -1 : it->second;
}
int controlSlot(int id) {
  int k = caIndex(id);
  return k < 0 ? -1 : lists().slot[k];
}
int controlCount() { return lists().nctl; }

void initControls(QLVOprob_s* p) {
  p->ctl.assign(controlCount(), CtlValue{});
  for (auto& e : kTable) {
    if (!e.control) continue;
    CtlValue& v = p->ctl[controlSlot(e.id)];
    v.i = e.idef;
    v.d = e.ddef;
    v.s = e.sdef;
  }
}
int64_t ctlInt(const QLVOprob_s* p, int id) { return p->ctl[controlSlot(id)].i; }
double ctlDbl(const QLVOprob_s* p, int id) { return p->ctl[controlSlot(id)].d; }

}  // namespace qlvo

using namespace qlvo;

// ---- lists ------------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOgetcalist(QLVOprob prob, const int** ids, const char* const** names, const int** flags) {
  return guard(prob, "QLVOgetcalist", kRead, [&] {
    const Lists& l = lists();
    if (ids) *ids = l.ids.data();
    if (names) *names = l.names.data();
    if (flags) *flags = l.flags.data();
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetcalist(QSLPprob nlp, const int** ids, const char* const** names, const int** flags) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPgetcalist: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return guard(p, "QSLPgetcalist", kRead, [&] {
    const Lists& l = lists();
    if (ids) *ids = l.slpIds.data();
    if (names) *names = l.slpNames.data();
    if (flags) *flags = l.slpFlags.data();
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetKTRcalist(QSLPprob nlp, const int** ids, const char* const** names, const int** flags) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPgetKTRcalist: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return guard(p, "QSLPgetKTRcalist", kRead, [&] {
    const Lists& l = lists();
    if (ids) *ids = l.ktrIds.data();
    if (names) *names = l.ktrNames.data();
    if (flags) *flags = l.ktrFlags.data();
    return 0;
  });
}

extern "C" QLVO_API int QSLPcontrolcode(int* code, const char* name, int* flags) {
  return guardGlobal("QSLPcontrolcode", [&] {
    needPtr(name, "name");
    int k = caIndexByName(name);
    if (k < 0) raise(kQlvoErrNotFound, "unknown control or attribute name '%s'", name);
    const CaEntry& e = kTable[k];
    int f = kQlvoCodeTyped | (e.control ? kQlvoCodeControl : 0);
    f |= e.type == kCaDbl ? kQlvoCodeDouble : e.type == kCaStr ? kQlvoCodeString : kQlvoCodeInt;
    if (code) *code = e.id;
    if (flags) *flags = f;
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetcalist_d(const int** ids, const char* const** names, const int** types) {
  const Lists& l = lists();
  if (ids) *ids = l.dIds.data();
  if (names) *names = l.dNames.data();
  if (types) *types = l.dTypes.data();
  return kQlvoOk;
}

// ---- controls ---------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOgetintcontrol64(QLVOprob prob, int id, int64_t* value) {
  return guard(prob, "QLVOgetintcontrol64", kRead, [&] {
    needPtr(value, "value");
    if (isObjCtl(id)) {
      getObjInt(prob, 0, id, value);
      return 0;
    }
    *value = slotOf(prob, controlEntry(id, 'i')).i;
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetintcontrol(QLVOprob prob, int id, int* value) {
  return guard(prob, "QLVOgetintcontrol", kRead, [&] {
    needPtr(value, "value");
    int64_t v;
    if (isObjCtl(id))
      getObjInt(prob, 0, id, &v);
    else
      v = slotOf(prob, controlEntry(id, 'i')).i;
    *value = narrow(v, id);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetdblcontrol(QLVOprob prob, int id, double* value) {
  return guard(prob, "QLVOgetdblcontrol", kRead, [&] {
    needPtr(value, "value");
    if (isObjCtl(id)) {
      getObjDbl(prob, 0, id, value);
      return 0;
    }
    *value = slotOf(prob, controlEntry(id, kCaDbl)).d;
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetstrcontrol(QLVOprob prob, int id, char* buf) {
  return guard(prob, "QLVOgetstrcontrol", kRead, [&] {
    needPtr(buf, "buffer");
    copyStr(slotOf(prob, controlEntry(id, kCaStr)).s, buf, QLVO_MAXSTRCONTROLLEN + 1, nullptr);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetstringcontrol(QLVOprob prob, int id, char* buf, int size, int* len) {
  return guard(prob, "QLVOgetstringcontrol", kRead, [&] {
    copyStr(slotOf(prob, controlEntry(id, kCaStr)).s, buf, size, len);
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetintcontrol64(QLVOprob prob, int id, int64_t value) {
  return guard(prob, "QLVOsetintcontrol64", kRead, [&] {
    if (isObjCtl(id))
      setObjInt(prob, 0, id, value);
    else
      setIntCtl(prob, id, value);
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetintcontrol(QLVOprob prob, int id, int value) {
  return guard(prob, "QLVOsetintcontrol", kRead, [&] {
    if (isObjCtl(id))
      setObjInt(prob, 0, id, value);
    else
      setIntCtl(prob, id, value);
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetdblcontrol(QLVOprob prob, int id, double value) {
  return guard(prob, "QLVOsetdblcontrol", kRead, [&] {
    if (isObjCtl(id))
      setObjDbl(prob, 0, id, value);
    else
      setDblCtl(prob, id, value);
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetstrcontrol(QLVOprob prob, int id, const char* value) {
  return guard(prob, "QLVOsetstrcontrol", kRead, [&] {
    needPtr(value, "value");
    const CaEntry& e = controlEntry(id, kCaStr);
    if (std::strlen(value) > QLVO_MAXSTRCONTROLLEN)
      raise(kQlvoErrInvalidArgument, "string value longer than %d bytes", QLVO_MAXSTRCONTROLLEN);
    slotOf(prob, e).s = value;
    return 0;
  });
}

// ---- attributes -------------------------------------------------------------------------------

// The presolve state is read directly by callers that may run while another thread solves: it is a
// constant here (the model is never left presolved), so it answers at once.
static Access attribAccess(int id) { return id == QLVO_PRESOLVESTATE ? kAnytime : kRead; }

extern "C" QLVO_API int QLVOgetintattrib64(QLVOprob prob, int id, int64_t* value) {
  return guard(prob, "QLVOgetintattrib64", attribAccess(id), [&] {
    getIntAttr(prob, id, value);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetintattrib(QLVOprob prob, int id, int* value) {
  return guard(prob, "QLVOgetintattrib", attribAccess(id), [&] {
    needPtr(value, "value");
    int64_t v;
    getIntAttr(prob, id, &v);
    *value = narrow(v, id);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetdblattrib(QLVOprob prob, int id, double* value) {
  return guard(prob, "QLVOgetdblattrib", kRead, [&] {
    needPtr(value, "value");
    int k = caIndex(id);
    if (k < 0 || kTable[k].control) raise(kQlvoErrInvalidArgument, "unknown attribute id %d", id);
    if (!dblAttrib(prob, id, *value))
      raise(kQlvoErrInvalidArgument, "attribute %d (%s) is not a double attribute", id, kTable[k].name);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetstringattrib(QLVOprob prob, int id, char* buf, int size, int* len) {
  return guard(prob, "QLVOgetstringattrib", kRead, [&] {
    if (id != QLVO_PROBNAME_ATTR) raise(kQlvoErrInvalidArgument, "attribute %d is not a string attribute", id);
    copyStr(prob->name, buf, size, len);
    return 0;
  });
}

// ---- names, defaults, copies ------------------------------------------------------------------

static int paramType(const CaEntry& e) {
  switch (e.type) {
    case kCaI32: return kQlvoTypeInt;
    case kCaI64: return kQlvoTypeInt64;
    case kCaDbl: return kQlvoTypeDouble;
    default: return kQlvoTypeString;
  }
}

static int infoByName(QLVOprob prob, const char* fn, const char* name, int* id, int* type, bool control) {
  return guard(prob, fn, kRead, [&] {
    needPtr(name, "name");
    needPtr(id, "id");
    int k = caIndexByName(name);
    if (k >= 0 && kTable[k].control == control) {
      *id = kTable[k].id;
      if (type) *type = paramType(kTable[k]);
    } else {
      *id = 0;
      if (type) *type = kQlvoTypeNotDefined;
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetcontrolinfo(QLVOprob prob, const char* name, int* id, int* type) {
  return infoByName(prob, "QLVOgetcontrolinfo", name, id, type, true);
}
extern "C" QLVO_API int QLVOgetattribinfo(QLVOprob prob, const char* name, int* id, int* type) {
  return infoByName(prob, "QLVOgetattribinfo", name, id, type, false);
}

extern "C" QLVO_API int QLVOsetdefaultcontrol(QLVOprob prob, int id) {
  return guard(prob, "QLVOsetdefaultcontrol", kRead, [&] {
    int k = caIndex(resolveAlias(id));
    if (k < 0 || !kTable[k].control) raise(kQlvoErrInvalidArgument, "unknown control id %d", id);
    const CaEntry& e = kTable[k];
    CtlValue& v = slotOf(prob, e);
    v.i = e.idef;
    v.d = e.ddef;
    v.s = e.sdef;
    return 0;
  });
}

extern "C" QLVO_API int QLVOsetdefaults(QLVOprob prob) {
  return guard(prob, "QLVOsetdefaults", kRead, [&] {
    initControls(prob);
    return 0;
  });
}

extern "C" QLVO_API int QLVOcopycontrols(QLVOprob dest, QLVOprob src) {
  if (!isLive(src, kKindProb)) {
    if (isLive(dest, kKindProb))
      return failOut(dest, "QLVOcopycontrols", kQlvoErrInvalidHandle, "invalid source problem handle");
    setGlobalError(kQlvoErrInvalidHandle, "QLVOcopycontrols: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  std::vector<CtlValue> ctl;
  std::vector<ObjCtl> octl;
  int rc = guard(src, "QLVOcopycontrols", kRead, [&] {
    ctl = src->ctl;
    octl = src->objCtl;
    return 0;
  });
  if (rc) return rc;
  return guard(dest, "QLVOcopycontrols", kRead, [&] {
    dest->ctl = ctl;
    for (size_t k = 0; k < dest->objCtl.size() && k < octl.size(); ++k) dest->objCtl[k] = octl[k];
    return 0;
  });
}

extern "C" QLVO_API int QLVOdumpcontrols(QLVOprob prob) {
  return guard(prob, "QLVOdumpcontrols", kRead, [&] {
    for (auto& e : kTable) {
      if (!e.control || e.id == QSLP_HOSTCOL_ALIAS) continue;
      const CtlValue& v = prob->ctl[controlSlot(e.id)];
      std::string line;
      if (e.type == kCaDbl && v.d != e.ddef)
        line = fmt("%s = %.17g", e.name, v.d);
      else if ((e.type == kCaI32 || e.type == kCaI64) && v.i != e.idef)
        line = fmt("%s = %lld", e.name, (long long)v.i);
      else if (e.type == kCaStr && v.s != e.sdef)
        line = std::string(e.name) + " = " + v.s;
      if (!line.empty()) emit(prob, 2, kQlvoMsgInfo, line);
    }
    emit(prob, 2, kQlvoMsgFlush, "");
    return 0;
  });
}

// ---- the nonlinear handle's doors to the same controls and attributes --------------------------

#define SLP_BODY(fn, call)                                                                         \
  QLVOprob_s* p = slpOwner(nlp);                                                                   \
  if (!p) {                                                                                        \
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid nonlinear problem handle"); \
    return kQlvoErrInvalidHandle;                                                                  \
  }                                                                                                \
  return call;

extern "C" QLVO_API int QSLPgetintcontrol(QSLPprob nlp, int id, int* value) {
  SLP_BODY("QSLPgetintcontrol", QLVOgetintcontrol(p, id, value))
}
extern "C" QLVO_API int QSLPgetdblcontrol(QSLPprob nlp, int id, double* value) {
  SLP_BODY("QSLPgetdblcontrol", QLVOgetdblcontrol(p, id, value))
}
extern "C" QLVO_API int QSLPgetstrcontrol(QSLPprob nlp, int id, char* buf) {
  SLP_BODY("QSLPgetstrcontrol", QLVOgetstrcontrol(p, id, buf))
}
extern "C" QLVO_API int QSLPsetintcontrol(QSLPprob nlp, int id, int value) {
  SLP_BODY("QSLPsetintcontrol", QLVOsetintcontrol(p, id, value))
}
extern "C" QLVO_API int QSLPsetdblcontrol(QSLPprob nlp, int id, double value) {
  SLP_BODY("QSLPsetdblcontrol", QLVOsetdblcontrol(p, id, value))
}
extern "C" QLVO_API int QSLPsetstrcontrol(QSLPprob nlp, int id, const char* value) {
  SLP_BODY("QSLPsetstrcontrol", QLVOsetstrcontrol(p, id, value))
}
extern "C" QLVO_API int QSLPgetintattrib(QSLPprob nlp, int id, int* value) {
  SLP_BODY("QSLPgetintattrib", QLVOgetintattrib(p, id, value))
}
extern "C" QLVO_API int QSLPgetdblattrib(QSLPprob nlp, int id, double* value) {
  SLP_BODY("QSLPgetdblattrib", QLVOgetdblattrib(p, id, value))
}

extern "C" QLVO_API int QSLPgetptrattrib(QSLPprob nlp, int id, void** value) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPgetptrattrib: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return guard(p, "QSLPgetptrattrib", kRead, [&] {
    needPtr(value, "value");
    if (id != QSLP_MAINPROB) raise(kQlvoErrInvalidArgument, "attribute %d is not a pointer attribute", id);
    *value = p;
    return 0;
  });
}

extern "C" QLVO_API int QSLPcopycontrols(QSLPprob dest, QSLPprob src) {
  QLVOprob_s* d = slpOwner(dest);
  QLVOprob_s* s = slpOwner(src);
  if (!d || !s) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPcopycontrols: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  // Nonlinear controls share the main problem's id space: copy just those.
  std::vector<CtlValue> vals;
  int rc = guard(s, "QSLPcopycontrols", kRead, [&] {
    vals = s->ctl;
    return 0;
  });
  if (rc) return rc;
  return guard(d, "QSLPcopycontrols", kRead, [&] {
    for (auto& e : kTable)
      if (e.control && e.nonlinear) d->ctl[controlSlot(e.id)] = vals[controlSlot(e.id)];
    return 0;
  });
}
