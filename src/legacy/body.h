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
#pragma once

#include "legacy/legacy.h"
#include "runtime/alloc.h"
#include "runtime/legacy_args.h"

#include <cstdint>

enum qlg_kind : uint8_t {
    QLG_ROWS,  // arrays of the element kinds of the legacy converters
    QLG_COLS,
    QLG_INTS,
    QLG_INT64S,
    QLG_DBLS,
    QLG_CHARS,
    QLG_ROW,  // one row or column: index, name or model object (ObjInt2int)
    QLG_COL,
    QLG_INT,  // format unit 'i'
    QLG_DBL,  // format unit 'd'
    QLG_STR,  // format unit 's': UTF-8 text
};

constexpr int QLG_MAX_ARGS = 8;

struct qlg_arg {
    const char *kw = nullptr;
    const char *old = nullptr;  // old keyword (null: the same)
    qlg_kind kind = QLG_INT;
    int8_t group = 0;  // arrays: the count they share
};

struct qlg_desc {
    qlg_arg args[QLG_MAX_ARGS] = {};
    int8_t opt = -1;           // position of the first optional argument (-1: none)
    int8_t req[2] = {-1, -1};  // required range [first, last) of the current keywords
    bool req_on_parse_fail = false;
    bool one_list = false;  // one generation of keywords: the interpreter's parser alone
};

class qlg_frame {
public:
    explicit qlg_frame(problem_s *p) : p_(p) {}
    ~qlg_frame();
    qlg_frame(const qlg_frame &) = delete;
    qlg_frame &operator=(const qlg_frame &) = delete;

    problem_s *problem() const { return p_; }
    bool has(int k) const { return o_[k] != nullptr && o_[k] != Py_None; }
    int i(int k) const { return iv_[k]; }                        // QLG_INT, QLG_ROW, QLG_COL
    double d(int k) const { return dv_[k]; }                     // QLG_DBL
    const char *s(int k) const { return sv_[k] ? sv_[k] : ""; }  // QLG_STR; "" when left out
    int n(int group) const { return (int)n_[group]; }
    int64_t n64(int group) const { return n_[group]; }
    const int *ints(int k) const { return (const int *)arr_[k]; }
    const int64_t *int64s(int k) const { return (const int64_t *)arr_[k]; }
    const double *dbls(int k) const { return (const double *)arr_[k]; }
    const char *chars(int k) const { return (const char *)arr_[k]; }

    template <class Fn, class... A> int call(const char *name, Fn fn, A &&...args) {
        return qpy_call(fn, name, p_, std::forward<A>(args)...);
    }
    static PyObject *none(int rc) { return rc < 0 ? nullptr : Py_NewRef(Py_None); }

    // Parse, required arguments, conversions: 0, or -1 with the error set.
    int prepare(const qlg_desc &d, PyObject *args, PyObject *kwargs);

private:
    problem_s *p_;
    PyObject *o_[QLG_MAX_ARGS] = {};
    int iv_[QLG_MAX_ARGS] = {};
    double dv_[QLG_MAX_ARGS] = {};
    const char *sv_[QLG_MAX_ARGS] = {};
    void *arr_[QLG_MAX_ARGS] = {};
    int code_[QLG_MAX_ARGS] = {};
    int64_t n_[QLG_MAX_ARGS] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The body of legacy method fn under its descriptor: qlg_body_<fn>(self, args, kwargs).
#define QLG_BODY(fn, ...)                                                       \
    static PyObject *qlg_run_##fn(qlg_frame &f);                                \
    static constexpr qlg_desc qlg_desc_##fn = __VA_ARGS__;                      \
    PyObject *qlg_body_##fn(PyObject *self, PyObject *args, PyObject *kwargs) { \
        QPY_TRY {                                                               \
            qlg_frame f((problem_s *)self);                                     \
            if (f.prepare(qlg_desc_##fn, args, kwargs) < 0) return nullptr;     \
            return qlg_run_##fn(f);                                             \
        }                                                                       \
        QPY_CATCH(nullptr)                                                      \
    }                                                                           \
    static PyObject *qlg_run_##fn([[maybe_unused]] qlg_frame &f)

// A library function with its name for the busy text.
#define QPY_NAME(fn) #fn, fn
