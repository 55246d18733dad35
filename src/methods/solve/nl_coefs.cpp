// SLP coefficients: factor times a formula at a (row, column) position of the matrix. Load, add,
// change (tokens or text), delete, list, read (tokens or text) and evaluate, each passed to the
// library on the main handle.
#include "methods/solve/solve.h"

#include <string>

// A coefficient's column: an index, variable or name, or -1000, the position of a term without a
// column (as slpGetCoefs reports it).
static constexpr int kNoColumn = -1000;

static int coef_column(problem_s *p, PyObject *o, int *out) {
    if (qpy_isIntegerObject(o) && PyLong_AsLongLong(o) == kNoColumn) {
        *out = kNoColumn;
        return 0;
    }
    if (PyErr_Occurred()) PyErr_Clear();  // beyond 64 bits: the column converter refuses it
    return qpy_objToColIndex(p, o, out, !qpy_isOriginalProb(p));
}

// The converters of col and colind.
static int coef_col(qpy_frame &f, PyObject *o, qpy_value &v) {
    int x = 0;
    if (coef_column(f.problem(), o, &x) < 0) {
        qpy_wrapArgumentError("col");
        return -1;
    }
    v.i = x;
    return 0;
}

static int coef_cols(qpy_frame &f, PyObject *o, qpy_value &v) {
    nb::object it = nb::steal(PyObject_GetIter(o));
    if (!it) {
        PyErr_Format(qpy_interf_exc, "Argument '%s' must be iterable", "colind");
        return -1;
    }
    int k = 0;
    for (nb::object item; (item = nb::steal(PyIter_Next(it.ptr()))); ++k) {
        int x = 0;
        if (coef_column(f.problem(), item.ptr(), &x) < 0) {
            std::string why = qpy_PyErr_ToString();
            PyErr_Format(qpy_interf_exc, "Error in element %d of argument '%s': %s", k, "colind", why.c_str());
            return -1;
        }
        v.vi.push_back(x);
    }
    return PyErr_Occurred() ? -1 : 0;
}

#define QPY_COEF_COL {"col", QPY_CONV, 0, nullptr, coef_col}
#define QPY_COEF_COLS {"colind", QPY_CONV, 0, nullptr, coef_cols}

// Load and add differ in the library function and in the keyword of the token values.
#define QPY_SLP_COEFS(Name, fn, valuekw, purpose)                                                            \
    QPY_METHOD(Name,                                                                                         \
               .args = {{"rowind", QPY_ROWS},                                                                \
                        QPY_COEF_COLS,                                                                       \
                        {"factor", QPY_DBLS},                                                                \
                        {"formulastart", QPY_INTS},                                                          \
                        {"parsed", QPY_INT},                                                                 \
                        {"type", QPY_INTS},                                                                  \
                        {valuekw, QPY_DBLS}},                                                                \
               .same = {{0, 1, 2}},                                                                          \
               .doc = #Name "(rowind, colind, factor, formulastart, parsed, type, " valuekw ")\n"            \
                            "Purpose:\n  " purpose "\n"                                                      \
                            "Topic areas:\n  nonlinear formulas\n"                                           \
                            "Synopsis:\n  problem." #Name                                                    \
                            "(rowind, colind, factor, formulastart, parsed, type, " valuekw ")\n"            \
                            "Arguments:\n  rowind, colind  positions (-1000 as column: no column).\n"        \
                            "  factor        one number per coefficient.\n"                                  \
                            "  formulastart  start of each formula in the tokens, then the end.\n"           \
                            "  parsed        1 postfix tokens, 0 infix tokens.\n"                            \
                            "  type, " valuekw "   the formula tokens.\n"                                    \
                            "Related topics:\n  slpChgCoef, slpGetCoefFormula, slpDelCoefs") {               \
        return f.none(f.call(fn, (int)f.n(0), f.ints(0), f.len(0), f.ints(1), f.len(1), f.dbls(2), f.len(2), \
                             f.ints(3), f.len(3), f.i(4), f.ints(5), f.len(5), f.dbls(6), f.len(6)));        \
    }

QPY_SLP_COEFS(slpLoadCoefs, QLVOslploadcoefs_witharraysizes, "coef",
              "Drops every nonlinear coefficient, then sets factor * formula at the positions.")
QPY_SLP_COEFS(slpAddCoefs, QLVOslpaddcoefs_witharraysizes, "value",
              "Sets factor * formula at the positions (replacing what is there).")

QPY_METHOD(slpChgCoef,
           .args = {{"row", QPY_ROW},
                    QPY_COEF_COL,
                    {"factor", QPY_DBL},
                    {"parsed", QPY_INT},
                    {"type", QPY_INTS},
                    {"value", QPY_DBLS}},
           .doc = "slpChgCoef(row, col, factor, parsed, type, value)\n"
                  "Purpose:\n  Sets the nonlinear coefficient factor * formula at (row, col) from tokens.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  problem.slpChgCoef(row, col, factor, parsed, type, value)\n"
                  "Arguments:\n  row, col  the position; factor  a number; parsed  1 postfix, 0 infix;\n"
                  "  type, value  the tokens.\n"
                  "Related topics:\n  slpChgCoefStr, slpGetCoefFormula") {
    double factor = f.d(2);
    return f.none(f.call(QLVOslpchgcoef_witharraysizes, f.i(0), f.i(1), (const double *)&factor, f.i(3), f.ints(4),
                         f.len(4), f.dbls(5), f.len(5)));
}

QPY_METHOD(slpChgCoefStr, .args = {{"row", QPY_ROW}, QPY_COEF_COL, {"factor", QPY_DBL}, {"formula", QPY_STR}},
           .doc = "slpChgCoefStr(row, col, factor, formula)\n"
                  "Purpose:\n  Sets the nonlinear coefficient factor * formula at (row, col) from a text.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  problem.slpChgCoefStr(row, col, factor, formula)\n"
                  "Arguments:\n  row, col  the position; factor  a number; formula  the text.\n"
                  "Related topics:\n  slpGetCoefStr, slpChgCoef") {
    double factor = f.d(2);
    return f.none(f.call(QLVOslpchgcoefstr, f.i(0), f.i(1), (const double *)&factor, f.s(3)));
}

QPY_METHOD(slpDelCoefs, .args = {{"rowind", QPY_ROWS}, QPY_COEF_COLS}, .same = {{0, 1}},
           .doc = "slpDelCoefs(rowind, colind)\n"
                  "Purpose:\n  Removes the nonlinear coefficients at the positions.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  problem.slpDelCoefs(rowind, colind)\n"
                  "Arguments:\n  rowind, colind  the positions.\n"
                  "Related topics:\n  slpAddCoefs") {
    return f.none(f.call(QLVOslpdelcoefs_witharraysizes, (int)f.n(0), f.ints(0), f.len(0), f.ints(1), f.len(1)));
}

QPY_METHOD(slpGetCoefs, .doc = "slpGetCoefs()\n"
                               "Purpose:\n  The positions of the nonlinear coefficients.\n"
                               "Topic areas:\n  nonlinear formulas\n"
                               "Synopsis:\n  rowind, colind = problem.slpGetCoefs()\n"
                               "Arguments:\n  none\n"
                               "Related topics:\n  slpGetCoefFormula") {
    int n = 0;
    if (f.call(QLVOslpgetcoefs_witharraysizes, &n, (int *)nullptr, (int64_t)0, (int *)nullptr, (int64_t)0) < 0)
        return nullptr;
    std::vector<int> rows((size_t)n, 0), cols((size_t)n, 0);
    if (f.call(QLVOslpgetcoefs_witharraysizes, &n, rows.data(), (int64_t)rows.size(), cols.data(),
               (int64_t)cols.size()) < 0)
        return nullptr;
    return qpy_ret_tuple(rows, cols);
}

QPY_METHOD(slpGetCoefFormula, .args = {{"row", QPY_ROW}, QPY_COEF_COL, {"parsed", QPY_INT}},
           .doc = "slpGetCoefFormula(row, col, parsed)\n"
                  "Purpose:\n  The factor and the formula tokens of the nonlinear coefficient at (row, col).\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  factor, type, value = problem.slpGetCoefFormula(row, col, parsed)\n"
                  "Arguments:\n  row, col  the position; parsed  1 postfix, 0 infix.\n"
                  "Related topics:\n  slpGetCoefStr, slpChgCoef") {
    int n = 0;
    if (f.call(QLVOslpgetcoefformula_witharraysizes, f.i(0), f.i(1), (double *)nullptr, f.i(2), 0, &n, (int *)nullptr,
               (int64_t)0, (double *)nullptr, (int64_t)0) < 0)
        return nullptr;
    std::vector<int> type((size_t)n, 0);
    std::vector<double> value((size_t)n, 0.0);
    double factor = 0.0;
    int got = n;
    if (f.call(QLVOslpgetcoefformula_witharraysizes, f.i(0), f.i(1), &factor, f.i(2), n, &got, type.data(), (int64_t)n,
               value.data(), (int64_t)n) < 0)
        return nullptr;
    return qpy_ret_tuple(factor, type, value);
}

QPY_METHOD(slpGetCoefStr, .args = {{"row", QPY_ROW}, QPY_COEF_COL},
           .doc = "slpGetCoefStr(row, col)\n"
                  "Purpose:\n  The factor and the formula text of the nonlinear coefficient at (row, col).\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  factor, text = problem.slpGetCoefStr(row, col)\n"
                  "Arguments:\n  row, col  the position.\n"
                  "Related topics:\n  slpChgCoefStr, slpGetCoefFormula") {
    int len = 0;
    if (f.call(QLVOslpgetcoefstr, f.i(0), f.i(1), (double *)nullptr, (char *)nullptr, 0, &len) < 0) return nullptr;
    std::vector<char> buf((size_t)len + 1, 0);
    double factor = 0.0;
    if (f.call(QLVOslpgetcoefstr, f.i(0), f.i(1), &factor, buf.data(), len + 1, &len) < 0) return nullptr;
    return qpy_ret_tuple(factor, PyUnicode_FromString(buf.data()));
}

QPY_METHOD(slpEvaluateCoef, .args = {{"row", QPY_ROW}, QPY_COEF_COL},
           .doc = "slpEvaluateCoef(row, col)\n"
                  "Purpose:\n  factor * formula of the nonlinear coefficient at (row, col), at the current\n"
                  "  solution, else at the starting values.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  v = problem.slpEvaluateCoef(row, col)\n"
                  "Arguments:\n  row, col  the position.\n"
                  "Related topics:\n  nlpEvaluateFormula") {
    double value = 0.0;
    if (f.call(QLVOslpevaluatecoef, f.i(0), f.i(1), &value) < 0) return nullptr;
    return qpy_ret(value);
}

PyMethodDef qpy_problem_slpcoef_methods[] = {
    QPY_ROW(slpLoadCoefs),    QPY_ROW(slpAddCoefs),          QPY_ROW(slpChgCoef),        QPY_ROW(slpChgCoefStr),
    QPY_ROW(slpDelCoefs),     QPY_ROW(slpGetCoefs),          QPY_ROW(slpGetCoefFormula), QPY_ROW(slpGetCoefStr),
    QPY_ROW(slpEvaluateCoef), {nullptr, nullptr, 0, nullptr}};
