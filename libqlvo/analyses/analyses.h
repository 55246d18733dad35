// Private declarations of the analyses (bases, sensitivity, IIS, repair, tuning, strong branching):
// the per-problem analysis state, scratch copies of a problem, the frame of the long calls and the
// HiGHS instance that holds the current LP basis.
#pragma once

#include "internal.h"

#include <functional>

namespace qlvo {

// One member of an irreducible infeasible set: a row (the side in conflict), a bound, or the
// integrality of a column.
struct IisMember {
  int idx;          // row or column
  char kind;        // rows 'L' 'G' 'E'; bounds 'L' 'U' 'F' 'B' 'I'
  double mult = 0;  // Farkas multiplier (dual or reduced cost)
  signed char isol = -1;
};
struct IisSet {
  std::vector<IisMember> rows, bnds;
  double suminf = 0;
  int numinf = 0;
};

struct Analysis {
  // IIS: sets[0] the initial subproblem, sets[1..] the irreducible sets; not started = -1.
  bool iisStarted = false;
  std::vector<IisSet> iis;
  // Basis loaded by QLVOloadbasis: start of the next LP solve and the current basis until then.
  bool basisLoaded = false;
  std::vector<int> rowstat, colstat;  // our codes 0..3
  // Tuner method: candidates of "name=value" settings (empty: the built-in method).
  std::vector<std::vector<std::pair<std::string, std::string>>> tunerMethod;
  bool tunerMethodRead = false;
};
Analysis& analysisOf(QLVOprob_s* p);

// A problem created for an analysis: a copy of p's model and controls, silent, destroyed at scope end;
// a stop of p stops its solves.
struct Scratch {
  QLVOprob_s* q = nullptr;
  explicit Scratch(QLVOprob_s* p);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Solves q (mode as solveImpl: 0 optimize, 1 LP, 2 MIP); failures raise with q's text.
  void solve(int mode, const char* flags = "");
};

// Frame of a long call: the problem is marked in use (others get kQlvoInUse) and its mutex released
// while body runs; errors become the status and last-error text; messages are delivered afterwards.
int longCall(QLVOprob p, const char* fn, const std::function<int()>& body);

// HiGHS runs made outside solveImpl (a released instance is not destroyed meanwhile).
void highsRunBegin();
void highsRunEnd();
struct HighsRun {
  HighsRun() { highsRunBegin(); }
  ~HighsRun() { highsRunEnd(); }
};

// Hook of the solve: the loaded basis starts the LP run of an instance holding exactly the store's
// rows and columns; afterwards the solve's basis is the current one.
void applyLoadedBasis(QLVOprob_s* p, void* highs, int hcols, int hrows, bool mip);

// The HiGHS instance of p holding the store's LP and the current basis (of the last LP solve, or loaded),
// ready for basis solves; raises kQlvoErrNotAvailable when there is none.
void* basisHighs(QLVOprob_s* p);
// The store's LP (entities relaxed, no reformulation) passed to h.
void passPlainLp(QLVOprob_s* p, void* h);
// After a continuous QP solve: the basis derived from the active set of its optimal solution (codes
// 0..3, superbasic for columns and rows between their sides beyond the rows' count), true; raises
// kQlvoErrNotAvailable when that solve gave no optimal solution; false after any other solve.
bool qpActiveBasis(QLVOprob_s* p, std::vector<int>& rowstat, std::vector<int>& colstat);
// The instance of p after an optimal LP solve (ranging); raises otherwise.
void* optimalLpHighs(QLVOprob_s* p);

// IIS search on p (inside a long call): the first set, and with all every further one; the status of
// the first search (0 found, 1 feasible).
int iisSearch(QLVOprob_s* p, bool all);
// Hands visit each minimal hitting set of sets (the least choices of elements taking at least one
// from each set; the one empty choice when there are no sets) until visit returns nonzero, which is
// then returned (visit never returns -1); 0 once all were visited, -1 when the walk took more than
// maxSteps steps first.
int walkMinimalHittingSets(const std::vector<std::vector<int>>& sets, int64_t maxSteps,
                           const std::function<int(const std::vector<int>&)>& visit);


// Row bounds of the store's row i as [lo, up] (infinite: +-kInf).
void rowBounds(const QLVOprob_s* p, int i, double& lo, double& up);
// Row activities of x.
std::vector<double> activities(const QLVOprob_s* p, const double* x);

}  // namespace qlvo
