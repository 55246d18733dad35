// Bodies of the deprecated lower-case methods that change a loaded problem in place.
#include "legacy/body.h"

// Methods over one group of n items: call (problem, n, arrays...).
QLG_BODY(chgbounds,
         {.args = {{"colind", "mindex", QLG_COLS}, {"bndtype", "qbtype", QLG_CHARS}, {"bndval", "bnd", QLG_DBLS}},
          .req = {0, 3}}) {
    return f.none(f.call(QPY_NAME(QLVOchgbounds), f.n(0), f.ints(0), f.chars(1), f.dbls(2)));
}

QLG_BODY(chgcoltype, {.args = {{"colind", "mindex", QLG_COLS}, {"coltype", "qctype", QLG_CHARS}}, .req = {0, 2}}) {
    return f.none(f.call(QPY_NAME(QLVOchgcoltype), f.n(0), f.ints(0), f.chars(1)));
}

QLG_BODY(chgglblimit, {.args = {{"colind", "mindex", QLG_COLS}, {"limit", "dlimit", QLG_DBLS}}, .req = {0, 2}}) {
    return f.none(f.call(QPY_NAME(QLVOchgglblimit), f.n(0), f.ints(0), f.dbls(1)));
}

QLG_BODY(chgmcoef, {.args = {{"rowind", "mrow", QLG_ROWS}, {"colind", "mcol", QLG_COLS}, {"rowcoef", "dval", QLG_DBLS}},
                    .req = {0, 3},
                    .req_on_parse_fail = true}) {
    return f.none(f.call(QPY_NAME(QLVOchgmcoef), f.n(0), f.ints(0), f.ints(1), f.dbls(2)));
}

QLG_BODY(chgmqobj,
         {.args = {{"objqcol1", "mqcol1", QLG_COLS}, {"objqcol2", "mqcol2", QLG_COLS}, {"objqcoef", "dval", QLG_DBLS}},
          .req = {0, 3}}) {
    return f.none(f.call(QPY_NAME(QLVOchgmqobj64), f.n64(0), f.ints(0), f.ints(1), f.dbls(2)));
}

QLG_BODY(chgobj, {.args = {{"colind", "mindex", QLG_COLS}, {"objcoef", "obj", QLG_DBLS}}, .req = {0, 2}}) {
    return f.none(f.call(QPY_NAME(QLVOchgobj), f.n(0), f.ints(0), f.dbls(1)));
}

QLG_BODY(chgrhs, {.args = {{"rowind", "mindex", QLG_ROWS}, {"rhs", "rhs", QLG_DBLS}}, .req = {0, 2}}) {
    return f.none(f.call(QPY_NAME(QLVOchgrhs), f.n(0), f.ints(0), f.dbls(1)));
}

QLG_BODY(chgrhsrange, {.args = {{"rowind", "mindex", QLG_ROWS}, {"rng", "rng", QLG_DBLS}}, .req = {0, 2}}) {
    return f.none(f.call(QPY_NAME(QLVOchgrhsrange), f.n(0), f.ints(0), f.dbls(1)));
}

QLG_BODY(chgrowtype, {.args = {{"rowind", "mindex", QLG_ROWS}, {"rowtype", "qrtype", QLG_CHARS}}, .req = {0, 2}}) {
    return f.none(f.call(QPY_NAME(QLVOchgrowtype), f.n(0), f.ints(0), f.chars(1)));
}

// Methods on single rows and columns: format "OOd" / "OOOd", no required range.
QLG_BODY(chgcoef, {.args = {{"row", "irow", QLG_ROW}, {"col", "icol", QLG_COL}, {"coef", "dval", QLG_DBL}}}) {
    return f.none(f.call(QPY_NAME(QLVOchgcoef), f.i(0), f.i(1), f.d(2)));
}

QLG_BODY(chgqobj,
         {.args = {{"objqcol1", "icol", QLG_COL}, {"objqcol2", "jcol", QLG_COL}, {"objqcoef", "dval", QLG_DBL}}}) {
    return f.none(f.call(QPY_NAME(QLVOchgqobj), f.i(0), f.i(1), f.d(2)));
}

QLG_BODY(chgqrowcoeff, {.args = {{"row", "irow", QLG_ROW},
                                 {"rowqcol1", "icol", QLG_COL},
                                 {"rowqcol2", "jcol", QLG_COL},
                                 {"rowqcoef", "dval", QLG_DBL}}}) {
    return f.none(f.call(QPY_NAME(QLVOchgqrowcoeff), f.i(0), f.i(1), f.i(2), f.d(3)));
}

QLG_BODY(fixmipentities, {.args = {{"options", nullptr, QLG_INT}}, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOfixmipentities), f.i(0)));
}
