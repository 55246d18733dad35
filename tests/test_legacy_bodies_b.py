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


# ---- queries and loads: legacy lists against the current methods' results ----

class Out(list):
    """An output list the legacy method fills: starts with junk that must be replaced or cut."""

    def __init__(self):
        super().__init__(["junk", "more junk"])


def legacy(p, name, *args, **kwargs):
    """Calls a legacy method with fresh Out lists in place of Out; returns its result and the lists."""
    lists = [Out() if a is Out else a for a in args]
    result = quiet(getattr(p, name), *lists, **kwargs)
    filled = [list(a) for a in lists if isinstance(a, Out)]
    if not filled:
        return result
    return (result, *filled) if result is not None else tuple(filled)


def norm(value):
    """Model objects as ('v'|'c', index), recursively, so that results of two problems compare."""
    if isinstance(value, (list, tuple)):
        return (tuple if isinstance(value, tuple) else list)(norm(v) for v in value)
    if type(value).__name__ == "var":
        return ("v", value.index)
    if type(value).__name__ == "constraint":
        return ("c", value.index)
    return round(value, 6) if isinstance(value, float) else value


def combined(p, seqs):
    """Numbers of the combined space (rows, then columns) as ('c', i) / ('v', j)."""
    rows = p.attributes.rows
    return [("c", s) if s < rows else ("v", s - rows) for s in seqs]


def quad(p):
    p.chgMQObj([0, 0], [0, 1], [2.0, 1.0])
    p.addQMatrix(0, [1], [1], [2.0])


def unbounded():
    """min -x0 - x1, x0 - x1 <= 1, x1 <= 5 (no upper bound on x0... bounded by the row), x2 free of cost:
    min -x0 with x0 - x1 <= 1, x1 >= 0 unbounded along (1, 1)."""
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = [p.addVariable(lb=0, ub=1e20) for _ in range(2)]
    p.addConstraint(x[0] - x[1] <= 1)
    p.setObjective(-x[0])
    p.lpOptimize('p')
    return p


def solved_lp():
    p = lp_model()
    p.lpOptimize()
    return p


def solved_mip():
    p = lp_model()
    p.chgColType([1], ['I'])
    p.mipOptimize()
    return p


def infeasible_point():
    """lp_model with the loaded point x = (20, 0, 0): x0 above its bound, c0 and c1 violated."""
    p = lp_model()
    p.loadLPSol([20.0, 0.0, 0.0], None, None, None)
    return p


QUERIES = [
    # (model, legacy call, current call normalised, value by hand)
    (lp_model, lambda p: legacy(p, "getobj", Out, 0, 2), lambda p: (p.getObj(0, 2),), ([1, 2, 3],)),
    (lp_model, lambda p: legacy(p, "getobj", Out, "x1", "x2"), lambda p: (p.getObj(1, 2),), ([2, 3],)),
    (lp_model, lambda p: legacy(p, "getobjn", 0, Out, 0, 2), lambda p: (p.getObjN(0, 0, 2),), ([1, 2, 3],)),
    (lp_model, lambda p: legacy(p, "getub", Out), lambda p: (p.getUB(0, 2),), ([10, 10, 10],)),
    (lp_model, lambda p: legacy(p, "getub", Out, 1), lambda p: (p.getUB(1, 2),), ([10, 10],)),
    (lp_model, lambda p: legacy(p, "getub", Out, 0, "x0"), lambda p: (p.getUB(0, 0),), ([10],)),
    (lp_model, lambda p: legacy(p, "getub", Out, 3, 2), lambda p: (["junk", "more junk"],),
     (["junk", "more junk"],)),
    (lp_model, lambda p: legacy(p, "getrhs", Out, 0, "c1"), lambda p: (p.getRHS(0, 1),), ([4, 1],)),
    (lp_model, lambda p: legacy(p, "getrhsrange", Out, 0, 1), lambda p: (p.getRHSRange(0, 1),), ([0, 0],)),
    (lp_model, lambda p: legacy(p, "getrowtype", Out, 0, 1), lambda p: (p.getRowType(0, 1),), (["L", "G"],)),
    (lp_model, lambda p: norm(legacy(p, "getrows", Out, Out, Out, 10, 0, 1)),
     lambda p: (lambda s, c, v: (s, [("v", j) for j in c], v))(*p.getRows(0, 1)),
     ([0, 2, 4], [("v", 0), ("v", 1), ("v", 1), ("v", 2)], [1, 1, 1, 1])),
    # at most maxcoefs columns and coefficients, every start offset
    (lp_model, lambda p: norm(legacy(p, "getrows", Out, Out, Out, 1, 0, 1)),
     lambda p: (lambda s, c, v: (s, [("v", j) for j in c[:1]], v[:1]))(*p.getRows(0, 1)),
     ([0, 2, 4], [("v", 0)], [1])),
    (lp_model, lambda p: legacy(p, "getnamelist", 1), lambda p: p.getNameList(1), ["c0", "c1"]),
    (lp_model, lambda p: legacy(p, "getnamelist", 2, 1, 2), lambda p: p.getNameList(2, 1, 2), ["x1", "x2"]),
    (lp_model, lambda p: legacy(p, "getnamelist", 2, start=0, end=1), lambda p: p.getNameList(2, 0, 1), ["x0", "x1"]),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()), lambda p: norm(legacy(p, "getmqobj", Out, Out, Out, 10, 0, 2)),
     lambda p: (lambda s, c, v: (2, s, [("v", j) for j in c], v))(*p.getMQObj(0, 2)),
     (2, [0, 2, 2, 2], [("v", 0), ("v", 1)], [2, 1])),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()), lambda p: norm(legacy(p, "getmqobj", Out, Out, Out, 1, 0, 2)),
     lambda p: (lambda s, c, v: (2, s, [("v", j) for j in c[:1]], v[:1]))(*p.getMQObj(0, 2)),
     (2, [0, 2, 2, 2], [("v", 0)], [2])),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()), lambda p: legacy(p, "getqobj", 0, "x1"),
     lambda p: p.getQObj(0, 1), 1.0),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()), lambda p: legacy(p, "getqrowcoeff", "c0", 1, 1),
     lambda p: p.getQRowCoeff(0, 1, 1), 2.0),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()),
     lambda p: norm(legacy(p, "getqrowqmatrix", "c0", Out, Out, Out, 10, 0, 2)),
     lambda p: (lambda s, c, v: (1, s, [("v", j) for j in c], v))(*p.getQRowQMatrix(0, 0, 2)),
     (1, [0, 0, 1, 1], [("v", 1)], [2])),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()),
     lambda p: norm(legacy(p, "getqrowqmatrixtriplets", 0, Out, Out, Out)),
     lambda p: (lambda a, b, v: ([("v", j) for j in a], [("v", j) for j in b], v))(*p.getQRowQMatrixTriplets(0)),
     ([("v", 1)], [("v", 1)], [2])),
    (lambda: (lambda p: (quad(p), p)[1])(lp_model()), lambda p: norm(legacy(p, "getqrows", Out)),
     lambda p: ([("c", i) for i in p.getQRows()],), ([("c", 0)],)),
    (lambda: (lambda p: (p.addPwlCons([0], [1], [0], [0, 1, 2], [0, 1, 4]), p)[1])(lp_model()),
     lambda p: norm(legacy(p, "getpwlcons", Out, Out, Out, Out, Out, 10, 0, 0)),
     lambda p: (lambda c, r, s, xv, yv: (3, [("v", j) for j in c], [("v", j) for j in r], s, xv, yv))(
         *p.getPwlCons(0, 0)), (3, [("v", 0)], [("v", 1)], [0, 3], [0, 1, 2], [0, 1, 4])),
    (lambda: (lambda p: (p.addPwlCons([0], [1], [0], [0, 1, 2], [0, 1, 4]), p)[1])(lp_model()),
     lambda p: norm(legacy(p, "getpwlcons", Out, Out, Out, Out, Out, 0, 0, 0)),
     lambda p: (3, [("v", 0)], [("v", 1)], [0, 3], [], []), (3, [("v", 0)], [("v", 1)], [0, 3], [], [])),
    # analysis of the solved LP: basis {row 0's slack, x1}
    (solved_lp, lambda p: norm(legacy(p, "getpivotorder", Out)), lambda p: (combined(p, p.getPivotOrder()),),
     ([("c", 0), ("v", 1)],)),
    # x0 entering (given as its var, moved to the column space) drives row 0's slack out at x0 = 3
    (solved_lp, lambda p: norm(legacy(p, "getpivots", p.getVariable(0), Out, Out, 5)),
     lambda p: (lambda o, x, v: ((v, len(o)), combined(p, o), x))(*p.getPivots(p.getVariable(0))),
     ((5.0, 1), [("c", 0)], [0, 0, 3, 1, 0])),
    (solved_lp, lambda p: norm(legacy(p, "getpivots", "x2", Out, Out, 5)),
     lambda p: (lambda o, x, v: ((v, len(o)), combined(p, o), x))(*p.getPivots(p.getVariable(2))),
     ((3.0, 1), [("v", 1)], [4, 0, 0, 0, 1])),
    (solved_lp, lambda p: norm(legacy(p, "getpivots", p.attributes.rows + 2, Out, None, 5)),
     lambda p: (lambda o, x, v: ((v, len(o)), combined(p, o)))(*p.getPivots(p.getVariable(2))),
     ((3.0, 1), [("v", 1)])),
    (solved_lp, lambda p: legacy(p, "objsa", [0, "x1", p.getVariable(2)], Out, Out), lambda p: p.objSA([0, 1, 2]),
     ([0, 0, 2], [1e20, 3, 1e20])),
    (solved_lp, lambda p: legacy(p, "rhssa", ["c0", 1], Out, Out), lambda p: p.rhsSA([0, 1]), ([1, 0], [1e20, 4])),
    (solved_lp, lambda p: legacy(p, "getpresolvemap", Out, Out), lambda p: p.getPresolveMap(), ([0, 1], [0, 1, 2])),
    (solved_lp, lambda p: legacy(p, "getpresolvebasis", Out, Out), lambda p: p.getPresolveBasis(),
     ([1, 0], [0, 1, 0])),
    (solved_lp, lambda p: legacy(p, "getpresolvesol", Out), lambda p: (p.getPresolveSol()[0],), ([0, 1, 0],)),
    (solved_lp, lambda p: legacy(p, "presolverow", "L", [0, "x2"], [1.0, 3.0], 4.0, 10, Out, Out),
     lambda p: (lambda c, v, r, s: ((r, s), c, v))(*p.presolveRow("L", [0, 2], [1.0, 3.0], 4.0)),
     ((4.0, 0), [0, 2], [1, 3])),
    (solved_lp, lambda p: legacy(p, "presolverow", "L", [0, "x2"], [1.0, 3.0], 4.0, 1, Out, Out),
     lambda p: (lambda c, v, r, s: ((r, s), c[:1], v[:1]))(*p.presolveRow("L", [0, 2], [1.0, 3.0], 4.0)),
     ((4.0, 0), [0], [1])),
    # branching x0 <= 1 and x1 >= 0 keeps the optimum 2
    (solved_lp, lambda p: legacy(p, "strongbranch", [0, "x1"], ["U", "L"], [1.0, 0.0], 10, Out, Out),
     lambda p: p.strongBranch([0, 1], "UL", [1.0, 0.0], 10), ([2, 2], [1, 1])),
    (solved_mip, lambda p: legacy(p, "getmipsol", Out, Out), lambda p: (p.getSolution(), p.getSlacks()),
     ([0, 1, 0], [3, 0])),
    (solved_mip, lambda p: legacy(p, "getmipsol", Out), lambda p: (p.getSolution(),), ([0, 1, 0],)),
    (solved_mip, lambda p: legacy(p, "getmipsolval", 1, None), lambda p: (p.getSolution(1), -1e20), (1.0, -1e20)),
    (solved_mip, lambda p: legacy(p, "getmipsolval", None, "c0"), lambda p: (-1e20, p.getSlacks(0)), (-1e20, 3.0)),
    (unbounded, lambda p: legacy(p, "hasprimalray"), lambda p: p.getPrimalRay() is not None, True),
    (solved_lp, lambda p: legacy(p, "hasprimalray"), lambda p: p.getPrimalRay() is not None, False),
    (repair_model, lambda p: (p.lpOptimize(), legacy(p, "hasdualray"))[1], lambda p: p.getDualRay() is not None,
     True),
    (solved_lp, lambda p: legacy(p, "hasdualray"), lambda p: p.getDualRay() is not None, False),
    (unbounded, lambda p: norm(legacy(p, "getprimalray", Out)), lambda p: (norm(p.getPrimalRay()),), ([1, 1],)),
    (unbounded, lambda p: norm(legacy(p, "getunbvec")), lambda p: combined(p, [p.getUnbVec()])[0], None),
    (lambda: iis_model(), lambda p: (p.IISAll(), legacy(p, "iisstatus", Out, Out, Out, Out))[1],
     lambda p: p.IISStatus(), None),
]


@pytest.mark.parametrize("build, call, current, expected", QUERIES)
def test_queries_match_current(build, call, current, expected):
    p = build()
    got = call(p)
    want = norm(current(p))
    assert norm(got) == want
    if expected is not None:
        assert norm(got) == norm(expected)


def test_infeasibilities_of_a_loaded_point():
    p = infeasible_point()
    x, s, d, j = Out(), Out(), Out(), Out()
    quiet(p.getscaledinfeas, x, s, d, j)
    # x0 = 20 breaks its bound 10 (primal infeasible column); c0: 20 <= 4 and c1: 0 >= 1 break (rows)
    assert norm(x) == [("v", 0)] and sorted(norm(s)) == [("c", 0), ("c", 1)]
    cols, rows, drows, dcols = p.getScaledInfeas()
    assert (norm(x), norm(s)) == ([("v", j) for j in cols], [("c", i) for i in rows])
    p = solved_lp()
    lists = [Out() for _ in range(4)]
    assert quiet(p.getscaledinfeas, *lists) is None
    assert all(list(a) == ["junk", "more junk"] for a in lists)  # nothing infeasible: left as they were


def test_iisstatus_before_and_after_a_search():
    p = iis_model()
    r, c = Out(), Out()
    assert quiet(p.iisstatus, r, c, None, None) is None
    assert list(r) == ["junk", "more junk"]
    p.IISAll()
    count, rows, cols, suminf, numinf = p.IISStatus()
    s = Out()
    assert quiet(p.iisstatus, r, c, s, None) == count == 2
    assert (list(r), list(c), list(s)) == (rows, cols, suminf)


LOADS = [
    # (model, legacy call, current call, probe, by hand)
    (lp_model, ("loadlpsol", [0.0, 1.0, 0.0], None, None, None), ("loadLPSol", [0.0, 1.0, 0.0], None, None, None),
     lambda p: (p.getSolution(), p.getSlacks()), ([0, 1, 0], [3, 0])),
    (lambda: (lambda p: (p.chgColType([1], ['I']), p)[1])(lp_model()), ("loadmipsol", [0.0, 1.0, 0.0]),
     ("loadMipSol", [0.0, 1.0, 0.0]), lambda p: (p.mipOptimize(), p.getSolution())[1], [0, 1, 0]),
    (lp_model, ("loadbasis", [1, 0], [0, 1, 0]), ("loadBasis", [1, 0], [0, 1, 0]), lambda p: p.getBasis(),
     ([1, 0], [0, 1, 0])),
    (lp_model, ("loadpresolvebasis", [1, 0], [0, 1, 0]), ("loadPresolveBasis", [1, 0], [0, 1, 0]),
     lambda p: p.getBasis(), ([1, 0], [0, 1, 0])),
    (lp_model, ("loadbasis", [1, "c0"], [0, 1, 0]), ("loadBasis", [1, 0], [0, 1, 0]), lambda p: p.getBasis(),
     ([1, 0], [0, 1, 0])),
]


@pytest.mark.parametrize("build, legacy_call, current_call, probe, expected", LOADS)
def test_loads_match_current(build, legacy_call, current_call, probe, expected):
    results = []
    for name, *args in (legacy_call, current_call):
        p = build()
        returned = quiet(getattr(p, name), *args)
        results.append((returned, probe(p)))
    assert results[0] == results[1]
    if expected is not None:
        assert norm(results[0][1]) == norm(expected)


BAD_QUERIES = [
    (lp_model, ("getobj", [], 2, 1), qv.InterfaceError, "Empty range of columns requested"),
    (lp_model, ("getobj", None, 0, 1), qv.InterfaceError, "Must provide argument objcoef"),
    (lp_model, ("getobj", [], 0, "nosuch"), qv.InterfaceError, "Empty range of columns requested"),  # name: -1
    (lp_model, ("getobj", (), 0, 1), qv.ModelError, "Unexpected argument to conv_arr2obj"),
    (lp_model, ("getobjn", 0, [], 1, 0), qv.InterfaceError, "Empty range of columns requested"),
    (lp_model, ("getobjn", 0, [], "x0", 1), TypeError, None),
    (lp_model, ("getub", [], None), qv.ModelError, "Invalid variable object None"),
    (lp_model, ("getrhs", None, 0, 0), qv.InterfaceError, "Must provide argument: rng or rhs"),
    (lp_model, ("getrhsrange", None, 0, 0), qv.InterfaceError, "Must provide argument: rng or rhs"),
    (lp_model, ("getrhs", [], 1, 0), qv.InterfaceError, "Empty range of rows requested"),
    (lp_model, ("getrhs", [], 0, 5), qv.SolverError, None),
    (lp_model, ("getrowtype", None, 0, 1), qv.InterfaceError, "Must provide argument rowtype"),
    (lp_model, ("getrowtype", [], 1, 0), qv.InterfaceError, "Empty range of rows requested"),
    (lp_model, ("getrows", [], [], [], 10, 1, 0), qv.InterfaceError, "Empty range of rows requested"),
    (lp_model, ("getrows", [], [], [], "10", 0, 1), TypeError, None),
    (lp_model, ("getmqobj", [], [], [], 10, 2, 0), qv.InterfaceError, "Empty range of columns requested"),
    (lp_model, ("getqrowqmatrix", 0, [], [], [], 10, 2, 0), qv.InterfaceError, "Empty range of columns requested"),
    (lp_model, ("getqrows", None), qv.InterfaceError, "Must provide argument rowind"),
    (lp_model, ("getpwlcons", [], [], [], [], [], 10, 1, 0), qv.InterfaceError,
     "Empty range of piecewise linear constraints requested"),
    (lp_model, ("getnamelist", 0), qv.InterfaceError, "Argument type must be a value from the quelvo.Namespaces enum"),
    (lp_model, ("getnamelist", 7), qv.InterfaceError, "Argument type must be a value from the quelvo.Namespaces enum"),
    (lp_model, ("getnamelist", 3, 0, 0), qv.InterfaceError, "No names for type chosen"),
    (lp_model, ("getnamelist", 2, 3, 1), qv.InterfaceError,
     "Arguments first and last must be such that 0 <= first <= last and both must be within the number of rows, "
     "columns, or sets"),
    (lp_model, ("getnamelist", 3), qv.InterfaceError,
     "Arguments first and last must be such that 0 <= first <= last and both must be within the number of rows, "
     "columns, or sets"),
    (lp_model, ("objsa", [0, 1], [], None), qv.InterfaceError, "Must provide arguments colind, lower, upper"),
    (lp_model, ("rhssa", None, [], []), qv.InterfaceError, "Must provide arguments rowind, lower, upper"),
    (solved_lp, ("objsa", [0, 7], [], []), qv.SolverError, None),
    (lp_model, ("getpivotorder", None), qv.InterfaceError, "Must provide argument pivotorder"),
    (solved_lp, ("getpivots", 0, [], None, 5), qv.SolverError, None),  # row 0's slack is basic
    (solved_lp, ("getpivots", [], [], None, 5), qv.ModelError, None),
    (lp_model, ("getprimalray", None), qv.InterfaceError, "Must provide argument to retrieve (primal or dual) ray"),
    (solved_lp, ("getunbvec",), qv.SolverError,
     "getunbvec returns a valid object only if the problem is found unbounded within the primal simplex. Call "
     "lpoptimize('p') to use the primal simplex."),
    (lp_model, ("loadbasis", [1, 0], None), qv.InterfaceError, "Must provide arguments rowstat, colstat"),
    (lp_model, ("loadbasis", [1, 0, 0], [0, 1, 0]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 3"),
    (lp_model, ("loadpresolvebasis", [1, 0], [0, 1]), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 3, found 2"),
    (lp_model, ("loadlpsol",), qv.SolverError, None),  # no column values: the library's refusal
    (lp_model, ("loadlpsol", [0.0, 1.0]), qv.InterfaceError, "Mismatched lengths in arguments: expected 3, found 2"),
    (lp_model, ("loadlpsol", None, [0.0]), qv.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    (lp_model, ("loadmipsol", None), qv.InterfaceError, "Must provide argument dsol"),
    (lp_model, ("loadmipsol", [0.0]), qv.InterfaceError, "Mismatched lengths in arguments: expected 3, found 1"),
    (lp_model, ("getpresolvemap", [], None), qv.InterfaceError, "Must provide arguments rowmap, colmap"),
    (lp_model, ("presolverow", "L", [0], [1.0], 4.0, 10, None, []), qv.InterfaceError,
     "Must provide arguments origcolind, origrowcoef, colind, rowcoef"),
    (lp_model, ("presolverow", "L", [0, 1], [1.0], 4.0, 10, [], []), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (lp_model, ("presolverow", "LL", [0], [1.0], 4.0, 10, [], []), TypeError, None),
    (solved_lp, ("strongbranch", [0, 1], ["U", "L"], [1.0, 0.0, 2.0], 10, [], []), qv.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 3"),
    (solved_lp, ("strongbranch", None, None, None, 10, [], []), qv.InterfaceError,
     "Must provide arguments colind, bndtype, bndval"),
    (solved_lp, ("strongbranch", [0], ["Q"], [1.0], 10, [], []), qv.SolverError, None),
    (lp_model, ("iisstatus", [], []), TypeError, None),
    (solved_mip, ("getmipsolval", 5000000, None), qv.InterfaceError, "Invalid row or column index"),
    (solved_mip, ("getmipsol", ()), qv.ModelError, "Unexpected argument to conv_arr2obj"),
]


@pytest.mark.parametrize("build, call, exc, text", BAD_QUERIES)
def test_bad_query_input(build, call, exc, text):
    p = build()
    before = (p.getObj(0, 2), p.getUB(0, 2), p.getRHS(0, 1))
    name, *args = call
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args)
    if text:
        assert str(err.value) == text
    assert (p.getObj(0, 2), p.getUB(0, 2), p.getRHS(0, 1)) == before


def test_single_values_warn_before_parsing():
    p = solved_mip()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(TypeError):
            p.getmipsolval()
        p.getmipsol()
    assert [str(w.message) for w in caught] == [
        "Deprecated in Quelvo 9.8: will be removed in a future release.",
        "Deprecated in Quelvo 9.5: use problem.getSolution and related functions instead"] * 2


# ---- loadproblem against the current load methods ----

# min x0 + 2 x1 + 3 x2, r0: x0 + x1 <= 4, r1: x1 + x2 >= 1, 0 <= x <= 10 by columns: the optimum 2 at (0, 1, 0)
LP = dict(rowtype=["L", "G"], rhs=[4.0, 1.0], rng=None, objcoef=[1.0, 2.0, 3.0], start=[0, 1, 3, 4], collen=None,
          rowind=[0, 0, 1, 1], rowcoef=[1.0, 1.0, 1.0, 1.0], lb=[0.0, 0.0, 0.0], ub=[10.0, 10.0, 10.0])
QOBJ = dict(objqcol1=[0], objqcol2=[0], objqcoef=[2.0])
QROWS = dict(qrowind=[0], nrowqcoefs=[1], rowqcol1=[2], rowqcol2=[2], rowqcoef=[1.0])
ENT = dict(coltype=["I"], entind=[1], limit=None)
SETS = dict(settype=["1"], setstart=[0, 2], setind=[0, 2], refval=[1.0, 2.0])


def state(p):
    """What the library holds, read through the current methods, and the objects made."""
    rows, cols = p.attributes.rows, p.attributes.cols
    q = p.getMQObj(0, cols - 1) if cols else None
    return (p.getProbName(), rows, cols, p.getRows(0, rows - 1) if rows else None, p.getObj(0, cols - 1) if cols else None,
            p.getColType(0, cols - 1) if cols else None, q, p.getQRows(), p.attributes.sets,
            len(p.getVariable()), len(p.getConstraint()), len(p.getSOS()))


def empty():
    p = qv.problem()
    p.setControl('outputlog', 0)
    return p


@pytest.mark.parametrize("groups, current", [
    ((), "loadLP"), ((QOBJ,), "loadQP"), ((ENT,), "loadMIP"), ((SETS,), "loadMIP"), ((ENT, SETS), "loadMIP"),
    ((QROWS,), "loadQCQP"), ((QOBJ, QROWS), "loadQCQP"), ((QOBJ, ENT), "loadMIQP"),
    ((QOBJ, QROWS, ENT, SETS), "loadMIQCQP")])
def test_loadproblem_matches_the_current_loads(groups, current):
    extra = {}
    for g in groups:
        extra.update(g)
    legacy_p, current_p = empty(), empty()
    quiet(legacy_p.loadproblem, "prob", *LP.values(), **extra)
    getattr(current_p, current)("prob", *LP.values(), **{k: v for k, v in extra.items() if v is not None})
    assert state(legacy_p) == state(current_p)
    s = state(legacy_p)
    assert (s[1], s[2], s[9], s[10]) == (2, 3, 3, 2)
    assert s[11] == (1 if SETS in groups else 0)  # one sos object per loaded set
    if not groups:
        legacy_p.lpOptimize()
        assert objval(legacy_p) == 2.0 and solution(legacy_p) == [0, 1, 0]


def test_loadproblem_names_collen_and_replacing_a_problem():
    p = lp_model()
    old = p.getVariable(0)
    lp = dict(LP, start=[0, 1, 3], collen=[1, 2, 1])  # with lengths, one offset per column is enough
    quiet(p.loadproblem, "named", *lp.values(), colnames=["a", "b", "c"], rownames=["r0", "r1"])
    assert p.getNameList(2, 0, 2) == ["a", "b", "c"] and p.getNameList(1, 0, 1) == ["r0", "r1"]
    assert [v.name for v in p.getVariable()] == ["a", "b", "c"]
    with pytest.raises(qv.ModelError):
        old.lb  # the replaced problem's objects are deleted
    p.lpOptimize()
    assert objval(p) == 2.0


def test_loadproblem_unlinked_mode():
    p = empty()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.loadproblem("u", *LP.values(), colnames=["a", "b", "c"], coltype=["I"], entind=[1], unlinked=True)
    assert "Deprecated in Quelvo 9.5: unlinked variables and constraints are deprecated" in [
        str(w.message) for w in caught]
    x = p.getVariable()
    assert [v.name for v in x] == ["a", "b", "c"] and x[1].vartype == qv.integer
    quiet(p.loadproblem, "l", *LP.values(), unlinked=False)  # back to linked objects
    assert p.getVariable(0).lb == 0


def test_loadproblem_empty_arrays_load_an_empty_problem():
    p = lp_model()
    quiet(p.loadproblem, "e", None, None, None, None, [0], None, None, None, None, None)
    assert (p.attributes.rows, p.attributes.cols, p.getVariable(), p.getConstraint()) == (0, 0, [], [])
    assert p.getProbName() == "e"


LP_ARGS = list(LP.values())

BAD_LOADS = [
    (dict(objqcol1=[0], objqcol2=[0]), qv.InterfaceError,
     "Incomplete list of arguments specified for the quadratic objective component"),
    (dict(qrowind=[0], nrowqcoefs=[1]), qv.InterfaceError,
     "Incomplete list of arguments specified for the quadratic rows component"),
    (dict(limit=[1.0]), qv.InterfaceError, "Incomplete list of arguments specified for the global entities"),
    (dict(coltype=["I"]), qv.InterfaceError, "Incomplete list of arguments specified for the global entities"),
    (dict(settype=["1"], setstart=[0, 2]), qv.InterfaceError, "Incomplete list of arguments specified for the SOS"),
    (dict(unlinked=1), qv.ModelError, "The unlinked argument must be a Boolean value"),
    (dict(start=[0, 1, 3]), qv.InterfaceError,
     "The mstart array must contain an element for every column plus one more element"),
    (dict(start=[0, 1], collen=[1, 2, 1]), qv.InterfaceError,
     "The mstart array must contain an element for every column"),
    (dict(start=None), qv.InterfaceError,
     "The mstart array must contain an element for every column plus one more element"),
    (dict(rhs=[4.0]), qv.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    (dict(rowcoef=[1.0, 1.0, 1.0]), qv.InterfaceError, "Mismatched lengths in arguments: expected 4, found 3"),
    (dict(rowind=[0, "r1", 1, 1]), qv.InterfaceError, "Element 1 of the sequence is not an integer"),
    (dict(rowind=[0, 0, 1, 2**40]), OverflowError, None),
    (dict(start=[0, 1, 3, -4]), qv.InterfaceError, "The mstart array gives a negative number of coefficients"),
    (dict(QROWS, nrowqcoefs=[2]), qv.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    (dict(SETS, setstart=[0]), qv.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    (dict(rowind=[0, 0, 1, 7]), qv.SolverError, None),  # a row the problem does not have: refused by the load
]


@pytest.mark.parametrize("change, exc, text", BAD_LOADS)
def test_loadproblem_bad_input_leaves_the_problem(change, exc, text):
    p = lp_model()
    before = state(p)
    args = dict(LP, **{k: v for k, v in change.items() if k in LP})
    extra = {k: v for k, v in change.items() if k not in LP}
    with pytest.raises(exc) as err:
        quiet(p.loadproblem, "bad", *args.values(), **extra)
    if text:
        assert str(err.value) == text
    assert state(p) == before


def test_loadproblem_failed_rebuild_leaves_an_empty_problem():
    p = lp_model()
    with pytest.raises(qv.ModelError, match="Incorrect length of variable name list"):
        quiet(p.loadproblem, "short", *LP.values(), colnames=["a", "b"])
    assert (p.attributes.rows, p.attributes.cols, p.getVariable(), p.getConstraint()) == (0, 0, [], [])
    assert p.getProbName() == ""


def test_loadproblem_old_keywords():
    p = empty()
    old = dict(qrtypes=["L", "G"], rhs=[4.0, 1.0], range=None, obj=[1.0, 2.0, 3.0], mstart=[0, 1, 3, 4], mnel=None,
               mrwind=[0, 0, 1, 1], dmatval=[1.0] * 4, dlb=[0.0] * 3, dub=[10.0] * 3)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.loadproblem(probname="old", **old)
    assert [str(w.message) for w in caught] == [
        "Deprecated in Quelvo 9.8: use problem.loadLP and related functions instead.",
        "Deprecated in Quelvo 9.5: function called with old argument names: check the documentation for the new "
        "argument names"]
    assert p.attributes.cols == 3


# ---- reading the cut pool ----

def stored_cuts():
    """cuts_model with two stored cuts: x + y <= 20 (type 1) and x + y <= 20 (type 2); solved, so that the
    cuts have slacks (activity 2 at the optimum: slack 18)."""
    p = cuts_model()
    cuts = p.storeCuts(0, [1, 2], "LL", [20, 20], [0, 2, 4], [0, 1, 0, 1], [1, 1, 1, 1])
    p.mipOptimize()
    return p, cuts


def cut_data(p, cuts):
    """The pool's data of the given cuts, through the current method."""
    return p.getCPCuts(list(cuts))


@pytest.mark.parametrize("maxcuts", [10, 2, 1, 0])
def test_getcpcutlist_matches_current(maxcuts):
    p, cuts = stored_cuts()
    handles, viol = p.getCPCutList(0, -1, -1e20)
    cutind, legacy_viol = Out(), Out()
    assert quiet(p.getcpcutlist, 0, -1, -1e20, maxcuts, cutind, legacy_viol) == len(handles) == 2
    assert len(cutind) == len(legacy_viol) == min(2, maxcuts)
    assert all(type(c) is qv.poolcut for c in cutind)
    assert cut_data(p, cutind) == cut_data(p, handles[:maxcuts]) if maxcuts else list(cutind) == []
    assert list(legacy_viol) == pytest.approx(viol[:maxcuts])
    # only type 2 (interp 1: type equal), and only cuts violated by at least 0 (none: slack 18 each)
    sel = Out()
    assert quiet(p.getcpcutlist, 2, 1, -1e20, 10, sel, None) == 1 and cut_data(p, sel)[0] == [2]
    assert quiet(p.getcpcutlist, 0, -1, 0.0, 10, Out(), None) == len(p.getCPCutList(0, -1, 0.0)[0]) == 0


@pytest.mark.parametrize("maxcoefs, ncoefs", [(10, 4), (4, 4), (1, 1), (0, 0)])
def test_getcpcuts_matches_current(maxcoefs, ncoefs):
    p, cuts = stored_cuts()
    types, rowtype, start, colind, coef, rhs = p.getCPCuts(cuts)
    lists = [Out() for _ in range(6)]
    assert quiet(p.getcpcuts, cuts, maxcoefs, *lists) is None
    assert [list(a) for a in lists[:3]] == [types, rowtype, start] == [[1, 2], ["L", "L"], [0, 2, 4]]
    assert norm(list(lists[3])) == [("v", j) for j in colind[:ncoefs]]
    assert list(lists[4]) == coef[:ncoefs] and list(lists[5]) == rhs == [20.0, 20.0]


def test_cut_map_slack_and_node_list():
    p, cuts = stored_cuts()
    cutmap = Out()
    quiet(p.getcutmap, cuts, cutmap)
    assert list(cutmap) == p.getCutMap(cuts) == [-1, -1]  # stored, not loaded into a node
    assert quiet(p.getcutslack, cuts[0]) == pytest.approx(p.getCutSlack(cuts[0])) == pytest.approx(18)
    node = ["junk"]
    assert quiet(p.getcutlist, 0, -1, 10, node) == 0 and node == [] == p.getCutList()


@pytest.mark.parametrize("call, exc, text", [
    (("getcutslack", 5), qv.InterfaceError, "getcutslack must be provided a single cut as the only argument"),
    (("getcutslack", []), qv.InterfaceError, "getcutslack must be provided a single cut as the only argument"),
    (("getcpcuts", None, 10, [], [], [], [], [], []), qv.InterfaceError, "Must provide argument rowind"),
    (("getcpcuts", [5], 10, [], [], [], [], [], []), qv.InterfaceError, "Value is not a poolcut object"),
    (("getcutmap", None, []), qv.InterfaceError, "Must provide argument cutind"),
    (("getcutmap", [object()], []), qv.InterfaceError, "Value is not a poolcut object"),
    (("getcpcutlist", 0, -1, "x", 10, [], []), TypeError, None),
    (("getcutlist", 0, -1), TypeError, None),
    (("getcpcutlist", 0, -1, -1e20, 10, (), None), qv.ModelError, "Unexpected argument to conv_arr2obj"),
])
def test_cut_getters_bad_input(call, exc, text):
    p, cuts = stored_cuts()
    name, *args = call
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args)
    if text:
        assert str(err.value) == text
    assert len(p.getCPCutList(0, -1)[0]) == 2


def test_deleted_cuts_are_refused_not_read():
    p, cuts = stored_cuts()
    p.delCPCuts(cutind=[cuts[0]])
    with pytest.raises(qv.SolverError):
        quiet(p.getcutslack, cuts[0])
    with pytest.raises(qv.SolverError):
        quiet(p.getcpcuts, [cuts[0]], 10, [], [], [], [], [], [])
