// Sensitivity analysis, presolve mapping of rows and solutions, the ratio test of a pivot and the
// evaluation of given solutions.
#include "methods/solve/queries.h"

#include <array>

namespace {

// n outputs, one per given index (argument 0).
template <size_t N, class Fn, class... Mid> PyObject *ranges(qpy_frame &f, Fn fn, Mid... mid) {
    size_t n = (size_t)f.len(0);
    std::array<std::vector<double>, N> out;
    for (auto &v : out) v.assign(n, 0.0);
    int rc;
    if constexpr (N == 2)
        rc = f.call(fn, (int)n, f.ints(0), f.len(0), mid..., out[0].data(), (int64_t)n, out[1].data(), (int64_t)n);
    else
        rc = f.call(fn, (int)n, f.ints(0), f.len(0), out[0].data(), (int64_t)n, out[1].data(), (int64_t)n,
                    out[2].data(), (int64_t)n, out[3].data(), (int64_t)n);
    if (rc < 0) return nullptr;
    if constexpr (N == 2)
        return qpy_ret_tuple(out[0], out[1]);
    else
        return qpy_ret_tuple(out[0], out[1], out[2], out[3]);
}

// One output vector of count 0 entries.
template <class Fn, class... In> PyObject *vector_of(qpy_frame &f, Fn fn, In... in) {
    if (qpy_check_count(f.count(0)) < 0) return nullptr;
    std::vector<double> out((size_t)f.count(0));
    if (f.call(fn, in..., out.data(), (int64_t)out.size()) < 0) return nullptr;
    return qpy_ret(out);
}

}  // namespace

#define QPY_SA_DOC(Name, arg, what, results, related)                                                 \
    QPY_DOC(#Name "(" arg ")", what, "sensitivity analysis", results " = problem." #Name "(" arg ")", \
            arg "  the " arg " asked about (indices, objects or names)",                              \
            "Needs an optimal LP solution with its basis; infinite ends are -1e20 / 1e20.", related)

QPY_METHOD(objSA, .args = {{"colind", QPY_COLS}},
           .doc = QPY_SA_DOC(objSA, "colind",
                             "Returns the ranges of objective coefficients over which the basis stays "
                             "optimal.",
                             "lower, upper", "rhsSA, bndSA")) {
    return ranges<2>(f, QLVOobjsa_witharraysizes);
}
QPY_METHOD(rhsSA, .args = {{"rowind", QPY_ROWS}},
           .doc = QPY_SA_DOC(rhsSA, "rowind",
                             "Returns the ranges of right-hand sides over which the basis stays "
                             "feasible.",
                             "lower, upper", "objSA, bndSA")) {
    return ranges<2>(f, QLVOrhssa_witharraysizes);
}
QPY_METHOD(bndSA, .args = {{"colind", QPY_COLS}},
           .doc = QPY_SA_DOC(bndSA, "colind",
                             "Returns the ranges of the lower and upper bounds of columns over which "
                             "the basis stays feasible.",
                             "lblower, lbupper, ublower, ubupper", "objSA, rhsSA")) {
    return ranges<4>(f, QLVObndsa_witharraysizes);
}
QPY_METHOD(estimateRowDualRanges, .args = {{"rowind", QPY_ROWS}, {"iterlim", QPY_INT}},
           .doc = QPY_DOC("estimateRowDualRanges(rowind, iterlim)",
                          "Estimates the range each row's dual takes over "
                          "the range of its right-hand side.",
                          "sensitivity analysis", "mindual, maxdual = problem.estimateRowDualRanges(rowind, iterlim)",
                          "rowind   rows (indices, constraints or names)\n  iterlim  simplex iterations per re-solve",
                          "The current dual and the duals of the LPs re-solved just beyond each end of the rhs range.",
                          "rhsSA")) {
    return ranges<2>(f, QLVOestimaterowdualranges_witharraysizes, f.i(1));
}
QPY_METHOD(basisStability, .args = {{"type", QPY_INT}, {"norm", QPY_INT}, {"scaled", QPY_INT}},
           .doc = QPY_DOC("basisStability(type, norm, scaled)", "Returns a stability measure of the current basis.",
                          "sensitivity analysis, bases", "value = problem.basisStability(type, norm, scaled)",
                          "type    0 the condition number of the basis (other types are refused)\n  norm    0 "
                          "infinity norm, 1 one-norm, 2 Frobenius norm\n  scaled  ignored (the model is never scaled)",
                          "||B|| ||B^-1|| of the current basis, for bases of up to 2000 rows.", "getPivotOrder")) {
    double v = 0;
    if (f.call(QLVObasisstability, f.i(0), f.i(1), f.i(2), &v) < 0) return nullptr;
    return qpy_ret(v);
}

QPY_METHOD(
    presolveRow,
    .args = {{"rowtype", QPY_CHAR},
             {"origcolind", QPY_COLS, QPY_ANYSTATE},
             {"origrowcoef", QPY_DBLS},
             {"origrhs", QPY_DBL}},
    .same = {{1, 2}},
    .doc = QPY_DOC("presolveRow(rowtype, origcolind, origrowcoef, origrhs)",
                   "Returns a row of the original problem stated for the presolved problem.", "presolve",
                   "colind, rowcoef, rhs, status = problem.presolveRow(rowtype, origcolind, origrowcoef, origrhs)",
                   "rowtype      L, G, E, R or N\n  origcolind   columns\n  origrowcoef  coefficients\n  "
                   "origrhs      right-hand side",
                   "The presolved problem is the original one: the row comes back sorted with duplicates "
                   "summed, status 0.",
                   "getPresolveMap")) {
    int ncoef = 0;
    if (f.call(QLVOpresolverow_witharraysizes, f.c(0), (int)f.n(0), f.ints(1), f.len(1), f.dbls(2), f.len(2), f.d(3), 0,
               &ncoef, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, nullptr) < 0 ||
        qpy_check_count(ncoef) < 0)
        return nullptr;
    std::vector<int> cols((size_t)ncoef);
    std::vector<double> vals((size_t)ncoef);
    double rhs = 0;
    int status = 0;
    if (f.call(QLVOpresolverow_witharraysizes, f.c(0), (int)f.n(0), f.ints(1), f.len(1), f.dbls(2), f.len(2), f.d(3),
               ncoef, &ncoef, cols.data(), (int64_t)cols.size(), vals.data(), (int64_t)vals.size(), &rhs, &status) < 0)
        return nullptr;
    return qpy_ret_tuple(cols, vals, rhs, status);
}

QPY_METHOD(presolveSol, .counts = {QLVO_COLS}, .args = {{"origx", QPY_DBLS}},
           .doc = QPY_DOC("presolveSol(origx)", "Maps a solution of the original problem to the presolved problem.",
                          "presolve", "x = problem.presolveSol(origx)", "origx  one value per original column",
                          "The identity in this library.", "postSolveSol")) {
    return vector_of(f, QLVOpresolvesol_witharraysizes, f.dbls(0), f.len(0));
}
QPY_METHOD(postSolveSol, .counts = {QLVO_INPUTCOLS}, .args = {{"prex", QPY_DBLS}},
           .doc = QPY_DOC("postSolveSol(prex)", "Maps a solution of the presolved problem to the original problem.",
                          "presolve", "x = problem.postSolveSol(prex)", "prex  one value per presolved column",
                          "The identity in this library.", "presolveSol")) {
    return vector_of(f, QLVOpostsolvesol_witharraysizes, f.dbls(0), f.len(0));
}

QPY_METHOD(getPivots, .counts = {QLVO_ROWS, QLVO_SPAREROWS, QLVO_COLS}, .args = {{"enter", QPY_PIVOT}},
           .doc = QPY_DOC("getPivots(enter)", "Returns the outcome of entering a variable into the basis.", "bases",
                          "outlist, x, objval = problem.getPivots(enter)",
                          "enter  the entering variable (constraint, variable or index of the combined space)",
                          "outlist: the basic variables that would leave (all ties); x: the values of all variables "
                          "after the step (row slacks, then columns); objval: the objective then. An unbounded "
                          "direction gives an empty outlist.",
                          "pivot, getPivotOrder")) {
    for (int c = 0; c < 3; ++c)
        if (qpy_check_count(f.count(c)) < 0) return nullptr;
    int npiv = 0;
    if (f.call(QLVOgetpivots_witharraysizes, f.i(0), nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, &npiv, 0) < 0 ||
        qpy_check_count(npiv) < 0)
        return nullptr;
    std::vector<int> out((size_t)npiv);
    std::vector<double> x((size_t)(f.count(0) + f.count(1) + f.count(2)));
    double obj = 0;
    if (f.call(QLVOgetpivots_witharraysizes, f.i(0), out.data(), (int64_t)out.size(), x.data(), (int64_t)x.size(), &obj,
               &npiv, npiv) < 0)
        return nullptr;
    return qpy_ret_tuple(out, x, obj);
}

QPY_METHOD(calcSlacks, .counts = {QLVO_ORIGINALROWS}, .args = {{"solution", QPY_DBLS}},
           .doc = QPY_DOC("calcSlacks(solution)", "Returns the row slacks of a solution.", "solution evaluation",
                          "slacks = problem.calcSlacks(solution)", "solution  one value per column",
                          "slack = rhs - activity.", "calcReducedCosts, calcObjective")) {
    return vector_of(f, QLVOcalcslacks_witharraysizes, f.dbls(0), f.len(0));
}
QPY_METHOD(calcReducedCosts, .counts = {QLVO_ORIGINALCOLS},
           .args = {{"duals", QPY_DBLS}, {"solution", QPY_DBLS, QPY_OPT}},
           .doc = QPY_DOC("calcReducedCosts(duals, solution=None)", "Returns the reduced costs of given duals.",
                          "solution evaluation", "djs = problem.calcReducedCosts(duals, solution)",
                          "duals     one value per row\n  solution  column values (default: the current solution; "
                          "needed for a quadratic objective)",
                          "d = c + Qx - A'y.", "calcSlacks")) {
    return vector_of(f, QLVOcalcreducedcosts_witharraysizes, f.dbls(0), f.len(0), f.dbls(1), f.len(1));
}
QPY_METHOD(calcObjective, .args = {{"solution", QPY_DBLS}},
           .doc = QPY_DOC("calcObjective(solution)", "Returns the objective value of a solution.",
                          "solution evaluation", "value = problem.calcObjective(solution)",
                          "solution  one value per column", "Objective 0 with its constant and quadratic part.",
                          "calcObjN")) {
    double v = 0;
    if (f.call(QLVOcalcobjective_witharraysizes, f.dbls(0), f.len(0), &v) < 0) return nullptr;
    return qpy_ret(v);
}
QPY_METHOD(calcObjN, .args = {{"objidx", QPY_INT}, {"solution", QPY_DBLS, QPY_OPT}},
           .doc = QPY_DOC("calcObjN(objidx, solution=None)", "Returns the value of one objective at a solution.",
                          "solution evaluation, multiple objectives", "value = problem.calcObjN(objidx, solution)",
                          "objidx    objective number\n  solution  column values (default: the current solution)",
                          "Objective 0 includes its constant and quadratic part.", "calcObjective")) {
    double v = 0;
    if (f.call(QLVOcalcobjn_witharraysizes, f.i(0), f.dbls(1), f.len(1), &v) < 0) return nullptr;
    return qpy_ret(v);
}
QPY_METHOD(calcSolInfo, .args = {{"property", QPY_INT}, {"solution", QPY_DBLS, QPY_OPT}, {"duals", QPY_DBLS, QPY_OPT}},
           .doc = QPY_DOC("calcSolInfo(property, solution=None, duals=None)", "Returns a property of a solution.",
                          "solution evaluation", "value = problem.calcSolInfo(property, solution, duals)",
                          "property  0 largest primal violation, 1 sum of primal violations, 2 largest dual violation, "
                          "3 sum of dual violations, 4 largest complementarity violation\n  solution, duals  default: "
                          "the current ones",
                          "Violations are measured against the bounds, the rows and the signs the duals must have.",
                          "getInfeas")) {
    double v = 0;
    if (f.call(QLVOcalcsolinfo_witharraysizes, f.dbls(1), f.len(1), f.dbls(2), f.len(2), f.i(0), &v) < 0)
        return nullptr;
    return qpy_ret(v);
}

PyMethodDef qpy_problem_sensitivity_methods[] = {QPY_ROW(objSA),
                                                 QPY_ROW(rhsSA),
                                                 QPY_ROW(bndSA),
                                                 QPY_ROW(estimateRowDualRanges),
                                                 QPY_ROW(basisStability),
                                                 QPY_ROW(presolveRow),
                                                 QPY_ROW(presolveSol),
                                                 QPY_ROW(postSolveSol),
                                                 QPY_ROW(getPivots),
                                                 QPY_ROW(calcSlacks),
                                                 QPY_ROW(calcReducedCosts),
                                                 QPY_ROW(calcObjective),
                                                 QPY_ROW(calcObjN),
                                                 QPY_ROW(calcSolInfo),
                                                 {nullptr, nullptr, 0, nullptr}};
