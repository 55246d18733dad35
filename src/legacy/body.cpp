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
    default: return -1;
    }
}

static bool is_array(qlg_kind k) { return k <= QLG_CHARS; }
static bool is_output(qlg_kind k) { return k >= QLG_OUT_ROWS; }
static bool is_scalar(qlg_kind k) { return k == QLG_INT || k == QLG_DBL || k == QLG_STR || k == QLG_INT64; }

// Element kind of the legacy converter and width of one raw value, by output kind.
static int out_code(qlg_kind k) {
    static const int codes[] = {QPY_CONV_ROW, QPY_CONV_COL,  QPY_CONV_INT,      QPY_CONV_INT64,
                                QPY_CONV_DBL, QPY_CONV_CHAR, QPY_CONV_SMALLINT, QPY_CONV_ROWCOL};
    return codes[k - QLG_OUT_ROWS];
}
static size_t out_width(qlg_kind k) {
    static const size_t widths[] = {4, 4, 4, 8, 8, 1, 1, 4};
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
        if (conv_arr2obj(p_, len_[k], arr_[k], &o_[k], out_code(kind)) < 0) return -1;
    }
    return 0;
}

int qlg_frame::prepare(const qlg_desc &d, PyObject *args, PyObject *kwargs) {
    desc_ = &d;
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
        switch (a.kind) {
        case QLG_INT: *fp++ = 'i', out[k] = &iv_[k]; break;
        case QLG_DBL: *fp++ = 'd', out[k] = &dv_[k]; break;
        case QLG_STR: *fp++ = 's', out[k] = &sv_[k]; break;
        case QLG_INT64: *fp++ = 'L', out[k] = &lv_[k]; break;
        default: *fp++ = 'O', out[k] = &o_[k]; break;
        }
        kw[k] = a.kw;
        old[k] = a.old ? a.old : a.kw;
    }
    *fp = '\0';
    kw[n] = old[n] = nullptr;
    static_assert(QLG_MAX_ARGS == 10, "the parse below passes one pointer per possible argument");
    int ok = d.one_list ? PyArg_ParseTupleAndKeywords(args, kwargs, format, (char **)kw, out[0], out[1], out[2], out[3],
                                                      out[4], out[5], out[6], out[7], out[8], out[9])
                        : qo_ParseTupleAndKeywords(args, kwargs, format, kw, old, out[0], out[1], out[2], out[3],
                                                   out[4], out[5], out[6], out[7], out[8], out[9]);
    bool required = d.req[0] >= 0;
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
    for (int k = 0; k < n; ++k) {
        const qlg_arg &a = d.args[k];
        if ((a.kind == QLG_ROW || a.kind == QLG_COL) && o_[k]) {
            if (ObjInt2int(o_[k], p_, &iv_[k], conv_code(a.kind)) < 0) return -1;
        } else if (is_array(a.kind) && has(k) && a.group != QLG_LATE) {
            code_[k] = conv_code(a.kind);
            if (conv_obj2arr(p_, &n_[a.group], o_[k], &arr_[k], code_[k]) < 0) return -1;
        }
    }
    return 0;
}
