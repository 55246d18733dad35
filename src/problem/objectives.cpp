// problem.setObjective and problem.addObjective: objective 0 (linear, quadratic or nonlinear, the
// last through the transfer row and column of nonlinear_objective.cpp) and the further linear
// objectives of a multi-objective problem with their controls.
#include "problem/problem_model.h"

#include "runtime/numpy_api.h"

#include <algorithm>
#include <cmath>

static const char kMultiNonlinear[] =
    "Quadratic and nonlinear objectives are not supported in multi-objective problems";
static const char kNonlinearObjective[] =
    "The objective is nonlinear, which this installation of Quelvo cannot accept: the nonlinear part of the solver "
    "library is not available";

namespace {
// The controls given with the objectives of one call, and how many were set.
struct objective_args {
    int objidx = 0;
    int count = 0;
    PyObject *priority = nullptr, *weight = nullptr, *abstol = nullptr, *reltol = nullptr;
    int priority_value = 0;  // checked by check_objective_controls
};

// One objective converted, ready to be installed.
struct prepared_objective {
    qpy_rowdata data;
};
}  // namespace

static int convertOptionalNumber(PyObject *o, void *out) {
    if (o != Py_None) {
        double x = PyFloat_AsDouble(o);
        if (x == -1.0 && PyErr_Occurred()) return 0;
    }
    *(PyObject **)out = o;
    return 1;
}

// The leaves of the objective argument, each an expression of a known kind.
static int collect_objective(void *, PyObject *leaf, void *data) {
    if (getExprType(leaf) < 0) {
        PyErr_Clear();
        return qpy_model_err("Invalid object set as objective");
    }
    ((std::vector<nb::object> *)data)->push_back(nb::borrow(leaf));
    return 0;
}

template <class V> static bool all_finite(const V &v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

static int prepare(problem_s *p, PyObject *obj, int c, prepared_objective &out) {
    out.data.accept_nl = true;
    if (qpy_exprToRowData(p, obj, QPY_QOBJ, out.data, qpy_interf_exc, kNonlinearObjective) < 0) return -1;
    const qpy_rowdata &d = out.data;
    if (!std::isfinite(d.constant) || !all_finite(d.lcoef) || !all_finite(d.qcoef) || !all_finite(d.nlfactor))
        return qpy_model_err("Objective coefficients must be finite");
    int nobj;
    if (!out.data.qcoef.empty() || !out.data.nlcol.empty()) {
        if (c > 0) return qpy_model_err(kMultiNonlinear);
        if (problem_intAttrib(p, QLVO_OBJECTIVES, &nobj) < 0) return -1;
        if (nobj > 1) return qpy_model_err(kMultiNonlinear);
    } else if (c > 0) {
        int qel;
        if (problem_intAttrib(p, QLVO_QELEMS, &qel) < 0) return -1;
        if (qel > 0 || p->has_nlobj) return qpy_model_err(kMultiNonlinear);
    }
    return 0;
}

static double number_of(PyObject *o) { return o && o != Py_None ? PyFloat_AsDouble(o) : 0.0; }

// The controls' values are checked before the call changes anything, so that a refused call leaves the
// problem as it was: a 32-bit priority, a finite weight, tolerances that are numbers >= 0.
static int check_objective_controls(objective_args &a) {
    if (a.priority && a.priority != Py_None) a.priority_value = qpy_longToInt(a.priority);
    if (!std::isfinite(number_of(a.weight))) return qpy_model_err("Objective weight must be finite");
    for (PyObject *tol : {a.abstol, a.reltol}) {
        double v = number_of(tol);
        if (std::isnan(v) || v < 0) return qpy_model_err("Objective tolerances must be numbers >= 0");
    }
    return 0;
}

static int set_objective_controls(problem_s *p, int c, const objective_args &a) {
    if (a.priority && a.priority != Py_None &&
        QPY_CALL(QLVOsetobjintcontrol, p, c, QLVO_OBJECTIVE_PRIORITY, a.priority_value) < 0)
        return -1;
    const std::pair<PyObject *, int> dbl[] = {
        {a.weight, QLVO_OBJECTIVE_WEIGHT}, {a.abstol, QLVO_OBJECTIVE_ABSTOL}, {a.reltol, QLVO_OBJECTIVE_RELTOL}};
    for (auto &[o, id] : dbl) {
        if (!o || o == Py_None) continue;
        double v = PyFloat_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) return -1;
        if (QPY_CALL(QLVOsetobjdblcontrol, p, c, id, v) < 0) return -1;
    }
    return 0;
}

// The columns the new linear part leaves out (their coefficients are set to 0): all of them,
// but those of lcol (its entries' columns, each of the problem).
static std::vector<int> columns_left_out(int cols, const qpy_numvec<int> &lcol) {
    // Every column once, in order (a whole objective): none left out.
    bool all = lcol.size() == (size_t)cols;
    for (size_t k = 0; k < lcol.size() && all; ++k) all = lcol[k] == (int)k;
    if (all) return {};
    std::vector<char> in((size_t)cols, 0);
    for (int j : lcol)
        if (j >= 0 && j < cols) in[(size_t)j] = 1;
    std::vector<int> out;
    out.reserve((size_t)cols - std::min(lcol.size(), (size_t)cols));
    for (int j = 0; j < cols; ++j)
        if (!in[(size_t)j]) out.push_back(j);
    return out;
}

// Replaces objective c by the prepared data.
static int install(problem_s *p, int c, prepared_objective &o) {
    int cols;
    if (problem_intAttrib(p, QLVO_ORIGINALCOLS, &cols) < 0) return -1;
    qpy_rowdata &d = o.data;
    const std::vector<int> rest = columns_left_out(cols, d.lcol);
    const std::vector<double> zeros(rest.size(), 0.0);
    if (c == 0) {
        if (check_nl_unconstruct(p) < 0) return -1;
        const int slot = -1;  // the objective constant, stored negated
        const double zero = 0.0, negc = -d.constant;
        if (QPY_CALL(QLVOchgobj, p, 1, &slot, &zero) < 0) return -1;
        if (!rest.empty() && QPY_CALL(QLVOchgobj, p, (int)rest.size(), rest.data(), zeros.data()) < 0) return -1;
        int qel;
        if (problem_intAttrib(p, QLVO_QELEMS, &qel) < 0) return -1;
        if (qel > 0 && QPY_CALL(QLVOdelqmatrix, p, -1) < 0) return -1;
        if (problem_del_nonlin_obj(p) < 0) return -1;
        if (d.constant != 0.0 && QPY_CALL(QLVOchgobj, p, 1, &slot, &negc) < 0) return -1;
        if (!d.lcol.empty() &&
            QPY_CALL(QLVOchgobj, p, (int)d.lcol.size(), (const int *)d.lcol.data(), (const double *)d.lcoef.data()) < 0)
            return -1;
        if (!d.qcoef.empty() && QPY_CALL(QLVOchgmqobj64, p, (int64_t)d.qcoef.size(), (const int *)d.qcol1.data(),
                                         (const int *)d.qcol2.data(), (const double *)d.qcoef.data()) < 0)
            return -1;
        return problem_addNonlinearObjective(p, d);
    }
    if (!rest.empty() && QPY_CALL(QLVOchgobjn, p, c, (int)rest.size(), rest.data(), zeros.data()) < 0) return -1;
    if (!d.lcol.empty() &&
        QPY_CALL(QLVOchgobjn, p, c, (int)d.lcol.size(), (const int *)d.lcol.data(), (const double *)d.lcoef.data()) < 0)
        return -1;
    return QPY_CALL(QLVOsetobjdblcontrol, p, c, QLVO_OBJECTIVE_RHS, d.constant);
}

// Converts every objective first, so that a bad one changes nothing, then installs
// them at objidx, objidx + 1, ... with the call's controls.
static int set_objectives(problem_s *p, std::vector<nb::object> &objs, objective_args &a, int sense) {
    if (check_objective_controls(a) < 0) return -1;
    std::vector<prepared_objective> prepared(objs.size());
    for (size_t k = 0; k < objs.size(); ++k)
        if (prepare(p, objs[k].ptr(), a.objidx + (int)k, prepared[k]) < 0) return -1;
    if (sense && QPY_CALL(QLVOchgobjsense, p, sense) < 0) return -1;
    for (size_t k = 0; k < objs.size(); ++k) {
        int c = a.objidx + a.count;
        if (install(p, c, prepared[k]) < 0 || set_objective_controls(p, c, a) < 0) return -1;
        a.count++;
    }
    return 0;
}

static PyObject *qpy_problem_setObjective(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        static const char *const kwlist[] = {"objective", "sense",  "objidx", "priority",
                                             "weight",    "abstol", "reltol", nullptr};
        PyObject *objective = Py_None, *sense = nullptr;
        objective_args a;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO!iO!O&O&O&", (char **)kwlist, &objective, &PyLong_Type,
                                         &sense, &a.objidx, &PyLong_Type, &a.priority, convertOptionalNumber, &a.weight,
                                         convertOptionalNumber, &a.abstol, convertOptionalNumber, &a.reltol))
            return nullptr;
        if (a.objidx < 0) return qpy_model_errp("Invalid objective index");
        nb::object obj = nb::borrow(objective);
        if (PyArray_Check(objective)) {
            if (PyArray_SIZE((PyArrayObject *)objective) != 1)
                return qpy_model_errp("Use addObjective to add more than one objective to the problem");
            obj = nb::steal(PyObject_CallMethod(objective, "item", nullptr));
            if (!obj) return nullptr;
        }
        if (!PyUnicode_Check(obj.ptr()) && PySequence_Check(obj.ptr()) &&
            !Py_IS_TYPE(obj.ptr(), &qpy_expression_Type)) {
            if (PySequence_Size(obj.ptr()) != 1) {
                PyErr_Clear();
                return qpy_model_errp("Use addObjective to add more than one objective to the problem");
            }
            obj = nb::steal(PySequence_GetItem(obj.ptr(), 0));
            if (!obj) return nullptr;
        }
        int sv = 0;
        if (sense) {
            long s = PyLong_AsLong(sense);
            if (s == -1 && PyErr_Occurred()) return nullptr;
            if (s != 1 && s != -1) {
                PyErr_Format(qpy_model_exc, "Invalid optimization sense: %ld", s);
                return nullptr;
            }
            sv = (int)s;
            if (a.objidx > 0) {
                double cur;
                if (QPY_CALL(QLVOgetdblattrib, p, QLVO_OBJSENSE, &cur) < 0) return nullptr;
                if (cur != (double)sv)
                    return qpy_model_errp("All objectives must have the same sense. To use the opposite sense for "
                                          "secondary objectives, set the weight to -1.");
                sv = 0;
            }
        }
        if (obj.is_none()) {
            if (check_objective_controls(a) < 0) return nullptr;
            if (sv && QPY_CALL(QLVOchgobjsense, p, sv) < 0) return nullptr;
            if (set_objective_controls(p, a.objidx, a) < 0) return nullptr;
            Py_RETURN_NONE;
        }
        std::vector<nb::object> objs;
        if (walkNestedObjects(p, obj.ptr(), collect_objective, &objs, 32) != 0) return nullptr;
        if (objs.size() > 1) return qpy_model_errp("Use addObjective to add more than one objective to the problem");
        if (set_objectives(p, objs, a, sv) < 0) return nullptr;
        Py_RETURN_NONE;
    }
    QPY_CATCH(nullptr)
}

PyObject *problem_addObjective(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    static const char *const kwlist[] = {"priority", "weight", "abstol", "reltol", nullptr};
    objective_args a;
    if (!parseKeywordArgs(kwargs, "|$O!O&O&O&", kwlist, &PyLong_Type, &a.priority, convertOptionalNumber, &a.weight,
                          convertOptionalNumber, &a.abstol, convertOptionalNumber, &a.reltol))
        return nullptr;
    int nobj, qel, cols;
    if (problem_intAttrib(p, QLVO_OBJECTIVES, &nobj) < 0 || problem_intAttrib(p, QLVO_QELEMS, &qel) < 0 ||
        problem_intAttrib(p, QLVO_COLS, &cols) < 0)
        return nullptr;
    a.objidx = nobj;
    if (nobj == 1 && qel == 0) {
        // An empty objective 0 is replaced instead of kept as an objective of its own.
        bool empty = true;
        if (cols > 0) {
            std::vector<double> c(cols);
            if (QPY_CALL(QLVOgetobj, p, c.data(), 0, cols - 1) < 0) return nullptr;
            for (double x : c) empty = empty && x == 0.0;
        }
        if (empty) a.objidx = 0;
    }
    std::vector<nb::object> objs;
    if (walkNestedObjects(p, args, collect_objective, &objs, 32) != 0) return nullptr;
    if (set_objectives(p, objs, a, 0) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *qpy_problem_addObjective(PyObject *self, PyObject *args, PyObject *kwargs){
    QPY_TRY{PyObject *r = problem_addObjective(self, args, kwargs);
setQlvoErrIfNull(self, r);
return r;
}
QPY_CATCH(nullptr)
}

PyDoc_STRVAR(
    setObjective_doc,
    "setObjective(objective=None, sense=None, objidx=0, priority=None, weight=None, abstol=None, reltol=None)\n"
    "Replaces objective objidx (linear, or quadratic or nonlinear for objective 0); sense quelvo.minimize or\n"
    "quelvo.maximize; priority, weight and tolerances are the objective's controls.");
PyDoc_STRVAR(addObjective_doc, "addObjective(*objectives, priority=None, weight=None, abstol=None, reltol=None)\n"
                               "Appends linear objectives of a multi-objective problem, each with the given controls.");

PyMethodDef qpy_problem_objective_methods[] = {
    {"setObjective", QLV_CFUNC(qpy_problem_setObjective), METH_VARARGS | METH_KEYWORDS, setObjective_doc},
    {"addObjective", QLV_CFUNC(qpy_problem_addObjective), METH_VARARGS | METH_KEYWORDS, addObjective_doc},
    {nullptr, nullptr, 0, nullptr}};
