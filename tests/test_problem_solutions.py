"""Solution queries: the shapes of getSolution and of the row and column vector
queries, indices, names and objects, their refusals, and the deprecated readers."""
import numpy as np
import pytest

import quelvo


@pytest.fixture(scope="module")
def solved():
    # max x + 2y + 3z  s.t.  x + y + z <= 6 (c0), y <= 2 (c1), z <= 3 (c2), x, y, z >= 0:
    # z = 3, y = 2, x = 1, objective 1 + 4 + 9 = 14.
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y, z = p.addVariable("x"), p.addVariable("y"), p.addVariable("z")
    c0 = p.addConstraint(x + y + z <= 6, name="c0")
    c1 = p.addConstraint(y <= 2, name="c1")
    c2 = p.addConstraint(z <= 3, name="c2")
    p.setObjective(x + 2 * y + 3 * z, sense=quelvo.maximize)
    p.optimize()
    return p, (x, y, z), (c0, c1, c2)


@pytest.mark.parametrize("args, kwargs, expected", [
    ((), {}, [1.0, 2.0, 3.0]),
    (("x",), {}, 1.0),
    ((2,), {}, 3.0),
    ((np.int32(1),), {}, 2.0),
])
def test_getSolution_by_index_and_name(solved, args, kwargs, expected):
    p, v, c = solved
    assert p.getSolution(*args, **kwargs) == expected


def test_getSolution_shapes(solved):
    p, (x, y, z), c = solved
    assert p.getSolution(x) == 1.0
    assert p.getSolution(x, y) == (1.0, 2.0)
    assert p.getSolution([x, (y, z)]) == [1.0, (2.0, 3.0)]
    assert p.getSolution({"a": x, "b": [z]}) == {"a": 1.0, "b": [3.0]}
    assert p.getSolution(x + 2 * y + 3 * z) == 14.0
    assert p.getSolution(x * y + z * z) == 2.0 + 9.0
    arr = p.getSolution(np.array([[x, y], [z, x + y]], dtype=object))
    assert isinstance(arr, np.ndarray) and arr.tolist() == [[1.0, 2.0], [3.0, 3.0]]


@pytest.mark.parametrize("args, expected", [
    ((lambda v: v[0],), 1.0),
    ((lambda v: [[v[0], v[1]], [v[2]]],), [1.0, 2.0, 3.0]),
])
def test_getSolution_flatten(solved, args, expected):
    p, v, c = solved
    assert p.getSolution(*(a(v) for a in args), flatten=True) == expected


def test_flatten_needs_true(solved):
    p, (x, y, z), c = solved
    assert p.getSolution([[x], [y]], flatten=1) == [[1.0], [2.0]]
    with pytest.raises(quelvo.ModelError, match="Incorrect argument: need index, name or variable object"):
        p.getSolution(x + y, flatten=True)


@pytest.mark.parametrize("method, args, expected", [
    ("getSlacks", (), [0.0, 0.0, 0.0]),
    ("getSlacks", (0,), 0.0),
    ("getSlacks", ("c1",), [0.0]),                  # a str is a sequence: a one-element list
    ("getSlacks", (0, 1), [0.0, 0.0]),
    ("getDuals", (), [1.0, 1.0, 2.0]),              # dual of c0 = 1 (x), then y and z gain 1 and 2
    ("getDuals", ({"a": 2}, 0), [2.0, 1.0]),
    ("getRedCosts", (), [0.0, 0.0, 0.0]),
])
def test_row_and_column_vectors(solved, method, args, expected):
    p, v, c = solved
    assert getattr(p, method)(*args) == pytest.approx(expected)


def test_objects_in_vector_queries(solved):
    p, (x, y, z), (c0, c1, c2) = solved
    assert p.getDuals(c2) == pytest.approx(2.0)
    assert p.getRedCosts([x, z]) == pytest.approx([0.0, 0.0])


@pytest.mark.parametrize("method, args, text", [
    ("getRedCosts", (-1,), "Index out of range"),
    ("getRedCosts", (3,), "Index out of range"),
    ("getRedCosts", (2.0,), "Incorrect argument: need index, name or variable object"),
    ("getDuals", ({"a": 0},), "Incorrect argument: need index, name or constraint object"),
    ("getDuals", ("nosuch",), "Index out of range"),
])
def test_query_refusals(solved, method, args, text):
    p, v, c = solved
    with pytest.raises(quelvo.ModelError, match=text):
        getattr(p, method)(*args)


@pytest.mark.parametrize("arg", ["nosuch", 3, -1])
def test_getSolution_index_out_of_range(solved, arg):
    p, v, c = solved
    with pytest.raises(quelvo.InterfaceError, match="contains an out-of-range index"):
        p.getSolution(arg)


def test_wrong_object_kinds(solved):
    p, (x, y, z), (c0, c1, c2) = solved
    with pytest.raises(quelvo.ModelError, match="need index, name or constraint object"):
        p.getDuals(x)
    with pytest.raises(quelvo.ModelError, match="need index, name or variable object"):
        p.getRedCosts(c0)


@pytest.mark.parametrize("method, text", [
    ("getSolution", "Solution is not available"),
    ("getDuals", "Dual values are not available"),
    ("getSlacks", "Slack values are not available"),
    ("getRedCosts", "Reduced costs are not available"),
])
def test_before_a_solve(method, text):
    p = quelvo.problem()
    p.addVariable()
    p.addConstraint(p.addVariable() <= 1)
    with pytest.raises(quelvo.ModelError, match=text):
        getattr(p, method)()


def test_no_rows_no_duals():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addVariable(ub=1)
    p.optimize()
    with pytest.raises(quelvo.ModelError, match="Dual values are not available"):
        p.getDuals()


# Without rows the reduced costs are the objective's gradient at the point, whichever solver or nonlinear method
# (qslp_hessian: automatic, none, dense, exact/Newton, interior) runs; the row vectors of getLpSol are empty (and
# getDuals, getSlacks refuse an empty row set). Optima and gradients by hand, on x in [0.5, 3], y in [1, 2]:
#   x - 2y: (0.5, 2), gradient (1, -2);  (x - 1)^2 + (y - 3)^2: (1, 2), gradient (0, -2);
#   x y - y = y (x - 1): (0.5, 2), gradient (y, x - 1) = (2, -0.5).
NO_ROWS = [
    (lambda x, y: x - 2 * y, (0.5, 2.0), (1.0, -2.0)),
    (lambda x, y: (x - 1) ** 2 + (y - 3) ** 2, (1.0, 2.0), (0.0, -2.0)),
    (lambda x, y: x * y - y, (0.5, 2.0), (2.0, -0.5)),
]


@pytest.mark.parametrize("hessian", [-1, 0, 1, 2, 3])
@pytest.mark.parametrize("objective, optimum, gradient", NO_ROWS)
def test_reduced_costs_without_rows_are_the_gradient(objective, optimum, gradient, hessian):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.setControl("qslp_hessian", hessian)
    x, y = p.addVariable(lb=0.5, ub=3), p.addVariable(lb=1, ub=2)
    p.setObjective(objective(x, y))
    p.optimize()
    assert p.attributes.solstatus == quelvo.enums.SolStatus.OPTIMAL and p.attributes.rows == 0
    assert p.getSolution() == pytest.approx(optimum, abs=1e-6)
    assert p.getRedCosts() == pytest.approx(gradient, abs=1e-6)
    assert [x.getRedCost(), y.getRedCost()] == pytest.approx(gradient, abs=1e-6)
    xs, slacks, duals, djs = p.getLpSol()
    assert (slacks, duals) == ([], []) and djs == pytest.approx(gradient, abs=1e-6)
    for method, text in (("getDuals", "Dual values are not available"), ("getSlacks", "Slack values are not available")):
        with pytest.raises(quelvo.ModelError, match=text):
            getattr(p, method)()


def test_deprecated_readers(solved):
    p, v, c = solved
    with pytest.warns(quelvo.DeprecationWarning, match="use problem.attributes.objval instead"):
        assert p.getObjVal() == 14.0
    with pytest.warns(quelvo.DeprecationWarning):
        assert p.getProbStatus(1, 2) == 1
    with pytest.warns(quelvo.DeprecationWarning):
        assert p.getProbStatusString() == "lp_optimal"
    with pytest.warns(quelvo.DeprecationWarning, match="use problem.getDuals instead"):
        assert p.getDual(0) == pytest.approx(1.0)
    with pytest.warns(quelvo.DeprecationWarning, match="use problem.getSlacks instead"):
        assert p.getSlack() == pytest.approx([0.0, 0.0, 0.0])
    with pytest.warns(quelvo.DeprecationWarning, match="use problem.getRedCosts instead"):
        assert p.getRCost(0) == pytest.approx(0.0)


def test_mip_status_string():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(vartype=quelvo.integer, ub=5)
    p.setObjective(x, sense=quelvo.maximize)
    p.optimize()
    with pytest.warns(quelvo.DeprecationWarning):
        assert p.getProbStatusString() == "mip_optimal"


@pytest.mark.parametrize("when", ["never solved", "infeasible", "model changed"])
def test_objective_value_without_a_solution_is_nan(when):
    import math
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(ub=4)
    p.setObjective(x, sense=quelvo.maximize)
    if when == "infeasible":
        p.addConstraint(x >= 5)
        p.optimize()
    elif when == "model changed":
        p.optimize()
        assert p.attributes.objval == 4.0
        p.addConstraint(x <= 3)
    for name in ("objval", "lpobjval", "mipobjval"):
        assert math.isnan(p.getAttrib(name)), name
    p.delConstraint(list(range(p.attributes.rows)))
    p.optimize()
    assert p.attributes.objval == 4.0 and p.attributes.lpobjval == 4.0
