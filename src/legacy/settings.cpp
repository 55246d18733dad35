// Bodies of the deprecated lower-case methods for files, names, messages and controls.
#include "legacy/body.h"

#include "model/problem_link.h"

#include <cstring>

#define QLG_NOARGS(fn, libfn) \
    QLG_BODY(fn, qlg_noargs) { return f.none(f.call(QPY_NAME(libfn))); }
QLG_NOARGS(dumpcontrols, QLVOdumpcontrols)
QLG_NOARGS(setdefaults, QLVOsetdefaults)

// One file name (and an optional flag string): call (problem, filename[, flags]).
static constexpr qlg_desc qlg_file = {.args = {{"filename", nullptr, QLG_STR}}, .one_list = true};
static constexpr qlg_desc qlg_file_flags = {
    .args = {{"filename", nullptr, QLG_STR}, {"flags", nullptr, QLG_STR}}, .opt = 1, .one_list = true};
#define QLG_FILE(fn, libfn) \
    QLG_BODY(fn, qlg_file) { return f.none(f.call(QPY_NAME(libfn), f.s(0))); }
#define QLG_FILE_FLAGS(fn, libfn) \
    QLG_BODY(fn, qlg_file_flags) { return f.none(f.call(QPY_NAME(libfn), f.s(0), f.s(1))); }
QLG_FILE(readdirs, QLVOreaddirs)
QLG_FILE(writedirs, QLVOwritedirs)
QLG_FILE(setlogfile, QLVOsetlogfile)
QLG_FILE_FLAGS(readbasis, QLVOreadbasis)
QLG_FILE_FLAGS(readbinsol, QLVOreadbinsol)
QLG_FILE_FLAGS(writebinsol, QLVOwritebinsol)
QLG_FILE_FLAGS(writeprtsol, QLVOwriteprtsol)
QLG_FILE_FLAGS(writesol, QLVOwritesol)
QLG_FILE_FLAGS(readslxsol, QLVOreadslxsol)
// The library's writer serves linear, quadratic and nonlinear problems alike: the nonlinear
// solution is the main problem's.
QLG_FILE_FLAGS(writeslxsol, QLVOwriteslxsol)

// The only file method whose file name may be left out.
QLG_BODY(writebasis,
         {.args = {{"filename", nullptr, QLG_STR}, {"flags", nullptr, QLG_STR}}, .opt = 0, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOwritebasis), f.s(0), f.s(1)));
}

QLG_BODY(setprobname, {.args = {{"probname", nullptr, QLG_STR}}, .one_list = true}) {
    return f.none(f.call(QPY_NAME(QLVOsetprobname), f.s(0)));
}

QLG_BODY(getmessagestatus, {.args = {{"msgcode", "errcode", QLG_INT}}}) {
    int status = 0;
    if (f.call(QPY_NAME(QLVOgetmessagestatus), f.i(0), &status) < 0) return nullptr;
    return PyLong_FromLong(status);
}

QLG_BODY(setmessagestatus, {.args = {{"msgcode", "errcode", QLG_INT}, {"status", nullptr, QLG_INT}}}) {
    return f.none(f.call(QPY_NAME(QLVOsetmessagestatus), f.i(0), f.i(1)));
}

QLG_BODY(copycontrols, {.args = {{"src", nullptr, QLG_OBJ}}, .one_list = true}) {
    PyObject *src = f.obj(0);
    if (!PyObject_TypeCheck(src, &qpy_problem_Type)) {
        PyErr_SetString(qpy_model_exc, "A problem must be passed for copying controls");
        return nullptr;
    }
    // A released source has no controls to give: refused before its handle reaches the library.
    if (checkProblemIsInitialized((problem_s *)src) < 0) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOcopycontrols), qpy_problem_handle((problem_s *)src)));
}

// getattribinfo and getcontrolinfo: (id, type) of a name.
template <int (*Info)(QLVOprob, const char *, int *, int *)>
static PyObject *legacy_info(qlg_frame &f, const char *name) {
    int id = 0, type = 0;
    if (qpy_call(Info, name, f.problem(), f.s(0), &id, &type) < 0) return nullptr;
    return Py_BuildValue("(ii)", id, type);
}

QLG_BODY(getattribinfo, {.args = {{"name", nullptr, QLG_STR}}, .one_list = true}) {
    return legacy_info<QLVOgetattribinfo>(f, "QLVOgetattribinfo");
}

QLG_BODY(getcontrolinfo, {.args = {{"name", nullptr, QLG_STR}}, .one_list = true}) {
    return legacy_info<QLVOgetcontrolinfo>(f, "QLVOgetcontrolinfo");
}

QLG_BODY(getlasterror, qlg_noargs) {
    char text[513] = "";
    if (f.call(QPY_NAME(QLVOgetlasterror), text, (int)sizeof text) < 0) return nullptr;
    text[sizeof text - 1] = '\0';
    return PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), "replace");
}

// The control named (all lower or all upper case) back to its default, through the control table.
QLG_BODY(setdefaultcontrol, {.args = {{"control", "ipar", QLG_OBJ}}}) {
    PyObject *entry = nullptr;
    if (!PyUnicode_Check(f.obj(0))) {
        PyErr_SetString(PyExc_TypeError, "Control name must be a string");
        return nullptr;
    }
    if (qpy_lowerDictGet(qlv_py_env.ctrl_table, f.obj(0), &entry) < 0) return nullptr;
    if (!entry || !PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) < 1) {
        PyErr_SetString(qpy_interf_attr_exc, "Incorrect control name");
        return nullptr;
    }
    int id = (int)PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
    if (id == -1 && PyErr_Occurred()) return nullptr;
    return f.none(f.call(QPY_NAME(QLVOsetdefaultcontrol), id));
}
