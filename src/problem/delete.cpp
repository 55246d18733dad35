// problem.delVariable, delConstraint and delSOS: which rows, columns or sets to delete;
// the deletion itself and the renumbering are problem_deleteIndices (remove_objects.cpp).
#include "problem/problem_model.h"

static PyTypeObject *const kKindType[] = {&qpy_constraint_Type, &qpy_var_Type, &qpy_sos_Type};

int delStuffInternal(problem_s *p, int first, int last, PyObject *index, PyObject *list, rowcolmap *map, int kind) {
    if (kind < 0 || kind > 2) return qpy_model_err("Cannot delete object: must be variable, constraint, or SOS");
    Py_ssize_t n = PyList_GET_SIZE(list);
    bool range = first >= 0 || last >= 0;
    if (range && index)
        return qpy_model_err("Parameters 'first' and 'last' cannot be specified if 'index' is also specified");
    if (range) {
        if (first < 0 || last < 0)
            return qpy_model_err("Parameters 'first' and 'last' must be both nonnegative when specified");
        if (first >= n || last >= n) return qpy_model_err("Parameters 'first' or 'last' are out of range");
        if (first > last) return qpy_model_err("Parameter 'first' must be less than, or equal to, 'last'");
        return problem_deleteRange(p, first, last, list, map, kind);
    }
    if (!index) return qpy_model_err("At least one parameter must be specified");
    std::vector<int> idx;
    if (qpy_isIntegerObject(index)) {
        // Any int is accepted here; problem_deleteIndices refuses positions outside the list.
        long long v = PyLong_AsLongLong(index);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (v < 0 || v >= n) return qpy_model_err("Index out of range");
        idx.push_back((int)v);
    } else if (PyObject_TypeCheck(index, kKindType[kind])) {
        int i;
        if (ObjInt2int(index, p, &i, kind) < 0) return -1;
        idx.push_back(i);
    } else {
        int64_t count = -1;
        int *arr = nullptr;
        if (conv_obj2arr(p, &count, index, (void **)&arr, kind) < 0) return -1;
        if (arr) idx.assign(arr, arr + count);
        qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &arr);
    }
    if (idx.empty()) return 0;
    return problem_deleteIndices(p, std::move(idx), list, map, kind);
}

// One body for the three methods: the list, map and kind of each.
template <int Kind> static PyObject *problem_delObjects(PyObject *self, PyObject *args, PyObject *kwargs) {
    problem_s *p = (problem_s *)self;
    QPY_TRY {
        if (checkProblemIsInitialized(p) < 0) return nullptr;
        PyObject *index;
        int first, last;
        if (!parseIndexFirstLast(args, kwargs, &index, &first, &last)) return nullptr;
        PyObject *list = problem_kindList(p, Kind);
        if (!list) return nullptr;
        rowcolmap *map = problem_kindMap(p, Kind);
        if (delStuffInternal(p, first, last, index, list, map, Kind) != 0) return nullptr;
        Py_RETURN_NONE;
    }
    QPY_CATCH(nullptr)
}

PyDoc_STRVAR(delVariable_doc, "delVariable(index=None, first=-1, last=-1)\n"
                              "Deletes variables given as objects, indices or names, or the range first..last.\n"
                              "Deleted variables can no longer be used; the others are renumbered.");
PyDoc_STRVAR(delConstraint_doc, "delConstraint(index=None, first=-1, last=-1)\n"
                                "Deletes constraints given as objects, indices or names, or the range first..last.");
PyDoc_STRVAR(delSOS_doc, "delSOS(index=None, first=-1, last=-1)\n"
                         "Deletes SOS given as objects or indices, or the range first..last.");

PyMethodDef qpy_problem_delete_methods[] = {
    {"delVariable", QLV_CFUNC(problem_delObjects<1>), METH_VARARGS | METH_KEYWORDS, delVariable_doc},
    {"delConstraint", QLV_CFUNC(problem_delObjects<0>), METH_VARARGS | METH_KEYWORDS, delConstraint_doc},
    {"delSOS", QLV_CFUNC(problem_delObjects<2>), METH_VARARGS | METH_KEYWORDS, delSOS_doc},
    {nullptr, nullptr, 0, nullptr}};
