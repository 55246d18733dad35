// The counted solver environment, the control and attribute name tables and
// the routing of solver messages to sys.stdout.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

#include <cctype>
#include <cstring>

// The library finds its resources relative to itself; this path only has to
// be a non-empty string (it never comes from the current directory).
static const char *qpy_default_path() { return "quelvo"; }

/* ------------------------------------------------------------------ */
/* Messages                                                             */
/* ------------------------------------------------------------------ */

static bool output_on() { return qlv_py_env.output_enabled.load(std::memory_order_relaxed) != 0; }

void qlv_py_print_general(const char *msg) {
    if (!output_on()) return;
    PyGILState_STATE g = PyGILState_Ensure();
    PySys_FormatStdout("%s\n", msg);
    PyGILState_Release(g);
}

void qlv_py_flush_stdout() {
    if (!output_on()) return;
    PyGILState_STATE g = PyGILState_Ensure();
    PyObject *out = PySys_GetObject("stdout");  // borrowed
    if (out) {
        PyObject *r = PyObject_CallMethod(out, "flush", "()");
        if (r)
            Py_DECREF(r);
        else
            PyErr_Clear();
    }
    PyGILState_Release(g);
}

int qlv_py_print(QLVOobject, void *, void *, const char *msg, int, int msgtype) {
    if (msgtype <= 0) {
        qlv_py_flush_stdout();
        return 0;
    }
    qlv_py_print_general(msg ? msg : "");
    return 0;
}

/* ------------------------------------------------------------------ */
/* Name tables                                                          */
/* ------------------------------------------------------------------ */

static int getParType(int kind, int flags, const char *name, int *is_control, int *type) {
    if (kind == QPY_CA_OPTIMIZER) {
        *is_control = (flags & 0x20) != 0;
        *type = (flags & 0x1) ? QPY_PAR_INT : (flags & 0x2) ? QPY_PAR_DBL : QPY_PAR_STR;
        return 0;
    }
    int code = 0, cflags = 0;
    int rc = QSLPcontrolcode(&code, name, &cflags);
    if (rc != 0) {
        // An entry the nonlinear part cannot describe is skipped.
        *is_control = 0;
        *type = QPY_PAR_NONE;
        return 0;
    }
    *is_control = (cflags & 0x10) != 0;
    *type = QPY_PAR_NONE;
    if (cflags & 0x400)
        *type = (cflags & 0x1) ? QPY_PAR_INT : (cflags & 0x2) ? QPY_PAR_DBL : (cflags & 0x4) ? QPY_PAR_STR : 0;
    return 0;
}

// Reads a control's default value from the temporary problem; null when unreadable.
static PyObject *read_default(QLVOprob prob, QSLPprob slp, int kind, int id, int type) {
    int rc;
    if (type == QPY_PAR_INT) {
        int v = 0;
        rc = kind == QPY_CA_OPTIMIZER ? QLVOgetintcontrol(prob, id, &v) : QSLPgetintcontrol(slp, id, &v);
        return rc ? nullptr : PyLong_FromLong(v);
    }
    if (type == QPY_PAR_DBL) {
        double v = 0;
        rc = kind == QPY_CA_OPTIMIZER ? QLVOgetdblcontrol(prob, id, &v) : QSLPgetdblcontrol(slp, id, &v);
        return rc ? nullptr : PyFloat_FromDouble(v);
    }
    char buf[1024];
    memset(buf, 0, sizeof buf);
    rc = kind == QPY_CA_OPTIMIZER ? QLVOgetstrcontrol(prob, id, buf) : QSLPgetstrcontrol(slp, id, buf);
    buf[sizeof buf - 1] = '\0';
    return rc ? nullptr : PyUnicode_FromString(buf);
}

static int fill_ctrl_attr_table(QLVOprob prob, QSLPprob slp, int kind) {
    const int *ids = nullptr, *flags = nullptr;
    const char *const *names = nullptr;
    int rc = kind == QPY_CA_OPTIMIZER ? QLVOgetcalist(prob, &ids, &names, &flags)
             : kind == QPY_CA_SLP     ? QSLPgetcalist(slp, &ids, &names, &flags)
                                      : QSLPgetKTRcalist(slp, &ids, &names, &flags);
    if (rc != 0 || !ids || !names || !flags) {
        PyErr_SetString(PyExc_RuntimeError, "Could not get control/attribute list from Quelvo");
        return -1;
    }
    PyObject *ctrl_dict = Py_NewRef(qlv_py_env.ctrl_module_dict);
    if (!ctrl_dict) return -1;
    int result = 0;
    for (int k = kind == QPY_CA_OPTIMIZER ? 0 : 1;; ++k) {
        if (kind == QPY_CA_OPTIMIZER ? ids[k] == 0 : (!names[k] || !names[k][0])) break;
        int is_control = 0, type = 0;
        if (getParType(kind, flags[k], names[k], &is_control, &type) != 0) {
            result = -1;
            break;
        }
        if (type == QPY_PAR_NONE) continue;
        char key[129];
        size_t n = 0;
        for (; n < 128 && names[k][n]; ++n) key[n] = (char)tolower((unsigned char)names[k][n]);
        key[n] = '\0';
        PyObject *tuple = Py_BuildValue("(iii)", ids[k], type, kind);
        if (!tuple) {
            result = -1;
            break;
        }
        if (!is_control) {
            rc = PyDict_SetItemString(qlv_py_env.attr_table, key, tuple);
            Py_DECREF(tuple);
            if (rc < 0) {
                result = -1;
                break;
            }
            continue;
        }
        PyObject *value = read_default(prob, slp, kind, ids[k], type);
        if (!value) {
            PyErr_Clear();  // a control without a readable default does not exist for us
            Py_DECREF(tuple);
            continue;
        }
        rc = PyDict_SetItemString(qlv_py_env.ctrl_table, key, tuple);
        if (rc == 0) rc = PyDict_SetItemString(ctrl_dict, key, value);
        Py_DECREF(tuple);
        Py_DECREF(value);
        if (rc < 0) {
            result = -1;
            break;
        }
    }
    Py_DECREF(ctrl_dict);
    return result;
}

static int ctrl_attr_fill_typeobj(int strict) {
    if (QLVOinit(qpy_default_path()) != 0) {
        if (!strict) return 0;
        setQlvoErrIfNull(nullptr, nullptr);
        return -1;
    }
    QLVOprob prob = nullptr;
    QSLPprob slp = nullptr;
    int slp_rc = QSLPinit();
    int failed = 0;
    qlv_py_env.slp_available = slp_rc == 0 ? 1 : 0;
    if (QLVOcreateprob(&prob) != 0 || (slp_rc == 0 && QSLPcreateprob(&slp, &prob) != 0)) {
        PyErr_SetString(PyExc_RuntimeError, "Could not create temporary problem");
        failed = 1;
    }
    if (!failed) {
        failed = fill_ctrl_attr_table(prob, slp, QPY_CA_OPTIMIZER) != 0;
        if (!failed && qlv_py_env.slp_available == 1) failed = fill_ctrl_attr_table(prob, slp, QPY_CA_SLP) != 0;
        if (!failed && qlv_py_env.slp_available == 1) failed = fill_ctrl_attr_table(prob, slp, QPY_CA_SLP_KTR) != 0;
    }
    if (slp && QSLPdestroyprob(slp) != 0) {
        if (!failed) setQlvoErrIfNull(nullptr, nullptr);
        failed = 1;
    }
    if (prob && QLVOdestroyprob(prob) != 0) {
        if (!failed) setQlvoErrIfNull(nullptr, nullptr);
        failed = 1;
    }
    int release_failed = 0;
    if (slp_rc == 0 && QSLPfree() != 0) release_failed = 1;
    if (QLVOfree() != 0) release_failed = 1;
    if (release_failed) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error initializing optimization environment");
        failed = 1;
    }
    return failed;
}

int fillControlTablesOnce(int strict) {
    Py_ssize_t n = PyDict_Size(qlv_py_env.attr_table);
    if (n < 0) return -1;
    if (n > 0) return 0;
    if (ctrl_attr_fill_typeobj(strict) != 0) return -1;
    if (PyDict_Size(qlv_py_env.attr_table) == 0) return 0;  // non-strict fill without a library
    PyObject *one = PyLong_FromLong(1);
    if (!one) return -1;
    PyObject *ctrl_dict = Py_NewRef(qlv_py_env.ctrl_module_dict);
    int rc = ctrl_dict ? PyDict_SetItemString(ctrl_dict, "qslp_postsolve", one) : -1;
    if (rc == 0) rc = PyDict_SetItemString(qlv_py_env.default_ctrls, "qslp_postsolve", one);
    Py_XDECREF(ctrl_dict);
    Py_DECREF(one);
    return rc < 0 ? -1 : 0;
}

/* ------------------------------------------------------------------ */
/* Switching the environment on and off                                 */
/* ------------------------------------------------------------------ */

int turnQLVOon(const char *path, bool force) {
    int old = qlv_py_env.env_count;
    if (!force && old >= 1) return 0;
    if (!path || !*path) path = qpy_default_path();

    qlv_py_env.env_count++;
    int rc = QLVOinit(path);
    if (rc != 0 && rc != 32) {
        qlv_py_env.env_count--;
        char buf[2048];
        int code = 0;
        memset(buf, 0, sizeof buf);
        QLVOgetiniterror(&code, buf, sizeof buf);
        PyErr_SetString(qpy_interf_exc, buf[0] ? buf : "Error initializing the solver environment");
        return -1;
    }
    bool slp_inited = false;
    if (qlv_py_env.slp_available != 0) {
        int src = QSLPinit();
        if (src == 0) {
            qlv_py_env.slp_available = 1;
            slp_inited = true;
        } else if (src == 4 || src == 352) {
            qlv_py_env.slp_available = 0;
        } else {
            PyErr_SetString(qpy_interf_exc, "Error initializing QSLP environment");
            QLVOfree();
            qlv_py_env.env_count--;
            return -1;
        }
    }
    bool installed = false;
    if (old == 0) {
        // The environment's own messages; problems print through their own registrations.
        QLVO_ge_addcbmsghandler(qlv_py_print, nullptr, 1);
        QLVO_ge_setcbmsghandlerproblems(qlv_py_print, nullptr, 0);
        installed = true;
    }
    if (fillControlTablesOnce(1) != 0) {
        if (installed) QLVO_ge_removecbmsghandler(qlv_py_print, nullptr);
        if (slp_inited) QSLPfree();
        QLVOfree();
        qlv_py_env.env_count--;
        return -1;
    }
    if (installed) qpy_reregisterLegacyMsgHandlers();  // the library forgot them at the last level
    return 0;
}

static void drop_one_level() {
    if (qlv_py_env.env_count <= 0) return;
    if (qlv_py_env.env_count == 1) {
        QLVO_ge_removecbmsghandler(qlv_py_print, nullptr);
        qpy_releaseLiveProblems();
    }
    if (qlv_py_env.slp_available != 0) QSLPfree();
    QLVOfree();
    if (qlv_py_env.env_count > 0) qlv_py_env.env_count--;
}

int turnQLVOoff(bool one_level) {
    if (one_level) {
        drop_one_level();
        return 0;
    }
    while (qlv_py_env.env_count > 0) drop_one_level();
    return 0;
}

PyObject *quelvomod_init(PyObject *self, PyObject *arg) {
    const char *path = nullptr;
    if (arg != Py_None) {
        if (!PyUnicode_Check(arg)) {
            PyErr_SetString(qpy_interf_exc, "_init() argument must be None or a string (the library path)");
            return nullptr;
        }
        path = PyUnicode_AsUTF8(arg);
        if (!path) return nullptr;
    }
    if (turnQLVOon(path, true) != 0) {
        setQlvoErrIfNull(nullptr, nullptr);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *quelvomod_free(PyObject *, PyObject *) {
    if (qlv_py_env.env_count == 0) Py_RETURN_FALSE;
    if (qlv_py_env.env_count == 1 && qpy_liveProblemInUse()) {
        PyErr_SetString(qpy_interf_exc, "Cannot free the solver environment while a problem is being solved");
        return nullptr;
    }
    turnQLVOoff(true);
    return PyBool_FromLong(qlv_py_env.env_count >= 1);
}

/* ------------------------------------------------------------------ */
/* Module switches                                                      */
/* ------------------------------------------------------------------ */

PyObject *quelvomod_getOutputEnabled(PyObject *, PyObject *) {
    return PyBool_FromLong(qlv_py_env.output_enabled.load(std::memory_order_relaxed));
}

PyObject *quelvomod_setOutputEnabled(PyObject *, PyObject *flag) {
    int v = PyObject_IsTrue(flag);
    if (v < 0) {
        PyErr_SetString(qpy_model_exc, "Incorrect argument in setOutputEnabled: should be True or False");
        return nullptr;
    }
    qlv_py_env.output_enabled.store((uint8_t)v, std::memory_order_relaxed);
    qpy_applyOutputSwitches();
    Py_RETURN_NONE;
}

PyObject *quelvomod_getConstraintOperatorsEnabled(PyObject *, PyObject *) {
    return PyBool_FromLong(qlv_py_env.constraint_ops);
}

PyObject *quelvomod_setConstraintOperatorsEnabled(PyObject *, PyObject *flag) {
    int v = PyObject_IsTrue(flag);
    if (v < 0) {
        PyErr_SetString(qpy_model_exc, "Incorrect argument in setConstraintOperatorsEnabled: should be True or False");
        return nullptr;
    }
    qlv_py_env.constraint_ops = (uint8_t)v;
    Py_RETURN_NONE;
}
