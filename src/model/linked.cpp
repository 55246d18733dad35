// Reads and writes of model objects owned by a problem. They need the solver calls of
// the problem's column, row and set queries, which are not wired up yet: until then
// each reports that linked objects are not supported.
#include "model_internal.h"

#include <cstring>

static PyObject *linked_unsupported(const char *what) {
    PyErr_Format(PyExc_NotImplementedError, "%s of objects owned by a problem are not yet supported", what);
    return nullptr;
}

PyObject *qlv_linked_var_get(var_s *, const char *) { return linked_unsupported("Attribute reads"); }
int qlv_linked_var_set(var_s *, const char *, PyObject *) { return linked_unsupported("Attribute writes"), -1; }
PyObject *qlv_linked_var_name(var_s *) { return linked_unsupported("Names"); }
int qlv_linked_var_set_name(var_s *, PyObject *) { return linked_unsupported("Names"), -1; }
PyObject *qlv_linked_var_value(var_s *, int) { return linked_unsupported("Solution values"); }
PyObject *qlv_linked_con_get(constraint_s *, const char *) { return linked_unsupported("Attribute reads"); }
int qlv_linked_con_set(constraint_s *, const char *, PyObject *) { return linked_unsupported("Attribute writes"), -1; }
PyObject *qlv_linked_con_name(constraint_s *) { return linked_unsupported("Names"); }
int qlv_linked_con_set_name(constraint_s *, PyObject *) { return linked_unsupported("Names"), -1; }
PyObject *qlv_linked_con_value(constraint_s *, int) { return linked_unsupported("Solution values"); }
PyObject *qlv_linked_con_body(constraint_s *) { return linked_unsupported("Bodies"); }
PyObject *qlv_linked_sos_name(sos_s *) { return linked_unsupported("Names"); }
int qlv_linked_sos_set_name(sos_s *, PyObject *) { return linked_unsupported("Names"), -1; }
bool qlv_linked_is_original(problem_s *) { return false; }

// ---- attribute helpers shared by the model types ----

bool qlv_is_numpy_probe(const char *name) {
    static const char *const probes[] = {"__array_interface__", "__array_priority__", "__array__",
                                         "__array_struct__",    "__array_prepare__",  "__array_wrap__"};
    for (const char *p : probes)
        if (!strcmp(name, p)) return true;
    return false;
}

int qlv_no_delete(const char *name) {
    PyErr_Format(qpy_interf_exc, "Cannot delete the %s attribute", name);
    return -1;
}
