// Bodies of the deprecated lower-case methods that read solutions and bases, evaluate given
// solutions and hand solutions to the library.
#include "legacy/body.h"

// The counts of the problem as loaded (original) or in its current, possibly presolved, state.
struct qlg_sizes {
    int rows = 0, cols = 0;
};
static int read_sizes(qlg_frame &f, bool original, qlg_sizes &s) {
    return f.attr(original ? QLVO_ORIGINALROWS : QLVO_ROWS, &s.rows) < 0 ||
                   f.attr(original ? QLVO_ORIGINALCOLS : QLVO_COLS, &s.cols) < 0
               ? -1
               : 0;
}

/* Solution evaluation: inputs checked against the original counts. */

// Converts the optional column-sized (k) and row-sized (r) inputs against their counts.
static int convert_solution(qlg_frame &f, int k, int r, qlg_sizes &s, bool rows) {
    if (f.attr(QLVO_ORIGINALCOLS, &s.cols) < 0 || (rows && f.attr(QLVO_ORIGINALROWS, &s.rows) < 0)) return -1;
    return f.convert(k, s.cols) < 0 || (r >= 0 && f.convert(r, s.rows) < 0) ? -1 : 0;
}

QLG_BODY(calcobjn, {.args = {{"objidx", nullptr, QLG_INT}, {"solution", nullptr, QLG_DBLS, QLG_LATE}},
                    .opt = 1,
                    .one_list = true}) {
    qlg_sizes s;
    double value = 0;
    if (convert_solution(f, 1, -1, s, false) < 0 || f.call(QPY_NAME(QLVOcalcobjn), f.i(0), f.dbls(1), &value) < 0)
        return nullptr;
    return PyFloat_FromDouble(value);
}

QLG_BODY(calcobjective, {.args = {{"solution", nullptr, QLG_DBLS, QLG_LATE}}, .req = {0, 1}, .one_list = true}) {
    qlg_sizes s;
    double value = 0;
    if (convert_solution(f, 0, -1, s, false) < 0 || f.call(QPY_NAME(QLVOcalcobjective), f.dbls(0), &value) < 0)
        return nullptr;
    return PyFloat_FromDouble(value);
}

QLG_BODY(calcreducedcosts, {.args = {{"duals", nullptr, QLG_DBLS, QLG_LATE},
                                     {"solution", nullptr, QLG_DBLS, QLG_LATE},
                                     {"djs", "calculateddjs", QLG_OUT_DBLS}}}) {
    qlg_sizes s;
    if (!f.has(0) || !f.has(2)) {
        qo_PyErr_MissingArgs("duals", "djs", nullptr);
        return nullptr;
    }
    if (convert_solution(f, 1, 0, s, true) < 0 || f.alloc_out(2, s.cols) < 0 ||
        f.call(QPY_NAME(QLVOcalcreducedcosts), f.dbls(0), f.dbls(1), f.out<double>(2)) < 0)
        return nullptr;
    return f.done();
}

QLG_BODY(calcslacks, {.args = {{"solution", nullptr, QLG_DBLS, QLG_LATE}, {"slacks", "calculatedslacks", QLG_OUT_DBLS}},
                      .req = {0, 2}}) {
    qlg_sizes s;
    if (convert_solution(f, 0, -1, s, true) < 0 || f.alloc_out(1, s.rows) < 0 ||
        f.call(QPY_NAME(QLVOcalcslacks), f.dbls(0), f.out<double>(1)) < 0)
        return nullptr;
    return f.done();
}

QLG_BODY(calcsolinfo, {.args = {{"solution", nullptr, QLG_DBLS, QLG_LATE},
                                {"duals", "dual", QLG_DBLS, QLG_LATE},
                                {"property", nullptr, QLG_INT}},
                       .req = {0, 2}}) {
    qlg_sizes s;
    double value = 0;
    if (convert_solution(f, 0, 1, s, true) < 0 ||
        f.call(QPY_NAME(QLVOcalcsolinfo), f.dbls(0), f.dbls(1), f.i(2), &value) < 0)
        return nullptr;
    return PyFloat_FromDouble(value);
}

/* Solutions handed to the library. */

QLG_BODY(addmipsol, {.args = {{"solval", "mipsolval", QLG_DBLS, QLG_LATE},
                              {"colind", "mipsolcol", QLG_COLS, QLG_LATE},
                              {"name", "solname", QLG_OBJ}},
                     .opt = 1,
                     .req = {0, 1}}) {
    // Without columns the values are a whole solution: one per column of the problem as loaded.
    int64_t n = -1;
    if (!f.has(1)) {
        int cols = 0;
        if (f.attr(QLVO_ORIGINALCOLS, &cols) < 0) return nullptr;
        n = cols;
    }
    if (f.convert(0, n) < 0 || f.convert(1, f.len(0)) < 0) return nullptr;
    const char *name = nullptr;
    PyObject *nameobj = f.obj(2);
    if (nameobj && nameobj != Py_None && !(name = PyUnicode_AsUTF8(nameobj))) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOaddmipsol), (int)f.len(0), f.dbls(0), f.ints(1), name));
}

QLG_BODY(crossoverlpsol, qlg_noargs) {
    int status = 0;
    if (f.call(QPY_NAME(QLVOcrossoverlpsol), &status) < 0) return nullptr;
    return PyLong_FromLong(status);
}

/* Bases. */

static constexpr qlg_desc qlg_basis = {
    .args = {{"rowstat", "rstatus", QLG_OUT_INTS}, {"colstat", "cstatus", QLG_OUT_INTS}}};
QLG_DOC(getpresolvebasis, qlg_basis)
QLG_DOC(getbasis, qlg_basis)

// getbasis (mode 0, the problem as loaded) and getpresolvebasis (mode 1, the presolved problem).
static PyObject *legacy_getbasis(qlg_frame &f, PyObject *args, PyObject *kwargs, int presolved) {
    qlg_sizes s;
    if (read_sizes(f, !presolved, s) < 0 || f.prepare(qlg_basis, args, kwargs) < 0 || f.alloc_out(0, s.rows) < 0 ||
        f.alloc_out(1, s.cols) < 0)
        return nullptr;
    int rc = presolved ? f.call(QPY_NAME(QLVOgetpresolvebasis), f.out<int>(0), f.out<int>(1))
                       : f.call(QPY_NAME(QLVOgetbasis), f.out<int>(0), f.out<int>(1));
    return rc < 0 ? nullptr : f.done();
}
QLG_MODE(getbasis, legacy_getbasis, 0)
QLG_MODE(getpresolvebasis, legacy_getbasis, 1)

// A row or column given as an index, a name or an object; None stands for -1.
static int index_or_none(qlg_frame &f, PyObject *obj, int code, int *index) {
    *index = -1;
    return obj == Py_None ? 0 : ObjInt2int(obj, f.problem(), index, code);
}

QLG_BODY(getbasisval, {.args = {{"row", nullptr, QLG_OBJ}, {"col", "column", QLG_OBJ}}}) {
    int row = -1, col = -1, rowstat = 0, colstat = 0;
    if (index_or_none(f, f.obj(0), QPY_CONV_ROW, &row) < 0 || index_or_none(f, f.obj(1), QPY_CONV_COL, &col) < 0)
        return nullptr;
    if (f.call(QPY_NAME(QLVOgetbasisval), row, col, row >= 0 ? &rowstat : nullptr, col >= 0 ? &colstat : nullptr) < 0)
        return nullptr;
    return Py_BuildValue("(ii)", rowstat, colstat);
}

/* Solution vectors and single values. */

static constexpr qlg_desc qlg_lpsol = {.args = {{"x", nullptr, QLG_OUT_DBLS},
                                                {"slack", nullptr, QLG_OUT_DBLS},
                                                {"duals", "dual", QLG_OUT_DBLS},
                                                {"djs", "dj", QLG_OUT_DBLS}},
                                       .opt = 0};
QLG_DOC(getlastbarsol, qlg_lpsol)
QLG_DOC(getpresolvesol, qlg_lpsol)
QLG_DOC(getlpsol, qlg_lpsol)

// getlpsol (mode 0), getpresolvesol (1, the presolved problem's vectors) and getlastbarsol (2, also
// the barrier status).
static PyObject *legacy_lpsol(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    qlg_sizes s;
    if (f.prepare(qlg_lpsol, args, kwargs) < 0 || read_sizes(f, mode != 1, s) < 0 || f.alloc_out(0, s.cols) < 0 ||
        f.alloc_out(1, s.rows) < 0 || f.alloc_out(2, s.rows) < 0 || f.alloc_out(3, s.cols) < 0)
        return nullptr;
    double *x = f.out<double>(0), *slack = f.out<double>(1), *duals = f.out<double>(2), *djs = f.out<double>(3);
    int status = 0;
    int rc = mode == 0   ? f.call(QPY_NAME(QLVOgetlpsol), x, slack, duals, djs)
             : mode == 1 ? f.call(QPY_NAME(QLVOgetpresolvesol), x, slack, duals, djs)
                         : f.call(QPY_NAME(QLVOgetlastbarsol), x, slack, duals, djs, &status);
    if (rc < 0) return nullptr;
    return mode == 2 ? f.ret(PyLong_FromLong(status)) : f.done();
}
QLG_MODE(getlpsol, legacy_lpsol, 0)
QLG_MODE(getpresolvesol, legacy_lpsol, 1)
QLG_MODE(getlastbarsol, legacy_lpsol, 2)

// The row or column of a single-value query: -1 for None, else an index of the problem as loaded.
static int solval_index(qlg_frame &f, PyObject *obj, int code, int count, int *index) {
    if (index_or_none(f, obj, code, index) < 0 || (obj != Py_None && (*index < 0 || *index >= count))) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "Invalid row or column index");
        return -1;
    }
    return 0;
}

static constexpr qlg_desc qlg_solval = {.args = {{"col", "column", QLG_OBJ}, {"row", nullptr, QLG_OBJ}}};
QLG_DOC(getmipsolval, qlg_solval)
QLG_DOC(getlpsolval, qlg_solval)

// getlpsolval (mode 0) and getmipsolval (1): values of one column and one row, -1e20 where not asked for.
static PyObject *legacy_solval(qlg_frame &f, PyObject *args, PyObject *kwargs, int mip) {
    const char *text = !mip && f.problem()->parent ? "use problem.getCallbackSolution and related functions instead"
                                                   : "use problem.getSolution and related functions instead";
    if (warnDeprec(9, 5, text) != 0) return nullptr;
    qlg_sizes s;
    int col = -1, row = -1;
    if (f.prepare(qlg_solval, args, kwargs) < 0 || read_sizes(f, true, s) < 0 ||
        solval_index(f, f.obj(1), QPY_CONV_ROW, s.rows, &row) < 0 ||
        solval_index(f, f.obj(0), QPY_CONV_COL, s.cols, &col) < 0)
        return nullptr;
    double x = -1e20, slack = -1e20, dual = -1e20, dj = -1e20;
    // A column's value and reduced cost, a row's slack and dual.
    double *px = col >= 0 ? &x : nullptr, *pdj = col >= 0 ? &dj : nullptr;
    double *pslack = row >= 0 ? &slack : nullptr, *pdual = row >= 0 ? &dual : nullptr;
    int c = col >= 0 ? col : 0, r = row >= 0 ? row : 0;
    if (mip) {
        if (f.call(QPY_NAME(QLVOgetmipsolval), c, r, px, pslack) < 0) return nullptr;
        return Py_BuildValue("(dd)", x, slack);
    }
    if (f.call(QPY_NAME(QLVOgetlpsolval), c, r, px, pslack, pdual, pdj) < 0) return nullptr;
    return Py_BuildValue("(dddd)", x, slack, dual, dj);
}
QLG_MODE(getlpsolval, legacy_solval, 0)
QLG_MODE(getmipsolval, legacy_solval, 1)
