// What the model objects ask of the problem that owns them: declared here, defined by the
// problem layer (problem/). The model never sees the problem record.
#pragma once

#include <Python.h>

#include <cstdint>

struct problem_s;
struct var_s;
struct constraint_s;
struct sos_s;
struct userfuncmap;

// ModelError "Problem is not initialized" for a problem without a solver handle: 0 or -1.
int checkProblemIsInitialized(problem_s *p);
bool qpy_isProblem(PyObject *o);
// Stores the pending Python error as the exception of a callback run during a solve.
int saveException(problem_s *p, const char *label);
// Whether the free-standing variable of this id is in the unlinked-mode map of p (or of the
// problem a callback view stands for).
bool qpy_problem_hasFreeVar(problem_s *p, uint64_t id);
// The problem whose objects a callback view stands for (p itself otherwise).
problem_s *qpy_problem_user(problem_s *p);
// The column that receives nonlinear terms without a column of their own (-1: none).
int qpy_problem_hostColumn(problem_s *p);
// New references to the lists that keep the variables linked to p alive: its list of
// variables and the list that takes its deleted variables while anything holds it (made
// here). 0, or -1 with an exception.
int qpy_problem_var_holders(problem_s *p, PyObject *holders[2]);
// One object that keeps alive the variables linked to p while anything holds it: the list
// its deleted variables move to while it is held, which then also holds p's list of
// variables (borrowed: p holds it). Null, without an exception, when p is a callback view,
// has no lists or memory ran out. *vouched: no variable linked to p was deleted since the
// keeper was made (every table it holds names live variables of p; qlv_keeper_memo).
PyObject *qpy_problem_var_keeper(problem_s *p, bool *vouched);
// The problem's registrations of user functions (null until the first).
userfuncmap *&qpy_problem_userfuncs(problem_s *p);

// Solver side of the model objects owned by a problem (the linked paths of var,
// constraint and sos); each raises and returns null / -1 on failure.
// Attributes of variables and constraints, the closures of their getset tables.
enum qpy_var_attr { QPY_VAR_LB, QPY_VAR_UB, QPY_VAR_THRESHOLD, QPY_VAR_VARTYPE };
enum qpy_con_attr { QPY_CON_LB, QPY_CON_UB, QPY_CON_RHS, QPY_CON_RHSRANGE, QPY_CON_TYPE, QPY_CON_BODY };

PyObject *problem_linked_var_get(var_s *v, int attr);  // qpy_var_attr
int problem_linked_var_set(var_s *v, int attr, PyObject *value);
PyObject *problem_linked_var_name(var_s *v);
int problem_linked_var_set_name(var_s *v, PyObject *name);
PyObject *problem_linked_var_value(var_s *v, int which);      // 0 solution, 1 reduced cost
PyObject *problem_linked_con_get(constraint_s *c, int attr);  // qpy_con_attr but the body
int problem_linked_con_set(constraint_s *c, int attr, PyObject *value);
PyObject *problem_linked_con_name(constraint_s *c);
int problem_linked_con_set_name(constraint_s *c, PyObject *name);
PyObject *problem_linked_con_value(constraint_s *c, int which);  // 0 slack, 1 dual
PyObject *problem_linked_con_body(constraint_s *c);              // the row as an expression
PyObject *problem_linked_sos_name(sos_s *s);
int problem_linked_sos_set_name(sos_s *s, PyObject *name);
bool problem_linked_is_original(problem_s *p);
