// The deprecated callback methods: addcb<kind>, removecb<kind> and setcb<kind> over two shared
// bodies, and strongbranchcb.
#include "legacy/body.h"

#include "callbacks/callbacks.h"
#include "callbacks/callback_kinds.h"
#include "model/problem_link.h"

namespace {

// (callback, data=None, priority=0): a registration of the kind.
PyObject *addLegacyCallback(PyObject *self, PyObject *args, PyObject *kwargs,
                            int kind){QPY_TRY{problem_s *p = (problem_s *)self;
static const char *kw[] = {"callback", "data", "priority", nullptr};
PyObject *callback = nullptr, *data = Py_None;
long priority = 0;
PyObject *result = nullptr;
if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|Ol", (char **)kw, &callback, &data, &priority) ||
    !PyCallable_Check(callback) || priority < INT32_MIN || priority > INT32_MAX) {
    PyErr_Clear();
    PyErr_SetString(qpy_interf_exc, "Cannot add callback");
} else if (addCallbackToList(p, p->callbacks, kind, callback, data, (int)priority) == 0) {
    result = Py_NewRef(Py_None);
}
setQlvoErrIfNull(self, result);
return result;
}  // namespace
QPY_CATCH(nullptr)
}

// (callback, data), both optional: the matching registrations of the kind go, newest first.
PyObject *removeLegacyCallback(PyObject *self, PyObject *args, PyObject *kwargs, int kind) {
    QPY_TRY {
        problem_s *p = (problem_s *)self;
        static const char *kw[] = {"callback", "data", nullptr};
        PyObject *callback = nullptr, *data = nullptr;
        PyObject *result = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO", (char **)kw, &callback, &data) ||
            (callback && callback != Py_None && !PyCallable_Check(callback))) {
            PyErr_Clear();
            PyErr_SetString(qpy_interf_exc, "Cannot remove callback");
        } else if (removeCallbackFromList(p, p->callbacks, callback, data, kind, 1) == 0) {
            result = Py_NewRef(Py_None);
        }
        setQlvoErrIfNull(self, result);
        return result;
    }
    QPY_CATCH(nullptr)
}

}  // namespace

#define QPY_LCB_MAIN(k, name, label, rule, fail)                                          \
    PyObject *qlg_body_addcb##name(PyObject *self, PyObject *args, PyObject *kwargs) {    \
        return addLegacyCallback(self, args, kwargs, k);                                  \
    }                                                                                     \
    PyObject *qlg_body_removecb##name(PyObject *self, PyObject *args, PyObject *kwargs) { \
        return removeLegacyCallback(self, args, kwargs, k);                               \
    }
#define QPY_LCB_NL(k, name, label, rule, fail)                                         \
    PyObject *qlg_body_setcb##name(PyObject *self, PyObject *args, PyObject *kwargs) { \
        return addLegacyCallback(self, args, kwargs, k);                               \
    }
#include "callbacks/legacy_kinds.def"
#undef QPY_LCB_MAIN
#undef QPY_LCB_NL

// strongbranchcb(colind, bndtype, bndval, iterlim, objval, status, callback, data): the callable
// sees each candidate's sub-solve; objval and status (lists, or None) receive the results.
QLG_BODY(strongbranchcb, {.args = {{"colind", "bndind", QLG_COLS},
                                   {"bndtype", nullptr, QLG_CHARS},
                                   {"bndval", nullptr, QLG_DBLS},
                                   {"iterlim", "itrlimit", QLG_INT},
                                   {"objval", nullptr, QLG_OBJ},
                                   {"status", nullptr, QLG_OBJ},
                                   {"callback", "sbsolvecb", QLG_OBJ},
                                   {"data", "vContext", QLG_OBJ}}}) {
    problem_s *p = f.problem();
    nb::object entry = nb::steal(qpy_StrongBranchEntry(p, f.obj(6), f.obj(7)));
    if (!entry) return nullptr;
    int n = f.has(0) ? f.n(0) : 0;
    std::vector<double> objval((size_t)n);
    std::vector<int> status((size_t)n);
    if (f.call(QPY_NAME(QLVOstrongbranchcb), n, f.ints(0), f.chars(1), f.dbls(2), f.i(3), objval.data(), status.data(),
               qpy_StrongBranchSolve, (void *)entry.ptr()) < 0)
        return nullptr;
    PyObject *outobj = f.obj(4), *outstatus = f.obj(5);
    if (conv_arr2obj(p, n, objval.data(), &outobj, QPY_CONV_DBL) < 0 ||
        conv_arr2obj(p, n, status.data(), &outstatus, QPY_CONV_INT) < 0)
        return nullptr;
    return Py_NewRef(Py_None);
}
