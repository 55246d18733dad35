"""problem.addConstraint: results, row types and right-hand sides, names, batches
across the named/unnamed switch, and whole-call rollback."""
import warnings

import numpy as np
import pytest

import quelvo


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def rows(p):
    return p.attributes.rows


@pytest.fixture
def pxy():
    p = quiet()
    return p, p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)


def test_return_values(pxy):
    p, x, y = pxy
    c1, c2 = x <= 1, y <= 1
    assert p.addConstraint(c1) is c1
    c3, c4 = x >= -1, y >= -1
    assert p.addConstraint(c3, c4) == (c3, c4)
    lst = [x + y <= 3, x - y <= 3]
    assert p.addConstraint(lst) is lst
    assert p.addConstraint() == ()
    assert rows(p) == 5
    assert [c.index for c in (c1, c3, c4)] == [0, 1, 2]


# (constraint builder, objective sense, value of x + y at the optimum), by hand:
# the row bounds x + y from the side the objective pushes to.
@pytest.mark.parametrize("make, sense, best", [
    (lambda x, y: x + y <= 3, quelvo.maximize, 3.0),               # 'L'
    (lambda x, y: x + y >= -4, quelvo.minimize, -4.0),             # 'G'
    (lambda x, y: x + y + 1 == 4, quelvo.maximize, 3.0),           # 'E' with the constant moved
    (lambda x, y: x + y == 2.5, quelvo.minimize, 2.5),
    (lambda x, y: quelvo.constraint(body=x + y + 1, lb=2, ub=5), quelvo.maximize, 4.0),   # 'R'
    (lambda x, y: quelvo.constraint(body=x + y + 1, lb=2, ub=5), quelvo.minimize, 1.0),
    (lambda x, y: 2 * x + 2 * y <= 7, quelvo.maximize, 3.5),
])
def test_row_types(pxy, make, sense, best):
    p, x, y = pxy
    p.addConstraint(make(x, y))
    p.setObjective(x + y, sense=sense)
    p.optimize()
    assert p.getSolution(x + y) == pytest.approx(best)


def test_quadratic_row_in_a_batch(pxy):
    # Only the middle row has quadratic terms: max x + y on the disc of radius sqrt(2) is 2
    # at (1, 1), where that row is tight.
    p, x, y = pxy
    p.addConstraint(x <= 5, x * x + y * y <= 2, y <= 5)
    assert rows(p) == 3
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-7)
    assert p.getSolution(x) == pytest.approx(1.0, abs=1e-6)
    assert p.getSlacks(1) == pytest.approx(0.0, abs=1e-6)


@pytest.mark.parametrize("make_args, names", [
    (lambda x, y: ([x <= 1, y <= 2, x + y <= 3], "cap"), ["cap(0)", "cap(1)", "cap(2)"]),
    (lambda x, y: ({"a": x <= 1, "b": y <= 2}, "cap"), ["cap(a)", "cap(b)"]),
    (lambda x, y: ([x <= 1, y <= 2], ["r1", "r2"]), ["r1", "r2"]),
    (lambda x, y: ({"a": x <= 1, "b": y <= 2}, {"b": "nb", "a": "na"}), ["na", "nb"]),
    (lambda x, y: (np.array([[x <= 1, y <= 2], [x <= 3, y <= 4]], dtype=object), "m"),
     ["m(0,0)", "m(0,1)", "m(1,0)", "m(1,1)"]),
    (lambda x, y: (x + y <= 3, "single"), ["single"]),
])
def test_names(pxy, make_args, names):
    p, x, y = pxy
    cons, name = make_args(x, y)
    p.addConstraint(cons, name=name)
    assert rows(p) == len(names)
    p.optimize()
    # every name resolves to its own row, in order
    assert len(p.getSlacks(names)) == len(names)
    for i, n in enumerate(names):
        assert p.getSlacks([n]) == [p.getSlacks(i)]


def test_named_and_unnamed_rows_in_one_call(pxy):
    p, x, y = pxy
    named = quelvo.constraint(body=x, ub=1, name="n1")
    p.addConstraint(x <= 5, named, y <= 6, quelvo.constraint(body=y, ub=2, name="n2"))
    assert rows(p) == 4
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    assert p.getSlacks(["n1", "n2"]) == [p.getSlacks(1), p.getSlacks(3)]
    assert p.getSolution(x + y) == 3.0


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((1,), {}, quelvo.ModelError, "Invalid constraint"),
    (("c",), {}, quelvo.ModelError, "Invalid constraint"),
    ((), {"name": "n"}, quelvo.InterfaceError, "requires one positional argument"),
    ((3,), {"name": "n"}, quelvo.InterfaceError, "requires a single constraint or collection"),
    ("single", {"name": 5}, quelvo.InterfaceError, "the 'name' argument must be a string"),
    ("list", {"name": 5}, quelvo.InterfaceError, "must be a string or collection of strings"),
    ("list", {"name": ["a"]}, quelvo.InterfaceError, "Arguments have different shapes"),
    ("dict", {"name": ["a", "b"]}, quelvo.InterfaceError, "Dictionary arguments are not compatible"),
    ("dict", {"name": {"a": "n", "c": "m"}}, quelvo.InterfaceError, "No entry in dictionary arg for key b"),
    ("named", {"name": "again"}, quelvo.InterfaceError, "already named"),
])
def test_argument_errors(pxy, args, kwargs, exc, text):
    p, x, y = pxy
    given = {"single": (x <= 1,), "list": ([x <= 1, y <= 1],), "dict": ({"a": x <= 1, "b": y <= 1},),
             "named": (quelvo.constraint(body=x, ub=1, name="n"),)}.get(args, args)
    with pytest.raises(exc, match=text):
        p.addConstraint(*given, **kwargs)
    assert rows(p) == 0 and p.attributes.cols == 2


def test_failure_in_fifth_constraint_rolls_back(pxy):
    p, x, y = pxy
    p.addConstraint(x <= 9)
    q = quiet()
    other = q.addVariable()
    good = [x <= i for i in range(4)]
    with pytest.raises(quelvo.ModelError, match="from a different problem"):
        p.addConstraint(good + [other <= 1])
    assert rows(p) == 1
    # the first four stayed free-standing and can be added afterwards
    assert all(c.index is None for c in good)
    p.addConstraint(good)
    assert [c.index for c in good] == [1, 2, 3, 4]


@pytest.mark.parametrize("bad", ["foreign", "repeat"])
def test_failure_after_rows_were_sent_rolls_back(bad):
    # Over a million linear entries: the rows go to the library in several batches
    # before the last constraint fails.
    p = quiet()
    x = p.addVariables(600)
    p.addConstraint(x[0] <= 1)
    cons = [quelvo.Sum(x) <= i for i in range(2000)]
    other = quiet()
    last = other.addVariable() <= 1 if bad == "foreign" else cons[5]
    with pytest.raises(quelvo.ModelError):
        p.addConstraint(np.array(cons + [last], dtype=object))
    assert rows(p) == 1 and p.attributes.elems == 1
    assert all(c.index is None for c in cons)
    p.addConstraint(cons)
    assert [c.index for c in cons[:3]] == [1, 2, 3] and rows(p) == 2001


def test_nan_coefficient_refused(pxy):
    p, x, y = pxy
    with pytest.raises((quelvo.SolverError, quelvo.ModelError)):
        p.addConstraint(x <= 1, float("nan") * y <= 1)
    assert rows(p) == 0


def test_added_twice(pxy):
    p, x, y = pxy
    c = x <= 1
    p.addConstraint(c)
    with pytest.raises(quelvo.ModelError, match="Constraint already added to this problem"):
        p.addConstraint(c)
    q = quiet()
    with pytest.raises(quelvo.ModelError, match="Constraint already added to another problem"):
        q.addConstraint(c)
    assert rows(p) == 1 and rows(q) == 0


@pytest.mark.parametrize("args", [
    lambda c, d: (c, c),
    lambda c, d: ([c, d, c],),
    lambda c, d: ({"a": c, "b": d}, [c]),
    lambda c, d: (np.array([c, c], dtype=object),),
    lambda c, d: ([np.array([d, c], dtype=object)], (c,)),
    lambda c, d: (np.array([[c, d], [d, c]], dtype=object).T,),
    lambda c, d: (c, (x for x in [d, c])),
])
def test_same_constraint_twice_in_one_call(pxy, args):
    p, x, y = pxy
    c, d = x <= 1, y <= 2
    with pytest.raises(quelvo.ModelError, match="Constraint already added to this problem"):
        p.addConstraint(*args(c, d))
    assert rows(p) == 0 and c.index is None and d.index is None
    p.addConstraint(c, d)
    p.delConstraint(c)
    assert rows(p) == 1 and d.index == 0 and c.index == -1


@pytest.mark.parametrize("view", [
    lambda a: a,
    np.asfortranarray,
    lambda a: a.T,
    lambda a: a[:, ::2],
    lambda a: [a[0], list(a[1])],
])
def test_array_rows_in_flat_order(view):
    p = quiet()
    x = p.addVariables(2, 3)
    cons = x <= np.arange(6.0).reshape(2, 3)
    given = view(cons)
    flat = [c for part in given for c in part] if isinstance(given, list) else list(np.asarray(given).flat)
    bounds = [c.ub for c in flat]
    p.addConstraint(given)
    assert [c.index for c in flat] == list(range(len(flat)))
    assert [c.ub for c in p.getConstraint(range(len(flat)))] == bounds
    assert rows(p) == len(flat)


def test_same_unlinked_constraint_twice_in_one_call():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = quelvo.var(ub=3)
    p = quiet()
    p.addVariable(x)
    c = x <= 1
    with pytest.raises(quelvo.ModelError, match="Constraint already added to problem"):
        p.addConstraint(c, c)
    assert rows(p) == 0
    p.addConstraint(c)
    assert rows(p) == 1


def test_constant_constraints(pxy):
    p, x, y = pxy
    with pytest.warns(quelvo.ModelWarning):
        p.addConstraint(True)
    assert rows(p) == 1


def test_more_rows_than_one_batch(pxy):
    p, x, y = pxy
    cons = [x + k * y <= k for k in range(5000)]
    p.addConstraint(cons)
    assert rows(p) == 5000 and cons[-1].index == 4999


def test_unlinked_constraints():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x, y = quelvo.var(ub=3), quelvo.var(ub=3)
    p = quiet()
    p.addVariable(x, y)
    c = x + y <= 4
    p.addConstraint(c)
    with pytest.raises(quelvo.ModelError, match="Constraint already added to problem"):
        p.addConstraint(c)
    p.setObjective(x + y, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution(x + y) == 4.0 and p.getSlacks(c) == 0.0
    q = quiet()
    q.addVariable()
    with pytest.raises(quelvo.ModelError, match="contains unlinked variables"):
        q.addConstraint(x <= 1)


def test_failed_call_restores_constraints_without_variables(pxy):
    # A constraint without variables takes the mode of the problem it joins; a failed call
    # gives it back its own, so that an unlinked problem still accepts it.
    p, x, y = pxy
    c0 = quelvo.constraint(body=quelvo.expression(), lb=-1, ub=1)
    q = quelvo.problem()
    other = q.addVariable()
    with pytest.raises(quelvo.ModelError):
        p.addConstraint(c0, other <= 1)
    assert c0.index is None and rows(p) == 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        (f,) = [quelvo.var()]
    u = quelvo.problem()
    u.addVariable(f)
    u.addConstraint(c0)
    assert rows(u) == 1


@pytest.mark.parametrize("bad, text", [
    ("foreign", "Variable in linear part of constraint is from a different problem"),
    ("deleted", "Variable in linear part of constraint has been deleted from the problem"),
])
def test_bad_variable_in_array_of_linear_rows(bad, text):
    # Rows of two terms from an array, the third row naming a variable the problem cannot use.
    p = quiet()
    x = p.addVariables(4, 2)
    cons = x[:, 0] - 2 * x[:, 1] <= np.arange(4.0)
    other = quiet()
    if bad == "foreign":
        u, v = other.addVariable(), other.addVariable()
        cons[2] = u - v <= 1
    else:
        cons[2] = x[2, 0] + x[3, 1] <= 1
        p.delVariable(x[3, 1])
    with pytest.raises(quelvo.ModelError, match=text):
        p.addConstraint(cons)
    assert rows(p) == 0 and all(c.index is None for c in cons)
    p.addConstraint(cons[:2])
    assert p.getRows(0, 1) == ([0, 2, 4], [0, 1, 2, 3], [1.0, -2.0, 1.0, -2.0])


def test_linear_rows_ordered_by_column():
    # Free-standing variables added in the other order: the table's order is not the columns'.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        a, b, c = quelvo.var(), quelvo.var(), quelvo.var()
    p = quiet()
    p.addVariable(c, b, a)
    p.addConstraint(np.array([a + 2 * b - 3 * c <= 1, 4 * a - b >= 0, 5 + a + c == 6], dtype=object))
    assert p.getRows(0, 2) == ([0, 3, 5, 7], [0, 1, 2, 1, 2, 0, 2], [-3.0, 2.0, 1.0, -1.0, 4.0, 1.0, 1.0])
    assert p.getRHS(0, 2) == [1.0, 0.0, 1.0]


def test_ranged_and_quadratic_rows_after_plain_ones(pxy):
    # A batch whose first ranged row and quadratic rows come after plain rows.
    p, x, y = pxy
    rng = quelvo.constraint(body=x - y, lb=-2, ub=5)
    p.addConstraint(np.array([x <= 1, y >= -1, rng, x * x + y <= 4, x + y == 1, x * y >= -3,
                              quelvo.constraint(body=y, lb=0, ub=0.5)], dtype=object))
    assert p.getRowType(0, 6) == ["L", "G", "R", "L", "E", "G", "R"]
    assert p.getRHS(0, 6) == [1.0, -1.0, 5.0, 4.0, 1.0, -3.0, 0.5]
    assert p.getRHSRange(0, 6) == [0.0, 0.0, 7.0, 0.0, 0.0, 0.0, 0.5]
    assert p.getQRows() == [3, 5]


@pytest.mark.parametrize("n", [255, 256, 300, 5000])
def test_long_rows_ordered_by_column(n):
    # Sums over a column of a matrix of variables, and over a scattered part of it: long
    # rows whose columns are spread wide, read from the terms' hash tables.
    p = quiet()
    x = p.addVariables(n, 3) if n < 5000 else p.addVariables(n, 4)
    w = np.arange(1.0, n + 1)
    pick = np.random.default_rng(n).permutation(x.size)[: n // 2]
    p.addConstraint(quelvo.Dot(w, x[:, 1]) <= 1, quelvo.Sum(x.ravel()[pick] * 2.0) >= 0)
    start, cols, vals = p.getRows(0, 1)
    width = x.shape[1]
    assert start == [0, n, n + n // 2]
    assert cols[:n] == list(range(1, n * width, width)) and vals[:n] == list(w)
    assert cols[n:] == sorted(pick.tolist()) and vals[n:] == [2.0] * (n // 2)


@pytest.mark.parametrize("order", ["x first", "y first"])
def test_rows_of_two_variable_arrays_match_rows_one_by_one(order):
    # x[i, j] <= y[i] over arrays, against the same rows written one at a time with the
    # constructor: coefficients +1 at x's column and -1 at y's, sorted by column.
    p, q = quiet(), quiet()
    for prob in (p, q):
        if order == "x first":
            x, y = prob.addVariables(3, 2), prob.addVariables(3)
        else:
            y, x = prob.addVariables(3), prob.addVariables(3, 2)
        prob.vars = x, y
    x, y = p.vars
    cons = x <= y.reshape(3, 1)
    p.addConstraint(cons[:1], cons[1:].T)
    qx, qy = q.vars
    for i, j in [(0, 0), (0, 1), (1, 0), (2, 0), (1, 1), (2, 1)]:
        q.addConstraint(quelvo.constraint(body=qx[i, j] - qy[i], ub=0))
    xcol = {(i, j): 2 * i + j + (0 if order == "x first" else 3) for i in range(3) for j in range(2)}
    ycol = [i + (6 if order == "x first" else 0) for i in range(3)]
    rows_ij = [(0, 0), (0, 1), (1, 0), (2, 0), (1, 1), (2, 1)]
    expected = ([0, 2, 4, 6, 8, 10, 12],
                [c for i, j in rows_ij for c in sorted((xcol[i, j], ycol[i]))],
                [v for i, j in rows_ij for v in ((1.0, -1.0) if xcol[i, j] < ycol[i] else (-1.0, 1.0))])
    assert p.getRows(0, 5) == q.getRows(0, 5) == expected
    assert p.getRHS(0, 5) == [0.0] * 6 and p.getRowType(0, 5) == ["L"] * 6
