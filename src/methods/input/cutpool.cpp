// The cut pool: cuts added to the pool (managed or stored), to and from a node problem, listed and read.
// Cuts are poolcut objects carrying the library's handle; a handle whose cut is gone is refused by the
// library.
#include "methods/input/input.h"

#define QPY_A(k, ptr) f.ptr(k), f.len(k)
#define QPY_CUT_DOC(sig, what) sig "\nPurpose: " what "\nTopic areas: cuts (node callbacks of a search)."

static QLVOcut *handles(qpy_frame &f, int k) { return (QLVOcut *)f.cuts(k); }

QPY_METHOD(addManagedCuts,
           .args = {{"globalvalid", QPY_INT},
                    {"rowtype", QPY_CHARS},
                    {"rhs", QPY_DBLS},
                    {"start", QPY_INT64S},
                    {"colind", QPY_COLS, QPY_ANYSTATE},
                    {"cutcoef", QPY_DBLS}},
           .same = {{1, 2}},
           .doc = QPY_CUT_DOC("addManagedCuts(globalvalid, rowtype, rhs, start, colind, cutcoef)",
                              "gives the solver cuts to manage; they join the model as rows at every later solve, "
                              "so they must be valid inequalities.")) {
    return f.none(f.call(QLVOaddmanagedcuts64_witharraysizes, f.i(0), (int)f.n(0), QPY_A(1, chars), QPY_A(2, dbls),
                         QPY_A(3, int64s), QPY_A(4, ints), QPY_A(5, dbls)));
}

QPY_METHOD(addCuts,
           .args = {{"cuttype", QPY_INTS},
                    {"rowtype", QPY_CHARS},
                    {"rhs", QPY_DBLS},
                    {"start", QPY_INT64S},
                    {"colind", QPY_COLS},
                    {"cutcoef", QPY_DBLS}},
           .same = {{0, 1, 2}},
           .doc = QPY_CUT_DOC("addCuts(cuttype, rowtype, rhs, start, colind, cutcoef)",
                              "adds cuts to the node problem of a running search.")) {
    return f.none(f.call(QLVOaddcuts64_witharraysizes, (int)f.n(0), QPY_A(0, ints), QPY_A(1, chars), QPY_A(2, dbls),
                         QPY_A(3, int64s), QPY_A(4, ints), QPY_A(5, dbls)));
}

QPY_METHOD(storeCuts,
           .args = {{"nodups", QPY_INT},
                    {"cuttype", QPY_INTS},
                    {"rowtype", QPY_CHARS},
                    {"rhs", QPY_DBLS},
                    {"start", QPY_INT64S},
                    {"colind", QPY_INTS},
                    {"cutcoef", QPY_DBLS}},
           .same = {{1, 2, 3}},
           .doc = QPY_CUT_DOC("storeCuts(nodups, cuttype, rowtype, rhs, start, colind, cutcoef)",
                              "stores cuts in the pool and returns a poolcut per cut (nodups 0 keeps duplicates, 1 "
                              "drops duplicates of the same type, 2 of any type; a dropped cut's poolcut is "
                              "empty).")) {
    int64_t n = f.n(0);
    std::vector<void *> h((size_t)n, nullptr);
    if (f.call(QLVOstorecuts64_witharraysizes, (int)n, f.i(0), QPY_A(1, ints), QPY_A(2, chars), QPY_A(3, dbls),
               QPY_A(4, int64s), (QLVOcut *)h.data(), n, QPY_A(5, ints), QPY_A(6, dbls)) < 0)
        return nullptr;
    return qpy_ret(h);
}

QPY_METHOD(loadCuts, .args = {{"cutind", QPY_CUTS}, {"cuttype", QPY_INT, QPY_OPT}, {"interp", QPY_INT, QPY_OPT}},
           .doc = QPY_CUT_DOC("loadCuts(cutind, cuttype=0, interp=-1)", "loads pool cuts into the node problem.")) {
    return f.none(f.call(QLVOloadcuts_witharraysizes, f.i(1, 0), f.i(2, -1), (int)f.len(0), handles(f, 0), f.len(0)));
}

QPY_METHOD(delCuts,
           .args = {{"basis", QPY_INT},
                    {"cuttype", QPY_INT, QPY_OPT},
                    {"interp", QPY_INT, QPY_OPT},
                    {"delta", QPY_DBL, QPY_OPT},
                    {"cutind", QPY_CUTS, QPY_OPT}},
           .doc = QPY_CUT_DOC("delCuts(basis, cuttype=0, interp=-1, delta=-quelvo.infinity, cutind=None)",
                              "deletes cuts from the node problem (cutind None: all selected cuts).")) {
    int n = f.has(4) ? (int)f.len(4) : -1;
    return f.none(
        f.call(QLVOdelcuts_witharraysizes, f.i(0), f.i(1, 0), f.i(2, -1), f.d(3, -1e20), n, handles(f, 4), f.len(4)));
}

QPY_METHOD(delCPCuts,
           .args = {{"cuttype", QPY_INT, QPY_OPT}, {"interp", QPY_INT, QPY_OPT}, {"cutind", QPY_CUTS, QPY_OPT}},
           .doc = QPY_CUT_DOC("delCPCuts(cuttype=0, interp=-1, cutind=None)",
                              "deletes cuts from the pool (cutind None: all selected cuts); their poolcuts become "
                              "stale.")) {
    int n = f.has(2) ? (int)f.len(2) : -1;
    return f.none(f.call(QLVOdelcpcuts_witharraysizes, f.i(0, 0), f.i(1, -1), n, handles(f, 2), f.len(2)));
}

QPY_METHOD(getCutList, .args = {{"cuttype", QPY_INT, QPY_OPT}, {"interp", QPY_INT, QPY_OPT}},
           .doc = QPY_CUT_DOC("getCutList(cuttype=0, interp=-1)", "the active cuts of the node problem.")) {
    int n = 0;
    if (f.call(QLVOgetcutlist_witharraysizes, f.i(0, 0), f.i(1, -1), &n, 0, nullptr, (int64_t)0) < 0) return nullptr;
    std::vector<void *> h((size_t)std::max(n, 0), nullptr);
    if (n > 0 &&
        f.call(QLVOgetcutlist_witharraysizes, f.i(0, 0), f.i(1, -1), &n, n, (QLVOcut *)h.data(), (int64_t)h.size()) < 0)
        return nullptr;
    return qpy_ret(h);
}

QPY_METHOD(getCPCutList,
           .args = {{"cuttype", QPY_INT, QPY_OPT}, {"interp", QPY_INT, QPY_OPT}, {"delta", QPY_DBL, QPY_OPT}},
           .doc = QPY_CUT_DOC("getCPCutList(cuttype=0, interp=-1, delta=-quelvo.infinity)",
                              "the pool cuts of the selection violated by at least delta at the current solution, "
                              "and their violations: (list of poolcut, list of float).")) {
    int n = 0, t = f.i(0, 0), ip = f.i(1, -1);
    double delta = f.d(2, -1e20);
    if (f.call(QLVOgetcpcutlist_witharraysizes, t, ip, delta, &n, 0, nullptr, (int64_t)0, nullptr, (int64_t)0) < 0)
        return nullptr;
    size_t m = (size_t)std::max(n, 0);
    std::vector<void *> h(m, nullptr);
    std::vector<double> viol(m, 0.0);
    if (m && f.call(QLVOgetcpcutlist_witharraysizes, t, ip, delta, &n, (int)m, (QLVOcut *)h.data(), (int64_t)m,
                    viol.data(), (int64_t)m) < 0)
        return nullptr;
    return qpy_ret_tuple(h, viol);
}

QPY_METHOD(getCPCuts, .args = {{"rowind", QPY_CUTS}},
           .doc = QPY_CUT_DOC("getCPCuts(rowind)",
                              "the data of pool cuts: (cuttype, rowtype, start, colind, cutcoef, rhs).")) {
    int64_t n = f.len(0);
    std::vector<int> type((size_t)n);
    std::vector<char> rt((size_t)n);
    std::vector<int64_t> start((size_t)n + 1, 0);
    std::vector<double> rhs((size_t)n);
    if (f.call(QLVOgetcpcuts64_witharraysizes, handles(f, 0), n, (int)n, (int64_t)0, type.data(), n, rt.data(), n,
               start.data(), n + 1, nullptr, (int64_t)0, nullptr, (int64_t)0, rhs.data(), n) < 0)
        return nullptr;
    int64_t total = start[(size_t)n];
    if (total < 0) return PyErr_SetString(qpy_interf_exc, "negative coefficient count from the library"), nullptr;
    std::vector<int> col((size_t)total);
    std::vector<double> coef((size_t)total);
    if (total > 0 && f.call(QLVOgetcpcuts64_witharraysizes, handles(f, 0), n, (int)n, total, type.data(), n, rt.data(),
                            n, start.data(), n + 1, col.data(), total, coef.data(), total, rhs.data(), n) < 0)
        return nullptr;
    return qpy_ret_tuple(type, rt, start, col, coef, rhs);
}

QPY_METHOD(getCutSlack, .args = {{"cutind", QPY_OBJ}},
           .doc = QPY_CUT_DOC("getCutSlack(cutind)",
                              "the slack (rhs - activity) of a pool cut at the current solution.")) {
    PyObject *o = f.obj(0);
    if (Py_TYPE(o) != &qpy_poolcut_Type) {
        PyErr_SetString(qpy_interf_exc, "Error in argument 'cutind': Value is not a poolcut object");
        return nullptr;
    }
    double slack = 0;
    if (f.call(QLVOgetcutslack, (QLVOcut)poolcut_getcut(o), &slack) < 0) return nullptr;
    return qpy_ret(slack);
}

QPY_METHOD(getCutMap, .args = {{"cutind", QPY_CUTS}},
           .doc = QPY_CUT_DOC("getCutMap(cutind)", "the row of each cut in the node problem (-1: not loaded).")) {
    std::vector<int> map((size_t)f.len(0), -1);
    if (f.call(QLVOgetcutmap_witharraysizes, (int)f.len(0), handles(f, 0), f.len(0), map.data(), (int64_t)map.size()) <
        0)
        return nullptr;
    return qpy_ret(map);
}

PyMethodDef qpy_problem_cutpool_methods[] = {
    QPY_ROW(addManagedCuts), QPY_ROW(addCuts),     QPY_ROW(storeCuts),  QPY_ROW(loadCuts),
    QPY_ROW(delCuts),        QPY_ROW(delCPCuts),   QPY_ROW(getCutList), QPY_ROW(getCPCutList),
    QPY_ROW(getCPCuts),      QPY_ROW(getCutSlack), QPY_ROW(getCutMap),  {nullptr, nullptr, 0, nullptr}};
