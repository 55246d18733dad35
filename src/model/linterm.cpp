// quelvo.linterm: a coefficient times one variable.
#include "model_internal.h"

#include <cstdio>

static qlv_spare_objects<linterm_s, 256> g_spare_linterms;

linterm_s *qlv_linterm_alloc() { return g_spare_linterms.take(&qpy_linterm_Type); }

PyObject *linterm_fill(double coef, var_s *v) {
    if (coef == 0.0) return PyFloat_FromDouble(0.0);
    linterm_s *t = qlv_linterm_alloc();
    if (!t) return nullptr;
    t->coef = coef;
    t->var = (var_s *)Py_NewRef((PyObject *)v);
    return (PyObject *)t;
}

PyObject *linterm_copy(PyObject *term, double factor) {
    if (!qlv_is_linterm(term)) return qlv_model_error("Linterm copy using an invalid object");
    if (check_first_var(term, nullptr) < 0) return nullptr;
    return linterm_fill(QLV_LIN(term)->coef * factor, QLV_LIN(term)->var);
}

// "%g * " prefix of a coefficient; "-" for -1 and nothing for 1.
void qlv_coef_prefix(char *buf, size_t size, double coef) {
    if (coef == -1.0)
        snprintf(buf, size, "-");
    else if (coef == 1.0)
        buf[0] = '\0';
    else
        snprintf(buf, size, "%g * ", coef);
}

static PyObject *linterm_str(PyObject *self) {
    char prefix[512];
    qlv_coef_prefix(prefix, sizeof prefix, QLV_LIN(self)->coef);
    PyObject *name = get_var_name(QLV_LIN(self)->var);
    if (!name) return nullptr;
    PyObject *r = PyUnicode_FromFormat("%s%S", prefix, name);
    Py_DECREF(name);
    return r;
}

static void linterm_dealloc(PyObject *self) {
    var_s *v = QLV_LIN(self)->var;
    if (Py_IS_TYPE(self, &qpy_linterm_Type))
        g_spare_linterms.give(QLV_LIN(self));
    else
        Py_TYPE(self)->tp_free(self);
    Py_XDECREF(v);
}

static PyObject *linterm_extractLinear(PyObject *self, PyObject *) {
    return Py_BuildValue("([O][d])", (PyObject *)QLV_LIN(self)->var, QLV_LIN(self)->coef);
}

static PyObject *linterm_extractQuadratic(PyObject *, PyObject *) { return Py_BuildValue("([][][])"); }

static PyMethodDef linterm_methods[] = {
    {"extractLinear", linterm_extractLinear, METH_NOARGS, "Linear terms as ([variables], [coefficients])."},
    {"extractQuadratic", linterm_extractQuadratic, METH_NOARGS, "Quadratic terms as three lists."},
    {nullptr, nullptr, 0, nullptr},
};

extern PyNumberMethods qlv_linterm_as_number;

PyTypeObject qpy_linterm_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.linterm",
    .tp_basicsize = sizeof(linterm_s),
    .tp_dealloc = linterm_dealloc,
    .tp_repr = linterm_str,
    .tp_as_number = &qlv_linterm_as_number,
    .tp_hash = PyObject_HashNotImplemented,
    .tp_str = linterm_str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = "A coefficient times a variable.",
    .tp_richcompare = generic_cmp,
    .tp_methods = linterm_methods,
};
