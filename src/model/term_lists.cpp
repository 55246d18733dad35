// The term lists of an expression or a nonlinear object, in variable-key order, as Python
// lists: (variables, coefficients) and (first variables, second variables, coefficients).
#include "model_sort.h"

PyObject *qlv_lin_lists(const std::vector<qlv_lin_entry> &lin) {
    nb::object vars = nb::steal(PyList_New((Py_ssize_t)lin.size()));
    nb::object coefs = nb::steal(PyList_New((Py_ssize_t)lin.size()));
    if (!vars || !coefs) return nullptr;
    for (size_t i = 0; i < lin.size(); i++) {
        PyObject *c = PyFloat_FromDouble(lin[i].coef);
        if (!c) return nullptr;
        PyList_SET_ITEM(vars.ptr(), i, Py_NewRef((PyObject *)lin[i].v));
        PyList_SET_ITEM(coefs.ptr(), i, c);
    }
    return PyTuple_Pack(2, vars.ptr(), coefs.ptr());
}

PyObject *qlv_quad_lists(const std::vector<qlv_quad_entry> &quad) {
    Py_ssize_t n = (Py_ssize_t)quad.size();
    nb::object v1 = nb::steal(PyList_New(n)), v2 = nb::steal(PyList_New(n)), coefs = nb::steal(PyList_New(n));
    if (!v1 || !v2 || !coefs) return nullptr;
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *c = PyFloat_FromDouble(quad[i].coef);
        if (!c) return nullptr;
        PyList_SET_ITEM(v1.ptr(), i, Py_NewRef((PyObject *)quad[i].v1));
        PyList_SET_ITEM(v2.ptr(), i, Py_NewRef((PyObject *)quad[i].v2));
        PyList_SET_ITEM(coefs.ptr(), i, c);
    }
    return PyTuple_Pack(3, v1.ptr(), v2.ptr(), coefs.ptr());
}
