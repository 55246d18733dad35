"""Problem files and deletion at scale.

- Write and read back an LP with 1,000,000 nonzeros in MPS and in LP format: MB/s each way.
- Delete 100,000 of 1,000,000 variables and re-solve: time of the deletion and renumbering.
- loadLP of a 1,000,000-nonzero CSR model from NumPy arrays against building it row by row with
  addConstraint; saveAs + restore of that model; addRows of 100,000 rows with 1,000,000 nonzeros.

    python bench/files_delete.py
"""
import os
import tempfile
import time
import warnings

import numpy as np

import quelvo


def timed(fn, *args, **kwargs):
    t0 = time.perf_counter()
    fn(*args, **kwargs)
    return time.perf_counter() - t0


def big_lp(rows=1000, cols=1000):
    rng = np.random.default_rng(7)
    p = quelvo.problem(name="big")
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=10.0, name=f"x{j}") for j in range(cols)]
    for i in range(rows):
        coefs = rng.integers(1, 50, size=cols).tolist()
        p.addConstraint(quelvo.Sum(c * v for c, v in zip(coefs, x)) <= float(rng.integers(1000, 5000)),
                        name=f"r{i}")
    p.setObjective(quelvo.Sum(x), sense=quelvo.maximize)
    return p


def files():
    p = big_lp()
    nnz = p.attributes.elems
    print(f"files: {p.attributes.rows} rows, {p.attributes.cols} columns, {nnz} nonzeros")
    with tempfile.TemporaryDirectory() as d, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for fmt, flags in (("mps", ""), ("lp", "l")):
            path = os.path.join(d, "big." + fmt)
            tw = timed(p.write, path, flags)
            size = os.path.getsize(path) / 1e6
            q = quelvo.problem()
            q.setOutputEnabled(False)
            tr = timed(q.read, path, flags)
            assert q.attributes.elems == nnz
            print(f"  {fmt:3s} {size:6.1f} MB  write {size / tw:6.1f} MB/s  read {size / tr:6.1f} MB/s")


def deletion(n=1_000_000, k=100_000):
    p = quelvo.problem(name="del")
    p.setOutputEnabled(False)
    x = p.addVariables(n, ub=1.0)
    x = list(x)
    p.addConstraint(quelvo.Sum(x[:1000]) <= 10)
    p.setObjective(quelvo.Sum(x[:1000]), sense=quelvo.maximize)
    p.optimize()
    doomed = x[-k:]
    td = timed(p.delVariable, doomed)
    ts = timed(p.optimize)
    assert p.attributes.cols == n - k
    assert abs(p.attributes.objval - 10.0) < 1e-6
    print(f"delete {k} of {n} variables: {td:.3f} s (re-solve {ts:.3f} s)")


def csr(rows, cols, nnz, seed=11):
    """A random CSR matrix (sorted columns per row, no repeats) as NumPy arrays."""
    rng = np.random.default_rng(seed)
    per = nnz // rows
    colind = np.sort(np.stack([rng.choice(cols, size=per, replace=False) for _ in range(rows)]), axis=1).ravel()
    start = np.arange(0, nnz + 1, per, dtype=np.int64)
    coef = rng.integers(1, 50, size=nnz).astype(np.float64)
    return start, colind.astype(np.int32), coef


def loads(rows=10_000, cols=10_000, nnz=1_000_000):
    start, colind, coef = csr(rows, cols, nnz)
    rhs = np.full(rows, 1000.0)
    # Column-wise form of the same matrix for loadLP.
    order = np.argsort(colind, kind="stable")
    rowof = np.repeat(np.arange(rows, dtype=np.int32), np.diff(start))
    cstart = np.zeros(cols + 1, dtype=np.int64)
    np.add.at(cstart, colind + 1, 1)
    cstart = np.cumsum(cstart)

    p = quelvo.problem(name="load")
    p.setOutputEnabled(False)
    tl = timed(p.loadLP, "load", np.full(rows, "L"), rhs, None, np.ones(cols), cstart, None, rowof[order], coef[order],
               np.zeros(cols), np.full(cols, 10.0))
    assert p.attributes.elems == nnz

    q = quelvo.problem(name="rows")
    q.setOutputEnabled(False)
    t0 = time.perf_counter()
    x = q.addVariables(cols, ub=10.0)
    for i in range(rows):
        b, e = start[i], start[i + 1]
        q.addConstraint(quelvo.Dot(coef[b:e], x[colind[b:e]]) <= 1000.0)
    tb = time.perf_counter() - t0
    assert q.attributes.elems == nnz
    print(f"loadLP of {nnz} nonzeros: {tl:.3f} s; row by row with addConstraint {tb:.3f} s ({tb / tl:.1f}x)")

    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "state")
        ts = timed(p.saveAs, path)
        r = quelvo.problem()
        r.setOutputEnabled(False)
        tr = timed(r.restore, path)
        assert r.attributes.elems == nnz
        print(f"saveAs {ts:.3f} s + restore {tr:.3f} s = {ts + tr:.3f} s")

    arows, annz = 100_000, 1_000_000
    astart, acol, acoef = csr(arows, cols, annz, seed=5)
    a = quelvo.problem()
    a.setOutputEnabled(False)
    a.addCols(lb=np.zeros(cols), ub=np.full(cols, 10.0))
    ta = timed(a.addRows, np.full(arows, "L"), np.full(arows, 1000.0), None, astart, acol, acoef)
    assert a.attributes.elems == annz and len(a.getConstraint()) == arows
    print(f"addRows of {arows} rows, {annz} nonzeros: {ta:.3f} s")


if __name__ == "__main__":
    files()
    deletion()
    loads()
