"""Convex QPs whose rows come with nearly parallel copies.

A feasible convex QP (42 columns scaled by 10^U(-3, 3), 42 rows) whose rows come with nearly parallel
copies (an entry moved by 1e-9..1e-3 of the row, through the same point): HiGHS's QP solver and the
dual simplex on its rows and bounds called it infeasible, and that verdict was taken. The point it
was built about meets every row and bound, checked here in exact rationals, so the QP may not be
called infeasible; whatever point is given meets the rows, and an optimal one is no worse than it.

A QP of 12 columns and 12 rows (columns scaled by 10^U(-3, 3), rows with copies 1e-9..1e-6 apart):
HiGHS's QP solver, asked for first (flag d), corrupted the heap on it and glibc aborted the process.
Solved in a child process, it ends normally."""
import json
import math
import os
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest

import quelvo
from test_solve_qp_checked import row_sides

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data", "qp_near_copies_feasible.npz")
HEAP = os.path.join(HERE, "data", "qp_near_copies_heap.npz")


def case(path=DATA):
    return dict(np.load(path))


def load(d):
    """The QP as saved: objective 1/2 x'Px + q'x, each Hessian triplet (i, j, v) standing for v at
    (i, j) and (j, i); rows rlo <= Ax <= rup."""
    types, rhs, rng = row_sides(d["rlo"], d["rup"])
    A = d["A"]
    starts, rows, vals = [0], [], []
    for j in range(A.shape[1]):
        nz = np.flatnonzero(A[:, j])
        rows += list(nz)
        vals += list(A[nz, j])
        starts.append(len(rows))
    inf = quelvo.infinity
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", types, rhs, rng, d["q"], np.array(starts, np.int64), None, np.array(rows, np.int64),
             np.array(vals, float), np.where(np.isinf(d["clo"]), -inf, d["clo"]),
             np.where(np.isinf(d["cup"]), inf, d["cup"]), d["qrow"].astype(np.int64), d["qcol"].astype(np.int64),
             d["qval"])
    return p


def objective(d, x):
    P = np.zeros((len(x), len(x)))
    for i, j, v in zip(d["qrow"], d["qcol"], d["qval"]):
        P[i, j] += v
        if i != j:
            P[j, i] += v
    return 0.5 * x @ P @ x + d["q"] @ x


def worst_violation(d, x):
    """The largest violation of a row or bound at x, relative to 1 + |side|, in floating point."""
    w = 0.0
    for v, lo, up in ((d["A"] @ x, d["rlo"], d["rup"]), (x, d["clo"], d["cup"])):
        for vi, li, ui in zip(v, lo, up):
            if math.isfinite(li):
                w = max(w, (li - vi) / (1 + abs(li)))
            if math.isfinite(ui):
                w = max(w, (vi - ui) / (1 + abs(ui)))
    return w


def exact_violation(d, xs):
    """The largest violation at xs in exact rationals: of a row relative to 1 + |side|, of a bound
    absolute."""
    x = [Fraction(float(v)) for v in xs]
    worst = Fraction(0)
    for row, lo, up in zip(d["A"], d["rlo"], d["rup"]):
        ax = sum((Fraction(float(a)) * xj for a, xj in zip(row, x) if a != 0), Fraction(0))
        if math.isfinite(lo):
            worst = max(worst, (Fraction(float(lo)) - ax) / (1 + abs(Fraction(float(lo)))))
        if math.isfinite(up):
            worst = max(worst, (ax - Fraction(float(up))) / (1 + abs(Fraction(float(up)))))
    for xj, lo, up in zip(x, d["clo"], d["cup"]):
        if math.isfinite(lo):
            worst = max(worst, Fraction(float(lo)) - xj)
        if math.isfinite(up):
            worst = max(worst, xj - Fraction(float(up)))
    return worst


def answered_optimal(d, flags):
    """Solves d under flags, asks for an OPTIMAL claim at a point feasible within 1e-6, and gives the
    objective there and at the point d was built about."""
    p = load(d)
    status = p.optimize(flags)
    assert status[1].name == "OPTIMAL"
    x = np.array(p.getSolution())
    assert worst_violation(d, x) <= 1e-6
    return objective(d, x), objective(d, d["xs"])


def test_the_point_it_was_built_about_meets_every_row_in_exact_rationals():
    d = case()
    assert exact_violation(d, d["xs"]) <= Fraction(1, 10**13)


@pytest.mark.parametrize("flags", ["", "d"])
def test_a_feasible_qp_of_nearly_parallel_rows_is_not_called_infeasible(flags):
    d = case()
    p = load(d)
    status = p.optimize(flags)
    assert status[1].name != "INFEASIBLE"
    assert status[1].name in ("OPTIMAL", "FEASIBLE", "NOTFOUND")
    if status[1].name != "NOTFOUND":
        x = np.array(p.getSolution())
        assert worst_violation(d, x) <= 1e-6
        if status[1].name == "OPTIMAL":
            best = objective(d, d["xs"])
            assert objective(d, x) <= best + 1e-6 * max(1.0, abs(best))


# Solves a saved QP with the flags given, prints the statuses and the point (JSON).
CHILD = r'''
import json, sys
sys.path.insert(0, sys.argv[1])
from test_solve_qp_near_copies_verdicts import case, load
p = load(case(sys.argv[2]))
st = p.optimize(sys.argv[3])
out = {"status": [s.name for s in st]}
if st[1].name in ("OPTIMAL", "FEASIBLE"):
    out["x"] = list(p.getSolution())
print(json.dumps(out))
'''


@pytest.mark.parametrize("flags", ["d", ""])
def test_nearly_parallel_rows_end_normally_and_answered(flags):
    cp = subprocess.run([sys.executable, "-c", CHILD, HERE, HEAP, flags], capture_output=True, text=True, timeout=300)
    assert cp.returncode == 0, cp.stderr[-2000:]
    out = json.loads(cp.stdout.strip().splitlines()[-1])
    assert out["status"][1] in ("OPTIMAL", "FEASIBLE", "NOTFOUND")
    if "x" in out:
        d = case(HEAP)
        x = np.array(out["x"])
        assert worst_violation(d, x) <= 1e-6
        if out["status"][1] == "OPTIMAL":
            best = objective(d, d["xs"])
            assert worst_violation(d, d["xs"]) <= 1e-12
            assert objective(d, x) <= best + 1e-6 * max(1.0, abs(best))
