"""Convex QPs without an optimum for bench/qp_families.py: infeasible ones (rows that no point meets) and
unbounded ones (a ray of descent that the rows and bounds leave open), each generator returning
P, q, A, rlo, rup, clo, cup (infinite sides inf) and the verdict it has by construction.

- infbox-N: N boxed columns, a dense Hessian of half rank, N/3 sparse rows met by a point of the box, and a row
  that is the sum of ten of them with its lower side 1.5e-4 beyond what their upper sides allow (the shape of
  qp-cases/infeasible_599);
- infdiag-N: infbox-N with a diagonal Hessian (the interior point method's steps cheap; its watch asks the LP);
- infcopies-N: N free columns, N/3 rows, copies of some of them scaled by 1e3 or 1e-3 whose sides miss the
  original's by 1e-4 (the shape of qp-cases/infeasible_copies_56);
- unbrank-N: N columns, a Hessian B B' of rank N/2, a direction v with B'v = 0, q'v < 0, 21 rows and the bounds
  open along v (the shape of qp-cases/unbounded_599);
- unbnear-N: the same with each row followed by a near copy (entries moved by 1e-9 of the row, its sides moved
  alike), still open along v;
- unbsparse-N-R: N columns, a sparse Hessian B B' of rank R (B sparse, N x R, three entries a row), a
  direction v on a few dozen columns with B'v = 0 and q'v < 0, N/4 sparse rows and the other columns boxed,
  all open along v;
- infsparse-N-R: the same Hessian, N/3 rows met by a point of the box and a row that is the sum of ten of them
  with its lower side 1.5e-4 beyond what their upper sides allow (infbox-N's rows under a sparse Hessian);
- case-NAME: the file qp-cases/NAME.npz itself (the folder ../shared/instances/qp-cases, or $QP_CASES).
"""
import os

import numpy as np

CASES = os.environ.get("QP_CASES") or os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                                   "..", "shared", "instances", "qp-cases"))
INF = np.inf


def _sp():
    import scipy.sparse as sp
    return sp


def infeasible_box(n, seed=0):
    sp = _sp()
    rng = np.random.default_rng(seed)
    m = n // 3
    B = rng.standard_normal((n, n // 2))
    A = sp.random(m, n, density=min(1.0, 12 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    x0 = rng.uniform(0.1, 0.9, n)
    ax = A @ x0
    rlo, rup = ax - rng.uniform(0.1, 1, m), ax + rng.uniform(0.1, 1, m)
    pick = rng.choice(m, 10, replace=False)
    A = sp.vstack([A, A[pick].sum(axis=0)]).tocsc()
    rlo = np.r_[rlo, rup[pick].sum() + 1.5e-4]
    rup = np.r_[rup, INF]
    return B @ B.T, rng.standard_normal(n), A, rlo, rup, np.zeros(n), np.ones(n)


def infeasible_diagonal(n, seed=0):
    _, q, A, rlo, rup, clo, cup = infeasible_box(n, seed)
    return _sp().identity(n, format="csc"), q, A, rlo, rup, clo, cup


def infeasible_copies(n, seed=0):
    sp = _sp()
    rng = np.random.default_rng(seed)
    m = n // 3
    A = sp.random(m, n, density=min(1.0, 8 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    x0 = rng.standard_normal(n)
    ax = A @ x0
    rlo, rup = ax - rng.uniform(0.1, 1, m), ax + rng.uniform(0.1, 1, m)
    rows, lo, up = [A], [rlo], [rup]
    for i in rng.choice(m, max(2, m // 4), replace=False):
        f = rng.choice([1e3, 1e-3, -1e3])
        # f a_i x within f [rup_i + 1e-4, rup_i + 1] (reversed for f < 0): beyond the original's upper side
        s1, s2 = f * (rup[i] + 1e-4), f * (rup[i] + 1.0)
        rows.append(f * A[i]), lo.append([min(s1, s2)]), up.append([max(s1, s2)])
    B = rng.standard_normal((n, n // 2))
    return (B @ B.T, rng.standard_normal(n), sp.vstack(rows).tocsc(), np.concatenate(lo), np.concatenate(up),
            np.full(n, -INF), np.full(n, INF))


def unbounded_rank(n, seed=0, near=False):
    sp = _sp()
    rng = np.random.default_rng(seed)
    r, m = n // 2, 21
    B = rng.standard_normal((n, r))
    v = np.linalg.svd(B.T)[2][-1]
    v /= np.abs(v).max()
    q = B @ rng.standard_normal(r) - 0.05 * v / (v @ v)  # q'v < 0, small beside q
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.2)
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -INF)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), INF)
    if near:  # each row with a near copy, its sides moved alike, still open along v
        C = A * (1 + 1e-9 * rng.standard_normal(A.shape))
        cv = C @ v
        clo_ = np.where(np.isfinite(rlo) & (cv >= 0), rlo + 1e-9, -INF)
        cup_ = np.where(np.isfinite(rup) & (cv <= 0), rup - 1e-9, INF)
        A, rlo, rup = np.vstack([A, C]), np.r_[rlo, clo_], np.r_[rup, cup_]
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -INF)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), INF)
    return B @ B.T, q, sp.csc_matrix(A), rlo, rup, clo, cup


def _sparse_low_rank(n, r, rng, support=None):
    """B B' with B sparse n x r (three entries a row), and a unit direction v on `support` with B'v = 0"""
    sp = _sp()
    rows = np.repeat(np.arange(n), 3)
    cols = rng.integers(0, r, 3 * n)
    B = sp.csr_matrix((rng.standard_normal(3 * n), (rows, cols)), shape=(n, r)).tolil()
    v = None
    if support is not None:
        v = np.zeros(n)
        v[support] = rng.standard_normal(len(support))
        Bs = B[support].toarray()  # B's rows on the support, made orthogonal to v there
        Bs -= np.outer(v[support], v[support] @ Bs) / (v @ v)
        for t, i in enumerate(support):
            B[i] = Bs[t] * (np.abs(Bs[t]) > 1e-15)
        v /= np.abs(v).max()
    B = B.tocsc()
    return (B @ B.T).tocsc(), B, v


def unbounded_sparse(n, r, seed=0):
    sp = _sp()
    rng = np.random.default_rng(seed)
    support = rng.choice(n, min(n // 8, 24), replace=False)
    P, B, v = _sparse_low_rank(n, r, rng, support)
    q = B @ rng.standard_normal(r) - 0.05 * v / (v @ v)  # q'v < 0
    m = n // 4
    A = sp.random(m, n, density=min(1.0, 10 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -INF)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), INF)
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -INF)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), INF)
    return P, q, A.tocsc(), rlo, rup, clo, cup


def infeasible_sparse(n, r, seed=0):
    sp = _sp()
    rng = np.random.default_rng(seed)
    P, _, _ = _sparse_low_rank(n, r, rng)
    _, q, A, rlo, rup, clo, cup = infeasible_box(n, seed + 1)
    return P, q, A, rlo, rup, clo, cup


def case(name):
    sp = _sp()
    z = np.load(os.path.join(CASES, name + ".npz"))
    P = sp.csc_matrix((z["P_data"], z["P_indices"], z["P_indptr"]), shape=tuple(z["P_shape"]))
    A = sp.csc_matrix((z["A_data"], z["A_indices"], z["A_indptr"]), shape=tuple(z["A_shape"]))
    return P, z["q"], A, z["rlo"], z["rup"], z["clo"], z["cup"]


# name: (generator, verdict)
SHAPES = {
    **{f"infbox-{n}": (lambda n=n: infeasible_box(n), "infeasible") for n in (300, 600, 1200)},
    **{f"infdiag-{n}": (lambda n=n: infeasible_diagonal(n), "infeasible") for n in (300, 1200)},
    **{f"infcopies-{n}": (lambda n=n: infeasible_copies(n), "infeasible") for n in (60, 600)},
    **{f"unbrank-{n}": (lambda n=n: unbounded_rank(n), "unbounded") for n in (230, 600)},
    **{f"unbnear-{n}": (lambda n=n: unbounded_rank(n, near=True), "unbounded") for n in (230,)},
    **{f"unbsparse-{n}-{r}": (lambda n=n, r=r: unbounded_sparse(n, r), "unbounded")
       for n, r in ((300, 75), (600, 300), (1200, 300), (1200, 600), (2000, 500))},
    **{f"infsparse-{n}-{r}": (lambda n=n, r=r: infeasible_sparse(n, r), "infeasible") for n, r in ((600, 150), (1200, 600))},
    **{f"case-{c}": (lambda c=c: case(c), v) for c, v in (("infeasible_599", "infeasible"),
                                                          ("infeasible_copies_56", "infeasible"),
                                                          ("unbounded_599", "unbounded"))},
}
