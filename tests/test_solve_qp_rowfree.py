"""Convex QPs without rows (only bounds, or free columns), 1 to 50 columns, random: optimize() reaches
the optimum. Free columns with a positive definite Q: against NumPy's solution of the stationarity
equations Q x = -c. Bounded columns: the first-order conditions checked here (bounds held, gradient
zero between the bounds, of the bound's sign on it), x against NumPy's solution of the stationarity
equations on the columns between their bounds, and the objective against SciPy's L-BFGS-B."""
import numpy as np
import pytest
from scipy.optimize import minimize

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def random_qp(n, kind, seed):
    rng = np.random.default_rng(seed)
    b = rng.uniform(-1, 1, (n, n))
    q = b @ b.T + 0.1 * np.eye(n)
    c = rng.uniform(-5, 5, n) * (1 + np.abs(np.diag(q)))
    if kind == "free":
        lb, ub = np.full(n, -np.inf), np.full(n, np.inf)
    elif kind == "box":
        lb, ub = rng.uniform(-1, 0, n), rng.uniform(0, 1, n)
    else:  # one side each, some free
        lb = np.where(rng.random(n) < 0.5, rng.uniform(-1, 0, n), -np.inf)
        ub = np.where(rng.random(n) < 0.5, rng.uniform(0, 1, n), np.inf)
    return q, c, lb, ub


def solve(q, c, lb, ub, sense=quelvo.minimize):
    n = len(c)
    iu = np.triu_indices(n)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    inf = quelvo.infinity
    p.loadQP("", [], [], [], c, [0] * (n + 1), None, [], [], np.where(np.isinf(lb), -inf, lb),
             np.where(np.isinf(ub), inf, ub), iu[0], iu[1], q[iu])
    p.chgObjSense(sense)
    status = p.optimize()
    return p, status


CASES = [(n, kind) for n in (1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 50) for kind in ("free", "box", "mixed")]


@pytest.mark.parametrize("n,kind", CASES)
def test_rowfree_qp_reaches_the_optimum(n, kind):
    q, c, lb, ub = random_qp(n, kind, seed=1000 * n + len(kind))
    p, status = solve(q, c, lb, ub)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    if kind == "free":
        assert np.allclose(x, np.linalg.solve(q, -c), rtol=1e-6, atol=1e-7)
        return
    assert (x >= lb - 1e-9).all() and (x <= ub + 1e-9).all()
    g = q @ x + c
    scale = 1 + np.abs(c).max() + np.abs(q).sum(1).max() * (1 + np.abs(x).max())
    at_lo, at_up = np.isclose(x, lb, atol=1e-9), np.isclose(x, ub, atol=1e-9)
    inside = ~(at_lo | at_up)
    assert np.abs(g[inside]).max(initial=0) <= 1e-7 * scale
    assert (g[at_lo] >= -1e-7 * scale).all() and (g[at_up] <= 1e-7 * scale).all()
    # the stationarity equations on the columns between their bounds, the others held where they are
    xs = x.copy()
    if inside.any():
        rhs = -c[inside] - q[np.ix_(inside, ~inside)] @ x[~inside]
        xs[inside] = np.linalg.solve(q[np.ix_(inside, inside)], rhs)
    assert np.allclose(x, xs, rtol=1e-6, atol=1e-7)
    # an independent solve of the bounded problem
    ref = minimize(lambda v: 0.5 * v @ q @ v + c @ v, np.clip(np.zeros(n), lb, ub), jac=lambda v: q @ v + c,
                   method="L-BFGS-B", bounds=list(zip(np.where(np.isinf(lb), None, lb), np.where(np.isinf(ub), None, ub))),
                   options=dict(ftol=1e-15, gtol=1e-12, maxiter=20000))
    f = 0.5 * x @ q @ x + c @ x
    assert f <= ref.fun + 1e-7 * (1 + abs(ref.fun))
    assert p.attributes.objval == pytest.approx(f, rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("n", [6, 20])
def test_rowfree_maximisation_reaches_the_optimum(n):
    # max -1/2 x'Qx - c'x over free columns: the negated problem's optimum
    q, c, lb, ub = random_qp(n, "free", seed=n)
    p, status = solve(-q, -c, lb, ub, sense=quelvo.maximize)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    xstar = np.linalg.solve(q, -c)
    assert np.allclose(p.getSolution(), xstar, rtol=1e-6, atol=1e-7)
    assert p.attributes.objval == pytest.approx(-(0.5 * xstar @ q @ xstar + c @ xstar), rel=1e-9)
    assert np.allclose(p.getRedCosts(), 0, atol=1e-7 * (1 + np.abs(c).max()))


def unbounded_by_ray(q_factor, c):
    """A ray d >= 0 with B'd = 0 (no curvature) and c'd < 0 (descent), found by SciPy's linprog."""
    from scipy.optimize import linprog
    n, k = q_factor.shape
    r = linprog(c, A_eq=q_factor.T, b_eq=np.zeros(k), bounds=[(0, 1)] * n)
    return r.status == 0 and r.fun < -1e-6


F1_B = np.array([[0.8216181435011584, 0.33043707618338714], [-1.303157231604361, 0.9053558666731177],
                 [0.4463745723640113, -0.5369532353602852], [0.5811181041963531, 0.36457239618607573],
                 [0.294132496655526, 0.02842224131579679]])
F1_C = np.array([0.5467129866124469, -0.7364540870016669, -0.16290994799305278, -0.48211931267997826,
                 0.5988462126346276])


@pytest.mark.parametrize("seed", [None, *range(8)])
def test_rank_deficient_qp_unbounded_along_a_ray_is_never_optimal(seed):
    # x >= 0, Q = B B' of rank n/2: unbounded when a descent ray lies in Q's null space (the interior
    # point method diverges along it; its residuals there are lost in rounding)
    if seed is None:
        b, c = F1_B, F1_C
    else:
        rng = np.random.default_rng(seed)
        n = int(rng.choice([2, 3, 5, 8, 12]))
        b = rng.standard_normal((n, max(1, n // 2)))
        c = rng.standard_normal(n)
    n = len(c)
    p, status = solve(b @ b.T, c, np.zeros(n), np.full(n, np.inf))
    if unbounded_by_ray(b, c):
        assert status == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    else:
        assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        x = np.array(p.getSolution())
        g = b @ (b.T @ x) + c
        assert (x >= -1e-9).all() and (g >= -1e-6).all() and abs(g @ x) <= 1e-6 * (1 + np.abs(x).max())


@pytest.mark.parametrize("scale", [1.0, 1e-2, 1e-4])
@pytest.mark.parametrize("flags", ["", "d"])
def test_a_flat_ray_at_a_small_scale_is_unbounded(scale, flags):
    # min s (x1 - x2)^2 / 2 - s x1 over x >= 0: along (1, 1) the objective falls without end (by hand)
    n = 2
    q = scale * np.array([[1.0, -1.0], [-1.0, 1.0]])
    iu = np.triu_indices(n)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", [], [], [], [-scale, 0.0], [0] * (n + 1), None, [], [], [0.0, 0.0], [quelvo.infinity] * 2, iu[0],
             iu[1], q[iu])
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
