// quelvo.nonlinear: the node type of nonlinear formulas, its constructors, its arithmetic
// (with the in-place sums that keep a sum's linear material in one trailing item) and the
// extraction of its linear and quadratic parts.
#include "model_internal.h"
#include "model_sort.h"

#include <cmath>
#include <memory>
#include <vector>

#define QLV_NL_PRINT_ROW(code, id, name, arity, notation, prec, ttype, tvalue) {name, arity, notation, prec},
#define QLV_NL_TOKEN_TYPE(code, id, name, arity, notation, prec, ttype, tvalue) ttype,
#define QLV_NL_TOKEN_VALUE(code, id, name, arity, notation, prec, ttype, tvalue) tvalue,
#define QLV_NL_CODE_CHECK(code, id, name, arity, notation, prec, ttype, tvalue) static_assert(id == code);
const nl_print_row printToolArray[NLOP_COUNT] = {QLV_NL_OPERATIONS(QLV_NL_PRINT_ROW)};
const int32_t py_to_slp_op[NLOP_COUNT] = {QLV_NL_OPERATIONS(QLV_NL_TOKEN_TYPE)};
const int32_t py_to_slp_fun[NLOP_COUNT] = {QLV_NL_OPERATIONS(QLV_NL_TOKEN_VALUE)};
QLV_NL_OPERATIONS(QLV_NL_CODE_CHECK)
static_assert(NLOP_COUNT == 30);
#undef QLV_NL_PRINT_ROW
#undef QLV_NL_TOKEN_TYPE
#undef QLV_NL_TOKEN_VALUE
#undef QLV_NL_CODE_CHECK

using obj = nb::object;

// ---- small helpers ----

bool qlv_is_number_equal(PyObject *o, double v) {
    if (!isNumberLike(o)) return false;
    double d = qlv_number(o);
    if (QLV_NUMBER_FAILED(d)) {
        PyErr_Clear();
        return false;
    }
    return d == v;
}

static inline bool is_number(PyObject *o) { return qlv_kind(o) == EXPR_NUMBER; }

static inline bool is_seq(PyObject *o) { return PyList_Check(o) || PyTuple_Check(o); }

PyObject **nonlin_items(nonlin_s *n, Py_ssize_t *count) {
    if (is_seq(n->args)) {
        *count = PySequence_Fast_GET_SIZE(n->args);
        return PySequence_Fast_ITEMS(n->args);
    }
    *count = n->args ? 1 : 0;
    return &n->args;
}

Py_ssize_t nonlin_arg_size(PyObject *o) {
    if (!qlv_is_nonlin(o)) return -1;
    PyObject *a = ((nonlin_s *)o)->args;
    return is_seq(a) ? PySequence_Fast_GET_SIZE(a) : 1;
}

PyObject *nonlin_arg_first(PyObject *o, Py_ssize_t *index) {
    if (!qlv_is_nonlin(o))
        return qlv_model_error("Accessing first argument list of an object that is not a nonlinear expression");
    *index = 0;
    PyObject *a = ((nonlin_s *)o)->args;
    if (!is_seq(a)) return a;
    return PySequence_Fast_GET_SIZE(a) > 0 ? PySequence_Fast_GET_ITEM(a, 0) : nullptr;
}

PyObject *nonlin_arg_next(PyObject *o, Py_ssize_t *index) {
    if (!qlv_is_nonlin(o))
        return qlv_model_error("Accessing next argument list of an object that is not a nonlinear expression");
    PyObject *a = ((nonlin_s *)o)->args;
    if (!is_seq(a)) return nullptr;
    if (++*index >= PySequence_Fast_GET_SIZE(a)) return nullptr;
    return PySequence_Fast_GET_ITEM(a, *index);
}

// A node in the building state.
static nonlin_s *nonlin_base() {
    nonlin_s *n = PyObject_GC_New(nonlin_s, &qpy_nonlinear_Type);
    if (!n) return nullptr;
    n->args = nullptr;
    n->op = -1;
    n->first = nullptr;
    n->first_epoch = 0;
    PyObject_GC_Track(n);
    return n;
}

// A node of op over args (the reference is taken, also on failure).
static PyObject *nl_node(int op, PyObject *args) {
    if (!args) return nullptr;
    nonlin_s *n = nonlin_base();
    if (!n) {
        Py_DECREF(args);
        return nullptr;
    }
    n->args = args;
    n->op = op;
    return (PyObject *)n;
}

// The node a sum is building right now, which no other formula can hold yet: changing it in
// place leaves the remembered first variables of all other formulas valid.
static thread_local nonlin_s *t_fresh_node = nullptr;

// A node's operands as a list it owns alone, so that it can be extended in place.
static PyObject *nl_own_list(nonlin_s *n) {
    if (n != t_fresh_node) nonlin_formulas_changed();
    if (PyList_Check(n->args) && Py_REFCNT(n->args) == 1) return n->args;
    PyObject *l = is_seq(n->args) ? PySequence_List(n->args) : PyList_New(0);
    if (!l) return nullptr;
    if (!is_seq(n->args) && PyList_Append(l, n->args) < 0) {
        Py_DECREF(l);
        return nullptr;
    }
    Py_SETREF(n->args, l);
    return l;
}

static PyObject *number(double d) { return PyFloat_FromDouble(d); }

// s times o: o itself for s = 1.
static PyObject *scaled(PyObject *o, double s) {
    if (s == 1.0) return Py_NewRef(o);
    obj f = nb::steal(number(s));
    return f ? general_mul(f.ptr(), o) : nullptr;
}

// ---- construction ----

PyObject *nonlin_instantiate_checked(int mode, int op, PyObject *arg) {
    if (mode == 0) {
        if (is_seq(arg))
            return qlv_model_error(
                "Could not create a unary nonlinear expression: the argument must be a single expression");
        if (qlv_kind(arg) == EXPR_INVALID) return qlv_model_error("Invalid object in unary nonlinear expression");
        return nl_node(op, Py_NewRef(arg));
    }
    if (!is_seq(arg))
        return qlv_model_error(
            "Could not create an n-ary nonlinear expression: the arguments must be in a list or tuple");
    Py_ssize_t n = PySequence_Fast_GET_SIZE(arg), start = 0;
    PyObject **items = PySequence_Fast_ITEMS(arg);
    if (nl_is_user(op)) {
        if (n < 1 || !PyCallable_Check(items[0]))
            return qlv_model_error("First argument in a user function expression must be a function");
        start = 1;
    }
    for (Py_ssize_t i = start; i < n; i++) {
        if (qlv_kind(items[i]) == EXPR_INVALID) return qlv_model_error("Invalid object in n-ary nonlinear expression");
        if (i > start && check_expressions_compatible(items[start], items[i], nullptr) < 0) return nullptr;
    }
    return nl_node(op, Py_NewRef(arg));
}

PyObject *nonlin_instantiate_unary(int op, PyObject *operand) {
    if (getExprType(operand) < 0 || check_first_var(operand, nullptr) < 0) return nullptr;
    return nonlin_instantiate_checked(0, op, operand);
}

PyObject *nonlin_instantiate_nary(int op, PyObject *seq) { return nonlin_instantiate_checked(1, op, seq); }

PyObject *nonlin_instantiate_binary(int op, PyObject *a, PyObject *b) {
    if (getExprType(a) < 0 || getExprType(b) < 0 || check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    if (op == NLOP_PLUS || op == NLOP_MUL || op == NLOP_AND || op == NLOP_OR) {
        if (is_number(a)) std::swap(a, b);
        return nl_node(op, Py_BuildValue("[OO]", a, b));
    }
    return nl_node(op, PyTuple_Pack(2, a, b));
}

// Appends o, or o's operands when it is a node of op, to list.
static int append_flat(PyObject *list, PyObject *o, int op) {
    if (!nl_is_op(o, op)) return PyList_Append(list, o);
    Py_ssize_t n;
    PyObject **items = nonlin_items((nonlin_s *)o, &n);
    std::vector<PyObject *> snap(items, items + n);  // o may be list's own node
    for (PyObject *it : snap)
        if (PyList_Append(list, it) < 0) return -1;
    return 0;
}

static PyObject *nonlin_instantiate_binary_flatten(int op, PyObject *a, PyObject *b) {
    if (getExprType(a) < 0 || getExprType(b) < 0 || check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    obj l = nb::steal(PyList_New(0));
    if (!l || append_flat(l.ptr(), a, op) < 0 || append_flat(l.ptr(), b, op) < 0) return nullptr;
    return nl_node(op, l.release().ptr());
}

// ---- array operands ----

// The common first step: a right-hand array or sequence goes to NumPy, reflected.
static PyObject *reflect(int which, PyObject *a, PyObject *b) {
    switch (which) {
    case NLOP_PLUS: return PyNumber_Add(b, a);
    case NLOP_MINUS: {
        obj nb_ = nb::steal(PyNumber_Negative(b));
        return nb_ ? PyNumber_Add(nb_.ptr(), a) : nullptr;
    }
    case NLOP_MUL: return PyNumber_Multiply(b, a);
    case NLOP_DIV: {
        obj one = nb::steal(number(1.0));
        obj inv = one ? nb::steal(PyNumber_TrueDivide(one.ptr(), b)) : obj();
        return inv ? PyNumber_Multiply(inv.ptr(), a) : nullptr;
    }
    case NLOP_AND: return PyNumber_And(b, a);
    case NLOP_OR: return PyNumber_Or(b, a);
    default: return qlv_model_error("Cannot obtain a power with a vector as an exponent");
    }
}

// ---- sums ----

// Position of a sum's linear item: the last of its last three items that is not a node.
static Py_ssize_t nonlin_sum_linear_item(PyObject *list) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
    for (Py_ssize_t i = n - 1; i >= 0 && i >= n - 3; i--)
        if (!qlv_is_nonlin(PySequence_Fast_GET_ITEM(list, i))) return i;
    return -1;
}

// Takes the item at i out of list; the caller receives the list's reference.
static PyObject *list_take(PyObject *list, Py_ssize_t i) {
    PyObject *it = Py_NewRef(PyList_GET_ITEM(list, i));
    if (PySequence_DelItem(list, i) < 0) {
        Py_DECREF(it);
        return nullptr;
    }
    return it;
}

// A linear item about to receive a sum in place: shared with anyone else (the user's
// own expression, another node), it is copied first.
static PyObject *owned_item(PyObject *item) {
    if (Py_REFCNT(item) == 1 || !qlv_is_expr(item)) return item;
    PyObject *c = general_copy(item, 1.0);
    Py_DECREF(item);
    return c;
}

static int append_unless_zero(PyObject *list, PyObject *o) {
    if (qlv_is_number_equal(o, 0.0)) return 0;
    return PyList_Append(list, o);
}

// T + s*O when neither is nonlinear.
static PyObject *plain_sum(PyObject *T, PyObject *O, double s) {
    int kt = qlv_kind(T), ko = qlv_kind(O);
    if (kt == EXPR_EXPRESSION || ko == EXPR_EXPRESSION) return expression_incremental_alg_sum(T, O, s);
    if (kt == EXPR_NUMBER && ko == EXPR_NUMBER) {
        double a = qlv_number(T), b = qlv_number(O);
        if (QLV_NUMBER_FAILED(a) || QLV_NUMBER_FAILED(b)) return nullptr;
        return number(a + s * b);
    }
    obj so = nb::steal(scaled(O, s));
    return so ? general_add(T, so.ptr()) : nullptr;
}

PyObject *nonlin_incremental_alg_sum(PyObject *T, PyObject *O, double s) {
    if (s == 0.0) return Py_NewRef(T);
    if (T == Py_None) return general_copy(O, s);
    if (check_expressions_compatible(T, O, nullptr) < 0) return nullptr;
    if (qlv_is_expr(T) && (qlv_is_var(O) || qlv_is_linterm(O))) {
        var_s *v = qlv_is_var(O) ? QLV_VAR(O) : QLV_LIN(O)->var;
        double c = qlv_is_var(O) ? 1.0 : QLV_LIN(O)->coef;
        if (expression_addToLinTerm(QLV_EXPR(T), v, s * c) < 0) return nullptr;
        return Py_NewRef(T);
    }
    int kt = getExprType(T), ko = kt < 0 ? -1 : getExprType(O);
    if (ko < 0) return nullptr;
    if (qlv_is_number_equal(T, 0.0)) return s == 1.0 ? Py_NewRef(O) : general_copy(O, s);
    if (qlv_is_number_equal(O, 0.0)) return general_copy(T, 1.0);
    if (kt != EXPR_NONLINEAR && ko != EXPR_NONLINEAR) return plain_sum(T, O, s);

    bool tsum = nl_is_op(T, NLOP_PLUS), osum = nl_is_op(O, NLOP_PLUS);
    if (!tsum && !osum) {
        obj so = nb::steal(s == 1.0 ? Py_NewRef(O) : s == -1.0 ? general_neg(O) : scaled(O, s));
        if (!so) return nullptr;
        PyObject *first = T, *second = so.ptr();
        if (is_number(first)) std::swap(first, second);
        return nl_node(NLOP_PLUS, Py_BuildValue("[OO]", first, second));
    }
    if (tsum && !osum) {
        PyObject *list = nl_own_list((nonlin_s *)T);
        if (!list) return nullptr;
        Py_ssize_t li = nonlin_sum_linear_item(list);
        obj item = li >= 0 ? nb::steal(list_take(list, li)) : obj();
        if (li >= 0 && !item) return nullptr;
        if (ko != EXPR_NONLINEAR && item) {
            item = nb::steal(owned_item(item.release().ptr()));
            if (!item) return nullptr;
            obj merged = nb::steal(nonlin_incremental_alg_sum(item.ptr(), O, s));
            if (!merged || append_unless_zero(list, merged.ptr()) < 0) return nullptr;
            return Py_NewRef(T);
        }
        obj so = nb::steal(scaled(O, s));
        if (!so || PyList_Append(list, so.ptr()) < 0) return nullptr;
        if (item && append_unless_zero(list, item.ptr()) < 0) return nullptr;
        return Py_NewRef(T);
    }
    // O is a sum: read it from a snapshot, since T may be O itself (s += s).
    obj osnap = nb::steal(PySequence_Tuple(((nonlin_s *)O)->args));
    if (!osnap) return nullptr;
    Py_ssize_t on = PyTuple_GET_SIZE(osnap.ptr()), oli = nonlin_sum_linear_item(osnap.ptr());
    PyObject *olin = oli >= 0 ? PyTuple_GET_ITEM(osnap.ptr(), oli) : nullptr;
    auto append_o_items = [&](PyObject *list) -> int {
        for (Py_ssize_t i = 0; i < on; i++) {
            if (i == oli) continue;
            obj it = nb::steal(scaled(PyTuple_GET_ITEM(osnap.ptr(), i), s));
            if (!it || PyList_Append(list, it.ptr()) < 0) return -1;
        }
        return 0;
    };
    if (!tsum) {
        obj list = nb::steal(PyList_New(0));
        if (!list) return nullptr;
        if (kt == EXPR_NONLINEAR && PyList_Append(list.ptr(), T) < 0) return nullptr;
        if (append_o_items(list.ptr()) < 0) return nullptr;
        if (kt == EXPR_NONLINEAR) {
            if (olin) {
                obj it = nb::steal(scaled(olin, s));
                if (!it || PyList_Append(list.ptr(), it.ptr()) < 0) return nullptr;
            }
        } else if (olin) {
            obj merged = nb::steal(nonlin_incremental_alg_sum(T, olin, s));
            if (!merged || append_unless_zero(list.ptr(), merged.ptr()) < 0) return nullptr;
        } else if (append_unless_zero(list.ptr(), T) < 0) {
            return nullptr;
        }
        return nl_node(NLOP_PLUS, list.release().ptr());
    }
    PyObject *list = nl_own_list((nonlin_s *)T);
    if (!list) return nullptr;
    Py_ssize_t tli = nonlin_sum_linear_item(list);
    obj tlin = tli >= 0 ? nb::steal(list_take(list, tli)) : obj();
    if (tli >= 0 && !tlin) return nullptr;
    if (append_o_items(list) < 0) return nullptr;
    obj last;
    if (tlin && olin) {
        tlin = nb::steal(owned_item(tlin.release().ptr()));
        if (!tlin) return nullptr;
        last = nb::steal(nonlin_incremental_alg_sum(tlin.ptr(), olin, s));
    } else if (tlin) {
        last = tlin;
    } else if (olin) {
        last = nb::steal(scaled(olin, s));
    }
    if ((tlin || olin) && (!last || append_unless_zero(list, last.ptr()) < 0)) return nullptr;
    return Py_NewRef(T);
}

// a + s*b as a new formula. Only what the sum changes in place is copied: a sum node's list of
// operands (its linear item is copied by the sum itself when shared); a nonlinear node of another
// kind is never changed by a sum and is used as it is. The operands are shared, as in every formula.
PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double s) {
    obj c;
    if (nl_is_op(a, NLOP_PLUS)) {
        obj l = nb::steal(PySequence_List(((nonlin_s *)a)->args));
        c = l ? nb::steal(nl_node(NLOP_PLUS, l.release().ptr())) : obj();
    } else {
        c = nb::steal(qlv_is_nonlin(a) ? Py_NewRef(a) : general_copy(a, 1.0));
    }
    nonlin_s *saved = t_fresh_node;
    t_fresh_node = c && nl_is_op(a, NLOP_PLUS) ? (nonlin_s *)c.ptr() : nullptr;
    PyObject *r = c ? nonlin_incremental_alg_sum(c.ptr(), b, s) : nullptr;
    t_fresh_node = saved;
    if (!r) setQlvoErrIfNull(nullptr, r);
    return r;
}

PyObject *nonlin_add(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_PLUS, a, b);
    return nonlin_alg_sum(a, b, 1.0);
}

PyObject *nonlin_sub(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_MINUS, a, b);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (qlv_is_number_equal(a, 0.0)) return general_neg(b);
    if (qlv_is_number_equal(b, 0.0)) return general_copy(a, 1.0);
    if (nl_is_op(a, NLOP_PLUS)) return nonlin_alg_sum(a, b, -1.0);
    return nonlin_instantiate_binary(NLOP_MINUS, a, b);
}

PyObject *nonlin_iadd(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_PLUS, a, b);
    return nonlin_incremental_alg_sum(a, b, 1.0);
}

PyObject *nonlin_isub(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_MINUS, a, b);
    return nonlin_incremental_alg_sum(a, b, -1.0);
}

// ---- products, quotients, powers ----

PyObject *nonlin_mul(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_MUL, a, b);
    int ka = getExprType(a), kb = ka < 0 ? -1 : getExprType(b);
    if (kb < 0) return nullptr;
    if (qlv_is_number_equal(a, 0.0) || qlv_is_number_equal(b, 0.0)) return number(0.0);
    if (ka == EXPR_NUMBER && kb == EXPR_NUMBER) return PyNumber_Multiply(a, b);
    if (qlv_is_number_equal(a, 1.0)) return Py_NewRef(b);
    if (qlv_is_number_equal(b, 1.0)) return Py_NewRef(a);
    if (qlv_is_number_equal(a, -1.0)) return nonlin_instantiate_unary(NLOP_UMINUS, b);
    if (qlv_is_number_equal(b, -1.0)) return nonlin_instantiate_unary(NLOP_UMINUS, a);
    return nonlin_instantiate_binary(NLOP_MUL, a, b);
}

PyObject *nonlin_div(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_DIV, a, b);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    double d;
    if (isObjectConst(a, nullptr, &d) == 1 && d == 0.0) return number(0.0);
    if (isObjectConst(b, nullptr, &d) == 1) {
        if (d == 0.0) return qlv_model_error("Division by zero");
        if (d == 1.0) return general_copy(a, 1.0);
    }
    return nonlin_instantiate_binary(NLOP_DIV, a, b);
}

PyObject *nonlin_pow(PyObject *a, PyObject *b, PyObject *) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_POW, a, b);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (qlv_is_number_equal(a, 1.0)) return number(1.0);
    if (!is_number(b)) return nonlin_instantiate_binary(NLOP_POW, a, b);
    if (qlv_is_number_equal(b, 0.0)) return number(1.0);
    if (qlv_is_number_equal(b, 1.0)) return general_copy(a, 1.0);
    return nonlin_instantiate_binary(NLOP_POW, a, b);
}

PyObject *nonlin_neg(PyObject *a) { return nonlin_instantiate_unary(NLOP_UMINUS, a); }
PyObject *nonlin_abs(PyObject *a) { return nonlin_instantiate_unary(NLOP_ABS, a); }

// A new product of p's operands with b inserted before the last one (p is left as it is:
// it may be an operand of other formulas too).
static PyObject *product_insert(PyObject *p, PyObject *b) {
    obj l = nb::steal(PySequence_List(((nonlin_s *)p)->args));
    if (!l) return nullptr;
    Py_ssize_t n = PyList_GET_SIZE(l.ptr());
    if (PyList_Insert(l.ptr(), n > 0 ? n - 1 : 0, b) < 0) return nullptr;
    return nl_node(NLOP_MUL, l.release().ptr());
}

// d times b for the denominator of a quotient or the exponent of a power.
static PyObject *factor_times(PyObject *d, PyObject *b) {
    if (nl_is_op(d, NLOP_MUL) && is_seq(((nonlin_s *)d)->args)) return product_insert(d, b);
    return general_mul(d, b);
}

// Replaces the second operand of a binary node.
static int set_second(nonlin_s *n, PyObject *v) {
    nonlin_formulas_changed();
    PyObject *t = PyTuple_Pack(2, PyTuple_GET_ITEM(n->args, 0), v);
    if (!t) return -1;
    Py_SETREF(n->args, t);
    return 0;
}

static bool is_binary_node(PyObject *o, int op) {
    return nl_is_op(o, op) && PyTuple_Check(((nonlin_s *)o)->args) && PyTuple_GET_SIZE(((nonlin_s *)o)->args) == 2;
}

PyObject *nonlin_imul(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_MUL, a, b);
    if (a == Py_None || qlv_is_number_equal(a, 1.0)) return general_copy(b, 1.0);
    if (!nl_is_op(a, NLOP_MUL)) return nonlin_mul(a, b);
    if (getExprType(b) < 0 || check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    PyObject *list = nl_own_list((nonlin_s *)a);
    if (!list) return nullptr;
    auto last_number = [](PyObject *l, double *v) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(l);
        if (n == 0 || !is_number(PySequence_Fast_GET_ITEM(l, n - 1))) return false;
        *v = qlv_number(PySequence_Fast_GET_ITEM(l, n - 1));
        return !QLV_NUMBER_FAILED(*v);
    };
    double c = 1.0, ca, cb;
    if (nl_is_op(b, NLOP_MUL)) {
        // b may be a itself (p *= p): read it from a snapshot.
        obj snap = nb::steal(PySequence_Tuple(((nonlin_s *)b)->args));
        if (!snap) return nullptr;
        Py_ssize_t bn = PyTuple_GET_SIZE(snap.ptr());
        bool bnum = last_number(snap.ptr(), &cb);
        if (bnum) c *= cb, bn--;
        if (last_number(list, &ca)) {
            c *= ca;
            if (PySequence_DelItem(list, PyList_GET_SIZE(list) - 1) < 0) return nullptr;
        }
        if (c == 0.0) return number(0.0);
        for (Py_ssize_t i = 0; i < bn; i++)
            if (PyList_Append(list, PyTuple_GET_ITEM(snap.ptr(), i)) < 0) return nullptr;
        if (c != 1.0) {
            obj f = nb::steal(number(c));
            if (!f || PyList_Append(list, f.ptr()) < 0) return nullptr;
        }
        return Py_NewRef(a);
    }
    Py_ssize_t n = PyList_GET_SIZE(list);
    bool anum = last_number(list, &ca);
    if (is_number(b)) {
        cb = qlv_number(b);
        if (QLV_NUMBER_FAILED(cb)) return nullptr;
        c = (anum ? ca : 1.0) * cb;
        if (c == 0.0) return number(0.0);
        if (anum && PySequence_DelItem(list, n - 1) < 0) return nullptr;
        if (c != 1.0) {
            obj f = nb::steal(number(c));
            if (!f || PyList_Append(list, f.ptr()) < 0) return nullptr;
        }
        return Py_NewRef(a);
    }
    if (PyList_Insert(list, anum ? n - 1 : n, b) < 0) return nullptr;
    return Py_NewRef(a);
}

PyObject *nonlin_idiv(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_DIV, a, b);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    double d;
    if (isObjectConst(b, nullptr, &d) == 1) {
        if (d == 0.0) return qlv_model_error("Division by zero");
        if (d == 1.0) return Py_NewRef(a);
        obj inv = nb::steal(number(1.0 / d));
        return inv ? nonlin_imul(a, inv.ptr()) : nullptr;
    }
    if (!is_binary_node(a, NLOP_DIV)) return nonlin_div(a, b);
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    obj den = nb::steal(factor_times(PyTuple_GET_ITEM(((nonlin_s *)a)->args, 1), b));
    if (!den || set_second((nonlin_s *)a, den.ptr()) < 0) return nullptr;
    return Py_NewRef(a);
}

PyObject *nonlin_ipow(PyObject *a, PyObject *b, PyObject *mod) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_POW, a, b);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (is_number(b)) {
        if (qlv_is_number_equal(b, 0.0)) return number(1.0);
        if (qlv_is_number_equal(b, 1.0)) return Py_NewRef(a);
    }
    if (!is_binary_node(a, NLOP_POW)) return nonlin_pow(a, b, mod);
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    obj e = nb::steal(factor_times(PyTuple_GET_ITEM(((nonlin_s *)a)->args, 1), b));
    if (!e || set_second((nonlin_s *)a, e.ptr()) < 0) return nullptr;
    return Py_NewRef(a);
}

// ---- logical and, or ----

PyObject *nonlin_and(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_AND, a, b);
    return nonlin_instantiate_binary_flatten(NLOP_AND, a, b);
}

PyObject *nonlin_or(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(NLOP_OR, a, b);
    return nonlin_instantiate_binary_flatten(NLOP_OR, a, b);
}

static PyObject *nonlin_inplace_generic(int op, PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return reflect(op, a, b);
    if (!nl_is_op(a, op)) return nonlin_instantiate_binary_flatten(op, a, b);
    if (getExprType(b) < 0 || check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    PyObject *list = nl_own_list((nonlin_s *)a);
    if (!list || append_flat(list, b, op) < 0) return nullptr;
    return Py_NewRef(a);
}

PyObject *nonlin_iand(PyObject *a, PyObject *b) { return nonlin_inplace_generic(NLOP_AND, a, b); }
PyObject *nonlin_ior(PyObject *a, PyObject *b) { return nonlin_inplace_generic(NLOP_OR, a, b); }

// ---- copies ----

static PyObject *copy_operand(PyObject *o, const char *msg) {
    PyObject *c = general_copy(o, 1.0);
    if (!c && !PyErr_Occurred()) qlv_model_error(msg);
    return c;
}

static PyObject *nonlin_copy_shape(nonlin_s *n) {
    if (!is_seq(n->args)) {
        PyObject *c =
            copy_operand(n->args, "Invalid object being copied from single argument in a nonlinear expression");
        return c ? nl_node(n->op, c) : nullptr;
    }
    Py_ssize_t k = PySequence_Fast_GET_SIZE(n->args);
    obj cont = nb::steal(PyList_Check(n->args) ? PyList_New(k) : PyTuple_New(k));
    if (!cont) return nullptr;
    for (Py_ssize_t i = 0; i < k; i++) {
        PyObject *it = PySequence_Fast_GET_ITEM(n->args, i);
        // The function of a user node is shared.
        PyObject *c =
            (i == 0 && nl_is_user(n->op))
                ? Py_NewRef(it)
                : copy_operand(it, "Invalid object being copied from argument list/tuple in a nonlinear expression");
        if (!c) return nullptr;
        if (PyList_Check(cont.ptr()))
            PyList_SET_ITEM(cont.ptr(), i, c);
        else
            PyTuple_SET_ITEM(cont.ptr(), i, c);
    }
    return nl_node(n->op, cont.release().ptr());
}

PyObject *nonlin_copy(PyObject *o, double f) {
    if (check_first_var(o, nullptr) < 0) return nullptr;
    nonlin_s *n = (nonlin_s *)o;
    if (n->op == NLOP_UMINUS && f != 1.0) return general_copy(n->args, -f);
    if (Py_EnterRecursiveCall(" while copying a nonlinear expression")) return nullptr;
    obj c = nb::steal(nonlin_copy_shape(n));
    Py_LeaveRecursiveCall();
    if (!c || f == 1.0) return c.release().ptr();
    obj fo = nb::steal(number(f));
    if (!fo) return nullptr;
    if (n->op == NLOP_MUL && PyList_Check(((nonlin_s *)c.ptr())->args)) {
        PyObject *l = ((nonlin_s *)c.ptr())->args;
        Py_ssize_t k = PyList_GET_SIZE(l);
        if (k == 0) return fo.release().ptr();
        if (k == 1) {
            PyObject *it = PyList_GET_ITEM(l, 0);
            if (is_number(it)) return PyNumber_Multiply(it, fo.ptr());
            return nl_node(NLOP_MUL, Py_BuildValue("[OO]", it, fo.ptr()));
        }
        for (Py_ssize_t i = 0; i < 2; i++) {
            PyObject *it = PyList_GET_ITEM(l, i);
            if (!is_number(it)) continue;
            PyObject *m = PyNumber_Multiply(it, fo.ptr());
            if (!m || PyList_SetItem(l, i, m) < 0) return nullptr;
            return c.release().ptr();
        }
    }
    return nl_node(NLOP_MUL, Py_BuildValue("[OO]", c.ptr(), fo.ptr()));
}

// ---- slots ----

static int nonlin_bool(PyObject *self) {
    int op = ((nonlin_s *)self)->op;
    if ((op == NLOP_AND || op == NLOP_OR) &&
        PyErr_WarnEx(qpy_model_warn, "Converting logical nonlinear expression to Boolean", 1) < 0)
        return -1;
    return 1;
}

static PyObject *nonlin_str(PyObject *self) {
    QPY_TRY { return nonlin_format(self, QLV_NL_DEPTH); }
    QPY_CATCH(nullptr)
}

// The collector sees the operands: a user function's node holds its callable, which may refer
// back to the node (a cycle through the callable's attributes or closure).
static int nonlin_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(((nonlin_s *)self)->args);
    Py_VISIT(((nonlin_s *)self)->first);
    return 0;
}

static int nonlin_clear(PyObject *self) {
    Py_CLEAR(((nonlin_s *)self)->args);
    Py_CLEAR(((nonlin_s *)self)->first);
    return 0;
}

// The trashcan defers the release of nodes nested deeper than the C stack allows.
static void nonlin_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, nonlin_dealloc) Py_CLEAR(((nonlin_s *)self)->first);
    Py_CLEAR(((nonlin_s *)self)->args);
    Py_TYPE(self)->tp_free(self);
    Py_TRASHCAN_END
}

// ---- extraction of the linear and quadratic parts ----

static int nonlin_collect(PyObject *o, linmap *lin, quadmap *quad, double f, int depth) {
    if (depth <= 0) return 0;
    switch (qlv_kind(o)) {
    case EXPR_VAR: return lin ? linmap_add(lin, QLV_VAR(o), f) : 0;
    case EXPR_LINTERM: return lin ? linmap_add(lin, QLV_LIN(o)->var, f * QLV_LIN(o)->coef) : 0;
    case EXPR_QUADTERM:
        return quad ? quadmap_add(quad, QLV_QUAD(o)->first_var, QLV_QUAD(o)->second_var, f * QLV_QUAD(o)->coef) : 0;
    case EXPR_EXPRESSION: {
        expression_s *e = QLV_EXPR(o);
        if (lin && e->lin)
            for (auto &kv : e->lin->t)
                if (linmap_add(lin, kv.first, f * kv.second) < 0) return -1;
        if (quad && e->quad)
            return qlv_quad_each(e->quad, [&](var_s *u, var_s *w, double c) { return quadmap_add(quad, u, w, f * c); });
        return 0;
    }
    case EXPR_NONLINEAR: break;
    default: return 0;
    }
    nonlin_s *n = (nonlin_s *)o;
    Py_ssize_t k;
    PyObject **items = nonlin_items(n, &k);
    switch (n->op) {
    case NLOP_PLUS:
        for (Py_ssize_t i = 0; i < k; i++)
            if (nonlin_collect(items[i], lin, quad, f, depth - 1) < 0) return -1;
        return 0;
    case NLOP_MINUS:
        if (k != 2) return 0;
        if (nonlin_collect(items[0], lin, quad, f, depth - 1) < 0) return -1;
        return nonlin_collect(items[1], lin, quad, -f, depth - 1);
    case NLOP_UMINUS: return k == 1 ? nonlin_collect(items[0], lin, quad, -f, depth - 1) : 0;
    case NLOP_MUL: {
        PyObject *only = nullptr;
        Py_ssize_t others = 0;
        for (Py_ssize_t i = 0; i < k; i++) {
            if (is_number(items[i])) {
                double d = qlv_number(items[i]);
                if (QLV_NUMBER_FAILED(d)) return -1;
                f *= d;
            } else {
                only = items[i];
                others++;
            }
        }
        return others == 1 ? nonlin_collect(only, lin, quad, f, depth - 1) : 0;
    }
    case NLOP_DIV: {
        if (k != 2 || !is_number(items[1])) return 0;
        double d = qlv_number(items[1]);
        if (QLV_NUMBER_FAILED(d)) return -1;
        return d != 0.0 ? nonlin_collect(items[0], lin, quad, f / d, depth - 1) : 0;
    }
    case NLOP_POW:
        if (k == 2 && qlv_is_number_equal(items[1], 1.0)) return nonlin_collect(items[0], lin, quad, f, depth - 1);
        return 0;
    default: return 0;
    }
}

static PyObject *nonlin_extractLinear(PyObject *self, PyObject *) {
    std::unique_ptr<linmap, void (*)(linmap *)> m(linmap_new(), [](linmap *x) { linmap_free(&x); });
    if (!m) return PyErr_NoMemory();
    std::vector<qlv_lin_entry> lin;
    std::vector<qlv_quad_entry> none;
    if (nonlin_collect(self, m.get(), nullptr, 1.0, QLV_NL_DEPTH) < 0)
        return PyErr_Occurred() ? nullptr : PyErr_NoMemory();
    try {
        qlv_collect_sorted(m.get(), nullptr, lin, none);
    } catch (...) {
        return PyErr_NoMemory();
    }
    return qlv_lin_lists(lin);
}

static PyObject *nonlin_extractQuadratic(PyObject *self, PyObject *) {
    std::unique_ptr<quadmap, void (*)(quadmap *)> m(quadmap_new(), [](quadmap *x) { quadmap_free(&x); });
    if (!m) return PyErr_NoMemory();
    std::vector<qlv_lin_entry> none;
    std::vector<qlv_quad_entry> quad;
    if (nonlin_collect(self, nullptr, m.get(), 1.0, QLV_NL_DEPTH) < 0)
        return PyErr_Occurred() ? nullptr : PyErr_NoMemory();
    try {
        qlv_collect_sorted(nullptr, m.get(), none, quad);
    } catch (...) {
        return PyErr_NoMemory();
    }
    return qlv_quad_lists(quad);
}

static PyMethodDef nonlin_methods[] = {
    {"extractLinear", nonlin_extractLinear, METH_NOARGS,
     "extractLinear(): the linear terms reachable through sums, differences and scalings, as ([variables], "
     "[coefficients])."},
    {"extractQuadratic", nonlin_extractQuadratic, METH_NOARGS,
     "extractQuadratic(): the quadratic terms reachable likewise, as three lists."},
    {nullptr, nullptr, 0, nullptr},
};

static PyObject *nonlin_pow_slot(PyObject *a, PyObject *b, PyObject *m) { return nonlin_pow(a, b, m); }

static PyNumberMethods nonlin_as_number = {
    .nb_add = nonlin_add,
    .nb_subtract = nonlin_sub,
    .nb_multiply = nonlin_mul,
    .nb_power = nonlin_pow_slot,
    .nb_negative = nonlin_neg,
    .nb_absolute = nonlin_abs,
    .nb_bool = nonlin_bool,
    .nb_and = nonlin_and,
    .nb_or = nonlin_or,
    .nb_inplace_add = nonlin_iadd,
    .nb_inplace_subtract = nonlin_isub,
    .nb_inplace_multiply = nonlin_imul,
    .nb_inplace_power = nonlin_ipow,
    .nb_inplace_and = nonlin_iand,
    .nb_inplace_or = nonlin_ior,
    .nb_true_divide = nonlin_div,
    .nb_inplace_true_divide = nonlin_idiv,
};

PyTypeObject qpy_nonlinear_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.nonlinear",
    .tp_basicsize = sizeof(nonlin_s),
    .tp_dealloc = nonlin_dealloc,
    .tp_repr = nonlin_str,
    .tp_as_number = &nonlin_as_number,
    .tp_hash = PyObject_HashNotImplemented,
    .tp_str = nonlin_str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "A nonlinear expression: a tree of operations over numbers, variables and expressions.",
    .tp_traverse = nonlin_traverse,
    .tp_clear = nonlin_clear,
    .tp_richcompare = generic_cmp,
    .tp_methods = nonlin_methods,
};
