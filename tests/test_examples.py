"""The programs in examples/ run to their end, each in a fresh interpreter, and print the right answers
where an answer is known independently."""
import itertools
import math
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def run(name, *args):
    out = subprocess.run([sys.executable, str(EXAMPLES / name), *args], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout


def shortest_tour(points):
    """Held-Karp: the length of the shortest round trip through the points."""
    n = len(points)
    d = [[math.dist(a, b) for b in points] for a in points]
    best = {(1 << j, j): d[0][j] for j in range(1, n)}
    for size in range(2, n):
        for subset in itertools.combinations(range(1, n), size):
            mask = sum(1 << j for j in subset)
            for j in subset:
                best[mask, j] = min(best[mask ^ (1 << j), k] + d[k][j] for k in subset if k != j)
    full = (1 << n) - 2
    return min(best[full, j] + d[j][0] for j in range(1, n))


@pytest.mark.parametrize("name", sorted(p.name for p in EXAMPLES.glob("*.py")))
def test_every_example_runs(name):
    out = run(name)
    if name != "demo.py":
        assert "COMPLETED" in out


def test_the_tour_is_the_shortest():
    rng = np.random.default_rng(11)          # the towns of examples/tour_cuts.py
    town = rng.uniform(0, 100, size=(12, 2))
    length = float(re.search(r"length ([0-9.]+)", run("tour_cuts.py")).group(1))
    assert length == pytest.approx(shortest_tour(town), abs=2e-3)


def test_the_die_has_the_largest_entropy_of_its_mean():
    # p_i ~ r^i with mean 4.5: r solves sum (i - 4.5) r^i = 0 (bisection)
    lo, hi = 1.0, 3.0
    for _ in range(100):
        r = (lo + hi) / 2
        lo, hi = (r, hi) if sum((i - 4.5) * r ** i for i in range(1, 7)) < 0 else (lo, r)
    ratios = [float(x) for x in run("nonlinear.py").split("neighbours:")[1].split()]
    assert ratios == pytest.approx([r] * 5, rel=1e-4)


def test_the_plan_read_from_its_file_reaches_its_optimum():
    from scipy.optimize import linprog
    # examples/plan.mps by enumeration: each set of at most two products made, an LP of their amounts
    margin, setup = np.array([30, 25, 40]), np.array([200, 150, 300])
    use = np.array([[2, 1, 3], [1, 2, 2], [3, 2, 4]])          # milling, lathe, material per unit
    best = 0.0
    for made in itertools.chain.from_iterable(itertools.combinations(range(3), k) for k in (1, 2)):
        bounds = [(0, None) if j in made else (0, 0) for j in range(3)]
        lp = linprog(-margin, A_ub=use, b_ub=[60, 50, 90], bounds=bounds)
        best = max(best, -lp.fun - setup[list(made)].sum())
    out = run("read_mps.py")
    assert "MIP status: OPTIMAL" in out
    assert float(re.search(r"objective: ([-0-9.e]+)", out).group(1)) == pytest.approx(best)
