"""Convex QPs on extreme data: a definite Hessian of condition 1e12, answers at bounds, a cost far
below the largest curvature. Each optimum is derived by hand."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def load_dense(P, c, lb, ub):
    n = len(c)
    iu = np.triu_indices(n)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    big = lambda v, s: [s * quelvo.infinity if np.isinf(e) else float(e) for e in v]  # noqa: E731
    p.loadQP("", [], [], [], c, [0] * n, [0] * n, [], [], big(lb, -1), big(ub, 1), iu[0].astype(np.int64),
             iu[1].astype(np.int64), P[iu])
    return p


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("n", [20, 50])
def test_a_definite_hessian_of_a_tiny_least_eigenvalue_is_not_unbounded(n, flags):
    # P = eps dd' + B'B with Bd = 0, |d| = 1: Pd = eps d, so min x'Px/2 - d'x over free x has its unique
    # minimiser d/eps and the optimum -1/(2 eps) = -5e9; no ray of descent exists (P definite)
    rng = np.random.default_rng(n)
    eps = 1e-10
    d = rng.normal(size=n)
    d /= np.linalg.norm(d)
    B = rng.normal(size=(n, n))
    B -= np.outer(B @ d, d)
    P = eps * np.outer(d, d) + B.T @ B
    P = 0.5 * (P + P.T)
    p = load_dense(P, -d, np.full(n, -np.inf), np.full(n, np.inf))
    status = p.optimize(flags)
    assert status[1] != SolStatus.UNBOUNDED
    if status[1] == SolStatus.OPTIMAL:  # condition 1e12: the optimum to a few digits
        assert p.attributes.objval == pytest.approx(-0.5 / eps, rel=1e-4)
