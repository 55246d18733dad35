// Private declarations of the array sources: cells, numeric element readers,
// the accumulators of the tensor product and the sparse products.
#pragma once

#include "runtime/numpy_api.h"

#include "arrays/arrays.h"
#include "model/model.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

#include <cstring>

// Text of an empty or foreign cell met by Dot and the sparse products.
inline constexpr const char kQlvBadCells[] = "Incorrect objects used in Sum, Dot, Prod, or aggregate functions";

static inline int qlv_model_error_cells() {
    PyErr_SetString(qpy_model_exc, kQlvBadCells);
    return -1;
}

// ---- cells ----

static inline PyObject *qlv_cell(const char *p) {
    PyObject *o;
    memcpy(&o, p, sizeof o);
    return o;
}

// The loops fetch the objects of the cells a few elements ahead while the current one is worked
// on: an operation reads its operands' blocks (an expression's terms follow its header).
constexpr npy_intp kCellsAhead = 9;
static inline void qlv_fetch_cell(const char *p) {
    if (const PyObject *o = qlv_cell(p)) {
        __builtin_prefetch(o);
        __builtin_prefetch((const char *)o + 64);
    }
}

// Stores an owned reference (or null) into a cell, then releases what it held.
static inline void qlv_cell_store(char *p, PyObject *value) {
    PyObject *old = qlv_cell(p);
    memcpy(p, &value, sizeof value);
    Py_XDECREF(old);
}

// Type numbers of the model data types.
static inline int qlv_typenum(PyObject *descr) { return descr ? ((PyArray_Descr *)descr)->type_num : -1; }

// True when the descriptor's cells are object references (object arrays and
// the model data types), whatever NumPy's descriptor layout.
static inline bool qlv_holds_refs(PyArray_Descr *d) { return PyDataType_FLAGCHK(d, NPY_ITEM_REFCOUNT); }

// True when the memory of a and b may overlap (a cheap bounds test).
bool qlv_arrays_may_overlap(PyArrayObject *a, PyArrayObject *b);

// ---- numeric elements ----

// A numeric element type: its value as a double and its zero test.
template <class T> struct qlv_num {
    static double read(const char *p) {
        T v;
        memcpy(&v, p, sizeof v);
        return (double)v;
    }
    static bool zero(const char *p) {
        T v;
        memcpy(&v, p, sizeof v);
        return v == 0;
    }
};
// float16: read through its binary32 value.
struct qlv_half {};
template <> struct qlv_num<qlv_half> {
    static double read(const char *p) {
        uint16_t h;
        memcpy(&h, p, sizeof h);
        return (double)qlvo_half_to_float(h);
    }
    static bool zero(const char *p) { return read(p) == 0.0; }
};

// Class codes of the element types of Dot's operands.
enum : uint32_t {
    QLV_CLS_INT8 = 0x1,
    QLV_CLS_INT16 = 0x2,
    QLV_CLS_INT32 = 0x4,
    QLV_CLS_INT64 = 0x8,
    QLV_CLS_HALF = 0x10,
    QLV_CLS_FLOAT = 0x20,
    QLV_CLS_DOUBLE = 0x40,
    QLV_CLS_OBJECT = 0x80,
    QLV_CLS_VAR = 0x100,
};
uint32_t tensor_operand_class(PyArrayObject *a);

// ---- accumulators of the tensor product ----

// Terms each result cell of the running kernel receives (the length of the
// multiplying dimension): expression cells reserve room for them.
extern size_t qlv_cell_terms_hint;
// Room for n more entries in a linear map; 0 or -1 (modelling layer).
int linmap_reserve(linmap *m, size_t n);

// cell += c * o. The cell is the address of a result cell; o is borrowed and
// never null. 1 on success, 0 with an exception set.
int tensor_accumulate_scaled_value(char *cell, double c, bool c_is_zero, PyObject *o);

template <class T> static inline int tensor_accumulate_scaled_nf(char *cell, const char *num, const char *obj) {
    PyObject *o = qlv_cell(obj);
    if (!o) return qlv_model_error_cells() + 1;
    // The common step, a variable into a cell that holds an expression, without a call.
    PyObject *cur = qlv_cell(cell);
    if (cur && Py_IS_TYPE(cur, &qpy_expression_Type) && Py_IS_TYPE(o, &qpy_var_Type)) {
        if (qlv_num<T>::zero(num)) return 1;
        return expression_addToLinTerm((expression_s *)cur, (var_s *)o, qlv_num<T>::read(num)) < 0 ? 0 : 1;
    }
    return tensor_accumulate_scaled_value(cell, qlv_num<T>::read(num), qlv_num<T>::zero(num), o);
}
template <class T> static inline int tensor_accumulate_scaled_of(char *cell, const char *obj, const char *num) {
    return tensor_accumulate_scaled_nf<T>(cell, num, obj);
}

// current + x * y, current being the non-empty content of a cell; a new
// reference (current itself when updated in place) or null with an exception.
PyObject *tensor_accumulate_product(PyObject *current, PyObject *x, PyObject *y);

// acc + c * o as a new reference, updating acc in place when it is an
// expression; null with an exception.
PyObject *qlv_incremental_sum(PyObject *acc, PyObject *o, double c);

// Keeps the user's expressions out of the result cells: when r is one of the
// operands a or b and an object that later terms would change in place, a copy
// of it replaces r. Steals r; returns a new reference or null.
PyObject *qlv_own_result(PyObject *r, PyObject *a, PyObject *b);

// ---- tensor product ----

// one_pass: numbers by variables only when a pass over the variables can vouch for every result
// cell (variables of one owner, none twice, more terms per cell than a small table holds);
// Py_None otherwise (and for any other pair of kinds).
PyObject *tensor_mult_kernel_dispatch(uint32_t pair, PyArrayObject *a, PyArrayObject *b, PyArrayObject *out,
                                      bool one_pass = false);
PyObject *qpy_Sparse_Product(PyObject *a, PyObject *b, PyObject *out);

// ---- registration steps of setAltNumOps ----

int qlv_register_model_dtypes();
int qlv_register_casts();
int register_ufunc_loops(PyObject *numpy);
