"""Convex mixed-integer QPs in the own search under node callbacks: the same answers as without them
(a callback that does nothing), as the model with the callback's bounds set directly, and as the
model with the rows a preintsol callback adds as cuts; nodelpsolved once per solved node LP, not
once per round of tangent planes. Optima by enumeration of the integers, each continuous part by
its equality-constrained QPs over every set of active rows (exact for a strictly convex form), its
LP's vertices, or by SciPy. Searches stopped anywhere by time and node limits report only what they
proved."""
import collections
import itertools
import random
import time

import numpy as np
import pytest
from scipy.optimize import minimize

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def qp_small(H, g, A, b):
    """min 1/2 y'Hy + g'y over Ay <= b (H positive definite): the least value over the points that
    solve the form with some rows held as equalities (at most one per dimension) and meet every row."""
    d, best = len(g), np.inf
    for k in range(d + 1):
        for act in itertools.combinations(range(len(b)), k):
            act = list(act)
            K = np.block([[H, A[act].T], [A[act], np.zeros((k, k))]])
            try:
                sol = np.linalg.solve(K, np.concatenate([-g, b[act]]))
            except np.linalg.LinAlgError:
                continue
            y = sol[:d]
            if np.all(A @ y <= b + 1e-9):
                best = min(best, 0.5 * y @ H @ y + g @ y)
    return best


def box_rows(d, lo, up):
    return np.vstack([np.eye(d), -np.eye(d)]), np.concatenate([np.full(d, up), np.full(d, -lo)])


# ---- a form linking an integer to a continuous column ----------------------------------------------

Q2 = np.array([[1.294484807535361, -0.9565037953197981], [-0.9565037953197981, 2.3074074315993673]])
C2 = np.array([2.716067600019353, 1.3391237170920338])


def two_columns():
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-2, ub=2, vartype=quelvo.integer)
    y = p.addVariable(lb=-3, ub=3)
    p.setObjective(.5 * (Q2[0, 0] * x * x + 2 * Q2[0, 1] * x * y + Q2[1, 1] * y * y) + C2[0] * x + C2[1] * y)
    return p, [x, y]


def two_columns_optimum():
    best = np.inf
    for xi in range(-2, 3):
        y = min(3.0, max(-3.0, -(Q2[0, 1] * xi + C2[1]) / Q2[1, 1]))
        v = np.array([xi, y])
        best = min(best, 0.5 * v @ Q2 @ v + C2 @ v)
    return best


DO_NOTHING = {
    "prenode": ("addPrenodeCallback", lambda prob, data: None),
    "optnode": ("addOptnodeCallback", lambda prob, data: None),
    "nodelpsolved": ("addNodeLPSolvedCallback", lambda prob, data: None),
    "newnode": ("addNewnodeCallback", lambda prob, data, parent, node, branch: None),
    "infnode": ("addInfnodeCallback", lambda prob, data: None),
    "nodecutoff": ("addNodecutoffCallback", lambda prob, data, node: None),
    "preintsol": ("addPreIntsolCallback", lambda prob, data, soltype, cutoff: None),
    "cutround": ("addCutRoundCallback", lambda prob, data, ifcuts: None),
    "chgbranchobject": ("addChangeBranchObjectCallback", lambda prob, data, branch: None),
}


@pytest.mark.parametrize("entry", ["optimize", "mipOptimize"])
@pytest.mark.parametrize("kind", sorted(DO_NOTHING))
@pytest.mark.parametrize("relstop", [1e-9, 1e-4])
def test_a_callback_that_does_nothing_leaves_the_answer(kind, entry, relstop):
    # the continuous column carries quadratic terms: a node callback of any kind, doing nothing,
    # used to leave the search going round the same bounds until its time limit
    best = two_columns_optimum()
    assert best == pytest.approx(-5.134993, abs=1e-6)
    p, v = two_columns()
    method, fn = DO_NOTHING[kind]
    getattr(p, method)(fn, None)
    p.controls.timelimit = 30
    p.controls.miprelstop = relstop
    getattr(p, entry)()
    a = p.attributes
    assert (a.solvestatus, a.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert a.objval == pytest.approx(best, abs=2 * relstop * abs(best) + 1e-9)
    assert a.bestbound <= a.objval
    x, y = p.getSolution(v)
    assert x == round(x)
    assert a.objval == pytest.approx(0.5 * np.array([x, y]) @ Q2 @ np.array([x, y]) + C2 @ [x, y], abs=1e-9)


# ---- bounds an optnode callback sets at the first node ----------------------------------------------

def facility_data(seed, F=3, C=4):
    r = np.random.default_rng(seed)
    return dict(cap=r.uniform(15, 30, F), fixed=r.uniform(50, 150, F), demand=r.uniform(5, 15, C),
                cost=r.uniform(0.5, 3, (F, C)), F=F, C=C)


def facility(seed, semi):
    """Facilities open (binary y) or not, each facility's output s semi-continuous (0 or at least 5)
    when semi, quadratic transport costs."""
    d = facility_data(seed)
    F, C = d["F"], d["C"]
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 1e-9
    p.controls.timelimit = 60
    y = [p.addVariable(vartype=quelvo.binary) for _ in range(F)]
    s = [p.addVariable(lb=0, ub=d["cap"][i], threshold=5, vartype=quelvo.semicontinuous) for i in range(F)] if semi else y
    x = [[p.addVariable(lb=0) for _ in range(C)] for _ in range(F)]
    for j in range(C):
        p.addConstraint(quelvo.Sum(x[i][j] for i in range(F)) == d["demand"][j])
    for i in range(F):
        if semi:
            p.addConstraint(quelvo.Sum(x[i]) <= s[i])
            p.addConstraint(s[i] <= d["cap"][i] * y[i])
        else:
            p.addConstraint(quelvo.Sum(x[i]) <= d["cap"][i] * y[i])
    p.setObjective(quelvo.Sum(d["fixed"][i] * y[i] for i in range(F))
                   + quelvo.Sum(d["cost"][i, j] * x[i][j] * x[i][j] for i in range(F) for j in range(C)))
    return p, y, s


def transport_optimum(cost, cap, demand):
    """The transport QP min sum cost z^2 (column sums the demands, row sums within cap, z >= 0) by SciPy's
    SLSQP, certified by the Lagrangian dual maximised apart (weak duality bounds it below): SLSQP may end on
    the optimum with a failed line search, so its status is not what tells."""
    F, C = cost.shape
    cons = [{"type": "eq", "fun": lambda z, j=j: z.reshape(F, C)[:, j].sum() - demand[j]} for j in range(C)]
    cons += [{"type": "ineq", "fun": lambda z, i=i: cap[i] - z.reshape(F, C)[i].sum()} for i in range(F)]
    z0 = np.outer(cap / cap.sum(), demand).ravel()
    res = minimize(lambda z: (cost.ravel() * z ** 2).sum(), z0, jac=lambda z: 2 * cost.ravel() * z,
                   bounds=[(0, None)] * (F * C), constraints=cons, method="SLSQP",
                   options=dict(ftol=1e-12, maxiter=1000))
    z = np.maximum(res.x.reshape(F, C), 0)
    assert np.allclose(z.sum(0), demand, rtol=0, atol=1e-8) and (z.sum(1) <= cap + 1e-8).all()
    upper = (cost * z ** 2).sum()

    def negdual(v):  # -g(lam, mu) and its gradient; z = max(0, lam_j - mu_i) / (2 cost) minimises the Lagrangian
        lam, mu = v[:C], v[C:]
        t = np.maximum(0, lam[None, :] - mu[:, None])
        w = t / (2 * cost)
        g = -(t * w).sum() / 2 + lam @ demand - mu @ cap
        return -g, -np.concatenate([demand - w.sum(0), w.sum(1) - cap])

    dual = minimize(negdual, np.concatenate([2 * cost.max() * demand, np.zeros(F)]), jac=True, method="L-BFGS-B",
                    bounds=[(None, None)] * C + [(0, None)] * F, options=dict(ftol=1e-16, gtol=1e-12, maxiter=10000))
    assert upper == pytest.approx(-dual.fun, rel=1e-9)
    return upper


def facility_optimum(seed, closed):
    """Every pattern of open facilities but the closed one, the transport QP of each (a semi-continuous
    output at 0 or at least 5 is a facility open with output at least 5)."""
    d = facility_data(seed)
    best = np.inf
    for open_ in itertools.product([0, 1], repeat=d["F"]):
        if open_[closed]:
            continue
        cap = d["cap"] * np.array(open_)
        if cap.sum() < d["demand"].sum():
            continue
        best = min(best, transport_optimum(d["cost"], cap, d["demand"]) + d["fixed"] @ np.array(open_))
    return best


@pytest.mark.parametrize("entry", ["optimize", "mipOptimize"])
@pytest.mark.parametrize("semi", [False, True], ids=["binary", "semicontinuous"])
@pytest.mark.parametrize("closed", range(3))
def test_a_column_closed_at_the_first_node_as_in_the_model(closed, semi, entry):
    # the optnode callback closes a facility's binary (or its semi-continuous output) at the first
    # node: the same answer as the model with that bound, the enumeration's
    ref, y, s = facility(4, semi)
    ref.chgBounds([s[closed]], ["U"], [0])
    assert ref.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    best = facility_optimum(4, closed)
    assert ref.attributes.objval == pytest.approx(best, rel=1e-7)

    p, y, s = facility(4, semi)
    col = s[closed].index
    calls = []

    def optnode(prob, data):
        if not calls:
            prob.chgBounds([col], ["U"], [0])
        calls.append(1)

    p.addOptnodeCallback(optnode, None)
    getattr(p, entry)()
    a = p.attributes
    assert (a.solvestatus, a.solstatus) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert a.objval == pytest.approx(best, rel=1e-7)
    assert a.bestbound <= best * (1 + 1e-7)
    assert p.getSolution(s[closed]) == 0


def unit_commitment(seed, G=3, T=4):
    r = np.random.default_rng(seed)
    pmax = r.uniform(50, 200, G)
    pmin = pmax * r.uniform(0.2, 0.4, G)
    a, b, c, su = r.uniform(0.002, 0.02, G), r.uniform(10, 30, G), r.uniform(50, 200, G), r.uniform(100, 500, G)
    demand = 0.55 * pmax.sum() * (1 + 0.35 * np.sin(np.arange(T) / T * 2 * np.pi - 1.5)) * r.uniform(0.95, 1.05, T)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 1e-9
    p.controls.timelimit = 60
    u = p.addVariables(G, T, vartype=quelvo.binary)
    st = p.addVariables(G, T, lb=0, ub=1)
    q = p.addVariables(G, T, lb=0)
    for g in range(G):
        for t in range(T):
            p.addConstraint(q[g, t] <= pmax[g] * u[g, t])
            p.addConstraint(q[g, t] >= pmin[g] * u[g, t])
            p.addConstraint(st[g, t] >= u[g, t] - (u[g, t - 1] if t else 0))
    for t in range(T):
        p.addConstraint(quelvo.Sum(q[g, t] for g in range(G)) >= demand[t])
        p.addConstraint(quelvo.Sum(pmax[g] * u[g, t] for g in range(G)) >= 1.1 * demand[t])
    p.setObjective(quelvo.Sum(a[g] * q[g, t] ** 2 + b[g] * q[g, t] + c[g] * u[g, t] + su[g] * st[g, t]
                              for g in range(G) for t in range(T)))
    return p, u


# seeds and units whose closing at the first period left the search without a point at its limit
@pytest.mark.parametrize("seed,unit", [(4, 1), (11, 0), (13, 1), (22, 2), (23, 2)])
def test_a_unit_closed_at_the_first_node_as_in_the_model(seed, unit):
    ref, u = unit_commitment(seed)
    ref.chgBounds([u[unit, 0]], ["U"], [0])
    assert ref.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    best = ref.attributes.objval
    p, u = unit_commitment(seed)
    col = u[unit, 0].index
    p.addOptnodeCallback(lambda prob, data: prob.chgBounds([col], ["U"], [0]), None)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    a = p.attributes
    assert a.objval == pytest.approx(best, rel=1e-8)
    assert a.bestbound <= best * (1 + 1e-8)
    assert p.getSolution(u[unit, 0]) == 0


# ---- rows added as cuts by preintsol ----------------------------------------------------------------

def lazy_data(seed):
    rng = np.random.default_rng(seed)
    B = rng.normal(size=(5, 5))
    c = rng.normal(size=5) * 3
    Q = B @ B.T / 4 + 0.05 * np.eye(5)
    L = rng.integers(-2, 3, size=(2, 5)).astype(float)
    rhs = rng.uniform(-1, 1, size=2)
    return Q, c, L, rhs


def lazy_optimum(seed):
    # objective c'v + v'Qv over three integers and two continuous columns in [-2, 2], rows L v <= rhs
    Q, c, L, rhs = lazy_data(seed)
    A, b = box_rows(2, -2, 2)
    A = np.vstack([A, L[:, 3:]])
    best = np.inf
    for xi in itertools.product(range(-2, 3), repeat=3):
        xi = np.array(xi, float)
        g = c[3:] + 2 * Q[3:, :3] @ xi
        rest = xi @ Q[:3, :3] @ xi + c[:3] @ xi
        best = min(best, rest + qp_small(2 * Q[3:, 3:], g, A, np.concatenate([b, rhs - L[:, :3] @ xi])))
    return best


@pytest.mark.parametrize("seed", [0, 2, 5, 7, 9])
def test_rows_added_as_cuts_in_preintsol_reach_the_integral_points(seed):
    # each point that breaks a row is refused with that row as a cut: the optimum with the rows, proven,
    # and no point offered again once its cut is in
    Q, c, L, rhs = lazy_data(seed)
    best = lazy_optimum(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 1e-9
    p.controls.timelimit = 60
    v = [p.addVariable(lb=-2, ub=2, vartype=quelvo.integer) for _ in range(3)] + [p.addVariable(lb=-2, ub=2) for _ in range(2)]
    p.setObjective(quelvo.Sum(c[i] * v[i] for i in range(5)) + quelvo.Sum(Q[i, j] * v[i] * v[j] for i in range(5) for j in range(5)))
    refused = collections.Counter()

    def preintsol(prob, data, soltype, cutoff):
        pt = np.array(prob.getCallbackSolution()[:5])
        broken = [k for k in range(2) if L[k] @ pt > rhs[k] + 1e-9]
        if not broken:
            return None
        refused[tuple(np.round(pt, 7))] += 1
        for k in broken:
            prob.addCuts([0], ["L"], [rhs[k]], [0], list(range(5)), list(L[k]))
        return 1, None

    p.addPreIntsolCallback(preintsol, None)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    a = p.attributes
    assert a.objval == pytest.approx(best, rel=1e-8, abs=1e-8)
    assert a.bestbound <= best + 1e-8 * max(1, abs(best))
    sol = np.array(p.getSolution(v))
    assert np.all(L @ sol <= rhs + 1e-6)
    assert max(refused.values(), default=1) == 1


# ---- nodelpsolved -----------------------------------------------------------------------------------

@pytest.mark.parametrize("model", ["facility", "lazy rows"])
def test_nodelpsolved_fires_once_per_solved_node_lp(model):
    # each node: one nodelpsolved for its LP with its planes, then optnode; the LP solved again only
    # after a change (optnode, a cut, a bound found by branching) fires both again
    if model == "facility":
        p, y, s = facility(4, False)
    else:
        p, v = two_columns()
        p.controls.miprelstop = 1e-9
    events = []
    p.addPrenodeCallback(lambda prob, data: events.append("pre"), None)
    p.addNodeLPSolvedCallback(lambda prob, data: events.append("lp"), None)
    p.addOptnodeCallback(lambda prob, data: events.append("opt"), None)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    nodes = " ".join(events).split("pre")[1:]
    assert len(nodes) == events.count("pre") >= 1
    for node in nodes:
        assert 1 <= node.split().count("lp") <= node.split().count("opt") + 1


# ---- planes that leave the LP -----------------------------------------------------------------------

def lattice(n, seed):
    """A skewed lattice basis (normal entries times integer triangular factors of unit diagonal, whose
    product is unimodular) and a target near the lattice."""
    r = np.random.default_rng(seed)
    B0 = r.normal(size=(n, n))
    lower = np.tril(r.integers(-1, 2, size=(n, n)), -1) + np.eye(n)
    upper = np.triu(r.integers(-1, 2, size=(n, n)), 1) + np.eye(n)
    return B0 @ lower @ upper, B0 @ r.uniform(-1, 1, n) + 0.3 * r.normal(size=n)


@pytest.mark.parametrize("seed", range(3))
def test_closest_vectors_against_every_point(seed):
    # integer least squares over seven integers in [-3, 3]: tens of nodes, hundreds of planes of one
    # block over every column, most of them leaving the LP once idle (and the rows learnt at the cutoff
    # read again after they do)
    n, box = 7, 3
    B, y = lattice(n, seed)
    pts = np.array(list(itertools.product(range(-box, box + 1), repeat=n)), float)
    best = min(((chunk @ B.T - y) ** 2).sum(1).min() for chunk in np.array_split(pts, 8))
    G, h = B.T @ B, B.T @ y
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 1e-9
    x = p.addVariables(n, lb=-box, ub=box, vartype=quelvo.integer)
    p.setObjective(quelvo.Sum(G[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                   - 2 * quelvo.Sum(h[i] * x[i] for i in range(n)) + float(y @ y))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    a = p.attributes
    assert a.objval == pytest.approx(best, rel=1e-8)
    assert a.bestbound <= best * (1 + 1e-8)
    sol = np.array(p.getSolution(x))
    assert ((B @ sol - y) ** 2).sum() == pytest.approx(best, rel=1e-8)


@pytest.mark.parametrize("kind", ["prenode", "optnode"])
@pytest.mark.parametrize("stop", [("maxnodes", 1), ("maxnodes", 3), ("timelimit", 0.002), ("timelimit", 0.005),
                                  ("timelimit", 0.01), ("timelimit", 0.02), ("timelimit", 0.05)])
def test_a_callback_that_does_nothing_under_node_and_time_limits(kind, stop):
    # wherever the search stops, a point it reports is one of the model's, valued as it is, and the
    # bound no better than the optimum
    best = two_columns_optimum()
    p, v = two_columns()
    method, fn = DO_NOTHING[kind]
    getattr(p, method)(fn, None)
    p.controls.miprelstop = 1e-9
    setattr(p.controls, *stop)
    solve, sol = p.optimize()
    a = p.attributes
    assert solve in (SolveStatus.COMPLETED, SolveStatus.STOPPED)
    assert a.bestbound <= best + 1e-9
    if sol in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
        x, y = p.getSolution(v)
        assert x == round(x) and -3 <= y <= 3
        assert a.objval == pytest.approx(0.5 * np.array([x, y]) @ Q2 @ np.array([x, y]) + C2 @ [x, y], abs=1e-9)
        assert a.objval >= best - 1e-9
    if solve == SolveStatus.COMPLETED:
        assert sol == SolStatus.OPTIMAL and a.objval == pytest.approx(best, abs=1e-8)


# ---- stops anywhere in small MIQPs and MIPs ---------------------------------------------------------

def lp_small(g, A, b):
    """min g'y over Ay <= b (a bounded polytope): the least value over its vertices."""
    best = np.inf
    for act in itertools.combinations(range(len(b)), len(g)):
        act = list(act)
        try:
            y = np.linalg.solve(A[act], b[act])
        except np.linalg.LinAlgError:
            continue
        if np.all(A @ y <= b + 1e-9):
            best = min(best, g @ y)
    return best


class Small:
    """One to three integers in [-2, 2], one or two continuous columns in [-3, 3], up to two rows
    that a random point meets; a convex quadratic objective over all of them (two seeds in three)
    or a linear one."""

    def __init__(self, seed):
        r = np.random.default_rng(seed)
        self.quad = seed % 3 != 0
        self.ni, self.nc = int(r.integers(1, 4)), int(r.integers(1, 3))
        n = self.n = self.ni + self.nc
        B = r.normal(size=(n, n))
        self.Q = B @ B.T / n + 0.1 * np.eye(n) if self.quad else np.zeros((n, n))
        self.c = r.normal(size=n) * 3
        self.lo = np.array([-2.0] * self.ni + [-3.0] * self.nc)
        self.up = -self.lo
        x0 = np.concatenate([r.integers(-2, 3, self.ni), r.uniform(-3, 3, self.nc)])
        self.A = r.integers(-3, 4, size=(int(r.integers(0, 3)), n)).astype(float)
        self.b = self.A @ x0 + r.uniform(0, 1, len(self.A))

    def value(self, v):
        v = np.asarray(v, float)
        return 0.5 * v @ self.Q @ v + self.c @ v

    def optimum(self):
        """Every integer point, the continuous part's QP or LP over its active sets."""
        i, k = slice(0, self.ni), slice(self.ni, self.n)
        Ab, bb = box_rows(self.nc, -3, 3)
        best = np.inf
        for xi in itertools.product(range(-2, 3), repeat=self.ni):
            xi = np.array(xi, float)
            A, b = np.vstack([Ab, self.A[:, k]]), np.concatenate([bb, self.b - self.A[:, i] @ xi])
            g = self.c[k] + self.Q[k, i] @ xi
            part = qp_small(self.Q[k, k], g, A, b) if self.quad else lp_small(g, A, b)
            best = min(best, 0.5 * xi @ self.Q[i, i] @ xi + self.c[i] @ xi + part)
        return best

    def build(self):
        p = quelvo.problem()
        p.setOutputEnabled(False)
        v = [p.addVariable(lb=self.lo[j], ub=self.up[j], vartype=quelvo.integer if j < self.ni else quelvo.continuous)
             for j in range(self.n)]
        for a, b in zip(self.A, self.b):
            p.addConstraint(quelvo.Sum(a[j] * v[j] for j in range(self.n)) <= b)
        obj = quelvo.Sum(self.c[j] * v[j] for j in range(self.n))
        if self.quad:
            obj = obj + 0.5 * quelvo.Sum(self.Q[i, j] * v[i] * v[j] for i in range(self.n) for j in range(self.n))
        p.setObjective(obj)
        return p, v


STOPS = [("timelimit", t) for t in (1e-3, 2e-3, 5e-3, 1e-2, 2e-2, 5e-2)] + [("maxnodes", k) for k in (1, 2, 3, 5)]


@pytest.mark.parametrize("kind", sorted(DO_NOTHING))
def test_a_search_stopped_anywhere_reports_what_it_proved(kind):
    # a callback that does nothing (now and then after a short sleep), a time or node limit: a
    # search that ends COMPLETED/OPTIMAL is at the optimum within the gap controls (a node's QP of
    # fixed integers stopped by the time limit used to leave the LP's point as the node's answer,
    # and the search to run on past its limit and end "optimal"); a point reported is one of the
    # model's, valued as it is; the bound is no better than the optimum
    rnd = random.Random(kind)
    method, fn = DO_NOTHING[kind]
    for seed in range(8):
        case = Small(seed)
        best = case.optimum()
        entry, stop, delay, absstop = rnd.choice(["optimize", "mipOptimize"]), rnd.choice(STOPS), \
            rnd.choice([0, 0, 1e-4, 5e-4, 2e-3]), rnd.choice([0.0, 1e-6])

        def slow(*args, delay=delay):
            if delay:
                time.sleep(delay * rnd.random())
            return fn(*args)

        p, v = case.build()
        getattr(p, method)(slow, None)
        p.controls.miprelstop = 1e-9
        p.controls.mipabsstop = absstop
        setattr(p.controls, *stop)
        getattr(p, entry)()
        a = p.attributes
        what = f"seed {seed} {entry} {stop} delay {delay} mipabsstop {absstop}"
        assert a.solvestatus in (SolveStatus.COMPLETED, SolveStatus.STOPPED), what
        assert a.bestbound <= best + 1e-9 * max(1, abs(best)), what
        if a.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE):
            x = np.array(p.getSolution(v))
            assert np.all(x[:case.ni] == np.round(x[:case.ni])) and np.all(case.lo <= x) and np.all(x <= case.up), what
            assert np.all(case.A @ x <= case.b + 1e-6), what
            assert a.objval == pytest.approx(case.value(x), rel=1e-9, abs=1e-9), what
            assert a.objval >= best - 2e-5 * (1 + abs(best)), what  # rows met within the tolerance
        if a.solvestatus == SolveStatus.COMPLETED:
            assert a.solstatus == SolStatus.OPTIMAL, what
            assert a.objval <= best + max(absstop, 1e-9 * abs(best)) + 1e-9 * max(1, abs(best)), what


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("given", ["whole point", "binaries alone"])
def test_a_start_is_taken_by_a_search_held_to_one_node(seed, given):
    """The search takes a MIP start at its first node: held to one node, its answer is no worse than
    the start's (a whole optimal point from a first solve, or the best pattern's binaries alone, which
    the search completes), each judged against the enumerated optimum."""
    d = facility_data(seed)
    best, pattern = np.inf, None
    for open_ in itertools.product([0, 1], repeat=d["F"]):
        cap = d["cap"] * np.array(open_)
        if cap.sum() >= d["demand"].sum():
            v = transport_optimum(d["cost"], cap, d["demand"]) + d["fixed"] @ np.array(open_)
            if v < best:
                best, pattern = v, open_
    p, y, _ = facility(seed, False)
    if given == "whole point":
        first, _, _ = facility(seed, False)
        first.optimize()
        assert first.attributes.objval == pytest.approx(best, rel=1e-7)
        p.addMipSol(list(first.getSolution()), None, "whole")
    else:
        p.addMipSol([float(v) for v in pattern], [p.getIndex(v) for v in y], "binaries")
    seen = []
    p.addUserSolNotifyCallback(lambda prob, data, name, status: seen.append((name, status)), None)
    p.controls.maxnodes = 1
    p.optimize()
    assert seen == [("whole" if given == "whole point" else "binaries", 0)]
    assert p.attributes.solstatus in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
    assert p.attributes.objval == pytest.approx(best, rel=1e-7)
