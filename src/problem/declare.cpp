// The positional declaration problem(x, y, constraints, objective): each element goes to
// the adder its first leaf calls for.
#include "problem/problem_model.h"

static const char kErroneous[] =
    "Erroneous problem declaration; argument contained object that was not a variable, constraint, or expression";

namespace {
struct first_leaf {
    int kind = -1;
    nb::object leaf;
};
}  // namespace

static int classifyFirstObject(void *, PyObject *leaf, void *data) {
    first_leaf &f = *(first_leaf *)data;
    PyTypeObject *t = Py_TYPE(leaf);
    if (t == &qpy_var_Type)
        f.kind = 0;
    else if (PyObject_TypeCheck(leaf, &qpy_constraint_Type))
        f.kind = 1;
    else if (PyObject_TypeCheck(leaf, &qpy_sos_Type))
        f.kind = 2;
    else if (t == &qpy_linterm_Type || t == &qpy_quadterm_Type || t == &qpy_expression_Type || t == &qpy_nonlinear_Type)
        f.kind = 3;
    else if (PyUnicode_Check(leaf) || PyBytes_Check(leaf))
        f.kind = 4;
    else
        f.kind = -1;
    f.leaf = nb::borrow(leaf);
    return 1;
}

int problem_declareElement(problem_s *p, PyObject *el) {
    first_leaf f;
    int rc = walkNestedObjects(p, el, classifyFirstObject, &f, 32);
    if (rc < 0) {
        // The walk failed before it met a leaf: the declaration's own message stands.
        PyErr_Clear();
        return qpy_model_err(kErroneous);
    }
    if (rc == 0) {
        if (f.kind == -1 && !f.leaf) return 0;
        return qpy_model_err("Error declaring problem");
    }
    // A generator has lost its first item to the walk: it is passed along with it.
    nb::object args = nb::steal(PyGen_Check(el) ? PyTuple_Pack(2, f.leaf.ptr(), el) : PyTuple_Pack(1, el));
    if (!args) return -1;
    nb::object r;
    switch (f.kind) {
    case 0: {
        var_s *v = (var_s *)f.leaf.ptr();
        if (check_can_add_unlinked_var(v) < 0) return -1;
        bool known = p->var_idmap && rowcolmap_has(p->var_idmap, var_key(v));
        r = nb::steal(known ? problem_addObjective((PyObject *)p, args.ptr(), nullptr)
                            : problem_addExistingVariables(p, args.ptr()));
        break;
    }
    case 1: r = nb::steal(problem_addConstraint((PyObject *)p, args.ptr(), nullptr)); break;
    case 2: r = nb::steal(problem_addExistingSOS(p, args.ptr(), nullptr)); break;
    case 3: r = nb::steal(problem_addObjective((PyObject *)p, args.ptr(), nullptr)); break;
    default: return qpy_model_err(kErroneous);
    }
    return r ? 0 : -1;
}
