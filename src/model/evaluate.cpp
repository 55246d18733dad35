// Numeric evaluation of model objects against a solution: the module function evaluate
// and the walk scan_args_expressions, which problem.getSolution shares.
#include "model_internal.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kDefaultTolerance = 5e-6;

int recursion_error() {
    PyErr_SetString(PyExc_RuntimeError, "Evaluation of expression exceeded recursion depth limit");
    return -1;
}

bool is_text(PyObject *o) { return PyUnicode_Check(o) || PyBytes_Check(o); }

// The problem a variable is resolved against: the solution's, else its owner.
problem_s *problem_for(const var_map *vm, var_s *v) {
    if (vm->problem) return vm->problem;
    if (v->owner && v->owner != QPY_DELETED_OWNER) return v->owner;
    return nullptr;
}

const char kNeedProblem[] =
    "Argument \"problem\" is necessary when passing the solution as a list, array or dict keyed by index";

int evaluate_var(var_s *x, const var_map *vm, double *out) {
    if (vm->kind == 1) {
        problem_s *p = problem_for(vm, x);
        if (!p && x->owner == QPY_DELETED_OWNER)
            return qlv_model_error_i("Variable in quelvo.evaluate has been deleted from the problem");
        if (!p) {
            PyErr_SetString(qpy_interf_exc, kNeedProblem);
            return -1;
        }
        int col;
        if (resolve_var_index(p, (PyObject *)x, &col, "quelvo.evaluate") < 0) return -1;
        if (col < 0 || col >= vm->count) return qlv_model_error_i("Variable cannot be identified within expression");
        *out = vm->values[col];
        return 0;
    }
    // Keys compare by structure, not by building constraints.
    uint8_t saved = qlv_py_env.constraint_ops;
    qlv_py_env.constraint_ops = 0;
    PyObject *hit = PyDict_GetItemWithError(vm->dict, (PyObject *)x);
    qlv_py_env.constraint_ops = saved;
    if (!hit && PyErr_Occurred()) return -1;
    if (!hit) {
        problem_s *p = problem_for(vm, x);
        if (!p) {
            if (x->owner == QPY_DELETED_OWNER) return qlv_model_error_i("Variable has no value");
            PyErr_SetString(qpy_interf_exc, kNeedProblem);
            return -1;
        }
        int col;
        if (resolve_var_index(p, (PyObject *)x, &col, "quelvo.evaluate") < 0) {
            PyErr_Clear();
            return qlv_model_error_i("Variable has no value");
        }
        nb::object key = nb::steal(PyLong_FromLong(col));
        if (!key) return -1;
        hit = PyDict_GetItemWithError(vm->dict, key.ptr());
        if (!hit) return PyErr_Occurred() ? -1 : qlv_model_error_i("Variable has no value");
    }
    double d = PyFloat_AsDouble(hit);
    if (d == -1.0 && PyErr_Occurred()) return -1;
    *out = d;
    return 0;
}

int evaluate_linquad(PyObject *o, const var_map *vm, int depth, double *out);

// A piecewise-linear node: items are the variable, then breakpoints x0, y0, x1, y1, ...
// Below the first breakpoint the first segment is extended, between breakpoints the
// function is interpolated, and from the last breakpoint on the last segment is extended
// (a single breakpoint, or a step at the end, gives the last value).
int evaluate_pwl(PyObject *const *items, Py_ssize_t n, const var_map *vm, int depth, double *out) {
    if (n < 1) return qlv_model_error_i("Unknown nonlinear type");
    double x;
    if (evaluate_linquad(items[0], vm, depth - 1, &x) < 0) return -1;
    Py_ssize_t npts = (n - 1) / 2;
    std::vector<double> px((size_t)npts), py((size_t)npts);
    for (Py_ssize_t i = 0; i < npts; i++)
        if (evaluate_linquad(items[1 + 2 * i], vm, depth - 1, &px[i]) < 0 ||
            evaluate_linquad(items[2 + 2 * i], vm, depth - 1, &py[i]) < 0)
            return -1;
    auto line = [&](Py_ssize_t i, Py_ssize_t j) { return py[i] + (x - px[i]) * (py[j] - py[i]) / (px[j] - px[i]); };
    for (Py_ssize_t i = 0; i < npts; i++) {
        if (px[i] <= x) continue;
        if (i > 0) {
            *out = line(i - 1, i);
            return 0;
        }
        nb::object xv = nb::steal(PyFloat_FromDouble(x));
        if (!xv) return -1;
        if (npts < 2) {
            PyErr_Format(qpy_interf_exc,
                         "Not enough points to extrapolate value of piecewise linear containing fraction for %S = %S",
                         items[0], xv.ptr());
            return -1;
        }
        if (px[0] == px[1]) {
            nb::object b = nb::steal(PyFloat_FromDouble(px[0]));
            if (!b) return -1;
            PyErr_Format(qpy_interf_exc,
                         "Piecewise linear function has discontinuity at first breakpoint %S = %S and can't be "
                         "evaluated at %S",
                         items[0], b.ptr(), xv.ptr());
            return -1;
        }
        *out = line(0, 1);
        return 0;
    }
    if (npts == 0) {
        nb::object xv = nb::steal(PyFloat_FromDouble(x));
        if (xv)
            PyErr_Format(qpy_interf_exc,
                         "Not enough points to extrapolate value of piecewise linear containing fraction for %S = %S",
                         items[0], xv.ptr());
        return -1;
    }
    Py_ssize_t l = npts - 1;
    *out = (npts >= 2 && px[l - 1] != px[l]) ? line(l - 1, l) : py[l];
    return 0;
}

int evaluate_user(nonlin_s *n, const var_map *vm, int depth, double *out) {
    Py_ssize_t k;
    PyObject **items = nonlin_items(n, &k);
    if (k < 1) return qlv_model_error_i("Unknown nonlinear type");
    nb::object args = nb::steal(PyTuple_New(k - 1));
    if (!args) return -1;
    for (Py_ssize_t i = 1; i < k; i++) {
        double v;
        if (evaluate_linquad(items[i], vm, depth - 1, &v) < 0) return -1;
        PyObject *f = PyFloat_FromDouble(v);
        if (!f) return -1;
        PyTuple_SET_ITEM(args.ptr(), i - 1, f);
    }
    nb::object r = nb::steal(PyObject_CallObject(items[0], args.ptr()));
    if (!r) return -1;
    PyObject *v0 = r.ptr();
    if (PyTuple_Check(v0)) {
        if (PyTuple_GET_SIZE(v0) < 1) return qlv_model_error_i("User function must return a value");
        v0 = PyTuple_GET_ITEM(v0, 0);
    }
    double d = PyFloat_AsDouble(v0);
    if (d == -1.0 && PyErr_Occurred()) return -1;
    *out = d;
    return 0;
}

int evaluate_nonlinear(nonlin_s *n, const var_map *vm, int depth, double *out) {
    int op = n->op;
    if (nl_is_user(op)) return evaluate_user(n, vm, depth, out);
    Py_ssize_t k;
    PyObject **items = nonlin_items(n, &k);
    bool single = !PyList_Check(n->args) && !PyTuple_Check(n->args);
    double a = 0.0, b = 0.0;
    if (single && evaluate_linquad(n->args, vm, depth - 1, &a) < 0) return -1;
    if (!single && PyTuple_Check(n->args) && k == 2 && op != NLOP_PWL && op != NLOP_MAX && op != NLOP_MIN &&
        op != NLOP_AND && op != NLOP_OR && op != NLOP_PLUS && op != NLOP_MUL) {
        if (evaluate_linquad(items[0], vm, depth - 1, &a) < 0 || evaluate_linquad(items[1], vm, depth - 1, &b) < 0)
            return -1;
    }
    auto fold = [&](double start, auto &&f) -> int {
        double acc = start;
        for (Py_ssize_t i = 0; i < k; i++) {
            double v;
            if (evaluate_linquad(items[i], vm, depth - 1, &v) < 0) return -1;
            acc = f(acc, v, i);
        }
        *out = acc;
        return 0;
    };
    switch (op) {
    case NLOP_PLUS: return fold(0.0, [](double s, double v, Py_ssize_t) { return s + v; });
    case NLOP_MUL: return fold(1.0, [](double s, double v, Py_ssize_t) { return s * v; });
    case NLOP_MINUS: *out = a - b; return 0;
    case NLOP_DIV:
        if (b == 0.0) {
            PyErr_SetString(PyExc_ZeroDivisionError,
                            "Division by zero in evaluation of expression containing fraction");
            return -1;
        }
        *out = a / b;
        return 0;
    case NLOP_POW: *out = std::pow(a, b); return 0;
    case NLOP_UMINUS: *out = -a; return 0;
    case NLOP_EXP: *out = std::exp(a); return 0;
    case NLOP_LOG: *out = std::log(a); return 0;
    case NLOP_LOG10: *out = std::log(a) / 2.302585092994046; return 0;
    case NLOP_SIN: *out = std::sin(a); return 0;
    case NLOP_COS: *out = std::cos(a); return 0;
    case NLOP_TAN: *out = std::tan(a); return 0;
    case NLOP_ASIN: *out = std::asin(a); return 0;
    case NLOP_ACOS: *out = std::acos(a); return 0;
    case NLOP_ATAN: *out = std::atan(a); return 0;
    case NLOP_ERF: *out = std::erf(a); return 0;
    case NLOP_ERFC: *out = std::erfc(a); return 0;
    case NLOP_ABS: *out = std::fabs(a); return 0;
    case NLOP_SQRT: *out = std::sqrt(a); return 0;
    case NLOP_SIGN: *out = a > 0.0 ? 1.0 : a < 0.0 ? -1.0 : 0.0; return 0;
    case NLOP_MAX: return fold(-INFINITY, [](double s, double v, Py_ssize_t i) { return i == 0 || v > s ? v : s; });
    case NLOP_MIN: return fold(INFINITY, [](double s, double v, Py_ssize_t i) { return i == 0 || v < s ? v : s; });
    case NLOP_AND:
    case NLOP_OR: {
        double t = qlv_logical_tolerance();
        if (t == -1.0 && PyErr_Occurred()) return -1;
        bool is_and = op == NLOP_AND;
        for (Py_ssize_t i = 0; i < k; i++) {
            double v;
            if (evaluate_linquad(items[i], vm, depth - 1, &v) < 0) return -1;
            if (is_and && v <= t) return *out = 0.0, 0;
            if (!is_and && v > 1.0 - t) return *out = 1.0, 0;
        }
        *out = is_and ? 1.0 : 0.0;
        return 0;
    }
    case NLOP_PWL: return evaluate_pwl(items, k, vm, depth, out);
    default: return qlv_model_error_i("Unknown nonlinear type");
    }
}

int evaluate_linquad(PyObject *o, const var_map *vm, int depth, double *out) {
    if (depth < 1) return recursion_error();
    switch (qlv_kind(o)) {
    case EXPR_NUMBER: {
        double d = qlv_number(o);
        if (QLV_NUMBER_FAILED(d)) return -1;
        *out = d;
        return 0;
    }
    case EXPR_VAR: return evaluate_var(QLV_VAR(o), vm, out);
    case EXPR_LINTERM: {
        double v;
        if (evaluate_var(QLV_LIN(o)->var, vm, &v) < 0) return -1;
        *out = QLV_LIN(o)->coef * v;
        return 0;
    }
    case EXPR_QUADTERM: {
        quadterm_s *q = QLV_QUAD(o);
        double v1, v2;
        if (evaluate_var(q->first_var, vm, &v1) < 0) return -1;
        if (q->second_var == q->first_var)
            v2 = v1;
        else if (evaluate_var(q->second_var, vm, &v2) < 0)
            return -1;
        *out = q->coef * v1 * v2;
        return 0;
    }
    case EXPR_EXPRESSION: {
        expression_s *e = QLV_EXPR(o);
        double s = e->constant, v, w;
        if (e->lin)
            for (auto &kv : e->lin->t) {
                if (evaluate_var(kv.first, vm, &v) < 0) return -1;
                s += kv.second * v;
            }
        if (qlv_quad_each(e->quad, [&](var_s *x, var_s *y, double c) {
                if (evaluate_var(x, vm, &v) < 0) return -1;
                if (y == x)
                    w = v;
                else if (evaluate_var(y, vm, &w) < 0)
                    return -1;
                s += c * v * w;
                return 0;
            }) < 0)
            return -1;
        *out = s;
        return 0;
    }
    case EXPR_NONLINEAR: {
        if (Py_EnterRecursiveCall(" while evaluating an expression")) return -1;
        int rc = evaluate_nonlinear((nonlin_s *)o, vm, depth, out);
        Py_LeaveRecursiveCall();
        return rc;
    }
    default: return qlv_model_error_i("Evaluation of object of incorrect type");
    }
}

PyObject *evaluate_object(PyObject *o, const var_map *vm, int query, int depth);

// An array of model objects gives a float64 array of the same shape.
PyObject *evaluate_array(PyObject *a, const var_map *vm, int depth) {
    nb::object dtype = nb::steal(PyObject_GetAttrString(a, "dtype"));
    nb::object type = dtype ? nb::steal(PyObject_GetAttrString(dtype.ptr(), "type")) : nb::object();
    nb::object kind = dtype ? nb::steal(PyObject_GetAttrString(dtype.ptr(), "kind")) : nb::object();
    if (!type || !kind) return nullptr;
    PyObject *t = type.ptr();
    const char *ks = PyUnicode_AsUTF8(kind.ptr());
    bool ok = t == (PyObject *)&qpy_nonlinear_Type || t == (PyObject *)&qpy_expression_Type ||
              t == (PyObject *)&qpy_quadterm_Type || t == (PyObject *)&qpy_linterm_Type ||
              t == (PyObject *)&qpy_var_Type || (ks && ks[0] == 'O');
    if (!ok)
        return qlv_interf_error(
            "quelvo.evaluate() requires one or more Python objects;\nNumPy arrays must have object dtype.");
    nb::object np = nb::steal(PyImport_ImportModule("numpy"));
    nb::object shape = nb::steal(PyObject_GetAttrString(a, "shape"));
    nb::object out =
        np && shape ? nb::steal(PyObject_CallMethod(np.ptr(), "empty", "Os", shape.ptr(), "float64")) : nb::object();
    nb::object flat = nb::steal(PyObject_CallMethod(a, "reshape", "i", -1));
    if (!out || !flat) return nullptr;
    Py_ssize_t n = PyObject_Length(flat.ptr());
    if (n < 0) return nullptr;
    std::vector<double> vals((size_t)n);
    for (Py_ssize_t i = 0; i < n; i++) {
        nb::object item = nb::steal(PySequence_GetItem(flat.ptr(), i));
        if (!item || evaluate_linquad(item.ptr(), vm, depth - 1, &vals[i]) < 0) return nullptr;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(out.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) < 0) return nullptr;
    if (n) memcpy(view.buf, vals.data(), (size_t)n * sizeof(double));
    PyBuffer_Release(&view);
    return out.release().ptr();
}

// A column given by index or name in a solution query.
PyObject *query_column(PyObject *o, const var_map *vm) {
    int col = -1;
    if (is_text(o)) {
        std::string name;
        if (qpy_objToString(o, name) < 0) return nullptr;
        if (QPY_CALL(QLVOgetindex, vm->problem, 2, name.c_str(), &col) < 0) return nullptr;
    } else {
        long long v = PyLong_AsLongLong(o);
        if (v == -1 && PyErr_Occurred()) return nullptr;
        col = v < 0 || v > INT32_MAX ? -1 : (int)v;
    }
    // The bound is the value buffer's length, which is what was read.
    if (col < 0 || col >= vm->count)
        return qlv_interf_error("Call to quelvo.problem.getSolution() contains an out-of-range index");
    return PyFloat_FromDouble(vm->values[col]);
}

PyObject *evaluate_object(PyObject *o, const var_map *vm, int query, int depth) {
    bool text = is_text(o);
    bool container = PyList_Check(o) || PyTuple_Check(o) || PyDict_Check(o) || qlv_is_ndarray(o) ||
                     (!text && qlv_kind(o) == EXPR_INVALID && PySequence_Check(o));
    if (!container && !text && qlv_kind(o) == EXPR_INVALID) {
        PyErr_SetString(PyExc_RuntimeError, "Cannot evaluate object");
        return nullptr;
    }
    if (depth < 1) return recursion_error(), nullptr;
    if (PyTuple_Check(o)) {
        Py_ssize_t n = PyTuple_GET_SIZE(o);
        nb::object r = nb::steal(PyTuple_New(n));
        if (!r) return nullptr;
        for (Py_ssize_t i = 0; i < n; i++) {
            PyObject *v = evaluate_object(PyTuple_GET_ITEM(o, i), vm, query, depth - 1);
            if (!v) return nullptr;
            PyTuple_SET_ITEM(r.ptr(), i, v);
        }
        return r.release().ptr();
    }
    if (PyDict_Check(o)) {
        nb::object r = nb::steal(PyDict_New());
        if (!r) return nullptr;
        PyObject *k, *v;
        Py_ssize_t pos = 0;
        while (PyDict_Next(o, &pos, &k, &v)) {
            nb::object e = nb::steal(evaluate_object(v, vm, query, depth - 1));
            if (!e || PyDict_SetItem(r.ptr(), k, e.ptr()) < 0) return nullptr;
        }
        return r.release().ptr();
    }
    if (qlv_is_ndarray(o)) return evaluate_array(o, vm, depth);
    if (container) {
        nb::object seq = nb::steal(PySequence_Fast(o, "Cannot evaluate object"));
        if (!seq) return nullptr;
        Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
        nb::object r = nb::steal(PyList_New(n));
        if (!r) return nullptr;
        for (Py_ssize_t i = 0; i < n; i++) {
            PyObject *v = evaluate_object(PySequence_Fast_GET_ITEM(seq.ptr(), i), vm, query, depth - 1);
            if (!v) return nullptr;
            PyList_SET_ITEM(r.ptr(), i, v);
        }
        return r.release().ptr();
    }
    if (query && (text || qpy_isIntegerObject(o))) return query_column(o, vm);
    if (text) return qlv_interf_error("Call to quelvo.evaluate cannot contain strings as arguments");
    double d;
    if (evaluate_linquad(o, vm, depth, &d) < 0) return nullptr;
    return PyFloat_FromDouble(d);
}

}  // namespace

double qlv_logical_tolerance() {
    PyObject *dict = qlv_py_env.ctrl_module ? qlv_py_env.ctrl_module_dict : nullptr;
    if (!dict || !PyDict_Check(dict)) return kDefaultTolerance;
    PyObject *v = PyDict_GetItemString(dict, "miptol");
    if (!v) return kDefaultTolerance;
    return PyFloat_AsDouble(v);
}

PyObject *scan_args_expressions(PyObject *args, var_map *vm, int query) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) return nullptr;
    if (n == 1) return evaluate_object(PyTuple_GET_ITEM(args, 0), vm, query, QLV_NL_DEPTH);
    return evaluate_object(args, vm, query, QLV_NL_DEPTH + 1);
}

PyObject *quelvomod_evaluate(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *const kw[] = {"problem", "solution", nullptr};
    PyObject *prob = Py_None, *sol = Py_None;
    nb::object empty = nb::steal(PyTuple_New(0));
    if (!empty || !PyArg_ParseTupleAndKeywords(empty.ptr(), kwargs, "|OO", (char **)kw, &prob, &sol)) return nullptr;
    if (prob == Py_None && sol == Py_None)
        return qlv_interf_error("quelvo.evaluate() requires at least one of the two arguments \"solution\" and "
                                "\"problem\".\nSee the documentation of quelvo.evaluate for details.");
    var_map vm{nullptr, nullptr, 0, nullptr, 1};
    int ncols = -1;
    PyObject *result = nullptr;
    if (prob != Py_None) {
        if (!qpy_isProblem(prob)) return qlv_interf_error("Argument \"problem\" must be an quelvo.problem object");
        vm.problem = (problem_s *)prob;
        if (checkProblemIsInitialized(vm.problem) < 0) return nullptr;
        if (QPY_CALL(QLVOgetintattrib, vm.problem, QLVO_INPUTCOLS, &ncols) < 0) return nullptr;
    }
    if (sol == Py_None) {
        if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap,
                                             (size_t)(ncols > 0 ? ncols : 1) * sizeof(double), &vm.values) != 0)
            return nullptr;
        int status = 0;
        if (ncols > 0 && QPY_CALL(QLVOgetsolution, vm.problem, &status, vm.values, 0, ncols - 1) < 0) goto exit;
        if (status != 1 && status != 2) {
            qlv_model_error("Solution is not available");
            goto exit;
        }
        vm.count = ncols;
    } else if (PyDict_Check(sol)) {
        vm.kind = 0;
        vm.dict = sol;
    } else if (PyList_Check(sol) || qlv_is_ndarray(sol)) {
        int64_t count = ncols;
        if (conv_obj2arr(vm.problem, &count, sol, (void **)&vm.values, QPY_CONV_DBL) < 0) goto exit;
        vm.count = (int32_t)count;
    } else {
        return qlv_interf_error("Argument \"solution\" must be a dictionary, a list, or a one-dimensional NumPy "
                                "array.\nSee the documentation for quelvo.evaluate");
    }
    result = scan_args_expressions(args, &vm, 0);
exit:
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &vm.values);
    if (!result) setQlvoErrIfNull(vm.problem ? prob : nullptr, nullptr);
    return result;
}
