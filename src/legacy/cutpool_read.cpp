// Bodies of the deprecated lower-case methods that list and read cuts of the pool and of the node
// problem: poolcut objects for the handles, at most a caller's maximum of them.
#include "legacy/body.h"

#include <algorithm>

// Pool cuts of the selection violated by at least delta: the full count, and at most maxcuts cuts and
// violations in the lists.
QLG_BODY(getcpcutlist, {.args = {{"cuttype", "itype", QLG_INT},
                                 {"interp", nullptr, QLG_INT},
                                 {"delta", nullptr, QLG_DBL},
                                 {"maxcuts", "size", QLG_INT},
                                 {"cutind", nullptr, QLG_OUT_CUTS},
                                 {"viol", nullptr, QLG_OUT_DBLS}}}) {
    int n = 0;
    if (f.call(QPY_NAME(QLVOgetcpcutlist_witharraysizes), f.i(0), f.i(1), f.d(2), &n, 0, nullptr, (int64_t)0, nullptr,
               (int64_t)0) < 0)
        return nullptr;
    int k = std::max(0, std::min(n, f.i(3)));
    if (f.alloc_out(4, k, true) < 0 || f.alloc_out(5, k, true) < 0 ||
        f.call(QPY_NAME(QLVOgetcpcutlist_witharraysizes), f.i(0), f.i(1), f.d(2), &n, k, f.out<QLVOcut>(4), (int64_t)k,
               f.out<double>(5), (int64_t)k) < 0)
        return nullptr;
    f.set_len(4, n);
    f.set_len(5, n);
    return f.ret(PyLong_FromLong(n));
}

// Active cuts of the node problem: the full count, at most maxcuts of them in the list.
QLG_BODY(getcutlist, {.args = {{"cuttype", "itype", QLG_INT},
                               {"interp", nullptr, QLG_INT},
                               {"maxcuts", "size", QLG_INT},
                               {"cutind", nullptr, QLG_OUT_CUTS}}}) {
    int n = 0;
    if (f.call(QPY_NAME(QLVOgetcutlist_witharraysizes), f.i(0), f.i(1), &n, 0, nullptr, (int64_t)0) < 0) return nullptr;
    int k = std::max(0, std::min(n, f.i(2)));
    if (f.alloc_out(3, k, true) < 0 ||
        f.call(QPY_NAME(QLVOgetcutlist_witharraysizes), f.i(0), f.i(1), &n, k, f.out<QLVOcut>(3), (int64_t)k) < 0)
        return nullptr;
    f.set_len(3, n);
    return f.ret(PyLong_FromLong(n));
}

// The data of pool cuts: every start offset (n + 1), at most maxcoefs columns and coefficients.
QLG_BODY(getcpcuts, {.args = {{"rowind", "index", QLG_CUTS},
                              {"maxcoefs", "size", QLG_INT64},
                              {"cuttype", "type", QLG_OUT_INTS},
                              {"rowtype", "rtype", QLG_OUT_CHARS},
                              {"start", "mstart", QLG_OUT_INT64S},
                              {"colind", "mcols", QLG_OUT_COLS},
                              {"cutcoef", "dmatval", QLG_OUT_DBLS},
                              {"rhs", "drhs", QLG_OUT_DBLS}}}) {
    // Without cuts there is no count to size the arrays by.
    if (!f.has(0)) {
        qo_PyErr_MissingArgs("rowind", nullptr);
        return nullptr;
    }
    int64_t n = f.n64(0);
    const QLVOcut *cuts = (const QLVOcut *)f.cuts(0);
    if (f.alloc_out(4, n + 1, true) < 0 ||
        f.call(QPY_NAME(QLVOgetcpcuts64_witharraysizes), cuts, n, (int)n, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, f.out<int64_t>(4), n + 1, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0) < 0)
        return nullptr;
    int64_t total = std::max<int64_t>(f.out<int64_t>(4)[n], 0);
    if (f.alloc_out(2, n, true) < 0 || f.alloc_out(3, n, true) < 0 || f.alloc_out(5, total, true) < 0 ||
        f.alloc_out(6, total, true) < 0 || f.alloc_out(7, n, true) < 0 ||
        f.call(QPY_NAME(QLVOgetcpcuts64_witharraysizes), cuts, n, (int)n, total, f.out<int>(2), n, f.out<char>(3), n,
               f.out<int64_t>(4), n + 1, f.out<int>(5), total, f.out<double>(6), total, f.out<double>(7), n) < 0)
        return nullptr;
    f.set_len(5, std::min(total, f.l(1)));
    f.set_len(6, std::min(total, f.l(1)));
    return f.done();
}

// The row of each cut in the node problem (-1: not loaded).
QLG_BODY(getcutmap, {.args = {{"cutind", "cuts", QLG_CUTS}, {"cutmap", nullptr, QLG_OUT_INTS}}}) {
    if (!f.has(0)) {
        qo_PyErr_MissingArgs("cutind", nullptr);
        return nullptr;
    }
    int64_t n = f.n64(0);
    if (f.alloc_out(1, n, true) < 0 ||
        f.call(QPY_NAME(QLVOgetcutmap_witharraysizes), (int)n, (const QLVOcut *)f.cuts(0), n, f.out<int>(1), n) < 0)
        return nullptr;
    return f.done();
}

QLG_BODY(getcutslack, {.args = {{"cutind", "cut", QLG_OBJ}}}) {
    void *cut = nullptr;
    if (!PyObject_TypeCheck(f.obj(0), &qpy_poolcut_Type) || qpy_getPoolCut(f.obj(0), &cut) < 0) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "getcutslack must be provided a single cut as the only argument");
        return nullptr;
    }
    double slack = 0;
    if (f.call(QPY_NAME(QLVOgetcutslack), (QLVOcut)cut, &slack) < 0) return nullptr;
    return PyFloat_FromDouble(slack);
}
