// Module functions about the solver library: version, banner, last error,
// and the process-wide checked, debug, architecture-consistency and
// compute modes, in their current and deprecated forms.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

#include <cstring>

/* ------------------------------------------------------------------ */
/* Current forms                                                        */
/* ------------------------------------------------------------------ */

PyObject *qpy_quelvo_getVersion(PyObject *, PyObject *){QPY_TRY{char buf[17];
memset(buf, 0, sizeof buf);
if (QPY_CALL(QLVOgetversion, QPY_MODULE, buf, (int)sizeof buf) < 0) return nullptr;
buf[sizeof buf - 1] = '\0';
return PyUnicode_FromString(buf);
}
QPY_CATCH(nullptr)
}

PyObject *qpy_quelvo_getVersionNumbers(PyObject *, PyObject *){QPY_TRY{int major = 0, minor = 0, build = 0;
if (QPY_CALL(QLVOgetversionnumbers, QPY_MODULE, &major, &minor, &build) < 0) return nullptr;
return Py_BuildValue("(iii)", major, minor, build);
}
QPY_CATCH(nullptr)
}

PyObject *qpy_quelvo_getBanner(PyObject *, PyObject *) {
    QPY_TRY {
        if (turnQLVOon(nullptr, false) != 0) return nullptr;
        char buf[513];
        memset(buf, 0, sizeof buf);
        if (QPY_CALL(QLVOgetbanner, QPY_MODULE, buf, (int)sizeof buf) < 0) return nullptr;
        buf[sizeof buf - 1] = '\0';
        return PyUnicode_FromString(buf);
    }
    QPY_CATCH(nullptr)
}

// Reads one integer mode of the library with the environment on.
static int read_mode(int (*fn)(int *), int *value) {
    if (turnQLVOon(nullptr, false) != 0) return -1;
    if (qpy_call(fn, "", QPY_MODULE, value) < 0) return -1;
    return 0;
}

PyObject *qpy_quelvo_getCheckedMode(PyObject *, PyObject *){QPY_TRY{int v = 0;
if (read_mode(QLVOgetcheckedmode, &v) < 0) return nullptr;
return PyBool_FromLong(v);
}
QPY_CATCH(nullptr)
}

PyObject *qpy_quelvo_getDebugMode(PyObject *, PyObject *){QPY_TRY{int v = 0;
if (read_mode(QLVO_ge_getdebugmode, &v) < 0) return nullptr;
return PyLong_FromLong(v);
}
QPY_CATCH(nullptr)
}

PyObject *qpy_quelvo_getComputeAllowed(PyObject *, PyObject *) {
    QPY_TRY {
        int v = 0;
        if (read_mode(QLVO_ge_getcomputeallowed, &v) < 0) return nullptr;
        return qpy_getEnumValue("AllowCompute", PyLong_FromLong(v));
    }
    QPY_CATCH(nullptr)
}

// Checked mode accepts any integer that fits 64 bits; nonzero means on.
static int checked_mode_value(PyObject *obj, int *out) {
    if (!qpy_isIntegerObject(obj)) {
        PyErr_SetString(qpy_interf_exc, "Value is not a bool");
        return -1;
    }
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return -1;
    *out = v != 0;
    return 0;
}

// The four current setters: switch the environment on, parse the single
// argument, convert it, call the library.
static PyObject *set_mode(PyObject *args, PyObject *kwds, const char *keyword, int (*convert)(PyObject *, int *),
                          int (*fn)(int)){QPY_TRY{if (turnQLVOon(nullptr, false) != 0) return nullptr;
const char *const kwlist[] = {keyword, nullptr};
PyObject *arg = nullptr;
if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", (char **)kwlist, &arg)) return nullptr;
int value = 0;
if (convert(arg, &value) < 0) {
    qpy_wrapArgumentError(keyword);
    return nullptr;
}
if (qpy_call(fn, "", QPY_MODULE, value) < 0) return nullptr;
Py_RETURN_NONE;
}
QPY_CATCH(nullptr)
}

PyObject *qpy_quelvo_setCheckedMode(PyObject *, PyObject *args, PyObject *kwds) {
    return set_mode(args, kwds, "checkedmode", checked_mode_value, QLVOsetcheckedmode);
}
PyObject *qpy_quelvo_setArchConsistency(PyObject *, PyObject *args, PyObject *kwds) {
    return set_mode(args, kwds, "consistent", qpy_objToInt, QLVO_ge_setarchconsistency);
}
PyObject *qpy_quelvo_setDebugMode(PyObject *, PyObject *args, PyObject *kwds) {
    return set_mode(args, kwds, "debugmode", qpy_objToInt, QLVO_ge_setdebugmode);
}
PyObject *qpy_quelvo_setComputeAllowed(PyObject *, PyObject *args, PyObject *kwds) {
    return set_mode(args, kwds, "allow", qpy_objToInt, QLVO_ge_setcomputeallowed);
}

/* ------------------------------------------------------------------ */
/* Deprecated forms                                                     */
/* ------------------------------------------------------------------ */

static int deprecated(const char *current) {
    char text[64];
    snprintf(text, sizeof text, "use quelvo.%s instead", current);
    return warnDeprec(9, 9, text);
}

PyObject *quelvomod_getversion(PyObject *, PyObject *) {
    if (deprecated("getVersion") != 0) return nullptr;
    char buf[32];
    memset(buf, 0, sizeof buf);
    if (QPY_CALL(QLVOgetversion, QPY_GLOBAL, buf, (int)sizeof buf) < 0) return nullptr;
    buf[sizeof buf - 1] = '\0';
    return PyUnicode_FromString(buf);
}

PyObject *quelvomod_getversionnumbers(PyObject *, PyObject *) {
    if (deprecated("getVersionNumbers") != 0) return nullptr;
    int major = -1, minor = -1, build = -1;
    // A refused call is an error, not the numbers (-1, -1, -1).
    if (QPY_CALL(QLVOgetversionnumbers, QPY_GLOBAL, &major, &minor, &build) < 0) return nullptr;
    return Py_BuildValue("(iii)", major, minor, build);
}

PyObject *quelvomod_getbanner(PyObject *, PyObject *, PyObject *) {
    if (deprecated("getBanner") != 0) return nullptr;
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    char buf[513];
    memset(buf, 0, sizeof buf);  // nothing uninitialised is read if the library writes nothing
    if (QPY_CALL(QLVOgetbanner, QPY_GLOBAL, buf, (int)sizeof buf) < 0) return nullptr;
    buf[sizeof buf - 1] = '\0';
    return PyUnicode_FromString(buf);
}

// The deprecated integer getters: the out-value starts at -1.
static PyObject *legacy_get(const char *current, int (*fn)(int *), bool as_bool) {
    if (deprecated(current) != 0) return nullptr;
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    int v = -1;
    if (qpy_call(fn, "", QPY_GLOBAL, &v) < 0) return nullptr;
    return as_bool ? PyBool_FromLong(v) : PyLong_FromLong(v);
}

PyObject *quelvomod_getcheckedmode(PyObject *, PyObject *) {
    return legacy_get("getCheckedMode", QLVOgetcheckedmode, true);
}
PyObject *quelvomod_getdebugmode(PyObject *, PyObject *) {
    return legacy_get("getDebugMode", QLVO_ge_getdebugmode, false);
}
PyObject *quelvomod_getcomputeallowed(PyObject *, PyObject *) {
    return legacy_get("getComputeAllowed", QLVO_ge_getcomputeallowed, false);
}

PyObject *quelvomod_setcheckedmode(PyObject *, PyObject *args, PyObject *kwds) {
    if (deprecated("setCheckedMode") != 0) return nullptr;
    static const char *const kwlist[] = {"checked_mode", nullptr};
    PyObject *arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", (char **)kwlist, &arg)) return nullptr;
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    if (QPY_CALL(QLVOsetcheckedmode, QPY_GLOBAL, arg == Py_True ? 1 : 0) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quelvomod_setarchconsistency(PyObject *, PyObject *args, PyObject *kwds) {
    if (deprecated("setArchConsistency") != 0) return nullptr;
    static const char *const kwlist[] = {"ifArchConsistent", nullptr};
    PyObject *arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", (char **)kwlist, &arg)) return nullptr;
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    if (QPY_CALL(QLVO_ge_setarchconsistency, QPY_GLOBAL, arg == Py_None || arg == Py_False ? 0 : 1) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quelvomod_setdebugmode(PyObject *, PyObject *flag) {
    if (deprecated("setDebugMode") != 0) return nullptr;
    int v = PyObject_IsTrue(flag);
    if (v < 0) {
        PyErr_SetString(qpy_model_exc, "Incorrect argument in setdebugmode: should be True or False");
        return nullptr;
    }
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    if (QPY_CALL(QLVO_ge_setdebugmode, QPY_GLOBAL, v) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quelvomod_setcomputeallowed(PyObject *, PyObject *arg) {
    if (deprecated("setComputeAllowed") != 0) return nullptr;
    static const char *const bad = "Incorrect argument in setcomputeallowed: should be 0, 1 or -1";
    if (!qpy_isIntegerObject(arg)) {
        PyErr_SetString(qpy_model_exc, bad);
        return nullptr;
    }
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    long v = PyLong_AsLong(arg);
    if (v == -1 && PyErr_Occurred()) return nullptr;
    // Only the low 32 bits would reach the library: 2**32 would mean 0.
    if (v < INT32_MIN || v > INT32_MAX) {
        PyErr_SetString(qpy_model_exc, bad);
        return nullptr;
    }
    if (QPY_CALL(QLVO_ge_setcomputeallowed, QPY_GLOBAL, (int)v) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quelvomod_getlasterror(PyObject *, PyObject *) {
    if (warnDeprec(9, 9, "will be removed in a future release") != 0) return nullptr;
    if (turnQLVOon(nullptr, false) != 0) return nullptr;
    char buf[1024];
    memset(buf, 0, sizeof buf);
    int code = 0;
    if (QPY_CALL(QLVO_ge_getlasterror, QPY_GLOBAL, &code, buf, (int)sizeof buf, nullptr) < 0) return nullptr;
    buf[sizeof buf - 1] = '\0';
    return Py_BuildValue("(iN)", code, qpy_library_str(buf));
}
