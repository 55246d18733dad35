// The common frame of the deprecated lower-case methods' bodies: a descriptor per method
// (keywords current and old, argument kinds, count groups, required range) and a call.
//
// How to add a body (in the topic's source under legacy/):
//
//   QLG_BODY(chgrhs, {.args = {{"rowind", "mindex", QLG_ROWS}, {"rhs", "rhs", QLG_DBLS}}, .req = {0, 2}}) {
//       return f.none(f.call(QPY_NAME(QLVOchgrhs), f.n(0), f.ints(0), f.dbls(1)));
//   }
//
// then name the body in names.def: LB(chgrhs) in place of NB.
//
// A method without arguments parses nothing and ignores what it is given. Steps before the body: parse with the current
// keyword list, then the old one (the 9.5 warning on an old-name match); required arguments ("Must provide arguments"
// over the range .req, tested after the parse, or also in place of a failed parse with .req_on_parse_fail); conversion
// of each present array with the legacy converters, arrays of one group sharing one count (the first array given fixes
// it: "Mismatched lengths in arguments: expected %d, found %d"). Raw arrays are released when the frame ends.
// A single row or column left out is not converted (f.has(k) is false, f.i(k) is 0).
//
// Output lists (kinds QLG_OUT_*): the argument is taken as it is; the body sizes its raw array with
// f.alloc_out(k, n) (no array for a list given as None or left out, unless asked for always), hands
// f.out<T>(k) to the library, may lower the number of values to write with f.set_len(k, n) (never
// above what was allocated), and ends with f.done() (None) or f.ret(result): every output list is
// then written in argument order with the legacy converter of its element kind. For example:
//
//   QLG_BODY(calcslacks, {.args = {{"solution", nullptr, QLG_DBLS}, {"slacks", "calculatedslacks", QLG_OUT_DBLS}},
//                         .req = {0, 2}}) {
//       if (f.alloc_out(1, rows) < 0 || f.call(QPY_NAME(QLVOcalcslacks), f.dbls(0), f.out<double>(1)) < 0)
//           return nullptr;
//       return f.done();
//   }
//
// Two-call bodies (a counting call, then the call that fills) go through qlg_two_call below.
#pragma once

#include "legacy/legacy.h"
#include "runtime/alloc.h"
#include "runtime/legacy_args.h"

#include <cstdint>

// A library function with its name for the busy text.
#define QPY_NAME(fn) #fn, fn

enum qlg_kind : uint8_t {
    QLG_ROWS,  // arrays of the element kinds of the legacy converters
    QLG_COLS,
    QLG_INTS,
    QLG_INT64S,
    QLG_DBLS,
    QLG_CHARS,
    QLG_CUTS,     // poolcut objects: their library handles
    QLG_PWLS,     // piecewise-linear or general constraints: integers, or names of their own name space
    QLG_GENCONS,  // (not rows: their indices and names are apart from the rows')
    QLG_BOCOLS,   // columns of a branching object: index, name or var when it is for the problem itself,
                  // plain integers when it is for the presolved problem
    QLG_ROW,      // one row or column: index, name or model object (ObjInt2int)
    QLG_COL,
    QLG_PWL,  // one piecewise-linear or general constraint, as QLG_PWLS / QLG_GENCONS
    QLG_GENCON,
    QLG_INT,    // format unit 'i'
    QLG_DBL,    // format unit 'd'
    QLG_STR,    // format unit 's': UTF-8 text
    QLG_INT64,  // format unit 'L'
    QLG_CHAR,   // format unit 'C': a one-character str, its code in f.i(k)
    QLG_OBJ,    // taken as it is (f.obj(k), null when left out)
    // A number or None: int (any subclass), NumPy byte/short/intc/long, float (any subclass); f.dptr(k)
    // its double, null for None; anything else raises the descriptor's message.
    QLG_NUM,
    // An integer or None: f.iptr(k), null for None; the interpreter's conversion error otherwise.
    QLG_OPTINT,
    // The same, anything but an integer raising the descriptor's message.
    QLG_STRICTINT,
    // Any object, its truth value in f.i(k).
    QLG_TRUTH,
    // True or False only (1 or 0 in f.i(k)); anything else raises the descriptor's message.
    QLG_BOOL,
    QLG_OUT_ROWS,  // output lists, by the element kind written back
    QLG_OUT_COLS,
    QLG_OUT_INTS,
    QLG_OUT_INT64S,
    QLG_OUT_DBLS,
    QLG_OUT_CHARS,
    QLG_OUT_SMALLINTS,  // bytes written back as the str of their signed value
    QLG_OUT_ROWCOL,     // numbers of the combined row-then-column space, written back as objects
    QLG_OUT_CUTS,       // library cut handles, written back as new poolcut objects
    QLG_OUT_BOCOLS,     // columns of a branching object: var objects or integers, as QLG_BOCOLS
};

constexpr int QLG_MAX_ARGS = 12;
// The group of an array that the body converts itself, against a count it reads: f.convert(k, count).
constexpr int8_t QLG_LATE = -1;

struct qlg_arg {
    const char *kw = nullptr;
    const char *old = nullptr;  // old keyword (null: the same)
    qlg_kind kind = QLG_INT;
    int8_t group = 0;  // arrays: the count they share
    double dflt = 0;   // QLG_INT, QLG_DBL, QLG_INT64: the value when left out
};

struct qlg_desc {
    qlg_arg args[QLG_MAX_ARGS] = {};
    int8_t opt = -1;           // position of the first optional argument (-1: none)
    int8_t req[2] = {-1, -1};  // required range [first, last) of the current keywords
    bool req_on_parse_fail = false;
    bool one_list = false;  // one generation of keywords: the interpreter's parser alone
    int counts[3] = {};     // integer attributes read before parsing: the counts of groups 0, 1, 2 (0: none)
    // InterfaceError text replacing a failed parse (and raised for a refused QLG_NUM, QLG_STRICTINT, QLG_BOOL).
    const char *parse_msg = nullptr;
    // A second deprecation text (version 9.5), given before parsing.
    const char *pre_warn = nullptr;
};

// The descriptor of the methods without arguments.
inline constexpr qlg_desc qlg_noargs = {};

class qlg_frame {
public:
    explicit qlg_frame(problem_s *p, branchobj_s *bo = nullptr) : p_(p), bo_(bo) {}
    ~qlg_frame();
    qlg_frame(const qlg_frame &) = delete;
    qlg_frame &operator=(const qlg_frame &) = delete;

    problem_s *problem() const { return p_; }
    branchobj_s *branchobj() const { return bo_; }
    // Element kind of a branching object's columns (QLG_BOCOLS).
    int bocols() const { return bo_ && qpy_branchobj_isoriginal(bo_) ? QPY_CONV_COL : QPY_CONV_INT; }
    bool has(int k) const { return o_[k] != nullptr && o_[k] != Py_None; }
    PyObject *obj(int k) const { return o_[k]; }
    int i(int k) const { return iv_[k]; }                        // QLG_INT, QLG_ROW, QLG_COL
    int64_t l(int k) const { return lv_[k]; }                    // QLG_INT64
    double d(int k) const { return dv_[k]; }                     // QLG_DBL
    double *dptr(int k) { return has(k) ? &dv_[k] : nullptr; }   // QLG_NUM
    int *iptr(int k) { return has(k) ? &iv_[k] : nullptr; }      // QLG_OPTINT, QLG_STRICTINT
    const char *s(int k) const { return sv_[k] ? sv_[k] : ""; }  // QLG_STR; "" when left out
    // An array of group QLG_LATE against count (-1: any length): 0, or -1 with the error set. f.len(k) is then
    // its length (0 when absent).
    int convert(int k, int64_t count);
    int64_t len(int k) const { return len_[k]; }
    int n(int group) const { return (int)n_[group]; }
    int64_t n64(int group) const { return n_[group]; }
    const int *ints(int k) const { return (const int *)arr_[k]; }
    const int64_t *int64s(int k) const { return (const int64_t *)arr_[k]; }
    const double *dbls(int k) const { return (const double *)arr_[k]; }
    const char *chars(int k) const { return (const char *)arr_[k]; }
    void *const *cuts(int k) const { return (void *const *)arr_[k]; }

    template <class Fn, class... A> int call(const char *name, Fn fn, A &&...args) {
        return qpy_call(fn, name, p_, std::forward<A>(args)...);
    }
    // The same inside the Ctrl-C bracket, for the calls that run a solve.
    template <class Fn, class... A> int solve(const char *name, Fn fn, A &&...args) {
        return qpy_call_solve(fn, name, p_, std::forward<A>(args)...);
    }
    // The guarded call on the branching object's handle.
    template <class Fn, class... A> int callbo(const char *name, Fn fn, A &&...args) {
        return qpy_call(fn, name, bo_, std::forward<A>(args)...);
    }
    static PyObject *none(int rc) { return rc < 0 ? nullptr : Py_NewRef(Py_None); }

    // An integer attribute of the problem through the guarded call: 0, or -1 with the error set.
    int attr(int id, int *value) { return call(QPY_NAME(QLVOgetintattrib), id, value); }
    int attr64(int id, int64_t *value) { return call(QPY_NAME(QLVOgetintattrib64), id, value); }

    // The number of values to size the lists of a range first..last for: last - first + 1 when the range
    // lies within the items that integer attribute attr counts, otherwise 0 (the library refuses such a
    // range, and nothing is allocated for it first). -1 with the error set when the count cannot be read.
    int64_t range_items(int attr, int first, int last);
    // Output lists: the raw array of output argument k for n values, zero-filled (none for a list given
    // as None or left out unless always; a negative n raises MemoryError). 0, or -1 with the error set.
    int alloc_out(int k, int64_t n, bool always = false);
    template <class T> T *out(int k) const { return (T *)arr_[k]; }
    int64_t cap(int k) const { return arr_[k] ? cap_[k] : 0; }  // values allocated for list k
    // List k is left as it was: its array goes.
    void drop_out(int k) {
        if (arr_[k]) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &arr_[k]);
        cap_[k] = len_[k] = 0;
    }
    // The number of values to write into list k: n, at most the values allocated (a negative n writes none).
    void set_len(int k, int64_t n) { len_[k] = n < 0 ? 0 : n < cap_[k] ? n : cap_[k]; }
    // Writes every output list that has an array, in argument order: 0, or -1 with the error set.
    int write();
    PyObject *done() { return write() < 0 ? nullptr : Py_NewRef(Py_None); }
    // result (a new reference, or null) once the lists are written.
    PyObject *ret(PyObject *result) {
        if (result && write() < 0) Py_CLEAR(result);
        return result;
    }

    // The value of scalar argument k when it is left out (before prepare; after the descriptor's default).
    void preset(int k, int v) { iv_[k] = v; }
    // The same for a method over a range of the items an integer attribute counts, read before the
    // arguments: none of them raises empty_text; the range is arguments k (first, default 0) and k + 1 (last,
    // default the last item); one outside the items or backwards raises range_text.
    int prepare_range(const qlg_desc &d, PyObject *args, PyObject *kwargs, int attr, int k, const char *empty_text,
                      const char *range_text);
    // Parse, required arguments, conversions: 0, or -1 with the error set.
    int prepare(const qlg_desc &d, PyObject *args, PyObject *kwargs);

private:
    problem_s *p_;
    branchobj_s *bo_;
    PyObject *o_[QLG_MAX_ARGS] = {};
    int iv_[QLG_MAX_ARGS] = {};
    double dv_[QLG_MAX_ARGS] = {};
    int64_t lv_[QLG_MAX_ARGS] = {};
    int64_t cap_[QLG_MAX_ARGS] = {};  // output lists: values allocated, values to write
    int64_t len_[QLG_MAX_ARGS] = {};
    const qlg_desc *desc_ = nullptr;
    const char *sv_[QLG_MAX_ARGS] = {};
    void *arr_[QLG_MAX_ARGS] = {};
    int code_[QLG_MAX_ARGS] = {};
    int64_t n_[QLG_MAX_ARGS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The body of legacy method fn under its descriptor: qlg_body_<fn>(self, args, kwargs). The descriptor
// qlg_desc_<fn> is seen by the method table too (the docstring's Synopsis is written from it).
#define QLG_BODY(fn, ...)                                                       \
    static PyObject *qlg_run_##fn(qlg_frame &f);                                \
    extern const qlg_desc qlg_desc_##fn;                                        \
    constexpr qlg_desc qlg_desc_##fn = __VA_ARGS__;                             \
    PyObject *qlg_body_##fn(PyObject *self, PyObject *args, PyObject *kwargs) { \
        QPY_TRY {                                                               \
            qlg_frame f((problem_s *)self);                                     \
            if (f.prepare(qlg_desc_##fn, args, kwargs) < 0) return nullptr;     \
            return qlg_run_##fn(f);                                             \
        }                                                                       \
        QPY_CATCH(nullptr)                                                      \
    }                                                                           \
    static PyObject *qlg_run_##fn([[maybe_unused]] qlg_frame &f)

// The keyword table desc (at namespace scope) of method fn whose body is shared or runs steps of its own,
// seen by the method table for the docstring's Synopsis.
#define QLG_DOC(fn, desc)                 \
    extern const qlg_desc qlg_desc_##fn; \
    constexpr qlg_desc qlg_desc_##fn = desc;

// A body that runs steps of its own before the frame's (counts read before parsing), or a body shared by
// several methods with an integer mode: PyObject *shared(qlg_frame &f, PyObject *args, PyObject *kwargs,
// int mode), calling f.prepare itself; QLG_MODE(fn, shared, mode) is the body of method fn.
#define QLG_MODE(fn, shared, mode)                                              \
    PyObject *qlg_body_##fn(PyObject *self, PyObject *args, PyObject *kwargs) { \
        QPY_TRY {                                                               \
            qlg_frame f((problem_s *)self);                                     \
            return shared(f, args, kwargs, mode);                               \
        }                                                                       \
        QPY_CATCH(nullptr)                                                      \
    }

// The two-call protocol: first() makes the counting call (no arrays); when empty() holds, the lists stay
// as they were and the result is 0; otherwise alloc() sizes the output arrays, second() fills them and the
// lists are written: 1. -1 with the error set on any failure.
template <class First, class Empty, class Alloc, class Second>
int qlg_two_call(qlg_frame &f, First first, Empty empty, Alloc alloc, Second second) {
    if (first() < 0) return -1;
    if (empty()) return 0;
    if (alloc() < 0 || second() < 0 || f.write() < 0) return -1;
    return 1;
}

// What a branching object's method does when the object holds no solver object: the failure exit
// (the owning problem's last error), or the value 0 or None without a call.
enum qlg_nohandle { QLG_NOHANDLE_FAIL, QLG_NOHANDLE_ZERO, QLG_NOHANDLE_NONE };
PyObject *qlg_no_handle(branchobj_s *b, qlg_nohandle what);

// The body of branchobj method fn: as QLG_BODY, on the owning problem, after the handle test.
PyObject *qlg_bo_run(PyObject *self, qlg_nohandle nohandle, const qlg_desc &d, PyObject *args, PyObject *kwargs,
                     PyObject *(*run)(qlg_frame &));
#define QLG_BO_BODY(fn, nohandle, ...)                                                \
    static PyObject *qlg_run_##fn(qlg_frame &f);                                      \
    extern const qlg_desc qlg_desc_##fn;                                              \
    constexpr qlg_desc qlg_desc_##fn = __VA_ARGS__;                                   \
    PyObject *qlg_body_##fn(PyObject *self, PyObject *args, PyObject *kwargs) {       \
        return qlg_bo_run(self, nohandle, qlg_desc_##fn, args, kwargs, qlg_run_##fn); \
    }                                                                                 \
    static PyObject *qlg_run_##fn([[maybe_unused]] qlg_frame &f)
