// _nltest(service, *args): runs the row-data conversion, the formula reader and the native
// user-function entry points on Python data, for the test suite (the solver methods that use
// them come later).
#include "model/model_internal.h"
#include "problem/problem.h"

#include "test_services.h"

#include <thread>
#include <vector>

namespace {

problem_s *as_problem(PyObject *o) {
    if (!PyObject_TypeCheck(o, &qpy_problem_Type)) {
        PyErr_SetString(PyExc_TypeError, "expected a quelvo.problem");
        return nullptr;
    }
    problem_s *p = (problem_s *)o;
    return checkProblemIsInitialized(p) == 0 ? p : nullptr;
}

// Arrays of one conversion, released on every path.
struct row_arrays {
    int *lc = nullptr, *q1 = nullptr, *q2 = nullptr, *nc = nullptr, *ts = nullptr, *tt = nullptr;
    double *lv = nullptr, *qv = nullptr, *nf = nullptr, *tv = nullptr;
    ~row_arrays() {
        for (void *p : {(void *)lc, (void *)q1, (void *)q2, (void *)nc, (void *)ts, (void *)tt, (void *)lv, (void *)qv,
                        (void *)nf, (void *)tv})
            qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &p);
    }
};

template <class T> int alloc(T **p, uint64_t n) {
    return qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, (size_t)(n ? n : 1) * sizeof(T), p);
}

// ("count", problem, expr) -> (linear, quadratic, nonlinear terms, tokens)
PyObject *svc_count(PyObject *args) {
    PyObject *po, *e;
    if (!PyArg_ParseTuple(args, "OO", &po, &e)) return nullptr;
    problem_s *p = as_problem(po);
    if (!p) return nullptr;
    double c;
    uint64_t nl, nq, nn, nt;
    if (convertExpr(p, e, &c, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr, &nn, &nt, nullptr, nullptr,
                    nullptr, nullptr, nullptr, 0, 0) != 0)
        return nullptr;
    return Py_BuildValue("(KKKK)", (unsigned long long)nl, (unsigned long long)nq, (unsigned long long)nn,
                         (unsigned long long)nt);
}

// ("fill", problem, expr, objective, grow, base) -> (constant, [(col, coef)], [(c1, c2, coef)],
// [(col, factor, [(type, value), ...])], token starts). Without grow the arrays are sized by
// a counting pass first and the token starts begin at base.
PyObject *svc_fill(PyObject *args) {
    PyObject *po, *e;
    int objective = 0, grow = 0, base = 0;
    if (!PyArg_ParseTuple(args, "OO|iii", &po, &e, &objective, &grow, &base)) return nullptr;
    problem_s *p = as_problem(po);
    if (!p) return nullptr;
    row_arrays a;
    double c;
    uint64_t nl = 0, nq = 0, nn = 0, nt = 0;
    if (!grow) {
        if (convertExpr(p, e, &c, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr, &nn, &nt, nullptr, nullptr,
                        nullptr, nullptr, nullptr, objective, 0) != 0)
            return nullptr;
        if (alloc(&a.lc, nl) || alloc(&a.lv, nl) || alloc(&a.q1, nq) || alloc(&a.q2, nq) || alloc(&a.qv, nq) ||
            alloc(&a.nc, nn) || alloc(&a.nf, nn) || alloc(&a.ts, nn + 1) || alloc(&a.tt, nt) || alloc(&a.tv, nt))
            return nullptr;
        a.ts[0] = base;
    }
    uint64_t cnt[4] = {nl, nq, nn, nt};
    if (convertExpr(p, e, &c, &nl, &a.lc, &a.lv, &nq, &a.q1, &a.q2, &a.qv, &nn, &nt, &a.nc, &a.nf, &a.ts, &a.tt, &a.tv,
                    objective, grow) != 0)
        return nullptr;
    if (!grow && (nl > cnt[0] || nq > cnt[1] || nn > cnt[2] || nt > cnt[3]))
        return PyErr_Format(PyExc_AssertionError, "counting pass below the fill pass");
    nb::object lin = nb::steal(PyList_New(0)), quad = nb::steal(PyList_New(0)), terms = nb::steal(PyList_New(0)),
               starts = nb::steal(PyList_New(0));
    if (!lin || !quad || !terms || !starts) return nullptr;
    for (uint64_t i = 0; i < nl; i++) {
        nb::object t = nb::steal(Py_BuildValue("(id)", a.lc[i], a.lv[i]));
        if (!t || PyList_Append(lin.ptr(), t.ptr()) < 0) return nullptr;
    }
    for (uint64_t i = 0; i < nq; i++) {
        nb::object t = nb::steal(Py_BuildValue("(iid)", a.q1[i], a.q2[i], a.qv[i]));
        if (!t || PyList_Append(quad.ptr(), t.ptr()) < 0) return nullptr;
    }
    int first = grow ? 0 : base;
    for (uint64_t k = 0; k <= nn && nn; k++) {
        nb::object s = nb::steal(PyLong_FromLong(a.ts[k]));
        if (!s || PyList_Append(starts.ptr(), s.ptr()) < 0) return nullptr;
    }
    for (uint64_t k = 0; k < nn; k++) {
        nb::object toks = nb::steal(PyList_New(0));
        if (!toks) return nullptr;
        for (int j = a.ts[k] - first; j < a.ts[k + 1] - first; j++) {
            nb::object t = nb::steal(Py_BuildValue("(id)", a.tt[j], a.tv[j]));
            if (!t || PyList_Append(toks.ptr(), t.ptr()) < 0) return nullptr;
        }
        nb::object t = nb::steal(Py_BuildValue("(idO)", a.nc[k], a.nf[k], toks.ptr()));
        if (!t || PyList_Append(terms.ptr(), t.ptr()) < 0) return nullptr;
    }
    return Py_BuildValue("(dOOOO)", c, lin.ptr(), quad.ptr(), terms.ptr(), starts.ptr());
}

// ("read", problem, [(type, value), ...]) -> the tree the tokens describe.
PyObject *svc_read(PyObject *args) {
    PyObject *po, *toks;
    if (!PyArg_ParseTuple(args, "OO", &po, &toks)) return nullptr;
    problem_s *p = as_problem(po);
    if (!p) return nullptr;
    nb::object seq = nb::steal(PySequence_Fast(toks, "tokens must be a sequence"));
    if (!seq) return nullptr;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    std::vector<int32_t> types((size_t)n);
    std::vector<double> values((size_t)n);
    for (Py_ssize_t i = 0; i < n; i++)
        if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(seq.ptr(), i), "id", &types[i], &values[i])) return nullptr;
    return nonlin_from_formula(p, types.data(), values.data(), (size_t)n, "constraint.getBody");
}

// ("userfunc", problem, fn, operation, values, deltas or None) -> (status, value, derivatives):
// the registration's native function run on a thread of its own, as a solver would, then a
// guarded library call that raises what the function stored.
PyObject *svc_userfunc(PyObject *args) {
    PyObject *po, *fn, *vals, *dels;
    int op;
    if (!PyArg_ParseTuple(args, "OOiOO", &po, &fn, &op, &vals, &dels)) return nullptr;
    problem_s *p = as_problem(po);
    if (!p) return nullptr;
    std::vector<double> v, d;
    if (qpy_iterableToVector<QPY_SEQ_DOUBLE>(p, "values", v, vals, 0) < 0) return nullptr;
    if (dels != Py_None && qpy_iterableToVector<QPY_SEQ_DOUBLE>(p, "deltas", d, dels, 0) < 0) return nullptr;
    std::vector<double> der(v.size(), 0.0);
    double value = 0.0;
    int status = 0;
    Py_BEGIN_ALLOW_THREADS std::thread t([&] {
        status = qpy_userfunc_invoke(p, fn, (int)v.size(), v.data(), dels == Py_None ? nullptr : d.data(), &value,
                                     der.data(), op);
    });
    t.join();
    Py_END_ALLOW_THREADS if (status == -2) return qlv_model_error("no such user function registration");
    int ncols;
    if (QPY_CALL(QLVOgetintattrib, p, 1409, &ncols) != 0) return nullptr;
    nb::object dl = nb::steal(PyList_New(0));
    if (!dl) return nullptr;
    for (double x : der) {
        nb::object f = nb::steal(PyFloat_FromDouble(x));
        if (!f || PyList_Append(dl.ptr(), f.ptr()) < 0) return nullptr;
    }
    return Py_BuildValue("(idO)", status, value, dl.ptr());
}

// ("functionerrors", problem) -> how often a value-only function reported a failure.
PyObject *svc_functionerrors(PyObject *args) {
    PyObject *po;
    if (!PyArg_ParseTuple(args, "O", &po)) return nullptr;
    problem_s *p = as_problem(po);
    if (!p) return nullptr;
    int n = 0;
    if (!p->slpprob || QSLPgetfunctionerrors(p->slpprob, &n) != 0) return qlv_model_error("no nonlinear companion");
    return PyLong_FromLong(n);
}

// ("registration", problem, id) -> (name, type, inputs) as the library stored them.
PyObject *svc_registration(PyObject *args) {
    PyObject *po;
    int id;
    if (!PyArg_ParseTuple(args, "Oi", &po, &id)) return nullptr;
    problem_s *p = as_problem(po);
    if (!p) return nullptr;
    const char *name = nullptr;
    int type = 0, nin = 0;
    if (!p->slpprob || QSLPgetuserfunction(p->slpprob, id, &name, &type, &nin, nullptr, nullptr) != 0)
        return qlv_model_error("no such user function");
    return Py_BuildValue("(sii)", name, type, nin);
}

struct service {
    const char *name;
    PyObject *(*fn)(PyObject *);
};
const service kServices[] = {
    {"count", svc_count},
    {"fill", svc_fill},
    {"read", svc_read},
    {"userfunc", svc_userfunc},
    {"functionerrors", svc_functionerrors},
    {"registration", svc_registration},
};

}  // namespace

PyObject *quelvomod_nltest(PyObject *, PyObject *args) {
    if (PyTuple_GET_SIZE(args) < 1 || !PyUnicode_Check(PyTuple_GET_ITEM(args, 0)))
        return PyErr_Format(PyExc_TypeError, "_nltest(service, *args)");
    const char *name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, 0));
    if (!name) return nullptr;
    nb::object rest = nb::steal(PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args)));
    if (!rest) return nullptr;
    for (const service &s : kServices)
        if (!strcmp(s.name, name)) {
            QPY_TRY { return s.fn(rest.ptr()); }
            QPY_CATCH(nullptr)
        }
    return PyErr_Format(PyExc_ValueError, "unknown service %s", name);
}
