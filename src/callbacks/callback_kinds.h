// The current callback kinds (0-39): the registration of each kind's trampoline with the library,
// the registry of a problem (kind -> list of [weakref(problem), callable, data, priority] entries)
// and the temporary problem a callable receives.
#pragma once

#include "callbacks/callbacks.h"
#include "problem/problem.h"

constexpr int QPY_CB_KINDS = 40;

// Per kind: its name and the guarded library calls that register / remove its trampoline with an
// entry as user data (0, or -1 with the error set).
struct qpy_cb_kind {
    const char *name;
    int (*add)(problem_s *p, void *entry, int priority);
    int (*remove)(problem_s *p, void *entry);
};
extern const qpy_cb_kind qpy_cb_kinds[QPY_CB_KINDS];

// Every kind: 0-39 current, 40-63 older of the main library, 64-85 older of the nonlinear
// companion (no removal: remove is null).
constexpr int QPY_CB_ALL_KINDS = 86;
// The kind's registration, or null for a number that names no kind.
const qpy_cb_kind *qpy_cb_kind_at(int kind);

// Rows of the problem type's method table: add<Kind>Callback and remove<Kind>Callback.
extern PyMethodDef qpy_problem_callback_methods[];

// Registers a new entry for the kind (library first, then the list). A problem a callback is
// given registers on its parent, which owns the entry. 0, or -1 with the error set.
int addCallbackToList(problem_s *p, PyObject *registry, int kind, PyObject *callback, PyObject *data, int priority);
