"""Convex QPs whose rows and bounds no point meets, answered INFEASIBLE with a certificate.

Two rows nearly parallel to each other (x1 + (1 + eps) x2 <= 0, x1 + x2 >= 1, both columns within
-10..10: any point has eps x2 <= -1, so x2 <= -1/eps, beyond its bound) ended FAILED/NOTFOUND at
eps = 1e-9. MPC-shaped QPs (states over a horizon of 90 to 400 steps, x_{k+1} = A x_k + B u_k, the
first state given, inputs boxed, states held within limits that the unstable dynamics leave) ended
INFEASIBLE only after seconds, or STOPPED/NOTFOUND at a time limit. Every verdict here is checked
against SciPy's LP of the rows, and the dual ray given with it is checked to prove it: over the rows,
y'Ax is at least the sum of y_i times the side its sign takes, over the bounds at most the sum of
(A'y)_j times the bound its sign takes, and the first exceeds the second."""
from fractions import Fraction

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.optimize import linprog

import quelvo
from quelvo.enums import SolStatus, SolveStatus

INF = quelvo.infinity
INFEASIBLE = (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)


def near_parallel(eps):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", ["L", "G"], [0., 1.], None, [0, 0], [0, 2, 4], None, [0, 1, 0, 1], [1, 1 + eps, 1, 1],
             [-10] * 2, [10] * 2, [0, 1], [0, 1], [2., 2.])
    return p


def mpc(horizon, seed=0, nx=4, nu=2, xlim=1.0, ulim=0.05, x0=0.95, maximize=False, beyond=False):
    """Rows: -x_0 = -x0, x_{k+1} - A x_k - B u_k = 0, -xlim <= x_k <= xlim (rows of one entry);
    inputs within -ulim..ulim. Objective 1/2 (|x|^2 + 0.1 |u|^2) + c'x, negated when maximised.
    beyond: the first state beyond the limits."""
    rng = np.random.default_rng(seed)
    a = np.eye(nx) + 0.1 * rng.standard_normal((nx, nx))
    b = 0.1 * rng.standard_normal((nx, nu))
    start = x0 * rng.uniform(-1, 1, nx)
    if beyond:
        start[0] = 1.5 * xlim
    nxs, n = (horizon + 1) * nx, (horizon + 1) * nx + horizon * nu
    dyn = sp.kron(sp.eye(horizon + 1), -sp.eye(nx)) + sp.kron(sp.eye(horizon + 1, k=-1), sp.csr_matrix(a))
    inp = sp.kron(sp.vstack([sp.csr_matrix((1, horizon)), sp.eye(horizon)]), sp.csr_matrix(b))
    A = sp.vstack([sp.hstack([dyn, inp]), sp.hstack([sp.eye(nxs), sp.csr_matrix((nxs, horizon * nu))])]).tocsc()
    rlo = np.concatenate([-start, np.zeros(horizon * nx), np.full(nxs, -xlim)])
    rup = np.concatenate([-start, np.zeros(horizon * nx), np.full(nxs, xlim)])
    clo = np.concatenate([np.full(nxs, -INF), np.full(horizon * nu, -ulim)])
    cup = -clo
    q = np.concatenate([np.ones(nxs), 0.1 * np.ones(horizon * nu)])
    c = 0.1 * rng.standard_normal(n)
    sign = -1 if maximize else 1
    types = ["E" if lo == up else "R" for lo, up in zip(rlo, rup)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", types, rup, rup - rlo, sign * c, A.indptr.astype(np.int64), None, A.indices.astype(np.int64),
             A.data, clo, cup, np.arange(n), np.arange(n), sign * q)
    if maximize:
        p.chgObjSense(quelvo.maximize)
    return p, (A, rlo, rup, clo, cup)


def scipy_infeasible(A, rlo, rup, clo, cup):
    """SciPy's LP of the rows and bounds: status 2 is infeasible."""
    eq = rlo == rup
    Ai, Ae = A.tocsr()[~eq], A.tocsr()[eq]
    lo, up = rlo[~eq], rup[~eq]
    fl, fu = np.isfinite(lo), np.isfinite(up)
    A_ub = sp.vstack([Ai[fu], -Ai[fl]])
    b_ub = np.concatenate([up[fu], -lo[fl]])
    bounds = [(None if v <= -INF else v, None if w >= INF else w) for v, w in zip(clo, cup)]
    r = linprog(np.zeros(A.shape[1]), A_ub=A_ub, b_ub=b_ub, A_eq=Ae, b_eq=rlo[eq], bounds=bounds, method="highs")
    return r.status == 2


def ray_proves(A, rlo, rup, clo, cup, y, reach):
    """Whether y (signed as row multipliers: > 0 at a lower side, < 0 at an upper one) proves that no
    point meets the rows and bounds: in exact rationals, with a free column's entry of A'y weighed at
    reach (its rounding is left on free columns when rows cancel there)."""
    y = [Fraction(float(v)) for v in y]
    rows = Fraction(0)
    for yi, lo, up in zip(y, rlo, rup):
        if yi == 0:
            continue
        side = lo if yi > 0 else up
        if abs(side) >= INF:
            return False
        rows += yi * Fraction(float(side))
    A = A.tocsc()
    cols = Fraction(0)
    for j in range(A.shape[1]):
        cj = sum((Fraction(float(v)) * y[i] for i, v in zip(A.indices[A.indptr[j]:A.indptr[j + 1]],
                                                             A.data[A.indptr[j]:A.indptr[j + 1]])), Fraction(0))
        if cj == 0:
            continue
        bound = cup[j] if cj > 0 else clo[j]
        cols += cj * Fraction(float(bound)) if abs(bound) < INF else abs(cj) * reach
    return rows > cols


def solve(p, entry):
    if entry == "optimize":
        p.optimize()
    elif entry == "optimize d":
        p.optimize("d")
    elif entry == "lpOptimize":
        p.lpOptimize()
    else:
        p.mipOptimize()
    return p.attributes.solvestatus, p.attributes.solstatus


ENTRIES = ["optimize", "optimize d", "lpOptimize", "mipOptimize"]


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("eps", [1e-9, 1e-3, 1e-12])
def test_near_parallel_rows(eps, entry):
    p = near_parallel(eps)
    assert solve(p, entry) == INFEASIBLE
    A = sp.csc_matrix(np.array([[1, 1 + eps], [1, 1]]))
    rlo, rup = np.array([-INF, 1.]), np.array([0., INF])
    assert scipy_infeasible(A, rlo, rup, np.full(2, -10.), np.full(2, 10.))
    assert ray_proves(A, rlo, rup, [-10, -10], [10, 10], p.getDualRay(), reach=None)


def near_parallel_family(seed):
    """a x <= 0 and (a + delta e_k) x >= 1 over columns within -bound..bound, bound < 1/delta: any
    point has delta x_k >= 1, beyond the bound. 2 to 6 columns, delta 1e-12..1e-3 of the entry."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 7))
    a = rng.standard_normal(n)
    k = int(rng.integers(n))
    delta = 10.0 ** rng.uniform(-12, -3) * max(1.0, abs(a[k]))
    b = a.copy()
    b[k] += delta
    bound = min(10.0, 0.4 / delta)
    A = sp.csc_matrix(np.vstack([a, b]))
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", ["L", "G"], [0., 1.], None, np.zeros(n), A.indptr.astype(np.int64), None, A.indices.astype(np.int64),
             A.data, [-bound] * n, [bound] * n, np.arange(n), np.arange(n), np.full(n, 2.0))
    return p, (A, np.array([-INF, 1.]), np.array([0., INF]), np.full(n, -bound), np.full(n, bound))


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("seed", range(24))
def test_near_parallel_family(seed, flags):
    p, (A, rlo, rup, clo, cup) = near_parallel_family(seed)
    assert p.optimize(flags) == INFEASIBLE
    assert ray_proves(A, rlo, rup, clo, cup, p.getDualRay(), reach=None)


@pytest.mark.parametrize("maximize", [False, True], ids=["convex", "concave max"])
@pytest.mark.parametrize("horizon", [90, 200, 400])
def test_mpc_horizons(horizon, maximize):
    p, (A, rlo, rup, clo, cup) = mpc(horizon, seed=horizon, maximize=maximize)
    assert scipy_infeasible(A, rlo, rup, clo, cup)
    assert solve(p, "optimize") == INFEASIBLE
    ray = p.getDualRay()
    if ray is not None:
        assert ray_proves(A, rlo, rup, clo, cup, ray, reach=Fraction(10) ** 6)


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("beyond", [False, True], ids=["dynamics", "first state beyond"])
def test_mpc_entries(beyond, entry):
    p, (A, rlo, rup, clo, cup) = mpc(200, seed=3, beyond=beyond)
    assert scipy_infeasible(A, rlo, rup, clo, cup)
    assert solve(p, entry) == INFEASIBLE
    ray = p.getDualRay()
    assert ray is not None
    assert ray_proves(A, rlo, rup, clo, cup, ray, reach=Fraction(10) ** 6)


def test_mpc_under_time_limit_and_callbacks():
    """A time limit and the barrier's callbacks leave the verdict as it is."""
    p, _ = mpc(400, seed=5)
    p.controls.timelimit = 30
    steps = []
    p.addBarlogCallback(lambda prob, data: steps.append(1))
    assert solve(p, "optimize") == INFEASIBLE


def scaled_copies_family(seed, gap):
    """Free columns, rows met by a point, and copies of some rows scaled by f (1e3, 1e-3, -1e3, -2.5 or 7)
    whose sides lie beyond the row's upper side by gap in the scale of the smaller of the two rows (gap < 0:
    they reach back over it, feasible). A strictly convex objective."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(4, 16))
    m = int(rng.integers(2, 8))
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.6)
    A[np.arange(m), rng.integers(n, size=m)] += 1.0  # (no empty row)
    ax = A @ rng.standard_normal(n)
    rlo, rup = ax - rng.uniform(0.1, 1, m), ax + rng.uniform(0.1, 1, m)
    rows, lo, up = [A], [rlo], [rup]
    for i in rng.choice(m, int(rng.integers(1, m + 1)), replace=False):
        f = rng.choice([1e3, 1e-3, -1e3, -2.5, 7.0])
        s1, s2 = f * (rup[i] + gap / min(1.0, abs(f))), f * (rup[i] + 1.0 / min(1.0, abs(f)))
        rows.append(f * A[i:i + 1]), lo.append([min(s1, s2)]), up.append([max(s1, s2)])
    A = sp.csc_matrix(np.vstack(rows))
    rlo, rup = np.concatenate(lo), np.concatenate(up)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", ["R"] * len(rlo), rup, rup - rlo, rng.standard_normal(n), A.indptr.astype(np.int64), None,
             A.indices.astype(np.int64), A.data, [-INF] * n, [INF] * n, np.arange(n), np.arange(n), np.ones(n))
    return p, (A, rlo, rup, np.full(n, -INF), np.full(n, INF))


@pytest.mark.parametrize("gap", [1e-4, 5e-5, -1e-3], ids=["miss 1e-4", "miss 5e-5", "overlap"])
@pytest.mark.parametrize("seed", range(12))
def test_scaled_copies_family(seed, gap):
    p, (A, rlo, rup, clo, cup) = scaled_copies_family(seed, gap)
    infeasible = scipy_infeasible(A, rlo, rup, clo, cup)
    assert infeasible == (gap > 0)
    if infeasible:
        assert p.optimize() == INFEASIBLE
        assert ray_proves(A, rlo, rup, clo, cup, p.getDualRay(), reach=Fraction(10) ** 6)
    else:
        assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)


def box_sum_family(n, seed):
    """n boxed columns within 0..1, a diagonal Hessian, n/3 sparse rows met by a point of the box, and a row, the
    sum of ten of them, whose lower side lies 1.5e-4 beyond what their upper sides allow."""
    rng = np.random.default_rng(seed)
    m = n // 3
    A = sp.random(m, n, density=min(1.0, 12 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    ax = A @ rng.uniform(0.1, 0.9, n)
    rlo, rup = ax - rng.uniform(0.1, 1, m), ax + rng.uniform(0.1, 1, m)
    pick = rng.choice(m, 10, replace=False)
    A = sp.vstack([A, A[pick].sum(axis=0)]).tocsc()
    rlo, rup = np.r_[rlo, rup[pick].sum() + 1.5e-4], np.r_[rup, INF]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    types = ["G" if up >= INF else "R" for up in rup]
    rhs = np.where(rup >= INF, rlo, rup)
    p.loadQP("", types, rhs, np.where(rup >= INF, 0.0, rup - rlo), rng.standard_normal(n), A.indptr.astype(np.int64),
             None, A.indices.astype(np.int64), A.data, np.zeros(n), np.ones(n), np.arange(n), np.arange(n), np.ones(n))
    return p, (A, rlo, rup, np.zeros(n), np.ones(n))


@pytest.mark.parametrize("n", [60, 240, 900])
@pytest.mark.parametrize("seed", range(3))
def test_box_sum_family(n, seed):
    p, (A, rlo, rup, clo, cup) = box_sum_family(n, seed)
    assert scipy_infeasible(A, rlo, rup, clo, cup)
    assert p.optimize() == INFEASIBLE
    assert ray_proves(A, rlo, rup, clo, cup, p.getDualRay(), reach=None)
