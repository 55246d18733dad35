// Copies of a problem solved on its behalf (multistart jobs, the nodes of the integer search): each
// a live handle of its own that carries the problem's callbacks of the nonlinear solver.
#include "slp.h"

namespace qlvo {

ProblemCopy::ProblemCopy(QLVOprob_s* src, QLVOprob_s* p) {
  c = new QLVOprob_s;
  c->magic = kMagic;
  c->kind = kKindProb;
  c->owner = c;
  c->ctl = src->ctl;
  copyModel(c, src, false);
  c->name = src->name;
  c->slp = p->slp;
  c->msParent = p;
  {
    std::lock_guard<std::mutex> lk(p->cbMtx);
    for (auto& [kind, list] : p->cbs)
      if ((kind >= kQlvoCbslpcascadeend && kind <= kQlvoCbslpdrcol) || kind == kQlvoCbnlpcoefevalerror ||
          kind == kQlvoCbslppreupdatelinearization ||
          (kind >= kQslpCbcascadeend && kind <= kQslpCbitervar && kind != kQslpCbdestroy) ||
          kind == kQslpCbpreupdatelinearization || kind == kQslpCbintsol)
        c->cbs[kind] = list;
    c->cbSeq = p->cbSeq;
  }
  registerHandle(c);
}

ProblemCopy::~ProblemCopy() {
  unregisterHandle(c);
  c->slp = nullptr;
  delete c;
}

}  // namespace qlvo
