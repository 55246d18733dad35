"""The nonlinear solver with exact second derivatives (qslp_hessian 2): the sparse Hessian of the Lagrangian in the subproblems, made positive definite
where it is not, and exact Hessian products in the Newton method. Optima are known by hand or
published (Hock-Schittkowski)."""
import math

import pytest

import quelvo
from quelvo.enums import SolStatus


def hs071(p):
    x = [p.addVariable(lb=1, ub=5) for _ in range(4)]
    p.addConstraint(x[0] * x[1] * x[2] * x[3] >= 25)
    p.addConstraint(x[0] ** 2 + x[1] ** 2 + x[2] ** 2 + x[3] ** 2 == 40)
    p.setObjective(x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2])
    return x, [1, 5, 5, 1], 17.0140172891


def disc(p):
    # the point (3, 4) projected onto the unit disc: (0.6, 0.8)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(2)]
    p.addConstraint(x[0] ** 2 + x[1] ** 2 <= 1)
    p.setObjective((x[0] - 3) ** 2 + (x[1] - 4) ** 2)
    return x, [0, 0], 16.0


def saddle(p):
    # -x y is indefinite, positive along the row x + y = 2: the minimum -1 at (1, 1)
    x = [p.addVariable(lb=-10, ub=10) for _ in range(2)]
    p.addConstraint(x[0] + x[1] == 2)
    p.setObjective(-x[0] * x[1] + 0 * quelvo.exp(x[0]))
    return x, [0.5, 1.5], -1.0


def logs(p):
    # max sum log(x_i) on the simplex scaled to 6: x_i = 2, each user term with its own derivative
    x = [p.addVariable(lb=1e-6) for _ in range(3)]
    p.addConstraint(quelvo.Sum(x) == 6)
    f = quelvo.user(lambda a: (-math.log(a), -1 / a), x[0], derivatives="always")
    p.setObjective(f - quelvo.log(x[1]) - quelvo.log(x[2]))
    return x, [1, 2, 3], -3 * math.log(2)


@pytest.mark.parametrize("build", [hs071, disc, saddle, logs])
def test_exact_hessian_in_the_subproblems_reaches_the_optimum(build):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, x0, fstar = build(p)
    p.nlpSetInitVal(x, x0)
    p.controls.qslp_hessian = 2
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(fstar, rel=1e-7, abs=1e-8)


def test_exact_hessian_steps_are_newton_steps():
    # min sum exp(x_i) - a_i x_i with sum x_i = S: exp(x_i) = a_i + 1 at the optimum (multiplier 1); the
    # exact model converges in a few steps where linear steps take dozens
    n = 200
    a = [1 + i / n for i in range(n)]
    xs = [math.log(ai + 1) for ai in a]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.addConstraint(quelvo.Sum(x) == math.fsum(xs))
    p.setObjective(quelvo.Sum(quelvo.exp(x[i]) - a[i] * x[i] for i in range(n)))
    p.nlpSetInitVal(x, [math.fsum(xs) / n] * n)
    p.controls.qslp_hessian = 2
    p.controls.qslp_iterlimit = 20
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(math.fsum(ai + 1 - ai * v for ai, v in zip(a, xs)), rel=1e-9)
    v = p.getSolution(x)
    assert max(abs(s - t) for s, t in zip(v, xs)) <= 1e-5


def test_curvature_of_the_rows_comes_with_their_multipliers():
    # max mu'x on the ellipsoid sum d_i x_i^2 <= 1: x_i = mu_i / (2 l d_i), l = sqrt(sum mu_i^2 / d_i) / 2; the
    # objective is linear, so all the curvature is the row's times its multiplier
    n = 50
    mu = [1 + (i % 7) / 7 for i in range(n)]
    d = [0.5 + (i % 5) / 5 for i in range(n)]
    lam = 0.5 * math.sqrt(math.fsum(m * m / di for m, di in zip(mu, d)))
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.addConstraint(quelvo.Sum(d[i] * x[i] ** 2 for i in range(n)) <= 1)
    p.setObjective(quelvo.Sum(mu[i] * x[i] for i in range(n)), sense=quelvo.maximize)
    p.controls.qslp_hessian = 2
    p.controls.qslp_iterlimit = 25  # linear steps take about 60
    p.nlpOptimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(math.fsum(m * m / (2 * lam * di) for m, di in zip(mu, d)), rel=1e-8)
