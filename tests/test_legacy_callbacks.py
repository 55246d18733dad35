"""The deprecated callback methods (addcb<kind>, removecb<kind>, setcb<kind>, copycallbacks,
strongbranchcb): their warnings, their callables firing in real solves wherever the current kind of
the same event fires, their result rules, removal, and exceptions reaching the caller. Optima are
checked against answers worked out independently (dynamic programming, brute force, by hand)."""
import random
import re
import warnings

import numpy as np
import pytest

import quelvo
from quelvo import enums
from test_callbacks_nonlinear import determined, disc
from test_callbacks_solve import knapsack, small
from test_search_callbacks import model as node_model
from test_solve_methods import market_split

REMOVED = "will be removed in a future release."

# Every method and the message of its deprecation warning.
METHODS = [
    ("addcbbariteration", "use problem.addBarIterationCallback instead."),
    ("removecbbariteration", "use problem.removeBarIterationCallback instead."),
    ("addcbbarlog", "use problem.addBarlogCallback instead."),
    ("removecbbarlog", "use problem.removeBarlogCallback instead."),
    ("addcbchgbranchobject", "use problem.addChangeBranchObjectCallback instead."),
    ("removecbchgbranchobject", "use problem.removeChangeBranchObjectCallback instead."),
    ("addcbcutlog", "use problem.addCutlogCallback instead."),
    ("removecbcutlog", "use problem.removeCutlogCallback instead."),
    ("addcbcutround", "use problem.addCutRoundCallback instead."),
    ("removecbcutround", "use problem.removeCutRoundCallback instead."),
    ("addcbdestroymt", "use problem.addMipThreadDestroyCallback instead."),
    ("removecbdestroymt", "use problem.removeMipThreadDestroyCallback instead."),
    ("addcbgapnotify", "use problem.addGapNotifyCallback instead."),
    ("removecbgapnotify", "use problem.removeGapNotifyCallback instead."),
    ("addcbmiplog", "use problem.addMiplogCallback instead."),
    ("removecbmiplog", "use problem.removeMiplogCallback instead."),
    ("addcbinfnode", "use problem.addInfnodeCallback instead."),
    ("removecbinfnode", "use problem.removeInfnodeCallback instead."),
    ("addcbintsol", "use problem.addIntsolCallback instead."),
    ("removecbintsol", "use problem.removeIntsolCallback instead."),
    ("addcblplog", "use problem.addLplogCallback instead."),
    ("removecblplog", "use problem.removeLplogCallback instead."),
    ("addcbmessage", "use problem.addMessageCallback instead."),
    ("removecbmessage", "use problem.removeMessageCallback instead."),
    ("addcbmipthread", "use problem.addMipThreadCallback instead."),
    ("removecbmipthread", "use problem.removeMipThreadCallback instead."),
    ("addcbnewnode", "use problem.addNewnodeCallback instead."),
    ("removecbnewnode", "use problem.removeNewnodeCallback instead."),
    ("addcbnodecutoff", "use problem.addNodecutoffCallback instead."),
    ("removecbnodecutoff", "use problem.removeNodecutoffCallback instead."),
    ("addcbnodelpsolved", "use problem.addNodeLPSolvedCallback instead."),
    ("removecbnodelpsolved", "use problem.removeNodeLPSolvedCallback instead."),
    ("addcboptnode", "use problem.addOptnodeCallback instead."),
    ("removecboptnode", "use problem.removeOptnodeCallback instead."),
    ("addcbpreintsol", "use problem.addPreIntsolCallback instead."),
    ("removecbpreintsol", "use problem.removePreIntsolCallback instead."),
    ("addcbprenode", "use problem.addPrenodeCallback instead."),
    ("removecbprenode", "use problem.removePrenodeCallback instead."),
    ("addcbusersolnotify", "use problem.addUserSolNotifyCallback instead."),
    ("removecbusersolnotify", "use problem.removeUserSolNotifyCallback instead."),
    ("addcbchecktime", "use problem.addCheckTimeCallback instead."),
    ("removecbchecktime", "use problem.removeCheckTimeCallback instead."),
    ("addcbbeforeobjective", "use problem.addBeforeObjectiveCallback instead."),
    ("removecbbeforeobjective", "use problem.removeBeforeObjectiveCallback instead."),
    ("addcbafterobjective", "use problem.addAfterObjectiveCallback instead."),
    ("removecbafterobjective", "use problem.removeAfterObjectiveCallback instead."),
    ("addcbpresolve", "use problem.addPresolveCallback instead."),
    ("removecbpresolve", "use problem.removePresolveCallback instead."),
    ("setcbcascadeend", "use problem.addSlpCascadeEndCallback instead."),
    ("setcbcascadestart", "use problem.addSlpCascadeStartCallback instead."),
    ("setcbcascadevar", "use problem.addSlpCascadeVarCallback instead."),
    ("setcbcascadevarfail", "use problem.addSlpCascadeVarFailCallback instead."),
    ("setcbcoefevalerror", "use problem.addNlpCoefEvalErrorCallback instead."),
    ("setcbconstruct", "use problem.addSlpConstructCallback instead."),
    ("setcbdestroy", REMOVED),
    ("setcbdrcol", "use problem.addSlpDrColCallback instead."),
    ("setcbiterend", "use problem.addSlpIterEndCallback instead."),
    ("setcbiterstart", "use problem.addSlpIterStartCallback instead."),
    ("setcbitervar", "use problem.addSlpIterVarCallback instead."),
    ("setcbmsjobend", "use problem.addMsJobEndCallback instead."),
    ("setcbmsjobstart", "use problem.addMsJobStartCallback instead."),
    ("setcbmswinner", "use problem.addMsWinnerCallback instead."),
    ("setcbpreupdatelinearization", "use problem.addSlpPreUpdateLinearizationCallback instead."),
    ("setcbslpend", REMOVED),
    ("setcbslpnode", REMOVED),
    ("setcbslpstart", REMOVED),
    ("setcbmessage", REMOVED),
    ("setcbintsol", "use problem.addSlpIntSolCallback instead."),
    ("setcboptnode", REMOVED),
    ("setcbprenode", REMOVED),
]


@pytest.fixture(autouse=True)
def quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quelvo.DeprecationWarning)
        yield


def lp(n=120, seed=5):
    rnd = random.Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=10) for _ in range(n)]
    for _ in range(n):
        p.addConstraint(quelvo.Sum(rnd.randrange(1, 20) * x[j] for j in rnd.sample(range(n), 10))
                        <= rnd.randrange(50, 100))
    p.setObjective(quelvo.Sum(rnd.randrange(1, 10) * x[j] for j in range(n)), sense=quelvo.maximize)
    return p


def infeasible_mip():
    # 2 (x0 + ... + x5) == 5 has no integer point, while its relaxation has many: the search meets
    # infeasible nodes
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(6)]
    p.addConstraint(quelvo.Sum(2 * v for v in x) == 5)
    p.setObjective(quelvo.Sum(x))
    return p, None


def with_knapsack(setup=None):
    def make():
        p, _, _, _, _, opt = knapsack()
        if setup:
            setup(p)
        return p, opt
    return make


def with_lp(setup=None):
    def make():
        p = lp()
        if setup:
            setup(p)
        return p, None
    return make


def two_objectives(p):
    p.addObjective(p.getVariable()[0] * 0, priority=-1)


def gap_target(p):
    p.controls.relgapnotifytarget = 0.5


def node():
    p, _, best = node_model()
    return p, best


def node_refused():
    # the model without its second row, whose points preintsol refuses where they break it: the
    # root's own proof is of the model without the row, so the search branches
    _, ok, best = node_model(seed=2)
    p, _, _ = node_model(seed=2, extra=False)
    p.addPreIntsolCallback(lambda prob, data, soltype, cutoff: None if ok(
        [round(v) for v in prob.getCallbackSolution()]) else (1, cutoff), None)
    return p, best


def optimize(p):
    return p.optimize()


def lp_optimize(p):
    return p.lpOptimize()


def barrier(p):
    return p.lpOptimize("b")


# (older method, current twin, model and its known optimum, solve)
TWINS = [
    ("addcbmiplog", "Miplog", with_knapsack(), optimize),
    ("addcbintsol", "Intsol", with_knapsack(), optimize),
    ("addcbmipthread", "MipThread", with_knapsack(), optimize),
    ("addcbdestroymt", "MipThreadDestroy", with_knapsack(), optimize),
    ("addcbpresolve", "Presolve", with_knapsack(), optimize),
    ("addcbcutlog", "Cutlog", with_knapsack(), optimize),
    ("addcbmessage", "Message", with_knapsack(), optimize),
    ("setcbmessage", "Message", with_knapsack(), optimize),
    ("addcbgapnotify", "GapNotify", with_knapsack(gap_target), optimize),
    ("addcbbeforeobjective", "BeforeObjective", with_knapsack(two_objectives), optimize),
    ("addcbafterobjective", "AfterObjective", with_knapsack(two_objectives), optimize),
    ("addcblplog", "Lplog", with_lp(), lp_optimize),
    ("addcbbarlog", "Barlog", with_lp(), barrier),
    ("addcbbariteration", "BarIteration", with_lp(), barrier),
    ("addcboptnode", "Optnode", node, optimize),
    ("addcbprenode", "Prenode", node, optimize),
    ("addcbnodecutoff", "Nodecutoff", node, optimize),
    ("addcbnewnode", "Newnode", node_refused, optimize),
    ("addcbnodelpsolved", "NodeLPSolved", node, optimize),
    ("addcbcutround", "CutRound", node, optimize),
    ("addcbpreintsol", "PreIntsol", node, optimize),
    ("addcbchgbranchobject", "ChangeBranchObject", node, optimize),
    ("addcbinfnode", "Infnode", infeasible_mip, optimize),
]
INT_RESULT = {"Cutlog"}  # current kinds whose callable must give an int


@pytest.mark.parametrize("name, message", METHODS)
def test_every_method_warns_with_its_message(name, message):
    p = quelvo.problem()
    f = lambda *a: None  # noqa: E731
    with warnings.catch_warnings():
        warnings.simplefilter("error", quelvo.DeprecationWarning)
        with pytest.raises(quelvo.DeprecationWarning) as w:
            getattr(p, name)(f)
    assert str(w.value) == "Deprecated in Quelvo 9.8: " + message
    assert getattr(quelvo.problem, name).__doc__


@pytest.mark.parametrize("legacy, current, make, solve", TWINS, ids=[t[0] for t in TWINS])
def test_older_callbacks_fire_where_their_current_twins_do(legacy, current, make, solve):
    p, optimum = make()
    calls = {"older": [], "current": []}

    def older(prob, data, *values):
        assert isinstance(prob, quelvo.problem) and prob is not p
        calls["older"].append((data, values))

    def twin(prob, data, *values):
        calls["current"].append((data, values))
        return 0 if current in INT_RESULT else None

    getattr(p, legacy)(older, "d")
    getattr(p, f"add{current}Callback")(twin, "d")
    solve(p)
    assert calls["older"] and len(calls["older"]) == len(calls["current"])
    if legacy not in ("addcbmessage", "setcbmessage", "addcbpreintsol", "addcbmipthread", "addcbchgbranchobject"):
        # the same values (pointers are not passed to the older callables)
        assert calls["older"] == calls["current"]
    if optimum is not None:
        assert p.attributes.objval == pytest.approx(optimum)
    if legacy.startswith("addcb"):
        before = len(calls["older"])
        getattr(p, "remove" + legacy[3:])(older, "d")
        if solve is lp_optimize:  # the unchanged LP would start from its optimal basis: from the slacks
            p.loadBasis([1] * p.attributes.rows, [0] * p.attributes.cols)
        solve(p)
        assert len(calls["older"]) == before and len(calls["current"]) > before


def test_older_callables_see_the_kinds_values():
    p, _, best = node_model()
    seen = {"newnode": [], "nodecutoff": [], "preintsol": [], "message": []}
    p.addcbnewnode(lambda prob, data, parent, new, branch: seen["newnode"].append((parent, new, branch)))
    p.addcbnodecutoff(lambda prob, data, node: seen["nodecutoff"].append(node))
    p.addcbpreintsol(lambda prob, data, soltype, cutoff: seen["preintsol"].append((soltype, cutoff)))
    p.optimize()
    ids = {1} | {n for _, n, _ in seen["newnode"]}
    assert all(parent in ids for parent, _, _ in seen["newnode"])
    assert seen["nodecutoff"] and set(seen["nodecutoff"]) <= ids
    assert all(isinstance(s, int) and isinstance(c, float) for s, c in seen["preintsol"])
    assert p.attributes.objval == pytest.approx(best)

    q = knapsack()[0]
    q.addcbmessage(lambda prob, data, text, kind: seen["message"].append((text, kind)))
    q.optimize()
    assert seen["message"] and all(isinstance(t, str) and isinstance(k, int) for t, k in seen["message"])


def test_preintsol_rejecting_points_gives_the_full_optimum():
    full, ok, best = node_model(seed=2)
    p, _, _ = node_model(seed=2, extra=False)

    def preintsol(prob, data, soltype, cutoff):
        pt = [round(s) for s in prob.getCallbackSolution()]
        return None if ok(pt) else (1, None)

    p.addcbpreintsol(preintsol)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best)


def test_mipthread_gets_a_view_of_the_thread_problem():
    p, _, _, _, _, opt = knapsack()
    kept = []

    def mipthread(prob, data, thread):
        assert isinstance(thread, quelvo.problem) and thread is not prob
        # its own controls and attributes, read through the thread's handle
        assert thread.controls is not prob.controls
        assert thread.attributes.cols == 60 and thread.controls.feastol == prob.controls.feastol
        kept.append(thread)

    p.addcbmipthread(mipthread)
    p.optimize()
    assert kept and p.attributes.objval == pytest.approx(opt)
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        kept[0].getControl("feastol")


@pytest.mark.parametrize("method, make, solve", [
    ("addcbmiplog", with_knapsack(), optimize),
    ("addcblplog", with_lp(), lp_optimize),
    ("addcbbarlog", with_lp(), barrier),
])
def test_a_nonzero_result_of_a_log_callback_stops_the_solve(method, make, solve):
    p, _ = make()
    calls = []
    getattr(p, method)(lambda prob, data: calls.append(1) or 1)
    solve(p)
    assert calls  # the first nonzero result ends the solve
    assert p.attributes.solvestatus == enums.SolveStatus.STOPPED


def test_checktime_result_stops_the_solve():
    p = market_split()
    calls = []
    p.addcbchecktime(lambda prob, data: calls.append(1) or 1)
    assert p.optimize()[0] == enums.SolveStatus.STOPPED
    assert len(calls) == 1


def test_bariteration_result_is_the_action():
    p = lp()
    calls = []
    p.addcbbariteration(lambda prob, data: calls.append(1) or (1 if len(calls) == 3 else None))
    p.lpOptimize("b")
    assert len(calls) == 3
    assert p.attributes.solvestatus == enums.SolveStatus.STOPPED


@pytest.mark.parametrize("result, text", [
    ("x", "Problem in miplog callback: must return an integer or None"),
    (1.0, "Problem in miplog callback: must return an integer or None"),
    (np.uint8(1), "Problem in miplog callback: must return an integer or None"),
    (2 ** 32 + 5, "Value 4294967301 is out of range for 32-bit integer"),
    (2 ** 70, "Value 1180591620717411303424 is out of range for 32-bit integer"),
    (-2 ** 31 - 1, "Value -2147483649 is out of range for 32-bit integer"),
])
def test_a_refused_integer_result_fails_the_call(result, text):
    p = knapsack()[0]
    p.addcbmiplog(lambda prob, data: result)
    with pytest.raises(quelvo.InterfaceError, match=re.escape(text)):
        p.optimize()
    assert p.attributes.solvestatus == enums.SolveStatus.STOPPED


@pytest.mark.parametrize("result", [0, None, False, np.int32(0), np.int64(0)])
def test_accepted_integer_results_let_the_solve_finish(result):
    p, _, _, _, _, opt = knapsack()
    p.addcbmiplog(lambda prob, data: result)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(opt)


@pytest.mark.parametrize("method, make, value, text", [
    ("addcbcutround", node, "x", "Problem in cutround callback: must return an integer or None"),
    ("addcbgapnotify", with_knapsack(gap_target), 5,
     "Problem in gapnotify callback: must return tuple of four elements, each being a number or None"),
    ("addcbgapnotify", with_knapsack(gap_target), (None, None, "x", None),
     "Problem in gapnotify callback: must return tuple of four elements, each being a number or None"),
    ("addcbgapnotify", with_knapsack(gap_target), (None, None, None),
     "Problem in gapnotify callback: must return tuple of four elements, each being a number or None"),
    ("addcbpreintsol", node, (None,),
     "Problem in preintsol callback: must return tuple of two elements, both being a number or None"),
    ("addcbpreintsol", node, (1.5, None),
     "Problem in preintsol callback: must return tuple of two elements, both being a number or None"),
    ("addcbchgbranchobject", node, 3,
     "Problem in chgbranchobject callback: must return a branching object or None"),
])
def test_refused_results_of_kinds_with_values(method, make, value, text):
    p, _ = make()
    getattr(p, method)(lambda prob, data, *a: value)
    with pytest.raises(quelvo.InterfaceError, match=re.escape(text)):
        p.optimize()


@pytest.mark.parametrize("value", [None, (None, None, None, None), (-1, None, None, None), (0.5, 1, None, 2.5)])
def test_gapnotify_accepts_none_and_four_numbers(value):
    p, opt = with_knapsack(gap_target)()
    calls = []
    p.addcbgapnotify(lambda prob, data: calls.append(1) or value)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert calls and p.attributes.objval == pytest.approx(opt)


def test_chgbranchobject_keeping_the_solvers_choice():
    p, best = node()
    seen = []

    def change(prob, data, branch):
        seen.append(branch)
        return branch  # the object passed in: the library's own choice stays

    p.addcbchgbranchobject(change)
    p.optimize()
    assert seen and p.attributes.objval == pytest.approx(best)
    assert all(isinstance(b, quelvo.branchobj) for b in seen if b is not None)


@pytest.mark.parametrize("method, make, solve", [
    ("addcblplog", with_lp(), lp_optimize),
    ("addcbmiplog", with_knapsack(), optimize),
    ("addcbintsol", with_knapsack(), optimize),
    ("addcbpresolve", with_knapsack(), optimize),
    ("addcbmipthread", with_knapsack(), optimize),
    ("addcbpreintsol", node, optimize),
    ("addcboptnode", node, optimize),
    ("addcbcutround", node, optimize),
    ("addcbgapnotify", with_knapsack(gap_target), optimize),
])
def test_exception_in_an_older_callback_reaches_the_caller(method, make, solve):
    p, opt = make()

    def bad(prob, *args):
        raise ZeroDivisionError("in the older callback")

    getattr(p, method)(bad)
    with pytest.raises(ZeroDivisionError, match="in the older callback") as info:
        solve(p)
    assert info.traceback[-1].name == "bad"
    getattr(p, "remove" + method[3:])(bad)
    solve(p)  # the problem stays usable
    if opt is not None:
        assert p.attributes.objval == pytest.approx(opt)


def test_removal():
    p = knapsack()[0]
    f = lambda prob, data: None  # noqa: E731
    p.removecboptnode()  # nothing registered, nothing named: fine
    with pytest.raises(quelvo.InterfaceError, match="Cannot remove callback from an empty set"):
        p.removecboptnode(f)
    calls = []
    g = lambda prob, data: calls.append(data)  # noqa: E731
    d1, d2 = object(), object()
    p.addcbpresolve(g, d1)
    p.addcbpresolve(g, d2)
    p.removecbpresolve(g, d1)
    p.optimize()
    assert calls == [d2]
    with pytest.raises(quelvo.InterfaceError, match="Callback not found"):
        p.removecbpresolve(f)
    p.removecbpresolve(g)
    calls.clear()
    p.optimize()
    assert calls == []


def test_a_callable_removing_itself_keeps_running():
    p = knapsack()[0]
    calls = []

    def once(prob, data):
        p.removecbmiplog(once)
        calls.append(data)
        return 0

    p.addcbmiplog(once, "x")
    p.optimize()
    assert calls == ["x"]


@pytest.mark.parametrize("call, text", [
    (lambda p: p.addcbmiplog(5), "Cannot add callback"),
    (lambda p: p.addcbmiplog(), "Cannot add callback"),
    (lambda p: p.addcbmiplog(print, None, "high"), "Cannot add callback"),
    (lambda p: p.addcbmiplog(print, None, 2 ** 40), "Cannot add callback"),
    (lambda p: p.setcbiterend(print, None, 1.5), "Cannot add callback"),
    (lambda p: p.removecbmiplog(5), "Cannot remove callback"),
    (lambda p: p.removecbmiplog(print, None, 3), "Cannot remove callback"),
])
def test_bad_arguments(call, text):
    p = knapsack()[0]
    with pytest.raises(quelvo.InterfaceError, match=text):
        call(p)
    p.removecbmiplog()


def test_nonlinear_kinds_register_and_copy():
    p = knapsack()[0]
    f = lambda *a: 0  # noqa: E731
    for name in ("cascadeend", "cascadestart", "cascadevar", "cascadevarfail", "coefevalerror", "construct",
                 "destroy", "drcol", "iterend", "iterstart", "itervar", "msjobend", "msjobstart", "mswinner",
                 "preupdatelinearization", "slpend", "slpstart", "message", "intsol"):
        getattr(p, "setcb" + name)(f, None, 5)
    for name in ("slpnode", "optnode", "prenode"):  # the nonlinear solver has no nodes
        with pytest.raises(quelvo.InterfaceError, match="Callback function cannot be set due to: .*no nodes"):
            getattr(p, "setcb" + name)(f)
    assert not hasattr(p, "removecbiterend")


def test_copycallbacks_and_copy_carry_older_registrations():
    p = knapsack()[0]
    calls = []
    p.addcbpresolve(lambda prob, data: calls.append(data), "a")
    p.setcbmessage(lambda prob, data, text, kind: calls.append("m") if data == "m" and len(calls) < 3 else None, "m")
    q = knapsack()[0]
    q.copycallbacks(p)
    q.optimize()
    assert calls[0] == "a" and "m" in calls
    calls.clear()
    r = p.copy()
    r.optimize()
    assert calls[0] == "a"
    q.copycallbacks(q)  # itself: every entry once more
    calls.clear()
    q.optimize()
    assert calls.count("a") == 2
    for bad in (None, 5, quelvo.problem.__new__(quelvo.problem)):
        with pytest.raises(quelvo.InterfaceError,
                           match=re.escape("copycallbacks() must be called with the source problem as argument")):
            q.copycallbacks(bad)


def small_lp():
    # max x + 2 y  s.t. x + y <= 4, 0 <= x, y <= 3: optimum x = 1, y = 3 (7)
    p = small()
    p.lpOptimize()
    return p


def test_strongbranchcb_fills_the_lists_and_calls_per_branch():
    p = small_lp()
    # y <= 1: x = 3, y = 1 (5); x >= 2: x = 2, y = 2 (6); y >= 3: unchanged (7)
    objval, status, calls = [], [], []

    def cb(prob, data, branch):
        assert isinstance(prob, quelvo.problem) and prob is not p
        calls.append((data, branch))

    assert p.strongbranchcb([1, 0, 1], "ULL", [1, 2, 3], 100, objval, status, cb, "d") is None
    assert objval == pytest.approx([5, 6, 7])
    assert status == [enums.LPStatus.OPTIMAL] * 3
    assert calls == [("d", 0), ("d", 1), ("d", 2)]
    assert p.strongBranchCB([1, 0, 1], "ULL", [1, 2, 3], 100, cb, "d")[0] == pytest.approx(objval)
    p.strongbranchcb([1], "U", [1], 100, None, None, cb, None)  # outputs skipped


def test_strongbranchcb_old_keywords_warn():
    p = small_lp()
    objval = []
    with pytest.warns(Warning) as record:
        p.strongbranchcb(bndind=[1], bndtype="U", bndval=[1], itrlimit=100, objval=objval, status=None,
                         sbsolvecb=lambda *a: None, vContext=None)
    assert objval == pytest.approx([5])
    assert any("sbsolvecb" in str(w.message) or "argument" in str(w.message) for w in record)


@pytest.mark.parametrize("cb, exc, text", [
    (lambda prob, data, branch: np.int32(1), quelvo.InterfaceError,
     "Problem in strongbranchsolve callback: must return an integer or None"),
    (lambda prob, data, branch: 2 ** 40, quelvo.InterfaceError, "out of range for 32-bit integer"),
    (5, TypeError, "not callable"),
    (lambda prob, data, branch: 1 / 0, ZeroDivisionError, "division"),
])
def test_strongbranchcb_failures_reach_the_caller(cb, exc, text):
    p = small_lp()
    with pytest.raises(exc, match=text):
        p.strongbranchcb([1, 0], "UL", [1, 2], 100, [], [], cb, None)


def test_strongbranchcb_mismatched_lengths_and_outputs():
    p = small_lp()
    with pytest.raises(quelvo.InterfaceError, match="Mismatched lengths"):
        p.strongbranchcb([1, 0], "U", [1, 2], 100, [], [], lambda *a: None, None)
    with pytest.raises(quelvo.ModelError, match="Unexpected argument to conv_arr2obj"):
        p.strongbranchcb([1], "U", [1], 100, (), [], lambda *a: None, None)


# ---- the older kinds of the nonlinear companion (disc's optimum: 6 - 2 sqrt(5), by hand) ----

NL_TWINS = [
    ("setcbiterstart", "SlpIterStart", None),
    ("setcbiterend", "SlpIterEnd", None),
    ("setcbitervar", "SlpIterVar", 0),
    ("setcbconstruct", "SlpConstruct", 0),
    ("setcbpreupdatelinearization", "SlpPreUpdateLinearization", None),
]


@pytest.mark.parametrize("legacy, current, result", NL_TWINS, ids=[t[0] for t in NL_TWINS])
def test_older_nonlinear_callbacks_fire_where_their_current_twins_do(legacy, current, result):
    p = disc()[0]
    calls = {"older": [], "current": []}
    getattr(p, legacy)(lambda prob, data, *values: calls["older"].append(values) or result, "d")
    getattr(p, f"add{current}Callback")(lambda prob, data, *values: calls["current"].append(values) or result, "d")
    p.nlpOptimize()
    assert calls["older"] and calls["older"] == calls["current"]
    assert p.attributes.objval == pytest.approx(6 - 2 * 5 ** 0.5, abs=1e-7)


def test_slpstart_and_slpend_around_each_nonlinear_solve():
    p = disc()[0]
    events = []
    p.setcbslpstart(lambda prob, data: events.append("start"))
    p.setcbslpend(lambda prob, data: events.append("end"))
    p.setcbiterstart(lambda prob, data: events.append("iter"))
    p.nlpOptimize()
    assert events[0] == "start" and events[-1] == "end" and "iter" in events


@pytest.mark.parametrize("result, text", [
    (None, "itervar callback did not return an integer"),
    (1.5, "itervar callback did not return an integer"),
    (2 ** 40, "out of range for 32-bit integer"),
])
def test_older_itervar_needs_an_integer(result, text):
    p = disc()[0]
    p.setcbitervar(lambda prob, data, col: result)
    with pytest.raises((quelvo.SolverError, quelvo.InterfaceError), match=text):
        p.nlpOptimize()


def test_older_drcol_gets_its_column_and_holds_the_value():
    p, x, y = determined()
    seen = []

    def drcol(prob, data, col, drcol, drval, vlb, vub):
        seen.append(col)
        return 4.0

    p.setcbdrcol(drcol)
    p.nlpOptimize()
    assert seen and set(seen) == {1}  # y's column
    assert p.getSolution(y) == 4.0
    assert p.getSolution(x) == pytest.approx(2.0, abs=1e-7)


def test_older_drcol_refuses_what_is_not_a_number():
    p, x, y = determined()
    p.setcbdrcol(lambda *a: "x")
    with pytest.raises(quelvo.SolverError, match="drcol callback must return a number or None"):
        p.nlpOptimize()


def test_older_multistart_callbacks_get_the_job_data():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    a = p.addVariable(lb=-3, ub=3)
    p.setObjective(a ** 4 - 4 * a ** 2 + a)
    data = object()
    p.msAddJob(description="left", colind=[a], initial=[-1.0], data=data)
    seen = []
    p.setcbmsjobstart(lambda prob, d, job, desc: seen.append(("start", job, desc)))
    p.setcbmsjobend(lambda prob, d, job, desc: seen.append(("end", job, desc)) or 0)
    p.nlpOptimize()
    assert seen == [("start", data, "left"), ("end", data, "left")]
    p.setcbmsjobstart(lambda prob, d, job, desc: "x")
    with pytest.raises(quelvo.SolverError, match="msjobstart callback must return an integer or None"):
        p.nlpOptimize()
