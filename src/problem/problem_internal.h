// Declarations shared by the sources of the problem directory only.
#pragma once

#include "problem/problem.h"

// Model objects of a linked problem become deleted when the problem lets go of them.
void problem_detachModelObjects(problem_s *p);
void problem_freeUserFuncs(problem_s *p);
void problem_releaseCallbacks(problem_s *p, PyObject *registry);
int problem_declareElement(problem_s *p, PyObject *element);
