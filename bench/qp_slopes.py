"""Convex QPs with equality rows, unbounded along a ray of a tiny slope, built with the ray known.

Each problem: n 5..40 columns, equality rows A_e, some boxed and some one-sided columns, a Hessian P = B'B of
rank r formed in floating point, and a direction d with A_e d = 0, P d = 0 and d = 0 on the boxed columns, of the
sign a one-sided column allows elsewhere. Half the seeds: integer rows exactly orthogonal to an integer d, B's rows
times random scales (P d = 0 up to the rounding of that product and of B'B); the other half: normal rows, d from
the SVD of [B; A_e; the boxed columns] (orthogonal to them up to rounding). Either way P, as stored, curves along d
by rounding only. A point x* with A_e x* = b, the boxed columns at a bound or inside, the one-sided ones inside;
c0 = -P x* + A_e' y + z (z of the right sign on the boxed columns held) makes x* optimal for c0, and
c = c0 - s |c0| d / |d| tilts it so that the slope along d is c'd = -s |c0| |d|, s = 10^U(-6,-4) (--slopes), on
the QP as loaded: x* + t d is feasible for every t >= 0 and the objective falls (P's rounding along d aside,
of order eps |P| |d|^2) without end. --against rows: the tilt is s |A_e' y| in place of s |c0| (where P x* makes
most of the costs, a slope far below s of them).

--kind rays: bench/qp_rays.py's construction with equality rows only (see make_rays).

Rescaling (by the seed): rows times 10^U(-a,a), columns x = S x~ with S = 10^U(-a,a), a in 0..3 (the ray
d~ = d / S), before the tilt.

Judgement: UNBOUNDED is right. An OPTIMAL answer x is refuted when some x + t d (t = 1e2 .. 1e8) is feasible
within 1e-6 (relative to max(1, |side|)) and its objective, evaluated in exact rationals on the data as loaded,
is below f(x) by more than 1e-6 * max(1, |f(x)|). Anything else (STOPPED, FAILED, INFEASIBLE) is counted as
missed. Each problem runs in a fresh process.

Run: python bench/qp_slopes.py [--count 60] [--start 0] [--flags ,d,b] [--jobs 2] [--out res.jsonl]
                               [--slopes=-12,-6] [--against rows] [--kind rays]
     python bench/qp_slopes.py --one SEED FLAGS   (one run, prints its RESULT line)
     python bench/qp_slopes.py --save SEED FILE   (the problem, its ray and x* as an npz)
"""
import json
import math
import os
import sys
from fractions import Fraction

import numpy as np
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qp as bq  # noqa: E402

INF = math.inf
# the range of log10(s) and what the tilt is relative to: the costs c0, or the part of them that the rows'
# multipliers give (A_e' y; with the Hessian's part large, a slope far below 1e-6 of the costs); set by main()
# for the runs it spawns
SLOPES = tuple(float(v) for v in os.environ.get("QP_SLOPES", "-6,-4").split(","))
AGAINST = os.environ.get("QP_SLOPES_AGAINST", "costs")
KIND = os.environ.get("QP_SLOPES_KIND", "")


def orthogonal_rows(rng, k, d, span):
    """k integer rows orthogonal to the integer vector d (exactly), entries of order span * |d|^2"""
    R = rng.integers(-span, span + 1, (k, d.size)).astype(np.int64)
    dd = int(d @ d)
    R = dd * R - np.outer(R @ d, d)
    for i in range(k):
        g = np.gcd.reduce(np.abs(R[i][R[i] != 0])) if np.any(R[i]) else 1
        R[i] //= max(1, int(g))
    assert not np.any(R @ d)
    return R


def make_rays(seed):
    """--kind rays: bench/qp_rays.py's construction with equality rows only, B's entries 30 times larger and the
    tilt alpha = 10^U(-6,-4) times max|A_e' y| (the slope far below the costs, which P x* makes)"""
    rng = np.random.default_rng(7000 + seed)
    n = int(rng.choice([10, 20, 40]))
    meq = int(rng.integers(1, n // 3 + 1))
    rank = int(rng.integers(0, n - meq - 1))
    nbox = int(rng.integers(0, max(1, n - meq - rank - 1)))
    alpha = float(10 ** rng.uniform(-6, -4))
    scale = int(rng.choice([0, 0, 1, 2]))
    B = rng.standard_normal((rank, n)) * float(rng.choice([1.0, 30.0]))
    P = B.T @ B
    Ae = rng.standard_normal((meq, n))
    box = rng.choice(n, nbox, replace=False)
    _, sv, Vt = np.linalg.svd(np.vstack([B, Ae, np.eye(n)[box]]))
    N = Vt[int(np.sum(sv > 1e-9 * sv.max())):].T
    z = N @ rng.standard_normal(N.shape[1])
    z /= np.max(np.abs(z))
    x = rng.standard_normal(n)
    y = rng.standard_normal(meq)
    b = Ae @ x
    c = -(P @ x) + Ae.T @ y + alpha * max(1.0, np.max(np.abs(Ae.T @ y))) * z
    clo, cup = np.full(n, -INF), np.full(n, INF)
    clo[box], cup[box] = x[box] - 1.0, x[box] + 1.0
    d = -z
    if scale:
        R = 10.0 ** rng.uniform(-scale, scale, meq)
        S = 10.0 ** rng.uniform(-3, 3, n)
        Ae, b = (R[:, None] * Ae) * S[None, :], b * R
        P, c, clo, cup, d, x = S[:, None] * P * S[None, :], c * S, clo / S, cup / S, d / S, x / S
    pb = dict(n=n, m=meq, P=sp.csc_matrix(P), q=c, r=0.0, A=sp.csc_matrix(Ae), rlo=b.copy(), rup=b.copy(), clo=clo,
              cup=cup)
    return pb, d, x, f"n {n}, {meq} equality rows, rank {rank}, {nbox} boxed, alpha {alpha:.2g}, scale {scale}"


def make(seed):
    """(pb in bench/qp.py's form, d, x*, description); the shape and its scales come from the seed"""
    if KIND == "rays":
        return make_rays(seed)
    rng = np.random.default_rng(5300 + seed)
    n = int(rng.integers(5, 41))
    meq = int(rng.integers(1, max(2, n // 3) + 1))
    nbox = int(rng.integers(0, max(1, (n - meq) // 2)))
    rank = int(rng.integers(1, max(2, n - meq - nbox)))
    s = float(10.0 ** rng.uniform(*SLOPES))
    qscale = float(rng.choice([1.0, 1e2, 1e3, 1e4]))
    xscale = float(rng.choice([1.0, 10.0, 1e3]))
    scale = int(rng.choice([0, 1, 2, 3]))
    generic = bool(rng.random() < 0.5)
    cols = rng.permutation(n)
    box, rest = cols[:nbox], cols[nbox:]
    if generic:  # normal rows, the ray from their null space (orthogonal to them up to rounding)
        B = rng.standard_normal((rank, n))
        Ae = rng.standard_normal((meq, n))
        _, sv, Vt = np.linalg.svd(np.vstack([B, Ae, np.eye(n)[box]]))
        N = Vt[int(np.sum(sv > 1e-9 * sv.max())):].T
        d = N @ rng.standard_normal(N.shape[1])
        d /= np.abs(d).max()
        d[box] = 0.0
        B *= qscale ** 0.5
    else:  # integer rows exactly orthogonal to an integer ray, B's scaled (P d = 0 up to rounding)
        d = np.zeros(n, np.int64)
        d[rest] = rng.integers(-3, 4, rest.size)
        if not np.any(d):
            d[rest[0]] = 1
        Ae = orthogonal_rows(rng, meq, d, 3).astype(float)
        B = orthogonal_rows(rng, rank, d, 3).astype(float)
        B *= (qscale ** 0.5 * rng.uniform(0.5, 2, rank) / np.maximum(1, np.abs(B).max(axis=1)))[:, None]
        d = d.astype(float)
    nonzero = np.flatnonzero(np.abs(d) > 1e-3 * np.abs(d).max())
    one = rng.choice(nonzero, int(rng.integers(0, nonzero.size // 2 + 1)), replace=False)  # one-sided columns
    P = B.T @ B  # in floating point: P d = 0 up to rounding
    x = rng.standard_normal(n) * xscale
    clo, cup = np.full(n, -INF), np.full(n, INF)
    z = np.zeros(n)
    for j in box:
        w = rng.uniform(0.5, 2) * xscale
        clo[j], cup[j] = x[j] - w, x[j] + w
        held = rng.integers(0, 3)  # 0 inside, 1 at its lower bound, 2 at its upper
        if held == 1:
            clo[j] = x[j]
            z[j] = rng.uniform(0.1, 1) * qscale
        elif held == 2:
            cup[j] = x[j]
            z[j] = -rng.uniform(0.1, 1) * qscale
    for j in one:
        if d[j] > 0:
            clo[j] = x[j] - rng.uniform(0.1, 2) * xscale
        else:
            cup[j] = x[j] + rng.uniform(0.1, 2) * xscale
    b = Ae @ x
    y = rng.standard_normal(meq) * float(rng.choice([1.0, qscale]))
    ay = Ae.T @ y
    c0 = -(P @ x) + ay + z
    if scale:  # rows times 10^U(-a,a), columns x = S x~ with S = 10^U(-a,a) (d~ = d / S)
        R = 10.0 ** rng.uniform(-scale, scale, meq)
        S = 10.0 ** rng.uniform(-scale, scale, n)
        Ae, b = (R[:, None] * Ae) * S[None, :], b * R
        P, c0, ay, clo, cup, d, x = S[:, None] * P * S[None, :], c0 * S, ay * S, clo / S, cup / S, d / S, x / S
    # the tilt, on the QP as loaded: c'd = -s |c0| |d| (or -s |A_e' y| |d|)
    ref = np.linalg.norm(c0) if AGAINST == "costs" else np.linalg.norm(ay)
    c = c0 - s * ref * d / np.linalg.norm(d)
    pb = dict(n=n, m=meq, P=sp.csc_matrix(P), q=c, r=0.0, A=sp.csc_matrix(Ae), rlo=b.copy(), rup=b.copy(), clo=clo,
              cup=cup)
    desc = (f"n {n}, {meq} equality rows, rank {rank}, {nbox} boxed, {one.size} one-sided, slope {s:.2g}, "
            f"|P| {qscale:g}, |x| {xscale:g}, scale {scale}, {'generic' if generic else 'integer'}")
    return pb, d, x, desc


def exact_objective(pb, x):
    """0.5 x'Px + q'x + r in exact rationals on the data as loaded"""
    P = pb["P"].tocoo()
    X = [Fraction(float(v)) for v in x]
    f = Fraction(float(pb["r"])) + sum(Fraction(float(q)) * X[j] for j, q in enumerate(pb["q"]))
    f += sum(Fraction(float(v)) * X[i] * X[j] for i, j, v in zip(P.row, P.col, P.data)) / 2
    return f


def judge(pb, d, status, x):
    if status.endswith("UNBOUNDED"):
        return "unbounded"
    if not status.endswith("OPTIMAL") or x is None:
        return "missed"
    x = np.asarray(x, float)
    f0 = exact_objective(pb, x)
    for t in 10.0 ** np.arange(2, 9):
        xt = x + t * d
        _, viol = bq.measure(pb, xt)
        f = exact_objective(pb, xt)
        if viol <= 1e-6 and f0 - f > Fraction(1e-6) * max(1, abs(f0)):
            return f"optimal_refuted (x + {t:g} d: {float(f):.6g} against {float(f0):.6g})"
    return "optimal_unrefuted"


def one(seed, flags):
    pb, d, _, _ = make(seed)
    os.environ["QP_BENCH_FLAGS"] = flags
    out = bq.run_quelvo(pb)
    out["verdict"] = judge(pb, d, out["status"], out.pop("x"))
    print("RESULT " + json.dumps(out), flush=True)


def save(seed, path):
    pb, d, x, _ = make(seed)
    P, A = sp.triu(pb["P"]).tocoo(), pb["A"].tocoo()
    np.savez(path, n=pb["n"], m=pb["m"], p_row=P.row, p_col=P.col, p_val=P.data, a_row=A.row, a_col=A.col,
             a_val=A.data, c=pb["q"], rlo=pb["rlo"], rup=pb["rup"], clo=pb["clo"], cup=pb["cup"], ray=d, point=x)


def spawn(seed, flags, timeout=3 * bq.TIMELIMIT):
    return bq.child_result(__file__, [str(seed), flags], timeout, dict(verdict="missed"))


def main():
    ap = bq.seed_parser(60)
    ap.add_argument("--save", nargs=2)
    ap.add_argument("--slopes", default="", help="log10 range of s, e.g. -12,-6 (default -6,-4)")
    ap.add_argument("--against", default="", help="costs (default) or rows: what s is relative to")
    ap.add_argument("--kind", default="", help="rays: bench/qp_rays.py's construction (see make_rays)")
    a = ap.parse_args()
    if a.kind:
        global KIND
        os.environ["QP_SLOPES_KIND"] = KIND = a.kind
    if a.slopes or a.against:  # for make() here and in the runs spawned
        global SLOPES, AGAINST
        os.environ["QP_SLOPES"] = a.slopes or os.environ.get("QP_SLOPES", "-6,-4")
        os.environ["QP_SLOPES_AGAINST"] = a.against or AGAINST
        SLOPES = tuple(float(v) for v in os.environ["QP_SLOPES"].split(","))
        AGAINST = os.environ["QP_SLOPES_AGAINST"]
    if a.one:
        one(int(a.one[0]), a.one[1])
        return
    if a.save:
        save(int(a.save[0]), a.save[1])
        return
    bq.seed_table(a, spawn, lambda seed: make(seed)[3],
                  [("unbounded", "unbounded"), ("optimal_refuted", "optimal, refuted"), ("optimal_unrefuted", "optimal, unrefuted"), ("missed", "missed")])


if __name__ == "__main__":
    main()
