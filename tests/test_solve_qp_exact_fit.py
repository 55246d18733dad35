"""Huber fits with as many coefficients as data points: the fit is exact and the optimum 0.

Columns: the coefficients b (free), the quadratic part s of each residual (free, 1/2 s^2), its linear
parts t, w >= 0 (cost 1 each); rows X b - s - t + w = y. With X square and invertible, b = X^-1 y and
s = t = w = 0 meet every row at objective 0, the least it can take (every term is >= 0). At 2 data
points every method's answer was refused for first-order errors of 7.7e-27 against an objective of
1e-53, and the QP ended STOPPED/FEASIBLE at 3.8e-13."""
import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus

INF = quelvo.infinity


def huber_exact(points, seed):
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((points, points))
    y = rng.standard_normal(points)
    A = sp.csc_matrix(sp.hstack([X, -sp.eye(points), -sp.eye(points), sp.eye(points)]))
    p = quelvo.problem()
    p.setOutputEnabled(False)
    n = 4 * points
    p.loadQP("", ["E"] * points, y, None, [0] * (2 * points) + [1] * (2 * points), A.indptr, None, A.indices, A.data,
             [-INF] * (2 * points) + [0] * (2 * points), [INF] * n, list(range(points, 2 * points)),
             list(range(points, 2 * points)), [1.] * points)
    return p, X, y


def solve(p, entry):
    if entry in ("", "d"):
        return p.optimize(entry)
    getattr(p, entry)()
    return p.attributes.solvestatus, p.attributes.solstatus


@pytest.mark.parametrize("entry", ["", "d", "lpOptimize", "mipOptimize"])
@pytest.mark.parametrize("seed", [2, 3])
@pytest.mark.parametrize("points", [1, 2, 3])
def test_exact_fit_is_optimal_at_zero(points, seed, entry):
    p, X, y = huber_exact(points, seed)
    assert solve(p, entry) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert abs(p.attributes.objval) <= 1e-12
    x = np.array(p.getSolution())
    assert np.allclose(x[:points], np.linalg.solve(X, y), rtol=1e-9, atol=1e-9)
    assert np.allclose(x[points:], 0, atol=1e-9)


def test_exact_fit_under_time_limit_and_callbacks():
    p, X, y = huber_exact(2, 2)
    p.controls.timelimit = 30
    steps = []
    p.addBarlogCallback(lambda prob, data: steps.append(1))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert abs(p.attributes.objval) <= 1e-12
