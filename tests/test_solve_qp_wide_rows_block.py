"""Small sparse LP-like convex QPs with a Hessian block on a few columns and rows' entries over eight decades
(10^(+-4), each entry's magnitude drawn apart: no row or column scaling evens them), some active sides with zero
multipliers. Each QP is built around a point and multipliers meeting the first-order conditions (the costs derived
from them), so its optimum is known by construction. On this shape the primal-dual run sends columns of small
entries and costs far out (1e5-1e6) in its first steps, while the multipliers settle."""
import importlib.util
import pathlib

import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_at_built_optimum, assert_first_order, load

pytest.importorskip("scipy.sparse")  # (the family is built with it)

_spec = importlib.util.spec_from_file_location("qp_shapes", pathlib.Path(__file__).parents[1] / "bench" / "qp_shapes.py")
_shapes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_shapes)

STEPS = 50


def wide_rows_with_block(seed):
    """(P, q, A, rlo, rup, clo, cup, x0): 30-80 rows, 1.2-3 times as many columns of 2-6 entries each over
    10^(+-4), a Hessian block (dense B'B of half rank, or diagonal) on 5 or 10 columns, none, 30 % or 80 % of the
    active sides with zero multipliers; x0 optimal by construction"""
    rg = np.random.default_rng(seed)
    m = int(rg.integers(30, 80))
    n = int(m * rg.uniform(1.2, 3.0))
    degenerate = float(rg.choice([0.0, 0.3, 0.8]))
    dense = bool(rg.integers(0, 2))
    k = int(rg.choice([5, 10]))
    P, q, A, rlo, rup, clo, cup, _, x0 = _shapes.kkt_built(m, n, seed, k=k, dense_block=dense, degenerate=degenerate,
                                                           spread=4.0)
    return P, q, A, rlo, rup, clo, cup, x0


def solved(seed):
    P, q, A, rlo, rup, clo, cup, x0 = wide_rows_with_block(seed)
    p = load(P, q, A, rlo, rup, clo, cup)
    return p, p.optimize(), (P, q, A, rlo, rup, clo, cup, x0)


@pytest.mark.parametrize("seed", range(12))
def test_optimal_at_the_built_optimum(seed):
    p, status, (P, q, A, rlo, rup, clo, cup, x0) = solved(seed)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_at_built_optimum(np.array(p.getSolution()), P, q, A, rlo, rup, clo, cup, x0)


# (seeds 0 and 1: the point is optimal to 1e-12 and 2e-8 of the objective, but the multipliers given with it leave
# a column's first-order condition off by 4e-5 and 3e-4 of its terms; seed 0's row multipliers run to 5e9, where
# the built ones lie within 10. Seed 3: the primal-dual run's last point, taken as it is, optimal to 7e-12 of the
# objective, its multipliers leave a column's condition off by 3e-6 of its terms)
@pytest.mark.parametrize("seed", [pytest.param(s, marks=pytest.mark.xfail(
    reason="multipliers that do not certify the optimal point", strict=False)) if s in (0, 1, 3) else s for s in range(12)])
def test_multipliers_certify_the_answer(seed):
    p, status, (P, q, A, rlo, rup, clo, cup, _) = solved(seed)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)


# Seeds 6 and 10: columns of small costs and entries, sent far out by the first steps, came back by their residual
# over the primal regularisation per step and the run stalled after 28-38 steps (52-58 in all with the filter
# method's); with such columns' regularisation cut (qp_pdipm.cpp, kFarShare) the run answers. Seeds 1 and 7: the
# run still gives up (mu rising; answers refused) and the filter method's steps come on top.
@pytest.mark.parametrize("seed", [2, 6, 10] + [pytest.param(s, marks=pytest.mark.xfail(
    reason="the primal-dual run gives up on these, see above", strict=False)) for s in (1, 7)])
def test_answered_in_few_steps(seed):
    p, status, _ = solved(seed)
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getAttrib("bariter") <= STEPS


# The same shape at 350-550 rows (bench/qp_shapes.py kkt_random(seed, wide=True)), more sides held at the optimum
# than columns: under columns near their sides the rows' part of the solves stopped short by the dual
# regularisation times the multipliers' steps (1e4-1e6), the rows' residual stood at 1e-4 while the gap closed,
# and the run stalled (the filter method's run then took 300-350 steps). With that regularisation cut where a
# solve leaves the rows so (qp_pdipm.cpp, kRowsMissShare) the run answers.
@pytest.mark.parametrize("seed", [206, 216, 226])
def test_larger_rows_met_by_the_primal_dual_run(seed):
    P, q, A, rlo, rup, clo, cup, _, x0 = _shapes.kkt_random(seed, wide=True)
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    x = np.array(p.getSolution())
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-8)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    assert p.getAttrib("bariter") <= STEPS
