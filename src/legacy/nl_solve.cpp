// Bodies of the deprecated lower-case methods that solve, check and maintain the nonlinear part, set
// starting values, and read or change one row's formula or one coefficient's formula.
#include "legacy/nl_tokens.h"

#include <algorithm>
#include <vector>

QLG_BODY(nlpoptimize, {.args = {{"flags", nullptr, QLG_STR}}, .opt = 0, .one_list = true}) {
    return f.none(f.solve(QPY_NAME(QLVOnlpoptimize), f.s(0)));
}

// Calls without arguments on the nonlinear handle: whatever is given is ignored.
#define QLG_NL_NOARGS(X)                \
    X(presolve, QSLPpresolve)           \
    X(printmemory, QSLPprintmemory)     \
    X(printevalinfo, QSLPprintevalinfo) \
    X(scaling, QSLPscaling)             \
    X(setcurrentiv, QSLPsetcurrentiv)   \
    X(unconstruct, QSLPunconstruct)     \
    X(validate, QSLPvalidate)           \
    X(construct, QSLPconstruct)
#define QLG_NL_NOARGS_BODY(name, fn) \
    QLG_BODY(name, qlg_noargs) { return f.none(f.call(QPY_NAME(fn))); }
QLG_NL_NOARGS(QLG_NL_NOARGS_BODY)

QLG_BODY(validatekkt, {.args = {{"mode", "calculationmode", QLG_INT},
                                {"respectbasis", "respectbasisstatus", QLG_INT},
                                {"updatemult", "updatemultipliers", QLG_INT},
                                {"violtarget", "kktviolationtarget", QLG_DBL}},
                       .parse_msg = "Wrong arguments in validatekkt"}) {
    return f.none(f.call(QPY_NAME(QSLPvalidatekkt), f.i(0), f.i(1), f.i(2), f.d(3)));
}

QLG_BODY(validaterow,
         {.args = {{"row", nullptr, QLG_ROW}}, .one_list = true, .parse_msg = "Wrong arguments in validaterow"}) {
    return f.none(f.call(QPY_NAME(QSLPvalidaterow), f.i(0)));
}

QLG_BODY(validatevector,
         {.args = {{"solution", "vector", QLG_DBLS, QLG_LATE}}, .parse_msg = "Wrong arguments in validatevector"}) {
    int cols = 0;
    if (f.attr(QLVO_COLS, &cols) < 0 || f.convert(0, -1) < 0) return nullptr;
    if (f.len(0) != cols) {
        PyErr_SetString(qpy_interf_exc, "Wrong vector size in validatevector");
        return nullptr;
    }
    double suminf = 0, sumscaledinf = 0, obj = 0;
    if (f.call(QPY_NAME(QSLPvalidatevector), f.dbls(0), &suminf, &sumscaledinf, &obj) < 0) return nullptr;
    return Py_BuildValue("(ddd)", suminf, sumscaledinf, obj);
}

QLG_BODY(nlpsetinitval, {.args = {{"colind", nullptr, QLG_COLS}, {"initial", nullptr, QLG_DBLS}}, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOnlpsetinitval), f.n(0), f.ints(0), f.dbls(1)));
}

QLG_BODY(nlpchgformulastr, {.args = {{"row", nullptr, QLG_ROW}, {"formula", nullptr, QLG_STR}}, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOnlpchgformulastr), f.i(0), f.s(1)));
}

QLG_BODY(nlpchgformula, {.args = {{"row", nullptr, QLG_ROW},
                                  {"parsed", nullptr, QLG_TRUTH},
                                  {"type", nullptr, QLG_INTS},
                                  {"value", nullptr, QLG_DBLS}},
                         .one_list = true}) {
    if (qlg_tokens_ended(f.ints(2), f.n64(0)) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOnlpchgformula), f.i(0), f.i(1), f.ints(2), f.dbls(3)));
}

// The token getters (mode 0: a row's formula; mode 1: a coefficient's, with its factor first). The
// lists given are read as the buffers the library fills (their length is the capacity) and get the
// tokens in their first items; a list left out comes back new, with the tokens reported; a list given
// as None gets nothing.
static PyObject *legacy_getformula(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc row = {.args = {{"row", nullptr, QLG_ROW},
                                              {"parsed", nullptr, QLG_TRUTH},
                                              {"type", nullptr, QLG_INTS},
                                              {"value", nullptr, QLG_DBLS}},
                                     .opt = 2,
                                     .one_list = true};
    static constexpr qlg_desc coef = {.args = {{"row", nullptr, QLG_ROW},
                                               {"col", nullptr, QLG_COL},
                                               {"parsed", nullptr, QLG_TRUTH},
                                               {"type", nullptr, QLG_INTS},
                                               {"value", nullptr, QLG_DBLS}},
                                      .opt = 3,
                                      .one_list = true};
    if (f.prepare(mode ? coef : row, args, kwargs) < 0) return nullptr;
    const int kt = mode ? 3 : 2, kv = kt + 1, parsed = f.i(kt - 1);
    for (int k : {kt, kv})
        if (f.has(k) && !PyList_Check(f.obj(k))) {
            PyErr_SetString(qpy_interf_exc, "Invalid sequence of objects");
            return nullptr;
        }
    double factor = 0.0;
    int count = 0;
    auto get = [&](int cap, int *type, double *value) {
        return mode ? f.call(QPY_NAME(QLVOslpgetcoefformula), f.i(0), f.i(1), &factor, parsed, cap, &count, type, value)
                    : f.call(QPY_NAME(QLVOnlpgetformula), f.i(0), parsed, cap, &count, type, value);
    };
    int64_t cap = f.n64(0);
    if (cap < 0) {
        if (get(0, nullptr, nullptr) < 0) return nullptr;
        cap = std::max(count, 0);
    }
    // Buffers: a given list's own values, else zeros for a list left out.
    std::vector<int> type;
    std::vector<double> value;
    bool omitted_t = !f.obj(kt), omitted_v = !f.obj(kv);
    if (f.has(kt)) type.assign(f.ints(kt), f.ints(kt) + cap);
    if (f.has(kv)) value.assign(f.dbls(kv), f.dbls(kv) + cap);
    if (omitted_t) type.assign((size_t)cap, 0);
    if (omitted_v) value.assign((size_t)cap, 0.0);
    bool any = f.has(kt) || f.has(kv) || omitted_t || omitted_v;
    if (any && get((int)cap, type.empty() && !omitted_t ? nullptr : type.data(),
                   value.empty() && !omitted_v ? nullptr : value.data()) < 0)
        return nullptr;
    nb::object lists[2];
    int64_t got = std::clamp<int64_t>(count, 0, cap);
    for (int j = 0; j < 2; ++j) {
        int k = j ? kv : kt;
        const void *data = j ? (const void *)value.data() : (const void *)type.data();
        int code = j ? QPY_CONV_DBL : QPY_CONV_INT;
        if (!any || f.obj(k) == Py_None) {
            lists[j] = nb::none();
            continue;
        }
        PyObject *list = f.obj(k) ? f.obj(k) : PyList_New(0);
        if (!list) return nullptr;
        lists[j] = f.obj(k) ? nb::borrow(list) : nb::steal(list);
        if (conv_arr2obj(f.problem(), f.obj(k) ? cap : got, data, &list, code) < 0) return nullptr;
    }
    if (mode) return Py_BuildValue("(diOO)", factor, count, lists[0].ptr(), lists[1].ptr());
    return Py_BuildValue("(iOO)", count, lists[0].ptr(), lists[1].ptr());
}
QLG_MODE(nlpgetformula, legacy_getformula, 0)
QLG_MODE(slpgetcoefformula, legacy_getformula, 1)

// The text getters (mode 0: a row's formula; mode 1: a coefficient's, with its factor first).
static PyObject *legacy_getformulastr(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc row = {.args = {{"row", nullptr, QLG_ROW}}, .one_list = true};
    static constexpr qlg_desc coef = {.args = {{"row", nullptr, QLG_ROW}, {"col", nullptr, QLG_COL}}, .one_list = true};
    if (f.prepare(mode ? coef : row, args, kwargs) < 0) return nullptr;
    double factor = 0.0;
    int len = 0;
    auto get = [&](char *buf, int size, int *length) {
        return mode ? f.call(QPY_NAME(QLVOslpgetcoefstr), f.i(0), f.i(1), &factor, buf, size, length)
                    : f.call(QPY_NAME(QLVOnlpgetformulastr), f.i(0), buf, size, length);
    };
    if (get(nullptr, 0, &len) < 0) return nullptr;
    std::vector<char> buf((size_t)std::max(len, 0) + 1, 0);
    if (get(buf.data(), (int)buf.size(), nullptr) < 0) return nullptr;
    buf.back() = '\0';
    if (mode) return Py_BuildValue("(ds)", factor, buf.data());
    return PyUnicode_FromString(buf.data());
}
QLG_MODE(nlpgetformulastr, legacy_getformulastr, 0)
QLG_MODE(slpgetcoefstr, legacy_getformulastr, 1)
