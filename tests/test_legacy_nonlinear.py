"""Bodies of the deprecated lower-case methods of the nonlinear part: each against its current
counterpart on the same model (the same library state, or the same results, with values worked out
by hand), a nonlinear solve to an optimum known by hand, and their refusals of bad input."""
import math
import warnings

import numpy as np
import pytest

import quelvo


def quiet(fn, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args, **kwargs)


def model():
    # columns x, y, z in [-10, 10]; rows c0: x + y <= 100, c1: x - y >= -100
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y, z = (p.addVariable(name=n, lb=-10, ub=10) for n in "xyz")
    p.addConstraint(x + y <= 100, name="c0")
    p.addConstraint(x - y >= -100, name="c1")
    return p


def state(p):
    """What the library holds of the nonlinear part, read through the current methods."""
    rows, cols = p.slpGetCoefs()
    coefs = [(r, c) + tuple(p.slpGetCoefStr(r, c)) for r, c in zip(rows, cols)]
    return coefs, [p.nlpGetFormulaStr(r) for r in range(2)], [p.slpGetRowStatus(r) for r in range(2)]


X_TIMES_Y = ([10, 10, 31, 0], [0, 1, 3, 0])  # postfix x * y
THREE = ([1, 0], [3, 0])

# (legacy call, current call): the same change on two fresh models must leave the same state.
CHANGES = [
    ("addcoefs", lambda p: p.addcoefs([0, 1], [0, 2], [2.0, 3.0], [0, 4, 6], 1, X_TIMES_Y[0] + THREE[0],
                                      X_TIMES_Y[1] + THREE[1]),
     lambda p: p.slpAddCoefs([0, 1], [0, 2], [2.0, 3.0], [0, 4, 6], 1, X_TIMES_Y[0] + THREE[0],
                             value=X_TIMES_Y[1] + THREE[1])),
    ("loadcoefs", lambda p: (p.slpChgCoefStr(1, 1, 1.0, "x"),
                             p.loadcoefs([0], ["y"], [2.0], [0, 4], 1, *X_TIMES_Y)),
     lambda p: (p.slpChgCoefStr(1, 1, 1.0, "x"), p.slpLoadCoefs([0], ["y"], [2.0], [0, 4], 1, *X_TIMES_Y))),
    ("slpchgcoefstr", lambda p: p.slpchgcoefstr("c1", "z", 2, "exp(x) * y"),
     lambda p: p.slpChgCoefStr(1, 2, 2.0, "exp(x) * y")),
    ("chgccoef", lambda p: p.chgccoef(rowindex=1, colindex=2, factor=np.int32(2), formula="sin(x)"),
     lambda p: p.slpChgCoefStr(1, 2, 2.0, "sin(x)")),
    ("slpchgcoef", lambda p: p.slpchgcoef(0, 0, True, [1], *X_TIMES_Y),
     lambda p: p.slpChgCoef(0, 0, 1.0, 1, *X_TIMES_Y)),
    ("chgnlcoef", lambda p: p.chgnlcoef(0, 0, 4.5, True, *X_TIMES_Y),
     lambda p: p.slpChgCoef(0, 0, 4.5, 1, *X_TIMES_Y)),
    ("delcoefs", lambda p: (p.slpChgCoefStr(0, 0, 1.0, "x"), p.slpChgCoefStr(1, 1, 1.0, "y"),
                            p.delcoefs(rowindex=[1], colindex=["y"])),
     lambda p: (p.slpChgCoefStr(0, 0, 1.0, "x"), p.slpChgCoefStr(1, 1, 1.0, "y"), p.slpDelCoefs([1], [1]))),
    ("nlpchgformulastr", lambda p: p.nlpchgformulastr("c0", "x ** 2 + 1"),
     lambda p: p.nlpChgFormulaStr(0, "x ** 2 + 1")),
    ("nlpchgformula", lambda p: p.nlpchgformula(1, [1], *X_TIMES_Y),
     lambda p: p.nlpChgFormula(1, 1, *X_TIMES_Y)),
    ("chgrowstatus", lambda p: (p.chgrowstatus(1, 2048), p.chgrowstatus(rowindex=1, status=None)),
     lambda p: p.slpChgRowStatus(1, 2048)),
]


@pytest.mark.parametrize("name, legacy, current", CHANGES, ids=[c[0] for c in CHANGES])
def test_changes_match_the_current_methods(name, legacy, current):
    p, q = model(), model()
    quiet(legacy, p)
    current(q)
    assert state(p) == state(q)
    assert state(p) != state(model())  # the change did something


def evaluated():
    """x = 1, y = 2, z = 3 as starting values; coefficient 2.5 * (x * y) at (c0, z); formula of c1 x * y + 1."""
    p = model()
    p.nlpSetInitVal([0, 1, 2], [1.0, 2.0, 3.0])
    p.slpChgCoef(0, 2, 2.5, 1, *X_TIMES_Y)
    p.nlpChgFormulaStr(1, "x * y + 1")
    return p


# (legacy call, current call or None, expected value worked out by hand)
READS = [
    ("evaluatecoef", lambda p: p.evaluatecoef(rowindex=0, colindex="z"), lambda p: p.slpEvaluateCoef(0, 2), 5.0),
    ("evaluateformula", lambda p: p.evaluateformula(1, [1, 10, 31, 0], value=[7, 1, 4, 0]),
     lambda p: p.nlpEvaluateFormula(1, [1, 10, 31, 0], [7, 1, 4, 0]), 3.5),
    ("getccoef", lambda p: p.getccoef(0, 2, flen=100), lambda p: p.slpGetCoefStr(0, 2), (2.5, "x * y")),
    ("getccoef cut", lambda p: p.getccoef(0, 2, 3), None, (2.5, "x ")),
    ("getcoefformula", lambda p: p.getcoefformula(0, 2, 1, bufsize=10),
     lambda p: (lambda f, t, v: (f, len(t), t, v))(*p.slpGetCoefFormula(0, 2, 1)),
     (2.5, 4, X_TIMES_Y[0], [0.0, 1.0, 3.0, 0.0])),
    ("slpgetcoefformula", lambda p: p.slpgetcoefformula(0, "z", True),
     lambda p: (lambda f, t, v: (f, len(t), t, v))(*p.slpGetCoefFormula(0, 2, 1)),
     (2.5, 4, X_TIMES_Y[0], [0.0, 1.0, 3.0, 0.0])),
    ("nlpgetformula", lambda p: p.nlpgetformula(1, 1),
     lambda p: (lambda t, v: (len(t), t, v))(*p.nlpGetFormula(1, 1)),
     (6, [10, 10, 31, 1, 31, 0], [0.0, 1.0, 3.0, 1.0, 5.0, 0.0])),
    ("nlpgetformula none", lambda p: p.nlpgetformula(1, 1, None, None), None, (6, None, None)),
    ("nlpgetformulastr", lambda p: p.nlpgetformulastr("c1"), lambda p: p.nlpGetFormulaStr(1), "x * y + 1"),
    ("slpgetcoefstr", lambda p: p.slpgetcoefstr(0, 2), lambda p: p.slpGetCoefStr(0, 2), (2.5, "x * y")),
    ("getrowstatus", lambda p: (p.slpChgRowStatus(1, 2048), p.getrowstatus(rowindex=1))[1],
     lambda p: p.slpGetRowStatus(1), 2048),
    # violations of x + y <= 100 and x - y >= -100 at (50, 60, 0): 10 + 0 (rows) + 40 + 50 (bounds)
    ("validatevector", lambda p: p.validatevector(vector=[50, 60, 0])[0],
     lambda p: p.nlpValidateVector([50, 60, 0])[0], None),
]


@pytest.mark.parametrize("name, legacy, current, expected", READS, ids=[r[0] for r in READS])
def test_reads_match_the_current_methods(name, legacy, current, expected):
    p = evaluated()
    got = quiet(legacy, p)
    if current is not None:
        assert got == current(p)
    if expected is not None:
        assert got == (pytest.approx(expected) if isinstance(expected, float) else expected)


def test_validatevector_by_hand():
    p = evaluated()
    # c1 holds x * y + 1 as well: x - y + x * y + 1 = -10 + 3001 >= -100 holds; bounds: 40 + 50
    suminf, scaled, obj = quiet(p.validatevector, [50, 60, 0])
    assert suminf == pytest.approx(10 + 40 + 50 + 2.5 * 50 * 60 * 0)


def test_getcoefs_fills_given_lists():
    p = evaluated()
    p.slpChgCoefStr(1, 0, 1.0, "y")
    r, c = [7, 7, 7, 7, 7], []
    assert quiet(p.getcoefs, r, colindex=c) is None
    assert [r, c] == list(map(list, p.slpGetCoefs())) == [[0, 1], [2, 0]]
    assert quiet(p.getcoefs) is None


def test_token_lists_given_and_left_out():
    p = evaluated()
    t, v = [5] * 8, [9.0] * 8  # longer than the formula: its first items replaced, the rest kept
    n, tt, vv = quiet(p.nlpgetformula, 1, True, t, v)
    assert n == 6 and tt is t and vv is v
    assert t == [10, 10, 31, 1, 31, 0, 5, 5] and v == [0.0, 1.0, 3.0, 1.0, 5.0, 0.0, 9.0, 9.0]
    n, tt, vv = quiet(p.nlpgetformula, 1, True, None)  # type None, value left out: a new list
    assert (n, tt, vv) == (6, None, [0.0, 1.0, 3.0, 1.0, 5.0, 0.0])


def test_starting_values_and_variable_records():
    p, q = model(), model()
    quiet(p.nlpsetinitval, [0, "y"], [1.0, 2.0])
    q.nlpSetInitVal([0, 1], [1.0, 2.0])
    quiet(p.chgvar, col="z", initial=3)
    q.nlpSetInitVal([2], [3.0])
    formula = ([10, 10, 31, 10, 31, 0], [0, 1, 3, 2, 5, 0])  # x * y + z at (1, 2, 3) = 5
    assert quiet(p.evaluateformula, 1, *formula) == q.nlpEvaluateFormula(1, *formula) == 5.0
    quiet(p.delvars, index=["z"])
    assert quiet(p.evaluateformula, 1, *formula) == 2.0  # z back to 0


def test_nonlinear_solve_and_checks():
    # min (x - 2)^2 + (y - 1)^2 s.t. x^2 + y^2 <= 1: the nearest point of the disc, (2, 1) / sqrt(5)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    c = p.addConstraint(quelvo.sqrt(x * x + y * y + 1e-12) <= 1)
    p.setObjective((x - 2) ** 2 + (y - 1) ** 2)
    quiet(p.nlpsetinitval, [x, y], [0.5, -0.5])
    quiet(p.nlpoptimize)
    r5 = math.sqrt(5)
    assert p.getSolution(x) == pytest.approx(2 / r5, abs=1e-6)
    assert p.getSolution(y) == pytest.approx(1 / r5, abs=1e-6)
    for name, args in [("validate", ()), ("validaterow", (c,)), ("validatekkt", (0, 0, 0, 1.0)),
                       ("printevalinfo", ()), ("printmemory", (1, 2)), ("scaling", ()), ("setcurrentiv", ()),
                       ("construct", ()), ("unconstruct", ()), ("presolve", (1,))]:
        assert quiet(getattr(p, name), *args) is None
    assert quiet(p.validatevector, [2 / r5, 1 / r5])[0] == pytest.approx(0, abs=1e-6)


IF = quelvo.InterfaceError
BAD = [
    (lambda p: p.slpchgcoefstr(0, 0, np.float32(1), "x"), IF, "Wrong arguments in slpchgcoefstr"),
    (lambda p: p.slpchgcoefstr(rowindex=0, col=0, factor=1, formula="x"), IF, "Wrong arguments in slpchgcoefstr"),
    (lambda p: p.chgccoef(0, 0, "2", "x"), IF, "Wrong arguments in chgccoef"),
    (lambda p: p.chgccoef(0, 0), IF, "Wrong arguments in chgccoef"),
    (lambda p: p.slpchgcoef(0, 0, [1], 1, *X_TIMES_Y), IF, "Wrong arguments in slpchgcoef"),
    (lambda p: p.chgnlcoef(0, 0, 1.0, 1, *X_TIMES_Y), IF, "Wrong arguments in addcoefs"),
    (lambda p: p.delcoefs(0), IF, "Incorrect arguments to delcoefs"),
    (lambda p: p.evaluatecoef(0), IF, "Incorrect arguments to delcoefs"),
    (lambda p: p.evaluateformula(1, [1, 0]), IF, "Incorrect arguments to delvars"),
    (lambda p: p.getccoef(0, 2, 0), IF, "Incorrect argument to getccoef or excessive formula length requested"),
    (lambda p: p.getccoef(0, 2, 10001), IF, "Incorrect argument to getccoef or excessive formula length requested"),
    (lambda p: p.getcoefformula(0, 2, 1, 10001), IF, "Incorrect argument to getcoefformula or excessive buffersize"),
    (lambda p: p.getcoefs(x=[]), IF, "Incorrect argument to getcoefformula or excessive buffersize"),
    (lambda p: p.validatekkt(0, 1, 1), IF, "Wrong arguments in validatekkt"),
    (lambda p: p.validaterow(), IF, "Wrong arguments in validaterow"),
    (lambda p: p.validatevector(), IF, "Wrong arguments in validatevector"),
    (lambda p: p.validatevector([1.0, 2.0]), IF, "Wrong vector size in validatevector"),
    (lambda p: p.validatevector(None), IF, "Wrong vector size in validatevector"),
    (lambda p: p.chgvar(initial=1.5), IF, "Incorrect arguments to chgvar"),
    (lambda p: p.chgvar(col=2, tolset=1.5), IF, "Incorrect arguments to chgvar"),
    (lambda p: p.chgrowstatus(0, "1"), TypeError, None),
    (lambda p: p.chgrowstatus(), IF, "Incorrect call to chgrowstatus"),
    (lambda p: p.getrowstatus(r=1), IF, "Incorrect argument in getmessagetype"),
    (lambda p: p.delvars(), IF, "Incorrect arguments to delvars"),
    (lambda p: p.addcoefs([0, 1, 1], [0, 1, 2], [1, 1, 1], [0, 1, 2], 1, [1, 0], [1, 0]), IF,
     "Mismatched lengths in arguments: expected 4, found 3"),
    (lambda p: p.addcoefs([0], [0], [1], [0, 2], 1, [1, 0, 1, 0, 1], [1, 0, 1, 0]), IF,
     "Mismatched lengths in arguments: expected 5, found 4"),
    (lambda p: p.addcoefs(rowindex=[0]), TypeError, None),
    (lambda p: p.addcoefs([0], [0], [1], [0, 9], 1, [1, 0], [1, 0]), IF, "Formula start 9 out of range"),
    # token lists the library reads up to their end token must hold one
    (lambda p: p.slpchgcoef(0, 0, 1, 1, [1, 1], [3, 3]), IF, "must end with an end token"),
    (lambda p: p.nlpchgformula(0, 1, [1], [3]), IF, "must end with an end token"),
    (lambda p: p.evaluateformula(1, [1], [3]), IF, "must end with an end token"),
    (lambda p: p.nlpoptimize(flags=None), TypeError, None),
    (lambda p: p.getccoef(0, 0, 10), quelvo.SolverError, "no nonlinear coefficient in row 0, column 0"),
]


def refused(make, read, call, exc, text):
    """call raises exc (with text in its message) and leaves what read sees as it was."""
    p = make()
    before = read(p)
    with pytest.raises(exc) as e:
        quiet(call, p)
    if text is not None:
        assert text in str(e.value)
    assert read(p) == before


@pytest.mark.parametrize("call, exc, text", BAD)
def test_bad_input(call, exc, text):
    refused(evaluated, state, call, exc, text)


def test_tokens_refusals_with_all_counts_unset():
    p = evaluated()
    # no coefficient data at all: the count -1 and no starts reach the library, which refuses them
    with pytest.raises(quelvo.SolverError):
        quiet(p.addcoefs, None, None, None, [0, 1], 1, [1, 0], [1, 0])


def test_second_deprecation_warnings():
    p = evaluated()
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        p.chgccoef(rowindex=1, colindex=0, factor=None, formula="y")
    texts = [str(x.message) for x in w]
    assert len(texts) == 3 and "use problem.slpchgcoefstr instead" in texts[1]
    assert p.slpGetCoefStr(1, 0) == (1.0, "y")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for call in (lambda: p.chgnlcoef(1, 0, 2.0, True, *X_TIMES_Y), lambda: p.getccoef(1, 0, 10),
                     lambda: p.addcoefs([1], [1], [1.0], [0, 2], 1, *THREE)):
            with pytest.raises(quelvo.DeprecationWarning):
                call()
    assert p.slpGetCoefStr(1, 0) == (1.0, "y") and p.slpGetCoefs() == ([0, 1], [2, 0])


def test_chgobj_on_a_constructed_problem():
    # after construct, chgobj drops the linearisation first; min 5 x - y over [-10, 10]^3 is -60
    p = model()
    quiet(p.construct)
    quiet(p.chgobj, ["x", 1], [5.0, -1.0])
    p.lpOptimize()
    assert p.attributes.objval == pytest.approx(-60.0)


# ---- SLP data of rows and columns, tolerance sets, variables, multistart ----------------------------

COL_VALUE, COL_DETROW, COL_INITSTEP, COL_DELTATYPE, COL_DELTAVALUE, COL_CASCLIMIT = 1, 3, 4, 5, 6, 7
COL_CASCPOS, COL_INITVALUE, COL_TOLSET = 9, 10, 11
ROW_STATUS, ROW_WEIGHT = 3, 4


def expo():
    # min y s.t. y = exp(x), 1 <= x <= 2, y determined by its row: x = 1, y = e
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=1, ub=2, name="x")
    y = p.addVariable(lb=-10, ub=10, name="y")
    p.addConstraint(y - quelvo.exp(x) == 0, name="c")
    p.setObjective(y)
    return p


def infos(p):
    cols = [p.slpGetColInfo(t, j) for t in (COL_DETROW, COL_INITSTEP, COL_DELTATYPE, COL_DELTAVALUE, COL_CASCLIMIT,
                                             COL_CASCPOS, COL_INITVALUE, COL_TOLSET) for j in range(2)]
    return cols, [p.slpGetRowInfo(t, 0) for t in (ROW_STATUS, ROW_WEIGHT)]


SLP_CHANGES = [
    ("chgrowwt", lambda p: p.chgrowwt(rowindex=0, value=2), lambda p: p.slpChgRowWt(0, 2.0)),
    ("chgdeltatype", lambda p: p.chgdeltatype(vars=["y"], deltatypes=[2], values=[0.5]),
     lambda p: p.slpChgDeltaType([1], [2], [0.5])),
    ("chgcascadenlimit", lambda p: p.chgcascadenlimit(icol=1, cascadenlimit=7), lambda p: p.slpChgCascadeNLimit(1, 7)),
    ("cascadeorder", lambda p: (p.chgvar(1, detrow=0), p.cascadeorder(1, x=2)),
     lambda p: (p.slpSetDetRow([1], [0]), p.slpCascadeOrder())),
    ("cascade", lambda p: (p.nlpsetinitval([0], [1.5]), p.chgvar(1, detrow="c"), p.cascadeorder(), p.cascade()),
     lambda p: (p.nlpSetInitVal([0], [1.5]), p.slpSetDetRow([1], [0]), p.slpCascadeOrder(), p.slpCascadeSol())),
    ("addvars", lambda p: (p.addtolsets([0.1] * 9),
                           p.addvars([1], [0], [0], [0], [1], [2.5], [0.25])),
     lambda p: (p.slpSetDetRow([1], [0]), p.slpSetInitStepBounds([1], [0.25]), p.nlpSetInitVal([1], [2.5]))),
    ("chgvar", lambda p: p.chgvar(col="y", detrow=0, initstepbound=0.5, initial=3),
     lambda p: (p.slpSetDetRow([1], [0]), p.slpSetInitStepBounds([1], [0.5]), p.nlpSetInitVal([1], [3.0]))),
    ("reinitialize", lambda p: (p.chgvar(1, detrow=0), p.cascadeorder(), p.reinitialize()),
     lambda p: (p.slpSetDetRow([1], [0]), p.slpCascadeOrder(), p.slpReInitialize())),
]


@pytest.mark.parametrize("name, legacy, current", SLP_CHANGES, ids=[c[0] for c in SLP_CHANGES])
def test_slp_data_changes_match_the_current_methods(name, legacy, current):
    p, q = expo(), expo()
    quiet(legacy, p)
    current(q)
    got = infos(p)
    if name == "addvars":  # the tolerance set assigned by addvars only
        assert p.slpGetColInfo(COL_TOLSET, 1) == 1
        got[0][-1] = None
    assert got == infos(q)


def test_slp_reads_match_the_current_methods():
    p = expo()
    p.slpChgRowWt(0, -3.0)
    p.slpSetDetRow([1], [0])
    p.nlpSetInitVal([0], [1.5])
    assert quiet(p.getrowwt, rowindex="c") == p.slpGetRowWT(0) == -3.0
    assert quiet(p.getcolinfo, COL_DETROW, colindex=1) == p.slpGetColInfo(COL_DETROW, 1) == 0
    assert quiet(p.getcolinfo, COL_INITVALUE, "x") == p.slpGetColInfo(COL_INITVALUE, 0) == 1.5
    assert quiet(p.getrowinfo, ROW_WEIGHT, rowindex=0) == p.slpGetRowInfo(ROW_WEIGHT, 0) == -3.0
    with pytest.raises(quelvo.InterfaceError, match="No value of information type 3"):
        quiet(p.getcolinfo, COL_DETROW, 0)  # x has no determining row
    q = expo()
    q.nlpSetInitVal([0], [1.5])
    p.nlpSetInitVal([0], [1.5])
    assert quiet(p.fixpenalties) == q.slpFixPenalties()


def test_tolerance_sets():
    p = expo()
    quiet(p.addtolsets, [0.1] * 9 + [0.2] * 9)
    t = []
    status = quiet(p.gettolset, 2, t)
    assert t == [0.2] * 9 and isinstance(status, int)
    quiet(p.chgtolset, 1, None, [float(k) for k in range(9)])
    quiet(p.gettolset, nslptol=1, tols=t)
    assert t == [float(k) for k in range(9)]
    quiet(p.addtolsets, [])  # no set
    quiet(p.deltolsets, [1])
    with pytest.raises(quelvo.SolverError, match="no tolerance set 1"):
        quiet(p.gettolset, 1, t)
    quiet(p.loadtolsets, [0.5] * 9)
    quiet(p.gettolset, 1, t)
    assert t == [0.5] * 9
    with pytest.raises(quelvo.SolverError, match="no tolerance set 2"):
        quiet(p.gettolset, 2, t)


def test_distribution_factors():
    p = expo()
    assert quiet(p.chgdf, "y", "c", None) == 0.0
    assert quiet(p.chgdf, 1, 0, 2) == 2.0
    assert quiet(p.getdf, colindex=1, rowindex=0) == 2.0
    quiet(p.adddfs, [0], [0], [0.5])
    assert quiet(p.getdf, 0, 0) == 0.5 and quiet(p.getdf, 1, 0) == 2.0
    quiet(p.loaddfs, [0], ["c"], [0.75])  # replaces every factor
    assert quiet(p.getdf, 0, 0) == 0.75 and quiet(p.getdf, 1, 0) == 0.0


def test_variable_records_and_the_slp_solution():
    p = expo()
    quiet(p.addtolsets, [0.1] * 9)
    quiet(p.loadvars, ["y"], [4], ["c"], [1], [1], [3.0], [0.5])
    rec = quiet(p.getvar, colindex=1)
    assert len(rec) == 15 and isinstance(rec[0], int)
    detrow, initstep, _, _, _, initial, _, tolset, _, _, vartype = rec[:11]
    assert (detrow, initstep, initial, tolset, vartype) == (0, 0.5, 3.0, 1, 4)
    quiet(p.nlpoptimize)
    # by hand: x = 1, y = e
    x, slack, duals, djs = [], [], [], []
    assert quiet(p.getslpsol, x, slack, dual=duals, dj=djs) is None
    assert x == pytest.approx([1.0, math.e], abs=1e-8) and slack == pytest.approx([0.0], abs=1e-8)
    assert len(duals) == 1 and len(djs) == 2
    only = []
    quiet(p.getslpsol, x=only)
    assert only == x
    assert quiet(p.getvar, 1)[6] == pytest.approx(math.e, abs=1e-8)


class Job:
    pass


def test_multistart_jobs():
    import weakref
    p = model()
    ref = weakref.ref(job := Job())
    quiet(p.msaddjob, "j", [0, "y"], [1.0, 2.0], {"outputlog": 0}, job)
    del job
    assert ref() is not None  # kept by the problem for the library
    quiet(p.msaddjob, "k", None, None, {}, None)
    quiet(p.msaddpreset, "preset", 1, count=2, job_object=None)
    quiet(p.msaddcustompreset, "custom", 1, 2, None, None, {}, None)
    quiet(p.msclear, 1, x=2)
    assert ref() is None
    p.msClear()


MS_BAD = [
    (lambda p: p.msaddjob(None, None, None, {}, None), "Incorrect arguments in msaddjob"),
    (lambda p: p.msaddcustompreset("d", 1, None, None, None, {}, None), "Incorrect arguments in msaddcustompreset"),
    (lambda p: p.msaddpreset("d", 1), "Incorrect arguments in msaddpreset"),
    (lambda p: p.msaddjob("d", None, None, None, None), "Incorrect argument 'control' in msaddjob: must be a dictionary"),
    (lambda p: p.msaddjob("d", None, None, {"OUTPUTLOG": 1}, None), "Unknown control OUTPUTLOG in msaddjob"),
    (lambda p: p.msaddjob("d", None, None, {"outputlog": 2.0}, None), "Value for control outputlog must be an integer"),
    (lambda p: p.msaddjob("d", None, None, {"outputlog": 2 ** 31}, None),
     "Value 2147483648 for control outputlog is out of range"),
    (lambda p: p.msaddjob("d", [0, 1], [1.0, 2.0, 3.0], {}, None),
     "Mismatched lengths in arguments: expected 2, found 3"),
]


@pytest.mark.parametrize("call, text", MS_BAD)
def test_multistart_bad_input(call, text):
    p = model()
    with pytest.raises(quelvo.InterfaceError) as e:
        quiet(call, p)
    assert text in str(e.value)


SLP_BAD = [
    (lambda p: p.addtolsets([0.1] * 10), IF, 'The "tol" argument should have a multiple of 9 elements'),
    (lambda p: p.loadtolsets(None), IF, 'The "tol" argument should have a multiple of 9 elements'),
    (lambda p: p.addtolsets(5), IF, 'The "tol" argument should have a multiple of 9 elements'),
    (lambda p: p.addtolsets([0.1] * 8 + ["a"]), Exception, None),
    (lambda p: p.addtolsets(), IF, "Wrong arguments in addtolsets"),
    (lambda p: p.chgtolset(1, None, [0.1] * 8), IF, "Wrong number of elements in tols (should be 9)"),
    (lambda p: p.chgtolset(), IF, "Wrong arguments in addtolsets"),
    (lambda p: p.adddfs([0], [0]), IF, "Wrong arguments in adddfs"),
    (lambda p: p.loaddfs([0]), IF, "Wrong arguments in loaddfs"),
    (lambda p: p.addvars([0]), IF, "Wrong arguments in addvars"),
    (lambda p: p.loadvars(), IF, "Wrong arguments in loadvars"),
    (lambda p: p.addvars([0, 1], None, None, None, None, [1.0], None), IF,
     "Mismatched lengths in arguments: expected 2, found 1"),
    (lambda p: p.chgdeltatype([0]), IF, "Wrong arguments in chgdeltatypes"),
    (lambda p: p.chgcascadenlimit(0), IF, "Wrong arguments in chgcascadenlimit"),
    (lambda p: p.chgdf(0, 0, "a"), IF, "Wrong arguments in chgdf"),
    (lambda p: p.chgrowwt(0, "a"), IF, "Incorrect call to chgrowwt"),
    (lambda p: p.getrowwt(), IF, "Incorrect argument in getmessagetype"),
    (lambda p: p.getdf(0), IF, "Incorrect arguments in getdf"),
    (lambda p: p.deltolsets(), IF, "Incorrect arguments to deltolsets"),
    (lambda p: p.gettolset(1), IF, "Incorrect arguments in gettolset"),
    (lambda p: p.getvar(), IF, "Incorrect arguments in getvar"),
    (lambda p: p.getcolinfo(1), IF, "Incorrect argument to getcolinfo"),
    (lambda p: p.getrowinfo(1, colindex=0), IF, "Incorrect argument to getrowinfo"),
    (lambda p: p.getslpsol(z=[]), TypeError, None),
]


@pytest.mark.parametrize("call, exc, text", SLP_BAD)
def test_slp_data_bad_input(call, exc, text):
    refused(expo, infos, call, exc, text)
