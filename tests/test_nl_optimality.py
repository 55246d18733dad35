"""A nonlinear solve reports a local optimum only where the first-order conditions hold at the point
it returns; runs that stall or hit their iteration limit say so. Gradients are recomputed here from
the problem's statement, apart from the solver."""
import math

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus, StopType

UNFINISHED = 6  # qslp_nlpstatus of a solve that ended without a local solution


def solved(p):
    msgs = []
    p.addMessageCallback(lambda prob, data, msg, *rest: msgs.append(msg or ""), None, 0)
    p.nlpOptimize()
    return msgs


def rosenbrock(n, **controls):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.setObjective(quelvo.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    p.nlpSetInitVal(x, [-1.2 if i % 2 == 0 else 1.0 for i in range(n)])
    for k, v in controls.items():
        setattr(p.controls, k, v)

    def grad(v):
        g = [0.0] * n
        for i in range(n - 1):
            a = v[i + 1] - v[i] ** 2
            g[i] += -400 * v[i] * a - 2 * (1 - v[i])
            g[i + 1] += 200 * a
        return max(abs(t) for t in g)
    return p, x, grad


def uphill(**controls):
    # (x - 3)^2 through a user function whose derivative has the wrong sign: no step the solver
    # takes improves the objective, and the point it ends at is not stationary
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-10, ub=10)
    p.setObjective(quelvo.user(lambda a: ((a - 3) ** 2, -2 * (a - 3)), x, derivatives="always"))
    p.nlpSetInitVal([x], [0.0])
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, [x], lambda v: abs(2 * (v[0] - 3))


def test_chained_rosenbrock_reaches_a_stationary_point_before_it_says_optimal():
    p, x, grad = rosenbrock(100)
    solved(p)
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    v = p.getSolution(x)
    assert grad(v) <= 1e-6 * 10          # qslp_opttol relative to max(1, |grad f|), with slack for scale
    assert p.attributes.objval == pytest.approx(0.0, abs=1e-9)   # the minimum: 0 at (1, ..., 1)
    assert max(abs(t - 1) for t in v) <= 1e-4


@pytest.mark.parametrize("make, stop, text", [
    (lambda: rosenbrock(30, qslp_iterlimit=5), StopType.ITERLIMIT, "iteration limit"),
    (lambda: rosenbrock(100, qslp_iterlimit=40, qslp_hessian=0), StopType.ITERLIMIT, "iteration limit"),
    (lambda: uphill(), StopType.NONE, "first-order conditions fail"),
])
def test_stalled_and_limited_runs_are_not_reported_optimal(make, stop, text):
    p, x, grad = make()
    msgs = solved(p)
    assert grad(p.getSolution(x)) > 1e-3           # not a stationary point ...
    assert p.attributes.solstatus == SolStatus.FEASIBLE    # ... so a feasible point, no optimum
    assert p.attributes.solvestatus == SolveStatus.STOPPED
    assert p.getAttrib("qslp_nlpstatus") == UNFINISHED
    assert p.attributes.stopstatus == stop
    assert any(text in m for m in msgs)


def test_solver_controls_read_and_set_by_name():
    p = quelvo.problem()
    assert (p.controls.qslp_iterlimit, p.controls.qslp_opttol, p.controls.qslp_hessian) == (-1, 1e-6, -1)
    p.controls.qslp_iterlimit = 7
    p.controls.qslp_opttol = 1e-8
    p.controls.qslp_hessian = 0
    assert (p.getControl("qslp_iterlimit"), p.getControl("qslp_opttol"), p.getControl("qslp_hessian")) == (7, 1e-8, 0)


@pytest.mark.parametrize("n, model", [(700, -1), (40, 2)])
def test_objective_only_problems_under_bounds_by_the_newton_method(n, model):
    # separable and convex: each column's minimiser of (x - c)^4 + (x - c)^2 over [0, 1] is c clipped
    c = [-1 + 3 * i / (n - 1) for i in range(n)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=1) for _ in range(n)]
    p.setObjective(quelvo.Sum((x[i] - c[i]) ** 4 + (x[i] - c[i]) ** 2 for i in range(n)))
    p.controls.qslp_hessian = model
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    v = p.getSolution(x)
    assert max(abs(v[i] - min(1.0, max(0.0, c[i]))) for i in range(n)) <= 1e-6


def test_newton_method_on_chained_rosenbrock():
    p, x, grad = rosenbrock(30, qslp_hessian=2)
    solved(p)
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert grad(p.getSolution(x)) <= 1e-5
    assert p.attributes.objval == pytest.approx(0.0, abs=1e-9)


# ---- the verdict in both directions, on problems whose optima are known by hand ----------------

def big_cost(n, **controls):
    # sum (x_i - c_i)^4 + 1e8 s with sum x - s <= 1000: the row never binds on [-10, 10]^n, so the
    # optimum is 0 at x = c, s = 0; the large cost of s must hide no column's own residual
    rnd = __import__("random").Random(1)
    c = [rnd.uniform(-2, 2) for _ in range(n)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-10, ub=10) for _ in range(n)]
    s = p.addVariable(lb=0)
    p.addConstraint(quelvo.Sum(x) - s <= 1000)
    p.setObjective(quelvo.Sum((x[i] - c[i]) ** 4 for i in range(n)) + 1e8 * s)
    for k, v in controls.items():
        setattr(p.controls, k, v)
    # |4 d^3| <= 1e-6 puts each column within 0.0063 of c_i
    return p, lambda: (max(abs(a - b) for a, b in zip(p.getSolution(x), c)) <= 0.01
                       and p.getSolution(s) <= 1e-6 and p.attributes.objval <= 1e-6)


def far_optimum(**controls):
    # (x - 1e16)^2 + y^4 is bounded below by 0, its optimum far out at x = 1e16, y = 0
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=0), p.addVariable(lb=-1, ub=1)
    p.setObjective((x - 1e16) ** 2 + y ** 4)
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: p.getSolution(x) == pytest.approx(1e16, rel=1e-9) and abs(p.getSolution(y)) <= 0.01


def dominated(**controls):
    # exp(100 x) + (y - 3)^2 on [1, 2] x [-10, 10]: x = 1, y = 3; the gradient of exp(100 x), about
    # 3e45, must hide no residual of y, and the objective's 2.7e43 at x = 1 no change of (y - 3)^2
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=1, ub=2), p.addVariable(lb=-10, ub=10)
    p.setObjective(quelvo.exp(100 * x) + (y - 3) ** 2)
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: p.getSolution(x) == pytest.approx(1) and p.getSolution(y) == pytest.approx(3, abs=1e-3)


def overflowing(**controls):
    # exp(100 x) + (y - 3)^2 on [-10, 10]^2 from (5, 0), where the gradient is 1e219 and steps
    # overflow exp: the infimum 0 at x = -10, y = 3; any x with 100 exp(100 x) <= 1e-6 passes the
    # first-order test
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)
    p.setObjective(quelvo.exp(100 * x) + (y - 3) ** 2)
    p.nlpSetInitVal([x, y], [5, 0])
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: p.attributes.objval <= 1e-6 and p.getSolution(y) == pytest.approx(3, abs=1e-5)


def tiny(**controls):
    # 1e-10 ((x - 1)^2 + (y - 2)^2) on [-10, 10]^2 from (0, 0): the optimum 0 at (1, 2); at the start
    # every gradient entry is below 1e-6, which judged against a scale of 1 passes for optimal
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)
    p.setObjective(1e-10 * ((x - 1) ** 2 + (y - 2) ** 2))
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: (p.getSolution(x) == pytest.approx(1, abs=1e-3)
                       and p.getSolution(y) == pytest.approx(2, abs=1e-3))


def huge(**controls):
    # the same times 1e10: (1, 2)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)
    p.setObjective(1e10 * ((x - 1) ** 2 + (y - 2) ** 2))
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: (p.getSolution(x) == pytest.approx(1, abs=1e-6)
                       and p.getSolution(y) == pytest.approx(2, abs=1e-6))


def cornered(**controls):
    # exp(100 x) + (y - 3)^2 on [1, 2]^2: both bounds hold, x = 1 (gradient 2.7e45) and y = 2
    # (gradient -2), f = e^100 + 1
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=1, ub=2), p.addVariable(lb=1, ub=2)
    p.setObjective(quelvo.exp(100 * x) + (y - 3) ** 2)
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: (p.getSolution(x) == pytest.approx(1, abs=1e-9) and p.getSolution(y) == pytest.approx(2, abs=1e-5)
                       and p.attributes.objval == pytest.approx(math.exp(100) + 1, rel=1e-9))


def steep(start, **controls):
    # exp(100 x) - x over the free x: 100 exp(100 x) = 1 at x = ln(1/100) / 100; from x = 5 the
    # objective is 1e217, its substituted column's value swallows the terms of a nearer point in
    # rounding, and the steps towards the optimum pass where exp(100 x) overflows
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-quelvo.infinity)
    p.setObjective(quelvo.exp(100 * x) - x)
    p.nlpSetInitVal([x], [start])
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: p.getSolution(x) == pytest.approx(math.log(0.01) / 100, abs=1e-7)


def spread(seed, box=1.0, **controls):
    # max t with |p_i - p_j|^2 >= t for 8 points on the unit circle from a random start: the regular
    # octagon, t = 2 - sqrt(2); its rotations form a curve of optima, its rows' gradients depend on
    # each other there (degenerate multipliers)
    rnd = __import__("random").Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    P = [[p.addVariable(lb=-box, ub=box) for _ in range(2)] for _ in range(8)]
    t = p.addVariable(lb=0, ub=4)
    p.addConstraint([a ** 2 + b ** 2 == 1 for a, b in P])
    p.addConstraint([(P[i][0] - P[j][0]) ** 2 + (P[i][1] - P[j][1]) ** 2 - t >= 0
                     for i in range(8) for j in range(i + 1, 8)])
    p.setObjective(t, sense=quelvo.maximize)
    cols = [v for q in P for v in q]
    p.nlpSetInitVal(cols, [rnd.uniform(-1, 1) for _ in cols])
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: p.attributes.objval == pytest.approx(2 - math.sqrt(2), rel=1e-6)


def on_sphere(seed, **controls):
    # min c'x on the unit sphere from a random start: -|c| at x = -c / |c|
    rnd = __import__("random").Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(3)]
    c = [rnd.uniform(-1, 1) for _ in range(3)]
    p.addConstraint(quelvo.Sum(v ** 2 for v in x) == 1)
    p.setObjective(quelvo.Sum(c[k] * x[k] for k in range(3)))
    p.nlpSetInitVal(x, [rnd.uniform(-1, 1) for _ in range(3)])
    for k, v in controls.items():
        setattr(p.controls, k, v)
    return p, lambda: p.attributes.objval == pytest.approx(-math.sqrt(sum(v * v for v in c)), rel=1e-6)


@pytest.mark.parametrize("make, solves", [
    (lambda: big_cost(5, qslp_hessian=3), True),
    (lambda: big_cost(5), True),
    (lambda: big_cost(250), True),
    (lambda: far_optimum(), True),
    (lambda: far_optimum(qslp_hessian=2), True),
    (lambda: far_optimum(qslp_hessian=3), True),
    (lambda: dominated(), True),
    (lambda: dominated(qslp_hessian=0), True),
    (lambda: dominated(qslp_hessian=2), True),
    (lambda: dominated(qslp_hessian=3), None),
    (lambda: overflowing(), True),
    (lambda: overflowing(qslp_hessian=0), True),
    (lambda: overflowing(qslp_hessian=2), True),
    (lambda: overflowing(qslp_hessian=3), True),
    (lambda: tiny(), True),
    (lambda: tiny(qslp_hessian=0), None),
    (lambda: tiny(qslp_hessian=2), True),
    (lambda: tiny(qslp_hessian=3), True),
    (lambda: huge(), True),
    (lambda: huge(qslp_hessian=0), True),
    (lambda: huge(qslp_hessian=2), True),
    (lambda: huge(qslp_hessian=3), True),
    (lambda: cornered(), True),
    (lambda: cornered(qslp_hessian=0), True),
    (lambda: cornered(qslp_hessian=2), True),
    (lambda: cornered(qslp_hessian=3), None),
    (lambda: steep(5), True),
    (lambda: steep(5, qslp_hessian=0), None),
    (lambda: steep(1, qslp_hessian=2), True),
    (lambda: steep(5, qslp_hessian=2), True),
    (lambda: steep(-100, qslp_hessian=2), True),
    (lambda: steep(5, qslp_hessian=3), True),
    (lambda: spread(9), True),
    (lambda: spread(10), True),
    (lambda: spread(9, qslp_hessian=3), True),
    (lambda: spread(10, qslp_hessian=3), True),
    (lambda: spread(2, box=2, qslp_hessian=0), True),
    (lambda: spread(3, box=2, qslp_hessian=0), True),
    (lambda: spread(2), True),
    (lambda: spread(2, qslp_hessian=3), True),
    (lambda: spread(3, qslp_hessian=3), True),
    (lambda: on_sphere(0, qslp_hessian=0), True),
    (lambda: on_sphere(11, qslp_hessian=0), None),
])
def test_optimal_exactly_where_the_first_order_conditions_hold(make, solves):
    # solves: True, the method must reach the optimum and say OPTIMAL; None, it may stop short, but
    # then says so (never OPTIMAL, UNBOUNDED or INFEASIBLE away from the optimum)
    p, at_optimum = make()
    p.nlpOptimize()
    status = p.attributes.solstatus
    if solves:
        assert status == SolStatus.OPTIMAL
    if status == SolStatus.OPTIMAL:
        assert at_optimum()
    else:
        assert status == SolStatus.FEASIBLE and p.attributes.solvestatus == SolveStatus.STOPPED
