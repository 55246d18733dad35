// quelvo.problem: record, creation, initialisation, release, string form,
// context manager, reset, the exception store and the Ctrl-C bracket.
#include "problem/problem_internal.h"

#include "problem/problem_model.h"

#include "model/model.h"

#include <csignal>
#include <cstring>
#include <vector>

/* ------------------------------------------------------------------ */
/* Small services                                                       */
/* ------------------------------------------------------------------ */

QLVOprob qpy_problem_handle(problem_s *p) { return p->prob; }
QSLPprob qpy_problem_slphandle(problem_s *p) { return p->slpprob; }

int qpy_problem_setError(PyObject *owner) {
    if (!PyObject_TypeCheck(owner, &qpy_problem_Type)) return 0;
    problem_s *p = (problem_s *)owner;
    char buf[513];
    memset(buf, 0, sizeof buf);
    int code = 0;
    // Plain reads: the main handle's text, then the nonlinear companion's when the first is
    // empty (only a problem that has a companion can be asked for its text).
    if (p->prob) QLVOgetlasterror(p->prob, buf, 512);
    if (buf[0] == '\0' && qlv_py_env.slp_available != 0 && p->slpprob) QSLPgetlasterror(p->slpprob, &code, buf, 512);
    if (code == 0 && buf[0] == '\0') strcpy(buf, "Unidentified error associated with optimization problem");
    PyErr_Clear();  // the library's text replaces errors raised by the reads
    qpy_setLibraryError(qpy_solver_exc, buf);
    return 1;
}

// Live problems, most recent first: the environment releases them when it is switched off.
static problem_s *live_head = nullptr;

void qpy_releaseLiveProblems() {
    for (problem_s *p = live_head; p; p = p->live_next) problem_freeresources(p);
}

void qpy_applyOutputSwitches() {
    for (problem_s *p = live_head; p; p = p->live_next)
        if (p->prob && problem_applyOutputSwitch(p) < 0) PyErr_Clear();  // a released or busy problem keeps its own
}

int problem_applyOutputSwitch(problem_s *p) {
    if (p->parent) return 0;  // a callback's view prints through the problem it stands for
    bool on = p->output_enabled.load(std::memory_order_relaxed) && qlv_py_env.output_enabled.load(std::memory_order_relaxed);
    return QPY_CALL(QLVOsetcbmessagemuted, p, qlv_py_print_prob, (void *)p, on ? 0 : 1);
}

// True while some live problem is being solved: its solver problem must not be destroyed
// under the running optimisation.
bool qpy_liveProblemInUse() {
    for (problem_s *p = live_head; p; p = p->live_next) {
        int inuse = 0;
        if (p->prob && QLVOisprobinuse(p->prob, &inuse) == 0 && inuse) return true;
    }
    return false;
}

bool qpy_isProblem(PyObject *o) { return PyObject_TypeCheck(o, &qpy_problem_Type); }
problem_s *qpy_problem_user(problem_s *p) { return p->parent ? p->parent : p; }
bool qpy_problem_hasFreeVar(problem_s *p, uint64_t id) {
    problem_s *user = qpy_problem_user(p);
    return user->var_idmap && rowcolmap_has(user->var_idmap, id);
}
int qpy_problem_hostColumn(problem_s *p) { return p->cached_ctrl; }
int qpy_problem_var_holders(problem_s *p, PyObject *holders[2]) {
    p = qpy_problem_user(p);
    if (!p->varlist_ || (!p->var_keep && !(p->var_keep = problem_newObjectList(0)))) {
        if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Problem is not initialized");
        return -1;
    }
    holders[0] = Py_NewRef(p->varlist_);
    holders[1] = Py_NewRef(p->var_keep);
    return 0;
}
PyObject *qpy_problem_var_keeper(problem_s *p, bool *vouched) {
    *vouched = false;
    // Only variables linked to the user problem itself get the keeper: every table it holds
    // then names variables of that one owner.
    if (p->parent) return nullptr;
    if (!p->varlist_ || (!p->var_keep && !(p->var_keep = problem_newObjectList(0)))) {
        PyErr_Clear();
        return nullptr;
    }
    // The list of variables first: after a reset the earlier one stays behind it, for the
    // tables that name its variables, until nothing holds the keeper; what it holds then
    // goes.
    PyObject *k = p->var_keep;
    const Py_ssize_t n = PyList_GET_SIZE(k);
    const bool current = n > 0 && PyList_GET_ITEM(k, 0) == p->varlist_;
    if (Py_REFCNT(k) == 1 && n > (current ? 1 : 0) && PyList_SetSlice(k, current ? 1 : 0, n, nullptr) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    if (!current && PyList_Insert(k, 0, p->varlist_) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    *vouched = !p->vars_dropped;
    return k;
}
userfuncmap *&qpy_problem_userfuncs(problem_s *p) { return p->userfuncs; }

int checkProblemIsInitialized(problem_s *p) {
    if (p->prob) return 0;
    PyErr_SetString(qpy_model_exc, "Problem is not initialized");
    return -1;
}

bool qpy_isOriginalProb(problem_s *p) {
    if (p->parent) return false;
    int inuse = 0, state = 0;
    // A failed query is taken as "not original": objects and names are then
    // refused rather than resolved against the wrong index space.
    if (QLVOisprobinuse(p->prob, &inuse) != 0 || inuse) return false;
    if (QLVOgetintattrib(p->prob, QLVO_PRESOLVESTATE, &state) != 0) return false;
    return (state & (2 | 4)) == 0;
}

int qpy_checkObjPropsAvailable(problem_s *p, const char *what) {
    if (qpy_isOriginalProb(p)) return 0;
    PyErr_Format(qpy_interf_exc, "%s properties are not available when problem is presolved or in a callback", what);
    return -1;
}

int parseKeywordArgs(PyObject *kwargs, const char *format, const char *const *keywords, ...) {
    if (!kwargs) return 1;
    PyObject *empty = PyTuple_New(0);
    if (!empty) return 0;
    va_list ap;
    va_start(ap, keywords);
    int rc = PyArg_VaParseTupleAndKeywords(empty, kwargs, format, (char **)keywords, ap);
    va_end(ap);
    Py_DECREF(empty);
    return rc;
}

/* ------------------------------------------------------------------ */
/* Exception store and Ctrl-C bracket                                   */
/* ------------------------------------------------------------------ */

int saveException(problem_s *p, const char *where) {
    if (!PyErr_Occurred()) return 0;
    if (!p || !p->exc_store) {
        nb::object ctx = nb::steal(PyUnicode_FromFormat("Unhandled exception in %s", where));
        PyErr_WriteUnraisable(ctx.ptr());
        return 0;
    }
    if (!p->exc_store->exc) {
        p->exc_store->exc = PyErr_GetRaisedException();
        p->exc_store->label = where;
        return 1;
    }
    nb::object ctx = nb::steal(PyUnicode_FromFormat("Exception masked by another exception in %s", where));
    PyErr_WriteUnraisable(ctx.ptr());
    return 0;
}

void handleCallbackException(problem_s *p, int status) {
    if (!p || p->parent || !p->exc_store || !p->exc_store->exc) return;
    if (status != 0 && p->prob) {
        char buf[513];
        memset(buf, 0, sizeof buf);
        QLVOgetlasterror(p->prob, buf, 512);
        if (buf[0]) {
            PyObject *saved = PyErr_GetRaisedException();
            nb::object msg = nb::steal(qpy_library_str(buf));
            if (msg) PyErr_SetObject(qpy_solver_exc, msg.ptr());
            nb::object ctx = nb::steal(PyUnicode_FromString("Exception masked by another exception"));
            PyErr_WriteUnraisable(ctx.ptr());
            Py_XDECREF(saved);
        }
    }
    PyObject *exc = p->exc_store->exc;
    p->exc_store->exc = nullptr;
    PyErr_SetRaisedException(exc);  // replaces any pending error
}

// The Ctrl-C bracket hands SIGINT to the library for the whole call: a signal then stops the
// running solve (which returns with its interrupted status), and one that arrives while no solve
// runs comes back from the outermost end and goes to the program's own handler
// (KeyboardInterrupt by default). The library counts the nesting.
int setSigIntHandler() { return QLVO_ge_sigintbegin(); }

int resetSigIntHandler() {
    int pending = 0;
    int status = QLVO_ge_sigintend(&pending);
    if (pending) PyErr_SetInterruptEx(SIGINT);
    return status;
}

/* ------------------------------------------------------------------ */
/* Message callback                                                     */
/* ------------------------------------------------------------------ */

void qlv_py_print_prob(QLVOprob, void *data, const char *msg, int, int msgtype) {
    problem_s *p = (problem_s *)data;
    if (!p->output_enabled.load(std::memory_order_relaxed)) return;
    if (msgtype <= 0)
        qlv_py_flush_stdout();
    else
        qlv_py_print_general(msg ? msg : "");
}

/* ------------------------------------------------------------------ */
/* Model objects and registrations held by the problem                  */
/* ------------------------------------------------------------------ */

PyObject *problem_newObjectList(Py_ssize_t n) {
    PyObject *list = PyList_New(n);
    if (list) PyObject_GC_UnTrack(list);
    return list;
}

// Marks the objects of a problem's object list deleted (unless they are held by id: mapped) and
// drops the list. When the problem alone holds the list, each object is released in the same pass.
template <class Mark> static void releaseObjectList(PyObject *&list, bool mapped, Mark mark) {
    if (!list) return;
    bool alone = Py_REFCNT(list) == 1;
    if (!mapped)
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
            PyObject *o = PyList_GET_ITEM(list, i);
            if (!o) continue;  // a slot never filled (a list made by a call that ran out of memory)
            mark(o);
            if (alone) {
                PyList_SET_ITEM(list, i, nullptr);  // the list's end skips emptied slots
                Py_DECREF(o);
            }
        }
    Py_CLEAR(list);
}

void problem_releaseModelObjects(problem_s *p) {
    p->vars_owed = 0;  // never made: nothing to mark
    qlv_keeper_memo_forget();
    // Nothing holds the keeper: it lets go of the list of variables, which the problem then
    // releases alone.
    if (p->var_keep && Py_REFCNT(p->var_keep) == 1 && PyList_SetSlice(p->var_keep, 0, PY_SSIZE_T_MAX, nullptr) < 0)
        PyErr_Clear();
    releaseObjectList(p->varlist_, p->var_idmap, [](PyObject *o) {
        var_s *v = (var_s *)o;
        v->owner = QPY_DELETED_OWNER;
        v->index = 0;
        v->index_hi = 0;
    });
    releaseObjectList(p->conlist, p->con_idmap, [](PyObject *o) {
        constraint_s *c = (constraint_s *)o;
        c->payload = QPY_DELETED_OWNER;
        c->index = 0;
        c->index_hi = 0;
        con_set_state(c, 2);
    });
    releaseObjectList(p->soslist, p->sos_idmap, [](PyObject *o) {
        sos_s *s = (sos_s *)o;
        s->owner = QPY_DELETED_OWNER;
        s->index = 0;
    });
    // The keeper stays with the tables that hold it (and the variables they name); the next
    // variables get a keeper of their own, none of which is deleted yet.
    Py_CLEAR(p->var_keep);
    p->vars_dropped = false;
}

// The registrations of user functions (the library holds their records as contexts).
void problem_freeUserFuncs(problem_s *p) { userfuncmap_free(&p->userfuncs); }

/* ------------------------------------------------------------------ */
/* Lifecycle                                                            */
/* ------------------------------------------------------------------ */

PyObject *problem_new(PyTypeObject *type, PyObject *, PyObject *) {
    problem_s *p = (problem_s *)type->tp_alloc(type, 0);
    if (!p) return nullptr;
    p->cached_ctrl = -1;
    p->obj_transfer_col = -1;
    p->obj_transfer_row = -1;
    p->output_enabled.store(1, std::memory_order_relaxed);
    Py_XINCREF(qlv_py_env.module);
    p->live_next = live_head;
    if (live_head) live_head->live_prev = p;
    live_head = p;
    return (PyObject *)p;
}

int applyDefaultControls(problem_s *p) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(qlv_py_env.default_ctrls, &pos, &key, &value)) {
        PyObject *entry = nullptr;
        if (qpy_lowerDictGet(qlv_py_env.ctrl_table, key, &entry) < 0) return -1;
        if (!entry || !PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) < 2) {
            PyErr_SetString(qpy_interf_exc, "Incorrect control name in initialization");
            return -1;
        }
        int id = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
        int type = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
        int rc = problem_setControl_single(p, id, type, value, -1);
        if (rc) return rc;
    }
    return 0;
}

static int problem_declare(problem_s *p, PyObject *args, bool name_given);

int problem_init(PyObject *self, PyObject *args, PyObject *kwds) {
    problem_s *p = (problem_s *)self;
    if (p->prob) {
        PyErr_SetString(qpy_model_exc, "Problem is already initialized");
        return -1;
    }
    static const char *const kwlist[] = {"name", "sense", nullptr};
    const char *name = nullptr;
    int sense = 1;
    int outlog = 0;
    if (!parseKeywordArgs(kwds, "|$si", kwlist, &name, &sense)) goto fail;
    if (sense != 1 && sense != -1) {
        PyErr_SetString(qpy_model_exc, "Invalid optimization sense");
        goto fail;
    }
    if (turnQLVOon(nullptr, false) != 0) goto fail;

    p->exc_store = new (std::nothrow) qpy_exc_store{nullptr, nullptr};
    if (!p->exc_store) {
        PyErr_NoMemory();
        goto fail;
    }
    if (!(p->varlist_ = problem_newObjectList(0)) || !(p->conlist = problem_newObjectList(0)) ||
        !(p->soslist = problem_newObjectList(0)))
        goto fail;
    Py_XSETREF(p->controls, ctrl_base(p, -1));
    if (!p->controls) goto fail;
    Py_XSETREF(p->attributes, attr_base(p, -1));
    if (!p->attributes) goto fail;
    Py_XSETREF(p->objcontrols, objctrl_create(p));
    if (!p->objcontrols) goto fail;
    Py_XSETREF(p->objattribs, objattr_create(p));
    if (!p->objattribs) goto fail;
    if (!(p->msjob_keep = PyList_New(0)) || !(p->callbacks = PyDict_New())) goto fail;
    p->slpprob = nullptr;
    p->obj_transfer_col = p->obj_transfer_row = -1;
    p->cached_ctrl = -1;
    p->nlcoef_count = 0;
    p->has_nlobj = 0;
    p->userfuncs = nullptr;

    if (QLVOcreateprob(&p->prob) != 0) {
        p->prob = nullptr;
        goto fail;
    }
    if (qlv_py_env.slp_available > 0) {
        if (QSLPcreateprob(&p->slpprob, &p->prob) != 0) {
            p->slpprob = nullptr;
            goto fail;
        }
        if (QPY_CALL(QSLPsetintcontrol, p, QSLP_AUTOREFORMULATE, 0)) goto fail;
    }
    if (QPY_CALL(QLVOgetintcontrol, p, QLVO_OUTPUTLOG, &outlog)) goto fail;
    if (QPY_CALL(QLVOsetintcontrol, p, QLVO_OUTPUTLOG, 0)) goto fail;
    if (QPY_CALL(QLVOloadlp, p, name ? name : "noname", 0, 0, (const char *)nullptr, (const double *)nullptr,
                 (const double *)nullptr, (const double *)nullptr, (const int *)nullptr, (const int *)nullptr,
                 (const int *)nullptr, (const double *)nullptr, (const double *)nullptr, (const double *)nullptr))
        goto fail;
    if (QPY_CALL(QLVOsetintcontrol, p, QLVO_OUTPUTLOG, outlog)) goto fail;
    if (QPY_CALL(QLVOaddcbmessage, p, qlv_py_print_prob, (void *)p, 1)) goto fail;
    if (problem_applyOutputSwitch(p) < 0) goto fail;
    if (applyDefaultControls(p) != 0) goto fail;
    if (QPY_CALL(QLVOchgobjsense, p, sense)) goto fail;
    if (p->slpprob && qlv_py_env.slp_available > 0 && QPY_CALL(QSLPsetdblcontrol, p, QSLP_OBJSENSE, (double)sense))
        goto fail;
    if (args && PyTuple_GET_SIZE(args) > 0 && problem_declare(p, args, name != nullptr) != 0) goto fail;
    return 0;

fail : {
    PyObject *exc = PyErr_GetRaisedException();
    problem_freeresources(p);
    if (exc) PyErr_SetRaisedException(exc);
    setQlvoErrIfNull(nullptr, nullptr);
    return -1;
}
}

// Positional declaration: a name and the model elements.
static int problem_declare(problem_s *p, PyObject *args, bool name_given) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
        PyObject *el = PyTuple_GET_ITEM(args, i);
        if (PyUnicode_Check(el) || PyBytes_Check(el)) {
            if (name_given) {
                PyErr_SetString(qpy_model_exc, "More than one string passed in problem declaration");
                return -1;
            }
            const char *s = PyUnicode_Check(el) ? PyUnicode_AsUTF8(el) : PyBytes_AsString(el);
            if (!s) return -1;
            if (QPY_CALL(QLVOsetprobname, p, s) < 0) return -1;
            name_given = true;
            continue;
        }
        if (problem_declareElement(p, el) != 0) return -1;
    }
    return 0;
}

void problem_clearmodeldata(problem_s *p, bool final) {
    problem_releaseModelObjects(p);
    rowcolmap_free(&p->var_idmap);
    rowcolmap_free(&p->con_idmap);
    rowcolmap_free(&p->sos_idmap);
    problem_freeUserFuncs(p);
    if (!final) {
        p->varlist_ = problem_newObjectList(0);
        p->conlist = problem_newObjectList(0);
        p->soslist = problem_newObjectList(0);
        p->obj_transfer_col = p->obj_transfer_row = -1;
        p->cached_ctrl = -1;
        p->nlcoef_count = 0;
        p->has_nlobj = 0;
    }
}

void problem_freeresources(problem_s *p, bool refuse_busy) {
    Py_CLEAR(p->cb_view);
    if (qlv_py_env.env_count > 0) {
        if (p->prob) {
            // Only the busy error (InterfaceError) is worth reporting here; when asked, it stops the
            // release before anything has changed (a solve began on another thread since the check).
            if (QPY_CALL(QLVOremovecbmessage, p, qlv_py_print_prob, (void *)p) < 0) {
                if (!PyErr_ExceptionMatches(qpy_interf_exc))
                    PyErr_Clear();
                else if (refuse_busy)
                    return;
            }
        }
        problem_freebranchobjs(p);
        if (p->slpprob) QPY_CALL(QSLPdestroyprob, p);
    } else {
        problem_freebranchobjs(p);
    }
    if (qlv_py_env.env_count > 0 && p->prob) QPY_CALL(QLVOdestroyprob, p);
    p->prob = nullptr;
    p->slpprob = nullptr;
    if (p->callbacks) {
        PyObject *reg = p->callbacks;
        p->callbacks = nullptr;
        problem_releaseCallbacks(p, reg);
        Py_DECREF(reg);
    }
    Py_CLEAR(p->msjob_keep);
    PyObject **members[] = {&p->controls, &p->attributes, &p->objcontrols, &p->objattribs};
    for (PyObject **m : members)
        if (*m != Py_None) Py_XSETREF(*m, Py_NewRef(Py_None));
    problem_clearmodeldata(p, true);
    if (p->exc_store) {
        qpy_exc_store *store = p->exc_store;
        p->exc_store = nullptr;
        Py_XDECREF(store->exc);
        delete store;
    }
}

static void problem_dealloc(PyObject *self) {
    problem_s *p = (problem_s *)self;
    PyObject_GC_UnTrack(self);
    if (p->weakreflist) PyObject_ClearWeakRefs(self);
    // The release may run while an exception propagates: that exception stays, and a
    // failure of the release itself is reported as unraisable.
    PyObject *pending = PyErr_GetRaisedException();
    problem_freeresources(p);
    if (PyErr_Occurred()) PyErr_WriteUnraisable(self);
    PyErr_SetRaisedException(pending);
    Py_CLEAR(p->dict);
    Py_CLEAR(p->controls);
    Py_CLEAR(p->attributes);
    Py_CLEAR(p->objcontrols);
    Py_CLEAR(p->objattribs);
    Py_CLEAR(p->callbacks);
    Py_CLEAR(p->var_keep);
    if (p->live_prev)
        p->live_prev->live_next = p->live_next;
    else if (live_head == p)
        live_head = p->live_next;
    if (p->live_next) p->live_next->live_prev = p->live_prev;
    PyObject *module = qlv_py_env.module;
    Py_TYPE(self)->tp_free(self);
    Py_XDECREF(module);
}

// The problem takes part in garbage collection through the Python objects it owns that can
// lead back to it: its instance dictionary (`p.me = p`), its callback registry (a callable or
// data object that refers to the problem) and the data objects of its multistart jobs. The
// object lists are not visited: the variables, constraints and SOS in them are not tracked by
// the collector and hold their problem by a borrowed pointer, so no cycle runs through them.
// problem_clear breaks a cycle at the dictionary; one through a callable or a data object is
// broken by the collector clearing that object (function, cell, list...).
static int problem_traverse(PyObject *self, visitproc visit, void *arg) {
    problem_s *p = (problem_s *)self;
    Py_VISIT(p->dict);
    Py_VISIT(p->callbacks);
    Py_VISIT(p->msjob_keep);
    return 0;
}

static int problem_clear(PyObject *self) {
    problem_s *p = (problem_s *)self;
    Py_CLEAR(p->dict);
    return 0;
}

static PyObject *problem_str(PyObject *self) {
    problem_s *p = (problem_s *)self;
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    int len = 0;
    if (QPY_CALL(QLVOgetintattrib, p, QLVO_MAXPROBNAMELENGTH, &len) < 0) return nullptr;
    std::vector<char> buf((size_t)(len > 0 ? len : 0) + 1, '\0');
    if (QPY_CALL(QLVOgetprobname, p, buf.data()) < 0) return nullptr;
    buf.back() = '\0';
    return qpy_library_str(buf.data());
}

static PyObject *problem_name(PyObject *self, PyObject *) {
    problem_s *p = (problem_s *)self;
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    if (!problem_isUnlinked(problem_user(p))) {  // a callback's view: the mode of the problem it stands for
        if (warnDeprec(9, 8, "use problem.getProbName instead") != 0) return nullptr;
        if (checkProblemIsInitialized(p) < 0) return nullptr;
    }
    return problem_str(self);
}

static PyObject *problem_enter(PyObject *self, PyObject *) { return Py_NewRef(self); }

// reset and the end of a with block are refused while another thread solves the problem, before
// anything is released: the solve keeps its problem and its results.
static int refuse_if_solving(problem_s *p) {
    if (!p->prob || qlv_py_env.env_count <= 0) return 0;
    int inuse = 0;
    if (QLVOisprobinuse(p->prob, &inuse) != 0 || !inuse) return 0;
    return qpy_detail::finish_call(kQlvoInUse, "QLVOdestroyprob", nullptr, p, (PyObject *)p, nullptr);  // the busy error
}

static PyObject *problem_exit(PyObject *self, PyObject *) {
    if (refuse_if_solving((problem_s *)self) < 0) return nullptr;
    problem_freeresources((problem_s *)self, true);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *problem_reset(PyObject *self, PyObject *) {
    problem_s *p = (problem_s *)self;
    if (checkProblemIsInitialized(p) < 0) return nullptr;
    if (refuse_if_solving(p) < 0) return nullptr;
    problem_freeresources(p, true);
    if (PyErr_Occurred()) return nullptr;
    if (problem_init(self, nullptr, nullptr) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyMemberDef problem_members[] = {
    {"controls", Py_T_OBJECT_EX, offsetof(problem_s, controls), Py_READONLY, "The problem's controls."},
    {"attributes", Py_T_OBJECT_EX, offsetof(problem_s, attributes), Py_READONLY, "The problem's attributes."},
    {"objcontrols", Py_T_OBJECT_EX, offsetof(problem_s, objcontrols), Py_READONLY, "Controls of each objective."},
    {"objattribs", Py_T_OBJECT_EX, offsetof(problem_s, objattribs), Py_READONLY,
     "Attributes of each multi-objective solve."},
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(problem_s, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(problem_s, weakreflist), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

static PyMethodDef problem_lifecycle_methods[] = {
    {"__enter__", problem_enter, METH_NOARGS, "Enter a with block: the problem itself."},
    {"__exit__", problem_exit, METH_VARARGS, "Leave a with block: release the problem's solver resources."},
    {"reset", problem_reset, METH_NOARGS, "reset(): empty the problem: name noname, minimize, default controls."},
    {"name", problem_name, METH_NOARGS, "name(): the problem name (deprecated: use getProbName)."},
    {nullptr, nullptr, 0, nullptr}};

// The method table is assembled from the tables of every topic the first
// time the type is readied.
static std::vector<PyMethodDef> problem_all_methods;

static PyMethodDef *problem_methods(const PyMethodDef *const *tables) {
    if (problem_all_methods.empty()) {
        for (const PyMethodDef *const *t = tables; *t; ++t)
            for (const PyMethodDef *m = *t; m->ml_name; ++m) problem_all_methods.push_back(*m);
        for (const PyMethodDef *m = problem_lifecycle_methods; m->ml_name; ++m) problem_all_methods.push_back(*m);
        problem_all_methods.push_back({nullptr, nullptr, 0, nullptr});
    }
    return problem_all_methods.data();
}

PyTypeObject qpy_problem_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0).tp_name = "quelvo.problem",
    .tp_basicsize = sizeof(problem_s),
    .tp_dealloc = problem_dealloc,
    .tp_str = problem_str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "An optimization problem: variables, constraints and objectives held by the solver.",
    .tp_traverse = problem_traverse,
    .tp_clear = problem_clear,
    .tp_weaklistoffset = offsetof(problem_s, weakreflist),
    .tp_members = problem_members,
    .tp_dictoffset = offsetof(problem_s, dict),
    .tp_init = problem_init,
    .tp_new = problem_new,
};

// Readies the method table before the type itself is readied.
int qpy_problem_prepare_type(const PyMethodDef *const *tables) {
    qpy_problem_Type.tp_methods = problem_methods(tables);
    return 0;
}
