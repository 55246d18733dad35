// Bodies of the deprecated lower-case methods that run solves, search for irreducible infeasible
// sets, repair infeasibility and drive the tuner. The solves run inside the Ctrl-C bracket.
#include "legacy/body.h"

#include <algorithm>

static constexpr qlg_desc qlg_flags = {.args = {{"flags", nullptr, QLG_STR}}, .opt = 0, .one_list = true};

QLG_BODY(lpoptimize, qlg_flags) { return f.none(f.solve(QPY_NAME(QLVOlpoptimize), f.s(0))); }
QLG_BODY(mipoptimize, qlg_flags) { return f.none(f.solve(QPY_NAME(QLVOmipoptimize), f.s(0))); }
QLG_BODY(iisall, qlg_noargs) { return f.none(f.solve(QPY_NAME(QLVOiisall))); }
QLG_BODY(iisclear, qlg_noargs) { return f.none(f.call(QPY_NAME(QLVOiisclear))); }
QLG_BODY(postsolve, qlg_noargs) { return f.none(f.call(QPY_NAME(QLVOpostsolve))); }

// The status the library writes, as an int (read after the call: rc first).
static PyObject *status_of(int rc, int status) { return rc < 0 ? nullptr : PyLong_FromLong(status); }

QLG_BODY(iisfirst, {.args = {{"mode", "iismode", QLG_INT}}}) {
    int status = 0;
    int rc = f.solve(QPY_NAME(QLVOiisfirst), f.i(0), &status);
    return status_of(rc, status);
}

QLG_BODY(iisnext, qlg_noargs) {
    int status = 0;
    int rc = f.solve(QPY_NAME(QLVOiisnext), &status);
    return status_of(rc, status);
}

QLG_BODY(iisisolations, {.args = {{"iis", "num", QLG_INT}}}) {
    return f.none(f.call(QPY_NAME(QLVOiisisolations), f.i(0)));
}

// Statistics of the sets found: None before any set; else the lists get count + 1 entries (set 0 is the
// initial subproblem, never more than were made room for) and the result is the count.
QLG_BODY(iisstatus, {.args = {{"nrows", "rowsizes", QLG_OUT_INTS},
                              {"ncols", "colsizes", QLG_OUT_INTS},
                              {"suminfeas", nullptr, QLG_OUT_DBLS},
                              {"numinfeas", nullptr, QLG_OUT_INTS}}}) {
    int count = 0;
    if (f.call(QPY_NAME(QLVOiisstatus_witharraysizes), &count, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, nullptr, (int64_t)0) < 0)
        return nullptr;
    // A negative count marks that no search has started: no set either.
    if (count <= 0) Py_RETURN_NONE;
    int64_t n = (int64_t)count + 1;
    for (int k = 0; k < 4; ++k)
        if (f.alloc_out(k, n) < 0) return nullptr;
    auto len = [&](int k) { return f.has(k) ? n : (int64_t)0; };
    int c = (int)n;
    if (f.call(QPY_NAME(QLVOiisstatus_witharraysizes), &c, f.out<int>(0), len(0), f.out<int>(1), len(1),
               f.out<double>(2), len(2), f.out<int>(3), len(3)) < 0)
        return nullptr;
    // The library reports the number of sets again: the lists hold that many + 1 entries.
    for (int k = 0; k < 4; ++k) f.set_len(k, (int64_t)c + 1);
    return f.ret(PyLong_FromLong(c));
}

QLG_BODY(iiswrite, {.args = {{"iis", "num", QLG_INT},
                             {"filename", "fn", QLG_STR},
                             {"filetype", "type", QLG_INT},
                             {"flags", "typeflags", QLG_STR}}}) {
    return f.none(f.call(QPY_NAME(QLVOiiswrite), f.i(0), f.s(1), f.i(2), f.s(3)));
}

QLG_BODY(repairinfeas, {.args = {{"penalty", "pflags", QLG_CHAR},
                                 {"phase2", "oflags", QLG_CHAR},
                                 {"flags", "gflags", QLG_CHAR},
                                 {"lepref", "lrp", QLG_DBL},
                                 {"gepref", "grp", QLG_DBL},
                                 {"lbpref", "lbp", QLG_DBL},
                                 {"ubpref", "ubp", QLG_DBL},
                                 {"delta", nullptr, QLG_DBL}}}) {
    int status = 0;
    int rc = f.solve(QPY_NAME(QLVOrepairinfeas), &status, (char)f.i(0), (char)f.i(1), (char)f.i(2), f.d(3), f.d(4),
                     f.d(5), f.d(6), f.d(7));
    return status_of(rc, status);
}

// The weighted repairs: row-side arrays share the ORIGINALROWS count (group 1), bound arrays the
// ORIGINALCOLS count (group 0); both are read before the arguments are parsed.
#define QLG_PREF(kw, old, group) \
    { kw, old, QLG_DBLS, group }
static constexpr int qlg_cols = 0, qlg_rows = 1;

QLG_BODY(repairweightedinfeas, {.args = {QLG_PREF("lepref", "lrp_array", qlg_rows),
                                         QLG_PREF("gepref", "grp_array", qlg_rows),
                                         QLG_PREF("lbpref", "lbp_array", qlg_cols),
                                         QLG_PREF("ubpref", "ubp_array", qlg_cols),
                                         {"phase2", nullptr, QLG_CHAR},
                                         {"delta", nullptr, QLG_DBL},
                                         {"flags", "optflags", QLG_STR}},
                                .counts = {QLVO_ORIGINALCOLS, QLVO_ORIGINALROWS}}) {
    int status = 0;
    auto len = [&](int k) { return f.dbls(k) ? f.n64(k < 2 ? qlg_rows : qlg_cols) : (int64_t)0; };
    int rc = f.solve(QPY_NAME(QLVOrepairweightedinfeas_witharraysizes), &status, f.dbls(0), len(0), f.dbls(1), len(1),
                     f.dbls(2), len(2), f.dbls(3), len(3), (char)f.i(4), f.d(5), f.s(6));
    return status_of(rc, status);
}

QLG_BODY(repairweightedinfeasbounds, {.args = {QLG_PREF("lepref", "lrp_array", qlg_rows),
                                               QLG_PREF("gepref", "grp_array", qlg_rows),
                                               QLG_PREF("lbpref", "lbp_array", qlg_cols),
                                               QLG_PREF("ubpref", "ubp_array", qlg_cols),
                                               QLG_PREF("lerelax", "lrb_array", qlg_rows),
                                               QLG_PREF("gerelax", "grb_array", qlg_rows),
                                               QLG_PREF("lbrelax", "lbb_array", qlg_cols),
                                               QLG_PREF("ubrelax", "ubb_array", qlg_cols),
                                               {"phase2", nullptr, QLG_CHAR},
                                               {"delta", nullptr, QLG_DBL},
                                               {"flags", "optflags", QLG_STR}},
                                      .counts = {QLVO_ORIGINALCOLS, QLVO_ORIGINALROWS}}) {
    int status = 0;
    auto len = [&](int k) { return f.dbls(k) ? f.n64(k % 4 < 2 ? qlg_rows : qlg_cols) : (int64_t)0; };
    int rc = f.solve(QPY_NAME(QLVOrepairweightedinfeasbounds_witharraysizes), &status, f.dbls(0), len(0), f.dbls(1),
                     len(1), f.dbls(2), len(2), f.dbls(3), len(3), f.dbls(4), len(4), f.dbls(5), len(5), f.dbls(6),
                     len(6), f.dbls(7), len(7), (char)f.i(8), f.d(9), f.s(10));
    return status_of(rc, status);
}

// Strong branching over candidate bound changes: the first array given fixes their number; objval and
// status get one value per candidate.
QLG_BODY(strongbranch, {.args = {{"colind", "mbndind", QLG_COLS},
                                 {"bndtype", "cbndtype", QLG_CHARS},
                                 {"bndval", "dbndval", QLG_DBLS},
                                 {"iterlim", "itrlimit", QLG_INT},
                                 {"objval", "dsbobjval", QLG_OUT_DBLS},
                                 {"status", "msbstatus", QLG_OUT_INTS}}}) {
    int64_t n = f.n64(0);
    if (n < 0) {  // no candidates given at all
        qo_PyErr_MissingArgs("colind", "bndtype", "bndval", nullptr);
        return nullptr;
    }
    if (f.alloc_out(4, n, true) < 0 || f.alloc_out(5, n, true) < 0) return nullptr;
    auto len = [&](int k) { return f.has(k) ? n : (int64_t)0; };
    return f.call(QPY_NAME(QLVOstrongbranch_witharraysizes), (int)n, f.ints(0), len(0), f.chars(1), len(1), f.dbls(2),
                  len(2), f.i(3), f.out<double>(4), n, f.out<int>(5), n) < 0
               ? nullptr
               : f.done();
}

QLG_BODY(tuneprobsetfile, {.args = {{"setfile", nullptr, QLG_STR},
                                    {"ifmip", nullptr, QLG_INT, 0, -1},
                                    {"sense", nullptr, QLG_INT, 0, 0}},
                           .opt = 1,
                           .one_list = true}) {
    return f.none(f.solve(QPY_NAME(QLVOtuneprobsetfile), f.s(0), f.i(1), f.i(2)));
}

QLG_BODY(tunerwritemethod, {.args = {{"methodfile", nullptr, QLG_STR}}, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOtunerwritemethod), f.s(0)));
}

QLG_BODY(tunerreadmethod, {.args = {{"methodfile", nullptr, QLG_STR}}, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOtunerreadmethod), f.s(0)));
}
