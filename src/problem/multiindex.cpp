// Multi-index variable creation: problem.addVariables(*indices, ...) and the module
// function vars(*indices, ...), one variable per combination of index values.
#include "problem/problem_model.h"

#include "runtime/numpy_api.h"

#include <charconv>
#include <cstring>
#include <string>

static const double kInf = 1e20;
static const char kNoMemory[] =
    "No memory to create variables. Consider restricting one or more index sets/lists/ranges in the index argument";

namespace {
// One index argument: 0 an integer k (positions 0..k-1), 1 a sequence read by position,
// 2 an iterable with a length, walked by its own iterator.
struct index_dim {
    int kind;  // 0: the integers 0 .. count-1; 1: the items of `items`
    Py_ssize_t count, pos = 0;
    nb::object items;               // kind 1: the argument's items, read once into a tuple
    std::vector<std::string> text;  // names of the positions, formatted once
    std::vector<char> has_text;
};

// Column names waiting to reach the library, passed on in batches of about 1 MiB.
struct name_batch_s {
    problem_s *p;
    int first;
    std::vector<char> buf;
    size_t used = 0;
    int count = 0, passed = 0;
    static constexpr size_t kFlush = 1048576;

    int flush() {
        if (count == passed) return 0;
        if (QPY_CALL(QLVOaddnames, p, 2, (const char *)buf.data(), first + passed, first + count - 1) < 0) return -1;
        passed = count;
        used = 0;
        return 0;
    }
    // Room for n more bytes at the end of the batch.
    char *room(size_t n) {
        if (buf.size() < used + n) buf.resize(std::max(used + n, kFlush + 4096));
        return buf.data() + used;
    }
    // Ends the name written up to end (from room()).
    int end_name(char *end) {
        *end++ = '\0';
        used = (size_t)(end - buf.data());
        ++count;
        return used >= kFlush ? flush() : 0;
    }
    int append(const std::string &name) {
        char *w = room(name.size() + 1);
        memcpy(w, name.data(), name.size());
        return end_name(w + name.size());
    }
};

// References held until a container takes them (taken ones are set to null).
struct owned_refs {
    std::vector<PyObject *> refs;
    ~owned_refs() {
        for (PyObject *o : refs) Py_XDECREF(o);
    }
};
}  // namespace

static bool isIntegerLike(PyObject *o) {
    return PyLong_Check(o) || PyArray_IsScalar(o, Byte) || PyArray_IsScalar(o, Short) || PyArray_IsScalar(o, Int) ||
           PyArray_IsScalar(o, Long) || PyArray_IsScalar(o, LongLong);
}

static int checkUniqueIndexItems(PyObject *item, Py_ssize_t count, size_t argno) {
    nb::object s = nb::steal(PySet_New(item));
    if (!s) return 0;
    if (PySet_GET_SIZE(s.ptr()) != count) {
        PyErr_Format(qpy_model_exc, "Duplicate item in argument %d: each argument must contain unique elements",
                     (int)argno);
        return 0;
    }
    return 1;
}

static int parseIndexSet(PyObject *indices, std::vector<index_dim> &dims, Py_ssize_t *total, bool *all_int) {
    *total = 1;
    *all_int = true;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(indices); ++i) {
        PyObject *a = PyTuple_GET_ITEM(indices, i);
        index_dim d{};
        // An iterable or sequence with a length is read once: its items, not what its __len__ claims,
        // are the dimension (every later pass walks the same tuple).
        Py_ssize_t len = PyObject_Length(a);
        if (len < 0) PyErr_Clear();
        if (len >= 0 && (PyObject_HasAttrString(a, "__iter__") || PySequence_Check(a))) {
            if (!(d.items = nb::steal(PySequence_Tuple(a)))) return -1;
            d.kind = 1, d.count = PyTuple_GET_SIZE(d.items.ptr());
        } else if (PyErr_Clear(), isIntegerLike(a)) {
            long long k = PyLong_AsLongLong(a);
            if (k == -1 && PyErr_Occurred()) return -1;
            if (k <= 0)
                return qpy_model_err("Invalid index: integer argument must be positive (it is equivalent to range(k))");
            if (k > PY_SSIZE_T_MAX) return qpy_model_err(kNoMemory);
            d.kind = 0, d.count = (Py_ssize_t)k;
        } else {
            return qpy_model_err("Invalid index: arguments must be lists, sets, iterable objects, or integer numbers");
        }
        if (d.kind != 0) {
            *all_int = false;
            if (!PyAnySet_Check(a) && !checkUniqueIndexItems(d.items.ptr(), d.count, (size_t)i + 1)) return -1;
            if (d.count == 0) return qpy_model_err("Invalid index: empty dimension in creation of variables");
        }
        // The columns are counted in int: a product beyond that cannot be made.
        if (__builtin_mul_overflow(*total, d.count, total) || *total > INT32_MAX) return qpy_model_err(kNoMemory);
        dims.push_back(std::move(d));
    }
    return 0;
}

// New reference to the item of dimension d at its current position.
static PyObject *getIndexElement(index_dim &d) {
    if (d.kind == 0) return PyLong_FromSsize_t(d.pos);
    return Py_NewRef(PyTuple_GET_ITEM(d.items.ptr(), d.pos));
}

// The text of the current item of d in a name, cached per position.
static const std::string *index_text(index_dim &d, PyObject *item) {
    if (d.has_text.empty()) d.text.resize((size_t)d.count), d.has_text.assign((size_t)d.count, 0);
    size_t k = (size_t)d.pos;
    if (d.has_text[k]) return &d.text[k];
    char buf[64];
    if (d.kind == 0 || isIntegerLike(item)) {
        long v = d.kind == 0 ? (long)d.pos : PyLong_AsLong(item);
        if (v == -1 && PyErr_Occurred()) return nullptr;
        snprintf(buf, sizeof buf, "%ld", v);
        d.text[k] = buf;
    } else if (PyFloat_Check(item) || PyArray_IsScalar(item, Half) || PyArray_IsScalar(item, Float) ||
               PyArray_IsScalar(item, Double)) {
        double v = PyFloat_AsDouble(item);
        if (v == -1.0 && PyErr_Occurred()) return nullptr;
        snprintf(buf, sizeof buf, "%g", v);
        d.text[k] = buf;
    } else if (PyUnicode_Check(item) || PyBytes_Check(item)) {
        const char *s = PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : PyBytes_AsString(item);
        if (!s) return PyErr_Clear(), qpy_model_err("Bad index tuple"), nullptr;
        d.text[k] = s;
    } else {
        nb::object s = nb::steal(PyObject_Str(item));
        const char *t = s ? PyUnicode_AsUTF8(s.ptr()) : nullptr;
        if (!t) return PyErr_Clear(), qpy_model_err("Element of index tuple cannot be represented"), nullptr;
        d.text[k] = t;
    }
    d.has_text[k] = 1;
    return &d.text[k];
}

// Moves the odometer on (the last dimension fastest).
static void advance(std::vector<index_dim> &dims) {
    for (size_t j = dims.size(); j-- > 0;) {
        index_dim &d = dims[j];
        if (++d.pos < d.count) return;
        d.pos = 0;
    }
}

// Whether the longest name of integer positions, prefix(n1-1,...,nk-1), is within the library's limit.
static bool grid_names_fit(const std::string &prefix, const std::vector<index_dim> &dims) {
    size_t longest = prefix.size() + 1 + dims.size();  // "prefix(" ... ")" with the commas
    for (const index_dim &d : dims) {
        char buf[24];
        longest += (size_t)(std::to_chars(buf, buf + sizeof buf, (long)(d.count - 1)).ptr - buf);
    }
    return longest <= QLVO_MAXNAMELEN;
}

static int create_unlinked_vars(PyObject **out, Py_ssize_t n, int vartype, double lb, double ub, double threshold) {
    if (vartype == 1) lb = std::max(lb, 0.0), ub = std::min(ub, 1.0);
    uint64_t start = qlv_py_env.var_serial;
    qlv_py_env.var_serial += (uint64_t)n;
    for (Py_ssize_t k = 0; k < n; ++k) {
        if (!(out[k] = qpy_var_Type.tp_alloc(&qpy_var_Type, 0))) return -1;
        var_s *v = (var_s *)out[k];
        uint64_t id = (start + (uint64_t)k) & 0xffffffffffffULL;
        v->index = (uint32_t)id;
        v->index_hi = (uint16_t)(id >> 32);
        if (set_var_lbound_unlinked(v, lb) < 0 || set_var_ubound_unlinked(v, ub) < 0 ||
            (threshold != -kInf && set_var_thold_unlinked(v, threshold) < 0))
            return -1;
        set_var_type_unlinked(v, vartype);
    }
    return 0;
}

// Names the variables one by one and, for the dictionary form, puts them in it (vars: the new
// variables, held until the dictionary takes them). The result, or fail()'s. An array of a problem's
// variables comes here only when its longest name is over the library's limit: the batches then
// bring the library's refusal of the first name too long.
template <class Fail>
static PyObject *name_each(problem_s *p, int base, const std::string &prefix, bool named, bool all_int,
                           std::vector<index_dim> &dims, PyObject **vars, Py_ssize_t total, nb::object &result,
                           Fail &fail) {
    name_batch_s batch{p, base};
    std::string nm;
    std::vector<nb::object> items(dims.size());
    for (Py_ssize_t v = 0; v < total; ++v) {
        if (!all_int || named) {
            for (size_t j = 0; j < dims.size(); ++j)
                if (!(items[j] = nb::steal(getIndexElement(dims[j])))) return fail();
        }
        if (named) {
            nm = prefix;
            nm.push_back('(');
            for (size_t j = 0; j < dims.size(); ++j) {
                const std::string *t = index_text(dims[j], items[j].ptr());
                if (!t) return fail();
                if (j) nm.push_back(',');
                nm.append(*t);
            }
            nm.push_back(')');
            if (p) {
                if (batch.append(nm) < 0) return fail();
            } else {
                nb::object s = nb::steal(PyUnicode_FromStringAndSize(nm.data(), (Py_ssize_t)nm.size()));
                if (!s || set_var_name((var_s *)vars[v], s.ptr()) < 0) return fail();
            }
        }
        if (!all_int) {
            nb::object key;
            if (dims.size() == 1) {
                key = items[0];
            } else {
                key = nb::steal(PyTuple_New((Py_ssize_t)dims.size()));
                if (!key) return fail();
                for (size_t j = 0; j < dims.size(); ++j) PyTuple_SET_ITEM(key.ptr(), j, Py_NewRef(items[j].ptr()));
            }
            if (PyDict_SetItem(result.ptr(), key.ptr(), vars[v]) < 0) return fail();
            Py_CLEAR(vars[v]);  // the dictionary holds it now
        }
        advance(dims);
    }
    if (p && batch.flush() < 0) return fail();
    return result.release().ptr();
}

PyObject *add_variables_common(PyObject *indices, PyObject *kwargs, problem_s *p) {
    if (!qpy_getQuelvoArrayType()) return nullptr;
    static const char *const kwlist[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
    PyObject *name = nullptr;
    double lb = 0.0, ub = kInf, threshold = 1.0;
    int vartype = 0;
    if (!parseKeywordArgs(kwargs, "|Odddi", kwlist, &name, &lb, &ub, &threshold, &vartype)) return nullptr;
    if (vartype == 1 && ub == kInf) ub = 1.0;
    if (validate_var_bounds(vartype, &lb, &ub, threshold) < 0) return nullptr;
    std::string prefix = "x";
    bool named = true;
    if (name == Py_None || (name && PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) == 0)) {
        named = false;
    } else if (name) {
        if (!PyUnicode_Check(name)) return qpy_model_errp("Variable name must be a string");
        const char *s = qpy_nameUTF8(name);
        if (!s) return nullptr;
        prefix = s;
    }
    int base = 0;
    if (p && problem_intAttrib(p, QLVO_ORIGINALCOLS, &base) < 0) return nullptr;
    std::vector<index_dim> dims;
    Py_ssize_t total;
    bool all_int;
    if (parseIndexSet(indices, dims, &total, &all_int) < 0) return nullptr;

    // Names of integer positions, "x(i,j)", are made by the library from the shape, with the columns;
    // names over the library's limit go the long way (by batches) for its own refusal.
    const bool by_grid = all_int && named && p && grid_names_fit(prefix, dims);
    std::vector<int64_t> extents;
    for (index_dim &d : dims) extents.push_back((int64_t)d.count);

    int made = 0;
    nb::object result;
    owned_refs held;  // the new variables while no array holds them (dictionary form)
    // Any failure after the variables exist: they go, and new columns with them.
    auto fail = [&]() -> PyObject * {
        result.reset();
        for (PyObject *&o : held.refs) Py_CLEAR(o);
        if (made) {
            // The new columns go again; their objects are marked deleted.
            PyObject *pending = PyErr_GetRaisedException();
            try {
                std::vector<int> cols(made);
                for (int i = 0; i < made; ++i) cols[i] = base + i;
                QPY_CALL(QLVOdelcols, p, made, (const int *)cols.data());
            } catch (const std::bad_alloc &) {
            }
            PyErr_Clear();
            Py_ssize_t len = PyList_GET_SIZE(p->varlist_);
            problem_vars_dropping(p);
            for (Py_ssize_t i = std::max<Py_ssize_t>(0, len - made); i < len; ++i) {
                var_s *v = (var_s *)PyList_GET_ITEM(p->varlist_, i);
                v->owner = QPY_DELETED_OWNER, v->index = 0;
            }
            if (qpy_shrinkList(p->varlist_, made) < 0) {
                PyErr_Clear();
                if (PyErr_WarnEx(PyExc_RuntimeWarning, "Failed to revert new variables", 1) < 0) PyErr_Clear();
            }
            PyErr_SetRaisedException(pending);
        }
        return nullptr;
    };
    // The container comes first: the variables are made straight into the array's cells, or held
    // until the dictionary takes them.
    if (all_int) {
        std::vector<npy_intp> shape;
        for (index_dim &d : dims) shape.push_back((npy_intp)d.count);
        // Cells of the variable data type when it is registered, plain objects otherwise;
        // either way each cell holds one reference, zeroed until it is filled (NumPy zeroes the
        // cells of a type that needs them initialised). The descriptor's reference is NumPy's to
        // take (PyArray_NewFromDescr steals it).
        PyArray_Descr *descr = qlv_py_env.npvar_dtype ? (PyArray_Descr *)Py_NewRef(qlv_py_env.npvar_dtype)
                                                      : PyArray_DescrFromType(NPY_OBJECT);
        result = nb::steal(PyArray_NewFromDescr((PyTypeObject *)qlv_py_env.ndarray_type, descr, (int)shape.size(),
                                                shape.data(), nullptr, nullptr, 0, nullptr));
        PyArrayObject *arr = (PyArrayObject *)result.ptr();
        if (arr && !PyDataType_FLAGCHK(PyArray_DESCR(arr), NPY_NEEDS_INIT))
            memset(PyArray_DATA(arr), 0, (size_t)PyArray_NBYTES(arr));
    } else {
        result = nb::steal(PyDict_New());
        try {
            held.refs.assign((size_t)total, nullptr);
        } catch (...) {
            return qpy_model_errp(kNoMemory);
        }
    }
    if (!result) {
        PyErr_Clear();
        return qpy_model_errp("Could not create variables. Consider restricting one or more index sets/lists/ranges "
                              "in the index argument");
    }
    // A new C-ordered array: cell v is row-major position v, the walk's order.
    PyObject **vars = all_int ? (PyObject **)PyArray_DATA((PyArrayObject *)result.ptr()) : held.refs.data();
    if (p) {
        var_grid grid{prefix.c_str(), (int)extents.size(), extents.data()};
        if (create_linked_vars(p, vars, (int)total, vartype, lb, ub, threshold, nullptr, by_grid ? &grid : nullptr) <
            0)
            return fail();
        made = (int)total;
    } else if (create_unlinked_vars(vars, total, vartype, lb, ub, threshold) < 0) {
        return fail();
    }
    // An array has nothing more to do once named by the library, or unnamed.
    if (all_int && (by_grid || !named)) return result.release().ptr();
    try {
        return name_each(p, base, prefix, named, all_int, dims, vars, total, result, fail);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return fail();
    }
}

PyObject *quelvomod_vars(PyObject *, PyObject *args, PyObject *kwargs) {
    QPY_TRY {
        if (!args || PyTuple_GET_SIZE(args) == 0) {
            nb::object empty = nb::steal(PyTuple_New(0));
            if (!empty) return nullptr;
            return PyObject_Call((PyObject *)&qpy_var_Type, empty.ptr(), kwargs);
        }
        if (warnDeprec(9, 5, "create linked variables by calling problem.addVariables()")) return nullptr;
        return add_variables_common(args, kwargs, nullptr);
    }
    QPY_CATCH(nullptr)
}
