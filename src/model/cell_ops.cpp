// The operations of the elementwise loops, one cell at a time: the results of the
// general_* family, with the common pairs of exact types sent straight to their
// implementation and float64 operands taken by value where a product or quotient
// needs no Python float.
#include "model_internal.h"

#include <cmath>

namespace {

// Kind of an operand of the exact types handled here; -1 for anything else (which goes
// to the general_* family).
inline int cell_kind(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &qpy_var_Type) return EXPR_VAR;
    if (t == &qpy_expression_Type) return EXPR_EXPRESSION;
    if (t == &qpy_linterm_Type) return EXPR_LINTERM;
    if (t == &qpy_quadterm_Type) return EXPR_QUADTERM;
    if (t == &PyFloat_Type) return EXPR_NUMBER;
    return -1;
}

PyObject *boxed(PyObject *(*op)(PyObject *, PyObject *), PyObject *a, double v, bool num_left) {
    PyObject *f = PyFloat_FromDouble(v);
    if (!f) return nullptr;
    PyObject *r = num_left ? op(f, a) : op(a, f);
    Py_DECREF(f);
    return r;
}

}  // namespace

namespace {

// ca*x + s*(cb*y) for the variables or linear terms a (ca*x) and b (cb*y), as the sum of
// terms builds it: like terms merge into one term, two distinct variables with nonzero
// coefficients get their table written at once, in address order. Null with *done unset
// (and no error) for a zero coefficient: the caller takes the general way.
PyObject *lin_pair_sum(PyObject *a, var_s *x, double ca, PyObject *b, var_s *y, double cb, double s, bool *done) {
    *done = true;
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    if (x == y) return linterm_fill(std::fma(s, cb, ca), x);
    const double da = 1.0 * ca, db = s * cb;
    if (da == 0.0 || db == 0.0) {
        *done = false;
        return nullptr;
    }
    expression_s *e = qlv_expr_alloc_lin(2);
    if (!e) return nullptr;
    qlv_lin_buffer<2> terms;
    qlv_lin_table::entry *t = terms.data();
    qlv_lin_put(t + (x < y ? 0 : 1), x, da);
    qlv_lin_put(t + (x < y ? 1 : 0), y, db);
    // Both of one problem (checked above), whose keeper keeps them alive.
    if (linmap_assign_kept(e->lin, t, 2, qlv_var_keeper(x)) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Error amending linear expression");
    }
    return (PyObject *)e;
}

// The variable and coefficient of a variable or linear term.
inline var_s *term_var(PyObject *o, int kind, double *coef) {
    *coef = kind == EXPR_VAR ? 1.0 : QLV_LIN(o)->coef;
    return kind == EXPR_VAR ? QLV_VAR(o) : QLV_LIN(o)->var;
}

}  // namespace

PyObject *qlv_var_sum(PyObject *a, PyObject *b, double s) {
    if (s != 0.0) {
        bool done;
        PyObject *r = lin_pair_sum(a, QLV_VAR(a), 1.0, b, QLV_VAR(b), 1.0, s, &done);
        if (done) return r;
    }
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    var_s *x = QLV_VAR(a), *y = QLV_VAR(b);
    if (x == y) return linterm_fill(std::fma(s, 1.0, 1.0), x);
    expression_s *e = qlv_expr_alloc_lin(2);
    if (!e) return nullptr;
    if (linmap_add(e->lin, x, 1.0) < 0 || linmap_add(e->lin, y, s) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Error amending linear expression");
    }
    return (PyObject *)e;
}

namespace {

template <bool Sub> PyObject *cell_sum(PyObject *a, PyObject *b) {
    constexpr double s = Sub ? -1.0 : 1.0;
    int ka = cell_kind(a), kb = cell_kind(b);
    if (ka < 0 || kb < 0 || (ka == EXPR_NUMBER && kb == EXPR_NUMBER))
        return Sub ? general_sub(a, b) : general_add(a, b);
    // The richer operand's slot: the expression's sum, else the sum of terms.
    if (ka == EXPR_EXPRESSION || kb == EXPR_EXPRESSION) return expression_alg_sum(a, b, s);
    if (ka == EXPR_VAR && kb == EXPR_VAR) return qlv_var_sum(a, b, s);
    if (ka <= EXPR_LINTERM && kb <= EXPR_LINTERM && ka != EXPR_NUMBER && kb != EXPR_NUMBER) {
        double ca, cb;
        var_s *x = term_var(a, ka, &ca), *y = term_var(b, kb, &cb);
        bool done;
        PyObject *r = lin_pair_sum(a, x, ca, b, y, cb, s, &done);
        if (done) return r;
    }
    return qlv_term_op(Sub ? QLV_TERM_SUB : QLV_TERM_ADD, std::max(ka, kb), a, b);
}

}  // namespace

PyObject *qlv_cell_add(PyObject *a, PyObject *b) { return cell_sum<false>(a, b); }
PyObject *qlv_cell_sub(PyObject *a, PyObject *b) { return cell_sum<true>(a, b); }

PyObject *qlv_cell_mul(PyObject *a, PyObject *b) {
    // Two terms: the product of terms, as the richer one's slot gives it.
    int ka = cell_kind(a), kb = cell_kind(b);
    if (ka >= EXPR_VAR && ka <= EXPR_QUADTERM && kb >= EXPR_VAR && kb <= EXPR_QUADTERM)
        return qlv_term_op(QLV_TERM_MUL, std::max(ka, kb), a, b);
    return general_mul(a, b);
}

PyObject *qlv_cell_var_sum_number(PyObject *x, double v, bool num_left, bool sub) {
    // As the sum of terms makes it: the number's part of the constant, then the
    // variable's term, in a block of its final size.
    if (check_first_var(x, nullptr) < 0) return nullptr;
    const double s = sub ? -1.0 : 1.0;
    expression_s *e = qlv_expr_alloc_lin(1);
    if (!e) return nullptr;
    e->constant += num_left ? 1.0 * v : s * v;
    qlv_lin_buffer<1> term;
    qlv_lin_put(term.data(), QLV_VAR(x), num_left ? s * 1.0 : 1.0 * 1.0);
    if (linmap_assign_kept(e->lin, term.data(), 1, qlv_var_keeper(QLV_VAR(x))) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Error amending linear expression");
    }
    return (PyObject *)e;
}

PyObject *qlv_cell_mul_number(PyObject *a, double v, bool num_left) {
    switch (cell_kind(a)) {
    case EXPR_VAR:
        if (QLV_VAR(a)->owner == QPY_DELETED_OWNER) return qlv_model_error("Deleted variable in expression");
        if (v == 0.0) return PyFloat_FromDouble(0.0);
        if (v == 1.0) return Py_NewRef(a);
        return linterm_fill(v, QLV_VAR(a));
    case EXPR_LINTERM:
        if (check_first_var(a, nullptr) < 0) return nullptr;
        return linterm_fill(QLV_LIN(a)->coef * v, QLV_LIN(a)->var);
    case EXPR_EXPRESSION: return expression_copy(a, v);
    default: return boxed(general_mul, a, v, num_left);
    }
}

PyObject *qlv_cell_div_number(PyObject *a, double v) {
    switch (cell_kind(a)) {
    case EXPR_VAR:
        if (check_first_var(a, nullptr) < 0) return nullptr;
        if (v == 0.0) return qlv_model_error("Division of variable by zero");
        if (v == 1.0) return Py_NewRef(a);
        return linterm_fill(1.0 / v, QLV_VAR(a));
    case EXPR_LINTERM:
        if (v == 0.0) return qlv_model_error("Division by zero");
        return linterm_fill(QLV_LIN(a)->coef / v, QLV_LIN(a)->var);
    case EXPR_EXPRESSION:
        if (v == 0.0) return qlv_model_error("Division by zero");
        return expression_copy(a, 1.0 / v);
    default: return boxed(general_div, a, v, false);
    }
}
