"""problem.addVariable: linked creation with bounds, types and names, free-standing
variables in unlinked mode, and the problem left as it was after every refusal."""
import warnings
import sys

import pytest

import quelvo

INF = quelvo.infinity


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def extremes(p, v):
    """Smallest and largest value v takes under its bounds alone (two solves)."""
    out = []
    for sense in (quelvo.minimize, quelvo.maximize):
        p.setObjective(v, sense=sense)
        p.optimize()
        out.append(p.getSolution(v))
    return out


def cols(p):
    return p.attributes.cols


@pytest.mark.parametrize("kwargs, lo, hi", [
    ({"lb": -5, "ub": 5, "vartype": quelvo.integer}, -5, 5),
    ({"lb": 0.5, "ub": 3.7, "vartype": quelvo.integer}, 1, 3),     # integer bounds rounded inwards
    ({"vartype": quelvo.binary}, 0, 1),                          # binary gets upper bound 1
    ({"vartype": quelvo.binary, "ub": 0}, 0, 0),                 # bound set again after the type change
    ({"vartype": quelvo.binary, "lb": 1}, 1, 1),
    ({"lb": -2.5, "ub": 7.25}, -2.5, 7.25),
])
def test_bounds_reach_the_solver(kwargs, lo, hi):
    p = quiet()
    v = p.addVariable(**kwargs)
    assert extremes(p, v) == [lo, hi]


def test_defaults_and_indices():
    p = quiet()
    vs = [p.addVariable() for _ in range(3)]
    assert [v.index for v in vs] == [0, 1, 2]
    assert cols(p) == 3
    p.setObjective(vs[0])
    p.optimize()
    assert p.getSolution(vs[0]) == 0.0       # lower bound 0 by default


def test_semicontinuous_threshold():
    # min x with x semi-continuous in {0} or [2, 10] and x >= 1 forces x = 2
    p = quiet()
    x = p.addVariable(vartype=quelvo.semicontinuous, lb=0, ub=10, threshold=2)
    p.addConstraint(x >= 1)
    p.setObjective(x)
    p.optimize()
    assert p.getSolution(x) == pytest.approx(2.0)


def test_names_positional_and_keyword():
    p = quiet()
    x = p.addVariable("x")
    y = p.addVariable(name="y", ub=3)
    p.setObjective(x + y, sense=quelvo.maximize)
    p.addConstraint(x <= 2)
    p.optimize()
    assert p.getSolution("x") == 2.0 and p.getSolution("y") == 3.0


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((), {"name": 3}, quelvo.ModelError, "Variable name must be a string"),
    ((), {"name": "a\0b"}, ValueError, "embedded null character"),
    ((), {"vartype": 9}, quelvo.ModelError, None),
    ((), {"lb": 5, "ub": 1}, quelvo.ModelError, None),
    ((), {"vartype": quelvo.semicontinuous, "lb": 0, "ub": 10, "threshold": 20}, quelvo.ModelError, None),
    ((), {"lb": "a"}, TypeError, None),
    ((), {"lb": float("nan")}, quelvo.ModelError, "Invalid variable domain: a bound is not a number"),
    ((), {"ub": float("nan")}, quelvo.ModelError, "Invalid variable domain: a bound is not a number"),
    ((None, 0, float("nan")), {}, quelvo.ModelError, "Invalid variable domain: a bound is not a number"),
    ((0, 10), {}, quelvo.InterfaceError, "Incorrect objects added as variables to problem"),
    ((), {"foo": 1}, TypeError, "unexpected keyword argument 'foo'"),
    (("x",), {"name": "y"}, TypeError, r"given by name \('name'\) and position \(1\)"),
    (("a", 0, 1, 1, 0, 5), {}, TypeError, "at most 5 arguments"),
    ((), {"vartype": 1.5}, TypeError, None),
    ((), {"ub": [1]}, TypeError, None),
])
def test_refusals_leave_problem_unchanged(args, kwargs, exc, text):
    p = quiet()
    with pytest.raises(exc, match=text):
        p.addVariable(*args, **kwargs)
    assert cols(p) == 0


@pytest.mark.parametrize("make", [
    lambda p: p.addVariables(3, ub=float("nan")),
    lambda p: p.addVariables(["a", "b"], lb=float("nan")),
    lambda p: quelvo.var(ub=float("nan")),
])
def test_nan_bounds_refused_everywhere(make):
    p = quiet()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(quelvo.ModelError, match="a bound is not a number"):
            make(p)
    assert cols(p) == 0


@pytest.mark.parametrize("attr", ["lb", "ub"])
def test_nan_bound_writes_refused(attr):
    p = quiet()
    x = p.addVariable(ub=5)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        y = quelvo.var(ub=5)
    for v in (x, y):
        with pytest.raises((quelvo.ModelError, quelvo.SolverError), match="NaN|not a number"):
            setattr(v, attr, float("nan"))
        assert (v.lb, v.ub) == (0.0, 5.0)


def test_positional_bounds_with_none_name():
    p = quiet()
    v = p.addVariable(None, 0, 10)
    assert extremes(p, v) == [0, 10]


def test_addVariables_without_indices_is_addVariable():
    p = quiet()
    v = p.addVariables(name="z", ub=4)
    assert isinstance(v, quelvo.var) and cols(p) == 1


def test_uninitialised_problem():
    p = quelvo.problem()
    p.__exit__()
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        p.addVariable()


# ---- free-standing variables (deprecated unlinked mode) ----

def free_vars(n, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(**kwargs) for _ in range(n)]


def test_unlinked_add_and_solve():
    x, y = free_vars(2, ub=4)
    p = quiet()
    assert p.addVariable(x, y) is None
    assert cols(p) == 2
    p.addConstraint(x + y <= 5)
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution([x, y]) == [1.0, 4.0]


def test_unlinked_twice_refused_and_mode_rules():
    x, y = free_vars(2)
    p = quiet()
    p.addVariable(x)
    with pytest.raises(quelvo.InterfaceError, match="Variable already added to problem"), \
            pytest.warns(quelvo.DeprecationWarning):
        p.addVariable(x)
    with pytest.raises(quelvo.ModelError, match="Cannot use problem.addVariable to create linked variables"):
        p.addVariable(name="n")
    with pytest.warns(quelvo.DeprecationWarning, match="has no effect"):
        p.addVariable()
    q = quiet()
    q.addVariable()
    with pytest.raises(quelvo.ModelError, match="Cannot use problem.addVariable to add existing variables"):
        q.addVariable(y)
    with pytest.raises(quelvo.ModelError, match="Linked variables cannot be added to another problem"):
        quiet().addVariable(q.addVariable())


def test_failed_unlinked_batch_reverts_everything():
    x, y = free_vars(2)
    p = quiet()
    with pytest.raises(quelvo.InterfaceError, match="Incorrect objects"):
        p.addVariable(x, y, "not a variable")
    assert cols(p) == 0
    # nothing of the failed call stayed: both variables can be added, without the
    # warning a variable shared between problems gives
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        p.addVariable(x, y)
    assert cols(p) == 2


def test_shared_free_variable_warns():
    (x,) = free_vars(1)
    quiet().addVariable(x)
    with pytest.warns(quelvo.DeprecationWarning, match="do not share variables between several problems"):
        quiet().addVariable(x)


def test_new_variable_held_by_its_problem_only():
    p = quelvo.problem()
    x = p.addVariable(name="x")
    # the problem's list, x and the call's argument
    assert sys.getrefcount(x) == 3
    with pytest.raises(ValueError):
        p.addVariable(name="a\0b")
    assert sys.getrefcount(x) == 3 and p.attributes.cols == 1
