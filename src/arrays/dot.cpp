// Dot(*terms, out=None): tensor products of NumPy arrays of numbers and model
// objects and of SciPy sparse matrices, folded from left to right.
#include "arrays/arrays_internal.h"

#include <algorithm>

uint32_t tensor_operand_class(PyArrayObject *a) {
    const PyTypeObject *t = PyArray_DESCR(a)->typeobj;
    if (t == &PyByteArrType_Type) return QLV_CLS_INT8;
    if (t == &PyShortArrType_Type) return QLV_CLS_INT16;
    if (t == &PyIntArrType_Type) return QLV_CLS_INT32;
    if (t == &PyLongArrType_Type) return QLV_CLS_INT64;
    if (t == &PyHalfArrType_Type) return QLV_CLS_HALF;
    if (t == &PyFloatArrType_Type) return QLV_CLS_FLOAT;
    if (t == &PyDoubleArrType_Type) return QLV_CLS_DOUBLE;
    if (t == &qpy_expression_Type || t == &PyObjectArrType_Type) return QLV_CLS_OBJECT;
    if (t == &qpy_var_Type) return QLV_CLS_VAR;
    return 0;
}

static PyObject *interface_error(const char *msg) {
    PyErr_SetString(qpy_interf_exc, msg);
    return nullptr;
}

static const char kUnsupported[] = "Dot product must be between long, double, and expressions/variables";

// The single element of a 0-d array: numbers as Python floats, model cells as
// their objects; an empty cell or an element type without a class is refused.
static PyObject *tensor_scalar_item(PyArrayObject *a) {
    const char *p = PyArray_BYTES(a);
    switch (tensor_operand_class(a)) {
    case QLV_CLS_INT8: return PyFloat_FromDouble(qlv_num<npy_byte>::read(p));
    case QLV_CLS_INT16: return PyFloat_FromDouble(qlv_num<npy_short>::read(p));
    case QLV_CLS_INT32: return PyFloat_FromDouble(qlv_num<npy_int>::read(p));
    case QLV_CLS_INT64: return PyFloat_FromDouble(qlv_num<npy_long>::read(p));
    case QLV_CLS_HALF: return PyFloat_FromDouble(qlv_num<qlv_half>::read(p));
    case QLV_CLS_FLOAT: return PyFloat_FromDouble(qlv_num<npy_float>::read(p));
    case QLV_CLS_DOUBLE: return PyFloat_FromDouble(qlv_num<npy_double>::read(p));
    case QLV_CLS_OBJECT:
    case QLV_CLS_VAR: {
        PyObject *o = qlv_cell(p);
        if (!o) {
            qlv_model_error_cells();
            return nullptr;
        }
        return Py_NewRef(o);
    }
    default: return interface_error(kUnsupported);
    }
}

static PyObject *tensor_scalar_product(PyArrayObject *a, PyArrayObject *b) {
    nb::object x = nb::steal(tensor_scalar_item(a));
    if (!x) return nullptr;
    nb::object y = nb::steal(tensor_scalar_item(b));
    if (!y) return nullptr;
    if (isNumberLike(x.ptr()) && isNumberLike(y.ptr())) {
        double u = PyFloat_AsDouble(x.ptr()), v = PyFloat_AsDouble(y.ptr());
        if (PyErr_Occurred()) return nullptr;
        return PyFloat_FromDouble(u * v);
    }
    return general_mul(x.ptr(), y.ptr());
}

// One step of the fold: a (the product so far, None at the start) times b.
static PyObject *tensor_mult(PyObject *a, PyObject *b, PyObject *out) {
    const bool a_arr = PyArray_Check(a), b_arr = PyArray_Check(b);
    const bool a_sp = !a_arr && a != Py_None && qpy_Sparse_IsSparseMat(a);
    const bool b_sp = !b_arr && qpy_Sparse_IsSparseMat(b);
    if (out) {
        if (!PyArray_Check(out)) return interface_error("Output argument must be a NumPy array");
        if (a_sp && b_sp)
            return interface_error(
                "Cannot specify output argument when computing dot product between two sparse matrices");
    } else if (a_sp && b_sp) {
        return PyNumber_MatrixMultiply(a, b);
    }
    if ((!a_arr && !a_sp && a != Py_None) || (!b_arr && !b_sp))
        return interface_error("Dot product can only occur between NumPy arrays and SciPy sparse matrices");
    if (a == Py_None) return Py_NewRef(b);

    const int da = a_sp ? 2 : PyArray_NDIM((PyArrayObject *)a), db = b_sp ? 2 : PyArray_NDIM((PyArrayObject *)b);
    if (da == 0 && db == 0) return tensor_scalar_product((PyArrayObject *)a, (PyArrayObject *)b);
    if (da == 0) return interface_error("Dot product between incompatible objects: first one is a scalar");
    if (db == 0) return interface_error("Dot product between incompatible objects: second one is a scalar");
    if (a_sp || b_sp) return qpy_Sparse_Product(a, b, out);

    const uint32_t ca = tensor_operand_class((PyArrayObject *)a), cb = tensor_operand_class((PyArrayObject *)b);
    if (!ca || !cb) return interface_error(kUnsupported);
    constexpr uint32_t model = QLV_CLS_OBJECT | QLV_CLS_VAR;
    if ((ca | cb) & model)
        return tensor_mult_kernel_dispatch((ca << 16) | cb, (PyArrayObject *)a, (PyArrayObject *)b,
                                           (PyArrayObject *)out);

    PyObject *r = PyArray_MatrixProduct2(a, b, (PyArrayObject *)out);
    if (!r || !isNumberLike(r)) return r;
    // A scalar product stays an array (0-d) for the next step of the fold.
    nb::object scalar = nb::steal(r);
    PyArray_Descr *d = PyArray_DescrFromScalar(r);
    if (!d) return nullptr;
    return PyArray_FromScalar(r, d);
}

PyObject *quelvomod_Dot(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *kwlist[] = {"out", nullptr};
    PyObject *out = nullptr;
    nb::object none_args = nb::steal(PyTuple_New(0));
    if (!none_args || !PyArg_ParseTupleAndKeywords(none_args.ptr(), kwargs, "|O:Dot", (char **)kwlist, &out))
        return nullptr;
    nb::object r = nb::steal(aggregateNested(args, out, tensor_mult));
    if (r.is_none()) return PyFloat_FromDouble(0.0);
    return r.release().ptr();
}

// Whether no sum over the last axis of a starts with one variable twice (NumPy's pairwise
// sum makes a term 2 * x of such a start, not an expression): two cells of each sum.
static bool var_sums_starts(const char *p, PyArrayObject *a, int axis) {
    const int last = PyArray_NDIM(a) - 1;
    const npy_intp n = PyArray_DIM(a, axis), s = PyArray_STRIDE(a, axis);
    if (axis < last) {
        for (npy_intp i = 0; i < n; i++, p += s)
            if (!var_sums_starts(p, a, axis + 1)) return false;
        return true;
    }
    return n < 2 || qlv_cell(p) != qlv_cell(p + s);
}

// Whether every cell of a holds a variable (of the exact type), read in the order of memory.
static bool all_cells_vars(PyArrayObject *a) {
    NpyIter *it = NpyIter_New(a, NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP, NPY_KEEPORDER,
                              NPY_NO_CASTING, nullptr);
    if (!it) {
        PyErr_Clear();
        return false;
    }
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
    bool ok = next != nullptr;
    if (!ok) PyErr_Clear();
    char **data = NpyIter_GetDataPtrArray(it);
    npy_intp *stride = NpyIter_GetInnerStrideArray(it), *size = NpyIter_GetInnerLoopSizePtr(it);
    while (ok) {
        const char *pv = data[0];
        for (npy_intp i = 0, cnt = *size; i < cnt && ok; i++, pv += stride[0]) {
            PyObject *o = qlv_cell(pv);
            ok = o && Py_IS_TYPE(o, &qpy_var_Type);
        }
        if (!ok || !next(it)) break;
    }
    NpyIter_Deallocate(it);
    return ok;
}

// True when a sum over the last axis of a (an array of objects) can be Dot's: every cell holds
// a variable, and no sum starts with one variable twice.
static bool var_sums_walk(const char *p, PyArrayObject *a, int axis) {
    return var_sums_starts(p, a, axis) && all_cells_vars(a);
}

PyObject *quelvomod_sumOfVars(PyObject *, PyObject *o) {
    if (!PyArray_Check(o) || PyArray_NDIM((PyArrayObject *)o) < 1 || !qlv_holds_refs(PyArray_DESCR((PyArrayObject *)o)) ||
        PyArray_SIZE((PyArrayObject *)o) == 0)
        Py_RETURN_NONE;
    PyArrayObject *a = (PyArrayObject *)o;
    npy_intp n = PyArray_DIM(a, PyArray_NDIM(a) - 1);
    nb::object ones = nb::steal(PyArray_SimpleNew(1, &n, NPY_DOUBLE));
    if (!ones) return nullptr;
    std::fill_n((double *)PyArray_DATA((PyArrayObject *)ones.ptr()), n, 1.0);
    const uint32_t code = (tensor_operand_class(a) << 16) | QLV_CLS_DOUBLE;
    // The usual array (a problem's variables, each sum of distinct ones) in one pass; the
    // others checked cell by cell first.
    nb::object r = nb::steal(tensor_mult_kernel_dispatch(code, a, (PyArrayObject *)ones.ptr(), nullptr, true));
    if (!r || !r.is_none()) return r.release().ptr();
    if (!var_sums_walk(PyArray_BYTES(a), a, 0)) Py_RETURN_NONE;
    return tensor_mult_kernel_dispatch(code, a, (PyArrayObject *)ones.ptr(), nullptr);
}
