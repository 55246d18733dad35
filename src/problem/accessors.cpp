// quelvo.control, quelvo.attribute, quelvo.objcontrol and quelvo.objattrib:
// the accessors behind problem.controls, .attributes, .objcontrols and
// .objattribs.
#include "problem/problem.h"

#include <cstring>

// Control or attribute accessor. The problem is held through a weak
// reference so that an accessor kept after its problem is gone never
// reaches the released record.
struct ctrl_s {
    PyObject_HEAD problem_s *problem;  // null for the module controls object
    PyObject *probref;                 // weak reference to the problem
    PyObject *dict;
    int objidx;
};
typedef ctrl_s attr_s;

// Per-objective accessor: cached control or attribute objects by objective.
struct objctrl_s {
    PyObject_HEAD problem_s *problem;
    PyObject *probref;
    PyObject *cache;  // list
};
typedef objctrl_s objattr_s;

/* ------------------------------------------------------------------ */
/* Shared problem binding                                               */
/* ------------------------------------------------------------------ */

static int bind_problem(PyObject **probref, problem_s **slot, problem_s *p) {
    Py_CLEAR(*probref);
    *slot = p;
    if (!p) return 0;
    *probref = PyWeakref_NewRef((PyObject *)p, nullptr);
    if (*probref) return 0;
    *slot = nullptr;
    return -1;
}

// The bound problem while it lives and holds a solver problem; an accessor
// kept after its problem is gone (or released) never reaches the record.
static problem_s *live_problem(PyObject *probref, problem_s *p) {
    if (!p) return nullptr;
    nb::object ref;
    if (qPyWeakref_GetRef(probref, ref) == 1 && checkProblemIsInitialized(p) == 0) return p;
    if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Problem is not initialized");
    return nullptr;
}

PyObject *qpy_ctrl_getdict(PyObject *ctrl) { return ((ctrl_s *)ctrl)->dict; }

/* ------------------------------------------------------------------ */
/* quelvo.control / quelvo.attribute                                    */
/* ------------------------------------------------------------------ */

static PyObject *ctrl_alloc(PyTypeObject *type, problem_s *p, PyObject *probref, PyObject *dict, int objidx) {
    ctrl_s *self = (ctrl_s *)type->tp_alloc(type, 0);
    if (!self) return nullptr;
    self->objidx = objidx;
    self->dict = Py_NewRef(dict);
    if (probref) {  // a copy shares its source's weak reference
        self->problem = p;
        self->probref = Py_NewRef(probref);
    } else if (bind_problem(&self->probref, &self->problem, p) < 0) {
        Py_DECREF(self);
        return nullptr;
    }
    return (PyObject *)self;
}

PyObject *ctrl_base(problem_s *p, int objidx) {
    if (!p) {
        nb::object d = nb::steal(PyDict_New());
        if (!d) return nullptr;
        return ctrl_alloc(&qpy_control_Type, nullptr, nullptr, d.ptr(), objidx);
    }
    return ctrl_alloc(&qpy_control_Type, p, nullptr, qlv_py_env.ctrl_table, objidx);
}

PyObject *attr_base(problem_s *p, int objidx) {
    return ctrl_alloc(&qpy_attribute_Type, p, nullptr, qlv_py_env.attr_table, objidx);
}

PyObject *ctrl_copy(PyObject *src) {
    ctrl_s *s = (ctrl_s *)src;
    nb::object d = nb::steal(PyDict_Copy(s->dict));
    if (!d) return nullptr;
    return ctrl_alloc(Py_TYPE(src), s->problem, s->probref, d.ptr(), s->objidx);
}

PyObject *attr_copy(PyObject *src) {
    ctrl_s *s = (ctrl_s *)src;
    nb::object d = nb::steal(PyDict_Copy(s->dict));
    if (!d) return nullptr;
    return ctrl_alloc(&qpy_attribute_Type, s->problem, s->probref, d.ptr(), s->objidx);
}

static void ctrl_dealloc(PyObject *o) {
    ctrl_s *self = (ctrl_s *)o;
    Py_CLEAR(self->dict);
    Py_CLEAR(self->probref);
    Py_TYPE(o)->tp_free(o);
}

static PyObject *ctrl_attr_get(PyObject *o, PyObject *name, PyTypeObject *type, int is_control) {
    ctrl_s *self = (ctrl_s *)o;
    const char *s = qpy_controlNameUTF8(name);
    if (!s) return nullptr;
    // A read-only view: the name table is shared by every problem and the
    // module, and must not be rewritten through an accessor.
    if (strcmp(s, "__dict__") == 0) return PyDictProxy_New(self->dict);
    if (strcmp(s, "__class__") == 0) return Py_NewRef((PyObject *)type);
    if (self->problem) {
        problem_s *p = live_problem(self->probref, self->problem);
        if (!p) return nullptr;
        return problem_getInfo_single(p, name, is_control, self->objidx);
    }
    char buf[1025];
    const char *key;
    if (to_lowercase_all(s, buf, &key) < 0) return nullptr;
    PyObject *v = PyDict_GetItemString(qlv_py_env.default_ctrls, key);
    if (!v) v = PyDict_GetItemString(self->dict, key);
    if (!v) {
        PyErr_SetString(qpy_interf_attr_exc, "Incorrect control name");
        return nullptr;
    }
    return Py_NewRef(v);
}

static PyObject *ctrl_get(PyObject *o, PyObject *name) { return ctrl_attr_get(o, name, &qpy_control_Type, 1); }
static PyObject *attr_get(PyObject *o, PyObject *name) { return ctrl_attr_get(o, name, &qpy_attribute_Type, 0); }

static int ctrl_set(PyObject *o, PyObject *name, PyObject *value) {
    ctrl_s *self = (ctrl_s *)o;
    if (!value) {
        PyErr_SetString(qpy_interf_exc, "Controls cannot be deleted");
        return -1;
    }
    const char *s = qpy_controlNameUTF8(name);
    if (!s) return -1;
    char buf[1025];
    const char *key;
    if (to_lowercase_all(s, buf, &key) < 0) return -1;
    PyObject *entry = PyDict_GetItemString(qlv_py_env.ctrl_table, key);
    int id = 0, type = 0;
    if (entry && PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) >= 2) {
        id = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
        type = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
    } else if (!(self->problem && self->objidx >= 0 && problem_lookupControl(name, &id, &type, 1) == 0)) {
        // An objective's own controls (priority, weight, ...) are written as they are read.
        PyErr_Clear();
        PyErr_SetString(qpy_interf_attr_exc, "Incorrect control name");
        return -1;
    }
    if (self->problem) {
        problem_s *p = live_problem(self->probref, self->problem);
        if (!p) return -1;
        // Any failure status is reported as -1, the attribute protocol's error.
        return problem_setControl_single(p, id, type, value, self->objidx) == 0 ? 0 : -1;
    }
    if (check_setCtrl(type, value) < 0) return -1;
    return PyDict_SetItemString(qlv_py_env.default_ctrls, key, value);
}

static int attr_set(PyObject *, PyObject *, PyObject *) {
    PyErr_SetString(qpy_model_exc, "A problem's attribute cannot be set");
    return -1;
}

static PyObject *ctrl_attr_repr(PyObject *o, int is_control) {
    ctrl_s *self = (ctrl_s *)o;
    if (!self->problem) return PyUnicode_FromFormat("%S", self->dict);
    problem_s *p = live_problem(self->probref, self->problem);
    if (!p) return nullptr;
    nb::object all = nb::steal(problem_getInfo(p, nullptr, is_control, self->objidx));
    if (!all) return nullptr;
    return PyUnicode_FromFormat("%S", all.ptr());
}
static PyObject *ctrl_str(PyObject *o) { return ctrl_attr_repr(o, 1); }
static PyObject *attr_str(PyObject *o) { return ctrl_attr_repr(o, 0); }

PyTypeObject qpy_control_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.control",
    .tp_basicsize = sizeof(ctrl_s),
    .tp_dealloc = ctrl_dealloc,
    .tp_repr = ctrl_str,
    .tp_str = ctrl_str,
    .tp_getattro = ctrl_get,
    .tp_setattro = ctrl_set,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = "Controls of a problem, read and set as attributes.",
};

PyTypeObject qpy_attribute_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.attribute",
    .tp_basicsize = sizeof(attr_s),
    .tp_dealloc = ctrl_dealloc,
    .tp_repr = attr_str,
    .tp_str = attr_str,
    .tp_getattro = attr_get,
    .tp_setattro = attr_set,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = "Attributes of a problem, read as attributes.",
};

/* ------------------------------------------------------------------ */
/* quelvo.objcontrol / quelvo.objattrib                                 */
/* ------------------------------------------------------------------ */

static PyObject *objacc_alloc(PyTypeObject *type, problem_s *p) {
    objctrl_s *self = (objctrl_s *)type->tp_alloc(type, 0);
    if (!self) return nullptr;
    self->cache = PyList_New(0);
    if (!self->cache || bind_problem(&self->probref, &self->problem, p) < 0) {
        Py_DECREF(self);
        return nullptr;
    }
    return (PyObject *)self;
}

PyObject *objctrl_create(problem_s *p) { return objacc_alloc(&qpy_objcontrol_Type, p); }
PyObject *objattr_create(problem_s *p) { return objacc_alloc(&qpy_objattrib_Type, p); }

int qpy_accessor_bind(PyObject *o, problem_s *p) {
    if (PyObject_TypeCheck(o, &qpy_control_Type) || PyObject_TypeCheck(o, &qpy_attribute_Type)) {
        ctrl_s *self = (ctrl_s *)o;
        return bind_problem(&self->probref, &self->problem, p);
    }
    objctrl_s *self = (objctrl_s *)o;
    if (bind_problem(&self->probref, &self->problem, p) < 0) return -1;
    return PyList_SetSlice(self->cache, 0, PyList_GET_SIZE(self->cache), nullptr);  // bound to the old problem
}

static void objacc_dealloc(PyObject *o) {
    objctrl_s *self = (objctrl_s *)o;
    self->problem = nullptr;
    Py_CLEAR(self->cache);
    Py_CLEAR(self->probref);
    Py_TYPE(o)->tp_free(o);
}

// Number of objectives (controls) or of multi-objective solves (attributes);
// -1 with an exception.
static Py_ssize_t objacc_count(objctrl_s *self, int is_control) {
    if (!self->problem) {
        PyErr_SetString(qpy_interf_exc, "Object is not initialized");
        return -1;
    }
    problem_s *p = live_problem(self->probref, self->problem);
    if (!p) return -1;
    int n = 0;
    if (QPY_CALL(QLVOgetintattrib, p, is_control ? QLVO_OBJECTIVES : QLVO_SOLVEDOBJS, &n) < 0) return -1;
    return n;
}
static Py_ssize_t objctrl_length(PyObject *o) { return objacc_count((objctrl_s *)o, 1); }
static Py_ssize_t objattr_length(PyObject *o) { return objacc_count((objctrl_s *)o, 0); }

static PyObject *objacc_subscript(PyObject *o, PyObject *key, int is_control) {
    objctrl_s *self = (objctrl_s *)o;
    QPY_TRY {
        Py_ssize_t n = objacc_count(self, is_control);
        if (n < 0) return nullptr;
        long k = PyLong_AsLong(key);
        if ((k == -1 && PyErr_Occurred()) || k < 0 || k >= n) {
            PyErr_Clear();
            PyErr_SetString(PyExc_IndexError, "Invalid objective index");
            return nullptr;
        }
        while (PyList_GET_SIZE(self->cache) < n) {
            int j = (int)PyList_GET_SIZE(self->cache);
            nb::object item = nb::steal(is_control ? ctrl_base(self->problem, j) : attr_base(self->problem, j));
            if (!item || PyList_Append(self->cache, item.ptr()) < 0) {
                setQlvoErrIfNull((PyObject *)self->problem, nullptr);
                return nullptr;
            }
        }
        return Py_NewRef(PyList_GET_ITEM(self->cache, k));
    }
    QPY_CATCH(nullptr)
}
static PyObject *objctrl_subscript(PyObject *o, PyObject *k) { return objacc_subscript(o, k, 1); }
static PyObject *objattr_subscript(PyObject *o, PyObject *k) { return objacc_subscript(o, k, 0); }

static PyObject *objacc_repr(PyObject *o, int is_control) {
    objctrl_s *self = (objctrl_s *)o;
    QPY_TRY {
        Py_ssize_t n = objacc_count(self, is_control);
        if (n < 0) return nullptr;
        nb::object all = nb::steal(PyList_New(0));
        if (!all) return nullptr;
        for (Py_ssize_t k = 0; k < n; ++k) {
            nb::object d = nb::steal(problem_getInfo(self->problem, nullptr, is_control, (int)k));
            if (!d || PyList_Append(all.ptr(), d.ptr()) < 0) return nullptr;
        }
        return PyObject_Repr(all.ptr());
    }
    QPY_CATCH(nullptr)
}
static PyObject *objctrl_repr(PyObject *o) { return objacc_repr(o, 1); }
static PyObject *objattr_repr(PyObject *o) { return objacc_repr(o, 0); }

static PyMappingMethods objctrl_as_mapping = {objctrl_length, objctrl_subscript, nullptr};
static PyMappingMethods objattr_as_mapping = {objattr_length, objattr_subscript, nullptr};

// Neither subclassable nor instantiable: objects come only from the problem.
PyTypeObject qpy_objcontrol_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.objcontrol",
    .tp_basicsize = sizeof(objctrl_s),
    .tp_dealloc = objacc_dealloc,
    .tp_repr = objctrl_repr,
    .tp_as_mapping = &objctrl_as_mapping,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
};

PyTypeObject qpy_objattrib_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.objattrib",
    .tp_basicsize = sizeof(objattr_s),
    .tp_dealloc = objacc_dealloc,
    .tp_repr = objattr_repr,
    .tp_as_mapping = &objattr_as_mapping,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
};
