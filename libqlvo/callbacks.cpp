// Solve callbacks: the registrations of each kind (priority order, removal of the newest exact
// match) and the exported add/remove pair of every kind, written once over the kind table.
#include "internal.h"

#include <algorithm>
#include <iterator>

namespace qlvo {

void cbAdd(QLVOprob_s* p, int kind, void (*fn)(), void* data, int priority) {
  needPtr(reinterpret_cast<const void*>(fn), "callback function");
  std::lock_guard<std::mutex> lk(p->cbMtx);
  auto& v = p->cbs[kind];
  // after every registration of the same or a higher priority: higher first, then oldest first
  auto pos = std::find_if(v.begin(), v.end(), [&](const CbEntry& c) { return c.priority < priority; });
  v.insert(pos, CbEntry{fn, data, priority, p->cbSeq++});
}

void cbRemove(QLVOprob_s* p, int kind, void (*fn)(), void* data) {
  std::lock_guard<std::mutex> lk(p->cbMtx);
  auto it = p->cbs.find(kind);
  if (it != p->cbs.end() && !it->second.empty()) {
    auto& v = it->second;
    if (!fn) {
      v.clear();
      return;
    }
    // the newest registration of the pair: the highest sequence number
    auto best = v.end();
    for (auto e = v.begin(); e != v.end(); ++e)
      if (e->fn == fn && e->data == data && (best == v.end() || e->seq > best->seq)) best = e;
    if (best != v.end()) {
      v.erase(best);
      return;
    }
  }
  raise(kQlvoErrNotFound, "no callback of this kind is registered with this function and user data");
}

bool cbAny(QLVOprob_s* p, int kind) {
  std::lock_guard<std::mutex> lk(p->cbMtx);
  auto it = p->cbs.find(kind);
  return it != p->cbs.end() && std::any_of(it->second.begin(), it->second.end(), [](const CbEntry& e) { return !e.muted; });
}

void cbSnapshot(QLVOprob_s* p, int kind, CbBatch& out) {
  std::lock_guard<std::mutex> lk(p->cbMtx);
  auto it = p->cbs.find(kind);
  out.n = it == p->cbs.end() ? 0 : it->second.size();
  if (out.n > std::size(out.few))
    out.more = it->second;
  else
    std::copy_n(it == p->cbs.end() ? nullptr : it->second.data(), out.n, out.few);
}

bool cbRegistered(QLVOprob_s* p, int kind, uint64_t seq) {
  std::lock_guard<std::mutex> lk(p->cbMtx);
  auto it = p->cbs.find(kind);
  if (it == p->cbs.end()) return false;
  for (const CbEntry& e : it->second)
    if (e.seq == seq) return true;
  return false;
}

}  // namespace qlvo

using namespace qlvo;

extern "C" QLVO_API int QLVOsetcbmessagemuted(QLVOprob prob, QLVOcbmessage fn, void* userdata, int muted) {
  return guard(prob, "QLVOsetcbmessagemuted", kAnytime, [&] {
    std::lock_guard<std::mutex> lk(prob->cbMtx);
    bool found = false;
    for (CbEntry& e : prob->cbs[kQlvoCbmessage])
      if (e.fn == reinterpret_cast<void (*)()>(fn) && e.data == userdata) e.muted = muted != 0, found = true;
    if (!found) raise(kQlvoErrNotFound, "no message callback is registered with this function and user data");
    return 0;
  });
}

// Registration is allowed inside the problem's own callbacks (kRead): a callback may add or remove
// callbacks of the running solve.
#define QLVO_CB_DEFINE(kind, name, ret, params)                                                           \
  extern "C" QLVO_API int QLVOaddcb##name(QLVOprob prob, QLVOcb##name fn, void* userdata, int priority) { \
    return guard(prob, "QLVOaddcb" #name, kRead, [&] {                                                    \
      cbAdd(prob, kind, reinterpret_cast<void (*)()>(fn), userdata, priority);                            \
      return 0;                                                                                           \
    });                                                                                                   \
  }                                                                                                       \
  extern "C" QLVO_API int QLVOremovecb##name(QLVOprob prob, QLVOcb##name fn, void* userdata) {            \
    return guard(prob, "QLVOremovecb" #name, kRead, [&] {                                                 \
      cbRemove(prob, kind, reinterpret_cast<void (*)()>(fn), userdata);                                   \
      return 0;                                                                                           \
    });                                                                                                   \
  }
QLVO_CALLBACK_KINDS(QLVO_CB_DEFINE)
#undef QLVO_CB_DEFINE

// The older kinds of the nonlinear companion: registrations on its main problem under their own kind
// numbers, in the order made (one priority for all); the node kinds have no event to be called from.
#define QSLP_CB_DEFINE(kind, name, ret, params)                                                      \
  extern "C" QLVO_API int QSLPsetcb##name(QSLPprob nlp, QSLPcb##name fn, void* userdata) {           \
    QLVOprob_s* p = slpOwner(nlp);                                                                   \
    if (!p) {                                                                                        \
      setGlobalError(kQlvoErrInvalidHandle, "QSLPsetcb" #name ": invalid nonlinear problem handle"); \
      return kQlvoErrInvalidHandle;                                                                  \
    }                                                                                                \
    return guard(p, "QSLPsetcb" #name, kRead, [&] {                                                  \
      if (kind == kQslpCbslpnode || kind == kQslpCboptnode || kind == kQslpCbprenode)                \
        raise(kQlvoErrNotSupported,                                                                  \
              "the %s callback of the nonlinear layer is not supported: the nonlinear "              \
              "solver has no nodes",                                                                 \
              #name);                                                                                \
      cbAdd(p, kind, reinterpret_cast<void (*)()>(fn), userdata, 0);                                 \
      return 0;                                                                                      \
    });                                                                                              \
  }
QSLP_CALLBACK_KINDS(QSLP_CB_DEFINE)
#undef QSLP_CB_DEFINE
