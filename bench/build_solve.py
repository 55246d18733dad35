"""Build with operators and solve, one model per process: facility location (built and
added only: its cone rows are quadratic), p-median with a 1-second solve, and a knapsack
of 100,000 items. Per phase: creating the variables, building the expressions, adding
them to the problem, the hand-off to HiGHS (the solve's wall time less the solver's own run time), reading the
solution back, and the peak RSS.

    python bench/build_solve.py            # every model
    python bench/build_solve.py fac-25     # one of: fac-25 fac-50 pmedian-320 knapsack-100000
"""
import random
import resource
import subprocess
import sys
import time

MODELS = ["fac-25", "fac-50", "pmedian-320", "knapsack-100000"]


class Phases:
    def __init__(self):
        self.t = {"vars": 0.0, "build": 0.0, "add": 0.0, "handoff": None, "readback": None}

    def timed(self, phase, fn, *args, **kwargs):
        t0 = time.perf_counter()
        r = fn(*args, **kwargs)
        self.t[phase] = (self.t[phase] or 0.0) + time.perf_counter() - t0
        return r


def total(terms):
    import quelvo
    return quelvo.Sum(terms)


def facility(n, ph):
    import quelvo
    G = F = n
    M = 2 * 2 ** 0.5
    p = quelvo.problem(name=f"fac-{n}")
    p.setOutputEnabled(False)
    pts = [(i, j) for i in range(G + 1) for j in range(G + 1)]
    add = lambda **kw: p.addVariable(**kw)
    y = ph.timed("vars", lambda: {(f, k): add(lb=0, ub=1) for f in range(F) for k in (1, 2)})
    d = ph.timed("vars", lambda: add(lb=-quelvo.infinity))
    z = ph.timed("vars", lambda: {(i, j, f): add(vartype=quelvo.binary) for (i, j) in pts for f in range(F)})
    s = ph.timed("vars", lambda: {(i, j, f): add() for (i, j) in pts for f in range(F)})
    r1 = ph.timed("vars", lambda: {(i, j, f): add(lb=-quelvo.infinity) for (i, j) in pts for f in range(F)})
    r2 = ph.timed("vars", lambda: {(i, j, f): add(lb=-quelvo.infinity) for (i, j) in pts for f in range(F)})
    cons = ph.timed("build", lambda: (
        [total(z[i, j, f] for f in range(F)) == 1 for (i, j) in pts]
        + [s[i, j, f] == d + M * (1 - z[i, j, f]) for (i, j) in pts for f in range(F)]
        + [r1[i, j, f] == i / G - y[f, 1] for (i, j) in pts for f in range(F)]
        + [r2[i, j, f] == j / G - y[f, 2] for (i, j) in pts for f in range(F)]
        + [r1[i, j, f] ** 2 + r2[i, j, f] ** 2 <= s[i, j, f] ** 2 for (i, j) in pts for f in range(F)]))
    ph.timed("add", p.addConstraint, cons)
    ph.timed("add", p.setObjective, d)
    return p, None


def pmedian(n, ph):
    import quelvo
    rnd = random.Random(10)
    locations, facilities = 100, 10
    cust = [rnd.randrange(locations) for _ in range(n)]
    p = quelvo.problem(name=f"pmedian-{n}")
    p.setOutputEnabled(False)
    x = ph.timed("vars", lambda: {(i, j): p.addVariable(ub=1) for i in range(n) for j in range(locations)})
    y = ph.timed("vars", lambda: [p.addVariable(vartype=quelvo.binary) for _ in range(locations)])
    cons = ph.timed("build", lambda: (
        [total(x[i, j] for j in range(locations)) == 1 for i in range(n)]
        + [x[i, j] <= y[j] for i in range(n) for j in range(locations)]
        + [total(y) == facilities]))
    obj = ph.timed("build", total, (abs(cust[i] - j) * x[i, j] for i in range(n) for j in range(locations)))
    ph.timed("add", p.addConstraint, cons)
    ph.timed("add", p.setObjective, obj)
    p.controls.timelimit = 1.0
    return p, list(x.values())


def knapsack(n, ph):
    import quelvo
    rnd = random.Random(7)
    w = [rnd.randint(10, 100) for _ in range(n)]
    v = [wi + rnd.randint(-5, 5) for wi in w]
    p = quelvo.problem(name=f"knapsack-{n}")
    p.setOutputEnabled(False)
    x = ph.timed("vars", lambda: [p.addVariable(vartype=quelvo.binary) for _ in range(n)])
    cap = ph.timed("build", lambda: total(wi * xi for wi, xi in zip(w, x)) <= sum(w) // 2)
    obj = ph.timed("build", total, (vi * xi for vi, xi in zip(v, x)))
    ph.timed("add", p.addConstraint, cap)
    ph.timed("add", p.setObjective, obj, sense=quelvo.maximize)
    # HiGHS's presolve spends minutes on a single 100,000-item row; the bench measures
    # the road to the solver and back, so it solves without it.
    p.controls.presolve = 0
    p.controls.timelimit = 10.0
    return p, x


def run_one(name):
    kind, size = name.rsplit("-", 1)
    ph = Phases()
    build = {"fac": facility, "pmedian": pmedian, "knapsack": knapsack}[kind]
    p, vars_ = build(int(size), ph)
    if vars_ is not None:
        t0 = time.perf_counter()
        p.optimize()
        wall = time.perf_counter() - t0
        ph.t["handoff"] = wall - p.attributes.solvetime
        ph.timed("readback", p.getSolution, vars_)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    t = ph.t
    fmt = lambda v: "   -   " if v is None else f"{v:7.3f}"
    ratio = "" if t["handoff"] is None else f"  hand-off/build {100 * t['handoff'] / t['build']:5.1f} %"
    print(f"{name:16s} vars {fmt(t['vars'])} s  build {fmt(t['build'])} s  add {fmt(t['add'])} s  hand-off {fmt(t['handoff'])} s  "
          f"read-back {fmt(t['readback'])} s  peak RSS {peak:7.1f} MiB  rows {p.attributes.rows} "
          f"cols {p.attributes.cols}{ratio}", flush=True)


if __name__ == "__main__":
    names = sys.argv[1:] or MODELS
    if len(names) == 1:
        run_one(names[0])
    else:
        for n in names:
            subprocess.run([sys.executable, __file__, n], check=True)
