"""Bounds narrowed by a node callback (prenode, optnode) in the own search: a narrowing at the first
node gives the optimum of the model with that bound, one further down holds in that node's subtree.
Unit commitment cases with convex quadratic fuel costs against the optima in their README; small
integer MIPs and convex MIQPs against enumeration."""
import itertools
import pathlib

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus

MIQPDIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "miqp-cases"
needs_instances = pytest.mark.skipif(not MIQPDIR.is_dir(), reason="the MIQP cases are not beside the repository")


def solve(p, entry):
    if entry == "mipoptimize":  # the legacy name
        with pytest.deprecated_call():
            return p.mipoptimize()
    return getattr(p, entry)()


def maximized(p):
    """The same problem as the maximum of the negated objective."""
    n = p.attributes.cols
    c = p.getObj(0, n - 1)
    start, col, val = p.getMQObj(0, n - 1)
    p.chgObj(list(range(n)), [-v for v in c])
    rows, cols, vals = zip(*[(j, col[k], -val[k]) for j in range(n) for k in range(start[j], start[j + 1])
                             if col[k] >= j])
    p.chgMQObj(list(rows), list(cols), list(vals))
    p.chgObjSense(quelvo.maximize)


def narrowing(kind, p, col, bound, at_call=1):
    """Registers a callback of the kind that sets the upper bound of col at its at_call-th call."""
    calls = []

    def narrow(prob, data):
        calls.append(1)
        if len(calls) == at_call:
            prob.chgBounds([col], ["U"], [bound])

    {"optnode": p.addOptnodeCallback, "prenode": p.addPrenodeCallback}[kind](narrow, None)
    return calls


def unit_case(case):
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.readProb(str(MIQPDIR / case))
    p.controls.threads = 1
    p.controls.miprelstop = 1e-9
    return p


# the README's optima of the cases with one unit kept off in period 1
UNITS = [("uc3x4_s9.lp", 4, 13592.7320302), ("uc3x4_s8.lp", 0, 11836.3928421)]


@needs_instances
@pytest.mark.parametrize("entry", ["optimize", "mipOptimize", "mipoptimize"])
@pytest.mark.parametrize("sense", [1, -1], ids=["min", "max"])
@pytest.mark.parametrize("kind", ["optnode", "prenode"])
@pytest.mark.parametrize("case,col,best", UNITS, ids=[u[0] for u in UNITS])
def test_a_unit_closed_at_the_first_node_gives_the_restricted_optimum(case, col, best, kind, sense, entry):
    # a propagated bound of a continuous column a tolerance above 0 had led HiGHS's root run to a
    # bound above the optimum: s9 ended "optimal" at 14,457.48, s8 at 12,002.12
    p = unit_case(case)
    if sense < 0:
        maximized(p)
    calls = narrowing(kind, p, col, 0.0)
    solve(p, entry)
    a = p.attributes
    assert calls
    assert (a.solvestatus, a.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert sense * a.objval == pytest.approx(best, rel=1e-8)
    assert sense * a.bestbound <= best * (1 + 1e-8)
    assert p.getSolution(col) == 0


@needs_instances
@pytest.mark.parametrize("kind", ["optnode", "prenode"])
@pytest.mark.parametrize("case", ["uc3x4_s7.lp", "uc3x4_s8.lp", "uc3x4_s9.lp"])
def test_each_unit_closed_or_kept_on_at_the_first_node_as_with_the_bound_set(case, kind):
    # every on/off binary closed (upper bound 0) or kept on (lower bound 1) by the callback at its
    # first call, against the model with that bound set directly (as the README's optima of these
    # cases were also found): 8 of these 144 solves had ended "optimal" 0.6-7% above it
    for col in range(12):
        for side, value in (("U", 0.0), ("L", 1.0)):
            ref = unit_case(case)
            ref.chgBounds([col], [side], [value])
            ref.optimize()
            status = ref.attributes.solstatus  # a unit kept off may leave a period's demand unmet
            assert status in (SolStatus.OPTIMAL, SolStatus.INFEASIBLE)
            p = unit_case(case)
            done = []

            def narrow(prob, data):
                if not done:
                    prob.chgBounds([col], [side], [value])
                    done.append(1)

            {"optnode": p.addOptnodeCallback, "prenode": p.addPrenodeCallback}[kind](narrow, None)
            p.optimize()
            a = p.attributes
            assert a.solstatus == status, (col, side)
            if status == SolStatus.INFEASIBLE:
                continue
            best = ref.attributes.objval
            assert a.objval == pytest.approx(best, rel=1e-7), (col, side)
            assert a.bestbound <= best * (1 + 1e-8), (col, side)
            assert p.getSolution(col) == value, (col, side)


# ---- small integer problems against enumeration ----------------------------------------------------

def family(seed, quadratic, sense, n=6, top=2):
    """n integer columns in [0, top] under two rows, a linear or convex quadratic objective (negated and
    maximised when sense is -1): the problem, and each point with its objective (nan: infeasible)."""
    r = np.random.default_rng(seed)
    A = r.integers(1, 6, size=(2, n)).astype(float)
    b = A.sum(axis=1) * r.uniform(0.5, 0.9, 2)
    c = r.normal(size=n) * 4
    B = r.normal(size=(n, n))
    Q = B @ B.T / n + 0.1 * np.eye(n) if quadratic else np.zeros((n, n))
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    p.controls.threads = 1
    x = p.addVariables(n, lb=0, ub=top, vartype=quelvo.integer)
    for i in range(2):
        p.addConstraint(quelvo.Sum(A[i, j] * x[j] for j in range(n)) <= b[i])
    lin = quelvo.Sum(c[j] * x[j] for j in range(n))
    obj = lin + quelvo.Sum(Q[i, j] * x[i] * x[j] for i in range(n) for j in range(n)) if quadratic else lin
    p.setObjective(sense * obj, sense=quelvo.minimize if sense > 0 else quelvo.maximize)
    pts = np.array(list(itertools.product(range(top + 1), repeat=n)), float)
    vals = pts @ c + np.einsum("ki,ij,kj->k", pts, Q, pts)
    vals[~(pts @ A.T <= b + 1e-9).all(axis=1)] = np.nan
    return p, pts, sense * vals


def best_of(vals, sense):
    v = vals[~np.isnan(vals)]
    return (v.min() if sense > 0 else v.max()) if len(v) else None


SEEDS = range(8)


@pytest.mark.parametrize("sense", [1, -1], ids=["min", "max"])
@pytest.mark.parametrize("quadratic", [False, True], ids=["mip", "miqp"])
@pytest.mark.parametrize("kind", ["optnode", "prenode"])
def test_a_column_narrowed_at_the_first_node_against_enumeration(kind, quadratic, sense):
    for seed in SEEDS:
        p, pts, vals = family(seed, quadratic, sense)
        full = best_of(vals, sense)
        # the column the optimum uses most, held below its value there
        at = np.nanargmin(sense * vals)
        col = int(np.argmax(pts[at]))
        bound = pts[at, col] - 1
        narrowing(kind, p, col, bound)
        kept = np.where(pts[:, col] <= bound, vals, np.nan)
        best = best_of(kept, sense)
        p.optimize()
        a = p.attributes
        assert best is not None and full is not None
        assert a.solstatus == SolStatus.OPTIMAL, seed
        assert a.objval == pytest.approx(best, abs=1e-6), seed
        assert sense * a.bestbound <= sense * best + 1e-6, seed
        assert p.getSolution(col) <= bound + 1e-9, seed


@pytest.mark.parametrize("quadratic", [False, True], ids=["mip", "miqp"])
@pytest.mark.parametrize("kind", ["optnode", "prenode"])
def test_a_column_narrowed_further_down_holds_in_that_subtree(kind, quadratic):
    # closed at the first node below the root whose box holds more than one point (a node of the
    # tree, not a heuristic point's): the answer is at least the model's optimum and at most the
    # best of the points outside that box and those inside it that the narrowing keeps (a
    # heuristic's point in that box may come first, from a node of its own outside the subtree)
    narrowed = 0
    for seed in range(12):
        p, pts, vals = family(seed, quadratic, 1)
        full = best_of(vals, 1)
        col = int(np.argmax(pts[np.nanargmin(vals)]))
        p.controls.mipsearch = 1
        boxes = []

        def narrow(prob, data):
            lo, up = np.array(prob.getLB(0, 5)), np.array(prob.getUB(0, 5))
            if not boxes and len(calls) > 0 and (lo < up).any() and up[col] > 0:
                boxes.append((lo, up))
                prob.chgBounds([col], ["U"], [0.0])
            calls.append(1)

        calls = []
        {"optnode": p.addOptnodeCallback, "prenode": p.addPrenodeCallback}[kind](narrow, None)
        if not quadratic:  # the search branches as it chooses, without HiGHS's root run (which ends it)
            p.addChangeBranchObjectCallback(lambda prob, data, branch: None, None)
        p.optimize()
        a = p.attributes
        assert a.solstatus == SolStatus.OPTIMAL, seed
        x = np.array(p.getSolution())
        k = int(np.flatnonzero((pts == np.round(x)).all(axis=1))[0])
        assert vals[k] == pytest.approx(a.objval, abs=1e-6), seed
        assert a.bestbound <= a.objval + 1e-9, seed
        bound = full
        if boxes:
            narrowed += 1
            lo, up = boxes[0]
            inside = ((pts >= lo) & (pts <= up)).all(axis=1)
            bound = best_of(np.where(inside & (pts[:, col] > 0), np.nan, vals), 1)
        assert full - 1e-6 <= a.objval <= bound + 1e-6, seed
        if not quadratic:  # no heuristic found a point elsewhere first: that best, exactly
            assert a.objval == pytest.approx(bound, abs=1e-6), seed
    assert narrowed >= 3
