"""setObjective and addObjective: replacement of objective 0 (constant, linear,
quadratic), senses, the refusals, and a failing call leaving the old objective."""
import numpy as np
import pytest

import quelvo


@pytest.fixture
def box():
    """x, y in [0, 4] with x + y <= 6."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=4), p.addVariable(ub=4)
    p.addConstraint(x + y <= 6)
    return p, x, y


def objval(p):
    p.optimize()
    return p.attributes.objval


@pytest.mark.parametrize("make, sense, value", [
    (lambda x, y: 2 * x + 3 * y + 4, quelvo.maximize, 2 * 2 + 3 * 4 + 4),       # y = 4, x = 2
    (lambda x, y: 2 * x + 3 * y + 4, quelvo.minimize, 4),
    (lambda x, y: x - y, quelvo.minimize, -4),
    (lambda x, y: [x + y], quelvo.maximize, 6),                                  # one-element list
    (lambda x, y: np.array([x + y], dtype=object), quelvo.maximize, 6),
    (lambda x, y: (x - 1) ** 2 + (y - 3) ** 2, quelvo.minimize, 0),              # convex QP
    (lambda x, y: x * x + x * y + y * y - 6 * x - 6 * y, quelvo.minimize, -12),  # x = y = 2
    (lambda x, y: 5, quelvo.minimize, 5),
])
def test_objective_values(box, make, sense, value):
    p, x, y = box
    p.setObjective(make(x, y), sense=sense)
    assert objval(p) == pytest.approx(value, abs=1e-6)


def test_replacement_clears_old_parts(box):
    p, x, y = box
    p.setObjective(x * x + 2 * y + 7)
    p.setObjective(-x)                    # constant, linear and quadratic parts replaced
    assert objval(p) == pytest.approx(-4)


@pytest.mark.parametrize("objidx", [0, 1])
def test_replacement_over_other_columns(objidx):
    """An objective over some columns replaced by one over others (a zero coefficient among
    them): the columns it leaves out read 0, each of the others its new coefficient."""
    p = quelvo.problem()
    x = p.addVariables(100)
    if objidx:
        p.setObjective(x[0])
        p.addObjective(quelvo.Dot(np.arange(1.0, 81.0), x[:80]))
    else:
        p.setObjective(quelvo.Dot(np.arange(1.0, 81.0), x[:80]) + 3)
    w = np.arange(70.0)
    w[5] = 0.0
    p.setObjective(quelvo.Dot(w, x[30:]), objidx=objidx)
    want = [0.0] * 30 + list(w)
    assert list(p.getObjN(objidx, 0, 99) if objidx else p.getObj(0, 99)) == want


def test_sense_only(box):
    p, x, y = box
    p.setObjective(x + y)
    p.setObjective(sense=quelvo.maximize)
    assert objval(p) == 6
    assert p.attributes.objsense == -1


@pytest.mark.parametrize("kwargs, exc, text", [
    ({"objective": "a"}, quelvo.ModelError, "Invalid object set as objective"),
    ({"objective": 3j}, quelvo.ModelError, "Invalid object set as objective"),
    ({"objidx": -1}, quelvo.ModelError, "Invalid objective index"),
    ({"sense": 2}, quelvo.ModelError, "Invalid optimization sense: 2"),
    ({"sense": 1.0}, TypeError, None),
    ({"weight": "w"}, TypeError, None),
])
def test_refusals(box, kwargs, exc, text):
    p, x, y = box
    with pytest.raises(exc, match=text):
        p.setObjective(**kwargs)


def test_several_objectives_refused(box):
    p, x, y = box
    with pytest.raises(quelvo.ModelError, match="Use addObjective to add more than one objective"):
        p.setObjective([x, y])


def test_failing_call_keeps_objective_and_sense(box):
    p, x, y = box
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    q = quelvo.problem()
    other = q.addVariable()
    with pytest.raises(quelvo.ModelError, match="different problem"):
        p.setObjective(x + other, sense=quelvo.minimize)
    with pytest.raises(quelvo.ModelError):
        p.setObjective([[x, "bad"]], sense=quelvo.minimize)
    assert p.attributes.objsense == -1
    assert objval(p) == 2 + 8


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("call, exc, text", [
    (lambda p, x, y: p.setObjective(NAN * x + y, sense=quelvo.minimize), quelvo.ModelError,
     "Objective coefficients must be finite"),
    (lambda p, x, y: p.setObjective(x + INF), quelvo.ModelError, "Objective coefficients must be finite"),
    (lambda p, x, y: p.setObjective(-INF * x * y), quelvo.ModelError, "Objective coefficients must be finite"),
    (lambda p, x, y: p.setObjective(sense=quelvo.minimize, weight=NAN), quelvo.ModelError,
     "Objective weight must be finite"),
    (lambda p, x, y: p.addObjective(x, weight=NAN), quelvo.ModelError, "Objective weight must be finite"),
    (lambda p, x, y: p.addObjective(x, y, weight=-INF), quelvo.ModelError, "Objective weight must be finite"),
    (lambda p, x, y: p.addObjective(x, abstol=-1), quelvo.ModelError, "Objective tolerances must be numbers >= 0"),
    (lambda p, x, y: p.addObjective(x, reltol=NAN), quelvo.ModelError, "Objective tolerances must be numbers >= 0"),
    (lambda p, x, y: p.addObjective(x, priority=2**64), OverflowError, None),
    (lambda p, x, y: p.addObjective(x, priority=2**40), quelvo.InterfaceError, "out of range for 32-bit integer"),
    (lambda p, x, y: p.addObjective(x, NAN * y), quelvo.ModelError, "Objective coefficients must be finite"),
])
def test_refused_values_change_nothing(box, call, exc, text):
    # max x + 2y over the box: y = 4, x = 2, value 10; one objective of priority 0.
    p, x, y = box
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    with pytest.raises(exc, match=text):
        call(p, x, y)
    assert p.attributes.objectives == 1 and p.attributes.objsense == -1
    assert (p.objcontrols[0].priority, p.objcontrols[0].weight) == (0, 1)
    assert objval(p) == pytest.approx(10)


def test_secondary_sense_must_match(box):
    p, x, y = box
    with pytest.raises(quelvo.ModelError, match="All objectives must have the same sense"):
        p.setObjective(objidx=1, sense=-1)


def test_add_objective_replaces_empty_objective(box):
    p, x, y = box
    p.addObjective(x + y, 2 * x, priority=1)
    assert p.attributes.objectives == 2
    q = quelvo.problem()
    q.setOutputEnabled(False)
    a = q.addVariable()
    q.setObjective(a)
    q.addObjective(2 * a, 3 * a)
    assert q.attributes.objectives == 3


def test_quadratic_refused_with_several_objectives(box):
    p, x, y = box
    p.setObjective(x)
    with pytest.raises(quelvo.ModelError, match="Quadratic and nonlinear objectives are not supported"):
        p.addObjective(x * x)
    p.addObjective(y)
    with pytest.raises(quelvo.ModelError, match="Quadratic and nonlinear objectives are not supported"):
        p.setObjective(x * x)
    p.setObjective(objidx=0, sense=quelvo.maximize)
    p.setObjective(objidx=1, weight=0)
    # objective 0 is still x: with objective 1 weighted 0 the optimum has x = 4
    p.optimize()
    assert p.getSolution(x) == 4


def test_attributes_of_each_objective_solve():
    # max x over x <= 4, x + y <= 5, y <= 3 first; then max y with x kept at 4: y = 1.
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=4), p.addVariable(ub=3)
    p.addConstraint(x + y <= 5)
    p.setObjective(x, sense=quelvo.maximize, priority=1)
    p.addObjective(y, priority=0, weight=1)
    p.optimize()
    assert len(p.objattribs) == 2
    text = repr(p.objattribs)
    assert text.startswith("[{") and text.count("'objval'") == 2
    assert [pytest.approx(p.objattribs[k].objval) for k in range(2)] == [4.0, 1.0]
    assert p.getAttrib(solveidx=1)["objval"] == pytest.approx(1.0)
    assert str(p.objattribs[1].solstatus) == str(quelvo.enums.SolStatus.OPTIMAL)
