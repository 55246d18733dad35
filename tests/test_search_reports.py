"""What the library's own search reports around its optimum: every point it announces meets the
rows and is still the answer when the search stops (time, node, gap and interrupt stops, full runs),
a gap stop's bound is a true bound (against enumeration), a convex MIQP's continuous part is the best
for its integers (against SciPy), and the attributes read inside its callbacks are live."""
import itertools
import pathlib
import random

import numpy as np
import pytest
from scipy.optimize import minimize

import quelvo
from quelvo import enums

MIPDIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "mip"
needs_instances = pytest.mark.skipif(not MIPDIR.is_dir(), reason="the public instances are not here")


def row_excess(p, x):
    """The most a row is broken at x, each row's excess over max(1, |side|)."""
    start, ind, val = p.getRows()
    rhs, kinds, rng = np.array(p.getRHS()), p.getRowType(), np.array(p.getRHSRange())
    x = np.asarray(x, float)
    worst = 0.0
    for i, k in enumerate(kinds):
        a = float(np.dot(np.asarray(val[start[i]:start[i + 1]]), x[np.asarray(ind[start[i]:start[i + 1]], int)]))
        lo = rhs[i] - rng[i] if k == "R" else rhs[i] if k in "GE" else -np.inf
        up = rhs[i] if k in "LER" else np.inf
        worst = max(worst, (a - up) / max(1, abs(up)) if k in "LER" else 0, (lo - a) / max(1, abs(lo)) if k in "GER" else 0)
    return worst


def instance(name):
    """A public instance read, one thread."""
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.readProb(str(MIPDIR / (name + ".mps")))
    p.controls.threads = 1
    return p


def holds(p, x, tol=1e-6):
    x = np.asarray(x, float)
    lb, ub, kinds = np.array(p.getLB()), np.array(p.getUB()), p.getColType()
    integral = np.array([k in "IB" for k in kinds])
    return (row_excess(p, x) <= tol and np.all(x >= lb - tol) and np.all(x <= ub + tol)
            and np.all(np.abs(x[integral] - np.round(x[integral])) <= 1e-6))


# ---- points announced are kept, and meet their rows ------------------------------------------------

def interrupting(after):
    calls = []

    def optnode(prob, data):
        calls.append(1)
        if len(calls) == after:
            prob.interrupt()

    return optnode


STOPS = [("timelimit", 0.3, "optimize"), ("timelimit", 0.6, "mipOptimize"), ("timelimit", 1.0, "optimize"),
         ("maxnodes", 30, "optimize"), ("miprelstop", 0.02, "mipOptimize"), ("interrupt", None, "optimize")]
GESA2 = 25779856.372  # its published optimum


@needs_instances
@pytest.mark.parametrize("stop,value,entry", STOPS)
def test_an_announced_incumbent_is_never_lost(stop, value, entry):
    # gesa2's points off their rows by 3e-6 once rounded: intsol announced them, the final check
    # then refused them (STOPPED, no solution)
    p = instance("gesa2")
    p.controls.timelimit = 20
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(list(prob.getCallbackSolution())), None)
    if stop == "interrupt":
        p.addOptnodeCallback(interrupting(40), None)
    else:
        p.addOptnodeCallback(lambda prob, data: None, None)
        setattr(p.controls, stop, value)
    getattr(p, entry)()
    assert p.attributes.bestbound <= GESA2 * (1 + 1e-9)
    for pt in seen:
        assert holds(p, pt)
    if not seen:
        return
    best = min(p.calcObjective(pt) for pt in seen)
    assert p.attributes.mipsols == len(seen)  # every point announced counts
    assert p.attributes.solstatus in (enums.SolStatus.FEASIBLE, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval <= best + 1e-9 * abs(best)
    assert holds(p, p.getSolution())


# ---- a gap stop's bound ---------------------------------------------------------------------------

def knapsack(seed, ub):
    rnd = random.Random(seed)
    n = 8
    v = [rnd.randint(5, 30) for _ in range(n)]
    w = [[rnd.randint(3, 20) for _ in range(n)], [rnd.randint(1, 15) for _ in range(n)]]
    cap = [sum(r) * ub // 2 for r in w]
    pts = np.array(list(itertools.product(range(ub + 1), repeat=n)))
    ok = np.all(pts @ np.array(w).T <= cap, axis=1)
    return v, w, cap, (pts[ok] @ np.array(v)).max()


def steered(p):
    """The search alone, without HiGHS's root run (a branching callback that keeps every object)."""
    p.controls.mipsearch = 1
    p.addChangeBranchObjectCallback(lambda prob, data, branch: branch, None)


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("ub", [1, 2])
@pytest.mark.parametrize("control,value", [("miprelstop", 0.3), ("mipabsstop", 25), ("maxnodes", 2)])
@pytest.mark.parametrize("how", ["search", "steered"])
def test_a_gap_stop_reports_a_true_bound(seed, ub, control, value, how):
    v, w, cap, best = knapsack(seed, ub)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=ub, vartype=quelvo.integer) for _ in v]
    for r, c in zip(w, cap):
        p.addConstraint(quelvo.Sum(a * y for a, y in zip(r, x)) <= c)
    p.setObjective(quelvo.Sum(a * y for a, y in zip(v, x)), sense=quelvo.maximize)
    p.controls.mipsearch = 1
    if how == "steered":
        steered(p)
    setattr(p.controls, control, value)
    p.optimize()
    a = p.attributes
    assert a.bestbound >= best - 1e-9
    if control == "maxnodes" and a.solstatus == enums.SolStatus.NOTFOUND:
        return
    assert a.objval <= best
    assert a.miprelgap == pytest.approx((a.bestbound - a.objval) / abs(a.objval))
    if control != "maxnodes":  # stopped within the gap asked for
        assert a.bestbound - a.objval <= (value * abs(a.objval) if control == "miprelstop" else value) + 1e-9


def closest_vector(seed):
    r = np.random.default_rng(seed)
    B = r.normal(size=(5, 5))
    t = r.normal(size=5) * 3
    pts = np.array(list(itertools.product(range(-3, 4), repeat=5)), float)
    vals = np.sum((pts @ B.T - t) ** 2, axis=1)
    return B, t, vals.min()


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("control,value", [("miprelstop", 0.5), ("mipabsstop", 2.0), ("maxnodes", 3)])
def test_a_gap_stop_of_a_miqp_reports_a_true_bound(seed, control, value):
    B, t, best = closest_vector(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    z = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(5)]
    res = [quelvo.Sum(B[i, j] * z[j] for j in range(5)) - t[i] for i in range(5)]
    p.setObjective(quelvo.Sum(e * e for e in res))
    setattr(p.controls, control, value)
    p.optimize()
    a = p.attributes
    assert a.bestbound <= best + 1e-6 * (1 + best)
    if a.solstatus in (enums.SolStatus.OPTIMAL, enums.SolStatus.FEASIBLE):
        assert a.objval >= best - 1e-6 * (1 + best)
        assert a.miprelgap == pytest.approx((a.objval - a.bestbound) / abs(a.objval), abs=1e-9)


# ---- a convex MIQP's continuous part --------------------------------------------------------------

def mixed_miqp(seed):
    rng = np.random.default_rng(seed)
    B = rng.normal(size=(5, 5))
    c = rng.normal(size=5) * 3
    A = rng.integers(-2, 3, size=(2, 5))
    b = rng.integers(1, 5, size=2)
    return B @ B.T / 4 + 0.05 * np.eye(5), c, A, b


def best_for(Q, c, A, b, zi):
    """The QP in the two continuous columns at the integers zi (SciPy), its value and point."""
    def f(y):
        x = np.concatenate([zi, y])
        return c @ x + x @ Q @ x

    cons = [{"type": "ineq", "fun": lambda y, i=i: b[i] - A[i] @ np.concatenate([zi, y])} for i in range(2)]
    r = minimize(f, np.zeros(2), bounds=[(-2, 2)] * 2, constraints=cons, method="SLSQP",
                 options={"ftol": 1e-13, "maxiter": 500})
    return (r.fun, r.x) if r.success and all(con["fun"](r.x) >= -1e-9 for con in cons) else (np.inf, None)


# seed 3: -9.776735 reported optimal (bound and gap alike) where the QP at its integers gives -9.776981;
# seeds 10 and 23 of the same family as well
@pytest.mark.parametrize("seed,entry,relstop", [(3, "optimize", None), (3, "mipOptimize", None), (3, "optimize", 0),
                                                (10, "optimize", None), (23, "mipOptimize", None), (0, "optimize", None)])
def test_a_miqp_incumbent_is_the_best_point_of_its_integers(seed, entry, relstop):
    Q, c, A, b = mixed_miqp(seed)
    best = min(best_for(Q, c, A, b, np.array(zi, float))[0] for zi in itertools.product(range(-2, 3), repeat=3))
    if seed == 3:
        assert best == pytest.approx(-9.776981, abs=1e-6)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-2, ub=2, vartype=quelvo.integer if j < 3 else quelvo.continuous) for j in range(5)]
    for i in range(2):
        p.addConstraint(quelvo.Sum(int(A[i, j]) * x[j] for j in range(5)) <= int(b[i]))
    p.setObjective(quelvo.Sum(c[j] * x[j] for j in range(5)) +
                   quelvo.Sum(Q[i, j] * x[i] * x[j] for i in range(5) for j in range(5)))
    if relstop is not None:
        p.controls.miprelstop = relstop
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(np.array(prob.getCallbackSolution())), None)
    getattr(p, entry)()
    assert p.attributes.objval == pytest.approx(best, abs=1e-6)
    assert p.attributes.bestbound <= best + 1e-6
    for pt in seen:  # every incumbent announced: the best of its integers
        value = c @ pt + pt @ Q @ pt
        assert value == pytest.approx(best_for(Q, c, A, b, np.round(pt[:3]))[0], abs=1e-6)


# ---- the attributes inside the callbacks ----------------------------------------------------------

def random_mip(seed):
    rnd = random.Random(seed)
    n = 9
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=rnd.randint(2, 5), vartype=quelvo.integer) for _ in range(n)]
    y = [p.addVariable(lb=0, ub=10) for _ in range(3)]
    for _ in range(4):
        e = quelvo.Sum(rnd.randint(1, 9) * v for v in x) + quelvo.Sum(rnd.uniform(0.5, 2) * v for v in y)
        p.addConstraint(e <= rnd.randint(40, 60))
    p.setObjective(quelvo.Sum(rnd.randint(3, 15) * v for v in x) + quelvo.Sum(rnd.uniform(1, 4) * v for v in y),
                   sense=quelvo.maximize)
    p.controls.miprelstop = 0
    return p


CALLBACKS = ["optnode", "intsol", "prenode", "nodelpsolved", "preintsol", "newnode", "nodecutoff", "infnode",
             "miplog", "gapnotify"]


def register(p, kind, look):
    args = {"newnode": lambda prob, data, parent, node, branch: look(prob, kind),
            "preintsol": lambda prob, data, soltype, cutoff: look(prob, kind),
            "gapnotify": lambda prob, data: look(prob, kind),
            "miplog": lambda prob, data: look(prob, kind)}
    name = {"optnode": "Optnode", "intsol": "Intsol", "prenode": "Prenode", "nodelpsolved": "NodeLPSolved",
            "preintsol": "PreIntsol", "newnode": "Newnode", "nodecutoff": "Nodecutoff", "infnode": "Infnode",
            "miplog": "Miplog", "gapnotify": "GapNotify"}[kind]
    fn = args.get(kind, lambda prob, data, *rest: look(prob, kind))
    getattr(p, "add" + name + "Callback")(fn, None)


@pytest.mark.parametrize("entry", ["optimize", "mipOptimize"])
@pytest.mark.parametrize("seed", range(3))
def test_attributes_inside_callbacks_are_live(seed, entry):
    p = random_mip(seed)
    p.controls.mipsearch = 1
    log = []
    sols = []

    def look(prob, kind):
        a = prob.attributes
        log.append((kind, a.nodes, a.mipsols, a.mipobjval, a.lpobjval, a.bestbound))
        if kind in ("intsol", "optnode"):  # the new incumbent's value; the node LP's
            sols.append(prob.calcObjective(prob.getCallbackSolution()))

    for kind in CALLBACKS:
        register(p, kind, look)
    getattr(p, entry)()
    final = p.attributes.objval
    assert p.attributes.solstatus == enums.SolStatus.OPTIMAL
    n_int = n_seen = 0
    for kind, nodes, mipsols, mipobj, lpobj, bound in log:
        if kind in ("intsol", "optnode"):
            n_seen += 1
        if kind == "intsol":
            n_int += 1
            assert mipsols == n_int  # counted, the new point's value readable
            assert mipobj == pytest.approx(sols[n_seen - 1])
        if mipsols:
            assert mipobj <= final + 1e-6  # maximised: an incumbent no better than the optimum
            assert bound >= mipobj - 1e-6
        if kind in ("optnode", "intsol", "preintsol", "prenode"):
            assert nodes >= 1
        if kind == "optnode":
            assert lpobj == pytest.approx(sols[n_seen - 1])
        assert bound >= final - 1e-6  # the bound of a maximisation: at least the optimum
    assert n_int >= 1
    assert any(k == "optnode" and n > 1 for k, n, *rest in log)  # the node count moves


@pytest.mark.parametrize("sense", [quelvo.minimize, quelvo.maximize])
def test_an_infeasible_answer_reports_the_bound_highss_mip_reports(sense):
    bounds, gaps = {}, {}
    for own in (0, 1):
        p = quelvo.problem()
        p.setOutputEnabled(False)
        xs = [p.addVariable(vartype=quelvo.integer, lb=0, ub=10) for _ in range(12)]
        r = random.Random(1)
        p.addConstraint(quelvo.Sum(r.choice([2, 4, 6]) * x for x in xs) == 41)
        p.addConstraint(quelvo.Sum(r.choice([3, 5, 7]) * x for x in xs) <= 60)
        p.setObjective(quelvo.Sum(r.randint(1, 9) * x for x in xs), sense=sense)
        p.controls.presolve = 0  # HiGHS's MIP proves it in its search
        p.controls.mipsearch = own
        p.optimize()
        assert p.attributes.solstatus == enums.SolStatus.INFEASIBLE
        bounds[own], gaps[own] = p.attributes.bestbound, p.attributes.miprelgap
    assert bounds[1] == bounds[0] == (np.inf if sense == quelvo.minimize else -np.inf)
    assert gaps[1] == gaps[0] == np.inf  # no incumbent: no gap


@pytest.mark.parametrize("entry", ["optimize", "mipOptimize"])
def test_attributes_inside_the_callbacks_of_a_miqp_are_live(entry):
    B, t, best = closest_vector(1)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    z = [p.addVariable(lb=-3, ub=3, vartype=quelvo.integer) for _ in range(5)]
    p.setObjective(quelvo.Sum(e * e for e in [quelvo.Sum(B[i, j] * z[j] for j in range(5)) - t[i] for i in range(5)]))
    p.controls.miprelstop = 0
    log = []

    def intsol(prob, data):
        a = prob.attributes
        log.append(("intsol", a.nodes, a.mipsols, a.mipobjval, prob.calcObjective(prob.getCallbackSolution())))

    def optnode(prob, data):
        a = prob.attributes
        log.append(("optnode", a.nodes, a.mipsols, a.bestbound, a.mipobjval))

    p.addIntsolCallback(intsol, None)
    p.addOptnodeCallback(optnode, None)
    getattr(p, entry)()
    assert p.attributes.objval == pytest.approx(best, rel=1e-7)
    ints = [r for r in log if r[0] == "intsol"]
    assert ints and [r[2] for r in ints] == list(range(1, len(ints) + 1))
    for _, nodes, _, value, own in ints:
        assert nodes >= 1 and value == pytest.approx(own)
    for _, nodes, sols, bound, value in (r for r in log if r[0] == "optnode"):
        assert nodes >= 1 and bound <= best + 1e-6 * (1 + best)
        assert (sols == 0 and np.isnan(value)) or value >= best - 1e-6 * (1 + best)


@needs_instances
def test_bell5s_incumbents_are_counted_inside_intsol():
    # inside intsol mipsols read 0 and mipobjval NaN for a point of value 59022437.19
    p = instance("bell5")
    p.controls.maxnodes = 40
    seen = []

    def intsol(prob, data):
        a = prob.attributes
        seen.append((a.mipsols, a.mipobjval, prob.calcObjective(prob.getCallbackSolution()), a.nodes))

    p.addIntsolCallback(intsol, None)
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.optimize()
    assert seen
    for k, (sols, value, own, nodes) in enumerate(seen):
        assert sols == k + 1
        assert value == pytest.approx(own, rel=1e-12)
        assert value >= 8966406.49152 * (1 - 1e-9)  # no better than the published optimum
