// Irreducible infeasible sets and infeasibility repair.
#include "methods/solve/queries.h"

QPY_METHOD(clearIIS,
           .doc = QPY_DOC("clearIIS()", "Discards the irreducible infeasible sets found.", "infeasibility analysis",
                          "problem.clearIIS()", "none", "IISStatus then reports -1.", "firstIIS, IISStatus")) {
    return f.none(f.call(QLVOiisclear));
}

QPY_METHOD(firstIIS, .flags = QPY_M_SOLVE, .args = {{"mode", QPY_INT}},
           .doc = QPY_DOC("firstIIS(mode)", "Starts the search for irreducible infeasible sets (IIS).",
                          "infeasibility analysis", "status = problem.firstIIS(mode)",
                          "mode  0 stop after the initial infeasible subproblem (set 0), 1 or 2 find one set",
                          "status: 0 found, 1 the problem is feasible, 2 error, 3 interrupted. Sets are numbered from "
                          "1; set 0 is the initial subproblem.",
                          "nextIIS, IISAll, getIISData")) {
    int status = 2;
    if (f.call(QLVOiisfirst, f.i(0), &status) < 0) return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(nextIIS, .flags = QPY_M_SOLVE,
           .doc = QPY_DOC("nextIIS()", "Finds an irreducible infeasible set other than those found.",
                          "infeasibility analysis", "status = problem.nextIIS()", "none",
                          "status: 0 found, 1 no further set (or feasible when no search preceded), 2 error.",
                          "firstIIS, IISAll")) {
    int status = 2;
    if (f.call(QLVOiisnext, &status) < 0) return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(IISAll, .flags = QPY_M_SOLVE,
           .doc = QPY_DOC("IISAll()", "Finds every irreducible infeasible set (up to 100).", "infeasibility analysis",
                          "problem.IISAll()", "none", "IISStatus reports how many were found.",
                          "firstIIS, IISStatus")) {
    return f.none(f.call(QLVOiisall));
}

QPY_METHOD(printIIS, .args = {{"iis", QPY_INT}},
           .doc = QPY_DOC("printIIS(iis)", "Prints an irreducible infeasible set.", "infeasibility analysis",
                          "problem.printIIS(iis)", "iis  set number (0 the initial subproblem)",
                          "Printed through the problem's messages.", "getIISData, writeIIS")) {
    return f.none(f.call(QLVOiisprint, f.i(0)));
}

QPY_METHOD(
    IISIsolations, .flags = QPY_M_SOLVE, .args = {{"iis", QPY_INT}},
    .doc = QPY_DOC("IISIsolations(iis)", "Finds which members of a set are in no other irreducible set.",
                   "infeasibility analysis", "problem.IISIsolations(iis)", "iis  set number (1 or more)",
                   "getIISData then reports 1 (in no other set), 0 (in another set) or -1 (not known) per member.",
                   "getIISData")) {
    return f.none(f.call(QLVOiisisolations, f.i(0)));
}

QPY_METHOD(
    writeIIS,
    .args = {{"iis", QPY_INT}, {"filetype", QPY_INT}, {"filename", QPY_STR, QPY_OPT}, {"flags", QPY_STR, QPY_OPT}},
    .doc = QPY_DOC("writeIIS(iis, filetype, filename=None, flags='')", "Writes an irreducible infeasible set.",
                   "infeasibility analysis, files", "problem.writeIIS(iis, filetype, filename, flags)",
                   "iis       set number\n  filetype  0 the set as a problem file (LP with flag 'l', else "
                   "MPS), 1 a comma-separated list\n  filename  default: the problem's name with '_iis<set>'\n  "
                   "flags     flags of the problem writer",
                   "The problem file holds the set's rows and bounds, every other bound free; a set with "
                   "piecewise-linear or general constraints is written as a list only.",
                   "printIIS")) {
    return f.none(f.call(QLVOiiswrite, f.i(0), f.has(2) ? f.s(2) : nullptr, f.i(1), f.s(3)));
}

QPY_METHOD(IISStatus,
           .doc = QPY_DOC("IISStatus()", "Returns the statistics of the irreducible infeasible sets found.",
                          "infeasibility analysis",
                          "count, rowsizes, colsizes, suminfeas, numinfeas = problem.IISStatus()", "none",
                          "count sets found (-1 before any search); lists of count + 1 entries indexed by set number "
                          "(0 the initial subproblem): rows, bounds, the least total violation of the set's members, "
                          "the number of members violated then.",
                          "firstIIS, getIISData")) {
    int c = -1;
    if (f.call(QLVOiisstatus_witharraysizes, &c, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0) < 0)
        return nullptr;
    if (c < -1) return qpy_check_count(c), nullptr;
    size_t n = (size_t)(c + 1);
    std::vector<int> rs(n), cs(n), ni(n);
    std::vector<double> si(n);
    if (f.call(QLVOiisstatus_witharraysizes, &c, rs.data(), (int64_t)n, cs.data(), (int64_t)n, si.data(), (int64_t)n,
               ni.data(), (int64_t)n) < 0)
        return nullptr;
    // the lists as sized before the call, whatever the second call reported
    return qpy_ret_tuple((int)n - 1, rs, cs, si, ni);
}

QPY_METHOD(getIISData, .args = {{"iis", QPY_INT}},
           .doc = QPY_DOC("getIISData(iis)", "Returns the members of an irreducible infeasible set.",
                          "infeasibility analysis",
                          "rowind, bndind, rowtype, bndtype, duals, djs, isolrows, isolbnds = problem.getIISData(iis)",
                          "iis  set number (0 the initial subproblem)",
                          "Row kinds L, G, E, W (piecewise-linear constraint) and X (general constraint, both "
                          "numbered in their own lists); bound kinds U, L, F (fixed: both bounds), B binary and I "
                          "integer (integrality); duals and djs the Farkas multipliers; isolations -1 unknown, 0, 1. "
                          "A W or X member brings the bounds its encoding needs.",
                          "IISStatus, IISIsolations")) {
    int nr = 0, nb = 0, k = f.i(0);
    if (f.call(QLVOgetiisdata_witharraysizes, k, &nr, &nb, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0) < 0 ||
        qpy_check_count(nr) < 0 || qpy_check_count(nb) < 0)
        return nullptr;
    size_t r = (size_t)nr, b = (size_t)nb;
    std::vector<int> ri(r), bi(b);
    std::vector<char> rt(r), bt(b);
    std::vector<double> du(r), dj(b);
    std::vector<signed char> ir(r), ib(b);
    if (f.call(QLVOgetiisdata_witharraysizes, k, &nr, &nb, ri.data(), (int64_t)r, bi.data(), (int64_t)b, rt.data(),
               (int64_t)r, bt.data(), (int64_t)b, du.data(), (int64_t)r, dj.data(), (int64_t)b, ir.data(), (int64_t)r,
               ib.data(), (int64_t)b) < 0)
        return nullptr;
    return qpy_ret_tuple(ri, bi, rt, bt, du, dj, ir, ib);
}

#define QPY_REPAIR_DOC                                                                                       \
    "lepref, gepref  preference of relaxing each row's <= and >= side (0: not relaxed; negative: quadratic " \
    "penalty)\n  lbpref, ubpref  the same for each column's lower and upper bound\n  "
#define QPY_REPAIR_FURTHER                                                                                            \
    "The penalty of a violation is 1/preference per unit. Phase 1 minimises the total penalty; phase 2 ('o' the "     \
    "problem's sense, 'x' maximise, 'n' minimise, 'f' skip; 'i'/'a' analyse an infeasible relaxation with one / all " \
    "IIS) optimises the objective with the penalty within (1 + delta) of its minimum. The model is unchanged; the "   \
    "relaxed solution becomes the current solution. status: 0 relaxed optimum, 1 relaxation infeasible, 2 "           \
    "unbounded, 3 phase 2 not optimal, 4 error, 5 numerical trouble, 6 analysis asked but the relaxation is feasible."

QPY_METHOD(repairWeightedInfeas, .flags = QPY_M_SOLVE,
           .args = {{"lepref", QPY_DBLS},
                    {"gepref", QPY_DBLS},
                    {"lbpref", QPY_DBLS},
                    {"ubpref", QPY_DBLS},
                    {"phase2", QPY_CHAR},
                    {"delta", QPY_DBL},
                    {"flags", QPY_STR}},
           .doc = QPY_DOC("repairWeightedInfeas(lepref, gepref, lbpref, ubpref, phase2, delta, flags)",
                          "Finds a least relaxation of an infeasible problem, weighted per row side and bound.",
                          "infeasibility repair",
                          "status = problem.repairWeightedInfeas(lepref, gepref, lbpref, ubpref, phase2, delta, flags)",
                          QPY_REPAIR_DOC
                          "phase2  o, x, n, f, i or a\n  delta   relative slack of the violation in phase "
                          "2\n  flags   optimisation flags of the solves",
                          QPY_REPAIR_FURTHER, "repairWeightedInfeasBounds, repairInfeas, firstIIS")) {
    int status = 4;
    if (f.call(QLVOrepairweightedinfeas_witharraysizes, &status, f.dbls(0), f.len(0), f.dbls(1), f.len(1), f.dbls(2),
               f.len(2), f.dbls(3), f.len(3), f.c(4), f.d(5), f.s(6)) < 0)
        return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(repairWeightedInfeasBounds, .flags = QPY_M_SOLVE,
           .args = {{"lepref", QPY_DBLS},
                    {"gepref", QPY_DBLS},
                    {"lbpref", QPY_DBLS},
                    {"ubpref", QPY_DBLS},
                    {"lerelax", QPY_DBLS},
                    {"gerelax", QPY_DBLS},
                    {"lbrelax", QPY_DBLS},
                    {"ubrelax", QPY_DBLS},
                    {"phase2", QPY_CHAR},
                    {"delta", QPY_DBL},
                    {"flags", QPY_STR}},
           .doc = QPY_DOC("repairWeightedInfeasBounds(lepref, gepref, lbpref, ubpref, lerelax, gerelax, lbrelax, "
                          "ubrelax, phase2, delta, flags)",
                          "As repairWeightedInfeas, with a cap on each relaxation.", "infeasibility repair",
                          "status = problem.repairWeightedInfeasBounds(...)",
                          QPY_REPAIR_DOC
                          "lerelax, gerelax, lbrelax, ubrelax  the most each side or bound may be "
                          "relaxed (negative or 1e20: no cap)\n  phase2, delta, flags  as repairWeightedInfeas",
                          QPY_REPAIR_FURTHER, "repairWeightedInfeas")) {
    int status = 4;
    if (f.call(QLVOrepairweightedinfeasbounds_witharraysizes, &status, f.dbls(0), f.len(0), f.dbls(1), f.len(1),
               f.dbls(2), f.len(2), f.dbls(3), f.len(3), f.dbls(4), f.len(4), f.dbls(5), f.len(5), f.dbls(6), f.len(6),
               f.dbls(7), f.len(7), f.c(8), f.d(9), f.s(10)) < 0)
        return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(
    repairInfeas, .flags = QPY_M_SOLVE,
    .args = {{"penalty", QPY_CHAR},
             {"phase2", QPY_CHAR},
             {"flags", QPY_CHAR},
             {"lepref", QPY_DBL},
             {"gepref", QPY_DBL},
             {"lbpref", QPY_DBL},
             {"ubpref", QPY_DBL},
             {"delta", QPY_DBL}},
    .doc = QPY_DOC("repairInfeas(penalty, phase2, flags, lepref, gepref, lbpref, ubpref, delta)",
                   "As repairWeightedInfeas with one preference for every row side or bound of a kind.",
                   "infeasibility repair",
                   "status = problem.repairInfeas(penalty, phase2, flags, lepref, gepref, lbpref, ubpref, delta)",
                   "penalty  'c' (1/preference) or 's' (the same: the model is never scaled)\n  phase2   as "
                   "repairWeightedInfeas\n  flags    one optimisation flag letter\n  lepref, gepref, lbpref, "
                   "ubpref  preferences\n  delta    as repairWeightedInfeas",
                   QPY_REPAIR_FURTHER, "repairWeightedInfeas")) {
    int status = 4;
    if (f.call(QLVOrepairinfeas, &status, f.c(0), f.c(1), f.c(2), f.d(3), f.d(4), f.d(5), f.d(6), f.d(7)) < 0)
        return nullptr;
    return qpy_ret(status);
}

PyMethodDef qpy_problem_iis_methods[] = {QPY_ROW(clearIIS),
                                         QPY_ROW(firstIIS),
                                         QPY_ROW(nextIIS),
                                         QPY_ROW(IISAll),
                                         QPY_ROW(printIIS),
                                         QPY_ROW(IISIsolations),
                                         QPY_ROW(writeIIS),
                                         QPY_ROW(IISStatus),
                                         QPY_ROW(getIISData),
                                         QPY_ROW(repairWeightedInfeas),
                                         QPY_ROW(repairWeightedInfeasBounds),
                                         QPY_ROW(repairInfeas),
                                         {nullptr, nullptr, 0, nullptr}};
