"""Arrays of the bulk methods (loadLP, addCols, addRows) read in place when they are NumPy arrays
of exactly the element type: the stored problem is the one the same data gives as lists, as
strided views, in other dtypes or byte orders."""
import numpy as np
import pytest

import quelvo

# min x0 + 2 x1 + 3 x2: x0 + x1 >= 1 (row 0), x1 + x2 >= 1 (row 1), column 1 twice in row 0
OBJ = [1.0, 2.0, 3.0]
START = [0, 1, 4, 5]
ROWIND = [0, 0, 1, 0, 1]
COEF = [1.0, 0.5, 1.0, 0.5, 1.0]


def problem():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def stored(p):
    a = p.attributes
    start, col, coef = p.getRows(0, a.rows - 1)
    return (list(start), list(col), list(coef), list(p.getObj(0, a.cols - 1)), list(p.getLB(0, a.cols - 1)),
            list(p.getUB(0, a.cols - 1)), list(p.getRHS(0, a.rows - 1)))


def forms():
    """(name, objcoef, start, rowind, rowcoef) in the ways a caller may give them."""
    obj, start, rowind, coef = np.array(OBJ), np.array(START, np.int64), np.array(ROWIND, np.int32), np.array(COEF)
    spread = lambda a: np.repeat(a, 2)[::2]                    # a strided view of the same values
    yield "lists", OBJ, START, ROWIND, COEF
    yield "exact", obj, start, rowind, coef
    yield "strided", spread(obj), spread(start), spread(rowind), spread(coef)
    yield "other dtypes", obj.astype(np.float32), start.astype(np.int32), rowind.astype(np.int64), coef.astype(np.float32)
    yield "swapped", obj.astype(">f8"), start.astype(">i8"), rowind.astype(">i4"), coef.astype(">f8")


@pytest.mark.parametrize("form", list(forms()), ids=lambda f: f[0])
def test_load_and_add_columns_alike(form):
    _, obj, start, rowind, coef = form
    p = problem()
    p.loadLP("t", ["G", "G"], [1.0, 1.0], None, obj, start, None, rowind, coef, [0.0] * 3, [10.0] * 3)
    q = problem()
    q.addRows(["G", "G"], np.array([1.0, 1.0]), None, np.zeros(2, np.int64), np.zeros(0, np.int32), np.zeros(0))
    q.addCols(obj, start, rowind, coef, np.zeros(3), np.full(3, 10.0))
    want = ([0, 2, 4], [0, 1, 1, 2], [1.0, 1.0, 1.0, 1.0], OBJ, [0.0] * 3, [10.0] * 3, [1.0, 1.0])
    assert stored(p) == want and stored(q) == want
    p.optimize()                                   # x1 = 1 covers both rows at 2; x0 + x2 would cost 4
    assert p.attributes.objval == pytest.approx(2.0)


def test_indices_below_minus_one_are_refused_as_before():
    p = problem()
    p.addRows(["G"], [1.0], None, [0], [], [])
    with pytest.raises(quelvo.InterfaceError, match="Error in element 0 of argument 'rowind'"):
        p.addCols(np.array([1.0]), np.array([0, 1], np.int64), np.array([-5], np.int32), np.array([1.0]),
                  np.zeros(1), np.ones(1))
    assert p.attributes.cols == 0
