// Tuning and strong branching (the callback form runs a Python callable per candidate through the
// strong-branching trampoline of callbacks/).
#include "methods/solve/queries.h"

#include "callbacks/callbacks.h"

namespace {

// Both strong-branching forms: n candidates, two outputs of n.
PyObject *strong_branch(qpy_frame &f, bool withCallback) {
    int64_t n = f.len(0);
    if (f.len(1) != n || f.len(2) != n) {
        PyErr_SetString(qpy_interf_exc, "Arguments 'colind', 'bndtype' and 'bndval' must have the same length");
        return nullptr;
    }
    std::vector<double> obj((size_t)n);
    std::vector<int> status((size_t)n);
    int rc;
    if (withCallback) {
        nb::object entry = nb::steal(qpy_StrongBranchEntry(f.problem(), f.obj(4), f.obj(5)));
        if (!entry) return nullptr;
        rc = f.call(QLVOstrongbranchcb_witharraysizes, (int)n, f.ints(0), n, f.chars(1), n, f.dbls(2), n, f.i(3),
                    obj.data(), n, status.data(), n, qpy_StrongBranchSolve, (void *)entry.ptr());
    } else {
        rc = f.call(QLVOstrongbranch_witharraysizes, (int)n, f.ints(0), n, f.chars(1), n, f.dbls(2), n, f.i(3),
                    obj.data(), n, status.data(), n);
    }
    if (rc < 0) return nullptr;
    return qpy_ret_tuple(obj, status);
}

}  // namespace

QPY_METHOD(tune, .flags = QPY_M_SOLVE, .args = {{"flags", QPY_STR, QPY_OPT}},
           .doc = QPY_DOC("tune(flags='')",
                          "Tunes the problem: solves it under each candidate setting of the tuner "
                          "method and leaves the fastest applied.",
                          "tuning", "problem.tune(flags)", "flags  optimisation flags of each solve (default '')",
                          "Candidates that do not reach optimality within the time limit (the control timelimit, or "
                          "twice the best time so far plus one second) do not count; with none, nothing changes.",
                          "tuneProbSetFile, tunerWriteMethod, tunerReadMethod")) {
    return f.none(f.call(QLVOtune, f.s(0)));
}

QPY_METHOD(tuneProbSetFile, .flags = QPY_M_SOLVE,
           .args = {{"setfile", QPY_STR}, {"ifmip", QPY_INT, QPY_OPT}, {"sense", QPY_INT, QPY_OPT}},
           .doc = QPY_DOC("tuneProbSetFile(setfile, ifmip=-1, sense=0)",
                          "Tunes over the problem files listed in a file and applies the best setting to this problem.",
                          "tuning", "problem.tuneProbSetFile(setfile, ifmip, sense)",
                          "setfile  a text file with one problem file name per line\n  ifmip    -1 each problem as it "
                          "is, 0 LP relaxations, 1 MIP\n  sense    0 each problem's own, 1 minimise, -1 maximise",
                          "The best candidate has the least total time over all problems, each solved to optimality.",
                          "tune")) {
    return f.none(f.call(QLVOtuneprobsetfile, f.s(0), f.i(1, -1), f.i(2, 0)));
}

QPY_METHOD(tunerWriteMethod, .args = {{"methodfile", QPY_STR}},
           .doc = QPY_DOC("tunerWriteMethod(methodfile)", "Writes the tuner's method (its candidate settings).",
                          "tuning", "problem.tunerWriteMethod(methodfile)",
                          "methodfile  file name; 'stdout' or 'STDOUT' print it through the problem's messages",
                          "One candidate per line as name=value pairs of controls; 'default' is the problem's own "
                          "settings.",
                          "tunerReadMethod, tune")) {
    return f.none(f.call(QLVOtunerwritemethod, f.s(0)));
}

QPY_METHOD(tunerReadMethod, .args = {{"methodfile", QPY_STR}},
           .doc = QPY_DOC("tunerReadMethod(methodfile)", "Reads a tuner method: the candidates the next tune tries.",
                          "tuning", "problem.tunerReadMethod(methodfile)", "methodfile  file name",
                          "The format of tunerWriteMethod; '#' starts a comment.", "tunerWriteMethod, tune")) {
    return f.none(f.call(QLVOtunerreadmethod, f.s(0)));
}

#define QPY_SB_ARGS \
    {"colind", QPY_COLS}, {"bndtype", QPY_CHARS}, {"bndval", QPY_DBLS}, { "iterlim", QPY_INT }
#define QPY_SB_ARGDOC                                                                                        \
    "colind   columns (indices, variables or names)\n  bndtype  'L' lower, 'U' upper or 'B' both bounds\n  " \
    "bndval   new bound values\n  iterlim  dual simplex iterations per candidate"
#define QPY_SB_FURTHER                                                                                    \
    "Each candidate is re-solved from the current optimal LP basis (solve the LP first); the problem is " \
    "unchanged. Returns the objective values and LP statuses, one per candidate."

QPY_METHOD(strongBranch, .args = {QPY_SB_ARGS},
           .doc = QPY_DOC("strongBranch(colind, bndtype, bndval, iterlim)",
                          "Tries bound changes on the current optimal LP with a limited number of iterations.",
                          "strong branching", "objval, status = problem.strongBranch(colind, bndtype, bndval, iterlim)",
                          QPY_SB_ARGDOC, QPY_SB_FURTHER, "strongBranchCB, lpOptimize")) {
    return strong_branch(f, false);
}

QPY_METHOD(strongBranchCB, .flags = QPY_M_SOLVE, .args = {QPY_SB_ARGS, {"callback", QPY_OBJ}, {"data", QPY_OBJ}},
           .doc = QPY_DOC("strongBranchCB(colind, bndtype, bndval, iterlim, callback, data)",
                          "As strongBranch, calling a function after each candidate.", "strong branching, callbacks",
                          "objval, status = problem.strongBranchCB(colind, bndtype, bndval, iterlim, callback, data)",
                          QPY_SB_ARGDOC "\n  callback callback(branchproblem, data, index), returning None or an int "
                                        "(nonzero stops the loop)\n  data     any object, handed to every call",
                          QPY_SB_FURTHER " branchproblem holds the candidate's LP and its solution during the call.",
                          "strongBranch")) {
    return strong_branch(f, true);
}

PyMethodDef qpy_problem_tuning_methods[] = {
    QPY_ROW(tune),         QPY_ROW(tuneProbSetFile), QPY_ROW(tunerWriteMethod),     QPY_ROW(tunerReadMethod),
    QPY_ROW(strongBranch), QPY_ROW(strongBranchCB),  {nullptr, nullptr, 0, nullptr}};
