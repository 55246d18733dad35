// problem.addConstraint: constraints checked, encoded into one batch of rows and sent
// with one add-rows call (plus names and quadratic matrices), all or nothing per call.
#include "problem/problem_model.h"

#include "model/model_internal.h"

#include "runtime/numpy_api.h"

#include <tsl/robin_set.h>

#include <algorithm>
#include <cstring>
#include <string>

static const double kInf = 1e20;
// Linear entries past which a batch is sent: the arrays of a large call are reused from one
// batch to the next instead of holding the whole call (the library's row store grows per batch).
static const size_t kBatchEntries = 1 << 16;

/* ------------------------------------------------------------------ */
/* The free-standing layout of a constraint                             */
/* ------------------------------------------------------------------ */
// A free-standing constraint keeps 8-byte slots: slot 0 its body, the name slot
// (flag bits 8-10) its name; they are read here when the constraint joins a problem.

static inline PyObject **con_slots(constraint_s *c) { return (PyObject **)c->payload; }
static inline bool con_is_free(constraint_s *c) {
    return c->payload && c->payload != (void *)QPY_DELETED_OWNER && con_slotcount(c) > 0;
}
static inline bool con_is_linked(constraint_s *c) {
    return c->payload && c->payload != (void *)QPY_DELETED_OWNER && con_slotcount(c) == 0;
}
static PyObject *con_stored_name(constraint_s *c) {  // borrowed or null
    int k = (c->flags & CON_NAME_MASK) >> CON_NAME_SHIFT;
    return con_is_free(c) && k ? con_slots(c)[k] : nullptr;
}

void problem_linkConstraint(problem_s *p, constraint_s *c, int row) {
    PyObject *body, *other, *name = con_stored_name(c);
    void *block = con_is_free(c) ? c->payload : nullptr;
    con_body_refs(c, &body, &other);
    c->payload = p;  // not owned: the problem owns its constraints through conlist
    c->index = (uint32_t)row;
    c->index_hi = 0;
    c->flags = (uint16_t)(c->flags & 0xc000);
    con_set_state(c, 2);
    con_slots_release(c, block);
    Py_XDECREF(body);
    Py_XDECREF(other);
    Py_XDECREF(name);
}

// The row type, right-hand side (added to *rhs) and range of the bounds lb and ub.
static void rhs_sense(double lb, double ub, char *type, double *rhs, double *range) {
    bool lf = lb > -kInf, uf = ub < kInf;
    *range = 0.0;
    if (lf && !uf)
        *type = 'G', *rhs += lb;
    else if (lf && ub == lb)
        *type = 'E', *rhs += lb;
    else if (lf && uf)
        *type = 'R', *rhs += ub, *range = ub - lb;
    else if (!lf && !uf)
        *type = 'N';
    else
        *type = 'L', *rhs += ub;
}

void getRhsSense(constraint_s *c, char *type, double *rhs, double *range) {
    rhs_sense(get_con_lbound_unlinked(c), get_con_ubound_unlinked(c), type, rhs, range);
}

/* ------------------------------------------------------------------ */
/* Batch                                                                */
/* ------------------------------------------------------------------ */

namespace {
// A constraint whose state or serial the call changed, to be put back on failure.
struct con_before {
    constraint_s *c;
    uint16_t flags;
    uint32_t index;
    uint16_t index_hi;
};

struct constraint_collect_s {
    problem_s *p;
    int first_row = 0;   // rows of the problem before the call
    int sent = 0;        // rows sent by earlier flushes of this call
    bool named = false;  // the rows collected so far carry names
    std::vector<char> types;
    std::vector<double> rhs;
    std::vector<double> rng;  // from the first ranged row on (the others' ranges are not read)
    bool ranged = false;
    // Ranged rows whose lower side rhs - range does not give exactly (a large side rounds the
    // range): the row in the batch and its lower side, given to the library as such.
    std::vector<int> lowrows;
    std::vector<double> lows;
    std::vector<int64_t> starts{0};
    std::vector<std::pair<int, int64_t>> qparts;  // rows with a quadratic part: row, entries
    qpy_rowdata data;         // linear entries, quadratic triplets and nonlinear terms of all rows
    std::vector<int> nlrows;  // row (from the batch's first) of each nonlinear term of data
    std::string names;
    std::vector<con_before> changed;
    std::vector<uint64_t> mapped;                  // ids entered into con_idmap
    Py_ssize_t old_len = 0;                        // constraints of the problem before the call
    // Linked mode: the constraints of this call. Hashed by a mix of the address: the identity
    // hash of std::hash puts constraints allocated one after the other into a few long runs.
    tsl::robin_set<const constraint_s *, qlv_ptr_hash> linking;
    // Set when the call's argument holds nothing but constraints, so that none of the user's
    // code runs until the call ends: a constraint of linked mode then keeps its row in index
    // (put back on failure, its final value on success) instead of entering linking.
    bool marking = false;

    int rows() const { return (int)types.size(); }
    void reset() {
        types.clear(), rhs.clear(), rng.clear(), qparts.clear(), names.clear(), lowrows.clear(), lows.clear();
        starts.assign(1, 0);
        data.clear();
        nlrows.clear();
        named = ranged = false;
    }
};
}  // namespace

static int flushConstraints(constraint_collect_s &b) {
    problem_s *p = b.p;
    int n = b.rows();
    if (n == 0) return 0;
    int first = b.first_row + b.sent;
    const double *rng = b.ranged ? b.rng.data() : nullptr;
    int rc = QPY_CALL(QLVOaddrows64, p, n, (int64_t)b.data.lcol.size(), (const char *)b.types.data(),
                      (const double *)b.rhs.data(), rng, (const int64_t *)b.starts.data(),
                      (const int *)b.data.lcol.data(), (const double *)b.data.lcoef.data());
    if (rc == 0) b.sent += n;
    if (rc == 0 && !b.lowrows.empty()) {
        for (int &row : b.lowrows) row += first;
        rc = QPY_CALL(QLVOchgrowlower, p, (int)b.lowrows.size(), (const int *)b.lowrows.data(),
                      (const double *)b.lows.data());
    }
    if (rc == 0 && b.named) rc = QPY_CALL(QLVOaddnames, p, 1, b.names.data(), first, first + n - 1);
    if (rc == 0 && !b.data.qcoef.empty()) {
        // The quadratic parts of the batch's rows in one call.
        std::vector<int> qrows;
        std::vector<int64_t> qstart(1, 0);
        for (auto &[row, count] : b.qparts) qrows.push_back(first + row), qstart.push_back(qstart.back() + count);
        rc = QPY_CALL(QLVOaddqmatrices64, p, (int)qrows.size(), (const int *)qrows.data(),
                      (const int64_t *)qstart.data(), (const int *)b.data.qcol1.data(),
                      (const int *)b.data.qcol2.data(), (const double *)b.data.qcoef.data());
    }
    size_t nnl = b.data.nlcol.size();
    if (rc == 0 && nnl > 0) {
        // Nonlinear terms, each with its row, column, factor and postfix formula.
        std::vector<int> rows(nnl), starts(nnl + 1, 0);
        for (size_t k = 0; k < nnl; ++k) rows[k] = first + b.nlrows[k], starts[k + 1] = b.data.nlend[k];
        rc = QPY_CALL(QSLPaddcoefs, p, (int)nnl, (const int *)rows.data(), (const int *)b.data.nlcol.data(),
                      (const double *)b.data.nlfactor.data(), (const int *)starts.data(), 1,
                      (const int *)b.data.toktype.data(), (const double *)b.data.tokvalue.data());
        if (rc == 0) p->nlcoef_count += 1;
    }
    b.reset();
    return rc;
}

// Marking mode: whether c is a constraint this call collected, found exactly by the row
// its index holds (any other index points at another object of conlist, or past it).
static bool collected_marked(const constraint_collect_s &b, const constraint_s *c) {
    int64_t at = (int64_t)b.old_len + ((int64_t)c->index - b.first_row);
    return at >= b.old_len && at < PyList_GET_SIZE(b.p->conlist) && PyList_GET_ITEM(b.p->conlist, at) == (PyObject *)c;
}

static int collectConstraint(problem_s *p, PyObject *obj, PyObject *name, constraint_collect_s &b) {
    if (checkProblemIsInitialized(p) < 0) return -1;
    nb::object hold;
    if (PyBool_Check(obj)) {
        hold = nb::steal(constraint_new_constant(obj == Py_True));
        if (!hold) return -1;
        obj = hold.ptr();
    } else if (!PyObject_TypeCheck(obj, &qpy_constraint_Type)) {
        return qpy_model_err("Invalid constraint");
    }
    constraint_s *c = (constraint_s *)obj;
    if (checkConstraintValid(c) < 0) return -1;
    if (con_is_linked(c)) {
        PyErr_Format(qpy_model_exc, "Constraint already added to %s problem",
                     c->payload == (void *)p ? "this" : "another");
        return -1;
    }
    bool unlinked = problem_isUnlinked(p);
    int state = con_state(c);
    if (state == 1 && problem_hasLinkedObjects(p))
        return qpy_model_err("Constraint cannot be added because it contains unlinked variables");
    if (unlinked && state == 2)
        return qpy_model_err("Constraint cannot be added because one or more variables are linked to another problem");
    // One object is one row: a repeat within the call is refused as a later call would
    // refuse it (in unlinked mode the id map already holds the first occurrence).
    if (!unlinked && (b.marking ? collected_marked(b, c) : !b.linking.insert(c).second))
        return qpy_model_err("Constraint already added to this problem");
    var_s *px, *py;
    const bool pair = constraint_pair_vars(c, &px, &py);
    PyObject *body = pair ? nullptr : constraint_body(c);
    if (!pair && !body)
        return PyErr_Occurred() ? -1 : qpy_model_err("Constraint cannot be added because it has no body");
    PyObject *stored = con_stored_name(c);
    if (stored && name) return qpy_interf_err("Cannot pass the 'name' argument when constraint is already named");
    if (!name) name = stored;
    const char *cname = name ? qpy_nameUTF8(name) : nullptr;
    if (name && !cname) return -1;
    uint64_t key = ((uint64_t)c->index_hi << 32) | c->index;
    if (state == 1 && key && p->con_idmap && rowcolmap_has(p->con_idmap, key))
        return qpy_model_err("Constraint already added to problem");
    // The body is converted before anything of the constraint or the problem changes.
    if ((bool)cname != b.named && b.rows() > 0 && flushConstraints(b) < 0) return -1;
    size_t l0 = b.data.lcol.size(), q0 = b.data.qcoef.size();
    double c0 = b.data.constant;
    b.data.constant = 0.0;
    if ((pair ? qpy_pairToRowData(p, px, py, b.data)
              : qpy_exprToRowData(p, body, QPY_QROW, b.data, qpy_model_exc,
                                  "Constraint contains a nonlinear expression, which this installation of Quelvo "
                                  "cannot accept")) < 0) {
        b.data.lcol.resize(l0), b.data.lcoef.resize(l0);
        b.data.qcol1.resize(q0), b.data.qcol2.resize(q0), b.data.qcoef.resize(q0);
        b.data.constant = c0;
        return -1;
    }
    b.nlrows.resize(b.data.nlcol.size(), b.rows());  // the new terms belong to the row being collected
    double rhs = -b.data.constant, range;
    b.data.constant = 0.0;
    const double lb = get_con_lbound_unlinked(c), lower = rhs + lb;
    char type;
    rhs_sense(lb, get_con_ubound_unlinked(c), &type, &rhs, &range);
    if (PyList_Append(p->conlist, obj) < 0) return -1;
    int row = b.first_row + b.sent + b.rows();
    bool mark = b.marking && !unlinked;
    if (state == 0 || mark) b.changed.push_back({c, c->flags, c->index, c->index_hi});
    if (state == 0) {
        if (unlinked) {
            uint64_t id = qlv_py_env.con_serial++ & 0xffffffffffffULL;
            c->index = (uint32_t)id;
            c->index_hi = (uint16_t)(id >> 32);
            key = id;
        }
        con_set_state(c, unlinked ? 1 : 2);
        state = con_state(c);
    }
    if (state == 1) {
        if ((!p->con_idmap && !(p->con_idmap = rowcolmap_new())) || rowcolmap_set(p->con_idmap, key, row) != 0)
            return qpy_model_err("Cannot add constraint to problem");
        b.mapped.push_back(key);
    } else if (mark) {
        c->index = (uint32_t)row;
    }
    if (type == 'R' && !b.ranged) b.ranged = true, b.rng.assign(b.types.size(), 0.0);
    if (type == 'R' && rhs - range != lower) b.lowrows.push_back(b.rows()), b.lows.push_back(lower);
    if (b.ranged) b.rng.push_back(range);
    b.types.push_back(type);
    b.rhs.push_back(rhs);
    b.starts.push_back((int64_t)b.data.lcol.size());
    if (b.data.qcoef.size() > q0) b.qparts.push_back({b.rows() - 1, (int64_t)(b.data.qcoef.size() - q0)});
    if (cname) {
        b.names.append(cname);
        b.names.push_back('\0');
        b.named = true;
    }
    if (b.data.lcol.size() >= kBatchEntries) return flushConstraints(b);
    return 0;
}

static int collect_leaf(void *ctx, PyObject *leaf, void *data) {
    return collectConstraint((problem_s *)ctx, leaf, nullptr, *(constraint_collect_s *)data);
}

/* ------------------------------------------------------------------ */
/* Arguments of nothing but constraints                                 */
/* ------------------------------------------------------------------ */

// The cells of an object array in the order of its flat iteration (C order; a copy held in
// hold when the array is not C-contiguous). False for any other array, or a subclass whose
// flat iteration is its own.
static bool array_cells(PyObject *o, nb::object &hold, PyObject *const *&cells, Py_ssize_t &n) {
    PyArrayObject *a = (PyArrayObject *)o;
    if (PyArray_TYPE(a) != NPY_OBJECT) return false;
    if (Py_TYPE(o) != &PyArray_Type) {
        nb::object mine = nb::steal(PyObject_GetAttrString((PyObject *)Py_TYPE(o), "flat"));
        nb::object numpys = nb::steal(PyObject_GetAttrString((PyObject *)&PyArray_Type, "flat"));
        if (!mine || !numpys || !mine.is(numpys)) {
            PyErr_Clear();
            return false;
        }
    }
    if (!PyArray_IS_C_CONTIGUOUS(a)) {
        hold = nb::steal(PyArray_NewCopy(a, NPY_CORDER));
        if (!hold) {
            PyErr_Clear();
            return false;
        }
        a = (PyArrayObject *)hold.ptr();
    }
    cells = (PyObject *const *)PyArray_DATA(a);
    n = PyArray_SIZE(a);
    return true;
}

// The constraints of o when it is one, or a tuple, list, dict or object array of them (nested
// a few levels), walked in the order of walkNestedObjects: to each, fn(constraint); -1 when fn
// fails. 1 as soon as anything else is met.
template <class Fn> static int each_plain(PyObject *o, int depth, Fn &&fn) {
    if (Py_IS_TYPE(o, &qpy_constraint_Type)) return fn(o);
    if (depth <= 0) return 1;
    if (PyTuple_Check(o) || PyList_Check(o)) {
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i)
            if (int rc = each_plain(PySequence_Fast_GET_ITEM(o, i), depth - 1, fn)) return rc;
        return 0;
    }
    if (PyDict_Check(o)) {  // its values, in the order of PyDict_Values
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(o, &pos, &key, &value))
            if (int rc = each_plain(value, depth - 1, fn)) return rc;
        return 0;
    }
    if (!PyArray_Check(o)) return 1;
    nb::object hold;
    PyObject *const *cells;
    Py_ssize_t n;
    if (!array_cells(o, hold, cells, n)) return 1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!cells[i] || !Py_IS_TYPE(cells[i], &qpy_constraint_Type)) return 1;
        if (int rc = fn(cells[i])) return rc;
    }
    return 0;
}

// How many constraints the argument holds when it holds nothing else (-1 otherwise).
static Py_ssize_t count_plain(PyObject *args) {
    Py_ssize_t n = 0;
    return each_plain(args, 3, [&](PyObject *) { return ++n, 0; }) == 0 ? n : -1;
}

// Collects an argument count_plain accepted, with room made for its rows at once. None of
// the user's code runs on the way: the call's constraints are found again by marking.
static int collect_plain(constraint_collect_s &b, PyObject *args, Py_ssize_t n) {
    b.marking = true;
    b.types.reserve(n), b.rhs.reserve(n), b.starts.reserve(n + 1);
    if (!problem_isUnlinked(b.p)) b.changed.reserve(n);
    return each_plain(args, 3, [&](PyObject *c) {
        if (collectConstraint(b.p, c, nullptr, b) < 0) return -1;
        // The first row's length stands for the others'.
        if (b.rows() == 1 && b.sent == 0) {
            size_t per = std::max<size_t>(b.data.lcol.size(), 1);
            size_t room = std::min(per * (size_t)n, kBatchEntries + per);
            b.data.lcol.reserve(room), b.data.lcoef.reserve(room);
        }
        return 0;
    });
}

/* ------------------------------------------------------------------ */
/* Names given with a collection                                        */
/* ------------------------------------------------------------------ */

static bool isIterableArgument(PyObject *o) { return !PyUnicode_Check(o) && PyObject_HasAttrString(o, "__iter__"); }

static int collect_named(constraint_collect_s &b, PyObject *c, PyObject *prefix, PyObject *key, PyObject *name) {
    nb::object made;
    if (prefix) {
        made = nb::steal(PyUnicode_FromFormat("%S(%S)", prefix, key));
        if (!made) return -1;
        name = made.ptr();
    }
    return collectConstraint(b.p, c, name, b);
}

// Pairs each constraint of item with its name: prefix "p(key)" or the matching item of
// names, walked in lockstep (position, dict key or array index "i,j").
static int collect_with_names(constraint_collect_s &b, PyObject *item, PyObject *prefix, PyObject *names) {
    try {
        qpy_containers args;
        pushPyContainer(args, item);
        if (names) pushPyContainer(args, names);
        std::unique_ptr<ParallelContainers::Iterator> it(makeParallelIterator(args));
        for (; it->valid(); it->next()) {
            nb::object c = it->value(0), nm, key;
            if (names)
                nm = it->value(1);
            else
                key = it->key();
            if (collect_named(b, c.ptr(), prefix, key.ptr(), nm.ptr()) < 0) return -1;
        }
        return 0;
    } catch (nb::python_error &e) {
        e.restore();
        return -1;
    }
}

/* ------------------------------------------------------------------ */
/* problem.addConstraint                                                */
/* ------------------------------------------------------------------ */

// Puts the problem and the constraints back as they were before the call.
static void undo_constraints(constraint_collect_s &b, Py_ssize_t old_len) {
    problem_s *p = b.p;
    PyObject *exc = PyErr_GetRaisedException();
    int rows = 0;
    if (QPY_CALL(QLVOgetintattrib, p, QLVO_ORIGINALROWS, &rows) == 0 && rows > b.first_row) {
        std::vector<int> idx(rows - b.first_row);
        for (int i = 0; i < (int)idx.size(); ++i) idx[i] = b.first_row + i;
        QPY_CALL(QLVOdelrows, p, (int)idx.size(), (const int *)idx.data());
    }
    PyErr_Clear();
    for (uint64_t key : b.mapped) rowcolmap_del(p->con_idmap, key);
    for (auto &ch : b.changed) ch.c->flags = ch.flags, ch.c->index = ch.index, ch.c->index_hi = ch.index_hi;
    if (PyList_GET_SIZE(p->conlist) > old_len && PyList_SetSlice(p->conlist, old_len, PY_SSIZE_T_MAX, nullptr) < 0)
        PyErr_Clear();
    PyErr_SetRaisedException(exc);
}

static bool unwrapArgs(PyObject *&item, PyObject *&name, nb::object held[2]) {
    try {
        held[0] = unwrapZeroDimArray(item), held[1] = unwrapZeroDimArray(name);
    } catch (nb::python_error &e) {
        e.restore();
        return false;
    }
    item = held[0].ptr(), name = held[1].ptr();
    return true;
}

PyObject *problem_addConstraint(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    static const char *const kwlist[] = {"name", nullptr};
    PyObject *name = nullptr;
    if (!parseKeywordArgs(kwargs, "|$O", kwlist, &name)) return nullptr;
    if (name == Py_None) name = nullptr;
    constraint_collect_s b;
    b.p = p;
    b.data.accept_nl = true;
    Py_ssize_t old_len = b.old_len = PyList_GET_SIZE(p->conlist);
    if (problem_intAttrib(p, QLVO_ORIGINALROWS, &b.first_row) < 0) return nullptr;
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    PyObject *result = nargs == 1 ? PyTuple_GET_ITEM(args, 0) : args;
    int rc = 0;
    nb::object held[2];  // 0-d arrays given with a name stand for their element
    Py_ssize_t plain = name ? -1 : count_plain(args);
    if (plain >= 0) {
        rc = collect_plain(b, args, plain);
    } else if (!name) {
        rc = walkNestedObjects(p, args, collect_leaf, &b, 32) != 0 ? -1 : 0;
    } else if (nargs != 1) {
        rc = qpy_interf_err(
            "problem.addConstraint requires one positional argument when the 'name' argument is provided");
    } else if (!unwrapArgs(result, name, held)) {
        rc = -1;
    } else if (Py_IS_TYPE(result, &qpy_constraint_Type)) {
        rc = PyUnicode_Check(name)
                 ? collectConstraint(p, result, name, b)
                 : qpy_interf_err("When adding a single constraint, the 'name' argument must be a string");
    } else if (!isIterableArgument(result)) {
        rc = qpy_interf_err("problem.addConstraint requires a single constraint or collection of constraints");
    } else if (!isIterableArgument(name) && !PyUnicode_Check(name)) {
        rc = qpy_interf_err("The 'name' argument must be a string or collection of strings");
    } else {
        bool prefix = PyUnicode_Check(name);
        rc = collect_with_names(b, result, prefix ? name : nullptr, prefix ? nullptr : name);
    }
    if (rc == 0) rc = flushConstraints(b);
    if (rc != 0) {
        setQlvoErrIfNull(self, nullptr);
        undo_constraints(b, old_len);
        return nullptr;
    }
    // Linked mode: every constraint of the call becomes the problem's own.
    if (!p->con_idmap)
        for (Py_ssize_t i = old_len; i < PyList_GET_SIZE(p->conlist); ++i) {
            constraint_s *c = (constraint_s *)PyList_GET_ITEM(p->conlist, i);
            if (con_state(c) != 2) break;
            problem_linkConstraint(p, c, b.first_row + (int)(i - old_len));
        }
    return Py_NewRef(result);
}

static PyObject *qpy_problem_addConstraint(PyObject *self, PyObject *args,
                                           PyObject *kwargs){QPY_TRY{return problem_addConstraint(self, args, kwargs);
}
QPY_CATCH(nullptr)
}

PyDoc_STRVAR(addConstraint_doc,
             "addConstraint(*constraints, name=None)\n"
             "Adds constraints (single, or nested in lists, tuples, dicts, arrays and generators) as rows.\n"
             "name: the row name of a single constraint, a prefix giving name(key) to each constraint of\n"
             "a collection, or a collection of names matching it. Returns its argument.");

PyMethodDef qpy_problem_addcon_methods[] = {
    {"addConstraint", QLV_CFUNC(qpy_problem_addConstraint), METH_VARARGS | METH_KEYWORDS, addConstraint_doc},
    {nullptr, nullptr, 0, nullptr}};
