"""Integer columns with non-convex quadratic rows or formula rows: the branch and bound of local solves
finds a point wherever one exists, reports it as a solution found (not optimal, with the warning that it
is local), claims infeasibility only where it is proven, and claims no bound (minus infinity when
minimising, plus infinity when maximising, an infinite gap, as HiGHS reports a MIP without a bound).
Optima and feasibility by hand or by enumeration of the integer points in NumPy."""
import itertools
import math

import numpy as np
import pytest

import quelvo
from quelvo import enums
from quelvo.enums import SolStatus, SolveStatus, StopType

INF = float("inf")


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def with_messages(p):
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg), None)
    return lines


def integer(p, lb, ub):
    return p.addVariable(lb=lb, ub=ub, vartype=quelvo.integer)


# Each model: its columns, and the optimum worked out by hand (the columns' values, the objective).
def both_binaries(p):  # a * b >= 1 forces (1, 1)
    a, b = p.addVariable(vartype=quelvo.binary), p.addVariable(vartype=quelvo.binary)
    p.addConstraint(a * b >= 1)
    p.setObjective(a + b)
    return [a, b], [1, 1], 2


def outside_a_disc(p):  # least x + y with x^2 + y^2 >= 8 on [-3, 3]^2: (-3, -3)
    x, y = integer(p, -3, 3), integer(p, -3, 3)
    p.addConstraint(x * x + y * y >= 8)
    p.setObjective(x + y + 10)
    return [x, y], [-3, -3], 4


def away_from_zero(p):  # x^2 >= 1 leaves -2, -1, 1, 2; (x - 0.3)^2 least at 1
    x = integer(p, -2, 2)
    p.addConstraint(x ** 2 >= 1)
    p.setObjective((x - 0.3) ** 2)
    return [x], [1], 0.49


def exp_of_a_fixed_column(p):  # z = e^0 = 1
    x, z = p.addVariable(lb=0, ub=0), integer(p, 0, 9)
    p.addConstraint(z == quelvo.exp(x))
    p.setObjective(z)
    return [x, z], [0, 1], 1


def square_of_a_fixed_integer(p):  # z = 2^2
    x, z = integer(p, 2, 2), integer(p, 0, 9)
    p.addConstraint(z == x * x)
    return [x, z], [2, 4], 0


def logical(op):
    def build(p):  # x0 = x1 = 1: And, Or and max(x0, 0) are all 1
        x0 = p.addVariable(lb=1, ub=1, vartype=quelvo.binary)
        x1 = p.addVariable(lb=1, ub=1, vartype=quelvo.binary)
        z = p.addVariable(vartype=quelvo.binary)
        p.addConstraint(z == op(x0, x1))
        return [x0, x1, z], [1, 1, 1], 0
    return build


def largest_sine(p):  # z = 2 sin(x) + 1 integer, largest 3 at x = pi / 2
    x, z = p.addVariable(lb=0, ub=3), integer(p, -5, 5)
    p.addConstraint(z == 2 * quelvo.sin(x) + 1)
    p.setObjective(z, sense=quelvo.maximize)
    return [x, z], [math.pi / 2, 3], 3


MODELS = {
    "binary product": both_binaries,
    "outside a disc": outside_a_disc,
    "away from zero": away_from_zero,
    "exp of a fixed column": exp_of_a_fixed_column,
    "square of a fixed integer": square_of_a_fixed_integer,
    "and": logical(lambda a, b: quelvo.And(a, b)),
    "or": logical(lambda a, b: quelvo.Or(a, b)),
    "max with 0": logical(lambda a, b: quelvo.max(a, 0)),
    "largest sine": largest_sine,
}


def solve(p, entry):
    """optimize, nlpOptimize, or optimize with multistart jobs (three random starts beside the model's own)."""
    if entry == "multistart":
        p.msAddPreset(1, 3)
        entry = "optimize"
    getattr(p, entry)()


@pytest.mark.parametrize("entry", ["optimize", "nlpOptimize", "multistart"])
@pytest.mark.parametrize("name", sorted(MODELS))
def test_feasible_integer_models_get_their_point(name, entry):
    p = quiet()
    lines = with_messages(p)
    cols, point, value = MODELS[name](p)
    solve(p, entry)
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
    assert p.attributes.mipstatus == enums.MIPStatus.SOLUTION
    assert p.getSolution(cols) == pytest.approx(point, abs=1e-5)
    assert p.attributes.objval == pytest.approx(value, abs=1e-6)
    maximised = p.attributes.objsense < 0
    assert p.attributes.bestbound == (INF if maximised else -INF)
    assert p.attributes.miprelgap == INF
    assert any("local solution" in ln and "not proven optimal" in ln for ln in lines)


def test_other_entry_points_still_refuse_a_nonlinear_model():
    p = quiet()
    outside_a_disc(p)
    for entry in ("mipOptimize", "lpOptimize"):
        with pytest.raises(quelvo.SolverError):
            getattr(p, entry)()


# ---- random integer models with indefinite quadratic rows, against enumeration ----

def indefinite(r, n):
    while True:
        A = r.integers(-3, 4, size=(n, n))
        Q = A + A.T
        w = np.linalg.eigvalsh(Q)
        if w.min() < -0.5 and w.max() > 0.5:
            return Q


def random_model(seed, n=3, lo=-2, hi=2, rows=2):
    """n integers in [lo, hi], rows indefinite quadratic rows x'Qx + a'x <= b or >= b and a linear
    objective, all of integer data (feasibility exact); the optimum by enumeration (None: infeasible)."""
    r = np.random.default_rng(seed)
    pts = np.array(list(itertools.product(range(lo, hi + 1), repeat=n)), float)
    data, ok = [], np.ones(len(pts), bool)
    for _ in range(rows):
        Q, a = indefinite(r, n), r.integers(-3, 4, size=n)
        act = np.einsum("ij,jk,ik->i", pts, Q, pts) + pts @ a
        ge = bool(r.integers(2))
        b = int(np.quantile(act, r.uniform(0.7, 1.0) if ge else r.uniform(0.0, 0.3)))
        b += int(r.integers(-2, 3))
        data.append((Q, a, ge, b))
        ok &= act >= b if ge else act <= b
    c = r.integers(-5, 6, size=n)
    vals = pts @ c
    best = vals[ok].min() if ok.any() else None
    return data, c, (lo, hi), best


def build_random(data, c, box):
    p = quiet()
    n = len(c)
    x = [integer(p, *box) for _ in range(n)]
    for Q, a, ge, b in data:
        body = quelvo.Sum(int(Q[i, j]) * x[i] * x[j] for i in range(n) for j in range(n) if Q[i, j]) + quelvo.Sum(
            int(a[i]) * x[i] for i in range(n))
        p.addConstraint(body >= b if ge else body <= b)
    p.setObjective(quelvo.Sum(int(c[i]) * x[i] for i in range(n)))
    return p, x


@pytest.mark.parametrize("seed", range(40))
def test_random_indefinite_quadratic_rows_get_a_point_whenever_one_exists(seed):
    data, c, box, best = random_model(seed)
    p, x = build_random(data, c, box)
    p.optimize()
    status = p.attributes.solstatus
    if best is None:
        # no point exists: none reported, and infeasibility only where proven (here every integer
        # point of the box is refused: proven)
        assert status in (SolStatus.INFEASIBLE, SolStatus.NOTFOUND)
        assert p.attributes.mipstatus in (enums.MIPStatus.INFEAS, enums.MIPStatus.NO_SOL_FOUND)
        return
    assert status == SolStatus.FEASIBLE
    assert p.attributes.mipstatus == enums.MIPStatus.SOLUTION
    sol = np.array(p.getSolution(x))
    assert sol == pytest.approx(np.round(sol), abs=1e-9)
    sol = np.round(sol)
    assert all(box[0] <= v <= box[1] for v in sol)
    for Q, a, ge, b in data:
        act = sol @ Q @ sol + a @ sol
        assert act >= b if ge else act <= b
    assert p.attributes.objval == pytest.approx(c @ sol, abs=1e-9)
    assert p.attributes.objval >= best - 1e-9
    assert p.attributes.bestbound == -INF


def test_a_model_without_an_integer_point_is_proven_infeasible():
    # x^2 + y^2 = 3 has no integer solution; every point of the box [-2, 2]^2 is refused
    p = quiet()
    x, y = integer(p, -2, 2), integer(p, -2, 2)
    p.addConstraint(x * x + y * y == 3)
    p.setObjective(x + y)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
    assert p.attributes.mipstatus == enums.MIPStatus.INFEAS


# ---- item 2: no bound from a local search ----

def random_miqp(seed, sense):
    r = np.random.default_rng(1000 + seed)
    n = 4
    A = r.normal(size=(n, n))
    Q = (A + A.T) / 2
    while np.linalg.eigvalsh(sense * Q).min() > -0.5:
        A = r.normal(size=(n, n))
        Q = (A + A.T) / 2
    c = r.normal(size=n) * 2
    w = r.integers(1, 4, size=n)
    pts = np.array(list(itertools.product(range(-2, 3), repeat=n)), float)
    ok = pts @ w <= 3
    vals = 0.5 * np.einsum("ij,jk,ik->i", pts, Q, pts) + pts @ c
    best = vals[ok].min() if sense > 0 else vals[ok].max()
    return Q, c, w, best


def quad(x, Q, c):
    n = len(x)
    return 0.5 * quelvo.Sum(Q[i, j] * x[i] * x[j] for i in range(n) for j in range(n)) + quelvo.Sum(
        c[i] * x[i] for i in range(n))


@pytest.mark.parametrize("sense", [1, -1], ids=["min", "max"])
@pytest.mark.parametrize("seed", range(8))
def test_random_non_convex_miqps_report_a_valid_bound(seed, sense):
    Q, c, w, best = random_miqp(seed, sense)
    p = quiet()
    x = [integer(p, -2, 2) for _ in range(len(c))]
    p.addConstraint(quelvo.Sum(int(w[i]) * x[i] for i in range(len(c))) <= 3)
    p.setObjective(quad(x, Q, c), sense=quelvo.minimize if sense > 0 else quelvo.maximize)
    p.optimize()
    assert p.attributes.solstatus == SolStatus.FEASIBLE
    v, bound = p.attributes.objval, p.attributes.bestbound
    sol = np.array(p.getSolution(x))
    assert v == pytest.approx(0.5 * sol @ Q @ sol + c @ sol, abs=1e-9)
    assert sense * v >= sense * best - 1e-9
    assert sense * bound <= sense * best  # a valid bound: here none is claimed
    assert bound == -sense * INF
    assert p.attributes.miprelgap == INF


def test_a_continuous_non_convex_answer_claims_no_bound():
    # min x y on [-1, 2]^2 with x + y >= 0.5 (local answers; the least value -2 at (-1, 2) or (2, -1))
    p = quiet()
    x, y = p.addVariable(lb=-1, ub=2), p.addVariable(lb=-1, ub=2)
    p.addConstraint(x + y >= 0.5)
    p.addConstraint(x * x + y * y <= 5)
    p.setObjective(x * y)
    p.optimize()
    assert p.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
    assert p.attributes.objval >= -2 - 1e-6
    assert p.attributes.bestbound == -INF
    assert p.attributes.miprelgap == INF


def test_a_proven_optimum_is_its_own_bound():
    # cone rows over binaries: outer approximation proves the optimum (two corners of the unit square
    # chosen from two centres on a line: the least radius 0.5 by hand)
    p = quiet()
    d = p.addVariable(lb=0)
    centre = [p.addVariable(lb=0, ub=1) for _ in range(2)]
    for a in (0.0, 1.0):
        z = [p.addVariable(vartype=quelvo.binary) for _ in range(2)]
        p.addConstraint(quelvo.Sum(z) == 1)
        for f in range(2):
            s, r = p.addVariable(), p.addVariable(lb=-quelvo.infinity)
            p.addConstraint(s == d + 2 * (1 - z[f]), r == a - centre[f])
            p.addConstraint(r ** 2 <= s ** 2)
    p.setObjective(d)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(0, abs=1e-6)
    assert p.attributes.bestbound == p.attributes.objval
    assert p.attributes.miprelgap == 0


# ---- limits, callbacks ----

def no_integer_point(p, n, r):
    """n integers in [-r, r] and w in [0, 0.9] with sum x_i^2 = 7.5 + w / 2: no integer point meets the
    row (the sum of squares is an integer in [7.5, 7.95]), every relaxation does, and the relaxations
    of boxes far from the row find no point: a search that ends without a point and without a proof."""
    x = [integer(p, -r, r) for _ in range(n)]
    w = p.addVariable(lb=0, ub=0.9)
    p.addConstraint(quelvo.Sum(v * v for v in x) == 7.5 + 0.5 * w)
    p.setObjective(quelvo.Sum(x) + w)
    return x


def assert_no_point(p, stop):
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.STOPPED, SolStatus.NOTFOUND)
    assert p.attributes.mipstatus == enums.MIPStatus.NO_SOL_FOUND
    assert p.attributes.stopstatus == stop
    assert p.attributes.bestbound == -INF
    assert p.attributes.miprelgap == INF
    with pytest.raises(quelvo.ModelError, match="Solution is not available"):
        p.getSolution()


@pytest.mark.parametrize("entry", ["optimize", "nlpOptimize"])
def test_a_search_without_a_point_or_a_proof_ends_with_no_solution_found(entry):
    p = quiet()
    lines = with_messages(p)
    no_integer_point(p, 3, 4)
    getattr(p, entry)()
    assert_no_point(p, StopType.NONE)
    assert any("no solution" in ln and "not proven infeasible" in ln for ln in lines)


@pytest.mark.parametrize("entry", ["optimize", "nlpOptimize"])
@pytest.mark.parametrize("control, value, stop", [("maxnodes", 40, StopType.NODELIMIT),
                                                  ("timelimit", 0.2, StopType.TIMELIMIT)])
def test_a_limit_stops_the_search(control, value, stop, entry):
    p = quiet()
    no_integer_point(p, 6, 10)
    setattr(p.controls, control, value)
    getattr(p, entry)()
    assert_no_point(p, stop)
    if control == "maxnodes":
        assert p.attributes.nodes == value


def test_an_interrupt_from_a_callback_stops_the_search():
    p = quiet()
    no_integer_point(p, 6, 10)
    begun = [0]

    def iteration(q, data):
        begun[0] += 1
        if begun[0] == 300:
            q.interrupt()

    p.addSlpIterStartCallback(iteration)
    p.optimize()
    assert begun[0] >= 300
    assert_no_point(p, StopType.USER)


def test_the_node_limit_keeps_the_point_found():
    p = quiet()
    cols, point, value = outside_a_disc(p)
    p.controls.maxnodes = 1
    p.optimize()
    assert p.attributes.solstatus == SolStatus.FEASIBLE
    sol = p.getSolution(cols)
    assert sol[0] ** 2 + sol[1] ** 2 >= 8
    assert p.attributes.bestbound == -INF
    assert p.attributes.miprelgap == INF


def test_a_gap_stop_does_not_end_a_search_without_a_bound():
    p = quiet()
    x, point, value = outside_a_disc(p)
    p.controls.miprelstop = 0.5
    p.optimize()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
    assert p.attributes.objval == pytest.approx(value)
    assert p.attributes.bestbound == -INF
    assert p.attributes.miprelgap == INF


def test_integer_solutions_are_shown_to_their_callback():
    p = quiet()
    cols, point, value = outside_a_disc(p)
    seen = []
    p.addSlpIntSolCallback(lambda q, d: seen.append(q.getCallbackSolution(cols)), None)
    p.optimize()
    assert seen
    for s in seen:  # every point shown is integral and feasible
        assert s == pytest.approx(np.round(s), abs=1e-9)
        assert s[0] ** 2 + s[1] ** 2 >= 8 - 1e-9
    assert seen[-1] == pytest.approx(point)
    assert p.attributes.bestbound == -INF


# every callback kind of the nonlinear solver registered (each doing nothing): the same point and report
CALLBACKS = {
    "SlpIterStart": lambda q, d: None,
    "SlpIterEnd": lambda q, d: None,
    "SlpIterVar": lambda q, d, col: 0,
    "SlpConstruct": lambda q, d: 0,
    "SlpIntSol": lambda q, d: None,
    "SlpPreUpdateLinearization": lambda q, d, when: 0,
    "NlpCoefEvalError": lambda q, d, row, col: 0,
    "Message": lambda q, d, msg, msgtype: None,
}


@pytest.mark.parametrize("entry", ["optimize", "nlpOptimize"])
@pytest.mark.parametrize("kind", sorted(CALLBACKS))
def test_registered_callbacks_leave_the_report_as_it_is(kind, entry):
    p = quiet()
    cols, point, value = outside_a_disc(p)
    getattr(p, f"add{kind}Callback")(CALLBACKS[kind], None)
    getattr(p, entry)()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
    assert p.getSolution(cols) == pytest.approx(point)
    assert p.attributes.bestbound == -INF
    assert p.attributes.miprelgap == INF


@pytest.mark.parametrize("sense", [quelvo.minimize, quelvo.maximize], ids=["min", "max"])
def test_a_mip_stopped_before_a_bound_reads_no_gap_in_either_sense(sense):
    # HiGHS's own path, stopped at once: no point, no bound, no gap (the local answers above read alike)
    r = np.random.default_rng(1)
    p = quiet()
    n = 40
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    w, v = r.integers(10, 100, n), r.integers(10, 100, n)
    p.addConstraint(quelvo.Sum(int(w[i]) * x[i] for i in range(n)) <= int(w.sum() // 2))
    p.setObjective(quelvo.Sum(int(v[i]) * x[i] for i in range(n)), sense=sense)
    p.controls.timelimit = 0
    p.optimize()
    assert p.attributes.solstatus == SolStatus.NOTFOUND
    assert p.attributes.bestbound == (-INF if sense == quelvo.minimize else INF)
    assert p.attributes.miprelgap == INF



def test_convex_rows_prove_a_large_box_infeasible():
    # x + y >= 1 and x^2 + y^2 <= 0.5 meet at (0.5, 0.5) alone, no integer point; the box [-50, 50]^2 is
    # too large to evaluate point by point, but each relaxation is a convex set: its verdict is a proof
    p = quiet()
    x, y = integer(p, -50, 50), integer(p, -50, 50)
    p.addConstraint(x + y >= 1)
    p.addConstraint(x * x + y * y <= 0.5)
    p.setObjective(x * y)  # not convex: the search, not outer approximation
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
    assert p.attributes.mipstatus == enums.MIPStatus.INFEAS
