// The NumPy services of the modelling layer: array and scalar tests, the element of a
// 0-d object array and the element walk of the reductions.
#include "model_internal.h"

#undef PY_ARRAY_UNIQUE_SYMBOL
#undef NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>

// This source keeps its own pointer to NumPy's API table, imported on first use.
static bool np_ready() {
    static int state = 0;  // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        state = _import_array() < 0 ? -1 : 1;
        if (state < 0) PyErr_Clear();
    }
    return state > 0;
}

bool qlv_is_ndarray(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &PyFloat_Type || t == &PyLong_Type || t == &qpy_expression_Type || t == &qpy_var_Type ||
        t == &qpy_linterm_Type || t == &qpy_quadterm_Type || t == &qpy_nonlinear_Type)
        return false;
    return np_ready() && PyArray_Check(o);
}

bool qlv_is_plain_ndarray(PyObject *o) { return qlv_is_ndarray(o) && PyArray_CheckExact(o); }

bool qlv_is_arraylike(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &qpy_var_Type || t == &qpy_linterm_Type || t == &qpy_quadterm_Type || t == &qpy_expression_Type ||
        t == &qpy_nonlinear_Type || t == &PyFloat_Type || t == &PyLong_Type)
        return false;
    return qlv_is_ndarray(o) || PySequence_Check(o);
}

bool qlv_is_numpy_number(PyObject *o) {
    if (!np_ready()) return false;
    PyTypeObject *t = Py_TYPE(o);
    return t == &PyFloat32ArrType_Type || t == &PyHalfArrType_Type || t == &PyDoubleArrType_Type ||
           t == &PyIntArrType_Type || t == &PyByteArrType_Type || t == &PyShortArrType_Type ||
           t == &PyLongArrType_Type || t == &PyLongLongArrType_Type;
}

PyObject *qlv_ndarray_item0d(PyObject *o) {
    if (!qlv_is_ndarray(o)) return nullptr;
    PyArrayObject *a = (PyArrayObject *)o;
    if (PyArray_NDIM(a) != 0 || !PyDataType_FLAGCHK(PyArray_DESCR(a), NPY_ITEM_REFCOUNT)) return nullptr;
    return PyArray_GETITEM(a, (const char *)PyArray_DATA(a));
}

// The data types of arrays of variables, expressions and constraints hold one
// object reference per cell, like object arrays.
static bool qlv_is_model_cell_dtype(PyArray_Descr *d) {
    PyObject *const dtypes[] = {qlv_py_env.npvar_dtype, qlv_py_env.npexpr_dtype, qlv_py_env.npcons_dtype};
    for (PyObject *dt : dtypes)
        if (dt && ((PyArray_Descr *)dt)->type_num == d->type_num) return true;
    return false;
}

// Calls fn on every element of an array: objects as they are, integers, booleans and
// floats as Python floats. Returns 0, or -1 with an error set.
int qlv_ndarray_foreach(PyObject *o, int (*fn)(PyObject *item, bool last, void *ctx), void *ctx) {
    static const char kBad[] = "Incorrect objects used in Sum, Dot, Prod, or aggregate functions";
    PyArrayObject *a = (PyArrayObject *)o;
    int kind = PyArray_DESCR(a)->kind;
    bool objects = PyDataType_FLAGCHK(PyArray_DESCR(a), NPY_ITEM_REFCOUNT) &&
                   (PyArray_DESCR(a)->type_num == NPY_OBJECT || qlv_is_model_cell_dtype(PyArray_DESCR(a)));
    if (!objects && kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
        qlv_model_error(kBad);
        return -1;
    }
    PyArray_Descr *want = objects ? nullptr : PyArray_DescrFromType(NPY_DOUBLE);
    PyArrayObject *c =
        (PyArrayObject *)PyArray_FromAny(o, want, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST, nullptr);
    if (!c) return -1;
    npy_intp n = PyArray_SIZE(c);
    int rc = 0;
    if (objects) {
        PyObject **items = (PyObject **)PyArray_DATA(c);
        for (npy_intp i = 0; i < n && rc == 0; i++) {
            if (!items[i]) {
                qlv_model_error(kBad);
                rc = -1;
            } else {
                rc = fn(items[i], i == n - 1, ctx);
            }
        }
    } else {
        const double *vals = (const double *)PyArray_DATA(c);
        for (npy_intp i = 0; i < n && rc == 0; i++) {
            PyObject *f = PyFloat_FromDouble(vals[i]);
            if (!f) {
                rc = -1;
                break;
            }
            rc = fn(f, i == n - 1, ctx);
            Py_DECREF(f);
        }
    }
    Py_DECREF(c);
    return rc;
}
