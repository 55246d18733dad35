// The deprecation wrappers of the lower-case methods and their method-table rows, generated
// from the one table in names.def.
#include "legacy/body.h"

#include "model/problem_link.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

// Each row's body, and its keyword table (weak: null for a body that parses by steps of its own).
#define LB(fn)                                                                  \
    PyObject *qlg_body_##fn(PyObject *self, PyObject *args, PyObject *kwargs); \
    extern const qlg_desc qlg_desc_##fn __attribute__((weak));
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

#define LB(fn) &qlg_desc_##fn
#define NB nullptr
#define QLEGACY_P(name, message, doc, cbview, body) body,
#define QLEGACY_B(name, message, doc, cbview, body) body,
static const qlg_desc *const legacy_descs[] = {
#include "legacy/names.def"
};
#undef LB
#undef NB
#undef QLEGACY_P
#undef QLEGACY_B
static_assert(sizeof(legacy_descs) / sizeof(legacy_descs[0]) == legacy_count);

// The call with the current keywords, for the docstring's Synopsis ("" when the body has no descriptor).
static std::string legacy_call(const qpy_legacy_row &r, const qlg_desc *d) {
    std::string args;
    if (!strncmp(r.name, "addcb", 5) || !strncmp(r.name, "setcb", 5)) {
        args = "callback, data=None, priority=0";
    } else if (!strncmp(r.name, "removecb", 8)) {
        args = "callback=None, data=None";
    } else if (!d) {
        return "";
    } else {
        for (int k = 0; k < QLG_MAX_ARGS && d->args[k].kw; ++k) {
            const qlg_arg &a = d->args[k];
            args += (k ? ", " : "") + std::string(a.kw);
            if (d->opt < 0 || k < d->opt) continue;
            char dflt[32] = "None";  // arrays, lists and objects left out
            if (a.kind == QLG_INT || a.kind == QLG_INT64)
                snprintf(dflt, sizeof dflt, "%.0f", a.dflt);
            else if (a.kind == QLG_DBL)
                snprintf(dflt, sizeof dflt, a.dflt == std::floor(a.dflt) ? "%.1f" : "%g", a.dflt);
            else if (a.kind == QLG_STR)
                snprintf(dflt, sizeof dflt, "''");  // None is refused: left out is the empty text
            args += std::string("=") + dflt;
        }
    }
    return std::string(r.branchobj ? "branchobj." : "problem.") + r.name + "(" + args + ")";
}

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
    static std::deque<std::string> docs;  // the texts the rows point at, kept for good
    size_t np = 0, nb = 0;
    for (size_t i = 0; i < legacy_count; ++i) {
        const qpy_legacy_row &r = legacy_rows[i];
        if (!r.body) continue;
        std::string call = legacy_call(r, legacy_descs[i]);
        docs.push_back(call.empty() ? std::string(r.doc) : std::string(r.doc) + "\nSynopsis:\n  " + call);
        PyMethodDef def = {r.name, wrappers[i], METH_VARARGS | METH_KEYWORDS, docs.back().c_str()};
        if (r.branchobj)
            qpy_branchobj_legacy_methods[nb++] = def;
        else
            qpy_problem_legacy_methods[np++] = def;
    }
    return 0;
}

[[maybe_unused]] static const int legacy_tables_filled = fill_tables(std::make_index_sequence<legacy_count>{});
