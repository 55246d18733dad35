"""Convex QPs without rows whose Hessian has a flat direction: a graph Laplacian (Q 1 = 0 on each
connected component), alone or plus a low-rank PSD part that keeps those directions, costs of a nonzero
sum per component, and bounds of +-B (B of 1e8 to 1e10, standing for "none") on every column or on one
side only. The objective falls along the component's direction of ones until a bound stops it, so the
optimum lies out at the bounds.

The reference is independent of the solver: the QP shifted per component by the bound its direction of
descent meets (x = x0 + y with x0 constant on the component, so Q x0 = 0 and the shifted QP is well
scaled), then every assignment of the columns to their lower side, upper side or free enumerated, the
free columns solved from their stationarity equations and the first-order conditions checked; the
optimum is the assignment that meets them (a convex QP's first-order conditions are sufficient). The
data are small dyadic rationals, so the model is exact in floating point and the shift is exact."""
import functools
import itertools
import os
from fractions import Fraction

import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus


def flat_qp(n, kind, seed, big):
    """Q, c, lower, upper bounds, the components (a list of index arrays) of a row-free QP with flat
    directions along each component's ones."""
    rng = np.random.default_rng(seed)
    comps = [np.arange(n)] if kind != "two" else [np.arange(n // 2), np.arange(n // 2, n)]
    q = np.zeros((n, n))
    for part in comps:  # a spanning tree plus an extra edge, weights k / 8
        edges = [(part[k], part[rng.integers(0, k)]) for k in range(1, len(part))]
        if len(part) > 2:
            edges.append(tuple(rng.choice(part, 2, replace=False)))
        for i, j in edges:
            w = rng.integers(1, 65) / 8
            q[i, i] += w
            q[j, j] += w
            q[i, j] -= w
            q[j, i] -= w
    if kind == "lowrank":  # V V' with each column of V summing to 0: the ones stay flat
        v = rng.integers(-8, 9, (n, 2)) / 4
        v[-1] = -v[:-1].sum(0)
        q += v @ v.T
    c = rng.integers(-80, 81, n) / 16
    for part in comps:
        if c[part].sum() == 0:
            c[part[0]] += 1 / 16
    lo, up = np.full(n, -big), np.full(n, big)
    if kind == "lower":  # lower bounds only: the cost sum made positive so that the QP is bounded
        up[:] = np.inf
        if c.sum() < 0:
            c = -c
    return q, c, lo, up, comps


@functools.cache
def case(n, kind, seed, big):
    q, c, lo, up, comps = flat_qp(n, kind, seed, big)
    return q, c, lo, up, reference(q, c, lo, up, comps)


def active_sets(n, most):
    """Every assignment of n columns to free (0), lower side (1) or upper side (2); beyond 8 columns
    those holding at most `most` columns, by their number held."""
    if n <= 8:
        yield from itertools.product((0, 1, 2), repeat=n)
        return
    for k in range(most + 1):
        for held in itertools.combinations(range(n), k):
            for sides in itertools.product((1, 2), repeat=k):
                state = [0] * n
                for j, s in zip(held, sides):
                    state[j] = s
                yield tuple(state)


def reference(q, c, lo, up, comps, most=2):
    """The optimal x0 (shift) and y (x = x0 + y) by enumerating the active sets of the shifted QP."""
    n = len(c)
    x0 = np.zeros(n)
    for part in comps:  # the side the direction of descent meets (each component's bounds are equal)
        x0[part] = up[part[0]] if c[part].sum() < 0 else lo[part[0]]
    assert np.all(q @ x0 == 0)
    lo_s, up_s = lo - x0, up - x0
    best = None
    for state in active_sets(n, most):  # 0 free, 1 at the lower side, 2 at the upper
        if any((s == 1 and not np.isfinite(lo_s[j])) or (s == 2 and not np.isfinite(up_s[j]))
               for j, s in enumerate(state)):
            continue
        y = np.zeros(n)
        held = np.array([s != 0 for s in state])
        y[held] = [lo_s[j] if state[j] == 1 else up_s[j] for j in np.flatnonzero(held)]
        free = ~held
        if free.any():
            a = q[np.ix_(free, free)]
            rhs = -c[free] - q[np.ix_(free, held)] @ y[held]
            y[free] = np.linalg.lstsq(a, rhs, rcond=None)[0]
            if not np.allclose(a @ y[free], rhs, atol=1e-9):
                continue
        g = c + q @ y
        tol = 1e-9 * (1 + np.abs(c).max())
        ok = (np.all(y >= lo_s - 1e-9) and np.all(y <= up_s + 1e-9) and np.all(np.abs(g[free]) <= tol)
              and all(g[j] >= -tol for j in range(n) if state[j] == 1)
              and all(g[j] <= tol for j in range(n) if state[j] == 2))
        if ok:
            f = c @ y + 0.5 * y @ q @ y
            if best is None or f < best[0]:
                best = (f, y)
    assert best is not None
    return x0, best[1]


def exact_objective(q, c, x):
    xf = [Fraction(v) for v in x]
    n = len(xf)
    return sum(Fraction(c[i]) * xf[i] for i in range(n)) + Fraction(1, 2) * sum(
        Fraction(q[i, j]) * xf[i] * xf[j] for i in range(n) for j in range(n) if q[i, j] != 0)


def solve(q, c, lo, up, maximise, flags):
    n = len(c)
    sign = -1 if maximise else 1
    iu = np.triu_indices(n)
    keep = q[iu] != 0
    inf = quelvo.infinity
    p = quelvo.problem()
    p.setOutputEnabled(False)
    p.loadQP("", [], [], [], sign * c, [0] * (n + 1), None, [], [], np.where(np.isinf(lo), -inf, lo),
             np.where(np.isinf(up), inf, up), iu[0][keep], iu[1][keep], sign * q[iu][keep])
    p.chgObjSense(quelvo.maximize if maximise else quelvo.minimize)
    return p, p.optimize(flags)


# Cases that ended OPTIMAL short of the optimum along the flat direction with every algorithm (the
# first-order check, measured in units that the far bounds set, took a residual of the costs' size
# as nothing there; the finish's least-residual solution lay anywhere along the direction of ones).
CASES = [
    # n, kind, seed, B, maximise
    (4, "box", 1, 3e8, False),
    (5, "box", 0, 1e10, True),
    (6, "box", 0, 1e10, False),
    (4, "lowrank", 0, 1e8, True),
    (5, "lower", 0, 1e9, False),
    (5, "two", 1, 5e9, True),
    # answers beyond their far bounds by the tolerance, moved onto them: the columns left free must
    # follow (the check, in those units, passed the moved point 0.6 to 1.5 above the optimum)
    (5, "box", 2, 1e8, False),
    (5, "lower", 1, 1e8, True),
    (6, "box", 4, 1e8, False),
    # a residual of 5e-3 on every column (costs up to 5), 3.9e9 short of bounds of 1e10: against the
    # terms of Qx that cancel there (1e11 to 1e12 a column) it passed, 2.4e8 above the optimum
    (12, "lowrank", 4, 1e10, False),
    (12, "lowrank", 4, 1e10, True),
]


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("n,kind,seed,big,maximise", CASES)
def test_flat_direction_reaches_the_bounds(n, kind, seed, big, maximise, flags):
    q, c, lo, up, (x0, y) = case(n, kind, seed, big)
    p, status = solve(q, c, lo, up, maximise, flags)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    # within the bounds to the feasibility tolerance (1e-6 relative to the bound)
    assert np.all(x >= lo - 1e-6 * (1 + np.abs(lo)))
    assert np.all(np.where(np.isfinite(up), x <= up + 1e-6 * (1 + np.abs(up)), True))
    # the objective at the point, exactly, not above the optimum's (1e-9 relative: a point 1 short of
    # bounds of 1e9 is above it by the costs' sum), nor below it by more than the tolerance allows
    sign = -1 if maximise else 1
    fstar = Fraction(c @ x0) + Fraction(c @ y + 0.5 * y @ q @ y)
    f = exact_objective(q, c, x)
    assert float(f - fstar) <= 1e-9 * (1 + abs(float(fstar)))
    assert float(f - fstar) >= -1e-6 * big * np.abs(c).sum()
    # x within the tolerance of the optimum: the flat direction's part and the rest
    assert np.abs((x - x0) - y).max() <= 1e-6 * big
    # the objective reported is the point's; the reduced costs its gradient (Q x0 = 0), held at a bound
    # with the bound's sign (at the lower side not below 0 when minimising)
    assert p.attributes.objval == pytest.approx(sign * float(f), rel=1e-12, abs=1e-6)
    d = np.array(p.getRedCosts())
    g = c + q @ (x - x0)
    assert np.allclose(d, sign * g, atol=1e-3)
    at_lo, at_up = np.isclose(x, lo, rtol=1e-12), np.isclose(x, up, rtol=1e-12)
    assert np.all(g[~(at_lo | at_up)] == pytest.approx(0, abs=1e-3))
    assert np.all(g[at_lo] >= -1e-3) and np.all(g[at_up] <= 1e-3)


def test_flat_directions_with_some_real_bounds_reach_the_far_ones():
    # 32 columns, two components (17 and 15 columns) of a Laplacian, bounds of +-1e10 standing for none
    # and a few real bounds on the second component; the first component's costs sum to -5.0625, so
    # its optimum lies at the bounds of +1e10 (the maximised copy too). x* is certified here in
    # exact arithmetic: within its bounds, and the gradient c + Q x* zero on the free columns, of the
    # bound's sign on the held ones. An answer at the opposite bounds (2x off) passed as optimal; then
    # the answer at the optimum was kept without the optimal claim; it is now finished there.
    f = np.load(os.path.join(os.path.dirname(__file__), "data", "qp_flat_far_bounds.npz"))
    q, c, lo, up = f["Q"], f["c"], f["lo"], f["up"]
    xstar = [Fraction(str(v)) for v in f["xstar"]]
    n = len(c)
    for j in range(n):
        g = Fraction(c[j]) + sum(Fraction(q[j, i]) * xstar[i] for i in range(n) if q[j, i] != 0)
        at_lo, at_up = np.isfinite(lo[j]) and xstar[j] == Fraction(lo[j]), np.isfinite(up[j]) and xstar[j] == Fraction(up[j])
        assert (not np.isfinite(lo[j]) or xstar[j] >= Fraction(lo[j])) and (not np.isfinite(up[j]) or xstar[j] <= Fraction(up[j]))
        assert g == 0 or (at_lo and g > 0) or (at_up and g < 0) or (at_lo and at_up)
    fstar = exact_objective(q, c, xstar)
    for maximise in (False, True):
        for flags in ("", "d", "b"):
            p, status = solve(q, c, lo, up, maximise, flags)
            assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL), (maximise, flags)
            x = np.array(p.getSolution())
            assert np.all(x >= lo - 1e-6 * (1 + np.abs(lo))) and np.all(x <= up + 1e-6 * (1 + np.abs(up)))
            assert abs(float(exact_objective(q, c, x) - fstar)) <= 1e-9 * abs(float(fstar))


def rows_fixture(name):
    """P, q, A, rlo, rup, clo, cup and x* of a QP with rows, x* certified optimal here: feasible in exact
    arithmetic, its gradient q + P x* on the free columns a combination of the rows it holds (each
    one-sided row's multiplier of its side's sign), and what is left on a column at a bound of that
    bound's sign."""
    f = np.load(os.path.join(os.path.dirname(__file__), "data", name))
    P, q, A, rlo, rup, clo, cup, xs = (f[k] for k in ("P", "q", "A", "rlo", "rup", "clo", "cup", "xstar"))
    n = len(q)
    xf = [Fraction(v) for v in xs]
    g = np.array([float(Fraction(q[i]) + sum(Fraction(P[i, j]) * xf[j] for j in range(n) if P[i, j] != 0))
                  for i in range(n)])
    ax = [sum(Fraction(A[i, j]) * xf[j] for j in range(n) if A[i, j] != 0) for i in range(len(rlo))]
    assert all((not np.isfinite(lo) or v >= Fraction(lo)) and (not np.isfinite(up) or v <= Fraction(up))
               for v, lo, up in zip(ax, rlo, rup))
    assert all((not np.isfinite(lo) or v >= Fraction(lo)) and (not np.isfinite(up) or v <= Fraction(up))
               for v, lo, up in zip(xf, clo, cup))
    held_lo = [i for i in range(len(rlo)) if np.isfinite(rlo[i]) and ax[i] == Fraction(rlo[i])]
    held_up = [i for i in range(len(rup)) if np.isfinite(rup[i]) and ax[i] == Fraction(rup[i])]
    held_rows = sorted(set(held_lo) | set(held_up))
    at_bound = np.flatnonzero((xs == clo) | (xs == cup))
    free = np.setdiff1d(np.arange(n), at_bound)
    y = np.linalg.lstsq(A[held_rows][:, free].T, g[free], rcond=None)[0]
    assert np.abs(A[held_rows][:, free].T @ y - g[free]).max() <= 1e-9 * np.abs(q).max()
    for k, i in enumerate(held_rows):
        assert (i in held_lo and i in held_up) or (y[k] >= 0 if i in held_lo else y[k] <= 0)
    z = g - A[held_rows].T @ y
    for j in at_bound:
        assert (z[j] >= 0) if xs[j] == clo[j] else (z[j] <= 0)
    fstar = sum(Fraction(q[i]) * xf[i] for i in range(n)) + Fraction(1, 2) * sum(
        Fraction(P[i, j]) * xf[i] * xf[j] for i in range(n) for j in range(n) if P[i, j] != 0)
    return P, q, A, rlo, rup, clo, cup, fstar


def solve_rows(P, q, A, rlo, rup, clo, cup, flags):
    n = len(q)
    inf = quelvo.infinity
    p = quelvo.problem()
    p.setOutputEnabled(False)
    iu = np.triu_indices(n)
    keep = P[iu] != 0
    types = ["E" if lo == up else "L" if np.isinf(lo) else "G" if np.isinf(up) else "R" for lo, up in zip(rlo, rup)]
    rhs = [up if np.isfinite(up) else lo for lo, up in zip(rlo, rup)]
    rng = [up - lo if t == "R" else 0.0 for t, lo, up in zip(types, rlo, rup)]
    starts = [0]
    idx, val = [], []
    for j in range(n):
        nz = np.flatnonzero(A[:, j])
        idx += nz.tolist()
        val += A[nz, j].tolist()
        starts.append(len(idx))
    p.loadQP("", types, rhs, rng, q, starts, None, idx, val, np.where(np.isinf(clo), -inf, clo),
             np.where(np.isinf(cup), inf, cup), iu[0][keep], iu[1][keep], P[iu][keep])
    return p, p.optimize(flags)


@pytest.mark.parametrize("name", [
    # 9 columns, P 1 = 0 (pair terms (e_i - e_j)(e_i - e_j)'), three rows a'1 = 0, x* = t 1 + w at |x*| ~
    # 1e9 with one column held at its bound and the costs falling along 1. The default test passed a
    # point 9.6e6 short of that bound along 1 (1 % above the optimum): the slope -2.25 there weighs
    # nothing against the gradient's terms of 3e10. Then that answer was kept without the optimal claim.
    "qp_far_along_flat.npz",
    # 14 columns in two blocks, each with a flat direction z of entries +-1..3 (P z = 0, a Hessian of
    # pair terms plus three rank-one terms that keep z flat), an equality row and a row held at its
    # lower side; x* at |x*| ~ 1e8, one column of each block held at its bound. Kept without the
    # optimal claim before (the face between the two bounds has no exact solution).
    "qp_two_flat_directions.npz",
    # 38 columns in three blocks, each flat along its ones (pair terms, one rank-one term that keeps
    # them flat), six rows, x* at |x*| ~ 1e8 with one column of each block held at its bound. The
    # finish, solving in the QP's units, ended 7.6e-5 off x*, its first-order errors far above what the
    # strict test allows: kept without the optimal claim.
    "qp_far_flat_model_units.npz",
    # 33 columns in two blocks, each with its own flat direction (entries +-1..3), the Hessian's pair
    # terms times 1e3 (slopes along the flat directions 1e-7 of the costs), two rows, x* at |x*| ~ 1e9.
    # Answered OPTIMAL with one block left near 0, 17 % above the optimum.
    "qp_far_flat_second_block.npz",
    # 22 columns in two blocks, each with its own flat direction (entries +-1..3), two rows, x* at
    # |x*| ~ 1e10; 23 columns in three blocks flat along their ones, three rows, x* at |x*| ~ 1e9. The
    # interior point method stalled near 0; the finish solved the face its point showed to the solve's
    # target with a solution far out along the flat directions, failing the test by residuals of the
    # gradient's terms, and never took in the bounds that stop the walk: no answer (STOPPED, the first
    # without a point, the second 0.7 % above the optimum without the optimal claim).
    "qp_far_flat_first_face.npz",
    "qp_far_flat_three_blocks.npz",
])
def test_far_along_flat_directions_with_rows_the_optimum_is_reached(name):
    P, q, A, rlo, rup, clo, cup, fstar = rows_fixture(name)
    n = len(q)
    for flags in ("", "d", "b"):
        p, status = solve_rows(P, q, A, rlo, rup, clo, cup, flags)
        assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL), flags
        x = np.array(p.getSolution())
        xf = [Fraction(v) for v in x]
        got = sum(Fraction(q[i]) * xf[i] for i in range(n)) + Fraction(1, 2) * sum(
            Fraction(P[i, j]) * xf[i] * xf[j] for i in range(n) for j in range(n) if P[i, j] != 0)
        assert abs(float(got - fstar)) <= 1e-9 * abs(float(fstar)), flags
        # within the rows and bounds in exact arithmetic (1e-6 relative to max(1, |side|))
        for i in range(len(rlo)):
            v = sum(Fraction(A[i, j]) * xf[j] for j in range(n) if A[i, j] != 0)
            for side, sign in ((rlo[i], 1), (rup[i], -1)):
                if np.isfinite(side):
                    assert float(sign * (Fraction(side) - v)) <= 1e-6 * max(1.0, abs(side)), (flags, i)
        assert np.all(x >= clo - 1e-6 * np.maximum(1, np.abs(clo))) and np.all(x <= cup + 1e-6 * np.maximum(1, np.abs(cup)))
