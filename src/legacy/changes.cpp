// Bodies of the deprecated lower-case methods that change a loaded problem in place.
#include "legacy/body.h"

#include "problem/problem_model.h"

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
    if (check_nl_unconstruct(f.problem()) < 0) return nullptr;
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

static int multi_objective_refused() {
    PyErr_SetString(qpy_model_exc, "Quadratic and nonlinear objectives are not supported in multi-objective problems");
    return -1;
}

QLG_BODY(chgobjn,
         {.args = {{"objidx", nullptr, QLG_INT}, {"colind", nullptr, QLG_COLS}, {"objcoef", nullptr, QLG_DBLS}},
          .one_list = true}) {
    if (f.i(0) >= 1 && f.problem()->has_nlobj) return multi_objective_refused(), nullptr;
    if (check_nl_unconstruct(f.problem()) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOchgobjn), f.i(0), f.n(0), f.ints(1), f.dbls(2)));
}

QLG_BODY(chgobjsense, {.args = {{"objsense", "sense", QLG_INT}}}) {
    // Only 1 (minimise) and -1 (maximise) are senses: any other value is refused rather than read as maximise.
    int sense = f.i(0);
    if (sense != 1 && sense != -1) {
        PyErr_Format(qpy_interf_exc, "Invalid objective sense %d: 1 minimises, -1 maximises", sense);
        return nullptr;
    }
    problem_s *p = f.problem();
    if (p->nlcoef_count > 0 || p->has_nlobj)
        return f.none(f.call(QPY_NAME(QSLPsetdblcontrol), QSLP_OBJSENSE, (double)sense));
    return f.none(f.call(QPY_NAME(QLVOchgobjsense), sense));
}

static constexpr qlg_desc qlg_delindicators = {.args = {{"first", "start", QLG_INT}, {"last", "end", QLG_INT}},
                                               .opt = 0};

// The row count is read before the arguments: the last row is the default end of the range.
static PyObject *legacy_delindicators(qlg_frame &f, PyObject *args, PyObject *kwargs, int) {
    if (f.prepare_range(qlg_delindicators, args, kwargs, QLVO_ROWS, 0, "No rows in problem, cannot use delindicators()",
                        "Arguments first and last must be such that first <= last and must be within the range of "
                        "rows") < 0)
        return nullptr;
    int first = f.i(0), last = f.i(1);
    return f.none(f.call(QPY_NAME(QLVOdelindicators), first, last));
}
QLG_MODE(delindicators, legacy_delindicators, 0)

// General and piecewise-linear constraints are named in their own index spaces, not as rows.
QLG_BODY(delgencons, {.args = {{"conind", "mindex", QLG_GENCONS}}}) {
    return f.none(f.call(QPY_NAME(QLVOdelgencons), f.n(0), f.ints(0)));
}

QLG_BODY(delpwlcons, {.args = {{"pwlind", "mindex", QLG_PWLS}}}) {
    return f.none(f.call(QPY_NAME(QLVOdelpwlcons), f.n(0), f.ints(0)));
}

QLG_BODY(delobj, {.args = {{"objidx", nullptr, QLG_INT}}, .one_list = true}) {
    if (f.call(QPY_NAME(QLVOdelobj), f.i(0)) < 0) return nullptr;
    if (f.i(0) == 0 && problem_del_nonlin_obj(f.problem()) < 0) return nullptr;
    Py_RETURN_NONE;
}

// The row, or -1 for the objective's quadratic matrix.
QLG_BODY(delqmatrix, {.args = {{"row", nullptr, QLG_OBJ}}, .one_list = true}) {
    PyObject *obj = f.obj(0);
    int row = 0;
    if (is_int_value(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) return nullptr;
        if (v == -1) return f.none(f.call(QPY_NAME(QLVOdelqmatrix), -1));
    }
    if (ObjInt2int(obj, f.problem(), &row, QPY_CONV_ROW) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOdelqmatrix), row));
}
