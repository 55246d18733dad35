// User functions of the nonlinear companion: registrations are stored with the function
// pointer and context the caller gave, for the nonlinear solve to call.
#include "internal.h"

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

SlpStore& storeOf(QSLPprob nlp) {
  std::lock_guard<std::mutex> lk(gMtx);
  return gStores[nlp];
}

}  // namespace

extern "C" QLVO_API int QSLPadduserfunction(QSLPprob nlp, const char* name, int type, int nin, int nout,
                                            int options, void* fn, void* context, int* id) {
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
  return 0;
}

extern "C" QLVO_API int QSLPgetuserfunction(QSLPprob nlp, int id, const char** name, int* type, int* nin,
                                            void** fn, void** context) {
  QLVOprob_s* p = qlvo::slpOwner(nlp);
  if (!p) {
    qlvo::setGlobalError(kQlvoErrInvalidHandle, "QSLPgetuserfunction: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  return qlvo::guard(p, "QSLPgetuserfunction", qlvo::kRead, [&] {
    std::lock_guard<std::mutex> lk(gMtx);
    SlpStore& s = gStores[nlp];
    if (id < 1 || id > static_cast<int>(s.funcs.size())) qlvo::raise(kQlvoErrInvalidArgument, "no user function %d", id);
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
