import warnings

import numpy as np
import pytest

import quelvo as q


def make(n=10):
    p = q.problem()
    x = [p.addVariable(name=f"x{i}") for i in range(n)]
    return p, x


@pytest.mark.parametrize("call", [
    lambda p, x: p.delVariable([x[2], x[3]]),
    lambda p, x: p.delVariable(first=2, last=3),
    lambda p, x: p.delVariable([3, 2]),
    lambda p, x: p.delVariable(["x2", "x3"]),
    lambda p, x: p.delVariable(np.array([2, 3, 3, 2])),  # repeats count once
    lambda p, x: p.delVariable(index=(x[3], 2)),
])
def test_delete_two_variables(call):
    p, x = make()
    call(p, x)
    for v in (x[2], x[3]):
        with pytest.raises(q.ModelError, match="Variable has been deleted from the problem"):
            v.lb
    assert x[4].index == 2 and x[9].index == 7
    assert p.getVariable() == [x[i] for i in (0, 1, 4, 5, 6, 7, 8, 9)]
    assert [v.name for v in p.getVariable()] == [f"x{i}" for i in (0, 1, 4, 5, 6, 7, 8, 9)]
    assert p.attributes.cols == 8


@pytest.mark.parametrize("kwargs, text", [
    (dict(first=2), "Parameters 'first' and 'last' must be both nonnegative when specified"),
    (dict(last=2), "Parameters 'first' and 'last' must be both nonnegative when specified"),
    (dict(first=3, last=2), "Parameter 'first' must be less than, or equal to, 'last'"),
    (dict(first=0, last=10), "Parameters 'first' or 'last' are out of range"),
    (dict(index=[1], first=0, last=1), "Parameters 'first' and 'last' cannot be specified if 'index' is also specified"),
    (dict(), "At least one parameter must be specified"),
    (dict(index=10), "Index out of range"),
    (dict(index=-1), "Index out of range"),
    (dict(index=[0, 10]), "Index out of range"),
    (dict(index=[0, 1 << 40]), "Index out of range"),
])
def test_delete_refusals_change_nothing(kwargs, text):
    p, x = make()
    with pytest.raises((q.ModelError, q.InterfaceError), match=text):
        p.delVariable(**kwargs)
    assert p.getVariable() == x and [v.index for v in x] == list(range(10))
    assert p.attributes.cols == 10


def test_sequence_with_a_false_length_deletes_what_it_holds(lying):
    p, x = make(12)
    p.delVariable(lying(10, [x[0], x[1]]))
    assert p.getVariable() == x[2:] and p.attributes.cols == 10


def test_empty_sequence_changes_nothing():
    p, x = make()
    p.delVariable([])
    assert p.getVariable() == x


def test_object_of_another_problem_is_refused():
    p, x = make(2)
    p2, y = make(2)
    c = p2.addConstraint(y[0] + y[1] <= 1)
    p.addConstraint(x[0] <= 1)
    with pytest.raises(q.ModelError, match="Constraint is from a different problem"):
        p.delConstraint(c)
    with pytest.raises(q.ModelError, match="different problem"):
        p.delVariable(y[0])
    assert p.attributes.rows == 1 and p2.attributes.rows == 1


def test_constraints_and_sos_are_renumbered():
    p, x = make(4)
    cons = [p.addConstraint(x[i] + x[i + 1] <= i + 1) for i in range(3)]
    sets = [p.addSOS([x[i], x[i + 1]], [1, 2]) for i in range(3)]
    p.delConstraint(cons[1])
    assert [c.index for c in (cons[0], cons[2])] == [0, 1]
    with pytest.raises(q.ModelError, match="Constraint has been deleted from the problem"):
        cons[1].rhs
    assert cons[2].rhs == 3
    p.delSOS(0)
    assert [s.index for s in sets[1:]] == [0, 1] and p.getSOS() == sets[1:]
    with pytest.raises(q.ModelError, match="SOS has been deleted"):
        p.delSOS(sets[0])


def test_deleting_columns_changes_the_optimum():
    # max x0 + 2 x1 + 3 x2, x0 + x1 + x2 <= 4, each <= 2: 2*3 + 2*2 = 10; without x2: 2 + 4 = 6.
    p = q.problem(sense=q.maximize)
    x = [p.addVariable(ub=2) for _ in range(3)]
    p.addConstraint(x[0] + x[1] + x[2] <= 4)
    p.setObjective(x[0] + 2 * x[1] + 3 * x[2])
    p.optimize()
    assert p.attributes.objval == pytest.approx(10)
    p.delVariable(x[2])
    p.optimize()
    assert p.attributes.objval == pytest.approx(6)
    assert p.getSolution(x[:2]) == pytest.approx([2, 2])


def test_unlinked_map_is_renumbered():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        v = [q.var(name=f"v{i}", ub=5) for i in range(3)]
        p = q.problem()
        p.addVariable(*v)
    p.delVariable(1)
    assert p.getVariable() == [v[0], v[2]]
    assert v[1].ub == 5  # free-standing objects stay usable
    # max v0 + 2 v2 over [0, 5]: 15, read through the renumbered map.
    p.setObjective(v[0] + 2 * v[2], sense=q.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(15)
    assert p.getSolution([v[0], v[2]]) == pytest.approx([5, 5])
    with pytest.raises(q.ModelError, match="does not belong to this problem"):
        p.getSolution(v[1])
