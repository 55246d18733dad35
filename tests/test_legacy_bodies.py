"""Bodies of the deprecated lower-case methods that read results into the caller's lists, evaluate
solutions, add rows, columns and special constraints, and query the matrix: each against its current
counterpart on the same model, with the values known by hand, and their refusals of bad input."""
import warnings

import pytest

import quelvo
import test_legacy_methods as legacy_methods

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
    (with_gencons, "delgencons", ({1: 2},), quelvo.InterfaceError, "Invalid sequence of objects"),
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


# Queries and analysis: (make the problem, legacy call -> value, current call -> value, value by hand or
# ANY where no hand value is at hand). In the optimal basis B = [[1, 1], [0, 1]] (the slack of c0 and
# x1), so btran of e0 is (1, -1), ftran of e0 is (1, 0) and the 1-norm condition number is 2 * 2 = 4.
ANY = object()


def infeasible():
    """c0: x0 + x1 <= 4 against the extra row x0 + x1 >= 5: the IIS is those two rows."""
    p = model()
    p.controls.outputlog = 0
    p.addRows(["G"], [5.0], None, [0, 2], [0, 1], [1.0, 1.0])
    p.lpOptimize()
    return p


def iis(p):
    p.firstIIS(1)
    return p


def with_entities():
    p = model()
    p.chgColType([0, 2], ["I", "S"])
    p.chgGlbLimit([2], [2.0])
    p.addSets(["1"], [0], [0, 1], [1.0, 2.0])
    return p


def gencons():
    p = model()
    with_gencons(p)
    return p


QUERIES = [
    (solved, lambda p: lists_of(p.btran, [1.0, 0.0]) or filled(p.btran, v := [1.0, 0.0]) and v,
     lambda p: p.BTran([1.0, 0.0]), [1.0, -1.0]),
    (solved, lambda p: (quiet(p.ftran, v := [1.0, 0.0]), v)[1], lambda p: p.FTran([1.0, 0.0]), [1.0, 0.0]),
    (solved, lambda p: lists_of(p.bndsa, [0, 1, 2], OUT, OUT, OUT, OUT), lambda p: list(p.bndSA([0, 1, 2])),
     [[-1e20, -1e20, -3.0], [3.0, 1.0, 1.0], [0.0, 1.0, 0.0], [1e20, 1e20, 1e20]]),
    (solved, lambda p: lists_of(p.bndsa, ["x2"], None, OUT, None, None), lambda p: [p.bndSA([2])[1]], [[1.0]]),
    (solved, lambda p: result_of(p.basisstability, 0, 0, 0), lambda p: p.basisStability(0, 0, 0), 4.0),
    (solved, lambda p: lists_of(p.estimaterowdualranges, ["c0", 1], 10, OUT, OUT),
     lambda p: list(p.estimateRowDualRanges([0, 1], 10)), ANY),
    (solved, lambda p: lists_of(p.getinfeas, OUT, OUT, OUT, OUT), lambda p: [[], [], [], []], [[], [], [], []]),
    (infeasible, lambda p: result_of(p.getdualray, OUT) is None and lists_of(p.getdualray, OUT),
     lambda p: [p.getDualRay()], ANY),
    (solved, lambda p: lists_of(p.getdualray, OUT), lambda p: [[]], [[]]),  # no ray: the list stays
    (model, lambda p: result_of(p.getcoef, "c1", 2), lambda p: p.getCoef(1, 2), 1.0),
    (model, lambda p: names(lists_of(p.getcols, OUT, OUT, OUT, 10, 0, "x2")[1]),
     lambda p: ["c0", "c0", "c1", "c1"], ["c0", "c0", "c1", "c1"]),
    (model, lambda p: plain(lists_of(p.getcols, OUT, OUT, OUT, 10, 0, 2)), lambda p: list(p.getCols(0, 2)),
     [[0, 1, 3, 4], [0, 0, 1, 1], [1.0] * 4]),
    (model, lambda p: plain(lists_of(p.getcols, OUT, OUT, OUT, 2, 1, 2)), lambda p: [[0, 2, 3], [0, 1], [1.0, 1.0]],
     [[0, 2, 3], [0, 1], [1.0, 1.0]]),  # two of the three coefficients, start whole
    (with_entities, lambda p: lists_of(p.getcoltype, OUT, 0, "x2"), lambda p: [p.getColType(0, 2)],
     [["I", "C", "S"]]),
    (model, lambda p: lists_of(p.getlb, OUT), lambda p: [p.getLB(0, 2)], [[0.0, 0.0, 0.0]]),
    (model, lambda p: lists_of(p.getlb, OUT, 1, "x2"), lambda p: [p.getLB(1, 2)], [[0.0, 0.0]]),
    (model, lambda p: lists_of(p.getlb, OUT, 2, 1), lambda p: [[]], [[]]),  # refused range: nothing written
    (lambda: (p := model(), with_indicators(p))[0], lambda p: plain(lists_of(p.getindicators, OUT, OUT, 0, "c1")),
     lambda p: list(p.getIndicators(0, 1)), [[2, 2], [1, -1]]),
    (model, lambda p: plain(lists_of(p.getindicators, OUT, OUT, 0, 1)), lambda p: [[None, None], [0, 0]],
     [[None, None], [0, 0]]),
    (gencons, lambda p: plain(filled(p.getgencons, OUT, OUT, OUT, OUT, 10, OUT, OUT, 10, 0, "c0")),
     lambda p: ((3, 0), list(p.getGenCons(0, 1))),
     ((3, 0), [[0, 4], [3, 4], [0, 2, 3], [0, 1, 2], [0, 0, 0], []])),
    (gencons, lambda p: plain(filled(p.getgencons, OUT, OUT, OUT, OUT, 1, OUT, OUT, 0, "c0", "c0")),
     lambda p: ((1, 0), [[4], [4], [0, 1], [2], [0, 0], []]), ((1, 0), [[4], [4], [0, 1], [2], [0, 0], []])),
    (model, lambda p: result_of(p.getIndexFromName, 1, "c1"), lambda p: p.getIndex(1, "c1"), 1),
    (model, lambda p: result_of(p.getIndexFromName, 2, "nosuch"), lambda p: p.getIndex(2, "nosuch"), -1),
    (lambda: (p := model(), p.loadDirs([0, 1], [3, 4], ["U", "D"], [1.0, 2.0], [0.5, 0.25]))[0],
     lambda p: plain(lists_of(p.getdirs, OUT, OUT, OUT, OUT, OUT)), lambda p: list(p.getDirs()),
     [[0, 1], [3, 4], ["U", "D"], [1.0, 2.0], [0.5, 0.25]]),
    (model, lambda p: result_of(p.getdirs, None, None, None, None, None), lambda p: None, None),
    (with_entities, lambda p: plain(lists_of(p.getmipentities, OUT, OUT, OUT, OUT, OUT, OUT, OUT)),
     lambda p: list(p.getMIPEntities()), [["I", "S"], [0, 2], [0.0, 2.0], ["1"], [0, 2], [0, 1], [1.0, 2.0]]),
    (model, lambda p: result_of(p.getmipentities), lambda p: None, None),
    (lambda: iis(infeasible()), lambda p: plain(lists_of(p.getiisdata, 1, OUT, OUT, OUT, OUT, OUT, OUT, OUT, OUT))[:4],
     lambda p: [plain(v) for v in p.getIISData(1)[:4]], ANY),
    (lambda: iis(infeasible()), lambda p: names(lists_of(p.getiisdata, 1, OUT)[0]), lambda p: ["c0", "R2"],
     ["c0", "R2"]),
]


@pytest.mark.parametrize("make, legacy, current, expected", QUERIES)
def test_legacy_queries_match_current(make, legacy, current, expected):
    got = legacy(make())
    want = current(make())
    if isinstance(want, tuple) and isinstance(got, list):
        want = list(want)
    assert close(plain(got), plain(want))
    if expected is not ANY:
        assert close(plain(got), expected)


QUERIES_MORE = [
    (gencons, lambda p: plain(filled(p.getgencons, OUT, OUT, OUT, OUT, 2, OUT, OUT, 0, 0, 1)),
     lambda p: ((3, 0), [[0, 4], [3, 4], [0, 2, 3], [0, 1], [0, 0, 0], []]),
     ((3, 0), [[0, 4], [3, 4], [0, 2, 3], [0, 1], [0, 0, 0], []])),  # two of the three columns
    (gencons, lambda p: plain(filled(p.getgencons, type=OUT, resultant=None, colstart=None, col=OUT, colsize=5,
                                     valstart=None, val=None, valsize=0, first=1, last=1)),
     lambda p: ((1, 0), [[4], [2]]), ((1, 0), [[4], [2]])),
]


@pytest.mark.parametrize("make, legacy, current, expected", QUERIES_MORE)
def test_legacy_queries_with_maxima(make, legacy, current, expected):
    test_legacy_queries_match_current(make, legacy, current, expected)


BAD_QUERIES = [
    (solved, "btran", ([1.0],), quelvo.InterfaceError, "Mismatched lengths in arguments: expected 2, found 1"),
    (solved, "btran", (None,), quelvo.InterfaceError, "Must provide argument vec"),
    (solved, "bndsa", ((0, 1), [], [], [], []), quelvo.InterfaceError,
     'Parameter "colind" of problem.bndsa must be a list'),
    (solved, "bndsa", ([], [], [], [], []), quelvo.InterfaceError, 'Parameter "colind" is an empty list'),
    (solved, "bndsa", ([0], 5), quelvo.InterfaceError,
     'Parameters "lblower", "lbupper", etc. of problem.bndsa must be a None or a list, possibly empty'),
    (solved, "estimaterowdualranges", ([0], 10, [], None), quelvo.InterfaceError,
     "Must provide arguments rowind, iterlim, mindual, maxdual"),
    (solved, "estimaterowdualranges", (None, 10, [], []), quelvo.InterfaceError,
     "Must provide arguments rowind, iterlim, mindual, maxdual"),
    (solved, "getinfeas", ([], []), TypeError, None),
    (solved, "getdualray", (None,), quelvo.InterfaceError, "Must provide argument to retrieve (primal or dual) ray"),
    (model, "getcoef", ("c9", 0), quelvo.SolverError, None),
    (model, "getcols", (None, None, None, 0, 0, 0), quelvo.InterfaceError,
     "Must provide at least one of arguments start, rowind, rowcoef"),
    (model, "getcols", ([], None, None, 0, 2, 1), quelvo.InterfaceError, "Empty range of columns requested"),
    (model, "getcols", ([], None, None, 0, None, 1), quelvo.ModelError, "Invalid variable object None"),
    (model, "getcoltype", (None, 0, 1), quelvo.InterfaceError, "Must provide argument coltype"),
    (model, "getcoltype", ([], 1, 0), quelvo.InterfaceError, "Empty or invalid range of columns requested"),
    (model, "getcoltype", ((), 0, 0), quelvo.ModelError, "Unexpected argument to conv_arr2obj"),
    (gencons, "getgencons", ([], [], [], [], 1, [], [], 1, 1, 0), quelvo.InterfaceError,
     "Empty range of general constraints requested"),
    (gencons, "getgencons", ([], [], [], [], 1, [], [], 1, "nosuch", 0), quelvo.SolverError, None),
    (gencons, "getgencons", ([], [], [], [], 1, [], [], 1, 0, "x0"), quelvo.InterfaceError,
     "Empty range of general constraints requested"),  # no general constraint has that name
    (model, "getIndexFromName", (1, 2), TypeError, None),
    (lambda: (p := model(), p.loadDirs([0], [3]))[0], "getdirs", ([], [], None, [], []), quelvo.InterfaceError,
     "Must provide arguments (as lists) to getdirs"),
    (with_entities, "getmipentities", (), TypeError, None),
    (lambda: iis(infeasible()), "getiisdata", (1, (2, 3)), quelvo.ModelError, "Unexpected argument to conv_arr2obj"),
]


@pytest.mark.parametrize("make, name, args, exc, text", BAD_QUERIES)
def test_bad_query_input(make, name, args, exc, text):
    p = make()
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args)
    if text:
        assert str(err.value) == text


QUERY_CALLS = [
    (solved, "btran", ([1.0, 0.0],)), (solved, "bndsa", ([0], [7])), (solved, "getinfeas", ([7], [7], [7], [7])),
    (model, "getcols", ([7], [7], [7], 5, 0, 2)), (model, "getcoltype", ([7], 0, 2)), (model, "getlb", ([7],)),
    (gencons, "getgencons", ([7], [7], [7], [7], 5, [7], [7], 5, 0, 1)), (with_entities, "getmipentities", [[7]] * 7),
    (lambda: iis(infeasible()), "getiisdata", (1, [7], [7])),
]


@pytest.mark.parametrize("make, name, args", QUERY_CALLS)
def test_queries_under_an_error_filter_write_nothing(make, name, args):
    p = make()
    args = [list(a) if isinstance(a, list) else a for a in args]
    before = [list(a) for a in args if isinstance(a, list)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            getattr(p, name)(*args)
    assert [a for a in args if isinstance(a, list)] == before


# Rows and columns with their objects.
def rows_and_cols(p):
    return (p.attributes.rows, p.attributes.cols, p.getRowType(0, p.attributes.rows - 1),
            p.getRHS(0, p.attributes.rows - 1), plain(p.getRows(0, p.attributes.rows - 1)), p.getObj(0, p.attributes.cols - 1),
            p.getLB(0, p.attributes.cols - 1), p.getUB(0, p.attributes.cols - 1), p.getColType(0, p.attributes.cols - 1),
            len(p.getConstraint()), len(p.getVariable()))


ADDS = [
    (("addrows", ["G", "L"], [1.0, 6.0], [0, 2, 3], ["x0", 2, "x1"], [1.0, 2.0, 3.0]),
     ("addRows", ["G", "L"], [1.0, 6.0], None, [0, 2, 3], [0, 2, 1], [1.0, 2.0, 3.0])),
    (("addrows", ["R"], [6.0], [0, 1], [0], [2.0], [3.0]), ("addRows", ["R"], [6.0], [3.0], [0, 1], [0], [2.0])),
    (("addrows", [], [], [], [], []), ("addRows", [], [])),
    (("addrows", ["L"], [6.0], [0, 0], 12345, []), ("addRows", ["L"], [6.0], None, [0, 0], [], [])),
    (("addcols", [4.0], [0, 2], ["c0", 1], [1.0, 2.0], [1.0], [8.0]),
     ("addCols", [4.0], [0, 2], [0, 1], [1.0, 2.0], [1.0], [8.0])),
    (("addcols", [4.0, 5.0], [0, 0, 0], [], [], [0.0, 0.0], [1.0, 1.0], None, ["I", "B"]),
     ("addCols", [4.0, 5.0], [0, 0, 0], [], [], [0.0, 0.0], [1.0, 1.0])),
    (("addcols", [], [], [], [], [], []), ("addCols", [], [], [], [], [], [])),
]


@pytest.mark.parametrize("legacy, current", ADDS)
def test_adding_rows_and_columns_matches_current(legacy, current):
    p, q = model(), model()
    quiet(getattr(p, legacy[0]), *legacy[1:])
    getattr(q, current[0])(*current[1:])
    if legacy[0] == "addcols" and len(legacy) > 8:
        q.chgColType([3, 4], legacy[8])
    assert rows_and_cols(p) == rows_and_cols(q)
    # the new objects stand for the new rows and columns
    assert [c.index for c in p.getConstraint()] == list(range(p.attributes.rows))
    assert [v.index for v in p.getVariable()] == list(range(p.attributes.cols))


def test_addrows_and_addcols_names():
    p = model()
    quiet(p.addrows, ["L"], [1.0], [0, 1], [0], [1.0], names=["r2"])
    quiet(p.addcols, [1.0], [0, 1], ["r2"], [1.0], [0.0], [1.0], names=["y"], types=["I"])
    assert p.getConstraint(2).name == "r2" and p.getVariable(3).name == "y"
    assert p.getNameList(1, 2, 2) == ["r2"] and p.getNameList(2, 3, 3) == ["y"] and p.getColType(3, 3) == ["I"]


def test_unlinked_rows_take_fresh_ids():
    p = quelvo.problem()
    quiet(p.addcols, [1.0, 1.0], [0, 0, 0], [], [], [0, 0], [5, 5], names=["a", "b"], unlinked=True)
    quiet(p.addrows, ["L", "G", "E"], [3.0, 1.0, 2.0], [0, 2, 4, 5], [0, 1, 0, 1, 1], [1, 1, 1, 1, 1],
          names=["r0", "r1", "r2"])
    cons = p.getConstraint()
    assert [c.name for c in cons] == ["r0", "r1", "r2"]
    assert [p.getIndex(c) for c in cons] == [0, 1, 2]
    assert [p.getIndex(v) for v in p.getVariable()] == [0, 1]
    assert p.getVariable(1).name == "b"


@pytest.mark.parametrize("name, args, kwargs, exc, text", [
    # names that are no strings: the rows or columns just added are deleted again
    ("addrows", (["L"], [1.0], [0, 1], [0], [1.0]), {"names": [5]}, TypeError, None),
    ("addcols", ([1.0], [0, 1], [0], [1.0], [0.0], [1.0]), {"names": [5]}, TypeError, None),
    ("addcols", ([1.0], [0, 1], [0], [1.0], [0.0], [1.0]), {"names": ["y", "z"]}, quelvo.ModelError,
     "Incorrect length of variable name list"),
    ("addcols", ([1.0], [0, 1], [0], [1.0], [0.0], [1.0]), {"types": ["I", "I"]}, quelvo.InterfaceError,
     "Mismatched lengths in arguments: expected 1, found 2"),
    ("addrows", (["L"], [1.0], [0, 1], [0], [1.0, 2.0]), {}, quelvo.InterfaceError,
     "Mismatched lengths in arguments: expected 1, found 2"),
    ("addrows", (["L"], [1.0], [0, 5], [0], [1.0]), {}, quelvo.InterfaceError,
     "Mismatched lengths in arguments: expected 5, found 1"),
    ("addrows", (["L"], [1.0], [3, 1], [0], [1.0]), {}, quelvo.InterfaceError, "Invalid entry 0 of start: 3"),
    ("addcols", ([1.0], [0, 4], [0], [1.0], [0.0], [1.0]), {}, quelvo.InterfaceError, "Invalid entry 1 of start: 4"),
    ("addrows", (["L"], [1.0], [0, 1], [0]), {}, quelvo.InterfaceError,
     "Must provide arguments rowtype, rhs, start, colind, rowcoef"),
    ("addrows", (["L"], [1.0], [0, 1], [0], [1.0]), {"rnage": [1.0]}, quelvo.InterfaceError,
     "Must provide arguments rowtype, rhs, start, colind, rowcoef"),
    ("addcols", ([1.0], [0, 1], [0], [1.0], None, [1.0]), {}, quelvo.InterfaceError,
     "Must provide arguments objcoef, start, rowind, rowcoef, lb, ub"),
    ("addcols", ([1.0], [0, 1], [0], [1.0], [0.0], [1.0]), {"nmaes": ["y"]}, TypeError, None),
    ("addrows", (["L"], [1.0], [0, 1], [7], [1.0]), {}, quelvo.SolverError, None),
    ("addcols", ([1.0], [0, 1], [7], [1.0], [0.0], [1.0]), {}, quelvo.SolverError, None),
    ("addrows", (["L"], [1.0], [0, 1], [0], [1.0]), {"unlinked": 1}, quelvo.ModelError,
     "The unlinked argument must be a Boolean value"),
    ("addcols", ([1.0], [0, 1], [0], [1.0], [0.0], [1.0]), {"unlinked": True}, quelvo.ModelError,
     "Argument unlinked=True not permitted: the problem already contains linked objects"),
    ("addnames", (1, ["a", "b"], 3, 2), {}, quelvo.InterfaceError, "Invalid name range: 3-2"),
    ("addnames", (1, ["a"], 0, 1), {}, quelvo.InterfaceError, "Expected 2 strings but found 1"),
    ("addsetnames", (["s"],), {}, quelvo.InterfaceError, "No global sets in problem, cannot use addsetnames()"),
])
def test_bad_additions_leave_the_problem_as_it_was(name, args, kwargs, exc, text):
    p = model()
    before = rows_and_cols(p), p.getNameList(1, 0, 1), p.getNameList(2, 0, 2)
    with pytest.raises(exc) as err:
        quiet(getattr(p, name), *args, **kwargs)
    if text:
        assert str(err.value) == text
    assert (rows_and_cols(p), p.getNameList(1, 0, 1), p.getNameList(2, 0, 2)) == before


def test_addnames_and_addsetnames():
    p = with_entities()
    quiet(p.addnames, 1, ["a", "b", "c"], 0, 1)
    quiet(p.addsetnames, ["s0"])
    assert p.getNameList(1, 0, 1) == ["a", "b"] and p.getNameList(3, 0, 0) == ["s0"]
    quiet(p.addsetnames, names=["t0"], start=0, end=0)
    assert p.getNameList(3, 0, 0) == ["t0"]
    for args, exc, text in [
        ((("s",),), quelvo.InterfaceError, "Argument names must be a list of strings"),
        ((["s", "t"],), quelvo.InterfaceError, "Size of list of strings does not match first and last arguments"),
        ((["s"], 0, 1), quelvo.InterfaceError,
         "Arguments first and last must be such that 0 <= first <= last <= problem.controls.sets - 1"),
        (([1],), quelvo.ModelError, "Element 0 of list is not a string: 1"),
    ]:
        with pytest.raises(exc) as err:
            quiet(p.addsetnames, *args)
        assert str(err.value) == text
    assert p.getNameList(3, 0, 0) == ["t0"]


@pytest.mark.parametrize("legacy", [a[0] for a in ADDS[:2] + ADDS[4:5]] +
                         [("addnames", 1, ["a"], 0, 0), ("addsetnames", ["s"])])
def test_additions_under_an_error_filter_add_nothing(legacy):
    p = with_entities()
    before = rows_and_cols(p), p.getNameList(1, 0, 1), p.getNameList(3, 0, 0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(quelvo.DeprecationWarning):
            getattr(p, legacy[0])(*legacy[1:])
    assert (rows_and_cols(p), p.getNameList(1, 0, 1), p.getNameList(3, 0, 0)) == before


def test_unlinked_rows_are_taken_back_when_the_library_refuses_them():
    p = quelvo.problem()
    quiet(p.addcols, [1.0], [0, 0], [], [], [0], [5], unlinked=True)
    quiet(p.addrows, ["L"], [3.0], [0, 1], [0], [1.0])
    with pytest.raises(quelvo.SolverError):
        quiet(p.addrows, ["L", "G"], [3.0, 1.0], [0, 1, 2], [0, 7], [1.0, 1.0])
    with pytest.raises(quelvo.SolverError):
        quiet(p.addcols, [1.0], [0, 1], [9], [1.0], [0], [5])
    assert len(p.getConstraint()) == p.attributes.rows == 1 and len(p.getVariable()) == p.attributes.cols == 1
    quiet(p.addrows, ["G"], [1.0], [0, 1], [0], [1.0], names=["r1"])
    assert [p.getIndex(c) for c in p.getConstraint()] == [0, 1]


# The rows of this file's bodies and the messages of their warnings.
MESSAGES = [(n, f"use problem.{c} instead.") for n, c in [
    ("addcols", "addCols"), ("addgencons", "addGenCons"), ("addmipsol", "addMipSol"), ("addnames", "addNames"),
    ("addobj", "addObj"), ("addpwlcons", "addPwlCons"), ("addrows", "addRows"), ("basisstability", "basisStability"),
    ("bndsa", "bndSA"), ("btran", "BTran"), ("calcobjn", "calcObjN"), ("calcobjective", "calcObjective"),
    ("calcreducedcosts", "calcReducedCosts"), ("calcslacks", "calcSlacks"), ("calcsolinfo", "calcSolInfo"),
    ("chgobjn", "chgObjN"), ("chgobjsense", "chgObjSense"), ("crossoverlpsol", "crossoverLpSol"),
    ("copycontrols", "copyControls"), ("delindicators", "delIndicators"), ("delgencons", "delGenCons"),
    ("delobj", "delObj"), ("delpwlcons", "delPwlCons"), ("delqmatrix", "delQMatrix"),
    ("estimaterowdualranges", "estimateRowDualRanges"), ("ftran", "FTran"), ("getbasis", "getBasis"),
    ("getattribinfo", "getAttribInfo"), ("getcoef", "getCoef"), ("getcols", "getCols"),
    ("getcoltype", "getColType"), ("getcontrolinfo", "getControlInfo"), ("getdirs", "getDirs"),
    ("getdualray", "getDualRay"), ("getgencons", "getGenCons"), ("getmipentities", "getMIPEntities"),
    ("getiisdata", "getIISData"), ("getIndexFromName", "getIndex"), ("getindicators", "getIndicators"),
    ("getinfeas", "getInfeas"), ("getlastbarsol", "getLastBarSol"), ("getlb", "getLB"), ("getlpsol", "getLpSol"),
]] + [(n, "will be removed in a future release.") for n in ("addsetnames", "getbasisval", "getlasterror",
                                                             "getlpsolval")]


@pytest.mark.parametrize("name, message", MESSAGES)
def test_present_and_warns_with_its_message(name, message):
    legacy_methods.test_present_and_warns_with_its_message(name, message)


# Every body here with arguments of the wrong type in each position: the interpreter's or the module's
# error, never a crash, and the problem and its objects as they were.
WRONG = [{}, 1.5j]


@pytest.mark.parametrize("name", [n for n, _ in MESSAGES])
@pytest.mark.parametrize("wrong", WRONG)
def test_wrong_types_change_nothing(name, wrong):
    p = solved()
    p.chgColType([0], ["I"])
    before = rows_and_cols(p), state(p), p.getNameList(1, 0, 1)
    for count in range(1, 5):
        for at in range(count):
            args = [[0]] * count
            args[at] = wrong
            try:
                quiet(getattr(p, name), *args)
            except (TypeError, ValueError, OverflowError, quelvo.InterfaceError, quelvo.ModelError,
                    quelvo.SolverError):
                pass
            else:
                assert name in NO_EFFECT, (name, args)
    assert (rows_and_cols(p), state(p), p.getNameList(1, 0, 1)) == before


# Bodies that may accept a wrong-typed argument they never read (no arguments, or optional lists left
# unwritten) without changing anything.
NO_EFFECT = {"getlasterror", "crossoverlpsol", "getlpsol", "getlastbarsol", "getmipentities", "getinfeas",
             "getbasis", "getdirs", "getiisdata", "getdualray"}


def _intsol_warnings(unlinked):
    """The warnings of getlpsol called on the temporary problem of an intsol callback."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")                 # the free-standing constructor is deprecated
        if unlinked:
            x, y = quelvo.var(vartype=quelvo.integer, ub=5), quelvo.var(vartype=quelvo.integer, ub=5)
            p.addVariable(x, y)
        else:
            x, y = p.addVariable(vartype=quelvo.integer, ub=5), p.addVariable(vartype=quelvo.integer, ub=5)
        p.addConstraint(2 * x + 2 * y <= 7)
    p.setObjective(x + y, sense=quelvo.maximize)
    caught = []

    def intsol(prob, data):
        if not caught:
            with warnings.catch_warnings(record=True) as w:
                warnings.simplefilter("always")
                try:
                    prob.getlpsol([0.0, 0.0])
                except quelvo.SolverError:              # no LP solution at this point: the warnings come first
                    pass
            caught.append([str(m.message) for m in w])

    p.addIntsolCallback(intsol)
    p.optimize()
    return caught[0]


CALLBACK_SOLUTION = "Deprecated in Quelvo 9.5: use problem.getCallbackSolution and related functions instead"


@pytest.mark.parametrize("unlinked, expected", [
    (False, ["Deprecated in Quelvo 9.8: use problem.getLpSol instead.", CALLBACK_SOLUTION]),
    (True, [CALLBACK_SOLUTION]),
])
def test_getlpsol_in_a_callback_warns_once_per_reason(unlinked, expected):
    assert _intsol_warnings(unlinked) == expected
