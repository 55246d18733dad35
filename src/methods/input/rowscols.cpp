// Rows, columns and sets added or deleted from arrays with the three object lists kept in step
// (addRows, addCols, addSets, delRows, delCols, delSets; the variables of new columns are owed until
// the list is read), and the methods that change or name rows and
// columns without touching the lists (chgColType, addNames, loadSecureVecs).
#include "methods/input/input.h"

#include "problem/problem_model.h"

#include <climits>

#define QPY_A(k, ptr) f.ptr(k), f.len(k)

// The objects of n new rows or sets are appended before the library call and kept only when it
// succeeds (the manager withdraws them otherwise).
template <class Manager, class Call> static PyObject *add_with_objects(qpy_frame &f, int64_t n, Call call) {
    Manager m(f.problem());
    m.addObjs((Py_ssize_t)n);
    if (call() < 0) return nullptr;
    m.commit();
    Py_RETURN_NONE;
}

QPY_METHOD(addRows, .flags = QPY_M_UNLINKED | QPY_M_CHANGES,
           .args = {{"rowtype", QPY_CHARS},
                    {"rhs", QPY_DBLS},
                    {"rng", QPY_DBLS, QPY_OPT},
                    {"start", QPY_INT64S, QPY_OPT},
                    {"colind", QPY_COLS, QPY_OPT},
                    {"rowcoef", QPY_DBLS, QPY_OPT}},
           .same = {{0, 1, 2}, {4, 5}},
           .doc = "addRows(rowtype, rhs, rng=None, start=None, colind=None, rowcoef=None)\n"
                  "Purpose: adds rows, and a constraint object for each, at the end of the problem.\n"
                  "Topic areas: problem input.\n"
                  "Arguments: rowtype 'L', 'G', 'E', 'R', 'N' per row; rhs; rng (range of 'R' rows); start "
                  "(offset of each row's first coefficient in colind/rowcoef); colind, rowcoef.\n"
                  "Further information: the new constraints are kept only when the library accepted the rows.\n"
                  "Related topics: addCols, delRows, addConstraint.") {
    return add_with_objects<ConstraintManager>(f, f.n(0), [&] {
        return f.call(QLVOaddrows64_witharraysizes, (int)f.n(0), f.n(1), QPY_A(0, chars), QPY_A(1, dbls),
                      QPY_A(2, dbls), QPY_A(3, int64s), QPY_A(4, ints), QPY_A(5, dbls));
    });
}

QPY_METHOD(addCols, .flags = QPY_M_UNLINKED | QPY_M_CHANGES,
           .args = {{"objcoef", QPY_DBLS, QPY_OPT},
                    {"start", QPY_INT64S, QPY_OPT},
                    {"rowind", QPY_ROWS, QPY_OPT},
                    {"rowcoef", QPY_DBLS, QPY_OPT},
                    {"lb", QPY_DBLS, QPY_OPT},
                    {"ub", QPY_DBLS, QPY_OPT}},
           .same = {{0, 4, 5}, {2, 3}},
           .doc = "addCols(objcoef=None, start=None, rowind=None, rowcoef=None, lb=None, ub=None)\n"
                  "Purpose: adds continuous columns, and a variable object for each, at the end of the problem.\n"
                  "Topic areas: problem input.\n"
                  "Arguments: objcoef; start (offset of each column's first coefficient); rowind, rowcoef; lb, "
                  "ub (default 0 and infinity). The number of columns is the length of objcoef, lb or ub.\n"
                  "Related topics: addRows, delCols, addVariable.") {
    // The variables of the new columns are owed, made when the variable list is next read.
    if (f.call(QLVOaddcols64_witharraysizes, (int)f.n(0), f.n(1), QPY_A(0, dbls), QPY_A(1, int64s), QPY_A(2, ints),
               QPY_A(3, dbls), QPY_A(4, dbls), QPY_A(5, dbls)) < 0)
        return nullptr;
    problem_oweVars(f.problem(), f.n(0));
    Py_RETURN_NONE;
}

QPY_METHOD(addSets, .flags = QPY_M_UNLINKED | QPY_M_CHANGES,
           .args = {{"settype", QPY_CHARS}, {"start", QPY_INT64S}, {"colind", QPY_COLS}, {"refval", QPY_DBLS}},
           .same = {{2, 3}},
           .doc = "addSets(settype, start, colind, refval)\n"
                  "Purpose: adds special ordered sets, and an SOS object for each, at the end of the problem.\n"
                  "Topic areas: problem input.\n"
                  "Arguments: settype '1' or '2' per set; start (offset of each set's first member); colind, "
                  "refval (member columns and their reference values).\n"
                  "Related topics: delSets, addSOS.") {
    return add_with_objects<SOSManager>(f, f.len(0), [&] {
        return f.call(QLVOaddsets64_witharraysizes, (int)f.len(0), f.n(0), QPY_A(0, chars), QPY_A(1, int64s),
                      QPY_A(2, ints), QPY_A(3, dbls));
    });
}

// Deletion: indices checked and made distinct before the library call, then the deleted objects
// detached and the survivors renumbered (kind 0 rows, 1 columns, 2 sets).
static PyObject *delete_body(qpy_frame &f, int kind) {
    problem_s *p = f.problem();
    PyObject *list = problem_kindList(p, kind);
    if (!list) return nullptr;
    std::vector<int> idx(f.ints(0), f.ints(0) + f.len(0));
    if (problem_deleteIndices(p, std::move(idx), list, nullptr, kind, true) < 0) return nullptr;
    Py_RETURN_NONE;
}

QPY_METHOD(delRows, .flags = QPY_M_UNLINKED | QPY_M_CHANGES, .args = {{"rowind", QPY_ROWS}},
           .doc = "delRows(rowind)\nPurpose: deletes rows; their constraint objects are deleted and the others "
                  "renumbered to their new rows.\nTopic areas: problem input.\nArguments: rowind, the rows "
                  "(indices, constraints or names; a repeated row is deleted once).\nRelated topics: addRows, "
                  "delConstraint.") {
    return delete_body(f, 0);
}

QPY_METHOD(delCols, .flags = QPY_M_UNLINKED | QPY_M_CHANGES, .args = {{"colind", QPY_COLS}},
           .doc = "delCols(colind)\nPurpose: deletes columns; their variable objects are deleted and the others "
                  "renumbered.\nTopic areas: problem input.\nArguments: colind, the columns (indices, variables or "
                  "names; a repeated column is deleted once).\nRelated topics: addCols, delVariable.") {
    return delete_body(f, 1);
}

QPY_METHOD(delSets, .flags = QPY_M_UNLINKED | QPY_M_CHANGES, .args = {{"setind", QPY_SETS}},
           .doc = "delSets(setind)\nPurpose: deletes sets; their SOS objects are deleted and the others "
                  "renumbered.\nTopic areas: problem input.\nArguments: setind, the sets (indices, SOS objects or "
                  "names).\nRelated topics: addSets, delSOS.") {
    return delete_body(f, 2);
}

QPY_METHOD(chgColType, .args = {{"colind", QPY_COLS}, {"coltype", QPY_CHARS}}, .same = {{0, 1}},
           .doc = "chgColType(colind, coltype)\nPurpose: changes column types.\nTopic areas: problem input.\n"
                  "Arguments: colind; coltype 'C' continuous, 'B' binary, 'I' integer, 'S' semi-continuous, 'R' "
                  "semi-integer, 'P' partial integer.\nRelated topics: chgBounds, chgGlbLimit.") {
    return f.none(f.call(QLVOchgcoltype_witharraysizes, (int)f.n(0), QPY_A(0, ints), QPY_A(1, chars)));
}

QPY_METHOD(addNames, .flags = QPY_M_CHANGES,
           .args = {{"type", QPY_INT}, {"names", QPY_NAMES}, {"first", QPY_INT, QPY_OPT}, {"last", QPY_INT, QPY_OPT}},
           .doc = "addNames(type, names, first=0, last=None)\nPurpose: names the items first..last of a name "
                  "space.\nTopic areas: problem input.\nArguments: type 1 rows, 2 columns, 3 sets, 4 "
                  "piecewise-linear constraints, 5 general constraints, 6 objectives, 7 user functions; names, a "
                  "list of str; last defaults to the space's last item.\nRelated topics: getNameList.") {
    int type = f.i(0), last;
    if (f.nnames(1) > INT_MAX) {
        PyErr_SetString(qpy_interf_exc, "Too many strings provided");
        return nullptr;
    }
    if (f.has(3))
        last = f.i(3);
    else if (qpy_defaultLastIndex(f.problem(), type, &last) < 0)
        return nullptr;
    return f.none(f.call(QLVOaddnames_witharraysizes, type, f.names(1), f.nbytes(1), f.nnames(1), f.i(2, 0), last));
}

QPY_METHOD(loadSecureVecs, .flags = QPY_M_CHANGES,
           .args = {{"rowind", QPY_ROWS, QPY_OPT}, {"colind", QPY_COLS, QPY_OPT}},
           .doc = "loadSecureVecs(rowind=None, colind=None)\nPurpose: marks rows and columns that presolve must "
                  "keep.\nTopic areas: problem input.\nRelated topics: loadDelayedRows.") {
    return f.none(
        f.call(QLVOloadsecurevecs_witharraysizes, (int)f.len(0), (int)f.len(1), QPY_A(0, ints), QPY_A(1, ints)));
}

PyMethodDef qpy_problem_rowscols_methods[] = {
    QPY_ROW(addRows), QPY_ROW(addCols),    QPY_ROW(addSets),  QPY_ROW(delRows),        QPY_ROW(delCols),
    QPY_ROW(delSets), QPY_ROW(chgColType), QPY_ROW(addNames), QPY_ROW(loadSecureVecs), {nullptr, nullptr, 0, nullptr}};
