"""Whole-problem loads and array adds/deletes: optima known by hand, the object lists in step with the
solver (position i is column/row/set i), and bad input leaving the problem and its lists unchanged."""
import numpy as np
import pytest

import quelvo as q

INF = 1e20


def prob():
    p = q.problem()
    p.setControl("outputlog", 0)
    return p


def in_step(p):
    """Every object's index is its position, and the lists are as long as the solver's counts."""
    vs, cs, ss = p.getVariable(), p.getConstraint(), p.getSOS()
    assert [v.index for v in vs] == list(range(len(vs)))
    assert [c.index for c in cs] == list(range(len(cs)))
    assert [s.index for s in ss] == list(range(len(ss)))
    assert (len(vs), len(cs), len(ss)) == (p.getAttrib("cols"), p.getAttrib("rows"), p.getAttrib("sets"))


# min x + y s.t. x + 2y >= 4, 3x + y >= 6: x = 1.6, y = 1.2, 2.8 (intersection of the two rows).
LP = dict(rowtype="GG", rhs=[4, 6], objcoef=[1, 1], start=[0, 2, 4], rowind=[0, 1, 0, 1], rowcoef=[1, 3, 2, 1],
          lb=[0, 0], ub=[INF, INF])


@pytest.mark.parametrize("method,extra,optimum", [
    ("loadLP", {}, 2.8),
    # + x^2 (objqcoef 2 in 1/2 x'Qx): min x^2 + x + y on the same rows; on 3x + y = 6 (x <= 1.6 side) the
    # objective x^2 + x + 6 - 3x is least at x = 1, y = 3 (x + 2y = 7 >= 4): 1 + 1 + 3 = 5; on x + 2y = 4
    # with x >= 1.6: x^2 + x + 2 - x/2 grows; so 5.
    ("loadQP", dict(objqcol1=[0], objqcol2=[0], objqcoef=[2.0]), 5.0),
    # x and y integer: candidates (2, 1) 3, (1, 3) 4, (0, 6) 6, (4, 0) 4, (2, 1): 2 + 2 = 4 >= 4, 6 + 1 = 7 >= 6.
    ("loadMIP", dict(coltype="II", entind=[0, 1], limit=[0, 0]), 3.0),
])
def test_loads_reach_hand_optima(method, extra, optimum):
    p = prob()
    old = p.addVariable()
    getattr(p, method)("m", **LP, **extra)
    assert p.getProbName() == "m"
    in_step(p)
    with pytest.raises(q.ModelError):  # objects from before the load are deleted
        p.getSolution(old)
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("name", [None, ""])
def test_load_without_a_name_leaves_an_empty_name(name):
    p = q.problem(name="old")
    p.loadLP("m", **LP)
    p.loadLP() if name is None else p.loadLP(name)
    assert p.getProbName() == "" and (p.getAttrib("rows"), p.getAttrib("cols")) == (0, 0)
    in_step(p)


@pytest.mark.parametrize("method", ["delRows", "delCols", "delSets"])
def test_empty_deletion_keeps_model_and_solution(method):
    p = prob()
    p.loadLP("m", **LP)
    p.optimize()
    getattr(p, method)([])
    in_step(p)
    assert (p.getAttrib("rows"), p.getAttrib("cols")) == (2, 2)
    assert p.getSolution() == pytest.approx([1.6, 1.2])


def test_load_from_numpy_csr_and_bad_lengths():
    p = prob()
    p.loadLP("", np.array(["G", "G"]), np.array([4.0, 6.0]), None, np.ones(2), np.array([0, 2, 4], dtype=np.int64),
             None, np.array([0, 1, 0, 1]), np.array([1.0, 3, 2, 1]), np.zeros(2), np.full(2, INF))
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(2.8)
    with pytest.raises(q.InterfaceError, match="Arguments 'objcoef', 'lb' and 'ub' must have the same length"):
        p.loadLP(objcoef=[1, 2], ub=[3])
    with pytest.raises(q.SolverError):  # a start past the coefficients: the library's refusal
        p.loadLP(rowtype="L", rhs=[1], objcoef=[1], start=[0, 5], rowind=[0], rowcoef=[1.0])
    in_step(p)
    assert p.getAttrib("cols") == 2  # unchanged by the failures


def test_add_delete_keep_lists_in_step():
    p = prob()
    p.addCols(objcoef=[1, 2, 3], lb=[0, 0, 0], ub=[5, 5, 5])
    p.addRows("LGE", [4, 1, 2], start=[0, 2, 3], colind=[0, 1, 2, 0, 2], rowcoef=[1, 1, 1, 1, 1])
    p.addSets("1", [0], [0, 1], [1.0, 2.0])
    p.addSets("2", [0], [0, 1, 2], [1.0, 2.0, 3.0])
    in_step(p)
    x0, x1, x2 = p.getVariable()
    rows = p.getConstraint()
    s0, s1 = p.getSOS()
    p.delCols([x1, 1])  # one column given twice: deleted once
    in_step(p)
    assert (x0.index, x2.index) == (0, 1)
    with pytest.raises(q.ModelError):
        p.getSolution(x1)
    p.delRows([2, 0])
    in_step(p)
    assert p.getConstraint() == [rows[1]]
    p.delSets([s0])
    assert p.getSOS() == [s1] and s1.index == 0
    in_step(p)


@pytest.mark.parametrize("call", [
    lambda p: p.addRows("LG", [1.0]),                                    # lengths differ
    lambda p: p.addRows("L", [1.0], start=[0], colind=[7], rowcoef=[1]),  # column past the end
    lambda p: p.addRows("X", [1.0]),                                     # bad row type
    lambda p: p.addRows("L", [float("nan")]),                            # NaN rhs
    lambda p: p.addCols(objcoef=[1], lb=[0, 0]),
    lambda p: p.addCols(objcoef=["a"]),
    lambda p: p.addSets("1", [0], [0, 9], [1, 2]),
    lambda p: p.delRows([5]),
    lambda p: p.delCols([-1]),
    lambda p: p.chgColType([0], "IB"),
])
def test_bad_input_changes_nothing(call):
    p = prob()
    p.addCols(objcoef=[1, 1], lb=[0, 0], ub=[1, 1])
    p.addRows("L", [1.0], start=[0], colind=[0, 1], rowcoef=[1, 1])
    before = (p.getVariable(), p.getConstraint(), p.getSOS())
    with pytest.raises((q.InterfaceError, q.ModelError, q.SolverError)):
        call(p)
    assert (p.getVariable(), p.getConstraint(), p.getSOS()) == before
    in_step(p)


@pytest.mark.parametrize("method, indices", [
    ("delRows", [5]), ("delRows", [0, 7]), ("delCols", [-1]), ("delCols", [2]), ("delSets", [0]),
])
def test_deletion_outside_the_problem_is_refused_by_the_library(method, indices):
    p = prob()
    p.addCols(objcoef=[1, 1], lb=[0, 0], ub=[1, 1])
    p.addRows("L", [1.0], start=[0], colind=[0, 1], rowcoef=[1, 1])
    before = (p.getVariable(), p.getConstraint(), p.getSOS())
    with pytest.raises(q.SolverError):
        getattr(p, method)(indices)
    assert (p.getVariable(), p.getConstraint(), p.getSOS()) == before
    in_step(p)


def test_add_names_and_unlinked_guard():
    p = prob()
    p.addCols(objcoef=[1, 1, 1])
    p.addNames(2, ["a", "b", "c"])  # last defaults to the last column, not 0
    assert [v.name for v in p.getVariable()] == ["a", "b", "c"]
    with pytest.raises(q.InterfaceError, match="Unexpected value for argument 'type': 9"):
        p.addNames(9, ["a"])
    u = q.problem()
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        u.addVariable(q.var())
    with pytest.raises(q.InterfaceError, match="Cannot call problem.addCols on problems with unlinked objects"):
        u.addCols(objcoef="wrong")


def test_changes_followed_by_resolves():
    # max 2x + 3y s.t. x + y <= 4, x + 3y <= 6, x, y >= 0: vertex (3, 1), 9.
    p = prob()
    p.loadLP("", "LL", [4, 6], None, [2, 3], [0, 2, 4], None, [0, 1, 0, 1], [1, 1, 1, 3], [0, 0], [INF, INF])
    p.chgObjSense(-1)
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(9)
    p.chgRHS([1], [12])          # x + 3y <= 12: vertex (0, 4) 12 beats (4, 0) 8
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(12)
    p.chgBounds([1, 1], "UL", [2, 1])  # 1 <= y <= 2: x = 2, y = 2: 4 + 6 = 10
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(10)
    p.chgCoef(0, 0, 2.0)         # 2x + y <= 4 with y = 2: x = 1, 2 + 6 = 8
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(8)
    p.chgObj([-1, 0], [-5.0, 2])  # column -1 holds minus the constant: objective + 5
    p.optimize()
    assert p.getAttrib("objval") == pytest.approx(13)
    with pytest.raises(q.InterfaceError, match="Arguments 'rowind' and 'rhs' must have the same length"):
        p.chgRHS([0], [1, 2])


def test_columns_summed_and_zeros_dropped():
    p = prob()
    p.addRows("LL", [1, 1])
    # Column 0: row 0 twice (1 + 3), row 1 once; column 1: row 1 twice, summing to zero.
    p.addCols(objcoef=[0, 0], start=[0, 3, 5], rowind=[0, 1, 0, 1, 1], rowcoef=[1, 2, 3, 5, -5])
    assert p.getRows(0, 1) == ([0, 1, 2], [0, 0], [4.0, 2.0])


@pytest.mark.parametrize("kw,value,message", [
    ("rowind", np.array([0.0, 1.0, 0.0, 1.0]), "Error in element 0 of argument 'rowind'"),  # floats are no indices
    ("rowind", np.array([0, 1, 0, 2**40], dtype=np.int64), "Error in element 3 of argument 'rowind'"),
    ("start", np.array([0.5, 2, 4]), "Error in element 0 of argument 'start'"),
    ("rowtype", np.array(["GG", "G"]), "Error in element 0 of argument 'rowtype'"),
    ("rhs", np.array([[4.0, 6.0]]), "Error in element 0 of argument 'rhs'"),                # two dimensions
    ("rowind", np.array([0, 1, 0, 1], dtype=np.uint32), "Error in element 0 of argument 'rowind'"),  # as for scalars
    ("rhs", np.array([2**60, 6], dtype=np.int64), "Error in element 0 of argument 'rhs'"),  # not exact as a double
])
def test_numpy_arrays_checked_like_lists(kw, value, message):
    p = prob()
    args = dict(LP)
    args[kw] = value
    with pytest.raises(q.InterfaceError, match=message):
        p.loadLP("m", **args)
    assert p.getAttrib("cols") == 0


def test_numpy_arrays_of_every_integer_kind():
    for dt in (np.int8, np.int16, np.int32, np.int64):
        p = prob()
        p.loadLP("m", np.array(["G", "G"]), np.array([4, 6], dtype=dt), None, np.ones(2, dtype=np.float32),
                 np.array([0, 2, 4], dtype=dt), None, np.array([0, 1, 0, 1], dtype=dt), np.array([1, 3, 2, 1], dtype=dt),
                 np.zeros(2), np.full(2, INF))
        p.optimize()
        assert p.getAttrib("objval") == pytest.approx(2.8)


@pytest.mark.parametrize("seed", range(3))
def test_load_sums_repeated_quadratic_terms(seed):
    """Quadratic terms given in any order, repeated, swapped or cancelling, are summed per pair (a pair
    whose terms add to zero holds no entry), in the objective and in a row, as summed here one by one."""
    rng = np.random.default_rng(seed)
    n, k = 6, 60
    c1, c2 = rng.integers(0, n - 1, k), rng.integers(0, n - 1, k)
    v = rng.choice([-1.5, -1.0, 0.5, 1.0, 2.0], k)
    c1, c2, v = np.r_[c1, [0, n - 1]], np.r_[c2, [n - 1, 0]], np.r_[v, [3.0, -3.0]]  # a pair summing to zero
    want = {}
    for i, j, x in zip(c1.tolist(), c2.tolist(), v.tolist()):
        key = (min(i, j), max(i, j))
        want[key] = want.get(key, 0.0) + x
    want = {key: x for key, x in want.items() if x != 0}
    assert (0, n - 1) not in want
    lp = dict(rowtype="L", rhs=[10.0], objcoef=[0.0] * n, start=[0] * (n + 1), rowind=[], rowcoef=[],
              lb=[0.0] * n, ub=[1.0] * n)
    p = prob()
    p.loadQCQP("m", **lp, objqcol1=c1.tolist(), objqcol2=c2.tolist(), objqcoef=v.tolist(), qrowind=[0],
               nrowqcoefs=[len(v)], rowqcol1=c1.tolist(), rowqcol2=c2.tolist(), rowqcoef=v.tolist())
    start, cols, coefs = p.getMQObj(0, n - 1)
    got = {(j, int(cols[e])): coefs[e] for j in range(n) for e in range(start[j], start[j + 1])}
    assert got == pytest.approx(want, rel=1e-15)
    a, b, x = p.getQRowQMatrixTriplets(0)
    assert {(min(i, j), max(i, j)): y for i, j, y in zip(a, b, x)} == pytest.approx(want, rel=1e-15)
