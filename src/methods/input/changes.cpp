// Changes of the problem in place: objective, right-hand sides, ranges, row types, limits, bounds and
// matrix coefficients (the parallel-list family), single coefficients, row flags, fixing of MIP
// entities, scaling; quadratic parts, objectives of a multi-objective problem and the sense.
#include "methods/input/input.h"

#include "problem/problem_model.h"

#define QPY_A(k, ptr) f.ptr(k), f.len(k)
#define QPY_CHG_DOC(sig, what) \
    sig "\nPurpose: " what "\nTopic areas: problem editing.\nRelated topics: the other chg methods."

// The family of an index list and one or two value lists of the same length.
#define QPY_CHG2(Name, fn, ikw, ikind, vkw, vkind, vptr, docstr)                                                      \
    QPY_METHOD(Name, .flags = QPY_M_CHANGES, .args = {{ikw, ikind}, {vkw, vkind}}, .same = {{0, 1}}, .doc = docstr) { \
        return f.none(f.call(fn, (int)f.n(0), QPY_A(0, ints), QPY_A(1, vptr)));                                       \
    }

QPY_CHG2(chgObj, QLVOchgobj_witharraysizes, "colind", QPY_COLS, "objcoef", QPY_DBLS, dbls,
         QPY_CHG_DOC("chgObj(colind, objcoef)",
                     "changes objective coefficients; column -1 is the objective's constant."))
QPY_CHG2(chgRHS, QLVOchgrhs_witharraysizes, "rowind", QPY_ROWS, "rhs", QPY_DBLS, dbls,
         QPY_CHG_DOC("chgRHS(rowind, rhs)", "changes right-hand sides."))
QPY_CHG2(chgRHSRange, QLVOchgrhsrange_witharraysizes, "rowind", QPY_ROWS, "rng", QPY_DBLS, dbls,
         QPY_CHG_DOC("chgRHSRange(rowind, rng)", "makes rows range rows: activity in [rhs - rng, rhs]."))
QPY_CHG2(chgRowType, QLVOchgrowtype_witharraysizes, "rowind", QPY_ROWS, "rowtype", QPY_CHARS, chars,
         QPY_CHG_DOC("chgRowType(rowind, rowtype)", "changes row types ('L', 'G', 'E', 'R', 'N')."))
QPY_CHG2(chgGlbLimit, QLVOchgglblimit_witharraysizes, "colind", QPY_COLS, "limit", QPY_DBLS, dbls,
         QPY_CHG_DOC("chgGlbLimit(colind, limit)",
                     "changes the integer limit of partial integers and the threshold of semi-continuous columns."))

// On the problem a callback is given, only a node callback of the library's own search takes the
// change (it narrows that node); elsewhere the library refuses it, and so does this method.
QPY_METHOD(chgBounds, .flags = QPY_M_CHANGES | QPY_M_NODE,
           .args = {{"colind", QPY_COLS}, {"bndtype", QPY_CHARS}, {"bndval", QPY_DBLS}}, .same = {{0, 1, 2}},
           .doc = QPY_CHG_DOC("chgBounds(colind, bndtype, bndval)",
                              "changes column bounds: bndtype 'U' upper, 'L' lower, 'B' both (fixes the column); "
                              "inside a node callback of the library's own search it narrows that node.")) {
    if (f.problem()->parent) {
        int rc = QLVOchgbounds_witharraysizes(qpy_problem_handle(f.problem()), (int)f.n(0), QPY_A(0, ints),
                                              QPY_A(1, chars), QPY_A(2, dbls));
        if (rc == kQlvoErrDuringSolve) {
            PyErr_Format(qpy_interf_exc, "problem.chgBounds is not allowed during a solve (on the problem given to a callback)");
            return nullptr;
        }
        if (rc == 0) return Py_NewRef(Py_None);
    }
    return f.none(f.call(QLVOchgbounds_witharraysizes, (int)f.n(0), QPY_A(0, ints), QPY_A(1, chars), QPY_A(2, dbls)));
}

QPY_METHOD(chgMCoef, .flags = QPY_M_CHANGES,
           .args = {{"rowind", QPY_ROWS}, {"colind", QPY_COLS}, {"rowcoef", QPY_DBLS}}, .same = {{0, 1, 2}},
           .doc = QPY_CHG_DOC("chgMCoef(rowind, colind, rowcoef)", "changes matrix coefficients (0 removes one).")) {
    return f.none(f.call(QLVOchgmcoef64_witharraysizes, f.n(0), QPY_A(0, ints), QPY_A(1, ints), QPY_A(2, dbls)));
}

QPY_METHOD(chgCoef, .flags = QPY_M_CHANGES, .args = {{"row", QPY_ROW}, {"col", QPY_COL}, {"coef", QPY_DBL}},
           .doc = QPY_CHG_DOC("chgCoef(row, col, coef)", "changes one matrix coefficient (0 removes it).")) {
    return f.none(f.call(QLVOchgcoef, f.i(0), f.i(1), f.d(2)));
}

QPY_METHOD(clearRowFlags, .flags = QPY_M_CHANGES, .counts = {QLVO_ROWS},
           .args = {{"flags", QPY_INTS}, {"first", QPY_ROW, QPY_OPT}, {"last", QPY_ROW, QPY_OPT}},
           .doc = QPY_CHG_DOC("clearRowFlags(flags, first=0, last=ROWS-1)",
                              "clears row flags (RowFlag bits: delayed row, model cut) of the rows first..last.")) {
    return f.none(
        f.call(QLVOclearrowflags_witharraysizes, f.ints(0), f.len(0), f.i(1, 0), f.i(2, (int)f.count(0) - 1)));
}

QPY_METHOD(fixMIPEntities, .flags = QPY_M_CHANGES, .args = {{"options", QPY_INT}},
           .doc = QPY_CHG_DOC("fixMIPEntities(options)",
                              "fixes the MIP entities at their values in the current solution (options bit 0: round "
                              "fractional values, bit 1: keep piecewise-linear and general constraints).")) {
    return f.none(f.call(QLVOfixmipentities, f.i(0)));
}

QPY_METHOD(scale, .flags = QPY_M_CHANGES, .args = {{"rowscale", QPY_INTS}, {"colscale", QPY_INTS}},
           .doc = QPY_CHG_DOC("scale(rowscale, colscale)",
                              "gives power-of-two scale exponents of every row and column (kept; results are always "
                              "reported unscaled).")) {
    return f.none(f.call(QLVOscale_witharraysizes, QPY_A(0, ints), QPY_A(1, ints)));
}

/* Quadratic parts and objectives. */

QPY_METHOD(chgQObj, .flags = QPY_M_CHANGES,
           .args = {{"objqcol1", QPY_COL}, {"objqcol2", QPY_COL}, {"objqcoef", QPY_DBL}},
           .doc = QPY_CHG_DOC("chgQObj(objqcol1, objqcol2, objqcoef)",
                              "sets one coefficient of the quadratic objective (upper triangle, 1/2 x'Qx).")) {
    return f.none(f.call(QLVOchgqobj, f.i(0), f.i(1), f.d(2)));
}

QPY_METHOD(chgMQObj, .flags = QPY_M_CHANGES,
           .args = {{"objqcol1", QPY_COLS}, {"objqcol2", QPY_COLS}, {"objqcoef", QPY_DBLS}}, .same = {{0, 1, 2}},
           .doc = QPY_CHG_DOC("chgMQObj(objqcol1, objqcol2, objqcoef)",
                              "sets coefficients of the quadratic objective.")) {
    return f.none(f.call(QLVOchgmqobj64_witharraysizes, f.n(0), QPY_A(0, ints), QPY_A(1, ints), QPY_A(2, dbls)));
}

QPY_METHOD(chgQRowCoeff, .flags = QPY_M_CHANGES,
           .args = {{"row", QPY_ROW}, {"rowqcol1", QPY_COL}, {"rowqcol2", QPY_COL}, {"rowqcoef", QPY_DBL}},
           .doc = QPY_CHG_DOC("chgQRowCoeff(row, rowqcol1, rowqcol2, rowqcoef)",
                              "sets one coefficient of a row's quadratic matrix.")) {
    return f.none(f.call(QLVOchgqrowcoeff, f.i(0), f.i(1), f.i(2), f.d(3)));
}

QPY_METHOD(addQMatrix, .flags = QPY_M_CHANGES,
           .args = {{"row", QPY_ROW}, {"rowqcol1", QPY_COLS}, {"rowqcol2", QPY_COLS}, {"rowqcoef", QPY_DBLS}},
           .same = {{1, 2, 3}},
           .doc = QPY_CHG_DOC("addQMatrix(row, rowqcol1, rowqcol2, rowqcoef)", "adds quadratic terms to a row.")) {
    return f.none(
        f.call(QLVOaddqmatrix64_witharraysizes, f.i(0), f.n(0), QPY_A(1, ints), QPY_A(2, ints), QPY_A(3, dbls)));
}

QPY_METHOD(delQMatrix, .flags = QPY_M_CHANGES, .args = {{"row", QPY_ROW}},
           .doc = QPY_CHG_DOC("delQMatrix(row)", "removes a row's quadratic part; row -1 is the objective's.")) {
    return f.none(f.call(QLVOdelqmatrix, f.i(0)));
}

static const char *const kMultiNonlinearObj =
    "Quadratic and nonlinear objectives are not supported in multi-objective problems";

QPY_METHOD(
    addObj, .flags = QPY_M_CHANGES,
    .args = {{"colind", QPY_COLS}, {"objcoef", QPY_DBLS}, {"priority", QPY_INT, QPY_OPT}, {"weight", QPY_DBL, QPY_OPT}},
    .doc = QPY_CHG_DOC("addObj(colind, objcoef, priority=0, weight=1.0)",
                       "adds an objective; objectives of equal priority are blended by weight, higher "
                       "priorities are optimised first.")) {
    if (f.problem()->has_nlobj) return PyErr_SetString(qpy_model_exc, kMultiNonlinearObj), nullptr;
    if (f.len(0) != f.len(1)) {
        PyErr_SetString(qpy_interf_exc, "Arguments 'colind' and 'objcoef' must have the same length");
        return nullptr;
    }
    return f.none(
        f.call(QLVOaddobj_witharraysizes, (int)f.len(0), QPY_A(0, ints), QPY_A(1, dbls), f.i(2, 0), f.d(3, 1.0)));
}

QPY_METHOD(chgObjN, .flags = QPY_M_CHANGES, .args = {{"objidx", QPY_INT}, {"colind", QPY_COLS}, {"objcoef", QPY_DBLS}},
           .doc = QPY_CHG_DOC("chgObjN(objidx, colind, objcoef)",
                              "changes coefficients of objective objidx (an index past the last adds objectives).")) {
    if (f.i(0) >= 1 && f.problem()->has_nlobj) return PyErr_SetString(qpy_model_exc, kMultiNonlinearObj), nullptr;
    if (f.len(1) != f.len(2)) {
        PyErr_SetString(qpy_interf_exc, "Arguments 'colind' and 'objcoef' must have the same length");
        return nullptr;
    }
    return f.none(f.call(QLVOchgobjn_witharraysizes, f.i(0), (int)f.len(1), QPY_A(1, ints), QPY_A(2, dbls)));
}

// After objective 0 went: the nonlinear objective's transfer row and column go too, through the
// deletion that keeps the object lists in step (a failure there leaves the library and the lists
// agreeing, as that deletion does).
static int drop_nonlinear_objective(problem_s *p) {
    if (!p->has_nlobj) return 0;
    int row = p->obj_transfer_row, col = p->obj_transfer_col;
    if (row >= 0 && problem_deleteIndices(p, {row}, p->conlist, p->con_idmap, 0) < 0) return -1;
    p->obj_transfer_row = -1;
    if (col >= 0 && (!problem_varlist(p) || problem_deleteIndices(p, {col}, problem_varlist(p), p->var_idmap, 1) < 0))
        return -1;
    p->obj_transfer_col = -1;
    p->has_nlobj = 0;
    return 0;
}

QPY_METHOD(delObj, .flags = QPY_M_CHANGES, .args = {{"objidx", QPY_INT}},
           .doc = QPY_CHG_DOC("delObj(objidx)", "deletes an objective; the later ones move down by one.")) {
    if (f.call(QLVOdelobj, f.i(0)) < 0) return nullptr;
    if (f.i(0) == 0 && drop_nonlinear_objective(f.problem()) < 0) return nullptr;
    Py_RETURN_NONE;
}

QPY_METHOD(chgObjSense, .flags = QPY_M_CHANGES, .args = {{"objsense", QPY_INT}},
           .doc = QPY_CHG_DOC("chgObjSense(objsense)", "sets the sense: 1 minimise, -1 maximise.")) {
    return f.none(f.call(QLVOchgobjsense, f.i(0)));
}

PyMethodDef qpy_problem_change_methods[] = {
    QPY_ROW(chgObj),         QPY_ROW(chgRHS),       QPY_ROW(chgRHSRange),
    QPY_ROW(chgRowType),     QPY_ROW(chgGlbLimit),  QPY_ROW(chgBounds),
    QPY_ROW(chgMCoef),       QPY_ROW(chgCoef),      QPY_ROW(clearRowFlags),
    QPY_ROW(fixMIPEntities), QPY_ROW(scale),        QPY_ROW(chgQObj),
    QPY_ROW(chgMQObj),       QPY_ROW(chgQRowCoeff), QPY_ROW(addQMatrix),
    QPY_ROW(delQMatrix),     QPY_ROW(addObj),       QPY_ROW(chgObjN),
    QPY_ROW(delObj),         QPY_ROW(chgObjSense),  {nullptr, nullptr, 0, nullptr}};
