// Bodies of the deprecated lower-case methods that add rows and columns with their model objects,
// and that name rows, columns and sets.
#include "legacy/body.h"

#include "problem/problem_model.h"

#include <climits>
#include <vector>

// Start offsets of n items into coefficient arrays of m entries: 0 <= start[0] <= ... <= start[n] = m
// is not required, but every offset within 0..m and none below the one before, so that the library
// reads no coefficient beyond the arrays.
static int check_offsets(const int64_t *start, int64_t count, int64_t m) {
    for (int64_t i = 0; start && i < count; ++i)
        if (start[i] < 0 || start[i] > m || (i > 0 && start[i] < start[i - 1])) {
            PyErr_Format(qpy_interf_exc, "Invalid entry %lld of start: %lld", (long long)i, (long long)start[i]);
            return -1;
        }
    return 0;
}

/* addrows */

QLG_BODY(addrows, {.args = {{"rowtype", "qrtype", QLG_CHARS, QLG_LATE},
                            {"rhs", nullptr, QLG_DBLS, QLG_LATE},
                            {"start", "mstart", QLG_INT64S, QLG_LATE},
                            {"colind", "mclind", QLG_COLS, QLG_LATE},
                            {"rowcoef", "dmatval", QLG_DBLS, QLG_LATE},
                            {"range", nullptr, QLG_DBLS, QLG_LATE},
                            {"names", nullptr, QLG_OBJ},
                            {"unlinked", nullptr, QLG_OBJ}},
                   .opt = 5,
                   .req = {0, 5},
                   .req_on_parse_fail = true}) {
    problem_s *p = f.problem();
    int unlinked = 0;
    if (check_unlinked_arg(p, f.obj(7), &unlinked) < 0) return nullptr;
    if (f.convert(0, -1) < 0) return nullptr;
    int64_t n = f.len(0), m = 0;
    if (n > INT_MAX) return PyErr_SetString(qpy_interf_exc, "Too many rows"), nullptr;
    if (n > 0 && f.convert(2, n + 1) < 0) return nullptr;
    if (f.convert(1, n) < 0 || f.convert(5, n) < 0) return nullptr;
    if (n > 0) m = f.int64s(2)[n];
    if (check_offsets(f.int64s(2), n > 0 ? n + 1 : 0, m) < 0) return nullptr;
    if ((m > 0 && f.convert(3, m) < 0) || f.convert(4, m) < 0) return nullptr;
    PyObject *names = f.obj(6) == Py_None ? nullptr : f.obj(6);
    int r0 = 0, r1 = 0;
    if (f.attr(QLVO_ORIGINALROWS, &r0) < 0) return nullptr;
    qlg_new_objects objs(p, 0);
    if (create_row_objects(p, names, r0, (int)n, unlinked) < 0 ||
        f.call(QPY_NAME(QLVOaddrows64), (int)n, m, f.chars(0), f.dbls(1), f.dbls(5), f.int64s(2), f.ints(3),
               f.dbls(4)) < 0)
        return nullptr;
    objs.keep();
    if (f.attr(QLVO_ORIGINALROWS, &r1) < 0) return nullptr;
    if (add_new_row_names(p, names, r0, (int)n) < 0) {
        qlg_remove_added(p, r0, r1, 0);
        return nullptr;
    }
    Py_RETURN_NONE;
}

/* addcols */

QLG_BODY(addcols, {.args = {{"objcoef", "objx", QLG_DBLS, QLG_LATE},
                            {"start", "mstart", QLG_INT64S, QLG_LATE},
                            {"rowind", "mrwind", QLG_ROWS, QLG_LATE},
                            {"rowcoef", "dmatval", QLG_DBLS, QLG_LATE},
                            {"lb", "bdl", QLG_DBLS, QLG_LATE},
                            {"ub", "bdu", QLG_DBLS, QLG_LATE},
                            {"names", nullptr, QLG_OBJ},
                            {"types", nullptr, QLG_CHARS, QLG_LATE},
                            {"unlinked", nullptr, QLG_OBJ}},
                   .opt = 6,
                   .req = {0, 6}}) {
    problem_s *p = f.problem();
    int unlinked = 0;
    if (check_unlinked_arg(p, f.obj(8), &unlinked) < 0 || f.convert(0, -1) < 0) return nullptr;
    int64_t n = f.len(0);
    if (n > INT_MAX) return PyErr_SetString(qpy_interf_exc, "Too many columns"), nullptr;
    if ((n > 0 && f.convert(1, n + 1) < 0) || f.convert(2, -1) < 0 || f.convert(3, f.len(2)) < 0 ||
        f.convert(4, n) < 0 || f.convert(5, n) < 0 || f.convert(7, n) < 0)
        return nullptr;
    int64_t m = f.len(2);
    if (check_offsets(f.int64s(1), n > 0 ? n + 1 : 0, m) < 0) return nullptr;
    PyObject *names = f.obj(6) == Py_None ? nullptr : f.obj(6);
    PyObject *types = f.has(7) ? f.obj(7) : nullptr;
    int c0 = 0, c1 = 0;
    if (f.attr(QLVO_ORIGINALCOLS, &c0) < 0 || !problem_varlist(p)) return nullptr;
    qlg_new_objects objs(p, 1);
    if (addColsAsVariables(p, names, types, 0, nullptr, nullptr, nullptr, c0, (int)n, unlinked) < 0 ||
        f.call(QPY_NAME(QLVOaddcols64), (int)n, m, f.dbls(0), f.int64s(1), f.ints(2), f.dbls(3), f.dbls(4), f.dbls(5)) <
            0)
        return nullptr;
    objs.keep();
    if (f.attr(QLVO_ORIGINALCOLS, &c1) < 0) return nullptr;
    if (add_new_col_names_types(p, names, f.chars(7), c0, (int)n) < 0) {
        qlg_remove_added(p, c0, c1, 1);
        return nullptr;
    }
    Py_RETURN_NONE;
}

/* Names */

QLG_BODY(addnames, {.args = {{"type", nullptr, QLG_INT},
                             {"names", nullptr, QLG_OBJ},
                             {"first", nullptr, QLG_INT},
                             {"last", nullptr, QLG_INT}},
                    .one_list = true}) {
    int first = f.i(2), last = f.i(3);
    if (first < 0 || last < 0 || last < first) {
        PyErr_Format(qpy_interf_exc, "Invalid name range: %d-%d", first, last);
        return nullptr;
    }
    std::vector<char> buffer;
    if (conv_names2arr(f.obj(1), (int64_t)last - first + 1, buffer) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOaddnames), f.i(0), buffer.data(), first, last));
}

static constexpr qlg_desc qlg_addsetnames = {
    .args = {{"names", nullptr, QLG_OBJ}, {"first", "start", QLG_INT}, {"last", "end", QLG_INT}}, .opt = 1};

// The set count is read before the arguments: the last set is the default end of the range.
static PyObject *legacy_addsetnames(qlg_frame &f, PyObject *args, PyObject *kwargs, int) {
    if (f.prepare_range(
            qlg_addsetnames, args, kwargs, QLVO_SETS, 1, "No global sets in problem, cannot use addsetnames()",
            "Arguments first and last must be such that 0 <= first <= last <= problem.controls.sets - 1") < 0)
        return nullptr;
    int first = f.i(1), last = f.i(2);
    PyObject *names = f.obj(0);
    if (!PyList_Check(names)) {
        PyErr_SetString(qpy_interf_exc, "Argument names must be a list of strings");
        return nullptr;
    }
    if (PyList_GET_SIZE(names) != (Py_ssize_t)last - first + 1) {
        PyErr_SetString(qpy_interf_exc, "Size of list of strings does not match first and last arguments");
        return nullptr;
    }
    std::string buffer;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); ++i) {
        PyObject *item = PyList_GET_ITEM(names, i);
        if (!PyUnicode_Check(item) && !PyBytes_Check(item)) {
            PyErr_Format(qpy_model_exc, "Element %i of list is not a string: %S", (int)i, item);
            return nullptr;
        }
        PyObject *owner = nullptr;
        const char *text = pyStrToStr(item, nullptr, &owner);
        if (!text) return nullptr;
        buffer.append(text);
        buffer.push_back('\0');
        Py_XDECREF(owner);
    }
    return f.none(f.call(QPY_NAME(QLVOaddsetnames), buffer.data(), first, last));
}
QLG_MODE(addsetnames, legacy_addsetnames, 0)
