"""Bodies of the deprecated lower-case methods that read results into the caller's lists, evaluate
solutions, add rows, columns and special constraints, and query the matrix: each against its current
counterpart on the same model, with the values known by hand, and their refusals of bad input."""
import warnings

import pytest

import quelvo

# The model: min x0 + 2 x1 + 3 x2, c0: x0 + x1 <= 4, c1: x1 + x2 >= 1, 0 <= x <= 10.
# By hand: the optimum is x = (0, 1, 0), objective 2; slacks (3, 0); duals (0, 2); reduced costs
# (1, 0, 1); x1 is basic in c1, the slack of c0 is basic.
X, SLACK, DUALS, DJS = [0.0, 1.0, 0.0], [3.0, 0.0], [0.0, 2.0], [1.0, 0.0, 1.0]


def model():
    p = quelvo.problem()
    x = [p.addVariable(name=f"x{i}", lb=0, ub=10) for i in range(3)]
    p.addConstraint(quelvo.constraint(x[0] + x[1] <= 4, name="c0"))
    p.addConstraint(quelvo.constraint(x[1] + x[2] >= 1, name="c1"))
    p.setObjective(x[0] + 2 * x[1] + 3 * x[2])
    return p


def solved():
    p = model()
    p.controls.outputlog = 0
    p.lpOptimize()
    return p


def quiet(fn, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args, **kwargs)


OUT = object()  # stands for a fresh output list


def filled(fn, *args, **kwargs):
    """Calls fn with a fresh list for every OUT; returns (result, the lists filled)."""
    lists = []

    def fresh():
        lists.append([])
        return lists[-1]

    args = [fresh() if a is OUT else a for a in args]
    kwargs = {k: fresh() if v is OUT else v for k, v in kwargs.items()}
    return quiet(fn, *args, **kwargs), lists


def lists_of(fn, *args, **kwargs):
    return filled(fn, *args, **kwargs)[1]


def result_of(fn, *args, **kwargs):
    return filled(fn, *args, **kwargs)[0]


def close(a, b):
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(close(u, v) for u, v in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        return abs(a - b) < 1e-9
    return a == b


def names(objs):
    return [o if o is None or isinstance(o, int) else o.name for o in objs]


# (make the problem, legacy call -> value, current call -> value, the value by hand)
CASES = [
    (solved, lambda p: lists_of(p.getlpsol, OUT, OUT, OUT, OUT), lambda p: list(p.getLpSol()),
     [X, SLACK, DUALS, DJS]),
    (solved, lambda p: lists_of(p.getlpsol, OUT, None, duals=OUT), lambda p: [p.getLpSol()[0], p.getLpSol()[2]],
     [X, DUALS]),
    (solved, lambda p: result_of(p.getlpsol), lambda p: None, None),
    (solved, lambda p: [result_of(p.getlpsolval, c, r) for c, r in ((0, 0), ("x1", "c1"), (2, None))],
     lambda p: [(p.getSolution(c), p.getSlacks(r), p.getDuals(r), p.getRedCosts(c)) for c, r in ((0, 0), (1, 1))]
     + [(p.getSolution(2), -1e20, -1e20, p.getRedCosts(2))],
     [(0.0, 3.0, 0.0, 1.0), (1.0, 0.0, 2.0, 0.0), (0.0, -1e20, -1e20, 1.0)]),
    (solved, lambda p: result_of(p.getlpsolval, None, None), lambda p: (-1e20,) * 4, (-1e20,) * 4),
    (solved, lambda p: lists_of(p.getbasis, OUT, OUT), lambda p: list(p.getBasis()), [[1, 0], [0, 1, 0]]),
    (solved, lambda p: lists_of(p.getbasis, None, OUT), lambda p: [p.getBasis()[1]], [[0, 1, 0]]),
    (solved, lambda p: [result_of(p.getbasisval, r, c) for r, c in ((0, 1), ("c1", None), (None, "x2"))],
     lambda p: [(p.getBasis()[0][0], p.getBasis()[1][1]), (p.getBasis()[0][1], 0), (0, p.getBasis()[1][2])],
     [(1, 1), (0, 0), (0, 0)]),
    (model, lambda p: result_of(p.calcobjective, [1, 1, 1]), lambda p: p.calcObjective([1, 1, 1]), 6.0),
    (model, lambda p: result_of(p.calcobjn, 0, [1, 0, 2]), lambda p: p.calcObjN(0, [1, 0, 2]), 7.0),
    (solved, lambda p: result_of(p.calcobjn, 0), lambda p: p.calcObjN(0), 2.0),
    (model, lambda p: lists_of(p.calcslacks, [1, 2, 3], OUT), lambda p: [p.calcSlacks([1, 2, 3])], [[1.0, -4.0]]),
    (model, lambda p: lists_of(p.calcreducedcosts, [1.0, 2.0], None, OUT),
     lambda p: [p.calcReducedCosts([1.0, 2.0])], [[0.0, -1.0, 1.0]]),
    (model, lambda p: result_of(p.calcsolinfo, [0, 1, 0], [0, 2], 0), lambda p: p.calcSolInfo(0, [0, 1, 0], [0, 2]),
     0.0),
    (solved, lambda p: result_of(p.crossoverlpsol), lambda p: p.crossoverLpSol(), 0),
    (model, lambda p: result_of(p.getattribinfo, "cols"), lambda p: p.getAttribInfo("cols"), (1018, 1)),
    (model, lambda p: result_of(p.getcontrolinfo, "presolve"), lambda p: p.getControlInfo("presolve"), (8011, 1)),
]


@pytest.mark.parametrize("make, legacy, current, expected", CASES)
def test_legacy_matches_current(make, legacy, current, expected):
    assert close(legacy(make()), current(make()))
    assert close(legacy(make()), expected)


def test_output_lists_are_cut_and_extended():
    p = solved()
    x, djs = [9, 9, 9, 9, 9], [7]
    quiet(p.getlpsol, x, None, None, djs)
    assert close([x, djs], [X, DJS])


def test_output_tuple_fails_after_the_call():
    p = solved()
    with pytest.raises(quelvo.ModelError, match="Unexpected argument to conv_arr2obj"):
        quiet(p.getlpsol, [], (1, 2))


def test_getlastbarsol_returns_the_status():
    p = solved()
    status, (x,) = filled(p.getlastbarsol, OUT)
    assert isinstance(status, int) and len(x) == 3


def test_getlpsolval_warns_about_solutions():
    p = solved()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.getlpsolval(column=0, row=0)
    assert [str(w.message) for w in caught] == [
        "Deprecated in Quelvo 9.8: will be removed in a future release.",
        "Deprecated in Quelvo 9.5: use problem.getSolution and related functions instead",
        "Deprecated in Quelvo 9.5: function called with old argument names: check the documentation for the new "
        "argument names"]


def test_copycontrols_and_getlasterror():
    p, q = model(), model()
    q.controls.presolve = 0
    quiet(p.copycontrols, q)
    assert p.controls.presolve == 0
    assert isinstance(quiet(p.getlasterror, 1, 2), str)
    with q:
        pass
    with pytest.raises(quelvo.ModelError, match="Problem is not initialized"):
        quiet(p.copycontrols, q)


def test_addmipsol_whole_and_partial():
    p = model()
    p.chgColType([0], ["I"])
    quiet(p.addmipsol, [0, 1, 0])
    quiet(p.addmipsol, [1.0], [0], "s1")
    p.controls.outputlog = 0
    p.mipOptimize()
    assert close(p.getSolution(), X)


BAD = [
    ("calcreducedcosts", ([0, 2], [0, 1, 0], None), quelvo.InterfaceError, "Must provide arguments duals, djs"),
    ("calcslacks", (None, []), quelvo.InterfaceError, "Must provide arguments solution, slacks"),
    ("calcslacks", ([1, 2], []), quelvo.InterfaceError, "Mismatched lengths in arguments: expected 3, found 2"),
    ("calcsolinfo", ([0, 1, 0], None, 0), quelvo.InterfaceError, "Must provide arguments solution, duals"),
    ("calcobjective", (None,), quelvo.InterfaceError, "Must provide argument solution"),
    ("calcobjn", ("a",), TypeError, None),
    ("getlpsolval", (-1, None), quelvo.InterfaceError, "Invalid row or column index"),
    ("getlpsolval", (None, 2), quelvo.InterfaceError, "Invalid row or column index"),
    ("getlpsolval", ("nosuchcol", None), quelvo.InterfaceError, "Invalid row or column index"),
    ("getlpsolval", (), TypeError, None),
    ("getbasisval", (0.5, None), quelvo.ModelError, "Invalid constraint object 0.5"),
    ("copycontrols", (5,), quelvo.ModelError, "A problem must be passed for copying controls"),
    ("addmipsol", (None,), quelvo.InterfaceError, "Must provide argument solval"),
    ("addmipsol", ([1.0, 2.0],), quelvo.InterfaceError, "Mismatched lengths in arguments: expected 3, found 2"),
    ("addmipsol", ([1.0, 2.0], [0]), quelvo.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    ("getattribinfo", (3,), TypeError, None),
]


@pytest.mark.parametrize("name, args, exc, text", BAD)
def test_bad_input(name, args, exc, text):
    p = solved()
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args)
    if text:
        assert str(err.value) == text


# Every body here, called with a warnings filter of "error": the deprecation ends the call, the
# output lists stay as they were and the problem is unchanged.
ERROR_CALLS = [
    ("getlpsol", (OUT, OUT, OUT, OUT)),
    ("getlpsolval", (0, 0)),
    ("getbasis", (OUT, OUT)),
    ("calcslacks", ([1, 2, 3], OUT)),
    ("copycontrols", ("self",)),
    ("addmipsol", ([0, 1, 0],)),
]


@pytest.mark.parametrize("name, args", ERROR_CALLS)
def test_warning_as_error_ends_the_call(name, args):
    p = solved()
    outs = [[7] for a in args if a is OUT]
    it = iter(outs)
    args = [next(it) if a is OUT else p if a == "self" else a for a in args]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            getattr(p, name)(*args)
    assert outs == [[7]] * len(outs)
    assert close(p.getSolution(), X)


# Changes: (prepare the model, legacy call, current call, probe, the probe's value by hand).
def with_gencons(p):
    """Two general constraints on the model's columns: 0 is a max (type 0), 1 an abs (type 4), named 'c0'
    like row 0."""
    p.addCols(objcoef=[0, 0], start=[0, 0], rowind=[], rowcoef=[], lb=[-10, -10], ub=[10, 10])
    p.addGenCons([0, 4], [3, 4], [0, 2], [0, 1, 2], [0, 0], [])
    p.addNames(5, ["g0", "c0"], 0, 1)


def with_pwls(p):
    """Two piecewise-linear constraints: x0 -> x2 named 'c1' (like row 1), x1 -> x2 named 'w'."""
    p.addPwlCons([0, 1], [2, 2], [0, 2], [0, 1, 0, 1], [0, 1, 0, 1])
    p.addNames(4, ["c1", "w"], 0, 1)


def with_objectives(p):
    p.addObj([0, 1], [1.0, 1.0], 1, 1.0)


def with_indicators(p):
    p.chgColType([2], ["B"])
    p.setIndicators([0, 1], [2, 2], [1, -1])


def with_qmatrix(p):
    p.addQMatrix(0, [0], [1], [1.0])
    p.chgMQObj([0], [0], [2.0])


def objval(p):
    p.controls.outputlog = 0
    p.lpOptimize()
    return round(p.attributes.objval, 6)


ACTIONS = [
    (None, ("chgobjn", 0, [0, "x2"], [5.0, 6.0]), ("chgObjN", 0, [0, 2], [5.0, 6.0]), lambda p: p.getObj(0, 2),
     [5, 2, 6]),
    (with_objectives, ("chgobjn", 1, ["x1"], [4.0]), ("chgObjN", 1, [1], [4.0]), lambda p: p.getObjN(1, 0, 1),
     [1, 4]),
    (None, ("chgobjsense", -1), ("chgObjSense", -1), objval, 38.0),  # x = (0, 4, 10) by hand
    (None, ("chgobjsense", 1), ("chgObjSense", 1), objval, 2.0),
    (with_indicators, ("delindicators",), ("delIndicators",), lambda p: p.getIndicators(0, 1)[1], [0, 0]),
    (with_indicators, ("delindicators", 1, 1), ("delIndicators", 1, 1), lambda p: p.getIndicators(0, 1)[1], [1, 0]),
    (with_gencons, ("delgencons", [1]), ("delGenCons", [1]), lambda p: p.getGenCons()[0], [0]),
    # the name 'c0' is general constraint 1's, not row 0's
    (with_gencons, ("delgencons", ["c0"]), ("delGenCons", [1]), lambda p: p.getGenCons()[0], [0]),
    (with_gencons, ("delgencons", ("g0",)), ("delGenCons", [0]), lambda p: p.getGenCons()[0], [4]),
    (with_pwls, ("delpwlcons", ["c1"]), ("delPwlCons", [0]), lambda p: p.getPwlCons()[0], [1]),
    (with_pwls, ("delpwlcons", ["w", 0]), ("delPwlCons", [0, 1]), lambda p: p.attributes.pwlcons, 0),
    (with_objectives, ("delobj", 1), ("delObj", 1), lambda p: p.attributes.objectives, 1),
    (with_qmatrix, ("delqmatrix", -1), ("delQMatrix", -1), lambda p: (p.getQObj(0, 0), p.getQRowCoeff(0, 0, 1)),
     (0.0, 1.0)),
    (with_qmatrix, ("delqmatrix", "c0"), ("delQMatrix", 0), lambda p: (p.getQObj(0, 0), p.getQRowCoeff(0, 0, 1)),
     (2.0, 0.0)),
    (None, ("addobj", [0, "x2"], [1.0, 2.0]), ("addObj", [0, 2], [1.0, 2.0], 0, 1.0),
     lambda p: (p.attributes.objectives, p.getObjN(1, 0, 2)), (2, [1, 0, 2])),
    (None, ("addobj", [1], [3.0], 2, 0.5), ("addObj", [1], [3.0], 2, 0.5),
     lambda p: (p.getObjN(1, 0, 2), p.objcontrols[1].priority, p.objcontrols[1].weight), ([0, 3, 0], 2, 0.5)),
    (None, ("addpwlcons", ["x0"], [2], [0], [0, 2], [0, 4]), ("addPwlCons", [0], [2], [0], [0, 2], [0, 4]),
     lambda p: p.getPwlCons(), ([0], [2], [0, 2], [0, 2], [0, 4])),
    (None, ("addgencons", [4], ["x2"], [0], [0]), ("addGenCons", [4], [2], [0], [0], [0], []),
     lambda p: p.getGenCons(), ([4], [2], [0, 1], [0], [0, 0], [])),
    (None, ("addgencons", [0], [2], [0], [0, 1], [0], [1.5]), ("addGenCons", [0], [2], [0], [0, 1], [0], [1.5]),
     lambda p: p.getGenCons(), ([0], [2], [0, 2], [0, 1], [0, 1], [1.5])),
]


def plain(v):
    if isinstance(v, (list, tuple)):
        return type(v)(plain(u) for u in v)
    if isinstance(v, (quelvo.var, quelvo.constraint)):
        return v.index
    return v


@pytest.mark.parametrize("setup, legacy, current, probe, expected", ACTIONS)
def test_legacy_changes_match_current(setup, legacy, current, probe, expected):
    results = []
    for name, *args in (legacy, current):
        p = model()
        if setup:
            setup(p)
        assert quiet(getattr(p, name), *args) is None
        results.append(plain(probe(p)))
    assert close(results[0], results[1])
    assert close(results[0], expected)


BAD_CHANGES = [
    (None, "chgobjsense", (0,), quelvo.InterfaceError, "Invalid objective sense 0: 1 minimises, -1 maximises"),
    (None, "chgobjsense", ("max",), TypeError, None),
    (None, "delindicators", (1, 0), quelvo.InterfaceError,
     "Arguments first and last must be such that first <= last and must be within the range of rows"),
    (None, "delindicators", (0, 2), quelvo.InterfaceError,
     "Arguments first and last must be such that first <= last and must be within the range of rows"),
    (with_gencons, "delgencons", ([1.5],), quelvo.ModelError, "Invalid general constraint 1.5"),
    (with_gencons, "delgencons", ([2 ** 40],), quelvo.InterfaceError, "Index out of range: 1099511627776"),
    (with_pwls, "delpwlcons", (7,), quelvo.InterfaceError, "Invalid sequence of objects"),
    (None, "delqmatrix", (2 ** 70,), OverflowError, None),
    (None, "delqmatrix", (None,), quelvo.ModelError, "Invalid constraint object None"),
    (None, "addpwlcons", ([0], [2], [0], [0, 1], [0]), quelvo.InterfaceError,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (None, "addpwlcons", ([0], [2], [5], [0, 1], [0, 1]), quelvo.InterfaceError, "Invalid entry 0 of start: 5"),
    (None, "addgencons", ([0], [2], [3], [0, 1]), quelvo.InterfaceError, "Invalid entry 0 of colstart: 3"),
    (None, "addgencons", ([0], [2], [0, 1], [0, 1]), quelvo.InterfaceError,
     "Mismatched lengths in arguments: expected 1, found 2"),
    (None, "addobj", ([0], [1.0, 2.0]), quelvo.InterfaceError, "Mismatched lengths in arguments: expected 1, found 2"),
    (None, "chgobjn", (0, [0]), TypeError, None),
]


def state(p):
    return (p.getObj(0, 2), p.attributes.objsense, p.getIndicators(0, 1), p.attributes.pwlcons, p.attributes.gencons,
            p.attributes.objectives)


@pytest.mark.parametrize("setup, name, args, exc, text", BAD_CHANGES)
def test_bad_changes_change_nothing(setup, name, args, exc, text):
    p = model()
    if setup:
        setup(p)
    before = plain(state(p))
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args)
    if text:
        assert str(err.value) == text
    assert plain(state(p)) == before


def test_delindicators_without_rows():
    p = quelvo.problem()
    with pytest.raises(quelvo.InterfaceError, match=r"No rows in problem, cannot use delindicators\(\)"):
        quiet(p.delindicators)


def probed(probe, p):
    try:
        return plain(probe(p))
    except quelvo.SolverError as e:  # e.g. an objective not there yet
        return str(e)


@pytest.mark.parametrize("setup, legacy, current, probe, expected", ACTIONS)
def test_changes_under_an_error_filter_change_nothing(setup, legacy, current, probe, expected):
    p = model()
    if setup:
        setup(p)
    before = plain(state(p)), probed(probe, p)
    name, *args = legacy
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            getattr(p, name)(*args)
    assert (plain(state(p)), probed(probe, p)) == before
