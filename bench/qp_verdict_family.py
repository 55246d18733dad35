"""A seeded random family of convex QPs without an optimum, each against an LP of its rows and bounds.

Each seed draws a size (3 to 800 columns), a shape of rows and a Hessian:
- rows: boxsum (sparse rows met by a point of the box, and a row that is the sum of a few of them with its
  lower side a gap beyond what their upper sides allow), cover (the sum of boxed columns above what the box
  allows: x0 + x1 + x2 >= 3.0001 over [0, 1]^3 at three columns), eqclash (equality rows and a combination of
  them whose side misses by a gap), copies (rows and copies scaled by 1e3 or 1e-3 whose sides miss the
  row's), chain (x_{i+1} >= x_i + 1 along a chain longer than the box allows), farkas (one-sided rows, one a
  negated positive combination of others whose side leaves no room), ray (unbounded: a Hessian of lower rank,
  a direction of descent in its null space that the rows and bounds leave open);
- Hessian: diag, few (a dense block over a tenth of the columns), sparse (C'C with C sparse), lowrank (B B'
  of half rank), dense (full rank).
Each infeasible QP has a feasible twin (the same rows with the gap closed) to watch the price a feasible QP
pays. The verdict and its certificate are checked (the Farkas ray in exact rationals, free columns' rounding
weighed at 1e6; the unbounded direction in floats); times are the least of --repeat runs in this process:
quelvo's optimize() (set-up and convexity check with it) and HiGHS's simplex on the LP of the rows and bounds
with no costs (as bench/qp_families.py's rowlp, presolve off).

Run: python bench/qp_verdict_family.py [--count 160] [--start 0] [--repeat 3] [--out res.jsonl]
     (PYTHONPATH=DIR to run another build of quelvo)
"""
import argparse
import json
import math
import os
import statistics
import sys
import time
from fractions import Fraction

import numpy as np
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qp as bq  # noqa: E402

INF = math.inf
SIZES = [3, 5, 10, 20, 40, 80, 150, 300, 500, 800]
SIZE_P = [0.06, 0.06, 0.1, 0.1, 0.12, 0.14, 0.14, 0.12, 0.09, 0.07]
ROWS = ["boxsum", "cover", "eqclash", "copies", "chain", "farkas", "ray"]
HESSIANS = ["diag", "few", "sparse", "lowrank", "dense"]


def hessian(kind, n, rng):
    if kind == "diag":
        return sp.diags(rng.uniform(0.1, 10, n)).tocsc()
    if kind == "few":
        k = max(1, n // 10)
        cols = rng.choice(n, k, replace=False)
        B = rng.standard_normal((k, k))
        H = sp.lil_matrix((n, n))
        H[np.ix_(cols, cols)] = B @ B.T
        return H.tocsc()
    if kind == "sparse":
        C = sp.random(n, n, density=min(1.0, 3 / n), random_state=rng, data_rvs=rng.standard_normal)
        return (C.T @ C + 1e-2 * sp.identity(n)).tocsc()
    if kind == "lowrank":
        B = rng.standard_normal((n, max(1, n // 2)))
        return sp.csc_matrix(B @ B.T)
    B = rng.standard_normal((n, n))
    return sp.csc_matrix(B @ B.T / n)


def sparse_rows(m, n, rng, x0, per=6):
    A = sp.random(m, n, density=min(1.0, per / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    ax = A @ x0
    return A, ax - rng.uniform(0.1, 1, m), ax + rng.uniform(0.1, 1, m)


def make(seed):
    """(pb in bench/qp.py's form, verdict, twin pb or None, description)"""
    rng = np.random.default_rng(91000 + seed)
    n = int(rng.choice(SIZES, p=SIZE_P))
    rows = str(rng.choice(ROWS))
    hk = str(rng.choice(HESSIANS))
    gap = float(rng.choice([1e-4, 1e-2, 1.0]))
    P = hessian(hk if rows != "ray" else "lowrank" if hk in ("dense", "lowrank") else hk, n, rng)
    q = rng.standard_normal(n)
    m0 = max(1, n // 3)
    clo, cup = np.zeros(n), np.ones(n)
    if rows in ("boxsum", "cover", "chain"):
        x0 = rng.uniform(0.1, 0.9, n)
        A, rlo, rup = sparse_rows(m0, n, rng, x0)
        if rows == "boxsum":
            pick = rng.choice(m0, min(m0, int(rng.integers(2, 11))), replace=False)
            extra = sp.csr_matrix(A[pick].sum(axis=0))
            bad, good = rup[pick].sum() + gap, float((A[pick] @ x0).sum()) - 0.1
        elif rows == "cover":
            extra = sp.csr_matrix(np.ones((1, n)))
            bad, good = n + gap, float(x0.sum()) - 0.1
        else:  # a chain of L columns: x_{c(i+1)} - x_{c(i)} >= (1 + gap) / (L - 1), beyond the box [0, 1]
            L = min(n, int(rng.integers(2, 40)))
            c = rng.choice(n, L, replace=False)
            C = sp.lil_matrix((L - 1, n))
            for i in range(L - 1):
                C[i, c[i + 1]], C[i, c[i]] = 1.0, -1.0
            extra = C.tocsr()
            bad, good = np.full(L - 1, (1 + gap) / (L - 1)), np.full(L - 1, 0.5 / (L - 1))
            # (the point the rows are met at climbs the chain by 0.8 / (L - 1): the twin's steps fit)
            x0[c] = 0.1 + 0.8 * np.arange(L) / (L - 1)
            ax = A @ x0
            rlo, rup = ax - rng.uniform(0.1, 1, m0), ax + rng.uniform(0.1, 1, m0)
        A2 = sp.vstack([A, extra]).tocsr()
        free = np.full(extra.shape[0], INF)
        pb = pack(P, q, A2, np.r_[rlo, bad], np.r_[rup, free], clo, cup)
        tw = pack(P, q, A2, np.r_[rlo, good], np.r_[rup, free], clo, cup)
        return pb, "infeasible", tw, f"{rows}-{hk}-{n} gap {gap:g}"
    clo, cup = np.full(n, -10.0), np.full(n, 10.0)
    x0 = rng.uniform(-1, 1, n)
    if rows == "eqclash":
        me = max(1, n // 2)
        A = sp.random(me, n, density=min(1.0, 6 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
        b = A @ x0
        w = rng.standard_normal(me) * (rng.random(me) < min(1.0, 5 / me))
        w[rng.integers(me)] = 1.0
        extra = sp.csr_matrix(w @ A)
        A2 = sp.vstack([A, extra]).tocsr()
        side = float(w @ b)
        pb = pack(P, q, A2, np.r_[b, side + gap], np.r_[b, side + gap], clo, cup)
        tw = pack(P, q, A2, np.r_[b, side], np.r_[b, side], clo, cup)
        return pb, "infeasible", tw, f"{rows}-{hk}-{n} gap {gap:g}"
    if rows == "copies":
        A, rlo, rup = sparse_rows(m0, n, rng, x0, per=8)
        blocks, lo, up, tlo, tup = [A], [rlo], [rup], [rlo], [rup]
        for i in rng.choice(m0, max(1, m0 // 4), replace=False):
            f = float(rng.choice([1e3, 1e-3, -1e3]))
            miss = gap * max(1.0, 1 / abs(f))  # (the gap in the copy's own scale at least: beyond the tolerance)
            s1, s2 = f * (rup[i] + miss), f * (rup[i] + 1 + miss)
            t1, t2 = f * (rlo[i]), f * (rup[i])
            blocks.append(f * A[i]), lo.append([min(s1, s2)]), up.append([max(s1, s2)])
            tlo.append([min(t1, t2)]), tup.append([max(t1, t2)])
        A2 = sp.vstack(blocks).tocsr()
        pb = pack(P, q, A2, np.concatenate(lo), np.concatenate(up), clo, cup)
        tw = pack(P, q, A2, np.concatenate(tlo), np.concatenate(tup), clo, cup)
        return pb, "infeasible", tw, f"{rows}-{hk}-{n} gap {gap:g}"
    if rows == "farkas":
        A, _, rup = sparse_rows(m0, n, rng, x0)
        k = min(m0, int(rng.integers(2, 8)))
        pick = rng.choice(m0, k, replace=False)
        w = rng.uniform(0.5, 2, k)
        extra = sp.csr_matrix(-(w @ A[pick].toarray()))
        # a x <= rup on the picked rows, -(w'A) x <= -(w'rup) - gap: their sum 0 <= -gap
        A2 = sp.vstack([A, extra]).tocsr()
        pb = pack(P, q, A2, np.full(m0 + 1, -INF), np.r_[rup, -(w @ rup[pick]) - gap], np.full(n, -INF),
                  np.full(n, INF))
        tw = pack(P, q, A2, np.full(m0 + 1, -INF), np.r_[rup, -(w @ (A[pick] @ x0))], clo, cup)
        return pb, "infeasible", tw, f"{rows}-{hk}-{n} gap {gap:g}"
    # ray: Q's null space holds v, the costs descend along it, rows and bounds open along it
    H = P.toarray()
    w, V = np.linalg.eigh(H)
    v = V[:, 0] if w[0] <= 1e-9 * max(1.0, w[-1]) else None
    if v is None:  # a Hessian of full rank: one direction taken out of it
        u = rng.standard_normal(n)
        u /= np.linalg.norm(u)
        Pr = np.eye(n) - np.outer(u, u)
        H = Pr @ H @ Pr
        H = (H + H.T) / 2
        v = u
    v = v / np.abs(v).max()
    H[np.abs(H) < 1e-13 * np.abs(H).max()] = 0
    q = H @ rng.standard_normal(n) - 0.05 * v / (v @ v)
    m = max(1, min(21, n))
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.3)
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -INF)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), INF)
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -INF)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), INF)
    return pack(sp.csc_matrix(H), q, sp.csc_matrix(A), rlo, rup, clo, cup), "unbounded", None, f"ray-{hk}-{n}"


def pack(P, q, A, rlo, rup, clo, cup):
    A = sp.csc_matrix(A)
    return dict(n=A.shape[1], m=A.shape[0], P=sp.csc_matrix(P), q=np.asarray(q, float), r=0.0, A=A,
                rlo=np.asarray(rlo, float), rup=np.asarray(rup, float), clo=np.asarray(clo, float),
                cup=np.asarray(cup, float))


def farkas_proves(pb, y, reach=Fraction(10) ** 6):
    """y (> 0 at a lower side, < 0 at an upper one) proves in exact rationals that no point meets the rows
    and bounds (a free column's entry of A'y weighed at reach)"""
    if y is None or len(y) != pb["m"]:
        return False
    y = [Fraction(float(v)) for v in y]
    rows = Fraction(0)
    for yi, lo, up in zip(y, pb["rlo"], pb["rup"]):
        if yi != 0:
            side = lo if yi > 0 else up
            if math.isinf(side):
                return False
            rows += yi * Fraction(float(side))
    A, cols = pb["A"], Fraction(0)
    for j in range(pb["n"]):
        s, e = A.indptr[j], A.indptr[j + 1]
        cj = sum((Fraction(float(v)) * y[i] for i, v in zip(A.indices[s:e], A.data[s:e]) if y[i] != 0), Fraction(0))
        if cj != 0:
            bound = pb["cup"][j] if cj > 0 else pb["clo"][j]
            cols += cj * Fraction(float(bound)) if not math.isinf(bound) else abs(cj) * reach
    return rows > cols


def ray_descends(pb, d):
    """d a direction of descent the rows and bounds leave open, with no curvature (floats, 1e-9 relative)"""
    if d is None or len(d) != pb["n"]:
        return False
    d = np.asarray(d, float)
    s = np.abs(d).max()
    if not s > 0:
        return False
    d = d / s
    ad, pd = pb["A"] @ d, pb["P"] @ d
    tol = 1e-9 * (1 + abs(pb["A"]).max() if pb["m"] else 1)
    ok = np.all((ad >= -tol) | np.isinf(pb["rlo"])) and np.all((ad <= tol) | np.isinf(pb["rup"]))
    ok = ok and np.all((d >= -1e-12) | np.isinf(pb["clo"])) and np.all((d <= 1e-12) | np.isinf(pb["cup"]))
    return bool(ok and pb["q"] @ d < 0 and np.abs(pd).max(initial=0) <= 1e-9 * (1 + abs(pb["P"]).max()))


def rowlp(pb):
    """(seconds, status) of HiGHS's simplex on the LP of the rows and bounds with no costs"""
    from qp_families import run_rowlp
    r = run_rowlp(pb)
    return r["time"], r["status"]


def quelvo_run(pb, verdict, repeat):
    best, out = INF, None
    for _ in range(repeat):
        r = bq.run_quelvo(pb, with_problem=True)
        if r["time"] < best:
            best = r["time"]
        if out is None:
            out = r
        if r["time"] > 1.0:  # (a run of seconds: its time as it is)
            break
    p = out.pop("problem")
    status = out["status"]
    ok = cert = None
    if verdict == "infeasible":
        ok = status.endswith("INFEASIBLE")
        try:
            cert = farkas_proves(pb, p.getDualRay()) if ok else None
        except Exception:  # noqa: BLE001 - no ray given
            cert = False
    elif verdict == "unbounded":
        ok = status.endswith("UNBOUNDED")
        try:
            cert = ray_descends(pb, p.getPrimalRay()) if ok else None
        except Exception:  # noqa: BLE001
            cert = False
    else:
        ok = status.endswith("OPTIMAL")
    return dict(status=status, time=best, ok=ok, cert=cert)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=160)
    ap.add_argument("--start", type=int, default=0)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--out", default="")
    ap.add_argument("--no-twins", action="store_true")
    a = ap.parse_args()
    res = []
    fh = open(a.out, "w") if a.out else None
    for seed in range(a.start, a.start + a.count):
        pb, verdict, twin, desc = make(seed)
        lp = min((rowlp(pb) for _ in range(a.repeat)), key=lambda t: t[0])
        r = dict(seed=seed, desc=desc, verdict=verdict, n=pb["n"], m=pb["m"], lp=lp[0], lpstatus=lp[1],
                 **quelvo_run(pb, verdict, a.repeat))
        if twin is not None and not a.no_twins:
            t = quelvo_run(twin, "feasible", a.repeat)
            r.update(twin=t["time"], twinstatus=t["status"])
        r["ratio"] = r["time"] / r["lp"]
        res.append(r)
        line = json.dumps(r)
        print(line, flush=True)
        if fh:
            fh.write(line + "\n")
    for verdict in ("infeasible", "unbounded"):
        rs = [r for r in res if r["verdict"] == verdict]
        if not rs:
            continue
        ratios = sorted(r["ratio"] for r in rs)
        print(f"{verdict}: {len(rs)}; reached {sum(r['ok'] for r in rs)}, certificate {sum(bool(r['cert']) for r in rs)}; "
              f"ratio to the rows' LP median {statistics.median(ratios):.2f}, 90% {ratios[int(0.9 * (len(ratios) - 1))]:.1f}, "
              f"worst {ratios[-1]:.1f} ({max(rs, key=lambda r: r['ratio'])['desc']}); over 10x {sum(x > 10 for x in ratios)}")
    tw = [r for r in res if "twin" in r]
    if tw:
        print(f"twins: {len(tw)}, optimal {sum(r['twinstatus'].endswith('OPTIMAL') for r in tw)}; total "
              f"{sum(r['twin'] for r in tw):.3f} s, median {statistics.median(r['twin'] for r in tw) * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
