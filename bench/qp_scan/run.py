"""Random convex QPs with known answers (a KKT point built in, a known ray or infeasibility certificate), run
through optimize() each in a fresh process and judged against the reference; gen.py, gen2.py (harder
families: nearly parallel rows), gen3.py (rescaled variants), gen4.py (edge QPs solved by hand).

  python bench/qp_scan/run.py --one FAMILY SEED FLAGS       one case, prints RESULT json
  python bench/qp_scan/run.py --fam degen,boxrank --seeds 0:30 --flags ,d --jobs 3 --out res.jsonl
"""
import argparse
import json
import math
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
TOL = 1e-6
BIG = 1e20
INF = math.inf


def violation(c, x):
    x = np.asarray(x, float)
    worst = 0.0
    ax = c["A"] @ x if c["A"].shape[0] else np.zeros(0)
    for v, lo, up in ((ax, c["rlo"], c["rup"]), (x, c["clo"], c["cup"])):
        for val, l, u in zip(v, lo, up):
            if l > -BIG:
                worst = max(worst, (l - val) / max(1.0, abs(l)))
            if u < BIG:
                worst = max(worst, (val - u) / max(1.0, abs(u)))
    return worst


def gobj(c, x):
    x = np.asarray(x, float)
    return float(0.5 * x @ (c["P"] @ x) + c["q"] @ x)


def load(c):
    import quelvo as qv
    p = qv.problem()
    p.setOutputEnabled(False)
    n, A = c["n"], c["A"]
    inf = qv.infinity
    types, rhs, rng_ = [], [], []
    for lo, up in zip(c["rlo"], c["rup"]):
        lo_inf, up_inf = lo <= -BIG, up >= BIG
        if lo == up:
            types.append("E"), rhs.append(up), rng_.append(0.0)
        elif lo_inf and up_inf:
            if c.get("rawbig"):
                types.append("L"), rhs.append(float(up)), rng_.append(0.0)
            else:
                types.append("N"), rhs.append(0.0), rng_.append(0.0)
        elif lo_inf and c.get("rawbig") == 2:  # a range reaching below -1e20
            types.append("R"), rhs.append(up), rng_.append(float(up - lo) if lo > -INF else up + 1e20)
        elif lo_inf:
            types.append("L"), rhs.append(up), rng_.append(0.0)
        elif up_inf:
            types.append("G"), rhs.append(lo), rng_.append(0.0)
        else:
            types.append("R"), rhs.append(up), rng_.append(up - lo)
    starts, rows, vals = [], [], []
    for j in range(n):
        starts.append(len(rows))
        nz = np.flatnonzero(A[:, j]) if A.shape[0] else []
        rows += list(nz)
        vals += list(A[nz, j]) if len(nz) else []
    starts.append(len(rows))
    if c.get("rawbig"):
        clo, cup = c["clo"], c["cup"]
    else:
        clo = np.where(np.isfinite(c["clo"]), c["clo"], -inf)
        cup = np.where(np.isfinite(c["cup"]), c["cup"], inf)
    r, cc, v = c["trip"]
    p.loadQP("", types, rhs, rng_, list(map(float, c["q"])), np.array(starts, np.int64), None,
             np.array(rows, np.int64), np.array(vals, float), np.asarray(clo, float), np.asarray(cup, float),
             np.asarray(r, np.int64), np.asarray(cc, np.int64), np.asarray(v, float))
    if c["sense"] == -1:
        p.chgObjSense(qv.maximize)
    p.controls.timelimit = float(os.environ.get("SCAN_TL", "60"))
    return p, types


def judge(c, status, x, objval):
    exp = c["expect"]
    sol = status.split("/")[1]
    out = dict(status=status)
    if x is not None:
        x = np.asarray(x, float)
        if x.shape != (c["n"],) or not np.all(np.isfinite(x)):
            x = None
    if x is not None:
        out["viol"] = violation(c, x)
        out["obj"] = gobj(c, x)
        if objval is not None and math.isfinite(objval):
            out["objval_err"] = abs(objval - out["obj"]) / max(1.0, abs(out["obj"]))
    if status.startswith("crash"):
        out["verdict"] = "crash"
        return out
    if exp == "optimal":
        fs = c["fstar"]
        out["fstar"] = fs
        if sol == "OPTIMAL":
            if x is None:
                out["verdict"] = "wrong_optimal"; out["why"] = "no point"
                return out
            gap = c["sense"] * (out["obj"] - fs) / max(1.0, abs(fs))
            out["gap"] = gap
            if out["viol"] > TOL or gap > TOL:
                out["verdict"] = "wrong_optimal"
            elif gap < -TOL:
                out["verdict"] = "right"; out["note"] = "better than reference (check ref)"
            else:
                out["verdict"] = "right"
        elif sol in ("INFEASIBLE", "UNBOUNDED"):
            out["verdict"] = "wrong_status"
        else:
            out["verdict"] = "stopped"
    elif exp == "unbounded":
        if sol == "UNBOUNDED":
            out["verdict"] = "right"
        elif sol == "OPTIMAL":
            out["verdict"] = "wrong_optimal"; out["why"] = "ray known"
        elif sol == "INFEASIBLE":
            out["verdict"] = "wrong_status"
        else:
            out["verdict"] = "stopped"
    else:  # infeasible
        if sol == "INFEASIBLE":
            out["verdict"] = "right"
        elif sol in ("OPTIMAL", "UNBOUNDED") or (sol == "FEASIBLE" and x is not None and out["viol"] > TOL):
            out["verdict"] = "wrong_optimal" if sol == "OPTIMAL" else "wrong_status"
        else:
            out["verdict"] = "stopped"
    if out.get("objval_err", 0) > 1e-6 and sol == "OPTIMAL" and out["verdict"] == "right":
        out["note"] = (out.get("note", "") + f" objval off by {out['objval_err']:.1e}").strip()
    return out


def solve(p):
    import quelvo as qv
    t = time.perf_counter()
    try:
        st = p.optimize(os.environ.get("SCAN_FLAGS", ""))
    except qv.SolverError as e:
        return "SolverError/" + str(e)[:80].replace("/", " "), None, None, time.perf_counter() - t
    sec = time.perf_counter() - t
    try:
        x = list(map(float, p.getSolution()))
    except Exception:  # noqa: BLE001
        x = None
    try:
        ov = float(p.attributes.objval)
    except Exception:  # noqa: BLE001
        ov = None
    return f"{st[0].name}/{st[1].name}", x, ov, sec


def one(fam, seed, flags):
    import gen
    import gen2
    import gen3
    import gen4
    os.environ["SCAN_FLAGS"] = flags
    c = dict(gen.FAMILIES, **gen2.FAMILIES, **gen3.FAMILIES, **gen4.FAMILIES)[fam](seed)
    if fam == "inf":
        c["rawbig"] = True
    if fam == "inf2":
        c["rawbig"] = 2
    p, types = load(c)
    status, x, ov, sec = solve(p)
    res = [dict(judge(c, status, x, ov), time=sec)]
    for k, w in enumerate(c["warm"]):
        n = c["n"]
        p.chgObj(list(range(n)), list(map(float, w["q"])))
        import quelvo as qv
        lb = np.where(np.isfinite(w["clo"]), w["clo"], -qv.infinity)
        ub = np.where(np.isfinite(w["cup"]), w["cup"], qv.infinity)
        p.chgBounds(list(range(n)) * 2, ["L"] * n + ["U"] * n, list(map(float, lb)) + list(map(float, ub)))
        m = len(types)
        rhs, rng_ = [], []
        for i, t in enumerate(types):
            lo, up = w["rlo"][i], w["rup"][i]
            rhs.append(float(up if t in ("E", "L", "R") else lo))
            rng_.append(float(up - lo) if t == "R" else 0.0)
        if m:
            p.chgRHS(list(range(m)), rhs)
            rr = [i for i, t in enumerate(types) if t == "R"]
            if rr:
                p.chgRHSRange(rr, [rng_[i] for i in rr])
        if "P" in w:
            old, new = c["P"], w["P"]
            I, J = np.nonzero(np.triu((old != 0) | (new != 0)))
            if len(I):
                p.chgMQObj(list(map(int, I)), list(map(int, J)), [float(new[i, j]) for i, j in zip(I, J)])
            c["P"] = new
        c["expect"] = w.get("expect", "optimal")
        c.update(q=w["q"], clo=w["clo"], cup=w["cup"], rlo=w["rlo"], rup=w["rup"], xs=w["xs"], fstar=w["fstar"])
        status, x, ov, sec = solve(p)
        res.append(dict(judge(c, status, x, ov), time=sec, step=k + 1))
    order = ["crash", "wrong_optimal", "wrong_status", "stopped", "right"]
    worst = min(res, key=lambda r: order.index(r["verdict"]))
    print("RESULT " + json.dumps(dict(worst, steps=res if len(res) > 1 else None)), flush=True)


def spawn(fam, seed, flags, timeout):
    t = time.perf_counter()
    try:
        cp = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", fam, str(seed), flags],
                            capture_output=True, text=True, timeout=timeout, cwd=HERE)
    except subprocess.TimeoutExpired:
        return dict(verdict="stopped", status="killed (timeout)", time=time.perf_counter() - t)
    for line in cp.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    err = cp.stderr.strip().splitlines()
    return dict(verdict="crash", status=f"crash rc {cp.returncode}: " + (err[-1][:120] if err else ""),
                time=time.perf_counter() - t)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--one", nargs=3)
    ap.add_argument("--fam", default="")
    ap.add_argument("--seeds", default="0:20")
    ap.add_argument("--flags", default=",d")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=150)
    ap.add_argument("--out", default="")
    a = ap.parse_args()
    if a.one:
        return one(a.one[0], int(a.one[1]), a.one[2])
    import gen
    import gen2
    fams = a.fam.split(",") if a.fam else list(gen.FAMILIES) + list(gen2.FAMILIES)
    s0, s1 = map(int, a.seeds.split(":"))
    runs = [(f, s, fl) for f in fams for s in range(s0, s1) for fl in a.flags.split(",")]
    fo = open(a.out, "a") if a.out else None
    with ThreadPoolExecutor(a.jobs) as ex:
        futs = [(r, ex.submit(spawn, *r, a.timeout)) for r in runs]
        for (f, s, fl), fu in futs:
            res = fu.result()
            rec = dict(fam=f, seed=s, flags=fl, **res)
            if fo:
                fo.write(json.dumps(rec) + "\n"); fo.flush()
            if res["verdict"] != "right" or res.get("note"):
                brief = {k: res.get(k) for k in ("status", "gap", "viol", "note", "why", "step") if res.get(k) is not None}
                print(f"{f} {s} {fl!r}: {res['verdict']} {brief}", flush=True)


if __name__ == "__main__":
    main()
