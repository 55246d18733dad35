"""How much of the p-median array form's time is the model's objects.

The same p-median model three ways, each in a fresh process, with the suite's phases
(build + add + hand-off, time limit 0, presolve off):

  array   the suite's array form: addVariables(n, n), Dot, elementwise <=, arrays of
          constraints to addConstraint (410,240 variable objects, 409,601 constraint
          objects, each linear row first held as an expression);
  matrix  addCols and addRows with the rows in compressed arrays built by NumPy: still one
          variable and one constraint object per column and row, but no expressions;
  linopy  the peer's own array form (from the peers' environment, when it is there).

    python bench/pmedian_floor.py [n] [reps]
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def matrix(n):
    import numpy as np

    import quelvo
    sys.path.insert(0, os.path.join(HERE, "peers"))
    from common import pmedian_cost

    t = {}
    t0 = time.perf_counter()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    nx = n * n
    d = pmedian_cost(n).ravel()
    # Rows: n assignment rows (column j: sum_i x[i, j] = 1), n*n links x[i, j] - y[i] <= 0, one count row.
    i, j = np.divmod(np.arange(nx), n)
    assign_cols = (np.arange(n).reshape(1, n) * n + np.arange(n).reshape(n, 1)).ravel()   # row j: x[0, j], x[1, j], ...
    link_cols = np.column_stack([np.arange(nx), nx + i]).ravel()
    count_cols = nx + np.arange(n)
    colind = np.concatenate([assign_cols, link_cols, count_cols]).astype(np.int32)
    rowcoef = np.concatenate([np.ones(nx), np.tile([1.0, -1.0], nx), np.ones(n)])
    start = np.concatenate([np.arange(n) * n, nx + 2 * np.arange(nx), [3 * nx]]).astype(np.int64)
    rowtype = np.concatenate([np.full(n, "E"), np.full(nx, "L"), ["E"]])
    rhs = np.concatenate([np.ones(n), np.zeros(nx), [1.0]])
    t1 = time.perf_counter()
    p.addCols(objcoef=np.concatenate([d, np.zeros(n)]), lb=np.zeros(nx + n), ub=np.ones(nx + n))
    p.addRows(rowtype, rhs, None, start, colind, rowcoef)
    t2 = time.perf_counter()
    p.setControl("timelimit", 0.0)
    p.setControl("presolve", 0)
    p.optimize()
    wall = time.perf_counter() - t2
    t["build"], t["add"] = t1 - t0, t2 - t1
    t["handoff"] = max(wall - p.attributes.solvetime, 0.0)
    a = p.attributes
    t["counts"] = [a.cols, a.rows, a.elems]
    return t


def cell(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    return json.loads(next(line for line in out.splitlines() if line.startswith("CELL "))[5:])


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 640
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    py, bench_py = sys.executable, os.path.join(ROOT, ".venv-bench", "bin", "python")
    cellpy = os.path.join(HERE, "peers", "cell.py")
    runs = {"array": [], "matrix": [], "linopy": []}
    for _ in range(reps):
        runs["array"].append(cell([py, cellpy, "quelvo", "pmedian-array", str(n)]))
        runs["matrix"].append(cell([py, __file__, "--matrix", str(n)]))
        if os.path.exists(bench_py):
            runs["linopy"].append(cell([bench_py, cellpy, "linopy", "pmedian-array", str(n)]))
    print(f"p-median n={n}, medians of {reps} (build / add / hand-off = total, s)")
    for name, rs in runs.items():
        if not rs:
            continue
        med = {k: sorted(r[k] or 0.0 for r in rs)[len(rs) // 2] for k in ("build", "add", "handoff")}
        tot = sorted(sum(r[k] or 0.0 for k in ("build", "add", "handoff")) for r in rs)[len(rs) // 2]
        print(f"  {name:7s} {med['build']:.3f} / {med['add']:.3f} / {med['handoff']:.3f} = {tot:.3f}")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--matrix":
        print("CELL " + json.dumps(matrix(int(sys.argv[2]))))
    else:
        main()
