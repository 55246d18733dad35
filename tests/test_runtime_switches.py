"""Output and constraint-operator switches, isEqual, default controls and the module controls object."""
import warnings

import pytest

import quelvo

IE, ME, DW = quelvo.InterfaceError, quelvo.ModelError, quelvo.DeprecationWarning


@pytest.fixture
def xy():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.var(name="x"), quelvo.var(name="y")


class NoTruth:
    def __bool__(self):
        raise RuntimeError("no truth")


@pytest.mark.parametrize("getter, setter, name", [
    ("getOutputEnabled", "setOutputEnabled", "setOutputEnabled"),
    ("getConstraintOperatorsEnabled", "_setConstraintOperatorsEnabled", "setConstraintOperatorsEnabled"),
])
def test_switches(getter, setter, name):
    get, put = getattr(quelvo, getter), getattr(quelvo, setter)
    try:
        for value, on in [(0, False), ("", False), ([], False), ("no", True), (False, False), (2, True)]:
            put(value)
            assert get() is on
        put(False)
        with pytest.raises(ME, match=f"^Incorrect argument in {name}: should be True or False$"):
            put(NoTruth())
        assert get() is False
    finally:
        put(True)


def test_is_equal(xy):
    x, y = xy
    assert quelvo.isEqual(x, x) is True and quelvo.isEqual(x, y) is False
    assert quelvo.isEqual(1, 2) is False and quelvo.isEqual("a", "a") is True
    assert quelvo.getConstraintOperatorsEnabled() is True
    assert type(x == y) is quelvo.constraint
    with pytest.warns(DW, match="^Deprecated in Quelvo 9.9: use quelvo.isEqual instead$"):
        assert quelvo.is_equal(x, x) is True


@pytest.mark.parametrize("args", [(1,), (1, 2, 3), ()])
@pytest.mark.parametrize("fn", ["isEqual", "is_equal"])
def test_is_equal_needs_two_arguments(fn, args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DW)
        with pytest.raises(IE, match="^Expected two arguments$"):
            getattr(quelvo, fn)(*args)
    with pytest.raises(TypeError):
        quelvo.isEqual(a=1, b=2)


def test_is_equal_restores_the_switch():
    seen = []

    class Spy:
        def __eq__(self, other):
            seen.append(quelvo.getConstraintOperatorsEnabled())
            raise KeyError("compare")

    with pytest.raises(KeyError):
        quelvo.isEqual(Spy(), 1)
    assert seen == [False] and quelvo.getConstraintOperatorsEnabled() is True


def test_operators_switched_off(xy):
    x, y = xy
    quelvo._setConstraintOperatorsEnabled(False)
    try:
        assert (x == y) is False and (x == x) is True
        with pytest.raises(TypeError):
            x <= y  # noqa: B015
    finally:
        quelvo._setConstraintOperatorsEnabled(True)
    assert type(x <= y) is quelvo.constraint


# ---- default controls ----

def test_set_default_control():
    controls = quelvo._getcontrols()
    assert controls is quelvo._getcontrols()
    library_default = controls.presolve
    controls.presolve = 0
    quelvo.setDefaultControl("PRESOLVE")
    assert controls.presolve == library_default
    controls.presolve = 0
    quelvo.setDefaultControl(ipar="presolve")
    p = quelvo.problem()
    assert p.controls.presolve == library_default
    quelvo.setDefaultControl("presolve")  # nothing stored: nothing to remove


@pytest.mark.parametrize("name, exc, text", [
    ("Presolve", ME, "Control or attribute is neither all-lower nor all-upper case"),
    ("nosuchcontrol", IE, "Incorrect control name"),
    ("A" * 1024, IE, "Incorrect control name"),
    ("A" * 1025, ME, "Control or attribute name is too long"),
    (5, TypeError, None),
])
def test_set_default_control_refusals(name, exc, text):
    with pytest.raises(exc) as e:
        quelvo.setDefaultControl(name)
    assert text is None or str(e.value) == text


def test_deprecated_default_functions_warn():
    with pytest.warns(DW, match="^Deprecated in Quelvo 9.9: use quelvo.setDefaultControl instead$"):
        quelvo.setdefaultcontrol("presolve")
    with warnings.catch_warnings():
        warnings.simplefilter("error", DW)
        with pytest.raises(DW):
            quelvo.setdefaults()  # the warning stops the call: the defaults stay
    assert quelvo._getcontrols().qslp_postsolve == 1


def test_set_defaults(fresh):
    r = fresh("""
import warnings, quelvo
c = quelvo._getcontrols()
p = quelvo.problem()
assert c.qslp_postsolve == 1 and p.controls.qslp_postsolve == 1
c.presolve = 0
quelvo.setDefaults()
assert c.presolve == 1  # the library default again
p = quelvo.problem()
assert p.controls.presolve == 1 and p.controls.qslp_postsolve == 0
c.presolve = 0
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    quelvo.setdefaults()
assert "use quelvo.setDefaults instead" in str(w[0].message)
p = quelvo.problem()
assert p.controls.presolve == 1
print("ok")
""")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ok"
