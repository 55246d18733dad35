// quelvo.poolcut, quelvo.generic and quelvo.qlvoobject: thin wrappers of
// solver-library handles that the module hands to Python.
#include "runtime/runtime.h"

struct handle_s {
    PyObject_HEAD void *ptr;
};

#define QPY_HANDLE_TYPE(var, name, doc)                                                           \
    PyTypeObject var = {                                                                          \
        .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = name,                              \
        .tp_basicsize = sizeof(handle_s),                                                         \
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, \
        .tp_doc = doc,                                                                            \
    };

QPY_HANDLE_TYPE(
    qpy_poolcut_Type, "quelvo.poolcut",
    "Pool cut: created by the solver library within callbacks, so that Python callbacks can store and pass pool cuts.")
QPY_HANDLE_TYPE(qpy_generic_Type, "quelvo.generic", "Internal class: its objects cannot be created by users.")
QPY_HANDLE_TYPE(qpy_qlvoobject_Type, "quelvo.qlvoobject", "Internal class: its objects cannot be created by users.")

static PyObject *handle_create(PyTypeObject *type, void *ptr) {
    handle_s *h = (handle_s *)type->tp_alloc(type, 0);
    if (!h) return nullptr;
    h->ptr = ptr;
    return (PyObject *)h;
}

PyObject *poolcut_create(void *cut) { return handle_create(&qpy_poolcut_Type, cut); }
void *poolcut_getcut(PyObject *o) { return ((handle_s *)o)->ptr; }

PyObject *voidstar_create(void *p) { return handle_create(&qpy_generic_Type, p); }
void *voidstar_getobj(PyObject *o) { return o == Py_None ? nullptr : ((handle_s *)o)->ptr; }

PyObject *qlvoobject_create(void *p) { return handle_create(&qpy_qlvoobject_Type, p); }
void *qlvoobject_getobj(PyObject *o) { return ((handle_s *)o)->ptr; }

// Handles read from user objects: the exact type is checked first.
int qpy_getPoolCut(PyObject *o, void **cut) {
    if (!Py_IS_TYPE(o, &qpy_poolcut_Type)) {
        PyErr_SetString(qpy_interf_exc, "Value is not a poolcut object");
        return -1;
    }
    *cut = poolcut_getcut(o);
    return 0;
}

int qpy_getQlvoObject(PyObject *o, void **obj) {
    if (!Py_IS_TYPE(o, &qpy_qlvoobject_Type)) {
        PyErr_SetString(qpy_interf_exc, "Value is not a solver object");
        return -1;
    }
    *obj = qlvoobject_getobj(o);
    return 0;
}
