// The nested-container walk that the adders, objectives and queries share: tuples,
// lists, sequences, dicts (their values), iterators and NumPy arrays down to their leaves.
#include "problem/problem_model.h"

#include "runtime/numpy_api.h"

static const char kNoObject[] =
    "Incorrect (nested) array/list/sequence passed. Perhaps this is a NumPy array containing a tuple?";
static const char kTooDeep[] = "Maximum recursion (inclusion) level reached";
static const char kBadElement[] = "Incorrect objects used in Sum, Dot, Prod, or aggregate functions";

// Elements of an array: object cells are walked further, cells of the module's data
// types are leaves, and doubles, 32-bit integers and booleans become Python leaves.
static int walk_ndarray(void *ctx, PyArrayObject *a, walk_leaf_fn cb, void *data, int depth) {
    PyArray_Descr *d = PyArray_DESCR(a);
    int tn = d->type_num;
    bool objects = PyDataType_FLAGCHK(d, NPY_ITEM_REFCOUNT);
    if (!objects && tn != NPY_DOUBLE && tn != NPY_INT32 && tn != NPY_BOOL) {
        PyErr_SetString(qpy_model_exc, kBadElement);
        return -1;
    }
    nb::object flat = nb::steal(PyObject_GetAttrString((PyObject *)a, "flat"));
    if (!flat) return -1;
    nb::object it = nb::steal(PyObject_GetIter(flat.ptr()));
    if (!it) return -1;
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object item = nb::steal(raw);
        int rc;
        if (objects) {
            if (item.is_none() && tn != NPY_OBJECT) {
                PyErr_SetString(qpy_model_exc, kBadElement);
                return -1;
            }
            rc = tn == NPY_OBJECT ? walkNestedObjects(ctx, item.ptr(), cb, data, depth - 1) : cb(ctx, item.ptr(), data);
        } else {
            nb::object leaf;
            if (tn == NPY_DOUBLE)
                leaf = nb::steal(PyFloat_FromDouble(PyFloat_AsDouble(item.ptr())));
            else if (tn == NPY_INT32)
                leaf = nb::steal(PyNumber_Index(item.ptr()));
            else
                leaf = nb::borrow(PyObject_IsTrue(item.ptr()) ? Py_True : Py_False);
            if (!leaf) return -1;
            rc = cb(ctx, leaf.ptr(), data);
        }
        if (rc) return rc;
    }
    return PyErr_Occurred() ? -1 : 0;
}

int walkNestedObjects(void *ctx, PyObject *obj, walk_leaf_fn cb, void *data, int depth) {
    if (!obj) {
        PyErr_SetString(qpy_model_exc, kNoObject);
        return -1;
    }
    enum { LEAF, TUPLE_OR_LIST, ARRAY, SEQUENCE, DICT, ITERATOR } kind;
    if (PyTuple_Check(obj) || PyList_Check(obj))
        kind = TUPLE_OR_LIST;
    else if (PyArray_Check(obj))
        kind = ARRAY;
    else if (PyUnicode_Check(obj) || PyBytes_Check(obj))
        kind = LEAF;
    else if (PySequence_Check(obj))
        kind = SEQUENCE;
    else if (PyDict_Check(obj))
        kind = DICT;
    else if (PyIter_Check(obj))
        kind = ITERATOR;
    else
        kind = LEAF;
    if (depth < 0) {
        PyErr_SetString(qpy_model_exc, kTooDeep);
        return -1;
    }
    switch (kind) {
    case LEAF: return cb(ctx, obj, data);
    case TUPLE_OR_LIST: {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);  // taken once
        for (Py_ssize_t i = 0; i < n && i < PySequence_Fast_GET_SIZE(obj); ++i) {
            nb::object item = nb::borrow(PySequence_Fast_GET_ITEM(obj, i));
            if (int rc = walkNestedObjects(ctx, item.ptr(), cb, data, depth - 1)) return rc;
        }
        return 0;
    }
    case ARRAY: return walk_ndarray(ctx, (PyArrayObject *)obj, cb, data, depth);
    case SEQUENCE: {
        nb::object fast = nb::steal(PySequence_Fast(obj, "Cannot iterate over sequence"));
        if (!fast) return -1;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.ptr()); ++i) {
            nb::object item = nb::borrow(PySequence_Fast_GET_ITEM(fast.ptr(), i));
            if (int rc = walkNestedObjects(ctx, item.ptr(), cb, data, depth - 1)) return rc;
        }
        return 0;
    }
    case DICT: {
        nb::object values = nb::steal(PyDict_Values(obj));
        if (!values) return -1;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.ptr()); ++i) {
            nb::object item = nb::borrow(PyList_GET_ITEM(values.ptr(), i));
            if (int rc = walkNestedObjects(ctx, item.ptr(), cb, data, depth - 1)) return rc;
        }
        return 0;
    }
    case ITERATOR: {
        nb::object it = nb::steal(PyObject_GetIter(obj));
        if (!it) return -1;
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object item = nb::steal(raw);
            if (int rc = walkNestedObjects(ctx, item.ptr(), cb, data, depth - 1)) return rc;
        }
        return PyErr_Occurred() ? -1 : 0;
    }
    }
    return 0;
}

int recordFirstLeafType(void *, PyObject *leaf, void *out) {
    *(PyObject **)out = Py_NewRef((PyObject *)Py_TYPE(leaf));
    return 1;
}
