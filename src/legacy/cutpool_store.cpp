// Bodies of the deprecated lower-case methods that put cuts into the pool or the node problem,
// load pool cuts into the node and delete cuts.
#include "legacy/body.h"

// storecuts (mode 0) and addcuts (mode 1): the arrays are converted in the order that fixes their
// counts: rowtype gives the cut count n, start has n + 1 offsets, start[n] is the coefficient count.
static constexpr qlg_desc qlg_storecuts = {.args = {{"nodups", "nodupl", QLG_INT},
                                                    {"cuttype", "mtype", QLG_OBJ},
                                                    {"rowtype", "rtype", QLG_OBJ},
                                                    {"rhs", nullptr, QLG_OBJ},
                                                    {"start", "mstart", QLG_OBJ},
                                                    {"cutind", "mindex", QLG_OBJ},
                                                    {"colind", "mcols", QLG_OBJ},
                                                    {"cutcoef", "dmatval", QLG_OBJ}}};
QLG_DOC(storecuts, qlg_storecuts)
static constexpr qlg_desc qlg_addcuts = {.args = {{"cuttype", "mtype", QLG_OBJ},
                                                  {"rowtype", "rtype", QLG_OBJ},
                                                  {"rhs", nullptr, QLG_OBJ},
                                                  {"start", "mstart", QLG_OBJ},
                                                  {"colind", "mcols", QLG_OBJ},
                                                  {"cutcoef", "dmatval", QLG_OBJ}}};
QLG_DOC(addcuts, qlg_addcuts)

namespace {
// One converted array: its elements and their number.
struct raw_array {
    void *data = nullptr;
    int64_t n = -1;
    ~raw_array() {
        if (data) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &data);
    }
    int convert(problem_s *p, PyObject *obj, int code) { return conv_obj2arr(p, &n, obj, &data, code); }
    int64_t len() const { return data ? n : 0; }
};
}  // namespace

static PyObject *legacy_cuts(PyObject *self, PyObject *args, PyObject *kwargs,
                             int mode){QPY_TRY{qlg_frame f((problem_s *)self);
if (f.prepare(mode == 0 ? qlg_storecuts : qlg_addcuts, args, kwargs) < 0) return nullptr;
problem_s *p = f.problem();
int at = mode == 0 ? 1 : 0;  // position of cuttype; then rowtype, rhs, start, (cutind,) colind, cutcoef
PyObject *cuttype = f.obj(at), *rowtype = f.obj(at + 1), *rhs = f.obj(at + 2), *start = f.obj(at + 3);
PyObject *colind = f.obj(mode == 0 ? 6 : 4), *cutcoef = f.obj(mode == 0 ? 7 : 5);
raw_array rt, st, rh, ci, cc, ct;
if (rt.convert(p, rowtype, QPY_CONV_CHAR) < 0) return nullptr;
int64_t n = rt.n;  // -1 while no row types were given
if (n != 0) {
    if (n > 0 && (!start || start == Py_None)) {
        qo_PyErr_MissingArgs("start", nullptr);
        return nullptr;
    }
    st.n = n < 0 ? -1 : n + 1;
    if (st.convert(p, start, QPY_CONV_INT64) < 0) return nullptr;
}
rh.n = n;
if (rh.convert(p, rhs, QPY_CONV_DBL) < 0) return nullptr;
if (n < 0) n = rh.n;
int64_t ncoefs = -1;
if (n >= 1 && st.data) {
    ncoefs = ((const int64_t *)st.data)[n];
    if (ncoefs >= 1) {
        ci.n = ncoefs;
        if (ci.convert(p, colind, QPY_CONV_COL) < 0) return nullptr;
    }
}
cc.n = ncoefs >= 0 ? ncoefs : -1;
if (cc.convert(p, cutcoef, QPY_CONV_DBL) < 0) return nullptr;
ct.n = n;
if (ct.convert(p, cuttype, QPY_CONV_INT) < 0) return nullptr;
if (n < 0) n = ct.n < 0 ? 0 : ct.n;
if (n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Too many cuts");
    return nullptr;
}
const int *cuttypes = (const int *)ct.data;
const char *rowtypes = (const char *)rt.data;
const double *rhss = (const double *)rh.data, *coefs = (const double *)cc.data;
const int64_t *starts = (const int64_t *)st.data;
const int *cols = (const int *)ci.data;
if (mode == 1)
    return f.none(f.call(QPY_NAME(QLVOaddcuts64_witharraysizes), (int)n, cuttypes, ct.len(), rowtypes, rt.len(), rhss,
                         rh.len(), starts, st.len(), cols, ci.len(), coefs, cc.len()));
std::vector<void *> handles((size_t)n, nullptr);
if (f.call(QPY_NAME(QLVOstorecuts64_witharraysizes), (int)n, f.i(0), cuttypes, ct.len(), rowtypes, rt.len(), rhss,
           rh.len(), starts, st.len(), (QLVOcut *)handles.data(), (int64_t)n, cols, ci.len(), coefs, cc.len()) < 0)
    return nullptr;
PyObject *cutind = f.obj(5);
if (conv_arr2obj(p, n, handles.data(), &cutind, QPY_CONV_CUT) < 0) return nullptr;
Py_RETURN_NONE;
}
QPY_CATCH(nullptr)
}

PyObject *qlg_body_storecuts(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_cuts(self, args, kwargs, 0);
}
PyObject *qlg_body_addcuts(PyObject *self, PyObject *args, PyObject *kwargs) {
    return legacy_cuts(self, args, kwargs, 1);
}

// The number of pool cuts given (-1 for None: every cut of the selection) and their handles.
static int cut_count(const qlg_frame &f, int k) { return f.has(k) ? f.n(0) : -1; }
static const QLVOcut *cut_handles(const qlg_frame &f, int k) { return (const QLVOcut *)f.cuts(k); }
static int64_t cut_len(const qlg_frame &f, int k) { return f.has(k) ? f.n64(0) : 0; }

// loadcuts takes a third generation of keywords (coltype, then itype) and warns about them with 9.6.
PyObject *qlg_body_loadcuts(PyObject *self, PyObject *args, PyObject *kwargs){
    QPY_TRY{static const char *const lists[3][4] = {{"cuttype", "interp", "cutind", nullptr},
                                                    {"coltype", "interp", "cutind", nullptr},
                                                    {"itype", "interp", "cutind", nullptr}};
int cuttype = 0, interp = 0;
PyObject *cutind = nullptr;
PyObject *first = nullptr;
int used = -1;
for (int g = 0; g < 3 && used < 0; ++g) {
    if (PyArg_ParseTupleAndKeywords(args, kwargs, "iiO", (char **)lists[g], &cuttype, &interp, &cutind)) {
        used = g;
    } else if (g == 0) {
        first = PyErr_GetRaisedException();
    } else {
        PyErr_Clear();
    }
}
if (used < 0) {
    PyErr_SetRaisedException(first);
    return nullptr;
}
Py_XDECREF(first);
if (used > 0 && warnDeprec(9, 6,
                           "function called with old argument names: check the documentation for the new "
                           "argument names") != 0)
    return nullptr;
problem_s *p = (problem_s *)self;
int64_t n = -1;
void *handles = nullptr;
if (conv_obj2arr(p, &n, cutind, &handles, QPY_CONV_CUT) < 0) return nullptr;
int64_t len = handles ? n : 0;
int rc =
    QPY_CALL(QLVOloadcuts_witharraysizes, p, cuttype, interp, handles ? (int)n : -1, (const QLVOcut *)handles, len);
if (handles) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &handles);
return rc < 0 ? nullptr : Py_NewRef(Py_None);
}
QPY_CATCH(nullptr)
}

QLG_BODY(delcpcuts,
         {.args = {{"cuttype", "itype", QLG_INT}, {"interp", nullptr, QLG_INT}, {"cutind", nullptr, QLG_CUTS}}}) {
    return f.none(f.call(QPY_NAME(QLVOdelcpcuts_witharraysizes), f.i(0), f.i(1), cut_count(f, 2), cut_handles(f, 2),
                         cut_len(f, 2)));
}

QLG_BODY(delcuts, {.args = {{"basis", "ibasis", QLG_INT},
                            {"cuttype", "itype", QLG_INT},
                            {"interp", nullptr, QLG_INT},
                            {"delta", nullptr, QLG_DBL},
                            {"cutind", nullptr, QLG_CUTS}}}) {
    return f.none(f.call(QPY_NAME(QLVOdelcuts_witharraysizes), f.i(0), f.i(1), f.i(2), f.d(3), cut_count(f, 4),
                         cut_handles(f, 4), cut_len(f, 4)));
}
