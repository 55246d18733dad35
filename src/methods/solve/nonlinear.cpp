// The nonlinear solve and its checks (nlpOptimize, the validations, starting values, slacks) and the
// SLP row status and construction methods, each one call of the library on the main handle.
#include "methods/solve/solve.h"

QPY_METHOD(nlpOptimize, .flags = QPY_M_SOLVE, .args = {{"flags", QPY_STR, QPY_OPT}},
           .doc = "nlpOptimize(flags='')\n"
                  "Purpose:\n  Solves the problem with the nonlinear solver (a local method).\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.nlpOptimize(flags='')\n"
                  "Arguments:\n  flags  'g' with integer columns, 'c' continue; other letters as for optimize.\n"
                  "Further information:\n  The outcome is in the attributes nlpstatus and nlpobjval.\n"
                  "Related topics:\n  optimize, nlpSetInitVal") {
    return f.none(f.call(QLVOnlpoptimize, f.s(0)));
}

// The methods without arguments: one library call, None.
#define QPY_NLP_PLAIN(Name, fn, purpose, related)                       \
    QPY_METHOD(Name, .doc = #Name "()\n"                                \
                                  "Purpose:\n  " purpose "\n"           \
                                  "Topic areas:\n  nonlinear solving\n" \
                                  "Synopsis:\n  problem." #Name "()\n"  \
                                  "Arguments:\n  none\n"                \
                                  "Related topics:\n  " related) {      \
        return f.none(f.call(fn));                                      \
    }

QPY_NLP_PLAIN(nlpValidate, QLVOnlpvalidate,
              "Evaluates every nonlinear row at the current solution (else the starting values).",
              "nlpValidateRow, nlpValidateVector")
QPY_NLP_PLAIN(nlpPrintEvalInfo, QLVOnlpprintevalinfo, "Prints the count of evaluation errors of the last solve.",
              "nlpValidate")
QPY_NLP_PLAIN(nlpCurrentIV, QLVOnlpsetcurrentiv, "Makes the current solution the starting values.", "nlpSetInitVal")
QPY_NLP_PLAIN(nlpPostsolveProb, QLVOnlppostsolve, "Takes the nonlinear problem out of its presolved state.",
              "nlpOptimize")
QPY_NLP_PLAIN(slpConstruct, QLVOslpconstruct, "Marks the linearisation as built (each solve builds its own).",
              "slpUnConstruct")
QPY_NLP_PLAIN(slpUnConstruct, QLVOslpunconstruct, "Drops the mark of a built linearisation.", "slpConstruct")

QPY_METHOD(nlpValidateRow, .args = {{"row", QPY_ROW}},
           .doc = "nlpValidateRow(row)\n"
                  "Purpose:\n  Prints the activity and violation of one row at the current solution.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.nlpValidateRow(row)\n"
                  "Arguments:\n  row  a row index, constraint or row name.\n"
                  "Related topics:\n  nlpValidate") {
    return f.none(f.call(QLVOnlpvalidaterow, f.i(0)));
}

QPY_METHOD(nlpValidateKKT,
           .args = {{"mode", QPY_INT}, {"respectbasis", QPY_INT}, {"updatemult", QPY_INT}, {"violtarget", QPY_DBL}},
           .doc = "nlpValidateKKT(mode, respectbasis, updatemult, violtarget)\n"
                  "Purpose:\n  Prints how far the current solution and its multipliers are from the first-order\n"
                  "  optimality conditions.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.nlpValidateKKT(mode, respectbasis, updatemult, violtarget)\n"
                  "Arguments:\n  mode, respectbasis, updatemult  integers; violtarget  a number.\n"
                  "Related topics:\n  nlpValidate") {
    return f.none(f.call(QLVOnlpvalidatekkt, f.i(0), f.i(1), f.i(2), f.d(3)));
}

QPY_METHOD(nlpValidateVector, .args = {{"solution", QPY_DBLS}},
           .doc = "nlpValidateVector(solution)\n"
                  "Purpose:\n  Sums of the infeasibilities of a point and its objective.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  suminf, sumscaledinf, objval = problem.nlpValidateVector(solution)\n"
                  "Arguments:\n  solution  one value per column.\n"
                  "Related topics:\n  nlpCalcSlacks") {
    double suminf = 0, scaled = 0, obj = 0;
    if (f.call(QLVOnlpvalidatevector_witharraysizes, f.dbls(0), f.len(0), &suminf, &scaled, &obj) < 0) return nullptr;
    return qpy_ret_tuple(qpy_ret(suminf), qpy_ret(scaled), qpy_ret(obj));
}

QPY_METHOD(nlpSetInitVal, .args = {{"colind", QPY_COLS}, {"initial", QPY_DBLS}}, .same = {{0, 1}},
           .doc = "nlpSetInitVal(colind, initial)\n"
                  "Purpose:\n  Starting values of columns for the nonlinear solver.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.nlpSetInitVal(colind, initial)\n"
                  "Arguments:\n  colind   columns (indices, variables or names).\n  initial  their values.\n"
                  "Related topics:\n  nlpCurrentIV, nlpOptimize") {
    return f.none(f.call(QLVOnlpsetinitval_witharraysizes, (int)f.n(0), f.ints(0), f.len(0), f.dbls(1), f.len(1)));
}

QPY_METHOD(nlpCalcSlacks, .counts = {QLVO_NLPSLACKROWS}, .args = {{"solution", QPY_DBLS}},
           .doc = "nlpCalcSlacks(solution)\n"
                  "Purpose:\n  The slacks of every row at a point, nonlinear parts evaluated.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  slacks = problem.nlpCalcSlacks(solution)\n"
                  "Arguments:\n  solution  one value per column.\n"
                  "Related topics:\n  nlpValidateVector") {
    std::vector<double> slack((size_t)f.count(0), 0.0);
    if (f.call(QLVOnlpcalcslacks_witharraysizes, f.dbls(0), f.len(0), slack.data(), (int64_t)slack.size()) < 0)
        return nullptr;
    return qpy_ret(slack);
}

QPY_METHOD(slpChgRowStatus, .args = {{"row", QPY_ROW}, {"status", QPY_INT}},
           .doc = "slpChgRowStatus(row, status)\n"
                  "Purpose:\n  Sets the SLP status bits of a row.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.slpChgRowStatus(row, status)\n"
                  "Arguments:\n  row  a row; status  the bit map.\n"
                  "Related topics:\n  slpGetRowStatus") {
    int status = f.i(1);
    return f.none(f.call(QLVOslpchgrowstatus, f.i(0), (const int *)&status));
}

QPY_METHOD(slpGetRowStatus, .args = {{"row", QPY_ROW}},
           .doc = "slpGetRowStatus(row)\n"
                  "Purpose:\n  The SLP status bits of a row.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  status = problem.slpGetRowStatus(row)\n"
                  "Arguments:\n  row  a row.\n"
                  "Related topics:\n  slpChgRowStatus") {
    int status = 0;
    if (f.call(QLVOslpgetrowstatus, f.i(0), &status) < 0) return nullptr;
    return qpy_ret(status);
}

PyMethodDef qpy_problem_nonlinear_methods[] = {
    QPY_ROW(nlpOptimize),      QPY_ROW(nlpValidate),     QPY_ROW(nlpPrintEvalInfo),     QPY_ROW(nlpCurrentIV),
    QPY_ROW(nlpPostsolveProb), QPY_ROW(nlpValidateRow),  QPY_ROW(nlpValidateKKT),       QPY_ROW(nlpValidateVector),
    QPY_ROW(nlpSetInitVal),    QPY_ROW(nlpCalcSlacks),   QPY_ROW(slpConstruct),         QPY_ROW(slpUnConstruct),
    QPY_ROW(slpChgRowStatus),  QPY_ROW(slpGetRowStatus), {nullptr, nullptr, 0, nullptr}};
