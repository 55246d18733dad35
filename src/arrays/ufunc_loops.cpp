// Inner loops through which NumPy's arithmetic and comparison ufuncs build
// expressions and constraints from arrays of variables and expressions, and
// the table that registers them.
#include "arrays/arrays_internal.h"

namespace {

using binop = PyObject *(*)(PyObject *, PyObject *);
using unop = PyObject *(*)(PyObject *);

// Operand kinds of a two-operand loop: float64 then model cell, model cell
// then float64, two model cells.
enum pattern { FO, OF, OO };

template <int Code> PyObject *cmp(PyObject *a, PyObject *b) { return generic_cmp(a, b, Code); }

// New arrays of the model types start with empty cells; they must be filled
// before arithmetic.
int empty_operand() {
    PyErr_SetString(qpy_model_exc, "Empty element in an array of variables or expressions: assign every element first");
    return -1;
}

// The Python float of a float64 operand (borrowed from the box). Arithmetic loops
// reuse the box of the previous element while the value repeats; comparisons box
// every element they do not compare by value.
struct float_box {
    PyObject *box = nullptr;
    PyObject *get(double v, bool reuse) {
        if (box && reuse && PyFloat_AS_DOUBLE(box) == v) return box;
        Py_XDECREF(box);
        box = PyFloat_FromDouble(v);
        return box;
    }
    ~float_box() { Py_XDECREF(box); }
};

// Elements run in order and the loop stops at the first failure, whose cell is
// left empty and whose exception NumPy raises when the call returns. Operands are
// borrowed from their cells and results stored raw: a cell owns its reference
// (qlv_cell_store), and the loop adds nothing per element to NumPy's protocol.
template <binop Op, pattern P, bool Reuse>
void binary_loop(char **args, const npy_intp *dims, const npy_intp *steps, void *) {
    char *a = args[0], *b = args[1], *r = args[2];
    const npy_intp n = dims[0], sa = steps[0], sb = steps[1], sr = steps[2];
    float_box box;
    for (npy_intp i = 0; i < n; i++, a += sa, b += sb, r += sr) {
        PyObject *x, *y;
        if constexpr (P == FO) {
            x = box.get(*(const double *)a, Reuse);
            y = qlv_cell(b);
            if (x && !y) empty_operand();
        } else if constexpr (P == OF) {
            x = qlv_cell(a);
            if (!x) empty_operand();
            y = x ? box.get(*(const double *)b, Reuse) : nullptr;
        } else {
            x = qlv_cell(a);
            y = qlv_cell(b);
            if (!x || !y) empty_operand();
        }
        PyObject *res = x && y ? Op(x, y) : nullptr;
        qlv_cell_store(r, res);
        if (!res) return;
    }
}

// Comparisons: a model cell against a float64 operand by value, the rest as generic_cmp.
template <int Code, pattern P> void compare_loop(char **args, const npy_intp *dims, const npy_intp *steps, void *d) {
    if constexpr (P != OF) {
        binary_loop<cmp<Code>, P, false>(args, dims, steps, d);
    } else {
        char *a = args[0], *b = args[1], *r = args[2];
        for (npy_intp i = 0; i < dims[0]; i++, a += steps[0], b += steps[1], r += steps[2]) {
            PyObject *x = qlv_cell(a);
            PyObject *res = x ? qlv_compare_number(x, *(const double *)b, Code) : nullptr;
            if (!x) empty_operand();
            qlv_cell_store(r, res);
            if (!res) return;
        }
    }
}

template <unop Op> void unary_loop(char **args, const npy_intp *dims, const npy_intp *steps, void *) {
    char *a = args[0], *r = args[1];
    for (npy_intp i = 0; i < dims[0]; i++, a += steps[0], r += steps[1]) {
        PyObject *x = qlv_cell(a);
        PyObject *res = x ? Op(x) : nullptr;
        if (!x) empty_operand();
        qlv_cell_store(r, res);
        if (!res) return;
    }
}

template <binop Op, pattern P> constexpr PyUFuncGenericFunction arith = binary_loop<Op, P, true>;
template <int Code, pattern P> constexpr PyUFuncGenericFunction compare = compare_loop<Code, P>;

// The three operand patterns of one operation: number-object, object-number, object-object.
#define QLV_LOOPS(kind, name, fn) \
    constexpr PyUFuncGenericFunction name##_fo = kind<fn, FO>, name##_of = kind<fn, OF>, name##_oo = kind<fn, OO>;
QLV_LOOPS(compare, leq_con, Py_LE)
QLV_LOOPS(compare, geq_con, Py_GE)
QLV_LOOPS(compare, eq_con, Py_EQ)
QLV_LOOPS(arith, qlv_arr_add, general_add)
QLV_LOOPS(arith, qlv_arr_sub, general_sub)
QLV_LOOPS(arith, qlv_arr_mul, general_mul)
QLV_LOOPS(arith, qlv_arr_div, general_div)
QLV_LOOPS(arith, qlv_arr_pow, general_pow)
QLV_LOOPS(arith, qlv_arr_and, general_and)
QLV_LOOPS(arith, qlv_arr_or, general_or)
#undef QLV_LOOPS
constexpr PyUFuncGenericFunction qlv_arr_neg = unary_loop<general_neg>;
constexpr PyUFuncGenericFunction qlv_arr_sqr = unary_loop<general_sqr>;

// Type indices of the table: float64, _npvar, _npexpr, object.
enum { TI_DBL = 0, TI_VAR = 1, TI_EXPR = 2, TI_OBJ = 3, TI_NONE = -1 };

struct ufunc_loop_spec {
    int in1_first, in1_last, in2_first, in2_last, out;
    const char *names[17];
    PyUFuncGenericFunction loops[17];
};

const ufunc_loop_spec ufunc_loop_table[] = {
    {TI_VAR,
     TI_EXPR,
     TI_DBL,
     TI_DBL,
     TI_OBJ,
     {"less_equal", "equal", "greater_equal"},
     {leq_con_of, eq_con_of, geq_con_of}},
    {TI_DBL,
     TI_DBL,
     TI_VAR,
     TI_EXPR,
     TI_OBJ,
     {"less_equal", "equal", "greater_equal"},
     {leq_con_fo, eq_con_fo, geq_con_fo}},
    {TI_VAR,
     TI_EXPR,
     TI_VAR,
     TI_EXPR,
     TI_OBJ,
     {"less_equal", "equal", "greater_equal"},
     {leq_con_oo, eq_con_oo, geq_con_oo}},
    {TI_DBL, TI_DBL, TI_VAR, TI_EXPR, TI_EXPR, {"add", "subtract"}, {qlv_arr_add_fo, qlv_arr_sub_fo}},
    {TI_VAR, TI_EXPR, TI_DBL, TI_DBL, TI_EXPR, {"add", "subtract"}, {qlv_arr_add_of, qlv_arr_sub_of}},
    {TI_VAR, TI_EXPR, TI_VAR, TI_EXPR, TI_EXPR, {"add", "subtract"}, {qlv_arr_add_oo, qlv_arr_sub_oo}},
    {TI_VAR, TI_EXPR, TI_NONE, TI_NONE, TI_EXPR, {"negative"}, {qlv_arr_neg}},
    {TI_DBL, TI_DBL, TI_VAR, TI_EXPR, TI_EXPR, {"multiply"}, {qlv_arr_mul_fo}},
    {TI_VAR, TI_EXPR, TI_DBL, TI_DBL, TI_EXPR, {"multiply"}, {qlv_arr_mul_of}},
    {TI_VAR, TI_EXPR, TI_VAR, TI_EXPR, TI_EXPR, {"multiply"}, {qlv_arr_mul_oo}},
    {TI_VAR, TI_EXPR, TI_DBL, TI_DBL, TI_EXPR, {"divide", "true_divide"}, {qlv_arr_div_of, qlv_arr_div_of}},
    {TI_DBL, TI_DBL, TI_VAR, TI_EXPR, TI_EXPR, {"divide", "true_divide"}, {qlv_arr_div_fo, qlv_arr_div_fo}},
    {TI_VAR, TI_EXPR, TI_VAR, TI_EXPR, TI_EXPR, {"divide", "true_divide"}, {qlv_arr_div_oo, qlv_arr_div_oo}},
    {TI_VAR, TI_EXPR, TI_DBL, TI_DBL, TI_EXPR, {"power"}, {qlv_arr_pow_of}},
    {TI_DBL, TI_DBL, TI_VAR, TI_EXPR, TI_EXPR, {"power"}, {qlv_arr_pow_fo}},
    {TI_VAR, TI_EXPR, TI_VAR, TI_EXPR, TI_EXPR, {"power"}, {qlv_arr_pow_oo}},
    {TI_VAR, TI_EXPR, TI_NONE, TI_NONE, TI_EXPR, {"square"}, {qlv_arr_sqr}},
    {TI_DBL, TI_DBL, TI_VAR, TI_EXPR, TI_EXPR, {"bitwise_and"}, {qlv_arr_and_fo}},
    {TI_VAR, TI_EXPR, TI_DBL, TI_DBL, TI_EXPR, {"bitwise_and"}, {qlv_arr_and_of}},
    {TI_VAR, TI_EXPR, TI_VAR, TI_EXPR, TI_EXPR, {"bitwise_and"}, {qlv_arr_and_oo}},
    {TI_DBL, TI_DBL, TI_VAR, TI_EXPR, TI_EXPR, {"bitwise_or"}, {qlv_arr_or_fo}},
    {TI_VAR, TI_EXPR, TI_DBL, TI_DBL, TI_EXPR, {"bitwise_or"}, {qlv_arr_or_of}},
    {TI_VAR, TI_EXPR, TI_VAR, TI_EXPR, TI_EXPR, {"bitwise_or"}, {qlv_arr_or_oo}},
    // Object operands beside model arrays: a single model object on the other
    // side of an operator arrives as an object array, and NumPy's own object
    // loops would turn constraints into truth values.
    {TI_VAR,
     TI_EXPR,
     TI_OBJ,
     TI_OBJ,
     TI_OBJ,
     {"less_equal", "equal", "greater_equal"},
     {leq_con_oo, eq_con_oo, geq_con_oo}},
    {TI_OBJ,
     TI_OBJ,
     TI_VAR,
     TI_EXPR,
     TI_OBJ,
     {"less_equal", "equal", "greater_equal"},
     {leq_con_oo, eq_con_oo, geq_con_oo}},
    {TI_VAR,
     TI_EXPR,
     TI_OBJ,
     TI_OBJ,
     TI_EXPR,
     {"add", "subtract", "multiply", "divide", "true_divide", "power", "bitwise_and", "bitwise_or"},
     {qlv_arr_add_oo, qlv_arr_sub_oo, qlv_arr_mul_oo, qlv_arr_div_oo, qlv_arr_div_oo, qlv_arr_pow_oo, qlv_arr_and_oo,
      qlv_arr_or_oo}},
    {TI_OBJ,
     TI_OBJ,
     TI_VAR,
     TI_EXPR,
     TI_EXPR,
     {"add", "subtract", "multiply", "divide", "true_divide", "power", "bitwise_and", "bitwise_or"},
     {qlv_arr_add_oo, qlv_arr_sub_oo, qlv_arr_mul_oo, qlv_arr_div_oo, qlv_arr_div_oo, qlv_arr_pow_oo, qlv_arr_and_oo,
      qlv_arr_or_oo}},
    {TI_NONE, TI_NONE, TI_NONE, TI_NONE, TI_NONE, {}, {}},
};

}  // namespace

int register_ufunc_loops(PyObject *numpy) {
    const int types[4] = {NPY_DOUBLE, qlv_typenum(qlv_py_env.npvar_dtype), qlv_typenum(qlv_py_env.npexpr_dtype),
                          NPY_OBJECT};
    for (const ufunc_loop_spec *row = ufunc_loop_table; row->in1_first >= 0; row++) {
        for (int k = 0; row->names[k]; k++) {
            nb::object ufunc = nb::steal(PyObject_GetAttrString(numpy, row->names[k]));
            if (!ufunc) return -1;
            for (int a = row->in1_first; a <= row->in1_last; a++)
                for (int b = row->in2_first; b <= row->in2_last; b++) {
                    if (a == 0 && b == 0) continue;
                    int argtypes[3] = {types[a], b < 0 ? types[row->out] : types[b], types[row->out]};
                    // registered for the model type of the pair (the later one when both are)
                    const bool am = a == TI_VAR || a == TI_EXPR, bm = b == TI_VAR || b == TI_EXPR;
                    int user = types[am && bm ? (a > b ? a : b) : am ? a : b];
                    if (PyUFunc_RegisterLoopForType((PyUFuncObject *)ufunc.ptr(), user, row->loops[k], argtypes,
                                                    nullptr) != 0)
                        return -1;
                }
        }
    }
    return 0;
}
