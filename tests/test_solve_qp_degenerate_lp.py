"""Degenerate LP-like convex QPs (a staircase of sparse rows, every column boxed, a rank-one Hessian on a few
columns plus a diagonal on some) reach their optimum. Each QP is built around a first-order point (x0, y0, z0)
chosen first, its costs derived from it and checked here in NumPy, so the optimum is known by construction:
most sides hold at x0, most of those with a zero multiplier (no strict complementarity), and some rows are
forcing (their side is the least or greatest value the columns' bounds allow, so the feasible set has no
interior), the shapes on which the interior point method stalled and HiGHS's QP solver cycled. Staircase QPs of
mixed sides (free, fixed and one-sided columns, coefficients and bounds over four orders of magnitude, a Hessian of
half rank) have a flat optimal face, on which the exact finish of the method's answers has to move."""
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus
from qp_programs import hessian_on, rows_of_two
from test_solve_qp_checked import load

sp = pytest.importorskip("scipy.sparse")


def degenerate_lp_like(seed, n=300, m=200, qshare=0.05, active=0.8, degenerate=0.8, equal=0.3):
    """(P, q, A, rlo, rup, clo, cup, x0, y0, z0): minimise 0.5 x'Px + q'x over rlo <= Ax <= rup, clo <= x <= cup,
    with (x0, y0, z0) a first-order point (q = A'y0 + z0 - P x0) of the convex QP."""
    rng = np.random.default_rng(seed)
    rows, cols, vals = [], [], []
    for j in range(n):  # each column in a few rows near its stage
        centre = j * m // n
        hit = np.clip(centre + rng.integers(-m // 10 - 2, m // 10 + 3, size=max(1, rng.poisson(3))), 0, m - 1)
        for i in set(hit.tolist()):
            rows.append(i), cols.append(j), vals.append(float(rng.choice([1.0, -1.0, rng.normal()])))
    A = sp.coo_matrix((vals, (rows, cols)), shape=(m, n)).tocsr().tolil()
    A = rows_of_two(A, rng)
    # the Hessian: b b' on a few columns, plus a diagonal on about half of them
    qc = np.flatnonzero(rng.random(n) < qshare)
    b = np.where(rng.random(len(qc)) < 0.5, rng.normal(size=len(qc)), 0.0)
    Pq = np.outer(b, b) + np.diag(rng.random(len(qc)) * (rng.random(len(qc)) < 0.5))
    P = hessian_on(Pq, qc, n)
    clo, cup, x0, z0 = np.zeros(n), np.zeros(n), np.zeros(n), np.zeros(n)
    for j in range(n):
        if rng.random() < 0.02:  # fixed
            x0[j] = clo[j] = cup[j] = rng.normal()
            z0[j] = rng.normal() * (rng.random() > degenerate)
            continue
        clo[j] = round(float(rng.normal()), 2)
        cup[j] = clo[j] + round(float(rng.uniform(0.5, 5)), 2)
        t = rng.random()
        if t < active / 2:
            x0[j], z0[j] = clo[j], abs(rng.normal()) * (rng.random() > degenerate)
        elif t < active:
            x0[j], z0[j] = cup[j], -abs(rng.normal()) * (rng.random() > degenerate)
        else:
            x0[j] = clo[j] + rng.uniform(0.1, 0.9) * (cup[j] - clo[j])
    ax = A @ x0
    rlo, rup, y0 = np.full(m, -math.inf), np.full(m, math.inf), np.zeros(m)
    for i in range(m):
        if rng.random() < equal:
            rlo[i] = rup[i] = ax[i]
            y0[i] = rng.normal() * (rng.random() > degenerate)
            continue
        t, gap = rng.random(), abs(rng.normal()) + 0.1
        if t < active / 2:
            rlo[i], y0[i] = ax[i], abs(rng.normal()) * (rng.random() > degenerate)
        elif t < active:
            rup[i], y0[i] = ax[i], -abs(rng.normal()) * (rng.random() > degenerate)
        elif rng.random() < 0.5:
            rlo[i] = ax[i] - gap
        else:
            rup[i] = ax[i] + gap
    q = A.T @ y0 + z0 - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0, y0, z0


def staircase_qp(seed, n=300, m=200, crange=2, brange=2, degenerate=0.3, free=0.1, oneside=0.4, band=None):
    """(P, q, A, rlo, rup, clo, cup, x0, y0, z0) as degenerate_lp_like, of mixed sides: a staircase of rows (each
    column in rows within `band` of its stage) with coefficients and bounds across 10^-crange..10^crange and
    10^-brange..10^brange, a Hessian B'B (B sparse, half the rank) plus a diagonal on some of 30 % of the
    columns, free columns (a share `free`), fixed ones (2 %), columns with a lower bound only (a share
    `oneside` of the rest), equality rows (30 %) and ranged ones; a share `degenerate` of the sides that hold
    at x0 without a multiplier. With free columns its optimal face is flat: free columns of no curvature in
    rows held at their sides."""
    rng = np.random.default_rng(seed)
    band = m // 10 + 2 if band is None else band
    rows, cols, vals = [], [], []
    for j in range(n):
        centre, k = j * m // n, max(1, int(rng.poisson(3)))
        hit = np.clip(centre + rng.integers(-band, band + 1, size=k), 0, m - 1)
        for i in set(hit.tolist()):
            a = rng.choice([1.0, -1.0, rng.normal()])
            rows.append(i), cols.append(j), vals.append(float(a * 10 ** rng.uniform(-crange, crange)))
    A = sp.csr_matrix((vals, (rows, cols)), shape=(m, n)).tolil()
    A = rows_of_two(A, rng)
    qc = np.flatnonzero(rng.random(n) < 0.3)
    B = sp.random(max(1, len(qc) // 2), len(qc), density=min(1.0, 4.0 / max(1, len(qc))), random_state=seed)
    Pq = (B.T @ B).toarray()
    Pq += np.diag(rng.random(len(qc)) * (rng.random(len(qc)) < 0.5))
    P = hessian_on(Pq, qc, n)
    clo, cup, x0, z0 = np.full(n, -math.inf), np.full(n, math.inf), np.zeros(n), np.zeros(n)
    for j in range(n):
        u, scale = rng.random(), 10 ** rng.uniform(-brange, brange)
        if u < free:
            x0[j] = rng.normal() * scale
        elif u < free + 0.02:  # fixed
            x0[j] = clo[j] = cup[j] = rng.normal() * scale
            z0[j] = rng.normal() * (rng.random() > degenerate)
        else:
            clo[j] = round(float(rng.normal() * scale), 2)
            cup[j] = clo[j] + round(float(rng.uniform(0.5, 5) * scale), 2)
            t = rng.random()
            if rng.random() < oneside:
                cup[j] = math.inf
            if t < 0.25:
                x0[j], z0[j] = clo[j], abs(rng.normal()) * (rng.random() > degenerate)
            elif t < 0.5 and math.isfinite(cup[j]):
                x0[j], z0[j] = cup[j], -abs(rng.normal()) * (rng.random() > degenerate)
            else:
                x0[j] = clo[j] + rng.uniform(0.1, 0.9) * (cup[j] - clo[j] if math.isfinite(cup[j]) else scale)
    ax = A @ x0
    rlo, rup, y0 = np.full(m, -math.inf), np.full(m, math.inf), np.zeros(m)
    for i in range(m):
        if rng.random() < 0.3:
            rlo[i] = rup[i] = ax[i]
            y0[i] = rng.normal() * (rng.random() > degenerate)
            continue
        gap, t = abs(rng.normal()) + 0.1, rng.random()
        if t < 0.25:
            rlo[i], y0[i] = ax[i], abs(rng.normal()) * (rng.random() > degenerate)
            if rng.random() < 0.1:
                rup[i] = ax[i] + gap
        elif t < 0.5:
            rup[i], y0[i] = ax[i], -abs(rng.normal()) * (rng.random() > degenerate)
            if rng.random() < 0.1:
                rlo[i] = ax[i] - gap
        else:
            if rng.random() < 0.5:
                rlo[i] = ax[i] - gap
            else:
                rup[i] = ax[i] + gap
            if rng.random() < 0.1:
                rlo[i], rup[i] = ax[i] - gap, ax[i] + gap
    q = A.T @ y0 + z0 - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0, y0, z0


def curved_lp_like(seed):
    """degenerate_lp_like with the Hessian on 30 % of the columns and 90 % of the sides held at x0."""
    return degenerate_lp_like(seed, qshare=0.3, active=0.9)


def gram_lp_like(seed):
    """degenerate_lp_like of 600 columns and 300 rows with a dense Gram V'V of rank 3 to 5 on 3 % of the columns
    in place of its Hessian (the costs derived from the same first-order point)."""
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = degenerate_lp_like(seed, n=600, m=300)
    rng = np.random.default_rng(seed + 1000)
    qc = np.sort(rng.choice(600, 18, replace=False))
    V = rng.standard_normal((int(rng.integers(3, 6)), len(qc)))
    P = hessian_on(V.T @ V, qc, 600)
    q = A.T @ y0 + z0 - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0, y0, z0


def boxed_qp(seed):
    """A staircase QP of 1,000 boxed columns and 600 rows in a narrow band, coefficients and bounds of unit
    size, every side that holds at x0 with a multiplier (nondegenerate)."""
    return staircase_qp(seed, n=1000, m=600, crange=0, brange=0, degenerate=0.0, free=0.0, oneside=0.0, band=10)


def priced_staircase_qp(seed):
    """staircase_qp with its objective taken 100 times (x0 still optimal, its multipliers 100 times larger): rows
    whose columns all sit at their sides near the optimum reach little beside the rows' regularisation, and the
    rows' residual stands still for steps while the gap closes."""
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = staircase_qp(seed)
    return 100 * P, 100 * q, A, rlo, rup, clo, cup, x0, 100 * y0, 100 * z0


def one_sided_lp_like(seed, n=600, m=80):
    """An LP-like QP of equality rows over columns x >= 0 without upper bounds, a diagonal Hessian on 5 % of
    them, degenerate at x0: fewer columns above 0 than rows (primal degenerate) and 5 % of the columns at
    0 without a multiplier (QSCSD's shape: more sides held at the optimum than columns, every column open
    upwards, so that the answer's face is searched for a ray of descent)."""
    rng = np.random.default_rng(seed)
    A = sp.random(m, n, density=4.0 / m, random_state=seed, data_rvs=lambda k: rng.choice([-1.0, 1.0], k) *
                  rng.uniform(0.5, 2.0, k), format="lil")
    A = rows_of_two(A, rng)
    qc = np.flatnonzero(rng.random(n) < 0.05)
    P = sp.csc_matrix((rng.uniform(0.5, 2.0, len(qc)), (qc, qc)), shape=(n, n))
    clo, cup, x0, z0 = np.zeros(n), np.full(n, math.inf), np.zeros(n), np.zeros(n)
    basic = rng.choice(n, m // 2, replace=False)
    x0[basic] = rng.uniform(0.5, 3.0, len(basic))
    rest = np.setdiff1d(np.arange(n), basic)
    z0[rest] = rng.uniform(0.1, 2.0, len(rest)) * (rng.random(len(rest)) > 0.05)
    y0 = rng.normal(size=m)
    rlo = rup = A @ x0
    q = A.T @ y0 + z0 - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0, y0, z0


def forcing_rows(A, rlo, rup, clo, cup):
    """Rows whose side is the least or greatest value of the row over the columns' box."""
    A = sp.csr_matrix(A)
    out = []
    for i in range(A.shape[0]):
        idx, v = A.indices[A.indptr[i]:A.indptr[i + 1]], A.data[A.indptr[i]:A.indptr[i + 1]]
        least = np.sum(np.where(v > 0, v * clo[idx], v * cup[idx]))
        most = np.sum(np.where(v > 0, v * cup[idx], v * clo[idx]))
        tol = 1e-9 * (1 + abs(least) + abs(most))
        if abs(most - rlo[i]) <= tol or abs(least - rup[i]) <= tol:
            out.append(i)
    return out


# seeds on which the solve ended STOPPED at the time limit (HiGHS's QP solver cycling at the optimal
# objective) or FAILED: the interior point method's steps refused by its filter; on the curved LP-like and
# the staircase QPs every finish of its answers, the active-set descent from its last point out of steps; on
# the boxed ones its point stood still short of its own test (HiGHS's QP solver called the Hessian non-convex);
# and LP-like QPs open upwards, degenerate at the optimum, whose answer's face is searched for a ray; and
# LP-like QPs of a dense low-rank Hessian on 3 % of the columns (the shape of MIP relaxations given such a
# Hessian, whose finishes met flat directions of next to no slope); and staircase QPs of a priced-up objective,
# whose held rows' residual stands still near the end (the primal-dual run then keeps each equality row's dual
# regularisation within its own reach)
@pytest.mark.parametrize("make, seed", [(degenerate_lp_like, s) for s in (1, 4, 8, 10, 11)] +
                         [(curved_lp_like, 12)] + [(gram_lp_like, s) for s in range(4)] +
                         [(staircase_qp, s) for s in (6, 17, 39)] + [(priced_staircase_qp, s) for s in range(1, 6)] +
                         [(boxed_qp, s) for s in (500, 501)] + [(one_sided_lp_like, s) for s in (1, 2, 3)])
def test_degenerate_lp_like_qp_reaches_its_optimum(make, seed):
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = make(seed)
    # the certificate: x0 feasible, stationary with y0, z0 of the signs of the sides they hold, P convex
    assert_first_order(P, q, A, rlo, rup, clo, cup, x0, y0, z0)
    held = np.unique(P.nonzero()[1])  # P is zero outside these columns
    assert np.linalg.eigvalsh(P[held][:, held].toarray()).min() > -1e-9
    if make in (degenerate_lp_like, gram_lp_like):
        assert forcing_rows(A, rlo, rup, clo, cup)  # no interior
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    p.setControl("timelimit", 30.0)
    assert_answered(p, P, q, 0.0, A, rlo, rup, clo, cup, optimum)
    assert p.attributes.objval == pytest.approx(optimum, rel=1e-6, abs=1e-6)


def assert_first_order(P, q, A, rlo, rup, clo, cup, x0, y0, z0):
    """x0 feasible and stationary with y0, z0 of the signs of the sides they hold"""
    ax = A @ x0
    assert (ax >= rlo - 1e-9).all() and (ax <= rup + 1e-9).all() and (x0 >= clo).all() and (x0 <= cup).all()
    assert np.allclose(q + P @ x0, A.T @ y0 + z0, atol=1e-9)
    assert ((y0 <= 0) | np.isclose(ax, rlo)).all() and ((y0 >= 0) | np.isclose(ax, rup)).all()
    assert ((z0 <= 0) | (x0 == clo)).all() and ((z0 >= 0) | (x0 == cup)).all()


def assert_answered(p, P, q, r, A, rlo, rup, clo, cup, optimum):
    """p.optimize() OPTIMAL at a point within the rows and bounds whose objective is the optimum (a feasible
    point of the optimal objective is optimal in a convex QP)"""
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    ax = A @ x
    scale = lambda v: np.maximum(1, np.where(np.isfinite(v), np.abs(v), 0))  # noqa: E731
    assert ((rlo - ax) <= 1e-6 * scale(rlo)).all() and ((ax - rup) <= 1e-6 * scale(rup)).all()
    assert ((clo - x) <= 1e-6 * scale(clo)).all() and ((x - cup) <= 1e-6 * scale(cup)).all()
    assert 0.5 * x @ (P @ x) + q @ x + r == pytest.approx(optimum, rel=1e-6, abs=1e-6)



def optimal_at_built_point(make, seed):
    """the QP make(seed) built around a known optimal point, answered OPTIMAL at its objective"""
    P, q, A, rlo, rup, clo, cup, x0, y0, z0 = make(seed)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    p.setControl("timelimit", 30.0)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL), seed
    assert p.attributes.objval == pytest.approx(optimum, rel=1e-6, abs=1e-6), seed
    return p

# Degenerate LP-like QPs are probed (Mehrotra's barrier parameter) from their first steps; where the
# probe takes the products far below the stationarity error and gives up, the monotone rule it hands
# over to had crawled for thousands of steps (curved seed 1: 1,247; staircase seed 18: 3,199; the
# monotone rule alone answers them in 83 and 324). A few hundred at most across the families.
@pytest.mark.parametrize("make, seeds", [(degenerate_lp_like, range(30, 36)), (curved_lp_like, range(0, 6)),
                                         (staircase_qp, (18, 38))])
def test_degenerate_lp_like_qp_answers_within_hundreds_of_steps(make, seeds):
    for seed in seeds:
        p = optimal_at_built_point(make, seed)
        assert 0 < p.attributes.bariter <= 500, seed


# Staircase QPs whose answers fail their finish, then show the same active set for several steps: those
# answers are counted as failed tries without their finish (it would start from that set again), and
# the run's later sets or its last point still reach the optimum (over a seeded family, 7 of 20 with a
# failed finish, 0.04-0.4 s each)
def test_staircase_qps_answered_after_failed_finishes():
    for seed in range(40, 60):
        optimal_at_built_point(staircase_qp, seed)
