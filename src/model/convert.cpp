// convertExpr: one algebraic object as the data of one solver row or objective, in a
// counting pass (sizes and a token bound) or a fill pass (constant, linear entries,
// quadratic triplets, nonlinear terms with their formula tokens).
#include "model_internal.h"

#include "sort/sort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Places a few entries by insertion. False, the entries as given, at a repeated column.
bool insert_distinct(int *c, double *v, uint64_t n) {
    constexpr uint64_t kMax = 8;
    int c0[kMax];
    double v0[kMax];
    std::copy(c, c + n, c0), std::copy(v, v + n, v0);
    for (uint64_t i = 1; i < n; ++i) {
        int k = c[i];
        double x = v[i];
        uint64_t j = i;
        for (; j > 0 && c[j - 1] > k; --j) c[j] = c[j - 1], v[j] = v[j - 1];
        if (j > 0 && c[j - 1] == k) {
            std::copy(c0, c0 + n, c), std::copy(v0, v0 + n, v);
            return false;
        }
        c[j] = k, v[j] = x;
    }
    return true;
}

// Places entries whose columns fill [lo, lo + range) by a counting pass. False, the
// entries untouched, at a repeated column or when the scratch cannot be had.
bool place_distinct(int *c, double *v, uint64_t n, int lo, uint64_t range) {
    std::vector<double> placed;
    std::vector<unsigned char> used;
    try {
        placed.resize(range);
        used.assign(range, 0);
    } catch (...) {
        return false;
    }
    for (uint64_t i = 0; i < n; i++) {
        uint64_t k = (uint64_t)((int64_t)c[i] - lo);
        if (used[k]) return false;
        used[k] = 1;
        placed[k] = v[i];
    }
    uint64_t at = 0;
    for (uint64_t k = 0; k < range; k++)
        if (used[k]) c[at] = (int)((int64_t)lo + (int64_t)k), v[at++] = placed[k];
    return true;
}

// Orders entries by a radix sort of their columns' offsets from lo (columns spread too wide
// for the placement: a sum over a column of a matrix of variables, read from a hash table).
// False, the entries untouched, at a repeated column or when the scratch cannot be had.
bool radix_distinct(int *c, double *v, uint64_t n, int lo, uint64_t range) {
    int bits = 0;
    while (bits < 64 && ((range - 1) >> bits) != 0) ++bits;
    constexpr int kDigitMax = 11;
    int passes = std::max(1, (bits + kDigitMax - 1) / kDigitMax), digit = std::max(1, (bits + passes - 1) / passes);
    uint32_t mask = (1u << digit) - 1;
    std::vector<uint32_t> ka, kb;
    std::vector<double> va, vb;
    try {
        ka.resize(n), kb.resize(n), va.assign(v, v + n), vb.resize(n);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (uint64_t i = 0; i < n; ++i) ka[i] = (uint32_t)((int64_t)c[i] - lo);
    uint32_t count[1u << kDigitMax];
    for (int p = 0, shift = 0; p < passes; ++p, shift += digit) {
        std::fill(count, count + mask + 1, 0u);
        for (uint64_t i = 0; i < n; ++i) ++count[(ka[i] >> shift) & mask];
        uint32_t at = 0;
        for (uint32_t d = 0; d <= mask; ++d) std::swap(count[d], at), at += count[d];
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t to = count[(ka[i] >> shift) & mask]++;
            kb[to] = ka[i], vb[to] = va[i];
        }
        ka.swap(kb), va.swap(vb);
    }
    for (uint64_t i = 1; i < n; ++i)
        if (ka[i] == ka[i - 1]) return false;
    for (uint64_t i = 0; i < n; ++i) c[i] = (int)((int64_t)lo + ka[i]), v[i] = va[i];
    return true;
}

}  // namespace

// Orders n linear entries by column. Rows of distinct columns are placed in linear time
// where they can be: a few entries by insertion, long rows filling a range not much wider
// than the row (a sum over a block of variables) by a counting pass, other long rows by a
// radix sort. Any other row, or one whose scratch cannot be had, goes to the in-place
// merge sort. All give the same order: the keys are distinct.
void convertSortColumns(int *cols, double *vals, uint64_t n) {
    constexpr uint64_t kInsertMax = 8, kRadixMin = 256, kMinPlaced = 4096;
    if (n <= kInsertMax) {
        if (!insert_distinct(cols, vals, n)) qpy_Sort_Int_Dbl(cols, vals, (unsigned long)n);
        return;
    }
    bool sorted = true;
    int lo = cols[0], hi = cols[0];
    for (uint64_t i = 1; i < n; i++) {
        sorted &= cols[i - 1] < cols[i];
        lo = cols[i] < lo ? cols[i] : lo;
        hi = cols[i] > hi ? cols[i] : hi;
    }
    if (sorted) return;
    uint64_t range = (uint64_t)((int64_t)hi - (int64_t)lo) + 1;
    if (n >= kMinPlaced && range <= 4 * n) {
        if (place_distinct(cols, vals, n, lo, range)) return;
    } else if (n >= kRadixMin && radix_distinct(cols, vals, n, lo, range)) {
        return;
    }
    qpy_Sort_Int_Dbl(cols, vals, (unsigned long)n);
}

namespace {

const qo_MemoryAllocator_s *heap() { return qo_MemoryAllocator_DefaultHeap; }

// Grows *arr to n elements of T (allocates it when absent); the allocator's status.
template <class T> int grow_to(T **arr, uint64_t n) {
    if (n == 0) return 0;
    return qo_MemoryAllocator_Realloc_Untyped(heap(), arr, (size_t)n * sizeof(T));
}

struct row_out {
    problem_s *p;
    double *constant;
    uint64_t *nlin;
    int **lincols;
    double **lincoefs;
    uint64_t *nquad;
    int **qcol1, **qcol2;
    double **qcoefs;
    int objective, grow;

    int col(PyObject *v, const char *context, int *c) { return resolve_var_index(p, v, c, context); }

    // Row convention: off-diagonal pairs halved; objective convention: diagonal doubled.
    double quad_coef(double c, int c1, int c2) const {
        if (c1 != c2) c *= 0.5;
        if (objective) c *= 2.0;
        return c;
    }

    // The caller gives the arrays of every part the object has; a missing one is refused.
    static int missing() { return qlv_model_error_i("Cannot convert expression"); }

    int linear(var_s *v, double c, double factor) {
        if (!lincols || !lincoefs) return missing();
        int k;
        if (col((PyObject *)v, "linear term defining constraint", &k) < 0) return -1;
        if (c == 0.0) return 0;
        uint64_t at = *nlin;
        if (grow) {
            int rc;
            if ((rc = grow_to(lincols, at + 1)) != 0 || (rc = grow_to(lincoefs, at + 1)) != 0) return rc;
        }
        (*lincols)[at] = k;
        (*lincoefs)[at] = c * factor;
        *nlin = at + 1;
        return 0;
    }

    int quadratic(quadterm_s *q, double factor) {
        if (!qcol1 || !qcol2 || !qcoefs) return missing();
        int c1, c2;
        if (col((PyObject *)q->first_var, "quadratic term defining constraint", &c1) < 0 ||
            col((PyObject *)q->second_var, "quadratic term defining constraint", &c2) < 0)
            return -1;
        double c = quad_coef(q->coef, c1, c2);
        if (c == 0.0) return 0;
        uint64_t at = *nquad;
        if (grow) {
            int rc;
            if ((rc = grow_to(qcol1, at + 1)) != 0 || (rc = grow_to(qcol2, at + 1)) != 0 ||
                (rc = grow_to(qcoefs, at + 1)) != 0)
                return rc;
        }
        (*qcol1)[at] = c1;
        (*qcol2)[at] = c2;
        (*qcoefs)[at] = c * factor;
        *nquad = at + 1;
        return 0;
    }

    int expression(expression_s *e, double factor) {
        *constant += e->constant * factor;
        if ((e->lin && (!lincols || !lincoefs)) || (e->quad && (!qcol1 || !qcol2 || !qcoefs))) return missing();
        int rc;
        if (e->lin) {
            uint64_t pos = *nlin;
            *nlin += e->lin->t.size();
            if (grow && (rc = grow_to(lincols, *nlin)) != 0) return rc;
            if (grow && (rc = grow_to(lincoefs, *nlin)) != 0) return rc;
            const qlv_lin_table &t = e->lin->t;  // read in place, a block of distinct terms too
            for (auto &kv : t) {
                int k;
                if (col((PyObject *)kv.first, "linear part of constraint", &k) < 0) return -1;
                if (kv.second == 0.0) continue;
                (*lincols)[pos] = k;
                (*lincoefs)[pos++] = kv.second * factor;
            }
            if (pos > 1) convertSortColumns(*lincols, *lincoefs, pos);
            *nlin = pos;
        }
        if (e->quad) {
            if (e->freeidx) {
                for (uint64_t id : e->freeidx->t)
                    if (!qpy_problem_hasFreeVar(p, id)) {
                        PyErr_SetString(qpy_model_exc,
                                        "Variable in quadratic part of constraint does not belong to this problem");
                        return -1;
                    }
            }
            uint64_t pos = *nquad;
            *nquad += quadmap_size(e->quad);
            if (grow && ((rc = grow_to(qcol1, *nquad)) != 0 || (rc = grow_to(qcol2, *nquad)) != 0 ||
                         (rc = grow_to(qcoefs, *nquad)) != 0))
                return rc;
            if (qlv_quad_each(e->quad, [&](var_s *u, var_s *w, double c) {
                    if (c == 0.0) return 0;
                    int c1, c2;
                    if (col((PyObject *)u, "quadratic part of constraint", &c1) < 0) return -1;
                    if (col((PyObject *)w, "quadratic part of constraint", &c2) < 0) return -1;
                    (*qcol1)[pos] = c1;
                    (*qcol2)[pos] = c2;
                    (*qcoefs)[pos++] = quad_coef(c, c1, c2) * factor;
                    return 0;
                }) < 0)
                return -1;
            if (pos > 0) qpy_LexSort_IntInt_Dbl(*qcol1, *qcol2, *qcoefs, (unsigned long)pos);
            *nquad = pos;
        }
        return 0;
    }

    // emitLinearQuadratic: any kind but nonlinear, times factor.
    int emit(PyObject *item, double factor) {
        if (factor == 0.0) return 0;
        switch (qlv_kind(item)) {
        case EXPR_NUMBER: {
            double d = qlv_number(item);
            if (QLV_NUMBER_FAILED(d)) return -1;
            *constant += d * factor;
            return 0;
        }
        case EXPR_VAR: return linear(QLV_VAR(item), 1.0, factor);
        case EXPR_LINTERM: return linear(QLV_LIN(item)->var, QLV_LIN(item)->coef, factor);
        case EXPR_QUADTERM: return quadratic(QLV_QUAD(item), factor);
        case EXPR_EXPRESSION: return expression(QLV_EXPR(item), factor);
        default: return 0;
        }
    }
};

/* ---- counting pass ---- */

struct counts {
    uint64_t *nlin, *nquad, *nnl, *ntokens;

    int nonlinear(PyObject *node) {
        uint64_t t = 0;
        if (countFormulaTokens(node, &t, QLV_NL_DEPTH) < 0) return -1;
        *nnl += 1;
        *ntokens += t + 1;
        return 0;
    }

    int expression(expression_s *e) {
        if (e->lin) *nlin += e->lin->t.size();
        if (e->quad) *nquad += quadmap_size(e->quad);
        return 0;
    }

    int term(PyObject *item) {
        switch (qlv_kind(item)) {
        case EXPR_NONLINEAR: return nonlinear(item);
        case EXPR_EXPRESSION: return expression(QLV_EXPR(item));
        case EXPR_VAR:
        case EXPR_LINTERM: *nlin += 1; return 0;
        case EXPR_QUADTERM: *nquad += 1; return 0;
        case EXPR_NUMBER: return 0;
        default: return qlv_model_error_i("Invalid expression");
        }
    }

    int root(PyObject *o) {
        int kind = qlv_kind(o);
        if (kind == EXPR_INVALID) return qlv_model_error_i("Invalid expression");
        if (kind != EXPR_NONLINEAR) return kind == EXPR_NUMBER ? 0 : term(o);
        nonlin_s *n = (nonlin_s *)o;
        if (n->op == NLOP_PLUS && (PyList_Check(n->args) || PyTuple_Check(n->args))) {
            Py_ssize_t k = PySequence_Fast_GET_SIZE(n->args);
            for (Py_ssize_t i = 0; i < k; i++)
                if (term(PySequence_Fast_GET_ITEM(n->args, i)) < 0) return -1;
            return 0;
        }
        if (n->op == NLOP_MINUS && PyTuple_Check(n->args) && PyTuple_GET_SIZE(n->args) == 2) {
            if (term(PyTuple_GET_ITEM(n->args, 0)) < 0) return -1;
            return term(PyTuple_GET_ITEM(n->args, 1));
        }
        return nonlinear(o);
    }
};

}  // namespace

int convertExpr(problem_s *p, PyObject *obj, double *constant, uint64_t *nlin, int **lincols, double **lincoefs,
                uint64_t *nquad, int **qcol1, int **qcol2, double **qcoefs, uint64_t *nnl, uint64_t *ntokens,
                int **nlcols, double **nlfactors, int **tokstarts, int **toktypes, double **tokvalues, int objective,
                int grow) {
    *constant = 0.0;
    *nlin = *nquad = *nnl = *ntokens = 0;
    if (!obj) return qlv_model_error_i("Cannot convert expression");
    if (!lincols && !lincoefs && !qcol1 && !qcol2 && !qcoefs && !nlcols && !nlfactors && !tokstarts && !toktypes &&
        !tokvalues) {
        counts c{nlin, nquad, nnl, ntokens};
        return c.root(obj);
    }
    row_out out{p, constant, nlin, lincols, lincoefs, nquad, qcol1, qcol2, qcoefs, objective, grow};
    int kind = qlv_kind(obj);
    if (kind == EXPR_INVALID) return qlv_model_error_i("Invalid expression");
    if (kind != EXPR_NONLINEAR) return out.emit(obj, 1.0);

    if (!nlcols || !nlfactors || !tokstarts || !toktypes || !tokvalues) return row_out::missing();
    nonlin_s *n = (nonlin_s *)obj;
    std::vector<int32_t> types;
    std::vector<double> values;
    try {
        types.reserve(256);
        values.reserve(256);
        int base = grow ? 0 : (*tokstarts)[0];
        bool sum = n->op == NLOP_PLUS && (PyList_Check(n->args) || PyTuple_Check(n->args));
        bool diff = n->op == NLOP_MINUS && PyTuple_Check(n->args) && PyTuple_GET_SIZE(n->args) == 2;
        Py_ssize_t nterms = sum ? PySequence_Fast_GET_SIZE(n->args) : diff ? 2 : 1;
        if (grow) {
            int rc;
            if ((rc = grow_to(nlcols, (uint64_t)nterms)) != 0 || (rc = grow_to(nlfactors, (uint64_t)nterms)) != 0 ||
                (rc = grow_to(tokstarts, (uint64_t)nterms + 1)) != 0)
                return rc;
            (*tokstarts)[0] = 0;
        }
        // One nonlinear term, its factor times sign.
        auto term = [&](PyObject *node, double sign) -> int {
            uint64_t k = *nnl;
            (*nlcols)[k] = -1;
            if (tokenizeNonlinear(p, node, &(*nlcols)[k], &(*nlfactors)[k], types, values, QLV_NL_DEPTH) < 0) return -1;
            (*nlfactors)[k] *= sign;
            *nnl = k + 1;
            (*tokstarts)[k + 1] = base + (int)types.size();
            return 0;
        };
        if (sum) {
            for (Py_ssize_t i = 0; i < nterms; i++) {
                PyObject *it = PySequence_Fast_GET_ITEM(n->args, i);
                int rc;
                if (qlv_is_nonlin(it))
                    rc = term(it, 1.0);
                else if (qlv_kind(it) == EXPR_INVALID)
                    rc = qlv_model_error_i("Invalid expression in nonlinear sum");
                else
                    rc = out.emit(it, 1.0);
                if (rc != 0) return rc;
            }
        } else if (diff) {
            PyObject *l = PyTuple_GET_ITEM(n->args, 0), *r = PyTuple_GET_ITEM(n->args, 1);
            if (qlv_kind(l) == EXPR_INVALID || qlv_kind(r) == EXPR_INVALID)
                return qlv_model_error_i("Invalid expression");
            int rc = qlv_is_nonlin(l) ? term(l, 1.0) : out.emit(l, 1.0);
            if (rc == 0) rc = qlv_is_nonlin(r) ? term(r, -1.0) : out.emit(r, -1.0);
            if (rc != 0) return rc;
        } else if (int rc = term(obj, 1.0); rc != 0) {
            return rc;
        }
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
    size_t nt = types.size();
    int rc;
    if (!*toktypes && (rc = grow_to(toktypes, nt)) != 0) return rc;
    if (!*tokvalues && (rc = grow_to(tokvalues, nt)) != 0) return rc;
    if (nt) {
        memcpy(*toktypes, types.data(), nt * sizeof(int32_t));
        memcpy(*tokvalues, values.data(), nt * sizeof(double));
    }
    *ntokens = nt;
    return 0;
}
