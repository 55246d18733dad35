// Deleting rows, columns or sets together with their model objects, so that the object
// lists and the solver stay in step; the adders use it to undo a failed addition.
#include "problem/problem_model.h"

#include <algorithm>

static uint64_t object_key(PyObject *o, int kind) {
    switch (kind) {
    case 0: return ((uint64_t)((constraint_s *)o)->index_hi << 32) | ((constraint_s *)o)->index;
    case 1: return var_key((var_s *)o);
    default: return (uint64_t)((sos_s *)o)->index;
    }
}

static void mark_deleted(PyObject *o, int kind) {
    switch (kind) {
    case 0: {
        constraint_s *c = (constraint_s *)o;
        c->payload = QPY_DELETED_OWNER;
        c->index = 0, c->index_hi = 0;
        con_set_state(c, 2);
        break;
    }
    case 1: ((var_s *)o)->owner = QPY_DELETED_OWNER, ((var_s *)o)->index = 0, ((var_s *)o)->index_hi = 0; break;
    default: ((sos_s *)o)->owner = QPY_DELETED_OWNER, ((sos_s *)o)->index = 0; break;
    }
}

static void renumber(PyObject *o, int kind, int pos) {
    switch (kind) {
    case 0: ((constraint_s *)o)->index = (uint32_t)pos; break;
    case 1: ((var_s *)o)->index = (uint32_t)pos; break;
    default: ((sos_s *)o)->index = pos; break;
    }
}

int problem_deleteIndices(problem_s *p, std::vector<int> idx, PyObject *list, rowcolmap *map, int kind, bool sized) {
    Py_ssize_t n = PyList_GET_SIZE(list);
    // Positions outside the list: the array methods (sized) leave the verdict to the library, so a
    // busy problem reports busy and a bad index the library's own error; the others refuse here.
    bool outside = false;
    for (int i : idx) outside = outside || i < 0 || i >= n;
    if (outside && !sized) return qpy_model_err("Index out of range");
    // Sorted and without repeats before the library sees them.
    std::sort(idx.begin(), idx.end());
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
    if (idx.empty() && !sized) return 0;
    int m = (int)idx.size();
    const int *ind = idx.data();
    // Deleted variables that blocks of terms may still name stay alive in var_keep while any
    // such block holds it (emptied once none does).
    problem_s *user = problem_user(p);
    if (kind == 1) problem_vars_dropping(p);
    if (kind == 1 && list == user->varlist_ && user->var_keep) {
        PyObject *keep = user->var_keep;
        if (Py_REFCNT(keep) > 1) {
            for (int i : idx)
                if (PyList_Append(keep, PyList_GET_ITEM(list, i)) < 0) return -1;
        } else if (PyList_GET_SIZE(keep) > 0 && PyList_SetSlice(keep, 0, PyList_GET_SIZE(keep), nullptr) < 0) {
            return -1;
        }
    }
    static int (*const sized_fns[])(QLVOprob, int, const int *, int64_t) = {
        QLVOdelrows_witharraysizes, QLVOdelcols_witharraysizes, QLVOdelsets_witharraysizes};
    int rc = sized       ? qpy_call(sized_fns[kind], nullptr, p, m, ind, (int64_t)m)
             : kind == 0 ? QPY_CALL(QLVOdelrows, p, m, ind)
             : kind == 1 ? QPY_CALL(QLVOdelcols, p, m, ind)
                         : QPY_CALL(QLVOdelsets, p, m, ind);
    if (rc < 0) return -1;
    if (outside) return qpy_model_err("Index out of range");  // the library took what the lists do not hold
    if (idx.empty()) return 0;
    problem_transferAfterDelete(p, kind, idx);
    // Compact from the first deleted position: survivors move down and take their new
    // positions as indices (or map entries); deleted linked objects are marked.
    std::vector<PyObject *> gone;
    Py_ssize_t w = idx[0];
    size_t k = 0;
    for (Py_ssize_t r = idx[0]; r < n; ++r) {
        PyObject *o = PyList_GET_ITEM(list, r);
        if (k < idx.size() && idx[k] == r) {
            ++k;
            if (map)
                rowcolmap_del(map, object_key(o, kind));
            else
                mark_deleted(o, kind);
            gone.push_back(o);
            continue;
        }
        if (map)
            rowcolmap_set(map, object_key(o, kind), w);
        else
            renumber(o, kind, (int)w);
        PyList_SET_ITEM(list, w, o);
        ++w;
    }
    // The deleted objects' references move to the tail, which is then cut.
    for (PyObject *o : gone) PyList_SET_ITEM(list, w++, o);
    if (PyList_SetSlice(list, n - m, n, nullptr) < 0) return -1;
    return 0;
}

int problem_deleteRange(problem_s *p, int first, int last, PyObject *list, rowcolmap *map, int kind) {
    if (last < first) return 0;
    std::vector<int> idx;
    for (int i = first; i <= last; ++i) idx.push_back(i);
    return problem_deleteIndices(p, std::move(idx), list, map, kind);
}
