// The module's comparison ufuncs less_equal_obj ... not_equal_obj: Python's
// rich comparison element by element, giving object arrays.
#include "arrays/arrays_internal.h"

namespace {

enum pattern { OF, FO, OO };

constexpr int kSwapped[] = {Py_GT, Py_GE, Py_EQ, Py_NE, Py_LT, Py_LE};

// Exact types whose comparison is generic_cmp; a number on the other side never
// answers first.
inline bool is_model(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    return t == &qpy_var_Type || t == &qpy_expression_Type || t == &qpy_linterm_Type || t == &qpy_quadterm_Type ||
           t == &qpy_nonlinear_Type;
}
inline bool is_plain_number(PyObject *o) { return PyFloat_CheckExact(o) || PyLong_CheckExact(o); }

inline bool is_var_or_expression(PyObject *o) {
    return Py_IS_TYPE(o, &qpy_var_Type) || Py_IS_TYPE(o, &qpy_expression_Type);
}

// x op y as Python's rich comparison does it; model objects straight to their comparison (two
// variables or expressions to the constraint itself while comparisons make constraints).
template <int Code> PyObject *compare_objects(PyObject *x, PyObject *y) {
    if (is_var_or_expression(x) && is_var_or_expression(y) && qlv_py_env.constraint_ops)
        return make_constraint(x, y, Code);
    if (is_model(x) && (is_model(y) || is_plain_number(y))) return generic_cmp(x, y, Code);
    if (is_plain_number(x) && is_model(y)) return generic_cmp(y, x, kSwapped[Code]);
    return PyObject_RichCompare(x, y, Code);
}

// The cell op the number v (or v op the cell when Reversed).
template <int Code, bool Reversed> PyObject *compare_number(PyObject *cell, double v) {
    if (is_model(cell)) return qlv_compare_number(cell, v, Reversed ? kSwapped[Code] : Code);
    PyObject *f = PyFloat_FromDouble(v);
    if (!f) return nullptr;
    PyObject *res = Reversed ? PyObject_RichCompare(f, cell, Code) : PyObject_RichCompare(cell, f, Code);
    Py_DECREF(f);
    return res;
}

// Stops at the first failed comparison, leaving its cell empty. An empty object cell
// reads as None, as in NumPy's own object loops.
template <int Code, pattern P> void obj_compare_loop(char **args, const npy_intp *dims, const npy_intp *steps, void *) {
    char *a = args[0], *b = args[1], *r = args[2];
    for (npy_intp i = 0; i < dims[0]; i++, a += steps[0], b += steps[1], r += steps[2]) {
        if (i + kCellsAhead < dims[0]) {
            if (P != FO && steps[0]) qlv_fetch_cell(a + kCellsAhead * steps[0]);
            if (P != OF && steps[1]) qlv_fetch_cell(b + kCellsAhead * steps[1]);
        }
        PyObject *res;
        if constexpr (P == OF) {
            PyObject *x = qlv_cell(a);
            res = compare_number<Code, false>(x ? x : Py_None, *(const double *)b);
        } else if constexpr (P == FO) {
            PyObject *y = qlv_cell(b);
            res = compare_number<Code, true>(y ? y : Py_None, *(const double *)a);
        } else {
            PyObject *x = qlv_cell(a), *y = qlv_cell(b);
            res = compare_objects<Code>(x ? x : Py_None, y ? y : Py_None);
        }
        qlv_cell_store(r, res);
        if (!res) return;
    }
}

template <int Code> struct compare_ufunc {
    static constexpr PyUFuncGenericFunction loops[3] = {obj_compare_loop<Code, OF>, obj_compare_loop<Code, FO>,
                                                        obj_compare_loop<Code, OO>};
};

void *const null_data[3] = {nullptr, nullptr, nullptr};
const char signatures[9] = {NPY_OBJECT, NPY_DOUBLE, NPY_OBJECT, NPY_DOUBLE, NPY_OBJECT,
                            NPY_OBJECT, NPY_OBJECT, NPY_OBJECT, NPY_OBJECT};

// NumPy keeps the loop arrays it is given for the life of the process.
PyUFuncGenericFunction loops_le[3], loops_ge[3], loops_lt[3], loops_gt[3], loops_eq[3], loops_ne[3];

// NumPy's type resolution never casts other inputs to object for a ufunc
// with several loops, so the model types get loops of their own: the same
// loops, since their cells are object references too.
int register_model_loops(PyUFuncObject *f, const PyUFuncGenericFunction *loops) {
    const int var = qlv_typenum(qlv_py_env.npvar_dtype), expr = qlv_typenum(qlv_py_env.npexpr_dtype);
    const int model[2] = {var, expr}, other[3] = {var, expr, NPY_OBJECT};
    for (int m : model) {
        int of[3] = {m, NPY_DOUBLE, NPY_OBJECT}, fo[3] = {NPY_DOUBLE, m, NPY_OBJECT};
        if (PyUFunc_RegisterLoopForType(f, m, loops[OF], of, nullptr) < 0 ||
            PyUFunc_RegisterLoopForType(f, m, loops[FO], fo, nullptr) < 0)
            return -1;
        for (int o : other) {
            int mo[3] = {m, o, NPY_OBJECT}, om[3] = {o, m, NPY_OBJECT};
            if (PyUFunc_RegisterLoopForType(f, m, loops[OO], mo, nullptr) < 0 ||
                PyUFunc_RegisterLoopForType(f, m, loops[OO], om, nullptr) < 0)
                return -1;
        }
    }
    return 0;
}

}  // namespace

int qpy_registerComparatorUfuncs(PyObject *module) {
    const struct {
        const char *name;
        PyUFuncGenericFunction *loops;
        const PyUFuncGenericFunction *src;
    } ufuncs[] = {
        {"less_equal_obj", loops_le, compare_ufunc<Py_LE>::loops},
        {"greater_equal_obj", loops_ge, compare_ufunc<Py_GE>::loops},
        {"less_obj", loops_lt, compare_ufunc<Py_LT>::loops},
        {"greater_obj", loops_gt, compare_ufunc<Py_GT>::loops},
        {"equal_obj", loops_eq, compare_ufunc<Py_EQ>::loops},
        {"not_equal_obj", loops_ne, compare_ufunc<Py_NE>::loops},
    };
    for (const auto &u : ufuncs) {
        memcpy(u.loops, u.src, sizeof(PyUFuncGenericFunction) * 3);
        nb::object f = nb::steal(
            PyUFunc_FromFuncAndData(u.loops, null_data, signatures, 3, 2, 1, PyUFunc_None, u.name, nullptr, 0));
        if (PyModule_AddObjectRef(module, u.name, f.ptr()) < 0 ||
            register_model_loops((PyUFuncObject *)f.ptr(), u.src) < 0)
            return -1;
    }
    return 0;
}
