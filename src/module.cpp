// The extension module _quelvo: start-up, the state record, exception classes,
// constants, the module function table and shut-down.
#include "runtime/runtime.h"
#include "runtime/module_functions.h"

#include "arrays/arrays.h"
#include "callbacks/callbacks.h"
#include "callbacks/callback_kinds.h"
#include "model/model.h"
#include "problem/problem.h"
#include "methods/solve/solve.h"
#include "methods/input/input.h"
#include "legacy/legacy.h"

#include <cstring>
#include <string>
#include <exception>

qlv_py_env_s qlv_py_env;

PyObject *qpy_model_exc = nullptr;
PyObject *qpy_interf_exc = nullptr;
PyObject *qpy_solver_exc = nullptr;
PyObject *qpy_model_warn = nullptr;
PyObject *qpy_deprec_warn = nullptr;
PyObject *qpy_interf_attr_exc = nullptr;
PyObject *qpy_model_attr_exc = nullptr;

static void quelvomod_freeModule(void *);

// Module functions in table order; each subsystem adds its rows here.
// _searchRootCuts(problem): the root cuts the problem's last own search took into its LP, as the
// library's text (for the tests).
static PyObject *quelvomod_searchRootCuts(PyObject *, PyObject *arg) {
    if (!PyObject_TypeCheck(arg, &qpy_problem_Type)) {
        PyErr_SetString(PyExc_TypeError, "_searchRootCuts(problem): a problem is needed");
        return nullptr;
    }
    QLVOprob prob = reinterpret_cast<problem_s *>(arg)->prob;
    int64_t bytes = 0;
    if (QLVOsearchrootcuts_internal(prob, nullptr, 0, &bytes) != 0) {
        PyErr_SetString(PyExc_RuntimeError, "_searchRootCuts: the library refused");
        return nullptr;
    }
    std::string text(static_cast<size_t>(bytes) + 1, '\0');
    if (QLVOsearchrootcuts_internal(prob, text.data(), bytes + 1, &bytes) != 0) {
        PyErr_SetString(PyExc_RuntimeError, "_searchRootCuts: the library refused");
        return nullptr;
    }
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(bytes));
}

static PyMethodDef quelvomod_methods[] = {
    {"Sum", QLV_CFUNC(quelvomod_Sum), METH_VARARGS, "Sum(*terms): the sum of the terms and of their elements."},
    {"Prod", QLV_CFUNC(quelvomod_Prod), METH_VARARGS, "Prod(*terms): the product of the terms and of their elements."},
    {"Dot", QLV_CFUNC(quelvomod_Dot), METH_VARARGS | METH_KEYWORDS,
     "Dot(*terms, out=None): an alternative dot-product operator for any number of NumPy arrays of one or more "
     "dimensions, whose elements may be numbers, variables and expressions; SciPy sparse matrices are accepted too."},
    {"_sum_of_vars", QLV_CFUNC(quelvomod_sumOfVars), METH_O,
     "_sum_of_vars(a): the sums over the last axis of the object array a, as Dot with ones gives them, when every "
     "cell holds a variable and no sum starts with one variable twice; else None."},
    {"_elementwise", QLV_CFUNC(quelvomod_elementwise), METH_VARARGS,
     "_elementwise(ufunc, a, b): ufunc(a, b) for an arithmetic ufunc on arrays of variables and expressions, "
     "computed as NumPy does without buffered copies of strided operands; None where NumPy's own call applies."},
    {"sin", QLV_CFUNC(quelvomod_sin), METH_O,
     "sin(x): the sine of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"cos", QLV_CFUNC(quelvomod_cos), METH_O,
     "cos(x): the cosine of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"tan", QLV_CFUNC(quelvomod_tan), METH_O,
     "tan(x): the tangent of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"asin", QLV_CFUNC(quelvomod_asin), METH_O,
     "asin(x): the arc sine of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"acos", QLV_CFUNC(quelvomod_acos), METH_O,
     "acos(x): the arc cosine of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"atan", QLV_CFUNC(quelvomod_atan), METH_O,
     "atan(x): the arc tangent of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"exp", QLV_CFUNC(quelvomod_exp), METH_O,
     "exp(x): the exponential of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"log", QLV_CFUNC(quelvomod_log), METH_O,
     "log(x): the natural logarithm of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"log10", QLV_CFUNC(quelvomod_log10), METH_O,
     "log10(x): the base-10 logarithm of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"abs", QLV_CFUNC(quelvomod_abs), METH_O,
     "abs(x): the absolute value of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"sqrt", QLV_CFUNC(quelvomod_sqrt), METH_O,
     "sqrt(x): the square root of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"sign", QLV_CFUNC(quelvomod_sign), METH_O,
     "sign(x): the sign (-1, 0 or 1) of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"erf", QLV_CFUNC(quelvomod_erf), METH_O,
     "erf(x): the error function of x: a float for a number, an array for an array, else a nonlinear expression."},
    {"erfc", QLV_CFUNC(quelvomod_erfc), METH_O,
     "erfc(x): the complementary error function of x: a float for a number, an array for an array, else a nonlinear "
     "expression."},
    {"max", QLV_CFUNC(quelvomod_max), METH_VARARGS,
     "max(*args): the largest of the arguments, as a nonlinear expression."},
    {"min", QLV_CFUNC(quelvomod_min), METH_VARARGS,
     "min(*args): the smallest of the arguments, as a nonlinear expression."},
    {"user", QLV_CFUNC(quelvomod_user), METH_VARARGS | METH_KEYWORDS,
     "user(function, *args, derivatives=None): function applied to the arguments, as a nonlinear expression; "
     "derivatives is \"never\", \"always\" or \"ondemand\"."},
    {"getlasterror", QLV_CFUNC(quelvomod_getlasterror), METH_NOARGS,
     "This subroutine is deprecated and will be removed in a future release. getlasterror(): the (code, text) of the "
     "solver environment's last error."},
    {"getversion", QLV_CFUNC(quelvomod_getversion), METH_NOARGS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.getVersion instead."},
    {"getversionnumbers", QLV_CFUNC(quelvomod_getversionnumbers), METH_NOARGS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.getVersionNumbers instead."},
    {"getcheckedmode", QLV_CFUNC(quelvomod_getcheckedmode), METH_NOARGS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.getCheckedMode instead."},
    {"setcheckedmode", QLV_CFUNC(quelvomod_setcheckedmode), METH_VARARGS | METH_KEYWORDS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.setCheckedMode instead."},
    {"setdefaultcontrol", QLV_CFUNC(quelvomod_setdefaultcontrol), METH_VARARGS | METH_KEYWORDS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.setDefaultControl instead."},
    {"setdefaults", QLV_CFUNC(quelvomod_setdefaults), METH_NOARGS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.setDefaults instead."},
    {"getbanner", QLV_CFUNC(quelvomod_getbanner), METH_VARARGS | METH_KEYWORDS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.getBanner instead."},
    {"addcbmsghandler", QLV_CFUNC(quelvomod_addcbmsghandler), METH_VARARGS | METH_KEYWORDS,
     "This subroutine is deprecated and will be removed in a future release. addcbmsghandler(msghandler, data, "
     "priority): calls msghandler(vObject, vUserContext, "
     "vSystemThreadId, sMsg, iMsgType, iMsgNumber) for every message of the solver environment."},
    {"removecbmsghandler", QLV_CFUNC(quelvomod_removecbmsghandler), METH_VARARGS | METH_KEYWORDS,
     "removecbmsghandler(msghandler, data): removes the message handlers added with this handler and data "
     "(None matches any)."},
    {"_init", (PyCFunction)quelvomod_init, METH_O, "_init(path): switch the solver environment on (one more level)."},
    {"free", (PyCFunction)quelvomod_free, METH_NOARGS,
     "free(): drop one level of the solver environment; True while a level remains."},
    {"vars", QLV_CFUNC(quelvomod_vars), METH_VARARGS | METH_KEYWORDS,
     "vars(*indices, name='x', lb=0, ub=quelvo.infinity, threshold=1, vartype=quelvo.continuous): free-standing\n"
     "variables, one per combination of index values (deprecated: use problem.addVariables)."},
    {"setarchconsistency", QLV_CFUNC(quelvomod_setarchconsistency), METH_VARARGS | METH_KEYWORDS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.setArchConsistency instead."},
    {"evaluate", QLV_CFUNC(quelvomod_evaluate), METH_VARARGS | METH_KEYWORDS,
     "evaluate(*objects, problem=None, solution=None): the values of the objects for a solution, in their shapes."},
    {"pwl", QLV_CFUNC(quelvomod_pwl), METH_O,
     "pwl({(a, b): f, ...}): the piecewise-linear function that is f on each interval [a, b]."},
    {"And", QLV_CFUNC(quelvomod_And), METH_VARARGS, "And(*terms): the logical and of the terms."},
    {"Or", QLV_CFUNC(quelvomod_Or), METH_VARARGS, "Or(*terms): the logical or of the terms."},
    {"getOutputEnabled", (PyCFunction)quelvomod_getOutputEnabled, METH_NOARGS,
     "getOutputEnabled(): whether solver messages are printed."},
    {"setOutputEnabled", (PyCFunction)quelvomod_setOutputEnabled, METH_O,
     "setOutputEnabled(flag): print solver messages or not."},
    {"getcomputeallowed", QLV_CFUNC(quelvomod_getcomputeallowed), METH_NOARGS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.getComputeAllowed instead."},
    {"setcomputeallowed", QLV_CFUNC(quelvomod_setcomputeallowed), METH_O,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.setComputeAllowed instead."},
    {"getdebugmode", QLV_CFUNC(quelvomod_getdebugmode), METH_NOARGS, nullptr},
    {"setdebugmode", QLV_CFUNC(quelvomod_setdebugmode), METH_O, nullptr},
    {"_searchRootCuts", (PyCFunction)quelvomod_searchRootCuts, METH_O,
     "_searchRootCuts(problem): the root cuts the problem's last own search took into its LP (for the tests)."},
    {"_getcontrols", QLV_CFUNC(quelvomod_getcontrols), METH_NOARGS,
     "_getcontrols(): the object quelvo.controls, through which default controls are read and set."},
    {"getConstraintOperatorsEnabled", (PyCFunction)quelvomod_getConstraintOperatorsEnabled, METH_NOARGS,
     "getConstraintOperatorsEnabled(): whether <=, >= and == build constraints."},
    {"_setConstraintOperatorsEnabled", (PyCFunction)quelvomod_setConstraintOperatorsEnabled, METH_O,
     "setConstraintOperatorsEnabled(flag): make <=, >= and == build constraints or not."},
    {"is_equal", QLV_CFUNC(quelvomod_is_equal), METH_VARARGS,
     "This subroutine is deprecated and will be removed in a future release. Use quelvo.isEqual instead."},
    {"isEqual", QLV_CFUNC(quelvomod_isEqual), METH_VARARGS,
     "isEqual(a, b): compares a and b with == without building a constraint."},
    {"setDefaultControl", QLV_CFUNC(quelvomod_setDefaultControl), METH_VARARGS | METH_KEYWORDS,
     "setDefaultControl(control): removes the default value set for a control through quelvo.controls."},
    {"setDefaults", QLV_CFUNC(quelvomod_setDefaults), METH_NOARGS,
     "setDefaults(): removes every default value set through quelvo.controls."},
    {"setCheckedMode", QLV_CFUNC(qpy_quelvo_setCheckedMode), METH_VARARGS | METH_KEYWORDS,
     "setCheckedMode(checkedmode): whether the solver library checks the arguments of its calls."},
    {"getCheckedMode", QLV_CFUNC(qpy_quelvo_getCheckedMode), METH_NOARGS,
     "getCheckedMode(): whether the solver library checks the arguments of its calls."},
    {"getBanner", QLV_CFUNC(qpy_quelvo_getBanner), METH_NOARGS, "getBanner(): the solver library's banner."},
    {"getVersion", QLV_CFUNC(qpy_quelvo_getVersion), METH_NOARGS,
     "getVersion(): the solver library's version, as a string."},
    {"getVersionNumbers", QLV_CFUNC(qpy_quelvo_getVersionNumbers), METH_NOARGS,
     "Returns the Optimizer version numbers split into major, minor, and build number."},
    {"setArchConsistency", QLV_CFUNC(qpy_quelvo_setArchConsistency), METH_VARARGS | METH_KEYWORDS,
     "This subroutine is deprecated and will be removed in a future release. setArchConsistency(consistent): whether "
     "the solver library takes the same "
     "path on every instruction-set extension."},
    {"setDebugMode", QLV_CFUNC(qpy_quelvo_setDebugMode), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"getDebugMode", QLV_CFUNC(qpy_quelvo_getDebugMode), METH_NOARGS, nullptr},
    {"setComputeAllowed", QLV_CFUNC(qpy_quelvo_setComputeAllowed), METH_VARARGS | METH_KEYWORDS,
     "setComputeAllowed(allow): whether solves may be sent to a compute server: AllowCompute.ALWAYS, "
     "AllowCompute.NEVER or AllowCompute.DEFAULT."},
    {"getComputeAllowed", QLV_CFUNC(qpy_quelvo_getComputeAllowed), METH_NOARGS,
     "getComputeAllowed(): whether solves may be sent to a compute server, as an AllowCompute member."},
    {nullptr, nullptr, 0, nullptr}};

static struct PyModuleDef quelvomod_def = {
    PyModuleDef_HEAD_INIT,
    "_quelvo",
    "Module for creating, solving, querying, and handling optimization problems with the Varnok "
    "Quelvo Optimizer.",
    -1,
    quelvomod_methods,
    nullptr,
    nullptr,
    nullptr,
    quelvomod_freeModule,
};

// Adds a new reference to obj under name; the reference is dropped on failure.
static int add_object(PyObject *m, const char *name, PyObject *obj) {
    if (!obj) return -1;
    Py_INCREF(obj);
    if (PyModule_AddObject(m, name, obj) < 0) {
        Py_DECREF(obj);
        return -1;
    }
    return 0;
}

// Adds a new object (a constant) under name; the reference is always consumed.
static int add_new_object(PyObject *m, const char *name, PyObject *obj) {
    int rc = add_object(m, name, obj);
    Py_XDECREF(obj);
    return rc;
}

// An error class deriving from one of the module's and from AttributeError.
static PyObject *new_attribute_error(const char *name, PyObject *base) {
    nb::object bases = nb::steal(PyTuple_Pack(2, base, PyExc_AttributeError));
    return bases ? PyErr_NewException(name, bases.ptr(), nullptr) : nullptr;
}

static int init_structures(PyObject *m) {
    static const struct {
        const char *name;
        long value;
    } ints[] = {{"continuous", 0},  {"binary", 1},           {"integer", 2},  {"semicontinuous", 3},
                {"semiinteger", 4}, {"partiallyinteger", 5}, {"minimize", 1}, {"maximize", -1}};
    for (const auto &c : ints)
        if (add_new_object(m, c.name, PyLong_FromLong(c.value)) < 0) return -1;
    if (add_new_object(m, "infinity", PyFloat_FromDouble(1e20)) < 0) return -1;
    qlv_py_env.var_serial = 1;
    qlv_py_env.con_serial = 1;
    qlv_py_env.sos_serial = 1;
    return 0;
}

// Method tables of the problem type, one per topic, in the order of its method table.
static const PyMethodDef *const qpy_problem_method_tables[] = {
    qpy_problem_control_methods,   qpy_problem_addvar_methods,    qpy_problem_addcon_methods,
    qpy_problem_addsos_methods,    qpy_problem_objective_methods, qpy_problem_solution_methods,
    qpy_problem_solve_methods,     qpy_problem_nonlinear_methods, qpy_problem_delete_methods,
    qpy_problem_reload_methods,    qpy_problem_copy_methods,      qpy_problem_model_query_methods,
    qpy_problem_lp_vector_methods, qpy_problem_basis_methods,     qpy_problem_sensitivity_methods,
    qpy_problem_iis_methods,       qpy_problem_tuning_methods,    qpy_problem_load_methods,
    qpy_problem_rowscols_methods,  qpy_problem_files_methods,     qpy_problem_change_methods,
    qpy_problem_special_methods,   qpy_problem_cutpool_methods,   qpy_problem_legacy_methods,
    qpy_problem_settings_methods,  qpy_problem_callback_methods,  qpy_problem_nlformula_methods,
    qpy_problem_slpcoef_methods,   qpy_problem_slp_methods,       qpy_problem_multistart_methods,
    nullptr};

static PyTypeObject *const qpy_static_types[] = {
    &qpy_var_Type,     &qpy_sos_Type,       &qpy_expression_Type, &qpy_constraint_Type,
    &qpy_control_Type, &qpy_attribute_Type, &qpy_objcontrol_Type, &qpy_objattrib_Type,
    &qpy_problem_Type, &qpy_branchobj_Type, &qpy_poolcut_Type,    &qpy_qlvoobject_Type,
    &qpy_generic_Type, &qpy_linterm_Type,   &qpy_quadterm_Type,   &qpy_nonlinear_Type,
};

static const struct {
    const char *name;
    PyTypeObject *type;
} qpy_module_types[] = {
    {"var", &qpy_var_Type},           {"expression", &qpy_expression_Type},
    {"sos", &qpy_sos_Type},           {"constraint", &qpy_constraint_Type},
    {"problem", &qpy_problem_Type},   {"branchobj", &qpy_branchobj_Type},
    {"poolcut", &qpy_poolcut_Type},   {"linterm", &qpy_linterm_Type},
    {"quadterm", &qpy_quadterm_Type}, {"nonlin", &qpy_nonlinear_Type},
};

// The module object, initialised (the body of PyInit__quelvo, module_init.cpp).
PyObject *quelvomod_create(void) {
    PyObject *m = nullptr;
    // A second initialisation while the record holds a module is refused;
    // say why instead of leaving the interpreter without an exception.
    if (qlv_py_env.module) {
        PyErr_SetString(PyExc_ImportError, "The Quelvo module is already initialized");
        return nullptr;
    }
    // The C++ runtime's thread-local exception data is allocated at a thread's first throw, and
    // glibc ends the process when that fails: this thread's is claimed while memory is at hand.
    volatile int claimed = std::uncaught_exceptions();  // (declared pure: unused, the call would be dropped)
    (void)claimed;
    qpy_problem_prepare_type(qpy_problem_method_tables);
    qpy_branchobj_prepare_type(qpy_branchobj_legacy_methods);
    for (PyTypeObject *t : qpy_static_types)
        if (PyType_Ready(t) < 0) goto fail;

    m = PyModule_Create2(&quelvomod_def, 1013);
    if (!m) goto fail;
#ifdef Py_GIL_DISABLED
    if (PyUnstable_Module_SetGIL(m, Py_MOD_GIL_USED) != 0) goto fail;
#endif

    if (!(qlv_py_env.ctrl_module = ctrl_base(nullptr, -1))) goto fail;
    qlv_py_env.ctrl_module_dict = qpy_ctrl_getdict(qlv_py_env.ctrl_module);
    if (!(qlv_py_env.default_ctrls = PyDict_New())) goto fail;
    if (!(qlv_py_env.ctrl_table = PyDict_New())) goto fail;
    if (!(qlv_py_env.attr_table = PyDict_New())) goto fail;
    if (!(qlv_py_env.msghandlers = PyList_New(0))) goto fail;
    if (!(qlv_py_env.var_lb = boundmap_new())) goto nomem;
    if (!(qlv_py_env.var_ub = boundmap_new())) goto nomem;
    if (!(qlv_py_env.var_thold = boundmap_new())) goto nomem;
    if (!(qlv_py_env.var_names = namemap_new())) goto nomem;

    qlv_py_env.slp_available = -1;
    qlv_py_env.env_count = 0;
    qlv_py_env.output_enabled.store(1, std::memory_order_relaxed);
    qlv_py_env.constraint_ops = 1;

    if (!(qpy_model_exc = PyErr_NewException("quelvo.ModelError", PyExc_Exception, nullptr))) goto fail;
    if (!(qpy_interf_exc = PyErr_NewException("quelvo.InterfaceError", PyExc_Exception, nullptr))) goto fail;
    if (!(qpy_solver_exc = PyErr_NewException("quelvo.SolverError", PyExc_Exception, nullptr))) goto fail;
    if (!(qpy_interf_attr_exc = new_attribute_error("quelvo.InterfaceAttributeError", qpy_interf_exc))) goto fail;
    if (!(qpy_model_attr_exc = new_attribute_error("quelvo.ModelAttributeError", qpy_model_exc))) goto fail;
    if (!(qpy_model_warn = PyErr_NewException("quelvo.ModelWarning", PyExc_Warning, nullptr))) goto fail;
    if (!(qpy_deprec_warn = PyErr_NewException("quelvo.DeprecationWarning", PyExc_FutureWarning, nullptr))) goto fail;

    for (const auto &t : qpy_module_types)
        if (add_object(m, t.name, (PyObject *)t.type) < 0) goto fail;
    if (add_object(m, "ModelError", qpy_model_exc) < 0 || add_object(m, "InterfaceError", qpy_interf_exc) < 0 ||
        add_object(m, "SolverError", qpy_solver_exc) < 0 || add_object(m, "ModelWarning", qpy_model_warn) < 0 ||
        add_object(m, "DeprecationWarning", qpy_deprec_warn) < 0 ||
        add_object(m, "InterfaceAttributeError", qpy_interf_attr_exc) < 0 ||
        add_object(m, "ModelAttributeError", qpy_model_attr_exc) < 0)
        goto fail;

    if (setAltNumOps() < 0) goto fail;
    if (init_structures(m) < 0) goto fail;
    if (qpy_Sparse_Init() != 0) goto fail;
    if (qpy_registerComparatorUfuncs(m) != 0) goto fail;
    {
        static const char *const names[] = {"_npvar", "_npexpr", "_npconstraint"};
        PyObject *const dtypes[] = {qlv_py_env.npvar_dtype, qlv_py_env.npexpr_dtype, qlv_py_env.npcons_dtype};
        for (int i = 0; i < 3; ++i)
            if (dtypes[i] && add_object(m, names[i], dtypes[i]) < 0) goto fail;
    }

    qlv_py_env.module = m;
    return m;

nomem:
    PyErr_NoMemory();
fail:
    if (m) {
        Py_DECREF(m);  // runs quelvomod_freeModule, which clears the record
    } else {
        quelvomod_freeModule(nullptr);
    }
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error initializing the Quelvo module");
    return nullptr;
}

static void quelvomod_freeModule(void *) {
    Py_CLEAR(qlv_py_env.ctrl_module);
    qlv_py_env.ctrl_module_dict = nullptr;
    Py_CLEAR(qlv_py_env.default_ctrls);
    Py_CLEAR(qlv_py_env.ctrl_table);
    Py_CLEAR(qlv_py_env.attr_table);
    Py_CLEAR(qlv_py_env.msghandlers);
    Py_CLEAR(qlv_py_env.ndarray_type);
    Py_CLEAR(qlv_py_env.npvar_dtype);
    Py_CLEAR(qlv_py_env.npexpr_dtype);
    Py_CLEAR(qlv_py_env.npcons_dtype);
    Py_CLEAR(qlv_py_env.scipy_sparse);
    Py_CLEAR(qlv_py_env.scipy_sparray);
    Py_CLEAR(qlv_py_env.scipy_spmatrix);

    Py_CLEAR(qpy_model_exc);
    Py_CLEAR(qpy_interf_exc);
    Py_CLEAR(qpy_solver_exc);
    Py_CLEAR(qpy_model_warn);
    Py_CLEAR(qpy_interf_attr_exc);
    Py_CLEAR(qpy_model_attr_exc);
    Py_CLEAR(qpy_deprec_warn);

    boundmap_free(&qlv_py_env.var_lb);
    boundmap_free(&qlv_py_env.var_ub);
    boundmap_free(&qlv_py_env.var_thold);
    namemap_free(&qlv_py_env.var_names);

    turnQLVOoff(false);

    qlv_py_env.module = nullptr;
    qlv_py_env.var_serial = qlv_py_env.con_serial = qlv_py_env.sos_serial = 0;
    qlv_py_env.slp_available = 0;
    qlv_py_env.env_count = 0;
    qlv_py_env.output_enabled.store(0, std::memory_order_relaxed);
    qlv_py_env.constraint_ops = 0;
}
