// Bodies of the deprecated lower-case multistart methods: jobs with starting values and control
// settings, presets, and the clearing of the pool, through the nonlinear handle. A job's object is
// kept by the problem from before the library sees it until the pool is cleared.
#include "legacy/body.h"

#include "methods/solve/solve.h"

#include <vector>

// msaddjob (mode 0) and msaddcustompreset (mode 1).
static PyObject *legacy_msaddwrapper(qlg_frame &f, PyObject *args, PyObject *kwargs, int mode) {
    static constexpr qlg_desc job = {.args = {{"description", nullptr, QLG_STR},
                                              {"ivcols", nullptr, QLG_COLS},
                                              {"ivvalues", nullptr, QLG_DBLS},
                                              {"control", nullptr, QLG_OBJ},
                                              {"job_object", nullptr, QLG_OBJ}},
                                     .one_list = true,
                                     .parse_msg = "Incorrect arguments in msaddjob"};
    static constexpr qlg_desc custom = {.args = {{"description", nullptr, QLG_STR},
                                                 {"preset", nullptr, QLG_INT},
                                                 {"count", nullptr, QLG_INT},
                                                 {"ivcols", nullptr, QLG_COLS},
                                                 {"ivvalues", nullptr, QLG_DBLS},
                                                 {"control", nullptr, QLG_OBJ},
                                                 {"job_object", nullptr, QLG_OBJ}},
                                        .one_list = true,
                                        .parse_msg = "Incorrect arguments in msaddcustompreset"};
    if (f.prepare(mode ? custom : job, args, kwargs) < 0) return nullptr;
    const int k = mode ? 3 : 1;  // ivcols; ivvalues, control and the object follow
    std::vector<int> intids, intvals, dblids;
    std::vector<double> dblvals;
    if (qpy_convertMultistartControls(f.obj(k + 2), mode ? "msaddcustompreset" : "msaddjob", intids, intvals, dblids,
                                      dblvals) < 0)
        return nullptr;
    int ninit = f.n(0) < 0 ? 0 : f.n(0);
    PyObject *data = f.obj(k + 3);
    if (qpy_keep_job_data(f.problem(), data) < 0) return nullptr;
    int rc =
        mode ? f.call(QPY_NAME(QSLPmsaddcustompreset), f.s(0), f.i(1), f.i(2), ninit, f.ints(k), f.dbls(k + 1),
                      (int)intids.size(), intids.data(), intvals.data(), (int)dblids.size(), dblids.data(),
                      dblvals.data(), (void *)data)
             : f.call(QPY_NAME(QSLPmsaddjob), f.s(0), ninit, f.ints(k), f.dbls(k + 1), (int)intids.size(),
                      intids.data(), intvals.data(), (int)dblids.size(), dblids.data(), dblvals.data(), (void *)data);
    if (rc < 0) qpy_drop_job_data(f.problem(), data);
    return f.none(rc);
}
QLG_MODE(msaddjob, legacy_msaddwrapper, 0)
QLG_MODE(msaddcustompreset, legacy_msaddwrapper, 1)

QLG_BODY(msaddpreset, {.args = {{"description", nullptr, QLG_STR},
                                {"preset", nullptr, QLG_INT},
                                {"maxjobs", "count", QLG_INT},
                                {"data", "job_object", QLG_OBJ}},
                       .parse_msg = "Incorrect arguments in msaddpreset"}) {
    PyObject *data = f.obj(3);
    if (qpy_keep_job_data(f.problem(), data) < 0) return nullptr;
    int rc = f.call(QPY_NAME(QSLPmsaddpreset), f.s(0), f.i(1), f.i(2), (void *)data);
    if (rc < 0) qpy_drop_job_data(f.problem(), data);
    return f.none(rc);
}

QLG_BODY(msclear, qlg_noargs) {
    if (f.call(QPY_NAME(QSLPmsclear)) < 0) return nullptr;
    qpy_clear_job_data(f.problem());
    Py_RETURN_NONE;
}
