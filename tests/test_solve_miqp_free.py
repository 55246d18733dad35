"""Convex mixed-integer QPs whose continuous columns are free or bounded far away (+-1e6) and enter
only the objective: the search's tangent planes first meet an unbounded LP (free columns) or an LP
point at the far bounds, whose planes are large. Such problems are solved to proven optimality,
never reported infeasible. Optima by enumeration of the integer points in [-2, 2], the continuous
part at each by a NumPy solve of its stationarity equations (its block of the form is positive
definite and its columns enter no row, so the bounds +-1e6 do not bind)."""
import itertools
import math

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def factored(L, k):
    """L L' with 0.5 added on the diagonal of the continuous columns (after the k integers)."""
    L = np.array(L)
    return L @ L.T + np.diag([0.0] * k + [0.5] * (len(L) - k))


INF = math.inf
# min (sense 1) or max (sense -1) of sense * (x'Px/2 + q'x): k integer columns first, rows over them
CASES = {
    "separate blocks": dict(
        k=3, sense=1,
        P=[[0.2, 0, 0, 0, 0], [0, 0, 0, 0, 0], [0, 0, 0, 0, 0], [0, 0, 0, 6.2, -0.7], [0, 0, 0, -0.7, 3.4]],
        q=[-7.56, -1.73, 0.58, 1.3, 0.43],
        A=[[0.4, -2.1, 0.4], [1.9, -0.6, -1.3]], rlo=[-INF, -4.8], rup=[-2.7, INF]),
    "one block over five integers, maximised": dict(
        k=5, sense=-1,
        P=factored([[0, 0, 0, 0, 0.1, 0, 0.9], [0.5, -0.5, 0, -0.8, 0, 0, -1.0], [0, 0.3, -1.9, -0.2, 0.4, -1.0, -1.1],
                    [-0.8, 0, 0, -1.9, -0.4, 1.0, 1.0], [0.6, -0.2, 0, 0.2, 0, 0.1, 1.5],
                    [0.2, 0.3, 0.6, 0, 0, -0.7, 0], [0.5, -0.5, 0, 0.2, -1.3, 0.6, -0.1]], 5),
        q=[5.2, 3.2, -0.6, 2.75, 0.35, -4.44, -0.32],
        A=[[-0.6, 0.9, -0.3, 0, -1.2], [2.1, 0.5, 1.0, -0.5, -1.5], [1.2, -0.7, 1.7, -0.2, 1.6]],
        rlo=[0, 5.4, -0.7], rup=[0.6, 6.0, INF]),
    "one block over four integers, maximised": dict(
        k=4, sense=-1,
        P=factored([[0, 1.0, 0.5, 1.1, -1.6, 0.6], [0, 1.4, 0, 0, 0.5, 0], [-0.8, 1.2, 0, 0, -0.4, 0],
                    [0, 0, 0, 0, -0.3, 0.4], [-0.2, -0.8, 1.1, 0, -0.4, -0.1], [1.9, -0.3, 0.4, -1.3, -0.5, -1.1]], 4),
        q=[-2.02, -4.18, -3.66, -4.91, -1.27, -4.76],
        A=[[0.8, -0.9, 0, 0.2], [0.1, 0.2, 1.4, 1.6], [0.3, 2.3, 1.9, 0]], rlo=[-3.1, -4.7, -2.4], rup=[INF, INF, -1.8]),
    "one block over two integers, maximised": dict(
        k=2, sense=-1,
        P=factored([[-0.5, 0, -0.5, 0.9], [-1.1, 0.4, 0, 0], [0.6, -1.3, 0, -2.1], [-0.9, -0.4, -0.2, -0.1]], 2),
        q=[-4.01, -2.53, 0.77, 2.07], A=[[0.3, 1.1]], rlo=[-2.2], rup=[-1.6]),
}


def enumerated(c):
    """The optimum in the problem's sense: the best integer point with its continuous part solved."""
    P, q, A, k = np.array(c["P"], float), np.array(c["q"], float), np.array(c["A"], float), c["k"]
    best = INF
    for xi in itertools.product(range(-2, 3), repeat=k):
        xi = np.array(xi, float)
        act = A @ xi
        if (act < np.array(c["rlo"]) - 1e-9).any() or (act > np.array(c["rup"]) + 1e-9).any():
            continue
        y = np.linalg.solve(P[k:, k:], -(q[k:] + P[k:, :k] @ xi))
        x = np.r_[xi, y]
        best = min(best, 0.5 * x @ P @ x + q @ x)
    assert best < INF
    return c["sense"] * best


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("bound", [None, 1e6])
@pytest.mark.parametrize("name", CASES)
def test_free_continuous_columns_in_the_objective(name, bound, flags):
    c = CASES[name]
    P, q, A, k, sense = np.array(c["P"], float), np.array(c["q"], float), np.array(c["A"], float), c["k"], c["sense"]
    n = len(q)
    assert np.linalg.eigvalsh(P).min() > -1e-12  # convex
    p = quelvo.problem()
    p.setOutputEnabled(False)
    wide = quelvo.infinity if bound is None else bound
    x = [p.addVariable(lb=-2, ub=2, vartype=quelvo.integer) for _ in range(k)]
    x += [p.addVariable(lb=-wide, ub=wide) for _ in range(n - k)]
    for i, (lo, up) in enumerate(zip(c["rlo"], c["rup"])):
        body = quelvo.Sum(A[i, j] * x[j] for j in range(k) if A[i, j])
        p.addConstraint(quelvo.constraint(body=body, lb=lo if lo > -INF else -quelvo.infinity,
                                          ub=up if up < INF else quelvo.infinity))
    form = quelvo.Sum(q[j] * x[j] for j in range(n)) + 0.5 * quelvo.Sum(
        P[i, j] * x[i] * x[j] for i in range(n) for j in range(n) if P[i, j])
    p.setObjective(sense * form, sense=quelvo.minimize if sense == 1 else quelvo.maximize)
    p.setControl("miprelstop", 1e-9)
    status = p.optimize(flags)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    best = enumerated(c)
    assert p.attributes.objval == pytest.approx(best, rel=1e-7, abs=1e-7)
    sol = np.array(p.getSolution(x))
    assert sol[:k] == pytest.approx(np.round(sol[:k]), abs=1e-9)
    act = A @ sol[:k]
    assert (act >= np.array(c["rlo"]) - 1e-9).all() and (act <= np.array(c["rup"]) + 1e-9).all()
    assert sense * (0.5 * sol @ P @ sol + q @ sol) == pytest.approx(best, rel=1e-7, abs=1e-7)
