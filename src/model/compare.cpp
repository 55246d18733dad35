// Comparisons of model objects: constraints while the constraint-operator switch is
// on, structural equality while it is off.
#include "model_internal.h"

static const char *const kOpNames[] = {"<", "<=", "==", "!=", ">", ">="};
static const int kReflected[] = {Py_GT, Py_GE, Py_EQ, Py_NE, Py_LT, Py_LE};

// lhs - rhs by the first matching kind: expression, var, linterm, quadterm, nonlinear.
static PyObject *constraint_difference(PyObject *lhs, PyObject *rhs) {
    static PyTypeObject *const order[] = {&qpy_expression_Type, &qpy_var_Type, &qpy_linterm_Type, &qpy_quadterm_Type};
    for (PyTypeObject *t : order)
        if (Py_IS_TYPE(lhs, t) || Py_IS_TYPE(rhs, t)) return t->tp_as_number->nb_subtract(lhs, rhs);
    if (qlv_is_nonlin(lhs) || qlv_is_nonlin(rhs)) return nonlin_sub(lhs, rhs);
    return PyNumber_Subtract(lhs, rhs);
}

// Only == between two model objects has a truth value: whether they are one object.
static int comparison_truth(PyObject *lhs, PyObject *rhs, int op) {
    if (op != Py_EQ || qlv_kind(lhs) < EXPR_VAR || qlv_kind(rhs) < EXPR_VAR) return CON_TRUTH_AMBIGUOUS;
    return lhs == rhs ? CON_TRUTH_SAME : CON_TRUTH_DISTINCT;
}

// A new constraint body op r; steals body. known: body's first variable and its owner when the
// caller found them (null: found here).
static PyObject *finish_constraint(PyObject *body, double r, int op, int truth, const qlv_first *known = nullptr) {
    int sense;
    switch (op) {
    case Py_LE: sense = 1; break;
    case Py_GE: sense = 2; break;
    case Py_EQ: sense = 3; break;
    case Py_LT:
    case Py_NE:
    case Py_GT:
        Py_DECREF(body);
        return qlv_model_error("Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, or f(x) < 0");
    default: Py_DECREF(body); return qlv_model_error("Invalid constraint: unrecognized comparison operator");
    }
    double lb, ub;
    calc_constraint_bounds(sense, r, 0.0, &lb, &ub);
    PyObject *con = constraint_new_free(lb, ub, body, known);
    Py_DECREF(body);
    if (con) con_set_truth((constraint_s *)con, truth);
    return con;
}

// The constant side of a difference or the trailing number of a sum moves to the bounds.
// body is a fresh node here (the subtraction built or copied it) and is replaced by its
// operand in the first case. 0, or -1 with an error set.
static int nonlin_split_constant(PyObject **body, double *r, int *op) {
    nonlin_s *n = (nonlin_s *)*body;
    if (n->op == NLOP_MINUS && PyTuple_Check(n->args) && PyTuple_GET_SIZE(n->args) == 2) {
        PyObject *p = PyTuple_GET_ITEM(n->args, 0), *q = PyTuple_GET_ITEM(n->args, 1);
        bool pnum = qlv_kind(p) == EXPR_NUMBER, qnum = !pnum && qlv_kind(q) == EXPR_NUMBER;
        if (pnum || qnum) {
            *r = qlv_number(pnum ? p : q);
            if (QLV_NUMBER_FAILED(*r)) return -1;
            if (pnum) *op = *op == Py_LE ? Py_GE : *op == Py_GE ? Py_LE : *op;
            Py_SETREF(*body, Py_NewRef(pnum ? q : p));
        }
    } else if (n->op == NLOP_PLUS && PyList_Check(n->args) && PyList_GET_SIZE(n->args) >= 2) {
        Py_ssize_t last = PyList_GET_SIZE(n->args) - 1;
        PyObject *t = PyList_GET_ITEM(n->args, last);
        if (qlv_kind(t) == EXPR_NUMBER) {
            *r = -qlv_number(t);
            if (QLV_NUMBER_FAILED(-*r) || PySequence_DelItem(n->args, last) < 0) return -1;
        }
    }
    return 0;
}

PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op) {
    const int truth = comparison_truth(lhs, rhs, op);
    PyTypeObject *tl = Py_TYPE(lhs), *tr = Py_TYPE(rhs);
    if ((tl == &qpy_var_Type || tl == &qpy_expression_Type) && (tr == &qpy_var_Type || tr == &qpy_expression_Type)) {
        // Variables and expressions: the difference runs the checks below itself.
        const bool vars = tl == &qpy_var_Type && tr == &qpy_var_Type;
        if (vars) {
            // Two distinct variables that pass those checks: the constraint holds them until its
            // body x - y is read.
            var_s *x = QLV_VAR(lhs), *y = QLV_VAR(rhs);
            const int sense = op == Py_LE ? 1 : op == Py_GE ? 2 : op == Py_EQ ? 3 : 0;
            if (sense && x != y && x->owner == y->owner && x->owner != QPY_DELETED_OWNER)
                return constraint_new_pair(x, y, sense, truth);
        }
        PyObject *body = vars ? qlv_var_sum(lhs, rhs, -1.0) : expression_alg_sum(lhs, rhs, -1.0);
        if (!body || !qlv_is_expr(body)) return body ? finish_constraint(body, 0.0, op, truth) : nullptr;
        double r = -QLV_EXPR(body)->constant;
        QLV_EXPR(body)->constant = 0.0;
        // x - y holds x; the terms of a difference of expressions may have cancelled.
        qlv_first x;
        if (vars) x = qlv_first{QLV_VAR(lhs), QLV_VAR(lhs)->owner};
        return finish_constraint(body, r, op, truth, vars ? &x : nullptr);
    }
    double r = 0.0;
    var_s *vl = nullptr, *vr = nullptr;
    PyObject *tmp = nullptr, *body;
    if (isNumberLike(lhs) && isNumberLike(rhs)) {
        double d = qlv_number(lhs);
        if (QLV_NUMBER_FAILED(d) || !(tmp = expression_base())) return nullptr;
        QLV_EXPR(tmp)->constant = d;
        lhs = tmp;
    }
    if (qlv_is_ndarray(rhs) && qlv_is_ndarray(lhs)) {
        Py_XDECREF(tmp);
        return qlv_interf_error("Ill-defined constraint array");
    }
    if (check_first_var(lhs, &vl) < 0 || check_first_var(rhs, &vr) < 0) {
        Py_XDECREF(tmp);
        return nullptr;
    }
    if (vl && vr && vl->owner != vr->owner) {
        Py_XDECREF(tmp);
        return qlv_model_error(vl->owner && vr->owner
                                   ? "Variables from different problems in expression"
                                   : "Linked variables and unlinked variables cannot be combined in expression");
    }
    body = constraint_difference(lhs, rhs);
    Py_XDECREF(tmp);
    if (!body) return nullptr;
    switch (qlv_kind(body)) {
    case EXPR_EXPRESSION:
        r = -QLV_EXPR(body)->constant;
        QLV_EXPR(body)->constant = 0.0;
        break;
    case EXPR_NUMBER:
    case EXPR_VAR:
    case EXPR_LINTERM:
    case EXPR_QUADTERM: break;
    case EXPR_NONLINEAR:
        if (nonlin_split_constant(&body, &r, &op) < 0) {
            Py_DECREF(body);
            return nullptr;
        }
        break;
    default: Py_DECREF(body); return qlv_model_error("Invalid constraint body");
    }
    return finish_constraint(body, r, op, truth);
}

PyObject *qlv_compare_number(PyObject *m, double c, int op) {
    PyTypeObject *t = Py_TYPE(m);
    if (!qlv_con_operators_enabled() || (op != Py_LE && op != Py_GE && op != Py_EQ) ||
        (t != &qpy_var_Type && t != &qpy_expression_Type)) {
        PyObject *f = PyFloat_FromDouble(c);
        if (!f) return nullptr;
        PyObject *res = generic_cmp(m, f, op);
        Py_DECREF(f);
        return res;
    }
    // m - c as the subtraction builds it, its constant moved to the bounds.
    qlv_first first;
    if (check_first_owner(m, &first) < 0) return nullptr;
    PyObject *body;
    double r = 0.0;
    if (t == &qpy_var_Type) {
        if (-1.0 * c == 0.0) {
            body = Py_NewRef(m);  // x - 0 is x itself
        } else {
            expression_s *e = qlv_expr_alloc_lin(1);
            if (!e) return nullptr;
            if (expression_addToLinTerm(e, first.var, 1.0) < 0) {
                Py_DECREF(e);
                return nullptr;
            }
            r = -(0.0 + -1.0 * c);
            body = (PyObject *)e;
        }
    } else {
        if (!(body = expression_copy_checked(m, 1.0, first))) return nullptr;
        expression_s *e = QLV_EXPR(body);
        e->constant += -1.0 * c;
        r = -e->constant;
        e->constant = 0.0;
    }
    return finish_constraint(body, r, op, CON_TRUTH_AMBIGUOUS, &first);
}

// ---- structural equality ----

// Expression form of an operand: new reference, or NULL without an error when the
// operand has none.
static PyObject *expression_form(PyObject *o) {
    if (qlv_is_expr(o)) return Py_NewRef(o);
    if (PyFloat_Check(o) || PyLong_Check(o)) {
        double d;
        if (PyFloat_Check(o)) {
            d = PyFloat_AsDouble(o);
        } else {
            long long v = PyLong_AsLongLong(o);
            if (v == -1 && PyErr_Occurred()) return nullptr;
            d = (double)v;
        }
        PyObject *e = expression_base();
        if (e) QLV_EXPR(e)->constant = d;
        return e;
    }
    int k = qlv_kind(o);
    if (k == EXPR_VAR || k == EXPR_LINTERM || k == EXPR_QUADTERM) return expression_copy(o, 1.0);
    return nullptr;
}

static size_t live_size(const linmap *m) { return m ? m->t.size() : 0; }

static bool linmaps_equal(const linmap *a, const linmap *b) {
    if (live_size(a) != live_size(b)) return false;
    if (!a || a->t.empty()) return true;
    for (auto &kv : a->t) {
        double c;
        if (linmap_get(b, kv.first, &c) < 0 || c != kv.second) return false;
    }
    return true;
}

int qpy_is_equal(PyObject *a, PyObject *b) {
    bool na = qlv_is_nonlin(a), nb = qlv_is_nonlin(b);
    if (na && nb && ((nonlin_s *)a)->op == ((nonlin_s *)b)->op) {
        PyObject *x = ((nonlin_s *)a)->args, *y = ((nonlin_s *)b)->args;
        bool sx = PyList_Check(x) || PyTuple_Check(x), sy = PyList_Check(y) || PyTuple_Check(y);
        if (sx != sy) return 0;
        if (!sx) return qpy_is_equal(x, y);
        Py_ssize_t n = PySequence_Fast_GET_SIZE(x);
        if (n != PySequence_Fast_GET_SIZE(y)) return 0;
        for (Py_ssize_t i = 0; i < n; i++) {
            int eq = qpy_is_equal(PySequence_Fast_GET_ITEM(x, i), PySequence_Fast_GET_ITEM(y, i));
            if (eq != 1) return eq;
        }
        return 1;
    }
    if (na || nb) return 0;
    nb::object fa = nb::steal(expression_form(a));
    if (!fa) return PyErr_Occurred() ? -1 : 0;
    nb::object fb = nb::steal(expression_form(b));
    if (!fb) return PyErr_Occurred() ? -1 : 0;
    expression_s *ea = QLV_EXPR(fa.ptr()), *eb = QLV_EXPR(fb.ptr());
    return ea->constant == eb->constant && linmaps_equal(ea->lin, eb->lin) && quadmaps_same(ea->quad, eb->quad);
}

// A model object compared with a plain NumPy array. NumPy's own comparison would take
// the truth value of every element constraint; the module's comparison ufunc keeps the
// constraints, in an array of the package's class as for arrays of model objects.
static PyObject *compare_with_plain_array(PyObject *lhs, PyObject *arr, int op) {
    static const char *const ufuncs[] = {"less_obj",      "less_equal_obj", "equal_obj",
                                         "not_equal_obj", "greater_obj",    "greater_equal_obj"};
    nb::object f = nb::steal(PyObject_GetAttrString(qlv_py_env.module, ufuncs[op]));
    if (!f) return nullptr;
    nb::object res = nb::steal(PyObject_CallFunctionObjArgs(f.ptr(), lhs, arr, nullptr));
    if (!res || !qlv_is_plain_ndarray(res.ptr())) return res.release().ptr();  // 0-d: one constraint
    PyObject *cls = qpy_getQuelvoArrayType();
    return cls ? PyObject_CallMethod(res.ptr(), "view", "O", cls) : nullptr;
}

PyObject *generic_cmp(PyObject *lhs, PyObject *rhs, int op) {
    if (qlv_is_ndarray(rhs) && !qlv_is_ndarray(lhs)) {
        if (qlv_con_operators_enabled() && op >= 0 && op <= 5 && qlv_is_plain_ndarray(rhs))
            return compare_with_plain_array(lhs, rhs, op);
        return PyObject_RichCompare(rhs, lhs, kReflected[op]);
    }
    if (qlv_con_operators_enabled()) return make_constraint(lhs, rhs, op);
    if (op == Py_EQ || op == Py_NE) {
        int rarr = PyObject_HasAttrStringWithError(rhs, "__array__");
        if (rarr < 0) return nullptr;
        if (rarr) {
            int larr = PyObject_HasAttrStringWithError(lhs, "__array__");
            if (larr < 0) return nullptr;
            if (!larr) return PyObject_RichCompare(rhs, lhs, op);
        }
        int eq = qpy_is_equal(lhs, rhs);
        if (eq < 0) return nullptr;
        return PyBool_FromLong(op == Py_EQ ? eq : !eq);
    }
    nb::object ln = nb::steal(PyType_GetName(Py_TYPE(lhs)));
    nb::object rn = ln ? nb::steal(PyType_GetName(Py_TYPE(rhs))) : nb::object();
    if (rn)
        PyErr_Format(PyExc_TypeError, "TypeError: '%s' not supported between instances of '%S' and '%S'",
                     op >= 0 && op <= 5 ? kOpNames[op] : "?", ln.ptr(), rn.ptr());
    return nullptr;
}
