"""Convex QPs whose answer stands on its sides: fixed columns with curvature, columns held at a bound,
equality rows. Optima and multipliers by hand; every algorithm flag (either method first)."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

FLAGS = ["", "b", "d", "p"]
CURVATURES = [1e-4, 1e-3, 0.028, 0.1, 0.3, 1.0, 10.0]


@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("h", CURVATURES)
def test_a_fixed_column_with_curvature_is_optimal(h, flags):
    # x fixed at 0.5, z >= -0.1; min h/2 x^2 + 0.6 z: z = -0.1, objective h/8 - 0.06; reduced costs
    # the gradient (h x, 0.6) = (h/2, 0.6)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, z = p.addVariable(lb=0.5, ub=0.5), p.addVariable(lb=-0.1, ub=quelvo.infinity)
    p.setObjective(0.5 * h * x * x + 0.6 * z)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx([0.5, -0.1], abs=1e-9)
    assert p.attributes.objval == pytest.approx(h / 8 - 0.06, rel=1e-9, abs=1e-12)
    assert p.getRedCosts() == pytest.approx([h / 2, 0.6], rel=1e-7, abs=1e-10)


@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("h", CURVATURES)
def test_fixed_columns_bounds_held_and_equality_rows_keep_their_multipliers(h, flags):
    # x1 fixed at 0.5, 0 <= x2 <= 2, x3 free, x4 >= -0.1;  x2 + x3 = 1, 2 x1 = 1 (a row over the fixed
    # column only); min h/2 x1^2 + h x1 x3 + 1/2 x3^2 + 10 x2 + 0.6 x4.
    # By hand: with x1 = 0.5 and x3 = 1 - x2 the objective's slope in x2 is x2 - h/2 + 9 > 0, so x2 = 0,
    # x3 = 1, x4 = -0.1; objective h/8 + h/2 + 1/2 - 0.06. Gradient (h x1 + h x3, 10, h x1 + x3, 0.6) =
    # (1.5 h, 10, h/2 + 1, 0.6); x3 free: the first row's multiplier y1 = h/2 + 1; d2 = 10 - y1 (> 0 at
    # its lower bound), d4 = 0.6, and x1's gradient shared by d1 + 2 y2 = 1.5 h.
    p = quelvo.problem()
    p.setOutputEnabled(False)
    inf = quelvo.infinity
    x1, x2 = p.addVariable(lb=0.5, ub=0.5), p.addVariable(lb=0, ub=2)
    x3, x4 = p.addVariable(lb=-inf, ub=inf), p.addVariable(lb=-0.1, ub=inf)
    p.addConstraint(x2 + x3 == 1)
    p.addConstraint(2 * x1 == 1)
    p.setObjective(0.5 * h * x1 * x1 + h * x1 * x3 + 0.5 * x3 * x3 + 10 * x2 + 0.6 * x4)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx([0.5, 0.0, 1.0, -0.1], abs=1e-8)
    assert p.attributes.objval == pytest.approx(0.625 * h + 0.44, rel=1e-9)
    y, d = p.getDuals(), p.getRedCosts()
    assert y[0] == pytest.approx(h / 2 + 1, rel=1e-7)
    assert d[1:] == pytest.approx([9 - h / 2, 0.0, 0.6], rel=1e-7, abs=1e-9)
    assert d[0] + 2 * y[1] == pytest.approx(1.5 * h, rel=1e-7, abs=1e-12)


@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("B", [1e4, 1e6, 1e7, 1e10])
def test_an_optimum_on_far_bounds_along_a_flat_direction(B, flags):
    # -B <= x, y <= B; min (x - y)^2 + x: along x = y the objective is x, elsewhere larger, so
    # x = y = -B, objective -B; gradient (1 + 2 (x - y), -2 (x - y)) = (1, 0), the reduced costs
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-B, ub=B), p.addVariable(lb=-B, ub=B)
    p.setObjective((x - y) ** 2 + x)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx([-B, -B], rel=1e-12)
    assert p.attributes.objval == pytest.approx(-B, rel=1e-12)
    assert p.getRedCosts() == pytest.approx([1.0, 0.0], abs=1e-7)


@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("B", [1e4, 1e6, 1e10])
def test_reduced_costs_on_far_bounds_are_the_gradient(B, flags):
    # -B <= x, y <= B; min 1/2 (x - y)^2 + c'x with c < 0: at x = y = B the gradient is c, negative on
    # both upper bounds: the optimum, objective (c1 + c2) B, reduced costs c
    c = np.array([-0.2188, -1.0538])
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-B, ub=B), p.addVariable(lb=-B, ub=B)
    p.setObjective(0.5 * (x - y) ** 2 + c[0] * x + c[1] * y)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx([B, B], rel=1e-12)
    assert p.attributes.objval == pytest.approx(c.sum() * B, rel=1e-12)
    assert p.getRedCosts() == pytest.approx(c, rel=1e-7)


@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("B", [1e4, 1e6, 1e7, 1e10])
def test_a_column_that_leaves_a_far_bound_by_a_little(B, flags):
    # -B <= x, y <= B; min 1/2 (x - y)^2 + 0.5 x - 2 y: along x = y the objective falls as 1.5 x, so
    # y = B; then x - y + 0.5 = 0: x = B - 0.5 (its gradient 0), y's gradient -(x - y) - 2 = -1.5 on its
    # upper bound; objective -1.5 B - 0.125
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-B, ub=B), p.addVariable(lb=-B, ub=B)
    p.setObjective(0.5 * (x - y) ** 2 + 0.5 * x - 2 * y)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    sol = p.getSolution()
    assert sol[1] == B and sol[0] - B == pytest.approx(-0.5, abs=1e-5)
    assert p.attributes.objval == pytest.approx(-1.5 * B - 0.125, rel=1e-14, abs=1e-9)
    assert p.getRedCosts() == pytest.approx([0.0, -1.5], abs=1e-5)
