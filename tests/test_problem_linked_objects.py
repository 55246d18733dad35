"""Variables, constraints and SOS owned by a problem: attributes read from and written
to the solver, names, bodies read back, solution values, and release of the problem."""
import pytest

import quelvo


@pytest.fixture
def model():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=-1, ub=5)
    y = p.addVariable(name="y", vartype=quelvo.integer, ub=7)
    c = p.addConstraint(2 * x + 3 * y <= 12, name="cap")
    return p, x, y, c


def test_variable_attributes_from_the_solver(model):
    p, x, y, c = model
    assert (x.lb, x.ub, x.vartype, x.name) == (-1.0, 5.0, quelvo.continuous, "x")
    assert (y.vartype, y.ub, str(y)) == (quelvo.integer, 7.0, "y")
    assert (x.index, y.index) == (0, 1)


def test_variable_writes_reach_the_solver(model):
    p, x, y, c = model
    x.ub = 2
    x.name = "xx"
    y.vartype = quelvo.continuous
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    # x <= 2, then y = (12 - 4) / 3 continuous
    assert p.getSolution([x, y]) == pytest.approx([2.0, 8 / 3])
    assert x.name == "xx" and p.getSolution("xx") == 2.0


def test_threshold_cannot_be_queried(model):
    p, x, y, c = model
    with pytest.raises(quelvo.InterfaceError, match="Threshold cannot be queried"):
        x.threshold


@pytest.mark.parametrize("attr, value", [("lb", -1e20), ("ub", 12.0), ("rhs", 12.0), ("rhsrange", 0.0),
                                         ("type", 1), ("name", "cap"), ("index", 0)])
def test_constraint_attributes(model, attr, value):
    p, x, y, c = model
    assert getattr(c, attr) == value


@pytest.mark.parametrize("build, lb, ub, ctype", [
    (lambda x, y: x + y >= 1, 1.0, 1e20, 2),
    (lambda x, y: x + y == 2, 2.0, 2.0, 3),
    (lambda x, y: quelvo.constraint(body=x + y, lb=-1, ub=4), -1.0, 4.0, 4),
])
def test_constraint_bounds_by_row_type(model, build, lb, ub, ctype):
    p, x, y, c = model
    d = p.addConstraint(build(x, y))
    assert (d.lb, d.ub, d.type) == (lb, ub, ctype)


def test_constraint_writes(model):
    p, x, y, c = model
    c.rhs = 6
    c.name = "cap2"
    p.setObjective(x, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution(x) == pytest.approx(3.0)        # 2x <= 6 with y = 0
    assert c.name == "cap2"
    with pytest.raises(quelvo.ModelError, match="Constraint body cannot be modified"):
        c.body = x
    with pytest.raises(quelvo.ModelError, match="Constraint body is not available for linked constraints"):
        c.body


def test_get_body_reads_the_row_back(model):
    p, x, y, c = model
    q = p.addConstraint(x * x + 2 * x * y - y <= 3)
    lin, coefs = c.getBody().extractLinear()
    assert sorted(zip([v.index for v in lin], coefs)) == [(0, 2.0), (1, 3.0)]
    lin, coefs = q.getBody().extractLinear()
    assert list(zip([v.index for v in lin], coefs)) == [(1, -1.0)]
    v1, v2, qc = q.getBody().extractQuadratic()
    assert sorted(zip([v.index for v in v1], [v.index for v in v2], qc)) == [(0, 0, 1.0), (0, 1, 2.0)]


@pytest.mark.parametrize("make", [
    lambda x, y: quelvo.exp(x) + y * y,
    lambda x, y: quelvo.exp(x) + quelvo.sin(y),
    lambda x, y: quelvo.exp(x) + 3 * y - x * quelvo.cos(y) + 2 * quelvo.log(x + 2),
    lambda x, y: x * quelvo.exp(y) - 0.5 * quelvo.sqrt(x + 2),
])
def test_get_body_reads_nonlinear_rows_back(model, make):
    # The body read back from the solver is the same function as the one added: compare the
    # two at points computed independently of the solver.
    p, x, y, c = model
    row = p.addConstraint(make(x, y) <= 100)
    body = row.getBody()
    assert isinstance(body, quelvo.nonlin)
    for point in ([1.0, 2.0], [0.5, -0.25], [3.0, 0.0]):
        want = quelvo.evaluate(make(x, y), solution=point)
        assert quelvo.evaluate(body, solution=point) == pytest.approx(want, rel=1e-12)


def test_values_of_objects(model):
    # max x + y  s.t. 2x + 3y <= 12, x in [-1, 5], y integer in [0, 7]:
    # y = 0 -> 5, y = 1 -> 4.5 + 1 = 5.5, y = 2 -> 3 + 2 = 5: optimum (4.5, 1), the row tight.
    # LP relaxation: x = 5 at its bound, y = 2/3; dual of the row 1/3, reduced cost of x 1 - 2/3.
    p, x, y, c = model
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    assert (x.getSolution(), y.getSolution()) == pytest.approx((4.5, 1.0))
    assert c.getSlack() == pytest.approx(0.0)
    p.lpOptimize()
    assert c.getDual() == pytest.approx(1 / 3)
    assert x.getRedCost() == pytest.approx(1 - 2 / 3)


@pytest.mark.parametrize("call, text", [
    (lambda x, c: x.getSolution(), "Solution not available"),
    (lambda x, c: x.getRedCost(), "Reduced costs not available"),
    (lambda x, c: c.getSlack(), "Solution not available"),
    (lambda x, c: c.getDual(), "Duals not available"),
])
def test_values_before_a_solve(model, call, text):
    p, x, y, c = model
    with pytest.raises(quelvo.ModelError, match=f"^{text}$"):
        call(x, c)


def test_body_of_an_empty_linked_row_is_the_float_zero(model):
    p, x, y, c = model
    p.delVariable([x, y])
    body = c.getBody()
    assert type(body) is float and body == 0.0


def test_sos_name(model):
    p, x, y, c = model
    s = p.addSOS([x, y], [1, 2], name="s1")
    assert s.name == "s1"
    s.name = "s2"
    assert s.name == "s2" and s.index == 0


def test_reset_deletes_objects(model):
    p, x, y, c = model
    p.reset()
    assert x.index == -1 and c.index == -1
    with pytest.raises(quelvo.ModelError, match="Variable has been deleted from the problem"):
        x.lb
    with pytest.raises(quelvo.ModelError, match="Deleted variable"):
        p.addConstraint(x <= 1)
