// quelvo.var: optimization variables, their free-standing storage and attributes.
#include "model_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

static const double kInf = 1e20;

static const char kVarDeleted[] = "Variable has been deleted from the problem";

static inline bool var_is_deleted(const var_s *v) { return v->owner == QPY_DELETED_OWNER; }

// ---- vartype and column type ----

static const char kColTypes[] = {'C', 'B', 'I', 'S', 'R', 'P'};

char vartype_to_coltype(int code) { return code >= 0 && code <= 5 ? kColTypes[code] : 'C'; }

int coltype_to_vartype(char c) {
    for (int i = 0; i < 6; i++)
        if (kColTypes[i] == c) return i;
    return 0;
}

// ---- free-standing storage ----

double get_var_lbound_unlinked(const var_s *v) {
    switch (v->flags & VAR_LB_MASK) {
    case 0: return 0.0;
    case 1: return -kInf;
    case 2: return 1.0;
    default: return qlv_var_lbmap() ? boundmap_get(qlv_var_lbmap(), var_key(v)) : 0.0;
    }
}

double get_var_ubound_unlinked(const var_s *v) {
    switch ((v->flags & VAR_UB_MASK) >> VAR_UB_SHIFT) {
    case 0: return kInf;
    case 1: return 0.0;
    case 2: return 1.0;
    default: return qlv_var_ubmap() ? boundmap_get(qlv_var_ubmap(), var_key(v)) : kInf;
    }
}

double get_var_thold_unlinked(const var_s *v) {
    if (!(v->flags & VAR_THOLD_BIT) || !qlv_var_tholdmap()) return -kInf;
    return boundmap_get(qlv_var_tholdmap(), var_key(v));
}

int get_var_type_unlinked(const var_s *v) { return v->typebits & VAR_TYPE_MASK; }

void set_var_type_unlinked(var_s *v, int code) {
    v->typebits = (uint8_t)((v->typebits & ~VAR_TYPE_MASK) | (code & VAR_TYPE_MASK));
}

// Stores code (0..2) or, for code 3, the value in map; drops a stale entry.
static int var_store_code(var_s *v, uint8_t mask, int shift, boundmap *map, int code, double x) {
    int old = (v->flags & mask) >> shift;
    if (code == 3) {
        if (!map || boundmap_set(map, var_key(v), x) < 0) {
            PyErr_NoMemory();
            return -1;
        }
    } else if (old == 3 && map) {
        boundmap_del(map, var_key(v));
    }
    v->flags = (uint8_t)((v->flags & ~mask) | (code << shift));
    return 0;
}

int set_var_lbound_unlinked(var_s *v, double x) {
    int code = x == 0.0 ? 0 : x <= -kInf ? 1 : x == 1.0 ? 2 : 3;
    return var_store_code(v, VAR_LB_MASK, 0, qlv_var_lbmap(), code, x);
}

int set_var_ubound_unlinked(var_s *v, double x) {
    int code = x >= kInf ? 0 : x == 0.0 ? 1 : x == 1.0 ? 2 : 3;
    return var_store_code(v, VAR_UB_MASK, VAR_UB_SHIFT, qlv_var_ubmap(), code, x);
}

int set_var_thold_unlinked(var_s *v, double x) {
    boundmap *map = qlv_var_tholdmap();
    if (map) boundmap_del(map, var_key(v));
    v->flags &= (uint8_t)~VAR_THOLD_BIT;
    if (x == -kInf) return 0;
    if (!map || boundmap_set(map, var_key(v), x) < 0) {
        PyErr_NoMemory();
        return -1;
    }
    v->flags |= VAR_THOLD_BIT;
    return 0;
}

// ---- validation ----

static const char kVarBoundNaN[] = "Invalid variable domain: a bound is not a number";

int validate_var_bounds(int vartype, double *lb, double *ub, double threshold) {
    if (vartype < 0 || vartype > 5) {
        PyErr_Format(qpy_model_exc, "Invalid variable type %d: expected one of quelvo.binary, quelvo.continuous, etc.",
                     vartype);
        return -1;
    }
    if (vartype == 1) {
        if (!(*lb >= 0.0 && *lb <= 1.0))
            return qlv_model_error_i(
                "Invalid variable domain: binary variables must have a lower bound between 0 and 1");
        if (!(*ub >= 0.0 && *ub <= 1.0))
            return qlv_model_error_i(
                "Invalid variable domain: binary variables must have an upper bound between 0 and 1");
    }
    // NaN would pass the test below and end as a default bound.
    if (std::isnan(*lb) || std::isnan(*ub)) return qlv_model_error_i(kVarBoundNaN);
    // An empty domain is refused for every type, before any rounding.
    if (*lb > *ub) return qlv_model_error_i("Invalid variable domain: lower bound is greater than upper bound");
    if (vartype >= 3) {
        if (!(threshold >= *lb && threshold <= *ub))
            return qlv_model_error_i(
                "Incorrect semi-continuous, semi-integer, or partially integer variable; check that "
                "its threshold is between its lower and upper bounds");
    } else if (vartype == 1 || vartype == 2) {
        *lb = std::ceil(*lb);
        *ub = std::floor(*ub);
    }
    return 0;
}

// ---- names ----

PyObject *get_var_name(var_s *v) {
    if (var_is_deleted(v)) return PyUnicode_FromString("(deleted variable)");
    if (v->owner) return problem_linked_var_name(v);
    if (v->flags & VAR_NAME_BIT) {
        PyObject *name = qlv_var_namemap() ? namemap_get(qlv_var_namemap(), var_key(v)) : nullptr;
        if (name) return Py_NewRef(name);
    }
    return PyUnicode_FromFormat("C%llu", (unsigned long long)var_key(v));
}

int set_var_name(var_s *v, PyObject *name) {
    if (var_is_deleted(v)) return qlv_model_error_i(kVarDeleted);
    if (!PyUnicode_Check(name)) return qlv_model_error_i("Variable name must be a string");
    if (v->owner) return problem_linked_var_set_name(v, name);
    namemap *map = qlv_var_namemap();
    if (!map) {
        PyErr_NoMemory();
        return -1;
    }
    uint64_t key = var_key(v);
    PyObject *old = (v->flags & VAR_NAME_BIT) ? namemap_get(map, key) : nullptr;
    if (namemap_set(map, key, Py_NewRef(name)) < 0) {
        Py_DECREF(name);
        PyErr_NoMemory();
        return -1;
    }
    Py_XDECREF(old);
    v->flags |= VAR_NAME_BIT;
    return 0;
}

// Drops the module storage of a free-standing variable.
static void var_release_storage(var_s *v) {
    uint64_t key = var_key(v);
    if ((v->flags & VAR_LB_MASK) == 3 && qlv_var_lbmap()) boundmap_del(qlv_var_lbmap(), key);
    if ((v->flags & VAR_UB_MASK) == (3 << VAR_UB_SHIFT) && qlv_var_ubmap()) boundmap_del(qlv_var_ubmap(), key);
    if ((v->flags & VAR_THOLD_BIT) && qlv_var_tholdmap()) boundmap_del(qlv_var_tholdmap(), key);
    if ((v->flags & VAR_NAME_BIT) && qlv_var_namemap()) namemap_del(qlv_var_namemap(), key);
    v->flags = 0;
}

// ---- type slots ----

static PyObject *var_new(PyTypeObject *type, PyObject *, PyObject *) { return type->tp_alloc(type, 0); }

static int var_init(PyObject *self, PyObject *args, PyObject *kwds) {
    var_s *v = QLV_VAR(self);
    if (v->owner) {
        qlv_interf_error("Cannot re-initialize a variable");
        return -1;
    }
    if (warnDeprec(9, 5, "create a linked variable by calling problem.addVariable()")) return -1;
    static const char *kwlist[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
    PyObject *name = Py_None;
    double lb = 0.0, ub = kInf, thold = 1.0;
    long vartype = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Odddl", (char **)kwlist, &name, &lb, &ub, &thold, &vartype))
        return -1;
    if (vartype == 1 && ub == kInf) ub = 1.0;
    if (validate_var_bounds((int)vartype, &lb, &ub, thold) < 0) return -1;
    // Every argument is checked before the variable takes a serial id or stores
    // anything, so a failed call leaves it as it was.
    if (name != Py_None && !PyUnicode_Check(name)) return qlv_model_error_i("Variable name must be a string");
    if (var_key(v) == 0) {
        uint64_t id = qlv_next_var_serial() & 0xffffffffffffULL;
        v->index = (uint32_t)id;
        v->index_hi = (uint16_t)(id >> 32);
    }
    if (set_var_lbound_unlinked(v, lb) < 0 || set_var_ubound_unlinked(v, ub) < 0 ||
        set_var_thold_unlinked(v, thold) < 0)
        goto fail;
    set_var_type_unlinked(v, (int)vartype);
    if (name != Py_None && set_var_name(v, name) < 0) goto fail;
    return 0;
fail:
    var_release_storage(v);
    return -1;
}

// ---- slabs of linked variables ----

// Linked variables come by the million (a problem's columns): they are carved one after the
// other from slabs aligned to their size, whose header counts the variables alive in them
// (plus one while the slab is the one being filled); the last to go frees the slab.
namespace {
constexpr size_t kVarSlabBytes = (size_t)1 << 20;
struct var_slab {
    size_t live;
    size_t used;
};
constexpr size_t kVarSlabFirst = 32;  // the header, rounded to the variables' alignment
constexpr size_t kVarSlabRoom = (kVarSlabBytes - kVarSlabFirst) / sizeof(var_s);
static_assert(sizeof(var_slab) <= kVarSlabFirst && sizeof(var_s) % alignof(var_s) == 0, "slab layout");
var_slab *filling = nullptr;
std::vector<void *> ahead;  // slabs taken ahead for a run (var_slabs_ahead), the next one last

void var_slab_drop(var_slab *s) {
    if (--s->live == 0) std::free(s);
}

// Room in the slab being filled: a new slab when it is full. False when memory ran out.
bool slab_room() {
    if (filling && filling->used < kVarSlabRoom) return true;
    void *m = nullptr;
    if (!ahead.empty())
        m = ahead.back(), ahead.pop_back();
    else
        m = std::aligned_alloc(kVarSlabBytes, kVarSlabBytes);
    if (!m) return false;
    if (filling) var_slab_drop(filling);
    filling = new (m) var_slab{1, 0};
    return true;
}

inline void var_init_linked(var_s *v, problem_s *p, uint32_t index) {
    PyObject_Init((PyObject *)v, &qpy_var_Type);
    v->owner = p;
    v->index = index;
    v->index_hi = 0;
    v->flags = 0;
    v->typebits = VAR_SLAB_BIT;
}
}  // namespace

Py_ssize_t var_new_linked_run(problem_s *p, uint32_t first, Py_ssize_t n, PyObject **out, PyObject **also) {
    Py_ssize_t made = 0;
    while (made < n) {
        if (!slab_room()) {
            PyErr_NoMemory();
            break;
        }
        // As many as the slab holds, in one pass.
        const size_t k = std::min((size_t)(n - made), kVarSlabRoom - filling->used);
        var_s *v = (var_s *)((char *)filling + kVarSlabFirst) + filling->used;
        PyObject **o = out + made, **a = also ? also + made : nullptr;
        for (size_t i = 0; i < k; ++i) {
            var_init_linked(v + i, p, first + (uint32_t)(made + (Py_ssize_t)i));
            o[i] = (PyObject *)(v + i);
            if (a) a[i] = Py_NewRef(o[i]);
        }
        filling->used += k;
        filling->live += k;
        made += (Py_ssize_t)k;
    }
    return made;
}

bool var_slabs_ahead(Py_ssize_t n, std::vector<std::pair<char *, char *>> &pages) {
    const size_t size = sizeof(var_s);
    size_t left = (size_t)n;
    if (filling && filling->used < kVarSlabRoom) {
        const size_t k = std::min(left, kVarSlabRoom - filling->used);
        char *at = (char *)filling + kVarSlabFirst + filling->used * size;
        pages.emplace_back(at, at + k * size);
        left -= k;
    }
    left -= std::min(left, ahead.size() * kVarSlabRoom);  // none, unless another run took them
    const size_t want = (left + kVarSlabRoom - 1) / kVarSlabRoom;
    pages.reserve(pages.size() + want);  // nothing below throws: no slab is lost
    ahead.reserve(ahead.size() + want);
    // Handed out from the back: the first slab of the run goes in last.
    const size_t base = ahead.size();
    for (size_t s = 0; s < want; ++s) {
        void *m = std::aligned_alloc(kVarSlabBytes, kVarSlabBytes);
        if (!m) {
            var_slabs_give_back();
            return false;
        }
        const size_t k = std::min(left, kVarSlabRoom);
        pages.emplace_back((char *)m, (char *)m + kVarSlabFirst + k * size);
        ahead.push_back(m);
        left -= k;
    }
    std::reverse(ahead.begin() + (std::ptrdiff_t)base, ahead.end());
    return true;
}

void var_slabs_give_back() {
    for (void *m : ahead) std::free(m);
    ahead.clear();
}

PyObject *var_new_linked(problem_s *p, uint32_t index) {
    PyObject *v = nullptr;
    return var_new_linked_run(p, index, 1, &v, nullptr) == 1 ? v : nullptr;
}

static void var_dealloc(PyObject *self) {
    var_s *v = QLV_VAR(self);
    if (!v->owner) var_release_storage(v);
    if (v->typebits & VAR_SLAB_BIT)
        var_slab_drop((var_slab *)((uintptr_t)v & ~(uintptr_t)(kVarSlabBytes - 1)));
    else
        Py_TYPE(self)->tp_free(self);
}

static PyObject *var_str(PyObject *self) { return get_var_name(QLV_VAR(self)); }

// A free-standing variable hashes by its serial id, which it keeps for life. A column
// index is shared by the variables of every problem and changes when earlier columns
// are deleted, so a linked (or deleted) variable hashes by identity, as its == does.
static Py_hash_t var_hash(PyObject *self) {
    const var_s *v = QLV_VAR(self);
    return v->owner ? Py_HashPointer(self) : (Py_hash_t)v->index;
}

static PyObject *var_index(var_s *v) {
    if (var_is_deleted(v)) return PyLong_FromLong(-1);
    if (v->owner) return PyLong_FromUnsignedLong(v->index);
    Py_RETURN_NONE;
}

static PyObject *var_read(var_s *v, int attr) {
    if (var_is_deleted(v)) return qlv_model_error(kVarDeleted);
    if (v->owner) return problem_linked_var_get(v, attr);
    switch (attr) {
    case QPY_VAR_LB: return PyFloat_FromDouble(get_var_lbound_unlinked(v));
    case QPY_VAR_UB: return PyFloat_FromDouble(get_var_ubound_unlinked(v));
    case QPY_VAR_THRESHOLD: return PyFloat_FromDouble(get_var_thold_unlinked(v));
    default: return PyLong_FromLong(get_var_type_unlinked(v));
    }
}

// Writes to a free-standing variable, with the rounding and type-change rules.
static int var_write_unlinked(var_s *v, int attr, PyObject *value) {
    if (attr == QPY_VAR_VARTYPE) {
        long t = PyLong_AsLong(value);
        if (t == -1 && PyErr_Occurred()) return -1;
        if (t < 0 || t > 5)
            return qlv_model_error_i("Invalid variable type: should be one of quelvo.binary, quelvo.continuous, etc.");
        int cur = get_var_type_unlinked(v);
        if (t == 1 && cur != 1) {
            if (set_var_lbound_unlinked(v, 0.0) < 0 || set_var_ubound_unlinked(v, 1.0) < 0) return -1;
        } else if (t == 2 && cur != 2) {
            double lb = std::ceil(get_var_lbound_unlinked(v)), ub = std::floor(get_var_ubound_unlinked(v));
            if (set_var_lbound_unlinked(v, lb) < 0 || set_var_ubound_unlinked(v, ub) < 0) return -1;
        }
        set_var_type_unlinked(v, (int)t);
        return 0;
    }
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    if (attr == QPY_VAR_THRESHOLD) return set_var_thold_unlinked(v, x);
    if (std::isnan(x)) return qlv_model_error_i(kVarBoundNaN);
    int t = get_var_type_unlinked(v);
    if (t == 1 && !(x >= 0.0 && x <= 1.0)) {
        set_var_type_unlinked(v, 2);
        t = 2;
    }
    if (attr == QPY_VAR_LB) return set_var_lbound_unlinked(v, t == 1 || t == 2 ? std::ceil(x) : x);
    return set_var_ubound_unlinked(v, t == 1 || t == 2 ? std::floor(x) : x);
}

// ---- attributes: one getset row each; the closure names the bound attributes ----

static PyObject *var_get_name(PyObject *self, void *) { return get_var_name(QLV_VAR(self)); }
static int var_set_name(PyObject *self, PyObject *value, void *) { return set_var_name(QLV_VAR(self), value); }
static PyObject *var_get_index(PyObject *self, void *) { return var_index(QLV_VAR(self)); }
static int var_set_index(PyObject *, PyObject *, void *) {
    qlv_interf_error("Variable index cannot be modified");
    return -1;
}
static PyObject *var_get_bound(PyObject *self, void *attr) { return var_read(QLV_VAR(self), (int)(intptr_t)attr); }
static int var_set_bound(PyObject *self, PyObject *value, void *closure) {
    var_s *v = QLV_VAR(self);
    int attr = (int)(intptr_t)closure;
    if (var_is_deleted(v)) return qlv_model_error_i(kVarDeleted);
    if (v->owner) return problem_linked_var_set(v, attr, value);
    return var_write_unlinked(v, attr, value);
}
static PyObject *var_get_dict(PyObject *self, void *);

static PyGetSetDef var_getset[] = {
    {"name", var_get_name, var_set_name, "The variable's name.", nullptr},
    {"index", var_get_index, var_set_index, "Column in its problem; None when free-standing, -1 when deleted.",
     nullptr},
    {"lb", var_get_bound, var_set_bound, "Lower bound.", QPY_ATTR(QPY_VAR_LB)},
    {"ub", var_get_bound, var_set_bound, "Upper bound.", QPY_ATTR(QPY_VAR_UB)},
    {"threshold", var_get_bound, var_set_bound, "Threshold of a semi-continuous or partially integer variable.",
     QPY_ATTR(QPY_VAR_THRESHOLD)},
    {"vartype", var_get_bound, var_set_bound, "Type: quelvo.continuous, quelvo.binary, quelvo.integer, ...",
     QPY_ATTR(QPY_VAR_VARTYPE)},
    {"__dict__", var_get_dict, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The attributes as a dict: a deleted variable has its index only, the bounds of a linked
// one need its problem in its original form, and a linked one has no threshold to read.
static PyObject *var_get_dict(PyObject *self, void *) {
    var_s *v = QLV_VAR(self);
    nb::object d = nb::steal(PyDict_New());
    if (!d) return nullptr;
    for (const PyGetSetDef *g = var_getset; g->name && g->set; ++g) {
        bool bound = g->get == var_get_bound;
        if (var_is_deleted(v) && g->get != var_get_index) continue;
        if (bound && v->owner && !problem_linked_is_original(v->owner)) break;
        if (g->closure == QPY_ATTR(QPY_VAR_THRESHOLD) && v->owner) continue;
        nb::object val = nb::steal(g->get(self, g->closure));
        if (!val || PyDict_SetItemString(d.ptr(), g->name, val.ptr()) < 0) return nullptr;
    }
    return d.release().ptr();
}

// Deleting any attribute is refused with the module's own message.
static int var_setattr(PyObject *self, PyObject *name, PyObject *value) {
    if (!value) {
        const char *s = PyUnicode_AsUTF8(name);
        return s ? qlv_no_delete(s) : -1;
    }
    return PyObject_GenericSetAttr(self, name, value);
}

// ---- methods ----

static PyObject *var_solution_or_rc(var_s *v, int which) {
    if (!v->owner) {
        PyErr_Format(qpy_interf_exc, "For unlinked variables, call problem.%s(var)",
                     which == 0 ? "getSolution" : "getRedCosts");
        return nullptr;
    }
    if (var_is_deleted(v)) return qlv_model_error(kVarDeleted);
    return problem_linked_var_value(v, which);
}

static PyObject *var_getSolution(PyObject *self, PyObject *) { return var_solution_or_rc(QLV_VAR(self), 0); }
static PyObject *var_getRedCost(PyObject *self, PyObject *) { return var_solution_or_rc(QLV_VAR(self), 1); }

static PyObject *var_extractLinear(PyObject *self, PyObject *) { return Py_BuildValue("([O][d])", self, 1.0); }

static PyObject *var_extractQuadratic(PyObject *, PyObject *) { return Py_BuildValue("([][][])"); }

static PyMethodDef var_methods[] = {
    {"extractLinear", var_extractLinear, METH_NOARGS, "Linear terms as ([variables], [coefficients])."},
    {"extractQuadratic", var_extractQuadratic, METH_NOARGS, "Quadratic terms as three lists."},
    {"getSolution", var_getSolution, METH_NOARGS, "Value of the variable in the current solution."},
    {"getRedCost", var_getRedCost, METH_NOARGS, "Reduced cost of the variable."},
    {nullptr, nullptr, 0, nullptr},
};

extern PyNumberMethods qlv_var_as_number;

PyTypeObject qpy_var_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.var",
    .tp_basicsize = sizeof(var_s),
    .tp_dealloc = var_dealloc,
    .tp_repr = var_str,
    .tp_as_number = &qlv_var_as_number,
    .tp_hash = var_hash,
    .tp_str = var_str,
    .tp_setattro = var_setattr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "An optimization variable.",
    .tp_richcompare = generic_cmp,
    .tp_methods = var_methods,
    .tp_getset = var_getset,
    .tp_init = var_init,
    .tp_new = var_new,
};
