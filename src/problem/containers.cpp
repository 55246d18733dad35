// Parallel argument containers: each argument of a lockstep walk (constraints and their
// names) wrapped with its shape, and the iterators that walk them together.
#include "problem/problem_model.h"

#include "runtime/numpy_api.h"

static const char kShapes[] = "Arguments have different shapes";
static const char kDictMix[] = "Dictionary arguments are not compatible with other argument types";

[[noreturn]] static void throw_interf(const char *msg) {
    PyErr_SetString(qpy_interf_exc, msg);
    throw nb::python_error();
}

// Adopts a new reference; a null result means a Python error is set.
static nb::object checked(PyObject *obj) {
    if (!obj) throw nb::python_error();
    return nb::steal(obj);
}

/* ------------------------------------------------------------------ */
/* Containers of one argument                                           */
/* ------------------------------------------------------------------ */

// Anything with __iter__ other than a str: lists, tuples, dicts, arrays, generators.
class IterableContainer final : public PyContainer {
public:
    class Iterator final : public PyContainer::Iterator {
    public:
        explicit Iterator(PyObject *obj) : iter_(checked(PyObject_GetIter(obj))) {}
        void next() override {
            if (!started_) fetch();  // step over the first item as well
            fetch();
        }
        PyObject *current() override {
            if (!started_) fetch();
            return item_.ptr();
        }
        bool valid() override { return current() != nullptr; }

    private:
        void fetch() {
            started_ = true;
            item_.reset();
            if (!iter_) return;
            item_ = nb::steal(PyIter_Next(iter_.ptr()));
            if (item_) return;
            if (PyErr_Occurred()) throw nb::python_error();
            iter_.reset();  // exhausted: never asked again
        }
        nb::object iter_, item_;
        bool started_ = false;
    };

    using PyContainer::PyContainer;
    std::vector<int64_t> shape() override {
        PyObject *o = obj_.ptr();
        if (PyArray_Check(o)) {
            PyArrayObject *a = (PyArrayObject *)o;
            return std::vector<int64_t>(PyArray_DIMS(a), PyArray_DIMS(a) + PyArray_NDIM(a));
        }
        Py_ssize_t n = PyObject_Length(o);
        if (n < 0) PyErr_Clear();  // a generator: length known only at its end
        return {(int64_t)n};
    }
    bool isIterable() override { return true; }
    bool isDict() override { return PyDict_Check(obj_.ptr()); }
    PyContainer::Iterator *makeIterator() override { return new Iterator(obj_.ptr()); }
};

// A str or an object without __iter__: one item, the object itself.
class ScalarContainer final : public PyContainer {
public:
    class Iterator final : public PyContainer::Iterator {
    public:
        explicit Iterator(PyObject *obj) : obj_(nb::borrow(obj)) {}
        void next() override { obj_.reset(); }
        PyObject *current() override { return obj_.ptr(); }
        bool valid() override { return obj_.is_valid(); }

    private:
        nb::object obj_;
    };

    using PyContainer::PyContainer;
    std::vector<int64_t> shape() override { return {1}; }
    bool isIterable() override { return false; }
    bool isDict() override { return false; }
    PyContainer::Iterator *makeIterator() override { return new Iterator(obj_.ptr()); }
};

/* ------------------------------------------------------------------ */
/* Lockstep iterators                                                   */
/* ------------------------------------------------------------------ */

namespace ParallelContainers {

// One-dimensional arguments side by side; keys 0, 1, ...
class ParallelIterator final : public Iterator {
public:
    explicit ParallelIterator(qpy_containers &v) {
        for (auto &c : v) iters_.emplace_back(c->makeIterator());
    }
    void next() override {
        for (auto &it : iters_) it->next();
        ++pos_;
    }
    nb::object value(size_t i) override { return nb::borrow(iters_[i]->current()); }
    nb::object key() override { return checked(PyLong_FromLongLong(pos_)); }
    bool valid() override {
        size_t n = 0;
        for (auto &it : iters_) n += it->valid();
        if (n != 0 && n != iters_.size()) throw_interf(kShapes);  // a generator ran out before or after the others
        return n != 0;
    }

private:
    std::vector<std::unique_ptr<PyContainer::Iterator>> iters_;
    int64_t pos_ = 0;
};

// Dictionaries walked by the keys of the first one, in its order.
class DictIterator final : public Iterator {
public:
    explicit DictIterator(qpy_containers &v) : keys_(v[0]->makeIterator()) {
        for (auto &c : v) dicts_.push_back(nb::borrow(c->object()));
    }
    void next() override { keys_->next(); }
    nb::object value(size_t i) override {
        PyObject *k = keys_->current(), *d = dicts_[i].ptr();
        if (!k) return nb::object();
        int has = PySequence_Contains(d, k);
        if (has < 0) throw nb::python_error();
        if (!has) {
            PyErr_Format(qpy_interf_exc, "No entry in dictionary arg for key %S", k);
            throw nb::python_error();
        }
        return checked(PyObject_GetItem(d, k));
    }
    nb::object key() override { return nb::borrow(keys_->current()); }
    bool valid() override { return keys_->valid(); }

private:
    std::vector<nb::object> dicts_;
    std::unique_ptr<PyContainer::Iterator> keys_;
};

// Arrays of more than one dimension, walked in row-major order by numpy.nditer;
// keys are the index joined with commas ("0,1").
class NumPyIterator final : public Iterator {
public:
    explicit NumPyIterator(qpy_containers &v) {
        nb::object np = checked(PyImport_ImportModule("numpy"));
        nb::object ops = checked(PyList_New(0));
        for (auto &c : v)
            if (PyList_Append(ops.ptr(), c->object()) < 0) throw nb::python_error();
        // refs_ok: object arrays (and the module's own dtypes) hold references
        nb::object flags = checked(Py_BuildValue("[ss]", "multi_index", "refs_ok"));
        nb::object nditer = checked(PyObject_GetAttrString(np.ptr(), "nditer"));
        nb::object args = checked(PyTuple_Pack(1, ops.ptr()));
        nb::object kw = checked(Py_BuildValue("{sO}", "flags", flags.ptr()));
        iter_ = checked(PyObject_Call(nditer.ptr(), args.ptr(), kw.ptr()));
        several_ = v.size() > 1;
    }
    void next() override {
        if (!started_) fetch();
        fetch();
    }
    nb::object value(size_t i) override {
        if (!valid()) return nb::object();
        // several operands give a tuple of 0-d arrays, one operand a 0-d array
        PyObject *a = several_ ? PyTuple_GetItem(item_.ptr(), (Py_ssize_t)i) : item_.ptr();
        if (!a) throw nb::python_error();
        return checked(PyObject_CallMethod(a, "item", nullptr));
    }
    nb::object key() override {
        nb::object idx = checked(PyObject_GetAttrString(iter_.ptr(), "multi_index"));
        nb::object seq = checked(PySequence_Fast(idx.ptr(), "multi_index is not a sequence"));
        Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
        nb::object parts = checked(PyList_New(n));
        for (Py_ssize_t d = 0; d < n; ++d)
            PyList_SET_ITEM(parts.ptr(), d,
                            checked(PyObject_Str(PySequence_Fast_GET_ITEM(seq.ptr(), d))).release().ptr());
        nb::object comma = checked(PyUnicode_FromString(","));
        return checked(PyUnicode_Join(comma.ptr(), parts.ptr()));
    }
    bool valid() override {
        if (!started_) fetch();
        return item_.is_valid();
    }

private:
    void fetch() {
        started_ = true;
        item_.reset();
        if (done_) return;
        item_ = nb::steal(PyIter_Next(iter_.ptr()));
        if (item_) return;
        if (PyErr_Occurred()) throw nb::python_error();
        done_ = true;
    }
    nb::object iter_, item_;
    bool several_ = false, started_ = false, done_ = false;
};

}  // namespace ParallelContainers

/* ------------------------------------------------------------------ */
/* Factories                                                            */
/* ------------------------------------------------------------------ */

PyContainer *makePyContainer(PyObject *obj) {
    // A str is never iterated: it would give its characters.
    if (!PyUnicode_Check(obj) && PyObject_HasAttrString(obj, "__iter__")) return new IterableContainer(obj);
    return new ScalarContainer(obj);
}

size_t pushPyContainer(qpy_containers &v, PyObject *obj) {
    v.emplace_back(makePyContainer(obj));
    return v.size() - 1;
}

void checkContainersCompatible(qpy_containers &v) {
    if (v.size() < 2) return;
    bool dict = v[0]->isDict();
    std::vector<int64_t> ref = v[0]->shape();
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i]->isDict() != dict) throw_interf(kDictMix);
        std::vector<int64_t> s = v[i]->shape();
        if (s == ref) continue;
        // A length taken from a generator is unknown (-1) and checked during the walk.
        if (s.size() == 1 && ref.size() == 1 && (s[0] == -1 || ref[0] == -1)) {
            if (ref[0] == -1) ref = s;
            continue;
        }
        throw_interf(kShapes);
    }
}

ParallelContainers::Iterator *makeParallelIterator(qpy_containers &v) {
    checkContainersCompatible(v);
    if (!v.empty() && v[0]->isDict()) return new ParallelContainers::DictIterator(v);
    if (!v.empty() && v[0]->shape().size() > 1) return new ParallelContainers::NumPyIterator(v);
    return new ParallelContainers::ParallelIterator(v);
}

nb::object unwrapZeroDimArray(PyObject *obj) {
    if (PyArray_Check(obj) && PyArray_NDIM((PyArrayObject *)obj) == 0)
        return checked(PyObject_CallMethod(obj, "item", nullptr));
    return nb::borrow(obj);
}
