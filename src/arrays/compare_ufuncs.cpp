// The module's comparison ufuncs less_equal_obj ... not_equal_obj: Python's
// rich comparison element by element, giving object arrays.
#include "arrays/arrays_internal.h"

namespace {

enum pattern { OF, FO, OO };

// An empty object cell reads as None, as in NumPy's own object loops.
inline PyObject *operand(const char *p, bool is_float) {
    if (is_float) return PyFloat_FromDouble(*(const double *)p);
    PyObject *o = qlv_cell(p);
    return Py_NewRef(o ? o : Py_None);
}

// Stops at the first failed comparison, leaving its cell empty.
template <int Code, pattern P> void obj_compare_loop(char **args, const npy_intp *dims, const npy_intp *steps, void *) {
    char *a = args[0], *b = args[1], *r = args[2];
    for (npy_intp i = 0; i < dims[0]; i++, a += steps[0], b += steps[1], r += steps[2]) {
        nb::object x = nb::steal(operand(a, P == FO));
        if (!x) return;
        nb::object y = nb::steal(operand(b, P == OF));
        if (!y) return;
        PyObject *res = PyObject_RichCompare(x.ptr(), y.ptr(), Code);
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
