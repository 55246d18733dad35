"""problem.controls, .attributes, .objcontrols, .objattribs, the module controls object and enum-valued ids."""
import gc
import types

import pytest

import quelvo
from quelvo import enums

IE, ME = quelvo.InterfaceError, quelvo.ModelError

# Ids whose integer values are enumeration members, and their classes.
ENUM_IDS = {
    1010: "LPStatus", 1011: "MIPStatus", 1053: "SolStatus", 1268: "OptimizeType", 1394: "SolveStatus",
    1406: "IISSolStatus", 8011: "Presolve", 8013: "Pricing", 8023: "DefaultAlg", 8025: "VariableSelection",
    8026: "NodeSelectionCriteria", 8027: "BacktrackAlg", 8266: "BacktrackAlg", 8035: "OutputDetail",
    8044: "AlwaysNeverAutomatic", 8144: "AlwaysNeverAutomatic", 8224: "AlwaysNeverAutomatic",
    8282: "AlwaysNeverAutomatic", 8284: "AlwaysNeverAutomatic", 8046: "CholeskyAlgorithm", 8080: "BarOrder",
    8084: "OnOff", 8251: "OnOff", 8138: "CutStrategy", 8145: "DualGradient", 8162: "BranchChoice",
    8174: "DualStrategy", 8193: "FeasibilityPump", 8194: "PresolveCoefElim", 8195: "PresolveDomColumn",
    8216: "HeuristicSearchSelect", 8217: "HeuristicSearchSelect", 8238: "PreProbing", 8252: "PrimalUnshift",
    8254: "RepairIndefiniteQuadratic", 8281: "PresolveDomRow", 8286: "BarPresolveOps", 8290: "MipRestart",
    8359: "TunerMode", 8360: "TunerMethod", 8362: "TunerTarget", 8365: "TunerHistory", 8385: "LPFlags",
    8434: "ComputeLog", 8457: "MultiObjOps", 8472: "IISOps", 8483: "BARHGOps", 8497: "SDPCutStrategy",
    8507: "BarHGPrecision", 8520: "MIPStopStage",
}


@pytest.fixture
def prob():
    return quelvo.problem()


def test_enum_table_has_its_classes():
    assert len(ENUM_IDS) == 50 and len(set(ENUM_IDS.values())) == 43
    for name in set(ENUM_IDS.values()) | {"AllowCompute", "GenConsType"}:
        cls = getattr(enums, name)
        assert all(-2**31 <= int(m) < 2**31 for m in cls)


def test_enum_valued_reads(prob):
    seen = 0
    for accessor in (prob.controls, prob.attributes):
        for name, (ident, typ, _kind) in accessor.__dict__.items():
            if ident not in ENUM_IDS or typ != 1:
                continue
            value = getattr(accessor, name)
            cls = getattr(enums, ENUM_IDS[ident])
            assert isinstance(value, cls) or (type(value) is int and value not in {int(m) for m in cls})
            seen += 1
    assert seen > 0
    assert isinstance(prob.controls.presolve, enums.Presolve)
    assert isinstance(prob.attributes.lpstatus, enums.LPStatus)
    assert type(prob.attributes.cols) is int


@pytest.mark.parametrize("name, exc, text", [
    ("Presolve", ME, "Control or attribute is neither all-lower nor all-upper case"),
    ("pre-solve", ME, "Control or attribute is neither all-lower nor all-upper case"),
    ("a" * 1024, IE, "Incorrect control name"),
    ("A" * 1025, ME, "Control or attribute name is too long"),
    ("__doc__", IE, "Incorrect control name"),
    ("", IE, "Incorrect control name"),
    ("presolve\0x", ValueError, "embedded null character"),
])
@pytest.mark.parametrize("module_object", [False, True])
def test_control_name_rules(prob, name, exc, text, module_object):
    controls = quelvo._getcontrols() if module_object else prob.controls
    with pytest.raises(exc) as e:
        getattr(controls, name)
    assert str(e.value) == text


def test_names_in_either_case(prob):
    assert prob.controls.PRESOLVE == prob.controls.presolve
    assert prob.attributes.COLS == prob.attributes.cols == 0
    with pytest.raises(IE, match="^Incorrect attribute name$"):
        prob.attributes.nosuchattribute


def test_writes(prob):
    prob.controls.MIPRELSTOP = 1e-7
    assert prob.controls.miprelstop == 1e-7
    with pytest.raises(ME, match="^Cannot set non-integer value to an integer control$"):
        prob.controls.presolve = "0"
    with pytest.raises(IE, match="^Incorrect control name$"):
        prob.controls.nosuchcontrol = 1
    with pytest.raises(IE, match="^Controls cannot be deleted$"):
        del prob.controls.presolve
    for action in (lambda: setattr(prob.attributes, "cols", 5), lambda: delattr(prob.attributes, "cols")):
        with pytest.raises(ME, match="^A problem's attribute cannot be set$"):
            action()


def test_dict_is_a_read_only_view_of_the_name_table(prob):
    d = prob.controls.__dict__
    assert isinstance(d, types.MappingProxyType)
    assert d == quelvo.problem().controls.__dict__
    ident, typ, kind = d["presolve"]
    assert (ident, typ, kind) == (8011, 1, 0)
    with pytest.raises(TypeError):
        d["presolve"] = (8013, 1, 0)
    assert isinstance(quelvo._getcontrols().__dict__, types.MappingProxyType)
    assert prob.controls.__class__ is type(prob.controls)
    assert prob.attributes.__class__.__name__ == "attribute"


def test_module_defaults():
    controls = quelvo._getcontrols()
    library_default = controls.presolve
    try:
        controls.presolve = 0
        assert controls.PRESOLVE == 0
        assert f"'presolve': {library_default}" in repr(controls)  # the library's defaults
        p = quelvo.problem()
        assert p.controls.presolve == 0
        with pytest.raises(ME, match="^Cannot set non-integer value to an integer control$"):
            controls.outputlog = "1"
        with pytest.raises(IE, match="^Incorrect control name$"):
            controls.nosuchcontrol = 1
    finally:
        quelvo.setDefaultControl("presolve")
    assert controls.presolve == library_default
    p = quelvo.problem()
    assert p.controls.presolve == library_default


def test_types_cannot_be_created(prob):
    for obj in (prob.controls, prob.attributes, prob.objcontrols, prob.objattribs):
        with pytest.raises(TypeError):
            type(obj)()
    for obj in (prob.objcontrols, prob.objattribs):
        with pytest.raises(TypeError):
            type("Sub", (type(obj),), {})
    type("Sub", (type(prob.controls),), {})


# ---- per-objective accessors ----

def test_objective_mappings(prob):
    assert len(prob.objcontrols) == 1
    first = prob.objcontrols[0]
    assert first is prob.objcontrols[0]
    assert type(first) is type(prob.controls)
    assert isinstance(first.priority, int) and isinstance(first.weight, float)
    first.weight = 2.5
    assert prob.objcontrols[0].weight == 2.5
    assert repr(prob.objcontrols).startswith("[{") and "'weight': 2.5" in repr(prob.objcontrols)
    assert len(prob.objattribs) == 0 and repr(prob.objattribs) == "[]"


@pytest.mark.parametrize("mapping", ["objcontrols", "objattribs"])
@pytest.mark.parametrize("key", [-1, 1, "a", 1.0, 2**70])
def test_objective_index_refused(prob, mapping, key):
    with pytest.raises(IndexError, match="^Invalid objective index$"):
        getattr(prob, mapping)[key]


# ---- accessors kept after their problem ----

KEEPERS = {
    "controls": lambda a: a.presolve,
    "attributes": lambda a: a.cols,
    "controls write": lambda a: setattr(a, "presolve", 1),
    "controls repr": repr,
    "objcontrols": len,
    "objattribs": lambda a: a[0],
    "objcontrol": lambda a: a.weight,
}


@pytest.mark.parametrize("how", ["deleted", "released"])
@pytest.mark.parametrize("kind", sorted(KEEPERS))
def test_accessor_outliving_its_problem(kind, how):
    p = quelvo.problem()
    member = kind.split()[0]
    kept = p.objcontrols[0] if member == "objcontrol" else getattr(p, member)
    if how == "deleted":
        del p
        gc.collect()
    else:
        p.__exit__(None, None, None)
    with pytest.raises(ME, match="^Problem is not initialized$"):
        KEEPERS[kind](kept)


def _linked(p):
    x = p.addVariable()
    c = x <= 1
    p.addConstraint(c)
    return x, c


# (what is looked up, the module's class it keeps, its text)
MISSING_NAMES = {
    "control": (lambda p: p.controls, "nosuch", IE, "Incorrect control name"),
    "control dunder": (lambda p: p.controls, "__wrapped__", IE, "Incorrect control name"),
    "module control": (lambda p: quelvo._getcontrols(), "nosuch", IE, "Incorrect control name"),
    "attribute": (lambda p: p.attributes, "nosuch", IE, "Incorrect attribute name"),
    "linked body": (lambda p: _linked(p)[1], "body", ME, "Constraint body is not available for linked constraints"),
    "linked threshold": (lambda p: _linked(p)[0], "threshold", IE, "Threshold cannot be queried"),
}


@pytest.mark.parametrize("kind", sorted(MISSING_NAMES))
def test_missing_names_are_attribute_errors(prob, kind):
    make, name, cls, text = MISSING_NAMES[kind]
    obj = make(prob)
    for err in (cls, AttributeError):
        with pytest.raises(err, match=text):
            getattr(obj, name)
    assert not hasattr(obj, name) and getattr(obj, name, 7) == 7


def _legacy_setdefaultcontrol(p):
    with pytest.warns(quelvo.DeprecationWarning):
        p.setdefaultcontrol("nosuch")


@pytest.mark.parametrize("call", [
    lambda p: p.getControl("nosuch"),
    lambda p: p.getAttrib("nosuch"),
    lambda p: p.setControl("nosuch", 1),
    lambda p: setattr(p.controls, "nosuch", 1),
    lambda p: quelvo.setDefaultControl("nosuch"),
    _legacy_setdefaultcontrol,
])
def test_unknown_names_in_calls_keep_their_class(prob, call):
    with pytest.raises(IE, match=r"Incorrect (control|attribute) name") as e:
        call(prob)
    assert isinstance(e.value, AttributeError)


@pytest.mark.parametrize("member, text", [("controls", "Controls of a problem"), ("attributes", "ttributes")])
def test_help_on_accessors(prob, member, text):
    import pydoc
    assert text in pydoc.render_doc(getattr(prob, member), renderer=pydoc.plaintext)
