"""Problem files with nonlinear content: row formulas and SLP coefficients written in the nonlinear
section of the LP and MPS formats and read back to the same tokens, and the read problem solved to
the optimum worked out by hand."""
import math

import pytest

import quelvo


def build():
    # max x + 2y  s.t.  x^2 + y^2 <= 5 (coefficients on x and y), exp(x) <= e^0.5 (a row formula, the
    # linear y cancelled), and a row that only a formula ties to z: z * z + exp(x) <= 100 (a
    # column-less term of the modelling layer). Optimum by hand: x = 0.5, y = sqrt(4.75).
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=-3, ub=3)
    y = p.addVariable(name="y(1)", lb=-3, ub=3)  # a name the formula text quotes
    z = p.addVariable(name="z", lb=-3, ub=3)
    circle = p.addConstraint(x <= 5, name="circle")
    cap = p.addConstraint(y <= math.exp(0.5), name="cap")
    loose = p.addConstraint(quelvo.exp(x) <= 100, name="loose")
    p.slpChgCoefStr(circle, x, 1.0, "x - 1")
    p.slpChgCoefStr(circle, y, 1.0, "'y(1)'")
    p.nlpChgFormulaStr(cap, "exp(x) - 'y(1)'")
    p.nlpChgFormulaStr(loose, "z * z + -(2) * sin(x) ** 2 / (1 + abs(z))")
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    p.nlpSetInitVal([x, y, z], [0.1, 0.1, 0.25])
    p.slpChgRowStatus(loose, 4)
    return p


def content(p):
    rows, cols = p.slpGetCoefs()
    # a column-less term (-1000) is not reachable by the methods' column argument: its position only
    coefs = [(r, c, p.slpGetCoefFormula(r, c, 1) if c >= 0 else None) for r, c in zip(rows, cols)]
    formulas = [(r, p.nlpGetFormula(r, 1), p.nlpGetFormulaStr(r)) for r in p.nlpGetFormulaRows()]
    return coefs, formulas, [v.name for v in p.getVariable()]


@pytest.mark.parametrize("suffix, flags", [(".lp", "l"), (".mps", "")])
def test_nonlinear_content_round_trip(tmp_path, suffix, flags):
    p = build()
    before = content(p)
    assert len(before[0]) == 3 and len(before[1]) == 2  # two coefficients and the modelling layer's term
    path = str(tmp_path / ("nl" + suffix))
    p.writeProb(path, flags)
    text = open(path).read()
    section = "Nonlinear" if suffix == ".lp" else "NONLINEAR"
    assert section + "\n" in text
    assert " F cap exp(x) - 'y(1)'\n" in text and " C circle x 1 x - 1\n" in text
    q = quelvo.problem()
    q.setOutputEnabled(False)
    q.readProb(path, flags)
    assert content(q) == before
    assert q.slpGetRowStatus(2) == 4 and " I z 0.25\n" in text and " S loose 4\n" in text
    again = str(tmp_path / ("again" + suffix))
    q.writeProb(again, flags)
    assert open(again).read() == text  # the column-less term included
    # the read problem (its starting values read too) solves to the optimum by hand
    q.nlpOptimize()
    assert q.getSolution(0) == pytest.approx(0.5, abs=1e-6)
    assert q.getSolution(1) == pytest.approx(math.sqrt(4.75), abs=1e-6)
    assert q.attributes.objval == pytest.approx(0.5 + 2 * math.sqrt(4.75), abs=1e-6)


def test_a_column_first_named_in_a_formula_keeps_its_index(tmp_path):
    # LP files number columns by first mention: w appears in no row, only in the formula.
    p = quelvo.problem()
    p.setOutputEnabled(False)
    w = p.addVariable(name="w")
    x = p.addVariable(name="x")
    p.addConstraint(x <= 4, name="r")
    p.nlpChgFormulaStr(0, "w ** 3")
    path = str(tmp_path / "first.lp")
    p.writeProb(path, "l")
    q = quelvo.problem()
    q.readProb(path, "l")
    assert [v.name for v in q.getVariable()] == ["w", "x"]
    assert q.nlpGetFormulaStr(0) == "w ** 3"


@pytest.mark.parametrize("suffix, flags, entry, message", [
    (".mps", "", " F nosuch x", "unknown row 'nosuch' in the nonlinear section"),
    (".mps", "", " Q r x", "a nonlinear entry starts with F, C, T, I, S or D, not 'Q'"),
    (".mps", "", " I x nan", "bad starting value 'nan' in the nonlinear section"),
    (".mps", "", " D x nosuch", "unknown row 'nosuch' in the nonlinear section"),
    (".mps", "", " S r 1.5", "bad status in the nonlinear section"),
    (".mps", "", " I x 1 2", "unexpected text after a nonlinear entry"),
    (".mps", "", " C r nosuch 1 x", "unknown column 'nosuch' in the nonlinear section"),
    (".mps", "", " T r one x", "bad factor 'one' in the nonlinear section"),
    (".mps", "", " F r x +", 'formula "x +": an operand expected at character 4'),
    (".mps", "", " F r x\n F r x", "a second formula for row 'r'"),
])
def test_bad_nonlinear_entries(tmp_path, suffix, flags, entry, message):
    path = tmp_path / ("bad" + suffix)
    path.write_text("NAME t\nROWS\n N obj\n L r\nCOLUMNS\n x obj 1 r 1\nRHS\n rhs r 1\nNONLINEAR\n" + entry +
                    "\nENDATA\n")
    q = quelvo.problem()
    with pytest.raises(quelvo.SolverError, match=message.replace("(", r"\(").replace(")", r"\)").replace("+", r"\+")):
        q.readProb(str(path), flags)


def test_saved_state_keeps_formulas_and_coefficients(tmp_path):
    p = build()
    before = content(p)
    p.save(str(tmp_path / "st"))
    r = quelvo.problem()
    r.setOutputEnabled(False)
    r.restore(str(tmp_path / "st"))
    assert content(r) == before
    r.nlpSetInitVal([0, 1, 2], [0.1, 0.1, 0.1])
    r.nlpOptimize()
    assert r.attributes.objval == pytest.approx(0.5 + 2 * math.sqrt(4.75), abs=1e-6)


def test_slp_data_entries_read_and_written_back(tmp_path):
    path = tmp_path / "data.mps"
    entries = " I x 2.5\n S r 2048\n D x r\n"
    path.write_text("NAME t\nROWS\n N obj\n L r\nCOLUMNS\n    x         obj       1              r         1\n"
                    "RHS\n    RHS       r         1\nNONLINEAR\n" + entries + "ENDATA\n")
    q = quelvo.problem()
    q.setOutputEnabled(False)
    q.readProb(str(path))
    assert q.slpGetRowStatus(0) == 2048
    q.writeProb(str(tmp_path / "again.mps"))
    assert "NONLINEAR\n" + entries + "ENDATA\n" in (tmp_path / "again.mps").read_text()
