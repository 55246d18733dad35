// Arithmetic of var, linterm and quadterm: each operation yields the smallest kind that
// holds the result and hands expressions and nonlinear operands to their own code.
#include "model_internal.h"

#include <cmath>

namespace {

enum { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_POW, OP_COUNT };
static_assert(OP_SUB == QLV_TERM_SUB && OP_DIV == QLV_TERM_DIV && OP_POW == QLV_TERM_POW, "qlv_term_op codes");

// One operand seen as: constant k, or coefficient c times v1 (times v2).
struct term_view {
    int kind;
    double k, c;
    var_s *v1, *v2;
};

bool view_of(PyObject *o, term_view *t) {
    t->kind = qlv_kind(o);
    t->k = 0.0;
    t->c = 1.0;
    t->v1 = t->v2 = nullptr;
    switch (t->kind) {
    case EXPR_NUMBER: t->k = qlv_number(o); return !QLV_NUMBER_FAILED(t->k);
    case EXPR_VAR: t->v1 = QLV_VAR(o); return true;
    case EXPR_LINTERM:
        t->c = QLV_LIN(o)->coef;
        t->v1 = QLV_LIN(o)->var;
        return true;
    case EXPR_QUADTERM:
        t->c = QLV_QUAD(o)->coef;
        t->v1 = QLV_QUAD(o)->first_var;
        t->v2 = QLV_QUAD(o)->second_var;
        return true;
    default: qlv_model_error("Invalid operand in expression"); return false;
    }
}

int view_add_to(expression_s *e, const term_view &t, double s) {
    if (t.kind == EXPR_NUMBER) {
        e->constant += s * t.k;
        return 0;
    }
    if (t.kind == EXPR_QUADTERM) return expression_addToQuadTerm(e, t.v1, t.v2, s * t.c);
    return expression_addToLinTerm(e, t.v1, s * t.c);
}

// Two products of variables with nonzero coefficients, ta then s*tb, all four variables
// of a problem (free-standing ones keep a key set: the general way), as the two term
// edits make them: each pair's checks in turn, the first pair's first variable as the
// hint, both written into the table at once. Null with *done unset when not of that form.
PyObject *quad_pair_sum(const term_view &ta, const term_view &tb, double s, bool *done) {
    *done = false;
    const double c1 = ta.c, c2 = s * tb.c;
    if (c1 == 0.0 || c2 == 0.0 || !ta.v1->owner || !ta.v2->owner || !tb.v1->owner || !tb.v2->owner) return nullptr;
    *done = true;
    var_s *u1 = ta.v1, *w1 = ta.v2, *u2 = tb.v1, *w2 = tb.v2;
    if (u1 != w1 && qlv_owners_compatible(u1, w1) < 0) return nullptr;
    if (w1->owner == QPY_DELETED_OWNER) return qlv_model_error("Deleted variable in expression");
    if (u2 != w2 && qlv_owners_compatible(u2, w2) < 0) return nullptr;
    if (w2->owner == QPY_DELETED_OWNER) return qlv_model_error("Deleted variable in expression");
    if (var_key(w1) < var_key(u1)) std::swap(u1, w1);
    if (var_key(w2) < var_key(u2)) std::swap(u2, w2);
    qlv_qterm t[2];
    size_t k = 0;
    if (u1 == u2 && w1 == w2) {
        const double c = c1 + c2;  // as quadmap_add
        if (c != 0.0) t[k++] = qlv_qterm{u1, w1, c};
    } else if (qlv_qterm_before(u1, w1, u2, w2)) {
        t[k++] = qlv_qterm{u1, w1, c1};
        t[k++] = qlv_qterm{u2, w2, c2};
    } else {
        t[k++] = qlv_qterm{u2, w2, c2};
        t[k++] = qlv_qterm{u1, w1, c1};
    }
    expression_s *e = qlv_expr_alloc_maps(false, 0, true, 2);
    if (!e) return nullptr;
    e->first_hint = u1;
    e->owner_hint = u1->owner;
    if (quadmap_assign_sorted(e->quad, t, k) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Cannot amend quadratic expression");
    }
    return (PyObject *)e;
}

// a + s*b for numbers, variables, linear and quadratic terms.
PyObject *term_alg_sum(PyObject *a, PyObject *b, double s) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_NONLINEAR || kb == EXPR_NONLINEAR) return nonlin_alg_sum(a, b, s);
    if (ka == EXPR_EXPRESSION || kb == EXPR_EXPRESSION) return expression_alg_sum(a, b, s);
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    term_view ta, tb;
    if (!view_of(a, &ta) || !view_of(b, &tb)) return nullptr;
    if (ka == EXPR_NUMBER && kb == EXPR_NUMBER) return PyFloat_FromDouble(ta.k + s * tb.k);
    // A zero number leaves the other term as it is (number + variable still builds an
    // expression).
    if (ka == EXPR_NUMBER && ta.k == 0.0 && kb != EXPR_VAR) return general_copy(b, s);
    if (kb == EXPR_NUMBER && s * tb.k == 0.0) return general_copy(a, 1.0);
    // Like terms merge into one term.
    if (ka != EXPR_NUMBER && kb != EXPR_NUMBER && (ka == EXPR_QUADTERM) == (kb == EXPR_QUADTERM) && ta.v1 == tb.v1 &&
        ta.v2 == tb.v2) {
        double c = std::fma(s, tb.c, ta.c);
        return ka == EXPR_QUADTERM ? quadterm_fill(c, ta.v1, ta.v2) : linterm_fill(c, ta.v1);
    }
    if (ka == EXPR_QUADTERM && kb == EXPR_QUADTERM) {
        bool done;
        PyObject *r = quad_pair_sum(ta, tb, s, &done);
        if (done) return r;
    }
    // The linear terms (one or two distinct variables, the like ones merged above) and
    // the quadratic ones get their tables sized once, in the block of the expression
    // (x - y <= 0, 1 - z and x*x + y*y by the million).
    const int nq = (ka == EXPR_QUADTERM && ta.c != 0.0) + (kb == EXPR_QUADTERM && s * tb.c != 0.0);
    const int nl = ((ka == EXPR_VAR || ka == EXPR_LINTERM) && ta.c != 0.0) +
                   ((kb == EXPR_VAR || kb == EXPR_LINTERM) && s * tb.c != 0.0);
    expression_s *e = nq ? qlv_expr_alloc_maps(nl > 0, nl, true, nq) : nl ? qlv_expr_alloc_lin(nl) : qlv_expr_alloc();
    if (!e) return nullptr;
    if (view_add_to(e, ta, 1.0) < 0 || view_add_to(e, tb, s) < 0) {
        Py_DECREF(e);
        return nullptr;
    }
    return (PyObject *)e;
}

PyObject *term_add(PyObject *a, PyObject *b) { return term_alg_sum(a, b, 1.0); }
PyObject *term_sub(PyObject *a, PyObject *b) { return term_alg_sum(a, b, -1.0); }

PyObject *term_mul(PyObject *a, PyObject *b) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_NONLINEAR || kb == EXPR_NONLINEAR) return nonlin_mul(a, b);
    if (ka == EXPR_EXPRESSION || kb == EXPR_EXPRESSION) return expression_mul(a, b);
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    term_view ta, tb;
    if (!view_of(a, &ta) || !view_of(b, &tb)) return nullptr;
    if (ka == EXPR_NUMBER || kb == EXPR_NUMBER) {
        if (ka == EXPR_NUMBER && kb == EXPR_NUMBER) return PyFloat_FromDouble(ta.k * tb.k);
        PyObject *t = ka == EXPR_NUMBER ? b : a;
        double n = ka == EXPR_NUMBER ? ta.k : tb.k;
        switch (qlv_kind(t)) {
        case EXPR_VAR: return n == 1.0 ? Py_NewRef(t) : linterm_fill(n, QLV_VAR(t));
        case EXPR_LINTERM: return linterm_copy(t, n);
        default: return quadterm_copy(t, n);
        }
    }
    if (ka == EXPR_QUADTERM || kb == EXPR_QUADTERM) return nonlin_instantiate_binary(3, a, b);
    return quadterm_fill(ta.c * tb.c, ta.v1, tb.v1);
}

// Value of a constant operand (a number or an expression without maps).
bool const_of(PyObject *o, double *d) { return isObjectConst(o, nullptr, d) == 1; }

PyObject *var_div(PyObject *a, PyObject *b) {
    switch (qlv_kind(a)) {
    case EXPR_LINTERM:
    case EXPR_QUADTERM:
    case EXPR_EXPRESSION:
    case EXPR_NONLINEAR: return general_div(a, b);
    default: break;
    }
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    double d;
    if (const_of(a, &d)) return d == 0.0 ? PyFloat_FromDouble(0.0) : nonlin_instantiate_binary(4, a, b);
    if (const_of(b, &d)) {
        if (d == 0.0) return qlv_model_error("Division of variable by zero");
        if (d == 1.0) return Py_NewRef(a);
        return linterm_fill(1.0 / d, QLV_VAR(a));
    }
    int kb = qlv_kind(b);
    if (kb == EXPR_VAR && a == b) return PyFloat_FromDouble(1.0);
    // A quadratic term may hold 0.0 (x*y - x*y): a division by it is refused rather than built.
    if (kb == EXPR_QUADTERM && QLV_QUAD(b)->coef == 0.0) return qlv_model_error("Division by zero of a variable");
    if (kb >= EXPR_VAR) return nonlin_instantiate_binary(4, a, b);
    return qlv_model_error("Invalid operands in division");
}

PyObject *linterm_div(PyObject *a, PyObject *b) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_QUADTERM || ka == EXPR_EXPRESSION || ka == EXPR_NONLINEAR || kb == EXPR_QUADTERM ||
        kb == EXPR_NONLINEAR || (kb == EXPR_EXPRESSION && (QLV_EXPR(b)->lin || QLV_EXPR(b)->quad)))
        return general_div(a, b);
    double d;
    if (const_of(b, &d)) {
        if (d == 0.0) return qlv_model_error("Division by zero");
        if (ka == EXPR_LINTERM) return linterm_fill(QLV_LIN(a)->coef / d, QLV_LIN(a)->var);
    }
    if ((ka != EXPR_LINTERM && ka != EXPR_VAR && ka != EXPR_NUMBER) || (kb != EXPR_LINTERM && kb != EXPR_VAR))
        return qlv_model_error("Invalid operands in product of linear terms");
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    if (ka == EXPR_NUMBER) return nonlin_instantiate_binary(4, a, b);
    term_view ta, tb;
    view_of(a, &ta);
    view_of(b, &tb);
    if (ta.v1 != tb.v1) return nonlin_instantiate_binary(4, a, b);
    if (tb.c == 0.0) return qlv_model_error("Division by zero");
    return PyFloat_FromDouble(ta.c / tb.c);
}

PyObject *quadterm_div(PyObject *a, PyObject *b) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_EXPRESSION || ka == EXPR_NONLINEAR || kb == EXPR_NONLINEAR ||
        (kb == EXPR_EXPRESSION && (QLV_EXPR(b)->lin || QLV_EXPR(b)->quad)))
        return general_div(a, b);
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    double d;
    if (ka == EXPR_QUADTERM) {
        quadterm_s *q = QLV_QUAD(a);
        var_s *v = q->first_var, *w = q->second_var;
        if (const_of(b, &d)) {
            if (d == 0.0) return qlv_model_error("Division by zero of a bilinear term");
            return quadterm_copy(a, 1.0 / d);
        }
        if (kb == EXPR_VAR || kb == EXPR_LINTERM) {
            term_view tb;
            view_of(b, &tb);
            if (tb.c == 0.0) return qlv_model_error("Division by zero of a bilinear term");
            if (tb.v1 == v) return linterm_fill(q->coef / tb.c, w);
            if (tb.v1 == w) return linterm_fill(q->coef / tb.c, v);
            return nonlin_instantiate_binary(4, a, b);
        }
        if (kb == EXPR_QUADTERM) {
            quadterm_s *r = QLV_QUAD(b);
            var_s *x = r->first_var, *y = r->second_var;
            // A quadratic term may hold 0.0 (x*y - x*y): never divide by it.
            if (r->coef == 0.0) return qlv_model_error("Division by zero of a bilinear term");
            if (v == x && w == y) return PyFloat_FromDouble(q->coef / r->coef);
            var_s *rest_a = nullptr, *rest_b = nullptr;
            if (v == x)
                rest_a = w, rest_b = y;
            else if (w == y)
                rest_a = v, rest_b = x;
            else if (y == v)
                rest_a = w, rest_b = x;
            else if (w == x)
                rest_a = v, rest_b = y;
            if (!rest_a) return nonlin_instantiate_binary(4, a, b);
            PyObject *num = linterm_fill(q->coef / r->coef, rest_a);
            if (!num) return nullptr;
            PyObject *res = nonlin_instantiate_binary(4, num, (PyObject *)rest_b);
            Py_DECREF(num);
            return res;
        }
        return qlv_model_error("Invalid operands in division");
    }
    // b is the quadratic term.
    quadterm_s *r = QLV_QUAD(b);
    if (ka == EXPR_LINTERM || ka == EXPR_VAR) {
        term_view ta;
        view_of(a, &ta);
        if (r->coef == 0.0)
            return qlv_model_error(ka == EXPR_VAR ? "Division by zero of a variable"
                                                  : "Division by zero of a linear term");
        var_s *other = ta.v1 == r->first_var ? r->second_var : ta.v1 == r->second_var ? r->first_var : nullptr;
        if (!other) return nonlin_instantiate_binary(4, a, b);
        PyObject *num = PyFloat_FromDouble(ta.c / r->coef);
        if (!num) return nullptr;
        PyObject *res = nonlin_instantiate_binary(4, num, (PyObject *)other);
        Py_DECREF(num);
        return res;
    }
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (r->coef == 0.0) return qlv_model_error("Division by zero of a bilinear term");
    return nonlin_instantiate_binary(4, a, b);
}

PyObject *node_pow(PyObject *a, PyObject *b) { return nonlin_instantiate_binary(5, a, b); }

PyObject *var_pow(PyObject *a, PyObject *b) {
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_VAR && kb == EXPR_NUMBER) {
        double e = qlv_number(b);
        if (QLV_NUMBER_FAILED(e)) return nullptr;
        if (e == 1.0) return Py_NewRef(a);
        if (e == 0.0) return PyFloat_FromDouble(1.0);
        if (e == 2.0) return quadterm_fill(1.0, QLV_VAR(a), QLV_VAR(a));
        return node_pow(a, b);
    }
    if (ka >= EXPR_LINTERM) return general_pow(a, b);
    if (ka == EXPR_NUMBER) {
        double base = qlv_number(a);
        if (QLV_NUMBER_FAILED(base)) return nullptr;
        return base == 1.0 ? PyFloat_FromDouble(1.0) : node_pow(a, b);
    }
    if (ka == EXPR_VAR) return node_pow(a, b);
    return qlv_model_error("Invalid operands in exponentiation");
}

PyObject *linterm_pow(PyObject *a, PyObject *b) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_LINTERM) {
        if (kb != EXPR_NUMBER) return getExprType(b) < 0 ? nullptr : node_pow(a, b);
        double e = qlv_number(b);
        if (QLV_NUMBER_FAILED(e)) return nullptr;
        if (e == 0.0) return PyFloat_FromDouble(1.0);
        if (e == 1.0) return Py_NewRef(a);
        if (e == 2.0) {
            if (check_first_var(a, nullptr) < 0) return nullptr;
            return quadterm_fill(QLV_LIN(a)->coef * QLV_LIN(a)->coef, QLV_LIN(a)->var, QLV_LIN(a)->var);
        }
        return node_pow(a, b);
    }
    if (ka >= EXPR_QUADTERM || kb >= EXPR_QUADTERM) return general_pow(a, b);
    if (ka == EXPR_NUMBER) {
        double base = qlv_number(a);
        if (QLV_NUMBER_FAILED(base)) return nullptr;
        if (base == 1.0) return PyFloat_FromDouble(1.0);
    }
    if (getExprType(a) < 0) return nullptr;
    return node_pow(a, b);
}

PyObject *quadterm_pow(PyObject *a, PyObject *b) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka >= EXPR_EXPRESSION || kb >= EXPR_EXPRESSION) return general_pow(a, b);
    if (ka == EXPR_NUMBER) {
        double base = qlv_number(a);
        if (QLV_NUMBER_FAILED(base)) return nullptr;
        if (base == 1.0) return PyFloat_FromDouble(1.0);
    }
    if (kb == EXPR_NUMBER && ka == EXPR_QUADTERM) {
        double e = qlv_number(b);
        if (QLV_NUMBER_FAILED(e)) return nullptr;
        if (e == 0.0) return PyFloat_FromDouble(1.0);
        if (e == 1.0) return quadterm_copy(a, 1.0);
        return node_pow(a, b);
    }
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    return node_pow(a, b);
}

// ---- the slot table ----

using binop = PyObject *(*)(PyObject *, PyObject *);

// Per operation: the implementation for each kind of the slot's own type.
const binop kImpl[OP_COUNT][EXPR_QUADTERM + 1] = {
    /* +  */ {nullptr, term_add, term_add, term_add},
    /* -  */ {nullptr, term_sub, term_sub, term_sub},
    /* *  */ {nullptr, term_mul, term_mul, term_mul},
    /* /  */ {nullptr, var_div, linterm_div, quadterm_div},
    /* ** */ {nullptr, var_pow, linterm_pow, quadterm_pow},
};

// A right operand that is an array or a sequence goes back to the interpreter with
// the operands rearranged, so that NumPy broadcasts from the array side.
PyObject *hand_back(int op, PyObject *a, PyObject *b) {
    switch (op) {
    case OP_ADD: return PyNumber_Add(b, a);
    case OP_MUL: return PyNumber_Multiply(b, a);
    case OP_SUB: {
        PyObject *nb = PyNumber_Negative(b);
        if (!nb) return nullptr;
        PyObject *r = PyNumber_Add(nb, a);
        Py_DECREF(nb);
        return r;
    }
    case OP_DIV: {
        PyObject *one = PyFloat_FromDouble(1.0);
        PyObject *t = one ? PyNumber_TrueDivide(one, b) : nullptr;
        Py_XDECREF(one);
        if (!t) return nullptr;
        PyObject *r = PyNumber_Multiply(t, a);
        Py_DECREF(t);
        return r;
    }
    default: return qlv_model_error("Cannot obtain a power with a vector as an exponent");
    }
}

// float * var and var * float, the commonest product of model building.
inline PyObject *float_times_var(PyObject *f, PyObject *v) {
    double n = PyFloat_AS_DOUBLE(f);
    if (QLV_VAR(v)->owner == QPY_DELETED_OWNER) return qlv_model_error("Deleted variable in expression");
    if (n == 0.0) return PyFloat_FromDouble(0.0);
    if (n == 1.0) return Py_NewRef(v);
    return linterm_fill(n, QLV_VAR(v));
}

// int * var and var * int, as term_mul does them (a deleted variable is refused before
// the number is read).
inline PyObject *int_times_var(PyObject *i, PyObject *v) {
    if (QLV_VAR(v)->owner == QPY_DELETED_OWNER) return qlv_model_error("Deleted variable in expression");
    double n = PyLong_AsDouble(i);
    if (n == -1.0 && PyErr_Occurred()) return nullptr;
    if (n == 0.0) return PyFloat_FromDouble(0.0);
    if (n == 1.0) return Py_NewRef(v);
    return linterm_fill(n, QLV_VAR(v));
}

template <int K, int OP> PyObject *slot(PyObject *a, PyObject *b) {
    if (K == EXPR_VAR && OP == OP_MUL) {
        if (PyFloat_CheckExact(a) && Py_IS_TYPE(b, &qpy_var_Type)) return float_times_var(a, b);
        if (PyFloat_CheckExact(b) && Py_IS_TYPE(a, &qpy_var_Type)) return float_times_var(b, a);
        if (PyLong_CheckExact(a) && Py_IS_TYPE(b, &qpy_var_Type)) return int_times_var(a, b);
        if (PyLong_CheckExact(b) && Py_IS_TYPE(a, &qpy_var_Type)) return int_times_var(b, a);
    }
    if (qlv_is_arraylike(b)) return hand_back(OP, a, b);
    return kImpl[OP][K](a, b);
}

template <int K> PyObject *slot_pow(PyObject *a, PyObject *b, PyObject *) { return slot<K, OP_POW>(a, b); }

// In-place forms never change the term: a shortcut returns self, anything else is the
// plain operation.
template <int K, int OP> PyObject *islot(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return hand_back(OP, a, b);
    double d;
    switch (OP) {
    case OP_ADD:
    case OP_SUB:
        if (isNumberLike(b) && qlv_number(b) == 0.0) return Py_NewRef(a);
        break;
    case OP_MUL:
        if (isNumberLike(b) && qlv_number(b) == 1.0) return Py_NewRef(a);
        break;
    case OP_DIV:
        if (const_of(b, &d)) {
            if (d == 1.0) return Py_NewRef(a);
            if (d == 0.0) return qlv_model_error("Division by zero");
        }
        break;
    case OP_POW:
        if (isNumberLike(b)) {
            d = qlv_number(b);
            if (d == 1.0) return Py_NewRef(a);
            if (d == 0.0) return PyFloat_FromDouble(1.0);
        }
        break;
    }
    if (PyErr_Occurred()) return nullptr;
    return kImpl[OP][K](a, b);
}

template <int K> PyObject *islot_pow(PyObject *a, PyObject *b, PyObject *) { return islot<K, OP_POW>(a, b); }

PyObject *linterm_neg(PyObject *a) {
    if (check_first_var(a, nullptr) < 0) return nullptr;
    linterm_s *t = qlv_linterm_alloc();
    if (!t) return nullptr;
    t->coef = -QLV_LIN(a)->coef;
    t->var = (var_s *)Py_NewRef((PyObject *)QLV_LIN(a)->var);
    return (PyObject *)t;
}

PyObject *quadterm_neg(PyObject *a) { return quadterm_copy(a, -1.0); }

PyObject *term_abs(PyObject *a) { return nonlin_instantiate_unary(17, a); }

template <int K> constexpr PyNumberMethods term_number_methods(unaryfunc neg) {
    PyNumberMethods m{};
    m.nb_add = slot<K, OP_ADD>;
    m.nb_subtract = slot<K, OP_SUB>;
    m.nb_multiply = slot<K, OP_MUL>;
    m.nb_true_divide = slot<K, OP_DIV>;
    m.nb_power = slot_pow<K>;
    m.nb_negative = neg;
    m.nb_absolute = term_abs;
    m.nb_inplace_add = islot<K, OP_ADD>;
    m.nb_inplace_subtract = islot<K, OP_SUB>;
    m.nb_inplace_multiply = islot<K, OP_MUL>;
    m.nb_inplace_true_divide = islot<K, OP_DIV>;
    m.nb_inplace_power = islot_pow<K>;
    m.nb_and = nonlin_and;
    m.nb_or = nonlin_or;
    m.nb_inplace_and = nonlin_iand;
    m.nb_inplace_or = nonlin_ior;
    return m;
}

}  // namespace

PyObject *var_neg(PyObject *v) {
    if (check_first_var(v, nullptr) < 0) return nullptr;
    return linterm_fill(-1.0, QLV_VAR(v));
}

PyObject *var_copy(PyObject *v, double factor) {
    if (check_first_var(v, nullptr) < 0) return nullptr;
    if (factor == 1.0) return Py_NewRef(v);
    return linterm_fill(factor, QLV_VAR(v));
}

// Entry points of the generic dispatch, by the richest operand's kind.
PyObject *qlv_term_op(int op, int kind, PyObject *a, PyObject *b) { return kImpl[op][kind](a, b); }
PyObject *qlv_term_iop(int op, int kind, PyObject *a, PyObject *b) {
    static const binop kInplace[OP_COUNT][EXPR_QUADTERM + 1] = {
        {nullptr, islot<1, OP_ADD>, islot<2, OP_ADD>, islot<3, OP_ADD>},
        {nullptr, islot<1, OP_SUB>, islot<2, OP_SUB>, islot<3, OP_SUB>},
        {nullptr, islot<1, OP_MUL>, islot<2, OP_MUL>, islot<3, OP_MUL>},
        {nullptr, islot<1, OP_DIV>, islot<2, OP_DIV>, islot<3, OP_DIV>},
        {nullptr, islot<1, OP_POW>, islot<2, OP_POW>, islot<3, OP_POW>},
    };
    return kInplace[op][kind](a, b);
}
PyObject *qlv_term_neg(int kind, PyObject *a) {
    return kind == EXPR_VAR ? var_neg(a) : kind == EXPR_LINTERM ? linterm_neg(a) : quadterm_neg(a);
}

PyNumberMethods qlv_var_as_number = term_number_methods<EXPR_VAR>(var_neg);
PyNumberMethods qlv_linterm_as_number = term_number_methods<EXPR_LINTERM>(linterm_neg);
PyNumberMethods qlv_quadterm_as_number = term_number_methods<EXPR_QUADTERM>(quadterm_neg);
