"""The library's own search (control mipsearch = 1) on small random integer programs with general
integer columns, rows of every sense and both objective senses: the optimum against brute force over
every integer point; and an infeasible one reported as such. A root that proves its optimum ends the
search; the search repeats itself node for node under another load."""
import pathlib
import random
import subprocess
import sys
import time

import numpy as np
import pytest

import quelvo
from integer_programs import build, optimum
from quelvo import enums


def random_ip(seed):
    rnd = random.Random(seed)
    n, m = rnd.randint(3, 6), rnd.randint(2, 4)
    lb = [rnd.randint(-2, 0) for _ in range(n)]
    ub = [l + rnd.randint(1, 3) for l in lb]
    c = [rnd.randint(-9, 9) for _ in range(n)]
    rows = []
    for _ in range(m):
        a = [rnd.randint(-5, 7) for _ in range(n)]
        kind = rnd.choice("LGE")
        pt = [rnd.randint(l, u) for l, u in zip(lb, ub)]  # a point that meets the row
        act = sum(x * y for x, y in zip(a, pt))
        rhs = act + (rnd.randint(0, 4) if kind == "L" else -rnd.randint(0, 4) if kind == "G" else 0)
        rows.append((a, kind, rhs))
    sense = rnd.choice([quelvo.minimize, quelvo.maximize])
    return n, lb, ub, c, rows, sense


@pytest.mark.parametrize("seed", range(12))
def test_own_search_finds_the_brute_force_optimum(seed):
    ip = random_ip(seed)
    p, _ = build(*ip)
    p.controls.mipsearch = 1
    best = optimum(*ip)
    p.optimize()
    if best is None:
        assert p.attributes.mipstatus == enums.MIPStatus.INFEAS
    else:
        assert p.attributes.objval == pytest.approx(best)
        sol = p.getSolution()
        assert all(abs(v - round(v)) < 1e-6 for v in sol)


@pytest.mark.parametrize("seed", range(12))
def test_own_search_on_a_model_loaded_column_wise(seed):
    # the problem holds its matrix column-wise alone: the search must still see every row
    n, lb, ub, c, rows, sense = random_ip(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.mipsearch = 1
    p.controls.miprelstop = 0
    start, rowind, coef = [0], [], []
    for j in range(n):
        for i, (a, _, _) in enumerate(rows):
            if a[j]:
                rowind.append(i)
                coef.append(float(a[j]))
        start.append(len(rowind))
    p.loadMIP("ip", "".join(k for _, k, _ in rows), [float(r) for _, _, r in rows], None, [float(v) for v in c],
              np.array(start, np.int64), None, np.array(rowind, np.int32), np.array(coef), [float(v) for v in lb],
              [float(v) for v in ub], ["I"] * n, list(range(n)))
    p.chgObjSense(sense)
    best = optimum(n, lb, ub, c, rows, sense)
    p.optimize()
    if best is None:
        assert p.attributes.mipstatus == enums.MIPStatus.INFEAS
    else:
        assert p.attributes.objval == pytest.approx(best)


def mixed(seed, own):
    """Integer, continuous and semi-continuous columns; rows of every sense."""
    rnd = random.Random(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.mipsearch = own
    p.controls.miprelstop = 0
    p.controls.mipabsstop = 0
    kinds = [rnd.choice([quelvo.integer, quelvo.continuous, quelvo.semicontinuous, quelvo.binary])
             for _ in range(rnd.randint(4, 8))]
    x = [p.addVariable(ub=6, vartype=k, threshold=2) if k == quelvo.semicontinuous
         else p.addVariable(ub=1 if k == quelvo.binary else 6, vartype=k) for k in kinds]
    for _ in range(rnd.randint(2, 5)):
        e = quelvo.Sum(rnd.randint(-4, 6) * v for v in x)
        r = rnd.randint(0, 12)
        p.addConstraint(rnd.choice([e <= r, e >= -r]))
    p.setObjective(quelvo.Sum(rnd.randint(-5, 5) * v for v in x), sense=rnd.choice([quelvo.minimize, quelvo.maximize]))
    p.optimize()
    return p.attributes.mipstatus, p.attributes.objval if p.attributes.mipstatus == enums.MIPStatus.OPTIMAL else None


@pytest.mark.parametrize("seed", range(12))
def test_own_search_agrees_with_highs_on_mixed_models(seed):
    status, obj = mixed(seed, 0)
    own_status, own_obj = mixed(seed, 1)
    assert own_status == status
    if obj is not None:
        assert own_obj == pytest.approx(obj, rel=1e-6, abs=1e-5)  # within the feasibility tolerance


@pytest.mark.parametrize("optnode", [False, True])
@pytest.mark.parametrize("seed", [2, 3, 4])
def test_a_root_that_proves_its_optimum_ends_the_search(seed, optnode):
    # knapsacks of ten binaries and two rows, which HiGHS's root closes; with an optnode callback
    # its points are first searched as nodes of their own: its first (the first incumbent) and the
    # one it proved optimal
    from test_search_callbacks import model

    p, _, best = model(seed=seed)
    p.controls.mipsearch = 1
    if optnode:
        p.addOptnodeCallback(lambda prob, data: None, None)
    assert p.optimize() == (enums.SolveStatus.COMPLETED, enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best)
    assert p.attributes.bestbound == pytest.approx(best)
    assert p.attributes.nodes <= (3 if optnode else 1)


def mkp(items=18, dims=5, seed=1):
    """A multi-dimensional knapsack that takes the search a few hundred nodes, and its optimum by
    brute force over every point."""
    rng = random.Random(seed)
    w = np.array([[rng.randint(1, 1000) for _ in range(items)] for _ in range(dims)])
    v = np.array([w[:, j].sum() / dims + rng.randint(0, 500) for j in range(items)])
    cap = w.sum(axis=1) // 2
    pts = (np.arange(2 ** items)[:, None] >> np.arange(items)) & 1
    best = (pts @ v)[(pts @ w.T <= cap).all(axis=1)].max()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(items)]
    for d in range(dims):
        p.addConstraint(quelvo.Sum(int(w[d, j]) * x[j] for j in range(items)) <= int(cap[d]))
    p.setObjective(quelvo.Sum(float(v[j]) * x[j] for j in range(items)), sense=quelvo.maximize)
    return p, best


def search_trace(p):
    # the incumbents in turn, each with the optnode calls before it
    optnodes, seen = [], []
    p.addOptnodeCallback(lambda prob, data: optnodes.append(1), None)
    p.addIntsolCallback(lambda prob, data: seen.append(
        (len(optnodes), tuple(round(v) for v in prob.getCallbackSolution()))), None)
    p.optimize()
    return p.attributes.nodes, p.attributes.objval, seen


@pytest.mark.parametrize("limit", [None, 600])
def test_the_search_repeats_itself_under_another_load(limit):
    # its heuristics (HiGHS's root run, RINS after 200 nodes, rounding) and strong branching are
    # budgeted by work: alone and beside busy processes the same nodes, incumbents and optimum; a
    # time limit that is not reached (HiGHS's runs are given the time left) changes nothing
    p, best = mkp()
    alone = search_trace(p)
    hogs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(3)]
    try:
        q = mkp()[0]
        if limit:
            q.controls.timelimit = limit
        loaded = search_trace(q)
    finally:
        for h in hogs:
            h.kill()
            h.wait()
    assert alone[1] == pytest.approx(best)
    assert alone[0] > 200
    assert loaded == alone


def test_the_search_does_not_depend_on_the_thread_count():
    # HiGHS's runs inside the search (its root, RINS) take the threads control; the search they
    # steer is the same with one thread as with four
    traces = []
    for threads in (1, 4):
        p, best = mkp()
        p.controls.threads = threads
        traces.append(search_trace(p))
    assert traces[0][1] == pytest.approx(best)
    assert traces[1] == traces[0]


def test_the_root_runs_points_are_searched_while_it_runs():
    # with an optnode callback the root run's first point is a node of its own, searched before the
    # root branches: the first incumbent follows one new node only (its own)
    p, best = mkp()
    events = []
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.addNewnodeCallback(lambda prob, data, parent, new, branch: events.append(("newnode", parent)), None)
    p.addIntsolCallback(lambda prob, data: events.append(("intsol", None)), None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    first = events.index(("intsol", None))
    assert events[:first] == [("newnode", 1)]


def gap(m=20, n=100, seed=4):
    """A generalised assignment problem (each job on one machine, each machine's capacity 85 % of
    an even share of its work): HiGHS's root run spends most of its second in sub-MIPs."""
    rng = np.random.default_rng(seed)
    w, c = rng.integers(5, 26, (m, n)), rng.integers(10, 51, (m, n))
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(m, n, vartype=quelvo.binary)
    for j in range(n):
        p.addConstraint(quelvo.Sum(x[i, j] for i in range(m)) == 1)
    for i in range(m):
        p.addConstraint(quelvo.Sum(int(w[i, j]) * x[i, j] for j in range(n)) <= int(0.85 * w[i].sum() / m))
    p.setObjective(quelvo.Sum(int(c[i, j]) * x[i, j] for i in range(m) for j in range(n)))
    return p


def test_a_time_limit_stops_the_search_inside_highss_root_run():
    # limits that fall inside the root run's sub-MIPs, where HiGHS does not ask the search's
    # callback: they stopped 0.2-0.9 s late when the run had no time limit of its own
    for limit in (0.5, 0.8, 1.1, 1.4):
        p = gap()
        p.controls.mipsearch = 1
        p.controls.timelimit = limit
        t0 = time.monotonic()
        status, _ = p.optimize()
        took = time.monotonic() - t0
        assert took < limit + 0.2, (limit, took)
        if status == enums.SolveStatus.STOPPED:
            assert p.attributes.stopstatus == enums.StopType.TIMELIMIT


MIPDIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "instances" / "mip"


@pytest.mark.skipif(not (MIPDIR / "vpm2.mps").exists(), reason="the public MIPs are not beside the repository")
def test_a_search_stopped_early_in_its_root_run_claims_no_false_optimum():
    # vpm2 (optimum 13.75) under limits that stop HiGHS's root run before it finds the optimum:
    # its cut run's cuts, which cut off 13.75, had ended the search "optimal" at 14
    for limit in (0.6, 0.8, 1.0, 1.2):
        p = quelvo.problem()
        p.setOutputEnabled(False)
        p.readProb(str(MIPDIR / "vpm2.mps"), "")
        p.controls.miprelstop = 0
        p.controls.mipabsstop = 0
        p.controls.threads = 1
        p.controls.timelimit = limit
        p.addOptnodeCallback(lambda prob, data: None, None)
        p.optimize()
        if p.attributes.mipstatus == enums.MIPStatus.OPTIMAL:
            assert p.attributes.objval == pytest.approx(13.75), limit
        else:
            assert p.attributes.objval >= 13.75 - 1e-6
