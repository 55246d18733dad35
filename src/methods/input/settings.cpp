// The problem's name, log file, controls and messages: setProbName, getProbName, setLogFile,
// setDefaultControl, setDefaults, dumpControls, copyControls, getControlInfo, getAttribInfo,
// setMessageStatus, getMessageStatus.
#include "methods/input/input.h"

#include <climits>
#include <cstring>

#define QPY_SET_DOC(sig, what) sig "\nPurpose: " what "\nTopic areas: settings."

QPY_METHOD(setProbName, .args = {{"probname", QPY_STR}},
           .doc = QPY_SET_DOC("setProbName(probname)", "sets the problem's name (at most 1023 bytes).")) {
    return f.none(f.call(QLVOsetprobname, f.s(0)));
}

QPY_METHOD(getProbName, .doc = QPY_SET_DOC("getProbName()", "the problem's name; str(problem) gives the same.")) {
    // The library's names fit QLVO_MAXPROBNAMELENGTH bytes with their NUL; the buffer is larger still.
    std::vector<char> buf(std::max(1026, QLVO_MAXPROBNAMELENGTH) + 1, '\0');
    if (f.call(QLVOgetprobname, buf.data()) < 0) return nullptr;
    buf.back() = '\0';
    return PyUnicode_FromString(buf.data());
}

QPY_METHOD(setLogFile, .args = {{"filename", QPY_STR}},
           .doc = QPY_SET_DOC("setLogFile(filename)",
                              "appends every message of the problem to the file (\"\" stops); the name is a path of "
                              "the file system, used as it is.")) {
    return f.none(f.call(QLVOsetlogfile, f.s(0)));
}

QPY_METHOD(setDefaultControl, .args = {{"control", QPY_OBJ}},
           .doc = QPY_SET_DOC("setDefaultControl(control)",
                              "gives one control of this problem its default value; control is a name or an id.")) {
    PyObject *c = f.obj(0);
    int id = 0;
    if (PyUnicode_Check(c)) {
        const char *name = PyUnicode_AsUTF8(c);
        if (!name) return nullptr;
        int type = 0;
        id = 0;
        if (f.call(QLVOgetcontrolinfo, name, &id, &type) < 0) return nullptr;
        // The library answers an unknown name with id 0 (and type NOTDEFINED) or -1.
        if (id <= 0 || type == kQlvoTypeNotDefined) {
            PyErr_Format(qpy_interf_exc, "Unknown control: %s", name);
            return nullptr;
        }
    } else if (qpy_objToInt(c, &id) != 0) {
        qpy_wrapArgumentError("control");
        return nullptr;
    }
    return f.none(f.call(QLVOsetdefaultcontrol, id));
}

QPY_METHOD(setDefaults, .doc = QPY_SET_DOC("setDefaults()", "gives every control of this problem its default value.")) {
    return f.none(f.call(QLVOsetdefaults));
}

QPY_METHOD(dumpControls, .doc = QPY_SET_DOC("dumpControls()", "prints the controls that differ from their defaults.")) {
    return f.none(f.call(QLVOdumpcontrols));
}

QPY_METHOD(copyControls, .args = {{"src", QPY_OBJ}},
           .doc = QPY_SET_DOC("copyControls(src)", "copies the controls of problem src to this problem.")) {
    PyObject *o = f.obj(0);
    if (!PyObject_TypeCheck(o, &qpy_problem_Type)) {
        PyErr_SetString(qpy_interf_exc, "Error in argument 'src': expected a problem");
        return nullptr;
    }
    problem_s *src = (problem_s *)o;
    if (!src->prob) {
        PyErr_SetString(qpy_interf_exc, "Error in argument 'src': the problem is not initialized");
        return nullptr;
    }
    return f.none(f.call(QLVOcopycontrols, src->prob));
}

static PyObject *info_body(qpy_frame &f, int (*fn)(QLVOprob, const char *, int *, int *)) {
    int id = 0, type = 0;
    if (f.call(fn, f.s(0), &id, &type) < 0) return nullptr;
    return qpy_ret_tuple(id, qpy_ret_enum("ParameterType", type));
}

QPY_METHOD(getControlInfo, .args = {{"name", QPY_STR}},
           .doc = QPY_SET_DOC("getControlInfo(name)",
                              "(id, ParameterType) of a control; an unknown name gives (0, NOTDEFINED).")) {
    return info_body(f, QLVOgetcontrolinfo);
}

QPY_METHOD(getAttribInfo, .args = {{"name", QPY_STR}},
           .doc = QPY_SET_DOC("getAttribInfo(name)",
                              "(id, ParameterType) of an attribute; an unknown name gives (0, NOTDEFINED).")) {
    return info_body(f, QLVOgetattribinfo);
}

QPY_METHOD(setMessageStatus, .args = {{"msgcode", QPY_INT}, {"status", QPY_INT}},
           .doc = QPY_SET_DOC("setMessageStatus(msgcode, status)",
                              "status 0 suppresses the message, nonzero lets it through.")) {
    return f.none(f.call(QLVOsetmessagestatus, f.i(0), f.i(1)));
}

QPY_METHOD(getMessageStatus, .args = {{"msgcode", QPY_INT}},
           .doc = QPY_SET_DOC("getMessageStatus(msgcode)", "0 when the message is suppressed.")) {
    int status = 0;
    if (f.call(QLVOgetmessagestatus, f.i(0), &status) < 0) return nullptr;
    return qpy_ret(status);
}

int qpy_defaultLastIndex(problem_s *p, int type, int *last) {
    static const int attrib[] = {0,       QLVO_ROWS, QLVO_COLS, QLVO_SETS, QLVO_PWLCONS, QLVO_GENCONS, QLVO_OBJECTIVES,
                                 QSLP_UFS};
    if (type < 1 || type > 7) {
        PyErr_Format(qpy_interf_exc, "Unexpected value for argument 'type': %d", type);
        return -1;
    }
    int64_t n = 0;
    if (QPY_CALL(QLVOgetintattrib64, p, attrib[type], &n) < 0) return -1;
    *last = (int)(n - 1);
    return 0;
}

PyMethodDef qpy_problem_settings_methods[] = {
    QPY_ROW(setProbName),   QPY_ROW(getProbName),      QPY_ROW(setLogFile),       QPY_ROW(setDefaultControl),
    QPY_ROW(setDefaults),   QPY_ROW(dumpControls),     QPY_ROW(copyControls),     QPY_ROW(getControlInfo),
    QPY_ROW(getAttribInfo), QPY_ROW(setMessageStatus), QPY_ROW(getMessageStatus), {nullptr, nullptr, 0, nullptr}};
