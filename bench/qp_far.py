"""Convex QPs whose optimum lies far out along a flat direction of the Hessian, built around a known KKT point.

Each problem has one to three blocks of columns. In a block with an integer vector z (all ones, or entries in
+-1..3), the Hessian is a sum of w (z_j e_i - z_i e_j)(z_j e_i - z_i e_j)' over a random connected graph (plus,
optionally, a few v v' with v a combination of such pair vectors): P z = 0 exactly, so z is a flat direction.
Rows inside a block are integer combinations of the pair vectors (a'z = 0): equality rows, one-sided rows held
with a multiplier, rows held with multiplier 0, ranged rows not held. The point x* = t z + w (t an integer near
B / max|z|, w in multiples of 1/8) holds one column of each block at a bound placed exactly there, with a reduced
cost that pushes along z; every other column has bounds +-2B (never reached) or none. With multipliers in
multiples of 1/16, q = -P x* + A'y + d is summed exactly and rounded once: x* is a KKT point of the problem as
loaded up to that rounding (1e-16 of q, whose entries are O(10)), hence optimal (convexity) to far below the
tolerance; the objective at x* and at an answer are evaluated in exact rational arithmetic.
B runs over 1e4 .. 1e10: the optimum's objective is of order B while the gradient's terms are of order |P| B.

Judgement: an OPTIMAL answer is right when it is feasible within 1e-6 (each row and bound, relative to max(1, |side|))
and its exact objective is within 1e-6 * max(1, |f*|) of f*; "optimal_wrong" otherwise (the objective gap is
printed). Anything else (STOPPED, FAILED, INFEASIBLE, UNBOUNDED) is "missed". Each problem runs in a fresh process.

Run: python bench/qp_far.py [--count 60] [--start 0] [--flags ,d,b] [--jobs 2] [--out res.jsonl]
     python bench/qp_far.py --one SEED FLAGS   (one run, prints its RESULT line)
     --weight W: the Hessian times W (q rebuilt from the same x*, multipliers and reduced costs): the slope along z
     stays O(1) while the gradient's terms grow to W |P| B, so W = 1e3 brings the same question to |x*| ~ 1e4.
     --stop row: each block's walk along z is stopped by a row through x* (a'z != 0, held with a multiplier) in
     place of the bound on one column.
"""
import json
import math
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction

import numpy as np
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qp as bq  # noqa: E402

INF = math.inf
BS = (1e4, 1e6, 1e8, 1e9, 1e10)


def pair(n, i, j, z):
    v = np.zeros(n)
    v[i], v[j] = z[j], -z[i]
    return v


def make(seed, weight=1.0, stop="bound"):
    """(pb in bench/qp.py's form, x*, description); the shape and its magnitudes come from the seed"""
    rng = np.random.default_rng(9100 + seed)
    n = int(rng.integers(6, 61))
    nblocks = int(rng.integers(1, min(3, n // 3) + 1))
    B = float(BS[seed % len(BS)])
    ones = rng.random() < 0.5
    lowrank = int(rng.choice([0, 0, 1, 3]))
    rows_per = int(rng.integers(0, 8))
    cut = sorted(rng.choice(np.arange(2, n - 1), nblocks - 1, replace=False)) if nblocks > 1 else []
    blocks = [b for b in np.split(np.arange(n), cut) if len(b)]
    z = np.ones(n) if ones else rng.choice([-3.0, -2.0, -1.0, 1.0, 2.0, 3.0], n)
    P = np.zeros((n, n))
    rows, rlo, rup, y = [], [], [], []
    x = np.zeros(n)
    clo, cup, d = np.full(n, -INF), np.full(n, INF), np.zeros(n)
    stops = []
    far = 2 * B * 4  # beyond every |x*_j| (|w| <= 10, t z_j <= about B)
    for blk in blocks:
        if len(blk) > 1:
            edges = [(blk[k], blk[rng.integers(0, k)]) for k in range(1, len(blk))]
            edges += [tuple(rng.choice(blk, 2, replace=False)) for _ in range(int(rng.integers(0, len(blk))))]
            for i, j in edges:
                v = pair(n, i, j, z)
                P += rng.integers(1, 65) / 8 * np.outer(v, v)
            for _ in range(lowrank):
                v = sum(rng.integers(-2, 3) * pair(n, i, j, z) for i, j in edges[:4])
                P += np.outer(v, v) / 4
        w = rng.integers(-80, 81, len(blk)) / 8
        t = float(np.round(B / np.max(np.abs(z[blk]))))
        x[blk] = t * z[blk] + w
        k = blk[int(rng.integers(len(blk)))]
        # the bound that stops the walk along +z (the cost falls along +z): x_k grows along z when z_k > 0
        if stop == "bound":
            if z[k] > 0:
                cup[k], d[k] = x[k], -rng.integers(8, 48) / 16
            else:
                clo[k], d[k] = x[k], rng.integers(8, 48) / 16
        else:  # a row through x* with a'z != 0, held with a multiplier, stops the walk instead
            a = np.zeros(n)
            a[k] = rng.integers(1, 4)
            if len(blk) > 2:
                i2, j2 = rng.choice(blk, 2, replace=False)
                a = a + rng.integers(-2, 3) * pair(n, i2, j2, z)
            ax, yk = float(a @ x), rng.integers(8, 48) / 16
            stops.append((a, -INF, ax, -yk) if a @ z > 0 else (a, ax, INF, yk))
        for j in blk:
            if j != k and rng.random() < 0.7:
                clo[j], cup[j] = -far, far
        for _ in range(rows_per if len(blk) > 1 else 0):
            i, j = rng.choice(blk, 2, replace=False)
            a = rng.integers(1, 4) * pair(n, i, j, z)
            if len(blk) > 2 and rng.random() < 0.5:
                i2, j2 = rng.choice(blk, 2, replace=False)
                a = a + rng.integers(-2, 3) * pair(n, i2, j2, z)
            if not a.any():
                continue
            ax = float(a @ x)
            kind = rng.random()
            if kind < 0.25:
                lo, up, yy = ax, ax, rng.integers(-32, 33) / 16
            elif kind < 0.5:
                if rng.random() < 0.5:
                    lo, up, yy = ax, INF, rng.integers(1, 33) / 16
                else:
                    lo, up, yy = -INF, ax, -rng.integers(1, 33) / 16
            elif kind < 0.75:
                if rng.random() < 0.5:
                    lo, up, yy = ax, ax + rng.integers(1, 24) / 8, 0.0
                else:
                    lo, up, yy = ax - rng.integers(1, 24) / 8, ax, 0.0
            else:
                lo, up, yy = ax - rng.integers(1, 24) / 8, ax + rng.integers(1, 24) / 8, 0.0
            rows.append(a), rlo.append(lo), rup.append(up), y.append(yy)
    for a, lo, up, yy in stops:
        rows.append(a), rlo.append(lo), rup.append(up), y.append(yy)
    A = np.array(rows).reshape(len(rows), n)
    P = P * weight
    # q = -P x* + A'y + d summed exactly, then rounded once (x* with P x* in floating point would lose the
    # gradient's O(1) part to the cancellation of terms of order |P| B)
    xf, yf = [Fraction(float(v)) for v in x], [Fraction(float(v)) for v in y]
    q = np.array([float(sum((Fraction(float(P[i, j])) * xf[j] for j in np.flatnonzero(P[i])), Fraction(0)) * -1
                        + sum((Fraction(float(A[r, i])) * yf[r] for r in np.flatnonzero(A[:, i])), Fraction(0))
                        + Fraction(float(d[i]))) for i in range(n)])
    pb = dict(n=n, P=sp.csc_matrix(P), q=q, r=0.0, A=sp.csc_matrix(A), rlo=np.array(rlo, float),
              rup=np.array(rup, float), clo=clo, cup=cup)
    desc = (f"n {n}, {len(blocks)} block(s), z {'ones' if ones else 'mixed'}, B {B:g}, {len(rows)} rows, "
            f"low rank {lowrank}" + (f", Hessian x {weight:g}" if weight != 1 else "")
            + (", stopped by a row" if stop == "row" else ""))
    return pb, x, desc


def exact_objective(pb, x):
    P = pb["P"].tocoo()
    xf = [Fraction(float(v)) for v in x]
    quad = sum((Fraction(float(v)) * xf[i] * xf[j] for i, j, v in zip(P.row, P.col, P.data)), Fraction(0))
    return quad / 2 + sum((Fraction(float(c)) * v for c, v in zip(pb["q"], xf)), Fraction(0))


def exact_violation(pb, x):
    xf = [Fraction(float(v)) for v in x]
    A = pb["A"].tocsr()
    vals = [sum((Fraction(float(A.data[k])) * xf[A.indices[k]] for k in range(A.indptr[i], A.indptr[i + 1])),
                Fraction(0)) for i in range(A.shape[0])]
    worst = 0.0
    for v, lo, up in list(zip(vals, pb["rlo"], pb["rup"])) + list(zip(xf, pb["clo"], pb["cup"])):
        for side, sgn in ((lo, 1), (up, -1)):
            if math.isfinite(side):
                worst = max(worst, float(sgn * (Fraction(float(side)) - v)) / max(1.0, abs(side)))
    return worst


def judge(pb, xs, status, x):
    if not status.endswith("OPTIMAL") or x is None:
        return "missed"
    fs, f = exact_objective(pb, xs), exact_objective(pb, x)
    viol = exact_violation(pb, x)
    gap = float(f - fs) / max(1.0, abs(float(fs)))
    if gap > 1e-6 or viol > 1e-6:
        return f"optimal_wrong (objective {float(f):.12g} against {float(fs):.12g}: {gap:+.2e}, violation {viol:.1e})"
    return "optimal"


def one(seed, flags, weight, stop):
    pb, xs, _ = make(seed, weight, stop)
    assert exact_violation(pb, xs) == 0.0
    os.environ["QP_BENCH_FLAGS"] = flags
    out = bq.run_quelvo(pb)
    out["verdict"] = judge(pb, xs, out["status"], out.pop("x"))
    print("RESULT " + json.dumps(out), flush=True)


def spawn(seed, flags, weight=1.0, stop="bound", timeout=3 * bq.TIMELIMIT):
    return bq.child_result(__file__, [str(seed), flags, "--weight", repr(weight), "--stop", stop], timeout,
                           dict(verdict="missed"))


def main():
    ap = bq.seed_parser(60)
    ap.add_argument("--weight", type=float, default=1.0)
    ap.add_argument("--stop", choices=("bound", "row"), default="bound")
    a = ap.parse_args()
    if a.one:
        one(int(a.one[0]), a.one[1], a.weight, a.stop)
        return
    runs = [(seed, fl) for seed in range(a.start, a.start + a.count) for fl in a.flags.split(",")]
    with ThreadPoolExecutor(a.jobs) as ex:
        results = list(ex.map(lambda r: spawn(*r, weight=a.weight, stop=a.stop), runs))
    counts = {}
    fo = open(a.out, "w") if a.out else None
    for (seed, fl), res in zip(runs, results):
        kind = res["verdict"].split(" ")[0]
        B = BS[seed % len(BS)]
        counts[(fl, kind)] = counts.get((fl, kind), 0) + 1
        counts[(fl, B, kind)] = counts.get((fl, B, kind), 0) + 1
        rec = dict(seed=seed, flags=fl, desc=make(seed, a.weight, a.stop)[2], **res)
        if fo:
            fo.write(json.dumps(rec) + "\n")
        if kind != "optimal":
            print(f"seed {seed:3d} flags {fl!r:4s} {res['status']:22s} {res['verdict']}  ({rec['desc']})", flush=True)
    print("| flags | optimal | optimal, wrong | missed | wrong by B: " + ", ".join(f"{B:g}" for B in BS) + " |")
    print("|---|---|---|---|---|")
    for fl in a.flags.split(","):
        row = [counts.get((fl, k), 0) for k in ("optimal", "optimal_wrong", "missed")]
        byb = ", ".join(str(counts.get((fl, B, "optimal_wrong"), 0)) for B in BS)
        print(f"| {fl!r} | " + " | ".join(map(str, row)) + f" | {byb} |")


if __name__ == "__main__":
    main()
