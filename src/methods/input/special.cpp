// Constraints that live in the solver problem only (indicators, piecewise-linear and general
// constraints), branching directives and their files, and the model-cut and delayed-row marks.
#include "methods/input/input.h"

#include "model/model.h"

#define QPY_A(k, ptr) f.ptr(k), f.len(k)
#define QPY_SP_DOC(sig, what) sig "\nPurpose: " what "\nTopic areas: problem input."

QPY_METHOD(setIndicators, .args = {{"rowind", QPY_ROWS}, {"colind", QPY_COLS}, {"complement", QPY_INTS}},
           .same = {{0, 1, 2}},
           .doc = QPY_SP_DOC("setIndicators(rowind, colind, complement)",
                             "makes rows indicator constraints: complement 1 enforces the row when the binary column "
                             "is 1, -1 when it is 0, 0 makes the row an ordinary row again.")) {
    return f.none(
        f.call(QLVOsetindicators_witharraysizes, (int)f.n(0), QPY_A(0, ints), QPY_A(1, ints), QPY_A(2, ints)));
}

QPY_METHOD(delIndicators, .counts = {QLVO_ROWS}, .args = {{"first", QPY_ROW, QPY_OPT}, {"last", QPY_ROW, QPY_OPT}},
           .doc = QPY_SP_DOC("delIndicators(first=0, last=ROWS-1)",
                             "makes the indicator rows of the range ordinary rows.")) {
    return f.none(f.call(QLVOdelindicators, f.i(0, 0), f.i(1, (int)f.count(0) - 1)));
}

QPY_METHOD(addPwlCons,
           .args = {{"colind", QPY_COLS},
                    {"resultant", QPY_COLS},
                    {"start", QPY_INT64S},
                    {"xval", QPY_DBLS},
                    {"yval", QPY_DBLS}},
           .same = {{0, 1, 2}, {3, 4}},
           .doc = QPY_SP_DOC("addPwlCons(colind, resultant, start, xval, yval)",
                             "adds piecewise-linear constraints resultant = f(colind), f through the breakpoints "
                             "(xval, yval) from start[k] on (one start per constraint, no closing entry); equal x "
                             "values make a jump. They are solved as a mixed-integer encoding, which needs finite "
                             "bounds on a column that can go beyond the first or last breakpoint.")) {
    return f.none(f.call(QLVOaddpwlcons64_witharraysizes, (int)f.n(0), f.n(1), QPY_A(0, ints), QPY_A(1, ints),
                         QPY_A(2, int64s), QPY_A(3, dbls), QPY_A(4, dbls)));
}

QPY_METHOD(delPwlCons, .args = {{"pwlind", QPY_INTS}},
           .doc = QPY_SP_DOC("delPwlCons(pwlind)",
                             "deletes piecewise-linear constraints; the others are renumbered.")) {
    return f.none(f.call(QLVOdelpwlcons_witharraysizes, (int)f.len(0), QPY_A(0, ints)));
}

QPY_METHOD(addGenCons,
           .args = {{"contype", QPY_INTS},
                    {"resultant", QPY_COLS},
                    {"colstart", QPY_INT64S},
                    {"colind", QPY_COLS},
                    {"valstart", QPY_INT64S},
                    {"val", QPY_DBLS}},
           .doc = QPY_SP_DOC("addGenCons(contype, resultant, colstart, colind, valstart, val)",
                             "adds general constraints resultant = f(columns, values) with contype (GenConsType) 0 "
                             "max, 1 min, 2 and, 3 or, 4 abs; colstart and valstart hold one offset per constraint. "
                             "They are solved as mixed-integer encodings: max, min and abs need finite bounds on "
                             "their columns, and and or binary columns.")) {
    int64_t g = f.len(0);
    if (f.len(1) != g || f.len(2) != g || f.len(4) != g) {
        PyErr_SetString(qpy_interf_exc,
                        "Arguments 'contype', 'resultant', 'colstart' and 'valstart' must have the same length");
        return nullptr;
    }
    return f.none(f.call(QLVOaddgencons64_witharraysizes, (int)g, f.len(3), f.len(5), QPY_A(0, ints), QPY_A(1, ints),
                         QPY_A(2, int64s), QPY_A(3, ints), QPY_A(4, int64s), QPY_A(5, dbls)));
}

QPY_METHOD(delGenCons, .args = {{"conind", QPY_INTS}},
           .doc = QPY_SP_DOC("delGenCons(conind)", "deletes general constraints; the others are renumbered.")) {
    return f.none(f.call(QLVOdelgencons_witharraysizes, (int)f.len(0), QPY_A(0, ints)));
}

/* Directives. */

// Columns and sets of a directive list: a column index, variable or column name is the column; an
// SOS object is set k, given to the library as -(k + 1), as is a negative integer. The converter of
// the colind argument, run in its turn among the method's arguments.
static int directive_items(qpy_frame &f, PyObject *o, qpy_value &v) {
    problem_s *p = f.problem();
    int refuse = !qpy_isOriginalProb(p);
    nb::object it = nb::steal(PyObject_GetIter(o));
    if (!it) {
        PyErr_Format(qpy_interf_exc, "Argument '%s' must be iterable", "colind");
        return -1;
    }
    int k = 0;
    for (nb::object item; (item = nb::steal(PyIter_Next(it.ptr()))); ++k) {
        int x = 0, rc;
        if (PyObject_TypeCheck(item.ptr(), &qpy_sos_Type)) {
            rc = qpy_objToSetIndex(p, item.ptr(), &x, refuse);
            x = -1 - x;
        } else if (qpy_isIntegerObject(item.ptr())) {
            rc = qpy_objToInt(item.ptr(), &x);
        } else {
            rc = qpy_objToColIndex(p, item.ptr(), &x, refuse);
        }
        if (rc != 0) {
            std::string why = qpy_PyErr_ToString();
            PyErr_Format(qpy_interf_exc, "Error in element %d of argument '%s': %s", k, "colind", why.c_str());
            return -1;
        }
        v.vi.push_back(x);
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return 0;
}

static PyObject *dirs_body(qpy_frame &f, bool presolve) {
    int n = (int)f.len(0);
    for (int k = 1; k <= 4; ++k)
        if (f.has(k) && f.len(k) != n) {
            PyErr_SetString(
                qpy_interf_exc,
                "Arguments 'colind', 'priority', 'dir', 'uppseudo' and 'downpseudo' must have the same length");
            return nullptr;
        }
    auto fn = presolve ? QLVOloadpresolvedirs_witharraysizes : QLVOloaddirs_witharraysizes;
    return f.none(f.call(fn, n, f.ints(0), (int64_t)n, QPY_A(1, ints), QPY_A(2, chars), QPY_A(3, dbls),
                         QPY_A(4, dbls)));
}

#define QPY_DIRS_ARGS                                                                                           \
    {"colind", QPY_CONV, 0, nullptr, directive_items}, {"priority", QPY_INTS, QPY_OPT}, {"dir", QPY_CHARS, QPY_OPT}, \
        {"uppseudo", QPY_DBLS, QPY_OPT}, {                                                                      \
        "downpseudo", QPY_DBLS, QPY_OPT                                                                         \
    }
#define QPY_DIRS_DOC(name, what)                                                                                   \
    QPY_SP_DOC(name "(colind, priority=None, dir=None, uppseudo=None, downpseudo=None)",                           \
               what ": colind holds columns (indices, variables, names) and sets (SOS objects, or -1 for set 0, "  \
                    "-2 for set 1 ...); priority 0..1000 (smaller first), dir 'U', 'D' or 'N', pseudo costs. The " \
                    "directives are kept, written and restored; the solver does not follow them.")

QPY_METHOD(loadDirs, .args = {QPY_DIRS_ARGS}, .doc = QPY_DIRS_DOC("loadDirs", "loads branching directives")) {
    return dirs_body(f, false);
}

QPY_METHOD(loadPresolveDirs, .args = {QPY_DIRS_ARGS},
           .doc = QPY_DIRS_DOC("loadPresolveDirs", "loads presolve directives")) {
    return dirs_body(f, true);
}

QPY_METHOD(loadBranchDirs, .args = {{"colind", QPY_CONV, 0, nullptr, directive_items}, {"dir", QPY_INTS, QPY_OPT}},
           .same = {{0, 1}},
           .doc = QPY_SP_DOC("loadBranchDirs(colind, dir=None)",
                             "marks entities to branch on until fixed (dir 1) or not (0); absent dir: every listed "
                             "entity.")) {
    int n = (int)f.len(0);
    return f.none(f.call(QLVOloadbranchdirs_witharraysizes, n, f.ints(0), (int64_t)n, QPY_A(1, ints)));
}

QPY_METHOD(readDirs, .args = {{"filename", QPY_STR, QPY_OPT}},
           .doc = QPY_SP_DOC("readDirs(filename=None)",
                             "reads directives from a file (absent name: the problem's name with .dir), replacing "
                             "the directives.")) {
    return f.none(f.call(QLVOreaddirs, f.has(0) ? f.s(0) : nullptr));
}

QPY_METHOD(writeDirs, .args = {{"filename", QPY_STR, QPY_OPT}},
           .doc = QPY_SP_DOC("writeDirs(filename=None)",
                             "writes the directives to a file (absent name: the problem's name with .dir).")) {
    return f.none(f.call(QLVOwritedirs, f.has(0) ? f.s(0) : nullptr));
}

QPY_METHOD(loadModelCuts, .args = {{"rowind", QPY_ROWS}},
           .doc = QPY_SP_DOC("loadModelCuts(rowind)",
                             "marks rows as model cuts (they stay rows of the solved model).")) {
    return f.none(f.call(QLVOloadmodelcuts_witharraysizes, (int)f.len(0), QPY_A(0, ints)));
}

QPY_METHOD(loadDelayedRows, .args = {{"rowind", QPY_ROWS}},
           .doc = QPY_SP_DOC("loadDelayedRows(rowind)",
                             "marks rows as delayed rows (they stay rows of the solved model).")) {
    return f.none(f.call(QLVOloaddelayedrows_witharraysizes, (int)f.len(0), QPY_A(0, ints)));
}

PyMethodDef qpy_problem_special_methods[] = {QPY_ROW(setIndicators),   QPY_ROW(delIndicators),
                                             QPY_ROW(addPwlCons),      QPY_ROW(delPwlCons),
                                             QPY_ROW(addGenCons),      QPY_ROW(delGenCons),
                                             QPY_ROW(loadDirs),        QPY_ROW(loadPresolveDirs),
                                             QPY_ROW(loadBranchDirs),  QPY_ROW(readDirs),
                                             QPY_ROW(writeDirs),       QPY_ROW(loadModelCuts),
                                             QPY_ROW(loadDelayedRows), {nullptr, nullptr, 0, nullptr}};
