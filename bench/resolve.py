"""Solving again after a change: quelvo against highspy (HiGHS's own Python interface) kept warm
(changeColCost / changeRowBounds / changeColBounds / addCol / addRow, then run) and cold (passModel
of the same model into a fresh instance, then run), interleaved, three rounds; medians over the rounds.

    loops       change and solve again: a cost, a right-hand side, a bound, a new column, a new row,
                on max c'x, A x <= b, 0 <= x <= u (A, b, c positive: feasible and bounded after every
                change) of 50 x 50 (dense) and 2,000 x 2,000 (10 entries a column), and a MIP (10 x 30,
                integer columns) solved again after a bound change: median time per change and solve,
                median simplex iterations of the solves
    tiny        a 1 x 1 LP solved 2,000 times: median and slowest solve, solves above 2 ms
    first       the first solve in a fresh process (the 50 x 50 LP): the solve call alone
    files       the bench's own LPs written as MPS (1,000 to 100,000 entries), read and solved in a
                fresh process (LPs of 100, 1,000 and 10,000 columns): the time of read and solve (the
                module imported before)

    python bench/resolve.py [--rounds 3] [--quick] [--only loops,tiny,first,files]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

INF = 1e30
HERE = os.path.abspath(__file__)


# ---- the models -----------------------------------------------------------------------------------

def lp_data(m, n, per_col, seed):
    """max c'x, A x <= b, 0 <= x <= u, column-wise (A positive: every change keeps it feasible)."""
    rng = np.random.default_rng(seed)
    if per_col >= m:
        rows = np.tile(np.arange(m, dtype=np.int32), n)
    else:
        rows = np.concatenate([np.sort(rng.choice(m, per_col, replace=False)).astype(np.int32) for _ in range(n)])
    k = min(per_col, m)
    start = np.arange(0, n * k + 1, k, dtype=np.int64)
    val = rng.uniform(1.0, 10.0, size=n * k)
    c = rng.uniform(1.0, 10.0, size=n)
    b = rng.uniform(10.0, 100.0, size=m) * (k * n / m) / 10
    u = rng.uniform(1.0, 10.0, size=n)
    return dict(m=m, n=n, start=start, rows=rows, val=val, c=c, b=b, u=u, seed=seed)


def quelvo_model(d, integer=False):
    import quelvo
    p = quelvo.problem(name="resolve")
    p.setOutputEnabled(False)
    p.loadLP("resolve", np.array(["L"] * d["m"]), d["b"], None, d["c"], d["start"], None, d["rows"], d["val"],
             np.zeros(d["n"]), d["u"])
    p.chgObjSense(quelvo.maximize)
    if integer:
        p.chgColType(list(range(d["n"])), ["I"] * d["n"])
    return p


def highspy_model(d, integer=False):
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = d["n"], d["m"]
    lp.col_cost_ = d["c"]
    lp.col_lower_ = np.zeros(d["n"])
    lp.col_upper_ = d["u"]
    lp.row_lower_ = np.full(d["m"], -highspy.kHighsInf)
    lp.row_upper_ = d["b"]
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = d["start"].astype(np.int32)
    lp.a_matrix_.index_ = d["rows"]
    lp.a_matrix_.value_ = d["val"]
    lp.sense_ = highspy.ObjSense.kMaximize
    if integer:
        lp.integrality_ = [highspy.HighsVarType.kInteger] * d["n"]
    h.passModel(lp)
    return h


# ---- change-and-solve loops -----------------------------------------------------------------------

KINDS = ["cost", "rhs", "bound", "column", "row"]


def changes(d, kind, count, seed):
    """The changes of one loop, the same for every tool: (index, value, entries) triples."""
    rng = np.random.default_rng(seed)
    m, n = d["m"], d["n"]
    out = []
    for _ in range(count):
        if kind == "cost":
            out.append((int(rng.integers(n)), float(rng.uniform(1.0, 10.0)), None))
        elif kind == "rhs":
            i = int(rng.integers(m))
            out.append((i, float(d["b"][i] * rng.uniform(0.5, 1.5)), None))
        elif kind == "bound":
            out.append((int(rng.integers(n)), float(rng.uniform(0.0, 10.0)), None))
        else:  # a new column (entries in rows) or a new row (entries in columns) of up to 10 entries
            size = m if kind == "column" else n
            k = min(10, size)
            idx = np.sort(rng.choice(size, k, replace=False)).astype(np.int32)
            vals = rng.uniform(1.0, 10.0, size=k)
            rhs = float(rng.uniform(10.0, 100.0)) if kind == "row" else float(rng.uniform(1.0, 10.0))
            out.append((idx, rhs, vals))
    return out


def loop_quelvo(d, kind, chs, integer):
    p = quelvo_model(d, integer)
    p.optimize()
    times, iters = [], []
    for idx, v, vals in chs:
        t0 = time.perf_counter()
        if kind == "cost":
            p.chgObj([idx], [v])
        elif kind == "rhs":
            p.chgRHS([idx], [v])
        elif kind == "bound":
            p.chgBounds([idx], ["U"], [v])
        elif kind == "column":
            p.addCols([v], [0, len(idx)], idx, vals, [0.0], [10.0])
        else:
            p.addRows(["L"], [v], None, [0, len(idx)], idx, vals)
        p.optimize()
        times.append(time.perf_counter() - t0)
        iters.append(p.attributes.simplexiter)
    return times, iters, p.attributes.objval


def loop_highspy(d, kind, chs, integer, cold):
    import highspy
    h = highspy_model(d, integer)
    h.run()
    inf = highspy.kHighsInf
    times, iters = [], []
    for idx, v, vals in chs:
        t0 = time.perf_counter()
        if kind == "cost":
            h.changeColCost(idx, v)
        elif kind == "rhs":
            h.changeRowBounds(idx, -inf, v)
        elif kind == "bound":
            h.changeColBounds(idx, 0.0, v)
        elif kind == "column":
            h.addCol(v, 0.0, 10.0, len(idx), idx, vals)
            if integer:
                h.changeColIntegrality(h.getNumCol() - 1, highspy.HighsVarType.kInteger)
        else:
            h.addRow(-inf, v, len(idx), idx, vals)
        if cold:  # the changed model into a fresh instance: passModel and run timed, the copy not
            model = h.getModel()
            t1 = time.perf_counter()
            c = highspy.Highs()
            c.setOptionValue("output_flag", False)
            t0 += time.perf_counter() - t1
            c.passModel(model)
            c.run()
            times.append(time.perf_counter() - t0)
            iters.append(c.getInfo().simplex_iteration_count)
            last = c.getInfo().objective_function_value
        else:
            h.run()
            times.append(time.perf_counter() - t0)
            iters.append(h.getInfo().simplex_iteration_count)
            last = h.getInfo().objective_function_value
    return times, iters, last


def loop_cases(quick):
    small = lp_data(50, 50, 50, 1)
    big = lp_data(2000, 2000, 10, 2)
    mip = lp_data(10, 30, 10, 3)
    reps = {"lp50": 100 if quick else 400, "lp2000": 3 if quick else 8, "mip": 4 if quick else 10}
    cases = [("lp50", small, k, False) for k in KINDS] + [("lp2000", big, k, False) for k in KINDS]
    cases.append(("mip", mip, "bound", True))
    return [(name, d, kind, integer, reps[name]) for name, d, kind, integer in cases]


def run_loops(rounds, quick):
    res = {}  # (case, kind) -> tool -> list of (median time, median iterations, objective) per round
    for r in range(rounds):
        for name, d, kind, integer, reps in loop_cases(quick):
            chs = changes(d, kind, reps, 100 + r)
            runs = [("quelvo", lambda: loop_quelvo(d, kind, chs, integer)),
                    ("warm", lambda: loop_highspy(d, kind, chs, integer, False)),
                    ("cold", lambda: loop_highspy(d, kind, chs, integer, True))]
            if r % 2:
                runs.reverse()
            for tool, fn in runs:
                t, it, obj = fn()
                res.setdefault((name, kind), {}).setdefault(tool, []).append(
                    (statistics.median(t), statistics.median(it), obj, sum(it)))
    print("\n### Change and solve again (median per change and solve over the loop; median of the rounds;"
          " iterations: median per solve, and all of a loop)\n")
    print("| model | change | quelvo ms | highspy warm ms | highspy cold ms | quelvo / warm |"
          " iterations quelvo | warm | cold | same objective |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (name, kind), by in res.items():
        med = {tool: statistics.median(x[0] for x in runs) * 1e3 for tool, runs in by.items()}
        its = {tool: f"{statistics.median(x[1] for x in runs):g} ({statistics.median(x[3] for x in runs):g})"
               for tool, runs in by.items()}
        same = all(abs(a[2] - b[2]) <= 1e-6 * max(1.0, abs(b[2])) for a, b in zip(by["quelvo"], by["warm"]))
        print(f"| {name} | {kind} | {med['quelvo']:.3f} | {med['warm']:.3f} | {med['cold']:.3f} | "
              f"{med['quelvo'] / med['warm']:.2f} | {its['quelvo']} | {its['warm']} | {its['cold']} | "
              f"{'yes' if same else 'NO'} |")


# ---- the 1 x 1 LP solved again and again ----------------------------------------------------------

def tiny_quelvo(count):
    import quelvo
    p = quelvo.problem(name="tiny")
    p.setOutputEnabled(False)
    x = p.addVariable(ub=1)
    p.setObjective(x, sense=quelvo.maximize)
    t = []
    for _ in range(count):
        t0 = time.perf_counter()
        p.optimize()
        t.append(time.perf_counter() - t0)
    assert abs(p.attributes.objval - 1) < 1e-9
    return t


def tiny_highspy(count):
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.addVar(0, 1)
    h.changeColCost(0, 1)
    h.changeObjectiveSense(highspy.ObjSense.kMaximize)
    t = []
    for _ in range(count):
        t0 = time.perf_counter()
        h.run()
        t.append(time.perf_counter() - t0)
    return t


def run_tiny(rounds, quick):
    count = 500 if quick else 2000
    res = {"quelvo": [], "highspy": []}
    for r in range(rounds):
        order = [("quelvo", tiny_quelvo), ("highspy", tiny_highspy)]
        for tool, fn in order[::-1] if r % 2 else order:
            res[tool].append(fn(count))
    print(f"\n### A 1 x 1 LP solved {count} times (per round: median, slowest, solves above 2 ms)\n")
    print("| tool | median us | slowest ms | above 2 ms |")
    print("|---|---|---|---|")
    for tool, runs in res.items():
        print(f"| {tool} | " + ", ".join(f"{statistics.median(t) * 1e6:.0f}" for t in runs) + " | " +
              ", ".join(f"{max(t) * 1e3:.2f}" for t in runs) + " | " +
              ", ".join(str(sum(x > 2e-3 for x in t)) for t in runs) + " |")
    q = statistics.median(statistics.median(t) for t in res["quelvo"])
    h = statistics.median(statistics.median(t) for t in res["highspy"])
    print(f"\nquelvo / highspy per solve: {q / h:.2f}")


# ---- first solve in a fresh process ----------------------------------------------------------------

def child_first(tool):
    d = lp_data(50, 50, 50, 1)
    if tool == "quelvo":
        p = quelvo_model(d)
        t0 = time.perf_counter()
        p.optimize()
        t = time.perf_counter() - t0
    else:
        h = highspy_model(d)
        t0 = time.perf_counter()
        h.run()
        t = time.perf_counter() - t0
    print(json.dumps({"t": t}))


def fresh(args):
    out = subprocess.run([sys.executable, HERE, "--child"] + args, check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_first(rounds, quick):
    per = 3 if quick else 7
    res = {"quelvo": [], "highspy": []}
    for r in range(rounds):
        for _ in range(per):
            for tool in ("quelvo", "highspy") if r % 2 == 0 else ("highspy", "quelvo"):
                res[tool].append(fresh(["first", tool])["t"])
    q, h = statistics.median(res["quelvo"]), statistics.median(res["highspy"])
    print(f"\n### First solve in a fresh process (50 x 50 LP, {len(res['quelvo'])} processes each)\n")
    print("| tool | median ms | min ms | max ms |")
    print("|---|---|---|---|")
    for tool, t in res.items():
        print(f"| {tool} | {statistics.median(t) * 1e3:.2f} | {min(t) * 1e3:.2f} | {max(t) * 1e3:.2f} |")
    print(f"\nquelvo - highspy: {(q - h) * 1e3:+.2f} ms")


# ---- files read and solved in fresh processes ------------------------------------------------------

FILE_SIZES = [(40, 100, 10), (200, 1000, 10), (400, 10000, 10)]  # rows, columns, entries a column


def child_file(tool, path):
    if tool == "quelvo":
        import quelvo
        t0 = time.perf_counter()
        p = quelvo.problem()
        p.setOutputEnabled(False)
        p.readProb(path)
        p.optimize()
        obj = p.attributes.objval
    else:
        import highspy
        t0 = time.perf_counter()
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.readModel(path)
        h.run()
        obj = h.getInfo().objective_function_value
    print(json.dumps({"t": time.perf_counter() - t0, "obj": obj}))


def run_files(rounds, quick):
    import highspy
    tmp = tempfile.mkdtemp(prefix="resolve-bench-")
    files = []
    for m, n, k in FILE_SIZES[:2] if quick else FILE_SIZES:
        d = lp_data(m, n, k, 7)
        path = os.path.join(tmp, f"lp-{n * k}.mps")
        h = highspy_model(d)
        h.writeModel(path)
        files.append((n * k, path))
    res = {}
    for r in range(rounds):
        for nnz, path in files:
            for tool in ("quelvo", "highspy") if r % 2 == 0 else ("highspy", "quelvo"):
                res.setdefault(nnz, {}).setdefault(tool, []).append(fresh(["file", tool, path]))
    print("\n### MPS files read and solved in a fresh process (time of read and solve)\n")
    print("| entries | quelvo ms | highspy ms | quelvo / highspy | same objective |")
    print("|---|---|---|---|---|")
    for nnz, by in res.items():
        q = statistics.median(x["t"] for x in by["quelvo"])
        h = statistics.median(x["t"] for x in by["highspy"])
        same = all(abs(a["obj"] - b["obj"]) <= 1e-6 * max(1.0, abs(b["obj"])) for a, b in zip(by["quelvo"], by["highspy"]))
        print(f"| {nnz:,} | {q * 1e3:.1f} | {h * 1e3:.1f} | {q / h:.2f} | {'yes' if same else 'NO'} |")
    for _, path in files:
        os.remove(path)
    os.rmdir(tmp)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        if sys.argv[2] == "first":
            return child_first(sys.argv[3])
        return child_file(sys.argv[3], sys.argv[4])
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--only", default="loops,tiny,first,files")
    a = ap.parse_args()
    parts = a.only.split(",")
    import highspy
    import quelvo
    print(f"quelvo {getattr(quelvo, '__version__', '?')}, highspy {getattr(highspy, '__version__', '?')}, "
          f"load average {os.getloadavg()[0]:.1f}")
    if "loops" in parts:
        run_loops(a.rounds, a.quick)
    if "tiny" in parts:
        run_tiny(a.rounds, a.quick)
    if "first" in parts:
        run_first(a.rounds, a.quick)
    if "files" in parts:
        run_files(a.rounds, a.quick)
    print(f"\nload average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
