// The steps every camelCase method of quelvo.problem shares before its body: checks,
// count reads, parsing, conversion and length rules; and the exception boundary.
#include "methods/frame.h"

#include "runtime/numpy_api.h"

#include <cstring>

static bool is_index_kind(qpy_kind k) {
    switch (k) {
    case QPY_COL:
    case QPY_ROW:
    case QPY_SET:
    case QPY_PIVOT:
    case QPY_COLS:
    case QPY_ROWS:
    case QPY_SETS: return true;
    default: return false;
    }
}

static bool is_array_kind(qpy_kind k) { return k >= QPY_INTS && k <= QPY_NAMES; }

int64_t qpy_frame::len(int k) const {
    if (!has(k)) return 0;
    const qpy_value &v = v_[k];
    if (v.borrowed) return v.nborrowed;
    switch (m_.args[k].kind) {
    case QPY_INTS:
    case QPY_COLS:
    case QPY_ROWS:
    case QPY_SETS:
    case QPY_CONV: return (int64_t)v.vi.size();
    case QPY_INT64S: return (int64_t)v.vl.size();
    case QPY_DBLS: return (int64_t)v.vd.size();
    case QPY_CHARS: return (int64_t)v.vc.size();
    case QPY_CUTS: return (int64_t)v.vp.size();
    case QPY_NAMES: return v.i;
    default: return 0;
    }
}

// Step 5: one object per keyword; a method with a QPY_REST row takes the positional tuple
// as it is and parses its keyword-only arguments from kwargs.
int qpy_frame::parse(PyObject *args, PyObject *kwargs, bool legacy, PyObject **out) {
    int n = qpy_nargs(m_), first = 0;
    char format[QPY_MAX_ARGS + 4];
    const char *kw[QPY_MAX_ARGS + 1], *oldkw[QPY_MAX_ARGS + 1];
    char *f = format;
    if (n == 1 && m_.args[0].kind == QPY_ONE) {
        out[0] = args;
        return 0;
    }
    if (n > 0 && m_.args[0].kind == QPY_REST) {
        rest_ = args;
        first = 1;
        *f++ = '|';
        *f++ = '$';
    }
    bool optional = first == 1;
    for (int k = first; k < n; ++k) {
        if ((m_.args[k].flags & QPY_OPT) && !optional) *f++ = '|', optional = true;
        *f++ = 'O';
        kw[k - first] = m_.args[k].kw;
        oldkw[k - first] = m_.args[k].oldkw ? m_.args[k].oldkw : m_.args[k].kw;
    }
    *f = '\0';
    kw[n - first] = oldkw[n - first] = nullptr;
    PyObject **o = out + first;
    if (first == 1) {
        if (n == 1 || !kwargs) return 0;
        return parseKeywordArgs(kwargs, format, kw, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7]) ? 0 : -1;
    }
    static_assert(QPY_MAX_ARGS == 28, "the parse below passes one pointer per possible argument");
#define QPY_OUTS                                                                                                  \
    &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10], &o[11], &o[12], &o[13], &o[14], \
        &o[15], &o[16], &o[17], &o[18], &o[19], &o[20], &o[21], &o[22], &o[23], &o[24], &o[25], &o[26], &o[27]
    int ok = legacy ? qo_ParseTupleAndKeywords(args, kwargs, format, kw, oldkw, QPY_OUTS)
                    : PyArg_ParseTupleAndKeywords(args, kwargs, format, (char **)kw, QPY_OUTS);
#undef QPY_OUTS
    return ok ? 0 : -1;
}

// A one-dimensional, contiguous, aligned NumPy array in native byte order whose elements are
// exactly the converted type (float64 for numbers, int64 for 64-bit offsets, int32 for integers
// and indices) is read in place, with no copy. Values must be in the copying path's ranges
// (indices -1 or more, integers above -2147483648); an array with another value is left to
// that path, which reports it.
static bool borrow_array(qpy_kind kind, PyObject *o, qpy_value &v) {
    if (!PyArray_Check(o)) return false;
    PyArrayObject *a = (PyArrayObject *)o;
    if (PyArray_NDIM(a) != 1 || !PyArray_IS_C_CONTIGUOUS(a) || !PyArray_ISALIGNED(a) || !PyArray_ISNOTSWAPPED(a))
        return false;
    const PyArray_Descr *d = PyArray_DESCR(a);
    const npy_intp n = PyArray_DIM(a, 0);
    const char kd = d->kind;
    const npy_intp size = PyArray_ITEMSIZE(a);
    switch (kind) {
    case QPY_DBLS:
        if (kd != 'f' || size != 8) return false;
        break;
    case QPY_INT64S:
        if (kd != 'i' || size != 8) return false;
        break;
    case QPY_INTS:
    case QPY_COLS:
    case QPY_ROWS: {
        if (kd != 'i' || size != 4) return false;
        // the element converters' ranges: -1 up for indices, symmetric for integers
        const int32_t lo = kind == QPY_INTS ? -INT32_MAX : -1, *x = (const int32_t *)PyArray_DATA(a);
        int below = 0;  // (an int flag: a vector loop)
        for (npy_intp i = 0; i < n; ++i) below |= x[i] < lo;
        if (below) return false;
        break;
    }
    default: return false;
    }
    v.borrowed = PyArray_DATA(a);
    v.nborrowed = (int64_t)n;
    return true;
}

// Step 6 for one present argument.
int qpy_frame::convert(int k, bool refuse) {
    const qpy_arg &a = m_.args[k];
    qpy_value &v = v_[k];
    PyObject *o = v.obj;
    if (a.flags & QPY_ANYSTATE) refuse = false;
    if (borrow_array(a.kind, o, v)) return 0;
    int rc = 0, x = 0;
    char ch = 0;
    switch (a.kind) {
    case QPY_INT: rc = qpy_objToInt(o, &x), v.i = x; break;
    case QPY_DBL: rc = qpy_objToDouble(o, &v.d); break;
    case QPY_CHAR: rc = qpy_objToChar(o, &ch), v.i = ch; break;
    case QPY_STR: rc = qpy_objToString(o, v.s); break;
    case QPY_COL: rc = qpy_objToColIndex(p_, o, &x, refuse), v.i = x; break;
    case QPY_ROW: rc = qpy_objToRowIndex(p_, o, &x, refuse), v.i = x; break;
    case QPY_SET: rc = qpy_objToSetIndex(p_, o, &x, refuse), v.i = x; break;
    case QPY_PIVOT: rc = qpy_objToPivotIndex(p_, o, &x, refuse), v.i = x; break;
    case QPY_INTS: return qpy_iterableToVector<QPY_SEQ_INT>(p_, a.kw, v.vi, o, refuse);
    case QPY_INT64S: return qpy_iterableToVector<QPY_SEQ_INT64>(p_, a.kw, v.vl, o, refuse);
    case QPY_DBLS: return qpy_iterableToVector<QPY_SEQ_DOUBLE>(p_, a.kw, v.vd, o, refuse);
    case QPY_CHARS: return qpy_iterableToVector<QPY_SEQ_CHAR>(p_, a.kw, v.vc, o, refuse);
    case QPY_COLS: return qpy_iterableToVector<QPY_SEQ_COLINDEX>(p_, a.kw, v.vi, o, refuse);
    case QPY_ROWS: return qpy_iterableToVector<QPY_SEQ_ROWINDEX>(p_, a.kw, v.vi, o, refuse);
    case QPY_SETS: return qpy_iterableToVector<QPY_SEQ_SETINDEX>(p_, a.kw, v.vi, o, refuse);
    case QPY_CUTS: return qpy_iterableToVector<QPY_SEQ_POOLCUT>(p_, a.kw, v.vp, o, refuse);
    case QPY_NAMES: qpy_StringList_to_vector(v.vc, o, &v.i); return 0;
    case QPY_CONV: return a.conv(*this, o, v);
    case QPY_OBJ:
    case QPY_REST:
    case QPY_ONE: return 0;
    }
    if (rc == 0) return 0;
    qpy_wrapArgumentError(a.kw);
    return -1;
}

// Step 7: the arrays of each group that are present must agree; a group's count is
// their common length (0 when none is present).
int qpy_frame::lengths() {
    for (int g = 0; g < QPY_MAX_GROUPS && m_.same[g].a >= 0; ++g) {
        const int8_t pos[3] = {m_.same[g].a, m_.same[g].b, m_.same[g].c};
        int64_t n = -1;
        bool agree = true;
        for (int8_t k : pos) {
            if (k < 0 || !has(k)) continue;
            if (n >= 0 && len(k) != n) agree = false;
            n = len(k);
        }
        if (!agree) {
            const char *a = m_.args[pos[0]].kw, *b = m_.args[pos[1]].kw;
            if (pos[2] < 0)
                PyErr_Format(qpy_interf_exc, "Arguments '%s' and '%s' must have the same length", a, b);
            else
                PyErr_Format(qpy_interf_exc, "Arguments '%s', '%s' and '%s' must have the same length", a, b,
                             m_.args[pos[2]].kw);
            return -1;
        }
        groupn_[g] = n < 0 ? 0 : n;
    }
    return 0;
}

int qpy_frame::prepare(PyObject *args, PyObject *kwargs, bool legacy) {
    // 1. Initialised check.
    if (checkProblemIsInitialized(p_) < 0) return -1;
    // A callback's view shares the object lists of the problem being solved: changes are refused.
    if ((m_.flags & QPY_M_CHANGES) && !(m_.flags & QPY_M_NODE) && p_->parent) {
        PyErr_Format(qpy_interf_exc, "problem.%s is not allowed during a solve (on the problem given to a callback)",
                     m_.name);
        return -1;
    }
    // 2. Unlinked guard.
    if ((m_.flags & QPY_M_UNLINKED) && (p_->var_idmap || p_->con_idmap || p_->sos_idmap)) {
        PyErr_Format(qpy_interf_exc, "Cannot call problem.%s on problems with unlinked objects", m_.name);
        return -1;
    }
    // 3. Original-problem test, only where an index argument may refuse objects and names.
    int n = qpy_nargs(m_);
    bool refuse = false;
    for (int k = 0; k < n; ++k)
        if (is_index_kind(m_.args[k].kind) && !(m_.args[k].flags & QPY_ANYSTATE)) {
            refuse = !qpy_isOriginalProb(p_);
            break;
        }
    // 4. Count reads.
    for (int c = 0; c < QPY_MAX_COUNTS && m_.counts[c]; ++c)
        if (QPY_CALL(QLVOgetintattrib64, p_, m_.counts[c], &count_[c]) < 0) return -1;
    if (n == 0) return 0;
    // 5. Parsing.
    PyObject *o[QPY_MAX_ARGS] = {};
    if (parse(args, kwargs, legacy, o) < 0) return -1;
    // 6. Conversion in keyword order (None given for an optional argument is absent).
    for (int k = 0; k < n; ++k) {
        bool none_absent = (m_.args[k].flags & QPY_OPT) && !(m_.args[k].flags & QPY_KEEPNONE);
        v_[k].obj = o[k] == Py_None && none_absent ? nullptr : o[k];
        if (v_[k].obj && convert(k, refuse) < 0) return -1;
    }
    // 7. Length rules.
    return lengths();
}

PyObject *qpy_frame_run(const qpy_method &m, PyObject *self, PyObject *args, PyObject *kwargs, bool legacy) {
    QPY_TRY {
        problem_s *p = (problem_s *)self;
        branchobj_s *bo = nullptr;
        if (m.flags & QPY_M_BRANCHOBJ) {
            // A branching object is used through its owning problem and its own solver object.
            bo = (branchobj_s *)self;
            p = qpy_branchobj_problem(bo);
            if (!p) return qpy_model_errp("Problem is not initialized");
            if (!qpy_branchobj_handle(bo)) {
                PyErr_Format(qpy_interf_exc,
                             "branchobj.%s: the branching object has no solver object (it was stored, handed to the "
                             "solver, lent for a callback call that has ended, or released)",
                             m.name);
                return nullptr;
            }
        }
        qpy_frame f(m, p, bo);
        if (f.prepare(args, kwargs, legacy) < 0) return nullptr;
        return m.body(f);
    }
    QPY_CATCH(nullptr)
}
