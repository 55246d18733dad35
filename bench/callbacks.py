"""Solve callbacks: what an empty Python callback costs per firing, what callbacks cost a MIP
solve, and how fast an interrupt from another thread ends a solve.

Cost per firing: four empty callables registered on one kind (lplog during a long LP, miplog
during a MIP), each noting the time it is called. The gap between two consecutive ones is one
whole firing minus the empty callable's own body: the trampoline's way out of the first, the
library's step to the next registration and the way in of the second (GIL, temporary problem,
arguments). Medians over the runs: the gap after the first callable of each firing (the first
firing since the solver's work, with cold caches) apart from the gaps after the others.

Slowdown: a MIP solved with no callback and with an empty intsol and an empty miplog callback,
alternately, with one HiGHS thread; the best CPU time of each (CPU time: the machine may be shared).

Interrupt latency: `interrupt()` from a second thread (a) as the solve call starts (repeated
until the solve ends: a request made before the call has begun has no solve to stop) and (b)
0.3 to 1.5 s into a long LP and a long MIP (one request per run, median and maximum); the time
until `optimize` returns, and that the solve stopped. (c) The same 0.3 to 1.5 s into an LP of
200,000 columns and 25 dense rows, all of it inside HiGHS's presolve, which does not poll for
interrupts (with --quick: 100,000 columns). (d) 0.02 to 0.3 s into the solve of that LP (5 million
nonzeros), loaded whole or added by rows: the model is built for HiGHS and handed over then.

    python bench/callbacks.py            # everything (about a minute)
    python bench/callbacks.py --quick    # fewer repetitions
"""
import random
import statistics
import sys
import threading
import time

import quelvo
from quelvo import enums

QUICK = "--quick" in sys.argv
REPS = 2 if QUICK else 5
DELAYS = (0.3, 0.9, 1.5) if QUICK else (0.3, 0.6, 0.9, 1.2, 1.5)
EARLY = (0.02, 0.1, 0.18, 0.26) if QUICK else (0.02, 0.06, 0.1, 0.14, 0.18, 0.22, 0.26, 0.3)


def long_lp(n=2500, seed=5):
    """A covering LP (min c.x, A x >= 1, x >= 0) with 8 random nonzeros per row."""
    rnd = random.Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n)
    for _ in range(n):
        cols = rnd.sample(range(n), 8)
        p.addConstraint(quelvo.Sum(rnd.uniform(1, 10) * x[j] for j in cols) >= rnd.uniform(1, 10))
    p.setObjective(quelvo.Sum(rnd.uniform(1, 5) * x[j] for j in range(n)))
    p.controls.threads = 1
    p.controls.presolve = 0
    return p


def market_split(seed=1, m=4, n=30, timelimit=120):
    """Equality knapsacks with slacks: hard for branch and bound."""
    rnd = random.Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    dev = []
    for _ in range(m):
        a = [rnd.randrange(100) for _ in range(n)]
        sp, sm = p.addVariable(), p.addVariable()
        dev += [sp, sm]
        p.addConstraint(quelvo.Sum(a[j] * x[j] for j in range(n)) + sp - sm == sum(a) // 2)
    p.setObjective(quelvo.Sum(dev))
    p.controls.timelimit = timelimit
    p.controls.threads = 1
    return p


def dense_lp(n, m=25, seed=1):
    """min c.x, A x >= b with every row dense over n columns in [0, 10]: seconds of presolve."""
    import numpy as np
    rng = np.random.default_rng(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadLP("dense", ["G"] * m, rng.uniform(n, 2 * n, m), None, rng.uniform(1, 5, n),
             np.arange(0, (n + 1) * m, m, dtype=np.int64), None, np.tile(np.arange(m, dtype=np.int32), n),
             rng.uniform(1, 10, n * m), np.zeros(n), np.full(n, 10.0))
    return p


def dense_rows_lp(n, m=25, seed=1):
    """The same LP, its rows added by addRows: the solve builds the column-wise matrix itself."""
    import numpy as np
    rng = np.random.default_rng(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addVariables(n, lb=0, ub=10)
    p.chgObj(range(n), rng.uniform(1, 5, n))
    p.addRows(["G"] * m, rng.uniform(n, 2 * n, m), None, np.arange(0, m * n, n, dtype=np.int64),
              np.tile(np.arange(n, dtype=np.int32), m), rng.uniform(1, 10, n * m))
    return p


def firing_cost(make, kind, k=4):
    """Median gaps (µs) between consecutive empty callables of one kind: after the first of a
    firing (caches cold from the solver's work since the last firing) and after the others."""
    first, later = [], []
    clock = time.perf_counter_ns
    for _ in range(REPS):
        p = make()
        marks = [[] for _ in range(k)]
        for i in range(k):
            getattr(p, f"add{kind}Callback")(lambda prob, data, m=marks[i]: m.append(clock()), None, k - i)
        p.optimize()
        for i in range(k - 1):
            (first if i == 0 else later).extend((s - e) / 1000 for e, s in zip(marks[i], marks[i + 1]))
    return statistics.median(later), statistics.median(first), len(first)


def mip_slowdown():
    times = {False: [], True: []}
    fired = []
    for _ in range(REPS):
        for with_cbs in (False, True):
            p = market_split(n=24)
            if with_cbs:
                fired.clear()
                p.addIntsolCallback(lambda prob, data: fired.append(1))
                p.addMiplogCallback(lambda prob, data: fired.append(1))
            t = time.process_time()  # CPU time of the process (HiGHS runs one thread, on a worker)
            p.optimize()
            times[with_cbs].append(time.process_time() - t)
    a, b = min(times[False]), min(times[True])
    return a, b, (b / a - 1) * 100, len(fired)


def interrupt_latency(make, delay):
    """Seconds from interrupt() to optimize's return, and the solve status."""
    p = make()
    started = threading.Event()
    out = {}

    def solve():
        started.set()
        out["status"] = p.optimize()[0]
        out["end"] = time.perf_counter()

    t = threading.Thread(target=solve)
    t.start()
    started.wait()
    if delay:
        time.sleep(delay)
        at = time.perf_counter()
        p.interrupt()
    else:
        # as the call starts: a request that comes before the library has taken the problem is
        # dropped (no solve to stop), so it is repeated until the solve ends
        at = time.perf_counter()
        while t.is_alive():
            p.interrupt()
            time.sleep(0.0002)
    t.join()
    return out["end"] - at, out["status"]


def main():
    rows = []
    for name, make, kind in (("lplog", lambda: long_lp(), "Lplog"), ("miplog", lambda: market_split(n=26), "Miplog")):
        warm, cold, n = firing_cost(make, kind)
        rows.append((f"empty {name} callback, cost per firing", f"{warm:.2f} µs", f"median, {n} firings"))
        rows.append((f"  the same, first callback of a firing", f"{cold:.2f} µs", "caches cold after HiGHS's work"))
    base, cbs, pct, fired = mip_slowdown()
    rows.append(("MIP with intsol + miplog callbacks", f"{pct:+.1f} %",
                 f"CPU {base:.2f} s -> {cbs:.2f} s, {fired} firings per solve"))
    dense = 100_000 if QUICK else 200_000
    for what, make in (("an LP", lambda: long_lp(4000)), ("a MIP", lambda: market_split(n=36)),
                       ("a dense LP's presolve", lambda: dense_lp(dense))):
        if "presolve" not in what:
            lat, status = interrupt_latency(make, 0)
            rows.append((f"interrupt as {what} starts", f"{lat * 1000:.1f} ms", enums.SolveStatus(status).name))
        runs = [interrupt_latency(make, d) for d in (DELAYS if "presolve" not in what else DELAYS[:3])]
        lats = sorted(r[0] * 1000 for r in runs)
        stopped = sum(r[1] == enums.SolveStatus.STOPPED for r in runs)
        rows.append((f"interrupt while {what} runs", f"{statistics.median(lats):.1f} ms",
                     f"max {lats[-1]:.1f} ms; {stopped}/{len(runs)} stopped; {len(runs)} requests 0.3-1.5 s in"))
    # (d) the first 0.3 s of a solve of 5 million nonzeros: the model built for HiGHS and handed over
    for what, make in (("loaded", lambda: dense_lp(200_000)), ("added by rows", lambda: dense_rows_lp(200_000))):
        runs = [interrupt_latency(make, d) for d in EARLY]
        lats = sorted(r[0] * 1000 for r in runs)
        stopped = sum(r[1] == enums.SolveStatus.STOPPED for r in runs)
        rows.append((f"interrupt in the first 0.3 s, 5M nonzeros {what}", f"{statistics.median(lats):.1f} ms",
                     f"max {lats[-1]:.1f} ms; {stopped}/{len(runs)} stopped; requests {EARLY[0]}-{EARLY[-1]} s in"))
    w = [max(len(r[k]) for r in rows) for k in range(3)]
    print(f"{'measure'.ljust(w[0])}  {'value'.rjust(w[1])}  note")
    for r in rows:
        print(f"{r[0].ljust(w[0])}  {r[1].rjust(w[1])}  {r[2]}")


if __name__ == "__main__":
    main()
