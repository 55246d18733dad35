"""The library's own search (control mipsearch = 1) on small random integer programs with general
integer columns, rows of every sense and both objective senses: the optimum against brute force over
every integer point; and an infeasible one reported as such."""
import itertools
import random

import numpy as np
import pytest

import quelvo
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


def meets(act, k, r):
    return act <= r if k == "L" else act >= r if k == "G" else act == r


def brute(n, lb, ub, c, rows, sense):
    best = None
    for pt in itertools.product(*[range(l, u + 1) for l, u in zip(lb, ub)]):
        if all(meets(sum(x * y for x, y in zip(a, pt)), k, r) for a, k, r in rows):
            v = sum(x * y for x, y in zip(c, pt))
            if best is None or (v < best if sense == quelvo.minimize else v > best):
                best = v
    return best


@pytest.mark.parametrize("seed", range(12))
def test_own_search_finds_the_brute_force_optimum(seed):
    n, lb, ub, c, rows, sense = random_ip(seed)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.controls.mipsearch = 1
    p.controls.miprelstop = 0
    x = [p.addVariable(lb=lb[j], ub=ub[j], vartype=quelvo.integer) for j in range(n)]
    for a, k, r in rows:
        e = quelvo.Sum(a[j] * x[j] for j in range(n))
        p.addConstraint(e <= r if k == "L" else e >= r if k == "G" else e == r)
    p.setObjective(quelvo.Sum(c[j] * x[j] for j in range(n)), sense=sense)
    best = brute(n, lb, ub, c, rows, sense)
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
    best = brute(n, lb, ub, c, rows, sense)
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
