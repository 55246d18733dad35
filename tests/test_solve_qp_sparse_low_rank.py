"""Convex QPs under sparse Hessians of low rank: Q = B B' with B sparse (n x r, three entries a row, r = n / 4 or
n / 2). Such a Q is positive semidefinite by construction, and its convexity check must say so however its
elimination order meets the pivots near 0 of its null space; the same Q less a thousandth of a diagonal entry
where a direction v of its null space has an entry (v'Qv < 0 then) is not convex and is refused.
Unbounded ones: B's rows on a few columns taken off a direction v there (B'v = 0), costs with a part -0.05 v / |v|^2,
sparse rows and the bounds open along v (the other columns boxed): a point of the rows and bounds plus t v meets
them all for t >= 0, the objective falling by 0.05 t; the answer is UNBOUNDED with a direction of no curvature and
descent within the recession cone. Infeasible ones: boxed columns, rows met by a point of the box, and a row that
is the sum of ten of them with its lower side 1.5e-4 beyond what their upper sides allow."""
import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo import enums
from quelvo.enums import SolStatus, SolveStatus

INF = quelvo.infinity
NOT_CONVEX = "non-convex QP cannot be solved by this library"


def sparse_low_rank(n, r, rng, support=None):
    """B B' (B sparse, n x r, three entries a row) and, with support, a direction v there with B'v = 0"""
    rows = np.repeat(np.arange(n), 3)
    B = sp.csr_matrix((rng.standard_normal(3 * n), (rows, rng.integers(0, r, 3 * n))), shape=(n, r)).toarray()
    v = None
    if support is not None:
        v = np.zeros(n)
        v[support] = rng.standard_normal(len(support))
        B[support] -= np.outer(v[support], v[support] @ B[support]) / (v @ v)
        v /= np.abs(v).max()
    B = sp.csr_matrix(B)
    return sp.csr_matrix(B @ B.T), v


def load(P, q, A, rlo, rup, clo, cup):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    A, rlo, rup = sp.csc_matrix(A), np.asarray(rlo, float), np.asarray(rup, float)
    types = ["R" if lo > -INF and up < INF else "L" if lo <= -INF else "G" for lo, up in zip(rlo, rup)]
    rhs = np.where(rup < INF, rup, rlo)
    rng = np.where((rlo > -INF) & (rup < INF), rup - rlo, 0.0)
    Pu = sp.triu(P).tocoo()
    p.loadQP("", types, rhs, rng, q, A.indptr.astype(np.int64), None, A.indices.astype(np.int64), A.data, clo, cup,
             Pu.row.astype(np.int64), Pu.col.astype(np.int64), Pu.data)
    return p


SHAPES = [(120, 30, 0), (300, 75, 1), (300, 150, 2), (600, 150, 3), (600, 300, 4)]


# (n, r, seed, ridge): B B' (ridge 0: semidefinite, of rank r), or plus ridge times its diagonal, positive
# definite with its least pivots between rounding's and the check's tolerance (ridge 1e-10 .. 1e-5 of each
# curvature)
RIDGES = [(n, r, seed, 0.0) for n, r, seed in SHAPES] + [
    (300, 75, 5, 1e-10), (300, 150, 6, 1e-7), (600, 150, 7, 1e-5), (600, 300, 8, 1e-8), (900, 450, 9, 1e-9)]


@pytest.mark.parametrize("n,r,seed,ridge", RIDGES)
def test_sparse_low_rank_hessians_are_convex_and_less_is_not(n, r, seed, ridge):
    rng = np.random.default_rng(seed)
    P, v = sparse_low_rank(n, r, rng, rng.choice(n, 8, replace=False))
    P = sp.csr_matrix(P + ridge * sp.diags(P.diagonal()))
    c = rng.standard_normal(n)
    box = np.ones(n)
    p = load(P, c, np.zeros((0, n)), [], [], -box, box)
    p.lpOptimize()
    assert p.attributes.lpstatus == enums.LPStatus.OPTIMAL
    assert p.attributes.optimizetypeused == enums.OptimizeType.QP
    # a thousandth of the curvature where v has its largest entry taken off: v'Qv < 0 then
    j = int(np.argmax(np.abs(v)))
    less = P.tolil()
    less[j, j] -= 1e-3 * P[j, j]
    less = sp.csr_matrix(less)
    assert v @ (less @ v) < -1e-4 * P[j, j] * v[j] ** 2
    p = load(less, c, np.zeros((0, n)), [], [], -box, box)
    with pytest.raises(quelvo.SolverError, match=NOT_CONVEX):
        p.lpOptimize()


@pytest.mark.parametrize("n,r,seed", SHAPES)
def test_unbounded_under_a_sparse_low_rank_hessian(n, r, seed):
    rng = np.random.default_rng(seed)
    support = rng.choice(n, min(n // 8, 24), replace=False)
    P, v = sparse_low_rank(n, r, rng, support)
    q = P @ rng.standard_normal(n) - 0.05 * v / (v @ v)
    m = n // 4
    A = sp.random(m, n, density=10 / n, random_state=rng, data_rvs=rng.standard_normal).toarray()
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -INF)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), INF)
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -INF)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), INF)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    d = np.array(p.getPrimalRay(), float)
    d /= np.abs(d).max()
    assert np.all(np.abs(P @ d) <= 1e-9 * (1 + abs(P) @ np.abs(d)))
    assert q @ d < 0
    ad, aterms = A @ d, np.abs(A) @ np.abs(d)
    assert np.all((ad >= -1e-12 * (1 + aterms)) | (rlo <= -INF))
    assert np.all((ad <= 1e-12 * (1 + aterms)) | (rup >= INF))
    assert np.all((d >= 0) | (clo <= -INF)) and np.all((d <= 0) | (cup >= INF))


@pytest.mark.parametrize("n,r,seed", SHAPES)
def test_infeasible_under_a_sparse_low_rank_hessian(n, r, seed):
    rng = np.random.default_rng(seed)
    P, _ = sparse_low_rank(n, r, rng)
    m = n // 3
    A = sp.random(m, n, density=12 / n, random_state=rng, data_rvs=rng.standard_normal).tocsr()
    ax = A @ rng.uniform(0.1, 0.9, n)
    rlo, rup = ax - rng.uniform(0.1, 1, m), ax + rng.uniform(0.1, 1, m)
    pick = rng.choice(m, 10, replace=False)
    A = sp.vstack([A, A[pick].sum(axis=0)])
    rlo, rup = np.r_[rlo, rup[pick].sum() + 1.5e-4], np.r_[rup, INF]
    p = load(P, rng.standard_normal(n), A, rlo, rup, np.zeros(n), np.ones(n))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
