// The steps every solver method shares: the problem's check, the parse and the
// conversion of its arguments with the "Error in argument" wrapping.
#include "methods/solve/solve.h"

#include "arrays/numpy_api.h"

#include <cstring>

int scheme_begin(problem_s *p, PyObject *args, PyObject *kwargs, const char *format, const char *const *kwlist,
                 PyObject **out) {
    if (checkProblemIsInitialized(p) < 0) return -1;
    // One 'O' unit per keyword: the objects are converted afterwards, argument by argument.
    size_t n = 0;
    while (kwlist[n]) out[n++] = nullptr;
    PyObject *o[8] = {};
    if (n > 8) return PyErr_SetString(PyExc_SystemError, "too many keywords"), -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, (char **)kwlist, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5],
                                     &o[6], &o[7]))
        return -1;
    for (size_t i = 0; i < n; ++i) out[i] = o[i];
    return 0;
}

static int argument_error(const char *kw, const char *text) {
    PyErr_Format(qpy_interf_exc, "Error in argument '%s': %s", kw, text);
    return -1;
}

// The text of the pending error (cleared), for the argument's message.
static std::string take_error_text() {
    PyObject *exc = PyErr_GetRaisedException();
    std::string text;
    if (exc) {
        PyObject *s = PyObject_Str(exc);
        const char *u = s ? PyUnicode_AsUTF8(s) : nullptr;
        if (u) text = u;
        PyErr_Clear();
        Py_XDECREF(s);
        Py_DECREF(exc);
    }
    return text;
}

int scheme_string(PyObject *o, const char *kw, std::string &out, const char *dflt) {
    if (!o || o == Py_None) {
        out = dflt;
        return 0;
    }
    if (!PyUnicode_Check(o)) return argument_error(kw, "Value is not a string");
    Py_ssize_t n;
    const char *s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return argument_error(kw, take_error_text().c_str());
    out.assign(s, (size_t)n);
    return 0;
}

int scheme_int(PyObject *o, const char *kw, int *out, int dflt) {
    if (!o || o == Py_None) {
        *out = dflt;
        return 0;
    }
    if (!PyLong_Check(o) && !qpy_isIntegerObject(o)) return argument_error(kw, "Value is not an integer");
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return argument_error(kw, take_error_text().c_str());
    // -2147483648 is refused as well: the range is symmetric.
    if (overflow || v < -2147483647LL || v > 2147483647LL) return argument_error(kw, "int too big to convert");
    *out = (int)v;
    return 0;
}
