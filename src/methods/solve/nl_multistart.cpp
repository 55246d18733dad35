// Multistart jobs: msAddJob, msAddPreset, msAddCustomPreset and msClear, and the conversion of a
// control dictionary into the id and value arrays the library takes.
//
// A job's data object travels through the library as a bare pointer and comes back to the
// multistart callbacks. The problem that owns the job pool (the parent, for a callback's problem)
// keeps the object in its job-data list from before the library sees the pointer until msClear,
// so the library never holds a pointer to an object nothing keeps; the callbacks take a pointer
// as an object only when it stands in that list.
#include "methods/solve/solve.h"

#include "runtime/convert.h"

namespace {

// The job-data list of the problem that owns the pool.
PyObject *job_list(problem_s *p) { return (p->parent ? p->parent : p)->msjob_keep; }

}  // namespace

// Keeps data (None when absent) before the library is called; the returned index is where it stands.
Py_ssize_t qpy_keep_job_data(problem_s *p, PyObject *data) {
    PyObject *list = job_list(p);
    if (!list) {
        PyErr_SetString(qpy_model_exc, "Problem is not initialized");
        return -1;
    }
    if (PyList_Append(list, data ? data : Py_None) < 0) return -1;
    return PyList_GET_SIZE(list) - 1;
}

// After a failed library call: the item kept for it goes again (the last one that is the object).
void qpy_drop_job_data(problem_s *p, PyObject *data) {
    PyObject *list = job_list(p);
    PyObject *o = data ? data : Py_None;
    for (Py_ssize_t k = PyList_GET_SIZE(list) - 1; k >= 0; --k)
        if (PyList_GET_ITEM(list, k) == o) {
            PyObject *exc = PyErr_GetRaisedException();
            if (PySequence_DelItem(list, k) < 0) PyErr_WriteUnraisable(list);
            PyErr_SetRaisedException(exc);
            return;
        }
}

void qpy_clear_job_data(problem_s *p) {
    PyObject *list = job_list(p);
    if (list && PyList_SetSlice(list, 0, PyList_GET_SIZE(list), nullptr) < 0)
        PyErr_FormatUnraisable("multi-start job data could not be cleared");
}

namespace {

// The library call of one add, with the data kept around it.
template <class Call> PyObject *add_with_data(qpy_frame &f, PyObject *data, Call &&call) {
    if (qpy_keep_job_data(f.problem(), data) < 0) return nullptr;
    if (call() < 0) {
        qpy_drop_job_data(f.problem(), data);
        return nullptr;
    }
    return Py_NewRef(Py_None);
}

struct ms_controls {
    std::vector<int> intids, intvals, dblids;
    std::vector<double> dblvals;
};

}  // namespace

int qpy_convertMultistartControls(PyObject *control, const char *method, std::vector<int> &intids,
                                  std::vector<int> &intvals, std::vector<int> &dblids, std::vector<double> &dblvals) {
    if (!PyDict_Check(control)) {
        PyErr_Format(qpy_interf_exc, "Incorrect argument 'control' in %s: must be a dictionary", method);
        return -1;
    }
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(control, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(qpy_interf_exc, "Incorrect key in parameter 'control' (all keys must be strings) of %s",
                         method);
            return -1;
        }
        PyObject *entry = PyDict_GetItemWithError(qlv_py_env.ctrl_table, key);
        if (!entry || !PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) < 2) {
            if (!PyErr_Occurred()) PyErr_Format(qpy_interf_exc, "Unknown control %S in %s", key, method);
            return -1;
        }
        int id = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
        long type = PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
        if (PyErr_Occurred()) return -1;
        if (type == QPY_PAR_INT) {
            if (!qpy_isIntegerObject(value)) {
                PyErr_Format(qpy_interf_exc, "Value for control %S must be an integer", key);
                return -1;
            }
            long long v = PyLong_AsLongLong(value);
            if (v == -1 && PyErr_Occurred()) {
                if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return -1;
                PyErr_Clear();
                v = (long long)INT32_MAX + 1;
            }
            if (v < INT32_MIN || v > INT32_MAX) {
                PyErr_Format(qpy_interf_exc, "Value %S for control %S is out of range", value, key);
                return -1;
            }
            intids.push_back(id);
            intvals.push_back((int)v);
        } else if (type == QPY_PAR_DBL) {
            if (!PyLong_Check(value) && !qpy_isFloatObject(value) && !qpy_isIntegerObject(value)) {
                PyErr_Format(qpy_interf_exc, "Value for control %S must be a number", key);
                return -1;
            }
            double v = PyFloat_AsDouble(value);
            if (v == -1.0 && PyErr_Occurred()) return -1;
            dblids.push_back(id);
            dblvals.push_back(v);
        } else {
            PyErr_Format(qpy_interf_exc, "Only integer and double controls allowed in %s", method);
            return -1;
        }
    }
    return 0;
}

namespace {

// The control argument, converted in its turn among the method's arguments: v.vi holds the ids of
// the integer controls (v.i of them), their values, then the ids of the double controls; v.vd the
// double controls' values.
int controls_conv(qpy_frame &f, PyObject *o, qpy_value &v) {
    ms_controls c;
    if (qpy_convertMultistartControls(o, f.name(), c.intids, c.intvals, c.dblids, c.dblvals) < 0) return -1;
    v.i = (int64_t)c.intids.size();
    v.vi = std::move(c.intids);
    v.vi.insert(v.vi.end(), c.intvals.begin(), c.intvals.end());
    v.vi.insert(v.vi.end(), c.dblids.begin(), c.dblids.end());
    v.vd = std::move(c.dblvals);
    return 0;
}

// The settings controls_conv made (none when control is absent).
ms_controls controls_of(qpy_frame &f, int k) {
    ms_controls c;
    if (!f.has(k)) return c;
    const qpy_value &v = f.value(k);
    auto at = v.vi.begin();
    c.intids.assign(at, at + v.i);
    c.intvals.assign(at + v.i, at + 2 * v.i);
    c.dblids.assign(at + 2 * v.i, v.vi.end());
    c.dblvals = v.vd;
    return c;
}

// The initial values: colind and initial paired (the frame checked their lengths); either may be
// absent (a null array).
int initial_count(qpy_frame &f, int colind, int initial) {
    return (int)(f.has(colind) ? f.len(colind) : f.has(initial) ? f.len(initial) : 0);
}

}  // namespace

QPY_METHOD(msAddJob,
           .args = {{"description", QPY_STR, QPY_OPT},
                    {"colind", QPY_COLS, QPY_OPT},
                    {"initial", QPY_DBLS, QPY_OPT},
                    {"control", QPY_CONV, QPY_OPT, nullptr, controls_conv},
                    {"data", QPY_OBJ, QPY_OPT}},
           .same = {{1, 2}},
           .doc = "msAddJob(description=None, colind=None, initial=None, control=None, data=None)\n"
                  "Purpose:\n  Adds a multistart job: a solve from other starting values or control settings.\n"
                  "Topic areas:\n  nonlinear solving, multistart\n"
                  "Synopsis:\n  problem.msAddJob(description=None, colind=None, initial=None, control=None, "
                  "data=None)\n"
                  "Arguments:\n  description  a text naming the job.\n"
                  "  colind       columns whose starting values are given (random values without initial).\n"
                  "  initial      the starting values (of the first columns without colind).\n"
                  "  control      a dictionary {control name: value}.\n"
                  "  data         an object handed to the multistart callbacks of the job.\n"
                  "Further information:\n  The jobs run at the next nonlinear solve, each on a copy of the problem;\n"
                  "  the best solution found is kept.\n"
                  "Related topics:\n  msAddPreset, msAddCustomPreset, msClear") {
    ms_controls c = controls_of(f, 3);
    int ninit = initial_count(f, 1, 2);
    PyObject *data = f.has(4) ? f.obj(4) : Py_None;
    return add_with_data(f, data, [&] {
        return f.call(QLVOmsaddjob_witharraysizes, f.has(0) ? f.s(0) : nullptr, ninit, f.ints(1), f.len(1), f.dbls(2),
                      f.len(2), (int)c.intids.size(), c.intids.data(), (int64_t)c.intids.size(), c.intvals.data(),
                      (int64_t)c.intvals.size(), (int)c.dblids.size(), c.dblids.data(), (int64_t)c.dblids.size(),
                      c.dblvals.data(), (int64_t)c.dblvals.size(), (void *)data);
    });
}

QPY_METHOD(
    msAddPreset,
    .args = {{"preset", QPY_INT}, {"maxjobs", QPY_INT}, {"description", QPY_STR, QPY_OPT}, {"data", QPY_OBJ, QPY_OPT}},
    .doc = "msAddPreset(preset, maxjobs, description=None, data=None)\n"
           "Purpose:\n  Adds the jobs of a multistart preset.\n"
           "Topic areas:\n  nonlinear solving, multistart\n"
           "Synopsis:\n  problem.msAddPreset(preset, maxjobs, description=None, data=None)\n"
           "Arguments:\n  preset       1 random starting points, 2 random starting points of least initial\n"
           "               infeasibility.\n"
           "  maxjobs      the number of jobs.\n"
           "  description  a text naming the jobs.\n"
           "  data         an object handed to the multistart callbacks of every job.\n"
           "Related topics:\n  msAddJob, msAddCustomPreset, msClear") {
    PyObject *data = f.has(3) ? f.obj(3) : Py_None;
    return add_with_data(
        f, data, [&] { return f.call(QLVOmsaddpreset, f.has(2) ? f.s(2) : nullptr, f.i(0), f.i(1), (void *)data); });
}

QPY_METHOD(msAddCustomPreset,
           .args = {{"preset", QPY_INT},
                    {"maxjobs", QPY_INT},
                    {"description", QPY_STR, QPY_OPT},
                    {"colind", QPY_COLS, QPY_OPT},
                    {"initial", QPY_DBLS, QPY_OPT},
                    {"control", QPY_CONV, QPY_OPT, nullptr, controls_conv},
                    {"data", QPY_OBJ, QPY_OPT}},
           .same = {{3, 4}},
           .doc = "msAddCustomPreset(preset, maxjobs, description=None, colind=None, initial=None, control=None, "
                  "data=None)\n"
                  "Purpose:\n  Adds the jobs of a multistart preset, each with the starting values and controls "
                  "given.\n"
                  "Topic areas:\n  nonlinear solving, multistart\n"
                  "Synopsis:\n  problem.msAddCustomPreset(preset, maxjobs, description=None, colind=None, "
                  "initial=None,\n                            control=None, data=None)\n"
                  "Arguments:\n  preset, maxjobs  as msAddPreset.\n"
                  "  description, colind, initial, control, data  as msAddJob.\n"
                  "Related topics:\n  msAddJob, msAddPreset, msClear") {
    ms_controls c = controls_of(f, 5);
    int ninit = initial_count(f, 3, 4);
    PyObject *data = f.has(6) ? f.obj(6) : Py_None;
    return add_with_data(f, data, [&] {
        return f.call(QLVOmsaddcustompreset_witharraysizes, f.has(2) ? f.s(2) : nullptr, f.i(0), f.i(1), ninit,
                      f.ints(3), f.len(3), f.dbls(4), f.len(4), (int)c.intids.size(), c.intids.data(),
                      (int64_t)c.intids.size(), c.intvals.data(), (int64_t)c.intvals.size(), (int)c.dblids.size(),
                      c.dblids.data(), (int64_t)c.dblids.size(), c.dblvals.data(), (int64_t)c.dblvals.size(),
                      (void *)data);
    });
}

QPY_METHOD(msClear, .doc = "msClear()\n"
                           "Purpose:\n  Removes every multistart job.\n"
                           "Topic areas:\n  nonlinear solving, multistart\n"
                           "Synopsis:\n  problem.msClear()\n"
                           "Arguments:\n  none\n"
                           "Related topics:\n  msAddJob, msAddPreset") {
    if (f.call(QLVOmsclear) < 0) return nullptr;
    // The library forgets every job: their data objects are no longer needed.
    qpy_clear_job_data(f.problem());
    return Py_NewRef(Py_None);
}

PyMethodDef qpy_problem_multistart_methods[] = {QPY_ROW(msAddJob),
                                                QPY_ROW(msAddPreset),
                                                QPY_ROW(msAddCustomPreset),
                                                QPY_ROW(msClear),
                                                {nullptr, nullptr, 0, nullptr}};
