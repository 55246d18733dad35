"""addSOS and addIndicator: the forms they accept, their refusals, and calls that fail
part-way leaving sets, rows, lists and maps as they were."""
import warnings
import sys

import pytest

import quelvo


@pytest.fixture
def pv():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p, [p.addVariable(ub=1) for _ in range(3)]


def sets(p):
    return p.attributes.sets


def test_linked_forms(pv):
    p, v = pv
    s0 = p.addSOS(v, [1, 2, 3])
    s1 = p.addSOS([0, 1], [1.0, 2.0], type=2, name="s")
    s2 = p.addSOS(indices=[v[2], v[0]], weights=[1, 2])
    assert [s.index for s in (s0, s1, s2)] == [0, 1, 2]
    assert sets(p) == 3


@pytest.mark.parametrize("args, kwargs, text", [
    (lambda v: ((v[0], v[1]), [1, 2]), {}, "SOS indices must be a list of variables"),
    (lambda v: (v, (1, 2, 3)), {}, "SOS weights must be a list of numbers"),
    (lambda v: (v, [1, 2, 3]), {"type": 3}, "SOS type must be 1 or 2"),
    (lambda v: (v, [1, 2, 3]), {"type": "1"}, "SOS type must be 1 or 2"),
    (lambda v: (v, [1, 2, 3]), {"name": 5}, "SOS name must be a string"),
    (lambda v: ([v[0]], [1, 2]), {}, "Number of SOS indices and weights do not match"),
    (lambda v: ([v[0], 1.5], [1, 2]), {}, "SOS indices must be variables or integer indices"),
    (lambda v: ([v[0], 2 ** 40], [1, 2]), {}, "SOS indices must be variables or integer indices"),
    (lambda v: ([v[0], v[1]], [1, "a"]), {}, "SOS weights must be numbers"),
])
def test_linked_refusals_add_no_set(pv, args, kwargs, text):
    p, v = pv
    with pytest.raises(quelvo.ModelError, match=text):
        p.addSOS(*args(v), **kwargs)
    assert sets(p) == 0


def test_refused_name_adds_no_set(pv):
    p, v = pv
    with pytest.raises(ValueError):
        p.addSOS(v, [1, 2, 3], name="a\0b")
    assert sets(p) == 0


def test_variable_of_another_problem(pv):
    p, v = pv
    q = quelvo.problem()
    w = q.addVariable()
    with pytest.raises(quelvo.ModelError, match="Variable in SOS is from a different problem"):
        p.addSOS([v[0], w], [1, 2])
    assert sets(p) == 0


def free_sos(indices, weights, **kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quelvo.sos(indices, weights, **kw)


def free_vars(n):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [quelvo.var(ub=1) for _ in range(n)]


def test_unlinked_sets_and_rollback():
    x = free_vars(3)
    p = quelvo.problem()
    p.addVariable(*x)
    s1, s2 = free_sos(x[:2], [1, 2]), free_sos(x[1:], [1, 2])
    assert p.addSOS(s1, s2) is None
    assert sets(p) == 2 and s1.index is None
    bad = free_sos([x[0], -1], [1, 2])
    s3 = free_sos(x, [1, 2, 3])
    with pytest.raises(quelvo.ModelError, match="Invalid variable index -1"):
        p.addSOS(s3, bad)
    assert sets(p) == 2
    # s3 went again with its map entry: it can be added now
    p.addSOS(s3)
    assert sets(p) == 3
    with pytest.raises(quelvo.ModelError, match="SOS already added to problem"):
        p.addSOS(s1)
    with pytest.raises(TypeError):
        p.addSOS(indices=[x[0]], weights=[1])
    assert sets(p) == 3


@pytest.fixture
def pbx():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p, p.addVariable(vartype=quelvo.binary), p.addVariable(ub=10), p.addVariable(ub=10)


@pytest.mark.parametrize("make, text", [
    (lambda b, x, y: (2 * b == 1, x <= 1), "Invalid indicator expression"),
    (lambda b, x, y: (b <= 1, x <= 1), "Invalid indicator expression"),
    (lambda b, x, y: (b == 2, x <= 1), "Invalid indicator expression"),
    (lambda b, x, y: (x <= 1,), "Invalid indicator constraints: pass either two constraints"),
    (lambda b, x, y: (b, 3), "Invalid indicator constraints"),
])
def test_indicator_refusals(pbx, make, text):
    p, b, x, y = pbx
    with pytest.raises(quelvo.ModelError, match=text):
        p.addIndicator(*make(b, x, y))
    assert p.attributes.rows == 0


# The condition's column type is the library's to judge, at the solve: an indicator may be added on a column
# that becomes binary only later. max x + y - 3z with x <= 1 unless z = 1: z = 1, x = y = 10, 17 (20 if the
# indicator were lost).
@pytest.mark.parametrize("vartype, lb, ub, ok", [
    (quelvo.binary, 0, 1, True),
    (quelvo.integer, 0, 1, True),
    (quelvo.integer, 0, 2, False),
    (quelvo.continuous, 0, 1, False),
    (quelvo.semicontinuous, 0, 1, False),
])
def test_indicator_condition_type_is_checked_at_the_solve(pbx, vartype, lb, ub, ok):
    p, _, x, y = pbx
    z = p.addVariable(vartype=vartype, lb=lb, ub=ub, threshold=0.5)
    p.addIndicator(z == 0, x <= 1)
    assert p.attributes.indicators == 1 and p.attributes.rows == 1
    p.setObjective(x + y - 3 * z, sense=quelvo.maximize)
    if not ok:
        with pytest.raises(quelvo.SolverError, match="is not binary"):
            p.optimize()
        p.chgColType([z], ["B"])                # the indicator, then the type
    p.optimize()
    assert p.attributes.objval == pytest.approx(17)
    assert p.getSolution([x, y, z]) == pytest.approx([10, 10, 1])


def test_indicator_on_existing_row_and_forms(pbx):
    p, b, x, y = pbx
    c = x + y <= 4
    p.addConstraint(c)
    p.addIndicator(b, c)                       # an existing row is not added again
    p.addIndicator([(b == 0, x <= 2), (b == 1, y <= 3)])
    assert p.attributes.rows == 3
    assert p.attributes.indicators == 3


def test_failing_pair_removes_the_rows_of_the_call(pbx):
    p, b, x, y = pbx
    q = quelvo.problem()
    other = q.addVariable()
    with pytest.raises(quelvo.ModelError):
        p.addIndicator((b == 1, x <= 1), (b == 1, y <= 2), (b == 1, other <= 1))
    assert p.attributes.rows == 0
    assert p.attributes.indicators == 0


def test_references_balanced(pv):
    p, v = pv
    counts = [sys.getrefcount(x) for x in v]
    for _ in range(10):
        s = p.addSOS(v, [1, 2, 3])
        with pytest.raises(quelvo.ModelError):
            p.addSOS((v[0], v[1]), [1, 2])
    # the problem's set list, s and the call's argument
    assert sys.getrefcount(s) == 3
    assert [sys.getrefcount(x) for x in v] == counts


def test_indicator_rows_compare_two_variables(pbx):
    # Rows x - y <= 0 and -x + y >= 0 (columns 1 and 2) from comparisons of two variables,
    # active when b (column 0) is 1 and 0; maximising x - y with b fixed to 1 gives 0.
    p, b, x, y = pbx
    p.addIndicator([(b == 1, x <= y), (b == 0, y >= x)])
    assert p.attributes.indicators == 2
    assert p.getRows(0, 1) == ([0, 2, 4], [1, 2, 1, 2], [1.0, -1.0, -1.0, 1.0])
    assert p.getRowType(0, 1) == ["L", "G"] and p.getRHS(0, 1) == [0.0, 0.0]
    b.lb = 1
    p.setObjective(x - y, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution(x - y) == pytest.approx(0.0, abs=1e-9)
