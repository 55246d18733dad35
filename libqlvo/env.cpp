// The counted environment, handle registry, last-error records, message delivery, version and modes.
#include "internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace qlvo {

namespace {

struct GlobalHandler {
  QLVOmsghandler fn;
  void* data;
  int priority;
  uint64_t seq;
  bool problems = true;  // given the messages of problems too (QLVO_ge_setcbmsghandlerproblems)
};

struct Env {
  std::mutex mtx;
  int level = 0;
  int slpLevel = 0;
  int debugMode = 0;
  int computeAllowed = -1;
  int archConsistent = 0;
  int checkedMode = 1;
  std::vector<GlobalHandler> handlers;
  uint64_t seq = 0;
  std::mutex errMtx;
  int errCode = 0;
  std::string errText;
  int initCode = 0;
  std::string initText;
  std::mutex regMtx;
  std::unordered_set<const void*> live;
};

Env& env() {
  static Env* e = new Env;  // never destroyed: handlers may run during process exit
  return *e;
}

constexpr size_t kMaxErr = QLVO_MAXERRORLEN;

// Cuts a text to at most n bytes without splitting a UTF-8 sequence.
std::string cut(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t k = n;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  return s.substr(0, k);
}

void copyOut(const std::string& s, char* buf, int size) {
  if (!buf || size <= 0) return;
  std::string t = cut(s, static_cast<size_t>(size) - 1);
  std::memcpy(buf, t.data(), t.size());
  buf[t.size()] = 0;
}

const char* kVersion = "1.0.0";
const int kVersionNumbers[3] = {1, 0, 0};

}  // namespace

thread_local QLVOprob_s* tlSolving = nullptr;

std::string fmt(const char* f, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

void raise(int code, const char* f, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  throw Error{code, buf};
}

void registerHandle(const void* h) {
  std::lock_guard<std::mutex> lk(env().regMtx);
  env().live.insert(h);
}
void unregisterHandle(const void* h) {
  std::lock_guard<std::mutex> lk(env().regMtx);
  env().live.erase(h);
}
bool isLive(const void* h, uint32_t kind) {
  if (!h) return false;
  std::lock_guard<std::mutex> lk(env().regMtx);
  if (!env().live.count(h)) return false;
  auto* o = static_cast<const QLVOobject_s*>(h);
  return o->magic == kMagic && o->kind == kind;
}

QLVOprob_s* slpOwner(QSLPprob nlp) {
  if (!isLive(nlp, kKindSlp)) return nullptr;
  QLVOprob_s* p = nlp->owner;
  return isLive(p, kKindProb) ? p : nullptr;
}

void setError(QLVOprob_s* p, int code, const std::string& text) {
  std::lock_guard<std::mutex> lk(p->errMtx);
  p->errCode = code;
  p->errText = cut(text, kMaxErr);
}
void clearError(QLVOprob_s* p) {
  std::lock_guard<std::mutex> lk(p->errMtx);
  p->errCode = 0;
  p->errText.clear();
}
int failOut(QLVOprob_s* p, const char* fn, int code, const std::string& text) {
  if (code == 0) code = kQlvoErrInternal;
  setError(p, code, std::string(fn) + ": " + text);
  return code;
}
void setGlobalError(int code, const std::string& text) {
  std::lock_guard<std::mutex> lk(env().errMtx);
  env().errCode = code;
  env().errText = cut(text, 1023);
}

int envInitLevel() {
  std::lock_guard<std::mutex> lk(env().mtx);
  return env().level;
}

// ---- message delivery -------------------------------------------------------------------------

static bool passesFilter(QLVOprob_s* p, int code, int type) {
  if (type <= 0) return true;
  int64_t out = ctlInt(p, QLVO_OUTPUTLOG);
  if (out == 0) return false;
  if (out == 3 && type < kQlvoMsgWarning) return false;
  if (out == 4 && type < kQlvoMsgError) return false;
  if (type == kQlvoMsgDebug && env().debugMode == 0) return false;
  auto it = p->msgStatus.find(code);
  return it == p->msgStatus.end() || it->second != 0;
}

static void callGlobal(QLVOobject sender, bool problem, const char* text, int type) {
  std::vector<GlobalHandler> hs;
  {
    std::lock_guard<std::mutex> lk(env().mtx);
    hs = env().handlers;
  }
  void* thread =
      reinterpret_cast<void*>(static_cast<uintptr_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
  for (auto& h : hs)
    if (h.problems || !problem) h.fn(sender, h.data, thread, text, static_cast<int>(std::strlen(text)), type);
}

bool logWanted(QLVOprob_s* p) {
  {
    std::lock_guard<std::mutex> lk(p->pendMtx);
    if (!p->input.logFile.empty()) return true;
  }
  if (cbAny(p, kQlvoCbmessage) || (p->slp && cbAny(p, kQslpCbmessage))) return true;
  std::lock_guard<std::mutex> lk(env().mtx);
  return std::any_of(env().handlers.begin(), env().handlers.end(), [](const GlobalHandler& h) { return h.problems; });
}

void deliverNow(QLVOprob_s* p, int code, int type, const char* text) {
  if (!passesFilter(p, code, type)) return;
  if (type <= 0) text = "";
  if (type > 0) inputAppendLog(p, text);
  int len = static_cast<int>(std::strlen(text));
  cbFire<QLVOcbmessage>(p, kQlvoCbmessage, [&](QLVOcbmessage fn, void* data) {
    fn(p, data, text, len, type);
    return 0;
  });
  if (p->slp)
    cbFire<QSLPcbmessage>(p, kQslpCbmessage, [&](QSLPcbmessage fn, void* data) {
      fn(p->slp, data, text, len, type);
      return 0;
    });
  callGlobal(p, true, text, type);
}

void emit(QLVOprob_s* p, int code, int type, const std::string& text) {
  std::lock_guard<std::mutex> lk(p->pendMtx);
  p->pending.push_back(Message{code, type, text});
}

void deliverPending(QLVOprob_s* p) {
  std::vector<Message> msgs;
  {
    std::lock_guard<std::mutex> lk(p->pendMtx);
    if (p->pending.empty()) return;
    msgs.swap(p->pending);
  }
  for (auto& m : msgs) deliverNow(p, m.code, m.type, m.text.c_str());
}

}  // namespace qlvo

using namespace qlvo;

// ---- environment ------------------------------------------------------------------------------

extern "C" QLVO_API int QLVOinit(const char* path) {
  (void)path;  // accepted for compatibility; the library needs no files
  std::lock_guard<std::mutex> lk(env().mtx);
  ++env().level;
  env().initCode = 0;
  env().initText.clear();
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOfree(void) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lk(env().mtx);
    if (env().level == 0) {
      setGlobalError(kQlvoErrNotInitialized, "QLVOfree: the environment is not initialised");
      return kQlvoErrNotInitialized;
    }
    last = --env().level == 0;
    if (last) env().handlers.clear();
  }
  if (last) envReleaseGraveyard();
  return kQlvoOk;
}

extern "C" QLVO_API int QSLPinit(void) {
  std::lock_guard<std::mutex> lk(env().mtx);
  ++env().slpLevel;
  return kQlvoOk;
}

extern "C" QLVO_API int QSLPfree(void) {
  std::lock_guard<std::mutex> lk(env().mtx);
  if (env().slpLevel == 0) {
    setGlobalError(kQlvoErrNotInitialized, "QSLPfree: the nonlinear part is not initialised");
    return kQlvoErrNotInitialized;
  }
  --env().slpLevel;
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetiniterror(int* code, char* buf, int size) {
  std::lock_guard<std::mutex> lk(env().mtx);
  if (code) *code = env().initCode;
  copyOut(env().initText, buf, size);
  return kQlvoOk;
}

extern "C" QLVO_API int QLVO_ge_addcbmsghandler(QLVOmsghandler fn, void* userdata, int priority) {
  if (!fn) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVO_ge_addcbmsghandler: the handler is null");
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  auto& hs = env().handlers;
  GlobalHandler h{fn, userdata, priority, env().seq++};
  auto pos = std::find_if(hs.begin(), hs.end(), [&](const GlobalHandler& o) { return o.priority < priority; });
  hs.insert(pos, h);
  return kQlvoOk;
}

extern "C" QLVO_API int QLVO_ge_setcbmsghandlerproblems(QLVOmsghandler fn, void* userdata, int problems) {
  std::lock_guard<std::mutex> lk(env().mtx);
  bool found = false;
  for (GlobalHandler& h : env().handlers)
    if (h.fn == fn && h.data == userdata) h.problems = problems != 0, found = true;
  if (!found) {
    setGlobalError(kQlvoErrNotFound,
                   "QLVO_ge_setcbmsghandlerproblems: no message handler registered with this function and user data");
    return kQlvoErrNotFound;
  }
  return kQlvoOk;
}

extern "C" QLVO_API int QLVO_ge_removecbmsghandler(QLVOmsghandler fn, void* userdata) {
  std::lock_guard<std::mutex> lk(env().mtx);
  auto& hs = env().handlers;
  auto it =
      std::find_if(hs.begin(), hs.end(), [&](const GlobalHandler& h) { return h.fn == fn && h.data == userdata; });
  if (it == hs.end()) {
    setGlobalError(kQlvoErrNotFound,
                   "QLVO_ge_removecbmsghandler: no message handler registered with this function and user data");
    return kQlvoErrNotFound;
  }
  hs.erase(it);
  return kQlvoOk;
}

extern "C" QLVO_API int QLVO_ge_getlasterror(int* code, char* buf, int size, int* len) {
  std::lock_guard<std::mutex> lk(env().errMtx);
  if (code) *code = env().errCode;
  copyOut(env().errText, buf, size);
  if (len) *len = static_cast<int>(env().errText.size());
  return kQlvoOk;
}

extern "C" QLVO_API int QLVO_ge_setdebugmode(int mode) {
  std::lock_guard<std::mutex> lk(env().mtx);
  env().debugMode = mode;
  return kQlvoOk;
}
extern "C" QLVO_API int QLVO_ge_getdebugmode(int* mode) {
  if (!mode) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVO_ge_getdebugmode: null output pointer");
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  *mode = env().debugMode;
  return kQlvoOk;
}
extern "C" QLVO_API int QLVO_ge_setcomputeallowed(int allow) {
  if (allow != 0 && allow != 1 && allow != -1) {
    setGlobalError(kQlvoErrInvalidArgument,
                   fmt("QLVO_ge_setcomputeallowed: invalid value %d (expected 1, 0 or -1)", allow));
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  env().computeAllowed = allow;
  return kQlvoOk;
}
extern "C" QLVO_API int QLVO_ge_getcomputeallowed(int* allow) {
  if (!allow) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVO_ge_getcomputeallowed: null output pointer");
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  *allow = env().computeAllowed;
  return kQlvoOk;
}
extern "C" QLVO_API int QLVO_ge_setarchconsistency(int consistent) {
  if (consistent != 0 && consistent != 1) {
    setGlobalError(kQlvoErrInvalidArgument,
                   fmt("QLVO_ge_setarchconsistency: invalid value %d (expected 0 or 1)", consistent));
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  env().archConsistent = consistent;
  return kQlvoOk;
}
extern "C" QLVO_API int QLVO_ge_getarchconsistency(int* consistent) {
  if (!consistent) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVO_ge_getarchconsistency: null output pointer");
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  *consistent = env().archConsistent;
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetversion(char* buf, int size) {
  if (!buf || size <= 0) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVOgetversion: null buffer");
    return kQlvoErrInvalidArgument;
  }
  copyOut(kVersion, buf, size);
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetversionnumbers(int* major, int* minor, int* build) {
  if (major) *major = kVersionNumbers[0];
  if (minor) *minor = kVersionNumbers[1];
  if (build) *build = kVersionNumbers[2];
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetbanner(char* buf, int size) {
  if (!buf || size <= 0) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVOgetbanner: null buffer");
    return kQlvoErrInvalidArgument;
  }
  std::string b = std::string("Quelvo solver library v") + kVersion + ", solving with HiGHS";
  copyOut(b, buf, size);
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetcheckedmode(int* mode) {
  if (!mode) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVOgetcheckedmode: null output pointer");
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  *mode = env().checkedMode;
  return kQlvoOk;
}
extern "C" QLVO_API int QLVOsetcheckedmode(int mode) {
  if (mode != 0 && mode != 1) {
    setGlobalError(kQlvoErrInvalidArgument, fmt("QLVOsetcheckedmode: invalid value %d (expected 0 or 1)", mode));
    return kQlvoErrInvalidArgument;
  }
  std::lock_guard<std::mutex> lk(env().mtx);
  env().checkedMode = mode;
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetobjecttypename(const QLVOobject_s* obj, const char** name) {
  if (!name) {
    setGlobalError(kQlvoErrInvalidArgument, "QLVOgetobjecttypename: null output pointer");
    return kQlvoErrInvalidArgument;
  }
  if (isLive(obj, kKindProb))
    *name = "QLVOprob";
  else if (isLive(obj, kKindSlp))
    *name = "QSLPprob";
  else if (isLive(obj, kKindBranch))
    *name = "QLVObranchobject";
  else {
    setGlobalError(kQlvoErrInvalidHandle, "QLVOgetobjecttypename: invalid object handle");
    return kQlvoErrInvalidHandle;
  }
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOgetlasterror(QLVOprob prob, char* buf, int size) {
  if (!isLive(prob, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, "QLVOgetlasterror: invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  if (!buf || size <= 0) return failOut(prob, "QLVOgetlasterror", kQlvoErrInvalidArgument, "null buffer");
  std::lock_guard<std::mutex> lk(prob->errMtx);
  copyOut(prob->errText, buf, size);
  return kQlvoOk;
}

extern "C" QLVO_API int QSLPgetlasterror(QSLPprob nlp, int* code, char* buf, int size) {
  QLVOprob_s* p = slpOwner(nlp);
  if (!p) {
    setGlobalError(kQlvoErrInvalidHandle, "QSLPgetlasterror: invalid nonlinear problem handle");
    return kQlvoErrInvalidHandle;
  }
  std::lock_guard<std::mutex> lk(p->errMtx);
  if (code) *code = p->errCode;
  if (buf && size > 0) copyOut(p->errText, buf, size);
  return kQlvoOk;
}

extern "C" QLVO_API int QLVOsetmessagestatus(QLVOprob prob, int msgcode, int status) {
  return guard(prob, "QLVOsetmessagestatus", kRead, [&] {
    if (msgcode < 1 || msgcode > 9999) raise(kQlvoErrInvalidArgument, "unknown message code %d", msgcode);
    prob->msgStatus[msgcode] = status != 0;
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetmessagestatus(QLVOprob prob, int msgcode, int* status) {
  return guard(prob, "QLVOgetmessagestatus", kRead, [&] {
    needPtr(status, "status");
    if (msgcode < 1 || msgcode > 9999) raise(kQlvoErrInvalidArgument, "unknown message code %d", msgcode);
    auto it = prob->msgStatus.find(msgcode);
    *status = it == prob->msgStatus.end() ? 1 : it->second;
    return 0;
  });
}
