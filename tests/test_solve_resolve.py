"""Solving again after changes: the model HiGHS holds from the last solve takes each change as a
change (costs, bounds, right-hand sides, row types and ranges, coefficients, column types, rows and
columns added and deleted, the sense, the objective's constant), and the re-solve's answer is that of
the changed model: checked against an independent solve of the same data (SciPy's milp) and against
a problem built afresh from it; the warm start is seen in the iteration count; bases, MIP starts,
controls and interrupts on the kept model."""
import threading

import numpy as np
import pytest
from scipy.optimize import LinearConstraint, milp

import quelvo
from quelvo import enums

TOL = 1e-6


class Model:
    """The same model held as plain data: the truth the solves are compared with."""

    def __init__(self, rng, m, n):
        self.c = list(rng.uniform(-5, 5, n))
        self.lb = [0.0] * n
        self.ub = list(rng.uniform(1, 5, n))
        self.ct = ["C"] * n
        self.A = rng.uniform(-2, 4, (m, n)) * (rng.random((m, n)) < 0.6)
        self.rt = ["L"] * m
        self.rhs = list(rng.uniform(2, 10, m))
        self.rng = [0.0] * m
        self.sense = -1  # maximise

    def sides(self, i):
        t, r = self.rt[i], self.rhs[i]
        return {"L": (-np.inf, r), "G": (r, np.inf), "E": (r, r), "R": (r - self.rng[i], r), "N": (-np.inf, np.inf)}[t]

    def bounds(self):
        """The bounds in force: a binary's within [0, 1]."""
        lo = [min(max(v, 0.0), 1.0) if t == "B" else v for v, t in zip(self.lb, self.ct)]
        up = [min(max(v, 0.0), 1.0) if t == "B" else v for v, t in zip(self.ub, self.ct)]
        return lo, up

    def optimum(self):
        """(feasible, objective) by SciPy's milp, an independent solve of the data."""
        m, n = self.A.shape
        integ = [t != "C" for t in self.ct]
        cons = [LinearConstraint(self.A, [self.sides(i)[0] for i in range(m)], [self.sides(i)[1] for i in range(m)])] if m else []
        r = milp(self.sense * np.array(self.c), constraints=cons, integrality=integ,
                 bounds=self.bounds(), options={"mip_rel_gap": 0})
        return (False, None) if r.status == 2 else (True, self.sense * r.fun)

    def feasible(self, x):
        x = np.array(x)
        lo, up = self.bounds()
        ok = all(lo[j] - TOL <= x[j] <= up[j] + TOL for j in range(len(x)))
        ok &= all(abs(x[j] - round(x[j])) <= 1e-5 for j in range(len(x)) if self.ct[j] != "C")
        act = self.A @ x if len(self.rt) else []
        return ok and all(self.sides(i)[0] - 1e-5 <= act[i] <= self.sides(i)[1] + 1e-5 for i in range(len(self.rt)))

    def build(self):
        """A problem built afresh from the data (the cold solve)."""
        m, n = self.A.shape
        p = quelvo.problem()
        p.setOutputEnabled(False)
        p.controls.miprelstop = 0
        start = [0]
        rows, vals = [], []
        for j in range(n):
            nz = np.nonzero(self.A[:, j])[0]
            rows += list(nz)
            vals += list(self.A[nz, j])
            start.append(len(rows))
        p.loadLP("cold", self.rt, self.rhs, self.rng, self.c, start, None, rows, vals, self.lb, self.ub)
        if any(t != "C" for t in self.ct):
            p.chgColType(list(range(n)), self.ct)
        p.chgObjSense(quelvo.maximize if self.sense == -1 else quelvo.minimize)
        return p


def change(p, d, kind, rng):
    """One change of the kind, made to the problem and to the data alike."""
    m, n = d.A.shape
    i, j = int(rng.integers(max(m, 1))), int(rng.integers(n))
    v = float(np.round(rng.uniform(-5, 10), 3))
    if kind == "cost":
        d.c[j] = v
        p.chgObj([j], [v])
    elif kind == "bound":  # (whole bounds on integer columns: HiGHS's presolve takes fractional ones as they are)
        t = "L" if rng.random() < 0.5 else "U"
        digits = 3 if d.ct[j] == "C" else 0
        if t == "L":
            d.lb[j] = min(d.ub[j], float(np.round(rng.uniform(-3, 1), digits)))
        else:
            d.ub[j] = max(d.lb[j], float(np.round(rng.uniform(0, 6), digits)))
        p.chgBounds([j], [t], [d.lb[j] if t == "L" else d.ub[j]])
    elif kind == "rhs" and m:
        d.rhs[i] = v
        p.chgRHS([i], [v])
    elif kind == "rowtype" and m:
        t = "LGENR"[int(rng.integers(5))]
        if t == "R" and d.rt[i] != "R":
            d.rng[i] = 0.0
        d.rt[i] = t
        p.chgRowType([i], [t])
    elif kind == "range" and m:
        d.rng[i], d.rt[i] = abs(v), "R"
        p.chgRHSRange([i], [abs(v)])
    elif kind == "coef" and m:
        v = 0.0 if rng.random() < 0.3 else v
        d.A[i, j] = v
        p.chgCoef(i, j, v)
    elif kind == "coltype":
        t = "CIB"[int(rng.integers(3))]
        d.ct[j] = t
        if t == "B":
            d.lb[j], d.ub[j] = min(max(d.lb[j], 0.0), 1.0), min(max(d.ub[j], 0.0), 1.0)
        p.chgColType([j], [t])
        if t == "I":  # whole bounds (see "bound")
            d.lb[j], d.ub[j] = float(np.floor(d.lb[j])), float(np.ceil(d.ub[j]))
            p.chgBounds([j, j], ["L", "U"], [d.lb[j], d.ub[j]])
    elif kind == "addcol":
        col = rng.uniform(-2, 4, m) * (rng.random(m) < 0.6)
        nz = np.nonzero(col)[0]
        d.A = np.hstack([d.A, col[:, None]])
        d.c.append(v), d.lb.append(0.0), d.ub.append(3.0), d.ct.append("C")
        p.addCols([v], [0], list(nz), list(col[nz]), [0.0], [3.0])
    elif kind == "addrow":
        row = rng.uniform(-2, 4, n) * (rng.random(n) < 0.6)
        nz = np.nonzero(row)[0]
        t = "LGR"[int(rng.integers(3))]
        rhs, rg = abs(v) + 1, 2.0 * (t == "R")
        d.A = np.vstack([d.A, row[None, :]])
        d.rt.append(t), d.rhs.append(rhs), d.rng.append(rg)
        p.addRows([t], [rhs], [rg], [0], list(nz), list(row[nz]))
    elif kind == "delrow" and m > 1:
        d.A = np.delete(d.A, i, axis=0)
        for a in (d.rt, d.rhs, d.rng):
            del a[i]
        p.delRows([i])
    elif kind == "delcol" and n > 1:
        d.A = np.delete(d.A, j, axis=1)
        for a in (d.c, d.lb, d.ub, d.ct):
            del a[j]
        p.delCols([j])
    elif kind == "sense":
        d.sense = -d.sense
        p.chgObjSense(quelvo.maximize if d.sense == -1 else quelvo.minimize)


def check_against_data(p, d):
    feasible, best = d.optimum()
    status, sol = p.optimize()
    cold = d.build()
    cold_status, cold_sol = cold.optimize()
    if not feasible:
        assert sol == enums.SolStatus.INFEASIBLE and cold_sol == enums.SolStatus.INFEASIBLE
        return
    assert sol == enums.SolStatus.OPTIMAL and cold_sol == enums.SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(best, rel=1e-6, abs=1e-6)
    assert cold.attributes.objval == pytest.approx(p.attributes.objval, rel=1e-6, abs=1e-6)
    assert d.feasible(p.getSolution())


def kept_problem(d):
    p = d.build()
    p.optimize()
    return p


KINDS = ["cost", "bound", "rhs", "rowtype", "range", "coef", "coltype", "addcol", "addrow", "delrow", "delcol", "sense"]


@pytest.mark.parametrize("kind", KINDS)
def test_each_change_then_a_solve_again(kind):
    rng = np.random.default_rng(KINDS.index(kind))
    d = Model(rng, 6, 8)
    p = kept_problem(d)
    for _ in range(6):
        change(p, d, kind, rng)
        check_against_data(p, d)


@pytest.mark.parametrize("seed", range(4))
def test_random_sequences_of_changes(seed):
    rng = np.random.default_rng(100 + seed)
    d = Model(rng, 5, 7)
    p = kept_problem(d)
    for _ in range(25):
        for _ in range(int(rng.integers(1, 4))):  # a few changes between two solves
            change(p, d, KINDS[int(rng.integers(len(KINDS)))], rng)
        check_against_data(p, d)


def test_objective_replaced_with_a_constant():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=3), p.addVariable(ub=3)
    p.addConstraint(x + y <= 4)
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(7)  # y = 3, x = 1
    p.setObjective(2 * x + y + 5, sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(12)  # x = 3, y = 1, and 5
    p.setObjective(x + y - 1, sense=quelvo.minimize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(-1)


def lp(n=30, seed=5):
    rng = np.random.default_rng(seed)
    d = Model(rng, n, n)
    d.c = list(rng.uniform(1, 5, n))
    d.A = np.abs(d.A)
    return d


@pytest.mark.parametrize("same", [
    lambda p, d: p.chgObj([3], [d.c[3]]),
    lambda p, d: p.chgBounds([2], ["U"], [d.ub[2]]),
    lambda p, d: p.chgRHS([1], [d.rhs[1]]),
    lambda p, d: p.chgCoef(0, 0, d.A[0, 0]),
    lambda p, d: None,
], ids=["cost", "bound", "rhs", "coef", "nothing"])
def test_a_change_that_changes_nothing_needs_no_iteration(same):
    d = lp()
    p = kept_problem(d)
    assert p.attributes.simplexiter > 0
    same(p, d)
    p.optimize()
    assert p.attributes.simplexiter == 0
    assert p.attributes.objval == pytest.approx(d.optimum()[1], rel=1e-9)


def test_a_loaded_basis_is_the_start_of_the_kept_model():
    d = lp()
    p = kept_problem(d)
    rows, cols = p.getBasis()
    first = p.attributes.objval
    p.chgObj(list(range(30)), list(np.random.default_rng(1).uniform(1, 5, 30)))
    p.optimize()
    assert p.attributes.simplexiter > 0  # another vertex
    p.chgObj(list(range(30)), d.c)
    p.loadBasis(rows, cols)
    p.optimize()
    assert p.attributes.simplexiter == 0 and p.attributes.objval == pytest.approx(first)


def mip():
    # max 5a + 4b + 3c, 2a + 3b + c <= 5, 4a + b + 2c <= 11, 3a + 4b + 2c <= 8, integers in [0, 3]:
    # optimum 13 at (2, 0, 1) (checked by enumeration below)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    a, b, c = (p.addVariable(vartype=quelvo.integer, ub=3) for _ in range(3))
    p.addConstraint(2 * a + 3 * b + c <= 5)
    p.addConstraint(4 * a + b + 2 * c <= 11)
    p.addConstraint(3 * a + 4 * b + 2 * c <= 8)
    p.setObjective(5 * a + 4 * b + 3 * c, sense=quelvo.maximize)
    return p, (a, b, c)


def best_by_enumeration(ub_a=3):
    pts = [(a, b, c) for a in range(ub_a + 1) for b in range(4) for c in range(4)
           if 2 * a + 3 * b + c <= 5 and 4 * a + b + 2 * c <= 11 and 3 * a + 4 * b + 2 * c <= 8]
    return max(5 * a + 4 * b + 3 * c for a, b, c in pts)


def test_a_mip_starts_from_its_last_solution_and_from_a_loaded_one():
    p, (a, b, c) = mip()
    p.optimize()
    assert p.attributes.objval == pytest.approx(best_by_enumeration()) == 13
    p.controls.presolve = 0
    found = []
    p.addIntsolCallback(lambda prob, data: found.append(prob.getCallbackSolution()))
    # a bound change that leaves the last solution (2, 0, 1) feasible: the search starts from it
    p.chgBounds([b], ["U"], [2])
    p.optimize()
    assert found[0] == pytest.approx([2, 0, 1]) and p.attributes.objval == pytest.approx(13)
    # a loaded solution is the start rather than the last one
    found.clear()
    p.chgBounds([c], ["U"], [2])
    p.loadMipSol([0, 1, 0])
    p.optimize()
    assert found[0] == pytest.approx([0, 1, 0]) and p.attributes.objval == pytest.approx(13)
    # a change that cuts the last solution off: the search finds the new optimum
    p.chgBounds([a], ["U"], [1])
    p.optimize()
    assert p.attributes.objval == pytest.approx(best_by_enumeration(ub_a=1))


def test_controls_reach_the_kept_model():
    d = lp()
    p = kept_problem(d)
    p.chgObj(list(range(30)), list(np.random.default_rng(1).uniform(1, 5, 30)))
    p.controls.lpiterlimit = 0
    status, _ = p.optimize()
    assert status == enums.SolveStatus.STOPPED and p.attributes.stopstatus == enums.StopType.ITERLIMIT
    p.controls.lpiterlimit = 2147483647
    p.optimize("b")  # the barrier on the kept model
    assert p.attributes.bariter > 0
    d.c = list(np.random.default_rng(1).uniform(1, 5, 30))
    assert p.attributes.objval == pytest.approx(d.optimum()[1], rel=1e-7)


# A kept model of 2,000 columns whose costs all change takes a long warm solve; the interrupt stops
# it, and the model is still the changed one for the solve that follows (against one built afresh).
BIG = """
import numpy as np, quelvo
def big(cost=None):
    rng = np.random.default_rng(3)
    n = 2000
    p = quelvo.problem()
    p.setOutputEnabled(False)
    rows = np.concatenate([np.sort(rng.choice(n, 10, replace=False)) for _ in range(n)])
    c = rng.uniform(1, 10, n)
    c = c if cost is None else cost
    p.loadLP("big", ["L"] * n, rng.uniform(10, 100, n), None, c, np.arange(0, 10 * n + 1, 10), None, rows,
             rng.uniform(1, 10, 10 * n), np.zeros(n), rng.uniform(1, 10, n))
    p.chgObjSense(quelvo.maximize)
    return p
p = big()
p.optimize()
cost = np.random.default_rng(4).uniform(-10, 10, 2000)
p.chgObj(list(range(2000)), list(cost))
cold = big(cost)
cold.optimize()
"""


def test_interrupt_during_a_kept_model_solve():
    ns = {}
    exec(BIG, ns)
    p, cold = ns["p"], ns["cold"]
    result = {}
    t = threading.Thread(target=lambda: result.setdefault("r", p.optimize()))
    t.start()
    while t.is_alive():  # until the solve has taken it
        p.interrupt()
        t.join(0.01)
    assert result["r"][0] == enums.SolveStatus.STOPPED and p.attributes.stopstatus == enums.StopType.USER
    p.optimize()
    assert p.attributes.objval == pytest.approx(cold.attributes.objval, rel=1e-9)


def test_ctrl_c_during_a_kept_model_solve(fresh):
    code = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n" + BIG + """
import os, threading
threading.Timer(0.02, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
status, _ = p.optimize()
print(status.name, quelvo.enums.StopType(p.attributes.stopstatus).name)
p.optimize()
print(abs(p.attributes.objval - cold.attributes.objval) <= 1e-9 * abs(cold.attributes.objval))
"""
    out = fresh(code)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["STOPPED", "CTRLC", "True"]


def base():
    # max x + 2y, x + y <= 4, x and y in [0, 3]: 7 at (1, 3)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=3), p.addVariable(ub=3)
    row = p.addConstraint(x + y <= 4)
    p.setObjective(x + 2 * y, sense=quelvo.maximize)
    return p, x, y, row


def semi(p, x, y, row):
    p.chgColType([x], ["S"])  # x = 0 or 2 <= x <= 3: y = 3 leaves x <= 1, so x = 0
    p.chgGlbLimit([x], [2])
    return 6


def quadratic(p, x, y, row):
    p.setObjective(x + 2 * y - x * x, sense=quelvo.maximize)  # y = 3, x = 1/2
    return 6.25


def quadratic_then_kept(p, x, y, row):
    quadratic(p, x, y, row)
    p.optimize()
    p.chgObj([y], [3])  # the maximised quadratic objective is passed negated: so are its costs
    p.optimize()
    assert p.attributes.objval == pytest.approx(9.25)
    p.chgRHS([row], [3])  # y = 3, x = 0
    return 9


def sos(p, x, y, row):
    p.addSOS([x, y], [1, 2], type=1)  # one of x, y nonzero: y = 3
    return 6


def relaxed(p, x, y, row):
    p.chgColType([x], ["I"])
    p.chgRHS([row], [3.5])  # integer x: x = 0 with y = 3 (6) against x = 0.5 in the relaxation (6.5)
    p.lpOptimize()
    assert p.attributes.lpobjval == pytest.approx(6.5)
    return 6


@pytest.mark.parametrize("edit", [semi, quadratic, quadratic_then_kept, sos, relaxed])
def test_changes_the_kept_model_does_not_take_build_it_afresh(edit):
    p, x, y, row = base()
    p.optimize()
    assert p.attributes.objval == pytest.approx(7)
    best = edit(p, x, y, row)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best, abs=1e-6)


def test_a_kept_quadratic_objective_takes_new_terms():
    p, x, y, row = base()
    quadratic(p, x, y, row)
    p.optimize()
    assert p.attributes.objval == pytest.approx(6.25)
    p.chgMQObj([x], [x], [-4.0])  # max x + 2y - 2x^2: y = 3, x = 1/4
    p.optimize()
    assert p.attributes.objval == pytest.approx(6.125) and p.getSolution() == pytest.approx([0.25, 3], abs=1e-6)
    p.chgMQObj([x], [x], [4.0])  # max x + 2y + 2x^2 is not concave: the nonlinear solver's, x = 3, y = 1
    p.optimize()
    assert p.attributes.objval == pytest.approx(23, abs=1e-6)


@pytest.mark.parametrize("flags", ["", "d"])
@pytest.mark.parametrize("s", [1e-10, 1e-12])
def test_a_kept_qp_of_tiny_curvature_keeps_it(s, flags):
    # min s ((x - 3)^2 + (y - 1)^2 + xy/2), x in [0, 10], y in [-5, 5]: by hand, the gradient vanishes at
    # x = 44/15, y = 4/15 (f = 14 s / 15); with x <= 2: x = 2, y = 1/2 (f = 1.75 s); then with 2 s y^2:
    # y = 1/4 (f = 1.875 s). HiGHS leaves out Hessian entries of at most 1e-9 as it takes them: a kept
    # model read back from it was an LP, answered at the vertex (10, 5) or (2, 5).
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=10), p.addVariable(lb=-5, ub=5)
    p.setObjective(s * ((x - 3) ** 2 + (y - 1) ** 2 + 0.5 * x * y))
    p.addConstraint(x + y <= 100)
    steps = [(lambda: None, [44 / 15, 4 / 15], 14 / 15),
             (lambda: p.chgBounds([x], ["U"], [2.0]), [2, 0.5], 1.75),
             (lambda: p.chgMQObj([y], [y], [4 * s]), [2, 0.25], 1.875)]
    for change, point, value in steps:
        change()
        p.optimize(flags)
        assert p.attributes.solstatus == enums.SolStatus.OPTIMAL
        assert p.getSolution() == pytest.approx(point, abs=1e-5)
        assert p.attributes.objval == pytest.approx(value * s, rel=1e-6)


# ---- integer columns with fractional bounds ----------------------------------------------------------------
# min -2 x0 + x1 + 3 x2 - x3 over three rows, x0 and x2 integer. With x1 >= 1.5 and x2 >= 0.5 the optimum is
# -1.75 at (3, 1.5, 1, 0.25) (by hand, and by enumerating x0 and x2 below); HiGHS's MIP solver, handed the
# fractional bound of x2 as it is, ends at -0.75.
FRAC_A = [[3, 0, -2, 0], [2, -3, -1, -1], [2, 1, -1, 2]]
FRAC_B, FRAC_C, FRAC_INT = [7, 2, 7], [-2, 1, 3, -1], [1, 0, 1, 0]


def frac_brute(lb, ub):
    import itertools
    import math
    from scipy.optimize import linprog
    best = math.inf
    ranges = [range(math.ceil(lb[j]), math.floor(ub[j]) + 1) if FRAC_INT[j] else [None] for j in range(4)]
    for vals in itertools.product(*ranges):
        lo, up = list(lb), list(ub)
        for j, v in enumerate(vals):
            if v is not None:
                lo[j] = up[j] = v
        r = linprog(FRAC_C, A_ub=FRAC_A, b_ub=FRAC_B, bounds=list(zip(lo, up)), method="highs")
        if r.status == 0:
            best = min(best, r.fun)
    return best


def frac_problem(lb, ub):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadMIP("frac", ["L"] * 3, FRAC_B, None, FRAC_C, [0, 3, 6, 9, 12], None, [0, 1, 2] * 4,
              [FRAC_A[i][j] for j in range(4) for i in range(3)], lb, ub, ["I", "I"], [0, 2],
              None, None, None, None, None)
    return p


@pytest.mark.parametrize("how", ["loaded", "changed after a solve"])
def test_integer_columns_with_fractional_bounds_reach_the_optimum(how):
    lb, ub = [0, 1.5, 0.5, 0], [3, 3, 3, 3]
    assert frac_brute(lb, ub) == pytest.approx(-1.75)
    if how == "loaded":
        p = frac_problem(lb, ub)
    else:
        p = frac_problem([0] * 4, ub)
        p.optimize()
        p.chgBounds([2, 1], ["L", "L"], [0.5, 1.5])
    assert p.optimize()[1] == enums.SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(-1.75, abs=1e-6)
    assert p.getLB() == [0, 1.5, 0.5, 0]          # the problem keeps the bounds it was given
    # bounds that leave an integer column no integer value: infeasible, never a point
    p.chgBounds([0, 0], ["L", "U"], [0.2, 0.7])
    assert p.optimize()[1] == enums.SolStatus.INFEASIBLE
