// LP solution vectors, rays, bases and MIP starts.
#include "methods/solve/queries.h"

namespace {

// The four vectors (x, slack, duals, djs) sized by counts 0 (columns) and 1 (rows).
template <class Fn> PyObject *four_vectors(qpy_frame &f, Fn fn) {
    if (qpy_check_count(f.count(0)) < 0 || qpy_check_count(f.count(1)) < 0) return nullptr;
    size_t n = (size_t)f.count(0), m = (size_t)f.count(1);
    std::vector<double> x(n), s(m), d(m), dj(n);
    if (f.call(fn, x.data(), (int64_t)n, s.data(), (int64_t)m, d.data(), (int64_t)m, dj.data(), (int64_t)n) < 0)
        return nullptr;
    return qpy_ret_tuple(x, s, d, dj);
}

// A range of one vector of the callback's presolved solution, or None when there is none.
template <class Fn> PyObject *callback_vector(qpy_frame &f, Fn fn) {
    int first, last;
    std::vector<double> v((size_t)qpy_range_args(f, 0, 0, first, last));
    int avail = 0;
    if (f.call(fn, &avail, v.data(), (int64_t)v.size(), first, last) < 0) return nullptr;
    if (!avail) Py_RETURN_NONE;
    return qpy_ret(v);
}

// A ray of count 0 entries, or None.
template <class Fn> PyObject *ray(qpy_frame &f, Fn fn) {
    if (qpy_check_count(f.count(0)) < 0) return nullptr;
    std::vector<double> v((size_t)f.count(0));
    int has = 0;
    if (f.call(fn, v.data(), (int64_t)v.size(), &has) < 0) return nullptr;
    if (!has) Py_RETURN_NONE;
    return qpy_ret(v);
}

// Row and column statuses sized by counts 0 (rows) and 1 (columns).
template <class Fn> PyObject *basis(qpy_frame &f, Fn fn) {
    if (qpy_check_count(f.count(0)) < 0 || qpy_check_count(f.count(1)) < 0) return nullptr;
    std::vector<int> rs((size_t)f.count(0)), cs((size_t)f.count(1));
    if (f.call(fn, rs.data(), (int64_t)rs.size(), cs.data(), (int64_t)cs.size()) < 0) return nullptr;
    return qpy_ret_tuple(rs, cs);
}

}  // namespace

#define QPY_SOL_DOC(Name, space, further)                                                                 \
    QPY_DOC(#Name "()", "Returns the current LP solution vectors in the space of the " space " problem.", \
            "solution queries", "x, slack, duals, djs = problem." #Name "()", "none", further,            \
            "getLpSol, getPresolveSol, getSolution")

QPY_METHOD(getLpSol, .counts = {QLVO_ORIGINALCOLS, QLVO_ORIGINALROWS},
           .doc = QPY_SOL_DOC(getLpSol, "original", "slack = rhs - activity; a missing solution raises SolverError.")) {
    return four_vectors(f, QLVOgetlpsol_witharraysizes);
}
QPY_METHOD(getPresolveSol, .counts = {QLVO_COLS, QLVO_ROWS},
           .doc = QPY_SOL_DOC(getPresolveSol, "presolved",
                              "The presolved problem of this library is the original one, so this equals getLpSol.")) {
    return four_vectors(f, QLVOgetpresolvesol_witharraysizes);
}

#define QPY_CB_VECTOR(Name, cnt, range, fn, what, kind)                                                        \
    QPY_METHOD(Name, .counts = {cnt}, .args = {range},                                                         \
               .doc = QPY_DOC(#Name "(first=None, last=None)",                                                 \
                              "Returns a range of the " what " of the running callback's presolved solution.", \
                              "callbacks, solution queries", "values = problem." #Name "(first, last)",        \
                              QPY_RANGE_DOC(kind), "None when no such solution is available at this point.",   \
                              "getCallbackPresolveSolution, getLpSol")) {                                      \
        return callback_vector(f, fn);                                                                         \
    }

QPY_CB_VECTOR(getCallbackPresolveSolution, QLVO_COLS, QPY_RANGE_COLS, QLVOgetcallbackpresolvesolution_witharraysizes,
              "column values", "column")
QPY_CB_VECTOR(getCallbackPresolveSlacks, QLVO_ROWS, QPY_RANGE_ROWS, QLVOgetcallbackpresolveslacks_witharraysizes,
              "slacks", "row")
QPY_CB_VECTOR(getCallbackPresolveDuals, QLVO_ROWS, QPY_RANGE_ROWS, QLVOgetcallbackpresolveduals_witharraysizes, "duals",
              "row")
QPY_CB_VECTOR(getCallbackPresolveRedCosts, QLVO_COLS, QPY_RANGE_COLS, QLVOgetcallbackpresolveredcosts_witharraysizes,
              "reduced costs", "column")

QPY_METHOD(getPrimalRay, .counts = {QLVO_COLS},
           .doc = QPY_DOC("getPrimalRay()", "Returns a primal ray of the last LP solve, which found it unbounded.",
                          "solution queries, infeasibility", "ray = problem.getPrimalRay()", "none",
                          "A direction d (one entry per column) along which the objective improves without limit; "
                          "None when there is none.",
                          "getDualRay, getUnbVec")) {
    return ray(f, QLVOgetprimalray_witharraysizes);
}
QPY_METHOD(getDualRay, .counts = {QLVO_ROWS},
           .doc = QPY_DOC("getDualRay()",
                          "Returns a dual ray (Farkas certificate) of the last LP solve, which found it "
                          "infeasible.",
                          "solution queries, infeasibility", "ray = problem.getDualRay()", "none",
                          "One entry per row, signed as the duals; None when there is none.",
                          "getPrimalRay, firstIIS")) {
    return ray(f, QLVOgetdualray_witharraysizes);
}

#define QPY_BASIS_DOC(Name, space)                                                                                \
    QPY_DOC(#Name "()", "Returns the basis status of every row and column of the " space " problem.", "bases",    \
            "rowstat, colstat = problem." #Name "()", "none",                                                     \
            "Plain ints: 0 nonbasic at the lower bound, 1 basic, 2 nonbasic at the upper bound, 3 superbasic. A " \
            "row's status refers to its activity.",                                                               \
            "loadBasis, getPivotOrder")

QPY_METHOD(getBasis, .counts = {QLVO_ORIGINALROWS, QLVO_ORIGINALCOLS}, .doc = QPY_BASIS_DOC(getBasis, "original")) {
    return basis(f, QLVOgetbasis_witharraysizes);
}
QPY_METHOD(getPresolveBasis, .counts = {QLVO_ROWS, QLVO_COLS}, .doc = QPY_BASIS_DOC(getPresolveBasis, "presolved")) {
    return basis(f, QLVOgetpresolvebasis_witharraysizes);
}

QPY_METHOD(loadMipSol, .args = {{"x", QPY_DBLS}},
           .doc = QPY_DOC("loadMipSol(x)", "Hands the solver a starting MIP solution.", "MIP, solving",
                          "status = problem.loadMipSol(x)", "x  a value for every column",
                          "Returns 0 when accepted as a start of the next MIP solve, -1 when rejected (bounds, "
                          "integrality or rows violated).",
                          "addMipSol, mipOptimize")) {
    int status = -1;
    if (f.call(QLVOloadmipsol_witharraysizes, f.dbls(0), f.len(0), &status) < 0) return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(addMipSol,
           .args = {{"solval", QPY_DBLS}, {"colind", QPY_COLS, QPY_OPT | QPY_ANYSTATE}, {"name", QPY_STR, QPY_OPT}},
           .same = {{0, 1}},
           .doc = QPY_DOC("addMipSol(solval, colind=None, name=None)",
                          "Hands the solver a complete or partial MIP solution for the next MIP solve.", "MIP, solving",
                          "problem.addMipSol(solval, colind, name)",
                          "solval  values\n  colind  their columns (indices, variables or names; default: all "
                          "columns in order)\n  name    a name for the solution (default '')",
                          "A partial solution is completed by the solver.", "loadMipSol")) {
    if (f.has(1) && f.len(1) != f.len(0)) {
        PyErr_SetString(qpy_interf_exc, "Arguments 'solval' and 'colind' must have the same length");
        return nullptr;
    }
    return f.none(
        f.call(QLVOaddmipsol_witharraysizes, (int)f.len(0), f.dbls(0), f.len(0), f.ints(1), f.len(1), f.s(2)));
}

PyMethodDef qpy_problem_lp_vector_methods[] = {QPY_ROW(getLpSol),
                                               QPY_ROW(getPresolveSol),
                                               QPY_ROW(getCallbackPresolveSolution),
                                               QPY_ROW(getCallbackPresolveSlacks),
                                               QPY_ROW(getCallbackPresolveDuals),
                                               QPY_ROW(getCallbackPresolveRedCosts),
                                               QPY_ROW(getPrimalRay),
                                               QPY_ROW(getDualRay),
                                               QPY_ROW(getBasis),
                                               QPY_ROW(getPresolveBasis),
                                               QPY_ROW(loadMipSol),
                                               QPY_ROW(addMipSol),
                                               {nullptr, nullptr, 0, nullptr}};
