"""Limits reach every solver: lpiterlimit stops HiGHS's QP solver (asked for by the flag "d"), bariterlimit
its interior point method, and a time limit stops a QP whose iterations take seconds each (HiGHS's QP solver checks its
clock only between them). A stopped solve keeps a point only when it passes the feasibility check."""
import time

import numpy as np
import pytest

import quelvo
from conftest import run_python
from quelvo.enums import SolStatus, SolveStatus, StopType


def box_qp(n=1000, m=5, seed=1):
    """min sum(d_i x_i^2) + c.x over 0 <= x <= 1 and m dense rows A x <= 0.3 A 1: hundreds of active-set
    iterations; with A, its right-hand sides."""
    rng = np.random.default_rng(seed)
    c, A, d = rng.uniform(-1, 1, n), rng.uniform(0, 1, (m, n)), rng.uniform(0.005, 0.05, n)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, ub=1)
    b = 0.3 * A.sum(1)
    p.addRows(["L"] * m, b, None, np.arange(0, m * n + 1, n, dtype=np.int64), np.tile(np.arange(n, dtype=np.int32), m),
              A.ravel())
    p.setObjective(quelvo.Sum(d[i] * x[i] ** 2 for i in range(n)) + quelvo.Dot(c, x))
    return p, A, b


def test_lpiterlimit_stops_the_qp_solver():
    # "d": HiGHS's QP solver (by default this model would go to the interior point method first)
    p, A, b = box_qp()
    assert p.optimize("d") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    p.controls.lpiterlimit = 20
    status, sol = p.optimize("d")
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.ITERLIMIT)
    if sol != SolStatus.NOTFOUND:   # a point is kept only when it is feasible
        x = np.array(p.getSolution())
        assert x.min() >= -1e-6 and x.max() <= 1 + 1e-6 and (A @ x <= b + 1e-6).all()


def test_bariterlimit_stops_the_interior_point_method():
    # min x + y with x + 2y >= 2, 2x + y >= 2, 0 <= x, y: the interior point method needs several iterations
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(), p.addVariable()
    p.addConstraint(x + 2 * y >= 2, 2 * x + y >= 2)
    p.setObjective(x + y)
    assert p.optimize("b") == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(4 / 3)
    p.controls.bariterlimit = 1
    status, _ = p.optimize("b")
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.ITERLIMIT)


# 3,900 free columns and 5 dense rows: the QP solver's first iteration alone takes tens of seconds.
SLOW_QP = """
import time
import numpy as np
import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType
n, m = 3900, 5
rng = np.random.default_rng(1)
c, A, d = rng.uniform(-1, 1, n), rng.uniform(0, 1, (m, n)), rng.uniform(0.005, 0.05, n)
p = quelvo.problem(); p.setOutputEnabled(False)
x = p.addVariables(n, lb=-1e20)
p.addRows(["L"] * m, 0.3 * A.sum(1), None, np.arange(0, m * n + 1, n, dtype=np.int64),
          np.tile(np.arange(n, dtype=np.int32), m), A.ravel())
p.setObjective(quelvo.Sum(d[i] * x[i] ** 2 for i in range(n)) + quelvo.Dot(c, x))
p.controls.timelimit = 0.5
t0 = time.monotonic()
status, sol = p.optimize("d")  # HiGHS's QP solver (the interior point method answers this one at once)
print(round(time.monotonic() - t0, 3), status == SolveStatus.STOPPED, p.attributes.stopstatus == StopType.TIMELIMIT,
      sol == SolStatus.NOTFOUND, flush=True)
"""


def test_a_time_limit_stops_a_qp_solve_whose_iterations_take_seconds():
    r = run_python(SLOW_QP, timeout=120)
    assert r.returncode == 0, r.stderr
    took, *flags = r.stdout.split()
    assert flags == ["True", "True", "True"]
    assert float(took) < 5   # the QP solver alone runs on for tens of seconds
