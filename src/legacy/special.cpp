// Bodies of the deprecated lower-case methods that add quadratic matrices, indicators,
// directives and marked rows.
#include "legacy/body.h"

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
