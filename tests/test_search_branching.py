"""The own search's branching on its own: with a change-branch-object callback that returns nothing
the search runs no root heuristic and no cuts, so every node is settled by branching (strong branching
probes, children narrowed by a probe that cuts one side off, children whose probe bound reaches the
incumbent). Integer programs with general integer columns and tight equality and inequality rows,
checked against the optimum found by enumerating every integer point."""
import random

import pytest

import quelvo
from integer_programs import build, optimum
from quelvo import enums


def tight_ip(seed):
    rnd = random.Random(seed)
    n, m = 7, rnd.randint(3, 5)
    lb = [rnd.randint(-1, 0) for _ in range(n)]
    ub = [l + rnd.randint(2, 4) for l in lb]
    c = [rnd.randint(-20, 20) for _ in range(n)]
    a = [[rnd.randint(-9, 11) for _ in range(n)] for _ in range(m)]
    pt = [rnd.randint(l, u) for l, u in zip(lb, ub)]  # a point every row holds
    rows = []
    for i in range(m):
        act = sum(x * y for x, y in zip(a[i], pt))
        kind = "E" if i == 0 else rnd.choice("LG")
        rows.append((a[i], kind, act + (rnd.randint(0, 3) if kind == "L" else -rnd.randint(0, 3) if kind == "G" else 0)))
    return n, lb, ub, c, rows, rnd.choice([quelvo.minimize, quelvo.maximize])


def solve(n, lb, ub, c, rows, sense, log):
    p, _ = build(n, lb, ub, c, rows, sense)
    p.addChangeBranchObjectCallback(lambda prob, data, branch: None, None)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: log.append(node), None)
    p.optimize()
    return p


@pytest.mark.parametrize("seed", range(16))
def test_branching_alone_reaches_the_enumerated_optimum(seed):
    ip = tight_ip(seed)
    best = optimum(*ip)
    log = []
    p = solve(*ip, log)
    if best is None:
        assert p.attributes.mipstatus == enums.MIPStatus.INFEAS
    else:
        assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
        assert p.attributes.objval == pytest.approx(best)
        sol = p.getSolution()
        assert all(abs(v - round(v)) < 1e-6 for v in sol)


def test_the_table_branches():
    # the table above exercises branching: most of its models need children
    branched = 0
    for seed in range(16):
        log = []
        solve(*tight_ip(seed), log)
        branched += len(log) > 0
    assert branched >= 10


def market_split(seed, feasible):
    """Equality rows over binaries (a market split): many nodes whose LP cannot hold; with every
    weight even and an odd right-hand side the model has no integer point at all."""
    rnd = random.Random(seed)
    n, m = 14, 2
    a = [[rnd.randint(1, 40) for _ in range(n)] for _ in range(m)]
    if not feasible:
        a[0] = [2 * v for v in a[0]]
    pt = [rnd.randint(0, 1) for _ in range(n)]
    rows = [(a[i], "E", sum(x * y for x, y in zip(a[i], pt)) + (1 if not feasible and i == 0 else 0)) for i in range(m)]
    c = [rnd.randint(-10, 10) for _ in range(n)]
    return n, [0] * n, [1] * n, c, rows, quelvo.minimize


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("feasible", [True, False])
def test_market_splits_against_enumeration(seed, feasible):
    ip = market_split(seed, feasible)
    best = optimum(*ip)
    assert (best is not None) == feasible
    p = solve(*ip, [])
    if best is None:
        assert p.attributes.mipstatus == enums.MIPStatus.INFEAS
    else:
        assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
        assert p.attributes.objval == pytest.approx(best)


def knapsack_ip(seed):
    """Rows of positive weights over columns of 0..3 with values close to the weights (many node LPs
    pass the incumbent's key: the search learns rows from their duals and the key's row), in either
    sense (a covering of at least the weights when minimised) and with a constant in the objective."""
    rnd = random.Random(seed)
    n, m = 10, 3
    ub = [rnd.randint(1, 3) for _ in range(n)]
    a = [[rnd.randint(5, 30) for _ in range(n)] for _ in range(m)]
    sense = quelvo.maximize if seed % 2 else quelvo.minimize
    cap = [sum(r[j] * ub[j] for j in range(n)) * rnd.uniform(0.3, 0.6) for r in a]
    rows = [(a[i], "L" if sense == quelvo.maximize else "G", round(cap[i])) for i in range(m)]
    c = [sum(a[i][j] for i in range(m)) // m + rnd.randint(-4, 4) for j in range(n)]
    return n, [0] * n, ub, c, rows, sense


@pytest.mark.parametrize("seed", range(24))
def test_rows_learnt_at_the_cutoff_keep_the_enumerated_optimum(seed):
    ip = knapsack_ip(seed)
    best = optimum(*ip)
    p, x = build(*ip)
    n, _, _, c, _, sense = ip
    p.setObjective(quelvo.Sum(c[j] * x[j] for j in range(n)) + 17.5, sense=sense)
    p.addChangeBranchObjectCallback(lambda prob, data, branch: None, None)
    p.optimize()
    assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(best + 17.5)
