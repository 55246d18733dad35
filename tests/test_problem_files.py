"""Problem files written by other tools: quadratic objective sections, and bytes that are not UTF-8."""
import pathlib
import re
import warnings

import pytest

import quelvo as q

DATA = pathlib.Path(__file__).parent / "data"


@pytest.fixture
def quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield


def read(path, flags=""):
    p = q.problem()
    p.setOutputEnabled(False)
    p.read(str(path), flags)
    return p


# Optima worked out by hand (stationary point of the Lagrangian, Q positive definite):
#  qp2: min x^2 + xy + y^2 - 3x - 2y, x + y <= 2: 2x + y = 3, x + 2y = 2 gives (4/3, 1/3), which
#       meets the row with slack; the value is 16/9 + 4/9 + 1/9 - 4 - 2/3 = -7/3.
#  qp3: min x^2 + y^2 + z^2 - xy - yz + 1, x + y + z = 3: 2x - y = 2y - x - z = 2z - y gives
#       x = z, y = 4x/3, so (0.9, 1.2, 0.9) and the value 0.81 + 1.44 + 0.81 - 1.08 - 1.08 + 1 = 1.9.
OPTIMA = {"qp2": (-7 / 3, [4 / 3, 1 / 3]), "qp3": (1.9, [0.9, 1.2, 0.9])}


@pytest.mark.parametrize("model", sorted(OPTIMA))
@pytest.mark.parametrize("section", ["quadobj", "qsection", "qmatrix"])
def test_quadratic_objective_sections(quiet, model, section):
    p = read(DATA / f"{model}_{section}.mps")
    value, point = OPTIMA[model]
    p.optimize()
    assert p.attributes.objval == pytest.approx(value, abs=1e-6)
    assert p.getSolution(p.getVariable()) == pytest.approx(point, abs=1e-4)


QP_HEAD = "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n x obj -2 c 1\nRHS\n rhs c 4\n"


@pytest.mark.parametrize("header, text", [
    ("QSECTION", None),          # no name: the objective
    ("QSECTION obj", None),
    ("QSECTION c", "line 9: QSECTION names the row 'c' (the quadratic part of a row is read from QCMATRIX)"),
    ("QSECTION nosuch", "line 9: QSECTION names an unknown row 'nosuch'"),
])
def test_qsection_header(tmp_path, quiet, header, text):
    # min x^2 - 2x over 0 <= x <= 4: x = 1, value -1
    path = tmp_path / "h.mps"
    path.write_text(QP_HEAD + header + "\n x x 2\nENDATA\n")
    if text is None:
        p = read(path)
        p.optimize()
        assert p.attributes.objval == pytest.approx(-1)
    else:
        with pytest.raises(q.SolverError, match=re.escape(text)):
            read(path)


# Problem files are read as UTF-8. A byte that is not UTF-8 text outside a comment is refused at read
# time with the file, the line and the column; comments may hold anything.
LP = b"\\ {c}\nminimize\n obj: {x} + y\nsubject to\n c1: {x} + y >= 2\nend\n"
MPS = b"* {c}\nNAME t\nROWS\n N obj\n G c1\nCOLUMNS\n {x} obj 1 c1 1\n y obj 1 c1 1\nRHS\n rhs c1 2\nENDATA\n"
LATIN1 = b"caf\xe9"


@pytest.mark.parametrize("template, suffix, field, where", [
    (LP, ".lp", b"{x}", "line 3: byte 0xe9 at column 10"),
    (MPS, ".mps", b"{x}", "line 7: byte 0xe9 at column 5"),
    (LP, ".lp", b"{c}", None),  # in a comment
    (MPS, ".mps", b"{c}", None),
])
def test_latin1_bytes(tmp_path, quiet, template, suffix, field, where):
    text = template.replace(field, LATIN1).replace(b"{x}", b"x").replace(b"{c}", b"comment")
    path = tmp_path / ("m" + suffix)
    path.write_bytes(text)
    if where is None:
        p = read(path)
        p.optimize()
        assert p.attributes.objval == pytest.approx(2)
        return
    p = q.problem()
    x = p.addVariable(name="kept")
    with pytest.raises(q.SolverError, match=re.escape(f"{path}, {where} is not UTF-8 text")):
        p.read(str(path), "")
    assert p.getVariable() == [x] and x.name == "kept"


@pytest.mark.parametrize("line", [
    b" x obj 1\xff c1 1\n",  # a number the error quotes
    b" x\xc3 obj 1\n",       # a character cut short
    b" x\xed\xa0\x80 obj 1\n",  # an encoded surrogate
])
def test_bad_bytes_are_never_decoding_errors(tmp_path, quiet, line):
    path = tmp_path / "b.mps"
    path.write_bytes(b"NAME t\nROWS\n N obj\n G c1\nCOLUMNS\n" + line + b"ENDATA\n")
    with pytest.raises(q.SolverError, match="line 6: byte 0x.. at column .* is not UTF-8 text"):
        read(path)


def test_utf8_names_and_long_problem_name(tmp_path, quiet):
    # 600 two-byte characters: the problem name is cut to whole characters within its byte limit.
    path = tmp_path / "u.mps"
    path.write_text("NAME " + "\u00e9" * 600 + "\nROWS\n N obj\nCOLUMNS\n caf\u00e9 obj 1\nENDATA\n", encoding="utf-8")
    p = read(path)
    assert [v.name for v in p.getVariable()] == ["caf\u00e9"]
    name = str(p)
    assert 0 < len(name.encode()) <= 1023 and set(name) == {"\u00e9"}

