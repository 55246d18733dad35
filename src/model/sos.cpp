// quelvo.sos: special ordered sets, free-standing with their own lists or owned by a
// problem.
#include "model_internal.h"

#include <cstring>

static inline bool sos_deleted(const sos_s *s) { return s->owner == QPY_DELETED_OWNER; }

static PyObject *sos_new(PyTypeObject *type, PyObject *, PyObject *) { return type->tp_alloc(type, 0); }

static int sos_init(PyObject *self, PyObject *args, PyObject *kwds) {
    sos_s *s = (sos_s *)self;
    if (s->owner || s->index) {
        qlv_interf_error("Cannot re-initialize a SOS");
        return -1;
    }
    if (warnDeprec(9, 5, "create a linked SOS by calling problem.addSOS()")) return -1;
    // The serial id is taken before the arguments are read: a failed creation cannot
    // be retried on the same object.
    s->index = (int64_t)qlv_next_sos_serial();
    s->type = 1;
    static const char *kw[] = {"indices", "weights", "type", "name", nullptr};
    PyObject *indices, *weights, *type = nullptr, *name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OO", (char **)kw, &indices, &weights, &type, &name)) return -1;
    PyObject *nm;
    if (!name)
        nm = PyUnicode_FromFormat("sos%lld", (long long)s->index);
    else if (name == Py_None || PyUnicode_Check(name))
        nm = Py_NewRef(name);
    else
        return qlv_model_error_i("SOS name must be a string");
    if (!nm) return -1;
    Py_XSETREF(s->name, nm);
    if (type) {
        long t = PyLong_AsLong(type);
        if (t == -1 && PyErr_Occurred()) return -1;
        if (t != 1 && t != 2) return qlv_model_error_i("SOS type must be 1 or 2");
        s->type = (int)t;
    }
    if (!PyList_Check(weights)) return qlv_model_error_i("SOS weights must be passed as a list");
    if (!PyList_Check(indices)) return qlv_model_error_i("SOS indices must be passed as a list");
    Py_XSETREF(s->indices, Py_NewRef(indices));
    Py_XSETREF(s->weights, Py_NewRef(weights));
    return 0;
}

static void sos_dealloc(PyObject *self) {
    sos_s *s = (sos_s *)self;
    Py_XDECREF(s->indices);
    Py_XDECREF(s->weights);
    Py_XDECREF(s->name);
    qlv_block_object_free(self);
}

PyObject *sos_new_linked(problem_s *p, int64_t index) {
    PyObject *o = qlv_block_object(&qpy_sos_Type, sizeof(sos_s));
    if (!o && !(o = qpy_sos_Type.tp_alloc(&qpy_sos_Type, 0))) return nullptr;
    ((sos_s *)o)->owner = p;
    ((sos_s *)o)->index = index;
    return o;
}

static PyObject *get_sos_name(sos_s *s) {
    if (sos_deleted(s)) return PyUnicode_FromString("(deleted SOS)");
    if (s->owner) return problem_linked_sos_name(s);
    if (s->name) return Py_NewRef(s->name);
    return PyUnicode_FromFormat("sos%lld", (long long)s->index);
}

// The text form is always a string: an SOS created with name=None prints its default
// name.
static PyObject *sos_str(PyObject *self) {
    sos_s *s = (sos_s *)self;
    if (!s->owner && (!s->name || s->name == Py_None)) return PyUnicode_FromFormat("sos%lld", (long long)s->index);
    return get_sos_name(s);
}

static PyObject *sos_index(sos_s *s) {
    if (sos_deleted(s)) return PyLong_FromLong(-1);
    if (s->owner) return PyLong_FromLongLong(s->index);
    Py_RETURN_NONE;
}

// ---- attributes ----

static PyObject *sos_get_name(PyObject *self, void *) { return get_sos_name((sos_s *)self); }
static int sos_set_name(PyObject *self, PyObject *value, void *) {
    sos_s *s = (sos_s *)self;
    if (sos_deleted(s)) return qlv_model_error_i("SOS has been deleted from the problem");
    if (!PyUnicode_Check(value)) return qlv_model_error_i("SOS name must be a string");
    if (s->owner) return problem_linked_sos_set_name(s, value);
    Py_XSETREF(s->name, Py_NewRef(value));
    return 0;
}
static PyObject *sos_get_index(PyObject *self, void *) { return sos_index((sos_s *)self); }
static int sos_set_index(PyObject *, PyObject *, void *) {
    qlv_interf_error("SOS index cannot be modified");
    return -1;
}
// A deleted SOS has its index only.
static PyObject *sos_get_dict(PyObject *self, void *) {
    sos_s *s = (sos_s *)self;
    nb::object idx = nb::steal(sos_index(s));
    if (!idx) return nullptr;
    if (sos_deleted(s)) return Py_BuildValue("{sO}", "index", idx.ptr());
    nb::object nm = nb::steal(get_sos_name(s));
    return nm ? Py_BuildValue("{sOsO}", "name", nm.ptr(), "index", idx.ptr()) : nullptr;
}

static PyGetSetDef sos_getset[] = {{"name", sos_get_name, sos_set_name, "The SOS's name.", nullptr},
                                   {"index", sos_get_index, sos_set_index,
                                    "Set index in its problem; None when free-standing, -1 when deleted.", nullptr},
                                   {"__dict__", sos_get_dict, nullptr, nullptr, nullptr},
                                   {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Deleting any attribute is refused with the module's own message.
static int sos_setattr(PyObject *self, PyObject *name, PyObject *value) {
    if (!value) {
        const char *n = PyUnicode_AsUTF8(name);
        return n ? qlv_no_delete(n) : -1;
    }
    return PyObject_GenericSetAttr(self, name, value);
}

static PyObject *sos_copy(PyObject *self, PyObject *) {
    sos_s *s = (sos_s *)self;
    if (s->owner) return qlv_model_error("SOS cannot be copied because it has been added to a problem");
    if (!s->indices || !s->weights) return qlv_model_error("SOS is not initialized");
    Py_ssize_t n = PyList_GET_SIZE(s->indices);
    // The weight list may have been shortened since creation: never read past it.
    if (PyList_GET_SIZE(s->weights) < n) return qlv_model_error("SOS has fewer weights than variables");
    sos_s *r = (sos_s *)qpy_sos_Type.tp_alloc(&qpy_sos_Type, 0);
    if (!r) return nullptr;
    r->index = (int64_t)qlv_next_sos_serial();
    r->type = s->type;
    r->indices = PyList_GetSlice(s->indices, 0, n);
    r->weights = PyList_GetSlice(s->weights, 0, n);
    r->name = PyUnicode_FromFormat("sos%lld_copy_%S", (long long)s->index, s->name ? s->name : Py_None);
    if (!r->indices || !r->weights || !r->name) {
        Py_DECREF(r);
        return nullptr;
    }
    return (PyObject *)r;
}

static PyMethodDef sos_methods[] = {
    {"copy", sos_copy, METH_NOARGS, "A free-standing copy sharing the variables and weights."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject qpy_sos_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.sos",
    .tp_basicsize = sizeof(sos_s),
    .tp_dealloc = sos_dealloc,
    .tp_str = sos_str,
    .tp_setattro = sos_setattr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A special ordered set.",
    .tp_methods = sos_methods,
    .tp_getset = sos_getset,
    .tp_init = sos_init,
    .tp_new = sos_new,
};
