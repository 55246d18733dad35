// The trampolines of the 40 current kinds, one template family over the library's function types:
// each takes the GIL, finds the registered problem through the entry's weak reference, gives the
// callable a temporary problem bound to the handle the library passed (with the kind's values),
// and turns the result into the kind's native result by its rule. Any failure is stored on the
// problem ("<kind> callback") and interrupts the solve with reason 7.
#include "callbacks/callback_kinds.h"
#include "callbacks/callback_view.h"

#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>

// Result rules (the rule column of callback_kinds.def).
enum qpy_cb_rule {
    QPY_CBR_STOP,       // None expected; 0, or 1 after a failure (stops the solve)
    QPY_CBR_ZERO,       // None expected; 0 also after a failure
    QPY_CBR_INT,        // an integer is the native result; 0 after a failure
    QPY_CBR_NONE,       // None expected; no native result
    QPY_CBR_OPTPTR,     // None, or an integer written through the kind's int pointer
    QPY_CBR_MESSAGE,    // (text or None, type): the text read within its length, which is not passed
    QPY_CBR_GAP,        // None, or four None/numbers: the new gap targets
    QPY_CBR_PREINTSOL,  // (soltype, cutoff) in; None or (reject, cutoff) out
    QPY_CBR_DRCOL,      // (int, None/number): result and the new value
    QPY_CBR_WHEN,       // (*when) in; None writes 0, an int writes it; 0, or 1 after a failure
    QPY_CBR_BRANCH,     // the solver's branching object lent; None, or a branchobj handed to the solver
};

namespace {

/* ---- values passed to the callable ---- */

// The kind's scalar values become arguments; pointers are the rule's business.
struct cb_args : cb_arglist {
    using cb_arglist::add;
    cb_view *worker = nullptr;  // a second temporary problem (mipthread)
    problem_s *parent = nullptr;
    problem_s *view = nullptr;  // the temporary problem of the call
    BranchObjHolder lent;       // reset before the temporary problem is released (declared after it)
    void add(const char *s) { text(s, -1, "replace"); }
    void add(void *job) { put(cb_live_job(parent, job)); }
    // The solver's branching object, lent for the call (None when there is none).
    void add(QLVObranchobject h) {
        if (lent.wrap(view, h) < 0)
            ok = false;
        else
            put(Py_NewRef(lent.held ? (PyObject *)lent.held : Py_None));
    }
    void add(QLVOprob h) {
        if (!worker || worker->attach(parent, h) < 0)
            ok = false;
        else
            put(Py_NewRef((PyObject *)worker->tp));
    }
    template <class T> void add(T *) {}  // int*, double*, QLVObranchobject*: written back by the rule
};

/* ---- result rules ---- */

// An integer-like result in 32 bits; text is the kind's message for anything else.
int as_int(PyObject *r, const std::string &text) {
    int v;
    return cb_int32(r, &v, qpy_interf_exc, text.c_str()) ? 0 : -1;
}

// None expected: another value warns (a failure when warnings are errors).
bool expect_none(PyObject *r, const char *name) {
    if (r == Py_None) return true;
    return PyErr_WarnFormat(qpy_model_warn, 1, "Callback '%s' returned a value when None was expected", name) == 0;
}

bool write_int(PyObject *item, int *out, const std::string &text) {
    if (item == Py_None || !out) return true;
    if (as_int(item, text) < 0) return false;
    *out = (int)PyLong_AsLong(item);
    return true;
}

bool is_number(PyObject *o) { return PyLong_Check(o) || qpy_isFloatObject(o) || qpy_isIntegerObject(o); }

bool write_double(PyObject *item, double *out) {
    if (item == Py_None || !out) return true;
    double v = PyFloat_AsDouble(item);
    if (v == -1.0 && PyErr_Occurred()) return false;
    *out = v;
    return true;
}

/* ---- the trampoline ---- */

template <int K> constexpr const char *kind_label = nullptr;
#define QPY_CB_KIND(k, name, Infix, rule) template <> constexpr const char *kind_label<k> = #name " callback";
#include "callbacks/callback_kinds.def"
#undef QPY_CB_KIND
template <int K> constexpr const char *kind_name = nullptr;
#define QPY_CB_KIND(k, name, Infix, rule) template <> constexpr const char *kind_name<k> = #name;
#include "callbacks/callback_kinds.def"
#undef QPY_CB_KIND

template <int K, qpy_cb_rule Rule, class Fn> struct cb_trampoline;

template <int K, qpy_cb_rule Rule, class R, class... A>
struct cb_trampoline<K, Rule, R(QLVO_CC *)(QLVOprob, void *, A...)> {
    static R QLVO_CC fn(QLVOprob prob, void *entry, A... a) {
        PyGILState_STATE gs = PyGILState_Ensure();
        int result = run(prob, (PyObject *)entry, a...);
        PyGILState_Release(gs);
        if constexpr (!std::is_void_v<R>) return (R)result;
    }

    static int run(QLVOprob prob, PyObject *entry, A... a) {
        // Held for the call: a callable that removes its own registration stays alive until it returns.
        nb::object keep = nb::borrow(entry);
        int value = 0;  // the native result
        bool ok = false;
        nb::object parent;
        {
            PyObject *owner = nullptr;
            if (PyWeakref_GetRef(PyList_GET_ITEM(entry, 0), &owner) > 0)
                parent = nb::steal(owner);
            else if (!PyErr_Occurred())
                PyErr_SetString(qpy_interf_exc, "Internal error: Weak reference to original problem has been cleared");
        }
        problem_s *owner = (problem_s *)parent.ptr();
        if (owner && owner->exc_store && owner->exc_store->exc) {
            // An earlier callback of this solve failed: the solve is ending, the callable is not called again.
            QLVOinterrupt(prob, kQlvoStopGenericError);
            return failure_value();
        }
        if (parent) {
            cb_view view, worker;
            cb_args args;
            args.parent = owner;
            args.worker = &worker;
            if (view.attach(owner, prob) == 0) {
                args.view = view.tp;
                args.put(Py_NewRef((PyObject *)view.tp));
                args.put(Py_NewRef(PyList_GET_ITEM(entry, 2)));
                add_values(args, a...);
                if (args.ok) {
                    nb::object r = nb::steal(args.call(PyList_GET_ITEM(entry, 1)));
                    if (r) ok = apply(r.ptr(), value, prob, a...);
                }
            }
        }
        if (!ok) {
            if (!PyErr_Occurred()) PyErr_SetString(qpy_interf_exc, "Unknown problem in callback");
            saveException(parent ? (problem_s *)parent.ptr() : nullptr, kind_label<K>);
            PyErr_Clear();
            QLVOinterrupt(prob, kQlvoStopGenericError);
            value = failure_value();
        }
        return value;
    }

    // The native result after a failure: 1 stops the solve where the kind's result can.
    static int failure_value() {
        return Rule == QPY_CBR_STOP || Rule == QPY_CBR_WHEN || (Rule == QPY_CBR_OPTPTR && K >= 35) ? 1 : 0;
    }

    static void add_values(cb_args &args, A... a) {
        if constexpr (Rule == QPY_CBR_MESSAGE) {
            auto t = std::make_tuple(a...);  // (msg, len, type)
            args.text(std::get<0>(t), std::get<1>(t), "replace");
            args.add(std::get<2>(t));
        } else if constexpr (Rule == QPY_CBR_PREINTSOL) {
            auto t = std::make_tuple(a...);  // (soltype, reject*, cutoff*)
            args.add(std::get<0>(t));
            args.add(std::get<2>(t) ? *std::get<2>(t) : 0.0);
        } else if constexpr (Rule == QPY_CBR_WHEN) {
            int *when = first_of<int>(a...);
            args.add(when ? *when : 0);
        } else {
            (args.add(a), ...);
        }
    }

    static bool apply(PyObject *r, int &value, QLVOprob prob, A... a) {
        switch (Rule) {
        case QPY_CBR_STOP:
        case QPY_CBR_ZERO:
        case QPY_CBR_NONE:
        case QPY_CBR_MESSAGE: return expect_none(r, kind_name<K>);
        case QPY_CBR_INT:
            if (as_int(r, std::string("Problem in '") + kind_name<K> + "' callback: must return an integer") < 0)
                return false;
            value = (int)PyLong_AsLong(r);
            return true;
        case QPY_CBR_OPTPTR: return write_int(r, first_of<int>(a...), int_or_none());
        case QPY_CBR_WHEN: {
            int *when = first_of<int>(a...);
            if (r == Py_None) {
                if (when) *when = 0;
                return true;
            }
            return write_int(r, when, int_or_none());
        }
        case QPY_CBR_GAP:
        case QPY_CBR_PREINTSOL:
        case QPY_CBR_DRCOL: return apply_tuple(r, value, a...);
        case QPY_CBR_BRANCH: return hand_over(r, prob, first_of<QLVObranchobject>(a...));
        }
        return true;
    }

    // A branchobj returned in place of the solver's: its solver object goes to *out and the Python
    // object keeps none. One built on another problem is refused.
    static bool hand_over(PyObject *r, QLVOprob prob, QLVObranchobject *out) {
        if (r == Py_None) return true;
        if (!PyObject_TypeCheck(r, &qpy_branchobj_Type)) {
            PyErr_SetString(qpy_interf_exc,
                            "Problem in chgbranchobject callback: must return a branching object or None");
            return false;
        }
        branchobj_s *b = (branchobj_s *)r;
        if (b->bo && (!b->problem || b->problem->prob != prob)) {
            PyErr_SetString(qpy_interf_exc,
                            "Problem in chgbranchobject callback: the branching object returned was built on another "
                            "problem");
            return false;
        }
        BranchObjHolder moved;
        moved.take(r);
        if (out) *out = b->bo;
        return true;  // the holder's reset takes the solver object out of the Python object
    }

    static std::string int_or_none() {
        return std::string("Problem in ") + kind_name<K> + " callback: must return an integer or None";
    }

    // The tuple rules: items written in order; an earlier item stays written when a later one fails.
    static bool apply_tuple(PyObject *r, int &value, A... a) {
        if (r == Py_None && Rule != QPY_CBR_DRCOL) return true;
        Py_ssize_t want = Rule == QPY_CBR_GAP ? 4 : 2;
        if (!PyTuple_Check(r) || PyTuple_GET_SIZE(r) != want) {
            if (Rule == QPY_CBR_DRCOL)
                PyErr_Format(qpy_interf_exc, "Callback '%s' must return a tuple of %zd values", kind_name<K>, want);
            else
                PyErr_Format(qpy_interf_exc, "Callback '%s' must return None or a tuple of %zd items", kind_name<K>,
                             want);
            return false;
        }
        std::tuple<A...> t(a...);
        if constexpr (Rule == QPY_CBR_GAP) {
            double *out[4] = {std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t)};
            for (int k = 0; k < 4; ++k)
                if (!write_double(PyTuple_GET_ITEM(r, k), out[k])) return false;
            return true;
        } else if constexpr (Rule == QPY_CBR_PREINTSOL) {
            return write_int(PyTuple_GET_ITEM(r, 0), std::get<1>(t), "Callback must return an integer") &&
                   write_double(PyTuple_GET_ITEM(r, 1), std::get<2>(t));
        } else if constexpr (Rule == QPY_CBR_DRCOL) {
            PyObject *result = PyTuple_GET_ITEM(r, 0), *number = PyTuple_GET_ITEM(r, 1);
            if (as_int(result, std::string("Problem in '") + kind_name<K> +
                                   "' callback: return value 'result' must be an integer") < 0)
                return false;
            value = (int)PyLong_AsLong(result);
            if (number != Py_None && !is_number(number)) {
                PyErr_Format(qpy_interf_exc, "Problem in %s callback: return value 'value' must be a number",
                             kind_name<K>);
                return false;
            }
            return write_double(number, first_of<double>(a...));
        }
        (void)value;
        return true;
    }
};

}  // namespace

/* ---- registration of each kind's trampoline ---- */

#define QPY_CB_KIND(k, name, Infix, rule)                                                                \
    static int cb_add_##name(problem_s *p, void *entry, int priority) {                                  \
        return QPY_CALL(QLVOaddcb##name, p, &cb_trampoline<k, rule, QLVOcb##name>::fn, entry, priority); \
    }                                                                                                    \
    static int cb_remove_##name(problem_s *p, void *entry) {                                             \
        return QPY_CALL(QLVOremovecb##name, p, &cb_trampoline<k, rule, QLVOcb##name>::fn, entry);        \
    }
#include "callbacks/callback_kinds.def"
#undef QPY_CB_KIND

const qpy_cb_kind qpy_cb_kinds[QPY_CB_KINDS] = {
#define QPY_CB_KIND(k, name, Infix, rule) {#name, cb_add_##name, cb_remove_##name},
#include "callbacks/callback_kinds.def"
#undef QPY_CB_KIND
};
