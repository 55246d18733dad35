"""Non-convex QPs and nonlinear models whose first-order points include maxima and saddles: the
solve answers (a local optimum, UNBOUNDED, or an unfinished point that says so), never OPTIMAL at a
maximum along the rows or at a saddle, at any number of columns and at extreme scales. Optima by
hand (stated at each model) or by enumeration of the integer points."""
import itertools
import math
import random

import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

ENTRIES = ["optimize", "nlpOptimize"]
METHODS = [-1, 0, 1, 2, 3]   # automatic, the linearisation (two curvature models), Newton, interior point


def solve(p, entry, **controls):
    for k, v in controls.items():
        setattr(p.controls, k, v)
    getattr(p, entry)()
    return p.attributes


# ---- a non-convex QP unbounded along a ray ------------------------------------------------------

def ray():
    # min x^2 + y^2 - 3xy + z, x - y + z = 1, x, y >= 0, z <= 5: along x = y = t, z = 1 the objective
    # is 1 - t^2, without bound
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=0), p.addVariable(lb=0)
    z = p.addVariable(lb=-quelvo.infinity, ub=5)
    p.addConstraint(x - y + z == 1)
    p.setObjective(x * x + y * y - 3 * x * y + z)
    return p


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("method", METHODS)
def test_a_qp_falling_along_a_ray_is_unbounded(entry, method):
    p = ray()
    a = solve(p, entry, qslp_hessian=method)
    assert a.solvestatus == SolveStatus.COMPLETED
    assert a.solstatus == SolStatus.UNBOUNDED


# ---- extreme scales -------------------------------------------------------------------------------

def cross(c, vartype=quelvo.continuous):
    # x^2 + y^2 + c xy, x + y >= 1, [-5, 5]^2, c > 0 huge: xy is least, -20, at (5, -4) and (-4, 5)
    # (x = 5 leaves y >= -4; x = -5 would need y >= 6), where the objective is 41 - 20 c; (1/2, 1/2)
    # is the maximum along the row
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-5, ub=5, vartype=vartype), p.addVariable(lb=-5, ub=5, vartype=vartype)
    p.addConstraint(x + y >= 1)
    p.setObjective(x * x + y * y + c * x * y)
    return p, x, y


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("c", [1e20, 1e30, 1e158, 1e159, 1e200])
def test_a_huge_cross_term_makes_the_objective_non_convex(entry, c):
    # (entries above about 3.6e158 squared overflow: the convexity check passed them as convex)
    p, x, y = cross(c)
    a = solve(p, entry)
    assert a.solvestatus == SolveStatus.COMPLETED
    assert a.solstatus == SolStatus.OPTIMAL
    assert a.objval == pytest.approx(41 - 20 * c, rel=1e-9)
    assert sorted(p.getSolution([x, y])) == pytest.approx([-4, 5], abs=1e-6)


def enumerate_min(cols, objective, feasible):
    best = None
    for v in itertools.product(*[range(lo, up + 1) for lo, up in cols]):
        if feasible(v) and (best is None or objective(v) < best):
            best = objective(v)
    return best


@pytest.mark.parametrize("seed", range(12))
def test_integer_models_with_huge_entries_prove_no_wrong_optimum(seed):
    # three integer columns in [-3, 3], a diagonal of small entries and one cross term of 1e150 to
    # 1e250 either sign, a row sum >= 1: any optimum claimed is the enumerated one, any point met
    rnd = random.Random(seed)
    diag = [rnd.randint(0, 3) for _ in range(3)]
    i, j = rnd.sample(range(3), 2)
    big = rnd.choice([-1, 1]) * 10.0 ** rnd.randint(150, 250)
    row = [rnd.choice([1, 2]) for _ in range(3)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(3)]
    p.addConstraint(quelvo.Sum(row[k] * x[k] for k in range(3)) >= 1)
    p.setObjective(quelvo.Sum(diag[k] * x[k] * x[k] for k in range(3)) + big * x[i] * x[j])
    f = lambda v: sum(diag[k] * v[k] ** 2 for k in range(3)) + big * v[i] * v[j]  # noqa: E731
    fstar = enumerate_min([(-3, 3)] * 3, f, lambda v: sum(row[k] * v[k] for k in range(3)) >= 1)
    p.optimize()
    a = p.attributes
    assert a.solstatus != SolStatus.INFEASIBLE
    if a.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
        v = [round(t) for t in p.getSolution(x)]
        assert sum(row[k] * v[k] for k in range(3)) >= 1
        assert a.objval == pytest.approx(f(v), rel=1e-9)
    if a.solstatus == SolStatus.OPTIMAL:
        assert a.objval == pytest.approx(fstar, rel=1e-9)


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("controls", [{}, {"maxnodes": 1}, {"miprelstop": 0.5}, {"timelimit": 1e-6}])
@pytest.mark.parametrize("c", [1e20, 1e200])
def test_integer_twins_of_huge_cross_terms_prove_no_wrong_optimum(c, controls, entry):
    # the same over integer columns, also with node, gap and time stops: the optimum (5, -4) or
    # (-4, 5) at 41 - 20 c, or a feasible point without that claim
    p, x, y = cross(c, quelvo.integer)
    a = solve(p, entry, **controls)
    assert a.solstatus not in (SolStatus.INFEASIBLE, SolStatus.UNBOUNDED)
    if a.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
        v = [round(t) for t in p.getSolution([x, y])]
        assert v[0] + v[1] >= 1 and max(map(abs, v)) <= 5
        assert a.objval == pytest.approx(v[0] ** 2 + v[1] ** 2 + c * v[0] * v[1], rel=1e-9)
    if a.solstatus == SolStatus.OPTIMAL:
        assert a.objval == pytest.approx(41 - 20 * c, rel=1e-9)


def nearly_flat():
    # x^2 + y^2 - 2 (1 + 1e-6) xy = (x - y)^2 - 2e-6 xy on [-1e3, 1e3]^2: its form's eigenvalues are
    # 2 + 2e-6 along (1, -1) and -2e-6 along (1, 1); 0 is a saddle, the least value -2 at (1e3, 1e3)
    # and (-1e3, -1e3) (on the edge x = 1e3 the least y is (1 + 1e-6) 1e3, beyond the bound)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-1e3, ub=1e3), p.addVariable(lb=-1e3, ub=1e3)
    p.setObjective(x * x + y * y - 2 * (1 + 1e-6) * x * y)
    return p, x, y


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("method", METHODS)
def test_a_slight_negative_curvature_is_followed_to_the_bounds(entry, method):
    p, x, y = nearly_flat()
    a = solve(p, entry, qslp_hessian=method)
    assert a.solvestatus == SolveStatus.COMPLETED
    assert a.solstatus == SolStatus.OPTIMAL
    assert a.objval == pytest.approx(-2, rel=1e-6)
    sx, sy = p.getSolution([x, y])
    assert abs(sx) == pytest.approx(1e3) and sx == pytest.approx(sy)


# ---- the second-order check at every size ----------------------------------------------------------

def sphere(n):
    # min sum x subject to sum x^2 = n from x = 0: by Cauchy-Schwarz sum x >= -sqrt(n) sqrt(n) = -n,
    # at x = -1; x = 1 is the maximum, where the first-order conditions hold as well
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    p.addConstraint(quelvo.Sum(v * v for v in x) == n)
    p.setObjective(quelvo.Sum(x))
    return p, x, -n


def saddles(n):
    # sum over pairs of x_2i x_2i+1 + (x_2i^4 + x_2i+1^4) / 4 (a lone last column: x^4 / 4) from 0,
    # a saddle: (a^4 + b^4) / 4 >= a^2 b^2 / 2 and u + u^2 / 2 >= -1/2, so each pair is at least -1/2,
    # reached at (1, -1) and (-1, 1); the lone column's least value is 0
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-quelvo.infinity) for _ in range(n)]
    terms = [x[2 * i] * x[2 * i + 1] + (x[2 * i] ** 4 + x[2 * i + 1] ** 4) / 4 for i in range(n // 2)]
    if n % 2:
        terms.append(x[-1] ** 4 / 4)
    p.setObjective(quelvo.Sum(terms))
    return p, x, -(n // 2) / 2


def at_optimum(model, n, p, x):
    v = p.getSolution(x)
    if model is sphere:
        return v == pytest.approx([-1] * n, abs=1e-5)
    pairs = all(abs(v[2 * i] + v[2 * i + 1]) < 1e-5 and abs(abs(v[2 * i]) - 1) < 1e-5 for i in range(n // 2))
    return pairs and (n % 2 == 0 or abs(v[-1]) < 1e-2)


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("model, n", [(sphere, 50), (sphere, 101), (sphere, 300), (sphere, 1000),
                                      (saddles, 50), (saddles, 101), (saddles, 102), (saddles, 300),
                                      (saddles, 1000)])
def test_a_maximum_or_saddle_is_left_at_any_size(model, n, entry):
    p, x, fstar = model(n)
    a = solve(p, entry)
    assert a.solvestatus == SolveStatus.COMPLETED
    assert a.solstatus == SolStatus.OPTIMAL
    assert a.objval == pytest.approx(fstar, rel=1e-8)
    assert at_optimum(model, n, p, x)


# each method the controls choose, iteration and time limits (on the sphere the linearisation with a
# curvature model, quasi-Newton or exact, crawls from the maximum for 8 to 30 s: those two left out)
CLAIMS = ([(saddles, 102, {"qslp_hessian": m}) for m in METHODS] +
          [(sphere, 101, {"qslp_hessian": m}) for m in (-1, 0, 3)] +
          [(model, 300, {"qslp_iterlimit": k}) for model in (sphere, saddles) for k in (1, 3, 10, 30)] +
          [(model, 300, {"timelimit": 1e-6}) for model in (sphere, saddles)])


@pytest.mark.parametrize("model, n, controls", CLAIMS)
def test_no_optimum_is_claimed_elsewhere(model, n, controls):
    # the optimum, or an unfinished point that says so, never OPTIMAL at the maximum or a saddle
    p, x, fstar = model(n)
    a = solve(p, "optimize", **controls)
    if a.solstatus == SolStatus.OPTIMAL:
        assert a.objval == pytest.approx(fstar, rel=1e-8)
    elif "qslp_hessian" in controls:  # a method run to its end: a point below the start's value that says so
        assert a.solvestatus == SolveStatus.STOPPED and a.solstatus == SolStatus.FEASIBLE
        assert a.objval < 0
    else:  # an iteration limit
        assert a.solvestatus == SolveStatus.STOPPED
        assert a.solstatus in (SolStatus.FEASIBLE, SolStatus.NOTFOUND)


@pytest.mark.parametrize("model, n", [(sphere, 300), (saddles, 300)])
def test_callbacks_leave_the_answer_as_it_is(model, n):
    p, x, fstar = model(n)
    fired = set()
    p.addSlpIterStartCallback(lambda q, d: fired.add("start"))
    p.addSlpIterEndCallback(lambda q, d: fired.add("end"))
    p.addSlpIterVarCallback(lambda q, d, col: fired.add("var") or 0)
    p.addSlpConstructCallback(lambda q, d: fired.add("construct") or 0)
    a = solve(p, "nlpOptimize")
    assert fired >= {"start", "end", "construct"}
    assert a.solstatus == SolStatus.OPTIMAL
    assert a.objval == pytest.approx(fstar, rel=1e-8)
    assert math.isfinite(a.objval)
