"""How the nonlinear solver ends when a stop or a limit cuts it short: at whatever iteration it comes
(interrupt() from a callback, the time limit, Ctrl-C, the iteration limit), the solve ends STOPPED with
that stop's reason and the best feasible point it has, never OPTIMAL at a point it had not confirmed
and never as a stall. The problems start at a stationary point that is no minimum, so that the later
iterations are those that leave it along a direction of negative curvature; optima by hand."""
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest
import scipy.optimize

import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType

METHODS = [-1, 0, 1, 2, 3]


def box(p):
    # -x^2 - 2 y^2 + xy/10 over [-1, 1]^2 from its stationary point (0, 0): its local minima are the
    # corners, -3.1 at (1, -1) and (-1, 1), -2.9 at the other two
    x, y = p.addVariable(lb=-1, ub=1), p.addVariable(lb=-1, ub=1)
    p.setObjective(-x ** 2 - 2 * y ** 2 + 0.1 * x * y)
    return x, y, [0.0, 0.0], lambda a, b: -a * a - 2 * b * b + 0.1 * a * b, lambda a, b: 0.0


def on_a_row(p):
    # -x^2 - y^2 on x + y = 1 in [-2, 2]^2 from its stationary point (1/2, 1/2): the least value -5
    x, y = p.addVariable(lb=-2, ub=2), p.addVariable(lb=-2, ub=2)
    p.addConstraint(x + y == 1)
    p.setObjective(-x ** 2 - y ** 2)
    return x, y, [0.5, 0.5], lambda a, b: -a * a - b * b, lambda a, b: abs(a + b - 1)


def quartic(p):
    # x^4 - x^2 + y^4 - 2 y^2 + xy/10 over free columns from its stationary point (0, 0) (the automatic
    # choice takes the Newton method there); local minima near (+-0.7, -+1)
    x, y = p.addVariable(lb=-quelvo.infinity), p.addVariable(lb=-quelvo.infinity)
    p.setObjective(x ** 4 - x ** 2 + y ** 4 - 2 * y ** 2 + 0.1 * x * y)
    f = lambda a, b: a ** 4 - a * a + b ** 4 - 2 * b * b + 0.1 * a * b
    return x, y, [0.0, 0.0], f, lambda a, b: 0.0


def quartic_minima():
    """The values of its local minima: the roots of the gradient near (+-0.7, +-1) (SciPy), kept where
    the Hessian is positive definite."""
    f = lambda v: v[0] ** 4 - v[0] ** 2 + v[1] ** 4 - 2 * v[1] ** 2 + 0.1 * v[0] * v[1]
    g = lambda v: [4 * v[0] ** 3 - 2 * v[0] + 0.1 * v[1], 4 * v[1] ** 3 - 4 * v[1] + 0.1 * v[0]]
    out = []
    for start in [(0.7, 1), (0.7, -1), (-0.7, 1), (-0.7, -1)]:
        v = scipy.optimize.root(g, start, tol=1e-14).x
        hess = np.array([[12 * v[0] ** 2 - 2, 0.1], [0.1, 12 * v[1] ** 2 - 4]])
        if np.all(np.linalg.eigvalsh(hess) > 0):
            out.append(f(v))
    return out


LEAST = {box: -3.1, on_a_row: -5.0, quartic: min(quartic_minima())}
LOCAL = {box: [-3.1, -2.9], on_a_row: [-5.0], quartic: quartic_minima()}  # the values of the local minima


def assert_local_minimum(p, build, value):
    assert p.attributes.solvestatus == SolveStatus.COMPLETED and p.attributes.solstatus == SolStatus.OPTIMAL
    assert min(abs(value[0] - v) for v in LOCAL[build]) <= 1e-6


def solve(build, method, at=None, act=None, iterlimit=None, timelimit=None):
    """Solves from the stationary start; act(problem in the callback) runs at the start of iteration
    at. Returns the problem, the iterations begun, the point's value by hand and its violation."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y, start, f, viol = build(p)
    p.nlpSetInitVal([x, y], start)
    p.controls.qslp_hessian = method
    if iterlimit is not None:
        p.controls.qslp_iterlimit = iterlimit
    if timelimit is not None:
        p.controls.timelimit = timelimit
    begun = [0]

    def iteration(q, data):
        begun[0] += 1
        if begun[0] == at:
            act(q)

    p.addSlpIterStartCallback(iteration)
    p.nlpOptimize()
    value = None
    if p.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
        a, b = p.getSolution([x, y])
        value = (f(a, b), viol(a, b))
    return p, begun[0], value, f(*start)


def assert_stopped(p, reason, value, f0, least):
    assert p.attributes.solvestatus == SolveStatus.STOPPED
    assert p.attributes.stopstatus == reason
    assert p.attributes.solstatus == SolStatus.FEASIBLE
    f, viol = value
    # the better of the start and the points reached, with its own objective
    assert viol <= 1e-6 and least - 1e-6 <= f <= f0 + 1e-9
    assert p.attributes.objval == pytest.approx(f, abs=1e-9)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("build", [box, on_a_row, quartic])
def test_an_interrupt_at_any_iteration_ends_the_solve_stopped(build, method):
    p, total, value, f0 = solve(build, method)
    assert_local_minimum(p, build, value)
    for k in range(1, total + 1):
        p, _, value, f0 = solve(build, method, at=k, act=lambda q: q.interrupt())
        assert_stopped(p, StopType.USER, value, f0, LEAST[build])


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("build", [box, on_a_row, quartic])
def test_the_time_limit_in_the_last_iteration_ends_the_solve_stopped(build, method):
    # the last iteration is one of those that leave the stationary start: a callback there outlasts the
    # time limit
    p, total, value, f0 = solve(build, method)
    p, _, value, f0 = solve(build, method, at=total, act=lambda q: time.sleep(0.3), timelimit=0.2)
    assert_stopped(p, StopType.TIMELIMIT, value, f0, LEAST[build])


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("build", [box, on_a_row, quartic])
def test_an_iteration_limit_below_the_solve_ends_it_at_the_limit(build, method):
    # the limit counts the iterations of the whole solve, those that go on from the stationary start too
    p, total, value, f0 = solve(build, method)
    for limit in range(total):
        p, begun, value, f0 = solve(build, method, iterlimit=limit)
        assert begun <= limit
        assert_stopped(p, StopType.ITERLIMIT, value, f0, LEAST[build])
    p, begun, value, f0 = solve(build, method, iterlimit=total)
    assert_local_minimum(p, build, value)


CTRL_C = textwrap.dedent("""
    import signal
    import sys
    sys.path.insert(0, {tests!r})
    from test_nl_stops import box, on_a_row, solve
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for build in (box, on_a_row):
        for method in (-1, 0, 1, 2, 3):
            p, total, value, f0 = solve(build, method)
            p, _, value, f0 = solve(build, method, at=total, act=lambda q: signal.raise_signal(signal.SIGINT))
            print(int(p.attributes.solvestatus), int(p.attributes.stopstatus), int(p.attributes.solstatus),
                  round(value[0], 9), flush=True)
""")


def test_ctrl_c_in_the_last_iteration_ends_the_solve_stopped():
    tests = __import__("os").path.dirname(__file__)
    child = subprocess.run([sys.executable, "-c", CTRL_C.format(tests=tests)], capture_output=True, text=True,
                           timeout=120)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.split("\n")[:10]
    assert len(lines) == 10
    for k, line in enumerate(lines):
        status, stop, sol, f = line.split()
        assert (int(status), int(stop), int(sol)) == (SolveStatus.STOPPED, StopType.CTRLC, SolStatus.FEASIBLE)
        assert (-3.1 if k < 5 else -5.0) - 1e-6 <= float(f) <= (0.0 if k < 5 else -0.5)


def nearest_convex(n):
    """min 1/2 |x|^2 - t'x over convex sequences x (second differences >= 0): a convex QP whose interior
    point answer fails the exact first-order check and is finished on its active set."""
    import scipy.sparse as sp
    from test_solve_qp_checked import load
    j = np.arange(n)
    t = np.sin(4.0 * j / (n - 1)) + 0.1 * np.sin(37.0 * j)
    A = sp.diags([np.ones(n - 2), -2 * np.ones(n - 2), np.ones(n - 2)], [0, 1, 2], shape=(n - 2, n)).tocsc()
    P = sp.identity(n, format="csc")
    m = n - 2
    args = (P, -t, A, np.zeros(m), np.full(m, np.inf), np.full(n, -np.inf), np.full(n, np.inf))
    return load(*args), args


def test_an_interrupt_from_a_thread_at_any_time_of_a_convex_qp_is_reported():
    # interrupt() from a thread at times spread over the solve (its iterations, the finish, after it):
    # stopped by the user with a point that meets the rows, or optimal with the first-order conditions
    # met (the C++ test stops it at each question it asks)
    from test_solve_qp_checked import assert_first_order
    p, args = nearest_convex(2000)
    p.controls.qslp_hessian = 3
    t0 = time.monotonic()
    p.nlpOptimize()
    took = time.monotonic() - t0
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert_first_order(p, *args)
    for share in np.linspace(0.05, 1.3, 16):
        p, args = nearest_convex(2000)
        p.controls.qslp_hessian = 3
        timer = __import__("threading").Timer(share * took, p.interrupt)
        timer.start()
        p.nlpOptimize()
        timer.join()
        if p.attributes.solvestatus == SolveStatus.COMPLETED:
            assert p.attributes.solstatus == SolStatus.OPTIMAL
            assert_first_order(p, *args)
            continue
        assert p.attributes.solvestatus == SolveStatus.STOPPED and p.attributes.stopstatus == StopType.USER
        assert p.attributes.solstatus in (SolStatus.FEASIBLE, SolStatus.NOTFOUND)
        if p.attributes.solstatus == SolStatus.FEASIBLE:
            x = np.array(p.getSolution())
            assert (args[2] @ x >= -1e-6).all()
