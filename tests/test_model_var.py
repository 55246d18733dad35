"""Free-standing variables: creation, storage codes, attributes and validation."""
import re
import warnings

import pytest

import quelvo

INF = 1e20


def mk(**kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.var(**kw)


def test_creation_warns_and_defaults():
    with pytest.warns(quelvo.DeprecationWarning, match=r"Deprecated in Quelvo 9\.5: create a linked variable"):
        x = quelvo.var()
    assert (x.lb, x.ub, x.threshold, x.vartype) == (0.0, INF, 1.0, 0)
    assert re.fullmatch(r"C\d+", str(x)) and repr(x) == str(x) == x.name
    assert x.index is None
    assert hash(x) == int(str(x)[1:]) & 0xFFFFFFFF


@pytest.mark.parametrize("kw, lb, ub", [
    (dict(vartype=quelvo.binary), 0.0, 1.0),
    (dict(vartype=quelvo.integer, lb=0.5, ub=3.7), 1.0, 3.0),
    (dict(vartype=quelvo.integer, lb=-2.5, ub=-0.5), -2.0, -1.0),
    (dict(lb=-1e30, ub=1e30), -INF, INF),
    (dict(lb=2.5, ub=2.5), 2.5, 2.5),
    (dict(vartype=quelvo.semicontinuous, lb=1, ub=5, threshold=3), 1.0, 5.0),
])
def test_bounds_at_creation(kw, lb, ub):
    x = mk(**kw)
    assert (x.lb, x.ub) == (lb, ub)


@pytest.mark.parametrize("kw, msg", [
    (dict(vartype=quelvo.binary, lb=2), "binary variables must have a lower bound between 0 and 1"),
    (dict(vartype=quelvo.binary, ub=-1), "binary variables must have an upper bound between 0 and 1"),
    (dict(vartype=3, lb=1, ub=5, threshold=7), "check that its threshold is between its lower and upper bounds"),
    (dict(vartype=6), "Invalid variable type 6: expected one of quelvo.binary"),
    (dict(vartype=-1), "Invalid variable type -1"),
    (dict(lb=5, ub=2), "lower bound is greater than upper bound"),
    (dict(vartype=quelvo.integer, lb=5, ub=2), "lower bound is greater than upper bound"),
    (dict(vartype=quelvo.semiinteger, lb=5, ub=2, threshold=3), "lower bound is greater than upper bound"),
    (dict(name=3), "Variable name must be a string"),
])
def test_validation(kw, msg):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(quelvo.ModelError, match=re.escape(msg)):
            quelvo.var(**kw)


def test_failed_init_takes_no_serial_and_stores_nothing():
    a = mk()
    with pytest.raises(quelvo.ModelError):
        mk(name=3, lb=2.5)
    x = quelvo.var.__new__(quelvo.var)
    with pytest.raises(quelvo.ModelError):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            x.__init__(lb=7.5, name=[])
    assert str(x) == "C0" and x.lb == 0.0
    b = mk()
    assert int(str(b)[1:]) == int(str(a)[1:]) + 1


def test_reinit_keeps_serial():
    x = mk(name="keep")
    serial = hash(x)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x.__init__(lb=2)
    assert hash(x) == serial and x.lb == 2.0 and str(x) == "keep"


@pytest.mark.parametrize("start, attr, value, expect", [
    (dict(vartype=quelvo.binary), "ub", 5, dict(vartype=2, ub=5.0, lb=0.0)),
    (dict(vartype=quelvo.binary), "lb", -1.5, dict(vartype=2, lb=-1.0, ub=1.0)),
    (dict(vartype=quelvo.integer), "lb", -3.5, dict(lb=-3.0)),
    (dict(vartype=quelvo.integer), "ub", 3.5, dict(ub=3.0)),
    (dict(), "lb", -1e30, dict(lb=-INF)),
    (dict(), "ub", 7.25, dict(ub=7.25)),
    (dict(), "threshold", 2, dict(threshold=2.0)),
    (dict(threshold=2), "threshold", -1e20, dict(threshold=-INF)),
    (dict(lb=3, ub=7), "vartype", quelvo.binary, dict(lb=0.0, ub=1.0, vartype=1)),
    (dict(lb=0.5, ub=7.5), "vartype", quelvo.integer, dict(lb=1.0, ub=7.0, vartype=2)),
    (dict(lb=0.5), "vartype", quelvo.semicontinuous, dict(lb=0.5, vartype=3)),
    (dict(), "name", "n1", dict(name="n1")),
])
def test_attribute_writes(start, attr, value, expect):
    x = mk(**start)
    setattr(x, attr, value)
    assert {k: getattr(x, k) for k in expect} == expect


@pytest.mark.parametrize("attr, value, exc, msg", [
    ("vartype", 9, quelvo.ModelError, "Invalid variable type: should be one of quelvo.binary, quelvo.continuous, etc."),
    ("name", 1, quelvo.ModelError, "Variable name must be a string"),
    ("index", 3, quelvo.InterfaceError, "Variable index cannot be modified"),
    ("lb", "a", TypeError, ""),
])
def test_attribute_write_errors(attr, value, exc, msg):
    x = mk(lb=1.5)
    with pytest.raises(exc, match=re.escape(msg) if msg else None):
        setattr(x, attr, value)
    assert x.lb == 1.5


def test_delete_and_dict():
    x = mk(name="d", lb=-2)
    with pytest.raises(quelvo.InterfaceError, match="Cannot delete the lb attribute"):
        del x.lb
    assert x.__dict__ == {"name": "d", "index": None, "lb": -2.0, "ub": INF, "threshold": 1.0, "vartype": 0}
    with pytest.raises(AttributeError):  # no instance dictionary
        x.custom = 1


def test_methods_of_free_standing():
    x = mk()
    assert x.extractLinear() == ([x], [1.0]) and x.extractQuadratic() == ([], [], [])
    with pytest.raises(quelvo.InterfaceError, match=re.escape("For unlinked variables, call problem.getSolution(var)")):
        x.getSolution()
    with pytest.raises(quelvo.InterfaceError, match="getRedCosts"):
        x.getRedCost()


def test_storage_is_released():
    import gc
    import tracemalloc
    tracemalloc.start()
    gc.collect()
    before = tracemalloc.get_traced_memory()[0]
    for i in range(20000):
        x = mk(name="v%d" % i, lb=0.5, ub=2.5, threshold=1.5)
        del x
    gc.collect()
    after = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    assert after - before < 64 * 1024
