// Model objects rebuilt after the library replaced the whole problem (a file read, a
// load, a restore), the deprecated read and write, and getVariable/getConstraint/getSOS.
#include "problem/problem_model.h"

#include <cstring>

/* ------------------------------------------------------------------ */
/* Rebuilding                                                           */
/* ------------------------------------------------------------------ */

namespace {
// Names of one name space read 256 at a time, as the library keeps them.
struct chunked_names {
    problem_s *p;
    int type, count, width;
    int first = -1;  // first item of the chunk held
    std::vector<char> buf;
    std::vector<const char *> at;

    chunked_names(problem_s *p_, int type_, int count_, int namelen) : p(p_), type(type_), count(count_) {
        width = 8 * namelen + 1;
    }
    // New reference to the name of item i, or null with an exception.
    PyObject *get(int i) {
        if (first < 0 || i < first || i >= first + (int)at.size()) {
            first = i - i % 256;
            int last = std::min(first + 256, count) - 1;
            buf.assign((size_t)width * (size_t)(last - first + 1) + 1, '\0');
            if (QPY_CALL(QLVOgetnames, p, type, buf.data(), first, last) < 0) return first = -1, nullptr;
            at.clear();
            const char *s = buf.data(), *end = buf.data() + buf.size() - 1;
            for (int k = first; k <= last && s < end; ++k) {
                at.push_back(s);
                s += strlen(s) + 1;
            }
            if ((int)at.size() != last - first + 1) return first = -1, qpy_model_errp("Could not read names");
        }
        return qpy_library_str(at[(size_t)(i - first)]);
    }
};

uint64_t take_serial(uint64_t &counter) { return counter++ & 0xffffffffffffULL; }
}  // namespace

// Unlinked objects for columns first .. first + n - 1, appended to the list.
static int rebuild_unlinked_vars(problem_s *p, int first, int n, int namelen) {
    std::vector<double> lb(n), ub(n);
    std::vector<char> types(n);
    int last = first + n - 1;
    if (QPY_CALL(QLVOgetlb, p, lb.data(), first, last) < 0 || QPY_CALL(QLVOgetub, p, ub.data(), first, last) < 0 ||
        QPY_CALL(QLVOgetcoltype, p, types.data(), first, last) < 0)
        return -1;
    PyObject *vars = problem_varlist(p);
    if (!vars) return -1;
    if (!p->var_idmap && !(p->var_idmap = rowcolmap_new())) return qpy_model_err("Could not amend variable map");
    chunked_names names(p, 2, first + n, namelen);
    for (int i = 0; i < n; ++i) {
        nb::object obj = nb::steal(qpy_var_Type.tp_alloc(&qpy_var_Type, 0));
        if (!obj) return -1;
        var_s *v = (var_s *)obj.ptr();
        uint64_t id = take_serial(qlv_py_env.var_serial);
        v->index = (uint32_t)id;
        v->index_hi = (uint16_t)(id >> 32);
        nb::object name = nb::steal(names.get(first + i));
        if (!name || set_var_name(v, name.ptr()) < 0 || set_var_lbound_unlinked(v, lb[i]) < 0 ||
            set_var_ubound_unlinked(v, ub[i]) < 0)
            return -1;
        set_var_type_unlinked(v, coltype_to_vartype(types[i]));
        if (rowcolmap_set(p->var_idmap, id, first + i) != 0) return qpy_model_err("Could not amend variable map");
        if (PyList_Append(vars, obj.ptr()) < 0) {
            rowcolmap_del(p->var_idmap, id);
            return -1;
        }
    }
    return 0;
}

// Unlinked objects for rows first .. first + n - 1, appended to the list.
static int rebuild_unlinked_cons(problem_s *p, int first, int n, int namelen) {
    std::vector<double> rhs(n), rng(n);
    std::vector<char> types(n);
    int last = first + n - 1;
    if (QPY_CALL(QLVOgetrhs, p, rhs.data(), first, last) < 0 ||
        QPY_CALL(QLVOgetrhsrange, p, rng.data(), first, last) < 0 ||
        QPY_CALL(QLVOgetrowtype, p, types.data(), first, last) < 0)
        return -1;
    if (!p->con_idmap && !(p->con_idmap = rowcolmap_new())) return qpy_model_err("Could not amend constraint map");
    chunked_names names(p, 1, first + n, namelen);
    for (int i = 0; i < n; ++i) {
        const char *senses = "LGER";
        const char *s = types[i] ? strchr(senses, types[i]) : nullptr;
        if (!s) {
            PyErr_Format(qpy_interf_exc, "Unexpected constraint type %c in row %d", types[i], first + i);
            return -1;
        }
        double lb, ub;
        calc_constraint_bounds((int)(s - senses) + 1, rhs[i], rng[i], &lb, &ub);
        nb::object obj = nb::steal(qpy_constraint_Type.tp_alloc(&qpy_constraint_Type, 0));
        if (!obj) return -1;
        constraint_s *c = (constraint_s *)obj.ptr();
        nb::object name = nb::steal(names.get(first + i));
        if (!name || constraint_init_internal(c, lb, ub, nullptr, name.ptr()) < 0) return -1;
        uint64_t id = take_serial(qlv_py_env.con_serial);
        c->index = (uint32_t)id;
        c->index_hi = (uint16_t)(id >> 32);
        con_set_state(c, 1);
        if (rowcolmap_set(p->con_idmap, id, first + i) != 0) return qpy_model_err("Could not amend constraint map");
        if (PyList_Append(p->conlist, obj.ptr()) < 0) {
            rowcolmap_del(p->con_idmap, id);
            return -1;
        }
    }
    return 0;
}

static int rebuild_unlinked_sets(problem_s *p, int n, int namelen) {
    if (!p->sos_idmap && !(p->sos_idmap = rowcolmap_new())) return qpy_model_err("Could not amend SOS map");
    chunked_names names(p, 3, n, namelen);
    for (int i = 0; i < n; ++i) {
        nb::object obj = nb::steal(qpy_sos_Type.tp_alloc(&qpy_sos_Type, 0));
        if (!obj) return -1;
        sos_s *s = (sos_s *)obj.ptr();
        s->index = (int64_t)take_serial(qlv_py_env.sos_serial);
        s->type = 1;
        if (!(s->name = names.get(i))) return -1;
        if (rowcolmap_set(p->sos_idmap, (uint64_t)s->index, i) != 0) return qpy_model_err("Could not amend SOS map");
        if (PyList_Append(p->soslist, obj.ptr()) < 0) {
            rowcolmap_del(p->sos_idmap, (uint64_t)s->index);
            return -1;
        }
    }
    return 0;
}

int problem_rebuildModelObjects(problem_s *p, bool unlinked) {
    int rc = -1;
    QPY_TRY {
        int cols, rows, sets, namelen;
        if (problem_intAttrib(p, QLVO_ORIGINALCOLS, &cols) < 0 || problem_intAttrib(p, QLVO_ORIGINALROWS, &rows) < 0 ||
            problem_intAttrib(p, QLVO_ORIGINALSETS, &sets) < 0 || problem_intAttrib(p, QLVO_NAMELENGTH, &namelen) < 0)
            goto done;
        if (unlinked) {
            if ((cols && rebuild_unlinked_vars(p, 0, cols, namelen) < 0) ||
                (rows && rebuild_unlinked_cons(p, 0, rows, namelen) < 0) ||
                (sets && rebuild_unlinked_sets(p, sets, namelen) < 0))
                goto done;
        } else {
            // Linked objects are made from the counts alone; the variables when first asked for.
            ConstraintManager cm(p);
            SOSManager sm(p);
            cm.addObjs(rows), sm.addObjs(sets);
            cm.commit(), sm.commit();
            problem_oweVars(p, cols);
        }
        if (p->slpprob && qlv_py_env.slp_available > 0) {
            int a = 0, b = 0;
            if (QPY_CALL(QSLPgetintattrib, p, QSLP_COEFFICIENTS, &a) < 0 ||
                QPY_CALL(QSLPgetintattrib, p, QSLP_NONCONSTANTCOEFFS, &b) < 0)
                goto done;
            p->nlcoef_count = a + b;
        }
        rc = 0;
    }
    QPY_CATCH(-1)
done:
    return rc;
}

int problem_appendModelObjects(problem_s *p, int kind, int first, int n) {
    if (n <= 0) return 0;
    QPY_TRY {
        if (problem_isUnlinked(p)) {
            int namelen;
            if (problem_intAttrib(p, QLVO_NAMELENGTH, &namelen) < 0) return -1;
            if (kind == 2)
                return first == 0 ? rebuild_unlinked_sets(p, n, namelen) : qpy_model_err("Sets must start at 0");
            return kind == 0 ? rebuild_unlinked_cons(p, first, n, namelen)
                             : rebuild_unlinked_vars(p, first, n, namelen);
        }
        if (kind == 2) {
            SOSManager sm(p);
            sm.addObjs(n);
            sm.commit();
        } else if (kind == 0) {
            ConstraintManager cm(p);
            cm.addObjs(n);
            cm.commit();
        } else {
            VarManager vm(p);
            vm.addObjs(n);
            vm.commit();
        }
        return 0;
    }
    QPY_CATCH(-1)
}

void problem_afterReload(problem_s *p) {
    problem_clearmodeldata(p, false);
    if (problem_rebuildModelObjects(p, false) != 0) throw nb::python_error();
}

void problem_afterRestore(problem_s *p) {
    if (!p->var_idmap && !p->con_idmap && !p->sos_idmap) return problem_afterReload(p);
    int cols, rows, sets;
    if (problem_intAttrib(p, QLVO_ORIGINALCOLS, &cols) < 0 || problem_intAttrib(p, QLVO_ORIGINALROWS, &rows) < 0 ||
        problem_intAttrib(p, QLVO_ORIGINALSETS, &sets) < 0)
        throw nb::python_error();
    if (cols == problem_varcount(p) && rows == PyList_GET_SIZE(p->conlist) &&
        sets == PyList_GET_SIZE(p->soslist))
        return;
    if (PyErr_WarnEx(qpy_model_warn,
                     "Dimensions do not match after restoring problem. Call problem.reset() before calling "
                     "problem.restore().",
                     1) < 0)
        throw nb::python_error();
}

/* ------------------------------------------------------------------ */
/* Object getters                                                       */
/* ------------------------------------------------------------------ */

static int collect_index(void *ctx, PyObject *leaf, void *data) {
    PyObject *list = (PyObject *)ctx;
    if (!qpy_isIntegerObject(leaf)) return qpy_model_err("Error in index list(s): must contain only integers");
    Py_ssize_t i = PyNumber_AsSsize_t(leaf, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return -1;
    PyObject *o = PyList_GetItem(list, i);  // IndexError outside the list, negative positions included
    if (!o) return -1;
    return PyList_Append((PyObject *)data, o);
}

template <int Kind> static PyObject *problem_getObjects(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        PyObject *index;
        int first, last;
        if (!parseIndexFirstLast(args, kwargs, &index, &first, &last)) return nullptr;
        PyObject *list = problem_kindList(p, Kind);
        if (!list) return nullptr;
        Py_ssize_t n = PyList_GET_SIZE(list);
        bool range = first >= 0 || last >= 0;
        if (index && range)
            return qpy_model_errp("Parameters 'first' and 'last' cannot be specified if 'index' is also specified");
        if (!index && first == -1 && last == -1) return PyList_GetSlice(list, 0, n);
        if (!index) {
            if (first < 0 || last < 0)
                return qpy_model_errp("Parameters 'first' and 'last' must be both nonnegative when specified");
            if (first >= n || last >= n) return qpy_model_errp("Parameters 'first' and 'last' are out of range");
            return PyList_GetSlice(list, first, last < first ? first : (Py_ssize_t)last + 1);
        }
        if (qpy_isIntegerObject(index)) {
            Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_IndexError);
            if (i == -1 && PyErr_Occurred()) return nullptr;
            return Py_XNewRef(PyList_GetItem(list, i));
        }
        nb::object out = nb::steal(PyList_New(0));
        if (!out) return nullptr;
        if (walkNestedObjects(list, index, collect_index, out.ptr(), 32) != 0) return nullptr;
        return out.release().ptr();
    }
    QPY_CATCH(nullptr)
}

/* ------------------------------------------------------------------ */
/* Deprecated file methods                                              */
/* ------------------------------------------------------------------ */

static PyObject *problem_read(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        bool unlinked = p->var_idmap || p->con_idmap || p->sos_idmap;
        if (!unlinked && warnDeprec(9, 8, "use problem.readProb instead")) return nullptr;
        static const char *const kwlist[] = {"filename", "options", "unlinked", nullptr};
        const char *filename, *options = "";
        PyObject *ul = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|sO", (char **)kwlist, &filename, &options, &ul))
            return nullptr;
        if (ul != Py_None) {
            if (!PyBool_Check(ul)) return qpy_model_errp("The unlinked argument must be a Boolean value");
            unlinked = ul == Py_True;
            if (unlinked && warnDeprec(9, 5, "unlinked variables and constraints are deprecated")) return nullptr;
        }
        // The library leaves the problem as it was when the read fails, so the objects are
        // only replaced once it succeeded: a failed read changes neither.
        if (QPY_CALL(QLVOreadprob, p, filename, options) < 0) return nullptr;
        problem_clearmodeldata(p, false);
        if (problem_rebuildModelObjects(p, unlinked) != 0) return nullptr;
        Py_RETURN_NONE;
    }
    QPY_CATCH(nullptr)
}

static PyObject *problem_write(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        if (!problem_isUnlinked(problem_user(p)) && warnDeprec(9, 8, "use problem.writeProb instead"))
            return nullptr;
        static const char *const kwlist[] = {"filename", "flags", nullptr};
        const char *filename, *flags = "";
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|s", (char **)kwlist, &filename, &flags)) return nullptr;
        bool nonlinear = p->nlcoef_count || p->has_nlobj || strchr(flags, 'g');
        int rc = nonlinear && p->slpprob ? QPY_CALL(QSLPwriteprob, p, filename, flags)
                                         : QPY_CALL(QLVOwriteprob, p, filename, flags);
        if (rc < 0) return nullptr;
        Py_RETURN_NONE;
    }
    QPY_CATCH(nullptr)
}

PyDoc_STRVAR(getVariable_doc,
             "getVariable(index=None, first=-1, last=-1)\n"
             "The variable at index, a list of the variables at a list of indices, of first..last, or of all.");
PyDoc_STRVAR(getConstraint_doc,
             "getConstraint(index=None, first=-1, last=-1)\n"
             "The constraint at index, a list of the constraints at a list of indices, of first..last, or of all.");
PyDoc_STRVAR(getSOS_doc, "getSOS(index=None, first=-1, last=-1)\n"
                         "The SOS at index, a list of the SOS at a list of indices, of first..last, or of all.");
PyDoc_STRVAR(read_doc, "read(filename, options='', unlinked=None)\n"
                       "Reads a problem file, replacing the model and its objects (deprecated: use readProb).");
PyDoc_STRVAR(write_doc, "write(filename, flags='')\n"
                        "Writes the problem to a file (deprecated: use writeProb).");

PyMethodDef qpy_problem_reload_methods[] = {
    {"getVariable", QLV_CFUNC(problem_getObjects<1>), METH_VARARGS | METH_KEYWORDS, getVariable_doc},
    {"getConstraint", QLV_CFUNC(problem_getObjects<0>), METH_VARARGS | METH_KEYWORDS, getConstraint_doc},
    {"getSOS", QLV_CFUNC(problem_getObjects<2>), METH_VARARGS | METH_KEYWORDS, getSOS_doc},
    {"read", QLV_CFUNC(problem_read), METH_VARARGS | METH_KEYWORDS, read_doc},
    {"write", QLV_CFUNC(problem_write), METH_VARARGS | METH_KEYWORDS, write_doc},
    {nullptr, nullptr, 0, nullptr}};
