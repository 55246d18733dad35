"""The convexity check of a quadratic objective against HiGHS's QP solve, on convex QPs of several
shapes and sizes (generated, fixed seeds), each with a linear term and box bounds [-1, 1]:
tridiagonal (positive definite and the singular path Laplacian), banded, a sum of sparse random
squares, and a block of random sparse coupling made diagonally dominant. Prints per model the
columns, the entries of Q, the wall time of optimize(), HiGHS's run time (solvetime) and the rest
(model build and convexity check), and the solve's status; with a time limit the whole call must end
near it.

    python bench/qp_convexity.py            # every model
    python bench/qp_convexity.py banded800  # one of them
"""
import sys
import time

import numpy as np

import quelvo as qv


def tridiagonal(n, diag, off):
    i = np.arange(n)
    return [i, i[:-1]], [i, i[1:]], [np.full(n, diag), np.full(n - 1, off)]


def laplacian_path(n):
    d = np.full(n, 2.0)
    d[0] = d[-1] = 1.0
    i = np.arange(n)
    return [i, i[:-1]], [i, i[1:]], [d, np.full(n - 1, -1.0)]


def banded(n, width, seed):
    rng = np.random.default_rng(seed)
    rows, cols, vals = [np.arange(n)], [np.arange(n)], [np.full(n, 2.0 * width + 1)]
    for k in range(1, width + 1):
        rows.append(np.arange(n - k))
        cols.append(np.arange(k, n))
        vals.append(rng.uniform(-1, 1, n - k))
    return rows, cols, vals


def random_squares(n, terms, per, seed):
    """Q = sum of (a_t . x)^2 over sparse random a_t, plus a small diagonal: positive definite."""
    rng = np.random.default_rng(seed)
    q = {}
    for _ in range(terms):
        idx = rng.choice(n, size=per, replace=False)
        a = rng.uniform(-1, 1, per)
        for s in range(per):
            for t in range(s, per):
                i, j = sorted((idx[s], idx[t]))
                q[i, j] = q.get((i, j), 0.0) + 2 * a[s] * a[t]
    for i in range(n):
        q[i, i] = q.get((i, i), 0.0) + 1e-3
    keys = list(q)
    return [np.array([k[0] for k in keys])], [np.array([k[1] for k in keys])], [np.array([q[k] for k in keys])]


def dominant(n, per_row, seed):
    rng = np.random.default_rng(seed)
    r = rng.integers(0, n, n * per_row)
    c = rng.integers(0, n, n * per_row)
    keep = r < c
    r, c = r[keep], c[keep]
    v = rng.uniform(-1, 1, r.size)
    d = np.zeros(n)
    np.add.at(d, r, np.abs(v))
    np.add.at(d, c, np.abs(v))
    return [np.arange(n), r], [np.arange(n), c], [d + 0.1, v]


MODELS = {
    "tridiagonal5000": lambda: tridiagonal(5000, 2.0, -1.0),
    "tridiagonal20000": lambda: tridiagonal(20000, 2.0, -1.0),
    "laplacian6000": lambda: laplacian_path(6000),
    "banded800": lambda: banded(800, 5, 1),
    "banded5000": lambda: banded(5000, 5, 2),
    "squares800": lambda: random_squares(800, 400, 6, 3),
    "squares4000": lambda: random_squares(4000, 2000, 6, 4),
    "dominant4000": lambda: dominant(4000, 8, 5),
}


def run(name, timelimit=None):
    rows, cols, vals = (np.concatenate(a) for a in MODELS[name]())
    n = int(max(rows.max(), cols.max())) + 1
    p = qv.problem()
    p.setOutputEnabled(False)
    rng = np.random.default_rng(9)
    # a linear part up to 8 times the largest row of Q: most columns end at a bound, so that HiGHS's
    # active set stays small (its solve time grows fast with the columns between their bounds)
    rowsum = np.zeros(n)
    np.add.at(rowsum, rows, np.abs(vals))
    np.add.at(rowsum, cols, np.where(rows != cols, np.abs(vals), 0))
    c = rng.uniform(-1, 1, n) * 8 * rowsum.max()
    # the objective convention 1/2 x'Qx: the diagonal as given, each pair once
    p.loadQP("", [], [], [], c, [0] * (n + 1), None, [], [], [-1.0] * n, [1.0] * n,
             rows.tolist(), cols.tolist(), vals.tolist())
    if timelimit is not None:
        p.controls.timelimit = timelimit
    t = time.perf_counter()
    try:
        status = p.optimize()
    except qv.SolverError as e:
        print(f"{name:18s} {n:6d} {len(vals):8d} {time.perf_counter() - t:9.3f}  refused: {e}", flush=True)
        return
    wall = time.perf_counter() - t
    highs = p.attributes.solvetime
    print(f"{name:18s} {n:6d} {len(vals):8d} {wall:9.3f} {highs:9.3f} {wall - highs:9.3f}  "
          f"{status[0].name}/{status[1].name} {'' if timelimit is None else f'(timelimit {timelimit})'}", flush=True)


if __name__ == "__main__":
    names = sys.argv[1:] or list(MODELS)
    print(f"{'model':18s} {'cols':>6s} {'Q nnz':>8s} {'wall s':>9s} {'HiGHS s':>9s} {'rest s':>9s}  status")
    for name in names:
        run(name)
    if not sys.argv[1:]:
        run("squares4000", timelimit=1)
