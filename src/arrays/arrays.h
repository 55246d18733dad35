// Array integration services used by the rest of the module.
#pragma once

#include <Python.h>

#include <cstdint>

// Imports NumPy's API (with its version and byte-order checks) and registers
// the data types of variables, expressions and constraints, their casts and
// the ufunc loops. 0, or -1 with an exception set.
int setAltNumOps();
// Looks up scipy.sparse and its classes; SciPy is optional.
int qpy_Sparse_Init();
// Drops the references to scipy.sparse and its classes.
void qpy_Sparse_Free();
// True for an instance of scipy.sparse's sparray or spmatrix.
bool qpy_Sparse_IsSparseMat(PyObject *obj);
// Adds the comparison ufuncs to the module.
int qpy_registerComparatorUfuncs(PyObject *module);
// binary16 code to float; infinities and NaN are kept.
float qlvo_half_to_float(uint16_t h);
// Module function Dot(*terms, out=None).
PyObject *quelvomod_Dot(PyObject *self, PyObject *args, PyObject *kwargs);
// Module function _sum_of_vars(a): the sums over the last axis of a as Dot gives them when they
// are Dot's (every cell a variable, no sum starting with one variable twice), else None (ndarray.py).
PyObject *quelvomod_sumOfVars(PyObject *self, PyObject *a);
// Module function _elementwise(ufunc, a, b): ufunc(a, b) for one of the arithmetic ufuncs on arrays
// of variables and expressions (or numbers beside them), as NumPy computes it, without NumPy's
// buffered copies of strided operands; None where NumPy's own call applies (ndarray.py).
PyObject *quelvomod_elementwise(PyObject *self, PyObject *args);
