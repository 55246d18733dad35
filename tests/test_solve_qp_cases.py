"""The QP cases of ../shared/instances/qp-cases (skipped when absent; README there) and their classes: infeasible
QPs answered INFEASIBLE with a Farkas ray that proves it in exact rationals, unbounded ones answered UNBOUNDED with
a ray of descent checked in exact rationals, and a QP of nearly parallel rows whose optimum is known to 60 digits
either reached or not claimed. (Their times are the bench's: bench/qp_families.py, the infeasible and unbounded
shapes.)"""
import os
from fractions import Fraction

import numpy as np
import pytest
import scipy.sparse as sp

import quelvo
from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load
from test_solve_qp_infeasible import ray_proves

CASES = os.environ.get("QP_CASES") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared",
                                                  "instances", "qp-cases")
INF = quelvo.infinity
INFEASIBLE = (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
UNBOUNDED = (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


def case(name):
    """P, q, A, rlo, rup, clo, cup of a case (compressed sparse columns, infinite sides inf)"""
    path = os.path.join(CASES, name + ".npz")
    if not os.path.exists(path):
        pytest.skip(f"{path} is not there")
    z = np.load(path)
    if "P_row" in z:  # (the first case's layout: COO, no column bounds)
        P = sp.csc_matrix((z["P_val"], (z["P_row"], z["P_col"])), shape=(len(z["q"]),) * 2)
        A = sp.csc_matrix((z["A_val"], (z["A_row"], z["A_col"])), shape=tuple(z["A_shape"]))
        n = P.shape[0]
        return P, z["q"], A, z["rlo"], z["rup"], np.full(n, -np.inf), np.full(n, np.inf)
    P = sp.csc_matrix((z["P_data"], z["P_indices"], z["P_indptr"]), shape=tuple(z["P_shape"]))
    A = sp.csc_matrix((z["A_data"], z["A_indices"], z["A_indptr"]), shape=tuple(z["A_shape"]))
    return P, z["q"], A, z["rlo"], z["rup"], z["clo"], z["cup"]


def exact(v):
    return [Fraction(float(e)) for e in v]


def exact_times(M, v):
    """M v in exact rationals (M sparse, v rationals)"""
    M = M.tocsr()
    return [sum((Fraction(float(a)) * v[j] for j, a in zip(M.indices[M.indptr[i]:M.indptr[i + 1]],
                                                           M.data[M.indptr[i]:M.indptr[i + 1]])), Fraction(0))
            for i in range(M.shape[0])]


def assert_ray_of_descent(P, q, A, rlo, rup, clo, cup, ray):
    """d proves the QP unbounded (it is known feasible): in exact rationals, the slope q'd clearly negative
    (beyond 1e-6 of |q| |d|), Pd zero to 1e-9 of the rows' terms |P| |d| (the rounding a computed direction
    of the null space keeps; the curvature d'Pd it leaves is then tiny beside the slope: the objective
    falls for steps up to 2 |q'd| / d'Pd, far beyond the QP's scale), and d within the recession cone: a
    column with a lower bound does not fall, one with an upper bound does not rise, the same for the rows'
    values (to 1e-12 of the terms, the cone's rounding)."""
    assert ray is not None
    d = exact(ray)
    top = max(abs(e) for e in d)
    assert top > 0
    slope = sum((Fraction(float(c)) * e for c, e in zip(q, d)), Fraction(0))
    assert slope < -Fraction(1, 10**6) * Fraction(float(np.abs(q).max())) * top
    pd = exact_times(P, d)
    terms = abs(P) @ np.abs(np.array(ray, float))
    assert all(abs(v) <= Fraction(1, 10**9) * (Fraction(float(t)) + top) for v, t in zip(pd, terms))
    curvature = sum((a * b for a, b in zip(d, pd)), Fraction(0))
    assert curvature < Fraction(1, 10**6) * abs(slope)
    ad = exact_times(A, d)
    aterms = abs(A) @ np.abs(np.array(ray, float))
    for v, t, lo, up in zip(ad, aterms, rlo, rup):
        tol = Fraction(1, 10**12) * Fraction(float(t))
        assert not (np.isfinite(lo) and v < -tol) and not (np.isfinite(up) and v > tol)
    for e, lo, up in zip(d, clo, cup):
        tol = Fraction(1, 10**12) * top
        assert not (np.isfinite(lo) and e < -tol) and not (np.isfinite(up) and e > tol)


@pytest.mark.parametrize("name", ["infeasible_599", "infeasible_copies_56"])
def test_infeasible_cases(name):
    P, q, A, rlo, rup, clo, cup = case(name)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == INFEASIBLE
    assert ray_proves(A, rlo, rup, clo, cup, p.getDualRay(), reach=Fraction(10) ** 6)


def test_unbounded_case():
    P, q, A, rlo, rup, clo, cup = case("unbounded_599")
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == UNBOUNDED
    assert_ray_of_descent(P, q, A, rlo, rup, clo, cup, p.getPrimalRay())


def test_near_parallel_optimum_or_no_claim():
    """The README's optimum (first-order conditions met at 60 digits): reached within 1e-9, or not claimed."""
    P, q, A, rlo, rup, clo, cup = case("near_parallel_122")
    p = load(P, q, A, rlo, rup, clo, cup)
    status = p.optimize()
    if status[1] == SolStatus.OPTIMAL:
        x = np.array(p.getSolution())
        assert abs(0.5 * x @ (P @ x) + q @ x - 251100281.43237) <= 1e-9 * 251100281.43237
    else:
        assert status[1] != SolStatus.INFEASIBLE and status[1] != SolStatus.UNBOUNDED


def test_degenerate_copies_case():
    P, q, A, rlo, rup, clo, cup = case("degenerate_copies")
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


def beyond_reach(seed):
    """a'x >= (or <=) a side just beyond what the boxed columns reach (by 1e-4 of it, at most 1e-4):
    x0 + x1 + x2 >= 3.0001 over [0, 1]^3 and its kin, with a few rows that any point meets and a
    Hessian of rank 2; the row's own multiplier proves it."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 12))
    a = rng.choice([-1.0, 1.0], n) * rng.uniform(0.5, 2, n)
    clo, cup = -rng.uniform(0, 1, n), rng.uniform(0, 1, n)
    top = float(np.sum(np.where(a > 0, a * cup, a * clo)))
    others = rng.standard_normal((2, n))
    A = np.vstack([others, a])
    rlo = np.array([-1e3, -1e3, top + 1e-4 * min(1.0, abs(top)) + 1e-9])
    rup = np.array([1e3, 1e3, np.inf])
    if seed % 2:  # the same row negated, as a "<=" row
        A[2], rlo[2], rup[2] = -a, -np.inf, -rlo[2]
    B = rng.standard_normal((n, 2))
    return B @ B.T, rng.standard_normal(n), sp.csc_matrix(A), rlo, rup, clo, cup


def test_sum_beyond_box():
    P, q, A = sp.csc_matrix(np.eye(3)), np.zeros(3), sp.csc_matrix(np.ones((1, 3)))
    rlo, rup, clo, cup = np.array([3.0001]), np.array([np.inf]), np.zeros(3), np.ones(3)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == INFEASIBLE
    assert p.getDualRay() == [1.0]


@pytest.mark.parametrize("seed", range(12))
def test_beyond_reach_family(seed):
    P, q, A, rlo, rup, clo, cup = beyond_reach(seed)
    p = load(sp.csc_matrix(P), q, A, rlo, rup, clo, cup)
    assert p.optimize() == INFEASIBLE
    assert ray_proves(A, rlo, rup, clo, cup, p.getDualRay(), reach=None)


def descent_family(seed):
    """A Hessian B B' of rank r < n, and a direction v with B'v = 0 (so Pv = 0), q'v = -1, the rows' values
    and the bounds open along v: rows a with a'v >= 0 held from below, a'v <= 0 from above, a'v = 0 ranged;
    columns with v_j > 0 bounded below, v_j < 0 above, v_j = 0 boxed. The origin meets every row and bound."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(6, 30))
    r = int(rng.integers(1, n - 2))
    B = rng.standard_normal((n, r))
    v = np.linalg.svd(B.T)[2][-1]  # a unit vector of B' null space
    v[rng.random(n) < 0.3] = 0.0
    v -= B @ np.linalg.lstsq(B, v, rcond=None)[0]  # (back onto the null space: the zeros go)
    v /= np.abs(v).max()
    q = B @ rng.standard_normal(r) - v / (v @ v)  # q'v = -1
    m = int(rng.integers(2, 8))
    A = rng.standard_normal((m, n))
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -np.inf)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), np.inf)
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -np.inf)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), np.inf)
    return sp.csc_matrix(B @ B.T), q, sp.csc_matrix(A), rlo, rup, clo, cup


@pytest.mark.parametrize("seed", range(12))
def test_descent_family(seed):
    P, q, A, rlo, rup, clo, cup = descent_family(seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == UNBOUNDED
    assert_ray_of_descent(P, q, A, rlo, rup, clo, cup, p.getPrimalRay())


def low_rank_descent(seed, near=False, curved=False):
    """The unbounded case's class at a smaller size: n columns, a Hessian B B' of rank n/2, a direction v with
    B'v = 0 (so Pv = 0) and q'v < 0 (q otherwise in B's range), rows and bounds open along v (each column bounded
    on the side v leaves, each row held on the side its value along v leaves); the origin meets them all.
    near: each row followed by a copy whose entries are moved by 1e-9 of the row, its side moved by 1e-9 too.
    curved: P plus a curvature of 1e-4 of its largest entry along v, which leaves no ray of descent (the other
    directions of B' null space have no slope): the QP then has an optimum."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(60, 160))
    r, m = n // 2, int(rng.integers(8, 22))
    B = rng.standard_normal((n, r))
    v = np.linalg.svd(B.T)[2][-1]
    v /= np.abs(v).max()
    q = B @ rng.standard_normal(r) - 0.05 * v / (v @ v)
    A = rng.standard_normal((m, n)) * (rng.random((m, n)) < 0.2)
    av = A @ v
    rlo = np.where(av >= 0, -rng.uniform(0.1, 1, m), -np.inf)
    rup = np.where(av <= 0, rng.uniform(0.1, 1, m), np.inf)
    if near:
        C = A * (1 + 1e-9 * rng.standard_normal(A.shape))
        cv = C @ v
        lo2 = np.where(np.isfinite(rlo) & (cv >= 0), rlo + 1e-9, -np.inf)
        up2 = np.where(np.isfinite(rup) & (cv <= 0), rup - 1e-9, np.inf)
        A, rlo, rup = np.vstack([A, C]), np.r_[rlo, lo2], np.r_[rup, up2]
    clo = np.where(v >= 0, -rng.uniform(0, 1, n), -np.inf)
    cup = np.where(v <= 0, rng.uniform(0, 1, n), np.inf)
    P = B @ B.T
    if curved:
        P = P + 1e-4 * np.abs(P).max() * np.outer(v, v) / (v @ v)
    return sp.csc_matrix(P), q, sp.csc_matrix(A), rlo, rup, clo, cup


@pytest.mark.parametrize("near", [False, True], ids=["rows", "near copies"])
@pytest.mark.parametrize("seed", range(6))
def test_low_rank_descent_family(seed, near):
    P, q, A, rlo, rup, clo, cup = low_rank_descent(seed, near)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == UNBOUNDED
    assert_ray_of_descent(P, q, A, rlo, rup, clo, cup, p.getPrimalRay())


@pytest.mark.parametrize("seed", range(6))
def test_low_rank_curved_family(seed):
    """The same QPs with a slight curvature along v: no ray of descent is left, and none is claimed."""
    P, q, A, rlo, rup, clo, cup = low_rank_descent(seed, curved=True)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
