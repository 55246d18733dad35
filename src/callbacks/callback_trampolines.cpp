// The trampolines of the 40 current kinds, one template family over the library's function types:
// each takes the GIL, finds the registered problem through the entry's weak reference, gives the
// callable a temporary problem bound to the handle the library passed (with the kind's values),
// and turns the result into the kind's native result by its rule. Any failure is stored on the
// problem ("<kind> callback") and interrupts the solve with reason 7.
#include "callbacks/callback_kinds.h"
#include "callbacks/callback_view.h"

#include <array>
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

// The results that are more than None, kind by kind: the text of a result of the wrong type or
// shape and, for the tuple results, the type and text of each item (items are taken in order and
// each is stored at once; None leaves its target, except for a native result).
enum class cb_item : uint8_t {
    integer,  // an integer-like value within 32 bits, written through the kind's int pointer
    number,   // a number, written through the kind's double pointer
    result,   // an integer-like value within 32 bits that is the native result (None refused)
};
struct cb_result_item {
    cb_item type;
    const char *refused;
};
struct cb_result {
    int kind;
    const char *refused;
    int nitems;  // tuple results: the number of items
    cb_result_item items[4];
};

constexpr cb_result cb_results[] = {
    {2, "Problem in 'cutlog' callback: must return an integer", 0, {}},
    {4, "Problem in optnode callback: must return an integer or None", 0, {}},
    {5, "Problem in prenode callback: must return an integer or None", 0, {}},
    {9,
     "Callback 'preintsol' must return a tuple of 2 values",
     2,
     {{cb_item::integer, "Problem in preintsol callback: return value 'reject' must be an integer"},
      {cb_item::number, "Problem in preintsol callback: return value 'cutoff' must be a number"}}},
    {13, "Problem in bariteration callback: must return an integer or None", 0, {}},
    {16, "Problem in chgbranchobject callback: must return a branching object or None", 0, {}},
    {17,
     "Callback 'gapnotify' must return a tuple of 4 values",
     4,
     {{cb_item::number, "Problem in gapnotify callback: return value 'relgapnotifytarget' must be a number"},
      {cb_item::number, "Problem in gapnotify callback: return value 'absgapnotifytarget' must be a number"},
      {cb_item::number, "Problem in gapnotify callback: return value 'absgapnotifyobjtarget' must be a number"},
      {cb_item::number, "Problem in gapnotify callback: return value 'absgapnotifyboundtarget' must be a number"}}},
    {24, "Problem in cutround callback: must return an integer or None", 0, {}},
    {26, "Problem in 'slpcascadestart' callback: must return an integer", 0, {}},
    {27, "Problem in 'slpcascadevar' callback: must return an integer", 0, {}},
    {28, "Problem in 'slpcascadevarfail' callback: must return an integer", 0, {}},
    {29, "Problem in 'slpconstruct' callback: must return an integer", 0, {}},
    {33, "Problem in 'slpitervar' callback: must return an integer", 0, {}},
    {34,
     "Callback 'slpdrcol' must return a tuple of 2 values",
     2,
     {{cb_item::result, "Problem in 'slpdrcol' callback: return value 'result' must be an integer"},
      {cb_item::number, "Problem in slpdrcol callback: return value 'value' must be a number"}}},
    {35, "Problem in msjobstart callback: must return an integer or None", 0, {}},
    {36, "Problem in msjobend callback: must return an integer or None", 0, {}},
    {37, "Problem in 'mswinner' callback: must return an integer", 0, {}},
    {38, "Problem in 'nlpcoefevalerror' callback: must return an integer", 0, {}},
    {39, "Problem in slppreupdatelinearization callback: must return an integer or None", 0, {}},
};

// The kind's row; null for a kind whose callable is expected to return None.
constexpr const cb_result *result_of(int kind) {
    for (const cb_result &r : cb_results)
        if (r.kind == kind) return &r;
    return nullptr;
}

// None expected: another value warns (a failure when warnings are errors).
bool expect_none(PyObject *r, const char *name) {
    if (r == Py_None) return true;
    return PyErr_WarnFormat(qpy_model_warn, 1, "Callback '%s' returned a value when None was expected", name) == 0;
}

// A number: a float, an int (bool included) or one of NumPy's float16/32/64 and int8/16/32/64 scalars.
bool is_number(PyObject *o) { return PyLong_Check(o) || qpy_isFloatObject(o) || qpy_isIntegerObject(o); }

// One item (or a whole integer result) judged by its type and stored through out (an int* or a
// double*; the native result for cb_item::result). None leaves the target.
bool store_item(PyObject *item, cb_item type, const char *refused, void *out, int &value) {
    if (item == Py_None && type != cb_item::result) return true;
    if (type == cb_item::number) {
        if (!is_number(item)) {
            PyErr_SetString(qpy_interf_exc, refused);
            return false;
        }
        double v = PyFloat_AsDouble(item);
        if (v == -1.0 && PyErr_Occurred()) return false;
        if (out) *(double *)out = v;
        return true;
    }
    int v = 0;
    if (!cb_int32(item, &v, qpy_interf_exc, refused)) return false;
    if (type == cb_item::result)
        value = v;
    else if (out)
        *(int *)out = v;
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
            if (PyWeakref_GetRef(PyList_GET_ITEM(entry, 0), &owner) > 0) {
                parent = nb::steal(owner);
            } else if (Rule == QPY_CBR_MESSAGE && !PyErr_Occurred()) {
                // The problem is being freed: messages still queued for it have no one to go to.
                return 0;
            } else if (!PyErr_Occurred()) {
                PyErr_SetString(qpy_interf_exc, "Internal error: Weak reference to original problem has been cleared");
            }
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

    // The kinds whose callable returns more than None have a row of result rules; the others none.
    static constexpr const cb_result *rules = result_of(K);
    static_assert((rules != nullptr) == (Rule != QPY_CBR_STOP && Rule != QPY_CBR_ZERO && Rule != QPY_CBR_NONE &&
                                         Rule != QPY_CBR_MESSAGE),
                  "a kind with a result has a row in cb_results");
    static_assert(!rules || (rules->nitems > 0) ==
                                (Rule == QPY_CBR_GAP || Rule == QPY_CBR_PREINTSOL || Rule == QPY_CBR_DRCOL),
                  "the tuple kinds have their items in cb_results");

    static bool apply(PyObject *r, int &value, QLVOprob prob, A... a) {
        if constexpr (!rules) {
            return expect_none(r, kind_name<K>);
        } else if constexpr (Rule == QPY_CBR_INT) {
            return store_item(r, cb_item::result, rules->refused, nullptr, value);
        } else if constexpr (Rule == QPY_CBR_OPTPTR || Rule == QPY_CBR_WHEN) {
            int *out = first_of<int>(a...);
            if (Rule == QPY_CBR_WHEN && r == Py_None && out) *out = 0;  // None: no further call wanted
            return store_item(r, cb_item::integer, rules->refused, out, value);
        } else if constexpr (Rule == QPY_CBR_BRANCH) {
            return hand_over(r, prob, first_of<QLVObranchobject>(a...));
        } else {
            return apply_tuple(r, value, a...);
        }
    }

    // A branchobj returned in place of the solver's: its solver object goes to *out and the Python
    // object keeps none. One built on another problem is refused.
    static bool hand_over(PyObject *r, QLVOprob prob, QLVObranchobject *out) {
        if (r == Py_None) return true;
        if (!PyObject_TypeCheck(r, &qpy_branchobj_Type)) {
            PyErr_SetString(qpy_interf_exc, rules->refused);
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

    // The targets of a tuple result's items, in item order.
    static std::array<void *, 4> targets(A... a) {
        std::tuple<A...> t(a...);
        if constexpr (Rule == QPY_CBR_GAP)
            return {std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t)};
        else if constexpr (Rule == QPY_CBR_PREINTSOL)
            return {std::get<1>(t), std::get<2>(t), nullptr, nullptr};  // (soltype, reject*, cutoff*)
        else
            return {nullptr, first_of<double>(a...), nullptr, nullptr};  // (native result, newvalue*)
    }

    // The tuple rules: items taken in order and stored at once; an earlier item stays written when a
    // later one fails.
    static bool apply_tuple(PyObject *r, int &value, A... a) {
        if (r == Py_None && rules->items[0].type != cb_item::result) return true;
        if (!PyTuple_Check(r) || PyTuple_GET_SIZE(r) != rules->nitems) {
            PyErr_SetString(qpy_interf_exc, rules->refused);
            return false;
        }
        std::array<void *, 4> out = targets(a...);
        for (int k = 0; k < rules->nitems; ++k) {
            const cb_result_item &item = rules->items[k];
            if (!store_item(PyTuple_GET_ITEM(r, k), item.type, item.refused, out[k], value)) return false;
        }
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
