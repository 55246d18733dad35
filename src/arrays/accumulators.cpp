// Cell accumulators of the tensor and sparse products: one product term at a
// time into a result cell, in place wherever the cell holds its own expression.
#include "arrays/arrays_internal.h"

size_t qlv_cell_terms_hint = 0;

PyObject *qlv_own_result(PyObject *r, PyObject *a, PyObject *b) {
    // Cells are changed in place by later terms; an operand's expression must
    // never be such a cell's content, or the user's object would change.
    if (r && (r == a || r == b) && Py_IS_TYPE(r, &qpy_expression_Type)) {
        nb::object shared = nb::steal(r);
        return general_copy(shared.ptr(), 1.0);
    }
    return r;
}

PyObject *qlv_incremental_sum(PyObject *acc, PyObject *o, double c) {
    if (c == 0.0) return Py_NewRef(acc);
    if (acc == Py_None) return general_copy(o, c);
    if (Py_IS_TYPE(acc, &qpy_expression_Type)) {
        PyTypeObject *t = Py_TYPE(o);
        if (t == &qpy_var_Type) {
            if (expression_addToLinTerm((expression_s *)acc, (var_s *)o, c) < 0) return nullptr;
            return Py_NewRef(acc);
        }
        if (t == &qpy_linterm_Type || t == &qpy_quadterm_Type || t == &qpy_expression_Type || isNumberLike(o))
            return expression_incremental_alg_sum(acc, o, c);
    } else if (isNumberLike(acc)) {
        double d = PyFloat_AsDouble(acc);
        if (d == -1.0 && PyErr_Occurred()) return nullptr;
        if (d == 0.0) return general_copy(o, c);
    }
    // Everything else (nonlinear operands among them) through the algebra,
    // which makes a new object.
    nb::object term = nb::steal(general_copy(o, c));
    if (!term) return nullptr;
    return general_add(acc, term.ptr());
}

int tensor_accumulate_scaled_value(char *cell, double c, bool c_is_zero, PyObject *o) {
    PyObject *cur = qlv_cell(cell);
    PyObject *r;
    if (!cur) {
        r = general_copy(o, c);  // the first term fills the cell, even with a zero factor
    } else if (c_is_zero) {
        return 1;
    } else if (Py_IS_TYPE(cur, &qpy_expression_Type) && Py_IS_TYPE(o, &qpy_var_Type)) {
        return expression_addToLinTerm((expression_s *)cur, (var_s *)o, c) < 0 ? 0 : 1;
    } else {
        r = qlv_incremental_sum(cur, o, c);
        // The cell just became an expression: make room for the terms to come.
        if (r && r != cur && Py_IS_TYPE(r, &qpy_expression_Type) && ((expression_s *)r)->lin && qlv_cell_terms_hint)
            linmap_reserve(((expression_s *)r)->lin, qlv_cell_terms_hint);
    }
    r = qlv_own_result(r, o, nullptr);
    if (!r) return 0;
    qlv_cell_store(cell, r);
    return 1;
}

PyObject *tensor_accumulate_product(PyObject *current, PyObject *x, PyObject *y) {
    nb::object p = nb::steal(general_mul(x, y));
    if (!p) return nullptr;
    return qlv_own_result(qlv_incremental_sum(current, p.ptr(), 1.0), x, y);
}
