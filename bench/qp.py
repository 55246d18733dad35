"""quelvo's optimize() on the convex QPs of the Maros-Meszaros set held in ../shared/instances/qp/
(see its README: minimise 0.5 x'Px + q'x + r subject to l <= Ax <= u, the last n rows of A being the
column bounds, counted in its m), side by side with highspy (HiGHS's QP solver) and Clarabel (an interior point
method), each with its default controls and a time limit of 60 s.

Each run is a fresh process (the problem read and loaded there, only the solve call timed), the two
tools interleaved problem by problem. An answer "reaches" the reference when its point, as the tool
returns it, is feasible within 1e-6 (each row and bound, scaled by max(1, |its bound|)) and its
objective, recomputed here from that point, is within 1e-6 * max(1, |reference|) of the reference
objective of the README. Writes the table to bench/results/qp.md (--out).

Run: python bench/qp.py [--only AUG2D,HS21] [--dir ../shared/instances/qp] [--out bench/results/qp.md]
[--tools quelvo,highspy,clarabel] [--flags d] [--repeat 3] in the bench environment (make bench-qp), which has
the peers. --flags: quelvo's optimize() flags (d, p or n put HiGHS's QP solver first). --repeat: fresh runs per
tool and problem, in interleaved rounds; the least time is reported (single runs of a few milliseconds vary by
half from process to process), and an answer counts as reached only where every run reached it. The summary
gives quelvo's time over each peer's where both reached the reference: the median and the largest ratios.
"""
import argparse
import json
import math
import os
import re
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "instances", "qp"))
TIMELIMIT = 60.0
TOL = 1e-6
BIG = 9e19  # beyond this a bound is infinite


def read(path):
    """(P upper triangle as COO, q, r, A rows as CSC (bounds dropped), row lo, row up, col lo, col up)."""
    import scipy.io
    import scipy.sparse as sp
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        d = scipy.io.loadmat(path)
    n = int(d["n"][0, 0])
    m = int(d["m"][0, 0]) - n  # the file's m counts the bound rows
    A = sp.csr_matrix(d["A"])
    lo, up = d["l"].ravel().astype(float), d["u"].ravel().astype(float)
    lo[lo <= -BIG] = -np.inf
    up[up >= BIG] = np.inf
    bounds = A[m:, :]
    assert bounds.shape == (n, n) and (bounds != sp.identity(n, format="csr")).nnz == 0
    return dict(n=n, m=m, P=sp.csc_matrix(d["P"]), q=d["q"].ravel().astype(float), r=float(d["r"].ravel()[0]),
                A=sp.csc_matrix(A[:m, :]), rlo=lo[:m], rup=up[:m], clo=lo[m:], cup=up[m:])


def measure(pb, x):
    """(objective, max scaled violation) of x, recomputed from the statement."""
    x = np.asarray(x, float)
    if x.shape != (pb["n"],) or not np.all(np.isfinite(x)):
        return None, math.inf
    f = 0.5 * x @ (pb["P"] @ x) + pb["q"] @ x + pb["r"]
    ax = pb["A"] @ x
    viol = 0.0
    for v, lo, up in ((ax, pb["rlo"], pb["rup"]), (x, pb["clo"], pb["cup"])):
        if v.size:
            scale = np.maximum(1.0, np.maximum(np.where(np.isfinite(lo), np.abs(lo), 0), np.where(np.isfinite(up), np.abs(up), 0)))
            viol = max(viol, float(np.max(np.maximum(lo - v, v - up) / scale, initial=0.0)))
    return float(f), viol


def references(folder):
    refs = {}
    with open(os.path.join(folder, "README.md")) as fh:
        for line in fh:
            m = re.match(r"\|\s*([A-Z0-9_\-]+)\s*\|\s*(\d+)\s*\|\s*(\d+)\s*\|\s*(\d+)\s*\|\s*([-0-9.eE+]+)\s*\|", line)
            if m:
                refs[m.group(1)] = dict(cols=int(m.group(2)), rows=int(m.group(3)), nnz=int(m.group(4)),
                                        ref=float(m.group(5)))
    return refs


# ---- one run in this process: prints a JSON line ----

def row_sides(rlo, rup):
    """Row types, right-hand sides and ranges for rows rlo <= Ax <= rup (infinite sides as inf)."""
    types, rhs, rng = [], [], []
    for lo, up in zip(rlo, rup):
        if lo == up:
            types.append("E"), rhs.append(up), rng.append(0.0)
        elif math.isinf(lo) and math.isinf(up):
            types.append("N"), rhs.append(0.0), rng.append(0.0)
        elif math.isinf(lo):
            types.append("L"), rhs.append(up), rng.append(0.0)
        elif math.isinf(up):
            types.append("G"), rhs.append(lo), rng.append(0.0)
        else:
            types.append("R"), rhs.append(up), rng.append(up - lo)
    return types, rhs, rng


def run_quelvo(pb, with_problem=False):
    """with_problem: the problem object returned too (out["problem"]), for its multipliers"""
    import quelvo as qv
    p = qv.problem()
    p.setOutputEnabled(False)
    n, A = pb["n"], pb["A"]
    types, rhs, rng = row_sides(pb["rlo"], pb["rup"])
    Pu = pb["P"].tocoo()
    keep = Pu.row <= Pu.col
    inf = qv.infinity
    p.loadQP("", types, rhs, rng, pb["q"], A.indptr[:-1].astype(np.int64), np.diff(A.indptr).astype(np.int64),
             A.indices.astype(np.int64), A.data, np.where(np.isfinite(pb["clo"]), pb["clo"], -inf),
             np.where(np.isfinite(pb["cup"]), pb["cup"], inf), Pu.row[keep].astype(np.int64),
             Pu.col[keep].astype(np.int64), Pu.data[keep])
    p.controls.timelimit = float(os.environ.get("QP_BENCH_TIMELIMIT", TIMELIMIT))
    t = time.perf_counter()
    try:
        st = p.optimize(os.environ.get("QP_BENCH_FLAGS", ""))
    except qv.SolverError as e:
        return dict(status="SolverError: " + str(e)[:80], time=time.perf_counter() - t, x=None)
    sec = time.perf_counter() - t
    try:
        x = p.getSolution()
    except Exception:  # noqa: BLE001 - no solution to report
        x = None
    out = dict(status=f"{st[0].name}/{st[1].name}", time=sec, x=None if x is None else list(map(float, x)))
    if with_problem:
        out["problem"] = p
    return out


def run_highspy(pb):
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", float(os.environ.get("QP_BENCH_TIMELIMIT", TIMELIMIT)))
    lp = highspy.HighsLp()
    n, A = pb["n"], pb["A"]
    lp.num_col_, lp.num_row_ = n, pb["m"]
    lp.col_cost_ = pb["q"]
    lp.offset_ = pb["r"]
    lp.col_lower_ = np.where(np.isfinite(pb["clo"]), pb["clo"], -highspy.kHighsInf)
    lp.col_upper_ = np.where(np.isfinite(pb["cup"]), pb["cup"], highspy.kHighsInf)
    lp.row_lower_ = np.where(np.isfinite(pb["rlo"]), pb["rlo"], -highspy.kHighsInf)
    lp.row_upper_ = np.where(np.isfinite(pb["rup"]), pb["rup"], highspy.kHighsInf)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = A.indptr
    lp.a_matrix_.index_ = A.indices
    lp.a_matrix_.value_ = A.data
    model = highspy.HighsModel()
    model.lp_ = lp
    import scipy.sparse as sp
    L = sp.csc_matrix(sp.tril(pb["P"]))
    L.sort_indices()
    hess = highspy.HighsHessian()
    hess.dim_ = n
    hess.format_ = highspy.HessianFormat.kTriangular
    hess.start_ = L.indptr
    hess.index_ = L.indices
    hess.value_ = L.data
    model.hessian_ = hess
    h.passModel(model)
    t = time.perf_counter()
    h.run()
    sec = time.perf_counter() - t
    status = h.modelStatusToString(h.getModelStatus())
    sol = h.getSolution()
    x = list(sol.col_value) if sol.value_valid else None
    return dict(status=status, time=sec, x=x)


def run_clarabel(pb, tol=None):
    """Clarabel (an interior point method for conic programs) on the QP: l <= Ax <= u and the column
    bounds as rows Gx + s = h with s in the zero cone (equalities) or the nonnegative one (each finite
    side); the setup and the solve are timed, as quelvo's optimize() does both. tol: its gap and
    feasibility tolerances (default: its own, 1e-8), for a reference objective"""
    import clarabel
    import scipy.sparse as sp
    n = pb["n"]
    eq, le_rows, le_rhs = [], [], []
    for M, lo, up in ((pb["A"], pb["rlo"], pb["rup"]), (sp.identity(n, format="csc"), pb["clo"], pb["cup"])):
        M = sp.csr_matrix(M)
        same = np.isfinite(lo) & np.isfinite(up) & (lo == up)
        if same.any():
            eq.append((M[same], up[same]))
        hi = np.isfinite(up) & ~same
        low = np.isfinite(lo) & ~same
        if hi.any():
            le_rows.append(M[hi]), le_rhs.append(up[hi])
        if low.any():
            le_rows.append(-M[low]), le_rhs.append(-lo[low])
    blocks, rhs, cones = [], [], []
    if eq:
        blocks.append([b for b, _ in eq]), rhs.append([r for _, r in eq])
        cones.append(clarabel.ZeroConeT(sum(b.shape[0] for b, _ in eq)))
    if le_rows:
        blocks.append(le_rows), rhs.append(le_rhs)
        cones.append(clarabel.NonnegativeConeT(sum(b.shape[0] for b in le_rows)))
    G = sp.csc_matrix(sp.vstack([b for part in blocks for b in part], format="csc")) if blocks else sp.csc_matrix((0, n))
    h = np.concatenate([r for part in rhs for r in part]) if rhs else np.zeros(0)
    P = sp.csc_matrix(sp.triu(pb["P"]))
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.time_limit = float(os.environ.get("QP_BENCH_TIMELIMIT", TIMELIMIT))
    if tol is not None:
        settings.tol_gap_abs = settings.tol_gap_rel = settings.tol_feas = tol
        settings.tol_ktratio = max(tol, 1e-10)
        settings.max_iter = 500
    t = time.perf_counter()
    solver = clarabel.DefaultSolver(P, pb["q"], G, h, cones, settings)
    sol = solver.solve()
    sec = time.perf_counter() - t
    x = list(map(float, sol.x)) if len(sol.x) == n else None
    return dict(status=str(sol.status), time=sec, x=x, iters=int(sol.iterations))


RUNNERS = dict(quelvo=run_quelvo, highspy=run_highspy, clarabel=run_clarabel)


def one(tool, path):
    pb = read(path)
    out = RUNNERS[tool](pb)
    f, viol = measure(pb, out.pop("x")) if out.get("x") is not None else (None, math.inf)
    out.update(obj=f, viol=viol)
    print("RESULT " + json.dumps(out), flush=True)


def child_result(script, args, timeout, missing):
    """The result line of `script --one args...` run in a fresh process (killed after timeout s); when it
    gives none, `missing` with the status (killed, crashed) and the time taken."""
    t = time.perf_counter()
    try:
        cp = subprocess.run([sys.executable, os.path.abspath(script), "--one", *args], capture_output=True,
                            text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return dict(missing, status="killed", time=time.perf_counter() - t)
    for line in cp.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    err = cp.stderr.strip().splitlines()
    return dict(missing, status=f"crashed (rc {cp.returncode}) " + (err[-1][:60] if err else ""),
                time=time.perf_counter() - t)

def seed_parser(count):
    """The options of a seed-loop bench (seed_table): --count seeds from --start under each of --flags,
    --jobs at a time, JSON lines to --out; --one SEED FLAGS runs one seed in this process."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=count)
    ap.add_argument("--start", type=int, default=0)
    ap.add_argument("--flags", default=",d,b")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--out", default="")
    ap.add_argument("--one", nargs=2)
    return ap


def seed_table(a, spawn, desc, columns):
    """Runs spawn(seed, flags) for a.count seeds from a.start under each of a.flags (a.jobs at a time), writes
    each result to a.out (JSON lines) when set, prints those whose verdict is not columns[0]'s, then the
    count of each verdict per flags. columns: (verdict, heading) pairs, the right one first."""
    runs = [(seed, fl) for seed in range(a.start, a.start + a.count) for fl in a.flags.split(",")]
    with ThreadPoolExecutor(a.jobs) as ex:
        results = list(ex.map(lambda r: spawn(*r), runs))
    counts = {}
    fo = open(a.out, "w") if a.out else None
    for (seed, fl), res in zip(runs, results):
        kind = res["verdict"].split(" ")[0]
        counts[(fl, kind)] = counts.get((fl, kind), 0) + 1
        rec = dict(seed=seed, flags=fl, desc=desc(seed), **res)
        if fo:
            fo.write(json.dumps(rec) + "\n")
        if kind != columns[0][0]:
            print(f"seed {seed:3d} flags {fl!r:4s} {res['status']:22s} {res['verdict']}  ({rec['desc']})", flush=True)
    print("| flags | " + " | ".join(h for _, h in columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    for fl in a.flags.split(","):
        print(f"| {fl!r} | " + " | ".join(str(counts.get((fl, k), 0)) for k, _ in columns) + " |")



def spawn(tool, arg, script=__file__, timeout=3 * TIMELIMIT):
    """The result line of `script --one tool arg` run in a fresh process (killed after timeout s)."""
    return child_result(script, [tool, arg], timeout, dict(obj=None, viol=math.inf))


def reached(res, ref):
    return (res["obj"] is not None and res["viol"] <= TOL and abs(res["obj"] - ref) <= TOL * max(1.0, abs(ref)))


def ratios(tools, names, results, floor=1e-3):
    """Per peer: quelvo's time over the peer's where both reached the reference (each time at least
    floor s: a problem both answer within a millisecond is not weighed), the median, the largest and
    how many lie above 2 and 5 times."""
    out = []
    if "quelvo" not in tools:
        return out
    for t in tools:
        if t == "quelvo":
            continue
        r = sorted(((max(results[(nm, "quelvo")]["time"], floor) / max(results[(nm, t)]["time"], floor), nm)
                    for nm in names if results[(nm, "quelvo")]["ok"] and results[(nm, t)]["ok"]))
        if not r:
            continue
        worst = ", ".join(f"{nm} {x:.1f}" for x, nm in r[::-1][:5])
        out.append(f"- quelvo / {t} where both reached ({len(r)}): median {statistics.median(x for x, _ in r):.2f}, "
                   f"largest {r[-1][0]:.1f} ({r[-1][1]}), above 2x: {sum(x > 2 for x, _ in r)}, above 5x: "
                   f"{sum(x > 5 for x, _ in r)}; the largest: {worst}")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--one", nargs=2, metavar=("TOOL", "FILE"))
    ap.add_argument("--dir", default=DEFAULT_DIR)
    ap.add_argument("--only", default="")
    ap.add_argument("--tools", default="quelvo,highspy,clarabel")
    ap.add_argument("--out", default=os.path.join(HERE, "results", "qp.md"))
    ap.add_argument("--flags", default="", help="quelvo's optimize() flags")
    ap.add_argument("--repeat", type=int, default=3,
                    help="fresh runs per tool and problem, the rounds interleaved: the least time is "
                         "reported, and an answer counts as reached only where every run reached it")
    a = ap.parse_args()
    if a.flags:
        os.environ["QP_BENCH_FLAGS"] = a.flags
    if a.one:
        return one(*a.one)
    refs = references(a.dir)
    names = sorted(refs) if not a.only else a.only.split(",")
    tools = a.tools.split(",")
    rows, times, results = [], {t: [] for t in tools}, {}
    reach = {t: 0 for t in tools}
    for name in names:
        res = {}
        runs = {tool: [] for tool in tools}
        for _ in range(max(1, a.repeat)):
            for tool in tools:
                r = spawn(tool, os.path.join(a.dir, name + ".mat"))
                r["ok"] = reached(r, refs[name]["ref"])
                runs[tool].append(r)
        for tool in tools:
            res[tool] = r = min(runs[tool], key=lambda v: v["time"])
            r["ok"] = all(v["ok"] for v in runs[tool])
            results[(name, tool)] = r
            reach[tool] += r["ok"]
            times[tool].append(r["time"])
        line = f"| {name} | {refs[name]['cols']} | {refs[name]['rows']} |"
        for tool in tools:
            r = res[tool]
            obj = "-" if r["obj"] is None else f"{r['obj']:.10g}"
            viol = "-" if not math.isfinite(r["viol"]) else f"{r['viol']:.1e}"
            line += f" {r['status']} | {obj} | {viol} | {r['time']:.3f} | {'yes' if r['ok'] else '**no**'} |"
        rows.append(line)
        print(line, flush=True)
    head = "| problem | columns | rows |" + "".join(
        f" {t} status | {t} objective | {t} violation | {t} s | {t} reached |" for t in tools)
    sep = "|---|---:|---:|" + "---|---:|---:|---:|---|" * len(tools)
    summary = [f"- {t}: {reach[t]} of {len(names)} reached; median {statistics.median(times[t]):.3f} s, "
               f"longest {max(times[t]):.3f} s, total {sum(times[t]):.1f} s" for t in tools]
    summary += ratios(tools, names, results)
    text = "\n".join(["# Convex QPs of the Maros-Meszaros set: quelvo's optimize(), highspy and Clarabel", "",
                      ("Default controls" if not a.flags else f"quelvo's optimize() flags \"{a.flags}\", else default controls")
                      + f", a time limit of {TIMELIMIT:g} s, one fresh process per run, {max(1, a.repeat)} "
                      "runs per tool and problem in interleaved rounds, the least time given; only the solve "
                      "call is timed. Reached (in every run): feasible within 1e-6 and the objective (recomputed from the point) "
                      "within 1e-6 relative of the reference.", "", head, sep] + rows + [""] + summary) + "\n"
    print("\n".join(summary))
    if a.out != "-":
        os.makedirs(os.path.dirname(a.out), exist_ok=True)
        with open(a.out, "w") as fh:
            fh.write(text)


if __name__ == "__main__":
    main()
