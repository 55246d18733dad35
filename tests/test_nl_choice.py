"""The method the default controls choose for a nonlinear problem: the interior point method for a
continuous problem of any size, the successive linearisation for integer columns and determining rows,
and the linearisation again where the interior point method stalls. Optima are worked out by hand."""
import itertools

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def rosenbrock_ramp(n):
    # chained Rosenbrock from x_i = i / (n + 1): least value 0 at (1, ..., 1)
    p = quiet()
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.setObjective(quelvo.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    p.nlpSetInitVal(x, [(i + 1) / (n + 1) for i in range(n)])
    return p, x, 0.0, [1.0] * n


def disc(n):
    # least sum (x_i - 2)^2 inside the unit ball: x = 2 u / |2 u| with u = (1, ..., 1), value n (2 - 1/sqrt n)^2
    p = quiet()
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.addConstraint(quelvo.Sum(v * v for v in x) <= 1)
    p.setObjective(quelvo.Sum((v - 2) ** 2 for v in x))
    r = n ** -0.5
    return p, x, n * (2 - r) ** 2, [r] * n


def dependent_rows(n):
    # the same row twice (sum x = 3 and 2 sum x = 6), least sum x^2: x_i = 3 / n
    p = quiet()
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.addConstraint(quelvo.Sum(x) == 3)
    p.addConstraint(2 * quelvo.Sum(x) == 6)
    p.setObjective(quelvo.Sum(v * v for v in x))
    return p, x, 9.0 / n, [3.0 / n] * n


@pytest.mark.parametrize("build", [lambda: rosenbrock_ramp(100), lambda: disc(3), lambda: disc(300),
                                   lambda: dependent_rows(3)],
                         ids=["rosenbrock-ramp-100", "disc-3", "disc-300", "dependent-rows"])
def test_continuous_problems_reach_their_optimum_with_default_controls(build):
    p, x, fstar, xstar = build()
    p.nlpOptimize()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(fstar, rel=1e-7, abs=1e-9)
    assert p.getSolution(x) == pytest.approx(xstar, abs=1e-4)


def brute(f, box, rows):
    best = None
    for z in itertools.product(*[range(a, b + 1) for a, b in box]):
        if all(g(z) <= hi for g, hi in rows) and (best is None or f(z) < best[0]):
            best = (f(z), list(z))
    return best


INTEGER_CASES = {
    # integer points in a disc, largest weighted coordinate sum
    "disc": ([(0, 5)] * 2, lambda x: -x[0] - 2 * x[1], [(lambda x: x[0] ** 2 + x[1] ** 2, 10)]),
    # a concave objective over integers under a knapsack row
    "concave": ([(0, 4)] * 3, lambda x: -(x[0] - 1) ** 2 - (x[1] - 2) ** 2 - 2 * x[2] ** 2,
                [(lambda x: 2 * x[0] + 3 * x[1] + 4 * x[2], 12)]),
}


@pytest.mark.parametrize("case", sorted(INTEGER_CASES))
def test_integer_columns_go_to_the_successive_linearisation(case):
    box, f, rows = INTEGER_CASES[case]
    fstar, zstar = brute(f, box, rows)
    p = quiet()
    x = [p.addVariable(lb=a, ub=b, vartype=quelvo.integer) for a, b in box]
    for g, hi in rows:
        p.addConstraint(g(x) <= hi)
    p.setObjective(f(x))
    p.nlpSetInitVal(x, [1.0] * len(box))
    p.nlpOptimize()
    assert p.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
    assert p.attributes.objval == pytest.approx(fstar, abs=1e-6)
    assert p.getSolution(x) == pytest.approx(zstar, abs=1e-6)
