"""Convex QPs whose rows come in groups nearly multiples of one another (copies of a row with an entry
moved by 1e-9..1e-3 of the row, each copy scaled by one of 1, -1, 2.5, 1e-2, 1e2), every row through
the optimum, columns rescaled by 10^U(-3, 3) (scaled) or 10^U(-2, 2) with the rows by 10^U(-1, 1)
(rescaled), a Hessian of low rank. The interior point method stalls on them 6e-6 and 3e-5 of the
objective above the optimum in every unit it runs in, and no finish from its points reaches it:
before, both ended STOPPED. Lifted through a column per group of such rows, the QP is answered.

Each QP was built about a point x* that meets every row and bound (checked here in exact rationals)
with multipliers of the signs its sides ask for, so that x* is optimal: a claim of optimality needs
an objective no worse than at x*."""
import os
from fractions import Fraction

import numpy as np
import pytest

from test_solve_qp_near_copies_verdicts import answered_optimal, exact_violation

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CASES = ["scaled", "rescaled"]


def case(name):
    return dict(np.load(os.path.join(DATA, f"qp_lifted_rows_{name}.npz")))


@pytest.mark.parametrize("name", CASES)
def test_the_built_point_meets_every_row_and_bound_exactly(name):
    assert exact_violation(case(name), case(name)["xs"]) <= Fraction(1, 10**13)


@pytest.mark.parametrize("name", CASES)
def test_it_is_answered_optimal_no_worse_than_the_built_point(name):
    got, best = answered_optimal(case(name), "")
    assert got <= best + 1e-6 * max(1.0, abs(best))
