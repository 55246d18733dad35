// What every trampoline shares: the temporary problem a callable receives, and the reading of
// integer results.
#pragma once

#include "callbacks/callbacks.h"
#include "problem/problem.h"

#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

// The problem a callable receives: bound to the library's handle (and the nonlinear handle) for
// the call, standing for its parent (objects and names resolve there), sharing the parent's object
// lists and registry; its controls and attributes read the handle it is bound to. After the call
// it is unbound (handles, parent, lists and instance dictionary dropped), so that a kept reference
// answers "Problem is not initialized". One that nothing else holds then waits on its parent for
// the next call: a firing builds no objects.
struct cb_view {
    problem_s *tp = nullptr;
    problem_s *parent = nullptr;

    int attach(problem_s *owner, QLVOprob handle, QSLPprob nlhandle = nullptr) {
        release();
        parent = owner;
#ifndef Py_GIL_DISABLED
        std::swap(tp, owner->cb_view);  // the idle one, if any (a nested call builds its own)
#endif
        if (!tp && build() < 0) {
            PyErr_SetString(qpy_interf_exc, "Cannot create problem wrapper for callback");
            return -1;
        }
        tp->prob = handle;
        tp->slpprob = nlhandle;
        tp->parent = (problem_s *)Py_NewRef((PyObject *)owner);
        tp->varlist_ = Py_XNewRef(owner->varlist_);  // owed variables are made by the owner (problem_varlist)
        tp->conlist = Py_XNewRef(owner->conlist);
        tp->soslist = Py_XNewRef(owner->soslist);
        tp->callbacks = Py_XNewRef(owner->callbacks);
        return 0;
    }
    void release() {
        if (!tp) return;
        problem_freebranchobjs(tp);
        tp->prob = nullptr;
        tp->slpprob = nullptr;
        PyObject **owned[] = {(PyObject **)&tp->parent, &tp->varlist_, &tp->conlist, &tp->soslist,
                              &tp->callbacks,           &tp->dict};
        for (PyObject **o : owned) Py_CLEAR(*o);
#ifndef Py_GIL_DISABLED
        if (Py_REFCNT(tp) == 1 && parent->prob && !parent->cb_view) {
            parent->cb_view = tp;
            tp = nullptr;
            return;
        }
#endif
        Py_CLEAR(tp);
    }
    ~cb_view() { release(); }

private:
    int build() {
        tp = (problem_s *)problem_new(&qpy_problem_Type, nullptr, nullptr);
        if (!tp) return -1;
        tp->controls = ctrl_base(tp, -1);
        tp->attributes = attr_base(tp, -1);
        tp->objcontrols = objctrl_create(tp);
        tp->objattribs = objattr_create(tp);
        if (tp->controls && tp->attributes && tp->objcontrols && tp->objattribs) return 0;
        Py_CLEAR(tp);
        return -1;
    }
};

// The arguments of a callable, collected from typed values (a failed conversion clears ok), and
// the call itself (vectorcall: no tuple is built).
struct cb_arglist {
    PyObject *items[8];  // (problem, data) and at most six values
    size_t n = 0;
    bool ok = true;
    cb_arglist() = default;
    cb_arglist(const cb_arglist &) = delete;
    ~cb_arglist() {
        for (size_t i = 0; i < n; ++i) Py_DECREF(items[i]);
    }
    void put(PyObject *o) {
        if (o && n < std::size(items)) {
            items[n++] = o;
        } else {
            Py_XDECREF(o);
            ok = false;
        }
    }
    void add(int v) { put(PyLong_FromLong(v)); }
    void add(double v) { put(PyFloat_FromDouble(v)); }
    // A text with its length: read no further than the length (nor past a NUL within it); a
    // negative length: to the NUL.
    void text(const char *s, int len, const char *errors) {
        put(s ? PyUnicode_DecodeUTF8(s, (Py_ssize_t)(len >= 0 ? strnlen(s, (size_t)len) : strlen(s)), errors)
              : Py_NewRef(Py_None));
    }
    // The result of callable(*items), or null with the error set.
    PyObject *call(PyObject *callable) { return PyObject_Vectorcall(callable, items, n, nullptr); }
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

// A multistart job's data pointer as the object the problem keeps alive for it (msAddJob and the
// presets put it in the job-data list), as a new reference; None for a null pointer or any pointer
// that does not stand in the list: the library hands back only pointers it was given, and no other
// pointer is ever taken as an object.
inline PyObject *cb_live_job(problem_s *parent, void *job) {
    PyObject *keep = parent ? parent->msjob_keep : nullptr;
    PyObject *found = Py_None;
    if (keep && job) {
        Py_BEGIN_CRITICAL_SECTION(keep);
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keep); ++i)
            if ((void *)PyList_GET_ITEM(keep, i) == job) found = PyList_GET_ITEM(keep, i);
        Py_INCREF(found);
        Py_END_CRITICAL_SECTION();
        return found;
    }
    return Py_NewRef(found);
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
