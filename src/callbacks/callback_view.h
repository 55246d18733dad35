// What every trampoline shares: the temporary problem a callable receives, and the reading of
// integer results.
#pragma once

#include "callbacks/callbacks.h"
#include "problem/problem.h"

#include <type_traits>

// The problem a callable receives: bound to the library's handle (and the nonlinear handle) for
// the call, standing for its parent (objects and names resolve there), sharing the parent's object
// lists; its controls and attributes read the handle it is bound to. Torn down after the call: a
// kept reference then answers "Problem is not initialized".
struct cb_view {
    problem_s *tp = nullptr;

    int attach(problem_s *parent, QLVOprob handle, QSLPprob nlhandle = nullptr) {
        release();
        tp = (problem_s *)problem_new(&qpy_problem_Type, nullptr, nullptr);
        if (tp) {
            tp->prob = handle;
            tp->slpprob = nlhandle;
            tp->parent = (problem_s *)Py_NewRef((PyObject *)parent);
            tp->varlist = Py_XNewRef(parent->varlist);
            tp->conlist = Py_XNewRef(parent->conlist);
            tp->soslist = Py_XNewRef(parent->soslist);
            tp->callbacks = parent->callbacks ? PyDict_Copy(parent->callbacks) : nullptr;
            tp->controls = ctrl_base(tp, -1);
            tp->attributes = attr_base(tp, -1);
            tp->objcontrols = objctrl_create(tp);
            tp->objattribs = objattr_create(tp);
            if (tp->controls && tp->attributes && tp->objcontrols && tp->objattribs &&
                (tp->callbacks || !parent->callbacks))
                return 0;
        }
        release();
        PyErr_SetString(qpy_interf_exc, "Cannot create problem wrapper for callback");
        return -1;
    }
    void release() {
        if (!tp) return;
        problem_freebranchobjs(tp);
        tp->prob = nullptr;
        tp->slpprob = nullptr;
        PyObject **owned[] = {(PyObject **)&tp->parent, &tp->varlist, &tp->conlist, &tp->soslist};
        for (PyObject **o : owned) Py_CLEAR(*o);
        Py_CLEAR(tp);
    }
    ~cb_view() { release(); }
};

// The arguments of a callable, collected from typed values: a failed conversion clears ok.
struct cb_arglist {
    nb::object list = nb::steal(PyList_New(0));
    bool ok = true;
    void put(PyObject *o) {
        if (!o || PyList_Append(list.ptr(), o) < 0) ok = false;
        Py_XDECREF(o);
    }
    void add(int v) { put(PyLong_FromLong(v)); }
    void add(double v) { put(PyFloat_FromDouble(v)); }
};

// A trampoline's first argument of type T* (null when it has none).
template <class T> struct first_ptr {
    T *found = nullptr;
    template <class X> void see(X x) {
        if constexpr (std::is_same_v<X, T *>)
            if (!found) found = x;
    }
};
template <class T, class... A> T *first_of(A... a) {
    first_ptr<T> f;
    (f.see(a), ...);
    return f.found;
}

// An int, a bool, or one of NumPy's signed integer scalars of at most 64 bits.
inline bool cb_is_integer_like(PyObject *o) { return PyLong_Check(o) || qpy_isIntegerObject(o); }

// An integer-like result as a 32-bit int: false with the error set when it is not integer-like
// (exc with text) or out of range (beyond 64 bits included).
inline bool cb_int32(PyObject *r, int *out, PyObject *exc, const char *text) {
    if (!cb_is_integer_like(r)) {
        PyErr_SetString(exc, text);
        return false;
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(r, &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow || v < INT32_MIN || v > INT32_MAX) {
        PyErr_Format(qpy_interf_exc, "Value %S is out of range for 32-bit integer", r);
        return false;
    }
    *out = (int)v;
    return true;
}

// One call of an older trampoline: setup resolves the entry (held for the call) and attaches the
// temporary problem (with the companion's main problem for a nonlinear handle), 0 when the
// callable may be called (not once an earlier callback of the solve has failed); outro stores a
// failure on the problem and interrupts the solve (only reported when no temporary problem exists),
// then tears the temporary problem down.
struct qpy_lcb_call {
    nb::object entry;
    cb_view view;
    int setup(PyObject *entry, QLVOprob prob, QSLPprob nlp);
    void outro(bool failed, const char *name);

private:
    static void interrupt(QLVOprob prob, QSLPprob nlp);
    QLVOprob prob_ = nullptr;
    bool skipped_ = false;  // the solve is ending after an earlier failure: nothing called, nothing stored
};
