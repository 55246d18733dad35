"""Least-squares fits whose k-th differences are held >= 0 (min 0.5|x - y|^2, rows of binomial
coefficients of alternating signs, sometimes x >= 0): their rows grow nearly dependent with the
order and the length (the least singular value of the 3rd differences over 2,000 points is 4e-9), the
multipliers reach 1e6 and more, and a row residual of 1e-10 moves the objective by a percent. Each
answer is certified in NumPy: the point within its rows and bounds, and the dual bound of the
multipliers reported (any y >= 0 and d >= 0 bound the optimum from below) within 1e-7 of its
objective; the 3rd-order fit of data whose 3rd differences are negative everywhere is the least-squares
quadratic (computed here by QR)."""
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

sp = pytest.importorskip("scipy.sparse")


def fit(k, n, shape, lo):
    t = np.linspace(0, 1, n)
    g = {"sin": np.sin(4 * math.pi * t), "exp": np.exp(-5 * t), "saw": (7 * t) % 1.0}[shape]
    y = g + 0.1 * np.sin(np.arange(1, n + 1))
    coef = np.array([(-1.0) ** (k - j) * math.comb(k, j) for j in range(k + 1)])
    m = n - k
    i = np.arange(m)
    A = sp.csc_matrix((np.tile(coef, m), (np.repeat(i, k + 1), (i[:, None] + np.arange(k + 1)).ravel())), shape=(m, n))
    return y, A


def solve(y, A, lo):
    n, m = len(y), A.shape[0]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    inf = quelvo.infinity
    p.loadQP("", ["G"] * m, np.zeros(m), np.zeros(m), -y, A.indptr[:-1].astype(np.int64),
             np.diff(A.indptr).astype(np.int64), A.indices.astype(np.int64), A.data,
             np.full(n, -inf if lo is None else lo), np.full(n, inf), np.arange(n, dtype=np.int64),
             np.arange(n, dtype=np.int64), np.ones(n))
    st = p.optimize("")
    return p, st


@pytest.mark.parametrize("k, n, shape, lo", [
    (3, 2002, "exp", None),
    (3, 2002, "sin", None),
    (3, 2002, "saw", None),
    (4, 2002, "saw", None),
    (4, 2002, "sin", None),
    (3, 300, "sin", None),
    (4, 300, "saw", None),
    (3, 300, "sin", 0.0),
    (4, 300, "exp", 0.0),
])
def test_difference_constrained_fit_certified(k, n, shape, lo):
    y, A = fit(k, n, shape, lo)
    p, st = solve(y, A, lo)
    assert st == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = 0.5 * x @ x - y @ x
    assert (A @ x).min() >= -1e-9 and (lo is None or x.min() >= lo - 1e-9)
    # dual bound: min over x of 0.5|x|^2 - y'x - l'Ax - d'(x - lo) = -0.5|y + A'l + d|^2 + d'lo
    lam = np.maximum(np.array(p.getDuals()), 0.0)
    d = np.maximum(np.array(p.getRedCosts()), 0.0) if lo is not None else np.zeros(n)
    v = y + A.T @ lam + d
    bound = -0.5 * v @ v + (d.sum() * lo if lo is not None else 0.0)
    assert f - bound <= 1e-7 * (1 + abs(f))
    if shape == "exp" and lo is None:
        # every row held: the optimum is the least-squares quadratic
        V = np.polynomial.legendre.legvander(np.linspace(-1, 1, n), k - 1)
        Q, _ = np.linalg.qr(V)
        xq = Q @ (Q.T @ y)
        assert f == pytest.approx(0.5 * xq @ xq - y @ xq, rel=1e-8)
