"""Sparse LP-like convex QPs with a Hessian block on a few columns (the Q-netlib shape), rows' entries over up to six
decades and more sides held at the optimum than columns, some of them with zero multipliers: the primal-dual
method's factor (no pivoting) breaks down now and then near the optimum. Made again with its regularisation raised
for that step alone, the run answers in a few dozen steps; it used to end there, and the filter method's run after
it took 69-395 steps on these seeds. Each QP is built around a point and multipliers meeting the first-order
conditions (the costs derived from them), so its optimum is known by construction."""
import importlib.util
import pathlib

import numpy as np
import pytest

from quelvo.enums import SolStatus, SolveStatus
from test_solve_qp_checked import assert_first_order, load

pytest.importorskip("scipy.sparse")  # (the family is built with it)

STEPS = 50

_spec = importlib.util.spec_from_file_location("qp_shapes", pathlib.Path(__file__).parents[1] / "bench" / "qp_shapes.py")
_shapes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_shapes)


def lp_like_with_block(seed):
    """(P, q, A, rlo, rup, clo, cup, x0) of the benches' family of this shape (bench/qp_shapes.py kkt_random):
    100-1,500 rows, 1.2-4 times as many columns of 2-6 entries each over 10^(+-1..3), a Hessian block (dense B'B
    of half rank, or diagonal) on 10-100 columns; x0 optimal by construction"""
    P, q, A, rlo, rup, clo, cup, _, x0 = _shapes.kkt_random(seed)
    return P, q, A, rlo, rup, clo, cup, x0


@pytest.mark.parametrize("seed", [114, 137])
def test_answered_at_the_built_optimum_by_the_primal_dual_run(seed):
    P, q, A, rlo, rup, clo, cup, x0 = lp_like_with_block(seed)
    optimum = 0.5 * x0 @ (P @ x0) + q @ x0
    p = load(P, q, A, rlo, rup, clo, cup)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert_first_order(p, P, q, A, rlo, rup, clo, cup)
    x = np.array(p.getSolution())
    assert 0.5 * x @ (P @ x) + q @ x == pytest.approx(optimum, rel=1e-7, abs=1e-7)
    assert p.getAttrib("bariter") <= STEPS
