// Declarations shared by the sources of the problem directory only.
#pragma once

#include "problem/problem.h"

// Model objects of a linked problem become deleted when the problem lets go of them: the object
// lists are dropped (clearmodeldata makes new ones when the problem stays).
void problem_releaseModelObjects(problem_s *p);
// A new object list (varlist, conlist, soslist) of n empty slots, not tracked by the collector: it
// holds model objects only, which refer to their problem by a borrowed pointer, so no cycle runs
// through it, and a collection need not walk its millions of items.
PyObject *problem_newObjectList(Py_ssize_t n);
void problem_freeUserFuncs(problem_s *p);
void problem_releaseCallbacks(problem_s *p, PyObject *registry);
int problem_declareElement(problem_s *p, PyObject *element);
