// The steps every solver method shares: the problem's check, the parse and the
// conversion of its arguments with the "Error in argument" wrapping.
#include "methods/solve/solve.h"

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

int scheme_string(PyObject *o, const char *kw, std::string &out, const char *dflt) {
    if (!o || o == Py_None) {
        out = dflt;
        return 0;
    }
    if (qpy_objToString(o, out) == 0) return 0;
    qpy_wrapArgumentError(kw);
    return -1;
}

int scheme_int(PyObject *o, const char *kw, int *out, int dflt) {
    if (!o || o == Py_None) {
        *out = dflt;
        return 0;
    }
    if (qpy_objToInt(o, out) == 0) return 0;
    qpy_wrapArgumentError(kw);
    return -1;
}
