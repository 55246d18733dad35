// Bodies of the deprecated lower-case methods that analyse a solved linear problem: products with the
// basis inverse, sensitivity ranges, basis stability, dual ranges, infeasibilities and rays.
#include "legacy/body.h"

// btran (mode 0) and ftran (1): the vector of ROWS entries, overwritten in place.
static PyObject *legacy_fbtran(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc desc = {.args = {{"vec", nullptr, QLG_DBLS, QLG_LATE}}, .one_list = true};
    int rows = 0;
    if (f.prepare(desc, args, kwargs) < 0) return nullptr;
    // Without a vector the library would have nothing to transform.
    if (!f.has(0)) return qo_PyErr_MissingArgs("vec", nullptr), nullptr;
    if (f.attr(QLVO_ROWS, &rows) < 0 || f.convert(0, rows) < 0) return nullptr;
    double *vec = (double *)f.dbls(0);
    int rc = mode == 0 ? f.call(QPY_NAME(QLVObtran), vec) : f.call(QPY_NAME(QLVOftran), vec);
    if (rc < 0) return nullptr;
    PyObject *list = f.obj(0);
    return conv_arr2obj(f.problem(), rows, vec, &list, QPY_CONV_DBL) < 0 ? nullptr : Py_NewRef(Py_None);
}
QLG_MODE(btran, legacy_fbtran, 0)
QLG_MODE(ftran, legacy_fbtran, 1)

QLG_BODY(bndsa, {.args = {{"colind", "mindex", QLG_COLS, QLG_LATE},
                          {"lblower", nullptr, QLG_OUT_DBLS},
                          {"lbupper", nullptr, QLG_OUT_DBLS},
                          {"ublower", nullptr, QLG_OUT_DBLS},
                          {"ubupper", nullptr, QLG_OUT_DBLS}},
                 .opt = 1}) {
    PyObject *cols = f.obj(0);
    if (!PyList_Check(cols)) {
        PyErr_SetString(qpy_interf_exc, "Parameter \"colind\" of problem.bndsa must be a list");
        return nullptr;
    }
    if (PyList_GET_SIZE(cols) == 0) {
        PyErr_SetString(qpy_interf_exc, "Parameter \"colind\" is an empty list");
        return nullptr;
    }
    for (int k = 1; k <= 4; ++k)
        if (f.obj(k) && f.obj(k) != Py_None && !PyList_Check(f.obj(k))) {
            PyErr_SetString(qpy_interf_exc, "Parameters \"lblower\", \"lbupper\", etc. of problem.bndsa must be a "
                                            "None or a list, possibly empty");
            return nullptr;
        }
    int64_t n = PyList_GET_SIZE(cols);
    for (int k = 1; k <= 4; ++k)
        if (f.alloc_out(k, n, true) < 0) return nullptr;
    if (f.convert(0, n) < 0 || f.call(QPY_NAME(QLVObndsa), (int)f.len(0), f.ints(0), f.out<double>(1), f.out<double>(2),
                                      f.out<double>(3), f.out<double>(4)) < 0)
        return nullptr;
    return f.done();
}

QLG_BODY(basisstability,
         {.args = {{"type", nullptr, QLG_INT}, {"norm", nullptr, QLG_INT}, {"scaled", "ifscaled", QLG_INT}}}) {
    double value = 0;
    if (f.call(QPY_NAME(QLVObasisstability), f.i(0), f.i(1), f.i(2), &value) < 0) return nullptr;
    return PyFloat_FromDouble(value);
}

// A missing row list is named with the other required arguments (rather than sizing outputs by -1 rows).
QLG_BODY(estimaterowdualranges, {.args = {{"rowind", "rowIndices", QLG_ROWS},
                                          {"iterlim", "iterationLimit", QLG_INT},
                                          {"mindual", "minDualActivity", QLG_OUT_DBLS},
                                          {"maxdual", "maxDualActivity", QLG_OUT_DBLS}},
                                 .req = {0, 4}}) {
    if (f.alloc_out(2, f.n64(0)) < 0 || f.alloc_out(3, f.n64(0)) < 0 ||
        f.call(QPY_NAME(QLVOestimaterowdualranges), f.n(0), f.ints(0), f.i(1), f.out<double>(2), f.out<double>(3)) < 0)
        return nullptr;
    return f.done();
}

// getinfeas (mode 0) and getscaledinfeas (1): primal infeasible columns and rows, dual infeasible rows
// and columns; a list stays as it was when nothing of its kind is infeasible.
static PyObject *legacy_getinfeas(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc desc = {.args = {{"x", "mx", QLG_OUT_COLS},
                                               {"slack", "mslack", QLG_OUT_ROWS},
                                               {"duals", "mdual", QLG_OUT_ROWS},
                                               {"djs", "mdj", QLG_OUT_COLS}}};
    if (f.prepare(desc, args, kwargs) < 0) return nullptr;
    int n[4] = {};
    int rc = qlg_two_call(
        f,
        [&] { return f.call(QPY_NAME(QLVOgetinfeas), &n[0], &n[1], &n[2], &n[3], nullptr, nullptr, nullptr, nullptr); },
        [&] { return n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0; },
        [&] {
            for (int k = 0; k < 4; ++k)
                if (n[k] != 0 && f.alloc_out(k, n[k]) < 0) return -1;
            return 0;
        },
        [&] {
            int *a[4] = {f.out<int>(0), f.out<int>(1), f.out<int>(2), f.out<int>(3)};
            int rc = mode == 0
                         ? f.call(QPY_NAME(QLVOgetinfeas), &n[0], &n[1], &n[2], &n[3], a[0], a[1], a[2], a[3])
                         : f.call(QPY_NAME(QLVOgetscaledinfeas), &n[0], &n[1], &n[2], &n[3], a[0], a[1], a[2], a[3]);
            for (int k = 0; rc == 0 && k < 4; ++k) n[k] == 0 ? f.drop_out(k) : f.set_len(k, n[k]);
            return rc;
        });
    return rc < 0 ? nullptr : Py_NewRef(Py_None);
}
QLG_MODE(getinfeas, legacy_getinfeas, 0)
QLG_MODE(getscaledinfeas, legacy_getinfeas, 1)

// getprimalray (mode 0, COLS entries) and getdualray (1, ROWS entries): the list is written only when the
// library reports a ray.
static PyObject *legacy_getray(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc primal = {.args = {{"ray", nullptr, QLG_OUT_DBLS}}, .one_list = true};
    static constexpr qlg_desc dual = {.args = {{"dray", nullptr, QLG_OUT_DBLS}}, .one_list = true};
    if (f.prepare(mode == 0 ? primal : dual, args, kwargs) < 0) return nullptr;
    if (!f.has(0)) {
        PyErr_SetString(qpy_interf_exc, "Must provide argument to retrieve (primal or dual) ray");
        return nullptr;
    }
    int len = 0, hasray = 0;
    if (f.attr(mode == 0 ? QLVO_COLS : QLVO_ROWS, &len) < 0) return nullptr;
    if (len == 0) Py_RETURN_NONE;
    auto ray = [&](double *values) {
        return mode == 0 ? f.call(QPY_NAME(QLVOgetprimalray), values, &hasray)
                         : f.call(QPY_NAME(QLVOgetdualray), values, &hasray);
    };
    int rc = qlg_two_call(
        f, [&] { return ray(nullptr); }, [&] { return hasray == 0; }, [&] { return f.alloc_out(0, len); },
        [&] {
            int rc = ray(f.out<double>(0));
            if (rc == 0 && !hasray) f.drop_out(0);
            return rc;
        });
    return rc < 0 ? nullptr : Py_NewRef(Py_None);
}
QLG_MODE(getprimalray, legacy_getray, 0)
QLG_MODE(getdualray, legacy_getray, 1)
