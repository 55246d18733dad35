// The checks of operands: the first variable of an expression or formula (and with it the
// problem every variable of the operand belongs to), the keeper memo that spares reading them,
// and the compatibility of two operands' problems.
#include "model_internal.h"

#include <atomic>
#include <cstdint>
#include <vector>

// First variables of nonlinear formulas. The search walks the operands in order with a stack of its
// own (formulas may be nested far deeper than the C stack allows) and remembers its answer in every
// node on the path to the variable found, and "none" in every node whose operands hold none. The
// answers stay valid until a formula is changed in place, so that a formula built by steps costs each
// step the size of what it adds.
static std::atomic<uint64_t> g_nl_epoch{1};

void nonlin_formulas_changed() { g_nl_epoch.fetch_add(1, std::memory_order_relaxed); }

static void remember_first(nonlin_s *n, var_s *v, uint64_t epoch) {
    Py_XSETREF(n->first, v ? Py_NewRef((PyObject *)v) : nullptr);
    n->first_epoch = epoch;
}

[[gnu::noinline]] static int nonlin_first_var(PyObject *obj, var_s **out) {
    const uint64_t epoch = g_nl_epoch.load(std::memory_order_relaxed);
    nonlin_s *root = (nonlin_s *)obj;
    if (root->first_epoch == epoch) {
        *out = (var_s *)root->first;
        return 0;
    }
    struct frame {
        nonlin_s *n;
        PyObject **items;
        Py_ssize_t count, next;
    };
    std::vector<frame> path;
    auto enter = [&](nonlin_s *n) {
        frame f{n, nullptr, 0, 0};
        if (n->args) f.items = nonlin_items(n, &f.count);
        f.next = (n->op >= 27 && n->op <= 29) ? 1 : 0;  // user functions carry the callable first
        path.push_back(f);
    };
    enter(root);
    var_s *found = nullptr;
    while (!path.empty() && !found) {
        frame &f = path.back();
        if (f.next >= f.count) {
            remember_first(f.n, nullptr, epoch);
            path.pop_back();
            continue;
        }
        PyObject *it = f.items[f.next++];
        if (Py_TYPE(it) == &qpy_nonlinear_Type) {
            nonlin_s *c = (nonlin_s *)it;
            if (c->first_epoch != epoch)
                enter(c);
            else
                found = (var_s *)c->first;
            continue;
        }
        if (check_first_var(it, &found) < 0) return -1;
    }
    for (frame &f : path) remember_first(f.n, found, epoch);
    *out = found;
    return 0;
}

qlv_keeper_memo qlv_memo = {nullptr, nullptr};

void qlv_keeper_memo_forget() { qlv_memo = {nullptr, nullptr}; }

int check_first_owner(PyObject *obj, qlv_first *f) {
    var_s *v = nullptr;
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &qpy_var_Type) {
        v = QLV_VAR(obj);
    } else if (t == &qpy_linterm_Type) {
        v = QLV_LIN(obj)->var;
    } else if (t == &qpy_expression_Type) {
        expression_s *e = QLV_EXPR(obj);
        // A held table the memo vouches for: its variables are live ones of the memo's owner.
        if (e->lin && qlv_memo.keeper && e->lin->t.keeper() == qlv_memo.keeper) {
            f->var = expr_first_var(e, qlv_memo.owner);
            f->owner = qlv_memo.owner;
            return 0;
        }
        v = expr_first_var(e);
    } else if (t == &qpy_quadterm_Type)
        v = QLV_QUAD(obj)->first_var;
    else if (t == &qpy_nonlinear_Type) {
        if (nonlin_first_var(obj, &v) < 0) return -1;
    } else if (!isNumberLike(obj))
        return qlv_model_error_i("Invalid operand in expression");
    problem_s *owner = v ? v->owner : nullptr;
    if (owner == QPY_DELETED_OWNER) return qlv_model_error_i("Deleted variable in expression");
    f->var = v;
    f->owner = owner;
    return 0;
}

int check_first_var(PyObject *obj, var_s **first) {
    qlv_first f;
    if (check_first_owner(obj, &f) < 0) return -1;
    if (first) *first = f.var;
    return 0;
}

PyObject *qlv_var_keeper_lookup(const var_s *v) {
    problem_s *p = v->owner;
    if (!p || p == QPY_DELETED_OWNER) return nullptr;
    if (p == qlv_memo.owner) return qlv_memo.keeper;
    bool vouched = false;
    PyObject *k = qpy_problem_var_keeper(p, &vouched);
#ifndef Py_GIL_DISABLED  // threads of the free-threaded build would read the pair half-written
    if (k && vouched) qlv_memo = {k, p};
#endif
    return k;
}

static int owners_compatible(problem_s *a, problem_s *b) {
    if (a == b) return 0;
    return qlv_model_error_i(a && b ? "Variables from different problems in expression"
                                    : "Linked variables and unlinked variables cannot be combined in expression");
}

int qlv_owners_compatible(const var_s *va, const var_s *vb) {
    if (!va || !vb) return 0;
    return owners_compatible(va->owner, vb->owner);
}

int qlv_firsts_compatible(const qlv_first &a, const qlv_first &b) {
    if (!a.var || !b.var) return 0;
    return owners_compatible(a.owner, b.owner);
}

int check_expressions_compatible(PyObject *a, PyObject *b, int *free_flag) {
    qlv_first fa, fb;
    if (check_first_owner(a, &fa) < 0 || check_first_owner(b, &fb) < 0) return -1;
    if (free_flag) *free_flag = (fa.var && !fa.owner) || (fb.var && !fb.owner);
    return qlv_firsts_compatible(fa, fb);
}

int isObjectConst(PyObject *obj, int *kind, double *value) {
    if (qlv_is_expr(obj)) {
        expression_s *e = QLV_EXPR(obj);
        if (e->lin || e->quad) return 0;
        if (kind) *kind = EXPR_EXPRESSION;
        if (value) *value = e->constant;
        return 1;
    }
    if (!isNumberLike(obj)) return 0;
    double d = qlv_number(obj);
    if (QLV_NUMBER_FAILED(d)) {
        PyErr_Clear();
        return 0;
    }
    if (kind) *kind = EXPR_NUMBER;
    if (value) *value = d;
    return 1;
}
