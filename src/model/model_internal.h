// Private declarations shared by the sources of src/model: map layouts, kind tests,
// error helpers and the bridge to the runtime state record.
#pragma once

#include "model.h"
#include "runtime/runtime.h"
#include "problem/problem.h"

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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

using qlv_lin_table = tsl::robin_map<var_s *, double, qlv_ptr_hash, std::equal_to<var_s *>,
                                     qlv_raw_alloc<std::pair<var_s *, double>>>;
using qlv_quad_table = tsl::robin_map<var_s *, linmap *, qlv_ptr_hash, std::equal_to<var_s *>,
                                      qlv_raw_alloc<std::pair<var_s *, linmap *>>>;

struct linmap {
    qlv_lin_table t;
};
struct quadmap {
    qlv_quad_table t;
};
struct indexset {
    tsl::robin_set<uint64_t, qlv_u64_hash, std::equal_to<uint64_t>, qlv_raw_alloc<uint64_t>> t;
};

constexpr float QLV_MAX_LOAD = 0.8f;

// Room for n more entries in a linear map (bulk inserts); 0 or -1.
int linmap_reserve(linmap *m, size_t n);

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
// Operations on nonlinear nodes are not built yet.
PyObject *qlv_nonlin_unsupported(const char *what);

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

// Empty expression (expression.cpp), without going through the type call.
expression_s *qlv_expr_alloc();
