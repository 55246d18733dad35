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
