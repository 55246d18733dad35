"""Integral node points of the library's own search whose rows break once their integers are rounded
(large coefficients on the integers, equality rows over continuous columns): the point is settled on
the model's rows with its integers fixed and taken, and no region is left unsearched for it. Checked on
two public instances at their published optima and on a seeded family of fixed-charge networks against
enumeration of the integers (the continuous rest by SciPy's LP)."""
import itertools
import pathlib
import random

import numpy as np
import pytest
from scipy.optimize import linprog

import quelvo
from quelvo import enums

MIPDIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "mip"
needs_instances = pytest.mark.skipif(not MIPDIR.is_dir(), reason="the public instances are not here")
OPTIMAL = (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)


def own_search(p):
    """The own search (an empty optnode callback), one thread, gap 0; the messages it gives."""
    messages = []
    p.setOutputEnabled(False)
    p.controls.threads = 1
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.addMessageCallback(lambda prob, data, msg, *rest: messages.append(msg or ""), None)
    return p.optimize(), messages


def row_excess(p, x):
    start, ind, val = p.getRows()
    rhs, kinds = np.array(p.getRHS()), p.getRowType()
    x = np.asarray(x, float)
    worst = 0.0
    for i, k in enumerate(kinds):
        a = float(np.dot(np.asarray(val[start[i]:start[i + 1]]), x[np.asarray(ind[start[i]:start[i + 1]], int)]))
        worst = max(worst, a - rhs[i] if k in "LE" else 0.0, rhs[i] - a if k in "GE" else 0.0)
    return worst


# fixnet6 takes a few seconds: it runs with the serial tests
@needs_instances
@pytest.mark.parametrize("name,optimum", [("misc06", 12850.8607),
                                          pytest.param("fixnet6", 3983, marks=pytest.mark.serial)])
def test_public_instances_proven_optimal_by_the_own_search(name, optimum):
    p = quelvo.problem()
    p.readProb(str(MIPDIR / (name + ".mps")))
    status, messages = own_search(p)
    assert status == OPTIMAL
    a = p.attributes
    assert a.objval == pytest.approx(optimum, rel=1e-8)
    assert a.bestbound == pytest.approx(optimum, rel=1e-8)
    assert not any("dropped regions" in m for m in messages), messages
    assert row_excess(p, p.getSolution()) <= 1e-6


class Network:
    """A fixed-charge network: node 0 supplies the others' demands (not whole numbers) along arcs
    whose flow is at most a large capacity times the arc's integer column (binary, or a count of
    0..2 for the last arc), at a cost per unit and per unit of the integer; costly direct arcs
    without a charge keep it feasible."""

    def __init__(self, seed, nodes=5, arcs=7):
        rnd = random.Random(seed)
        self.nodes = nodes
        self.demand = [0.0] + [round(rnd.uniform(100, 900), 4) for _ in range(nodes - 1)]
        pairs = [(i, j) for i in range(nodes) for j in range(nodes) if i != j and j != 0]
        self.arcs = rnd.sample(pairs, arcs)
        self.cap = [rnd.choice([1000.0, 2500.0, 12345.678]) for _ in self.arcs]
        self.unit = [round(rnd.uniform(1, 5), 3) for _ in self.arcs]
        self.charge = [rnd.randrange(300, 3000) for _ in self.arcs]
        self.zub = [1] * (arcs - 1) + [2]
        self.direct = [round(rnd.uniform(12, 20), 3) for _ in range(nodes - 1)]

    def flow_rows(self):
        """Per node: (arc flow coefficients, direct arc coefficients, right-hand side)."""
        out = []
        for v in range(self.nodes):
            fa = [(1.0 if j == v else 0.0) - (1.0 if i == v else 0.0) for i, j in self.arcs]
            fd = [(-1.0 if v == 0 else 0.0) + (1.0 if k + 1 == v else 0.0) for k in range(self.nodes - 1)]
            rhs = -sum(self.demand) if v == 0 else self.demand[v]
            out.append((fa, fd, rhs))
        return out

    def build(self):
        p = quelvo.problem()
        na, nd = len(self.arcs), self.nodes - 1
        z = [p.addVariable(lb=0, ub=u, vartype=quelvo.integer) for u in self.zub]
        f = [p.addVariable(lb=0) for _ in range(na)]
        d = [p.addVariable(lb=0) for _ in range(nd)]
        for fa, fd, rhs in self.flow_rows():
            p.addConstraint(quelvo.Sum(fa[a] * f[a] for a in range(na)) + quelvo.Sum(fd[k] * d[k] for k in range(nd)) == rhs)
        for a in range(na):
            p.addConstraint(f[a] - self.cap[a] * z[a] <= 0)
        p.setObjective(quelvo.Sum(self.charge[a] * z[a] + self.unit[a] * f[a] for a in range(na))
                       + quelvo.Sum(self.direct[k] * d[k] for k in range(nd)))
        return p

    def brute(self):
        na, nd = len(self.arcs), self.nodes - 1
        rows = self.flow_rows()
        a_eq = np.array([fa + fd for fa, fd, _ in rows])
        b_eq = np.array([r for _, _, r in rows])
        c = np.array(self.unit + self.direct)
        best = np.inf
        for zs in itertools.product(*[range(u + 1) for u in self.zub]):
            bounds = [(0, self.cap[a] * zs[a]) for a in range(na)] + [(0, None)] * nd
            r = linprog(c, A_eq=a_eq, b_eq=b_eq, bounds=bounds, method="highs")
            if r.status == 0:
                best = min(best, r.fun + float(np.dot(self.charge, zs)))
        return best


@pytest.mark.parametrize("seed", range(8))
def test_fixed_charge_networks_proven_optimal(seed):
    net = Network(seed)
    p = net.build()
    status, messages = own_search(p)
    assert status == OPTIMAL
    assert p.attributes.objval == pytest.approx(net.brute(), rel=1e-9, abs=1e-6)
    assert not any("dropped regions" in m for m in messages), messages
    assert row_excess(p, p.getSolution()) <= 1e-6
