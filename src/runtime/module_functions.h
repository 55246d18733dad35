// The module functions the runtime provides, for the module's function table.
#pragma once

#include "runtime/state.h"

PyObject *quelvomod_init(PyObject *self, PyObject *path);
PyObject *quelvomod_free(PyObject *self, PyObject *unused);

// Module functions of the runtime.
PyObject *quelvomod_getOutputEnabled(PyObject *self, PyObject *unused);
PyObject *quelvomod_setOutputEnabled(PyObject *self, PyObject *flag);
PyObject *quelvomod_getConstraintOperatorsEnabled(PyObject *self, PyObject *unused);
PyObject *quelvomod_setConstraintOperatorsEnabled(PyObject *self, PyObject *flag);

#define QPY_LIBINFO_FUNCTIONS(X)                                                                                    \
    X(qpy_quelvo_getVersion)                                                                                        \
    X(qpy_quelvo_getVersionNumbers) X(qpy_quelvo_getBanner) X(qpy_quelvo_getCheckedMode) X(qpy_quelvo_getDebugMode) \
        X(qpy_quelvo_getComputeAllowed) X(quelvomod_getversion) X(quelvomod_getversionnumbers)                      \
            X(quelvomod_getcheckedmode) X(quelvomod_getdebugmode) X(quelvomod_getcomputeallowed)                    \
                X(quelvomod_getlasterror) X(quelvomod_setdebugmode) X(quelvomod_setcomputeallowed)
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
