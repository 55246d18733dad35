// The trampolines of the 46 older kinds (legacy_kinds.def), one template family over the library's
// function types, and the strong-branching trampoline, all on the older protocol: the callable
// gets (temporary problem, data, the kind's values); an error already pending when the library
// calls interrupts the solve without a call; a failure is stored on the problem ("<kind> callback")
// and interrupts the solve (through the nonlinear companion for its kinds); a failure before the
// temporary problem exists is only reported. Integer results must be integers within 32 bits.
#include "callbacks/callback_kinds.h"
#include "callbacks/callback_view.h"

#include "model/problem_link.h"

#include <cstring>
#include <tuple>
#include <type_traits>

// Result rules (the rule column of legacy_kinds.def).
enum qpy_lcb_rule {
    QPY_LCR_SIMPLE,     // (problem, data); the result is not used
    QPY_LCR_RET,        // (problem, data); None or an integer: the native result (None: 0)
    QPY_LCR_PTR,        // (problem, data); None or an integer written through the int pointer (None: 0)
    QPY_LCR_PTRRET,     // as QPY_LCR_PTR, the pointer's new value also returned
    QPY_LCR_VALUES,     // the kind's values; the result is not used (native result 0)
    QPY_LCR_MESSAGE,    // (text or None, type); the result is not used
    QPY_LCR_CHGBO,      // the current branching object or None; None, it, or another one in its place
    QPY_LCR_CUTROUND,   // the int; None or an integer written through the int pointer
    QPY_LCR_GAP,        // None, or four None/numbers: the new gap targets, all checked before any is written
    QPY_LCR_PREINTSOL,  // (soltype, cutoff); None or (reject, cutoff), None items skipped
    QPY_LCR_TRUTH,      // the ints; the result's truth value is the native result
    QPY_LCR_DRCOL,      // (col, drcol, drval, vlb, vub); a number to *newvalue (1), or None (0)
    QPY_LCR_ITERVAR,    // the int; an integer is the native result
    QPY_LCR_MSJOB,      // (job, description); None or an integer written to *status
    QPY_LCR_WHEN,       // (*when); the result's truth value written to *when
};

/* ---- the older protocol ---- */

int qpy_lcb_call::setup(PyObject *e, QLVOprob prob, QSLPprob nlp) {
    prob_ = prob;
    if (PyErr_Occurred()) {
        // an error left by an earlier step of this thread: no call, the solve ends
        interrupt(prob, nlp);
        return -1;
    }
    // The entry is held for the call: a callable removing its own registration keeps running.
    entry = nb::borrow(e);
    nb::object parent;
    PyObject *owner = nullptr;
    if (PyWeakref_GetRef(PyList_GET_ITEM(e, 0), &owner) <= 0) {
        if (!PyErr_Occurred())
            PyErr_SetString(qpy_interf_exc, "Internal error: Weak reference to original problem has been cleared");
        return -1;
    }
    parent = nb::steal(owner);
    problem_s *user = (problem_s *)owner;
    if (user->exc_store && user->exc_store->exc) {
        // an earlier callback of this solve failed: the solve is ending, no further call
        skipped_ = true;
        interrupt(prob, nlp);
        return -1;
    }
    if (nlp && !prob && nlp == user->slpprob) {
        prob_ = user->prob;  // the registering problem's own companion
    } else if (nlp && !prob) {
        // another companion must name its main problem
        void *main = nullptr;
        if (QSLPgetptrattrib(nlp, QSLP_MAINPROB, &main) != 0 || !main) {
            PyErr_SetString(qpy_interf_exc, "Cannot create problem wrapper for callback");
            return -1;
        }
        prob_ = (QLVOprob)main;
    }
    return view.attach((problem_s *)owner, prob_, nlp);
}

void qpy_lcb_call::interrupt(QLVOprob prob, QSLPprob nlp) {
    if (nlp)
        QSLPinterrupt(nlp, kQlvoStopGenericError);
    else if (prob)
        QLVOinterrupt(prob, kQlvoStopGenericError);
}

void qpy_lcb_call::outro(bool failed, const char *name) {
    if (failed && !skipped_) {
        if (!PyErr_Occurred()) PyErr_SetString(qpy_interf_exc, "Unknown problem in callback");
        char label[64];
        snprintf(label, sizeof label, "%s callback", name);
        if (!view.tp) {
            saveException(nullptr, label);  // written as unraisable; the solve goes on
        } else {
            saveException(view.tp->parent, label);
            interrupt(prob_, view.tp->slpprob);
        }
        PyErr_Clear();
    }
    view.release();
}

namespace {

// None (as dflt) or an integer within 32 bits.
bool opt_int(PyObject *r, int *out, int dflt, PyObject *exc, const char *text) {
    if (r == Py_None) {
        *out = dflt;
        return true;
    }
    return cb_int32(r, out, exc, text);
}

bool is_number(PyObject *o) { return o == Py_None || cb_is_integer_like(o) || PyFloat_Check(o); }

/* ---- values passed to the callable ---- */

struct lcb_args : cb_arglist {
    using cb_arglist::add;
    problem_s *tp = nullptr;
    cb_view *thread = nullptr;  // the thread view (mipthread)
    void text(const char *s, int len) { cb_arglist::text(s, len, nullptr); }
    void add(const char *s) { text(s, -1); }
    void add(void *job) { put(cb_live_job(tp->parent, job)); }
    void add(QLVOprob worker) {
        // the thread's own problem: its controls and attributes read the thread's handle
        if (!thread || thread->attach(tp->parent, worker) < 0)
            ok = false;
        else
            put(Py_NewRef((PyObject *)thread->tp));
    }
    void add(QLVObranchobject) {}        // chgbranchobject: its own step
    template <class T> void add(T *) {}  // pointers: the rule's business
};

// The library's current branching object, lent to the callable: the Python object lets go of the
// handle when the call ends, whatever the call did (the library keeps its object).
struct lent_branchobj {
    nb::object o;
    ~lent_branchobj() {
        if (o) ((branchobj_s *)o.ptr())->bo = nullptr;
    }
};

/* ---- the trampoline ---- */

// The kind's name, and its texts for a refused integer result (the multistart kinds' own form).
template <int K> constexpr const char *kind_name = nullptr;
template <int K> constexpr const char *int_text = nullptr;
template <int K> constexpr const char *job_text = nullptr;
#define QPY_LCB_MAIN(k, name, label, rule, fail)                                          \
    template <> constexpr const char *kind_name<k> = #label;                              \
    template <>                                                                           \
    constexpr const char *int_text<k> = "Problem in " #label " callback: must return an " \
                                        "integer or None";                                \
    template <> constexpr const char *job_text<k> = #label " callback must return an integer or None";
#define QPY_LCB_NL QPY_LCB_MAIN
#include "callbacks/legacy_kinds.def"
#undef QPY_LCB_MAIN
#undef QPY_LCB_NL

template <int K, qpy_lcb_rule Rule, int Fail, class Fn> struct lcb_trampoline;

template <int K, qpy_lcb_rule Rule, int Fail, class R, class H, class... A>
struct lcb_trampoline<K, Rule, Fail, R(QLVO_CC *)(H, void *, A...)> {
    static constexpr bool nonlinear = std::is_same_v<H, QSLPprob>;

    static R QLVO_CC fn(H h, void *entry, A... a) {
        PyGILState_STATE gs = PyGILState_Ensure();
        int result;
        {
            qpy_lcb_call c;
            result = run(c, h, (PyObject *)entry, a...);
        }
        PyGILState_Release(gs);
        if constexpr (!std::is_void_v<R>) return (R)result;
    }

    static int run(qpy_lcb_call &c, H h, PyObject *entry, A... a) {
        int value = 0;  // the native result
        int *ptr = first_of<int>(a...);
        if constexpr (Rule == QPY_LCR_PTRRET) value = ptr ? *ptr : 0;
        double cutoff_in = 0;
        if constexpr (Rule == QPY_LCR_PREINTSOL) {
            double *cutoff = first_of<double>(a...);
            cutoff_in = cutoff ? *cutoff : 0.0;
        }
        bool failed = true;
        int rc;
        if constexpr (nonlinear)
            rc = c.setup(entry, nullptr, h);
        else
            rc = c.setup(entry, h, nullptr);
        if (rc == 0) {
            cb_view thread;
            lent_branchobj lent;  // the current branching object: lets go of it before it goes
            nb::object &bo = lent.o;
            lcb_args args;
            args.tp = c.view.tp;
            args.thread = &thread;
            args.put(Py_NewRef((PyObject *)c.view.tp));
            args.put(Py_NewRef(PyList_GET_ITEM(c.entry.ptr(), 2)));
            add_values(args, bo, c.view.tp, cutoff_in, a...);
            if (args.ok) {
                nb::object r = nb::steal(args.call(PyList_GET_ITEM(c.entry.ptr(), 1)));
                if (r) failed = !apply(r.ptr(), value, bo, a...);
            }
        }
        c.outro(failed, kind_name<K>);
        if (failed) value = failure(value, cutoff_in, a...);
        return value;
    }

    static void add_values(lcb_args &args, nb::object &bo, problem_s *tp, double cutoff_in, A... a) {
        std::tuple<A...> t(a...);
        if constexpr (Rule == QPY_LCR_SIMPLE || Rule == QPY_LCR_RET || Rule == QPY_LCR_PTR || Rule == QPY_LCR_PTRRET) {
            // the problem and the data only
        } else if constexpr (Rule == QPY_LCR_MESSAGE) {
            args.text(std::get<0>(t), std::get<1>(t));  // (text, len, type)
            args.add(std::get<2>(t));
        } else if constexpr (Rule == QPY_LCR_PREINTSOL) {
            args.add(std::get<0>(t));  // (soltype, reject*, cutoff*)
            args.add(cutoff_in);
        } else if constexpr (Rule == QPY_LCR_WHEN) {
            int *when = first_of<int>(a...);
            args.add(when ? *when : 0);
        } else if constexpr (Rule == QPY_LCR_CHGBO) {
            QLVObranchobject current = std::get<0>(t);
            if (!current) return args.put(Py_NewRef(Py_None));
            bo = nb::steal(branchobj_base(tp, current));  // in tp's list: released with it
            if (!bo) return args.put(nullptr);
            args.put(Py_NewRef(bo.ptr()));
        } else {
            (args.add(a), ...);
        }
    }

    static bool apply(PyObject *r, int &value, nb::object &bo, A... a) {
        int *ptr = first_of<int>(a...);
        int v = 0;
        if constexpr (Rule == QPY_LCR_RET || Rule == QPY_LCR_PTR || Rule == QPY_LCR_PTRRET) {
            if (!opt_int(r, &v, 0, qpy_interf_exc, int_text<K>)) return false;
            if (Rule != QPY_LCR_RET && ptr) *ptr = v;
            if (Rule != QPY_LCR_PTR) value = v;
        } else if constexpr (Rule == QPY_LCR_ITERVAR) {
            if (!cb_int32(r, &v, qpy_solver_exc, "itervar callback did not return an integer")) return false;
            value = v;
        } else if constexpr (Rule == QPY_LCR_CUTROUND || Rule == QPY_LCR_MSJOB) {
            if (r == Py_None) return true;
            if (Rule == QPY_LCR_MSJOB ? !cb_int32(r, &v, qpy_solver_exc, job_text<K>)
                                      : !cb_int32(r, &v, qpy_interf_exc, int_text<K>))
                return false;
            if (ptr) *ptr = v;
        } else if constexpr (Rule == QPY_LCR_TRUTH || Rule == QPY_LCR_WHEN) {
            int truth = PyObject_IsTrue(r);
            if (truth < 0) return false;
            if (Rule == QPY_LCR_TRUTH)
                value = truth;
            else if (ptr)
                *ptr = truth;
        } else if constexpr (Rule == QPY_LCR_DRCOL) {
            if (r == Py_None) return true;
            if (!cb_is_integer_like(r) && !qpy_isFloatObject(r)) {
                PyErr_SetString(qpy_solver_exc, "drcol callback must return a number or None");
                return false;
            }
            double d = PyFloat_AsDouble(r);
            if (d == -1.0 && PyErr_Occurred()) return false;
            if (double *out = first_of<double>(a...)) *out = d;
            value = 1;
        } else if constexpr (Rule == QPY_LCR_GAP || Rule == QPY_LCR_PREINTSOL) {
            return apply_tuple(r, a...);
        } else if constexpr (Rule == QPY_LCR_CHGBO) {
            return apply_branchobj(r, bo, a...);
        }
        (void)bo;
        return true;
    }

    // The tuple rules: every item checked before any is written; None items are skipped.
    static bool apply_tuple(PyObject *r, A... a) {
        if (r == Py_None) return true;
        constexpr bool gap = Rule == QPY_LCR_GAP;
        Py_ssize_t want = gap ? 4 : 2;
        bool ok = PyTuple_Check(r) && PyTuple_GET_SIZE(r) == want;
        for (Py_ssize_t k = 0; ok && k < want; ++k) {
            PyObject *item = PyTuple_GET_ITEM(r, k);
            ok = (!gap && k == 0) ? item == Py_None || cb_is_integer_like(item) : is_number(item);
        }
        if (!ok) {
            PyErr_SetString(qpy_interf_exc, gap ? "Problem in gapnotify callback: must return tuple of four elements, "
                                                  "each being a number or None"
                                                : "Problem in preintsol callback: must return tuple of two elements, "
                                                  "both being a number or None");
            return false;
        }
        std::tuple<A...> t(a...);
        int reject = 0;
        if constexpr (!gap) {
            // the reject flag within 32 bits before anything is written
            PyObject *item = PyTuple_GET_ITEM(r, 0);
            if (item != Py_None && !cb_int32(item, &reject, qpy_interf_exc, "")) return false;
        }
        double vals[4] = {};
        for (Py_ssize_t k = gap ? 0 : 1; k < want; ++k) {
            PyObject *item = PyTuple_GET_ITEM(r, k);
            if (item == Py_None) continue;
            vals[k] = PyFloat_AsDouble(item);
            if (vals[k] == -1.0 && PyErr_Occurred()) return false;
        }
        if constexpr (gap) {
            double *out[4] = {std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t)};
            for (int k = 0; k < 4; ++k)
                if (PyTuple_GET_ITEM(r, k) != Py_None && out[k]) *out[k] = vals[k];
        } else {
            int *rej = std::get<1>(t);
            double *cutoff = std::get<2>(t);
            if (PyTuple_GET_ITEM(r, 0) != Py_None && rej) *rej = reject;
            if (PyTuple_GET_ITEM(r, 1) != Py_None && cutoff) *cutoff = vals[1];
        }
        return true;
    }

    // chgbranchobject: None keeps the library's choice; the object passed in keeps it too; another
    // branching object takes its place, its handle passing to the library.
    static bool apply_branchobj(PyObject *r, nb::object &bo, A... a) {
        if (r == Py_None) return true;
        if (!PyObject_TypeCheck(r, &qpy_branchobj_Type)) {
            PyErr_SetString(qpy_interf_exc,
                            "Problem in chgbranchobject callback: must return a branching object or None");
            return false;
        }
        std::tuple<A...> t(a...);
        QLVObranchobject current = std::get<0>(t);
        QLVObranchobject *out = std::get<1>(t);
        if (bo && r == bo.ptr()) {
            if (out) *out = current;
            return true;
        }
        branchobj_s *b = (branchobj_s *)r;
        if (!b->bo) {
            PyErr_SetString(qpy_interf_exc,
                            "Problem in chgbranchobject callback: the returned branching object was already freed");
            return false;
        }
        if (out) *out = b->bo;
        b->bo = nullptr;
        return true;
    }

    // The native result after a failure; the answer pointers the rule restores.
    static int failure(int value, double cutoff_in, A... a) {
        if constexpr (Rule == QPY_LCR_PTRRET) {
            int *ptr = first_of<int>(a...);
            return ptr ? *ptr : value;
        } else if constexpr (Rule == QPY_LCR_PREINTSOL) {
            std::tuple<A...> t(a...);
            if (std::get<1>(t)) *std::get<1>(t) = 1;
            if (std::get<2>(t)) *std::get<2>(t) = cutoff_in;
            return 0;
        } else {
            return Fail;
        }
    }
};

}  // namespace

/* ---- registration of each kind's trampoline ---- */

#define QPY_LCB_MAIN(k, name, label, rule, fail)                                                                \
    static int lcb_add_##k(problem_s *p, void *entry, int priority) {                                           \
        return QPY_CALL(QLVOaddcb##name, p, &lcb_trampoline<k, rule, fail, QLVOcb##name>::fn, entry, priority); \
    }                                                                                                           \
    static int lcb_remove_##k(problem_s *p, void *entry) {                                                      \
        return QPY_CALL(QLVOremovecb##name, p, &lcb_trampoline<k, rule, fail, QLVOcb##name>::fn, entry);        \
    }
#define QPY_LCB_NL(k, name, label, rule, fail)                                                           \
    static int lcb_add_##k(problem_s *p, void *entry, int) {                                             \
        if (!p->slpprob) {                                                                               \
            PyErr_SetString(qpy_interf_exc, "Callback function cannot be set: the problem has no "       \
                                            "nonlinear part (the nonlinear solver may be unavailable)"); \
            return -1;                                                                                   \
        }                                                                                                \
        return QPY_CALL(QSLPsetcb##name, p, &lcb_trampoline<k, rule, fail, QSLPcb##name>::fn, entry);    \
    }
#include "callbacks/legacy_kinds.def"
#undef QPY_LCB_MAIN
#undef QPY_LCB_NL

static const qpy_cb_kind legacy_kinds[] = {
#define QPY_LCB_MAIN(k, name, label, rule, fail) {#name, lcb_add_##k, lcb_remove_##k},
#define QPY_LCB_NL(k, name, label, rule, fail) {#name, lcb_add_##k, nullptr},
#include "callbacks/legacy_kinds.def"
#undef QPY_LCB_MAIN
#undef QPY_LCB_NL
};
static_assert(sizeof(legacy_kinds) / sizeof(legacy_kinds[0]) == QPY_CB_ALL_KINDS - QPY_CB_KINDS);

const qpy_cb_kind *qpy_cb_kind_at(int kind) {
    if (kind >= 0 && kind < QPY_CB_KINDS) return &qpy_cb_kinds[kind];
    if (kind >= QPY_CB_KINDS && kind < QPY_CB_ALL_KINDS) return &legacy_kinds[kind - QPY_CB_KINDS];
    return nullptr;
}

/* ---- strong branching ---- */

int QLVO_CC qpy_StrongBranchSolve(QLVOprob prob, void *entry, int branch) {
    PyGILState_STATE gs = PyGILState_Ensure();
    int value = 0;
    bool failed = true;
    {
        qpy_lcb_call c;
        if (c.setup((PyObject *)entry, prob, nullptr) == 0) {
            nb::object r =
                nb::steal(PyObject_CallFunction(PyList_GET_ITEM(c.entry.ptr(), 1), "OOi", (PyObject *)c.view.tp,
                                                PyList_GET_ITEM(c.entry.ptr(), 2), branch));
            // None or a Python int within 32 bits
            if (r && r.ptr() != Py_None && !PyLong_Check(r.ptr()))
                PyErr_SetString(qpy_interf_exc,
                                "Problem in strongbranchsolve callback: must return an integer or None");
            else if (r)
                failed = !opt_int(r.ptr(), &value, 0, qpy_interf_exc, "");
        }
        c.outro(failed, "strongbranchsolve");
    }
    PyGILState_Release(gs);
    return failed ? -1 : value;
}

PyObject *qpy_StrongBranchEntry(problem_s *p, PyObject *callback, PyObject *data) {
    nb::object ref = nb::steal(PyWeakref_NewRef((PyObject *)p, nullptr));
    PyObject *entry = ref ? PyList_New(3) : nullptr;
    if (!entry) return nullptr;
    PyList_SET_ITEM(entry, 0, ref.release().ptr());
    PyList_SET_ITEM(entry, 1, Py_NewRef(callback));
    PyList_SET_ITEM(entry, 2, Py_NewRef(data ? data : Py_None));
    return entry;
}
