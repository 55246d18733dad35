// The nonlinear objective: a free column "objtransfercol" with objective coefficient 1 and an
// equality row "objtransferrow" -t + (nonlinear terms) = 0, both ordinary objects of the problem's
// lists (so that list position = library index holds); and the undoing of that construction.
#include "problem/problem_model.h"

#include <algorithm>

static constexpr int kTransferRowStatus = 0x800;

bool problem_hasNonlinearContent(problem_s *p) {
    return (p->nlcoef_count || p->has_nlobj) && qlv_py_env.slp_available > 0 && p->slpprob;
}

int check_nl_unconstruct(problem_s *p) {
    if (!problem_hasNonlinearContent(p)) return 0;
    int state = 0;
    if (QPY_CALL(QSLPgetintattrib, p, QSLP_SOLVERSTATE, &state) < 0) return -1;
    if ((state & 1) && QPY_CALL(QSLPunconstruct, p) < 0) return -1;
    if ((state & (1 << 29)) && QPY_CALL(QSLPpostsolve, p) < 0) return -1;
    return 0;
}

// Name of the last row or column, with the problem's messages off around the call.
static int name_quietly(problem_s *p, int type, const char *name, int index) {
    int out = 0;
    if (QPY_CALL(QLVOgetintcontrol, p, QLVO_OUTPUTLOG, &out) < 0) return -1;
    if (QPY_CALL(QLVOsetintcontrol, p, QLVO_OUTPUTLOG, 0) < 0) return -1;
    int rc = QPY_CALL(QLVOaddnames, p, type, name, index, index);
    int rc2 = QPY_CALL(QLVOsetintcontrol, p, QLVO_OUTPUTLOG, out);
    return rc < 0 || rc2 < 0 ? -1 : 0;
}

int problem_addNonlinearObjective(problem_s *p, const qpy_rowdata &d) {
    if (d.nlcol.empty()) return 0;
    int row = 0, col = 0;
    if (problem_intAttrib(p, QLVO_ORIGINALROWS, &row) < 0 || problem_intAttrib(p, QLVO_ORIGINALCOLS, &col) < 0)
        return -1;
    if (row != (int)PyList_GET_SIZE(p->conlist) || col != (int)problem_varcount(p))
        return qpy_model_err("The problem's lists of constraints and variables are out of step with the solver");
    // The row, with no linear entry yet (the column brings its own).
    const char type = 'E';
    const double zero = 0.0;
    const int64_t rstart[2] = {0, 0};
    if (QPY_CALL(QLVOaddrows64, p, 1, (int64_t)0, &type, &zero, (const double *)nullptr, rstart, (const int *)nullptr,
                 (const double *)nullptr) < 0)
        return -1;
    p->obj_transfer_row = row;
    p->has_nlobj = 1;
    if (problem_appendModelObjects(p, 0, row, 1) < 0 || name_quietly(p, kQlvoNamesRows, "objtransferrow", row) < 0)
        return -1;
    const double one = 1.0, minus = -1.0, lo = -1e20, up = 1e20;
    const int64_t cstart[2] = {0, 1};
    if (QPY_CALL(QLVOaddcols64, p, 1, (int64_t)1, &one, cstart, (const int *)&row, &minus, &lo, &up) < 0) return -1;
    p->obj_transfer_col = col;
    if (problem_appendModelObjects(p, 1, col, 1) < 0 || name_quietly(p, kQlvoNamesCols, "objtransfercol", col) < 0)
        return -1;
    int status = 0;
    if (QPY_CALL(QSLPchgvar, p, col, (const int *)&row, (const double *)nullptr, (const double *)nullptr,
                 (const double *)nullptr, (const double *)nullptr, (const double *)nullptr, (const double *)nullptr,
                 (const int *)nullptr, (const int *)nullptr, (const int *)nullptr, (const int *)nullptr) < 0 ||
        QPY_CALL(QSLPgetrowstatus, p, row, &status) < 0)
        return -1;
    status |= kTransferRowStatus;
    if (QPY_CALL(QSLPchgrowstatus, p, row, (const int *)&status) < 0) return -1;
    size_t n = d.nlcol.size();
    std::vector<int> rows(n, row), starts(n + 1, 0);
    for (size_t k = 0; k < n; ++k) starts[k + 1] = d.nlend[k];
    return QPY_CALL(QSLPaddcoefs, p, (int)n, (const int *)rows.data(), (const int *)d.nlcol.data(),
                    (const double *)d.nlfactor.data(), (const int *)starts.data(), 1, (const int *)d.toktype.data(),
                    (const double *)d.tokvalue.data());
}

int problem_del_nonlin_obj(problem_s *p) {
    if (!p->has_nlobj) return 0;
    int row = p->obj_transfer_row, col = p->obj_transfer_col;
    const double zero = 0.0;
    if (col >= 0 && QPY_CALL(QLVOchgobj, p, 1, (const int *)&col, &zero) < 0) return -1;
    if (row >= 0) {
        int n = 0;
        if (QPY_CALL(QSLPgetcoefs, p, &n, (int *)nullptr, (int *)nullptr) < 0) return -1;
        std::vector<int> rows(n), cols(n);
        if (n > 0 && QPY_CALL(QSLPgetcoefs, p, &n, rows.data(), cols.data()) < 0) return -1;
        for (int k = n - 1; k >= 0; --k)
            if (rows[k] == row && QPY_CALL(QSLPdelcoefs, p, 1, (const int *)&rows[k], (const int *)&cols[k]) < 0)
                return -1;
        int status = 0;
        if (QPY_CALL(QSLPgetrowstatus, p, row, &status) < 0) return -1;
        status &= ~kTransferRowStatus;
        if (QPY_CALL(QSLPchgrowstatus, p, row, (const int *)&status) < 0) return -1;
    }
    if (col >= 0) {
        const int none = -1;
        if (QPY_CALL(QSLPchgvar, p, col, &none, (const double *)nullptr, (const double *)nullptr,
                     (const double *)nullptr, (const double *)nullptr, (const double *)nullptr, (const double *)nullptr,
                     (const int *)nullptr, (const int *)nullptr, (const int *)nullptr, (const int *)nullptr) < 0 ||
            QPY_CALL(QSLPdelvars, p, 1, (const int *)&col) < 0)
            return -1;
        if (!problem_varlist(p) || problem_deleteIndices(p, {col}, problem_varlist(p), p->var_idmap, 1) < 0) return -1;
    }
    if (p->obj_transfer_row >= 0 && problem_deleteIndices(p, {p->obj_transfer_row}, p->conlist, p->con_idmap, 0) < 0)
        return -1;
    p->obj_transfer_col = p->obj_transfer_row = -1;
    p->has_nlobj = 0;
    return 0;
}

void problem_transferAfterDelete(problem_s *p, int kind, const std::vector<int> &sorted) {
    int32_t &pos = kind == 0 ? p->obj_transfer_row : p->obj_transfer_col;
    if (pos < 0 || kind > 1) return;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), pos);
    if (it != sorted.end() && *it == pos)
        pos = -1;
    else
        pos -= (int32_t)(it - sorted.begin());
}
