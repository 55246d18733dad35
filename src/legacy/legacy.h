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
// The constraint objects of new rows first..first+count-1 (free-standing ones with fresh serial ids in
// the constraint map when unlinked), the rows' names and the columns' names and types in the library:
// 0, or -1 with the error set.
int create_row_objects(problem_s *p, PyObject *names, int first, int count, int unlinked);
int add_new_row_names(problem_s *p, PyObject *names, int first, int count);
int add_new_col_names_types(problem_s *p, PyObject *names, const char *types, int first, int count);

// The objects appended to the constraint (kind 0) or variable (kind 1) list from construction on: taken
// out again (with their map entries) when the scope ends before keep().
class qlg_new_objects {
public:
    qlg_new_objects(problem_s *p, int kind);
    ~qlg_new_objects();
    qlg_new_objects(const qlg_new_objects &) = delete;
    qlg_new_objects &operator=(const qlg_new_objects &) = delete;
    void keep() { kept_ = true; }

private:
    problem_s *p_;
    int kind_;
    Py_ssize_t start_;
    bool had_map_;
    bool kept_ = false;
};

// Deletes the rows or columns first..end-1 just added, with their objects, keeping the pending error.
void qlg_remove_added(problem_s *p, int first, int end, int kind);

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
