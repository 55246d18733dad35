"""Nonlinear objectives: the transfer row and column are ordinary objects of the problem's lists
(list position = solver index before and after), replacing the objective removes them, and the
objective is solved to optima known by hand or from published statements."""
import math

import pytest

import quelvo


@pytest.fixture
def pxy():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-2, ub=2, name="x"), p.addVariable(lb=-2, ub=2, name="y")
    p.addConstraint(x + y <= 3)
    return p, x, y


def sizes(p):
    return p.attributes.rows, p.attributes.cols


@pytest.mark.parametrize("make, sense, best, at", [
    # Rosenbrock: 0 at (1, 1)
    (lambda x, y: 100 * (y - x ** 2) ** 2 + (1 - x) ** 2, quelvo.minimize, 0.0, (1.0, 1.0)),
    # exp(x) - 2x is least at x = ln 2
    (lambda x, y: quelvo.exp(x) - 2 * x, quelvo.minimize, 2 - 2 * math.log(2), (math.log(2), None)),
    # sin(x) + y with x + y <= 3: for x <= 1 it is sin(x) + 2, beyond it decreases: x = 1
    (lambda x, y: quelvo.sin(x) + y, quelvo.maximize, math.sin(1) + 2, (1.0, 2.0)),
    # log(x + 3) - (y - 1/2)^2 on the box: x = 2, y = 1/2
    (lambda x, y: quelvo.log(x + 3) - (y - 0.5) ** 2, quelvo.maximize, math.log(5), (2.0, 0.5)),
])
def test_solved_to_known_optima(pxy, make, sense, best, at):
    p, x, y = pxy
    p.setObjective(make(x, y), sense=sense)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best, abs=1e-7)
    for v, want in zip((x, y), at):
        if want is not None:
            assert p.getSolution(v) == pytest.approx(want, abs=1e-5)
    with pytest.warns(Warning, match="Deprecated"):
        assert p.getProbStatusString() == "nlp_solution"


def test_transfer_objects_are_in_the_lists(pxy):
    p, x, y = pxy
    p.setObjective(quelvo.exp(x) + y)
    assert sizes(p) == (2, 3)
    row, col = p.getConstraint(1), p.getVariable(2)
    assert (row.name, col.name) == ("objtransferrow", "objtransfercol")
    assert (row.index, col.index) == (1, 2)
    # later objects keep list position = solver index
    z = p.addVariable(name="z")
    c = p.addConstraint(z >= x)
    assert (z.index, c.index) == (3, 2)
    assert p.getVariable(3) is z and p.getConstraint(2) is c
    p.optimize()
    # exp(x) + y least at x = -2, y = -2 (z >= x costs nothing)
    assert p.attributes.objval == pytest.approx(math.exp(-2) - 2, abs=1e-7)
    assert p.getSolution(col) == pytest.approx(math.exp(-2), abs=1e-7)  # the column carries exp(x)


def test_replacing_the_objective_removes_the_transfer_objects(pxy):
    p, x, y = pxy
    p.setObjective(quelvo.exp(x))
    row, col = p.getConstraint(1), p.getVariable(2)
    z = p.addVariable(name="z")
    assert z.index == 3
    p.setObjective(x + y, sense=quelvo.maximize)
    assert sizes(p) == (1, 3)
    assert z.index == 2 and p.getVariable(2) is z
    assert row.index == -1 and col.index == -1  # deleted
    p.optimize()
    assert p.attributes.objval == pytest.approx(3.0)


def test_a_failing_objective_keeps_the_old_one(pxy):
    p, x, y = pxy
    p.setObjective(quelvo.exp(x) + y)
    other = quelvo.problem()
    w = other.addVariable()
    with pytest.raises(quelvo.ModelError):
        p.setObjective(quelvo.sin(x) + w)
    assert sizes(p) == (2, 3)
    p.optimize()
    assert p.attributes.objval == pytest.approx(math.exp(-2) - 2, abs=1e-7)


def test_nonlinear_refused_with_several_objectives(pxy):
    p, x, y = pxy
    p.setObjective(x)
    p.addObjective(y)
    with pytest.raises(quelvo.ModelError, match="Quadratic and nonlinear objectives are not supported"):
        p.setObjective(quelvo.exp(x))
    assert sizes(p) == (1, 2)
    q = quelvo.problem()
    a = q.addVariable()
    q.setObjective(quelvo.exp(a))
    with pytest.raises(quelvo.ModelError, match="Quadratic and nonlinear objectives are not supported"):
        q.addObjective(a)
