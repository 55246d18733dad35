"""Convex QPs of many short inequality rows: the nearest sequence to noisy samples whose second
differences are all >= 0 (a convex fit, the shape of LISWET), min 0.5 |x|^2 - t'x over 10,000 columns.
The rows are nearly dependent (the least eigenvalues of their Gram matrix fall to (pi / n)^4 = 1e-15),
most of them held at the optimum. The interior point method answers them itself (its steps had
mended a tenth of the rows' residual each, and its answers failed their finish until HiGHS's QP
solver answered: 2.4 to 3.8 s). Optimality is shown by weak duality, independently of any solver: for
any y >= 0, g(y) = -0.5 |t + A'y|^2 is at most the optimum, so an answer within the rows whose
objective comes within 1e-7 of g at its own multipliers is within that of the optimum. The same for a
family of fits of 2,002 points, data of five kinds, differences of orders 1 to 3."""
import math

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def convex_fit(n, seed):
    rng = np.random.default_rng(seed)
    s = np.linspace(-1, 1, n)
    t = rng.uniform(0.5, 2) * s**2 + rng.uniform(-1, 1) * s + rng.normal(scale=0.3, size=n)
    rows = np.repeat(np.arange(n - 2), 3)
    cols = (np.arange(n - 2)[:, None] + np.arange(3)).ravel()
    A = sp.csc_matrix((np.tile([1.0, -2.0, 1.0], n - 2), (rows, cols)), shape=(n - 2, n))
    return t, A



def fit_problem(t, A):
    """min 0.5 |x|^2 - t'x with A x >= 0 (the fit of t whose rows A hold), free columns"""
    m, n = A.shape
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", ["G"] * m, np.zeros(m), np.zeros(m), -t, A.indptr[:-1].astype(np.int64),
             np.diff(A.indptr).astype(np.int64), A.indices.astype(np.int64), A.data, np.full(n, -quelvo.infinity),
             np.full(n, quelvo.infinity), np.arange(n, dtype=np.int64), np.arange(n, dtype=np.int64), np.ones(n))
    return p

@pytest.mark.parametrize("seed", range(3))
def test_a_convex_fit_is_answered_by_the_interior_point_method_at_the_optimum(seed):
    n = 10000
    t, A = convex_fit(n, seed)
    p = fit_problem(t, A)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.bariter > 0  # (the interior point method's answer, not HiGHS's QP solver's)
    x, y = np.array(p.getSolution()), np.array(p.getDuals())
    assert np.min(A @ x) >= -1e-12
    assert np.min(y) >= -1e-9
    assert_rows_off_their_side_hold_no_multiplier(A, x, y)
    f = 0.5 * x @ x - t @ x
    w = t + A.T @ np.maximum(y, 0.0)
    assert f - (-0.5 * w @ w) <= 1e-7 * max(1.0, abs(f))


def assert_rows_off_their_side_hold_no_multiplier(A, x, y):
    """complementary slackness: a row beyond 1e-6 of its side carries no multiplier beyond rounding"""
    off = A @ x > 1e-6 * max(1.0, np.max(np.abs(x)))
    assert np.max(np.abs(y[off]), initial=0.0) <= 1e-9 * max(1.0, np.max(np.abs(y)))


def difference_fit(kind, k, n, seed):
    """min 0.5 |x|^2 - t'x over k-th differences of x >= 0, data t of one kind on [0, 1] (seeded)"""
    rng = np.random.default_rng(seed)
    s = np.linspace(0, 1, n)
    base = np.sin(3 * s + rng.uniform(0, 3)) + rng.uniform(-1, 1) * s**2
    t = {"smooth": lambda: base + 0.1 * np.sin(np.arange(1, n + 1)),
         "noisy": lambda: base + rng.normal(scale=0.3, size=n),
         "kinked": lambda: np.abs(s - rng.uniform(0.2, 0.8)) * rng.uniform(-3, 3) + 0.01 * rng.normal(size=n),
         "spiked": lambda: base + np.where(rng.uniform(size=n) < 0.01, rng.uniform(-5, 5, n), 0.0),
         "offset": lambda: base + 1e4 + 1e3 * s}[kind]()
    coef = np.array([(-1.0) ** (k - j) * math.comb(k, j) for j in range(k + 1)])
    m = n - k
    rows, cols = np.repeat(np.arange(m), k + 1), (np.arange(m)[:, None] + np.arange(k + 1)).ravel()
    A = sp.csc_matrix((np.tile(coef, m), (rows, cols)), shape=(m, n))
    return t, A


def assert_answered_by_the_interior_point_method(t, A):
    """The fit of t under the rows A answered OPTIMAL by the interior point method (HiGHS's QP solver, the
    fallback, took no iteration), within the rows, its multipliers of their sign, its objective within 1e-7
    of the dual bound at its own multipliers (weak duality)"""
    p = fit_problem(t, A)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.bariter > 0 and p.attributes.simplexiter == 0
    x, y = np.array(p.getSolution()), np.array(p.getDuals())
    assert np.min(A @ x) >= -1e-9 * max(1.0, np.max(np.abs(x)))
    assert np.min(y) >= -1e-9 * max(1.0, np.max(np.abs(y)))
    assert_rows_off_their_side_hold_no_multiplier(A, x, y)
    f = 0.5 * x @ x - t @ x
    w = t + A.T @ np.maximum(y, 0.0)
    assert f - (-0.5 * w @ w) <= 1e-7 * max(1.0, abs(f))


@pytest.mark.parametrize("kind", ["smooth", "noisy", "kinked", "spiked", "offset"])
@pytest.mark.parametrize("k", [1, 2, 3])
def test_a_family_of_difference_fits_is_answered_by_the_interior_point_method(kind, k):
    """Fits of 2,002 points of five kinds of data whose k-th differences are held >= 0"""
    t, A = difference_fit(kind, k, 2002, seed=10 * k + len(kind))
    assert_answered_by_the_interior_point_method(t, A)


@pytest.mark.parametrize("kind, n", [(kind, 5002) for kind in ["smooth", "noisy", "kinked", "spiked", "offset"]] +
                         [("smooth", 10002)])
def test_longer_fits_under_third_differences_are_answered_by_the_interior_point_method(kind, n):
    """Third differences held >= 0 over 5,002 and 10,002 points: held stretches of thousands of rows, whose
    Gram matrix's least eigenvalues lie near 1e-19 and 1e-21, and multipliers of 1e6 (smooth data: no answer
    after 23 s at 5,002 points, the fallback's after 41 s at 10,002)"""
    t, A = difference_fit(kind, 3, n, seed=30 + len(kind))
    assert_answered_by_the_interior_point_method(t, A)


@pytest.mark.parametrize("seed", range(2))
@pytest.mark.parametrize("k, n", [(1, 2002), (2, 2002), (3, 2002), (2, 10002)])
def test_data_of_negative_differences_is_fitted_by_its_least_squares_polynomial(k, n, seed):
    """Data whose k-th differences are all < 0 (a polynomial of degree below k, less a t^k, a > 0): every
    row is held at the optimum (the k-th running sums of the least-squares residual are >= 0), which is
    the data's least-squares polynomial of degree k - 1, found here by numpy over Legendre's basis; one
    run of held rows over every column, its multipliers sums of the residual to the k-th order"""
    from numpy.polynomial import legendre
    rng = np.random.default_rng(100 * k + seed)
    s = np.linspace(-1, 1, n)
    t = legendre.legval(s, rng.uniform(-1, 1, k)) - rng.uniform(0.5, 2) * s**k
    V = legendre.legvander(s, k - 1)
    best = V @ np.linalg.lstsq(V, t, rcond=None)[0]
    coef = np.array([(-1.0) ** (k - j) * math.comb(k, j) for j in range(k + 1)])
    m = n - k
    rows, cols = np.repeat(np.arange(m), k + 1), (np.arange(m)[:, None] + np.arange(k + 1)).ravel()
    A = sp.csc_matrix((np.tile(coef, m), (rows, cols)), shape=(m, n))
    p = fit_problem(t, A)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x, y = np.array(p.getSolution()), np.array(p.getDuals())
    assert np.min(A @ x) >= -1e-12 and np.min(y) >= -1e-9 * max(1.0, np.max(np.abs(y)))
    # (differences met to rounding, 3e-15, leave a long run free to bend from its polynomial: third
    # differences over 10,000 columns by 1e-4, the objective known to a few 1e-7 of itself there)
    f, fbest = 0.5 * x @ x - t @ x, 0.5 * best @ best - t @ best
    assert abs(f - fbest) <= 1e-6 * max(1.0, abs(fbest))
    assert np.max(np.abs(x - best)) <= 1e-4 * max(1.0, np.max(np.abs(best)))


@pytest.mark.parametrize("amplitude, seed", [(2.0, 0), (5.0, 1), (5.0, 2)])
def test_waves_far_from_convex_are_fitted_under_second_differences(amplitude, seed):
    """Samples of two to four periods of a sine of amplitude 2 to 5 over 10,002 points (a seeded phase and
    period, a small ripple added), held convex: the sine's own second differences are below 0 by 2e-5 at
    most, so rows met only to that leave the point near the data, whose objective is 6 to 12 times the
    convex fit's; the fit's multipliers run to 2e6-8e6"""
    rng = np.random.default_rng(seed)
    n = 10002
    s = np.linspace(0, 1, n)
    t = amplitude * np.sin(rng.uniform(4, 8) * np.pi * s + rng.uniform(0, 2 * np.pi)) + 0.1 * np.sin(np.arange(1, n + 1))
    rows, cols = np.repeat(np.arange(n - 2), 3), (np.arange(n - 2)[:, None] + np.arange(3)).ravel()
    A = sp.csc_matrix((np.tile([1.0, -2.0, 1.0], n - 2), (rows, cols)), shape=(n - 2, n))
    assert_answered_by_the_interior_point_method(t, A)
