"""Convex QPs whose rows come in nearly parallel pairs (an entry moved by 1e-9..1e-3 of the row), both
rows of a pair held at the optimum (columns rescaled by 10^U(-3, 3) or not): the interior point
method stalls short of the optimum on them, and the exact finish on the active sets its points show
fails (nearly dependent held rows). Before, such QPs ended without an answer.

Each QP was built about a point x* that meets every row and bound (checked here in exact rationals):
a claim of optimality needs an objective no worse than at x*.

- square: 41 columns, 41 rows (equality rows among them), a Hessian of low rank; answered by the
  descent from the stalled point once the nearly dependent held rows are set off.
- low_rank: 110 columns, 95 rows, columns as built (not rescaled), a Hessian of low rank; answered
  from the point where the interior point method stalled.
- rank_one: 41 columns scaled by 10^U(-3, 3), 18 rows (every one held at x*, more than the 13 columns
  free there), a Hessian of rank one; scaled_low_rank: 69 columns, 42 rows, a Hessian of rank 15.
  Their active sets' systems hold rows nearly copies of one another (the held rows' singular values
  down to 1e-10 and 1e-9 of the largest), which no solve resolved: the descents from the stalled points answer once such rows
  are solved as their differences from the rows they nearly copy (before, STOPPED 1.6e-7 and 3e-8
  of the objective above the optimum)."""
import os
from fractions import Fraction

import numpy as np
import pytest

from test_solve_qp_near_copies_verdicts import answered_optimal, exact_violation

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CASES = ["square", "low_rank", "rank_one", "scaled_low_rank"]


def case(name):
    return dict(np.load(os.path.join(DATA, f"qp_near_pairs_{name}.npz")))


@pytest.mark.parametrize("name", CASES)
def test_the_built_point_meets_every_row_and_bound_exactly(name):
    assert exact_violation(case(name), case(name)["xs"]) <= Fraction(1, 10**13)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("name", CASES)
def test_it_is_answered_optimal_no_worse_than_the_built_point(name, flags):
    got, best = answered_optimal(case(name), flags)
    assert got <= best + 1e-6 * max(1.0, abs(best))
