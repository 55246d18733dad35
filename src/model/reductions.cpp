// The reductions Sum, Prod, And, Or: one fold over arguments, containers, iterators and
// arrays, with a fast path that adds Sum's terms straight into its own expression.
#include "model_internal.h"

int qlv_ndarray_foreach(PyObject *o, int (*fn)(PyObject *item, bool last, void *ctx), void *ctx);

namespace {

PyObject *aggregate_iadd(PyObject *acc, PyObject *t, PyObject *) { return general_iadd(acc, t); }
PyObject *aggregate_imul(PyObject *acc, PyObject *t, PyObject *) { return general_imul(acc, t); }
PyObject *aggregate_iand(PyObject *acc, PyObject *t, PyObject *) { return general_iand(acc, t); }
PyObject *aggregate_ior(PyObject *acc, PyObject *t, PyObject *) { return general_ior(acc, t); }

constexpr int kSlots = 5;

// State of one fold: the accumulator and Sum's self-organising kind cache.
struct fold_state {
    PyObject *acc = nullptr;  // owned; null stands for None
    PyObject *out;
    aggregate_step_fn step;
    bool is_sum;
    bool fast = false;
    Py_ssize_t size_hint = 0;  // terms still to come, when known
    int64_t hits[kSlots] = {0, 0, 0, 0, 0};
    int kinds[kSlots] = {EXPR_LINTERM, EXPR_VAR, EXPR_QUADTERM, EXPR_EXPRESSION, EXPR_NUMBER};
    // Sum's linear terms wait here and enter the accumulator's map together, in their
    // order, once their count is known: a map sized once instead of grown by rehashing.
    // All of them have the owner the first was checked against (pend_owner).
    qlv_pending_term *pend = nullptr;
    size_t npend = 0, cap = 0;
    problem_s *pend_owner = nullptr;

    ~fold_state() { drop_pending(); }
    void drop_pending() {
        for (size_t i = 0; i < npend; i++) Py_DECREF(pend[i].v);
        npend = 0;
        PyMem_RawFree(pend);
        pend = nullptr;
        cap = 0;
    }
};

// The waiting terms into the accumulator; 0 or -1.
int flush_pending(fold_state &st) {
    if (!st.npend) return 0;
    expression_s *e = QLV_EXPR(st.acc);
    size_t n = st.npend;
    st.npend = 0;
    if ((!e->lin && !(e->lin = linmap_new())) || linmap_add_pending(e->lin, st.pend, n) < 0) {
        if (!e->lin)
            for (size_t i = 0; i < n; i++) Py_DECREF(st.pend[i].v);
        return qlv_model_error_i("Error amending linear expression");
    }
    return 0;
}

// coef times v into the accumulator, as expression_addToLinTerm would; 0 or -1.
int add_linear(fold_state &st, var_s *v, double coef) {
    expression_s *e = QLV_EXPR(st.acc);
    if (coef == 0.0) return 0;
    if (!st.npend || v->owner != st.pend_owner) {
        // A first term, or another owner: the exact test against the map (which raises
        // the error if there is one).
        if (flush_pending(st) < 0 || expression_check_var(e, v) < 0) return -1;
        st.pend_owner = v->owner;
    }
    if (st.npend == st.cap) {
        size_t cap = st.cap ? 2 * st.cap : std::max<size_t>(64, std::min<size_t>((size_t)st.size_hint, 1u << 20));
        void *p = cap < ((size_t)-1) / sizeof(qlv_pending_term)
                      ? PyMem_RawRealloc(st.pend, cap * sizeof(qlv_pending_term))
                      : nullptr;
        if (!p) {
            if (flush_pending(st) < 0) return -1;
            return expression_addToLinTerm(e, v, coef);
        }
        st.pend = (qlv_pending_term *)p;
        st.cap = cap;
    }
    st.pend[st.npend++] = {(var_s *)Py_NewRef((PyObject *)v), coef};
    return 0;
}

inline bool slot_matches(int kind, PyObject *t) {
    switch (kind) {
    case EXPR_LINTERM: return Py_IS_TYPE(t, &qpy_linterm_Type);
    case EXPR_VAR: return Py_IS_TYPE(t, &qpy_var_Type);
    case EXPR_QUADTERM: return Py_IS_TYPE(t, &qpy_quadterm_Type);
    case EXPR_EXPRESSION: return Py_IS_TYPE(t, &qpy_expression_Type);
    default: return isNumberLike(t);
    }
}

// Adds a term of the slot's kind into the accumulating expression; 0 or -1.
inline int fast_add(fold_state &st, int kind, PyObject *t) {
    expression_s *e = QLV_EXPR(st.acc);
    switch (kind) {
    case EXPR_LINTERM: return add_linear(st, QLV_LIN(t)->var, QLV_LIN(t)->coef);
    case EXPR_VAR: return add_linear(st, QLV_VAR(t), 1.0);
    case EXPR_NUMBER: break;
    default:
        // Quadratic terms and expressions test against the linear part too.
        if (flush_pending(st) < 0) return -1;
        break;
    }
    switch (kind) {
    case EXPR_QUADTERM:
        return expression_addToQuadTerm(e, QLV_QUAD(t)->first_var, QLV_QUAD(t)->second_var, QLV_QUAD(t)->coef);
    case EXPR_EXPRESSION: {
        PyObject *r = expression_incremental_alg_sum((PyObject *)e, t, 1.0);
        if (!r) return -1;
        Py_DECREF(r);
        return 0;
    }
    default: {
        double d = qlv_number(t);
        if (QLV_NUMBER_FAILED(d)) return -1;
        e->constant += d;
        return 0;
    }
    }
}

PyObject *plain_step(fold_state &st, PyObject *term, PyObject *out) {
    return st.step(st.acc ? st.acc : Py_None, term, out);
}

// One term into the accumulator; 0 or -1.
int aggregate_step(fold_state &st, PyObject *term, bool last) {
    if (term == Py_None) return 0;
    PyObject *out = last ? st.out : nullptr;
    PyObject *r = nullptr;
    if (st.is_sum && !st.fast && st.acc && Py_IS_TYPE(st.acc, &qpy_expression_Type)) {
        st.fast = true;
        expression_s *e = QLV_EXPR(st.acc);
        if (st.size_hint > 0 && (e->lin || (e->lin = linmap_new()))) linmap_reserve(e->lin, (size_t)st.size_hint);
    }
    if (st.fast) {
        int s = 0;
        while (s < kSlots && !slot_matches(st.kinds[s], term)) s++;
        if (s < kSlots) {
            if (fast_add(st, st.kinds[s], term) < 0) return -1;
            int64_t c = ++st.hits[s];
            int p = s;
            while (p > 0 && st.hits[p - 1] < c) p--;
            if (p < s) {
                std::swap(st.kinds[s], st.kinds[p]);
                std::swap(st.hits[s], st.hits[p]);
            }
            return 0;
        }
        st.fast = false;
        if (flush_pending(st) < 0) return -1;
    }
    r = plain_step(st, term, out);
    if (!r) return -1;
    Py_XSETREF(st.acc, r);
    return 0;
}

int array_item(PyObject *item, bool last, void *ctx) { return aggregate_step(*(fold_state *)ctx, item, last); }

bool is_model_object(PyObject *o) { return qlv_kind(o) != EXPR_INVALID; }

}  // namespace

PyObject *aggregateNested(PyObject *args, PyObject *out, aggregate_step_fn step) {
    PyObject *subject = PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1 ? PyTuple_GET_ITEM(args, 0) : args;
    fold_state st;
    st.out = out;
    st.step = step;
    st.is_sum = step == aggregate_iadd;
    int rc = 0;
    if (PyTuple_Check(subject) || PyList_Check(subject)) {
        // The list may change under the steps (a term's code is arbitrary): re-read it.
        for (Py_ssize_t i = 0; rc == 0 && i < PySequence_Fast_GET_SIZE(subject); i++) {
            Py_ssize_t n = PySequence_Fast_GET_SIZE(subject);
            st.size_hint = n - i;
            PyObject *item = Py_NewRef(PySequence_Fast_GET_ITEM(subject, i));
            rc = aggregate_step(st, item, i == n - 1);
            Py_DECREF(item);
        }
    } else if (qlv_is_ndarray(subject)) {
        rc = qlv_ndarray_foreach(subject, array_item, &st);
    } else if (!is_model_object(subject) && PySequence_Check(subject) && !PyDict_Check(subject)) {
        PyObject *seq = PySequence_Fast(subject, "Cannot iterate over sequence");
        if (!seq) return nullptr;
        Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        for (Py_ssize_t i = 0; rc == 0 && i < n; i++) {
            st.size_hint = n - i;
            rc = aggregate_step(st, PySequence_Fast_GET_ITEM(seq, i), i == n - 1);
        }
        Py_DECREF(seq);
    } else if (PyIter_Check(subject)) {
        PyObject *cur = PyIter_Next(subject);
        while (rc == 0 && cur) {
            PyObject *next = PyIter_Next(subject);
            if (!next && PyErr_Occurred())
                rc = -1;
            else
                rc = aggregate_step(st, cur, next == nullptr);
            Py_DECREF(cur);
            cur = next;
        }
        Py_XDECREF(cur);
        if (rc == 0 && PyErr_Occurred()) rc = -1;
    } else if (PyDict_Check(subject)) {
        PyObject *vals = PyDict_Values(subject);
        if (!vals) return nullptr;
        Py_ssize_t n = PyList_GET_SIZE(vals);
        for (Py_ssize_t i = 0; rc == 0 && i < n; i++) rc = aggregate_step(st, PyList_GET_ITEM(vals, i), i == n - 1);
        Py_DECREF(vals);
    } else if (is_model_object(subject)) {
        return step(Py_None, subject, out);
    } else {
        return qlv_model_error("Invalid object in Sum or Prod operators");
    }
    if (rc == 0 && st.npend) rc = flush_pending(st);
    if (rc < 0) {
        st.drop_pending();
        Py_XDECREF(st.acc);
        return nullptr;
    }
    return st.acc ? st.acc : Py_NewRef(Py_None);
}

PyObject *quelvomod_Sum(PyObject *, PyObject *args) {
    PyObject *r = aggregateNested(args, nullptr, aggregate_iadd);
    if (!r) return nullptr;
    if (r == Py_None) {
        Py_DECREF(r);
        return expression_base();
    }
    if (isNumberLike(r)) {
        double d = qlv_number(r);
        Py_DECREF(r);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        PyObject *e = expression_base();
        if (e) QLV_EXPR(e)->constant = d;
        return e;
    }
    return r;
}

// Nothing folded gives the operation's neutral element.
static PyObject *fold_or(PyObject *args, aggregate_step_fn step, PyObject *empty) {
    PyObject *r = aggregateNested(args, nullptr, step);
    if (r == Py_None) {
        Py_DECREF(r);
        return empty;
    }
    Py_XDECREF(empty);
    return r;
}

PyObject *quelvomod_Prod(PyObject *, PyObject *args) { return fold_or(args, aggregate_imul, PyFloat_FromDouble(1.0)); }
PyObject *quelvomod_And(PyObject *, PyObject *args) { return fold_or(args, aggregate_iand, Py_NewRef(Py_True)); }
PyObject *quelvomod_Or(PyObject *, PyObject *args) { return fold_or(args, aggregate_ior, Py_NewRef(Py_False)); }
