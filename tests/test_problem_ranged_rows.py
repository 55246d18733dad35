"""Ranged rows keep both sides: a lower side given as such is not lost to the rounding of rhs - range
when the upper side is large, through solves, problem files and saved states."""
import pytest

import quelvo as q

# (lower side, upper side): each pair's range ub - lb rounds so that ub - (ub - lb) != lb.
SIDES = [(-9999.5, 1e17), (-7.25, 5e17), (-9999.5, 9.999999999999998e19), (0.1, 1e16), (2.75, 3e18)]


def ranged(lb, ub, sense):
    p = q.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-1e20, ub=1e20)
    p.addConstraint(q.constraint(body=x, lb=lb, ub=ub))
    p.setObjective(x, sense=sense)
    return p


@pytest.mark.parametrize("lb,ub", SIDES)
@pytest.mark.parametrize("sense", [q.minimize, q.maximize])
@pytest.mark.parametrize("route", ["solve", "lp file", "saved state"])
def test_both_sides_of_a_ranged_row_hold(tmp_path, lb, ub, sense, route):
    assert ub - (ub - lb) != lb  # the case: the lower side is not rhs - range
    p = ranged(lb, ub, sense)
    if route == "lp file":
        p.writeProb(str(tmp_path / "r.lp"), "l")
        p = q.problem()
        p.setOutputEnabled(False)
        p.readProb(str(tmp_path / "r.lp"), "l")
    elif route == "saved state":
        p.saveAs(str(tmp_path / "r"))
        p = q.problem()
        p.restore(str(tmp_path / "r"))
    p.optimize()
    want = lb if sense == q.minimize else ub
    assert p.getAttrib("objval") == want  # exactly the side: a bound of the only variable's row
    assert p.getRHS() == [ub] and p.getRHSRange() == [ub - lb]  # rhs and range as rounded when asked for


@pytest.mark.parametrize("change,lo,up", [
    (lambda p: p.chgRHS([0], [2e17]), -9999.5 + 1e17, 2e17),  # the range is kept: both sides move
    (lambda p: p.chgRHSRange([0], [5.0]), 1e17 - 5, 1e17),  # a new range: rhs - range
    (lambda p: p.chgRowType([0], ["L"]), -1e20, 1e17),
])
def test_changes_of_a_ranged_row(change, lo, up):
    for sense, want in ((q.minimize, lo), (q.maximize, up)):
        p = ranged(-9999.5, 1e17, sense)
        change(p)
        p.optimize()
        if want <= -1e20:
            assert p.attributes.solstatus == q.enums.SolStatus.UNBOUNDED
        else:
            assert p.getAttrib("objval") == pytest.approx(want, rel=1e-15)


def test_ranges_given_as_ranges_are_kept_as_given():
    p = q.problem()
    p.setOutputEnabled(False)
    p.addVariable(lb=-1e20)
    p.addRows("R", [0.1], [0.3], [0, 1], [0], [1.0])
    assert p.getRHS() == [0.1] and p.getRHSRange() == [0.3]
    p.setObjective(p.getVariable()[0])
    p.optimize()
    assert p.getAttrib("objval") == 0.1 - 0.3


@pytest.mark.parametrize("lb,ub", SIDES)
def test_a_linked_ranged_constraint_reads_its_sides_back(lb, ub):
    p = ranged(lb, ub, q.minimize)
    c = p.getConstraint()[0]
    assert (c.lb, c.ub) == (lb, ub)


@pytest.mark.parametrize("lb,ub", SIDES)
def test_a_ranged_branch_row_keeps_its_lower_side(lb, ub):
    import warnings
    p = q.problem()
    x, y = p.addVariable(lb=-1e20), p.addVariable(lb=-1e20)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        b = q.branchobj(p, [q.constraint(body=x + y, lb=lb, ub=ub)])
    assert b.getRows(0) == (["G", "L"], [lb, ub], [0, 2], [0, 1, 0, 1], [1.0] * 4)
