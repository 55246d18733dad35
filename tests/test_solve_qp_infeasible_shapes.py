"""Convex QPs of several shapes whose rows and bounds no point meets, answered INFEASIBLE with a certificate,
on one thread and with the rows' LP run beside the interior point method; each with a feasible twin (the same
rows with the gap closed) that is answered OPTIMAL at a point within its rows.

Shapes (a seed draws one, its size and its Hessian: diagonal, of half rank, dense, sparse):
- boxsum: boxed columns, sparse rows met by a point of the box, and a row that is the sum of a few of them
  whose lower side lies a gap beyond what their upper sides allow;
- cover: the sum of all the boxed columns at least their count plus a gap;
- chain: x_{c(i+1)} - x_{c(i)} >= (1 + gap) / (L - 1) along L columns of the box [0, 1];
- farkas: free columns, rows a_i x <= b_i and a row -(sum w_i a_i) x <= -(sum w_i b_i) - gap (w > 0);
- eqclash: equality rows and a combination of them whose side misses by a gap.
Each verdict is also checked against SciPy's LP of the rows, and the dual ray in exact rationals."""
from fractions import Fraction

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.optimize import linprog

import quelvo
from quelvo.enums import SolStatus, SolveStatus

INF = quelvo.infinity
INFEASIBLE = (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
OPTIMAL = (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
SHAPES = ["boxsum", "cover", "chain", "farkas", "eqclash"]


def hessian(kind, n, rng):
    if kind == "diag":
        return np.diag(rng.uniform(0.1, 10, n))
    B = rng.standard_normal((n, n if kind == "dense" else max(1, n // 2)))
    if kind == "sparse":
        B *= rng.random(B.shape) < min(1.0, 3 / n)
        return B @ B.T + 1e-2 * np.eye(n)
    return B @ B.T / n


def family(seed):
    """(infeasible, twin): each (P, q, A, rlo, rup, clo, cup)"""
    rng = np.random.default_rng(seed)
    shape = SHAPES[seed % len(SHAPES)]
    n = int(rng.choice([3, 8, 20, 50, 120]))
    gap = float(rng.choice([1e-4, 1e-2, 1.0]))
    P = hessian(["diag", "lowrank", "dense", "sparse"][(seed // len(SHAPES)) % 4], n, rng)
    q = rng.standard_normal(n)
    m0 = max(1, n // 3)
    if shape == "farkas":
        x0 = rng.uniform(-1, 1, n)
        A = sp.random(m0, n, density=min(1.0, 6 / n), random_state=rng, data_rvs=rng.standard_normal).toarray()
        A[np.arange(m0), rng.integers(n, size=m0)] += 1.0
        rup = A @ x0 + rng.uniform(0.1, 1, m0)
        pick = rng.choice(m0, min(m0, 3), replace=False)
        w = rng.uniform(0.5, 2, len(pick))
        A = np.vstack([A, -(w @ A[pick])])
        bad, good = -(w @ rup[pick]) - gap, -(w @ (A[pick] @ x0))
        free = np.full(n, INF)
        return ((P, q, A, np.full(m0 + 1, -INF), np.r_[rup, bad], -free, free),
                (P, q, A, np.full(m0 + 1, -INF), np.r_[rup, good], np.full(n, -10.0), np.full(n, 10.0)))
    if shape == "eqclash":
        x0 = rng.uniform(-1, 1, n)
        A = sp.random(m0, n, density=min(1.0, 6 / n), random_state=rng, data_rvs=rng.standard_normal).toarray()
        A[np.arange(m0), rng.integers(n, size=m0)] += 1.0
        w = rng.standard_normal(m0)
        A = np.vstack([A, w @ A])
        b = A @ x0
        box = (np.full(n, -10.0), np.full(n, 10.0))
        return (P, q, A, np.r_[b[:-1], b[-1] + gap], np.r_[b[:-1], b[-1] + gap], *box), (P, q, A, b, b, *box)
    x0 = rng.uniform(0.1, 0.9, n)
    A = sp.random(m0, n, density=min(1.0, 6 / n), random_state=rng, data_rvs=rng.standard_normal).toarray()
    if shape == "boxsum":
        pick = rng.choice(m0, min(m0, 5), replace=False)
        extra = A[pick].sum(axis=0, keepdims=True)
    elif shape == "cover":
        extra = np.ones((1, n))
    else:
        L = min(n, 12)
        c = rng.choice(n, L, replace=False)
        extra = np.zeros((L - 1, n))
        extra[np.arange(L - 1), c[1:]], extra[np.arange(L - 1), c[:-1]] = 1.0, -1.0
        x0[c] = 0.1 + 0.8 * np.arange(L) / (L - 1)
    ax = A @ x0
    rlo, rup = ax - rng.uniform(0.1, 1, m0), ax + rng.uniform(0.1, 1, m0)
    if shape == "boxsum":
        bad, good = [rup[pick].sum() + gap], [ax[pick].sum() - 0.1]
    elif shape == "cover":
        bad, good = [n + gap], [x0.sum() - 0.1]
    else:
        bad, good = np.full(L - 1, (1 + gap) / (L - 1)), np.full(L - 1, 0.5 / (L - 1))
    A = np.vstack([A, extra])
    up = np.r_[rup, np.full(extra.shape[0], INF)]
    box = (np.zeros(n), np.ones(n))
    return (P, q, A, np.r_[rlo, bad], up, *box), (P, q, A, np.r_[rlo, good], up, *box)


def load(P, q, A, rlo, rup, clo, cup, threads):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    A = sp.csc_matrix(A)
    types = ["E" if lo == up else "L" if lo <= -INF else "G" if up >= INF else "R" for lo, up in zip(rlo, rup)]
    rhs = np.where(np.asarray(rup) >= INF, rlo, rup)
    rng = np.where((np.asarray(rup) < INF) & (np.asarray(rlo) > -INF), np.asarray(rup) - np.asarray(rlo), 0.0)
    Pu = sp.coo_matrix(np.triu(P))
    p.loadQP("", types, rhs, rng, q, A.indptr.astype(np.int64), None, A.indices.astype(np.int64), A.data,
             np.maximum(clo, -INF), np.minimum(cup, INF), Pu.row.astype(np.int64), Pu.col.astype(np.int64), Pu.data)
    return p


def scipy_infeasible(A, rlo, rup, clo, cup):
    A = np.asarray(A)
    fl, fu = np.asarray(rlo) > -INF, np.asarray(rup) < INF
    bounds = [(v if v > -INF else None, w if w < INF else None) for v, w in zip(clo, cup)]
    r = linprog(np.zeros(A.shape[1]), A_ub=np.vstack([A[fu], -A[fl]]), b_ub=np.r_[rup[fu], -rlo[fl]],
                bounds=bounds, method="highs")
    return r.status == 2


def ray_proves(A, rlo, rup, clo, cup, y, reach=Fraction(10) ** 6):
    """y (> 0 at a lower side, < 0 at an upper one) proves in exact rationals that no point meets the rows and
    bounds: y'Ax at least the sum of y_i times the side its sign takes, at most the sum of (A'y)_j times the
    bound its sign takes (a free column's at reach), the first above the second."""
    y = [Fraction(float(v)) for v in y]
    rows = Fraction(0)
    for yi, lo, up in zip(y, rlo, rup):
        if yi != 0:
            side = lo if yi > 0 else up
            if abs(side) >= INF:
                return False
            rows += yi * Fraction(float(side))
    cols = Fraction(0)
    for j, col in enumerate(np.asarray(A).T):
        cj = sum((Fraction(float(v)) * y[i] for i, v in enumerate(col) if v != 0 and y[i] != 0), Fraction(0))
        if cj != 0:
            bound = cup[j] if cj > 0 else clo[j]
            cols += cj * Fraction(float(bound)) if abs(bound) < INF else abs(cj) * reach
    return rows > cols


@pytest.mark.parametrize("threads", [1, 0], ids=["one thread", "LP beside"])
@pytest.mark.parametrize("seed", range(30))
def test_infeasible_shapes(seed, threads):
    bad, twin = family(seed)
    A, rlo, rup, clo, cup = bad[2:]
    assert scipy_infeasible(A, rlo, rup, clo, cup)
    p = load(*bad, threads)
    assert p.optimize() == INFEASIBLE
    assert ray_proves(A, rlo, rup, clo, cup, p.getDualRay())
    t = load(*twin, threads)
    assert t.optimize() == OPTIMAL
    x = np.array(t.getSolution())
    ax = np.asarray(twin[2]) @ x
    assert np.all(ax >= twin[3] - 1e-6 * (1 + np.abs(twin[3]))) and np.all(ax <= twin[4] + 1e-6 * (1 + np.abs(twin[4])))
