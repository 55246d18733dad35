// Model objects to solver indices, and expressions to the linear and quadratic data
// of a row or an objective.
#include "problem/problem_model.h"

// The term maps are read in place: no Python object per term on the way to the solver.
#include "model/model_internal.h"

#include <algorithm>
#include <numeric>

/* ------------------------------------------------------------------ */
/* Modes                                                                */
/* ------------------------------------------------------------------ */

bool problem_isUnlinked(problem_s *p) { return p->var_idmap || p->con_idmap || p->sos_idmap; }

bool problem_hasLinkedObjects(problem_s *p) {
    auto nonempty = [](PyObject *l) { return l && PyList_GET_SIZE(l) > 0; };
    return (nonempty(p->varlist) && !p->var_idmap) || (nonempty(p->conlist) && !p->con_idmap) ||
           (nonempty(p->soslist) && !p->sos_idmap);
}

bool problem_isEmpty(problem_s *p) {
    auto empty = [](PyObject *l) { return !l || PyList_GET_SIZE(l) == 0; };
    return empty(p->varlist) && empty(p->conlist) && empty(p->soslist);
}

/* ------------------------------------------------------------------ */
/* Index resolution                                                     */
/* ------------------------------------------------------------------ */

// The problem's own variables are the hot path of every conversion; everything else
// (deleted, foreign, free-standing through the id map) is the runtime's resolution.
int problem_varColumn(problem_s *p, var_s *v, const char *context, int *col) {
    problem_s *user = problem_user(p);
    if (v->owner == user) {
        *col = (int)v->index;
        return 0;
    }
    return resolve_var_index(user, (PyObject *)v, col, context);
}

int problem_conRow(problem_s *p, constraint_s *c, int *row) {
    return resolve_con_index(problem_user(p), (PyObject *)c, row);
}

int problem_sosIndex(problem_s *p, sos_s *s, int *index) {
    return resolve_sos_index(problem_user(p), (PyObject *)s, index);
}

/* ------------------------------------------------------------------ */
/* Expression to row data                                               */
/* ------------------------------------------------------------------ */

// Orders the linear entries from first on by column.
static void sort_linear(qpy_rowdata &out, size_t first) {
    size_t n = out.lcol.size() - first;
    if (n < 2) return;
    int *c = out.lcol.data() + first;
    double *v = out.lcoef.data() + first;
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) sorted = c[i - 1] <= c[i];
    if (sorted) return;
    std::vector<std::pair<int, double>> tmp(n);
    for (size_t i = 0; i < n; ++i) tmp[i] = {c[i], v[i]};
    std::stable_sort(tmp.begin(), tmp.end(), [](auto &a, auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < n; ++i) c[i] = tmp[i].first, v[i] = tmp[i].second;
}

static int push_quad(problem_s *p, var_s *a, var_s *b, double coef, qpy_qconv conv, qpy_rowdata &out) {
    int c1, c2;
    if (problem_varColumn(p, a, nullptr, &c1) < 0 || problem_varColumn(p, b, nullptr, &c2) < 0) return -1;
    if (c1 > c2) std::swap(c1, c2);
    // Rows: x_i^2 keeps its coefficient, x_i x_j gives half of it to each triangle.
    // Objectives: the Hessian, so x_i^2 doubles and x_i x_j keeps its coefficient.
    double q = c1 == c2 ? (conv == QPY_QOBJ ? 2.0 * coef : coef) : (conv == QPY_QOBJ ? coef : 0.5 * coef);
    out.qcol1.push_back(c1);
    out.qcol2.push_back(c2);
    out.qcoef.push_back(q);
    return 0;
}

static int push_lin(problem_s *p, var_s *v, double coef, qpy_rowdata &out) {
    int c;
    if (problem_varColumn(p, v, nullptr, &c) < 0) return -1;
    out.lcol.push_back(c);
    out.lcoef.push_back(coef);
    return 0;
}

int qpy_exprToRowData(problem_s *p, PyObject *e, qpy_qconv conv, qpy_rowdata &out, PyObject *nl_exc,
                      const char *what_nl) {
    size_t first = out.lcol.size();
    switch (qlv_kind(e)) {
    case EXPR_NUMBER: {
        double x = qlv_number(e);
        if (QLV_NUMBER_FAILED(x)) return -1;
        out.constant += x;
        return 0;
    }
    case EXPR_VAR: return push_lin(p, QLV_VAR(e), 1.0, out);
    case EXPR_LINTERM:
        if (QLV_LIN(e)->coef == 0.0) return 0;
        return push_lin(p, QLV_LIN(e)->var, QLV_LIN(e)->coef, out);
    case EXPR_QUADTERM:
        if (QLV_QUAD(e)->coef == 0.0) return 0;
        return push_quad(p, QLV_QUAD(e)->first_var, QLV_QUAD(e)->second_var, QLV_QUAD(e)->coef, conv, out);
    case EXPR_EXPRESSION: {
        expression_s *x = QLV_EXPR(e);
        out.constant += x->constant;
        if (x->lin) {
            // Growth stays geometric: an exact reserve here would copy the batch per row.
            size_t need = out.lcol.size() + x->lin->t.size();
            if (need > out.lcol.capacity()) {
                out.lcol.reserve(std::max(need, 2 * out.lcol.capacity()));
                out.lcoef.reserve(std::max(need, 2 * out.lcoef.capacity()));
            }
            for (auto &kv : x->lin->t)
                if (kv.second != 0.0 && push_lin(p, kv.first, kv.second, out) < 0) return -1;
            sort_linear(out, first);
        }
        if (x->quad)
            for (auto &kv : x->quad->t)
                for (auto &in : kv.second->t)
                    if (in.second != 0.0 && push_quad(p, kv.first, in.first, in.second, conv, out) < 0) return -1;
        return 0;
    }
    case EXPR_NONLINEAR: PyErr_SetString(nl_exc, what_nl); return -1;
    default:
        if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Invalid expression");
        return -1;
    }
}

int qpy_exprDegreeAboveOne(PyObject *e) {
    switch (qlv_kind(e)) {
    case EXPR_QUADTERM:
    case EXPR_NONLINEAR: return 1;
    case EXPR_EXPRESSION: return QLV_EXPR(e)->quad && !QLV_EXPR(e)->quad->t.empty();
    case EXPR_INVALID: return -1;
    default: return 0;
    }
}

var_s *qpy_singleVarOfBody(PyObject *body) {
    if (Py_IS_TYPE(body, &qpy_var_Type)) return (var_s *)body;
    if (!Py_IS_TYPE(body, &qpy_expression_Type)) return nullptr;
    expression_s *e = QLV_EXPR(body);
    if ((e->quad && !e->quad->t.empty()) || e->constant != 0.0 || !e->lin || e->lin->t.size() != 1) return nullptr;
    auto it = e->lin->t.begin();
    return it->second == 1.0 ? it->first : nullptr;
}
