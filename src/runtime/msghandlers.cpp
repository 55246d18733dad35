// The legacy global message handlers (addcbmsghandler, removecbmsghandler
// and the trampoline the library calls) and the string utilities pyStrToStr
// and pyStrLen.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

#include <cstring>

// An entry of the handler list: [handler, data, priority]. The entry is also
// the user-data pointer the library keeps; it holds one extra reference that
// is never dropped, because the library may still be delivering a message to
// an entry it copied before the entry was removed.

/* ------------------------------------------------------------------ */
/* Trampoline                                                           */
/* ------------------------------------------------------------------ */

int wrapper_legacy_msghandler(QLVOobject sender, void *userdata, void *thread, const char *msg, int a5, int a6) {
    // An exception can travel home only on a Python thread whose state the
    // guarded call has released; elsewhere (library worker threads, direct
    // calls made with the GIL held) nobody would collect it.
    bool carried = PyGILState_GetThisThreadState() != nullptr && !PyGILState_Check();
    PyGILState_STATE g = PyGILState_Ensure();
    int rc = 0;
    if (PyErr_Occurred()) {
        PyGILState_Release(g);
        return 0;
    }
    PyObject *pair = (PyObject *)userdata;
    if (!pair || !PyList_Check(pair) || PyList_GET_SIZE(pair) < 2) {
        PyErr_SetString(qpy_interf_exc, "Incorrect general environment message handler detected");
        rc = -1;
    } else {
        nb::object handler = nb::borrow(PyList_GET_ITEM(pair, 0));
        nb::object args = nb::steal(Py_BuildValue("(NONsii)", qlvoobject_create(sender), PyList_GET_ITEM(pair, 1),
                                                  voidstar_create(thread), msg ? msg : "", a5, a6));
        if (args) Py_XDECREF(PyObject_CallObject(handler.ptr(), args.ptr()));
    }
    if (PyErr_Occurred() && !carried) {
        nb::object where = nb::borrow(rc == 0 ? PyList_GET_ITEM(pair, 0) : Py_None);
        PyErr_WriteUnraisable(where.ptr());
    }
    PyGILState_Release(g);
    return rc;
}

void qpy_reregisterLegacyMsgHandlers() {
    PyObject *list = qlv_py_env.msghandlers;
    if (!list) return;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject *pair = PyList_GET_ITEM(list, i);
        int priority = (int)PyLong_AsLong(PyList_GET_ITEM(pair, 2));
        QLVO_ge_addcbmsghandler(wrapper_legacy_msghandler, pair, priority);
    }
}

/* ------------------------------------------------------------------ */
/* Module functions                                                     */
/* ------------------------------------------------------------------ */

PyObject *quelvomod_addcbmsghandler(PyObject *, PyObject *args, PyObject *kwds) {
    if (warnDeprec(9, 9, "will be removed in a future release") != 0) return nullptr;
    static const char *const kwlist[] = {"msghandler", "data", "priority", nullptr};
    PyObject *handler = nullptr, *data = nullptr;
    long priority = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOl", (char **)kwlist, &handler, &data, &priority) ||
        priority < INT32_MIN || priority > INT32_MAX) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc,
                        "Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments");
        return nullptr;
    }
    // The environment is switched on first, so that a failed call leaves the
    // list as it was and the switch-on does not register the new entry twice.
    if (turnQLVOon(nullptr, false) != 0) {
        setQlvoErrIfNull(nullptr, nullptr);
        return nullptr;
    }
    nb::object pair = nb::steal(Py_BuildValue("[OOl]", handler, data, priority));
    if (!pair || PyList_Append(qlv_py_env.msghandlers, pair.ptr()) < 0) return nullptr;
    if (QPY_CALL(QLVO_ge_addcbmsghandler, QPY_GLOBAL, wrapper_legacy_msghandler, (void *)pair.ptr(), (int)priority) <
        0) {
        Py_ssize_t n = PyList_GET_SIZE(qlv_py_env.msghandlers);
        PyList_SetSlice(qlv_py_env.msghandlers, n - 1, n, nullptr);
        return nullptr;
    }
    pair.release();  // kept by the library's registration (see above)
    Py_RETURN_NONE;
}

// Removes the entries matching the filters by identity, last first.
static int remove_handlers(PyObject *list, PyObject *handler, PyObject *data) {
    bool removed = false;
    for (Py_ssize_t i = PyList_GET_SIZE(list) - 1; i >= 0; --i) {
        PyObject *pair = PyList_GET_ITEM(list, i);
        if (!PyList_Check(pair) || PyList_GET_SIZE(pair) < 2) {
            PyErr_SetString(qpy_interf_exc, "Incorrect data stored in callback");
            return -1;
        }
        PyObject *h = PyList_GET_ITEM(pair, 0), *d = PyList_GET_ITEM(pair, 1);
        bool match = (handler == Py_None || handler == h) && (data == Py_None || data == d);
        if (!match) continue;
        if (qlv_py_env.env_count >= 1) {
            if (QPY_CALL(QLVO_ge_removecbmsghandler, QPY_GLOBAL, wrapper_legacy_msghandler, (void *)pair) < 0)
                return -1;
        }
        if (PyList_SetSlice(list, i, i + 1, nullptr) < 0) return -1;
        removed = true;
    }
    if (!removed) {
        PyErr_SetString(qpy_interf_exc, "Callback not found");
        return -1;
    }
    return 0;
}

PyObject *quelvomod_removecbmsghandler(PyObject *, PyObject *args, PyObject *kwds) {
    static const char *const kwlist[] = {"msghandler", "data", nullptr};
    PyObject *handler = nullptr, *data = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO", (char **)kwlist, &handler, &data)) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc,
                        "Incorrect arguments in removecbmsghandler. Must provide correct list of two arguments");
        return nullptr;
    }
    if (remove_handlers(qlv_py_env.msghandlers, handler, data) != 0) return nullptr;
    Py_RETURN_NONE;
}

/* ------------------------------------------------------------------ */
/* String utilities                                                     */
/* ------------------------------------------------------------------ */

const char *pyStrToStr(PyObject *obj, char **copy, PyObject **owner) {
    if (!obj) return nullptr;
    if (owner) *owner = nullptr;
    Py_ssize_t len = 0;
    const char *text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) {
        if (PyBytes_Check(obj)) {
            PyErr_Clear();
            text = PyBytes_AS_STRING(obj);
            len = PyBytes_GET_SIZE(obj);
        } else if (PyUnicode_Check(obj) && owner) {
            nb::object first = nb::steal(PyErr_GetRaisedException());
            PyObject *ascii = PyUnicode_AsASCIIString(obj);
            if (!ascii) return nullptr;  // with the encoding error
            *owner = ascii;              // released by the caller after use
            text = PyBytes_AS_STRING(ascii);
            len = PyBytes_GET_SIZE(ascii);
        } else {
            return nullptr;
        }
    }
    // A name cut at a NUL would designate another row, column or set.
    if ((Py_ssize_t)strlen(text) != len) {
        if (owner) Py_CLEAR(*owner);
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    if (copy) {
        if (qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, copy, (size_t)len + 1) != 0) {
            if (owner) Py_CLEAR(*owner);
            if (!PyErr_Occurred()) PyErr_NoMemory();
            return nullptr;
        }
        memcpy(*copy, text, (size_t)len + 1);
    }
    return text;
}

int64_t pyStrLen(PyObject *obj) {
    Py_ssize_t len = 0;
    if (PyUnicode_AsUTF8AndSize(obj, &len)) return len;
    if (PyUnicode_Check(obj)) {
        nb::object first = nb::steal(PyErr_GetRaisedException());
        nb::object ascii = nb::steal(PyUnicode_AsASCIIString(obj));
        return ascii ? PyBytes_GET_SIZE(ascii.ptr()) : -1;
    }
    if (PyBytes_Check(obj)) {
        PyErr_Clear();
        return PyBytes_GET_SIZE(obj);
    }
    return -1;
}
