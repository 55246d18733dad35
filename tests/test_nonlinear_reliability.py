"""Bad input to the nonlinear solver: formulas that cannot be evaluated (division by zero, log of a
negative number, exp overflow, a user function that returns NaN or raises) are reported as
evaluation errors with the coefficient-evaluation callback, never a crash or a wrong answer; an
infeasible problem is reported as such; Ctrl-C stops an SLP cleanly; memory stays flat over many
solves."""
import gc
import math
import subprocess
import sys
import textwrap
import threading
import time
import tracemalloc

import pytest

import quelvo


def one_var(lb=-10, ub=10):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=lb, ub=ub, name="x")
    return p, x


def two_logs():
    """max log(x) + log(3 - x) on [-5, 5] from x = 1, through t <= log(x) + log(3 - x): a long
    step leaves the domain of a log; the optimum is x = 1.5 (hand)."""
    p, x = one_var(-5, 5)
    t = p.addVariable(lb=-100, ub=100)
    p.addConstraint(t <= quelvo.log(x) + quelvo.log(3 - x))
    p.setObjective(t, sense=quelvo.maximize)
    p.nlpSetInitVal([x, t], [1.0, -5.0])
    return p, x


@pytest.mark.parametrize("row, start", [
    (lambda x: 1 / x <= 2, 0.0),                      # division by zero
    (lambda x: quelvo.log(x) >= -1, -1.0),            # log of a negative number
    (lambda x: quelvo.exp(x) <= 5, 1000.0),           # overflow
    (lambda x: quelvo.user(lambda a: math.nan, x) <= 1, 0.5),
])
def test_evaluation_errors_at_the_start_are_reported(row, start):
    p, x = one_var(-10, 2000)
    p.addConstraint(row(x))
    p.setObjective(x)
    p.nlpSetInitVal([x], [start])
    errors = []
    p.addNlpCoefEvalErrorCallback(lambda q, d, r, c: errors.append((r, c)) or 0)
    with pytest.raises(quelvo.SolverError, match="evaluation error"):
        p.nlpOptimize()
    assert errors and errors[0][0] == 0
    assert p.attributes.solstatus != quelvo.enums.SolStatus.OPTIMAL
    p.nlpPrintEvalInfo()


def test_an_error_at_a_trial_point_shortens_the_step():
    p, x = two_logs()
    errors = []
    p.addNlpCoefEvalErrorCallback(lambda q, d, r, c: errors.append(r) or 0)
    p.nlpOptimize()
    assert p.getSolution(x) == pytest.approx(1.5, abs=1e-6)
    assert p.attributes.objval == pytest.approx(2 * math.log(1.5), abs=1e-8)
    assert set(errors) <= {0}


def test_a_nonzero_answer_of_the_evaluation_error_callback_stops_the_solve():
    p, x = two_logs()
    p.addNlpCoefEvalErrorCallback(lambda q, d, r, c: 1)
    p.nlpOptimize()
    # stopped at the first failing trial point, or solved without one: never a wrong optimum
    if p.attributes.stopstatus == quelvo.enums.StopType.NONE:
        assert p.attributes.objval == pytest.approx(2 * math.log(1.5), abs=1e-8)
    else:
        assert p.getAttrib("qslp_nlpstatus") == 6


def test_a_raising_user_function_ends_the_solve_with_its_exception():
    p, x = one_var()

    def bad(a):
        raise KeyError("no value")

    p.addConstraint(quelvo.user(bad, x) <= 1)
    p.setObjective(x)
    with pytest.raises(KeyError, match="no value"):
        p.nlpOptimize()
    assert p.attributes.cols == 1   # the problem is still usable


def test_an_infeasible_nonlinear_problem_is_reported():
    # x^2 + y^2 <= 1 and x + y >= 3: x + y is at most sqrt(2) on the disc
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    p.addConstraint(x * x + y * y <= 1)
    p.addConstraint(x + y >= 3)
    p.setObjective(x)
    p.nlpOptimize()
    assert p.getAttrib("qslp_nlpstatus") in (3, 4)   # locally infeasible / infeasible
    assert p.attributes.solstatus == quelvo.enums.SolStatus.INFEASIBLE


CTRL_C = textwrap.dedent("""
    import signal
    import quelvo
    signal.signal(signal.SIGINT, signal.default_int_handler)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    n = 30
    xs = [p.addVariable(lb=-10, ub=10) for _ in range(n)]
    # Rosenbrock's chain: many SLP iterations from its standard start
    p.setObjective(quelvo.Sum(100 * (xs[i + 1] - xs[i] ** 2) ** 2 + (1 - xs[i]) ** 2 for i in range(n - 1)))
    p.nlpSetInitVal(xs, [-1.2] * n)
    count = [0]
    def start(q, d):
        count[0] += 1
        if count[0] == 3:
            signal.raise_signal(signal.SIGINT)
    p.addSlpIterStartCallback(start)
    p.nlpOptimize()
    print(p.getAttrib("qslp_nlpstatus"), int(p.attributes.stopstatus), count[0] <= 4, flush=True)
    p.removeSlpIterStartCallback(start)
    p.nlpOptimize()                      # the problem solves on afterwards
    print(p.getAttrib("qslp_nlpstatus"), round(p.attributes.objval, 6), flush=True)
""")


def test_ctrl_c_stops_an_slp_solve_cleanly():
    child = subprocess.run([sys.executable, "-c", CTRL_C], capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    first, second = child.stdout.split("\n")[:2]
    assert first.split() == ["6", str(int(quelvo.enums.StopType.CTRLC)), "True"]
    assert second.split() == ["1", "0.0"]    # Rosenbrock's minimum: 0 at (1, ..., 1)


def test_memory_flat_over_a_thousand_nonlinear_solves():
    p, x = one_var(0.1, 10)
    y = p.addVariable(lb=-10, ub=10)
    c = p.addConstraint(y - quelvo.exp(x) + x * x == 0)
    p.setObjective((x - 2) ** 2 + y)
    p.slpSetDetRow([y], [c])

    def solve():
        p.nlpSetInitVal([x], [1.0])
        p.nlpOptimize()

    for _ in range(50):
        solve()
    gc.collect()
    tracemalloc.start()
    snap = tracemalloc.take_snapshot()
    blocks = sys.getallocatedblocks()
    for _ in range(1000):
        solve()
    gc.collect()
    grown = sum(s.size_diff for s in tracemalloc.take_snapshot().compare_to(snap, "filename"))
    tracemalloc.stop()
    assert grown < 200_000
    assert sys.getallocatedblocks() - blocks < 2000
    # min (x - 2)^2 + exp(x) - x^2: 2(x - 2) + exp(x) - 2x = 0 gives exp(x) = 4, x = ln 4 (hand)
    assert p.getSolution(x) == pytest.approx(math.log(4), abs=1e-6)


def hanging_chain(n):
    # the chain's links of length 1.5 / n as rows: with the exact Hessian (qslp_hessian 2) a
    # subproblem of HiGHS's QP solver over 4n columns takes seconds per iteration
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n + 1)]
    y = [p.addVariable(lb=-quelvo.infinity) for _ in range(n + 1)]
    p.addConstraint(x[0] == 0, y[0] == 0, x[n] == 1, y[n] == 0)
    p.addConstraint([(x[i + 1] - x[i]) ** 2 + (y[i + 1] - y[i]) ** 2 == (1.5 / n) ** 2 for i in range(n)])
    p.setObjective(quelvo.Sum(y[i] + y[i + 1] for i in range(n)) * 0.75 / n)
    p.nlpSetInitVal(x, [i / n for i in range(n + 1)])
    p.controls.qslp_hessian = 2
    return p


def electrons(n):
    # n points on the unit sphere, sum of inverse distances (interior point method: a dense Hessian
    # of n (n - 1) / 2 formulas and its factor take about a second per iteration)
    rnd = __import__("random").Random(0)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    pts = [[p.addVariable(lb=-1, ub=1) for _ in range(3)] for _ in range(n)]
    p.addConstraint([quelvo.Sum(v ** 2 for v in q) == 1 for q in pts])
    p.setObjective(quelvo.Sum(1 / quelvo.sqrt(quelvo.Sum((pts[i][k] - pts[j][k]) ** 2 for k in range(3)))
                              for i in range(n) for j in range(i + 1, n)))
    cols = [v for q in pts for v in q]
    p.nlpSetInitVal(cols, [rnd.uniform(-1, 1) for _ in cols])
    p.controls.qslp_hessian = 3
    return p


def pair_sum(n, hessian=-1):
    # sum over the pairs of log(1 + (x_i - x_j - (i - j) / n)^2), n free columns: an objective of
    # n (n - 1) / 2 formulas under no bounds (the Newton method)
    rnd = __import__("random").Random(0)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.setObjective(quelvo.Sum(quelvo.log(1 + (x[i] - x[j] - (i - j) / n) ** 2)
                              for i in range(n) for j in range(i + 1, n)))
    p.nlpSetInitVal(x, [rnd.uniform(-1, 1) for _ in x])
    p.controls.qslp_hessian = hessian
    return p


@pytest.mark.parametrize("make", [lambda: electrons(300), lambda: pair_sum(300), lambda: pair_sum(300, 0)])
@pytest.mark.parametrize("how", ["timelimit", "interrupt"])
@pytest.mark.parametrize("at", [0.05, 0.3])
def test_a_stop_during_the_set_up_and_first_evaluation_ends_the_solve_stopped(make, how, at):
    # 45,000 formulas: the stop comes while the Hessian's pattern is made or the start evaluated, and
    # ends the solve as a stop, never as an evaluation error (bench/nonlinear_stops.py measures the delay)
    p = make()
    if how == "timelimit":
        p.controls.timelimit = at
    else:
        threading.Timer(at, p.interrupt).start()
    t0 = time.monotonic()
    p.nlpOptimize()
    assert time.monotonic() - t0 < at + 1.0
    assert p.attributes.solvestatus == quelvo.enums.SolveStatus.STOPPED
    assert p.attributes.stopstatus == (quelvo.enums.StopType.TIMELIMIT if how == "timelimit" else 9)
    assert p.attributes.solstatus != quelvo.enums.SolStatus.OPTIMAL


def test_a_newton_run_stopped_by_its_time_limit_keeps_its_last_point():
    # chained Rosenbrock, 1,000 free columns from (-1.2, 1, ...) (the Newton method, thousands of
    # iterations): the time limit ends it, and the point it reached is reported, no worse than the start
    n = 1000
    x0 = [-1.2 if j % 2 == 0 else 1.0 for j in range(n)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.setObjective(quelvo.Sum(100 * (x[j + 1] - x[j] ** 2) ** 2 + (1 - x[j]) ** 2 for j in range(n - 1)))
    p.nlpSetInitVal(x, x0)
    p.controls.timelimit = 0.3
    p.nlpOptimize()
    assert p.attributes.solvestatus == quelvo.enums.SolveStatus.STOPPED
    assert p.attributes.solstatus == quelvo.enums.SolStatus.FEASIBLE
    v = p.getSolution(x)
    f = sum(100 * (v[j + 1] - v[j] ** 2) ** 2 + (1 - v[j]) ** 2 for j in range(n - 1))
    f0 = sum(100 * (x0[j + 1] - x0[j] ** 2) ** 2 + (1 - x0[j]) ** 2 for j in range(n - 1))
    assert f <= f0 and p.attributes.objval == pytest.approx(f, rel=1e-9)


@pytest.mark.parametrize("make", [lambda: hanging_chain(600), lambda: electrons(300)])
@pytest.mark.parametrize("how", ["timelimit", "interrupt"])
def test_time_limits_and_interrupts_are_honoured_inside_an_iteration(make, how):
    # one iteration of either takes longer than the whole allowance: the stop is answered inside it
    # (the bound leaves room for a loaded machine; bench/nonlinear_stops.py measures the delay)
    p = make()
    if how == "timelimit":
        p.controls.timelimit = 1.5
    else:
        threading.Timer(1.5, p.interrupt).start()
    t0 = time.monotonic()
    p.nlpOptimize()
    took = time.monotonic() - t0
    assert took < 1.5 + 1.0
    assert p.attributes.solvestatus == quelvo.enums.SolveStatus.STOPPED
    assert p.attributes.stopstatus == (quelvo.enums.StopType.TIMELIMIT if how == "timelimit" else 9)
    assert p.attributes.solstatus != quelvo.enums.SolStatus.OPTIMAL
