import gc
import warnings

import pytest

import quelvo as q


def knapsack():
    # max 5a + 4b + 3c, 2a + 3b + c <= 5, 4a + b + 2c <= 11, 3a + 4b + 2c <= 8, a, b, c >= 0:
    # the optimum is a = 2, b = 0, c = 1 with value 13.
    p = q.problem("knap", sense=q.maximize)
    x = [p.addVariable(name=n) for n in "abc"]
    a, b, c = x
    p.addConstraint(2 * a + 3 * b + c <= 5, 4 * a + b + 2 * c <= 11, 3 * a + 4 * b + 2 * c <= 8)
    p.setObjective(5 * a + 4 * b + 3 * c)
    return p, x


@pytest.fixture
def quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield


@pytest.mark.parametrize("fmt, name", [("", "m.mps"), ("l", "m.lp")])
def test_write_then_read_rebuilds_linked_objects(tmp_path, quiet, fmt, name):
    p, x = knapsack()
    path = str(tmp_path / name)
    p.write(path, fmt)
    p.read(path, fmt)
    for v in x:
        with pytest.raises(q.ModelError, match="Variable has been deleted from the problem"):
            v.lb
    new = p.getVariable()
    assert [v.index for v in new] == [0, 1, 2] and [v.name for v in new] == ["a", "b", "c"]
    assert [c.index for c in p.getConstraint()] == [0, 1, 2]
    p.optimize()
    assert p.attributes.objval == pytest.approx(13)
    assert p.getSolution(new) == pytest.approx([2, 0, 1])


def test_deprecation_warnings_of_the_file_methods(tmp_path):
    p, _ = knapsack()
    path = str(tmp_path / "w.lp")
    with pytest.warns(q.DeprecationWarning, match="use problem.writeProb instead"):
        p.write(path, "l")
    with pytest.warns(q.DeprecationWarning) as rec:
        p.read(path, "l", unlinked=True)
    assert [str(w.message).split(": ", 1)[1] for w in rec] == [
        "use problem.readProb instead", "unlinked variables and constraints are deprecated"]


def test_unlinked_read_makes_free_standing_objects(tmp_path, quiet):
    p = q.problem()
    a = p.addVariable(name="a", lb=-1, ub=4)
    b = p.addVariable(name="b", vartype=q.integer, ub=7)
    p.addConstraint(a + b >= 1, name="low")
    p.addConstraint(a - b == 2, name="eq")
    path = str(tmp_path / "u.lp")
    p.write(path, "l")
    p.read(path, "l", unlinked=True)
    va, vb = p.getVariable()
    assert (va.name, va.lb, va.ub, va.vartype) == ("a", -1, 4, q.continuous)
    assert (vb.name, vb.lb, vb.ub, vb.vartype) == ("b", 0, 7, q.integer)
    low, eq = p.getConstraint()
    assert (low.name, low.lb, low.ub) == ("low", 1, q.infinity)
    assert (eq.name, eq.lb, eq.ub) == ("eq", 2, 2)


def test_unlinked_argument_must_be_boolean(tmp_path, quiet):
    p, x = knapsack()
    with pytest.raises(q.ModelError, match="The unlinked argument must be a Boolean value"):
        p.read(str(tmp_path / "x.lp"), "l", unlinked=1)


@pytest.mark.parametrize("content", [None, "NAME t\nROWS\n N obj\nCOLUMNS\n x obj one\n"])
def test_failed_read_keeps_model_and_objects(tmp_path, quiet, content):
    p, x = knapsack()
    path = tmp_path / "bad.mps"
    if content is not None:
        path.write_text(content)
    with pytest.raises(q.SolverError):
        p.read(str(path), "v")
    assert p.getVariable() == x and x[2].index == 2 and x[0].name == "a"
    p.optimize()
    assert p.attributes.objval == pytest.approx(13)


def test_file_name_with_nul_is_refused(quiet):
    p, x = knapsack()
    with pytest.raises(ValueError):
        p.read("a\0b.lp")
    with pytest.raises(ValueError):
        p.write("a\0b.lp")
    assert p.getVariable() == x


@pytest.mark.parametrize("args, kwargs, expect", [
    ((), {}, [0, 1, 2, 3]),
    ((), dict(first=1, last=2), [1, 2]),
    (([2, 0],), {}, [2, 0]),
    ((), dict(index=[2, 0]), [2, 0]),
    ((([1], (3,)),), {}, [1, 3]),
    ((2,), {}, 2),
    ((True,), {}, 1),
])
def test_getters(args, kwargs, expect):
    p = q.problem()
    x = [p.addVariable() for _ in range(4)]
    got = p.getVariable(*args, **kwargs)
    if isinstance(expect, int):
        assert got is x[expect]
    else:
        assert got == [x[i] for i in expect]


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((3,), dict(first=0), q.ModelError, "cannot be specified if 'index' is also specified"),
    ((), dict(first=-1, last=2), q.ModelError, "must be both nonnegative when specified"),
    ((), dict(first=0, last=4), q.ModelError, "Parameters 'first' and 'last' are out of range"),
    (([1.5],), {}, q.ModelError, "Error in index list\\(s\\): must contain only integers"),
    ((4,), {}, IndexError, "out of range"),
    ((-1,), {}, IndexError, "out of range"),
])
def test_getter_refusals(args, kwargs, exc, text):
    p = q.problem()
    [p.addVariable() for _ in range(4)]
    with pytest.raises(exc, match=text):
        p.getVariable(*args, **kwargs)


def test_constraint_and_sos_getters():
    p = q.problem()
    x = [p.addVariable() for _ in range(3)]
    c = [p.addConstraint(x[i] <= i + 1) for i in range(3)]
    s = p.addSOS(x, [1, 2, 3])
    assert p.getConstraint(1) is c[1] and p.getConstraint(first=0, last=1) == c[:2]
    assert p.getSOS() == [s] and p.getSOS(0) is s


def test_copy_of_linked_problem_is_independent():
    p, x = knapsack()
    p.controls.miprelstop = 0.25
    r = p.copy()
    new = r.getVariable()
    assert [v.index for v in new] == [0, 1, 2] and all(a is not b for a, b in zip(new, x))
    assert [v.name for v in new] == ["a", "b", "c"]
    assert r.controls.miprelstop == 0.25
    new[0].ub = 1  # the source keeps its bound
    assert x[0].ub == q.infinity
    del p
    gc.collect()
    # With a <= 1: row 3 gives 4b + 2c <= 5, best spent on c = 2.5 (3 per unit of c against
    # 4 per 2 units for b): 5 + 7.5 = 12.5 (duals 1.5 on row 3 and 0.5 on the bound of a).
    r.optimize()
    assert r.attributes.objval == pytest.approx(12.5)
    assert r.getSolution(new) == pytest.approx([1, 0, 2.5])


def test_copy_of_unlinked_problem_shares_objects(quiet):
    v = [q.var(name=f"v{i}", ub=3) for i in range(2)]
    p = q.problem()
    p.addVariable(*v)
    r = p.copy()
    assert r.getVariable() == v and r.getVariable()[0] is v[0]
    r.setObjective(v[0] + v[1], sense=q.maximize)
    r.optimize()
    assert r.attributes.objval == pytest.approx(6)
    p.delVariable(0)  # the copy's map is its own
    assert r.getSolution(v[0]) == pytest.approx(3)


def test_copy_of_released_problem_is_refused():
    p = q.problem()
    p.__exit__(None, None, None)
    with pytest.raises(q.ModelError, match="Problem is not initialized"):
        p.copy()
