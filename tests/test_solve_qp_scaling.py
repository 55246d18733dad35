"""Convex QPs whose objective or columns are scaled far from 1 are answered as the unscaled problem:
each problem is built around an optimum chosen first (a point, the active bounds and multipliers of
the right signs, the costs then set to meet the first-order conditions, with a positive definite
Hessian so that the optimum is unique), then scaled (objective by s, columns by t: Q s / t^2, c s / t,
A / t, bounds t); the optimum of the scaled problem is t x* with objective s f*. The objective value
reported must be the objective of the point returned."""
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

from test_solve_qp_checked import load


def built(seed, n, k, sense):
    """(Q, c, A, b, lo, up, x*) of min 1/2 x'Qx + c'x, Ax = b, lo <= x <= up with optimum x*: about a
    third of the columns at a bound with a reduced cost of the right sign, the rest inside."""
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((n, n))
    Q = B @ B.T / n + 0.1 * np.eye(n)
    A = rng.standard_normal((k, n))
    lo, up = -rng.uniform(0.5, 2, n), rng.uniform(0.5, 2, n)
    x = rng.uniform(lo / 2, up / 2)
    z = np.zeros(n)
    at = rng.permutation(n)[: n // 3]
    for j in at:
        if rng.random() < 0.5:
            x[j], z[j] = lo[j], rng.uniform(0.1, 1)
        else:
            x[j], z[j] = up[j], -rng.uniform(0.1, 1)
    y = rng.standard_normal(k)
    c = A.T @ y + z - Q @ x  # Qx + c - A'y - z = 0 at x
    return Q, c, A, A @ x, lo, up, x


def solve(Q, c, A, b, lo, up, sense, flags):
    import scipy.sparse as sp
    sgn = 1 if sense == "min" else -1
    p = load(sp.csc_matrix(sgn * Q), sgn * c, sp.csc_matrix(A), b, b, lo, up)
    if sense == "max":
        p.chgObjSense(quelvo.maximize)
    p.controls.timelimit = 30
    return p, p.optimize(flags)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("s, t", [(1, 1), (1e-6, 1e3), (1e-8, 1e3), (1e8, 1e-3), (1e6, 1), (1e-3, 1e-3), (1e8, 1e3)])
@pytest.mark.parametrize("seed, n, k, sense", [(9, 6, 2, "min"), (27, 11, 2, "max"), (30, 28, 5, "min")])
def test_scaled_qp_reaches_the_unscaled_optimum(seed, n, k, sense, s, t, flags):
    Q, c, A, b, lo, up, xs = built(seed, n, k, sense)
    fs = 0.5 * xs @ Q @ xs + c @ xs
    Q2, c2, A2 = Q * s / t**2, c * s / t, A / t
    p, st = solve(Q2, c2, A2, b, lo * t, up * t, sense, flags)
    assert st == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    sgn = 1 if sense == "min" else -1
    f = sgn * (0.5 * x @ Q2 @ x + c2 @ x)
    # the objective value is that of the point returned
    assert math.isclose(p.attributes.objval, f, rel_tol=1e-9, abs_tol=1e-12 * s)
    # the point is the optimum, in the unscaled problem's units
    np.testing.assert_allclose(x / t, xs, atol=1e-6)
    assert math.isclose(f / s, sgn * fs, rel_tol=1e-8, abs_tol=1e-8)
    assert np.abs(A @ (x / t) - b).max() <= 1e-8


def test_scaled_qp_multipliers_are_the_unscaled_ones_scaled():
    """y* s and z* s / t: the rows' multipliers follow the objective, the reduced costs also the columns."""
    Q, c, A, b, lo, up, xs = built(9, 6, 2, "min")
    import scipy.sparse as sp
    p0 = load(sp.csc_matrix(Q), c, sp.csc_matrix(A), b, b, lo, up)
    assert p0.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    y0, d0 = np.array(p0.getDuals()), np.array(p0.getRedCosts())
    s, t = 1e-6, 1e3
    p, st = solve(Q * s / t**2, c * s / t, A / t, b, lo * t, up * t, "min", "")
    assert st == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    np.testing.assert_allclose(np.array(p.getDuals()) / s, y0, rtol=1e-6, atol=1e-6 * np.abs(y0).max())
    np.testing.assert_allclose(np.array(p.getRedCosts()) * t / s, d0, rtol=1e-6, atol=1e-6 * np.abs(d0).max())
