// Callbacks and branching objects: the services the rest of the module uses.
#pragma once

#include <Python.h>

#include "runtime/runtime.h"

// quelvo.branchobj. Invariant: the object is in the list of `problem` exactly when `problem` is set.
struct branchobj_s {
    PyObject_HEAD PyObject *dict;  // instance dictionary
    PyObject *weaklist;
    QLVObranchobject bo;  // the solver object: owned, lent (by a holder) or null
    problem_s *problem;   // owned reference
    int isoriginal;       // 1: columns of the problem itself, 0: of its presolved form
    branchobj_s *prev;    // links in the problem's branching-object list (borrowed)
    branchobj_s *next;
};

extern PyTypeObject qpy_branchobj_Type;
extern PyMethodDef qpy_branchobj_methods[];  // the current methods (branchobj_methods.cpp)
// The type's method table (the legacy block first), before the type is readied.
void qpy_branchobj_prepare_type(const PyMethodDef *legacy);

// Release: the solver object destroyed when the Python object owns one, then out of the list.
void branchobj_freeresources(branchobj_s *b);
// A new branchobj around a solver object of p (linked in p's list; not initialised).
PyObject *branchobj_base(problem_s *p, QLVObranchobject handle);

// Lends a solver object to Python code, or moves one out of a Python object: whatever object it
// holds loses its handle when the holder is reset or destroyed (the solver object is untouched).
struct BranchObjHolder {
    branchobj_s *held = nullptr;
    void reset();
    int wrap(problem_s *p, QLVObranchobject handle);  // 0, or -1 with the error set
    void take(PyObject *o);
    ~BranchObjHolder() { reset(); }
};

// Removes the kind's entries whose callable and data are the objects given (null: not given; None
// given filters nothing). Naming a callable where the kind has no list is refused ("Cannot remove
// callback from an empty set"), and naming anything that matches nothing ("Callback not found").
int removeCallbackFromList(problem_s *p, PyObject *registry, PyObject *callback, PyObject *data, int kind,
                           int unregister);
// Registers on dst a copy of every callback registered on src: 0, or -1 with the error set.
int py_copycallbacks(problem_s *dst, problem_s *src);
// The strong-branching trampoline: entry is the list [weakref(problem), callable, data], kept alive
// and unchanged by the caller for the library call; the callable gets (temporary problem, data,
// branch) and returns None (0) or an int within 32 bits; a failure is stored on the problem and
// stops the strong branching (-1).
int QLVO_CC qpy_StrongBranchSolve(QLVOprob prob, void *entry, int branch);
// The strong-branching entry for p: a new list, or null with the error set.
PyObject *qpy_StrongBranchEntry(problem_s *p, PyObject *callback, PyObject *data);
