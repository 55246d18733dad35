// The NumPy data types _npvar, _npexpr and _npconstraint: object-holding
// cells with element hooks, registered at import, and the casts among the
// variable, expression and object types.
#include "arrays/arrays_internal.h"

namespace {

// ---- element hooks ----

// An empty cell (new arrays start zero-filled) reads as None, so that printing
// or indexing a fresh array never ends in an error without an exception.
PyObject *model_getitem(void *cell) {
    PyObject *o = qlv_cell((const char *)cell);
    return Py_NewRef(o ? o : Py_None);
}

int model_setitem(PyObject *value, void *cell) {
    Py_INCREF(value);
    qlv_cell_store((char *)cell, value);
    return 0;
}

PyObject *npy_var_getitem(void *cell, void *) { return model_getitem(cell); }
PyObject *npy_expression_getitem(void *cell, void *) { return model_getitem(cell); }
PyObject *npy_constraint_getitem(void *cell, void *) { return model_getitem(cell); }
int npy_var_setitem(PyObject *v, void *cell, void *) { return model_setitem(v, cell); }
int npy_expression_setitem(PyObject *v, void *cell, void *) { return model_setitem(v, cell); }
int npy_constraint_setitem(PyObject *v, void *cell, void *) { return model_setitem(v, cell); }

// Cells are pointers in native order: a byte-swap request is ignored, since
// reversing a pointer's bytes could only corrupt it.
void npy_copyswapn(void *dst, npy_intp dstride, void *src, npy_intp sstride, npy_intp n, int, void *) {
    if (n < 1 || !src) return;
    char *d = (char *)dst;
    const char *s = (const char *)src;
    for (npy_intp i = 0; i < n; i++, d += dstride, s += sstride) {
        PyObject *o = qlv_cell(s);
        Py_XINCREF(o);
        qlv_cell_store(d, o);
    }
}

void npy_copyswap(void *dst, void *src, int, void *) {
    if (!src) return;
    PyObject *o = qlv_cell((const char *)src);
    Py_XINCREF(o);
    qlv_cell_store((char *)dst, o);
}

npy_bool npy_true_nonzero(void *, void *) { return NPY_TRUE; }

// An expression is nonzero when it has a constant or any part; an empty cell
// is zero; any other object answers with its own truth value (an error stays
// pending, as with NumPy's object cells).
npy_bool npy_expression_nonzero(void *cell, void *) {
    PyObject *o = qlv_cell((const char *)cell);
    if (!o) return NPY_FALSE;
    if (Py_IS_TYPE(o, &qpy_expression_Type)) {
        expression_s *e = (expression_s *)o;
        return e->constant != 0.0 || e->lin || e->quad;
    }
    return PyObject_IsTrue(o) != 0;
}

// Casts among variable, expression and object cells copy the references; a
// destination cell's previous object is released. Cells hold raw owned references
// (NumPy's layout for object data), so the element hooks count by hand.
void model_dtype_cast(void *from, void *to, npy_intp n, void *, void *) {
    PyObject **s = (PyObject **)from;
    char *d = (char *)to;
    for (npy_intp i = 0; i < n; i++, d += sizeof(PyObject *)) {
        PyObject *o = s[i];
        Py_XINCREF(o);
        qlv_cell_store(d, o);
    }
}

struct model_hooks {
    PyArray_GetItemFunc *getitem;
    PyArray_SetItemFunc *setitem;
    PyArray_CopySwapNFunc *copyswapn;
    PyArray_CopySwapFunc *copyswap;
    PyArray_NonzeroFunc *nonzero;
};

const model_hooks npy_var_funcs = {npy_var_getitem, npy_var_setitem, npy_copyswapn, npy_copyswap, npy_true_nonzero};
const model_hooks npy_expression_funcs = {npy_expression_getitem, npy_expression_setitem, npy_copyswapn, npy_copyswap,
                                          npy_expression_nonzero};
const model_hooks npy_constraint_funcs = {npy_constraint_getitem, npy_constraint_setitem, npy_copyswapn, npy_copyswap,
                                          npy_true_nonzero};

// NumPy 1.25 and 1.26 (feature level 17) leave the clearing and zero-filling
// loops of such types unset, and setting them needs NumPy's private layout;
// those two releases are refused instead.
int patch_legacy_dtype_slots(PyArray_Descr *) {
    if (PyArray_RUNTIME_VERSION == NPY_1_25_API_VERSION) {
        PyErr_SetString(PyExc_ImportError, "NumPy 1.25 and 1.26 cannot hold quelvo objects in arrays: use NumPy 2");
        return -1;
    }
    return 0;
}

// One data type: a structure of one object field, so that NumPy treats its
// cells as references. Stores the registered descriptor into *slot.
int register_model_dtype(char typechar, PyTypeObject *scalar, const model_hooks &hooks, const char *field,
                         PyObject **slot) {
    const bool numpy2 = PyArray_RUNTIME_VERSION >= NPY_2_0_API_VERSION;
    PyArray_DescrProto proto;
    PyArray_DescrProto *d;
    PyArray_ArrFuncs *f = nullptr;
    nb::object fields, names;

    if (numpy2) {
        memset(&proto, 0, sizeof proto);
        Py_SET_REFCNT((PyObject *)&proto, 1);
        Py_SET_TYPE((PyObject *)&proto, &PyArrayDescr_Type);
        d = &proto;
    } else {
        // NumPy 1: the descriptor starts as a copy of the object descriptor and
        // stays with NumPy for the rest of the process.
        nb::object o = nb::steal((PyObject *)PyArray_DescrFromType(NPY_OBJECT));
        PyArray_Descr *copy = o ? PyArray_DescrNew((PyArray_Descr *)o.ptr()) : nullptr;
        if (!copy) return -1;
        d = (PyArray_DescrProto *)copy;
    }
    // NumPy 2 copies the table, the fields and the names into its own descriptor; a
    // NumPy 1 descriptor keeps them (and the table) for the rest of the process.
    auto finish = [&](int rc) {
        if (numpy2 || rc < 0) {
            qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &f);
        } else {
            fields.release();
            names.release();
        }
        return rc;
    };
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, sizeof *f, &f) != 0) return finish(-1);
    memset(f, 0, sizeof *f);
    PyArray_InitArrFuncs(f);
    f->getitem = hooks.getitem;
    f->setitem = hooks.setitem;
    f->copyswapn = hooks.copyswapn;
    f->copyswap = hooks.copyswap;
    f->nonzero = hooks.nonzero;

    nb::object objdescr = nb::steal((PyObject *)PyArray_DescrFromType(NPY_OBJECT));
    if (!objdescr || !(fields = nb::steal(PyDict_New()))) return finish(-1);
    nb::object value = nb::steal(Py_BuildValue("(Oi)", objdescr.ptr(), 0));
    if (!value || PyDict_SetItemString(fields.ptr(), field, value.ptr()) < 0 ||
        !(names = nb::steal(Py_BuildValue("(s)", field))))
        return finish(-1);
    d->flags = NPY_OBJECT_DTYPE_FLAGS;
    d->type = typechar;
    d->typeobj = scalar;
    d->elsize = sizeof(PyObject *);
    d->alignment = alignof(PyObject *);
    d->names = names.ptr();
    d->fields = fields.ptr();
    d->f = f;

    int typenum = PyArray_RegisterDataType(d);
    if (typenum < 0) return finish(-1);
    if (typenum <= 20) {  // one of NumPy's own type numbers
        PyErr_Format(qpy_interf_exc, "Unexpected dtype returned from PyArray_RegisterDataType: %d", typenum);
        return finish(-1);
    }
    if (!(*slot = (PyObject *)PyArray_DescrFromType(typenum))) return finish(-1);
    return finish(patch_legacy_dtype_slots((PyArray_Descr *)*slot));
}

}  // namespace

int qlv_register_model_dtypes() {
    if (register_model_dtype('c', &qpy_constraint_Type, npy_constraint_funcs, "constraint", &qlv_py_env.npcons_dtype) <
        0)
        return -1;
    if (register_model_dtype('v', &qpy_var_Type, npy_var_funcs, "variable", &qlv_py_env.npvar_dtype) < 0) return -1;
    return register_model_dtype('e', &qpy_expression_Type, npy_expression_funcs, "expression",
                                &qlv_py_env.npexpr_dtype);
}

int qlv_register_casts() {
    PyArray_Descr *var = (PyArray_Descr *)qlv_py_env.npvar_dtype;
    PyArray_Descr *expr = (PyArray_Descr *)qlv_py_env.npexpr_dtype;
    nb::object objdescr = nb::steal((PyObject *)PyArray_DescrFromType(NPY_OBJECT));
    if (!objdescr) return -1;
    PyArray_Descr *obj = (PyArray_Descr *)objdescr.ptr();
    const struct {
        PyArray_Descr *from;
        int to;
    } pairs[] = {{var, expr->type_num}, {var, NPY_OBJECT},    {expr, var->type_num},
                 {expr, NPY_OBJECT},    {obj, var->type_num}, {obj, expr->type_num}};
    for (const auto &p : pairs)
        if (PyArray_RegisterCastFunc(p.from, p.to, model_dtype_cast) < 0 ||
            PyArray_RegisterCanCast(p.from, p.to, NPY_NOSCALAR) < 0)
            return -1;
    return 0;
}
