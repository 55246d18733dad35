"""Degenerate LP-like convex QPs (every column boxed, forcing rows, a Hessian on a few columns) built around a
first-order point known by construction (tests/test_solve_qp_degenerate_lp.py) are answered by the primal-dual
predictor-corrector run first on convex QPs, in a few dozen steps: the filter interior point method before it
took 73-199 steps on these seeds (its first steps cut short by the columns' bounds). Its points lie near the
centre of a face of optimal points, whose own face the finish solves from the point."""
import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import load
from test_solve_qp_degenerate_lp import assert_first_order, degenerate_lp_like

STEPS = 40


@pytest.mark.parametrize("seed", range(40, 52))
def test_lp_like_qp_answered_within_few_steps(seed):
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = degenerate_lp_like(seed)
    assert_first_order(P, q, A, rlo, rup, clo, cup, x0, y0, z0)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert (A @ x >= rlo - 1e-6).all() and (A @ x <= rup + 1e-6).all()
    assert (x >= clo - 1e-6).all() and (x <= cup + 1e-6).all()
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    assert p.getAttrib("bariter") <= STEPS
