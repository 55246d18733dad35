"""How long a nonlinear solve takes to answer a stop that comes inside a long iteration: the time
from the time limit (or the interrupt() call) to the return of nlpOptimize, on a hanging chain whose
iterations are HiGHS QP runs of seconds (qslp_hessian 2) and on electrons on a sphere, whose interior
point iterations (a dense Hessian of many formulas and its factor) take about a second, on an
objective of 124,750 formulas under no bounds (the Newton method), and on the electrons' set-up and
first evaluation (stops at 0.02 s to 0.8 s after the call).
Prints the delays (median and largest of the repeats) with the load average.
Run: python bench/nonlinear_stops.py [repeats]
"""
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from test_nonlinear_reliability import electrons, hanging_chain, pair_sum  # noqa: E402

LIMIT = 1.5
EARLY = [0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.6, 0.8]


def delay(make, how, at=LIMIT):
    p = make()
    stamp = {}
    if how == "timelimit":
        p.controls.timelimit = at
    else:
        def fire():
            stamp["at"] = time.monotonic()
            p.interrupt()
        threading.Timer(at, fire).start()
    t0 = time.monotonic()
    p.nlpOptimize()
    t1 = time.monotonic()
    return t1 - (t0 + at if how == "timelimit" else stamp["at"])


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print(f"load average at the start: {os.getloadavg()[0]:.1f}")
    print("| problem | stop | median delay (s) | largest (s) |\n|---|---|---|---|")
    for name, make in [("hanging chain n = 600, qslp_hessian 2", lambda: hanging_chain(600)),
                       ("electrons n = 300, qslp_hessian 3", lambda: electrons(300)),
                       ("pairs n = 500 (124,750 formulas), Newton method", lambda: pair_sum(500))]:
        for how in ("timelimit", "interrupt"):
            d = [delay(make, how) for _ in range(repeats)]
            print(f"| {name} | {how} | {statistics.median(d):.3f} | {max(d):.3f} |", flush=True)
    # stops while the solver is set up and evaluates its start (the Hessian's pattern of 45,000
    # formulas, the first evaluation): at 0.02 s to 0.8 s in steps
    for how in ("timelimit", "interrupt"):
        d = [delay(lambda: electrons(300), how, at) for at in EARLY for _ in range(repeats)]
        print(f"| electrons n = 300, set-up and first evaluation (stops at {EARLY[0]}-{EARLY[-1]} s) | {how} "
              f"| {statistics.median(d):.3f} | {max(d):.3f} |", flush=True)
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
