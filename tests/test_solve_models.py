"""Hand-made LP, MIP, QP, SOS and indicator models solved to their known optima
(worked out by hand in the comments, or by brute force in the test)."""
import itertools

import numpy as np
import pytest

import quelvo
from quelvo import enums


def new():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def lin(coefs, xs):
    e = quelvo.expression()
    for c, x in zip(coefs, xs):
        e = e + c * x
    return e


def test_min_lp_solution_duals_slacks_reduced_costs():
    # min x + 2y  s.t.  x + y >= 1, x, y >= 0: x = 1, y = 0, objective 1.
    # dual = d(obj)/d(rhs) = 1; slack = rhs - activity = 0; d_x = 1 - 1 = 0, d_y = 2 - 1 = 1.
    p = new()
    x, y = p.addVariable(), p.addVariable()
    c = p.addConstraint(x + y >= 1)
    p.setObjective(x + 2 * y)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.getSolution() == [1.0, 0.0]
    assert p.getDuals(c) == pytest.approx(1.0)
    assert p.getSlacks(c) == pytest.approx(0.0)
    assert p.getRedCosts() == pytest.approx([0.0, 1.0])
    assert p.attributes.objval == pytest.approx(1.0)


def test_max_lp_solution_duals_slacks_reduced_costs():
    # max 3x + 2y  s.t.  x + y <= 4, x + 3y <= 6: vertices (4,0)=12, (3,1)=11, (0,2)=4.
    # At (4, 0): dual of the tight row 3, of the loose row 0 (slack 6 - 4 = 2);
    # d_x = 3 - 3 = 0, d_y = 2 - 3 = -1.
    p = new()
    x, y = p.addVariable(), p.addVariable()
    r0, r1 = p.addConstraint(x + y <= 4, x + 3 * y <= 6)
    p.setObjective(3 * x + 2 * y, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution([x, y]) == [4.0, 0.0]
    assert p.getDuals() == pytest.approx([3.0, 0.0])
    assert p.getSlacks() == pytest.approx([0.0, 2.0])
    assert p.getRedCosts() == pytest.approx([0.0, -1.0])
    assert p.attributes.objval == pytest.approx(12.0)


def test_knapsack_against_brute_force():
    values, weights, cap = [10, 13, 7, 8, 6, 9], [5, 6, 3, 4, 2, 5], 13
    best = max(sum(v for v, t in zip(values, take) if t)
               for take in itertools.product((0, 1), repeat=len(values))
               if sum(w for w, t in zip(weights, take) if t) <= cap)
    p = new()
    xs = [p.addVariable(vartype=quelvo.binary) for _ in values]
    p.addConstraint(lin(weights, xs) <= cap)
    p.setObjective(lin(values, xs), sense=quelvo.maximize)
    assert p.optimize()[1] == enums.SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(best)
    sol = p.getSolution(xs)
    assert sum(w * round(s) for w, s in zip(weights, sol)) <= cap


def test_integer_program_by_hand():
    # max 5x + 4y  s.t.  6x + 4y <= 24, x + 2y <= 6, x, y integer: LP optimum (3, 1.5) = 21,
    # integer optimum (4, 0) = 20.
    p = new()
    x, y = p.addVariable(vartype=quelvo.integer), p.addVariable(vartype=quelvo.integer)
    p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
    p.setObjective(5 * x + 4 * y, sense=quelvo.maximize)
    p.optimize()
    assert p.getSolution([x, y]) == pytest.approx([4.0, 0.0])
    assert p.attributes.objval == pytest.approx(20.0)
    p.lpOptimize()
    assert p.getSolution([x, y]) == pytest.approx([3.0, 1.5])


def test_convex_qp():
    # min (x - 1)^2 + (y - 2)^2  s.t.  x + y <= 2: projection of (1, 2) onto the half-plane,
    # (0.5, 1.5) with objective 0.5.
    p = new()
    x, y = p.addVariable(lb=-10), p.addVariable(lb=-10)
    p.addConstraint(x + y <= 2)
    p.setObjective((x - 1) ** 2 + (y - 2) ** 2)
    p.optimize()
    assert p.getSolution([x, y]) == pytest.approx([0.5, 1.5], abs=1e-6)
    assert p.attributes.objval == pytest.approx(0.5, abs=1e-6)


def test_sos1_against_brute_force():
    c, w, u, b = [3.0, 5.0, 4.0], [2.0, 4.0, 1.0], [4.0, 4.0, 2.5], 6.0
    best = max(ci * min(ui, b / wi) for ci, wi, ui in zip(c, w, u))   # one variable nonzero
    p = new()
    v = [p.addVariable(ub=ui) for ui in u]
    s = p.addSOS(v, [1, 2, 3], type=1, name="one")
    assert isinstance(s, quelvo.sos) and s.index == 0
    p.addConstraint(lin(w, v) <= b)
    p.setObjective(lin(c, v), sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert sum(1 for val in p.getSolution(v) if abs(val) > 1e-9) <= 1


def test_sos2_against_brute_force():
    c = [4.0, 1.0, 3.0, 8.0]
    # lambda_i + lambda_{i+1} = 1 and i*lambda_i + (i+1)*lambda_{i+1} = 1.5 for an adjacent pair
    best = max(c[i] * (1 - t) + c[i + 1] * t for i in range(3) for t in [1.5 - i] if 0 <= t <= 1)
    p = new()
    lam = [p.addVariable(ub=1) for _ in c]
    p.addSOS(lam, [0, 1, 2, 3], type=2)
    p.addConstraint(lin([1] * 4, lam) == 1, lin([0, 1, 2, 3], lam) == 1.5)
    p.setObjective(lin(c, lam), sense=quelvo.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("sense, best, b_opt", [
    # b = 1 forces x <= 3, b = 0 forces x >= 7, x in [0, 10]:
    (quelvo.minimize, 5.0, 1),     # min x + 5b: b=0 -> 7, b=1 -> 5
    (quelvo.maximize, 10.0, 0),    # max x - 5b: b=0 -> 10, b=1 -> -2
])
def test_indicators(sense, best, b_opt):
    p = new()
    b, x = p.addVariable(vartype=quelvo.binary), p.addVariable(ub=10)
    p.addIndicator((b == 1, x <= 3), (b == 0, x >= 7))
    p.setObjective(x + 5 * b if sense == quelvo.minimize else x - 5 * b, sense=sense)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert round(p.getSolution(b)) == b_opt


def test_semicontinuous_and_semiinteger():
    # min x + y with x semi-continuous {0} or [2.5, 9], y semi-integer {0} or {3..9}, x + y >= 1:
    # candidates x = 2.5 or y = 3; best 2.5.
    p = new()
    x = p.addVariable(vartype=quelvo.semicontinuous, ub=9, threshold=2.5)
    y = p.addVariable(vartype=quelvo.semiinteger, ub=9, threshold=3)
    p.addConstraint(x + y >= 1)
    p.setObjective(x + y)
    p.optimize()
    assert p.attributes.objval == pytest.approx(2.5)


@pytest.mark.parametrize("build, solstatus", [
    (lambda p, x: p.addConstraint(x >= 2, x <= 1), enums.SolStatus.INFEASIBLE),
    (lambda p, x: p.setObjective(x, sense=quelvo.maximize), enums.SolStatus.UNBOUNDED),
    # no column left: the row 0 >= 2
    (lambda p, x: (p.addConstraint(x >= 2), p.delVariable(x)), enums.SolStatus.INFEASIBLE),
])
def test_no_solution_statuses(build, solstatus):
    p = new()
    x = p.addVariable(ub=quelvo.infinity)
    build(p, x)
    assert p.optimize()[1] == solstatus
    with pytest.raises(quelvo.ModelError, match="Solution is not available"):
        p.getSolution()


# Free columns and one row held on both sides (as two rows): feasible at 0, and unbounded along a
# direction d with a.d = 0 and c.d < 0 (given by hand), or bounded (the last: the objective is the
# row's value, least at its lower side -0.5).
FREE_COLUMNS_ONE_ROW = [
    ([-0.3, -0.2, 0.6], [0.7, 0.7, 0.6], -0.5, 0.5, None),  # d = (1, -1, 0): c.d = -0.1
    ([0.8, -1.6, 0.0], [1.0, 1.4, 0.2], 2.5, 3.6, None),  # d = (-1.4, 1, 0): c.d = -2.72
    ([0.1, 0.0, 0.0], [-0.8, 0.8, -0.2], -2.0, -0.7, None),  # d = (-1, -1, 0): c.d = -0.1
    ([0.3, -0.1, 0.0], [-0.2, -0.8, 0.9], -0.1, 1.5, None),  # d = (-4, 1, 0): c.d = -1.3
    ([0.7, 0.7, 0.6], [0.7, 0.7, 0.6], -0.5, 0.5, -0.5),
]


@pytest.mark.parametrize("presolve", [1, 0])
@pytest.mark.parametrize("flags", ["", "d", "p", "b"])
@pytest.mark.parametrize("case", range(len(FREE_COLUMNS_ONE_ROW)))
def test_a_feasible_lp_of_free_columns_is_never_called_infeasible(case, flags, presolve):
    c, a, lo, up, optimum = FREE_COLUMNS_ONE_ROW[case]
    p = new()
    x = [p.addVariable(lb=-quelvo.infinity) for _ in c]
    p.addConstraint(lin(a, x) >= lo)
    p.addConstraint(lin(a, x) <= up)
    p.setObjective(lin(c, x))
    p.controls.presolve = presolve
    if optimum is None:
        assert p.optimize(flags) == (enums.SolveStatus.COMPLETED, enums.SolStatus.UNBOUNDED)
    else:
        assert p.optimize(flags) == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
        assert p.attributes.objval == pytest.approx(optimum, abs=1e-9)


@pytest.mark.parametrize("presolve", [1, 0])
@pytest.mark.parametrize("flags", ["", "b"])
def test_an_unbounded_lp_the_barrier_diverges_on_is_unbounded(flags, presolve):
    # HiGHS's interior point method ends in an error on this LP without presolve; SciPy gives a point
    # of it and a ray of descent (min c.d over the recession cone, |d| <= 1, negative)
    from scipy.optimize import linprog
    inf = np.inf
    c = np.array([0.0, -0.9, -0.3, 0.0, -0.1, -0.5, 1.3, -0.4])
    A = np.array([[-0.8, 0.3, 0.0, 0.0, 0.0, 0.0, 1.0, 0.1], [-0.2, -0.2, 0.0, 0.0, -0.9, 1.0, 0.0, 1.5],
                  [0.0, -1.2, 1.8, 1.6, 0.6, 0.8, -1.3, 0.0], [0.0, -0.2, 0.0, 0.2, -0.8, 0.0, 0.0, -0.4]])
    rlo, rup = np.array([0.7, -1.6, 0.9, -0.4]), np.array([0.7, -0.2, 1.6, 1.1])
    lo = np.array([-inf, -inf, -inf, 0.6, -0.4, -inf, -inf, -inf])
    up = np.array([inf, inf, inf, inf, inf, 0.8, inf, 0.4])
    rows = np.vstack([A[1:], -A[1:]])
    point = linprog(np.zeros(8), A_ub=rows, b_ub=np.concatenate([rup[1:], -rlo[1:]]), A_eq=A[:1], b_eq=rlo[:1],
                    bounds=list(zip(lo, up)), method="highs-ipm", options={"presolve": False})
    ray = linprog(c, A_ub=rows, b_ub=np.zeros(6), A_eq=A[:1], b_eq=[0.0],
                  bounds=[(0 if np.isfinite(a) else -1, 0 if np.isfinite(b) else 1) for a, b in zip(lo, up)],
                  method="highs-ds", options={"presolve": False})
    assert point.status == 0 and ray.status == 0 and ray.fun < -0.1
    p = new()
    x = [p.addVariable(lb=-quelvo.infinity if np.isinf(a) else a, ub=quelvo.infinity if np.isinf(b) else b)
         for a, b in zip(lo, up)]
    p.addConstraint(lin(A[0], x) == rlo[0])
    for i in range(1, 4):
        p.addConstraint(lin(A[i], x) >= rlo[i])
        p.addConstraint(lin(A[i], x) <= rup[i])
    p.setObjective(lin(c, x))
    p.controls.presolve = presolve
    assert p.optimize(flags) == (enums.SolveStatus.COMPLETED, enums.SolStatus.UNBOUNDED)


def test_solve_time_is_per_solve():
    import time
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=quelvo.integer, ub=10) for _ in range(30)]
    p.addConstraint(quelvo.Sum((i % 7 + 1) * v for i, v in enumerate(x)) <= 77)
    p.setObjective(quelvo.Sum((i % 5 + 2) * v for i, v in enumerate(x)), sense=quelvo.maximize)
    times = []
    for _ in range(3):
        start = time.perf_counter()
        p.optimize()
        wall = time.perf_counter() - start
        times.append(p.attributes.solvetime)
        assert 0 <= times[-1] <= wall + 1e-3


@pytest.mark.parametrize("objective, sense, convex, best", [
    (lambda x: sum((v * v for v in x), quelvo.expression()), quelvo.minimize, True, 0),          # diagonal
    # 42 squares maximised over the box: every x at a bound
    (lambda x: sum((v * v for v in x), quelvo.expression()), quelvo.maximize, False, 42),
    (lambda x: -sum((v * v for v in x), quelvo.expression()), quelvo.maximize, True, 0),
    # (x0 - x1)^2 + x2^2 + x3^2: a singular 2x2 block plus a diagonal part
    (lambda x: (x[0] - x[1]) ** 2 + x[2] * x[2] + x[3] * x[3], quelvo.minimize, True, 0),
    # x0^2 + x1^2 + 3 x0 x1: positive diagonal, indefinite block; least at x0 = -x1 = +-1: -1
    (lambda x: x[0] * x[0] + x[1] * x[1] + 3 * x[0] * x[1] + x[2] * x[2], quelvo.minimize, False, -1),
    # many separable blocks, one of them indefinite: x40^2 - |x40| at |x40| = 1/2: -1/4
    (lambda x: sum(((x[i] + x[i + 1]) ** 2 for i in range(0, 40, 2)), quelvo.expression())
     + x[40] * x[41] + x[40] * x[40], quelvo.minimize, False, -0.25),
])
def test_convexity_of_quadratic_objectives(objective, sense, convex, best):
    # Convex objectives go to HiGHS (a QP solve); the others to the nonlinear solver, whose local
    # solutions are the global ones here.
    p = new()
    x = [p.addVariable(lb=-1, ub=1) for _ in range(42)]
    p.setObjective(objective(x), sense=sense)
    assert p.optimize()[1] == enums.SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(best, abs=1e-7)
    used = enums.OptimizeType.QP if convex else enums.OptimizeType.LOCAL
    assert p.attributes.optimizetypeused == used


def unbounded_mip(p, types="II"):
    # min -4x0 - 6x1 - 5x2 + x3 + 2x4: -x0 + 4x1 = 9, 4x1 - 2x2 <= 12, -x0 - 2x1 + 5x2 - 2x4 <= 0,
    # x1 and x4 integer; x3 is free and in no row. (-9, 0, 0, 0, 5) holds (row 2: 9 - 10 <= 0), and
    # x3 going down from there makes the objective as low as wished: unbounded
    p.loadMIP("u", ["E", "L", "L"], [9.0, 12.0, 0.0], None, [-4.0, -6.0, -5.0, 1.0, 2.0], [0, 2, 5, 7, 7, 8], None,
              [0, 2, 0, 1, 2, 1, 2, 2], [-1.0, -1.0, 4.0, 4.0, -2.0, -2.0, 5.0, -2.0],
              [-1e20, -3.0, -3.0, -1e20, -3.0], [10.0, 1e20, 10.0, 1e20, 10.0], list(types), [1, 4])
    a = np.array([[-1, 4, 0, 0, 0], [0, 4, -2, 0, 0], [-1, -2, 5, 0, -2]])
    pt = np.array([-9, 0, 0, 0, 5])
    assert a[0] @ pt == 9 and (a[1:] @ pt <= [12, 0]).all()
    return 3  # the free column


def infeasible_mip(p, types=None):
    # six binaries whose weights no subset sums to 57 (checked below), and a free column y with
    # cost -1 in no row: the relaxation is unbounded, the problem infeasible
    w = [12, 18, 22, 30, 34, 41]
    assert all(sum(c * b for c, b in zip(w, pt)) != 57 for pt in itertools.product((0, 1), repeat=6))
    x = [p.addVariable(vartype=quelvo.binary) for _ in w]
    y = p.addVariable(lb=-quelvo.infinity)
    p.addConstraint(lin(w, x) == 57)
    p.setObjective(x[0] - y)
    return y.index


def resolve_after_change(p, free):
    p.optimize()
    cost = p.getObj(free, free)[0]
    p.chgObj([free], [2 * cost])  # the same status: the free column's cost only doubled


@pytest.mark.parametrize("path", ["fresh", "again", "changed", "search", "mipsearch"])
@pytest.mark.parametrize("build, solstatus, mipstatus", [
    (unbounded_mip, enums.SolStatus.UNBOUNDED, enums.MIPStatus.UNBOUNDED),
    (lambda p: unbounded_mip(p, "CC"), enums.SolStatus.UNBOUNDED, None),  # the same as an LP
    (infeasible_mip, enums.SolStatus.INFEASIBLE, enums.MIPStatus.INFEAS),
], ids=["unbounded", "unbounded-lp", "infeasible"])
def test_a_mip_with_an_unbounded_relaxation_is_decided(build, solstatus, mipstatus, path):
    # HiGHS leaves such a MIP "infeasible or unbounded": a run without the objective decides, the
    # same on every path (a fresh model, the kept one solved again, changed, and the own search)
    p = new()
    free = build(p)
    if path == "again":
        p.optimize()
    elif path == "changed":
        resolve_after_change(p, free)
    elif path == "search":
        p.addOptnodeCallback(lambda prob, data: None, None)
    elif path == "mipsearch":
        p.controls.mipsearch = 1
    assert p.optimize() == (enums.SolveStatus.COMPLETED, solstatus)
    if mipstatus is not None:
        assert p.attributes.mipstatus == mipstatus
    with pytest.raises(quelvo.ModelError, match="Solution is not available"):
        p.getSolution()
