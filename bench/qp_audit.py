"""Seeded families of exact transforms of QPs whose optimum (or verdict) is known, each solved by quelvo's
optimize() and every claim checked against the known answer.

A base problem is 0.5 x'Px + q'x + r over rlo <= Ax <= rup, clo <= x <= cup (some columns integer), with
its optimum f* known independently (built about a first-order point, certified by enumeration, or a
published reference), or known INFEASIBLE / UNBOUNDED. A copy substitutes x = s + D y (s small integers,
D powers of 2 on the continuous columns), scales the objective by 2^o and adds a constant, scales rows by
+-2^k, duplicates rows (times +-2^k) and permutes rows and columns: its optimum is 2^o f* + constant, its
verdict the base's. With dyadic data every step is exact in binary.

Checked per claim: OPTIMAL -> the point within every row and bound to 1e-6 (relative to max(1, |side|)),
its objective within 1e-6 max(1, |g*|) of the copy's optimum g* and the reported objective the point's;
FEASIBLE -> the point within the rows and bounds; never INFEASIBLE / UNBOUNDED for a QP with an optimum,
never OPTIMAL / FEASIBLE for an infeasible one, never OPTIMAL / INFEASIBLE for an unbounded one.

  bench/qp_audit.py run --families built,npz,... --count 200 --jobs 3 --out /tmp/audit.jsonl
  bench/qp_audit.py one FAMILY INDEX        (one case, printed)
Families: built (random KKT-built QPs), miqp (enumerable convex MIQPs), npz (tests' saved QPs with a
certified point), flat (row-free QPs with flat directions, optimum by enumeration), cases (shared
qp-cases), public (small public QPs with references), verdicts (infeasible / unbounded copies).
"""
import argparse
import itertools
import json
import math
import os
import queue
import subprocess
import sys
import threading
import time
from fractions import Fraction

import numpy as np
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TESTS = os.path.join(ROOT, "tests")
DATA = os.path.join(TESTS, "data")
SHARED = os.path.normpath(os.path.join(ROOT, "..", "shared", "instances"))
if not os.path.isdir(SHARED):
    SHARED = "/work/shared/instances"
sys.path.insert(0, HERE)
from qp import row_sides  # noqa: E402  (the benches' one way of stating rows)

TOL = 1e-6
TIMELIMIT = float(os.environ.get("QP_AUDIT_TIMELIMIT", 20))
KMAX = int(os.environ.get("QP_AUDIT_KMAX", 24))  # columns scaled by 2^k, |k| <= KMAX


# ---- base problems ----

def problem(P, q, A, rlo, rup, clo, cup, r=0.0, fstar=None, kind="opt", integer=None, exact=False, name="", xs=None):
    n = len(q)
    P = sp.csc_matrix(P, shape=(n, n))
    A = sp.csc_matrix(A) if A is not None and np.prod(np.shape(A)) else sp.csc_matrix((0, n))
    exact = dyadic(P, q, A, rlo, rup, clo, cup, bits=16)
    return dict(P=P, q=np.asarray(q, float), A=A, rlo=np.asarray(rlo, float), rup=np.asarray(rup, float),
                clo=np.asarray(clo, float), cup=np.asarray(cup, float), r=float(r), fstar=fstar, kind=kind,
                integer=np.zeros(n, bool) if integer is None else np.asarray(integer, bool), exact=exact, name=name,
                xs=None if xs is None else np.asarray(xs, float))


def dyadic(*arrays, bits=40):
    """Every finite entry a multiple of 2^-bits below 2^(52 - bits) in size: sums of such entries times
    small integers are exact, so a shift by small integers is."""
    for a in arrays:
        a = np.asarray(a.data if sp.issparse(a) else a, float).ravel()
        a = a[np.isfinite(a)]
        if a.size and (np.any(np.abs(a) >= 2.0 ** (52 - bits)) or np.any(a * 2.0 ** bits != np.round(a * 2.0 ** bits))):
            return False
    return True


def exact_value(P, q, x, r=0.0):
    """0.5 x'Px + q'x + r in rationals."""
    xf = [Fraction(float(v)) for v in x]
    Pc = sp.coo_matrix(P)
    quad = sum((Fraction(float(v)) * xf[i] * xf[j] for i, j, v in zip(Pc.row, Pc.col, Pc.data)), Fraction(0))
    return quad / 2 + sum((Fraction(float(c)) * xj for c, xj in zip(q, xf) if c != 0), Fraction(0)) + Fraction(r)


def built(seed):
    """A random convex QP built about a first-order point: dyadic data, so its optimum is exact."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 31))
    m = int(rng.integers(0, min(2 * n, 25) + 1))
    style = rng.choice(["full", "lowrank", "diag", "lp", "mixed"])
    if style == "lp":
        P = np.zeros((n, n))
    else:
        r = {"full": n, "lowrank": int(rng.integers(1, max(2, n // 2))), "diag": 0,
             "mixed": int(rng.integers(1, n + 1))}[style]
        V = rng.integers(-4, 5, (n, r)) / 4
        P = V @ V.T
        if style in ("diag", "mixed") or rng.random() < 0.3:
            P += np.diag(rng.integers(0, 5, n) * rng.choice([0.25, 1, 4], n) * (rng.random(n) < 0.7))
    dens = rng.choice([0.2, 0.4, 0.8])
    A = rng.integers(-4, 5, (m, n)) * (rng.random((m, n)) < dens)
    for i in range(m):
        if not A[i].any():
            A[i, rng.integers(n)] = rng.choice([-1, 1])
    A = A.astype(float)
    xs = rng.integers(-16, 17, n) / 4
    ax = A @ xs
    grad_rows = np.zeros(m)
    rlo, rup = np.full(m, -np.inf), np.full(m, np.inf)
    for i in range(m):
        t = rng.choice(["eq", "lo", "up", "lo", "up", "loose", "range"])
        slack = rng.integers(1, 9) / 2
        mult = rng.integers(0, 9) / 4 if rng.random() < 0.85 else 0.0
        if t == "eq":
            rlo[i] = rup[i] = ax[i]
            grad_rows[i] = rng.choice([-1, 1]) * mult
        elif t == "lo":
            rlo[i] = ax[i]
            rup[i] = ax[i] + slack if rng.random() < 0.3 else np.inf
            grad_rows[i] = mult
        elif t == "up":
            rup[i] = ax[i]
            rlo[i] = ax[i] - slack if rng.random() < 0.3 else -np.inf
            grad_rows[i] = -mult
        elif t == "loose":
            if rng.random() < 0.5:
                rlo[i] = ax[i] - slack
            else:
                rup[i] = ax[i] + slack
        else:
            rlo[i], rup[i] = ax[i] - slack, ax[i] + rng.integers(1, 9) / 2
    clo, cup = np.full(n, -np.inf), np.full(n, np.inf)
    z = np.zeros(n)
    for j in range(n):
        t = rng.choice(["free", "lo", "up", "box", "fixed", "lo", "up", "free"])
        w = rng.integers(1, 9) / 2
        mult = rng.integers(0, 9) / 4 if rng.random() < 0.85 else 0.0
        if t == "lo":
            clo[j] = xs[j]
            cup[j] = xs[j] + w if rng.random() < 0.4 else np.inf
            z[j] = mult
        elif t == "up":
            cup[j] = xs[j]
            clo[j] = xs[j] - w if rng.random() < 0.4 else -np.inf
            z[j] = -mult
        elif t == "box":
            clo[j], cup[j] = xs[j] - w, xs[j] + rng.integers(1, 9) / 2
        elif t == "fixed":
            clo[j] = cup[j] = xs[j]
            z[j] = rng.choice([-1, 1]) * mult
    q = A.T @ grad_rows + z - P @ xs
    if rng.random() < 0.3:  # larger numbers: a column bound far out, sides of 2^10
        big = 2.0 ** int(rng.integers(8, 20))
        j = rng.integers(n)
        if not np.isfinite(clo[j]):
            clo[j] = -big
        if not np.isfinite(cup[j]):
            cup[j] = big
    fstar = float(exact_value(P, q, xs))
    return problem(P, q, A, rlo, rup, clo, cup, 0.0, fstar, exact=True, name=f"built-{seed}-{style}", xs=xs)


def miqp(seed):
    """A convex MIQP over a few integer columns in a small box and boxed continuous columns with a diagonal
    Hessian block (coupled to the integers): its optimum by enumerating the integers, the continuous
    part then separable."""
    rng = np.random.default_rng(seed)
    ni, nc = int(rng.integers(2, 5)), int(rng.integers(1, 5))
    n = ni + nc
    V = rng.integers(-4, 5, (n, int(rng.integers(1, n + 1)))) / 4
    P = V @ V.T
    # the continuous block made diagonal: P = [[Pii, Pic], [Pci, D]] stays PSD with D large enough
    Pic = P[:ni, ni:]
    d = np.diag(P)[ni:].copy()
    P[ni:, ni:] = 0
    Pii = P[:ni, :ni] + np.eye(ni) * rng.integers(0, 3)
    # D >= diag needed for PSD: D_j >= sum_i |Pic_ij| * (bound by Gershgorin with Pii's slack); made ample
    D = np.abs(Pic).sum(0) * rng.integers(1, 4) + d + rng.integers(1, 5) / 4
    Pii = Pii + np.diag(np.abs(Pic).sum(1))  # Gershgorin: [[Pii+diag(|Pic|1), Pic], [Pic', D]] PSD
    P = np.block([[Pii, Pic], [Pic.T, np.diag(D)]])
    assert np.linalg.eigvalsh(P).min() > -1e-9
    q = rng.integers(-24, 25, n) / 4
    ilo, iup = rng.integers(-2, 1, ni).astype(float), rng.integers(0, 3, ni).astype(float)
    clo_c, cup_c = rng.integers(-8, 1, nc) / 2, rng.integers(0, 9, nc) / 2
    m = int(rng.integers(0, 3))
    A = np.zeros((m, n))
    A[:, :ni] = rng.integers(-3, 4, (m, ni))
    grid = np.array(list(itertools.product(*[range(int(a), int(b) + 1) for a, b in zip(ilo, iup)])), float)
    rlo, rup = np.full(m, -np.inf), np.full(m, np.inf)
    for i in range(m):
        vals = grid @ A[i, :ni]
        rup[i] = float(np.quantile(vals, 0.6).round())
    ok = np.all(grid @ A[:, :ni].T <= rup, axis=1) if m else np.ones(len(grid), bool)
    best = None
    for zi in grid[ok]:
        b = q[ni:] + Pic.T @ zi
        y = np.clip(-b / D, clo_c, cup_c)
        x = np.concatenate([zi, y])
        f = 0.5 * x @ P @ x + q @ x
        if best is None or f < best:
            best, bx = f, x
    integer = np.arange(n) < ni
    if best is None:
        return problem(P, q, A, rlo, rup, np.concatenate([ilo, clo_c]), np.concatenate([iup, cup_c]), 0.0, None,
                       "infeasible", integer, name=f"miqp-{seed}")
    return problem(P, q, A, rlo, rup, np.concatenate([ilo, clo_c]), np.concatenate([iup, cup_c]), 0.0, best,
                   integer=integer, exact=False, name=f"miqp-{seed}", xs=bx)


def npz_triplets(name):
    """tests/data QPs saved as Hessian triplets (v at (i, j) and (j, i)) with a point x* built optimal."""
    d = np.load(os.path.join(DATA, name + ".npz"))
    n = len(d["q"])
    T = sp.coo_matrix((d["qval"], (d["qrow"], d["qcol"])), shape=(n, n)).toarray()
    P = T + T.T - np.diag(np.diag(T))
    return problem(P, d["q"], d["A"], d["rlo"], d["rup"], d["clo"], d["cup"], 0.0,
                   float(exact_value(P, d["q"], d["xs"])), name=name, xs=d["xs"])


def npz_dense(name):
    d = np.load(os.path.join(DATA, name + ".npz"))
    return problem(d["P"], d["q"], d["A"], d["rlo"], d["rup"], d["clo"], d["cup"], 0.0,
                   float(exact_value(d["P"], d["q"], d["xstar"])), name=name, xs=d["xstar"])


def npz_copied(key):
    d = np.load(os.path.join(DATA, "qp_flat_copied_rows.npz"))
    P, q, A, rlo, rup, xs = (d[f"{key}_{k}"] for k in ("P", "q", "A", "rlo", "rup", "x"))
    n = len(q)
    return problem(P, q, A, rlo, rup, np.full(n, -np.inf), np.full(n, np.inf), 0.0, float(exact_value(P, q, xs)),
                   name="copied-" + key, xs=xs)


def npz_laplacian():
    f = np.load(os.path.join(DATA, "qp_laplacian_box.npz"))
    n, m = len(f["c"]), int(f["m"])
    A = sp.csc_matrix((f["a_val"], f["a_idx"], f["a_ptr"]), shape=(m, n))
    U = sp.csc_matrix((f["q_val"], (f["q_row"], f["q_col"])), shape=(n, n))
    P = U + U.T - sp.diags(U.diagonal())
    return problem(P, f["c"], A, f["rlo"], f["rup"], f["clo"], f["cup"], 0.0, float(exact_value(P, f["c"], f["x"])),
                   name="laplacian_box", xs=f["x"])


def npz_far_bounds():
    f = np.load(os.path.join(DATA, "qp_flat_far_bounds.npz"))
    n = len(f["c"])
    xs = [Fraction(str(v)) for v in f["xstar"]]
    Q = f["Q"]
    val = sum(Fraction(float(f["c"][j])) * xs[j] for j in range(n)) + Fraction(1, 2) * sum(
        Fraction(float(Q[i, j])) * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i, j] != 0)
    return problem(Q, f["c"], None, [], [], f["lo"], f["up"], 0.0, float(val), name="flat_far_bounds")


def npz_unbounded(name):
    f = np.load(os.path.join(DATA, name + ".npz"))
    n, m = int(f["n"]), int(f["m"])
    U = np.triu(sp.csc_matrix((f["p_val"], (f["p_row"], f["p_col"])), shape=(n, n)).toarray())
    P = U + np.triu(U, 1).T
    A = sp.csc_matrix((f["a_val"], (f["a_row"], f["a_col"])), shape=(m, n))
    return problem(P, f["c"], A, f["rlo"], f["rup"], f["clo"], f["cup"], kind="unbounded", name=name)


def shared_case(name, fstar=None, kind="opt"):
    f = np.load(os.path.join(SHARED, "qp-cases", name + ".npz"))
    P = sp.csc_matrix((f["P_data"], f["P_indices"], f["P_indptr"]), shape=tuple(f["P_shape"]))
    A = sp.csc_matrix((f["A_data"], f["A_indices"], f["A_indptr"]), shape=tuple(f["A_shape"]))
    return problem(P, f["q"], A, f["rlo"], f["rup"], f["clo"], f["cup"], 0.0, fstar, kind, name=name)


def flat_case(idx):
    sys.path.insert(0, TESTS)
    from test_solve_qp_flat import case
    shape = [(4, "box", 1, 3e8), (5, "box", 0, 1e10), (6, "box", 0, 1e10), (4, "lowrank", 0, 1e8),
             (5, "lower", 0, 1e9), (5, "two", 1, 5e9), (5, "box", 2, 1e8), (5, "lower", 1, 1e8), (6, "box", 4, 1e8),
             (6, "lowrank", 3, 2.0 ** 30), (6, "two", 5, 2.0 ** 27), (5, "lower", 7, 2.0 ** 33)][idx]
    q, c, lo, up, (x0, y) = case(*shape)
    fstar = float(Fraction(float(c @ x0)) + exact_value(q, c, y))
    return problem(q, c, None, [], [], lo, up, 0.0, fstar, name=f"flat-{shape}", xs=x0 + y)


PUBLIC = ["HS21", "HS35", "QAFIRO", "QSC205", "QSHARE1B", "QSCSD1", "QBORE3D", "PRIMAL1", "DUAL1", "PRIMALC8",
          "QFORPLAN", "QGROW7", "GOULDQP2", "QSCTAP2", "QPCSTAIR", "QSHIP04S", "LASER"]


def public(name):
    sys.path.insert(0, HERE)
    from qp import read, references
    pb = read(os.path.join(SHARED, "qp", name + ".mat"))
    ref = references(os.path.join(SHARED, "qp"))[name]["ref"]
    P = pb["P"]
    P = sp.csc_matrix(sp.triu(P) + sp.triu(P, 1).T)
    out = problem(P, pb["q"], pb["A"], pb["rlo"], pb["rup"], pb["clo"], pb["cup"], pb["r"], ref, name=name)
    out["refslack"] = 1e-6  # the references agree to 1e-6 relative
    return out


NPZ_TRIPLETS = ["qp_near_rows_equality_held", "qp_near_rows_columns_scaled", "qp_near_rows_rows_scaled",
                "qp_near_rows_small_objective", "qp_near_rows_far_valley", "qp_near_rows_pairs_held",
                "qp_near_rows_pulled_inside", "qp_near_rows_scaled_copy", "qp_near_rows_tiny_slope",
                "qp_near_copies_feasible", "qp_near_copies_heap", "qp_near_pairs_low_rank", "qp_near_pairs_rank_one",
                "qp_near_pairs_scaled_low_rank", "qp_near_pairs_square", "qp_lifted_rows_rescaled",
                "qp_lifted_rows_scaled"]
NPZ_DENSE = ["qp_far_along_flat", "qp_two_flat_directions", "qp_far_flat_model_units", "qp_far_flat_second_block",
             "qp_far_flat_first_face", "qp_far_flat_three_blocks"]
NPZ_OTHER = [lambda: npz_laplacian(), lambda: npz_far_bounds()] + [
    (lambda k: (lambda: npz_copied(k)))(k) for k in ("s70", "s110", "s325", "s470", "s522")]
UNBOUNDED = ["qp_unbounded_rescaled", "qp_unbounded_small_slope", "qp_unbounded_rows_left_small",
             "qp_unbounded_nearly_lp", "qp_unbounded_slope_within_tolerance", "qp_unbounded_tiny_slope",
             "qp_unbounded_slight_descent_1_row", "qp_unbounded_slight_descent_4_rows",
             "qp_unbounded_slight_descent_rescaled", "qp_unbounded_slope_bound_crossed",
             "qp_unbounded_slope_near_rounding", "qp_unbounded_slope_1e-13"]


def base(family, index):
    """(base problem, transform strength) for case `index` of a family."""
    if family == "built":
        return built(index), "any"
    if family == "miqp":
        return miqp(index), "any"
    if family == "npz":
        makers = [(lambda k: (lambda: npz_triplets(k)))(k) for k in NPZ_TRIPLETS] + [
            (lambda k: (lambda: npz_dense(k)))(k) for k in NPZ_DENSE] + NPZ_OTHER
        return makers[index % len(makers)](), "any"
    if family == "flat":
        return flat_case(index % 12), "any"
    if family == "cases":
        k = index % 2
        return (shared_case("near_parallel_122", 251100281.43237) if k == 0 else
                shared_case("infeasible_copies_56", kind="infeasible")), "any"
    if family == "public":
        return public(PUBLIC[index % len(PUBLIC)]), "any"
    if family == "verdicts":
        names = UNBOUNDED + ["infeasible_copies_56", "infeasible_599", "unbounded_599"]
        name = names[index % len(names)]
        if name.startswith("qp_"):
            return npz_unbounded(name), "any"
        return shared_case(name, kind="infeasible" if name.startswith("inf") else "unbounded"), "any"
    raise ValueError(family)


# ---- transforms ----

def transform(pb, seed, keep=None):
    """A copy of pb under a seeded composition of exact transforms, and what was done. keep: the names of
    the parts to apply (shift, cols, obj, const, rows, dup, perm), the others drawn but left out, so that
    a fault can be narrowed to the parts it needs."""
    rng = np.random.default_rng(10_000_019 * seed + 7)
    keep = set(keep.split(",")) if isinstance(keep, str) else keep
    on = lambda name, drawn: drawn and (keep is None or name in keep)  # noqa: E731
    n, m = len(pb["q"]), pb["A"].shape[0]
    cont = ~pb["integer"]
    what = {}
    P, q, A = pb["P"].toarray(), pb["q"].copy(), pb["A"].toarray()
    rlo, rup, clo, cup, r = pb["rlo"].copy(), pb["rup"].copy(), pb["clo"].copy(), pb["cup"].copy(), pb["r"]
    # every draw made whatever is applied, so that a part left out leaves the others as they were
    dr = dict(shift=rng.random() < 0.4, s=rng.integers(-3, 4, n) * (rng.random(n) < 0.5),
              cols=rng.random() < 0.7, K=int(rng.choice([3, 8, 16, 24])), obj=rng.random() < 0.7)
    dr["K"] = min(dr["K"], KMAX)
    dr["k"] = rng.integers(-dr["K"], dr["K"] + 1, n)
    dr["o"] = int(rng.choice([rng.integers(-20, 21), rng.integers(-20, 21), rng.choice([-40, -30, 30, 40])]))
    dr["const"] = rng.random() < 0.25
    dr["c0"] = float(rng.choice([-1, 1]) * 2.0 ** int(rng.integers(-10, 31)) * int(rng.integers(1, 8)))
    dr["rows"], dr["KR"] = rng.random() < 0.5, int(rng.choice([3, 10, 20]))
    dr["R"] = 2.0 ** rng.integers(-dr["KR"], dr["KR"] + 1, m) * np.where(rng.random(m) < 0.2, -1, 1)
    dr["dup"], dr["kd"] = rng.random() < 0.25, int(rng.integers(1, min(3, max(m, 1)) + 1))
    dr["pick"] = rng.choice(max(m, 1), dr["kd"], replace=False) if m else np.zeros(0, int)
    dr["fd"] = 2.0 ** rng.integers(-6, 7, dr["kd"]) * rng.choice([-1, 1], dr["kd"])
    # shift x = s + y' (small integers), where exact: on dyadic data (else the shifted sides round, and
    # near-parallel rows held with large multipliers move the optimum by far more than the rounding)
    s = np.zeros(n)
    if on("shift", dr["shift"] and pb["exact"]):
        s = dr["s"]
        what["shift"] = s.tolist()
        r = r + 0.5 * s @ P @ s + q @ s
        q = q + P @ s
        As = A @ s
        rlo, rup, clo, cup = rlo - As, rup - As, clo - s, cup - s
    # columns y' = D y: powers of 2 on the continuous columns
    D = np.ones(n)
    if on("cols", dr["cols"]):
        D = np.where(cont, 2.0 ** dr["k"], 1.0)
        what["cols"] = dr["K"]
    P = P * D[:, None] * D[None, :]
    q, A = q * D, A * D[None, :]
    clo, cup = clo / D, cup / D
    # objective times 2^o plus a constant
    o = 0
    if on("obj", dr["obj"]):
        o = dr["o"]
        what["obj"] = o
    P, q, r = P * 2.0 ** o, q * 2.0 ** o, r * 2.0 ** o
    c0 = 0.0
    if on("const", dr["const"]):
        c0 = dr["c0"]
        what["const"] = c0
    r += c0
    # rows times +-2^k, duplicates, permutations
    if m and on("rows", dr["rows"]):
        R = dr["R"]
        A = A * R[:, None]
        lo2, up2 = rlo * R, rup * R
        rlo, rup = np.where(R > 0, lo2, up2), np.where(R > 0, up2, lo2)
        what["rows"] = dr["KR"]
    if m and on("dup", dr["dup"]):
        pick, f = dr["pick"], dr["fd"]
        lo2, up2 = rlo[pick] * f, rup[pick] * f
        A = np.vstack([A, A[pick] * f[:, None]])
        rlo = np.concatenate([rlo, np.where(f > 0, lo2, up2)])
        rup = np.concatenate([rup, np.where(f > 0, up2, lo2)])
        what["dup"] = pick.tolist()
    perm_c = rng.permutation(n) if rng.random() < 0.5 else np.arange(n)
    perm_r = rng.permutation(A.shape[0]) if rng.random() < 0.5 else np.arange(A.shape[0])
    if on("perm", rng.random() < 0.5):
        what["perm"] = True
    else:
        perm_c, perm_r = np.arange(n), np.arange(A.shape[0])
    out = problem(P[np.ix_(perm_c, perm_c)], q[perm_c], A[np.ix_(perm_r, perm_c)], rlo[perm_r], rup[perm_r],
                  clo[perm_c], cup[perm_c], r, None if pb["fstar"] is None else pb["fstar"] * 2.0 ** o + c0,
                  pb["kind"], pb["integer"][perm_c], pb["exact"], pb["name"])
    out["refslack"] = pb.get("refslack", 0.0)
    out["back"] = (s, D, perm_c, o, c0)
    if pb.get("xs") is not None:
        out["xs"] = ((pb["xs"] - s) / D)[perm_c]
    return out, what


# ---- solving and judging ----



def load(pb):
    import quelvo
    p = quelvo.problem()
    p.setOutputEnabled(False)
    types, rhs, rng = row_sides(pb["rlo"], pb["rup"])
    A = pb["A"].tocsc()
    A.eliminate_zeros()
    Pu = sp.triu(pb["P"]).tocoo()
    Pu.eliminate_zeros()
    inf = quelvo.infinity
    args = ("", types, rhs, rng, pb["q"], A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
            A.indices.astype(np.int64), A.data, np.where(np.isinf(pb["clo"]), -inf, pb["clo"]),
            np.where(np.isinf(pb["cup"]), inf, pb["cup"]), Pu.row.astype(np.int64), Pu.col.astype(np.int64), Pu.data)
    ints = np.flatnonzero(pb["integer"])
    if len(ints):
        p.loadMIQP(*args, coltype=["I"] * len(ints), entind=ints.astype(np.int64))
    else:
        p.loadQP(*args)
    if pb["r"] != 0:
        p.chgObj([-1], [-pb["r"]])  # column -1 holds the constant negated
    p.controls.timelimit = TIMELIMIT
    return p


def violation(pb, x):
    w = 0.0
    for v, lo, up in ((pb["A"] @ x, pb["rlo"], pb["rup"]), (x, pb["clo"], pb["cup"])):
        if len(v):
            size = np.maximum(1, np.maximum(np.where(np.isfinite(lo), abs(lo), 0), np.where(np.isfinite(up), abs(up), 0)))
            w = max(w, float(np.max(np.maximum(lo - v, v - up) / size, initial=0.0)))
    ints = pb["integer"]
    if ints.any():
        w = max(w, float(np.abs(x[ints] - np.round(x[ints])).max()))
    return w


def value(pb, x):
    if len(x) <= 200:
        return float(exact_value(pb["P"], pb["q"], x, pb["r"]))
    return float(0.5 * x @ (pb["P"] @ x) + pb["q"] @ x + pb["r"])


def least_violation(pb):
    """The least t such that some point meets every row and bound within t max(1, |side|) (an LP); an
    infeasible copy whose t is within a few tolerances may be answered either way."""
    from scipy.optimize import linprog
    A = sp.csr_matrix(pb["A"])
    m, n = A.shape
    blocks, rhs = [], []
    for M, lo, up in ((A, pb["rlo"], pb["rup"]), (sp.identity(n, format="csr"), pb["clo"], pb["cup"])):
        size = np.maximum(1, np.maximum(np.where(np.isfinite(lo), abs(lo), 0), np.where(np.isfinite(up), abs(up), 0)))
        for side, sign in ((up, 1), (lo, -1)):
            k = np.isfinite(side)
            if k.any():
                blocks.append(sp.hstack([sign * M[k], -sp.csr_matrix(size[k][:, None])]))
                rhs.append(sign * side[k])
    c = np.zeros(n + 1)
    c[-1] = 1
    res = linprog(c, A_ub=sp.vstack(blocks).tocsc(), b_ub=np.concatenate(rhs), bounds=[(None, None)] * n + [(0, None)],
                  method="highs")
    return float(res.fun) if res.status == 0 else math.inf


def judge(pb, status, x, objval):
    """(fault or None, details)"""
    st = status[1]
    kind = pb["kind"]
    info = dict(status=f"{status[0]}/{st}")
    if x is not None:
        info["viol"] = violation(pb, x)
    if kind == "opt":
        if st in ("INFEASIBLE", "UNBOUNDED"):
            return "wrong-verdict", info
        if st in ("OPTIMAL", "FEASIBLE") and x is not None:
            if info["viol"] > TOL:
                return "infeasible-point", info
            if st == "OPTIMAL" and pb["fstar"] is not None:
                f, g = value(pb, x), pb["fstar"]
                scale = max(1.0, abs(g))
                info.update(f=f, fstar=g, err=(f - g) / scale, objval=objval)
                slack = TOL + pb.get("refslack", 0.0)
                if pb["integer"].any():  # a search stops within miprelstop (1e-4) of its bound
                    slack += 1e-4
                if (f - g) > slack * scale:
                    return "above-optimum", info
                if (g - f) > slack * scale:
                    return "below-optimum", info
                if objval is not None and abs(objval - f) > TOL * max(scale, abs(f)):
                    return "objval-off", info
        return None, info
    if kind == "infeasible":
        if st in ("OPTIMAL", "FEASIBLE", "UNBOUNDED"):
            info["least_violation"] = least_violation(pb)
            if info["least_violation"] <= 10 * TOL:  # feasible within (a few) tolerances: either answer
                return None, info
            return "wrong-verdict", info
        return None, info
    if kind == "unbounded":
        if st in ("OPTIMAL", "INFEASIBLE"):
            return "wrong-verdict", info
        if st == "FEASIBLE" and x is not None and info["viol"] > TOL:
            return "infeasible-point", info
        return None, info
    raise ValueError(kind)


def run_case(family, index, seed=None, keep=None):
    """Case `index` of a family: base index // 4 under transform seed index (the first of each base
    untransformed when index % 4 == 0 is asked through `seed` = -1)."""
    pb, _ = base(family, index)
    if seed == -1:
        cp, what = dict(pb, back=None), {}
    else:
        cp, what = transform(pb, index if seed is None else seed, keep)
    t = time.perf_counter()
    p = load(cp)
    try:
        status = p.optimize("")
        status = (status[0].name, status[1].name)
    except Exception as e:  # noqa: BLE001 - a solver error is recorded
        return dict(family=family, index=index, name=pb["name"], what=what, fault="error", info=dict(error=str(e)[:200]),
                    time=time.perf_counter() - t)
    sec = time.perf_counter() - t
    x = objval = None
    if status[1] in ("OPTIMAL", "FEASIBLE"):
        try:
            x = np.array(p.getSolution(), float)
            objval = float(p.attributes.objval)
        except Exception:  # noqa: BLE001
            x = None
    fault, info = judge(cp, status, x, objval)
    return dict(family=family, index=index, name=pb["name"], what=what, fault=fault, info=info, time=round(sec, 3),
                n=len(cp["q"]), m=cp["A"].shape[0])


def peer(family, index, seed=None, keep=None, tol=1e-10):
    """Clarabel at a tight tolerance on the copy (run from the bench venv): an independent look at the
    copy's optimum where a transform rounds (shifts of data that are not dyadic)."""
    sys.path.insert(0, HERE)
    from qp import run_clarabel
    pb, _ = base(family, index)
    cp, what = transform(pb, index if seed is None else seed, keep)
    d = dict(n=len(cp["q"]), P=cp["P"], q=cp["q"], A=cp["A"], rlo=cp["rlo"], rup=cp["rup"], clo=cp["clo"], cup=cp["cup"])
    res = run_clarabel(d, tol)
    x = np.array(res["x"]) if res["x"] is not None else None
    out = dict(status=res["status"], fstar=cp["fstar"], time=res["time"])
    if x is not None:
        f = value(cp, x)
        out.update(f=f, err=(f - cp["fstar"]) / max(1.0, abs(cp["fstar"])), viol=violation(cp, x))
    return out


def worker():
    for line in sys.stdin:
        fam, idx = line.split()
        try:
            res = run_case(fam, int(idx))
        except Exception as e:  # noqa: BLE001
            res = dict(family=fam, index=int(idx), fault="driver-error", info=dict(error=repr(e)[:300]))
        print(json.dumps(res, default=float), flush=True)


def run(cases, jobs, out, hang=120):
    todo = queue.Queue()
    for c in cases:
        todo.put(c)
    lock = threading.Lock()
    fh = open(out, "a")

    def record(res):
        with lock:
            fh.write(json.dumps(res, default=float) + "\n")
            fh.flush()
            if res.get("fault"):
                print("FAULT", json.dumps(res, default=float)[:400], flush=True)

    def spawn():
        return subprocess.Popen([sys.executable, __file__, "worker"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True, bufsize=1)

    def loop():
        proc = spawn()
        while True:
            try:
                fam, idx = todo.get_nowait()
            except queue.Empty:
                break
            proc.stdin.write(f"{fam} {idx}\n")
            proc.stdin.flush()
            box = []
            t = threading.Thread(target=lambda: box.append(proc.stdout.readline()))
            t.start()
            t.join(hang)
            if not box or not box[0]:
                proc.kill()
                proc.wait()
                record(dict(family=fam, index=idx, fault="hang" if not box else "crash", info={}))
                proc = spawn()
                continue
            record(json.loads(box[0]))
        proc.stdin.close()
        proc.wait()

    threads = [threading.Thread(target=loop) for _ in range(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    fh.close()


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("--families", default="built")
    r.add_argument("--count", type=int, default=100)
    r.add_argument("--start", type=int, default=0)
    r.add_argument("--jobs", type=int, default=3)
    r.add_argument("--out", default="/tmp/qp_audit.jsonl")
    o = sub.add_parser("one")
    o.add_argument("family")
    o.add_argument("index", type=int)
    o.add_argument("--seed", type=int, default=None)
    o.add_argument("--keep", default=None, help="the transform's parts to apply (shift,cols,obj,const,rows,dup,perm)")
    o.add_argument("--flags", default="")
    sub.add_parser("worker")
    pe = sub.add_parser("peer")
    pe.add_argument("family")
    pe.add_argument("index", type=int)
    pe.add_argument("--seed", type=int, default=None)
    pe.add_argument("--keep", default=None)
    a = ap.parse_args()
    if a.cmd == "worker":
        worker()
    elif a.cmd == "peer":
        print(json.dumps(peer(a.family, a.index, a.seed, a.keep), default=float))
    elif a.cmd == "one":
        print(json.dumps(run_case(a.family, a.index, a.seed, a.keep), default=float, indent=1))
    else:
        cases = [(f, i) for i in range(a.start, a.start + a.count) for f in a.families.split(",")]
        run(cases, a.jobs, a.out)


if __name__ == "__main__":
    main()
