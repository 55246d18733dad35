// The one owner of SIGINT while the library works: from the start of a long call (or of a caller's
// bracket around it) to its end, a SIGINT only raises a flag. A signal that arrives while a solve
// runs, or before a solve of the call starts, stops the solves (they poll the flag); one that
// arrives after them, or that a solve's results do not show (its run had ended when it came), is
// handed back at the end, to the caller of the bracket or to the disposition that was in force
// before.
//
// The handler, once installed, stays: between calls it hands each signal to the disposition it
// replaced, as that one would have taken it. A call then asks the disposition in force (one system
// call) and installs the handler again only when the program has put another one in place since.
#include "highs/highs.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qlvo {

namespace {

std::mutex gSigMtx;
std::atomic<int> gDepth{0};       // nested owners (brackets and long calls), all threads
struct sigaction gSaved;          // the disposition the handler replaced (written while it is not in place)
std::atomic<int> gSolving{0};     // solves running under the owner
std::atomic<int> gStopSolves{0};  // a SIGINT arrived while a solve ran
std::atomic<int> gPending{0};     // a SIGINT arrived while no solve ran

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

// What the replaced disposition would have done with the signal.
void handOn(int sig, siginfo_t* info, void* uc) {
  if (gSaved.sa_flags & SA_SIGINFO) {
    if (gSaved.sa_sigaction) gSaved.sa_sigaction(sig, info, uc);
    return;
  }
  if (gSaved.sa_handler == SIG_IGN) return;
  if (gSaved.sa_handler == SIG_DFL) {  // the default ends the process: put it back and let it act
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    return;
  }
  gSaved.sa_handler(sig);
}

// A SIGINT sent to the process may be delivered to any of its threads that does not block it: HiGHS's
// workers and the library's own threads among them. The program's handler expects it on the main
// thread (an interpreter's handler only marks the signal there, and a main thread asleep would not
// wake for it): taken on another thread between calls, it is sent on to the main thread, whose own
// delivery then hands it on. True when sent.
bool toMainThread(int sig) {
#ifdef __linux__
  pid_t pid = getpid();
  if (static_cast<pid_t>(syscall(SYS_gettid)) == pid) return false;
  return syscall(SYS_tgkill, pid, pid, sig) == 0;
#else
  (void)sig;
  return false;
#endif
}

extern "C" void onSigint(int sig, siginfo_t* info, void* uc) {
  if (gDepth.load() == 0) {
    bool handler = (gSaved.sa_flags & SA_SIGINFO) ? gSaved.sa_sigaction != nullptr
                                                  : gSaved.sa_handler != SIG_IGN && gSaved.sa_handler != SIG_DFL;
    int saved = errno;  // (the system calls must not change what the interrupted code sees)
    bool sent = handler && toMainThread(sig);
    errno = saved;
    if (!sent) handOn(sig, info, uc);
  } else if (gSolving.load() > 0)
    gStopSolves.store(1);
  else
    gPending.store(1);
}

bool isOurs(const struct sigaction& sa) { return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == onSigint; }

// Returns the status of sigaction (0 when none was made). A process that ignores SIGINT (a background
// job, a worker whose parent takes Ctrl-C) keeps ignoring it: its solves are not stopped by it.
int begin() {
  std::lock_guard<std::mutex> lk(gSigMtx);
  if (gDepth.load() != 0) {
    gDepth.fetch_add(1);
    return 0;
  }
  gStopSolves.store(0);
  gPending.store(0);
  struct sigaction now;
  int rc = sigaction(SIGINT, nullptr, &now);
  if (rc == 0 && !isOurs(now) && !(!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)) {
    gSaved = now;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onSigint;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    rc = sigaction(SIGINT, &sa, nullptr);
  }
  gDepth.store(1);
  return rc;
}

// The outermost end leaves the handler in place (it hands signals on from then on); *pending tells
// whether a signal is owed (with stopsOwed, also one that stopped solves).
int end(bool* pending, bool stopsOwed = false) {
  std::lock_guard<std::mutex> lk(gSigMtx);
  *pending = false;
  if (gDepth.load() == 0 || gDepth.fetch_sub(1) != 1) return 0;
  *pending = gPending.exchange(0) != 0;
  if (gStopSolves.exchange(0) && stopsOwed) *pending = true;
  return 0;
}

}  // namespace

void sigintBegin() { begin(); }

void sigintEnd() {
  bool pending;
  end(&pending);
  // No caller's bracket took the signal: the disposition in force before gets it now.
  if (pending) ::raise(SIGINT);
}

// A solve reports its stop in its status; an analysis's result does not say that it was cut short.
void sigintAnalysisEnd() {
  bool pending;
  end(&pending, true);
  if (pending) ::raise(SIGINT);
}

// A SIGINT that came earlier in the same call (while the model was prepared) stops the solve too.
void sigintSolveBegin() {
  gSolving.fetch_add(1);
  if (gPending.exchange(0)) gStopSolves.store(1);
}
void sigintSolveEnd(bool shown) {
  gSolving.fetch_sub(1);
  if (!shown && gStopSolves.load()) gPending.store(1);
}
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
