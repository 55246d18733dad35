"""The library's own branch-and-bound search against HiGHS's MIP solver on five small MIPs.

Models (generated, fixed seeds): knapsack, set covering, capacitated facility location, bin
packing, and single-machine scheduling with release dates (big-M disjunctions). Each model is
solved twice in one problem of libqlvo, called through ctypes: first by HiGHS's MIP solver, then
by the library's own search (selected by registering an empty node callback). Both run with
a relative and absolute gap of 0 and one thread. Prints, per model, both optima, both times, the
nodes of the search and its nodes per second, and the time ratio.

    python bench/search.py            # every model
    python bench/search.py knapsack   # one of: knapsack setcover facility binpacking scheduling
"""
import ctypes
import pathlib
import random
import sys
import time

import quelvo

LIB = ctypes.CDLL(str(pathlib.Path(quelvo.__file__).parent / "libqlvo.so"))
OUTPUTLOG, THREADS, MIPRELSTOP, MIPABSSTOP, NODES, OBJVAL = 8035, 8700, 7704, 7705, 1603, 2100
NODE_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


def dbl(v):
    return (ctypes.c_double * len(v))(*v)


class Mip:
    """Columns (obj, lb, ub, type) and rows (dict of coefficients, type, rhs); sense 1 min, -1 max."""

    def __init__(self, sense=1):
        self.sense, self.obj, self.lb, self.ub, self.types, self.rows = sense, [], [], [], [], []

    def col(self, obj, lb=0.0, ub=1.0, t="B"):
        self.obj.append(obj), self.lb.append(lb), self.ub.append(ub), self.types.append(t)
        return len(self.obj) - 1

    def row(self, coefs, rtype, rhs):
        self.rows.append((coefs, rtype, rhs))

    def load(self):
        p = ctypes.c_void_p()
        LIB.QLVOcreateprob(ctypes.byref(p))
        LIB.QLVOsetintcontrol(p, OUTPUTLOG, 0)
        LIB.QLVOsetdblcontrol(p, MIPRELSTOP, ctypes.c_double(0))
        LIB.QLVOsetdblcontrol(p, MIPABSSTOP, ctypes.c_double(0))
        n = len(self.obj)
        LIB.QLVOaddcols(p, n, 0, dbl(self.obj), None, None, None, dbl(self.lb), dbl(self.ub))
        start, ind, val, rt, rhs = [], [], [], b"", []
        for coefs, t, r in self.rows:
            start.append(len(ind))
            for j, a in sorted(coefs.items()):
                ind.append(j), val.append(a)
            rt += t.encode()
            rhs.append(r)
        LIB.QLVOaddrows64(p, len(self.rows), ctypes.c_int64(len(ind)), rt, dbl(rhs), dbl([0.0] * len(rhs)),
                          (ctypes.c_int64 * len(start))(*start), (ctypes.c_int * len(ind))(*ind), dbl(val))
        cols = [j for j in range(n) if self.types[j] != "C"]
        LIB.QLVOchgcoltype(p, len(cols), (ctypes.c_int * len(cols))(*cols),
                           "".join(self.types[j] for j in cols).encode())
        LIB.QLVOchgobjsense(p, self.sense)
        return p


def knapsack(rng):
    m = Mip(-1)
    w = [rng.randint(20, 80) for _ in range(50)]
    for j in range(50):
        m.col(w[j] + rng.randint(0, 15))
    m.row(dict(enumerate(w)), "L", sum(w) // 2)
    return m


def setcover(rng):
    m = Mip(1)
    sets, elems = 40, 30
    for _ in range(sets):
        m.col(rng.randint(5, 20))
    for e in range(elems):
        cover = {k: 1.0 for k in rng.sample(range(sets), 4)}
        m.row(cover, "G", 1)
    return m


def facility(rng):
    m = Mip(1)
    sites, customers = 6, 12
    demand = [rng.randint(5, 20) for _ in range(customers)]
    cap = sum(demand) // 3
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


MODELS = {"knapsack": knapsack, "setcover": setcover, "facility": facility, "binpacking": binpacking,
          "scheduling": scheduling}


def solve(p):
    s, st = ctypes.c_int(), ctypes.c_int()
    t0 = time.perf_counter()
    LIB.QLVOoptimize(p, b"", ctypes.byref(s), ctypes.byref(st))
    t = time.perf_counter() - t0
    obj, nodes = ctypes.c_double(), ctypes.c_int()
    LIB.QLVOgetdblattrib(p, OBJVAL, ctypes.byref(obj))
    LIB.QLVOgetintattrib(p, NODES, ctypes.byref(nodes))
    return obj.value, t, nodes.value


def main(names):
    LIB.QLVOinit(None)
    noop = NODE_CB(lambda prob, data: None)
    print(f"{'model':<12}{'HiGHS obj':>14}{'own obj':>14}{'HiGHS s':>10}{'own s':>10}{'nodes':>8}{'nodes/s':>10}{'ratio':>8}")
    for name in names:
        m = MODELS[name](random.Random(7))
        p = m.load()
        LIB.QLVOsetintcontrol(p, THREADS, 1)
        h_obj, h_t, _ = solve(p)
        LIB.QLVOaddcbnodelpsolved(p, noop, None, 0)
        o_obj, o_t, nodes = solve(p)
        same = "" if abs(h_obj - o_obj) <= 1e-6 * (1 + abs(h_obj)) else "  DIFFERENT OPTIMA"
        print(f"{name:<12}{h_obj:>14.6g}{o_obj:>14.6g}{h_t:>10.3f}{o_t:>10.3f}{nodes:>8}{nodes / o_t:>10.0f}"
              f"{o_t / h_t:>8.1f}{same}")
        LIB.QLVOdestroyprob(p)
    LIB.QLVOfree()


if __name__ == "__main__":
    main(sys.argv[1:] or list(MODELS))
