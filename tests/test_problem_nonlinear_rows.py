"""problem.addConstraint with nonlinear bodies: the rows and their nonlinear terms are stored,
solving the problem fails with a SolverError naming the nonlinear rows, such rows can be deleted,
and a failed call leaves nothing behind."""
import pytest

import quelvo


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def rows(p):
    return p.attributes.rows


def nlcoefs(p):
    return p.getAttrib("qslp_coefficients")


@pytest.fixture
def pxy():
    p = quiet()
    return p, p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)


def test_nonlinear_rows_are_added(pxy):
    p, x, y = pxy
    c1 = quelvo.sin(x) + y <= 1
    c2 = quelvo.exp(x) + 2 * quelvo.cos(y) >= 3
    assert p.addConstraint(x + y <= 4, c1, c2) is not None
    assert rows(p) == 3
    assert nlcoefs(p) == 3
    assert c1.index == 1 and c2.index == 2


def test_linked_objects_answer_beside_nonlinear_terms(pxy):
    # The problem is never presolved, whatever number of nonlinear terms it holds.
    p, x, y = pxy
    c = quelvo.sin(x) + quelvo.cos(y) <= 1
    p.addConstraint(c, x * quelvo.exp(y) >= -3)
    assert nlcoefs(p) == 3
    assert p.attributes.presolvestate == 0
    assert (x.lb, y.ub, c.rhs, c.index) == (-10, 10, 1, 0)


def test_solving_names_the_nonlinear_row(pxy):
    p, x, y = pxy
    p.addConstraint(x + y <= 4, quelvo.log(x + 2) - y >= 0)
    with pytest.raises(quelvo.SolverError, match="nonlinear"):
        p.optimize()


def test_deleting_the_nonlinear_row_makes_the_problem_solvable(pxy):
    p, x, y = pxy
    c = quelvo.sin(x) + y <= 1
    p.addConstraint(x + y <= 4, c)
    p.delConstraint(c)
    assert rows(p) == 1
    assert nlcoefs(p) == 0
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(4.0)


def test_deleting_a_row_before_a_nonlinear_row_keeps_its_terms(pxy):
    p, x, y = pxy
    c0, c1 = x + y <= 4, quelvo.sin(x) + y <= 1
    p.addConstraint(c0, c1)
    p.delConstraint(c0)
    assert rows(p) == 1 and nlcoefs(p) == 1
    assert c1.index == 0
    with pytest.raises(quelvo.SolverError, match="row 0 .* nonlinear"):
        p.optimize()


def test_a_failed_call_leaves_nothing(pxy):
    p, x, y = pxy
    other = quiet()
    z = other.addVariable()
    with pytest.raises(quelvo.ModelError):
        p.addConstraint(quelvo.sin(x) + y <= 1, quelvo.cos(y) <= 2, x + z <= 1)
    assert rows(p) == 0
    assert nlcoefs(p) == 0
    p.addConstraint(quelvo.sin(x) <= 1)
    assert rows(p) == 1 and nlcoefs(p) == 1
