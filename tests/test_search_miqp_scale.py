"""A convex MIQP with its objective multiplied by a constant is the same problem for the search with tangent
planes: the same point, and every figure it reports (objective, bound, the figures and duals read inside the
callbacks, the cutoff a callback sets, the absolute gap asked for) in the units of the objective as given.
The planes and gaps were measured against absolute floors: a wrong point claimed OPTIMAL at 1e-8, "HiGHS
refused cut rows" (planes of 1e15) from 1e9 up. Optima are found by enumerating the integer points."""
import itertools

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

FACTORS = [1e-8, 1e-3, 1.0, 1e6, 1e9, 1e12, 1e14]


def closest_point(seed):
    """|B z - t|^2 + c'z over the integers of [-3, 3]^3 with a row a'z >= b: its data and its optimum."""
    r = np.random.default_rng(seed)
    B, t, c, a = r.normal(size=(3, 3)), 2 * r.normal(size=3), r.normal(size=3), r.normal(size=3)
    pts = np.array(list(itertools.product(range(-3, 4), repeat=3)), float)
    b = float(np.median(pts @ a))
    vals = np.sum((pts @ B.T - t) ** 2, axis=1) + pts @ c
    vals[pts @ a < b - 1e-9] = np.inf
    k = int(np.argmin(vals))
    return (B, t, c, a, b), pts[k], vals[k]


def closest_point_problem(data, factor, sense):
    B, t, c, a, b = data
    p = quelvo.problem()
    p.setOutputEnabled(False)
    z = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(3)]
    p.addConstraint(quelvo.Sum(a[j] * z[j] for j in range(3)) >= b)
    res = [quelvo.Sum(B[i, j] * z[j] for j in range(3)) - t[i] for i in range(3)]
    q = quelvo.Sum(e * e for e in res) + quelvo.Sum(c[j] * z[j] for j in range(3))
    p.setObjective(sense * factor * q, sense=quelvo.minimize if sense == 1 else quelvo.maximize)
    return p, z


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("factor", FACTORS)
@pytest.mark.parametrize("sense, entry", [(1, "optimize"), (-1, "mipOptimize")])
def test_a_scaled_miqp_family_ends_at_its_optimum(seed, factor, sense, entry):
    data, best, value = closest_point(seed)
    p, z = closest_point_problem(data, factor, sense)
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    getattr(p, entry)()
    a = p.attributes
    assert (a.solvestatus, a.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution(z) == pytest.approx(best)
    assert a.objval == pytest.approx(sense * factor * value, rel=1e-9, abs=1e-9 * factor)
    assert a.bestbound == pytest.approx(a.objval, rel=1e-6, abs=1e-6 * factor)


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("factor", [1e-8, 1e12])
@pytest.mark.parametrize("control", ["mipabsstop", "maxnodes"])
def test_a_stopped_scaled_miqp_reports_true_figures_in_its_units(seed, factor, control):
    data, _, value = closest_point(seed)
    p, z = closest_point_problem(data, factor, 1)
    B, t, c, _, _ = data
    # the absolute gap in the objective's units: a fifth of the optimum's size
    stop = 0.2 * factor * abs(value)
    setattr(p.controls, control, stop if control == "mipabsstop" else 1)
    p.optimize()
    a = p.attributes
    assert a.bestbound <= factor * value * (1 + 1e-9) + 1e-9 * factor
    if a.solstatus == SolStatus.NOTFOUND:
        return
    x = np.array(p.getSolution(z))
    assert a.objval == pytest.approx(factor * (np.sum((B @ x - t) ** 2) + c @ x), rel=1e-9)
    assert a.objval >= factor * value * (1 - 1e-9) - 1e-9 * factor
    if control == "mipabsstop":
        assert a.objval - a.bestbound <= stop * (1 + 1e-9)


def shifted_model(factor):
    """factor ((w - 1)^2 + y + 2 z + 10), w integer in [0, 3], y, z in [0, 5], y + z >= 2.5: the least is
    12.5 at (1, 2.5, 0); every node LP has y = 2.5 (the row's dual 1, z's reduced cost 1) and a key of at
    least 7.5 (the plane at w = 0 holds (w - 1)^2 above 1 - 2 w >= -5)."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    w = p.addVariable(lb=0, ub=3, vartype=quelvo.integer)
    y, z = p.addVariable(lb=0, ub=5), p.addVariable(lb=0, ub=5)
    p.addConstraint(y + z >= 2.5)
    p.setObjective(factor * ((w - 1) ** 2 + y + 2 * z + 10))
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    return p, [w, y, z]


def value_at(x):
    return (x[0] - 1) ** 2 + x[1] + 2 * x[2] + 10


@pytest.mark.parametrize("factor", [1e-8, 1.0, 1e12])
def test_callbacks_read_figures_and_duals_in_the_objectives_units(factor):
    p, cols = shifted_model(factor)
    nodes, sols = [], []

    def optnode(prob, data):
        a = prob.attributes
        nodes.append((a.lpobjval, prob.getCallbackDuals()[0], prob.getCallbackRedCosts()[2]))

    def intsol(prob, data):
        a = prob.attributes
        sols.append((a.mipobjval, a.bestbound, value_at(prob.getCallbackSolution())))

    p.addOptnodeCallback(optnode, None)
    p.addIntsolCallback(intsol, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(12.5 * factor, rel=1e-9)
    assert nodes and sols
    assert nodes[0][0] <= 12.5 * factor * (1 + 1e-9)  # the root's LP: a relaxation
    for lpobj, dual, dj in nodes:
        assert lpobj >= 7.5 * factor * (1 - 1e-9)
        assert (dual, dj) == pytest.approx((factor, factor), rel=1e-9)
    for obj, bound, at in sols:
        assert obj == pytest.approx(factor * at, rel=1e-9)
        assert 7.5 * factor * (1 - 1e-9) <= bound <= 12.5 * factor * (1 + 1e-9)


@pytest.mark.parametrize("factor", [1e-8, 1.0, 1e12])
def test_a_cutoff_set_by_preintsol_is_in_the_objectives_units(factor):
    # a cutoff just above the least value keeps the optimum; just below it, no point is better
    for margin, found in [(1e-6, True), (-1e-6, False)]:
        p, cols = shifted_model(factor)
        cutoffs = []

        def preintsol(prob, data, soltype, cutoff):
            cutoffs.append(cutoff)
            return (0, factor * (12.5 + margin)) if len(cutoffs) == 1 else None

        p.addPreIntsolCallback(preintsol, None)
        p.optimize()
        if found:
            assert p.attributes.objval == pytest.approx(12.5 * factor, rel=1e-9)
            assert p.getSolution(cols) == pytest.approx([1, 2.5, 0])
            assert all(c <= factor * (12.5 + margin) * (1 + 1e-9) for c in cutoffs[1:])
        else:  # only the first point offered, taken with the cutoff, can stand
            assert p.attributes.mipsols <= 1
