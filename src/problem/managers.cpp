// Model-object managers: the objects of rows, columns and sets added in bulk are
// appended before the library call and taken out again unless the call is committed.
// The variables of columns added in bulk are owed instead, made when the list is next read.
#include "problem/problem_model.h"

PyObject *problem_varlist(problem_s *p) {
    problem_s *u = qpy_problem_user(p);  // a callback view shares its problem's list
    PyObject *list = u->varlist_;
    if (u->vars_owed <= 0 || !list) return list;
    PyObject **slots = qpy_listRoom(list, u->vars_owed);
    if (!slots) return nullptr;
    Py_ssize_t made = var_new_linked_run(u, (uint32_t)PyList_GET_SIZE(list), u->vars_owed, slots, nullptr);
    qpy_listFill(list, made);
    u->vars_owed -= made;
    return u->vars_owed ? nullptr : list;
}

PyObject *const *problem_varsByColumn(problem_s *p, size_t *len) {
    if (p->parent || p->var_idmap || p->vars_owed > 0 || !p->varlist_) return nullptr;
    *len = (size_t)PyList_GET_SIZE(p->varlist_);
    return ((PyListObject *)p->varlist_)->ob_item;
}

Py_ssize_t problem_varcount(problem_s *p) {
    problem_s *u = qpy_problem_user(p);
    return u->varlist_ ? PyList_GET_SIZE(u->varlist_) + u->vars_owed : 0;
}

void problem_oweVars(problem_s *p, Py_ssize_t n) {
    if (n > 0) qpy_problem_user(p)->vars_owed += n;
}

ModelObjManager::ModelObjManager(problem_s *p, PyObject *list)
    : problem_(p), list_(list), committed_(PyList_GET_SIZE(list)) {}

ModelObjManager::~ModelObjManager() { revert(); }

void ModelObjManager::addObjs(Py_ssize_t n) {
    // New objects take the positions the library gives the new items: the list
    // length equals the solver's count. They are made straight into the list's room.
    if (n <= 0) return;
    Py_ssize_t at = PyList_GET_SIZE(list_), made = 0;
    PyObject **slots = qpy_listRoom(list_, n);
    if (!slots) throw nb::python_error();
    try {
        createObjs(problem_, at, n, slots, made);
    } catch (...) {
        qpy_listFill(list_, made);
        throw;
    }
    qpy_listFill(list_, made);
}

void ModelObjManager::createObjs(problem_s *p, Py_ssize_t first, Py_ssize_t n, PyObject **out, Py_ssize_t &made) {
    for (; made < n; ++made) out[made] = createObj(p, first + made);
}

void ModelObjManager::commit() { committed_ = PyList_GET_SIZE(list_); }

// Never throws: a pending error is kept, a failed shrink only warns.
void ModelObjManager::revert() noexcept {
    Py_ssize_t extra = PyList_GET_SIZE(list_) - (Py_ssize_t)committed_;
    if (extra <= 0) return;
    PyObject *pending = PyErr_GetRaisedException();
    // The objects stay reachable only through references the caller may still hold:
    // mark them deleted so that they cannot name rows the library never made.
    for (Py_ssize_t i = (Py_ssize_t)committed_; i < PyList_GET_SIZE(list_); ++i) {
        PyObject *o = PyList_GET_ITEM(list_, i);
        if (Py_IS_TYPE(o, &qpy_var_Type))
            problem_vars_dropping(problem_), ((var_s *)o)->owner = QPY_DELETED_OWNER, ((var_s *)o)->index = 0;
        else if (Py_IS_TYPE(o, &qpy_constraint_Type))
            ((constraint_s *)o)->payload = QPY_DELETED_OWNER, ((constraint_s *)o)->index = 0;
        else if (Py_IS_TYPE(o, &qpy_sos_Type))
            ((sos_s *)o)->owner = QPY_DELETED_OWNER, ((sos_s *)o)->index = 0;
    }
    if (qpy_shrinkList(list_, extra) < 0) {
        PyErr_Clear();
        if (PyErr_WarnEx(PyExc_RuntimeWarning, "Failed to revert new model objects", 0) < 0) PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

// The variable list with the owed variables made (objects appended after them take the right
// positions); throws nb::python_error.
static PyObject *kind_list_made(problem_s *p, int kind) {
    PyObject *list = problem_kindList(p, kind);
    if (!list) throw nb::python_error();
    return list;
}

template <int Kind>
ModelObjKindManager<Kind>::ModelObjKindManager(problem_s *p) : ModelObjManager(p, kind_list_made(p, Kind)) {}

template <> PyObject *VarManager::createObj(problem_s *p, Py_ssize_t index) {
    PyObject *v = var_new_linked(p, (uint32_t)index);
    if (!v) throw nb::python_error();
    return v;
}

template <int Kind>
void ModelObjKindManager<Kind>::createObjs(problem_s *p, Py_ssize_t first, Py_ssize_t n, PyObject **out,
                                           Py_ssize_t &made) {
    ModelObjManager::createObjs(p, first, n, out, made);
}

// Variables come by the million: made in one pass over their slabs.
template <>
void VarManager::createObjs(problem_s *p, Py_ssize_t first, Py_ssize_t n, PyObject **out, Py_ssize_t &made) {
    made = var_new_linked_run(p, (uint32_t)first, n, out, nullptr);
    if (made < n) throw nb::python_error();
}

template <> PyObject *ConstraintManager::createObj(problem_s *p, Py_ssize_t index) {
    PyObject *c = con_new_linked(p, (uint32_t)index);
    if (!c) throw nb::python_error();
    return c;
}

template <> PyObject *SOSManager::createObj(problem_s *p, Py_ssize_t index) {
    PyObject *s = sos_new_linked(p, (int64_t)index);
    if (!s) throw nb::python_error();
    return s;
}

template class ModelObjKindManager<0>;
template class ModelObjKindManager<1>;
template class ModelObjKindManager<2>;
