// Body of the deprecated lower-case method loadproblem: a whole problem from arrays (linear part,
// optionally a quadratic objective, quadratic rows, MIP entities and sets, names), one of six loads
// chosen by the groups given, then new model objects for its columns, rows and sets.
#include "legacy/body.h"

namespace {

enum : int {
    PROBNAME,
    ROWTYPE,
    RHS,
    RNG,
    OBJCOEF,
    START,
    COLLEN,
    ROWIND,
    ROWCOEF,
    LB,
    UB,  // required
    OBJQCOL1,
    OBJQCOL2,
    OBJQCOEF,  // quadratic objective
    QROWIND,
    NROWQCOEFS,
    ROWQCOL1,
    ROWQCOL2,
    ROWQCOEF,  // quadratic rows
    COLTYPE,
    ENTIND,
    LIMIT,  // entities
    SETTYPE,
    SETSTART,
    SETIND,
    REFVAL,  // sets
    COLNAMES,
    ROWNAMES,
    UNLINKED,
    NARGS
};

const char *const current_kw[] = {"probname", "rowtype",  "rhs",      "rng",        "objcoef",  "start",
                                  "collen",   "rowind",   "rowcoef",  "lb",         "ub",       "objqcol1",
                                  "objqcol2", "objqcoef", "qrowind",  "nrowqcoefs", "rowqcol1", "rowqcol2",
                                  "rowqcoef", "coltype",  "entind",   "limit",      "settype",  "setstart",
                                  "setind",   "refval",   "colnames", "rownames",   "unlinked", nullptr};
const char *const old_kw[] = {
    "probname", "qrtypes", "rhs",    "range",   "obj",    "mstart",   "mnel",     "mrwind",   "dmatval",  "dlb",
    "dub",      "mqcol1",  "mqcol2", "dqe",     "qcrows", "qcnquads", "qcmqcol1", "qcmqcol2", "qcdqval",  "qgtype",
    "mgcols",   "dlim",    "qstype", "msstart", "mscols", "dref",     "colnames", "rownames", "unlinked", nullptr};

// The raw arrays of the call, each with its number of elements (0 when absent).
struct arrays {
    void *data[NARGS] = {};
    int64_t n[NARGS] = {};
    ~arrays() {
        for (void *&a : data)
            if (a) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &a);
    }
};

int interface_error(const char *text) {
    PyErr_SetString(qpy_interf_exc, text);
    return -1;
}

// The problem emptied after a failed rebuild: an empty load (control 8035 held at 0 meanwhile) and empty
// lists. The error of the rebuild is the one raised; those of these steps give way to it.
void reset_to_empty(problem_s *p) {
    PyObject *pending = PyErr_GetRaisedException();
    int saved = 0;
    bool have = QPY_CALL(QLVOgetintcontrol, p, 8035, &saved) == 0;
    if (have) QPY_CALL(QLVOsetintcontrol, p, 8035, 0);
    QPY_CALL(QLVOloadlp, p, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr);
    if (have) QPY_CALL(QLVOsetintcontrol, p, 8035, saved);
    problem_clearmodeldata(p, false);
    PyErr_Clear();
    PyErr_SetRaisedException(pending);
}

}  // namespace

PyObject *qlg_body_loadproblem(PyObject *self, PyObject *args, PyObject *kwargs) {
    QPY_TRY {
        problem_s *p = (problem_s *)self;
        const char *probname = nullptr;
        PyObject *o[NARGS] = {};
        if (!qo_ParseTupleAndKeywords(args, kwargs, "sOOOOOOOOOO|OOOOOOOOOOOOOOOOOO", current_kw, old_kw, &probname,
                                      &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10], &o[11],
                                      &o[12], &o[13], &o[14], &o[15], &o[16], &o[17], &o[18], &o[19], &o[20], &o[21],
                                      &o[22], &o[23], &o[24], &o[25], &o[26], &o[27], &o[28]))
            return nullptr;
        auto given = [&](int k) { return o[k] && o[k] != Py_None; };

        // The mode: None keeps the problem's own; no test against objects, which are all replaced.
        bool unlinked = p->var_idmap || p->con_idmap || p->sos_idmap;
        if (given(UNLINKED)) {
            if (!PyBool_Check(o[UNLINKED])) {
                PyErr_SetString(qpy_model_exc, "The unlinked argument must be a Boolean value");
                return nullptr;
            }
            unlinked = o[UNLINKED] == Py_True;
            if (unlinked && warnDeprec(9, 5, "unlinked variables and constraints are deprecated") != 0) return nullptr;
        }

        // Groups: all or none of each.
        auto count_given = [&](int from, int to) {
            int c = 0;
            for (int k = from; k < to; ++k) c += given(k);
            return c;
        };
        int nq = count_given(OBJQCOL1, OBJQCOEF + 1), nqr = count_given(QROWIND, ROWQCOEF + 1);
        int nsetargs = count_given(SETTYPE, REFVAL + 1);
        bool entities = given(COLTYPE) && given(ENTIND);
        if (nq != 0 && nq != 3)
            return interface_error("Incomplete list of arguments specified for the quadratic objective component"),
                   nullptr;
        if (nqr != 0 && nqr != 5)
            return interface_error("Incomplete list of arguments specified for the quadratic rows component"), nullptr;
        if (!entities && (given(COLTYPE) || given(ENTIND) || given(LIMIT)))
            return interface_error("Incomplete list of arguments specified for the global entities"), nullptr;
        if (nsetargs != 0 && nsetargs != 4)
            return interface_error("Incomplete list of arguments specified for the SOS"), nullptr;

        arrays a;
        int64_t nrows = -1, ncols = -1, nstart = -1;
        auto conv = [&](int k, int64_t *count, int code) {
            if (!given(k)) return 0;
            if (conv_obj2arr(p, count, o[k], &a.data[k], code) < 0) return -1;
            a.n[k] = *count;
            return 0;
        };
        if (conv(ROWTYPE, &nrows, QPY_CONV_CHAR) < 0 || conv(RHS, &nrows, QPY_CONV_DBL) < 0 ||
            conv(RNG, &nrows, QPY_CONV_DBL) < 0 || conv(OBJCOEF, &ncols, QPY_CONV_DBL) < 0 ||
            conv(COLLEN, &ncols, QPY_CONV_INT) < 0 || conv(LB, &ncols, QPY_CONV_DBL) < 0 ||
            conv(UB, &ncols, QPY_CONV_DBL) < 0 || conv(START, &nstart, QPY_CONV_INT64) < 0)
            return nullptr;
        if (nrows < 0) nrows = 0;
        if (ncols < 0) ncols = 0;
        if (nrows > INT32_MAX || ncols > INT32_MAX) return interface_error("Too many rows or columns"), nullptr;

        // The coefficient count from the start offsets (and the column lengths).
        const int64_t *start = (const int64_t *)a.data[START];
        int64_t nnz = 0;
        if (a.data[COLLEN]) {
            if (!start || nstart < ncols)
                return interface_error("The mstart array must contain an element for every column"), nullptr;
            // A sum beyond 64 bits counts as negative (refused below).
            if (ncols > 0 && __builtin_add_overflow(start[ncols - 1], ((const int *)a.data[COLLEN])[ncols - 1], &nnz))
                nnz = -1;
        } else {
            if (!start || nstart < ncols + 1)
                return interface_error(
                           "The mstart array must contain an element for every column plus one more element"),
                       nullptr;
            nnz = start[ncols];
        }
        if (nnz < 0) return interface_error("The mstart array gives a negative number of coefficients"), nullptr;

        int64_t nqobj = -1, nqrows = -1, nqe = 0, nent = -1, nsets = -1, nse = 0;
        if (conv(ROWIND, &nnz, QPY_CONV_INT) < 0 || conv(ROWCOEF, &nnz, QPY_CONV_DBL) < 0 ||
            conv(OBJQCOL1, &nqobj, QPY_CONV_INT) < 0 || conv(OBJQCOL2, &nqobj, QPY_CONV_INT) < 0 ||
            conv(OBJQCOEF, &nqobj, QPY_CONV_DBL) < 0 || conv(QROWIND, &nqrows, QPY_CONV_INT) < 0 ||
            conv(NROWQCOEFS, &nqrows, QPY_CONV_INT64) < 0)
            return nullptr;
        if (a.data[NROWQCOEFS]) {
            bool over = false;
            for (int64_t i = 0; i < nqrows; ++i)
                over |= __builtin_add_overflow(nqe, ((const int64_t *)a.data[NROWQCOEFS])[i], &nqe);
            if (over) nqe = -1;  // a sum beyond 64 bits counts as negative (refused below)
        }
        if (nqe < 0) return interface_error("The qcnquads array gives a negative number of coefficients"), nullptr;
        if ((nqrows > 0 && conv(ROWQCOL1, &nqe, QPY_CONV_INT) < 0) || conv(ROWQCOL2, &nqe, QPY_CONV_INT) < 0 ||
            conv(ROWQCOEF, &nqe, QPY_CONV_DBL) < 0 || conv(COLTYPE, &nent, QPY_CONV_CHAR) < 0 ||
            conv(ENTIND, &nent, QPY_CONV_INT) < 0 || conv(LIMIT, &nent, QPY_CONV_DBL) < 0 ||
            conv(SETTYPE, &nsets, QPY_CONV_CHAR) < 0)
            return nullptr;
        if (a.data[SETTYPE]) {
            int64_t nstarts = nsets + 1;
            if (conv(SETSTART, &nstarts, QPY_CONV_INT64) < 0) return nullptr;
            if (a.data[SETSTART]) nse = ((const int64_t *)a.data[SETSTART])[nsets];
        }
        if (nse < 0) return interface_error("The msstart array gives a negative number of set members"), nullptr;
        if ((nse > 0 && conv(SETIND, &nse, QPY_CONV_INT) < 0) || conv(REFVAL, &nse, QPY_CONV_DBL) < 0) return nullptr;

        // The load. It comes before the old objects are let go: a load the library refuses leaves the
        // problem and its objects as they were.
        bool qp = nq == 3, qc = nqr == 5, mip = entities || nsetargs == 4;
        int ne = entities ? (int)a.n[ENTIND] : 0, ns = nsetargs == 4 ? (int)a.n[SETTYPE] : 0;
#define QLG_ARR(k, T) (const T *)a.data[k], a.n[k]
#define QLG_LP                                                                                            \
    probname, (int)ncols, (int)nrows, QLG_ARR(ROWTYPE, char), QLG_ARR(RHS, double), QLG_ARR(RNG, double), \
        QLG_ARR(OBJCOEF, double), QLG_ARR(START, int64_t), QLG_ARR(COLLEN, int), QLG_ARR(ROWIND, int),    \
        QLG_ARR(ROWCOEF, double), QLG_ARR(LB, double), QLG_ARR(UB, double)
#define QLG_QP \
    (int64_t)(qp ? a.n[OBJQCOEF] : 0), QLG_ARR(OBJQCOL1, int), QLG_ARR(OBJQCOL2, int), QLG_ARR(OBJQCOEF, double)
#define QLG_QC                                                                                      \
    (int)a.n[QROWIND], QLG_ARR(QROWIND, int), QLG_ARR(NROWQCOEFS, int64_t), QLG_ARR(ROWQCOL1, int), \
        QLG_ARR(ROWQCOL2, int), QLG_ARR(ROWQCOEF, double)
#define QLG_MIP                                                                                           \
    ne, ns, QLG_ARR(COLTYPE, char), QLG_ARR(ENTIND, int), QLG_ARR(LIMIT, double), QLG_ARR(SETTYPE, char), \
        QLG_ARR(SETSTART, int64_t), QLG_ARR(SETIND, int), QLG_ARR(REFVAL, double)
        int rc;
        if (mip && qc)
            rc = QPY_CALL(QLVOloadmiqcqp64_witharraysizes, p, QLG_LP, QLG_QP, QLG_QC, QLG_MIP);
        else if (mip && qp)
            rc = QPY_CALL(QLVOloadmiqp64_witharraysizes, p, QLG_LP, QLG_QP, QLG_MIP);
        else if (qc)
            rc = QPY_CALL(QLVOloadqcqp64_witharraysizes, p, QLG_LP, QLG_QP, QLG_QC);
        else if (qp)
            rc = QPY_CALL(QLVOloadqp64_witharraysizes, p, QLG_LP, QLG_QP);
        else if (mip)
            rc = QPY_CALL(QLVOloadmip64_witharraysizes, p, QLG_LP, QLG_MIP);
        else
            rc = QPY_CALL(QLVOloadlp64_witharraysizes, p, QLG_LP);
#undef QLG_ARR
#undef QLG_LP
#undef QLG_QP
#undef QLG_QC
#undef QLG_MIP
        if (rc < 0) return nullptr;
        problem_clearmodeldata(p, false);

        // New objects and names; the loaded sets get their sos objects too.
        PyObject *colnames = given(COLNAMES) ? o[COLNAMES] : nullptr;
        PyObject *rownames = given(ROWNAMES) ? o[ROWNAMES] : nullptr;
        if (addColsAsVariables(p, colnames, nullptr, ne, (const int *)a.data[ENTIND], (const char *)a.data[COLTYPE],
                               (const double *)a.data[LIMIT], 0, (int)ncols, unlinked) < 0 ||
            create_row_objects(p, rownames, 0, (int)nrows, unlinked) < 0 ||
            add_new_col_names_types(p, colnames, nullptr, 0, (int)ncols) < 0 ||
            add_new_row_names(p, rownames, 0, (int)nrows) < 0 || problem_appendModelObjects(p, 2, 0, ns) < 0) {
            reset_to_empty(p);
            return nullptr;
        }
        Py_RETURN_NONE;
    }
    QPY_CATCH(nullptr)
}
