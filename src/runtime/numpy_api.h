// NumPy's C API for every source of the module; module.cpp imports the table.
#pragma once

#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL quelvo_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL quelvo_UFUNC_API
#ifndef QPY_IMPORT_NUMPY
#define NO_IMPORT_ARRAY
#define NO_IMPORT_UFUNC
#endif
// Built against NumPy 2 headers, usable with any NumPy from 1.16 on: the
// descriptor accessors then pick the layout of the running NumPy.
#ifndef NPY_TARGET_VERSION
#define NPY_TARGET_VERSION NPY_1_16_API_VERSION
#endif
#ifndef NPY_NO_DEPRECATED_API
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#endif
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>
