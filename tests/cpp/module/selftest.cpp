// _selftest(service, *args): runs one runtime service (converters, result
// lists, the legacy argument layer, index resolution, string utilities) on
// Python data, so that the test suite can check them before the methods
// that use them exist.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

#include "model/model.h"
#include "problem/problem.h"
#include "legacy/legacy.h"

#include "test_services.h"

#include <cstring>
#include <thread>

namespace {

using service_fn = PyObject *(*)(PyObject *args);

// Parses the service's own arguments; false with TypeError.
template <class... T> bool parse(PyObject *args, const char *format, T *...out) {
    return PyArg_ParseTuple(args, format, out...) != 0;
}

problem_s *as_problem(PyObject *o) {
    if (o == Py_None) return nullptr;
    if (!PyObject_TypeCheck(o, &qpy_problem_Type)) {
        PyErr_SetString(PyExc_TypeError, "expected a quelvo.problem");
        return nullptr;
    }
    problem_s *p = (problem_s *)o;
    return checkProblemIsInitialized(p) == 0 ? p : nullptr;
}

// A converter's raw failure, or the wrapped one when an argument name is given.
PyObject *finish(int rc, const char *argname, PyObject *value) {
    if (rc == 0) return value;
    Py_XDECREF(value);
    if (argname) qpy_wrapArgumentError(argname);
    return nullptr;
}

/* ---- scalar converters ---- */

PyObject *svc_string(PyObject *args) {
    PyObject *obj;
    const char *argname = nullptr;
    if (!parse(args, "O|z", &obj, &argname)) return nullptr;
    std::string s;
    int rc = qpy_objToString(obj, s);
    return finish(rc, argname, rc ? nullptr : PyUnicode_FromStringAndSize(s.data(), (Py_ssize_t)s.size()));
}

// One scalar converter: the value in a C variable of type T, boxed back for Python.
template <class T, int (*conv)(PyObject *, T *), PyObject *(*box)(T)> PyObject *svc_scalar(PyObject *args) {
    PyObject *obj;
    const char *argname = nullptr;
    if (!parse(args, "O|z", &obj, &argname)) return nullptr;
    T v = 0;
    int rc = conv(obj, &v);
    return finish(rc, argname, rc ? nullptr : box(v));
}
PyObject *box_long(int v) { return PyLong_FromLong(v); }
PyObject *box_char(char v) { return PyLong_FromLong(v); }
PyObject *box_double(double v) { return PyFloat_FromDouble(v); }

template <int (*conv)(problem_s *, PyObject *, int *, int)> PyObject *svc_index(PyObject *args) {
    PyObject *prob, *obj;
    int refuse = 0;
    const char *argname = nullptr;
    if (!parse(args, "OOp|z", &prob, &obj, &refuse, &argname)) return nullptr;
    problem_s *p = as_problem(prob);
    if (!p) return nullptr;
    int v = 0;
    int rc = conv(p, obj, &v, refuse);
    return finish(rc, argname, rc ? nullptr : PyLong_FromLong(v));
}

PyObject *svc_errtext(PyObject *args) {
    PyObject *exc;
    if (!parse(args, "O", &exc)) return nullptr;
    if (exc != Py_None) PyErr_SetObject((PyObject *)Py_TYPE(exc), exc);
    std::string s = qpy_PyErr_ToString();
    return Py_BuildValue("(sO)", s.c_str(), PyErr_Occurred() ? Py_True : Py_False);
}

/* ---- sequences and result lists ---- */

template <qpy_seq_kind K> PyObject *seq_of(problem_s *p, const char *argname, PyObject *obj, int refuse) {
    std::vector<typename qpy_seq_elem<K>::type> v;
    if (qpy_iterableToVector<K>(p, argname, v, obj, refuse) < 0) return nullptr;
    return qpy_vectorToList(v);
}

PyObject *svc_seq(PyObject *args) {
    const char *kind, *argname;
    PyObject *obj, *prob = Py_None;
    int refuse = 0;
    if (!parse(args, "sOs|Op", &kind, &obj, &argname, &prob, &refuse)) return nullptr;
    problem_s *p = prob == Py_None ? nullptr : as_problem(prob);
    if (prob != Py_None && !p) return nullptr;
    static const struct {
        const char *name;
        PyObject *(*fn)(problem_s *, const char *, PyObject *, int);
        bool needs_problem;
    } kinds[] = {{"char", seq_of<QPY_SEQ_CHAR>, false},   {"int", seq_of<QPY_SEQ_INT>, false},
                 {"int64", seq_of<QPY_SEQ_INT64>, false}, {"double", seq_of<QPY_SEQ_DOUBLE>, false},
                 {"col", seq_of<QPY_SEQ_COLINDEX>, true}, {"row", seq_of<QPY_SEQ_ROWINDEX>, true},
                 {"set", seq_of<QPY_SEQ_SETINDEX>, true}, {"poolcut", seq_of<QPY_SEQ_POOLCUT>, false}};
    for (const auto &k : kinds)
        if (strcmp(k.name, kind) == 0) {
            if (k.needs_problem && !p) {
                PyErr_SetString(PyExc_TypeError, "index sequences need a problem");
                return nullptr;
            }
            return k.fn(p, argname, obj, refuse);
        }
    PyErr_Format(PyExc_ValueError, "unknown sequence kind %s", kind);
    return nullptr;
}

// Converts a list of Python numbers into the given array, without any of the converters.
template <class T> int plain_vector(PyObject *list, std::vector<T> &out) {
    nb::object seq = nb::steal(PySequence_Fast(list, "expected a sequence"));
    if (!seq) return -1;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.ptr()); ++i) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq.ptr(), i);
        if constexpr (std::is_floating_point_v<T>) {
            double d = PyFloat_AsDouble(item);
            if (d == -1.0 && PyErr_Occurred()) return -1;
            out.push_back((T)d);
        } else if constexpr (std::is_pointer_v<T>) {
            void *h = PyLong_AsVoidPtr(item);
            if (!h && PyErr_Occurred()) return -1;
            out.push_back(h);
        } else {
            long long v = PyLong_AsLongLong(item);
            if (v == -1 && PyErr_Occurred()) return -1;
            out.push_back((T)v);
        }
    }
    return 0;
}

template <class T> PyObject *list_of(PyObject *values) {
    std::vector<T> v;
    if (plain_vector(values, v) < 0) return nullptr;
    return qpy_vectorToList(v);
}

PyObject *svc_tolist(PyObject *args) {
    const char *kind;
    PyObject *values;
    if (!parse(args, "sO", &kind, &values)) return nullptr;
    static const struct {
        const char *name;
        PyObject *(*fn)(PyObject *);
    } kinds[] = {{"byte", list_of<char>},     {"sbyte", list_of<signed char>}, {"int", list_of<int>},
                 {"int64", list_of<int64_t>}, {"double", list_of<double>},     {"poolcut", list_of<void *>}};
    for (const auto &k : kinds)
        if (strcmp(k.name, kind) == 0) return k.fn(values);
    PyErr_Format(PyExc_ValueError, "unknown element kind %s", kind);
    return nullptr;
}

PyObject *svc_names(PyObject *args) {
    PyObject *obj;
    if (!parse(args, "O", &obj)) return nullptr;
    std::vector<char> buf;
    int64_t count = -1;
    qpy_StringList_to_vector(buf, obj, &count);
    return Py_BuildValue("(NL)", PyBytes_FromStringAndSize(buf.data(), (Py_ssize_t)buf.size()), (long long)count);
}

PyObject *svc_namebuf(PyObject *args) {
    const char *data;
    Py_ssize_t len;
    if (!parse(args, "y#", &data, &len)) return nullptr;
    return qpy_vector_to_StringList(std::vector<char>(data, data + len));
}

PyObject *svc_sparse(PyObject *args, bool expand) {
    PyObject *ind, *val;
    Py_ssize_t n;
    if (!parse(args, "OOn", &ind, &val, &n)) return nullptr;
    std::vector<int> indices;
    std::vector<double> values;
    if (plain_vector(ind, indices) < 0 || plain_vector(val, values) < 0) return nullptr;
    if (expand) {
        if (qpy_expandSparseVector(indices, values, (size_t)n) < 0) return nullptr;
        return qpy_vectorToList(values);
    }
    if (qpy_compressSparseVector(indices, values, (size_t)n) < 0) return nullptr;
    return Py_BuildValue("(NN)", qpy_vectorToList(indices), qpy_vectorToList(values));
}
PyObject *svc_expand(PyObject *args) { return svc_sparse(args, true); }
PyObject *svc_compress(PyObject *args) { return svc_sparse(args, false); }

PyObject *svc_shrink(PyObject *args) {
    PyObject *list;
    Py_ssize_t n;
    if (!parse(args, "O!n", &PyList_Type, &list, &n)) return nullptr;
    if (qpy_shrinkList(list, n) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *svc_enums(PyObject *args) {
    const char *cls;
    PyObject *codes;
    if (!parse(args, "sO", &cls, &codes)) return nullptr;
    std::vector<int32_t> v;
    if (plain_vector(codes, v) < 0) return nullptr;
    return qpy_vector_to_enums(cls, v);
}

/* ---- index resolution, handles, strings ---- */

PyObject *svc_resolve(PyObject *args) {
    PyObject *prob, *obj;
    const char *context = nullptr;
    if (!parse(args, "OO|z", &prob, &obj, &context)) return nullptr;
    problem_s *p = as_problem(prob);
    if (!p) return nullptr;
    int idx = 0, rc;
    if (Py_IS_TYPE(obj, &qpy_var_Type))
        rc = resolve_var_index(p, obj, &idx, context);
    else if (Py_IS_TYPE(obj, &qpy_constraint_Type))
        rc = resolve_con_index(p, obj, &idx);
    else if (Py_IS_TYPE(obj, &qpy_sos_Type))
        rc = resolve_sos_index(p, obj, &idx);
    else {
        PyErr_SetString(PyExc_TypeError, "expected a var, constraint or sos");
        return nullptr;
    }
    return rc ? nullptr : PyLong_FromLong(idx);
}

PyObject *svc_handle(PyObject *args) {
    const char *kind;
    PyObject *value;
    if (!parse(args, "sO", &kind, &value)) return nullptr;
    void *h = PyLong_AsVoidPtr(value);
    if (!h && PyErr_Occurred()) return nullptr;
    if (strcmp(kind, "poolcut") == 0) return poolcut_create(h);
    if (strcmp(kind, "generic") == 0) return voidstar_create(h);
    if (strcmp(kind, "qlvoobject") == 0) return qlvoobject_create(h);
    PyErr_Format(PyExc_ValueError, "unknown handle kind %s", kind);
    return nullptr;
}

PyObject *svc_pystr(PyObject *args) {
    PyObject *obj;
    int want_copy = 0;
    if (!parse(args, "O|p", &obj, &want_copy)) return nullptr;
    char *copy = nullptr;
    PyObject *owner = nullptr;
    const char *s = pyStrToStr(obj, want_copy ? &copy : nullptr, &owner);
    if (!s) return nullptr;
    PyObject *result = PyBytes_FromString(want_copy ? copy : s);
    Py_XDECREF(owner);
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &copy);
    return result;
}

PyObject *svc_pystrlen(PyObject *args) {
    PyObject *obj;
    if (!parse(args, "O", &obj)) return nullptr;
    int64_t n = pyStrLen(obj);
    return n < 0 ? nullptr : PyLong_FromLongLong(n);
}

/* ---- legacy argument layer ---- */

bool valid_code(int code, int last) {
    if (code >= 0 && code <= last) return true;
    PyErr_Format(PyExc_ValueError, "element kind %d out of range", code);
    return false;
}

const size_t kWidth[] = {4, 4, 4, 4, 8, 8, 1, 1, sizeof(char *), sizeof(void *), sizeof(void *), 4};

// Python value of slot i of a raw array (the input direction's view).
PyObject *slot_value(const void *array, int code, int64_t i) {
    switch (code) {
    case QPY_CONV_INT64: return PyLong_FromLongLong(((const int64_t *)array)[i]);
    case QPY_CONV_DBL: return PyFloat_FromDouble(((const double *)array)[i]);
    case QPY_CONV_CHAR: return PyUnicode_FromStringAndSize((const char *)array + i, 1);
    case QPY_CONV_SMALLINT: return PyLong_FromLong(((const signed char *)array)[i]);
    case QPY_CONV_STR: return PyUnicode_FromString(((char *const *)array)[i]);
    case QPY_CONV_CUT:
    case QPY_CONV_OBJ: return PyLong_FromVoidPtr(((void *const *)array)[i]);
    default: return PyLong_FromLong(((const int32_t *)array)[i]);
    }
}

PyObject *svc_legacy_in(PyObject *args) {
    int code;
    PyObject *obj, *prob = Py_None;
    long long count = -1;
    if (!parse(args, "iO|LO", &code, &obj, &count, &prob)) return nullptr;
    problem_s *p = prob == Py_None ? nullptr : as_problem(prob);
    if (prob != Py_None && !p) return nullptr;
    if (code <= QPY_CONV_SOS && !p) {
        PyErr_SetString(PyExc_TypeError, "index kinds need a problem");
        return nullptr;
    }
    int64_t n = count;
    void *array = nullptr;
    if (conv_obj2arr(p, &n, obj, &array, code) < 0) return nullptr;
    nb::object values = nb::none();
    if (array) {
        values = nb::steal(PyList_New(0));
        for (int64_t i = 0; values && i < n; ++i) {
            nb::object v = nb::steal(slot_value(array, code, i));
            if (!v || PyList_Append(values.ptr(), v.ptr()) < 0) values = nb::object();
        }
        if (code == QPY_CONV_STR)
            for (int64_t i = 0; i < n; ++i)
                qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &((char **)array)[i]);
        qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &array);
        if (!values) return nullptr;
    }
    return Py_BuildValue("(OL)", values.ptr(), (long long)n);
}

PyObject *svc_legacy_out(PyObject *args) {
    PyObject *prob, *values, *out;
    int code;
    if (!parse(args, "OiOO", &prob, &code, &values, &out)) return nullptr;
    if (!valid_code(code, 12)) return nullptr;
    problem_s *p = prob == Py_None ? nullptr : as_problem(prob);
    if (prob != Py_None && !p) return nullptr;
    nb::object seq = nb::steal(PySequence_Fast(values, "expected a sequence"));
    if (!seq) return nullptr;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    std::vector<std::string> texts((size_t)n);
    std::vector<char *> ptrs((size_t)n);
    std::vector<unsigned char> raw((size_t)n * 8 + 8);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq.ptr(), i);
        unsigned char *slot = raw.data() + (size_t)i * (code <= 11 ? kWidth[code] : 4);
        if (code == QPY_CONV_DBL) {
            double d = PyFloat_AsDouble(item);
            memcpy(slot, &d, 8);
        } else if (code == QPY_CONV_STR) {
            const char *s = PyUnicode_AsUTF8(item);
            if (!s) return nullptr;
            texts[(size_t)i] = s;
            ptrs[(size_t)i] = texts[(size_t)i].data();
            memcpy(slot, &ptrs[(size_t)i], sizeof(char *));
        } else {
            long long v = PyLong_AsLongLong(item);
            size_t w = code <= 11 ? kWidth[code] : 4;
            if (w == 1)
                *(signed char *)slot = (signed char)v;
            else if (w == 4) {
                int32_t x = (int32_t)v;
                memcpy(slot, &x, 4);
            } else {
                int64_t x = v;
                memcpy(slot, &x, 8);
            }
        }
        if (PyErr_Occurred()) return nullptr;
    }
    if ((code <= QPY_CONV_COL || code == QPY_CONV_ROWCOL) && !p) {
        PyErr_SetString(PyExc_TypeError, "index kinds need a problem");
        return nullptr;
    }
    PyObject *target = out;
    if (conv_arr2obj(p, n, raw.data(), &target, code) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *svc_legacy_names(PyObject *args) {
    PyObject *obj;
    long long n;
    if (!parse(args, "OL", &obj, &n)) return nullptr;
    std::vector<char> buf;
    if (conv_names2arr(obj, n, buf) < 0) return nullptr;
    return PyBytes_FromStringAndSize(buf.data(), (Py_ssize_t)buf.size());
}

// The keyword lists of the deprecated column-adding method.
const char *const kColsKeywords[] = {"objcoef", "start", "rowind", "rowcoef",  "lb",
                                     "ub",      "names", "types",  "unlinked", nullptr};
const char *const kColsOldKeywords[] = {"objx", "mstart", "mrwind", "dmatval",  "bdl",
                                        "bdu",  "names",  "types",  "unlinked", nullptr};

PyObject *svc_legacy_parse(PyObject *args) {
    PyObject *pargs, *kwargs;
    if (!parse(args, "O!O", &PyTuple_Type, &pargs, &kwargs)) return nullptr;
    if (kwargs == Py_None) kwargs = nullptr;
    PyObject *v[9] = {};
    if (!qo_ParseTupleAndKeywords(pargs, kwargs, "|OOOOOOOOO", kColsKeywords, kColsOldKeywords, &v[0], &v[1], &v[2],
                                  &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]))
        return nullptr;
    nb::object d = nb::steal(PyDict_New());
    if (!d) return nullptr;
    for (int i = 0; i < 9; ++i)
        if (v[i] && PyDict_SetItemString(d.ptr(), kColsKeywords[i], v[i]) < 0) return nullptr;
    return d.release().ptr();
}

PyObject *svc_legacy_missing(PyObject *args) {
    std::vector<std::string> names;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
        const char *s = PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, i));
        if (!s) return nullptr;
        names.emplace_back(s);
    }
    // One, two or three names through the variadic form.
    const char *n[4] = {};
    for (size_t i = 0; i < names.size() && i < 3; ++i) n[i] = names[i].c_str();
    if (!n[0]) {
        PyErr_SetString(PyExc_TypeError, "expected one to three names");
        return nullptr;
    }
    qo_PyErr_MissingArgs(n[0], n[1], n[2], n[3]);
    return nullptr;
}

PyObject *svc_legacy_missing_range(PyObject *args) {
    PyObject *list;
    int first, last;
    if (!parse(args, "O!ii", &PyList_Type, &list, &first, &last)) return nullptr;
    std::vector<std::string> names;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        const char *s = PyUnicode_AsUTF8(PyList_GET_ITEM(list, i));
        if (!s) return nullptr;
        names.emplace_back(s);
    }
    std::vector<const char *> kw;
    for (auto &s : names) kw.push_back(s.c_str());
    kw.push_back(nullptr);
    if (first < 0 || last > (int)names.size() || first > last) {
        PyErr_SetString(PyExc_ValueError, "range outside the keyword list");
        return nullptr;
    }
    qo_PyErr_MissingArgsRange(kw.data(), first, last);
    return nullptr;
}

PyObject *svc_objint(PyObject *args) {
    PyObject *prob, *obj;
    int code;
    if (!parse(args, "OOi", &prob, &obj, &code)) return nullptr;
    if (!valid_code(code, QPY_CONV_SOS)) return nullptr;
    problem_s *p = as_problem(prob);
    if (!p) return nullptr;
    int idx = 0;
    if (ObjInt2int(obj, p, &idx, code) < 0) return nullptr;
    return PyLong_FromLong(idx);
}

PyObject *svc_unlinked(PyObject *args) {
    PyObject *prob, *value;
    if (!parse(args, "OO", &prob, &value)) return nullptr;
    problem_s *p = as_problem(prob);
    if (!p) return nullptr;
    int mode = 0;
    if (check_unlinked_arg(p, value, &mode) < 0) return nullptr;
    return PyLong_FromLong(mode);
}

PyObject *svc_addcols(PyObject *args) {
    PyObject *prob, *names, *types, *entcols = Py_None, *enttypes = Py_None, *entlimits = Py_None;
    int first, n, unlinked;
    if (!parse(args, "OOOiip|OOO", &prob, &names, &types, &first, &n, &unlinked, &entcols, &enttypes, &entlimits))
        return nullptr;
    problem_s *p = as_problem(prob);
    if (!p) return nullptr;
    std::vector<int> cols;
    std::vector<double> limits;
    std::string tchars;
    if (entcols != Py_None && plain_vector(entcols, cols) < 0) return nullptr;
    if (entlimits != Py_None && plain_vector(entlimits, limits) < 0) return nullptr;
    if (enttypes != Py_None) {
        const char *s = PyUnicode_AsUTF8(enttypes);
        if (!s) return nullptr;
        tchars = s;
    }
    if (cols.size() != tchars.size() || (entlimits != Py_None && limits.size() != cols.size())) {
        PyErr_SetString(PyExc_ValueError, "entity arrays of different lengths");
        return nullptr;
    }
    if (addColsAsVariables(p, names, types, (int)cols.size(), cols.empty() ? nullptr : cols.data(),
                           tchars.empty() ? nullptr : tchars.data(), entlimits == Py_None ? nullptr : limits.data(),
                           first, n, unlinked) < 0)
        return nullptr;
    PyObject *vars = problem_varlist(p);
    return vars ? PyList_GetSlice(vars, 0, PyList_GET_SIZE(vars)) : nullptr;
}

PyObject *svc_rowcol(PyObject *args) {
    PyObject *prob;
    int pos;
    if (!parse(args, "Oi", &prob, &pos)) return nullptr;
    problem_s *p = as_problem(prob);
    if (!p) return nullptr;
    return convSeqToRowCol(p, pos);
}

// Delivers one message to the legacy trampoline as the library would: from
// a thread the interpreter does not know, or directly with the GIL held.
PyObject *svc_message(PyObject *args) {
    PyObject *pair;
    const char *msg;
    int native_thread = 0;
    if (!parse(args, "O!s|p", &PyList_Type, &pair, &msg, &native_thread)) return nullptr;
    std::string text = msg;
    int rc = 0;
    if (native_thread) {
        Py_BEGIN_ALLOW_THREADS std::thread t(
            [&] { rc = wrapper_legacy_msghandler(nullptr, pair, nullptr, text.c_str(), 1, 2); });
        t.join();
        Py_END_ALLOW_THREADS
    } else {
        rc = wrapper_legacy_msghandler(nullptr, pair, nullptr, text.c_str(), 1, 2);
    }
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(rc);
}

const struct {
    const char *name;
    service_fn fn;
} services[] = {
    {"message", svc_message},
    {"string", svc_string},
    {"int", svc_scalar<int, qpy_objToInt, box_long>},
    {"double", svc_scalar<double, qpy_objToDouble, box_double>},
    {"char", svc_scalar<char, qpy_objToChar, box_char>},
    {"col", svc_index<qpy_objToColIndex>},
    {"row", svc_index<qpy_objToRowIndex>},
    {"set", svc_index<qpy_objToSetIndex>},
    {"pivot", svc_index<qpy_objToPivotIndex>},
    {"errtext", svc_errtext},
    {"seq", svc_seq},
    {"tolist", svc_tolist},
    {"names", svc_names},
    {"namebuf", svc_namebuf},
    {"expand", svc_expand},
    {"compress", svc_compress},
    {"shrink", svc_shrink},
    {"enums", svc_enums},
    {"resolve", svc_resolve},
    {"handle", svc_handle},
    {"pystr", svc_pystr},
    {"pystrlen", svc_pystrlen},
    {"legacy_in", svc_legacy_in},
    {"legacy_out", svc_legacy_out},
    {"legacy_names", svc_legacy_names},
    {"legacy_parse", svc_legacy_parse},
    {"legacy_missing", svc_legacy_missing},
    {"legacy_missing_range", svc_legacy_missing_range},
    {"objint", svc_objint},
    {"unlinked", svc_unlinked},
    {"addcols", svc_addcols},
    {"rowcol", svc_rowcol},
};

}  // namespace

PyObject *quelvomod_selftest(PyObject *, PyObject *args) {
    if (PyTuple_GET_SIZE(args) < 1 || !PyUnicode_Check(PyTuple_GET_ITEM(args, 0))) {
        PyErr_SetString(PyExc_TypeError, "_selftest(service, *args)");
        return nullptr;
    }
    const char *name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, 0));
    if (!name) return nullptr;
    QPY_TRY {
        for (const auto &s : services)
            if (strcmp(s.name, name) == 0) {
                nb::object rest = nb::steal(PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args)));
                if (!rest) return nullptr;
                return s.fn(rest.ptr());
            }
        PyErr_Format(PyExc_ValueError, "unknown service %s", name);
        return nullptr;
    }
    QPY_CATCH(nullptr)
}
