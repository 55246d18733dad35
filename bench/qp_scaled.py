"""Scaled copies of the convex QPs of bench/qp.py (../shared/instances/qp): objective x 10^k, every
column x 10^j (x = t x~), a random scale per column, perturbed costs. Each copy is solved in a fresh
process (bench/qp.py's spawn) under the given flags.

Judgement (scale/column copies): the point returned, in the copy's own units, feasible within 1e-6
(bench/qp.py's measure on the copy) and its objective (recomputed on the copy) within
1e-6 * max(s, |s * ref|) of s * ref (the bench's test with its floor scaled with the objective).
Also recorded: the violation of the point mapped back into the original units.
Perturbed copies: first-order check in NumPy with the returned multipliers (stationarity, signs and
the complementarity gap within 1e-6 relative: strict; QSC205's answer at 1.3e-6 agrees with Ipopt's
objective to 2e-8).

Run: python bench/qp_scaled.py [--only A,B] [--kinds obj-8,...] [--flags ,d] [--jobs 3] [--out res.jsonl]
     python bench/qp_scaled.py --log NAME KIND FLAGS   (one run, output log on)
     python bench/qp_scaled.py --summary res.jsonl
"""
import argparse
import json
import math
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qp as bq  # noqa: E402

KINDS = ["obj-8", "obj-6", "obj-3", "obj3", "obj6", "col-3", "col3", "colrand", "perturb"]


def seed_of(name):
    return sum((i + 1) * ord(ch) for i, ch in enumerate(name))


def transform(pb, kind, name):
    """(copy, s, t): the copy's objective is s times the original's, its column j is x_j / t_j."""
    import scipy.sparse as sp
    n = pb["n"]
    s, t = 1.0, np.ones(n)
    c = dict(pb)
    if kind.startswith("obj"):
        s = 10.0 ** int(kind[3:])
        c.update(P=pb["P"] * s, q=pb["q"] * s, r=pb["r"] * s)
        return c, s, t
    if kind == "perturb":
        rng = np.random.default_rng(seed_of(name))
        c.update(q=pb["q"] * (1 + 1e-3 * rng.standard_normal(n)))
        return c, s, t
    if kind.startswith("col"):
        if kind == "colrand":
            rng = np.random.default_rng(seed_of(name))
            t = 10.0 ** rng.uniform(-2, 2, n)
        else:
            t = np.full(n, 10.0 ** int(kind[3:]))
        T = sp.diags(t)
        c.update(P=sp.csc_matrix(T @ pb["P"] @ T), q=pb["q"] * t, A=sp.csc_matrix(pb["A"] @ T),
                 clo=pb["clo"] / t, cup=pb["cup"] / t)
        return c, s, t
    raise ValueError(kind)


def first_order(pb, x, y, d):
    """Measures of the first-order conditions at (x, y, d): stationarity relative to its terms,
    multipliers of the wrong sign (relative), complementarity (an objective-unit gap, relative)."""
    P, A, q = pb["P"], pb["A"], pb["q"]
    x, y, d = np.asarray(x), np.asarray(y), np.asarray(d)
    r = P @ x + q - A.T @ y - d
    absP, absA = abs(P), abs(A)
    terms = np.abs(q) + absP @ np.abs(x) + absA.T @ np.abs(y) + np.abs(d)
    stat = float(np.max(np.abs(r) / (1 + terms), initial=0.0))
    big = 1 + float(terms.max(initial=0.0))
    f = 0.5 * x @ (P @ x) + q @ x + pb["r"]
    ax = A @ x
    sign, gap = 0.0, 0.0
    for mult, v, lo, up in ((y, ax, pb["rlo"], pb["rup"]), (d, x, pb["clo"], pb["cup"])):
        pos, neg = np.maximum(mult, 0), np.minimum(mult, 0)
        sign = max(sign, float(np.max(np.where(np.isfinite(lo), 0, pos), initial=0.0)) / big,
                   float(np.max(np.where(np.isfinite(up), 0, -neg), initial=0.0)) / big)
        gap += float(np.sum(np.where(np.isfinite(lo), pos * np.abs(v - np.where(np.isfinite(lo), lo, 0)), 0)))
        gap += float(np.sum(np.where(np.isfinite(up), -neg * np.abs(v - np.where(np.isfinite(up), up, 0)), 0)))
    return dict(stat=stat, sign=sign, gap=gap / max(1.0, abs(f)))


def one(arg):
    path, kind, flags = arg.split("|")
    os.environ["QP_BENCH_FLAGS"] = flags
    name = os.path.basename(path)[:-4]
    pb = bq.read(path)
    cp, s, t = transform(pb, kind, name)
    out = bq.run_quelvo(cp, with_problem=True)
    p = out.pop("problem", None)
    x = out.pop("x")
    if x is None:
        out.update(obj=None, viol=math.inf, viol0=math.inf)
    else:
        f, viol = bq.measure(cp, x)
        out.update(obj=f, viol=viol, viol0=bq.measure(pb, np.asarray(x) * t)[1])
        if kind == "perturb":
            try:
                out.update(first_order(cp, x, p.getDuals(), p.getRedCosts()))
            except Exception as e:  # noqa: BLE001
                out.update(foerr=str(e)[:80])
    out.update(s=s)
    print("RESULT " + json.dumps(out), flush=True)


def judge(res, ref):
    if res.get("obj") is None or res["viol"] > 1e-6:
        return False
    if "stat" in res:
        return res["stat"] <= 1e-6 and res["sign"] <= 1e-6 and res["gap"] <= 1e-6
    s = res["s"]
    return abs(res["obj"] - s * ref) <= 1e-6 * max(s, abs(s * ref))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--one", nargs=2)
    ap.add_argument("--log", nargs=3)
    ap.add_argument("--dir", default=bq.DEFAULT_DIR)
    ap.add_argument("--only", default="")
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--flags", default=",d")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--out", default="qp_scaled.jsonl")
    a = ap.parse_args()
    if a.one:
        return one(a.one[1])
    if a.log:
        name, kind, flags = a.log
        pb = bq.read(os.path.join(a.dir, name + ".mat"))
        cp, s, t = transform(pb, kind, name)
        import quelvo as qv
        base = qv.problem

        class Loud(base):
            def setOutputEnabled(self, v):
                base.setOutputEnabled(self, True)
                self.controls.outputlog = 1
        qv.problem = Loud
        os.environ["QP_BENCH_FLAGS"] = flags
        out = bq.run_quelvo(cp)
        x = out.pop("x")
        f, viol = bq.measure(cp, x) if x is not None else (None, None)
        ref = bq.references(a.dir)[name]["ref"]
        print(out, "obj", f, "ref", s * ref, "viol", viol, "relerr", None if f is None else (f - s * ref) / max(s, abs(s * ref)))
        return
    refs = bq.references(a.dir)
    names = sorted(refs) if not a.only else a.only.split(",")
    jobs = [(n, k, fl) for k in a.kinds.split(",") for fl in a.flags.split(",") for n in names]

    def go(job):
        n, k, fl = job
        r = bq.spawn("quelvo", f"{os.path.join(a.dir, n + '.mat')}|{k}|{fl}", script=__file__)
        r.update(name=n, kind=k, flags=fl, ok=judge(r, refs[n]["ref"]), ref=refs[n]["ref"])
        return r

    t0 = time.time()
    with open(a.out, "w") as fh, ThreadPoolExecutor(a.jobs) as ex:
        for r in ex.map(go, jobs):
            fh.write(json.dumps(r) + "\n")
            fh.flush()
            if not r["ok"]:
                print("FAIL", r["name"], r["kind"], repr(r["flags"]), r["status"], r.get("obj"), "ref*s",
                      r.get("s", 1) * r["ref"], "viol", r["viol"], {k: r[k] for k in ("stat", "sign", "gap") if k in r},
                      f"{r['time']:.1f}s", flush=True)
    summarize(a.out)
    print(f"wall {time.time() - t0:.0f}s")


def summarize(path):
    rows = [json.loads(l) for l in open(path)]
    by = {}
    for r in rows:
        key = (r["kind"], r["flags"])
        ok, tot, t = by.get(key, (0, 0, 0.0))
        by[key] = (ok + r["ok"], tot + 1, t + r["time"])
    print("| copy | flags | reached | total s |")
    for (k, fl), (ok, tot, t) in by.items():
        print(f"| {k} | {fl or '\"\"'} | {ok}/{tot} | {t:.1f} |")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--summary":
        summarize(sys.argv[2])
    else:
        main()
