"""What the MIP attributes say, on HiGHS's path and in the own search alike: mipsols counts every
point found (as intsol announced them), lpobjval inside nodelpsolved is that node's LP value, an
infeasible answer's bound is +inf minimised and -inf maximised, an unbounded one's -inf and +inf,
and miprelgap reads inf wherever no point is there yet."""
import random

import numpy as np
import pytest

import quelvo
from integer_programs import rows3
from quelvo.enums import SolStatus, SolveStatus

PATHS = ["highs", "own"]
SENSES = [quelvo.minimize, quelvo.maximize]
ENTRIES = ["optimize", "mipOptimize", "mipoptimize"]


def solve(p, entry):
    if entry == "mipoptimize":  # the legacy name
        with pytest.deprecated_call():
            return p.mipoptimize()
    return getattr(p, entry)()


def on(p, path):
    """The solve on that path: the own search for a node callback that does nothing."""
    if path == "own":
        p.addOptnodeCallback(lambda prob, data: None, None)


def knapsack(seed, sense, n=30):
    """A knapsack (maximised) or its complement, a covering row minimised: points of several values."""
    r = random.Random(seed)
    w = [r.randint(10, 60) for _ in range(n)]
    v = [r.randint(10, 60) for _ in range(n)]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    p.controls.threads = 1
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    if sense == quelvo.maximize:
        p.addConstraint(quelvo.Sum(a * b for a, b in zip(w, x)) <= sum(w) // 2)
    else:
        p.addConstraint(quelvo.Sum(a * b for a, b in zip(w, x)) >= sum(w) // 2)
    p.setObjective(quelvo.Sum(a * b for a, b in zip(v, x)), sense=sense)
    return p, v


# ---- mipsols ---------------------------------------------------------------------------------------

STOPS = [("none", None), ("maxnodes", 3), ("miprelstop", 0.05), ("interrupt", 2),
         pytest.param("timelimit", 0.05, marks=pytest.mark.serial, id="timelimit")]


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("stop,value", STOPS, ids=["none", "maxnodes", "miprelstop", "interrupt", "timelimit"])
@pytest.mark.parametrize("sense", SENSES, ids=["min", "max"])
@pytest.mark.parametrize("path", PATHS)
def test_mipsols_counts_every_point_found(path, sense, stop, value, entry):
    # a 30-item knapsack: intsol counted 1..4 live, mipsols read 1 after the solve
    found = 0
    for seed in range(1, 6):
        p, v = knapsack(seed, sense, n=60 if stop == "timelimit" else 30)
        on(p, path)
        if stop not in ("none", "interrupt"):
            setattr(p.controls, stop, value)
        live, values = [], []

        def intsol(prob, data):
            live.append(prob.attributes.mipsols)
            values.append(float(np.dot(v, prob.getCallbackSolution())))
            if stop == "interrupt" and len(live) == value:
                prob.interrupt()

        p.addIntsolCallback(intsol, None)
        solve(p, entry)
        a = p.attributes
        assert live == list(range(1, len(live) + 1))
        assert a.mipsols == len(live)
        if live:  # each point better than the last, the answer the last
            assert all(sense * (b - c) > 0 for b, c in zip(values, values[1:]))
            assert a.objval == pytest.approx(values[-1])
        found = max(found, len(live))
    assert found >= 2


# ---- lpobjval inside nodelpsolved -------------------------------------------------------------------

@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("sense", SENSES, ids=["min", "max"])
def test_lpobjval_in_nodelpsolved_is_this_nodes_lp_value(sense, entry):
    # it read NaN at the root, then the previous node's value (242 of 331 calls)
    calls = 0
    for seed in range(8):
        p, v, _ = rows3(seed, sense=sense)
        seen = []

        def lpsolved(prob, data):
            try:
                at = float(np.dot(v, prob.getCallbackSolution()))
            except quelvo.ModelError:  # no optimal LP at this node (infeasible, cut off): no value either
                at = np.nan
            seen.append((prob.attributes.lpobjval, at))

        p.addNodeLPSolvedCallback(lpsolved, None)
        solve(p, entry)
        assert p.attributes.solstatus == SolStatus.OPTIMAL
        assert seen and np.isfinite(seen[0][0])
        got, want = np.array(seen).T
        assert np.array_equal(np.isnan(got), np.isnan(want))
        assert np.allclose(got[~np.isnan(got)], want[~np.isnan(want)], rtol=1e-9)
        calls += len(seen)
    assert calls > 50


def test_lpobjval_in_nodelpsolved_of_a_miqp_bounds_the_nodes_point():
    # the LP of a convex MIQP holds tangent planes below the form: its value is at most the
    # objective at its point, and the value of every solved node (the root's too)
    r = np.random.default_rng(4)
    B = r.normal(size=(5, 5))
    t = r.normal(size=5) * 2
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    z = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(5)]
    p.setObjective(quelvo.Sum(e * e for e in [quelvo.Sum(B[i, j] * z[j] for j in range(5)) - t[i] for i in range(5)]))
    seen = []

    def lpsolved(prob, data):
        try:
            x = prob.getCallbackSolution()
        except quelvo.ModelError:
            return seen.append((prob.attributes.lpobjval, np.nan))
        seen.append((prob.attributes.lpobjval, float(np.sum((B @ np.array(x) - t) ** 2))))

    p.addNodeLPSolvedCallback(lpsolved, None)
    p.optimize()
    assert p.attributes.solstatus == SolStatus.OPTIMAL
    assert seen and np.isfinite(seen[0][0])
    for lpobj, at in seen:
        assert np.isnan(lpobj) == np.isnan(at)
        assert np.isnan(at) or lpobj <= at + 1e-6 * max(1, abs(at))


# ---- bounds and gaps of answers without a point ----------------------------------------------------

def three_twos(sense, quadratic=False):
    """2 y0 + 2 y1 + 2 y2 == 3 over integers: no point."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    y = [p.addVariable(vartype=quelvo.integer, lb=0, ub=5) for _ in range(3)]
    p.addConstraint(2 * y[0] + 2 * y[1] + 2 * y[2] == 3)
    obj = y[0] + y[1] + (y[2] * y[2] if quadratic else 0)
    p.setObjective(obj if sense == quelvo.minimize else -obj, sense=sense)
    return p


def gaps_seen(p):
    """Registers callbacks that read miprelgap and mipsols: the readings, as (gap, points) pairs."""
    seen = []

    def look(prob, *rest):
        a = prob.attributes
        seen.append((a.miprelgap, a.mipsols))

    p.addPresolveCallback(lambda prob, data: look(prob))
    p.addMipThreadCallback(lambda prob, data, thread: look(prob), None)
    p.addMiplogCallback(lambda prob, data: look(prob), None)
    p.addCutlogCallback(lambda prob, data: look(prob) or 0, None)
    if p.controls.mipsearch == 1:
        p.addPrenodeCallback(lambda prob, data: look(prob), None)
        p.addNodeLPSolvedCallback(lambda prob, data: look(prob), None)
        p.addOptnodeCallback(lambda prob, data: look(prob), None)
        p.addCutRoundCallback(lambda prob, data, ifxpresscuts: look(prob), None)
        p.addNewnodeCallback(lambda prob, data, parent, node, branch: look(prob), None)
        p.addInfnodeCallback(lambda prob, data: look(prob), None)
        p.addNodecutoffCallback(lambda prob, data, node: look(prob), None)
        p.addPreIntsolCallback(lambda prob, data, soltype, cutoff: look(prob), None)
    return seen


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("presolve", [1, 0])
@pytest.mark.parametrize("quadratic", [False, True], ids=["mip", "miqp"])
@pytest.mark.parametrize("sense", SENSES, ids=["min", "max"])
@pytest.mark.parametrize("path", PATHS)
def test_an_infeasible_answer_reads_an_infinite_bound_and_no_gap(path, sense, quadratic, presolve, entry):
    # HiGHS's path read -inf minimising, the own search +inf
    p = three_twos(sense, quadratic)
    p.controls.presolve = presolve
    p.controls.mipsearch = 1 if path == "own" else 0
    seen = gaps_seen(p)
    solve(p, entry)
    a = p.attributes
    assert (a.solvestatus, a.solstatus) == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
    assert a.bestbound == (np.inf if sense == quelvo.minimize else -np.inf)
    assert a.miprelgap == np.inf and a.mipsols == 0
    assert seen and all(g == np.inf and n == 0 for g, n in seen)


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("quadratic", [False, True], ids=["mip", "miqp"])
@pytest.mark.parametrize("sense", SENSES, ids=["min", "max"])
@pytest.mark.parametrize("path", PATHS)
def test_an_unbounded_answer_reads_an_infinite_bound_the_other_way(path, sense, quadratic, entry):
    # minimise -x + y^2 + y, x integer >= 0, x - y >= 1, y in [0, 3]: the convex MIQP read +inf,
    # the linear one -inf
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(vartype=quelvo.integer, lb=0)
    y = p.addVariable(lb=0, ub=3)
    p.addConstraint(x - y >= 1)
    obj = -x + (y * y if quadratic else 0) + y
    p.setObjective(obj if sense == quelvo.minimize else -obj, sense=sense)
    p.controls.mipsearch = 1 if path == "own" else 0
    solve(p, entry)
    a = p.attributes
    assert a.solstatus == SolStatus.UNBOUNDED
    assert a.bestbound == (-np.inf if sense == quelvo.minimize else np.inf)


@pytest.mark.parametrize("sense", SENSES, ids=["min", "max"])
@pytest.mark.parametrize("path", PATHS)
def test_miprelgap_reads_inf_until_the_first_point(path, sense):
    # inside the own search's callbacks it read 1e20 before any point, inf after the solve
    for seed in range(4):
        p, _, _ = rows3(seed, sense=sense)
        p.controls.mipsearch = 1 if path == "own" else 0
        seen = gaps_seen(p)
        p.addIntsolCallback(lambda prob, data: seen.append((prob.attributes.miprelgap, prob.attributes.mipsols)), None)
        p.optimize()
        assert p.attributes.solstatus == SolStatus.OPTIMAL and p.attributes.miprelgap < 1e-6
        before = [g for g, n in seen if n == 0]
        assert before and all(g == np.inf for g in before)
        assert any(n > 0 and g < np.inf for g, n in seen)
