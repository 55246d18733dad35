"""Random whole-problem loads: start offsets, column lengths, counts and indices drawn around and
beyond the edges of their arrays, through every loader. Each call must return or raise one of the
package's errors; run it against the sanitizer build to see reads outside the arrays:

    pip install --no-build-isolation --no-deps --target /tmp/qasan -C build-dir=build/asan \\
        -C cmake.define.QUELVO_SANITIZE=ON -C cmake.build-type=Debug .
    ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD=$(gcc -print-file-name=libasan.so) \\
        PYTHONPATH=/tmp/qasan python tests/fuzz_loaders.py [calls] [seed]
"""
import random
import sys
import warnings

import quelvo as q

LOADERS = ["loadLP", "loadQP", "loadMIP", "loadMIQP", "loadQCQP", "loadMIQCQP", "loadproblem"]


def edge(rng, n):
    """An integer near 0, near n, or far outside."""
    return rng.choice([0, 1, -1, n, n - 1, n + 1, -2**31 + 1, 2**31 - 1, -10**6, 10**6, rng.randint(-3, n + 3)])


def arrays(rng):
    ncols, nrows = rng.randint(0, 4), rng.randint(0, 4)
    nnz = rng.randint(0, 8)
    lengths = rng.random() < 0.4
    start = sorted(rng.randint(0, nnz) for _ in range(ncols + (0 if lengths else 1)))
    if rng.random() < 0.6:  # one start or length broken
        if start:
            start[rng.randrange(len(start))] = edge(rng, nnz)
    a = dict(probname="f", rowtype="".join(rng.choice("LGERN") for _ in range(nrows)),
             rhs=[rng.uniform(-5, 5) for _ in range(nrows)], rng=[rng.uniform(0, 3) for _ in range(nrows)],
             objcoef=[rng.uniform(-2, 2) for _ in range(ncols)], start=start,
             rowind=[edge(rng, nrows) if rng.random() < 0.1 else rng.randrange(max(nrows, 1)) for _ in range(nnz)],
             rowcoef=[rng.uniform(-3, 3) for _ in range(nnz)], lb=[0.0] * ncols, ub=[10.0] * ncols)
    if lengths:
        a["collen"] = [edge(rng, 3) if rng.random() < 0.2 else rng.randint(0, 3) for _ in range(ncols)]
    nq = rng.randint(0, 3)
    a.update(objqcol1=[edge(rng, ncols) for _ in range(nq)], objqcol2=[edge(rng, ncols) for _ in range(nq)],
             objqcoef=[1.0] * nq)
    nqr = rng.randint(0, 2)
    counts = [edge(rng, 2) if rng.random() < 0.3 else rng.randint(0, 2) for _ in range(nqr)]
    total = min(max(sum(counts), 0) + rng.choice([0, 0, 1, -1]), 12)  # the arrays may be shorter than claimed
    a.update(qrowind=[edge(rng, nrows) for _ in range(nqr)], nrowqcoefs=counts,
             rowqcol1=[rng.randrange(max(ncols, 1)) for _ in range(max(total, 0))],
             rowqcol2=[rng.randrange(max(ncols, 1)) for _ in range(max(total, 0))], rowqcoef=[1.0] * max(total, 0))
    nent = rng.randint(0, 2)
    a.update(coltype="".join(rng.choice("BISRP") for _ in range(nent)), entind=[edge(rng, ncols) for _ in range(nent)],
             limit=[rng.uniform(-1, 3) for _ in range(nent)])
    nsets = rng.randint(0, 2)
    members = rng.randint(0, 4)
    setstart = sorted(rng.randint(0, members) for _ in range(nsets + 1))
    if setstart and rng.random() < 0.3:
        setstart[rng.randrange(len(setstart))] = edge(rng, members)
    a.update(settype="".join(rng.choice("12") for _ in range(nsets)), setstart=setstart,
             setind=[rng.randrange(max(ncols, 1)) for _ in range(min(max(setstart[-1] if setstart else 0, 0), 12))],
             refval=[float(k) for k in range(min(max(setstart[-1] if setstart else 0, 0), 12))])
    return a


GROUPS = {"loadLP": (), "loadQP": ("qp",), "loadMIP": ("mip",), "loadMIQP": ("qp", "mip"), "loadQCQP": ("qp", "qc"),
          "loadMIQCQP": ("qp", "qc", "mip"), "loadproblem": ("qp", "qc", "mip")}
KEYS = {"qp": ("objqcol1", "objqcol2", "objqcoef"), "qc": ("qrowind", "nrowqcoefs", "rowqcol1", "rowqcol2", "rowqcoef"),
        "mip": ("coltype", "entind", "limit", "settype", "setstart", "setind", "refval")}
LP_KEYS = ("probname", "rowtype", "rhs", "rng", "objcoef", "start", "collen", "rowind", "rowcoef", "lb", "ub")


def call(p, loader, a, rng):
    kw = {k: a.get(k) for k in LP_KEYS}
    for g in GROUPS[loader]:
        if rng.random() < 0.7:
            kw.update({k: a[k] for k in KEYS[g]})
    if loader == "loadproblem":
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pos = [kw.pop(k) for k in LP_KEYS]
            p.loadproblem(*pos, **kw)
    else:
        getattr(p, loader)(**kw)


def main(calls=3000, seed=1):
    rng = random.Random(seed)
    p = q.problem()
    p.setControl("outputlog", 0)
    outcomes = {}
    for _ in range(calls):
        loader = rng.choice(LOADERS)
        try:
            call(p, loader, arrays(rng), rng)
            outcome = "loaded"
        except (q.SolverError, q.InterfaceError, q.ModelError) as e:
            outcome = type(e).__name__
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    print(calls, "loads:", outcomes)


if __name__ == "__main__":
    main(*(int(v) for v in sys.argv[1:3]))
