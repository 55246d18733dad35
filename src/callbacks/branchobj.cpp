// quelvo.branchobj: user branching objects and those the solver hands out.
#include "callbacks/callbacks.h"

#include "problem/problem.h"

QLVObranchobject qpy_branchobj_handle(branchobj_s *b) { return b->bo; }
problem_s *qpy_branchobj_problem(branchobj_s *b) { return b->problem; }

void problem_freebranchobjs(problem_s *p) {
    branchobj_s *b = p->branchobjs;
    while (b) {
        branchobj_s *next = b->next;
        branchobj_freeresources(b);
        b = next;
    }
    p->branchobjs = nullptr;
}

void branchobj_freeresources(branchobj_s *b) {
    // Branching objects of the library are created only by the callback
    // layer, which releases them itself; here only the reference goes.
    b->bo = nullptr;
    if (b->problem) {
        if (b->prev)
            b->prev->next = b->next;
        else if (b->problem->branchobjs == b)
            b->problem->branchobjs = b->next;
        if (b->next) b->next->prev = b->prev;
    }
    b->prev = b->next = nullptr;
    problem_s *p = b->problem;
    b->problem = nullptr;
    Py_XDECREF((PyObject *)p);
}

static void branchobj_dealloc(PyObject *o) {
    branchobj_freeresources((branchobj_s *)o);
    Py_TYPE(o)->tp_free(o);
}

PyTypeObject qpy_branchobj_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.branchobj",
    .tp_basicsize = sizeof(branchobj_s),
    .tp_dealloc = branchobj_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A branching object: a set of branches for the solver to explore.",
};

int qpy_branchobj_setError(PyObject *owner) {
    if (!PyObject_TypeCheck(owner, &qpy_branchobj_Type)) return 0;
    branchobj_s *bo = (branchobj_s *)owner;
    if (!bo->bo) {
        setQlvoErrIfNull((PyObject *)bo->problem, nullptr);
        return 1;
    }
    PyErr_Clear();
    qpy_setLibraryError(qpy_solver_exc, "Unidentified error associated with a branching object");
    return 1;
}
