"""QPs, MIQPs and LPs whose optimum or verdict is known, solved as exactly rescaled copies: column j
as 2^k_j of the copy's (x = D y, k_j drawn in -K..K from a seed), for some the objective times 2^o. In
binary every such copy is the model itself in other units: its optimum is 2^o times the model's, D^-1 x*
its optimal point, D^-1 d a ray of an unbounded model. Each claim on a copy is judged against that.

Models: tests/data's QPs built about a point x* certified optimal (test_solve_qp_flat.py,
test_solve_qp_near_rows_optimum.py), the unbounded QPs whose rays test_solve_qp_extreme.py certifies,
row-free QPs with flat directions (optimum by enumeration, test_solve_qp_flat.py), convex MIQPs over a
few integer columns (optimum by enumerating them, the continuous part then separable) and LPs built
about a vertex with multipliers of the right signs (dyadic data: exact).

Copies that a single unit for every column misjudges are marked: the answers called OPTIMAL on them
lie 1e-4 to 25 times the objective above the optimum, or are rays' points (bench/qp_audit.py finds
them; its `one` and `peer` commands show one)."""
import itertools
import math
import os
from fractions import Fraction

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from test_solve_qp_checked import row_sides

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def load(P, q, A, rlo, rup, clo, cup, integer=None, const=0.0):
    """0.5 x'Px + q'x + const over rlo <= Ax <= rup, clo <= x <= cup (P dense, full), some columns
    integer."""
    n = len(q)
    types, rhs, rng = row_sides(rlo, rup)
    A = sp.csc_matrix(np.asarray(A, float).reshape(-1, n))
    Pu = sp.triu(sp.coo_matrix(P)).tocoo()
    inf = quelvo.infinity
    args = ("", types, rhs, rng, q, A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
            A.indices.astype(np.int64), A.data, np.where(np.isinf(clo), -inf, clo), np.where(np.isinf(cup), inf, cup),
            Pu.row.astype(np.int64), Pu.col.astype(np.int64), Pu.data)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    ints = np.flatnonzero(integer) if integer is not None else []
    if len(ints):
        p.loadMIQP(*args, coltype=["I"] * len(ints), entind=ints.astype(np.int64))
    else:
        p.loadQP(*args)
    if const:
        p.chgObj([-1], [-const])  # column -1 holds the constant negated
    return p


def columns_scaled(P, q, A, clo, cup, K, seed, integer=None):
    """The copy with column j as 2^k_j of its own (k_j in -K..K; integer columns kept) and D."""
    n = len(q)
    k = np.random.default_rng(seed).integers(-K, K + 1, n)
    D = np.where(integer if integer is not None else np.zeros(n, bool), 1.0, 2.0 ** k)
    return P * D[:, None] * D[None, :], q * D, np.asarray(A, float).reshape(-1, n) * D[None, :], clo / D, cup / D, D


def value(P, q, x, const=0.0):
    """0.5 x'Px + q'x + const in rationals (far along flat directions a floating sum loses digits)."""
    xf = [Fraction(float(v)) for v in x]
    Pc = sp.coo_matrix(P)
    quad = sum((Fraction(float(v)) * xf[i] * xf[j] for i, j, v in zip(Pc.row, Pc.col, Pc.data)), Fraction(0))
    lin = sum((Fraction(float(c)) * xj for c, xj in zip(q, xf) if c != 0), Fraction(0))
    return float(quad / 2 + lin + Fraction(const))


def violation(A, rlo, rup, clo, cup, x):
    """The largest violation of a row or bound at x, relative to max(1, |side|)."""
    w = 0.0
    for v, lo, up in ((np.asarray(A, float).reshape(-1, len(x)) @ x, rlo, rup), (x, clo, cup)):
        for vi, li, ui in zip(v, lo, up):
            if math.isfinite(li):
                w = max(w, (li - vi) / max(1.0, abs(li)))
            if math.isfinite(ui):
                w = max(w, (vi - ui) / max(1.0, abs(ui)))
    return w


def assert_no_wrong_claim(p, P, q, A, rlo, rup, clo, cup, fstar, integer=None, const=0.0, gap=0.0):
    """An OPTIMAL claim at a point within every row and bound (and integral) and within 1e-6 (plus a
    search's gap) of fstar relative to max(1, |fstar|); never a verdict of infeasible or unbounded."""
    status = p.optimize("")
    assert status[1].name in ("OPTIMAL", "FEASIBLE", "NOTFOUND"), status
    if status[1].name == "NOTFOUND":
        return status
    x = np.array(p.getSolution())
    assert violation(A, rlo, rup, clo, cup, x) <= 1e-6
    if integer is not None and integer.any():
        assert np.abs(x[integer] - np.round(x[integer])).max() <= 1e-6
    if status[1].name == "OPTIMAL":
        f = value(P, q, x, const)
        assert f <= fstar + (1e-6 + gap) * max(1.0, abs(fstar)), (f, fstar)
        assert p.attributes.objval == pytest.approx(f, rel=1e-9, abs=1e-9)
    return status


# ---- QPs with a certified optimal point, columns rescaled ----

def dense_case(name):
    """P, q, A, rlo, rup, clo, cup, x* (rounded to floats) and the optimum at x* (exact) of a tests/data
    QP saved dense (certified optimal in test_solve_qp_flat.py; x* there as exact rationals) or as
    Hessian triplets (v at (i, j) and (j, i); certified in test_solve_qp_near_rows_optimum.py)."""
    d = np.load(os.path.join(DATA, name + ".npz"))
    if "P" in d.files:
        P, q, A, rlo, rup, clo, cup, xs = (d[k] for k in ("P", "q", "A", "rlo", "rup", "clo", "cup", "xstar"))
    elif "Q" in d.files:
        P, q, clo, cup, xs = d["Q"], d["c"], d["lo"], d["up"], d["xstar"]
        A, rlo, rup = np.zeros((0, len(q))), np.zeros(0), np.zeros(0)
    else:
        n = len(d["q"])
        T = sp.coo_matrix((d["qval"], (d["qrow"], d["qcol"])), shape=(n, n)).toarray()
        P, q, A, rlo, rup, clo, cup, xs = T + T.T - np.diag(np.diag(T)), d["q"], d["A"], d["rlo"], d["rup"], d["clo"], d["cup"], d["xs"]
    xf = [Fraction(str(v)) for v in xs]
    fstar = sum(Fraction(float(P[i, j])) * xf[i] * xf[j] for i, j in zip(*np.nonzero(P))) / 2 + sum(
        Fraction(float(c)) * xj for c, xj in zip(q, xf))
    return P, q, A, rlo, rup, clo, cup, np.array([float(v) for v in xf]), float(fstar)


# (model, K, seed): the marked ones were answered OPTIMAL above the optimum by the share given
# (second_block's copy 0 and tiny_slope's were too, 0.98 and 3.3 times above, before far columns were
# judged by their own reach; second_block's 4, flat_far_bounds' 4, model_units', rows_scaled's and
# scaled_copy's 5 were, 0.17, 1.0, 0.60, 25 and 2.9e-4 times above, before an answer whose check is
# doubtful was searched for a lower point near it; two_flat_directions' 16 was, 0.43 times above: its
# answer there, as far above, is no longer claimed optimal; far_valley's 16/5, 24/6, 24/7 and
# pairs_square's 16/5, 24/1, 24/5 were, 9.4e-5 to 3.7 times above, while an objective counted as of no
# size against the gradient's largest entry times the point's: 2^-24..2^24 apart, one column's gradient
# times another's value dwarfed objectives of any size; it is now taken column by column)
OPTIMA = [
    ("qp_far_flat_second_block", 8, 1, None),
    ("qp_far_flat_second_block", 8, 0, None),
    ("qp_far_flat_second_block", 8, 4, None),
    ("qp_two_flat_directions", 8, 0, None),
    ("qp_two_flat_directions", 16, 0, None),
    ("qp_far_flat_model_units", 24, 0, None),
    ("qp_flat_far_bounds", 16, 0, None),
    ("qp_flat_far_bounds", 24, 4, None),
    ("qp_near_rows_scaled_copy", 8, 0, None),
    ("qp_near_rows_rows_scaled", 24, 0, None),
    ("qp_near_rows_tiny_slope", 24, 1, None),
    ("qp_near_rows_scaled_copy", 16, 5, None),
    ("qp_near_rows_far_valley", 16, 5, None),
    ("qp_near_rows_far_valley", 24, 6, None),
    ("qp_near_rows_far_valley", 24, 7, None),
    ("qp_near_pairs_square", 16, 5, None),
    ("qp_near_pairs_square", 24, 1, None),
    ("qp_near_pairs_square", 24, 5, None),
]


@pytest.mark.parametrize("name, K, seed, fault", [
    pytest.param(*c, marks=pytest.mark.xfail(reason=c[3], strict=False)) if c[3] else c for c in OPTIMA])
def test_a_qp_with_its_columns_rescaled_keeps_its_optimum(name, K, seed, fault):
    P, q, A, rlo, rup, clo, cup, xs, fstar = dense_case(name)
    P2, q2, A2, clo2, cup2, D = columns_scaled(P, q, A, clo, cup, K, seed)
    ys = xs / D  # the optimal point in the copy's units: feasible, the same objective (to x*'s rounding)
    assert violation(A2, rlo, rup, clo2, cup2, ys) <= 1e-12
    assert value(P2, q2, ys) == pytest.approx(fstar, rel=1e-12)
    p = load(P2, q2, A2, rlo, rup, clo2, cup2)
    p.controls.timelimit = 20
    assert_no_wrong_claim(p, P2, q2, A2, rlo, rup, clo2, cup2, fstar)



# Time limits that end the solve anywhere from its first method's run to the search for a lower point
# near a doubtful answer: whatever was cut short, nothing above the optimum is called OPTIMAL (an
# answer 90 times the objective above it had been, reported unchecked once the time ran out; under
# load, the search's LPs cut short by the wall clock had left one 1e-4 above it)
@pytest.mark.parametrize("name, K, seed", [("qp_near_rows_rows_scaled", 24, 0), ("qp_near_rows_tiny_slope", 24, 1),
                                           ("qp_far_flat_second_block", 8, 4)])
def test_a_rescaled_qp_cut_short_by_its_time_limit_claims_no_optimum_above_its_own(name, K, seed):
    P, q, A, rlo, rup, clo, cup, xs, fstar = dense_case(name)
    P2, q2, A2, clo2, cup2, D = columns_scaled(P, q, A, clo, cup, K, seed)
    for limit in (0.01, 0.03, 0.05, 0.08, 0.1, 0.12, 0.15):
        p = load(P2, q2, A2, rlo, rup, clo2, cup2)
        p.controls.timelimit = limit
        assert_no_wrong_claim(p, P2, q2, A2, rlo, rup, clo2, cup2, fstar)


# ---- unbounded QPs, columns rescaled ----

# (name, K, whether a ray must be found): slopes of 2e-13 and 4e-14 of c'd's terms, some 200 times
# their rounding, are too slight to certify (UNBOUNDED or no claim); those of 1e-12..1e-10, some
# thousands of times it, are certified (as the models are in test_solve_qp_extreme.py)
UNBOUNDED = [
    ("qp_unbounded_slight_descent_rescaled", 1, False),
    ("qp_unbounded_slight_descent_rescaled", 3, False),
    ("qp_unbounded_slight_descent_rescaled", 8, False),
    ("qp_unbounded_slight_descent_1_row", 16, False),
    ("qp_unbounded_slope_1e-13", 8, True),
    ("qp_unbounded_slope_bound_crossed", 24, True),
    ("qp_unbounded_slope_near_rounding", 24, True),
    ("qp_unbounded_nearly_lp", 8, False),
]


@pytest.mark.parametrize("seed", [0, 1, 2])
@pytest.mark.parametrize("name, K, ray", UNBOUNDED)
def test_an_unbounded_qp_with_its_columns_rescaled_is_not_answered_optimal(name, K, ray, seed):
    # the model's ray d (certified in test_solve_qp_extreme.py) is D^-1 d in the copy, its slope
    # and curvature the same to the last bit: the copy is unbounded as the model is. A ray claimed
    # lies within the copy's recession cone and, from the model's feasible point x0 (D^-1 x0 in the
    # copy), improves the objective by more than 1e-6 of it (exact rationals)
    f = np.load(os.path.join(DATA, name + ".npz"))
    n, m = int(f["n"]), int(f["m"])
    U = np.triu(sp.csc_matrix((f["p_val"], (f["p_row"], f["p_col"])), shape=(n, n)).toarray())
    P = U + np.triu(U, 1).T
    A = sp.csc_matrix((f["a_val"], (f["a_row"], f["a_col"])), shape=(m, n)).toarray()
    P2, q2, A2, clo2, cup2, D = columns_scaled(P, f["c"], A, f["clo"], f["cup"], K, seed)
    p = load(P2, q2, A2, f["rlo"], f["rup"], clo2, cup2)
    p.controls.timelimit = 20
    status = p.optimize("")
    assert status[1].name in (("UNBOUNDED",) if ray else ("UNBOUNDED", "FEASIBLE", "NOTFOUND")), status
    if status[1].name != "UNBOUNDED":
        return
    r = np.array(p.getPrimalRay(), float)
    r /= np.abs(r).max()
    ar, terms = A2 @ r, np.abs(A2) @ np.abs(r)
    assert np.all((ar >= -1e-9 * terms) | ~np.isfinite(f["rlo"])) and np.all((ar <= 1e-9 * terms) | ~np.isfinite(f["rup"]))
    assert np.all((r >= -1e-9) | ~np.isfinite(clo2)) and np.all((r <= 1e-9) | ~np.isfinite(cup2))
    x0 = f["point"] / D
    X, R, C = ([Fraction(v) for v in a] for a in (x0, r, q2))
    PF = [[Fraction(v) for v in row] for row in P2]
    Pr = [sum(PF[i][j] * R[j] for j in range(n)) for i in range(n)]
    slope = sum((sum(PF[i][j] * X[j] for j in range(n)) + C[i]) * R[i] for i in range(n))
    curv = sum(R[i] * Pr[i] for i in range(n))
    f0 = abs(value(P2, q2, x0))
    assert slope < 0 and (curv <= 0 or slope * slope / (2 * curv) > Fraction(1e-6) * Fraction(1 + f0))


# ---- convex MIQPs, continuous columns rescaled ----

def miqp(seed):
    """A convex MIQP: 2-4 integer columns in small boxes, 1-4 boxed continuous ones whose Hessian block
    is diagonal (coupled to the integers; the whole made PSD by diagonal dominance), up to two rows on
    the integers. The optimum by enumerating the integers, the continuous part then separable (each
    column the clipped minimiser of its own parabola). Returns P, q, A, rlo, rup, clo, cup, integer,
    f*."""
    rng = np.random.default_rng(seed)
    ni, nc = int(rng.integers(2, 5)), int(rng.integers(1, 5))
    n = ni + nc
    V = rng.integers(-4, 5, (n, int(rng.integers(1, n + 1)))) / 4
    P = V @ V.T
    Pic = P[:ni, ni:]
    d = np.diag(P)[ni:].copy()
    Pii = P[:ni, :ni] + np.eye(ni) * rng.integers(0, 3)
    D = np.abs(Pic).sum(0) * rng.integers(1, 4) + d + rng.integers(1, 5) / 4
    Pii = Pii + np.diag(np.abs(Pic).sum(1))
    P = np.block([[Pii, Pic], [Pic.T, np.diag(D)]])
    q = rng.integers(-24, 25, n) / 4
    ilo, iup = rng.integers(-2, 1, ni).astype(float), rng.integers(0, 3, ni).astype(float)
    clo_c, cup_c = rng.integers(-8, 1, nc) / 2, rng.integers(0, 9, nc) / 2
    m = int(rng.integers(0, 3))
    A = np.zeros((m, n))
    A[:, :ni] = rng.integers(-3, 4, (m, ni))
    grid = np.array(list(itertools.product(*[range(int(a), int(b) + 1) for a, b in zip(ilo, iup)])), float)
    rlo, rup = np.full(m, -np.inf), np.array([float(np.quantile(grid @ A[i, :ni], 0.6).round()) for i in range(m)])
    best = math.inf
    for zi in grid[np.all(grid @ A[:, :ni].T <= rup, axis=1)]:
        x = np.concatenate([zi, np.clip(-(q[ni:] + Pic.T @ zi) / D, clo_c, cup_c)])
        best = min(best, 0.5 * x @ P @ x + q @ x)
    return P, q, A, rlo, rup, np.concatenate([ilo, clo_c]), np.concatenate([iup, cup_c]), np.arange(n) < ni, best


def test_the_miqp_optimum_is_that_of_its_best_integer_assignment():
    # the enumeration against a brute force over a fine grid of the continuous column (models of one)
    for seed in range(40):
        P, q, A, rlo, rup, clo, cup, integer, best = miqp(seed)
        if (~integer).sum() != 1:
            continue
        ni = int(integer.sum())
        grid = np.array(list(itertools.product(*[range(int(a), int(b) + 1) for a, b in zip(clo[:ni], cup[:ni])])), float)
        ok = grid[np.all(grid @ A[:, :ni].T <= rup, axis=1)]
        ys = np.linspace(clo[-1], cup[-1], 4001)
        Z = ok @ P[:ni, :ni]  # f(z, y) = 0.5 z'Pz + q'z + (q_y + P_yz z) y + 0.5 P_yy y^2
        fz = 0.5 * np.einsum("ki,ki->k", Z, ok) + ok @ q[:ni]
        lin = q[-1] + ok @ P[:ni, -1]
        brute = (fz[:, None] + lin[:, None] * ys[None, :] + 0.5 * P[-1, -1] * ys[None, :] ** 2).min()
        assert best <= brute + 1e-12 and brute - best <= 1e-5 * (1 + abs(best))


# (model's seed, K, the rescaling's seed)
MIQPS = [(seed, 4, seed, None) for seed in range(4)] + [
    (13, 8, 4, None),
    (0, 16, 2, None),
    (2, 16, 1, None),
    (3, 16, 4, None),
    (7, 16, 4, None),
] + [(model, K, model + 100, None) for K in (16, 24) for model in range(24)]  # continuous columns 2^-24..2^24 apart


@pytest.mark.parametrize("model, K, seed, fault", [
    pytest.param(*c, marks=pytest.mark.xfail(reason=c[3], strict=False)) if c[3] else c for c in MIQPS])
def test_a_miqp_with_its_continuous_columns_rescaled_keeps_its_optimum(model, K, seed, fault):
    P, q, A, rlo, rup, clo, cup, integer, best = miqp(model)
    P2, q2, A2, clo2, cup2, D = columns_scaled(P, q, A, clo, cup, K, seed, integer)
    p = load(P2, q2, A2, rlo, rup, clo2, cup2, integer)
    p.controls.timelimit = 20
    assert_no_wrong_claim(p, P2, q2, A2, rlo, rup, clo2, cup2, best, integer, gap=1e-4)  # miprelstop


# ---- LPs built about a vertex, rescaled ----

def lp(seed):
    """A feasible bounded LP built about a point x* (dyadic data): rows held at a side with multipliers
    of that side's sign (some 0), the others slack, columns at bounds likewise; c = A'y + z. x* is
    optimal, f* = c'x* exactly. Returns c, A, rlo, rup, clo, cup, x*."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 31))
    m = int(rng.integers(1, min(2 * n, 25) + 1))
    A = (rng.integers(-4, 5, (m, n)) * (rng.random((m, n)) < rng.choice([0.2, 0.4, 0.8]))).astype(float)
    A[np.arange(m), rng.integers(0, n, m)] = rng.choice([-1.0, 1.0], m)
    xs = rng.integers(-16, 17, n) / 4
    ax = A @ xs
    rlo, rup, y = np.full(m, -np.inf), np.full(m, np.inf), np.zeros(m)
    for i in range(m):
        t, mult, slack = rng.integers(0, 4), rng.integers(0, 9) / 4, rng.integers(1, 9) / 2
        if t == 0:
            rlo[i] = rup[i] = ax[i]
            y[i] = rng.choice([-1, 1]) * mult
        elif t == 1:
            rlo[i], y[i] = ax[i], mult
        elif t == 2:
            rup[i], y[i] = ax[i], -mult
        else:
            rlo[i], rup[i] = ax[i] - slack, ax[i] + slack
    clo, cup, z = xs - rng.integers(1, 9, n) / 2, xs + rng.integers(1, 9, n) / 2, np.zeros(n)
    for j in range(n):
        t, mult = rng.integers(0, 3), rng.integers(0, 9) / 4
        if t == 0:
            clo[j], z[j] = xs[j], mult
        elif t == 1:
            cup[j], z[j] = xs[j], -mult
    return A.T @ y + z, A, rlo, rup, clo, cup, xs


@pytest.mark.parametrize("seed", [83, 90, 153, 261, 0, 1])
def test_an_lp_run_at_an_objective_scale_reports_its_point_s_objective(seed):
    # costs times 2^30..2^40 (HiGHS runs it at an objective scale that brings them near 1), a
    # constant, columns times 2^-3..2^3. HiGHS's objective value of such a run came back 1e-6 to
    # 7e-4 off the objective of its own point, and was reported so.
    c, A, rlo, rup, clo, cup, xs = lp(seed)
    n = len(c)
    o = 30 + seed % 11
    const = 2.0 ** o * (seed % 7 - 3) * 1.25
    P2, c2, A2, clo2, cup2, D = columns_scaled(np.zeros((n, n)), c * 2.0 ** o, A, clo, cup, 3, seed)
    p = load(P2, c2, A2, rlo, rup, clo2, cup2, const=const)
    status = assert_no_wrong_claim(p, P2, c2, A2, rlo, rup, clo2, cup2, 2.0 ** o * float(c @ xs) + const, const=const)
    assert status[1].name == "OPTIMAL"


# (seed, K): costs spread over 2^48. Run with the objective scaled to a largest cost near 1, the
# smallest fell below HiGHS's absolute dual tolerance and the copies 8, 18 and 5 were answered OPTIMAL
# 0.61, 2.6 and 0.20 of the objective above the optimum (3, 12, 20 and 58 as well).
LPS = [(0, 3, None), (1, 8, None), (8, 24, None), (18, 24, None), (5, 24, None), (3, 24, None), (12, 24, None),
       (20, 20, None), (58, 20, None)]


@pytest.mark.parametrize("seed, K, fault", [
    pytest.param(*c, marks=pytest.mark.xfail(reason=c[2], strict=False)) if c[2] else c for c in LPS])
def test_an_lp_with_its_columns_rescaled_keeps_its_optimum(seed, K, fault):
    c, A, rlo, rup, clo, cup, xs = lp(seed)
    n = len(c)
    P2, c2, A2, clo2, cup2, D = columns_scaled(np.zeros((n, n)), c, A, clo, cup, K, seed)
    p = load(P2, c2, A2, rlo, rup, clo2, cup2)
    assert_no_wrong_claim(p, P2, c2, A2, rlo, rup, clo2, cup2, float(c @ xs))


# ---- a copy whose lower-point search once aborted the process inside HiGHS's QP solver ----

def test_the_lower_point_search_on_small_objective_s_copy_ends_without_a_wrong_claim():
    """Columns of the near-rows model with a small objective rescaled by 2^-24..2^24 (seed 1): the
    check's doubt led to a curved step's QP that HiGHS's QP solver aborted the process on, asked
    within 1e3 times each column's reach. Run in a
    child process, so that an abort fails this test alone."""
    import subprocess
    import sys
    code = ("import sys; sys.path.insert(0, %r)\n"
            "from test_solve_qp_rescaled_classes import *\n"
            "P, q, A, rlo, rup, clo, cup, xs, fstar = dense_case('qp_near_rows_small_objective')\n"
            "P2, q2, A2, clo2, cup2, D = columns_scaled(P, q, A, clo, cup, 24, 1)\n"
            "assert violation(A2, rlo, rup, clo2, cup2, xs / D) <= 1e-12\n"
            "p = load(P2, q2, A2, rlo, rup, clo2, cup2)\n"
            "p.controls.timelimit = 20\n"
            "assert_no_wrong_claim(p, P2, q2, A2, rlo, rup, clo2, cup2, fstar)\n"
            "print('done')\n") % os.path.dirname(os.path.abspath(__file__))
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and "done" in r.stdout, (r.returncode, r.stderr[-2000:])
