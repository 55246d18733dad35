// problem.copy: an independent problem with the model, controls, callbacks and user
// functions of its source; linked objects are new, free-standing ones shared.
#include "problem/problem_model.h"
#include "problem/problem_internal.h"

// Callback registrations are copied by the callback registry (callbacks/callback_registry.cpp
// defines this function, a layer above); this default, without the registry, refuses a source
// with registrations rather than copying it without them.
__attribute__((weak)) int py_copycallbacks(problem_s *, problem_s *src) {
    if (src->callbacks && PyDict_Check(src->callbacks) && PyDict_GET_SIZE(src->callbacks) > 0) {
        PyErr_SetString(qpy_interf_exc, "Invalid callback to be copied");
        return 1;
    }
    return 0;
}

// The copy's object for one item of a source list: linked objects get a twin linked to
// the copy at the same index, anything else is shared.
static PyObject *copy_object(problem_s *p, problem_s *src, PyObject *o) {
    if (Py_IS_TYPE(o, &qpy_var_Type) && ((var_s *)o)->owner == src) {
        var_s *v = (var_s *)qpy_var_Type.tp_alloc(&qpy_var_Type, 0);
        if (v) v->owner = p, v->index = ((var_s *)o)->index;
        return (PyObject *)v;
    }
    if (Py_IS_TYPE(o, &qpy_constraint_Type) && ((constraint_s *)o)->payload == src &&
        con_state((constraint_s *)o) == 2 && con_slotcount((constraint_s *)o) == 0) {
        constraint_s *c = (constraint_s *)qpy_constraint_Type.tp_alloc(&qpy_constraint_Type, 0);
        if (c) c->payload = p, c->index = ((constraint_s *)o)->index, con_set_state(c, 2);
        return (PyObject *)c;
    }
    if (Py_IS_TYPE(o, &qpy_sos_Type) && ((sos_s *)o)->owner == src) {
        sos_s *s = (sos_s *)qpy_sos_Type.tp_alloc(&qpy_sos_Type, 0);
        if (s) s->owner = p, s->index = ((sos_s *)o)->index, s->type = ((sos_s *)o)->type;
        return (PyObject *)s;
    }
    return Py_NewRef(o);
}

static int copy_list(problem_s *p, problem_s *src, PyObject *from, PyObject **to) {
    Py_ssize_t n = PyList_GET_SIZE(from);
    if (!(*to = problem_newObjectList(n))) return -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *o = copy_object(p, src, PyList_GET_ITEM(from, i));
        if (!o) {
            Py_SET_SIZE(*to, i);  // the half-made copy is released with the objects made so far only
            return -1;
        }
        PyList_SET_ITEM(*to, i, o);  // steals o
    }
    return 0;
}

static int copy_map(rowcolmap *from, rowcolmap **to) {
    if (!from) return 0;
    if (rowcolmap_copy(to, from) != 0) return PyErr_NoMemory(), -1;
    return 0;
}

// Fills the new problem p from src: 0, or -1 with the error of the copy set. The model comes from
// src's handle; its objects, names and the rest kept on the Python side come from the problem src
// stands for (a callback's temporary problem holds none of its own: its parent's lists, with the
// variables the parent still owes, are the ones in step with the handle).
static int problem_copyInto(problem_s *p, problem_s *self) {
    problem_s *src = qpy_problem_user(self);
    QLVOprob handle = self->prob;
    QSLPprob nlhandle = self->slpprob ? self->slpprob : handle == src->prob ? src->slpprob : nullptr;
    if (!(p->exc_store = new (std::nothrow) qpy_exc_store{nullptr, nullptr})) return PyErr_NoMemory(), -1;
    if (QLVOcreateprob(&p->prob) != 0) {
        p->prob = nullptr;
        return setQlvoErrIfNull(nullptr, nullptr), -1;
    }
    if (qlv_py_env.slp_available > 0) {
        if (QSLPcreateprob(&p->slpprob, &p->prob) != 0) {
            p->slpprob = nullptr;
            return setQlvoErrIfNull((PyObject *)p, nullptr), -1;
        }
        if (QPY_CALL(QSLPsetintcontrol, p, QSLP_AUTOREFORMULATE, 0) < 0) return -1;
    }
    if (applyDefaultControls(p) != 0) return -1;
    if (QPY_CALL(QLVOcopyprob, p, handle, "") < 0) return -1;
    if (p->slpprob && nlhandle && QPY_CALL(QSLPcopyprob, p, nlhandle, "") < 0) return -1;
    if (!(p->callbacks = PyDict_New()) || py_copycallbacks(p, src) != 0) return -1;
    if (QPY_CALL(QLVOcopycontrols, p, handle) < 0) return -1;
    if (p->slpprob && nlhandle && QPY_CALL(QSLPcopycontrols, p, nlhandle) < 0) return -1;
    if (QPY_CALL(QLVOaddcbmessage, p, qlv_py_print_prob, (void *)p, 1) < 0) return -1;
    // Maps first: a list without its map would be taken for linked objects when a
    // failed copy is released, and shared free-standing objects marked deleted.
    if (copy_map(src->var_idmap, &p->var_idmap) < 0 || copy_map(src->con_idmap, &p->con_idmap) < 0 ||
        copy_map(src->sos_idmap, &p->sos_idmap) < 0)
        return -1;
    // The variables src owes, the copy owes too.
    if (copy_list(p, src, src->varlist_, &p->varlist_) < 0 || copy_list(p, src, src->conlist, &p->conlist) < 0 ||
        copy_list(p, src, src->soslist, &p->soslist) < 0)
        return -1;
    p->vars_owed = src->vars_owed;
    if (!(p->controls = ctrl_base(p, -1)) || !(p->attributes = attr_base(p, -1)) ||
        !(p->objcontrols = objctrl_create(p)) || !(p->objattribs = objattr_create(p)) ||
        !(p->msjob_keep = PyList_New(0)))
        return -1;
    // The copied formulas name user functions by id: register them on the copy with
    // records of its own.
    if (userfuncs_copy(p, src) < 0) return -1;
    p->output_enabled.store(src->output_enabled.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (problem_applyOutputSwitch(p) < 0) return -1;
    p->cached_ctrl = src->cached_ctrl;
    p->nlcoef_count = src->nlcoef_count;
    p->has_nlobj = src->has_nlobj;
    p->obj_transfer_col = src->obj_transfer_col;
    p->obj_transfer_row = src->obj_transfer_row;
    return 0;
}

static PyObject *problem_copy(PyObject *self, PyObject *) {
    problem_s *src = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(src) < 0) return nullptr;
        nb::object obj = nb::steal(problem_new(&qpy_problem_Type, nullptr, nullptr));
        if (!obj) return nullptr;
        // A failure is reported from the copy's own handle; releasing the half-made copy
        // (when obj goes) keeps that error.
        if (problem_copyInto((problem_s *)obj.ptr(), src) != 0) return nullptr;
        return obj.release().ptr();
    }
    QPY_CATCH(nullptr)
}

PyDoc_STRVAR(copy_doc, "copy()\n"
                       "An independent copy of the problem: model, controls, callbacks and user functions.\n"
                       "Its variables, constraints and SOS are new objects with the same indices.");

PyMethodDef qpy_problem_copy_methods[] = {{"copy", problem_copy, METH_NOARGS, copy_doc},
                                          {nullptr, nullptr, 0, nullptr}};
