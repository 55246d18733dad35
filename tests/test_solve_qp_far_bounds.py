"""LP-like convex QPs with far bounds reach their optimum in tens of interior point steps. Each QP is built
around a first-order point (x0, y0, z0) chosen first, its costs derived from it, so the optimum is known by
construction: columns x >= 0 with upper bounds of 1e7 (standing for none) or none, optimal values of 0.1 to
100 inside them, the Hessian on a few columns, reduced costs over two to three decades and half the rows
equalities. Far bounds made the method's first products distance times multiplier 1e7 where its barrier
parameter was 0.1: such QPs took hundreds to thousands of steps. QFORPLAN (of ../shared/instances/qp, skipped
when absent) is of that shape: its objective scaled down by 4e-3 at the start, costs of 1e-4 beside it."""
import math

import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from qp_programs import hessian_on, rows_of_two
from test_solve_qp_checked import assert_first_order, load, read

sp = pytest.importorskip("scipy.sparse")

# the interior point method's steps at most (tens where the method answers such QPs as it should)
STEPS = 100
# QFORPLAN's optimum (the instances' README: three solvers agree to 1e-6)
QFORPLAN_OPTIMUM = 7456631464.885427


def far_lp_like(seed, lo, hi, curv, zlo, n=300, m=100, qshare=0.08):
    """(P, q, A, rlo, rup, clo, cup, x0): optimal values 10^U(lo, hi) on 40 % of the columns, the others at 0
    with reduced costs 10^U(zlo, 0); a Hessian B'B + diag U(1, curv) on a share qshare of the columns."""
    rng = np.random.default_rng(seed)
    A = sp.random(m, n, density=5.0 / m, random_state=seed, format="lil",
                  data_rvs=lambda k: rng.choice([-1.0, 1.0], k) * 10 ** rng.uniform(-1, 2, k))
    A = rows_of_two(A, rng)
    qc = np.flatnonzero(rng.random(n) < qshare)
    B = rng.normal(size=(len(qc), len(qc))) * (rng.random((len(qc), len(qc))) < 0.3)
    P = hessian_on(B.T @ B * 10 + np.diag(rng.uniform(1, curv, len(qc))), qc, n)
    clo, cup = np.zeros(n), np.where(rng.random(n) < 0.5, 1e7, math.inf)
    x0, z0 = np.zeros(n), np.zeros(n)
    inside = rng.random(n) < 0.4
    x0[inside] = 10 ** rng.uniform(lo, hi, inside.sum())
    z0[~inside] = 10 ** rng.uniform(zlo, 0, (~inside).sum())
    ax = A @ x0
    rlo, rup, y0 = np.full(m, -math.inf), np.full(m, math.inf), np.zeros(m)
    for i in range(m):
        t = rng.random()
        if t < 0.5:
            rlo[i] = rup[i] = ax[i]
            y0[i] = rng.normal() * 10 ** rng.uniform(-2, 0)
        elif t < 0.75:
            rlo[i], y0[i] = ax[i], 10 ** rng.uniform(-3, 0)
        else:
            rup[i] = ax[i] + 10 ** rng.uniform(0, 3)
    q = A.T @ y0 + z0 - P @ x0
    return P, q, A, rlo, rup, clo, cup, x0


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("lo, hi, curv, zlo", [(-1, 1, 5, -3), (0, 2, 10, -2)])
def test_far_bounded_lp_like_qp_is_answered_in_tens_of_steps(seed, lo, hi, curv, zlo):
    P, q, A, rlo, rup, clo, cup, x0 = far_lp_like(seed, lo, hi, curv, zlo)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f0 = 0.5 * x0 @ (P @ x0) + q @ x0
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(f0, rel=1e-7, abs=1e-7)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    assert 0 < p.attributes.bariter <= STEPS  # the interior point method answered


def test_qforplan_is_answered_in_tens_of_steps():
    P, q, r, A, rlo, rup, clo, cup = read("QFORPLAN")
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x + r == pytest.approx(QFORPLAN_OPTIMUM, rel=1e-6)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    assert 0 < p.attributes.bariter <= STEPS  # 350 when the monotone rule crawled there
