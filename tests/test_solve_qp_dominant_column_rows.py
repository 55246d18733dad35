"""Small convex QPs whose rows come in pairs sharing one column of a huge entry (10^3..10^4), each row's other
entries tiny (10^(-2)..1) and on columns of its own: each pair lies within 1e-3 of parallel (each row over its
norm), but only through that column; with it taken out the two rows have nothing in common. Beside them a sparse
LP-like part, a Hessian block on a few columns, some active sides with zero multipliers. Each QP is built around
a point and multipliers meeting the first-order conditions (the costs derived from them), so its optimum is known
by construction. Such pairs no longer keep the primal-dual run off the model (rows nearly copied still do: the
tests of near rows)."""
import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_at_built_optimum, load

sp = pytest.importorskip("scipy.sparse")

INF = np.inf


def dominant_pairs(seed):
    """(P, q, A, rlo, rup, clo, cup, x0): 20-50 rows of 2-6 entries over 10^(+-1), then 3-8 pairs of rows sharing
    a huge entry; 1.5-3 times as many columns, a Hessian block (dense of half rank, or diagonal) on 6 columns;
    x0 optimal by construction"""
    rg = np.random.default_rng(seed)
    m0 = int(rg.integers(20, 50))
    pairs = int(rg.integers(3, 9))
    m = m0 + 2 * pairs
    n = int(m * rg.uniform(1.5, 3.0))
    rows, cols, vals = [], [], []
    for j in range(n):
        for i in rg.choice(m0, int(rg.integers(2, 7)), replace=False):
            rows.append(i), cols.append(j), vals.append(rg.choice([-1.0, 1.0]) * 10 ** rg.uniform(-1, 1))
    for p in range(pairs):
        c = int(rg.integers(n))
        huge = 10 ** rg.uniform(3, 4)
        own = rg.permutation(np.setdiff1d(np.arange(n), [c]))[:8]
        for r, part in ((m0 + 2 * p, own[:4]), (m0 + 2 * p + 1, own[4:])):
            rows.append(r), cols.append(c), vals.append(huge * (1 if r % 2 == 0 else rg.choice([-1.0, 1.0])))
            for j in part:
                rows.append(r), cols.append(int(j)), vals.append(rg.choice([-1.0, 1.0]) * 10 ** rg.uniform(-2, 0))
    A = sp.csc_matrix((vals, (rows, cols)), shape=(m, n))
    A.sum_duplicates()
    kind = rg.choice(3, n, p=[0.7, 0.2, 0.1])
    quad = rg.choice(n, 6, replace=False)
    kind[(kind == 2) & ~np.isin(np.arange(n), quad)] = 0
    clo = np.where(kind == 2, -INF, 0.0)
    cup = np.where(kind == 1, rg.uniform(1, 100, n), INF)
    at_lo = (rg.uniform(size=n) < 0.5) & (kind != 2)
    at_up = (kind == 1) & ~at_lo & (rg.uniform(size=n) < 0.3)
    x0 = np.where(at_lo, 0.0, np.where(at_up, cup, np.minimum(rg.uniform(0.5, 10.0, n), 0.5 * cup)))
    if rg.integers(0, 2):
        B = rg.standard_normal((3, 6))
        block = B.T @ B
    else:
        block = np.diag(rg.uniform(0.1, 10, 6))
    P = sp.lil_matrix((n, n))
    P[np.ix_(quad, quad)] = block
    P = P.tocsc()
    ax = A @ x0
    rtype = rg.choice(4, m, p=[0.4, 0.3, 0.2, 0.1])  # E, L, G, R
    tight = rg.uniform(size=m) < 0.6
    slack = np.where(tight, 0.0, rg.uniform(0.1, 10, m))
    rlo = np.where(rtype == 0, ax, np.where(rtype == 1, -INF, np.where(rtype == 2, ax - slack, ax - slack - 5)))
    rup = np.where(rtype == 0, ax, np.where(rtype == 1, ax + slack, np.where(rtype == 2, INF, ax + slack)))
    mag = np.where(rg.uniform(size=m) < float(rg.choice([0.0, 0.3])), 0.0, rg.uniform(0.1, 10, m))
    act_lo = tight & (rtype == 2)
    act_up = tight & ((rtype == 1) | (rtype == 3))
    y = np.where(rtype == 0, rg.choice([-1.0, 1.0], m) * mag, np.where(act_lo, mag, np.where(act_up, -mag, 0.0)))
    z = np.where(at_lo, rg.uniform(0.1, 10, n), np.where(at_up, -rg.uniform(0.1, 10, n), 0.0))
    q = A.T @ y + z - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0


def parallel_pairs(A, near):
    """the number of row pairs within near of parallel, each row over its norm, up to sign"""
    R = A.toarray()
    R = R / np.linalg.norm(R, axis=1)[:, None]
    G = np.abs(R @ R.T)
    return int(((np.sqrt(np.maximum(2 - 2 * G, 0)) <= near) & ~np.eye(len(R), dtype=bool)).sum() // 2)


@pytest.mark.parametrize("seed", range(10))
def test_optimal_at_the_built_optimum(seed):
    P, q, A, rlo, rup, clo, cup, x0 = dominant_pairs(seed)
    assert parallel_pairs(A, 1e-3) >= 3  # (the shape holds: pairs as near as nearly copied rows)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_at_built_optimum(np.array(p.getSolution()), P, q, A, rlo, rup, clo, cup, x0)
