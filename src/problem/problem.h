// The problem object: its record and the services other directories use.
#pragma once

#include <Python.h>

#include "runtime/runtime.h"
#include "model/model.h"

struct userfuncmap;
struct rowcolmap;
struct branchobj_s;

// The exception store: at most one Python exception captured during a solve.
struct qpy_exc_store {
    PyObject *exc;      // owned; null when empty
    const char *label;  // where it was raised
};

struct problem_s {
    PyObject_HEAD PyObject *dict;
    PyObject *weakreflist;
    QLVOprob prob;
    QSLPprob slpprob;
    problem_s *parent;   // user problem of a callback view
    problem_s *cb_view;  // an idle callback view kept for the next callback (callbacks/)
    qpy_exc_store *exc_store;
    // The variables, position j that of column j: read and changed only through problem_varlist,
    // which first makes the variables owed to the columns added in bulk (loads, addCols) since it
    // was last read. Made when first asked for, never before, each variable is then the one object
    // of its column, as if made with the column.
    PyObject *varlist_;
    Py_ssize_t vars_owed;  // the last columns, whose variables are still to be made
    // Deleted variables kept alive for the blocks of terms that hold the problem's variables
    // through its lists (qpy_problem_var_holders); null until the first such block.
    PyObject *var_keep;
    // Some variable linked to the problem was deleted while var_keep stayed: the tables var_keep
    // holds may name deleted variables (see qpy_problem_var_keeper).
    bool vars_dropped;
    PyObject *conlist;
    PyObject *soslist;
    PyObject *controls;
    PyObject *attributes;
    PyObject *objcontrols;
    PyObject *objattribs;
    rowcolmap *var_idmap;
    rowcolmap *con_idmap;
    rowcolmap *sos_idmap;
    PyObject *callbacks;
    PyObject *msjob_keep;
    int32_t cached_ctrl;
    int32_t nlcoef_count;
    int32_t has_nlobj;
    userfuncmap *userfuncs;
    int32_t obj_transfer_col;
    int32_t obj_transfer_row;
    std::atomic<int32_t> output_enabled;  // read on solver threads
    branchobj_s *branchobjs;
    problem_s *live_prev;
    problem_s *live_next;
};

extern PyTypeObject qpy_problem_Type;

// Method tables of the problem's own topics (modelling, deletion, reload, copy).
extern PyMethodDef qpy_problem_addvar_methods[];
extern PyMethodDef qpy_problem_addcon_methods[];
extern PyMethodDef qpy_problem_addsos_methods[];
extern PyMethodDef qpy_problem_objective_methods[];
extern PyMethodDef qpy_problem_delete_methods[];
extern PyMethodDef qpy_problem_reload_methods[];
extern PyMethodDef qpy_problem_copy_methods[];

PyObject *problem_new(PyTypeObject *type, PyObject *args, PyObject *kwds);
int problem_init(PyObject *self, PyObject *args, PyObject *kwds);
void problem_freeresources(problem_s *p, bool refuse_busy = false);
void problem_clearmodeldata(problem_s *p, bool final);
// Releases the problem's branching objects (provided by callbacks/).
void problem_freebranchobjs(problem_s *p);
int applyDefaultControls(problem_s *p);
int parseKeywordArgs(PyObject *kwargs, const char *format, const char *const *keywords, ...);

// Controls and attributes: the accessor types and objects behind problem.controls,
// .attributes, .objcontrols and .objattribs (the module controls object without a problem).
extern PyTypeObject qpy_control_Type;
extern PyTypeObject qpy_attribute_Type;
extern PyTypeObject qpy_objcontrol_Type;
extern PyTypeObject qpy_objattrib_Type;

// Accessor objects bound to a problem (objective index -1: the problem itself).
PyObject *ctrl_base(problem_s *p, int objidx);
PyObject *attr_base(problem_s *p, int objidx);
PyObject *objctrl_create(problem_s *p);
PyObject *objattr_create(problem_s *p);
PyObject *ctrl_copy(PyObject *src);
PyObject *attr_copy(PyObject *src);
PyObject *qpy_ctrl_getdict(PyObject *ctrl);  // borrowed

// Rebinds an accessor (control, attribute or per-objective mapping) to
// another problem, e.g. the copy a callback view makes of its user's objects.
int qpy_accessor_bind(PyObject *accessor, problem_s *p);
PyObject *problem_getInfo(problem_s *p, PyObject *names, int is_control, int objidx);
PyObject *problem_getInfo_single(problem_s *p, PyObject *name_or_id, int is_control, int objidx);
int check_setCtrl(int type, PyObject *value);
int problem_setControl_single(problem_s *p, int id, int type, PyObject *value, int objidx);
int problem_lookupControl(PyObject *name, int *id, int *type, int is_control);

int qpy_checkObjPropsAvailable(problem_s *p, const char *what);
bool qpy_isOriginalProb(problem_s *p);
void qlv_py_print_prob(QLVOprob prob, void *data, const char *msg, int len, int msgtype);
// Mutes the problem's print registration while its output switch or the module's is off, so that the
// library makes no solver log that nobody reads. 0, or -1 with the error set.
int problem_applyOutputSwitch(problem_s *p);
// Readies the type with the method tables of every topic (null-terminated list).
int qpy_problem_prepare_type(const PyMethodDef *const *tables);

/* Services the methods use. */

struct constraint_s;
struct var_s;
struct sos_s;

// Column of a variable in p (linked: its own index; free-standing: the id map).
// context names the caller in the messages ("Variable in SOS has been deleted ...").
int problem_varColumn(problem_s *p, var_s *v, const char *context, int *col);
int problem_conRow(problem_s *p, constraint_s *c, int *row);
int problem_sosIndex(problem_s *p, sos_s *s, int *index);
// Walk of nested containers (lists, tuples, dicts, arrays) calling back on each leaf.
typedef int (*walk_leaf_fn)(void *context, PyObject *leaf, void *data);
int walkNestedObjects(void *context, PyObject *obj, walk_leaf_fn callback, void *data, int depth);
// An integer attribute through the guarded call: 0 or -1.
int problem_intAttrib(problem_s *p, int id, int *out);
// Raise ModelError or InterfaceError with a fixed text: -1 / null.
static inline int qpy_model_err(const char *msg) { return PyErr_SetString(qpy_model_exc, msg), -1; }
static inline int qpy_interf_err(const char *msg) { return PyErr_SetString(qpy_interf_exc, msg), -1; }
static inline PyObject *qpy_model_errp(const char *msg) { return PyErr_SetString(qpy_model_exc, msg), nullptr; }
// UTF-8 text of a str name; ValueError for an embedded NUL, which would name another item.
const char *qpy_nameUTF8(PyObject *name);

/* Services of adding model objects and reading results (problem_model.h has the rest). */

// Row type, right-hand side (rhs in/out) and range of a free-standing constraint's bounds.
void getRhsSense(constraint_s *c, char *type, double *rhs, double *range);

// Value of one column (kind 0) or row (kind 1) of the last solution: which 0 the primal
// value or slack, 1 the reduced cost or dual.
PyObject *problem_linkedValue(problem_s *p, int index, int kind, int which);

/* Rebuilding model objects after the library replaced the whole problem (reload.cpp). */

// After a file read or a load: old linked objects become deleted, new linked objects
// are made from the counts. Both throw nb::python_error.
void problem_afterReload(problem_s *p);
// After a restore: linked problems as after a reload; unlinked ones warn when the
// counts no longer match the lists.
void problem_afterRestore(problem_s *p);
// 0, or -1 with the exception raised. The lists are empty and the maps absent on entry.
int problem_rebuildModelObjects(problem_s *p, bool unlinked);
// Objects (linked, or unlinked with their map entries, as the problem's mode is) for the library's
// rows (kind 0), columns (kind 1) or sets (kind 2, from 0 only) first .. first + n - 1, appended to the
// list, whose length must be first. 0, or -1 with the exception raised.
int problem_appendModelObjects(problem_s *p, int kind, int first, int n);
// Nonlinear coefficients or a nonlinear objective, and the nonlinear part available.
bool problem_hasNonlinearContent(problem_s *p);

/* Transactional creation of the objects of rows, columns and sets added through the
 * array methods (managers.cpp). Construct before parsing; addObjs(n) before the library
 * call; commit() after it succeeded; leaving the scope otherwise reverts the list. */
// The variable list with every variable made (borrowed; null with MemoryError when the owed ones
// could not all be made: those made stay). The list of a callback view is its problem's.
PyObject *problem_varlist(problem_s *p);
// The variables of a user problem in linked mode by column (position j that of column j) and their
// count, when every one is made: null (no exception) for a callback view, unlinked mode or
// variables still owed. A variable found there is a live one of p, of that column; the array stays
// valid until the problem's variables change.
PyObject *const *problem_varsByColumn(problem_s *p, size_t *len);
// The number of variables, made or owed (the problem's column count in linked mode).
Py_ssize_t problem_varcount(problem_s *p);
// The variables of n columns just added at the end are owed (made at the next problem_varlist).
void problem_oweVars(problem_s *p, Py_ssize_t n);

class ModelObjManager {
public:
    ModelObjManager(problem_s *p, PyObject *list);
    virtual ~ModelObjManager();
    void addObjs(Py_ssize_t n);  // throws nb::python_error
    void commit();

protected:
    // A new reference to a new object linked to p at index; throws nb::python_error.
    virtual PyObject *createObj(problem_s *p, Py_ssize_t index) = 0;
    // New references to the objects at first .. first + n - 1 into out, made counting them (on a
    // throw, those counted stay); one createObj each unless a kind makes them in one pass.
    virtual void createObjs(problem_s *p, Py_ssize_t first, Py_ssize_t n, PyObject **out, Py_ssize_t &made);
    void revert() noexcept;

private:
    problem_s *problem_;  // borrowed
    PyObject *list_;      // borrowed: one of the problem's lists
    int64_t committed_;
};

// The manager of one kind of model object: 0 constraints, 1 variables, 2 SOS.
template <int Kind> class ModelObjKindManager final : public ModelObjManager {
public:
    explicit ModelObjKindManager(problem_s *p);

protected:
    PyObject *createObj(problem_s *p, Py_ssize_t index) override;
    void createObjs(problem_s *p, Py_ssize_t first, Py_ssize_t n, PyObject **out, Py_ssize_t &made) override;
};
using ConstraintManager = ModelObjKindManager<0>;
using VarManager = ModelObjKindManager<1>;
using SOSManager = ModelObjKindManager<2>;

/* Multi-index creation (multiindex.cpp): a dict or an array of new variables, columns
 * of p, or free-standing when p is null. */
PyObject *add_variables_common(PyObject *indices, PyObject *kwargs, problem_s *p);
PyObject *quelvomod_vars(PyObject *self, PyObject *args, PyObject *kwargs);
