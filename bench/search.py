"""The library's own branch-and-bound search against HiGHS's MIP solver.

Instances: the four small public MIPs of ../shared/instances/mip (known optima), five small
generated models (knapsack, set covering, capacitated facility location, bin packing, single-machine
scheduling with big-M disjunctions) and three larger generated ones (set covering, capacitated facility
location, multi-dimensional knapsack). Every solve runs in a fresh child process with one thread and
a relative and absolute gap of 0: HiGHS's MIP, then the own search (selected by registering an empty
optnode callback). Per instance: both optima, the median time ratio own / HiGHS over the runs, the
nodes of the search, the time to the first incumbent of each, and the peak memory (RSS) of each child.

    python bench/search.py                 # every instance, three runs each
    python bench/search.py --runs 1 p01    # some instances, one run
    python bench/search.py --limit 60      # time limit per solve (default 300 s)
    python bench/search.py --busy 2        # every second pair of runs beside 2 busy processes
    python bench/search.py --cpu           # a column of CPU seconds, which load changes less than time

Times and first incumbents are medians over the runs of each (alone and beside the busy processes
alike). The nodes column gives the search's node count of each run, * after a run the time limit
stopped: runs not stopped that differ in nodes or optimum (the search is deterministic apart from
time limits) are marked. The load average is printed at the
start and the end.
"""
import argparse
import ctypes
import json
import os
import pathlib
import random
import resource
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
MIPDIR = HERE.parent.parent / "shared" / "instances" / "mip"
FILES = {"gt2": 21166, "p01": 263, "rgn": 82.19999924, "sp150x300d": 69, "10teams": 924, "bell5": 8966406.49152,
         "cap6000": -2451377, "fiber": 405935.18, "gesa2": 25779856.372, "misc07": 2810, "pp08aCUTS": 7350,
         "rout": 1077.56, "vpm2": 13.75, "fixnet6": 3983, "misc06": 12850.8607}
OUTPUTLOG, THREADS, MIPRELSTOP, MIPABSSTOP, TIMELIMIT = 8035, 8700, 7704, 7705, 7706
NODES, OBJVAL, MIPSEARCH, SIMPLEXITER = 1603, 2100, 8704, 1601


class Mip:
    """Columns (obj, lb, ub, type) and rows (dict of coefficients, type, rhs); sense 1 min, -1 max."""

    def __init__(self, sense=1):
        self.sense, self.obj, self.lb, self.ub, self.types, self.rows = sense, [], [], [], [], []

    def col(self, obj, lb=0.0, ub=1.0, t="B"):
        self.obj.append(obj), self.lb.append(lb), self.ub.append(ub), self.types.append(t)
        return len(self.obj) - 1

    def row(self, coefs, rtype, rhs):
        self.rows.append((coefs, rtype, rhs))

    def load(self, lib, p):
        dbl = lambda v: (ctypes.c_double * len(v))(*v)  # noqa: E731
        n = len(self.obj)
        lib.QLVOaddcols(p, n, 0, dbl(self.obj), None, None, None, dbl(self.lb), dbl(self.ub))
        start, ind, val, rt, rhs = [], [], [], b"", []
        for coefs, t, r in self.rows:
            start.append(len(ind))
            for j, a in sorted(coefs.items()):
                ind.append(j), val.append(a)
            rt += t.encode()
            rhs.append(r)
        lib.QLVOaddrows64(p, len(self.rows), ctypes.c_int64(len(ind)), rt, dbl(rhs), dbl([0.0] * len(rhs)),
                          (ctypes.c_int64 * len(start))(*start), (ctypes.c_int * len(ind))(*ind), dbl(val))
        cols = [j for j in range(n) if self.types[j] != "C"]
        lib.QLVOchgcoltype(p, len(cols), (ctypes.c_int * len(cols))(*cols),
                           "".join(self.types[j] for j in cols).encode())
        lib.QLVOchgobjsense(p, self.sense)


def knapsack(rng):
    m = Mip(-1)
    w = [rng.randint(20, 80) for _ in range(50)]
    for j in range(50):
        m.col(w[j] + rng.randint(0, 15))
    m.row(dict(enumerate(w)), "L", sum(w) // 2)
    return m


def setcover(rng, sets=40, elems=30, per=4):
    m = Mip(1)
    for _ in range(sets):
        m.col(rng.randint(5, 20))
    for _ in range(elems):
        m.row({k: 1.0 for k in rng.sample(range(sets), per)}, "G", 1)
    return m


def facility(rng, sites=6, customers=12, ratio=3):
    m = Mip(1)
    demand = [rng.randint(5, 20) for _ in range(customers)]
    cap = sum(demand) // ratio
    y = [m.col(rng.randint(60, 120)) for _ in range(sites)]
    x = [[m.col(rng.randint(1, 15) * demand[c], 0, 1, "C") for c in range(customers)] for _ in range(sites)]
    for c in range(customers):
        m.row({x[i][c]: 1.0 for i in range(sites)}, "E", 1)
    for i in range(sites):
        row = {x[i][c]: float(demand[c]) for c in range(customers)}
        row[y[i]] = -float(cap)
        m.row(row, "L", 0)
        for c in range(customers):
            m.row({x[i][c]: 1.0, y[i]: -1.0}, "L", 0)
    return m


def binpacking(rng):
    m = Mip(1)
    items, bins, size = 10, 5, 100
    w = [rng.randint(20, 50) for _ in range(items)]
    used = [m.col(1) for _ in range(bins)]
    a = [[m.col(0) for _ in range(bins)] for _ in range(items)]
    for i in range(items):
        m.row({a[i][b]: 1.0 for b in range(bins)}, "E", 1)
    for b in range(bins):
        row = {a[i][b]: float(w[i]) for i in range(items)}
        row[used[b]] = -float(size)
        m.row(row, "L", 0)
    for b in range(bins - 1):  # bins used in order
        m.row({used[b]: 1.0, used[b + 1]: -1.0}, "G", 0)
    return m


def scheduling(rng):
    """One machine, jobs with release dates and durations; minimise the weighted completion times."""
    m = Mip(1)
    jobs = 7
    p = [rng.randint(2, 9) for _ in range(jobs)]
    r = [rng.randint(0, 20) for _ in range(jobs)]
    wgt = [rng.randint(1, 5) for _ in range(jobs)]
    big = sum(p) + max(r)
    c = [m.col(wgt[j], r[j] + p[j], big, "C") for j in range(jobs)]
    for j in range(jobs):
        for k in range(j + 1, jobs):
            o = m.col(0)  # 1: j before k
            m.row({c[k]: 1.0, c[j]: -1.0, o: -float(big)}, "G", p[k] - big)
            m.row({c[j]: 1.0, c[k]: -1.0, o: float(big)}, "G", p[j])
    return m


def mkp(rng, items=60, dims=5):
    """Multi-dimensional knapsack with correlated profits, capacities half the weights."""
    m = Mip(-1)
    w = [[rng.randint(1, 1000) for _ in range(items)] for _ in range(dims)]
    for j in range(items):
        m.col(sum(w[d][j] for d in range(dims)) / dims + rng.randint(0, 500))
    for d in range(dims):
        m.row(dict(enumerate(map(float, w[d]))), "L", sum(w[d]) // 2)
    return m


GENERATED = {
    "knapsack": knapsack, "setcover": setcover, "facility": facility, "binpacking": binpacking,
    "scheduling": scheduling,
    "setcover-L": lambda rng: setcover(rng, 300, 200, 5),
    "facility-L": lambda rng: facility(rng, 30, 100, 10),
    "mkp-L": lambda rng: mkp(rng, 70, 5),
}
NAMES = list(FILES) + list(GENERATED)


def one(name, own, limit):
    """One solve in this process: prints obj, time, nodes, first-incumbent time and peak RSS (JSON)."""
    path = os.environ.get("QLVO_LIB")  # another build of the library
    if not path:
        import quelvo

        path = str(pathlib.Path(quelvo.__file__).parent / "libqlvo.so")
    lib = ctypes.CDLL(path)
    lib.QLVOinit(None)
    p = ctypes.c_void_p()
    lib.QLVOcreateprob(ctypes.byref(p))
    lib.QLVOsetintcontrol(p, OUTPUTLOG, 0)
    if name in FILES:
        lib.QLVOreadprob(p, str(MIPDIR / f"{name}.mps").encode(), b"")
    else:
        GENERATED[name](random.Random(7)).load(lib, p)
    for ctl, v in ((MIPRELSTOP, 0.0), (MIPABSSTOP, 0.0), (TIMELIMIT, float(limit))):
        lib.QLVOsetdblcontrol(p, ctl, ctypes.c_double(v))
    lib.QLVOsetintcontrol(p, THREADS, 1)
    first = []
    t0 = time.perf_counter()
    intsol = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)(
        lambda prob, data: first or first.append(time.perf_counter() - t0))
    lib.QLVOaddcbintsol(p, intsol, None, 0)
    optnode = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int))(
        lambda prob, data, feas: None)
    if own:
        lib.QLVOaddcboptnode(p, optnode, None, 0)
    s, st = ctypes.c_int(), ctypes.c_int()
    c0 = time.process_time()
    t0 = time.perf_counter()
    lib.QLVOoptimize(p, b"", ctypes.byref(s), ctypes.byref(st))
    t = time.perf_counter() - t0
    cpu = time.process_time() - c0
    obj, nodes, iters = ctypes.c_double(), ctypes.c_int(), ctypes.c_int()
    lib.QLVOgetdblattrib(p, OBJVAL, ctypes.byref(obj))
    lib.QLVOgetintattrib(p, NODES, ctypes.byref(nodes))
    lib.QLVOgetintattrib(p, SIMPLEXITER, ctypes.byref(iters))
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"obj": obj.value, "time": t, "cpu": cpu, "nodes": nodes.value, "iters": iters.value,
                      "first": first[0] if first else None, "rss": rss}))


def run(name, own, limit, load=0):
    hogs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(load)]
    try:
        return run_plain(name, own, limit)
    finally:
        for h in hogs:
            h.kill()
            h.wait()


def run_plain(name, own, limit):
    out = subprocess.run([sys.executable, __file__, "--one", name, "--own", str(int(own)), "--limit", str(limit)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("names", nargs="*")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=300)
    ap.add_argument("--one")
    ap.add_argument("--own", type=int, default=0)
    ap.add_argument("--busy", type=int, default=2)
    ap.add_argument("--cpu", action="store_true", help="a column of the solves' CPU seconds (all threads)")
    ap.add_argument("--iters", action="store_true", help="a column of the search's simplex iterations per run")
    a = ap.parse_args()
    if a.one:
        return one(a.one, bool(a.own), a.limit)
    f = lambda v: "-" if v is None else f"{v:.2f}"  # noqa: E731
    print("load average at the start: %.1f %.1f %.1f" % os.getloadavg())
    print("| instance | HiGHS obj | own obj | HiGHS s | own s | median ratio | nodes | first inc. HiGHS / own s "
          "| peak MiB HiGHS / own |" + (" CPU s HiGHS / own (ratio) |" if a.cpu else "")
          + (" own simplex iterations |" if a.iters else ""))
    print("|---|---|---|---|---|---|---|---|---|" + ("---|" if a.cpu else "") + ("---|" if a.iters else ""))
    for name in a.names or NAMES:
        hs, os_ = [], []
        for k in range(a.runs):  # interleaved; every second pair of runs under more load
            hs.append(run(name, False, a.limit, a.busy if k % 2 else 0))
            os_.append(run(name, True, a.limit, a.busy if k % 2 else 0))
        med = lambda rs, k: statistics.median(r[k] for r in rs)  # noqa: E731
        ratio = statistics.median(o["time"] / h["time"] for h, o in zip(hs, os_))
        h0, o0 = hs[0], os_[0]
        same = abs(h0["obj"] - o0["obj"]) <= 1e-6 * (1 + abs(h0["obj"]))
        firsts = [r["first"] for r in os_]
        hfirsts = [r["first"] for r in hs]  # medians of both: the runs beside busy processes count alike
        # a run stopped by the time limit is marked (*) and not compared: its count is the load's
        at_limit = [r["time"] >= 0.99 * a.limit for r in os_]
        nodes = "/".join(str(r["nodes"]) + ("*" if lim else "") for r, lim in zip(os_, at_limit))
        if len({(r["nodes"], r["obj"]) for r, lim in zip(os_, at_limit) if not lim}) > 1:
            nodes += " (DIFFER)"
        known = FILES.get(name)
        if known is not None and abs(o0["obj"] - known) > 1e-6 * (1 + abs(known)):
            same = False
        print(f"| {name} | {h0['obj']:.10g} | {o0['obj']:.10g}{'' if same else ' (DIFFERENT)'} "
              f"| {med(hs, 'time'):.2f} | {med(os_, 'time'):.2f}{' (limit)' if med(os_, 'time') >= 0.99 * a.limit else ''} | {ratio:.1f} | {nodes} "
              f"| {f(None if None in hfirsts else statistics.median(hfirsts))} / "
              f"{f(None if None in firsts else statistics.median(firsts))} "
              f"| {med(hs, 'rss'):.0f} / {med(os_, 'rss'):.0f} |"
              + (f" {med(hs, 'cpu'):.3f} / {med(os_, 'cpu'):.3f} ({med(os_, 'cpu') / med(hs, 'cpu'):.2f}) |"
                 if a.cpu else "")
              + (" " + "/".join(str(r.get("iters", "-")) for r in os_) + " |" if a.iters else ""), flush=True)
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
