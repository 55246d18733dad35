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

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "peers"))
from common import FAC_M, PHASES, Phases, pmedian_cost  # noqa: E402

TIMED = ("build", "add", "handoff")


def run(form, n):
    """One form of one model, timed as the suite's cells are: {phase: seconds, "counts": ...}."""
    import tool_quelvo
    ph = Phases()
    p = tool_quelvo.new_problem(f"{form}-{n}")
    if form == "fac-array":
        tool_quelvo.fac_array_linear(p, n, ph)
    else:
        ncols, lb, ub, obj, types, rhs, start, colind, coef, binary = ph.timed(
            "build", pmedian_rows if form == "pmedian-matrix" else fac_rows, n)
        ph.timed("add", p.addCols, objcoef=obj, lb=lb, ub=ub)
        ph.timed("add", p.addRows, types, rhs, None, start, colind, coef)
        if len(binary):
            ph.timed("add", p.chgColType, binary.tolist(), ["B"] * len(binary))
    tool_quelvo.handoff_and_solve(p, ph)
    a = p.attributes
    out = {k: ph.t[k] for k in PHASES}
    out["counts"] = [a.cols, a.rows, a.elems]
    return out


def pmedian_rows(n):
    """The p-median model's columns and rows as arrays (x[i, j] at i*n + j, then y)."""
    nx = n * n
    i = np.arange(nx) // n
    assign = (np.arange(n).reshape(1, n) * n + np.arange(n).reshape(n, 1)).ravel()   # row j: x[., j]
    link = np.column_stack([np.arange(nx), nx + i]).ravel()                          # x[i, j] - y[i]
    colind = np.concatenate([assign, link, nx + np.arange(n)]).astype(np.int32)
    coef = np.concatenate([np.ones(nx), np.tile([1.0, -1.0], nx), np.ones(n)])
    start = np.concatenate([np.arange(n) * n, nx + 2 * np.arange(nx), [3 * nx]]).astype(np.int64)
    types = np.concatenate([np.full(n, "E"), np.full(nx, "L"), ["E"]])
    rhs = np.concatenate([np.ones(n), np.zeros(nx), [1.0]])
    obj = np.concatenate([pmedian_cost(n).ravel(), np.zeros(n)])
    return nx + n, np.zeros(nx + n), np.ones(nx + n), obj, types, rhs, start, colind, coef, np.array([], int)


def fac_rows(n):
    """The linear part of facility location as arrays, in the array form's column order: y (F x 2),
    d, then z, s, r1, r2 over the (G+1) x (G+1) x F cells."""
    G = F = n
    G1 = G + 1
    K = G1 * G1 * F
    y0, d, z0 = 0, 2 * F, 2 * F + 1
    s0, r10, r20 = z0 + K, z0 + 2 * K, z0 + 3 * K
    ncols = z0 + 4 * K
    inf = float("inf")
    k = np.arange(K)
    i, j, f = k // (G1 * F), (k // F) % G1, k % F
    g = np.arange(G1) / G
    blocks = [  # (columns per row as a 2-d array, coefficients per row, rhs)
        (z0 + np.arange(K).reshape(G1 * G1, F), np.ones(F), np.ones(G1 * G1)),
        (np.column_stack([np.full(K, d), z0 + k, s0 + k]), [-1.0, FAC_M, 1.0], np.full(K, FAC_M)),
        (np.column_stack([y0 + 2 * f, r10 + k]), [1.0, 1.0], g[i]),
        (np.column_stack([y0 + 2 * f + 1, r20 + k]), [1.0, 1.0], g[j]),
    ]
    colind = np.concatenate([c.ravel() for c, _, _ in blocks]).astype(np.int32)
    coef = np.concatenate([np.tile(v, len(c)) for c, v, _ in blocks])
    lens = np.concatenate([np.full(len(c), c.shape[1]) for c, _, _ in blocks])
    start = np.concatenate([[0], np.cumsum(lens)[:-1]]).astype(np.int64)
    types = np.full(len(lens), "E")
    rhs = np.concatenate([r for _, _, r in blocks])
    lb = np.concatenate([np.zeros(2 * F), [-inf], np.zeros(2 * K), np.full(2 * K, -inf)])
    ub = np.concatenate([np.ones(2 * F), [inf], np.ones(K), np.full(3 * K, inf)])
    obj = np.zeros(ncols)
    obj[d] = 1.0
    return ncols, lb, ub, obj, types, rhs, start, colind, coef, z0 + np.arange(K)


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
        med = {k: sorted(r[k] or 0.0 for r in rs)[len(rs) // 2] for k in TIMED}
        tot = sorted(sum(r[k] or 0.0 for k in TIMED) for r in rs)[len(rs) // 2]
        print(f"  {name:45s} {med['build']:.3f} / {med['add']:.3f} / {med['handoff']:.3f} = {tot:.3f}")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "--form":
        print("CELL " + json.dumps(run(sys.argv[2], int(sys.argv[3]))))
    else:
        main()
