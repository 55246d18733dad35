// Sequence conversions of the current methods: iterables into growable
// arrays element by element, arrays into new lists, name buffers, sparse
// vectors and the trimming of model-object lists.
#include "runtime/runtime.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

// A __len__ may claim anything; the first reservation is capped so that a
// lying length cannot turn into a MemoryError before the first element.
static constexpr Py_ssize_t kMaxReserve = (Py_ssize_t)1 << 20;

/* ------------------------------------------------------------------ */
/* Iterables into arrays                                                */
/* ------------------------------------------------------------------ */

static int toInt64(PyObject *obj, int64_t *out) {
    if (!qpy_isIntegerObject(obj)) {
        PyErr_SetString(qpy_interf_exc, "Value is not an integer");
        return -1;
    }
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return -1;
    *out = v;
    return 0;
}

template <qpy_seq_kind K>
static int convert_element(problem_s *p, PyObject *item, typename qpy_seq_elem<K>::type *out, int refuse) {
    if constexpr (K == QPY_SEQ_CHAR) return qpy_objToChar(item, out);
    if constexpr (K == QPY_SEQ_INT) return qpy_objToInt(item, out);
    if constexpr (K == QPY_SEQ_INT64) return toInt64(item, out);
    if constexpr (K == QPY_SEQ_DOUBLE) return qpy_objToDouble(item, out);
    if constexpr (K == QPY_SEQ_COLINDEX) return qpy_objToColIndex(p, item, out, refuse);
    if constexpr (K == QPY_SEQ_ROWINDEX) return qpy_objToRowIndex(p, item, out, refuse);
    if constexpr (K == QPY_SEQ_SETINDEX) return qpy_objToSetIndex(p, item, out, refuse);
    if constexpr (K == QPY_SEQ_POOLCUT) return qpy_getPoolCut(item, out);
}

// Numbers of a one-dimensional array that exports a buffer (NumPy arrays, array.array) read in one
// pass: 1 when every element converted as the element converter would; 0 when the buffer is of
// another kind or an element needs the converter (which then reports it in its own words).
template <class T, class S> static bool copy_numbers(const char *data, Py_ssize_t n, std::vector<T> &out, bool index) {
    out.resize((size_t)n);
    for (Py_ssize_t k = 0; k < n; ++k) {
        S v;
        std::memcpy(&v, data + k * (Py_ssize_t)sizeof(S), sizeof(S));
        if constexpr (std::is_floating_point_v<T>) {
            // Integers convert when exact, as the number converter has them.
            if constexpr (!std::is_floating_point_v<S>)
                if (v > (S)0 ? (long double)v > 9007199254740992.0L : (long double)v < -9007199254740992.0L)
                    return false;
            out[(size_t)k] = (T)v;
        } else {
            if constexpr (std::is_floating_point_v<S>)
                return false;  // floats are no integers
            else {
                long double w = (long double)v;
                // The element converters' ranges: -1 up for indices, symmetric for 32-bit integers
                // (qpy_objToInt refuses -2147483648 as it refuses 2147483648).
                long double lo = index                       ? -1.0L
                                 : std::is_same_v<T, int>    ? -(long double)std::numeric_limits<T>::max()
                                                             : (long double)std::numeric_limits<T>::min();
                if (w < lo || w > (long double)std::numeric_limits<T>::max()) return false;
                out[(size_t)k] = (T)v;
            }
        }
    }
    return true;
}

template <qpy_seq_kind K> static int from_buffer(PyObject *obj, std::vector<typename qpy_seq_elem<K>::type> &out) {
    using T = typename qpy_seq_elem<K>::type;
    if constexpr (K == QPY_SEQ_POOLCUT) {
        return 0;
    } else {
        if (!PyObject_CheckBuffer(obj) || PyBytes_Check(obj) || PyByteArray_Check(obj)) return 0;
        Py_buffer b;
        if (PyObject_GetBuffer(obj, &b, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
            PyErr_Clear();
            return 0;
        }
        struct release {
            Py_buffer *b;
            ~release() { PyBuffer_Release(b); }
        } r{&b};
        if (b.ndim != 1 || !b.format) return 0;
        const char *f = b.format;
        if (*f == '<' || *f == '=' || *f == '@') ++f;
        Py_ssize_t n = b.shape ? b.shape[0] : b.len / b.itemsize;
        const char *d = (const char *)b.buf;
        if constexpr (K == QPY_SEQ_CHAR) {
            // One-character texts: NumPy's 'U1' exports UCS-4 code points.
            if (strcmp(f, "1w") != 0 && strcmp(f, "w") != 0) return 0;
            // One pass without a branch per element (it vectorises); a code point outside 1..127
            // sends the whole argument to the element converter, which names the element.
            out.resize((size_t)n);
            char *o = out.data();
            uint32_t outside = 0;
            for (Py_ssize_t k = 0; k < n; ++k) {
                uint32_t c;
                std::memcpy(&c, d + 4 * k, 4);
                outside |= static_cast<uint32_t>(c - 1 > 126);
                o[k] = (char)c;
            }
            if (outside) out.clear();
            return outside ? 0 : 1;
        } else {
            bool index = K == QPY_SEQ_COLINDEX || K == QPY_SEQ_ROWINDEX || K == QPY_SEQ_SETINDEX;
            if (f[0] == '\0' || f[1] != '\0') return 0;
            bool ok;
            switch (f[0]) {
            // The signed kinds qpy_isIntegerObject accepts (int8, int16, intc, int_) and float32/64.
            case 'd': ok = b.itemsize == 8 && copy_numbers<T, double>(d, n, out, index); break;
            case 'f': ok = b.itemsize == 4 && copy_numbers<T, float>(d, n, out, index); break;
            case 'b': ok = copy_numbers<T, int8_t>(d, n, out, index); break;
            case 'h': ok = b.itemsize == 2 && copy_numbers<T, int16_t>(d, n, out, index); break;
            case 'i': ok = b.itemsize == 4 && copy_numbers<T, int32_t>(d, n, out, index); break;
            case 'l': ok = b.itemsize == 8 && copy_numbers<T, int64_t>(d, n, out, index); break;
            default: ok = false;  // the kinds the element converter refuses, and 'q', half floats ...
            }
            if (!ok) out.clear();
            return ok ? 1 : 0;
        }
    }
}

template <qpy_seq_kind K>
int qpy_iterableToVector(problem_s *p, const char *argname, std::vector<typename qpy_seq_elem<K>::type> &out,
                         PyObject *obj, int refuse) {
    out.clear();
    if (from_buffer<K>(obj, out)) return 0;
    Py_ssize_t n = PyObject_Size(obj);
    if (n < 0)
        PyErr_Clear();
    else if ((size_t)n > out.capacity())
        out.reserve((size_t)std::min(n, kMaxReserve));
    nb::object it = nb::steal(PyObject_GetIter(obj));
    if (!it) {
        PyErr_Clear();
        PyErr_Format(qpy_interf_exc, "Argument '%s' must be iterable", argname);
        return -1;
    }
    for (;;) {
        nb::object item = nb::steal(PyIter_Next(it.ptr()));
        if (!item) {
            if (PyErr_Occurred()) throw nb::python_error();  // the iterator's own error
            return 0;
        }
        typename qpy_seq_elem<K>::type value{};
        if (convert_element<K>(p, item.ptr(), &value, refuse) < 0) {
            std::string inner = qpy_PyErr_ToString();
            PyErr_Format(qpy_interf_exc, "Error in element %zd of argument '%s': %s", (Py_ssize_t)out.size(), argname,
                         inner.c_str());
            return -1;
        }
        out.push_back(value);
    }
}

#define QPY_SEQ_INSTANCE(K)                                                                                           \
    template int qpy_iterableToVector<K>(problem_s *, const char *, std::vector<qpy_seq_elem<K>::type> &, PyObject *, \
                                         int);
QPY_SEQ_INSTANCE(QPY_SEQ_CHAR)
QPY_SEQ_INSTANCE(QPY_SEQ_INT)
QPY_SEQ_INSTANCE(QPY_SEQ_INT64)
QPY_SEQ_INSTANCE(QPY_SEQ_DOUBLE)
QPY_SEQ_INSTANCE(QPY_SEQ_COLINDEX)
QPY_SEQ_INSTANCE(QPY_SEQ_ROWINDEX)
QPY_SEQ_INSTANCE(QPY_SEQ_SETINDEX)
QPY_SEQ_INSTANCE(QPY_SEQ_POOLCUT)
#undef QPY_SEQ_INSTANCE

/* ------------------------------------------------------------------ */
/* Arrays into lists                                                    */
/* ------------------------------------------------------------------ */

static PyObject *item_of(char c) {
    const char s[2] = {c, '\0'};
    return PyUnicode_FromString(s);
}
static PyObject *item_of(signed char c) { return PyLong_FromLong(c); }
static PyObject *item_of(int v) { return PyLong_FromLong(v); }
static PyObject *item_of(int64_t v) { return PyLong_FromLongLong(v); }
static PyObject *item_of(double v) { return PyFloat_FromDouble(v); }
static PyObject *item_of(void *cut) { return poolcut_create(cut); }

template <class T> static PyObject *vector_to_list(const std::vector<T> &v) {
    nb::object list = nb::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const T &x : v) {
        nb::object item = nb::steal(item_of(x));
        if (!item) return nullptr;
        if (PyList_Append(list.ptr(), item.ptr()) < 0) throw nb::python_error();
    }
    return list.release().ptr();
}

PyObject *qpy_vectorToList(const std::vector<char> &v) { return vector_to_list(v); }
PyObject *qpy_vectorToList(const std::vector<signed char> &v) { return vector_to_list(v); }
PyObject *qpy_vectorToList(const std::vector<int> &v) { return vector_to_list(v); }
PyObject *qpy_vectorToList(const std::vector<int64_t> &v) { return vector_to_list(v); }
PyObject *qpy_vectorToList(const std::vector<double> &v) { return vector_to_list(v); }
PyObject *qpy_vectorToList(const std::vector<void *> &v) { return vector_to_list(v); }

/* ------------------------------------------------------------------ */
/* Name buffers                                                         */
/* ------------------------------------------------------------------ */

void qpy_StringList_to_vector(std::vector<char> &buf, PyObject *obj, int64_t *count) {
    buf.clear();
    nb::object it = nb::steal(PyObject_GetIter(obj));
    if (!it) throw nb::python_error();
    int64_t n = 0;
    for (;;) {
        nb::object item = nb::steal(PyIter_Next(it.ptr()));
        if (!item) {
            if (PyErr_Occurred()) throw nb::python_error();
            break;
        }
        if (!PyUnicode_Check(item.ptr())) {
            PyErr_SetString(qpy_interf_exc, "Value is not a string");
            throw nb::python_error();
        }
        Py_ssize_t len = 0;
        const char *s = PyUnicode_AsUTF8AndSize(item.ptr(), &len);
        if (!s) throw nb::python_error();
        // A NUL inside a name would split it in two and shift every later name.
        if (memchr(s, '\0', (size_t)len)) {
            PyErr_SetString(PyExc_ValueError, "embedded null character");
            throw nb::python_error();
        }
        buf.insert(buf.end(), s, s + len);
        buf.push_back('\0');
        ++n;
    }
    if (count) *count = n;
}

PyObject *qpy_vector_to_StringList(const std::vector<char> &buf) {
    nb::object list = nb::steal(PyList_New(0));
    if (!list) return nullptr;
    size_t off = 0, size = buf.size();
    while (off < size) {
        // The scan stops at the end of the buffer even without a final NUL.
        const char *start = buf.data() + off;
        const char *nul = (const char *)memchr(start, '\0', size - off);
        size_t len = nul ? (size_t)(nul - start) : size - off;
        nb::object name = nb::steal(qpy_library_str(start, (Py_ssize_t)len));
        if (!name || PyList_Append(list.ptr(), name.ptr()) < 0) throw nb::python_error();
        off += len + 1;
    }
    return list.release().ptr();
}

/* ------------------------------------------------------------------ */
/* Sparse vectors                                                       */
/* ------------------------------------------------------------------ */

static int check_indices(const std::vector<int> &indices, size_t n, size_t length) {
    if (n > indices.size()) {
        PyErr_Format(qpy_interf_exc, "Sparse vector has %zu indices, expected %zu", indices.size(), n);
        return -1;
    }
    for (size_t i = 0; i < n; ++i)
        if (indices[i] < 0 || (size_t)indices[i] >= length) {
            PyErr_Format(qpy_interf_exc, "Index %d is out of range for a vector of length %zu", indices[i], length);
            return -1;
        }
    return 0;
}

int qpy_expandSparseVector(const std::vector<int> &indices, std::vector<double> &values, size_t n) {
    if (n == 0) return 0;
    if (n > values.size()) {
        PyErr_Format(qpy_interf_exc, "Sparse vector has %zu values, expected %zu", values.size(), n);
        return -1;
    }
    if (check_indices(indices, n, values.size()) < 0) return -1;
    // The copy makes the scatter safe when a target lies below n.
    std::vector<double> copy(values.begin(), values.begin() + (ptrdiff_t)n);
    for (size_t i = 0; i < n; ++i) values[(size_t)indices[i]] = copy[i];
    return 0;
}

int qpy_compressSparseVector(std::vector<int> &indices, std::vector<double> &values, size_t n) {
    if (check_indices(indices, n, values.size()) < 0) return -1;
    // Gathered into a new array: correct for indices in any order.
    std::vector<double> gathered(n);
    for (size_t i = 0; i < n; ++i) gathered[i] = values[(size_t)indices[i]];
    values.swap(gathered);
    indices.resize(n);
    return 0;
}

int qpy_shrinkList(PyObject *list, Py_ssize_t n) {
    if (n <= 0) return 0;
    Py_ssize_t s = PyList_GET_SIZE(list);
    if (PyList_SetSlice(list, s - n, s, nullptr) == 0) return 0;
    PyErr_Clear();
    for (Py_ssize_t k = 0; k < n; ++k)
        if (PyList_SetSlice(list, s - k - 1, s - k, nullptr) < 0) return -1;
    return 0;
}

#if !defined(Py_GIL_DISABLED)
PyObject **qpy_listRoom(PyObject *list, Py_ssize_t n) {
    PyListObject *l = (PyListObject *)list;
    const Py_ssize_t need = Py_SIZE(l) + n;
    if (need > l->allocated) {
        // As the list grows itself (an eighth more), so that runs of a few items stay amortised.
        Py_ssize_t cap = need + (need >> 3) + 6;
        PyObject **items = (PyObject **)PyMem_Realloc(l->ob_item, (size_t)cap * sizeof(PyObject *));
        if (!items) {
            PyErr_NoMemory();
            return nullptr;
        }
        l->ob_item = items;
        l->allocated = cap;
    }
    return l->ob_item + Py_SIZE(l);
}

void qpy_listFill(PyObject *list, Py_ssize_t made) { Py_SET_SIZE(list, Py_SIZE(list) + made); }
#else
static thread_local std::vector<PyObject *> list_run;

PyObject **qpy_listRoom(PyObject *, Py_ssize_t n) {
    try {
        list_run.assign((size_t)n, nullptr);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return nullptr;
    }
    return list_run.data();
}

// Appended one by one (an append that fails drops the item: the list has no room for it).
void qpy_listFill(PyObject *list, Py_ssize_t made) {
    PyObject *exc = PyErr_GetRaisedException();
    for (Py_ssize_t k = 0; k < made; ++k) {
        if (PyList_Append(list, list_run[(size_t)k]) < 0) PyErr_Clear();
        Py_DECREF(list_run[(size_t)k]);
    }
    list_run.clear();
    PyErr_SetRaisedException(exc);
}
#endif
