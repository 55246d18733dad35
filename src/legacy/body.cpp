// The steps the deprecated lower-case methods' bodies share: parse with two keyword
// generations, required arguments, conversion of arrays with shared counts.
#include "legacy/body.h"

#include <cstring>

static int conv_code(qlg_kind k) {
    switch (k) {
    case QLG_ROWS:
    case QLG_ROW: return QPY_CONV_ROW;
    case QLG_COLS:
    case QLG_COL: return QPY_CONV_COL;
    case QLG_INTS: return QPY_CONV_INT;
    case QLG_INT64S: return QPY_CONV_INT64;
    case QLG_DBLS: return QPY_CONV_DBL;
    case QLG_CHARS: return QPY_CONV_CHAR;
    case QLG_CUTS: return QPY_CONV_CUT;
    default: return -1;
    }
}

static bool is_array(qlg_kind k) { return k <= QLG_BOCOLS; }
static bool is_special(qlg_kind k) { return k == QLG_PWLS || k == QLG_GENCONS || k == QLG_PWL || k == QLG_GENCON; }

// An item of the piecewise-linear or general-constraint index space: an integer, or a name looked up in
// that space's names. Rows' names and constraint objects would name rows, so they are refused.
static int special_index(problem_s *p, PyObject *obj, qlg_kind k, int *index) {
    int space = k == QLG_PWLS || k == QLG_PWL ? kQlvoNamesPwl : kQlvoNamesGencons;
    if (is_int_value(obj)) return ObjInt2int(obj, p, index, QPY_CONV_INT);
    if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        PyObject *owner = nullptr;
        const char *name = pyStrToStr(obj, nullptr, &owner);
        if (!name) return -1;
        int rc = QPY_CALL(QLVOgetindex, p, space, name, index);
        Py_XDECREF(owner);
        return rc;
    }
    PyErr_Format(qpy_model_exc,
                 space == kQlvoNamesPwl ? "Invalid piecewise linear constraint %S" : "Invalid general constraint %S",
                 obj);
    return -1;
}

// A sequence of such items into a raw array of 32-bit indices, against the shared count.
static int special_array(problem_s *p, int64_t *count, PyObject *obj, void **array, qlg_kind k) {
    // Sequences and iterators, as the other index lists (a dict or a number is none).
    bool iterable = PyList_Check(obj) || PyTuple_Check(obj) || PyIter_Check(obj) || PySequence_Check(obj);
    nb::object seq = iterable ? nb::steal(PySequence_Fast(obj, "Invalid sequence of objects")) : nb::object();
    if (!seq) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "Invalid sequence of objects");
        return -1;
    }
    Py_ssize_t size = PySequence_Fast_GET_SIZE(seq.ptr());
    if (*count >= 0 && *count != size) {
        PyErr_Format(qpy_interf_exc, "Mismatched lengths in arguments: expected %d, found %d", (int)*count, (int)size);
        return -1;
    }
    *count = size;
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, (size_t)(size > 0 ? size : 1) * 4, array))
        return -1;
    for (Py_ssize_t i = 0; i < size; ++i)
        if (special_index(p, PySequence_Fast_GET_ITEM(seq.ptr(), i), k, (int *)*array + i) < 0) return -1;
    return 0;
}
static bool is_output(qlg_kind k) { return k >= QLG_OUT_ROWS; }
static bool is_scalar(qlg_kind k) {
    return k == QLG_INT || k == QLG_DBL || k == QLG_STR || k == QLG_INT64 || k == QLG_CHAR;
}

// Element kind of the legacy converter and width of one raw value, by output kind.
static int out_code(qlg_kind k) {
    static const int codes[] = {QPY_CONV_ROW,  QPY_CONV_COL,      QPY_CONV_INT,    QPY_CONV_INT64, QPY_CONV_DBL,
                                QPY_CONV_CHAR, QPY_CONV_SMALLINT, QPY_CONV_ROWCOL, QPY_CONV_CUT,   QPY_CONV_COL};
    return codes[k - QLG_OUT_ROWS];
}
static size_t out_width(qlg_kind k) {
    static const size_t widths[] = {4, 4, 4, 8, 8, 1, 1, 4, sizeof(void *), 4};
    return widths[k - QLG_OUT_ROWS];
}

qlg_frame::~qlg_frame() {
    for (void *&a : arr_)
        if (a) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &a);
}

int qlg_frame::alloc_out(int k, int64_t n, bool always) {
    if (!has(k) && !always) return 0;
    if (n < 0) {
        PyErr_NoMemory();
        return -1;
    }
    size_t width = out_width(desc_->args[k].kind);
    if (arr_[k]) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &arr_[k]);
    cap_[k] = len_[k] = 0;
    size_t bytes = (size_t)(n > 0 ? n : 1) * width;
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, bytes, &arr_[k]) != 0) return -1;
    memset(arr_[k], 0, bytes);
    cap_[k] = len_[k] = n;
    return 0;
}

int64_t qlg_frame::range_items(int attr, int first, int last) {
    int count = 0;
    if (this->attr(attr, &count) < 0) return -1;
    return first >= 0 && first <= last && last < count ? (int64_t)last - first + 1 : 0;
}

int qlg_frame::convert(int k, int64_t count) {
    if (!has(k)) return 0;
    code_[k] = conv_code(desc_->args[k].kind);
    if (conv_obj2arr(p_, &count, o_[k], &arr_[k], code_[k]) < 0) return -1;
    len_[k] = count;
    return 0;
}

int qlg_frame::write() {
    for (int k = 0; desc_ && k < QLG_MAX_ARGS && desc_->args[k].kw; ++k) {
        qlg_kind kind = desc_->args[k].kind;
        if (!is_output(kind) || !arr_[k] || !has(k)) continue;
        int code = kind == QLG_OUT_BOCOLS ? bocols() : out_code(kind);
        if (conv_arr2obj(p_, len_[k], arr_[k], &o_[k], code) < 0) return -1;
    }
    return 0;
}

int qlg_frame::prepare_range(const qlg_desc &d, PyObject *args, PyObject *kwargs, int attr, int k,
                             const char *empty_text, const char *range_text) {
    int count = 0;
    if (this->attr(attr, &count) < 0) return -1;
    if (count == 0) {
        PyErr_SetString(qpy_interf_exc, empty_text);
        return -1;
    }
    preset(k + 1, count - 1);
    if (prepare(d, args, kwargs) < 0) return -1;
    if (iv_[k] < 0 || iv_[k] > iv_[k + 1] || iv_[k + 1] >= count) {
        PyErr_SetString(qpy_interf_exc, range_text);
        return -1;
    }
    return 0;
}

// The descriptor's own message in place of whatever error is pending: -1.
static int own_message(const qlg_desc &d) {
    PyErr_Clear();
    PyErr_SetString(qpy_interf_exc, d.parse_msg);
    return -1;
}

// Scalars given as objects: numbers, optional integers and truth values. 0, or -1 with the error set.
static int scalar_value(const qlg_desc &d, qlg_kind kind, PyObject *o, int *iv, double *dv) {
    if (kind == QLG_TRUTH) {
        int t = PyObject_IsTrue(o);
        if (t < 0) return -1;
        *iv = t;
        return 0;
    }
    if (kind == QLG_BOOL) {
        if (o != Py_True && o != Py_False) return own_message(d);
        *iv = o == Py_True;
        return 0;
    }
    if (o == Py_None) return 0;
    if (kind == QLG_NUM) {
        if (!qpy_isIntegerObject(o) && !PyFloat_Check(o)) return own_message(d);
        *dv = PyLong_Check(o) ? PyLong_AsDouble(o) : PyFloat_Check(o) ? PyFloat_AsDouble(o) : (double)PyLong_AsLong(o);
        return *dv == -1.0 && PyErr_Occurred() ? -1 : 0;
    }
    if (kind == QLG_STRICTINT && !qpy_isIntegerObject(o)) return own_message(d);
    long v = PyLong_AsLong(o);
    if (v == -1 && PyErr_Occurred()) return -1;
    if (v < INT32_MIN || v > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return -1;
    }
    *iv = (int)v;
    return 0;
}

static bool is_object_scalar(qlg_kind k) { return k >= QLG_NUM && k <= QLG_BOOL; }

int qlg_frame::prepare(const qlg_desc &d, PyObject *args, PyObject *kwargs) {
    desc_ = &d;
    if (d.pre_warn && warnDeprec(9, 5, d.pre_warn)) return -1;
    for (int g = 0; g < 3 && d.counts[g]; ++g)
        if (call(QPY_NAME(QLVOgetintattrib64), d.counts[g], &n_[g]) < 0) return -1;
    int n = 0;
    while (n < QLG_MAX_ARGS && d.args[n].kw) ++n;
    if (n == 0) return 0;
    char format[QLG_MAX_ARGS + 2];
    const char *kw[QLG_MAX_ARGS + 1], *old[QLG_MAX_ARGS + 1];
    void *out[QLG_MAX_ARGS] = {};
    char *fp = format;
    for (int k = 0; k < n; ++k) {
        if (k == d.opt) *fp++ = '|';
        const qlg_arg &a = d.args[k];
        if (a.dflt != 0) iv_[k] = (int)a.dflt, dv_[k] = a.dflt, lv_[k] = (int64_t)a.dflt;
        switch (a.kind) {
        case QLG_INT: *fp++ = 'i', out[k] = &iv_[k]; break;
        case QLG_DBL: *fp++ = 'd', out[k] = &dv_[k]; break;
        case QLG_STR: *fp++ = 's', out[k] = &sv_[k]; break;
        case QLG_INT64: *fp++ = 'L', out[k] = &lv_[k]; break;
        case QLG_CHAR: *fp++ = 'C', out[k] = &iv_[k]; break;
        default: *fp++ = 'O', out[k] = &o_[k]; break;
        }
        kw[k] = a.kw;
        old[k] = a.old ? a.old : a.kw;
    }
    *fp = '\0';
    kw[n] = old[n] = nullptr;
    static_assert(QLG_MAX_ARGS == 12, "the parse below passes one pointer per possible argument");
    int ok = d.one_list ? PyArg_ParseTupleAndKeywords(args, kwargs, format, (char **)kw, out[0], out[1], out[2], out[3],
                                                      out[4], out[5], out[6], out[7], out[8], out[9], out[10], out[11])
                        : qo_ParseTupleAndKeywords(args, kwargs, format, kw, old, out[0], out[1], out[2], out[3],
                                                   out[4], out[5], out[6], out[7], out[8], out[9], out[10], out[11]);
    bool required = d.req[0] >= 0;
    if (!ok && d.parse_msg) return own_message(d);
    if (!ok && !(required && d.req_on_parse_fail)) return -1;
    if (required) {
        bool missing = !ok;
        for (int k = d.req[0]; k < d.req[1] && !missing; ++k)
            if (!is_scalar(d.args[k].kind) && !has(k)) missing = true;
        if (missing) {
            PyErr_Clear();
            qo_PyErr_MissingArgsRange(kw, d.req[0], d.req[1]);
            return -1;
        }
    }
    for (int k = 0; k < n; ++k)
        if (is_object_scalar(d.args[k].kind) && o_[k] && scalar_value(d, d.args[k].kind, o_[k], &iv_[k], &dv_[k]) < 0)
            return -1;
    for (int k = 0; k < n; ++k) {
        const qlg_arg &a = d.args[k];
        if ((a.kind == QLG_ROW || a.kind == QLG_COL) && o_[k]) {
            if (ObjInt2int(o_[k], p_, &iv_[k], conv_code(a.kind)) < 0) return -1;
        } else if ((a.kind == QLG_PWL || a.kind == QLG_GENCON) && o_[k]) {
            if (special_index(p_, o_[k], a.kind, &iv_[k]) < 0) return -1;
        } else if (is_special(a.kind) && has(k)) {
            if (special_array(p_, &n_[a.group], o_[k], &arr_[k], a.kind) < 0) return -1;
        } else if (is_array(a.kind) && has(k) && a.group != QLG_LATE) {
            code_[k] = a.kind == QLG_BOCOLS ? bocols() : conv_code(a.kind);
            if (conv_obj2arr(p_, &n_[a.group], o_[k], &arr_[k], code_[k]) < 0) return -1;
        }
    }
    return 0;
}

PyObject *qlg_no_handle(branchobj_s *b, qlg_nohandle what) {
    switch (what) {
    case QLG_NOHANDLE_ZERO: return PyLong_FromLong(0);
    case QLG_NOHANDLE_NONE: Py_RETURN_NONE;
    default: setQlvoErrIfNull((PyObject *)b, nullptr); return nullptr;
    }
}

PyObject *qlg_bo_run(PyObject *self, qlg_nohandle nohandle, const qlg_desc &d, PyObject *args, PyObject *kwargs,
                     PyObject *(*run)(qlg_frame &)) {
    QPY_TRY {
        branchobj_s *b = (branchobj_s *)self;
        if (!qpy_branchobj_handle(b)) return qlg_no_handle(b, nohandle);
        qlg_frame f(qpy_branchobj_problem(b), b);
        if (f.prepare(d, args, kwargs) < 0) return nullptr;
        return run(f);
    }
    QPY_CATCH(nullptr)
}
