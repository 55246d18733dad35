// User functions of the nonlinear companion: registrations are stored with the function
// pointer and context the caller gave, for the nonlinear solve to call.
#include "slp/slp.h"

#include <list>

namespace {

struct UserFunc {
  std::string name;
  int type, nin, nout, options;
  void* fn;
  void* context;
};

struct SlpStore {
  std::list<UserFunc> funcs;  // id = position + 1; a list keeps the names in place
  int errors = 0;
};

// Companion handle -> its store. The store of a destroyed companion stays (ids keep counting
// when its address is reused): destruction does not reach this file yet.
std::mutex gMtx;
std::unordered_map<const void*, SlpStore> gStores;
// The calls of this thread: a user function reports its failure on the thread that called it, while
// other threads (multistart jobs) may evaluate functions of the same companion.
thread_local int tErrors = 0;

SlpStore& storeOf(QSLPprob nlp) {
  std::lock_guard<std::mutex> lk(gMtx);
  return gStores[nlp];
}

}  // namespace

extern "C" QLVO_API int QSLPadduserfunction(QSLPprob nlp, const char* name, int type, int nin, int nout, int options,
                                            void* fn, void* context, int* id) {
  QLVOprob_s* p = qlvo::slpOwner(nlp);
  if (!p) {
    qlvo::setGlobalError(kQlvoErrInvalidHandle, "QSLPadduserfunction: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return qlvo::guard(p, "QSLPadduserfunction", qlvo::kMeta, [&] {
    qlvo::needPtr(id, "id");
    qlvo::needPtr(fn, "fn");
    if (type != kQslpUserFuncValue && type != kQslpUserFuncDeriv)
      qlvo::raise(kQlvoErrInvalidArgument, "unsupported user function type %d", type);
    if (nin < 1 || nout != 1) qlvo::raise(kQlvoErrInvalidArgument, "a user function has 1 output and at least 1 input");
    SlpStore& s = storeOf(nlp);
    std::lock_guard<std::mutex> lk(gMtx);
    s.funcs.push_back({name ? name : "", type, nin, nout, options, fn, context});
    *id = static_cast<int>(s.funcs.size());
    return 0;
  });
}

extern "C" QLVO_API int QSLPsetfunctionerror(QSLPprob nlp) {
  if (!qlvo::slpOwner(nlp)) {
    qlvo::setGlobalError(kQlvoErrInvalidHandle, "QSLPsetfunctionerror: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  // Called from inside a running evaluation, possibly on a solver thread: no problem lock.
  std::lock_guard<std::mutex> lk(gMtx);
  ++gStores[nlp].errors;
  ++tErrors;
  return 0;
}

extern "C" QLVO_API int QSLPgetuserfunction(QSLPprob nlp, int id, const char** name, int* type, int* nin, void** fn,
                                            void** context) {
  QLVOprob_s* p = qlvo::slpOwner(nlp);
  if (!p) {
    qlvo::setGlobalError(kQlvoErrInvalidHandle, "QSLPgetuserfunction: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return qlvo::guard(p, "QSLPgetuserfunction", qlvo::kRead, [&] {
    std::lock_guard<std::mutex> lk(gMtx);
    SlpStore& s = gStores[nlp];
    if (id < 1 || id > static_cast<int>(s.funcs.size()))
      qlvo::raise(kQlvoErrInvalidArgument, "no user function %d", id);
    auto it = s.funcs.begin();
    std::advance(it, id - 1);
    if (name) *name = it->name.c_str();
    if (type) *type = it->type;
    if (nin) *nin = it->nin;
    if (fn) *fn = it->fn;
    if (context) *context = it->context;
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetfunctionerrors(QSLPprob nlp, int* count) {
  if (!qlvo::slpOwner(nlp) || !count) {
    qlvo::setGlobalError(kQlvoErrInvalidArgument, "QSLPgetfunctionerrors: invalid argument");
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(gMtx);
  *count = gStores[nlp].errors;
  return 0;
}

namespace qlvo {

bool userFunction(QLVOprob_s* p, int id, UserFnRef& out) {
  if (!p->slp) return false;
  std::lock_guard<std::mutex> lk(gMtx);
  auto it = gStores.find(p->slp);
  if (it == gStores.end() || id < 1 || id > static_cast<int>(it->second.funcs.size())) return false;
  auto f = it->second.funcs.begin();
  std::advance(f, id - 1);
  out.type = f->type;
  out.nin = f->nin;
  out.fn = f->fn;
  out.context = f->context;
  out.name = f->name.c_str();
  return true;
}

int userFunctionCount(QLVOprob_s* p) {
  if (!p->slp) return 0;
  std::lock_guard<std::mutex> lk(gMtx);
  auto it = gStores.find(p->slp);
  return it == gStores.end() ? 0 : static_cast<int>(it->second.funcs.size());
}

void dropUserFunctions(const void* nlp) {
  std::lock_guard<std::mutex> lk(gMtx);
  gStores.erase(nlp);  // a later nonlinear problem at the same address starts with none
}

int userFunctionErrorsHere() { return tErrors; }

int userFunctionErrors(QLVOprob_s* p) {
  if (!p->slp) return 0;
  std::lock_guard<std::mutex> lk(gMtx);
  auto it = gStores.find(p->slp);
  return it == gStores.end() ? 0 : it->second.errors;
}

}  // namespace qlvo

// ---- nonlinear coefficients -------------------------------------------------------------------
// Kept in the main problem (QLVOprob_s::nlcoefs) so that the model calls that delete rows and
// columns, copy, load or clear the problem keep them in step.

namespace qlvo {

static bool noColumn(int col) { return col == -1 || col == -1000; }

// Keys renumbered by m (old -> new, -1 gone); entries of gone keys dropped.
static void renumberKeys(std::map<int, int>& data, const std::vector<int>& m) {
  std::map<int, int> out;
  for (auto& [k, v] : data)
    if (k >= 0 && k < static_cast<int>(m.size()) && m[k] >= 0) out[m[k]] = v;
  data.swap(out);
}

void nlDelRows(QLVOprob_s* p, const std::vector<char>& del) {
  std::vector<int> m(del.size());
  int w = 0;
  for (size_t k = 0; k < del.size(); ++k) m[k] = del[k] ? -1 : w++;
  renumberKeys(p->nlRowStatus, m);
  slpDataDelRows(p, m);
  for (auto it = p->nlDetRow.begin(); it != p->nlDetRow.end();) {  // determining rows that go are cleared
    if (it->second >= 0 && it->second < static_cast<int>(m.size()) && m[it->second] < 0)
      it = p->nlDetRow.erase(it);
    else {
      if (it->second >= 0 && it->second < static_cast<int>(m.size())) it->second = m[it->second];
      ++it;
    }
  }
  if (p->nlcoefs.empty()) return;
  size_t out = 0;
  for (size_t k = 0; k < p->nlcoefs.size(); ++k) {
    NlCoef& c = p->nlcoefs[k];
    if (m[c.row] < 0) continue;
    c.row = m[c.row];
    if (out != k) p->nlcoefs[out] = std::move(c);
    ++out;
  }
  p->nlcoefs.resize(out);
}

void nlCheckDelCols(const QLVOprob_s* p, const std::vector<char>& del) {
  for (auto& c : p->nlcoefs) {
    if (c.col >= 0 && del[c.col])
      raise(kQlvoErrInvalidArgument, "column %d holds a nonlinear coefficient of row %d; remove the coefficient first",
            c.col, c.row);
    for (size_t t = 0; t < c.type.size(); ++t)
      if (c.type[t] == kTokCol && del[static_cast<int>(c.value[t])])
        raise(kQlvoErrInvalidArgument, "column %d is used by a nonlinear formula of row %d; remove the formula first",
              static_cast<int>(c.value[t]), c.row);
  }
}

void nlDelCols(QLVOprob_s* p, const std::vector<int>& m) {
  renumberKeys(p->nlDetRow, m);
  slpDataDelCols(p, m);
  if (!p->nlInit.empty()) {
    std::vector<double> kept;
    for (size_t k = 0; k < m.size() && k < p->nlInit.size(); ++k)
      if (m[k] >= 0) kept.push_back(p->nlInit[k]);
    p->nlInit.swap(kept);
  }
  for (auto& c : p->nlcoefs) {
    if (c.col >= 0) c.col = m[c.col];
    for (size_t t = 0; t < c.type.size(); ++t)
      if (c.type[t] == kTokCol) c.value[t] = m[static_cast<int>(c.value[t])];
  }
}

}  // namespace qlvo

extern "C" QLVO_API int QSLPaddcoefs(QSLPprob nlp, int ncoefs, const int* rowind, const int* colind,
                                     const double* factor, const int* formulastart, int parsed, const int* type,
                                     const double* value) {
  QLVOprob_s* p = qlvo::slpOwner(nlp);
  if (!p) {
    qlvo::setGlobalError(kQlvoErrInvalidHandle, "QSLPaddcoefs: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return qlvo::guard(p, "QSLPaddcoefs", qlvo::kModify, [&] {
    if (ncoefs < 0) qlvo::raise(kQlvoErrInvalidArgument, "negative coefficient count %d", ncoefs);
    if (ncoefs == 0) return 0;
    qlvo::needPtr(rowind, "rowind");
    qlvo::needPtr(colind, "colind");
    qlvo::needPtr(formulastart, "formulastart");
    if (parsed != 0 && parsed != 1) qlvo::raise(kQlvoErrInvalidArgument, "parsed must be 0 or 1, not %d", parsed);
    if (formulastart[0] < 0) qlvo::raise(kQlvoErrInvalidArgument, "negative formula start %d", formulastart[0]);
    for (int k = 0; k < ncoefs; ++k)
      if (formulastart[k + 1] < formulastart[k])
        qlvo::raise(kQlvoErrInvalidArgument, "formula starts decrease at coefficient %d (%d after %d)", k,
                    formulastart[k + 1], formulastart[k]);
    if (formulastart[ncoefs] > formulastart[0]) {
      qlvo::needPtr(type, "type");
      qlvo::needPtr(value, "value");
    }
    int nrows = p->nrows(), ncols = p->ncols();
    // Everything is checked before anything is stored: a refused call changes nothing.
    for (int k = 0; k < ncoefs; ++k) {
      if (rowind[k] < 0 || rowind[k] >= nrows)
        qlvo::raise(kQlvoErrIndexRange, "coefficient %d: row index %d out of range (%d)", k, rowind[k], nrows);
      if (!qlvo::noColumn(colind[k]) && (colind[k] < 0 || colind[k] >= ncols))
        qlvo::raise(kQlvoErrIndexRange, "coefficient %d: column index %d out of range (%d)", k, colind[k], ncols);
      if (factor) qlvo::checkFinite(factor[k], "factor");
      for (int t = formulastart[k]; t < formulastart[k + 1]; ++t) {
        if (!qlvo::knownTokenType(type[t])) qlvo::raise(kQlvoErrInvalidArgument, "coefficient %d: invalid token type %d", k, type[t]);
        if (type[t] == qlvo::kTokCol) {
          double v = value[t];
          if (!(v >= 0 && v < ncols) || v != static_cast<double>(static_cast<int>(v)))
            qlvo::raise(kQlvoErrIndexRange, "coefficient %d: column token %g out of range (%d)", k, v, ncols);
        }
      }
    }
    std::vector<qlvo::NlCoef> add(static_cast<size_t>(ncoefs));
    for (int k = 0; k < ncoefs; ++k) {
      qlvo::NlCoef& c = add[k];
      c.row = rowind[k];
      c.col = colind[k];
      c.factor = factor ? factor[k] : 1.0;
      c.parsed = parsed;
      c.type.assign(type + formulastart[k], type + formulastart[k + 1]);
      c.value.assign(value + formulastart[k], value + formulastart[k + 1]);
      if (parsed == 0) {  // the infix form is kept in the postfix form the solver evaluates
        qlvo::Formula f = qlvo::normalizeFormula(0, c.type.data(), c.value.data(), c.type.size(), ncols);
        c.type.swap(f.type), c.value.swap(f.value), c.parsed = 1;
      }
    }
    p->nlcoefs.reserve(p->nlcoefs.size() + add.size());
    for (auto& c : add) p->nlcoefs.push_back(std::move(c));
    return 0;
  });
}

extern "C" QLVO_API int QSLPgetnlcoef(QSLPprob nlp, int index, int* row, int* col, double* factor, int* parsed,
                                      int maxtokens, int* ntokens, int* type, double* value) {
  QLVOprob_s* p = qlvo::slpOwner(nlp);
  if (!p) {
    qlvo::setGlobalError(kQlvoErrInvalidHandle, "QSLPgetnlcoef: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return qlvo::guard(p, "QSLPgetnlcoef", qlvo::kRead, [&] {
    // Coefficients are numbered without the row formulas stored among them.
    int n = 0;
    const qlvo::NlCoef* found = nullptr;
    for (const qlvo::NlCoef& k : p->nlcoefs)
      if (k.col != qlvo::kFormulaCol && n++ == index) found = &k;
    if (index < 0 || !found) qlvo::raise(kQlvoErrIndexRange, "nonlinear coefficient %d out of range (%d)", index, n);
    const qlvo::NlCoef& c = *found;
    int nt = static_cast<int>(c.type.size());
    if (row) *row = c.row;
    if (col) *col = c.col;
    if (factor) *factor = c.factor;
    if (parsed) *parsed = c.parsed;
    if (ntokens) *ntokens = nt;
    if (type || value) {
      if (maxtokens < nt)
        qlvo::raise(kQlvoErrInvalidArgument, "the formula has %d tokens, more than %d", nt, maxtokens);
      for (int t = 0; t < nt; ++t) {
        if (type) type[t] = c.type[t];
        if (value) value[t] = c.value[t];
      }
    }
    return 0;
  });
}
