"""Convex QPs whose rows come more than once: exact copies, copies times a factor (negative ones among
them), an equality written as two inequalities. The feasible set and the optimum are those of the QP
without the copies, known by construction (a KKT certificate checked here in NumPy); every algorithm
flag reaches it, each row's multiplier is of the sign of the side it holds, and the multipliers of a
row and its copies, each times its factor, sum to the multiplier of the row alone. Copies whose sides
do not meet make the QP infeasible."""
import math
import os
from fractions import Fraction

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

inf = math.inf


def certified(seed, n=40, m=24):
    """A convex QP with its optimum (x*, y*, z*) by construction: Q positive definite, A of full row rank,
    half the rows held at x* (equalities, lower and upper sides, ranged rows at either side), the rest
    between their sides; some columns at a bound; c = A'y* + z* - Qx*."""
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((n, n))
    Q = B @ B.T / n + 0.5 * np.eye(n)
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.3)
    A[np.arange(m), rng.permutation(n)[:m]] = rng.uniform(1, 2, m)  # no empty row, full row rank
    x = rng.uniform(-1, 1, n)
    ax = A @ x
    y = np.zeros(m)
    rlo, rup = ax - rng.uniform(0.2, 1, m), ax + rng.uniform(0.2, 1, m)
    kinds = rng.integers(0, 6, m)  # 0 equality, 1 lower, 2 upper, 3 ranged at lower, 4 ranged at upper, 5 off
    for i, k in enumerate(kinds):
        if k == 0:
            rlo[i] = rup[i] = ax[i]
            y[i] = rng.uniform(-2, 2)
        elif k in (1, 3):
            rlo[i], y[i] = ax[i], rng.uniform(0.5, 2)
            if k == 1:
                rup[i] = inf
        elif k in (2, 4):
            rup[i], y[i] = ax[i], -rng.uniform(0.5, 2)
            if k == 2:
                rlo[i] = -inf
    clo, cup = np.full(n, -3.0), np.full(n, 3.0)
    z = np.zeros(n)
    for j in rng.permutation(n)[:6]:
        if rng.random() < 0.5:
            x[j] = clo[j] = -1.5
            z[j] = rng.uniform(0.5, 2)
        else:
            x[j] = cup[j] = 1.5
            z[j] = -rng.uniform(0.5, 2)
    ax = A @ x  # the held rows' sides again, with the columns moved onto their bounds
    for i, k in enumerate(kinds):
        if k == 0:
            rlo[i] = rup[i] = ax[i]
        elif k in (1, 3):
            rlo[i] = ax[i]
            if k == 3:
                rup[i] = max(rup[i], ax[i] + 0.2)
        elif k in (2, 4):
            rup[i] = ax[i]
            if k == 4:
                rlo[i] = min(rlo[i], ax[i] - 0.2)
        else:
            rlo[i], rup[i] = min(rlo[i], ax[i] - 0.2), max(rup[i], ax[i] + 0.2)
    c = A.T @ y + z - Q @ x
    # the certificate: feasible, stationary, multipliers of their sides' signs and only where they hold
    assert np.linalg.eigvalsh(Q).min() > 0 and np.linalg.matrix_rank(A) == m
    assert (ax >= rlo - 1e-12).all() and (ax <= rup + 1e-12).all() and (x >= clo).all() and (x <= cup).all()
    assert np.allclose(c + Q @ x - A.T @ y - z, 0, atol=1e-12)
    for val, lo, up, w in ((ax, rlo, rup, y), (x, clo, cup, z)):
        assert ((w == 0) | (w > 0) & (val == lo) | (w < 0) & (val == up)).all()
    return Q, c, A, rlo, rup, clo, cup, x, y


def with_copies(A, rlo, rup, rows, how, rng):
    """A with rows added: for each row of rows a copy times a factor of how (sides scaled; swapped by a
    negative factor), or ("split", s) for an equality: s a x >= s b and s a x <= s b (s > 0). The rows
    shuffled. Returns the new A, sides, and per row the original row and its factor."""
    A = sp.csr_matrix(A)
    blocks, lo, up, src, fac = [A], list(rlo), list(rup), list(range(A.shape[0])), [1.0] * A.shape[0]
    for k, i in enumerate(rows):
        kind = how[k % len(how)]
        if kind[0] == "split":
            s = kind[1]
            assert rlo[i] == rup[i]
            for a, b in ((s * rlo[i], inf), (-inf, s * rup[i])):
                blocks.append(A[i] * s), lo.append(a), up.append(b), src.append(i), fac.append(s)
            continue
        s = kind[1]
        a, b = rlo[i] * s, rup[i] * s
        if s < 0:
            a, b = b, a
        blocks.append(A[i] * s), lo.append(a), up.append(b), src.append(i), fac.append(s)
    perm = rng.permutation(len(lo))
    A2 = sp.csc_matrix(sp.vstack(blocks).tocsr()[perm])
    return A2, np.array(lo)[perm], np.array(up)[perm], np.array(src)[perm], np.array(fac)[perm]


COPIES = {
    "exact": [("times", 1.0)],
    "negated": [("times", -1.0)],
    "scaled": [("times", 2.5), ("times", -1e3), ("times", 1e-3)],
    "mixed": [("times", 1.0), ("times", -1.0), ("times", 2.5), ("times", -1e3), ("times", 1e-3)],
    # each row's sides met within 1e-6 of 1 + their magnitude: by a copy times 1e7 too
    "wide": [("times", 1e7), ("times", -1e-6), ("times", -3e5)],
}


def copied(seed, copies):
    """The certified QP of seed with copies of its rows (COPIES, or "split": each equality as two
    inequalities), its optimum x*, y* and per row its original row and factor."""
    Q, c, A, rlo, rup, clo, cup, xs, ys = certified(seed)
    rng = np.random.default_rng(seed + 100)
    m = A.shape[0]
    if copies == "split":
        rows = [i for i in range(m) if rlo[i] == rup[i]]
        how = [("split", 1.0), ("split", 2.5), ("split", 1e-3)]
    else:
        rows = list(rng.permutation(m)[: m // 2]) + list(rng.permutation(m)[:3])  # some rows thrice
        how = COPIES[copies]
    assert rows
    A2, rlo2, rup2, src, fac = with_copies(A, rlo, rup, rows, how, rng)
    return sp.csc_matrix(Q), c, A2, rlo2, rup2, clo, cup, xs, ys, src, fac


def assert_optimum(p, flags, P, c, A, rlo, rup, clo, cup, xs, ys, src, fac):
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x, y = np.array(p.getSolution()), np.array(p.getDuals())
    assert np.allclose(x, xs, rtol=1e-6, atol=1e-6)
    assert p.attributes.objval == pytest.approx(0.5 * xs @ (P @ xs) + c @ xs, rel=1e-9, abs=1e-9)
    assert_first_order(p, P, c, A, rlo, rup, clo, cup)
    # a row and its copies: their multipliers times their factors sum to the row's own
    summed = np.zeros(len(ys))
    np.add.at(summed, src, fac * y)
    assert np.allclose(summed, ys, rtol=1e-6, atol=1e-6)


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("copies", sorted(COPIES) + ["split"])
@pytest.mark.parametrize("seed", [1, 2])
def test_copies_of_rows_leave_the_optimum_and_its_multipliers(seed, copies, flags):
    P, c, A, rlo, rup, clo, cup, xs, ys, src, fac = copied(seed, copies)
    p = load(P, c, A, rlo, rup, clo, cup)
    assert_optimum(p, flags, P, c, A, rlo, rup, clo, cup, xs, ys, src, fac)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("copies", ["mixed", "split"])
def test_a_kept_model_with_copies_re_solves_and_gives_a_basis(copies, flags):
    P, c, A, rlo, rup, clo, cup, xs, ys, src, fac = copied(3, copies)
    p = load(P, c, A, rlo, rup, clo, cup)
    assert_optimum(p, flags, P, c, A, rlo, rup, clo, cup, xs, ys, src, fac)
    # the basis: one basic variable per row (a copy basic where its row is held), nonsingular
    rows, cols = (np.array(v) for v in p.getBasis())
    m = A.shape[0]
    assert (rows == 1).sum() + (cols == 1).sum() == m
    assert np.linalg.matrix_rank(np.hstack([A.toarray()[:, cols == 1], np.eye(m)[:, rows == 1]])) == m
    # bounds that no optimal column holds moved out: the optimum stays, re-solved warm
    free = [j for j in range(len(xs)) if abs(xs[j]) < 1.5]
    cup = cup.copy()
    cup[free] = 4.0
    p.chgBounds(free, ["U"] * len(free), [4.0] * len(free))
    assert_optimum(p, flags, P, c, A, rlo, rup, clo, cup, xs, ys, src, fac)


def two_rows(a, s, lo, up, slo, sup):
    """min (x0 - 1)^2 + (x1 - 2)^2 over lo <= a'x <= up and slo <= s a'x <= sup, x in [-10, 10]^2."""
    P = sp.csc_matrix(2.0 * np.eye(2))
    q = np.array([-2.0, -4.0])
    A = sp.csc_matrix(np.array([a, [s * v for v in a]], float))
    return P, q, A, np.array([lo, slo], float), np.array([up, sup], float), np.full(2, -10.0), np.full(2, 10.0)


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize(
    "rows",
    [
        # x0 + x1 <= 1 and 2 (x0 + x1) >= 3
        ((1.0, 1.0), 2.0, -inf, 1.0, 3.0, inf),
        # x0 + x1 <= 1 and -(x0 + x1) <= -1.5 (a negative factor)
        ((1.0, 1.0), -1.0, -inf, 1.0, -inf, -1.5),
        # x0 - x1 = 0.5 and 1e-3 (x0 - x1) in [-1e-3, 4e-4] (ranged, apart by 1e-4)
        ((1.0, -1.0), 1e-3, 0.5, 0.5, -1e-3, 4e-4),
    ],
)
def test_copies_whose_sides_do_not_meet_are_infeasible(rows, flags):
    p = load(*two_rows(*rows))
    assert p.optimize(flags)[1] == SolStatus.INFEASIBLE


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("s", [1.0, -1.0, 2.5, -1e3, 1e-3])
def test_the_tighter_copy_holds_the_multiplier(s, flags):
    # min (x0 - 1)^2 + (x1 - 2)^2 with x0 + x1 <= 2 and s (x0 + x1) held to at most 1.5 in the row's own
    # terms: by hand x = (0.25, 1.25), the held side's multiplier y = -1.5 on x0 + x1 (2 (x - t) = y (1, 1)),
    # all of it on the copy (times 1/s), none on the looser row
    lo, up = (-inf, 1.5 * s) if s > 0 else (1.5 * s, inf)
    p = load(*two_rows((1.0, 1.0), s, -inf, 2.0, lo, up))
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx([0.25, 1.25], abs=1e-7)
    y = p.getDuals()
    assert y[0] == pytest.approx(0.0, abs=1e-7)
    assert y[1] == pytest.approx(-1.5 / s, rel=1e-6)
    assert p.attributes.objval == pytest.approx(0.75**2 * 2 - 5, rel=1e-9)


def near_multiples(A, xs, rng, share, ks, deltas):
    """Rows near multiples of A's (a share of them): k a + delta |k a_j| e_j for k of ks, delta of deltas
    and j one of the row's columns, held at x* (one side through its value there, the other open: a
    multiplier of 0 keeps x* optimal) or with sides |k| / 2 either side of it. Their rows, sides."""
    A = A.toarray()
    rows, lo, up = [], [], []
    for i in np.where(rng.random(A.shape[0]) < share)[0]:
        a = A[i]
        k = float(rng.choice(ks))
        j = int(rng.choice(np.nonzero(a)[0]))
        b = k * a
        b[j] += float(rng.choice(deltas)) * abs(b[j]) * rng.choice([-1, 1])
        w = b @ xs
        r = rng.random()
        lo.append(w if r < 1 / 3 else -inf if r < 2 / 3 else w - 0.5 * abs(k))
        up.append(inf if r < 1 / 3 else w if r < 2 / 3 else w + 0.5 * abs(k))
        rows.append(b)
    return np.array(rows), np.array(lo), np.array(up)


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize(
    "seed, n, m, share, ks, deltas",
    [
        # copies x 1e3 moved by 1e-6 of an entry: HiGHS's QP solver called this one infeasible, the
        # next two ended without an answer
        (10, 12, 6, 1.0, (-1e3, 1e3), (1e-6,)),
        (0, 30, 16, 1.0, (-1e3, 1e3), (1e-6,)),
        (0, 60, 30, 0.6, (1.0, -1.0, 2.5, -1e3, 1e-3), (1e-9, 1e-7, 1e-5)),
    ],
)
def test_near_multiples_of_rows_leave_the_optimum(seed, n, m, share, ks, deltas, flags):
    P, c, A, rlo, rup, clo, cup, xs, ys = certified(seed, n=n, m=m)
    B, blo, bup = near_multiples(sp.csr_matrix(A), xs, np.random.default_rng(seed), share, ks, deltas)
    A2 = sp.csc_matrix(np.vstack([A, B]))
    rlo2, rup2 = np.r_[rlo, blo], np.r_[rup, bup]
    # x* meets the added rows (to rounding) and stays optimal with multipliers 0 on them
    bx = B @ xs
    assert (bx >= blo - 1e-12 * (1 + abs(blo))).all() and (bx <= bup + 1e-12 * (1 + abs(bup))).all()
    p = load(sp.csc_matrix(P), c, A2, rlo2, rup2, clo, cup)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    # (the rows near multiples make thin slabs: a point within the tolerances lies off x*, its objective
    # within the optimality tolerance)
    assert p.attributes.objval == pytest.approx(0.5 * x @ (P @ x) + c @ x, rel=1e-9, abs=1e-9)
    assert p.attributes.objval == pytest.approx(0.5 * xs @ (P @ xs) + c @ xs, rel=1e-7, abs=1e-7)
    # every row met within the feasibility tolerance of its side's magnitude (at least 1)
    ax = A2 @ x
    size = np.maximum(1, np.maximum(np.where(np.isfinite(rlo2), abs(rlo2), 0), np.where(np.isfinite(rup2), abs(rup2), 0)))
    assert (np.maximum(rlo2 - ax, ax - rup2) <= 1e-6 * size).all()
    assert_first_order(p, sp.csc_matrix(P), c, A2, rlo2, rup2, clo, cup)


FLAT_COPIES = np.load(os.path.join(os.path.dirname(__file__), "data", "qp_flat_copied_rows.npz"))


@pytest.mark.parametrize("flags", ["", "b", "d"])
@pytest.mark.parametrize("case", ["s70", "s110", "s325", "s470", "s522"])
def test_flat_equality_qp_with_copied_rows_reaches_its_optimum(case, flags):
    # Equality rows with exact copies (times 1, -1, 2.5, 1e-3, 1e3) and near copies (one entry moved by
    # 1e-9..1e-5 of it, held at x* or off it), a Hessian of low rank: the optimal points form an affine
    # set through x*. The certificate: x* meets every row, q + P x* = A'y* with y* on equality rows
    # only (the copies' multipliers 0), P positive semidefinite. Answered OPTIMAL before at a point 19
    # times the optimum (s70, multipliers of 1e17 on the copies), 4.9e-4 above it (s110), 2.1e-2 above
    # it (s470); s325: a near copy held at x*, which a solution elsewhere on the optimal set may cross
    # within the tolerance (by 1.04e-6 of its side where the point crossed it by 1.2e-9); s522: a near
    # copy times 1e3 held with a multiplier of 5e-8 of the wrong sign, which the strict check refuses.
    P, q, A, rlo, rup, xs, ys = (FLAT_COPIES[f"{case}_{k}"] for k in ("P", "q", "A", "rlo", "rup", "x", "y"))
    size = np.maximum(1, np.maximum(np.where(np.isfinite(rlo), abs(rlo), 0), np.where(np.isfinite(rup), abs(rup), 0)))
    ax = A @ xs
    assert (np.maximum(rlo - ax, ax - rup) <= 1e-13 * size).all()
    assert np.abs(q + P @ xs - A.T @ ys).max() <= 1e-12 * (1 + np.abs(q).max())
    assert ((ys == 0) | (rlo == rup)).all()
    assert np.linalg.eigvalsh(P).min() >= -1e-12 * np.abs(P).max()
    fs = 0.5 * xs @ P @ xs + q @ xs
    n = len(q)
    clo, cup = np.full(n, -inf), np.full(n, inf)
    p = load(sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, clo, cup)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x, y, d = (np.array(v) for v in (p.getSolution(), p.getDuals(), p.getRedCosts()))
    f = 0.5 * x @ P @ x + q @ x
    assert f == pytest.approx(fs, rel=1e-7, abs=1e-7)
    assert p.attributes.objval == pytest.approx(f, rel=1e-9, abs=1e-9)
    assert (np.maximum(rlo - A @ x, A @ x - rup) <= 1e-6 * size).all()
    assert_first_order(p, sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, clo, cup)
    # stationary against the objective's own terms (the rounding of multipliers far above them can
    # hide any residual)
    assert np.abs(q + P @ x - A.T @ y - d).max() <= 1e-6 * (1 + np.abs(q).max() + np.abs(P @ x).max())


def exact_objective(P, q, x):
    """0.5 x'Px + q'x in exact arithmetic (far out along a flat direction the floating sum loses digits)."""
    xf = [Fraction(v) for v in x]
    n = len(xf)
    quad = sum(Fraction(P[i, j]) * xf[i] * xf[j] for i in range(n) for j in range(n) if P[i, j] != 0)
    return float(quad / 2 + sum(Fraction(q[j]) * xf[j] for j in range(n)))



@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("case", ["s70", "s110", "s325"])
def test_flat_qp_with_copied_rows_reports_the_objective_of_its_point(case, seed):
    # The flat QPs above with their columns and rows in a seeded order, answered by the primal-dual run
    # (one inequality row): its steps along the Hessian's and the rows' common null directions are held
    # by its primal regularisation. Before, its solves refined against the unregularised matrix let its
    # point run 1e5-1e7 out along them, where the objective of the point reported was exact but any
    # floating evaluation of it was off by 7.7e-8 (s325) and more.
    P, q, A, rlo, rup, xs = (FLAT_COPIES[f"{case}_{k}"] for k in ("P", "q", "A", "rlo", "rup", "x"))
    rng = np.random.default_rng(seed)
    cols, rows = rng.permutation(len(q)), rng.permutation(len(rlo))
    P, q, A, rlo, rup, xs = P[np.ix_(cols, cols)], q[cols], A[np.ix_(rows, cols)], rlo[rows], rup[rows], xs[cols]
    fs = exact_objective(P, q, xs)
    n = len(q)
    p = load(sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, np.full(n, -inf), np.full(n, inf))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    f = exact_objective(P, q, x)
    assert p.attributes.objval == pytest.approx(f, rel=1e-12, abs=1e-12)
    assert f == pytest.approx(fs, rel=1e-7, abs=1e-7)
    assert 0.5 * x @ P @ x + q @ x == pytest.approx(f, rel=1e-9, abs=1e-9)
