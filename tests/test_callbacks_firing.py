"""Solve callbacks firing in real solves: the values they carry (checked against facts known
independently of the solver: feasibility by hand, a knapsack optimum by dynamic programming), how
they steer or stop a solve, and the life of the problem a callable is given."""
import gc
import itertools
import math
import os
import random
import subprocess
import sys
import threading
import tracemalloc
import weakref

import pytest

import quelvo
from quelvo import enums
from test_callbacks_solve import knapsack
from test_solve_methods import market_split


def test_usersolnotify_reports_each_added_solution_once():
    p, x, w, v, cap, opt = knapsack()
    seen = []
    p.addUserSolNotifyCallback(lambda prob, data, name, status: seen.append((name, status, data)), "d")
    p.addMipSol([1] * 60, None, "all")  # weighs sum(w) > cap: rejected
    p.addMipSol([0] * 60, None, "none")  # the empty knapsack is feasible
    p.addMipSol([1], [x[0]], "part")  # partial: passed on for HiGHS to complete
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(opt)
    assert seen == [("all", 1, "d"), ("none", 0, "d"), ("part", 0, "d")]
    seen.clear()
    p.optimize()
    assert seen == []  # reported once
    p.addMipSol([0] * 60)
    p.lpOptimize()  # no MIP search takes it
    assert seen == [("", 2, "d")]


# A MIP start given in full, then a column added, then a MIP solve: the start covers the columns it was given
# (the new one is free in it) and nothing reads past its end. Run in a child (a read past the end is a crash
# under the address sanitizer): max 3 x0 + 4 x1 + 6 x2 + 2 x3, 2 x0 + 3 x1 + 4 x2 + x3 <= 10, integers x0..x2 in
# [0, 3], x3 in [0, 2] (the column added); the start (1, 0, 2) is feasible. The optimum by enumeration.
START_THEN_COLUMN = """
import sys
import quelvo as q
how = sys.argv[1]
p = q.problem()
p.setOutputEnabled(False)
p.loadMIP("s", ["L"], [10.0], None, [3.0, 4.0, 6.0], [0, 1, 2, 3], None, [0, 0, 0], [2.0, 3.0, 4.0],
          [0.0] * 3, [3.0] * 3, ["I"] * 3, [0, 1, 2])
p.chgObjSense(q.maximize)
seen = []
p.addUserSolNotifyCallback(lambda prob, data, name, s: seen.append((name, s)), None)
if how == "loadMipSol":
    assert p.loadMipSol([1.0, 0.0, 2.0]) == 0
else:
    p.addMipSol([1.0, 0.0, 2.0], None, "start")
p.addCols([2.0], [0, 1], [0], [1.0], [0.0], [2.0])
p.chgColType([3], ["I"])
p.mipOptimize()
print(repr((p.attributes.objval, p.getSolution(), seen)))
"""


@pytest.mark.parametrize("how, notified", [("loadMipSol", []), ("addMipSol", [("start", 0)])])
def test_a_full_mip_start_before_a_column_is_added(how, notified):
    done = subprocess.run([sys.executable, "-c", START_THEN_COLUMN, how], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    objval, x, seen = eval(done.stdout.strip().splitlines()[-1])
    best = max(3 * a + 4 * b + 6 * c + 2 * d for a, b, c in itertools.product(range(4), repeat=3) for d in range(3)
               if 2 * a + 3 * b + 4 * c + d <= 10)
    assert objval == pytest.approx(best)
    assert 3 * x[0] + 4 * x[1] + 6 * x[2] + 2 * x[3] == pytest.approx(best)
    assert 2 * x[0] + 3 * x[1] + 4 * x[2] + x[3] <= 10 + 1e-6
    assert seen == notified


def covering_lp(n=300, seed=5):
    """min c.x over A x >= b, x >= 0 with 8 random positive entries per row: a few hundred
    simplex iterations, so that lplog fires."""
    rnd = random.Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n)
    for _ in range(n):
        p.addConstraint(quelvo.Sum(rnd.uniform(1, 10) * x[j] for j in rnd.sample(range(n), 8)) >= rnd.uniform(1, 10))
    p.setObjective(quelvo.Sum(rnd.uniform(1, 5) * x[j] for j in range(n)))
    p.controls.presolve = 0
    return p


@pytest.mark.parametrize("sense", [quelvo.maximize, quelvo.minimize])
def test_miplog_bound_and_incumbent_move_the_right_way(sense):
    p, x, w, v, cap, opt = knapsack(n=80, seed=3)
    if sense == quelvo.minimize:  # the same knapsack as a minimisation of the negated values
        p.setObjective(quelvo.Sum(-v[j] * x[j] for j in range(len(x))), sense=quelvo.minimize)
        opt = -opt
    seen = []
    sols = []

    def miplog(prob, data):
        seen.append((prob.attributes.bestbound, prob.attributes.mipobjval))
        sols.append(prob.attributes.mipsols)

    p.addMiplogCallback(miplog)
    p.controls.miprelstop = 0
    p.optimize()
    assert p.attributes.objval == pytest.approx(opt)
    bounds = [b for b, _ in seen]
    found = [o for _, o in seen if not math.isnan(o)]
    assert len(seen) >= 2 and found
    s = -1 if sense == quelvo.maximize else 1  # s * value: smaller is better
    assert all(s * b <= s * opt + 1e-6 for b in bounds)  # a bound never passes the optimum
    assert all(s * o >= s * opt - 1e-6 for o in found)  # nor does an incumbent
    assert all(s * a <= s * b + 1e-9 for a, b in zip(bounds, bounds[1:]))  # bounds tighten
    assert all(s * a >= s * b - 1e-9 for a, b in zip(found, found[1:]))  # incumbents improve
    assert sols == sorted(sols) and all(n >= 1 for n, (_, o) in zip(sols, seen) if not math.isnan(o))


def test_gapnotify_new_target_ends_the_solve_there():
    p = market_split()
    p.controls.timelimit = 60
    p.controls.absgapnotifyobjtarget = 1e9  # met by the first incumbent
    calls = []

    def notify(prob, data):
        now = prob.attributes.mipobjval
        calls.append(now)
        if len(calls) == 1:
            return (None, None, now - 1, None)  # the next target: any better incumbent
        prob.interrupt()

    p.addGapNotifyCallback(notify)
    status = p.optimize()
    assert len(calls) == 2 and calls[1] <= calls[0] - 1
    assert status[0] == enums.SolveStatus.STOPPED
    # the solution kept meets the new target; its objective worked out from its values
    sol = p.getSolution()
    assert sum(sol[32:]) == pytest.approx(p.attributes.mipobjval)
    assert p.attributes.mipobjval <= calls[0] - 1 + 1e-6


def bad(prob, *args):
    raise ZeroDivisionError("in the callback")


def multi(p):
    p.addObjective(p.getVariable()[0] * 0, priority=-1)


def barrier(p):
    p.controls.defaultalg = 4


# kind -> (model, how it is made to fire)
FIRING = {
    "Lplog": (covering_lp, None),
    "Barlog": (covering_lp, barrier),
    "BarIteration": (covering_lp, barrier),
    "Miplog": (lambda: knapsack()[0], None),
    "Intsol": (lambda: knapsack()[0], None),
    "GapNotify": (lambda: knapsack()[0], lambda p: setattr(p.controls, "relgapnotifytarget", 1.0)),
    "UserSolNotify": (lambda: knapsack()[0], lambda p: p.addMipSol([0] * 60)),
    "MipThread": (lambda: knapsack()[0], None),
    "MipThreadDestroy": (lambda: knapsack()[0], None),
    "Presolve": (covering_lp, None),
    "BeforeObjective": (lambda: knapsack()[0], multi),
    "AfterObjective": (lambda: knapsack()[0], multi),
    "Message": (lambda: knapsack()[0], lambda p: p.setOutputEnabled(True)),
}


@pytest.mark.parametrize("kind", sorted(FIRING))
def test_exception_in_each_kind_reaches_the_caller_and_the_problem_stays_usable(kind):
    make, prepare = FIRING[kind]
    p = make()
    if prepare:
        prepare(p)
    getattr(p, f"add{kind}Callback")(bad)
    with pytest.raises(ZeroDivisionError, match="in the callback") as info:
        p.optimize()
    assert info.traceback[-1].name == "bad"  # the callable's frame is in the traceback
    getattr(p, f"remove{kind}Callback")(bad)
    if kind == "UserSolNotify":
        p.addMipSol([0] * 60)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.cols == make().attributes.cols


def test_a_kept_problem_stays_dead_while_later_callbacks_run():
    p = knapsack()[0]
    kept, later = [], []

    def presolve(prob, data):
        kept.append(prob)

    def intsol(prob, data):
        later.append(prob.attributes.cols)  # this call's problem works
        with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
            kept[0].attributes.cols

    p.addPresolveCallback(presolve)
    p.addIntsolCallback(intsol)
    p.optimize()
    assert later and set(later) == {60}
    p.optimize()  # kept problems of both solves are dead
    for k in kept:
        with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
            k.getControl("feastol")


def test_callbacks_of_two_problems_solving_in_two_threads():
    models = [knapsack(n=n, seed=s) for n, s in ((60, 7), (70, 8))]
    seen = {0: [], 1: []}
    results = {}

    def intsol(prob, data):
        sol = prob.getCallbackSolution()
        seen[data].append((len(sol), sum(v * round(s) for v, s in zip(models[data][3], sol))))

    def solve(k):
        p = models[k][0]
        p.addIntsolCallback(intsol, k)
        p.addMiplogCallback(lambda prob, data: None)
        results[k] = p.optimize()

    threads = [threading.Thread(target=solve, args=(k,)) for k in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    for k, (p, x, w, v, cap, opt) in enumerate(models):
        assert results[k] == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
        assert p.attributes.objval == pytest.approx(opt)
        assert seen[k] and {n for n, _ in seen[k]} == {len(x)}  # each saw its own problem
        assert seen[k][-1][1] == opt


def test_dropping_the_problem_while_a_callback_holds_it():
    kept = []
    p = knapsack()[0]
    ref = weakref.ref(p)

    def intsol(prob, data):
        kept.append(prob)
        data.clear()  # the caller's last reference goes while the solve runs

    holder = [p]
    p.addIntsolCallback(intsol, holder)
    del p
    t = threading.Thread(target=lambda: holder[0].optimize() if holder else None)
    t.start()
    t.join(60)
    assert not holder
    gc.collect()
    assert ref() is None  # freed once the solve was over
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        kept[0].attributes.cols


def test_removing_a_callback_from_inside_its_own_call():
    p = knapsack()[0]
    calls = []

    def make():
        state = {"n": 0}

        def once(prob, data):
            prob.removeMiplogCallback(once)  # the registry held the only reference
            state["n"] += 1  # the running callable and its closure are still alive
            calls.append(state["n"])

        return once

    p.addMiplogCallback(make())
    p.addIntsolCallback(lambda prob, data: prob.removeIntsolCallback())
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert calls == [1]
    p.removeMiplogCallback()
    p.removeIntsolCallback()


def test_register_solve_remove_cycles_leave_no_references_or_memory():
    p = knapsack(n=12)[0]
    data = object()
    f = lambda prob, d: None  # noqa: E731
    refs = sys.getrefcount(data), sys.getrefcount(f), sys.getrefcount(p)

    def cycle():
        p.addIntsolCallback(f, data)
        p.addMiplogCallback(f, data, 5)
        p.optimize()
        p.removeIntsolCallback(f, data)
        p.removeMiplogCallback(f)

    for _ in range(50):
        cycle()
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    for _ in range(1000):
        cycle()
    gc.collect()
    grown = sum(s.size_diff for s in tracemalloc.take_snapshot().compare_to(before, "filename") if s.size_diff > 0)
    tracemalloc.stop()
    assert grown < 64 * 1024
    assert (sys.getrefcount(data), sys.getrefcount(f), sys.getrefcount(p)) == refs


INTERRUPT_CHILD = """
import sys
sys.path.insert(0, sys.argv[3])
from callbacks import interrupt_latency, long_lp, market_split
from quelvo import enums
make = (lambda: long_lp(4000)) if sys.argv[1] == "lp" else (lambda: market_split(n=36))
latency, status = interrupt_latency(make, float(sys.argv[2]))
print(status == enums.SolveStatus.STOPPED, latency)
"""


@pytest.mark.parametrize("what, delay", [("lp", 0), ("lp", 0.5), ("mip", 0), ("mip", 0.5)])
def test_an_interrupt_request_is_not_lost(what, delay):
    # the measurement of bench/callbacks.py, in a child: as the solve starts and while it runs
    bench = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench")
    r = subprocess.run([sys.executable, "-c", INTERRUPT_CHILD, what, str(delay), bench], capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    stopped, latency = r.stdout.split()
    assert stopped == "True"
    assert float(latency) < 2.0  # generous: the request is acted on, not lost


@pytest.mark.parametrize("change", [
    lambda q: q.addRows(["L"], [1.0], [0], [0], [1.0]),
    lambda q: q.delRows([0]),
    lambda q: q.addCols([1.0], [0], [], [], [0.0], [1.0]),
    lambda q: q.delCols([0]),
    lambda q: q.chgObj([0], [5.0]),
    lambda q: q.chgBounds([0], ["U"], [0.0]),
    lambda q: q.loadLP("", [], [], [], [], [], [], [], [], []),
], ids=["addRows", "delRows", "addCols", "delCols", "chgObj", "chgBounds", "loadLP"])
def test_changes_through_the_callback_problem_are_refused(change):
    p, x, w, v, cap, opt = knapsack()
    refused = []

    def presolve(prob, data):
        with pytest.raises(quelvo.InterfaceError, match="is not allowed during a solve") as info:
            change(prob)
        refused.append(info.value)

    p.addPresolveCallback(presolve)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert len(refused) == 1
    assert p.attributes.objval == pytest.approx(opt)  # the model solved is the one built
    assert p.attributes.cols == 60 and p.attributes.rows == 1
    assert [p.getIndex(xj) for xj in x] == list(range(60))  # the objects keep their columns


def test_message_callback_gets_whole_lines():
    p = knapsack()[0]
    p.setOutputEnabled(True)
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append((msg, msgtype)))
    p.optimize()
    texts = [m for m, t in lines if t > 0]
    assert texts and all(isinstance(m, str) and "\n" not in m and "\0" not in m for m in texts)
    assert any("HiGHS" in m for m in texts)


def test_a_solve_s_own_messages_arrive_within_its_call_and_none_once_freed(monkeypatch):
    # min -x0 + x1^2 over x >= 0 falls without end along x0: the QP solve says so in a message
    p = quelvo.problem()
    x = p.addVariables(2, lb=0)
    p.setObjective(-x[0] + x[1] * x[1])
    got, unraisable = [], []
    p.addMessageCallback(lambda prob, data, msg, msgtype: got.append(msg))
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.UNBOUNDED)
    assert any("unbounded" in m for m in got)  # not held back until the next call on the problem
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    del p
    gc.collect()
    assert unraisable == []
