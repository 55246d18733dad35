// quelvo.quadterm: a coefficient times two variables (a product or a square).
#include "model_internal.h"

#include <cstdio>

void qlv_coef_prefix(char *buf, size_t size, double coef);

static qlv_spare_objects<quadterm_s, 256> g_spare_quadterms;

PyObject *quadterm_fill(double coef, var_s *a, var_s *b) {
    if (check_expressions_compatible((PyObject *)a, (PyObject *)b, nullptr) < 0) return nullptr;
    quadterm_s *t = g_spare_quadterms.take(&qpy_quadterm_Type);
    if (!t) return nullptr;
    t->coef = coef;
    bool swap = a->index_hi != b->index_hi ? b->index_hi < a->index_hi : b->index < a->index;
    t->first_var = (var_s *)Py_NewRef((PyObject *)(swap ? b : a));
    t->second_var = (var_s *)Py_NewRef((PyObject *)(swap ? a : b));
    return (PyObject *)t;
}

PyObject *quadterm_copy(PyObject *term, double factor) {
    if (check_first_var(term, nullptr) < 0) return nullptr;
    quadterm_s *q = QLV_QUAD(term);
    return quadterm_fill(q->coef * factor, q->first_var, q->second_var);
}

static PyObject *quadterm_str(PyObject *self) {
    quadterm_s *q = QLV_QUAD(self);
    char prefix[512];
    qlv_coef_prefix(prefix, sizeof prefix, q->coef);
    PyObject *n1 = get_var_name(q->first_var);
    if (!n1) return nullptr;
    PyObject *r;
    if (q->first_var == q->second_var) {
        r = PyUnicode_FromFormat("%s%S ** 2", prefix, n1);
    } else {
        PyObject *n2 = get_var_name(q->second_var);
        r = n2 ? PyUnicode_FromFormat("%s%S * %S", prefix, n1, n2) : nullptr;
        Py_XDECREF(n2);
    }
    Py_DECREF(n1);
    return r;
}

static void quadterm_dealloc(PyObject *self) {
    var_s *a = QLV_QUAD(self)->first_var, *b = QLV_QUAD(self)->second_var;
    if (Py_IS_TYPE(self, &qpy_quadterm_Type))
        g_spare_quadterms.give(QLV_QUAD(self));
    else
        Py_TYPE(self)->tp_free(self);
    Py_XDECREF(a);
    Py_XDECREF(b);
}

static PyObject *quadterm_extractLinear(PyObject *, PyObject *) { return Py_BuildValue("([][])"); }

static PyObject *quadterm_extractQuadratic(PyObject *self, PyObject *) {
    quadterm_s *q = QLV_QUAD(self);
    return Py_BuildValue("([O][O][d])", (PyObject *)q->first_var, (PyObject *)q->second_var, q->coef);
}

static PyMethodDef quadterm_methods[] = {
    {"extractLinear", quadterm_extractLinear, METH_NOARGS, "Linear terms as ([variables], [coefficients])."},
    {"extractQuadratic", quadterm_extractQuadratic, METH_NOARGS, "Quadratic terms as three lists."},
    {nullptr, nullptr, 0, nullptr},
};

extern PyNumberMethods qlv_quadterm_as_number;

PyTypeObject qpy_quadterm_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.quadterm",
    .tp_basicsize = sizeof(quadterm_s),
    .tp_dealloc = quadterm_dealloc,
    .tp_repr = quadterm_str,
    .tp_as_number = &qlv_quadterm_as_number,
    .tp_hash = PyObject_HashNotImplemented,
    .tp_str = quadterm_str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = "A coefficient times a product of two variables.",
    .tp_richcompare = generic_cmp,
    .tp_methods = quadterm_methods,
};
