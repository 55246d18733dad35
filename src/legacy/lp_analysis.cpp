// Bodies of the deprecated lower-case methods that analyse a solved linear problem: sensitivity
// ranges, pivots, the unbounded vector and whether there are rays. Rows and columns of the combined
// space (rows, spare rows, then columns) come back as the problem's constraint and var objects.
#include "legacy/body.h"

#include <algorithm>

// objsa (mode 0, columns) and rhssa (mode 1, rows): any argument None names all three.
static constexpr qlg_desc qlg_objsa = {
    .args = {{"colind", "mindex", QLG_COLS}, {"lower", nullptr, QLG_OUT_DBLS}, {"upper", nullptr, QLG_OUT_DBLS}},
    .req = {0, 3}};
QLG_DOC(objsa, qlg_objsa)
static constexpr qlg_desc qlg_rhssa = {
    .args = {{"rowind", "mindex", QLG_ROWS}, {"lower", nullptr, QLG_OUT_DBLS}, {"upper", nullptr, QLG_OUT_DBLS}},
    .req = {0, 3}};
QLG_DOC(rhssa, qlg_rhssa)

static PyObject *legacy_objrhssa(PyObject *self, PyObject *args, PyObject *kwargs,
                                 int mode){QPY_TRY{qlg_frame f((problem_s *)self);
if (f.prepare(mode == 0 ? qlg_objsa : qlg_rhssa, args, kwargs) < 0) return nullptr;
int64_t n = f.n64(0);
if (f.alloc_out(1, n) < 0 || f.alloc_out(2, n) < 0) return nullptr;
int rc =
    mode == 0
        ? f.call(QPY_NAME(QLVOobjsa_witharraysizes), (int)n, f.ints(0), n, f.out<double>(1), n, f.out<double>(2), n)
        : f.call(QPY_NAME(QLVOrhssa_witharraysizes), (int)n, f.ints(0), n, f.out<double>(1), n, f.out<double>(2), n);
return rc < 0 ? nullptr : f.done();
}
QPY_CATCH(nullptr)
}
PyObject *qlg_body_objsa(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_objrhssa(self, args, kwargs, 0);
}
PyObject *qlg_body_rhssa(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_objrhssa(self, args, kwargs, 1);
}

// The first number of the columns in the combined space: ROWS + SPAREROWS.
static int column_offset(qlg_frame &f, int *offset) {
    int rows = 0, spare = 0;
    if (f.attr(QLVO_ROWS, &rows) < 0 || f.attr(QLVO_SPAREROWS, &spare) < 0) return -1;
    *offset = rows + spare;
    return 0;
}

// The entering variable of getpivots in the combined space: an integer as it is, a constraint or
// row name as its row, a var or column name as its column moved past the rows.
static int pivot_enter(qlg_frame &f, PyObject *obj, int offset, int *enter) {
    bool name = PyUnicode_Check(obj) || PyBytes_Check(obj);
    if (ObjInt2int(obj, f.problem(), enter, QPY_CONV_ROW) == 0 && !(name && *enter < 0)) return 0;
    PyErr_Clear();
    if (ObjInt2int(obj, f.problem(), enter, QPY_CONV_COL) < 0) return -1;
    if (*enter >= 0) *enter += offset;
    return 0;
}

// The leaving candidates of a ratio test (combined-space objects), the values after the step
// (ROWS + SPAREROWS + COLS) and (objective, number of candidates).
QLG_BODY(getpivots, {.args = {{"enter", "in", QLG_OBJ},
                              {"outlist", nullptr, QLG_OUT_ROWCOL},
                              {"x", nullptr, QLG_OUT_DBLS},
                              {"maxpivots", "maxpiv", QLG_INT}}}) {
    int offset = 0, cols = 0, enter = 0, npiv = 0, maxpiv = f.i(3);
    if (column_offset(f, &offset) < 0 || f.attr(QLVO_COLS, &cols) < 0 || pivot_enter(f, f.obj(0), offset, &enter) < 0)
        return nullptr;
    // The candidates are distinct places of the combined space, so no more than nx of them can come
    // back: a larger maxpivots sizes nothing beyond that (2**31 - 1 would ask for 8 GiB).
    int64_t nx = (int64_t)offset + cols, m = std::min<int64_t>(std::max(maxpiv, 0), nx);
    // The candidate array is made even when the list is None: without one the library only counts.
    if (f.alloc_out(1, m, true) < 0 || f.alloc_out(2, nx) < 0) return nullptr;
    double objval = 0;
    if (f.call(QPY_NAME(QLVOgetpivots_witharraysizes), enter, f.out<int>(1), m, f.out<double>(2), f.has(2) ? nx : 0,
               &objval, &npiv, maxpiv) < 0)
        return nullptr;
    f.set_len(1, npiv);
    return f.ret(Py_BuildValue("(di)", objval, npiv));
}

QLG_BODY(getpivotorder, {.args = {{"pivotorder", "mpiv", QLG_OUT_ROWCOL}}, .req = {0, 1}}) {
    int rows = 0;
    if (f.attr(QLVO_ROWS, &rows) < 0 || f.alloc_out(0, rows) < 0 ||
        f.call(QPY_NAME(QLVOgetpivotorder_witharraysizes), f.out<int>(0), (int64_t)rows) < 0)
        return nullptr;
    return f.done();
}

QLG_BODY(getunbvec, qlg_noargs) {
    int seq = 0;
    int rc = f.call(QPY_NAME(QLVOgetunbvec), &seq);
    if (seq < 0) {
        PyErr_Clear();
        PyErr_SetString(qpy_solver_exc,
                        "getunbvec returns a valid object only if the problem is found unbounded within the primal "
                        "simplex. Call lpoptimize('p') to use the primal simplex.");
        return nullptr;
    }
    return rc < 0 ? nullptr : convSeqToRowCol(f.problem(), seq);
}

// Whether the last LP solve found a primal (mode 0) or dual (mode 1) ray.
static int has_ray(qlg_frame &f, int mode, double *ray, int64_t n, int *hasray) {
    return mode == 0 ? f.call(QPY_NAME(QLVOgetprimalray_witharraysizes), ray, n, hasray)
                     : f.call(QPY_NAME(QLVOgetdualray_witharraysizes), ray, n, hasray);
}

QLG_BODY(hasprimalray, qlg_noargs) {
    int hasray = 0;
    if (has_ray(f, 0, nullptr, 0, &hasray) < 0) return nullptr;
    return PyBool_FromLong(hasray);
}
QLG_BODY(hasdualray, qlg_noargs) {
    int hasray = 0;
    if (has_ray(f, 1, nullptr, 0, &hasray) < 0) return nullptr;
    return PyBool_FromLong(hasray);
}
