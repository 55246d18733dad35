// The problem's side of its callback registry: letting go of every registration when the
// problem releases its resources.
#include "problem/problem_model.h"

// Number of callback kinds: 0-39 current, 40-63 older, 64-85 older nonlinear.
static const int kCallbackKinds = 86;

// Each kind's list of [weak reference to the problem, callable, data, priority] entries is
// dropped, last kind to first entry as the registry's removal does, without asking the
// library anything: its registrations die with the solver problem, which is gone by now.
void problem_releaseCallbacks(problem_s *, PyObject *registry) {
    PyObject *exc = PyErr_GetRaisedException();
    for (int kind = 0; kind < kCallbackKinds; ++kind) {
        nb::object key = nb::steal(PyLong_FromLong(kind));
        if (!key || PyDict_DelItem(registry, key.ptr()) < 0) PyErr_Clear();
    }
    PyDict_Clear(registry);
    PyErr_SetRaisedException(exc);
}
