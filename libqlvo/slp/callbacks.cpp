// The callbacks of the nonlinear solver and of multistart: where each kind fires and what its
// result does.
#include "slp.h"

#include <cmath>

namespace qlvo {

namespace {

// The solver's own convergence verdict of a column over one iteration: 1 when its step was
// negligible, -1 otherwise.
int ownVerdict(double before, double after) {
  return std::fabs(after - before) <= 1e-9 * std::max(1.0, std::fabs(before)) ? 1 : -1;
}

}  // namespace

void SlpHooks::requestStop() {
  if (!p->stopReq.load()) {
    p->stopReason.store(kQlvoStopUser);
    p->stopReq.store(1);
  }
}

void SlpHooks::iterStart(const std::vector<double>& x, const std::vector<int>& cols) {
  if (open) iterEnd(x, cols);
  open = true;
  prevX = x;
  if (fireSlp<QLVOcbslpiterstart, QSLPcbiterstart>(p, kQlvoCbslpiterstart, kQslpCbiterstart)) requestStop();
}

void SlpHooks::iterEnd(const std::vector<double>& x, const std::vector<int>& cols) {
  if (!open) return;
  open = false;
  bool ask = anySlp(p, kQlvoCbslpitervar, kQslpCbitervar);
  for (int j : cols) {
    int verdict = j < static_cast<int>(prevX.size()) && j < static_cast<int>(x.size()) ? ownVerdict(prevX[j], x[j]) : 0;
    if (ask) {
      int r = fireSlp<QLVOcbslpitervar, QSLPcbitervar>(p, kQlvoCbslpitervar, kQslpCbitervar, j);
      if (r) verdict = r;
    }
    p->slpd.converged[j] = verdict;
  }
  if (fireSlp<QLVOcbslpiterend, QSLPcbiterend>(p, kQlvoCbslpiterend, kQslpCbiterend)) requestStop();
}

void SlpHooks::evalError(int row, int col) {
  if (fireSlp<QLVOcbnlpcoefevalerror, QSLPcbcoefevalerror>(p, kQlvoCbnlpcoefevalerror, kQslpCbcoefevalerror, row, col))
    requestStop();
}

void SlpHooks::intSol(const std::vector<double>& x, double objval) {
  struct Shown {  // what the callbacks read, put back as it was after them
    QLVOprob_s* p;
    std::vector<double> x;
    int avail;
    Progress g;
    ~Shown() { p->cbX = std::move(x), p->cbAvail = avail, p->progress = g; }
  } shown{p, std::move(p->cbX), p->cbAvail, p->progress};
  p->cbX = x;
  p->cbAvail = kQlvoSolAvailFeasible;
  Progress& g = p->progress;
  g = Progress{};
  g.on = g.mip = true;
  g.mipobj = g.lpobj = objval;
  g.bound = -p->sense * INFINITY;
  g.gap = INFINITY;
  g.sols = ++sols;
  fireSlp<QLVOcbslpintsol, QSLPcbintsol>(p, kQlvoCbslpintsol, kQslpCbintsol);
}

void SlpHooks::preUpdate() {
  if (!anySlp(p, kQlvoCbslppreupdatelinearization, kQslpCbpreupdatelinearization)) return;
  auto call = [&](int number) {
    int more = 0;
    auto one = [&](auto fn, auto handle, void* d) {
      int when = number;
      int r = fn(handle, d, &when);
      if (when != 0) more = 1;
      return r;
    };
    cbFire<QLVOcbslppreupdatelinearization>(p, kQlvoCbslppreupdatelinearization,
                                            [&](auto fn, void* d) { return one(fn, p, d); });
    if (p->slp)
      cbFire<QSLPcbpreupdatelinearization>(p, kQslpCbpreupdatelinearization,
                                           [&](auto fn, void* d) { return one(fn, p->slp, d); });
    return more;
  };
  // At most 100 calls in a row: a callback that always asks for another does not hang the solve.
  for (int k = 1; k <= 100 && call(k) && !p->stopReq.load(); ++k) {
  }
  call(-1);
}

void SlpHooks::construct(const std::function<void()>& rebuild) {
  for (int round = 0; round < 100; ++round) {
    if (p->stopReq.load()) return;
    int r = fireSlp<QLVOcbslpconstruct, QSLPcbconstruct>(p, kQlvoCbslpconstruct, kQslpCbconstruct);
    if (r == 0) return;
    if (r != -1 && r != -2)
      raise(kQlvoErrInvalidArgument,
            "the slpconstruct callback returned %d: the construction of the linearisation ends", r);
    rebuild();
  }
  raise(kQlvoErrInvalidArgument, "the slpconstruct callback asked for 100 rebuilds of the linearisation in a row");
}

int fireMsJob(QLVOprob_s* p, int kind, QLVOprob_s* handle, void* job, const char* desc, int* status) {
  int r = cbFire<QLVOcbmsjobstart>(p, kind, [&](auto fn, void* d) { return fn(handle, d, job, desc, status); });
  int old = kind == kQlvoCbmsjobstart ? kQslpCbmsjobstart : kQslpCbmsjobend;
  if (p->slp && cbAny(p, old)) {
    int r2 = cbFire<QSLPcbmsjobstart>(p, old, [&](auto fn, void* d) { return fn(p->slp, d, job, desc, status); });
    if (!r) r = r2;
  }
  return r;
}

int fireMsWinner(QLVOprob_s* p, QLVOprob_s* handle, void* job, const char* desc) {
  int r = cbFire<QLVOcbmswinner>(p, kQlvoCbmswinner, [&](auto fn, void* d) { return fn(handle, d, job, desc); });
  if (p->slp && cbAny(p, kQslpCbmswinner)) {
    int r2 = cbFire<QSLPcbmswinner>(p, kQslpCbmswinner, [&](auto fn, void* d) { return fn(p->slp, d, job, desc); });
    if (!r) r = r2;
  }
  return r;
}

void fireSlpStartEnd(QLVOprob_s* p, bool start) {
  if (!p->slp) return;
  if (start)
    cbFire<QSLPcbslpstart>(p, kQslpCbslpstart, [&](auto fn, void* d) { return fn(p->slp, d); });
  else
    cbFire<QSLPcbslpend>(p, kQslpCbslpend, [&](auto fn, void* d) { return fn(p->slp, d); });
}

}  // namespace qlvo
