// Tensor-product kernels of Dot for operand pairs with at least one array of
// model objects: one pass of NumPy's multi-operand iterator whose multiplying
// axis is a reduction axis of the result, each term added into its cell.
#include "arrays/arrays_internal.h"

#include <utility>

namespace {

// Element kinds of an operand: a numeric type, any model object, or variables.
struct obj_elem {};
struct var_elem {};
template <class T> constexpr bool is_model = std::is_same_v<T, obj_elem> || std::is_same_v<T, var_elem>;

// One term a·b into the cell at r; 1 or 0 with an exception.
template <class L, class R> inline int kernel_step(char *r, const char *pa, const char *pb) {
    if constexpr (!is_model<L>) {
        return tensor_accumulate_scaled_nf<L>(r, pa, pb);
    } else if constexpr (!is_model<R>) {
        return tensor_accumulate_scaled_of<R>(r, pa, pb);
    } else {
        PyObject *x = qlv_cell(pa), *y = qlv_cell(pb), *cur = qlv_cell(r);
        if (!x || !y) return qlv_model_error_cells() + 1;
        PyObject *res = cur ? tensor_accumulate_product(cur, x, y) : qlv_own_result(general_mul(x, y), x, y);
        if (!res) return 0;
        qlv_cell_store(r, res);
        return 1;
    }
}

// A vector of numbers by a vector of variables into the expression e, the content of
// the result cell r: the terms go to e's linear part in batches, as they would one by
// one. A term the batch cannot vouch for (a foreign object, a variable of another
// owner than the one noted with e's first variable, a deleted one) goes alone through
// the cell accumulator after the batch so far; when that changes the cell's content,
// the remaining terms go that way too. 1, or 0 with an exception.
template <class L, class R> int dot_vector_into(char *r, expression_s *e, PyArrayObject *a, PyArrayObject *b) {
    using T = std::conditional_t<is_model<L>, R, L>;
    const npy_intp K = PyArray_DIM(a, 0);
    const npy_intp snum = is_model<L> ? PyArray_STRIDE(b, 0) : PyArray_STRIDE(a, 0);
    const npy_intp sobj = is_model<L> ? PyArray_STRIDE(a, 0) : PyArray_STRIDE(b, 0);
    const char *num = is_model<L> ? PyArray_BYTES(b) : PyArray_BYTES(a);
    const char *obj = is_model<L> ? PyArray_BYTES(a) : PyArray_BYTES(b);
    qlv_lin_term *buf = (qlv_lin_term *)PyMem_RawMalloc((size_t)K * sizeof(qlv_lin_term));
    if (!buf) {
        PyErr_NoMemory();
        return 0;
    }
    size_t nbuf = 0;
    auto flush = [&]() -> bool {
        if (!nbuf) return true;
        int rc = linmap_add_batch(e->lin, buf, nbuf);
        nbuf = 0;
        if (rc < 0) PyErr_SetString(qpy_model_exc, "Error amending linear expression");
        return rc == 0;
    };
    bool batching = true;
    int ok = 1;
    for (npy_intp k = 0; k < K; k++, num += snum, obj += sobj) {
        PyObject *o = qlv_cell(obj);
        if (batching && o && Py_IS_TYPE(o, &qpy_var_Type)) {
            if (qlv_num<T>::zero(num)) continue;
            var_s *v = (var_s *)o;
            if (v->owner != QPY_DELETED_OWNER && e->first_hint && v->owner == e->owner_hint) {
                buf[nbuf++] = {v, qlv_num<T>::read(num)};
                continue;
            }
        }
        if (!flush() || !tensor_accumulate_scaled_nf<T>(r, num, obj)) {
            ok = 0;
            break;
        }
        if (batching && (qlv_cell(r) != (PyObject *)e || !e->lin)) batching = false;
    }
    if (ok && !flush()) ok = 0;
    PyMem_RawFree(buf);
    return ok;
}

// Sets every cell of the result empty, releasing what the cells held.
int clear_cells(PyArrayObject *arr) {
    if (PyArray_SIZE(arr) == 0) return 0;
    NpyIter *it = NpyIter_New(arr, NPY_ITER_WRITEONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP, NPY_KEEPORDER,
                              NPY_NO_CASTING, nullptr);
    if (!it) return -1;
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
    if (!next) {
        NpyIter_Deallocate(it);
        return -1;
    }
    char **data = NpyIter_GetDataPtrArray(it);
    npy_intp *stride = NpyIter_GetInnerStrideArray(it), *size = NpyIter_GetInnerLoopSizePtr(it);
    do {
        char *p = data[0];
        for (npy_intp i = 0; i < *size; i++, p += stride[0]) qlv_cell_store(p, nullptr);
    } while (next(it));
    NpyIter_Deallocate(it);
    return 0;
}

struct iter_guard {
    NpyIter *it = nullptr;
    ~iter_guard() {
        if (it) NpyIter_Deallocate(it);
    }
};

// True when no term of a product of numbers by the variables of v can fail: every
// cell holds a variable, none deleted, all of one owner; with the range of their keys
// (var_key) in *lo, *hi when asked for, and in *rising whether the keys rise strictly in
// the order of v's cells in memory (then no variable is there twice).
bool vars_all_sound(PyArrayObject *v, uint64_t *lo = nullptr, uint64_t *hi = nullptr, bool *rising = nullptr) {
    if (PyArray_SIZE(v) == 0) return true;
    NpyIter *it = NpyIter_New(v, NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP, NPY_KEEPORDER,
                              NPY_NO_CASTING, nullptr);
    if (!it) {
        PyErr_Clear();
        return false;
    }
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
    if (!next) {
        PyErr_Clear();
        NpyIter_Deallocate(it);
        return false;
    }
    char **data = NpyIter_GetDataPtrArray(it);
    npy_intp *stride = NpyIter_GetInnerStrideArray(it), *size = NpyIter_GetInnerLoopSizePtr(it);
    const problem_s *owner = qlv_cell(data[0]) && Py_IS_TYPE(qlv_cell(data[0]), &qpy_var_Type)
                                 ? ((var_s *)qlv_cell(data[0]))->owner
                                 : QPY_DELETED_OWNER;
    bool ok = owner != QPY_DELETED_OWNER, up = true;
    uint64_t kmin = UINT64_MAX, kmax = 0, last = 0;
    bool first = true;
    while (ok) {
        const char *pv = data[0];
        for (npy_intp i = 0, cnt = *size; i < cnt; i++, pv += stride[0]) {
            PyObject *o = qlv_cell(pv);
            if (!o || !Py_IS_TYPE(o, &qpy_var_Type) || ((var_s *)o)->owner != owner) {
                ok = false;
                break;
            }
            uint64_t k = var_key((var_s *)o);
            up &= first || k > last;
            first = false;
            last = k;
            kmin = k < kmin ? k : kmin;
            kmax = k > kmax ? k : kmax;
        }
        if (!ok || !next(it)) break;
    }
    NpyIter_Deallocate(it);
    if (lo) *lo = kmin, *hi = kmax;
    if (rising) *rising = up;
    return ok;
}

// The cheap form of vars_all_sound for an array in one block of memory (either order) whose cells,
// in the order of memory, are the variables of consecutive columns of one problem: compared with
// the problem's variables by column, only the first variable itself is read. True with the range of
// their keys (rising in memory) in *lo, *hi; false when it does not apply or does not hold.
bool vars_listed_in_order(PyArrayObject *v, uint64_t *lo, uint64_t *hi) {
    const npy_intp n = PyArray_SIZE(v);
    if (n == 0 || !(PyArray_IS_C_CONTIGUOUS(v) || PyArray_IS_F_CONTIGUOUS(v))) return false;
    PyObject *const *cells = (PyObject *const *)PyArray_BYTES(v);
    PyObject *first = cells[0];
    if (!first || !Py_IS_TYPE(first, &qpy_var_Type)) return false;
    problem_s *owner = ((var_s *)first)->owner;
    if (!owner || owner == QPY_DELETED_OWNER) return false;
    size_t len;
    PyObject *const *vars = problem_varsByColumn(owner, &len);
    const uint64_t k0 = var_key((var_s *)first);
    if (!vars || k0 >= len || len - k0 < (uint64_t)n) return false;
    if (std::memcmp(cells, vars + k0, (size_t)n * sizeof(PyObject *)) != 0) return false;
    *lo = k0, *hi = k0 + (uint64_t)n - 1;
    return true;
}

// Result cells filled together (neighbours along the result's last axis), and the bytes of the
// terms they gather in a scratch area before each goes to a block of its own: written in turns,
// they stay in the cache (the cells' fresh blocks, written in turns, would not).
constexpr npy_intp kGroupMax = 32;
constexpr size_t kGroupBytes = (size_t)1 << 20;
// Steps of the multiplying axis between reading a variable's cell and the variable itself.
constexpr npy_intp kAhead = 4;

// The terms of the cells of one group while they are filled: in the scratch area, or for a
// cell on its own straight in its block (dropped unless handed on).
struct group_terms {
    qlv_lin_flat *block = nullptr;
    char *terms[kGroupMax] = {};
    ~group_terms() { expression_block_drop(block); }
};

// How the variables of a product were vouched for before the fill (fill_distinct_pass).
struct distinct_check {
    bool checked = false;       // vars_all_sound held; otherwise every cell is checked on the way
    bool all_distinct = false;  // checked: no variable is there twice in the whole operand
    bool listed = false;        // all distinct, vouched for by vars_listed_in_order
    uint32_t *stamp = nullptr;  // checked, not all distinct: a stamp per key from lo on
    uint64_t lo = 0;
};

// One pass of fill_distinct_cells. Unchecked (one result cell), every operand cell is read once:
// each must hold a variable of the first one's owner (none deleted), with keys rising along the
// multiplying axis, so that the cell holds none twice; -1 at the first that does not (the cell
// is the caller's to clear). Each block notes the step of its keys: all of them when unchecked,
// the first two's otherwise (a hint that readers check entry by entry).
template <class L, class R>
int fill_distinct_pass(PyArrayObject *a, PyArrayObject *b, PyArrayObject *result, const distinct_check &chk) {
    using T = std::conditional_t<is_model<L>, R, L>;
    const int p = PyArray_NDIM(a), q = PyArray_NDIM(b), rd = PyArray_NDIM(result);
    const npy_intp K = PyArray_DIM(a, p - 1);
    PyObject *first = qlv_cell(PyArray_BYTES(is_model<L> ? a : b));
    if (!first || !Py_IS_TYPE(first, &qpy_var_Type) || ((var_s *)first)->owner == QPY_DELETED_OWNER) return -1;
    const problem_s *owner = ((var_s *)first)->owner;
    // Cells next to one another along the result's last axis are gathered together, each
    // step of the multiplying axis reading neighbouring cells of the operands; with stamps,
    // each cell on its own (its number + 1 marks the keys it meets: a repeat shows at once).
    npy_intp group_max = (!chk.checked || chk.all_distinct) && rd > 0 ? kGroupMax : 1;
    group_max = std::max<npy_intp>(1, std::min<npy_intp>(group_max, (npy_intp)(kGroupBytes / (16 * (size_t)K))));
    std::vector<char> scratch;
    if (group_max > 1) {
        try {
            scratch.resize((size_t)group_max * (size_t)K * 16);
        } catch (const std::bad_alloc &) {
            group_max = 1;
        }
    }
    size_t count[kGroupMax];
    uint64_t last[kGroupMax];
    // Unchecked: the keys of each cell's terms, while they stay key0 + i * step (step 0 when not).
    uint64_t key0[kGroupMax], prev[kGroupMax];
    int64_t step[kGroupMax];
    const npy_intp sa = PyArray_STRIDE(a, p - 1), sb = PyArray_STRIDE(b, q - 2 >= 0 ? q - 2 : 0);
    // steps of the result's last axis in a (q == 1: a's axis p - 2) or b (q == 2: b's axis 1)
    const npy_intp da = rd > 0 && q == 1 ? PyArray_STRIDE(a, p - 2) : 0, db = rd > 0 && q == 2 ? PyArray_STRIDE(b, 1) : 0;
    const npy_intp dr = rd > 0 ? PyArray_STRIDE(result, rd - 1) : 0, dim_last = rd > 0 ? PyArray_DIM(result, rd - 1) : 1;
    npy_intp idx[32] = {0};
    const npy_intp cells = PyArray_SIZE(result);
    for (npy_intp c = 0; c < cells;) {
        // the first cell's offsets in a (axes 0 .. p-2), b (axis 1) and the result
        npy_intp oa = 0, ob = 0, orr = 0;
        for (int t = 0; t < rd; t++) {
            orr += idx[t] * PyArray_STRIDE(result, t);
            if (t < p - 1)
                oa += idx[t] * PyArray_STRIDE(a, t);
            else
                ob += idx[t] * PyArray_STRIDE(b, 1);
        }
        const npy_intp group = std::min<npy_intp>(group_max, dim_last - (rd > 0 ? idx[rd - 1] : 0));
        const char *pa0 = PyArray_BYTES(a) + oa, *pb0 = PyArray_BYTES(b) + ob;
        group_terms gb;
        if (group_max == 1 && !(gb.block = expression_block_new((size_t)K, &gb.terms[0]))) return 0;
        for (npy_intp g = 0; g < group; g++) {
            if (group_max > 1) gb.terms[g] = scratch.data() + (size_t)g * (size_t)K * 16;
            count[g] = 0;
            step[g] = 0;
        }
        bool distinct = true;
        const uint32_t mark = (uint32_t)c + 1;
        const char *pa = pa0, *pb = pb0;
        // the variables' cells of a step and the variables of another, fetched ahead
        const npy_intp sv = is_model<L> ? sa : sb, dv = is_model<L> ? da : db;
        for (npy_intp k = 0; k < K && distinct; k++, pa += sa, pb += sb) {
            const char *qa = pa, *qb = pb;
            if (!chk.checked) {
                const char *ahead = (is_model<L> ? pa : pb) + kAhead * sv;
                for (npy_intp g = 0; g < group && k + 2 * kAhead < K; g++) __builtin_prefetch(ahead + kAhead * sv + g * dv);
                for (npy_intp g = 0; g < group && k + kAhead < K; g++) __builtin_prefetch(qlv_cell(ahead + g * dv));
            }
            for (npy_intp g = 0; g < group; g++, qa += da, qb += db) {
                const char *num = is_model<L> ? qb : qa;
                var_s *v = (var_s *)qlv_cell(is_model<L> ? qa : qb);
                uint64_t key = 0;
                if (!chk.checked) {
                    if (!v || !Py_IS_TYPE((PyObject *)v, &qpy_var_Type) || v->owner != owner) return -1;
                    key = var_key(v);
                    if (k > 0 && key <= last[g]) return -1;
                    last[g] = key;
                }
                if (qlv_num<T>::zero(num)) continue;
                if (!chk.checked) {
                    if (count[g] == 0)
                        key0[g] = key;
                    else if (count[g] == 1 || step[g] != 0)
                        step[g] = count[g] == 1 || (int64_t)(key - prev[g]) == step[g] ? (int64_t)(key - prev[g]) : 0;
                    prev[g] = key;
                }
                if (chk.checked && !chk.all_distinct) {
                    uint32_t &st = chk.stamp[(size_t)(var_key(v) - chk.lo)];
                    if (st == mark) {
                        distinct = false;
                        break;
                    }
                    st = mark;
                }
                qlv_block_put(gb.terms[g], count[g]++, v, qlv_num<T>::read(num));
            }
        }
        for (npy_intp g = 0; g < group; g++) {
            char *pr = PyArray_BYTES(result) + orr + g * dr;
            if (distinct && count[g] >= expression_distinct_min()) {
                qlv_lin_flat *f = std::exchange(gb.block, nullptr);
                if (!f) {
                    char *terms;
                    if (!(f = expression_block_new(count[g], &terms))) return 0;
                    std::memcpy(terms, gb.terms[g], count[g] * 16);
                }
                if (chk.checked) {  // the step of the first two terms' keys (readers check each entry)
                    var_s *v0, *v1;
                    std::memcpy(&v0, gb.terms[g], sizeof v0);
                    std::memcpy(&v1, gb.terms[g] + 16, sizeof v1);
                    key0[g] = var_key(v0);
                    step[g] = var_key(v1) > key0[g] ? (int64_t)(var_key(v1) - key0[g]) : 0;
                }
                // Consecutive columns read along the multiplying axis, none left out: every key
                // is key0 + k * step exactly.
                const bool listed = chk.listed && count[g] == (size_t)K;
                PyObject *e = expression_from_block(f, count[g], true, key0[g], step[g], listed);
                if (!e) return 0;
                qlv_cell_store(pr, e);
            } else {
                pa = pa0 + g * da, pb = pb0 + g * db;
                for (npy_intp k = 0; k < K; k++, pa += sa, pb += sb)
                    if (!kernel_step<L, R>(pr, pa, pb)) return 0;
            }
        }
        c += group;
        if (rd > 0) idx[rd - 1] += group - 1;
        for (int t = rd - 1; t >= 0; t--) {
            if (++idx[t] < PyArray_DIM(result, t)) break;
            idx[t] = 0;
        }
    }
    return 1;
}

// Numbers by variables where each result cell takes more terms than a small table holds
// (b with one or two axes): a cell whose variables are distinct gets its nonzero terms as one
// shared block, in the order of the multiplying axis, with no hash table; any other cell (a
// variable twice, few nonzero terms) takes its terms one by one as the general loop gives
// them. Variables that are consecutive columns of one problem in the order of memory are vouched
// for by the problem's list (vars_listed_in_order) and then read by their cells only. Otherwise a
// single result cell whose keys rise reads the variables once, its terms written straight into its
// block; any other result has its variables checked first in the order of memory
// (vars_all_sound), then read by their cells only, and repeats found by stamps unless the keys
// rise in memory. one_pass: only when no stamps are needed. 1 done, 0 error, -1 not done (the
// result left empty; the caller's loops run).
template <class L, class R>
int fill_distinct_cells(PyArrayObject *a, PyArrayObject *b, PyArrayObject *result, bool one_pass) {
    const int p = PyArray_NDIM(a), q = PyArray_NDIM(b), rd = PyArray_NDIM(result);
    const npy_intp K = PyArray_DIM(a, p - 1);
    if (q > 2 || K < (npy_intp)expression_distinct_min() || rd != p + q - 2 || rd > 32) return -1;
    PyArrayObject *vars = is_model<L> ? a : b;
    if (PyArray_SIZE(vars) == 0) return -1;
    distinct_check chk;
    int rc;
    uint64_t lo, hi;
    bool rising = chk.listed = vars_listed_in_order(vars, &lo, &hi);
    if (!rising) {
        if (rd == 0) {
            if ((rc = fill_distinct_pass<L, R>(a, b, result, chk)) != -1) return rc;
            if (clear_cells(result) < 0) return 0;
        }
        if (!vars_all_sound(vars, &lo, &hi, &rising) || (one_pass && !rising)) return -1;
    }
    const uint64_t range = hi - lo + 1;
    if (!rising && range > 4 * (uint64_t)PyArray_SIZE(vars) + 4096) return -1;
    // Variables all distinct (keys rising in memory) or each cell stamping the keys it meets.
    std::vector<uint32_t> stamp;
    chk.checked = true;
    chk.all_distinct = rising;
    if (!rising) {
        try {
            stamp.assign((size_t)range, 0);
        } catch (const std::bad_alloc &) {
            return -1;
        }
        NpyIter *it = NpyIter_New(vars, NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP, NPY_KEEPORDER,
                                  NPY_NO_CASTING, nullptr);
        if (!it) {
            PyErr_Clear();
            return -1;
        }
        iter_guard ig;
        ig.it = it;
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
        if (!next) {
            PyErr_Clear();
            return -1;
        }
        char **data = NpyIter_GetDataPtrArray(it);
        npy_intp *stride = NpyIter_GetInnerStrideArray(it), *size = NpyIter_GetInnerLoopSizePtr(it);
        bool all_distinct = true;
        do {
            const char *pv = data[0];
            for (npy_intp i = 0, cnt = *size; i < cnt && all_distinct; i++, pv += stride[0]) {
                uint32_t &st = stamp[(size_t)(var_key((var_s *)qlv_cell(pv)) - lo)];
                all_distinct = st == 0;
                st = 1;
            }
        } while (all_distinct && next(it));
        if (!all_distinct) std::fill(stamp.begin(), stamp.end(), 0u);
        chk.all_distinct = all_distinct;
        chk.stamp = stamp.data();
        chk.lo = lo;
    }
    rc = fill_distinct_pass<L, R>(a, b, result, chk);
    return rc;
}

// Numbers by variables when no term can fail: each result cell receives its terms
// one after the other (the multiplying axis innermost), so that its table is filled
// while it is in the cache. Every cell gets the same terms in the same order as in
// the iterator's own order, and no other state is shared between cells, so the
// result is the same. 1 done, 0 error, -1 not done (the caller's loop runs).
template <class L, class R> int fill_cell_by_cell(PyArrayObject *a, PyArrayObject *b, PyArrayObject *result) {
    const int p = PyArray_NDIM(a), q = PyArray_NDIM(b), n = p + q - 1;
    if (n > 16) return -1;
    if (!vars_all_sound(is_model<L> ? a : b)) return -1;
    int ma[16], mb[16], mr[16];
    for (int t = 0; t < n; t++) ma[t] = mb[t] = mr[t] = -1;
    for (int t = 0; t <= p - 2; t++) ma[t] = mr[t] = t;
    ma[n - 1] = p - 1;
    if (q == 1) {
        mb[n - 1] = 0;
    } else {
        for (int t = 0; t <= q - 3; t++) {
            mb[p - 1 + t] = t;
            mr[p - 1 + t] = p - 1 + t;
        }
        mb[n - 2] = q - 1;
        mr[n - 2] = n - 2;
        mb[n - 1] = q - 2;
    }
    int *op_axes[3] = {ma, mb, mr};
    PyArrayObject *ops[3] = {a, b, result};
    npy_uint32 op_flags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY, NPY_ITER_READWRITE};
    iter_guard g;
    g.it = NpyIter_AdvancedNew(3, ops,
                               NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK | NPY_ITER_REDUCE_OK |
                                   NPY_ITER_DONT_NEGATE_STRIDES,
                               NPY_CORDER, NPY_NO_CASTING, op_flags, nullptr, n, op_axes, nullptr, 0);
    if (!g.it) {
        PyErr_Clear();
        return -1;
    }
    if (NpyIter_GetIterSize(g.it) == 0) return 1;
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(g.it, nullptr);
    if (!next) {
        PyErr_Clear();
        return -1;
    }
    char **data = NpyIter_GetDataPtrArray(g.it);
    npy_intp *stride = NpyIter_GetInnerStrideArray(g.it), *size = NpyIter_GetInnerLoopSizePtr(g.it);
    do {
        char *pa = data[0], *pb = data[1], *pr = data[2];
        for (npy_intp i = 0, cnt = *size; i < cnt; i++, pa += stride[0], pb += stride[1], pr += stride[2])
            if (!kernel_step<L, R>(pr, pa, pb)) return 0;
    } while (next(g.it));
    return 1;
}

template <class L, class R>
PyObject *tensor_mult_kernel(PyArrayObject *a, PyArrayObject *b, PyArrayObject *out, bool one_pass) {
    constexpr bool shortcut_kind =
        (std::is_same_v<L, var_elem> && !is_model<R>) || (!is_model<L> && std::is_same_v<R, var_elem>);
    if (!shortcut_kind && one_pass) Py_RETURN_NONE;
    const int p = PyArray_NDIM(a), q = PyArray_NDIM(b);

    nb::object descr;
    if (out) {
        PyTypeObject *t = PyArray_DESCR(out)->typeobj;
        if (t != &qpy_expression_Type && t != &qpy_nonlinear_Type && t != &PyObjectArrType_Type) {
            PyErr_SetString(qpy_interf_exc, "Output argument set with wrong type: must be float/int for products of "
                                            "floats/ints and expression/nonlin for products of "
                                            "variables/expressions/nonlinear");
            return nullptr;
        }
        descr = nb::borrow((PyObject *)PyArray_DESCR(out));
    } else {
        descr = nb::steal((PyObject *)PyArray_DescrFromType(NPY_OBJECT));
        if (!descr) return nullptr;
    }
    if (PyArray_DIM(a, p - 1) != PyArray_DIM(b, q >= 2 ? q - 2 : 0)) {
        PyErr_SetString(qpy_interf_exc, "Dot product must occur between NumPy vectors with matching sizes in the "
                                        "multiplying dimension");
        return nullptr;
    }
    // Clearing out would empty operand cells before they are read: operands
    // that share memory with out are copied first.
    nb::object acopy, bcopy;
    if (out && qlv_arrays_may_overlap(out, a)) {
        if (!(acopy = nb::steal((PyObject *)PyArray_NewCopy(a, NPY_KEEPORDER)))) return nullptr;
        a = (PyArrayObject *)acopy.ptr();
    }
    if (out && qlv_arrays_may_overlap(out, b)) {
        if (!(bcopy = nb::steal((PyObject *)PyArray_NewCopy(b, NPY_KEEPORDER)))) return nullptr;
        b = (PyArrayObject *)bcopy.ptr();
    }

    // Axis map: rows for a, b and the result over n = p + q - 1 iterator axes.
    const int n = p + q - 1;
    int fixed[32];
    int *map = fixed;
    if (3 * n >= 32 && qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, sizeof(int) * 3 * n, &map) != 0)
        return nullptr;
    struct map_guard {
        int *m, *f;
        ~map_guard() {
            if (m != f) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &m);
        }
    } mg{map, fixed};
    int *ma = map, *mb = map + n, *mr = map + 2 * n;
    for (int k = 0; k < n; k++) ma[k] = mb[k] = mr[k] = -1;
    for (int k = 0; k <= p - 2; k++) ma[k] = mr[k] = k;
    ma[p - 1] = p - 1;
    mb[p - 1] = q >= 2 ? q - 2 : 0;
    for (int k = p; k <= p + q - 3; k++) {
        mb[k] = k - p;
        mr[k] = k - 1;
    }
    if (q >= 2) {
        mb[p + q - 2] = q - 1;
        mr[p + q - 2] = p + q - 3;
    }
    int *op_axes[3] = {ma, mb, mr};

    PyArrayObject *ops[3] = {a, b, out};
    npy_uint32 op_flags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY,
                              NPY_ITER_READWRITE | (out ? 0u : (npy_uint32)NPY_ITER_ALLOCATE)};
    PyArray_Descr *dtypes[3] = {PyArray_DESCR(a), PyArray_DESCR(b), (PyArray_Descr *)descr.ptr()};
    iter_guard g;
    g.it = NpyIter_AdvancedNew(3, ops,
                               NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK | NPY_ITER_REDUCE_OK |
                                   NPY_ITER_GROWINNER,
                               NPY_ANYORDER, NPY_UNSAFE_CASTING, op_flags, dtypes, n, op_axes, nullptr, 0);
    if (!g.it) return nullptr;
    PyArrayObject *result = NpyIter_GetOperandArray(g.it)[2];

    if (NpyIter_GetIterSize(g.it) > 0) {
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(g.it, nullptr);
        if (!next) return nullptr;
        if (clear_cells(result) < 0 || NpyIter_Reset(g.it, nullptr) != NPY_SUCCEED) return nullptr;
        bool filled = false;
        if constexpr (shortcut_kind) {
            int rc = fill_distinct_cells<L, R>(a, b, result, one_pass);
            if (rc == 0) return nullptr;
            filled = rc == 1;
            if (!filled && one_pass) Py_RETURN_NONE;
            // Numbers by variables into one cell: the cell starts as an empty
            // expression, so that every term goes into its linear part.
            if (!filled && p == 1 && q == 1) {
                PyObject *e = expression_base();
                if (!e) return nullptr;
                qlv_cell_store(PyArray_BYTES(result), e);
                linmap *lin = linmap_new();
                if (!lin || linmap_reserve(lin, (size_t)PyArray_DIM(a, 0)) < 0) {
                    linmap_free(&lin);
                    PyErr_SetString(qpy_model_exc, "Out of memory when creating expression");
                    return nullptr;
                }
                ((expression_s *)e)->lin = lin;
                if (!dot_vector_into<L, R>(PyArray_BYTES(result), (expression_s *)e, a, b)) return nullptr;
                filled = true;
            }
        }
        struct hint_guard {
            hint_guard(size_t k) { qlv_cell_terms_hint = k; }
            ~hint_guard() { qlv_cell_terms_hint = 0; }
        } hint((size_t)PyArray_DIM(a, p - 1));
        if constexpr (shortcut_kind) {
            if (!filled) {
                int rc = fill_cell_by_cell<L, R>(a, b, result);
                if (rc == 0) return nullptr;
                filled = rc == 1;
            }
        }
        char **data = NpyIter_GetDataPtrArray(g.it);
        npy_intp *stride = NpyIter_GetInnerStrideArray(g.it), *size = NpyIter_GetInnerLoopSizePtr(g.it);
        if (!filled) do {
                char *pa = data[0], *pb = data[1], *pr = data[2];
                for (npy_intp i = 0, cnt = *size; i < cnt; i++, pa += stride[0], pb += stride[1], pr += stride[2])
                    if (!kernel_step<L, R>(pr, pa, pb)) return nullptr;
            } while (next(g.it));
    }

    if (out) return Py_NewRef((PyObject *)out);
    PyObject *cls = qpy_getQuelvoArrayType();
    if (!cls) return nullptr;
    return PyArray_View(result, nullptr, (PyTypeObject *)cls);
}

using kernel_fn = PyObject *(*)(PyArrayObject *, PyArrayObject *, PyArrayObject *, bool);

constexpr uint32_t pair(uint32_t l, uint32_t r) { return (l << 16) | r; }

struct kernel_row {
    uint32_t code;
    kernel_fn fn;
};

#define QLV_NUMERIC_ROWS(T, CLS)                                      \
    {pair(CLS, QLV_CLS_VAR), tensor_mult_kernel<T, var_elem>},        \
        {pair(CLS, QLV_CLS_OBJECT), tensor_mult_kernel<T, obj_elem>}, \
        {pair(QLV_CLS_VAR, CLS), tensor_mult_kernel<var_elem, T>},    \
        {pair(QLV_CLS_OBJECT, CLS), tensor_mult_kernel<obj_elem, T>},

const kernel_row kernels[] = {
    QLV_NUMERIC_ROWS(npy_byte, QLV_CLS_INT8) QLV_NUMERIC_ROWS(npy_short, QLV_CLS_INT16)
        QLV_NUMERIC_ROWS(npy_int, QLV_CLS_INT32) QLV_NUMERIC_ROWS(npy_long, QLV_CLS_INT64)
            QLV_NUMERIC_ROWS(qlv_half, QLV_CLS_HALF) QLV_NUMERIC_ROWS(npy_float, QLV_CLS_FLOAT) QLV_NUMERIC_ROWS(
                npy_double, QLV_CLS_DOUBLE){pair(QLV_CLS_VAR, QLV_CLS_VAR), tensor_mult_kernel<var_elem, var_elem>},
    {pair(QLV_CLS_VAR, QLV_CLS_OBJECT), tensor_mult_kernel<var_elem, obj_elem>},
    {pair(QLV_CLS_OBJECT, QLV_CLS_VAR), tensor_mult_kernel<obj_elem, var_elem>},
    {pair(QLV_CLS_OBJECT, QLV_CLS_OBJECT), tensor_mult_kernel<obj_elem, obj_elem>},
};
#undef QLV_NUMERIC_ROWS
static_assert(sizeof kernels / sizeof kernels[0] == 32, "one kernel per pair with a model side");

}  // namespace

PyObject *tensor_mult_kernel_dispatch(uint32_t code, PyArrayObject *a, PyArrayObject *b, PyArrayObject *out,
                                      bool one_pass) {
    for (const kernel_row &k : kernels)
        if (k.code == code) return k.fn(a, b, out, one_pass);
    PyErr_SetString(PyExc_SystemError, "no tensor kernel for this pair of element types");
    return nullptr;
}
