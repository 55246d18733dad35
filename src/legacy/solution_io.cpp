// Bodies of the deprecated lower-case methods that load bases and solutions into the library, read the
// last MIP solution and map rows and columns to the presolved problem.
#include "legacy/body.h"

#include <algorithm>

// loadbasis (mode 0: ORIGINALROWS, ORIGINALCOLS statuses) and loadpresolvebasis (mode 1: ROWS, COLS).
// Statuses go through the row and column converters: plain integers load unchanged.
static constexpr qlg_desc qlg_loadbasis = {
    .args = {{"rowstat", "rstatus", QLG_ROWS, 0}, {"colstat", "cstatus", QLG_COLS, 1}},
    .req = {0, 2},
    .counts = {QLVO_ORIGINALROWS, QLVO_ORIGINALCOLS}};
QLG_DOC(loadbasis, qlg_loadbasis)
static constexpr qlg_desc qlg_loadpresolvebasis = {
    .args = {{"rowstat", "rstatus", QLG_ROWS, 0}, {"colstat", "cstatus", QLG_COLS, 1}},
    .req = {0, 2},
    .counts = {QLVO_ROWS, QLVO_COLS}};
QLG_DOC(loadpresolvebasis, qlg_loadpresolvebasis)

static PyObject *legacy_loadbasis(PyObject *self, PyObject *args, PyObject *kwargs,
                                  int mode){QPY_TRY{qlg_frame f((problem_s *)self);
if (f.prepare(mode == 0 ? qlg_loadbasis : qlg_loadpresolvebasis, args, kwargs) < 0) return nullptr;
int64_t rows = f.n64(0), cols = f.n64(1);
int rc = mode == 0 ? f.call(QPY_NAME(QLVOloadbasis_witharraysizes), f.ints(0), rows, f.ints(1), cols)
                   : f.call(QPY_NAME(QLVOloadpresolvebasis_witharraysizes), f.ints(0), rows, f.ints(1), cols);
return f.none(rc);
}
QPY_CATCH(nullptr)
}
PyObject *qlg_body_loadbasis(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_loadbasis(self, args, kwargs, 0);
}
PyObject *qlg_body_loadpresolvebasis(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_loadbasis(self, args, kwargs, 1);
}

// Row-sized arrays share group 0 (ORIGINALROWS), column-sized ones group 1 (ORIGINALCOLS).
QLG_BODY(loadlpsol, {.args = {{"x", nullptr, QLG_DBLS, 1},
                              {"slack", nullptr, QLG_DBLS, 0},
                              {"duals", "dual", QLG_DBLS, 0},
                              {"djs", "dj", QLG_DBLS, 1}},
                     .opt = 0,
                     .counts = {QLVO_ORIGINALROWS, QLVO_ORIGINALCOLS}}) {
    int status = 0;
    auto len = [&](int k) { return f.dbls(k) ? f.n64(k == 0 || k == 3 ? 1 : 0) : (int64_t)0; };
    int rc = f.call(QPY_NAME(QLVOloadlpsol_witharraysizes), f.dbls(0), len(0), f.dbls(1), len(1), f.dbls(2), len(2),
                    f.dbls(3), len(3), &status);
    return rc < 0 ? nullptr : PyLong_FromLong(status);
}

QLG_BODY(loadmipsol, {.args = {{"x", "dsol", QLG_DBLS}}, .counts = {QLVO_ORIGINALCOLS}}) {
    if (!f.has(0)) {
        PyErr_SetString(qpy_interf_exc, "Must provide argument dsol");
        return nullptr;
    }
    int status = -1;
    int rc = f.call(QPY_NAME(QLVOloadmipsol_witharraysizes), f.dbls(0), f.n64(0), &status);
    return rc < 0 ? nullptr : PyLong_FromLong(status);
}

// Position of each row and column in the presolved problem.
QLG_BODY(getpresolvemap, {.args = {{"rowmap", nullptr, QLG_OUT_INTS}, {"colmap", nullptr, QLG_OUT_INTS}},
                          .req = {0, 2},
                          .one_list = true,
                          .counts = {QLVO_ROWS, QLVO_COLS}}) {
    int64_t rows = f.n64(0), cols = f.n64(1);
    if (f.alloc_out(0, rows) < 0 || f.alloc_out(1, cols) < 0 ||
        f.call(QPY_NAME(QLVOgetpresolvemap_witharraysizes), f.out<int>(0), rows, f.out<int>(1), cols) < 0)
        return nullptr;
    return f.done();
}

// A row of the original problem in terms of the presolved one: (right-hand side, status), with the
// columns (plain presolved indices) and coefficients in the lists, at most maxcoefs of them. The arrays
// hold COLS entries, the most a presolved row can have, and the library is given that room.
QLG_BODY(presolverow, {.args = {{"rowtype", "qrtype", QLG_CHAR},
                                {"origcolind", "mcolso", QLG_COLS},
                                {"origrowcoef", "dvalo", QLG_DBLS},
                                {"origrhs", "drhso", QLG_DBL},
                                {"maxcoefs", "maxcoeffs", QLG_INT},
                                {"colind", "mcolsp", QLG_OUT_INTS},
                                {"rowcoef", "dvalp", QLG_OUT_DBLS}}}) {
    if (!f.has(1) || !f.has(2) || !f.has(5) || !f.has(6)) {
        qo_PyErr_MissingArgs("origcolind", "origrowcoef", "colind", "rowcoef", nullptr);
        return nullptr;
    }
    int cols = 0, npres = 0, status = 0;
    double rhs = 0;
    if (f.attr(QLVO_COLS, &cols) < 0 || f.alloc_out(5, cols) < 0 || f.alloc_out(6, cols) < 0) return nullptr;
    int maxcoefs = std::min(f.i(4), cols);
    if (f.call(QPY_NAME(QLVOpresolverow_witharraysizes), (char)f.i(0), f.n(0), f.ints(1), f.n64(0), f.dbls(2), f.n64(0),
               f.d(3), cols, &npres, f.out<int>(5), (int64_t)cols, f.out<double>(6), (int64_t)cols, &rhs, &status) < 0)
        return nullptr;
    f.set_len(5, std::min(npres, maxcoefs));
    f.set_len(6, std::min(npres, maxcoefs));
    return f.ret(Py_BuildValue("(di)", rhs, status));
}

// The last MIP solution: x (ORIGINALCOLS values) and slack (ORIGINALROWS values), each when given.
static constexpr qlg_desc qlg_mipsol = {
    .args = {{"x", nullptr, QLG_OUT_DBLS}, {"slack", nullptr, QLG_OUT_DBLS}}, .opt = 0, .one_list = true};
QLG_DOC(getmipsol, qlg_mipsol)

PyObject *qlg_body_getmipsol(PyObject *self, PyObject *args, PyObject *kwargs) {
    QPY_TRY {
        if (warnDeprec(9, 5, "use problem.getSolution and related functions instead") != 0) return nullptr;
        qlg_frame f((problem_s *)self);
        int rows = 0, cols = 0;
        if (f.prepare(qlg_mipsol, args, kwargs) < 0 || f.attr(QLVO_ORIGINALROWS, &rows) < 0 ||
            f.attr(QLVO_ORIGINALCOLS, &cols) < 0 || f.alloc_out(0, cols) < 0 || f.alloc_out(1, rows) < 0)
            return nullptr;
        if (f.call(QPY_NAME(QLVOgetmipsol), f.out<double>(0), f.out<double>(1)) < 0) return nullptr;
        return f.done();
    }
    QPY_CATCH(nullptr)
}
