// Inner loops through which NumPy's arithmetic and comparison ufuncs build
// expressions and constraints from arrays of variables and expressions, and
// the table that registers them.
#include "arrays/arrays_internal.h"

#include <cfenv>
#include <cmath>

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

// One operation of the loops: on two cells, and on a cell and a float64 operand (the
// float first when NumLeft), by default through a Python float.
template <binop Op, bool Reuse> struct boxed_op {
    static PyObject *cells(PyObject *a, PyObject *b) { return Op(a, b); }
    template <bool NumLeft> static PyObject *number(PyObject *cell, double v, float_box &box) {
        PyObject *f = box.get(v, Reuse);
        if (!f) return nullptr;
        return NumLeft ? Op(f, cell) : Op(cell, f);
    }
};
template <binop Op> using arith_op = boxed_op<Op, true>;

// Sums and differences of a variable and a float take the float by value.
template <binop Op, bool Sub> struct sum_op : arith_op<Op> {
    template <bool NumLeft> static PyObject *number(PyObject *cell, double v, float_box &box) {
        if (Py_IS_TYPE(cell, &qpy_var_Type) && (NumLeft || v != 0.0))
            return qlv_cell_var_sum_number(cell, v, NumLeft, Sub);
        return arith_op<Op>::template number<NumLeft>(cell, v, box);
    }
};
using add_op = sum_op<qlv_cell_add, false>;
using sub_op = sum_op<qlv_cell_sub, true>;

// Products and quotients take the float by value.
struct mul_op : arith_op<qlv_cell_mul> {
    template <bool NumLeft> static PyObject *number(PyObject *cell, double v, float_box &) {
        return qlv_cell_mul_number(cell, v, NumLeft);
    }
};
struct div_op : arith_op<general_div> {
    template <bool NumLeft> static PyObject *number(PyObject *cell, double v, float_box &box) {
        if constexpr (NumLeft) return arith_op<general_div>::number<true>(cell, v, box);
        return qlv_cell_div_number(cell, v);
    }
};
// Comparisons: a cell against a float by value; a float against a cell boxed anew each time.
template <int Code> struct cmp_op : boxed_op<cmp<Code>, false> {
    template <bool NumLeft> static PyObject *number(PyObject *cell, double v, float_box &box) {
        if constexpr (NumLeft) return boxed_op<cmp<Code>, false>::template number<true>(cell, v, box);
        return qlv_compare_number(cell, v, Code);
    }
};

// Elements run in order and the loop stops at the first failure, whose cell is
// left empty and whose exception NumPy raises when the call returns. Operands are
// borrowed from their cells and results stored raw: a cell owns its reference
// (qlv_cell_store), and the loop adds nothing per element to NumPy's protocol.
template <class Op, pattern P> void binary_loop(char **args, const npy_intp *dims, const npy_intp *steps, void *) {
    char *a = args[0], *b = args[1], *r = args[2];
    const npy_intp n = dims[0], sa = steps[0], sb = steps[1], sr = steps[2];
    float_box box;
    for (npy_intp i = 0; i < n; i++, a += sa, b += sb, r += sr) {
        if (i + kCellsAhead < n) {
            if constexpr (P != FO)
                if (sa) qlv_fetch_cell(a + kCellsAhead * sa);
            if constexpr (P != OF)
                if (sb) qlv_fetch_cell(b + kCellsAhead * sb);
        }
        PyObject *res;
        if constexpr (P == FO) {
            PyObject *y = qlv_cell(b);
            res = y ? Op::template number<true>(y, *(const double *)a, box) : nullptr;
            if (!y) empty_operand();
        } else if constexpr (P == OF) {
            PyObject *x = qlv_cell(a);
            res = x ? Op::template number<false>(x, *(const double *)b, box) : nullptr;
            if (!x) empty_operand();
        } else {
            PyObject *x = qlv_cell(a), *y = qlv_cell(b);
            res = x && y ? Op::cells(x, y) : nullptr;
            if (!x || !y) empty_operand();
        }
        qlv_cell_store(r, res);
        if (!res) return;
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

// The three operand patterns of one operation: number-object, object-number, object-object.
#define QLV_LOOPS(name, op)                                                                            \
    constexpr PyUFuncGenericFunction name##_fo = binary_loop<op, FO>, name##_of = binary_loop<op, OF>, \
                                     name##_oo = binary_loop<op, OO>;
QLV_LOOPS(leq_con, cmp_op<Py_LE>)
QLV_LOOPS(geq_con, cmp_op<Py_GE>)
QLV_LOOPS(eq_con, cmp_op<Py_EQ>)
QLV_LOOPS(qlv_arr_add, add_op)
QLV_LOOPS(qlv_arr_sub, sub_op)
QLV_LOOPS(qlv_arr_mul, mul_op)
QLV_LOOPS(qlv_arr_div, div_op)
QLV_LOOPS(qlv_arr_pow, arith_op<general_pow>)
QLV_LOOPS(qlv_arr_and, arith_op<general_and>)
QLV_LOOPS(qlv_arr_or, arith_op<general_or>)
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

// The arithmetic loops of two operands of the types float64, _npvar and _npexpr that
// make expressions, by ufunc and operand types: the loops qlv_elementwise runs.
struct direct_loop {
    PyObject *ufunc;  // borrowed: NumPy's ufuncs live as long as the process
    int a, b;         // type indices
    PyUFuncGenericFunction fn;
};
constexpr int kDirectMax = 96;
direct_loop direct_loops[kDirectMax];
int direct_count = 0;

void note_direct_loop(PyObject *ufunc, int a, int b, int out, PyUFuncGenericFunction fn) {
    if (out != TI_EXPR || a < TI_DBL || a > TI_EXPR || b < TI_DBL || b > TI_EXPR || direct_count == kDirectMax) return;
    direct_loops[direct_count++] = direct_loop{ufunc, a, b, fn};
}

// An operand of the direct path: a plain array of one of the three types (float64 native
// and aligned), or a Python float or int that float64 holds exactly (as NumPy turns it into
// float64 for these loops). -1 for anything else.
int direct_operand(PyObject *o, PyArrayObject **arr, double *v) {
    *arr = nullptr;
    if (PyFloat_CheckExact(o)) {
        *v = PyFloat_AS_DOUBLE(o);
        return TI_DBL;
    }
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow || (n == -1 && PyErr_Occurred()) || n > (1LL << 53) || n < -(1LL << 53)) {
            PyErr_Clear();
            return -1;
        }
        *v = (double)n;
        return TI_DBL;
    }
    if (!Py_IS_TYPE(o, &PyArray_Type)) return -1;
    PyArrayObject *a = (PyArrayObject *)o;
    PyArray_Descr *d = PyArray_DESCR(a);
    const int tn = d->type_num;
    int t = tn == qlv_typenum(qlv_py_env.npvar_dtype)    ? TI_VAR
            : tn == qlv_typenum(qlv_py_env.npexpr_dtype) ? TI_EXPR
            : tn == NPY_DOUBLE && PyArray_ISNBO(d->byteorder) && PyArray_ISALIGNED(a) ? TI_DBL
                                                                                      : -1;
    if (t >= 0) *arr = a;
    return t;
}

}  // namespace

PyObject *quelvomod_elementwise(PyObject *, PyObject *args) {
    PyObject *ufunc, *a, *b;
    if (!PyArg_UnpackTuple(args, "_elementwise", 3, 3, &ufunc, &a, &b)) return nullptr;
    PyArrayObject *arr[2];
    double num[2];
    const int ta = direct_operand(a, &arr[0], &num[0]), tb = direct_operand(b, &arr[1], &num[1]);
    if (ta < 0 || tb < 0 || (ta == TI_DBL && tb == TI_DBL) || !qlv_py_env.npexpr_dtype) Py_RETURN_NONE;
    // NumPy itself copies nothing for arrays of one shape that are all C-contiguous, and a
    // result of no dimensions is NumPy's scalar: NumPy's way then.
    bool trivial = true, any_dims = false;
    for (int k = 0; k < 2; k++)
        if (arr[k]) {
            any_dims = any_dims || PyArray_NDIM(arr[k]) > 0;
            trivial = trivial && PyArray_IS_C_CONTIGUOUS(arr[k]) &&
                      (!arr[1 - k] || PyArray_SAMESHAPE(arr[k], arr[1 - k]));
        }
    if (trivial || !any_dims) Py_RETURN_NONE;
    PyUFuncGenericFunction fn = nullptr;
    for (int i = 0; i < direct_count && !fn; i++)
        if (direct_loops[i].ufunc == ufunc && direct_loops[i].a == ta && direct_loops[i].b == tb) fn = direct_loops[i].fn;
    if (!fn) Py_RETURN_NONE;

    // The arrays and the result, iterated without buffers; a number is a cell of stride 0.
    PyArrayObject *ops[3];
    npy_uint32 op_flags[3];
    PyArray_Descr *op_dtypes[3] = {nullptr, nullptr, nullptr};
    int pos[2] = {-1, -1}, nop = 0;
    for (int k = 0; k < 2; k++)
        if (arr[k]) {
            pos[k] = nop;
            ops[nop] = arr[k];
            op_flags[nop++] = NPY_ITER_READONLY;
        }
    const int out = nop;
    ops[nop] = nullptr;
    op_dtypes[nop] = (PyArray_Descr *)qlv_py_env.npexpr_dtype;
    op_flags[nop++] = NPY_ITER_WRITEONLY | NPY_ITER_ALLOCATE | NPY_ITER_NO_SUBTYPE;
    NpyIter *it = NpyIter_MultiNew(nop, ops, NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK,
                                   NPY_KEEPORDER, NPY_NO_CASTING, op_flags, op_dtypes);
    if (!it) return nullptr;
    PyObject *result = nullptr;
    if (NpyIter_GetIterSize(it) > 0) {
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
        if (!next) {
            NpyIter_Deallocate(it);
            return nullptr;
        }
        char **data = NpyIter_GetDataPtrArray(it);
        npy_intp *stride = NpyIter_GetInnerStrideArray(it), *size = NpyIter_GetInnerLoopSizePtr(it);
        // NumPy reports the floating-point errors of a loop as np.errstate says: on any, the
        // call goes NumPy's way again (same cells, same result) for NumPy to report them.
        std::feclearexcept(FE_ALL_EXCEPT);
        do {
            char *args[3];
            npy_intp steps[3];
            for (int k = 0; k < 2; k++) {
                args[k] = pos[k] >= 0 ? data[pos[k]] : (char *)&num[k];
                steps[k] = pos[k] >= 0 ? stride[pos[k]] : 0;
            }
            args[2] = data[out];
            steps[2] = stride[out];
            fn(args, size, steps, nullptr);
        } while (!PyErr_Occurred() && next(it));
        if (PyErr_Occurred()) {
            NpyIter_Deallocate(it);
            return nullptr;
        }
        if (std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID)) {
            NpyIter_Deallocate(it);
            Py_RETURN_NONE;
        }
    }
    result = (PyObject *)NpyIter_GetOperandArray(it)[out];
    Py_INCREF(result);
    if (NpyIter_Deallocate(it) != NPY_SUCCEED) Py_CLEAR(result);
    return result;
}

int register_ufunc_loops(PyObject *numpy) {
    direct_count = 0;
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
                    note_direct_loop(ufunc.ptr(), a, b, row->out, row->loops[k]);
                }
        }
    }
    return 0;
}
