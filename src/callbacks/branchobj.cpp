// quelvo.branchobj: the record, its creation (with the deprecated `branches` argument), release and
// deallocation, the owning problem's list of branching objects, and the holder that lends the
// solver's own branching objects to a callable.
#include "callbacks/callbacks.h"

#include "model/model.h"
#include "problem/problem.h"
#include "problem/problem_model.h"

#include <cstddef>
#include <cstring>
#include <vector>

QLVObranchobject qpy_branchobj_handle(branchobj_s *b) { return b->bo; }
problem_s *qpy_branchobj_problem(branchobj_s *b) { return b->problem; }
int qpy_branchobj_isoriginal(branchobj_s *b) { return b->isoriginal; }

/* ---- the problem's list ---- */

static void branchobj_link(branchobj_s *b, problem_s *p) {
    b->prev = nullptr;
    b->next = p->branchobjs;
    if (b->next) b->next->prev = b;
    p->branchobjs = b;
    b->problem = (problem_s *)Py_NewRef((PyObject *)p);
}

void problem_freebranchobjs(problem_s *p) {
    while (p->branchobjs) branchobj_freeresources(p->branchobjs);
}

// The solver object destroyed (when the Python object owns one), then out of the problem's list.
void branchobj_freeresources(branchobj_s *b) {
    if (b->bo) {
        if (qlv_py_env.env_count > 0) QLVO_bo_destroy(b->bo);
        b->bo = nullptr;
    }
    problem_s *p = b->problem;
    if (!p) return;
    if (b->prev)
        b->prev->next = b->next;
    else
        p->branchobjs = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->problem = nullptr;
    Py_DECREF((PyObject *)p);
}

static PyObject *branchobj_alloc(PyTypeObject *type) {
    PyObject *o = type->tp_alloc(type, 0);
    if (o) ((branchobj_s *)o)->isoriginal = 1;
    return o;
}

static PyObject *branchobj_new(PyTypeObject *type, PyObject *, PyObject *) { return branchobj_alloc(type); }

PyObject *branchobj_base(problem_s *p, QLVObranchobject handle) {
    branchobj_s *b = (branchobj_s *)branchobj_alloc(&qpy_branchobj_Type);
    if (!b) return nullptr;
    int iso = 1;
    if (QLVO_bo_getisoriginal(handle, &iso) == 0) b->isoriginal = iso;  // the object's own column space
    branchobj_link(b, p);
    b->bo = handle;
    return (PyObject *)b;
}

/* ---- the deprecated `branches` argument ---- */

namespace {

int branch_error(int i, const char *text) {
    PyErr_Format(qpy_model_exc, text, i);
    return -1;
}

// A one-term body a * x + c within [lb, ub]: bounds on x with the constant taken off both sides.
int add_branch_bounds(branchobj_s *b, int i, int col, double a, double c, double lb, double ub) {
    double lo = -1e20, up = 1e20;
    if (a > 0) {
        if (lb > -5e19) lo = (lb - c) / a;
        if (ub < 5e19) up = (ub - c) / a;
    } else {
        if (ub < 5e19) lo = (ub - c) / a;
        if (lb > -5e19) up = (lb - c) / a;
    }
    char types[2];
    int cols[2];
    double vals[2];
    int n = 0;
    if (lo > -1e20) types[n] = 'L', cols[n] = col, vals[n++] = lo;
    if (up < 1e20) types[n] = 'U', cols[n] = col, vals[n++] = up;
    return QPY_CALL(QLVO_bo_addbounds, b, i, n, types, cols, vals);
}

int add_branch_row(branchobj_s *b, int i, constraint_s *c, const qpy_rowdata &rd) {
    char type = 'N';
    double rhs = -rd.constant, range = 0;
    getRhsSense(c, &type, &rhs, &range);
    if (type == 'N') return qpy_model_err("Branch cannot have a free row");
    int count = (int)rd.lcol.size(), start[2] = {0, count};
    struct row {
        char type;
        double rhs;
    } rows[2] = {{type, rhs}, {0, 0}};
    int nrows = 1;
    // The lower side as given (rhs - range loses it when the upper side is large).
    if (type == 'R') rows[0] = {'G', -rd.constant + get_con_lbound_unlinked(c)}, rows[1] = {'L', rhs}, nrows = 2;
    for (int r = 0; r < nrows; ++r)
        if (QPY_CALL(QLVO_bo_addrows, b, i, 1, count, &rows[r].type, &rows[r].rhs, start, rd.lcol.data(),
                     rd.lcoef.data()) < 0)
            return -1;
    return 0;
}

int add_branch_constraint(branchobj_s *b, int i, PyObject *item) {
    if (!PyObject_TypeCheck(item, &qpy_constraint_Type))
        return branch_error(i, "Branch %i is invalid: must be a tuple/list of constraints");
    constraint_s *c = (constraint_s *)item;
    if (checkConstraintValid(c) < 0) return -1;
    if (con_slotcount(c) == 0)
        return branch_error(i, "Branch %i contains a constraint that has been added to a problem, invalid");
    PyObject *body = constraint_body(c);
    if (!body && PyErr_Occurred()) return -1;
    if (!body || body == Py_None) return branch_error(i, "Branch %i contains a constraint with no body, invalid");
    double constant = 0;
    uint64_t nl = 0, nq = 0, nnl = 0, nt = 0;
    if (convertExpr(b->problem, body, &constant, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr, &nnl, &nt,
                    nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1) != 0) {
        if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Cannot convert expression");
        return -1;
    }
    if (nq || nnl) return branch_error(i, "Branch %i contains a quadratic or nonlinear constraint, invalid");
    if (Py_IS_TYPE(body, &qpy_linterm_Type) && ((linterm_s *)body)->coef == 0)
        return qpy_model_err("Coefficient zero in branch");
    qpy_rowdata rd;
    if (qpy_exprToRowData(b->problem, body, QPY_QROW, rd, qpy_model_exc, "Cannot convert expression") < 0) return -1;
    if (rd.lcol.size() == 1)
        return add_branch_bounds(b, i, rd.lcol[0], rd.lcoef[0], rd.constant, get_con_lbound_unlinked(c),
                                 get_con_ubound_unlinked(c));
    return add_branch_row(b, i, c, rd);
}

int add_branches(branchobj_s *b, PyObject *branches) {
    if (!PyList_Check(branches) && !PyTuple_Check(branches))
        return qpy_model_err(
            "The branches parameter must be a list or a tuple of elements. Each element of the list/tuple must be a "
            "constraint, a variable bound, or a list/tuple thereof.");
    nb::object seq = nb::steal(PySequence_Fast(branches, "branches"));
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    if (QPY_CALL(QLVO_bo_addbranches, b, (int)n) < 0) return -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *el = PySequence_Fast_GET_ITEM(seq.ptr(), i);
        if (PyList_Check(el) || PyTuple_Check(el)) {
            nb::object items = nb::steal(PySequence_Fast(el, "branch"));
            if (!items) return -1;
            for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(items.ptr()); ++k)
                if (add_branch_constraint(b, (int)i, PySequence_Fast_GET_ITEM(items.ptr(), k)) < 0) return -1;
        } else if (PyObject_TypeCheck(el, &qpy_constraint_Type)) {
            if (add_branch_constraint(b, (int)i, el) < 0) return -1;
        } else {
            return branch_error((int)i, "Branch %i is invalid: must be a constraint or tuple/list of constraints");
        }
    }
    return 0;
}

}  // namespace

/* ---- creation ---- */

// quelvo.branchobj(prob, branches=None, isoriginal=True). Initialising an object again first
// releases what the earlier initialisation made (its solver object and its place in a list).
static int branchobj_init(PyObject *self, PyObject *args, PyObject *kwds) {
    QPY_TRY {
        branchobj_s *b = (branchobj_s *)self;
        static const char *kwlist[] = {"prob", "branches", "isoriginal", nullptr};
        PyObject *prob = nullptr, *branches = Py_None, *flag = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|OO", (char **)kwlist, &prob, &branches, &flag) ||
            !PyObject_TypeCheck(prob, &qpy_problem_Type)) {
            PyErr_Clear();
            return qpy_model_err(
                "Incorrect creation of branching object: must provide a problem and, optionally, a list of branches "
                "and a True/False flag. The flag must be True if the list of branches is provided");
        }
        problem_s *p = (problem_s *)prob;
        if (checkProblemIsInitialized(p) < 0) return -1;
        if (PyTuple_GET_SIZE(args) >= 2 && Py_IS_TYPE(PyTuple_GET_ITEM(args, 1), &PyBool_Type)) {
            if (flag) return qpy_interf_err("Argument 'isoriginal' specified twice in quelvo.branchobj");
            flag = PyTuple_GET_ITEM(args, 1);
            branches = Py_None;
        } else if (branches != Py_None &&
                   warnDeprec(9, 9, "use branchobj.addBranches() instead of the 'branches' argument") != 0) {
            return -1;
        }
        int isoriginal = 1;
        if (flag) {
            int t = PyObject_IsTrue(flag);
            if (t < 0) return -1;
            isoriginal = t;
        }
        branchobj_freeresources(b);
        b->isoriginal = isoriginal;
        branchobj_link(b, p);
        if (!isoriginal && branches != Py_None)
            return qpy_model_err("Cannot define the branches of a branching object if the isoriginal flag is false");
        if (QLVO_bo_create(&b->bo, p->prob, isoriginal) != 0) {
            b->bo = nullptr;
            setQlvoErrIfNull(self, nullptr);
            return -1;
        }
        if (branches == Py_None) return 0;
        if (add_branches(b, branches) < 0) {
            setQlvoErrIfNull(self, nullptr);
            return -1;
        }
        return 0;
    }
    QPY_CATCH(-1)
}

/* ---- context manager, garbage collection, deallocation ---- */

static PyObject *branchobj_enter(PyObject *self, PyObject *) { return Py_NewRef(self); }

static PyObject *branchobj_exit(PyObject *self, PyObject *) {
    branchobj_freeresources((branchobj_s *)self);
    Py_RETURN_NONE;
}

static int branchobj_traverse(PyObject *o, visitproc visit, void *arg) {
    branchobj_s *b = (branchobj_s *)o;
    Py_VISIT(b->dict);
    Py_VISIT((PyObject *)b->problem);
    return 0;
}

static int branchobj_clear(PyObject *o) {
    branchobj_s *b = (branchobj_s *)o;
    Py_CLEAR(b->dict);
    branchobj_freeresources(b);
    return 0;
}

static void branchobj_dealloc(PyObject *o) {
    branchobj_s *b = (branchobj_s *)o;
    PyObject_GC_UnTrack(o);
    branchobj_freeresources(b);
    Py_CLEAR(b->dict);
    if (b->weaklist) PyObject_ClearWeakRefs(o);
    Py_TYPE(o)->tp_free(o);  // a subclass's deallocator drops its reference to the type
}

/* ---- the holder ---- */

void BranchObjHolder::reset() {
    if (!held) return;
    held->bo = nullptr;
    Py_CLEAR(held);
}

int BranchObjHolder::wrap(problem_s *p, QLVObranchobject handle) {
    reset();
    if (!handle) return 0;
    held = (branchobj_s *)branchobj_base(p, handle);
    return held ? 0 : -1;
}

void BranchObjHolder::take(PyObject *o) {
    reset();
    held = (branchobj_s *)Py_XNewRef(o);
}

/* ---- the type ---- */

static PyMethodDef branchobj_own_methods[] = {
    {"__enter__", QLV_CFUNC(branchobj_enter), METH_NOARGS, "__enter__(): the object itself."},
    {"__exit__", QLV_CFUNC(branchobj_exit), METH_VARARGS,
     "__exit__(*args): releases the object (its solver object unless it was stored)."},
    {nullptr, nullptr, 0, nullptr}};

// The legacy methods, __enter__/__exit__ and the current methods, in this order.
void qpy_branchobj_prepare_type(const PyMethodDef *legacy) {
    static std::vector<PyMethodDef> all;
    all.clear();
    for (const PyMethodDef *t :
         {legacy, (const PyMethodDef *)branchobj_own_methods, (const PyMethodDef *)qpy_branchobj_methods})
        for (; t->ml_name; ++t) all.push_back(*t);
    all.push_back({nullptr, nullptr, 0, nullptr});
    qpy_branchobj_Type.tp_methods = all.data();
}

static PyGetSetDef branchobj_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject qpy_branchobj_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.branchobj",
    .tp_basicsize = sizeof(branchobj_s),
    .tp_dealloc = branchobj_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "branchobj(prob, branches=None, isoriginal=True)\nA branching object: a set of branches (bounds, rows "
              "and cuts) for the solver to branch on at a node of a MIP search.",
    .tp_traverse = branchobj_traverse,
    .tp_clear = branchobj_clear,
    .tp_weaklistoffset = offsetof(branchobj_s, weaklist),
    .tp_getset = branchobj_getset,
    .tp_dictoffset = offsetof(branchobj_s, dict),
    .tp_init = branchobj_init,
    .tp_new = branchobj_new,
};

int qpy_branchobj_setError(PyObject *owner) {
    if (!PyObject_TypeCheck(owner, &qpy_branchobj_Type)) return 0;
    branchobj_s *b = (branchobj_s *)owner;
    if (!b->bo) {
        if (b->problem)
            setQlvoErrIfNull((PyObject *)b->problem, nullptr);
        else
            PyErr_SetString(qpy_model_exc, "Problem is not initialized");
        return 1;
    }
    char buf[513] = {};
    int code = 0;
    if (QLVO_bo_getlasterror(b->bo, &code, buf, 512, nullptr) != 0 || (code == 0 && buf[0] == '\0'))
        strcpy(buf, "Unidentified error associated with a branching object");
    qpy_setLibraryError(qpy_solver_exc, buf);
    return 1;
}
