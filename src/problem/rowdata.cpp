// Model objects to solver indices, and expressions to the linear and quadratic data
// of a row or an objective.
#include "problem/problem_model.h"

// The linear map of an indicator's condition is read in place.
#include "model/model_internal.h"

#include <algorithm>
#include <climits>
#include <numeric>

/* ------------------------------------------------------------------ */
/* Modes                                                                */
/* ------------------------------------------------------------------ */

bool problem_isUnlinked(problem_s *p) { return p->var_idmap || p->con_idmap || p->sos_idmap; }

bool problem_hasLinkedObjects(problem_s *p) {
    auto nonempty = [](PyObject *l) { return l && PyList_GET_SIZE(l) > 0; };
    return (problem_varcount(p) > 0 && !p->var_idmap) || (nonempty(p->conlist) && !p->con_idmap) ||
           (nonempty(p->soslist) && !p->sos_idmap);
}

bool problem_isEmpty(problem_s *p) {
    auto empty = [](PyObject *l) { return !l || PyList_GET_SIZE(l) == 0; };
    return problem_varcount(p) == 0 && empty(p->conlist) && empty(p->soslist);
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

// A block of distinct terms whose keys were made in steps (the variables of an array read along
// one axis) into out at k, when every entry is still the problem's variable of that column: the
// problem's list of variables is read at each column (in column order), not the variables. False
// (nothing counted) otherwise.
static bool stepped_block_columns(problem_s *p, const qlv_lin_flat *f, qpy_rowdata &out, size_t &k) {
    // Variables owed to columns added in bulk are not made for this: the general way reads the
    // block's variables instead.
    size_t count;
    PyObject *const *vars = f->step > 0 ? problem_varsByColumn(p, &count) : nullptr;
    if (!vars) return false;
    const uint64_t n = f->n, len = (uint64_t)count;
    if (n == 0 || f->key0 >= len || (len - 1 - f->key0) / (uint64_t)f->step < n - 1) return false;
    const qlv_lin_table::entry *items = f->items();
    int *col = out.lcol.data() + k;
    double *coef = out.lcoef.data() + k;
    size_t m = 0;
    uint64_t c = f->key0;
    // A block checked column by column when it was made needs no second look while the list it
    // was checked against is the problem's and no variable was dropped since (every move of a
    // column drops variables): the look would read the list a step apart at each entry.
    const bool checked = f->listed && f->holders[0] == p->varlist_ && !p->vars_dropped;
    for (uint64_t i = 0; i < n; i++, c += (uint64_t)f->step) {
        if (!checked && vars[c] != (PyObject *)items[i].first) return false;
        if (items[i].second == 0.0) continue;
        col[m] = (int)c, coef[m] = items[i].second, m++;
    }
    k += m;
    return true;
}

// An expression without a quadratic part (the body of most rows) straight from its term
// table: what the conversion below gives for it, without its counting pass. Columns of
// the problem's own variables are read in place, any other variable is resolved as the
// conversion resolves it; zero coefficients are left out and the entries ordered by column.
// The terms of a linear table t (or, without one, the n entries arr) at the end of out's linear
// entries: what the conversion below gives for them, without its counting pass.
static int linearTermsToRowData(problem_s *p, const qlv_lin_table *t, const qlv_lin_table::entry *arr, size_t n,
                                qpy_rowdata &out) {
    const size_t l0 = out.lcol.size();
    if (out.lcol.capacity() < l0 + n) {
        size_t room = std::max(l0 + n, 2 * out.lcol.capacity());
        out.lcol.reserve(room), out.lcoef.reserve(room);
    }
    // A block of distinct terms or a small table is an array of entries: read straight into the
    // arrays at their final size (the hash table of a large one is walked). Read in place.
    if (t) arr = t->is_flat() ? t->flat_data() : !t->is_big() ? t->small_data() : nullptr;
    bool sorted = true;
    int last = INT_MIN;
    size_t k = l0;
    auto put = [&](var_s *v, double c) -> int {
        int col;
        if (v->owner == p) {
            col = (int)v->index;
        } else if (resolve_var_index(p, (PyObject *)v, &col, "linear part of constraint") < 0) {
            return -1;
        }
        if (c == 0.0) return 0;
        sorted &= last < col;
        last = col;
        out.lcol[k] = col, out.lcoef[k] = c, k++;
        return 0;
    };
    out.lcol.resize(l0 + n), out.lcoef.resize(l0 + n);
    int rc = 0;
    if (t && t->is_flat() && stepped_block_columns(p, t->flat_block(), out, k)) {
        // in column order already
    } else if (arr) {
        for (size_t i = 0; i < n && rc == 0; i++) rc = put(arr[i].first, arr[i].second);
    } else {
        for (auto it = t->cbegin(), end = t->cend(); it != end && rc == 0; ++it) rc = put(it->first, it->second);
    }
    out.lcol.resize(rc == 0 ? k : l0), out.lcoef.resize(rc == 0 ? k : l0);
    if (rc < 0) return -1;
    if (!sorted) convertSortColumns(out.lcol.data() + l0, out.lcoef.data() + l0, out.lcol.size() - l0);
    return 0;
}

static int linearExprToRowData(problem_s *p, expression_s *e, qpy_rowdata &out) {
    if (e->lin && linearTermsToRowData(p, &e->lin->t, nullptr, e->lin->t.size(), out) < 0) return -1;
    out.constant += e->constant;
    return 0;
}

int qpy_pairToRowData(problem_s *p, var_s *x, var_s *y, qpy_rowdata &out) {
    // The table of x - y, in address order.
    qlv_lin_buffer<2> terms;
    qlv_lin_table::entry *t = terms.data();
    qlv_lin_put(t + (x < y ? 0 : 1), x, 1.0);
    qlv_lin_put(t + (x < y ? 1 : 0), y, -1.0);
    return linearTermsToRowData(p, nullptr, t, 2, out);
}

int qpy_exprToRowData(problem_s *p, PyObject *e, qpy_qconv conv, qpy_rowdata &out, PyObject *nl_exc,
                      const char *what_nl) {
    if (Py_IS_TYPE(e, &qpy_expression_Type) && !QLV_EXPR(e)->quad) return linearExprToRowData(p, QLV_EXPR(e), out);
    // The model layer's conversion, in its counting pass and then its fill pass straight
    // into the batch at its current ends.
    double c = 0.0;
    uint64_t nl = 0, nq = 0, nnl = 0, nt = 0;
    int objective = conv == QPY_QOBJ;
    auto failed = [](int rc) {
        if (rc != 0 && !PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Cannot convert expression");
        return rc != 0;
    };
    if (failed(convertExpr(p, e, &c, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr, &nnl, &nt, nullptr, nullptr,
                           nullptr, nullptr, nullptr, objective, 0)))
        return -1;
    if (nnl > 0 && !(out.accept_nl && qlv_py_env.slp_available > 0 && p->slpprob)) {
        PyErr_SetString(nl_exc, what_nl);
        return -1;
    }
    size_t l0 = out.lcol.size(), q0 = out.qcoef.size();
    size_t n0 = out.nlcol.size(), t0 = out.toktype.size();
    out.lcol.resize(l0 + nl), out.lcoef.resize(l0 + nl);
    out.qcol1.resize(q0 + nq), out.qcol2.resize(q0 + nq), out.qcoef.resize(q0 + nq);
    int *lc = out.lcol.data() + l0, *q1 = out.qcol1.data() + q0, *q2 = out.qcol2.data() + q0;
    double *lv = out.lcoef.data() + l0, *qv = out.qcoef.data() + q0;
    int rc;
    if (nnl > 0) {
        // Terms and tokens at the ends of the nonlinear arrays; token starts counted from 0 here.
        out.nlcol.resize(n0 + nnl), out.nlfactor.resize(n0 + nnl);
        out.toktype.resize(t0 + nt), out.tokvalue.resize(t0 + nt);
        std::vector<int> starts(nnl + 1, 0);
        int *nc = out.nlcol.data() + n0, *ts = starts.data(), *tt = out.toktype.data() + t0;
        double *nf = out.nlfactor.data() + n0, *tv = out.tokvalue.data() + t0;
        // The counting pass gives an upper bound of the tokens the fill pass writes.
        rc = convertExpr(p, e, &c, &nl, &lc, &lv, &nq, &q1, &q2, &qv, &nnl, &nt, &nc, &nf, &ts, &tt, &tv, objective, 0);
        if (failed(rc)) nnl = nt = 0;
        out.nlcol.resize(n0 + nnl), out.nlfactor.resize(n0 + nnl);
        out.toktype.resize(t0 + nt), out.tokvalue.resize(t0 + nt);
        for (uint64_t k = 0; k < nnl; ++k) out.nlend.push_back((int)t0 + starts[k + 1]);
    } else {
        rc = convertExpr(p, e, &c, &nl, &lc, &lv, &nq, &q1, &q2, &qv, &nnl, &nt, nullptr, nullptr, nullptr, nullptr,
                         nullptr, objective, 0);
    }
    if (failed(rc)) nl = nq = 0;
    // Zero coefficients are left out: the fill pass may give fewer entries than counted.
    out.lcol.resize(l0 + nl), out.lcoef.resize(l0 + nl);
    out.qcol1.resize(q0 + nq), out.qcol2.resize(q0 + nq), out.qcoef.resize(q0 + nq);
    if (rc != 0) return -1;
    for (size_t k = q0; k < out.qcoef.size(); ++k)
        if (out.qcol1[k] > out.qcol2[k]) std::swap(out.qcol1[k], out.qcol2[k]);
    out.constant += c;
    sort_linear(out, l0);
    return 0;
}

var_s *qpy_singleVarOfBody(PyObject *body) {
    if (Py_IS_TYPE(body, &qpy_var_Type)) return (var_s *)body;
    if (!Py_IS_TYPE(body, &qpy_expression_Type)) return nullptr;
    expression_s *e = QLV_EXPR(body);
    if ((e->quad && !quadmap_empty(e->quad)) || e->constant != 0.0 || !e->lin || e->lin->t.size() != 1) return nullptr;
    auto it = e->lin->t.begin();
    return it->second == 1.0 ? it->first : nullptr;
}
