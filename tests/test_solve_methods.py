"""The solver methods: arguments, results, statuses, calls during a solve, interrupts
from another thread and by SIGINT, and many problems built, solved and dropped."""
import gc
import os
import signal
import subprocess
import sys
import threading
import time
import weakref

import pytest

import quelvo
from quelvo import enums


def small():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=3), p.addVariable(ub=3)
    p.addConstraint(x + y <= 4)
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    return p


MARKET_SPLIT = """
import random, quelvo
def market_split(seed=1, m=4, n=32):
    # equality knapsacks with random weights: hard for branch and bound, the solve runs long
    rnd = random.Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    dev = []
    for i in range(m):
        a = [rnd.randrange(100) for _ in range(n)]
        sp, sm = p.addVariable(), p.addVariable()
        dev += [sp, sm]
        p.addConstraint(sum((a[j] * x[j] for j in range(n)), quelvo.expression()) + sp - sm == sum(a) // 2)
    p.setObjective(sum(dev, quelvo.expression()))
    p.controls.timelimit = 120
    return p
"""
exec(MARKET_SPLIT)


@pytest.mark.parametrize("flags", [(), (None,), ("",)])
def test_optimize_flags_absent(flags):
    p = small()
    assert p.optimize(*flags) == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.getSolution() == [1.0, 3.0]


@pytest.mark.parametrize("method", ["optimize", "solve", "lpOptimize", "mipOptimize"])
def test_flag_argument_must_be_text(method):
    p = small()
    with pytest.raises(quelvo.InterfaceError, match="Error in argument 'flags': Value is not a string"):
        getattr(p, method)(1)
    assert p.attributes.solvestatus == enums.SolveStatus.UNSTARTED


def test_unknown_flag_letter_is_a_solver_error():
    with pytest.raises(quelvo.SolverError):
        small().optimize("z")


def test_solve_is_optimize():
    assert quelvo.problem.solve is not None
    p = small()
    assert p.solve() == p.optimize()


@pytest.mark.parametrize("method", ["lpOptimize", "mipOptimize"])
def test_lp_and_mip_optimize_return_none(method):
    p = small()
    assert getattr(p, method)() is None
    assert p.attributes.objval == pytest.approx(7.0)


@pytest.mark.parametrize("method", ["crossoverLpSol", "postSolve"])
def test_argument_free_methods(method):
    p = small()
    p.optimize()
    with pytest.raises(TypeError):
        getattr(p, method)(1)
    getattr(p, method)()


@pytest.mark.parametrize("reason, text", [
    ("x", "Value is not an integer"),
    (-2147483648, "int too big to convert"),
    (2 ** 40, "int too big to convert"),
])
def test_interrupt_reason_argument(reason, text):
    with pytest.raises(quelvo.InterfaceError, match=f"Error in argument 'reason': {text}"):
        small().interrupt(reason)


@pytest.mark.parametrize("reason", [(), (None,), (9,), (True,), (1000,)])
def test_interrupt_outside_a_solve(reason):
    assert small().interrupt(*reason) is None


def test_uninitialised_problem_reported_before_arguments():
    p = small()
    p.__exit__()
    for call in (lambda: p.optimize(1), lambda: p.interrupt("x"), p.postSolve):
        with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
            call()


def test_interrupt_from_another_thread_and_calls_during_the_solve():
    p = market_split()
    result = {}
    t = threading.Thread(target=lambda: result.setdefault("r", p.optimize()))
    t.start()
    time.sleep(0.5)
    with pytest.raises(quelvo.InterfaceError, match="Function QLVO.* was called on an object that is currently "
                                                    "being used by the optimizer"):
        p.addVariable()
    p.interrupt()
    t.join(60)
    assert not t.is_alive()
    assert result["r"][0] == enums.SolveStatus.STOPPED
    assert p.attributes.stopstatus == 9
    assert p.attributes.cols == 40          # the refused call added nothing


BUSY_TEXT = ("Function {} was called on an object that is currently being used by the optimizer - you should only "
             "use this object when the solver is not using this object or within a callback")

# A method called while another thread solves the problem, and the library function its busy error names: the
# first one the method calls (a method that reads a count first is refused by that read).
BUSY_CALLS = [
    (lambda p: p.chgObj([0], [1.0]), "QLVOchgobj_witharraysizes"),
    (lambda p: p.chgCoef(0, 0, 1.0), "QLVOchgcoef"),
    (lambda p: p.chgRowType([0], ["L"]), "QLVOchgrowtype_witharraysizes"),
    (lambda p: p.firstIIS(1), "QLVOiisfirst"),
    (lambda p: p.nlpGetFormula(0, 1), "QLVOnlpgetformula_witharraysizes"),
    (lambda p: p.lpOptimize(), "QLVOlpoptimize"),
    (lambda p: p.addMipSol([0.0] * 40), "QLVOaddmipsol_witharraysizes"),
    (lambda p: p.setProbName("x"), "QLVOsetprobname"),
    (lambda p: p.getProbName(), "QLVOgetprobname"),
    (lambda p: p.delCols([0]), "QLVOdelcols_witharraysizes"),
    (lambda p: p.delCols([]), "QLVOdelcols_witharraysizes"),   # an empty list is asked of the library too
    (lambda p: p.delRows([]), "QLVOdelrows_witharraysizes"),
    (lambda p: p.delSets([]), "QLVOdelsets_witharraysizes"),
    (lambda p: p.delSets([0]), "QLVOdelsets_witharraysizes"),  # a set the problem lacks: busy comes first
    (lambda p: p.delRows([10**6]), "QLVOdelrows_witharraysizes"),
    (lambda p: p.delVariable(p.getVariable(0)), "QLVOdelcols"),
    (lambda p: p.getObj(0, 0), "QLVOgetintattrib64"),
]


def test_busy_error_names_the_library_function():
    p = market_split()
    t = threading.Thread(target=p.optimize)
    t.start()
    time.sleep(0.5)
    try:
        texts = []
        for call, _ in BUSY_CALLS:
            with pytest.raises(quelvo.InterfaceError) as e:
                call(p)
            texts.append(str(e.value))
    finally:
        p.interrupt()
        t.join(60)
    assert texts == [BUSY_TEXT.format(fn) for _, fn in BUSY_CALLS]
    assert p.attributes.cols == 40 and p.getProbName() != "x"


@pytest.mark.parametrize("release", [lambda p: p.reset(), lambda p: p.__exit__(None, None, None)])
def test_release_during_a_solve_is_refused_and_changes_nothing(release):
    p = market_split()
    result = {}
    t = threading.Thread(target=lambda: result.setdefault("r", p.optimize()))
    t.start()
    time.sleep(0.5)
    with pytest.raises(quelvo.InterfaceError, match="currently being used by the optimizer"):
        release(p)
    p.interrupt()
    t.join(60)
    assert not t.is_alive()
    assert result["r"][0] == enums.SolveStatus.STOPPED   # the solve kept its problem and its result
    assert p.attributes.cols == 40 and p.attributes.stopstatus == 9
    release(p)                                           # once the solve is over, the release goes ahead


# A process that ignores SIGINT (a background job, a pool worker whose parent takes Ctrl-C) keeps ignoring it
# during a solve: the solve runs on to its time limit, and the disposition is still the ignoring one after it.
@pytest.mark.parametrize("handler, stop", [("signal.default_int_handler", "CTRLC"), ("signal.SIG_IGN", "TIMELIMIT")])
def test_sigint_stops_a_solve_in_a_child(handler, stop):
    code = MARKET_SPLIT + f"""
import signal
signal.signal(signal.SIGINT, {handler})   # whatever the child was started with
p = market_split()
p.controls.timelimit = 3
print("solving", flush=True)
print("stopped" if p.optimize()[0] == quelvo.enums.SolveStatus.STOPPED else "not stopped", flush=True)
print(quelvo.enums.StopType(p.attributes.stopstatus).name, signal.getsignal(signal.SIGINT) is {handler})
"""
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "solving"
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert out.split() == ["stopped", stop, "True"]


SIGINT_LOOP = """
import os, signal, sys
import numpy as np
import quelvo
from quelvo import enums
signal.signal(signal.SIGINT, signal.default_int_handler)
stopfile = sys.argv[1]
n = 200000
p = quelvo.problem()
p.setOutputEnabled(False)
x = p.addVariables(n, ub=10)
y = p.addVariables(n, ub=10)
p.addConstraint(x + y >= 1)
rng = np.random.default_rng(7)
counts = {"solved": 0, "stopped": 0, "keyboard": 0, "wrong": 0}

def solve_once():
    # min c.x + d.y with x_i + y_i >= 1: the optimum is the sum of min(c_i, d_i)
    c, d = rng.integers(1, 100, n), rng.integers(1, 100, n)
    p.setObjective(quelvo.Dot(c, x) + quelvo.Dot(d, y))
    status = p.optimize()[0]
    if status == enums.SolveStatus.STOPPED:
        counts["stopped" if p.attributes.stopstatus == enums.StopType.CTRLC else "wrong"] += 1
    else:
        counts["solved" if p.attributes.objval == np.minimum(c, d).sum() else "wrong"] += 1

def loop():
    while not os.path.exists(stopfile):
        try:
            solve_once()
        except KeyboardInterrupt:
            counts["keyboard"] += 1

print("ready", flush=True)
for _ in range(5):   # a KeyboardInterrupt between two tries of the loop
    try:
        loop()
        break
    except KeyboardInterrupt:
        counts["keyboard"] += 1
solve_once()
print(counts["solved"], counts["stopped"], counts["keyboard"], counts["wrong"], flush=True)
"""


def test_sigint_at_random_moments_of_repeated_solves(tmp_path):
    # Ctrl-C may come while the model is converted, built for the solver, solved or read back:
    # the solve in progress stops with the Ctrl-C status, outside a solve Python raises
    # KeyboardInterrupt, and the process lives on.
    import random
    stopfile = tmp_path / "stop"
    child = subprocess.Popen([sys.executable, "-c", SIGINT_LOOP, str(stopfile)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        rnd = random.Random()
        sent = 0
        for _ in range(35):
            time.sleep(rnd.uniform(0.02, 0.3))
            if child.poll() is not None:
                break
            child.send_signal(signal.SIGINT)
            sent += 1
        stopfile.touch()
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 0, (child.returncode, err)
    solved, stopped, keyboard, wrong = map(int, out.split())
    assert wrong == 0
    assert solved >= 1
    assert 1 <= stopped + keyboard <= sent


def test_many_problems_built_solved_and_dropped():
    def one():
        p = small()
        p.optimize()
        assert p.getSolution() == [1.0, 3.0]

    def rss():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    for _ in range(100):
        one()
    before = rss()
    for _ in range(1000):
        one()
    assert rss() - before < 4 * 2 ** 20


def test_cycle_through_the_instance_dictionary_is_collected():
    p = small()
    p.optimize()
    p.me = p
    r = weakref.ref(p)
    del p
    gc.collect()
    assert r() is None


@pytest.mark.parametrize("flags", ["", "z"])
def test_program_sigint_handler_back_after_a_solve(flags):
    def handler(signum, frame):
        pass

    old = signal.signal(signal.SIGINT, handler)
    try:
        p = small()
        try:
            p.optimize(flags)
        except quelvo.SolverError:
            pass
        assert signal.getsignal(signal.SIGINT) is handler
    finally:
        signal.signal(signal.SIGINT, old)


@pytest.mark.parametrize("enabled", [True, False])
def test_solver_log_goes_to_python_stdout(capsys, enabled):
    p = small()
    p.setOutputEnabled(enabled)
    p.optimize()
    out = capsys.readouterr().out
    assert bool(out.strip()) == enabled


@pytest.mark.parametrize("method", ["getCallbackSolution", "getCallbackDuals", "getCallbackSlacks",
                                    "getCallbackRedCosts"])
def test_callback_queries_outside_a_callback(method):
    p = small()
    p.optimize()
    with pytest.raises((quelvo.ModelError, quelvo.SolverError)):
        getattr(p, method)()


SIGINT_EARLY = """
import signal, sys
import numpy as np
import quelvo
from quelvo import enums
signal.signal(signal.SIGINT, signal.default_int_handler)
n, m = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(3)
p = quelvo.problem()
p.setOutputEnabled(False)
p.loadLP("dense", ["G"] * m, rng.uniform(n, 2 * n, m), None, rng.uniform(1, 5, n),
         np.arange(0, (n + 1) * m, m, dtype=np.int64), None, np.tile(np.arange(m, dtype=np.int32), n),
         rng.uniform(1, 10, n * m), np.zeros(n), np.full(n, 10.0))
while True:
    try:
        if not sys.stdin.readline():
            break
        print("go", flush=True)
        r = p.optimize()
        kinds = ",".join(type(v).__name__ for v in r)
        what = "stopped" if r[0] == enums.SolveStatus.STOPPED else "completed"
        print(what, kinds, p.attributes.stopstatus == enums.StopType.CTRLC, flush=True)
    except KeyboardInterrupt:
        print("keyboard", flush=True)
"""


def test_every_sigint_in_a_solve_call_stops_it_or_raises():
    # A Ctrl-C sent in the first milliseconds of optimize() (while the model is prepared) stops
    # the solve, one sent a little later stops it while it runs; none is lost, and the statuses
    # stay members of their classes. Each round waits for the effect of its one signal. The solves
    # after the first start from the last one's basis and end within milliseconds: a signal that
    # comes while such a solve ends (its run over) reaches the program as KeyboardInterrupt, and
    # one that comes after the call (the solve "completed") reaches it at the child's next read.
    import random
    import select
    child = subprocess.Popen([sys.executable, "-c", SIGINT_EARLY, "60000", "12"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rnd = random.Random(11)
    seen = []
    try:
        for delay in [0.0, 0.001, 0.002, 0.005] + [rnd.uniform(0, 0.05) for _ in range(8)]:
            child.stdin.write("\n")
            child.stdin.flush()
            assert child.stdout.readline().strip() == "go"
            time.sleep(delay)
            child.send_signal(signal.SIGINT)
            lines = []
            while not lines or lines[-1][0] == "completed":
                ready, _, _ = select.select([child.stdout], [], [], 20)
                assert ready, ("the signal was lost", delay, lines)
                lines.append(child.stdout.readline().split())
            seen.append(lines)
    finally:
        child.stdin.close()
        child.kill()
    for lines in seen:
        *before, r = lines
        assert r == ["keyboard"] or r == ["stopped", "SolveStatus,SolStatus", "True"], seen
        assert before in ([], [["completed", "SolveStatus,SolStatus", "False"]]), seen


def dense_lp(n, m, seed=3):
    """min c.x, A x >= b with every row dense, 0 <= x <= 10."""
    import numpy as np
    rng = np.random.default_rng(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadLP("dense", ["G"] * m, rng.uniform(n, 2 * n, m), None, rng.uniform(1, 5, n),
             np.arange(0, (n + 1) * m, m, dtype=np.int64), None, np.tile(np.arange(m, dtype=np.int32), n),
             rng.uniform(1, 10, n * m), np.zeros(n), np.full(n, 10.0))
    return p


def test_python_level_interrupt_during_a_solve_is_raised_not_swallowed():
    # interrupt_main() trips Python's own flag while the solve runs without the GIL: the handler
    # runs when the solve hands back, and its KeyboardInterrupt must reach the caller.
    import _thread
    p = dense_lp(30000, 10)
    timer = threading.Timer(0.05, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        p.optimize()
        time.sleep(5)   # not reached when the interrupt is kept
    timer.join()
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert isinstance(p.attributes.solvestatus, enums.SolveStatus)


PRESOLVE_STOP = """
import sys, threading
sys.path.insert(0, sys.argv[1])
from test_solve_methods import dense_lp
from quelvo import enums
p = dense_lp(int(sys.argv[2]), 25)
timer = threading.Timer(float(sys.argv[3]), p.interrupt)
timer.start()
r = p.optimize()
print(r[0] == enums.SolveStatus.STOPPED, r[1] == enums.SolStatus.NOTFOUND, p.attributes.stopstatus == 9, flush=True)
"""


def test_a_stop_in_presolve_ends_the_solve_and_the_process_can_leave():
    # HiGHS's presolve of many dense columns takes seconds without polling: the solve returns as
    # stopped while the run goes on alone; the process then leaves cleanly (without waiting for the run).
    child = subprocess.run([sys.executable, "-c", PRESOLVE_STOP, os.path.dirname(__file__), "100000", "0.2"],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["True", "True", "True"]


@pytest.mark.parametrize("delay", [0.0, 0.05, 0.2])
def test_a_problem_solves_again_after_a_stop_in_presolve(delay):
    n, m = 40000, 25
    p = dense_lp(n, m)
    timer = threading.Timer(delay, p.interrupt)
    timer.start()
    first = p.optimize()
    timer.join()
    assert first[0] in (enums.SolveStatus.STOPPED, enums.SolveStatus.COMPLETED)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert_optimal_by_certificate(p, *dense_data(n, m))


def dense_data(n, m, seed=3):
    """b, c and the m x n matrix A of dense_lp(n, m, seed), drawn in the same order."""
    import numpy as np
    rng = np.random.default_rng(seed)
    b, c = rng.uniform(n, 2 * n, m), rng.uniform(1, 5, n)
    return b, c, rng.uniform(1, 10, n * m).reshape(n, m).T


def dense_rows_lp(n, m, seed=3):
    """dense_lp with its rows added by addRows: the solve builds the column-wise matrix itself."""
    import numpy as np
    b, c, A = dense_data(n, m, seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addVariables(n, lb=0, ub=10)
    p.chgObj(range(n), c)
    p.addRows(["G"] * m, b, None, np.arange(0, m * n, n, dtype=np.int64), np.tile(np.arange(n, dtype=np.int32), m),
              A.ravel())
    return p


def assert_optimal_by_certificate(p, b, c, A, ub=10.0):
    # optimal by its certificate, worked out from the data: x in [0, ub] with A x >= b, duals y >= 0,
    # and no gap between c.x and the dual bound b.y + ub * sum(min(d, 0)) where d = c - A'y
    import numpy as np
    x, y = np.array(p.getSolution())[:len(c)], np.abs(np.array(p.getDuals()))
    assert x.min() >= -1e-9 and x.max() <= ub + 1e-9 and (A @ x >= b - 1e-6 * b).all()
    d = c - A.T @ y
    assert c @ x == pytest.approx(b @ y + ub * np.minimum(d, 0).sum(), rel=1e-7)


# (the model, its columns, the delay): a stop while the model is built (rows added one by one are
# turned into columns by the solve) and while it is handed over (a loaded model of 2.5 million nonzeros)
@pytest.mark.parametrize("make, n, delay", [(dense_rows_lp, 40000, 0.005), (dense_rows_lp, 40000, 0.01),
                                            (dense_lp, 100000, 0.01)])
def test_a_stop_while_the_model_is_built_or_handed_over_frees_the_problem(make, n, delay):
    # A large model takes tenths of a second to be built and handed to HiGHS, the hand-over on the
    # worker thread, where a stop leaves it to end alone while it may still read the problem's costs
    # and bounds. The problem is free at once: its costs and bounds change and a column is added (the
    # arrays grow), and the next solve is optimal for the new data.
    m = 25
    p = make(n, m)
    timer = threading.Timer(delay, p.interrupt)
    timer.start()
    first = p.optimize()
    timer.join()
    assert first[0] in (enums.SolveStatus.STOPPED, enums.SolveStatus.COMPLETED)
    b, c, A = dense_data(n, m)
    c = c[::-1].copy()
    p.chgObj(range(n), c)
    p.chgBounds(range(n), ["U"] * n, [8.0] * n)
    p.addCols([1.0], [0], [], [], [0.0], [1.0])  # no row: 0 at the optimum
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.getSolution()[n] == 0.0
    assert_optimal_by_certificate(p, b, c, A, ub=8.0)


FORKED = """
import os, sys
sys.path.insert(0, sys.argv[1])
from test_solve_methods import small
from quelvo import enums
assert small().optimize()[0] == enums.SolveStatus.COMPLETED
pid = os.fork()
if pid == 0:
    os._exit(0 if small().optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL) else 1)
print(os.waitpid(pid, 0)[1], small().optimize()[0] == enums.SolveStatus.COMPLETED)
"""


def test_a_child_made_by_fork_solves_too():
    child = subprocess.run([sys.executable, "-W", "ignore", "-c", FORKED, os.path.dirname(__file__)],
                           capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["0", "True"]


def _problem_switch(p, on):
    p.setOutputEnabled(on)


def _module_switch(p, on):
    quelvo.setOutputEnabled(on)


@pytest.mark.parametrize("switch", [_problem_switch, _module_switch])
def test_output_off_prints_nothing_while_readers_still_get_the_log(capsys, switch):
    p = small()
    p.setOutputEnabled(True)
    lines = []
    try:
        switch(p, False)
        p.optimize()
        assert capsys.readouterr().out == ""
        if switch is _problem_switch:                   # a copy keeps the switch
            q = p.copy()
            q.optimize()
            assert capsys.readouterr().out == ""
        p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
        p.optimize()
        assert capsys.readouterr().out == "" and any(line.startswith("Model status") for line in lines)
        switch(p, True)
        p.optimize()
        assert "Model status" in capsys.readouterr().out
    finally:
        quelvo.setOutputEnabled(True)


LEFT_AT_EXIT = """
import sys, threading, time
import numpy as np
import quelvo
from quelvo import enums
n, m = 400000, 25
rng = np.random.default_rng(5)
p = quelvo.problem(); p.setOutputEnabled(False)
x = p.addVariables(n, ub=10)
rows = [np.sort(rng.choice(n, n // 10, replace=False)) for _ in range(m)]
p.addRows(["G"] * m, rng.uniform(n, 2 * n, m), None, np.arange(0, (m + 1) * (n // 10), n // 10, dtype=np.int64),
          np.concatenate(rows).astype(np.int32), rng.uniform(1, 10, m * (n // 10)))
p.setObjective(quelvo.Dot(rng.uniform(1, 5, n), x))
timer = threading.Timer(1.0, p.interrupt)
timer.start()
print(p.optimize()[0] == enums.SolveStatus.STOPPED, p.attributes.stopstatus == 9, flush=True)
print(time.monotonic(), flush=True)
"""


def test_the_process_leaves_without_waiting_for_a_run_left_alone():
    # The stop comes while HiGHS's presolve, which polls for none, has tens of seconds to go: the solve
    # returns at once, and the process ends when its program does instead of waiting for the run.
    child = subprocess.Popen([sys.executable, "-c", LEFT_AT_EXIT], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    ended = time.monotonic()
    assert child.returncode == 0, err
    stopped, program_end = out.split("\n")[:2]
    assert stopped.split() == ["True", "True"]
    assert ended - float(program_end) < 10    # the run alone needs well over 30 s


# After a solve the library's SIGINT handler stays in place and hands a signal to the disposition it
# replaced: with the default one, Ctrl-C between solves still ends the process by SIGINT; with the
# program's own handler, that handler runs.
AFTER_SOLVE = """
import signal, sys, time
sys.path.insert(0, sys.argv[1])
from test_solve_methods import small
if sys.argv[2] == "default":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
else:
    signal.signal(signal.SIGINT, lambda s, f: (print("handled", flush=True), sys.exit(3)))
small().optimize()
print("solved", flush=True)
time.sleep(30)
"""


@pytest.mark.parametrize("disposition, returncode, last", [("default", -signal.SIGINT, "solved"),
                                                           ("handler", 3, "handled")])
def test_sigint_between_solves_reaches_the_program(disposition, returncode, last):
    child = subprocess.Popen([sys.executable, "-c", AFTER_SOLVE, os.path.dirname(__file__), disposition],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "solved"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=20)
    finally:
        child.kill()
    assert child.returncode == returncode
    assert (out.split() or ["solved"])[-1] == last


# A SIGINT taken by a thread other than the main one (the system may deliver a signal sent to the
# process to any thread that does not block it; here it is sent to one of the threads the solve
# left, HiGHS's or the library's) still reaches the program's handler at once: the main thread,
# asleep, is woken for it.
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="sends to one thread by tgkill")
def test_sigint_on_another_thread_between_solves_wakes_the_program():
    import ctypes
    child = subprocess.Popen([sys.executable, "-c", AFTER_SOLVE, os.path.dirname(__file__), "handler"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "solved"
        def takes_sigint(tid):  # not blocked in the thread's mask
            status = open(f"/proc/{child.pid}/task/{tid}/status").read()
            blocked = int(next(line for line in status.splitlines() if line.startswith("SigBlk")).split()[1], 16)
            return not blocked & (1 << (signal.SIGINT - 1))
        others = sorted(int(t) for t in os.listdir(f"/proc/{child.pid}/task") if int(t) != child.pid and takes_sigint(t))
        assert others, "the solve left no other thread that takes SIGINT"
        sys_tgkill = 234 if os.uname().machine == "x86_64" else 131
        assert ctypes.CDLL(None).syscall(sys_tgkill, child.pid, others[-1], signal.SIGINT) == 0
        out, err = child.communicate(timeout=20)
    finally:
        child.kill()
    assert child.returncode == 3, err
    assert out.split() == ["handled"]
