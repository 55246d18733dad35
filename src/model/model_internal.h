// Private declarations shared by the sources of src/model: map layouts, kind tests,
// error helpers and the bridge to the runtime state record.
#pragma once

#include "model.h"
#include "runtime/runtime.h"
#include "model/problem_link.h"

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// ---- map storage ----

// Allocator of the term maps: the interpreter's raw domain, so that tracemalloc sees
// the tables and the bench can report bytes per term.
template <class T> struct qlv_raw_alloc {
    using value_type = T;
    qlv_raw_alloc() noexcept = default;
    template <class U> qlv_raw_alloc(const qlv_raw_alloc<U> &) noexcept {}
    T *allocate(size_t n) {
        void *p = PyMem_RawMalloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { PyMem_RawFree(p); }
    template <class U> bool operator==(const qlv_raw_alloc<U> &) const noexcept { return true; }
    template <class U> bool operator!=(const qlv_raw_alloc<U> &) const noexcept { return false; }
};

// Model objects are at least 32 bytes apart, so address / 32 tells them apart. Runs of
// QLV_HASH_RUN objects allocated one after the other keep neighbouring buckets (inserts
// of a model's variables then touch fewer cache lines); the runs themselves are spread
// by a full mix, as linear probing needs.
#ifndef QLV_HASH_RUN_BITS
#define QLV_HASH_RUN_BITS 3
#endif
struct qlv_ptr_hash {
    size_t operator()(const void *p) const noexcept {
        uint64_t x = (uint64_t)(uintptr_t)p >> 5;
        uint64_t h = x >> QLV_HASH_RUN_BITS;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return (size_t)((h << QLV_HASH_RUN_BITS) | (x & ((1u << QLV_HASH_RUN_BITS) - 1)));
    }
};
struct qlv_u64_hash {
    size_t operator()(uint64_t x) const noexcept {
        x ^= x >> 31;
        x *= 0x9e3779b97f4a7c15ULL;
        x ^= x >> 29;
        return (size_t)x;
    }
};

constexpr float QLV_MAX_LOAD = 0.8f;

// Blocks of expressions of the exact type, their short term tables included
// (block_pool.cpp): at most QLV_BLOCK_MAX bytes (null above, or when memory ran out).
// Under the GIL.
constexpr size_t QLV_BLOCK_MAX = 4096;
void *qlv_block_alloc(size_t n);
void qlv_block_free(void *p);
// Whether p is a block of the pool (not one of the C heap the pool fell back on).
bool qlv_block_owns(const void *p);
// A new object of the exact type tp (neither collected nor variable-sized) in a block of the
// pool, every field after the header zero; null (no exception) when the pool has no block.
PyObject *qlv_block_object(PyTypeObject *tp, size_t size);
// Frees an object: its block back to the pool, or through its type's tp_free.
void qlv_block_object_free(PyObject *o);

#include "model/lin_table.h"

// Allocated by linmap_new with room for the table's first entries right after it.
struct linmap {
    qlv_lin_table t;
};

#include "model/quad_table.h"

struct indexset {
    tsl::robin_set<uint64_t, qlv_u64_hash, std::equal_to<uint64_t>, qlv_raw_alloc<uint64_t>> t;
};

// Room for n more entries in a linear map (bulk inserts); 0 or -1.
int linmap_reserve(linmap *m, size_t n);

// ---- linear maps in their owner's block ----
// Bytes of a map with room for `room` terms (at most qlv_lin_table::small_max).
inline size_t linmap_bytes(size_t room) { return sizeof(linmap) + room * sizeof(qlv_lin_table::entry); }
// An empty map built in mem (linmap_bytes(room) bytes) of the object that owns that
// block: linmap_free releases the terms and what the map holds elsewhere, not the block.
inline linmap *linmap_new_at(void *mem, size_t room) {
    return new (mem) linmap{qlv_lin_table((uint32_t)room, true)};
}
// Fill an empty map, taking a reference to each variable; 0, or -1 (no exception set)
// when memory ran out, the map holding part of the terms with their references.
// Entries sorted by variable address, as linmap_merge_small writes them:
int linmap_assign_sorted(linmap *m, const qlv_lin_table::entry *items, size_t n);
// The same for entries whose variables the keeper k keeps alive (that of a held table the
// entries come from, or of the problem every variable is linked to; null: none): a map in
// its owner's block holds k (a held table, lin_table.h), any other a reference to each variable.
inline int linmap_assign_kept(linmap *m, const qlv_lin_table::entry *items, size_t n, PyObject *k) {
    if (!k || n == 0 || !m->t.can_hold(n)) return linmap_assign_sorted(m, items, n);
    m->t.assign_held(items, (uint32_t)n, k);
    return 0;
}
// The keeper of a held table (borrowed); null for any other map.
inline PyObject *linmap_keeper(const linmap *m) { return m ? m->t.keeper() : nullptr; }
// The keeper of the problem v is linked to (borrowed: the problem holds it); null (no
// exception) for a free-standing or deleted variable.
PyObject *qlv_var_keeper_lookup(const var_s *v);
// The keeper last given for a problem none of whose variables was deleted since the keeper was
// made (qpy_problem_var_keeper), with that problem; both null when none. While it is set, every
// table the keeper holds names live variables of that owner only, so the checks of an operand
// with such a table need not read its variables; a problem forgets it (qlv_keeper_memo_forget)
// before any of its variables is marked deleted and before it lets its keeper go. Never set in
// the free-threaded build.
struct qlv_keeper_memo {
    PyObject *keeper;
    problem_s *owner;
};
extern qlv_keeper_memo qlv_memo;
inline PyObject *qlv_var_keeper(const var_s *v) {
    return v->owner && v->owner == qlv_memo.owner ? qlv_memo.keeper : qlv_var_keeper_lookup(v);
}
// qlv_owners_compatible for two first variables found by check_first_owner.
int qlv_firsts_compatible(const qlv_first &a, const qlv_first &b);
int linmap_assign_copy(linmap *m, const linmap *src);
// A map holding the block f of distinct terms (taking over its reference); null, the block
// released, when memory ran out.
linmap *linmap_from_flat(qlv_lin_flat *f);
// src's terms times factor, products of 0.0 dropped:
int linmap_assign_scaled(linmap *m, const linmap *src, double factor);
// The terms of a + s*b for two small maps (!t.is_big()) into out, which has room for
// 2 * qlv_lin_table::small_max; sums that come to 0.0 are dropped, as linmap_add does.
// Returns their count.
size_t linmap_merge_small(const linmap *a, const linmap *b, double s, qlv_lin_table::entry *out);

// ---- quadratic maps ----
// Bytes of a map with room for `room` terms (at most quadmap::small_max), and an empty
// map built in such memory of the object that owns the block (quadmap_free releases the
// terms and what the map holds elsewhere, not the block).
size_t quadmap_bytes(size_t room);
quadmap *quadmap_new_at(void *mem, size_t room);
// Fills an empty map with src's terms times factor, as quadmap_scaled; 0 or -1 (memory).
int quadmap_assign_scaled(quadmap *m, const quadmap *src, double factor);
// No terms (a large map may keep emptied linear tables of first variables).
bool quadmap_empty(const quadmap *m);
// The coefficient of (u, w) as stored; false when absent.
bool quadmap_find(const quadmap *m, const var_s *u, const var_s *w, double *c);
// Whether v is the first variable of a term, and the first variable of some term.
bool quadmap_has_first(const quadmap *m, const var_s *v);
var_s *quadmap_first_var(const quadmap *m);
// The first variable of an expression. Finding a table's first entry scans from its
// first bucket, so the last answer is remembered; it is only compared as a key before
// use, never dereferenced, so a stale pointer is harmless. owner: that of every variable of
// the expression when the caller knows it (null: read from the variable found).
inline var_s *expr_first_var(const expression_s *ce, problem_s *owner = nullptr) {
    expression_s *e = const_cast<expression_s *>(ce);
    var_s *h = e->first_hint;
    // Mostly the hint heads a small table: no search then.
    const linmap *l = e->lin;
    const quadmap *q = e->quad;
    if (h && ((l && !l->t.is_big() && !l->t.empty() && l->t.small_data()[0].first == h) ||
              (l && l->t.is_flat() && !l->t.empty() && l->t.flat_data()[0].first == h) ||
              (q && !q->is_big() && q->n && q->d[0].u == h)))
        return h;
    if (h && ((l && l->t.count(h)) || (q && quadmap_has_first(q, h)))) return h;
    h = nullptr;
    if (l && !l->t.empty())
        h = l->t.begin()->first;
    else if (e->quad)
        h = quadmap_first_var(e->quad);
    e->first_hint = h;
    if (h) e->owner_hint = owner ? owner : h->owner;
    return h;
}

// A new map of src's terms times factor (a factor within 1e-15 of 1 copies them as they
// are; products of 0.0 dropped), with room for extra_room more terms; null when memory
// ran out.
quadmap *quadmap_scaled(const quadmap *src, double factor, size_t extra_room = 0);
// The terms of a + s*b for two small maps into out, which has room for 2 * small_max;
// sums that come to 0.0 are dropped, as quadmap_add does. Returns their count.
size_t quadmap_merge_small(const quadmap *a, const quadmap *b, double s, qlv_qterm *out);
// Fills an empty small map with n sorted terms (n <= small_max), taking their references.
// 0 or -1 (memory).
int quadmap_assign_sorted(quadmap *m, const qlv_qterm *items, size_t n);
// Adds s times b's terms into m as quadmap_add does; 0 or -1 (memory).
int quadmap_merge(quadmap *m, const quadmap *b, double s);
// Multiplies the coefficients by factor in place, dropping those that come to 0.0.
void quadmap_scale(quadmap *m, double factor);
// Same terms with the same coefficients.
bool quadmaps_same(const quadmap *a, const quadmap *b);

// A term waiting to be added to a linear map: it holds one reference to its variable.
struct qlv_pending_term {
    var_s *v;
    double coef;
};
// Adds the terms in their order as linmap_add would, with room reserved for all of them
// first; every pending reference is taken over by the map or released, also on failure.
// 0, or -1 (no exception set) when memory ran out.
int linmap_add_pending(linmap *m, const qlv_pending_term *items, size_t n);

// ---- kinds ----

static inline bool qlv_is_var(PyObject *o) { return Py_IS_TYPE(o, &qpy_var_Type); }
static inline bool qlv_is_linterm(PyObject *o) { return Py_IS_TYPE(o, &qpy_linterm_Type); }
static inline bool qlv_is_quadterm(PyObject *o) { return Py_IS_TYPE(o, &qpy_quadterm_Type); }
static inline bool qlv_is_expr(PyObject *o) { return Py_IS_TYPE(o, &qpy_expression_Type); }
static inline bool qlv_is_nonlin(PyObject *o) { return Py_IS_TYPE(o, &qpy_nonlinear_Type); }

#define QLV_VAR(o) ((var_s *)(o))
#define QLV_LIN(o) ((linterm_s *)(o))
#define QLV_QUAD(o) ((quadterm_s *)(o))
#define QLV_EXPR(o) ((expression_s *)(o))

// Kind of an operand without raising: -1 for anything that is no model object or number.
static inline int qlv_kind(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &qpy_var_Type) return EXPR_VAR;
    if (t == &qpy_linterm_Type) return EXPR_LINTERM;
    if (t == &qpy_expression_Type) return EXPR_EXPRESSION;
    if (t == &qpy_quadterm_Type) return EXPR_QUADTERM;
    if (t == &qpy_nonlinear_Type) return EXPR_NONLINEAR;
    if (isNumberLike(o)) return EXPR_NUMBER;
    return EXPR_INVALID;
}

// Float value of a number (isNumberLike holds); -1.0 with an error set on failure.
static inline double qlv_number(PyObject *o) {
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    return PyFloat_AsDouble(o);
}
#define QLV_NUMBER_FAILED(v) ((v) == -1.0 && PyErr_Occurred())

// Right operands handed back to the interpreter so that NumPy broadcasts.
bool qlv_is_arraylike(PyObject *o);
bool qlv_is_ndarray(PyObject *o);
bool qlv_is_plain_ndarray(PyObject *o);  // exactly numpy.ndarray, no subclass

// The single element of a 0-d object array, or NULL (no error) when o is no such array.
PyObject *qlv_ndarray_item0d(PyObject *o);

// NumPy scalar types accepted as numbers (exact types); looked up once.
bool qlv_is_numpy_number(PyObject *o);

// ---- errors ----

static inline PyObject *qlv_model_error(const char *msg) {
    PyErr_SetString(qpy_model_exc, msg);
    return nullptr;
}
static inline PyObject *qlv_interf_error(const char *msg) {
    PyErr_SetString(qpy_interf_exc, msg);
    return nullptr;
}
static inline int qlv_model_error_i(const char *msg) {
    PyErr_SetString(qpy_model_exc, msg);
    return -1;
}

// ---- linked objects ----
// Reads and writes of objects owned by a problem are the problem's (problem_linked_*).
// ---- module state ----
// Serial ids of free-standing objects: the current counter value, then incremented.
static inline uint64_t qlv_next_var_serial() { return qlv_py_env.var_serial++; }
static inline uint64_t qlv_next_con_serial() { return qlv_py_env.con_serial++; }
static inline uint64_t qlv_next_sos_serial() { return qlv_py_env.sos_serial++; }
// The storage maps are absent after module shut-down.
static inline boundmap *qlv_var_lbmap() { return qlv_py_env.var_lb; }
static inline boundmap *qlv_var_ubmap() { return qlv_py_env.var_ub; }
static inline boundmap *qlv_var_tholdmap() { return qlv_py_env.var_thold; }
static inline namemap *qlv_var_namemap() { return qlv_py_env.var_names; }
static inline bool qlv_con_operators_enabled() { return qlv_py_env.constraint_ops != 0; }

// ---- shared attribute helpers ----
// The names NumPy probes go straight to the generic lookup.
static inline bool qlv_is_numpy_probe(const char *name) {
    static const char *const probes[] = {"__array_interface__", "__array_priority__", "__array__",
                                         "__array_struct__",    "__array_prepare__",  "__array_wrap__"};
    for (const char *p : probes)
        if (!strcmp(name, p)) return true;
    return false;
}

// The closure of a getset row that stands for one of several attributes of a type.
#define QPY_ATTR(a) ((void *)(intptr_t)(a))

static inline int qlv_no_delete(const char *name) {
    PyErr_Format(qpy_interf_exc, "Cannot delete the %s attribute", name);
    return -1;
}

// In-place products of expressions (expression_products.cpp).
PyObject *expression_imul(PyObject *a, PyObject *b);
PyObject *expression_idiv(PyObject *a, PyObject *b);
PyObject *expression_ipow(PyObject *a, PyObject *b, PyObject *mod);
PyObject *expression_scale_inplace(PyObject *e, double factor);
PyObject *multiply_by_const_expr(double value, PyObject *x, int kind);

// Number protocols of var, linterm and quadterm (algebra.cpp).
extern PyNumberMethods qlv_var_as_number, qlv_linterm_as_number, qlv_quadterm_as_number;
// The plain operation op of the slot of kind (EXPR_VAR .. EXPR_QUADTERM), as the slot runs
// it for operands that are no arrays (algebra.cpp).
enum { QLV_TERM_ADD, QLV_TERM_SUB, QLV_TERM_MUL, QLV_TERM_DIV, QLV_TERM_POW };
PyObject *qlv_term_op(int op, int kind, PyObject *a, PyObject *b);
// x + s*y for two variables as the sum of terms builds it (cell_ops.cpp).
PyObject *qlv_var_sum(PyObject *a, PyObject *b, double s);

// Dropped terms of the exact types are kept for the next ones: a product c*x made and
// dropped per term of a sum costs no allocator call (linterm.cpp, quadterm.cpp). Others come
// from the pool of blocks (an array of products makes a million), else the object heap.
template <class T, int N> struct qlv_spare_objects {
    T *items[N];
    int n = 0;
    T *take(PyTypeObject *type) {
        if (!n) {
            void *m = qlv_block_alloc(sizeof(T));
            if (m && !qlv_block_owns(m)) qlv_block_free(m), m = nullptr;
            return m ? (T *)PyObject_Init((PyObject *)m, type) : PyObject_New(T, type);
        }
        T *o = items[--n];
        (void)PyObject_Init((PyObject *)o, type);
        return o;
    }
    // Keeps o, an object of the exact type whose fields are released, or frees it.
    void give(T *o) {
        if (n < N)
            items[n++] = o;
        else if (qlv_block_owns(o))
            qlv_block_free(o);
        else
            PyObject_Free(o);
    }
};
linterm_s *qlv_linterm_alloc();

// expression_copy of an object whose check_first_owner just gave first (not checked again).
PyObject *expression_copy_checked(PyObject *obj, double factor, const qlv_first &first);

// Empty expression (expression.cpp), without going through the type call.
expression_s *qlv_expr_alloc();
// A new expression with an empty linear map that has room for `room` terms, in the
// expression's own block while room is small.
expression_s *qlv_expr_alloc_lin(size_t room);
// An expression with an empty linear map for lin_room terms (when lin) and an empty
// quadratic map for quad_room terms (when quad), small ones in its own block.
expression_s *qlv_expr_alloc_maps(bool lin, size_t lin_room, bool quad, size_t quad_room);

// The test expression_addToLinTerm runs before adding v to e: v not deleted and of the
// owner of e's variables. 0, or -1 with the error set.
int expression_check_var(expression_s *e, var_s *v);
// Refuses two variables of different problems, or a linked and an unlinked one (either
// may be null). 0, or -1 with the error set.
int qlv_owners_compatible(const var_s *va, const var_s *vb);

// ---- nonlinear nodes (nonlinear.cpp, functions.cpp, tokens.cpp, convert.cpp, evaluate.cpp) ----

// The 30 operations of a node, one row each: code, enumerator, printed name, arity (1 unary,
// 2 binary, -1 n-ary), notation (0 infix operator, -1 function), printing precedence (-1 for
// functions), and the formula token that stands for the operation (type, value).
#define QLV_NL_OPERATIONS(X)                          \
    X(0, NLOP_PLUS, "+", -1, 0, 2, 31, 5)             \
    X(1, NLOP_MINUS, "-", 2, 0, 2, 31, 6)             \
    X(2, NLOP_UMINUS, "-", 1, -1, 4, 31, 1)           \
    X(3, NLOP_MUL, "*", -1, 0, 3, 31, 3)              \
    X(4, NLOP_DIV, "/", 2, 0, 3, 31, 4)               \
    X(5, NLOP_POW, "**", 2, 0, 5, 31, 2)              \
    X(6, NLOP_EXP, "exp", 1, -1, -1, 12, 16)          \
    X(7, NLOP_LOG, "log", 1, -1, -1, 12, 15)          \
    X(8, NLOP_LOG10, "log10", 1, -1, -1, 12, 14)      \
    X(9, NLOP_SIN, "sin", 1, -1, -1, 12, 27)          \
    X(10, NLOP_COS, "cos", 1, -1, -1, 12, 28)         \
    X(11, NLOP_TAN, "tan", 1, -1, -1, 12, 29)         \
    X(12, NLOP_ASIN, "asin", 1, -1, -1, 12, 30)       \
    X(13, NLOP_ACOS, "acos", 1, -1, -1, 12, 31)       \
    X(14, NLOP_ATAN, "atan", 1, -1, -1, 12, 32)       \
    X(15, NLOP_MAX, "max", -1, -1, -1, 12, 34)        \
    X(16, NLOP_MIN, "min", -1, -1, -1, 12, 33)        \
    X(17, NLOP_ABS, "abs", 1, -1, -1, 12, 17)         \
    X(18, NLOP_SIGN, "sign", 1, -1, -1, 12, 46)       \
    X(19, NLOP_ERF, "erf", 1, -1, -1, 12, 49)         \
    X(20, NLOP_ERFC, "erfc", 1, -1, -1, 12, 50)       \
    X(21, NLOP_SQRT, "sqrt", 1, -1, -1, 12, 18)       \
    X(22, NLOP_PWL, "pwl", -1, -1, -1, 12, 35)        \
    X(23, NLOP_SUM, "sum", -1, -1, -1, 12, 36)        \
    X(24, NLOP_PROD, "prod", -1, -1, -1, 12, 37)      \
    X(25, NLOP_AND, "and", -1, -1, -1, 12, 33)        \
    X(26, NLOP_OR, "or", -1, -1, -1, 12, 34)          \
    X(27, NLOP_USER, "user", -1, -1, -1, 11, 0)       \
    X(28, NLOP_USER_DERIV, "user", -1, -1, -1, 11, 0) \
    X(29, NLOP_USER_ONDEMAND, "user", -1, -1, -1, 11, 0)

#define QLV_NL_ENUM(code, id, name, arity, notation, prec, ttype, tvalue) id = code,
enum operation_type { QLV_NL_OPERATIONS(QLV_NL_ENUM) NLOP_COUNT };
#undef QLV_NL_ENUM

struct nl_print_row {
    const char *name;
    int32_t arity, notation, precedence;
};
extern const nl_print_row printToolArray[NLOP_COUNT];
extern const int32_t py_to_slp_op[NLOP_COUNT];   // token type of each operation
extern const int32_t py_to_slp_fun[NLOP_COUNT];  // token value of each operation

static inline bool nl_is_user(int op) { return op >= NLOP_USER && op <= NLOP_USER_ONDEMAND; }
static inline bool nl_is_op(PyObject *o, int op) { return qlv_is_nonlin(o) && ((nonlin_s *)o)->op == op; }

// Depth limit of every walk over a formula.
constexpr int QLV_NL_DEPTH = 64;

// Constructors: mode 0 unary (a single operand), 1 n-ary (a list or tuple, kept as it is).
PyObject *nonlin_instantiate_checked(int mode, int op, PyObject *arg);
PyObject *nonlin_instantiate_nary(int op, PyObject *seq);
// Operands of a node: -1 for a non-node, the length of a list or tuple, else 1.
Py_ssize_t nonlin_arg_size(PyObject *o);
// Items of a node's list or tuple (borrowed), or of its single operand; n receives the count.
PyObject **nonlin_items(nonlin_s *n, Py_ssize_t *count);
// The printed form of a node (tokens.cpp); new str or null.
PyObject *nonlin_format(PyObject *o, int depth);
int operand_precedence(PyObject *o);
// Whether o is the number 0.0 (or another number equal to v).
bool qlv_is_number_equal(PyObject *o, double v);
// The tolerance of logical nodes: the module default "miptol" when set, else 5e-6.
double qlv_logical_tolerance();

// Formula tokens (tokens.cpp). The writer appends one term's tokens; with col given it is the
// root of a term and picks the term's column and factor. std::bad_alloc escapes on growth.
int tokenizeNonlinear(problem_s *p, PyObject *o, int *col, double *factor, std::vector<int32_t> &types,
                      std::vector<double> &values, int depth);
int countFormulaTokens(PyObject *o, uint64_t *total, int depth);
PyObject *nonlin_from_formula(problem_s *p, const int32_t *types, const double *values, size_t n, const char *caller);

// User functions (functions.cpp): the id of fn's registration with p for this many operands.
int createUserFunction(problem_s *p, PyObject *operands, int *id, int op);
int qpy_userfunc_invoke(problem_s *p, PyObject *fn, int nargs, const double *values, const double *deltas,
                        double *value, double *derivs, int op);
