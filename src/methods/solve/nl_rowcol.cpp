// SLP rows, columns and cascading: the linearisation's upkeep, determining rows and cascading, row
// weights, delta types, step bounds and the row and column information getters, each one call of
// the library on the main handle.
#include "methods/solve/solve.h"

#include <cstddef>

// The record the info getters fill: an 8-byte value, then the tag.
static_assert(sizeof(QLVOalltype) == 16 && offsetof(QLVOalltype, tag) == 8);

// The methods without arguments: one library call, None.
#define QPY_SLP_PLAIN(Name, fn, purpose, related)                       \
    QPY_METHOD(Name, .doc = #Name "()\n"                                \
                                  "Purpose:\n  " purpose "\n"           \
                                  "Topic areas:\n  nonlinear solving\n" \
                                  "Synopsis:\n  problem." #Name "()\n"  \
                                  "Arguments:\n  none\n"                \
                                  "Related topics:\n  " related) {      \
        return f.none(f.call(fn));                                      \
    }

QPY_SLP_PLAIN(slpReInitialize, QLVOslpreinitialize,
              "Forgets the cascading order, the values fixed by the slpdrcol callback, the convergence\n"
              "  verdicts and the fixed penalties.",
              "slpConstruct, slpFixPenalties")
QPY_SLP_PLAIN(slpUpdateLinearization, QLVOslpupdatelinearization,
              "Evaluates every nonlinear row at the current point (the linearisation point).", "slpConstruct")
QPY_SLP_PLAIN(slpCascadeOrder, QLVOslpcascadeorder, "Computes the order in which determined columns are cascaded.",
              "slpSetDetRow, slpCascadeSol")
QPY_SLP_PLAIN(slpCascadeSol, QLVOslpcascade,
              "Recomputes the columns that have a determining row from that row, in the current solution\n"
              "  (else in the starting values).",
              "slpSetDetRow, slpCascadeOrder")

QPY_METHOD(slpFixPenalties, .doc = "slpFixPenalties()\n"
                                   "Purpose:\n  Fixes the penalty error vectors at their current values.\n"
                                   "Topic areas:\n  nonlinear solving\n"
                                   "Synopsis:\n  status = problem.slpFixPenalties()\n"
                                   "Arguments:\n  none\n"
                                   "Further information:\n  The result is the status of the fixing step: 0 done, 1 "
                                   "when no linearisation is built.\n"
                                   "Related topics:\n  slpConstruct, slpGetRowInfo") {
    int status = 0;
    if (f.call(QLVOslpfixpenalties, &status) < 0) return nullptr;
    return qpy_ret(status);
}

QPY_METHOD(slpSetDetRow, .args = {{"colind", QPY_COLS}, {"rowind", QPY_ROWS}}, .same = {{0, 1}},
           .doc = "slpSetDetRow(colind, rowind)\n"
                  "Purpose:\n  Sets the determining row of columns (-1 clears it).\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.slpSetDetRow(colind, rowind)\n"
                  "Arguments:\n  colind  columns.\n  rowind  their determining rows.\n"
                  "Further information:\n  At each SLP iteration a column with a determining row takes the value "
                  "that\n  satisfies that row.\n"
                  "Related topics:\n  slpCascadeSol, slpCascadeOrder") {
    return f.none(f.call(QLVOslpsetdetrow_witharraysizes, (int)f.n(0), f.ints(0), f.len(0), f.ints(1), f.len(1)));
}

QPY_METHOD(slpSetInitStepBounds, .args = {{"colind", QPY_COLS}, {"initial", QPY_DBLS}}, .same = {{0, 1}},
           .doc = "slpSetInitStepBounds(colind, initial)\n"
                  "Purpose:\n  Sets the initial step bounds of columns.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.slpSetInitStepBounds(colind, initial)\n"
                  "Arguments:\n  colind   columns.\n  initial  their initial step bounds (0: the solver's own).\n"
                  "Related topics:\n  slpChgDeltaType, slpGetColInfo") {
    return f.none(
        f.call(QLVOslpsetinitstepbounds_witharraysizes, (int)f.n(0), f.ints(0), f.len(0), f.dbls(1), f.len(1)));
}

QPY_METHOD(slpChgDeltaType, .args = {{"varind", QPY_COLS}, {"deltatypes", QPY_INTS}, {"values", QPY_DBLS}},
           .same = {{0, 1, 2}},
           .doc = "slpChgDeltaType(varind, deltatypes, values)\n"
                  "Purpose:\n  Sets the delta types of columns.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.slpChgDeltaType(varind, deltatypes, values)\n"
                  "Arguments:\n  varind      columns.\n"
                  "  deltatypes  0 continuous, 1 semi-continuous, 2 integer, 3 explore.\n"
                  "  values      minimum step, grid size or upper limit of an explored step.\n"
                  "Related topics:\n  slpSetInitStepBounds, slpGetColInfo") {
    return f.none(f.call(QLVOslpchgdeltatype_witharraysizes, (int)f.n(0), f.ints(0), f.len(0), f.ints(1), f.len(1),
                         f.dbls(2), f.len(2)));
}

QPY_METHOD(slpChgCascadeNLimit, .args = {{"col", QPY_COL}, {"limit", QPY_INT}},
           .doc = "slpChgCascadeNLimit(col, limit)\n"
                  "Purpose:\n  Sets the number of steps the cascading of a column may take.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.slpChgCascadeNLimit(col, limit)\n"
                  "Arguments:\n  col    a column.\n  limit  the number of steps (0: the default).\n"
                  "Related topics:\n  slpSetDetRow, slpCascadeSol") {
    return f.none(f.call(QLVOslpchgcascadenlimit, f.i(0), f.i(1)));
}

QPY_METHOD(slpChgRowWt, .args = {{"row", QPY_ROW}, {"weight", QPY_DBL}},
           .doc = "slpChgRowWt(row, weight)\n"
                  "Purpose:\n  Sets the penalty weight of a row.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  problem.slpChgRowWt(row, weight)\n"
                  "Arguments:\n  row     a row.\n"
                  "  weight  positive: a multiplier of the default weight; negative: its absolute value is\n"
                  "          the weight.\n"
                  "Related topics:\n  slpGetRowWT") {
    double weight = f.d(1);
    return f.none(f.call(QLVOslpchgrowwt, f.i(0), (const double *)&weight));
}

QPY_METHOD(slpGetRowWT, .args = {{"row", QPY_ROW}},
           .doc = "slpGetRowWT(row)\n"
                  "Purpose:\n  The penalty weight of a row.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  weight = problem.slpGetRowWT(row)\n"
                  "Arguments:\n  row  a row.\n"
                  "Related topics:\n  slpChgRowWt") {
    double weight = 0;
    if (f.call(QLVOslpgetrowwt, f.i(0), &weight) < 0) return nullptr;
    return qpy_ret(weight);
}

// The tagged value of the info getters as None, int or float.
static PyObject *alltype_value(const QLVOalltype &v) {
    switch (v.tag) {
    case 0: return Py_NewRef(Py_None);
    case 1: return PyLong_FromLong(v.value.i);
    case 2: return PyFloat_FromDouble(v.value.d);
    }
    PyErr_SetString(qpy_interf_exc, "Unknown QLVOalltype value");
    return nullptr;
}

QPY_METHOD(slpGetColInfo, .args = {{"type", QPY_INT}, {"col", QPY_COL}},
           .doc = "slpGetColInfo(type, col)\n"
                  "Purpose:\n  One item of the SLP information of a column.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  value = problem.slpGetColInfo(type, col)\n"
                  "Arguments:\n  type  the information code: 1 value, 2 reduced cost, 3 determining row,\n"
                  "        4 initial step bound, 5 delta type, 6 delta value, 7 cascading limit,\n"
                  "        8 convergence verdict, 9 position in the cascading order, 10 starting value,\n"
                  "        11 tolerance set.\n  col   a column.\n"
                  "Further information:\n  None when the item has no value.\n"
                  "Related topics:\n  slpGetRowInfo") {
    QLVOalltype v{};
    if (f.call(QLVOslpgetcolinfo, f.i(0), f.i(1), &v) < 0) return nullptr;
    return alltype_value(v);
}

QPY_METHOD(slpGetRowInfo, .args = {{"type", QPY_INT}, {"row", QPY_ROW}},
           .doc = "slpGetRowInfo(type, row)\n"
                  "Purpose:\n  One item of the SLP information of a row.\n"
                  "Topic areas:\n  nonlinear solving\n"
                  "Synopsis:\n  value = problem.slpGetRowInfo(type, row)\n"
                  "Arguments:\n  type  the information code: 1 slack, 2 dual, 3 status bits, 4 weight,\n"
                  "        5 number of penalty error columns, 6 fixed penalty, 7 nonlinear.\n  row   a row.\n"
                  "Further information:\n  None when the item has no value.\n"
                  "Related topics:\n  slpGetColInfo") {
    QLVOalltype v{};
    if (f.call(QLVOslpgetrowinfo, f.i(0), f.i(1), &v) < 0) return nullptr;
    return alltype_value(v);
}

PyMethodDef qpy_problem_slp_methods[] = {QPY_ROW(slpReInitialize),      QPY_ROW(slpUpdateLinearization),
                                         QPY_ROW(slpCascadeOrder),      QPY_ROW(slpCascadeSol),
                                         QPY_ROW(slpFixPenalties),      QPY_ROW(slpSetDetRow),
                                         QPY_ROW(slpSetInitStepBounds), QPY_ROW(slpChgDeltaType),
                                         QPY_ROW(slpChgCascadeNLimit),  QPY_ROW(slpChgRowWt),
                                         QPY_ROW(slpGetRowWT),          QPY_ROW(slpGetColInfo),
                                         QPY_ROW(slpGetRowInfo),        {nullptr, nullptr, 0, nullptr}};
