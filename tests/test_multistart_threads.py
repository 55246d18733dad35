"""Multistart jobs on the library's threads: the same winner as one after another (threads = 1), on
non-convex problems whose least value is known by calculus or brute force; job callbacks once per job,
from several threads; an exception raised in a job's callback reaches the caller once; interrupt()
and the time limit end a parallel multistart promptly. Serial and parallel runs are made in fresh
interpreters (the thread count is fixed for a process at its first solve)."""
import json
import math
import os
import sys
import threading
import time

import numpy as np
import pytest

import quelvo
from conftest import run_python
from quelvo.enums import SolveStatus, StopType

HERE = os.path.dirname(os.path.abspath(__file__))


def _newton_min(g, dg, d2g, grid):
    """The least value of g on a grid, refined by Newton steps on g' (brute force)."""
    t = min(grid, key=g)
    for _ in range(60):
        t -= dg(t) / d2g(t)
    return t, g(t)


def quartic(p, x):  # a^4 - 4a^2 + a on [-3, 3]: minima at the roots of 4a^3 - 8a + 1
    return x[0] ** 4 - 4 * x[0] ** 2 + x[0]


def styblinski(p, x):  # separable: twice the one-dimensional least value
    return sum((v ** 4 - 16 * v ** 2 + 5 * v) / 2 for v in x)


def camel(p, x):  # six-hump camel; least value -1.0316284534898774 (two symmetric points)
    a, b = x
    return (4 - 2.1 * a ** 2 + a ** 4 / 3) * a ** 2 + a * b + (-4 + 4 * b ** 2) * b ** 2


def concave(p, x):  # a concave function over a box: every vertex a local minimum, (-1, -1) the least
    return -((x[0] - 0.2) ** 2) - (x[1] - 0.1) ** 2


def wave(p, x):  # 0.1 a^2 + sin(3a) on [-4, 4]: five local minima
    return 0.1 * x[0] ** 2 + quelvo.sin(3 * x[0])


_ROOTS = sorted(r.real for r in np.roots([4, 0, -8, 1]) if abs(r.imag) < 1e-12)
_ST = _newton_min(lambda t: (t ** 4 - 16 * t ** 2 + 5 * t) / 2, lambda t: 2 * t ** 3 - 16 * t + 2.5,
                  lambda t: 6 * t ** 2 - 16, np.linspace(-5, 5, 10001))
_WAVE = _newton_min(lambda t: 0.1 * t * t + math.sin(3 * t), lambda t: 0.2 * t + 3 * math.cos(3 * t),
                    lambda t: 0.2 - 9 * math.sin(3 * t), np.linspace(-4, 4, 80001))

# name: (objective, bounds, start, least value)
TABLE = {
    "quartic": (quartic, [(-3, 3)], [1.0], _ROOTS[0] ** 4 - 4 * _ROOTS[0] ** 2 + _ROOTS[0]),
    "styblinski-3": (styblinski, [(-5, 5)] * 3, [0.5] * 3, 3 * _ST[1]),
    "camel": (camel, [(-3, 3), (-2, 2)], [1.5, 1.0], -1.0316284534898774),
    "concave": (concave, [(-1, 1), (-1, 1)], [0.5, 0.5], -(1.2 ** 2 + 1.1 ** 2)),
    "wave": (wave, [(-4, 4)], [2.0], _WAVE[1]),
}


def build(name, jobs, seed=7):
    """The problem of the table with `jobs` jobs from random points of its box; job k's data is k."""
    f, box, start, _ = TABLE[name]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=lo, ub=up) for lo, up in box]
    p.setObjective(f(p, x))
    p.nlpSetInitVal(x, start)
    rng = np.random.default_rng(seed)
    for k in range(jobs):
        p.msAddJob(colind=x, initial=[float(rng.uniform(lo, up)) for lo, up in box], data=k)
    return p, x


CHILD = """
import json, sys
sys.path.insert(0, sys.argv[1])
import test_multistart_threads as t
print(json.dumps(t.{fn}(int(sys.argv[2]))))
"""


def child(fn, threads):
    r = run_python(CHILD.format(fn=fn).replace("sys.argv[1]", repr(HERE)).replace("sys.argv[2]", str(threads)),
                   timeout=300)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout.splitlines()[-1])


def solve_table(threads):
    """Every problem of the table with 10 jobs: the solution, objective and the mswinner events."""
    out = {}
    for name in TABLE:
        p, x = build(name, 10)
        p.controls.threads = threads
        winners = []
        p.addMsWinnerCallback(lambda q, d, job, desc: winners.append(job) or 0)
        p.nlpOptimize()
        out[name] = {"x": list(p.getSolution(x)), "obj": p.attributes.objval, "winners": winners,
                     "status": int(p.attributes.solvestatus)}
    return out


@pytest.fixture(scope="module")
def serial_and_parallel():
    return child("solve_table", 1), child("solve_table", 4)


@pytest.mark.parametrize("name", list(TABLE))
def test_parallel_winner_is_the_serial_one(serial_and_parallel, name):
    serial, parallel = (run[name] for run in serial_and_parallel)
    assert serial["status"] == parallel["status"] == SolveStatus.COMPLETED
    assert serial["obj"] == pytest.approx(TABLE[name][3], abs=1e-6)  # the least value, found by the jobs
    assert parallel["winners"] == serial["winners"]
    assert parallel["x"] == pytest.approx(serial["x"], abs=1e-9)
    assert parallel["obj"] == pytest.approx(serial["obj"], abs=1e-12)


def job_events(threads):
    """Who fired what: job start/end (with the thread), the winners, and the threads that ran the
    iteration callbacks of the jobs' copies, on a problem of 12 jobs."""
    p, x = build("wave", 12)
    p.controls.threads = threads
    events, iter_threads = [], set()

    def start(q, d, job, desc):
        events.append(("start", job, threading.get_ident()))
        time.sleep(0.02)  # lets the other threads take their jobs meanwhile

    p.addMsJobStartCallback(start)
    p.addMsJobEndCallback(lambda q, d, job, desc: events.append(("end", job, threading.get_ident())))
    p.addMsWinnerCallback(lambda q, d, job, desc: events.append(("win", job, threading.get_ident())) or 0)
    p.addSlpIterEndCallback(lambda q, d: iter_threads.add(threading.get_ident()))
    p.nlpOptimize()
    return {"events": events, "iter_threads": len(iter_threads), "main": threading.get_ident()}


def test_job_callbacks_fire_once_per_job_from_several_threads():
    got = child("job_events", 4)
    events = got["events"]
    for k in range(12):
        mine = [e[0] for e in events if e[1] == k]
        assert mine[:2] == ["start", "end"] and set(mine[2:]) <= {"win"} and len(mine) <= 3
    job_threads = {e[2] for e in events if e[0] != "win"}
    assert len(job_threads) >= 2 and got["iter_threads"] >= 2
    # the winner events come in job order, each from a job better than the one before
    wins = [e[1] for e in events if e[0] == "win"]
    assert wins == sorted(wins)


def test_one_after_another_with_one_thread():
    got = child("job_events", 1)
    events = [tuple(e) for e in got["events"]]
    assert {e[2] for e in events} == {got["main"]}
    jobs = [e[1] for e in events if e[0] == "start"]
    assert jobs == list(range(12))
    for k in range(12):  # each job's start, end (and win) before the next job starts
        at = events.index(("start", k, got["main"]))
        assert events[at + 1] == ("end", k, got["main"])


@pytest.mark.parametrize("kind", ["MsJobStart", "MsJobEnd", "SlpIterEnd"])
def test_an_exception_in_a_job_callback_reaches_the_caller_once(kind, monkeypatch):
    p, x = build("styblinski-3", 16)
    calls, unraisable = [], []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)

    def fail(q, d, *rest):
        calls.append(threading.get_ident())
        raise ValueError(f"job callback {len(calls)}")

    getattr(p, f"add{kind}Callback")(fail)
    t0 = time.perf_counter()
    with pytest.raises(ValueError, match="^job callback [0-9]+$"):
        p.nlpOptimize()
    assert time.perf_counter() - t0 < 5
    # the first exception is raised; callables already running on other threads when it came (the
    # interpreter switches threads inside a callable) have theirs written as unraisable, no later
    # callable is called
    assert 1 <= len(calls) <= 4 and len(unraisable) == len(calls) - 1
    assert all("Exception masked by another exception" in f"{u.err_msg} {u.object}" for u in unraisable)
    getattr(p, f"remove{kind}Callback")(fail)
    p.msClear()
    p.nlpOptimize()  # the problem solves again afterwards
    assert p.attributes.solvestatus == SolveStatus.COMPLETED


def slow_multistart(jobs=4000):
    # (jobs of a few milliseconds or less each: enough of them that no run ends them all in time)
    p, x = build("styblinski-3", 0)
    p.msAddPreset(1, jobs)
    return p


def test_interrupt_ends_a_parallel_multistart_promptly():
    p = slow_multistart()
    started = []
    p.addMsJobStartCallback(lambda q, d, job, desc: started.append(1))
    out = {}

    def solve():
        p.nlpOptimize()
        out["end"] = time.perf_counter()

    t = threading.Thread(target=solve)
    t.start()
    while len(started) < 8:
        time.sleep(0.005)
    at = time.perf_counter()
    p.interrupt()
    t.join()
    assert out["end"] - at < 1.0
    assert len(started) < 4000
    assert p.attributes.solvestatus == SolveStatus.STOPPED


def test_the_time_limit_bounds_the_whole_multistart():
    p = slow_multistart(40000)
    p.controls.timelimit = 0.5
    t0 = time.perf_counter()
    p.nlpOptimize()
    assert time.perf_counter() - t0 < 2.0
    assert p.attributes.solvestatus == SolveStatus.STOPPED
    assert p.attributes.stopstatus == StopType.TIMELIMIT
    assert 0.45 <= p.attributes.solvetime < 2.0  # of the whole multistart, not of the winning job
    assert p.attributes.objval == pytest.approx(TABLE["styblinski-3"][3], abs=1e-6)
