"""The interior point method of the nonlinear solver (qslp_hessian 3, and the automatic choice for
problems with many nonlinear columns): optima, multipliers and statuses against values worked out
by hand."""
import math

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
