// Members of the enumeration classes of quelvo.enums: single values, arrays of codes
// (through a value-to-member map built once per conversion), and the class of each
// enumerated control and attribute.
#include "runtime/runtime.h"

#include <tsl/robin_map.h>

// Value -> member; owns one reference to every member it holds.
struct enum_map {
    tsl::robin_map<int32_t, PyObject *> t;
    enum_map() { t.max_load_factor(0.8f); }
    enum_map(const enum_map &) = delete;
    enum_map &operator=(const enum_map &) = delete;
    ~enum_map() {
        for (auto &kv : t) Py_DECREF(kv.second);
    }
};

static void enum_map_build(enum_map &map, const char *classname) {
    nb::object mod = nb::steal(PyImport_ImportModule("quelvo.enums"));
    if (!mod) throw nb::python_error();
    nb::object cls = nb::steal(PyObject_GetAttrString(mod.ptr(), classname));
    if (!cls) throw nb::python_error();
    nb::object it = nb::steal(PyObject_GetIter(cls.ptr()));
    if (!it) throw nb::python_error();
    for (;;) {
        nb::object member = nb::steal(PyIter_Next(it.ptr()));
        if (!member) {
            if (PyErr_Occurred()) throw nb::python_error();
            return;
        }
        nb::object number = nb::steal(PyNumber_Long(member.ptr()));
        if (!number) throw nb::python_error();
        // Throws std::out_of_range for a value beyond 32 bits (IndexError at the boundary).
        int32_t value = (int32_t)nb::int_(number);
        auto [pos, inserted] = map.t.try_emplace(value, member.ptr());
        if (!inserted) {  // the later member wins
            Py_DECREF(pos.value());
            pos.value() = member.ptr();
        }
        member.release();
    }
}

static PyObject *enum_map_lookup(const enum_map &map, int32_t value) {
    auto pos = map.t.find(value);
    if (pos != map.t.end()) return Py_NewRef(pos->second);
    PyObject *v = PyLong_FromLong(value);
    if (!v) throw nb::python_error();
    return v;
}

PyObject *qpy_vector_to_enums(const char *classname, const std::vector<int32_t> &values) {
    nb::object list = nb::steal(PyList_New(0));
    if (!list) return nullptr;
    enum_map map;
    enum_map_build(map, classname);  // also for an empty array: the class must exist
    for (int32_t v : values) {
        nb::object item = nb::steal(enum_map_lookup(map, v));
        if (PyList_Append(list.ptr(), item.ptr()) < 0) throw nb::python_error();
    }
    return list.release().ptr();
}

/* ------------------------------------------------------------------ */
/* Enumeration members                                                  */
/* ------------------------------------------------------------------ */

PyObject *qpy_getEnumValue(const char *classname, PyObject *value) {
    if (!value) return nullptr;
    nb::object owned = nb::steal(value);
    // An error already pending (an interrupt raised while the other item of a result was converted)
    // stays the result.
    if (PyErr_Occurred()) return nullptr;
    nb::object mod = nb::steal(PyImport_ImportModule("quelvo.enums"));
    if (!mod) return nullptr;
    nb::object cls = nb::steal(PyObject_GetAttrString(mod.ptr(), classname));
    if (!cls) return nullptr;
    PyObject *member = PyObject_CallOneArg(cls.ptr(), value);
    if (member) return member;
    // A value that is no member stays a plain int. An error that is no Exception (the
    // KeyboardInterrupt of a Ctrl-C whose handler ran inside the call, SystemExit) is kept.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    PyErr_Clear();
    return owned.release().ptr();
}

PyObject *qpy_intToEnum(int id, PyObject *value) {
    const char *cls = qpy_getEnumForControlOrAttrib(id);
    if (!cls || !value) return value;
    return qpy_getEnumValue(cls, value);
}

PyObject *qpy_getQuelvoArrayType() {
    if (qlv_py_env.ndarray_type) return qlv_py_env.ndarray_type;
    nb::object mod = nb::steal(PyImport_ImportModule("quelvo"));
    if (!mod) return nullptr;
    qlv_py_env.ndarray_type = PyObject_GetAttrString(mod.ptr(), "ndarray");
    return qlv_py_env.ndarray_type;
}

/* ------------------------------------------------------------------ */
/* Enumeration classes of controls and attributes                       */
/* ------------------------------------------------------------------ */

// Controls and attributes whose integer values are members of a class of quelvo.enums.
static constexpr struct {
    int id;
    const char *cls;
} enum_classes[] = {{QLVO_LPSTATUS, "LPStatus"},
                    {QLVO_MIPSTATUS, "MIPStatus"},
                    {QLVO_SOLSTATUS, "SolStatus"},
                    {QLVO_OPTIMIZETYPEUSED, "OptimizeType"},
                    {QLVO_SOLVESTATUS, "SolveStatus"},
                    {QLVO_IISSOLSTATUS, "IISSolStatus"},
                    {QLVO_PRESOLVE, "Presolve"},
                    {QLVO_PRICINGALG, "Pricing"},
                    {QLVO_DEFAULTALG, "DefaultAlg"},
                    {QLVO_VARSELECTION, "VariableSelection"},
                    {QLVO_NODESELECTION, "NodeSelectionCriteria"},
                    {QLVO_BACKTRACK, "BacktrackAlg"},
                    {QLVO_BACKTRACKTIE, "BacktrackAlg"},
                    {QLVO_OUTPUTLOG, "OutputDetail"},
                    {QLVO_CROSSOVER, "AlwaysNeverAutomatic"},
                    {QLVO_PREANALYTICCENTER, "AlwaysNeverAutomatic"},
                    {QLVO_PREBNDREDQUAD, "AlwaysNeverAutomatic"},
                    {QLVO_PREIMPLICATIONS, "AlwaysNeverAutomatic"},
                    {QLVO_PRECOMPONENTS, "AlwaysNeverAutomatic"},
                    {QLVO_CHOLESKYALG, "CholeskyAlgorithm"},
                    {QLVO_BARORDER, "BarOrder"},
                    {QLVO_SYMMETRY, "OnOff"},
                    {QLVO_PREFOLDING, "OnOff"},
                    {QLVO_CUTSTRATEGY, "CutStrategy"},
                    {QLVO_DUALGRADIENT, "DualGradient"},
                    {QLVO_BRANCHCHOICE, "BranchChoice"},
                    {QLVO_DUALSTRATEGY, "DualStrategy"},
                    {QLVO_FEASIBILITYPUMP, "FeasibilityPump"},
                    {QLVO_PRECOEFELIM, "PresolveCoefElim"},
                    {QLVO_PREDOMCOL, "PresolveDomColumn"},
                    {QLVO_HEURSEARCHROOTSELECT, "HeuristicSearchSelect"},
                    {QLVO_HEURSEARCHTREESELECT, "HeuristicSearchSelect"},
                    {QLVO_PREPROBING, "PreProbing"},
                    {QLVO_PRIMALUNSHIFT, "PrimalUnshift"},
                    {QLVO_REPAIRINDEFINITEQ, "RepairIndefiniteQuadratic"},
                    {QLVO_PREDOMROW, "PresolveDomRow"},
                    {QLVO_BARPRESOLVEOPS, "BarPresolveOps"},
                    {QLVO_MIPRESTART, "MipRestart"},
                    {QLVO_TUNERMODE, "TunerMode"},
                    {QLVO_TUNERMETHOD, "TunerMethod"},
                    {QLVO_TUNERTARGET, "TunerTarget"},
                    {QLVO_TUNERHISTORY, "TunerHistory"},
                    {QLVO_LPFLAGS, "LPFlags"},
                    {QLVO_COMPUTELOG, "ComputeLog"},
                    {QLVO_MULTIOBJOPS, "MultiObjOps"},
                    {QLVO_IISOPS, "IISOps"},
                    {QLVO_BARHGOPS, "BARHGOps"},
                    {QLVO_SDPCUTSTRATEGY, "SDPCutStrategy"},
                    {QLVO_BARHGPRECISION, "BarHGPrecision"},
                    {QLVO_MIPSTOPSTAGE, "MIPStopStage"}};
static_assert(sizeof(enum_classes) / sizeof(enum_classes[0]) == 50, "one row per enumerated id");

const char *qpy_getEnumForControlOrAttrib(int id) {
    for (const auto &e : enum_classes)
        if (e.id == id) return e.cls;
    return nullptr;
}
