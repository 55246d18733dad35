// The callback registry of a problem: adding an entry (library registration first), removing the
// entries that match by identity (newest first, each unregistered first), copying every entry
// onto a copy of the problem, and the add/remove methods of the 40 kinds, written once over the
// kind table.
#include "callbacks/callback_kinds.h"

#include "methods/frame.h"

#include <stdexcept>

namespace {

// The registering problem: a callback's temporary problem registers on the problem it stands for,
// whose registry then owns the entry.
problem_s *registering_problem(problem_s *p) { return p->parent ? p->parent : p; }

nb::object kind_key(int kind) {
    nb::object key = nb::steal(PyLong_FromLong(kind));
    if (!key) throw nb::python_error();
    return key;
}

// "Callback function cannot be set due to: <text>" (what: "set") or "... cannot be removed due to:
// <text>" (what: "removed") in place of the error of a call the library refused (the busy error
// included), with the library's last error text; a callback exception raised by the call stays.
void library_refused(problem_s *p, const char *what) {
    if (!PyErr_ExceptionMatches(qpy_solver_exc) && !PyErr_ExceptionMatches(qpy_interf_exc)) return;
    char buf[513] = {};
    if (!p->prob || QLVOgetlasterror(p->prob, buf, 512) != 0) buf[0] = 0;
    // Without a text on the handle (a refusal recorded elsewhere), the refusal's own text.
    nb::object own;
    const char *text = buf;
    if (!buf[0]) {
        PyObject *exc = PyErr_GetRaisedException();
        own = nb::steal(PyObject_Str(exc));
        Py_DECREF(exc);
        text = own ? PyUnicode_AsUTF8(own.ptr()) : nullptr;
    }
    PyErr_Clear();
    PyErr_Format(qpy_interf_exc, "Callback function cannot be %s due to: %s", what,
                 text && text[0] ? text : "(error message not available)");
}

}  // namespace

int addCallbackToList(problem_s *p, PyObject *, int kind, PyObject *callback, PyObject *data, int priority) {
    problem_s *owner = registering_problem(p);
    if (!owner->callbacks) {
        PyErr_SetString(qpy_model_exc, "Problem is not initialized");
        return -1;
    }
    nb::object key = kind_key(kind);
    PyObject *list = PyDict_GetItemWithError(owner->callbacks, key.ptr());
    if (!list) {
        if (PyErr_Occurred()) return -1;
        nb::object fresh = nb::steal(PyList_New(0));
        if (!fresh || PyDict_SetItem(owner->callbacks, key.ptr(), fresh.ptr()) < 0) return -1;
        list = fresh.ptr();
    }
    nb::object ref = nb::steal(PyWeakref_NewRef((PyObject *)owner, nullptr));
    nb::object prio = nb::steal(PyLong_FromLong(priority));
    if (!ref || !prio) return -1;
    nb::object entry = nb::steal(PyList_New(4));
    if (!entry) return -1;
    PyList_SET_ITEM(entry.ptr(), 0, ref.release().ptr());
    PyList_SET_ITEM(entry.ptr(), 1, Py_NewRef(callback));
    PyList_SET_ITEM(entry.ptr(), 2, Py_NewRef(data ? data : Py_None));
    PyList_SET_ITEM(entry.ptr(), 3, prio.release().ptr());
    // The entry's address is the library's user data; the list keeps the entry alive.
    const qpy_cb_kind *ops = qpy_cb_kind_at(kind);
    if (!ops) {
        PyErr_SetString(qpy_interf_exc, "Incorrect callback function");
        return -1;
    }
    // A callback exception stored on the problem is raised by the call in place of its own error:
    // it stays as it is.
    bool stored = p->exc_store && p->exc_store->exc;
    if (ops->add(p, entry.ptr(), priority) < 0) {
        if (!stored) library_refused(p, "set");
        return -1;
    }
    return PyList_Append(list, entry.ptr());
}

int removeCallbackFromList(problem_s *p, PyObject *, PyObject *callback, PyObject *data, int kind, int unregister) {
    problem_s *owner = registering_problem(p);
    // Null: not given. None given filters nothing, but a removal that names anything must remove something.
    bool named = callback || data;
    if (callback == Py_None) callback = nullptr;
    if (data == Py_None) data = nullptr;
    if (!owner->callbacks) {
        PyErr_SetString(qpy_model_exc, "Problem is not initialized");
        return -1;
    }
    nb::object key = kind_key(kind);
    PyObject *found = PyDict_GetItemWithError(owner->callbacks, key.ptr());
    if (!found) {
        if (PyErr_Occurred()) return -1;
        if (!callback) return 0;
        PyErr_SetString(qpy_interf_exc, "Cannot remove callback from an empty set");
        return -1;
    }
    nb::object list = nb::borrow(found);  // kept while entries go (a removal may drop the key)
    bool matched = false;
    for (Py_ssize_t i = PyList_GET_SIZE(list.ptr()) - 1; i >= 0; --i) {
        PyObject *entry = PyList_GET_ITEM(list.ptr(), i);
        if ((callback && PyList_GET_ITEM(entry, 1) != callback) || (data && PyList_GET_ITEM(entry, 2) != data))
            continue;
        matched = true;
        // The entry stays alive until this step ends, also when a running callback removes itself.
        nb::object keep = nb::borrow(entry);
        if (unregister) {
            const qpy_cb_kind *ops = qpy_cb_kind_at(kind);
            if (!ops || !ops->remove) {
                PyErr_SetString(qpy_interf_exc, "Incorrect callback function");
                return -1;
            }
            bool stored = p->exc_store && p->exc_store->exc;
            if (ops->remove(p, entry) < 0) {
                if (!stored) library_refused(p, "removed");
                return -1;
            }
        }
        if (PySequence_DelItem(list.ptr(), i) < 0) return -1;
    }
    if (PyList_GET_SIZE(list.ptr()) == 0 || !named) {
        if (PyDict_DelItem(owner->callbacks, key.ptr()) < 0) PyErr_Clear();
    }
    if (!matched && named) {
        PyErr_SetString(qpy_interf_exc, "Callback not found");
        return -1;
    }
    return 0;
}

// Every entry of the source, registered anew on the copy (kinds in order, entries in order).
int py_copycallbacks(problem_s *dst, problem_s *src) {
    if (!src->callbacks) return 0;
    for (int kind = 0; kind < QPY_CB_ALL_KINDS; ++kind) {
        nb::object key = kind_key(kind);
        PyObject *list = PyDict_GetItemWithError(src->callbacks, key.ptr());
        if (!list) {
            if (PyErr_Occurred()) return -1;
            continue;
        }
        nb::object keep = nb::borrow(list);
        Py_ssize_t n = PyList_GET_SIZE(list);
        for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(list); ++i) {
            PyObject *entry = PyList_GET_ITEM(list, i);
            int priority = (int)PyLong_AsLong(PyList_GET_ITEM(entry, 3));
            if (addCallbackToList(dst, dst->callbacks, kind, PyList_GET_ITEM(entry, 1), PyList_GET_ITEM(entry, 2),
                                  priority) < 0)
                return -1;
        }
    }
    return 0;
}

/* ---- the 80 methods ---- */

namespace {

PyObject *cb_add(qpy_frame &f, int kind) {
    PyObject *callback = f.obj(0);
    if (!PyCallable_Check(callback)) throw std::runtime_error("Supplied callback is not Callable");
    int priority = f.has(2) ? qpy_longToInt(f.obj(2)) : 0;
    problem_s *p = f.problem();
    if (addCallbackToList(p, p->callbacks, kind, callback, f.has(1) ? f.obj(1) : Py_None, priority) < 0) return nullptr;
    Py_RETURN_NONE;
}

// The docstring of add<Kind>Callback; a kind that never fires says so.
constexpr const char *add_doc(int kind, const char *plain, const char *never_fires) {
    return kind == 20 ? never_fires : plain;
}

// The call and the arguments of add<Kind>Callback (a None priority is refused, not taken as 0).
#define QPY_CB_ADD_SECTIONS(Infix)                                                                        \
    "\nSynopsis:\nproblem.add" #Infix "Callback(callback, data=None, priority=0)\nArguments:\n"          \
    "callback  a callable, called at each event of the kind\n"                                            \
    "data  any object, handed back to the callable on every call (None when left out)\n"                  \
    "priority  an integer within 32 bits, 0 when left out (None is refused); the callables of one kind " \
    "run from the highest priority down"

PyObject *cb_remove(qpy_frame &f, int kind) {
    problem_s *p = f.problem();
    if (removeCallbackFromList(p, p->callbacks, f.has(0) ? f.obj(0) : nullptr, f.has(1) ? f.obj(1) : nullptr, kind, 1) <
        0)
        return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

#define QPY_CB_KIND(k, name, Infix, rule)                                                                     \
    QPY_METHOD(add##Infix##Callback,                                                                          \
               .args = {{"callback", QPY_OBJ},                                                                \
                        {"data", QPY_OBJ, QPY_OPT | QPY_KEEPNONE},                                            \
                        {"priority", QPY_OBJ, QPY_OPT | QPY_KEEPNONE}},                                       \
               .doc = add_doc(k, "Adds a new " #Infix " callback" QPY_CB_ADD_SECTIONS(Infix),                 \
                              "Adds a new ComputeRestart callback. It is accepted but never called: the solver "     \
                              "neither exposes nor reports restarts of its MIP search." QPY_CB_ADD_SECTIONS(Infix))) { \
        return cb_add(f, k);                                                                                  \
    }                                                                                                         \
    QPY_METHOD(remove##Infix##Callback,                                                                       \
               .args = {{"callback", QPY_OBJ, QPY_OPT | QPY_KEEPNONE}, {"data", QPY_OBJ, QPY_OPT | QPY_KEEPNONE}}, \
               .doc = "Remove " #Infix " callbacks") {                                                        \
        return cb_remove(f, k);                                                                               \
    }
#include "callbacks/callback_kinds.def"
#undef QPY_CB_KIND

PyMethodDef qpy_problem_callback_methods[] = {
#define QPY_CB_KIND(k, name, Infix, rule) QPY_ROW(add##Infix##Callback), QPY_ROW(remove##Infix##Callback),
#include "callbacks/callback_kinds.def"
#undef QPY_CB_KIND
    {nullptr, nullptr, 0, nullptr}};
