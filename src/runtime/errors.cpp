// The guarded solver call's finishing steps, the common failure exit, the
// entry-point exception translation and small shared utilities.
#include "runtime/runtime.h"

#include "runtime/numpy_api.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace nanobind::detail {
// nanobind's translation of standard C++ exceptions into Python errors.
void default_exception_translator(const std::exception_ptr &, void *);
}  // namespace nanobind::detail

// The name the library exports the function at fn under.
static const char *library_function_name(const void *fn) {
    Dl_info info;
    if (fn && dladdr(fn, &info) && info.dli_sname && info.dli_saddr == fn) return info.dli_sname;
    return "of the solver library";
}

int qpy_detail::finish_call(int status, const char *name, const void *fn, problem_s *problem, PyObject *owner,
                            PyObject *set_aside) {
    if (set_aside) PyErr_SetRaisedException(set_aside);
    if (status == kQlvoInUse && !PyErr_Occurred())
        PyErr_Format(qpy_interf_exc,
                     "Function %s was called on an object that is currently being used by the optimizer - "
                     "you should only use this object when the solver is not using this object or within a "
                     "callback",
                     name ? name : library_function_name(fn));
    handleCallbackException(problem, status);
    if (status == 0 && (set_aside || !PyErr_Occurred())) return 0;
    // A call outside the Ctrl-C bracket that a Ctrl-C stopped fails, and the library hands the signal
    // on: the program's handler (KeyboardInterrupt by default) speaks for it, not the failure text.
    if (!PyErr_Occurred() && PyErr_CheckSignals() < 0) return -1;
    setQlvoErrIfNull(owner, nullptr);
    return -1;
}

int qpy_detail::finish_env_call(int status, qpy_env_owner owner, PyObject *set_aside) {
    if (set_aside) PyErr_SetRaisedException(set_aside);
    if (status == 0 && (set_aside || !PyErr_Occurred())) return 0;
    setQlvoErrIfNull(owner == qpy_env_owner::module ? qlv_py_env.module : nullptr, nullptr);
    return -1;
}

PyObject *qpy_library_str(const char *s, Py_ssize_t len) {
    return PyUnicode_DecodeUTF8(s, len < 0 ? (Py_ssize_t)strlen(s) : len, "backslashreplace");
}

void qpy_setLibraryError(PyObject *exc, const char *buf) {
    PyObject *msg = qpy_library_str(buf);
    if (!msg) return;
    PyErr_SetObject(exc, msg);
    Py_DECREF(msg);
}

void setQlvoErrIfNull(PyObject *obj, PyObject *result) {
    if (result) return;
    char buf[513];
    memset(buf, 0, sizeof buf);
    int code = 0;
    if (PyErr_Occurred()) return;

    if (!obj) {
        QLVO_ge_getlasterror(&code, buf, 512, nullptr);
        if (code == 0 && buf[0] == '\0') strcpy(buf, "Unidentified error associated with the global environment");
        qpy_setLibraryError(qpy_interf_exc, buf);
        return;
    }
    if (qpy_problem_setError(obj) || qpy_branchobj_setError(obj)) return;
    if (PyModule_Check(obj)) {
        QLVOgetiniterror(&code, buf, 512);
        // Module functions that were refused after a good initialisation
        // leave their reason in the global environment's text.
        if (code == 0 && buf[0] == '\0') QLVO_ge_getlasterror(&code, buf, 512, nullptr);
        if (code == 0 && buf[0] == '\0') strcpy(buf, "Unidentified error initializing the solver environment");
        qpy_setLibraryError(qpy_interf_exc, buf);
        return;
    }
    PyErr_SetString(qpy_interf_exc, "");
}

void qpy_translate_exception() noexcept {
    try {
        nanobind::detail::default_exception_translator(std::current_exception(), nullptr);
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown exception in Quelvo module");
        return;
    }
    // The translator handles std::exception only; anything else stays unset.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Unknown exception in Quelvo module");
}

void raise_quelvo_interface_error(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    PyErr_FormatV(qpy_interf_exc, format, ap);
    va_end(ap);
    throw nb::python_error();
}

int warnDeprec(int major, int minor, const char *text) {
    return PyErr_WarnFormat(qpy_deprec_warn, 1, "Deprecated in Quelvo %d.%d: %s", major, minor, text);
}

// True for int (bool included) and NumPy's signed byte, short, int and long scalars.
bool qpy_isIntegerObject(PyObject *obj) {
    if (PyLong_Check(obj)) return true;
    PyTypeObject *t = Py_TYPE(obj);
    return t == &PyByteArrType_Type || t == &PyShortArrType_Type || t == &PyIntArrType_Type || t == &PyLongArrType_Type;
}

int qpy_longToInt(PyObject *obj) {
    if (!qpy_isIntegerObject(obj)) raise_quelvo_interface_error("Supplied value is not an integer");
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    if (v < -2147483648LL || v > 2147483647LL)
        raise_quelvo_interface_error("Value %lld is out of range for 32-bit integer", v);
    return (int)v;
}
int qpy_longToInt(nb::handle h) { return qpy_longToInt(h.ptr()); }

int qPyWeakref_GetRef(PyObject *weakref, nb::object &out) {
    PyObject *ref = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
    int rc = PyWeakref_GetRef(weakref, &ref);
#else
    int rc = -1;
    PyObject *borrowed = PyWeakref_GetObject(weakref);
    if (borrowed) {
        rc = borrowed == Py_None ? 0 : 1;
        if (rc == 1) ref = Py_NewRef(borrowed);
    }
#endif
    if (rc == 1) {
        out = nb::steal(ref);
        return 1;
    }
    if (rc == 0) {
        out = nb::none();
        return 0;
    }
    out = nb::object();
    if (rc == -1) throw nb::python_error();
    throw std::runtime_error("Unexpected return value from PyWeakref_GetRef");
}
