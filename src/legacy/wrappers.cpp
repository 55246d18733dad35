// The deprecation wrappers of the lower-case methods and their method-table rows, generated
// from the one table in names.def.
#include "legacy/legacy.h"

#include "model/problem_link.h"

#include <utility>

#define LB(fn) PyObject *qlg_body_##fn(PyObject *self, PyObject *args, PyObject *kwargs);
#define NB
#define QLEGACY_P(name, message, doc, cbview, body) body
#define QLEGACY_B(name, message, doc, cbview, body) body
#include "legacy/names.def"
#undef LB
#undef NB
#undef QLEGACY_P
#undef QLEGACY_B

#define QLEGACY_REMOVED "will be removed in a future release."
#define QLEGACY_PURPOSE "Purpose:\nThis subroutine is deprecated and will be removed in a future release. "
#define LB(fn) qlg_body_##fn
#define NB nullptr
#define QLEGACY_P(name, message, doc, cbview, body) {#name, message, QLEGACY_PURPOSE doc, cbview, body, false},
#define QLEGACY_B(name, message, doc, cbview, body) {#name, message, QLEGACY_PURPOSE doc, cbview, body, true},
static constexpr qpy_legacy_row legacy_rows[] = {
#include "legacy/names.def"
};
#undef LB
#undef NB
#undef QLEGACY_P
#undef QLEGACY_B

static constexpr size_t legacy_count = sizeof(legacy_rows) / sizeof(legacy_rows[0]);

const qpy_legacy_row *qpy_legacy_rows(size_t *count) {
    *count = legacy_count;
    return legacy_rows;
}

// A callback's view of a problem is in the mode of the problem it stands for (the view holds no id maps).
static bool unlinked_mode(const problem_s *p) {
    if (p->parent) p = p->parent;
    return p->var_idmap || p->con_idmap || p->sos_idmap;
}

// The wrapper of row I: initialised problem, the deprecation warning (none in unlinked mode),
// the second warning on a callback's view, then the body.
template <size_t I> static PyObject *legacy_wrapper(PyObject *self, PyObject *args, PyObject *kwargs) {
    constexpr const qpy_legacy_row &r = legacy_rows[I];
    problem_s *p = r.branchobj ? qpy_branchobj_problem((branchobj_s *)self) : (problem_s *)self;
    if (!p) {
        PyErr_SetString(qpy_model_exc, "Problem is not initialized");
        return nullptr;
    }
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    if (!unlinked_mode(p) && warnDeprec(9, r.branchobj ? 9 : 8, r.message) != 0) return nullptr;
    if (r.cbview && p->parent && warnDeprec(9, 5, r.cbview) != 0) return nullptr;
    return r.body(self, args, kwargs);
}

PyMethodDef qpy_problem_legacy_methods[legacy_count + 1];
PyMethodDef qpy_branchobj_legacy_methods[legacy_count + 1];

// Fills both method-table blocks with the rows that have a body, in table order.
template <size_t... I> static int fill_tables(std::index_sequence<I...>) {
    static const PyCFunction wrappers[] = {QLV_CFUNC(legacy_wrapper<I>)...};
    size_t np = 0, nb = 0;
    for (size_t i = 0; i < legacy_count; ++i) {
        const qpy_legacy_row &r = legacy_rows[i];
        if (!r.body) continue;
        PyMethodDef def = {r.name, wrappers[i], METH_VARARGS | METH_KEYWORDS, r.doc};
        if (r.branchobj)
            qpy_branchobj_legacy_methods[nb++] = def;
        else
            qpy_problem_legacy_methods[np++] = def;
    }
    return 0;
}

[[maybe_unused]] static const int legacy_tables_filled = fill_tables(std::make_index_sequence<legacy_count>{});
