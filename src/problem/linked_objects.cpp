// The solver side of variables, constraints and SOS owned by a problem: attribute reads
// and writes, names, solution values and row bodies. The modelling types forward their
// linked paths here.
#include "problem/problem_model.h"

#include <algorithm>
#include <cstring>
#include <string>

/* ------------------------------------------------------------------ */
/* Names                                                                */
/* ------------------------------------------------------------------ */

// The name of row, column or set `index` (name space 1, 2, 3), read into a buffer that
// grows to the size the library reports.
static PyObject *read_name(problem_s *p, int space, int index) {
    std::string buf(512, '\0');
    for (;;) {
        int needed = 0;
        if (QPY_CALL(QLVOgetnamesafe, p, space, index, buf.data(), (int)buf.size(), &needed) < 0) return nullptr;
        if ((int)buf.size() >= needed) return qpy_library_str(buf.c_str());
        buf.assign((size_t)needed, '\0');
    }
}

static int write_name(problem_s *p, int space, int index, PyObject *name) {
    if (!PyUnicode_Check(name)) {
        static const char *const what[] = {"", "Constraint", "Variable", "SOS"};
        PyErr_Format(qpy_model_exc, "%s name must be a string", what[space]);
        return -1;
    }
    const char *s = qpy_nameUTF8(name);
    if (!s) return -1;
    return QPY_CALL(QLVOaddnames, p, space, s, index, index);
}

/* ------------------------------------------------------------------ */
/* Variables                                                            */
/* ------------------------------------------------------------------ */

PyObject *problem_linked_var_get(var_s *v, int attr) {
    problem_s *p = v->owner;
    if (qpy_checkObjPropsAvailable(p, "Variable") < 0) return nullptr;
    int c = (int)v->index;
    if (attr == QPY_VAR_THRESHOLD) return PyErr_SetString(qpy_interf_attr_exc, "Threshold cannot be queried"), nullptr;
    if (attr == QPY_VAR_VARTYPE) {
        char t = 'C';
        if (QPY_CALL(QLVOgetcoltype, p, &t, c, c) < 0) return nullptr;
        return PyLong_FromLong(coltype_to_vartype(t));
    }
    double x = 0.0;
    if ((attr == QPY_VAR_LB ? QPY_CALL(QLVOgetlb, p, &x, c, c) : QPY_CALL(QLVOgetub, p, &x, c, c)) < 0) return nullptr;
    return PyFloat_FromDouble(x);
}

int problem_linked_var_set(var_s *v, int attr, PyObject *value) {
    problem_s *p = v->owner;
    if (qpy_checkObjPropsAvailable(p, "Variable") < 0) return -1;
    int c = (int)v->index;
    if (attr == QPY_VAR_VARTYPE) {
        long t = PyLong_AsLong(value);
        if (t == -1 && PyErr_Occurred()) return -1;
        if (t < 0 || t > 5)
            return qpy_model_err("Invalid variable type: should be one of quelvo.binary, quelvo.continuous, etc.");
        char ct = vartype_to_coltype((int)t);
        return QPY_CALL(QLVOchgcoltype, p, 1, &c, &ct);
    }
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    if (attr == QPY_VAR_THRESHOLD) return QPY_CALL(QLVOchgglblimit, p, 1, &c, &x);
    char bt = attr == QPY_VAR_LB ? 'L' : 'U';
    return QPY_CALL(QLVOchgbounds, p, 1, &c, &bt, &x);
}

PyObject *problem_linked_var_name(var_s *v) { return read_name(v->owner, 2, (int)v->index); }

int problem_linked_var_set_name(var_s *v, PyObject *name) {
    if (qpy_checkObjPropsAvailable(v->owner, "Variable") < 0) return -1;
    return write_name(v->owner, 2, (int)v->index, name);
}

PyObject *problem_linked_var_value(var_s *v, int which) {
    if (qpy_checkObjPropsAvailable(v->owner, "Variable") < 0) return nullptr;
    return problem_linkedValue(v->owner, (int)v->index, 0, which);
}

/* ------------------------------------------------------------------ */
/* Constraints                                                          */
/* ------------------------------------------------------------------ */

static const char kRowTypes[] = "LGERN";  // sense codes 1..5

static int row_type(problem_s *p, int r, char *t) {
    if (QPY_CALL(QLVOgetrowtype, p, t, r, r) < 0) return -1;
    if (!strchr(kRowTypes, *t) || !*t) {
        PyErr_Format(qpy_solver_exc, "Unexpected row type %c from QLVOgetrowtype", *t);
        return -1;
    }
    return 0;
}

PyObject *problem_linked_con_get(constraint_s *c, int attr) {
    problem_s *p = (problem_s *)c->payload;
    if (qpy_checkObjPropsAvailable(p, "Constraint") < 0) return nullptr;
    int r = (int)c->index;
    char t;
    double rhs = 0.0, rng = 0.0;
    if (row_type(p, r, &t) < 0) return nullptr;
    if (attr == QPY_CON_TYPE) return PyLong_FromLong((long)(strchr(kRowTypes, t) - kRowTypes) + 1);
    if (QPY_CALL(QLVOgetrhs, p, &rhs, r, r) < 0) return nullptr;
    if (attr == QPY_CON_RHS) return PyFloat_FromDouble(rhs);
    if (QPY_CALL(QLVOgetrhsrange, p, &rng, r, r) < 0) return nullptr;
    if (attr == QPY_CON_RHSRANGE) return PyFloat_FromDouble(rng);
    if (attr == QPY_CON_LB) {
        // A ranged row's lower side as the library keeps it (rhs - range loses it when rhs is large).
        if (t == 'R' && QPY_CALL(QLVOgetrowlower, p, &rng, r, r) < 0) return nullptr;
        return PyFloat_FromDouble(t == 'E' || t == 'G' ? rhs : t == 'R' ? rng : -1e20);
    }
    return PyFloat_FromDouble(t == 'E' || t == 'L' || t == 'R' ? rhs : 1e20);
}

int problem_linked_con_set(constraint_s *c, int attr, PyObject *value) {
    problem_s *p = (problem_s *)c->payload;
    if (attr == QPY_CON_BODY)
        return qpy_model_err("Constraint body cannot be modified once it has been added to a problem");
    if (qpy_checkObjPropsAvailable(p, "Constraint") < 0) return -1;
    int r = (int)c->index;
    if (attr == QPY_CON_TYPE) {
        long t = PyLong_AsLong(value);
        if (t == -1 && PyErr_Occurred()) return -1;
        if (t < 1 || t > 5) {
            PyErr_Format(qpy_model_exc, "Invalid row type %ld: expected one of quelvo.leq, quelvo.geq, quelvo.eq, etc.",
                         t);
            return -1;
        }
        char ct = kRowTypes[t - 1];
        return QPY_CALL(QLVOchgrowtype, p, 1, &r, &ct);
    }
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    if (attr == QPY_CON_RHS) return QPY_CALL(QLVOchgrhs, p, 1, &r, &x);
    if (attr == QPY_CON_RHSRANGE) return QPY_CALL(QLVOchgrhsrange, p, 1, &r, &x);
    return qpy_model_err("Constraint bounds cannot be modified once it has been added to a problem");
}

PyObject *problem_linked_con_name(constraint_s *c) { return read_name((problem_s *)c->payload, 1, (int)c->index); }

int problem_linked_con_set_name(constraint_s *c, PyObject *name) {
    if (qpy_checkObjPropsAvailable((problem_s *)c->payload, "Constraint") < 0) return -1;
    return write_name((problem_s *)c->payload, 1, (int)c->index, name);
}

PyObject *problem_linked_con_value(constraint_s *c, int which) {
    if (qpy_checkObjPropsAvailable((problem_s *)c->payload, "Constraint") < 0) return nullptr;
    return problem_linkedValue((problem_s *)c->payload, (int)c->index, 1, which);
}

namespace {

// A column the library names, as the variable at that position of the problem's list.
var_s *body_var(problem_s *p, int j, const char *fn) {
    PyObject *vars = problem_varlist(p);
    if (!vars) return nullptr;
    Py_ssize_t nv = PyList_GET_SIZE(vars);
    if (j >= 0 && j < nv) return (var_s *)PyList_GET_ITEM(vars, j);
    PyErr_Format(qpy_model_exc, "%s returned a coefficient for column %d, but there are only %d variables in the problem",
                 fn, j, (int)nv);
    return nullptr;
}

// The tokens of a formula, read by a counting call and a filling call of fn(..., maxtokens, &n, type, value).
template <class Read> bool read_tokens(Read read, std::vector<int> &type, std::vector<double> &value) {
    int n = 0;
    if (read(0, &n, (int *)nullptr, (double *)nullptr) < 0) return false;
    type.assign((size_t)n + 1, 0);
    value.assign((size_t)n + 1, 0.0);
    if (n > 0 && read(n, &n, type.data(), value.data()) < 0) return false;
    type.resize((size_t)n);
    value.resize((size_t)n);
    return true;
}

// nl + factor * term, where nl may still be None; the result replaces nl.
bool add_nonlinear(nb::object &nl, PyObject *term, double factor) {
    nb::object sum = nb::steal(nonlin_incremental_alg_sum(nl.ptr(), term, factor));
    if (!sum) return false;
    nl = std::move(sum);
    return true;
}

}  // namespace

// The row read back as an expression over the problem's variables: linear and quadratic
// coefficients, then the row's formula and its nonlinear coefficients (the float 0.0 for an
// empty row).
PyObject *problem_linked_con_body(constraint_s *c) {
    problem_s *p = (problem_s *)c->payload;
    if (qpy_checkObjPropsAvailable(p, "Constraint") < 0) return nullptr;
    int r = (int)c->index, n = 0;
    if (QPY_CALL(QLVOgetrows, p, (int *)nullptr, (int *)nullptr, (double *)nullptr, 0, &n, r, r) < 0) return nullptr;
    std::vector<int> cols((size_t)n + 1), starts(2);
    std::vector<double> coefs((size_t)n + 1);
    if (n > 0 && QPY_CALL(QLVOgetrows, p, starts.data(), cols.data(), coefs.data(), n, &n, r, r) < 0) return nullptr;
    int nq = 0;
    if (QPY_CALL(QLVOgetqrowqmatrixtriplets, p, r, &nq, (int *)nullptr, (int *)nullptr, (double *)nullptr) < 0)
        return nullptr;
    std::vector<int> q1((size_t)nq + 1), q2((size_t)nq + 1);
    std::vector<double> qv((size_t)nq + 1);
    if (nq > 0 && QPY_CALL(QLVOgetqrowqmatrixtriplets, p, r, &nq, q1.data(), q2.data(), qv.data()) < 0) return nullptr;
    nb::object e;
    if (n > 0 || nq > 0) {
        e = nb::steal(expression_base());
        if (!e) return nullptr;
    }
    for (int k = 0; k < n; ++k) {
        var_s *v = body_var(p, cols[k], "QLVOgetrows");
        if (!v || expression_addToLinTerm((expression_s *)e.ptr(), v, coefs[k]) < 0) return nullptr;
    }
    for (int k = 0; k < nq; ++k) {
        var_s *a = body_var(p, q1[k], "QLVOgetqrowqmatrixtriplets");
        var_s *b = a ? body_var(p, q2[k], "QLVOgetqrowqmatrixtriplets") : nullptr;
        if (!b) return nullptr;
        // Each pair is given once, the off-diagonal entry holding half the product's coefficient.
        double coef = q1[k] == q2[k] ? qv[k] : 2.0 * qv[k];
        if (expression_addToQuadTerm((expression_s *)e.ptr(), a, b, coef) < 0) return nullptr;
    }

    // The nonlinear part: the row's formula, then its coefficients (a column multiplies its term).
    nb::object nl = nb::borrow(Py_None);
    std::vector<int> type;
    std::vector<double> value;
    auto formula = [&](int max, int *cnt, int *t, double *v) {
        return QPY_CALL(QLVOnlpgetformula, p, r, 1, max, cnt, t, v);
    };
    if (!read_tokens(formula, type, value)) return nullptr;
    if (!type.empty() && type[0] != 0) {
        nl = nb::steal(nonlin_from_formula(p, type.data(), value.data(), type.size(), "constraint.getBody"));
        if (!nl) return nullptr;
    }
    int ncoefs = 0;
    if (QPY_CALL(QLVOslpgetcoefs, p, &ncoefs, (int *)nullptr, (int *)nullptr) < 0) return nullptr;
    std::vector<int> crow((size_t)ncoefs + 1), ccol((size_t)ncoefs + 1);
    if (ncoefs > 0 && QPY_CALL(QLVOslpgetcoefs, p, &ncoefs, crow.data(), ccol.data()) < 0) return nullptr;
    // A position holding several terms is read once: the library gives their sum.
    std::vector<int> seen;
    for (int k = 0; k < ncoefs; ++k) {
        if (crow[k] != r) continue;
        int col = ccol[k] < 0 ? -1000 : ccol[k];
        if (std::find(seen.begin(), seen.end(), col) != seen.end()) continue;
        seen.push_back(col);
        var_s *v = col < 0 ? nullptr : body_var(p, col, "QLVOslpgetcoefformula");
        if (col >= 0 && !v) return nullptr;
        double factor = 1.0;
        auto coef = [&](int max, int *cnt, int *t, double *vals) {
            return QPY_CALL(QLVOslpgetcoefformula, p, r, col, &factor, 1, max, cnt, t, vals);
        };
        if (!read_tokens(coef, type, value)) return nullptr;
        if (type.empty() || type[0] == 0) continue;
        nb::object term = nb::steal(nonlin_from_formula(p, type.data(), value.data(), type.size(), "constraint.getBody"));
        if (!term) return nullptr;
        if (v) {
            term = nb::steal(nonlin_mul(term.ptr(), (PyObject *)v));
            if (!term) return nullptr;
        }
        if (!add_nonlinear(nl, term.ptr(), factor)) return nullptr;
    }

    if (!e.is_valid() && nl.is_none()) return PyFloat_FromDouble(0.0);
    if (nl.is_none()) return e.release().ptr();
    if (!e.is_valid()) return nl.release().ptr();
    return nonlin_incremental_alg_sum(e.ptr(), nl.ptr(), 1.0);
}

/* ------------------------------------------------------------------ */
/* SOS and the availability test                                        */
/* ------------------------------------------------------------------ */

PyObject *problem_linked_sos_name(sos_s *s) { return read_name(s->owner, 3, (int)s->index); }

int problem_linked_sos_set_name(sos_s *s, PyObject *name) {
    if (qpy_checkObjPropsAvailable(s->owner, "SOS") < 0) return -1;
    return write_name(s->owner, 3, (int)s->index, name);
}

bool problem_linked_is_original(problem_s *p) { return qpy_isOriginalProb(p); }

/* ------------------------------------------------------------------ */
/* Values of linked objects                                             */
/* ------------------------------------------------------------------ */

// Value of one column (kind 0) or row (kind 1) of the last solution, for var.getSolution,
// var.getRedCost, constraint.getSlack and constraint.getDual.
PyObject *problem_linkedValue(problem_s *p, int index, int kind, int which) {
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    typedef int (*vector_getter)(QLVOprob, int *, double *, int, int);
    static const vector_getter getters[2][2] = {{QLVOgetsolution, QLVOgetredcosts}, {QLVOgetslacks, QLVOgetduals}};
    static const char *const names[2][2] = {{"QLVOgetsolution", "QLVOgetredcosts"}, {"QLVOgetslacks", "QLVOgetduals"}};
    static const char *const msgs[2][2] = {{"Solution not available", "Reduced costs not available"},
                                           {"Solution not available", "Duals not available"}};
    double v = 0.0;
    int status = 0;
    if (qpy_call(getters[kind][which], names[kind][which], p, &status, &v, index, index) < 0) return nullptr;
    if (status != 1 && status != 2) return qpy_model_errp(msgs[kind][which]);
    return PyFloat_FromDouble(v);
}
