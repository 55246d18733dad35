"""Degenerate LP-like convex QPs (every column boxed, forcing rows, a Hessian on a few columns) built around a
first-order point known by construction (tests/test_solve_qp_degenerate_lp.py) are answered by the primal-dual
predictor-corrector run first on convex QPs, in a few dozen steps: the filter interior point method before it
took 73-199 steps on these seeds (its first steps cut short by the columns' bounds). Its points lie near the
centre of a face of optimal points, whose own face the finish solves from the point."""
import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order as assert_first_order_checked
from test_solve_qp_checked import load
from test_solve_qp_degenerate_lp import assert_first_order, degenerate_lp_like

STEPS = 40
STEPS_CURVED = 16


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



def curved_box_qp(seed, n=400):
    """CVXQP's shape: a Hessian B'DB over all columns (rows of B of three entries, D up to n), 3n/4 equations of
    three entries met at a point inside the box [0.1, 10], costs of n's size"""
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    m = 3 * n // 4
    cols = np.stack([rng.choice(n, 3, replace=False) for _ in range(n)])
    B = sp.csr_matrix((rng.uniform(0.5, 2.0, 3 * n), (np.repeat(np.arange(n), 3), cols.ravel())), shape=(n, n))
    P = sp.csc_matrix(B.T @ sp.diags(rng.uniform(1, n, n)) @ B)
    rows = np.stack([rng.choice(n, 3, replace=False) for _ in range(m)])
    A = sp.csc_matrix((np.tile([1.0, 2.0, 3.0], m), (np.repeat(np.arange(m), 3), rows.ravel())), shape=(m, n))
    b = A @ rng.uniform(0.1, 10.0, n)
    return P, rng.standard_normal(n) * n, A, b, b.copy(), np.full(n, 0.1), np.full(n, 10.0)


@pytest.mark.parametrize("seed", range(6))
def test_a_qp_curved_on_every_column_in_a_box_is_answered_within_few_steps(seed):
    """its least-squares start lies far outside the box: the multipliers started from the reduced costs with the
    columns moved into it (from those at the start itself, of its distance's size, 19-27 steps)"""
    P, q, A, rlo, rup, clo, cup = curved_box_qp(seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order_checked(p, P, q, A, rlo, rup, clo, cup)
    assert p.getAttrib("bariter") <= STEPS_CURVED
