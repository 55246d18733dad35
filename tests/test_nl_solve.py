"""The nonlinear solver reaches known optima: cone rows with binaries (an optimum found by hand),
and small published test problems from their published starting points."""
import math

import pytest

import quelvo
from quelvo import enums


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def centres(points, nfac, big_m):
    """Least radius d such that every point lies within d of one of nfac centres in the unit square:
    binaries z choose a centre per point, s = d + M (1 - z) relaxes the rows of the other centres,
    and each (point, centre) has a cone row r1^2 + r2^2 <= s^2 with r the offset to the centre."""
    p = quiet()
    inf = quelvo.infinity
    y = [(p.addVariable(lb=0, ub=1), p.addVariable(lb=0, ub=1)) for _ in range(nfac)]
    d = p.addVariable(lb=-inf)
    for a, b in points:
        z = [p.addVariable(vartype=quelvo.binary) for _ in range(nfac)]
        p.addConstraint(quelvo.Sum(z) == 1)
        for f in range(nfac):
            s, r1, r2 = p.addVariable(), p.addVariable(lb=-inf), p.addVariable(lb=-inf)
            p.addConstraint(s == d + big_m * (1 - z[f]), r1 == a - y[f][0], r2 == b - y[f][1])
            p.addConstraint(r1 ** 2 + r2 ** 2 <= s ** 2)
    p.setObjective(d, sense=quelvo.minimize)
    return p, d


@pytest.mark.parametrize("points, nfac, radius", [
    # two centres for the corners of the unit square: two adjacent corners each, centres at the
    # midpoints of two opposite sides (three corners need sqrt(2)/2, diagonal pairs too)
    ([(0, 0), (1, 0), (0, 1), (1, 1)], 2, 0.5),
    # one centre for a right triangle: the midpoint of the hypotenuse
    ([(0, 0), (1, 0), (0, 1)], 1, math.sqrt(2) / 2),
    # three centres for five points on a line: pairs {0, 0.25}, {0.5, 0.75} and {1} or the like
    ([(0, 0.5), (0.25, 0.5), (0.5, 0.5), (0.75, 0.5), (1, 0.5)], 3, 0.125),
])
def test_cone_rows_with_binaries_reach_the_optimum(points, nfac, radius):
    p, d = centres(points, nfac, 2 * math.sqrt(2))
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(radius, rel=1e-5)
    assert p.getSolution(d) == pytest.approx(radius, rel=1e-5)


def solve_from(x0, lb, ub, f, rows):
    p = quiet()
    x = [p.addVariable(lb=a, ub=b) for a, b in zip(lb, ub)]
    for g, lo, hi in rows:
        if lo is not None:
            p.addConstraint(g(x) >= lo)
        if hi is not None:
            p.addConstraint(g(x) <= hi)
    p.setObjective(f(x), sense=quelvo.minimize)
    p.nlpSetInitVal(x, x0)
    p.optimize()
    return p, p.getSolution(x)


INF = quelvo.infinity


@pytest.mark.parametrize("x0, lb, ub, f, rows, fstar", [
    # Hock-Schittkowski 33 from its published start: the first-order point (0, 0, 2), f = -4, has
    # a zero multiplier on x2 >= 0 and negative curvature along x2; the published optimum is
    # sqrt(2) - 6 at (0, sqrt(2), sqrt(2))
    ([0, 0, 3], [0, 0, 0], [INF, INF, 5], lambda x: (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2],
     [(lambda x: x[2] ** 2 - x[0] ** 2 - x[1] ** 2, 0, None), (lambda x: x[0] ** 2 + x[1] ** 2 + x[2] ** 2, 4, None)],
     math.sqrt(2) - 6),
    # least x + y outside the disc of radius 2 within [0, 3]^2, from (2, 2): the first-order point
    # (sqrt(2), sqrt(2)) is the largest x + y along the circle; the optimum 2 is at (2, 0) or (0, 2)
    ([2, 2], [0, 0], [3, 3], lambda x: x[0] + x[1], [(lambda x: x[0] ** 2 + x[1] ** 2, 4, None)], 2.0),
])
def test_first_order_points_that_are_not_minima_are_left(x0, lb, ub, f, rows, fstar):
    p, x = solve_from(x0, lb, ub, f, rows)
    assert p.attributes.solstatus == enums.SolStatus.OPTIMAL
    assert f(x) == pytest.approx(fstar, abs=1e-6)
    for g, lo, hi in rows:
        assert lo is None or g(x) >= lo - 1e-6
        assert hi is None or g(x) <= hi + 1e-6
