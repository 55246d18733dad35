"""Least-squares fits whose k-th differences are held >= 0, built around a known optimum: a point x* of
O(1) values whose k-th differences vanish on chosen runs of rows (the held ones) and are positive
elsewhere, multipliers > 0 on the held rows, and the data t = x* - D'l, so that x* with l meets the
first-order conditions of min 0.5 |x|^2 - t'x over D x >= 0, whose optimum (the objective strongly
convex) is x* alone. The held runs are long (the shape of the least-squares fits under difference
rows: their Gram matrix nearly singular over each run) and the multipliers range from 1e-2 to 1e3
times the data's size. Each fit must be answered OPTIMAL at x*, its objective within 1e-7 of the
optimum's, in a bounded number of the interior point method's steps. (The point itself within 1e-5:
a held row met to 1e-12 instead of 0 bends a run of L held rows by up to 1e-12 L^k / k!, 1e-6 at
L = 200, k = 3, while the objective moves by the multiplier times 1e-12.)"""
import math

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def differences(k, n):
    coef = np.array([(-1.0) ** (k - j) * math.comb(k, j) for j in range(k + 1)])
    m = n - k
    rows, cols = np.repeat(np.arange(m), k + 1), (np.arange(m)[:, None] + np.arange(k + 1)).ravel()
    return sp.csc_matrix((np.tile(coef, m), (rows, cols)), shape=(m, n)), coef


def built_fit(k, n, held_share, size, seed):
    """(t, D, x*, f*): runs of rows held (about held_share of them), the others' k-th differences of the
    size of a smooth curve's (h^k, h the spacing), multipliers size * U(0.5, 2) on the held rows"""
    rng = np.random.default_rng(seed)
    D, coef = differences(k, n)
    m, h = n - k, 1.0 / (n - 1)
    held = np.zeros(m, dtype=bool)
    i = 0
    while i < m:  # runs of 5 to m/4 rows, each held with chance held_share
        run = int(rng.integers(5, max(6, m // 4)))
        held[i:i + run] = rng.uniform() < held_share
        i += run
    s = np.where(held, 0.0, rng.uniform(0.5, 2.0, m) * h**k)
    x = np.empty(n)
    x[:k] = np.polynomial.polynomial.polyval(np.arange(k) * h, rng.uniform(-1, 1, k))
    for r in range(m):  # the k-th difference of row r is s[r]: the last coefficient is 1
        x[r + k] = s[r] - coef[:k] @ x[r:r + k]
    lam = np.where(held, size * rng.uniform(0.5, 2.0, m), 0.0)
    t = x - D.T @ lam
    return t, D, x, 0.5 * x @ x - t @ x


def fit_problem(t, D):
    """min 1/2 x'x - t'x over D x >= 0, x free."""
    m, n = D.shape
    p = quelvo.problem()
    p.setOutputEnabled(False)
    inf = quelvo.infinity
    p.loadQP("", ["G"] * m, np.zeros(m), np.zeros(m), -t, D.indptr[:-1].astype(np.int64),
             np.diff(D.indptr).astype(np.int64), D.indices.astype(np.int64), D.data, np.full(n, -inf),
             np.full(n, inf), np.arange(n, dtype=np.int64), np.arange(n, dtype=np.int64), np.ones(n))
    return p


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("k, n, held_share, size", [
    (1, 300, 0.5, 1e-2),
    (2, 300, 0.6, 1.0),
    (2, 120, 0.9, 1e3),
    (3, 200, 0.5, 1e-1),
    (3, 300, 0.8, 1e2),
    (4, 150, 0.7, 1.0),
    (4, 60, 1.0, 1e3),
])
def test_a_fit_built_around_its_optimum_is_answered_there(k, n, held_share, size, seed):
    t, D, xs, fs = built_fit(k, n, held_share, size, 1000 * k + seed)
    p = fit_problem(t, D)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = 0.5 * x @ x - t @ x
    assert abs(f - fs) <= 1e-7 * max(1.0, abs(fs))
    assert np.max(np.abs(x - xs)) <= 1e-5 * max(1.0, np.max(np.abs(xs)))
    assert (D @ x).min() >= -1e-12
    assert 0 < p.attributes.bariter <= 40


def smooth_multipliers_fit(k, n, size, seed):
    """(t, D, x*, f*) as built_fit, with multipliers of size * U(0.5, 2) times a smooth bump over each held run
    (sin^6 across it), so that D'l, and the data t, stay far below them: multipliers near 1e8 on data of
    1e4-1e6, the shape of fits of noisy data whose differences are held (their multipliers sums of sums of the
    residuals), where the terms of D'l cancel to the data and their rounding outweighs the objective's
    tolerance"""
    rng = np.random.default_rng(seed)
    D, coef = differences(k, n)
    m, h = n - k, 1.0 / (n - 1)
    held, lam = np.zeros(m, dtype=bool), np.zeros(m)
    i = 0
    while i < m:
        run = min(int(rng.integers(m // 8, m // 3)), m - i)
        if rng.uniform() < 0.75 and run > 10:
            held[i:i + run] = True
            lam[i:i + run] = size * rng.uniform(0.5, 2) * np.sin(np.pi * np.arange(1, run + 1) / (run + 1)) ** 6
        i += run + int(rng.integers(2, 10))
    s = np.where(held, 0.0, rng.uniform(0.5, 2.0, m) * h**k)
    x = np.empty(n)
    x[:k] = np.polynomial.polynomial.polyval(np.arange(k) * h, rng.uniform(-1, 1, k))
    for r in range(m):
        x[r + k] = s[r] - coef[:k] @ x[r:r + k]
    t = x - D.T @ lam
    return t, D, x, 0.5 * x @ x - t @ x


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("k, n, size", [(3, 500, 1e8), (4, 400, 1e8), (4, 600, 3e8)])
def test_a_fit_of_large_smooth_multipliers_is_answered_at_its_optimum(k, n, size, seed):
    t, D, xs, fs = smooth_multipliers_fit(k, n, size, 100 * k + seed)
    p = fit_problem(t, D)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    # (within the optimality tolerance of the objective's own value: rows held at rounding distances, 1e-15,
    # under multipliers of 3e8 move the objective by 1e-6 of its value of 6)
    assert abs(0.5 * x @ x - t @ x - fs) <= 1e-6 * max(1.0, abs(fs))
    assert (D @ x).min() >= -1e-9
