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


@pytest.mark.parametrize("call, exc, text", BAD)
def test_bad_input(call, exc, text):
    p = evaluated()
    before = state(p)
    with pytest.raises(exc) as e:
        quiet(call, p)
    if text is not None:
        assert text in str(e.value)
    assert state(p) == before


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
