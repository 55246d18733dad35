"""A first-order point without a direction of negative curvature is reported OPTIMAL, however it was
reached: from the maximum of a linear objective on a sphere (the way off it along the direction of
negative curvature), or at a start that is already the minimum while a column's bounds lie far away
(where the barrier's multipliers of those bounds are not yet 0). Optima by hand."""
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

INF = quelvo.infinity


def quiet():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    return p


def sphere(c, r, start):
    """min c x on |x|^2 = r^2 from start: the least value -r |c| at x = -r c / |c|."""
    p = quiet()
    x = [p.addVariable(lb=-INF) for _ in c]
    p.addConstraint(quelvo.Sum(v * v for v in x) == r * r)
    p.setObjective(quelvo.Sum(float(a) * v for a, v in zip(c, x)))
    p.nlpSetInitVal(x, list(map(float, start)))
    return p, x


@pytest.mark.parametrize("n", [2, 10, 50, 101, 150])
@pytest.mark.parametrize("side", [-1, 1], ids=["from-the-maximum", "from-the-minimum"])
def test_minus_sum_on_a_sphere_is_optimal_from_either_pole(n, side):
    # min -sum x on sum x^2 = n: the least value -n at x = 1, the greatest n at x = -1
    p, x = sphere([-1.0] * n, math.sqrt(n), [side] * n)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(-n, rel=1e-8)
    assert p.getSolution(x) == pytest.approx([1.0] * n, abs=1e-5)


@pytest.mark.parametrize("seed", range(8))
def test_random_linear_objectives_on_spheres_from_their_maximum(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 130))
    c = rng.normal(size=n)
    r = float(rng.uniform(0.5, 20))
    u = c / np.linalg.norm(c)
    p, x = sphere(c, r, r * u)  # the maximum r |c|
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(-r * np.linalg.norm(c), rel=1e-7)
    assert p.getSolution(x) == pytest.approx(list(-r * u), abs=1e-5 * r)


@pytest.mark.parametrize("entry", ["optimize", "nlpOptimize"])
@pytest.mark.parametrize("n", [10, 999, 1000, 1002])
def test_a_start_at_the_minimum_with_a_far_bound_is_optimal(n, entry):
    # 0.5 sum x^2 - 0.5e-6 x1^2 with x1 in [-1000, 1000]: convex, least at 0, where every run starts
    p = quiet()
    x = [p.addVariable(lb=-1000, ub=1000)] + [p.addVariable(lb=-INF) for _ in range(n - 1)]
    p.setObjective(0.5 * quelvo.Sum(v * v for v in x) - 0.5e-6 * x[0] * x[0])
    getattr(p, entry)()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(0, abs=1e-9)
    assert max(map(abs, p.getSolution(x))) <= 1e-5


@pytest.mark.parametrize("seed", range(6))
def test_random_separable_convex_objectives_started_at_their_minimum(seed):
    # sum a_i (x_i - c_i)^2 + e^(x_0 - c_0) - (x_0 - c_0), least at c (value 1), some columns bounded
    # far from it, others free
    rng = np.random.default_rng(100 + seed)
    n = int(rng.integers(5, 1200))
    a = rng.uniform(0.01, 100, n)
    c = rng.uniform(-5, 5, n)
    far = rng.uniform(10, 1e4, n)
    bounded = rng.random(n) < 0.3
    p = quiet()
    x = [p.addVariable(lb=c[j] - far[j], ub=c[j] + far[j]) if bounded[j] else p.addVariable(lb=-INF)
         for j in range(n)]
    p.setObjective(quelvo.Sum(float(a[j]) * (x[j] - float(c[j])) ** 2 for j in range(n))
                   + quelvo.exp(x[0] - float(c[0])) - x[0])
    p.nlpSetInitVal(x, list(map(float, c)))
    p.nlpOptimize()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(1 - float(c[0]), abs=1e-7 * (1 + abs(c[0])))
    assert p.getSolution(x) == pytest.approx(list(c), abs=1e-5)


@pytest.mark.parametrize("seed", range(12))
def test_points_spread_in_a_square_end_at_a_first_order_point_reported_optimal(seed):
    # 16 points in [0, 1]^2 as far apart as they go: max t with every squared distance >= t, from points
    # drawn with the seed; many rows active at the end (their multipliers degenerate). Wherever it ends,
    # the answer is a point of the rows with t the least squared distance, reported OPTIMAL (from seed 4
    # the linearisation that left a saddle ended STOPPED at a point of stationarity 8e-13).
    k = 16
    rng = np.random.default_rng(seed)
    p = quiet()
    xs = [p.addVariable(lb=0, ub=1) for _ in range(k)]
    ys = [p.addVariable(lb=0, ub=1) for _ in range(k)]
    t = p.addVariable(lb=0)
    for i in range(k):
        for j in range(i + 1, k):
            p.addConstraint((xs[i] - xs[j]) ** 2 + (ys[i] - ys[j]) ** 2 >= t)
    p.setObjective(t, sense=quelvo.maximize)
    p.nlpSetInitVal(xs + ys, list(rng.uniform(0, 1, 2 * k)))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x, y, tv = np.array(p.getSolution(xs)), np.array(p.getSolution(ys)), p.getSolution(t)
    least = min((x[i] - x[j]) ** 2 + (y[i] - y[j]) ** 2 for i in range(k) for j in range(i + 1, k))
    assert tv == pytest.approx(least, abs=1e-6)
    assert p.attributes.objval == pytest.approx(tv, abs=1e-9)
    assert x.min() >= -1e-9 and x.max() <= 1 + 1e-9 and y.min() >= -1e-9 and y.max() <= 1 + 1e-9
    assert tv > 0.05  # (a spread worth the name: 16 points on a 4 x 4 grid reach 1/9)


@pytest.mark.parametrize("seed", range(6))
def test_one_slight_negative_curvature_among_many_slight_positive_ones_is_found(seed):
    # sum a_i x_i^2 / 2 + x_i^4 / 4 from 0 over 120-400 free columns, every a_i in [1e-3, 1e-2] but one
    # -c with c in [1e-4, 1e-2]: 0 is a saddle (the second-order check, by Lanczos steps at this size,
    # must see the one negative curvature among the cluster of small positive ones); least -c^2 / 4 at
    # x_k = +-sqrt(c), the other columns 0
    rng = np.random.default_rng(300 + seed)
    n = int(rng.integers(120, 400))
    a = rng.uniform(1e-3, 1e-2, n)
    k = int(rng.integers(n))
    c = float(10 ** rng.uniform(-4, -2))
    a[k] = -c
    p = quiet()
    x = [p.addVariable(lb=-INF) for _ in range(n)]
    p.setObjective(quelvo.Sum(float(a[j]) / 2 * x[j] ** 2 + x[j] ** 4 / 4 for j in range(n)))
    p.nlpSetInitVal(x, [0.0] * n)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    # (the first-order test judges gradients of 1e-6 or so: the value near 0 is met to a few per cent)
    assert -c * c / 4 - 1e-12 <= p.attributes.objval <= -0.97 * c * c / 4
    v = np.array(p.getSolution(x))
    assert abs(v[k]) == pytest.approx(math.sqrt(c), rel=0.15)
    assert np.abs(np.delete(v, k)).max() <= 1e-3
