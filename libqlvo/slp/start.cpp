// The starting point of a nonlinear solve: the given values moved onto the bounds and the linear
// rows.
#include "slp.h"

#include <algorithm>
#include <cmath>

#include "highs/highs.h"
#include "interfaces/highs_c_api.h"

namespace qlvo {

bool projectStart(const OaInput& in, void* h, double feastol, std::vector<double>& x) {
  NlFunctions& fn = in.fn;
  QLVOprob_s* p = fn.p;
  int n = fn.n, m = fn.m, nH = static_cast<int>(fn.nlCols.size());
  const std::vector<double>&lo = in.rowLo, &up = in.rowUp, &clo = in.colLo, &cup = in.colUp;
  const std::vector<char>& integer = in.integer;
  for (int j = 0; j < n; ++j) {
    x[j] = std::min(cup[j], std::max(clo[j], x[j]));
    if (integer[j]) x[j] = std::min(cup[j], std::max(clo[j], std::round(x[j])));
  }
  bool ok = true;
  for (int i = 0; i < m && ok; ++i) {
    if (fn.rowFn[i] >= 0 || p->rtype[i] == 'N') continue;
    double a = 0;
    for (auto& c : rowsOf(p)[i]) a += c.val * x[c.idx];
    double tol = feastol * (1 + std::fabs(a));
    ok = a >= lo[i] - tol && a <= up[i] + tol;
  }
  if (ok) return true;
  // min sum e_j over the nonlinear columns with -e <= x - x0 <= e, linear rows and bounds
  int ne = nH;
  int nc = n + ne;
  std::vector<double> cost(nc, 0.0), l(nc), u(nc), rl, ru;
  std::vector<HighsInt> st, idx, integ;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) l[j] = clo[j], u[j] = cup[j];
  for (int a = 0; a < ne; ++a) cost[n + a] = 1, l[n + a] = 0, u[n + a] = INFINITY;
  for (int i = 0; i < m; ++i) {
    if (fn.rowFn[i] >= 0 || p->rtype[i] == 'N') continue;
    st.push_back(static_cast<HighsInt>(idx.size()));
    for (auto& c : rowsOf(p)[i]) idx.push_back(c.idx), val.push_back(c.val);
    rl.push_back(lo[i]);
    ru.push_back(up[i]);
  }
  // (a point far out, where a method followed a direction the objective falls along without end,
  // is aimed at within kFar: beyond about 1e20 the targets would read as infinite)
  constexpr double kFar = 1e15;
  for (int a = 0; a < ne; ++a) {
    int j = fn.nlCols[a];
    double t = std::min(kFar, std::max(-kFar, x[j]));
    st.push_back(static_cast<HighsInt>(idx.size()));
    idx.push_back(j), val.push_back(1.0), idx.push_back(n + a), val.push_back(-1.0);
    rl.push_back(-INFINITY), ru.push_back(t);
    st.push_back(static_cast<HighsInt>(idx.size()));
    idx.push_back(j), val.push_back(1.0), idx.push_back(n + a), val.push_back(1.0);
    rl.push_back(t), ru.push_back(INFINITY);
  }
  st.push_back(static_cast<HighsInt>(idx.size()));
  bool mip = std::find(integer.begin(), integer.end(), 1) != integer.end();
  if (mip) {
    integ.assign(nc, kHighsVarTypeContinuous);
    for (int j = 0; j < n; ++j)
      if (integer[j]) integ[j] = kHighsVarTypeInteger;
  }
  if (Highs_passModel(h, nc, static_cast<HighsInt>(rl.size()), static_cast<HighsInt>(idx.size()), 0,
                      kHighsMatrixFormatRowwise, kHighsHessianFormatTriangular, kHighsObjSenseMinimize, 0.0,
                      cost.data(), l.data(), u.data(), rl.data(), ru.data(), st.data(), idx.data(), val.data(),
                      nullptr, nullptr, nullptr, mip ? integ.data() : nullptr) == kHighsStatusError)
    raise(kQlvoErrInternal, "the starting point could not be moved onto the linear rows and bounds");
  highsRun(h);
  HighsInt status = Highs_getModelStatus(h);
  if (status == kHighsModelStatusInfeasible) return false;
  if (status != kHighsModelStatusOptimal)
    raise(kQlvoErrInternal, "no starting point meeting the linear rows and bounds could be found");
  std::vector<double> v(nc);
  Highs_getSolution(h, v.data(), nullptr, nullptr, nullptr);
  for (int j = 0; j < n; ++j) x[j] = integer[j] ? std::round(v[j]) : v[j];
  return true;
}

}  // namespace qlvo
