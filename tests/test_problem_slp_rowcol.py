"""SLP rows, columns and cascading: determining rows cascaded at every SLP iteration and on request,
row weights, delta types, step bounds, the row and column information getters and the argument
rules. Optima by hand."""
import math

import pytest

import quelvo


@pytest.fixture
def expo():
    # min y s.t. y = exp(x), 1 <= x <= 2, y determined by its row: x = 1, y = e
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=1, ub=2, name="x")
    y = p.addVariable(lb=-10, ub=10, name="y")
    c = p.addConstraint(y - quelvo.exp(x) == 0)
    p.setObjective(y)
    p.slpSetDetRow([y], [c])
    return p, x, y, c


COL_VALUE, COL_DETROW, COL_INITSTEP, COL_DELTATYPE, COL_DELTAVALUE, COL_CASCLIMIT = 1, 3, 4, 5, 6, 7
COL_CASCPOS, COL_INITVALUE = 9, 10
ROW_SLACK, ROW_STATUS, ROW_WEIGHT, ROW_PENCOLS, ROW_PENVALUE, ROW_NONLINEAR = 1, 3, 4, 5, 6, 7


def test_cascading_computes_the_determined_column_from_its_row(expo):
    p, x, y, c = expo
    p.nlpSetInitVal([x, y], [1.5, 0.0])
    p.slpCascadeOrder()
    p.slpCascadeSol()
    assert p.slpGetColInfo(COL_INITVALUE, y) == pytest.approx(math.exp(1.5), rel=1e-12)
    assert p.slpGetColInfo(COL_CASCPOS, y) == 0
    assert p.slpGetColInfo(COL_CASCPOS, x) is None
    assert p.slpGetColInfo(COL_DETROW, y) == 0 and p.slpGetColInfo(COL_DETROW, x) is None


def test_a_solve_cascades_at_every_iteration(expo):
    p, x, y, c = expo
    events = []
    p.addSlpCascadeStartCallback(lambda q, d: events.append("start") or 0)
    p.addSlpCascadeVarCallback(lambda q, d, col: events.append(col) or 0)
    p.addSlpCascadeEndCallback(lambda q, d: events.append("end"))
    p.nlpSetInitVal([x], [1.7])
    p.nlpOptimize()
    assert p.getSolution(x) == pytest.approx(1.0, abs=1e-9)
    assert p.getSolution(y) == pytest.approx(math.e, abs=1e-8)
    assert p.attributes.objval == pytest.approx(math.e, abs=1e-8)
    assert events[:3] == ["start", 1, "end"] and events.count("start") >= 2
    assert events.count("start") == events.count("end") == events.count(1)
    assert p.slpGetColInfo(COL_VALUE, y) == pytest.approx(math.e, abs=1e-8)
    assert p.slpGetRowInfo(ROW_SLACK, c) == pytest.approx(0.0, abs=1e-8)


def test_cascading_of_a_chain_follows_the_dependencies():
    # z = y^2 and y = x + 1 with z's row listed first: y is cascaded before z
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y, z = (p.addVariable(lb=-10, ub=100) for _ in range(3))
    cz = p.addConstraint(z - y * y == 0)
    cy = p.addConstraint(y - x == 1)
    p.slpSetDetRow([z, y], [cz, cy])
    p.nlpSetInitVal([x, y, z], [2.0, 0.0, 0.0])
    p.slpCascadeSol()
    assert [p.slpGetColInfo(COL_INITVALUE, v) for v in (x, y, z)] == [2.0, 3.0, pytest.approx(9.0)]
    assert (p.slpGetColInfo(COL_CASCPOS, y), p.slpGetColInfo(COL_CASCPOS, z)) == (0, 1)
    p.slpSetDetRow([z], [-1])      # cleared: z is no longer cascaded
    p.nlpSetInitVal([x, z], [4.0, 0.0])
    p.slpCascadeSol()
    assert [p.slpGetColInfo(COL_INITVALUE, v) for v in (y, z)] == [5.0, 0.0]


def test_a_cascade_that_would_leave_the_bounds_fails_and_keeps_the_value():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=0, ub=10), p.addVariable(lb=0, ub=1)
    c = p.addConstraint(y - x * x == 0)
    p.slpSetDetRow([y], [c])
    p.nlpSetInitVal([x, y], [3.0, 0.5])
    p.slpCascadeSol()
    assert p.slpGetColInfo(COL_INITVALUE, y) == 0.5


def test_drcol_sees_the_determining_column_and_keeps_the_optimum(expo):
    p, x, y, c = expo
    seen = []

    def drcol(q, d, col, drcol, drval, vlb, vub):
        seen.append((col, drcol, vlb, vub))
        return (0, 123.0)          # no action: the value written is not used

    p.addSlpDrColCallback(drcol)
    p.nlpSetInitVal([x], [1.5])
    p.nlpOptimize()
    assert seen and set(seen) == {(1, 0, -10.0, 10.0)}
    assert p.attributes.objval == pytest.approx(math.e, abs=1e-8)


def test_row_and_column_data(expo):
    p, x, y, c = expo
    assert p.slpGetRowWT(c) == 1.0
    p.slpChgRowWt(c, 2)
    assert p.slpGetRowWT(c) == 2.0 and p.slpGetRowInfo(ROW_WEIGHT, c) == 2.0
    p.slpChgRowWt(c, -5.5)
    assert p.slpGetRowWT(c) == -5.5
    p.slpChgDeltaType([x, y], [2, 1], [0.5, 0.25])
    assert [p.slpGetColInfo(t, x) for t in (COL_DELTATYPE, COL_DELTAVALUE)] == [2, 0.5]
    assert [p.slpGetColInfo(t, y) for t in (COL_DELTATYPE, COL_DELTAVALUE)] == [1, 0.25]
    p.slpSetInitStepBounds([x], [0.125])
    assert p.slpGetColInfo(COL_INITSTEP, x) == 0.125 and p.slpGetColInfo(COL_INITSTEP, y) is None
    p.slpSetInitStepBounds([], [])
    p.slpChgCascadeNLimit(y, 7)
    assert p.slpGetColInfo(COL_CASCLIMIT, y) == 7
    assert p.slpGetRowInfo(ROW_STATUS, c) == 0 and p.slpGetRowInfo(ROW_NONLINEAR, c) == 1
    assert p.slpGetRowInfo(ROW_PENCOLS, c) == 2
    p.slpChgRowStatus(c, True)
    assert p.slpGetRowStatus(c) == 1
    assert p.slpGetColInfo(999, x) is None and p.slpGetRowInfo(999, c) is None
    # the data does not change the optimum
    p.nlpSetInitVal([x], [2.0])
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(math.e, abs=1e-8)


def test_fix_penalties_reinitialize_and_update(expo):
    p, x, y, c = expo
    assert p.slpFixPenalties() == 1          # nothing built yet: a status, not an exception
    p.nlpSetInitVal([x, y], [1.0, 2.0])
    p.slpUpdateLinearization()
    assert p.slpFixPenalties() == 0
    assert p.slpGetRowInfo(ROW_PENVALUE, c) == pytest.approx(math.e - 2.0, abs=1e-12)
    p.slpReInitialize()
    assert p.slpGetRowInfo(ROW_PENVALUE, c) is None
    p.slpConstruct()
    p.slpUnConstruct()


def test_initial_step_bound_and_row_weight_solve_to_the_same_point():
    # min (x - 3)^2 + (y - 1)^2 s.t. x^2 <= y, active: 2(x - 3) + 4x(x^2 - 1) = 0, i.e. 2x^3 - x = 3 (hand)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)
    c = p.addConstraint(x * x - y <= 0)
    p.setObjective((x - 3) ** 2 + (y - 1) ** 2)
    p.slpSetInitStepBounds([x, y], [0.01, 0.01])
    p.slpChgRowWt(c, 10)
    p.nlpOptimize()
    xs = p.getSolution(x)
    assert 2 * xs ** 3 - xs == pytest.approx(3, abs=1e-6)
    assert p.getSolution(y) == pytest.approx(xs * xs, abs=1e-7)


@pytest.mark.parametrize("call, exc, text", [
    (lambda p: p.slpSetDetRow([0], [1, 2]), quelvo.InterfaceError,
     "Arguments 'colind' and 'rowind' must have the same length"),
    (lambda p: p.slpSetInitStepBounds([0], []), quelvo.InterfaceError,
     "Arguments 'colind' and 'initial' must have the same length"),
    (lambda p: p.slpChgDeltaType([0, 1], [0, 2], [0.0]), quelvo.InterfaceError,
     "Arguments 'varind', 'deltatypes' and 'values' must have the same length"),
    (lambda p: p.slpChgRowStatus(0, None), quelvo.InterfaceError, "Error in argument 'status'"),
    (lambda p: p.slpChgRowWt(0, None), quelvo.InterfaceError, "Error in argument 'weight'"),
    (lambda p: p.slpChgCascadeNLimit(0, "a"), quelvo.InterfaceError, "Error in argument 'limit'"),
    (lambda p: p.slpGetColInfo("a", 0), quelvo.InterfaceError, "Error in argument 'type'"),
    (lambda p: p.slpGetRowInfo(1, 5), quelvo.SolverError, None),
    (lambda p: p.slpConstruct(1), TypeError, None),
    (lambda p: p.slpChgDeltaType([0], [7], [0.0]), quelvo.SolverError, "delta type 7"),
])
def test_argument_rules(expo, call, exc, text):
    p = expo[0]
    with pytest.raises(exc, match=text):
        call(p)


def test_objects_refused_in_a_callback(expo):
    p, x, y, c = expo
    seen = []

    def iterstart(q, d):
        if not seen:
            with pytest.raises(quelvo.InterfaceError, match="Error in argument 'row'"):
                q.slpGetRowStatus(c)
            seen.append(q.slpGetRowStatus(c.index))

    p.addSlpIterStartCallback(iterstart)
    p.nlpOptimize()
    assert seen == [0]
