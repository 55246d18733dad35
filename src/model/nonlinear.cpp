// quelvo.nonlinear: the node type of nonlinear formulas. Only the record and the type
// exist so far; every operation that would build a node reports that it is not built.
#include "model_internal.h"

PyObject *qlv_nonlin_unsupported(const char *what) {
    PyErr_Format(PyExc_NotImplementedError, "Nonlinear expressions are not yet supported (%s)", what);
    return nullptr;
}

PyObject *nonlin_add(PyObject *, PyObject *) { return qlv_nonlin_unsupported("sum with a nonlinear expression"); }
PyObject *nonlin_sub(PyObject *, PyObject *) { return qlv_nonlin_unsupported("difference with a nonlinear expression"); }
PyObject *nonlin_mul(PyObject *, PyObject *) { return qlv_nonlin_unsupported("product of degree above 2"); }
PyObject *nonlin_div(PyObject *, PyObject *) { return qlv_nonlin_unsupported("division by a non-constant"); }
PyObject *nonlin_pow(PyObject *, PyObject *, PyObject *) { return qlv_nonlin_unsupported("power"); }
PyObject *nonlin_neg(PyObject *) { return qlv_nonlin_unsupported("negation"); }
PyObject *nonlin_abs(PyObject *) { return qlv_nonlin_unsupported("abs"); }
PyObject *nonlin_iadd(PyObject *a, PyObject *b) { return nonlin_add(a, b); }
PyObject *nonlin_isub(PyObject *a, PyObject *b) { return nonlin_sub(a, b); }
PyObject *nonlin_imul(PyObject *a, PyObject *b) { return nonlin_mul(a, b); }
PyObject *nonlin_idiv(PyObject *a, PyObject *b) { return nonlin_div(a, b); }
PyObject *nonlin_ipow(PyObject *a, PyObject *b, PyObject *m) { return nonlin_pow(a, b, m); }
PyObject *nonlin_and(PyObject *, PyObject *) { return qlv_nonlin_unsupported("logical and"); }
PyObject *nonlin_or(PyObject *, PyObject *) { return qlv_nonlin_unsupported("logical or"); }
PyObject *nonlin_iand(PyObject *a, PyObject *b) { return nonlin_and(a, b); }
PyObject *nonlin_ior(PyObject *a, PyObject *b) { return nonlin_or(a, b); }
PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double) { return nonlin_add(a, b); }
PyObject *nonlin_incremental_alg_sum(PyObject *a, PyObject *b, double) { return nonlin_add(a, b); }
PyObject *nonlin_copy(PyObject *, double) { return qlv_nonlin_unsupported("copy"); }
PyObject *nonlin_instantiate_unary(int op, PyObject *operand) {
    if (getExprType(operand) < 0 || check_first_var(operand, nullptr) < 0) return nullptr;
    return qlv_nonlin_unsupported(op == 17 ? "abs" : "function");
}
PyObject *nonlin_instantiate_binary(int op, PyObject *a, PyObject *b) {
    if (getExprType(a) < 0 || getExprType(b) < 0 || check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    return qlv_nonlin_unsupported(op == 3 ? "product of degree above 2" : op == 4 ? "division by a non-constant" : "power");
}

static void nonlin_dealloc(PyObject *self) {
    Py_XDECREF(((nonlin_s *)self)->args);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject qpy_nonlinear_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quelvo.nonlinear",
    .tp_basicsize = sizeof(nonlin_s),
    .tp_dealloc = nonlin_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = "A nonlinear expression.",
};
