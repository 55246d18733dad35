// Whole-problem loading: loadLP, loadQP, loadMIQP, loadMIP, loadQCQP, loadMIQCQP. One body serves the
// six; each row lists its keywords (the groups of the superset that it takes, in order), and the body
// finds the groups by their positions.
#include "methods/input/input.h"

namespace {

// Positions of the optional groups among a member's keywords (-1: the member has none).
struct load_groups {
    int qp, qc, mip;
};

// (array, count) of argument k; absent: null and 0.
#define QPY_A(k, ptr) f.ptr(k), f.len(k)

PyObject *load_body(qpy_frame &f, load_groups g) {
    const int nrows = (int)f.n(0), ncols = (int)f.n(1);
    const int q = g.qp, c = g.qc, e = g.mip;
    const int gq = 2, gc = 2 + (q >= 0), ge = gc + (c >= 0);  // length-group numbers
    // The arguments every member passes, then each group in its place.
#define QPY_LP_ARGS                                                                                          \
    f.s(0), ncols, nrows, QPY_A(1, chars), QPY_A(2, dbls), QPY_A(3, dbls), QPY_A(4, dbls), QPY_A(5, int64s), \
        QPY_A(6, ints), QPY_A(7, ints), QPY_A(8, dbls), QPY_A(9, dbls), QPY_A(10, dbls)
#define QPY_QP_ARGS f.n(gq), QPY_A(q, ints), QPY_A(q + 1, ints), QPY_A(q + 2, dbls)
#define QPY_QC_ARGS \
    (int)f.n(gc), QPY_A(c, ints), QPY_A(c + 1, int64s), QPY_A(c + 2, ints), QPY_A(c + 3, ints), QPY_A(c + 4, dbls)
#define QPY_MIP_ARGS                                                                                               \
    (int)f.n(ge), (int)f.len(e + 3), QPY_A(e, chars), QPY_A(e + 1, ints), QPY_A(e + 2, dbls), QPY_A(e + 3, chars), \
        QPY_A(e + 4, int64s), QPY_A(e + 5, ints), QPY_A(e + 6, dbls)
    int rc;
    if (c >= 0 && e >= 0)
        rc = f.call(QLVOloadmiqcqp64_witharraysizes, QPY_LP_ARGS, QPY_QP_ARGS, QPY_QC_ARGS, QPY_MIP_ARGS);
    else if (c >= 0)
        rc = f.call(QLVOloadqcqp64_witharraysizes, QPY_LP_ARGS, QPY_QP_ARGS, QPY_QC_ARGS);
    else if (q >= 0 && e >= 0)
        rc = f.call(QLVOloadmiqp64_witharraysizes, QPY_LP_ARGS, QPY_QP_ARGS, QPY_MIP_ARGS);
    else if (q >= 0)
        rc = f.call(QLVOloadqp64_witharraysizes, QPY_LP_ARGS, QPY_QP_ARGS);
    else if (e >= 0)
        rc = f.call(QLVOloadmip64_witharraysizes, QPY_LP_ARGS, QPY_MIP_ARGS);
    else
        rc = f.call(QLVOloadlp64_witharraysizes, QPY_LP_ARGS);
#undef QPY_LP_ARGS
#undef QPY_QP_ARGS
#undef QPY_QC_ARGS
#undef QPY_MIP_ARGS
    if (rc < 0) return nullptr;
    problem_afterReload(f.problem());
    Py_RETURN_NONE;
}

}  // namespace

// Keywords of the groups (every argument optional), and their length rules.
#define QPY_LP_KW                                                                                     \
    {"probname", QPY_STR, QPY_OPT}, {"rowtype", QPY_CHARS, QPY_OPT}, {"rhs", QPY_DBLS, QPY_OPT},      \
        {"rng", QPY_DBLS, QPY_OPT}, {"objcoef", QPY_DBLS, QPY_OPT}, {"start", QPY_INT64S, QPY_OPT},   \
        {"collen", QPY_INTS, QPY_OPT}, {"rowind", QPY_ROWS, QPY_OPT}, {"rowcoef", QPY_DBLS, QPY_OPT}, \
        {"lb", QPY_DBLS, QPY_OPT}, {                                                                  \
        "ub", QPY_DBLS, QPY_OPT                                                                       \
    }
#define QPY_QP_KW \
    {"objqcol1", QPY_COLS, QPY_OPT}, {"objqcol2", QPY_COLS, QPY_OPT}, { "objqcoef", QPY_DBLS, QPY_OPT }
#define QPY_QC_KW                                                                                         \
    {"qrowind", QPY_ROWS, QPY_OPT}, {"nrowqcoefs", QPY_INT64S, QPY_OPT}, {"rowqcol1", QPY_COLS, QPY_OPT}, \
        {"rowqcol2", QPY_COLS, QPY_OPT}, {                                                                \
        "rowqcoef", QPY_DBLS, QPY_OPT                                                                     \
    }
#define QPY_MIP_KW                                                                                           \
    {"coltype", QPY_CHARS, QPY_OPT}, {"entind", QPY_COLS, QPY_OPT}, {"limit", QPY_DBLS, QPY_OPT},            \
        {"settype", QPY_CHARS, QPY_OPT}, {"setstart", QPY_INT64S, QPY_OPT}, {"setind", QPY_COLS, QPY_OPT}, { \
        "refval", QPY_DBLS, QPY_OPT                                                                          \
    }
#define QPY_LP_SAME \
    {1, 2, 3}, { 4, 9, 10 }
#define QPY_QP_SAME(q) \
    { q, q + 1, q + 2 }
#define QPY_QC_SAME(c) \
    { c, c + 1 }
#define QPY_MIP_SAME(e) \
    { e, e + 1, e + 2 }

#define QPY_LOAD_DOC(sig, what)                                                                                      \
    sig "\nPurpose: replaces the whole problem by " what " given in column-wise arrays; every variable, constraint " \
        "and SOS the problem held is deleted and new ones are made for the new columns, rows and sets.\n"            \
        "Topic areas: problem input.\nArguments: every argument is optional. rowtype 'L', 'G', 'E', 'R', 'N'; "      \
        "rhs, rng; objcoef; start (offsets of each column's first element, one more than the columns without "       \
        "collen); collen; rowind, rowcoef; lb, ub (default 0 and infinity). Quadratic objective: objqcol1, "         \
        "objqcol2, objqcoef (upper triangle, 1/2 x'Qx). Quadratic rows: qrowind, nrowqcoefs, rowqcol1, rowqcol2, "   \
        "rowqcoef. Entities: coltype ('B', 'I', 'P', 'S', 'R'), entind, limit; sets: settype ('1', '2'), setstart "  \
        "(with a closing entry), setind, refval.\nRelated topics: addRows, addCols, readProb."

QPY_METHOD(loadLP, .flags = QPY_M_CHANGES, .args = {QPY_LP_KW}, .same = {QPY_LP_SAME},
           .doc = QPY_LOAD_DOC("loadLP(probname='', rowtype=None, rhs=None, rng=None, objcoef=None, start=None, "
                               "collen=None, rowind=None, rowcoef=None, lb=None, ub=None)",
                               "a linear problem")) {
    return load_body(f, {-1, -1, -1});
}

QPY_METHOD(loadQP, .flags = QPY_M_CHANGES, .args = {QPY_LP_KW, QPY_QP_KW}, .same = {QPY_LP_SAME, QPY_QP_SAME(11)},
           .doc = QPY_LOAD_DOC("loadQP(probname='', ..., objqcol1=None, objqcol2=None, objqcoef=None)",
                               "a problem with a quadratic objective")) {
    return load_body(f, {11, -1, -1});
}

QPY_METHOD(loadMIQP, .flags = QPY_M_CHANGES, .args = {QPY_LP_KW, QPY_QP_KW, QPY_MIP_KW},
           .same = {QPY_LP_SAME, QPY_QP_SAME(11), QPY_MIP_SAME(14)},
           .doc = QPY_LOAD_DOC("loadMIQP(probname='', ..., objqcoef=None, coltype=None, entind=None, limit=None, "
                               "settype=None, setstart=None, setind=None, refval=None)",
                               "a mixed-integer problem with a quadratic objective")) {
    return load_body(f, {11, -1, 14});
}

QPY_METHOD(loadMIP, .flags = QPY_M_CHANGES, .args = {QPY_LP_KW, QPY_MIP_KW}, .same = {QPY_LP_SAME, QPY_MIP_SAME(11)},
           .doc = QPY_LOAD_DOC("loadMIP(probname='', ..., ub=None, coltype=None, entind=None, limit=None, "
                               "settype=None, setstart=None, setind=None, refval=None)",
                               "a mixed-integer linear problem")) {
    return load_body(f, {-1, -1, 11});
}

QPY_METHOD(loadQCQP, .flags = QPY_M_CHANGES, .args = {QPY_LP_KW, QPY_QP_KW, QPY_QC_KW},
           .same = {QPY_LP_SAME, QPY_QP_SAME(11), QPY_QC_SAME(14)},
           .doc = QPY_LOAD_DOC("loadQCQP(probname='', ..., objqcoef=None, qrowind=None, nrowqcoefs=None, "
                               "rowqcol1=None, rowqcol2=None, rowqcoef=None)",
                               "a problem with a quadratic objective and quadratic rows")) {
    return load_body(f, {11, 14, -1});
}

QPY_METHOD(loadMIQCQP, .flags = QPY_M_CHANGES, .args = {QPY_LP_KW, QPY_QP_KW, QPY_QC_KW, QPY_MIP_KW},
           .same = {QPY_LP_SAME, QPY_QP_SAME(11), QPY_QC_SAME(14), QPY_MIP_SAME(19)},
           .doc = QPY_LOAD_DOC("loadMIQCQP(probname='', ..., rowqcoef=None, coltype=None, ..., refval=None)",
                               "a mixed-integer problem with quadratic objective and rows")) {
    return load_body(f, {11, 14, 19});
}

PyMethodDef qpy_problem_load_methods[] = {QPY_ROW(loadLP),
                                          QPY_ROW(loadQP),
                                          QPY_ROW(loadMIQP),
                                          QPY_ROW(loadMIP),
                                          QPY_ROW(loadQCQP),
                                          QPY_ROW(loadMIQCQP),
                                          {nullptr, nullptr, 0, nullptr}};
