"""Numbers too large for a double in text: every reader of formulas and numbers refuses them (the
value the conversion hands back then is no number of the text), and a number too small for one
reads as zero."""
import random
import re

import pytest

import quelvo

MPS_HEAD = "NAME t\nROWS\n N obj\n L r\nCOLUMNS\n x obj 1 r 1\nRHS\n rhs r 1\n"
LP_HEAD = "Minimize\n obj: x\nSubject To\n r: x <= 1\n"


def formula_row():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", ub=10)
    p.addConstraint(x <= 5, name="r")
    return p


def read(tmp_path, name, text, flags=""):
    path = tmp_path / name
    path.write_text(text)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.readProb(str(path), flags)
    return p


def read_dirs(tmp_path, up, down):
    p = quelvo.problem()
    p.addCols(objcoef=[0], lb=[0], ub=[1])
    p.chgColType([0], "I")
    path = tmp_path / "d.dir"
    path.write_text(f"C C0 3 U {up} {down}\nEND\n")
    p.readDirs(str(path))
    return p


def read_method(tmp_path, line):
    p = formula_row()
    path = tmp_path / "method.txt"
    path.write_text(line + "\n")
    p.tunerReadMethod(str(path))
    return p


@pytest.mark.parametrize("call, message", [
    (lambda t: formula_row().nlpChgFormulaStr(0, "1e400*x"),
     'formula "1e400*x": number \'1e400\' is not finite at character 1'),
    (lambda t: formula_row().nlpChgFormulaStr(0, "x + 1e309"),
     'formula "x + 1e309": number \'1e309\' is not finite at character 5'),
    (lambda t: formula_row().slpChgCoefStr(0, 0, 1.0, "x * 1.7977e308"),  # just past the greatest double
     "formula \"x * 1.7977e308\": number '1.7977e308' is not finite at character 5"),
    (lambda t: read(t, "f.mps", MPS_HEAD + "NONLINEAR\n F r 1e400 * x\nENDATA\n"),
     'line 10: formula "1e400 * x": number \'1e400\' is not finite at character 1'),
    (lambda t: read(t, "c.mps", MPS_HEAD + "NONLINEAR\n C r x 1 x + 1e309\nENDATA\n"),
     'line 10: formula "x + 1e309": number \'1e309\' is not finite at character 5'),
    (lambda t: read(t, "t.mps", MPS_HEAD + "NONLINEAR\n T r 1e400 x\nENDATA\n"),
     "line 10: factor: number '1e400' is not finite"),
    (lambda t: read(t, "i.mps", MPS_HEAD + "NONLINEAR\n I x -1e999\nENDATA\n"),
     "line 10: starting value: number '-1e999' is not finite"),
    (lambda t: read(t, "f.lp", LP_HEAD + "Nonlinear\n F r 2 * x - 1e400\nEnd\n", "l"),
     'line 6: formula "2 * x - 1e400": number \'1e400\' is not finite at character 9'),
    (lambda t: read_dirs(t, "1e400", "1"), "pseudo cost '1e400' is not finite"),
    (lambda t: read_dirs(t, "1", "-1e309"), "pseudo cost '-1e309' is not finite"),
    (lambda t: read_method(t, "timelimit=1e400"), "line 1: tuner method: number '1e400' of timelimit is not finite"),
])
def test_numbers_beyond_a_double_are_refused(tmp_path, call, message):
    with pytest.raises(quelvo.SolverError, match=re.escape(message)):
        call(tmp_path)


@pytest.mark.parametrize("text, printed", [
    ("x + 1e-400", "x + 0"),          # below the least double: zero, as in the other readers
    ("1e308 * x", "1e+308 * x"),      # the greatest decimal powers a double holds stay as they are
    ("x - 1.5e-320", "x - 1.5e-320"),  # a subnormal double keeps its value
])
def test_numbers_at_the_ends_of_the_range(text, printed):
    p = formula_row()
    p.nlpChgFormulaStr(0, text)
    assert p.nlpGetFormulaStr(0) == printed


def lp_quadratic(tmp_path, objective, row="x + y >= 1"):
    return read(tmp_path, "q.lp", f"Minimize\n obj: {objective}\nSubject To\n r: {row}\nEnd\n", "l")


# A quadratic part whose coefficient a divisor, the objective's factor 2 or a sum carries past the
# greatest double, or whose divisor is itself beyond it, is refused at the number, as a linear
# coefficient of 1e400 is.
@pytest.mark.parametrize("objective, row, message", [
    ("x + y + [ x ^ 2 + 2 y ^ 2 ] / 4.9e-324", "x + y >= 1",
     "line 2: quadratic coefficient is not finite, found '4.9e-324'"),
    ("x + y + [ x ^ 2 + 2 y ^ 2 ] / 1e400", "x + y >= 1", "line 2: divisor is not finite, found '1e400'"),
    ("x + y + [ 1e300 x ^ 2 ] / 1e-300", "x + y >= 1",
     "line 2: quadratic coefficient is not finite, found '1e-300'"),
    ("x + [ 1e400 x ^ 2 ] / 2", "x + y >= 1", "line 2: quadratic coefficient is not finite, found '1e400'"),
    ("x + [ 1.5e308 x ^ 2 ]", "x + y >= 1", "line 2: quadratic coefficient is not finite, found '1.5e308'"),
    ("x", "x + [ 1.5e308 x ^ 2 + 1.5e308 x ^ 2 ] <= 1",
     "line 4: quadratic coefficient is not finite, found '1.5e308'"),
    ("1e400 x + y", "x + y >= 1", "line 2: coefficient is not finite, found '1e400'"),
])
def test_lp_quadratic_parts_beyond_a_double_are_refused(tmp_path, objective, row, message):
    with pytest.raises(quelvo.SolverError, match=re.escape(message)):
        lp_quadratic(tmp_path, objective, row)


@pytest.mark.parametrize("objective, row, obj_q, row_q", [
    # x'Qx/2 = (x^2 + 2 y^2)/4: Q = diag(1/2, 1)
    ("x + y + [ x ^ 2 + 2 y ^ 2 ] / 4", "x + y >= 1", ([0, 1], [0, 1], [0.5, 1.0]), ([], [], [])),
    # x^2/2e-308 = 0.5e308 x^2: Q = 1e308, still a double
    ("x + [ x ^ 2 ] / 2e-308", "x + y >= 1", ([0], [0], [1e308]), ([], [], [])),
    ("x", "x + [ 1.5e308 x ^ 2 ] <= 1", ([], [], []), ([0], [0], [1.5e308])),
])
def test_lp_quadratic_parts_within_a_double_are_read(tmp_path, objective, row, obj_q, row_q):
    p = lp_quadratic(tmp_path, objective, row)
    assert p.getQRowQMatrixTriplets(-1) == obj_q
    assert p.getQRowQMatrixTriplets(0) == row_q


def test_lp_file_keeps_an_off_diagonal_entry_near_the_greatest_double(tmp_path):
    # Twice the entry (the file's "[ ... ] / 2" form) would pass the greatest double.
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(name="x", ub=1), p.addVariable(name="y", ub=1)
    p.addConstraint(x + y <= 1, name="r")
    p.setObjective(x + y)
    p.chgMQObj([0], [1], [1.5e308])
    p.writeProb(str(tmp_path / "w.lp"), "l")
    q = quelvo.problem()
    q.setOutputEnabled(False)
    q.readProb(str(tmp_path / "w.lp"), "l")
    assert q.getQRowQMatrixTriplets(-1) == ([0], [1], [1.5e308])


# A column's terms in one expression, or a constant's parts, summed past the greatest double: refused
# at the number that carried the sum there, as a single coefficient beyond it is; the same for the
# entries of a quadratic part given more than once in an MPS file.
@pytest.mark.parametrize("name, text, message", [
    ("o.lp", "Minimize\n obj: 1e308 x + 1e308 x - y\nSubject To\n r: x + y <= 5\nEnd\n",
     "line 2: coefficient is not finite, found '1e308'"),
    ("r.lp", "Minimize\n obj: x\nSubject To\n r: -1e308 x + y\n  - 1e308 x <= 5\nEnd\n",
     "line 5: coefficient is not finite, found '1e308'"),
    ("c.lp", "Minimize\n obj: x + 1e308 + 1e308\nSubject To\n r: x <= 5\nEnd\n",
     "line 2: constant is not finite, found '1e308'"),
    ("q.mps", MPS_HEAD + "QUADOBJ\n x x 1e308\n x x 1e308\nENDATA\n",
     "line 11: quadratic coefficient of 'x' and 'x' is not finite, found '1e308'"),
    ("qc.mps", MPS_HEAD + "QCMATRIX r\n x x 1e308\n x x 1e308\nENDATA\n",
     "line 11: quadratic coefficient of 'x' and 'x' is not finite, found '1e308'"),
])
def test_sums_beyond_a_double_are_refused(tmp_path, name, text, message):
    with pytest.raises(quelvo.SolverError, match=re.escape(message)):
        read(tmp_path, name, text, "l" if name.endswith(".lp") else "")


def test_sums_within_a_double_are_read(tmp_path):
    p = read(tmp_path, "s.lp", "Minimize\n obj: 1e308 x - 1e308 x + 2 x + x - y + 1e308 - 1e308 + 3\n"
             "Subject To\n r: 1.5e308 y + x - 1.5e308 y + x <= 5\nEnd\n", "l")
    assert p.getObj(0, 1) == [3.0, -1.0]
    assert p.getRows(0, 0)[1:] == ([0], [2.0])


def odd_doubles(r, k):
    """k doubles of every size: subnormal (odd ones among them), about the greatest, and ordinary."""
    out = []
    for _ in range(k):
        kind = r.randrange(3)
        v = (r.randrange(1, 2 ** 20) * 5e-324 if kind == 0 else
             r.uniform(0.5, 1.0) * 1.7976931348623157e308 if kind == 1 else r.uniform(0.01, 100.0))
        out.append(r.choice([-1, 1]) * v)
    return out


# A file the writer wrote reads back to the same numbers, bit for bit: the quadratic parts of the
# objective and of rows, each entry a subnormal, about the greatest double or ordinary.
@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("flags", ["l", ""])
def test_quadratic_parts_read_back_bit_for_bit(tmp_path, flags, seed):
    r = random.Random(seed)
    n = 5
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[1.0] * n, lb=[0.0] * n, ub=[1.0] * n)
    p.addRows("LL", [1.0, 2.0], start=[0, 1], colind=[0, 1], rowcoef=[1.0, 1.0])
    pairs = [(i, j) for i in range(n) for j in range(i, n)]
    obj = r.sample(pairs, 8)
    p.chgMQObj([i for i, _ in obj], [j for _, j in obj], odd_doubles(r, len(obj)))
    for row in (0, 1):
        qs = r.sample(pairs, 8)
        p.addQMatrix(row, [i for i, _ in qs], [j for _, j in qs], odd_doubles(r, len(qs)))
    path = tmp_path / ("w.lp" if flags else "w.mps")
    p.writeProb(str(path), flags)
    back = quelvo.problem()
    back.setOutputEnabled(False)
    back.readProb(str(path), flags)
    for row in (-1, 0, 1):
        assert back.getQRowQMatrixTriplets(row) == p.getQRowQMatrixTriplets(row), row


@pytest.mark.parametrize("flags", ["l", ""])
def test_subnormal_quadratic_entries_read_back(tmp_path, flags):
    # 5e-324 on the objective's diagonal was read back as nothing, 1.5e-323 as 2e-323 (halved, then doubled)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addCols(objcoef=[1.0, 1.0], lb=[0.0, 0.0], ub=[1.0, 1.0])
    p.addRows("L", [1.0], start=[0], colind=[0], rowcoef=[1.0])
    p.chgMQObj([0, 1], [0, 1], [5e-324, 1.5e-323])
    p.addQMatrix(0, [0], [1], [5e-324])
    path = tmp_path / ("s.lp" if flags else "s.mps")
    p.writeProb(str(path), flags)
    back = quelvo.problem()
    back.setOutputEnabled(False)
    back.readProb(str(path), flags)
    assert back.getQRowQMatrixTriplets(-1) == ([0, 1], [0, 1], [5e-324, 1.5e-323])
    assert back.getQRowQMatrixTriplets(0) == p.getQRowQMatrixTriplets(0)
