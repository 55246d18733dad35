"""Constrained lasso with a dense Gram Hessian: min 1/2 x'Gx - b'x over x (k free columns) and s >= 0 (k
columns) with x - s <= 0, -x - s <= 0 and sum s <= tau. G = B'B is dense (every pair of x's columns coupled),
of low rank or of full rank.

The optimum is built around a chosen KKT point: x* with a random support and signs, s* = |x*|, tau = sum |x*|
(the sum row held with multiplier lam > 0); b = G x* + lam sign(x*) on the support, and off it b = G x* + u
with |u| < lam (both rows of such a column held at s = 0, multipliers (lam + u) / 2 and (lam - u) / 2 summing
below lam). The first-order conditions hold there, so x* is optimal (the QP is convex) and the objective
there is the optimum. The data are small dyadic rationals."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def lasso(k, rank, seed):
    rng = np.random.default_rng(seed)
    B = rng.integers(-4, 5, (rank, k)) / 4
    G = B.T @ B
    x = np.zeros(k)
    support = rng.choice(k, max(2, k // 10), replace=False)
    x[support] = rng.integers(1, 17, len(support)) / 8 * rng.choice([-1, 1], len(support))
    lam = 2.0
    b = G @ x + rng.integers(-31, 32, k) / 16  # |u| < lam off the support
    b[support] = (G @ x)[support] + lam * np.sign(x[support])
    tau = np.abs(x).sum()
    fstar = 0.5 * x @ G @ x - b @ x
    return G, b, tau, fstar


def solve(G, b, tau, flags):
    k = len(b)
    inf = quelvo.infinity
    p = quelvo.problem()
    p.setOutputEnabled(False)
    # columns x_0..x_{k-1}, s_0..s_{k-1}; rows x_i - s_i <= 0 (i), -x_i - s_i <= 0 (k + i), sum s <= tau (2k)
    starts, idx, val = [0], [], []
    for j in range(k):
        idx += [j, k + j]
        val += [1.0, -1.0]
        starts.append(len(idx))
    for j in range(k):
        idx += [j, k + j, 2 * k]
        val += [-1.0, -1.0, 1.0]
        starts.append(len(idx))
    iu = np.triu_indices(k)
    keep = G[iu] != 0
    p.loadQP("", ["L"] * (2 * k + 1), [0.0] * (2 * k) + [tau], [0.0] * (2 * k + 1), np.concatenate([-b, np.zeros(k)]),
             starts, None, idx, val, [-inf] * k + [0.0] * k, [inf] * (2 * k), iu[0][keep], iu[1][keep], G[iu][keep])
    return p, p.optimize(flags)


@pytest.mark.parametrize("k,rank", [(120, 12), (150, 150), (90, 40)])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_the_built_optimum_is_reached(k, rank, seed):
    G, b, tau, fstar = lasso(k, rank, seed)
    p, status = solve(G, b, tau, "")
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    v = np.array(p.getSolution())
    x, s = v[:k], v[k:]
    assert abs(0.5 * x @ G @ x - b @ x - fstar) <= 1e-7 * max(1.0, abs(fstar))
    assert np.all(np.abs(x) - s <= 1e-6) and np.all(s >= -1e-6) and s.sum() <= tau + 1e-6 * max(1.0, tau)
