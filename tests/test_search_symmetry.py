"""The own search on models with interchangeable blocks: jobs packed onto identical machines, each
job on at most one machine, every point held once per ordering of the machines. The search keeps
one ordering of the machines below its root; the optimum (by dynamic programming over the machines'
loads) must be reached whichever way the columns are laid out, when the machines differ slightly
(then they are not interchangeable), and when an optnode callback narrows nodes once the search has
gone on for a while (the ordering may then have kept a point the callback refuses: the search
starts again without it)."""
import random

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
