// Bodies of the deprecated lower-case methods on the SLP data kept by the nonlinear handle: variables,
// distribution factors, tolerance sets, delta types, row weights, cascading, penalties, information
// items and the last iteration's solution.
#include "legacy/body.h"

// Batches with an add and a load function (mode 1 add, mode 0 load): the arrays share one count, -1
// when every one is None.
static PyObject *legacy_addloaddfs(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc add = {
        .args = {{"colindex", nullptr, QLG_COLS}, {"rowindex", nullptr, QLG_ROWS}, {"value", nullptr, QLG_DBLS}},
        .one_list = true,
        .parse_msg = "Wrong arguments in adddfs"};
    static constexpr qlg_desc load = {
        .args = {{"colindex", nullptr, QLG_COLS}, {"rowindex", nullptr, QLG_ROWS}, {"value", nullptr, QLG_DBLS}},
        .one_list = true,
        .parse_msg = "Wrong arguments in loaddfs"};
    if (f.prepare(mode ? add : load, args, kwargs) < 0) return nullptr;
    return f.none(mode ? f.call(QPY_NAME(QSLPadddfs), f.n(0), f.ints(0), f.ints(1), f.dbls(2))
                       : f.call(QPY_NAME(QSLPloaddfs), f.n(0), f.ints(0), f.ints(1), f.dbls(2)));
}
QLG_MODE(adddfs, legacy_addloaddfs, 1)
QLG_MODE(loaddfs, legacy_addloaddfs, 0)

#define QLG_VARS_ARGS                                                                                           \
    {                                                                                                           \
        {"colindex", nullptr, QLG_COLS}, {"vartype", nullptr, QLG_INTS}, {"detrow", nullptr, QLG_ROWS},         \
            {"seqnum", nullptr, QLG_INTS}, {"tolindex", nullptr, QLG_INTS}, {"initvalue", nullptr, QLG_DBLS}, { \
            "stepbound", nullptr, QLG_DBLS                                                                      \
        }                                                                                                       \
    }
static PyObject *legacy_addloadvars(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc add = {
        .args = QLG_VARS_ARGS, .one_list = true, .parse_msg = "Wrong arguments in addvars"};
    static constexpr qlg_desc load = {
        .args = QLG_VARS_ARGS, .one_list = true, .parse_msg = "Wrong arguments in loadvars"};
    if (f.prepare(mode ? add : load, args, kwargs) < 0) return nullptr;
    auto fn = mode ? QSLPaddvars : QSLPloadvars;
    return f.none(f.call(mode ? "QSLPaddvars" : "QSLPloadvars", fn, f.n(0), f.ints(0), f.ints(1), f.ints(2), f.ints(3),
                         f.ints(4), f.dbls(5), f.dbls(6)));
}
QLG_MODE(addvars, legacy_addloadvars, 1)
QLG_MODE(loadvars, legacy_addloadvars, 0)

// Tolerance sets of nine values: the list must hold whole sets.
static PyObject *legacy_addloadtolsets(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc add = {
        .args = {{"tol", nullptr, QLG_DBLS, QLG_LATE}}, .one_list = true, .parse_msg = "Wrong arguments in addtolsets"};
    static constexpr qlg_desc load = {.args = {{"tol", nullptr, QLG_DBLS, QLG_LATE}},
                                      .one_list = true,
                                      .parse_msg = "Wrong arguments in loadtolsets"};
    auto whole_sets = [&](int64_t c) {
        if (c >= 0 && c % 9 == 0) return true;
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "The \"tol\" argument should have a multiple of 9 elements");
        return false;
    };
    if (f.prepare(mode ? add : load, args, kwargs) < 0) return nullptr;
    if (f.convert(0, -1) < 0 || !f.has(0)) {
        // the count is the sequence's length, unset (-1) for None or what is no sequence
        PyObject *tol = f.obj(0);
        Py_ssize_t count = tol && tol != Py_None && PySequence_Check(tol) ? PySequence_Size(tol) : -1;
        whole_sets(count);
        return nullptr;
    }
    if (!whole_sets(f.len(0))) return nullptr;
    int sets = (int)(f.len(0) / 9);
    return f.none(mode ? f.call(QPY_NAME(QSLPaddtolsets), sets, f.dbls(0))
                       : f.call(QPY_NAME(QSLPloadtolsets), sets, f.dbls(0)));
}
QLG_MODE(addtolsets, legacy_addloadtolsets, 1)
QLG_MODE(loadtolsets, legacy_addloadtolsets, 0)

QLG_BODY(chgtolset, {.args = {{"tolset", "ntol", QLG_INT}, {"status", nullptr, QLG_OPTINT}, {"tols", nullptr, QLG_OBJ}},
                     .parse_msg = "Wrong arguments in addtolsets"}) {
    int64_t count = 9;
    void *tols = nullptr;
    if (!f.has(2) || conv_obj2arr(f.problem(), &count, f.obj(2), &tols, QPY_CONV_DBL) < 0) {
        if (tols) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &tols);
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "Wrong number of elements in tols (should be 9)");
        return nullptr;
    }
    int rc = f.call(QPY_NAME(QSLPchgtolset), f.i(0), (const int *)f.iptr(1), (const double *)tols);
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &tols);
    return f.none(rc);
}

QLG_BODY(gettolset, {.args = {{"tolset", "nslptol", QLG_INT}, {"tols", nullptr, QLG_OUT_DBLS}},
                     .parse_msg = "Incorrect arguments in gettolset"}) {
    int status = 0;
    if (f.alloc_out(1, 9) < 0 || f.call(QPY_NAME(QSLPgettolset), f.i(0), &status, f.out<double>(1)) < 0) return nullptr;
    return f.ret(PyLong_FromLong(status));
}

QLG_BODY(deltolsets, {.args = {{"tolind", "index", QLG_INTS}}, .parse_msg = "Incorrect arguments to deltolsets"}) {
    return f.none(f.call(QPY_NAME(QSLPdeltolsets), f.n(0), f.ints(0)));
}

QLG_BODY(chgdeltatype,
         {.args = {{"varind", "vars", QLG_COLS}, {"deltatypes", nullptr, QLG_INTS}, {"values", nullptr, QLG_DBLS}},
          .parse_msg = "Wrong arguments in chgdeltatypes"}) {
    return f.none(f.call(QPY_NAME(QSLPchgdeltatype), f.n(0), f.ints(0), f.ints(1), f.dbls(2)));
}

QLG_BODY(chgcascadenlimit, {.args = {{"col", "icol", QLG_COL}, {"limit", "cascadenlimit", QLG_INT}},
                            .parse_msg = "Wrong arguments in chgcascadenlimit"}) {
    return f.none(f.call(QPY_NAME(QSLPchgcascadenlimit), f.i(0), f.i(1)));
}

// The row is converted before the column.
QLG_BODY(chgdf, {.args = {{"col", "colindex", QLG_OBJ}, {"row", "rowindex", QLG_ROW}, {"value", nullptr, QLG_NUM}},
                 .parse_msg = "Wrong arguments in chgdf"}) {
    int col = 0;
    if (ObjInt2int(f.obj(0), f.problem(), &col, QPY_CONV_COL) < 0) return nullptr;
    double *value = f.dptr(2);
    if (f.call(QPY_NAME(QSLPchgdf), col, f.i(1), value) < 0) return nullptr;
    return PyFloat_FromDouble(value ? *value : 0.0);
}

QLG_BODY(getdf, {.args = {{"col", "colindex", QLG_COL}, {"row", "rowindex", QLG_ROW}},
                 .parse_msg = "Incorrect arguments in getdf"}) {
    double value = 0.0;
    if (f.call(QPY_NAME(QSLPgetdf), f.i(0), f.i(1), &value) < 0) return nullptr;
    return PyFloat_FromDouble(value);
}

QLG_BODY(chgrowwt, {.args = {{"row", "rowindex", QLG_ROW}, {"weight", "value", QLG_NUM}},
                    .parse_msg = "Incorrect call to chgrowwt"}) {
    return f.none(f.call(QPY_NAME(QSLPchgrowwt), f.i(0), (const double *)f.dptr(1)));
}

QLG_BODY(getrowwt, {.args = {{"row", "rowindex", QLG_ROW}}, .parse_msg = "Incorrect argument in getmessagetype"}) {
    double weight = 0.0;
    if (f.call(QPY_NAME(QSLPgetrowwt), f.i(0), &weight) < 0) return nullptr;
    return PyFloat_FromDouble(weight);
}

// Calls without arguments on the nonlinear handle: whatever is given is ignored.
#define QLG_SLP_NOARGS(X)             \
    X(cascade, QSLPcascade)           \
    X(cascadeorder, QSLPcascadeorder) \
    X(reinitialize, QSLPreinitialize) \
    X(updatelinearization, QSLPupdatelinearization)
#define QLG_SLP_NOARGS_BODY(name, fn) \
    QLG_BODY(name, qlg_noargs) { return f.none(f.call(QPY_NAME(fn))); }
QLG_SLP_NOARGS(QLG_SLP_NOARGS_BODY)

QLG_BODY(fixpenalties, qlg_noargs) {
    int status = 0;
    if (f.call(QPY_NAME(QSLPfixpenalties), &status) < 0) return nullptr;
    return PyLong_FromLong(status);
}

// An information item: an int (tag 1) or a double (tag 2); another tag fails through the failure exit.
static PyObject *legacy_getcolrowinfo(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc col = {.args = {{"infotype", nullptr, QLG_INT}, {"colindex", nullptr, QLG_COL}},
                                     .one_list = true,
                                     .parse_msg = "Incorrect argument to getcolinfo"};
    static constexpr qlg_desc row = {.args = {{"infotype", nullptr, QLG_INT}, {"rowindex", nullptr, QLG_ROW}},
                                     .one_list = true,
                                     .parse_msg = "Incorrect argument to getrowinfo"};
    if (f.prepare(mode ? row : col, args, kwargs) < 0) return nullptr;
    QLVOalltype item = {};
    if ((mode ? f.call(QPY_NAME(QSLPgetrowinfo), f.i(0), f.i(1), &item)
              : f.call(QPY_NAME(QSLPgetcolinfo), f.i(0), f.i(1), &item)) < 0)
        return nullptr;
    if (item.tag == 1) return PyLong_FromLong(item.value.i);
    if (item.tag == 2) return PyFloat_FromDouble(item.value.d);
    PyErr_Format(qpy_interf_exc, "No value of information type %d", f.i(0));
    return nullptr;
}
QLG_MODE(getcolinfo, legacy_getcolrowinfo, 0)
QLG_MODE(getrowinfo, legacy_getcolrowinfo, 1)

QLG_BODY(getvar, {.args = {{"col", "colindex", QLG_COL}}, .parse_msg = "Incorrect arguments in getvar"}) {
    int detrow = 0, tolset = 0, history = 0, converged = 0, vartype = 0, delta = 0, penaltydelta = 0, updaterow = 0;
    double initstepbound = 0, stepbound = 0, penalty = 0, damp = 0, initial = 0, value = 0, oldvalue = 0;
    if (f.call(QPY_NAME(QSLPgetvar), f.i(0), &detrow, &initstepbound, &stepbound, &penalty, &damp, &initial, &value,
               &tolset, &history, &converged, &vartype, &delta, &penaltydelta, &updaterow, &oldvalue) < 0)
        return nullptr;
    return Py_BuildValue("(iddddddiiiiiiid)", detrow, initstepbound, stepbound, penalty, damp, initial, value, tolset,
                         history, converged, vartype, delta, penaltydelta, updaterow, oldvalue);
}

QLG_BODY(getslpsol, {.args = {{"x", nullptr, QLG_OUT_DBLS},
                              {"slack", nullptr, QLG_OUT_DBLS},
                              {"duals", "dual", QLG_OUT_DBLS},
                              {"djs", "dj", QLG_OUT_DBLS}},
                     .opt = 0}) {
    int64_t rows = 0, cols = 0;
    if (f.attr64(QSLP_ORIGINALROWS, &rows) < 0 || f.attr64(QSLP_ORIGINALCOLS, &cols) < 0) return nullptr;
    if (f.alloc_out(0, cols) < 0 || f.alloc_out(1, rows) < 0 || f.alloc_out(2, rows) < 0 || f.alloc_out(3, cols) < 0)
        return nullptr;
    if (f.call(QPY_NAME(QSLPgetslpsol), f.out<double>(0), f.out<double>(1), f.out<double>(2), f.out<double>(3)) < 0)
        return nullptr;
    return f.done();
}
