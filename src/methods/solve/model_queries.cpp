// Queries of the model held by the library: objective, right-hand sides, bounds, row flags, the matrix
// by rows and columns, single coefficients, MIP entities, indices of names, the quadratic objective
// and rows, indicators, piecewise-linear and general constraints, directives, type letters and names.
#include "methods/solve/queries.h"
#include "model/model.h"
#include "problem/problem_model.h"

int qpy_check_count(int64_t n) {
    if (n >= 0) return 0;
    PyErr_Format(qpy_solver_exc, "the library reported a negative count (%lld)", (long long)n);
    return -1;
}

namespace {

// One value per item of the range (args k, k + 1; count 0 gives the default last).
template <class T, class Fn, class... Pre> PyObject *range_get(qpy_frame &f, int k, Fn fn, Pre... pre) {
    int first, last;
    std::vector<T> v((size_t)qpy_range_args(f, k, 0, first, last));
    if (f.call(fn, pre..., v.data(), (int64_t)v.size(), first, last) < 0) return nullptr;
    return qpy_ret(v);
}

// Sparse getters of the getcols form: (start, indices, values) over the range, a counted pair.
template <class Fn> PyObject *sparse_get(qpy_frame &f, Fn fn) {
    int first, last;
    qpy_range_args(f, 0, 0, first, last);
    int64_t total = 0;
    if (f.call(fn, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, (int64_t)0, &total, first, last) <
            0 ||
        qpy_check_count(total) < 0)
        return nullptr;
    std::vector<int64_t> start((size_t)qpy_start_len(first, last));
    std::vector<int> ind((size_t)total);
    std::vector<double> val((size_t)total);
    if (f.call(fn, start.data(), (int64_t)start.size(), ind.data(), (int64_t)ind.size(), val.data(),
               (int64_t)val.size(), total, &total, first, last) < 0)
        return nullptr;
    return qpy_ret_tuple(start, ind, val);
}

// Count attribute of each name space of getNameList (1..7).
int name_space_count(problem_s *p, int type, int64_t *count) {
    static const int ids[] = {0,       QLVO_ROWS, QLVO_COLS, QLVO_SETS, QLVO_PWLCONS, QLVO_GENCONS, QLVO_OBJECTIVES,
                              QSLP_UFS};
    if (type < 1 || type > 7) {
        PyErr_Format(qpy_interf_exc, "Unexpected value for argument 'type': %d", type);
        return -1;
    }
    return QPY_CALL(QLVOgetintattrib64, p, ids[type], count);
}

}  // namespace

#define QPY_RANGE_GETTER(Name, cnt, range, T, fn, what, kind, related)                                            \
    QPY_METHOD(Name, .counts = {cnt}, .args = {range},                                                            \
               .doc = QPY_DOC(#Name "(first=None, last=None)", "Returns " what " of a range of " kind "s.",       \
                              "model queries", "values = problem." #Name "(first, last)", QPY_RANGE_DOC(kind),    \
                              "first and last are inclusive; they may be indices, objects or names.", related)) { \
        return range_get<T>(f, 0, fn);                                                                            \
    }

QPY_RANGE_GETTER(getObj, QLVO_COLS, QPY_RANGE_COLS, double, QLVOgetobj_witharraysizes, "the objective coefficients",
                 "column", "getObjN, chgObj")
QPY_RANGE_GETTER(getRHS, QLVO_ROWS, QPY_RANGE_ROWS, double, QLVOgetrhs_witharraysizes, "the right-hand sides", "row",
                 "getRHSRange, chgRHS")
QPY_RANGE_GETTER(getRHSRange, QLVO_ROWS, QPY_RANGE_ROWS, double, QLVOgetrhsrange_witharraysizes,
                 "the ranges of the right-hand sides", "row", "getRHS, chgRHSRange")
QPY_RANGE_GETTER(getLB, QLVO_COLS, QPY_RANGE_COLS, double, QLVOgetlb_witharraysizes, "the lower bounds", "column",
                 "getUB, chgBounds")
QPY_RANGE_GETTER(getUB, QLVO_COLS, QPY_RANGE_COLS, double, QLVOgetub_witharraysizes, "the upper bounds", "column",
                 "getLB, chgBounds")
QPY_RANGE_GETTER(getRowFlags, QLVO_ROWS, QPY_RANGE_ROWS, int, QLVOgetrowflags_witharraysizes,
                 "the flag words (RowFlag bits as plain ints)", "row", "clearRowFlags")
QPY_RANGE_GETTER(getRowType, QLVO_ROWS, QPY_RANGE_ROWS, char, QLVOgetrowtype_witharraysizes,
                 "the type letters (L, G, E, R, N)", "row", "getColType, chgRowType")
QPY_RANGE_GETTER(getColType, QLVO_COLS, QPY_RANGE_COLS, char, QLVOgetcoltype_witharraysizes,
                 "the type letters (C, B, I, S, R, P)", "column", "getRowType, chgColType")

QPY_METHOD(getObjN, .counts = {QLVO_COLS}, .args = {{"objidx", QPY_INT}, QPY_RANGE_COLS},
           .doc = QPY_DOC("getObjN(objidx, first=None, last=None)", "Returns the coefficients of objective objidx.",
                          "model queries, multiple objectives", "values = problem.getObjN(objidx, first, last)",
                          "objidx  objective number (0 is the objective getObj reads)\n  " QPY_RANGE_DOC("column"),
                          "first and last are inclusive.", "getObj, chgObjN")) {
    int first, last;
    std::vector<double> v((size_t)qpy_range_args(f, 1, 0, first, last));
    if (f.call(QLVOgetobjn_witharraysizes, f.i(0), v.data(), (int64_t)v.size(), first, last) < 0) return nullptr;
    return qpy_ret(v);
}

QPY_METHOD(getCols, .counts = {QLVO_COLS}, .args = {QPY_RANGE_COLS},
           .doc = QPY_DOC("getCols(first=None, last=None)", "Returns the matrix columns of a range of columns.",
                          "model queries", "start, rowind, rowcoef = problem.getCols(first, last)",
                          QPY_RANGE_DOC("column"),
                          "Column first + i has the entries start[i] .. start[i+1]-1 of rowind and rowcoef.",
                          "getRows, getCoef")) {
    return sparse_get(f, QLVOgetcols64_witharraysizes);
}

QPY_METHOD(getRows, .counts = {QLVO_ROWS}, .args = {QPY_RANGE_ROWS},
           .doc = QPY_DOC("getRows(first=None, last=None)", "Returns the matrix rows of a range of rows.",
                          "model queries", "start, colind, colcoef = problem.getRows(first, last)",
                          QPY_RANGE_DOC("row"),
                          "Row first + i has the entries start[i] .. start[i+1]-1 of colind and colcoef.",
                          "getCols, getCoef")) {
    return sparse_get(f, QLVOgetrows64_witharraysizes);
}

QPY_METHOD(getMQObj, .counts = {QLVO_COLS}, .args = {QPY_RANGE_COLS},
           .doc = QPY_DOC("getMQObj(first=None, last=None)",
                          "Returns the lower triangle of the quadratic objective matrix Q, column by column.",
                          "model queries, quadratic", "start, colind, objqcoef = problem.getMQObj(first, last)",
                          QPY_RANGE_DOC("column"), "The objective is c'x + 1/2 x'Qx; each off-diagonal pair once.",
                          "getQObj, chgMQObj")) {
    return sparse_get(f, QLVOgetmqobj64_witharraysizes);
}

QPY_METHOD(getCoef, .args = {{"row", QPY_ROW}, {"col", QPY_COL}},
           .doc = QPY_DOC("getCoef(row, col)", "Returns one matrix coefficient.", "model queries",
                          "value = problem.getCoef(row, col)",
                          "row  a row (index, constraint or name)\n  col  a column (index, variable or name)",
                          "0.0 for an entry that is not stored.", "getRows, chgCoef")) {
    double v = 0;
    if (f.call(QLVOgetcoef, f.i(0), f.i(1), &v) < 0) return nullptr;
    return qpy_ret(v);
}

QPY_METHOD(getQObj, .args = {{"objqcol1", QPY_COL}, {"objqcol2", QPY_COL}},
           .doc = QPY_DOC("getQObj(objqcol1, objqcol2)", "Returns one entry of the quadratic objective matrix Q.",
                          "model queries, quadratic", "value = problem.getQObj(objqcol1, objqcol2)",
                          "objqcol1, objqcol2  two columns (indices, variables or names)",
                          "The objective is c'x + 1/2 x'Qx: 3 x^2 gives 6.0, 3 x y gives 3.0.", "getMQObj, chgQObj")) {
    double v = 0;
    if (f.call(QLVOgetqobj, f.i(0), f.i(1), &v) < 0) return nullptr;
    return qpy_ret(v);
}

QPY_METHOD(getMIPEntities, .counts = {QLVO_MIPENTS, QLVO_SETS, QLVO_SETMEMBERS},
           .doc = QPY_DOC("getMIPEntities()", "Returns the MIP entities (non-continuous columns) and the sets.",
                          "model queries, MIP",
                          "coltype, colind, limit, settype, start, setcols, refval = problem.getMIPEntities()", "none",
                          "Entity types B, I, P, S, R; set types '1', '2'; the members of set k are start[k] .. "
                          "start[k+1]-1 of setcols and refval.",
                          "getColType, addSets")) {
    for (int c = 0; c < 3; ++c)
        if (qpy_check_count(f.count(c)) < 0) return nullptr;
    size_t ne = (size_t)f.count(0), ns = (size_t)f.count(1), nm = (size_t)f.count(2);
    std::vector<char> ct(ne), st(ns);
    std::vector<int> ci(ne), sc(nm);
    std::vector<double> lim(ne), ref(nm);
    std::vector<int64_t> start(ns + 1);
    int nent = 0, nsets = 0;
    if (f.call(QLVOgetmipentities64_witharraysizes, &nent, &nsets, ct.data(), (int64_t)ne, ci.data(), (int64_t)ne,
               lim.data(), (int64_t)ne, st.data(), (int64_t)ns, start.data(), (int64_t)(ns + 1), sc.data(), (int64_t)nm,
               ref.data(), (int64_t)nm) < 0)
        return nullptr;
    return qpy_ret_tuple(ct, ci, lim, st, start, sc, ref);
}

QPY_METHOD(getIndex, .args = {{"type", QPY_OBJ}, {"name", QPY_OBJ, QPY_OPT | QPY_KEEPNONE}},
           .doc = QPY_DOC("getIndex(type, name=None)", "Returns the index of a named item, or of a model object.",
                          "model queries, names", "index = problem.getIndex(type, name)  or  problem.getIndex(obj)",
                          "type  name space: 1 rows, 2 columns, 3 sets, 4 piecewise-linear constraints, 5 general "
                          "constraints, 6 objectives, 7 user functions, 8 internal functions; or a variable, "
                          "constraint or sos of this problem (then no name)\n  name  the name",
                          "An unknown name gives -1.", "getNameList")) {
    PyObject *t = f.obj(0);
    problem_s *p = f.problem();
    int kind = Py_IS_TYPE(t, &qpy_var_Type)          ? 2
               : Py_IS_TYPE(t, &qpy_constraint_Type) ? 1
               : Py_IS_TYPE(t, &qpy_sos_Type)        ? 3
                                                     : 0;
    if (kind) {
        if (f.has(1)) {
            PyErr_Format(qpy_interf_exc, "Unexpected argument: %S", f.obj(1));
            return nullptr;
        }
        // The object form stays for problems of free-standing objects; linked objects carry their index.
        static const char *const use[] = {nullptr, "use constraint.index instead", "use var.index instead",
                                          "use sos.index instead"};
        if (problem_hasLinkedObjects(p) && warnDeprec(9, 8, use[kind])) return nullptr;
        int idx = -1;
        int rc = kind == 2   ? qpy_objToColIndex(p, t, &idx, 0)
                 : kind == 1 ? qpy_objToRowIndex(p, t, &idx, 0)
                             : qpy_objToSetIndex(p, t, &idx, 0);
        if (rc < 0) return nullptr;
        return qpy_ret(idx);
    }
    if (!f.has(1) || f.obj(1) == Py_None) {
        PyErr_SetString(qpy_interf_exc, "Missing argument 'name'");
        return nullptr;
    }
    int type = 0;
    if (qpy_objToInt(t, &type) < 0) {
        qpy_wrapArgumentError("type");
        return nullptr;
    }
    std::string name;
    if (qpy_objToString(f.obj(1), name) < 0) {
        qpy_wrapArgumentError("name");
        return nullptr;
    }
    int idx = -1;
    if (f.call(QLVOgetindex, type, name.c_str(), &idx) < 0) return nullptr;
    return qpy_ret(idx);
}

QPY_METHOD(getIndicators, .counts = {QLVO_ROWS}, .args = {QPY_RANGE_ROWS},
           .doc = QPY_DOC("getIndicators(first=None, last=None)",
                          "Returns the indicator conditions of a range of rows.", "model queries, indicators",
                          "colind, complement = problem.getIndicators(first, last)", QPY_RANGE_DOC("row"),
                          "complement: 0 no indicator (colind then has no meaning), 1 active when the column is 1, "
                          "-1 when it is 0.",
                          "setIndicators, delIndicators")) {
    int first, last;
    size_t n = (size_t)qpy_range_args(f, 0, 0, first, last);
    std::vector<int> col(n), comp(n);
    if (f.call(QLVOgetindicators_witharraysizes, col.data(), (int64_t)n, comp.data(), (int64_t)n, first, last) < 0)
        return nullptr;
    return qpy_ret_tuple(col, comp);
}

QPY_METHOD(getPwlCons, .counts = {QLVO_PWLCONS}, .args = {QPY_RANGE_INTS},
           .doc = QPY_DOC("getPwlCons(first=None, last=None)", "Returns a range of piecewise-linear constraints.",
                          "model queries, piecewise-linear constraints",
                          "colind, resultant, start, xval, yval = problem.getPwlCons(first, last)",
                          "first, last  positions of the constraints (integers only)",
                          "Constraint first + i has the breakpoints start[i] .. start[i+1]-1 of xval and yval.",
                          "addPwlCons, delPwlCons")) {
    int first, last;
    qpy_range_args(f, 0, 0, first, last);
    int64_t total = 0;
    if (f.call(QLVOgetpwlcons64_witharraysizes, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, nullptr, (int64_t)0, (int64_t)0, &total, first, last) < 0 ||
        qpy_check_count(total) < 0)
        return nullptr;
    size_t n = (size_t)qpy_range_len(first, last);
    std::vector<int> col(n), res(n);
    std::vector<int64_t> start((size_t)qpy_start_len(first, last));
    std::vector<double> x((size_t)total), y((size_t)total);
    if (f.call(QLVOgetpwlcons64_witharraysizes, col.data(), (int64_t)n, res.data(), (int64_t)n, start.data(),
               (int64_t)start.size(), x.data(), total, y.data(), total, total, &total, first, last) < 0)
        return nullptr;
    return qpy_ret_tuple(col, res, start, x, y);
}

QPY_METHOD(getGenCons, .counts = {QLVO_GENCONS}, .args = {QPY_RANGE_INTS},
           .doc = QPY_DOC("getGenCons(first=None, last=None)", "Returns a range of general constraints.",
                          "model queries, general constraints",
                          "contype, resultant, colstart, colind, valstart, val = problem.getGenCons(first, last)",
                          "first, last  positions of the constraints (integers only)",
                          "contype holds GenConsType members; constraint first + i has the columns colstart[i] .. "
                          "colstart[i+1]-1 of colind and the values valstart[i] .. valstart[i+1]-1 of val.",
                          "addGenCons, delGenCons")) {
    int first, last;
    qpy_range_args(f, 0, 0, first, last);
    int64_t nc = 0, nv = 0;
    if (f.call(QLVOgetgencons64_witharraysizes, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, (int64_t)0, &nc, nullptr, (int64_t)0, nullptr, (int64_t)0, (int64_t)0, &nv, first,
               last) < 0 ||
        qpy_check_count(nc) < 0 || qpy_check_count(nv) < 0)
        return nullptr;
    size_t n = (size_t)qpy_range_len(first, last), s = (size_t)qpy_start_len(first, last);
    std::vector<int> type(n), res(n), cols((size_t)nc);
    std::vector<int64_t> cstart(s), vstart(s);
    std::vector<double> vals((size_t)nv);
    if (f.call(QLVOgetgencons64_witharraysizes, type.data(), (int64_t)n, res.data(), (int64_t)n, cstart.data(),
               (int64_t)s, cols.data(), nc, nc, &nc, vstart.data(), (int64_t)s, vals.data(), nv, nv, &nv, first,
               last) < 0)
        return nullptr;
    return qpy_ret_tuple(qpy_vector_to_enums("GenConsType", type), res, cstart, cols, vstart, vals);
}

QPY_METHOD(getDirs, .doc = QPY_DOC("getDirs()", "Returns the branching directives.", "model queries, MIP",
                                   "indices, prios, branchdirs, uppseudo, downpseudo = problem.getDirs()", "none",
                                   "A negative index -k-1 stands for set k; directions U, D, N.", "loadDirs")) {
    int n = 0;
    if (f.call(QLVOgetdirs_witharraysizes, &n, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0, nullptr, (int64_t)0) < 0 ||
        qpy_check_count(n) < 0)
        return nullptr;
    size_t k = (size_t)n;
    std::vector<int> ind(k), prio(k);
    std::vector<char> dir(k);
    std::vector<double> up(k), down(k);
    if (f.call(QLVOgetdirs_witharraysizes, &n, ind.data(), (int64_t)k, prio.data(), (int64_t)k, dir.data(), (int64_t)k,
               up.data(), (int64_t)k, down.data(), (int64_t)k) < 0)
        return nullptr;
    return qpy_ret_tuple(ind, prio, dir, up, down);
}

QPY_METHOD(getQRowCoeff, .args = {{"row", QPY_ROW}, {"rowqcol1", QPY_COL}, {"rowqcol2", QPY_COL}},
           .doc = QPY_DOC("getQRowCoeff(row, rowqcol1, rowqcol2)", "Returns one quadratic coefficient of a row.",
                          "model queries, quadratic", "value = problem.getQRowCoeff(row, rowqcol1, rowqcol2)",
                          "row  a row\n  rowqcol1, rowqcol2  two columns", "The row's matrix as the library stores it.",
                          "getQRowQMatrix, chgQRowCoeff")) {
    double v = 0;
    if (f.call(QLVOgetqrowcoeff, f.i(0), f.i(1), f.i(2), &v) < 0) return nullptr;
    return qpy_ret(v);
}

QPY_METHOD(getQRowQMatrix, .counts = {QLVO_COLS}, .args = {{"row", QPY_ROW}, QPY_RANGE_COLS},
           .doc = QPY_DOC("getQRowQMatrix(row, first=None, last=None)",
                          "Returns the quadratic matrix of a row column by column.", "model queries, quadratic",
                          "start, colind, rowqcoef = problem.getQRowQMatrix(row, first, last)",
                          "row  a row\n  " QPY_RANGE_DOC("column"),
                          "Column first + i has the entries start[i] .. start[i+1]-1 (lower triangle).",
                          "getQRowQMatrixTriplets, getQRows")) {
    int first, last;
    qpy_range_args(f, 1, 0, first, last);
    int total = 0;
    if (f.call(QLVOgetqrowqmatrix_witharraysizes, f.i(0), nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr, (int64_t)0,
               0, &total, first, last) < 0 ||
        qpy_check_count(total) < 0)
        return nullptr;
    std::vector<int> start((size_t)qpy_start_len(first, last)), ind((size_t)total);
    std::vector<double> val((size_t)total);
    if (f.call(QLVOgetqrowqmatrix_witharraysizes, f.i(0), start.data(), (int64_t)start.size(), ind.data(),
               (int64_t)total, val.data(), (int64_t)total, total, &total, first, last) < 0)
        return nullptr;
    return qpy_ret_tuple(start, ind, val);
}

QPY_METHOD(getQRowQMatrixTriplets, .args = {{"row", QPY_ROW}},
           .doc = QPY_DOC("getQRowQMatrixTriplets(row)", "Returns the quadratic matrix of a row as triplets.",
                          "model queries, quadratic",
                          "rowqcol1, rowqcol2, rowqcoef = problem.getQRowQMatrixTriplets(row)",
                          "row  a row; -1 gives the quadratic objective", "Each pair once.", "getQRowQMatrix")) {
    int n = 0;
    if (f.call(QLVOgetqrowqmatrixtriplets_witharraysizes, f.i(0), &n, nullptr, (int64_t)0, nullptr, (int64_t)0, nullptr,
               (int64_t)0) < 0 ||
        qpy_check_count(n) < 0)
        return nullptr;
    std::vector<int> c1((size_t)n), c2((size_t)n);
    std::vector<double> v((size_t)n);
    if (f.call(QLVOgetqrowqmatrixtriplets_witharraysizes, f.i(0), &n, c1.data(), (int64_t)c1.size(), c2.data(),
               (int64_t)c2.size(), v.data(), (int64_t)v.size()) < 0)
        return nullptr;
    return qpy_ret_tuple(c1, c2, v);
}

QPY_METHOD(getQRows, .counts = {QLVO_QCONSTRAINTS},
           .doc = QPY_DOC("getQRows()", "Returns the rows that have quadratic coefficients.",
                          "model queries, quadratic", "rows = problem.getQRows()", "none",
                          "Row indices in increasing order.", "getQRowQMatrix")) {
    if (qpy_check_count(f.count(0)) < 0) return nullptr;
    std::vector<int> rows((size_t)f.count(0));
    int n = 0;
    if (f.call(QLVOgetqrows_witharraysizes, &n, rows.data(), (int64_t)rows.size()) < 0) return nullptr;
    // only the rows the library wrote
    if (n >= 0 && (size_t)n < rows.size()) rows.resize((size_t)n);
    return qpy_ret(rows);
}

QPY_METHOD(getNameList, .args = {{"type", QPY_INT}, QPY_RANGE_INTS},
           .doc = QPY_DOC("getNameList(type, first=0, last=None)", "Returns the names of a range of items.",
                          "model queries, names", "names = problem.getNameList(type, first, last)",
                          "type  1 rows, 2 columns, 3 sets, 4 piecewise-linear constraints, 5 general constraints, "
                          "6 objectives, 7 user functions\n  first, last  positions (integers only; last defaults to "
                          "the last item)",
                          "Items without a name give their default name.", "getIndex, addNames")) {
    int type = f.i(0), first = f.i(1, 0), last;
    if (f.has(2)) {
        last = f.i(2);
    } else {
        int64_t count = 0;
        if (name_space_count(f.problem(), type, &count) < 0) return nullptr;
        last = (int)(count - 1);
    }
    int64_t nnames = qpy_range_len(first, last);
    int required = 0;
    if (f.call(QLVOgetnamelist_witharraysizes, type, nullptr, (int64_t)0, (int64_t)0, 0, &required, first, last) < 0 ||
        qpy_check_count(required) < 0)
        return nullptr;
    std::vector<char> buf((size_t)required);
    if (f.call(QLVOgetnamelist_witharraysizes, type, buf.data(), (int64_t)buf.size(), nnames, required, &required,
               first, last) < 0)
        return nullptr;
    return qpy_vector_to_StringList(buf);
}

QPY_METHOD(triggerRestart,
           .doc = QPY_DOC("triggerRestart()", "Asks the running MIP search to restart.", "solving, callbacks",
                          "answer = problem.triggerRestart()", "none",
                          "Returns 0 when the request was accepted, 1 when it was denied (this library denies it).",
                          "interrupt")) {
    int answer = 0;
    if (f.call(QLVOtriggerrestart, &answer) < 0) return nullptr;
    return qpy_ret(answer);
}

PyMethodDef qpy_problem_model_query_methods[] = {QPY_ROW(getObj),
                                                 QPY_ROW(getObjN),
                                                 QPY_ROW(getRHS),
                                                 QPY_ROW(getRHSRange),
                                                 QPY_ROW(getLB),
                                                 QPY_ROW(getUB),
                                                 QPY_ROW(getRowFlags),
                                                 QPY_ROW(getCols),
                                                 QPY_ROW(getRows),
                                                 QPY_ROW(getCoef),
                                                 QPY_ROW(getMIPEntities),
                                                 QPY_ROW(getIndex),
                                                 QPY_ROW(getQObj),
                                                 QPY_ROW(getMQObj),
                                                 QPY_ROW(getIndicators),
                                                 QPY_ROW(getPwlCons),
                                                 QPY_ROW(getGenCons),
                                                 QPY_ROW(getDirs),
                                                 QPY_ROW(getRowType),
                                                 QPY_ROW(getColType),
                                                 QPY_ROW(getQRowCoeff),
                                                 QPY_ROW(getQRowQMatrix),
                                                 QPY_ROW(getQRowQMatrixTriplets),
                                                 QPY_ROW(getQRows),
                                                 QPY_ROW(getNameList),
                                                 QPY_ROW(triggerRestart),
                                                 {nullptr, nullptr, 0, nullptr}};
