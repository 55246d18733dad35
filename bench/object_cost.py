"""What the model's objects cost in the array forms of p-median and facility location.

Each model is stated two ways with quelvo, each run in a fresh process and timed as the peer
suite times its cells (build + add + hand-off; time limit 0, presolve off):

  array   the array form: addVariables(n, ...), Dot, elementwise arithmetic and comparisons,
          arrays of constraints to addConstraint (an object per variable, per cell of every
          intermediate expression and per constraint);
  matrix  the same columns and rows through addCols and addRows, the rows in compressed
          arrays built by NumPy: one object per column and per row, no expressions.

Facility location here is its linear part (the cone rows' quadratic expressions are left out of
both forms). The suite's linopy cell of p-median is run alongside for reference when the peers'
environment is there.

    python bench/object_cost.py [reps]
"""
import json
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "peers"))
from common import FAC_M, pmedian_cost  # noqa: E402

PHASES = ("build", "add", "handoff")


def new_problem():
    import quelvo
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def handoff(p, t):
    p.setControl("timelimit", 0.0)
    p.setControl("presolve", 0)
    t0 = time.perf_counter()
    p.optimize()
    t["handoff"] = max(time.perf_counter() - t0 - p.attributes.solvetime, 0.0)
    a = p.attributes
    t["counts"] = [a.cols, a.rows, a.elems]
    return t


def timed(t, phase, fn):
    t0 = time.perf_counter()
    r = fn()
    t[phase] = t.get(phase, 0.0) + time.perf_counter() - t0
    return r


def add_matrix(p, t, ncols, lb, ub, obj, rowtype, rhs, start, colind, rowcoef):
    timed(t, "add", lambda: p.addCols(objcoef=obj, lb=lb, ub=ub))
    timed(t, "add", lambda: p.addRows(rowtype, rhs, None, start, colind, rowcoef))


def pmedian_matrix(n):
    p, t = new_problem(), {}
    nx = n * n

    def rows():
        i = np.arange(nx) // n
        assign = (np.arange(n).reshape(1, n) * n + np.arange(n).reshape(n, 1)).ravel()   # row j: x[., j]
        link = np.column_stack([np.arange(nx), nx + i]).ravel()                          # x[i, j] - y[i]
        colind = np.concatenate([assign, link, nx + np.arange(n)]).astype(np.int32)
        coef = np.concatenate([np.ones(nx), np.tile([1.0, -1.0], nx), np.ones(n)])
        start = np.concatenate([np.arange(n) * n, nx + 2 * np.arange(nx), [3 * nx]]).astype(np.int64)
        types = np.concatenate([np.full(n, "E"), np.full(nx, "L"), ["E"]])
        rhs = np.concatenate([np.ones(n), np.zeros(nx), [1.0]])
        obj = np.concatenate([pmedian_cost(n).ravel(), np.zeros(n)])
        return obj, types, rhs, start, colind, coef

    obj, types, rhs, start, colind, coef = timed(t, "build", rows)
    add_matrix(p, t, nx + n, np.zeros(nx + n), np.ones(nx + n), obj, types, rhs, start, colind, coef)
    return handoff(p, t)


def fac_shape(n):
    return (n + 1, n + 1, n)


def fac_array(n):
    import quelvo
    p, t = new_problem(), {}
    G = F = n
    shape = fac_shape(n)

    def variables():
        y = p.addVariables(F, 2, lb=0, ub=1)
        d = p.addVariable(lb=-quelvo.infinity)
        z = p.addVariables(*shape, vartype=quelvo.binary)
        s = p.addVariables(*shape)
        r1 = p.addVariables(*shape, lb=-quelvo.infinity)
        r2 = p.addVariables(*shape, lb=-quelvo.infinity)
        return y, d, z, s, r1, r2

    y, d, z, s, r1, r2 = timed(t, "add", variables)
    g = np.arange(G + 1) / G
    for build in (lambda: quelvo.Dot(z, np.ones(F)) == 1,
                  lambda: s == d + FAC_M * (1 - z),
                  lambda: r1 == g.reshape(-1, 1, 1) - y[:, 0],
                  lambda: r2 == g.reshape(1, -1, 1) - y[:, 1]):
        cons = timed(t, "build", build)
        timed(t, "add", lambda: p.addConstraint(cons))
        del cons
    timed(t, "add", lambda: p.setObjective(d, sense=quelvo.minimize))
    return handoff(p, t)


def fac_matrix(n):
    p, t = new_problem(), {}
    G = F = n
    G1 = G + 1
    K = G1 * G1 * F
    y0, d, z0 = 0, 2 * F, 2 * F + 1
    s0, r10, r20 = z0 + K, z0 + 2 * K, z0 + 3 * K
    ncols = z0 + 4 * K
    inf = float("inf")

    def rows():
        k = np.arange(K)
        i, j, f = k // (G1 * F), (k // F) % G1, k % F
        g = np.arange(G1) / G
        blocks = [  # (columns per row as a 2-d array, coefficients per row, type, rhs)
            (z0 + np.arange(K).reshape(G1 * G1, F), np.ones(F), "E", np.ones(G1 * G1)),
            (np.column_stack([np.full(K, d), z0 + k, s0 + k]), [-1.0, FAC_M, 1.0], "E", np.full(K, FAC_M)),
            (np.column_stack([y0 + 2 * f, r10 + k]), [1.0, 1.0], "E", g[i]),
            (np.column_stack([y0 + 2 * f + 1, r20 + k]), [1.0, 1.0], "E", g[j]),
        ]
        colind = np.concatenate([c.ravel() for c, _, _, _ in blocks]).astype(np.int32)
        coef = np.concatenate([np.tile(v, len(c)) for c, v, _, _ in blocks])
        lens = np.concatenate([np.full(len(c), c.shape[1]) for c, _, _, _ in blocks])
        start = np.concatenate([[0], np.cumsum(lens)[:-1]]).astype(np.int64)
        types = np.full(len(lens), "E")
        rhs = np.concatenate([r for _, _, _, r in blocks])
        lb = np.concatenate([np.zeros(2 * F), [-inf], np.zeros(2 * K), np.full(2 * K, -inf)])
        ub = np.concatenate([np.ones(2 * F), [inf], np.ones(K), np.full(3 * K, inf)])
        obj = np.zeros(ncols)
        obj[d] = 1.0
        return lb, ub, obj, types, rhs, start, colind, coef

    lb, ub, obj, types, rhs, start, colind, coef = timed(t, "build", rows)
    add_matrix(p, t, ncols, lb, ub, obj, types, rhs, start, colind, coef)
    timed(t, "add", lambda: p.chgColType(list(range(z0, z0 + K)), ["B"] * K))
    return handoff(p, t)


FORMS = {"pmedian-matrix": pmedian_matrix, "fac-array": fac_array, "fac-matrix": fac_matrix}


def cell(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    return json.loads(next(line for line in out.splitlines() if line.startswith("CELL "))[5:])


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    py, bench_py = sys.executable, os.path.join(ROOT, ".venv-bench", "bin", "python")
    cellpy = os.path.join(HERE, "peers", "cell.py")
    plan = [("p-median 640, array", [py, cellpy, "quelvo", "pmedian-array", "640"]),
            ("p-median 640, matrix", [py, __file__, "--form", "pmedian-matrix", "640"]),
            ("facility location 75 (linear part), array", [py, __file__, "--form", "fac-array", "75"]),
            ("facility location 75 (linear part), matrix", [py, __file__, "--form", "fac-matrix", "75"])]
    if os.path.exists(bench_py):
        plan.insert(2, ("p-median 640, linopy", [bench_py, cellpy, "linopy", "pmedian-array", "640"]))
    runs = {name: [] for name, _ in plan}
    for _ in range(reps):
        for name, cmd in plan:
            runs[name].append(cell(cmd))
    print(f"medians of {reps}, s: build / add / hand-off = total")
    for name, rs in runs.items():
        med = {k: sorted(r[k] or 0.0 for r in rs)[len(rs) // 2] for k in PHASES}
        tot = sorted(sum(r[k] or 0.0 for k in PHASES) for r in rs)[len(rs) // 2]
        print(f"  {name:45s} {med['build']:.3f} / {med['add']:.3f} / {med['handoff']:.3f} = {tot:.3f}")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "--form":
        print("CELL " + json.dumps(FORMS[sys.argv[2]](int(sys.argv[3]))))
    else:
        main()
