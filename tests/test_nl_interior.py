"""The interior point method of the nonlinear solver (qslp_hessian 3, and the automatic choice for
problems with many nonlinear columns): optima, multipliers and statuses against values worked out
by hand."""
import math

import numpy as np

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType


def entropy(n, b):
    # min sum x log x, sum x = 1, sum a_i x_i = b, a_i = i / (n - 1): x_i = exp(l (a_i - 1)) / Z with
    # l the root of the moment condition (bisection); the multipliers of grad f = y1 + y2 a_i are
    # y2 = l and y1 = 1 - l - log Z
    a = [i / (n - 1) for i in range(n)]

    def moment(lam):
        w = [math.exp(lam * (ai - 1)) for ai in a]
        return math.fsum(wi * ai for wi, ai in zip(w, a)) / math.fsum(w)
    lo, hi = -100.0, 100.0
    for _ in range(200):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if moment(mid) < b else (lo, mid)
    z = math.fsum(math.exp(lo * (ai - 1)) for ai in a)
    xs = [math.exp(lo * (ai - 1)) / z for ai in a]
    return a, xs, math.fsum(v * math.log(v) for v in xs), (1 - lo - math.log(z), lo)


@pytest.mark.parametrize("model", [-1, 3])
def test_maximum_entropy_with_linear_rows_reaches_its_optimum_and_multipliers(model):
    n, b = 2000, 0.3
    a, xs, fstar, (y1, y2) = entropy(n, b)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=1e-12) for _ in range(n)]
    c1 = quelvo.constraint(quelvo.Sum(x) == 1)
    c2 = quelvo.constraint(quelvo.Sum(a[i] * x[i] for i in range(n)) == b)
    p.addConstraint(c1, c2)
    p.setObjective(quelvo.Sum(x[i] * quelvo.log(x[i]) for i in range(n)))
    p.nlpSetInitVal(x, [1.0 / n] * n)
    p.controls.qslp_hessian = model
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(fstar, rel=1e-8)
    v = p.getSolution(x)
    assert max(abs(u - w) for u, w in zip(v, xs)) <= 1e-7
    assert p.getDuals([c1, c2]) == pytest.approx([y1, y2], rel=1e-5, abs=1e-6)


@pytest.mark.parametrize("sense", [quelvo.minimize, quelvo.maximize])
def test_projection_onto_a_ball_by_the_interior_point_method(sense):
    # the nearest point of the unit ball to c (|c| = 3) is c / 3, at squared distance 4; the row's
    # multiplier from grad f = y grad g: 2 (x - c) = y 2 x, y = 1 - 3 = -2 (minimised; the sign flips
    # with the sense)
    c = [2.0, -1.0, 2.0]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in c]
    ball = quelvo.constraint(quelvo.Sum(v ** 2 for v in x) <= 1)
    p.addConstraint(ball)
    s = 1 if sense == quelvo.minimize else -1
    p.setObjective(s * quelvo.Sum((x[i] - c[i]) ** 2 for i in range(3)), sense=sense)
    p.controls.qslp_hessian = 3
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.getSolution(x) == pytest.approx([v / 3 for v in c], abs=1e-7)
    assert p.attributes.objval == pytest.approx(4.0 * s, rel=1e-9)
    assert p.getDuals(ball) == pytest.approx(-2.0 * s, rel=1e-6)


def test_interior_point_iteration_limit_is_not_reported_optimal():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    n = 100
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.setObjective(quelvo.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    p.nlpSetInitVal(x, [-1.2 if i % 2 == 0 else 1.0 for i in range(n)])
    p.controls.qslp_hessian = 3
    p.controls.qslp_iterlimit = 5
    msgs = []
    p.addMessageCallback(lambda prob, data, msg, *rest: msgs.append(msg or ""), None, 0)
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.FEASIBLE
    assert p.attributes.solvestatus == SolveStatus.STOPPED
    assert p.attributes.stopstatus == StopType.ITERLIMIT
    assert any("iteration limit" in m for m in msgs)


LOCALLY_INFEASIBLE = 3  # qslp_nlpstatus


def test_rows_no_point_satisfies_end_locally_infeasible():
    # inside the unit ball every |x_i| <= 1, so sum x <= sqrt(300) < 100: no point meets both rows
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-10, ub=10) for _ in range(300)]
    p.addConstraint(quelvo.Sum(v * v for v in x) <= 1)
    p.addConstraint(quelvo.Sum(x) >= 100)
    p.setObjective(quelvo.Sum(x))
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.INFEASIBLE
    assert p.getAttrib("qslp_nlpstatus") == LOCALLY_INFEASIBLE


def product_row(kind, **controls):
    # x y = 1 (x + y least at x = y = 1: 2) and x y z >= 8 (sum least at 2, 2, 2: 6) on [0, 10]: at
    # the default start 0 the row's gradient vanishes and its linearisation is a constant
    p = quelvo.problem()
    p.setOutputEnabled(False)
    if kind == "xy":
        x = [p.addVariable(lb=0, ub=10) for _ in range(2)]
        p.addConstraint(x[0] * x[1] == 1)
        best = (2.0, [1.0, 1.0])
    else:
        x = [p.addVariable(lb=0, ub=10) for _ in range(3)]
        p.addConstraint(x[0] * x[1] * x[2] >= 8)
        best = (6.0, [2.0] * 3)
    p.setObjective(quelvo.Sum(x))
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, x, best


def dependent_rows(**controls):
    # sum x = 3 twice over (2 sum x = 6): sum x^2 least at x = 1
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-10, ub=10) for _ in range(3)]
    p.addConstraint(quelvo.Sum(x) == 3, 2 * quelvo.Sum(x) == 6)
    p.setObjective(quelvo.Sum(v ** 2 for v in x))
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, x, (3.0, [1.0] * 3)


def scaled_disc(scale, **controls):
    # scale * (-x - y) on the unit disc: (1, 1) / sqrt 2
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(2)]
    p.addConstraint(x[0] * x[0] + x[1] * x[1] <= 1)
    p.setObjective(scale * (-x[0] - x[1]))
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, x, (-scale * math.sqrt(2), [1 / math.sqrt(2)] * 2)


def flat_start(kind):
    # free columns from 0, where the row's gradient vanishes: x y = 1, min x^2 + y^2 (2 at +-(1, 1));
    # x^3 = y^2 + 1, min (x - 2)^2 + y^2 (x = 1 + y^2 / 3 + ..., so 1 at (1, 0))
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(2)]
    if kind == "xy":
        p.addConstraint(x[0] * x[1] == 1)
        p.setObjective(x[0] ** 2 + x[1] ** 2)
        best = (2.0, [1.0, 1.0])
    else:
        p.addConstraint(x[0] ** 3 == x[1] ** 2 + 1)
        p.setObjective((x[0] - 2) ** 2 + x[1] ** 2)
        best = (1.0, [1.0, 0.0])
    p.controls.qslp_hessian = 3
    return p, x, best


@pytest.mark.parametrize("make", [
    lambda: flat_start("xy"),
    lambda: flat_start("cubic"),
    lambda: product_row("xy"),
    lambda: product_row("xyz"),
    lambda: product_row("xy", qslp_hessian=3),
    lambda: product_row("xyz", qslp_hessian=3),
    lambda: product_row("xy", qslp_hessian=0),
    lambda: dependent_rows(qslp_hessian=3),
    lambda: dependent_rows(),
    lambda: scaled_disc(1e12, qslp_hessian=3),
    lambda: scaled_disc(1e12),
])
def test_feasible_problems_reach_their_optima(make):
    p, x, (fstar, xstar) = make()
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(fstar, rel=1e-8)
    assert p.getSolution(x) == pytest.approx(xstar, abs=1e-6)


def test_a_stall_away_from_the_rows_goes_to_a_feasibility_restoration():
    # from (1.253, -0.375) the Newton steps stop where the row is violated; the restoration finds a
    # point on it, and the method ends at the optimum over the curve (brute force along x: the row is
    # quadratic in y)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    p.addConstraint((-0.029 * x + 0.49 * y) * (-0.654 * x + 0.999 * y) + x ** 3 == -0.845)
    p.setObjective((x - 0.553) ** 2 + (y + 0.517) ** 2)
    p.nlpSetInitVal([x, y], [1.253, -0.375])
    p.controls.qslp_hessian = 3
    p.nlpOptimize()
    best = math.inf
    a, b = 0.49 * 0.999, None
    for k in range(200001):
        u = -5 + k * 5e-5
        b, c = (-0.029 * 0.999 - 0.49 * 0.654) * u, 0.029 * 0.654 * u * u + u ** 3 + 0.845
        if b * b - 4 * a * c >= 0:
            for v in ((-b + s * math.sqrt(b * b - 4 * a * c)) / (2 * a) for s in (1, -1)):
                if -5 <= v <= 5:
                    best = min(best, (u - 0.553) ** 2 + (v + 0.517) ** 2)
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(best, rel=1e-6)


@pytest.mark.parametrize("shape, seed", [("circle", None), ("circle", 1), ("disc", 2), ("sphere", 3)])
def test_spreading_points_ends_optimal_with_multipliers_that_hold(shape, seed):
    # max t with |p_i - p_j|^2 >= t for 16 points on the unit circle (the regular 16-gon, t =
    # 4 sin^2(pi / 16)), in the unit disc or on the unit sphere, from a perturbed 16-gon or a random
    # start: at the point returned the multipliers reported satisfy grad t = sum y_i grad row_i + d
    # (d the reduced costs), each row's is 0 away from its bound and each column's 0 unless the
    # column is within 1e-6 of its bound (a point on the disc's edge where it touches the box
    # [-1, 1]^2 may hold its multiplier on the column's bound or on the row)
    npts, dim = 16, 3 if shape == "sphere" else 2
    rnd = __import__("random").Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    P = [[p.addVariable(lb=-1, ub=1) for _ in range(dim)] for _ in range(npts)]
    t = p.addVariable(lb=0, ub=4)
    norm = [quelvo.Sum(v ** 2 for v in q) for q in P]
    own = [quelvo.constraint(e <= 1 if shape == "disc" else e == 1) for e in norm]
    pairs = [(i, j) for i in range(npts) for j in range(i + 1, npts)]
    apart = [quelvo.constraint(quelvo.Sum((P[i][k] - P[j][k]) ** 2 for k in range(dim)) - t >= 0)
             for i, j in pairs]
    p.addConstraint(own, apart)
    p.setObjective(t, sense=quelvo.maximize)
    cols = [v for q in P for v in q]
    if seed is None:
        angle = [2 * math.pi * (i + 0.3 * (i % 3)) / npts for i in range(npts)]
        p.nlpSetInitVal(cols, [f(a) for a in angle for f in (math.cos, math.sin)])
    else:
        p.nlpSetInitVal(cols, [rnd.uniform(-1, 1) for _ in cols])
    p.controls.qslp_hessian = 3
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    if shape == "circle":
        assert p.attributes.objval == pytest.approx(4 * math.sin(math.pi / npts) ** 2, rel=1e-6)
    v = [p.getSolution(q) for q in P]
    y_own, y_apart = p.getDuals(own), p.getDuals(apart)
    grad = [[0.0] * dim for _ in range(npts)]   # grad t - sum y grad row, per point, and for t
    gt = 1.0
    for i in range(npts):
        for k in range(dim):
            grad[i][k] -= y_own[i] * 2 * v[i][k]
    for (i, j), yk in zip(pairs, y_apart):
        for k in range(dim):
            d = 2 * (v[i][k] - v[j][k])
            grad[i][k] -= yk * d
            grad[j][k] += yk * d
        gt += yk
    dj = [p.getRedCosts(q) for q in P]
    assert max(abs(g - d) for row, drow in zip(grad, dj) for g, d in zip(row, drow)) <= 1e-6 and abs(gt) <= 1e-6
    slack = p.getSlacks(own + apart)
    assert max(abs(y * s) for y, s in zip(y_own + y_apart, slack)) <= 1e-6
    off_bounds = [abs(d) for drow, q in zip(dj, v) for d, u in zip(drow, q) if 1 - abs(u) > 1e-6]
    assert max(off_bounds, default=0) <= 1e-6


def test_a_local_verdict_of_infeasibility_is_reported_as_local():
    # x^2 + y^2 <= 1 and x + y >= 3 (x + y is at most sqrt 2 on the disc), by the linearisation
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    p.addConstraint(x * x + y * y <= 1, x + y >= 3)
    p.setObjective(x)
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.INFEASIBLE
    assert p.getAttrib("qslp_nlpstatus") == LOCALLY_INFEASIBLE


def test_a_feasible_qp_with_linear_rows_is_never_called_infeasible():
    # QSCFXM2 of the Maros-Meszaros set (published optimum 27776161.74): the interior point method ends
    # at a verdict of local infeasibility, but its rows are linear and a point meets them with the
    # bounds, so the problem is feasible: the solve ends unfinished, not infeasible
    from test_solve_qp_checked import load, read
    P, q, r, A, rlo, rup, clo, cup = read("QSCFXM2")
    p = load(P, q, A, rlo, rup, clo, cup)
    p.controls.qslp_hessian = 3
    p.nlpOptimize()
    assert p.attributes.solstatus != SolStatus.INFEASIBLE
    assert p.getAttrib("qslp_nlpstatus") != LOCALLY_INFEASIBLE
    if p.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
        x = np.array(p.getSolution())
        assert (A @ x >= rlo - 1e-6 * (1 + np.abs(rlo))).all() and (A @ x <= rup + 1e-6 * (1 + np.abs(rup))).all()
    else:
        assert p.attributes.solvestatus == SolveStatus.STOPPED
