// Products, quotients and powers of expressions: degree at most 2 stays an expression,
// anything higher becomes a nonlinear node.
#include "model_internal.h"

#include <cmath>
#include <vector>

PyObject *multiply_by_const_expr(double value, PyObject *x, int kind) {
    if (kind == -1) {
        kind = qlv_kind(x);
        if (kind <= EXPR_NUMBER) return qlv_model_error("Error multiplying expressions");
    }
    switch (kind) {
    case EXPR_VAR: return value == 1.0 ? Py_NewRef(x) : linterm_fill(value, QLV_VAR(x));
    case EXPR_LINTERM: return linterm_fill(value * QLV_LIN(x)->coef, QLV_LIN(x)->var);
    case EXPR_QUADTERM:
        return quadterm_fill(QLV_QUAD(x)->coef * value, QLV_QUAD(x)->first_var, QLV_QUAD(x)->second_var);
    case EXPR_EXPRESSION: return expression_copy(x, value);
    case EXPR_NONLINEAR: return nonlin_copy(x, value);
    default: return qlv_model_error("Error multiplying expressions");
    }
}

static inline bool has_products(const expression_s *e) { return e->quad && quadmap_size(e->quad) > 0; }
static inline bool has_lin(const expression_s *e) { return e->lin && !e->lin->t.empty(); }

// Linear operand (variable or linear term) times an expression without products.
static PyObject *linear_times_expr(var_s *v, double h, expression_s *E, int free_vars) {
    expression_s *r = qlv_expr_alloc();
    if (!r) return nullptr;
    if (expression_setLinTerm(r, v, h * E->constant) < 0) goto fail;
    if (!(r->quad = quadmap_new()) || (free_vars && !(r->freeidx = indexset_new()))) {
        PyErr_SetString(qpy_model_exc, "Error multiplying expressions");
        goto fail;
    }
    if (E->lin)
        for (auto &kv : E->lin->t)
            if (h * kv.second != 0.0 && expression_addToQuadTerm(r, v, kv.first, h * kv.second) < 0) goto fail;
    return (PyObject *)r;
fail:
    Py_DECREF(r);
    return nullptr;
}

// Product of two expressions of degree at most 1.
static PyObject *linear_times_linear(expression_s *a, expression_s *b, int free_vars) {
    expression_s *r = qlv_expr_alloc();
    if (!r) return nullptr;
    r->constant = a->constant * b->constant;
    bool la = has_lin(a), lb = has_lin(b);
    if ((b->constant != 0.0 && la) || (a->constant != 0.0 && lb)) {
        // The operand with more entries goes in first; the other is merged with an fma.
        expression_s *p = a, *q = b;
        if (!(la && lb ? a->lin->t.size() > b->lin->t.size() : la)) std::swap(p, q);
        if (!(r->lin = linmap_new()) ||
            linmap_reserve(r->lin, (p->lin ? p->lin->t.size() : 0) + (q->lin ? q->lin->t.size() : 0)) < 0) {
            PyErr_SetString(qpy_model_exc, "Cannot create linear term for expression");
            goto fail;
        }
        if (p->lin)
            for (auto &kv : p->lin->t)
                if (linmap_set(r->lin, kv.first, kv.second * q->constant) < 0) goto fail_lin;
        if (q->lin)
            for (auto &kv : q->lin->t) {
                double old;
                double prod = kv.second * p->constant;
                if (linmap_get(r->lin, kv.first, &old) == 0) {
                    if (linmap_set(r->lin, kv.first, std::fma(kv.second, p->constant, old)) < 0) goto fail_lin;
                } else if (prod != 0.0 && linmap_set(r->lin, kv.first, prod) < 0) {
                    goto fail_lin;
                }
            }
    }
    if (!a->lin || !b->lin) return (PyObject *)r;
    if (!(r->quad = quadmap_new()) || (free_vars && !(r->freeidx = indexset_new()))) goto fail_quad;
    for (auto &ua : a->lin->t)
        for (auto &wb : b->lin->t) {
            double c = ua.second * wb.second;
            if (c == 0.0) continue;
            var_s *x = ua.first, *y = wb.first;
            if (var_key(y) < var_key(x)) std::swap(x, y);
            if (quadmap_add(r->quad, x, y, c) < 0) goto fail_quad;
            if (free_vars && (indexset_add(r->freeidx, x) < 0 || indexset_add(r->freeidx, y) < 0)) goto fail_quad;
        }
    return (PyObject *)r;
fail_lin:
    PyErr_SetString(qpy_model_exc, "Cannot create linear term in expression");
    goto fail;
fail_quad:
    PyErr_SetString(qpy_model_exc, "Cannot create quadratic term in expression");
fail:
    Py_DECREF(r);
    return nullptr;
}

PyObject *expression_mul(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return PyNumber_Multiply(b, a);
    int ka = qlv_kind(a), kb = qlv_kind(b);
    double d;
    if (ka == EXPR_NUMBER || kb == EXPR_NUMBER) {
        PyObject *num = ka == EXPR_NUMBER ? a : b;
        d = qlv_number(num);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        return expression_copy(ka == EXPR_NUMBER ? b : a, d);
    }
    if (isObjectConst(a, nullptr, &d)) return multiply_by_const_expr(d, b, -1);
    if (isObjectConst(b, nullptr, &d)) return multiply_by_const_expr(d, a, -1);
    int free_vars = 0;
    if (check_expressions_compatible(a, b, &free_vars) < 0) return nullptr;
    if ((ka == EXPR_VAR || ka == EXPR_LINTERM) && kb == EXPR_EXPRESSION) std::swap(a, b), std::swap(ka, kb);
    if ((kb == EXPR_VAR || kb == EXPR_LINTERM) && ka == EXPR_EXPRESSION) {
        expression_s *E = QLV_EXPR(a);
        // Only actual products raise the degree; an emptied quadratic map does not.
        if (has_products(E)) return nonlin_mul(a, b);
        var_s *v = kb == EXPR_VAR ? QLV_VAR(b) : QLV_LIN(b)->var;
        double h = kb == EXPR_VAR ? 1.0 : QLV_LIN(b)->coef;
        return linear_times_expr(v, h, E, free_vars);
    }
    if (ka == EXPR_EXPRESSION && kb == EXPR_EXPRESSION) {
        expression_s *ea = QLV_EXPR(a), *eb = QLV_EXPR(b);
        bool qa = has_products(ea), qb = has_products(eb);
        if (qa || qb) {
            if ((qb && has_lin(ea)) || (qa && (qb || has_lin(eb)))) return nonlin_mul(a, b);
            return qa ? expression_copy(a, eb->constant) : expression_copy(b, ea->constant);
        }
        return linear_times_linear(ea, eb, free_vars);
    }
    if (ka == EXPR_NONLINEAR || kb == EXPR_NONLINEAR || ka == EXPR_QUADTERM || kb == EXPR_QUADTERM)
        return nonlin_mul(a, b);
    return qlv_model_error("Invalid object in operation");
}

PyObject *expression_scale_inplace(PyObject *obj, double factor) {
    if (check_first_var(obj, nullptr) < 0) return nullptr;
    if (factor == 0.0) return PyFloat_FromDouble(0.0);
    if (factor == 1.0) return Py_NewRef(obj);
    expression_s *e = QLV_EXPR(obj);
    e->constant *= factor;
    std::vector<var_s *> zeros;
    if (e->lin) {
        for (auto it = e->lin->t.begin(); it != e->lin->t.end(); ++it)
            if ((it.value() *= factor) == 0.0) zeros.push_back(it->first);
        for (var_s *v : zeros) linmap_del(e->lin, v);
    }
    if (e->quad) quadmap_scale(e->quad, factor);
    return Py_NewRef(obj);
}

// Value of a number or of an expression without maps.
static inline bool const_value(PyObject *o, double *d) {
    int kind = qlv_kind(o);
    if (kind != EXPR_NUMBER && kind != EXPR_EXPRESSION) return false;
    return isObjectConst(o, nullptr, d) != 0;
}

PyObject *expression_imul(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return PyNumber_Multiply(b, a);
    double d;
    if (qlv_is_expr(a) && const_value(b, &d)) return expression_scale_inplace(a, d);
    int ka = getExprType(a);
    if (ka < 0 || getExprType(b) < 0) return nullptr;
    if (ka == EXPR_NUMBER) {
        d = qlv_number(a);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        if (d == 0.0) return PyFloat_FromDouble(0.0);
        if (d == 1.0) return Py_NewRef(b);
        return expression_copy(b, d);
    }
    return ka == EXPR_EXPRESSION ? expression_mul(a, b) : expression_mul(b, a);
}

static PyObject *divide_arraylike(PyObject *a, PyObject *b) {
    PyObject *one = PyFloat_FromDouble(1.0);
    if (!one) return nullptr;
    PyObject *t = PyNumber_TrueDivide(one, b);
    Py_DECREF(one);
    if (!t) return nullptr;
    PyObject *r = PyNumber_Multiply(t, a);
    Py_DECREF(t);
    return r;
}

PyObject *expression_div(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return divide_arraylike(a, b);
    double d;
    if (qlv_is_expr(a) && const_value(b, &d)) {
        if (d == 0.0) return qlv_model_error("Division by zero");
        return expression_copy(a, 1.0 / d);
    }
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    return nonlin_div(a, b);
}

PyObject *expression_idiv(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return divide_arraylike(a, b);
    double d;
    if (qlv_is_expr(a) && const_value(b, &d)) {
        if (d == 0.0) return qlv_model_error("Division by zero");
        if (d == 1.0) return Py_NewRef(a);
        return expression_scale_inplace(a, 1.0 / d);
    }
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    return nonlin_div(a, b);
}

PyObject *expression_pow(PyObject *a, PyObject *b, PyObject *mod) {
    if (qlv_is_arraylike(b)) return qlv_model_error("Cannot obtain a power with a vector as an exponent");
    int ka = getExprType(a), kb = ka < 0 ? -1 : getExprType(b);
    if (kb < 0) return nullptr;
    if (kb == EXPR_NUMBER && ka == EXPR_EXPRESSION) {
        double p = qlv_number(b);
        if (QLV_NUMBER_FAILED(p)) return nullptr;
        if (p == 0.0) return PyFloat_FromDouble(1.0);
        if (p == 1.0) return expression_copy(a, 1.0);
        if (p == 2.0) return expression_mul(a, a);
        return nonlin_pow(a, b, mod);
    }
    if (ka == EXPR_NUMBER) {
        double base = qlv_number(a);
        if (QLV_NUMBER_FAILED(base)) return nullptr;
        if (base == 1.0) return PyFloat_FromDouble(1.0);
    }
    return nonlin_pow(a, b, mod);
}

PyObject *expression_ipow(PyObject *a, PyObject *b, PyObject *mod) {
    if (qlv_is_arraylike(b)) return qlv_model_error("Cannot obtain a power with a vector as an exponent");
    if (isNumberLike(b)) {
        double p = qlv_number(b);
        if (QLV_NUMBER_FAILED(p)) return nullptr;
        if (p == 1.0) return Py_NewRef(a);
        if (p == 0.0) return PyFloat_FromDouble(1.0);
    }
    return expression_pow(a, b, mod);
}
