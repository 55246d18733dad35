// Reformulations of what HiGHS has no form for: indicator rows as big-M rows, semi-continuous and
// partial-integer columns with binaries, special ordered sets as binaries. An infinite bound a
// reformulation needs is refused with a text naming the item; nothing is approximated.
#include "highs/highs.h"

namespace qlvo {

namespace {

// Effective threshold of a semi-continuous / semi-integer column: x = 0 or max(lb, limit) <= x <= ub.
double semiThreshold(QLVOprob_s* p, int j) { return std::max(p->lb[j], limitOf(p, j)); }

// Range of values a column can take in the solve (used for big-M and activity bounds).
void colRange(QLVOprob_s* p, int j, double& lo, double& up) {
  lo = p->lb[j];
  up = p->ub[j];
  char t = p->ctype[j];
  if (t == 'B') {
    lo = std::max(lo, 0.0);
    up = std::min(up, 1.0);
  } else if (t == 'S' || t == 'R') {
    lo = std::min(0.0, semiThreshold(p, j));
  }
}

}  // namespace

void reformIndicator(QLVOprob_s* p, HModel& m, HiddenRows& hidden, int i, double lo, double up) {
  const Row& c = rowsOf(p)[i];
  int z = p->indCol[i];
  bool binary = p->ctype[z] == 'B' || (p->ctype[z] == 'I' && p->lb[z] >= 0 && p->ub[z] <= 1);
  if (!binary)
    raise(kQlvoErrNotSupported, "indicator of %s: its %s is not binary", rowLabel(p, i).c_str(),
          colLabel(p, z).c_str());
  double amin = 0, amax = 0;  // activity bounds of the linear part
  for (auto& e : c) {
    double clo, cup;
    colRange(p, e.idx, clo, cup);
    amin += e.val * (e.val > 0 ? clo : cup);
    amax += e.val * (e.val > 0 ? cup : clo);
  }
  auto needFinite = [&](bool upper) {
    for (auto& e : c) {
      double clo, cup;
      colRange(p, e.idx, clo, cup);
      bool useUp = (e.val > 0) == upper;
      if (useUp ? infUp(cup) : infDown(clo))
        raise(kQlvoErrNotSupported, "indicator %s: the big-M reformulation needs a finite %s bound on %s",
              rowLabel(p, i).c_str(), useUp ? "upper" : "lower", colLabel(p, e.idx).c_str());
    }
  };
  bool hasUp = std::isfinite(up), hasLo = std::isfinite(lo);
  if (hasUp) needFinite(true);
  if (hasLo) needFinite(false);
  std::vector<Coef> upRow(c.begin(), c.end()), loRow = upRow;
  double upB = up, loB = lo;
  if (hasUp) {
    double M = std::max(amax - up, 0.0);
    if (p->indComp[i] == 1) {
      upRow.push_back(Coef{z, M});
      upB = up + M;
    } else {
      upRow.push_back(Coef{z, -M});
    }
  }
  if (hasLo) {
    double M = std::max(lo - amin, 0.0);
    if (p->indComp[i] == 1) {
      loRow.push_back(Coef{z, -M});
      loB = lo - M;
    } else {
      loRow.push_back(Coef{z, M});
    }
  }
  if (hasUp && hasLo) {
    m.setOwnedRow(i, std::move(upRow), -INFINITY, upB);
    hidden.add(std::move(loRow), loB, INFINITY);
  } else if (hasUp) {
    m.setOwnedRow(i, std::move(upRow), -INFINITY, upB);
  } else {
    m.setOwnedRow(i, std::move(loRow), loB, INFINITY);
  }
}

void reformSemiColumns(QLVOprob_s* p, HModel& m, HiddenRows& hidden) {
  int n = p->ncols();
  for (int j = 0; j < n; ++j) {
    char t = p->ctype[j];
    if (t == 'S' || t == 'R') {
      double thr = semiThreshold(p, j), up = p->ub[j];
      if (p->lb[j] < 0)
        raise(kQlvoErrNotSupported, "semi-continuous %s has a negative lower bound", colLabel(p, j).c_str());
      if (infUp(up))
        raise(kQlvoErrNotSupported, "semi-continuous %s needs a finite upper bound", colLabel(p, j).c_str());
      if (thr <= 0) {  // no gap: an ordinary column
        m.integ[j] = t == 'R' ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
        m.mip |= t == 'R';
        continue;
      }
      m.ownBounds();
      // HiGHS tightens the upper bound of a semi-continuous column to 1e5: above that, a binary.
      if (up <= 1e5 && thr <= up) {
        m.clo[j] = thr;
        m.cup[j] = up;
        m.integ[j] = t == 'R' ? kHighsVarTypeSemiInteger : kHighsVarTypeSemiContinuous;
        m.mip = true;
      } else {  // thr * z <= x <= ub * z with a binary z
        int z = m.addCol(0, 1, kHighsVarTypeInteger);
        m.clo[j] = 0;
        m.cup[j] = up;
        m.integ[j] = t == 'R' ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
        hidden.add({Coef{j, 1.0}, Coef{z, -thr}}, 0, INFINITY);
        hidden.add({Coef{j, 1.0}, Coef{z, -up}}, -INFINITY, 0);
      }
    } else if (t == 'P') {
      double L = limitOf(p, j), lo = p->lb[j], up = p->ub[j];
      if (up <= L) {
        m.integ[j] = kHighsVarTypeInteger;
        m.mip = true;
        continue;
      }
      if (lo >= L) continue;
      if (infUp(up))
        raise(kQlvoErrNotSupported, "partial-integer %s needs a finite upper bound", colLabel(p, j).c_str());
      // x = xi + xc, xi integer in [lb, L], 0 <= xc <= (ub - L) z, xi >= L z
      int xi = m.addCol(hinf(lo), L, kHighsVarTypeInteger);
      int xc = m.addCol(0, up - L, kHighsVarTypeContinuous);
      int z = m.addCol(0, 1, kHighsVarTypeInteger);
      hidden.add({Coef{j, 1.0}, Coef{xi, -1.0}, Coef{xc, -1.0}}, 0, 0);
      hidden.add({Coef{xc, 1.0}, Coef{z, -(up - L)}}, -INFINITY, 0);
      hidden.add({Coef{xi, 1.0}, Coef{z, -L}}, 0, INFINITY);
    }
  }
}

void reformSets(QLVOprob_s* p, HModel& m, HiddenRows& hidden) {
  for (size_t s = 0; s < p->sets.size(); ++s) {
    const SosSet& st = p->sets[s];
    int k = static_cast<int>(st.cols.size());
    if (st.type == '2' && k <= 2) continue;
    int nb = st.type == '1' ? k : k - 1;
    std::vector<int> z(nb);
    std::vector<Coef> sum;
    for (int q = 0; q < nb; ++q) {
      z[q] = m.addCol(0, 1, kHighsVarTypeInteger);
      sum.push_back(Coef{z[q], 1.0});
    }
    hidden.add(sum, -INFINITY, 1);
    for (int q = 0; q < k; ++q) {
      int j = st.cols[q];
      double lo, up;
      colRange(p, j, lo, up);
      std::vector<int> on;  // binaries allowing member q to be nonzero
      if (st.type == '1') {
        on = {z[q]};
      } else {
        if (q > 0) on.push_back(z[q - 1]);
        if (q < k - 1) on.push_back(z[q]);
      }
      // member q: lo * (sum of on) <= x <= up * (sum of on)
      for (int side = 0; side < 2; ++side) {
        double bound = side == 0 ? up : lo;
        if (side == 0 ? bound <= 0 : bound >= 0) continue;
        if (side == 0 ? infUp(bound) : infDown(bound))
          raise(kQlvoErrNotSupported, "%s: the reformulation needs a finite %s bound on %s",
                setLabel(p, (int)s).c_str(), side == 0 ? "upper" : "lower", colLabel(p, j).c_str());
        std::vector<Coef> c{Coef{j, 1.0}};
        for (int zz : on) c.push_back(Coef{zz, -bound});
        if (side == 0)
          hidden.add(c, -INFINITY, 0);
        else
          hidden.add(c, 0, INFINITY);
      }
    }
  }
}

}  // namespace qlvo
