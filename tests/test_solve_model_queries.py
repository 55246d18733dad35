"""Model queries against what was added: objective, right-hand sides, bounds, the matrix by rows and
columns, coefficients, entities, names and indices, quadratic parts, indicators, and the range rules."""
import warnings

import pytest

import quelvo as qv


@pytest.fixture
def model():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(name='x', lb=-1, ub=5)
    y = p.addVariable(name='y', vartype=qv.integer, ub=9)
    z = p.addVariable(name='z', vartype=qv.binary)
    rows = [p.addConstraint(2 * x + 3 * z <= 7), p.addConstraint(x - y >= -4), p.addConstraint(x + y + z == 3)]
    for r, n in zip(rows, ['a', 'b', 'c']):
        r.name = n
    p.setObjective(x + 2 * y + 3 * x * x + 4 * x * y, sense=qv.minimize)
    return p, (x, y, z), rows


def test_dense_getters_against_what_was_added(model):
    p, (x, y, z), rows = model
    assert p.getObj() == [1.0, 2.0, 0.0]
    assert p.getObj(first=y) == [2.0, 0.0] and p.getObj(1, 1) == [2.0]
    assert p.getLB() == [-1.0, 0.0, 0.0] and p.getUB() == [5.0, 9.0, 1.0]
    assert p.getRHS() == [7.0, -4.0, 3.0] and p.getRHSRange() == [0.0, 0.0, 0.0]
    assert p.getRowType() == ['L', 'G', 'E'] and p.getColType() == ['C', 'I', 'B']
    assert p.getRowFlags() == [0, 0, 0]
    assert p.getObjN(0) == p.getObj()
    assert p.getLB(first=None, last=None) == p.getLB()


def test_sparse_getters_against_what_was_added(model):
    p, (x, y, z), rows = model
    assert p.getRows() == ([0, 2, 4, 7], [0, 2, 0, 1, 0, 1, 2], [2.0, 3.0, 1.0, -1.0, 1.0, 1.0, 1.0])
    assert p.getCols() == ([0, 3, 5, 7], [0, 1, 2, 1, 2, 0, 2], [2.0, 1.0, 1.0, -1.0, 1.0, 3.0, 1.0])
    assert p.getRows(rows[1], rows[1]) == ([0, 2], [0, 1], [1.0, -1.0])
    assert p.getCoef(rows[0], z) == 3.0 and p.getCoef(1, 2) == 0.0
    assert p.getCols(3, 2) == ([0], [], [])  # the empty range: one start entry
    # Q of c'x + 1/2 x'Qx: 3x^2 gives 6, 4xy gives 4 (lower triangle, one entry per pair)
    assert p.getQObj(x, x) == 6.0 and p.getQObj(x, y) == 4.0 and p.getQObj(y, x) == 4.0
    assert p.getMQObj() == ([0, 2, 2, 2], [0, 1], [6.0, 4.0])


def test_entities_names_and_indices(model):
    p, (x, y, z), rows = model
    coltype, colind, limit, settype, start, setcols, refval = p.getMIPEntities()
    assert coltype == ['I', 'B'] and colind == [1, 2] and settype == [] and start == [0]
    assert p.getNameList(2) == ['x', 'y', 'z'] and p.getNameList(1, 1) == ['b', 'c'] and p.getNameList(2, 1, 1) == ['y']
    assert p.getIndex(2, 'z') == 2 and p.getIndex(1, 'c') == 2 and p.getIndex(2, 'nosuch') == -1
    with pytest.warns(qv.DeprecationWarning, match="use (var|constraint).index instead"):
        assert p.getIndex(y) == 1 and p.getIndex(rows[2]) == 2
    with pytest.raises(qv.InterfaceError, match="Unexpected argument: None"):
        p.getIndex(x, None)
    with pytest.raises(qv.InterfaceError, match="Missing argument 'name'"):
        p.getIndex(2)
    with pytest.raises(qv.InterfaceError, match="Unexpected value for argument 'type': 9"):
        p.getNameList(9)
    with pytest.raises(qv.InterfaceError, match="Error in argument 'type'"):
        p.getNameList("2")


def test_quadratic_rows_indicators_and_directives(model):
    p, (x, y, z), rows = model
    assert p.getQRows() == []
    assert p.getQRowQMatrixTriplets(-1) == ([0, 0], [0, 1], [6.0, 4.0])
    col, comp = p.getIndicators()
    assert comp == [0, 0, 0]
    assert p.getDirs() == ([], [], [], [], [])
    assert p.getPwlCons() == ([], [], [0], [], []) and p.getGenCons() == ([], [], [0], [], [0], [])
    assert p.triggerRestart() == 1


@pytest.mark.parametrize('call, exc, text', [
    (lambda p: p.getLB(-1, 2**31 - 1), qv.SolverError, "out of range"),
    (lambda p: p.getLB(0, 7), qv.SolverError, "out of range"),
    (lambda p: p.getRows(-1, 2**31 - 1), qv.SolverError, "out of range"),
    (lambda p: p.getMQObj(-1, 2**31 - 1), qv.SolverError, "out of range"),
    (lambda p: p.getQRowQMatrix(0, -1, 2**31 - 1), qv.SolverError, "out of range"),
    (lambda p: p.getNameList(2, -1, 2**31 - 1), qv.SolverError, "range"),
    (lambda p: p.getRows(5, 2), qv.SolverError, "out of range"),
    (lambda p: p.getObj(first='nosuch'), qv.InterfaceError, "Error in argument 'first'"),
    (lambda p: p.getObj(first=2.5), qv.InterfaceError, "Error in argument 'first'"),
    (lambda p: p.getObjN(qv.problem), qv.InterfaceError, "Error in argument 'objidx'"),
    (lambda p: p.getCoef(0), TypeError, None),
    (lambda p: p.getPwlCons(first='a'), qv.InterfaceError, "Value is not an integer"),
    (lambda p: p.getCoef(0, 99), qv.SolverError, "out of range"),
    (lambda p: p.getQObj(0, -2**31), qv.InterfaceError, "Error in argument 'objqcol2'"),
])
def test_bad_input_is_refused_and_changes_nothing(model, call, exc, text):
    p = model[0]
    before = p.getRows()
    with pytest.raises(exc, match=text):
        call(p)
    assert p.getRows() == before


def test_objects_of_other_problems_and_deleted_ones(model):
    p, (x, y, z), rows = model
    other = qv.problem()
    w = other.addVariable()
    with pytest.raises(qv.InterfaceError, match="different problem"):
        p.getObj(first=w)
    p.delVariable(z)
    with pytest.raises(qv.InterfaceError, match="deleted"):
        p.getLB(first=z)
    assert p.getObj() == [1.0, 2.0]


def test_quadratic_rows_reported_as_written():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x, y = p.addVariable(), p.addVariable()
    p.addConstraint(x + y <= 3)
    p.addConstraint(x * x + 2 * x * y + y <= 4)
    assert p.getQRows() == [1]
    c1, c2, v = p.getQRowQMatrixTriplets(1)
    assert sorted(zip(c1, c2)) == [(0, 0), (0, 1)]
    assert p.getQRowCoeff(1, x, x) == 1.0 and p.getQRowCoeff(0, x, x) == 0.0
    start, colind, coef = p.getQRowQMatrix(1)
    assert len(start) == 3 and start[-1] == len(colind) == len(coef) == 2
    assert p.getQRowQMatrix(1, first=1, last=0)[0] == [0]
    with pytest.raises(qv.SolverError, match="out of range"):  # the library's verdict on a reversed range
        p.getQRowQMatrix(1, first=2, last=0)


def test_mip_starts_and_callback_vectors_outside_callbacks():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x = p.addVariable(vartype=qv.integer, ub=5)
    y = p.addVariable(ub=5)
    p.addConstraint(x + y <= 6)
    assert p.loadMipSol([2, 3]) == 0
    assert p.loadMipSol([5, 5]) == -1  # violates the row
    p.addMipSol([1.0], colind=[x])
    p.addMipSol([1.0, 2.0], name=None)
    with pytest.raises(qv.InterfaceError, match="Arguments 'solval' and 'colind' must have the same length"):
        p.addMipSol([1.0, 2.0], colind=[0])
    with pytest.raises(qv.InterfaceError, match="Error in argument 'name'"):
        p.addMipSol([1.0], [0], 3)
    with pytest.raises(qv.InterfaceError, match="must be iterable"):
        p.loadMipSol(None)
    for name in ('Solution', 'Slacks', 'Duals', 'RedCosts'):
        assert getattr(p, 'getCallbackPresolve' + name)() is None



def _objects(p, x, y, sos):
    c = x + y <= 1
    p.addConstraint(c)
    return {"var": (y, 1), "constraint": (c, 0), "sos": (sos(p, [x, y], [1, 2]), 0)}


@pytest.mark.parametrize("kind", ["var", "constraint", "sos"])
def test_index_of_a_linked_object_is_deprecated(kind):
    p = qv.problem()
    obj, index = _objects(p, p.addVariable(), p.addVariable(), qv.problem.addSOS)[kind]
    with pytest.warns(qv.DeprecationWarning) as w:
        assert p.getIndex(obj) == index
    assert [str(m.message) for m in w] == [f"Deprecated in Quelvo 9.8: use {kind}.index instead"]


def _free_sos(p, cols, weights):
    s = qv.sos(cols, weights)
    p.addSOS(s)
    return s


@pytest.mark.parametrize("kind", ["var", "constraint", "sos"])
def test_index_of_a_free_standing_object_has_no_warning(kind):
    p = qv.problem()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")           # the free-standing constructors are deprecated
        x, y = qv.var(), qv.var()
        p.addVariable(x, y)
        obj, index = _objects(p, x, y, _free_sos)[kind]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert p.getIndex(obj) == index


def test_row_flags_are_row_flag_bits():
    F = qv.enums.RowFlag
    p = qv.problem()
    x, y, b = p.addVariable(ub=5, name="x"), p.addVariable(ub=5), p.addVariable(vartype=qv.binary)
    for _ in range(5):
        p.addConstraint(x + y <= 4)
    p.addQMatrix(1, [0], [1], [1.0])
    p.setIndicators([2], [2], [1])
    p.loadDelayedRows([3])
    p.loadModelCuts([3])
    p.nlpChgFormulaStr(4, "x ^ 2")
    assert p.getRowFlags() == [0, F.QUADRATIC, F.INDICATOR, F.DELAYED | F.MODELCUT, F.NONLINEAR]
    p.clearRowFlags([F.DELAYED], 3, 3)
    assert p.getRowFlags(3, 3) == [F.MODELCUT]
    assert [int(f) for f in F] == [1, 2, 4, 8, 16]


def flagged_rows():
    p = qv.problem()
    x, y, b = p.addVariable(ub=5, name="x"), p.addVariable(ub=5), p.addVariable(vartype=qv.binary)
    for _ in range(4):
        p.addConstraint(x + y <= 4)
    p.addQMatrix(1, [0], [1], [1.0])
    p.setIndicators([2], [2], [1])
    p.nlpChgFormulaStr(3, "x ^ 2")
    p.slpChgCoefStr(3, 0, 2.0, "x")
    return p


# Clearing a content bit removes that content of the row, and only of that row.
@pytest.mark.parametrize("row, flag, gone", [
    (1, "QUADRATIC", lambda p: p.getQRows() == []),
    (2, "INDICATOR", lambda p: p.getIndicators(2, 2) == ([-1], [0])),
    (3, "NONLINEAR", lambda p: p.nlpGetFormulaRows() == [] and p.slpGetCoefs() == ([], [])),
])
def test_clearing_a_content_flag_removes_the_content(row, flag, gone):
    F = qv.enums.RowFlag
    p = flagged_rows()
    before = p.getRowFlags()
    p.clearRowFlags([F[flag]], row, row)
    assert gone(p)
    assert p.getRowFlags() == [0 if i == row else f for i, f in enumerate(before)]
