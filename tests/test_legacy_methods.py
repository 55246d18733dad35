"""The deprecated lower-case methods: their warnings, and each one against its current counterpart."""
import os
import warnings

import pytest

import quelvo

# Methods present and the message of their deprecation warning.
PRESENT = [
    ("chgbounds", "use problem.chgBounds instead."),
    ("chgcoef", "use problem.chgCoef instead."),
    ("chgcoltype", "use problem.chgColType instead."),
    ("chgglblimit", "use problem.chgGlbLimit instead."),
    ("chgmcoef", "use problem.chgMCoef instead."),
    ("chgmqobj", "use problem.chgMQObj instead."),
    ("chgobj", "use problem.chgObj instead."),
    ("chgqobj", "use problem.chgQObj instead."),
    ("chgqrowcoeff", "use problem.chgQRowCoeff instead."),
    ("chgrhs", "use problem.chgRHS instead."),
    ("chgrhsrange", "use problem.chgRHSRange instead."),
    ("chgrowtype", "use problem.chgRowType instead."),
    ("fixmipentities", "use problem.fixMIPEntities instead."),
    ("addqmatrix", "use problem.addQMatrix instead."),
    ("setindicators", "use problem.setIndicators instead."),
    ("loadbranchdirs", "use problem.loadBranchDirs instead."),
    ("loaddelayedrows", "use problem.loadDelayedRows instead."),
    ("loadmodelcuts", "use problem.loadModelCuts instead."),
    ("loadsecurevecs", "use problem.loadSecureVecs instead."),
    ("loaddirs", "use problem.loadDirs instead."),
    ("loadpresolvedirs", "use problem.loadPresolveDirs instead."),
    ("dumpcontrols", "use problem.dumpControls instead."),
    ("setdefaults", "use problem.setDefaults instead."),
    ("readdirs", "use problem.readDirs instead."),
    ("writedirs", "use problem.writeDirs instead."),
    ("setlogfile", "use problem.setLogFile instead."),
    ("readbasis", "use problem.readBasis instead."),
    ("readbinsol", "use problem.readBinSol instead."),
    ("writebinsol", "use problem.writeBinSol instead."),
    ("writeprtsol", "use problem.writePrtSol instead."),
    ("writesol", "use problem.writeSol instead."),
    ("writebasis", "use problem.writeBasis instead."),
    ("setprobname", "use problem.setProbName instead."),
    ("getmessagestatus", "use problem.getMessageStatus instead."),
    ("setmessagestatus", "use problem.setMessageStatus instead."),
]


def model():
    """min x0 + 2 x1 + 3 x2, c0: x0 + x1 <= 4, c1: x1 + x2 >= 1, 0 <= x <= 10."""
    p = quelvo.problem()
    x = [p.addVariable(name=f"x{i}", lb=0, ub=10) for i in range(3)]
    p.addConstraint(quelvo.constraint(x[0] + x[1] <= 4, name="c0"))
    p.addConstraint(quelvo.constraint(x[1] + x[2] >= 1, name="c1"))
    p.setObjective(x[0] + 2 * x[1] + 3 * x[2])
    return p


def quiet(fn, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args, **kwargs)


@pytest.mark.parametrize("name, message", PRESENT)
def test_present_and_warns_with_its_message(name, message):
    p = model()
    method = getattr(p, name)
    assert method.__doc__.startswith(
        "Purpose:\nThis subroutine is deprecated and will be removed in a future release.")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            method()
        except (TypeError, quelvo.InterfaceError, quelvo.ModelError, quelvo.SolverError):
            pass  # no arguments: the warning comes first all the same
    assert [(w.category, str(w.message)) for w in caught][:1] == [
        (quelvo.DeprecationWarning, "Deprecated in Quelvo 9.8: " + message)]


def semicontinuous(p, path):
    """x1 fixed at 0, so c1 needs x2 >= 1, and x2 semi-continuous: 0 or at least its limit."""
    p.chgColType([2], ["S"])
    p.chgBounds([1], ["U"], [0.0])


def solved_mip(p, path):
    p.chgColType([0], ["I"])
    p.mipOptimize()


def solved(p, path):
    p.lpOptimize()


def basis_file(p, path):
    """The optimal basis written to path; the problem itself left unsolved."""
    q = model()
    q.lpOptimize()
    q.writeBasis(path, "")


def solution_file(p, path):
    q = model()
    q.lpOptimize()
    q.writeBinSol(path, "")


def text(path):
    with open(path) as f:
        return f.read()


def rounded(values):
    return [round(v, 6) for v in values]


PATH = object()  # stands for a file name in the test's temporary folder

# (setup, legacy call, current call, probe, value the probe must give by hand). The optimum of model() is
# x = (0, 1, 0) with objective 2; its basis has x1 basic.
CASES = [
    (None, ("chgbounds", [0, 1], ["U", "L"], [3.0, 2.0]), ("chgBounds", [0, 1], ["U", "L"], [3.0, 2.0]),
     lambda p: (p.getLB(0, 2), p.getUB(0, 2)), ([0, 2, 0], [3, 10, 10])),
    (None, ("chgbounds", ["x2"], ["B"], [5.0]), ("chgBounds", [2], ["B"], [5.0]),
     lambda p: (p.getLB(0, 2), p.getUB(0, 2)), ([0, 0, 5], [10, 10, 5])),
    (None, ("chgcoltype", [0, 2], ["I", "B"]), ("chgColType", [0, 2], ["I", "B"]),
     lambda p: p.getColType(0, 2), ["I", "C", "B"]),
    (semicontinuous, ("chgglblimit", [2], [3.0]), ("chgGlbLimit", [2], [3.0]),
     lambda p: (p.mipOptimize(), [round(v, 6) for v in p.getSolution()])[1], [0, 0, 3]),
    (None, ("chgmcoef", [0, "c1"], [1, 2], [5.0, 6.0]), ("chgMCoef", [0, 1], [1, 2], [5.0, 6.0]),
     lambda p: (p.getCoef(0, 1), p.getCoef(1, 2)), (5.0, 6.0)),
    (None, ("chgmqobj", [0], [1], [2.0]), ("chgMQObj", [0], [1], [2.0]), lambda p: p.getQObj(0, 1), 2.0),
    (None, ("chgobj", [0, 2], [4.0, 5.0]), ("chgObj", [0, 2], [4.0, 5.0]), lambda p: p.getObj(0, 2), [4, 2, 5]),
    (None, ("chgrhs", [1], [7.0]), ("chgRHS", [1], [7.0]), lambda p: p.getRHS(0, 1), [4, 7]),
    (None, ("chgrhsrange", [0], [3.0]), ("chgRHSRange", [0], [3.0]), lambda p: p.getRHSRange(0, 0), [3]),
    (None, ("chgrowtype", [0], ["G"]), ("chgRowType", [0], ["G"]), lambda p: p.getRowType(0, 1), ["G", "G"]),
    (None, ("chgcoef", 0, 2, 9.0), ("chgCoef", 0, 2, 9.0), lambda p: p.getCoef(0, 2), 9.0),
    (None, ("chgcoef", "c1", "x0", -1.0), ("chgCoef", 1, 0, -1.0), lambda p: p.getCoef(1, 0), -1.0),
    (None, ("chgqobj", 0, 1, 3.0), ("chgQObj", 0, 1, 3.0), lambda p: p.getQObj(0, 1), 3.0),
    (None, ("chgqrowcoeff", 0, 0, 0, 1.5), ("chgQRowCoeff", 0, 0, 0, 1.5), lambda p: p.getQRowCoeff(0, 0, 0), 1.5),
    (solved_mip, ("fixmipentities", 0), ("fixMIPEntities", 0), lambda p: (p.getLB(0, 0), p.getUB(0, 0)), ([0], [0])),
]


CASES += [
    (None, ("addqmatrix", "c0", [1], [1], [2.0]), ("addQMatrix", 0, [1], [1], [2.0]),
     lambda p: p.getQRowCoeff(0, 1, 1), 2.0),
    (None, ("setindicators", ["c0"], ["x2"], [1]), ("setIndicators", [0], [2], [1]),
     lambda p: p.getIndicators(0, 1), ([2, -1], [1, 0])),
    (None, ("loaddirs", [0, 1], [3, 4], ["U", "D"], [1.0, 2.0], [0.5, 0.25]),
     ("loadDirs", [0, 1], [3, 4], ["U", "D"], [1.0, 2.0], [0.5, 0.25]),
     lambda p: p.getDirs(), ([0, 1], [3, 4], ["U", "D"], [1.0, 2.0], [0.5, 0.25])),
    (None, ("loaddirs", [2], None, ["D"]), ("loadDirs", [2], None, ["D"]), lambda p: p.getDirs()[0], [2]),
    (None, ("loaddelayedrows", ["c1"]), ("loadDelayedRows", [1]), lambda p: "c1" in text(p.writeDirs("d.dir") or "d.dir"),
     True),
    (None, ("loadmodelcuts", [0]), ("loadModelCuts", [0]), lambda p: "c0" in text(p.writeDirs("d.dir") or "d.dir"),
     True),
    (None, ("loadbranchdirs", [0]), ("loadBranchDirs", [0]), lambda p: (p.lpOptimize(), p.attributes.objval)[1], 2.0),
    (None, ("loadsecurevecs", [0], [1]), ("loadSecureVecs", [0], [1]), lambda p: (p.lpOptimize(), p.attributes.objval)[1],
     2.0),
    (None, ("loadpresolvedirs", [1], [2]), ("loadPresolveDirs", [1], [2]), lambda p: (p.lpOptimize(), p.attributes.objval)[1],
     2.0),
    (None, ("setprobname", "legacyname"), ("setProbName", "legacyname"), lambda p: p.getProbName(), "legacyname"),
    (None, ("setmessagestatus", 1234, 0), ("setMessageStatus", 1234, 0), lambda p: p.getMessageStatus(1234), 0),
    (None, ("setdefaults",), ("setDefaults",), lambda p: (p.lpOptimize(), p.attributes.objval)[1], 2.0),
    (basis_file, ("readbasis", PATH), ("readBasis", PATH, ""), lambda p: p.getBasis()[1], [0, 1, 0]),
    (basis_file, ("readbasis", PATH, ""), ("readBasis", PATH, ""), lambda p: p.getBasis()[1], [0, 1, 0]),
    (solution_file, ("readbinsol", PATH), ("readBinSol", PATH, ""), lambda p: rounded(p.getSolution()), [0, 1, 0]),
    (solved, ("writebasis", PATH), ("writeBasis", PATH, ""), "file", None),
    (solved, ("writebinsol", PATH), ("writeBinSol", PATH, ""), "file", None),
    (solved, ("writesol", PATH, ""), ("writeSol", PATH, ""), "file", None),
    (solved, ("writeprtsol", PATH), ("writePrtSol", PATH, ""), "file", None),
    (solved, ("writedirs", PATH), ("writeDirs", PATH), "file", None),
]


@pytest.mark.parametrize("setup, legacy, current, probe, expected", CASES)
def test_legacy_matches_current(setup, legacy, current, probe, expected, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    results = []
    for run, (name, *args) in enumerate((legacy, current)):
        path = str(tmp_path / f"file{run}")
        p = model()
        if setup:
            setup(p, path)
        args = [path if a is PATH else a for a in args]
        assert quiet(getattr(p, name), *args) is None
        if probe == "file":  # the same bytes both times
            results.append(open(path if os.path.exists(path) else next(
                str(f) for f in tmp_path.iterdir() if f.name.startswith(f"file{run}")), "rb").read())
        else:
            results.append(probe(p))
    assert results[0] == results[1]
    if probe == "file":
        assert results[0]
    else:
        assert results[0] == expected


def test_old_keyword_names_warn_twice_and_work():
    p = model()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.chgrhs(mindex=[0], rhs=[2.0])
    assert [str(w.message) for w in caught] == [
        "Deprecated in Quelvo 9.8: use problem.chgRHS instead.",
        "Deprecated in Quelvo 9.5: function called with old argument names: check the documentation for the new "
        "argument names"]
    assert p.getRHS(0, 0) == [2]


@pytest.mark.parametrize("name, args, kwargs, exc, text", [
    ("chgbounds", ([0], None, [1.0]), {}, quelvo.InterfaceError, "Must provide arguments colind, bndtype, bndval"),
    ("chgmcoef", ([0], [0]), {"coefs": [1.0]}, quelvo.InterfaceError,
     "Must provide arguments rowind, colind, rowcoef"),
    ("chgrhs", ([0, 1], [1.0]), {}, quelvo.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    ("chgcoef", (None, 0, 1.0), {}, quelvo.ModelError, "Invalid constraint object None"),
    ("chgobj", (), {"colind": [0], "obj": [1.0]}, TypeError, None),
    ("chgrowtype", ([5], ["G"]), {}, quelvo.SolverError, None),
])
def test_bad_input_changes_nothing(name, args, kwargs, exc, text):
    p = model()
    before = (p.getRHS(0, 1), p.getRowType(0, 1), p.getObj(0, 2), p.getLB(0, 2), p.getCoef(0, 0))
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args, **kwargs)
    if text:
        assert str(err.value) == text
    assert (p.getRHS(0, 1), p.getRowType(0, 1), p.getObj(0, 2), p.getLB(0, 2), p.getCoef(0, 0)) == before


def test_warning_as_error_leaves_the_problem_untouched():
    p = model()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            p.chgrhs([0], [1.0])
    assert p.getRHS(0, 0) == [4]


def test_released_problem_raises_without_warning():
    with model() as p:
        pass
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
            p.chgrhs([0], [1.0])
    assert caught == []


def test_unlinked_mode_runs_without_warning():
    p = quelvo.problem()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.addVariable(quelvo.var(lb=0, ub=10))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        p.chgbounds([0], ["U"], [4.0])
    assert p.getUB(0, 0) == [4]


# The Synopsis of a legacy docstring: the call with the current keyword names and what leaving one out means.
SYNOPSES = [
    (quelvo.problem, "addobj", "problem.addobj(colind, objcoef, priority=0, weight=1.0)"),
    (quelvo.problem, "addrows",
     "problem.addrows(rowtype, rhs, start, colind, rowcoef, range=None, names=None, unlinked=None)"),
    (quelvo.problem, "getpivots", "problem.getpivots(enter, outlist, x, maxpivots)"),
    (quelvo.problem, "lpoptimize", "problem.lpoptimize(flags='')"),  # None is refused by the parser
    (quelvo.problem, "chgobjsense", "problem.chgobjsense(objsense)"),
    (quelvo.problem, "addcbintsol", "problem.addcbintsol(callback, data=None, priority=0)"),
    (quelvo.problem, "removecbintsol", "problem.removecbintsol(callback=None, data=None)"),
    (quelvo.problem, "setcbiterend", "problem.setcbiterend(callback, data=None, priority=0)"),
    (quelvo.branchobj, "getbounds", "branchobj.getbounds(branch, maxbounds, bndtype, colind, bndval)"),
    (quelvo.problem, "getlpsol", "problem.getlpsol(x=None, slack=None, duals=None, djs=None)"),  # shared bodies
    (quelvo.problem, "storecuts", "problem.storecuts(nodups, cuttype, rowtype, rhs, start, cutind, colind, cutcoef)"),
]


@pytest.mark.parametrize("owner, name, call", SYNOPSES, ids=[s[1] for s in SYNOPSES])
def test_legacy_docstring_synopsis(owner, name, call):
    doc = getattr(owner, name).__doc__
    assert doc.startswith("Purpose:\nThis subroutine is deprecated and will be removed in a future release.")
    assert doc.split("\nSynopsis:\n")[1].strip() == call


def test_every_legacy_synopsis_names_its_own_method():
    found = 0
    for owner in (quelvo.problem, quelvo.branchobj):
        for name in dir(owner):
            doc = getattr(owner, name).__doc__ or ""
            if doc.startswith("Purpose:\nThis subroutine") and "\nSynopsis:\n" in doc:
                found += 1
                assert doc.split("\nSynopsis:\n")[1].strip().startswith(f"{owner.__name__}.{name}(")
    assert found > 200
