// The one owner of SIGINT while the library works: from the start of a long call (or of a caller's
// bracket around it) to its end, a SIGINT only raises a flag. A signal that arrives while a solve
// runs, or before a solve of the call starts, stops the solves (they poll the flag); one that
// arrives after them is handed back at the end, to the caller of the bracket or to the
// disposition that was in force before.
#include "highs/highs.h"

#include <csignal>
#include <cstring>

namespace qlvo {

namespace {

std::mutex gSigMtx;
int gDepth = 0;                   // nested owners (brackets and long calls), all threads
struct sigaction gSaved;          // the disposition before the outermost owner
std::atomic<int> gSolving{0};     // solves running under the owner
std::atomic<int> gStopSolves{0};  // a SIGINT arrived while a solve ran
std::atomic<int> gPending{0};     // a SIGINT arrived while no solve ran

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

extern "C" void onSigint(int) {
  if (gSolving.load() > 0)
    gStopSolves.store(1);
  else
    gPending.store(1);
}

// Returns the status of sigaction (0 when none was made). A process that ignores SIGINT (a background
// job, a worker whose parent takes Ctrl-C) keeps ignoring it: its solves are not stopped by it.
int begin() {
  std::lock_guard<std::mutex> lk(gSigMtx);
  if (gDepth++ != 0) return 0;
  gStopSolves.store(0);
  gPending.store(0);
  int rc = sigaction(SIGINT, nullptr, &gSaved);
  if (rc != 0 || (!(gSaved.sa_flags & SA_SIGINFO) && gSaved.sa_handler == SIG_IGN)) return rc;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSigint;
  sigemptyset(&sa.sa_mask);
  return sigaction(SIGINT, &sa, nullptr);
}

// The outermost end puts the saved disposition back; *pending tells whether a signal is owed.
int end(bool* pending) {
  std::lock_guard<std::mutex> lk(gSigMtx);
  *pending = false;
  if (gDepth == 0 || --gDepth != 0) return 0;
  int rc = sigaction(SIGINT, &gSaved, nullptr);
  *pending = gPending.exchange(0) != 0;
  gStopSolves.store(0);
  return rc;
}

}  // namespace

void sigintBegin() { begin(); }

void sigintEnd() {
  bool pending;
  end(&pending);
  // No caller's bracket took the signal: the disposition in force before gets it now.
  if (pending) ::raise(SIGINT);
}

// A SIGINT that came earlier in the same call (while the model was prepared) stops the solve too.
void sigintSolveBegin() {
  gSolving.fetch_add(1);
  if (gPending.exchange(0)) gStopSolves.store(1);
}
void sigintSolveEnd() { gSolving.fetch_sub(1); }
bool solveStopWanted(const QLVOprob_s* p) {
  return p->stopReq.load() || (p->stopsWith && p->stopsWith->stopReq.load()) || gStopSolves.load() != 0;
}

}  // namespace qlvo

using namespace qlvo;

extern "C" QLVO_API int QLVO_ge_sigintbegin(void) {
  return guardGlobal("QLVO_ge_sigintbegin", [&] {
    if (begin() != 0) raise(kQlvoErrInternal, "the SIGINT handler could not be installed");
    return 0;
  });
}

extern "C" QLVO_API int QLVO_ge_sigintend(int* pending) {
  return guardGlobal("QLVO_ge_sigintend", [&] {
    bool owed;
    int rc = end(&owed);
    if (pending) *pending = owed;
    if (rc != 0) raise(kQlvoErrInternal, "the SIGINT disposition could not be restored");
    return 0;
  });
}
