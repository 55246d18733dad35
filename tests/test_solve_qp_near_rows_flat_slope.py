"""A convex QP whose rows come with nearly parallel copies (an entry moved by 1e-9..1e-3 of the row), its
columns scaled by 10^U(-3, 3) and its objective by 1.1e-6, and a Hessian of rank one: its optimal face
is reached along a flat direction whose slope is 2e-8 of the costs' terms. The interior point
method's answer, finished on its active set, passed the default test 2.9e6 out along that direction,
3e-4 of the objective above the optimum; the strict test refused it, and the solve ended STOPPED with
that point. Finished again from there under the strict test, it is answered at the optimum.

x* (the point the QP was built about) meets every row and bound in exact rationals, and the first-order
conditions hold there: multipliers of the right signs on the sides it holds (found by bounded least
squares) leave a stationarity residual at rounding. So x* is optimal, and a claim must come within
1e-6 of its objective relative to that objective (|f*| = 2e-5, where 1e-6 absolute would pass the
point refused before)."""
import math
import os
from fractions import Fraction

import numpy as np
import pytest
from scipy.optimize import lsq_linear

from test_solve_qp_near_copies_verdicts import answered_optimal, exact_violation

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "qp_near_rows_tiny_slope.npz")


def case():
    return dict(np.load(DATA))


def hessian(d):
    n = len(d["q"])
    P = np.zeros((n, n))
    for i, j, v in zip(d["qrow"], d["qcol"], d["qval"]):
        P[i, j] += v
        if i != j:
            P[j, i] += v
    return P


def test_the_built_point_is_feasible_in_exact_rationals_and_stationary():
    d = case()
    xs = d["xs"]
    assert exact_violation(d, xs) <= Fraction(1, 10**13)
    # gradient = A_W'y + z with y >= 0 on rows at their lower side, <= 0 at their upper, free on
    # equality rows; the same for z on the bounds x* stands on
    g = hessian(d) @ xs + d["q"]
    near = lambda v, s: math.isfinite(s) and abs(v - s) <= 1e-9 * (1 + abs(s))
    cols, lo, up = [], [], []
    for v, rlo, rup, vec in ((d["A"] @ xs, d["rlo"], d["rup"], d["A"]), (xs, d["clo"], d["cup"], np.eye(len(xs)))):
        for i in range(len(v)):
            at_lo, at_up = near(v[i], rlo[i]), near(v[i], rup[i])
            if at_lo or at_up:
                cols.append(vec[i])
                lo.append(-np.inf if at_up else 0.0)
                up.append(np.inf if at_lo else 0.0)
    M = np.array(cols).T
    M = M / np.linalg.norm(M, axis=0)  # (positive column scales: the signs' bounds stand)
    fit = lsq_linear(M, g, bounds=(lo, up), method="bvls", tol=1e-15)
    assert np.abs(M @ fit.x - g).max() <= 1e-9 * np.abs(g).max()


@pytest.mark.parametrize("flags", ["", "d"])
def test_it_is_answered_optimal_at_the_built_points_objective(flags):
    got, best = answered_optimal(case(), flags)
    assert abs(got - best) <= 1e-6 * abs(best)
