"""Convex QPs with rows nearly parallel to one another, both rows of a pair held at the optimum.

Each QP was built about a point x* that meets every row and bound (checked here in exact rationals): a
claim of optimality needs a point within the rows and bounds (1e-6 relative to max(1, |side|)) whose
objective is no worse than at x*, to 1e-6 of it.

- pairs_held: 200 columns, 152 rows (rows in groups of two or three, an entry moved by 1e-9..1e-3 of
  the row, most of them through x*), a Hessian of full rank. The active set's system at the optimum is
  too ill-conditioned to solve to its target: a last point's descent took such an inexact solution
  (multipliers of 1e5, its point 3e-3 from x* along a direction the held rows barely see) where its
  first-order errors weighed 2.3e-6 of the objective, and the answer was reported optimal 1.1e-6 of
  the objective above x*.
- scaled_copy: 32 columns (scaled by 10^U(-3, 3)), 20 rows (scaled by 10^U(-4, 4)), among them an
  equality row 6e-7 times an inequality row held with it on the columns left free. The equality row
  was solved for both: its residual of 5e-12, far within its tolerance, crossed the other row by
  1.08e-6 of its side of 7.6, and that point was reported optimal.
"""
import math
import os
from fractions import Fraction

import numpy as np
import pytest

from test_solve_qp_near_copies_verdicts import exact_violation, load, objective

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
NAMES = ["pairs_held", "scaled_copy"]


def case(name):
    return dict(np.load(os.path.join(DATA, f"qp_near_rows_{name}.npz")))


def violation(d, x):
    """The largest violation of a row or bound at x, relative to max(1, |side|)."""
    w = 0.0
    for v, lo, up in ((d["A"] @ x, d["rlo"], d["rup"]), (x, d["clo"], d["cup"])):
        for vi, li, ui in zip(v, lo, up):
            if math.isfinite(li):
                w = max(w, (li - vi) / max(1.0, abs(li)))
            if math.isfinite(ui):
                w = max(w, (vi - ui) / max(1.0, abs(ui)))
    return w


@pytest.mark.parametrize("name", NAMES)
def test_the_built_point_meets_every_row_and_bound_exactly(name):
    assert exact_violation(case(name), case(name)["xs"]) <= Fraction(1, 10**13)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("name", NAMES)
def test_the_optimal_claim_is_within_the_rows_and_no_worse_than_the_built_point(name, flags):
    d = case(name)
    p = load(d)
    status = p.optimize(flags)
    assert status[1].name == "OPTIMAL"
    x = np.array(p.getSolution())
    assert violation(d, x) <= 1e-6
    best = objective(d, d["xs"])
    assert objective(d, x) <= best + 1e-6 * max(1.0, abs(best))
