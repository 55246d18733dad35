"""Version, banner, last error and the library's process-wide modes, current and deprecated forms."""
import enum
import warnings

import numpy as np
import pytest

import quelvo
from quelvo.enums import AllowCompute

IE, ME, DW = quelvo.InterfaceError, quelvo.ModelError, quelvo.DeprecationWarning


@pytest.fixture(autouse=True)
def library_modes():
    """Every test leaves the library's modes as it found them."""
    saved = quelvo.getCheckedMode(), quelvo.getDebugMode(), quelvo.getComputeAllowed()
    yield
    quelvo.setCheckedMode(saved[0])
    quelvo.setDebugMode(saved[1])
    quelvo.setComputeAllowed(saved[2])
    quelvo.setArchConsistency(0)


def quiet(fn, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DW)
        return fn(*args, **kwargs)


def test_version():
    numbers = quelvo.getVersionNumbers()
    assert len(numbers) == 3 and all(type(n) is int and n >= 0 for n in numbers)
    assert quelvo.getVersion() == "%d.%d.%d" % numbers
    assert quiet(quelvo.getversion) == quelvo.getVersion()
    assert quiet(quelvo.getversionnumbers) == numbers
    assert quelvo.getBanner() and quiet(quelvo.getbanner, 1, x=2) == quelvo.getBanner()


@pytest.mark.parametrize("code, expected", [
    ("quelvo.getVersion(); quelvo.getVersionNumbers()", "False"),  # never switches the library on
    ("quelvo.getBanner()", "True"),
    ("quelvo.getDebugMode()", "True"),
    ("try:\n    quelvo.setDebugMode('x')\nexcept quelvo.InterfaceError:\n    pass", "True"),  # on before parsing
])
def test_environment_switch_on(fresh, code, expected):
    r = fresh(f"import quelvo\n{code}\nquelvo._init(None)\nprint(quelvo.free())")
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == expected


@pytest.mark.parametrize("value, on", [(1, True), (True, True), (2**40, True), (np.int8(3), True), (0, False)])
def test_checked_mode(value, on):
    quelvo.setCheckedMode(value)
    assert quelvo.getCheckedMode() is on
    quelvo.setCheckedMode(checkedmode=1)
    assert quiet(quelvo.getcheckedmode) is True


@pytest.mark.parametrize("value, on", [(True, True), (1, False), (0, False), ("yes", False)])
def test_deprecated_checked_mode_needs_true(value, on):
    quiet(quelvo.setcheckedmode, checked_mode=value)
    assert quelvo.getCheckedMode() is on


@pytest.mark.parametrize("setter, value, text", [
    ("setCheckedMode", "1", "Error in argument 'checkedmode': Value is not a bool"),
    ("setCheckedMode", 1.0, "Error in argument 'checkedmode': Value is not a bool"),
    ("setDebugMode", 2147483648, "Error in argument 'debugmode': int too big to convert"),
    ("setDebugMode", -2147483648, "Error in argument 'debugmode': int too big to convert"),
    ("setComputeAllowed", 1.0, "Error in argument 'allow': Value is not an integer"),
    ("setComputeAllowed", np.uint8(1), "Error in argument 'allow': Value is not an integer"),
    ("setArchConsistency", None, "Error in argument 'consistent': Value is not an integer"),
])
def test_setter_argument_errors(setter, value, text):
    with pytest.raises(IE) as e:
        getattr(quelvo, setter)(value)
    assert str(e.value) == text


@pytest.mark.parametrize("setter", ["setComputeAllowed", "setArchConsistency"])
def test_library_refusal_raises(setter):
    with pytest.raises(IE):
        getattr(quelvo, setter)(5)


def test_debug_mode():
    quelvo.setDebugMode(debugmode=3)
    assert quelvo.getDebugMode() == 3 and quiet(quelvo.getdebugmode) == 3
    quiet(quelvo.setdebugmode, [])
    assert quelvo.getDebugMode() == 0
    quiet(quelvo.setdebugmode, "x")
    assert quelvo.getDebugMode() == 1


class NoTruth:
    def __bool__(self):
        raise RuntimeError("no truth")


def test_deprecated_debug_mode_needs_a_truth_value():
    with pytest.raises(ME, match="^Incorrect argument in setdebugmode: should be True or False$"):
        quiet(quelvo.setdebugmode, NoTruth())


@pytest.mark.parametrize("value, member", [(1, AllowCompute.ALWAYS), (0, AllowCompute.NEVER),
                                           (-1, AllowCompute.DEFAULT), (True, AllowCompute.ALWAYS)])
def test_compute_allowed(value, member):
    quelvo.setComputeAllowed(allow=value)
    assert quelvo.getComputeAllowed() is member
    assert quiet(quelvo.getcomputeallowed) == int(member)


def test_compute_allowed_without_a_member(monkeypatch):
    monkeypatch.setattr(quelvo.enums, "AllowCompute", enum.IntEnum("AllowCompute", [("ALWAYS", 1)]))
    quelvo.setComputeAllowed(-1)
    value = quelvo.getComputeAllowed()
    assert type(value) is int and value == -1
    monkeypatch.delattr(quelvo.enums, "AllowCompute")
    with pytest.raises(AttributeError):
        quelvo.getComputeAllowed()


@pytest.mark.parametrize("value", [1.0, "1", 2**32, -2**31 - 1])
def test_deprecated_compute_allowed_refusals(value):
    before = quelvo.getComputeAllowed()
    with pytest.raises(ME, match=r"^Incorrect argument in setcomputeallowed: should be 0, 1 or -1$"):
        quiet(quelvo.setcomputeallowed, value)
    assert quelvo.getComputeAllowed() == before


def test_deprecated_compute_allowed_library_refusal_and_last_error():
    with pytest.raises(IE, match="5"):
        quiet(quelvo.setcomputeallowed, 5)
    code, text = quiet(quelvo.getlasterror)
    assert code != 0 and "setcomputeallowed" in text


@pytest.mark.parametrize("value", [0, 1, None, False, True])
def test_deprecated_arch_consistency(value):
    quiet(quelvo.setarchconsistency, ifArchConsistent=value)  # any object: None and False mean 0


DEPRECATED = [
    ("getversion", (), "use quelvo.getVersion instead"),
    ("getversionnumbers", (), "use quelvo.getVersionNumbers instead"),
    ("getbanner", (), "use quelvo.getBanner instead"),
    ("getcheckedmode", (), "use quelvo.getCheckedMode instead"),
    ("setcheckedmode", (False,), "use quelvo.setCheckedMode instead"),
    ("setarchconsistency", (1,), "use quelvo.setArchConsistency instead"),
    ("getdebugmode", (), "use quelvo.getDebugMode instead"),
    ("setdebugmode", (True,), "use quelvo.setDebugMode instead"),
    ("getcomputeallowed", (), "use quelvo.getComputeAllowed instead"),
    ("setcomputeallowed", (0,), "use quelvo.setComputeAllowed instead"),
    ("getlasterror", (), "will be removed in a future release"),
]


@pytest.mark.parametrize("name, args, text", DEPRECATED)
def test_deprecated_forms_warn(name, args, text):
    with pytest.warns(DW) as record:
        getattr(quelvo, name)(*args)
    assert str(record[0].message) == f"Deprecated in Quelvo 9.9: {text}"


@pytest.mark.parametrize("name, args, text", DEPRECATED)
def test_deprecated_forms_as_errors_leave_the_library_alone(name, args, text):
    modes = quelvo.getCheckedMode(), quelvo.getDebugMode(), quelvo.getComputeAllowed()
    with warnings.catch_warnings():
        warnings.simplefilter("error", DW)
        with pytest.raises(DW):
            getattr(quelvo, name)(*args)
    assert (quelvo.getCheckedMode(), quelvo.getDebugMode(), quelvo.getComputeAllowed()) == modes


@pytest.mark.parametrize("name", ["setCheckedMode", "setDebugMode", "setComputeAllowed", "setArchConsistency"])
def test_current_forms_do_not_warn(name):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        getattr(quelvo, name)(0)
