"""Stops and callbacks reach both methods of a convex QP. HiGHS's QP solver polls for no stop: a
long run of it goes to a worker thread, which interrupt() from another thread, Ctrl-C and checktime
(fired by the thread that waits for it) leave alone; a short run's stop keeps its own status. The
library's interior point method fires barlog, bariteration and checktime as HiGHS's barrier does on
LPs, and stops when one asks. Iteration limits stop either method with ITERLIMIT, never OPTIMAL."""
import os
import sys

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_solve_qp_checked import load, portfolio, projected_gradient, torsion  # noqa: E402

TESTS = os.path.dirname(os.path.abspath(__file__))

# A portfolio QP HiGHS's QP solver cycles on (22 columns), with 5,000 rows x_i + x_j <= 2 that never
# hold (x <= 0.6): asked first (flag d), HiGHS's QP solver runs about 500,000 iterations (10 s and
# more) before it hands over. A stop after 0.5 s must end the solve soon, with the stop's status.
CYCLING_QP = """
import os, signal, sys, threading, time
import numpy as np
import scipy.sparse as sp
sys.path.insert(0, {tests!r})
import quelvo
from test_solve_qp_stops import cycling_with_rows
from test_solve_qp_checked import load
signal.signal(signal.SIGINT, signal.default_int_handler)
p = load(*cycling_with_rows())
p.controls.timelimit = 120
stop = {stop!r}
fired = []
if stop == "checktime":
    t0 = time.monotonic()
    def check(prob, data):
        fired.append(1)
        if time.monotonic() - t0 > 0.5:
            prob.interrupt()
    p.addCheckTimeCallback(check)
else:
    threading.Timer(0.5, p.interrupt if stop == "interrupt" else lambda: os.kill(os.getpid(), signal.SIGINT)).start()
t0 = time.monotonic()
status, sol = p.optimize("d")
print(round(time.monotonic() - t0, 3), status.name, sol.name, quelvo.enums.StopType(p.attributes.stopstatus).name,
      p.attributes.bariter, len(fired), flush=True)
"""


def cycling_with_rows(rows=5000):
    P, q, A, rlo, rup, lo, up = portfolio(100003)
    import scipy.sparse as sp
    rng = np.random.default_rng(0)
    n = len(q)
    pairs = np.array([rng.choice(n, 2, replace=False) for _ in range(rows)])
    B = sp.csr_matrix((np.ones(2 * rows), (np.repeat(np.arange(rows), 2), pairs.ravel())), shape=(rows, n))
    return (P, q, sp.vstack([A, B]).tocsc(), np.concatenate([rlo, np.full(rows, -np.inf)]),
            np.concatenate([rup, np.full(rows, 2.0)]), lo, up)


@pytest.mark.parametrize("stop, reason, fired", [("interrupt", "USER", False), ("ctrl-c", "CTRLC", False),
                                                 ("checktime", "USER", True)])
def test_a_stop_reaches_highs_qp_solver(stop, reason, fired):
    from conftest import run_python
    r = run_python(CYCLING_QP.format(tests=TESTS, stop=stop), timeout=180)
    assert r.returncode == 0, r.stderr
    took, status, sol, why, bariter, calls = r.stdout.split()
    assert (status, why, bariter) == ("STOPPED", reason, "0")  # the interior point method never ran
    assert sol != "OPTIMAL"
    assert (int(calls) > 0) == fired
    assert float(took) < 5.0  # HiGHS's run alone takes 10 s and more


# The portfolio alone: HiGHS's QP solver cycles on it until it hands over (a short run, on the calling
# thread, which cannot see a stop). A stop asked for from its first log line of iterations ends the
# solve when the run returns, with the stop's status (not the iteration cap's of the hand-over).
SHORT_QP = """
import os, signal, sys
sys.path.insert(0, {tests!r})
import quelvo
from test_solve_qp_checked import load, portfolio
signal.signal(signal.SIGINT, signal.default_int_handler)
p = load(*portfolio(100003))
p.controls.outputlog = 1
p.controls.timelimit = 60
stop = {stop!r}
def message(prob, data, msg, msgtype):
    if msg and msg.split()[:1] == ["100"]:
        prob.interrupt() if stop == "interrupt" else os.kill(os.getpid(), signal.SIGINT)
p.addMessageCallback(message)
status, sol = p.optimize("d")
print(status.name, sol.name, quelvo.enums.StopType(p.attributes.stopstatus).name, p.attributes.bariter, flush=True)
"""


@pytest.mark.parametrize("stop, reason", [("interrupt", "USER"), ("ctrl-c", "CTRLC")])
def test_a_stop_during_a_short_highs_qp_run_keeps_its_status(stop, reason):
    from conftest import run_python
    r = run_python(SHORT_QP.format(tests=TESTS, stop=stop), timeout=120)
    assert r.returncode == 0, r.stderr
    status, sol, why, bariter = r.stdout.split()
    assert (status, why, bariter) == ("STOPPED", reason, "0")  # the interior point method never ran
    assert sol != "OPTIMAL"


def torsion_qp(k):
    import scipy.sparse as sp
    L, c, lo, up = torsion(k)
    U = sp.triu(L).tocoo()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", [], [], [], c, [0] * (len(c) + 1), None, [], [], lo, up, U.row, U.col, U.data)
    return p, (L, c, lo, up)


def test_barlog_fires_at_each_iteration_of_the_interior_point_method():
    p, (L, c, lo, up) = torsion_qp(20)
    seen = []
    p.addBarlogCallback(lambda prob, data: seen.append((prob.attributes.bariter, prob.attributes.lpobjval)))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    v = projected_gradient(L, c, lo, up)
    assert np.array(p.getSolution()) == pytest.approx(v, abs=1e-6)
    # once per iteration, each seeing the count so far and the objective at the iterate
    assert [k for k, _ in seen] == list(range(1, p.attributes.bariter + 1))
    assert seen[0][1] == 0.0  # the first iterate: v = 0 (inside the bounds)
    assert seen[-1][1] == pytest.approx(0.5 * v @ (L @ v) + c @ v, rel=1e-3)


def stop_at_third(kind):
    """Registers a callback of the kind that asks for a stop at its third call; returns its calls."""
    calls = []

    def interrupting(prob, data):
        calls.append(prob.attributes.bariter)
        if len(calls) == 3:
            prob.interrupt()

    def returning(prob, data):
        calls.append(prob.attributes.bariter)
        return int(len(calls) == 3)

    return calls, {"barlog": ("addBarlogCallback", interrupting), "legacy barlog": ("addcbbarlog", returning),
                   "bariteration": ("addBarIterationCallback", returning)}[kind]


@pytest.mark.parametrize("kind", ["barlog", "legacy barlog", "bariteration"])
def test_a_barrier_callback_stops_the_interior_point_method(kind):
    p, _ = torsion_qp(20)
    calls, (method, fn) = stop_at_third(kind)
    if method == "addcbbarlog":
        with pytest.warns(Warning, match="use problem.addBarlogCallback instead"):
            p.addcbbarlog(fn, None, 0)
    else:
        getattr(p, method)(fn)
    status, sol = p.optimize()
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.USER)
    assert sol != SolStatus.OPTIMAL
    assert calls == [1, 2, 3]


def test_checktime_stops_the_interior_point_method():
    # torsion on a 300 x 300 grid: the interior point method takes several seconds (10 s under load);
    # checktime fires after a second, and its interrupt() ends the solve
    import time
    p, _ = torsion_qp(300)
    calls = []
    t0 = time.monotonic()

    def check(prob, data):
        calls.append(time.monotonic() - t0)
        prob.interrupt()

    p.addCheckTimeCallback(check)
    status, sol = p.optimize("b")
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.USER)
    assert sol != SolStatus.OPTIMAL
    assert len(calls) == 1 and 0.9 < calls[0] < 5.0


def test_a_stop_before_the_first_iteration_of_the_interior_point_method():
    # torsion on a 400 x 400 grid: the analysis of the KKT matrix (its order search asks for stops)
    # takes about a second before the first iteration; interrupt() then ends the solve stopped by the
    # user without an iteration (it ended FAILED, the method's start taken for failed)
    import threading
    p, _ = torsion_qp(400)
    threading.Timer(0.3, p.interrupt).start()
    status, sol = p.optimize("b")
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.USER)
    assert sol != SolStatus.OPTIMAL


@pytest.mark.parametrize("flags, control, value, ipm", [
    ("d", "lpiterlimit", 50, False),    # HiGHS's QP solver stops at its limit (below the hand-over's)
    ("d", "bariterlimit", 3, True),     # it hands over; the interior point method stops at its limit
    ("", "bariterlimit", 3, True),
    ("", "lpiterlimit", 3, True),       # lpiterlimit limits the interior point method as well
])
def test_iteration_limits_stop_either_method(flags, control, value, ipm):
    p = load(*portfolio(100003))
    p.controls.timelimit = 60
    setattr(p.controls, control, value)
    status, sol = p.optimize(flags)
    assert (status, p.attributes.stopstatus) == (SolveStatus.STOPPED, StopType.ITERLIMIT)
    assert sol != SolStatus.OPTIMAL
    # the iterations of the method that stopped (HiGHS's QP iterations count as simplex iterations)
    assert (p.attributes.bariter, p.attributes.simplexiter) == ((value, 0) if ipm else (0, value))
