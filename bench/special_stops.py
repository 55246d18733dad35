"""Large piecewise-linear and general constraints: how long their solves take (the encodings keep every
row short, so that HiGHS's presolve stays near linear in their size), and how long a solve takes to
answer a time limit or an interrupt() past the moment it comes, on HiGHS's search and the library's
own (mipsearch 1).
Prints a table of solve times by size and one of delays (median and largest of the repeats) with the
load average.
Run: python bench/special_stops.py [repeats]
"""
import os
import statistics
import sys
import threading
import time

import quelvo as q

INF = 1e20


def maximum(n, kind=0):
    """y = max (kind 0) or min (1) of n integer columns in [0, j mod 97]; and (2) / or (3) of n binaries."""
    p = q.problem()
    p.setOutputEnabled(False)
    binary = kind in (2, 3)
    ub = [1.0] * n if binary else [float(i % 97) for i in range(n)]
    p.addCols(objcoef=[0.0] * (n + 1), lb=[0.0] * (n + 1), ub=ub + [1.0 if binary else INF])
    p.chgColType(list(range(n + 1)), ("B" if binary else "I") * n + ("B" if binary else "C"))
    p.addGenCons([kind], [n], [0], list(range(n)), [0], [])
    # columns pushed up (max, or) or down (min, and) against the resultant's cost
    push = -0.001 if kind in (0, 3) else 0.001
    p.chgObj(list(range(n + 1)), [push * (i % 7) for i in range(n)] + [1.0 if kind in (0, 2) else -1.0])
    return p


def pwl(n):
    """y = a piecewise-linear function of x over n breakpoints (a saw of 101 levels), min 0.3 x + y."""
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[0.3, 1.0], lb=[0.0, -INF], ub=[float(n - 1), INF])
    p.addPwlCons([0], [1], [0], [float(i) for i in range(n)], [float(i * 7919 % 101) for i in range(n)])
    return p


def solve_time(make):
    p = make()
    t = time.monotonic()
    p.optimize()
    return time.monotonic() - t, p.attributes.solvestatus.name


def delay(make, how, search, at):
    p = make()
    p.setControl("mipsearch", search)
    stamp = {}
    if how == "timelimit":
        p.controls.timelimit = at
    else:
        def fire():
            stamp["at"] = time.monotonic()
            p.interrupt()
        threading.Timer(at, fire).start()
    t0 = time.monotonic()
    p.optimize()
    t1 = time.monotonic()
    assert p.attributes.solvestatus == q.enums.SolveStatus.STOPPED, p.attributes.solvestatus
    return t1 - (t0 + at if how == "timelimit" else stamp["at"])


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print(f"load average at the start: {os.getloadavg()[0]:.1f}")
    print("| constraint | size | solve (s) | status |\n|---|---|---|---|")
    for name, make, sizes in [("max", maximum, (4000, 16000, 64000)),
                              ("and", lambda n: maximum(n, 2), (16000, 64000)),
                              ("or", lambda n: maximum(n, 3), (16000, 64000)),
                              ("pwl", pwl, (8000, 32000, 200000))]:
        for n in sizes:
            t, st = solve_time(lambda: make(n))
            print(f"| {name} | {n} | {t:.2f} | {st} |", flush=True)
    print("\n| constraint | search | stop | at (s) | median delay (s) | largest (s) |\n|---|---|---|---|---|---|")
    for name, make in [("max of 64,000", lambda: maximum(64000)), ("pwl of 200,000", lambda: pwl(200000))]:
        for search in (0, 1):
            for how in ("timelimit", "interrupt"):
                for at in (0.5, 2.0):
                    d = [delay(make, how, search, at) for _ in range(repeats)]
                    print(f"| {name} | {'own' if search else 'HiGHS'} | {how} | {at} | {statistics.median(d):.3f} "
                          f"| {max(d):.3f} |", flush=True)
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
