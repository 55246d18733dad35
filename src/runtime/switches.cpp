// Module functions over the module's switches and default controls:
// isEqual, setDefaultControl, setDefaults and _getcontrols.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

/* ------------------------------------------------------------------ */
/* isEqual                                                              */
/* ------------------------------------------------------------------ */

// Holds the constraint-operator switch at 0 and puts the saved value back
// on every way out, a native exception included.
struct constraint_ops_suspended {
    uint8_t saved = qlv_py_env.constraint_ops;
    constraint_ops_suspended() { qlv_py_env.constraint_ops = 0; }
    ~constraint_ops_suspended() { qlv_py_env.constraint_ops = saved; }
};

static PyObject *is_equal(PyObject *args) {
    if (PyTuple_GET_SIZE(args) != 2) {
        PyErr_SetString(qpy_interf_exc, "Expected two arguments");
        return nullptr;
    }
    QPY_TRY {
        constraint_ops_suspended guard;
        return PyObject_RichCompare(PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1), Py_EQ);
    }
    QPY_CATCH(nullptr)
}

PyObject *quelvomod_isEqual(PyObject *, PyObject *args) { return is_equal(args); }

PyObject *quelvomod_is_equal(PyObject *, PyObject *args) {
    if (warnDeprec(9, 9, "use quelvo.isEqual instead") != 0) return nullptr;
    return is_equal(args);
}

/* ------------------------------------------------------------------ */
/* Default controls                                                     */
/* ------------------------------------------------------------------ */

static PyObject *set_default_control(PyObject *args, PyObject *kwds) {
    static const char *const kwlist[] = {"ipar", nullptr};
    const char *name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s", (char **)kwlist, &name)) return nullptr;
    char buf[1025];
    const char *key = nullptr;
    if (to_lowercase_all(name, buf, &key) < 0) return nullptr;
    // A name no control bears is an error: the caller meant some control.
    if (fillControlTablesOnce(0) != 0) return nullptr;
    nb::object keyobj = nb::steal(PyUnicode_FromString(key));
    if (!keyobj) return nullptr;
    int known = PyDict_Contains(qlv_py_env.ctrl_table, keyobj.ptr());
    if (known < 0) return nullptr;
    if (!known) {
        PyErr_SetString(qpy_interf_attr_exc, "Incorrect control name");
        return nullptr;
    }
    if (PyDict_DelItem(qlv_py_env.default_ctrls, keyobj.ptr()) < 0) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
        PyErr_Clear();  // no default stored: nothing to remove
    }
    Py_RETURN_NONE;
}

PyObject *quelvomod_setDefaultControl(PyObject *, PyObject *args,
                                      PyObject *kwds){QPY_TRY{return set_default_control(args, kwds);
}
QPY_CATCH(nullptr)
}

PyObject *quelvomod_setdefaultcontrol(PyObject *, PyObject *args, PyObject *kwds) {
    if (warnDeprec(9, 9, "use quelvo.setDefaultControl instead") != 0) return nullptr;
    QPY_TRY { return set_default_control(args, kwds); }
    QPY_CATCH(nullptr)
}

PyObject *quelvomod_setDefaults(PyObject *, PyObject *) {
    PyDict_Clear(qlv_py_env.default_ctrls);
    Py_RETURN_NONE;
}

PyObject *quelvomod_setdefaults(PyObject *, PyObject *) {
    if (warnDeprec(9, 9, "use quelvo.setDefaults instead") != 0) return nullptr;
    PyDict_Clear(qlv_py_env.default_ctrls);
    Py_RETURN_NONE;
}

PyObject *quelvomod_getcontrols(PyObject *, PyObject *) {
    if (fillControlTablesOnce(0) != 0) return nullptr;
    return Py_NewRef(qlv_py_env.ctrl_module);
}
