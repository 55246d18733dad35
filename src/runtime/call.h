// The one way the module calls the solver library: QPY_CALL(fn, owner, args...).
//
//   if (QPY_CALL(QLVOchgobj, p, n, cols, vals) < 0) return nullptr;   // or -1
//
// owner is a problem (its handle, or its nonlinear handle for QSLP functions), a
// branching object, or QPY_MODULE / QPY_GLOBAL for functions without a handle.
// Steps: a pending Python error is set aside; the thread state is released around
// calls on a handle; the set-aside error is put back; status kQlvoInUse raises the
// busy InterfaceError; an exception stored by a callback during the call is raised;
// status 0 with a new Python error counts as failure; any failure ends in the
// failure exit (setQlvoErrIfNull: a pending error stays, else the owner's last-error
// text as SolverError / InterfaceError). Result: 0, or -1 with the error set.
//
// Error convention of the module: a function that fails sets the Python error and
// returns -1 (or null). The only exceptions are the services whose declarations say they
// throw nb::python_error (carrying the error already set): the name-buffer and enumeration
// conversions, the iterator's own error in a sequence conversion, qpy_longToInt, the
// rebuild after a reload, the model-object managers and the argument containers. Those and
// the standard library's exceptions are turned back into the set error at the entry
// boundary (QPY_TRY / QPY_CATCH, or the method frame's) of every function the interpreter
// calls; nothing thrown reaches the interpreter or the library.
#pragma once

#include <Python.h>

#include <utility>

#include "qlvo.h"

struct problem_s;
struct branchobj_s;

// Owners of the calls that take no handle: their failure is reported through the
// module (initialisation or global text) or the global environment's last error.
enum class qpy_env_owner { module, global };
inline constexpr qpy_env_owner QPY_MODULE = qpy_env_owner::module;
inline constexpr qpy_env_owner QPY_GLOBAL = qpy_env_owner::global;

// The failure exit: keeps a pending Python error, else raises the owner's last error
// (null owner: the global environment's). Accepts a problem, a branching object or the module.
void setQlvoErrIfNull(PyObject *owner, PyObject *result);

QLVOprob qpy_problem_handle(problem_s *p);
QSLPprob qpy_problem_slphandle(problem_s *p);
QLVObranchobject qpy_branchobj_handle(branchobj_s *b);
problem_s *qpy_branchobj_problem(branchobj_s *b);
int qpy_branchobj_isoriginal(branchobj_s *b);
// Raises the exception a callback stored on p during the last call.
void handleCallbackException(problem_s *p, int status);
int setSigIntHandler();
int resetSigIntHandler();

namespace qpy_detail {
template <class H> H owner_handle(problem_s *p);
template <> inline QLVOprob owner_handle<QLVOprob>(problem_s *p) { return qpy_problem_handle(p); }
template <> inline QSLPprob owner_handle<QSLPprob>(problem_s *p) { return qpy_problem_slphandle(p); }
inline problem_s *owner_problem(problem_s *p) { return p; }
inline problem_s *owner_problem(branchobj_s *b) { return qpy_branchobj_problem(b); }
template <class H> H owner_handle_of(problem_s *p) { return owner_handle<H>(p); }
template <class H> H owner_handle_of(branchobj_s *b) { return (H)qpy_branchobj_handle(b); }

// Steps after the library call: puts back the set-aside error, maps kQlvoInUse (the busy
// text names `name`, or with a null name the library function at `fn`, by its exported
// symbol), raises a stored callback exception, then the failure exit. 0 or -1.
int finish_call(int status, const char *name, const void *fn, problem_s *problem, PyObject *owner,
                PyObject *set_aside);
int finish_env_call(int status, qpy_env_owner owner, PyObject *set_aside);
}  // namespace qpy_detail

// A call on the handle of a problem or branching object; name is the function's name for the
// busy text (null: found from the function's address).
template <class H, class... FA, class Owner, class... A>
int qpy_call(int (*fn)(H, FA...), const char *name, Owner *owner, A &&...args) {
    PyObject *set_aside = PyErr_Occurred() ? PyErr_GetRaisedException() : nullptr;
    H handle = qpy_detail::owner_handle_of<H>(owner);
    int status;
    Py_BEGIN_ALLOW_THREADS status = fn(handle, std::forward<A>(args)...);
    Py_END_ALLOW_THREADS return qpy_detail::finish_call(status, name, reinterpret_cast<const void *>(fn),
                                                        qpy_detail::owner_problem(owner), (PyObject *)owner,
                                                        set_aside);
}

// A call without a handle (library information, process-wide modes): quick reads
// and switches made with the thread state held.
template <class... FA, class... A> int qpy_call(int (*fn)(FA...), const char *, qpy_env_owner owner, A &&...args) {
    PyObject *set_aside = PyErr_Occurred() ? PyErr_GetRaisedException() : nullptr;
    int status = fn(std::forward<A>(args)...);
    return qpy_detail::finish_env_call(status, owner, set_aside);
}

// The same inside the Ctrl-C bracket, for the calls that run a solve.
template <class Fn, class Owner, class... A> int qpy_call_solve(Fn fn, const char *name, Owner *owner, A &&...args) {
    setSigIntHandler();
    int rc = qpy_call(fn, name, owner, std::forward<A>(args)...);
    resetSigIntHandler();
    return rc;
}

#define QPY_CALL(fn, owner, ...) qpy_call(fn, #fn, owner, ##__VA_ARGS__)
#define QPY_CALL_SOLVE(fn, owner, ...) qpy_call_solve(fn, #fn, owner, ##__VA_ARGS__)
