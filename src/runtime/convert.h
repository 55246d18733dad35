// Argument converters of the current methods (0, or -1 with a Python exception set),
// sequence conversions, result lists, names and enumeration members.
#pragma once

#include "runtime/state.h"

#include <string>
#include <vector>

struct problem_s;

bool qpy_isFloatObject(PyObject *obj);
int qpy_objToString(PyObject *obj, std::string &out);
// A name or message of the library as str (len -1: up to the NUL). The library holds UTF-8 only
// (problem files are refused at read time where they are not); a byte that still is not, such as
// the end of a text cut at a buffer's size, shows as a backslash escape instead of failing.
PyObject *qpy_library_str(const char *s, Py_ssize_t len = -1);
// Sets exc with a text of the library (decoded as qpy_library_str does).
void qpy_setLibraryError(PyObject *exc, const char *text);
int qpy_objToInt(PyObject *obj, int *out);
int qpy_objToDouble(PyObject *obj, double *out);
int qpy_objToChar(PyObject *obj, char *out);
// refuse: nonzero when model objects and names must be refused (presolved
// problem or callback view); integers are always accepted.
int qpy_objToColIndex(problem_s *p, PyObject *obj, int *out, int refuse);
int qpy_objToRowIndex(problem_s *p, PyObject *obj, int *out, int refuse);
int qpy_objToSetIndex(problem_s *p, PyObject *obj, int *out, int refuse);
int qpy_objToPivotIndex(problem_s *p, PyObject *obj, int *out, int refuse);
// Text of the pending exception, which is consumed: "(none)" or "(error)" when unavailable.
std::string qpy_PyErr_ToString();
// Replaces the pending error by InterfaceError "Error in argument '<name>': <text>".
void qpy_wrapArgumentError(const char *argname);

enum qpy_seq_kind {
    QPY_SEQ_CHAR,
    QPY_SEQ_INT,
    QPY_SEQ_INT64,
    QPY_SEQ_DOUBLE,
    QPY_SEQ_COLINDEX,
    QPY_SEQ_ROWINDEX,
    QPY_SEQ_SETINDEX,
    QPY_SEQ_POOLCUT
};
template <qpy_seq_kind K> struct qpy_seq_elem { using type = int; };
template <> struct qpy_seq_elem<QPY_SEQ_CHAR> { using type = char; };
template <> struct qpy_seq_elem<QPY_SEQ_INT64> { using type = int64_t; };
template <> struct qpy_seq_elem<QPY_SEQ_DOUBLE> { using type = double; };
template <> struct qpy_seq_elem<QPY_SEQ_POOLCUT> { using type = void *; };

// Fills out from any iterable: 0; -1 with InterfaceError naming the argument
// (and the element); an error raised by the iterator itself is thrown as
// nb::python_error and reaches the entry point unchanged.
template <qpy_seq_kind K>
int qpy_iterableToVector(problem_s *p, const char *argname, std::vector<typename qpy_seq_elem<K>::type> &out,
                         PyObject *obj, int refuse);

// New lists from arrays: char gives one-character str, signed char int, void* poolcut objects.
PyObject *qpy_vectorToList(const std::vector<char> &v);
PyObject *qpy_vectorToList(const std::vector<signed char> &v);
PyObject *qpy_vectorToList(const std::vector<int> &v);
PyObject *qpy_vectorToList(const std::vector<int64_t> &v);
PyObject *qpy_vectorToList(const std::vector<double> &v);
PyObject *qpy_vectorToList(const std::vector<void *> &v);

// Names back to back, each followed by a NUL (the library's layout). Both
// throw nb::python_error on failure.
void qpy_StringList_to_vector(std::vector<char> &buf, PyObject *obj, int64_t *count);
PyObject *qpy_vector_to_StringList(const std::vector<char> &buf);

// Scatter values[i] to position indices[i] / gather it back; 0, or -1 with
// InterfaceError when an index lies outside the value array.
int qpy_expandSparseVector(const std::vector<int> &indices, std::vector<double> &values, size_t n);
int qpy_compressSparseVector(std::vector<int> &indices, std::vector<double> &values, size_t n);
int qpy_shrinkList(PyObject *list, Py_ssize_t n);
// Appending a run of new items to a list in one step: qpy_listRoom gives n slots (null with
// MemoryError), the caller stores new references in the first `made` of them, and qpy_listFill
// puts those at the end of the list (their references go to it). Nothing else may touch the list
// in between. The slots are the list's own room past its last item, or a side buffer where the
// list's layout is not ours to fill (the free-threaded build).
PyObject **qpy_listRoom(PyObject *list, Py_ssize_t n);
void qpy_listFill(PyObject *list, Py_ssize_t made);

// The member of quelvo.enums.<classname> for value, whose reference is consumed (the
// value itself when it is no member; null with the error kept when the call raised something
// other than an Exception, such as the KeyboardInterrupt of a Ctrl-C); the member for a control
// or attribute id's class.
PyObject *qpy_getEnumValue(const char *classname, PyObject *value);
PyObject *qpy_intToEnum(int id, PyObject *value);
// The enumeration class of a control or attribute id, or null.
const char *qpy_getEnumForControlOrAttrib(int id);
// The package's ndarray class (borrowed, cached).
PyObject *qpy_getQuelvoArrayType();
// InterfaceError "Cannot pass <what> objects|names when problem is presolved or in a callback...".
void qpy_setErrorCannotPassObjectsNames(const char *what, int names);
// Codes to members of quelvo.enums.<classname> (plain int without a member).
PyObject *qpy_vector_to_enums(const char *classname, const std::vector<int32_t> &values);

// UTF-8 text of a str (ASCII fallback) or bytes; null with an exception.
// Text with an embedded NUL is refused. *owner receives a temporary the
// caller releases; *copy (optional) a default-heap copy.
const char *pyStrToStr(PyObject *obj, char **copy, PyObject **owner);
int64_t pyStrLen(PyObject *obj);

// Control and attribute names: all lower case or all upper case, at most 1024 characters.
int to_lowercase_all(const char *name, char *buf, const char **out);
// UTF-8 text of a name; ValueError for a NUL inside, which would name another control.
const char *qpy_controlNameUTF8(PyObject *name);
int qpy_lowerDictGetString(PyObject *dict, const char *name, PyObject **value);
int qpy_lowerDictGet(PyObject *dict, PyObject *name, PyObject **value);
int qpy_lowerDictSetString(PyObject *dict, const char *name, PyObject *value);
int qpy_lowerDictSet(PyObject *dict, PyObject *name, PyObject *value);
