// Bodies of the deprecated lower-case methods on the SLP data of rows and columns: row status,
// variable records, through the nonlinear handle.
#include "legacy/body.h"

QLG_BODY(chgrowstatus, {.args = {{"row", "rowindex", QLG_ROW}, {"status", nullptr, QLG_OPTINT}},
                        .parse_msg = "Incorrect call to chgrowstatus"}) {
    return f.none(f.call(QPY_NAME(QSLPchgrowstatus), f.i(0), (const int *)f.iptr(1)));
}

QLG_BODY(getrowstatus, {.args = {{"row", "rowindex", QLG_ROW}}, .parse_msg = "Incorrect argument in getmessagetype"}) {
    int status = 0;
    if (f.call(QPY_NAME(QSLPgetrowstatus), f.i(0), &status) < 0) return nullptr;
    return PyLong_FromLong(status);
}

QLG_BODY(delvars, {.args = {{"colind", "index", QLG_COLS}}, .parse_msg = "Incorrect arguments to delvars"}) {
    return f.none(f.call(QPY_NAME(QSLPdelvars), f.n(0), f.ints(0)));
}

// Every field optional; the column required. Fields absent or None are passed as no address.
QLG_BODY(chgvar, {.args = {{"col", "colindex", QLG_OBJ},
                           {"detrow", nullptr, QLG_OBJ},
                           {"initstepbound", nullptr, QLG_NUM},
                           {"stepbound", nullptr, QLG_NUM},
                           {"penalty", nullptr, QLG_NUM},
                           {"damp", nullptr, QLG_NUM},
                           {"initial", "initvalue", QLG_NUM},
                           {"value", nullptr, QLG_NUM},
                           {"tolset", nullptr, QLG_STRICTINT},
                           {"history", nullptr, QLG_STRICTINT},
                           {"converged", nullptr, QLG_STRICTINT},
                           {"vartype", nullptr, QLG_STRICTINT}},
                  .opt = 0,
                  .parse_msg = "Incorrect arguments to chgvar"}) {
    if (!f.has(0)) {
        PyErr_SetString(qpy_interf_exc, "Incorrect arguments to chgvar");
        return nullptr;
    }
    int col = 0, detrow = 0;
    if (ObjInt2int(f.obj(0), f.problem(), &col, QPY_CONV_COL) < 0) return nullptr;
    if (f.has(1) && ObjInt2int(f.obj(1), f.problem(), &detrow, QPY_CONV_ROW) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QSLPchgvar), col, (const int *)(f.has(1) ? &detrow : nullptr),
                         (const double *)f.dptr(2), (const double *)f.dptr(3), (const double *)f.dptr(4),
                         (const double *)f.dptr(5), (const double *)f.dptr(6), (const double *)f.dptr(7),
                         (const int *)f.iptr(8), (const int *)f.iptr(9), (const int *)f.iptr(10),
                         (const int *)f.iptr(11)));
}
