// Row formulas of the nonlinear part: add, load, change (tokens or text), read (tokens, text, the rows
// holding one), delete and evaluate, each passed to the library on the main handle.
#include "methods/solve/solve.h"

// Add and load differ only in the library function.
#define QPY_NLP_FORMULAS(Name, fn, purpose)                                                                            \
    QPY_METHOD(Name,                                                                                                   \
               .args = {{"rowind", QPY_ROWS},                                                                          \
                        {"formulastart", QPY_INTS},                                                                    \
                        {"parsed", QPY_INT},                                                                           \
                        {"type", QPY_INTS},                                                                            \
                        {"value", QPY_DBLS}},                                                                          \
               .doc = #Name "(rowind, formulastart, parsed, type, value)\n"                                            \
                            "Purpose:\n  " purpose "\n"                                                                \
                            "Topic areas:\n  nonlinear formulas\n"                                                     \
                            "Synopsis:\n  problem." #Name "(rowind, formulastart, parsed, type, value)\n"              \
                            "Arguments:\n  rowind        rows (indices, constraints or names).\n"                      \
                            "  formulastart  start of each row's formula in type/value, then the end.\n"               \
                            "  parsed        1 postfix tokens, 0 infix tokens.\n"                                      \
                            "  type, value   the formula tokens.\n"                                                    \
                            "Related topics:\n  nlpChgFormula, nlpGetFormula, nlpDelFormulas") {                       \
        return f.none(f.call(fn, (int)f.len(0), f.ints(0), f.len(0), f.ints(1), f.len(1), f.i(2), f.ints(3), f.len(3), \
                             f.dbls(4), f.len(4)));                                                                    \
    }

QPY_NLP_FORMULAS(nlpAddFormulas, QLVOnlpaddformulas_witharraysizes,
                 "Gives rows their nonlinear formulas (a row's earlier formula is replaced).")
QPY_NLP_FORMULAS(nlpLoadFormulas, QLVOnlploadformulas_witharraysizes,
                 "Drops every formula of the problem, then gives rows their formulas.")

QPY_METHOD(nlpChgFormula, .args = {{"row", QPY_ROW}, {"parsed", QPY_INT}, {"type", QPY_INTS}, {"value", QPY_DBLS}},
           .doc = "nlpChgFormula(row, parsed, type, value)\n"
                  "Purpose:\n  Sets the nonlinear formula of a row from tokens.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  problem.nlpChgFormula(row, parsed, type, value)\n"
                  "Arguments:\n  row  a row; parsed  1 postfix, 0 infix; type, value  the tokens.\n"
                  "Related topics:\n  nlpChgFormulaStr, nlpGetFormula") {
    return f.none(f.call(QLVOnlpchgformula_witharraysizes, f.i(0), f.i(1), f.ints(2), f.len(2), f.dbls(3), f.len(3)));
}

QPY_METHOD(nlpChgFormulaStr, .args = {{"row", QPY_ROW}, {"formula", QPY_STR}},
           .doc = "nlpChgFormulaStr(row, formula)\n"
                  "Purpose:\n  Sets the nonlinear formula of a row from a text such as 'x * sin(y) + 2'.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  problem.nlpChgFormulaStr(row, formula)\n"
                  "Arguments:\n  row  a row; formula  the text.\n"
                  "Related topics:\n  nlpGetFormulaStr, nlpChgFormula") {
    return f.none(f.call(QLVOnlpchgformulastr, f.i(0), f.s(1)));
}

QPY_METHOD(nlpGetFormula, .args = {{"row", QPY_ROW}, {"parsed", QPY_INT}},
           .doc = "nlpGetFormula(row, parsed)\n"
                  "Purpose:\n  The nonlinear formula of a row as tokens.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  type, value = problem.nlpGetFormula(row, parsed)\n"
                  "Arguments:\n  row  a row; parsed  1 postfix, 0 infix.\n"
                  "Related topics:\n  nlpGetFormulaStr, nlpChgFormula") {
    int n = 0;
    if (f.call(QLVOnlpgetformula_witharraysizes, f.i(0), f.i(1), 0, &n, (int *)nullptr, (int64_t)0, (double *)nullptr,
               (int64_t)0) < 0)
        return nullptr;
    std::vector<int> type((size_t)n, 0);
    std::vector<double> value((size_t)n, 0.0);
    int got = n;
    if (f.call(QLVOnlpgetformula_witharraysizes, f.i(0), f.i(1), n, &got, type.data(), (int64_t)n, value.data(),
               (int64_t)n) < 0)
        return nullptr;
    return qpy_ret_tuple(type, value);
}

QPY_METHOD(nlpGetFormulaStr, .args = {{"row", QPY_ROW}},
           .doc = "nlpGetFormulaStr(row)\n"
                  "Purpose:\n  The nonlinear formula of a row as text ('' when it has none).\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  text = problem.nlpGetFormulaStr(row)\n"
                  "Arguments:\n  row  a row.\n"
                  "Related topics:\n  nlpChgFormulaStr, nlpGetFormula") {
    int len = 0;
    if (f.call(QLVOnlpgetformulastr, f.i(0), (char *)nullptr, 0, &len) < 0) return nullptr;
    std::vector<char> buf((size_t)len + 1, 0);
    if (f.call(QLVOnlpgetformulastr, f.i(0), buf.data(), len + 1, &len) < 0) return nullptr;
    return PyUnicode_FromString(buf.data());
}

QPY_METHOD(nlpGetFormulaRows, .doc = "nlpGetFormulaRows()\n"
                                     "Purpose:\n  The rows that hold a nonlinear formula, as indices.\n"
                                     "Topic areas:\n  nonlinear formulas\n"
                                     "Synopsis:\n  rows = problem.nlpGetFormulaRows()\n"
                                     "Arguments:\n  none\n"
                                     "Related topics:\n  nlpGetFormula") {
    int n = 0;
    if (f.call(QLVOnlpgetformularows_witharraysizes, &n, (int *)nullptr, (int64_t)0) < 0) return nullptr;
    std::vector<int> rows((size_t)n, 0);
    if (f.call(QLVOnlpgetformularows_witharraysizes, &n, rows.data(), (int64_t)rows.size()) < 0) return nullptr;
    return qpy_ret(rows);
}

QPY_METHOD(nlpDelFormulas, .args = {{"rowind", QPY_ROWS}},
           .doc = "nlpDelFormulas(rowind)\n"
                  "Purpose:\n  Removes the nonlinear formulas of rows.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  problem.nlpDelFormulas(rowind)\n"
                  "Arguments:\n  rowind  rows (indices, constraints or names).\n"
                  "Related topics:\n  nlpAddFormulas") {
    return f.none(f.call(QLVOnlpdelformulas_witharraysizes, (int)f.len(0), f.ints(0), f.len(0)));
}

QPY_METHOD(nlpEvaluateFormula, .args = {{"parsed", QPY_INT}, {"type", QPY_INTS}, {"values", QPY_DBLS}},
           .doc = "nlpEvaluateFormula(parsed, type, values)\n"
                  "Purpose:\n  The value of a formula (tokens) at the current solution, else at the\n"
                  "  starting values.\n"
                  "Topic areas:\n  nonlinear formulas\n"
                  "Synopsis:\n  v = problem.nlpEvaluateFormula(parsed, type, values)\n"
                  "Arguments:\n  parsed  1 postfix, 0 infix; type, values  the tokens.\n"
                  "Related topics:\n  nlpGetFormula, slpEvaluateCoef") {
    double result = 0.0;
    if (f.call(QLVOnlpevaluateformula_witharraysizes, f.i(0), f.ints(1), f.len(1), f.dbls(2), f.len(2), &result) < 0)
        return nullptr;
    return qpy_ret(result);
}

PyMethodDef qpy_problem_nlformula_methods[] = {
    QPY_ROW(nlpAddFormulas),     QPY_ROW(nlpLoadFormulas),      QPY_ROW(nlpChgFormula),     QPY_ROW(nlpChgFormulaStr),
    QPY_ROW(nlpGetFormula),      QPY_ROW(nlpGetFormulaStr),     QPY_ROW(nlpGetFormulaRows), QPY_ROW(nlpDelFormulas),
    QPY_ROW(nlpEvaluateFormula), {nullptr, nullptr, 0, nullptr}};
