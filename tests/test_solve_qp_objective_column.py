"""Convex QPs whose costs reach the columns through free columns of no curvature, each defined by one row: an
objective column z = s + v'x (of cost g; the shape of LP relaxations of MIPs written with their objective as a
column), a chain of them (z = s + sum t_k u_k, each u_k = w_k'x free and of no cost), the same row as an inequality
held at the side the cost pushes it to, a free column of no cost in a row of two sides (a row it leaves
without effect), and z of curvature h as well (0.5 h z^2 in the objective; its row's multiplier (g + h z*) / a). Each QP is built around its optimum: x* with columns at either bound and inside, rows held at
either side, an equality row, multipliers of the held sides' signs and a positive definite Hessian on x, the costs
on x what the first-order conditions then leave after the objective column's share. The answer is OPTIMAL at x*
(and z*, u*), with the built multipliers: the defining row's is g / a (its column's own condition g - a y = 0), a
chain row's g t_k / b_k; the free columns' reduced costs 0. The same QPs made unbounded (a column of no upper bound
whose cost through z falls) or infeasible (a row's side beyond what the boxes reach) are answered so."""
import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

INF = np.inf
OPTIMAL = (SolveStatus.COMPLETED, SolStatus.OPTIMAL)


def built(seed, shape, n=14, m=7, chain=3):
    """(P, q, A, rlo, rup, clo, cup, x*, y*, d*, f*) with the free columns after x's n columns"""
    rng = np.random.default_rng(seed)
    # x*: a third at 0, a third at its upper bound, the rest inside [0, u]
    u = rng.uniform(1, 4, n)
    where = rng.permutation(np.arange(n) % 3)
    xs = np.where(where == 0, 0.0, np.where(where == 1, u, rng.uniform(0.2, 0.8, n) * u))
    d = np.where(where == 0, rng.uniform(0.5, 2, n), np.where(where == 1, -rng.uniform(0.5, 2, n), 0.0))
    # the rows: held at the lower side (y > 0), at the upper (y < 0), an equality, and loose ones
    B = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.6)
    bx = B @ xs
    kind = np.array(["lo", "up", "eq"] + ["loose"] * (m - 3))
    y = np.where(kind == "lo", rng.uniform(0.5, 2, m), np.where(kind == "up", -rng.uniform(0.5, 2, m), 0.0))
    y[kind == "eq"] = rng.choice([-1, 1]) * rng.uniform(0.5, 2)
    brlo = np.where(kind == "up", bx - rng.uniform(1, 2, m), bx - np.where(kind == "loose", rng.uniform(0.5, 1, m), 0))
    brup = np.where(kind == "lo", INF, bx + np.where(kind == "loose", rng.uniform(0.5, 1, m), 0))
    brlo[kind == "loose"] = np.where(rng.random((kind == "loose").sum()) < 0.5, -INF, brlo[kind == "loose"])
    G = rng.standard_normal((n, n)) * (rng.random((n, n)) < 0.3)
    Px = G @ G.T / n + np.diag(rng.uniform(0.05, 0.5, n))
    grad = -Px @ xs + B.T @ y + d  # the costs on x that make x* optimal
    # the objective column's share of them: g v (g its cost)
    g = rng.choice([-1, 1]) * rng.uniform(0.5, 3)
    v = rng.standard_normal(n) * (rng.random(n) < 0.7)
    s = rng.uniform(-2, 2)
    a = rng.choice([-1, 1]) * rng.uniform(0.3, 3)
    # ("curved": z of curvature h as well, its row's multiplier (g + h z*) / a)
    h = rng.uniform(0.05, 0.5) if shape == "curved" else 0.0
    zs = s + v @ xs
    qx = grad - (g + h * zs) * v
    cols = []  # per free column: its entries on x (as a dict row -> entries), its cost, value, reduced cost
    extra_rows, extra_lo, extra_up, extra_y = [], [], [], []
    if shape == "chain":
        # z = s + sum t_k u_k, u_k = w_k'x: v = sum t_k w_k
        t = rng.choice([-1, 1], chain) * rng.uniform(0.5, 2, chain)
        W = rng.standard_normal((chain, n)) * (rng.random((chain, n)) < 0.5)
        W[-1] = (v - t[:-1] @ W[:-1]) / t[-1]
        b = rng.choice([-1, 1], chain) * rng.uniform(0.3, 3, chain)
        us = W @ xs
        # columns: z, then u_k; rows: a z - a sum t_k u_k = a s, b_k u_k - b_k w_k'x = 0
        k = chain + 1
        row_z = np.concatenate([np.zeros(n), [a], -a * t])
        extra_rows.append(row_z), extra_lo.append(a * s), extra_up.append(a * s), extra_y.append(g / a)
        for i in range(chain):
            row = np.concatenate([-b[i] * W[i], np.zeros(k)])
            row[n + 1 + i] = b[i]
            extra_rows.append(row), extra_lo.append(0.0), extra_up.append(0.0), extra_y.append(g * t[i] / b[i])
        cost = np.concatenate([[g], np.zeros(chain)])
        val = np.concatenate([[zs], us])
    else:
        k = 1
        row_z = np.concatenate([-a * v, [a]])
        yz = (g + h * zs) / a
        if shape in ("equality", "curved"):
            lo = up = a * s
        else:  # "inequality": the side the cost pushes the row to, the other open or far
            lo, up = (a * s, INF) if yz > 0 else (-INF, a * s)
            if rng.random() < 0.5:
                lo, up = (a * s, a * s + 5) if yz > 0 else (a * s - 5, a * s)
        extra_rows.append(row_z), extra_lo.append(lo), extra_up.append(up), extra_y.append(yz)
        cost, val = np.array([g]), np.array([zs])
    if shape == "loose":
        # one more free column of no cost in a row of two sides that x* leaves inside
        k += 1
        wv = rng.standard_normal(n)
        extra_rows = [np.concatenate([r, [0.0]]) for r in extra_rows]
        row = np.concatenate([wv, np.zeros(k - 1), [1.0]])
        extra_rows.append(row), extra_lo.append(-1.0), extra_up.append(1.0), extra_y.append(0.0)
        cost, val = np.concatenate([cost, [0.0]]), np.concatenate([val, [np.nan]])
    N = n + k
    A = np.vstack([np.hstack([B, np.zeros((m, k))])] + [np.asarray(r)[None, :] for r in extra_rows])
    P = np.zeros((N, N))
    P[:n, :n] = Px
    P[n, n] = h
    q = np.concatenate([qx, cost])
    rlo = np.concatenate([brlo, extra_lo])
    rup = np.concatenate([brup, extra_up])
    clo = np.concatenate([np.zeros(n), np.full(k, -INF)])
    cup = np.concatenate([u, np.full(k, INF)])
    xfull = np.concatenate([xs, val])
    yfull = np.concatenate([y, extra_y])
    dfull = np.concatenate([d, np.zeros(k)])
    f = 0.5 * xs @ Px @ xs + qx @ xs + g * zs + 0.5 * h * zs**2
    return sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, clo, cup, xfull, yfull, dfull, f


@pytest.mark.parametrize("shape", ["equality", "chain", "inequality", "loose", "curved"])
@pytest.mark.parametrize("seed", range(6))
def test_objective_column_qp_reaches_its_built_optimum(shape, seed):
    P, q, A, rlo, rup, clo, cup, xs, ys, ds, f = built(seed, shape)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == OPTIMAL
    x, y, d = (np.array(v) for v in (p.getSolution(), p.getDuals(), p.getRedCosts()))
    known = ~np.isnan(xs)  # (the loose column: anywhere its row allows)
    assert np.allclose(x[known], xs[known], rtol=1e-6, atol=1e-6)
    assert p.attributes.objval == pytest.approx(f, rel=1e-7, abs=1e-7)
    assert np.allclose(y, ys, rtol=1e-6, atol=1e-6)
    assert np.allclose(d, ds, rtol=1e-6, atol=1e-6)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


@pytest.mark.parametrize("shape", ["equality", "chain"])
@pytest.mark.parametrize("seed", range(3))
def test_objective_column_qp_unbounded_or_infeasible_says_so(shape, seed):
    P, q, A, rlo, rup, clo, cup, xs, ys, ds, f = built(seed, shape)
    n = 14
    # unbounded: a new column in the objective column's row alone (no curvature, no upper bound) whose share of
    # the cost through z falls; z's row is the first row after x's
    zrow = 7
    g = q[n]
    a = A[zrow, n]
    col = sp.csc_matrix(([a * np.sign(g)], ([zrow], [0])), shape=(A.shape[0], 1))
    Au = sp.hstack([A, col]).tocsc()
    Pu = sp.block_diag([P, sp.csc_matrix((1, 1))]).tocsc()
    p = load(Pu, np.append(q, 0.0), Au, rlo, rup, np.append(clo, 0.0), np.append(cup, INF))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    ray = np.array(p.getPrimalRay(), float)
    ray /= np.abs(ray).max()
    terms = np.abs(Au) @ np.abs(ray)
    assert q @ ray[:-1] < 0 and ray[-1] > 0
    assert np.all(np.abs(Pu @ ray) <= 1e-9)
    eq = rlo == rup
    assert np.all(np.abs((Au @ ray)[eq]) <= 1e-9 * (1 + terms[eq]))
    # infeasible: the first row's lower side beyond what the columns' boxes reach
    reach = np.maximum(A[0, :n].toarray().ravel() * cup[:n], 0).sum()
    rli = rlo.copy()
    rli[0] = reach + 1
    p = load(P, q, A, rli, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
