"""Sparse LP-like convex QPs with a Hessian block on a few columns (the Q-netlib shape), rows' entries over up to six
decades and more sides held at the optimum than columns, some of them with zero multipliers: the primal-dual
method's factor (no pivoting) breaks down now and then near the optimum. Made again with its regularisation raised
for that step alone, the run answers in a few dozen steps; it used to end there, and the filter method's run after
it took 69-395 steps on these seeds. Each QP is built around a point and multipliers meeting the first-order
conditions (the costs derived from them), so its optimum is known by construction."""
import math

import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

sp = pytest.importorskip("scipy.sparse")

STEPS = 50


def lp_like_with_block(seed):
    """(P, q, A, rlo, rup, clo, cup, x0): 100-1,500 rows, 1.2-4 times as many columns of 2-6 entries each over
    10^(+-1..3), a Hessian block (dense B'B of half rank, or diagonal) on 10-100 columns; columns at a lower bound
    of 0, boxed or free (only quadratic ones), rows equations or one- or two-sided; x0 optimal by construction"""
    rg = np.random.default_rng(seed)
    m = int(rg.integers(100, 1500))
    n = int(m * rg.uniform(1.2, 4.0))
    spread = float(rg.choice([1.0, 2.0, 3.0]))
    degenerate = float(rg.choice([0.0, 0.3, 0.8]))
    dense = bool(rg.integers(0, 2))
    k = int(rg.choice([10, 40, 100]))
    rng = np.random.default_rng(seed)
    per = rng.integers(2, 7, n)
    cols = np.repeat(np.arange(n), per)
    rows = rng.integers(0, m, cols.size)
    vals = rng.choice([-1.0, 1.0], cols.size) * 10 ** rng.uniform(-spread, spread, cols.size)
    unit = rng.uniform(size=cols.size) < 0.4
    vals[unit] = np.sign(vals[unit])
    A = sp.csc_matrix((vals, (rows, cols)), shape=(m, n))
    A.sum_duplicates()
    kind = rng.choice(3, n, p=[0.7, 0.2, 0.1])
    quad = rng.choice(n, k, replace=False)
    isq = np.zeros(n, bool)
    isq[quad] = True
    kind[(kind == 2) & ~isq] = 0
    clo = np.where(kind == 2, -math.inf, 0.0)
    cup = np.where(kind == 1, rng.uniform(1, 100, n), math.inf)
    at_lo = (rng.uniform(size=n) < 0.5) & (kind != 2)
    at_up = (kind == 1) & ~at_lo & (rng.uniform(size=n) < 0.3)
    x0 = np.where(at_lo, 0.0, np.where(at_up, cup, np.minimum(rng.uniform(0.5, 10.0, n), 0.5 * cup)))
    if dense:
        B = rng.standard_normal((k // 2, k))
        Pk = B.T @ B
    else:
        Pk = np.diag(rng.uniform(0.1, 10, k))
    P = sp.csc_matrix((n, n)).tolil()
    P[np.ix_(quad, quad)] = Pk
    P = P.tocsc()
    ax = A @ x0
    rtype = rng.choice(4, m, p=[0.4, 0.3, 0.2, 0.1])  # equation, <=, >=, range
    tight = rng.uniform(size=m) < 0.6
    slack = np.where(tight, 0.0, rng.uniform(0.1, 10, m))
    rlo = np.where(rtype == 0, ax, np.where(rtype == 1, -math.inf, np.where(rtype == 2, ax - slack, ax - slack - 5)))
    rup = np.where(rtype == 0, ax, np.where(rtype == 1, ax + slack, np.where(rtype == 2, math.inf, ax + slack)))
    # multipliers of the sides' signs (> 0 at a lower side), zero on a share of the active ones
    mag = np.where(rng.uniform(size=m) < degenerate, 0.0, rng.uniform(0.1, 10, m))
    act_lo = tight & (rtype == 2)
    act_up = tight & ((rtype == 1) | (rtype == 3))
    y = np.where(rtype == 0, rng.choice([-1.0, 1.0], m) * mag, np.where(act_lo, mag, np.where(act_up, -mag, 0.0)))
    zmag = np.where(rng.uniform(size=n) < degenerate, 0.0, rng.uniform(0.1, 10, n))
    z = np.where(at_lo, zmag, np.where(at_up, -zmag, 0.0))
    q = A.T @ y + z - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0


@pytest.mark.parametrize("seed", [114, 137])
def test_answered_at_the_built_optimum_by_the_primal_dual_run(seed):
    P, q, A, rlo, rup, clo, cup, x0 = lp_like_with_block(seed)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-7, abs=1e-7)
    assert p.getAttrib("bariter") <= STEPS
