// Controls, attributes and output of a problem: getControl, setControl, getAttrib,
// getOutputEnabled, setOutputEnabled.
#include "methods/input/input.h"

#include <cstring>
#include <vector>

// The one optional int keyword of getControl, setControl and getAttrib: -1 when absent.
static int index_kw(PyObject *v, const char *kw, int *out) {
    *out = -1;
    if (!v) return 0;
    if (!PyLong_Check(v)) {
        PyErr_Format(PyExc_TypeError, "%s must be an integer", kw);
        return -1;
    }
    long x = PyLong_AsLong(v);
    if (x == -1 && PyErr_Occurred()) return -1;
    if (x < 0) {
        if (strcmp(kw, "objidx") == 0)
            PyErr_SetString(qpy_model_exc, "Invalid objective index");
        else
            PyErr_SetString(qpy_interf_exc, "Invalid solve index");
        return -1;
    }
    *out = (int)x;
    return 0;
}

QPY_METHOD(getControl, .args = {{"controls", QPY_REST}, {"objidx", QPY_OBJ, QPY_OPT}},
           .doc = "getControl(*controls, objidx=None): one control's value, or a dict of several or all.") {
    int objidx;
    if (index_kw(f.obj(1), "objidx", &objidx) < 0) return nullptr;
    return problem_getInfo(f.problem(), f.rest(), 1, objidx);
}

QPY_METHOD(getAttrib, .args = {{"attribs", QPY_REST}, {"solveidx", QPY_OBJ, QPY_OPT}},
           .doc = "getAttrib(*attribs, solveidx=None): one attribute's value, or a dict of several or all.") {
    int solveidx;
    if (index_kw(f.obj(1), "solveidx", &solveidx) < 0) return nullptr;
    return problem_getInfo(f.problem(), f.rest(), 0, solveidx);
}

static int set_one(problem_s *p, PyObject *key, PyObject *value, int objidx) {
    int id = 0, type = 0;
    if (problem_lookupControl(key, &id, &type, 1) < 0) return -1;
    return problem_setControl_single(p, id, type, value, objidx) == 0 ? 0 : -1;
}

// A dictionary of controls is set as a whole: every name and value type is checked first, the current
// values are read, and when the library refuses a value the controls set before it get their old
// values back, so that a refused call changes nothing.
static int set_all(problem_s *p, PyObject *d, int objidx) {
    struct item {
        nb::object key, value, old;
        int id = 0, type = 0;
    };
    std::vector<item> items;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        item it;
        it.key = nb::borrow(key), it.value = nb::borrow(value);
        if (problem_lookupControl(key, &it.id, &it.type, 1) < 0 || check_setCtrl(it.type, value) < 0) return -1;
        items.push_back(std::move(it));
    }
    for (item &it : items)
        if (!(it.old = nb::steal(problem_getInfo_single(p, it.key.ptr(), 1, objidx)))) return -1;
    for (size_t k = 0; k < items.size(); ++k) {
        if (problem_setControl_single(p, items[k].id, items[k].type, items[k].value.ptr(), objidx) == 0) continue;
        PyObject *exc = PyErr_GetRaisedException();
        while (k-- > 0)
            if (problem_setControl_single(p, items[k].id, items[k].type, items[k].old.ptr(), objidx) != 0)
                PyErr_Clear();
        PyErr_SetRaisedException(exc);
        return -1;
    }
    return 0;
}

QPY_METHOD(setControl, .args = {{"args", QPY_REST}, {"objidx", QPY_OBJ, QPY_OPT}},
           .doc = "setControl(control, value) or setControl({control: value, ...}), objidx=None.") {
    problem_s *p = f.problem();
    int objidx;
    if (index_kw(f.obj(1), "objidx", &objidx) < 0) return nullptr;
    PyObject *args = f.rest();
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 2) {
        if (set_one(p, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1), objidx) < 0) return nullptr;
    } else if (n == 1) {
        PyObject *d = PyTuple_GET_ITEM(args, 0);
        if (!PyDict_Check(d)) {
            PyErr_SetString(qpy_model_exc, "Single argument to setControl must be a dictionary");
            return nullptr;
        }
        if (set_all(p, d, objidx) < 0) return nullptr;
    } else if (n == 0) {
        PyErr_SetString(qpy_model_exc,
                        "setControl requires at least one argument of type dictionary or two elements: parameter, "
                        "value");
        return nullptr;
    } else {
        PyErr_SetString(qpy_model_exc, "setControl: arguments mismatch");
        return nullptr;
    }
    Py_RETURN_NONE;
}

QPY_METHOD(getOutputEnabled, .doc = "getOutputEnabled(): whether this problem's solver messages are printed.") {
    return PyBool_FromLong(f.problem()->output_enabled.load(std::memory_order_relaxed) != 0);
}

QPY_METHOD(setOutputEnabled, .args = {{"flag", QPY_ONE}},
           .doc = "setOutputEnabled(flag): print this problem's solver messages or not.") {
    PyObject *flag = f.obj(0);
    if (!qpy_isIntegerObject(flag)) {
        PyErr_SetString(qpy_model_exc, "Incorrect argument in setOutputEnabled: should be True or False");
        return nullptr;
    }
    int v = PyObject_IsTrue(flag);
    if (v < 0) return nullptr;
    f.problem()->output_enabled.store(v, std::memory_order_relaxed);
    return f.none(problem_applyOutputSwitch(f.problem()));
}

PyMethodDef qpy_problem_control_methods[] = {QPY_ROW(getControl),       QPY_ROW(setControl),
                                             QPY_ROW(getAttrib),        QPY_ROW(getOutputEnabled),
                                             QPY_ROW(setOutputEnabled), {nullptr, nullptr, 0, nullptr}};
