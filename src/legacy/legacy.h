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

// One deprecated lower-case method: its name, the deprecation message, the docstring, the
// second message on a callback's view of the problem (or null), and its body (null while it
// has none: the method is then absent).
struct qpy_legacy_row {
    const char *name;
    const char *message;
    const char *doc;
    const char *cbview;
    PyObject *(*body)(PyObject *self, PyObject *args, PyObject *kwargs);
    bool branchobj;
};

// Every row of the table, present or not.
const qpy_legacy_row *qpy_legacy_rows(size_t *count);
// The method-table blocks of the methods that have a body (ended by an empty row).
extern PyMethodDef qpy_problem_legacy_methods[];
extern PyMethodDef qpy_branchobj_legacy_methods[];
