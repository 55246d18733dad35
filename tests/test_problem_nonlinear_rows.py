"""problem.addConstraint with nonlinear bodies: the rows and their nonlinear terms are stored and
solved, such rows can be deleted, and a failed call leaves nothing behind."""
import math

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


def test_a_nonlinear_row_is_solved(pxy):
    # max y s.t. y <= log(x + 2), x + y <= 4: both hold with equality, y = log(6 - y)
    p, x, y = pxy
    p.addConstraint(x + y <= 4, quelvo.log(x + 2) - y >= 0)
    p.setObjective(y, sense=quelvo.maximize)
    p.optimize()
    lo, hi = 0.0, 3.0  # bisection on y - log(6 - y), increasing in y
    for _ in range(100):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if mid - math.log(6 - mid) < 0 else (lo, mid)
    assert p.attributes.objval == pytest.approx(lo, abs=1e-7)
    assert p.getSolution(x) == pytest.approx(4 - lo, abs=1e-6)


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
    # max y s.t. sin(x) + y <= 1: y = 2 where sin(x) = -1 (from x = 0 the nearest is -pi/2)
    p.setObjective(y, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-7)
    assert math.sin(p.getSolution(x)) == pytest.approx(-1.0, abs=1e-7)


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


def test_a_user_function_row_is_solved(pxy):
    # max x + y inside the circle (x - 3)^2 + (y + 1)^2 <= 4 given by a Python function: 2 + 2 sqrt(2)
    p, x, y = pxy
    p.addConstraint(quelvo.user(lambda a, b: (a - 3) ** 2 + (b + 1) ** 2 + 2, x, y) <= 6)
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(2 + 2 * math.sqrt(2), abs=1e-7)
    assert p.getSolution(x) == pytest.approx(3 + math.sqrt(2), abs=1e-6)


def test_a_raising_user_function_ends_the_solve_with_its_error(pxy):
    p, x, y = pxy

    def bad(a):
        raise ValueError("boom")

    p.addConstraint(quelvo.user(bad, x) <= 6)
    p.setObjective(x, sense=quelvo.maximize)
    with pytest.raises(ValueError, match="boom"):
        p.optimize()
