// Controls, attributes and enumeration members of a problem: getControl,
// setControl, getAttrib, the output switch and the typed reads and writes
// behind problem.controls and problem.attributes.
#include "problem/problem_internal.h"

#include "runtime/numpy_api.h"

#include <cstring>

static const char *kind_word(int is_control) { return is_control ? "control" : "attribute"; }

// Per-objective controls, accepted by name as controls only.
static const struct {
    const char *name;
    int id;
    int type;
} objective_controls[] = {{"priority", QLVO_OBJECTIVE_PRIORITY, QPY_PAR_INT},
                          {"weight", QLVO_OBJECTIVE_WEIGHT, QPY_PAR_DBL},
                          {"abstol", QLVO_OBJECTIVE_ABSTOL, QPY_PAR_DBL},
                          {"reltol", QLVO_OBJECTIVE_RELTOL, QPY_PAR_DBL},
                          {"rhs", QLVO_OBJECTIVE_RHS, QPY_PAR_DBL}};

int lookupControlOrAttrib(int is_control, PyObject *key, int *id, int *type, int *given_as_int) {
    if (given_as_int) *given_as_int = 0;
    if (PyLong_Check(key)) {
        long v = PyLong_AsLong(key);
        if (v == -1 && PyErr_Occurred()) return -1;
        *id = (int)v;
        if (given_as_int) *given_as_int = 1;
        for (const auto &oc : objective_controls)
            if (oc.id == *id) {
                *type = oc.type;
                return 0;
            }
        const int *ids = nullptr, *types = nullptr;
        const char *const *names = nullptr;
        if (QLVOgetcalist_d(&ids, &names, &types) != 0) {
            PyErr_SetString(qpy_model_exc, "Internal error: failed to get control list");
            return -1;
        }
        for (int k = 0; names[k]; ++k) {
            if (ids[k] != *id) continue;
            int t = types[k] & 7;
            if (t == 1 || t == 2) {
                *type = t;
            } else if (t == 4) {
                *type = QPY_PAR_STR;
            } else {
                PyErr_Format(qpy_interf_exc, "Unknown control type %d", types[k]);
                return -1;
            }
            return 0;
        }
        PyErr_Format(qpy_interf_exc, "Unknown control ID %d", *id);
        return -1;
    }
    if (PyUnicode_Check(key)) {
        PyObject *entry = nullptr;
        PyObject *table = is_control ? qlv_py_env.ctrl_table : qlv_py_env.attr_table;
        if (qpy_lowerDictGet(table, key, &entry) < 0) return -1;
        if (entry && PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) >= 2) {
            *id = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
            *type = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
            return 0;
        }
        if (is_control) {
            const char *s = PyUnicode_AsUTF8(key);
            if (!s) return -1;
            for (const auto &oc : objective_controls)
                if (strcasecmp(s, oc.name) == 0) {
                    *id = oc.id;
                    *type = oc.type;
                    return 0;
                }
        }
        PyErr_Format(qpy_interf_attr_exc, "Incorrect %s name", kind_word(is_control));
        return -1;
    }
    PyErr_Format(qpy_interf_exc, "%s name cannot be interpreted as string", is_control ? "Control" : "Attribute");
    return -1;
}

int problem_lookupControl(PyObject *name, int *id, int *type, int is_control) {
    return lookupControlOrAttrib(is_control, name, id, type, nullptr);
}

/* ------------------------------------------------------------------ */
/* Typed reads and writes                                               */
/* ------------------------------------------------------------------ */

static PyObject *getInfo_typed(problem_s *p, int id, int type, int is_control, int objidx) {
    if (type == QPY_PAR_STR) {
        if (objidx >= 0) {
            PyErr_Format(qpy_interf_exc, "Multi-objective string %s are not supported",
                         is_control ? "controls" : "attributes");
            return nullptr;
        }
        char buf[2048];
        memset(buf, 0, sizeof buf);
        int len = 0;
        int rc = is_control ? QPY_CALL(QLVOgetstringcontrol, p, id, buf, (int)sizeof buf, &len)
                            : QPY_CALL(QLVOgetstringattrib, p, id, buf, (int)sizeof buf, &len);
        if (rc < 0) return nullptr;
        buf[sizeof buf - 1] = '\0';
        return PyUnicode_FromString(buf);
    }
    if (type == QPY_PAR_DBL) {
        double v = 0;
        int rc;
        if (objidx >= 0)
            rc = is_control ? QPY_CALL(QLVOgetobjdblcontrol, p, objidx, id, &v)
                            : QPY_CALL(QLVOgetobjdblattrib, p, objidx, id, &v);
        else
            rc = is_control ? QPY_CALL(QLVOgetdblcontrol, p, id, &v) : QPY_CALL(QLVOgetdblattrib, p, id, &v);
        if (rc < 0) return nullptr;
        return PyFloat_FromDouble(v);
    }
    if (type == QPY_PAR_INT) {
        int64_t v = 0;
        int rc;
        if (objidx >= 0)
            rc = is_control ? QPY_CALL(QLVOgetobjintcontrol64, p, objidx, id, &v)
                            : QPY_CALL(QLVOgetobjintattrib64, p, objidx, id, &v);
        else
            rc = is_control ? QPY_CALL(QLVOgetintcontrol64, p, id, &v) : QPY_CALL(QLVOgetintattrib64, p, id, &v);
        if (rc < 0) return nullptr;
        if (id == QSLP_HOSTCOL) p->cached_ctrl = (int32_t)v;
        return qpy_intToEnum(id, PyLong_FromLongLong(v));
    }
    PyErr_SetString(qpy_model_exc,
                    is_control ? "getControl() called with unknown ID" : "getAttrib() called with unknown ID");
    return nullptr;
}

PyObject *problem_getInfo_single(problem_s *p, PyObject *key, int is_control, int objidx) {
    int id = 0, type = 0;
    if (lookupControlOrAttrib(is_control, key, &id, &type, nullptr) < 0) return nullptr;
    return getInfo_typed(p, id, type, is_control, objidx);
}

// Adds key -> value of one control or attribute to d.
static int getInfo_into(problem_s *p, PyObject *d, PyObject *key, int is_control, int objidx) {
    int id = 0, type = 0, as_int = 0;
    if (lookupControlOrAttrib(is_control, key, &id, &type, &as_int) < 0) return -1;
    nb::object v = nb::steal(getInfo_typed(p, id, type, is_control, objidx));
    if (!v) return -1;
    if (as_int) return PyDict_SetItem(d, key, v.ptr());
    return qpy_lowerDictSet(d, key, v.ptr());
}

static int getInfo_all(problem_s *p, PyObject *d, int is_control, int objidx) {
    PyObject *table = is_control ? qlv_py_env.ctrl_table : qlv_py_env.attr_table;
    PyObject *key, *entry;
    Py_ssize_t pos = 0;
    while (PyDict_Next(table, &pos, &key, &entry)) {
        int id = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
        int type = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
        if (objidx >= 0 && type == QPY_PAR_STR) continue;
        nb::object v;
        if (id == QSLP_HOSTCOL || id == QSLP_HOSTCOL_ALIAS)
            v = nb::steal(PyLong_FromLong(p->cached_ctrl));
        else
            v = nb::steal(getInfo_typed(p, id, type, is_control, objidx));
        if (!v && !is_control && objidx >= 0 && PyErr_ExceptionMatches(qpy_solver_exc)) {
            // The library keeps a chosen set of attributes per objective solve and
            // refuses the others: the dict of a solve holds those it keeps.
            PyErr_Clear();
            continue;
        }
        if (!v || PyDict_SetItem(d, key, v.ptr()) < 0) return -1;
    }
    if (is_control && objidx >= 0) {
        int prio = 0;
        if (QPY_CALL(QLVOgetobjintcontrol, p, objidx, QLVO_OBJECTIVE_PRIORITY, &prio)) return -1;
        nb::object v = nb::steal(PyLong_FromLong(prio));
        if (!v || PyDict_SetItemString(d, "priority", v.ptr()) < 0) return -1;
        static const struct {
            const char *name;
            int id;
        } dbl[] = {{"weight", QLVO_OBJECTIVE_WEIGHT},
                   {"rhs", QLVO_OBJECTIVE_RHS},
                   {"reltol", QLVO_OBJECTIVE_RELTOL},
                   {"abstol", QLVO_OBJECTIVE_ABSTOL}};
        for (const auto &e : dbl) {
            double x = 0;
            if (QPY_CALL(QLVOgetobjdblcontrol, p, objidx, e.id, &x)) return -1;
            nb::object fv = nb::steal(PyFloat_FromDouble(x));
            if (!fv || PyDict_SetItemString(d, e.name, fv.ptr()) < 0) return -1;
        }
    }
    return 0;
}

PyObject *problem_getInfo(problem_s *p, PyObject *args, int is_control, int objidx) {
    nb::object d = nb::steal(PyDict_New());
    if (!d) return nullptr;
    int rc = 0;
    Py_ssize_t n = args ? PyTuple_GET_SIZE(args) : 0;
    if (n == 0) {
        rc = getInfo_all(p, d.ptr(), is_control, objidx);
    } else if (n == 1) {
        PyObject *a = PyTuple_GET_ITEM(args, 0);
        if (PyTuple_Check(a) || PyList_Check(a)) {
            for (Py_ssize_t i = 0; rc == 0 && i < PySequence_Fast_GET_SIZE(a); ++i)
                rc = getInfo_into(p, d.ptr(), PySequence_Fast_GET_ITEM(a, i), is_control, objidx);
        } else if (PyIter_Check(a)) {
            PyObject *item;
            while (rc == 0 && (item = PyIter_Next(a))) {
                rc = getInfo_into(p, d.ptr(), item, is_control, objidx);
                Py_DECREF(item);
            }
            if (PyErr_Occurred()) rc = -1;
        } else {
            return problem_getInfo_single(p, a, is_control, objidx);
        }
    } else {
        for (Py_ssize_t i = 0; rc == 0 && i < n; ++i)
            rc = getInfo_into(p, d.ptr(), PyTuple_GET_ITEM(args, i), is_control, objidx);
    }
    if (rc != 0) {
        if (!PyErr_Occurred()) PyErr_Format(qpy_interf_exc, "Requested value of an unknown %s", kind_word(is_control));
        return nullptr;
    }
    return d.release().ptr();
}

int check_setCtrl(int type, PyObject *value) {
    switch (type) {
    case QPY_PAR_INT:
        if (qpy_isIntegerObject(value)) return 0;
        PyErr_SetString(qpy_model_exc, "Cannot set non-integer value to an integer control");
        return -1;
    case QPY_PAR_DBL:
        if (qpy_isIntegerObject(value) || PyFloat_Check(value)) return 0;
        PyErr_SetString(qpy_model_exc, "Cannot set non-numerical value to a floating-point control");
        return -1;
    case QPY_PAR_STR:
        if (PyUnicode_Check(value)) return 0;
        PyErr_SetString(qpy_model_exc, "Cannot set non-string value to a string control");
        return -1;
    default: PyErr_SetString(qpy_model_exc, "setControl called with unknown ID"); return -1;
    }
}

int problem_setControl_single(problem_s *p, int id, int type, PyObject *value, int objidx) {
    if (check_setCtrl(type, value) < 0) return -1;
    int rc;
    if (type == QPY_PAR_STR) {
        if (objidx >= 0) {
            PyErr_SetString(qpy_interf_exc, "Multi-objective string controls are not supported");
            return -1;
        }
        Py_ssize_t len = 0;
        const char *s = PyUnicode_AsUTF8AndSize(value, &len);
        if (!s) return -1;
        if ((Py_ssize_t)strlen(s) != len) {
            PyErr_SetString(qpy_interf_exc, "String control values cannot contain NUL characters");
            return -1;
        }
        rc = QPY_CALL(QLVOsetstrcontrol, p, id, s);
    } else if (type == QPY_PAR_DBL) {
        double v = PyFloat_AsDouble(value);
        if (v == -1.0 && PyErr_Occurred()) return -1;
        rc = objidx >= 0 ? QPY_CALL(QLVOsetobjdblcontrol, p, objidx, id, v) : QPY_CALL(QLVOsetdblcontrol, p, id, v);
    } else {
        long long v = PyLong_AsLongLong(value);
        if (v == -1 && PyErr_Occurred()) return -1;
        rc = objidx >= 0 ? QPY_CALL(QLVOsetobjintcontrol64, p, objidx, id, (int64_t)v)
                         : QPY_CALL(QLVOsetintcontrol64, p, id, (int64_t)v);
    }
    return rc;
}
