// Records and services of the modelling objects shared with the rest of the module.
#pragma once

#include <Python.h>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "model/problem_link.h"

struct problem_s;

// Owner value of a model object whose row, column or set was deleted.
#define QPY_DELETED_OWNER ((problem_s *)(uintptr_t)0xDEAD)

// A variable: linked (owner set), free-standing (owner null) or deleted.
struct var_s {
    PyObject_HEAD problem_s *owner;
    uint32_t index;     // column, or bits 0-31 of the serial id
    uint16_t index_hi;  // bits 32-47 of the serial id; 0 when linked
    uint8_t flags;      // storage codes of a free-standing variable
    uint8_t typebits;   // bits 0-2 vartype, bit 3 added-to-a-problem
};

// The 48-bit ordering key of a variable: serial id or column.
static inline uint64_t var_key(const var_s *v) { return ((uint64_t)v->index_hi << 32) | (uint64_t)v->index; }

// Storage codes in var_s::flags.
enum : uint8_t {
    VAR_LB_MASK = 0x03,  // 0: 0.0, 1: -1e20, 2: 1.0, 3: lower-bound map
    VAR_UB_SHIFT = 2,    // 0: +1e20, 1: 0.0, 2: 1.0, 3: upper-bound map
    VAR_UB_MASK = 0x0c,
    VAR_THOLD_BIT = 0x10,
    VAR_NAME_BIT = 0x20,
};
enum : uint8_t { VAR_TYPE_MASK = 0x07, VAR_ADDED_BIT = 0x08, VAR_SLAB_BIT = 0x80 };

// Containers of the modelling layer (termmaps.cpp). None of their operations sets a
// Python exception; callers raise their own errors.
struct linmap;
struct quadmap;
struct indexset;
struct boundmap;
struct namemap;
struct rowcolmap;

// A coefficient times one variable.
struct linterm_s {
    PyObject_HEAD double coef;
    var_s *var;
};

// A coefficient times two variables, first_var having the smaller key.
struct quadterm_s {
    PyObject_HEAD double coef;
    var_s *first_var;
    var_s *second_var;
};

// constant + linear part + quadratic part.
struct expression_s {
    PyObject_HEAD double constant;
    linmap *lin;
    quadmap *quad;
    indexset *freeidx;      // keys entered into quad; free-standing variables only
    var_s *first_hint;      // not owned: a key of lin or quad, checked before use
    problem_s *owner_hint;  // owner of the expression's variables, set with first_hint
};

// A nonlinear node: operands and operation code (-1 while being built).
struct nonlin_s {
    PyObject_HEAD PyObject *args;
    int32_t op;
    // The first variable of the formula (a reference; null: none), valid while first_epoch is the
    // current epoch of nonlinear formulas (see nonlin_formulas_changed).
    PyObject *first;
    uint64_t first_epoch;
};

// A constraint lb <= body <= ub; see constraint.cpp for the payload and flag word.
struct constraint_s {
    PyObject_HEAD void *payload;  // slots, owning problem, 0xDEAD, or NULL
    uint32_t index;               // row, or bits 0-31 of the serial id
    uint16_t index_hi;            // bits 32-47 of the serial id
    uint16_t flags;
};

// Whether the slots at p are the ones a constraint holds in its own object (no block
// of their own to free or grow).
static inline bool con_slots_inline(const constraint_s *c, const void *p) { return p == (const void *)(c + 1); }

enum : uint16_t {
    CON_LB_MASK = 0x0007,
    CON_UB_SHIFT = 3,
    CON_UB_MASK = 0x0038,
    CON_STATE_SHIFT = 6,
    CON_STATE_MASK = 0x00c0,
    CON_NAME_SHIFT = 8,
    CON_NAME_MASK = 0x0700,
    CON_COUNT_SHIFT = 11,
    CON_COUNT_MASK = 0x3800,
    CON_TRUTH_SHIFT = 14,
    CON_TRUTH_MASK = 0xc000,
};

// What the truth value of a constraint answers. A comparison of two model objects
// with == answers whether they are the same object (dicts, sets and `in` rely on it);
// any other comparison has no truth value, so that a chained comparison or an
// `and`/`or` between constraints cannot drop one of them silently.
enum { CON_TRUTH_PLAIN = 0, CON_TRUTH_AMBIGUOUS = 1, CON_TRUTH_DISTINCT = 2, CON_TRUTH_SAME = 3 };
static inline int con_truth(const constraint_s *c) { return (c->flags & CON_TRUTH_MASK) >> CON_TRUTH_SHIFT; }
static inline void con_set_truth(constraint_s *c, int t) {
    c->flags = (uint16_t)((c->flags & ~CON_TRUTH_MASK) | ((t << CON_TRUTH_SHIFT) & CON_TRUTH_MASK));
}

static inline int con_state(const constraint_s *c) { return (c->flags & CON_STATE_MASK) >> CON_STATE_SHIFT; }
static inline int con_slotcount(const constraint_s *c) { return (c->flags & CON_COUNT_MASK) >> CON_COUNT_SHIFT; }
static inline void con_set_state(constraint_s *c, int s) {
    c->flags = (uint16_t)((c->flags & ~CON_STATE_MASK) | ((s << CON_STATE_SHIFT) & CON_STATE_MASK));
}

// A special ordered set.
struct sos_s {
    PyObject_HEAD problem_s *owner;
    int64_t index;  // set index, or the serial id
    PyObject *name;
    int type;
    PyObject *indices;
    PyObject *weights;
};

// Kinds of operands.
enum exprtype {
    EXPR_INVALID = -1,
    EXPR_NUMBER = 0,
    EXPR_VAR = 1,
    EXPR_LINTERM = 2,
    EXPR_QUADTERM = 3,
    EXPR_EXPRESSION = 4,
    EXPR_NONLINEAR = 5
};

extern PyTypeObject qpy_var_Type;
extern PyTypeObject qpy_linterm_Type;
extern PyTypeObject qpy_quadterm_Type;
extern PyTypeObject qpy_expression_Type;
extern PyTypeObject qpy_constraint_Type;
extern PyTypeObject qpy_sos_Type;
extern PyTypeObject qpy_nonlinear_Type;

// Module functions (METH_VARARGS).
PyObject *quelvomod_Sum(PyObject *self, PyObject *args);
PyObject *quelvomod_Prod(PyObject *self, PyObject *args);
PyObject *quelvomod_And(PyObject *self, PyObject *args);
PyObject *quelvomod_Or(PyObject *self, PyObject *args);

// ---- term maps ----
// A new empty map with room for `room` terms in its own block (more grow elsewhere).
linmap *linmap_new(size_t room = 1);
size_t linmap_size(const linmap *m);
int linmap_add(linmap *m, var_s *v, double delta);
int linmap_set(linmap *m, var_s *v, double value);
int linmap_get(const linmap *m, var_s *v, double *out);
int linmap_has(const linmap *m, var_s *v);
int linmap_del(linmap *m, var_s *v);
int linmap_copy(linmap **out, const linmap *src, size_t extra_room = 0);
void linmap_free(linmap **m);
// A term of a batch for linmap_add_batch (no reference held).
struct qlv_lin_term {
    var_s *v;
    double coef;
};
// Adds the terms as linmap_add would one after the other, with the same resulting
// map; large batches into a large table go in table order. 0, or -1 when memory ran out.
int linmap_add_batch(linmap *m, const qlv_lin_term *items, size_t n);
// An expression of n terms of distinct variables with nonzero coefficients (references
// taken here), held as one block that the expressions copied from it share: no hash
// table is built. Meant for n >= expression_distinct_min() (more than a small table
// holds). one_owner: the caller vouches that every variable is of the first one's owner and
// none is deleted; for linked variables the block then holds their problem's lists instead of
// a reference to each. A new reference, or null with an exception.
PyObject *expression_from_distinct(const qlv_lin_term *items, size_t n, bool one_owner = false);
size_t expression_distinct_min();
// The same expression with its terms written in place: a block with room for n terms
// (expression_block_new: null with an exception), each written with qlv_block_put, then
// made into the expression of its first `used` terms by expression_from_block (which lets
// go of the block when it fails) or dropped by expression_block_drop. No references are
// held while the block is filled. step > 0: the variables' keys (var_key) are key0 + i * step.
// listed: the caller checked that each of those keys is that of its variable against the list of
// the problem's variables by column (see qlv_lin_flat::listed).
struct qlv_lin_flat;
qlv_lin_flat *expression_block_new(size_t n, char **terms);
PyObject *expression_from_block(qlv_lin_flat *block, size_t used, bool one_owner, uint64_t key0 = 0,
                                int64_t step = 0, bool listed = false);
void expression_block_drop(qlv_lin_flat *block);
// Term i of a block's terms: the variable, then the coefficient (16 bytes).
static inline void qlv_block_put(char *terms, size_t i, var_s *v, double c) {
    char *at = terms + 16 * i;
    memcpy(at, &v, sizeof v);
    memcpy(at + 8, &c, sizeof c);
}

// A quadratic map with room for its first `room` terms in its own block.
quadmap *quadmap_new(size_t room = 2);
size_t quadmap_size(const quadmap *m);
int quadmap_add(quadmap *m, var_s *first, var_s *second, double delta);
int quadmap_del(quadmap *m, var_s *first, var_s *second);
int quadmap_copy(quadmap **out, const quadmap *src);
void quadmap_free(quadmap **m);

indexset *indexset_new();
int indexset_add(indexset *s, const var_s *v);
int indexset_copy(indexset **out, const indexset *src);
void indexset_free(indexset **s);

boundmap *boundmap_new();
int boundmap_set(boundmap *m, uint64_t id, double value);
double boundmap_get(const boundmap *m, uint64_t id);
int boundmap_has(const boundmap *m, uint64_t id);
int boundmap_del(boundmap *m, uint64_t id);
void boundmap_free(boundmap **m);

namemap *namemap_new();
int namemap_set(namemap *m, uint64_t id, PyObject *name);  // stores the caller's reference
PyObject *namemap_get(const namemap *m, uint64_t id);      // borrowed; NULL when absent
int namemap_has(const namemap *m, uint64_t id);
int namemap_del(namemap *m, uint64_t id);
void namemap_free(namemap **m);

rowcolmap *rowcolmap_new();
int rowcolmap_set(rowcolmap *m, uint64_t id, int64_t index);
int rowcolmap_get(const rowcolmap *m, uint64_t id, long *out);
int rowcolmap_has(const rowcolmap *m, uint64_t id);
int rowcolmap_del(rowcolmap *m, uint64_t id);
int rowcolmap_copy(rowcolmap **out, const rowcolmap *src);
void rowcolmap_free(rowcolmap **m);

// Gives the pages of the pool's empty blocks (block_pool.cpp) back to the system, where the
// pool keeps some for the next array operation: a solve needs the memory elsewhere. Under the GIL.
void qlv_block_trim();

// ---- variables ----
PyObject *get_var_name(var_s *v);
int set_var_name(var_s *v, PyObject *name);
double get_var_lbound_unlinked(const var_s *v);
double get_var_ubound_unlinked(const var_s *v);
double get_var_thold_unlinked(const var_s *v);
int get_var_type_unlinked(const var_s *v);
// The setters return 0, or -1 with MemoryError when a map entry cannot be stored.
int set_var_lbound_unlinked(var_s *v, double x);
int set_var_ubound_unlinked(var_s *v, double x);
int set_var_thold_unlinked(var_s *v, double x);
void set_var_type_unlinked(var_s *v, int code);
int validate_var_bounds(int vartype, double *lb, double *ub, double threshold);
char vartype_to_coltype(int code);
int coltype_to_vartype(char c);
// A new variable of the exact type linked to column `index` of p (not owned: the problem
// owns its variables through its list), carved from a slab shared with the variables made
// before and after it (one allocation per slab, not per variable). Null with an exception.
PyObject *var_new_linked(problem_s *p, uint32_t index);
// n new variables linked to columns first, first + 1, ... of p, as new references in out[0..n-1]
// (and, when also is given, other new references in also[0..n-1]), made a slab at a time. The
// number made: n, or fewer with MemoryError.
Py_ssize_t var_new_linked_run(problem_s *p, uint32_t first, Py_ssize_t n, PyObject **out, PyObject **also);
// Slabs enough for the next run of n variables taken now, for that run; the bytes the run will write
// in them are added to pages, for the caller to make present at once (qo_faultInOnThreads). False
// when memory ran out (none is kept then). Throws std::bad_alloc before taking any.
bool var_slabs_ahead(Py_ssize_t n, std::vector<std::pair<char *, char *>> &pages);
// The slabs taken ahead freed, for a run given up.
void var_slabs_give_back();
// A new constraint (set) of the exact type linked to row (set) `index` of p, not owned,
// carved from the pool of blocks (block_pool.cpp). Null with an exception.
PyObject *con_new_linked(problem_s *p, uint32_t index);
PyObject *sos_new_linked(problem_s *p, int64_t index);
PyObject *var_copy(PyObject *v, double factor);
PyObject *var_neg(PyObject *v);

// ---- terms ----
PyObject *linterm_fill(double coef, var_s *v);
PyObject *linterm_copy(PyObject *term, double factor);
PyObject *quadterm_fill(double coef, var_s *a, var_s *b);
PyObject *quadterm_copy(PyObject *term, double factor);

// ---- expressions ----
int check_first_var(PyObject *obj, var_s **first);
// The first variable of an operand, as check_first_var finds it, with its owner (null with it):
// the operand's checks without reading its variables when its table is vouched for
// (qlv_keeper_memo).
struct qlv_first {
    var_s *var = nullptr;
    problem_s *owner = nullptr;
};
int check_first_owner(PyObject *obj, qlv_first *f);
int check_expressions_compatible(PyObject *a, PyObject *b, int *free_flag);
// Called by a problem before it marks variables deleted or lets its keeper go: the keeper
// remembered for the checks (qlv_keeper_memo) vouches for nothing any more.
void qlv_keeper_memo_forget();
int isObjectConst(PyObject *obj, int *kind, double *value);
PyObject *expression_base();
PyObject *expression_copy(PyObject *obj, double factor);
int expression_addToLinTerm(expression_s *e, var_s *v, double coef);
int expression_setLinTerm(expression_s *e, var_s *v, double coef);
int expression_addToQuadTerm(expression_s *e, var_s *x, var_s *y, double coef);
int expression_setQuadTerm(expression_s *e, var_s *x, var_s *y, double coef);
PyObject *expression_alg_sum(PyObject *a, PyObject *b, double sign);
PyObject *expression_incremental_alg_sum(PyObject *a, PyObject *b, double sign);
PyObject *expression_mul(PyObject *a, PyObject *b);
PyObject *expression_div(PyObject *a, PyObject *b);
PyObject *expression_pow(PyObject *a, PyObject *b, PyObject *mod);

// ---- dispatch ----
bool isNumberLike(PyObject *o);
int getExprType(PyObject *o);  // -1 with ModelError
PyObject *general_copy(PyObject *x, double factor);
PyObject *general_add(PyObject *a, PyObject *b);
PyObject *general_sub(PyObject *a, PyObject *b);
PyObject *general_mul(PyObject *a, PyObject *b);
PyObject *general_div(PyObject *a, PyObject *b);
PyObject *general_pow(PyObject *a, PyObject *b);
PyObject *general_iadd(PyObject *a, PyObject *b);
PyObject *general_isub(PyObject *a, PyObject *b);
PyObject *general_imul(PyObject *a, PyObject *b);
PyObject *general_idiv(PyObject *a, PyObject *b);
PyObject *general_ipow(PyObject *a, PyObject *b);
PyObject *general_and(PyObject *a, PyObject *b);
PyObject *general_or(PyObject *a, PyObject *b);
PyObject *general_iand(PyObject *a, PyObject *b);
PyObject *general_ior(PyObject *a, PyObject *b);
PyObject *general_neg(PyObject *a);
// The elementwise loops' cell operations (cell_ops.cpp): general_add and general_sub of two
// operands; general_mul of a and the float v (v first when num_left), general_div of a by v.
PyObject *qlv_cell_add(PyObject *a, PyObject *b);
PyObject *qlv_cell_sub(PyObject *a, PyObject *b);
// general_mul of two operands.
PyObject *qlv_cell_mul(PyObject *a, PyObject *b);
PyObject *qlv_cell_mul_number(PyObject *a, double v, bool num_left);
// general_add or general_sub (sub) of the variable x and the float v (v first when num_left);
// v is not 0.0 unless num_left (x + 0 is x itself, for general_add to give).
PyObject *qlv_cell_var_sum_number(PyObject *x, double v, bool num_left, bool sub);
PyObject *qlv_cell_div_number(PyObject *a, double v);
PyObject *general_sqr(PyObject *a);

// ---- comparisons ----
PyObject *generic_cmp(PyObject *lhs, PyObject *rhs, int op);
PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op);
// generic_cmp(m, float(c), op) without the float: the comparison loops' model cell
// against a number of a float array.
PyObject *qlv_compare_number(PyObject *m, double c, int op);
int qpy_is_equal(PyObject *a, PyObject *b);  // 1, 0, or -1 with an exception set

// ---- constraints ----
int constraint_init_internal(constraint_s *c, double lb, double ub, PyObject *body, PyObject *name);
// A new constraint lb <= body <= ub of the exact type, without name; first is the body's
// first variable when known is set (else it is looked up). New reference or null.
PyObject *constraint_new_free(double lb, double ub, PyObject *body, const qlv_first *known);
int calc_constraint_bounds(int sense, double rhs, double range, double *lb, double *ub);
PyObject *constraint_new_constant(int truth);
int checkConstraintValid(constraint_s *c);
double get_con_lbound_unlinked(const constraint_s *c);
double get_con_ubound_unlinked(const constraint_s *c);
int set_con_lbound(constraint_s *c, double x);
int set_con_ubound(constraint_s *c, double x);
int set_con_name(constraint_s *c, PyObject *name);
// A new constraint x - y <= 0 (sense 1), >= 0 (2) or == 0 (3) of the exact type for two distinct
// variables of one owner, neither deleted, holding the two variables instead of a body object
// until its body is read; truth as con_set_truth takes it. New reference or null.
PyObject *constraint_new_pair(var_s *x, var_s *y, int sense, int truth);

// The slots of a free-standing constraint (null for any other). Slot 0 holds the body object, or
// for a constraint of constraint_new_pair the variable x with its lowest address bit set (objects
// are aligned: a body never has it), slot 1 then holding y.
static inline PyObject **con_free_slots(const constraint_s *c) {
    return c->payload && c->payload != (void *)QPY_DELETED_OWNER && con_slotcount(c) > 0 ? (PyObject **)c->payload
                                                                                          : nullptr;
}
static inline bool con_slot_is_pair(const PyObject *slot0) { return ((uintptr_t)slot0 & 1u) != 0; }
static inline var_s *con_pair_first(const PyObject *slot0) { return (var_s *)((uintptr_t)slot0 & ~(uintptr_t)1u); }

// Whether a free-standing constraint holds a pair of variables, and the two (borrowed).
static inline bool constraint_pair_vars(const constraint_s *c, var_s **x, var_s **y) {
    PyObject **s = con_free_slots(c);
    if (!s || !con_slot_is_pair(s[0])) return false;
    *x = con_pair_first(s[0]), *y = (var_s *)s[1];
    return true;
}
// The body object x - y of a constraint holding a pair, made now in slot 0; null with an error set
// when it could not be made.
PyObject *constraint_settle_pair(constraint_s *c);
// The body of a free-standing constraint (borrowed); null for any other constraint, or with an
// error set when a body held as a pair of variables could not be made.
static inline PyObject *constraint_body(constraint_s *c) {
    PyObject **s = con_free_slots(c);
    return !s ? nullptr : con_slot_is_pair(s[0]) ? constraint_settle_pair(c) : s[0];
}
// The references a free-standing constraint holds for its body: the body object, or the two
// variables of a pair (b null otherwise); both null for any other constraint.
static inline void con_body_refs(const constraint_s *c, PyObject **a, PyObject **b) {
    PyObject **s = con_free_slots(c);
    const bool pair = s && con_slot_is_pair(s[0]);
    *a = !s ? nullptr : pair ? (PyObject *)con_pair_first(s[0]) : s[0];
    *b = pair ? s[1] : nullptr;
}
// Frees the block p of a constraint's slots, as held before it joins a problem (nothing when they
// are in the object itself).
void con_slots_release(constraint_s *c, void *p);

// ---- reductions (also used by Dot) ----
typedef PyObject *(*aggregate_step_fn)(PyObject *acc, PyObject *term, PyObject *out);
PyObject *aggregateNested(PyObject *args, PyObject *out, aggregate_step_fn step);

// ---- nonlinear nodes ----
PyObject *nonlin_add(PyObject *a, PyObject *b);
PyObject *nonlin_sub(PyObject *a, PyObject *b);
PyObject *nonlin_mul(PyObject *a, PyObject *b);
PyObject *nonlin_div(PyObject *a, PyObject *b);
PyObject *nonlin_pow(PyObject *a, PyObject *b, PyObject *mod);
PyObject *nonlin_neg(PyObject *a);
PyObject *nonlin_abs(PyObject *a);
PyObject *nonlin_iadd(PyObject *a, PyObject *b);
PyObject *nonlin_isub(PyObject *a, PyObject *b);
PyObject *nonlin_imul(PyObject *a, PyObject *b);
PyObject *nonlin_idiv(PyObject *a, PyObject *b);
PyObject *nonlin_ipow(PyObject *a, PyObject *b, PyObject *mod);
PyObject *nonlin_and(PyObject *a, PyObject *b);
PyObject *nonlin_or(PyObject *a, PyObject *b);
PyObject *nonlin_iand(PyObject *a, PyObject *b);
PyObject *nonlin_ior(PyObject *a, PyObject *b);
PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double sign);
PyObject *nonlin_incremental_alg_sum(PyObject *a, PyObject *b, double sign);
PyObject *nonlin_copy(PyObject *a, double factor);
// A nonlinear object rebuilt from a row's postfix formula tokens (caller names the reader in errors).
PyObject *nonlin_from_formula(problem_s *p, const int32_t *types, const double *values, size_t n, const char *caller);
// Called before a formula that may be an operand of others is changed in place: every remembered
// first variable is then found again when next asked for.
void nonlin_formulas_changed();
PyObject *nonlin_instantiate_unary(int op, PyObject *operand);
PyObject *nonlin_instantiate_binary(int op, PyObject *a, PyObject *b);

// ---- nonlinear functions, row data and evaluation ----
struct userfuncmap;
void userfuncmap_free(userfuncmap **m);
// Registers src's user functions again on dst (problem.copy): 0, or -1 with an exception.
int userfuncs_copy(problem_s *dst, problem_s *src);

#define QLV_MATH_FUNCTION_NAMES(X) \
    X(sin) X(cos) X(tan) X(asin) X(acos) X(atan) X(exp) X(log) X(log10) X(abs) X(sqrt) X(sign) X(erf) X(erfc)
#define QLV_DECLARE_MATH(name) PyObject *quelvomod_##name(PyObject *self, PyObject *arg);
QLV_MATH_FUNCTION_NAMES(QLV_DECLARE_MATH)
#undef QLV_DECLARE_MATH
PyObject *quelvomod_max(PyObject *self, PyObject *args);
PyObject *quelvomod_min(PyObject *self, PyObject *args);
PyObject *quelvomod_user(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *quelvomod_pwl(PyObject *self, PyObject *dict);
PyObject *quelvomod_evaluate(PyObject *self, PyObject *args, PyObject *kwargs);

// One algebraic object as the data of a row or an objective: constant, linear entries,
// quadratic triplets and nonlinear terms with their formula tokens. Without any array
// address it only counts. 0, or nonzero with an exception set; arrays it allocated belong
// to the caller (default heap) also after a failure.
int convertExpr(problem_s *p, PyObject *obj, double *constant, uint64_t *nlin, int **lincols, double **lincoefs,
                uint64_t *nquad, int **qcol1, int **qcol2, double **qcoefs, uint64_t *nnl, uint64_t *ntokens,
                int **nlcols, double **nlfactors, int **tokstarts, int **toktypes, double **tokvalues, int objective,
                int grow);
// Orders n linear entries (n >= 2) by column, as convertExpr orders the linear part of an
// expression.
void convertSortColumns(int *cols, double *vals, uint64_t n);

// Evaluation of objects against a solution (evaluate.cpp).
struct var_map {
    problem_s *problem;
    double *values;  // kind 1: column values
    int32_t count;
    PyObject *dict;  // kind 0: the solution dictionary
    int32_t kind;
};
PyObject *scan_args_expressions(PyObject *args, var_map *vm, int query);
