// The module's mathematical functions, max and min, piecewise-linear functions and user
// functions; the registration of user functions with the nonlinear companion and the native
// functions through which the solver calls them.
#include "model_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

/* ------------------------------------------------------------------ */
/* Mathematical functions                                               */
/* ------------------------------------------------------------------ */

// name, operation, value for a number x.
#define QLV_MATH_FUNCTIONS(X)                              \
    X(sin, NLOP_SIN, std::sin(x))                          \
    X(cos, NLOP_COS, std::cos(x))                          \
    X(tan, NLOP_TAN, std::tan(x))                          \
    X(asin, NLOP_ASIN, std::asin(x))                       \
    X(acos, NLOP_ACOS, std::acos(x))                       \
    X(atan, NLOP_ATAN, std::atan(x))                       \
    X(exp, NLOP_EXP, std::exp(x))                          \
    X(log, NLOP_LOG, std::log(x))                          \
    X(log10, NLOP_LOG10, std::log(x) * 0.4342944819032518) \
    X(abs, NLOP_ABS, std::fabs(x))                         \
    X(sqrt, NLOP_SQRT, std::sqrt(x))                       \
    X(sign, NLOP_SIGN, x<0.0 ? -1.0 : x> 0.0 ? 1.0 : 0.0)  \
    X(erf, NLOP_ERF, std::erf(x))                          \
    X(erfc, NLOP_ERFC, std::erfc(x))

namespace {

using math_fn = double (*)(double);

PyObject *math_apply(PyObject *a, int op, math_fn f);

// The function over every element of an array: numbers give a float64 array (integer
// arrays are converted first, so that nothing is truncated), anything else an object
// array of the elementwise results.
PyObject *vector_compose_op(PyObject *a, int op, math_fn f) {
    nb::object dtype = nb::steal(PyObject_GetAttrString(a, "dtype"));
    nb::object kind = dtype ? nb::steal(PyObject_GetAttrString(dtype.ptr(), "kind")) : nb::object();
    const char *k = kind ? PyUnicode_AsUTF8(kind.ptr()) : nullptr;
    if (!k) {
        if (!PyErr_Occurred()) qlv_model_error("Cannot iterate on sequence of arguments");
        return nullptr;
    }
    bool numeric = k[0] && strchr("biuf", k[0]);
    nb::object out = nb::steal(PyObject_CallMethod(a, "astype", "s", numeric ? "float64" : "O"));
    if (!out) {
        if (!PyErr_Occurred()) qlv_model_error("Cannot iterate on sequence of arguments");
        return nullptr;
    }
    if (numeric) {
        Py_buffer view;
        if (PyObject_GetBuffer(out.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0)
            return nullptr;
        double *d = (double *)view.buf;
        for (Py_ssize_t i = 0, n = view.len / (Py_ssize_t)sizeof(double); i < n; i++) d[i] = f(d[i]);
        PyBuffer_Release(&view);
        return out.release().ptr();
    }
    nb::object flat = nb::steal(PyObject_CallMethod(out.ptr(), "reshape", "i", -1));
    Py_ssize_t n = flat ? PyObject_Length(flat.ptr()) : -1;
    if (n < 0) {
        if (!PyErr_Occurred()) qlv_model_error("Cannot iterate on sequence of arguments");
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; i++) {
        nb::object item = nb::steal(PySequence_GetItem(flat.ptr(), i));
        nb::object r = item ? nb::steal(math_apply(item.ptr(), op, f)) : nb::object();
        if (!r || PySequence_SetItem(flat.ptr(), i, r.ptr()) < 0) return nullptr;
    }
    return out.release().ptr();
}

PyObject *math_apply(PyObject *a, int op, math_fn f) {
    if (qlv_is_ndarray(a)) return vector_compose_op(a, op, f);
    if (isNumberLike(a)) {
        double x = qlv_number(a);
        return QLV_NUMBER_FAILED(x) ? nullptr : PyFloat_FromDouble(f(x));
    }
    return nonlin_instantiate_checked(0, op, a);
}

}  // namespace

#define QLV_MATH_DEFINE(name, op, value)                                    \
    PyObject *quelvomod_##name(PyObject *, PyObject *a) {                   \
        return math_apply(a, op, [](double x) -> double { return value; }); \
    }
QLV_MATH_FUNCTIONS(QLV_MATH_DEFINE)
#undef QLV_MATH_DEFINE

/* ------------------------------------------------------------------ */
/* max and min                                                          */
/* ------------------------------------------------------------------ */

// The operands of max or min: *count and a new reference to one object (the single
// operand, or a list or tuple of several). 0, or -1 with an exception.
static int nonlin_minmax_args(PyObject *args, Py_ssize_t *count, PyObject **out) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    *out = nullptr;
    *count = 0;
    if (n >= 2) {
        *count = n;
        *out = Py_NewRef(args);
        return 0;
    }
    if (n == 0) return 0;
    PyObject *a = PyTuple_GET_ITEM(args, 0);
    PyObject *single = nullptr;
    if (PyList_Check(a) || PyTuple_Check(a)) {
        Py_ssize_t k = PySequence_Fast_GET_SIZE(a);
        if (k == 0) return 0;
        if (k > 1) {
            *count = k;
            *out = Py_NewRef(a);
            return 0;
        }
        single = Py_NewRef(PySequence_Fast_GET_ITEM(a, 0));
    } else if (qlv_is_ndarray(a)) {
        nb::object size = nb::steal(PyObject_GetAttrString(a, "size"));
        nb::object ndim = nb::steal(PyObject_GetAttrString(a, "ndim"));
        Py_ssize_t k = size ? PyLong_AsSsize_t(size.ptr()) : -1;
        long nd = ndim ? PyLong_AsLong(ndim.ptr()) : -1;
        if (k < 0 || nd < 0) return -1;
        if (nd > 64) return qlv_model_error_i("Array has far too many dimensions to be used in a nonlinear expression");
        if (k == 0) return 0;
        if (k > 1) {
            if (nd != 1) return qlv_model_error_i("Only a 1-dimensional array can be used in a nonlinear expression");
            *count = k;
            *out = PyObject_CallMethod(a, "tolist", nullptr);
            return *out ? 0 : -1;
        }
        single = PyObject_CallMethod(a, "item", nullptr);
        if (!single) return -1;
    } else if (qlv_kind(a) == EXPR_INVALID && PySequence_Check(a)) {
        // Read once: the items read, not what __len__ claims, are the count.
        nb::object list = nb::steal(PySequence_List(a));
        if (!list) return -1;
        Py_ssize_t k = PyList_GET_SIZE(list.ptr());
        if (k == 0) return 0;
        if (k > 1) {
            *count = k;
            *out = list.release().ptr();
            return 0;
        }
        single = Py_NewRef(PyList_GET_ITEM(list.ptr(), 0));
    } else {
        single = Py_NewRef(a);
    }
    if (qlv_kind(single) == EXPR_INVALID) {
        Py_DECREF(single);
        return qlv_model_error_i("Incorrect argument for expression");
    }
    *count = 1;
    *out = single;
    return 0;
}

static PyObject *minmax(PyObject *args, int op, const char *name) {
    Py_ssize_t count;
    PyObject *o;
    if (nonlin_minmax_args(args, &count, &o) < 0) {
        PyErr_Clear();
        return PyErr_Format(qpy_model_exc, "Incorrect argument for quelvo.%s function", name);
    }
    if (count == 0) return PyErr_Format(qpy_model_exc, "The function quelvo.%s must have at least one argument", name);
    if (count == 1) return o;
    PyObject *r = nonlin_instantiate_checked(1, op, o);
    Py_DECREF(o);
    return r;
}

PyObject *quelvomod_max(PyObject *, PyObject *args) { return minmax(args, NLOP_MAX, "max"); }
PyObject *quelvomod_min(PyObject *, PyObject *args) { return minmax(args, NLOP_MIN, "min"); }

/* ------------------------------------------------------------------ */
/* user                                                                 */
/* ------------------------------------------------------------------ */

PyObject *quelvomod_user(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *const kw[] = {"derivatives", nullptr};
    PyObject *deriv = nullptr;
    nb::object none = nb::steal(PyTuple_New(0));
    if (!none || !PyArg_ParseTupleAndKeywords(none.ptr(), kwargs, "|$O", (char **)kw, &deriv)) return nullptr;
    if (PyTuple_GET_SIZE(args) < 2)
        return qlv_interf_error("quelvo.user expects a function and at least one argument expression");
    if (!PyCallable_Check(PyTuple_GET_ITEM(args, 0))) return qlv_interf_error("Invalid function passed to quelvo.user");
    int op = NLOP_USER;
    if (deriv && deriv != Py_None) {
        if (PyUnicode_Check(deriv)) {
            const char *s = PyUnicode_AsUTF8(deriv);
            if (!s) return nullptr;
            if (!strcmp(s, "ondemand"))
                op = NLOP_USER_ONDEMAND;
            else if (!strcmp(s, "always"))
                op = NLOP_USER_DERIV;
            else if (!strcmp(s, "never") || !*s)
                op = NLOP_USER;
            else
                return PyErr_Format(qpy_interf_exc, "Unknown value for argument derivatives: %s", s);
        } else {
            int t = PyObject_IsTrue(deriv);
            if (t < 0) return nullptr;
            op = t ? NLOP_USER_DERIV : NLOP_USER;
        }
    }
    return nonlin_instantiate_checked(1, op, args);
}

/* ------------------------------------------------------------------ */
/* pwl                                                                  */
/* ------------------------------------------------------------------ */

namespace {

struct interval {
    double a, b, va, vb;
};

bool is_inf_value(double v) { return std::fabs(v) >= 1e20; }

}  // namespace

PyObject *quelvomod_pwl(PyObject *, PyObject *d) {
    if (!PyDict_Check(d))
        return qlv_model_error("Function quelvo.pwl only accepts a dictionary; a call must be for example "
                               "quelvo.pwl({(1,4): 2*x+1, (4,6): 4*x+5, ...})");
    std::vector<interval> pieces;
    pieces.reserve((size_t)PyDict_GET_SIZE(d));
    PyObject *var = nullptr;  // borrowed from the dictionary
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        if (key == Py_None) {
            if (!qlv_is_var(value))
                return PyErr_Format(qpy_model_exc,
                                    "Tuple (None, Obj) must have an quelvo.var() object as Obj, found <%S>", value);
            var = value;
            continue;
        }
        if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2)
            return PyErr_Format(qpy_model_exc,
                                "All keys in the dictionary argument of quelvo.pwl must be two-tuples; <%S> is not",
                                key);
        PyObject *ka = PyTuple_GET_ITEM(key, 0), *kb = PyTuple_GET_ITEM(key, 1);
        double a = 0.0, b = 0.0;
        bool ok = isNumberLike(ka) && isNumberLike(kb);
        if (ok) {
            a = qlv_number(ka);
            b = qlv_number(kb);
            if (QLV_NUMBER_FAILED(a) || QLV_NUMBER_FAILED(b)) return nullptr;
            ok = a <= b;  // equal ends are accepted
        }
        if (!ok)
            return PyErr_Format(
                qpy_model_exc,
                "All keys in the dictionary argument of quelvo.pwl must be two-tuples with two constant "
                "numbers: [a,b] such that a<b; <%S> is not",
                key);
        double c = 0.0, m = 0.0;
        PyObject *pv = nullptr;
        switch (qlv_kind(value)) {
        case EXPR_NUMBER:
            c = qlv_number(value);
            if (QLV_NUMBER_FAILED(c)) return nullptr;
            break;
        case EXPR_VAR: m = 1.0, pv = value; break;
        case EXPR_LINTERM: m = QLV_LIN(value)->coef, pv = (PyObject *)QLV_LIN(value)->var; break;
        case EXPR_EXPRESSION: {
            expression_s *e = QLV_EXPR(value);
            size_t nl = e->lin ? e->lin->t.size() : 0;
            if (nl >= 2)
                return PyErr_Format(qpy_model_exc,
                                    "Expression %S not suitable for a piecewise linear function; it must contain one "
                                    "variable only",
                                    value);
            c = e->constant;
            if (nl == 1) {
                auto it = e->lin->t.begin();
                pv = (PyObject *)it->first;
                m = it->second;
            }
            break;
        }
        default:
            return PyErr_Format(qpy_model_exc,
                                "Expression %S not suitable for a piecewise linear function; it must be a constant or "
                                "a linear function",
                                value);
        }
        if (pv) {
            if (var && var != pv) {
                char ends[80];
                snprintf(ends, sizeof ends, "[%g,%g]", a, b);
                return PyErr_Format(qpy_model_exc,
                                    "Expression in %s interval contains variable %S while another variable has "
                                    "been used in the same function",
                                    ends, pv);
            }
            var = pv;
        }
        interval iv{a, b, c + a * m, c + b * m};
        // Unbounded ends: a finite stretch of 0.88 on the open side keeps the slope.
        if ((is_inf_value(iv.va) || iv.a <= -1e20) && !is_inf_value(iv.vb) && iv.b < 1e20) {
            iv.a = iv.b - 0.88;
            iv.va = c + iv.a * m;
        }
        if ((is_inf_value(iv.vb) || iv.b >= 1e20) && !is_inf_value(iv.va) && iv.a > -1e20) {
            iv.b = iv.a + 0.88;
            iv.vb = c + iv.b * m;
        }
        pieces.push_back(iv);
    }
    if (!var)
        return PyErr_Format(qpy_model_exc,
                            "No variable specified for this piecewise linear function: %S; Are all values constant? "
                            "If so, add a key-value pair (None: x) to the dictionary with the variable associated to "
                            "the piecewise linear",
                            d);
    std::stable_sort(pieces.begin(), pieces.end(), [](const interval &x, const interval &y) { return x.a < y.a; });
    for (size_t i = 0; i + 1 < pieces.size(); i++)
        if (pieces[i].b > pieces[i + 1].a) {
            nb::object f[4] = {nb::steal(PyFloat_FromDouble(pieces[i].a)), nb::steal(PyFloat_FromDouble(pieces[i].b)),
                               nb::steal(PyFloat_FromDouble(pieces[i + 1].a)),
                               nb::steal(PyFloat_FromDouble(pieces[i + 1].b))};
            for (auto &o : f)
                if (!o) return nullptr;
            return PyErr_Format(qpy_model_exc, "Interval [%S,%S] overlaps with [%S,%S] in piecewise linear function",
                                f[0].ptr(), f[1].ptr(), f[2].ptr(), f[3].ptr());
        }
    nb::object list = nb::steal(PyList_New(0));
    if (!list || PyList_Append(list.ptr(), var) < 0) return nullptr;
    auto point = [&](double x, double y) {
        nb::object px = nb::steal(PyFloat_FromDouble(x)), py = nb::steal(PyFloat_FromDouble(y));
        return px && py && PyList_Append(list.ptr(), px.ptr()) == 0 && PyList_Append(list.ptr(), py.ptr()) == 0;
    };
    for (size_t i = 0; i < pieces.size(); i++) {
        const interval &p = pieces[i];
        if (!point(p.a, p.va)) return nullptr;
        bool last = i + 1 == pieces.size();
        bool gap = !last && (p.b < pieces[i + 1].a - 1e-6 || std::fabs(p.vb - pieces[i + 1].va) > 1e-6);
        if ((last || gap) && !point(p.b, p.vb)) return nullptr;
    }
    return nonlin_instantiate_checked(1, NLOP_PWL, list.ptr());
}

/* ------------------------------------------------------------------ */
/* User-function registrations                                          */
/* ------------------------------------------------------------------ */

struct userfunc_s {
    QSLPprob slp;        // the nonlinear companion the function is registered with
    PyObject *callable;  // owned for the life of the entry
    int32_t nargs;
    int32_t id;
    problem_s *owner;  // not owned: the problem whose map holds this record
};

struct userfuncmap {
    std::vector<userfunc_s *> entries;
};

static userfunc_s *userfuncmap_get(userfuncmap *m, PyObject *callable, int nargs) {
    for (userfunc_s *u : m->entries)
        if (u->callable == callable && u->nargs == nargs) return u;
    return nullptr;
}

void userfuncmap_free(userfuncmap **m) {
    if (!*m) return;
    for (userfunc_s *u : (*m)->entries) {
        Py_XDECREF(u->callable);
        qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &u);
    }
    delete *m;
    *m = nullptr;
}

// Registers every user function of src again on dst, in the library's order so that the
// ids in the copied formulas name the same functions, each with a record of dst: records
// of src as contexts would outlive src's release.
int userfuncs_copy(problem_s *dst, problem_s *src) {
    userfuncmap *&dfuncs = qpy_problem_userfuncs(dst), *sfuncs = qpy_problem_userfuncs(src);
    QSLPprob dslp = qpy_problem_slphandle(dst), sslp = qpy_problem_slphandle(src);
    if (!sfuncs || sfuncs->entries.empty()) return 0;
    if (!dslp || !sslp) return qlv_model_error_i("Cannot copy user functions");
    if (!dfuncs && !(dfuncs = new (std::nothrow) userfuncmap)) return qlv_model_error_i("Out of memory");
    for (int id = 1;; ++id) {
        const char *name = nullptr;
        int type = 0, nin = 0;
        void *fn = nullptr, *ctx = nullptr;
        if (QSLPgetuserfunction(sslp, id, &name, &type, &nin, &fn, &ctx) != 0) break;  // past the last id
        userfunc_s *su = nullptr;
        for (userfunc_s *e : sfuncs->entries)
            if (e == ctx) su = e;
        userfunc_s *u = nullptr;
        if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, sizeof(userfunc_s), &u) != 0) return -1;
        *u = {dslp, nullptr, nin, 0, dst};
        int newid = 0;
        if (QPY_CALL(QSLPadduserfunction, dst, name, type, nin, 1, 0, fn, su ? (void *)u : ctx, &newid) < 0) {
            qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &u);
            return -1;
        }
        if (!su) {  // not one of ours: the library's context is kept as it was
            qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &u);
            continue;
        }
        u->id = newid;
        u->nargs = su->nargs;
        u->callable = Py_NewRef(su->callable);
        try {
            dfuncs->entries.push_back(u);
        } catch (...) {
            return qlv_model_error_i("Out of memory");  // u stays alive as the library's context
        }
        if (newid != id) return qlv_model_error_i("Cannot copy user functions");
    }
    PyErr_Clear();
    return 0;
}

/* ---- native functions called by the solver ---- */

// Stores the pending exception on the problem, to be raised when the solve returns: the
// thread may be a solver thread whose thread state is thrown away afterwards.
static void userfunc_fail(userfunc_s *u) {
    if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "User function failed");
    saveException(u->owner, "user function");
    PyErr_Clear();
}

static int qpy_generic_user_function(const double *values, const double *deltas, double *value, double *derivs,
                                     int pass_deltas, userfunc_s *u) {
    PyGILState_STATE g = PyGILState_Ensure();
    int n = u->nargs, status = 1;
    {
        nb::object args = nb::steal(PyTuple_New(pass_deltas ? 2 * n : n));
        nb::object res;
        if (!args) goto done;
        for (int i = 0; i < n; i++) {
            PyObject *v = PyFloat_FromDouble(values[i]);
            if (!v) goto done;
            PyTuple_SET_ITEM(args.ptr(), i, v);
            if (pass_deltas) {
                PyObject *dv = PyFloat_FromDouble(deltas ? deltas[i] : 0.0);
                if (!dv) goto done;
                PyTuple_SET_ITEM(args.ptr(), n + i, dv);
            }
        }
        res = nb::steal(PyObject_CallObject(u->callable, args.ptr()));
        if (!res) goto done;
        if (deltas && (!PyTuple_Check(res.ptr()) || PyTuple_GET_SIZE(res.ptr()) < n + 1)) {
            PyErr_SetString(qpy_model_exc, "User function must return a tuple containing result and all derivatives");
            goto done;
        }
        PyObject *v0 = PyTuple_Check(res.ptr()) ? PyTuple_GET_ITEM(res.ptr(), 0) : res.ptr();
        double d = PyFloat_AsDouble(v0);
        if (d == -1.0 && PyErr_Occurred()) goto done;
        *value = d;
        if (deltas)
            for (int i = 1; i <= n; i++) {
                PyObject *it = PyTuple_GET_ITEM(res.ptr(), i);
                if (deltas[i - 1] == 0.0 && !PyFloat_Check(it)) continue;
                double di = PyFloat_AsDouble(it);
                if (di == -1.0 && PyErr_Occurred()) goto done;
                if (derivs) derivs[i - 1] = di;
            }
        status = 0;
    }
done:
    if (status) userfunc_fail(u);
    PyGILState_Release(g);
    return status;
}

static double QLVO_CC qpy_generic_user_function_no_derivative(const double *values, void *ctx) {
    userfunc_s *u = (userfunc_s *)ctx;
    double v = 0.0;
    if (qpy_generic_user_function(values, nullptr, &v, nullptr, 0, u) != 0) {
        QSLPsetfunctionerror(u->slp);
        return NAN;
    }
    return v;
}

static int QLVO_CC qpy_generic_user_function_with_derivative(const double *values, const double *deltas, double *value,
                                                             double *derivs, void *ctx) {
    return qpy_generic_user_function(values, deltas, value, derivs, 0, (userfunc_s *)ctx);
}

static int QLVO_CC qpy_generic_user_function_with_optional_derivative(const double *values, const double *deltas,
                                                                      double *value, double *derivs, void *ctx) {
    return qpy_generic_user_function(values, deltas, value, derivs, deltas != nullptr, (userfunc_s *)ctx);
}

/* ---- registration ---- */

int createUserFunction(problem_s *p, PyObject *operands, int *id, int op) {
    if (!(PyTuple_Check(operands) || PyList_Check(operands)) || PySequence_Fast_GET_SIZE(operands) < 1 ||
        !PyCallable_Check(PySequence_Fast_GET_ITEM(operands, 0)))
        return qlv_model_error_i(
            "Invalid user function, must specify at least one argument (the user function itself)");
    PyObject *fn = PySequence_Fast_GET_ITEM(operands, 0);
    int nargs = (int)PySequence_Fast_GET_SIZE(operands) - 1;
    userfuncmap *&funcs = qpy_problem_userfuncs(p);
    if (!funcs && !(funcs = new (std::nothrow) userfuncmap)) return qlv_model_error_i("Out of memory");
    if (userfunc_s *u = userfuncmap_get(funcs, fn, nargs)) {
        *id = u->id;
        return 0;
    }
    if (!qpy_problem_slphandle(p)) {
        PyErr_SetString(qpy_interf_exc, "Nonlinear constraints and objectives cannot be used: the nonlinear part of "
                                        "the solver library is not available");
        return -1;
    }
    userfunc_s *u = nullptr;
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, sizeof(userfunc_s), &u) != 0) return -1;
    *u = {qpy_problem_slphandle(p), nullptr, nargs, 0, p};
    int type = op == NLOP_USER ? kQslpUserFuncValue : kQslpUserFuncDeriv;
    void *native = op == NLOP_USER_DERIV      ? (void *)qpy_generic_user_function_with_derivative
                   : op == NLOP_USER_ONDEMAND ? (void *)qpy_generic_user_function_with_optional_derivative
                                              : (void *)qpy_generic_user_function_no_derivative;
    char name[65];
    snprintf(name, sizeof name, "Func%p", (void *)fn);
    nb::object owner_name;
    if (PyFunction_Check(fn)) {
        owner_name = nb::steal(PyObject_GetAttrString(fn, "__name__"));
        const char *s = owner_name && PyUnicode_Check(owner_name.ptr()) ? PyUnicode_AsUTF8(owner_name.ptr()) : nullptr;
        if (s) snprintf(name, sizeof name, "%s", s);
        PyErr_Clear();
    }
    int newid = 0;
    if (QPY_CALL(QSLPadduserfunction, p, name, type, nargs, 1, 0, native, (void *)u, &newid) < 0) {
        qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &u);
        return -1;
    }
    u->id = newid;
    u->callable = Py_NewRef(fn);
    try {
        funcs->entries.push_back(u);
    } catch (...) {
        // The library keeps the record as the function's context: it must stay alive.
        return qlv_model_error_i("Out of memory");
    }
    *id = newid;
    return 0;
}

// For the test suite: runs the native function of a registration as the solver would.
int qpy_userfunc_invoke(problem_s *p, PyObject *fn, int nargs, const double *values, const double *deltas,
                        double *value, double *derivs, int op) {
    userfuncmap *funcs = qpy_problem_userfuncs(p);
    userfunc_s *u = funcs ? userfuncmap_get(funcs, fn, nargs) : nullptr;
    if (!u) return -2;
    if (op == NLOP_USER) {
        *value = qpy_generic_user_function_no_derivative(values, u);
        return std::isnan(*value) ? 1 : 0;
    }
    if (op == NLOP_USER_DERIV) return qpy_generic_user_function_with_derivative(values, deltas, value, derivs, u);
    return qpy_generic_user_function_with_optional_derivative(values, deltas, value, derivs, u);
}
