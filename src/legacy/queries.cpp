// Bodies of the deprecated lower-case methods that read the problem back: coefficients, columns,
// types, bounds, indicators, general constraints, directives, MIP entities, indices of names and the
// data of an IIS.
#include "legacy/body.h"

// Ranges first..last are inclusive; refused when last - first, read as unsigned 32 bits, is 2^31 - 1 or
// more (last below first, or a span beyond 31 bits).
static bool refused(int first, int last) { return (uint32_t)last - (uint32_t)first >= 0x7fffffffu; }

static int range_error(const char *text) {
    PyErr_SetString(qpy_interf_exc, text);
    return -1;
}

// Argument k (taken as it is) as a row or column index.
static int index_of(qlg_frame &f, int k, int code, int *index) {
    return ObjInt2int(f.obj(k), f.problem(), index, code);
}

QLG_BODY(getcoef, {.args = {{"row", "irow", QLG_ROW}, {"col", "icol", QLG_COL}}}) {
    double coef = 0;
    if (f.call(QPY_NAME(QLVOgetcoef), f.i(0), f.i(1), &coef) < 0) return nullptr;
    return PyFloat_FromDouble(coef);
}

QLG_BODY(getcols, {.args = {{"start", "mstart", QLG_OUT_INT64S},
                            {"rowind", "mrwind", QLG_OUT_ROWS},
                            {"rowcoef", "dmatval", QLG_OUT_DBLS},
                            {"maxcoefs", "size", QLG_INT64},
                            {"first", nullptr, QLG_OBJ},
                            {"last", nullptr, QLG_OBJ}}}) {
    if (!f.has(0) && !f.has(1) && !f.has(2)) {
        PyErr_SetString(qpy_interf_exc, "Must provide at least one of arguments start, rowind, rowcoef");
        return nullptr;
    }
    int first = 0, last = 0;
    if (index_of(f, 4, QPY_CONV_COL, &first) < 0 || index_of(f, 5, QPY_CONV_COL, &last) < 0) return nullptr;
    if (refused(first, last)) return range_error("Empty range of columns requested"), nullptr;
    int64_t n = (int64_t)last - first + 1, count = 0, maxcoefs = f.l(3) < 0 ? 0 : f.l(3), cap = 0;
    int rc = qlg_two_call(
        f,
        [&] {
            return f.call(QPY_NAME(QLVOgetcols64), (int64_t *)nullptr, (int *)nullptr, (double *)nullptr, (int64_t)0,
                          &count, first, last);
        },
        [&] { return count <= 0; },
        [&] {
            cap = count;
            return f.alloc_out(0, n + 1) < 0 || f.alloc_out(1, cap) < 0 || f.alloc_out(2, cap) < 0 ? -1 : 0;
        },
        [&] {
            // The library fills whole ranges: all coefficients are read, the lists get maxcoefs of them. A
            // range that has grown since the count no longer fits and fails in the library.
            if (f.call(QPY_NAME(QLVOgetcols64), f.out<int64_t>(0), f.out<int>(1), f.out<double>(2), cap, &count, first,
                       last) < 0)
                return -1;
            f.set_len(1, count < maxcoefs ? count : maxcoefs);
            f.set_len(2, count < maxcoefs ? count : maxcoefs);
            return 0;
        });
    return rc < 0 ? nullptr : Py_NewRef(Py_None);
}

QLG_BODY(getcoltype,
         {.args = {{"coltype", nullptr, QLG_OUT_CHARS}, {"first", nullptr, QLG_OBJ}, {"last", nullptr, QLG_OBJ}},
          .one_list = true}) {
    if (!f.has(0)) return qo_PyErr_MissingArgs("coltype", nullptr), nullptr;
    int first = 0, last = 0;
    if (index_of(f, 1, QPY_CONV_COL, &first) < 0 || index_of(f, 2, QPY_CONV_COL, &last) < 0) return nullptr;
    if (refused(first, last)) return range_error("Empty or invalid range of columns requested"), nullptr;
    int64_t n = f.range_items(QLVO_COLS, first, last);
    if (n < 0 || f.alloc_out(0, n) < 0 || f.call(QPY_NAME(QLVOgetcoltype), f.out<char>(0), first, last) < 0)
        return nullptr;
    return f.done();
}

// getlb (mode 0) and getub (1): the bounds of columns first..last (default: all); a refused range
// leaves the list as it was.
static PyObject *legacy_getbndvec(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc lb = {
        .args = {{"lb", nullptr, QLG_OUT_DBLS}, {"first", nullptr, QLG_OBJ}, {"last", nullptr, QLG_OBJ}},
        .opt = 1,
        .one_list = true};
    static constexpr qlg_desc ub = {
        .args = {{"ub", nullptr, QLG_OUT_DBLS}, {"first", nullptr, QLG_OBJ}, {"last", nullptr, QLG_OBJ}},
        .opt = 1,
        .one_list = true};
    int cols = 0, first = 0, last = 0;
    if (f.attr(QLVO_COLS, &cols) < 0 || f.prepare(mode == 0 ? lb : ub, args, kwargs) < 0) return nullptr;
    last = cols - 1;
    if ((f.obj(1) && index_of(f, 1, QPY_CONV_COL, &first) < 0) || (f.obj(2) && index_of(f, 2, QPY_CONV_COL, &last) < 0))
        return nullptr;
    if (refused(first, last)) Py_RETURN_NONE;
    // The library always gets an array to fill; a list given as None receives nothing.
    if (f.alloc_out(0, cols > 0 && first >= 0 && last < cols ? (int64_t)last - first + 1 : 0, true) < 0) return nullptr;
    int rc = mode == 0 ? f.call(QPY_NAME(QLVOgetlb), f.out<double>(0), first, last)
                       : f.call(QPY_NAME(QLVOgetub), f.out<double>(0), first, last);
    return rc < 0 ? nullptr : f.done();
}
QLG_MODE(getlb, legacy_getbndvec, 0)
QLG_MODE(getub, legacy_getbndvec, 1)

QLG_BODY(getindicators, {.args = {{"colind", "inds", QLG_OUT_COLS},
                                  {"complement", "comps", QLG_OUT_INTS},
                                  {"first", nullptr, QLG_ROW},
                                  {"last", nullptr, QLG_ROW}}}) {
    int first = f.i(2), last = f.i(3);
    if (refused(first, last)) Py_RETURN_NONE;
    int64_t n = f.range_items(QLVO_ROWS, first, last);
    if (n < 0 || f.alloc_out(0, n) < 0 || f.alloc_out(1, n) < 0) return nullptr;
    for (int64_t i = 0; f.out<int>(0) && i < n; ++i) f.out<int>(0)[i] = -1;  // unwritten entries come out as None
    if (f.call(QPY_NAME(QLVOgetindicators), f.out<int>(0), f.out<int>(1), first, last) < 0) return nullptr;
    return f.done();
}

// The indices of general constraints are their own: names are looked up among theirs, not the rows'.
QLG_BODY(getgencons, {.args = {{"contype", "type", QLG_OUT_INTS},
                               {"resultant", nullptr, QLG_OUT_COLS},
                               {"colstart", nullptr, QLG_OUT_INT64S},
                               {"colind", "col", QLG_OUT_COLS},
                               {"maxcols", "colsize", QLG_INT64},
                               {"valstart", nullptr, QLG_OUT_INT64S},
                               {"val", nullptr, QLG_OUT_DBLS},
                               {"maxvals", "valsize", QLG_INT64},
                               {"first", nullptr, QLG_GENCON},
                               {"last", nullptr, QLG_GENCON}}}) {
    int first = f.i(8), last = f.i(9);
    if (refused(first, last)) return range_error("Empty range of general constraints requested"), nullptr;
    int64_t n = (int64_t)last - first + 1, ncols = 0, nvals = 0, colcap = 0, valcap = 0;
    // The library fills whole ranges: every column and value is read, the lists get at most the caller's
    // maxima of them.
    auto fetch = [&] {
        return f.call(QPY_NAME(QLVOgetgencons64_witharraysizes), f.out<int>(0), f.cap(0), f.out<int>(1), f.cap(1),
                      f.out<int64_t>(2), f.cap(2), f.out<int>(3), f.cap(3), colcap, &ncols, f.out<int64_t>(5), f.cap(5),
                      f.out<double>(6), f.cap(6), valcap, &nvals, first, last);
    };
    int rc = qlg_two_call(
        f, fetch, [] { return false; },
        [&] {
            colcap = ncols, valcap = nvals;
            return f.alloc_out(0, n) < 0 || f.alloc_out(1, n) < 0 || f.alloc_out(2, n + 1) < 0 ||
                           f.alloc_out(3, ncols) < 0 || f.alloc_out(5, n + 1) < 0 || f.alloc_out(6, nvals) < 0
                       ? -1
                       : 0;
        },
        [&] {
            if (fetch() < 0) return -1;
            f.set_len(3, ncols < f.l(4) ? ncols : f.l(4));
            f.set_len(6, nvals < f.l(7) ? nvals : f.l(7));
            return 0;
        });
    return rc < 0 ? nullptr : Py_BuildValue("(LL)", (long long)ncols, (long long)nvals);
}

QLG_BODY(getIndexFromName, {.args = {{"type", nullptr, QLG_INT}, {"name", nullptr, QLG_STR}}, .one_list = true}) {
    int index = -1;
    if (f.call(QPY_NAME(QLVOgetindex), f.i(0), f.s(1), &index) < 0) return nullptr;
    return PyLong_FromLong(index);
}

QLG_BODY(getdirs, {.args = {{"indices", "mcols", QLG_OUT_COLS},
                            {"prios", "mpri", QLG_OUT_INTS},
                            {"branchdirs", "qbr", QLG_OUT_CHARS},
                            {"uppseudo", "dupc", QLG_OUT_DBLS},
                            {"downpseudo", "ddpc", QLG_OUT_DBLS}}}) {
    int n = 0;
    auto fetch = [&] {
        return f.call(QPY_NAME(QLVOgetdirs_witharraysizes), &n, f.out<int>(0), f.cap(0), f.out<int>(1), f.cap(1),
                      f.out<char>(2), f.cap(2), f.out<double>(3), f.cap(3), f.out<double>(4), f.cap(4));
    };
    int rc = qlg_two_call(
        f, fetch, [&] { return n == 0; },
        [&] {
            for (int k = 0; k < 5; ++k)
                if (!f.has(k)) return range_error("Must provide arguments (as lists) to getdirs");
            for (int k = 0; k < 5; ++k)
                if (f.alloc_out(k, n) < 0) return -1;
            return 0;
        },
        [&] {
            if (fetch() < 0) return -1;
            for (int k = 0; k < 5; ++k) f.set_len(k, n);
            return 0;
        });
    return rc < 0 ? nullptr : Py_NewRef(Py_None);
}

// The counts are read before the arguments: without entities and sets nothing is parsed.
static PyObject *legacy_getmipentities(qlg_frame &f, PyObject *args, PyObject *kwargs, int) {
    static constexpr qlg_desc desc = {.args = {{"coltype", "qgtype", QLG_OUT_CHARS},
                                               {"colind", "mgcols", QLG_OUT_INTS},
                                               {"limit", "dlim", QLG_OUT_DBLS},
                                               {"settype", "qstype", QLG_OUT_CHARS},
                                               {"start", "msstart", QLG_OUT_INT64S},
                                               {"setcols", "mscols", QLG_OUT_COLS},
                                               {"refval", "dref", QLG_OUT_DBLS}}};
    int nent = 0, nsets = 0;
    int64_t members = 0;
    auto fetch = [&] {
        return f.call(QPY_NAME(QLVOgetmipentities64_witharraysizes), &nent, &nsets, f.out<char>(0), f.cap(0),
                      f.out<int>(1), f.cap(1), f.out<double>(2), f.cap(2), f.out<char>(3), f.cap(3), f.out<int64_t>(4),
                      f.cap(4), f.out<int>(5), f.cap(5), f.out<double>(6), f.cap(6));
    };
    int rc = qlg_two_call(
        f, [&] { return fetch() < 0 || f.attr64(QLVO_SETMEMBERS, &members) < 0 ? -1 : 0; },
        [&] { return nent == 0 && nsets == 0; },
        [&] {
            if (f.prepare(desc, args, kwargs) < 0) return -1;
            int64_t sizes[7] = {nent, nent, nent, nsets, nsets + 1, members, members};
            for (int k = 0; k < 7; ++k)
                if ((k < 3 ? nent : nsets) != 0 && f.alloc_out(k, sizes[k]) < 0) return -1;
            return 0;
        },
        [&] {
            if (fetch() < 0) return -1;
            int64_t sizes[7] = {nent, nent, nent, nsets, nsets + 1, members, members};
            for (int k = 0; k < 7; ++k) f.set_len(k, sizes[k]);
            return 0;
        });
    return rc < 0 ? nullptr : Py_NewRef(Py_None);
}
QLG_MODE(getmipentities, legacy_getmipentities, 0)

// The rows of an IIS: rows proper ('L', 'G', 'E', indicator 'I') as their constraint objects (an int
// beyond the list, -1 for a negative index), SOS, piecewise-linear and general constraints ('1', '2',
// 'W', 'X') as plain indices; any other type warns and gives the index.
static int fill_iis_row_list(problem_s *p, int64_t n, const int *rows, const char *types, PyObject *list) {
    if (!rows || !list || list == Py_None) return 0;
    if (!PyList_Check(list)) {
        PyErr_SetString(qpy_model_exc, "Unexpected argument to conv_arr2obj");
        return -1;
    }
    if (PyList_GET_SIZE(list) > n && PyList_SetSlice(list, (Py_ssize_t)n, PyList_GET_SIZE(list), nullptr) < 0)
        return -1;
    PyObject *cons = p->conlist;
    for (int64_t i = 0; i < n; ++i) {
        int row = rows[i];
        PyObject *item;
        if (strchr("LGEI", types[i]) && types[i]) {
            item = row < 0                       ? PyLong_FromLong(-1)
                   : row < PyList_GET_SIZE(cons) ? Py_NewRef(PyList_GET_ITEM(cons, row))
                                                 : PyLong_FromLong(row);
        } else {
            if (!(types[i] && strchr("12WX", types[i]))) {
                char text[64];
                snprintf(text, sizeof text, "Unknown IIS row type: %c", types[i]);
                if (PyErr_WarnEx(PyExc_Warning, text, 1) < 0) return -1;
            }
            item = PyLong_FromLong(row);
        }
        if (!item) return -1;
        int rc;
        if (i < PyList_GET_SIZE(list)) {
            rc = PyList_SetItem(list, (Py_ssize_t)i, item);  // steals item
        } else {
            rc = PyList_Append(list, item);
            Py_DECREF(item);
        }
        if (rc < 0) return -1;
    }
    return 0;
}

QLG_BODY(getiisdata, {.args = {{"iis", "num", QLG_INT},
                               {"rowind", "miisrow", QLG_OUT_INTS},
                               {"colind", "miiscol", QLG_OUT_COLS},
                               {"contype", "constrainttype", QLG_OUT_CHARS},
                               {"bndtype", "colbndtype", QLG_OUT_CHARS},
                               {"duals", nullptr, QLG_OUT_DBLS},
                               {"djs", "rdcs", QLG_OUT_DBLS},
                               {"isolationrows", nullptr, QLG_OUT_SMALLINTS},
                               {"isolationcols", nullptr, QLG_OUT_SMALLINTS}},
                      .opt = 1}) {
    int nrows = 0, ncols = 0;
    auto fetch = [&] {
        return f.call(QPY_NAME(QLVOgetiisdata_witharraysizes), f.i(0), &nrows, &ncols, f.out<int>(1), f.cap(1),
                      f.out<int>(2), f.cap(2), f.out<char>(3), f.cap(3), f.out<char>(4), f.cap(4), f.out<double>(5),
                      f.cap(5), f.out<double>(6), f.cap(6), f.out<signed char>(7), f.cap(7), f.out<signed char>(8),
                      f.cap(8));
    };
    int rc = qlg_two_call(
        f, fetch, [&] { return nrows == 0 && ncols == 0; },
        [&] {
            // The row types decide how rows are written: always fetched.
            int64_t sizes[9] = {0, nrows, ncols, nrows, ncols, nrows, ncols, nrows, ncols};
            for (int k = 1; k < 9; ++k)
                if (f.alloc_out(k, sizes[k], k == 3) < 0) return -1;
            return 0;
        },
        [&] {
            if (fetch() < 0) return -1;
            int64_t sizes[9] = {0, nrows, ncols, nrows, ncols, nrows, ncols, nrows, ncols};
            for (int k = 1; k < 9; ++k) f.set_len(k, sizes[k]);
            // The row list is written by its types, not by the frame.
            int rc = fill_iis_row_list(f.problem(), f.len(1), f.out<int>(1), f.out<char>(3), f.obj(1));
            f.drop_out(1);
            return rc;
        });
    return rc < 0 ? nullptr : Py_NewRef(Py_None);
}
