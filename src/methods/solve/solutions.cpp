// Solution and status queries: getSolution, getDuals, getSlacks, getRedCosts, their
// callback forms and the deprecated objective-value and status readers.
#include "methods/solve/solve.h"
#include "model/model.h"

#include "runtime/numpy_api.h"

#include <vector>

namespace {
// A fetched solution vector and what indexes it.
struct fetched {
    std::vector<double> x;
    int kind;  // 0 columns, 1 rows
};
}  // namespace

/* ------------------------------------------------------------------ */
/* Index resolution of query arguments                                  */
/* ------------------------------------------------------------------ */

static bool is_index_scalar(PyObject *o) {
    if (PyLong_Check(o)) return true;
    PyTypeObject *t = Py_TYPE(o);
    return t == &PyByteArrType_Type || t == &PyShortArrType_Type || t == &PyIntArrType_Type ||
           t == &PyLongArrType_Type || t == &PyLongLongArrType_Type;
}

static int problem_resolveIndex(PyObject *item, problem_s *p, int kind, Py_ssize_t n, Py_ssize_t *out) {
    long long idx;
    if (kind == 1 && PyObject_TypeCheck(item, &qpy_constraint_Type)) {
        int r;
        if (problem_conRow(p, (constraint_s *)item, &r) < 0) return -1;
        idx = r;
    } else if (kind == 0 && Py_IS_TYPE(item, &qpy_var_Type)) {
        int c;
        if (problem_varColumn(p, (var_s *)item, nullptr, &c) < 0) return -1;
        idx = c;
    } else if (PyUnicode_Check(item) || PyBytes_Check(item)) {
        const char *s = PyUnicode_Check(item) ? qpy_nameUTF8(item) : PyBytes_AsString(item);
        if (!s) return -1;
        int found = -1;
        if (QPY_CALL(QLVOgetindex, p, kind == 0 ? 2 : 1, s, &found) < 0) return -1;
        idx = found;
    } else if (is_index_scalar(item)) {
        idx = PyLong_AsLongLong(item);
        if (idx == -1 && PyErr_Occurred()) return -1;
    } else {
        PyErr_Format(qpy_model_exc, "Incorrect argument: need index, name or %s object",
                     kind == 0 ? "variable" : "constraint");
        return -1;
    }
    if (idx < 0 || idx >= n) return qpy_model_err("Index out of range");
    *out = (Py_ssize_t)idx;
    return 0;
}

namespace {
struct append_ctx {
    problem_s *p;
    fetched *f;
    PyObject *list;
};
}  // namespace

static int appendValueOfItem(void *, PyObject *leaf, void *data) {
    append_ctx &c = *(append_ctx *)data;
    Py_ssize_t i;
    if (problem_resolveIndex(leaf, c.p, c.f->kind, (Py_ssize_t)c.f->x.size(), &i) < 0) return -1;
    nb::object v = nb::steal(PyFloat_FromDouble(c.f->x[i]));
    return v && PyList_Append(c.list, v.ptr()) == 0 ? 0 : -1;
}

static PyObject *problem_shapeValues(problem_s *p, PyObject *args, fetched &f) {
    Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    if (nargs == 0) {
        nb::object l = nb::steal(PyList_New((Py_ssize_t)f.x.size()));
        if (!l) return nullptr;
        for (size_t i = 0; i < f.x.size(); ++i) {
            PyObject *v = PyFloat_FromDouble(f.x[i]);
            if (!v) return nullptr;
            PyList_SET_ITEM(l.ptr(), (Py_ssize_t)i, v);
        }
        return l.release().ptr();
    }
    PyObject *a = PyTuple_GET_ITEM(args, 0);
    if (nargs == 1 && !PyTuple_Check(a) && !PyList_Check(a) && !PySequence_Check(a) && !PyIter_Check(a)) {
        Py_ssize_t i;
        if (problem_resolveIndex(a, p, f.kind, (Py_ssize_t)f.x.size(), &i) < 0) return nullptr;
        return PyFloat_FromDouble(f.x[i]);
    }
    nb::object l = nb::steal(PyList_New(0));
    if (!l) return nullptr;
    append_ctx ctx{p, &f, l.ptr()};
    if (walkNestedObjects(p, args, appendValueOfItem, &ctx, 32) != 0) return nullptr;
    return l.release().ptr();
}

/* ------------------------------------------------------------------ */
/* Fetching vectors                                                     */
/* ------------------------------------------------------------------ */

typedef int (*vector_getter)(QLVOprob, int *, double *, int, int);

// The whole column (kind 0) or row (kind 1) vector, its availability checked.
static int fetch_vector(problem_s *p, vector_getter fn, const char *fname, int kind, bool callback,
                        const char *unavailable, fetched &f) {
    int n;
    if (problem_intAttrib(p, kind == 0 ? QLVO_INPUTCOLS : QLVO_INPUTROWS, &n) < 0) return -1;
    f.kind = kind;
    if (n < 1) return qpy_model_err(unavailable);
    f.x.assign((size_t)n, 0.0);
    int status = 0;
    if (qpy_call(fn, fname, p, &status, f.x.data(), 0, n - 1) < 0) return -1;
    bool ok = callback ? status != 0 : (status == 1 || status == 2);
    return ok ? 0 : qpy_model_err(unavailable);
}

/* ------------------------------------------------------------------ */
/* Methods                                                              */
/* ------------------------------------------------------------------ */

QPY_METHOD(getSolution, .args = {{"args", QPY_REST}, {"flatten", QPY_OBJ, QPY_OPT}},
           .doc = "getSolution(*args, flatten=False)\nValues of the last solution: all columns without arguments;\n"
                  "for variables, expressions, indices, names and containers of them, values in their shape.") {
    problem_s *p = f.problem();
    int n;
    if (problem_intAttrib(p, QLVO_INPUTCOLS, &n) < 0) return nullptr;
    fetched v{std::vector<double>((size_t)(n > 0 ? n : 1), 0.0), 0};
    int status = 0;
    if (QPY_CALL(QLVOgetsolution, p, &status, v.x.data(), 0, n - 1) < 0) return nullptr;
    v.x.resize((size_t)(n > 0 ? n : 0));
    if (status != 1 && status != 2) return qpy_model_errp("Solution is not available");
    if (PyTuple_GET_SIZE(f.rest()) > 0 && f.obj(1) != Py_True) {
        // The evaluation in the arguments' shape; indices and names stand for columns.
        var_map vm{p, v.x.data(), (int32_t)v.x.size(), nullptr, 1};
        return scan_args_expressions(f.rest(), &vm, 1);
    }
    return problem_shapeValues(p, f.rest(), v);
}

// The shared body of the vector queries other than getSolution.
static PyObject *problem_getRowColVector(qpy_frame &f, vector_getter fn, const char *fname, int kind, bool callback,
                                         const char *unavailable, const char *deprecated) {
    if (deprecated && warnDeprec(9, 5, deprecated)) return nullptr;
    fetched v;
    if (fetch_vector(f.problem(), fn, fname, kind, callback, unavailable, v) < 0) return nullptr;
    return problem_shapeValues(f.problem(), f.rest(), v);
}

// One row of the vector-query table: Python name, getter, kind, callback form,
// message when unavailable, deprecation text (null for the current names).
#define QPY_VECTOR_QUERIES(X)                                                                               \
    X(getDuals, QLVOgetduals, 1, false, "Dual values are not available", nullptr)                           \
    X(getSlacks, QLVOgetslacks, 1, false, "Slack values are not available", nullptr)                        \
    X(getRedCosts, QLVOgetredcosts, 0, false, "Reduced costs are not available", nullptr)                   \
    X(getCallbackSolution, QLVOgetcallbacksolution, 0, true, "Solution is not available", nullptr)          \
    X(getCallbackDuals, QLVOgetcallbackduals, 1, true, "Dual values are not available", nullptr)            \
    X(getCallbackSlacks, QLVOgetcallbackslacks, 1, true, "Slack values are not available", nullptr)         \
    X(getCallbackRedCosts, QLVOgetcallbackredcosts, 0, true, "Reduced costs are not available", nullptr)    \
    X(getDual, QLVOgetduals, 1, false, "Dual values are not available", "use problem.getDuals instead")     \
    X(getSlack, QLVOgetslacks, 1, false, "Slack values are not available", "use problem.getSlacks instead") \
    X(getRCost, QLVOgetredcosts, 0, false, "Reduced costs are not available", "use problem.getRedCosts instead")

#define QPY_VECTOR_METHOD(name, fn, kind, cb, msg, deprec)                                                    \
    QPY_METHOD(name, .args = {{"args", QPY_REST}},                                                            \
               .doc = "Values of the last solution for the given rows or columns (all without arguments).") { \
        return problem_getRowColVector(f, fn, #fn, kind, cb, msg, deprec);                                    \
    }
QPY_VECTOR_QUERIES(QPY_VECTOR_METHOD)
#undef QPY_VECTOR_METHOD

static int problem_isMip(problem_s *p, int *flag) {
    static const int ids[] = {QLVO_MIPENTS, QLVO_SETS, QLVO_GENCONS, QLVO_PWLCONS};
    *flag = 0;
    for (int id : ids) {
        int v;
        if (problem_intAttrib(p, id, &v) < 0) return -1;
        if (v) *flag = 1;
    }
    return 0;
}

QPY_METHOD(getObjVal, .doc = "getObjVal()\nObjective value (deprecated: use problem.attributes.objval).") {
    if (warnDeprec(9, 5, "use problem.attributes.objval instead")) return nullptr;
    int mip;
    double v = 0.0;
    if (problem_hasNonlinearContent(f.problem())) {
        if (QPY_CALL(QSLPgetdblattrib, f.problem(), QSLP_OBJVAL, &v) < 0) return nullptr;
        return qpy_ret(v);
    }
    if (problem_isMip(f.problem(), &mip) < 0) return nullptr;
    if (f.call(QLVOgetdblattrib, mip ? QLVO_MIPOBJVAL : QLVO_LPOBJVAL, &v) < 0) return nullptr;
    return qpy_ret(v);
}

// The status and its group (0 LP, 1 MIP, 2 nonlinear), after the deprecation warning.
static int read_status(problem_s *p, int *status, int *group) {
    if (warnDeprec(9, 5, "use problem.attributes.solvestatus and problem.attributes.solstatus instead")) return -1;
    if (problem_hasNonlinearContent(p)) {
        *group = 2;
        return QPY_CALL(QSLPgetintattrib, p, QSLP_NLPSTATUS, status);
    }
    int mip;
    if (problem_isMip(p, &mip) < 0) return -1;
    *group = mip;
    return problem_intAttrib(p, mip ? QLVO_MIPSTATUS : QLVO_LPSTATUS, status);
}

static const char *status_text(int status, int group) {
    struct words_t {
        const char *const *stored;
        unsigned n;
        const char *next, *unknown;
    };
    static const char *const lp[] = {"lp_unstarted",  "lp_optimal",   "lp_infeas",         "lp_cutoff",
                                     "lp_unfinished", "lp_unbounded", "lp_cutoff_in_dual", "lp_unsolved"};
    static const char *const mp[] = {"mip_not_loaded", "mip_lp_not_optimal", "mip_lp_optimal", "mip_no_sol_found",
                                     "mip_solution",   "mip_infeas",         "mip_optimal"};
    static const char *const nl[] = {"nlp_unstarted",          "nlp_solution",   "nlp_globally_optimal",
                                     "nlp_locally_infeasible", "nlp_infeasible", "nlp_unbounded"};
    static const words_t groups[] = {{lp, 8, "lp_nonconvex", "lp_unknown"},
                                     {mp, 7, "mip_unbounded", "mip_unknown"},
                                     {nl, 6, "nlp_unfinished", "nlp_unknown"}};
    const words_t &g = groups[group];
    if ((unsigned)status < g.n) return g.stored[status];
    return (unsigned)status == g.n ? g.next : g.unknown;
}

QPY_METHOD(getProbStatus, .args = {{"args", QPY_REST}},
           .doc = "getProbStatus()\nNonlinear, LP or MIP status (deprecated).") {
    int status, mip;
    if (read_status(f.problem(), &status, &mip) < 0) return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(getProbStatusString, .args = {{"args", QPY_REST}},
           .doc = "getProbStatusString()\nNonlinear, LP or MIP status as text (deprecated).") {
    int status, group;
    if (read_status(f.problem(), &status, &group) < 0) return nullptr;
    return qpy_ret(status_text(status, group));
}

#define QPY_VECTOR_ROW(name, fn, kind, cb, msg, deprec) QPY_ROW(name),
PyMethodDef qpy_problem_solution_methods[] = {QPY_ROW(getSolution),
                                              QPY_VECTOR_QUERIES(QPY_VECTOR_ROW) QPY_ROW(getObjVal),
                                              QPY_ROW(getProbStatus),
                                              QPY_ROW(getProbStatusString),
                                              {nullptr, nullptr, 0, nullptr}};
#undef QPY_VECTOR_ROW
