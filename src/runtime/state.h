// The module's state record, its exception classes and the value types of controls and
// attributes.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>

#include "qlvo.h"

namespace nb = nanobind;

struct boundmap;
struct namemap;

// Cast for method tables: keeps -Wcast-function-type quiet.
#define QLV_CFUNC(f) ((PyCFunction)(void (*)(void))(f))

struct qlv_py_env_s {
    PyObject *module;            // not owned: the interpreter owns the module
    uint64_t var_serial;         // next serial id of free-standing variables
    uint64_t con_serial;         // ... constraints
    uint64_t sos_serial;         // ... SOS
    PyObject *ctrl_module;       // module controls object (quelvo.control, no problem)
    PyObject *ctrl_module_dict;  // borrowed: its dictionary of values
    PyObject *ctrl_table;        // lower-case control name -> (id, type, kind)
    PyObject *attr_table;        // lower-case attribute name -> (id, type, kind)
    PyObject *default_ctrls;     // lower-case control name -> value
    PyObject *msghandlers;       // legacy [handler, data] pairs
    int32_t slp_available;       // -1 unknown, 0 unavailable, 1 available
    int32_t env_count;           // environment levels switched on
    // Read by the global message callback on solver threads without the GIL.
    std::atomic<uint8_t> output_enabled;
    uint8_t constraint_ops;  // comparisons build constraints while 1
    boundmap *var_lb;
    boundmap *var_ub;
    boundmap *var_thold;
    namemap *var_names;
    PyObject *npvar_dtype;
    PyObject *npexpr_dtype;
    PyObject *npcons_dtype;
    PyObject *scipy_sparse;
    PyObject *scipy_sparray;
    PyObject *scipy_spmatrix;
    PyObject *ndarray_type;  // the package's ndarray class, cached on first use
};

extern qlv_py_env_s qlv_py_env;

extern PyObject *qpy_model_exc;    // quelvo.ModelError
extern PyObject *qpy_interf_exc;   // quelvo.InterfaceError
extern PyObject *qpy_solver_exc;   // quelvo.SolverError
// Errors of a name an object does not have (an unknown control or attribute name, an
// attribute not available in the object's state): also AttributeError, so that
// hasattr, getattr with a default and help() work.
extern PyObject *qpy_interf_attr_exc;  // quelvo.InterfaceAttributeError(InterfaceError, AttributeError)
extern PyObject *qpy_model_attr_exc;   // quelvo.ModelAttributeError(ModelError, AttributeError)
extern PyObject *qpy_model_warn;   // quelvo.ModelWarning
extern PyObject *qpy_deprec_warn;  // quelvo.DeprecationWarning

// Control and attribute value types and the lists they come from.
enum param_type_e { QPY_PAR_NONE = 0, QPY_PAR_INT = 1, QPY_PAR_DBL = 2, QPY_PAR_STR = 3 };
enum ca_type_solver { QPY_CA_OPTIMIZER = 0, QPY_CA_SLP = 1, QPY_CA_SLP_KTR = 2 };
