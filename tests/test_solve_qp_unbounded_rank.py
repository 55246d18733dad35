"""Convex QPs unbounded along a direction of no curvature, under Hessians of every rank deficiency: B B' of rank r
on n columns (r = n - 1, n - 3, n / 2, n / 4), B's columns taken off a direction v (B'v = 0), costs with a part
-0.05 v / |v|^2, 21 rows and the bounds open along v (each finite side on the side v leaves); up to 1,000 columns
(a dense Hessian whose factor is some 1e8 flops). Unbounded by construction: a point of the rows and bounds plus t v
meets them all for t >= 0, the objective falling by 0.05 t.
The answer is UNBOUNDED with a direction d: no curvature (Q d = 0 to 1e-9 of its terms), of descent (c'd < 0),
within the recession cone (each finite side's row or column moving away from it)."""
import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus

INF = quelvo.infinity
UNBOUNDED = (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


def unbounded(n, deficiency, seed):
    rng = np.random.default_rng(seed)
    r = {"1": n - 1, "3": n - 3, "half": n // 2, "quarter": n // 4}[deficiency]
    v = rng.standard_normal(n)
    v /= np.abs(v).max()
    G = rng.standard_normal((n, r))
    B = G - np.outer(v, v @ G) / (v @ v)  # (B'v = 0)
    P = B @ B.T / r
    q = B @ rng.standard_normal(r) - 0.05 * v / (v @ v)
    m = 21
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.3)
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -INF)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), INF)
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -INF)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), INF)
    return P, q, A, rlo, rup, clo, cup


def load(P, q, A, rlo, rup, clo, cup):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    A = sp.csc_matrix(A)
    types = ["R" if lo > -INF and up < INF else "L" if lo <= -INF else "G" for lo, up in zip(rlo, rup)]
    rhs = np.where(rup < INF, rup, rlo)
    rng = np.where((rlo > -INF) & (rup < INF), rup - rlo, 0.0)
    Pu = sp.coo_matrix(np.triu(P))
    p.loadQP("", types, rhs, rng, q, A.indptr.astype(np.int64), None, A.indices.astype(np.int64), A.data, clo, cup,
             Pu.row.astype(np.int64), Pu.col.astype(np.int64), Pu.data)
    return p


@pytest.mark.parametrize("deficiency", ["1", "3", "half", "quarter"])
@pytest.mark.parametrize("n,seed,sense", [(20, 0, 1), (60, 1, 1), (150, 2, 1), (260, 3, 1), (260, 4, 1), (1000, 5, 1),
                                          (20, 6, -1), (150, 7, -1), (260, 8, -1)])
def test_unbounded_by_rank(n, seed, deficiency, sense):
    """sense -1: the QP maximised as max -(q'x + x'Px / 2), its Hessian negative semidefinite"""
    P, q, A, rlo, rup, clo, cup = unbounded(n, deficiency, seed)
    p = load(sense * P, sense * q, A, rlo, rup, clo, cup)
    if sense < 0:
        p.chgObjSense(quelvo.maximize)
    assert p.optimize() == UNBOUNDED
    d = np.array(p.getPrimalRay(), float)
    d /= np.abs(d).max()
    terms = np.abs(P) @ np.abs(d)
    assert np.all(np.abs(P @ d) <= 1e-9 * (1 + terms))
    assert q @ d < 0
    ad, aterms = A @ d, np.abs(A) @ np.abs(d)
    assert np.all((ad >= -1e-12 * (1 + aterms)) | (rlo <= -INF))
    assert np.all((ad <= 1e-12 * (1 + aterms)) | (rup >= INF))
    assert np.all((d >= 0) | (clo <= -INF)) and np.all((d <= 0) | (cup >= INF))
