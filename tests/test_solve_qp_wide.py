"""LP-plus-block convex QPs whose row coefficients spread over six to eight decades (1e-3..1e3, 1e-4..1e4) reach
the optimum they were built around. Each QP is built from a first-order point chosen first: x0 with columns at
their bounds or inside, rows tight or slack, multipliers y0, z0 of the signs of the sides they hold (some tight
sides with a zero multiplier: no strict complementarity), a positive semidefinite Hessian on a few columns, and
the costs set to q = A'y0 + z0 - P x0; the construction is checked here in NumPy, so the optimum's objective is
known independently of the solver. Rows mix unit coefficients with ones over many decades, the shape on which the
interior point method's steps and the exact finish on the active set are badly scaled."""
import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import load

sp = pytest.importorskip("scipy.sparse")


def wide(seed, m, n, k, spread, degenerate):
    """(P, q, A, rlo, rup, clo, cup, x0, y0, z0): minimise 0.5 x'Px + q'x over rlo <= Ax <= rup, clo <= x <= cup,
    (x0, y0, z0) a first-order point; A's entries +-10^U(-spread, spread), 40 % of them +-1."""
    rng = np.random.default_rng(seed)
    per = rng.integers(2, 7, n)
    cols = np.repeat(np.arange(n), per)
    rows = rng.integers(0, m, cols.size)
    vals = rng.choice([-1.0, 1.0], cols.size) * 10.0 ** rng.uniform(-spread, spread, cols.size)
    unit = rng.random(cols.size) < 0.4
    vals[unit] = np.sign(vals[unit])
    A = sp.csc_matrix((vals, (rows, cols)), shape=(m, n))
    A.sum_duplicates()
    A.eliminate_zeros()
    quad = rng.choice(n, k, replace=False)
    kind = rng.choice(3, n, p=[0.7, 0.2, 0.1])  # 0: x >= 0, 1: boxed, 2: free (only quadratic columns)
    isq = np.zeros(n, bool)
    isq[quad] = True
    kind[(kind == 2) & ~isq] = 0
    clo = np.where(kind == 2, -np.inf, 0.0)
    cup = np.where(kind == 1, rng.uniform(1, 100, n), np.inf)
    at_lo = (rng.random(n) < 0.5) & (kind != 2)
    at_up = (kind == 1) & ~at_lo & (rng.random(n) < 0.3)
    x0 = np.where(at_lo, 0.0, np.where(at_up, cup, np.minimum(rng.uniform(0.5, 10.0, n), 0.5 * cup)))
    B = rng.standard_normal((k // 2, k))
    P = sp.lil_matrix((n, n))
    P[np.ix_(quad, quad)] = B.T @ B
    P = sp.csc_matrix(P)
    ax = A @ x0
    rtype = rng.choice(4, m, p=[0.4, 0.3, 0.2, 0.1])  # equal, <=, >=, ranged
    tight = rng.random(m) < 0.6
    slack = np.where(tight, 0.0, rng.uniform(0.1, 10, m))
    rlo = np.select([rtype == 0, rtype == 1, rtype == 2], [ax, -np.inf, ax - slack], ax - slack - 5)
    rup = np.select([rtype == 0, rtype == 1, rtype == 2], [ax, ax + slack, np.inf], ax + slack)
    mag = np.where(rng.random(m) < degenerate, 0.0, rng.uniform(0.1, 10, m))
    act_lo = tight & (rtype == 2)
    act_up = tight & ((rtype == 1) | (rtype == 3))
    y0 = np.where(rtype == 0, rng.choice([-1.0, 1.0], m) * mag, np.where(act_lo, mag, np.where(act_up, -mag, 0.0)))
    zmag = np.where(rng.random(n) < degenerate, 0.0, rng.uniform(0.1, 10, n))
    z0 = np.where(at_lo, zmag, np.where(at_up, -zmag, 0.0))
    q = A.T @ y0 + z0 - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0, y0, z0


def assert_built_point(P, q, A, rlo, rup, clo, cup, x0, y0, z0):
    """(x0, y0, z0) meets the first-order conditions of the convex QP, so x0 is optimal."""
    ax = A @ x0
    assert (ax >= rlo - 1e-9 * (1 + abs(ax))).all() and (ax <= rup + 1e-9 * (1 + abs(ax))).all()
    assert (x0 >= clo).all() and (x0 <= cup).all()
    assert np.allclose(q + P @ x0 - A.T @ y0 - z0, 0, atol=1e-9 * (1 + abs(q).max()))
    assert np.all(np.where(y0 > 0, np.isclose(ax, rlo), True)) and np.all(np.where(y0 < 0, np.isclose(ax, rup), True))
    assert np.all(np.where(z0 > 0, x0 == clo, True)) and np.all(np.where(z0 < 0, x0 == cup, True))
    assert np.linalg.eigvalsh(P.toarray()).min() >= -1e-9


@pytest.mark.parametrize(
    "seed, m, n, k, spread, degenerate",
    [
        (0, 100, 250, 10, 3.0, 0.3),
        (4, 100, 250, 10, 4.0, 0.3),
        (7, 120, 300, 20, 4.0, 0.8),
        # the interior point method's factor loses its accuracy on the way (refinement diverging): its
        # steps broke the rows, and the answer finished from its last point lay 4.9e-6 above the optimum
        (4, 300, 700, 5, 4.0, 0.3),
        # unpivoted factors of its Newton systems broke down (pivots of exactly 0, a wrong inertia), and
        # the Hessian's shift that mended them held its flat directions to crawling steps: no answer
        # within 60 s
        (137, 787, 1550, 10, 3.0, 0.8),
        # answers called optimal 8.3e-5, 1.6e-5 and 2.3e-6 above the optimum: last points of runs whose
        # columns ran off far along flat directions, finished there with residuals that times those
        # columns moved the objective
        (57, 300, 700, 5, 4.0, 0.3),
        (3, 120, 300, 20, 4.0, 0.8),
        (105, 200, 450, 8, 3.5, 0.5),
    ],
)
def test_wide_rows_reach_the_built_optimum(seed, m, n, k, spread, degenerate):
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = wide(seed, m, n, k, spread, degenerate)
    assert abs(A.data).max() / abs(A.data).min() >= 10 ** (2 * spread - 0.5)  # the decades the rows span
    assert_built_point(P, q, A, rlo, rup, clo, cup, x0, y0, z0)
    f0 = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    p.controls.timelimit = 60
    assert p.optimize("") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = 0.5 * x @ (P @ x) + q @ x
    assert abs(f - f0) <= 1e-6 * max(1.0, abs(f0))
    ax = A @ x
    tol = lambda v: 1e-6 * (1 + np.where(np.isfinite(v), abs(v), 0))  # noqa: E731
    assert (ax >= rlo - tol(rlo)).all() and (ax <= rup + tol(rup)).all()
    assert (x >= clo - tol(clo)).all() and (x <= cup + tol(cup)).all()
