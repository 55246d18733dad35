"""What the integer solution callback of the local search over integer columns reads: the point it is
shown (getCallbackSolution), its objective (objval, mipobjval) and no bound (bestbound minus infinity
when minimising, plus infinity when maximising: the search proves none). Every point shown is integral,
feasible and better than the one before, and the solve's answer is the last one shown. Feasibility and
objectives are worked out here from the model's formulas in NumPy; optima by enumeration."""
import itertools
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus

INF = float("inf")


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def watch(p, cols):
    """The points shown to the integer solution callback: (point, objval, mipobjval, bestbound)."""
    seen = []

    def shown(q, data):
        seen.append((q.getCallbackSolution(cols), q.attributes.objval, q.attributes.mipobjval,
                     q.attributes.bestbound))

    p.addSlpIntSolCallback(shown, None)
    return seen


@pytest.mark.parametrize("sense", [quelvo.minimize, quelvo.maximize], ids=["min", "max"])
def test_the_point_shown_is_read_with_its_objective_and_no_bound(sense):
    # y = e^(0.3 x), x integer in [-1, 3]: the least of -y and the largest of y are at x = 3
    p = quiet()
    x = p.addVariable(lb=-1, ub=3, vartype=quelvo.integer)
    y = p.addVariable(lb=0, ub=10)
    p.addConstraint(y == quelvo.exp(0.3 * x))
    sign = -1 if sense == quelvo.minimize else 1
    p.setObjective(sign * y, sense=sense)
    seen = watch(p, [x, y])
    p.optimize()
    assert seen
    for point, objval, mipobjval, bound in seen:
        assert point[0] == round(point[0])
        assert point[1] == pytest.approx(math.exp(0.3 * point[0]), rel=1e-6)
        assert objval == mipobjval == pytest.approx(sign * point[1], rel=1e-9)
        assert bound == (-INF if sense == quelvo.minimize else INF)
    assert seen[-1][0] == pytest.approx([3, math.exp(0.9)], rel=1e-6)
    assert p.attributes.solstatus == SolStatus.FEASIBLE
    assert p.getSolution([x, y]) == pytest.approx(seen[-1][0])


def two_integers(p, c):
    """x, y integers in [-2, 1] and [-3, 3]; three rows of sines, exponentials and logarithms and an
    indefinite quadratic objective, their coefficients c (a dict). Returns the columns and two functions
    of a point: its rows' feasibility and its objective."""
    x = p.addVariable(lb=-2, ub=1, vartype=quelvo.integer)
    y = p.addVariable(lb=-3, ub=3, vartype=quelvo.integer)
    p.addConstraint(quelvo.sin(x) + c["a"] * y >= c["r1"])
    p.addConstraint(quelvo.exp(c["b"] * x) + quelvo.exp(c["b"] * y) <= c["r2"])
    p.addConstraint(quelvo.log(x + 4) + quelvo.log(y + 4) >= c["r3"])
    q = c["q"]
    p.setObjective(q[0] * x * x + q[1] * x * y + q[2] * y * y + q[3] * x + q[4] * y)

    def feasible(u, v, tol=1e-6):
        return (math.sin(u) + c["a"] * v >= c["r1"] - tol
                and math.exp(c["b"] * u) + math.exp(c["b"] * v) <= c["r2"] + tol
                and math.log(u + 4) + math.log(v + 4) >= c["r3"] - tol)

    def objective(u, v):
        return q[0] * u * u + q[1] * u * v + q[2] * v * v + q[3] * u + q[4] * v

    return [x, y], feasible, objective


ISSUE_MODEL = {"a": 0.3, "r1": -0.48, "b": 0.4, "r2": 4.78, "r3": 2.52,
               "q": (0.187, 1.24, -0.276, -0.133, 0.764)}


def random_model(seed):
    r = np.random.default_rng(seed)
    return {"a": r.uniform(0.1, 0.6), "r1": r.uniform(-1, 0.2), "b": r.uniform(0.2, 0.6),
            "r2": r.uniform(2.5, 6), "r3": r.uniform(1.5, 2.8), "q": tuple(r.uniform(-1.5, 1.5, 5))}


@pytest.mark.parametrize("model", [ISSUE_MODEL] + [random_model(s) for s in range(12)],
                         ids=["stated"] + [f"seed{s}" for s in range(12)])
def test_every_point_shown_is_integral_feasible_and_better_and_the_answer_is_the_last(model):
    p = quiet()
    cols, feasible, objective = two_integers(p, model)
    seen = watch(p, cols)
    p.optimize()
    points = [(u, v) for u in range(-2, 2) for v in range(-3, 4) if feasible(u, v, -1e-9)]
    if not any(feasible(u, v) for u in range(-2, 2) for v in range(-3, 4)):
        assert p.attributes.solstatus in (SolStatus.INFEASIBLE, SolStatus.NOTFOUND)
        assert not seen
        return
    last = INF
    for (u, v), objval, mipobjval, bound in seen:
        assert (u, v) == (round(u), round(v)) and feasible(u, v)
        assert objval == mipobjval == pytest.approx(objective(u, v), abs=1e-9)
        assert objval < last and bound == -INF
        last = objval
    if points:  # a point strictly inside the rows: the search finds one
        assert seen
    if seen:
        assert p.attributes.solstatus == SolStatus.FEASIBLE
        assert p.getSolution(cols) == pytest.approx(seen[-1][0])
        assert p.attributes.objval == pytest.approx(seen[-1][1])
        assert p.attributes.objval >= min(objective(u, v) for u, v in itertools.product(range(-2, 2), range(-3, 4))
                                          if feasible(u, v)) - 1e-9


def test_the_count_of_solutions_rises_with_each_point_shown():
    p = quiet()
    cols, feasible, objective = two_integers(p, ISSUE_MODEL)
    counts = []
    p.addSlpIntSolCallback(lambda q, d: counts.append(q.attributes.mipsols), None)
    p.optimize()
    assert len(counts) >= 2  # (from (0, 0) and on, every better point)
    assert counts == list(range(1, len(counts) + 1))
