"""Convex QPs on extreme data: a definite Hessian of condition 1e12, answers at bounds, a cost far
below the largest curvature. Each optimum is derived by hand."""
import numpy as np
import pytest

import quelvo
from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import load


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


def test_an_answer_holding_columns_at_their_bounds_meets_them_exactly():
    # 150 boxed columns, 90 rows, a graph Laplacian as Hessian; built around a KKT point (x, y, z)
    # stored with it, checked here: its objective is the optimum. The answer once stood 2.4e-6 above a
    # bound of 2.04 (1.2e-6 relative): bounds met exactly, rows within 1e-6 max(1, |side|)
    import os
    import scipy.sparse as sp
    f = np.load(os.path.join(os.path.dirname(__file__), "data", "qp_laplacian_box.npz"))
    n, m = len(f["c"]), int(f["m"])
    A = sp.csc_matrix((f["a_val"], f["a_idx"], f["a_ptr"]), shape=(m, n))
    U = sp.csc_matrix((f["q_val"], (f["q_row"], f["q_col"])), shape=(n, n))
    P = U + U.T - sp.diags(U.diagonal())
    c, rlo, rup, clo, cup, x0, y0, z0 = (f[k] for k in ("c", "rlo", "rup", "clo", "cup", "x", "y", "z"))
    ax0 = A @ x0
    assert (ax0 >= rlo - 1e-9).all() and (ax0 <= rup + 1e-9).all() and (x0 >= clo).all() and (x0 <= cup).all()
    assert np.allclose(c + P @ x0, A.T @ y0 + z0, atol=1e-9)
    assert ((y0 <= 0) | np.isclose(ax0, rlo)).all() and ((y0 >= 0) | np.isclose(ax0, rup)).all()
    assert ((z0 <= 0) | np.isclose(x0, clo)).all() and ((z0 >= 0) | np.isclose(x0, cup)).all()
    assert np.linalg.eigvalsh(P.toarray()).min() > -1e-9
    optimum = 0.5 * x0 @ (P @ x0) + c @ x0
    for flags in ("", "d"):
        p = load(P, c, A, rlo, rup, clo, cup)
        assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        x = np.array(p.getSolution())
        ax = A @ x
        assert (x >= clo).all() and (x <= cup).all()
        side = lambda v: np.maximum(1, np.where(np.isfinite(v), np.abs(v), 0))  # noqa: E731
        assert ((rlo - ax) <= 1e-6 * side(rlo)).all() and ((ax - rup) <= 1e-6 * side(rup)).all()
        assert p.attributes.objval == pytest.approx(optimum, rel=1e-8)


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("h, q1, c1", [(1e14, 0.0, 1.0), (1e15, 0.0, 1.0), (1e16, 0.0, 1.0), (1e20, 0.0, 1.0),
                                       (1e15, 1.0, 3.0), (1e9, 0.0, 1e-6)])
def test_a_cost_far_below_the_largest_curvature_still_counts(h, q1, c1, flags):
    # min h x0^2 / 2 + x0 + q1 x1^2 / 2 + c1 x1 over [-1, 1]^2, separable: x0 = -1/h, and x1 = -1 (its
    # unconstrained minimiser -c1/q1 lies below -1, or it has no curvature); optimum
    # -1/(2h) + q1/2 - c1 (by hand)
    p = quelvo.problem()
    p.setOutputEnabled(False)
    x0 = p.addVariable(lb=-1, ub=1)
    x1 = p.addVariable(lb=-1, ub=1)
    p.setObjective(0.5 * h * x0 * x0 + x0 + 0.5 * q1 * x1 * x1 + c1 * x1)
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = p.getSolution()
    assert x[1] == pytest.approx(-1.0, abs=1e-9)
    assert p.attributes.objval == pytest.approx(-0.5 / h + 0.5 * q1 - c1, rel=1e-9, abs=1e-12 * c1)


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("data", ["qp_unbounded_rescaled", "qp_unbounded_small_slope", "qp_unbounded_rows_left_small",
                                  "qp_unbounded_rows_left", "qp_unbounded_nearly_lp",
                                  "qp_unbounded_slope_within_tolerance"])
def test_a_ray_of_descent_in_the_hessian_s_null_space_is_unbounded(data, flags):
    # Equality rows, free columns and a few boxed ones, a Hessian of half rank or less; its null space
    # together with the rows' holds a direction of descent (certified below from the SVD of [P; A;
    # the boxed columns]): the QP is unbounded.
    # qp_unbounded_rescaled: 31 columns, 12 rows, Hessian entries from 2e-5 to 1.7e6, rows and columns
    # rescaled by up to 1e2 and 1e3; it was answered OPTIMAL 8e8 out along the direction, where the
    # curvature left by its projection onto the null space lay at 40 eps of u'Pu's terms.
    # qp_unbounded_small_slope: 80 columns, 13 rows, Hessian of rank 47, costs up to 1e4 and a slope
    # of 0.42 along the direction: answered OPTIMAL at a point of size 4.6, its stationarity residuals
    # 5e-7 of the terms (within the tolerance), 4,200 above the objective 1e4 out along it.
    # With one-sided rows as well, which the direction leaves (it comes with the data and a feasible
    # point, both certified below), rows and columns rescaled by 10^U(-2,2) and 10^U(-3,3):
    # qp_unbounded_rows_left_small (30 columns, 5 equality and 17 one-sided rows, Hessian of rank 6,
    # 15 boxed columns) and qp_unbounded_rows_left (80 columns, 19 equality and 109 one-sided rows,
    # rank 54) were answered OPTIMAL 4e7 and 3e9 out along the direction; qp_unbounded_nearly_lp (30
    # columns, 10 equality and 45 one-sided rows, a Hessian of 1e-6 times one of rank 12) ended STOPPED,
    # every method's answer failing its check far out along it. qp_unbounded_slope_within_tolerance: 10
    # columns, one equality row, Hessian entries up to 1.6e8 of rank 3, a slope along the direction of
    # 6e-5 (costs up to 2e3): answered OPTIMAL at a point that passed the strict check.
    import os
    import scipy.sparse as sp
    f = np.load(os.path.join(os.path.dirname(__file__), "data", data + ".npz"))
    n, m = int(f["n"]), int(f["m"])
    P = np.triu(sp.csc_matrix((f["p_val"], (f["p_row"], f["p_col"])), shape=(n, n)).toarray())
    P = P + np.triu(P, 1).T  # the model's Hessian: its upper triangle
    A = sp.csc_matrix((f["a_val"], (f["a_row"], f["a_col"])), shape=(m, n)).toarray()
    c, rlo, rup, clo, cup = (f[k] for k in ("c", "rlo", "rup", "clo", "cup"))
    held = [j for j in range(n) if np.isfinite(clo[j]) or np.isfinite(cup[j])]
    eq = rlo == rup
    if "ray" in f.files:
        d, x0 = f["ray"], f["point"]
        ad, ax = A @ d, A @ x0
        size = np.abs(A).max(axis=1) * np.abs(d).max()
        # within the cone of the one-sided rows, and a feasible point to start from
        assert (np.where(np.isfinite(rlo) & ~eq, ad, 0) >= -1e-12 * size).all()
        assert (np.where(np.isfinite(rup) & ~eq, ad, 0) <= 1e-12 * size).all()
        assert (ax >= rlo - 1e-9 * np.maximum(1, abs(rlo))).all() and (ax <= rup + 1e-9 * np.maximum(1, abs(rup))).all()
        assert (x0 >= clo).all() and (x0 <= cup).all()
    else:
        assert eq.all()
        M = np.vstack([P, A, np.eye(n)[held]])
        scale = 1 / np.linalg.norm(M, axis=0)
        _, s, vt = np.linalg.svd(M * scale)
        null = vt[np.sum(s > 1e-10 * s.max()):].T
        d = scale * (-null @ (null.T @ (scale * c)))
    d = d / np.abs(d).max()
    assert c @ d < -1e-10 * np.abs(c * d).sum()  # (far beyond the rounding of its terms)
    assert np.abs(P @ d).max() <= 1e-14 * np.abs(P).max()
    assert np.abs((A @ d)[eq]).max() <= 1e-12 * np.abs(A).max()
    assert np.abs(d[held]).max(initial=0) <= 1e-12
    lb = np.where(np.isfinite(clo), clo, -np.inf)
    ub = np.where(np.isfinite(cup), cup, np.inf)
    iu = np.triu_indices(n)
    keep = P[iu] != 0
    inf = quelvo.infinity
    p = quelvo.problem()
    p.setOutputEnabled(False)
    Ac = sp.csc_matrix(A)
    types = ["E" if e else "G" if np.isfinite(lo) else "L" for e, lo in zip(eq, rlo)]
    rhs = np.where(np.isfinite(rlo), rlo, rup)
    p.loadQP("", types, rhs, [0.0] * m, c, Ac.indptr, None, Ac.indices, Ac.data,
             np.where(np.isinf(lb), -inf, lb), np.where(np.isinf(ub), inf, ub), iu[0][keep], iu[1][keep], P[iu][keep])
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


def rational_solve(M, b):
    """x with M x = b for a square nonsingular M of Fractions (Gaussian elimination, exact)"""
    k = len(b)
    M = [list(row) + [e] for row, e in zip(M, b)]
    for i in range(k):
        piv = next(r for r in range(i, k) if M[r][i] != 0)
        M[i], M[piv] = M[piv], M[i]
        for r in range(k):
            if r != i and M[r][i] != 0:
                f = M[r][i] / M[i][i]
                M[r] = [e - f * g for e, g in zip(M[r], M[i])]
    return [M[i][k] / M[i][i] for i in range(k)]


def certified_ray(data):
    """The QP saved as data (equality rows, a Hessian given by its upper triangle) and its ray d from
    the point x0, certified in exact rationals: d exactly within the rows and the bounds' recession
    cone, x0 within the bounds and on the rows up to rounding of their sides, the slope of f(x0 + t d)
    negative and d'Pd, as the Hessian is stored, not positive (f falls without end). Where the rows
    were rescaled in floating point, d lies off them by rounding: it is taken exactly onto them first
    (the least change on the free columns, in rationals). Returns the problem loaded and the slope
    over the terms of c'd."""
    import os
    from fractions import Fraction
    import scipy.sparse as sp
    f = np.load(os.path.join(os.path.dirname(__file__), "data", data + ".npz"))
    n, m = int(f["n"]), int(f["m"])
    U = sp.csc_matrix((f["p_val"], (f["p_row"], f["p_col"])), shape=(n, n)).toarray()
    assert (np.tril(U, -1) == 0).all()
    P = U + np.triu(U, 1).T
    A = sp.csc_matrix((f["a_val"], (f["a_row"], f["a_col"])), shape=(m, n)).toarray()
    c, rlo, rup, clo, cup, d, x0 = (f[k] for k in ("c", "rlo", "rup", "clo", "cup", "ray", "point"))
    assert (rlo == rup).all()
    fr = lambda v: [Fraction(float(e)) for e in v]  # noqa: E731
    D, X = fr(d), fr(x0)
    dot = lambda a, b: sum(p * q for p, q in zip(a, b))  # noqa: E731
    off = [dot(fr(row), D) for row in A]
    if any(off):
        free = [j for j in range(n) if not np.isfinite(clo[j]) and not np.isfinite(cup[j])]
        AF = [[Fraction(float(row[j])) for j in free] for row in A]
        lam = rational_solve([[dot(a, b) for b in AF] for a in AF], off)
        for k, j in enumerate(free):
            D[j] -= sum(lam[i] * AF[i][k] for i in range(m))
        assert max(abs(float(e - Fraction(float(v)))) for e, v in zip(D, d)) <= 1e-12 * np.abs(d).max()
    assert all(dot(fr(row), D) == 0 for row in A)
    assert all(e == 0 for e, lo, up in zip(d, clo, cup) if np.isfinite(lo) and np.isfinite(up))
    assert all(e >= 0 for e, lo in zip(d, clo) if np.isfinite(lo))
    assert all(e <= 0 for e, up in zip(d, cup) if np.isfinite(up))
    assert (x0 >= clo).all() and (x0 <= cup).all()
    assert np.abs(A @ x0 - rlo).max() <= 1e-12 * np.abs(rlo).max()
    Pd = [dot(fr(row), D) for row in P]
    slope = dot(fr(c), D) + dot(X, Pd)
    assert slope < 0 and dot(D, Pd) <= 0
    cd = sum(abs(p * q) for p, q in zip(fr(c), D))
    inf = quelvo.infinity
    iu = np.triu_indices(n)
    keep = P[iu] != 0
    p = quelvo.problem()
    p.setOutputEnabled(False)
    Ac = sp.csc_matrix(A)
    p.loadQP("", ["E"] * m, rlo, [0.0] * m, c, Ac.indptr, None, Ac.indices, Ac.data,
             np.where(np.isfinite(clo), clo, -inf), np.where(np.isfinite(cup), cup, inf), iu[0][keep], iu[1][keep],
             P[iu][keep])
    return p, float(-slope / cd)


@pytest.mark.parametrize("flags", ["", "d", "b"])
def test_a_ray_whose_slope_lies_far_below_the_costs_is_unbounded(flags):
    # 16 columns, one equality row of integers, 3 boxed and 2 one-sided columns, a Hessian B'B of rank
    # 4 (entries up to 4) formed in floating point, costs up to 6.7e3 built around a point: the integer
    # direction d below has A d = 0 and stays within the bounds; the slope along it is 3e-8 of
    # |c| |d| (5e-8 of the terms of c'd), far below the optimality tolerance against the gradient's
    # terms. Certified in exact rationals: from the feasible point x0, f(x0 + t d) falls without
    # end (its slope there is negative and d'Pd, as the Hessian is stored, is not positive). It was
    # answered OPTIMAL at a point that a step of 1e4 along d improves by 30.
    p, share = certified_ray("qp_unbounded_tiny_slope")
    assert 1e-8 < share < 1e-6  # far beyond the rounding of c'd's terms, far below the optimality tolerance
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("data, least, most", [("qp_unbounded_slope_1e-13", 1e-12, 1e-11),
                                               ("qp_unbounded_slope_bound_crossed", 1e-11, 1e-10),
                                               ("qp_unbounded_slope_near_rounding", 5e-13, 2e-12)])
def test_a_ray_whose_slope_lies_a_few_thousand_roundings_from_zero_is_unbounded(data, least, most, flags):
    # Equality rows of integers, a Hessian B'B formed in floating point (B's rows orthogonal to the
    # integer direction d below), some boxed and one-sided columns; costs built around a feasible point
    # x0 and tilted along d. Certified in exact rationals: d is exactly within the rows and the bounds'
    # recession cone, the slope of f(x0 + t d) is negative, and d'Pd, as the Hessian is stored, is not
    # positive: f falls without end. The slope lies between least and most of the terms of c'd, some
    # thousands of times their rounding (eps is 2.2e-16), far below any optimality tolerance.
    # qp_unbounded_slope_1e-13 (16 columns, 1 row, costs up to 6.7e3): the nearest direction of
    # descent on the answer's face is 9e-14 of the costs; qp_unbounded_slope_bound_crossed (38 columns,
    # 11 rows, 11 one-sided columns, costs up to 1.2e6): that direction, found to 1e-9 absolute, crosses
    # a column's bound by a good share of its size; qp_unbounded_slope_near_rounding (28 columns, 3
    # rows, costs up to 3.9e8): the slope 4,500 times the rounding of c'd's terms. Each was answered
    # OPTIMAL at a point that a step along d improves by more than 1e-6 of its objective.
    p, share = certified_ray(data)
    assert least < share < most
    assert p.optimize(flags) == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


@pytest.mark.parametrize("flags", ["", "d", "b"])
@pytest.mark.parametrize("data, least, most", [("qp_unbounded_slight_descent_4_rows", 2e-14, 6e-14),
                                               ("qp_unbounded_slight_descent_1_row", 2e-14, 6e-14),
                                               ("qp_unbounded_slight_descent_rescaled", 1e-13, 4e-13)])
def test_a_ray_of_descent_too_slight_to_certify_is_not_answered_optimal(data, least, most, flags):
    # Equality rows of integers, a Hessian B'B formed in floating point, costs built around a feasible
    # point x0 and tilted along the integer direction d by 4e-14 of the terms of c'd: some 170 times
    # their rounding, too little to certify a ray by. Certified in exact rationals all the same: d lies
    # exactly within the rows and the bounds' recession cone, the slope of f(x0 + t d) is negative and
    # d'Pd, as the Hessian is stored, is negative: f falls without end. The QP is unbounded or the
    # answer carries no claim; both were answered OPTIMAL at points that steps of 1e6 and 1e8 along d
    # improve by more than 1e-6 of the objective.
    # qp_unbounded_slight_descent_4_rows: 12 columns, 4 rows, 3 boxed columns, costs up to 5.3e5;
    # qp_unbounded_slight_descent_1_row: 9 columns, 1 row, a one-sided column, costs up to 5.9e4.
    # qp_unbounded_slight_descent_rescaled: 29 columns, 1 row, 3 boxed and 6 one-sided columns, a
    # Hessian of rank 23, rows and columns rescaled by 10^U(-1,1) (d lies off the row by rounding and
    # is taken onto it exactly), costs up to 2.3e5, the slope 2e-13 of the terms of c'd (some 200
    # times what the rounding of c, Q and A in the slope's terms at x0 makes of it); in the QP's units
    # the direction nearest the costs' negative within the cone is 6e-16 of the largest cost: it was
    # answered OPTIMAL at a point that a step of 1e8 along d improves by 5e-6 of the objective.
    p, share = certified_ray(data)
    assert least < share < most
    status = p.optimize(flags)
    assert status in ((SolveStatus.COMPLETED, SolStatus.UNBOUNDED), (SolveStatus.STOPPED, SolStatus.FEASIBLE))
