// Body of the deprecated lower-case method copycallbacks: every callback of another problem
// registered on this one.
#include "callbacks/callbacks.h"
#include "legacy/body.h"

PyObject *qlg_body_copycallbacks(PyObject *self, PyObject *args, PyObject *kwargs) {
    QPY_TRY {
        static const char *const kw[] = {"src", nullptr};
        PyObject *src = nullptr;
        problem_s *p = (problem_s *)self;
        // Any failure to name an initialised source problem gives the one message, the parser's included.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", (char **)kw, &src) ||
            !PyObject_TypeCheck(src, &qpy_problem_Type) || !qpy_problem_handle((problem_s *)src) ||
            !qpy_problem_handle(p)) {
            PyErr_Clear();
            PyErr_SetString(qpy_interf_exc, "copycallbacks() must be called with the source problem as argument");
            return nullptr;
        }
        return py_copycallbacks(p, (problem_s *)src) != 0 ? nullptr : Py_NewRef(Py_None);
    }
    QPY_CATCH(nullptr)
}
