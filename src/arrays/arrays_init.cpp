// Start-up of the array support: NumPy's API table and SciPy's sparse classes.
#define QPY_IMPORT_NUMPY
#include "arrays/numpy_api.h"

#include "arrays/arrays.h"
#include "runtime/runtime.h"

int setAltNumOps() {
    if (_import_array() < 0) return -1;
    if (_import_umath() < 0) return -1;
    // The module is built against the 2.0 ABI; refuse an older feature level
    // and a foreign byte order.
    if (PyArray_GetNDArrayCFeatureVersion() < NPY_1_16_API_VERSION) {
        PyErr_SetString(PyExc_ImportError, "NumPy is too old: feature level 1.16 or newer is needed");
        return -1;
    }
    int order = PyArray_GetEndianness();
    if (order == NPY_CPU_UNKNOWN_ENDIAN ||
        (NPY_BYTE_ORDER == NPY_LITTLE_ENDIAN) != (order == NPY_CPU_LITTLE)) {
        PyErr_SetString(PyExc_ImportError, "NumPy byte order does not match the module's");
        return -1;
    }
    return 0;
}

int qpy_Sparse_Init() {
    PyObject *name = PyUnicode_FromString("scipy.sparse");
    if (!name) return -1;
    PyObject *mod = PyImport_Import(name);
    Py_DECREF(name);
    if (!mod) {
        PyErr_Clear();
        return 0;
    }
    PyObject *sparray = PyObject_GetAttrString(mod, "sparray");
    if (!sparray) PyErr_Clear();
    PyObject *spmatrix = PyObject_GetAttrString(mod, "spmatrix");
    if (!spmatrix) PyErr_Clear();
    qlv_py_env.scipy_sparse = mod;
    qlv_py_env.scipy_sparray = sparray;
    qlv_py_env.scipy_spmatrix = spmatrix;
    return 0;
}

int qpy_registerComparatorUfuncs(PyObject *) { return 0; }
