"""The shortest round trip through twelve towns (a travelling salesman problem), with the subtour
constraints added as cuts by node callbacks of the library's own branch-and-bound search instead of
all at once: optnode cuts off each node LP whose chosen edges fall apart into separate groups, and
preintsol refuses an integral point that is made of several small tours, adding the cut it breaks."""
import itertools
import math

import numpy as np

import quelvo

rng = np.random.default_rng(11)
n = 12
town = rng.uniform(0, 100, size=(n, 2))
pairs = list(itertools.combinations(range(n), 2))

p = quelvo.problem(name="tour")
edge = {e: p.addVariable(vartype=quelvo.binary, name=f"e{e[0]}_{e[1]}") for e in pairs}
for i in range(n):  # two edges at every town
    p.addConstraint(quelvo.Sum(edge[e] for e in pairs if i in e) == 2)
p.setObjective(quelvo.Sum(math.dist(town[i], town[j]) * edge[i, j] for i, j in pairs))
p.controls.outputlog = 0
column = {e: v.index for e, v in edge.items()}


def groups(values, least):
    """The towns joined by edges whose value is at least `least`, group by group."""
    left, found = set(range(n)), []
    while left:
        group, stack = set(), [left.pop()]
        while stack:
            i = stack.pop()
            group.add(i)
            for j in list(left):
                if values[column[min(i, j), max(i, j)]] >= least:
                    left.discard(j)
                    stack.append(j)
        found.append(group)
    return found


def cut_subtours(prob, values, least):
    """Adds, for each group short of all towns, the cut: at most |group| - 1 edges inside it."""
    parts = groups(values, least)
    if len(parts) == 1:
        return False
    for part in parts:
        inside = [column[e] for e in pairs if e[0] in part and e[1] in part]
        prob.addCuts([0], ["L"], [len(part) - 1.0], [0], inside, [1.0] * len(inside))
    return True


def optnode(prob, data):
    cut_subtours(prob, prob.getCallbackSolution(), 1e-6)


def preintsol(prob, data, soltype, cutoff):
    return (1, cutoff) if cut_subtours(prob, prob.getCallbackSolution(), 0.5) else None


p.addOptnodeCallback(optnode, None)
p.addPreIntsolCallback(preintsol, None)
print("status:", p.optimize())
print(f"length {p.attributes.objval:.3f} after {p.attributes.nodes} nodes")
chosen = [e for e, v in edge.items() if v.getSolution() > 0.5]
tour, at = [0], 0
while len(tour) < n:
    at = next(j for e in chosen if at in e for j in e if j != at and j not in tour)
    tour.append(at)
print("tour:", " -> ".join(map(str, tour + [0])))
