"""LP-like convex QPs (a Hessian on a tenth of the columns, sparse rows of both signs, equalities and
one-sided rows, columns held at 0 or at an upper bound, some with no multiplier there: degenerate) built
about a point x* with multipliers of the right signs, so that x* is optimal and its objective the
optimum. Some columns lie far inside wide boxes (values of 1e2-1e5 without curvature), where a run's
regularisation holds the point back most. Copies with each row times 10^U(-3, 3) and each column's
variable x_j = S_j x'_j (S_j = 10^U(-3, 3), or whole steps of 1.5 decades; or both over 10^U(-5, 5), where
the method's own units and the model's judge a column near its bound apart) are the same QP: each must be
answered OPTIMAL at the optimum's objective, its rows and bounds met, in the model's units. So too copies of such
QPs in a block diagonal, consecutive ones linked by two narrow range rows over three columns of each (met inside
at the point, so no multiplier), their far columns without an upper bound: a run's points go out to 1e5 and more
there and come back."""
import numpy as np
import pytest

from test_solve_qp_checked import load

sp = pytest.importorskip("scipy.sparse")


def lp_like(seed, m=60, open_far=False, point=False):
    """The QP (P, q, A, rlo, rup, clo, cup) and the objective at its optimum (and the optimum, with point);
    open_far: the far columns without an upper bound."""
    rng = np.random.default_rng(seed)
    n = int(m * rng.uniform(1.8, 2.6))
    per = rng.integers(2, 6, n)
    cols = np.repeat(np.arange(n), per)
    A = sp.csc_matrix((rng.choice([-1.0, 1.0], cols.size) * rng.uniform(0.2, 2.0, cols.size),
                       (rng.integers(0, m, cols.size), cols)), shape=(m, n))
    A.sum_duplicates()
    quad = rng.choice(n, max(2, n // 10), replace=False)
    B = rng.standard_normal((quad.size // 2 + 1, quad.size))
    P = sp.lil_matrix((n, n))
    P[np.ix_(quad, quad)] = B.T @ B + np.diag(rng.uniform(0.1, 1.0, quad.size))
    P = P.tocsc()
    kind = rng.choice(3, n, p=[0.5, 0.3, 0.2])  # held at 0; inside; held at its upper bound
    far = (kind == 1) & (rng.random(n) < 0.3) & ~np.isin(np.arange(n), quad)
    xs = np.where(kind == 0, 0.0, rng.uniform(0.5, 10.0, n))
    xs[far] = 10 ** rng.uniform(2, 5, far.sum())
    cup = np.where(kind == 2, xs, np.where(rng.random(n) < 0.5, np.inf, 10 * xs + 10))
    cup[far] = np.inf if open_far else 1e3 * xs[far]
    ax = A @ xs
    rkind = rng.choice(3, m, p=[0.4, 0.3, 0.3])  # equality, <=, >=
    tight = rng.random(m) < 0.6
    slack = np.where(tight, 0.0, rng.uniform(0.1, 10, m))
    rlo = np.where(rkind == 1, -np.inf, ax - np.where(rkind == 2, slack, 0.0))
    rup = np.where(rkind == 2, np.inf, ax + np.where(rkind == 1, slack, 0.0))
    mag = np.where(rng.random(m) < 0.3, 0.0, rng.uniform(0.1, 10, m))
    y = np.where(rkind == 0, rng.choice([-1.0, 1.0], m) * mag, np.where(tight, np.where(rkind == 2, mag, -mag), 0.0))
    # reduced costs: >= 0 at 0, <= 0 at the upper bound, 0 inside (some held sides of none: degenerate)
    none = rng.random(n) < 0.3
    d = np.where(kind == 0, 1.0, np.where(kind == 2, -1.0, 0.0)) * np.where(none, 0.0, rng.uniform(0.1, 10, n))
    q = A.T @ y + d - P @ xs
    qp, fs = (P, q, A, rlo, rup, np.zeros(n), cup), 0.5 * xs @ (P @ xs) + q @ xs
    return (qp, fs, xs) if point else (qp, fs)


def linked(seed, k=3):
    """k of them (seeds seed, seed + 1, ..) in a block diagonal, far columns open above, consecutive blocks linked
    by two range rows over three columns of each, of half width 1e-3 of their value at the point: the QP and the
    objective at its optimum."""
    blocks = [lp_like(seed + b, m=40, open_far=True, point=True) for b in range(k)]
    rng = np.random.default_rng(seed + 7000)
    parts = list(zip(*(b[0] for b in blocks)))
    P, A = sp.block_diag(parts[0], format="csc"), sp.block_diag(parts[2], format="csc")
    q, rlo, rup, clo, cup = (np.concatenate(v) for v in (parts[1], parts[3], parts[4], parts[5], parts[6]))
    x = np.concatenate([b[2] for b in blocks])
    starts = np.cumsum([0] + [b[2].size for b in blocks])
    rows = []
    for b in range(1, k):
        for _ in range(2):
            row = np.zeros(x.size)
            for base in (b - 1, b):
                js = starts[base] + rng.choice(starts[base + 1] - starts[base], 3, replace=False)
                row[js] = rng.choice([-1.0, 1.0]) * rng.uniform(0.5, 2.0, 3)
            rows.append(row)
    L = sp.csc_matrix(np.array(rows))
    v = L @ x
    half = 1e-3 * np.maximum(1.0, np.abs(v))
    A = sp.vstack([A, L], format="csc")
    return (P, q, A, np.concatenate([rlo, v - half]), np.concatenate([rup, v + half]), clo, cup), sum(b[1] for b in blocks)


def scaled(qp, seed, decades, spread=3):
    """Row i times R_i, column j's variable x_j = S_j x'_j: 10^U(-spread, spread), or whole steps of 1.5
    decades."""
    P, q, A, rlo, rup, clo, cup = qp
    rng = np.random.default_rng(seed + 3000)
    m, n = A.shape
    R, S = ((10 ** (1.5 * rng.integers(-1, 2, k)) for k in (m, n)) if decades
            else (10 ** rng.uniform(-spread, spread, k) for k in (m, n)))
    return ((sp.diags(S) @ P @ sp.diags(S)).tocsc(), q * S, (sp.diags(R) @ A @ sp.diags(S)).tocsc(), rlo * R,
            rup * R, clo / S, cup / S), S


@pytest.mark.parametrize("units", ["model", "rescaled", "decades", "wide"])
@pytest.mark.parametrize("shape", ["one", "linked"])
@pytest.mark.parametrize("seed", range(5))
def test_lp_like_copies_answered_optimal_at_the_built_optimum(seed, shape, units):
    build = (lambda: lp_like(seed)) if shape == "one" else (lambda: linked(10 * seed))
    qp, fs = build()
    S = np.ones(qp[2].shape[1])
    if units != "model":
        qp, S = scaled(qp, seed, units == "decades", 5 if units == "wide" else 3)
    p = load(*qp)
    status = p.optimize("")
    assert status[1].name == "OPTIMAL"
    P, q, A, rlo, rup, clo, cup = build()[0]
    x = np.array(p.getSolution()) * S  # in the model's units
    assert abs(0.5 * x @ (P @ x) + q @ x - fs) <= 1e-7 * max(1.0, abs(fs))
    ax, tol = A @ x, 1e-6
    side = lambda v: np.where(np.isfinite(v), np.abs(v), 0)  # noqa: E731
    assert (ax >= rlo - tol * (1 + side(rlo))).all() and (ax <= rup + tol * (1 + side(rup))).all()
    assert (x >= -tol).all() and (x <= cup + tol * (1 + side(cup))).all()
