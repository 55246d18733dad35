// The problem object: its record and the services other directories use.
#pragma once

#include <Python.h>

#include "runtime/runtime.h"

struct userfuncmap;

// The exception store: at most one Python exception captured during a solve.
struct qpy_exc_store {
    PyObject *exc;         // owned; null when empty
    const char *label;     // where it was raised
};

struct problem_s {
    PyObject_HEAD
    PyObject *dict;
    PyObject *weakreflist;
    QLVOprob prob;
    QSLPprob slpprob;
    problem_s *parent;          // user problem of a callback view
    qpy_exc_store *exc_store;
    PyObject *varlist;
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

PyObject *problem_new(PyTypeObject *type, PyObject *args, PyObject *kwds);
int problem_init(PyObject *self, PyObject *args, PyObject *kwds);
void problem_freeresources(problem_s *p, bool refuse_busy = false);
void problem_clearmodeldata(problem_s *p, bool final);
void problem_freebranchobjs(problem_s *p);
int checkProblemIsInitialized(problem_s *p);
int applyDefaultControls(problem_s *p);
int parseKeywordArgs(PyObject *kwargs, const char *format, const char *const *keywords, ...);

// Exception store of callbacks raised during a solve.
int saveException(problem_s *p, const char *label);

// Controls and attributes.
PyObject *problem_getInfo(problem_s *p, PyObject *names, int is_control, int objidx);
PyObject *problem_getInfo_single(problem_s *p, PyObject *name_or_id, int is_control, int objidx);
int check_setCtrl(int type, PyObject *value);
int problem_setControl_single(problem_s *p, int id, int type, PyObject *value, int objidx);
int problem_lookupControl(PyObject *name, int *id, int *type, int is_control);

// Enumeration members.
PyObject *qpy_intToEnum(int id, PyObject *value);
PyObject *qpy_getEnumValue(const char *classname, PyObject *value);
PyObject *qpy_getQuelvoArrayType();

void qpy_setErrorCannotPassObjectsNames(const char *what, int names);
int qpy_checkObjPropsAvailable(problem_s *p, const char *what);
bool qpy_isOriginalProb(problem_s *p);
void qlv_py_print_prob(QLVOprob prob, void *data, const char *msg, int len, int msgtype);
int qpy_problem_prepare_type();

/* Services of adding model objects and reading results (problem_model.h has the rest). */

struct constraint_s;
struct var_s;
struct sos_s;

// Row type, right-hand side (rhs in/out) and range of a free-standing constraint's bounds.
void getRhsSense(constraint_s *c, char *type, double *rhs, double *range);

// Solver side of the model objects owned by a problem (the linked paths of var,
// constraint and sos); each raises and returns null / -1 on failure.
PyObject *problem_linked_var_get(var_s *v, const char *attr);  // "lb", "ub", "threshold", "vartype"
int problem_linked_var_set(var_s *v, const char *attr, PyObject *value);
PyObject *problem_linked_var_name(var_s *v);
int problem_linked_var_set_name(var_s *v, PyObject *name);
PyObject *problem_linked_var_value(var_s *v, int which);  // 0 solution, 1 reduced cost
PyObject *problem_linked_con_get(constraint_s *c, const char *attr);  // "lb", "ub", "rhs", "rhsrange", "type"
int problem_linked_con_set(constraint_s *c, const char *attr, PyObject *value);
PyObject *problem_linked_con_name(constraint_s *c);
int problem_linked_con_set_name(constraint_s *c, PyObject *name);
PyObject *problem_linked_con_value(constraint_s *c, int which);  // 0 slack, 1 dual
PyObject *problem_linked_con_body(constraint_s *c);               // the row as an expression
PyObject *problem_linked_sos_name(sos_s *s);
int problem_linked_sos_set_name(sos_s *s, PyObject *name);
bool problem_linked_is_original(problem_s *p);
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

/* Transactional creation of the objects of rows, columns and sets added through the
 * array methods (managers.cpp). Construct before parsing; addObjs(n) before the library
 * call; commit() after it succeeded; leaving the scope otherwise reverts the list. */
class ModelObjManager {
public:
    ModelObjManager(problem_s *p, PyObject *list);
    virtual ~ModelObjManager();
    void addObjs(Py_ssize_t n);  // throws nb::python_error
    void commit();

protected:
    // A new reference to a new object linked to p at index; throws nb::python_error.
    virtual PyObject *createObj(problem_s *p, Py_ssize_t index) = 0;
    void revert() noexcept;

private:
    problem_s *problem_;  // borrowed
    PyObject *list_;      // borrowed: one of the problem's lists
    int64_t committed_;
};

class VarManager : public ModelObjManager {
public:
    explicit VarManager(problem_s *p);
    ~VarManager() override;

protected:
    PyObject *createObj(problem_s *p, Py_ssize_t index) override;
};

class ConstraintManager : public ModelObjManager {
public:
    explicit ConstraintManager(problem_s *p);
    ~ConstraintManager() override;

protected:
    PyObject *createObj(problem_s *p, Py_ssize_t index) override;
};

class SOSManager : public ModelObjManager {
public:
    explicit SOSManager(problem_s *p);
    ~SOSManager() override;

protected:
    PyObject *createObj(problem_s *p, Py_ssize_t index) override;
};

/* Multi-index creation (multiindex.cpp): a dict or an array of new variables, columns
 * of p, or free-standing when p is null. */
PyObject *add_variables_common(PyObject *indices, PyObject *kwargs, problem_s *p);
PyObject *quelvomod_vars(PyObject *self, PyObject *args, PyObject *kwargs);
