"""Large piecewise-linear constraints and an unbounded convex MIQP with a wide row: how long their
solves take, with no time limit.
- pwl: one constraint y = f(x) over n breakpoints, x in [0, n - 1]; f a saw of 101 levels, the same
  with a jump at every third breakpoint, or convex (a parabola); y minimised or maximised.
- miqp: min -x0 + x1^2, x0 >= 0 integer, x1 free, over one row x0 + x1 + w >= 1 with w columns of
  no cost in [0, 1]; unbounded along x0.
Prints a table of the whole optimize() call's time and the statuses, with the load average.
Run: python bench/pwl_large.py [repeats]
"""
import os
import statistics
import sys
import time

import quelvo as q

INF = 1e20


def pwl(n, shape="saw", sense=1):
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[0.0, 1.0], lb=[0.0, -INF], ub=[float(n - 1), INF])
    xs = [float(i) for i in range(n)]
    if shape == "convex":
        ys = [(x - n / 3) ** 2 / n for x in xs]
    else:
        ys = [float(i * 7919 % 101) for i in range(n)]
    if shape == "jumps":  # a second value at every third breakpoint
        xs = [v for i, x in enumerate(xs) for v in ([x, x] if i % 3 == 1 else [x])]
        ys = [v for i, y in enumerate(ys) for v in ([y, y + 50] if i % 3 == 1 else [y])]
    p.addPwlCons([0], [1], [0], xs, ys)
    p.chgObjSense(sense)
    return p


def miqp(w):
    p = q.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[-1.0, 0.0] + [0.0] * w, lb=[0.0, -INF] + [0.0] * w, ub=[INF, INF] + [1.0] * w)
    p.chgColType([0], "I")
    p.addRows("G", [1.0], start=[0], colind=list(range(w + 2)), rowcoef=[1.0] * (w + 2))
    p.chgMQObj([1], [1], [2.0])
    return p


def timed(make, repeats):
    ts = []
    for _ in range(repeats):
        p = make()
        t = time.monotonic()
        p.optimize()
        ts.append(time.monotonic() - t)
    a = p.attributes
    return statistics.median(ts), f"{a.solvestatus.name}/{a.mipstatus.name}", a.objval


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    print(f"load average at the start: {os.getloadavg()[0]:.1f}")
    print("| model | size | solve (s) | status | objective |\n|---|---|---|---|---|")
    for name, make, sizes in [
        ("pwl saw, min y", lambda n: pwl(n), (10000, 60000)),
        ("pwl saw with jumps, min y", lambda n: pwl(n, "jumps"), (10000, 60000)),
        ("pwl saw, max y", lambda n: pwl(n, sense=-1), (60000,)),
        ("pwl convex, min y", lambda n: pwl(n, "convex"), (60000,)),
        ("unbounded MIQP, columns in its row", miqp, (0, 100000)),
    ]:
        for n in sizes:
            t, st, obj = timed(lambda: make(n), repeats)
            print(f"| {name} | {n} | {t:.2f} | {st} | {obj:.6g} |", flush=True)
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
