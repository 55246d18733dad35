// Bodies of the deprecated lower-case methods that read quadratic coefficients, the rows holding them
// and piecewise-linear constraints back. Counts come from a first call without arrays; lists bounded
// by a caller's maximum get at most that many values, never more than their arrays hold.
#include "legacy/matrix_queries.h"

QLG_BODY(getqobj, {.args = {{"objqcol1", "icol", QLG_COL}, {"objqcol2", "jcol", QLG_COL}}}) {
    double coef = 0;
    if (f.call(QPY_NAME(QLVOgetqobj), f.i(0), f.i(1), &coef) < 0) return nullptr;
    return PyFloat_FromDouble(coef);
}

QLG_BODY(getqrowcoeff,
         {.args = {{"row", "irow", QLG_ROW}, {"rowqcol1", "icol", QLG_COL}, {"rowqcol2", "jcol", QLG_COL}}}) {
    double coef = 0;
    if (f.call(QPY_NAME(QLVOgetqrowcoeff), f.i(0), f.i(1), f.i(2), &coef) < 0) return nullptr;
    return PyFloat_FromDouble(coef);
}

// The quadratic objective over columns first..last; the result is the coefficient count.
QLG_BODY(getmqobj, {.args = {{"start", "mstart", QLG_OUT_INT64S},
                             {"colind", "mclind", QLG_OUT_COLS},
                             {"objqcoef", "dobjval", QLG_OUT_DBLS},
                             {"maxcoefs", "size", QLG_INT64},
                             {"first", nullptr, QLG_COL},
                             {"last", nullptr, QLG_COL}}}) {
    int first = f.i(4), last = f.i(5);
    if (!qlg_range(first, last, "Empty range of columns requested")) return nullptr;
    int64_t n = (int64_t)last - first + 1, count = 0;
    if (f.call(QPY_NAME(QLVOgetmqobj64_witharraysizes), nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0,
               (int64_t)0, &count, first, last) < 0)
        return nullptr;
    if (count <= 0) return PyLong_FromLong(0);
    if (f.alloc_out(0, n + 1, true) < 0 || f.alloc_out(1, count, true) < 0 || f.alloc_out(2, count, true) < 0 ||
        f.call(QPY_NAME(QLVOgetmqobj64_witharraysizes), f.out<int64_t>(0), n + 1, f.out<int>(1), count,
               f.out<double>(2), count, count, &count, first, last) < 0)
        return nullptr;
    qlg_bound_lists(f, {1, 2}, count, f.l(3));
    return f.ret(PyLong_FromLongLong(count));
}

// One row's quadratic matrix over columns first..last (converted before the row).
QLG_BODY(getqrowqmatrix, {.args = {{"row", "irow", QLG_OBJ},
                                   {"start", "mstart", QLG_OUT_INTS},
                                   {"colind", "mclind", QLG_OUT_COLS},
                                   {"rowqcoef", "dqe", QLG_OUT_DBLS},
                                   {"maxcoefs", "size", QLG_INT},
                                   {"first", nullptr, QLG_COL},
                                   {"last", nullptr, QLG_COL}}}) {
    int first = f.i(5), last = f.i(6), row = 0, count = 0;
    if (qlg_index(f, 0, QPY_CONV_ROW, &row) < 0 || !qlg_range(first, last, "Empty range of columns requested"))
        return nullptr;
    int64_t n = (int64_t)last - first + 1;
    if (f.call(QPY_NAME(QLVOgetqrowqmatrix_witharraysizes), row, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, 0, &count, first, last) < 0)
        return nullptr;
    if (count < 1) return PyLong_FromLong(count);
    if (f.alloc_out(1, n + 1, true) < 0 || f.alloc_out(2, count, true) < 0 || f.alloc_out(3, count, true) < 0 ||
        f.call(QPY_NAME(QLVOgetqrowqmatrix_witharraysizes), row, f.out<int>(1), n + 1, f.out<int>(2), (int64_t)count,
               f.out<double>(3), (int64_t)count, count, &count, first, last) < 0)
        return nullptr;
    qlg_bound_lists(f, {2, 3}, count, f.i(4));
    return f.ret(PyLong_FromLong(count));
}

QLG_BODY(getqrowqmatrixtriplets, {.args = {{"row", "irow", QLG_ROW},
                                           {"rowqcol1", "mqcol1", QLG_OUT_COLS},
                                           {"rowqcol2", "mqcol2", QLG_OUT_COLS},
                                           {"rowqcoef", "dqe", QLG_OUT_DBLS}},
                                  .opt = 1}) {
    int row = f.i(0), count = 0;
    if (f.call(QPY_NAME(QLVOgetqrowqmatrixtriplets_witharraysizes), row, &count, nullptr, (int64_t)0, nullptr,
               (int64_t)0, nullptr, (int64_t)0) < 0)
        return nullptr;
    if (count <= 0) Py_RETURN_NONE;
    if (f.alloc_out(1, count) < 0 || f.alloc_out(2, count) < 0 || f.alloc_out(3, count) < 0) return nullptr;
    auto len = [&](int k) { return (int64_t)(f.has(k) ? count : 0); };
    if (f.call(QPY_NAME(QLVOgetqrowqmatrixtriplets_witharraysizes), row, &count, f.out<int>(1), len(1), f.out<int>(2),
               len(2), f.out<double>(3), len(3)) < 0)
        return nullptr;
    for (int k = 1; k <= 3; ++k) f.set_len(k, count);
    return f.done();
}

QLG_BODY(getqrows, {.args = {{"rowind", "qcrows", QLG_OUT_ROWS}}, .req = {0, 1}}) {
    int count = 0;
    if (f.call(QPY_NAME(QLVOgetqrows_witharraysizes), &count, nullptr, (int64_t)0) < 0) return nullptr;
    if (f.alloc_out(0, std::max(count, 0)) < 0 ||
        f.call(QPY_NAME(QLVOgetqrows_witharraysizes), &count, f.out<int>(0), (int64_t)std::max(count, 0)) < 0)
        return nullptr;
    f.set_len(0, count);
    return f.done();
}

// Piecewise-linear constraints first..last, in their own index space (integers, or their names);
// the result is the breakpoint count.
QLG_BODY(getpwlcons, {.args = {{"colind", "col", QLG_OUT_COLS},
                               {"resultant", nullptr, QLG_OUT_COLS},
                               {"start", nullptr, QLG_OUT_INT64S},
                               {"xval", nullptr, QLG_OUT_DBLS},
                               {"yval", nullptr, QLG_OUT_DBLS},
                               {"maxpoints", "size", QLG_INT64},
                               {"first", nullptr, QLG_PWL},
                               {"last", nullptr, QLG_PWL}}}) {
    int first = f.i(6), last = f.i(7);
    if (!qlg_range(first, last, "Empty range of piecewise linear constraints requested")) return nullptr;
    int64_t n = (int64_t)last - first + 1, count = 0;
    if (f.call(QPY_NAME(QLVOgetpwlcons64_witharraysizes), nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0,
               nullptr, (int64_t)0, nullptr, (int64_t)0, (int64_t)0, &count, first, last) < 0)
        return nullptr;
    int64_t m = std::max<int64_t>(count, 0);
    if (f.alloc_out(0, n, true) < 0 || f.alloc_out(1, n, true) < 0 || f.alloc_out(2, n + 1, true) < 0 ||
        f.alloc_out(3, m, true) < 0 || f.alloc_out(4, m, true) < 0)
        return nullptr;
    if (f.call(QPY_NAME(QLVOgetpwlcons64_witharraysizes), f.out<int>(0), n, f.out<int>(1), n, f.out<int64_t>(2), n + 1,
               f.out<double>(3), m, f.out<double>(4), m, m, &count, first, last) < 0)
        return nullptr;
    qlg_bound_lists(f, {3, 4}, count, f.l(5));
    return f.ret(PyLong_FromLongLong(count));
}
