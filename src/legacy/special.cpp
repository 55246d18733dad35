// Bodies of the deprecated lower-case methods that add quadratic matrices, indicators,
// directives and marked rows.
#include "legacy/body.h"

#include "problem/problem_model.h"

QLG_BODY(addqmatrix, {.args = {{"row", "irow", QLG_ROW},
                               {"rowqcol1", "mqc1", QLG_COLS},
                               {"rowqcol2", "mqc2", QLG_COLS},
                               {"rowqcoef", "dqe", QLG_DBLS}},
                      .req = {1, 4}}) {
    return f.none(f.call(QPY_NAME(QLVOaddqmatrix64), f.i(0), f.n64(0), f.ints(1), f.ints(2), f.dbls(3)));
}

QLG_BODY(setindicators,
         {.args = {{"rowind", "mrows", QLG_ROWS}, {"colind", "inds", QLG_COLS}, {"complement", "comps", QLG_INTS}}}) {
    return f.none(f.call(QPY_NAME(QLVOsetindicators), f.n(0), f.ints(0), f.ints(1), f.ints(2)));
}

QLG_BODY(loadbranchdirs,
         {.args = {{"colind", "mcols", QLG_COLS}, {"dir", "mbranch", QLG_INTS}}, .opt = 1, .req = {0, 1}}) {
    // The library has this function only with the array lengths; the arrays share one count.
    int64_t ndir = f.ints(1) ? f.n64(0) : 0;
    return f.none(f.call(QPY_NAME(QLVOloadbranchdirs_witharraysizes), f.n(0), f.ints(0), f.n64(0), f.ints(1), ndir));
}

QLG_BODY(loaddelayedrows, {.args = {{"rowind", "mrows", QLG_ROWS}}, .req = {0, 1}}) {
    return f.none(f.call(QPY_NAME(QLVOloaddelayedrows), f.n(0), f.ints(0)));
}

QLG_BODY(loadmodelcuts, {.args = {{"rowind", "mrows", QLG_ROWS}}, .req = {0, 1}}) {
    return f.none(f.call(QPY_NAME(QLVOloadmodelcuts), f.n(0), f.ints(0)));
}

QLG_BODY(loadsecurevecs, {.args = {{"rowind", "mrow", QLG_ROWS}, {"colind", "mcol", QLG_COLS, 1}}}) {
    return f.none(f.call(QPY_NAME(QLVOloadsecurevecs), f.n(0), f.n(1), f.ints(0), f.ints(1)));
}

// loaddirs and loadpresolvedirs: one descriptor, the library function by mode.
static constexpr qlg_desc qlg_dirs = {.args = {{"colind", "mcols", QLG_COLS},
                                               {"priority", "mpri", QLG_INTS},
                                               {"dir", "qbr", QLG_CHARS},
                                               {"uppseudo", "dupc", QLG_DBLS},
                                               {"downpseudo", "ddpc", QLG_DBLS}},
                                      .opt = 1,
                                      .req = {0, 1}};
QLG_DOC(loadpresolvedirs, qlg_dirs)
QLG_DOC(loaddirs, qlg_dirs)

static PyObject *legacy_dirs(PyObject *self, PyObject *args, PyObject *kwargs,
                             int presolved){QPY_TRY{qlg_frame f((problem_s *)self);
if (f.prepare(qlg_dirs, args, kwargs) < 0) return nullptr;
return f.none(
    presolved ? f.call(QPY_NAME(QLVOloadpresolvedirs), f.n(0), f.ints(0), f.ints(1), f.chars(2), f.dbls(3), f.dbls(4))
              : f.call(QPY_NAME(QLVOloaddirs), f.n(0), f.ints(0), f.ints(1), f.chars(2), f.dbls(3), f.dbls(4)));
}
QPY_CATCH(nullptr)
}

PyObject *qlg_body_loaddirs(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_dirs(self, args, kwargs, 0);
}
PyObject *qlg_body_loadpresolvedirs(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_dirs(self, args, kwargs, 1);
}

QLG_BODY(addobj, {.args = {{"colind", nullptr, QLG_COLS},
                           {"objcoef", nullptr, QLG_DBLS},
                           {"priority", nullptr, QLG_INT},
                           {"weight", nullptr, QLG_DBL, 0, 1.0}},
                  .opt = 2,
                  .one_list = true}) {
    if (f.problem()->has_nlobj) {
        PyErr_SetString(qpy_model_exc,
                        "Quadratic and nonlinear objectives are not supported in multi-objective problems");
        return nullptr;
    }
    if (check_nl_unconstruct(f.problem()) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOaddobj), f.n(0), f.ints(0), f.dbls(1), f.i(2), f.d(3)));
}

// Start offsets of items into arrays of total entries: each within 0..total and none below the one
// before, so the library reads no entry beyond the arrays.
static int check_starts(const int64_t *start, int64_t n, int64_t total, const char *name) {
    for (int64_t i = 0; start && i < n; ++i)
        if (start[i] < 0 || start[i] > total || (i > 0 && start[i] < start[i - 1])) {
            PyErr_Format(qpy_interf_exc, "Invalid entry %lld of %s: %lld", (long long)i, name, (long long)start[i]);
            return -1;
        }
    return 0;
}

QLG_BODY(addpwlcons, {.args = {{"colind", "col", QLG_COLS},
                               {"resultant", nullptr, QLG_COLS},
                               {"start", nullptr, QLG_INT64S},
                               {"xval", nullptr, QLG_DBLS, 1},
                               {"yval", nullptr, QLG_DBLS, 1}}}) {
    if (check_starts(f.int64s(2), f.n64(0), f.n64(1), "start") < 0) return nullptr;
    return f.none(
        f.call(QPY_NAME(QLVOaddpwlcons64), f.n(0), f.n64(1), f.ints(0), f.ints(1), f.int64s(2), f.dbls(3), f.dbls(4)));
}

QLG_BODY(addgencons, {.args = {{"contype", "type", QLG_INTS},
                               {"resultant", nullptr, QLG_COLS},
                               {"colstart", nullptr, QLG_INT64S},
                               {"colind", "col", QLG_COLS, 1},
                               {"valstart", nullptr, QLG_INT64S},
                               {"val", nullptr, QLG_DBLS, 2}},
                      .opt = 4}) {
    int64_t ncol = f.ints(3) ? f.n64(1) : 0, nval = f.dbls(5) ? f.n64(2) : 0;
    if (check_starts(f.int64s(2), f.n64(0), ncol, "colstart") < 0 ||
        check_starts(f.int64s(4), f.n64(0), nval, "valstart") < 0)
        return nullptr;
    return f.none(f.call(QPY_NAME(QLVOaddgencons64), f.n(0), ncol, nval, f.ints(0), f.ints(1), f.int64s(2), f.ints(3),
                         f.int64s(4), f.dbls(5)));
}
