// Several objectives: priorities from high to low, objectives of equal priority blended by weight;
// each level's optimum is kept within its tolerances while the next levels are solved. Controls set
// for one objective apply while its priority level is solved.
#include "highs/highs.h"

namespace qlvo {

namespace {

void applyOverrides(QLVOprob_s* p, const ObjCtl& oc) {
  for (auto& [id, v] : oc.overrides) {
    int k = caIndex(id);
    CtlValue& dst = p->ctl[controlSlot(id)];
    if (caTable()[k].type == kCaDbl)
      dst.d = v.d;
    else
      dst.i = v.i;
  }
}

// One priority level: the blended objective, solved with the level's controls in force.
void runLevel(void* h, QLVOprob_s* p, const std::shared_ptr<Build>& b, SolveCtx& ctx, RunOut& o,
              const std::string& flags, int threads, const std::vector<int>& order, size_t a, size_t e) {
  std::vector<CtlValue> saved = p->ctl;
  for (size_t q = a; q < e; ++q) applyOverrides(p, p->objCtl[order[q]]);
  try {
    applyOptions(h, p, flags, b->m.mip, threads);
    fireEvent(p, kQlvoCbbeforeobjective);
    runHighs(h, p, std::shared_ptr<HModel>(b, &b->m), ctx, o);
    fireEvent(p, kQlvoCbafterobjective);
  } catch (...) {
    p->ctl = std::move(saved);
    throw;
  }
  p->ctl = std::move(saved);
}

}  // namespace

void runMultiObjective(void* h, QLVOprob_s* p, const std::shared_ptr<Build>& bp, SolveCtx& ctx, RunOut& o,
                       Results& r, const std::string& flags, int threads) {
  Build& b = *bp;
  int k = 1 + static_cast<int>(p->objN.size());
  int n = p->ncols();
  std::vector<int> order(k);
  for (int q = 0; q < k; ++q) order[q] = q;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int c) { return p->objCtl[a].priority > p->objCtl[c].priority; });
  auto coefOf = [&](int q, int j) { return q == 0 ? p->obj[j] : p->objN[q - 1][j]; };
  auto constOf = [&](int q) { return q == 0 ? -p->objConstSlot : p->objCtl[q].rhs; };
  size_t a = 0;
  while (a < order.size()) {
    size_t e = a;
    while (e < order.size() && p->objCtl[order[e]].priority == p->objCtl[order[a]].priority) ++e;
    std::vector<double> c(b.m.ncol, 0.0);
    double off = 0, abstol = 0, reltol = 0;
    for (size_t q = a; q < e; ++q) {
      int ob = order[q];
      double w = p->objCtl[ob].weight;
      for (int j = 0; j < n; ++j) c[j] += w * coefOf(ob, j);
      off += w * constOf(ob);
      abstol = std::max(abstol, p->objCtl[ob].abstol);
      reltol = std::max(reltol, p->objCtl[ob].reltol);
    }
    b.m.cost = c;
    b.m.extCost = nullptr;
    b.m.offset = off;
    runLevel(h, p, bp, ctx, o, flags, threads, order, a, e);
    ObjSolve os;
    Results tmp;
    storeResults(p, b, o, tmp, false);
    os.solvestatus = tmp.solvestatus;
    os.solstatus = tmp.solstatus;
    os.lpstatus = tmp.lpstatus;
    os.mipstatus = tmp.mipstatus;
    os.iter = o.iters;
    os.nodes = o.nodes;
    os.objval = tmp.objval;
    r.perobj.push_back(os);
    if (o.status != kHighsModelStatusOptimal) break;
    double opt = o.obj;
    double tol = std::max(abstol, reltol * std::fabs(opt));
    std::vector<Coef> row;
    for (int j = 0; j < b.m.ncol; ++j)
      if (c[j] != 0) row.push_back(Coef{j, c[j]});
    if (p->sense == 1)
      b.m.addRow(row, -INFINITY, opt - off + tol + 1e-9 * std::max(1.0, std::fabs(opt)));
    else
      b.m.addRow(row, opt - off - tol - 1e-9 * std::max(1.0, std::fabs(opt)), INFINITY);
    a = e;
  }
}

}  // namespace qlvo
