// What the analyses share: the per-problem state, scratch copies, the long-call frame and the HiGHS
// instance holding the current basis.
#include "analyses/analyses.h"
#include "highs/highs.h"

#include <cmath>

#include "interfaces/highs_c_api.h"

namespace qlvo {

Analysis& analysisOf(QLVOprob_s* p) {
  if (!p->analysis) p->analysis = std::make_shared<Analysis>();
  return *p->analysis;
}

void dropAnalyses(QLVOprob_s* p) {
  if (!p->analysis) return;
  Analysis& a = *p->analysis;
  a.iisStarted = false;
  a.iis.clear();
  // A loaded basis that no longer fits the rows and columns is given up: the next solve starts without
  // it, and that solve's own basis is the current one.
  bool fits = static_cast<int>(a.rowstat.size()) == p->nrows() && static_cast<int>(a.colstat.size()) == p->ncols();
  if (a.basisLoaded && !fits) {
    a.basisLoaded = false;
    a.rowstat.clear();
    a.colstat.clear();
  }
}


Scratch::Scratch(QLVOprob_s* p) {
  QLVOprob h = nullptr;
  int rc = QLVOcreateprob(&h);
  if (rc) raise(rc, "a working copy of the problem could not be created");
  q = h;
  copyModel(q, p, false);
  q->stopsWith = p;
  q->ctl = p->ctl;
  q->ctl[controlSlot(QLVO_OUTPUTLOG)].i = 0;
}

Scratch::~Scratch() {
  if (q) QLVOdestroyprob(q);
}

void Scratch::solve(int mode, const char* flags) {
  q->solveCache.reset();
  int rc = solveImpl(q, "solve", flags, mode, nullptr, nullptr);
  if (rc) {
    std::lock_guard<std::mutex> lk(q->errMtx);
    raise(rc, "%s", q->errText.c_str());
  }
}

int longCall(QLVOprob p, const char* fn, const std::function<int()>& body) {
  if (!isLive(p, kKindProb)) {
    setGlobalError(kQlvoErrInvalidHandle, std::string(fn) + ": invalid problem handle");
    return kQlvoErrInvalidHandle;
  }
  {
    std::lock_guard<std::recursive_mutex> lk(p->mtx);
    if (p->inuse.load()) {
      if (tlSolving == p)
        return failOut(p, fn, kQlvoErrDuringSolve, "an analysis cannot be started from inside a running solve");
      setError(p, kQlvoInUse, std::string(fn) + ": problem in use by a running optimisation");
      return kQlvoInUse;
    }
    clearError(p);
    p->stopReq.store(0);
    p->stopReason.store(0);
    p->solver = std::this_thread::get_id();
    p->inuse.store(1);
  }
  QLVOprob_s* prev = tlSolving;
  tlSolving = p;
  int rc = 0;
  std::string err;
  // SIGINT is the library's for the whole call: a signal stops the solves still to come as well as
  // the running one, and without a caller's bracket it goes on to the program's handler at the end.
  struct Owner {
    Owner() { sigintBegin(); }
    ~Owner() { sigintAnalysisEnd(); }
  };
  try {
    Owner owner;
    rc = body();
  } catch (const Error& e) {
    rc = e.code;
    err = e.text;
  } catch (const std::bad_alloc&) {
    rc = kQlvoErrOutOfMemory;
    err = "out of memory";
  } catch (const std::exception& e) {
    rc = kQlvoErrInternal;
    err = e.what();
  } catch (...) {
    rc = kQlvoErrInternal;
    err = "unknown error";
  }
  {
    std::lock_guard<std::recursive_mutex> lk(p->mtx);
    p->inuse.store(0);
    tlSolving = prev;
    if (rc) failOut(p, fn, rc, err);
  }
  deliverPending(p);
  return rc;
}

void rowBounds(const QLVOprob_s* p, int i, double& lo, double& up) {
  double rhs = p->rhs[i];
  lo = -kInf;
  up = kInf;
  switch (p->rtype[i]) {
    case 'L': up = rhs; break;
    case 'G': lo = rhs; break;
    case 'E': lo = up = rhs; break;
    case 'R':
      lo = p->rlo[i];
      up = rhs;
      break;
    default: break;
  }
}

std::vector<double> activities(const QLVOprob_s* p, const double* x) {
  std::vector<double> a(p->nrows(), 0.0);
  for (int i = 0; i < p->nrows(); ++i)
    for (auto& c : rowsOf(p)[i]) a[i] += c.val * x[c.idx];
  return a;
}

namespace {

// HiGHS basis codes from ours (a row's code refers to its activity, as HiGHS's row status does).
HighsInt toHighs(int s) {
  switch (s) {
    case 0: return kHighsBasisStatusLower;
    case 1: return kHighsBasisStatusBasic;
    case 2: return kHighsBasisStatusUpper;
    default: return kHighsBasisStatusZero;
  }
}

bool sameShape(QLVOprob_s* p, void* h) {
  return h && Highs_getNumCol(h) == p->ncols() && Highs_getNumRow(h) == p->nrows();
}

}  // namespace

void passPlainLp(QLVOprob_s* p, void* h) {
  int n = p->ncols(), m = p->nrows();
  std::vector<HighsInt> start(n + 1, 0);
  for (int i = 0; i < m; ++i)
    for (auto& c : rowsOf(p)[i]) ++start[c.idx + 1];
  for (int j = 0; j < n; ++j) start[j + 1] += start[j];
  std::vector<HighsInt> idx(start[n] ? start[n] : 1), pos(start.begin(), start.end() - 1);
  std::vector<double> val(start[n] ? start[n] : 1);
  for (int i = 0; i < m; ++i)
    for (auto& c : rowsOf(p)[i]) {
      HighsInt q = pos[c.idx]++;
      idx[q] = i;
      val[q] = c.val;
    }
  std::vector<double> lo(n), up(n), rlo(m), rup(m);
  for (int j = 0; j < n; ++j) {
    lo[j] = hinf(p->lb[j]);
    up[j] = hinf(p->ub[j]);
    if (p->ctype[j] == 'S' || p->ctype[j] == 'R') lo[j] = std::min(lo[j], 0.0);
  }
  for (int i = 0; i < m; ++i) {
    double a, b;
    rowBounds(p, i, a, b);
    rlo[i] = hinf(a);
    rup[i] = hinf(b);
  }
  Highs_setBoolOptionValue(h, "output_flag", 0);
  if (Highs_passLp(h, n, m, start[n], kHighsMatrixFormatColwise, p->sense, -p->objConstSlot, p->obj.data(), lo.data(),
                   up.data(), rlo.data(), rup.data(), start.data(), idx.data(), val.data()) == kHighsStatusError)
    raise(kQlvoErrInternal, "HiGHS refused the problem's LP");
}

namespace {

void setLoaded(QLVOprob_s* p, void* h) {
  Analysis& a = analysisOf(p);
  std::vector<HighsInt> cs(p->ncols()), rs(p->nrows());
  for (int j = 0; j < p->ncols(); ++j) cs[j] = toHighs(a.colstat[j]);
  for (int i = 0; i < p->nrows(); ++i) rs[i] = toHighs(a.rowstat[i]);
  if (Highs_setBasis(h, cs.data(), rs.data()) == kHighsStatusError)
    raise(kQlvoErrInvalidArgument, "the loaded basis is not valid for this problem");
}

bool lpSolved(QLVOprob_s* p) {
  const Results& r = p->res;
  return r.opttype == kQlvoOptLp && r.solvestatus != kQlvoSolveUnstarted && sameShape(p, p->highs);
}

}  // namespace

void applyLoadedBasis(QLVOprob_s* p, void* h, int hcols, int hrows, bool mip) {
  if (!p->analysis || !p->analysis->basisLoaded) return;
  if (mip || hcols != p->ncols() || hrows != p->nrows()) return;
  if (static_cast<int>(p->analysis->colstat.size()) != hcols || static_cast<int>(p->analysis->rowstat.size()) != hrows)
    return;
  setLoaded(p, h);
  p->analysis->basisLoaded = false;
}

void* basisHighs(QLVOprob_s* p) {
  bool loaded = p->analysis && p->analysis->basisLoaded;
  if (loaded && (static_cast<int>(p->analysis->colstat.size()) != p->ncols() ||
                 static_cast<int>(p->analysis->rowstat.size()) != p->nrows()))
    raise(kQlvoErrNotAvailable, "the loaded basis does not fit the problem any more (rows or columns changed)");
  if (!loaded) {
    if (!lpSolved(p)) {
      if (p->res.opttype == kQlvoOptMip) raise(kQlvoErrNotAvailable, "no basis is available after a MIP solve");
      if (p->res.opttype == kQlvoOptQp && p->res.solvestatus != kQlvoSolveUnstarted)
        raise(kQlvoErrNotAvailable, "no factorised basis is available after a QP solve");
      raise(kQlvoErrNotAvailable, "no basis is available (solve the LP or load a basis first)");
    }
    HighsInt valid = 0;
    Highs_getIntInfoValue(p->highs, "basis_validity", &valid);
    if (!valid) raise(kQlvoErrNotAvailable, "the last solve left no valid basis");
    return p->highs;
  }
  if (!lpSolved(p)) {
    if (!p->highs) {
      p->highs = Highs_create();
      if (!p->highs) raise(kQlvoErrOutOfMemory, "HiGHS instance could not be created");
    }
    p->solveCache.reset();  // the instance no longer holds the model the last solve left there
    passPlainLp(p, p->highs);
    p->res.opttype = kQlvoOptNone;  // what the instance holds is no solve's result
  }
  setLoaded(p, p->highs);
  return p->highs;
}

void* optimalLpHighs(QLVOprob_s* p) {
  const Results& r = p->res;
  if (r.opttype == kQlvoOptMip)
    raise(kQlvoErrNotSupported,
          "sensitivity analysis is not available for a MIP (solve its LP relaxation with lpoptimize)");
  if (r.opttype == kQlvoOptQp)
    raise(kQlvoErrNotSupported, "sensitivity analysis is not available for a quadratic objective");
  if (!lpSolved(p) || r.lpstatus != kQlvoLpOptimal)
    raise(kQlvoErrNotAvailable, "sensitivity analysis needs an optimal LP solution (solve the problem first)");
  return p->highs;
}

}  // namespace qlvo
