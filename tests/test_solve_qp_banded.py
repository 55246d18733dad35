"""Large convex QPs of a banded Hessian with equality rows over scattered columns and bounds far from the
optimum: the optimum solves the KKT system P x + q = A' y, A x = b (solved here by the range-space method over SciPy's
banded Cholesky factor of P, independently of quelvo) and lies inside the bounds."""
import numpy as np
import pytest
import scipy.linalg as sla
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def banded_qp(n, half, m, per_row, seed):
    rng = np.random.default_rng(seed)
    # P = B B' + 1e-3 I with B lower banded: positive definite, 2 half + 1 diagonals
    B = sp.diags([rng.uniform(-1, 1, n - k) for k in range(half + 1)], [-k for k in range(half + 1)], format="csc")
    P = (B @ B.T + 1e-3 * sp.identity(n)).tocsc()
    q = rng.normal(size=n) * 10
    A = sp.csc_matrix((rng.uniform(-1, 1, m * per_row), (np.repeat(np.arange(m), per_row),
                                                          rng.integers(0, n, size=m * per_row))), shape=(m, n))
    b = A @ rng.uniform(-1, 1, n)
    return P, q, A, b


def test_banded_hessian_with_scattered_equality_rows():
    n, half, m = 20000, 20, 200
    P, q, A, b = banded_qp(n, half, m, 20, seed=half)
    # P's upper band by diagonals for its banded Cholesky factor; x = P^-1 (A' y - q) with
    # (A P^-1 A') y = b + A P^-1 q
    band = 2 * half
    ab = np.zeros((band + 1, n))
    for k in range(band + 1):
        ab[band - k, k:] = P.diagonal(k)
    c = sla.cholesky_banded(ab)
    pinv_at = sla.cho_solve_banded((c, False), A.T.toarray())
    pinv_q = sla.cho_solve_banded((c, False), q)
    y = np.linalg.solve(A @ pinv_at, b + A @ pinv_q)
    ref = pinv_at @ y - pinv_q
    fref = 0.5 * ref @ (P @ ref) + q @ ref
    bound = 10 * np.max(np.abs(ref))

    p = quelvo.problem()
    p.setOutputEnabled(False)
    Pu = sp.triu(P).tocoo()
    p.loadQP("", ["E"] * m, b, [0.0] * m, q, A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
             A.indices.astype(np.int64), A.data, np.full(n, -bound), np.full(n, bound), Pu.row.astype(np.int64),
             Pu.col.astype(np.int64), Pu.data)
    p.controls.timelimit = 200.0
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert np.max(np.abs(A @ x - b)) <= 1e-6 * (1 + np.max(np.abs(b)))
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(fref, rel=1e-7)
    assert np.max(np.abs(x - ref)) <= 1e-4 * (1 + np.max(np.abs(ref)))
