// problem.addSOS and problem.addIndicator: special ordered sets and indicator rows,
// undone completely when a later step fails.
#include "problem/problem_model.h"

#include "runtime/numpy_api.h"

#include <cstring>

/* ------------------------------------------------------------------ */
/* Linked SOS                                                           */
/* ------------------------------------------------------------------ */

static PyObject *problem_addSOSLinked(problem_s *p, PyObject *args, PyObject *kwargs) {
    static const char *const kwlist[] = {"indices", "weights", "type", "name", nullptr};
    PyObject *indices, *weights, *type = Py_None, *name = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO", (char **)kwlist, &indices, &weights, &type, &name))
        return nullptr;
    if (!PyList_Check(indices)) {
        PyObject *first_raw = nullptr;  // the walk's callback stores a new reference here
        int walked = walkNestedObjects(p, args, recordFirstLeafType, &first_raw, 32);
        nb::object first = nb::steal(first_raw);
        if (walked < 0) return nullptr;
        bool is_sos = first && PyType_IsSubtype((PyTypeObject *)first.ptr(), &qpy_sos_Type);
        return qpy_model_errp(is_sos ? "Cannot use problem.addSOS to add existing SOS to the problem"
                                     : "SOS indices must be a list of variables");
    }
    if (!PyList_Check(weights)) return qpy_model_errp("SOS weights must be a list of numbers");
    char settype;
    if (type == Py_None)
        settype = '1';
    else {
        long t = PyLong_Check(type) ? PyLong_AsLong(type) : -1;
        if (t == -1 && PyErr_Occurred()) PyErr_Clear();
        if (t != 1 && t != 2) return qpy_model_errp("SOS type must be 1 or 2");
        settype = t == 1 ? '1' : '2';
    }
    const char *cname = nullptr;
    if (name != Py_None) {
        if (!PyUnicode_Check(name)) return qpy_model_errp("SOS name must be a string");
        if (!(cname = qpy_nameUTF8(name))) return nullptr;
    }
    Py_ssize_t n = PyList_GET_SIZE(indices);
    if (PyList_GET_SIZE(weights) != n) return qpy_model_errp("Number of SOS indices and weights do not match");
    int set;
    if (problem_intAttrib(p, QLVO_SETS, &set) < 0) return nullptr;
    std::vector<int> cols((size_t)n);
    std::vector<double> w((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *ix = PyList_GET_ITEM(indices, i), *wt = PyList_GET_ITEM(weights, i);
        if (Py_IS_TYPE(ix, &qpy_var_Type)) {
            if (problem_varColumn(p, (var_s *)ix, "SOS", &cols[i]) < 0) return nullptr;
        } else if (PyLong_Check(ix)) {
            // Out of the 32-bit range the column cannot exist: refused, never truncated.
            int overflow = 0;
            long long c = PyLong_AsLongLongAndOverflow(ix, &overflow);
            if (overflow || c < 0 || c > INT32_MAX)
                return qpy_model_errp("SOS indices must be variables or integer indices");
            cols[i] = (int)c;
        } else {
            return qpy_model_errp("SOS indices must be variables or integer indices");
        }
        if (!PyFloat_Check(wt) && !PyLong_Check(wt)) return qpy_model_errp("SOS weights must be numbers");
        w[i] = PyFloat_AsDouble(wt);
        if (w[i] == -1.0 && PyErr_Occurred()) return nullptr;
    }
    const int start = 0;
    if (QPY_CALL(QLVOaddsets, p, 1, (int)n, (const char *)&settype, &start, (const int *)cols.data(),
                 (const double *)w.data()) < 0)
        return nullptr;
    // On any failure below the new set leaves the solver again.
    auto undo = [&]() -> PyObject * {
        QPY_CALL(QLVOdelsets, p, 1, (const int *)&set);
        return nullptr;
    };
    if (cname && QPY_CALL(QLVOaddnames, p, 3, cname, set, set) < 0) return undo();
    nb::object obj = nb::steal(qpy_sos_Type.tp_alloc(&qpy_sos_Type, 0));
    if (!obj) return undo();
    sos_s *s = (sos_s *)obj.ptr();
    s->owner = p;  // not owned: the problem owns its sets through soslist
    s->index = set;
    s->type = 0;  // a linked set keeps its type in the solver
    if (PyList_Append(p->soslist, obj.ptr()) < 0) {
        s->owner = nullptr;  // released unlinked when obj goes
        return undo();
    }
    return obj.release().ptr();
}

/* ------------------------------------------------------------------ */
/* Free-standing SOS                                                    */
/* ------------------------------------------------------------------ */

namespace {
struct existing_sos_collect {
    int first = 0;
    int added = 0;                 // sets added to the solver
    Py_ssize_t appended = 0;       // items appended to soslist
    std::vector<uint64_t> mapped;  // ids entered into sos_idmap
};
}  // namespace

static int collectExistingSOS(void *ctx, PyObject *leaf, void *data) {
    problem_s *p = (problem_s *)ctx;
    existing_sos_collect &b = *(existing_sos_collect *)data;
    if (checkProblemIsInitialized(p) < 0) return -1;
    if (!PyObject_TypeCheck(leaf, &qpy_sos_Type)) return qpy_model_err("Object added is not a SOS");
    sos_s *s = (sos_s *)leaf;
    if (s->owner == QPY_DELETED_OWNER) return qpy_model_err("Deleted SOS cannot be re-used");
    if (s->owner) return qpy_model_err("Linked SOS cannot be added to another problem");
    if (s->index == 0) return qpy_model_err("SOS is not initialized");
    if (p->sos_idmap && rowcolmap_has(p->sos_idmap, (uint64_t)s->index))
        return qpy_model_err("SOS already added to problem");
    char settype = s->type == 1 ? '1' : '2';
    Py_ssize_t n = s->indices ? PyList_GET_SIZE(s->indices) : 0;
    std::vector<int> cols((size_t)n);
    std::vector<double> w((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *ix = PyList_GET_ITEM(s->indices, i);
        if (Py_IS_TYPE(ix, &qpy_var_Type)) {
            if (problem_varColumn(p, (var_s *)ix, "SOS", &cols[i]) < 0) return -1;
        } else {
            if (!qpy_isIntegerObject(ix)) return qpy_model_err("SOS indices must be passed as a list");
            int overflow = 0;
            long long c = PyLong_AsLongLongAndOverflow(ix, &overflow);
            if (c == -1 && PyErr_Occurred()) return -1;
            if (overflow || c < 0 || c > INT32_MAX) {
                PyErr_Format(qpy_model_exc, "Invalid variable index %S", ix);
                return -1;
            }
            cols[i] = (int)c;
        }
        PyObject *wt = s->weights && i < PyList_GET_SIZE(s->weights) ? PyList_GET_ITEM(s->weights, i) : Py_None;
        w[i] = PyFloat_AsDouble(wt);
        if (w[i] == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(qpy_model_exc, "Invalid weight %S", wt);
            return -1;
        }
    }
    const char *cname = nullptr;
    if (s->name && s->name != Py_None && !(cname = qpy_nameUTF8(s->name))) return -1;
    const int64_t start = 0;
    if (QPY_CALL(QLVOaddsets64, p, 1, (int64_t)n, (const char *)&settype, &start, (const int *)cols.data(),
                 (const double *)w.data()) < 0)
        return -1;
    int set = b.first + b.added;
    b.added++;
    if (cname && QPY_CALL(QLVOaddnames, p, 3, cname, set, set) < 0) return -1;
    if (PyList_Append(p->soslist, leaf) < 0) return -1;
    b.appended++;
    if ((!p->sos_idmap && !(p->sos_idmap = rowcolmap_new())) ||
        rowcolmap_set(p->sos_idmap, (uint64_t)s->index, set) != 0)
        return qpy_model_err("Could not amend SOS map");
    b.mapped.push_back((uint64_t)s->index);
    return 0;
}

PyObject *problem_addExistingSOS(problem_s *p, PyObject *args, PyObject *kwargs) {
    if (problem_hasLinkedObjects(p))
        return qpy_model_errp("Cannot use problem.addSOS to add an existing SOS to the problem");
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        static const char *const none[] = {nullptr};
        nb::object empty = nb::steal(PyTuple_New(0));
        if (!empty || !PyArg_ParseTupleAndKeywords(empty.ptr(), kwargs, "", (char **)none)) return nullptr;
    }
    existing_sos_collect b;
    if (problem_intAttrib(p, QLVO_SETS, &b.first) < 0) return nullptr;
    if (walkNestedObjects(p, args, collectExistingSOS, &b, 32) == 0) Py_RETURN_NONE;
    // Exactly what this call added goes again: its sets, list items and map entries.
    PyObject *exc = PyErr_GetRaisedException();
    if (b.added > 0) {
        std::vector<int> sets(b.added);
        for (int i = 0; i < b.added; ++i) sets[i] = b.first + i;
        if (QPY_CALL(QLVOdelsets, p, b.added, (const int *)sets.data()) != 0) {
            PyErr_Clear();
            PyErr_WarnEx(PyExc_RuntimeWarning, "Failed to revert new sets", 0);
            PyErr_Clear();
        }
    }
    for (uint64_t id : b.mapped) rowcolmap_del(p->sos_idmap, id);
    Py_ssize_t len = PyList_GET_SIZE(p->soslist);
    if (b.appended > 0 && PyList_SetSlice(p->soslist, len - b.appended, len, nullptr) < 0) PyErr_Clear();
    PyErr_SetRaisedException(exc);
    return nullptr;
}

static PyObject *qpy_problem_addSOS(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        bool linked;
        Py_ssize_t nargs = PyTuple_GET_SIZE(args);
        if (problem_isUnlinked(p))
            linked = false;
        else if (problem_hasLinkedObjects(p) || (kwargs && PyDict_GET_SIZE(kwargs) > 0) || nargs == 0)
            linked = true;
        else {
            PyObject *a = PyTuple_GET_ITEM(args, 0);
            nb::object firstel;
            bool container = false;
            if (PyDict_Check(a)) {
                container = true;
                PyObject *k, *v;
                Py_ssize_t pos = 0;
                if (PyDict_Next(a, &pos, &k, &v)) firstel = nb::borrow(v);
            } else if (PyArray_Check(a)) {
                container = true;
                if (PyDataType_FLAGCHK(PyArray_DESCR((PyArrayObject *)a), NPY_ITEM_REFCOUNT) &&
                    PyArray_SIZE((PyArrayObject *)a) > 0) {
                    nb::object flat = nb::steal(PyObject_GetAttrString(a, "flat"));
                    if (!flat) return nullptr;
                    firstel = nb::steal(PySequence_GetItem(flat.ptr(), 0));
                    if (!firstel) PyErr_Clear();
                }
            } else if (!PyUnicode_Check(a) && !PyBytes_Check(a) &&
                       (PyTuple_Check(a) || PyList_Check(a) || PySequence_Check(a))) {
                container = true;
                if (PySequence_Size(a) > 0) firstel = nb::steal(PySequence_GetItem(a, 0));
                if (!firstel) PyErr_Clear();
            } else if (PyIter_Check(a)) {
                container = true;
            }
            if (container && firstel && Py_IS_TYPE(firstel.ptr(), &qpy_var_Type))
                linked = true;
            else if (nargs >= 2 && PyList_Check(a) && PyList_GET_SIZE(a) == 0 &&
                     PyList_Check(PyTuple_GET_ITEM(args, 1)) && PyList_GET_SIZE(PyTuple_GET_ITEM(args, 1)) == 0)
                linked = true;
            else if (container)
                linked = false;
            else
                linked = !PyObject_TypeCheck(a, &qpy_sos_Type);
        }
        PyObject *r = linked ? problem_addSOSLinked(p, args, kwargs) : problem_addExistingSOS(p, args, kwargs);
        setQlvoErrIfNull(self, r);
        return r;
    }
    QPY_CATCH(nullptr)
}

/* ------------------------------------------------------------------ */
/* Indicators                                                           */
/* ------------------------------------------------------------------ */

static const char kBadPairs[] =
    "Invalid indicator constraints: pass either two constraints or one or more tuples, each containing two constraints";

static int rejectIndicatorLeaf(void *, PyObject *, void *) { return qpy_model_err(kBadPairs); }

static bool is_pair(PyObject *o) {
    if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) != 2) return false;
    PyObject *a = PyTuple_GET_ITEM(o, 0), *b = PyTuple_GET_ITEM(o, 1);
    return (PyObject_TypeCheck(a, &qpy_constraint_Type) || Py_IS_TYPE(a, &qpy_var_Type)) &&
           PyObject_TypeCheck(b, &qpy_constraint_Type);
}

// The nested walk with one extra rule: a (condition, constraint) tuple is a pair.
static int walkIndicatorPairs(PyObject *o, std::vector<nb::object> &pairs, int depth) {
    if (o && is_pair(o)) {
        pairs.push_back(nb::borrow(o));
        return 0;
    }
    if (o && (PyTuple_Check(o) || PyList_Check(o))) {
        if (depth < 0) return qpy_model_err("Maximum recursion (inclusion) level reached");
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i)
            if (int rc = walkIndicatorPairs(PySequence_Fast_GET_ITEM(o, i), pairs, depth - 1)) return rc;
        return 0;
    }
    return walkNestedObjects(nullptr, o, rejectIndicatorLeaf, nullptr, depth);
}

static const char kBadIndicatorCondition[] =
    "Invalid indicator expression. Must be var==0 or var==1, where var is a binary variable";

// Checks one pair and gives its condition column and value, and whether the constraint
// must be added as a row first.

static int check_pair(problem_s *p, PyObject *cond, constraint_s *con, int *col, int *value, bool *add) {
    if (checkConstraintValid(con) < 0) return -1;
    bool linked = con_slotcount(con) == 0 && con->payload && con->payload != (void *)QPY_DELETED_OWNER;
    if (linked && con->payload != (void *)p)
        return qpy_model_err("Indicator constraint has already been added to another problem");
    if (!linked) {
        if (con_state(con) == 1 && problem_hasLinkedObjects(p))
            return qpy_model_err("Indicator constraint cannot be added because it contains unlinked variables");
        if (con_state(con) == 2 && problem_isUnlinked(p))
            return qpy_model_err(
                "Indicator constraint cannot be added because one or more variables are linked to another problem");
    }
    uint64_t key = ((uint64_t)con->index_hi << 32) | con->index;
    *add = !linked && !(con_state(con) == 1 && p->con_idmap && rowcolmap_has(p->con_idmap, key));
    if (*add) {
        PyObject *body = constraint_body(con);
        if (!body)
            return PyErr_Occurred() ? -1 : qpy_model_err("Indicator constraint cannot be added because it has no body");
        int k = getExprType(body);
        if (k < 0) {
            PyErr_Clear();
            return qpy_model_err("Invalid constraint assigned to indicator");
        }
        if (k == EXPR_NONLINEAR) return qpy_model_err("Nonlinear indicator constraints are not allowed");
    }
    var_s *v;
    *value = 1;
    if (Py_IS_TYPE(cond, &qpy_var_Type)) {
        v = (var_s *)cond;
    } else {
        constraint_s *cc = (constraint_s *)cond;
        if (checkConstraintValid(cc) < 0) return -1;
        if (con_slotcount(cc) == 0 && cc->payload) {
            PyErr_Format(qpy_model_exc, "Indicator condition has already been added as a constraint to %s problem",
                         cc->payload == (void *)p ? "the" : "another");
            return -1;
        }
        PyObject *body = constraint_body(cc);
        if (!body)
            return PyErr_Occurred()
                       ? -1
                       : qpy_model_err("Indicator constraint cannot be added because the condition has no body");
        double lb = get_con_lbound_unlinked(cc), ub = get_con_ubound_unlinked(cc);
        v = qpy_singleVarOfBody(body);
        if (!v || lb != ub || (lb != 0.0 && lb != 1.0)) return qpy_model_err(kBadIndicatorCondition);
        *value = lb == 1.0 ? 1 : -1;
    }
    // The column's type is not looked at here: the library requires a binary column (or an integer one
    // within [0, 1]) when the problem is solved, so the type may still change after the indicator.
    return problem_varColumn(p, v, "indicator condition", col) < 0 ? -1 : 0;
}

static PyObject *qpy_problem_addIndicator(PyObject *self, PyObject *args) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        int first_row;
        if (problem_intAttrib(p, QLVO_ORIGINALROWS, &first_row) < 0) return nullptr;
        std::vector<nb::object> pairs;
        if (walkIndicatorPairs(args, pairs, 32) != 0) return nullptr;
        std::vector<int> old_rows;  // rows that existed before and got an indicator here
        for (auto &pair : pairs) {
            PyObject *cond = PyTuple_GET_ITEM(pair.ptr(), 0), *conobj = PyTuple_GET_ITEM(pair.ptr(), 1);
            constraint_s *con = (constraint_s *)conobj;
            int col, value, row;
            bool add;
            int rc = check_pair(p, cond, con, &col, &value, &add);
            if (rc == 0 && add) {
                nb::object one = nb::steal(PyTuple_Pack(1, conobj));
                nb::object r = one ? nb::steal(problem_addConstraint(self, one.ptr(), nullptr)) : nb::object();
                rc = r ? 0 : -1;
            }
            if (rc == 0) rc = problem_conRow(p, con, &row);
            if (rc == 0) rc = QPY_CALL(QLVOsetindicators, p, 1, &row, &col, &value);
            if (rc == 0) {
                if (row < first_row) old_rows.push_back(row);
                continue;
            }
            // Undo the whole call: its new rows with their objects, and the indicators it
            // set on rows that were there before.
            PyObject *exc = PyErr_GetRaisedException();
            int rows = 0;
            if (QPY_CALL(QLVOgetintattrib, p, QLVO_ORIGINALROWS, &rows) == 0 && rows > first_row &&
                PyList_GET_SIZE(p->conlist) == rows)
                problem_deleteRange(p, first_row, rows - 1, p->conlist, p->con_idmap, 0);
            for (int r : old_rows) QPY_CALL(QLVOdelindicators, p, r, r);
            PyErr_Clear();
            PyErr_SetRaisedException(exc);
            return nullptr;
        }
        Py_RETURN_NONE;
    }
    QPY_CATCH(nullptr)
}

PyDoc_STRVAR(addSOS_doc,
             "addSOS(indices, weights, type=1, name=None)\nAdds a special ordered set of type 1 or 2 over the\n"
             "given variables (or column indices) with their weights and returns it.");
PyDoc_STRVAR(addIndicator_doc,
             "addIndicator(*indicators)\nIndicator constraints from (condition, constraint) pairs: the condition\n"
             "is a binary variable b (meaning b == 1), b == 1 or b == 0; the constraint is added when needed.");

PyMethodDef qpy_problem_addsos_methods[] = {
    {"addSOS", QLV_CFUNC(qpy_problem_addSOS), METH_VARARGS | METH_KEYWORDS, addSOS_doc},
    {"addIndicator", QLV_CFUNC(qpy_problem_addIndicator), METH_VARARGS, addIndicator_doc},
    {nullptr, nullptr, 0, nullptr}};
