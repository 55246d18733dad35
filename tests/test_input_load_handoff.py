"""A whole-problem load keeps its columns as they came in and hands them to the solver as they are;
the problem edited afterwards solves as one built without a load. The optima below are worked out by hand."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus

INF = quelvo.infinity

# Transport 2 x 2: x00 x01 x10 x11 (columns 0..3), costs 1 4 2 1; supplies 3, 4 (rows 0, 1, <=);
# demands 2, 5 (rows 2, 3, >=). x11 = 4 (supply 1), x01 = 1, x00 = 2: 2 + 4 + 4 = 10.
OBJ = [1.0, 4.0, 2.0, 1.0]
ROWS = ([0, 2, 4, 6, 8], [0, 1, 2, 3, 0, 2, 1, 3], [1.0] * 8)


def columns(form):
    """(start, rowind, rowcoef) of the transport columns; 'messy' gives each column's rows in
    descending order, one of them split in two and a zero entry, which the store sums and drops."""
    if form == "plain":
        return [0, 2, 4, 6, 8], [0, 2, 0, 3, 1, 2, 1, 3], [1.0] * 8
    return [0, 3, 5, 7, 10], [2, 0, 1, 3, 0, 2, 1, 3, 3, 1], [1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 1.0]


def loaded(form, array):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    start, rowind, coef = columns(form)
    if array:
        start, rowind, coef = np.array(start, np.int64), np.array(rowind, np.int32), np.array(coef)
    p.loadLP("t", "LLGG", [3.0, 4.0, 2.0, 5.0], None, OBJ, start, None, rowind, coef, [0.0] * 4, [INF] * 4)
    return p


def objval(p):
    p.lpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    return p.attributes.objval


@pytest.mark.parametrize("array", [False, True], ids=["lists", "numpy"])
@pytest.mark.parametrize("form", ["plain", "messy"])
def test_loaded_problem_reads_back_and_solves(form, array):
    p = loaded(form, array)
    assert p.getRows(0, 3) == ROWS
    assert objval(p) == pytest.approx(10)
    assert objval(p) == pytest.approx(10)       # solved again as loaded
    assert list(p.getSolution()) == pytest.approx([2, 1, 0, 4])
    assert p.getRows(0, 3) == ROWS               # the solves leave the store as it was


EDITS = [
    # x11 <= 3: x01 = 2 forced, then x00 <= 1 and x10 = 1: 1 + 8 + 2 + 3 = 14
    ("addRows", lambda p: p.addRows("L", [3.0], None, [0], [3], [1.0]), 14),
    # row 3 becomes x01 + 2 x11 >= 5: x11 = 2.5 at 0.5 a unit, x00 = 2: 2 + 2.5
    ("chgCoef", lambda p: p.chgCoef(3, 3, 2.0), 4.5),
    # a fifth column in row 3 at 0.25 up to 1: x11 = 4, new = 1 leaves x01 = 0: 2 + 4 + 0.25
    ("addCols", lambda p: p.addCols([0.25], [0, 1], [3], [1.0], [0.0], [1.0]), 6.25),
    # without supply 0's row: x00 = 2, x01 = 1, x11 = 4 still the cheapest
    ("delRows", lambda p: p.delRows([0]), 10),
    # without x00: x10 = 2 leaves x11 <= 2, so x01 = 3: 12 + 4 + 2 = 18
    ("delCols", lambda p: p.delCols([0]), 18),
    # the bounds and objective are not the matrix: x11 <= 3 as a bound gives 14 as the row did;
    # x11 at 3 a unit still beats x01 at 4: 2 + 4 + 12 = 18
    ("chgBounds", lambda p: p.chgBounds([3], "U", [3.0]), 14),
    ("chgObj", lambda p: p.chgObj([3], [3.0]), 18),
]


@pytest.mark.parametrize("edit", EDITS, ids=[e[0] for e in EDITS])
def test_edits_after_the_load_reach_their_optima(edit):
    _, change, optimum = edit
    p = loaded("plain", True)
    assert objval(p) == pytest.approx(10)
    change(p)
    assert objval(p) == pytest.approx(optimum)
    q = quelvo.problem()                          # the same edited problem without a load behind it
    q.setOutputEnabled(False)
    q.addRows("LLGG", [3.0, 4.0, 2.0, 5.0], None, [0] * 4, [], [])
    q.addCols(OBJ, *columns("plain"), [0.0] * 4, [INF] * 4)
    change(q)
    assert objval(q) == pytest.approx(optimum)
    a = p.attributes
    assert p.getRows(0, a.rows - 1) == q.getRows(0, a.rows - 1)


# One column among 36 continuous ones in [0, 0.5] at cost 1: integer in [0, 2.5] (maximised: 18 + 2);
# binary, its upper bound raised to 2.5 afterwards (the hand-off holds it to 1: 18 + 1); semi-continuous
# in {0} + [1.5, 2.5] (minimised: 0, where a continuous column would give 1.5).
ONE_ENTITY = [("I", 0.0, quelvo.maximize, 20.0), ("B", 0.0, quelvo.maximize, 19.0), ("S", 1.5, quelvo.minimize, 0.0)]


@pytest.mark.parametrize("where", [0, 15, 16, 31, 32, 36])
@pytest.mark.parametrize("kind", ONE_ENTITY, ids=[k[0] for k in ONE_ENTITY])
def test_one_entity_among_a_few_continuous_columns_is_handed_over_as_such(kind, where):
    """Wherever the column is among the blocks of columns the hand-off reads at a time."""
    ctype, lb, sense, optimum = kind
    n = 37
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addCols([1.0] * n, [0] * n, [], [], [0.0] * n, [0.5] * n)
    p.chgColType([where], ctype)
    p.chgBounds([where, where], "LU", [lb, 2.5])
    p.chgObjSense(sense)
    p.optimize()
    assert p.attributes.objval == pytest.approx(optimum)
