// Array integration services used by the rest of the module.
#pragma once

#include <Python.h>

// Imports NumPy's API (with its version and byte-order checks) and registers
// the data types of variables, expressions and constraints.
int setAltNumOps();
// Looks up scipy.sparse and its classes; SciPy is optional.
int qpy_Sparse_Init();
// Adds the comparison ufuncs to the module.
int qpy_registerComparatorUfuncs(PyObject *module);
