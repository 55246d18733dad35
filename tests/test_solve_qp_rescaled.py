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


def rescale(P, q, A, rlo, rup, clo, cup, seed, a, c=3):
    """Row i times 10^U(-a, a) (its sides too), column j: x_j = s_j x'_j with s_j = 10^U(-c, c)."""
    rng = np.random.default_rng(seed + 333)
    m, n = A.shape
    R = 10 ** rng.uniform(-a, a, m)
    S = 10 ** rng.uniform(-c, c, n)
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
