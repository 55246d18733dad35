// The legacy method layer: the lower-case methods and their helpers.
#pragma once

#include "methods/frame.h"
#include "model/model.h"

// The unlinked argument of the deprecated row and column methods: 0 with *unlinked set, or
// -1 with the error.
int check_unlinked_arg(problem_s *p, PyObject *value, int *unlinked);
// The var objects of new columns first..first+n-1, linked or free-standing.
int addColsAsVariables(problem_s *p, PyObject *names, PyObject *types, int nentities, const int *entcols,
                       const char *enttypes, const double *entlimits, int first, int n, int unlinked);
