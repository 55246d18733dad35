"""Convex QPs whose rows and columns are rescaled by factors of up to 1e3 each way (x_j = s_j x'_j, row i
times r_i) keep their optimum: each answer is judged against the unscaled problem's optimum found by
SciPy (a Huber fit minimised over its coefficients; bounded least squares by lsq_linear). Columns of
small terms next to columns of large ones kept residuals of their own terms' size under a check that
weighs every column in one unit: OPTIMAL 46 % above the optimum."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

sp = pytest.importorskip("scipy.sparse")
opt = pytest.importorskip("scipy.optimize")


def factors(seed, m, n, a, c=3):
    """The rows' factors 10^U(-a, a) and the columns' 10^U(-c, c)."""
    rng = np.random.default_rng(seed + 333)
    return 10 ** rng.uniform(-a, a, m), 10 ** rng.uniform(-c, c, n)


def rescale(P, q, A, rlo, rup, clo, cup, seed, a, c=3):
    """Row i times 10^U(-a, a) (its sides too), column j: x_j = s_j x'_j with s_j = 10^U(-c, c)."""
    R, S = factors(seed, *A.shape, a, c)
    A2 = sp.diags(R) @ sp.csr_matrix(A) @ sp.diags(S)
    P2 = sp.diags(S) @ sp.csc_matrix(P) @ sp.diags(S)
    return P2, q * S, A2, rlo * R, rup * R, clo / S, cup / S


def huber(seed, N, p, M, outl):
    """min 0.5 u'u + M 1'(v + w) over X b - u - v + w = y, v, w >= 0; and the fit's data."""
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((N, p))
    b = rng.standard_normal(p)
    y = X @ b + 0.3 * rng.standard_normal(N)
    o = rng.random(N) < outl
    y[o] += rng.standard_normal(o.sum()) * 20
    n = p + 3 * N
    P = sp.diags(np.concatenate([np.zeros(p), np.ones(N), np.zeros(2 * N)]))
    q = np.concatenate([np.zeros(p + N), np.full(2 * N, M)])
    A = sp.hstack([sp.csc_matrix(X), -sp.eye(N), -sp.eye(N), sp.eye(N)])
    clo = np.concatenate([np.full(p + N, -np.inf), np.zeros(2 * N)])
    return (P, q, A, y, y.copy(), clo, np.full(n, np.inf)), (X, y, M)


def huber_optimum(X, y, M):
    """The least Huber loss over the coefficients, by BFGS on the smooth convex loss."""
    def loss(b):
        r = y - X @ b
        a = np.abs(r)
        return np.where(a <= M, 0.5 * r * r, M * a - 0.5 * M * M).sum()

    def grad(b):
        r = y - X @ b
        return -X.T @ np.clip(r, -M, M)

    res = opt.minimize(loss, np.zeros(X.shape[1]), jac=grad, method="BFGS", options={"gtol": 1e-12, "maxiter": 10000})
    return res.fun


def bounded_lsq(seed, n, boxw):
    """min 0.5 |Cx - d|^2 over a box, some columns without a lower bound; and its data."""
    rng = np.random.default_rng(seed)
    mC = max(2, int(n * rng.uniform(0.5, 1.5)))
    C = sp.random(mC, n, density=1.0, random_state=seed, data_rvs=rng.standard_normal).toarray()
    d = rng.standard_normal(mC) * 3
    lo = -rng.uniform(0, boxw, n)
    up = rng.uniform(0, boxw, n)
    lo[rng.random(n) < 0.1] = -np.inf
    return (sp.csc_matrix(C.T @ C), -C.T @ d, sp.csc_matrix((0, n)), np.zeros(0), np.zeros(0), lo, up), (C, d, lo, up)


def lsq_optimum(C, d, lo, up):
    res = opt.lsq_linear(C, d, bounds=(lo, up), tol=1e-14, lsmr_tol="auto", max_iter=10000)
    return 0.5 * np.sum((C @ res.x - d) ** 2) - 0.5 * d @ d


def solve(P, q, A, rlo, rup, clo, cup, flags):
    n = len(q)
    P = sp.triu(sp.csc_matrix(P)).tocoo()
    A = sp.csc_matrix(A)
    inf = quelvo.infinity
    p = quelvo.problem()
    p.setOutputEnabled(False)
    fin = lambda v, s: np.where(np.isfinite(v), v, s * inf)  # noqa: E731
    p.loadQP("", np.full(A.shape[0], "R"), fin(rlo, -1), fin(rup, 1) - fin(rlo, -1), q, A.indptr, None, A.indices,
             A.data, fin(clo, -1), fin(cup, 1), P.row, P.col, P.data)
    return p, p.optimize(flags)


CASES = {
    # name: (builder, reference, row and column scale exponents)
    "huber": (lambda: huber(209, 80, 8, 1.0, 0.2), huber_optimum, 3),
    "bounded_lsq": (lambda: bounded_lsq(202, 150, 5.0), lsq_optimum, 2),
}


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("name", list(CASES))
def test_rescaled_qp_keeps_its_optimum(name, flags):
    build, reference, a = CASES[name]
    data, ref_data = build()
    fstar = reference(*ref_data)
    P, q, A, rlo, rup, clo, cup = rescale(*data, seed=209 if name == "huber" else 202, a=a)
    p, status = solve(P, q, A, rlo, rup, clo, cup, flags)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = q @ x + 0.5 * x @ (P @ x)
    assert f == pytest.approx(fstar, rel=1e-6, abs=1e-9)
    assert p.attributes.objval == pytest.approx(f, rel=1e-9, abs=1e-9)
    assert np.all(x >= clo - 1e-6 * (1 + np.abs(clo))) and np.all(x <= cup + 1e-6 * (1 + np.abs(cup)))
    if A.shape[0]:
        ax = A @ x
        assert np.all(np.abs(ax - rlo) <= 1e-6 * (1 + np.abs(rlo)))


def kkt_built(seed, n, m, rank):
    """A convex QP around a known KKT point x: bounds and rows held at either side with multipliers of
    the right sign, others slack; returns the arrays, x and the rows' multipliers."""
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((rank, n)) * (rng.random((rank, n)) < 0.3)
    P = B.T @ B + np.diag(rng.random(n) * (rng.random(n) < 0.3))
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.2)
    x = rng.standard_normal(n)
    clo, cup = x - rng.uniform(0.1, 2, n), x + rng.uniform(0.1, 2, n)
    t, z = rng.random(n), np.zeros(n)
    clo[t < 0.2], cup[t < 0.2] = -np.inf, np.inf
    lo, up = (t >= 0.2) & (t < 0.5), (t >= 0.5) & (t < 0.7)
    clo[lo], z[lo] = x[lo], rng.uniform(0.1, 2, lo.sum())
    cup[up], z[up] = x[up], -rng.uniform(0.1, 2, up.sum())
    ax, k, y = A @ x, rng.random(m), np.zeros(m)
    rlo, rup = ax - rng.uniform(0.1, 2, m), ax + rng.uniform(0.1, 2, m)
    eq, lo, up = k < 0.2, (k >= 0.2) & (k < 0.45), (k >= 0.45) & (k < 0.7)
    rlo[eq], rup[eq], y[eq] = ax[eq], ax[eq], rng.standard_normal(eq.sum())
    rlo[lo], y[lo] = ax[lo], rng.uniform(0.1, 2, lo.sum())
    rup[up], y[up] = ax[up], -rng.uniform(0.1, 2, up.sum())
    q = -P @ x + A.T @ y + z
    return [P, q, A, rlo, rup, clo, cup], x, y


def kkt_residual(P, q, A, rlo, rup, clo, cup, x, tol=1e-5):
    """Stationarity left at x by the best multipliers of the right signs on the rows and bounds x holds
    (SciPy's bounded least squares), over 1 + the gradient's largest entry: 0 at an optimum."""
    g, ax = q + P @ x, A @ x
    held = lambda v, s: np.isfinite(s) & (np.abs(v - s) <= tol * (1 + np.abs(s)))  # noqa: E731
    G = np.vstack([A, np.eye(len(x))])
    at_lo = np.concatenate([held(ax, rlo), held(x, clo)])
    at_up = np.concatenate([held(ax, rup), held(x, cup)])
    keep = at_lo | at_up
    if not keep.any():
        return np.max(np.abs(g)) / (1 + np.max(np.abs(g)))
    lb, ub = np.where(at_up, -np.inf, 0.0)[keep], np.where(at_lo, np.inf, 0.0)[keep]
    mult = opt.lsq_linear(G[keep].T, g, bounds=(lb, ub), tol=1e-14, lsmr_tol="auto").x
    return np.max(np.abs(g - G[keep].T @ mult)) / (1 + np.max(np.abs(g)))


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("seed", [3, 14, 44])
def test_rescaled_qp_resolved_warm_after_changes(seed, flags):
    """A kept QP with rows and columns rescaled (an objective of large terms: HiGHS's QP solver errs
    on it and runs again at an objective scale) re-solved after a row's sides, a column's bounds and a
    Hessian entry change: each answer is the changed problem's optimum (by construction first, then
    certified by SciPy's multipliers), its objective value that of its point in the model's units."""
    data, xstar, y = kkt_built(seed, 40, 25, 8)
    P, q, A, rlo, rup, clo, cup = data
    R, S = factors(seed, *A.shape, 2)
    P2, q2, A2, rlo2, rup2, clo2, cup2 = rescale(*data, seed=seed, a=2)
    lo, up = np.isfinite(rlo2), np.isfinite(rup2)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    T = sp.triu(sp.csc_matrix(P2)).tocoo()
    A2 = sp.csc_matrix(A2)
    inf = quelvo.infinity
    fin = lambda v, s: np.where(np.isfinite(v), v, s * inf)  # noqa: E731
    p.loadQP("", np.where(lo & up, np.where(rlo2 == rup2, "E", "R"), np.where(lo, "G", "L")),
             np.where(up, rup2, np.where(lo, rlo2, 0.0)), np.where(lo & up, rup2 - rlo2, 0.0), q2, A2.indptr, None,
             A2.indices, A2.data, fin(clo2, -1), fin(cup2, 1), T.row, T.col, T.data)

    def answer(fref=None):
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        x = S * np.array(p.getSolution())  # in the unscaled problem's columns
        f = 0.5 * x @ P @ x + q @ x
        tol = 1e-6 * (1 + np.abs(np.concatenate([rlo, rup, clo, cup])))
        viol = np.concatenate([rlo - A @ x, A @ x - rup, clo - x, x - cup])
        assert np.all(np.nan_to_num(viol, nan=-1.0) <= tol)
        assert kkt_residual(P, q, A, rlo, rup, clo, cup, x) < 1e-5
        if fref is not None:
            assert f == pytest.approx(fref, rel=1e-7, abs=1e-9)
        assert p.attributes.objval == pytest.approx(f, rel=1e-9, abs=1e-9)

    answer(0.5 * xstar @ P @ xstar + q @ xstar)
    # a row held at its upper side with a multiplier loosened (both sides up by half its range: xstar stays feasible)
    i = int(np.flatnonzero((y < 0) & np.isfinite(rlo))[0])
    d = 0.5 * (rup[i] - rlo[i])
    rlo[i], rup[i] = rlo[i] + d, rup[i] + d
    p.chgRHS([i], [R[i] * rup[i]])
    answer()
    # a column between its bounds at xstar fixed there
    j = int(np.flatnonzero(np.isfinite(clo) & np.isfinite(cup) & (clo < xstar) & (xstar < cup))[0])
    clo[j] = cup[j] = xstar[j]
    p.chgBounds([j], ["B"], [xstar[j] / S[j]])
    answer()
    # a Hessian diagonal entry raised (stays convex)
    k = 10
    P = P.copy()
    P[k, k] += 0.3
    p.chgMQObj([k], [k], [P[k, k] * S[k] ** 2])
    answer()
