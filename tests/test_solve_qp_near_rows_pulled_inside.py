"""A convex QP whose rows come in groups nearly multiples of one another (copies of a row with an entry
moved by 1e-9..1e-3 of the row, columns rescaled by 10^U(-3, 3)), 65 columns and 51 rows, every row
through the optimum. Every method's run ends without an answer, and each last point lies 1.5e-6 or
more off the rows, beyond the tolerance of 1e-6: it ended FAILED with no point. A point that meets
the rows is kept now (not called optimal unless it is).

The QP was built about a point x* that meets every row and bound (checked here in exact rationals)
with multipliers of the signs its sides ask for, so that x* is optimal."""
import math
from fractions import Fraction
import os

import numpy as np

from test_solve_qp_near_copies_verdicts import exact_violation, load, objective

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "qp_near_rows_pulled_inside.npz")


def case():
    return dict(np.load(DATA))


def absolute_violation(d, x):
    """The largest violation of a row or bound at x, absolute."""
    w = 0.0
    for v, lo, up in ((d["A"] @ x, d["rlo"], d["rup"]), (x, d["clo"], d["cup"])):
        for vi, li, ui in zip(v, lo, up):
            if math.isfinite(li):
                w = max(w, li - vi)
            if math.isfinite(ui):
                w = max(w, vi - ui)
    return w


def test_the_built_point_meets_every_row_and_bound_exactly():
    assert exact_violation(case(), case()["xs"]) <= Fraction(1, 10**13)


def test_a_point_meeting_the_rows_is_kept_and_no_better_than_the_optimum():
    d = case()
    p = load(d)
    status = p.optimize("")
    assert status[1].name in ("OPTIMAL", "FEASIBLE")
    x = np.array(p.getSolution())
    assert absolute_violation(d, x) <= 1e-6
    best = objective(d, d["xs"])
    got = objective(d, x)
    assert got >= best - 1e-6 * max(1.0, abs(best))
    if status[1].name == "OPTIMAL":
        assert got <= best + 1e-6 * max(1.0, abs(best))
