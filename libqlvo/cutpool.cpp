// The cut pool: cuts stored with stable handles (a handle that no longer names a cut of this problem
// is an error, never dereferenced), managed cuts that join the model as rows at the next solve, and
// the node-level calls, which work on the node being processed by the library's own search and fail
// outside one.
#include "internal.h"
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace qlvo;

namespace {

// Handles are numbers unique in the process, so that a handle of another problem names nothing here.
std::atomic<uint64_t> gNextCut{1};

QLVOcut toHandle(uint64_t id) { return reinterpret_cast<QLVOcut>(static_cast<uintptr_t>(id)); }
uint64_t toId(QLVOcut h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

PoolCut& lookup(QLVOprob_s* p, QLVOcut h) {
  auto it = p->input.pool.find(toId(h));
  if (!h || it == p->input.pool.end())
    raise(kQlvoErrInvalidHandle, "cut handle %p names no cut of this problem's pool (deleted, or of another problem)",
          static_cast<void*>(h));
  return it->second;
}

bool selected(const PoolCut& c, int cuttype, int interp) {
  switch (interp) {
    case -1: return true;
    case 1: return c.type == cuttype;
    case 2: return (c.type & cuttype) != 0;
    case 3: return (c.type & cuttype) == cuttype;
    default: raise(kQlvoErrInvalidArgument, "cut selection %d is not -1, 1, 2 or 3", interp);
  }
}

[[noreturn]] void noNode(const char* what) {
  raise(kQlvoErrNotAvailable, "%s needs a node of a running branch-and-bound search (call it from a node callback)",
        what);
}

struct CutArgs {
  int n;
  const int* cuttype;  // may be null (type 0)
  const char* rowtype;
  const double* rhs;
  const int64_t* start;
  int64_t nstart;
  const int* colind;
  const double* coef;
  int64_t ncoefs;
};

// The cuts in canonical form (columns checked, sorted, duplicates summed, zeros dropped).
std::vector<PoolCut> makeCuts(QLVOprob_s* p, const CutArgs& a, bool managed) {
  if (a.n < 0) raise(kQlvoErrInvalidArgument, "negative cut count");
  std::vector<PoolCut> out;
  if (a.n == 0) return out;
  needPtr(a.rowtype, "rowtype");
  needPtr(a.rhs, "rhs");
  needPtr(a.start, "start");
  if (a.nstart < a.n) raise(kQlvoErrBufferTooSmall, "start has %lld entries, %d needed", (long long)a.nstart, a.n);
  for (int k = 0; k < a.n; ++k) {
    PoolCut c;
    c.type = a.cuttype ? a.cuttype[k] : 0;
    c.rtype = a.rowtype[k];
    if (c.rtype != 'L' && c.rtype != 'G' && c.rtype != 'E')
      raise(kQlvoErrInvalidArgument, "cut %d: row type '%c' is not L, G or E", k, c.rtype);
    c.rhs = a.rhs[k];
    checkFinite(c.rhs, "cut right-hand side");
    if (std::fabs(c.rhs) >= kInf) raise(kQlvoErrInvalidArgument, "cut %d has an infinite right-hand side", k);
    int64_t b = a.start[k], e = k + 1 < a.n ? a.start[k + 1] : (a.nstart > a.n ? a.start[a.n] : a.ncoefs);
    if (b < 0 || e < b || e > a.ncoefs)
      raise(kQlvoErrInvalidArgument, "start of cut %d is out of order or past the coefficients", k);
    if (e > b) {
      needPtr(a.colind, "colind");
      needPtr(a.coef, "cutcoef");
    }
    std::vector<Coef> cs;
    for (int64_t q = b; q < e; ++q) {
      checkCol(p, a.colind[q], "column");
      checkFinite(a.coef[q], "cut coefficient");
      cs.push_back(Coef{a.colind[q], a.coef[q]});
    }
    std::sort(cs.begin(), cs.end(), [](const Coef& x, const Coef& y) { return x.idx < y.idx; });
    for (auto& x : cs) {
      if (!c.coefs.empty() && c.coefs.back().idx == x.idx)
        c.coefs.back().val += x.val;
      else
        c.coefs.push_back(x);
    }
    c.coefs.erase(std::remove_if(c.coefs.begin(), c.coefs.end(), [](const Coef& x) { return x.val == 0; }),
                  c.coefs.end());
    c.managed = managed;
    out.push_back(std::move(c));
  }
  return out;
}

bool sameCut(const PoolCut& a, const PoolCut& b, bool anyType) {
  if (!anyType && a.type != b.type) return false;
  if (a.rtype != b.rtype || a.rhs != b.rhs || a.coefs.size() != b.coefs.size()) return false;
  for (size_t k = 0; k < a.coefs.size(); ++k)
    if (a.coefs[k].idx != b.coefs[k].idx || a.coefs[k].val != b.coefs[k].val) return false;
  return true;
}

uint64_t insert(QLVOprob_s* p, PoolCut c) {
  uint64_t id = newCutId();
  p->input.pool.emplace(id, std::move(c));
  return id;
}

// The current solution: the node LP's inside a node of the search, else the last solve's (null when
// there is none).
const std::vector<double>* currentPoint(QLVOprob_s* p) {
  if (p->search && p->search->node && p->cbAvail) return &p->cbX;
  if (p->res.avail == kQlvoSolAvailNone || p->res.x.size() != static_cast<size_t>(p->ncols())) return nullptr;
  return &p->res.x;
}

// Activity of a cut at the current solution (which must exist).
double activity(QLVOprob_s* p, const PoolCut& c) {
  const std::vector<double>* x = currentPoint(p);
  if (!x) raise(kQlvoErrNotAvailable, "no solution is available to evaluate cuts at");
  double a = 0;
  for (auto& e : c.coefs) a += e.val * (*x)[e.idx];
  return a;
}

// ---- cuts of the node being processed by the library's own search ---------------------------------

NodeState& nodeOf(QLVOprob_s* p, const char* what) {
  if (!p->search || !p->search->node) noNode(what);
  return *p->search;
}

// Position in the node's cut list of the cut with this handle, -1 when it is not in force.
int inForce(const NodeState& st, uint64_t id) {
  for (size_t k = 0; k < st.current.size(); ++k)
    if (st.cutRows[st.current[k]].pool == id) return static_cast<int>(k);
  return -1;
}

void putInForce(NodeState& st, const PoolCut& c, uint64_t id) {
  if (inForce(st, id) >= 0) return;
  st.cutRows.push_back(NodeCut{c.type, c.rtype, c.rhs, c.coefs, id});
  st.current.push_back(static_cast<int>(st.cutRows.size()) - 1);
}

PoolCut asPoolCut(const NodeCut& k) { return PoolCut{k.type, k.rtype, k.rhs, k.coefs, false}; }

double violation(QLVOprob_s* p, const PoolCut& c) {
  double d = activity(p, c) - c.rhs;
  return c.rtype == 'L' ? d : c.rtype == 'G' ? -d : std::fabs(d);
}

}  // namespace

uint64_t qlvo::newCutId() { return gNextCut.fetch_add(1); }

uint64_t qlvo::poolCutId(QLVOprob_s* p, QLVOcut h) {
  lookup(p, h);
  return toId(h);
}

extern "C" QLVO_API int QLVOaddmanagedcuts64_witharraysizes(QLVOprob prob, int globalvalid, int ncuts,
                                                            const char* rowtype, int64_t rowtype_n, const double* rhs,
                                                            int64_t rhs_n, const int64_t* start, int64_t start_n,
                                                            const int* colind, int64_t colind_n, const double* cutcoef,
                                                            int64_t cutcoef_n) {
  // Allowed in callbacks of a running solve (kRead): the cuts join the model at the next solve,
  // and as valid inequalities they leave the results standing.
  return guard(prob, "QLVOaddmanagedcuts64_witharraysizes", kRead, [&] {
    prob->solveCache.reset();
    if (globalvalid != 0 && globalvalid != 1) raise(kQlvoErrInvalidArgument, "globalvalid must be 0 or 1");
    if (ncuts > 0) {
      checkSize(rowtype_n, ncuts, "rowtype");
      checkSize(rhs_n, ncuts, "rhs");
    }
    int64_t nc = std::min(colind_n, cutcoef_n);
    if (!colind || !cutcoef) nc = 0;
    std::vector<PoolCut> cuts =
        makeCuts(prob, CutArgs{ncuts, nullptr, rowtype, rhs, start, start_n, colind, cutcoef, nc}, true);
    for (auto& c : cuts) insert(prob, std::move(c));
    return 0;
  });
}

extern "C" QLVO_API int QLVOstorecuts64_witharraysizes(QLVOprob prob, int ncuts, int nodups, const int* cuttype,
                                                       int64_t cuttype_n, const char* rowtype, int64_t rowtype_n,
                                                       const double* rhs, int64_t rhs_n, const int64_t* start,
                                                       int64_t start_n, QLVOcut* handles, int64_t handles_n,
                                                       const int* colind, int64_t colind_n, const double* cutcoef,
                                                       int64_t cutcoef_n) {
  return guard(prob, "QLVOstorecuts64_witharraysizes", kRead, [&] {
    if (nodups < 0 || nodups > 2) raise(kQlvoErrInvalidArgument, "nodups must be 0, 1 or 2");
    if (ncuts > 0) {
      needPtr(cuttype, "cuttype");
      checkSize(cuttype_n, ncuts, "cuttype");
      checkSize(rowtype_n, ncuts, "rowtype");
      checkSize(rhs_n, ncuts, "rhs");
      if (handles) checkSize(handles_n, ncuts, "handles");
    }
    int64_t nc = std::min(colind_n, cutcoef_n);
    if (!colind || !cutcoef) nc = 0;
    std::vector<PoolCut> cuts =
        makeCuts(prob, CutArgs{ncuts, cuttype, rowtype, rhs, start, start_n, colind, cutcoef, nc}, false);
    std::vector<uint64_t> ids;
    for (auto& c : cuts) {
      bool dup = false;
      if (nodups)
        for (auto& [h, o] : prob->input.pool) dup |= sameCut(o, c, nodups == 2);
      ids.push_back(dup ? 0 : insert(prob, std::move(c)));
    }
    if (handles)
      for (size_t k = 0; k < ids.size(); ++k) handles[k] = ids[k] ? toHandle(ids[k]) : nullptr;
    return 0;
  });
}

// Cuts added at a node hold for it and the nodes below it; each gets a handle of its own (outside
// the pool) for the node cut list.
extern "C" QLVO_API int QLVOaddcuts64_witharraysizes(QLVOprob prob, int ncuts, const int* cuttype, int64_t cuttype_n,
                                                     const char* rowtype, int64_t rowtype_n, const double* rhs,
                                                     int64_t rhs_n, const int64_t* start, int64_t start_n,
                                                     const int* colind, int64_t colind_n, const double* cutcoef,
                                                     int64_t cutcoef_n) {
  return guard(prob, "QLVOaddcuts64_witharraysizes", kRead, [&] {
    NodeState& st = nodeOf(prob, "adding cuts to the node problem");
    if (ncuts > 0) {
      if (cuttype) checkSize(cuttype_n, ncuts, "cuttype");
      checkSize(rowtype_n, ncuts, "rowtype");
      checkSize(rhs_n, ncuts, "rhs");
    }
    int64_t nc = std::min(colind_n, cutcoef_n);
    if (!colind || !cutcoef) nc = 0;
    std::vector<PoolCut> cuts =
        makeCuts(prob, CutArgs{ncuts, cuttype, rowtype, rhs, start, start_n, colind, cutcoef, nc}, false);
    for (auto& c : cuts) putInForce(st, c, newCutId());
    return 0;
  });
}

// Pool cuts put in force at the node (ncuts -1: every selected one).
extern "C" QLVO_API int QLVOloadcuts_witharraysizes(QLVOprob prob, int cuttype, int interp, int ncuts,
                                                    const QLVOcut* cutind, int64_t cutind_n) {
  return guard(prob, "QLVOloadcuts_witharraysizes", kRead, [&] {
    NodeState& st = nodeOf(prob, "loading pool cuts into the node problem");
    if (ncuts < -1) raise(kQlvoErrInvalidArgument, "negative cut count");
    if (ncuts == -1) {
      for (auto& [id, c] : prob->input.pool)
        if (selected(c, cuttype, interp)) putInForce(st, c, id);
      return 0;
    }
    if (ncuts > 0) {
      needPtr(cutind, "cutind");
      checkSize(cutind_n, ncuts, "cutind");
    }
    for (int k = 0; k < ncuts; ++k) lookup(prob, cutind[k]);  // all valid before any is loaded
    for (int k = 0; k < ncuts; ++k) putInForce(st, lookup(prob, cutind[k]), toId(cutind[k]));
    return 0;
  });
}

// Cuts taken out of the node (ncuts -1: every selected cut whose slack at the node LP's point is
// more than delta; delta <= -1e20: whatever the slack). Outside a node there are none.
extern "C" QLVO_API int QLVOdelcuts_witharraysizes(QLVOprob prob, int basis, int cuttype, int interp, double delta,
                                                   int ncuts, const QLVOcut* cutind, int64_t cutind_n) {
  return guard(prob, "QLVOdelcuts_witharraysizes", kRead, [&] {
    (void)basis;
    selected(PoolCut{cuttype, 'L', 0, {}, false}, cuttype, interp);  // validates interp
    if (ncuts < -1) raise(kQlvoErrInvalidArgument, "negative cut count");
    if (ncuts > 0) {
      needPtr(cutind, "cutind");
      checkSize(cutind_n, ncuts, "cutind");
    }
    NodeState* st = prob->search && prob->search->node ? prob->search : nullptr;
    if (!st) {
      if (ncuts > 0)
        raise(kQlvoErrNotFound, "the cut is not loaded in a node problem (there is none outside the search)");
      return 0;
    }
    std::vector<int> keep;
    if (ncuts == -1) {
      bool any = delta <= -kInf || !currentPoint(prob);
      for (int c : st->current) {
        PoolCut pc = asPoolCut(st->cutRows[c]);
        bool go = selected(pc, cuttype, interp) && (any || std::fabs(pc.rhs - activity(prob, pc)) > delta);
        if (!go) keep.push_back(c);
      }
    } else {
      std::vector<char> drop(st->current.size(), 0);
      for (int k = 0; k < ncuts; ++k) {
        int at = inForce(*st, toId(cutind[k]));
        if (at < 0) raise(kQlvoErrNotFound, "cut %d of the list is not in force at this node", k);
        drop[at] = 1;
      }
      for (size_t k = 0; k < st->current.size(); ++k)
        if (!drop[k]) keep.push_back(st->current[k]);
    }
    st->current.swap(keep);
    return 0;
  });
}

extern "C" QLVO_API int QLVOdelcpcuts_witharraysizes(QLVOprob prob, int cuttype, int interp, int ncuts,
                                                     const QLVOcut* cutind, int64_t cutind_n) {
  return guard(prob, "QLVOdelcpcuts_witharraysizes", kRead, [&] {
    prob->solveCache.reset();
    auto& pool = prob->input.pool;
    if (ncuts < -1) raise(kQlvoErrInvalidArgument, "negative cut count");
    if (ncuts == -1) {
      for (auto it = pool.begin(); it != pool.end();)
        it = selected(it->second, cuttype, interp) ? pool.erase(it) : std::next(it);
      return 0;
    }
    if (ncuts > 0) {
      needPtr(cutind, "cutind");
      checkSize(cutind_n, ncuts, "cutind");
    }
    for (int k = 0; k < ncuts; ++k) lookup(prob, cutind[k]);  // all valid before any goes
    for (int k = 0; k < ncuts; ++k) pool.erase(toId(cutind[k]));
    return 0;
  });
}

// The cuts in force at the node (none outside one). Two-call: *ncuts is the full count.
extern "C" QLVO_API int QLVOgetcutlist_witharraysizes(QLVOprob prob, int cuttype, int interp, int* ncuts, int maxcuts,
                                                      QLVOcut* cutind, int64_t cutind_n) {
  return guard(prob, "QLVOgetcutlist_witharraysizes", kRead, [&] {
    selected(PoolCut{cuttype, 'L', 0, {}, false}, cuttype, interp);
    std::vector<uint64_t> ids;
    if (prob->search && prob->search->node)
      for (int c : prob->search->current)
        if (selected(asPoolCut(prob->search->cutRows[c]), cuttype, interp))
          ids.push_back(prob->search->cutRows[c].pool);
    if (ncuts) *ncuts = static_cast<int>(ids.size());
    if (maxcuts > 0 && cutind) {
      int n = std::min<int>(maxcuts, static_cast<int>(ids.size()));
      checkSize(cutind_n, n, "cutind");
      for (int k = 0; k < n; ++k) cutind[k] = toHandle(ids[k]);
    }
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetcpcutlist_witharraysizes(QLVOprob prob, int cuttype, int interp, double delta,
                                                        int* ncuts, int maxcuts, QLVOcut* cutind, int64_t cutind_n,
                                                        double* viol, int64_t viol_n) {
  return guard(prob, "QLVOgetcpcutlist_witharraysizes", kRead, [&] {
    std::vector<std::pair<uint64_t, double>> list;
    bool all = delta <= -kInf;
    for (auto& [h, c] : prob->input.pool) {
      if (!selected(c, cuttype, interp)) continue;
      // At the node's LP solution inside a node of the search, else at the last solve's.
      double v = currentPoint(prob) || !all ? violation(prob, c) : 0.0;
      if (all || v >= delta) list.emplace_back(h, v);
    }
    if (ncuts) *ncuts = static_cast<int>(list.size());
    if (maxcuts > 0 && (cutind || viol)) {
      int n = std::min<int>(maxcuts, static_cast<int>(list.size()));
      if (cutind) checkSize(cutind_n, n, "cutind");
      if (viol) checkSize(viol_n, n, "viol");
      for (int k = 0; k < n; ++k) {
        if (cutind) cutind[k] = toHandle(list[k].first);
        if (viol) viol[k] = list[k].second;
      }
    }
    return 0;
  });
}

// Two-call: with maxcoefs 0 only start (and the per-cut arrays) are filled.
extern "C" QLVO_API int QLVOgetcpcuts64_witharraysizes(QLVOprob prob, const QLVOcut* handles, int64_t handles_n,
                                                       int ncuts, int64_t maxcoefs, int* cuttype, int64_t cuttype_n,
                                                       char* rowtype, int64_t rowtype_n, int64_t* start,
                                                       int64_t start_n, int* colind, int64_t colind_n, double* cutcoef,
                                                       int64_t cutcoef_n, double* rhs, int64_t rhs_n) {
  return guard(prob, "QLVOgetcpcuts64_witharraysizes", kRead, [&] {
    if (ncuts < 0) raise(kQlvoErrInvalidArgument, "negative cut count");
    if (ncuts == 0) return 0;
    needPtr(handles, "cutind");
    checkSize(handles_n, ncuts, "cutind");
    std::vector<const PoolCut*> cs;
    int64_t total = 0;
    for (int k = 0; k < ncuts; ++k) {
      cs.push_back(&lookup(prob, handles[k]));
      total += static_cast<int64_t>(cs.back()->coefs.size());
    }
    if (cuttype) checkSize(cuttype_n, ncuts, "cuttype");
    if (rowtype) checkSize(rowtype_n, ncuts, "rowtype");
    if (rhs) checkSize(rhs_n, ncuts, "rhs");
    if (start) checkSize(start_n, ncuts + 1, "start");
    bool coefs = maxcoefs > 0 && (colind || cutcoef);
    if (coefs) {
      if (maxcoefs < total)
        raise(kQlvoErrBufferTooSmall, "room for %lld coefficients, %lld needed", (long long)maxcoefs, (long long)total);
      if (colind) checkSize(colind_n, total, "colind");
      if (cutcoef) checkSize(cutcoef_n, total, "cutcoef");
    }
    int64_t pos = 0;
    for (int k = 0; k < ncuts; ++k) {
      const PoolCut& c = *cs[k];
      if (cuttype) cuttype[k] = c.type;
      if (rowtype) rowtype[k] = c.rtype;
      if (rhs) rhs[k] = c.rhs;
      if (start) start[k] = pos;
      for (auto& x : c.coefs) {
        if (coefs && colind) colind[pos] = x.idx;
        if (coefs && cutcoef) cutcoef[pos] = x.val;
        ++pos;
      }
    }
    if (start) start[ncuts] = pos;
    return 0;
  });
}

// slack = rhs - activity at the current solution.
extern "C" QLVO_API int QLVOgetcutslack(QLVOprob prob, QLVOcut cut, double* slack) {
  return guard(prob, "QLVOgetcutslack", kRead, [&] {
    needPtr(slack, "slack");
    const PoolCut& c = lookup(prob, cut);
    *slack = c.rhs - activity(prob, c);
    return 0;
  });
}

extern "C" QLVO_API int QLVOgetcutmap_witharraysizes(QLVOprob prob, int ncuts, const QLVOcut* cuts, int64_t cuts_n,
                                                     int* cutmap, int64_t cutmap_n) {
  return guard(prob, "QLVOgetcutmap_witharraysizes", kRead, [&] {
    if (ncuts < 0) raise(kQlvoErrInvalidArgument, "negative cut count");
    if (ncuts == 0) return 0;
    needPtr(cuts, "cuts");
    needPtr(cutmap, "cutmap");
    checkSize(cuts_n, ncuts, "cuts");
    checkSize(cutmap_n, ncuts, "cutmap");
    // a cut in force at the node is the row after the model's rows at its place in the node's list
    const NodeState* st = prob->search && prob->search->node ? prob->search : nullptr;
    for (int k = 0; k < ncuts; ++k) {
      int at = st ? inForce(*st, toId(cuts[k])) : -1;
      if (at < 0) lookup(prob, cuts[k]);
      cutmap[k] = at < 0 ? -1 : st->baseRows + at;
    }
    return 0;
  });
}
