"""An objective multiplied by a constant, or columns rescaled (x_j = s_j x'_j), is the same problem: each model
below, convex and not, with rows and without, continuous and integer, ends with the same status at the same
point for every factor 10^k of the objective, k from -8 to 14, and for its columns rescaled; the point is
judged against an optimum known independently (by hand, or by enumerating the vertices or the integer points).
HiGHS's tolerances are absolute: an LP whose costs were all near 1e-7 ended OPTIMAL at a vertex 0.6 % above
its optimum. Factors of the columns move no integer column."""
import functools
import itertools
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

ALL_K = list(range(-8, 15))


class Columns:
    """Adds the model's columns, continuous ones as s_j x'_j; values() gives back the model's x."""

    def __init__(self, p, scales):
        self.p, self.scales, self.cols = p, list(scales), []

    def add(self, lb, ub, integer=False):
        s = 1.0 if integer or not self.scales else self.scales[len(self.cols) % len(self.scales)]
        v = self.p.addVariable(lb=lb / s, ub=ub / s, vartype=quelvo.integer if integer else quelvo.continuous)
        self.cols.append((v, s))
        return s * v

    def values(self):
        x = self.p.getSolution([v for v, _ in self.cols])
        return np.array([s * xv for (_, s), xv in zip(self.cols, x)])


def lp_data():
    rng = np.random.default_rng(7)
    return rng.standard_normal(6), rng.standard_normal((2, 6)), rng.standard_normal(2)


@functools.cache
def lp_optimum():
    """The least cost over the vertices of {A x <= b, -5 <= x <= 5}: each choice of 6 active constraints."""
    c, A, b = lp_data()
    G = np.vstack([A, np.eye(6), -np.eye(6)])
    h = np.concatenate([b, np.full(6, 5.0), np.full(6, 5.0)])
    best = None
    for act in itertools.combinations(range(len(h)), 6):
        M = G[list(act)]
        if abs(np.linalg.det(M)) < 1e-9:
            continue
        x = np.linalg.solve(M, h[list(act)])
        if np.all(G @ x <= h + 1e-9) and (best is None or c @ x < c @ best):
            best = x
    return best


def lp(cols, f, integer=False):
    c, A, b = lp_data()
    r = 3 if integer else 5  # (the integer points of [-3, 3]^6 are enumerated)
    x = [cols.add(-r, r, integer) for _ in range(6)]
    for i in range(2):
        cols.p.addConstraint(quelvo.Sum(A[i, j] * x[j] for j in range(6)) <= b[i])
    cols.p.setObjective(quelvo.Sum(f * c[j] * x[j] for j in range(6)))


@functools.cache
def ilp_optimum():
    c, A, b = lp_data()
    pts = np.indices((7,) * 6).reshape(6, -1).T - 3.0  # every integer point of [-3, 3]^6
    ok = np.all(pts @ A.T <= b + 1e-9, axis=1)
    return pts[ok][np.argmin(pts[ok] @ c)]


def box_qp(cols, f):
    # sum (x_j - a_j)^2 over [-1, 1]^4: each x_j is a_j clipped to the box
    a = [0.3, -2.0, 1.7, -0.45]
    x = [cols.add(-1, 1) for _ in a]
    cols.p.setObjective(quelvo.Sum(f * (xj - aj) ** 2 for xj, aj in zip(x, a)))


def row_qp(cols, f):
    # x^2 + 2 y^2 on x + y >= 1: (2/3, 1/3) by the multiplier rule (2x = 4y = lambda)
    x, y = cols.add(-10, 10), cols.add(-10, 10)
    cols.p.addConstraint(x + y >= 1)
    cols.p.setObjective(f * (x * x + 2 * y * y))


def miqp(cols, f):
    # (x - 2.3)^2 + (y + 1.6)^2 + 0.5 x y over the integers of [-5, 5]^2, with x + y >= 0.5
    x, y = cols.add(-5, 5, True), cols.add(-5, 5, True)
    cols.p.addConstraint(x + y >= 0.5)
    cols.p.setObjective(f * ((x - 2.3) ** 2 + (y + 1.6) ** 2 + 0.5 * x * y))


@functools.cache
def miqp_optimum():
    pts = [(x, y) for x in range(-5, 6) for y in range(-5, 6) if x + y >= 0.5]
    return np.array(min(pts, key=lambda q: (q[0] - 2.3) ** 2 + (q[1] + 1.6) ** 2 + 0.5 * q[0] * q[1]), dtype=float)


def concave_part(cols, f):
    # x0^2 + x1^2 - x2^2 + x0 + x1 over [-1, 1]^3 (not convex): x0 = x1 = -1/2, x2 at either bound; here
    # -x2^2 + 0.25 x2 makes x2 = -1 the least
    x = [cols.add(-1, 1) for _ in range(3)]
    cols.p.setObjective(f * (x[0] * x[0] + x[1] * x[1] - x[2] * x[2] + x[0] + x[1] + 0.25 * x[2]))


def concave_row(cols, f):
    # (z - 0.2)^2 + w with y^2 - z^2 <= -1 (|z| >= 1), y in [-1, 1], z in [-2, 2], w integer in [0, 3]:
    # (y, z, w) = (0, 1, 0), objective 0.64 (z = -1 gives 1.44)
    y, z, w = cols.add(-1, 1), cols.add(-2, 2), cols.add(0, 3, True)
    cols.p.addConstraint(y * y - z * z <= -1)
    cols.p.nlpSetInitVal([cols.cols[1][0]], [0.5 / cols.cols[1][1]])
    cols.p.setObjective(f * ((z - 0.2) ** 2 + w))


def sphere(cols, f):
    # the least sum x over sum x^2 = 5: x_j = -1 (the start 0.5 is nearer the greatest, +1)
    x = [cols.add(-10, 10) for _ in range(5)]
    cols.p.addConstraint(quelvo.Sum(v * v for v in x) == 5)
    cols.p.nlpSetInitVal([v for v, _ in cols.cols], [0.5 / s for _, s in cols.cols])
    cols.p.setObjective(f * quelvo.Sum(x))


def exp_row(cols, f):
    # exp(x0) + 2 exp(x1) + x2 on x0 + x1 >= 1, x0, x1 in [-3, 3], x2 in [0.5, 2]: by the multiplier rule
    # exp(x0) = 2 exp(x1) on the row, x0 = (1 + ln 2) / 2, x1 = (1 - ln 2) / 2; x2 on its lower bound
    x0, x1, x2 = cols.add(-3, 3), cols.add(-3, 3), cols.add(0.5, 2)
    cols.p.addConstraint(x0 + x1 >= 1)
    cols.p.setObjective(f * (quelvo.exp(x0) + 2 * quelvo.exp(x1) + x2))


def exp_terms(*bounds):
    # sum_j exp(x_j) - a_j x_j, each least at ln a_j (a = 2, 3, 0.5); free columns (the Newton method's
    # problem), or some in a box around the least point (the interior point method's)
    def build(cols, f):
        x = [cols.add(*bounds[j % len(bounds)]) for j in range(3)]
        cols.p.setObjective(f * quelvo.Sum(quelvo.exp(xj) - a * xj for xj, a in zip(x, (2, 3, 0.5))))
    return build


# model: (builder, its optimum, its status: the local search over integers with non-convex rows claims none)
OPTIMAL, FEASIBLE = (SolveStatus.COMPLETED, SolStatus.OPTIMAL), (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
MODELS = {
    "LP with rows": (lp, lp_optimum, OPTIMAL),
    "integer LP": (lambda c, f: lp(c, f, True), ilp_optimum, OPTIMAL),
    "convex QP in a box": (box_qp, lambda: np.array([0.3, -1.0, 1.0, -0.45]), OPTIMAL),
    "convex QP with a row": (row_qp, lambda: np.array([2 / 3, 1 / 3]), OPTIMAL),
    "convex MIQP with a row": (miqp, miqp_optimum, OPTIMAL),
    "non-convex QP in a box": (concave_part, lambda: np.array([-0.5, -0.5, -1.0]), OPTIMAL),
    "non-convex row, an integer": (concave_row, lambda: np.array([0.0, 1.0, 0.0]), FEASIBLE),
    "sphere": (sphere, lambda: np.full(5, -1.0), OPTIMAL),
    "exponentials on a row": (exp_row, lambda: np.array([(1 + math.log(2)) / 2, (1 - math.log(2)) / 2, 0.5]), OPTIMAL),
    "exponentials, free": (exp_terms((-math.inf, math.inf)), lambda: np.log([2.0, 3.0, 0.5]), OPTIMAL),
    "exponentials in a box": (exp_terms((-5, 5)), lambda: np.log([2.0, 3.0, 0.5]), OPTIMAL),
    "exponentials, one in a box": (exp_terms((-math.inf, math.inf), (-math.inf, math.inf), (-5, 5)),
                                   lambda: np.log([2.0, 3.0, 0.5]), OPTIMAL),
}
COLUMN_SCALES = [1e-3, 10.0, 1e4]


def solve(model, factor, scales=()):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    # (the absolute gap is a control in the objective's own units: at its default 1e-6 an objective of
    # 1e-8 x is solved to its first incumbent, as asked)
    p.controls.mipabsstop = 0
    cols = Columns(p, scales)
    MODELS[model][0](cols, factor)
    p.optimize()
    a = p.attributes
    return (a.solvestatus, a.solstatus), cols.values()


@pytest.fixture(scope="module")
def unscaled():
    return {m: solve(m, 1.0) for m in MODELS}


@pytest.mark.parametrize("model", list(MODELS))
def test_unscaled_models_reach_their_known_optimum(model, unscaled):
    status, x = unscaled[model]
    assert status == MODELS[model][2]
    assert x == pytest.approx(MODELS[model][1](), abs=1e-5)


# Pairs (model, k) still open, marked strict expected failures: none now. (The non-convex QP's columns
# rescaled, its objective times 1e-4, met the barrier's curvature of a column exactly at the start: the
# interior point method stalled there, and the linearisation after it ended OPTIMAL with x0 at -0.001.)
OPEN = set()
OPEN_RESCALED = set()


def table(ks, still_open):
    return [pytest.param(m, k, marks=[pytest.mark.xfail(strict=True, reason="not scale-free yet")]
                         if (m, k) in still_open else []) for m in MODELS for k in ks]


@pytest.mark.parametrize("model, k", table(ALL_K, OPEN))
def test_an_objective_times_a_power_of_ten_is_the_same_problem(model, k, unscaled):
    status, x = solve(model, 10.0 ** k)
    assert status == unscaled[model][0]
    assert x == pytest.approx(MODELS[model][1](), abs=1e-5)


@pytest.mark.parametrize("model, k", table(ALL_K, OPEN_RESCALED))
def test_rescaled_columns_are_the_same_problem(model, k, unscaled):
    status, x = solve(model, 10.0 ** k, COLUMN_SCALES)
    assert status == unscaled[model][0]
    assert x == pytest.approx(MODELS[model][1](), abs=1e-5 * max(COLUMN_SCALES))


# The nonlinear solver's models with columns of random scales over eight decades and a random factor
# of the objective: each column is judged on its own scale, not on the largest one's.
@pytest.mark.parametrize("model", ["non-convex QP in a box", "sphere", "exponentials on a row", "exponentials, free",
                                   "exponentials in a box", "exponentials, one in a box"])
@pytest.mark.parametrize("seed", range(12))
def test_columns_of_random_scales_are_the_same_problem(model, seed, unscaled):
    rng = np.random.default_rng(seed)
    scales = list(10.0 ** rng.uniform(-4, 4, size=5))
    status, x = solve(model, 10.0 ** int(rng.integers(-8, 15)), scales)
    assert status == unscaled[model][0]
    assert x == pytest.approx(MODELS[model][1](), abs=1e-5)


# ---- the reproductions: concave parts beside large entries, and the nonlinear solver at large factors -----

def test_a_concave_column_a_billionth_of_the_largest_entry_is_no_convex_part():
    # 1e9 x0^2 + 1e9 x1^2 - x2^2 + x0 + x1 over [-1, 1]^3: x0 = x1 = -5e-10 (-2.5e-10 each), x2 = +-1
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-1, ub=1) for _ in range(3)]
    p.setObjective(1e9 * x[0] * x[0] + 1e9 * x[1] * x[1] - x[2] * x[2] + x[0] + x[1])
    p.optimize()
    assert p.attributes.objval == pytest.approx(-1 - 5e-10, abs=1e-12)
    assert abs(p.getSolution(x[2])) == pytest.approx(1)


def test_a_row_with_a_small_concave_part_is_not_taken_for_convex():
    # 1e9 y^2 - z^2 <= -1 holds where |z| >= 1 (y = 0): (z - 0.2)^2 + w least at (0, 1, 0), 0.64
    p = quelvo.problem()
    p.setOutputEnabled(False)
    y, z = p.addVariable(lb=-1, ub=1), p.addVariable(lb=-2, ub=2)
    w = p.addVariable(lb=0, ub=3, vartype=quelvo.integer)
    p.addConstraint(1e9 * y * y - z * z <= -1)
    p.setObjective((z - 0.2) ** 2 + w)
    p.optimize()
    assert p.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
    assert p.attributes.objval == pytest.approx(0.64, abs=1e-6)
    assert p.getSolution([y, z, w]) == pytest.approx([0, 1, 0], abs=1e-6)


@pytest.mark.parametrize("objective, least", [
    (lambda x, y: x * x + y * y + 1e200 * x * y, -1e200),    # at (1, -1) or (-1, 1)
    (lambda x, y: 1e200 * (x * x - y * y), -1e200),          # at (0, +-1)
    (lambda x, y: x * x + y * y + 1.7e308 * x * y, -1.7e308),
])
def test_huge_entries_leave_no_saddle_for_a_minimum(objective, least):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-1, ub=1), p.addVariable(lb=-1, ub=1)
    p.setObjective(objective(x, y))
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(least, rel=1e-9)


def test_a_large_linear_objective_on_a_sphere_ends_at_its_least_point():
    # min 1e10 sum x on sum x^2 = 60 over 60 columns from 0: x = -1, -6e11 (+6e11 the greatest)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(60)]
    p.addConstraint(quelvo.Sum(v * v for v in x) == 60)
    p.setObjective(1e10 * quelvo.Sum(x))
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(-6e11, rel=1e-9)


@pytest.mark.parametrize("n", [10, 50, 100])
def test_a_large_quartic_is_bounded_below(n):
    # 1e14 sum (x y + (x^4 + y^4) / 4) over pairs, from 0: each pair's least is -1/2 at x = -y = +-1
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.setObjective(1e14 * quelvo.Sum(x[2 * i] * x[2 * i + 1] + (x[2 * i] ** 4 + x[2 * i + 1] ** 4) / 4
                                     for i in range(n // 2)))
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(-0.5e14 * n / 2, rel=1e-9)


@pytest.mark.parametrize("factor", [1e-7, 1.0, 1e9])
def test_sensitivity_of_a_scaled_lp_scales_with_it(factor):
    # max 3x + 5y on x <= 4, 2y <= 12, 3x + 2y <= 18 (by hand: (2, 6), duals 0, 1.5, 1; cost ranges x in
    # [0, 7.5], y in [2, inf); rhs ranges [2, inf), [6, 18], [12, 24]), the objective times factor
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(), p.addVariable()
    rows = [x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18]
    p.addConstraint(*rows)
    p.setObjective(factor * (3 * x + 5 * y), sense=quelvo.maximize)
    p.lpOptimize()
    assert p.attributes.objval == pytest.approx(36 * factor)
    assert p.getDuals(rows) == pytest.approx([0, 1.5 * factor, factor])
    lo, up = p.objSA([x, y])
    assert lo == pytest.approx([0, 2 * factor], abs=1e-9 * factor) and up[0] == pytest.approx(7.5 * factor)
    assert up[1] >= 1e20
    lo, up = p.rhsSA(rows)
    assert lo == pytest.approx([2, 6, 12]) and up[1:] == pytest.approx([18, 24])
