// The solver methods of quelvo.problem: their shared scheme (checks, argument
// conversion, guarded call, failure exit, results) and their method tables.
#pragma once

#include "problem/problem.h"

#include <string>

// Rows of the problem type's method table: solving.
extern PyMethodDef qpy_problem_solve_methods[];

// Entry point of a solver method: the body runs behind the boundary catch, so no
// C++ exception reaches the interpreter.
#define QPY_SCHEME_METHOD(name)                                                              \
    static PyObject *name##_body(problem_s *p, PyObject *args, PyObject *kwargs);           \
    static PyObject *name(PyObject *self, PyObject *args, PyObject *kwargs) {                \
        QPY_TRY { return name##_body((problem_s *)self, args, kwargs); }                     \
        QPY_CATCH(nullptr)                                                                   \
    }                                                                                        \
    static PyObject *name##_body(problem_s *p, PyObject *args, PyObject *kwargs)

// The same for methods without arguments.
#define QPY_SCHEME_METHOD_NOARGS(name)                                                       \
    static PyObject *name##_body(problem_s *p);                                              \
    static PyObject *name(PyObject *self, PyObject *) {                                      \
        QPY_TRY { return name##_body((problem_s *)self); }                                   \
        QPY_CATCH(nullptr)                                                                   \
    }                                                                                        \
    static PyObject *name##_body(problem_s *p)

// Check of the problem, then the parse into one object per keyword (format of 'O'
// units): 0, or -1 with the error set.
int scheme_begin(problem_s *p, PyObject *args, PyObject *kwargs, const char *format, const char *const *kwlist,
                 PyObject **out);

// Argument converters: absent or None take the default; a failure raises
// InterfaceError "Error in argument '<kw>': <text>" and returns -1.
int scheme_string(PyObject *o, const char *kw, std::string &out, const char *dflt);
int scheme_int(PyObject *o, const char *kw, int *out, int dflt);

// The library call, guarded, optionally inside the Ctrl-C bracket; a failure ends in the
// common failure exit. 0 or -1.
template <class... FA, class... A>
int scheme_call(problem_s *p, bool sigint, int (*fn)(QLVOprob, FA...), const char *name, A &&...args) {
    int status = sigint ? call_solver_with_sigint(fn, name, p, std::forward<A>(args)...)
                        : call_solver_released(fn, name, p, std::forward<A>(args)...);
    if (status == 0) return 0;
    setQlvoErrIfNull((PyObject *)p, nullptr);
    return -1;
}
#define QPY_SCHEME_CALL(p, sigint, fn, ...) scheme_call(p, sigint, fn, #fn, ##__VA_ARGS__)
