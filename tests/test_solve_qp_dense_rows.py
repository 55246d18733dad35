"""Convex QPs of few columns and thousands of dense rows reach their optimum: a polynomial of degree n - 1 held
above sin(t) at m points of [0, 1] (rows t^0 .. t^(n-1), Vandermonde, badly conditioned at degree 30 and 39),
minimising sum_j x_j^2 / (2j) + x_j / j. Near the points the polynomial touches, neighbouring rows are all but
equal, and a point inside them shows clusters of them active where the optimum holds one or two of each."""
import numpy as np
import pytest
import scipy.sparse as sp

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

# The optimum of each: the first-order conditions solved exactly on its active set in 80-digit arithmetic
# (mpmath), the polynomial then checked above sin(t) at every point and the multipliers positive; the
# points it holds (0-based) in the comments. Ipopt ends within 1e-8 of them.
OPTIMA = [
    (2001, 20, 0.57579792492028689),  # 1092, 1893, 1894
    (2001, 30, 0.57552559584298125),  # 1094, 1095, 1890, 1891, 2000
    (2001, 40, 0.57525902293292563),  # 1087, 1862, 1863, 2000
]


def cut(m, n):
    t = np.linspace(0.0, 1.0, m)
    j = np.arange(1, n + 1)
    A = sp.csc_matrix(t[:, None] ** (j - 1))
    return sp.diags(1.0 / j).tocsc(), 1.0 / j, A, np.sin(t), np.full(m, np.inf), np.full(n, -np.inf), np.full(n, np.inf)


@pytest.mark.parametrize("m,n,optimum", OPTIMA, ids=[f"{m}x{n}" for m, n, _ in OPTIMA])
def test_polynomial_cut_at_many_points_reaches_its_optimum(m, n, optimum):
    P, q, A, rlo, rup, clo, cup = cut(m, n)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-8)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
