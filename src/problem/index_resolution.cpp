// Resolution of variables, constraints and SOS to their column, row and set
// index in one problem, linked or through the unlinked-mode maps.
#include "runtime/runtime.h"

#include "model/model.h"
#include "problem/problem.h"

// True when owner is p, or the user's problem a callback view stands for.
static bool owned_by(const problem_s *owner, const problem_s *p) {
    return owner == p || (p->parent && owner == p->parent);
}

static int lookup(const rowcolmap *map, uint64_t id, int *index) {
    long found = 0;
    if (rowcolmap_get(map, id, &found) != 0) return -1;
    *index = (int)found;
    return 0;
}

int resolve_var_index(problem_s *p, PyObject *obj, int *index, const char *context) {
    var_s *v = (var_s *)obj;
    const char *in = context ? " in " : "";
    const char *ctx = context ? context : "";
    if (v->owner == QPY_DELETED_OWNER) {
        PyErr_Format(qpy_model_exc, "Variable%s%s has been deleted from the problem", in, ctx);
        return -1;
    }
    if (v->owner) {
        if (!owned_by(v->owner, p)) {
            PyErr_Format(qpy_model_exc, "Variable%s%s is from a different problem", in, ctx);
            return -1;
        }
        *index = (int)v->index;
        return 0;
    }
    uint64_t id = var_key(v);
    if (id == 0) {
        PyErr_Format(qpy_model_exc, "Variable%s%s is not initialized", in, ctx);
        return -1;
    }
    if (lookup(p->var_idmap, id, index) < 0) {
        PyErr_Format(qpy_model_exc, "Variable%s%s does not belong to this problem", in, ctx);
        return -1;
    }
    return 0;
}

static int con_error(const char *text) {
    PyErr_SetString(qpy_model_exc, text);
    return -1;
}

int resolve_con_index(problem_s *p, PyObject *obj, int *index) {
    constraint_s *c = (constraint_s *)obj;
    if (c->payload == (void *)QPY_DELETED_OWNER) return con_error("Constraint has been deleted from the problem");
    int state = con_state(c);
    bool holds_data = con_slotcount(c) != 0;
    if (state == 1) {
        uint64_t id = ((uint64_t)c->index_hi << 32) | c->index;
        if (id == 0) return con_error("Constraint is not initialized");
        if (lookup(p->con_idmap, id, index) < 0) return con_error("Constraint does not belong to this problem");
        return 0;
    }
    if (holds_data) return con_error("Constraint does not belong to any problem");
    if (state == 0) return con_error("Constraint is not initialized");
    if (!owned_by((const problem_s *)c->payload, p)) return con_error("Constraint is from a different problem");
    *index = (int)c->index;
    return 0;
}

int resolve_sos_index(problem_s *p, PyObject *obj, int *index) {
    sos_s *s = (sos_s *)obj;
    if (s->owner == QPY_DELETED_OWNER) return con_error("SOS has been deleted from the problem");
    if (s->owner) {
        if (!owned_by(s->owner, p)) return con_error("SOS is from a different problem");
        *index = (int)(uint32_t)s->index;
        return 0;
    }
    if (s->index == 0) return con_error("SOS is not initialized");
    if (lookup(p->sos_idmap, (uint64_t)s->index, index) < 0) return con_error("SOS does not belong to this problem");
    return 0;
}

int qpy_model_object_index(problem_s *p, PyObject *obj, int kind, int *index, const char *context) {
    static PyTypeObject *const types[] = {&qpy_constraint_Type, &qpy_var_Type, &qpy_sos_Type};
    if (!Py_IS_TYPE(obj, types[kind])) return 0;
    if (!index) return 1;
    int rc = kind == QPY_KIND_COL   ? resolve_var_index(p, obj, index, context)
             : kind == QPY_KIND_ROW ? resolve_con_index(p, obj, index)
                                    : resolve_sos_index(p, obj, index);
    return rc < 0 ? -1 : 1;
}

PyObject *qpy_problem_objects(problem_s *p, int kind) {
    return kind == QPY_KIND_COL ? problem_varlist(p) : kind == QPY_KIND_ROW ? p->conlist : p->soslist;
}
