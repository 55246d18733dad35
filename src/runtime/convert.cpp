// The current argument converters: strings, 32-bit integers, doubles,
// characters, and row, column, set and pivot indices given as integers,
// model objects or names, with the argument-error wrapping.
#include "runtime/runtime.h"

#include "runtime/numpy_api.h"

#include <cstring>

static constexpr long long kInt32Max = 2147483647LL;
static constexpr long long kExactDoubleMax = 9007199254740992LL;  // 2^53

static int overflow() {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return -1;
}

bool qpy_isFloatObject(PyObject *obj) {
    if (PyFloat_Check(obj)) return true;
    PyTypeObject *t = Py_TYPE(obj);
    return t == &PyHalfArrType_Type || t == &PyFloatArrType_Type || t == &PyDoubleArrType_Type;
}

// UTF-8 text of a str; a NUL inside would cut the name the library sees.
static const char *utf8_without_nul(PyObject *obj, Py_ssize_t *len) {
    const char *s = PyUnicode_AsUTF8AndSize(obj, len);
    if (!s) return nullptr;
    if ((Py_ssize_t)strlen(s) != *len) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return s;
}

int qpy_objToString(PyObject *obj, std::string &out) {
    if (!PyUnicode_Check(obj)) {
        PyErr_SetString(qpy_interf_exc, "Value is not a string");
        return -1;
    }
    Py_ssize_t len = 0;
    const char *s = utf8_without_nul(obj, &len);
    if (!s) return -1;
    out.assign(s, (size_t)len);
    return 0;
}

int qpy_objToInt(PyObject *obj, int *out) {
    if (!qpy_isIntegerObject(obj)) {
        PyErr_SetString(qpy_interf_exc, "Value is not an integer");
        return -1;
    }
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return -1;
    // Symmetric range: -2147483648 is refused like 2147483648.
    if (v < -kInt32Max || v > kInt32Max) return overflow();
    *out = (int)v;
    return 0;
}

int qpy_objToDouble(PyObject *obj, double *out) {
    if (qpy_isIntegerObject(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) return -1;
        // Every accepted integer converts exactly.
        if (v < -kExactDoubleMax || v > kExactDoubleMax) return overflow();
        *out = (double)v;
        return 0;
    }
    if (qpy_isFloatObject(obj)) {
        double d = PyFloat_AsDouble(obj);
        if (d == -1.0 && PyErr_Occurred()) return -1;
        *out = d;
        return 0;
    }
    PyErr_SetString(qpy_interf_exc, "Value is not a number");
    return -1;
}

int qpy_objToChar(PyObject *obj, char *out) {
    if (qpy_isIntegerObject(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (v < 0 || v > 127) return overflow();
        *out = (char)v;
        return 0;
    }
    if (PyUnicode_Check(obj)) {
        Py_ssize_t n = PyUnicode_GetLength(obj);
        if (n < 0) return -1;
        if (n != 1) {
            PyErr_SetString(qpy_interf_exc, "Value is not a single character");
            return -1;
        }
        Py_UCS4 c = PyUnicode_ReadChar(obj, 0);
        if (c == (Py_UCS4)-1 && PyErr_Occurred()) return -1;
        if (c >= 128) return overflow();
        *out = (char)c;
        return 0;
    }
    PyErr_SetString(qpy_interf_exc, "Value is not a character");
    return -1;
}

/* ------------------------------------------------------------------ */
/* Index converters                                                     */
/* ------------------------------------------------------------------ */

void qpy_setErrorCannotPassObjectsNames(const char *what, int names) {
    PyErr_Format(qpy_interf_exc, "Cannot pass %s%s%s when problem is presolved or in a callback: use indices instead",
                 what, what[0] ? " " : "", names ? "names" : "objects");
}

struct index_kind {
    int kind;          // QPY_KIND_*: the model objects accepted
    const char *word;  // in messages
    int names;         // name space of QLVOgetindex
};

static const index_kind col_kind = {QPY_KIND_COL, "variable", kQlvoNamesCols};
static const index_kind row_kind = {QPY_KIND_ROW, "constraint", kQlvoNamesRows};
static const index_kind set_kind = {QPY_KIND_SET, "SOS", kQlvoNamesSets};

static int objToIndex(const index_kind &k, problem_s *p, PyObject *obj, int *out, int refuse) {
    if (qpy_isIntegerObject(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (v < -1 || v > kInt32Max) {
            PyErr_Format(qpy_interf_exc, "Invalid %s index", k.word);
            return -1;
        }
        *out = (int)v;
        return 0;
    }
    if (qpy_model_object_index(p, obj, k.kind, nullptr, nullptr)) {
        if (refuse) {
            qpy_setErrorCannotPassObjectsNames(k.word, 0);
            return -1;
        }
        return qpy_model_object_index(p, obj, k.kind, out, nullptr) < 0 ? -1 : 0;
    }
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(qpy_interf_exc, "Value is not a %s or %s index", k.word, k.word);
        return -1;
    }
    if (refuse) {
        qpy_setErrorCannotPassObjectsNames(k.word, 1);
        return -1;
    }
    Py_ssize_t len = 0;
    const char *name = utf8_without_nul(obj, &len);
    if (!name) return -1;
    int index = -1;
    if (QPY_CALL(QLVOgetindex, p, k.names, name, &index) < 0) return -1;
    if (index == -1) {
        PyErr_Format(qpy_interf_exc, "Unknown %s: %s", k.word, name);
        return -1;
    }
    *out = index;
    return 0;
}

int qpy_objToColIndex(problem_s *p, PyObject *obj, int *out, int refuse) {
    return objToIndex(col_kind, p, obj, out, refuse);
}
int qpy_objToRowIndex(problem_s *p, PyObject *obj, int *out, int refuse) {
    return objToIndex(row_kind, p, obj, out, refuse);
}
int qpy_objToSetIndex(problem_s *p, PyObject *obj, int *out, int refuse) {
    return objToIndex(set_kind, p, obj, out, refuse);
}

int qpy_objToPivotIndex(problem_s *p, PyObject *obj, int *out, int refuse) {
    if (qpy_isIntegerObject(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if ((v == -1 && PyErr_Occurred()) || v < 0 || v > kInt32Max) {
            PyErr_Clear();
            PyErr_SetString(qpy_interf_exc, "Invalid variable or constraint index");
            return -1;
        }
        *out = (int)v;
        return 0;
    }
    bool is_var = qpy_model_object_index(p, obj, QPY_KIND_COL, nullptr, nullptr);
    if (!is_var && !qpy_model_object_index(p, obj, QPY_KIND_ROW, nullptr, nullptr)) {
        PyErr_SetString(qpy_interf_exc, "Value is not a variable, constraint or index");
        return -1;
    }
    if (refuse) {
        qpy_setErrorCannotPassObjectsNames("", 0);
        return -1;
    }
    if (!is_var) return resolve_con_index(p, obj, out);
    int col = 0, rows = 0, spare = 0;
    if (resolve_var_index(p, obj, &col, nullptr) < 0) return -1;
    if (QPY_CALL(QLVOgetintattrib, p, QLVO_ROWS, &rows) < 0 ||
        QPY_CALL(QLVOgetintattrib, p, QLVO_SPAREROWS, &spare) < 0)
        return -1;
    *out = rows + spare + col;
    return 0;
}

/* ------------------------------------------------------------------ */
/* Argument errors                                                      */
/* ------------------------------------------------------------------ */

std::string qpy_PyErr_ToString() {
    if (!PyErr_Occurred()) return "(none)";
    nb::object exc = nb::steal(PyErr_GetRaisedException());
    nb::object text = nb::steal(PyObject_Str(exc.ptr()));
    const char *s = text ? PyUnicode_AsUTF8(text.ptr()) : nullptr;
    if (!s) {
        PyErr_Clear();
        return "(error)";
    }
    return s;
}

void qpy_wrapArgumentError(const char *argname) {
    std::string inner = qpy_PyErr_ToString();
    PyErr_Format(qpy_interf_exc, "Error in argument '%s': %s", argname, inner.c_str());
}
