"""What a solve reports as a solution: a point reported feasible after a limit respects the rows,
bounds and integrality at the feasibility tolerance (else no solution is reported), MIP starts are
judged by the same test (indicator rows bind only when their condition holds), and no solution,
objective or row activity that is not a finite number is ever reported."""
import math
import pathlib
import random

import numpy as np
import pytest
import scipy.optimize

import quelvo as q
from quelvo import enums
from test_callbacks_solve import knapsack

TOL = 1e-6


def holds(p, x):
    """Rows, bounds and integrality of the problem at x, checked independently of the library."""
    start, cols, coefs = p.getRows()
    rhs, types, rng = p.getRHS(), p.getRowType(), p.getRHSRange()
    for i, t in enumerate(types):
        act = sum(coefs[k] * x[cols[k]] for k in range(start[i], start[i + 1]))
        lo = rhs[i] - (rng[i] if t == "R" else 0) if t in "GER" else -math.inf
        up = rhs[i] if t in "LER" else math.inf
        if not lo - TOL <= act <= up + TOL:
            return False
    for v, l, u, c in zip(x, p.getLB(), p.getUB(), p.getColType()):
        if not l - TOL <= v <= u + TOL or (c in "BI" and abs(v - round(v)) > TOL):
            return False
    return True


@pytest.mark.parametrize("limit", [{"maxnodes": 1}, {"maxnodes": 3}, {"timelimit": 0.01}, {"timelimit": 1e-9}, {}])
def test_points_reported_after_a_limit_hold(limit):
    p, x, w, v, cap, opt = knapsack(n=60, seed=11)
    p.setControl(limit)
    solve, sol = p.optimize()
    if sol == enums.SolStatus.OPTIMAL:
        assert p.attributes.objval == pytest.approx(opt)
    if sol in (enums.SolStatus.OPTIMAL, enums.SolStatus.FEASIBLE):
        x = p.getSolution()
        assert holds(p, x)
        assert p.attributes.objval <= opt + TOL
    else:
        assert sol == enums.SolStatus.NOTFOUND and solve == enums.SolveStatus.STOPPED
        with pytest.raises(q.ModelError, match="^Solution is not available$"):
            p.getSolution()


def indicator_model():
    # min -x - y, x, y in [0, 5], b binary; b = 1 -> x + y <= 2; x <= 4. Optimum: b = 0, x = 4, y = 5.
    p = q.problem()
    p.setOutputEnabled(False)
    b = p.addVariable(vartype=q.binary)
    x, y = p.addVariable(ub=5), p.addVariable(ub=5)
    p.addIndicator(b == 1, x + y <= 2)
    p.addConstraint(x <= 4)
    p.setObjective(-x - y)
    return p


@pytest.mark.parametrize("start,status", [
    ([0, 4, 5], 0),  # the indicator row is broken but its condition does not hold: a solution
    ([1, 1, 1], 0),  # the condition holds and the row with it
    ([1, 4, 5], 1),  # the condition holds, the row does not
    ([0, 4.5, 5], 1),  # a plain row broken
    ([0.5, 1, 1], 1),  # integrality broken
])
def test_mip_starts_respect_indicator_conditions(start, status):
    p = indicator_model()
    seen = []
    p.addUserSolNotifyCallback(lambda prob, data, name, s: seen.append(s), None)
    p.addMipSol(start)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(-9)
    assert seen == [status]


def test_no_optimal_report_with_values_that_are_not_finite():
    # min x s.t. 1e308 x^2 <= 1e308 on [-10, 10]: the optimum is x = -1 (objective -1). Whatever the
    # nonlinear solver makes of the overflowing row, an optimal report carries finite values only.
    p = q.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-10, ub=10)
    p.addConstraint(1e308 * x * x <= 1e308)
    p.setObjective(x)
    solve, sol = p.optimize()
    if sol in (enums.SolStatus.OPTIMAL, enums.SolStatus.FEASIBLE):
        assert all(math.isfinite(v) for v in p.getSolution() + p.getSlacks() + [p.attributes.objval])


def mixed_model(seed):
    """Integer and continuous columns, rows with fractional entries (the node LPs' points carry
    rounding noise); its data for SciPy."""
    rnd = random.Random(seed)
    n, m = 14, 8
    ub = [rnd.choice([3, 5, 10]) for _ in range(n)]
    integer = [j % 2 == 0 for j in range(n)]
    a, lo, up = np.zeros((m, n)), [], []
    for i in range(m):
        for j in rnd.sample(range(n), 5):
            a[i, j] = round(rnd.uniform(-3, 3), 3) / 7
        side = rnd.uniform(1, 5) / 3 if i % 3 else rnd.uniform(0, 2) / 3
        lo.append(-np.inf if i % 3 else side)
        up.append(side)
    c = np.array([round(rnd.uniform(-5, 5), 2) / 3 for _ in range(n)])
    p = q.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=q.integer if integer[j] else q.continuous, lb=0, ub=ub[j]) for j in range(n)]
    for i in range(m):
        e = q.Sum(a[i, j] * x[j] for j in range(n) if a[i, j] != 0)
        p.addConstraint(e == up[i] if i % 3 == 0 else e <= up[i])
    p.setObjective(q.Sum(c[j] * x[j] for j in range(n)))
    milp = scipy.optimize.milp(c, constraints=scipy.optimize.LinearConstraint(a, lo, up), integrality=integer,
                               bounds=scipy.optimize.Bounds(0, ub))
    return p, milp.fun


MIPDIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "mip"


def bell5():
    p = q.problem()
    p.setOutputEnabled(False)
    p.readProb(str(MIPDIR / "bell5.mps"), "")
    return p, 8966406.49152  # the published optimum


@pytest.mark.parametrize("make", [
    lambda: mixed_model(11),  # a continuous column at -1.8e-7 against its bound 0
    lambda: mixed_model(37),
    lambda: mixed_model(38),
    pytest.param(bell5, marks=pytest.mark.skipif(not (MIPDIR / "bell5.mps").exists(),
                                                  reason="the public MIPs are not beside the repository")),
], ids=["mixed-11", "mixed-37", "mixed-38", "bell5"])
def test_the_own_search_reports_points_on_their_bounds_and_integers(make):
    # the search's point is the node LP's, within its tolerances: integer columns are rounded and
    # every column put within its bounds before it is reported, its objective and row activities
    # computed from it
    p, best = make()
    p.addOptnodeCallback(lambda prob, data: None, None)  # the own search
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best, rel=1e-4, abs=1e-6)  # within the default gap
    n = p.attributes.cols
    x, lb, ub = p.getSolution(), p.getLB(0, n - 1), p.getUB(0, n - 1)
    for v, l, u, t in zip(x, lb, ub, p.getColType(0, n - 1)):
        assert l <= v <= u
        assert t not in "BI" or v == round(v)
    assert p.attributes.objval == pytest.approx(math.fsum(c * v for c, v in zip(p.getObj(0, n - 1), x)), rel=1e-12)
    start, cols, coefs = p.getRows()
    for i, (rhs, slack) in enumerate(zip(p.getRHS(), p.getSlacks())):
        act = math.fsum(coefs[k] * x[cols[k]] for k in range(start[i], start[i + 1]))
        assert slack == pytest.approx(rhs - act, abs=1e-9)
