"""Solve callbacks: the add/remove methods of the 40 kinds (arguments, identity-based removal,
copies), and callbacks firing in real solves with the values they carry checked against answers
worked out independently (a knapsack optimum by dynamic programming)."""
import gc
import random
import sys
import warnings

import numpy as np
import pytest

import quelvo
from quelvo import enums
from test_solve_methods import market_split

KINDS = ["Lplog", "Miplog", "Cutlog", "Barlog", "Optnode", "Prenode", "Infnode", "Nodecutoff", "Intsol", "PreIntsol",
         "Message", "MipThread", "MipThreadDestroy", "BarIteration", "Presolve", "Newnode", "ChangeBranchObject",
         "GapNotify", "UserSolNotify", "NodeLPSolved", "ComputeRestart", "BeforeObjective", "AfterObjective",
         "CheckTime", "CutRound", "SlpCascadeEnd", "SlpCascadeStart", "SlpCascadeVar", "SlpCascadeVarFail",
         "SlpConstruct", "SlpIntSol", "SlpIterEnd", "SlpIterStart", "SlpIterVar", "SlpDrCol", "MsJobStart", "MsJobEnd",
         "MsWinner", "NlpCoefEvalError", "SlpPreUpdateLinearization"]


def knapsack(n=60, seed=7):
    rnd = random.Random(seed)
    w = [rnd.randrange(20, 100) for _ in range(n)]
    v = [x + rnd.randrange(30) for x in w]
    cap = sum(w) // 2
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    p.addConstraint(quelvo.Sum(w[j] * x[j] for j in range(n)) <= cap)
    p.setObjective(quelvo.Sum(v[j] * x[j] for j in range(n)), sense=quelvo.maximize)
    best = [0] * (cap + 1)  # dynamic programming over the capacity
    for j in range(n):
        for c in range(cap, w[j] - 1, -1):
            best[c] = max(best[c], best[c - w[j]] + v[j])
    return p, x, w, v, cap, best[cap]


def small():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=3), p.addVariable(ub=3)
    p.addConstraint(x + y <= 4)
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    return p


def test_every_kind_has_its_methods():
    p = small()
    for kind in KINDS:
        f = lambda *a: None  # noqa: E731
        getattr(p, f"add{kind}Callback")(f, "d", 3)
        getattr(p, f"remove{kind}Callback")(f)
        assert getattr(quelvo.problem, f"add{kind}Callback").__doc__.startswith(f"Adds a new {kind} callback")
        assert getattr(quelvo.problem, f"remove{kind}Callback").__doc__.startswith(f"Remove {kind} callbacks")


@pytest.mark.parametrize("kind", KINDS)
def test_add_docstring_gives_the_priority_default(kind):
    doc = getattr(quelvo.problem, f"add{kind}Callback").__doc__
    assert f"problem.add{kind}Callback(callback, data=None, priority=0)" in doc  # None is refused, not 0
    assert "priority=None" not in doc


@pytest.mark.parametrize("args, exc, text", [
    ((None,), RuntimeError, "Supplied callback is not Callable"),
    ((1,), RuntimeError, "Supplied callback is not Callable"),
    ((print, None, None), quelvo.InterfaceError, "Supplied value is not an integer"),
    ((print, None, 2 ** 31), quelvo.InterfaceError, "Value 2147483648 is out of range for 32-bit integer"),
    ((print, None, np.uint8(1)), quelvo.InterfaceError, "Supplied value is not an integer"),
    ((print, None, 1.0), quelvo.InterfaceError, "Supplied value is not an integer"),
])
def test_add_arguments_refused(args, exc, text):
    p = small()
    with pytest.raises(exc, match=text):
        p.addLplogCallback(*args)
    p.removeLplogCallback()  # nothing was registered


@pytest.mark.parametrize("priority", [True, -2 ** 31, 2 ** 31 - 1, np.int32(5), np.int64(-3)])
def test_priorities_accepted(priority):
    p = small()
    p.addLplogCallback(print, None, priority)
    p.removeLplogCallback(print)


def test_uninitialised_problem_refused_before_arguments():
    p = quelvo.problem.__new__(quelvo.problem)
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        p.addLplogCallback()


def test_removal_by_identity():
    p = small()
    f, g, h = (lambda *a: None), (lambda *a: None), (lambda *a: None)
    assert p.removePresolveCallback() is None
    assert p.removePresolveCallback(data=[1]) is None
    with pytest.raises(quelvo.InterfaceError, match="Cannot remove callback from an empty set"):
        p.removePresolveCallback(f)
    d = [1]
    calls = []
    p.addPresolveCallback(lambda prob, data: calls.append(("f", data)), d)
    p.addPresolveCallback(lambda prob, data: calls.append(("g", data)), [1], 1)
    p.addMiplogCallback(h)
    with pytest.raises(quelvo.InterfaceError, match="Callback not found"):
        p.removePresolveCallback(h)
    p.optimize()
    assert calls == [("g", [1]), ("f", [1])]  # higher priority first
    with pytest.raises(quelvo.InterfaceError, match="Callback not found"):
        p.removePresolveCallback(data=[1])  # equal, not identical: nothing goes
    calls.clear()
    p.optimize()
    assert len(calls) == 2
    p.removePresolveCallback(data=d)
    calls.clear()
    p.optimize()
    assert calls == [("g", [1])]
    p.removePresolveCallback()
    p.removeMiplogCallback(h)  # the other kind kept its registration


def test_intsol_points_are_feasible_and_improving():
    p, x, w, v, cap, opt = knapsack()
    seen = []

    def intsol(prob, data):
        sol = prob.getCallbackSolution()
        assert all(abs(s - round(s)) < 1e-6 for s in sol)
        weight = sum(wj * round(s) for wj, s in zip(w, sol))
        assert weight <= cap
        seen.append(sum(vj * round(s) for vj, s in zip(v, sol)))
        assert data == "d"

    p.addIntsolCallback(intsol, "d")
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(opt)
    assert seen and seen == sorted(seen) and seen[-1] == opt


def test_intsol_fires_in_turn_for_models_of_other_sizes():
    """Knapsacks of 60, 90 and 30 items solved in turn (the HiGHS instances are reused, each time
    for a model of another size): every solve reports its improving points, the last its optimum
    (dynamic programming)."""
    for n, seed in [(60, 7), (90, 8), (30, 9)]:
        p, x, w, v, cap, opt = knapsack(n, seed)
        seen = []
        p.addIntsolCallback(lambda prob, data: seen.append(
            sum(vj * round(s) for vj, s in zip(v, prob.getCallbackSolution()))), None)
        assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
        assert p.attributes.objval == pytest.approx(opt)
        assert seen and seen == sorted(seen) and seen[-1] == opt


def test_the_same_callable_twice_runs_twice_and_copies_follow():
    p = knapsack()[0]
    count = []
    f = lambda prob, data: count.append(data)  # noqa: E731
    p.addPresolveCallback(f, 1)
    p.addPresolveCallback(f, 2)
    p.optimize()
    assert count == [1, 2]
    q = p.copy()
    count.clear()
    q.optimize()
    assert count == [1, 2]
    p.removePresolveCallback(f)  # both entries
    count.clear()
    p.optimize()
    assert count == []


@pytest.mark.parametrize("kind", ["Presolve", "Intsol", "Miplog", "CheckTime", "MipThread"])
def test_exception_in_a_callback_reaches_optimize(kind):
    p = knapsack()[0]

    def bad(prob, *args):
        raise ZeroDivisionError("in the callback")

    if kind == "CheckTime":
        p = market_split()
    getattr(p, f"add{kind}Callback")(bad)
    with pytest.raises(ZeroDivisionError, match="in the callback"):
        p.optimize()
    getattr(p, f"remove{kind}Callback")(bad)
    if kind == "CheckTime":
        p.controls.timelimit = 0.2
    p.optimize()  # the problem stays usable
    assert p.attributes.solvestatus in (enums.SolveStatus.COMPLETED, enums.SolveStatus.STOPPED)




def test_checktime_interrupt_stops_a_long_search():
    p = market_split()
    p.controls.timelimit = 60
    calls = []

    def check(prob, data):
        calls.append(1)
        if len(calls) == 2:
            prob.interrupt()

    p.addCheckTimeCallback(check)
    status = p.optimize()
    assert status[0] == enums.SolveStatus.STOPPED
    assert len(calls) == 2


def test_callback_view_refuses_changes_and_dies_after_the_call():
    p = knapsack()[0]
    kept = []

    def presolve(prob, data):
        kept.append(prob)
        assert prob.attributes.cols == 60
        with pytest.raises((quelvo.SolverError, quelvo.InterfaceError, quelvo.ModelError)):
            prob.addVariable()

    p.addPresolveCallback(presolve)
    p.optimize()
    assert p.attributes.cols == 60
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        kept[0].getControl("feastol")


def test_a_value_returned_where_none_is_expected_warns():
    p = small()
    p.addPresolveCallback(lambda prob, data: 5)
    with pytest.warns(quelvo.ModelWarning, match="Callback 'presolve' returned a value when None was expected"):
        p.optimize()


def test_registration_from_inside_a_callback_belongs_to_the_problem():
    p = knapsack()[0]
    later = []

    def first(prob, data):
        prob.addAfterObjectiveCallback(lambda q, d: later.append(d), "x")

    p.addPresolveCallback(first)
    p.optimize()
    p.removePresolveCallback(first)
    gc.collect()
    p.addObjective(p.getVariable()[0] * 0, priority=-1)  # two levels: afterobjective fires twice
    p.optimize()
    assert later == ["x", "x"]


def test_register_solve_remove_cycles_keep_memory_flat():
    p = small()
    data = object()
    f = lambda prob, d: None  # noqa: E731
    before_refs = sys.getrefcount(data), sys.getrefcount(f)

    def cycle():
        p.addPresolveCallback(f, data)
        p.optimize()
        p.removePresolveCallback(f, data)

    for _ in range(50):
        cycle()
    gc.collect()
    blocks = sys.getallocatedblocks()
    for _ in range(1000):
        cycle()
    gc.collect()
    assert sys.getallocatedblocks() - blocks < 2000
    assert (sys.getrefcount(data), sys.getrefcount(f)) == before_refs
