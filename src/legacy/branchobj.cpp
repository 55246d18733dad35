// The deprecated lower-case methods of quelvo.branchobj: one or two guarded calls on the object's
// solver object; columns are var objects, names or indices for an object of the problem itself and
// plain integers for one of the presolved problem.
#include "legacy/body.h"

#include <algorithm>

namespace {

constexpr qlg_arg kBranch = {"branch", "ibranch", QLG_INT};

// A negative maximum would size arrays below zero.
bool nonNegative(int v, const char *name) {
    if (v >= 0) return true;
    PyErr_Format(qpy_interf_exc, "Argument '%s' must not be negative", name);
    return false;
}

}  // namespace

QLG_BO_BODY(bo_addbounds, QLG_NOHANDLE_FAIL,
            {.args = {kBranch,
                      {"bndtype", nullptr, QLG_CHARS},
                      {"colind", "bndcol", QLG_BOCOLS},
                      {"bndval", nullptr, QLG_DBLS}}}) {
    return f.none(f.callbo(QPY_NAME(QLVO_bo_addbounds), f.i(0), f.n(0), f.chars(1), f.ints(2), f.dbls(3)));
}

QLG_BO_BODY(bo_addbranches, QLG_NOHANDLE_FAIL, {.args = {{"nbranches", nullptr, QLG_INT}}, .one_list = true}) {
    return f.none(f.callbo(QPY_NAME(QLVO_bo_addbranches), f.i(0)));
}

QLG_BO_BODY(bo_addrows, QLG_NOHANDLE_FAIL,
            {.args = {kBranch,
                      {"rowtype", "rtype", QLG_CHARS},
                      {"rhs", nullptr, QLG_DBLS},
                      {"start", "beg", QLG_INTS},
                      {"colind", "mcol", QLG_BOCOLS, 1},
                      {"rowcoef", "val", QLG_DBLS, 1}}}) {
    return f.none(f.callbo(QPY_NAME(QLVO_bo_addrows), f.i(0), f.n(0), f.n(1), f.chars(1), f.dbls(2), f.ints(3),
                           f.ints(4), f.dbls(5)));
}

// The number of bounds of the branch; at most maxbounds of them are written into the lists.
QLG_BO_BODY(bo_getbounds, QLG_NOHANDLE_FAIL,
            {.args = {kBranch,
                      {"maxbounds", "nbounds_size", QLG_INT},
                      {"bndtype", nullptr, QLG_OUT_CHARS},
                      {"colind", "bndcol", QLG_OUT_BOCOLS},
                      {"bndval", nullptr, QLG_OUT_DBLS}}}) {
    if (!f.has(2) || !f.has(3) || !f.has(4)) {
        PyErr_SetString(qpy_interf_exc,
                        "Arguments 'bndtype', 'colind' and 'bndval' must be lists to receive the bounds");
        return nullptr;
    }
    int branch = f.i(0), max = f.i(1), n = 0;
    if (!nonNegative(max, "maxbounds")) return nullptr;
    if (max == 0) Py_RETURN_NONE;
    if (f.callbo(QPY_NAME(QLVO_bo_getbounds), branch, &n, max, nullptr, nullptr, nullptr) < 0) return nullptr;
    if (n == 0) Py_RETURN_NONE;
    int k = std::min(max, n);
    for (int a = 2; a <= 4; ++a)
        if (f.alloc_out(a, k) < 0) return nullptr;
    if (f.callbo(QPY_NAME(QLVO_bo_getbounds), branch, &n, k, f.out<char>(2), f.out<int>(3), f.out<double>(4)) < 0)
        return nullptr;
    for (int a = 2; a <= 4; ++a) f.set_len(a, std::min(n, k));
    return f.ret(PyLong_FromLong(n));
}

QLG_BO_BODY(bo_getbranches, QLG_NOHANDLE_ZERO, qlg_noargs) {
    int n = 0;
    if (f.callbo(QPY_NAME(QLVO_bo_getbranches), &n) < 0) return nullptr;
    return PyLong_FromLong(n);
}

QLG_BO_BODY(bo_getid, QLG_NOHANDLE_NONE, qlg_noargs) {
    int id = 0;
    if (f.callbo(QPY_NAME(QLVO_bo_getid), &id) < 0) return nullptr;
    return PyLong_FromLong(id);
}

QLG_BO_BODY(bo_getlasterror, QLG_NOHANDLE_FAIL, qlg_noargs) {
    char buf[2048] = {};
    int code = 0;
    if (f.callbo(QPY_NAME(QLVO_bo_getlasterror), &code, buf, (int)sizeof buf, nullptr) < 0) return nullptr;
    return Py_BuildValue("(is)", code, buf);
}

// The rows of the branch: at most maxrows rows and maxcoefs coefficients are written into the lists
// given (a list given as None receives nothing); None when the branch has no rows.
QLG_BO_BODY(bo_getrows, QLG_NOHANDLE_NONE,
            {.args = {kBranch,
                      {"maxrows", "nrows_size", QLG_INT},
                      {"maxcoefs", "nelems_size", QLG_INT},
                      {"rowtype", "rtype", QLG_OUT_CHARS},
                      {"rhs", "rrhs", QLG_OUT_DBLS},
                      {"start", "rbeg", QLG_OUT_INTS},
                      {"colind", "mcol", QLG_OUT_BOCOLS},
                      {"rowcoef", "dval", QLG_OUT_DBLS}}}) {
    int branch = f.i(0), maxrows = f.i(1), maxcoefs = f.i(2), r = 0, c = 0;
    if (!nonNegative(maxrows, "maxrows") || !nonNegative(maxcoefs, "maxcoefs")) return nullptr;
    if (f.callbo(QPY_NAME(QLVO_bo_getrows), branch, &r, maxrows, &c, maxcoefs, nullptr, nullptr, nullptr, nullptr,
                 nullptr) < 0)
        return nullptr;
    r = std::min(r, maxrows);
    c = std::min(c, maxcoefs);
    if (r == 0) Py_RETURN_NONE;  // rows without coefficients are still written
    for (int a = 3; a <= 7; ++a)
        if (f.alloc_out(a, a <= 5 ? r : c) < 0) return nullptr;
    int rows = 0, coefs = 0;
    if (f.callbo(QPY_NAME(QLVO_bo_getrows), branch, &rows, r, &coefs, c, f.out<char>(3), f.out<double>(4),
                 f.out<int>(5), f.out<int>(6), f.out<double>(7)) < 0)
        return nullptr;
    for (int a = 3; a <= 7; ++a) f.set_len(a, a <= 5 ? std::min(rows, r) : std::min(coefs, c));
    return f.done();
}

QLG_BO_BODY(bo_setpreferredbranch, QLG_NOHANDLE_FAIL, {.args = {kBranch}}) {
    return f.none(f.callbo(QPY_NAME(QLVO_bo_setpreferredbranch), f.i(0)));
}

QLG_BO_BODY(bo_setpriority, QLG_NOHANDLE_FAIL, {.args = {{"priority", nullptr, QLG_INT}}, .one_list = true}) {
    return f.none(f.callbo(QPY_NAME(QLVO_bo_setpriority), f.i(0)));
}

QLG_BO_BODY(bo_addcuts, QLG_NOHANDLE_FAIL, {.args = {kBranch, {"cutind", nullptr, QLG_CUTS}}}) {
    return f.none(f.callbo(QPY_NAME(QLVO_bo_addcuts), f.i(0), f.n(0), (const QLVOcut *)f.cuts(1)));
}
