// The basis of an optimal continuous QP solution, derived from its active set: a QP's methods (the
// interior point method, HiGHS's QP solver) leave no simplex basis, but the statuses say where the
// solution stands. Columns and rows at a side are nonbasic there, the rest basic; a QP's optimum lies
// inside a face, so there are more of those than rows: the rows' own variables and the columns
// farthest from their bounds are basic, the others superbasic. Too few (a degenerate solution): the
// sides whose multipliers are smallest are taken in as basic at their side. HiGHS factorises the
// basis matrix and replaces dependent columns by rows' variables (basic at their side then).
#include "analyses/analyses.h"
#include "highs/highs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "interfaces/highs_c_api.h"

namespace qlvo {

namespace {

enum : int { kAtLower = 0, kBasic = 1, kAtUpper = 2, kSuperbasic = 3 };

// Where a value stands against its sides (feastol relative to the side): at the lower side, at the
// upper one (of a fixed pair: by the multiplier's sign, w < 0 holds the upper side in a
// minimisation), or between them (-1).
int sideOf(double v, double lo, double up, double w, double feastol) {
  bool atLo = lo > -kInf && std::fabs(v - lo) <= feastol * (1 + std::fabs(lo));
  bool atUp = up < kInf && std::fabs(v - up) <= feastol * (1 + std::fabs(up));
  if (atLo && atUp) return w < 0 ? kAtUpper : kAtLower;
  if (atLo) return kAtLower;
  if (atUp) return kAtUpper;
  return -1;
}

// How far a value lies inside its sides, relative to them (a free one: infinitely far).
double inside(double v, double lo, double up) {
  double d = INFINITY;
  if (lo > -kInf) d = std::min(d, (v - lo) / (1 + std::fabs(lo)));
  if (up < kInf) d = std::min(d, (up - v) / (1 + std::fabs(up)));
  return d;
}

HighsInt toHighs(int s) {
  return s == kBasic ? kHighsBasisStatusBasic : s == kAtUpper ? kHighsBasisStatusUpper : kHighsBasisStatusLower;
}

}  // namespace

bool qpActiveBasis(QLVOprob_s* p, std::vector<int>& rowstat, std::vector<int>& colstat) {
  const Results& r = p->res;
  if (r.opttype != kQlvoOptQp || r.solvestatus == kQlvoSolveUnstarted) return false;
  int n = p->ncols(), m = p->nrows();
  if (r.solstatus != kQlvoSolOptimal || !r.dualsAvail || r.x.size() != static_cast<size_t>(n) ||
      r.slack.size() != static_cast<size_t>(m) || r.dual.size() != static_cast<size_t>(m) ||
      r.dj.size() != static_cast<size_t>(n))
    raise(kQlvoErrNotAvailable, "no basis is available: the last QP solve gave no optimal solution");
  double feastol = ctlDbl(p, QLVO_FEASTOL);
  double sense = p->sense < 0 ? -1.0 : 1.0;  // multipliers in the minimisation's signs
  // variables of the combined space: rows 0..m-1 (their activities), columns m..m+n-1
  std::vector<double> val(m + n), lo(m + n), up(m + n), mult(m + n);
  for (int i = 0; i < m; ++i) {
    rowBounds(p, i, lo[i], up[i]);
    val[i] = p->rhs[i] - r.slack[i], mult[i] = sense * r.dual[i];
  }
  for (int j = 0; j < n; ++j) {
    lo[m + j] = p->lb[j], up[m + j] = p->ub[j];
    if ((p->ctype[j] == 'S' || p->ctype[j] == 'R') && lo[m + j] > 0) lo[m + j] = 0;
    val[m + j] = r.x[j], mult[m + j] = sense * r.dj[j];
  }
  int total = m + n;
  std::vector<int> st(total);
  std::vector<int> inner, outer;  // between their sides; at a side
  for (int k = 0; k < total; ++k) {
    int s = sideOf(val[k], lo[k], up[k], mult[k], feastol);
    st[k] = s < 0 ? kBasic : s;
    (s < 0 ? inner : outer).push_back(k);
  }
  int basics = static_cast<int>(inner.size());
  if (basics > m) {
    // rows first (a row's variable between its sides is basic), then the columns farthest inside
    std::stable_sort(inner.begin(), inner.end(), [&](int a, int b) {
      if ((a < m) != (b < m)) return a < m;
      return inside(val[a], lo[a], up[a]) > inside(val[b], lo[b], up[b]);
    });
    for (size_t k = m; k < inner.size(); ++k) st[inner[k]] = kSuperbasic;
  } else if (basics < m) {
    // the sides held by the smallest multipliers (relative to the largest) come in as basic
    std::stable_sort(outer.begin(), outer.end(),
                     [&](int a, int b) { return std::fabs(mult[a]) < std::fabs(mult[b]); });
    for (int k = 0; k < m - basics && k < static_cast<int>(outer.size()); ++k) st[outer[k]] = kBasic;
  }
  // HiGHS factorises it; dependent basic variables are replaced by rows' variables
  if (m > 0) {
    void* h = highsSpare();
    struct Release {
      void* h;
      ~Release() { releaseHighs(h); }
    } release{h};
    passPlainLp(p, h);
    std::vector<HighsInt> cs(n), rs(m), basic(m);
    for (int i = 0; i < m; ++i) rs[i] = st[i] == kSuperbasic ? kHighsBasisStatusLower : toHighs(st[i]);
    for (int j = 0; j < n; ++j) cs[j] = st[m + j] == kSuperbasic ? kHighsBasisStatusLower : toHighs(st[m + j]);
    for (int j = 0; j < n; ++j)  // a nonbasic column without the side it is said to be at: HiGHS takes it as zero
      if (cs[j] != kHighsBasisStatusBasic && lo[m + j] <= -kInf && up[m + j] >= kInf) cs[j] = kHighsBasisStatusZero;
    HighsRun run;
    if (Highs_setBasis(h, cs.data(), rs.data()) == kHighsStatusError ||
        Highs_getBasicVariables(h, basic.data()) == kHighsStatusError ||
        Highs_getBasis(h, cs.data(), rs.data()) == kHighsStatusError)
      raise(kQlvoErrNotAvailable, "no basis could be derived from the QP solution's active set");
    auto settle = [&](int k, HighsInt hs) {
      if (hs == kHighsBasisStatusBasic) {
        st[k] = kBasic;
      } else if (st[k] == kBasic) {  // taken out: at its side, else superbasic
        int s = sideOf(val[k], lo[k], up[k], mult[k], feastol);
        st[k] = s < 0 ? kSuperbasic : s;
      }
    };
    for (int i = 0; i < m; ++i) settle(i, rs[i]);
    for (int j = 0; j < n; ++j) settle(m + j, cs[j]);
  }
  if (std::count(st.begin(), st.end(), static_cast<int>(kBasic)) != m)
    raise(kQlvoErrNotAvailable, "no basis could be derived from the QP solution's active set");
  rowstat.assign(st.begin(), st.begin() + m);
  colstat.assign(st.begin() + m, st.end());
  return true;
}

}  // namespace qlvo
