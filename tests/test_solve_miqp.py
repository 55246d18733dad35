"""Mixed-integer quadratic problems: where the library cannot prove an optimum (a non-convex objective
over integer columns) the local search's point is reported as a solution found, not as optimal, with a
message that says so; outer approximation's proven optimum stays optimal. Optima by enumeration in NumPy."""
import itertools

import numpy as np
import pytest

import quelvo
from quelvo import enums
from quelvo.enums import SolStatus, SolveStatus


def grid(box, n):
    return np.array(list(itertools.product(range(box[0], box[1] + 1), repeat=n)), float)


def quad_objective(x, Q, c):
    n = len(x)
    return 0.5 * quelvo.Sum(Q[i, j] * x[i] * x[j] for i in range(n) for j in range(n)) + quelvo.Sum(
        c[i] * x[i] for i in range(n))


def with_messages(p):
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg), None)
    return lines


# seeds of an indefinite form over four integers in [-2, 2] whose local search ends away from the optimum
@pytest.mark.parametrize("seed", [100, 107])
def test_a_local_search_over_integers_is_not_reported_optimal(seed):
    r = np.random.default_rng(seed)
    A = r.normal(size=(4, 4))
    Q = (A + A.T) / 2
    c = r.normal(size=4) * 2
    assert np.linalg.eigvalsh(Q).min() < -1  # not convex
    pts = grid((-2, 2), 4)
    values = 0.5 * np.einsum("ij,jk,ik->i", pts, Q, pts) + pts @ c
    best = values.min()
    p = quelvo.problem()
    p.setOutputEnabled(False)
    lines = with_messages(p)
    x = [p.addVariable(lb=-2, ub=2, vartype=quelvo.integer) for _ in range(4)]
    p.setObjective(quad_objective(x, Q, c))
    status = p.optimize()
    assert status == (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
    assert p.attributes.mipstatus == enums.MIPStatus.SOLUTION
    v = p.attributes.objval
    sol = np.array(p.getSolution(x))
    assert sol == pytest.approx(np.round(sol), abs=1e-9)
    assert v == pytest.approx(0.5 * sol @ Q @ sol + c @ sol, abs=1e-9)
    assert v > best + 1e-3  # the local search's end is worse than the optimum
    assert any("local solution" in ln and "not proven optimal" in ln for ln in lines)


def test_outer_approximation_stays_proven_optimal():
    # a linear objective over integers in a disc: outer approximation proves its optimum
    p = quelvo.problem()
    p.setOutputEnabled(False)
    lines = with_messages(p)
    x = [p.addVariable(lb=0, ub=5, vartype=quelvo.integer) for _ in range(2)]
    p.addConstraint(x[0] ** 2 + x[1] ** 2 <= 10)
    p.setObjective(-x[0] - 2 * x[1])
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.mipstatus == enums.MIPStatus.OPTIMAL
    pts = grid((0, 5), 2)
    ok = pts[(pts ** 2).sum(1) <= 10]
    assert p.attributes.objval == pytest.approx((-ok[:, 0] - 2 * ok[:, 1]).min(), abs=1e-9)
    assert not any("local solution" in ln for ln in lines)
