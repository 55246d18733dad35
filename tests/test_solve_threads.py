"""Every solve runs with its own problem's thread count: problems with different counts solve one after
another in one process, in either order, whether their run is on the calling thread (a small LP), on a
worker thread (a larger MIP, a QP) or on a multistart's threads. Optima worked out by hand."""
import pytest

from conftest import run_python

CHILD = """
import sys
import quelvo

def lp(threads):     # max x + y, x + 2y <= 4, x <= 2: (2, 1), 3
    p = quelvo.problem(); p.setOutputEnabled(False); p.controls.threads = threads
    x, y = p.addVariable(ub=2), p.addVariable()
    p.addConstraint(x + 2 * y <= 4); p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize(); return p.attributes.objval

def mip(threads):    # a path of 3000 binaries, no two neighbours both 1: at most every other one, 1500
    n = 3000
    p = quelvo.problem(); p.setOutputEnabled(False); p.controls.threads = threads
    x = p.addVariables(n, vartype=quelvo.binary)
    p.addConstraint(x[i] + x[i + 1] <= 1 for i in range(n - 1))
    p.setObjective(quelvo.Sum(x), sense=quelvo.maximize)
    p.optimize(); return p.attributes.objval

def qp(threads):     # sum of (x_i - i)^2 over 0 <= x_i <= 2, i = 0..3: 0 + 0 + 0 + 1
    p = quelvo.problem(); p.setOutputEnabled(False); p.controls.threads = threads
    x = p.addVariables(4, ub=2)
    p.setObjective(quelvo.Sum((x[i] - i) ** 2 for i in range(4)))
    p.optimize(); return p.attributes.objval

def multistart(threads):   # x^4 - 4x^2 + x on [-3, 3] from 8 points: its least value, at x < 0
    p = quelvo.problem(); p.setOutputEnabled(False); p.controls.threads = threads
    x = p.addVariable(lb=-3, ub=3)
    p.setObjective(x ** 4 - 4 * x ** 2 + x); p.nlpSetInitVal([x], [1.0])
    for k in range(8):
        p.msAddJob(colind=[x], initial=[-3 + 6 * k / 7], data=k)
    p.nlpOptimize(); return p.attributes.objval

for threads in map(int, sys.argv[1:]):
    print(*(round(f(threads), 6) for f in (lp, mip, qp, multistart)), flush=True)
"""

QUARTIC_LEAST = -5.444192   # at the least root of 4x^3 - 8x + 1 (-1.473)


@pytest.mark.parametrize("counts", [(1, 4, 2, 1), (4, 1, 3)])
def test_problems_with_different_thread_counts_in_one_process(counts):
    r = run_python(CHILD.replace("sys.argv[1:]", repr([str(c) for c in counts])), timeout=300)
    assert r.returncode == 0, r.stderr
    lines = [list(map(float, line.split())) for line in r.stdout.splitlines()]
    assert len(lines) == len(counts)
    for lp, mip, qp, ms in lines:
        assert (lp, mip, qp) == (3.0, 1500.0, 1.0)
        assert ms == pytest.approx(QUARTIC_LEAST, abs=1e-5)
