"""The own search stopped by a time limit: are the incumbents it announced still the answer, and do
the points meet their rows?

Instances of ../shared/instances/mip with continuous columns; each solve in a fresh child process
with one thread, intsol and optnode registered (the search runs for the node callback), at each time
limit. Per instance and limit: the points intsol announced, the status, whether the answer is the
best announced point (lost: an announced point and no answer, or a worse one), and the most any
row of an announced or reported point is off (over max(1, |side|)).

    python bench/search_stops.py                         # gesa2, bell5, pp08aCUTS, vpm2, rgn
    python bench/search_stops.py --limits 0.3 1 5 gesa2  # some limits, some instances
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
MIPDIR = HERE.parent.parent / "shared" / "instances" / "mip"
LIMITS = [0.3, 0.5, 1, 2, 3, 5]


def excess(p, x):
    """The most a row is off at x, over max(1, |side|)."""
    start, ind, val = (np.asarray(a) for a in p.getRows())
    rows = np.repeat(np.arange(len(start) - 1), np.diff(start))
    act = np.bincount(rows, weights=val * np.asarray(x, float)[ind.astype(int)], minlength=len(start) - 1)
    rhs, kinds, rng = np.array(p.getRHS()), np.array(list(p.getRowType())), np.array(p.getRHSRange())
    up = np.where(np.isin(kinds, ["L", "E", "R"]), rhs, np.inf)
    lo = np.where(np.isin(kinds, ["G", "E"]), rhs, np.where(kinds == "R", rhs - rng, -np.inf))
    off = np.maximum((act - up) / np.maximum(1, np.abs(np.where(np.isfinite(up), up, 0))),
                     (lo - act) / np.maximum(1, np.abs(np.where(np.isfinite(lo), lo, 0))))
    return float(max(0.0, off.max(initial=0.0)))


def one(name, limit):
    import quelvo
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.readProb(str(MIPDIR / f"{name}.mps"))
    p.controls.threads = 1
    p.controls.timelimit = limit
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(list(prob.getCallbackSolution())), None)
    p.addOptnodeCallback(lambda prob, data: None, None)
    status = p.optimize()
    a = p.attributes
    have = a.solstatus in (quelvo.enums.SolStatus.OPTIMAL, quelvo.enums.SolStatus.FEASIBLE)
    best = min((p.calcObjective(x) for x in seen), default=None)
    lost = best is not None and (not have or a.objval > best + 1e-9 * max(1, abs(best)))
    worst = max([excess(p, x) for x in seen] + ([excess(p, p.getSolution())] if have else []), default=0.0)
    return dict(announced=len(seen), status=status[0].name, solution=have, lost=lost, worst=worst)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("names", nargs="*", default=["gesa2", "bell5", "pp08aCUTS", "vpm2", "rgn"])
    ap.add_argument("--limits", nargs="*", type=float, default=LIMITS)
    ap.add_argument("--one", nargs=2)
    args = ap.parse_args()
    if args.one:
        print(json.dumps(one(args.one[0], float(args.one[1]))))
        return
    print(f"load average at the start: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
    print("| instance | limit s | announced | status | solution | lost | worst row off |")
    print("|---|---|---|---|---|---|---|")
    lost = runs = 0
    for name in args.names:
        for limit in args.limits:
            out = subprocess.run([sys.executable, __file__, "--one", name, str(limit)], capture_output=True, text=True)
            if out.returncode:
                print(f"| {name} | {limit} | error: {out.stderr.strip().splitlines()[-1]} | | | | |")
                continue
            r = json.loads(out.stdout.strip().splitlines()[-1])
            runs += 1
            lost += r["lost"]
            print(f"| {name} | {limit} | {r['announced']} | {r['status']} | {'yes' if r['solution'] else 'no'} | "
                  f"{'LOST' if r['lost'] else 'no'} | {r['worst']:.1e} |", flush=True)
    print(f"\n{lost} of {runs} solves lost an announced incumbent.")
    print(f"load average at the end: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
