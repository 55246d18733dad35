// quelvo.expression: constant + linear part + quadratic part; allocation, term edits,
// copies, sums, text form and extraction (the checks of operands: operand_checks.cpp).
#include "model_internal.h"
#include "model_sort.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// ---- allocation ----

// Expressions of the exact type come and go by the million (one per cell of an array
// operation), with their short linear maps in the same block: the pool of small blocks.
static inline void *expr_block_alloc(size_t n) { return qlv_block_alloc(n); }
static inline void expr_block_free(void *p) { qlv_block_free(p); }
static_assert(sizeof(expression_s) + sizeof(linmap) + qlv_lin_table::small_max * sizeof(qlv_lin_table::entry) +
                      sizeof(quadmap) + quadmap::small_max * sizeof(qlv_qterm) <=
                  QLV_BLOCK_MAX,
              "every block qlv_expr_alloc_maps asks for is the pool's");

// A new empty expression in a block of `bytes`.
static expression_s *expr_new_block(size_t bytes) {
    void *mem = expr_block_alloc(bytes);
    if (!mem) return (expression_s *)PyErr_NoMemory();
    expression_s *e = (expression_s *)PyObject_Init((PyObject *)mem, &qpy_expression_Type);
    e->constant = 0.0;
    e->lin = nullptr;
    e->quad = nullptr;
    e->freeidx = nullptr;
    e->first_hint = nullptr;
    e->owner_hint = nullptr;
    return e;
}

expression_s *qlv_expr_alloc() { return expr_new_block(sizeof(expression_s)); }

expression_s *qlv_expr_alloc_lin(size_t room) {
    if (room > qlv_lin_table::small_max) {
        expression_s *e = qlv_expr_alloc();
        if (e && !(e->lin = linmap_new(room))) {
            Py_DECREF(e);
            return (expression_s *)PyErr_NoMemory();
        }
        return e;
    }
    static_assert(sizeof(expression_s) % alignof(linmap) == 0, "the map follows the expression");
    expression_s *e = expr_new_block(sizeof(expression_s) + linmap_bytes(room));
    if (e) e->lin = linmap_new_at(e + 1, room);
    return e;
}

expression_s *qlv_expr_alloc_maps(bool lin, size_t lin_room, bool quad, size_t quad_room) {
    if (!quad) return lin ? qlv_expr_alloc_lin(lin_room) : qlv_expr_alloc();
    const bool lin_in = lin && lin_room <= qlv_lin_table::small_max;
    const size_t lb = lin_in ? linmap_bytes(lin_room) : 0;
    quad_room = std::min<size_t>(quad_room, quadmap::small_max);
    static_assert(sizeof(expression_s) % alignof(quadmap) == 0, "the maps follow the expression");
    expression_s *e = expr_new_block(sizeof(expression_s) + lb + quadmap_bytes(quad_room));
    if (!e) return nullptr;
    e->quad = quadmap_new_at((char *)(e + 1) + lb, quad_room);
    if (lin_in) {
        e->lin = linmap_new_at(e + 1, lin_room);
    } else if (lin && !(e->lin = linmap_new(lin_room))) {
        Py_DECREF(e);
        return (expression_s *)PyErr_NoMemory();
    }
    return e;
}

PyObject *expression_base() { return (PyObject *)qlv_expr_alloc(); }

// The type's allocator, for any generic caller: instances of the exact type take the
// block that expression_dealloc frees.
static PyObject *expression_alloc(PyTypeObject *type, Py_ssize_t nitems) {
    if (type == &qpy_expression_Type) return expression_base();
    return PyType_GenericAlloc(type, nitems);
}

static PyObject *expression_new(PyTypeObject *type, PyObject *, PyObject *) {
    if (type == &qpy_expression_Type) return expression_base();
    return type->tp_alloc(type, 0);  // zeroed: constant 0.0, no maps
}

static void expression_dealloc(PyObject *self) {
    expression_s *e = QLV_EXPR(self);
    // Most go as they came from an elementwise operation: a held table in the block and
    // nothing else, whose release is that of the keeper.
    if (PyObject *k = e->lin ? e->lin->t.keeper() : nullptr; k && !e->quad && !e->freeidx &&
                                                           Py_IS_TYPE(self, &qpy_expression_Type)) {
        Py_DECREF(k);
        expr_block_free(self);
        return;
    }
    linmap_free(&e->lin);
    if (e->quad) quadmap_free(&e->quad);
    if (e->freeidx) indexset_free(&e->freeidx);
    if (Py_IS_TYPE(self, &qpy_expression_Type))
        expr_block_free(self);  // made by qlv_expr_alloc or qlv_expr_alloc_lin
    else
        Py_TYPE(self)->tp_free(self);
}

// ---- checks ----

// e's first variable against v (v itself tested for deletion).
static inline int expr_var_compatible(expression_s *e, var_s *v) {
    if (v->owner == QPY_DELETED_OWNER) return qlv_model_error_i("Deleted variable in expression");
    // All variables of an expression share one owner, so while the linear part is not
    // empty the owner noted with the first variable stands for all of them.
    if (e->first_hint && v->owner == e->owner_hint && e->lin && !e->lin->t.empty()) return 0;
    var_s *f = expr_first_var(e);
    if (!f) return 0;
    if (f->owner == QPY_DELETED_OWNER) return qlv_model_error_i("Deleted variable in expression");
    return qlv_owners_compatible(f, v);
}

int expression_check_var(expression_s *e, var_s *v) { return expr_var_compatible(e, v); }

// ---- term edits ----

int expression_addToLinTerm(expression_s *e, var_s *v, double coef) {
    if (coef == 0.0) return 0;
    if (expr_var_compatible(e, v) < 0) return -1;
    if (!e->lin && !(e->lin = linmap_new())) return qlv_model_error_i("Error amending linear expression");
    if (linmap_add(e->lin, v, coef) < 0) return qlv_model_error_i("Error amending linear expression");
    return 0;
}

int expression_setLinTerm(expression_s *e, var_s *v, double coef) {
    if (!e->lin && coef == 0.0) return 0;
    if (expr_var_compatible(e, v) < 0) return -1;
    if (!e->lin && !(e->lin = linmap_new())) return qlv_model_error_i("Error amending expression");
    if (linmap_set(e->lin, v, coef) < 0) return qlv_model_error_i("Error amending expression");
    return 0;
}

// Creates the quadratic part (and the key set for free-standing variables) on first use.
static int expr_ensure_quad(expression_s *e, bool free_vars) {
    if (!e->quad && !(e->quad = quadmap_new())) return -1;
    if (free_vars && !e->freeidx && !(e->freeidx = indexset_new())) return -1;
    return 0;
}

static int expr_quad_term(expression_s *e, var_s *x, var_s *y, double coef, const char *err) {
    if (expr_var_compatible(e, x) < 0) return -1;
    if (x != y && qlv_owners_compatible(x, y) < 0) return -1;
    if (y->owner == QPY_DELETED_OWNER) return qlv_model_error_i("Deleted variable in expression");
    if (var_key(y) < var_key(x)) std::swap(x, y);
    bool free_vars = !x->owner;
    if (expr_ensure_quad(e, free_vars) < 0) return qlv_model_error_i("Cannot amend quadratic expression");
    if (free_vars && (indexset_add(e->freeidx, x) < 0 || (x != y && indexset_add(e->freeidx, y) < 0)))
        return qlv_model_error_i(err);
    if (quadmap_add(e->quad, x, y, coef) < 0) return qlv_model_error_i(err);
    return 0;
}

int expression_addToQuadTerm(expression_s *e, var_s *x, var_s *y, double coef) {
    if (coef == 0.0) return 0;
    return expr_quad_term(e, x, y, coef, "Cannot amend quadratic expression");
}

int expression_setQuadTerm(expression_s *e, var_s *x, var_s *y, double coef) {
    if (coef == 0.0 && !e->quad) return 0;
    return expr_quad_term(e, x, y, coef, "Error setting quadratic expression");
}

// ---- copies ----

// Fills the empty map m with src scaled by factor (exact zeros dropped).
static int lin_scaled_into(linmap *m, const linmap *src, double factor) {
    if (std::fabs(factor - 1.0) <= 1e-15) return linmap_assign_copy(m, src);
    return linmap_assign_scaled(m, src, factor);
}

// New linear map holding src scaled by factor, with room for extra_room more terms.
static linmap *lin_scaled(const linmap *src, double factor, size_t extra_room = 0) {
    const size_t n = src->t.size();
    linmap *m = linmap_new(src->t.is_big() ? 0 : std::min<size_t>(n + extra_room, qlv_lin_table::small_max));
    if (m && lin_scaled_into(m, src, factor) < 0) linmap_free(&m);
    return m;
}

// The copy of s times factor (not 0.0) for an expression whose linear part is a held table and
// which holds nothing else (the cells of elementwise operations): what the general copy below
// makes, the entries read straight from s's block.
static PyObject *held_copy(const expression_s *s, double factor) {
    const qlv_lin_table &t = s->lin->t;
    const size_t n = t.size();
    expression_s *e = qlv_expr_alloc_lin(n);
    if (!e) return nullptr;
    e->constant = factor * s->constant;
    e->first_hint = s->first_hint;
    e->owner_hint = s->owner_hint;
    const qlv_lin_table::entry *src = t.small_data();
    int rc;
    if (std::fabs(factor - 1.0) <= 1e-15) {  // as lin_scaled_into
        rc = linmap_assign_kept(e->lin, src, n, t.keeper());
    } else {
        qlv_lin_buffer<qlv_lin_table::small_max> buf;
        qlv_lin_table::entry *out = buf.data();
        size_t k = 0;
        for (size_t i = 0; i < n; i++) {
            const double c = src[i].second * factor;
            if (c != 0.0) qlv_lin_put(out + k++, src[i].first, c);
        }
        rc = linmap_assign_kept(e->lin, out, k, t.keeper());
    }
    if (rc < 0) {
        Py_DECREF(e);
        return qlv_model_error("Cannot copy expression");
    }
    return (PyObject *)e;
}

// expression_copy with room for extra_room more linear terms and quad_room more
// quadratic terms in a copied expression. known: what check_first_owner gave for obj, when
// the caller ran it.
static PyObject *expression_copy_room(PyObject *obj, double factor, size_t extra_room, size_t quad_room = 0,
                                      const qlv_first *known = nullptr) {
    qlv_first first;
    if (known)
        first = *known;
    else if (check_first_owner(obj, &first) < 0)
        return nullptr;
    if (factor == 0.0) return expression_base();
    if (!extra_room && !quad_room && Py_IS_TYPE(obj, &qpy_expression_Type)) {
        const expression_s *s = QLV_EXPR(obj);
        if (s->lin && s->lin->t.held() && !s->quad && !s->freeidx) return held_copy(s, factor);
    }
    int kind = qlv_kind(obj);
    if (kind == EXPR_NONLINEAR) return nonlin_copy(obj, factor);
    // A small linear part is copied into the block of the new expression.
    // So is a small quadratic part.
    const linmap *src_lin = kind == EXPR_EXPRESSION ? QLV_EXPR(obj)->lin : nullptr;
    const quadmap *src_quad = kind == EXPR_EXPRESSION ? QLV_EXPR(obj)->quad : nullptr;
    const bool embed = kind == EXPR_VAR || kind == EXPR_LINTERM || (src_lin && !src_lin->t.is_big());
    const bool embed_quad = kind == EXPR_QUADTERM || (src_quad && !src_quad->is_big());
    expression_s *e = qlv_expr_alloc_maps(embed, src_lin ? src_lin->t.size() + extra_room : 1, embed_quad,
                                          (src_quad ? src_quad->n : 1) + quad_room);
    if (!e) return nullptr;
    nb::object held = nb::steal((PyObject *)e);
    bool free_vars = first.var && !first.owner;
    const char *err = "Cannot copy expression";
    auto fail = [&]() -> PyObject * {
        PyErr_SetString(qpy_model_exc, err);
        return nullptr;
    };
    switch (kind) {
    case EXPR_NUMBER: {
        double d = qlv_number(obj);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        e->constant = factor * d;
        break;
    }
    case EXPR_VAR:
        if (linmap_set(e->lin, QLV_VAR(obj), factor) < 0) return fail();
        break;
    case EXPR_LINTERM:
        err = "Cannot copy linear term into expression";
        if (linmap_set(e->lin, QLV_LIN(obj)->var, factor * QLV_LIN(obj)->coef) < 0) return fail();
        break;
    case EXPR_QUADTERM: {
        quadterm_s *q = QLV_QUAD(obj);
        err = "Cannot copy quadratic term into expression";
        if (free_vars && !(e->freeidx = indexset_new())) return fail();
        if (quadmap_add(e->quad, q->first_var, q->second_var, factor * q->coef) < 0) return fail();
        if (free_vars && (indexset_add(e->freeidx, q->first_var) < 0 || indexset_add(e->freeidx, q->second_var) < 0))
            return fail();
        break;
    }
    case EXPR_EXPRESSION: {
        expression_s *s = QLV_EXPR(obj);
        e->constant = factor * s->constant;
        // The hints are keys to check before use: the copy has the same keys.
        e->first_hint = s->first_hint;
        e->owner_hint = s->owner_hint;
        if (e->lin ? lin_scaled_into(e->lin, s->lin, factor) < 0
                   : s->lin && !(e->lin = lin_scaled(s->lin, factor, extra_room)))
            return fail();
        if (e->quad ? quadmap_assign_scaled(e->quad, s->quad, factor) < 0
                    : s->quad && !(e->quad = quadmap_scaled(s->quad, factor, quad_room)))
            return fail();
        if (s->freeidx && indexset_copy(&e->freeidx, s->freeidx) < 0) return fail();
        break;
    }
    default: break;
    }
    return held.release().ptr();
}

PyObject *expression_copy(PyObject *obj, double factor) { return expression_copy_room(obj, factor, 0); }
PyObject *expression_copy_checked(PyObject *obj, double factor, const qlv_first &first) {
    return expression_copy_room(obj, factor, 0, 0, &first);
}

// ---- many distinct terms at once ----

size_t expression_distinct_min() { return (size_t)qlv_lin_table::small_max + 1; }

static_assert(sizeof(qlv_lin_table::entry) == 16 && offsetof(qlv_lin_table::entry, second) == 8,
              "qlv_block_put writes the entries of a block");

qlv_lin_flat *expression_block_new(size_t n, char **terms) {
    qlv_lin_flat *f = n <= UINT32_MAX ? qlv_lin_flat_new((uint32_t)n) : nullptr;
    if (!f) return (qlv_lin_flat *)qlv_model_error("Out of memory when creating expression");
    f->n = 0;  // no variable held yet
    *terms = reinterpret_cast<char *>(f->items());
    return f;
}

void expression_block_drop(qlv_lin_flat *block) {
    if (!block) return;
    block->n = 0;
    qlv_lin_flat_release(block);
}

PyObject *expression_from_block(qlv_lin_flat *f, size_t n, bool one_owner, uint64_t key0, int64_t step, bool listed) {
    const qlv_lin_table::entry *items = f->items();
    f->key0 = key0;
    f->step = step;
    problem_s *owner = n ? items[0].first->owner : nullptr;
    const bool held = one_owner && owner && owner != QPY_DELETED_OWNER;
    if (held && qpy_problem_var_holders(owner, f->holders) < 0) {
        expression_block_drop(f);
        return nullptr;
    }
    f->n = (uint32_t)n;
    f->listed = held && listed && step > 0;
    if (!held)
        for (size_t i = 0; i < n; i++) Py_INCREF(items[i].first);
    PyObject *e = expression_base();
    if (!e) {
        qlv_lin_flat_release(f);
        return nullptr;
    }
    linmap *lin = linmap_from_flat(f);  // releases the block when it fails
    if (!lin) {
        Py_DECREF(e);
        return qlv_model_error("Out of memory when creating expression");
    }
    expression_s *x = QLV_EXPR(e);
    x->lin = lin;
    x->first_hint = n ? items[0].first : nullptr;
    x->owner_hint = owner;
    return e;
}

PyObject *expression_from_distinct(const qlv_lin_term *items, size_t n, bool one_owner) {
    char *terms;
    qlv_lin_flat *f = expression_block_new(n, &terms);
    if (!f) return nullptr;
    for (size_t i = 0; i < n; i++) qlv_block_put(terms, i, items[i].v, items[i].coef);
    return expression_from_block(f, n, one_owner);
}

// ---- sums ----

// Adds s times b's linear and quadratic parts into r; compatibility already checked.
static int expr_merge(expression_s *r, expression_s *b, double s, const char *errlin, const char *errquad) {
    r->constant += s * b->constant;
    if (b->lin && !b->lin->t.empty()) {
        if (!r->lin && !(r->lin = linmap_new())) return qlv_model_error_i(errlin);
        if (linmap_reserve(r->lin, b->lin->t.size()) < 0) return qlv_model_error_i(errlin);
        for (auto &kv : b->lin->t)
            if (linmap_add(r->lin, kv.first, s * kv.second) < 0) return qlv_model_error_i(errlin);
    }
    if (!b->quad) return 0;
    bool free_vars = b->freeidx != nullptr || r->freeidx != nullptr;
    if (expr_ensure_quad(r, free_vars) < 0) return qlv_model_error_i(errquad);
    if (free_vars && qlv_quad_each(b->quad, [&](var_s *u, var_s *w, double) {
                         return indexset_add(r->freeidx, u) < 0 || indexset_add(r->freeidx, w) < 0 ? -1 : 0;
                     }) < 0)
        return qlv_model_error_i(errquad);
    if (quadmap_merge(r->quad, b->quad, s) < 0) return qlv_model_error_i(errquad);
    return 0;
}

// Adds the single term of a var, linterm or quadterm (times s) into e.
static int expr_add_term(expression_s *e, PyObject *t, double s) {
    switch (qlv_kind(t)) {
    case EXPR_VAR: return expression_addToLinTerm(e, QLV_VAR(t), s);
    case EXPR_LINTERM: return expression_addToLinTerm(e, QLV_LIN(t)->var, s * QLV_LIN(t)->coef);
    case EXPR_QUADTERM: {
        quadterm_s *q = QLV_QUAD(t);
        return expression_addToQuadTerm(e, q->first_var, q->second_var, s * q->coef);
    }
    default: return qlv_model_error_i("Invalid object in operation");
    }
}

// s*b plus the linear term c*v, for an expression b whose first variable was just
// found (check_first_var) and v of a term that passed check_first_var: what the copy of
// b followed by expr_add_term makes, with its table in one block of its final size.
// Null with *done unset (and no error) when b is not a short, nonempty linear part of
// nonzero coefficients or c is 0.0: the caller takes the general way.
static PyObject *lin_term_sum(expression_s *b, double s, var_s *v, double c, bool *done) {
    *done = false;
    const linmap *bl = b->lin;
    if (!bl || b->quad || b->freeidx || c == 0.0 || bl->t.is_big() || bl->t.empty() ||
        bl->t.size() >= qlv_lin_table::small_max)
        return nullptr;
    const qlv_lin_table::entry *p = bl->t.small_data(), *pe = p + bl->t.size();
    const bool copy = std::fabs(s - 1.0) <= 1e-15;  // as lin_scaled_into
    qlv_lin_buffer<qlv_lin_table::small_max> terms;
    qlv_lin_table::entry *out = terms.data();
    size_t k = 0;
    bool placed = false;
    for (; p != pe; p++) {
        const double d = copy ? p->second : p->second * s;
        if (d == 0.0) return nullptr;  // the copy would drop it (or keep a zero)
        if (!placed && v <= p->first) {
            placed = true;
            if (v < p->first) {
                qlv_lin_put(out + k++, v, c);
            } else {
                const double sum = d + c;  // as linmap_add
                if (sum != 0.0) qlv_lin_put(out + k++, v, sum);
                continue;
            }
        }
        qlv_lin_put(out + k++, p->first, d);
    }
    if (!placed) qlv_lin_put(out + k++, v, c);
    // The term edit checks v against the copy, which has b's keys and hints: b's own
    // hint is a key of it here, so the check reads and changes nothing of b.
    if (expr_var_compatible(b, v) < 0) {
        *done = true;
        return nullptr;
    }
    *done = true;
    expression_s *e = qlv_expr_alloc_lin(k);
    if (!e) return nullptr;
    e->constant = s * b->constant;
    e->first_hint = b->first_hint;
    e->owner_hint = b->owner_hint;
    // b's keeper keeps the new table's variables alive when it keeps v too.
    PyObject *kb = linmap_keeper(bl);
    if (linmap_assign_kept(e->lin, out, k, kb && kb == qlv_var_keeper(v) ? kb : nullptr) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Error amending linear expression");
    }
    return (PyObject *)e;
}

// b plus the quadratic term c*x*y of a quadterm that passed check_first_var, for an
// expression b of a short quadratic part only whose first variable was just found
// (check_first_var): what the copy of b followed by expr_add_term makes, with its table
// in one block of its final size. Null with *done unset (and no error) when that form
// does not apply (free-standing variables keep a key set: the general way).
static PyObject *quad_term_sum(expression_s *b, var_s *x, var_s *y, double c, bool *done) {
    *done = false;
    const quadmap *bq = b->quad;
    if (b->lin || !bq || b->freeidx || c == 0.0 || bq->is_big() || bq->n == 0 || bq->n >= quadmap::small_max ||
        !x->owner || !y->owner)
        return nullptr;
    var_s *u = x, *w = y;
    if (var_key(w) < var_key(u)) std::swap(u, w);
    qlv_qterm out[quadmap::small_max];
    size_t k = 0;
    bool placed = false;
    for (const qlv_qterm *p = bq->d, *pe = p + bq->n; p != pe; p++) {
        if (p->c == 0.0) return nullptr;  // the copy would drop it
        if (!placed && !qlv_qterm_before(p->u, p->w, u, w)) {
            placed = true;
            if (p->u == u && p->w == w) {
                const double sum = p->c + c;  // as quadmap_add
                if (sum != 0.0) out[k++] = qlv_qterm{u, w, sum};
                continue;
            }
            out[k++] = qlv_qterm{u, w, c};
        }
        out[k++] = *p;
    }
    if (!placed) out[k++] = qlv_qterm{u, w, c};
    // The checks of the term edit, against b: the copy would have b's keys and hints,
    // and b's hint is one of its keys here, so they read and change nothing of b.
    *done = true;
    if (expr_var_compatible(b, x) < 0) return nullptr;
    if (x != y && qlv_owners_compatible(x, y) < 0) return nullptr;
    if (y->owner == QPY_DELETED_OWNER) return qlv_model_error("Deleted variable in expression");
    expression_s *e = qlv_expr_alloc_maps(false, 0, true, k);
    if (!e) return nullptr;
    e->constant = 1.0 * b->constant;
    e->first_hint = b->first_hint;
    e->owner_hint = b->owner_hint;
    if (quadmap_assign_sorted(e->quad, out, k) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Cannot amend quadratic expression");
    }
    return (PyObject *)e;
}

// The variable and coefficient of a var or linterm of kind k.
static inline var_s *lin_term_of(PyObject *t, int k, double *coef) {
    if (k == EXPR_VAR) {
        *coef = 1.0;
        return QLV_VAR(t);
    }
    *coef = QLV_LIN(t)->coef;
    return QLV_LIN(t)->var;
}

static PyObject *add_const(PyObject *r, double d) {
    if (r) QLV_EXPR(r)->constant += d;
    return r;
}

PyObject *expression_alg_sum(PyObject *a, PyObject *b, double s) {
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_NUMBER && kb == EXPR_EXPRESSION) {
        double d = qlv_number(a);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        return add_const(expression_copy(b, s), d);
    }
    if (kb == EXPR_NUMBER && ka == EXPR_EXPRESSION) {
        double d = qlv_number(b);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        return add_const(expression_copy(a, 1.0), s * d);
    }
    qlv_first va, vb;  // check_expressions_compatible, its answers kept for the copies
    if (check_first_owner(a, &va) < 0 || check_first_owner(b, &vb) < 0 || qlv_firsts_compatible(va, vb) < 0)
        return nullptr;
    if (ka == EXPR_NONLINEAR || kb == EXPR_NONLINEAR) return nonlin_alg_sum(a, b, s);
    PyObject *r = nullptr;
    bool done;
    if (kb == EXPR_EXPRESSION && (ka == EXPR_VAR || ka == EXPR_LINTERM)) {
        double c;
        var_s *v = lin_term_of(a, ka, &c);
        r = lin_term_sum(QLV_EXPR(b), s, v, 1.0 * c, &done);
        if (done) return r;
    }
    if (ka == EXPR_EXPRESSION && (kb == EXPR_VAR || kb == EXPR_LINTERM)) {
        double c;
        var_s *v = lin_term_of(b, kb, &c);
        r = lin_term_sum(QLV_EXPR(a), 1.0, v, s * c, &done);
        if (done) return r;
    }
    if (ka == EXPR_EXPRESSION && kb == EXPR_QUADTERM) {
        quadterm_s *q = QLV_QUAD(b);
        r = quad_term_sum(QLV_EXPR(a), q->first_var, q->second_var, s * q->coef, &done);
        if (done) return r;
    }
    if (kb == EXPR_EXPRESSION && ka >= EXPR_VAR && ka <= EXPR_QUADTERM) {
        r = expression_copy_room(b, s, ka != EXPR_QUADTERM, ka == EXPR_QUADTERM, &vb);
        if (r && expr_add_term(QLV_EXPR(r), a, 1.0) < 0) Py_CLEAR(r);
        return r;
    }
    if (ka == EXPR_EXPRESSION && kb >= EXPR_VAR && kb <= EXPR_QUADTERM) {
        r = expression_copy_room(a, 1.0, kb != EXPR_QUADTERM, kb == EXPR_QUADTERM, &va);
        if (r && expr_add_term(QLV_EXPR(r), b, s) < 0) Py_CLEAR(r);
        return r;
    }
    if (ka == EXPR_EXPRESSION && kb == EXPR_EXPRESSION) {
        expression_s *ea = QLV_EXPR(a), *eb = QLV_EXPR(b);
        if (ea->lin && eb->lin && !ea->quad && !eb->quad && !ea->freeidx && !eb->freeidx && !ea->lin->t.is_big() &&
            !eb->lin->t.is_big()) {
            // Two short linear parts: merged in one pass into a map of the right size.
            qlv_lin_buffer<2 * qlv_lin_table::small_max> terms;
            const size_t n = linmap_merge_small(ea->lin, eb->lin, s, terms.data());
            expression_s *e = qlv_expr_alloc_lin(n);
            if (!e) return nullptr;
            e->constant = ea->constant + s * eb->constant;
            e->first_hint = ea->first_hint;
            e->owner_hint = ea->owner_hint;
            PyObject *ka = linmap_keeper(ea->lin);
            if (linmap_assign_kept(e->lin, terms.data(), n, ka == linmap_keeper(eb->lin) ? ka : nullptr) < 0) {
                Py_DECREF(e);
                return qlv_model_error("Error adding expressions");
            }
            return (PyObject *)e;
        }
        r = expression_copy_room(a, 1.0, 0, 0, &va);
        if (r && expr_merge(QLV_EXPR(r), QLV_EXPR(b), s, "Error adding expressions", "Error adding expressions") < 0)
            Py_CLEAR(r);
        return r;
    }
    return qlv_model_error("Invalid object in operation");
}

PyObject *expression_incremental_alg_sum(PyObject *a, PyObject *b, double s) {
    if (a == Py_None) return expression_copy(b, s);
    // expression += term: the term edit runs the compatibility test itself.
    if (qlv_is_expr(a) && (qlv_is_linterm(b) || qlv_is_var(b) || qlv_is_quadterm(b))) {
        if (expr_add_term(QLV_EXPR(a), b, s) < 0) return nullptr;
        return Py_NewRef(a);
    }
    if (check_expressions_compatible(a, b, nullptr) < 0) return nullptr;
    int ka = qlv_kind(a), kb = qlv_kind(b);
    if (ka == EXPR_EXPRESSION && (kb == EXPR_VAR || kb == EXPR_LINTERM || kb == EXPR_QUADTERM)) {
        if (expr_add_term(QLV_EXPR(a), b, s) < 0) return nullptr;
        return Py_NewRef(a);
    }
    if (ka == EXPR_NUMBER) {
        double d = qlv_number(a);
        if (QLV_NUMBER_FAILED(d)) return nullptr;
        if (kb == EXPR_NUMBER) {
            double e = qlv_number(b);
            if (QLV_NUMBER_FAILED(e)) return nullptr;
            return PyFloat_FromDouble(d + s * e);
        }
        if (kb == EXPR_NONLINEAR) return nonlin_alg_sum(a, b, s);
        return add_const(expression_copy(b, s), d);
    }
    double d;
    if (kb != EXPR_NONLINEAR && isObjectConst(b, nullptr, &d)) {
        if (ka == EXPR_EXPRESSION) {
            QLV_EXPR(a)->constant += s * d;
            return Py_NewRef(a);
        }
        PyObject *f = PyFloat_FromDouble(s * d);
        if (!f) return nullptr;
        PyObject *r = general_add(a, f);
        Py_DECREF(f);
        return r;
    }
    if (ka == EXPR_NONLINEAR) return nonlin_incremental_alg_sum(a, b, s);
    if (kb == EXPR_NONLINEAR) return nonlin_alg_sum(a, b, s);
    if (ka == EXPR_EXPRESSION && kb == EXPR_EXPRESSION) {
        if (expr_merge(QLV_EXPR(a), QLV_EXPR(b), s, "Could not add linear part", "Could not add quadratic part") < 0)
            return nullptr;
        return Py_NewRef(a);
    }
    return expression_alg_sum(a, b, s);
}

// ---- number slots: sums ----

static PyObject *expression_add(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return PyNumber_Add(b, a);
    return expression_alg_sum(a, b, 1.0);
}

// (-b) + a for a right-hand array-like.
static PyObject *neg_then_add(PyObject *a, PyObject *b) {
    PyObject *nb = PyNumber_Negative(b);
    if (!nb) return nullptr;
    PyObject *r = PyNumber_Add(nb, a);
    Py_DECREF(nb);
    return r;
}

static PyObject *expression_sub(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return neg_then_add(a, b);
    return expression_alg_sum(a, b, -1.0);
}

static PyObject *expression_iadd(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return PyNumber_Add(b, a);
    return expression_incremental_alg_sum(a, b, 1.0);
}

static PyObject *expression_isub(PyObject *a, PyObject *b) {
    if (qlv_is_arraylike(b)) return neg_then_add(a, b);
    return expression_incremental_alg_sum(a, b, -1.0);
}

static PyObject *expression_neg(PyObject *a) { return expression_copy(a, -1.0); }

static PyObject *expression_abs(PyObject *a) { return nonlin_instantiate_unary(17, a); }

// ---- text form ----

static void append_term(std::string &out, bool first, double coef, const char *name) {
    char buf[1024];
    if (first) {
        if (std::fabs(coef) == 1.0)
            snprintf(buf, sizeof buf, "%s%s", coef < 0 ? "-" : "", name);
        else
            snprintf(buf, sizeof buf, "%g * %s", coef, name);
    } else {
        if (std::fabs(coef) == 1.0)
            snprintf(buf, sizeof buf, " %s %s", coef < 0 ? "-" : "+", name);
        else
            snprintf(buf, sizeof buf, " %s %g * %s", coef < 0 ? "-" : "+", std::fabs(coef), name);
    }
    out += buf;
}

static PyObject *expression_str(PyObject *self) {
    expression_s *e = QLV_EXPR(self);
    std::vector<qlv_lin_entry> lin;
    std::vector<qlv_quad_entry> quad;
    try {
        qlv_collect_sorted(e->lin, e->quad, lin, quad);
    } catch (...) {
        return PyErr_NoMemory();
    }
    std::string out;
    bool first = true;
    if (e->constant != 0.0 || (lin.empty() && quad.empty())) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", e->constant);
        out += buf;
        first = false;
    }
    for (auto &t : lin) {
        nb::object n = nb::steal(get_var_name(t.v));
        const char *s = n ? PyUnicode_AsUTF8(n.ptr()) : nullptr;
        if (!s) return nullptr;
        append_term(out, first, t.coef, s);
        first = false;
    }
    for (auto &t : quad) {
        nb::object n1 = nb::steal(get_var_name(t.v1));
        nb::object n2 = n1 && t.v1 != t.v2 ? nb::steal(get_var_name(t.v2)) : nb::object();
        const char *s1 = n1 ? PyUnicode_AsUTF8(n1.ptr()) : nullptr;
        const char *s2 = n2 ? PyUnicode_AsUTF8(n2.ptr()) : nullptr;
        if (!s1 || (t.v1 != t.v2 && !s2)) return nullptr;
        char prod[512];
        if (t.v1 == t.v2)
            snprintf(prod, sizeof prod, "%s ** 2", s1);
        else
            snprintf(prod, sizeof prod, "%s * %s", s1, s2);
        append_term(out, first, t.coef, prod);
        first = false;
    }
    return PyUnicode_FromStringAndSize(out.data(), (Py_ssize_t)out.size());
}

// ---- extraction ----

static PyObject *expression_extractLinear(PyObject *self, PyObject *) {
    std::vector<qlv_lin_entry> lin;
    std::vector<qlv_quad_entry> quad;
    try {
        qlv_collect_sorted(QLV_EXPR(self)->lin, nullptr, lin, quad);
    } catch (...) {
        return PyErr_NoMemory();
    }
    return qlv_lin_lists(lin);
}

static PyObject *expression_extractQuadratic(PyObject *self, PyObject *) {
    std::vector<qlv_lin_entry> lin;
    std::vector<qlv_quad_entry> quad;
    try {
        qlv_collect_sorted(nullptr, QLV_EXPR(self)->quad, lin, quad);
    } catch (...) {
        return PyErr_NoMemory();
    }
    return qlv_quad_lists(quad);
}

static PyMethodDef expression_methods[] = {
    {"extractLinear", expression_extractLinear, METH_NOARGS, "Linear terms as ([variables], [coefficients])."},
    {"extractQuadratic", expression_extractQuadratic, METH_NOARGS, "Quadratic terms as three lists."},
    {nullptr, nullptr, 0, nullptr},
};

static PyNumberMethods expression_as_number = {
    .nb_add = expression_add,
    .nb_subtract = expression_sub,
    .nb_multiply = expression_mul,
    .nb_power = expression_pow,
    .nb_negative = expression_neg,
    .nb_absolute = expression_abs,
    .nb_and = nonlin_and,
    .nb_or = nonlin_or,
    .nb_inplace_add = expression_iadd,
    .nb_inplace_subtract = expression_isub,
    .nb_inplace_multiply = expression_imul,
    .nb_inplace_power = expression_ipow,
    .nb_inplace_and = nonlin_iand,
    .nb_inplace_or = nonlin_ior,
    .nb_true_divide = expression_div,
    .nb_inplace_true_divide = expression_idiv,
};

PyTypeObject qpy_expression_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.expression",
    .tp_basicsize = sizeof(expression_s),
    .tp_dealloc = expression_dealloc,
    .tp_repr = expression_str,
    .tp_as_number = &expression_as_number,
    .tp_hash = PyObject_HashNotImplemented,
    .tp_str = expression_str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A linear or quadratic expression.",
    .tp_richcompare = generic_cmp,
    .tp_methods = expression_methods,
    .tp_alloc = expression_alloc,
    .tp_new = expression_new,
};
