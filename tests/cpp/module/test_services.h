// The test services of the test build of the module: each runs internal services of the module on
// Python data, so that the test suite can check them directly.
#pragma once

#include <Python.h>

// _selftest(service, *args): converters, result lists, the legacy argument layer, index resolution.
PyObject *quelvomod_selftest(PyObject *self, PyObject *args);
// _nltest(service, *args): row-data conversion, the formula reader, native user-function entries.
PyObject *quelvomod_nltest(PyObject *self, PyObject *args);
