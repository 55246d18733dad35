// problem.addVariable and problem.addVariables: new columns with their var objects
// (linked mode), or free-standing variables added to the problem (unlinked mode).
#include "problem/problem_model.h"

#include <cstring>
#include <string>

static const double kInf = 1e20;

/* ------------------------------------------------------------------ */
/* Small services of the directory                                      */
/* ------------------------------------------------------------------ */

int problem_intAttrib(problem_s *p, int id, int *out) {
    *out = 0;
    return QPY_CALL(QLVOgetintattrib, p, id, out);
}

const char *qpy_nameUTF8(PyObject *name) {
    Py_ssize_t n;
    const char *s = PyUnicode_AsUTF8AndSize(name, &n);
    if (!s) return nullptr;
    if ((Py_ssize_t)strlen(s) != n) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return s;
}

// Deletes columns first.. first+n-1 again after a failed addition; the pending error
// stays (the guarded call sets it aside), only 1056 would add its own.
static void revert_columns(problem_s *p, int first, int n) {
    if (n <= 0) return;
    try {
        std::vector<int> cols(n);
        for (int i = 0; i < n; ++i) cols[i] = first + i;
        QPY_CALL(QLVOdelcols, p, n, (const int *)cols.data());
    } catch (const std::bad_alloc &) {  // the columns stay: memory is short even for their list
    }
}

// Removes the last n items of a list; warns when that fails.
static void shrink_list(PyObject *list, Py_ssize_t n, const char *warning) {
    Py_ssize_t len = PyList_GET_SIZE(list);
    if (n <= 0 || n > len) return;
    PyObject *exc = PyErr_GetRaisedException();
    if (PyList_SetSlice(list, len - n, len, nullptr) < 0) {
        PyErr_Clear();
        PyErr_WarnEx(PyExc_RuntimeWarning, warning, 0);
        PyErr_Clear();
    }
    PyErr_SetRaisedException(exc);
}

/* ------------------------------------------------------------------ */
/* Linked creation                                                      */
/* ------------------------------------------------------------------ */

// Room for a run of n variables (n from kFaultInFrom) before their columns exist: the slabs taken
// ahead, and the pages the run writes (the list's room, out, the slabs) made present at once.
static int prepare_large_run(Py_ssize_t n, PyObject **slots, PyObject **out) {
    try {
        std::vector<std::pair<char *, char *>> pages{{(char *)slots, (char *)(slots + n)},
                                                     {(char *)out, (char *)(out + n)}};
        if (!var_slabs_ahead(n, pages)) {
            PyErr_NoMemory();
            return -1;
        }
        qo_faultInOnThreads(pages);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

// Fills out[0..n-1] with new references to the new variables, their columns added by one library
// call: named when name is given (n == 1), or after their positions in grid when given (n items).
// Room for the variables is made before the columns are added, so that a large run does not fail
// once they exist. On failure no new column is left and out holds nothing.
int create_linked_vars(problem_s *p, PyObject **out, int n, int vartype, double lb, double ub, double threshold,
                       const char *name, const var_grid *grid) {
    if (n == 0) return 0;
    PyObject *vars = problem_varlist(p);  // the variables owed come first
    PyObject **room = vars ? qpy_listRoom(vars, n) : nullptr;
    if (!room || ((size_t)n >= kFaultInFrom && prepare_large_run(n, room, out) < 0)) return -1;
    int first = 0;
    const char coltype = vartype_to_coltype(vartype);
    if ((grid ? QPY_CALL(QLVOaddgridcols, p, coltype, lb, ub, threshold, grid->prefix, grid->ndims, grid->extents,
                         &first)
              : QPY_CALL(QLVOaddtypedcols, p, n, coltype, lb, ub, threshold, name, &first)) < 0) {
        var_slabs_give_back();
        return -1;
    }
    // Made in one pass straight into the list's room (asked again: the list may have grown while the
    // library ran), each with a reference of its own in out.
    PyObject **slots = qpy_listRoom(vars, n);
    Py_ssize_t made = slots ? var_new_linked_run(p, (uint32_t)first, n, slots, out) : 0;
    if (slots) qpy_listFill(vars, made);
    if (made == n) return 0;
    revert_columns(p, first, n);
    for (Py_ssize_t i = 0; i < made; ++i) {
        ((var_s *)out[i])->owner = QPY_DELETED_OWNER;
        ((var_s *)out[i])->index = 0;
        Py_CLEAR(out[i]);
    }
    if (vars) shrink_list(vars, made, "Failed to revert new variable");
    return -1;
}

namespace {
// The keywords of problem.addVariable, in their positional order.
enum { KW_NAME, KW_LB, KW_UB, KW_THRESHOLD, KW_VARTYPE, KW_COUNT };
const char *const kVarKeywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};

struct var_args {
    PyObject *name = Py_None;
    double lb = 0.0, ub = kInf, threshold = 1.0;
    long vartype = 0;
};
}  // namespace

// Slot of keyword kw in kVarKeywords, or -1. Keywords of a call are usually the interned names.
static int var_keyword_slot(PyObject *kw) {
    static PyObject *const *interned = [] {
        static PyObject *names[KW_COUNT];
        for (int k = 0; k < KW_COUNT; ++k)
            if (!(names[k] = PyUnicode_InternFromString(kVarKeywords[k]))) PyErr_Clear();
        return names;
    }();
    for (int k = 0; k < KW_COUNT; ++k)
        if (kw == interned[k]) return k;
    for (int k = 0; k < KW_COUNT; ++k)
        if (PyUnicode_Check(kw) && PyUnicode_CompareWithASCIIString(kw, kVarKeywords[k]) == 0) return k;
    return -1;
}

// The positional tuple and keyword dict of a vectorcall (kwargs stays null without keywords).
static int call_as_tuple_dict(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, nb::object &tuple,
                              nb::object &kwargs) {
    if (!(tuple = nb::steal(PyTuple_New(nargs)))) return -1;
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple.ptr(), i, Py_NewRef(args[i]));
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nkw == 0) return 0;
    if (!(kwargs = nb::steal(PyDict_New()))) return -1;
    for (Py_ssize_t i = 0; i < nkw; ++i)
        if (PyDict_SetItem(kwargs.ptr(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) return -1;
    return 0;
}

// The arguments of addVariable(name, lb, ub, threshold, vartype), converted in that order as
// PyArg_ParseTupleAndKeywords("|Odddl") does. Anything unusual (unknown or repeated keywords, too
// many arguments) goes through that parser itself, for its own messages.
static int parse_var_args(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, var_args &a) {
    PyObject *slot[KW_COUNT] = {};
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    bool usual = nargs <= KW_COUNT;
    for (Py_ssize_t i = 0; usual && i < nargs; ++i) slot[i] = args[i];
    for (Py_ssize_t i = 0; usual && i < nkw; ++i) {
        int k = var_keyword_slot(PyTuple_GET_ITEM(kwnames, i));
        if (k < 0 || slot[k])
            usual = false;
        else
            slot[k] = args[nargs + i];
    }
    if (!usual) {
        nb::object tuple, kwargs;
        if (call_as_tuple_dict(args, nargs, kwnames, tuple, kwargs) < 0) return -1;
        return PyArg_ParseTupleAndKeywords(tuple.ptr(), kwargs.ptr(), "|Odddl", (char **)kVarKeywords, &a.name, &a.lb,
                                           &a.ub, &a.threshold, &a.vartype)
                   ? 0
                   : -1;
    }
    if (slot[KW_NAME]) a.name = slot[KW_NAME];
    double *dbl[] = {&a.lb, &a.ub, &a.threshold};
    for (int k = KW_LB; k <= KW_THRESHOLD; ++k)
        if (slot[k]) {
            double x = PyFloat_AsDouble(slot[k]);
            if (x == -1.0 && PyErr_Occurred()) return -1;
            *dbl[k - KW_LB] = x;
        }
    if (slot[KW_VARTYPE]) {
        long t = PyLong_AsLong(slot[KW_VARTYPE]);
        if (t == -1 && PyErr_Occurred()) return -1;
        a.vartype = t;
    }
    return 0;
}

static PyObject *problem_addVariableLinked(problem_s *p, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    if (problem_isUnlinked(p))
        return qpy_model_err("Cannot use problem.addVariable to create linked variables: this problem already "
                             "contains unlinked objects"),
               nullptr;
    var_args a;
    if (parse_var_args(args, nargs, kwnames, a) < 0) return nullptr;
    PyObject *name = a.name;
    if (name != Py_None && !PyUnicode_Check(name)) {
        nb::object tuple, kwargs;
        if (call_as_tuple_dict(args, nargs, nullptr, tuple, kwargs) < 0) return nullptr;
        PyObject *first_raw = nullptr;  // the walk's callback stores a new reference here
        int walked = walkNestedObjects(p, tuple.ptr(), recordFirstLeafType, &first_raw, 32);
        nb::object first = nb::steal(first_raw);
        if (walked < 0) return nullptr;
        bool is_var = first.ptr() == (PyObject *)&qpy_var_Type;
        return qpy_model_err(is_var ? "Cannot use problem.addVariable to add existing variables to the problem"
                                    : "Variable name must be a string"),
               nullptr;
    }
    double lb = a.lb, ub = a.ub;
    long vartype = a.vartype;
    if (vartype == 1 && ub == kInf) ub = 1.0;
    if (vartype < INT32_MIN || vartype > INT32_MAX) vartype = -1;
    if (validate_var_bounds((int)vartype, &lb, &ub, a.threshold) < 0) return nullptr;
    // The name is checked before the column exists, so a bad name changes nothing.
    const char *cname = name == Py_None ? nullptr : qpy_nameUTF8(name);
    if (name != Py_None && !cname) return nullptr;
    PyObject *obj = nullptr;
    if (create_linked_vars(p, &obj, 1, (int)vartype, lb, ub, a.threshold, cname, nullptr) < 0) return nullptr;
    return obj;
}

/* ------------------------------------------------------------------ */
/* Free-standing variables                                              */
/* ------------------------------------------------------------------ */

int check_can_add_unlinked_var(var_s *v) {
    if (v->owner == QPY_DELETED_OWNER) return qpy_model_err("Deleted variables cannot be re-used");
    if (v->owner) return qpy_model_err("Linked variables cannot be added to another problem");
    if (var_key(v) == 0) return qpy_model_err("Variable is not initialized");
    if ((v->typebits & VAR_ADDED_BIT) && warnDeprec(9, 5, "do not share variables between several problems")) return -1;
    return 0;
}

namespace {
// One call's worth of free-standing variables, and what the call changed so far.
struct existing_vars_collect {
    int first = 0;
    std::vector<char> types;
    std::vector<double> lbs, ubs, thresholds;
    std::string names;             // NUL-terminated names back to back
    std::vector<uint64_t> mapped;  // ids entered into var_idmap
    std::vector<var_s *> marked;   // variables whose added bit this call set
    Py_ssize_t appended = 0;       // items appended to varlist
};
}  // namespace

static int collectExistingVariable(void *ctx, PyObject *leaf, void *data) {
    problem_s *p = (problem_s *)ctx;
    existing_vars_collect &b = *(existing_vars_collect *)data;
    if (!Py_IS_TYPE(leaf, &qpy_var_Type)) {
        PyErr_SetString(qpy_interf_exc, "Incorrect objects added as variables to problem");
        return -1;
    }
    var_s *v = (var_s *)leaf;
    if (check_can_add_unlinked_var(v) < 0) return -1;
    uint64_t key = var_key(v);
    if (p->var_idmap && rowcolmap_has(p->var_idmap, key)) {
        PyErr_SetString(qpy_interf_exc, "Variable already added to problem");
        return -1;
    }
    int vt = get_var_type_unlinked(v);
    double lb = get_var_lbound_unlinked(v), ub = get_var_ubound_unlinked(v), th = get_var_thold_unlinked(v);
    if (validate_var_bounds(vt, &lb, &ub, th) < 0) return -1;
    nb::object name = nb::steal(get_var_name(v));
    if (!name) return -1;
    const char *cname = qpy_nameUTF8(name.ptr());
    if (!cname) return -1;
    PyObject *vars = problem_varlist(p);
    if (!vars || PyList_Append(vars, leaf) < 0) return -1;
    b.appended++;
    if (!p->var_idmap && !(p->var_idmap = rowcolmap_new())) return qpy_model_err("Could not amend variable map");
    if (rowcolmap_set(p->var_idmap, key, b.first + (int64_t)b.types.size()) != 0)
        return qpy_model_err("Could not amend variable map");
    b.mapped.push_back(key);
    if (!(v->typebits & VAR_ADDED_BIT)) {
        v->typebits |= VAR_ADDED_BIT;
        b.marked.push_back(v);
    }
    char ct = vartype_to_coltype(vt);
    b.types.push_back(ct);
    b.lbs.push_back(lb);
    b.ubs.push_back(ub);
    if (ct == 'S' || ct == 'R' || ct == 'P') b.thresholds.push_back(th);
    b.names.append(cname);
    b.names.push_back('\0');
    return 0;
}

PyObject *problem_addExistingVariables(problem_s *p, PyObject *args) {
    if (problem_hasLinkedObjects(p))
        return qpy_model_errp("Cannot use problem.addVariable to add existing variables to the problem");
    existing_vars_collect b;
    if (problem_intAttrib(p, QLVO_ORIGINALCOLS, &b.first) < 0) return nullptr;
    if (!args || PyTuple_GET_SIZE(args) == 0) {
        if (warnDeprec(9, 5, "problem.addVariable() with no arguments on an unlinked problem has no effect"))
            return nullptr;
        Py_RETURN_NONE;
    }
    int n = 0, added = 0;
    std::vector<int64_t> zeros;
    std::vector<int> cols;
    if (walkNestedObjects(p, args, collectExistingVariable, &b, 32) != 0) goto undo;
    n = (int)b.types.size();
    if (n == 0) Py_RETURN_NONE;
    // One zeroed block serves as the objective coefficients (0.0) and the column starts (0).
    zeros.assign((size_t)n + 1, 0);
    cols.resize(n);
    for (int i = 0; i < n; ++i) cols[i] = b.first + i;
    if (QPY_CALL(QLVOaddcols64, p, n, (int64_t)0, (const double *)zeros.data(), (const int64_t *)zeros.data(),
                 (const int *)nullptr, (const double *)nullptr, (const double *)b.lbs.data(),
                 (const double *)b.ubs.data()) < 0)
        goto undo;
    added = n;
    if (QPY_CALL(QLVOchgcoltype, p, n, (const int *)cols.data(), (const char *)b.types.data()) < 0) goto undo;
    if (QPY_CALL(QLVOaddnames, p, 2, b.names.data(), b.first, b.first + n - 1) < 0) goto undo;
    if (!b.thresholds.empty()) {
        std::vector<int> sc;
        for (int i = 0; i < n; ++i)
            if (b.types[i] == 'S' || b.types[i] == 'R' || b.types[i] == 'P') sc.push_back(cols[i]);
        if (QPY_CALL(QLVOchgglblimit, p, (int)sc.size(), (const int *)sc.data(), (const double *)b.thresholds.data()) <
            0)
            goto undo;
    }
    {
        std::vector<int> bc;
        std::vector<char> bt;
        std::vector<double> bv;
        for (int i = 0; i < n; ++i)
            if (b.types[i] == 'B' && (b.lbs[i] != 0.0 || b.ubs[i] != 1.0)) {
                bc.push_back(cols[i]), bt.push_back('L'), bv.push_back(b.lbs[i]);
                bc.push_back(cols[i]), bt.push_back('U'), bv.push_back(b.ubs[i]);
            }
        if (!bc.empty() && QPY_CALL(QLVOchgbounds, p, (int)bc.size(), (const int *)bc.data(), (const char *)bt.data(),
                                    (const double *)bv.data()) < 0)
            goto undo;
    }
    Py_RETURN_NONE;

undo:
    // Leaves the problem as it was: columns, list entries, map entries and added bits.
    revert_columns(p, b.first, added);
    for (uint64_t key : b.mapped) rowcolmap_del(p->var_idmap, key);
    for (var_s *v : b.marked) v->typebits &= (uint8_t)~VAR_ADDED_BIT;
    shrink_list(p->varlist_, b.appended, "Failed to revert new variable");
    if (p->var_idmap && problem_varcount(p) == 0 && b.first == 0) rowcolmap_free(&p->var_idmap);
    return nullptr;
}

/* ------------------------------------------------------------------ */
/* Python methods                                                       */
/* ------------------------------------------------------------------ */

static PyObject *qpy_problem_addVariable(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        bool linked = (kwnames && PyTuple_GET_SIZE(kwnames) > 0) ||
                      (nargs > 0 && (PyUnicode_Check(args[0]) || args[0] == Py_None)) ||
                      (!problem_isUnlinked(p) && (problem_hasLinkedObjects(p) || (problem_isEmpty(p) && nargs == 0)));
        PyObject *r;
        if (linked) {
            r = problem_addVariableLinked(p, args, nargs, kwnames);
        } else {
            nb::object tuple, kwargs;
            r = call_as_tuple_dict(args, nargs, nullptr, tuple, kwargs) < 0
                    ? nullptr
                    : problem_addExistingVariables(p, tuple.ptr());
        }
        setQlvoErrIfNull(self, r);
        return r;
    }
    QPY_CATCH(nullptr)
}

// Multi-index creation belongs to the multi-index module; until it is linked in,
// addVariables with indices says so.
__attribute__((weak)) PyObject *add_variables_common(PyObject *, PyObject *, problem_s *) {
    PyErr_SetString(PyExc_NotImplementedError, "problem.addVariables with index sets is not available yet");
    return nullptr;
}

static PyObject *qpy_problem_addVariables(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    if (nargs == 0) return qpy_problem_addVariable(self, args, nargs, kwnames);
    problem_s *p = (problem_s *)self;
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    QPY_TRY {
        nb::object tuple, kwargs;
        if (call_as_tuple_dict(args, nargs, kwnames, tuple, kwargs) < 0) return nullptr;
        return add_variables_common(tuple.ptr(), kwargs.ptr(), p);
    }
    QPY_CATCH(nullptr)
}

PyDoc_STRVAR(addVariable_doc,
             "addVariable(name=None, lb=0, ub=quelvo.infinity, threshold=1, vartype=quelvo.continuous)\n"
             "Adds one variable (a new column) and returns it. Given free-standing variables instead,\n"
             "adds those to the problem and returns None.");
PyDoc_STRVAR(addVariables_doc, "addVariables(*indices, name=..., lb=..., ub=..., threshold=..., vartype=...)\n"
                               "Without indices, as addVariable; with index sets, one variable per combination.");

PyMethodDef qpy_problem_addvar_methods[] = {
    {"addVariable", QLV_CFUNC(qpy_problem_addVariable), METH_FASTCALL | METH_KEYWORDS, addVariable_doc},
    {"addVariables", QLV_CFUNC(qpy_problem_addVariables), METH_FASTCALL | METH_KEYWORDS, addVariables_doc},
    {nullptr, nullptr, 0, nullptr}};
