// Operand kinds and the general_* family: any two operands, the richest kind's
// implementation, None as an empty accumulator, arrays handed to the interpreter.
#include "model_internal.h"

#include <cmath>
#include <cstddef>

bool isNumberLike(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &PyFloat_Type || t == &PyLong_Type) return true;
    // Model objects answer before the subtype walks below.
    if (t == &qpy_expression_Type || t == &qpy_var_Type || t == &qpy_linterm_Type || t == &qpy_quadterm_Type ||
        t == &qpy_constraint_Type || t == &qpy_nonlinear_Type)
        return false;
    if (PyFloat_Check(o) || PyLong_Check(o)) return true;
    return qlv_is_numpy_number(o);
}

int getExprType(PyObject *o) {
    if (o) {
        PyTypeObject *t = Py_TYPE(o);
        if (t == &qpy_expression_Type) return EXPR_EXPRESSION;
        if (t == &qpy_linterm_Type) return EXPR_LINTERM;
        if (t == &qpy_var_Type) return EXPR_VAR;
        if (t == &qpy_nonlinear_Type) return EXPR_NONLINEAR;
        if (t == &qpy_quadterm_Type) return EXPR_QUADTERM;
        if (isNumberLike(o)) return EXPR_NUMBER;
    }
    PyErr_Format(qpy_model_exc, "Invalid object in operation: <%S>", o ? o : Py_None);
    return -1;
}

PyObject *general_copy(PyObject *x, double factor) {
    PyObject *r = nullptr;
    if (qlv_is_ndarray(x) || (qlv_kind(x) == EXPR_INVALID && PySequence_Check(x))) {
        PyObject *c = qlv_is_ndarray(x) ? PyObject_CallMethod(x, "copy", "s", "C") : PySequence_Repeat(x, 1);
        if (!c || factor == 1.0) return c;
        PyObject *f = PyFloat_FromDouble(factor);
        r = f ? PyNumber_Multiply(f, c) : nullptr;
        Py_XDECREF(f);
        Py_DECREF(c);
        return r;
    }
    switch (qlv_kind(x)) {
    case EXPR_NUMBER: {
        if (factor == 1.0) return Py_NewRef(x);
        double d = qlv_number(x);
        return QLV_NUMBER_FAILED(d) ? nullptr : PyFloat_FromDouble(factor * d);
    }
    case EXPR_LINTERM: r = linterm_copy(x, factor); break;
    case EXPR_VAR: r = var_copy(x, factor); break;
    case EXPR_QUADTERM: r = quadterm_copy(x, factor); break;
    case EXPR_EXPRESSION: r = expression_copy(x, factor); break;
    case EXPR_NONLINEAR: r = nonlin_copy(x, factor); break;
    default: break;
    }
    if (!r && !PyErr_Occurred()) qlv_model_error("Invalid object being copied");
    return r;
}

// ---- two-operand dispatch ----

namespace {

constexpr double kNoCopy = NAN;  // None is an ordinary operand on the left

struct general_row {
    double none_left;   // factor of general_copy(b, .) for a None left operand
    bool none_right;    // None on the right gives the left operand
    bool logical;       // any algebraic operand gives the nonlinear function
    size_t slot;        // offset of the slot in PyNumberMethods
    binaryfunc interp;  // the interpreter's operation
    PyObject *(*nonlin)(PyObject *, PyObject *);
};

PyObject *interp_pow(PyObject *a, PyObject *b) { return PyNumber_Power(a, b, Py_None); }
PyObject *interp_ipow(PyObject *a, PyObject *b) { return PyNumber_InPlacePower(a, b, Py_None); }
PyObject *nl_pow(PyObject *a, PyObject *b) { return nonlin_pow(a, b, Py_None); }
PyObject *nl_ipow(PyObject *a, PyObject *b) { return nonlin_ipow(a, b, Py_None); }

enum { G_ADD, G_SUB, G_MUL, G_DIV, G_POW, G_IADD, G_ISUB, G_IMUL, G_IDIV, G_IPOW, G_AND, G_OR, G_IAND, G_IOR };

#define SLOT(f) offsetof(PyNumberMethods, f)
const general_row kGeneral[] = {
    /* add  */ {1.0, true, false, SLOT(nb_add), PyNumber_Add, nonlin_add},
    /* sub  */ {-1.0, true, false, SLOT(nb_subtract), PyNumber_Subtract, nonlin_sub},
    /* mul  */ {1.0, true, false, SLOT(nb_multiply), PyNumber_Multiply, nonlin_mul},
    /* div  */ {kNoCopy, true, false, SLOT(nb_true_divide), PyNumber_TrueDivide, nonlin_div},
    /* pow  */ {1.0, true, false, SLOT(nb_power), interp_pow, nl_pow},
    /* iadd */ {1.0, true, false, SLOT(nb_inplace_add), PyNumber_InPlaceAdd, nonlin_iadd},
    /* isub */ {-1.0, true, false, SLOT(nb_inplace_subtract), PyNumber_InPlaceSubtract, nonlin_isub},
    /* imul */ {1.0, true, false, SLOT(nb_inplace_multiply), PyNumber_InPlaceMultiply, nonlin_imul},
    /* idiv */ {1.0, true, false, SLOT(nb_inplace_true_divide), PyNumber_InPlaceTrueDivide, nonlin_idiv},
    /* ipow */ {1.0, false, false, SLOT(nb_inplace_power), interp_ipow, nl_ipow},
    /* and  */ {1.0, false, true, SLOT(nb_and), PyNumber_And, nonlin_and},
    /* or   */ {1.0, false, true, SLOT(nb_or), PyNumber_Or, nonlin_or},
    /* iand */ {1.0, false, true, SLOT(nb_inplace_and), PyNumber_InPlaceAnd, nonlin_iand},
    /* ior  */ {1.0, false, true, SLOT(nb_inplace_or), PyNumber_InPlaceOr, nonlin_ior},
};
#undef SLOT

PyTypeObject *const kKindType[] = {
    nullptr, &qpy_var_Type, &qpy_linterm_Type, &qpy_quadterm_Type, &qpy_expression_Type, &qpy_nonlinear_Type};

PyObject *general(int which, PyObject *a, PyObject *b) {
    const general_row &row = kGeneral[which];
    if (a == Py_None && !std::isnan(row.none_left)) return general_copy(b, row.none_left);
    if (b == Py_None && row.none_right) return Py_NewRef(a);
    if (qlv_is_arraylike(a) || qlv_is_arraylike(b)) return row.interp(a, b);
    int k = std::max(qlv_kind(a), qlv_kind(b));
    if (k <= EXPR_NUMBER) return row.interp(a, b);
    if (row.logical || k == EXPR_NONLINEAR) return row.nonlin(a, b);
    // The richest kind's own slot; the power slots take a third argument.
    PyNumberMethods *nm = kKindType[k]->tp_as_number;
    void *fn = *(void **)((char *)nm + row.slot);
    if (which == G_POW || which == G_IPOW) return ((ternaryfunc)fn)(a, b, Py_None);
    return ((binaryfunc)fn)(a, b);
}

}  // namespace

PyObject *general_add(PyObject *a, PyObject *b) { return general(G_ADD, a, b); }
PyObject *general_sub(PyObject *a, PyObject *b) { return general(G_SUB, a, b); }
PyObject *general_mul(PyObject *a, PyObject *b) { return general(G_MUL, a, b); }
PyObject *general_div(PyObject *a, PyObject *b) { return general(G_DIV, a, b); }
PyObject *general_pow(PyObject *a, PyObject *b) { return general(G_POW, a, b); }
PyObject *general_iadd(PyObject *a, PyObject *b) { return general(G_IADD, a, b); }
PyObject *general_isub(PyObject *a, PyObject *b) { return general(G_ISUB, a, b); }
PyObject *general_imul(PyObject *a, PyObject *b) { return general(G_IMUL, a, b); }
PyObject *general_idiv(PyObject *a, PyObject *b) { return general(G_IDIV, a, b); }
PyObject *general_ipow(PyObject *a, PyObject *b) { return general(G_IPOW, a, b); }
PyObject *general_and(PyObject *a, PyObject *b) { return general(G_AND, a, b); }
PyObject *general_or(PyObject *a, PyObject *b) { return general(G_OR, a, b); }
PyObject *general_iand(PyObject *a, PyObject *b) { return general(G_IAND, a, b); }
PyObject *general_ior(PyObject *a, PyObject *b) { return general(G_IOR, a, b); }

PyObject *general_neg(PyObject *a) {
    int k = qlv_is_arraylike(a) ? EXPR_INVALID : qlv_kind(a);
    if (k >= EXPR_VAR) return kKindType[k]->tp_as_number->nb_negative(a);
    return PyNumber_Negative(a);
}

PyObject *general_sqr(PyObject *a) {
    PyObject *two = PyFloat_FromDouble(2.0);
    if (!two) return nullptr;
    int k = qlv_is_arraylike(a) ? EXPR_INVALID : qlv_kind(a);
    PyObject *r =
        k >= EXPR_VAR ? kKindType[k]->tp_as_number->nb_power(a, two, Py_None) : PyNumber_Power(a, two, Py_None);
    Py_DECREF(two);
    return r;
}
