// The unlinked-mode argument of the deprecated row and column methods and
// the var objects they create for new columns, linked or free-standing.
#include "legacy/legacy.h"

#include <cstring>
#include <memory>

static bool has_unlinked_map(const problem_s *p) { return p->var_idmap || p->con_idmap || p->sos_idmap; }

static bool holds_linked_objects(const problem_s *p) {
    return (PyList_GET_SIZE(p->varlist) > 0 && !p->var_idmap) || (PyList_GET_SIZE(p->conlist) > 0 && !p->con_idmap) ||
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
        if (PyList_Append(p->varlist, obj.ptr()) < 0) return -1;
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
