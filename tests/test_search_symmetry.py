"""The own search on models with interchangeable blocks: jobs packed onto identical machines, each
job on at most one machine, every point held once per ordering of the machines. The search keeps
one ordering of the machines below its root; the optimum (by dynamic programming over the machines'
loads) must be reached whichever way the columns are laid out, when the machines differ slightly
(then they are not interchangeable), and when an optnode callback narrows nodes once the search has
gone on for a while (the ordering may then have kept a point the callback refuses: the search
starts again without it)."""
import itertools
import random

import numpy as np
import pytest

import quelvo


def machines(seed, jobs=12, k=4):
    rnd = random.Random(seed)
    w = [rnd.randint(4, 13) for _ in range(jobs)]
    v = [wi + rnd.randint(0, 5) for wi in w]
    cap = sum(w) // (k + 1) + rnd.randint(0, 3)
    return w, v, [cap] * k


def optimum(w, v, caps):
    """The best value of jobs packed within the machines' capacities: over the machines' loads."""
    states = {tuple([0] * len(caps)): 0}
    for wi, vi in zip(w, v):
        nxt = dict(states)
        for st, val in states.items():
            for b, cap in enumerate(caps):
                if st[b] + wi <= cap:
                    ns = st[:b] + (st[b] + wi,) + st[b + 1:]
                    if nxt.get(ns, -1) < val + vi:
                        nxt[ns] = val + vi
        states = nxt
    return max(states.values())


def build(w, v, caps, by_job):
    jobs, k = len(w), len(caps)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    order = [(j, m) for j in range(jobs) for m in range(k)] if by_job else [(j, m) for m in range(k) for j in range(jobs)]
    x = {jm: p.addVariable(vartype=quelvo.binary) for jm in order}
    for j in range(jobs):
        p.addConstraint(quelvo.Sum(x[j, m] for m in range(k)) <= 1)
    for m in range(k):
        p.addConstraint(quelvo.Sum(w[j] * x[j, m] for j in range(jobs)) <= caps[m])
    p.setObjective(quelvo.Sum(v[j] * x[j, m] for j in range(jobs) for m in range(k)), sense=quelvo.maximize)
    return p, x


def solve(p, optnode=lambda prob, data: None):
    nodes = []
    p.addOptnodeCallback(optnode, None)  # the own search
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: nodes.append(node), None)
    p.optimize()
    return nodes


@pytest.mark.parametrize("by_job", [False, True])
@pytest.mark.parametrize("seed", range(1, 7))
def test_identical_machines_reach_the_optimum(seed, by_job):
    w, v, caps = machines(seed)
    p, _ = build(w, v, caps, by_job)
    nodes = solve(p)
    assert p.attributes.objval == pytest.approx(optimum(w, v, caps))
    assert len(nodes) > 10  # a tree below the root, where the machines' order is kept


@pytest.mark.parametrize("seed", range(1, 5))
def test_machines_that_differ_reach_the_optimum(seed):
    # one machine a unit smaller, or one job worth a unit more on one machine: no longer
    # interchangeable (an order kept by mistake would lose the points on the odd machine)
    w, v, caps = machines(seed)
    if seed % 2:
        caps[2] -= 1
        p, _ = build(w, v, caps, seed % 4 == 1)
        best = optimum(w, v, caps)
    else:
        p, x = build(w, v, caps, False)
        p.setObjective(quelvo.Sum(v[j] * x[j, m] for j in range(len(w)) for m in range(len(caps))) + x[0, 3],
                       sense=quelvo.maximize)
        # job 0 on machine 3 is worth one more: the best packing with job 0 moved there, if it fits
        best = max(optimum(w, v, caps), optimum(w[1:], v[1:], caps[:3] + [caps[3] - w[0]]) + v[0] + 1)
    solve(p)
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("seed", [1, 2, 3, 4, 7, 9, 10])
def test_a_callback_narrowing_nodes_after_a_while_keeps_the_optimum(seed):
    # from the tenth node on, optnode keeps job 0 off machine 0: the ordered points put job 0 on
    # machine 0 whenever it is packed, so the search must look at the other orderings again
    w, v, caps = machines(seed)
    p, x = build(w, v, caps, seed % 2 == 0)
    col = p.getIndex(x[0, 0])
    calls = []

    def optnode(prob, data):
        calls.append(1)
        if len(calls) >= 10:
            prob.chgBounds([col], ["U"], [0])

    solve(p, optnode)
    assert len(calls) >= 10
    assert p.attributes.objval == pytest.approx(optimum(w, v, caps))


def assignments(w, v, caps, forbid=()):
    """Brute force over every assignment of the jobs (unpacked or on one machine): the best value,
    and the best value with the (job, machine) pairs of forbid left out."""
    k = len(caps)
    a = np.array(list(itertools.product(range(k + 1), repeat=len(w))))  # 0: unpacked, m + 1: machine m
    ok = np.ones(len(a), bool)
    for m in range(k):
        ok &= ((a == m + 1) @ np.array(w)) <= caps[m]
    value = (a > 0) @ np.array(v)
    kept = ok.copy()
    for j, m in forbid:
        kept &= a[:, j] != m + 1
    return int(value[ok].max()), int(value[kept].max())


ISSUE_W = [11, 13, 9, 8, 6, 6, 4, 9, 12, 11, 13]
ISSUE_V = [16, 15, 13, 12, 11, 6, 9, 12, 13, 16, 16]


def acting_case(seed):
    """A small model of identical machines with directives, and an optnode callback that keeps some
    jobs off some machines at some nodes only (or refuses the nodes where the bounds put one there):
    (machines, jobs, weights, values, capacities, forbidden pairs, directives, when, refuses)."""
    if seed in ("issue U", "issue D"):  # the reported model: one job, its directive the other machine
        return 2, 11, ISSUE_W, ISSUE_V, [37, 37], [(0, 0)], [(0, 1, 1, seed[-1])], "below", False
    rnd = random.Random(seed)
    k = rnd.choice([2, 2, 3])
    n = rnd.randint(7, 10) if k == 2 else rnd.randint(6, 8)
    w = [rnd.randint(4, 13) for _ in range(n)]
    v = [wi + rnd.randint(0, 6) for wi in w]
    cap = sum(w) // (k + 1) + rnd.randint(0, 4)
    forbid = [(rnd.randrange(n), rnd.randrange(k)) for _ in range(rnd.choice([1, 1, 2]))]
    dirs = [(rnd.randrange(n), rnd.randrange(k), rnd.randint(1, 3), rnd.choice("UDN")) for _ in range(rnd.randint(1, 3))]
    return k, n, w, v, [cap] * k, forbid, dirs, rnd.choice(["below", "odd", "after", "deep"]), rnd.random() < 0.3


@pytest.mark.parametrize("seed", ["issue U", "issue D"] + list(range(24)))
def test_a_callback_acting_at_some_nodes_keeps_what_the_order_ruled_out(seed):
    # the order may rule a node out (a block's first 1 with no row left for it) before a callback
    # acts: the search starts again without the order then, as when the order fixed columns. At
    # the nodes where it acts the callback keeps the pairs of forbid at 0, so the search's result
    # lies between the best value without those pairs and the best value of all (the same value
    # where the machines' symmetry keeps it, as with one pair)
    k, n, w, v, caps, forbid, dirs, when, refuses = acting_case(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    x = {(j, m): p.addVariable(vartype=quelvo.binary) for m in range(k) for j in range(n)}
    for j in range(n):
        p.addConstraint(quelvo.Sum(x[j, m] for m in range(k)) <= 1)
    for m in range(k):
        p.addConstraint(quelvo.Sum(w[j] * x[j, m] for j in range(n)) <= caps[m])
    p.setObjective(quelvo.Sum(v[j] * x[j, m] for j in range(n) for m in range(k)), sense=quelvo.maximize)
    d = {x[j, m]: (pri, dr) for j, m, pri, dr in dirs}
    p.loadDirs(list(d), [pri for pri, _ in d.values()], [dr for _, dr in d.values()])
    cols = [x[jm].index for jm in forbid]
    seen = {"calls": 0}

    def optnode(prob, data):
        seen["calls"] += 1
        lb, ub = prob.getLB(0, n * k - 1), prob.getUB(0, n * k - 1)
        root = seen.setdefault("root", (lb, ub))
        moved = sum(a != b for a, b in zip(lb + ub, root[0] + root[1]))
        acts = {"below": moved > 0 or all(a == b for a, b in zip(lb, ub)), "odd": seen["calls"] % 2 == 0,
                "after": seen["calls"] > 3, "deep": moved >= 3}[when]
        if not acts:
            return None
        if refuses and any(lb[c] > 0.5 for c in cols):
            return 1
        narrow = [c for c in cols if ub[c] > 0]
        if narrow:
            prob.chgBounds(narrow, ["U"] * len(narrow), [0] * len(narrow))
        return None

    p.addOptnodeCallback(optnode, None)
    assert p.optimize() == (quelvo.enums.SolveStatus.COMPLETED, quelvo.enums.SolStatus.OPTIMAL)
    best, restricted = assignments(w, v, caps, forbid)
    assert restricted <= p.attributes.objval + 1e-9 and p.attributes.objval <= best + 1e-9
    if len(forbid) == 1:
        assert restricted == best  # another machine takes the job
    pt = p.getSolution([x[j, m] for m in range(k) for j in range(n)])
    assert sum(vj * round(pt[m * n + j]) for m in range(k) for j, vj in enumerate(v)) == p.attributes.objval
