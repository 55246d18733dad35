// Solving: optimize (solve), lpOptimize, mipOptimize, crossoverLpSol, postSolve, interrupt.
#include "methods/solve/solve.h"

static const char *const kw_flags[] = {"flags", nullptr};
static const char *const kw_reason[] = {"reason", nullptr};

// Steps 1 to 5 of the three solve methods: check, parse "|O", the flags string.
static int solve_flags(problem_s *p, PyObject *args, PyObject *kwargs, std::string &flags) {
    PyObject *o[1];
    if (scheme_begin(p, args, kwargs, "|O", kw_flags, o) < 0) return -1;
    return scheme_string(o[0], "flags", flags, "");
}

QPY_SCHEME_METHOD(qpy_problem_optimize) {
    std::string flags;
    if (solve_flags(p, args, kwargs, flags) < 0) return nullptr;
    int solvestatus = 0, solstatus = 0;
    if (QPY_SCHEME_CALL(p, true, QLVOoptimize, flags.c_str(), &solvestatus, &solstatus) < 0) return nullptr;
    nb::object a = nb::steal(PyLong_FromLong(solvestatus)), b = nb::steal(PyLong_FromLong(solstatus));
    if (!a || !b) return nullptr;
    nb::object ea = nb::steal(qpy_getEnumValue("SolveStatus", a.ptr()));
    if (!ea) return nullptr;
    nb::object eb = nb::steal(qpy_getEnumValue("SolStatus", b.ptr()));
    if (!eb) return nullptr;
    return PyTuple_Pack(2, ea.ptr(), eb.ptr());
}

QPY_SCHEME_METHOD(qpy_problem_lpOptimize) {
    std::string flags;
    if (solve_flags(p, args, kwargs, flags) < 0) return nullptr;
    if (QPY_SCHEME_CALL(p, true, QLVOlpoptimize, flags.c_str()) < 0) return nullptr;
    Py_RETURN_NONE;
}

QPY_SCHEME_METHOD(qpy_problem_mipOptimize) {
    std::string flags;
    if (solve_flags(p, args, kwargs, flags) < 0) return nullptr;
    if (QPY_SCHEME_CALL(p, true, QLVOmipoptimize, flags.c_str()) < 0) return nullptr;
    Py_RETURN_NONE;
}

QPY_SCHEME_METHOD_NOARGS(qpy_problem_crossoverLpSol) {
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    int status = 0;
    if (QPY_SCHEME_CALL(p, false, QLVOcrossoverlpsol, &status) < 0) return nullptr;
    return PyLong_FromLong(status);
}

QPY_SCHEME_METHOD_NOARGS(qpy_problem_postSolve) {
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    if (QPY_SCHEME_CALL(p, false, QLVOpostsolve) < 0) return nullptr;
    Py_RETURN_NONE;
}

QPY_SCHEME_METHOD(qpy_problem_interrupt) {
    PyObject *o[1];
    int reason;
    if (scheme_begin(p, args, kwargs, "|O", kw_reason, o) < 0 || scheme_int(o[0], "reason", &reason, 9) < 0)
        return nullptr;
    if (QPY_SCHEME_CALL(p, false, QLVOinterrupt, reason) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyDoc_STRVAR(optimize_doc,
             "optimize(flags='')\nSolves the problem (LP, MIP or QP as it holds) and returns the pair\n"
             "(SolveStatus, SolStatus). flags selects the algorithm: 'd' dual, 'p' primal, 'b' barrier.");
PyDoc_STRVAR(lpOptimize_doc, "lpOptimize(flags='')\nSolves the LP (the relaxation of a MIP).");
PyDoc_STRVAR(mipOptimize_doc, "mipOptimize(flags='')\nSolves the problem as a MIP.");
PyDoc_STRVAR(crossoverLpSol_doc, "crossoverLpSol()\nCrossover to a basic solution: 0 done, 1 no solution.");
PyDoc_STRVAR(postSolve_doc, "postSolve()\nReturns an interrupted solve's problem to its original form.");
PyDoc_STRVAR(interrupt_doc, "interrupt(reason=9)\nStops a running solve (from a callback or another thread).");

#define QPY_KW METH_VARARGS | METH_KEYWORDS
PyMethodDef qpy_problem_solve_methods[] = {
    {"optimize", QLV_CFUNC(qpy_problem_optimize), QPY_KW, optimize_doc},
    {"solve", QLV_CFUNC(qpy_problem_optimize), QPY_KW, optimize_doc},
    {"lpOptimize", QLV_CFUNC(qpy_problem_lpOptimize), QPY_KW, lpOptimize_doc},
    {"mipOptimize", QLV_CFUNC(qpy_problem_mipOptimize), QPY_KW, mipOptimize_doc},
    {"crossoverLpSol", QLV_CFUNC(qpy_problem_crossoverLpSol), METH_NOARGS, crossoverLpSol_doc},
    {"postSolve", QLV_CFUNC(qpy_problem_postSolve), METH_NOARGS, postSolve_doc},
    {"interrupt", QLV_CFUNC(qpy_problem_interrupt), QPY_KW, interrupt_doc},
    {nullptr, nullptr, 0, nullptr}};
