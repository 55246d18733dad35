// Module runtime services: the state record, exception classes, the counted
// solver environment, message output, the guarded solver call with its
// failure exit, the allocator and the argument converters.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "qlvo.h"
#include "runtime/call.h"

namespace nb = nanobind;

struct problem_s;
struct branchobj_s;
struct boundmap;
struct namemap;
struct rowcolmap;

// Cast for method tables: keeps -Wcast-function-type quiet.
#define QLV_CFUNC(f) ((PyCFunction)(void (*)(void))(f))

/* ------------------------------------------------------------------ */
/* State record                                                         */
/* ------------------------------------------------------------------ */

struct qlv_py_env_s {
    PyObject *module;            // not owned: the interpreter owns the module
    uint64_t var_serial;         // next serial id of free-standing variables
    uint64_t con_serial;         // ... constraints
    uint64_t sos_serial;         // ... SOS
    PyObject *ctrl_module;       // module controls object (quelvo.control, no problem)
    PyObject *ctrl_table;        // lower-case control name -> (id, type, kind)
    PyObject *attr_table;        // lower-case attribute name -> (id, type, kind)
    PyObject *default_ctrls;     // lower-case control name -> value
    PyObject *msghandlers;       // legacy [handler, data] pairs
    int32_t slp_available;       // -1 unknown, 0 unavailable, 1 available
    int32_t env_count;           // environment levels switched on
    // Read by the global message callback on solver threads without the GIL.
    std::atomic<uint8_t> output_enabled;
    uint8_t constraint_ops;      // comparisons build constraints while 1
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
    PyObject *ndarray_type;      // the package's ndarray class, cached on first use
    problem_s *live_head;        // most recently created live problem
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

/* ------------------------------------------------------------------ */
/* Counted solver environment and message output                        */
/* ------------------------------------------------------------------ */

int turnQLVOon(const char *path, bool force);
int turnQLVOoff(bool one_level);
int fillControlTablesOnce(int strict);
int qlv_py_print(QLVOobject sender, void *context, void *thread, const char *msg, int len, int msgtype);
void qlv_py_print_general(const char *msg);
void qlv_py_flush_stdout();
PyObject *quelvomod_init(PyObject *self, PyObject *path);
PyObject *quelvomod_free(PyObject *self, PyObject *unused);

/* ------------------------------------------------------------------ */
/* Guarded solver call and error mapping                                */
/* ------------------------------------------------------------------ */

[[noreturn]] void raise_quelvo_interface_error(const char *format, ...);
int warnDeprec(int major, int minor, const char *text);
// int (bool included) or NumPy's signed byte, short, int and long scalars.
bool qpy_isIntegerObject(PyObject *obj);
// Throws nb::python_error (InterfaceError) for a non-integer or a value outside 32 bits.
int qpy_longToInt(PyObject *obj);
int qpy_longToInt(nb::handle h);
int qPyWeakref_GetRef(PyObject *weakref, nb::object &out);

// Sets the Python error for an exception caught at an entry point.
void qpy_translate_exception() noexcept;

// Entry-point boundary: QPY_TRY { body } QPY_CATCH(value on failure)
#define QPY_TRY try
#define QPY_CATCH(failval)                                                     \
    catch (nb::python_error & e) { e.restore(); return failval; }              \
    catch (...) { qpy_translate_exception(); return failval; }

/* ------------------------------------------------------------------ */
/* Allocator                                                            */
/* ------------------------------------------------------------------ */

struct qo_MemoryAllocatorOps_s {
    int (*alloc)(void *ctx, size_t size, void **ptr);
    int (*realloc)(void *ctx, void **ptr, size_t size);
    int (*free)(void *ctx, void **ptr);
};
struct qo_MemoryAllocator_s {
    const qo_MemoryAllocatorOps_s *ops;
    void *ctx;
};
extern const qo_MemoryAllocator_s *const qo_MemoryAllocator_SystemHeap;
extern const qo_MemoryAllocator_s *const qo_MemoryAllocator_DefaultHeap;
extern const qo_MemoryAllocator_s qo_MemoryAllocator_PyMallocHeap_s;

int qo_MemoryAllocator_Alloc_Untyped(const qo_MemoryAllocator_s *a, size_t size, void *pptr);
int qo_MemoryAllocator_Realloc_Untyped(const qo_MemoryAllocator_s *a, void *pptr, size_t size);
void qo_MemoryAllocator_Free_Untyped(const qo_MemoryAllocator_s *a, void *pptr);

/* ------------------------------------------------------------------ */
/* Module start-up pieces provided by other directories                 */
/* ------------------------------------------------------------------ */

// Types of the runtime itself.
extern PyTypeObject qpy_control_Type;
extern PyTypeObject qpy_attribute_Type;
extern PyTypeObject qpy_objcontrol_Type;
extern PyTypeObject qpy_objattrib_Type;
extern PyTypeObject qpy_poolcut_Type;
extern PyTypeObject qpy_qlvoobject_Type;
extern PyTypeObject qpy_generic_Type;

// Accessor objects bound to a problem (objective index -1: the problem itself).
PyObject *ctrl_base(problem_s *p, int objidx);
PyObject *attr_base(problem_s *p, int objidx);
PyObject *objctrl_create(problem_s *p);
PyObject *objattr_create(problem_s *p);
PyObject *ctrl_copy(PyObject *src);
PyObject *attr_copy(PyObject *src);
PyObject *qpy_ctrl_getdict(PyObject *ctrl);  // borrowed
const char *qpy_getEnumForControlOrAttrib(int id);

// Wrappers of library handles (not owned by the wrapper).
PyObject *poolcut_create(void *cut);
void *poolcut_getcut(PyObject *o);
PyObject *voidstar_create(void *p);
void *voidstar_getobj(PyObject *o);
PyObject *qlvoobject_create(void *p);
void *qlvoobject_getobj(PyObject *o);

// Control and attribute names: all lower case or all upper case, at most 1024 characters.
int to_lowercase_all(const char *name, char *buf, const char **out);
int PyDict_GetItemString_LowerCaseKey(PyObject *dict, const char *name, PyObject **value);
int PyDict_GetItem_LowerCaseKey(PyObject *dict, PyObject *name, PyObject **value);
int PyDict_SetItemString_LowerCaseKey(PyObject *dict, const char *name, PyObject *value);
int PyDict_SetItem_LowerCaseKey(PyObject *dict, PyObject *name, PyObject *value);

// Module functions of the runtime.
PyObject *quelvomod_getOutputEnabled(PyObject *self, PyObject *unused);
PyObject *quelvomod_setOutputEnabled(PyObject *self, PyObject *flag);
PyObject *quelvomod_getConstraintOperatorsEnabled(PyObject *self, PyObject *unused);
PyObject *quelvomod_setConstraintOperatorsEnabled(PyObject *self, PyObject *flag);

// Rebinds an accessor (control, attribute or per-objective mapping) to
// another problem, e.g. the copy a callback view makes of its user's objects.
int qpy_accessor_bind(PyObject *accessor, problem_s *p);

// The handle of a wrapper whose exact type is checked first: 0, or -1 with
// InterfaceError (a foreign object must never reach the library as a handle).
int qpy_getPoolCut(PyObject *o, void **cut);
int qpy_getQlvoObject(PyObject *o, void **obj);

/* ------------------------------------------------------------------ */
/* Model-object index resolution                                        */
/* ------------------------------------------------------------------ */

// 0 with the index stored, or -1 with ModelError. context may be null.
int resolve_var_index(problem_s *p, PyObject *var, int *index, const char *context);
int resolve_con_index(problem_s *p, PyObject *con, int *index);
int resolve_sos_index(problem_s *p, PyObject *sos, int *index);

/* ------------------------------------------------------------------ */
/* Current argument converters: 0, or -1 with a Python exception set    */
/* ------------------------------------------------------------------ */

bool qpy_isFloatObject(PyObject *obj);
int qpy_objToString(PyObject *obj, std::string &out);
// A name or message of the library as str (len -1: up to the NUL). The library holds UTF-8 only
// (problem files are refused at read time where they are not); a byte that still is not, such as
// the end of a text cut at a buffer's size, shows as a backslash escape instead of failing.
PyObject *qpy_library_str(const char *s, Py_ssize_t len = -1);
int qpy_objToInt(PyObject *obj, int *out);
int qpy_objToDouble(PyObject *obj, double *out);
int qpy_objToChar(PyObject *obj, char *out);
// refuse: nonzero when model objects and names must be refused (presolved
// problem or callback view); integers are always accepted.
int qpy_objToColIndex(problem_s *p, PyObject *obj, int *out, int refuse);
int qpy_objToRowIndex(problem_s *p, PyObject *obj, int *out, int refuse);
int qpy_objToSetIndex(problem_s *p, PyObject *obj, int *out, int refuse);
int qpy_objToPivotIndex(problem_s *p, PyObject *obj, int *out, int refuse);
// Text of the pending exception, which is consumed: "(none)" or "(error)" when unavailable.
std::string qpy_PyErr_ToString();
// Replaces the pending error by InterfaceError "Error in argument '<name>': <text>".
void qpy_wrapArgumentError(const char *argname);

/* ------------------------------------------------------------------ */
/* Sequence conversions and result lists                                */
/* ------------------------------------------------------------------ */

enum qpy_seq_kind { QPY_SEQ_CHAR, QPY_SEQ_INT, QPY_SEQ_INT64, QPY_SEQ_DOUBLE,
                    QPY_SEQ_COLINDEX, QPY_SEQ_ROWINDEX, QPY_SEQ_SETINDEX, QPY_SEQ_POOLCUT };
template <qpy_seq_kind K> struct qpy_seq_elem { using type = int; };
template <> struct qpy_seq_elem<QPY_SEQ_CHAR> { using type = char; };
template <> struct qpy_seq_elem<QPY_SEQ_INT64> { using type = int64_t; };
template <> struct qpy_seq_elem<QPY_SEQ_DOUBLE> { using type = double; };
template <> struct qpy_seq_elem<QPY_SEQ_POOLCUT> { using type = void *; };

// Fills out from any iterable: 0; -1 with InterfaceError naming the argument
// (and the element); an error raised by the iterator itself is thrown as
// nb::python_error and reaches the entry point unchanged.
template <qpy_seq_kind K>
int qpy_iterableToVector(problem_s *p, const char *argname, std::vector<typename qpy_seq_elem<K>::type> &out,
                         PyObject *obj, int refuse);

// New lists from arrays: char gives one-character str, signed char int, void* poolcut objects.
PyObject *qpy_vectorToList(const std::vector<char> &v);
PyObject *qpy_vectorToList(const std::vector<signed char> &v);
PyObject *qpy_vectorToList(const std::vector<int> &v);
PyObject *qpy_vectorToList(const std::vector<int64_t> &v);
PyObject *qpy_vectorToList(const std::vector<double> &v);
PyObject *qpy_vectorToList(const std::vector<void *> &v);

// Names back to back, each followed by a NUL (the library's layout). Both
// throw nb::python_error on failure.
void qpy_StringList_to_vector(std::vector<char> &buf, PyObject *obj, int64_t *count);
PyObject *qpy_vector_to_StringList(const std::vector<char> &buf);

// Scatter values[i] to position indices[i] / gather it back; 0, or -1 with
// InterfaceError when an index lies outside the value array.
int qpy_expandSparseVector(const std::vector<int> &indices, std::vector<double> &values, size_t n);
int qpy_compressSparseVector(std::vector<int> &indices, std::vector<double> &values, size_t n);
int qpy_shrinkList(PyObject *list, Py_ssize_t n);

// Codes to members of quelvo.enums.<classname> (plain int without a member).
PyObject *qpy_vector_to_enums(const char *classname, const std::vector<int32_t> &values);

/* ------------------------------------------------------------------ */
/* String utilities                                                     */
/* ------------------------------------------------------------------ */

// UTF-8 text of a str (ASCII fallback) or bytes; null with an exception.
// Text with an embedded NUL is refused. *owner receives a temporary the
// caller releases; *copy (optional) a default-heap copy.
const char *pyStrToStr(PyObject *obj, char **copy, PyObject **owner);
int64_t pyStrLen(PyObject *obj);

/* ------------------------------------------------------------------ */
/* Legacy argument layer                                                */
/* ------------------------------------------------------------------ */

// Element kinds of the legacy array converters.
enum type_pyobj {
    QPY_CONV_ROW = 0, QPY_CONV_COL = 1, QPY_CONV_SOS = 2, QPY_CONV_INT = 3, QPY_CONV_INT64 = 4,
    QPY_CONV_DBL = 5, QPY_CONV_CHAR = 6, QPY_CONV_SMALLINT = 7, QPY_CONV_STR = 8, QPY_CONV_CUT = 9,
    QPY_CONV_OBJ = 10, QPY_CONV_ROWCOL = 11,
};

int qo_ParseTupleAndKeywords(PyObject *args, PyObject *kwargs, const char *format, const char *const *keywords,
                             const char *const *oldkeywords, ...);
void qo_PyErr_MissingArgs(const char *first, ...);  // names ended by a null
void qo_PyErr_MissingArgsRange(const char *const *keywords, int first, int last);
bool is_int_value(PyObject *obj);
int ObjInt2int(PyObject *obj, problem_s *p, int *index, int code);
int conv_obj2arr(problem_s *p, int64_t *count, PyObject *obj, void **array, int code);
int conv_names2arr(PyObject *obj, int64_t n, std::vector<char> &buffer);
int conv_arr2obj(problem_s *p, int64_t n, const void *values, PyObject **list, int code);
PyObject *convSeqToRowCol(problem_s *p, int position);

// Legacy unlinked mode.
int check_unlinked_arg(problem_s *p, PyObject *value, int *unlinked);
int addColsAsVariables(problem_s *p, PyObject *names, PyObject *types, int nentities, const int *entcols,
                       const char *enttypes, const double *entlimits, int first, int n, int unlinked);

/* ------------------------------------------------------------------ */
/* Module functions: library information, switches, defaults, handlers  */
/* ------------------------------------------------------------------ */

#define QPY_LIBINFO_FUNCTIONS(X)                                                                       \
    X(qpy_quelvo_getVersion) X(qpy_quelvo_getVersionNumbers) X(qpy_quelvo_getBanner)                    \
    X(qpy_quelvo_getCheckedMode) X(qpy_quelvo_getDebugMode) X(qpy_quelvo_getComputeAllowed)              \
    X(quelvomod_getversion) X(quelvomod_getversionnumbers) X(quelvomod_getcheckedmode)                  \
    X(quelvomod_getdebugmode) X(quelvomod_getcomputeallowed) X(quelvomod_getlasterror)                  \
    X(quelvomod_setdebugmode) X(quelvomod_setcomputeallowed)
#define QPY_DECLARE_O(fn) PyObject *fn(PyObject *self, PyObject *arg);
QPY_LIBINFO_FUNCTIONS(QPY_DECLARE_O)
#undef QPY_DECLARE_O
PyObject *qpy_quelvo_setCheckedMode(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *qpy_quelvo_setArchConsistency(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *qpy_quelvo_setDebugMode(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *qpy_quelvo_setComputeAllowed(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quelvomod_getbanner(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quelvomod_setcheckedmode(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quelvomod_setarchconsistency(PyObject *self, PyObject *args, PyObject *kwds);

PyObject *quelvomod_isEqual(PyObject *self, PyObject *args);
PyObject *quelvomod_is_equal(PyObject *self, PyObject *args);
PyObject *quelvomod_setDefaultControl(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quelvomod_setdefaultcontrol(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quelvomod_setDefaults(PyObject *self, PyObject *unused);
PyObject *quelvomod_setdefaults(PyObject *self, PyObject *unused);
PyObject *quelvomod_getcontrols(PyObject *self, PyObject *unused);

PyObject *quelvomod_addcbmsghandler(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quelvomod_removecbmsghandler(PyObject *self, PyObject *args, PyObject *kwds);
int wrapper_legacy_msghandler(QLVOobject sender, void *userdata, void *thread, const char *msg, int a5, int a6);
// Registers every legacy handler again: the library forgets them when the
// environment drops to its last level.
void qpy_reregisterLegacyMsgHandlers();

// The initialised module: the body of PyInit__quelvo (module_init.cpp), shared with the test build.
PyObject *quelvomod_create(void);
