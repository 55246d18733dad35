"""The convexity check of quadratic objectives, on large sparse, singular and dense matrices: convex
ones go to HiGHS's QP solver and reach optima worked out by hand or by SciPy's sparse solver,
non-convex ones are refused by the LP solve with the library's text, and a check that cannot finish
within the time limit ends the solve there."""
import numpy as np
import pytest
import scipy.sparse as sp
from scipy.sparse.linalg import spsolve

import quelvo
from quelvo import enums

NOT_CONVEX = "non-convex QP cannot be solved by this library"


def load(q, c, lb, ub, sense=quelvo.minimize):
    """min (or max) c'x + 1/2 x'Qx over the box; q a SciPy sparse symmetric matrix."""
    n = q.shape[0]
    u = sp.triu(sp.coo_matrix(q)).tocoo()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", [], [], [], list(c), [0] * (n + 1), None, [], [], list(lb), list(ub), u.row.tolist(),
             u.col.tolist(), u.data.tolist())
    p.chgObjSense(sense)
    return p


def tridiagonal(n, diag, off):
    return sp.diags([np.full(n - 1, off), np.full(n, diag), np.full(n - 1, off)], [-1, 0, 1])


def path_laplacian(n):
    d = np.full(n, 2.0)
    d[0] = d[-1] = 1.0
    return sp.diags([np.full(n - 1, -1.0), d, np.full(n - 1, -1.0)], [-1, 0, 1])


def low_rank(n, rank, seed):
    b = np.random.default_rng(seed).uniform(-1, 1, (n, rank))
    return sp.csr_matrix(b @ b.T)


def arrow(n, corner):
    """sum over i >= 1 of (x0 + x_i)^2, with `corner` added to the x0 x0 entry."""
    q = sp.lil_matrix((n, n))
    q[0, 0] = 2.0 * (n - 1) + corner
    for i in range(1, n):
        q[0, i] = q[i, 0] = 2.0
        q[i, i] = 2.0
    return q.tocsr()


def with_corner(q, v):
    q = q.tolil()
    q[0, 0] += v
    return q.tocsr()


# (name, Q, convex); each non-convex one differs from a convex one by little
CASES = [
    ("path Laplacian 4500 (singular)", lambda: path_laplacian(4500), True),
    ("tridiagonal 3, -1 over 4500", lambda: tridiagonal(4500, 3.0, -1.0), True),
    ("tridiagonal 1.99, -1 over 4500", lambda: tridiagonal(4500, 1.99, -1.0), False),
    ("rank 10 over 120 (singular)", lambda: low_rank(120, 10, 1), True),
    ("rank 10 over 120 less 1e-3 in a corner", lambda: with_corner(low_rank(120, 10, 1), -1e-3), False),
    ("arrow over 3000 (singular)", lambda: arrow(3000, 0.0), True),
    ("arrow over 3000 less 0.5 at its head", lambda: arrow(3000, -0.5), False),
]


@pytest.mark.parametrize("name, make, convex", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("sense", [quelvo.minimize, quelvo.maximize])
def test_convex_and_not_convex_objectives(name, make, convex, sense):
    # minimised Q, maximised -Q: the same check
    q = make() * (1 if sense == quelvo.minimize else -1)
    n = q.shape[0]
    # a linear part that keeps most columns at a bound, so that HiGHS's solve is short
    c = 50.0 * (-1.0) ** np.arange(n) * (1 if sense == quelvo.minimize else -1)
    p = load(q, c, [-1.0] * n, [1.0] * n, sense)
    if convex:
        p.lpOptimize()
        assert p.attributes.lpstatus == enums.LPStatus.OPTIMAL
        assert p.attributes.optimizetypeused == enums.OptimizeType.QP
    else:
        with pytest.raises(quelvo.SolverError, match=NOT_CONVEX):
            p.lpOptimize()
    # the opposite sense asks for the opposite curvature: a convex Q maximised is refused
    p.chgObjSense(-sense)
    if convex:
        with pytest.raises(quelvo.SolverError, match=NOT_CONVEX):
            p.lpOptimize()


def test_large_singular_convex_qp_reaches_its_optimum():
    # min 1/2 sum (x_i - x_{i+1})^2 over 6001 columns, all but every tenth fixed to x_k = k / 100: each free
    # one takes the mean of its neighbours, k / 100 too, and each of the 6000 steps of 0.01 costs 1/2 1e-4
    n = 6001
    ramp = [k / 100 for k in range(n)]
    lb, ub = list(ramp), list(ramp)
    for k in range(5, n, 10):
        lb[k], ub[k] = -100.0, 100.0
    p = load(path_laplacian(n), np.zeros(n), lb, ub)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.optimizetypeused == enums.OptimizeType.QP
    assert p.attributes.objval == pytest.approx(0.3, rel=1e-7)
    assert p.getSolution()[5::10] == pytest.approx(ramp[5::10], rel=1e-6)


def test_large_banded_convex_qp_against_a_sparse_solve():
    # min 1/2 x'Qx - 1'x with Q pentadiagonal and diagonally dominant: Qx = 1 inside the box
    n = 5000
    rng = np.random.default_rng(3)
    q = sp.diags([np.full(n - 2, -0.5), rng.uniform(-1, 0, n - 1), np.full(n, 3.0), np.zeros(n - 1),
                  np.zeros(n - 2)], [-2, -1, 0, 1, 2])
    q = (sp.tril(q) + sp.tril(q, -1).T).tocsr()
    x = spsolve(q.tocsc(), np.ones(n))
    p = load(q, -np.ones(n), [-10.0] * n, [10.0] * n)
    p.optimize()
    assert p.attributes.optimizetypeused == enums.OptimizeType.QP
    assert p.attributes.objval == pytest.approx(-0.5 * x.sum(), rel=1e-6)


def test_changed_objective_is_checked_again():
    p = load(tridiagonal(50, 2.0, -1.0), np.zeros(50), [-1.0] * 50, [1.0] * 50)
    p.lpOptimize()
    p.chgMQObj([0], [1], [-1.5])  # the pair (0, 1): 2 x0^2 ... - 1.5 ... still diagonally weak: indefinite
    with pytest.raises(quelvo.SolverError, match=NOT_CONVEX):
        p.lpOptimize()
    p.chgMQObj([0], [1], [-1.0])
    p.lpOptimize()
    assert p.attributes.lpstatus == enums.LPStatus.OPTIMAL


def test_a_check_beyond_the_time_limit_stops_the_solve():
    # a dense positive definite Q over 1500 columns takes the check seconds; the time limit ends it
    n = 1500
    b = np.random.default_rng(4).uniform(-1, 1, (n, n))
    p = load(sp.csr_matrix(b @ b.T / n + np.eye(n)), np.zeros(n), [-1.0] * n, [1.0] * n)
    p.controls.timelimit = 0.05
    assert p.optimize() == (enums.SolveStatus.STOPPED, enums.SolStatus.NOTFOUND)
    assert p.attributes.stopstatus == enums.StopType.TIMELIMIT


@pytest.mark.parametrize("seed", range(40))
def test_the_verdict_does_not_change_with_the_scale_of_the_matrix(seed):
    # Q = B diag(l) B' with B orthogonal: convex when every l >= 0.05, not when one is negative; then
    # scaled as D Q D 10^k (D's entries 10^U(-4, 4), k in -8 .. 14), which keeps the signs of the
    # eigenvalues. A block of its own on one more column carries a concave entry 10^-12 times the
    # largest (never convex) or a convex one.
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 7))
    b, _ = np.linalg.qr(rng.standard_normal((n, n)))
    lam = rng.uniform(0.05, 1.0, n)
    convex = bool(rng.random() < 0.5)
    if not convex:
        lam[rng.integers(n)] = -rng.uniform(0.01, 0.5)
    d = 10.0 ** rng.uniform(-4, 4, n)
    q = (b * lam) @ b.T * np.outer(d, d) * 10.0 ** int(rng.integers(-8, 15))
    lone = np.abs(q).max() * 1e-12 * (1 if rng.random() < 0.5 else -1)
    convex = convex and lone > 0
    full = np.zeros((n + 1, n + 1))
    full[:n, :n] = q
    full[n, n] = lone
    p = load(sp.csr_matrix(full), [0.0] * (n + 1), [-1.0] * (n + 1), [1.0] * (n + 1))
    if convex:
        p.lpOptimize()
        assert p.attributes.lpstatus == enums.LPStatus.OPTIMAL
    else:
        with pytest.raises(quelvo.SolverError, match=NOT_CONVEX):
            p.lpOptimize()


@pytest.mark.parametrize("seed", range(16))
def test_dense_blocks_convex_by_construction(seed):
    # Q = D B diag(l) B' D on 64..160 columns (B orthogonal, D's entries 10^U(-3, 3)), dense: convex when
    # every l >= 0 (a share of them 0: singular), not when one l is -1e-3..-0.5 of the largest; with
    # columns of a diagonal entry alone beside it (some of them 0) and in a shuffled order of columns
    rng = np.random.default_rng(100 + seed)
    k = int(rng.integers(64, 161))
    b, _ = np.linalg.qr(rng.standard_normal((k, k)))
    lam = rng.uniform(0.1, 1.0, k)
    lam[rng.random(k) < rng.uniform(0, 0.8)] = 0.0
    convex = bool(rng.random() < 0.5)
    if not convex:
        lam[rng.integers(k)] = -rng.uniform(1e-3, 0.5)
    d = 10.0 ** rng.uniform(-3, 3, k)
    q = (b * lam) @ b.T * np.outer(d, d)
    lone = int(rng.integers(0, 4))
    n = k + lone
    full = np.zeros((n, n))
    order = rng.permutation(n)
    full[np.ix_(order[:k], order[:k])] = q
    full[order[k:], order[k:]] = rng.choice([0.0, 1.0], lone)
    p = load(sp.csr_matrix(full), [0.0] * n, [-1.0] * n, [1.0] * n)
    if convex:
        p.lpOptimize()
        assert p.attributes.lpstatus == enums.LPStatus.OPTIMAL
        assert p.attributes.objval == pytest.approx(0.0, abs=1e-9)  # (no costs: 0 at x = 0, and Q >= 0)
    else:
        with pytest.raises(quelvo.SolverError, match=NOT_CONVEX):
            p.lpOptimize()
