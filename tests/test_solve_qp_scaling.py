"""Convex QPs whose objective or columns are scaled far from 1 are answered as the unscaled problem:
most problems are built around an optimum chosen first (a point, the active bounds and multipliers of
the right signs, the costs then set to meet the first-order conditions, with a positive definite
Hessian so that the optimum is unique), then scaled (objective by s, columns by t: Q s / t^2, c s / t,
A / t, bounds t); the optimum of the scaled problem is t x* with objective s f*. The objective value
reported must be the objective of the point returned. Least squares with bounds (a singular Hessian)
are judged by the first-order conditions of the unscaled problem, checked here with the multipliers
returned (sufficient for a convex QP)."""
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


def least_squares(seed):
    """1/2 |Mx - b|^2 with M of fewer rows than columns, about half the bounds infinite, one row a'x <= r."""
    rng = np.random.default_rng(seed)
    m, n = int(rng.integers(8, 16)), int(rng.integers(20, 30))
    M, b = rng.standard_normal((m, n)), rng.standard_normal(m)
    lo = np.where(rng.random(n) < 0.5, -rng.uniform(0, 0.5, n), -np.inf)
    up = np.where(rng.random(n) < 0.5, rng.uniform(0, 0.5, n), np.inf)
    return M.T @ M, -M.T @ b, rng.standard_normal((1, n)), np.abs(rng.standard_normal(1)), lo, up


def assert_optimal_unscaled(x, y, d, Q, c, A, rup, lo, up, tol=1e-6):
    """First-order conditions of min 1/2 x'Qx + c'x, Ax <= rup, lo <= x <= up at (x, y, d)."""
    ax = A @ x
    assert (ax <= rup + tol).all() and (x >= lo - tol).all() and (x <= up + tol).all()
    terms = np.abs(c) + np.abs(Q) @ np.abs(x) + np.abs(A.T) @ np.abs(y) + np.abs(d)
    assert (np.abs(Q @ x + c - A.T @ y - d) <= tol * (1 + terms)).all()
    scale = tol * (1 + terms.max())
    assert ((np.abs(y) <= scale) | (np.abs(ax - rup) <= tol)).all()
    at_lo, at_up = np.abs(x - lo) <= tol, np.abs(x - up) <= tol
    assert ((np.abs(d) <= scale) | (d > 0) & at_lo | (d < 0) & at_up).all()


@pytest.mark.parametrize("s", [1e-8, 1, 1e8])
@pytest.mark.parametrize("seed", [0, 1, 4])
def test_scaled_least_squares_meet_the_first_order_conditions(seed, s):
    """At an objective scale of 1e8 these ended FAILED (the interior point method stalled on the
    model as given, HiGHS's QP solver found it non-convex)."""
    import scipy.sparse as sp
    Q, c, A, r, lo, up = least_squares(seed)
    p = load(sp.csc_matrix(Q * s), c * s, sp.csc_matrix(A), np.full(1, -np.inf), r, lo, up)
    p.controls.timelimit = 30
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert math.isclose(p.attributes.objval, s * (0.5 * x @ Q @ x + c @ x), rel_tol=1e-9, abs_tol=1e-12 * s)
    assert_optimal_unscaled(x, np.array(p.getDuals()) / s, np.array(p.getRedCosts()) / s, Q, c, A, r, lo, up)


@pytest.mark.parametrize("s", [1e-8, 1, 1e8])
def test_no_column_of_a_large_unit_relaxes_the_check_of_the_others(s):
    """A column whose only row coefficient is small (0.05) next to others of ordinary ones: measured in
    units of each column's own, the check let a point 2e-5 above the optimum pass, a multiplier of the
    wrong sign at a bound (the optimum built by hand)."""
    import scipy.sparse as sp
    rng = np.random.default_rng(22)
    n = 22
    M = rng.standard_normal((14, n))
    Q = M.T @ M
    A = rng.standard_normal((1, n))
    lo = np.where(rng.random(n) < 0.5, -rng.uniform(0, 0.5, n), -np.inf)
    up = np.where(rng.random(n) < 0.5, rng.uniform(0, 0.5, n), np.inf)
    xs = rng.uniform(np.maximum(lo, -0.5) / 2, np.minimum(up, 0.5) / 2)
    z = np.zeros(n)
    for j in rng.permutation(n)[: n // 3]:
        if np.isfinite(lo[j]) and rng.random() < 0.5:
            xs[j], z[j] = lo[j], rng.uniform(1, 7)
        elif np.isfinite(up[j]):
            xs[j], z[j] = up[j], -rng.uniform(1, 7)
    y = -rng.uniform(1, 7, 1)
    r = A @ xs
    c = A.T @ y + z - Q @ xs  # the first-order conditions hold at xs
    fs = 0.5 * xs @ Q @ xs + c @ xs
    p = load(sp.csc_matrix(Q * s), c * s, sp.csc_matrix(A), np.full(1, -np.inf), r, lo, up)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert math.isclose(0.5 * x @ Q @ x + c @ x, fs, rel_tol=1e-8)


def public(name, s=1.0, t=None):
    """A problem of the Maros-Meszaros set with its objective scaled by s and column j by t[j]
    (x = t x~: P t t, q t, A t, bounds / t), as (P, q, r, A, rlo, rup, clo, cup)."""
    import scipy.sparse as sp
    from test_solve_qp_checked import read
    P, q, r, A, rlo, rup, clo, cup = read(name)
    t = np.ones(len(q)) if t is None else t
    T = sp.diags(t)
    return (sp.csc_matrix(T @ P @ T) * s, q * t * s, r * s, sp.csc_matrix(A @ T), rlo, rup, clo / t, cup / t)


@pytest.mark.parametrize("name, s, columns, flags", [
    # the interior point method stalled on the objective as given, HiGHS's QP solver cycled
    ("QSHARE1B", 1e-3, None, ""),
    ("QSHARE1B", 1e-8, None, "d"),
    # HiGHS's answer 43 % above the optimum passed the check (a reduced cost of the wrong sign on a
    # column scaled far below the others' median unit)
    ("QBORE3D", 1.0, 1905, "d"),
    ("QBORE3D", 1.0, 1905, ""),
    # every column x 1e-3: the interior point method's restoration stopped at a violation of 1.8e4
    # and HiGHS's answer lay 48 % above the optimum; the method in the QP's own units answers
    ("QSHARE1B", 1.0, 1e-3, ""),
    ("QSHARE1B", 1.0, 1e-3, "d"),
    # HiGHS's QP solver failed to solve it as given and at every objective scale it tried; in the
    # QP's own units its point, finished by the interior point method, is the optimum
    ("QFFFFF80", 1.0, 1e-3, "d"),
    # columns scaled by 10^U(-2,2): the interior point method's runs ended 1e3 off the rows in every
    # unit (its restoration held near where its steps ended) and HiGHS's QP solver was left out (rows
    # nearly multiples of one another there): FAILED without a point
    ("QFFFFF80", 1.0, 2257, ""),
])
def test_a_scaled_copy_of_a_public_qp_reaches_the_published_optimum_scaled(name, s, columns, flags):
    from test_solve_qp_checked import REFERENCE, assert_first_order, load
    n = len(public(name)[1])
    # columns: a seed of random factors 10^U(-2,2) per column (int), or one factor for all (float)
    t = (None if columns is None else np.full(n, columns) if isinstance(columns, float)
         else 10.0 ** np.random.default_rng(columns).uniform(-2, 2, n))
    P, q, r, A, rlo, rup, clo, cup = public(name, s, t)
    p = load(P, q, A, rlo, rup, clo, cup)
    p.controls.timelimit = 30
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x + r == pytest.approx(s * REFERENCE[name], rel=1e-6)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


@pytest.mark.parametrize("flags", ["", "d"])
def test_an_answer_put_on_its_sides_keeps_its_rows(flags):
    # GOULDQP2 with its columns scaled by 10^U(-2,2): a finished answer's columns were put onto
    # sides far from 0 by up to the tolerance there (1e-4), which broke a row by 1.5e-5
    from test_solve_qp_checked import load
    reference = 1.8427493993780788e-4  # the published optimum
    n = len(public("GOULDQP2")[1])
    t = 10.0 ** np.random.default_rng(2574).uniform(-2, 2, n)
    P, q, r, A, rlo, rup, clo, cup = public("GOULDQP2", 1.0, t)
    p = load(P, q, A, rlo, rup, clo, cup)
    p.controls.timelimit = 30
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    for v, lo, up in ((A @ x, rlo, rup), (x, clo, cup)):
        size = np.maximum(1.0, np.maximum(np.where(np.isfinite(lo), abs(lo), 0), np.where(np.isfinite(up), abs(up), 0)))
        assert np.max(np.maximum(lo - v, v - up) / size) <= 1e-6
    assert 0.5 * x @ (P @ x) + q @ x + r == pytest.approx(reference, abs=1e-6)
