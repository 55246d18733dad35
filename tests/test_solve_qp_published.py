"""Small convex QPs of the Hock-Schittkowski collection (and the generalisation of its problem 28) reach their
published optima, with multipliers that satisfy the first-order conditions: among them problem 268, whose
optimum 0 sits under a constant of 14463 and a Hessian with eigenvalues from 0.05 to 6e4, and problem 118,
fifteen production levels with ramping limits between periods."""
import numpy as np
import pytest
import scipy.sparse as sp

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

INF = np.inf


def hs76():
    P = np.array([[2.0, 0, -1, 0], [0, 1, 0, 0], [-1, 0, 2, 1], [0, 0, 1, 1]])
    A = np.array([[1.0, 2, 1, 1], [3, 1, 2, -1], [0, 1, 4, 0]])
    return P, [-1.0, -3, 1, -1], 0.0, A, [-INF, -INF, 1.5], [5.0, 4, INF], np.zeros(4), np.full(4, INF)


def hs268():
    D = np.array([[10197, -12454, -1013, 1948, 329], [-12454, 20909, -1733, -4914, -186],
                  [-1013, -1733, 1755, 1089, -174], [1948, -4914, 1089, 1515, -22], [329, -186, -174, -22, 27]], float)
    b = np.array([-9170, 17099, -2271, -4336, -43], float)
    A = np.array([[-1.0, -1, -1, -1, -1], [10, 10, -3, 5, 4], [-8, 1, -2, -5, 3], [8, -1, 2, 5, -3], [-4, -2, 3, -5, 1]])
    return 2 * D, -2 * b, 14463.0, A, [-5.0, 20, -40, 11, -30], np.full(5, INF), np.full(5, -INF), np.full(5, INF)


def hs52(bounded):
    """HS52: (4x1 - x2)^2 + (x2 + x3 - 2)^2 + (x4 - 1)^2 + (x5 - 1)^2; bounded: HS53, whose objective starts
    with (x1 - x2)^2 and whose columns lie in [-10, 10]"""
    a = [[1.0 if bounded else 4.0, -1, 0, 0, 0], [0, 1.0, 1, 0, 0], [0, 0, 0, 1.0, 0], [0, 0, 0, 0, 1.0]]
    t = [0.0, 2.0, 1.0, 1.0]
    P = 2 * sum(np.outer(v, v) for v in a)
    q = -2 * sum(ti * np.array(v) for ti, v in zip(t, a))
    A = np.array([[1.0, 3, 0, 0, 0], [0, 0, 1, 1, -2], [0, 1, 0, 0, -1]])
    lo = np.full(5, -10.0 if bounded else -INF)
    return P, q, 6.0, A, np.zeros(3), np.zeros(3), lo, -lo


def hs118():
    r, c, v, lo, up = [], [], [], [], []
    for j in range(1, 5):
        for k, top in enumerate((13.0, 14.0, 13.0)):
            r += [len(lo)] * 2
            c += [3 * j + k, 3 * j + k - 3]
            v += [1.0, -1.0]
            lo.append(-7.0), up.append(top - 7.0)
    for j, demand in enumerate((60.0, 50.0, 70.0, 85.0, 100.0)):
        r += [len(lo)] * 3
        c += [3 * j, 3 * j + 1, 3 * j + 2]
        v += [1.0] * 3
        lo.append(demand), up.append(INF)
    A = sp.csc_matrix((v, (r, c)), shape=(len(lo), 15)).toarray()
    return (np.diag(np.tile([0.0002, 0.0002, 0.0003], 5)), np.tile([2.3, 1.7, 2.2], 5), 0.0, A, lo, up,
            np.array([8.0, 43, 3] + [0.0] * 12), np.array([21.0, 57, 16] + [90.0, 120, 60] * 4))


def genhs28():
    """sum of (x_i + x_{i+1})^2 subject to x_i + 2 x_{i+1} + 3 x_{i+2} = 1, ten columns"""
    n = 10
    P = np.zeros((n, n))
    for i in range(n - 1):
        P[i:i + 2, i:i + 2] += 2.0
    A = np.zeros((n - 2, n))
    for i in range(n - 2):
        A[i, i:i + 3] = [1.0, 2.0, 3.0]
    return P, np.zeros(n), 0.0, A, np.ones(n - 2), np.ones(n - 2), np.full(n, -INF), np.full(n, INF)


def genhs28_optimum():
    """its equality-constrained optimum from the KKT system (NumPy)"""
    P, q, r, A, rlo, *_ = genhs28()
    n, m = P.shape[0], A.shape[0]
    sol = np.linalg.solve(np.block([[P, A.T], [A, np.zeros((m, m))]]), np.concatenate([-q, rlo]))
    x = sol[:n]
    return 0.5 * x @ P @ x + q @ x + r


# published optima (HS52: 1859/349, HS53: 176/43, HS76: -103/22)
PROBLEMS = [
    ("hs76", hs76, -103 / 22, None),
    ("hs268", hs268, 0.0, [1.0, 2.0, -1.0, 3.0, -4.0]),
    ("hs52", lambda: hs52(False), 1859 / 349, None),
    ("hs53", lambda: hs52(True), 176 / 43, None),
    ("hs118", hs118, 664.82045, None),
    ("genhs28", genhs28, None, None),
]


@pytest.mark.parametrize("name,make,optimum,point", PROBLEMS, ids=[p[0] for p in PROBLEMS])
def test_small_published_qp_reaches_its_optimum(name, make, optimum, point):
    P, q, r, A, rlo, rup, clo, cup = make()
    P, A = sp.csc_matrix(P), sp.csc_matrix(A)
    q, rlo, rup = (np.asarray(v, float) for v in (q, rlo, rup))
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = 0.5 * x @ (P @ x) + q @ x + r
    ref = genhs28_optimum() if optimum is None else optimum
    assert f == pytest.approx(ref, rel=1e-6, abs=1e-6)
    if point is not None:
        assert x == pytest.approx(point, abs=1e-3)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
