"""Solving again after edits: the hand-off to HiGHS of each solve (optimize()'s wall time less
HiGHS's own run time; every solve with a time limit of 0 and no presolve) for transport 1,000 x 1,000
(1M columns, 2,000 rows, 2M nonzeros), built by rows (addVariables, Dot rows and objective) or loaded
column-wise (loadLP), solved, then edited and solved again:

    solve 1   the first hand-off
    solve 2   nothing changed in between
    solve 3   bounds and objective of 1,000 columns changed
    solve 4   5 rows of 1,000 entries added, 20 entries changed (10 new values, 5 new, 5 removed)
    solve 5   10 rows deleted

Each form in a fresh process, the repetitions interleaved; medians. Also the peak RSS and the
memory kept by the problem after the last solve (RSS then less RSS before the build, MiB).

    python bench/resolve_handoff.py [--reps 3] [--n 1000]
"""
import argparse
import statistics
import subprocess
import sys
import time

FORMS = ["rows", "loaded"]
STEPS = ["first", "unchanged", "bounds+obj", "rows+entries", "delRows"]


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 2 ** 20


def run_one(form, n):
    import numpy as np
    import resource
    import quelvo

    base = rss_mib()
    rng = np.random.default_rng(126)
    demand = rng.integers(10, 100, size=n).astype(np.float64)
    supply = rng.integers(10, 100, size=n).astype(np.float64) + demand.sum() / n
    cost = rng.uniform(1.0, 10.0, size=(n, n))
    p = quelvo.problem(name=f"transport-{n}")
    p.setOutputEnabled(False)
    if form == "rows":
        x = p.addVariables(n, n)
        ones = np.ones(n)
        p.addConstraint(quelvo.Dot(x, ones) <= supply)
        p.addConstraint(quelvo.Dot(ones, x) >= demand)
        p.setObjective(quelvo.Dot(cost.ravel(), x.ravel()), sense=quelvo.minimize)
    else:
        index = np.empty(2 * n * n, dtype=np.int32)
        index[0::2] = np.repeat(np.arange(n, dtype=np.int32), n)
        index[1::2] = np.tile(np.arange(n, 2 * n, dtype=np.int32), n)
        p.loadLP(f"transport-{n}", np.array(["L"] * n + ["G"] * n), np.concatenate([supply, demand]), None,
                 cost.ravel(), np.arange(0, 2 * n * n + 1, 2, dtype=np.int64), None, index, np.ones(2 * n * n),
                 np.zeros(n * n), np.full(n * n, quelvo.infinity))
    assert (p.attributes.rows, p.attributes.cols, p.attributes.elems) == (2 * n, n * n, 2 * n * n)
    p.setControl("timelimit", 0.0)
    p.setControl("presolve", 0)
    cols = np.arange(0, n * n, n * n // 1000, dtype=np.int32)[:1000]

    def solve():
        t0 = time.perf_counter()
        p.optimize()
        return max(time.perf_counter() - t0 - p.attributes.solvetime, 0.0)

    def bounds_obj():
        p.chgBounds(cols, np.full(len(cols), "U"), np.full(len(cols), 50.0))
        p.chgObj(cols, np.full(len(cols), 2.0))

    def rows_entries():
        m = p.attributes.rows
        start = np.arange(0, 5 * n, n, dtype=np.int64)                     # rows over columns k, k + n, ...
        colind = np.concatenate([np.arange(k, n * n, n, dtype=np.int32) for k in range(5)])
        p.addRows(np.array(["L"] * 5), np.full(5, 1e6), None, start, colind, np.ones(5 * n))
        i10, i5 = np.arange(10, dtype=np.int32), np.arange(5, dtype=np.int32)
        r = np.concatenate([i10, i5, i5])                                   # supply row i holds i n .. i n + n - 1
        c = np.concatenate([i10 * n + 1, n * n - 1 - i5, i5 * n + 20])      # held, new, removed
        v = np.concatenate([np.full(10, 2.0), np.full(5, 1.5), np.zeros(5)])
        p.chgMCoef(r, c, v)
        assert p.attributes.rows == m + 5

    def del_rows():
        p.delRows(np.arange(100, 110, dtype=np.int32))

    times = [solve()]
    for edit in (lambda: None, bounds_obj, rows_entries, del_rows):
        edit()
        times.append(solve())
    assert p.attributes.elems == 2 * n * n + 5 * n + 5 - 5 - 10 * n
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(" ".join(f"{t:.4f}" for t in times), f"{peak:.1f}", f"{rss_mib() - base:.1f}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--n", type=int, default=1000)
    ap.add_argument("--one", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.one:
        return run_one(a.one, a.n)
    got = {f: [] for f in FORMS}
    for rep in range(a.reps):
        for f in FORMS[rep % 2:] + FORMS[:rep % 2]:
            out = subprocess.run([sys.executable, __file__, "--one", f, "--n", str(a.n)], check=True,
                                 capture_output=True, text=True).stdout.split()
            got[f].append([float(v) for v in out])
    print(f"transport {a.n} x {a.n}, hand-off per solve (s, median of {a.reps}); memory MiB")
    print(f"{'form':8s} " + " ".join(f"{s:>13s}" for s in STEPS) + "   peak RSS  kept")
    for f in FORMS:
        med = [statistics.median(r[k] for r in got[f]) for k in range(len(STEPS) + 2)]
        print(f"{f:8s} " + " ".join(f"{v:13.4f}" for v in med[:len(STEPS)]) + f"  {med[-2]:9.1f}  {med[-1]:5.1f}")


if __name__ == "__main__":
    main()
