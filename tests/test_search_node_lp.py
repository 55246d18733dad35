"""The own search's node LP: rows that the column bounds imply (no point of the box violates them)
stay out of the LP HiGHS solves at each node, yet the nodes' callbacks read every row's slack and
dual as the full LP has them, and the optimum is the brute-force one."""
import numpy as np
import pytest

import quelvo


def knapsack_with_implied_rows(items=18, dims=5, seed=5):
    """A multi-dimensional knapsack over binaries with rows the bounds imply: at the model's bounds
    (a row over every column no tighter than its sum, a 'G' row below its least activity), and once
    the root's propagation fixed x0 and x1 at 0 (a row whose only tight entry is on x0). Its optimum
    by brute force over every point."""
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 100, size=(dims, items))
    v = rng.integers(20, 120, size=items).astype(float)
    cap = w.sum(axis=1) // 2
    pts = (np.arange(2 ** items)[:, None] >> np.arange(items)) & 1
    ok = (pts @ w.T <= cap).all(axis=1) & (pts[:, 0] + pts[:, 1] == 0)
    best = (pts @ v)[ok].max()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(items)]
    rows = []
    for d in range(dims):
        rows.append((w[d], "L", int(cap[d])))
    rows.append((np.ones(items), "L", items))                        # implied at the bounds
    rows.append((-w[0], "G", -int(w[0].sum())))                      # implied at the bounds
    rows.append((np.r_[1, 1, np.zeros(items - 2)], "L", 0))          # fixes x0 = x1 = 0
    rows.append((np.r_[50, np.ones(items - 1)], "L", items + 10))    # implied once x0 = 0
    for a, k, r in rows:
        e = quelvo.Sum(float(a[j]) * x[j] for j in range(items) if a[j])
        p.addConstraint(e <= r if k == "L" else e >= r)
    p.setObjective(quelvo.Sum(float(v[j]) * x[j] for j in range(items)), sense=quelvo.maximize)
    implied = [dims, dims + 1, dims + 3]
    return p, rows, best, implied


@pytest.mark.parametrize("seed", [5, 8])  # searches of 55 and 89 nodes
def test_rows_the_bounds_imply_read_at_the_nodes(seed):
    p, rows, best, implied = knapsack_with_implied_rows(seed=seed)
    A = np.array([a for a, _, _ in rows], float)
    rhs = np.array([r for _, _, r in rows], float)
    seen, bad = [], []

    def optnode(prob, data):
        x = np.array(prob.getCallbackSolution())
        slack = np.array(prob.getCallbackSlacks())
        dual = np.array(prob.getCallbackDuals())
        seen.append(1)
        if len(dual) != len(rows) or not np.allclose(slack, rhs - A @ x, atol=1e-7):
            bad.append(("slack", slack))
        elif np.any(dual[implied] != 0):
            bad.append(("dual", dual))

    p.addOptnodeCallback(optnode, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert seen and not bad


def overflow_knapsack(sense, items=18, dims=5, seed=1):
    """A multi-dimensional knapsack whose rows may overflow at a price: every box of the binaries
    holds a point, so no node of the search is infeasible, and many are cut off by the incumbent.
    Maximising the value or minimising its negation; the optimum by brute force."""
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 100, size=(dims, items))
    v = rng.integers(20, 120, size=items).astype(float)
    cap = w.sum(axis=1) // 2
    price = 3.0 * v.max()
    pts = (np.arange(2 ** items)[:, None] >> np.arange(items)) & 1
    best = (pts @ v - price * np.maximum(pts @ w.T - cap, 0).sum(axis=1)).max()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(items)]
    over = [p.addVariable() for _ in range(dims)]
    for d in range(dims):
        p.addConstraint(quelvo.Sum(float(w[d, j]) * x[j] for j in range(items)) - over[d] <= float(cap[d]))
    value = quelvo.Sum(float(v[j]) * x[j] for j in range(items)) - price * quelvo.Sum(over)
    p.setObjective(value if sense == quelvo.maximize else -value, sense=sense)
    return p, best if sense == quelvo.maximize else -best


@pytest.mark.parametrize("sense", [quelvo.maximize, quelvo.minimize])
def test_nodes_beyond_the_cutoff_are_cut_off_not_infeasible(sense):
    # the node LPs stop once their bound passes the incumbent's: such a node is cut off
    # (nodecutoff), never reported infeasible
    p, best = overflow_knapsack(sense)
    counts = {"infnode": 0, "cutoff": 0}

    def infnode(prob, data):
        counts["infnode"] += 1

    def nodecutoff(prob, data, node):
        counts["cutoff"] += 1

    p.addInfnodeCallback(infnode, None)
    p.addNodecutoffCallback(nodecutoff, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert counts["infnode"] == 0 and counts["cutoff"] > 10


@pytest.mark.parametrize("sense", [quelvo.maximize, quelvo.minimize])
def test_the_root_nodes_duals_are_those_of_the_relaxation(sense):
    # the first optnode call is at the root before any cut: its LP is the model's relaxation,
    # whose duals and reduced costs (in the problem's sense) the plain LP solve gives too
    p, _ = overflow_knapsack(sense, items=8, dims=2, seed=2)
    first = []

    def optnode(prob, data):
        if not first:
            first.append((prob.getCallbackSolution(), prob.getCallbackDuals(), prob.getCallbackRedCosts()))

    p.addOptnodeCallback(optnode, None)
    p.optimize()
    p.lpOptimize()
    x, dual, dj = first[0]
    assert np.allclose(x, p.getSolution(), atol=1e-9)
    assert np.allclose(dual, p.getDuals(), atol=1e-9) and np.allclose(dj, p.getRedCosts(), atol=1e-9)
    assert np.any(np.abs(dual) > 1e-6)


@pytest.mark.parametrize("seed", [1, 3, 11])  # searches of 69, 97 and 177 nodes
def test_propagation_kept_down_the_tree(seed):
    # precedence pairs (x_i <= x_k) beside knapsack rows: what propagation fixes at a node holds
    # for its descendants, which propagate only from their own branchings; optimum by brute force
    items, dims = 18, 5
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 100, size=(dims, items))
    v = (w.sum(axis=0) / dims + rng.integers(0, 50, size=items)).astype(float)
    cap = w.sum(axis=1) // 2
    pairs = [(i, k) for i, k in rng.integers(0, items, size=(10, 2)) if i != k]
    pts = (np.arange(2 ** items)[:, None] >> np.arange(items)) & 1
    ok = (pts @ w.T <= cap).all(axis=1)
    for i, k in pairs:
        ok &= pts[:, i] <= pts[:, k]
    best = (pts @ v)[ok].max()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(items)]
    for d in range(dims):
        p.addConstraint(quelvo.Sum(float(w[d, j]) * x[j] for j in range(items)) <= float(cap[d]))
    for i, k in pairs:
        p.addConstraint(x[i] - x[k] <= 0)
    p.setObjective(quelvo.Sum(float(v[j]) * x[j] for j in range(items)), sense=quelvo.maximize)
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("sense", [quelvo.maximize, quelvo.minimize])
def test_columns_the_bounds_fix_read_at_the_nodes(sense):
    # a knapsack over 16 binaries beside columns the bounds fix (two binaries at 1, an integer at 3,
    # a continuous column at 2.5, all in the rows and the objective): every node's callbacks read
    # them at their values, every row's slack, and reduced costs that are the costs less the rows'
    # duals times the entries (LP duality; no cut rows: a branching-object callback keeps HiGHS's
    # root cuts out); the optimum by brute force over the free binaries
    items, dims = 16, 3
    rng = np.random.default_rng(4)
    w = rng.integers(1, 100, size=(dims, items + 4)).astype(float)
    v = rng.integers(20, 120, size=items + 4).astype(float)
    fixed = {items: 1.0, items + 1: 1.0, items + 2: 3.0, items + 3: 2.5}
    cap = w[:, :items].sum(axis=1) // 2 + sum(w[:, j] * f for j, f in fixed.items())
    c = v if sense == quelvo.maximize else -v
    pts = (np.arange(2 ** items)[:, None] >> np.arange(items)) & 1
    rest = sum(w[:, j] * f for j, f in fixed.items())
    ok = (pts @ w[:, :items].T + rest <= cap).all(axis=1)
    vals = pts[ok] @ c[:items] + sum(c[j] * f for j, f in fixed.items())
    best = vals.max() if sense == quelvo.maximize else vals.min()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.miprelstop = 0
    x = [p.addVariable(vartype=quelvo.binary) for _ in range(items)]
    x += [p.addVariable(lb=1, ub=1, vartype=quelvo.binary), p.addVariable(lb=1, ub=1, vartype=quelvo.binary),
          p.addVariable(lb=3, ub=3, vartype=quelvo.integer), p.addVariable(lb=2.5, ub=2.5)]
    for d in range(dims):
        p.addConstraint(quelvo.Sum(float(w[d, j]) * x[j] for j in range(items + 4)) <= float(cap[d]))
    p.setObjective(quelvo.Sum(float(c[j]) * x[j] for j in range(items + 4)), sense=sense)
    seen, bad = [], []

    def optnode(prob, data):
        sol = np.array(prob.getCallbackSolution())
        slack = np.array(prob.getCallbackSlacks())
        dual = np.array(prob.getCallbackDuals())
        dj = np.array(prob.getCallbackRedCosts())
        seen.append(1)
        if not np.allclose(sol[items:], [fixed[j] for j in range(items, items + 4)], atol=1e-9):
            bad.append(("x", sol))
        elif not np.allclose(slack, cap - w @ sol, atol=1e-7):
            bad.append(("slack", slack))
        elif not np.allclose(dj, c - w.T @ dual, atol=1e-7):
            bad.append(("reduced costs", dj))

    p.addOptnodeCallback(optnode, None)
    p.addChangeBranchObjectCallback(lambda prob, data, branch: branch, None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert len(seen) > 5 and not bad


@pytest.mark.parametrize("sense", [quelvo.maximize, quelvo.minimize])
@pytest.mark.parametrize("room, want", [(4, 4.5), (3, None)])
def test_every_column_fixed_by_its_bounds(sense, room, want):
    # x0 = 1, x1 = 2 (integers) and x2 = 0.5: the one point has 3 + 2 - 0.5 = 4.5 and meets
    # x0 + x1 + x2 <= room when room is 4, not when it is 3 (then the problem is infeasible)
    from quelvo import enums
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=1, ub=1, vartype=quelvo.integer), p.addVariable(lb=2, ub=2, vartype=quelvo.integer),
         p.addVariable(lb=0.5, ub=0.5)]
    p.addConstraint(x[0] + x[1] + x[2] <= room)
    p.setObjective(3 * x[0] + x[1] - x[2], sense=sense)
    p.addOptnodeCallback(lambda prob, data: None, None)
    p.optimize()
    if want is None:
        assert p.attributes.mipstatus == enums.MIPStatus.INFEAS
    else:
        assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
        assert p.attributes.objval == pytest.approx(want)
        assert p.getSolution() == pytest.approx([1, 2, 0.5])
