"""Row formulas and SLP coefficients through the problem methods: the text syntax read and printed
back, token forms, evaluation against values worked out by hand, refusals with their texts, and
models whose nonlinear parts are given as formulas solved to optima derived by hand."""
import math

import pytest

import quelvo


@pytest.fixture
def prob():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=-10, ub=10)
    y = p.addVariable(name="y", lb=-10, ub=10)
    odd = p.addVariable(name="a-b", lb=-10, ub=10)  # a name the syntax must quote
    c = p.addConstraint(x + y <= 100, name="c0")
    d = p.addConstraint(x - y >= -100, name="c1")
    return p, x, y, odd, c, d


# Texts in the printer's own form: printed back exactly as given.
CANONICAL = [
    "x",
    "x * sin(y) + 2 ** -x - -3 + max(x, y, 2)",
    "-x ** 2",
    "(x ** y) ** 2",
    "x ** y ** 2",
    "x - (y - 1)",
    "x / (y * 2)",
    "-(2) * x",
    "(-2) ** x",
    "'a-b' * exp(x) / log10(y)",
    "pwl(x, 0, 0, 1, 2, 3, 2)",
    "sqrt(abs(x)) + erf(y) - erfc(x) * sign(y)",
    "sum(x, y, 1) * prod(x, y) + min(x, 1e-05)",
    "atan(x) + asin(y) + acos(x) + tan(y) + cos(x)",
]


@pytest.mark.parametrize("text", CANONICAL)
def test_text_round_trip(prob, text):
    p, x, *_ = prob
    p.nlpChgFormulaStr(0, text)
    assert p.nlpGetFormulaStr(0) == text
    for parsed in (0, 1):  # the token forms read back to the same formula
        t, v = p.nlpGetFormula(0, parsed)
        assert len(t) == len(v) and t[-1] == 0
        p.nlpChgFormula(1, parsed, t, v)
        assert p.nlpGetFormulaStr(1) == text
        assert p.nlpGetFormula(1, 1) == p.nlpGetFormula(0, 1)


@pytest.mark.parametrize("text, canonical", [
    ("x*sin( y )+2", "x * sin(y) + 2"),
    ("x^2", "x ** 2"),
    ("EXP(x)", "exp(x)"),
    ("arctan(x)", "atan(x)"),
    ("+x - - y", "x - -y"),
    ("((x))", "x"),
    ("#1 * #2", "y * 'a-b'"),
])
def test_other_spellings_print_canonically(prob, text, canonical):
    p, *_ = prob
    p.nlpChgFormulaStr(0, text)
    assert p.nlpGetFormulaStr(0) == canonical


def test_postfix_tokens_by_hand(prob):
    p, *_ = prob
    # x * sin(y) + 3 in postfix: x, (, y, sin, *, 3, +
    p.nlpChgFormula(0, 1, [10, 22, 10, 12, 31, 1, 31, 0], [0, 0, 1, 27, 3, 3, 5, 0])
    assert p.nlpGetFormulaStr(0) == "x * sin(y) + 3"
    # infix tokens of the same text
    assert p.nlpGetFormula(0, 0) == ([10, 31, 12, 22, 10, 23, 31, 1, 0], [0.0, 3.0, 27.0, 0.0, 1.0, 0.0, 5.0, 3.0, 0.0])
    # user-made infix tokens with brackets: (x + 1) * y
    p.nlpChgFormula(1, 0, [21, 10, 31, 1, 23, 31, 10, 0], [0, 0, 5, 1, 0, 3, 1, 0])
    assert p.nlpGetFormulaStr(1) == "(x + 1) * y"


def test_formula_rows_add_load_delete(prob):
    p, x, y, odd, c, d = prob
    assert p.nlpGetFormulaRows() == []
    assert p.nlpGetFormulaStr(0) == "" and p.nlpGetFormula(0, 1) == ([], [])
    # rows 1 and 0 get x ** 2 and exp(y); formulas in postfix, one block
    t = [10, 1, 31, 0, 22, 10, 12, 0]
    v = [0, 2, 2, 0, 0, 1, 16, 0]
    p.nlpAddFormulas([d, "c0"], [0, 4, 8], 1, t, v)
    assert p.nlpGetFormulaRows() == [0, 1]
    assert p.nlpGetFormulaStr(c) == "exp(y)" and p.nlpGetFormulaStr(1) == "x ** 2"
    p.nlpAddFormulas([0], [0, 4], True, t[:4], v[:4])  # replaces row 0's formula
    assert p.nlpGetFormulaStr(0) == "x ** 2"
    p.nlpLoadFormulas([1], [0, 4], 1, t[4:], v[4:])  # drops the others
    assert p.nlpGetFormulaRows() == [1] and p.nlpGetFormulaStr(1) == "exp(y)"
    p.nlpDelFormulas([])
    p.nlpDelFormulas([1])
    assert p.nlpGetFormulaRows() == []


def test_evaluation_by_hand(prob):
    p, x, y, odd, c, d = prob
    p.nlpSetInitVal([x, y, odd], [1.0, 2.0, 3.0])
    p.nlpChgFormulaStr(0, "x * sin(y) + 'a-b' ** 2")
    t, v = p.nlpGetFormula(0, 1)
    assert p.nlpEvaluateFormula(1, t, v) == pytest.approx(math.sin(2) + 9, abs=1e-12)
    t0, v0 = p.nlpGetFormula(0, 0)
    assert p.nlpEvaluateFormula(0, t0, v0) == pytest.approx(math.sin(2) + 9, abs=1e-12)
    assert p.nlpEvaluateFormula(parsed=1, type=[1, 1, 31, 0], values=[7, 2, 4, 0]) == 3.5
    p.slpChgCoefStr(c, y, 2.5, "exp(x) + pwl(y, 0, 0, 4, 8)")
    assert p.slpEvaluateCoef(0, 1) == pytest.approx(2.5 * (math.e + 4), abs=1e-12)
    assert p.slpGetCoefStr(c, "y") == (2.5, "exp(x) + pwl(y, 0, 0, 4, 8)")
    f, t, v = p.slpGetCoefFormula(0, 1, 1)
    assert f == 2.5 and t[-1] == 0 and len(t) == len(v)
    with pytest.raises(quelvo.SolverError, match="evaluation error: log of -1"):
        p.nlpEvaluateFormula(1, [22, 1, 12, 0], [0, -1, 15, 0])


def test_coefficients_add_change_delete(prob):
    p, x, y, odd, c, d = prob
    assert p.slpGetCoefs() == ([], [])
    p.slpAddCoefs([0, 1], [x, 2], [2.0, 3.0], [0, 2, 4], 1, [10, 0, 10, 0], value=[1, 0, 0, 0])
    assert p.slpGetCoefs() == ([0, 1], [0, 2])
    assert p.slpGetCoefStr(1, odd) == (3.0, "x")
    p.slpChgCoef(0, 0, 4, 1, [1, 0], [5, 0])  # replaces (0, x), factor 4 as a float
    assert p.slpGetCoefFormula(0, 0, 1) == (4.0, [1, 0], [5.0, 0.0])
    p.slpLoadCoefs([1], [y], [1.5], [0, 2], 1, [10, 0], coef=[2, 0])
    assert p.slpGetCoefs() == ([1], [1]) and p.slpGetCoefStr(1, 1) == (1.5, "'a-b'")
    p.slpDelCoefs([1], [y])
    assert p.slpGetCoefs() == ([], [])
    # a position given twice in one call: the last one holds
    p.slpAddCoefs([0, 0], [x, x], [2.0, 3.0], [0, 2, 4], 1, [10, 0, 10, 0], value=[0, 0, 1, 0])
    assert p.slpGetCoefs() == ([0], [0]) and p.slpGetCoefStr(0, 0) == (3.0, "y")
    p.nlpAddFormulas([1, 1], [0, 2, 4], 1, [10, 0, 10, 0], [0, 0, 1, 0])
    assert p.nlpGetFormulaRows() == [1] and p.nlpGetFormulaStr(1) == "y"


@pytest.mark.parametrize("text, message", [
    ("x +", 'formula "x +": an operand expected at character 4'),
    ("x y", 'formula "x y": an operator expected at character 3'),
    ("foo(x)", "formula \"foo(x)\": an unknown function 'foo' at character 1"),
    ("z", "formula \"z\": an unknown column 'z' at character 1"),
    ("(x", 'formula "(x": \')\' expected at character 3'),
    ("x)", "formula \"x)\": an unmatched ')' at character 2"),
    ("sin(x, y)", 'formula "sin(x, y)": sin takes one argument, not 2 at character 9'),
    ("'abc", 'formula "\'abc": an unterminated quoted name at character 1'),
    ("2x", "formula \"2x\": a bad number '2x' at character 1"),
    ("pwl(x, 1)", 'formula "pwl(x, 1)": pwl takes x and pairs of breakpoint values at character 9'),
    ("", 'formula "": an empty formula'),
    ("#7", "formula \"#7\": an unknown column '#7' at character 1"),
])
def test_bad_texts(prob, text, message):
    p, *_ = prob
    p.nlpChgFormulaStr(0, "x")
    with pytest.raises(quelvo.SolverError) as e:
        p.nlpChgFormulaStr(0, text)
    assert str(e.value) == "QLVOnlpchgformulastr: " + message
    with pytest.raises(quelvo.SolverError) as e:
        p.slpChgCoefStr(0, 0, 1.0, text)
    assert str(e.value) == "QLVOslpchgcoefstr: " + message
    assert p.nlpGetFormulaStr(0) == "x" and p.slpGetCoefs() == ([], [])  # nothing changed


@pytest.mark.parametrize("call, message", [
    (lambda p: p.nlpChgFormula(0, 1, [10, 31, 0], [0, 5, 0]), "token 1: an operator lacks an operand"),
    (lambda p: p.nlpChgFormula(0, 1, [10, 10, 0], [0, 1, 0]), "the tokens do not make one formula"),
    (lambda p: p.nlpChgFormula(0, 1, [10, 0], [9, 0]), "token 0: column 9 out of range (3 columns)"),
    (lambda p: p.nlpChgFormula(0, 1, [22, 10, 12, 0], [0, 0, 99, 0]), "token 2: unknown function code 99"),
    (lambda p: p.nlpChgFormula(0, 1, [10, 0], [0]), "type has 2 tokens, value 1"),
    (lambda p: p.nlpChgFormula(0, 2, [10, 0], [0, 0]), "parsed must be 0 or 1, not 2"),
    (lambda p: p.slpGetCoefStr(0, 1), "no nonlinear coefficient in row 0, column 1"),
])
def test_bad_tokens(prob, call, message):
    p, *_ = prob
    with pytest.raises(quelvo.SolverError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(p)


def test_argument_rules(prob):
    p, x, y, odd, c, d = prob
    with pytest.raises(quelvo.InterfaceError, match="Error in argument 'parsed': Value is not an integer"):
        p.nlpChgFormula(c, 1.0, [10, 0], [0, 0])
    with pytest.raises(quelvo.InterfaceError, match="Error in argument 'formula': Value is not a string"):
        p.nlpChgFormulaStr(0, b"x")
    with pytest.raises(quelvo.InterfaceError, match="Arguments 'rowind', 'colind' and 'factor' must have the same"):
        p.slpLoadCoefs([0], [1], [2.0, 3.0], [0, 2], 1, [10, 0], [0, 0])
    with pytest.raises(quelvo.InterfaceError, match="Argument 'factor' must be iterable"):
        p.slpLoadCoefs([0], [1], None, [0, 2], 1, [10, 0], [0, 0])
    with pytest.raises(quelvo.InterfaceError, match="Arguments 'rowind' and 'colind' must have the same length"):
        p.slpDelCoefs([0, 1], [2])
    with pytest.raises(quelvo.InterfaceError, match="Error in argument 'factor': Value is not a number"):
        p.slpChgCoef(0, 0, None, 1, [10, 0], [0, 0])
    with pytest.raises(TypeError):
        p.slpAddCoefs([0], [1], [2.0], [0, 2], 1, [10, 0], coef=[0, 0])
    with pytest.raises(TypeError):
        p.slpLoadCoefs([0], [1], [2.0], [0, 2], 1, [10, 0], value=[0, 0])
    with pytest.raises(TypeError):
        p.nlpGetFormulaRows(1)
    p.nlpChgFormula(c, True, [10, 0], [0, 0])  # a bool is the integer 1
    assert p.nlpGetFormulaStr(c) == "x"


def test_model_with_formula_coefficients_solved():
    # max x + 2y  s.t.  x * x + y * y <= 5 (coefficients "x" on column x and "y" on column y) and
    # exp(x) <= e^0.5 (a row formula): on the circle x + 2 sqrt(5 - x^2) grows for x < 1, so the
    # optimum is x = 0.5, y = sqrt(4.75).
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=-3, ub=3)
    y = p.addVariable(name="y", lb=-3, ub=3)
    # linear parts x and y, cancelled by the nonlinear ones: x + x * (x - 1) + y * y and y + exp(x) - y
    circle = p.addConstraint(x <= 5, name="circle")
    cap = p.addConstraint(y <= math.exp(0.5), name="cap")
    p.slpChgCoefStr(circle, x, 1.0, "x - 1")
    p.slpChgCoefStr(circle, y, 1.0, "y")
    p.nlpChgFormulaStr(cap, "exp(x) - y")
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    p.nlpSetInitVal([x, y], [0.1, 0.1])
    p.nlpOptimize()
    assert p.getSolution(x) == pytest.approx(0.5, abs=1e-6)
    assert p.getSolution(y) == pytest.approx(math.sqrt(4.75), abs=1e-6)
    assert p.attributes.objval == pytest.approx(0.5 + 2 * math.sqrt(4.75), abs=1e-6)


@pytest.mark.parametrize("make", [
    lambda p, n: p.nlpChgFormulaStr(0, "(" * n + "x" + ")" * n),
    lambda p, n: p.nlpChgFormulaStr(0, "- " * n + "x"),
    lambda p, n: p.nlpChgFormulaStr(0, "x ** " * n + "x"),
    lambda p, n: p.nlpChgFormulaStr(0, "sin(" * n + "x" + ")" * n),
    lambda p, n: p.nlpChgFormula(0, 1, [10] + [31] * n + [0], [0] + [1] * n + [0]),
])
def test_deep_nesting_is_refused_not_a_crash(prob, make):
    p, *_ = prob
    make(p, 900)  # deep, and still a formula
    t, v = p.nlpGetFormula(0, 1)
    p.nlpChgFormula(1, 1, t, v)  # printed and read back
    assert p.nlpGetFormulaStr(1) == p.nlpGetFormulaStr(0)
    with pytest.raises(quelvo.SolverError, match="the formula nests deeper than 1000 levels"):
        make(p, 100000)


# starts of the formulas (with the closing entry) over the tokens of "x" then "y" (postfix)
SHARED_STARTS = [
    ([0, 0, 4], ["x", "x"]),      # two coefficients share the first formula
    ([2, 2, 4], ["y", "y"]),
    ([2, 0, 4], ["y", "x"]),      # starts need not rise
    ([0, 2, 2, 4], ["x", "y", "y"]),
]


@pytest.mark.parametrize("starts, texts", SHARED_STARTS)
def test_formulas_that_share_a_start(prob, starts, texts):
    p, x, y, odd, c, d = prob
    n = len(texts)
    rows, cols = [0, 1, 0][:n], [0, 1, 2][:n]
    p.slpAddCoefs(rows, cols, [1.0] * n, starts, 1, [10, 0, 10, 0], value=[0, 0, 1, 0])
    assert [p.slpGetCoefStr(r, k) for r, k in zip(rows, cols)] == [(1.0, t) for t in texts]
    p.nlpAddFormulas(list(range(n))[:2], starts[:2] + [4], 1, [10, 0, 10, 0], [0, 0, 1, 0])
    assert [p.nlpGetFormulaStr(r) for r in range(min(n, 2))] == texts[:2]


def test_terms_without_a_column_go_back_and_forth(prob):
    # a nonlinear row term has no column: slpGetCoefs reports -1000, which every position method takes
    p, x, y, odd, c, d = prob
    p.addConstraint(quelvo.sin(x) + y <= 1)
    rows, cols = p.slpGetCoefs()
    assert cols == [-1000]
    assert p.slpGetCoefStr(rows[0], cols[0]) == (1.0, "sin(x)")
    assert p.slpGetCoefFormula(rows[0], -1000, 1)[1] == [22, 10, 12, 0]  # mark, x, sin, end
    p.slpChgCoefStr(rows[0], -1000, 2.0, "cos(y)")
    assert p.slpGetCoefStr(rows[0], -1000) == (2.0, "cos(y)")
    p.slpDelCoefs(rows, cols)
    assert p.slpGetCoefs() == ([], [])
    with pytest.raises(quelvo.InterfaceError, match="Error in element 0 of argument 'colind'"):
        p.slpDelCoefs([0], [-999])
