"""Truth values and hashes of model objects: what `and`, chained comparisons, dicts,
sets and `in` see; comparisons with plain NumPy arrays."""
import warnings

import numpy as np
import pytest

import quelvo

AMBIGUOUS = r"quelvo\.constraint\(body=x \+ y, lb=0, ub=5\)"


@pytest.fixture
def two():
    """Two problems with two variables each."""
    p, q = quelvo.problem(), quelvo.problem()
    return p, q, [p.addVariable(name=n) for n in "xy"], [q.addVariable(name=n) for n in "ab"]


def quiet(f):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return f()


@pytest.mark.parametrize("make", [
    lambda x, y: 0 <= x + y <= 5,          # a chained comparison
    lambda x, y: x <= 1 and y <= 2,
    lambda x, y: x >= 1 or y >= 2,
    lambda x, y: x == 1 and y == 2,         # == with a number is no identity question
    lambda x, y: 1 <= x <= 2,
    lambda x, y: bool(x * y <= 4),
    lambda x, y: not (quelvo.sin(x) <= 1),
])
def test_no_bound_is_dropped_silently(two, make):
    _, _, (x, y), _ = two
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.ModelError, match=AMBIGUOUS):
            make(x, y)


def test_the_ranged_form_the_error_names(two):
    p, _, (x, y), _ = two
    p.addConstraint(quelvo.constraint(body=x + y, lb=0, ub=5))
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(10.0)  # y = 5, x = 0


@pytest.mark.parametrize("same", [True, False])
@pytest.mark.parametrize("kind", ["var", "linterm", "expression", "quadterm", "nonlinear"])
def test_equality_between_model_objects_is_identity(two, same, kind):
    _, _, (x, y), _ = two
    build = {"var": lambda v: v, "linterm": lambda v: 2 * v, "expression": lambda v: v + 1,
             "quadterm": lambda v: v * v, "nonlinear": quelvo.exp}[kind]
    a = build(x)
    b = a if same else build(y)
    with pytest.warns(quelvo.DeprecationWarning, match=r"9\.6"):
        assert bool(a == b) is same
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            bool(a == b)


def test_structurally_equal_objects_are_not_the_same(two):
    _, _, (x, _), _ = two
    with pytest.warns(quelvo.DeprecationWarning):
        assert not (x + 1 == x + 1) and not (2 * x == 2 * x)
    assert quelvo.isEqual(x + 1, x + 1)


def test_dicts_sets_and_in(two):
    _, _, (x, y), (a, b) = two
    assert quiet(lambda: (x in [y], y in [x, y], x + 1 in [x, y], [a, b].index(b))) == (False, True, False, 1)
    d = {v: i for i, v in enumerate([x, y, a, b])}
    assert len(d) == 4 and quiet(lambda: [d[v] for v in (b, a, y, x)]) == [3, 2, 1, 0]
    assert len({x, y, a, b, x}) == 4 and quiet(lambda: a in {x, y}) is False
    assert hash(x) != hash(a) and hash(y) != hash(b)   # column 0 and column 1 of two problems


def test_evaluate_with_a_solution_of_another_problem(two):
    _, _, (x, y), (a, b) = two
    with pytest.raises(quelvo.ModelError, match="has no value"):
        quelvo.evaluate(x, solution={a: 5.0})
    assert quelvo.evaluate(x + 2 * y, solution={x: 1.0, y: 2.0}) == 5.0


def test_hash_survives_renumbering(two):
    p, _, (x, y), _ = two
    z = p.addVariable(name="z")
    d = {z: "z", y: "y"}
    p.delVariable(x)
    assert z.index == 1 and quiet(lambda: (d[z], d[y])) == ("z", "y")


@pytest.mark.parametrize("rhs", [np.array([1, 2]), np.array([1.0, 2.0]), np.array([1, 2], dtype=object)])
@pytest.mark.parametrize("op, sense, lb, ub", [
    ("<=", 1, [-1e20, -1e20], [1.0, 2.0]),
    (">=", 2, [1.0, 2.0], [1e20, 1e20]),
    ("==", 3, [1.0, 2.0], [1.0, 2.0]),
])
def test_comparison_with_a_plain_array_gives_constraints(two, rhs, op, sense, lb, ub):
    _, _, (x, _), _ = two
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = {"<=": lambda: x <= rhs, ">=": lambda: x >= rhs, "==": lambda: x == rhs}[op]()
    assert isinstance(r, quelvo.ndarray) and r.shape == (2,)
    assert all(type(c) is quelvo.constraint for c in r)
    assert [c.type for c in r] == [sense] * 2 and [c.lb for c in r] == lb and [c.ub for c in r] == ub
