// Bodies of the deprecated lower-case methods that read the linear part of a problem back over an
// inclusive range first..last: objective coefficients, right-hand sides and ranges, row types
// and rows of the matrix.
#include "legacy/matrix_queries.h"

int qlg_range(int first, int last, const char *refused) {
    // last - first read as unsigned: below first, or a span beyond 31 bits, is refused.
    if ((uint32_t)last - (uint32_t)first < 0x7fffffffu) return 1;
    if (refused) PyErr_SetString(qpy_interf_exc, refused);
    return 0;
}

int qlg_index(qlg_frame &f, int k, int code, int *index) { return ObjInt2int(f.obj(k), f.problem(), index, code); }

void qlg_bound_lists(qlg_frame &f, std::initializer_list<int> lists, int64_t count, int64_t max) {
    for (int k : lists) f.set_len(k, std::min(count, max));
}

static constexpr const char *qlg_no_cols = "Empty range of columns requested";
static constexpr const char *qlg_no_rows = "Empty range of rows requested";

// Objective coefficients first..last: the range is tested before the list.
static PyObject *objective_range(qlg_frame &f, int list, int objidx, bool multi) {
    int first = f.i(list + 1), last = f.i(list + 2);
    if (!qlg_range(first, last, qlg_no_cols)) return nullptr;
    if (!f.has(list)) {
        qo_PyErr_MissingArgs("objcoef", nullptr);
        return nullptr;
    }
    int64_t n = f.range_items(QLVO_COLS, first, last);
    if (n < 0 || f.alloc_out(list, n) < 0) return nullptr;
    int rc = multi ? f.call(QPY_NAME(QLVOgetobjn_witharraysizes), objidx, f.out<double>(list), n, first, last)
                   : f.call(QPY_NAME(QLVOgetobj_witharraysizes), f.out<double>(list), n, first, last);
    return rc < 0 ? nullptr : f.done();
}

QLG_BODY(getobj,
         {.args = {{"objcoef", "obj", QLG_OUT_DBLS}, {"first", nullptr, QLG_COL}, {"last", nullptr, QLG_COL}}}) {
    return objective_range(f, 0, 0, false);
}

QLG_BODY(getobjn, {.args = {{"objidx", nullptr, QLG_INT},
                            {"objcoef", nullptr, QLG_OUT_DBLS},
                            {"first", nullptr, QLG_INT},
                            {"last", nullptr, QLG_INT}},
                   .one_list = true}) {
    return objective_range(f, 1, f.i(0), true);
}

// getrhs (mode 0) and getrhsrange (mode 1, old keyword range): the list is tested before first and
// last are converted, with one message for both modes.
static constexpr qlg_desc qlg_rhs = {
    .args = {{"rhs", nullptr, QLG_OUT_DBLS}, {"first", nullptr, QLG_OBJ}, {"last", nullptr, QLG_OBJ}}};
QLG_DOC(getrhs, qlg_rhs)
static constexpr qlg_desc qlg_rng = {
    .args = {{"rng", "range", QLG_OUT_DBLS}, {"first", nullptr, QLG_OBJ}, {"last", nullptr, QLG_OBJ}}};
QLG_DOC(getrhsrange, qlg_rng)

static PyObject *legacy_rhsvec(PyObject *self, PyObject *args, PyObject *kwargs,
                               int mode){QPY_TRY{qlg_frame f((problem_s *)self);
if (f.prepare(mode == 0 ? qlg_rhs : qlg_rng, args, kwargs) < 0) return nullptr;
if (!f.has(0)) {
    PyErr_Format(qpy_interf_exc, "Must provide argument: %s or %s", "rng", "rhs");
    return nullptr;
}
int first = 0, last = 0;
if (qlg_index(f, 1, QPY_CONV_ROW, &first) < 0 || qlg_index(f, 2, QPY_CONV_ROW, &last) < 0 ||
    !qlg_range(first, last, qlg_no_rows))
    return nullptr;
int64_t n = f.range_items(QLVO_ROWS, first, last);
if (n < 0 || f.alloc_out(0, n) < 0) return nullptr;
int rc = mode == 0 ? f.call(QPY_NAME(QLVOgetrhs_witharraysizes), f.out<double>(0), n, first, last)
                   : f.call(QPY_NAME(QLVOgetrhsrange_witharraysizes), f.out<double>(0), n, first, last);
return rc < 0 ? nullptr : f.done();
}
QPY_CATCH(nullptr)
}
PyObject *qlg_body_getrhs(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_rhsvec(self, args, kwargs, 0);
}
PyObject *qlg_body_getrhsrange(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_rhsvec(self, args, kwargs, 1);
}

QLG_BODY(getrowtype,
         {.args = {{"rowtype", "qrtype", QLG_OUT_CHARS}, {"first", nullptr, QLG_ROW}, {"last", nullptr, QLG_ROW}},
          .req = {0, 1}}) {
    int first = f.i(1), last = f.i(2);
    if (!qlg_range(first, last, qlg_no_rows)) return nullptr;
    int64_t n = f.range_items(QLVO_ROWS, first, last);
    if (n < 0 || f.alloc_out(0, n) < 0 || f.call(QPY_NAME(QLVOgetrowtype_witharraysizes), f.out<char>(0), n, first, last) < 0)
        return nullptr;
    return f.done();
}

// The rows first..last: a counting call, then the start offsets (n + 1), the columns and coefficients,
// of which the lists get at most maxcoefs (the library is handed room for all of them).
QLG_BODY(getrows, {.args = {{"start", "mstart", QLG_OUT_INT64S},
                            {"colind", "mclind", QLG_OUT_COLS},
                            {"colcoef", "dmatval", QLG_OUT_DBLS},
                            {"maxcoefs", "size", QLG_INT64},
                            {"first", nullptr, QLG_ROW},
                            {"last", nullptr, QLG_ROW}}}) {
    int first = f.i(4), last = f.i(5);
    if (!qlg_range(first, last, qlg_no_rows)) return nullptr;
    int64_t n = (int64_t)last - first + 1, count = 0;
    if (f.call(QPY_NAME(QLVOgetrows64_witharraysizes), nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0,
               (int64_t)0, &count, first, last) < 0)
        return nullptr;
    int64_t m = std::max<int64_t>(count, 0);
    if (f.alloc_out(0, n + 1, true) < 0 || f.alloc_out(1, m, true) < 0 || f.alloc_out(2, m, true) < 0 ||
        f.call(QPY_NAME(QLVOgetrows64_witharraysizes), f.out<int64_t>(0), n + 1, f.out<int>(1), m, f.out<double>(2), m,
               m, &count, first, last) < 0)
        return nullptr;
    qlg_bound_lists(f, {1, 2}, count, f.l(3));
    return f.done();
}

// Names of one name space (1 rows ... 6 objectives) over first..last, as a new list of str.
QLG_BODY(getnamelist, {.args = {{"type", nullptr, QLG_INT},
                                {"first", "start", QLG_INT, 0, -2147483647},
                                {"last", "end", QLG_INT, 0, 2147483647}},
                       .opt = 1}) {
    static const int counts[] = {QLVO_ROWS, QLVO_COLS, QLVO_SETS, QLVO_PWLCONS, QLVO_GENCONS, QLVO_OBJECTIVES};
    int type = f.i(0), first = f.i(1), last = f.i(2), count = 0;
    if (type < 1 || type > 6) {
        PyErr_SetString(qpy_interf_exc, "Argument type must be a value from the quelvo.Namespaces enum");
        return nullptr;
    }
    if (f.attr(counts[type - 1], &count) < 0) return nullptr;
    if (first == -2147483647) first = 0;
    if (last == 2147483647) last = count - 1;
    if (count == 0 && last >= 0) {
        PyErr_SetString(qpy_interf_exc, "No names for type chosen");
        return nullptr;
    }
    if (first < 0 || last >= count || first > last) {
        PyErr_Format(qpy_interf_exc,
                     "Arguments %s and %s must be such that 0 <= %s <= %s and both must be within the number of rows, "
                     "columns, or sets",
                     "first", "last", "first", "last");
        return nullptr;
    }
    int needed = 0;
    int64_t names = (int64_t)last - first + 1;
    if (f.call(QPY_NAME(QLVOgetnamelist_witharraysizes), type, nullptr, (int64_t)0, names, 0, &needed, first, last) < 0)
        return nullptr;
    std::vector<char> buf((size_t)std::max(needed, 1), '\0');
    if (f.call(QPY_NAME(QLVOgetnamelist_witharraysizes), type, buf.data(), (int64_t)buf.size(), names, (int)buf.size(),
               &needed, first, last) < 0)
        return nullptr;
    buf.back() = '\0';
    // Each name ends with a NUL; a buffer holding fewer names than asked for gives empty ones, never a
    // read past its end.
    nb::object list = nb::steal(PyList_New((Py_ssize_t)names));
    if (!list) return nullptr;
    size_t at = 0;
    for (int64_t i = 0; i < names; ++i) {
        const char *name = at < buf.size() ? buf.data() + at : "";
        PyObject *s = PyUnicode_DecodeUTF8(name, (Py_ssize_t)strlen(name), "replace");
        if (!s) return nullptr;
        PyList_SET_ITEM(list.ptr(), (Py_ssize_t)i, s);
        at += strlen(name) + 1;
    }
    return list.release().ptr();
}
