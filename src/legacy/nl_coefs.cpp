// Bodies of the deprecated lower-case methods on nonlinear coefficients: factor times a formula at a
// (row, column) position, given as tokens or as a text, through the nonlinear handle (the older
// functions) or the main handle.
#include "legacy/nl_tokens.h"

#include "runtime/convert.h"

#include <algorithm>
#include <cstring>

// A token list the library reads up to its end token, without a count: refused before the call when it
// holds no end token, so that the library never reads past it. 0, or -1 with the error set.
int qlg_tokens_ended(const int *type, int64_t n) {
    if (!type) return 0;
    for (int64_t i = 0; i < n; ++i)
        if (type[i] == 0) return 0;
    PyErr_SetString(qpy_interf_exc, "The formula tokens must end with an end token (type 0)");
    return -1;
}

// Batches of coefficients: the formulas of all of them in one token list, fstart the first token of
// each and the end (n + 1 entries). The library reads fstart[n] tokens: they must be in the lists.
static PyObject *legacy_addloadcoefs(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc desc = {.args = {{"rowindex", nullptr, QLG_ROWS},
                                               {"colindex", nullptr, QLG_COLS},
                                               {"factor", nullptr, QLG_DBLS},
                                               {"fstart", nullptr, QLG_INTS, QLG_LATE},
                                               {"parsed", nullptr, QLG_INT},
                                               {"type", nullptr, QLG_INTS, 1},
                                               {"value", nullptr, QLG_DBLS, 1}},
                                      .one_list = true};
    if (f.prepare(desc, args, kwargs) < 0) return nullptr;
    int n = f.n(0);
    if (n >= 0 && f.convert(3, (int64_t)n + 1) < 0) return nullptr;
    const int *start = n >= 0 ? f.ints(3) : nullptr;
    if (start) {
        int64_t tokens = f.n64(1) < 0 ? 0 : f.n64(1);
        for (int k = 0; k <= n; ++k)
            if (start[k] < 0 || start[k] > tokens || (k > 0 && start[k] < start[k - 1])) {
                PyErr_Format(qpy_interf_exc, "Formula start %d out of range of the %lld tokens", start[k],
                             (long long)tokens);
                return nullptr;
            }
    }
    auto fn = mode ? QSLPaddcoefs : QSLPloadcoefs;
    return f.none(f.call(mode ? "QSLPaddcoefs" : "QSLPloadcoefs", fn, n, f.ints(0), f.ints(1), f.dbls(2), start, f.i(4),
                         f.ints(5), f.dbls(6)));
}
QLG_MODE(addcoefs, legacy_addloadcoefs, 1)
QLG_MODE(loadcoefs, legacy_addloadcoefs, 0)

// Single coefficients, as a text or as tokens.
QLG_BODY(slpchgcoefstr, {.args = {{"row", nullptr, QLG_ROW},
                                  {"col", nullptr, QLG_COL},
                                  {"factor", nullptr, QLG_NUM},
                                  {"formula", nullptr, QLG_STR}},
                         .one_list = true,
                         .parse_msg = "Wrong arguments in slpchgcoefstr"}) {
    return f.none(f.call(QPY_NAME(QLVOslpchgcoefstr), f.i(0), f.i(1), (const double *)f.dptr(2), f.s(3)));
}

QLG_BODY(chgccoef, {.args = {{"row", "rowindex", QLG_ROW},
                             {"col", "colindex", QLG_COL},
                             {"factor", nullptr, QLG_NUM},
                             {"formula", nullptr, QLG_OBJ}},
                    .parse_msg = "Wrong arguments in chgccoef",
                    .pre_warn = "use problem.slpchgcoefstr instead"}) {
    PyObject *owner = nullptr;
    const char *text = f.obj(3) ? pyStrToStr(f.obj(3), nullptr, &owner) : nullptr;
    if (!text || PyErr_Occurred()) {
        Py_XDECREF(owner);
        if (!PyErr_Occurred()) PyErr_SetString(qpy_interf_exc, "Wrong arguments in chgccoef");
        return nullptr;
    }
    int rc = f.call(QPY_NAME(QSLPchgccoef), f.i(0), f.i(1), (const double *)f.dptr(2), text);
    Py_XDECREF(owner);
    return f.none(rc);
}

QLG_BODY(slpchgcoef, {.args = {{"row", nullptr, QLG_ROW},
                               {"col", nullptr, QLG_COL},
                               {"factor", nullptr, QLG_NUM},
                               {"parsed", nullptr, QLG_TRUTH},
                               {"type", nullptr, QLG_INTS},
                               {"value", nullptr, QLG_DBLS}},
                      .one_list = true,
                      .parse_msg = "Wrong arguments in slpchgcoef"}) {
    if (qlg_tokens_ended(f.ints(4), f.n64(0)) < 0) return nullptr;
    return f.none(
        f.call(QPY_NAME(QLVOslpchgcoef), f.i(0), f.i(1), (const double *)f.dptr(2), f.i(3), f.ints(4), f.dbls(5)));
}

QLG_BODY(chgnlcoef, {.args = {{"row", "rowindex", QLG_ROW},
                              {"col", "colindex", QLG_COL},
                              {"factor", nullptr, QLG_NUM},
                              {"parsed", nullptr, QLG_BOOL},
                              {"type", nullptr, QLG_INTS},
                              {"value", nullptr, QLG_DBLS}},
                     .parse_msg = "Wrong arguments in addcoefs",
                     .pre_warn = "use problem.slpchgcoef instead"}) {
    if (qlg_tokens_ended(f.ints(4), f.n64(0)) < 0) return nullptr;
    return f.none(
        f.call(QPY_NAME(QSLPchgcoef), f.i(0), f.i(1), (const double *)f.dptr(2), f.i(3), f.ints(4), f.dbls(5)));
}

QLG_BODY(delcoefs, {.args = {{"rowind", "rowindex", QLG_ROWS}, {"colind", "colindex", QLG_COLS}},
                    .parse_msg = "Incorrect arguments to delcoefs"}) {
    return f.none(f.call(QPY_NAME(QSLPdelcoefs), f.n(0), f.ints(0), f.ints(1)));
}

QLG_BODY(evaluatecoef, {.args = {{"row", "rowindex", QLG_ROW}, {"col", "colindex", QLG_COL}},
                        .parse_msg = "Incorrect arguments to delcoefs"}) {
    double value = 0.0;
    if (f.call(QPY_NAME(QSLPevaluatecoef), f.i(0), f.i(1), &value) < 0) return nullptr;
    return PyFloat_FromDouble(value);
}

QLG_BODY(evaluateformula,
         {.args = {{"parsed", nullptr, QLG_INT}, {"type", nullptr, QLG_INTS}, {"values", "value", QLG_DBLS}},
          .parse_msg = "Incorrect arguments to delvars"}) {
    if (qlg_tokens_ended(f.ints(1), f.n64(0)) < 0) return nullptr;
    double value = 0.0;
    if (f.call(QPY_NAME(QSLPevaluateformula), f.i(0), f.ints(1), f.dbls(2), &value) < 0) return nullptr;
    return PyFloat_FromDouble(value);
}

// A buffer size of the getters: from 1 to 10000, else the method's message.
static bool buffer_size_refused(int size, const char *text) {
    if (size >= 1 && size <= 10000) return false;
    PyErr_SetString(qpy_interf_exc, text);
    return true;
}

QLG_BODY(getccoef, {.args = {{"row", "rowindex", QLG_ROW}, {"col", "colindex", QLG_COL}, {"maxbytes", "flen", QLG_INT}},
                    .parse_msg = "Incorrect argument to getccoef or excessive formula length requested",
                    .pre_warn = "use problem.slpgetcoefstr instead"}) {
    if (buffer_size_refused(f.i(2), "Incorrect argument to getccoef or excessive formula length requested"))
        return nullptr;
    std::vector<char> buf((size_t)f.i(2), 0);
    double factor = 0.0;
    if (f.call(QPY_NAME(QSLPgetccoef), f.i(0), f.i(1), &factor, buf.data(), f.i(2)) < 0) return nullptr;
    buf.back() = '\0';
    return Py_BuildValue("(ds)", factor, buf.data());
}

QLG_BODY(getcoefformula, {.args = {{"row", "rowindex", QLG_ROW},
                                   {"col", "colindex", QLG_COL},
                                   {"parsed", nullptr, QLG_INT},
                                   {"maxtypes", "bufsize", QLG_INT}},
                          .parse_msg = "Incorrect argument to getcoefformula or excessive buffersize"}) {
    int cap = f.i(3);
    if (buffer_size_refused(cap, "Incorrect argument to getcoefformula or excessive buffersize")) return nullptr;
    std::vector<int> type((size_t)cap, 0);
    std::vector<double> value((size_t)cap, 0.0);
    double factor = 0.0;
    int count = 0;
    if (f.call(QPY_NAME(QSLPgetcoefformula), f.i(0), f.i(1), &factor, f.i(2), cap, &count, type.data(), value.data()) <
        0)
        return nullptr;
    // The lists hold what the buffers hold: never more than their size.
    int64_t n = std::clamp(count, 0, cap);
    nb::object types = nb::steal(PyList_New(0)), values = nb::steal(PyList_New(0));
    if (!types || !values) return nullptr;
    PyObject *tl = types.ptr(), *vl = values.ptr();
    if (conv_arr2obj(f.problem(), n, type.data(), &tl, QPY_CONV_INT) < 0 ||
        conv_arr2obj(f.problem(), n, value.data(), &vl, QPY_CONV_DBL) < 0)
        return nullptr;
    return Py_BuildValue("(diOO)", factor, count, tl, vl);
}

QLG_BODY(getcoefs, {.args = {{"rowind", "rowindex", QLG_OUT_INTS}, {"colind", "colindex", QLG_OUT_INTS}},
                    .opt = 0,
                    .parse_msg = "Incorrect argument to getcoefformula or excessive buffersize"}) {
    int n = 0;
    int rc = qlg_two_call(
        f, [&] { return f.call(QPY_NAME(QSLPgetcoefs), &n, (int *)nullptr, (int *)nullptr); }, [] { return false; },
        [&] { return f.alloc_out(0, n) < 0 || f.alloc_out(1, n) < 0 ? -1 : 0; },
        [&] {
            int got = n;
            if (f.call(QPY_NAME(QSLPgetcoefs), &got, f.out<int>(0), f.out<int>(1)) < 0) return -1;
            f.set_len(0, got), f.set_len(1, got);
            return 0;
        });
    return f.none(rc);
}
