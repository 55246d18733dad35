// Arrays of codes into members of the enumeration classes of quelvo.enums,
// through a value-to-member map built once per conversion.
#include "runtime/runtime.h"

#include <tsl/robin_map.h>

// Value -> member; owns one reference to every member it holds.
struct enum_map {
    tsl::robin_map<int32_t, PyObject *> t;
    enum_map() { t.max_load_factor(0.8f); }
    enum_map(const enum_map &) = delete;
    enum_map &operator=(const enum_map &) = delete;
    ~enum_map() {
        for (auto &kv : t) Py_DECREF(kv.second);
    }
};

static void enum_map_build(enum_map &map, const char *classname) {
    nb::object mod = nb::steal(PyImport_ImportModule("quelvo.enums"));
    if (!mod) throw nb::python_error();
    nb::object cls = nb::steal(PyObject_GetAttrString(mod.ptr(), classname));
    if (!cls) throw nb::python_error();
    nb::object it = nb::steal(PyObject_GetIter(cls.ptr()));
    if (!it) throw nb::python_error();
    for (;;) {
        nb::object member = nb::steal(PyIter_Next(it.ptr()));
        if (!member) {
            if (PyErr_Occurred()) throw nb::python_error();
            return;
        }
        nb::object number = nb::steal(PyNumber_Long(member.ptr()));
        if (!number) throw nb::python_error();
        // Throws std::out_of_range for a value beyond 32 bits (IndexError at the boundary).
        int32_t value = (int32_t)nb::int_(number);
        auto [pos, inserted] = map.t.try_emplace(value, member.ptr());
        if (!inserted) {  // the later member wins
            Py_DECREF(pos.value());
            pos.value() = member.ptr();
        }
        member.release();
    }
}

static PyObject *enum_map_lookup(const enum_map &map, int32_t value) {
    auto pos = map.t.find(value);
    if (pos != map.t.end()) return Py_NewRef(pos->second);
    PyObject *v = PyLong_FromLong(value);
    if (!v) throw nb::python_error();
    return v;
}

PyObject *qpy_vector_to_enums(const char *classname, const std::vector<int32_t> &values) {
    nb::object list = nb::steal(PyList_New(0));
    if (!list) return nullptr;
    enum_map map;
    enum_map_build(map, classname);  // also for an empty array: the class must exist
    for (int32_t v : values) {
        nb::object item = nb::steal(enum_map_lookup(map, v));
        if (PyList_Append(list.ptr(), item.ptr()) < 0) throw nb::python_error();
    }
    return list.release().ptr();
}
