"""Degenerate LP-like convex QPs (every column boxed, forcing rows, a Hessian on a few columns) built around a
first-order point known by construction (tests/test_solve_qp_degenerate_lp.py) are answered by the primal-dual
predictor-corrector run first on convex QPs, in a few dozen steps: the filter interior point method before it
took 73-199 steps on these seeds (its first steps cut short by the columns' bounds). Its points lie near the
centre of a face of optimal points, whose own face the finish solves from the point."""
import numpy as np
import pytest
import scipy.sparse as sp

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order as checked_first_order
from test_solve_qp_checked import load
from test_solve_qp_degenerate_lp import assert_first_order, degenerate_lp_like

STEPS = 40
STEPS_CURVED = 16


@pytest.mark.parametrize("seed", range(40, 52))
def test_lp_like_qp_answered_within_few_steps(seed):
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = degenerate_lp_like(seed)
    assert_first_order(P, q, A, rlo, rup, clo, cup, x0, y0, z0)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert (A @ x >= rlo - 1e-6).all() and (A @ x <= rup + 1e-6).all()
    assert (x >= clo - 1e-6).all() and (x <= cup + 1e-6).all()
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    assert p.getAttrib("bariter") <= STEPS


def curved_box_qp(seed, n=400):
    """CVXQP's shape: a Hessian B'DB over all columns (rows of B of three entries, D up to n), 3n/4 equations of
    three entries met at a point inside the box [0.1, 10], costs of n's size"""
    rng = np.random.default_rng(seed)
    m = 3 * n // 4
    cols = np.stack([rng.choice(n, 3, replace=False) for _ in range(n)])
    B = sp.csr_matrix((rng.uniform(0.5, 2.0, 3 * n), (np.repeat(np.arange(n), 3), cols.ravel())), shape=(n, n))
    P = sp.csc_matrix(B.T @ sp.diags(rng.uniform(1, n, n)) @ B)
    rows = np.stack([rng.choice(n, 3, replace=False) for _ in range(m)])
    A = sp.csc_matrix((np.tile([1.0, 2.0, 3.0], m), (np.repeat(np.arange(m), 3), rows.ravel())), shape=(m, n))
    b = A @ rng.uniform(0.1, 10.0, n)
    return P, rng.standard_normal(n) * n, A, b, b.copy(), np.full(n, 0.1), np.full(n, 10.0)


@pytest.mark.parametrize("seed", range(6))
def test_a_qp_curved_on_every_column_in_a_box_is_answered_within_few_steps(seed):
    """its least-squares start lies far outside the box: the multipliers started from the reduced costs with the
    columns moved into it (from those at the start itself, of its distance's size, 19-27 steps)"""
    P, q, A, rlo, rup, clo, cup = curved_box_qp(seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    checked_first_order(p, P, q, A, rlo, rup, clo, cup)
    assert p.getAttrib("bariter") <= STEPS_CURVED


def steering(seed, N=400, h=0.25):
    """Three double integrators steered over N steps of h (UBH1's shape): the states free (their speeds boxed),
    without curvature, moved only through the rows; the forces boxed, the objective the sum of their squares."""
    rng = np.random.default_rng(seed)
    ns, n = 6 * (N + 1), 9 * (N + 1)
    r, c, v = [], [], []
    for t in range(N):
        for k in range(3):
            r += [6 * t + 2 * k] * 3 + [6 * t + 2 * k + 1] * 3
            c += [6 * (t + 1) + k, 6 * t + k, 6 * t + 3 + k, 6 * (t + 1) + 3 + k, 6 * t + 3 + k, ns + 3 * t + k]
            v += [1.0, -1.0, -h, 1.0, -1.0, -h]
    A = sp.csc_matrix((v, (r, c)), shape=(6 * N, n))
    clo, cup = np.full(n, -np.inf), np.full(n, np.inf)
    speed = rng.uniform(5, 15)
    for k in range(3):
        clo[6 * np.arange(N + 1) + 3 + k], cup[6 * np.arange(N + 1) + 3 + k] = -speed, speed
    clo[ns:], cup[ns:] = -1.0, 1.0
    clo[:6] = cup[:6] = 0.0
    clo[6 * N:6 * N + 3] = cup[6 * N:6 * N + 3] = rng.uniform(-0.6, 0.6, 3) * speed * N * h
    clo[6 * N + 3:] = cup[6 * N + 3:ns] = 0.0
    clo[ns:], cup[ns:] = -1.0, 1.0
    w = np.ones(3 * (N + 1))
    w[:3] = w[-3:] = 0.5
    P = sp.diags(np.concatenate([np.zeros(ns), w])).tocsc()
    return P, np.zeros(n), A, np.zeros(6 * N), np.zeros(6 * N), clo, cup


@pytest.mark.parametrize("seed", range(4))
def test_steering_qp_answered_by_the_method_alone(seed):
    # the free states' steps, held back only by their primal regularisation, no longer leave the
    # first-order conditions' residual above the tolerance: the method answers (15-27 steps; where it
    # stalled, its steps and the filter method's came to 40)
    P, q, A, rlo, rup, clo, cup = steering(seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    checked_first_order(p, P, q, A, rlo, rup, clo, cup)
    assert p.getAttrib("bariter") <= 30


def cvxqp(kind, n, seed=None):
    """The CVXQP family of the Maros-Meszaros set (its published optima for n = 1,000 below); with a seed, the
    Hessian's weights drawn at random around it and the rows' sides those of a random point inside the box"""
    m = {1: n // 2, 2: n // 4, 3: 3 * n // 4}[kind]
    i = np.arange(1, n + 1)
    js = np.stack([i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1], axis=1) - 1
    weight = i.astype(float)
    k = np.arange(1, m + 1)
    ac = np.stack([k, (4 * k - 1) % n + 1, (5 * k - 1) % n + 1], axis=1) - 1
    A = sp.csc_matrix((np.tile([1.0, 2.0, 3.0], m), (np.repeat(k - 1, 3), ac.ravel())), shape=(m, n))
    side = np.full(m, 6.0)
    if seed is not None:
        rng = np.random.default_rng(seed)
        weight *= rng.uniform(0.1, 10, n)
        side = A @ rng.uniform(0.5, 5, n)
    P = sp.csc_matrix((np.repeat(weight, 9), (np.repeat(js, 3, axis=1).ravel(), np.tile(js, (1, 3)).ravel())),
                      shape=(n, n))
    return P, np.zeros(n), A, side, side.copy(), np.full(n, 0.1), np.full(n, 10.0)


CVXQP_M = {1: 1087511.5713, 2: 820155.43102, 3: 1362828.7416}


@pytest.mark.parametrize("kind,seed", [(k, None) for k in (1, 2, 3)] + [(k, s) for k in (1, 3) for s in (1, 2)])
def test_cvxqp_shaped_qp_reaches_its_optimum(kind, seed):
    # where the method's first steps are short and mu rises over them, it gives up early for the
    # filter method; the answer is the same either way
    P, q, A, rlo, rup, clo, cup = cvxqp(kind, 1000, seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    checked_first_order(p, P, q, A, rlo, rup, clo, cup)
    if seed is None:
        x = np.array(p.getSolution())
        assert 0.5 * x @ (P @ x) == pytest.approx(CVXQP_M[kind], rel=1e-7)
