// Products of one-dimensional arrays of model objects with SciPy sparse
// matrices in CSR or CSC format, SciPy's optional lookup, and the binary16
// conversion of the tensor product.
#include "arrays/arrays_internal.h"

#include <cmath>

/* ------------------------------------------------------------------ */
/* Half precision                                                       */
/* ------------------------------------------------------------------ */

float qlvo_half_to_float(uint16_t h) {
    const uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    const uint32_t e = (h >> 10) & 0x1f, f = h & 0x3ff;
    uint32_t bits;
    if (e == 0x1f) {
        bits = sign | 0x7f800000u | (f << 13);  // infinity, or NaN with its payload
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (f << 13);
    } else {
        // zero or subnormal: f * 2^-24, exact in binary32
        float v = std::ldexp((float)f, -24);
        memcpy(&bits, &v, sizeof bits);
        bits |= sign;
    }
    float r;
    memcpy(&r, &bits, sizeof r);
    return r;
}

/* ------------------------------------------------------------------ */
/* SciPy                                                                */
/* ------------------------------------------------------------------ */

int qpy_Sparse_Init() {
    nb::object name = nb::steal(PyUnicode_FromString("scipy.sparse"));
    if (!name) return -1;
    PyObject *mod = PyImport_Import(name.ptr());
    if (mod) {  // the module state keeps these references until qpy_Sparse_Free
        qlv_py_env.scipy_sparse = mod;
        qlv_py_env.scipy_sparray = PyObject_GetAttrString(mod, "sparray");
        if (!qlv_py_env.scipy_sparray) PyErr_Clear();
        qlv_py_env.scipy_spmatrix = PyObject_GetAttrString(mod, "spmatrix");
    }
    PyErr_Clear();  // SciPy is optional
    return 0;
}

void qpy_Sparse_Free() {
    Py_CLEAR(qlv_py_env.scipy_sparse);
    Py_CLEAR(qlv_py_env.scipy_sparray);
    Py_CLEAR(qlv_py_env.scipy_spmatrix);
}

static bool is_instance(PyObject *obj, PyObject *cls) {
    if (!cls) return false;
    int r = PyObject_IsInstance(obj, cls);
    if (r < 0) PyErr_Clear();
    return r > 0;
}

bool qpy_Sparse_IsSparseMat(PyObject *obj) {
    if (!qlv_py_env.scipy_sparse) return false;
    return is_instance(obj, qlv_py_env.scipy_sparray) || is_instance(obj, qlv_py_env.scipy_spmatrix);
}

/* ------------------------------------------------------------------ */
/* Products                                                             */
/* ------------------------------------------------------------------ */

namespace {

PyObject *sparse_error(const char *msg) {
    PyErr_SetString(qpy_interf_exc, msg);
    return nullptr;
}

int sparse_error_i(const char *msg) {
    PyErr_SetString(qpy_interf_exc, msg);
    return -1;
}

// accumulator + coefficient * object, in place where the accumulator allows.
PyObject *sparse_accumulate_term(PyObject *acc, PyObject *obj, double coef) {
    if (coef == 0.0) return Py_NewRef(acc);  // explicit zeros of the matrix add nothing
    if (Py_IS_TYPE(acc, &qpy_expression_Type) && Py_IS_TYPE(obj, &qpy_var_Type)) {
        if (expression_addToLinTerm((expression_s *)acc, (var_s *)obj, coef) < 0) return nullptr;
        return Py_NewRef(acc);
    }
    return qlv_own_result(qlv_incremental_sum(acc, obj, coef), obj, nullptr);
}

// A one-dimensional strided view of an object array.
struct cells {
    char *base;
    npy_intp stride, n;
    PyObject *at(npy_intp k) const { return qlv_cell(base + k * stride); }
    char *addr(npy_intp k) const { return base + k * stride; }
};

// Contiguous int32 or data arrays of the matrix, checked, with their lengths.
struct compressed {
    nb::object indptr, indices, data;
    const int *ptr = nullptr, *idx = nullptr;
    const char *val = nullptr;
    npy_intp p = 0, nnz = 0;
};

int load_compressed(PyObject *mat, int typenum, compressed &c) {
    nb::object indptr = nb::steal(PyObject_GetAttrString(mat, "indptr"));
    if (!indptr || !PyArray_Check(indptr.ptr())) {
        PyErr_Clear();
        return sparse_error_i("Invalid sparse matrix in dot product: missing or incorrect indptr attribute");
    }
    nb::object indices = nb::steal(PyObject_GetAttrString(mat, "indices"));
    if (!indices || !PyArray_Check(indices.ptr())) {
        PyErr_Clear();
        return sparse_error_i("Invalid sparse matrix in dot product: missing or incorrect indices attribute");
    }
    int tp = PyArray_TYPE((PyArrayObject *)indptr.ptr()), ti = PyArray_TYPE((PyArrayObject *)indices.ptr());
    if (tp != NPY_INT || ti != NPY_INT) {
        PyErr_Format(qpy_interf_exc,
                     "Only sparse matrices with int32 indices are supported, but found dtypes %d and %d", tp, ti);
        return -1;
    }
    nb::object data = nb::steal(PyObject_GetAttrString(mat, "data"));
    if (!data || !PyArray_Check(data.ptr()) || PyArray_TYPE((PyArrayObject *)data.ptr()) != typenum) {
        PyErr_Clear();
        return sparse_error_i("Invalid sparse matrix in dot product: missing or incorrect data attribute");
    }
    // Contiguous copies where needed, so that reversed or strided index
    // arrays read in their logical order.
    c.indptr = nb::steal((PyObject *)PyArray_GETCONTIGUOUS((PyArrayObject *)indptr.ptr()));
    c.indices = nb::steal((PyObject *)PyArray_GETCONTIGUOUS((PyArrayObject *)indices.ptr()));
    c.data = nb::steal((PyObject *)PyArray_GETCONTIGUOUS((PyArrayObject *)data.ptr()));
    if (!c.indptr || !c.indices || !c.data) return -1;
    c.p = PyArray_SIZE((PyArrayObject *)c.indptr.ptr());
    c.nnz = PyArray_SIZE((PyArrayObject *)c.indices.ptr());
    npy_intp nd = PyArray_SIZE((PyArrayObject *)c.data.ptr());
    if (nd != c.nnz) {
        PyErr_Format(
            qpy_interf_exc,
            "Invalid sparse matrix in dot product: indices and data arrays have different lengths (%zd and %zd)",
            (Py_ssize_t)c.nnz, (Py_ssize_t)nd);
        return -1;
    }
    c.ptr = (const int *)PyArray_DATA((PyArrayObject *)c.indptr.ptr());
    c.idx = (const int *)PyArray_DATA((PyArrayObject *)c.indices.ptr());
    c.val = (const char *)PyArray_DATA((PyArrayObject *)c.data.ptr());
    for (npy_intp k = 0; k < c.p; k++)
        if (c.ptr[k] < 0 || c.ptr[k] > c.nnz) {
            PyErr_Format(qpy_interf_exc, "Invalid sparse matrix in dot product: index out of range in indptr array: %d",
                         c.ptr[k]);
            return -1;
        }
    return 0;
}

int index_out_of_range(int j) {
    PyErr_Format(qpy_interf_exc, "Invalid sparse matrix in dot product: index out of range in indices array: %d", j);
    return -1;
}

int wrong_indptr_length(npy_intp want, npy_intp got) {
    PyErr_Format(qpy_interf_exc,
                 "Invalid sparse matrix in dot product: expected indptr array to have length %zd but it was %zd",
                 (Py_ssize_t)want, (Py_ssize_t)got);
    return -1;
}

// Gather (mode 0): result[i] = sum of the slice i; scatter (mode 1): every
// entry of slice i adds into result[indices[k]].
template <class T> int sparse_product(PyObject *mat, const cells &vec, int mode, const cells &res, int typenum) {
    compressed c;
    if (load_compressed(mat, typenum, c) < 0) return -1;
    const npy_intp n = vec.n, m = res.n;
    if (mode == 0) {
        if (c.p != m + 1) return wrong_indptr_length(m + 1, c.p);
        for (npy_intp i = 0; i < m; i++) {
            nb::object acc = nb::steal(expression_base());
            if (!acc) return -1;
            if (c.ptr[i + 1] > c.ptr[i]) {  // room for the slice's terms
                linmap *lin = linmap_new();
                if (!lin || linmap_reserve(lin, (size_t)(c.ptr[i + 1] - c.ptr[i])) < 0) {
                    linmap_free(&lin);
                    PyErr_SetString(qpy_model_exc, "Out of memory when creating expression");
                    return -1;
                }
                ((expression_s *)acc.ptr())->lin = lin;
            }
            for (npy_intp k = c.ptr[i]; k < c.ptr[i + 1]; k++) {
                int j = c.idx[k];
                if (j < 0 || j >= n) return index_out_of_range(j);
                PyObject *o = vec.at(j);
                if (!o) return qlv_model_error_cells();
                const double coef = qlv_num<T>::read(c.val + k * sizeof(T));
                if (coef == 0.0) continue;  // explicit zeros of the matrix add nothing
                if (Py_IS_TYPE(acc.ptr(), &qpy_expression_Type) && Py_IS_TYPE(o, &qpy_var_Type)) {
                    if (expression_addToLinTerm((expression_s *)acc.ptr(), (var_s *)o, coef) < 0) return -1;
                    continue;
                }
                PyObject *r = sparse_accumulate_term(acc.ptr(), o, coef);
                if (!r) return -1;
                acc = nb::steal(r);
            }
            qlv_cell_store(res.addr(i), acc.release().ptr());
        }
        return 0;
    }
    if (c.p != n + 1) return wrong_indptr_length(n + 1, c.p);
    for (npy_intp i = 0; i < m; i++) {
        PyObject *e = expression_base();
        if (!e) return -1;
        qlv_cell_store(res.addr(i), e);
    }
    for (npy_intp i = 0; i < n; i++) {
        if (c.ptr[i] >= c.ptr[i + 1]) continue;
        PyObject *o = vec.at(i);
        if (!o) return qlv_model_error_cells();
        for (npy_intp k = c.ptr[i]; k < c.ptr[i + 1]; k++) {
            int j = c.idx[k];
            if (j < 0 || j >= m) return index_out_of_range(j);
            const double coef = qlv_num<T>::read(c.val + k * sizeof(T));
            if (coef == 0.0) continue;  // explicit zeros of the matrix add nothing
            PyObject *cur = res.at(j);
            if (Py_IS_TYPE(cur, &qpy_expression_Type) && Py_IS_TYPE(o, &qpy_var_Type)) {
                if (expression_addToLinTerm((expression_s *)cur, (var_s *)o, coef) < 0) return -1;
                continue;
            }
            PyObject *r = sparse_accumulate_term(cur, o, coef);
            if (!r) return -1;
            qlv_cell_store(res.addr(j), r);
        }
    }
    return 0;
}

int sparse_product_float32(PyObject *mat, const cells &v, int mode, const cells &r) {
    return sparse_product<float>(mat, v, mode, r, NPY_FLOAT);
}
int sparse_product_float64(PyObject *mat, const cells &v, int mode, const cells &r) {
    return sparse_product<double>(mat, v, mode, r, NPY_DOUBLE);
}
int sparse_product_int32(PyObject *mat, const cells &v, int mode, const cells &r) {
    return sparse_product<npy_int>(mat, v, mode, r, NPY_INT);
}
int sparse_product_int64(PyObject *mat, const cells &v, int mode, const cells &r) {
    return sparse_product<npy_long>(mat, v, mode, r, NPY_LONG);
}

}  // namespace

PyObject *qpy_Sparse_Product(PyObject *a, PyObject *b, PyObject *out) {
    const bool array_first = PyArray_Check(a);
    PyArrayObject *arr = (PyArrayObject *)(array_first ? a : b);
    PyObject *mat = array_first ? b : a;

    if (PyArray_NDIM(arr) >= 2) {
        PyErr_Format(qpy_interf_exc,
                     "Dot product with a sparse matrix requires the other argument to be a 1D array, but it is %dD",
                     PyArray_NDIM(arr));
        return nullptr;
    }
    if (!qlv_holds_refs(PyArray_DESCR(arr)))
        return sparse_error("Dot product with a sparse matrix requires the other argument to be an array of objects");

    nb::object dtype = nb::steal(PyObject_GetAttrString(mat, "dtype"));
    if (!dtype || !PyArray_DescrCheck(dtype.ptr())) {
        PyErr_Clear();
        return sparse_error("Invalid sparse matrix in dot product: missing or incorrect dtype attribute");
    }
    nb::object format = nb::steal(PyObject_GetAttrString(mat, "format"));
    if (!format || !PyUnicode_Check(format.ptr())) {
        PyErr_Clear();
        return sparse_error("Invalid sparse matrix in dot product: missing or incorrect format attribute");
    }
    nb::object shape = nb::steal(PyObject_GetAttrString(mat, "shape"));
    if (!shape || !PyTuple_Check(shape.ptr()) || PyTuple_GET_SIZE(shape.ptr()) != 2 ||
        !PyLong_Check(PyTuple_GET_ITEM(shape.ptr(), 0)) || !PyLong_Check(PyTuple_GET_ITEM(shape.ptr(), 1))) {
        PyErr_Clear();
        return sparse_error("Invalid sparse matrix in dot product: missing or incorrect shape attribute");
    }
    const int typenum = ((PyArray_Descr *)dtype.ptr())->type_num;
    if (typenum != NPY_FLOAT && typenum != NPY_DOUBLE && typenum != NPY_INT && typenum != NPY_LONG) {
        PyErr_Format(
            qpy_interf_exc,
            "Dot product only supports sparse matrices with dtype float32, float64, int32 or int64, but found %S",
            dtype.ptr());
        return nullptr;
    }
    const Py_ssize_t rows = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.ptr(), 0));
    const Py_ssize_t cols = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.ptr(), 1));
    if (PyErr_Occurred()) return nullptr;
    const npy_intp n = PyArray_DIM(arr, 0);
    if (n != (array_first ? rows : cols)) {
        PyErr_Format(
            qpy_interf_exc,
            "Incompatible objects in dot product: array of shape (%zd,) is not compatible with matrix of shape "
            "(%zd, %zd)",
            (Py_ssize_t)n, rows, cols);
        return nullptr;
    }
    const char *fmt = PyUnicode_AsUTF8(format.ptr());
    if (!fmt) return nullptr;
    const bool csr = strcmp(fmt, "csr") == 0;
    if (!csr && strcmp(fmt, "csc") != 0) {
        PyErr_Format(qpy_interf_exc, "Dot product only supports sparse matrices in csc or csr format, but found %s",
                     fmt);
        return nullptr;
    }
    const npy_intp m = array_first ? cols : rows;

    nb::object result, vector = nb::borrow((PyObject *)arr);
    if (out) {
        PyArrayObject *o = (PyArrayObject *)out;
        if (!qlv_holds_refs(PyArray_DESCR(o)))
            return sparse_error("Invalid output argument: must be an array of objects");
        // Only a one-dimensional out of length m is written, cell by cell.
        if (PyArray_NDIM(o) != 1 || PyArray_DIM(o, 0) != m) {
            PyErr_Format(qpy_interf_exc, "Invalid output argument: must be an array of dimension (%zd,)",
                         (Py_ssize_t)m);
            return nullptr;
        }
        if (PyArray_FailUnlessWriteable(o, "output array") < 0) return nullptr;
        result = nb::borrow(out);
        // An out sharing memory with the vector would change it while it is read.
        if (qlv_arrays_may_overlap(o, arr)) {
            vector = nb::steal((PyObject *)PyArray_NewCopy(arr, NPY_CORDER));
            if (!vector) return nullptr;
        }
    } else {
        PyObject *cls = qpy_getQuelvoArrayType();
        if (!cls) return nullptr;
        npy_intp dims[1] = {m};
        result = nb::steal(PyArray_New((PyTypeObject *)cls, 1, dims, NPY_OBJECT, nullptr, nullptr, 0, 0, nullptr));
        if (!result) return nullptr;
    }
    PyArrayObject *va = (PyArrayObject *)vector.ptr(), *ra = (PyArrayObject *)result.ptr();
    const cells vec{PyArray_BYTES(va), PyArray_STRIDE(va, 0), n};
    const cells res{PyArray_BYTES(ra), PyArray_STRIDE(ra, 0), m};
    const int mode = (array_first != csr) ? 0 : 1;  // gather: M·v in CSR, v·M in CSC

    int rc;
    switch (typenum) {
    case NPY_FLOAT: rc = sparse_product_float32(mat, vec, mode, res); break;
    case NPY_DOUBLE: rc = sparse_product_float64(mat, vec, mode, res); break;
    case NPY_INT: rc = sparse_product_int32(mat, vec, mode, res); break;
    case NPY_LONG: rc = sparse_product_int64(mat, vec, mode, res); break;
    default: return sparse_error("Internal error");
    }
    if (rc < 0) return nullptr;
    return result.release().ptr();
}
