// Basis operations and LP internals: infeasibility lists, the unbounded variable, the last barrier
// solution, loading solutions and bases, pivots, BTran/FTran (dense and sparse), and the integer
// vectors of scaling, presolve map and pivot order.
#include "methods/solve/queries.h"

namespace {

template <class Fn> PyObject *infeas(qpy_frame &f, Fn fn) {
    int n[4] = {};
    if (f.call(fn, &n[0], &n[1], &n[2], &n[3], nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0) < 0)
        return nullptr;
    for (int k = 0; k < 4; ++k)
        if (qpy_check_count(n[k]) < 0) return nullptr;
    std::vector<int> a((size_t)n[0]), b((size_t)n[1]), c((size_t)n[2]), d((size_t)n[3]);
    if (f.call(fn, &n[0], &n[1], &n[2], &n[3], a.data(), (int64_t)a.size(), b.data(), (int64_t)b.size(), c.data(),
               (int64_t)c.size(), d.data(), (int64_t)d.size()) < 0)
        return nullptr;
    return qpy_ret_tuple(a, b, c, d);
}

// The vector resized to ROWS (count 0) and transformed in place.
template <class Fn> PyObject *tran(qpy_frame &f, Fn fn) {
    if (qpy_check_count(f.count(0)) < 0) return nullptr;
    const double *in = f.dbls(0);
    std::vector<double> v((size_t)f.count(0), 0.0);
    for (size_t i = 0; i < v.size() && i < (size_t)f.len(0); ++i) v[i] = in[i];
    if (f.call(fn, v.data(), (int64_t)v.size()) < 0) return nullptr;
    return qpy_ret(v);
}

// Sparse form: the values scattered to their rows, the result gathered back; every index and the
// count the library returns are checked before they are used.
template <class Fn> PyObject *sparse_tran(qpy_frame &f, Fn fn) {
    if (qpy_check_count(f.count(0)) < 0) return nullptr;
    int64_t rows = f.count(0), nnz = f.len(0);
    if (f.len(1) != nnz) {
        PyErr_SetString(qpy_interf_exc, "Arguments 'val' and 'ind' must have the same length");
        return nullptr;
    }
    if (nnz > rows) {
        PyErr_Format(qpy_interf_exc, "Arguments 'val' and 'ind' have %lld entries, more than the %lld rows",
                     (long long)nnz, (long long)rows);
        return nullptr;
    }
    const double *val = f.dbls(0);
    const int *ind = f.ints(1);
    std::vector<double> v((size_t)rows, 0.0);
    std::vector<int> idx((size_t)rows, 0);
    for (int64_t k = 0; k < nnz; ++k) {
        if (ind[k] < 0 || ind[k] >= rows) {
            PyErr_Format(qpy_interf_exc, "Error in element %lld of argument 'ind': row index %d out of range",
                         (long long)k, ind[k]);
            return nullptr;
        }
        v[(size_t)ind[k]] = val[k];
        idx[(size_t)k] = ind[k];
    }
    int n = (int)nnz;
    if (f.call(fn, v.data(), rows, idx.data(), rows, &n) < 0) return nullptr;
    if (n < 0 || n > rows) {
        PyErr_Format(qpy_solver_exc, "the library returned %d nonzeros for %lld rows", n, (long long)rows);
        return nullptr;
    }
    std::vector<double> outv((size_t)n);
    std::vector<int> outi((size_t)n);
    for (int k = 0; k < n; ++k) {
        if (idx[(size_t)k] < 0 || idx[(size_t)k] >= rows) {
            PyErr_Format(qpy_solver_exc, "the library returned the row index %d", idx[(size_t)k]);
            return nullptr;
        }
        outi[(size_t)k] = idx[(size_t)k];
        outv[(size_t)k] = v[(size_t)idx[(size_t)k]];
    }
    return qpy_ret_tuple(outv, outi);
}

template <class Fn> PyObject *two_int_vectors(qpy_frame &f, Fn fn) {
    if (qpy_check_count(f.count(0)) < 0 || qpy_check_count(f.count(1)) < 0) return nullptr;
    std::vector<int> a((size_t)f.count(0)), b((size_t)f.count(1));
    if (f.call(fn, a.data(), (int64_t)a.size(), b.data(), (int64_t)b.size()) < 0) return nullptr;
    return qpy_ret_tuple(a, b);
}

}  // namespace

#define QPY_INFEAS_DOC(Name, extra)                                                                            \
    QPY_DOC(#Name "()", "Returns the primal- and dual-infeasible columns and rows of the current solution.",   \
            "solution queries, infeasibility", "x, slack, duals, djs = problem." #Name "()", "none",           \
            "Four lists of indices: primal-infeasible columns and rows, dual-infeasible rows and columns, as " \
            "the feasibility and optimality tolerances judge them." extra,                                     \
            "getLpSol, calcSolInfo")

QPY_METHOD(getInfeas, .doc = QPY_INFEAS_DOC(getInfeas, "")) { return infeas(f, QLVOgetinfeas_witharraysizes); }
QPY_METHOD(getScaledInfeas, .doc = QPY_INFEAS_DOC(getScaledInfeas, " The model is never scaled: as getInfeas.")) {
    return infeas(f, QLVOgetscaledinfeas_witharraysizes);
}

QPY_METHOD(getUnbVec,
           .doc = QPY_DOC("getUnbVec()", "Returns the variable along which the last LP was found unbounded.",
                          "solution queries, bases", "seq = problem.getUnbVec()", "none",
                          "An index of the combined space (row i as i, column j as ROWS + SPAREROWS + j), or -1.",
                          "getPrimalRay")) {
    int seq = -1;
    if (f.call(QLVOgetunbvec, &seq) < 0) return nullptr;
    return qpy_ret(seq);
}

QPY_METHOD(getLastBarSol, .counts = {QLVO_ORIGINALCOLS, QLVO_ORIGINALROWS},
           .doc = QPY_DOC("getLastBarSol()", "Returns the solution of the last barrier solve.", "solution queries",
                          "x, slack, duals, djs, status = problem.getLastBarSol()", "none",
                          "status 0: the last solve was no barrier solve (the lists are zeros); 1 optimal; 2 another "
                          "outcome with a point.",
                          "lpOptimize, getLpSol")) {
    if (qpy_check_count(f.count(0)) < 0 || qpy_check_count(f.count(1)) < 0) return nullptr;
    size_t n = (size_t)f.count(0), m = (size_t)f.count(1);
    std::vector<double> x(n), s(m), d(m), dj(n);
    int status = 0;
    if (f.call(QLVOgetlastbarsol_witharraysizes, x.data(), (int64_t)n, s.data(), (int64_t)m, d.data(), (int64_t)m,
               dj.data(), (int64_t)n, &status) < 0)
        return nullptr;
    return qpy_ret_tuple(x, s, d, dj, status);
}

QPY_METHOD(
    loadLPSol,
    .args = {{"x", QPY_DBLS, QPY_OPT},
             {"slack", QPY_DBLS, QPY_OPT},
             {"duals", QPY_DBLS, QPY_OPT},
             {"djs", QPY_DBLS, QPY_OPT}},
    .doc = QPY_DOC("loadLPSol(x=None, slack=None, duals=None, djs=None)",
                   "Loads an LP solution: it becomes the current solution and the start of the next LP solve.",
                   "solving", "status = problem.loadLPSol(x, slack, duals, djs)",
                   "x      column values\n  slack  row slacks (computed from x when absent)\n  duals  row duals\n  "
                   "djs    reduced costs",
                   "Returns 0 when loaded. An empty list counts as absent.", "getLpSol, loadBasis")) {
    auto arr = [&](int k) { return f.len(k) ? f.dbls(k) : nullptr; };
    int status = 0;
    if (f.call(QLVOloadlpsol_witharraysizes, arr(0), f.len(0), arr(1), f.len(1), arr(2), f.len(2), arr(3), f.len(3),
               &status) < 0)
        return nullptr;
    return qpy_ret(status);
}

#define QPY_LOADBASIS_DOC(Name, space)                                                                              \
    QPY_DOC(#Name "(rowstat, colstat)", "Loads a basis of the " space " problem.", "bases",                         \
            "problem." #Name "(rowstat, colstat)", "rowstat  one status per row\n  colstat  one status per column", \
            "Statuses 0 at lower bound, 1 basic, 2 at upper bound, 3 superbasic; exactly ROWS of them basic. "      \
            "The basis starts the next LP solve and is the current basis of BTran, FTran and pivot until then.",    \
            "getBasis, BTran")

QPY_METHOD(loadBasis, .args = {{"rowstat", QPY_INTS}, {"colstat", QPY_INTS}},
           .doc = QPY_LOADBASIS_DOC(loadBasis, "original")) {
    return f.none(f.call(QLVOloadbasis_witharraysizes, f.ints(0), f.len(0), f.ints(1), f.len(1)));
}
QPY_METHOD(loadPresolveBasis, .args = {{"rowstat", QPY_INTS}, {"colstat", QPY_INTS}},
           .doc = QPY_LOADBASIS_DOC(loadPresolveBasis, "presolved")) {
    return f.none(f.call(QLVOloadpresolvebasis_witharraysizes, f.ints(0), f.len(0), f.ints(1), f.len(1)));
}

QPY_METHOD(pivot, .args = {{"enter", QPY_PIVOT}, {"leave", QPY_PIVOT}},
           .doc = QPY_DOC("pivot(enter, leave)", "Performs one simplex pivot on the current basis.", "bases",
                          "problem.pivot(enter, leave)",
                          "enter  the variable that enters the basis\n  leave  the basic variable that leaves it "
                          "(constraints, variables or indices of the combined space)",
                          "The values are recomputed from the new basis.", "getPivots, getPivotOrder")) {
    return f.none(f.call(QLVOpivot, f.i(0), f.i(1)));
}

#define QPY_TRAN_DOC(Name, what)                                                                            \
    QPY_DOC(#Name "(vec)", what, "bases", "result = problem." #Name "(vec)",                                \
            "vec  a vector, cut or padded with zeros to ROWS entries",                                      \
            "B is the basis matrix: a_j for a basic column, e_i for a basic row (slack = rhs - activity).", \
            "BTran, FTran, sparseBTran, getPivotOrder")

QPY_METHOD(BTran, .counts = {QLVO_ROWS}, .args = {{"vec", QPY_DBLS}},
           .doc = QPY_TRAN_DOC(BTran, "Returns y with y B = vec (vec by basis position, y by row).")) {
    return tran(f, QLVObtran_witharraysizes);
}
QPY_METHOD(FTran, .counts = {QLVO_ROWS}, .args = {{"vec", QPY_DBLS}},
           .doc = QPY_TRAN_DOC(FTran, "Returns x with B x = vec (vec by row, x by basis position).")) {
    return tran(f, QLVOftran_witharraysizes);
}

#define QPY_SPARSE_DOC(Name, dense)                                                                                 \
    QPY_DOC(#Name "(val, ind)", "The sparse form of " dense ".", "bases", "val, ind = problem." #Name "(val, ind)", \
            "val  values\n  ind  their positions (0 .. ROWS-1)",                                                    \
            "Returns the nonzeros of the result and their positions.", dense ", getPivotOrder")

QPY_METHOD(sparseBTran, .counts = {QLVO_ROWS}, .args = {{"val", QPY_DBLS}, {"ind", QPY_INTS}},
           .doc = QPY_SPARSE_DOC(sparseBTran, "BTran")) {
    return sparse_tran(f, QLVOsparsebtran_witharraysizes);
}
QPY_METHOD(sparseFTran, .counts = {QLVO_ROWS}, .args = {{"val", QPY_DBLS}, {"ind", QPY_INTS}},
           .doc = QPY_SPARSE_DOC(sparseFTran, "FTran")) {
    return sparse_tran(f, QLVOsparseftran_witharraysizes);
}

QPY_METHOD(getScale, .counts = {QLVO_ROWS, QLVO_COLS},
           .doc = QPY_DOC("getScale()", "Returns the scale exponents of rows and columns.", "scaling",
                          "rowscale, colscale = problem.getScale()", "none",
                          "Each row or column is scaled by 2 to the power of its exponent; 0 where none was set.",
                          "scale")) {
    return two_int_vectors(f, QLVOgetscale_witharraysizes);
}
QPY_METHOD(getPresolveMap, .counts = {QLVO_ROWS, QLVO_COLS},
           .doc = QPY_DOC("getPresolveMap()",
                          "Returns the original index of each row and column of the presolved "
                          "problem.",
                          "presolve", "rowmap, colmap = problem.getPresolveMap()", "none",
                          "The presolved problem of this library is the original one: the identity.", "presolveRow")) {
    return two_int_vectors(f, QLVOgetpresolvemap_witharraysizes);
}
QPY_METHOD(getPivotOrder, .counts = {QLVO_ROWS},
           .doc = QPY_DOC("getPivotOrder()", "Returns the basic variable of each basis position.", "bases",
                          "order = problem.getPivotOrder()", "none",
                          "Indices of the combined space: row i as i, column j as ROWS + SPAREROWS + j.",
                          "BTran, FTran, getBasis")) {
    if (qpy_check_count(f.count(0)) < 0) return nullptr;
    std::vector<int> order((size_t)f.count(0));
    if (f.call(QLVOgetpivotorder_witharraysizes, order.data(), (int64_t)order.size()) < 0) return nullptr;
    return qpy_ret(order);
}

PyMethodDef qpy_problem_basis_methods[] = {
    QPY_ROW(getInfeas), QPY_ROW(getScaledInfeas), QPY_ROW(getUnbVec),         QPY_ROW(getLastBarSol),
    QPY_ROW(loadLPSol), QPY_ROW(loadBasis),       QPY_ROW(loadPresolveBasis), QPY_ROW(pivot),
    QPY_ROW(BTran),     QPY_ROW(FTran),           QPY_ROW(sparseBTran),       QPY_ROW(sparseFTran),
    QPY_ROW(getScale),  QPY_ROW(getPresolveMap),  QPY_ROW(getPivotOrder),     {nullptr, nullptr, 0, nullptr}};
