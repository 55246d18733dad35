"""Convex mixed-integer QPs whose relaxation is unbounded along a ray: unbounded when the objective's
form does not grow along it (the ray's points, from an integer point, go as low as wished),
infeasible when no integer point holds, and solved when the form grows (the planes bound the ray).
Statuses by hand (each case says why), optima by enumeration."""
import itertools

import pytest

import quelvo as q
from quelvo.enums import MIPStatus, SolStatus, SolveStatus

INF = 1e20
WIDE = 20000  # columns of no cost in [0, 1] that widen the first row


def model(cost, quad, rows, ints, lb=None, ub=None, sense=1, wide=0):
    """Columns x0.. (then `wide` columns of no cost in the first row), q(x) as (i, j, v) entries of
    the form's matrix (x'Qx/2), rows as (coefs, type, rhs)."""
    p = q.problem()
    p.setOutputEnabled(False)
    n = len(cost)
    lb = lb or [0.0] * n
    ub = ub or [INF] * n
    p.addCols(objcoef=list(cost) + [0.0] * wide, lb=list(lb) + [0.0] * wide, ub=list(ub) + [1.0] * wide)
    p.chgColType(list(ints), "I" * len(ints))
    for k, (coefs, rtype, rhs) in enumerate(rows):
        extra = list(range(n, n + wide)) if k == 0 else []
        p.addRows(rtype, [rhs], start=[0], colind=list(range(n)) + extra,
                  rowcoef=list(coefs) + [1.0] * len(extra))
    for i, j, v in quad:
        p.chgMQObj([i], [j], [v])
    p.chgObjSense(sense)
    return p


CASES = {
    # min -x0 + x1^2 over x0 + x1 (+ w) >= 1: x0 = k, x1 = 0 holds and costs -k
    "a column unbounded, its row widened": dict(cost=[-1, 0], quad=[(1, 1, 2)], rows=[([1, 1], "G", 1)], ints=[0],
                                                lb=[0, -INF], wide=WIDE),
    # max x0 - x1^2: the same, maximised
    "maximised": dict(cost=[1, 0], quad=[(1, 1, -2)], rows=[([1, 1], "G", 1)], ints=[0], lb=[0, -INF], sense=-1,
                      wide=WIDE),
    # min -x0 - x1 + (x0 - x1)^2: x0 = x1 = k holds and costs -2k; the form is flat along (1, 1)
    "a flat direction of the form": dict(cost=[-1, -1], quad=[(0, 0, 2), (1, 1, 2), (0, 1, -2)],
                                         rows=[([1, -1], "L", 3)], ints=[0, 1], wide=WIDE),
}


@pytest.mark.parametrize("how", ["optimize", "mipOptimize"])
@pytest.mark.parametrize("path", ["plain", "callback", "mipsearch"])
@pytest.mark.parametrize("name", CASES)
def test_unbounded(name, path, how):
    p = model(**CASES[name])
    if path == "callback":
        p.addOptnodeCallback(lambda prob, data: None, None)
    elif path == "mipsearch":
        p.controls.mipsearch = 1
    getattr(p, how)()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    assert p.attributes.mipstatus == MIPStatus.UNBOUNDED


def test_unbounded_with_a_quadratic_row():
    # min -x0 + x1 with x1^2 + x2^2 <= 4: x0 = k, x1 = x2 = 0 holds and costs -k
    p = model([-1, 1, 0], [], [([1, 0, 0], "G", 0)], [0], lb=[0, -INF, -INF], wide=WIDE)
    x = p.getVariable()
    p.addConstraint(x[1] ** 2 + x[2] ** 2 <= 4)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    assert p.attributes.mipstatus == MIPStatus.UNBOUNDED


def test_unbounded_relaxation_without_an_integer_point():
    # as the first case, with 2 x2 = 1 for an integer x2: no point holds
    c = dict(CASES["a column unbounded, its row widened"])
    c.update(cost=[-1, 0, 0], rows=[([1, 1, 0], "G", 1), ([0, 0, 2], "E", 1)], ints=[0, 2], lb=[0, -INF, -5],
             ub=[INF, INF, 5])
    p = model(**c)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)


@pytest.mark.parametrize("cost,quad", [
    ([-3, 0], [(0, 0, 2), (1, 1, 2)]),                         # x0^2 - 3 x0 + x1^2
    ([-1, -1], [(0, 0, 2.2), (1, 1, 2), (0, 1, -2)]),          # (x0 - x1)^2 + 0.1 x0^2 - x0 - x1
])
def test_the_planes_bound_a_growing_form(cost, quad):
    # the relaxation's first planes leave a ray; the form grows along it. Integer x0, x1 >= 0 in a
    # row x0 + x1 (+ w) >= 0; the form's growth keeps the optimum within [0, 30]^2.
    p = model(cost, quad, [([1, 1], "G", 0)], [0, 1], wide=WIDE)
    p.optimize()

    def f(x):
        return sum(c * v for c, v in zip(cost, x)) + sum(0.5 * v * x[i] * x[j] * (1 if i == j else 2)
                                                        for i, j, v in quad)
    assert p.attributes.objval == pytest.approx(min(f(x) for x in itertools.product(range(31), repeat=2)), abs=1e-6)


@pytest.mark.parametrize("cap", [1e4, 1e8, 1e12])
def test_a_quadratic_row_far_along_the_ray(cap):
    # min -x0 + x1^2 with x0^2 <= cap: the row fails only far along the ray (x0 up), beyond the
    # search's first look at it; the optimum is x0 = sqrt(cap), x1 = 0 (found within the default
    # relative gap, 1e-4: the planes of x1^2 meet it only in the limit)
    p = model([-1, 0], [(1, 1, 2)], [([1, 1], "G", 1)], [0], lb=[0, -INF], wide=WIDE)
    x = p.getVariable()
    p.addConstraint(x[0] ** 2 <= cap)
    p.optimize()
    assert p.attributes.mipstatus == MIPStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(-cap ** 0.5, rel=p.controls.miprelstop)
