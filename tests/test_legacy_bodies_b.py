"""Deprecated lower-case methods for solving, infeasibility analysis, repair, tuning, the cut pool,
solutions, bases and model queries: each against its current counterpart on the same model, with the
results the models give by hand, and their refusals of bad input."""
import os
import warnings

import pytest

import quelvo as qv


def lp_model():
    """min x0 + 2 x1 + 3 x2, c0: x0 + x1 <= 4, c1: x1 + x2 >= 1, 0 <= x <= 10: optimum 2 at x = (0, 1, 0),
    slacks (3, 0), duals (0, 2), reduced costs (1, 0, 1)."""
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = [p.addVariable(name=f"x{i}", lb=0, ub=10) for i in range(3)]
    p.addConstraint(qv.constraint(x[0] + x[1] <= 4, name="c0"))
    p.addConstraint(qv.constraint(x[1] + x[2] >= 1, name="c1"))
    p.setObjective(x[0] + 2 * x[1] + 3 * x[2])
    return p


def iis_model():
    """rows 0: x + y >= 10, 1: x - y <= 100, 2: z <= 2 with x <= 3, y <= 4, z >= 5: two conflicts,
    {row 0, x <= 3, y <= 4} and {row 2, z >= 5}."""
    p = qv.problem()
    p.setControl('outputlog', 0)
    v = [p.addVariable(lb=lo, ub=up) for lo, up in zip([0, 0, 5], [3, 4, 1e20])]
    p.addConstraint(v[0] + v[1] >= 10, v[0] - v[1] <= 100, v[2] <= 2)
    return p


def repair_model():
    """The first conflict of iis_model alone: x + y >= 10 with x <= 3, y <= 4."""
    p = iis_model()
    p.delConstraint(2)
    p.chgBounds([2], ['L'], [0.0])
    return p


def quiet(fn, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args, **kwargs)


def objval(p):
    return round(p.attributes.objval, 6)


def solution(p):
    return [round(v, 6) for v in p.getSolution()]


def iis_count(p):
    return p.IISStatus()[0]


def tuned(p):
    return p.getControl('presolve'), p.getControl('defaultalg')


PATH = object()  # a file name in the test's temporary folder

# (model, setup, legacy call, current call, probe, value of the probe by hand). The two calls must also
# return the same value.
CASES = [
    (lp_model, None, ("lpoptimize",), ("lpOptimize",), objval, 2.0),
    (lp_model, None, ("lpoptimize", "d"), ("lpOptimize", "d"), solution, [0, 1, 0]),
    (lp_model, lambda p: p.chgColType([1], ['I']), ("mipoptimize",), ("mipOptimize",), objval, 2.0),
    (lp_model, lambda p: p.chgColType([1], ['I']), ("mipoptimize", ""), ("mipOptimize", ""), solution, [0, 1, 0]),
    (iis_model, None, ("iisfirst", 1), ("firstIIS", 1), iis_count, 1),
    (iis_model, lambda p: p.firstIIS(1), ("iisnext",), ("nextIIS",), iis_count, 2),
    (iis_model, lambda p: (p.firstIIS(1), p.nextIIS()), ("iisnext",), ("nextIIS",), iis_count, 2),
    (iis_model, None, ("iisall",), ("IISAll",), iis_count, 2),
    (iis_model, lambda p: p.IISAll(), ("iisclear",), ("clearIIS",), iis_count, -1),
    (iis_model, lambda p: p.firstIIS(1), ("iisisolations", 1), ("IISIsolations", 1), lambda p: p.getIISData(1)[6:],
     ([1], [1, 1])),
    (iis_model, lambda p: p.firstIIS(1), ("iiswrite", 1, PATH, 1, ""), ("writeIIS", 1, 1, PATH, ""), "file", None),
    # the row relaxed: activity 7 is the least violation of x + y >= 10 with x <= 3, y <= 4
    (repair_model, None, ("repairinfeas", "c", "n", "d", 1, 1, 0, 0, 0.0),
     ("repairInfeas", "c", "n", "d", 1, 1, 0, 0, 0.0), lambda p: solution(p)[:2], [3, 4]),
    # x's upper bound twice as preferred as y's: x moves to 6 (penalty 3 / 2) rather than y to 7
    (repair_model, None, ("repairweightedinfeas", [0, 0], [0, 0], [0, 0, 0], [2, 1, 0], "n", 0.0, ""),
     ("repairWeightedInfeas", [0, 0], [0, 0], [0, 0, 0], [2, 1, 0], "n", 0.0, ""), lambda p: solution(p)[:2], [6, 4]),
    # x may move by 1 only: y takes the rest
    (repair_model, None,
     ("repairweightedinfeasbounds", [0, 0], [0, 0], [0, 0, 0], [2, 1, 0], [-1, -1], [-1, -1], [-1, -1, -1],
      [1, -1, -1], "n", 0.0, ""),
     ("repairWeightedInfeasBounds", [0, 0], [0, 0], [0, 0, 0], [2, 1, 0], [-1, -1], [-1, -1], [-1, -1, -1],
      [1, -1, -1], "n", 0.0, ""), lambda p: solution(p)[:2], [4, 6]),
    (lp_model, lambda p: p.lpOptimize(), ("postsolve",), ("postSolve",), objval, 2.0),
    (lp_model, lambda p: p.setControl('feastol', 1e-3), ("setdefaultcontrol", "FEASTOL"),
     ("setDefaultControl", "feastol"), lambda p: p.getControl('feastol'), 1e-6),
    (lp_model, lambda p: p.setControl('feastol', 1e-3), ("setdefaultcontrol", "feastol"),
     ("setDefaultControl", "feastol"), lambda p: p.getControl('feastol'), 1e-6),
    (lp_model, lambda p: p.lpOptimize(), ("writeslxsol", PATH), ("writeSlxSol", PATH, ""), "file", None),
    (lp_model, lambda p: p.lpOptimize(), ("writeslxsol", PATH, "d"), ("writeSlxSol", PATH, "d"), "file", None),
    (lp_model, lambda p: p.tunerReadMethod(write_method(p)), ("tunerwritemethod", PATH), ("tunerWriteMethod", PATH),
     "file", None),
    (lp_model, None, ("tunerreadmethod", "method.txt"), ("tunerReadMethod", "method.txt"),
     lambda p: (p.tunerWriteMethod("back.txt"), open("back.txt").read().splitlines()[1:])[1],
     ["default", "presolve=0 defaultalg=3"]),
    # one candidate of the method file: the tuner leaves its controls set
    (lp_model, lambda p: p.tunerReadMethod("one.txt"), ("tuneprobsetfile", "set.txt"), ("tuneProbSetFile", "set.txt"),
     tuned, (0, 3)),
    (lp_model, lambda p: p.tunerReadMethod("one.txt"), ("tuneprobsetfile", "set.txt", -1, 0),
     ("tuneProbSetFile", "set.txt", -1, 0), tuned, (0, 3)),
    (lp_model, None, ("readslxsol", "sol.slx"), ("readSlxSol", "sol.slx", ""), solution, [0, 1, 0]),
    (lp_model, None, ("readslxsol", "sol.slx", "l"), ("readSlxSol", "sol.slx", "l"), solution, [0, 1, 0]),
]


def write_method(p):
    with open("method.txt", "w") as f:
        f.write("# two candidates\ndefault\npresolve=0 defaultalg=3\n")
    return "method.txt"


def prepare_files():
    """The method file, a problem-set listing and an slx solution of lp_model, in the current folder."""
    write_method(None)
    with open("one.txt", "w") as f:
        f.write("presolve=0 defaultalg=3\n")
    q = lp_model()
    q.writeProb("set1.lp")
    with open("set.txt", "w") as f:
        f.write(os.path.abspath("set1.lp") + "\n")
    q.lpOptimize()
    q.writeSlxSol("sol.slx", "")


@pytest.mark.parametrize("build, setup, legacy, current, probe, expected", CASES)
def test_legacy_matches_current(build, setup, legacy, current, probe, expected, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    prepare_files()
    results, returned = [], []
    for run, (name, *args) in enumerate((legacy, current)):
        path = str(tmp_path / f"file{run}")
        p = build()
        if setup:
            setup(p)
        args = [path if a is PATH else a for a in args]
        returned.append(quiet(getattr(p, name), *args))
        if probe == "file":
            written = [f for f in tmp_path.iterdir() if f.name.startswith(f"file{run}")]
            results.append(written[0].read_bytes() if written else None)
        else:
            results.append(probe(p))
    assert returned[0] == returned[1]
    assert results[0] == results[1]
    if probe == "file":
        assert results[0]
    else:
        assert results[0] == expected


def test_iis_statuses_by_hand():
    p = iis_model()
    assert quiet(p.iisfirst, 1) == 0
    assert quiet(p.iisnext) == 0
    assert quiet(p.iisnext) == 1  # no third set: an ordinary status
    p = lp_model()
    assert quiet(p.iisfirst, 1) == 1  # feasible


def cuts_model():
    """min x + y, x + y >= 1.5, x, y integer in [0, 10]."""
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = [p.addVariable(lb=0, ub=10, vartype=qv.integer) for _ in range(2)]
    p.addConstraint(x[0] + x[1] >= 1.5)
    p.setObjective(x[0] + x[1])
    return p


def test_storecuts_and_deleting_pool_cuts():
    p = cuts_model()
    cutind = ["stale", "items", "dropped"]
    assert quiet(p.storecuts, 0, [1, 2], "LL", [20, 20], [0, 2, 4], cutind, [0, 1, 0, 1],
                 [1, 1, 1, 1]) is None
    assert len(cutind) == 2 and all(type(c) is qv.poolcut for c in cutind)
    # what storeCuts keeps in the pool, read back through the current methods
    assert p.getCPCuts(cutind) == ([1, 2], ["L", "L"], [0, 2, 4], [0, 1, 0, 1], [1.0] * 4, [20.0, 20.0])
    assert len(p.getCPCutList(0, -1)[0]) == 2
    assert quiet(p.delcpcuts, 1, 1, [cutind[0]]) is None
    assert len(p.getCPCutList(0, -1)[0]) == 1
    with pytest.raises(qv.SolverError):
        p.getCutSlack(cutind[0])  # deleted: an error, never a crash
    assert quiet(p.delcpcuts, 0, -1, None) is None  # every cut of the selection
    assert p.getCPCutList(0, -1)[0] == []
    # outside a node there are no node cuts: deleting all of them succeeds, as with delCuts
    assert quiet(p.delcuts, 1, 0, -1, -1e20, None) is None
    p.delCuts(1)


def test_store_and_add_cuts_with_column_objects_and_names():
    p = cuts_model()
    x = p.getVariable()
    cutind = []
    quiet(p.storecuts, 0, [3], ["G"], [2.0], [0, 2], cutind, [x[0], 1], [1.0, 1.0])
    assert p.getCPCuts(cutind) == ([3], ["G"], [0, 2], [0, 1], [1.0, 1.0], [2.0])
    # addcuts and loadcuts act on the node problem of a search: outside one they fail as the current methods do
    errors = []
    for call in (lambda: quiet(p.addcuts, [0], ["G"], [2.0], [0, 2], [0, 1], [1.0, 1.0]),
                 lambda: p.addCuts([0], ["G"], [2.0], [0, 2], [0, 1], [1.0, 1.0]),
                 lambda: quiet(p.loadcuts, 0, -1, cutind), lambda: p.loadCuts(cutind, 0, -1)):
        with pytest.raises(qv.SolverError) as err:
            call()
        errors.append(str(err.value))
    assert errors[0] == errors[1] and errors[2] == errors[3]


def test_cuts_added_and_loaded_inside_a_search():
    # min x + y with x + y >= 1.5, integer: the cut x + y >= 2 is valid; added at the nodes it keeps the optimum 2
    p = cuts_model()
    stored = []
    quiet(p.storecuts, 0, [1], ["G"], [2.0], [0, 2], stored, [0, 1], [1.0, 1.0])
    seen = {"added": 0, "loaded": 0}

    def optnode(prob, data):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            if not seen["added"]:
                prob.addcuts([1], ["G"], [2.0], [0, 2], [0, 1], [1.0, 1.0])
                seen["added"] += 1
                prob.loadcuts(0, -1, stored)
                seen["loaded"] += 1
        return 0

    p.addOptnodeCallback(optnode, None, 0)
    p.controls.presolve = 0
    p.mipOptimize()
    assert seen == {"added": 1, "loaded": 1}
    assert objval(p) == 2.0


def test_loadcuts_keyword_generations():
    p = cuts_model()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for kw in ("coltype", "itype"):
            with pytest.raises(qv.SolverError):  # outside a node: the library's refusal after the parse
                p.loadcuts(**{kw: 0, "interp": -1, "cutind": []})
    assert [str(w.message) for w in caught if "9.6" in str(w.message)] == [
        "Deprecated in Quelvo 9.6: function called with old argument names: check the documentation for the new "
        "argument names"] * 2
    with pytest.raises(TypeError):  # names of two generations: the error of the first
        quiet(p.loadcuts, cuttype=0, itype=0, cutind=[])


def test_copycallbacks_registers_the_sources_callbacks():
    src, dst = cuts_model(), cuts_model()
    calls = []
    src.addIntsolCallback(lambda prob, data: calls.append(data), "from src", 0)
    assert quiet(dst.copycallbacks, src) is None
    dst.mipOptimize()
    assert "from src" in calls
    calls.clear()
    src.mipOptimize()
    assert "from src" in calls  # the source keeps its own


BAD = [
    (lp_model, ("lpoptimize", None), TypeError, None),
    (lp_model, ("lpoptimize", 5), TypeError, None),
    (lp_model, ("iisfirst",), TypeError, None),
    (lp_model, ("iisfirst", None), TypeError, None),
    (lp_model, ("iisisolations", "1"), TypeError, None),
    (lp_model, ("iiswrite", 1, "f", 0), TypeError, None),
    (lp_model, ("repairinfeas", "cc", "n", "d", 1, 1, 0, 0, 0.0), TypeError, None),
    (lp_model, ("repairinfeas", "c", "n", "d", 1, 1, 0, 0), TypeError, None),
    (lp_model, ("repairweightedinfeas", [0], [0, 0], [0, 0, 0], [0, 0, 0], "n", 0.0, ""), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (lp_model, ("repairweightedinfeas", [0, 0], [0, 0], [0, 0, 0], [0, 0], "n", 0.0, ""), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 3, found 2"),
    (lp_model, ("repairweightedinfeas", None, None, None, [2, 1, 0], "n", 0.0, ""), qv.SolverError, None),
    (lp_model, ("repairweightedinfeas", [0, 0], [0, "a"], [0, 0, 0], [0, 0, 0], "n", 0.0, ""), TypeError, None),
    (lp_model, ("repairweightedinfeasbounds", [0, 0], [0, 0], [0, 0, 0], [0, 0, 0], [0, 0], [0], [0, 0, 0],
                [0, 0, 0], "n", 0.0, ""), qv.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    (lp_model, ("tuneprobsetfile", None), TypeError, None),
    (lp_model, ("tuneprobsetfile", "missing.txt"), qv.SolverError, None),
    (lp_model, ("tunerwritemethod",), TypeError, None),
    (lp_model, ("tunerreadmethod", 3), TypeError, None),
    (lp_model, ("setdefaultcontrol", "FeasTol"), qv.ModelError,
     "Control or attribute is neither all-lower nor all-upper case"),
    (lp_model, ("setdefaultcontrol", "objval"), qv.InterfaceError, "Incorrect control name"),
    (lp_model, ("setdefaultcontrol", "nosuchcontrol"), qv.InterfaceError, "Incorrect control name"),
    (lp_model, ("setdefaultcontrol", 5), TypeError, None),
    (lp_model, ("setdefaultcontrol",), TypeError, None),
    (lp_model, ("readslxsol", "missing.slx"), qv.SolverError, None),
    (lp_model, ("writeslxsol",), TypeError, None),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0], [0], [], [0], [1.0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0], None, [], [0], [1.0]), qv.InterfaceError,
     "Must provide argument start"),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0], [0, 2], [], [0], [1.0, 1.0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0], [0, 2], [], [0, 1], [1.0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (cuts_model, ("storecuts", 0, [0, 1], ["G"], [2.0], [0, 2], [], [0, 1], [1.0, 1.0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 1, found 2"),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0, 3.0], [0, 2], [], [0, 1], [1.0, 1.0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 1, found 2"),
    (cuts_model, ("storecuts", 0, [0], ["GG"], [2.0], [0, 2], [], [0, 1], [1.0, 1.0]), qv.InterfaceError,
     "Value is not a single character"),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0], [0, 2], [], [0, 7], [1.0, 1.0]), qv.SolverError, None),
    (cuts_model, ("storecuts", 0, [2**40], ["G"], [2.0], [0, 2], [], [0, 1], [1.0, 1.0]), OverflowError, None),
    (cuts_model, ("storecuts", 0, [0], ["G"], [2.0], [0, 2], ()), TypeError, None),
    (cuts_model, ("addcuts", [0], ["G"], [2.0], [0, 3], [0, 1], [1.0, 1.0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 3, found 2"),
    (cuts_model, ("delcpcuts", 0, -1, [5]), qv.InterfaceError, "Value is not a poolcut object"),
    (cuts_model, ("delcpcuts", 0, -1), TypeError, None),
    (cuts_model, ("delcuts", 1, 0, -1, [], None), TypeError, None),
    (cuts_model, ("loadcuts", 0, -1, [5]), qv.InterfaceError, "Value is not a poolcut object"),
    (cuts_model, ("copycallbacks", 5), qv.InterfaceError,
     "copycallbacks() must be called with the source problem as argument"),
    (cuts_model, ("copycallbacks",), qv.InterfaceError,
     "copycallbacks() must be called with the source problem as argument"),
]


@pytest.mark.parametrize("build, call, exc, text", BAD)
def test_bad_input(build, call, exc, text, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    p = build()
    name, *args = call
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args)
    if text:
        assert str(err.value) == text
    assert p.getCPCutList(0, -1)[0] == []  # nothing stored by a refused call


def test_copycallbacks_refuses_a_released_source():
    src, dst = lp_model(), lp_model()
    src.free() if hasattr(src, "free") else src.__exit__(None, None, None)
    with pytest.raises(qv.InterfaceError, match="source problem"):
        quiet(dst.copycallbacks, src)


@pytest.mark.parametrize("call, old", [
    (("iisfirst",), {"iismode": 1}),
    (("iisisolations",), {"num": 1}),
    (("repairinfeas",), {"pflags": "c", "oflags": "n", "gflags": "d", "lrp": 1, "grp": 1, "lbp": 0, "ubp": 0,
                         "delta": 0.0}),
    (("repairweightedinfeas",), {"lrp_array": [0, 0], "grp_array": [0, 0], "lbp_array": [0, 0, 0],
                                 "ubp_array": [2, 1, 0], "phase2": "n", "delta": 0.0, "optflags": ""}),
    (("setdefaultcontrol",), {"ipar": "feastol"}),
])
def test_old_keyword_names_warn_and_work(call, old):
    p = repair_model()
    if call[0] == "iisisolations":
        p.firstIIS(1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(p, call[0])(**old)
    assert [w.category for w in caught] == [qv.DeprecationWarning] * 2
    assert str(caught[1].message) == ("Deprecated in Quelvo 9.5: function called with old argument names: check the "
                                      "documentation for the new argument names")


def test_solves_leave_sigint_handling_as_it_was():
    import signal
    before = signal.getsignal(signal.SIGINT)
    p = iis_model()
    for name, args in (("lpoptimize", ()), ("iisall", ()), ("iisfirst", (1,)), ("iisnext", ()),
                       ("repairinfeas", ("c", "n", "d", 1, 1, 0, 0, 0.0)), ("mipoptimize", ("x",))):
        try:
            quiet(getattr(p, name), *args)
        except qv.SolverError:
            pass  # a refused flag still leaves the bracket
        assert signal.getsignal(signal.SIGINT) is before
