// The frame of the camelCase methods of quelvo.problem: one declarative row per method
// (keywords, kinds, count reads, length groups, docstring) and a body of a few lines.
//
// How to add a method (in the topic's source under methods/):
//
//   QPY_METHOD(chgObj,
//              .args = {{"colind", QPY_COLS}, {"objcoef", QPY_DBLS}},
//              .same = {{0, 1}},
//              .doc = "chgObj(colind, objcoef)\nPurpose: ...") {
//       return f.none(f.call(QLVOchgobj_witharraysizes, (int)f.n(0), f.ints(0), f.len(0), f.dbls(1), f.len(1)));
//   }
//
// then list it in the topic's table: PyMethodDef qpy_problem_<topic>_methods[] = {QPY_ROW(chgObj), ..., {}};
// and, once per topic, declare the table in the folder's header and add it to the list of
// problem method tables in src/module.cpp.
//
// Row fields, all optional and in this order: .flags (QPY_M_SOLVE: calls inside the Ctrl-C
// bracket; QPY_M_UNLINKED: refused while the problem has unlinked objects; QPY_M_CHANGES:
// refused on a callback's view of the problem: the view shares the object lists of the problem a
// solve is using), .counts (integer
// attributes read before parsing, f.count(i)), .args (keyword, kind, QPY_OPT for optional
// arguments, QPY_ANYSTATE for index arguments that take objects and names in every state,
// the legacy keyword when it differs), .same (groups of up to three array arguments whose
// lengths must agree; f.n(g) is the group's common length), .doc.
//
// The frame runs the steps in order before the body: initialised check, unlinked guard,
// original-problem test (when an index kind is present), count reads, parsing (all-'O'
// format, '|' before the first optional keyword), conversion of each present argument
// ("Error in argument '<kw>': <text>" for scalars, element messages for arrays; a QPY_CONV
// argument by its row's converter), length rules. An optional argument given as None is absent.
//
// In the body: f.has(k); f.i/d/c/s(k, default) for scalars; f.ints/int64s/dbls/chars/cuts(k)
// for arrays (null when absent) with f.len(k); f.names(k) with f.nnames(k), f.nbytes(k); f.obj(k) for
// unconverted objects (QPY_OBJ, and the argument of a QPY_ONE method); f.value(k) for what a
// QPY_CONV converter made; f.rest() for the
// positional tuple of a QPY_REST method; f.problem(). f.call(fn, args...) is the guarded
// call on the problem's handle (the nonlinear handle for QSLP functions): 0, or -1 with the
// error set; QPY_M_SOLVE adds the Ctrl-C bracket. Results: f.none(rc), qpy_ret(x) for
// int/double/text/vector (a vector gives a new list), qpy_ret_enum("Class", v),
// qpy_ret_tuple(a, b, ...). A body returns null with the error set on failure; exceptions
// of nanobind or the standard library are translated at the entry.
//
// The legacy layer reuses a row with its legacy keywords: QPY_LEGACY_ROW("lowername", Name).
#pragma once

#include "problem/problem.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Argument kinds: the converter each present argument goes through.
enum qpy_kind : uint8_t {
    QPY_INT,    // qpy_objToInt
    QPY_DBL,    // qpy_objToDouble
    QPY_CHAR,   // qpy_objToChar
    QPY_STR,    // qpy_objToString
    QPY_COL,    // column index: integer, var or column name
    QPY_ROW,    // row index: integer, constraint or row name
    QPY_SET,    // set index: integer, sos or set name
    QPY_PIVOT,  // row or column of the pivot space: integer, var or constraint
    QPY_INTS,   // lists of the element kinds (any iterable)
    QPY_INT64S,
    QPY_DBLS,
    QPY_CHARS,
    QPY_COLS,
    QPY_ROWS,
    QPY_SETS,
    QPY_CUTS,   // list of poolcut objects
    QPY_NAMES,  // list of str: NUL-separated buffer and the number of names
    QPY_OBJ,    // taken as it is (callables, data objects, custom parsing in the body)
    QPY_CONV,   // converted in its turn by the row's own converter (.conv), into the value's arrays
    QPY_REST,   // first row only: the positional arguments as one tuple; the rows after it are keyword-only
    QPY_ONE,    // only row: the one positional argument, taken as it is (no keywords)
};

enum : uint8_t {
    QPY_OPT = 1,       // optional: omitted or None is absent
    QPY_ANYSTATE = 2,  // index kinds: objects and names accepted in every state
    QPY_KEEPNONE = 4,  // with QPY_OPT: None given stays present (f.obj(k) is None), only omission is absent
};

enum : uint32_t {
    QPY_M_SOLVE = 1,      // library calls inside the Ctrl-C bracket
    QPY_M_UNLINKED = 2,   // refused while the problem has unlinked objects
    QPY_M_CHANGES = 4,    // changes the object lists: refused on the problem a callback is given
    QPY_M_BRANCHOBJ = 8,  // a method of quelvo.branchobj: self is the object, the frame's problem its owner
    QPY_M_NODE = 16,      // a change the library may take on a callback's problem (it refuses it elsewhere)
};

constexpr int QPY_MAX_ARGS = 28;
constexpr int QPY_MAX_COUNTS = 4;
constexpr int QPY_MAX_GROUPS = 6;

struct qpy_value;
class qpy_frame;

struct qpy_arg {
    const char *kw = nullptr;
    qpy_kind kind = QPY_OBJ;
    uint8_t flags = 0;
    const char *oldkw = nullptr;  // legacy keyword (null: the same)
    // QPY_CONV: converts the present object o into v (its length is that of v.vi); 0, or -1 with
    // the error set.
    int (*conv)(qpy_frame &f, PyObject *o, qpy_value &v) = nullptr;
};

// Positions (in .args) of the arrays of one length group; -1 ends it.
struct qpy_same {
    int8_t a = -1, b = -1, c = -1;
};

struct qpy_method {
    const char *name = nullptr;
    PyObject *(*body)(qpy_frame &) = nullptr;
    uint32_t flags = 0;
    int counts[QPY_MAX_COUNTS] = {};
    qpy_arg args[QPY_MAX_ARGS] = {};
    qpy_same same[QPY_MAX_GROUPS] = {};
    const char *doc = nullptr;
};

constexpr int qpy_nargs(const qpy_method &m) {
    int n = 0;
    while (n < QPY_MAX_ARGS && m.args[n].kw) ++n;
    return n;
}
// The calling convention of the method table: no arguments, positional only, or keywords.
constexpr int qpy_meth_flags(const qpy_method &m) {
    int n = qpy_nargs(m);
    if (n == 0) return METH_NOARGS;
    if (n == 1 && m.args[0].kind == QPY_REST) return METH_VARARGS;
    if (n == 1 && m.args[0].kind == QPY_ONE) return METH_O;
    return METH_VARARGS | METH_KEYWORDS;
}

// One converted argument.
struct qpy_value {
    PyObject *obj = nullptr;  // borrowed; null when absent (None counts as absent)
    int64_t i = 0;            // integer, character, index; number of names
    double d = 0.0;
    std::string s;
    std::vector<int> vi;
    std::vector<int64_t> vl;
    std::vector<double> vd;
    std::vector<char> vc;  // characters, or the NUL-separated names
    std::vector<void *> vp;
    // An array read in place (a NumPy array of exactly the element type): its data and length.
    const void *borrowed = nullptr;
    int64_t nborrowed = 0;
};

class qpy_frame {
public:
    qpy_frame(const qpy_method &m, problem_s *p, branchobj_s *bo = nullptr) : m_(m), p_(p), bo_(bo) {}
    problem_s *problem() const { return p_; }
    branchobj_s *branchobj() const { return bo_; }
    const char *name() const { return m_.name; }

    bool has(int k) const { return v_[k].obj != nullptr; }
    PyObject *obj(int k) const { return v_[k].obj; }
    PyObject *rest() const { return rest_; }
    int i(int k, int dflt = 0) const { return has(k) ? (int)v_[k].i : dflt; }
    double d(int k, double dflt = 0.0) const { return has(k) ? v_[k].d : dflt; }
    char c(int k, char dflt = 0) const { return has(k) ? (char)v_[k].i : dflt; }
    const char *s(int k, const char *dflt = "") const { return has(k) ? v_[k].s.c_str() : dflt; }

    // Arrays: the data pointer, null when absent, and the element count (0 when absent).
    const int *ints(int k) const { return has(k) ? in_place<int>(k, v_[k].vi) : nullptr; }
    const int64_t *int64s(int k) const { return has(k) ? in_place<int64_t>(k, v_[k].vl) : nullptr; }
    const double *dbls(int k) const { return has(k) ? in_place<double>(k, v_[k].vd) : nullptr; }
    const char *chars(int k) const { return has(k) ? v_[k].vc.data() : nullptr; }
    void *const *cuts(int k) const { return has(k) ? v_[k].vp.data() : nullptr; }
    const char *names(int k) const { return has(k) ? v_[k].vc.data() : nullptr; }
    int64_t nnames(int k) const { return has(k) ? v_[k].i : 0; }
    int64_t nbytes(int k) const { return has(k) ? (int64_t)v_[k].vc.size() : 0; }  // of the names buffer
    const qpy_value &value(int k) const { return v_[k]; }
    int64_t len(int k) const;
    int64_t n(int group) const { return groupn_[group]; }
    int64_t count(int i) const { return count_[i]; }

    // The guarded call on the problem's handle: 0, or -1 with the error set. The busy text
    // names the library function called (found from its address), not the method.
    template <class Fn, class... A> int call(Fn fn, A &&...args) {
        if (!(m_.flags & QPY_M_SOLVE)) return qpy_call(fn, nullptr, p_, std::forward<A>(args)...);
        qlv_block_trim();  // the solve's memory is the library's
        return qpy_call_solve(fn, nullptr, p_, std::forward<A>(args)...);
    }
    // The guarded call on the branching object's handle (QPY_M_BRANCHOBJ), name for the busy text.
    template <class Fn, class... A> int callbo(const char *name, Fn fn, A &&...args) {
        return qpy_call(fn, name, bo_, std::forward<A>(args)...);
    }
    // None after a successful call, null after a failed one.
    static PyObject *none(int rc) { return rc < 0 ? nullptr : Py_NewRef(Py_None); }

    // Steps 1 to 7; 0, or -1 with the error set.
    int prepare(PyObject *args, PyObject *kwargs, bool legacy);

private:
    template <class T> const T *in_place(int k, const std::vector<T> &copy) const {
        return v_[k].borrowed ? static_cast<const T *>(v_[k].borrowed) : copy.data();
    }
    int parse(PyObject *args, PyObject *kwargs, bool legacy, PyObject **out);
    int convert(int k, bool refuse);
    int lengths();

    const qpy_method &m_;
    problem_s *p_;
    branchobj_s *bo_;
    PyObject *rest_ = nullptr;
    int64_t count_[QPY_MAX_COUNTS] = {};
    int64_t groupn_[QPY_MAX_GROUPS] = {};
    qpy_value v_[QPY_MAX_ARGS];
};

// The whole method behind the exception boundary.
PyObject *qpy_frame_run(const qpy_method &m, PyObject *self, PyObject *args, PyObject *kwargs, bool legacy);

template <const qpy_method &M> PyObject *qpy_entry(PyObject *self, PyObject *args, PyObject *kwargs) {
    return qpy_frame_run(M, self, args, kwargs, false);
}
template <const qpy_method &M> PyObject *qpy_entry_noargs(PyObject *self, PyObject *) {
    return qpy_frame_run(M, self, nullptr, nullptr, false);
}
template <const qpy_method &M> PyObject *qpy_entry_varargs(PyObject *self, PyObject *args) {
    return qpy_frame_run(M, self, args, nullptr, false);
}
template <const qpy_method &M> PyObject *qpy_entry_one(PyObject *self, PyObject *arg) {
    return qpy_frame_run(M, self, arg, nullptr, false);
}
template <const qpy_method &M> PyObject *qpy_entry_legacy(PyObject *self, PyObject *args, PyObject *kwargs) {
    return qpy_frame_run(M, self, args, kwargs, true);
}

// The docstring of a method (pyname) in its six sections, made once from its row (frame_doc.cpp).
const char *qpy_method_doc(const qpy_method &m, const char *pyname);

// A row under a second name (save for saveAs) shares the docstring of the method's own name.
template <const qpy_method &M> PyMethodDef qpy_method_row(const char *pyname, bool legacy, bool alias = false) {
    constexpr int flags = qpy_meth_flags(M);
    PyCFunction fn = legacy                  ? QLV_CFUNC(qpy_entry_legacy<M>)
                     : flags == METH_NOARGS  ? QLV_CFUNC(qpy_entry_noargs<M>)
                     : flags == METH_VARARGS ? QLV_CFUNC(qpy_entry_varargs<M>)
                     : flags == METH_O       ? QLV_CFUNC(qpy_entry_one<M>)
                                             : QLV_CFUNC(qpy_entry<M>);
    return {pyname, fn, legacy ? METH_VARARGS | METH_KEYWORDS : flags, legacy ? M.doc : qpy_method_doc(M, alias ? M.name : pyname)};
}

// The row, its body and the entry of method Name (entry object qpy_problem_<Name>).
#define QPY_METHOD(Name, ...)                                                                               \
    static PyObject *qpy_body_##Name(qpy_frame &f);                                                         \
    static constexpr qpy_method qpy_problem_##Name = {.name = #Name, .body = qpy_body_##Name, __VA_ARGS__}; \
    static PyObject *qpy_body_##Name([[maybe_unused]] qpy_frame &f)

// Method-table rows: the method under its name, under another name, and its legacy form.
#define QPY_ROW(Name) qpy_method_row<qpy_problem_##Name>(#Name, false)
#define QPY_ROW_AS(pyname, Name) qpy_method_row<qpy_problem_##Name>(pyname, false, true)
#define QPY_LEGACY_ROW(pyname, Name) qpy_method_row<qpy_problem_##Name>(pyname, true)

/* Results: new references, null with the error set. */

inline PyObject *qpy_ret(PyObject *o) { return o; }
inline PyObject *qpy_ret(int v) { return PyLong_FromLong(v); }
inline PyObject *qpy_ret(int64_t v) { return PyLong_FromLongLong(v); }
inline PyObject *qpy_ret(double v) { return PyFloat_FromDouble(v); }
inline PyObject *qpy_ret(const char *s) { return PyUnicode_FromString(s); }
inline PyObject *qpy_ret(const std::string &s) { return PyUnicode_FromStringAndSize(s.data(), (Py_ssize_t)s.size()); }
template <class T> PyObject *qpy_ret(const std::vector<T> &v) { return qpy_vectorToList(v); }
// The member of quelvo.enums.<cls> for v (the plain int when v is no member).
inline PyObject *qpy_ret_enum(const char *cls, int v) { return qpy_getEnumValue(cls, PyLong_FromLong(v)); }
// A tuple of the results of the parts; each part is a value for qpy_ret or a new reference.
template <class... T> PyObject *qpy_ret_tuple(T &&...parts) {
    PyObject *items[] = {qpy_ret(std::forward<T>(parts))...};
    bool ok = true;
    for (PyObject *o : items) ok = ok && o;
    PyObject *t = ok ? PyTuple_New((Py_ssize_t)sizeof...(T)) : nullptr;
    for (size_t k = 0; k < sizeof...(T); ++k) {
        if (t)
            PyTuple_SET_ITEM(t, (Py_ssize_t)k, items[k]);
        else
            Py_XDECREF(items[k]);
    }
    return t;
}
