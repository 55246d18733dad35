// quelvo.constraint: lb <= body <= ub, free-standing in a small packed payload or owned
// by a problem.
//
// Payload: 8-byte slots from the module heap; slot 0 is the body, the others hold the
// name or a bound that is none of 0, 1 and +-1e20. Flag word: bits 0-2 lower-bound
// code (0 -1e20, 1 0.0, 2 1.0, k>=3 slot k-2), 3-5 upper-bound code (0 +1e20, ...),
// 6-7 state (0 no variable known, 1 free-standing variables, 2 a problem's),
// 8-10 name slot, 11-13 slot count.
#include "model_internal.h"

#include <cmath>
#include <cstring>

static const double kInf = 1e20;

union con_slot {
    PyObject *obj;
    double d;
};

// Slots that constraint_new_free makes room for in the object.
constexpr int kRoomSlots = 2;

static const char kDeleted[] = "Constraint has been deleted from the problem";
static const char kNotInit[] = "Constraint is not initialized";

static inline con_slot *slots(const constraint_s *c) { return (con_slot *)c->payload; }
static inline bool is_deleted(const constraint_s *c) { return c->payload == (void *)QPY_DELETED_OWNER; }
static inline bool is_free(const constraint_s *c) { return !is_deleted(c) && con_slotcount(c) > 0; }
static inline bool is_linked(const constraint_s *c) { return c->payload && !is_deleted(c) && con_slotcount(c) == 0; }
static inline problem_s *owner_of(const constraint_s *c) { return (problem_s *)c->payload; }

static inline int lb_code(const constraint_s *c) { return c->flags & CON_LB_MASK; }
static inline int ub_code(const constraint_s *c) { return (c->flags & CON_UB_MASK) >> CON_UB_SHIFT; }
static inline int name_slot(const constraint_s *c) { return (c->flags & CON_NAME_MASK) >> CON_NAME_SHIFT; }
static inline void set_field(constraint_s *c, uint16_t mask, int shift, int v) {
    c->flags = (uint16_t)((c->flags & ~mask) | ((v << shift) & mask));
}

// The common refusals: 0 when the constraint is free-standing or linked.
static int check_usable(const constraint_s *c) {
    if (is_deleted(c)) return qlv_model_error_i(kDeleted);
    if (!c->payload) return qlv_model_error_i(kNotInit);
    return 0;
}

int checkConstraintValid(constraint_s *c) { return check_usable(c); }

// ---- bodies of two variables ----
// A comparison of two distinct variables x and y of one owner keeps the two as they are (see
// con_free_slots) and the body x - y is made when something first reads it (settle_pair); a
// problem's addConstraint reads the pair in place (constraint_pair_vars).

static inline bool holds_pair(const constraint_s *c) { return is_free(c) && con_slot_is_pair(slots(c)[0].obj); }

// x - y as the sum of two distinct variables makes it: one table written at once, in address order.
static PyObject *pair_expression(var_s *x, var_s *y) {
    expression_s *e = qlv_expr_alloc_lin(2);
    if (!e) return nullptr;
    qlv_lin_buffer<2> terms;
    qlv_lin_table::entry *t = terms.data();
    qlv_lin_put(t + (x < y ? 0 : 1), x, 1.0);
    qlv_lin_put(t + (x < y ? 1 : 0), y, -1.0);
    if (linmap_assign_sorted(e->lin, t, 2) < 0) {
        Py_DECREF(e);
        return qlv_model_error("Error amending linear expression");
    }
    return (PyObject *)e;
}

// The body object of a constraint that holds a pair, in slot 0; slot 1 is free again. 0, or -1
// with an error set.
static int settle_pair(constraint_s *c) {
    if (!holds_pair(c)) return 0;
    var_s *x = con_pair_first(slots(c)[0].obj), *y = (var_s *)slots(c)[1].obj;
    PyObject *body = pair_expression(x, y);
    if (!body) return -1;
    slots(c)[0].obj = body;
    slots(c)[1].obj = nullptr;
    Py_DECREF(x);
    Py_DECREF(y);
    return 0;
}

PyObject *constraint_settle_pair(constraint_s *c) { return settle_pair(c) < 0 ? nullptr : slots(c)[0].obj; }

static double decode(const constraint_s *c, int code, double inf) {
    switch (code) {
    case 0: return inf;
    case 1: return 0.0;
    case 2: return 1.0;
    default: return slots(c)[code - 2].d;
    }
}

double get_con_lbound_unlinked(const constraint_s *c) { return decode(c, lb_code(c), -kInf); }
double get_con_ubound_unlinked(const constraint_s *c) { return decode(c, ub_code(c), kInf); }

int calc_constraint_bounds(int sense, double rhs, double range, double *lb, double *ub) {
    switch (sense) {
    case 1: *lb = -kInf, *ub = rhs; break;
    case 2: *lb = rhs, *ub = kInf; break;
    case 3: *lb = rhs, *ub = rhs; break;
    case 4: *lb = rhs - std::fabs(range), *ub = rhs; break;
    case 5: *lb = -kInf, *ub = kInf; break;
    default: return -1;
    }
    return 0;
}

// ---- slots ----

// The slots of a free-standing constraint are in the object itself (con_slots_inline), in a block
// of the pool (the constraints of comparisons: their objects keep no room once they join a
// problem) or in a block of the module heap. n slots: pooled ones from the pool while it has room.
static void *slots_new(size_t n, bool pooled) {
    void *p = pooled ? qlv_block_alloc(n * sizeof(con_slot)) : nullptr;
    if (p && !qlv_block_owns(p)) qlv_block_free(p), p = nullptr;
    if (!p && qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, n * sizeof(con_slot), &p)) return nullptr;
    return p;
}

void con_slots_release(constraint_s *c, void *p) {
    if (!p || con_slots_inline(c, p)) return;
    if (qlv_block_owns(p))
        qlv_block_free(p);
    else
        qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &p);
}

// The lowest slot 1..count-1 that holds neither the name nor a bound, else a new one.
static int allocConstraintSlot(constraint_s *c) {
    if (settle_pair(c) < 0) return -1;
    int count = con_slotcount(c);
    int used_lb = lb_code(c) >= 3 ? lb_code(c) - 2 : -1;
    int used_ub = ub_code(c) >= 3 ? ub_code(c) - 2 : -1;
    for (int k = 1; k < count; k++)
        if (k != name_slot(c) && k != used_lb && k != used_ub) return k;
    if (count >= 7) {
        PyErr_NoMemory();
        return -1;
    }
    void *p = c->payload;
    if (con_slots_inline(c, p) || qlv_block_owns(p)) {
        // Slots kept in the object or in the pool move to a block of their own.
        p = nullptr;
        if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, (count + 1) * sizeof(con_slot), &p))
            return -1;
        memcpy(p, c->payload, count * sizeof(con_slot));
        con_slots_release(c, c->payload);
    } else if (qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, &p, (count + 1) * sizeof(con_slot))) {
        return -1;
    }
    c->payload = p;
    set_field(c, CON_COUNT_MASK, CON_COUNT_SHIFT, count + 1);
    return count;
}

static int set_bound(constraint_s *c, double x, bool lower) {
    if (check_usable(c) < 0) return -1;
    if (is_linked(c))
        return qlv_model_error_i("Constraint bounds cannot be modified once it has been added to a problem");
    // NaN would pass every test below and read back as a free row.
    if (std::isnan(x))
        return qlv_model_error_i(lower ? "Invalid lower bound: expected a number"
                                       : "Invalid upper bound: expected a number");
    uint16_t mask = lower ? CON_LB_MASK : CON_UB_MASK;
    int shift = lower ? 0 : CON_UB_SHIFT;
    int code = -1;
    if (lower ? x <= -kInf : x >= kInf)
        code = 0;
    else if (x == 0.0)
        code = 1;
    else if (x == 1.0)
        code = 2;
    if (code >= 0) {
        set_field(c, mask, shift, code);  // a slot left behind counts as free
        return 0;
    }
    int cur = lower ? lb_code(c) : ub_code(c);
    if (cur < 3 || cur == (lower ? ub_code(c) : lb_code(c))) {  // no slot, or the other bound's too
        int k = allocConstraintSlot(c);
        if (k < 0) return -1;
        cur = k + 2;
        set_field(c, mask, shift, cur);
    }
    slots(c)[cur - 2].d = x;
    return 0;
}

int set_con_lbound(constraint_s *c, double x) { return set_bound(c, x, true); }
int set_con_ubound(constraint_s *c, double x) { return set_bound(c, x, false); }

int set_con_name(constraint_s *c, PyObject *name) {
    if (check_usable(c) < 0) return -1;
    if (!PyUnicode_Check(name)) return qlv_model_error_i("Constraint name must be a string");
    if (is_linked(c)) return problem_linked_con_set_name(c, name);
    int k = name_slot(c);
    if (k) {
        Py_SETREF(slots(c)[k].obj, Py_NewRef(name));
        return 0;
    }
    if ((k = allocConstraintSlot(c)) < 0) return -1;
    slots(c)[k].obj = Py_NewRef(name);
    set_field(c, CON_NAME_MASK, CON_NAME_SHIFT, k);
    return 0;
}

static void free_payload(constraint_s *c) {
    if (!is_free(c)) return;
    con_slot *s = slots(c);
    PyObject *body, *other, *name = name_slot(c) ? s[name_slot(c)].obj : nullptr;
    con_body_refs(c, &body, &other);
    c->payload = nullptr;
    con_slots_release(c, s);
    c->flags &= (uint16_t) ~(CON_COUNT_MASK | CON_NAME_MASK | CON_LB_MASK | CON_UB_MASK);
    Py_XDECREF(body);
    Py_XDECREF(other);
    Py_XDECREF(name);
}

static void take_serial(constraint_s *c) {
    uint64_t id = qlv_next_con_serial() & 0xffffffffffffULL;
    c->index = (uint32_t)id;
    c->index_hi = (uint16_t)(id >> 32);
}

// The payload of a new constraint; known: the body's first variable and its owner, when the
// caller found them (check_first_owner). room: slots the object holds after its fields (used when
// they suffice), else null; pooled: the slots in a block of the pool (slots_new).
static int init_payload(constraint_s *c, double lb, double ub, PyObject *body, PyObject *name, const qlv_first *known,
                        void *room = nullptr, bool pooled = false) {
    // A NaN bound (x <= nan, or a NaN constant moved to the bounds) would make a free row.
    if (std::isnan(lb) || std::isnan(ub)) return qlv_model_error_i("Invalid constraint: a bound is not a number");
    if (body) {
        qlv_first f;
        if (known)
            f = *known;
        else if (check_first_owner(body, &f) < 0)
            return -1;
        if (f.var) con_set_state(c, f.owner ? 2 : 1);
    }
    lb = std::max(lb, -kInf);
    ub = std::min(ub, kInf);
    // Bounds other than 0, 1 and infinity take a slot; equal ones (a row = r) share theirs.
    const bool lbs = lb != 0.0 && lb != 1.0 && lb != -kInf, ubs = ub != 0.0 && ub != 1.0 && ub != kInf;
    const bool shared = lbs && ubs && lb == ub;
    int n = 1 + (name != nullptr) + lbs + (ubs && !shared);
    void *p = n <= kRoomSlots ? room : nullptr;
    if (!p && !(p = slots_new(n, pooled))) return -1;
    // Only one slot is in use until the writers below claim the rest.
    c->payload = p;
    set_field(c, CON_COUNT_MASK, CON_COUNT_SHIFT, 1);
    set_field(c, CON_NAME_MASK, CON_NAME_SHIFT, 0);
    set_field(c, CON_LB_MASK, 0, 0);
    set_field(c, CON_UB_MASK, CON_UB_SHIFT, 0);
    slots(c)[0].obj = Py_XNewRef(body);
    // Pre-sized: the writers take slots 1..n-1 in turn without reallocating.
    set_field(c, CON_COUNT_MASK, CON_COUNT_SHIFT, n);
    for (int k = 1; k < n; k++) slots(c)[k].obj = nullptr;
    int lbk = 0, ubk = 0, nk = 0, next = 1;
    if (lbs) lbk = next++;
    if (ubs) ubk = shared ? lbk : next++;
    if (name) nk = next++;
    if (lbk)
        slots(c)[lbk].d = lb, set_field(c, CON_LB_MASK, 0, lbk + 2);
    else
        set_field(c, CON_LB_MASK, 0, lb == 0.0 ? 1 : lb == 1.0 ? 2 : 0);
    if (ubk)
        slots(c)[ubk].d = ub, set_field(c, CON_UB_MASK, CON_UB_SHIFT, ubk + 2);
    else
        set_field(c, CON_UB_MASK, CON_UB_SHIFT, ub == 0.0 ? 1 : ub == 1.0 ? 2 : 0);
    if (nk) {
        if (!PyUnicode_Check(name)) {
            free_payload(c);
            return qlv_model_error_i("Constraint name must be a string");
        }
        slots(c)[nk].obj = Py_NewRef(name);
        set_field(c, CON_NAME_MASK, CON_NAME_SHIFT, nk);
    }
    if (con_state(c) == 1) take_serial(c);
    return 0;
}

int constraint_init_internal(constraint_s *c, double lb, double ub, PyObject *body, PyObject *name) {
    return init_payload(c, lb, ub, body, name, nullptr);
}

// A new constraint object of the exact type without payload. Comparisons of arrays make
// constraints by the million: the object and its slots in blocks of the pool (the object alone
// stays once it joins a problem; *pooled set); without the pool, one block of the object heap
// with room for kRoomSlots slots.
static constraint_s *new_free_object(bool *pooled) {
    constexpr size_t size = sizeof(constraint_s) + kRoomSlots * sizeof(con_slot);
    constraint_s *c = (constraint_s *)qlv_block_object(&qpy_constraint_Type, sizeof(constraint_s));
    *pooled = c != nullptr;
    if (!c) {
        if (!(c = (constraint_s *)PyObject_Malloc(size))) return (constraint_s *)PyErr_NoMemory();
        (void)PyObject_Init((PyObject *)c, &qpy_constraint_Type);
        c->payload = nullptr;
        c->index = 0;
        c->index_hi = 0;
        c->flags = 0;
    }
    return c;
}

PyObject *constraint_new_free(double lb, double ub, PyObject *body, const qlv_first *known) {
    bool pooled;
    constraint_s *c = new_free_object(&pooled);
    if (!c) return nullptr;
    if (init_payload(c, lb, ub, body, nullptr, known, pooled ? nullptr : c + 1, pooled) < 0) {
        Py_DECREF(c);
        return nullptr;
    }
    return (PyObject *)c;
}

PyObject *constraint_new_pair(var_s *x, var_s *y, int sense, int truth) {
    static_assert(kRoomSlots >= 2, "a pair fits the room of the object");
    bool pooled;
    constraint_s *c = new_free_object(&pooled);
    if (!c) return nullptr;
    void *p = pooled ? slots_new(2, true) : (void *)(c + 1);
    if (!p) {
        Py_DECREF(c);
        return nullptr;
    }
    c->payload = p;
    slots(c)[0].obj = (PyObject *)((uintptr_t)Py_NewRef((PyObject *)x) | 1u);
    slots(c)[1].obj = Py_NewRef((PyObject *)y);
    // x - y <= 0, >= 0 or == 0: bound codes 0 (infinite) and 1 (zero).
    c->flags = 0;
    set_field(c, CON_COUNT_MASK, CON_COUNT_SHIFT, 2);
    set_field(c, CON_LB_MASK, 0, sense == 1 ? 0 : 1);
    set_field(c, CON_UB_MASK, CON_UB_SHIFT, sense == 2 ? 0 : 1);
    con_set_state(c, x->owner ? 2 : 1);
    if (!x->owner) take_serial(c);
    con_set_truth(c, truth);
    return (PyObject *)c;
}

PyObject *constraint_new_constant(int truth) {
    if (PyErr_WarnFormat(qpy_model_warn, 1, "Creating always-%s constraint", truth ? "true" : "false") < 0)
        return nullptr;
    PyObject *c = qpy_constraint_Type.tp_alloc(&qpy_constraint_Type, 0);
    if (!c) return nullptr;
    PyObject *zero = PyFloat_FromDouble(0.0);
    double b = truth ? 0.0 : 1.0;
    if (!zero || constraint_init_internal((constraint_s *)c, b, b, zero, nullptr) < 0) Py_CLEAR(c);
    Py_XDECREF(zero);
    return c;
}

// ---- constructor ----

// Float value of a bound argument: refused when it is an array with dimensions.
static int bound_arg(PyObject *o, double *out, const char *err) {
    if (qlv_is_ndarray(o)) {
        PyObject *nd = PyObject_GetAttrString(o, "ndim");
        long ndim = nd ? PyLong_AsLong(nd) : -1;
        Py_XDECREF(nd);
        if (ndim != 0) {
            PyErr_Clear();
            return qlv_model_error_i(err);
        }
    }
    double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return qlv_model_error_i(err);
    }
    if (std::isnan(d)) return qlv_model_error_i(err);
    *out = d;
    return 0;
}

static int constraint_init(PyObject *self, PyObject *args, PyObject *kwds) {
    constraint_s *c = (constraint_s *)self;
    if (c->payload) {
        qlv_interf_error("Cannot re-initialize a constraint");
        return -1;
    }
    static const char *kw[] = {"constraint", "body", "lb", "ub", "type", "rhs", "name", "rhsrange", nullptr};
    static const char *oldkw[] = {"constraint", "body", "lb", "ub", "sense", "rhs", "name", "rhsrange", nullptr};
    PyObject *con = Py_None, *body = Py_None, *lbo = Py_None, *ubo = Py_None, *rhso = Py_None, *name = Py_None,
             *rngo = Py_None;
    long type = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOOOlOOO", (char **)kw, &con, &body, &lbo, &ubo, &type, &rhso, &name,
                                     &rngo)) {
        // The former keyword list named the type "sense".
        if (!kwds || !PyDict_GetItemString(kwds, "sense")) return -1;
        PyObject *first = PyErr_GetRaisedException();
        if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOOOlOOO", (char **)oldkw, &con, &body, &lbo, &ubo, &type, &rhso,
                                         &name, &rngo)) {
            PyErr_SetRaisedException(first);
            return -1;
        }
        Py_DECREF(first);
        if (warnDeprec(9, 5,
                       "function called with old argument names: check the documentation for the new argument names"))
            return -1;
    }
    double lb = -kInf, ub = kInf, rhs = 0.0, rng = 0.0;
    nb::object item;  // a 0-d array's element or a constant constraint made here
    if (con != Py_None) {
        if (body != Py_None || lbo != Py_None || ubo != Py_None || rhso != Py_None || rngo != Py_None || type != 0)
            return qlv_model_error_i(
                "When the constraint argument is provided, no other arguments except the name may be provided");
    } else {
        if (body == Py_None) return qlv_model_error_i("Constraint body must be provided");
        if (rngo != Py_None && rhso == Py_None)
            return qlv_model_error_i("When rhsrange argument is provided, rhs argument must also be provided");
        if (rhso != Py_None) {
            if (lbo != Py_None || ubo != Py_None)
                return qlv_model_error_i("Cannot provide both right-hand side and bounds arguments");
            if (type == 0) return qlv_model_error_i("Constraint type must be provided");
            if (type == 4 && rngo == Py_None)
                return qlv_model_error_i("Range constraints require the rhsrange argument");
        } else {
            if (lbo == Py_None && ubo == Py_None)
                return qlv_model_error_i("Constraint right-hand side or bounds must be provided");
            if (type != 0 && type != 4) return qlv_model_error_i("Cannot provide both type and bounds arguments");
        }
    }
    if (lbo != Py_None && bound_arg(lbo, &lb, "Invalid lower bound argument: expected a number") < 0) return -1;
    if (ubo != Py_None && bound_arg(ubo, &ub, "Invalid upper bound argument: expected a number") < 0) return -1;
    if (lb > ub + 1e-6) return qlv_model_error_i("Constraint defined infeasible: lower bound > upper bound");
    if (rhso != Py_None) {
        if (bound_arg(rhso, &rhs, "Invalid rhs argument: expected a number") < 0) return -1;
        if (rngo != Py_None && bound_arg(rngo, &rng, "Invalid rhsrange argument: expected a number") < 0) return -1;
        if (calc_constraint_bounds((int)type, rhs, rng, &lb, &ub) < 0) {
            PyErr_Format(qpy_model_exc, "Invalid type %ld: expected quelvo.leq, quelvo.geq, quelvo.eq", type);
            return -1;
        }
    }
    if (name != Py_None && !PyUnicode_Check(name)) return qlv_model_error_i("Constraint name must be a string");
    if (body != Py_None) {
        item = nb::steal(qlv_ndarray_item0d(body));
        if (item)
            body = item.ptr();
        else if (PyErr_Occurred())
            return -1;
        if (qlv_kind(body) == EXPR_INVALID) {
            qlv_model_error("Invalid expression passed as body of constraint");
            return -1;
        }
    } else {
        constraint_s *src;
        if (PyBool_Check(con)) {
            if (!(item = nb::steal(constraint_new_constant(con == Py_True)))) return -1;
            src = (constraint_s *)item.ptr();
        } else if (Py_IS_TYPE(con, &qpy_constraint_Type)) {
            src = (constraint_s *)con;
        } else {
            return qlv_model_error_i("Invalid constraint object passed to quelvo.constraint");
        }
        if (checkConstraintValid(src) < 0) return -1;
        if (!is_free(src)) {
            qlv_model_error(
                "Cannot create a constraint from an existing constraint that has already been added to a problem");
            return -1;
        }
        if (settle_pair(src) < 0) return -1;
        body = slots(src)[0].obj;
        lb = get_con_lbound_unlinked(src);
        ub = get_con_ubound_unlinked(src);
    }
    return constraint_init_internal(c, lb, ub, body, name == Py_None ? nullptr : name);
}

static PyObject *constraint_new(PyTypeObject *type, PyObject *, PyObject *) { return type->tp_alloc(type, 0); }

static void constraint_dealloc(PyObject *self) {
    free_payload((constraint_s *)self);
    qlv_block_object_free(self);
}

PyObject *con_new_linked(problem_s *p, uint32_t index) {
    PyObject *o = qlv_block_object(&qpy_constraint_Type, sizeof(constraint_s));
    if (!o && !(o = qpy_constraint_Type.tp_alloc(&qpy_constraint_Type, 0))) return nullptr;
    constraint_s *c = (constraint_s *)o;
    c->payload = p;
    c->index = index;
    con_set_state(c, 2);
    return o;
}

// ---- attributes ----

static PyObject *get_con_name(constraint_s *c) {
    if (is_deleted(c)) return PyUnicode_FromString("(deleted constraint)");
    if (!c->payload) return qlv_model_error(kNotInit);
    if (is_linked(c)) return problem_linked_con_name(c);
    if (name_slot(c)) return Py_NewRef(slots(c)[name_slot(c)].obj);
    return PyUnicode_FromFormat("R%llu", (unsigned long long)(((uint64_t)c->index_hi << 32) | c->index));
}

static PyObject *constraint_str(PyObject *self) { return get_con_name((constraint_s *)self); }

static int free_type(const constraint_s *c) {
    double lb = get_con_lbound_unlinked(c), ub = get_con_ubound_unlinked(c);
    if (lb == ub) return 3;
    if (ub >= kInf) return lb <= -kInf ? 5 : 2;
    return lb <= -kInf ? 1 : 4;
}

static double free_rhs(const constraint_s *c) {
    double lb = get_con_lbound_unlinked(c), ub = get_con_ubound_unlinked(c);
    return ub < kInf ? ub : lb > -kInf ? lb : 0.0;
}

static PyObject *con_index(constraint_s *c) {
    if (is_deleted(c)) return PyLong_FromLong(-1);
    if (is_linked(c)) return PyLong_FromUnsignedLong(c->index);
    Py_RETURN_NONE;
}

static const char kLinkedBody[] = "Constraint body is not available for linked constraints: use constraint.getBody";

static PyObject *con_read(constraint_s *c, int attr) {
    if (is_deleted(c)) return qlv_model_error(kDeleted);
    if (attr == QPY_CON_BODY) {
        if (is_linked(c)) return PyErr_SetString(qpy_model_attr_exc, kLinkedBody), nullptr;
        if (warnDeprec(9, 5, "access the constraint body with constraint.getBody()") || settle_pair(c) < 0)
            return nullptr;
        return Py_NewRef(slots(c)[0].obj ? slots(c)[0].obj : Py_None);
    }
    if (is_linked(c)) return problem_linked_con_get(c, attr);
    double lb = get_con_lbound_unlinked(c), ub = get_con_ubound_unlinked(c);
    switch (attr) {
    case QPY_CON_LB: return PyFloat_FromDouble(lb);
    case QPY_CON_UB: return PyFloat_FromDouble(ub);
    case QPY_CON_TYPE: return PyLong_FromLong(free_type(c));
    case QPY_CON_RHS: return PyFloat_FromDouble(free_rhs(c));
    default: return PyFloat_FromDouble(std::min(ub - lb, kInf));
    }
}

// Right-hand side write on a free-standing constraint.
static int write_rhs(constraint_s *c, double v) {
    double lb = get_con_lbound_unlinked(c), ub = get_con_ubound_unlinked(c);
    if (lb == ub) return set_con_lbound(c, v) < 0 ? -1 : set_con_ubound(c, v);
    if (lb <= -kInf && ub >= kInf) return 0;
    if (lb <= -kInf) return set_con_ubound(c, v);
    if (ub >= kInf) return set_con_lbound(c, v);
    if (set_con_ubound(c, v) < 0) return -1;
    return set_con_lbound(c, v - (ub - lb));
}

static int write_rhsrange(constraint_s *c, double a) {
    double lb = get_con_lbound_unlinked(c), ub = get_con_ubound_unlinked(c);
    if (lb <= -kInf && ub >= kInf) return 0;
    // A row with one infinite bound keeps its finite one and gets the range's width on
    // the other side, whatever the sign: never a bound next to -+1e20.
    if (ub >= kInf) return set_con_ubound(c, lb + std::fabs(a));
    if (lb <= -kInf) return set_con_lbound(c, ub - std::fabs(a));
    return a >= 0 ? set_con_lbound(c, ub - a) : set_con_ubound(c, lb - a);
}

static int write_type(constraint_s *c, long t) {
    if (t == free_type(c)) return 0;
    double k = free_rhs(c), lb, ub;
    switch (t) {
    case 1:
    case 4: lb = -kInf, ub = k; break;
    case 2: lb = k, ub = kInf; break;
    case 3: lb = k, ub = k; break;
    case 5: lb = -kInf, ub = kInf; break;
    default:
        PyErr_Format(qpy_model_exc, "Invalid row type %ld: expected one of quelvo.leq, quelvo.geq, quelvo.eq, etc.", t);
        return -1;
    }
    return set_con_lbound(c, lb) < 0 ? -1 : set_con_ubound(c, ub);
}

static int con_write(constraint_s *c, int attr, PyObject *value) {
    if (is_deleted(c)) return qlv_model_error_i(kDeleted);
    if (attr == QPY_CON_BODY) {
        if (is_linked(c))
            return qlv_model_error_i("Constraint body cannot be modified once it has been added to a problem");
        if (settle_pair(c) < 0) return -1;
        Py_SETREF(slots(c)[0].obj, Py_NewRef(value));
        return 0;
    }
    if (is_linked(c)) {
        if (attr == QPY_CON_LB || attr == QPY_CON_UB)
            return qlv_model_error_i("Constraint bounds cannot be modified once it has been added to a problem");
        return problem_linked_con_set(c, attr, value);
    }
    if (attr == QPY_CON_TYPE) {
        long t = PyLong_AsLong(value);
        if (t == -1 && PyErr_Occurred()) return -1;
        return write_type(c, t);
    }
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    switch (attr) {
    case QPY_CON_LB: return set_con_lbound(c, x);
    case QPY_CON_UB: return set_con_ubound(c, x);
    case QPY_CON_RHS: return write_rhs(c, x);
    default: return write_rhsrange(c, x);
    }
}

// ---- attributes: one getset row each; the closure names the row attributes ----

static PyObject *con_get_name(PyObject *self, void *) { return get_con_name((constraint_s *)self); }
static int con_set_name(PyObject *self, PyObject *value, void *) { return set_con_name((constraint_s *)self, value); }
static PyObject *con_get_index(PyObject *self, void *) { return con_index((constraint_s *)self); }
static int con_set_index(PyObject *, PyObject *, void *) {
    qlv_interf_error("Constraint index cannot be modified");
    return -1;
}
static PyObject *con_get_attr(PyObject *self, void *attr) {
    return con_read((constraint_s *)self, (int)(intptr_t)attr);
}
static int con_set_attr(PyObject *self, PyObject *value, void *attr) {
    return con_write((constraint_s *)self, (int)(intptr_t)attr, value);
}
static PyObject *con_get_dict(PyObject *self, void *);

static PyGetSetDef con_getset[] = {
    {"name", con_get_name, con_set_name, "The constraint's name.", nullptr},
    {"index", con_get_index, con_set_index, "Row in its problem; None when free-standing, -1 when deleted.", nullptr},
    {"body", con_get_attr, con_set_attr, "The body of a free-standing constraint (deprecated: use getBody).",
     QPY_ATTR(QPY_CON_BODY)},
    {"lb", con_get_attr, con_set_attr, "Lower bound.", QPY_ATTR(QPY_CON_LB)},
    {"ub", con_get_attr, con_set_attr, "Upper bound.", QPY_ATTR(QPY_CON_UB)},
    {"type", con_get_attr, con_set_attr, "Row type: quelvo.leq, quelvo.geq, quelvo.eq, quelvo.rng, quelvo.nrow.",
     QPY_ATTR(QPY_CON_TYPE)},
    {"rhs", con_get_attr, con_set_attr, "Right-hand side.", QPY_ATTR(QPY_CON_RHS)},
    {"rhsrange", con_get_attr, con_set_attr, "Range of a range row.", QPY_ATTR(QPY_CON_RHSRANGE)},
    {"__dict__", con_get_dict, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The attributes as a dict: a deleted constraint has its index only, the body only a
// free-standing one that has it, and the bounds of a linked one need its problem in its
// original form.
static PyObject *con_get_dict(PyObject *self, void *) {
    constraint_s *c = (constraint_s *)self;
    nb::object d = nb::steal(PyDict_New());
    if (!d) return nullptr;
    for (const PyGetSetDef *g = con_getset; g->name && g->set; ++g) {
        if (is_deleted(c) && g->get != con_get_index) continue;
        if (g->closure == QPY_ATTR(QPY_CON_BODY) && (!is_free(c) || !slots(c)[0].obj)) continue;
        if (g->closure == QPY_ATTR(QPY_CON_LB) && is_linked(c) && !problem_linked_is_original(owner_of(c))) break;
        nb::object v = nb::steal(g->get(self, g->closure));
        if (!v || PyDict_SetItemString(d.ptr(), g->name, v.ptr()) < 0) return nullptr;
    }
    return d.release().ptr();
}

// Every attribute of a constraint that was never initialised is refused; deleting any
// attribute is refused with the module's own message.
static PyObject *con_getattr(PyObject *self, PyObject *name) {
    if (!((constraint_s *)self)->payload) {
        const char *s = PyUnicode_AsUTF8(name);
        if (!s) return nullptr;
        if (!(s[0] == '_' && qlv_is_numpy_probe(s))) return qlv_model_error(kNotInit);
    }
    return PyObject_GenericGetAttr(self, name);
}

static int con_setattr(PyObject *self, PyObject *name, PyObject *value) {
    const char *s = PyUnicode_AsUTF8(name);
    if (!s) return -1;
    if (!((constraint_s *)self)->payload) return qlv_model_error_i(kNotInit);
    if (!value) return qlv_no_delete(s);
    return PyObject_GenericSetAttr(self, name, value);
}

// ---- methods ----

static PyObject *constraint_copy(PyObject *self, PyObject *) {
    constraint_s *c = (constraint_s *)self;
    if (check_usable(c) < 0) return nullptr;
    if (is_linked(c)) return qlv_model_error("Constraint cannot be copied because it has been added to a problem");
    if (settle_pair(c) < 0) return nullptr;
    if (!slots(c)[0].obj) return qlv_model_error("Constraint cannot be copied because it has no body");
    PyTypeObject *t = Py_TYPE(self);
    nb::object held = nb::steal(t->tp_alloc(t, 0));
    if (!held) return nullptr;
    constraint_s *r = (constraint_s *)held.ptr();
    void *p = nullptr;
    int n = con_slotcount(c);
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, n * sizeof(con_slot), &p)) return nullptr;
    r->payload = p;
    memset(p, 0, n * sizeof(con_slot));
    set_field(r, CON_COUNT_MASK, CON_COUNT_SHIFT, n);
    con_set_state(r, con_state(c));
    slots(r)[0].obj = Py_NewRef(slots(c)[0].obj);
    if (name_slot(c)) {
        nb::object nm = nb::steal(PyUnicode_FromFormat("%S_copy", slots(c)[name_slot(c)].obj));
        if (!nm || set_con_name(r, nm.ptr()) < 0) return nullptr;
    }
    if (set_con_lbound(r, get_con_lbound_unlinked(c)) < 0 || set_con_ubound(r, get_con_ubound_unlinked(c)) < 0)
        return nullptr;
    if (con_state(r) == 1) take_serial(r);
    return held.release().ptr();
}

static PyObject *constraint_getBody(PyObject *self, PyObject *) {
    constraint_s *c = (constraint_s *)self;
    if (check_usable(c) < 0) return nullptr;
    if (is_linked(c)) return problem_linked_con_body(c);
    if (settle_pair(c) < 0) return nullptr;
    PyObject *body = slots(c)[0].obj;
    return body ? general_copy(body, 1.0) : Py_NewRef(Py_None);
}

static PyObject *slack_or_dual(constraint_s *c, int which) {
    if (check_usable(c) < 0) return nullptr;
    if (is_free(c)) {
        PyErr_Format(qpy_interf_exc, "For unlinked constraints, call problem.%s(constraint)",
                     which == 0 ? "getSlacks" : "getDuals");
        return nullptr;
    }
    return problem_linked_con_value(c, which);
}

static PyObject *constraint_getSlack(PyObject *self, PyObject *) { return slack_or_dual((constraint_s *)self, 0); }
static PyObject *constraint_getDual(PyObject *self, PyObject *) { return slack_or_dual((constraint_s *)self, 1); }

static int constraint_bool(PyObject *self) {
    int truth = con_truth((constraint_s *)self);
    if (truth == CON_TRUTH_AMBIGUOUS) {
        PyErr_SetString(qpy_model_exc,
                        "The truth value of a constraint built by a comparison is ambiguous: a chained comparison "
                        "(0 <= x + y <= 5) or 'and'/'or' between constraints would keep only one of them; write a "
                        "range as quelvo.constraint(body=x + y, lb=0, ub=5) and pass every constraint to "
                        "addConstraint");
        return -1;
    }
    if (warnDeprec(9, 6, "compare Quelvo objects with quelvo.is_equal()")) return -1;
    return truth != CON_TRUTH_DISTINCT;
}

static PyMethodDef constraint_methods[] = {
    {"copy", constraint_copy, METH_NOARGS, "A free-standing copy sharing the body."},
    {"getBody", constraint_getBody, METH_NOARGS, "The body of the constraint."},
    {"getSlack", constraint_getSlack, METH_NOARGS, "Slack of the constraint in the current solution."},
    {"getDual", constraint_getDual, METH_NOARGS, "Dual value of the constraint."},
    {nullptr, nullptr, 0, nullptr},
};

static PyNumberMethods constraint_as_number = {
    .nb_bool = constraint_bool,
};

PyTypeObject qpy_constraint_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.constraint",
    .tp_basicsize = sizeof(constraint_s),
    .tp_dealloc = constraint_dealloc,
    .tp_repr = constraint_str,
    .tp_as_number = &constraint_as_number,
    .tp_str = constraint_str,
    .tp_getattro = con_getattr,
    .tp_setattro = con_setattr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A constraint lb <= body <= ub.",
    .tp_methods = constraint_methods,
    .tp_getset = con_getset,
    .tp_init = constraint_init,
    .tp_new = constraint_new,
};
