// Python wrappers of the library's handles (pool cuts, generic objects).
#pragma once

#include <Python.h>

// Types of the runtime: wrappers of library handles.
extern PyTypeObject qpy_poolcut_Type;
extern PyTypeObject qpy_qlvoobject_Type;
extern PyTypeObject qpy_generic_Type;

// Wrappers of library handles (not owned by the wrapper).
PyObject *poolcut_create(void *cut);
void *poolcut_getcut(PyObject *o);
PyObject *voidstar_create(void *p);
void *voidstar_getobj(PyObject *o);
PyObject *qlvoobject_create(void *p);
void *qlvoobject_getobj(PyObject *o);

// The handle of a wrapper whose exact type is checked first: 0, or -1 with
// InterfaceError (a foreign object must never reach the library as a handle).
int qpy_getPoolCut(PyObject *o, void **cut);
int qpy_getQlvoObject(PyObject *o, void **obj);
