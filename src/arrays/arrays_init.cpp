// Start-up of the array support: NumPy's API tables, the model data types,
// their casts and ufunc loops.
#define QPY_IMPORT_NUMPY
#include "arrays/arrays_internal.h"

int setAltNumOps() {
    nb::object numpy = nb::steal(PyImport_ImportModule("numpy"));
    if (!numpy) return -1;
    // NumPy's own import routines check the ABI (at most 2.x), the feature
    // level the module was built for (1.16) and the byte order, raising
    // ImportError with NumPy's texts.
    if (_import_array() < 0) return -1;
    if (_import_umath() < 0) return -1;
    if (qlv_register_model_dtypes() < 0) return -1;
    if (qlv_register_casts() < 0) return -1;
    return register_ufunc_loops(numpy.ptr());
}

bool qlv_arrays_may_overlap(PyArrayObject *a, PyArrayObject *b) {
    auto extent = [](PyArrayObject *x, char **lo, char **hi) {
        char *base = PyArray_BYTES(x);
        *lo = *hi = base;
        if (PyArray_SIZE(x) == 0) return false;
        for (int k = 0; k < PyArray_NDIM(x); k++) {
            npy_intp span = (PyArray_DIM(x, k) - 1) * PyArray_STRIDE(x, k);
            if (span < 0)
                *lo += span;
            else
                *hi += span;
        }
        *hi += PyArray_ITEMSIZE(x);
        return true;
    };
    char *alo, *ahi, *blo, *bhi;
    if (!extent(a, &alo, &ahi) || !extent(b, &blo, &bhi)) return false;
    return alo < bhi && blo < ahi;
}
