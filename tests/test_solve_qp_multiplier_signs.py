"""Every multiplier of an optimal convex QP has the sign of the side it holds, on rows with copies too.

Rows that are copies of others (scaled by 1e3 or 1e-3, negated with their sides swapped) or positive
combinations of two others leave many sets of multipliers that make the answer stationary. On
degenerate_copies.npz (172 free columns, 42 rows) the answer was right but the "<=" row 29, held at
its side, had a multiplier of +1.9e-3 (HiGHS's convention: a row held at its lower side >= 0, at its
upper side <= 0), where a set of the right signs exists. Each answer here is checked as a KKT point
in floating point, independently of the solver: the rows and bounds met, every multiplier of the
sign of the side it holds and 0 on a row or column that holds none (to 1e-9 of the gradient), and
the gradient Px + q equal to A'y + d (to 1e-6 of it), which for a convex QP proves the point optimal."""
import os

import numpy as np
import pytest
import scipy.sparse as sp

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import load

CASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "qp_degenerate_copies.npz")


def degenerate_copies():
    z = np.load(CASE)
    n = len(z["q"])
    P = sp.coo_matrix((z["P_val"], (z["P_row"], z["P_col"])), shape=(n, n)).tocsr()
    A = sp.coo_matrix((z["A_val"], (z["A_row"], z["A_col"])), shape=tuple(z["A_shape"])).tocsr()
    return P, z["q"], A, z["rlo"], z["rup"], np.full(n, -np.inf), np.full(n, np.inf)


def random_with_copies(seed):
    """A convex QP of 30 columns within -5..5 (a Hessian of rank 20) and 12 rows, half of them held
    at the point it was built about (its optimum: the costs make it stationary there with positive
    multipliers on the held rows), the others with slack; then copies of the held rows: times 1e3
    and 1e-3, negated with their sides swapped, and positive sums of two of them with the sums of
    their sides."""
    rng = np.random.default_rng(seed)
    n, m = 30, 12
    B = rng.standard_normal((n, 20))
    P = B @ B.T / n
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.4)
    x0 = rng.uniform(-1, 1, n)
    ax = A @ x0
    held = np.arange(m) < m // 2
    rlo = np.where(held, ax, ax - rng.uniform(0.1, 1, m))
    rup = np.where(held, np.inf, ax + rng.uniform(0.1, 1, m))
    q = -P @ x0 + A[held].T @ rng.uniform(0.5, 1, held.sum())
    rows, lo, up = [A], [rlo], [rup]
    h = np.flatnonzero(held)
    for i in h:
        f = rng.choice([1e3, 1e-3])
        rows.append(f * A[i:i + 1]), lo.append([f * rlo[i]]), up.append([f * rup[i]])
        rows.append(-A[i:i + 1]), lo.append([-rup[i]]), up.append([-rlo[i]])
    for _ in range(4):
        i, j = rng.choice(h, 2, replace=False)
        rows.append(A[i:i + 1] + A[j:j + 1]), lo.append([rlo[i] + rlo[j]]), up.append([rup[i] + rup[j]])
    A = sp.csr_matrix(np.vstack(rows))
    return sp.csr_matrix(P), q, A, np.concatenate(lo), np.concatenate(up), np.full(n, -5.0), np.full(n, 5.0)


def assert_kkt(p, P, q, A, rlo, rup, clo, cup):
    x, y, d = (np.array(v) for v in (p.getSolution(), p.getDuals(), p.getRedCosts()))
    A = sp.csr_matrix(A)
    g = P @ x + q
    scale = 1 + np.max(np.abs(g))
    assert np.max(np.abs(g - A.T @ y - d)) <= 1e-6 * scale
    ax = A @ x
    for vals, lo, up, mult, what in ((ax, rlo, rup, y, "row"), (x, clo, cup, d, "column")):
        for i, (v, l, u, w) in enumerate(zip(vals, lo, up, mult)):
            atlo = np.isfinite(l) and abs(v - l) <= 1e-7 * (1 + abs(l))
            atup = np.isfinite(u) and abs(v - u) <= 1e-7 * (1 + abs(u))
            assert (not np.isfinite(l) or v >= l - 1e-7 * (1 + abs(l))) and (not np.isfinite(u) or v <= u + 1e-7 * (1 + abs(u)))
            tol = 1e-9 * scale
            if atlo and atup:
                continue
            if atlo:
                assert w >= -tol, (what, i, "held at its lower side", w)
            elif atup:
                assert w <= tol, (what, i, "held at its upper side", w)
            else:
                assert abs(w) <= tol, (what, i, "held at no side", w)


def solve(p, entry):
    if entry in ("", "d"):
        return p.optimize(entry)
    if entry == "time limit, barlog":
        p.controls.timelimit = 60
        p.addBarlogCallback(lambda prob, data: None)
        return p.optimize()
    getattr(p, entry)()
    return p.attributes.solvestatus, p.attributes.solstatus


@pytest.mark.parametrize("entry", ["", "d", "lpOptimize", "mipOptimize", "time limit, barlog"])
def test_degenerate_copies_multipliers_hold_their_sides(entry):
    case = degenerate_copies()
    p = load(*case)
    assert solve(p, entry) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_kkt(p, *case)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("seed", range(40))
def test_random_qps_with_copied_and_negated_rows(seed, flags):
    case = random_with_copies(seed)
    p = load(*case)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_kkt(p, *case)
