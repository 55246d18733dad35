"""Variables made by the thousand in one call (addCols, loadLP, addVariables(n)): each is its
column's own object, found again as the same object, renumbered by deletions, withdrawn when the
library refuses the call, and deleted with its problem. RUN crosses the boundaries of the blocks
the variables are carved from (tens of thousands each). The variables of columns added in bulk
(addCols, loads) are made when the variable list is first read: whatever comes in between, they
are then what they would have been if made with their columns."""
import gc

import numpy as np
import pytest

import quelvo

RUN = 70_000
BEFORE = 3  # variables of the problem before the run


def ubs(n):
    return (np.arange(n) % 7).astype(float)  # the upper bound of the run's column j: j mod 7


def add_cols(p, n):
    p.addCols(np.ones(n), np.zeros(n, dtype=np.int64), [], [], np.zeros(n), ubs(n))


def load_lp(p, n):
    p.loadLP(objcoef=np.ones(n), start=np.zeros(n + 1, dtype=np.int64), lb=np.zeros(n), ub=ubs(n))


def add_variables(p, n):
    x = p.addVariables(n, ub=0)
    for v, u in zip(x.ravel(), ubs(n)):
        v.ub = u


MAKE = {"addCols": add_cols, "loadLP": load_lp, "addVariables": add_variables}


def problem_with_run(make, n=RUN):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    old = [p.addVariable(ub=9) for _ in range(BEFORE)]
    make(p, n)
    return p, old


@pytest.mark.parametrize("make", MAKE.values(), ids=MAKE)
def test_a_run_gives_each_column_its_own_object(make):
    p, old = problem_with_run(make)
    first = 0 if make is load_lp else BEFORE  # a load replaces the whole problem
    vs = p.getVariable()
    assert len(vs) == first + RUN == p.attributes.cols
    assert [v.index for v in vs] == list(range(first + RUN))
    assert len({id(v) for v in vs}) == len(vs)
    assert all(v.index == -1 for v in old) if make is load_lp else vs[:BEFORE] == old
    for k in (first, first + 32_760, first + 32_770, first + 65_540, first + RUN - 1):
        assert p.getVariable(k) is vs[k]
        assert vs[k].ub == (k - first) % 7
    # max the sum of the run's columns: each at its bound, sum of j mod 7 over j < RUN
    # (10,000 full cycles of 0 + 1 + ... + 6)
    p.setObjective(quelvo.Sum(vs[first:]), sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(21 * (RUN // 7))


@pytest.mark.parametrize("make", MAKE.values(), ids=MAKE)
def test_deletions_renumber_the_objects_of_a_run(make):
    p, _ = problem_with_run(make)
    vs = p.getVariable()
    gone = [0, 40_000, len(vs) - 1]
    p.delCols(gone)
    assert [vs[k].index for k in gone] == [-1, -1, -1]
    assert vs[1].index == 0 and vs[40_001].index == 39_999 and vs[-2].index == len(vs) - 4
    assert p.getVariable() == [v for k, v in enumerate(vs) if k not in gone]
    assert p.addVariable().index == len(vs) - 3


@pytest.mark.parametrize("n", [3, RUN])
def test_a_refused_run_leaves_the_list_as_it_was(n):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.addVariable()
    with pytest.raises(quelvo.SolverError, match="out of range"):
        # every column has an entry in row 5 of a problem without rows
        p.addCols(np.ones(n), np.arange(n, dtype=np.int64), np.full(n, 5, dtype=np.int32), np.ones(n),
                  np.zeros(n), np.ones(n))
    assert p.attributes.cols == 1 and len(p.getVariable()) == 1
    assert p.addVariable().index == 1


def test_objects_of_a_run_outlive_their_problem_as_deleted():
    p, _ = problem_with_run(add_cols)
    keep = [p.getVariable(k) for k in (0, BEFORE + 40_000)]
    del p
    gc.collect()
    for v in keep:
        assert v.index == -1
        with pytest.raises(quelvo.ModelError, match="Variable has been deleted from the problem"):
            v.ub


def run_cols(p, n, ub):
    p.addCols(np.zeros(n), np.zeros(n, dtype=np.int64), [], [], np.zeros(n), np.full(n, float(ub)))


# (what happens between two runs and the first read, the upper bounds of the columns in order)
BETWEEN = {
    "another run": (lambda p: run_cols(p, 5, 2), [1] * RUN + [2] * 5),
    "a variable": (lambda p: p.addVariable(ub=3), [1] * RUN + [3]),
    "rows": (lambda p: p.addRows(["L"], [1.0], None, [0], [RUN - 1], [1.0]), [1] * RUN),
    "deletions": (lambda p: p.delCols([0, RUN - 2]), [1] * (RUN - 2)),
    "a load": (lambda p: p.loadLP(objcoef=[0.0, 0.0], lb=[0.0, 0.0], ub=[4.0, 5.0]), [4, 5]),
}


@pytest.mark.parametrize("between", BETWEEN.values(), ids=BETWEEN)
def test_variables_first_read_after_other_changes(between):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    run_cols(p, RUN, 1)
    change, ubs_after = between
    change(p)
    vs = p.getVariable()
    assert [v.index for v in vs] == list(range(len(ubs_after))) and p.attributes.cols == len(ubs_after)
    assert [v.ub for v in vs[-7:]] == ubs_after[-7:] and vs[0].ub == ubs_after[0]
    assert p.getVariable(len(vs) - 1) is vs[-1]


def test_a_copy_makes_its_own_variables():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    run_cols(p, RUN, 1)
    q = p.copy()
    a, b = p.getVariable(), q.getVariable()
    assert len(a) == len(b) == RUN and not set(map(id, a)) & set(map(id, b))
    b[5].ub = 6  # q's own column
    assert (a[5].ub, b[5].ub, b[5].index) == (1.0, 6.0, 5)


def test_variables_first_read_in_a_callback_are_the_problems():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    load_lp(p, RUN)
    p.chgObjSense(quelvo.maximize)  # each column at its upper bound
    seen = []
    p.addPresolveCallback(lambda prob, data: seen.append(prob.getVariable(RUN - 1)))
    p.optimize()
    assert seen and seen[0] is p.getVariable(RUN - 1) and seen[0].index == RUN - 1
    assert p.getSolution(seen[0]) == 6  # 69,999 mod 7
