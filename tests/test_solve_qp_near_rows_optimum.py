"""Convex QPs with rows nearly parallel to one another, several of them held at the optimum.

Each QP was built about a point x* that meets every row and bound (checked here in exact rationals):
a claim of optimality therefore needs an objective no worse than at x*. Near copies of a held row
(an entry moved by 1e-9..1e-3 of the row) give the held rows multipliers of 1e6 to 1e10 where single
rows would need 10: before, a point that broke an equality row by 1e-10 (well within the tolerance)
was taken with such a multiplier, 2e-6 to 5e-6 of the objective above x*; another, 1e5 out along a
direction of next to no curvature where x* lies within 100, was taken 5e-5 above it.

- equality_held: 29 columns scaled by 10^U(-3, 3), 17 rows, a diagonal Hessian.
- columns_scaled: 135 columns scaled by 10^U(-3, 3), 95 rows, a full Hessian.
- rows_scaled: 65 columns and 8 rows scaled by 10^U(-3, 3) and 10^U(-4, 4), a full Hessian.
- far_valley: 67 columns and 19 rows scaled by 10^U(-2, 2) and 10^U(-4, 4), a Hessian of low rank;
  the answer may come without the claim, never with it at a worse point.
- small_objective: 102 columns scaled by 10^U(-3, 3), 75 rows, the objective scaled by 1.3e-5 (its
  optimum -0.0058): its finish breaks an equality row by 3e-10 with a multiplier of 18, 8e-7 of the
  objective, and the check may refuse it: the interior point method's point, which meets the rows,
  is kept then (dropped, the solve ended FAILED without a point)."""
import os
from fractions import Fraction

import numpy as np
import pytest

from test_solve_qp_near_copies_verdicts import exact_violation, load, objective, worst_violation

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
# what each must end with: "optimal" the claim, "point" a point with or without it, "any" no wrong claim
CASES = {"equality_held": "optimal", "columns_scaled": "optimal", "rows_scaled": "optimal", "far_valley": "any",
         "small_objective": "point"}


def case(name):
    return dict(np.load(os.path.join(DATA, f"qp_near_rows_{name}.npz")))


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_built_point_meets_every_row_and_bound_exactly(name):
    assert exact_violation(case(name), case(name)["xs"]) <= Fraction(1, 10**13)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("name", sorted(CASES))
def test_an_optimal_claim_is_no_worse_than_the_built_point(name, flags):
    d = case(name)
    p = load(d)
    status = p.optimize(flags)
    if CASES[name] == "optimal":
        assert status[1].name == "OPTIMAL"
    if CASES[name] == "point":
        assert status[1].name in ("OPTIMAL", "FEASIBLE")
    assert status[1].name in ("OPTIMAL", "FEASIBLE", "NOTFOUND")
    if status[1].name == "NOTFOUND":
        return
    x = np.array(p.getSolution())
    assert worst_violation(d, x) <= 1e-6
    if status[1].name == "OPTIMAL":
        best = objective(d, d["xs"])
        assert objective(d, x) <= best + 1e-6 * max(1.0, abs(best))
