// Solving: optimize (solve), lpOptimize, mipOptimize, crossoverLpSol, postSolve, interrupt.
#include "methods/solve/solve.h"

#define QPY_FLAGS_ARG \
    { "flags", QPY_STR, QPY_OPT }
#define QPY_FLAGS_DOC \
    "Arguments:\n  flags  algorithm letters: 'd' dual simplex, 'p' primal simplex, 'b' barrier (default '').\n"

QPY_METHOD(optimize, .flags = QPY_M_SOLVE, .args = {QPY_FLAGS_ARG},
           .doc = "optimize(flags='')\n"
                  "Purpose:\n  Solves the problem (LP, MIP or QP as it holds).\n"
                  "Topic areas:\n  solving\n"
                  "Synopsis:\n  solvestatus, solstatus = problem.optimize(flags='')\n" QPY_FLAGS_DOC
                  "Further information:\n  Returns the pair (SolveStatus, SolStatus); also callable as solve().\n"
                  "Related topics:\n  lpOptimize, mipOptimize, interrupt") {
    int solvestatus = 0, solstatus = 0;
    if (f.call(QLVOoptimize, f.s(0), &solvestatus, &solstatus) < 0) return nullptr;
    return qpy_ret_tuple(qpy_ret_enum("SolveStatus", solvestatus), qpy_ret_enum("SolStatus", solstatus));
}

// The solves of one kind: a flags string, one library call, no result.
#define QPY_SOLVE_KIND(Name, fn, purpose, outcome, related)                            \
    QPY_METHOD(Name, .flags = QPY_M_SOLVE, .args = {QPY_FLAGS_ARG},                    \
               .doc = #Name "(flags='')\n"                                             \
                            "Purpose:\n  " purpose "\n"                                \
                            "Topic areas:\n  solving\n"                                \
                            "Synopsis:\n  problem." #Name "(flags='')\n" QPY_FLAGS_DOC \
                            "Further information:\n  " outcome "\n"                    \
                            "Related topics:\n  " related) {                           \
        return f.none(f.call(fn, f.s(0)));                                             \
    }

QPY_SOLVE_KIND(lpOptimize, QLVOlpoptimize, "Solves the LP (the relaxation of a MIP).",
               "The outcome is in the attributes lpstatus and objval.", "optimize, mipOptimize")
QPY_SOLVE_KIND(mipOptimize, QLVOmipoptimize, "Solves the problem as a MIP.",
               "The outcome is in the attributes mipstatus and mipobjval.", "optimize, lpOptimize")

QPY_METHOD(crossoverLpSol,
           .doc = "crossoverLpSol()\n"
                  "Purpose:\n  Crossover from a barrier solution to a basic solution.\n"
                  "Topic areas:\n  solving\n"
                  "Synopsis:\n  status = problem.crossoverLpSol()\n"
                  "Arguments:\n  none\n"
                  "Further information:\n  Returns 0 when done, 1 when there is no solution to start from.\n"
                  "Related topics:\n  lpOptimize") {
    int status = 0;
    if (f.call(QLVOcrossoverlpsol, &status) < 0) return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(postSolve, .doc = "postSolve()\n"
                             "Purpose:\n  Returns an interrupted solve's problem to its original form.\n"
                             "Topic areas:\n  solving\n"
                             "Synopsis:\n  problem.postSolve()\n"
                             "Arguments:\n  none\n"
                             "Further information:\n  Does nothing when the problem is not presolved.\n"
                             "Related topics:\n  optimize, interrupt") {
    return f.none(f.call(QLVOpostsolve));
}

QPY_METHOD(interrupt, .args = {{"reason", QPY_INT, QPY_OPT}},
           .doc = "interrupt(reason=9)\n"
                  "Purpose:\n  Stops a running solve (from a callback or another thread).\n"
                  "Topic areas:\n  solving, callbacks\n"
                  "Synopsis:\n  problem.interrupt(reason=9)\n"
                  "Arguments:\n  reason  the stop reason reported in the attribute stopstatus (default 9, user).\n"
                  "Further information:\n  The solve returns with the best solution it has.\n"
                  "Related topics:\n  optimize") {
    return f.none(f.call(QLVOinterrupt, f.i(0, 9)));
}

PyMethodDef qpy_problem_solve_methods[] = {QPY_ROW(optimize),    QPY_ROW_AS("solve", optimize), QPY_ROW(lpOptimize),
                                           QPY_ROW(mipOptimize), QPY_ROW(crossoverLpSol),       QPY_ROW(postSolve),
                                           QPY_ROW(interrupt),   {nullptr, nullptr, 0, nullptr}};
