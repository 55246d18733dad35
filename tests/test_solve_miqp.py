"""Mixed-integer quadratic problems. Convex ones (a positive semidefinite objective minimised or a
negative semidefinite one maximised, convex quadratic rows) over integer, binary, semi-continuous and
SOS columns are solved to proven optimality; where the library cannot prove an optimum (a non-convex
objective over integer columns) the local search's point is reported as a solution found, not as
optimal, with a message that says so. Optima by enumeration in NumPy (continuous parts by SciPy's
bounded least squares, exact for a box)."""
import itertools

import numpy as np
import pytest
from scipy.optimize import lsq_linear

import quelvo
from quelvo import enums
from quelvo.enums import SolStatus, SolveStatus


def grid(box, n):
    return np.array(list(itertools.product(range(box[0], box[1] + 1), repeat=n)), float)


def quad_objective(x, Q, c):
    n = len(x)
    return 0.5 * quelvo.Sum(Q[i, j] * x[i] * x[j] for i in range(n) for j in range(n)) + quelvo.Sum(
        c[i] * x[i] for i in range(n))


def with_messages(p):
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg), None)
    return lines


# seeds of an indefinite form over four integers in [-2, 2] whose older local search ended away from the optimum
@pytest.mark.parametrize("seed", [100, 107])
def test_a_local_search_over_integers_is_not_reported_optimal(seed):
    r = np.random.default_rng(seed)
    A = r.normal(size=(4, 4))
    Q = (A + A.T) / 2
    c = r.normal(size=4) * 2
    assert np.linalg.eigvalsh(Q).min() < -1  # not convex
    pts = grid((-2, 2), 4)
    values = 0.5 * np.einsum("ij,jk,ik->i", pts, Q, pts) + pts @ c
    best = values.min()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    lines = with_messages(p)
    x = [p.addVariable(lb=-2, ub=2, vartype=quelvo.integer) for _ in range(4)]
    p.setObjective(quad_objective(x, Q, c))
    status = p.optimize()
    assert status == (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
    assert p.attributes.mipstatus == enums.MIPStatus.SOLUTION
    v = p.attributes.objval
    sol = np.array(p.getSolution(x))
    assert sol == pytest.approx(np.round(sol), abs=1e-9)
    assert v == pytest.approx(0.5 * sol @ Q @ sol + c @ sol, abs=1e-9)
    assert v >= best - 1e-9  # a point of the problem (here the search's end is the optimum, unproven)
    assert p.attributes.bestbound == -np.inf  # no bound claimed
    assert any("local solution" in ln and "not proven optimal" in ln for ln in lines)


@pytest.mark.parametrize("solve", ["nlpOptimize", "optimize"])
def test_a_linear_objective_over_a_disc_is_proven_optimal(solve):
    # a linear objective over integers in a disc: the nonlinear solver's outer approximation
    # (nlpOptimize) and the search (optimize) both prove its optimum
    p = quelvo.problem()
    p.setOutputEnabled(False)
    lines = with_messages(p)
    x = [p.addVariable(lb=0, ub=5, vartype=quelvo.integer) for _ in range(2)]
    p.addConstraint(x[0] ** 2 + x[1] ** 2 <= 10)
    p.setObjective(-x[0] - 2 * x[1])
    getattr(p, solve)()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
    pts = grid((0, 5), 2)
    ok = pts[(pts ** 2).sum(1) <= 10]
    assert p.attributes.objval == pytest.approx((-ok[:, 0] - 2 * ok[:, 1]).min(), abs=1e-9)
    assert not any("local solution" in ln for ln in lines)


def psd(r, n, shift=0.3):
    A = r.normal(size=(n, n))
    return A @ A.T + shift * np.eye(n)


def values(pts, Q, c):
    return 0.5 * np.einsum("ij,jk,ik->i", pts, Q, pts) + pts @ c


def solved(p, sense_optimum, x, check):
    """The statuses of a proven optimum, its value against the enumeration's, recomputed from the
    point, and a bound no better than the optimum."""
    status = p.optimize()
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
    v = p.attributes.objval
    assert v == pytest.approx(sense_optimum, rel=1e-6, abs=1e-6)
    sol = np.array(p.getSolution(x))
    assert check(sol) == pytest.approx(v, rel=1e-7, abs=1e-7)
    return sol


def new_problem():
    # the search proves the optimum to 1e-9 relative (by default to miprelstop 1e-4, as for a MIP)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 1e-9
    return p


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("sense", ["min", "max"])
def test_integers_in_a_box_against_all_points(seed, sense):
    # six integers in [-3, 3] with Sum(x) <= 2: every one of the 7^6 points
    r = np.random.default_rng(seed)
    Q = psd(r, 6, 0.5)
    c = r.normal(size=6) * 4
    pts = grid((-3, 3), 6)
    pts = pts[pts.sum(1) <= 2]
    f = values(pts, Q, c)
    sign = 1 if sense == "min" else -1
    p = new_problem()
    x = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(6)]
    p.addConstraint(quelvo.Sum(x) <= 2)
    p.setObjective(quad_objective(x, sign * Q, sign * c), sense=quelvo.minimize if sense == "min" else quelvo.maximize)
    sol = solved(p, sign * f.min(), x, lambda z: sign * (0.5 * z @ Q @ z + c @ z))
    assert sol == pytest.approx(np.round(sol), abs=1e-6)
    bound = p.attributes.bestbound
    assert sign * bound <= sign * (sign * f.min()) + 1e-6 * (1 + abs(f.min()))


@pytest.mark.parametrize("seed", range(3))
def test_binaries_under_a_knapsack_row(seed):
    r = np.random.default_rng(10 + seed)
    n = 12
    Q = psd(r, n, 0.1)
    c = -r.uniform(1, 6, size=n)
    w = r.integers(1, 6, size=n)
    pts = grid((0, 1), n)
    pts = pts[pts @ w <= 12]
    p = new_problem()
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    p.addConstraint(quelvo.Sum(float(w[i]) * x[i] for i in range(n)) <= 12)
    p.setObjective(quad_objective(x, Q, c))
    solved(p, values(pts, Q, c).min(), x, lambda z: 0.5 * z @ Q @ z + c @ z)


def box_qp(Q, b, lo, up):
    """min 1/2 y'Qy + b'y over lo <= y <= up (Q positive definite): bounded least squares."""
    L = np.linalg.cholesky(Q)
    res = lsq_linear(L.T, -np.linalg.solve(L, b), bounds=(lo, up), method="bvls", tol=1e-14)
    y = res.x
    return 0.5 * y @ Q @ y + b @ y


@pytest.mark.parametrize("seed", range(3))
def test_semicontinuous_and_integer_columns(seed):
    # two integers in [-2, 2] and three semi-continuous columns, each 0 or within [1, 3], coupled
    # by a dense form: every integer point and on/off pattern, the continuous part exactly
    r = np.random.default_rng(20 + seed)
    Q = psd(r, 5, 0.5)
    c = r.normal(size=5) * 3
    c[2:] -= 4  # the continuous columns worth switching on
    best = np.inf
    for xi in itertools.product(range(-2, 3), repeat=2):
        xi = np.array(xi, float)
        for on in itertools.product([0, 1], repeat=3):
            on = np.array(on)
            v = 0.5 * xi @ Q[:2, :2] @ xi + c[:2] @ xi
            k = np.flatnonzero(on)
            if len(k):
                idx = 2 + k
                b = c[idx] + Q[np.ix_(idx, [0, 1])] @ xi
                v += box_qp(Q[np.ix_(idx, idx)], b, np.ones(len(k)), 3 * np.ones(len(k)))
            best = min(best, v)
    p = new_problem()
    x = [p.addVariable(lb=-2, ub=2, vartype=quelvo.integer) for _ in range(2)]
    x += [p.addVariable(vartype=quelvo.semicontinuous, lb=0, ub=3, threshold=1) for _ in range(3)]
    p.setObjective(quad_objective(x, Q, c))
    sol = solved(p, best, x, lambda z: 0.5 * z @ Q @ z + c @ z)
    for v in sol[2:]:
        assert v <= 1e-9 or 1 - 1e-9 <= v <= 3 + 1e-9


def test_sos1_columns():
    # four columns in [0, 2], at most one of them nonzero (SOS1): the best single column
    Q = np.array([[2.0, 0.5, 0.2, 0.1], [0.5, 1.0, 0.3, 0.0], [0.2, 0.3, 3.0, 0.4], [0.1, 0.0, 0.4, 0.5]])
    c = np.array([-3.0, -1.5, -7.0, -0.8])
    cands = [0.0] + [min(2.0, max(0.0, -c[k] / Q[k, k])) for k in range(4)]
    best = min([0.0] + [0.5 * Q[k, k] * cands[k + 1] ** 2 + c[k] * cands[k + 1] for k in range(4)])
    p = new_problem()
    x = [p.addVariable(lb=0, ub=2) for _ in range(4)]
    p.addSOS(x, [1, 2, 3, 4], type=1)
    p.setObjective(quad_objective(x, Q, c))
    sol = solved(p, best, x, lambda z: 0.5 * z @ Q @ z + c @ z)
    assert np.count_nonzero(np.abs(sol) > 1e-9) <= 1


QUAD_ROWS = {
    # name: the rows over four integers in [-3, 3], each as (a function of the points, the side)
    "disc": [(lambda z: (z ** 2).sum(1), "<=", 10)],
    "ellipse with a linear part": [(lambda z: z[:, 0] ** 2 + 2 * z[:, 1] ** 2 + z[:, 0] * z[:, 1] + z[:, 2], "<=", 6)],
    "concave above": [(lambda z: -(z[:, 0] - z[:, 3]) ** 2 - z[:, 2] ** 2, ">=", -5)],
}


def quad_row_expr(name, x):
    if name == "disc":
        return [quelvo.Sum(v ** 2 for v in x) <= 10]
    if name == "ellipse with a linear part":
        return [x[0] ** 2 + 2 * x[1] ** 2 + x[0] * x[1] + x[2] <= 6]
    return [-(x[0] - x[3]) ** 2 - x[2] ** 2 >= -5]


@pytest.mark.parametrize("name", sorted(QUAD_ROWS))
@pytest.mark.parametrize("seed", range(2))
def test_convex_quadratic_rows(name, seed):
    r = np.random.default_rng(30 + seed)
    Q = psd(r, 4, 0.2)
    c = r.normal(size=4) * 6
    pts = grid((-3, 3), 4)
    ok = np.ones(len(pts), bool)
    for g, op, side in QUAD_ROWS[name]:
        ok &= g(pts) <= side + 1e-9 if op == "<=" else g(pts) >= side - 1e-9
    pts = pts[ok]
    p = new_problem()
    x = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(4)]
    for con in quad_row_expr(name, x):
        p.addConstraint(con)
    p.setObjective(quad_objective(x, Q, c))
    sol = solved(p, values(pts, Q, c).min(), x, lambda z: 0.5 * z @ Q @ z + c @ z)
    for g, op, side in QUAD_ROWS[name]:
        v = g(sol[None, :])[0]
        assert v <= side + 1e-6 if op == "<=" else v >= side - 1e-6
    # the rows' slacks with their quadratic parts
    slack = p.getSlack(p.getConstraint()[0])
    g, op, side = QUAD_ROWS[name][0]
    assert slack == pytest.approx(side - g(sol[None, :])[0], abs=1e-6)


def enumerated_box_problem(seed):
    r = np.random.default_rng(seed)
    Q = psd(r, 6, 0.5)
    c = r.normal(size=6) * 4
    pts = grid((-3, 3), 6)
    pts = pts[pts.sum(1) <= 2]
    p = new_problem()
    x = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(6)]
    p.addConstraint(quelvo.Sum(x) <= 2)
    p.setObjective(quad_objective(x, Q, c))
    return p, x, values(pts, Q, c).min(), Q, c


@pytest.mark.parametrize("seed", [3, 12])
def test_a_node_limit_stops_with_a_valid_bound(seed):
    # stopped after two nodes as a MIP is: the point (if any) no better than the optimum, the bound no
    # worse than it
    p, x, best, Q, c = enumerated_box_problem(seed)
    p.controls.maxnodes = 2
    status = p.optimize()
    assert status[0] == SolveStatus.STOPPED
    assert p.attributes.bestbound <= best + 1e-7 * (1 + abs(best))
    if status[1] == SolStatus.FEASIBLE:
        assert p.attributes.mipstatus == enums.MIPStatus.SOLUTION
        sol = np.array(p.getSolution(x))
        assert p.attributes.objval == pytest.approx(0.5 * sol @ Q @ sol + c @ sol, abs=1e-7)
        assert p.attributes.objval >= best - 1e-7


def test_node_callbacks_see_and_narrow_the_nodes():
    # an optnode callback narrows the root (x0 <= -1, for its whole subtree): the optimum over those points
    p, x, best, Q, c = enumerated_box_problem(7)
    pts = grid((-3, 3), 6)
    pts = pts[(pts.sum(1) <= 2) & (pts[:, 0] <= -1)]
    seen = []

    def optnode(prob, data):
        if not seen:
            prob.chgBounds([0], ["U"], [-1])
        seen.append(1)

    p.addOptnodeCallback(optnode, None)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert seen
    assert p.attributes.objval == pytest.approx(values(pts, Q, c).min(), rel=1e-6)
    assert p.getSolution(x[0]) <= -1 + 1e-9
