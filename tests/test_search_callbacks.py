"""Node callbacks from Python in the library's own branch-and-bound search: optima checked by brute
force over every binary point, node ids consistent between newnode and later calls."""
import itertools
import math
import random

import numpy as np
import pytest

import quelvo
from integer_programs import optimum, rows3
from quelvo import enums


def model(n=10, seed=3, extra=True):
    rnd = random.Random(seed)
    w = [rnd.randrange(5, 40) for _ in range(n)]
    v = [rnd.randrange(10, 60) for _ in range(n)]
    u = [rnd.randrange(1, 10) for _ in range(n)]
    cap, cap2 = sum(w) // 2, 18
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(n)]
    p.addConstraint(quelvo.Sum(w[j] * x[j] for j in range(n)) <= cap)
    if extra:
        p.addConstraint(quelvo.Sum(u[j] * x[j] for j in range(n)) <= cap2)
    p.setObjective(quelvo.Sum(v[j] * x[j] for j in range(n)), sense=quelvo.maximize)

    def ok(pt, with_extra=True):
        return (sum(a * b for a, b in zip(w, pt)) <= cap
                and (not with_extra or sum(a * b for a, b in zip(u, pt)) <= cap2))

    best = max(sum(a * b for a, b in zip(v, pt)) for pt in itertools.product((0, 1), repeat=n) if ok(pt))
    return p, ok, best


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_preintsol_rejecting_a_left_out_row_gives_the_full_optimum(seed):
    full, ok, best = model(seed=seed)
    p, _, _ = model(seed=seed, extra=False)
    rejected = []

    def preintsol(prob, data, soltype, cutoff):
        pt = [round(s) for s in prob.getCallbackSolution()]
        if not ok(pt):
            rejected.append(pt)
            return (1, cutoff)
        return None

    p.addPreIntsolCallback(preintsol, None)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best)
    assert rejected


def test_node_ids_and_node_kinds():
    p, _, best = model()
    ids, bad, counts = {1}, [], {"prenode": 0, "lp": 0, "cutoff": 0}

    def newnode(prob, data, parent, node, branch):
        if parent not in ids or node in ids:
            bad.append((parent, node))
        ids.add(node)

    def nodecutoff(prob, data, node):
        counts["cutoff"] += 1
        if node not in ids:
            bad.append(node)

    def prenode(prob, data):
        counts["prenode"] += 1
        return None

    def lpsolved(prob, data):
        counts["lp"] += 1

    p.addNewnodeCallback(newnode, None)
    p.addNodecutoffCallback(nodecutoff, None)
    p.addPrenodeCallback(prenode, None)
    p.addNodeLPSolvedCallback(lpsolved, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert not bad
    assert counts["prenode"] == counts["lp"] == p.attributes.nodes >= 1


@pytest.mark.parametrize("col,btype,val", [(0, "U", 0), (3, "U", 0), (2, "L", 1), (5, "B", 1)])
def test_chgbounds_in_optnode_narrows_the_subtree(col, btype, val):
    """A bound change with an index in the root's optnode callback holds in the whole tree: the optimum
    is the brute-force one over the points that meet it."""
    p, ok, _ = model()
    n = 10
    w_ok = [pt for pt in itertools.product((0, 1), repeat=n) if ok(pt)
            and (btype == "L" and pt[col] >= val or btype == "U" and pt[col] <= val or btype == "B" and pt[col] == val)]
    obj = p.getObj(0, n - 1)
    best = max(sum(a * b for a, b in zip(obj, pt)) for pt in w_ok)
    seen = []

    def optnode(prob, data):
        if not seen:  # the root comes first
            seen.append(1)
            prob.chgBounds([col], [btype], [val])
        return None

    p.addOptnodeCallback(optnode, None)
    p.optimize()
    assert seen
    assert p.attributes.objval == pytest.approx(best)
    sol = p.getSolution()
    assert (btype != "U" or sol[col] <= val + 1e-6) and (btype != "L" or sol[col] >= val - 1e-6)



def knapsack_loaded_in_bulk():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadMIP("k", rowtype=["L"], rhs=[2.0], rng=None, objcoef=[1., 2., 3.], start=[0, 1, 2, 3], collen=None,
              rowind=[0, 0, 0], rowcoef=[1., 1., 1.], lb=[0.] * 3, ub=[1.] * 3, coltype=["B"] * 3, entind=[0, 1, 2],
              limit=None, settype=None, setstart=None, setind=None, refval=None)
    p.chgObjSense(-1)
    return p


@pytest.mark.parametrize("kind", ["optnode", "intsol"])
@pytest.mark.parametrize("read_first", [False, True])
def test_copy_of_the_callback_problem_is_in_step(read_first, kind):
    """The copy of a callback's problem (in the own search, or in HiGHS's MIP) has the parent's
    columns as its own variables, the parent's variables never read (loaded in bulk) or read
    before the solve."""
    p = knapsack_loaded_in_bulk()
    if read_first:
        assert len(p.getVariable()) == 3
    kept = []
    keep = lambda prob, d: kept.append(prob.copy()) if not kept else None
    if kind == "optnode":
        p.addOptnodeCallback(keep, None)
    else:
        p.addIntsolCallback(keep, None)
    p.optimize()
    c = kept[0]
    v = c.getVariable()
    assert c.attributes.cols == 3 and len(v) == 3
    assert [x.index for x in v] == [0, 1, 2]
    w = c.addVariable(vartype=quelvo.binary)
    assert c.getVariable()[3] is w and w.index == 3
    c.addConstraint(v[2] + w <= 1)  # the copy's own variables
    c.chgObj([w], [10.0])
    c.optimize()
    assert c.attributes.objval == pytest.approx(13.0)  # x0, x1 and w (x2 + w <= 1, x0 + x1 + x2 <= 2)
    assert p.attributes.cols == 3 and len(p.getVariable()) == 3


@pytest.mark.parametrize("kind", ["prenode", "optnode", "preintsol"])
def test_node_callbacks_read_their_nodes_bounds(kind):
    """getLB/getUB inside a node callback: the node's bounds (branching fixings included, and the
    callback's own changes at once); after the solve the model's bounds again."""
    p, ok, best = model()
    n = 10
    seen, bad = {"fixed": 0, "changed": 0}, []

    def look(prob):
        lb, ub = prob.getLB(0, n - 1), prob.getUB(0, n - 1)
        if any(l > u or l < 0 or u > 1 for l, u in zip(lb, ub)):
            bad.append((lb, ub))
        if kind != "prenode":  # the node's LP point lies in the node
            x = prob.getCallbackSolution()
            if any(xj < l - 1e-6 or xj > u + 1e-6 for xj, l, u in zip(x, lb, ub)):
                bad.append((x, lb, ub))
        if any(l == u for l, u in zip(lb, ub)):
            seen["fixed"] += 1
        j = next((j for j in range(n) if lb[j] < ub[j]), None)
        if j is not None and seen["changed"] < 3:  # the change is read back within the call
            prob.chgBounds([j], ["U"], [1])  # no narrowing: the node's bounds stand
            if prob.getUB(j, j) != [1.0]:
                bad.append(("U", j))
            seen["changed"] += 1

    if kind == "preintsol":  # with a prenode callback heuristic points come as nodes of their own
        p.addPreIntsolCallback(lambda prob, d, t, c: look(prob), None)
        p.addPrenodeCallback(lambda prob, d: None, None)
    elif kind == "optnode":
        p.addOptnodeCallback(lambda prob, d: look(prob), None)
    else:
        p.addPrenodeCallback(lambda prob, d: look(prob), None)
    p.controls.mipsearch = 1
    p.optimize()
    assert not bad
    assert seen["fixed"] > 0 and (seen["changed"] > 0 or kind == "preintsol")  # its nodes fix every column
    assert p.attributes.objval == pytest.approx(best)
    assert p.getLB(0, n - 1) == [0.0] * n and p.getUB(0, n - 1) == [1.0] * n


def test_optnode_reads_back_its_own_narrowing():
    """The issue's case: chgBounds([0], "U", [0]) in optnode, then getUB(0, 0) reads 0."""
    p, ok, _ = model()
    n = 10
    reads = []

    def optnode(prob, data):
        if not reads:
            before = prob.getUB(0, 0)
            prob.chgBounds([0], ["U"], [0])
            reads.append((before, prob.getUB(0, 0)))
            prob.chgBounds([1], ["L"], [1])
            reads.append((prob.getLB(1, 1), prob.getUB(1, 1)))
        return None

    p.addOptnodeCallback(optnode, None)
    p.optimize()
    assert reads == [([1.0], [0.0]), ([1.0], [1.0])]
    obj = p.getObj(0, n - 1)
    best = max(sum(a * b for a, b in zip(obj, pt)) for pt in itertools.product((0, 1), repeat=n)
               if ok(pt) and pt[0] == 0 and pt[1] == 1)
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("kind", ["prenode", "optnode", "preintsol"])
@pytest.mark.parametrize("types,values", [
    ("L", [math.inf]), ("L", [1e20]), ("U", [-math.inf]), ("U", [-1e20]), ("LU", [1, 0]),
])
def test_empty_node_bounds_in_a_callback_leave_the_search_running(kind, types, values):
    """An infinite or contradictory bound asked for by a node callback, at the nodes where column 0
    is fixed at 1: either the call is refused (the callback sees the library's error) or those nodes
    are infeasible and pruned; the search ends with the brute-force optimum of what remains."""
    p, ok, _ = model()
    n = 10
    refused, applied = [], []

    def narrow(prob):
        if prob.getLB(0, 0) != [1.0]:
            return False
        col = 1 if types == "LU" else 0
        try:
            prob.chgBounds([col] * len(types), list(types), values)
            applied.append(1)
        except (quelvo.SolverError, quelvo.InterfaceError, quelvo.ModelError) as e:  # as outside a callback
            refused.append(str(e))
        return True

    if kind == "preintsol":  # points with x0 = 1 rejected, the nodes that fix it emptied
        p.addPreIntsolCallback(
            lambda prob, d, t, c: (1, c) if narrow(prob) or prob.getCallbackSolution()[0] > 0.5 else None, None)
        p.addPrenodeCallback(lambda prob, d: None, None)
    elif kind == "optnode":
        p.addOptnodeCallback(lambda prob, d: narrow(prob) and None, None)
    else:
        p.addPrenodeCallback(lambda prob, d: narrow(prob) and None, None)
    # the root branches on column 0 (an object stored before the solve), x0 = 1 first: the nodes
    # where it is fixed at 1 are met even though HiGHS's root run alone proves the optimum
    x0 = p.getVariable()[0]
    b = quelvo.branchobj(p)
    b.addBranches(2)
    b.addBounds(0, ["L"], [x0], [1])
    b.addBounds(1, ["U"], [x0], [0])
    assert b.store() == 0
    p.controls.mipsearch = 1
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert applied or refused
    obj = p.getObj(0, n - 1)
    pruned = kind == "preintsol" or (applied and not refused)
    best = max(sum(a * b for a, b in zip(obj, pt)) for pt in itertools.product((0, 1), repeat=n)
               if ok(pt) and (not pruned or pt[0] == 0))
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("kind, n, seed", [
    ("intsol", 10, 3),
    ("intsol", 18, 11),
    ("nodecutoff", 18, 11),  # nodes cut off by a new incumbent, as preintsol has taken it
])
def test_chgbounds_is_refused_where_the_node_cannot_be_narrowed(kind, n, seed):
    """chgBounds in intsol and nodecutoff is refused as in nodelpsolved, newnode and infnode (with
    the error of a change during a solve); the model's bounds and the optimum stand."""
    p, _, statement = rows3(seed, n)
    best = float(optimum(*statement))
    calls, refused = [], []

    def try_narrowing(prob, data, *args):
        calls.append(1)
        before = prob.getUB(0, n - 1)
        with pytest.raises(quelvo.InterfaceError) as info:
            prob.chgBounds([0], ["U"], [0])
        refused.append(str(info.value))
        assert prob.getUB(0, n - 1) == before  # the node's bounds as they were

    p.addOptnodeCallback(lambda prob, data: None, None)  # the own search
    getattr(p, {"intsol": "addIntsolCallback", "nodecutoff": "addNodecutoffCallback"}[kind])(try_narrowing, None)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert calls and len(refused) == len(calls)
    assert set(refused) == {"problem.chgBounds is not allowed during a solve (on the problem given to a callback)"}
    assert p.attributes.objval == pytest.approx(best, rel=1e-9)
