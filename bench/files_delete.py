"""Problem files and deletion at scale.

- Write and read back an LP with 1,000,000 nonzeros in MPS and in LP format: MB/s each way.
- Delete 100,000 of 1,000,000 variables and re-solve: time of the deletion and renumbering.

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


if __name__ == "__main__":
    files()
    deletion()
