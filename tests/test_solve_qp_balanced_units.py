"""Convex QPs on a grid's flows (a column per edge, a row per node but one: its flows' balance; an edge
curvature each, half the edges held >= 0), built about a point x* with multipliers that make it the
optimum (a positive definite Hessian: the only one). Copies with each row times 10^U(-3, 3) and each
column's variable x_j = s_j x'_j, s_j = 10^U(-3, 3), are the same QP: each must be answered OPTIMAL at
x* (taken back to the model's units), whatever the units of its rows and columns."""
import numpy as np
import pytest

from test_solve_qp_checked import load

sp = pytest.importorskip("scipy.sparse")


def grid_qp(seed, k=12):
    """The QP (P, q, A, rlo, rup, clo, cup), its optimum x* and objective there."""
    rng = np.random.default_rng(seed)
    node = lambda r, c: r * k + c  # noqa: E731
    edges = [(node(r, c), node(r, c + 1)) for r in range(k) for c in range(k - 1)]
    edges += [(node(r, c), node(r + 1, c)) for r in range(k - 1) for c in range(k)]
    n, m = len(edges), k * k - 1
    rows, cols, vals = [], [], []
    for j, (a, b) in enumerate(edges):
        for v, s in ((a, -1.0), (b, 1.0)):
            if v < m:
                rows.append(v), cols.append(j), vals.append(s * rng.uniform(0.5, 2.0))
    A = sp.csc_matrix((vals, (rows, cols)), shape=(m, n))
    P = sp.diags(rng.uniform(0.5, 2.0, n)).tocsc()
    bounded = rng.random(n) < 0.5
    held = bounded & (rng.random(n) < 0.5)
    xs = np.where(held, 0.0, rng.uniform(0.5, 3.0, n) * np.where(bounded, 1.0, rng.choice([-1.0, 1.0], n)))
    ys = rng.standard_normal(m)
    zs = np.where(held, rng.uniform(0.5, 2.0, n), 0.0)
    q = A.T @ ys + zs - P @ xs  # q + P x* - A'y* - z* = 0, z* >= 0 where x* = 0
    b = A @ xs
    clo = np.where(bounded, 0.0, -np.inf)
    cup = np.full(n, np.inf)
    return (P, q, A, b, b.copy(), clo, cup), xs, 0.5 * xs @ (P @ xs) + q @ xs


def rescaled(qp, seed):
    """Row i times R_i, column j's variable x_j = S_j x'_j (R, S = 10^U(-3, 3))."""
    P, q, A, rlo, rup, clo, cup = qp
    rng = np.random.default_rng(seed + 1000)
    R, S = 10 ** rng.uniform(-3, 3, A.shape[0]), 10 ** rng.uniform(-3, 3, A.shape[1])
    A2 = (sp.diags(R) @ A @ sp.diags(S)).tocsc()
    P2 = (sp.diags(S) @ P @ sp.diags(S)).tocsc()
    return (P2, q * S, A2, rlo * R, rup * R, clo / S, cup / S), S


@pytest.mark.parametrize("scaled", [False, True])
@pytest.mark.parametrize("seed", range(4))
def test_each_copy_is_answered_optimal_at_the_built_point(seed, scaled):
    qp, xs, fs = grid_qp(seed)
    S = np.ones(len(xs))
    if scaled:
        qp, S = rescaled(qp, seed)
    p = load(*qp)
    status = p.optimize("")
    assert status[1].name == "OPTIMAL"
    x = np.array(p.getSolution()) * S  # in the model's units
    P, q = grid_qp(seed)[0][:2]
    assert abs(0.5 * x @ (P @ x) + q @ x - fs) <= 1e-7 * max(1.0, abs(fs))
    assert np.max(np.abs(x - xs)) <= 1e-5 * max(1.0, np.max(np.abs(xs)))


def powers_qp(seed, n=12, m=400):
    """KSIP's shape: few free columns under many rows of the powers t^j of points t in (0, 1] (a column's
    entries over many decades), each row held <= its side; a diagonal Hessian of curvatures 1/(j+1). Built
    about x* with six rows held there (multipliers y* < 0, the rest 0.1-1 clear of their sides): the only
    optimum. Returns the QP, x* and the objective there."""
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(0.01, 1.0, m))
    A = sp.csc_matrix(t[:, None] ** np.arange(n)[None, :])
    P = sp.diags(1.0 / (1.0 + np.arange(n))).tocsc()
    xs = rng.standard_normal(n)
    held = rng.choice(m, 6, replace=False)
    ys = np.zeros(m)
    ys[held] = -rng.uniform(0.5, 2.0, held.size)
    q = A.T @ ys - P @ xs  # P x* + q = A'y*
    rup = A @ xs + np.where(np.isin(np.arange(m), held), 0.0, rng.uniform(0.1, 1.0, m))
    inf = np.full(n, np.inf)
    return (P, q, A, np.full(m, -np.inf), rup, -inf, inf), xs, 0.5 * xs @ (P @ xs) + q @ xs


def decades(qp, seed):
    """Row i times R_i, column j's variable x_j = S_j x'_j, R and S of whole steps of 1.5 decades."""
    P, q, A, rlo, rup, clo, cup = qp
    rng = np.random.default_rng(seed + 2000)
    R = 10 ** (1.5 * rng.integers(-1, 2, A.shape[0]))
    S = 10 ** (1.5 * rng.integers(-1, 2, A.shape[1]))
    A2 = (sp.diags(R) @ A @ sp.diags(S)).tocsc()
    P2 = (sp.diags(S) @ P @ sp.diags(S)).tocsc()
    return (P2, q * S, A2, rlo * R, rup * R, clo / S, cup / S), S


@pytest.mark.parametrize("scale", [None, rescaled, decades])
@pytest.mark.parametrize("seed", range(3))
def test_rows_of_powers_answered_optimal_at_the_built_point_in_any_units(seed, scale):
    qp, xs, fs = powers_qp(seed)
    S = np.ones(len(xs))
    if scale is not None:
        qp, S = scale(qp, seed)
    p = load(*qp)
    status = p.optimize("")
    assert status[1].name == "OPTIMAL"
    x = np.array(p.getSolution()) * S
    P, q = powers_qp(seed)[0][:2]
    assert abs(0.5 * x @ (P @ x) + q @ x - fs) <= 1e-7 * max(1.0, abs(fs))
    assert np.max(np.abs(x - xs)) <= 1e-4 * max(1.0, np.max(np.abs(xs)))


def lp_with_block(seed, m=150):
    """An LP beside a block of curvatures on a few columns, its rows' entries over 10^(+-4) (the Hessian's
    entries close together as given), built about a point x* with multipliers of the right signs on its
    held rows and bounds (some held with none): x* optimal, its objective the optimum."""
    rng = np.random.default_rng(seed)
    n, k = int(m * rng.uniform(1.5, 2.5)), int(rng.choice([5, 20]))
    per = rng.integers(2, 7, n)
    cols = np.repeat(np.arange(n), per)
    vals = rng.choice([-1.0, 1.0], cols.size) * 10 ** rng.uniform(-4, 4, cols.size)
    unit = rng.random(cols.size) < 0.4
    vals[unit] = np.sign(vals[unit])
    A = sp.csc_matrix((vals, (rng.integers(0, m, cols.size), cols)), shape=(m, n))
    A.sum_duplicates()
    quad = rng.choice(n, k, replace=False)
    P = sp.lil_matrix((n, n))
    B = rng.standard_normal((k // 2, k))
    P[np.ix_(quad, quad)] = B.T @ B
    P = P.tocsc()
    boxed = rng.random(n) < 0.2
    cup = np.where(boxed, rng.uniform(1, 100, n), np.inf)
    held = rng.random(n) < 0.5
    xs = np.where(held, 0.0, np.minimum(rng.uniform(0.5, 10.0, n), 0.5 * cup))
    ax = A @ xs
    kind = rng.choice(3, m, p=[0.4, 0.3, 0.3])  # equality, <=, >=
    tight = rng.random(m) < 0.6
    slack = np.where(tight, 0.0, rng.uniform(0.1, 10, m))
    rlo = np.where(kind == 1, -np.inf, ax - np.where(kind == 2, slack, 0.0))
    rup = np.where(kind == 2, np.inf, ax + np.where(kind == 1, slack, 0.0))
    mag = np.where(rng.random(m) < 0.3, 0.0, rng.uniform(0.1, 10, m))
    y = np.where(kind == 0, rng.choice([-1.0, 1.0], m) * mag, np.where(tight, np.where(kind == 2, mag, -mag), 0.0))
    z = np.where(held, np.where(rng.random(n) < 0.3, 0.0, rng.uniform(0.1, 10, n)), 0.0)
    q = A.T @ y + z - P @ xs
    return (P, q, A, rlo, rup, np.zeros(n), cup), 0.5 * xs @ (P @ xs) + q @ xs


@pytest.mark.parametrize("seed", range(6))
def test_lp_beside_curvatures_rows_over_many_decades_answered_at_its_optimum(seed):
    qp, fs = lp_with_block(seed)
    p = load(*qp)
    status = p.optimize("")
    assert status[1].name == "OPTIMAL"
    P, q, A, rlo, rup, clo, cup = qp
    x = np.array(p.getSolution())
    assert abs(0.5 * x @ (P @ x) + q @ x - fs) <= 1e-6 * max(1.0, abs(fs))
    ax, tol = A @ x, 1e-6
    assert (ax >= rlo - tol * (1 + np.abs(np.where(np.isfinite(rlo), rlo, 0)))).all()
    assert (ax <= rup + tol * (1 + np.abs(np.where(np.isfinite(rup), rup, 0)))).all()
    assert (x >= -tol).all() and (x <= cup + tol * (1 + np.where(np.isfinite(cup), cup, 0))).all()
