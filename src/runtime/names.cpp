// Control and attribute names: all lower case or all upper case, at most 1024
// characters; dictionaries keyed by their lower-case form.
#include "runtime/runtime.h"

#include <cstring>

/* ------------------------------------------------------------------ */
/* Name normalisation                                                   */
/* ------------------------------------------------------------------ */

int to_lowercase_all(const char *name, char *buf, const char **out) {
    size_t n = strlen(name);
    if (n > 1024) {
        PyErr_SetString(qpy_model_exc, "Control or attribute name is too long");
        return -1;
    }
    bool lower = true, upper = true;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool digit = (c >= '0' && c <= '9') || c == '_';
        if (!digit && !(c >= 'a' && c <= 'z')) lower = false;
        if (!digit && !(c >= 'A' && c <= 'Z')) upper = false;
    }
    if (lower) {
        *out = name;
        return 0;
    }
    if (!upper) {
        PyErr_SetString(qpy_model_exc, "Control or attribute is neither all-lower nor all-upper case");
        return -1;
    }
    for (size_t i = 0; i < n; ++i) buf[i] = (name[i] >= 'A' && name[i] <= 'Z') ? (char)(name[i] + 32) : name[i];
    buf[n] = '\0';
    *out = buf;
    return 0;
}

// UTF-8 text of a name; a NUL inside would make it name another control.
const char *qpy_controlNameUTF8(PyObject *name) {
    Py_ssize_t len = 0;
    const char *s = PyUnicode_AsUTF8AndSize(name, &len);
    if (s && (Py_ssize_t)strlen(s) != len) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return s;
}

int qpy_lowerDictGetString(PyObject *dict, const char *name, PyObject **value) {
    char buf[1025];
    const char *key;
    if (to_lowercase_all(name, buf, &key) < 0) return -1;
    *value = PyDict_GetItemString(dict, key);
    return 0;
}

int qpy_lowerDictGet(PyObject *dict, PyObject *name, PyObject **value) {
    const char *s = qpy_controlNameUTF8(name);
    if (!s) return -1;
    return qpy_lowerDictGetString(dict, s, value);
}

int qpy_lowerDictSetString(PyObject *dict, const char *name, PyObject *value) {
    char buf[1025];
    const char *key;
    if (to_lowercase_all(name, buf, &key) < 0) return -1;
    return PyDict_SetItemString(dict, key, value);
}

int qpy_lowerDictSet(PyObject *dict, PyObject *name, PyObject *value) {
    const char *s = qpy_controlNameUTF8(name);
    if (!s) return -1;
    return qpy_lowerDictSetString(dict, s, value);
}
