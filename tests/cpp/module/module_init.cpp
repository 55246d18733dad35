// Init function of the test build of the module: the module as the product builds it, plus the
// test services _selftest and _nltest.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

#include "test_services.h"

static PyMethodDef test_services[] = {
    {"_selftest", QLV_CFUNC(quelvomod_selftest), METH_VARARGS,
     "Internal: runs one runtime service on Python data, for the test suite."},
    {"_nltest", QLV_CFUNC(quelvomod_nltest), METH_VARARGS,
     "Internal: runs one row-data, formula or user-function service on Python data, for the test suite."},
    {nullptr, nullptr, 0, nullptr}};

PyMODINIT_FUNC PyInit__quelvo(void) {
    PyObject *m = quelvomod_create();
    if (m && PyModule_AddFunctions(m, test_services) < 0) Py_CLEAR(m);
    return m;
}
