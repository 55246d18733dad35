// Callbacks and branching objects: the services the rest of the module uses.
#pragma once

#include <Python.h>

#include "runtime/runtime.h"

struct branchobj_s {
    PyObject_HEAD QLVObranchobject bo;  // null once stored or handed to the library
    problem_s *problem;                 // owned reference
    branchobj_s *prev;                  // links in the problem's branching-object list
    branchobj_s *next;
};

extern PyTypeObject qpy_branchobj_Type;

void branchobj_freeresources(branchobj_s *b);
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
