// The unlinked-mode argument of the deprecated row and column methods, the var and constraint objects
// they create for new columns and rows, linked or free-standing, the names and types they give them, and
// the removal of objects whose rows or columns the library did not keep.
#include "legacy/legacy.h"

#include "problem/problem_model.h"

#include <cstring>
#include <memory>

static bool has_unlinked_map(const problem_s *p) { return p->var_idmap || p->con_idmap || p->sos_idmap; }

static bool holds_linked_objects(const problem_s *p) {
    return (problem_varcount((problem_s *)p) > 0 && !p->var_idmap) || (PyList_GET_SIZE(p->conlist) > 0 && !p->con_idmap) ||
           (PyList_GET_SIZE(p->soslist) > 0 && !p->sos_idmap);
}

int check_unlinked_arg(problem_s *p, PyObject *value, int *unlinked) {
    if (!value || value == Py_None) {
        *unlinked = has_unlinked_map(p) ? 1 : 0;
        return 0;
    }
    if (!PyBool_Check(value)) {
        PyErr_SetString(qpy_model_exc, "The unlinked argument must be a Boolean value");
        return -1;
    }
    if (value == Py_True) {
        if (holds_linked_objects(p)) {
            PyErr_SetString(qpy_model_exc,
                            "Argument unlinked=True not permitted: the problem already contains linked objects");
            return -1;
        }
        if (warnDeprec(9, 5, "unlinked variables and constraints are deprecated") != 0) return -1;
        *unlinked = 1;
        return 0;
    }
    if (has_unlinked_map(p)) {
        PyErr_SetString(qpy_model_exc,
                        "Argument unlinked=False not permitted: the problem already contains unlinked objects");
        return -1;
    }
    *unlinked = 0;
    return 0;
}

static int model_error(const char *text) {
    PyErr_SetString(qpy_model_exc, text);
    return -1;
}

// Type code of a variable-type character, -1 for any other character.
static int vartype_of(char c) {
    static const char codes[] = "CBISRP";
    const char *at = c ? strchr(codes, c) : nullptr;
    return at ? (int)(at - codes) : -1;
}

// Type character and limit of every new column from the entity arrays.
struct column_entities {
    std::unique_ptr<char[]> types;
    std::unique_ptr<double[]> limits;
};

static int build_entities(column_entities &e, int n, int nentities, const int *entcols, const char *enttypes,
                          const double *entlimits) {
    e.types.reset(new (std::nothrow) char[(size_t)n]);
    if (entlimits) e.limits.reset(new (std::nothrow) double[(size_t)n]);
    if (!e.types || (entlimits && !e.limits)) {
        PyErr_NoMemory();
        return -1;
    }
    memset(e.types.get(), 'C', (size_t)n);
    for (int i = 0; entlimits && i < n; ++i) e.limits[(size_t)i] = -1e20;
    for (int k = 0; k < nentities; ++k) {
        // Positions come from the caller's arrays: one outside the new
        // columns would be written beyond these arrays.
        if (entcols[k] < 0 || entcols[k] >= n) {
            PyErr_Format(qpy_interf_exc, "Index out of range: %ld", (long)entcols[k]);
            return -1;
        }
        e.types[(size_t)entcols[k]] = enttypes[k];
        if (entlimits) e.limits[(size_t)entcols[k]] = entlimits[k];
    }
    return 0;
}

// Type character of new column i from the type list or the entity arrays.
static int column_type(PyObject *types, column_entities &e, int i, char *c) {
    if (types) {
        nb::object item = nb::steal(PySequence_GetItem(types, i));
        if (!item) return -1;
        Py_ssize_t len = 0;
        const char *s = PyUnicode_Check(item.ptr()) ? PyUnicode_AsUTF8AndSize(item.ptr(), &len) : nullptr;
        if (!s || len != 1) {
            PyErr_Clear();
            return model_error("Incorrect variable type");
        }
        *c = s[0];
        return 0;
    }
    *c = e.types[(size_t)i];
    return 0;
}

int addColsAsVariables(problem_s *p, PyObject *names, PyObject *types, int nentities, const int *entcols,
                       const char *enttypes, const double *entlimits, int first, int n, int unlinked) {
    if (names == Py_None) names = nullptr;
    if (types == Py_None) types = nullptr;
    if (names && PySequence_Size(names) != n) {
        PyErr_Clear();
        return model_error("Incorrect length of variable name list");
    }
    if (types && PySequence_Size(types) != n) {
        PyErr_Clear();
        return model_error("Incorrect length of variable type list");
    }
    if (n < 1) return 0;
    PyObject *vars = problem_varlist(p);  // the new ones come after every variable owed
    if (!vars) return -1;
    bool entities = enttypes && entcols && nentities > 0;
    column_entities e;
    if (unlinked && !types && entities && build_entities(e, n, nentities, entcols, enttypes, entlimits) < 0) return -1;
    for (int i = 0; i < n; ++i) {
        nb::object obj = nb::steal(qpy_var_Type.tp_alloc(&qpy_var_Type, 0));
        if (!obj) return -1;
        var_s *v = (var_s *)obj.ptr();
        if (unlinked) {
            uint64_t id = qlv_py_env.var_serial++ & 0xffffffffffffULL;
            v->index = (uint32_t)id;
            v->index_hi = (uint16_t)(id >> 32);
            if (names) {
                nb::object name = nb::steal(PySequence_GetItem(names, i));
                if (!name || set_var_name(v, name.ptr()) < 0) return -1;
            }
            if (types || entities) {
                char c = 'C';
                if (column_type(types, e, i, &c) < 0) return -1;
                int code = vartype_of(c);
                if (code < 0) return model_error("Incorrect variable type");
                set_var_type_unlinked(v, code);
                if (!types && e.limits && e.limits[(size_t)i] > -1e20 &&
                    set_var_thold_unlinked(v, e.limits[(size_t)i]) < 0)
                    return -1;
            }
        }
        if (PyList_Append(vars, obj.ptr()) < 0) return -1;
        if (!unlinked) {
            v->owner = p;
            v->index = (uint32_t)(first + i);
            v->index_hi = 0;
            continue;
        }
        if (!p->var_idmap && !(p->var_idmap = rowcolmap_new())) return model_error("Could not amend variable map");
        if (rowcolmap_set(p->var_idmap, var_key(v), first + i) != 0) return model_error("Could not amend variable map");
    }
    return 0;
}

/* Rows: their constraint objects and names. */

int create_row_objects(problem_s *p, PyObject *names, int first, int count, int unlinked) {
    if (count < 1) return 0;
    if (!unlinked) {
        QPY_TRY {
            ConstraintManager m(p);
            m.addObjs(count);
            m.commit();
            return 0;
        }
        QPY_CATCH(-1)
    }
    for (int i = 0; i < count; ++i) {
        nb::object obj = nb::steal(qpy_constraint_Type.tp_alloc(&qpy_constraint_Type, 0));
        if (!obj) return -1;
        nb::object name;
        if (names && !(name = nb::steal(PySequence_GetItem(names, i)))) return -1;
        constraint_s *c = (constraint_s *)obj.ptr();
        if (constraint_init_internal(c, -1e20, 1e20, nullptr, name.ptr()) < 0) return -1;
        // Each free-standing row takes its own serial id: the map finds rows by it.
        uint64_t id = qlv_py_env.con_serial++ & 0xffffffffffffULL;
        c->index = (uint32_t)id;
        c->index_hi = (uint16_t)(id >> 32);
        con_set_state(c, 1);
        if (PyList_Append(p->conlist, obj.ptr()) < 0) return -1;
        if ((!p->con_idmap && !(p->con_idmap = rowcolmap_new())) || rowcolmap_set(p->con_idmap, id, first + i) != 0) {
            PyErr_SetString(qpy_interf_exc, "Internal error -- Could not amend constraint map");
            return -1;
        }
    }
    return 0;
}

int add_new_row_names(problem_s *p, PyObject *names, int first, int count) {
    if (!names || names == Py_None || count < 1) return 0;
    std::vector<char> buffer;
    if (conv_names2arr(names, count, buffer) < 0) return -1;
    return QPY_CALL(QLVOaddnames, p, kQlvoNamesRows, buffer.data(), first, first + count - 1);
}

int add_new_col_names_types(problem_s *p, PyObject *names, const char *types, int first, int count) {
    if (count < 1) return 0;
    if (names && names != Py_None) {
        std::vector<char> buffer;
        if (conv_names2arr(names, count, buffer) < 0 ||
            QPY_CALL(QLVOaddnames, p, kQlvoNamesCols, buffer.data(), first, first + count - 1) < 0)
            return -1;
    }
    if (!types) return 0;
    std::vector<int> cols((size_t)count);
    for (int i = 0; i < count; ++i) cols[(size_t)i] = first + i;
    return QPY_CALL(QLVOchgcoltype, p, count, cols.data(), types);
}

/* Objects appended for an addition that may fail. */

static rowcolmap *&kind_map(problem_s *p, int kind) { return kind == 0 ? p->con_idmap : p->var_idmap; }
// The variable list as the legacy column methods leave it: every variable made (they make the owed
// ones before anything else).
static PyObject *kind_list(problem_s *p, int kind) { return kind == 0 ? p->conlist : p->varlist_; }

qlg_new_objects::qlg_new_objects(problem_s *p, int kind)
    : p_(p), kind_(kind), start_(PyList_GET_SIZE(kind_list(p, kind))), had_map_(kind_map(p, kind) != nullptr) {}

// Never throws: the pending error is kept.
qlg_new_objects::~qlg_new_objects() {
    if (kept_) return;
    PyObject *list = kind_list(p_, kind_);
    Py_ssize_t extra = PyList_GET_SIZE(list) - start_;
    if (extra <= 0) return;
    PyObject *pending = PyErr_GetRaisedException();
    rowcolmap *&map = kind_map(p_, kind_);
    for (Py_ssize_t i = start_; i < PyList_GET_SIZE(list); ++i) {
        PyObject *o = PyList_GET_ITEM(list, i);
        bool isvar = Py_IS_TYPE(o, &qpy_var_Type);
        uint64_t key =
            isvar ? var_key((var_s *)o) : ((uint64_t)((constraint_s *)o)->index_hi << 32) | ((constraint_s *)o)->index;
        if (map) {
            rowcolmap_del(map, key);
        } else if (isvar) {  // linked objects must not name columns the library never made
            ((var_s *)o)->owner = QPY_DELETED_OWNER, ((var_s *)o)->index = 0;
        } else {
            ((constraint_s *)o)->payload = QPY_DELETED_OWNER, ((constraint_s *)o)->index = 0;
        }
    }
    if (map && !had_map_) rowcolmap_free(&map);
    if (qpy_shrinkList(list, extra) < 0) PyErr_Clear();
    PyErr_SetRaisedException(pending);
}

void qlg_remove_added(problem_s *p, int first, int end, int kind) {
    PyObject *pending = PyErr_GetRaisedException();
    if (end > first && delStuffInternal(p, first, end - 1, nullptr, kind_list(p, kind), kind_map(p, kind), kind) < 0)
        PyErr_Clear();
    PyErr_SetRaisedException(pending);
}
