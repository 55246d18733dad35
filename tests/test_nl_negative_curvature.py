"""A stationary start where the Hessian (on the rows' null space) has a negative eigenvalue: the
first-order conditions hold there, but it is no local minimum. Every method the controls can choose
(automatic, the linearisation with and without its curvature model, the Newton method, the interior
point method) leaves it along the direction of negative curvature before judging it. Optima by hand."""
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

METHODS = [-1, 0, 1, 2, 3]


def solve(build, model):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y, start = build(p)
    p.nlpSetInitVal([x, y], start)
    p.controls.qslp_hessian = model
    p.optimize()
    return p, x, y


def free(p):
    x, y = p.addVariable(lb=-quelvo.infinity), p.addVariable(lb=-quelvo.infinity)
    p.setObjective(-x ** 2 - 2 * y ** 2)
    return x, y, [0, 0]


def box(p):
    x, y = p.addVariable(lb=-1, ub=1), p.addVariable(lb=-1, ub=1)
    p.setObjective(-x ** 2 - 2 * y ** 2)
    return x, y, [0, 0]


def on_a_row(p):
    # -x^2 - y^2 on x + y = 1 in [-2, 2]^2: stationary at (1/2, 1/2) (multiplier -1), concave along
    # the row; the least value -5 at (2, -1) and (-1, 2)
    x, y = p.addVariable(lb=-2, ub=2), p.addVariable(lb=-2, ub=2)
    p.addConstraint(x + y == 1)
    p.setObjective(-x ** 2 - y ** 2)
    return x, y, [0.5, 0.5]


@pytest.mark.parametrize("model", METHODS)
def test_a_stationary_start_over_free_columns_is_unbounded(model):
    # -x^2 - 2 y^2 falls without bound along any direction from (0, 0), where its gradient is 0
    p, x, y = solve(free, model)
    assert p.attributes.solvestatus == SolveStatus.COMPLETED
    assert p.attributes.solstatus == SolStatus.UNBOUNDED


@pytest.mark.parametrize("model", METHODS)
@pytest.mark.parametrize("build, fstar, corners", [
    (box, -3.0, [(a, b) for a in (-1, 1) for b in (-1, 1)]),
    (on_a_row, -5.0, [(2, -1), (-1, 2)]),
])
def test_a_stationary_start_is_left_for_the_least_value(build, fstar, corners, model):
    p, x, y = solve(build, model)
    assert p.attributes.solvestatus == SolveStatus.COMPLETED
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(fstar, abs=1e-7)
    v = p.getSolution([x, y])
    assert min(max(abs(v[0] - a), abs(v[1] - b)) for a, b in corners) <= 1e-6


def pairs_on_their_bounds(n):
    """-sum (x_2i - x_2i+1)^2 over [0, 1]^n from 0: every bound there active with a multiplier of 0, the
    Hessian's directions of negative curvature (1, -1) leave the box either way, their parts within it
    ((1, 0) and (0, 1)) do not; the least value -n / 2 at a corner with x_2i + x_2i+1 = 1."""
    def build(p):
        x = [p.addVariable(lb=0, ub=1) for _ in range(n)]
        p.setObjective(-quelvo.Sum((x[2 * i] - x[2 * i + 1]) ** 2 for i in range(n // 2)))
        p.nlpSetInitVal(x, [0.0] * n)
        return x, -n / 2
    return build


@pytest.mark.parametrize("model", METHODS)
@pytest.mark.parametrize("n", [2, 20, 150])
def test_a_start_on_bounds_that_hold_nothing_is_left_inwards(n, model):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, fstar = pairs_on_their_bounds(n)(p)
    p.controls.qslp_hessian = model
    p.optimize()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(fstar, abs=1e-7)
    v = p.getSolution(x)
    assert all(abs(v[2 * i] + v[2 * i + 1] - 1) <= 1e-6 and abs(v[2 * i] - v[2 * i + 1]) >= 1 - 1e-6
               for i in range(n // 2))
