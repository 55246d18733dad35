// What the runtime asks of the layers above it: declared here, defined by the problem layer
// (problem/) and the callbacks (callbacks/). The runtime sees neither the problem record nor
// the model types; it reaches them through these functions only.
#pragma once

#include <Python.h>

struct problem_s;

// Kinds of model objects, as the index converters and the legacy argument layer number them.
enum qpy_objkind { QPY_KIND_ROW = 0, QPY_KIND_COL = 1, QPY_KIND_SET = 2 };

// Index of obj in p when obj is a model object of the kind (constraint, var or sos, by exact
// type): 1 with *index set; 0 when obj is no such object; -1 with ModelError when the object
// does not belong to p (context, when given, names the caller in the message). With index
// null, only whether obj is such an object (1 or 0).
int qpy_model_object_index(problem_s *p, PyObject *obj, int kind, int *index, const char *context);
// 0 with the index stored, or -1 with ModelError. context may be null.
int resolve_var_index(problem_s *p, PyObject *var, int *index, const char *context);
int resolve_con_index(problem_s *p, PyObject *con, int *index);
int resolve_sos_index(problem_s *p, PyObject *sos, int *index);
// The problem's list of constraints, variables or SOS (borrowed; position = index); null with
// MemoryError when the variables owed to columns added in bulk could not be made.
PyObject *qpy_problem_objects(problem_s *p, int kind);
// Whether objects and names may be resolved: false on a presolved problem, a callback view
// or a problem in use by a solve.
bool qpy_isOriginalProb(problem_s *p);

// The failure exit of a problem or a branching object: 1 with the owner's error set, 0 when
// owner is neither.
int qpy_problem_setError(PyObject *owner);
int qpy_branchobj_setError(PyObject *owner);

// Live problems, for switching the environment off: release the solver side of each, and
// whether one is being solved.
void qpy_releaseLiveProblems();
// The module's output switch changed: every live problem's print registration follows it.
void qpy_applyOutputSwitches();
bool qpy_liveProblemInUse();
