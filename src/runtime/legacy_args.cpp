// The legacy argument layer: keyword parsing under current and old names,
// missing-argument texts, and the conversions between Python sequences and
// the raw arrays of the deprecated methods, by element kind.
#include "runtime/runtime.h"

#include "runtime/numpy_api.h"

#include <cstdarg>
#include <cstring>

/* ------------------------------------------------------------------ */
/* Keyword parsing and missing arguments                                */
/* ------------------------------------------------------------------ */

int qo_ParseTupleAndKeywords(PyObject *args, PyObject *kwargs, const char *format, const char *const *keywords,
                             const char *const *oldkeywords, ...) {
    va_list ap, again;
    va_start(ap, oldkeywords);
    va_copy(again, ap);
    int rc = PyArg_VaParseTupleAndKeywords(args, kwargs, format, (char **)keywords, ap);
    va_end(ap);
    if (rc || !oldkeywords) {
        va_end(again);
        return rc;
    }
    PyObject *first = PyErr_GetRaisedException();
    rc = PyArg_VaParseTupleAndKeywords(args, kwargs, format, (char **)oldkeywords, again);
    va_end(again);
    if (!rc) {
        PyErr_SetRaisedException(first);  // the current names' error is the one reported
        return 0;
    }
    Py_XDECREF(first);
    if (warnDeprec(9, 5,
                   "function called with old argument names: check the documentation for the new argument "
                   "names") != 0)
        return 0;
    return 1;
}

// Appends to a text of at most 255 characters, cutting what does not fit.
static void append_cut(char *text, const char *piece) {
    size_t used = strlen(text);
    if (used >= 255) return;
    strncat(text, piece, 255 - used);
}

static void raise_missing(const char *const *names, int count) {
    char text[256] = "";
    append_cut(text, count == 1 ? "Must provide argument " : "Must provide arguments");
    for (int i = 0; i < count; ++i) {
        append_cut(text, i == 0 ? (count == 1 ? "" : " ") : ", ");
        append_cut(text, names[i]);
    }
    PyErr_SetString(qpy_interf_exc, text);
}

void qo_PyErr_MissingArgs(const char *first, ...) {
    std::vector<const char *> names;
    va_list ap;
    va_start(ap, first);
    for (const char *n = first; n; n = va_arg(ap, const char *)) names.push_back(n);
    va_end(ap);
    raise_missing(names.data(), (int)names.size());
}

void qo_PyErr_MissingArgsRange(const char *const *keywords, int first, int last) {
    raise_missing(keywords + first, last > first ? last - first : 0);
}

/* ------------------------------------------------------------------ */
/* Indices, names and model objects                                     */
/* ------------------------------------------------------------------ */

bool is_int_value(PyObject *obj) { return qpy_isIntegerObject(obj); }

int ObjInt2int(PyObject *obj, problem_s *p, int *index, int code) {
    if (is_int_value(obj)) {
        long v = PyLong_AsLong(obj);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (v < INT32_MIN || v > INT32_MAX) {
            PyErr_Format(qpy_interf_exc, "Index out of range: %ld", v);
            return -1;
        }
        *index = (int)v;
        return 0;
    }
    if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        PyObject *owner = nullptr;
        const char *name = pyStrToStr(obj, nullptr, &owner);
        if (!name) return -1;
        static const int spaces[] = {kQlvoNamesRows, kQlvoNamesCols, kQlvoNamesSets};
        int found = -1;
        int rc = QPY_CALL(QLVOgetindex, p, spaces[code], name, &found);
        Py_XDECREF(owner);
        if (rc < 0) return -1;
        *index = found;
        return 0;
    }
    // QPY_CONV_ROW, _COL and _SOS are numbered as the kinds of model objects.
    if (code <= QPY_CONV_SOS) {
        int rc = qpy_model_object_index(p, obj, code, index, nullptr);
        if (rc != 0) return rc < 0 ? -1 : 0;
    }
    static const char *const texts[] = {"Invalid constraint object %S", "Invalid variable object %S",
                                        "Invalid SOS object %S"};
    PyErr_Format(qpy_model_exc, texts[code], obj);
    return -1;
}

/* ------------------------------------------------------------------ */
/* Sequences into raw arrays                                            */
/* ------------------------------------------------------------------ */

static const size_t conv_width[] = {4, 4, 4, 4, 8, 8, 1, 1, sizeof(char *), sizeof(void *), sizeof(void *)};

// Integers of the deprecated methods are checked against their C width:
// keeping only the low bits would hand the library a different number.
static int element_integer(PyObject *item, Py_ssize_t i, long long lo, long long hi, long long *out) {
    if (!is_int_value(item)) {
        PyErr_Format(qpy_interf_exc, "Element %zd of the sequence is not an integer", i);
        return -1;
    }
    long long v = PyLong_AsLongLong(item);
    if ((v == -1 && PyErr_Occurred()) || v < lo || v > hi) {
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
        PyErr_Clear();
        PyErr_Format(PyExc_OverflowError, "Element %zd of the sequence is out of range", i);
        return -1;
    }
    *out = v;
    return 0;
}

// Converts element i into slot i of the array.
static int convert_element(problem_s *p, PyObject *item, Py_ssize_t i, char *array, int code) {
    char *slot = array + (size_t)i * conv_width[code];
    long long v = 0;
    switch (code) {
    case QPY_CONV_ROW:
    case QPY_CONV_COL:
    case QPY_CONV_SOS: return ObjInt2int(item, p, (int *)slot, code);
    case QPY_CONV_INT:
        if (element_integer(item, i, INT32_MIN, INT32_MAX, &v) < 0) return -1;
        *(int32_t *)slot = (int32_t)v;
        return 0;
    case QPY_CONV_INT64:
        if (element_integer(item, i, INT64_MIN, INT64_MAX, &v) < 0) return -1;
        *(int64_t *)slot = (int64_t)v;
        return 0;
    case QPY_CONV_DBL: {
        double d = PyFloat_AsDouble(item);
        if (d == -1.0 && PyErr_Occurred()) return -1;
        *(double *)slot = d;
        return 0;
    }
    case QPY_CONV_CHAR: {
        Py_ssize_t len = 0;
        const char *s = PyUnicode_AsUTF8AndSize(item, &len);
        if (!s) return -1;
        if (len != 1) {
            PyErr_SetString(qpy_interf_exc, "Value is not a single character");
            return -1;
        }
        *slot = s[0];
        return 0;
    }
    case QPY_CONV_SMALLINT: {
        long w = PyLong_AsLong(item);
        if (w == -1 && PyErr_Occurred()) return -1;
        if (w < -128 || w > 127) {
            PyErr_Format(PyExc_OverflowError, "Element %zd of the sequence is out of range", i);
            return -1;
        }
        *(signed char *)slot = (signed char)w;
        return 0;
    }
    case QPY_CONV_STR: {
        char **copy = (char **)slot;
        *copy = nullptr;
        PyObject *owner = nullptr;
        const char *s = pyStrToStr(item, copy, &owner);
        Py_XDECREF(owner);
        return s ? 0 : -1;
    }
    case QPY_CONV_CUT: return qpy_getPoolCut(item, (void **)slot);
    case QPY_CONV_OBJ: return qpy_getQlvoObject(item, (void **)slot);
    }
    return -1;
}

// Frees the string copies of a code-8 array before the array itself.
static void free_array(void **array, int code, Py_ssize_t filled) {
    if (!*array) return;
    if (code == QPY_CONV_STR)
        for (Py_ssize_t i = 0; i < filled; ++i)
            qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &((char **)*array)[i]);
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, array);
}

static int mismatch(int64_t expected, int64_t found) {
    PyErr_Format(qpy_interf_exc, "Mismatched lengths in arguments: expected %d, found %d", (int)expected, (int)found);
    return -1;
}

int conv_obj2arr(problem_s *p, int64_t *count, PyObject *obj, void **array, int code) {
    *array = nullptr;
    if (!obj || obj == Py_None) return 0;
    nb::object held = nb::borrow(obj);
    Py_ssize_t size = 0, filled = 0;
    bool is_iter = !PyList_Check(obj) && !PyTuple_Check(obj) && PyIter_Check(obj);
    if (code < 0 || code > QPY_CONV_OBJ ||
        !(PyList_Check(obj) || PyTuple_Check(obj) || is_iter || PySequence_Check(obj)) ||
        (!is_iter && (size = PySequence_Size(obj)) < 0)) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "Invalid sequence of objects");
        return -1;
    }
    size_t width = conv_width[code];
    // On any failure the array goes with the elements converted so far.
    struct release_on_failure {
        void **array;
        int code;
        const Py_ssize_t &filled;
        bool done = false;
        ~release_on_failure() {
            if (!done) free_array(array, code, filled);
        }
    } guard{array, code, filled};

    if (!is_iter) {
        // Another sequence is read once into a list: its items, not what its __len__ claims, are the count.
        nb::object seq;
        if (!PyList_Check(obj) && !PyTuple_Check(obj)) {
            if (!(seq = nb::steal(PySequence_Fast(obj, "Unable to scan sequence")))) return -1;
            size = PySequence_Fast_GET_SIZE(seq.ptr());
        }
        if (*count >= 0 && *count != size) return mismatch(*count, size);
        *count = size;
        if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, (size_t)size * width, array) != 0)
            return -1;
        for (; filled < size; ++filled) {
            // Read by position each time: a list may shrink while its elements convert.
            nb::object item = seq ? nb::borrow(PySequence_Fast_GET_ITEM(seq.ptr(), filled))
                                  : nb::steal(PySequence_GetItem(obj, filled));
            if (!item || convert_element(p, item.ptr(), filled, (char *)*array, code) < 0) return -1;
        }
    } else {
        nb::object iter = nb::steal(PyObject_GetIter(obj));
        if (!iter) return -1;
        Py_ssize_t capacity = 256;
        if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, (size_t)capacity * width, array) != 0)
            return -1;
        while (PyObject *next = PyIter_Next(iter.ptr())) {
            nb::object item = nb::steal(next);
            if (filled == capacity) {
                capacity *= 2;
                if (qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, array,
                                                       (size_t)capacity * width) != 0)
                    return -1;
            }
            if (convert_element(p, item.ptr(), filled, (char *)*array, code) < 0) return -1;
            ++filled;
        }
        if (PyErr_Occurred()) return -1;
        if (*count >= 0 && *count != filled) return mismatch(*count, filled);
        if (filled < (2 * capacity) / 3 &&
            qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, array, (size_t)filled * width) != 0)
            return -1;
        *count = filled;
    }
    guard.done = true;
    return 0;
}

/* ------------------------------------------------------------------ */
/* Name buffers                                                         */
/* ------------------------------------------------------------------ */

static int append_name(std::vector<char> &buffer, PyObject *item) {
    Py_ssize_t len = 0;
    const char *s = PyUnicode_AsUTF8AndSize(item, &len);
    if (!s) return -1;
    // A NUL inside a name would split it and shift the names after it.
    if ((Py_ssize_t)strlen(s) != len) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return -1;
    }
    try {
        buffer.insert(buffer.end(), s, s + len + 1);
    } catch (const std::bad_alloc &) {
        PyErr_SetString(qpy_interf_exc, "Out of memory");
        return -1;
    }
    return 0;
}

int conv_names2arr(PyObject *obj, int64_t n, std::vector<char> &buffer) {
    buffer.clear();
    if (n == 0) return 0;
    bool is_list = obj && (PyList_Check(obj) || PyTuple_Check(obj));
    bool is_iter = obj && !is_list && PyIter_Check(obj);
    Py_ssize_t size = 0;
    if (!obj || obj == Py_None || !(is_list || is_iter || PySequence_Check(obj)) ||
        (!is_iter && (size = PySequence_Size(obj)) < 0)) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "Invalid sequence of strings");
        return -1;
    }
    if (!is_iter && size < n) {
        PyErr_Format(qpy_interf_exc, "Expected %d strings but found %d", (int)n, (int)size);
        return -1;
    }
    try {
        buffer.reserve((size_t)(9 * n));
    } catch (const std::exception &) {
        PyErr_SetString(qpy_interf_exc, "Out of memory");
        return -1;
    }
    if (is_iter) {
        nb::object iter = nb::steal(PyObject_GetIter(obj));
        if (!iter) return -1;
        int64_t read = 0;
        for (; read < n; ++read) {
            nb::object item = nb::steal(PyIter_Next(iter.ptr()));
            if (!item) break;
            if (append_name(buffer, item.ptr()) < 0) return -1;
        }
        if (PyErr_Occurred()) return -1;
        if (read < n) {
            PyErr_Format(qpy_interf_exc, "Expected %d strings but found %d", (int)n, (int)read);
            return -1;
        }
        return 0;
    }
    nb::object seq = nb::steal(PySequence_Fast(obj, "Unable to scan sequence"));
    if (!seq) return -1;
    size = PySequence_Fast_GET_SIZE(seq.ptr());  // the names read, whatever __len__ said
    if (size < n) {
        PyErr_Format(qpy_interf_exc, "Expected %d strings but found %d", (int)n, (int)size);
        return -1;
    }
    for (Py_ssize_t i = 0; i < size; ++i)
        if (append_name(buffer, PySequence_Fast_GET_ITEM(seq.ptr(), i)) < 0) return -1;
    return 0;
}

/* ------------------------------------------------------------------ */
/* Raw arrays into the caller's list                                    */
/* ------------------------------------------------------------------ */

PyObject *convSeqToRowCol(problem_s *p, int position) {
    int rows = 0, spare = 0;
    if (QPY_CALL(QLVOgetintattrib, p, QLVO_ROWS, &rows) || QPY_CALL(QLVOgetintattrib, p, QLVO_SPAREROWS, &spare))
        return nullptr;
    PyObject *list =
        position < rows + spare ? qpy_problem_objects(p, QPY_KIND_ROW) : qpy_problem_objects(p, QPY_KIND_COL);
    if (!list) return nullptr;
    Py_ssize_t at = position < rows + spare ? position : position - rows - spare;
    PyObject *item = PyList_GetItem(list, at);  // IndexError beyond the list
    return item ? Py_NewRef(item) : nullptr;
}

static PyObject *make_item(problem_s *p, const void *values, int64_t i, int code) {
    switch (code) {
    case QPY_CONV_ROW: {
        int idx = ((const int32_t *)values)[i];
        if (idx < 0) Py_RETURN_NONE;
        if (idx >= PyList_GET_SIZE(qpy_problem_objects(p, QPY_KIND_ROW))) return PyLong_FromLong(idx);
        return Py_NewRef(PyList_GET_ITEM(qpy_problem_objects(p, QPY_KIND_ROW), idx));
    }
    case QPY_CONV_COL: {
        int idx = ((const int32_t *)values)[i];
        if (idx < 0) Py_RETURN_NONE;
        PyObject *vars = qpy_problem_objects(p, QPY_KIND_COL);
        PyObject *v = vars ? PyList_GetItem(vars, idx) : nullptr;
        return v ? Py_NewRef(v) : nullptr;
    }
    case QPY_CONV_INT: return PyLong_FromLong(((const int32_t *)values)[i]);
    case QPY_CONV_INT64: return PyLong_FromLongLong(((const int64_t *)values)[i]);
    case QPY_CONV_DBL: return PyFloat_FromDouble(((const double *)values)[i]);
    case QPY_CONV_CHAR: return PyUnicode_FromFormat("%c", (int)((const signed char *)values)[i]);
    case QPY_CONV_SMALLINT: return PyUnicode_FromFormat("%d", (int)((const signed char *)values)[i]);
    case QPY_CONV_STR: return qpy_library_str(((const char *const *)values)[i]);
    case QPY_CONV_CUT: return poolcut_create(((void *const *)values)[i]);
    case QPY_CONV_OBJ: return qlvoobject_create(((void *const *)values)[i]);
    case QPY_CONV_ROWCOL: {
        int pos = ((const int32_t *)values)[i];
        if (pos < 0) return PyLong_FromLong(-1);
        return convSeqToRowCol(p, pos);
    }
    }
    return nullptr;
}

int conv_arr2obj(problem_s *p, int64_t n, const void *values, PyObject **list, int code) {
    if (!values || !list || !*list || *list == Py_None) return 0;
    PyObject *out = *list;
    if (!PyList_Check(out)) {
        PyErr_SetString(qpy_model_exc, "Unexpected argument to conv_arr2obj");
        return -1;
    }
    if (PyList_GET_SIZE(out) > n && PyList_SetSlice(out, (Py_ssize_t)n, PyList_GET_SIZE(out), nullptr) < 0) return -1;
    for (int64_t i = 0; i < n; ++i) {
        PyObject *item = make_item(p, values, i, code);
        if (!item) {
            if (!PyErr_Occurred()) PyErr_Format(qpy_interf_exc, "Wrong item returned from API call, type %d", code);
            return -1;
        }
        if (i < PyList_GET_SIZE(out)) {
            if (PyList_SetItem(out, (Py_ssize_t)i, item) < 0) return -1;  // steals item
        } else {
            int rc = PyList_Insert(out, (Py_ssize_t)i, item);
            Py_DECREF(item);
            if (rc < 0) return -1;
        }
    }
    return 0;
}
