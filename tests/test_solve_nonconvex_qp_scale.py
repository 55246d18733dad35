"""Non-convex QPs of 3-5 columns in a box, without rows and with one or two, their columns rescaled
(x_j = s_j x'_j, s_j over eight decades) and the objective multiplied by 10^k, k from -8 to 14: each
solve ends OPTIMAL (a local claim: the nonlinear solver takes a non-convex QP) at a point that is a
local minimum of the model as it was stated. The local minima are enumerated independently: on every
face (each column at its lower bound, its upper one or free, each row active or not) the stationary
point of the objective, kept where it lies in the box and the rows, its multipliers have the signs
that hold it there and the Hessian is positive definite on the face. A separable family (each column
on its own: a convex one at its clipped stationary point, a concave one at either bound) is checked
against its global minimum by hand as well. The linearisation, asked for by the controls, claims no
point it has not reached: OPTIMAL at a local minimum, or no claim (FEASIBLE) at a feasible point; its
first-order test passed columns whose terms were small beside the others' at any point."""
import itertools

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

OPTIMAL = (SolveStatus.COMPLETED, SolStatus.OPTIMAL)


def local_minima(Q, c, A, b):
    """The strict local minima of 0.5 x'Qx + c'x over [-1, 1]^n and A x <= b, by their faces."""
    n, m = len(c), len(b)
    out = []
    for side in itertools.product((-1.0, 1.0, 0.0), repeat=n):  # 0: free
        F = [j for j in range(n) if side[j] == 0]
        B = [j for j in range(n) if side[j] != 0]
        xb = np.array(side)
        for act in itertools.product((False, True), repeat=m):
            R = [i for i in range(m) if act[i]]
            if len(R) > len(F):
                continue
            x, mu = xb.copy(), np.zeros(len(R))
            if F:
                k = len(F)
                K = np.zeros((k + len(R),) * 2)
                K[:k, :k] = Q[np.ix_(F, F)]
                K[:k, k:] = A[np.ix_(R, F)].T
                K[k:, :k] = A[np.ix_(R, F)]
                rhs = np.concatenate([-(c[F] + Q[np.ix_(F, B)] @ xb[B]), b[R] - A[np.ix_(R, B)] @ xb[B]])
                if abs(np.linalg.det(K)) < 1e-12:
                    continue
                sol = np.linalg.solve(K, rhs)
                x[F], mu = sol[:k], sol[k:]
            elif R:
                continue
            if np.any(np.abs(x) > 1 + 1e-9) or np.any(A @ x > b + 1e-9) or np.any(mu < 0):
                continue
            g = Q @ x + c + A[R].T @ mu
            if np.any(g[B] * xb[B] > 0):  # a bound's multiplier of the wrong sign
                continue
            Z = np.eye(n)[:, F]
            if R and F:
                Z = Z @ np.linalg.svd(A[np.ix_(R, F)])[2][len(R):].T
            if Z.shape[1] and np.linalg.eigvalsh(Z.T @ Q @ Z)[0] <= 0:
                continue
            out.append(x)
    return out


def dense_instance(seed, rows):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 6))
    while True:
        M = rng.standard_normal((n, n))
        Q = M + M.T
        if np.linalg.eigvalsh(Q)[0] < -0.1:
            break
    c = rng.standard_normal(n)
    A = rng.standard_normal((rows, n))
    b = A @ rng.uniform(-0.5, 0.5, n) + rng.uniform(0.1, 1, rows)  # a point well inside
    return Q, c, A, b


def separable_instance(seed):
    # a diagonal Q with at least one concave and one convex column, costs as large as the curvature
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 6))
    q = rng.uniform(0.5, 3, n) * rng.choice([-1.0, 1.0], n)
    q[0], q[1] = -abs(q[0]), abs(q[1])
    return np.diag(q), rng.uniform(-2, 2, n) * np.abs(q), np.zeros((0, n)), np.zeros(0)


def separable_least(Q, c):
    q = np.diag(Q)
    x = np.where(q > 0, np.clip(-c / np.where(q > 0, q, 1), -1, 1), 0.0)
    at = lambda v, j: 0.5 * q[j] * v * v + c[j] * v  # noqa: E731
    return np.array([x[j] if q[j] > 0 else min((-1.0, 1.0), key=lambda v: at(v, j)) for j in range(len(q))])


def scaling(seed, n):
    rng = np.random.default_rng(10_000 + seed)
    return 10.0 ** rng.uniform(-4, 4, n), 10.0 ** int(rng.integers(-8, 15))


def solve(Q, c, A, b, s, factor, hessian=-1):
    n = len(c)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.qslp_hessian = hessian
    if hessian >= 0:
        p.controls.qslp_iterlimit = 300  # (where it claims, it does within 300 steps)
    v = [p.addVariable(lb=-1 / s[j], ub=1 / s[j]) for j in range(n)]
    x = [s[j] * v[j] for j in range(n)]
    for i in range(len(b)):
        p.addConstraint(quelvo.Sum(A[i, j] * x[j] for j in range(n)) <= b[i])
    p.setObjective(factor * (quelvo.Sum(0.5 * Q[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                             + quelvo.Sum(c[j] * x[j] for j in range(n))))
    p.optimize()
    a = p.attributes
    return (a.solvestatus, a.solstatus), s * np.array(p.getSolution(v))


def is_one_of(x, points):
    return any(np.allclose(x, q, atol=1e-5) for q in points)


@pytest.mark.parametrize("rows", [0, 1, 2])
@pytest.mark.parametrize("seed", range(16))
def test_rescaled_nonconvex_qps_end_at_a_local_minimum(seed, rows):
    Q, c, A, b = dense_instance(seed, rows)
    s, factor = scaling(seed, len(c))
    status, x = solve(Q, c, A, b, s, factor)
    assert status == OPTIMAL
    assert is_one_of(x, local_minima(Q, c, A, b))


@pytest.mark.parametrize("seed", range(16))
def test_rescaled_separable_nonconvex_qps_end_at_a_local_minimum(seed):
    Q, c, A, b = separable_instance(seed)
    minima = local_minima(Q, c, A, b)
    least = separable_least(Q, c)
    assert is_one_of(least, minima)  # (the enumeration agrees with the hand's answer)
    s, factor = scaling(seed, len(c))
    status, x = solve(Q, c, A, b, s, factor)
    assert status == OPTIMAL
    assert is_one_of(x, minima)


@pytest.mark.parametrize("hessian", [1])
@pytest.mark.parametrize("family", ["box", "a row", "two rows", "separable"])
@pytest.mark.parametrize("seed", range(16))
def test_the_linearisation_claims_no_rescaled_point_that_is_no_local_minimum(seed, family, hessian):
    rows = {"box": 0, "a row": 1, "two rows": 2}.get(family)
    Q, c, A, b = separable_instance(seed) if rows is None else dense_instance(seed, rows)
    s, factor = scaling(seed, len(c))
    (solve_status, sol_status), x = solve(Q, c, A, b, s, factor, hessian)
    if sol_status == SolStatus.OPTIMAL:
        assert solve_status == SolveStatus.COMPLETED
        assert is_one_of(x, local_minima(Q, c, A, b))
    else:
        assert sol_status == SolStatus.FEASIBLE
        assert np.all(np.abs(x) <= 1 + 1e-6) and np.all(A @ x <= b + 1e-6)
