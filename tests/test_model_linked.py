"""Model objects owned by a problem: attributes through the solver, mixing rules and
deleted objects in the algebra."""
import gc
import re
import warnings

import pytest

import quelvo


@pytest.fixture
def two():
    p, q = quelvo.problem(), quelvo.problem()
    x, y = p.addVariable(name="x", lb=1, ub=4), p.addVariable(name="y")
    z = q.addVariable(name="z")
    return p, q, x, y, z


@pytest.fixture
def free():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.var(name="f")


def test_linked_attributes(two):
    p, _, x, y, _ = two
    assert (x.lb, x.ub, x.index, x.name, x.vartype) == (1.0, 4.0, 0, "x", 0)
    assert x.__dict__ == {"name": "x", "index": 0, "lb": 1.0, "ub": 4.0, "vartype": 0}
    x.ub = 7
    x.name = "xx"
    assert (x.ub, str(x)) == (7.0, "xx")
    with pytest.raises(quelvo.InterfaceError, match="Threshold cannot be queried"):
        x.threshold
    with pytest.raises(quelvo.InterfaceError, match="Variable index cannot be modified"):
        x.index = 3
    with pytest.raises(quelvo.InterfaceError, match="Cannot re-initialize a variable"):
        x.__init__()


@pytest.mark.parametrize("expr, msg", [
    ("x + z", "Variables from different problems in expression"),
    ("x * z", "Variables from different problems in expression"),
    ("(x + y) - z", "Variables from different problems in expression"),
    ("(x + 1) * (z + 1)", "Variables from different problems in expression"),
    ("quelvo.Sum([x, y, z])", "Variables from different problems in expression"),
    ("x <= z", "Variables from different problems in expression"),
    ("x + f", "Linked variables and unlinked variables cannot be combined in expression"),
    ("f * (2 * y)", "Linked variables and unlinked variables cannot be combined in expression"),
    ("(x + y) + f * f", "Linked variables and unlinked variables cannot be combined in expression"),
])
def test_mixing_refused_and_operands_unchanged(two, free, expr, msg):
    p, q, x, y, z = two
    f = free
    e = x + 2 * y
    before = str(e)
    with pytest.raises(quelvo.ModelError, match=re.escape(msg)):
        eval(expr)
    with pytest.raises(quelvo.ModelError, match=re.escape(msg)):
        e += z if "f" not in expr else f
    assert str(e) == before


def test_constraint_of_linked_variables(two):
    p, _, x, y, _ = two
    c = x + 2 * y <= 3
    p.addConstraint(c)
    assert (c.rhs, c.type, c.index, str(c.getBody())) == (3.0, 1, 0, "x + 2 * y")
    c.rhs = 5
    assert c.ub == 5.0
    with pytest.raises(quelvo.ModelError, match="Constraint bounds cannot be modified once it has been added to a problem"):
        c.lb = 1
    with pytest.raises(quelvo.ModelError, match="Constraint body is not available for linked constraints"):
        c.body
    with pytest.raises(quelvo.ModelError, match="added to a problem"):
        c.copy()


def test_dropped_problem_releases_what_only_it_held():
    p = quelvo.problem()
    a = p.addVariables(4)
    c = p.addConstraint(a[0] + a[1] <= 1)
    keep = a[2]
    del a  # the other variables are now held by the problem alone
    del p
    gc.collect()
    assert (keep.index, str(keep), c.index, repr(c)) == (-1, "(deleted variable)", -1, "(deleted constraint)")


def test_deleted_variables():
    p, q = quelvo.problem(), quelvo.problem()
    x, y, z = p.addVariable(), p.addVariable(), q.addVariable()
    e = x + y
    del p
    gc.collect()
    assert (str(x), x.index, x.__dict__) == ("(deleted variable)", -1, {"index": -1})
    for op in (lambda: x + 1, lambda: 2 * x, lambda: x * x, lambda: -x, lambda: e + z, lambda: quelvo.Sum([x])):
        with pytest.raises(quelvo.ModelError, match="Deleted variable in expression"):
            op()
    with pytest.raises(quelvo.ModelError, match="Variable has been deleted from the problem"):
        x.lb
    with pytest.raises(quelvo.ModelError, match="Variable has been deleted from the problem"):
        x.ub = 3
