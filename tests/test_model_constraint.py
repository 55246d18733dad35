"""Constraints: built by comparisons and by the constructor; attributes of
free-standing constraints."""
import re
import warnings

import numpy as np
import pytest

import quelvo

INF = 1e20


def body_text(c):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return str(c.body)


@pytest.mark.parametrize("text, body, lb, ub", [
    ("x + 2*y <= 3", "x + 2 * y", -INF, 3.0),
    ("3 >= x", "x", -INF, 3.0),
    ("x >= 1", "x", 1.0, INF),
    ("x - 4 == 0", "x", 4.0, 4.0),
    ("x <= x", "0.0", -INF, 0.0),
    ("2*x <= y", "2 * x - y", -INF, 0.0),
    ("x*y + 1 <= 5", "x * y", -INF, 4.0),
    ("x*y >= z", "-z + x * y", 0.0, INF),
    ("x + 1 == y - 1", "x - y", -2.0, -2.0),
    ("5 <= x + 2", "x", 3.0, INF),
])
def test_comparisons_build_constraints(v, text, body, lb, ub):
    x, y, z = v
    c = eval(text)
    assert type(c) is quelvo.constraint
    assert (body_text(c), c.lb, c.ub) == (body, lb, ub)


@pytest.mark.parametrize("text", ["x < 1", "x > 1", "x != 1", "x + y < 2"])
def test_strict_comparisons_refused(v, text):
    x, y, z = v
    with pytest.raises(quelvo.ModelError, match=re.escape("Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, or f(x) < 0")):
        eval(text)


def test_free_standing_names_and_serials(v):
    x, y, _ = v
    c1, c2 = x <= 1, x + y >= 2
    n1, n2 = int(str(c1)[1:]), int(str(c2)[1:])
    assert str(c1).startswith("R") and n2 == n1 + 1
    with pytest.warns(quelvo.ModelWarning):
        assert str(quelvo.constraint(True)) == "R0"  # no variable, so no serial id
    assert c1.index is None


@pytest.mark.parametrize("kw, lb, ub", [
    (dict(lb=1, ub=2), 1.0, 2.0),
    (dict(lb=1 + 1e-7, ub=1), 1 + 1e-7, 1.0),
    (dict(type=4, rhs=5, rhsrange=-2), 3.0, 5.0),
    (dict(type=4, rhs=5, rhsrange=2), 3.0, 5.0),
    (dict(type=2, rhs=5), 5.0, INF),
    (dict(type=1, rhs=5), -INF, 5.0),
    (dict(type=3, rhs=5), 5.0, 5.0),
    (dict(lb=0, type=4), 0.0, INF),
    (dict(ub=np.float64(3)), -INF, 3.0),
    (dict(ub=np.array(3.0)), -INF, 3.0),
    (dict(lb=-1e30, ub=1e30), -INF, INF),
])
def test_constructor_bounds(v, kw, lb, ub):
    c = quelvo.constraint(body=v[0], **kw)
    assert (c.lb, c.ub) == (lb, ub)


@pytest.mark.parametrize("kw, msg", [
    (dict(body=1, lb=1, ub=0.5), "Constraint defined infeasible: lower bound > upper bound"),
    (dict(lb=0), "Constraint body must be provided"),
    (dict(body=1, rhsrange=1), "When rhsrange argument is provided, rhs argument must also be provided"),
    (dict(body=1, rhs=1, lb=0, type=1), "Cannot provide both right-hand side and bounds arguments"),
    (dict(body=1, rhs=1), "Constraint type must be provided"),
    (dict(body=1, rhs=1, type=4), "Range constraints require the rhsrange argument"),
    (dict(body=1), "Constraint right-hand side or bounds must be provided"),
    (dict(body=1, lb=0, type=1), "Cannot provide both type and bounds arguments"),
    (dict(body=1, lb="a"), "Invalid lower bound argument: expected a number"),
    (dict(body=1, ub=np.array([1.0])), "Invalid upper bound argument: expected a number"),
    (dict(body=1, rhs="a", type=1), "Invalid rhs argument: expected a number"),
    (dict(body=1, rhs=1, type=4, rhsrange=[1]), "Invalid rhsrange argument: expected a number"),
    (dict(body=1, lb=float("nan")), "Invalid lower bound argument: expected a number"),
    (dict(body=1, ub=np.float64("nan")), "Invalid upper bound argument: expected a number"),
    (dict(body=1, rhs=float("nan"), type=1), "Invalid rhs argument: expected a number"),
    (dict(body=1, rhs=1, type=4, rhsrange=float("nan")), "Invalid rhsrange argument: expected a number"),
    (dict(body=1, rhs=1, type=7), "Invalid type 7: expected quelvo.leq, quelvo.geq, quelvo.eq"),
    (dict(body=1, lb=0, name=3), "Constraint name must be a string"),
    (dict(body="x", lb=0), "Invalid expression passed as body of constraint"),
    (dict(constraint=3), "Invalid constraint object passed to quelvo.constraint"),
    (dict(constraint=True, lb=0), "When the constraint argument is provided, no other arguments except the name may be provided"),
])
def test_constructor_errors(kw, msg):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(quelvo.ModelError, match=re.escape(msg)):
            quelvo.constraint(**kw)


NAN = float("nan")


@pytest.mark.parametrize("make", [
    lambda x: x <= NAN,
    lambda x: x >= NAN,
    lambda x: x == NAN,
    lambda x: NAN <= x,
    lambda x: x + NAN <= 1,
    lambda x: quelvo.sin(x) <= NAN,
    lambda x: NAN - quelvo.sin(x) <= 0,
])
def test_nan_bound_from_a_comparison_refused(v, make):
    with pytest.raises(quelvo.ModelError, match="Invalid constraint: a bound is not a number"):
        make(v[0])


@pytest.mark.parametrize("attr, text", [("lb", "lower"), ("ub", "upper"), ("rhs", "upper")])
def test_nan_bound_write_refused(v, attr, text):
    c = v[0] <= 3
    with pytest.raises(quelvo.ModelError, match=f"Invalid {text} bound: expected a number"):
        setattr(c, attr, NAN)
    assert (c.lb, c.ub) == (-INF, 3.0)


def test_constructor_from_constraint_and_bool(v):
    x = v[0]
    c = x <= 3
    d = quelvo.constraint(c, name="c1")
    assert (d.lb, d.ub, str(d)) == (-INF, 3.0, "c1")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert d.body is c.body
    assert str(c) != "c1"
    with pytest.warns(quelvo.ModelWarning, match="Creating always-true constraint"):
        t = quelvo.constraint(True)
    assert (t.lb, t.ub, body_text(t)) == (0.0, 0.0, "0.0")
    with pytest.warns(quelvo.ModelWarning, match="always-false"):
        f = quelvo.constraint(False)
    assert (f.lb, f.ub) == (1.0, 1.0)
    with pytest.raises(quelvo.InterfaceError, match="Cannot re-initialize a constraint"):
        c.__init__(body=x, lb=0)


def test_old_keyword_names_warn(v):
    with pytest.warns(quelvo.DeprecationWarning, match="old argument names"):
        c = quelvo.constraint(body=v[0], sense=2, rhs=1)
    assert (c.lb, c.ub) == (1.0, INF)


def test_uninitialised_constraint():
    c = quelvo.constraint.__new__(quelvo.constraint)
    for attr in ("lb", "name", "copy"):
        with pytest.raises(quelvo.ModelError, match="Constraint is not initialized"):
            getattr(c, attr)


def test_attribute_writes(v):
    x = v[0]
    c = x <= 3
    assert (c.rhs, c.type, c.rhsrange) == (3.0, 1, INF)
    c.rhs = 7
    assert c.ub == 7.0
    c.type = 3
    assert (c.lb, c.ub) == (7.0, 7.0)
    c.rhsrange = 2
    assert (c.lb, c.ub, c.type, c.rhsrange) == (5.0, 7.0, 4, 2.0)
    c.rhs = 10
    assert (c.lb, c.ub) == (8.0, 10.0)
    c.type = 2
    assert (c.lb, c.ub) == (10.0, INF)
    c.type = 5
    assert (c.lb, c.ub, c.rhs) == (-INF, INF, 0.0)
    c.rhs = 4  # free rows have no right-hand side
    assert (c.lb, c.ub) == (-INF, INF)
    c.lb, c.ub = 2.5, 3.5
    assert (c.lb, c.ub) == (2.5, 3.5)
    c.lb = 0
    c.name = "row"
    assert (c.lb, str(c), c.name) == (0.0, "row", "row")
    with pytest.raises(quelvo.ModelError, match="Invalid row type 9"):
        c.type = 9
    with pytest.raises(quelvo.ModelError, match="Constraint name must be a string"):
        c.name = 1
    with pytest.raises(quelvo.InterfaceError, match="Constraint index cannot be modified"):
        c.index = 1
    with pytest.raises(quelvo.InterfaceError, match="Cannot delete the lb attribute"):
        del c.lb
    with pytest.raises(TypeError):
        c.lb = "a"
    assert (c.lb, c.ub) == (0.0, 3.5)


@pytest.mark.parametrize("a, lb, ub", [(2.0, 1.0, 3.0), (-2.0, 1.0, 3.0), (0.0, 1.0, 1.0)])
def test_rhsrange_on_greater_or_equal(v, a, lb, ub):
    c = v[0] >= 1
    c.rhsrange = a
    assert (c.lb, c.ub) == (lb, ub)


@pytest.mark.parametrize("a, lb, ub", [(2.0, 1.0, 3.0), (-2.0, 1.0, 3.0)])
def test_rhsrange_on_less_or_equal(v, a, lb, ub):
    c = v[0] <= 3
    c.rhsrange = a
    assert (c.lb, c.ub) == (lb, ub)


def test_body_read_warns_and_getbody_copies(v):
    x, y, _ = v
    c = x + y <= 1
    with pytest.warns(quelvo.DeprecationWarning, match=r"9\.5"):
        b = c.body
    g = c.getBody()
    assert str(g) == str(b) == "x + y" and g is not b
    c.body = 2 * x
    assert str(c.getBody()) == "2 * x"


def test_copy_shares_body_and_names_copy(v):
    x, y, _ = v
    c = quelvo.constraint(x + y <= 1, name="c1")
    d = c.copy()
    assert str(d) == "c1_copy" and (d.lb, d.ub) == (-INF, 1.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert d.body is c.body


def test_dict(v):
    x = v[0]
    c = x >= 2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        d = c.__dict__
    assert d["index"] is None and d["lb"] == 2.0 and d["type"] == 2 and d["name"] == str(c)


def test_bool_warns_but_is_true(v):
    # A constraint that no comparison built; the truth values of comparisons are in
    # test_model_truth.py.
    c = quelvo.constraint(body=v[0], ub=3)
    with pytest.warns(quelvo.DeprecationWarning, match=r"9\.6"):
        assert bool(c)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            bool(c)


def test_solution_queries_of_free_standing(v):
    c = v[0] <= 1
    with pytest.raises(quelvo.InterfaceError, match=re.escape("For unlinked constraints, call problem.getSlacks(constraint)")):
        c.getSlack()
    with pytest.raises(quelvo.InterfaceError, match="getDuals"):
        c.getDual()


@pytest.mark.parametrize("make", [lambda X: X[0] <= 2.5, lambda X: 0 == X[0] - X[1] + 1,
                                  lambda X: (X[:1] >= np.array([-4.0]))[0],
                                  lambda X: (X[:1] - 2 * X[1:] == X[1:])[0]])
def test_edited_comparison_rows_reach_the_problem(make):
    """Names and bounds written after the comparison survive while the row is added."""
    p = quelvo.problem()
    X = p.addVariables(2)
    rows = []
    for k in range(3):
        c = make(X)
        if k >= 1:
            c.name = f"r{k}"
        if k == 2:
            c.lb, c.ub = -3.25, 7.5
        rows.append((c, c.lb, c.ub, c.name))
        p.addConstraint(c)
    for c, lb, ub, name in rows:
        assert (c.lb, c.ub, c.name) == (lb, ub, name)
    assert [r[3] for r in rows[1:]] == ["r1", "r2"] and rows[2][1:3] == (-3.25, 7.5)


def _named_pair():
    p = quelvo.problem()
    x, y = p.addVariable(name="x"), p.addVariable(name="y")
    return p, x, y


def _read_body(c, how):
    # Each way of reading or changing a comparison's constraint before its body is asked for.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if how == "getBody":
            return c, str(c.getBody())
        if how == "body":
            return c, str(c.body)
        if how == "copy":
            return c, str(c.copy().getBody())
        if how == "constructor":
            return c, str(quelvo.constraint(c, name="k").getBody())
        if how == "name":
            c.name = "n1"
            return c, str(c.getBody())
        if how == "bound":
            c.ub = 2.5
            c.lb = -1.5
            return c, str(c.getBody())
        if how == "dict":
            return c, str(c.__dict__["body"])


@pytest.mark.parametrize("how", ["getBody", "body", "copy", "constructor", "name", "bound", "dict"])
@pytest.mark.parametrize("make, body, lb, ub", [
    (lambda x, y: x <= y, "x - y", -INF, 0.0),
    (lambda x, y: y >= x, "-x + y", 0.0, INF),
    (lambda x, y: x == y, "x - y", 0.0, 0.0),
    (lambda x, y: (np.array([x], dtype=object).view(quelvo.ndarray) <= np.array([y], dtype=object))[0], "x - y",
     -INF, 0.0),
])
def test_comparison_of_two_variables(make, body, lb, ub, how):
    p, x, y = _named_pair()
    c = make(x, y)
    c, text = _read_body(c, how)
    assert text == body
    if how != "bound":
        assert (c.lb, c.ub) == (lb, ub)
    else:
        assert (c.lb, c.ub) == (-1.5, 2.5)
    p.addConstraint(c)
    assert str(p.getConstraint(0).getBody()) == body


def test_comparison_of_two_variables_keeps_its_body_through_failures():
    p, x, y = _named_pair()
    q = quelvo.problem()
    z = q.addVariable(name="z")
    c = x <= y
    with pytest.raises(quelvo.ModelError, match="Invalid constraint"):
        p.addConstraint([c, "no constraint"])
    with pytest.raises(quelvo.ModelError, match="Variables from different problems in expression"):
        x <= z
    assert c.index is None and str(c.getBody()) == "x - y"
    p.delVariable(y)
    with pytest.raises(quelvo.ModelError, match="Variable in linear part of constraint has been deleted"):
        p.addConstraint(c)
    with pytest.raises(quelvo.ModelError, match="Deleted variable in expression"):
        x <= y
    assert c.index is None and p.attributes.rows == 0
